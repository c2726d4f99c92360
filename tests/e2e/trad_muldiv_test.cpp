// *=, /= and %= of 16, 24 and 32 bits in the non-extended compiler program
// (zorvan --no-extended), through the access-RAM math library: programs
// that apply them, signed and unsigned, to variables in access and banked
// RAM, to locals and through pointers, by variables, locals, call results
// and constants (powers of two, 256, -1, 0), with the value of the
// assignment used and unused, run on the simulator with each storage class
// option (and with the optimizer under -sca) and checked against the host's
// arithmetic; the selector's trace, which shows the rules of these
// assignments chosen; and the code of some of them.

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest::trad_muldiv_test {
namespace {

using Target = CProgram::Target;

enum class Op { Mul, Div, Mod };

struct Width {
  int bits;
  const char* signed_type;
  const char* unsigned_type;
  const char* name;  // for test names
  // Rules of the assignments that the width's program takes under -sca
  // without the optimizer (program memory cannot be written in C, so no
  // rule of a TBLPTR destination is among them).
  std::vector<int> rules;
};

void PrintTo(const Width& w, std::ostream* out) { *out << w.bits << " bits"; }

const Width kWidths[] = {
    {16, "int", "unsigned int", "Bits16",
     {2627, 2628, 2631, 2632, 2633, 2638, 2639, 2640, 2641, 2645, 2649, 2650, 2651, 2654, 2655, 2656, 2657, 2661,
      2662, 2663, 2664, 2665, 2666, 2667, 2668, 2669, 2673, 2674, 2675, 2676, 2677, 2679, 2680, 2681, 2682, 2686,
      2687, 2688, 2689, 2690, 2691, 2692, 2693, 2694, 2698, 2699, 2700, 2701, 2702, 2703, 2704, 2705, 2706}},
    {24, "short long", "unsigned short long", "Bits24",
     {2772, 2774, 2776, 2777, 2779, 2781, 2782, 2784, 2786, 2792, 2796, 2797, 2799, 2801, 2802, 2804,
      2806, 2812, 2814, 2815, 2817, 2818, 2820, 2822, 2828, 2830, 2831, 2833, 2834, 2836, 2838, 2844,
      2846, 2847, 2849, 2850, 2852, 2855, 2856, 2864, 2866, 2867, 2869, 2870, 2872, 2875, 2876}},
    {32, "long", "unsigned long", "Bits32",
     {2952, 2953, 2956, 2958, 2959, 2960, 2961, 2962, 2963, 2964, 2974, 2977, 2980, 2981, 2982, 2983,
      2984, 2985, 2993, 2996, 2997, 2998, 2999, 3000, 3001, 3009, 3012, 3015, 3016, 3017, 3018, 3019,
      3027, 3030, 3031, 3032, 3033, 3034, 3036, 3037, 3047, 3050, 3051, 3052, 3053, 3054, 3056, 3057}},
};

uint64_t mask_of(int bits) { return (uint64_t{1} << bits) - 1; }
int64_t signed_of(uint64_t v, int bits) {
  const uint64_t sign = uint64_t{1} << (bits - 1);
  return static_cast<int64_t>((v & mask_of(bits)) ^ sign) - static_cast<int64_t>(sign);
}

// x op= y on the target, as the library and the templates define it for a
// zero divisor: a variable 0 gives the all-ones quotient magnitude (with the
// dividend's sign flipped in, for a signed quotient) and the dividend as
// remainder; a constant 0 leaves x alone.
uint64_t expected(Op op, bool is_signed, int bits, int64_t x, int64_t y, bool constant) {
  const uint64_t m = mask_of(bits);
  const uint64_t ux = static_cast<uint64_t>(x) & m, uy = static_cast<uint64_t>(y) & m;
  if (op == Op::Mul) return (ux * uy) & m;
  if (uy == 0) {
    if (constant || op == Op::Mod) return ux;
    if (!is_signed) return m;
    return signed_of(ux, bits) < 0 ? 1 : m;
  }
  if (!is_signed) return (op == Op::Div ? ux / uy : ux % uy) & m;
  const int64_t sx = signed_of(ux, bits), sy = signed_of(uy, bits);
  return static_cast<uint64_t>(op == Op::Div ? sx / sy : sx % sy) & m;
}

// A constant in C: a signed decimal (long), or an unsigned one.
std::string literal(bool is_signed, int bits, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v) & mask_of(bits);
  if (!is_signed) return std::to_string(u) + "UL";
  const int64_t s = signed_of(u, bits);
  return s < 0 ? "(" + std::to_string(s) + "L)" : std::to_string(s) + "L";
}

// The statements of one case. {X0} is the target's first value, {Y} the
// operand's, {K} the operand as a constant, {E} the expected result (the
// target's type), {OP} the operator, {N} the check's number; the names are
// those of the program below, the "s" or "u" of the signedness standing
// for @.
struct Form {
  const char* code;
  const char* value;  // the check of the assignment's value, if it is used
  bool constant;
};

constexpr Form kForms[] = {
    // Access and banked variables by a variable and by a call result.
    {"b@ = {X0}; v@ = {Y}; b@ {OP}= v@; CHECK({N}, b@ == {E});", nullptr, false},
    {"a@ = {X0}; v@ = {Y}; a@ {OP}= v@; CHECK({N}, a@ == {E});", nullptr, false},
    {"b@ = {X0}; v@ = {Y}; r@ = (b@ {OP}= v@); CHECK({N}, b@ == {E});", "r@ == {E}", false},
    {"a@ = {X0}; v@ = {Y}; r@ = (a@ {OP}= id@(v@)); CHECK({N}, a@ == {E});", "r@ == {E}", false},
    {"b@ = {X0}; v@ = {Y}; b@ {OP}= id@(v@); CHECK({N}, b@ == {E});", nullptr, false},
    // Through a pointer by a variable and by a local.
    {"b@ = {X0}; v@ = {Y}; p@ = &b@; *p@ {OP}= v@; CHECK({N}, b@ == {E});", nullptr, false},
    {"b@ = {X0}; l@ = {Y}; p@ = &b@; r@ = (*p@ {OP}= l@); CHECK({N}, b@ == {E});", "r@ == {E}", false},
    {"t@ = {X0}; l@ = {Y}; p@ = &t@; *p@ {OP}= l@; CHECK({N}, t@ == {E});", nullptr, false},
    // Locals by a variable.
    {"t@ = {X0}; v@ = {Y}; t@ {OP}= v@; CHECK({N}, t@ == {E});", nullptr, false},
    // Constants: variables, pointers, value used and unused.
    {"b@ = {X0}; b@ {OP}= {K}; CHECK({N}, b@ == {E});", nullptr, true},
    {"a@ = {X0}; r@ = (a@ {OP}= {K}); CHECK({N}, a@ == {E});", "r@ == {E}", true},
    {"b@ = {X0}; p@ = &b@; *p@ {OP}= {K}; CHECK({N}, b@ == {E});", nullptr, true},
    {"b@ = {X0}; p@ = &b@; r@ = (*p@ {OP}= {K}) ^ 1; CHECK({N}, b@ == {E});", "r@ == ({E} ^ 1)", true},
    {"t@ = {X0}; p@ = &t@; r@ = (*p@ {OP}= {K}); CHECK({N}, t@ == {E});", "r@ == {E}", true},
};

// The operand pairs of each operation: powers of two, 256, -1, 0, 1 and
// plain values, positive and negative.
struct Pair {
  int64_t x, y;
};
const std::vector<Pair> kMulPairs = {{1234567, 3}, {-99999, 256}, {76543, -1}, {8191, 0}, {-3001, 8},
                                     {12345, -4}, {-1000, 1000}, {0x1234, 1}};
const std::vector<Pair> kDivPairs = {{1000003, 7}, {-250000, 256}, {300001, -1}, {4321, 0},  {-77777, 8},
                                     {65535, 16},  {-9999, -10},   {5555, 1},    {-31, 3},   {-5000, 0}};

const char* op_text(Op op) { return op == Op::Mul ? "*" : op == Op::Div ? "/" : "%"; }

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// A zt.h program of every case of one width, a function for each operation
// and signedness; `checks` receives their count.
std::string width_program(const Width& w, long& checks) {
  std::ostringstream functions, calls;
  long n = 0;
  for (bool is_signed : {true, false}) {
    const std::string type = is_signed ? w.signed_type : w.unsigned_type;
    const char* s = is_signed ? "s" : "u";
    for (Op op : {Op::Mul, Op::Div, Op::Mod}) {
      const std::string name = std::string(op == Op::Mul ? "mul" : op == Op::Div ? "div" : "mod") + "_" + s;
      functions << "static void " << name << "(void)\n{\n  " << type << " l" << s << ", t" << s << ";\n";
      calls << "  " << name << "();\n";
      const std::vector<Pair>& pairs = op == Op::Mul ? kMulPairs : kDivPairs;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair& pr = pairs[i];
        // The forms take turns: two of the constant ones and one of the
        // others for each pair.
        std::vector<const Form*> forms, constant, variable;
        for (const Form& f : kForms) (f.constant ? constant : variable).push_back(&f);
        for (std::size_t j = 0; j < 2; ++j) forms.push_back(constant[(2 * i + j) % constant.size()]);
        forms.push_back(variable[(i + (is_signed ? 0 : 4)) % variable.size()]);
        for (const Form* f : forms) {
          std::string code = f->code;
          // The value of x /= 0 or x %= 0 by a constant is not made: the
          // division is left out altogether.
          const bool no_value = f->constant && op != Op::Mul && pr.y == 0;
          if (f->value != nullptr && !no_value) code += std::string(" CHECK({N2}, ") + f->value + ");";
          const uint64_t e = expected(op, is_signed, w.bits, pr.x, pr.y, f->constant);
          replace_all(code, "@", s);
          replace_all(code, "{X0}", "(" + type + ")" + literal(is_signed, w.bits, pr.x));
          replace_all(code, "{Y}", "(" + type + ")" + literal(is_signed, w.bits, pr.y));
          replace_all(code, "{K}", literal(is_signed, w.bits, pr.y));
          replace_all(code, "{E}", "(" + type + ")" + literal(is_signed, w.bits, static_cast<int64_t>(e)));
          replace_all(code, "{OP}", op_text(op));
          replace_all(code, "{N}", std::to_string(++n));
          if (code.find("{N2}") != std::string::npos) replace_all(code, "{N2}", std::to_string(++n));
          functions << "  " << code << "\n";
        }
      }
      functions << "}\n\n";
    }
  }
  checks = n;
  std::ostringstream src;
  src << "#define ZT_MAIN\n#include \"zt.h\"\n\n";
  src << "#pragma udata access muldiv_near\n";
  src << "near " << w.signed_type << " as;\nnear " << w.unsigned_type << " au;\n";
  src << "#pragma udata\n";
  for (bool is_signed : {true, false}) {
    const std::string t = is_signed ? w.signed_type : w.unsigned_type;
    const char* s = is_signed ? "s" : "u";
    src << t << " b" << s << ", v" << s << ", r" << s << ";\n";
    src << t << " *p" << s << ";\n";
    src << t << " id" << s << "(" << t << " x) { return x; }\n";
  }
  src << "\n" << functions.str() << "void main(void)\n{\n" << calls.str() << "  zt_done = 0x5A;\n}\n";
  return src.str();
}

using Param = std::tuple<Width, const char*, OptimizerSetting>;

class TradMulDivTest : public TempDirTest, public ::testing::WithParamInterface<Param> {};

TEST_P(TradMulDivTest, AgreesWithHostArithmetic) {
  const auto& [width, storage, setting] = GetParam();
  // The build the rule list was taken from also shows the rules chosen.
  const bool trace = std::string(storage) == "-sca" && *setting.option != '\0';
  long checks = 0;
  const std::string source = width_program(width, checks);
  CProgram prog(dir(), Target::NonExtended);
  std::vector<std::string> options{storage, "-I" + fixture("corpus")};
  if (trace) options.push_back("-x");
  ASSERT_TRUE(prog.build(source, with_setting(options, setting)));
  EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
  if (trace) {
    const std::set<int> chosen = traced_rules(prog.log());
    for (int rule : width.rules) EXPECT_TRUE(chosen.count(rule)) << "rule " << rule << " not chosen";
  }
  ASSERT_TRUE(prog.run(50'000'000)) << prog.listing();
  expect_zt_results(prog, checks, source);
}

// The code of some assignments: a signed 32-bit remainder through FSR0 (the
// divisor's sign kept in TABLAT and tested after the call), a signed
// remainder by a negative constant (negated without a test), an unsigned
// 24-bit remainder by a power of two through FSR0 whose value is used (the
// object masked in place and copied) and unused (FSR0 walked up once), and
// a division by the constant 0 (nothing at all).
using TradMulDivCode = TempDirTest;

TEST_F(TradMulDivCode, TemplateSequences) {
  write_file(path("t.c"), R"(
long v;
long *p;
int si;
unsigned short long *q;
unsigned short long us;
void remainder_fsr0(void) { *p %= v; }
void negative_constant(void) { si %= -16; }
void masked_copy(void) { us = (*q %= 0x1000); }
void masked_unused(void) { *q %= 0x100; }
void by_zero(void) { v /= 0; }
)");
  const RunResult r = run_tool("zorvan-traditional", {"-p", "ZNDB01", "-sca", "-s", "-O-", "t.c"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains_run(listing_function_code(r.out, "remainder_fsr0"),
                           {"movff v -> BARGB3", "movff v + 1 -> BARGB2", "movff v + 2 -> BARGB1",
                            "movff v + 3 -> BARGB0", "movff POSTINC0 -> AARGB3", "movff POSTINC0 -> AARGB2",
                            "movff POSTINC0 -> AARGB1", "movff INDF0 -> AARGB0", "movff BARGB0 -> TABLAT",
                            "call FXD3232S, 0", "btfss TABLAT, 7, 0", "bra 9", "comf AARGB7, 1, 0",
                            "comf AARGB6, 1, 0", "comf AARGB5, 1, 0", "comf AARGB4, 1, 0", "incf AARGB7, 1, 0",
                            "movlw 0", "addwfc AARGB6, 1, 0", "addwfc AARGB5, 1, 0", "addwfc AARGB4, 1, 0",
                            "movff AARGB4 -> POSTDEC0", "movff AARGB5 -> POSTDEC0", "movff AARGB6 -> POSTDEC0",
                            "movff AARGB7 -> INDF0"}))
      << r.out;
  const std::vector<std::string> negative = listing_function_code(r.out, "negative_constant");
  EXPECT_TRUE(contains_run(negative, {"call FXD1616S, 0", "comf AARGB5, 1, 0", "comf AARGB4, 1, 0",
                                      "incf AARGB5, 1, 0", "movlw 0", "addwfc AARGB4, 1, 0"}))
      << r.out;
  EXPECT_FALSE(contains_run(negative, {"btfss TABLAT, 7, 0"})) << r.out;
  EXPECT_TRUE(contains_run(listing_function_code(r.out, "masked_copy"),
                           {"movff POSTINC0 -> us", "movlw 15", "andwf INDF0, 1, 0", "movff POSTINC0 -> us + 1",
                            "clrf POSTINC0, 0", "movlb high( us + 2 )", "clrf us + 2, 1", "return 0"}))
      << r.out;
  EXPECT_TRUE(contains_run(listing_function_code(r.out, "masked_unused"),
                           {"movf POSTINC0, 1, 0", "clrf POSTINC0, 0", "clrf POSTINC0, 0", "return 0"}))
      << r.out;
  EXPECT_EQ(listing_function_code(r.out, "by_zero"),
            (std::vector<std::string>{"OC_BFUNCT: by_zero", "return 0", "OC_EFUNCT: by_zero"}))
      << r.out;
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + (std::get<1>(info.param) + 1) + "_Opt" +
         std::get<2>(info.param).name;
}

// Each width with each storage class without the optimizer, and with it
// under -sca.
std::vector<Param> params() {
  std::vector<Param> all;
  for (const Width& w : kWidths) {
    for (const char* storage : {"-sca", "-scs", "-sco"}) all.emplace_back(w, storage, kOptimizerSettings[1]);
    all.emplace_back(w, "-sca", kOptimizerSettings[0]);
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Classes, TradMulDivTest, ::testing::ValuesIn(params()), param_name);

}  // namespace
}  // namespace zvtest::trad_muldiv_test
