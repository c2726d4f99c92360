// 8-bit arithmetic on stack values in the non-extended compiler program
// (zorvan --no-extended): one program of small functions, each combining an
// `auto` local (at frame offset 0 or 1) or the parameter with W, a
// constant, a global, a byte behind FSR0 or in program memory by +, -, &,
// |, ^, *, / or %, or stepping it with ++ and --, run on the simulator for
// ten operand pairs (boundary values, divisors of both signs) with each
// storage class option at both optimizer settings and compared with the
// host's results; the selector's trace shows the grammar's slot rules at
// work, and the listing the exact code of a few of them.

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace zvtest::trad_arith8_test {
namespace {

using Target = CProgram::Target;

// The operands of run n: a dividend or left operand vals[n] and a nonzero
// divisor divs[n] (never -128 / -1, whose quotient does not fit a byte).
constexpr std::uint8_t kVals[10] = {0, 1, 0x7f, 0x80, 0x81, 0xfe, 0xff, 0x35, 0xc9, 100};
constexpr std::int8_t kDivs[10] = {1, -1, 2, 3, -3, 7, -128, 127, -7, -100};

std::uint32_t V(std::uint32_t n) { return kVals[n]; }
std::int32_t S(std::uint32_t n) { return static_cast<std::int8_t>(kVals[n]); }
std::int32_t D(std::uint32_t n) { return kDivs[n]; }
std::uint32_t byte(std::int64_t v) { return static_cast<std::uint32_t>(v) & 0xFF; }

// One function of the program: `body` computes out8 from the run number n
// (0 .. 9) as the host's `expected` does. `rule` is the rule of the
// non-extended grammar that the body is written for (0: none in
// particular), looked for in the trace of the -sca compilation.
struct ArithCase {
  int rule;
  const char* body;
  std::uint32_t (*expected)(std::uint32_t n);
};

constexpr const char* kPrelude = R"(
unsigned char vals[10] = {0, 1, 0x7f, 0x80, 0x81, 0xfe, 0xff, 0x35, 0xc9, 100};
signed char divs[10] = {1, -1, 2, 3, -3, 7, -128, 127, -7, -100};
rom signed char rdivs[10] = {1, -1, 2, 3, -3, 7, -128, 127, -7, -100};
unsigned char out8, g;
signed char sg, gx;
signed char *psg = &sg;
unsigned char *pg = &g;
#pragma udata access arith8_access
near signed char nd;
#pragma udata
unsigned char ident(unsigned char v) { return v; }
signed char sident(signed char v) { return v; }
)";

// x is the slot at frame offset 0 (X0, S0) or 1 (XK, SK: p lies at 0).
#define X0 "auto unsigned char x; x = vals[n]; "
#define XK "auto unsigned char p, x; p = 0; x = vals[n]; "
#define S0 "auto signed char x; x = vals[n]; "
#define SK "auto signed char p, x; p = 0; x = vals[n]; "

const ArithCase kCases[] = {
    // A slot and W (a call's result, or a global's sum).
    {591, X0 "out8 = x + ident(n);", [](std::uint32_t n) { return byte(V(n) + n); }},
    {590, X0 "out8 = ident(n) & x;", [](std::uint32_t n) { return V(n) & n; }},
    {593, XK "out8 = x | ident(n);", [](std::uint32_t n) { return V(n) | n; }},
    {592, XK "out8 = ident(n) ^ x;", [](std::uint32_t n) { return V(n) ^ n; }},
    {592, XK "g = n; out8 = (g + 3) + x;", [](std::uint32_t n) { return byte(n + 3 + V(n)); }},
    {702, X0 "out8 = ident(n) - x;", [](std::uint32_t n) { return byte(n - V(n)); }},
    {703, X0 "out8 = x - ident(n);", [](std::uint32_t n) { return byte(V(n) - n); }},
    {704, XK "out8 = ident(n) - x;", [](std::uint32_t n) { return byte(n - V(n)); }},
    {705, XK "out8 = x - ident(n);", [](std::uint32_t n) { return byte(V(n) - n); }},
    {704, XK "g = n; out8 = (g ^ 0x5a) - x;", [](std::uint32_t n) { return byte((n ^ 0x5a) - V(n)); }},
    {739, S0 "out8 = sident(divs[n]) * x;", [](std::uint32_t n) { return byte(D(n) * S(n)); }},
    {740, S0 "out8 = x * sident(divs[n]);", [](std::uint32_t n) { return byte(D(n) * S(n)); }},
    {741, SK "out8 = sident(divs[n]) * x;", [](std::uint32_t n) { return byte(D(n) * S(n)); }},
    {742, SK "out8 = x * sident(divs[n]);", [](std::uint32_t n) { return byte(D(n) * S(n)); }},
    {797, X0 "out8 = ident(n + 7) * x;", [](std::uint32_t n) { return byte((n + 7) * V(n)); }},
    {798, X0 "out8 = x * ident(n + 7);", [](std::uint32_t n) { return byte((n + 7) * V(n)); }},
    {799, XK "out8 = ident(n + 7) * x;", [](std::uint32_t n) { return byte((n + 7) * V(n)); }},
    {800, XK "out8 = x * ident(n + 7);", [](std::uint32_t n) { return byte((n + 7) * V(n)); }},
    // A slot with a global or a byte behind FSR0.
    {0, XK "g = n; out8 = x & g;", [](std::uint32_t n) { return V(n) & n; }},
    {0, XK "g = n; out8 = *pg - x;", [](std::uint32_t n) { return byte(n - V(n)); }},
    {0, X0 "g = n; out8 = x * *pg;", [](std::uint32_t n) { return byte(V(n) * n); }},
    // The parameter, a slot at a negative offset with -sca.
    {0, "out8 = ident(3) - n;", [](std::uint32_t n) { return byte(3 - n); }},
    {0, "out8 = n * ident(9);", [](std::uint32_t n) { return byte(9 * n); }},
    // A slot and a constant: one instruction into W.
    {634, X0 "out8 = x ^ 0xff;", [](std::uint32_t n) { return V(n) ^ 0xFF; }},
    {635, X0 "out8 = 0xff ^ x;", [](std::uint32_t n) { return V(n) ^ 0xFF; }},
    {636, XK "out8 = x ^ 0xff;", [](std::uint32_t n) { return V(n) ^ 0xFF; }},
    {637, XK "out8 = 0xff ^ x;", [](std::uint32_t n) { return V(n) ^ 0xFF; }},
    {662, X0 "out8 = x + 1;", [](std::uint32_t n) { return byte(V(n) + 1); }},
    {663, X0 "out8 = 1 + x;", [](std::uint32_t n) { return byte(V(n) + 1); }},
    {664, XK "out8 = x + 1;", [](std::uint32_t n) { return byte(V(n) + 1); }},
    {665, XK "out8 = 1 + x;", [](std::uint32_t n) { return byte(V(n) + 1); }},
    {664, "out8 = n + 1;", [](std::uint32_t n) { return byte(n + 1); }},
    {676, X0 "out8 = x + 0xff;", [](std::uint32_t n) { return byte(V(n) + 0xFF); }},
    {677, X0 "out8 = 0xff + x;", [](std::uint32_t n) { return byte(V(n) + 0xFF); }},
    {678, XK "out8 = x + 0xff;", [](std::uint32_t n) { return byte(V(n) + 0xFF); }},
    {679, XK "out8 = 0xff + x;", [](std::uint32_t n) { return byte(V(n) + 0xFF); }},
    {710, X0 "out8 = x - 1;", [](std::uint32_t n) { return byte(V(n) - 1); }},
    {711, XK "out8 = x - 1;", [](std::uint32_t n) { return byte(V(n) - 1); }},
    {720, X0 "out8 = x - 0xff;", [](std::uint32_t n) { return byte(V(n) - 0xFF); }},
    {721, X0 "out8 = 0xff - x;", [](std::uint32_t n) { return byte(0xFF - V(n)); }},
    {722, XK "out8 = x - 0xff;", [](std::uint32_t n) { return byte(V(n) - 0xFF); }},
    {723, XK "out8 = 0xff - x;", [](std::uint32_t n) { return byte(0xFF - V(n)); }},
    // Constants that leave the slot as it is, or give 0.
    {620, X0 "out8 = x | 0;", V},
    {621, X0 "out8 = 0 | x;", V},
    {622, XK "out8 = x | 0;", V},
    {623, XK "out8 = 0 | x;", V},
    {648, X0 "out8 = x ^ 0;", V},
    {649, X0 "out8 = 0 ^ x;", V},
    {650, XK "out8 = x ^ 0;", V},
    {651, XK "out8 = 0 ^ x;", V},
    {0, X0 "out8 = x & 0xff;", V},
    {0, XK "out8 = x * 1;", V},
    {0, XK "out8 = x / 1;", V},
    {897, XK "out8 = x % 1;", [](std::uint32_t) { return 0u; }},
    {887, SK "out8 = x % 1;", [](std::uint32_t) { return 0u; }},
    {887, SK "out8 = x % -1;", [](std::uint32_t) { return 0u; }},
    {0, XK "out8 = x % 0xff;", [](std::uint32_t n) { return V(n) % 0xFF; }},
    // Division and remainder through the library, of both signs.
    {839, S0 "out8 = x / sident(divs[n]);", [](std::uint32_t n) { return byte(S(n) / D(n)); }},
    {840, "auto signed char d; d = divs[n]; out8 = sident(vals[n]) / d;",
     [](std::uint32_t n) { return byte(S(n) / D(n)); }},
    {841, SK "out8 = x / sident(divs[n]);", [](std::uint32_t n) { return byte(S(n) / D(n)); }},
    {837, "gx = vals[n]; out8 = gx / sident(divs[n]);", [](std::uint32_t n) { return byte(S(n) / D(n)); }},
    {0, "sg = divs[n]; out8 = sident(vals[n]) / sg;", [](std::uint32_t n) { return byte(S(n) / D(n)); }},
    {855, XK "out8 = x / ident(divs[n]);", [](std::uint32_t n) { return V(n) / (D(n) & 0xFF); }},
    {892, X0 "out8 = x % ident(divs[n]);", [](std::uint32_t n) { return V(n) % (D(n) & 0xFF); }},
    {893, "auto unsigned char d; d = divs[n]; out8 = ident(vals[n]) % d;",
     [](std::uint32_t n) { return V(n) % (D(n) & 0xFF); }},
    {874, "nd = divs[n]; out8 = sident(vals[n]) % nd;", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {877, "auto signed char p, d; p = 0; d = divs[n]; out8 = sident(vals[n]) % d;",
     [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {842, "auto signed char p, d; p = 0; d = divs[n]; out8 = sident(vals[n]) / d;",
     [](std::uint32_t n) { return byte(S(n) / D(n)); }},
    {853, X0 "out8 = x / ident(divs[n]);", [](std::uint32_t n) { return V(n) / (D(n) & 0xFF); }},
    {895, "auto unsigned char p, d; p = 0; d = divs[n]; out8 = ident(vals[n]) % d;",
     [](std::uint32_t n) { return V(n) % (D(n) & 0xFF); }},
    {876, "auto signed char d; d = divs[n]; out8 = sident(vals[n]) % d;",
     [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {872, S0 "sg = divs[n]; out8 = x % sg;", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {873, SK "sg = divs[n]; out8 = x % sg;", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {871, "gx = vals[n]; out8 = gx % (sg = rdivs[n]);", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {0, "gx = vals[n]; sg = divs[n]; out8 = gx % sg;", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {879, S0 "sg = divs[n]; out8 = x % *psg;", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {880, SK "sg = divs[n]; out8 = x % *psg;", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {0, "gx = vals[n]; sg = divs[n]; out8 = gx % *psg;", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {882, S0 "out8 = x % rdivs[n];", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {883, SK "out8 = x % rdivs[n];", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {0, "gx = vals[n]; out8 = gx % rdivs[n];", [](std::uint32_t n) { return byte(S(n) % D(n)); }},
    {884, "out8 = sident(vals[n]) % 5;", [](std::uint32_t n) { return byte(S(n) % 5); }},
    {884, "out8 = sident(vals[n]) % 127;", [](std::uint32_t n) { return byte(S(n) % 127); }},
    {885, "out8 = sident(vals[n]) % -5;", [](std::uint32_t n) { return byte(S(n) % -5); }},
    {885, "out8 = sident(vals[n]) % -128;", [](std::uint32_t n) { return byte(S(n) % -128); }},
    // Increments and decrements.
    {905, X0 "x++; out8 = x;", [](std::uint32_t n) { return byte(V(n) + 1); }},
    {906, X0 "out8 = x++; out8 += x;", [](std::uint32_t n) { return byte(2 * V(n) + 1); }},
    {907, XK "x++; out8 = x;", [](std::uint32_t n) { return byte(V(n) + 1); }},
    {908, XK "out8 = x++; out8 += x;", [](std::uint32_t n) { return byte(2 * V(n) + 1); }},
    {917, X0 "x--; out8 = x;", [](std::uint32_t n) { return byte(V(n) - 1); }},
    {918, X0 "out8 = x--; out8 += x;", [](std::uint32_t n) { return byte(2 * V(n) - 1); }},
    {919, XK "x--; out8 = x;", [](std::uint32_t n) { return byte(V(n) - 1); }},
    {920, XK "out8 = x--; out8 += x;", [](std::uint32_t n) { return byte(2 * V(n) - 1); }},
    {929, X0 "out8 = 0x55; if (++x) out8 = x;", [](std::uint32_t n) { return V(n) == 0xFF ? 0x55u : V(n) + 1; }},
    {930, X0 "out8 = ++x;", [](std::uint32_t n) { return byte(V(n) + 1); }},
    {931, XK "out8 = 0x55; if (++x) out8 = x;", [](std::uint32_t n) { return V(n) == 0xFF ? 0x55u : V(n) + 1; }},
    {932, XK "out8 = ++x;", [](std::uint32_t n) { return byte(V(n) + 1); }},
    {941, X0 "out8 = 0x55; if (--x) out8 = x;", [](std::uint32_t n) { return V(n) == 1 ? 0x55u : byte(V(n) - 1); }},
    {942, X0 "out8 = --x;", [](std::uint32_t n) { return byte(V(n) - 1); }},
    {943, XK "out8 = 0x55; if (--x) out8 = x;", [](std::uint32_t n) { return V(n) == 1 ? 0x55u : byte(V(n) - 1); }},
    {944, XK "out8 = --x;", [](std::uint32_t n) { return byte(V(n) - 1); }},
    {907, "n++; out8 = n;", [](std::uint32_t n) { return n + 1; }},
};

#undef X0
#undef XK
#undef S0
#undef SK

// The program: every case a function, and main running each for the ten
// runs and keeping the results in an array of the case's own section.
std::string program() {
  std::ostringstream s;
  s << kPrelude;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    s << "void case" << i << "(unsigned char n) { " << kCases[i].body << " }\n";
    s << "#pragma udata results" << i << "\nunsigned char res" << i << "[10];\n#pragma udata\n";
  }
  s << "unsigned char done;\nvoid main(void)\n{\n  unsigned char n;\n";
  for (std::size_t i = 0; i < std::size(kCases); ++i)
    s << "  for (n = 0; n < 10; n++) { case" << i << "(n); res" << i << "[n] = out8; }\n";
  s << "  done = 0x5A;\n}\n";
  return s.str();
}

class TradArith8Test : public TempDirTest, public ::testing::WithParamInterface<ClassAndSetting> {};

TEST_P(TradArith8Test, ResultsMatchTheHostForEveryOperandPair) {
  CProgram prog(dir(), Target::NonExtended);
  ASSERT_TRUE(prog.build(program(), with_setting({std::get<0>(GetParam())}, std::get<1>(GetParam()))));
  EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
  ASSERT_TRUE(prog.run(20'000'000)) << prog.listing();
  ASSERT_EQ(prog.value("done", 1), 0x5Au);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const ArithCase& c = kCases[i];
    const long base = prog.address("res" + std::to_string(i));
    ASSERT_GE(base, 0);
    for (unsigned n = 0; n < 10; ++n) {
      const std::uint32_t got = prog.sim().data_value(static_cast<std::uint32_t>(base) + n, 1);
      EXPECT_EQ(got, c.expected(n)) << "case " << i << " (" << c.body << ") with n = " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, TradArith8Test, classes_and_settings(), class_and_setting_name);

class TradArith8Code : public TempDirTest {};

// Every case's rule is among the rules that the selector's trace shows.
TEST_F(TradArith8Code, TheCasesReachTheirRules) {
  const std::set<int> reduced = traced_rules(traditional_output(dir(), program(), {"-x"}));
  expect_cases_reach_rules(reduced, kCases);
}

TEST_F(TradArith8Code, SequencesOfTheRules) {
  const std::string listing = traditional_output(dir(), R"(
unsigned char out8;
signed char sg;
unsigned char ident(unsigned char v) { return v; }
void minus_w(void) { auto unsigned char a, b, c, x; a = b = c = 0; x = 9; out8 = ident(4) - x; }
void all_ones_minus(void) { auto unsigned char x; x = 9; out8 = 0xff - x; }
void old_value(void) { auto unsigned char a, b, x; a = b = 0; x = 9; out8 = x++; }
void remainder(void) { auto signed char a, x; a = 0; x = -9; sg = 4; out8 = x % sg; }
)",
                                                 {"-s", "-O-"});
  // The slot's byte waits on the software stack while W is computed (the
  // call's argument is pushed above it and popped after the call).
  EXPECT_TRUE(contains_run(listing_function_code(listing, "minus_w"),
                           {"movlw 3", "movff PLUSW2 -> POSTINC1", "movlw 4", "movwf POSTINC1, 0", "rcall ident",
                            "movf POSTDEC1, 1, 0", "movf POSTDEC1, 1, 0", "bsf STATUS, 0, 0", "subfwb INDF1, 0, 0"}));
  EXPECT_TRUE(contains_run(listing_function_code(listing, "all_ones_minus"), {"incf INDF2, 0, 0", "negf WREG, 0"}));
  // W holds the offset while the slot changes.
  EXPECT_TRUE(contains_run(listing_function_code(listing, "old_value"),
                           {"movlw 2", "movff PLUSW2 -> PRODL", "incf PLUSW2, 1, 0", "movf PRODL, 0, 0"}));
  // The divisor's sign tested again in TABLAT after the call.
  EXPECT_TRUE(contains_run(listing_function_code(listing, "remainder"),
                           {"movlw 1", "movff PLUSW2 -> AARGB0", "movff TABLAT -> BARGB0",
                            "call FXD0808S, 0", "btfsc TABLAT, 7, 0", "negf AARGB4, 0"}));
}

}  // namespace
}  // namespace zvtest::trad_arith8_test
