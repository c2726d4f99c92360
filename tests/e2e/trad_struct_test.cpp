// Structures, calls with structure results, bit fields, switches and
// one-bit masks in C programs of the non-extended compiler program: auto
// structures and fields in the frame, run on the simulator in non-extended
// mode with each storage class and optimizer setting; and the rules of the
// non-extended grammar that these programs reduce by, in the compiler's
// selector trace and in its code.

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "trad_program.h"

namespace zvtest::trad_struct_test {
namespace {

// Members of auto structures (the first auto structure of a function lies
// at frame offset 0), copies, pointers into the frame, structures passed
// and returned by value, members of returned structures, through a
// function pointer too.
constexpr const char* kStructures = R"(/* zt-checks: 19 */
#define ZT_MAIN
#include "zt.h"

struct one { unsigned char a; };
struct two { unsigned char a; unsigned char b; };
struct three { int a; unsigned char b; };
struct pt { unsigned char a; int b; unsigned char c; };
struct six { unsigned char a; int b; unsigned char c; int d; };
struct pt gpt;
struct six gsix;

unsigned char one_first(unsigned char v) { auto struct one s; s.a = v; return s.a + 1; }
unsigned char two_first(unsigned char v) { auto struct two s; s.a = v; s.b = v + 1; return s.a + s.b; }
int three_first(int v) { auto struct three s; s.a = v; s.b = 3; return s.a - s.b; }

struct six make6(auto int v)
{
  auto struct six r;
  r.a = v;
  r.b = v * 2;
  r.c = v + 1;
  r.d = -v;
  return r;
}

struct six (*mk)(auto int) = make6;

struct pt shift(auto struct pt v)
{
  v.a++;
  v.b -= 1000;
  return v;
}

void members(void)
{
  auto struct pt s;
  auto struct pt t;
  auto struct pt *q;
  s.a = 7;
  s.b = -300;
  s.c = s.a + 1;
  CHECK(1, s.a == 7);
  CHECK(2, s.b == -300);
  CHECK(3, s.c == 8);
  CHECK(4, s.a != 8);
  t = s;
  CHECK(5, t.a == 7 && t.b == -300 && t.c == 8);
  q = &t;
  q->b += 5;
  CHECK(6, t.b == -295);
  q->a = q->c;
  CHECK(7, t.a == 8 && s.a == 7);
  gpt = s;
  CHECK(8, gpt.c == 8 && gpt.b == -300);
  t = shift(s);
  CHECK(9, t.a == 8 && t.b == -1300 && s.b == -300);
  t = shift(t);
  CHECK(10, t.a == 9 && t.b == -2300);
}

void sizes(void)
{
  CHECK(11, one_first(41) == 42);
  CHECK(12, two_first(10) == 21);
  CHECK(13, three_first(1000) == 997);
}

void calls(void)
{
  auto struct six x;
  auto int k = 21;
  x = make6(5);
  CHECK(14, x.a == 5 && x.b == 10 && x.c == 6 && x.d == -5);
  x.a += x.c;
  CHECK(15, x.a == 11 && x.c == 6);
  CHECK(16, make6(k).d == -21);
  CHECK(17, mk(10).b == 20);
  CHECK(18, mk(k).a == 21);
  gsix = make6(3);
  CHECK(19, gsix.a == 3 && gsix.d == -3);
}

void main(void)
{
  members();
  sizes();
  calls();
  zt_done = 0x5A;
}
)";

// Bit fields of auto structures: constants stored bit by bit into the byte
// at frame offset 0 and the value the assignment then has, one-bit and
// signed fields, compound assignments, tests, and post-increments and
// post-decrements through a pointer whose old value goes on to a variable
// or into a division.
constexpr const char* kBitFields = R"(/* zt-checks: 19 */
#define ZT_MAIN
#include "zt.h"

struct bf { unsigned char x:1; unsigned char y:3; signed char z:3; unsigned char w:1; };
struct sb { unsigned char low:3; signed char s:1; unsigned char u:3; unsigned char top:1; };
struct hi { unsigned char low:5; unsigned char f:3; };
unsigned char g, two = 2;
signed char sg, stwo = 2;

void fields(void)
{
  auto struct bf b;
  auto struct bf *p;
  auto unsigned char u, n;
  auto signed char v;
  b.x = 1;
  b.y = 5;
  b.z = 5;
  b.w = 0;
  CHECK(1, b.x == 1 && b.y == 5 && b.w == 0);
  CHECK(2, b.z == -3);
  g = (b.z = 7);
  CHECK(3, g == 0xFF && b.z == -1);
  sg = (b.y = 9);
  CHECK(4, sg == 1 && b.y == 1);
  b.w = 1;
  CHECK(5, b.w == 1 && b.x == 1 && b.y == 1 && b.z == -1);
  b.y += 3;
  b.z -= 2;
  b.x = 0;
  CHECK(6, b.y == 4 && b.z == -3 && b.x == 0 && b.w == 1);
  b.y |= 2;
  b.y &= 6;
  CHECK(7, b.y == 6);
  n = 0;
  if (b.x)
    n |= 1;
  if (!b.w)
    n |= 2;
  if (b.w)
    n |= 4;
  CHECK(8, n == 4);
  p = &b;
  b.y = 7;
  g = p->y++;
  CHECK(9, g == 7 && b.y == 0 && b.x == 0 && b.z == -3 && b.w == 1);
  u = p->y--;
  CHECK(10, u == 0 && b.y == 7);
  b.z = -4;
  sg = p->z--;
  CHECK(11, sg == -4 && b.z == 3 && b.y == 7);
  v = p->z++;
  CHECK(12, v == 3 && b.z == -4);
  b.y = 6;
  g = p->y++ / two;
  CHECK(13, g == 3 && b.y == 7);
  sg = p->z-- / stwo;
  CHECK(14, sg == -2 && b.z == 3 && b.w == 1 && b.x == 0);
}

void signed_fields(void)
{
  auto struct sb s;
  s.low = 5;
  s.s = 1;
  s.u = 5;
  s.top = 0;
  CHECK(15, s.s == -1 && s.u == 5 && s.low == 5 && s.top == 0);
  sg = (s.s = 1);
  CHECK(16, sg == -1);
  sg = (s.s = 2);
  CHECK(17, sg == 0 && s.s == 0 && s.u == 5);
}

void top_field(void)
{
  auto struct hi h;
  auto struct hi *p;
  h.low = 0x15;
  h.f = 7;
  p = &h;
  g = p->f++;
  CHECK(18, g == 7 && h.f == 0 && h.low == 0x15);
  g = p->f--;
  CHECK(19, g == 0 && h.f == 7 && h.low == 0x15);
}

void main(void)
{
  fields();
  signed_fields();
  top_field();
  zt_done = 0x5A;
}
)";

// Switches on 24-bit results in the math registers and on values in the
// frame, and one-bit masks of auto and static bytes.
constexpr const char* kSwitchesAndMasks = R"(/* zt-checks: 15 */
#define ZT_MAIN
#include "zt.h"

unsigned char mask_source = 0x35;

short long id24(short long v) { return v; }

unsigned char pick24(short long v)
{
  switch (id24(v)) {
  case 1: return 10;
  case 70000: return 20;
  case -5: return 30;
  }
  return 0;
}

unsigned char pick24_default(short long v)
{
  switch (id24(v)) {
  case 0x123456: return 1;
  default: return 2;
  case 0: return 3;
  }
}

unsigned char pick_stack(unsigned char c, int i, long l)
{
  auto unsigned char r = 0;
  auto unsigned char cc;
  auto int ii;
  auto long ll;
  cc = c;
  ii = i;
  ll = l;
  switch (cc) {
  case 3: r = 1; break;
  case 200: r = 2; break;
  default: r = 3;
  }
  switch (ii) {
  case -1: r += 10; break;
  case 1000: r += 20; break;
  }
  switch (ll) {
  case 100000: r += 100; break;
  case -2: r += 50; break;
  }
  return r;
}

void switches(void)
{
  CHECK(1, pick24(1) == 10);
  CHECK(2, pick24(70000) == 20);
  CHECK(3, pick24(-5) == 30);
  CHECK(4, pick24(70001) == 0);
  CHECK(5, pick24(0x010001) == 0);
  CHECK(6, pick24_default(0x123456) == 1);
  CHECK(7, pick24_default(0x123457) == 2);
  CHECK(8, pick24_default(0) == 3);
  CHECK(9, pick_stack(3, -1, 100000) == 111);
  CHECK(10, pick_stack(200, 1000, -2) == 72);
  CHECK(11, pick_stack(4, 5, 6) == 3);
}

void masks(void)
{
  auto unsigned char m0;
  auto unsigned char pad;
  auto unsigned char m;
  auto unsigned char n;
  m0 = mask_source;
  pad = 0;
  m = mask_source;
  n = 0;
  if (m & 0x10) n |= 1;
  if (!(m & 0x20)) n |= 2;
  if (m & 0x02) n |= 4;
  if (!(m & 0x01)) n |= 8;
  CHECK(12, n == 1);
  n = 0;
  if (m0 & 0x04) n |= 1;
  if (!(m0 & 0x80)) n |= 2;
  if ((m0 & 0x08) == 0) n |= 4;
  if ((m0 & 0x20) != 0) n |= 8;
  CHECK(13, n == 15);
  n = 0;
  if (mask_source & 0x01) n |= 1;
  if (!(mask_source & 0x40)) n |= 2;
  if (mask_source & 0x40) n |= 4;
  CHECK(14, n == 3);
  n = 0;
  while (m & 0x30) {
    m -= 0x10;
    n++;
  }
  CHECK(15, n == 3 && m == 0x05 && pad == 0 && m0 == 0x35);
}

void main(void)
{
  switches();
  masks();
  zt_done = 0x5A;
}
)";

// One-bit fields and one-bit masks of frame bytes at offset 0 and at
// offset k: constants, W and folded constants stored, ++ and -- (a
// toggle), compound literals, reads into W, branches and flags on a bit
// that is set or clear, tested, negated or compared with 0.
constexpr const char* kFrameBits = R"(/* zt-checks: 14 */
#define ZT_MAIN
#include "zt.h"

struct fl { unsigned char a:1; unsigned char b:1; unsigned char mid:3; signed char s:1; unsigned char top:2; };
unsigned char src = 0x35, one = 1, zero = 0, g;
signed char sg;

void frame_fields(void)
{
  auto struct fl f;
  auto unsigned char pad;
  auto struct fl h;
  pad = 0x5A;
  f.a = 1; f.b = 0; f.mid = 5; f.s = 1; f.top = 2;
  h.a = 0; h.b = 1; h.mid = 6; h.s = 0; h.top = 1;
  CHECK(1, f.a == 1 && f.b == 0 && f.mid == 5 && f.s == -1 && f.top == 2);
  CHECK(2, h.a == 0 && h.b == 1 && h.mid == 6 && h.s == 0 && h.top == 1 && pad == 0x5A);
  f.a++; h.a++; f.b--; h.b--;
  ++f.s; --h.s;
  CHECK(3, f.a == 0 && h.a == 1 && f.b == 1 && h.b == 0 && f.s == 0 && h.s == -1 && f.mid == 5 && h.mid == 6);
  f.a = one; h.a = zero; f.mid = src; sg = (f.s = one);
  CHECK(4, f.a == 1 && h.a == 0 && f.mid == 5 && f.s == -1 && sg == -1 && f.top == 2);
  g = (f.mid = src + 2); sg = (f.b = zero);
  CHECK(5, g == 7 && f.mid == 7 && sg == 0 && f.b == 0 && f.a == 1);
  f.a ^= 1; f.b |= 1; f.a -= 1;
  CHECK(6, f.a == 1 && f.b == 1 && f.mid == 7);
  g = f.mid; sg = f.s;
  CHECK(7, g == 7 && sg == -1);
  g = h.mid + h.a + h.top;
  CHECK(8, g == 7);
  g = 0;
  if (f.a) g |= 1;
  if (!f.b) g |= 2;
  if (h.a) g |= 4;
  if (!h.b) g |= 8;
  CHECK(9, g == 9);
}

void frame_masks(void)
{
  auto unsigned char m0;
  auto unsigned char pad[3];
  auto unsigned char m;
  auto unsigned char n;
  m0 = src;
  m = src;
  pad[0] = 0;
  n = 0;
  if (m & 0x10) n |= 1;
  if (!(m & 0x10)) n |= 2;
  if ((m & 0x20) == 0) n |= 4;
  if ((m & 0x04) != 0) n |= 8;
  CHECK(10, n == 9);
  n = 0;
  if (m0 & 0x10) n |= 1;
  if (!(m0 & 0x10)) n |= 2;
  if ((m0 & 0x02) == 0) n |= 4;
  if (!!(m0 & 0x01)) n |= 8;
  CHECK(11, n == 13);
  n = ((m & 0x10) && one) + ((m0 & 0x08) || zero) + (!(m & 0x02) && one);
  CHECK(12, n == 2);
  n = 0;
  while (!(m & 0x80)) { m += 0x20; n++; }
  CHECK(13, n == 3 && m == 0x95);
  m |= 0x02; m &= ~0x10; m ^= 0x01;
  m0 |= 0x80; m0 &= ~0x01; m0 ^= 0x02;
  CHECK(14, m == 0x86 && m0 == 0xB6 && pad[0] == 0);
}

void main(void)
{
  frame_fields();
  frame_masks();
  zt_done = 0x5A;
}
)";

// Auto arrays of structures initialized in the declaration: character
// array members from strings, and the members and elements after the last
// one given, which are filled with zeros. Every structure size from 1 to 5
// bytes, members of members, and a first structure in the frame that is
// not at offset 0.
constexpr const char* kInitializers = R"(/* zt-checks: 9 */
#define ZT_MAIN
#include "zt.h"

struct s1 { char s[1]; };
struct s2 { unsigned char c[2]; };
struct s3 { char x; char s[2]; };
struct s4 { char x; char s[3]; };
struct s5 { char x; char s[4]; };
struct nest { char q; struct s4 y[2]; };
struct pair { short long v; struct s2 c[2]; };

void tables(void)
{
  auto char pad = 9;
  auto struct s1 a1[3] = { { "" }, { "" }, { "" } };
  auto struct s2 a2[2] = { { "a" }, { "b" } };
  auto struct s3 a3[2] = { { 1, "c" }, { 2 } };
  auto struct s4 a4[2] = { { 1, 2 }, { 3, "de" } };
  auto struct s5 a5[3] = { { 4, "fgh" }, { 5, 6 } };
  auto struct nest n = { 7, { { 1, "ij" }, { 2, "k" } } };
  auto struct pair pr = { 0, { { "\177" }, { "" } } };
  CHECK(1, pad == 9);
  CHECK(2, a1[0].s[0] == 0 && a1[1].s[0] == 0 && a1[2].s[0] == 0);
  CHECK(3, a2[0].c[0] == 'a' && a2[0].c[1] == 0 && a2[1].c[0] == 'b' && a2[1].c[1] == 0);
  CHECK(4, a3[0].x == 1 && a3[0].s[0] == 'c' && a3[0].s[1] == 0 && a3[1].x == 2 && a3[1].s[0] == 0 && a3[1].s[1] == 0);
  CHECK(5, a4[0].x == 1 && a4[0].s[0] == 2 && a4[0].s[1] == 0 && a4[0].s[2] == 0);
  CHECK(6, a4[1].x == 3 && a4[1].s[0] == 'd' && a4[1].s[1] == 'e' && a4[1].s[2] == 0);
  CHECK(7, a5[0].s[2] == 'h' && a5[1].x == 5 && a5[1].s[0] == 6 && a5[1].s[3] == 0 && a5[2].x == 0 && a5[2].s[3] == 0);
  CHECK(8, n.q == 7 && n.y[0].s[1] == 'j' && n.y[1].x == 2 && n.y[1].s[0] == 'k' && n.y[1].s[2] == 0);
  CHECK(9, pad == 9 && pr.c[0].c[0] == 127 && pr.c[0].c[1] == 0 && pr.c[1].c[0] == 0 && pr.c[1].c[1] == 0);
}

void main(void)
{
  tables();
  zt_done = 0x5A;
}
)";

class TradStructTest : public TradProgramRun {};

TEST_P(TradStructTest, StructuresAndCalls) { expect_program(kStructures); }
TEST_P(TradStructTest, BitFields) { expect_program(kBitFields); }
TEST_P(TradStructTest, SwitchesAndMasks) { expect_program(kSwitchesAndMasks); }
TEST_P(TradStructTest, FrameBitsAndMasks) { expect_program(kFrameBits); }
TEST_P(TradStructTest, InitializedArraysOfStructures) { expect_program(kInitializers); }

// -sco compiles these programs to the same objects as -scs, which runs for
// both.
INSTANTIATE_TEST_SUITE_P(Classes, TradStructTest, trad_params({"-sca", "-scs"}), trad_param_name);

// The programs above compiled alone, with auto locals.
class TradStructRules : public TradCompile {
 protected:
  // The numbers of the rules that the selector trace shows reduced.
  std::set<int> rules_reduced(const std::string& source) { return traced_rules(compile(source, {"-x"})); }

  // The code of function `f` as the compiler prints it without optimizing.
  std::vector<std::string> function_code(const std::string& source, const std::string& f) {
    return listing_function_code(compile(source, {"-s", "-O-"}), f);
  }
};

TEST_F(TradStructRules, TheProgramsReduceByTheGrammarsOwnRules) {
  struct Expected {
    const char* source;
    std::vector<int> rules;
  };
  const char* const rom_fields = R"(
struct bf { unsigned char x:1; unsigned char y:3; signed char z:3; unsigned char w:1; };
unsigned char g, h;
signed char sg, sh;
void f(rom struct bf *rp) { g = rp->y++ / h; sg = rp->z-- / sh; }
)";
  const Expected expected[] = {
      // The first member of the structure at frame offset 0, of 1, 2, 3, 4
      // and 6 bytes.
      {kStructures, {3506, 3507, 3508, 3509, 3510}},
      // Fields of the byte at offset 0; old values into AARGB0.
      {kBitFields, {3813, 3856, 3922, 3924}},
      // A 24-bit call result switched on in the math registers.
      {kSwitchesAndMasks, {3940}},
      {rom_fields, {3928, 3930}},
      // Members of structures in frame arrays, initialized as blocks.
      {kInitializers, {4001, 4002, 4003, 4004, 4005, 4007, 4011, 4013}},
      // One-bit fields and masks of frame bytes at offset 0 and at offset k.
      {kFrameBits, {3917, 3918, 3919, 3920, 3921, 3923, 3927, 3929, 3935, 3936, 3937, 3938, 3939, 3941, 3943,
                    3944, 3945, 3946, 3948, 3949, 3950, 3952, 3965, 3966, 3967, 3968, 3975, 3976, 3977, 3978}},
  };
  for (const Expected& e : expected) {
    const std::set<int> reduced = rules_reduced(e.source);
    for (int rule : e.rules) EXPECT_TRUE(reduced.count(rule)) << "rule " << rule << " not reduced in\n" << e.source;
  }
}

// A constant into fields of the byte at frame offset 0 sets or clears each
// bit of the field; x = p->f++ keeps the old value in AARGB0 and merges the
// new one into the byte behind FSR0.
TEST_F(TradStructRules, FieldCodeAtOffsetZeroAndBehindFsr0) {
  const std::string source = R"(
struct f3 { unsigned char low:2; unsigned char f:3; signed char s:3; };
struct h3 { unsigned char low:5; unsigned char f:3; };
unsigned char g;
void store(void) { auto struct f3 v; v.f = 5; g = (v.s = 5); }
void step(struct h3 *p) { g = p->f++; }
)";
  EXPECT_TRUE(contains_run(function_code(source, "store"),
                           {"bsf INDF2, 2, 0", "bcf INDF2, 3, 0", "bsf INDF2, 4, 0", "bsf INDF2, 5, 0",
                            "bcf INDF2, 6, 0", "bsf INDF2, 7, 0", "movlb high( g )", "movlw 253", "movwf g, 1"}));
  EXPECT_TRUE(contains_run(function_code(source, "step"),
                           {"movf INDF0, 0, 0", "andlw 224", "rrncf WREG, 1, 0", "rrncf WREG, 1, 0",
                            "rrncf WREG, 1, 0", "rrncf WREG, 1, 0", "rrncf WREG, 1, 0", "movwf AARGB0, 0",
                            "incf WREG, 1, 0", "andlw 7", "movwf PRODL, 0", "rlncf PRODL, 1, 0", "rlncf PRODL, 1, 0",
                            "rlncf PRODL, 1, 0", "rlncf PRODL, 1, 0", "rlncf PRODL, 1, 0", "movlw 31",
                            "andwf INDF0, 0, 0", "iorwf PRODL, 0, 0", "movwf INDF0, 0", "movff AARGB0 -> g"}));
}

// if (x & 0x10) on the byte at frame offset 4 is MOVLW 4 and a test of
// PLUSW2 bit 4, taken when the bit is set, or clear for !(x & 0x10); at
// offset 0 the test is on INDF2; setting, clearing and toggling the bit
// are one BSF, BCF or BTG; a one-bit field at offset 0 is tested and
// stepped on INDF2.
TEST_F(TradStructRules, OneBitOfAFrameByte) {
  const std::string source = R"(
struct fl { unsigned char a:1; unsigned char b:1; };
unsigned char g;
void masks(void)
{
  auto unsigned char m0, pad[3], m;
  m0 = g; m = g; pad[0] = 0;
  if (m & 0x10) g = 1;
  if (!(m & 0x10)) g = 2;
  if (m0 & 0x08) g = 3;
  m |= 0x10; m &= ~0x10; m ^= 0x10;
}
void fields(void)
{
  auto struct fl f;
  f.a = 1;
  f.b++;
  if (f.b) g = 4;
}
)";
  const std::vector<std::string> masks = function_code(source, "masks");
  EXPECT_TRUE(contains_run(masks, {"movlw 4", "btfss PLUSW2, 4, 0", "bra 3", "movlb high( g )", "movlw 1"})) << source;
  EXPECT_TRUE(contains_run(masks, {"movlw 4", "btfsc PLUSW2, 4, 0", "bra 3", "movlb high( g )", "movlw 2"})) << source;
  EXPECT_TRUE(contains_run(masks, {"btfss INDF2, 3, 0", "bra 3", "movlb high( g )", "movlw 3"})) << source;
  EXPECT_TRUE(contains_run(masks, {"movlw 4", "bsf PLUSW2, 4, 0", "movlw 4", "bcf PLUSW2, 4, 0", "movlw 4",
                                   "btg PLUSW2, 4, 0"}))
      << source;
  EXPECT_FALSE(contains_run(masks, {"andlw 16"})) << source;
  EXPECT_TRUE(contains_run(function_code(source, "fields"),
                           {"bsf INDF2, 0, 0", "btg INDF2, 1, 0", "btfss INDF2, 1, 0", "bra 3", "movlb high( g )", "movlw 4"}))
      << source;
}

}  // namespace
}  // namespace zvtest::trad_struct_test
