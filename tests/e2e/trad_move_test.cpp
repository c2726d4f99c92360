// Stores into and out of stack slots in C programs of the non-extended
// compiler program: auto locals and parameters assigned from each other,
// from and to access and banked variables, through pointers, from program
// memory, constants of every byte form, 24- and 32-bit values from calls
// and structure copies; run on the simulator in non-extended mode with each
// storage class and optimizer setting, and the rules of the non-extended
// grammar that they reduce by, in the selector trace and in the code.

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "trad_program.h"

namespace zvtest::trad_move_test {
namespace {

// Bytes, words, 24- and 32-bit values and structures moved between the
// frame (locals at offsets 0, 1, 2 and up, parameters below the frame
// pointer) and every other place a value can be.
constexpr const char* kMoves = R"(/* zt-checks: 27 */
#define ZT_MAIN
#include "zt.h"

struct rec { unsigned char a; int b; long c; };
#pragma udata access near_vars
near unsigned char n8;
near int n16;
near long n32;
near struct rec nrec;
#pragma udata
unsigned char b8;
int b16;
short long b24;
long b32;
struct rec grec = { 3, -3, 300000 };
unsigned char buf[8];
int wbuf[2];
long lbuf[2];
struct rec rbuf[1];
rom unsigned char rtab[4] = { 0x11, 0x22, 0x33, 0x44 };
rom int rword[2] = { 0x1234, -2 };
rom long rlong[1] = { 0x01020304 };
rom short long r24[1] = { 0x0A0B0C };
rom struct rec rrec[1] = { { 9, -2, 100000 } };

short long id24(short long v) { return v; }
long id32(long v) { return v; }

void bytes(auto unsigned char p)
{
  auto unsigned char a;
  auto unsigned char b;
  auto unsigned char c;
  auto unsigned char *q;
  auto unsigned char i;
  a = p;
  b = a;
  c = b;
  CHECK(1, a == 0x5C && b == 0x5C && c == 0x5C);
  n8 = c;
  b8 = a;
  c = 0;
  a = 0;
  c = n8;
  a = b8;
  CHECK(2, c == 0x5C && a == 0x5C && n8 == 0x5C);
  a = 0; b = 0xFF; c = 0x34;
  CHECK(3, a == 0 && b == 0xFF && c == 0x34);
  b = 0; c = 0xFF; a = 0x12;
  CHECK(4, a == 0x12 && b == 0 && c == 0xFF);
  q = buf;
  *q = a;
  q[1] = b;
  q[2] = c;
  CHECK(5, buf[0] == 0x12 && buf[1] == 0 && buf[2] == 0xFF);
  buf[3] = 0x77;
  i = 3;
  a = buf[i];
  b = q[3];
  CHECK(6, a == 0x77 && b == 0x77);
  i = 2;
  a = rtab[i];
  c = rtab[3];
  CHECK(7, a == 0x33 && c == 0x44);
  a = b = c = 7;
  n8 = (c = p);
  CHECK(8, a == 7 && b == 7 && c == 0x5C && n8 == 0x5C);
  p = 1;
  a = (p = b8);
  CHECK(9, p == 0x5C && a == 0x5C);
}

void words(auto int p)
{
  auto int a;
  auto int b;
  auto int c;
  auto int *q;
  auto unsigned char i;
  a = p;
  b = a;
  c = b;
  CHECK(10, a == -1000 && b == -1000 && c == -1000);
  n16 = c;
  b16 = a;
  a = 0;
  c = n16;
  a = b16;
  CHECK(11, a == -1000 && c == -1000);
  a = 0; b = 0x00FF; c = 0xFF00;
  CHECK(12, a == 0 && b == 0x00FF && c == (int)0xFF00);
  a = 0xFFFF; b = 0x12FF; c = 0x1234;
  CHECK(13, a == -1 && b == 0x12FF && c == 0x1234);
  b = 0; c = 0xFFFF; a = 0x00FF;
  CHECK(14, a == 0x00FF && b == 0 && c == -1);
  q = wbuf;
  *q = a;
  q[1] = c;
  CHECK(15, wbuf[0] == 0x00FF && wbuf[1] == -1);
  i = 1;
  b = wbuf[i];
  a = *q;
  CHECK(16, b == -1 && a == 0x00FF);
  a = rword[1];
  i = 0;
  c = rword[i];
  CHECK(17, a == -2 && c == 0x1234);
  a = 0x34;
  b = (c = 0x7F);
  CHECK(18, a == 0x34 && b == 0x7F && c == 0x7F);
}

void longs(auto long p, auto short long s)
{
  auto long a;
  auto long b;
  auto short long c;
  auto short long d;
  auto long *q;
  a = p;
  b = a;
  c = s;
  d = c;
  CHECK(19, a == 100000 && b == 100000 && c == -70000 && d == -70000);
  n32 = b;
  b32 = a;
  b24 = d;
  a = 0; c = 0;
  a = n32;
  c = b24;
  CHECK(20, a == 100000 && c == -70000);
  a = 0xFF12; b = 0x12345678; c = 0x00FF00; d = 0x123456;
  CHECK(21, a == 0xFF12 && b == 0x12345678 && c == 0x00FF00 && d == 0x123456);
  c = id24(d);
  a = id32(b);
  b24 = id24(c);
  CHECK(22, c == 0x123456 && a == 0x12345678 && b24 == 0x123456);
  q = lbuf;
  *q = a;
  q[1] = b;
  a = 0;
  a = lbuf[1];
  b = rlong[0];
  d = r24[0];
  CHECK(23, a == 0x12345678 && b == 0x01020304 && d == 0x0A0B0C);
  a = b8;
  b = b16;
  CHECK(24, a == 0x5C && b == -1000);
}

void records(void)
{
  auto struct rec x;
  auto struct rec y;
  auto struct rec *q;
  x = grec;
  y = x;
  CHECK(25, y.a == 3 && y.b == -3 && y.c == 300000);
  y.c = 5;
  nrec = y;
  grec = x;
  q = rbuf;
  *q = y;
  CHECK(26, nrec.c == 5 && grec.c == 300000 && rbuf[0].b == -3 && rbuf[0].c == 5);
  x = *q;
  y = rrec[0];
  CHECK(27, x.c == 5 && y.a == 9 && y.b == -2 && y.c == 100000);
}

void main(void)
{
  bytes(0x5C);
  words(-1000);
  longs(100000, -70000);
  records();
  zt_done = 0x5A;
}
)";

// Narrowing of slot values, zero extension into 32-bit slots, zeroed
// members through pointers held in slots (one member beyond the reach of a
// signed offset from FSR0), 24-bit products, stores through program-memory
// pointers, constants left in W, and constants into parameters.
constexpr const char* kMoreMoves = R"(/* zt-checks: 12 */
#define ZT_MAIN
#include "zt.h"

struct rec { unsigned char a; int b; long c; };
struct big { unsigned char pad[200]; int x; int y; };
struct big gbig;
struct rec grec = { 1, 2, 3 };
unsigned char u8 = 0xA5;
unsigned int u16 = 0xBEEF;
unsigned char out8;
int out16;
short long out24;
long out32;
rom unsigned char rtab[4] = { 0x11, 0x22, 0x33, 0xF4 };
rom unsigned char rdst[8];
rom int rwdst[2];
rom long rldst[1];

short long mul24(short long a, short long b) { return a * b; }

void narrow(auto long l, auto short long s, auto int w)
{
  auto unsigned char a;
  auto int b;
  a = (unsigned char)l;
  b = (int)l;
  out8 = (unsigned char)s;
  out16 = (int)s;
  out24 = (short long)l;
  CHECK(1, a == 0x78 && b == 0x5678 && out8 == 0x33 && out16 == 0x2233 && out24 == 0x345678);
  out8 = (unsigned char)w;
  CHECK(2, out8 == 0xCD);
}

void widen(void)
{
  auto long l;
  auto long m;
  auto long k;
  auto unsigned char i;
  i = 3;
  l = u8;
  m = rtab[i];
  k = u16;
  CHECK(3, l == 0xA5 && m == 0xF4 && k == 0xBEEF);
}

void members(void)
{
  auto struct rec *q;
  auto struct big *r;
  auto struct rec v;
  q = &grec;
  r = &gbig;
  gbig.x = 0x1234;
  gbig.y = 0x5678;
  gbig.pad[199] = 0x99;
  q->b = 0;
  r->x = 0;
  CHECK(4, grec.b == 0 && grec.a == 1 && grec.c == 3);
  CHECK(5, gbig.x == 0 && gbig.y == 0x5678 && gbig.pad[199] == 0x99);
  q = &v;
  v.b = 7;
  v.a = 9;
  q->b = 0;
  CHECK(6, v.b == 0 && v.a == 9);
}

void products(auto short long x)
{
  auto short long p;
  auto short long z;
  p = mul24(x, 3);
  z = x * 5;
  out24 = x * 7;
  CHECK(7, p == 3000 && z == 5000 && out24 == 7000);
}

void writes(void)
{
  auto rom unsigned char *rp;
  auto rom int *wp;
  auto rom long *lp;
  auto unsigned char a;
  auto int w;
  auto long l;
  a = 0x42;
  w = 0x1234;
  l = 0x01020304;
  rp = rdst;
  wp = rwdst;
  lp = rldst;
  *rp = a;
  rp[1] = a;
  *wp = w;
  wp[1] = w;
  *lp = l;
  CHECK(8, a == 0x42 && w == 0x1234 && l == 0x01020304);
}

void words0(void)
{
  auto int i;
  auto int j;
  auto unsigned char c;
  i = 0x12;
  c = 0x80;
  j = c;
  CHECK(9, i == 0x12 && j == 0x80);
  i = j = 0x7F;
  CHECK(10, i == 0x7F && j == 0x7F);
}

void params(auto unsigned char a, auto int b, auto short long c, auto long d)
{
  a = 0xF0;
  b = 0x00FF;
  c = 0x123456;
  d = 0xFFFF0000;
  CHECK(11, a == 0xF0 && b == 0x00FF && c == 0x123456 && d == 0xFFFF0000);
  c = out24;
  d = out32;
  CHECK(12, c == 7000 && d == -9);
}

void main(void)
{
  narrow(0x12345678, 0x112233, 0xABCD);
  widen();
  members();
  products(1000);
  writes();
  words0();
  out32 = -9;
  params(1, 2, 3, 4);
  zt_done = 0x5A;
}
)";

class TradMoveTest : public TradProgramRun {};

TEST_P(TradMoveTest, Moves) { expect_program(kMoves); }
TEST_P(TradMoveTest, MoreMoves) { expect_program(kMoreMoves); }

// No function of these programs has a local that -sco places apart from
// -scs: both compile them to the same objects, and -scs runs for both.
INSTANTIATE_TEST_SUITE_P(Classes, TradMoveTest, trad_params({"-sca", "-scs"}), trad_param_name);

// The large-stack option moves FSR2 and forms frame addresses with a carry
// into the high byte; the program runs the same.
TEST_F(TempDirTest, TradMovesWithTheLargeStack) {
  CProgram prog(dir(), CProgram::Target::NonExtended);
  ASSERT_TRUE(prog.build(kMoves, {"-sca", "-ls", "-I" + fixture("corpus")}));
  ASSERT_TRUE(prog.run()) << prog.listing();
  expect_zt_results(prog, zt_stated_checks(kMoves), "the program with the large stack");
}

// The programs above and a few functions compiled alone, with auto locals.
class TradMoveRules : public TradCompile {};

TEST_F(TradMoveRules, TheProgramsReduceByTheGrammarsOwnRules) {
  struct Expected {
    const char* source;
    std::vector<int> rules;
  };
  const Expected expected[] = {
      // Bytes from FSR0, W, slot 0 and program memory into slots, 0 and
      // 0xFF, slot bytes behind FSR0; words from a slot, FSR0 and program
      // memory into slot 0, the byte-form constants and any other, slot 0
      // behind FSR0; three, four and any number of bytes.
      {kMoves, {239, 258, 264, 269, 272, 273, 277, 279, 338, 340, 342, 346, 347, 349, 351, 368, 369, 370, 371, 375,
                411, 417, 418, 419, 444, 450, 451, 452, 453, 456, 475, 476, 480}},
      // The offset-1 walk, members through slot pointers, program-memory
      // stores, zero extension and narrowing.
      {kMoreMoves, {271, 291, 350, 361, 362, 391, 438, 439, 440, 460, 491, 500, 508, 516, 524, 532}},
  };
  for (const Expected& e : expected) {
    const std::set<int> reduced = traced_rules(compile(e.source, {"-x"}));
    for (int rule : e.rules) EXPECT_TRUE(reduced.count(rule)) << "rule " << rule << " not reduced";
  }
}

// The code of the edge cases: a 16-bit result into the slot at offset 1
// steps FSR2 onto it and back; a 32-bit constant's bytes by CLRF, SETF and
// PRODL; a word written into program memory leaves TBLPTR where it was.
TEST_F(TradMoveRules, EdgeCaseCode) {
  const std::string source = R"(
unsigned int u, v;
rom int rw[2];
void walk(void) { auto unsigned char pad; auto unsigned int w; pad = 1; w = u * v; u = w + pad; }
void wtbl(void) { auto rom int *wp; auto int w; wp = rw; w = 0x1234; *wp = w; }
void k32(void) { auto long pad; auto long l; l = 0xFF12; pad = l; u = pad; }
)";
  const std::string listing = compile(source, {"-s", "-O-"});
  EXPECT_TRUE(contains_run(listing_function_code(listing, "walk"),
                           {"movf POSTINC2, 1, 0", "movff AARGB3 -> POSTINC2", "movff AARGB2 -> POSTDEC2",
                            "movf POSTDEC2, 1, 0"}));
  EXPECT_TRUE(contains_run(listing_function_code(listing, "wtbl"),
                           {"movlw 2", "movff PLUSW2 -> TABLAT", "tblwtpostinc", "movlw 3", "movff PLUSW2 -> TABLAT",
                            "tblwtpostdec"}));
  EXPECT_TRUE(contains_run(listing_function_code(listing, "k32"),
                           {"movlw 18", "movwf PRODL, 0", "movlw 4", "movff PRODL -> PLUSW2", "movlw 5",
                            "setf PLUSW2, 0", "movlw 6", "clrf PLUSW2, 0", "movlw 7", "clrf PLUSW2, 0"}));
}

}  // namespace
}  // namespace zvtest::trad_move_test
