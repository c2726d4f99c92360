// Generated expressions: random C expressions over every integer width and
// signedness (char, int, short long, long; signed and unsigned), with
// variables and constants as operands, compiled by the extended compiler
// program, run on the simulator and compared with the same expressions
// evaluated on the host under the target's sizes (int 16 bits, short long
// 24, long 32, plain char signed).
//
// The host evaluator follows this compiler's conversions: constants take
// the smallest type that holds them (1 is a char, 200 an int, 0xFF an
// unsigned char, 5U an unsigned char); by default char operands are not
// promoted, so char arithmetic is 8-bit and comparisons yield a char; with
// -Oi+ they are promoted to int as C has it; the usual arithmetic
// conversions then bring both operands to the larger type (the unsigned one
// at equal size); the result of a shift has the (promoted) type of its left
// operand, and right shifts are logical for signed operands too. Every
// program is compiled under one of the two promotion settings and checked
// against the evaluator in the same setting.
//
// No expression has undefined behaviour: no signed overflow, no division or
// remainder by zero, no quotient of the smallest value by -1, no shift by a
// negative count or by the width of the shifted type or more, no left shift
// of a negative value.

#include <bit>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>

#include "c_program.h"
#include "testsupport.h"

namespace zvtest {
namespace {

// ---------------------------------------------------------------------------
// Target types

enum Ty { SC, UC, SI, UI, SSL, USL, SL, UL, kTypeCount };

struct TypeInfo {
  const char* name;  // as a declaration or a cast writes it
  int bytes;
  bool is_signed;
  const char* tag;  // variable names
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
std::int64_t max_of(Ty t) { return signed_type(t) ? static_cast<std::int64_t>(mask_of(t) >> 1) : static_cast<std::int64_t>(mask_of(t)); }
std::int64_t min_of(Ty t) { return signed_type(t) ? -max_of(t) - 1 : 0; }

// The value v converted to type t (modulo 2 to the width, read signed or
// unsigned by the type).
std::int64_t convert(std::int64_t v, Ty t) {
  const std::uint64_t u = static_cast<std::uint64_t>(v) & mask_of(t);
  if (signed_type(t) && (u >> (bits_of(t) - 1)) != 0) return static_cast<std::int64_t>(u) - static_cast<std::int64_t>(mask_of(t)) - 1;
  return static_cast<std::int64_t>(u);
}

bool fits(std::int64_t v, Ty t) { return v >= min_of(t) && v <= max_of(t); }

// ---------------------------------------------------------------------------
// The host evaluator

struct Term {
  std::string text;
  Ty type;
  std::int64_t value;  // in the range of `type`
};

enum class Op { Add, Sub, Mul, Div, Mod, Shl, Shr, And, Or, Xor, Lt, Gt, Le, Ge, Eq, Ne, LAnd, LOr };

const char* spelling(Op op) {
  static const char* const kText[] = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^",
                                      "<", ">", "<=", ">=", "==", "!=", "&&", "||"};
  return kText[static_cast<int>(op)];
}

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
        if (op == Op::Shr) return Term{text, t, convert(static_cast<std::int64_t>((static_cast<std::uint64_t>(x) & mask_of(t)) >> b.value), t)};
        if (signed_type(t) && (x < 0 || (x << b.value) > max_of(t))) return std::nullopt;
        return Term{text, t, convert(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << b.value), t)};
      }
      case Op::LAnd:
        return Term{text, truth(), (a.value != 0 && b.value != 0) ? 1 : 0};
      case Op::LOr:
        return Term{text, truth(), (a.value != 0 || b.value != 0) ? 1 : 0};
      default:
        break;
    }
    const Ty t = usual(a.type, b.type);
    const std::int64_t x = convert(a.value, t);
    const std::int64_t y = convert(b.value, t);
    std::int64_t r = 0;
    switch (op) {
      case Op::Add: r = x + y; break;
      case Op::Sub: r = x - y; break;
      case Op::Mul:
        // Unsigned 32-bit products exceed the host's signed range: multiply
        // them modulo 2 to the 64.
        r = signed_type(t) ? x * y : static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y));
        break;
      case Op::Div:
      case Op::Mod:
        if (y == 0 || (signed_type(t) && x == min_of(t) && y == -1)) return std::nullopt;
        r = op == Op::Div ? x / y : x % y;
        break;
      case Op::And: r = x & y; break;
      case Op::Or: r = x | y; break;
      case Op::Xor: r = x ^ y; break;
      case Op::Lt: return Term{text, truth(), x < y};
      case Op::Gt: return Term{text, truth(), x > y};
      case Op::Le: return Term{text, truth(), x <= y};
      case Op::Ge: return Term{text, truth(), x >= y};
      case Op::Eq: return Term{text, truth(), x == y};
      case Op::Ne: return Term{text, truth(), x != y};
      default: break;
    }
    if (signed_type(t) && !fits(r, t)) return std::nullopt;
    return Term{text, t, convert(r, t)};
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
  static Term cast(const Term& a, Ty t) { return Term{"((" + std::string(kTypes[t].name) + ")" + a.text + ")", t, convert(a.value, t)}; }
  Term conditional(const Term& c, const Term& a, const Term& b) const {
    const Ty t = usual(a.type, b.type);
    return Term{"(" + c.text + " ? " + a.text + " : " + b.text + ")", t, convert(c.value != 0 ? a.value : b.value, t)};
  }

 private:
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
  return v <= 0x7F ? SC : v <= 0xFF ? UC : v <= 0x7FFF ? SI : v <= 0xFFFF ? UI : v <= 0x7FFFFF ? SSL : v <= 0xFFFFFF ? USL : v <= 0x7FFFFFFF ? SL : UL;
}

class Generator {
 public:
  Generator(std::uint32_t seed, const Rules& rules) : rng_(seed), rules_(rules) {
    for (int t = 0; t < kTypeCount; ++t)
      for (int i = 0; i < kVariablesPerType; ++i) {
        const Ty ty = static_cast<Ty>(t);
        variables_.push_back(Term{std::string(kTypes[t].tag) + std::to_string(i), ty, interesting(ty)});
      }
  }

  const std::vector<Term>& variables() const { return variables_; }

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
    return binary(any_operator(), depth);
  }

 private:
  static constexpr int kVariablesPerType = 2;

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  Ty any_type() { return static_cast<Ty>(below(kTypeCount)); }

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
    if (chance(55)) return variables_[static_cast<std::size_t>(below(static_cast<int>(variables_.size())))];
    return literal();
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

  // A shift count within the width of `t`: a constant, or an operand masked
  // into range.
  Term shift_count(Ty t, int depth) {
    const int width = bits_of(rules_.promoted(t));
    if (chance(40)) {
      const std::uint32_t n = static_cast<std::uint32_t>(below(width));
      return Term{std::to_string(n), constant_type(n, true, false, false), n};
    }
    const int m = width == 8 ? 7 : width <= 24 ? 15 : 31;
    Term mask{std::to_string(m), SC, m};
    return *rules_.binary(Op::And, expression(depth), mask);
  }

  Term binary(Op op, int depth) {
    Term a = expression(depth - 1);
    if (op == Op::Shl || op == Op::Shr) {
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
    return *rules_.binary(Op::Xor, a, b);
  }

  std::mt19937 rng_;
  const Rules& rules_;
  std::vector<Term> variables_;
};

// The text of a value of type t as an initialiser.
std::string initialiser(std::int64_t v, Ty t) {
  if (v == min_of(t) && signed_type(t)) return "(" + std::to_string(v + 1) + " - 1)";
  return std::to_string(v) + (signed_type(t) ? "" : "u") + (kTypes[t].bytes == 4 ? "l" : "");
}

struct Program {
  std::string source;
  std::vector<Term> expressions;
};

// Where the operands live.
enum class Operands { Globals, Locals, Parameters };

const char* to_string(Operands o) { return o == Operands::Globals ? "Globals" : o == Operands::Locals ? "Locals" : "Parameters"; }

// `count` expressions over variables of every type, each stored in res[]
// as a long, in functions of a few expressions each (the optimizer's time
// grows faster than the length of a function). The operands are the
// globals themselves, automatic variables copied from them, or parameters
// that main passes them in.
Program generate(std::uint32_t seed, const Rules& rules, int count, Operands operands) {
  constexpr int kPerFunction = 10;
  Generator gen(seed, rules);
  Program p;
  std::ostringstream src;
  const std::string prefix = operands == Operands::Globals ? "" : "g_";
  // The variables of index 0 and those of index 1 lie in sections of their
  // own, each padded beyond half a bank, so that operands come from two
  // banks and the results go to a third.
  for (int section = 0; section < 2; ++section) {
    src << "#pragma idata vars" << section << "\n";
    for (const Term& v : gen.variables())
      if (v.text.back() - '0' == section)
        src << kTypes[v.type].name << " " << prefix << v.text << " = " << initialiser(v.value, v.type) << ";\n";
    src << "unsigned char pad" << section << "[160] = {1};\n";
  }
  src << "#pragma idata\nlong res[" << count << "];\n";
  std::string parameters, arguments;
  if (operands == Operands::Parameters)
    for (const Term& v : gen.variables()) {
      parameters += (parameters.empty() ? "" : ", ") + std::string(kTypes[v.type].name) + " " + v.text;
      arguments += (arguments.empty() ? "" : ", ") + prefix + v.text;
    }
  const int functions = (count + kPerFunction - 1) / kPerFunction;
  for (int f = 0; f < functions; ++f) {
    src << "\nvoid part" << f << "(" << (parameters.empty() ? "void" : parameters) << ")\n{\n";
    if (operands == Operands::Locals)
      for (const Term& v : gen.variables()) src << "  " << kTypes[v.type].name << " " << v.text << " = g_" << v.text << ";\n";
    for (int i = f * kPerFunction; i < count && i < (f + 1) * kPerFunction; ++i) {
      p.expressions.push_back(gen.expression(2 + i % 4));
      src << "  res[" << i << "] = " << p.expressions.back().text << ";\n";
    }
    src << "}\n";
  }
  src << "\nvoid main(void)\n{\n";
  for (int f = 0; f < functions; ++f) src << "  part" << f << "(" << arguments << ");\n";
  src << "}\n";
  p.source = src.str();
  return p;
}

// ---------------------------------------------------------------------------
// The tests

struct Case {
  std::uint32_t seed;
  bool promote;  // -Oi+, else the default -Oi-
  Operands operands;
  bool optimize;  // the default, else -O-
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return "Seed" + std::to_string(c.seed) + (c.promote ? "_Promoted" : "_Unpromoted") + "_" + to_string(c.operands) +
         (c.optimize ? "_Optimized" : "_Unoptimized");
}

void PrintTo(const Case& c, std::ostream* out) { *out << case_name({c, 0}); }

std::vector<Case> cases() {
  std::vector<Case> all;
  for (std::uint32_t seed = 1; seed <= 8; ++seed)
    for (bool optimize : {true, false}) all.push_back(Case{seed, seed % 2 == 0, static_cast<Operands>(seed % 3), optimize});
  return all;
}

constexpr int kExpressionsPerProgram = 50;

class GeneratedExpressions : public TempDirTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GeneratedExpressions, MatchTheHost) {
  const Case& c = GetParam();
  const Rules rules(c.promote);
  const Program p = generate(c.seed, rules, kExpressionsPerProgram, c.operands);
  std::vector<std::string> options;
  if (c.promote) options.push_back("-Oi+");
  if (!c.optimize) options.push_back("-O-");

  CProgram prog(dir());
  prog.add_object(ZV_MATHLIB_LIB);
  ASSERT_TRUE(prog.build(p.source, options)) << p.source;
  ASSERT_TRUE(prog.run()) << p.source;
  const long res = prog.address("res");
  ASSERT_GE(res, 0);
  int wrong = 0;
  for (std::size_t i = 0; i < p.expressions.size(); ++i) {
    const Term& e = p.expressions[i];
    const std::uint32_t expected = static_cast<std::uint32_t>(convert(e.value, SL));
    const std::uint32_t got = prog.sim().data_value(static_cast<std::uint32_t>(res + 4 * static_cast<long>(i)), 4);
    if (got != expected) {
      ++wrong;
      ADD_FAILURE() << "res[" << i << "] = " << e.text << " (" << kTypes[e.type].name << ")\n  expected 0x" << std::hex
                    << expected << ", got 0x" << got;
    }
  }
  if (wrong != 0) ADD_FAILURE() << wrong << " wrong; the program:\n" << p.source;
}

INSTANTIATE_TEST_SUITE_P(Programs, GeneratedExpressions, ::testing::ValuesIn(cases()), case_name);

// ---------------------------------------------------------------------------
// The smallest programs that showed faults, each at both optimizer settings

struct Expected {
  const char* symbol;
  int bytes;
  std::uint32_t value;
};

struct Regression {
  const char* name;
  const char* source;
  std::vector<const char*> options;
  std::vector<Expected> expected;
};

const Regression kRegressions[] = {
    // A float constant cast to a signed type folds to a signed constant, so
    // that widening it afterwards extends its sign.
    {"FloatConstantToSignedInteger",
     "long r, s, t; void main(void) { r = (int)(-3.0f); s = (signed char)(-3.9f); t = (short long)(-70000.5); }",
     {},
     {{"r", 4, 0xFFFFFFFDu}, {"s", 4, 0xFFFFFFFDu}, {"t", 4, 0xFFFEEE90u}}},
    // The constant 1 is a char: without promotion (the default) 1 << n is
    // an 8-bit shift; with -Oi+ it is an int.
    {"ConstantShiftedByVariableIsChar",
     "int r; unsigned char n = 9; void main(void) { r = 1 << n; }",
     {},
     {{"r", 2, 0u}}},
    {"ConstantShiftedByVariablePromoted",
     "int r; unsigned char n = 9; void main(void) { r = 1 << n; }",
     {"-Oi+"},
     {{"r", 2, 512u}}},
};

void PrintTo(const Regression& r, std::ostream* out) { *out << r.name; }

class CompilerFaults : public TempDirTest, public ::testing::WithParamInterface<std::tuple<Regression, bool>> {};

TEST_P(CompilerFaults, ProgramComputesWhatCSays) {
  const auto& [r, optimize] = GetParam();
  std::vector<std::string> options(r.options.begin(), r.options.end());
  if (!optimize) options.push_back("-O-");
  CProgram prog(dir());
  prog.add_object(ZV_MATHLIB_LIB);
  ASSERT_TRUE(prog.build(r.source, options));
  ASSERT_TRUE(prog.run()) << prog.listing();
  for (const Expected& e : r.expected) EXPECT_EQ(prog.value(e.symbol, e.bytes), e.value) << e.symbol;
}

INSTANTIATE_TEST_SUITE_P(Programs, CompilerFaults, ::testing::Combine(::testing::ValuesIn(kRegressions), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Regression, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Optimized" : "_Unoptimized");
                         });

}  // namespace
}  // namespace zvtest
