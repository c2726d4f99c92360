// C programs that once ran wrong, run on the simulator at both optimizer
// settings: sign extension through bit tests (signed char and plain char
// widened, negated values widened, signed bit fields), loops bounded by a
// 16-bit signed constant of every class, unsigned 16-bit products by
// constants formed in place, and constants that keep their own types (float
// constants cast to signed types, char constants shifted). Each program
// counts its own failed checks and records the first one.

#include <sstream>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest {
namespace {

class CodegenFaultTest : public TempDirTest, public ::testing::WithParamInterface<OptimizerSetting> {
 protected:
  // Builds and runs `body` (statements of main, with check(n, ok) at hand)
  // with the further `options`, and expects no failed check and exactly
  // `checks` passed ones: a program that stops early or skips a check
  // must not pass.
  void expect_all_pass(unsigned checks, const std::string& declarations, const std::string& body,
                       const std::vector<std::string>& options = {},
                       CProgram::Target target = CProgram::Target::Extended) {
    const std::string source = std::string(kSelfCheckPreamble) + declarations + "\nvoid main(void)\n{\n" + body + "\n}\n";
    CProgram prog(dir() + (target == CProgram::Target::Extended ? "/ext" : "/trad"), target);
    if (target == CProgram::Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
    ASSERT_TRUE(prog.build(source, with_setting(options, GetParam())));
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2) << "\n"
                                         << prog.listing();
    EXPECT_EQ(prog.value("pass", 2), checks);
  }
};

TEST_P(CodegenFaultTest, SignExtensionThroughBitTests) {
  expect_all_pass(17, R"(
signed char sc;
char pc;
int wide;
struct fields { signed int a : 3; unsigned int b : 2; signed int c : 1; } bits;
int widen_signed(signed char c) { return c; }
int widen_plain(char c) { return c; }
int zero_widened(void) { signed char c = 0; return c; }
)",
                  R"(
  int x;
  check(1, zero_widened() == 0);
  check(2, widen_signed(-1) == -1);
  check(3, widen_signed(-128) == -128);
  check(4, widen_signed(127) == 127);
  check(5, widen_plain(-5) == -5);
  sc = -100; wide = sc; check(6, wide == -100);
  sc = 100; wide = sc; check(7, wide == 100);
  pc = -1; wide = pc; check(8, wide == -1);
  x = 0; x = !x; check(9, x == 1);
  x = !x; check(10, x == 0);
  x = 300; x = !x; check(11, x == 0);
  bits.a = -3; check(12, bits.a == -3);
  bits.a = 3; check(13, bits.a == 3);
  bits.b = 3; check(14, bits.b == 3);
  bits.c = -1; wide = bits.c; check(15, wide == -1);
  bits.c = 0; wide = bits.c; check(16, wide == 0);
  check(17, bits.a == 3 && bits.b == 3);
)");
}

TEST_P(CodegenFaultTest, LoopsBoundedBySignedConstantsEnd) {
  expect_all_pass(15, "int k;\nunsigned int u;\n", R"(
  int i;
  unsigned int n;
  n = 0; for (i = 0; i < 100; i++) n++; check(1, n == 100);
  n = 0; for (i = 0; i < 250; i++) n++; check(2, n == 250);
  n = 0; for (i = 0; i <= 250; i++) n++; check(3, n == 251);
  n = 0; for (i = 0; i < 300; i++) n++; check(4, n == 300);
  n = 0; for (i = -5; i < 128; i++) n++; check(5, n == 133);
  n = 0; for (i = 250; i > -3; i--) n++; check(6, n == 253);
  n = 0; for (i = 255; i >= 128; i--) n++; check(7, n == 128);
  n = 0; for (u = 0; u < 250; u++) n++; check(8, n == 250);
  k = -300; check(9, k < 250); check(10, !(k > 128)); check(11, k < -299); check(12, !(k < -300));
  k = 200; check(13, k < 250 && k > 128 && k >= 200 && k <= 200);
  k = 0x7FFF; check(14, k > 250 && k >= 0x7FFF);
  k = -32768; check(15, k < -32767 && k <= -32768 && !(k > -32768));
)");
}

TEST_P(CodegenFaultTest, UnsignedProductsByConstants) {
  expect_all_pass(8, "unsigned int u, v;\n", R"(
  v = 1234;
  u = v * 3; check(1, u == 3702);
  u = v * 0x0101; check(2, u == 0xD6D2);
  u = v * 0x0300; check(3, u == 0x7600);
  u = v * 0x0105; check(4, u == 0xEA1A);
  u = v * 0xFFFF; check(5, u == 0xFB2E);
  u = v * 0xFFF8; check(6, u == 0xD970);
  u = (v + 1) * 10; check(7, u == 12350);
  u = v * 0; check(8, u == 0);
)");
}

// A float constant cast to a signed type folds to a signed constant, so that
// widening it afterwards extends its sign. The constant 1 is a char: without
// promotion (the default) 1 << n is an 8-bit shift; with -Oi+ an int one.
TEST_P(CodegenFaultTest, ConstantsKeepTheirTypes) {
  const std::string declarations = "long r, s, t;\nint k;\nunsigned char n = 9;\n";
  expect_all_pass(4, declarations, R"(
  r = (int)(-3.0f); check(1, r == -3);
  s = (signed char)(-3.9f); check(2, s == -3);
  t = (short long)(-70000.5); check(3, t == -70000);
  k = 1 << n; check(4, k == 0);
)");
  expect_all_pass(1, declarations, "  k = 1 << n; check(1, k == 512);", {"-Oi+"});
}

// A member whose bytes lie past offset 127 of a structure reached through a
// pointer in RAM: MOVLW m with PLUSW0 would take m as a negative offset and
// write below the structure.
TEST_P(CodegenFaultTest, MembersFarIntoAStructureThroughAPointer) {
  const std::string declarations = R"(
struct big { unsigned char guard; unsigned char pad[125]; unsigned char near_end; int straddle;
             unsigned char pad2[60]; unsigned char far8; int far16; unsigned char after; };
struct big block;
struct big *bp;
unsigned char b8 = 0x5A;
int w16 = 0x1234;
)";
  const std::string body = R"(
  unsigned char got;
  bp = &block;
  block.guard = 0x77;
  block.after = 0x66;
  block.pad[60] = 0x55;
  bp->straddle = 0x2211;
  bp->far16 = 0x4433;
  check(1, block.straddle == 0x2211 && block.far16 == 0x4433);
  bp->straddle = 0;
  bp->far16 = 0;
  check(2, block.straddle == 0 && block.far16 == 0);
  bp->far16 = w16;
  bp->straddle = w16;
  check(3, block.far16 == 0x1234 && block.straddle == 0x1234);
  bp->far8 = b8;
  bp->near_end = b8;
  check(4, block.far8 == 0x5A && block.near_end == 0x5A);
  block.far8 = 0x3C;
  got = bp->far8;
  check(5, got == 0x3C);
  check(6, block.guard == 0x77 && block.after == 0x66 && block.pad[60] == 0x55);
)";
  for (CProgram::Target target : {CProgram::Target::Extended, CProgram::Target::NonExtended}) {
    SCOPED_TRACE(target == CProgram::Target::Extended ? "extended" : "non-extended");
    expect_all_pass(6, declarations, body, {}, target);
  }
}

INSTANTIATE_TEST_SUITE_P(Optimizer, CodegenFaultTest, ::testing::ValuesIn(kOptimizerSettings),
                         [](const ::testing::TestParamInfo<OptimizerSetting>& info) { return std::string(info.param.name); });

// Objects larger than a data bank, each in a section of its own sent to a
// region that joins two banks, as the README says to place them: the bank
// of each byte reached is selected, also for the bytes of one operand on
// both sides of a bank boundary, at every setting that changes which bank
// selections stay. The regions start at bank boundaries, so buf[255] and
// buf[256] lie in two banks, and so do the bytes of big.w and of big.l.
class LargeObjectTest : public TempDirTest, public ::testing::WithParamInterface<OptimizerSetting> {};

constexpr OptimizerSetting kLargeObjectSettings[] = {{"Off", "-O-"}, {"On", ""}, {"Promoted", "-Oi+"},
                                                     {"NoAbstraction", "-Opa-"}};

TEST_P(LargeObjectTest, EveryByteIsReachedInItsOwnBank) {
  const std::string source = std::string(kSelfCheckPreamble) + R"(
#pragma udata bigbuf
unsigned char buf[300];
#pragma udata bigrec
struct rec { unsigned char head[255]; int w; unsigned char mid[40]; long l; unsigned char bits; } big;
#pragma udata
unsigned char i;
unsigned int sum;

void main(void)
{
  buf[299] = 1;
  buf[150] = 2;
  buf[255] = 3;
  buf[256] = 4;
  buf[0] = 5;
  check(1, buf[299] == 1 && buf[150] == 2 && buf[255] == 3 && buf[256] == 4 && buf[0] == 5);
  check(2, buf[299] + buf[150] + buf[255] + buf[256] == 10);
  sum = 0;
  for (i = 0; i < 3; i++) {
    buf[299] += 1;
    buf[10] += 2;
    sum += buf[299];
  }
  check(3, buf[299] == 4 && buf[10] == 2 * 3 && sum == 2 + 3 + 4);
  big.head[0] = 7;
  big.head[254] = 8;
  big.w = 0x12FF;
  big.w++;
  check(4, big.w == 0x1300 && big.head[254] == 8);
  big.l = 0x11223344;
  big.l += 0x01010101;
  check(5, big.l == 0x12233445);
  big.bits = 0x04;
  if (big.bits & 0x04) big.mid[39] = 9;
  check(6, big.mid[39] == 9 && big.head[0] == 7);
}
)";
  for (CProgram::Target target : {CProgram::Target::Extended, CProgram::Target::NonExtended}) {
    const bool extended = target == CProgram::Target::Extended;
    SCOPED_TRACE(extended ? "extended" : "non-extended");
    // The fixtures' command file with banks 1 and 2, and 3 and 4, joined.
    std::string commands;
    std::istringstream lines(read_file(fixture(extended ? "zunda/program.lkr" : "zunda/trad-program.lkr")));
    for (std::string line; std::getline(lines, line);) {
      bool joined = false;
      for (const char* bank : {"NAME=gpr1 ", "NAME=gpr2 ", "NAME=gpr3 ", "NAME=gpr4 "})
        joined = joined || line.find(bank) != std::string::npos;
      if (!joined) commands += line + "\n";
    }
    commands += "DATABANK NAME=gprbig START=0x100 END=0x2FF PROTECTED\n"
                "DATABANK NAME=gprrec START=0x300 END=0x4FF PROTECTED\n"
                "SECTION NAME=bigbuf RAM=gprbig\n"
                "SECTION NAME=bigrec RAM=gprrec\n";
    const std::string dir_of_target = dir() + (extended ? "/ext" : "/trad");
    write_file(dir() + "/joined.lkr", commands);
    CProgram prog(dir_of_target, target);
    prog.use_command_file(dir() + "/joined.lkr");
    if (extended) prog.add_object(ZV_MATHLIB_LIB);
    ASSERT_TRUE(prog.build(source, with_setting({}, GetParam())));
    ASSERT_EQ(prog.address("buf"), 0x100);
    ASSERT_EQ(prog.address("big"), 0x300);
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2);
    EXPECT_EQ(prog.value("pass", 2), 6u);
  }
}

INSTANTIATE_TEST_SUITE_P(Optimizer, LargeObjectTest, ::testing::ValuesIn(kLargeObjectSettings),
                         [](const ::testing::TestParamInfo<OptimizerSetting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zvtest
