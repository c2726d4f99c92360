// The non-extended compiler program's own code for rules whose patterns the
// extended program has too: signed 8- and 16-bit compares, unsigned 16-bit
// compares with a constant (also an address), the 16-bit logic operation
// and addition of a banked variable with W and the carry, and the signed 8-
// and 16-bit remainders whose sign correction reads the divisor again.
// Programs compiled with `zorvan --no-extended` under each storage class at
// both optimizer settings run on the simulator against results the host
// works out (boundary values: signed and unsigned limits, equal, off by
// one); the selector trace shows that these rules are the ones chosen, and
// the listing shows their sequences.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest::trad_compare_test {
namespace {

using Target = CProgram::Target;
using Param = std::tuple<const char*, OptimizerSetting>;

// The operands every program below shares (after the numbered checks of
// kZtCheck): banked (gi ...) and access-bank (ni ...) variables.
constexpr const char* kPrelude = R"(
int gi, gj;
signed char gs, gt;
unsigned char gu1, gu2;
unsigned int gw, gv;
#pragma udata access near_vars
near int ni, nj;
near signed char ns;
near unsigned int nw;
#pragma udata
unsigned char arr[4];
unsigned char *gp;
)";

// Signed 16-bit compares of every banked/access pairing, each relation a
// bit of the result. (Results are cleared by a statement: under -scs a
// local's initialiser runs once.)
constexpr const char* kCompare16 = R"(
void t16(int a, int b, unsigned char want)
{
  unsigned char got;
  got = 0;
  gi = a; gj = b; ni = a; nj = b;
  if (gi < gj) got |= 1;
  if (gi > gj) got |= 2;
  if (ni < nj) got |= 4;
  if (ni > nj) got |= 8;
  if (gi < nj) got |= 16;
  if (ni < gj) got |= 32;
  if (gi > nj) got |= 64;
  if (ni > gj) got |= 128;
  check(got == want);
}

/* A banked int against a zero-extended byte. */
void t16w(int a, unsigned char u, unsigned char want)
{
  gi = a; gu1 = u;
  check((gi < gu1) == want);
}

/* Signed bytes against a byte computed into W. */
void t8(signed char s, signed char w, unsigned char want)
{
  unsigned char got;
  got = 0;
  gs = s; ns = s; gu1 = (unsigned char)w; gu2 = 0;
  if (gs < (signed char)(gu1 + gu2)) got |= 1;
  if (gs > (signed char)(gu1 + gu2)) got |= 2;
  if (ns < (signed char)(gu1 + gu2)) got |= 4;
  if (ns > (signed char)(gu1 + gu2)) got |= 8;
  check(got == want);
}

/* Unsigned ints against the constant 0x03E8 on either side. */
void tk(unsigned int v, unsigned char want)
{
  unsigned char got;
  got = 0;
  gw = v; nw = v;
  if (gw > 1000u) got |= 1;
  if (nw > 1000u) got |= 2;
  if (1000u < gw) got |= 4;
  if (1000u < nw) got |= 8;
  check(got == want);
}

/* A pointer against an address constant. */
void tp(unsigned char i, unsigned char want)
{
  gp = &arr[i];
  check((gp > &arr[2]) == want);
}
)";

// W and the carry (the sum of two zero-extended bytes) combined with a
// banked variable, into another variable and in place.
constexpr const char* kCarry = R"(
void tc(unsigned int v, unsigned char a, unsigned char b, unsigned int want_or, unsigned int want_xor,
        unsigned int want_and, unsigned int want_add)
{
  gu1 = a; gu2 = b;
  gw = v;
  gv = gw | ((unsigned int)gu1 + (unsigned int)gu2);
  check(gv == want_or);
  gw = gw ^ ((unsigned int)gu1 + (unsigned int)gu2);
  check(gw == want_xor);
  gw = v;
  gw = gw & ((unsigned int)gu1 + (unsigned int)gu2);
  check(gw == want_and);
  gw = v;
  gv = gw + ((unsigned int)gu1 + (unsigned int)gu2);
  check(gv == want_add);
  gw = gw + ((unsigned int)gu1 + (unsigned int)gu2);
  check(gw == want_add);
}
)";

// Signed remainders: the divisor a banked or access variable or a frame
// slot (at offset 0 and beyond), the dividend a frame slot with the
// divisor in the B registers; the frame is intact afterwards.
constexpr const char* kRemainder = R"(
void r16(int a, int b, int want)
{
  auto int x, y;
  x = b; y = b;
  gi = a; gj = b; ni = b;
  check(gi % gj == want);
  check(gi % ni == want);
  check(gi % x == want);
  check(gi % y == want);
  check(x == b && y == b);
  x = a; y = a;
  check(x % gj == want);
  check(y % gj == want);
  check(x == a && y == a);
}

void r8(signed char a, signed char b, signed char want)
{
  auto signed char c, d;
  c = b; d = b;
  gs = a; ns = b; gt = b;
  check(gs % c == want);
  check(gs % d == want);
  check(gs % ns == want);
  check(gs % gt == want);
  check(c == b && d == b);
}
)";

std::string num(long v) { return std::to_string(v); }

CheckCalls compare_calls() {
  CheckCalls c;
  const std::pair<int, int> pairs16[] = {
      {-32768, 32767}, {32767, -32768}, {-1, 0},       {0, -1},         {5, 5},      {-5, -5},
      {-32768, -32767}, {32767, 32766}, {255, 256},    {-256, -255},    {0x7F00, 0x00FF},
      {0x1234, 0x1235}, {1, -1},        {-32768, -32768}, {0x0100, 0x00FF}, {-129, -128}};
  for (auto [a, b] : pairs16) {
    const unsigned want = (a < b ? 1 + 4 + 16 + 32 : 0) + (a > b ? 2 + 8 + 64 + 128 : 0);
    c.add("t16(" + num(a) + ", " + num(b) + ", " + num(want) + ")", 1);
  }
  const std::pair<int, int> pairs16w[] = {{-32768, 0}, {-1, 0}, {0, 0}, {0, 1}, {255, 255}, {254, 255},
                                          {256, 255},  {32767, 255}, {-1, 255}, {0x00FF, 0}};
  for (auto [a, u] : pairs16w) c.add("t16w(" + num(a) + ", " + num(u) + ", " + num(a < u ? 1 : 0) + ")", 1);
  const std::pair<int, int> pairs8[] = {{-128, 127}, {127, -128}, {-1, 0}, {0, -1}, {5, 5},
                                        {-5, -5},    {-128, -127}, {127, 126}, {0, 0}, {1, -1}};
  for (auto [s, w] : pairs8) {
    const unsigned want = (s < w ? 1 + 4 : 0) + (s > w ? 2 + 8 : 0);
    c.add("t8(" + num(s) + ", " + num(w) + ", " + num(want) + ")", 1);
  }
  const unsigned values[] = {0, 999, 1000, 1001, 0x02FF, 0x0400, 0x03FF, 0x03E9, 0xE803, 65535};
  for (unsigned v : values) c.add("tk(" + num(v) + "u, " + num(v > 1000 ? 15 : 0) + ")", 1);
  for (int i = 0; i < 4; ++i) c.add("tp(" + num(i) + ", " + num(i > 2 ? 1 : 0) + ")", 1);
  return c;
}

CheckCalls carry_calls() {
  CheckCalls c;
  struct Case {
    unsigned v, a, b;
  };
  const Case cases[] = {{0x1234, 200, 100}, {0xFFFF, 1, 2}, {0x0100, 255, 255}, {0x00FF, 1, 0}, {0xFEFF, 128, 128}};
  for (const Case& k : cases) {
    const unsigned s = k.a + k.b;  // 9 bits
    c.add("tc(" + num(k.v) + "u, " + num(k.a) + ", " + num(k.b) + ", " + num((k.v | s) & 0xFFFF) + "u, " +
              num((k.v ^ s) & 0xFFFF) + "u, " + num(k.v & s) + "u, " + num((k.v + s) & 0xFFFF) + "u)",
          5);
  }
  return c;
}

CheckCalls remainder_calls() {
  CheckCalls c;
  const std::pair<int, int> pairs16[] = {{100, 7},      {-100, 7},    {100, -7},     {-100, -7}, {32767, -32768},
                                         {-32768, 32767}, {5, -1},    {0, -3},       {-1, 2},    {300, -256},
                                         {-300, 256},   {-32768, 3},  {32767, -2}};
  for (auto [a, b] : pairs16) c.add("r16(" + num(a) + ", " + num(b) + ", " + num(a % b) + ")", 8);
  const std::pair<int, int> pairs8[] = {{100, 7}, {-100, 7}, {100, -7}, {-100, -7}, {127, -128},
                                        {-128, 127}, {0, -3}, {5, -1}, {-1, 2}, {-128, 3}};
  for (auto [a, b] : pairs8) c.add("r8(" + num(a) + ", " + num(b) + ", " + num(a % b) + ")", 5);
  return c;
}

class TradCompareTest : public TempDirTest, public ::testing::WithParamInterface<Param> {
 protected:
  void expect_checks(const std::string& functions, const CheckCalls& calls) {
    CProgram prog(dir(), Target::NonExtended);
    const std::string source =
        std::string(kZtCheck) + kPrelude + functions + "\nvoid main(void)\n{\n" + calls.text + "  zt_done = 0x5A;\n}\n";
    std::vector<std::string> options =
        with_setting({std::get<0>(GetParam()), "-I" + fixture("corpus")}, std::get<1>(GetParam()));
    ASSERT_TRUE(prog.build(source, options));
    EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
    ASSERT_TRUE(prog.run(20'000'000));
    expect_zt_results(prog, calls.count, "the program");
  }
};

TEST_P(TradCompareTest, SignedAndConstantComparesAtTheirLimits) {
  expect_checks(kCompare16, compare_calls());
}

// -sco compiles the carry program to the same object as -scs, which runs
// for both.
class TradCompareCarryTest : public TradCompareTest {};

TEST_P(TradCompareCarryTest, BankedValuesWithWAndTheCarry) { expect_checks(kCarry, carry_calls()); }

TEST_P(TradCompareTest, SignedRemaindersTakeTheDividendsSign) { expect_checks(kRemainder, remainder_calls()); }

INSTANTIATE_TEST_SUITE_P(Classes, TradCompareTest, classes_and_settings(), class_and_setting_name);
INSTANTIATE_TEST_SUITE_P(Classes, TradCompareCarryTest, classes_and_settings({"-sca", "-scs"}),
                         class_and_setting_name);

// The rules chosen for the programs above, by the selector trace of the
// compiler program (auto locals): each of these rules is reached.
class TradCompareRules : public TempDirTest {};

TEST_F(TradCompareRules, TheProgramsReachThisGrammarsOwnRules) {
  write_file(path("p.c"),
             std::string(kZtCheck) + kPrelude + kCompare16 + kCarry + kRemainder + "void main(void) {}\n");
  const RunResult run = run_tool("zorvan-traditional", {"-x", "-I" + fixture("corpus"), "p.c"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::set<int> reduced = traced_rules(run.out);
  for (int rule : {1675, 1676, 1682, 1683, 1721, 1722, 1727, 1728, 1729, 1730, 1731, 1741, 1742, 1750, 1751,
                   1752, 1753, 998, 1013, 874, 875, 876, 877, 1167, 1168, 1169, 1170, 1172})
    EXPECT_TRUE(reduced.count(rule)) << "rule " << rule << " not reduced";
}

// A signed 24- or 32-bit compare whose left operand FSR0 reaches reads the
// sign byte for the sign test and again in the subtraction. Where the
// operand is known to be plain (a global, an auto, the target of a plain
// pointer) both reads go to the object; where it may be volatile (a member
// reached through a pointer) the byte is kept in PRODH and read once.
TEST_F(TradCompareRules, SignedWideComparesKeepTheSignByteOnlyWhereItMayBeVolatile) {
  const std::string listing = traditional_output(dir(), R"(
long a, b; short long a24, b24; unsigned char r; long *p;
struct S { long w; } *sp;
void globals(void) { r = (a < b); }
void globals24(void) { r = (a24 < b24); }
void auto_left(void) { long l = a; r = (l < b); }
void pointer_target(void) { r = (*p < b); }
void member_through_pointer(void) { r = (sp->w < b); }
)",
                                                 {"-s", "-Opa-"});
  const struct {
    const char* function;
    std::vector<std::string> top_read;
  } plain[] = {{"globals", {"movlw 3", "movf PLUSW0, 0, 0"}},
               {"globals24", {"movlw 2", "movf PLUSW0, 0, 0"}},
               {"auto_left", {"movlw 3", "movf PLUSW0, 0, 0"}},
               {"pointer_target", {"movlw 3", "movf PLUSW0, 0, 0"}}};
  for (const auto& c : plain) {
    const std::vector<std::string> code = listing_function_code(listing, c.function);
    EXPECT_TRUE(contains_run(code, c.top_read)) << c.function << "\n" << listing;
    for (const std::string& line : code)
      EXPECT_EQ(line.find("PRODL + 1"), std::string::npos) << c.function << ": " << line;
  }
  EXPECT_TRUE(contains_run(listing_function_code(listing, "member_through_pointer"),
                           {"movlw 3", "movff PLUSW0 -> PRODL + 1", "movf PRODL + 1, 0, 0"}))
      << listing;
}

}  // namespace
}  // namespace zvtest::trad_compare_test
