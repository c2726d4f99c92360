// The non-extended compiler program's compares and 16-bit arithmetic with
// operands in the stack frame (`auto` locals at frame offset 0 and beyond)
// or in the math library's registers (the result of a 24- or 32-bit
// library division): 8-, 16- and 24-bit compares at their boundary values,
// and 16-bit +, -, &, |, ^, * by -1 and 2, / and % by constants and ++/--
// of slots. Programs compiled with `zorvan --no-extended` under each
// storage class at both optimizer settings run on the simulator against
// results the host works out; the selector trace shows that the grammar's
// slot and register rules are the ones chosen.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest::trad_slot16_test {
namespace {

using Target = CProgram::Target;
using Param = std::tuple<const char*, OptimizerSetting>;

// The operands the programs share (after the numbered checks of kZtCheck):
// banked (g...) and access-bank (n...) variables.
constexpr const char* kPrelude = R"(
unsigned int gw, gv;
int gi;
unsigned char gu1, gu2;
short long g24, h24, k24;
unsigned short long gu24, hu24, ku24;
unsigned long gl, hl;
#pragma udata access near_vars
near unsigned int nw, nv;
near int ni;
near short long n24;
near unsigned short long nu24;
#pragma udata
)";

// Compares. Locals declared `auto` stay in the frame under every storage
// class; the first one lies at frame offset 0. Each relation is a bit of
// the result the host predicts. A 24-bit value divided by a variable 1 is
// the library's result registers (s24ram8).
constexpr const char* kCompares = R"(
/* Bytes in the frame against a byte computed into W. */
void c8(unsigned char a, unsigned char w, unsigned char want)
{
  auto unsigned char x, y;
  unsigned char got;
  x = a; y = a;
  gu1 = w; gu2 = 0;
  got = 0;
  if (x < (unsigned char)(gu1 + gu2)) got |= 1;
  if (y < (unsigned char)(gu1 + gu2)) got |= 2;
  if (x > (unsigned char)(gu1 + gu2)) got |= 4;
  if (x == (unsigned char)(gu1 + gu2)) got |= 8;
  if (y == (unsigned char)(gu1 + gu2)) got |= 16;
  if (x == 1) got |= 32;
  if (1 == x) got |= 64;
  if (y == 1) got |= 128;
  check(got == want);
  check((1 == y) == (want >= 32));
  check(x == a && y == a);
}

/* 16-bit equality of frame values (the frame pointer intact after it). */
void e16(unsigned int a, unsigned int b)
{
  auto unsigned int s, t;
  unsigned char got;
  s = a; t = b; nw = b; nv = a;
  got = 0;
  if (s == nw) got |= 1;
  if (nv == t) got |= 2;
  if (s == t) got |= 4;
  if (nw == s) got |= 8;
  check(got == (a == b ? 15 : 0));
  check(s == a && t == b);
}

/* Single bytes of a 16-bit frame value under a mask. */
void m16(unsigned int a, unsigned char want)
{
  auto unsigned int s, t;
  unsigned char got;
  s = a; t = a;
  got = 0;
  if (s & 0x0004) got |= 1;
  if (s & 0x0100) got |= 2;
  if (t & 0x0080) got |= 4;
  if (t & 0x8000) got |= 8;
  if (0x0001 & s) got |= 16;
  if (0x0200 & s) got |= 32;
  if (0x0040 & t) got |= 64;
  if (0x4000 & t) got |= 128;
  check(got == want);
}

/* 24 bits: a library result against access and banked variables. */
void c24(short long a, short long c, unsigned char want, unsigned char want_eq)
{
  unsigned char got;
  g24 = a; h24 = 1; n24 = c; k24 = c;
  got = 0;
  if (g24 / h24 < n24) got |= 1;
  if (n24 < g24 / h24) got |= 2;
  if (k24 < g24 / h24) got |= 4;
  if (g24 / h24 < k24) got |= 8;
  if (g24 / h24 > n24) got |= 16;
  if (n24 > g24 / h24) got |= 32;
  if (k24 > g24 / h24) got |= 64;
  if (g24 / h24 > k24) got |= 128;
  check(got == want);
  got = 0;
  if (g24 / h24 == n24) got |= 1;
  if (n24 == g24 / h24) got |= 2;
  if (g24 / h24 == k24) got |= 4;
  if (k24 == g24 / h24) got |= 8;
  check(got == want_eq);
}

void cu24(unsigned short long a, unsigned short long c, unsigned char want, unsigned char want_eq)
{
  unsigned char got;
  gu24 = a; hu24 = 1; nu24 = c; ku24 = c;
  got = 0;
  if (gu24 / hu24 < nu24) got |= 1;
  if (nu24 < gu24 / hu24) got |= 2;
  if (ku24 < gu24 / hu24) got |= 4;
  if (gu24 / hu24 < ku24) got |= 8;
  if (gu24 / hu24 > nu24) got |= 16;
  if (nu24 > gu24 / hu24) got |= 32;
  if (ku24 > gu24 / hu24) got |= 64;
  if (gu24 / hu24 > ku24) got |= 128;
  check(got == want);
  got = 0;
  if (gu24 / hu24 == nu24) got |= 1;
  if (nu24 == gu24 / hu24) got |= 2;
  if (gu24 / hu24 == ku24) got |= 4;
  if (ku24 == gu24 / hu24) got |= 8;
  check(got == want_eq);
}

/* 24 bits: a library result against constants of either sign. */
void k24s(short long a, unsigned char want)
{
  unsigned char got;
  g24 = a; h24 = 1;
  got = 0;
  if (g24 / h24 < -1000) got |= 1;
  if (-1000 < g24 / h24) got |= 2;
  if (g24 / h24 > 1000) got |= 4;
  if (1000 > g24 / h24) got |= 8;
  if (g24 / h24 < 1000) got |= 16;
  if (g24 / h24 > -1000) got |= 32;
  if (-1000 > g24 / h24) got |= 64;
  if (1000 < g24 / h24) got |= 128;
  check(got == want);
}

/* Unsigned, equal to a constant, and the library's A registers nonzero. */
void k24u(unsigned short long a, unsigned char want)
{
  unsigned char got;
  gu24 = a; hu24 = 1; gl = a; hl = 1;
  got = 0;
  if (gu24 / hu24 < 1000) got |= 1;
  if (1000 < gu24 / hu24) got |= 2;
  if (gu24 / hu24 > 1000) got |= 4;
  if (1000 > gu24 / hu24) got |= 8;
  if (gu24 / hu24 == 0x123456) got |= 16;
  if (0x123456 == gu24 / hu24) got |= 32;
  if (gu24 / hu24) got |= 64;
  if (gl / hl) got |= 128;
  check(got == want);
}
)";

// Takes a long so that one helper covers signed values such as -8388608 and unsigned ones up to
// 0xFFFFFF. The text is decimal, so callers that need an unsigned C constant append the u
// themselves.
std::string num(long v) { return std::to_string(v); }

// ORs together the masks of the parts whose condition holds. A mask may carry several bits because
// the C functions test one relation in several forms: for c8(0, 1) only a < w holds, its mask is 1
// + 2, and the result is 3.
unsigned bits(std::initializer_list<std::pair<bool, unsigned>> parts) {
  unsigned v = 0;
  for (auto [on, b] : parts)
    if (on) v |= b;
  return v;
}

// Writes the calls that main makes for kCompares, each with the result bits the host predicts. The
// number given with each call is the number of check() statements in the called C function (three
// in c8, two in e16, c24 and cu24, one in the others), so a check added there needs the number
// changed here.
CheckCalls compare_calls() {
  CheckCalls c;
  // 127 against 128 and 0 against 255 change their order if the bytes are compared as signed. The
  // pairs with a = 1 are the ones that turn on the three tests against the constant 1.
  const std::pair<int, int> bytes[] = {{0, 0},   {0, 1},     {1, 0},     {1, 1}, {255, 0},
                                       {0, 255}, {127, 128}, {128, 127}, {1, 2}, {200, 200}};
  for (auto [a, w] : bytes) {
    // The bits follow the order of the tests in c8. For (1, 0), a > w gives 4 and a == 1 gives
    // 224, together 228. Without a == 1 the largest value is 24, for equal bytes, which is why c8
    // can use want >= 32 to check 1 == y.
    const unsigned want = bits({{a < w, 1 + 2}, {a > w, 4}, {a == w, 8 + 16}, {a == 1, 32 + 64 + 128}});
    c.add("c8(" + num(a) + ", " + num(w) + ", " + num(want) + ")", 3);
  }
  // The unequal pairs differ in the low byte alone, in the high byte alone or in both, so an
  // equality test that looked at one byte only would miss one of them.
  const std::pair<unsigned, unsigned> words[] = {{0x1234, 0x1234}, {0x1234, 0x1235}, {0x1234, 0x1334}, {0, 0},
                                                 {0xFFFF, 0xFFFF}, {0xFF00, 0x00FF}, {0x00FF, 0xFFFF}};
  // No expected value is passed, since e16 derives 15 or 0 from a == b on its parameters. The u
  // keeps values above 32767 unsigned in the 16-bit program.
  for (auto [a, b] : words) c.add("e16(" + num(a) + "u, " + num(b) + "u)", 2);
  // No bits, all bits, each of the eight tested bits alone, then a mixed pattern and its
  // complement. A test that reads the wrong byte or the wrong bit shows up in the single-bit
  // values.
  const unsigned masks[] = {0, 0xFFFF, 0x0004, 0x0100, 0x0080, 0x8000, 0x0001, 0x0200, 0x0040, 0x4000, 0x1234, 0xEDCB};
  for (unsigned a : masks) {
    // One part for each test in m16, in the same order. 0x1234 has 0x0004 and 0x0200 set among the
    // tested bits, which gives 1 + 32 = 33; its complement 0xEDCB gives the other bits, 222.
    const unsigned want = bits({{(a & 0x0004) != 0, 1},
                                {(a & 0x0100) != 0, 2},
                                {(a & 0x0080) != 0, 4},
                                {(a & 0x8000) != 0, 8},
                                {(a & 0x0001) != 0, 16},
                                {(a & 0x0200) != 0, 32},
                                {(a & 0x0040) != 0, 64},
                                {(a & 0x4000) != 0, 128}});
    c.add("m16(" + num(a) + "u, " + num(want) + ")", 1);
  }
  // Both ends of the signed 24-bit range, the step across zero, and neighbours such as 65536 and
  // 65535 where the upper byte decides against the two lower ones. -8388608 minus 8388607 wraps to
  // 1 in 24 bits, so the sign of the difference alone does not give the order.
  const std::pair<long, long> signed24[] = {{-8388608, 8388607},
                                            {8388607, -8388608},
                                            {-1, 0},
                                            {0, -1},
                                            {5, 5},
                                            {-5, -5},
                                            {65536, 65535},
                                            {-65536, -65535},
                                            {8388607, 8388606},
                                            {-8388608, -8388608},
                                            {0x00FF00, 0x010000}};
  // Values from 0x800000 up would be negative as signed 24-bit numbers, so 0x800000 against
  // 0x7FFFFF and 0xFFFFFF against 0 come out the other way round if the compare is signed.
  const std::pair<long, long> unsigned24[] = {{0, 0xFFFFFF},        {0xFFFFFF, 0},        {0x10000, 0xFFFF},   {5, 5},
                                              {0x800000, 0x7FFFFF}, {0x123456, 0x123457}, {0xFFFFFF, 0xFFFFFF}};
  // Serves both c24 and cu24, which test the relations in the same bit order. Each order is
  // written four ways there, with the quotient on either side and with the access or the banked
  // variable: a < b gives 105, a > b gives 150, and equal values give 0 with all four equality
  // bits, 15.
  auto order24 = [&](const char* f, long a, long b) {
    const unsigned want = bits({{a < b, 1 + 8 + 32 + 64}, {a > b, 2 + 4 + 16 + 128}});
    c.add(std::string(f) + "(" + num(a) + ", " + num(b) + ", " + num(want) + ", " + num(a == b ? 15 : 0) + ")", 2);
  };
  for (auto [a, b] : signed24) order24("c24", a, b);
  for (auto [a, b] : unsigned24) order24("cu24", a, b);
  // Each constant in k24s, -1000 and 1000, is met exactly and from one below and one above, where
  // a strict compare taken as "or equal" changes the result.
  const long ks[] = {-8388608, -1001, -1000, -999, -1, 0, 999, 1000, 1001, 8388607};
  for (long a : ks) {
    // For a = 1000 only the two tests against -1000 hold, giving 2 + 32 = 34; for a = 0 the result
    // is 2 + 8 + 16 + 32 = 58.
    const unsigned want = bits({{a < -1000, 1},
                                {-1000 < a, 2},
                                {a > 1000, 4},
                                {1000 > a, 8},
                                {a < 1000, 16},
                                {a > -1000, 32},
                                {-1000 > a, 64},
                                {1000 < a, 128}});
    c.add("k24s(" + num(a) + ", " + num(want) + ")", 1);
  }
  // 0x103E8 has the same low 16 bits as 1000 and differs only in the top byte, and 0x800000 is
  // nonzero only in its top byte, so the compares and the truth tests must take in all three
  // bytes.
  const long ku[] = {0, 1, 999, 1000, 1001, 0x123456, 0x123457, 0x800000, 0xFFFFFF, 0x103E8};
  for (long a : ku) {
    // The last part covers two tests of k24u, the 24-bit and the 32-bit quotient used directly as
    // conditions. For 0 the result is 1 + 8 = 9; for 0x103E8 it is 2 + 4 + 64 + 128 = 198.
    const unsigned want = bits(
        {{a < 1000, 1}, {1000 < a, 2}, {a > 1000, 4}, {1000 > a, 8}, {a == 0x123456, 16 + 32}, {a != 0, 64 + 128}});
    c.add("k24u(" + num(a) + ", " + num(want) + ")", 1);
  }
  return c;
}

// 16-bit arithmetic. Every operation is a statement of the function
// `ar(a, b, u)`: s (frame offset 0), t (offset 2) and c (offset 4) hold a,
// a and u, nw and gw hold b, gu1 holds u. Each put(x) compares x with the
// next entry of a table the host fills from `value` for each call.
struct Op {
  // May hold several C statements, without the last semicolon, which arithmetic_program() adds.
  // Every entry in the list calls put once, and must, because one expected value is stored per
  // entry and a missing or extra put would shift all the later compares.
  std::string statement;  // C text, with at most one put
  // May return more than 16 bits, such as a carry or a wrapped negative value; table() keeps the
  // low 16 bits, which is what put compares.
  std::function<unsigned(unsigned a, unsigned b, unsigned u)> value;
};

// The step through uint16_t drops a carry out of the 16-bit sum before the sign is read: 0x8000 +
// 0x7FFF gives -1, and 0x7FFF + 0x8001 gives 0.
int s16(unsigned v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The order of the entries matters. They run one after another within a single call of ar and
// share s, t, nw and gw, so an entry that changes nw or gw sets it back to b. The entries that are
// just put(s) or put(t) read what the postfix operation before them left in the slot. The last
// entry of the fixed list restores t to a, which the divisions added after it rely on.
std::vector<Op> arithmetic_ops() {
  // The two quotients by 256 differ for negative values: with a = 0xFFFF the unsigned one is 255,
  // the high byte, while the signed one is -1 / 256, which truncates to 0. Both are stored in the
  // byte gu2, hence the mask in the signed case.
  std::vector<Op> ops = {
      {"nv = s + nw; put(nv)", [](unsigned a, unsigned b, unsigned) { return a + b; }},
      {"nv = nw & s; put(nv)", [](unsigned a, unsigned b, unsigned) { return a & b; }},
      {"gv = s | gw; put(gv)", [](unsigned a, unsigned b, unsigned) { return a | b; }},
      {"gv = gw ^ s; put(gv)", [](unsigned a, unsigned b, unsigned) { return a ^ b; }},
      {"nv = t + nw; put(nv)", [](unsigned a, unsigned b, unsigned) { return a + b; }},
      {"nv = nw ^ t; put(nv)", [](unsigned a, unsigned b, unsigned) { return a ^ b; }},
      {"gv = t & gw; put(gv)", [](unsigned a, unsigned b, unsigned) { return a & b; }},
      {"gv = gw + t; put(gv)", [](unsigned a, unsigned b, unsigned) { return a + b; }},
      {"nv = t + gu1; put(nv)", [](unsigned a, unsigned, unsigned u) { return a + u; }},
      {"nv = t & gu1; put(nv)", [](unsigned a, unsigned, unsigned u) { return a & u; }},
      {"nv = t | gu1; put(nv)", [](unsigned a, unsigned, unsigned u) { return a | u; }},
      {"nv = t ^ gu1; put(nv)", [](unsigned a, unsigned, unsigned u) { return a ^ u; }},
      {"nv = nw - s; put(nv)", [](unsigned a, unsigned b, unsigned) { return b - a; }},
      {"nv = gw - s; put(nv)", [](unsigned a, unsigned b, unsigned) { return b - a; }},
      {"gv = nw - s; put(gv)", [](unsigned a, unsigned b, unsigned) { return b - a; }},
      {"gv = s - gw; put(gv)", [](unsigned a, unsigned b, unsigned) { return a - b; }},
      {"gv = s - nw; put(gv)", [](unsigned a, unsigned b, unsigned) { return a - b; }},
      {"nv = s - gw; put(nv)", [](unsigned a, unsigned b, unsigned) { return a - b; }},
      {"nv = s - nw; put(nv)", [](unsigned a, unsigned b, unsigned) { return a - b; }},
      {"nv = nw - t; put(nv)", [](unsigned a, unsigned b, unsigned) { return b - a; }},
      {"gv = gw - t; put(gv)", [](unsigned a, unsigned b, unsigned) { return b - a; }},
      // In place: the destination is the RAM operand.
      {"nw = nw + s; put(nw); nw = b", [](unsigned a, unsigned b, unsigned) { return a + b; }},
      {"nw = nw - s; put(nw); nw = b", [](unsigned a, unsigned b, unsigned) { return b - a; }},
      {"nw = nw - t; put(nw); nw = b", [](unsigned a, unsigned b, unsigned) { return b - a; }},
      {"gw = gw | t; put(gw); gw = b", [](unsigned a, unsigned b, unsigned) { return a | b; }},
      // Without the library.
      {"ni = (int)s * -1; put(ni)", [](unsigned a, unsigned, unsigned) { return 0u - a; }},
      {"ni = (int)c * (int)2; put(ni)", [](unsigned, unsigned, unsigned u) { return 2 * u; }},
      {"gu2 = t / 256; put(gu2)", [](unsigned a, unsigned, unsigned) { return a >> 8; }},
      {"gu2 = (int)t / 256; put(gu2)", [](unsigned a, unsigned, unsigned) { return (s16(a) / 256) & 0xFF; }},
      // ++ and -- of the slots at offsets 0 and 2.
      {"s = a; s++; put(s)", [](unsigned a, unsigned, unsigned) { return a + 1; }},
      {"s = a; s--; put(s)", [](unsigned a, unsigned, unsigned) { return a - 1; }},
      {"t = a; ++t; put(t)", [](unsigned a, unsigned, unsigned) { return a + 1; }},
      {"t = a; --t; put(t)", [](unsigned a, unsigned, unsigned) { return a - 1; }},
      {"s = a; gv = s++; put(gv)", [](unsigned a, unsigned, unsigned) { return a; }},
      {"put(s)", [](unsigned a, unsigned, unsigned) { return a + 1; }},
      {"t = a; gv = t--; put(gv)", [](unsigned a, unsigned, unsigned) { return a; }},
      {"put(t)", [](unsigned a, unsigned, unsigned) { return a - 1; }},
      {"s = a; gv = ++s; put(gv); s = a", [](unsigned a, unsigned, unsigned) { return a + 1; }},
      {"t = a; gv = ++t; put(gv)", [](unsigned a, unsigned, unsigned) { return a + 1; }},
      {"t = a; gv = t++; put(gv)", [](unsigned a, unsigned, unsigned) { return a; }},
      {"t = a; gv = --t; put(gv); t = a", [](unsigned a, unsigned, unsigned) { return a - 1; }},
  };
  // Quotients and remainders of a computed value by constants, into an
  // access and a banked place.
  // The destinations alternate between the constants.
  const char* access_signed = "ni = ((int)t + (int)nw)";
  // The casts make the division signed, as t and gw are unsigned. The text must begin with the
  // two-letter destination, which the loop cuts out again for put.
  const char* banked_signed = "gi = ((int)t + (int)gw)";
  // Swaps the places of quotient and remainder after each constant. The signed list has eight
  // constants, so flip is false again when the unsigned loop starts.
  bool flip = false;
  // Host and program both truncate towards zero, and the remainder takes the sign of the dividend.
  // A sum of 0xFFFF is -1: divided by 7 it leaves quotient 0 and remainder -1, which the table
  // holds as 65535.
  for (int k : {7, -7, 1, -1, 2, 256, -256, 1000}) {
    const std::string kt = " (" + num(k) + "); ";
    // k is captured by value because the function is kept in the Op and called after this loop has
    // ended.
    auto div = [k](unsigned a, unsigned b, unsigned) { return static_cast<unsigned>(s16(a + b) / k); };
    auto mod = [k](unsigned a, unsigned b, unsigned) { return static_cast<unsigned>(s16(a + b) % k); };
    const std::string d = flip ? banked_signed : access_signed;
    const std::string m = flip ? access_signed : banked_signed;
    // For k = 7 with flip false this yields "ni = ((int)t + (int)nw) / (7); put(ni)". The
    // semicolon within kt ends the assignment before the put.
    ops.push_back({d + " /" + kt + "put(" + d.substr(0, 2) + ")", div});
    ops.push_back({m + " %" + kt + "put(" + m.substr(0, 2) + ")", mod});
    flip = !flip;
  }
  const char* access_unsigned = "nv = (t + nw)";
  const char* banked_unsigned = "gv = (t + gw)";
  // 40000 does not fit a signed 16-bit int, so it needs a truly unsigned division: a sum of 0xFFFF
  // gives quotient 1 and remainder 25535.
  for (unsigned k : {7u, 1u, 8u, 256u, 40000u, 3u}) {
    const std::string kt = " " + num(k) + "u; ";
    // The program's sum wraps at 16 bits before it is divided, so the host must mask first: 0xFFFF
    // + 1 is 0 there, and 0 / 7 is 0, whereas 65536 / 7 would be 9362.
    auto div = [k](unsigned a, unsigned b, unsigned) { return ((a + b) & 0xFFFF) / k; };
    auto mod = [k](unsigned a, unsigned b, unsigned) { return ((a + b) & 0xFFFF) % k; };
    const std::string d = flip ? banked_unsigned : access_unsigned;
    const std::string m = flip ? access_unsigned : banked_unsigned;
    ops.push_back({d + " /" + kt + "put(" + d.substr(0, 2) + ")", div});
    ops.push_back({m + " %" + kt + "put(" + m.substr(0, 2) + ")", mod});
    flip = !flip;
  }
  return ops;
}

// The values of a table, as the initialiser of a program-memory array.
std::string table(const std::vector<unsigned>& values) {
  std::string t;
  // Starts a new line after every twelve entries. The comma after the last entry is allowed in a C
  // initialiser.
  for (std::size_t i = 0; i < values.size(); ++i) t += (i % 12 == 0 ? "\n  " : " ") + num(values[i] & 0xFFFF) + "u,";
  return t;
}

// The two members belong together: the table within source is laid out for exactly these calls in
// exactly this order.
struct Arithmetic {
  std::string source;  // the function ar, the table, put
  CheckCalls calls;
};

// The operations for each (a, b, u): carries through both bytes, signed
// and unsigned limits, a zero high or low byte.
Arithmetic arithmetic_program() {
  struct Case {
    unsigned a, b, u;
  };
  // In the first case the low bytes, 0x34 + 0xED, carry into the high byte and give 0x2221. A u of
  // 0x80 or more shows whether a byte is widened without its sign: 2 * 0x80 must be 256.
  const Case cases[] = {{0x1234, 0x0FED, 0x9A}, {0xFFFF, 0x0001, 0xFF}, {0x0000, 0xFFFF, 0x00},
                        {0x8000, 0x7FFF, 0x80}, {0x00FF, 0x0100, 0x01}, {0x7FFF, 0x8001, 0x7F}};
  const std::vector<Op> ops = arithmetic_ops();
  Arithmetic p;
  std::string body;
  // All cases share this one body, so the statements depend on the case only through a, b and u.
  for (const Op& op : ops) body += "  " + op.statement + ";\n";
  std::vector<unsigned> want;
  // Cases outside and operations inside, the order in which the put calls use up the table.
  // Swapping the loops would pair results with the wrong entries.
  for (const Case& k : cases) {
    for (const Op& op : ops) want.push_back(op.value(k.a, k.b, k.u));
    // Each operation makes one put and each put one check, so a call accounts for as many checks
    // as there are operations.
    p.calls.add("ar(" + num(k.a) + "u, " + num(k.b) + "u, " + num(k.u) + ")", static_cast<unsigned>(ops.size()));
  }
  // The index next runs on from one call of ar to the next and is not reset, so main must call the
  // cases in table order and nothing else may call put. The assignments ahead of the body set up
  // the values that the first operations expect.
  p.source = "rom const unsigned int want[] = {" + table(want) +
             "\n};\nunsigned int next;\n"
             "void put(unsigned int v)\n{\n  check(v == want[next]);\n  next++;\n}\n\n"
             "void ar(unsigned int a, unsigned int b, unsigned char u)\n{\n"
             "  auto unsigned int s;\n  auto unsigned int t;\n  auto unsigned char c;\n"
             "  s = a; t = a; c = u;\n  nw = b; gw = b; gu1 = u;\n" +
             body + "}\n";
  return p;
}

// 2 * u of a byte at frame offset 0.
constexpr const char* kDouble = R"(
void dbl(unsigned char u, unsigned int want)
{
  auto unsigned char c;
  c = u;
  ni = (int)c * (int)2;
  check(ni == want);
}
)";

// From 0x80 up the doubled value needs a second byte, 0x80 giving 256 and 0xFF giving 510. A
// result cut to one byte or a sign-extended operand fails there.
CheckCalls double_calls() {
  CheckCalls c;
  for (unsigned u : {0u, 1u, 0x7Fu, 0x80u, 0xFFu}) c.add("dbl(" + num(u) + ", " + num(2 * u) + "u)", 1);
  return c;
}

// The parameter pairs a storage-class option with an optimizer setting. The tests supply only C
// functions and calls; building, running and judging the program are shared here.
class TradSlot16Test : public TempDirTest, public ::testing::WithParamInterface<Param> {
 protected:
  // `what` names check n (1 up) for the failure message.
  void expect_checks(const std::string& functions, const CheckCalls& calls,
                     const std::function<std::string(unsigned)>& what = nullptr) {
    // Build and run are asserted, because the later steps read the object file and the variables
    // of the finished run; the search for extended instructions is only expected, so the run still
    // takes place if it finds some.
    CProgram prog(dir(), Target::NonExtended);
    // The order is needed by C: check() and the shared variables must be declared before the
    // functions that use them, and main comes last. zt_done is set after the last call, so it
    // tells a complete run from one that stopped on the way.
    const std::string source =
        std::string(kZtCheck) + kPrelude + functions + "\nvoid main(void)\n{\n" + calls.text + "  zt_done = 0x5A;\n}\n";
    const std::vector<std::string> options =
        with_setting({std::get<0>(GetParam()), "-I" + fixture("corpus")}, std::get<1>(GetParam()));
    ASSERT_TRUE(prog.build(source, options));
    EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
    ASSERT_TRUE(prog.run(40'000'000));
    // Zero means that no check failed, which works because the checks are numbered from 1. what is
    // tested before it is called, since calling an empty std::function throws.
    const unsigned failed = prog.value("zt_fail", 2);
    expect_zt_results(prog, calls.count, failed != 0 && what ? what(failed) : std::string("the program"));
  }
};

TEST_P(TradSlot16Test, ComparesOfSlotsAndLibraryResultsAtTheirLimits) { expect_checks(kCompares, compare_calls()); }

// -sco compiles the arithmetic program to the same object as -scs, which
// runs for both.
class TradSlot16ArithmeticTest : public TradSlot16Test {};

TEST_P(TradSlot16ArithmeticTest, SixteenBitArithmeticOnSlotsMatchesTheHost) {
  const Arithmetic p = arithmetic_program();
  // A copy, so that p.calls.count still holds the number of checks in ar alone when the lambda
  // below uses it to tell ar from dbl.
  CheckCalls calls = p.calls;
  const CheckCalls doubles = double_calls();
  // Text and count must grow together, or the expected number of checks would not match the calls
  // in main.
  calls.text += doubles.text;
  calls.count += doubles.count;
  const std::vector<Op> ops = arithmetic_ops();
  // Turns a check number back into its case and statement. With N operations, checks 1 to N belong
  // to call 0 and check N + 1 is the first statement of call 1, hence the n - 1. Numbers beyond
  // those of ar belong to the dbl calls, which were appended after them.
  expect_checks(p.source + kDouble, calls, [&](unsigned n) {
    return n <= p.calls.count ? "call " + num((n - 1) / ops.size()) + " of ar, " + ops[(n - 1) % ops.size()].statement
                              : std::string("dbl");
  });
}

// The arithmetic test has a fixture class of its own so that it can be given a shorter list of
// storage classes than the compares.
INSTANTIATE_TEST_SUITE_P(Classes, TradSlot16Test, classes_and_settings(), class_and_setting_name);
INSTANTIATE_TEST_SUITE_P(Classes, TradSlot16ArithmeticTest, classes_and_settings({"-sca", "-scs"}),
                         class_and_setting_name);

// The rules chosen for the programs above, by the selector trace of the
// compiler program: each of these rules is reached.
class TradSlot16Rules : public TempDirTest {};

TEST_F(TradSlot16Rules, TheProgramsReachTheSlotAndRegisterRules) {
  // main is empty because this program is only compiled, never run: the functions need to be
  // defined, not called, for the selector to work on them. kDouble is included for the byte at
  // frame offset 0, as c in ar lies beyond it.
  write_file(path("p.c"), std::string(kZtCheck) + kPrelude + kCompares + arithmetic_program().source + kDouble +
                              "void main(void) {}\n");
  const RunResult run = run_tool("zorvan-traditional", {"-x", "-I" + fixture("corpus"), "p.c"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The rules of the whole program are collected in one set, so a rule counts as reached whichever
  // function led to it.
  const std::set<int> reduced = traced_rules(run.out);
  // These are rule numbers of the grammar as the trace reports them, so they have to follow any
  // renumbering of the grammar.
  const int compares[] = {1680, 1681, 1686, 1690, 1691, 1695, 1696, 1697, 1698, 1762, 1763, 1764, 1765, 1783,
                          1784, 1785, 1786, 1795, 1796, 1797, 1798, 1815, 1816, 1817, 1818, 1827, 1832, 1841,
                          1842, 1843, 1844, 1847, 1851, 1859, 1860, 1861, 1862, 1871, 1876, 1885, 1886, 1887,
                          1888, 1891, 1895, 1902, 1903, 1904, 1905, 1915, 1920, 1927, 2054};
  const int arithmetic[] = {977,  978,  979,  980,  981,  982,  983,  984,  993,  1058, 1059, 1072, 1073,
                            1075, 1076, 1077, 1078, 1079, 1114, 1117, 1118, 1147, 1148, 1160, 1161, 1166,
                            1174, 1175, 1182, 1183, 1196, 1197, 1198, 1199, 1212, 1213, 1214, 1215};
  // Expectations rather than assertions, so that one run reports every rule that was not reached.
  for (int rule : compares) EXPECT_TRUE(reduced.count(rule)) << "rule " << rule << " not reduced";
  for (int rule : arithmetic) EXPECT_TRUE(reduced.count(rule)) << "rule " << rule << " not reduced";
  // The signed quotient by 256 is not the slot's high byte.
  EXPECT_FALSE(reduced.count(1153));
}

}  // namespace
}  // namespace zvtest::trad_slot16_test
