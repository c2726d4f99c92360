// Generated expressions: random C expressions over every integer width and
// signedness (fixed seeds), compiled by `zorvan --extended`, run on the
// simulator, and compared with the same expressions evaluated here with the
// target's sizes (char 8, int 16, short long 24, long 32 bits) and the
// compiler's conversions.
//
// The evaluator follows the compiler's arithmetic: with integer promotion
// suppressed (the default) char operands stay 8 bits wide and truth values
// are chars; with -Oi+ chars become int first and truth values are ints.
// The usual arithmetic conversions take the larger of two operands of equal
// signedness; with mixed signedness the unsigned type when it is at least as
// wide, else the signed one. A right shift fills with zeros at the width of
// the shifted operand, signed or not (implementation-defined in C; this is
// the target's definition). Nothing undefined is generated: no division by
// zero, no signed result out of range (nor the smallest value divided by
// -1), no left shift of a negative value, no shift count at or beyond the
// operand's width; a node that would be undefined is drawn again.
//
// Each program holds 50 statements in functions of 5. The leaves of the
// expressions are the function's parameters, variables with the same values
// in banked data memory, in the access bank, in program memory and behind
// pointers, and constants (bare literals typed by the scanner's rules, and
// casts). About half of the statements are compound assignments to a local,
// a global or a global reached through a pointer; the compiler converts the
// right operand to the target's type first and operates at the target's
// width, and only operations where that agrees with C are drawn. Every
// result is stored as unsigned long into res[], which the test reads.

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace zvtest {
namespace {

// ---------------------------------------------------------------------------
// Target types and values

enum Ty { S8, U8, S16, U16, S24, U24, S32, U32, kTypes };

struct TypeInfo {
  int bits;
  bool is_signed;
  const char* name;  // as written in C
  const char* tag;   // in variable names
};

constexpr TypeInfo kInfo[kTypes] = {
    {8, true, "signed char", "s8"},       {8, false, "unsigned char", "u8"},
    {16, true, "int", "s16"},             {16, false, "unsigned int", "u16"},
    {24, true, "short long", "s24"},      {24, false, "unsigned short long", "u24"},
    {32, true, "long", "s32"},            {32, false, "unsigned long", "u32"},
};

std::uint32_t mask(int bits) { return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

struct Val {
  Ty t = S8;
  std::uint32_t v = 0;  // the bit pattern, masked to the type's width

  int bits() const { return kInfo[t].bits; }
  bool is_signed() const { return kInfo[t].is_signed; }
  // The value as a mathematical integer.
  std::int64_t num() const {
    if (is_signed() && (v >> (bits() - 1)) & 1u) return static_cast<std::int64_t>(v) - (std::int64_t{1} << bits());
    return v;
  }
};

Val make(Ty t, std::int64_t n) { return {t, static_cast<std::uint32_t>(n) & mask(kInfo[t].bits)}; }

// Conversion to another integer type: the value modulo 2^bits.
Val convert(const Val& a, Ty t) { return make(t, a.num()); }

std::int64_t min_of(Ty t) { return kInfo[t].is_signed ? -(std::int64_t{1} << (kInfo[t].bits - 1)) : 0; }
std::int64_t max_of(Ty t) {
  return kInfo[t].is_signed ? (std::int64_t{1} << (kInfo[t].bits - 1)) - 1 : mask(kInfo[t].bits);
}

// ---------------------------------------------------------------------------
// The compiler's conversions

struct Rules {
  bool promote = false;  // -Oi+: char operands become int

  Ty promoted(Ty t) const { return promote && kInfo[t].bits == 8 ? S16 : t; }
  Ty truth() const { return promote ? S16 : S8; }

  Ty usual(Ty a, Ty b) const {
    a = promoted(a);
    b = promoted(b);
    if (a == b) return a;
    const TypeInfo &ia = kInfo[a], &ib = kInfo[b];
    if (ia.is_signed == ib.is_signed) return ia.bits >= ib.bits ? a : b;
    const Ty u = ia.is_signed ? b : a;
    const Ty s = ia.is_signed ? a : b;
    return kInfo[u].bits >= kInfo[s].bits ? u : s;
  }
};

// ---------------------------------------------------------------------------
// Random numbers: splitmix64, the same on every host.

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// A value of type t: an edge value of the type or a random one.
Val random_value(Random& r, Ty t) {
  const int bits = kInfo[t].bits;
  switch (r.below(12)) {
    case 0: return make(t, 0);
    case 1: return make(t, 1);
    case 2: return make(t, -1);
    case 3: return make(t, min_of(t));
    case 4: return make(t, max_of(t));
    case 5: return make(t, r.below(16));
    default: return make(t, static_cast<std::int64_t>(r.next() & mask(bits)));
  }
}

// ---------------------------------------------------------------------------
// Expressions

struct Expr {
  std::string text;
  Val val;
};

// A C literal of value v (0 .. 2^32-1) and the type the scanner gives it.
Expr bare_literal(Random& r, std::uint32_t v) {
  const bool hex = r.chance(50);
  std::ostringstream s;
  Ty t;
  if (hex) {
    s << "0x" << std::hex << std::uppercase << v;
    t = v <= 0x7F ? S8 : v <= 0xFF ? U8 : v <= 0x7FFF ? S16 : v <= 0xFFFF ? U16 : v <= 0x7FFFFF ? S24
        : v <= 0xFFFFFF ? U24 : v <= 0x7FFFFFFF ? S32 : U32;
  } else {
    // Decimal constants never take an unsigned type; above 0x7FFFFFFF they
    // would read as negative longs, so those get a suffix.
    s << v;
    t = v <= 127 ? S8 : v <= 32767 ? S16 : v <= 0x7FFFFF ? S24 : S32;
    if (v > 0x7FFFFFFF) {
      s << "UL";
      t = U32;
    }
  }
  return {s.str(), make(t, v)};
}

// The cast of a hexadecimal literal to t.
Expr cast_literal(const Val& v) {
  std::ostringstream s;
  s << "((" << kInfo[v.t].name << ")0x" << std::hex << std::uppercase << v.v << (v.v > 0x7FFFFFFF ? "UL" : "") << ")";
  return {s.str(), v};
}

class Generator {
 public:
  Generator(Random& r, const Rules& rules, const std::array<Val, kTypes>& vars) : r_(r), rules_(rules), vars_(vars) {}

  // An operator node (a leaf only when none could be drawn).
  Expr top(int depth) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      Expr e;
      if (node(depth, e)) return e;
    }
    return leaf();
  }

  Expr expression(int depth) {
    if (depth <= 0 || r_.chance(15)) return leaf();
    return top(depth);
  }

  // A compound assignment to a variable of type t that holds `start`: the
  // value is converted to t first and the operation is done at t's width
  // (for / and % unsigned when t is signed and the value unsigned and at
  // least as wide), as the compiler defines it; drawn again until that
  // agrees with C's own reading and nothing is undefined. Gives the
  // operator and the right operand, and the new value in `result`.
  bool compound(Ty t, const Val& start, int depth, std::string& op, Expr& value, Val& result) {
    static const char* const kOps[] = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    for (int attempt = 0; attempt < 16; ++attempt) {
      op = kOps[r_.below(10)];
      value = expression(depth);
      const int bits = kInfo[t].bits;
      const bool sgn = kInfo[t].is_signed;
      const Val x = start;
      if (op == "<<=" || op == ">>=") {
        const std::uint32_t k = value.val.v & 0xFF;
        if (value.val.num() < 0 || value.val.num() >= bits) continue;
        if (op == ">>=") {
          result = make(t, x.v >> k);
          return true;
        }
        if (sgn && (x.num() < 0 || (x.num() << k) > max_of(t))) continue;
        result = make(t, static_cast<std::int64_t>(x.v) << k);
        return true;
      }
      // C: the usual conversions of both operands, chars promoted to int.
      Rules c;
      c.promote = true;
      const Ty ct = c.usual(t, value.val.t);
      const bool csgn = kInfo[ct].is_signed;
      const Val cx = convert(x, ct), cy = convert(value.val, ct);
      const std::int64_t xs = csgn ? cx.num() : cx.v, ys = csgn ? cy.num() : cy.v;
      // The compiler: the value converted to t, the operation at t's width.
      const Val dy = convert(value.val, t);
      const bool unsigned_div = sgn && !value.val.is_signed() && value.val.bits() >= bits;
      std::int64_t cr, dr;
      if (op == "/=" || op == "%=") {
        if (ys == 0 || (csgn && xs == min_of(ct) && ys == -1)) continue;
        cr = op == "/=" ? xs / ys : xs % ys;
        const std::int64_t dx = unsigned_div || !sgn ? static_cast<std::int64_t>(x.v) : x.num();
        const std::int64_t dv = unsigned_div || !sgn ? static_cast<std::int64_t>(dy.v) : dy.num();
        if (dv == 0 || (!unsigned_div && sgn && dx == min_of(t) && dv == -1)) continue;
        dr = op == "/=" ? dx / dv : dx % dv;
      } else {
        auto apply = [&](std::int64_t a, std::int64_t b, std::uint32_t ua, std::uint32_t ub, bool s) -> std::int64_t {
          if (op == "+=") return a + b;
          if (op == "-=") return a - b;
          if (op == "*=") return s ? a * b : static_cast<std::int64_t>((std::uint64_t{ua} * ub) & 0xFFFFFFFFu);
          if (op == "&=") return ua & ub;
          if (op == "|=") return ua | ub;
          return ua ^ ub;
        };
        cr = apply(xs, ys, cx.v, cy.v, csgn);
        dr = apply(sgn ? x.num() : x.v, sgn ? dy.num() : dy.v, x.v, dy.v, sgn);
      }
      if (csgn && (cr < min_of(ct) || cr > max_of(ct))) continue;
      result = make(t, dr);
      if (make(t, cr).v != result.v) continue;
      return true;
    }
    return false;
  }

 private:
  // A variable of each type in every place the code generator reads from
  // (all holding the same value), or a constant.
  Expr leaf() {
    const Ty t = static_cast<Ty>(r_.below(kTypes));
    const std::string tag = kInfo[t].tag;
    switch (r_.below(9)) {
      case 0: case 1: return {"p" + tag, vars_[t]};    // parameter, on the software stack
      case 2: return {"g" + tag, vars_[t]};            // banked data memory
      case 3: return {"a" + tag, vars_[t]};            // the access bank
      case 4: return {"r" + tag, vars_[t]};            // program memory
      case 5: return {"(*q" + tag + ")", vars_[t]};    // through a pointer
      case 6: return cast_literal(random_value(r_, t));
      default: {
        const Val v = random_value(r_, t);
        return bare_literal(r_, static_cast<std::uint32_t>(v.num() < 0 ? -v.num() : v.num()));
      }
    }
  }

  static Expr wrap(const std::string& text, Val v) { return {"(" + text + ")", v}; }

  // One operator node over new operands; false when the node would be
  // undefined in C.
  bool node(int depth, Expr& out) {
    static const char* const kBinary[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>",
                                          "==", "!=", "<", ">", "<=", ">=", "&&", "||"};
    const int kind = r_.below(24);
    if (kind < 18) return binary(kBinary[kind], depth, out);
    const Expr a = expression(depth - 1);
    switch (kind) {
      case 18: case 19: {  // cast
        const Ty t = static_cast<Ty>(r_.below(kTypes));
        out = wrap(std::string("(") + kInfo[t].name + ")" + a.text, convert(a.val, t));
        return true;
      }
      case 20: {  // unary minus
        const Ty t = rules_.promoted(a.val.t);
        const std::int64_t n = -convert(a.val, t).num();
        if (kInfo[t].is_signed && n > max_of(t)) return false;
        out = wrap("-" + a.text, make(t, n));
        return true;
      }
      case 21: {
        const Ty t = rules_.promoted(a.val.t);
        out = wrap("~" + a.text, make(t, ~convert(a.val, t).num()));
        return true;
      }
      case 22: out = wrap("!" + a.text, make(rules_.truth(), a.val.v == 0)); return true;
      default: {  // conditional
        const Expr b = expression(depth - 1);
        const Expr c = expression(depth - 1);
        const Ty t = rules_.usual(b.val.t, c.val.t);
        out = wrap(a.text + " ? " + b.text + " : " + c.text, convert(a.val.v != 0 ? b.val : c.val, t));
        return true;
      }
    }
  }

  bool binary(const std::string& op, int depth, Expr& out) {
    const Expr a = expression(depth - 1);
    if (op == "<<" || op == ">>") {
      // The count: a small literal, or an expression masked below the
      // width of the shifted operand.
      const Ty t = rules_.promoted(a.val.t);
      const int bits = kInfo[t].bits;
      Expr count;
      if (r_.chance(50)) {
        const int k = r_.below(bits);
        count = {std::to_string(k), make(S8, k)};
      } else {
        const Expr e = expression(depth - 2);
        const int m = bits == 8 ? 7 : bits == 32 ? 31 : 15;
        count = wrap(e.text + " & " + std::to_string(m), make(rules_.usual(e.val.t, S8), e.val.num() & m));
      }
      const std::uint32_t k = count.val.v & 0xFF;
      const Val x = convert(a.val, t);
      if (k >= static_cast<std::uint32_t>(bits)) return false;
      if (op == ">>") {
        out = wrap(a.text + " >> " + count.text, make(t, x.v >> k));
        return true;
      }
      if (kInfo[t].is_signed && (x.num() < 0 || (x.num() << k) > max_of(t))) return false;
      out = wrap(a.text + " << " + count.text, make(t, static_cast<std::int64_t>(x.v) << k));
      return true;
    }

    const Expr b = expression(depth - 1);
    const std::string text = a.text + " " + op + " " + b.text;
    if (op == "&&" || op == "||") {
      const bool v = op == "&&" ? (a.val.v != 0 && b.val.v != 0) : (a.val.v != 0 || b.val.v != 0);
      out = wrap(text, make(rules_.truth(), v));
      return true;
    }
    const Ty t = rules_.usual(a.val.t, b.val.t);
    const Val x = convert(a.val, t), y = convert(b.val, t);
    const bool sgn = kInfo[t].is_signed;
    // Comparisons of the converted operands, by the converted type's signedness.
    const std::int64_t xs = sgn ? x.num() : x.v, ys = sgn ? y.num() : y.v;
    auto truth = [&](bool v) {
      out = wrap(text, make(rules_.truth(), v));
      return true;
    };
    if (op == "==") return truth(xs == ys);
    if (op == "!=") return truth(xs != ys);
    if (op == "<") return truth(xs < ys);
    if (op == ">") return truth(xs > ys);
    if (op == "<=") return truth(xs <= ys);
    if (op == ">=") return truth(xs >= ys);

    std::int64_t n;
    if (op == "&") n = x.v & y.v;
    else if (op == "|") n = x.v | y.v;
    else if (op == "^") n = x.v ^ y.v;
    else if (op == "+") n = xs + ys;
    else if (op == "-") n = xs - ys;
    else if (op == "*") n = sgn ? xs * ys : static_cast<std::int64_t>((std::uint64_t{x.v} * y.v) & 0xFFFFFFFFu);
    else {
      if (ys == 0 || (sgn && xs == min_of(t) && ys == -1)) return false;
      n = op == "/" ? xs / ys : xs % ys;  // truncation toward zero, as C
    }
    if (sgn && (n < min_of(t) || n > max_of(t))) return false;
    out = wrap(text, make(t, n));
    return true;
  }

  Random& r_;
  const Rules& rules_;
  const std::array<Val, kTypes>& vars_;
};

// ---------------------------------------------------------------------------
// Programs

constexpr int kExpressions = 50;
constexpr int kPerFunction = 5;
constexpr int kDepth = 3;

struct Batch {
  int number;
  bool promote;  // compiled with -Oi+
};

struct Program {
  std::string source;
  std::vector<std::string> texts;
  std::vector<std::uint32_t> expected;  // each result as unsigned long
};

// The initialiser of a variable of value v, written so that no conversion of
// an out-of-range constant is involved.
std::string initializer(const Val& v) {
  std::ostringstream s;
  if (v.is_signed() && v.num() == min_of(v.t))
    s << "(" << kInfo[v.t].name << ")0x" << std::hex << std::uppercase << v.v << (v.bits() == 32 ? "UL" : "");
  else if (v.is_signed())
    s << v.num() << (v.bits() == 32 ? "L" : "");
  else
    s << "0x" << std::hex << std::uppercase << v.v << (v.bits() == 32 ? "UL" : "U");
  return s.str();
}

Program generate(const Batch& batch) {
  Random r(0x5EEDC0DEull * 1000 + static_cast<std::uint64_t>(batch.number));
  Rules rules;
  rules.promote = batch.promote;
  std::array<Val, kTypes> vars;
  for (int t = 0; t < kTypes; ++t) vars[t] = random_value(r, static_cast<Ty>(t));

  Program p;
  std::ostringstream src;
  src << "/* Generated expressions, batch " << batch.number << ". */\n";
  // The operands: the same value of each type in banked data memory (g),
  // in the access bank (a), in program memory (r) and behind a pointer (q);
  // the targets of compound assignments: banked globals (w) and globals
  // reached through pointers (v through pw), besides the locals (t).
  auto each = [&](const std::string& head, const std::string& middle, bool value) {
    for (int t = 0; t < kTypes; ++t) {
      src << head << kInfo[t].name << " " << middle << kInfo[t].tag;
      if (value) src << " = " << initializer(vars[t]);
      src << ";\n";
    }
  };
  each("", "g", true);
  src << "#pragma idata access access_values\n";
  each("near ", "a", true);
  src << "#pragma idata\n";
  each("rom const ", "r", true);
  for (int t = 0; t < kTypes; ++t)
    src << kInfo[t].name << " *q" << kInfo[t].tag << " = &g" << kInfo[t].tag << ";\n";
  each("", "w", false);
  each("", "v", false);
  for (int t = 0; t < kTypes; ++t)
    src << kInfo[t].name << " *pw" << kInfo[t].tag << " = &v" << kInfo[t].tag << ";\n";
  src << "unsigned long res[" << kExpressions << "];\n\n";

  std::string params;
  std::string args;
  for (int t = 0; t < kTypes; ++t) {
    params += std::string(t ? ", " : "") + kInfo[t].name + " p" + kInfo[t].tag;
    args += std::string(t ? ", " : "") + "g" + kInfo[t].tag;
  }
  Generator gen(r, rules, vars);
  for (int f = 0; f < kExpressions / kPerFunction; ++f) {
    src << "static void f" << f << "(" << params << ")\n{\n";
    for (int t = 0; t < kTypes; ++t) src << "  " << kInfo[t].name << " t" << kInfo[t].tag << ";\n";
    for (int i = f * kPerFunction; i < (f + 1) * kPerFunction; ++i) {
      std::string statement;
      Val result;
      // Every other statement is a compound assignment to a local, a
      // global or a global through a pointer.
      const Ty t = static_cast<Ty>(r.below(kTypes));
      const std::string tag = kInfo[t].tag;
      const Expr start = gen.top(kDepth - 1);
      std::string op;
      Expr value;
      if (r.chance(50) && gen.compound(t, convert(start.val, t), kDepth - 1, op, value, result)) {
        static const char* const kPlaces[] = {"t", "w", "(*pw"};
        const int place = r.below(3);
        const std::string target = kPlaces[place] + tag + (place == 2 ? ")" : "");
        statement = "  " + target + " = " + start.text + ";\n";
        if (r.chance(50))
          statement += "  " + target + " " + op + " " + value.text + ";\n  res[" + std::to_string(i) +
                       "] = (unsigned long)" + target + ";\n";
        else
          statement += "  res[" + std::to_string(i) + "] = (unsigned long)(" + target + " " + op + " " + value.text + ");\n";
      } else {
        const Expr e = gen.top(kDepth);
        statement = "  res[" + std::to_string(i) + "] = (unsigned long)" + e.text + ";\n";
        result = e.val;
      }
      src << statement;
      p.texts.push_back(statement);
      p.expected.push_back(convert(result, U32).v);
    }
    src << "}\n\n";
  }
  src << "void main(void)\n{\n";
  for (int f = 0; f < kExpressions / kPerFunction; ++f) src << "  f" << f << "(" << args << ");\n";
  src << "}\n";
  p.source = src.str();
  return p;
}

// ---------------------------------------------------------------------------
// The test

struct Setting {
  const char* name;
  const char* option;  // empty for the default (optimizer on)
};

const Batch kBatches[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, true}, {5, true}};
const Setting kSettings[] = {{"On", ""}, {"Off", "-O-"}};

void PrintTo(const Batch& b, std::ostream* out) { *out << "batch " << b.number << (b.promote ? " with -Oi+" : ""); }
void PrintTo(const Setting& s, std::ostream* out) { *out << "optimizer " << s.name; }

using Param = std::tuple<Batch, Setting>;

class GeneratedExpressions : public TempDirTest, public ::testing::WithParamInterface<Param> {};

TEST_P(GeneratedExpressions, MatchTheHost) {
  const Batch& batch = std::get<0>(GetParam());
  const Setting& setting = std::get<1>(GetParam());
  const Program p = generate(batch);

  std::vector<std::string> options;
  if (batch.promote) options.push_back("-Oi+");
  if (*setting.option != '\0') options.push_back(setting.option);
  CProgram prog(dir());
  prog.add_object(ZV_MATHLIB_LIB);
  ASSERT_TRUE(prog.build(p.source, options)) << p.source;
  ASSERT_TRUE(prog.run());
  const long res = prog.address("res");
  ASSERT_GE(res, 0);
  for (int i = 0; i < kExpressions; ++i)
    EXPECT_EQ(prog.sim().data_value(static_cast<std::uint32_t>(res + 4 * i), 4), p.expected[i])
        << p.texts[i];
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  const Batch& b = std::get<0>(info.param);
  return "Batch" + std::to_string(b.number) + (b.promote ? "Promoted" : "") + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Batches, GeneratedExpressions,
                         ::testing::Combine(::testing::ValuesIn(kBatches), ::testing::ValuesIn(kSettings)),
                         param_name);

}  // namespace
}  // namespace zvtest
