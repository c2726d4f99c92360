// Floating point in the non-extended compiler program (zorvan
// --no-extended): the corpus program for floats and small programs of
// conversions and compound assignments, compiled with each storage class
// option at both optimizer settings, linked with the access-RAM math
// library fixtures and run on the simulator without the extended
// instruction set; and the library's float routines themselves, checked
// case by case against the host's float arithmetic.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "mathlib_cases.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace zvtest::trad_float_test {
namespace {

using Target = CProgram::Target;
using Param = std::tuple<const char*, OptimizerSetting>;

class TradFloatTest : public TempDirTest, public ::testing::WithParamInterface<Param> {
 protected:
  std::vector<std::string> options(std::vector<std::string> more = {}) const {
    more.push_back(std::get<0>(GetParam()));
    return with_setting(more, std::get<1>(GetParam()));
  }

  // Builds and runs a zt.h program and expects `checks` passed checks, none
  // failed, and main finished.
  void expect_program(const std::string& source, long checks) {
    CProgram prog(dir(), Target::NonExtended);
    ASSERT_TRUE(prog.build(source, options({"-I" + fixture("corpus")})));
    ASSERT_TRUE(prog.run(20'000'000)) << prog.listing();
    expect_zt_results(prog, checks, "the program");
  }
};

TEST_P(TradFloatTest, CorpusProgram) {
  const std::string source = read_file(fixture("corpus/float.c"));
  const long checks = zt_stated_checks(source);
  ASSERT_GT(checks, 0) << "float.c states no zt-checks count";
  expect_program(source, checks);
}

// Conversions between floats and integers of every width and signedness,
// both ways, on static variables and on locals (stack slots with -sca),
// and through a float function's parameter and result.
TEST_P(TradFloatTest, ConversionsOfEveryIntegerType) {
  expect_program(R"(#define ZT_MAIN
#include "zt.h"

signed char sc;
unsigned char uc;
int si;
unsigned int ui;
short long ss;
unsigned short long us;
long sl;
unsigned long ul;
float f;

static float half(float x) { return x / 2; }

void main(void)
{
  signed char lsc;
  unsigned char luc;
  int lsi;
  unsigned int lui;
  short long lss;
  unsigned short long lus;
  long lsl;
  unsigned long lul;
  float lf;

  sc = -128; f = sc; CHECK(1, f == -128.0f);
  uc = 255; f = uc; CHECK(2, f == 255.0f);
  si = -32767; f = si; CHECK(3, f == -32767.0f);
  ui = 65535u; f = ui; CHECK(4, f == 65535.0f);
  ss = -8388608; f = ss; CHECK(5, f == -8388608.0f);
  us = 16777215; f = us; CHECK(6, f == 16777215.0f);
  sl = -2147483647L; f = sl; CHECK(7, f == -2147483648.0f);
  ul = 4294967295UL; f = ul; CHECK(8, f == 4294967296.0f);

  lsc = -3; lf = lsc; CHECK(9, lf == -3.0f);
  luc = 200; lf = luc; CHECK(10, lf == 200.0f);
  lsi = -1000; lf = lsi; CHECK(11, lf == -1000.0f);
  lui = 50000u; lf = lui; CHECK(12, lf == 50000.0f);
  lss = -70000; lf = lss; CHECK(13, lf == -70000.0f);
  lus = 10000000; lf = lus; CHECK(14, lf == 10000000.0f);
  lsl = -16777217L; lf = lsl; CHECK(15, lf == -16777216.0f);
  lul = 3000000000UL; lf = lul; CHECK(16, lf == 3000000000.0f);

  f = -100.75f; sc = f; CHECK(17, sc == -100);
  f = 255.5f; uc = f; CHECK(18, uc == 255);
  f = -30000.9f; si = f; CHECK(19, si == -30000);
  f = 65535.0f; ui = f; CHECK(20, ui == 65535u);
  f = -8388608.0f; ss = f; CHECK(21, ss == -8388608);
  f = 16777215.0f; us = f; CHECK(22, us == 16777215);
  f = -2147483648.0f; sl = f; CHECK(23, sl == -2147483647L - 1);
  f = 4294967040.0f; ul = f; CHECK(24, ul == 4294967040UL);

  lf = -9.99f; lsc = lf; CHECK(25, lsc == -9);
  lf = 128.25f; luc = lf; CHECK(26, luc == 128);
  lf = 1234.5f; lsi = lf; CHECK(27, lsi == 1234);
  lf = 40000.0f; lui = lf; CHECK(28, lui == 40000u);
  lf = -65536.5f; lss = lf; CHECK(29, lss == -65536);
  lf = 12345678.0f; lus = lf; CHECK(30, lus == 12345678);
  lf = -1.0e9f; lsl = lf; CHECK(31, lsl == -1000000000L);
  lf = 3.0e9f; lul = lf; CHECK(32, lul == 3000000000UL);

  CHECK(33, (int)half(lsi) == 617);
  CHECK(34, half((float)luc * lsc) == -576.0f);
  CHECK(35, (unsigned char)(half(lui) / 1000) == 20);
  CHECK(36, (long)(lsl * 0.5f) == -500000000L);
  zt_done = 0x5A;
})",
                 36);
}

// +=, -=, *= and /= with float and integer targets (static, local, through
// a pointer), as statements and as values; increments and decrements
// before and after, as statements and as values.
TEST_P(TradFloatTest, CompoundAssignmentsAndSteps) {
  expect_program(R"(#define ZT_MAIN
#include "zt.h"

float gf = 10.0f;
float g2;
int gi = 7;
unsigned char guc = 200;
long gl = 100000;
float arr[2];
float *pf;

void main(void)
{
  float lf = 2.5f;
  int li = -3;
  signed char lsc = -100;
  unsigned long lul = 1000;
  float la[2];

  gf += 2.5f; CHECK(1, gf == 12.5f);
  gf -= lf; CHECK(2, gf == 10.0f);
  gf *= 3; CHECK(3, gf == 30.0f);
  gf /= 4; CHECK(4, gf == 7.5f);
  lf += gf; CHECK(5, lf == 10.0f);
  lf -= 0.5f; CHECK(6, lf == 9.5f);
  lf *= lf; CHECK(7, lf == 90.25f);
  lf /= 2; CHECK(8, lf == 45.125f);
  pf = &arr[1];
  *pf = 1.0f;
  *pf += 2; *pf -= 0.5f; *pf *= 4; *pf /= 5;
  CHECK(9, arr[1] == 2.0f);
  pf = &la[0];
  *pf = 3.0f;
  *pf *= gf; *pf += lf; *pf /= 0.5f; *pf -= 1;
  CHECK(10, la[0] == 134.25f);
  g2 = (gf += 1);
  CHECK(11, g2 == 8.5f && gf == 8.5f);

  gi += gf; CHECK(12, gi == 15);
  gi -= 0.75f; CHECK(13, gi == 14);
  gi *= 1.5f; CHECK(14, gi == 21);
  gi /= 2.5f; CHECK(15, gi == 8);
  li *= lf; CHECK(16, li == -135);
  li /= -0.5f; CHECK(17, li == 270);
  guc += 55.9f; CHECK(18, guc == 255);
  guc -= gf; CHECK(19, guc == 246);
  lsc *= 1.27f; CHECK(20, lsc == -127);
  gl *= 2.5f; CHECK(21, gl == 250000L);
  lul /= 0.125f; CHECK(22, lul == 8000UL);

  gf = 1.5f;
  gf++; CHECK(23, gf == 2.5f);
  ++gf; --gf; gf--; CHECK(24, gf == 1.5f);
  g2 = gf++; CHECK(25, g2 == 1.5f && gf == 2.5f);
  g2 = gf--; CHECK(26, g2 == 2.5f && gf == 1.5f);
  g2 = ++gf; CHECK(27, g2 == 2.5f && gf == 2.5f);
  g2 = --gf; CHECK(28, g2 == 1.5f && gf == 1.5f);
  lf = 0.25f;
  lf++; CHECK(29, lf == 1.25f);
  lf--; lf--; CHECK(30, lf == -0.75f);
  g2 = lf++; CHECK(31, g2 == -0.75f && lf == 0.25f);
  g2 = lf--; CHECK(32, g2 == 0.25f && lf == -0.75f);
  pf = &arr[0];
  *pf = 7.0f;
  (*pf)++; ++*pf; (*pf)--; CHECK(33, arr[0] == 8.0f);
  g2 = (*pf)--; CHECK(34, g2 == 8.0f && arr[0] == 7.0f);
  zt_done = 0x5A;
})",
                 34);
}

// Floats in access RAM, in frame slots at offset 0 and above, behind a
// pointer and as parameters; truth tests; a constant dividend.
TEST_P(TradFloatTest, PlacesOfOperands) {
  expect_program(R"(#define ZT_MAIN
#include "zt.h"

#pragma udata access fast_floats
near float nf;
near float nq;
#pragma udata
float gf = 3.0f;
float g2;
float *pf;

static float divide(float a, float b) { return a / b; }

void main(void)
{
  float first = 4.0f;
  float lf = 0.5f;
  float lq;

  nf = 1.5f;
  nf += gf; CHECK(1, nf == 4.5f);
  nf -= 0.5f; CHECK(2, nf == 4.0f);
  nf *= lf; CHECK(3, nf == 2.0f);
  nf /= 8; CHECK(4, nf == 0.25f);
  nf++; CHECK(5, nf == 1.25f);
  nf--; nf--; CHECK(6, nf == -0.75f);
  g2 = nf++; CHECK(7, g2 == -0.75f && nf == 0.25f);
  g2 = nf--; CHECK(8, g2 == 0.25f && nf == -0.75f);
  nq = nf / gf; CHECK(9, nq == -0.25f);
  nq = nf / lf; CHECK(10, nq == -1.5f);

  lq = 1.0f / lf; CHECK(11, lq == 2.0f);
  lq = (gf + 1) / first; CHECK(12, lq == 1.0f);
  lq = (gf * 2) * lf; CHECK(13, lq == 3.0f);
  lf++; CHECK(14, lf == 1.5f);
  lf--; lf--; CHECK(15, lf == -0.5f);
  g2 = lf--; CHECK(16, g2 == -0.5f && lf == -1.5f);
  g2 = lf++; CHECK(17, g2 == -1.5f && lf == -0.5f);
  first++; first--; first--; CHECK(18, first == 3.0f);
  g2 = first--; CHECK(19, g2 == 3.0f && first == 2.0f);

  CHECK(20, lf ? 1 : 0);
  CHECK(21, !(lf * 0) );
  gf = 0;
  CHECK(22, !gf);
  gf = -0.0f;
  CHECK(23, !gf && gf == 0);
  CHECK(24, divide(first, lf) == -4.0f);

  pf = &lq;
  *pf = 5.0f;
  g2 = (*pf)++; CHECK(25, g2 == 5.0f && lq == 6.0f);
  g2 = --*pf; CHECK(26, g2 == 5.0f && lq == 5.0f);
  g2 = ++*pf; CHECK(27, g2 == 6.0f && lq == 6.0f);
  zt_done = 0x5A;
})",
                 27);
}

class TradFloatCode : public TempDirTest {
 protected:
  // Compiles `source` with `zorvan-traditional -s -O-`, keeping the code it
  // prints.
  void compile(const std::string& source) {
    write_file(path("t.c"), source);
    const RunResult r = run_tool("zorvan-traditional", {"-p", "ZNDB01", "-sca", "-s", "-O-", "t.c"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    listing_ = r.out;
  }

  // The code of one function of the listing.
  std::vector<std::string> function_code(const std::string& function) const {
    return listing_function_code(listing_, function);
  }

 private:
  std::string listing_;
};

TEST_F(TradFloatCode, SequencesOfTheRules) {
  const std::string source = R"(
rom float rf = 1.5f;
float g, h;
signed char sc;
void add_one(void) { rf += 1.0f; }
void multiply(void) { rf *= g; }
void divide(void) { rf /= g; }
void step(void) { unsigned char pad[6]; float f; pad[0] = 0; f = g; f++; g = f; }
void truth(void) { if (g) h = 1; }
void convert(void) { g = sc; sc = g; }
)";
  compile(source);
  // A constant into B byte by byte between the reads of the program-memory
  // float (W kept where two bytes are equal), TBLPTR kept on the software
  // stack across the call, and the result written back from byte 3 down.
  EXPECT_TRUE(contains_run(function_code("add_one"),
                           {"movlw 0", "movwf BARGB2, 0", "tblrdpostinc", "movff TABLAT -> AARGB2", "movwf BARGB1, 0",
                            "tblrdpostinc", "movff TABLAT -> AARGB1", "movlw 128", "movwf BARGB0, 0", "tblrdpostinc",
                            "movff TABLAT -> AARGB0", "movlw 63", "movwf BEXP, 0", "tblrd", "movff TABLAT -> AEXP",
                            "movff TBLPTRL -> POSTINC1", "movff TBLPTRL + 1 -> POSTINC1",
                            "movff TBLPTRL + 2 -> POSTINC1", "call FPA32, 0", "movf POSTDEC1, 1, 0",
                            "movff POSTDEC1 -> TBLPTRL + 2", "movff POSTDEC1 -> TBLPTRL + 1", "movff INDF1 -> TBLPTRL",
                            "movff AEXP -> TABLAT", "tblwtpostdec", "movff AARGB0 -> TABLAT", "tblwtpostdec",
                            "movff AARGB1 -> TABLAT", "tblwtpostdec", "movff AARGB2 -> TABLAT", "tblwt"}));
  // The multiplication keeps no TBLPTR; the division reads the destination
  // before it moves the divisor.
  EXPECT_TRUE(contains_run(function_code("multiply"),
                           {"tblrd", "movff TABLAT -> AEXP", "movff g + 3 -> BEXP", "call FPM32, 0",
                            "movff AEXP -> TABLAT"}));
  EXPECT_TRUE(contains_run(function_code("divide"),
                           {"tblrd", "movff TABLAT -> AEXP", "movff g -> BARGB2", "movff g + 1 -> BARGB1",
                            "movff g + 2 -> BARGB0", "movff g + 3 -> BEXP", "movff TBLPTRL -> POSTINC1"}));
  // f++ on the slot at offset 6: a literal offset per byte read, then the
  // write from byte 3 down with W stepping.
  EXPECT_TRUE(contains_run(function_code("step"),
                           {"movlw 6", "movff PLUSW2 -> AARGB2", "movlw 7", "movff PLUSW2 -> AARGB1", "movlw 8",
                            "movff PLUSW2 -> AARGB0", "movlw 9", "movff PLUSW2 -> AEXP", "clrf BARGB2, 0",
                            "clrf BARGB1, 0", "movlw 128", "movwf BARGB0, 0", "movlw 63", "movwf BEXP, 0",
                            "call FPA32, 0", "movlw 9", "movff AEXP -> PLUSW2", "decf WREG, 0, 0",
                            "movff AARGB0 -> PLUSW2", "decf WREG, 0, 0", "movff AARGB1 -> PLUSW2", "decf WREG, 0, 0",
                            "movff AARGB2 -> PLUSW2"}));
  // A float as a condition: compared equal with 0.0, Z clear when not zero.
  EXPECT_TRUE(contains_run(function_code("truth"),
                           {"clrf BARGB2, 0", "clrf BARGB1, 0", "clrf BARGB0, 0", "clrf BEXP, 0", "movff g -> AARGB2",
                            "movff g + 1 -> AARGB1", "movff g + 2 -> AARGB0", "movff g + 3 -> AEXP",
                            "call TAEQB32, 0", "xorlw 1", "bz 7"}));
  EXPECT_TRUE(contains_run(function_code("convert"),
                           {"movff sc -> AARGB0", "call FLO0832S, 0", "movff AARGB2 -> g"}));
  EXPECT_TRUE(contains_run(function_code("convert"), {"call INT3208, 0", "movff AARGB0 -> sc"}));
}

// Random float expressions over static variables, locals, constants and
// an integer converted, with every operator and comparison, against the
// host's single-precision evaluation of the same expressions.
struct FloatExpression {
  std::string text;
  float value;
};

class RandomFloats {
 public:
  explicit RandomFloats(unsigned seed) : rng_(seed) {}

  // Operand values in [-64, 64) with up to 12 significant bits, so that no
  // result leaves the normal range.
  float operand_value() { return static_cast<float>(static_cast<int>(rng_() % 8192) - 4096) / 64.0f; }

  FloatExpression expression(int depth, const std::vector<FloatExpression>& leaves) {
    if (depth == 0 || rng_() % 4 == 0) {
      if (rng_() % 5 == 0) {
        const float c = operand_value();
        return {"(" + constant(c) + ")", c};
      }
      return leaves[rng_() % leaves.size()];
    }
    const FloatExpression a = expression(depth - 1, leaves), b = expression(depth - 1, leaves);
    switch (rng_() % 7) {
      case 0: return {"(" + a.text + " + " + b.text + ")", a.value + b.value};
      case 1: return {"(" + a.text + " - " + b.text + ")", a.value - b.value};
      case 2: return {"(" + a.text + " * " + b.text + ")", a.value * b.value};
      case 3:
        if (b.value == 0) return a;
        return {"(" + a.text + " / " + b.text + ")", a.value / b.value};
      case 4: return {"(" + a.text + " < " + b.text + " ? " + a.text + " : " + b.text + ")", a.value < b.value ? a.value : b.value};
      case 5: return {"(" + a.text + " == " + b.text + " ? 1.0f : -" + b.text + ")", a.value == b.value ? 1.0f : -b.value};
      default: return {"(" + a.text + " > " + b.text + " ? " + b.text + " : " + a.text + ")", a.value > b.value ? b.value : a.value};
    }
  }

  static std::string constant(float c) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(c));
    const std::string t = text;
    return t + (t.find_first_of(".e") == std::string::npos ? ".0f" : "f");
  }

 private:
  std::mt19937 rng_;
};

TEST_P(TradFloatTest, RandomExpressionsMatchTheHost) {
  RandomFloats random(20261214);
  std::vector<FloatExpression> leaves;
  std::string globals, locals, setup;
  for (int i = 0; i < 4; ++i) {
    const float g = random.operand_value(), l = random.operand_value();
    globals += "float g" + std::to_string(i) + " = " + RandomFloats::constant(g) + ";\n";
    locals += "  float l" + std::to_string(i) + ";\n";
    setup += "  l" + std::to_string(i) + " = " + RandomFloats::constant(l) + ";\n";
    leaves.push_back({"g" + std::to_string(i), g});
    leaves.push_back({"l" + std::to_string(i), l});
  }
  // An integer operand converted on the way.
  leaves.push_back({"(float)n", -37.0f});
  // A few checks per function keep the temporaries within the access bank
  // and the optimizer's work small.
  constexpr int kParts = 4, kPerPart = 6;
  std::string parts, calls;
  for (int part = 0; part < kParts; ++part) {
    parts += "static void part" + std::to_string(part) + "(void)\n{\n" + locals + setup;
    for (int i = 0; i < kPerPart; ++i) {
      const FloatExpression e = random.expression(2, leaves);
      parts += "  CHECK(" + std::to_string(part * kPerPart + i + 1) + ", bits_of(" + e.text +
               ") == " + std::to_string(std::bit_cast<std::uint32_t>(e.value)) + "UL);\n";
    }
    parts += "}\n";
    calls += "  part" + std::to_string(part) + "();\n";
  }
  expect_program("#define ZT_MAIN\n#include \"zt.h\"\n" + globals +
                     "int n = -37;\nunion bits { float f; unsigned long u; };\n"
                     "static unsigned long bits_of(float f) { union bits b; b.f = f; return b.u; }\n" + parts +
                     "void main(void)\n{\n" + calls + "  zt_done = 0x5A;\n}\n",
                 kParts * kPerPart);
}

// The float routines of the access-RAM library over the software-stack
// library's tables of cases (mathlib_cases), one simulator run for all: a
// driver in assembly (check-registers.inc) called from a compiled main.
struct RegisterRoutine {
  const char* stack_name;  // the table's routine in the software-stack library
  const char* name;
  int n1;  // table bytes into reg1, then n2 into reg2
  const char* reg1;
  int n2;
  const char* reg2;
  const char* result;  // where the result is: a register, or W
};

const RegisterRoutine kRegisterRoutines[] = {
    {"__addFP", "FPA32", 4, "BARGB2", 4, "AARGB2", "AARGB2"},
    {"__subFP", "FPS32", 4, "BARGB2", 4, "AARGB2", "AARGB2"},
    {"__mulFP", "FPM32", 4, "BARGB2", 4, "AARGB2", "AARGB2"},
    {"__divFP", "FPD32", 4, "BARGB2", 4, "AARGB2", "AARGB2"},
    {"__ltFP", "TALTB32", 4, "BARGB2", 4, "AARGB2", "W"},
    {"__gtFP", "TAGTB32", 4, "BARGB2", 4, "AARGB2", "W"},
    {"__eqFP", "TAEQB32", 4, "BARGB2", 4, "AARGB2", "W"},
    {"__castFP08", "INT3208", 4, "AARGB2", 0, "AARGB2", "AARGB0"},
    {"__castFP16", "INT3216", 4, "AARGB2", 0, "AARGB2", "AARGB1"},
    {"__castFP24", "INT3224", 4, "AARGB2", 0, "AARGB2", "AARGB2"},
    {"__castFP32", "INT3232", 4, "AARGB2", 0, "AARGB2", "AARGB3"},
    {"__cast08uFP", "FLO0832U", 1, "AARGB0", 0, "AARGB0", "AARGB2"},
    {"__cast08sFP", "FLO0832S", 1, "AARGB0", 0, "AARGB0", "AARGB2"},
    {"__cast16uFP", "FLO1632U", 2, "AARGB1", 0, "AARGB1", "AARGB2"},
    {"__cast16sFP", "FLO1632S", 2, "AARGB1", 0, "AARGB1", "AARGB2"},
    {"__cast24uFP", "FLO2432U", 3, "AARGB2", 0, "AARGB2", "AARGB2"},
    {"__cast24sFP", "FLO2432S", 3, "AARGB2", 0, "AARGB2", "AARGB2"},
    {"__cast32uFP", "FLO3232U", 4, "AARGB3", 0, "AARGB3", "AARGB2"},
    {"__cast32sFP", "FLO3232S", 4, "AARGB3", 0, "AARGB3", "AARGB2"},
};

class TradFloatLibrary : public TempDirTest {};

TEST_F(TradFloatLibrary, RoutinesComputeWhatTheHostDoes) {
  std::vector<mathlib::Routine> tables;
  for (auto family : {mathlib::float_arithmetic_routines, mathlib::float_comparison_routines,
                      mathlib::float_conversion_routines})
    for (mathlib::Routine& r : family()) tables.push_back(std::move(r));
  std::vector<mathlib::Routine> routines;
  std::string driver = "        LIST    P=" + std::string(CProgram::kDevice) +
                       "\n        #include \"check-registers.inc\"\n        GLOBAL  run_checks\n"
                       "        EXTERN  AARGB3, AARGB2, AARGB1, AARGB0, BARGB2\n";
  std::string calls;
  for (const RegisterRoutine& rr : kRegisterRoutines) {
    auto table = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.name == rr.stack_name; });
    ASSERT_NE(table, tables.end()) << rr.stack_name;
    const size_t i = routines.size();
    routines.push_back(*table);
    // Named after both libraries' routines (a conversion's stack name tells
    // describe_case that it has one operand).
    routines.back().name = std::string(rr.name) + " (" + rr.stack_name + ")";
    const bool in_w = std::string(rr.result) == "W";
    driver += "        GLOBAL  " + mathlib::record_name(i) + "\n        EXTERN  " + rr.name + "\n";
    calls += "        CHECKR  " + std::string(rr.name) + ", " + std::to_string(rr.n1) + ", " + rr.reg1 + ", " +
             std::to_string(rr.n2) + ", " + rr.reg2 + ", " + std::to_string(table->result_bytes) + ", " +
             (in_w ? "IN_W, AARGB2" : std::string("IN_REG, ") + rr.result) + ", table" + std::to_string(i) + ", " +
             std::to_string(table->cases.size()) + ", " + mathlib::record_name(i) + "\n";
  }
  driver += "\n        CODE\nrun_checks:\n        CHECK_START\n" + calls + "        CHECK_END\n\n" +
            mathlib::records_and_tables_source(routines) + "        END\n";

  CProgram prog(dir() + "/prog", Target::NonExtended);
  write_file(dir() + "/check.asm", driver);
  write_file(prog.dir() + "/check-registers.inc", read_file(fixture("zunda/check-registers.inc")));
  prog.add_asm(dir() + "/check.asm");
  ASSERT_TRUE(prog.build("void run_checks(void);\nvoid main(void) { run_checks(); }\n"));
  ASSERT_TRUE(prog.run(100'000'000));

  for (size_t i = 0; i < routines.size(); ++i) {
    const mathlib::Routine& r = routines[i];
    const long at = prog.address(mathlib::record_name(i));
    ASSERT_GE(at, 0);
    const auto a = static_cast<std::uint32_t>(at);
    const unsigned passed = prog.sim().data_value(a, 2), first = prog.sim().data_value(a + 2, 2);
    const unsigned what = prog.sim().data(a + 4);
    EXPECT_EQ(passed, r.cases.size()) << r.name << ": cases passed";
    if (first != 0xFFFF)
      ADD_FAILURE() << r.name << " " << mathlib::describe_case(r, first) << ", got 0x" << std::hex
                    << prog.sim().data_value(a + 5, r.result_bytes) << (what & 1 ? ", a kept register changed" : "")
                    << (what & 2 ? ", FSR1 moved" : "") << (what & 4 ? ", result wrong" : "");
  }
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param) + 1) + "_Opt" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Classes, TradFloatTest,
                         ::testing::Combine(::testing::Values("-sca", "-scs", "-sco"),
                                            ::testing::ValuesIn(kOptimizerSettings)),
                         param_name);

}  // namespace
}  // namespace zvtest::trad_float_test
