// C programs that once ran wrong, run on the simulator at both optimizer
// settings: sign extension through bit tests (signed char and plain char
// widened, negated values widened, signed bit fields), loops bounded by a
// 16-bit signed constant of every class, unsigned 16-bit products by
// constants formed in place, and constants that keep their own types (float
// constants cast to signed types, char constants shifted), aggregates
// returned by calls while timer interrupts strike. Each program counts its
// own failed checks and records the first one.

#include <algorithm>
#include <string>
#include <vector>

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

// An aggregate returned by a call lies in the call block on the software
// stack. An interrupt's context save pushes above the stack pointer, so the
// result must be copied out before the block is popped: timer 0 strikes
// every 29 to 60 instructions, landing in turn on every point of the calls,
// while results of 5, 6, 9 and 70 bytes are assigned, initialise a local,
// are passed on as arguments and have a member taken.
TEST_P(CodegenFaultTest, AggregateResultsSurviveInterrupts) {
  const std::string declarations = R"(
extern volatile near unsigned char INTCON;
extern volatile near unsigned char T0CON;
extern volatile near unsigned char TMR0L;

struct s5 { unsigned char b[5]; };
struct s6 { unsigned char b[6]; };
struct s9 { unsigned char b[9]; };
struct s70 { unsigned char b[70]; };
volatile unsigned int ticks;
unsigned char reload = 200;
unsigned char bad;
struct s6 g6;

void isr(void);
#pragma code high_vector = 0x08
void high_vector(void) { _asm goto isr _endasm }
#pragma code

#pragma interrupt isr
void isr(void)
{
  static unsigned char seen[4];
  INTCON &= 0xFB;
  reload = reload * 5 + 1;
  TMR0L = 0xC4 + (reload & 31);
  seen[ticks & 3] = reload * 3;
  ticks++;
}

struct s5 r5(unsigned char k) { struct s5 r; unsigned char i; for (i = 0; i < 5; i++) r.b[i] = k + i; return r; }
struct s6 r6(void) { struct s6 r; unsigned char i; for (i = 0; i < 6; i++) r.b[i] = 0x11 * (i + 1); return r; }
struct s9 r9(unsigned char k) { struct s9 r; unsigned char i; for (i = 0; i < 9; i++) r.b[i] = k ^ (i * 0x13); return r; }
struct s70 r70(unsigned char k) { struct s70 r; unsigned char i; for (i = 0; i < 70; i++) r.b[i] = k + i; return r; }
unsigned char sum5(struct s5 v) { return v.b[0] + v.b[1] + v.b[2] + v.b[3] + v.b[4]; }
struct s9 pass9(struct s9 v) { return r9(v.b[0]); }
unsigned char ok6(struct s6 *p)
{
  unsigned char i;
  for (i = 0; i < 6; i++)
    if (p->b[i] != 0x11 * (i + 1)) return 0;
  return 1;
}
void round(unsigned char k)
{
  unsigned char i;
  struct s9 v9;
  struct s6 l6 = r6();
  if (!ok6(&l6)) bad |= 1;
  g6 = r6();
  if (!ok6(&g6)) bad |= 2;
  if (sum5(r5(k)) != (unsigned char)(5 * k + 10)) bad |= 4;
  v9 = pass9(r9(k));
  for (i = 0; i < 9; i++)
    if (v9.b[i] != (unsigned char)(k ^ (i * 0x13))) bad |= 8;
  if (r70(k).b[69] != (unsigned char)(k + 69)) bad |= 16;
  if (r9(k).b[8] != (unsigned char)(k ^ 0x98)) bad |= 32;
}
)";
  const std::string body = R"(
  unsigned int n;
  T0CON = 0xC8;
  INTCON = 0xA0;
  for (n = 0; n < 120; n++)
    round(n);
  INTCON = 0;
  check(1, (bad & 1) == 0);
  check(2, (bad & 2) == 0);
  check(3, (bad & 4) == 0);
  check(4, (bad & 8) == 0);
  check(5, (bad & 16) == 0);
  check(6, (bad & 32) == 0);
  check(7, ticks > 500);
)";
  std::vector<std::vector<std::string>> option_sets = {{}};
  if (*GetParam().option == '\0') option_sets = {{}, {"-Oi+"}, {"-Opa-"}};
  for (CProgram::Target target : {CProgram::Target::Extended, CProgram::Target::NonExtended})
    for (const std::vector<std::string>& options : option_sets) {
      SCOPED_TRACE(std::string(target == CProgram::Target::Extended ? "extended" : "non-extended") +
                   (options.empty() ? "" : " " + options[0]));
      expect_all_pass(7, declarations, body, options, target);
    }
}

// The order itself: every byte of the returned aggregate is copied before
// the first instruction after the call that lowers the stack pointer.
TEST_P(CodegenFaultTest, AggregateResultCopiedBeforeTheStackDrops) {
  write_file(path("t.c"), "struct S6 { char a[6]; } g6; struct S6 r6(void);\nvoid f(void) { g6 = r6(); }\n");
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    SCOPED_TRACE(program);
    std::vector<std::string> args = {"-p", CProgram::kDevice, "-s", "t.c"};
    if (*GetParam().option != '\0') args.push_back(GetParam().option);
    const RunResult r = run_tool(program, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> code = listing_function_code(r.out, "f");
    const auto call = std::find(code.begin(), code.end(), "call r6, 0");
    const auto last_copy = std::find(code.begin(), code.end(), "movff POSTINC0 -> g6 + 5");
    const auto drop = std::find_if(call, code.end(), [](const std::string& line) {
      return line.rfind("subfsr 1,", 0) == 0 || line.rfind("subwf FSR1L,", 0) == 0 ||
             line.rfind("movf POSTDEC1,", 0) == 0;
    });
    ASSERT_NE(call, code.end()) << r.out;
    ASSERT_NE(last_copy, code.end()) << r.out;
    ASSERT_NE(drop, code.end()) << r.out;
    EXPECT_LT(last_copy - code.begin(), drop - code.begin()) << r.out;
    EXPECT_LT(call - code.begin(), last_copy - code.begin()) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Optimizer, CodegenFaultTest, ::testing::ValuesIn(kOptimizerSettings),
                         [](const ::testing::TestParamInfo<OptimizerSetting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zvtest
