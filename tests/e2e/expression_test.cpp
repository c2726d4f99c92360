// Generated expressions: random C expressions over every integer width and
// signedness (char, int, short long, long; signed and unsigned), from fixed
// seeds, compiled by both compiler programs (`zorvan --extended`, and
// `zorvan --no-extended` with each storage class option for locals and
// parameters), run on the simulator and compared with the same expressions
// evaluated here under the target's sizes (char 8 bits, int 16, short long
// 24, long 32) and the compiler's conversions.
//
// The host evaluator follows this compiler's conversions: a constant takes
// the smallest type that holds it (1 is a char, 200 an int, 0xFF an
// unsigned char, 5U an unsigned char, 'a' an unsigned char); by default char
// operands are not promoted, so char arithmetic is 8-bit and comparisons,
// !, && and || yield a char; with -Oi+ chars become int first and truth
// values are ints. The usual arithmetic conversions then bring both operands
// to the larger type of equal signedness; with mixed signedness to the
// unsigned type when it is at least as wide, else to the signed one. The
// result of a shift has the (promoted) type of its left operand, and right
// shifts fill with zeros at that width, signed or not (implementation-
// defined in C; this is the target's definition).
//
// A compound assignment converts its value to the target's type first and
// operates at the target's width (for / and % unsigned when the target is
// signed and the value unsigned and at least as wide); the generator draws
// only those whose result agrees with C's own reading.
//
// Nothing undefined is generated: no signed overflow, no division or
// remainder by zero, no quotient of the smallest value by -1, no shift by a
// negative count or by the width of the shifted type or more, no left shift
// of a negative value.
//
// The operands are the function's parameters (on the software stack, or
// static or overlay storage in the non-extended program), its automatic
// variables, globals in two banks (each section padded beyond half a bank),
// globals in the access bank, constants in program memory, globals reached
// through pointers, and constants (literals of every form the scanner reads,
// and casts). Every type has two values, and every place holds both (the
// access bank only the first). About half of the statements are compound
// assignments to a local, a global or a global reached through a pointer.
// Every result is stored as unsigned long into res[], which the test reads.
//
// The non-extended program gets the same programs but for its storage
// class (static and overlay locals are assigned rather than initialised),
// statements of at most three levels where the extended program's reach
// four.

#include <bit>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace zvtest::expression_test {
namespace {

using Target = CProgram::Target;

// ---------------------------------------------------------------------------
// Target types

enum Ty { SC, UC, SI, UI, SSL, USL, SL, UL, kTypeCount };

struct TypeInfo {
  const char* name;  // as a declaration or a cast writes it
  int bytes;
  bool is_signed;
  const char* tag;  // in variable names
};

const TypeInfo kTypes[kTypeCount] = {
    {"signed char", 1, true, "sc"},  {"unsigned char", 1, false, "uc"},
    {"int", 2, true, "si"},          {"unsigned int", 2, false, "ui"},
    {"short long", 3, true, "ssl"},  {"unsigned short long", 3, false, "usl"},
    {"long", 4, true, "sl"},         {"unsigned long", 4, false, "ul"},
};

int bits_of(Ty t) { return 8 * kTypes[t].bytes; }
bool signed_type(Ty t) { return kTypes[t].is_signed; }
Ty unsigned_of(Ty t) { return static_cast<Ty>(t | 1); }
std::uint64_t mask_of(Ty t) { return (std::uint64_t{1} << bits_of(t)) - 1; }
std::int64_t max_of(Ty t) {
  return signed_type(t) ? static_cast<std::int64_t>(mask_of(t) >> 1) : static_cast<std::int64_t>(mask_of(t));
}
std::int64_t min_of(Ty t) { return signed_type(t) ? -max_of(t) - 1 : 0; }

// The value v converted to type t (modulo 2 to the width, read signed or
// unsigned by the type).
std::int64_t convert(std::int64_t v, Ty t) {
  const std::uint64_t u = static_cast<std::uint64_t>(v) & mask_of(t);
  if (signed_type(t) && (u >> (bits_of(t) - 1)) != 0)
    return static_cast<std::int64_t>(u) - static_cast<std::int64_t>(mask_of(t)) - 1;
  return static_cast<std::int64_t>(u);
}

bool fits(std::int64_t v, Ty t) { return v >= min_of(t) && v <= max_of(t); }

// ---------------------------------------------------------------------------
// The host evaluator

// Where a variable operand lives.
enum class Place { Parameter, Local, Banked, Access, Program, Pointer, kCount };

struct Term {
  std::string text;
  Ty type;
  std::int64_t value;  // in the range of `type`
};

enum class Op { Add, Sub, Mul, Div, Mod, Shl, Shr, And, Or, Xor, Lt, Gt, Le, Ge, Eq, Ne, LAnd, LOr, kCount };

const char* spelling(Op op) {
  static const char* const kText[] = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^",
                                      "<", ">", "<=", ">=", "==", "!=", "&&", "||"};
  return kText[static_cast<int>(op)];
}

bool is_shift(Op op) { return op == Op::Shl || op == Op::Shr; }

class Rules {
 public:
  explicit Rules(bool promote) : promote_(promote) {}

  Ty promoted(Ty t) const { return promote_ && kTypes[t].bytes == 1 ? SI : t; }
  // The type of comparisons, !, && and ||.
  Ty truth() const { return promote_ ? SI : SC; }

  Ty usual(Ty a, Ty b) const {
    a = promoted(a);
    b = promoted(b);
    if (a == b) return a;
    if (signed_type(a) == signed_type(b)) return kTypes[a].bytes > kTypes[b].bytes ? a : b;
    const Ty u = signed_type(a) ? b : a;
    const Ty s = signed_type(a) ? a : b;
    return kTypes[u].bytes >= kTypes[s].bytes ? u : s;
  }

  // a op b, or nothing when C leaves it undefined.
  std::optional<Term> binary(Op op, const Term& a, const Term& b) const {
    const std::string text = "(" + a.text + " " + spelling(op) + " " + b.text + ")";
    switch (op) {
      case Op::Shl:
      case Op::Shr: {
        const Ty t = promoted(a.type);
        if (b.value < 0 || b.value >= bits_of(t)) return std::nullopt;
        const std::int64_t x = convert(a.value, t);
        if (op == Op::Shr)
          return Term{text, t, convert(static_cast<std::int64_t>((static_cast<std::uint64_t>(x) & mask_of(t)) >> b.value), t)};
        if (signed_type(t) && (x < 0 || (x << b.value) > max_of(t))) return std::nullopt;
        return Term{text, t, convert(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << b.value), t)};
      }
      case Op::LAnd: return Term{text, truth(), (a.value != 0 && b.value != 0) ? 1 : 0};
      case Op::LOr: return Term{text, truth(), (a.value != 0 || b.value != 0) ? 1 : 0};
      default: break;
    }
    const Ty t = usual(a.type, b.type);
    const std::optional<std::int64_t> r = arithmetic(op, t, convert(a.value, t), convert(b.value, t));
    if (!r) return std::nullopt;
    return Term{text, op >= Op::Lt ? truth() : t, *r};
  }

  std::optional<Term> negate(const Term& a) const {
    const Ty t = promoted(a.type);
    const std::int64_t x = convert(a.value, t);
    if (signed_type(t) && x == min_of(t)) return std::nullopt;
    return Term{"(-" + a.text + ")", t, convert(-x, t)};
  }
  Term complement(const Term& a) const {
    const Ty t = promoted(a.type);
    return Term{"(~" + a.text + ")", t, convert(~convert(a.value, t), t)};
  }
  Term logical_not(const Term& a) const { return Term{"(!" + a.text + ")", truth(), a.value == 0}; }
  static Term cast(const Term& a, Ty t) {
    return Term{"((" + std::string(kTypes[t].name) + ")" + a.text + ")", t, convert(a.value, t)};
  }
  Term conditional(const Term& c, const Term& a, const Term& b) const {
    const Ty t = usual(a.type, b.type);
    return Term{"(" + c.text + " ? " + a.text + " : " + b.text + ")", t, convert(c.value != 0 ? a.value : b.value, t)};
  }

  // `target op= value` on a target of type t that holds x: the new value,
  // or nothing when C leaves it undefined or the compiler's reading (the
  // value converted to t first, the operation at t's width) differs from
  // C's.
  static std::optional<std::int64_t> compound(Op op, Ty t, std::int64_t x, const Term& value) {
    if (is_shift(op)) {
      // At the target's width, right shifts filling with zeros.
      if (value.value < 0 || value.value >= bits_of(t)) return std::nullopt;
      if (op == Op::Shr) return convert(static_cast<std::int64_t>((static_cast<std::uint64_t>(x) & mask_of(t)) >> value.value), t);
      if (signed_type(t) && (x < 0 || (x << value.value) > max_of(t))) return std::nullopt;
      return convert(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << value.value), t);
    }
    // C: the usual conversions with chars promoted to int.
    const Ty ct = Rules(true).usual(t, value.type);
    const std::optional<std::int64_t> c = arithmetic(op, ct, convert(x, ct), convert(value.value, ct));
    if (!c) return std::nullopt;
    // The compiler: / and % are unsigned when the target is signed and the
    // value unsigned and at least as wide.
    Ty dt = t;
    if ((op == Op::Div || op == Op::Mod) && signed_type(t) && !signed_type(value.type) &&
        kTypes[value.type].bytes >= kTypes[t].bytes)
      dt = unsigned_of(t);
    const std::optional<std::int64_t> d = arithmetic(op, dt, convert(x, dt), convert(value.value, dt), false);
    if (!d || convert(*c, t) != convert(*d, t)) return std::nullopt;
    return convert(*d, t);
  }

 private:
  // x op y in type t (both operands already of type t), for the arithmetic
  // and comparison operators; nothing when undefined. With `overflow`
  // false a signed result out of range wraps (the compiler's own width, not
  // C's).
  static std::optional<std::int64_t> arithmetic(Op op, Ty t, std::int64_t x, std::int64_t y, bool overflow = true) {
    std::int64_t r = 0;
    switch (op) {
      case Op::Add: r = x + y; break;
      case Op::Sub: r = x - y; break;
      case Op::Mul:
        // Unsigned 32-bit products exceed the host's signed range: multiply
        // them modulo 2 to the 64.
        r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y));
        if (signed_type(t) && (x * y != r || !fits(r, t)) && overflow) return std::nullopt;
        return convert(r, t);
      case Op::Div:
      case Op::Mod:
        if (y == 0 || (signed_type(t) && x == min_of(t) && y == -1)) return std::nullopt;
        r = op == Op::Div ? x / y : x % y;
        break;
      case Op::And: r = x & y; break;
      case Op::Or: r = x | y; break;
      case Op::Xor: r = x ^ y; break;
      case Op::Lt: return x < y;
      case Op::Gt: return x > y;
      case Op::Le: return x <= y;
      case Op::Ge: return x >= y;
      case Op::Eq: return x == y;
      case Op::Ne: return x != y;
      default: break;
    }
    if (overflow && signed_type(t) && !fits(r, t)) return std::nullopt;
    return convert(r, t);
  }

  bool promote_;
};

// ---------------------------------------------------------------------------
// The generator

// The type of an integer constant as the scanner gives it: the smallest
// that holds the value, starting at char; hexadecimal, octal and binary
// constants (and those with a U suffix) may also be unsigned.
Ty constant_type(std::uint32_t v, bool decimal, bool u, bool l) {
  if (l) return u ? UL : SL;
  if (u) return v <= 0xFF ? UC : v <= 0xFFFF ? UI : v <= 0xFFFFFF ? USL : UL;
  if (decimal) return v <= 0x7F ? SC : v <= 0x7FFF ? SI : v <= 0x7FFFFF ? SSL : SL;
  return v <= 0x7F ? SC : v <= 0xFF ? UC : v <= 0x7FFF ? SI : v <= 0xFFFF ? UI : v <= 0x7FFFFF ? SSL : v <= 0xFFFFFF ? USL
         : v <= 0x7FFFFFFF ? SL : UL;
}

// The text of a value of type t, written so that no conversion of an
// out-of-range constant is involved.
std::string initialiser(std::int64_t v, Ty t) {
  std::ostringstream s;
  if (signed_type(t) && v == min_of(t))
    s << "((" << kTypes[t].name << ")0x" << std::hex << std::uppercase << (static_cast<std::uint64_t>(v) & mask_of(t))
      << (bits_of(t) == 32 ? "UL" : "") << ")";
  else
    s << v << (signed_type(t) ? "" : "u") << (bits_of(t) == 32 ? "l" : "");
  return s.str();
}

// Each variable's name: place, value index and type.
std::string variable_name(Place place, int index, Ty t) {
  static const char* const kPrefix[] = {"p", "l", "b", "a", "r", "q"};
  const std::string name = kPrefix[static_cast<int>(place)] + std::to_string(index) + kTypes[t].tag;
  return place == Place::Pointer ? "(*" + name + ")" : name;
}

class Generator {
 public:
  static constexpr int kValuesPerType = 2;

  Generator(std::uint32_t seed, const Rules& rules) : rng_(seed), rules_(rules) {
    for (auto& values : values_)
      for (int t = 0; t < kTypeCount; ++t) values[t] = interesting(static_cast<Ty>(t));
  }

  std::int64_t value(int index, Ty t) const { return values_[index][t]; }

  // The parameters and locals the statements since the last call used.
  std::set<std::pair<int, Ty>> take_used(Place place) {
    std::set<std::pair<int, Ty>> used;
    std::swap(used, used_[static_cast<int>(place)]);
    return used;
  }

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  Ty any_type() { return static_cast<Ty>(below(kTypeCount)); }

  // One expression of at most `depth` operator levels.
  Term expression(int depth) {
    if (depth == 0 || chance(20)) return leaf();
    const int pick = below(100);
    if (pick < 12) {
      Term a = expression(depth - 1);
      switch (below(4)) {
        case 0: {
          auto r = rules_.negate(a);
          return r ? *r : a;
        }
        case 1: return rules_.complement(a);
        case 2: return rules_.logical_not(a);
        default: return Rules::cast(a, any_type());
      }
    }
    if (pick < 22) return Rules::cast(expression(depth - 1), any_type());
    if (pick < 28) {
      Term c = expression(depth - 1);
      return rules_.conditional(c, expression(depth - 1), expression(depth - 1));
    }
    for (int attempt = 0; attempt < 8; ++attempt)
      if (auto r = binary(any_operator(), depth)) return *r;
    return leaf();
  }

  // A compound assignment to a target of type t that holds x: the
  // operator, the value and the new value of the target.
  std::optional<std::tuple<Op, Term, std::int64_t>> compound(Ty t, std::int64_t x, int depth) {
    static const Op kOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Mod, Op::And, Op::Or, Op::Xor, Op::Shl, Op::Shr};
    for (int attempt = 0; attempt < 16; ++attempt) {
      const Op op = kOps[below(std::size(kOps))];
      const Term value = is_shift(op) && chance(50) ? small_count(bits_of(t)) : expression(depth);
      if (auto r = Rules::compound(op, t, x, value)) return std::tuple{op, value, *r};
    }
    return std::nullopt;
  }

 private:
  int below(std::size_t n) { return below(static_cast<int>(n)); }

  // Arithmetic more often than comparisons, whose 0 or 1 would hide much of
  // a wrong operand.
  Op any_operator() {
    static const int kWeight[] = {10, 10, 8, 6, 6, 7, 7, 6, 6, 6, 3, 3, 3, 3, 3, 3, 3, 3};
    int n = below(std::accumulate(std::begin(kWeight), std::end(kWeight), 0));
    int op = 0;
    while (n >= kWeight[op]) n -= kWeight[op++];
    return static_cast<Op>(op);
  }

  // A value of type t, often at an edge of its range.
  std::int64_t interesting(Ty t) {
    switch (below(8)) {
      case 0: return 0;
      case 1: return 1;
      case 2: return convert(-1, t);
      case 3: return max_of(t);
      case 4: return min_of(t);
      case 5: return convert(below(20) - 10, t);
      default: return convert(static_cast<std::int64_t>(rng_()), t);
    }
  }

  Term leaf() {
    if (chance(40)) return chance(25) ? cast_literal() : literal();
    const Ty t = any_type();
    static const int kWeight[] = {2, 2, 2, 1, 1, 1};  // by Place
    int n = below(std::accumulate(std::begin(kWeight), std::end(kWeight), 0));
    int place = 0;
    while (n >= kWeight[place]) n -= kWeight[place++];
    const Place p = static_cast<Place>(place);
    const int index = p == Place::Access ? 0 : below(kValuesPerType);
    if (p == Place::Parameter || p == Place::Local) used_[place].insert({index, t});
    return Term{variable_name(p, index, t), t, values_[index][t]};
  }

  // The cast of a hexadecimal literal to a type.
  Term cast_literal() {
    const Ty t = any_type();
    const std::int64_t v = interesting(t);
    std::ostringstream s;
    const std::uint64_t bits = static_cast<std::uint64_t>(v) & mask_of(t);
    s << "((" << kTypes[t].name << ")0x" << std::hex << std::uppercase << bits << (bits > 0x7FFFFFFF ? "UL" : "") << ")";
    return Term{s.str(), t, v};
  }

  Term literal() {
    std::uint32_t v;
    switch (below(8)) {
      case 0: v = static_cast<std::uint32_t>(below(10)); break;
      case 1: {
        static const std::uint32_t kEdges[] = {0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                               0x7FFFFF, 0x800000, 0xFFFFFF, 0x1000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        v = kEdges[below(std::size(kEdges))];
        break;
      }
      case 2: {
        // Powers of two, and masks of whole bytes or of low bits, which
        // instruction selection treats apart.
        const std::uint32_t bit = std::uint32_t{1} << below(32);
        v = chance(50) ? bit : chance(50) ? bit - 1 : std::uint32_t{0xFF} << (8 * below(4));
        break;
      }
      case 3: v = static_cast<std::uint32_t>(below(256)) << (8 * below(4)); break;
      case 4: v = rng_() & 0xFF; break;
      case 5: v = rng_() & 0xFFFF; break;
      case 6: v = rng_() & 0xFFFFFF; break;
      default: v = rng_(); break;
    }
    const int form = below(20);
    std::ostringstream text;
    bool decimal = false;
    if (form == 0 && v >= 0x20 && v < 0x7F && v != '\\' && v != '\'') {
      // A character constant is an unsigned char.
      text << '\'' << static_cast<char>(v) << '\'';
      return Term{text.str(), UC, v};
    }
    if (form < 10) {
      text << v;
      decimal = true;
    } else if (form < 17) {
      text << (form % 2 ? "0x" : "0X") << std::hex << (form % 4 < 2 ? std::uppercase : std::nouppercase) << v;
    } else if (form < 19) {
      text << '0' << std::oct << v;
    } else {
      text << "0b";
      for (int bit = 31 - std::countl_zero(v | 1); bit >= 0; --bit) text << ((v >> bit) & 1);
    }
    bool u = chance(25);
    const bool l = chance(25);
    // A decimal constant beyond the long range without U would be a long with
    // the value's bits: leave that form out.
    if (decimal && v > 0x7FFFFFFF) u = true;
    if (u) text << (chance(50) ? "U" : "u");
    if (l) text << (chance(50) ? "L" : "l");
    const Ty t = constant_type(v, decimal, u, l);
    return Term{text.str(), t, convert(v, t)};
  }

  Term small_count(int width) {
    const std::uint32_t n = static_cast<std::uint32_t>(below(width));
    return Term{std::to_string(n), constant_type(n, true, false, false), n};
  }

  // A shift count within the width of `t`: a constant, or an operand masked
  // into range.
  Term shift_count(Ty t, int depth) {
    const int width = bits_of(rules_.promoted(t));
    if (chance(40)) return small_count(width);
    const int m = width == 8 ? 7 : width <= 24 ? 15 : 31;
    return *rules_.binary(Op::And, expression(depth), Term{std::to_string(m), SC, m});
  }

  // a op b over new operands. An operation that would be undefined is
  // changed into a defined one.
  std::optional<Term> binary(Op op, int depth) {
    Term a = expression(depth - 1);
    if (is_shift(op)) {
      Term n = shift_count(a.type, depth - 1);
      if (auto r = rules_.binary(op, a, n)) return *r;
      // A negative or too large left operand of <<: shift its unsigned form.
      Term ua = Rules::cast(a, unsigned_of(rules_.promoted(a.type)));
      if (auto r = rules_.binary(op, ua, n)) return *r;
      return a;
    }
    Term b = expression(depth - 1);
    if (auto r = rules_.binary(op, a, b)) return *r;
    if (op == Op::Div || op == Op::Mod) {
      // A divisor that is never zero.
      Term odd = *rules_.binary(Op::Or, b, Term{"1", SC, 1});
      if (auto r = rules_.binary(op, a, odd)) return *r;
    } else {
      // Signed overflow: compute in the unsigned type of the same width.
      Term ua = Rules::cast(a, unsigned_of(rules_.usual(a.type, b.type)));
      if (auto r = rules_.binary(op, ua, b)) return *r;
    }
    return rules_.binary(Op::Xor, a, b);
  }

  std::mt19937 rng_;
  const Rules& rules_;
  std::int64_t values_[kValuesPerType][kTypeCount];
  std::set<std::pair<int, Ty>> used_[static_cast<int>(Place::kCount)];
};

// ---------------------------------------------------------------------------
// Programs

struct Batch {
  std::uint32_t seed;
  bool promote;           // -Oi+, else the default -Oi-
  bool optimize;          // the default, else -O-
  const char* storage;    // the non-extended program's storage class option
};

struct Program {
  std::string source;
  std::vector<std::string> statements;
  std::vector<std::uint32_t> expected;  // each result as unsigned long
};

constexpr int kStatements = 50;
constexpr int kPerFunction = 5;

Program generate(const Batch& batch, Target target) {
  const Rules rules(batch.promote);
  Generator gen(batch.seed, rules);
  const bool auto_locals = target == Target::Extended || std::string(batch.storage) == "-sca";
  // The non-extended program keeps its temporaries in the access bank,
  // beside the math library's registers and the access operands; its
  // deepest statements of four levels would need more than is left.
  const int deepest = target == Target::Extended ? 4 : 3;
  Program p;
  std::ostringstream src;
  src << "/* Generated expressions, seed " << batch.seed << ". */\n";
  // The globals of value index 0 and those of index 1 lie in sections of
  // their own, each padded beyond half a bank, so that operands come from
  // two banks and the results go to a third.
  for (int index = 0; index < Generator::kValuesPerType; ++index) {
    src << "#pragma idata vars" << index << "\n";
    for (int t = 0; t < kTypeCount; ++t)
      src << kTypes[t].name << " " << variable_name(Place::Banked, index, static_cast<Ty>(t)) << " = "
          << initialiser(gen.value(index, static_cast<Ty>(t)), static_cast<Ty>(t)) << ";\n";
    src << "unsigned char pad" << index << "[160] = {1};\n";
  }
  src << "#pragma idata access access_values\n";
  for (int t = 0; t < kTypeCount; ++t)
    src << "near " << kTypes[t].name << " " << variable_name(Place::Access, 0, static_cast<Ty>(t)) << " = "
        << initialiser(gen.value(0, static_cast<Ty>(t)), static_cast<Ty>(t)) << ";\n";
  src << "#pragma idata\n";
  for (int index = 0; index < Generator::kValuesPerType; ++index)
    for (int t = 0; t < kTypeCount; ++t) {
      const Ty ty = static_cast<Ty>(t);
      src << "rom const " << kTypes[t].name << " " << variable_name(Place::Program, index, ty) << " = "
          << initialiser(gen.value(index, ty), ty) << ";\n";
      src << kTypes[t].name << " *q" << index << kTypes[t].tag << " = &" << variable_name(Place::Banked, index, ty)
          << ";\n";
    }
  // The targets of compound assignments besides the locals t..: globals w..
  // and globals v.. reached through the pointers pw...
  for (int t = 0; t < kTypeCount; ++t) {
    const std::string tag = kTypes[t].tag;
    src << kTypes[t].name << " w" << tag << ", v" << tag << ";\n"
        << kTypes[t].name << " *pw" << tag << " = &v" << tag << ";\n";
  }
  // Each in a section of its own, as are the static and overlay locals and
  // parameters of each function below: together they would not fit a bank.
  src << "#pragma udata results\nunsigned long res[" << kStatements << "];\n";

  std::string calls;
  for (int f = 0; f * kPerFunction < kStatements; ++f) {
    std::ostringstream body;
    std::set<Ty> targets;
    for (int i = f * kPerFunction; i < kStatements && i < (f + 1) * kPerFunction; ++i) {
      const std::string result = "res[" + std::to_string(i) + "]";
      std::string statement;
      std::int64_t value = 0;
      const Ty t = gen.any_type();
      const Term start = gen.expression(2);
      std::optional<std::tuple<Op, Term, std::int64_t>> compound;
      if (gen.chance(50)) compound = gen.compound(t, convert(start.value, t), 2);
      if (compound) {
        const auto& [op, operand, after] = *compound;
        static const char* const kPlaces[] = {"t", "w", "(*pw"};
        const int place = gen.below(3);
        const std::string target = kPlaces[place] + std::string(kTypes[t].tag) + (place == 2 ? ")" : "");
        if (place == 0) targets.insert(t);
        const std::string assign = target + " " + spelling(op) + "= " + operand.text;
        statement = "  " + target + " = " + start.text + ";\n";
        if (gen.chance(50))
          statement += "  " + assign + ";\n  " + result + " = " + target + ";\n";
        else
          statement += "  " + result + " = (unsigned long)(" + assign + ");\n";
        value = after;
      } else {
        const Term e = gen.expression(2 + i % (deepest - 1));
        statement = "  " + result + " = " + (gen.chance(50) ? "(unsigned long)" : "") + e.text + ";\n";
        value = e.value;
      }
      body << statement;
      p.statements.push_back(statement);
      p.expected.push_back(static_cast<std::uint32_t>(convert(value, UL)));
    }
    // Only the parameters and locals the statements use, the locals holding
    // the values of the banked globals.
    std::string parameters, arguments;
    for (const auto& [index, t] : gen.take_used(Place::Parameter)) {
      parameters += (parameters.empty() ? "" : ", ") + std::string(kTypes[t].name) + " " +
                    variable_name(Place::Parameter, index, t);
      arguments += (arguments.empty() ? "" : ", ") + variable_name(Place::Banked, index, t);
    }
    src << "\n#pragma udata statics" << f << "\nstatic void f" << f << "(" << (parameters.empty() ? "void" : parameters) << ")\n{\n";
    std::string copies;
    for (const auto& [index, t] : gen.take_used(Place::Local)) {
      const std::string local = variable_name(Place::Local, index, t);
      const std::string global = variable_name(Place::Banked, index, t);
      // Static and overlay locals take only constant initialisers.
      src << "  " << kTypes[t].name << " " << local << (auto_locals ? " = " + global : "") << ";\n";
      if (!auto_locals) copies += "  " + local + " = " + global + ";\n";
    }
    for (const Ty t : targets) src << "  " << kTypes[t].name << " t" << kTypes[t].tag << ";\n";
    src << copies << body.str() << "}\n";
    calls += "  f" + std::to_string(f) + "(" + arguments + ");\n";
  }
  src << "\nvoid main(void)\n{\n" << calls << "}\n";
  p.source = src.str();
  return p;
}

// ---------------------------------------------------------------------------
// The test: every batch through both compiler programs

// Promotion and the optimizer setting vary with the batch, and the
// non-extended program takes each storage class option with the optimizer
// on and off.
const Batch kBatches[] = {
    {1, false, true, "-sca"}, {2, false, false, "-scs"}, {3, true, true, "-sco"},  {4, true, false, "-sca"},
    {5, false, true, "-scs"}, {6, false, false, "-sco"}, {7, true, true, "-sca"},  {8, true, false, "-scs"},
};

using Param = std::tuple<Batch, Target>;

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  const auto& [b, target] = info.param;
  std::string name = "Seed" + std::to_string(b.seed) + (b.promote ? "_Promoted" : "_Unpromoted") +
                     (b.optimize ? "_Optimized" : "_Unoptimized");
  if (target == Target::NonExtended) name = "NonExtended_" + name + "_" + (b.storage + 1);
  else name = "Extended_" + name;
  return name;
}

void PrintTo(const Param& p, std::ostream* out) { *out << param_name({p, 0}); }

class GeneratedExpressions : public TempDirTest, public ::testing::WithParamInterface<Param> {};

TEST_P(GeneratedExpressions, MatchTheHost) {
  const auto& [batch, target] = GetParam();
  const Program p = generate(batch, target);
  std::vector<std::string> options;
  if (target == Target::NonExtended) options.push_back(batch.storage);
  if (batch.promote) options.push_back("-Oi+");
  if (!batch.optimize) options.push_back("-O-");

  CProgram prog(dir(), target);
  if (target == Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
  ASSERT_TRUE(prog.build(p.source, options)) << p.source;
  ASSERT_TRUE(prog.run()) << p.source;
  const long res = prog.address("res");
  ASSERT_GE(res, 0);
  int wrong = 0;
  for (std::size_t i = 0; i < p.expected.size(); ++i) {
    const std::uint32_t got = prog.sim().data_value(static_cast<std::uint32_t>(res + 4 * static_cast<long>(i)), 4);
    if (got != p.expected[i]) {
      ++wrong;
      ADD_FAILURE() << "res[" << i << "]:\n" << p.statements[i] << "  expected 0x" << std::hex << p.expected[i]
                    << ", got 0x" << got;
    }
  }
  if (wrong != 0) ADD_FAILURE() << wrong << " wrong; the program:\n" << p.source;
}

INSTANTIATE_TEST_SUITE_P(Programs, GeneratedExpressions,
                         ::testing::Combine(::testing::ValuesIn(kBatches),
                                            ::testing::Values(Target::Extended, Target::NonExtended)),
                         param_name);

}  // namespace
}  // namespace zvtest::expression_test
