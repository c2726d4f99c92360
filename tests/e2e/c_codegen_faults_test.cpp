// C programs that once ran wrong, run on the simulator at both optimizer
// settings: sign extension through bit tests (signed char and plain char
// widened, negated values widened, signed bit fields), loops bounded by a
// 16-bit signed constant of every class, unsigned 16-bit products by
// constants formed in place, constants that keep their own types (float
// constants cast to signed types, char constants shifted), values that
// become the pointer through which they are read, compound assignments to
// targets addressed through calls, call results beside library arithmetic,
// bit-fields of structures returned by calls or chosen by conditionals,
// and aggregates returned
// by calls while timer interrupts strike. Each program counts its own
// failed checks and records the first one. And the accesses to volatile
// objects in the code both compiler programs emit, at four optimizer
// settings.

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest::c_codegen_faults_test {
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

// A named bit-field of 8 bits of an int or long type was a member of that
// type: 16 or 32 bits read and written, so counting it down from 0 read
// 0xFFFF and counting 127 up read 128. It is a byte of the declared
// signedness, in both compiler programs.
TEST_P(CodegenFaultTest, EightBitFieldsOfWiderTypesAreBytes) {
  const char* declarations = R"(
struct wide8 { unsigned int u : 8; signed int s : 8; unsigned long l : 8; unsigned char after; } w8;
long lw;
)";
  const char* body = R"(
  w8.after = 0x88;
  w8.u = 0; --w8.u; lw = w8.u; check(1, lw == 255);
  w8.u += 2; lw = w8.u; check(2, lw == 1);
  w8.s = 127; w8.s++; lw = w8.s; check(3, lw == -128);
  w8.l = 0; w8.l -= 1; lw = w8.l; check(4, lw == 255);
  w8.l = 0x1FF; check(5, w8.l == 255);
  check(6, w8.after == 0x88);
  check(7, sizeof(w8) == 4);
)";
  expect_all_pass(7, declarations, body);
  expect_all_pass(7, declarations, body, {}, CProgram::Target::NonExtended);
}

// A pointer computed with a 16-bit right shift was computed in FSR0 itself,
// whose high byte holds only the bits of an address: the shift brought down
// zeros where the value had ones (a[(0xFFFFU >> 11) & 7] addressed a[1]),
// in both compiler programs. So did a division or remainder of a value
// sign-extended there, in the non-extended one: c / 128 divided 0x0FFE for
// c = -2, and a[(c / 128) & 7] addressed a[7].
TEST_P(CodegenFaultTest, PointersComputedWithRightShiftsKeepTheHighBits) {
  const char* declarations = R"(
unsigned char a[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
signed char c[8];
int w[8];
unsigned int n = 11, x = 0xE000, y = 1;
signed char sc = -2;
struct { signed int b : 4; } bf = { -2 };
)";
  const char* body = R"(
  check(1, a[(0xFFFFU >> n) & 7] == 8);
  ++c[(0xFFFFU >> n) & 7]; check(2, c[7] == 1 && c[1] == 0);
  check(3, a[(x + y) >> 13] == 8);
  check(4, a[((x + y) >> 5) >> 8] == 8);
  w[(x >> n) & 7] = 5; check(5, w[4] == 5 && w[0] == 0);
  check(6, a[(sc / 128) & 7] == 1);
  check(7, a[((unsigned int)sc / 4096) & 7] == 8);
  check(8, a[((unsigned int)sc % 7) & 7] == 1);
  ++c[(bf.b / 128) & 7]; check(9, c[0] == 1 && c[7] == 1);
)";
  expect_all_pass(9, declarations, body, {"-Oi+"});
  expect_all_pass(9, declarations, body, {"-Oi+"}, CProgram::Target::NonExtended);
}

// A compound assignment whose target's address makes a call was done in
// place at the target's width, whatever the operator's conversions: a
// signed char target divided by an unsigned value (a[f()] %= 7U read the
// byte unsigned, 165 % 7) or by a promoted unsigned char, a long divided
// by an unsigned long, an int plus a float value (truncated to 1 first).
// The target's address now goes through a pointer computed once, also
// where locals are static or overlay. The used value of a volatile
// object's compound assignment reaches its target the same way; its
// pointer once took the same compiler-made name as the first of the others
// in the block, and the compiler stopped on a redeclaration and crashed.
TEST_P(CodegenFaultTest, CompoundAssignmentsToTargetsAddressedThroughCalls) {
  const char* declarations = R"(
signed char a[2] = { -91, 50 };
struct s { signed char m; long w; } gs[2] = { { -91, -100000L }, { 50, 7 } };
int wi[2] = { -3, 5 };
volatile int va[2] = { 10, 20 };
unsigned char one = 1;
signed char r;
int x;
unsigned char f(void) { return one; }
)";
  const char* body = R"(
  a[f() - 1] %= (unsigned int)7; check(1, a[0] == 2 && a[1] == 50);
  r = (gs[f() - 1].m /= (unsigned char)4); check(2, r == -22 && gs[0].m == -22);
  gs[f() - 1].w /= (unsigned long)3; check(3, gs[0].w == 1431622432L && gs[1].w == 7);
  wi[f() - 1] += 1.5f; check(4, wi[0] == -1 && wi[1] == 5);
  a[f()] -= (unsigned char)200; check(5, a[1] == 106);
  x = (va[f()] += 3); check(6, x == 23 && va[0] == 10 && va[1] == 23);
)";
  expect_all_pass(6, declarations, body, {"-Oi+"});
  for (const char* locals : {"-sca", "-scs", "-sco"})
    expect_all_pass(6, declarations, body, {"-Oi+", locals}, CProgram::Target::NonExtended);
}

// The same for a pointer computed with a 16-bit division or remainder: the
// non-extended program computed the dividend in FSR0 and passed it on
// without its high bits (a[(i / 64) & 1] with i = -300 addressed a[1], the
// dividend's 0xFED4 having become 0x0ED4).
TEST_P(CodegenFaultTest, PointersComputedWithDivisionsKeepTheHighBits) {
  const char* declarations = R"(
long a[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
int i = -300, *p = &i;
unsigned int u = 0xF123, v = 7;
)";
  const char* body = R"(
  check(1, a[(i / 64) & 1] == 1);
  a[(*p / 64) & 1] = 10; check(2, a[0] == 10 && a[1] == 2);
  check(3, a[(u * 3 / 7) & 7] == 4);
  check(4, a[(int)(u / 4096U) & 7] == 8);
  check(5, a[u * 3 % v] == 5);
  check(6, a[(i * 3 % 7) + 7] == 4);
)";
  expect_all_pass(6, declarations, body, {"-Oi+"});
  expect_all_pass(6, declarations, body, {"-Oi+"}, CProgram::Target::NonExtended);
}

// A 16-bit call result beside a product, quotient or remainder, stored to a
// local: the extended program made the call first and left its result in
// PRODL:PRODH, then called the arithmetic routine, which uses PROD itself
// (r = (p / 1) | f(p) with f giving 12 and p = 128 gave 0xE85, not 0x8C).
TEST_P(CodegenFaultTest, CallResultsBesideLibraryArithmetic) {
  const char* declarations = R"(
int f(int p) { return p + 12; }
int p = 128, q = 77, n = -300;
unsigned char y = 30, z = 5, c;
signed char sy = -3, s;
struct { unsigned char bf : 5; } bits = { 19 };
)";
  const char* body = R"(
  int r;
  unsigned int u;
  r = (p / ((p & 0x7F) + 1)) | f(p); check(1, r == 0x8C);
  r = (p * q) + f(p); check(2, r == 9996);
  r = (p * q) ^ f(n); check(3, r == (9856 ^ -288));
  u = (q % ((p & 0x3F) + 2)) & f(q); check(4, u == 1);
  r = (n % ((q & 0x7F) + 1)) + f(p); check(5, r == 74);
  r = (n % ((q & 0x7F) + 1)) - f(p); check(6, r == -206);
  r = (p * q) - f(n); check(7, r == 10144);
  c = (unsigned char)((r = p * q) | f(p)); check(8, c == 0x8C && r == 9856);
  c = (unsigned char)((r = p * q) ^ (int)bits.bf); check(9, c == (0x80 ^ 19));
)";
  expect_all_pass(9, declarations, body, {"-Oi+"});
  expect_all_pass(9, declarations, body, {"-Oi+"}, CProgram::Target::NonExtended);
  // Without promotion the 8-bit compares meet the same: the call's low byte
  // waited in PRODL while the product was formed.
  const char* compares = R"(
  check(1, (unsigned char)f(p) < (unsigned char)(c = y * z) && c == 150);
  check(2, !((unsigned char)f(n) < (unsigned char)(c = y * z)));
  check(3, (signed char)f(p) < (signed char)(s = sy * z) && s == -15);
  check(4, !((signed char)f(p) > (signed char)(s = sy * z)));
)";
  expect_all_pass(4, declarations, compares);
  expect_all_pass(4, declarations, compares, {}, CProgram::Target::NonExtended);
}

// Bit-fields of structures that are values, not objects: returned by a
// call (larger than four bytes, or a member structure of one) and chosen
// by a conditional between program and data memory. Both compiler
// programs stopped with an internal error.
TEST_P(CodegenFaultTest, BitFieldsOfStructureValues) {
  const char* declarations = R"(
struct In { unsigned char d : 3; signed char e : 4; };
struct X { unsigned char c0 : 5; signed char s : 4; unsigned char v[4]; struct In in; };
struct Y { unsigned char c0 : 5; signed char s : 4; };
const rom struct Y ry = { 21, -5 };
struct Y gy = { 9, 6 };
struct X gx;
unsigned char g, calls;
struct X mk(unsigned char k) { struct X r; calls++; r.c0 = k; r.s = -3; r.v[0] = k; r.in.d = k; r.in.e = -7; return r; }
)";
  const char* body = R"(
  g = mk(27).c0; check(1, g == 27 && calls == 1);
  check(2, mk(7).s == -3 && calls == 2);
  check(3, mk(13).in.d == 5 && mk(1).in.e == -7 && calls == 4);
  g = 1; check(4, (g ? ry : gy).c0 == 21 && (g ? ry : gy).s == -5);
  g = 0; check(5, (g ? ry : gy).c0 == 9 && (g ? ry : gy).s == 6);
  check(6, (g ? mk(2) : gx).c0 == 0 && calls == 4);
  g = 3; check(7, (g ? mk(g) : gx).c0 == 3 && calls == 5);
)";
  expect_all_pass(7, declarations, body, {"-Oi+"});
  for (const char* locals : {"-sca", "-scs"})
    expect_all_pass(7, declarations, body, {"-Oi+", locals}, CProgram::Target::NonExtended);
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

// The value of an assignment to an object whose address reads a volatile
// (an element at a volatile index, of a global, member, 2-D or auto array)
// or to a volatile object, cast to the other signedness of its width and
// then widened: the cast decides how it widens, not the object's type.
TEST_P(CodegenFaultTest, CastsOfAssignedValuesReachedThroughVolatileReads) {
  const std::string declarations = R"(
unsigned int ui[2];
int si[2];
unsigned short long us[2];
signed char sc[2];
struct holder { unsigned char pad; unsigned int m[2]; unsigned int grid[2][2]; } h;
volatile unsigned int vu;
volatile unsigned char k = 1;
unsigned long r;
)";
  const std::string body = R"(
  unsigned int au[2];
  ui[1] = 0x7E00; r = (unsigned long)(int)(ui[k] |= 0x8000); check(1, r == 0xFFFFFE00UL);
  si[1] = 0x7E00; r = (unsigned long)(unsigned int)(si[k] |= 0x8000); check(2, r == 0x0000FE00UL);
  us[1] = 0x7E0000UL; r = (unsigned long)(short long)(us[k] |= 0x800000UL); check(3, r == 0xFFFE0000UL);
  sc[1] = 0x7E; r = (unsigned long)(unsigned char)(sc[k] |= 0x80); check(4, r == 0x000000FEUL);
  h.m[1] = 0x7E00; r = (unsigned long)(int)(h.m[k] |= 0x8000); check(5, r == 0xFFFFFE00UL);
  h.grid[1][1] = 0x7E00; r = (unsigned long)(int)(h.grid[k][k] |= 0x8000); check(6, r == 0xFFFFFE00UL);
  au[1] = 0x7E00; r = (unsigned long)(int)(au[k] |= 0x8000); check(7, r == 0xFFFFFE00UL);
  vu = 0x7E00; r = (unsigned long)(int)(vu |= 0x8000); check(8, r == 0xFFFFFE00UL);
  vu = 0; r = (unsigned long)(int)(vu = 0xFE00); check(9, r == 0xFFFFFE00UL);
  ui[1] = 0xFDFF; r = (unsigned long)(int)++ui[k]; check(10, r == 0xFFFFFE00UL);
  si[1] = -512; r = (long)(unsigned int)(si[k] += 0); check(11, r == 0x0000FE00L);
  ui[1] = 0x7E00; r = (unsigned long)(unsigned char)(int)(ui[k] |= 0x8000); check(12, r == 0);
)";
  for (const CProgram::Target target : CProgram::kBothTargets)
    for (const char* promotion : {"-Oi-", "-Oi+"}) {
      SCOPED_TRACE(std::string(CProgram::name(target)) + " " + promotion);
      expect_all_pass(12, declarations, body, {promotion}, target);
    }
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
  for (CProgram::Target target : CProgram::kBothTargets) {
    SCOPED_TRACE(CProgram::name(target));
    expect_all_pass(6, declarations, body, {}, target);
  }
}

// A value computed into the pointer register through which one of its own
// operands is read (FSR0 for data memory, TBLPTR for program memory): the
// register may change only once the operand's last byte is read. Covers a
// pointer minus an offset and an offset minus a value behind a pointer, in
// both memories, read and stored through; a 24-bit value behind a pointer
// shifted into a far pointer; a value behind a pointer reduced modulo a
// power of two into a program-memory pointer, near and far; and the value
// of a compound assignment to an object in program memory (the simulator
// leaves program memory as it is, so the object keeps its value).
TEST_P(CodegenFaultTest, ValuesThatBecomeThePointerTheyAreReadThrough) {
  const std::string declarations = R"(
#pragma romdata far_place=0x12346
rom unsigned char far_bytes[2] = {0xA5, 0x3C};
#pragma romdata low_place=0xE80
rom unsigned char low_bytes[2] = {0x5A, 0x69};
#pragma romdata
rom unsigned char rtab[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
rom unsigned char * rom rptr = &rtab[7];
rom unsigned int rval = 0x1234;
rom unsigned short long to_shift_left = 0x0091A3;
rom unsigned short long to_shift_right = 0x048D18;
rom unsigned short long to_add = 0x012300;
rom unsigned short long to_mask = 0x7F0E80;
unsigned char dtab[8];
unsigned char *dp;
unsigned char **pp;
rom unsigned char * rom *qq;
unsigned int ival;
unsigned int *pi;
unsigned short long lval;
unsigned short long *pl;
rom unsigned int *qi;
rom unsigned short long *ql;
far rom unsigned short long *fl;
unsigned char count;

unsigned char back_ram(unsigned int s) { return *(*pp - s); }
unsigned char back_rom(unsigned int s) { return *(*qq - s); }
unsigned char less_ram(unsigned int s) { return *(unsigned char *)(s - *pi); }
unsigned char less_rom(unsigned int s) { return *(rom unsigned char *)(s - *qi); }
void store_back(unsigned int s, unsigned char v) { *(*pp - s) = v; }
unsigned char shifted_left(unsigned char c) { return *(far rom unsigned char *)(*ql << c); }
unsigned char shifted_right(void) { return *(far rom unsigned char *)(*fl >> count); }
unsigned char masked(void) { return *(rom unsigned char *)(*pi % 0x1000); }
unsigned char far_masked(void) { return *(far rom unsigned char *)(*pl % 0x20000); }
unsigned char added(unsigned short long k) { return *(far rom unsigned char *)(*fl += k); }
unsigned char ored(void) { return *(far rom unsigned char *)(*fl |= 0x46); }
unsigned char anded(void) { return *(far rom unsigned char *)(*fl &= 0xFFFF); }
)";
  const std::string body = R"(
  unsigned char i, ok;
  for (i = 0; i < 8; i++) dtab[i] = 0xC0 + i;
  dp = &dtab[7]; pp = &dp; qq = &rptr; pi = &ival; qi = &rval;
  check(1, back_ram(0) == 0xC7 && back_ram(3) == 0xC4 && back_ram(7) == 0xC0);
  check(2, back_rom(0) == 0x88 && back_rom(2) == 0x66 && back_rom(7) == 0x11);
  ok = 1;
  for (i = 0; i < 8; i++) {
    ival = 0x01FF; ok &= less_ram((unsigned int)&dtab[i] + 0x01FF) == 0xC0 + i;
    ival = 0xFF81; ok &= less_ram((unsigned int)&dtab[i] + 0xFF81) == 0xC0 + i;
    ok &= less_rom((unsigned int)&rtab[i] + 0x1234) == rtab[i];
  }
  check(3, ok);
  store_back(1, 0x5E);
  store_back(7, 0x4D);
  check(4, dtab[6] == 0x5E && dtab[0] == 0x4D && dtab[7] == 0xC7 && dtab[5] == 0xC5 && dtab[1] == 0xC1);
  ival = 0x7E80;
  check(5, masked() == 0x5A);
  ival = 0x3E81;
  check(6, masked() == 0x69);
  ql = &to_shift_left;
  check(7, shifted_left(1) == 0xA5);
  fl = &to_shift_right;
  count = 2;
  check(8, shifted_right() == 0xA5);
  lval = 0x712347; pl = &lval;
  check(9, far_masked() == 0x3C);
  fl = &to_add;
  check(10, added(0x46) == 0xA5 && added(0x47) == 0x3C);
  check(11, ored() == 0xA5);
  fl = &to_mask;
  check(12, anded() == 0x5A);
)";
  for (CProgram::Target target : CProgram::kBothTargets) {
    SCOPED_TRACE(CProgram::name(target));
    expect_all_pass(12, declarations, body, {}, target);
    if (*GetParam().option != '\0') continue;
    for (const char* option : {"-Oi+", "-Opa-"}) {
      SCOPED_TRACE(option);
      expect_all_pass(12, declarations, body, {option}, target);
    }
  }
}

// A near program-memory read loads TBLPTRL and TBLPTRH only, so it must run
// with TBLPTRU 0 wherever a far read before it (a table above 64K) loaded
// TBLPTRU: right after it, after a call of a function that reads far, after
// a far compare that leaves in the middle of its reads, on the next round of
// a loop, through pointers, and in a function called through a pointer
// (the non-extended program's call stub). In the large model every default read is
// far; the near pointer is the near read there.
TEST_P(CodegenFaultTest, NearProgramMemoryReadsAfterFarOnes) {
  const std::string declarations = R"(
rom char msg[] = "Zorvan";
#pragma romdata fartab = 0x12340
far rom unsigned char ftab[] = {0x5A, 0xC3, 0x81, 0x7E};
#pragma romdata
far rom unsigned char *fp;
near rom char *np;
unsigned char id, calls;

unsigned char far_read(unsigned char k)
{
  calls++;
  return ftab[k];
}

unsigned char near_at(unsigned char k)
{
  return msg[k];
}
unsigned char (*read_at)(unsigned char) = near_at;
)";
  const std::string body = R"(
  unsigned char i, sum;
  id = ftab[1];
  check(1, msg[1] == 'o');
  check(2, id == 0xC3);
  check(3, far_read(2) == 0x81 && msg[2] == 'r');
  if (*(far rom unsigned int *)ftab == 0x1234) calls++;
  check(4, msg[3] == 'v');
  sum = 0;
  for (i = 0; i < 3; i++) {
    sum += msg[i];
    id = ftab[i];
  }
  check(5, sum == (unsigned char)('Z' + 'o' + 'r'));
  np = msg;
  fp = ftab;
  id = fp[3];
  check(6, id == 0x7E && np[4] == 'a');
  check(7, calls == 1);
  id = ftab[0];
  check(8, read_at(5) == 'n');
)";
  for (CProgram::Target target : CProgram::kBothTargets) {
    SCOPED_TRACE(CProgram::name(target));
    expect_all_pass(8, declarations, body, {}, target);
    if (*GetParam().option != '\0') continue;
    for (const char* option : {"-Oi+", "-Opa-", "-ml"}) {
      if (target == CProgram::Target::NonExtended && std::string(option) == "-ml") continue;
      SCOPED_TRACE(option);
      expect_all_pass(8, declarations, body, {option}, target);
    }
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
  for (CProgram::Target target : CProgram::kBothTargets)
    for (const std::vector<std::string>& options : option_sets) {
      SCOPED_TRACE(std::string(CProgram::name(target)) +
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

// --- volatile objects --------------------------------------------------------

// The reads (R) and writes (W) of the data-memory bytes named in `names`
// that one instruction of a listing line makes ("movf vw + 1, 0, 1" reads
// vw+1), in the order the device makes them.
std::vector<std::string> volatile_accesses(const std::string& line, const std::set<std::string>& names) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  std::string rest;
  std::getline(in, rest);
  std::vector<std::string> operands;
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t comma = rest.find(',', at);
    if (comma == std::string::npos) comma = rest.size();
    std::string o = rest.substr(at, comma - at);
    o.erase(std::remove(o.begin(), o.end(), ' '), o.end());
    operands.push_back(o);
    at = comma + 1;
  }
  auto named = [&](const std::string& o) {
    return names.count(o.substr(0, o.find_first_of("+"))) != 0;
  };
  std::vector<std::string> out;
  auto add = [&](const char* kind, const std::string& o) {
    if (named(o)) out.push_back(std::string(kind) + " " + o);
  };
  const std::string& f = operands[0];
  if (op == "movff") {
    const std::size_t arrow = f.find("->");
    add("R", f.substr(0, arrow));
    add("W", f.substr(arrow + 2));
  } else if (op == "movwf" || op == "clrf" || op == "setf") {
    add("W", f);
  } else if (op == "bsf" || op == "bcf" || op == "btg" || op == "negf") {
    add("R", f);
    add("W", f);
  } else if (op == "mulwf" || op == "cpfseq" || op == "cpfsgt" || op == "cpfslt" || op == "tstfsz" ||
             op == "btfsc" || op == "btfss") {
    add("R", f);
  } else if (operands.size() == 3) {  // f, d, a: d = 1 writes the result back
    add("R", f);
    if (operands[1] == "1") add("W", f);
  }
  return out;
}

class VolatileAccessTest : public TempDirTest {};

// A listing line with the bytes of the stack frame written as slots "[k]":
// a literal offset of the extended program (an operand that is a number),
// INDF2 and PLUSW2 (with the last MOVLW's value, kept in `literal`) of the
// non-extended one.
std::string with_slots(const std::string& line, std::string& literal) {
  std::istringstream in(line);
  std::string op, first;
  in >> op >> first;
  if (!first.empty() && first.back() == ',') first.pop_back();
  if (op == "movlw") literal = first;
  if (op == "movsf") return "movff [" + first + "] -> ?";
  std::string out = line;
  if (!first.empty() && std::all_of(first.begin(), first.end(), ::isdigit))
    out = op + " [" + first + "]" + line.substr(line.find(first) + first.size());
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"INDF2", "[0]"}, {"PLUSW2", "[" + literal + "]"}})
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at))
      out.replace(at, from.size(), to);
  return out;
}

// Each read and write of a volatile object that the source makes is in the
// emitted code, in source order, whatever the optimizer setting: a second
// read of the same register, a read whose value is overwritten, a move of
// an object onto itself, a read whose value nobody uses (of every byte, or
// of a bit field's byte), a compound assignment that leaves the value as it
// was or sets it whatever it was; the same through a pointer to volatile
// (INDF0, POSTINC0), for a volatile member of a structure that is not
// volatile as a whole, and for volatile variables in the stack frame.
TEST_F(VolatileAccessTest, EveryAccessStaysInSourceOrder) {
  struct Case {
    const char* function;
    const char* body;
    std::vector<std::string> accesses;
  };
  const Case cases[] = {
      {"copies", "x = TMR; y = x; x = TMR; z = x;", {"R TMR", "R TMR"}},
      {"overwritten", "g = RCREG; g = 0;", {"R RCREG"}},
      {"onto_itself", "vi = vi;", {"R vi", "W vi"}},
      {"bare", "RCREG; (void)RCREG;", {"R RCREG", "R RCREG"}},
      {"bare_wide", "vw; (unsigned char)vw;", {"R vw", "R vw+1", "R vw", "R vw+1"}},
      {"plus_zero", "vi += 0; vi -= 0; vi *= 1;", {"R vi", "W vi", "R vi", "W vi", "R vi", "W vi"}},
      {"plus_zero_wide", "vw += 0;", {"R vw", "W vw", "R vw+1", "W vw+1"}},
      {"and_zero", "vi &= 0; vi |= 0xff;", {"R vi", "W vi", "R vi", "W vi"}},
      {"fields", "bits.g; PORTCbits.RC1;", {"R bits", "R PORTCbits"}},
      {"between", "vi = 1; RCREG; vi = 2;", {"W vi", "R RCREG", "W vi"}},
      {"through_pointer", "*vp; (void)*vp; x = *vp; x = 0; x = *vp; x = *vp;",
       {"R INDF0", "R INDF0", "R INDF0", "R INDF0", "R INDF0"}},
      {"through_pointer_wide", "*vwp; *vwp = 1;", {"R POSTINC0", "R INDF0", "W POSTINC0", "W POSTDEC0"}},
      {"member_through_pointer", "tp->f; x = tp->f; x = 0;", {"R INDF0", "R INDF0"}},
      {"volatile_member", "s.b; x = s.b; x = 0; s.b = 1;", {"R s+1", "R s+1", "W s+1"}},
      // Slots are numbered from the frame's first one: a, then w.
      {"automatic", "volatile unsigned char a; volatile unsigned int w; a = 1; a; x = a; a = 2; w; w = 5;",
       {"W [0]", "R [0]", "R [0]", "W [0]", "R [1]", "R [2]", "W [1]", "W [2]"}},
  };
  std::string source =
      "extern volatile near unsigned char TMR, RCREG;\n"
      "volatile unsigned char vi;\n"
      "volatile unsigned int vw;\n"
      "volatile struct { unsigned f : 1; unsigned g : 3; } bits;\n"
      "extern volatile near struct { unsigned RC0 : 1; unsigned RC1 : 1; } PORTCbits;\n"
      "unsigned char x, y, z, g;\n"
      "volatile unsigned char *vp;\n"
      "volatile unsigned int *vwp;\n"
      "volatile struct { unsigned char a, f; } *tp;\n"
      "struct { unsigned char a; volatile unsigned char b; } s;\n";
  for (const Case& c : cases) source += std::string("void ") + c.function + "(void) { " + c.body + " }\n";
  write_file(path("t.c"), source);
  const std::set<std::string> names = {"TMR", "RCREG", "vi", "vw", "bits", "PORTCbits", "INDF0", "POSTINC0",
                                       "POSTDEC0", "s", "[0]", "[1]", "[2]", "[3]", "[4]"};
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    for (const char* setting : {"-O-", "", "-Oi+", "-Opa-"}) {
      SCOPED_TRACE(std::string(program) + " " + setting);
      std::vector<std::string> args = {"-p", CProgram::kDevice, "-s", "-fo=t.o"};
      if (*setting != '\0') args.push_back(setting);
      args.push_back("t.c");
      const RunResult r = run_tool(program, args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      // A function's code with the procedures that procedural abstraction
      // shared in its place (called or jumped to) where it reaches them.
      std::function<std::vector<std::string>(const std::string&, int)> code_of = [&](const std::string& function,
                                                                                    int depth) {
        std::vector<std::string> out;
        for (const std::string& line : listing_function_code(r.out, function)) {
          const std::size_t at = line.find("__pa_");
          const bool transfer = line.rfind("call ", 0) == 0 || line.rfind("rcall ", 0) == 0 ||
                                line.rfind("goto ", 0) == 0 || line.rfind("bra ", 0) == 0;
          if (transfer && at != std::string::npos && depth < 8) {
            for (std::string& l : code_of(line.substr(at, line.find_first_of(" ,", at) - at), depth + 1))
              out.push_back(std::move(l));
            continue;
          }
          out.push_back(line);
        }
        return out;
      };
      for (const Case& c : cases) {
        std::vector<std::string> seen;
        std::string literal = "0";
        for (const std::string& line : code_of(c.function, 0))
          for (std::string& a : volatile_accesses(with_slots(line, literal), names)) seen.push_back(a);
        // Slots relative to the lowest one seen.
        int lowest = 100;
        for (const std::string& a : seen)
          if (a.find('[') != std::string::npos) lowest = std::min(lowest, std::stoi(a.substr(a.find('[') + 1)));
        for (std::string& a : seen)
          if (a.find('[') != std::string::npos)
            a = a.substr(0, a.find('[')) + "[" + std::to_string(std::stoi(a.substr(a.find('[') + 1)) - lowest) + "]";
        EXPECT_EQ(seen, c.accesses) << c.body << "\n" << r.out;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Optimizer, CodegenFaultTest, ::testing::ValuesIn(kOptimizerSettings),
                         [](const ::testing::TestParamInfo<OptimizerSetting>& info) { return std::string(info.param.name); });

// Objects larger than a data bank, each in a section of its own sent to a
// region that joins two banks, as docs/writing-c.md says to place them: the bank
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
struct rec { unsigned char head[255]; int w; unsigned char mid[40]; long l; unsigned char bits; unsigned int u; } big;
#pragma udata
unsigned char i;
unsigned int sum;
unsigned char k, z;
unsigned char uc = 0xAE;
signed char sc = -2;
int iv = 0x1234;

/* A widening that ends a function skips its sign bytes' SETF to the end
   of the function's code. */
void widen_uc(void) { big.l = uc; }
void widen_sc(void) { big.l = sc; }
void widen_iv(void) { big.l = iv; }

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
  /* Shifts by a variable count loop over the bytes with branches counted
     in instructions, which the bank selections of each byte lengthen. */
  k = 3;
  z = 0;
  big.u = 0x8421;
  big.u >>= k;
  check(7, big.u == 0x1084);
  big.u <<= z;
  big.w = 0x4321;
  big.w >>= k;
  check(8, big.u == 0x1084 && big.w == 0x0864);
  big.l = 0x12345678;
  big.l <<= k;
  check(9, big.l == 0x91A2B3C0);
  big.l >>= z;
  big.w <<= z;
  check(10, big.l == 0x91A2B3C0 && big.w == 0x0864);
  widen_uc();
  check(11, big.l == 0xAE);
  widen_sc();
  check(12, big.l == -2);
  widen_iv();
  check(13, big.l == 0x1234);
}
)";
  for (CProgram::Target target : CProgram::kBothTargets) {
    const bool extended = target == CProgram::Target::Extended;
    SCOPED_TRACE(CProgram::name(target));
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
    prog.set_command_file(dir() + "/joined.lkr");
    if (extended) prog.add_object(ZV_MATHLIB_LIB);
    ASSERT_TRUE(prog.build(source, with_setting({}, GetParam())));
    ASSERT_EQ(prog.address("buf"), 0x100);
    ASSERT_EQ(prog.address("big"), 0x300);
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2);
    EXPECT_EQ(prog.value("pass", 2), 13u);
  }
}

INSTANTIATE_TEST_SUITE_P(Optimizer, LargeObjectTest, ::testing::ValuesIn(kLargeObjectSettings),
                         [](const ::testing::TestParamInfo<OptimizerSetting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zvtest::c_codegen_faults_test
