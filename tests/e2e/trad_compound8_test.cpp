// Compound byte assignments on stack slots, 24- and 32-bit arithmetic
// through the access-RAM math library, one-bit fields changed by a
// constant and members of returned four-byte structures in C programs of
// the non-extended compiler program, run on the simulator in non-extended
// mode with each storage class and optimizer setting; and the rules of the
// non-extended grammar that these programs reduce by.

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest::trad_compound8_test {
namespace {

using Target = CProgram::Target;
using Param = std::tuple<const char*, OptimizerSetting>;

// One-bit fields changed by a constant (and shifted) through a pointer and
// in an auto structure; the other fields of the byte keep their values.
constexpr const char* kOneBitFields = R"(/* zt-checks: 9 */
#define ZT_MAIN
#include "zt.h"

struct ob { unsigned char a:1; unsigned char b:1; unsigned char c:6; };
struct ob gob;

void through(struct ob *p)
{
  p->a |= 1;
  p->b ^= 1;
  p->c += 1;
}

void shifted(struct ob *p)
{
  p->a <<= 1;
  p->b >>= 1;
}

void fields(void)
{
  auto unsigned char pad;
  auto struct ob s;
  gob.a = 0; gob.b = 1; gob.c = 9;
  through(&gob);
  CHECK(1, gob.a == 1 && gob.b == 0 && gob.c == 10);
  gob.a &= 0;
  gob.b += 3;
  CHECK(2, gob.a == 0 && gob.b == 1 && gob.c == 10);
  pad = 0x55;
  s.a = 0; s.b = 0; s.c = 33;
  s.a |= 1;
  CHECK(3, s.a == 1 && s.b == 0 && s.c == 33);
  s.b ^= 3;
  CHECK(4, s.a == 1 && s.b == 1 && s.c == 33);
  s.a &= 2;
  CHECK(5, s.a == 0 && s.b == 1);
  s.b += 1;
  CHECK(6, s.b == 0 && s.a == 0 && s.c == 33);
  s.a -= 1;
  CHECK(7, s.a == 1 && s.b == 0);
  through(&s);
  CHECK(8, s.a == 1 && s.b == 1 && s.c == 34 && pad == 0x55);
  shifted(&s);
  CHECK(9, s.a == 0 && s.b == 0 && s.c == 34);
}

void main(void)
{
  fields();
  zt_done = 0x5A;
}
)";

// Members of four-byte structures returned by calls.
constexpr const char* kFourByteResults = R"(/* zt-checks: 6 */
#define ZT_MAIN
#include "zt.h"

struct q4 { unsigned char a; unsigned char b; unsigned char c; unsigned char d; };
struct w4 { int lo; int hi; };
struct c3 { unsigned char a; int b; unsigned char c; };

struct q4 mk4(unsigned char v) { struct q4 r; r.a = v; r.b = v + 1; r.c = v + 2; r.d = v + 3; return r; }
struct w4 mkw(int v) { struct w4 r; r.lo = v; r.hi = -v; return r; }

void results(void)
{
  auto unsigned char x;
  auto int w;
  x = mk4(10).c;
  CHECK(1, x == 12);
  CHECK(2, mk4(20).d == 23);
  CHECK(3, mk4(30).b == 31);
  CHECK(4, mk4(40).a == 40);
  w = mkw(1234).hi;
  CHECK(5, w == -1234);
  CHECK(6, mkw(-7).lo == -7);
}

void main(void)
{
  results();
  zt_done = 0x5A;
}
)";

// Compound byte assignments on auto locals and parameters: with a value in
// W, a slot, a global, the slot itself and constants (0xff and 0 also on
// slots past the first and on a volatile one, where the slot's offset is in
// W); the value of an assignment used on; a byte behind a pointer changed by
// a slot. Each
// result goes to out[] in turn; bytes() restores gv before it returns.
constexpr const char* kCompoundBytes = R"(unsigned char gv = 0x5c;
unsigned char out[80];
unsigned char idx;

void put(unsigned char v) { out[idx++] = v; }

void bytes(auto unsigned char x, auto unsigned char y)
{
  auto unsigned char s0;
  auto unsigned char t;
  auto unsigned char u;
  auto signed char sc;
  auto unsigned char *q;
  auto volatile unsigned char v;
  s0 = x; s0 += y + 1; put(s0);
  s0 = x; s0 -= y ^ 3; put(s0);
  s0 = x; s0 *= y + 2; put(s0);
  s0 = x; s0 &= y | 1; put(s0);
  t = x; t += y; put(t);
  t = x; t -= y; put(t);
  t = x; t &= gv; put(t);
  t = x; t |= s0; put(t);
  t = x; t ^= t; put(t);
  t = x; t *= y; put(t);
  t = x; t *= gv; put(t);
  t = x; t -= s0; put(t);
  t = x; u = (t += y); put(u); put(t);
  t = x; t |= 0x10; put(t);
  t = x; t &= 0xef; put(t);
  t = x; t ^= 0x80; put(t);
  t = x; t ^= 0xff; put(t);
  t = x; t += 1; put(t);
  t = x; t -= 1; put(t);
  t = x; t |= 0x35; put(t);
  t = x; t &= 0x35; put(t);
  t = x; t *= 4; put(t);
  t = x; t *= 0xf8; put(t);
  t = x; t |= 0xff; put(t);
  t = x; t &= 0; put(t);
  v = x; v |= 0xff; put(v);
  v = x; v &= 0; put(v);
  v = x; v |= 0; put(v);
  s0 = x; s0 |= 0x81; put(s0);
  s0 = x; s0 &= 0; put(s0);
  s0 = x; s0 -= 0xff; put(s0);
  s0 = x; s0 *= 2; put(s0);
  sc = x; sc *= -4; put(sc);
  sc = x; sc *= -128; put(sc);
  q = &gv; gv = x; *q += t; put(gv);
  q = &gv; gv = x; *q -= s0; put(gv);
  q = &gv; gv = y; *q *= s0; put(gv);
  q = &gv; gv = y; *q *= t; put(gv);
  q = &gv; gv = y; u = (*q ^= t); put(u);
  gv = 0x5c;
}

void main(void)
{
  bytes(0x37, 0xa2);
  bytes(0xc8, 0x05);
}
)";

// 24- and 32-bit arithmetic with an operand in the math library's
// registers or a constant: sums and differences with a call's result,
// products, quotients and remainders by constants computed in place, a
// remainder of a constant, a value in program memory with a constant.
constexpr const char* kLongArithmetic = R"(short long g24 = 0x012345;
unsigned short long gu24 = 0x00f00f;
rom long rc = 0x12345678;
#pragma udata long_results
long lout[64];
#pragma udata access long_vars
near long na, nb;
near unsigned long ua, ub;
#pragma udata
unsigned char li;

void lput(long v) { lout[li++] = v; }
short long id24(auto short long v) { return v; }
long id32(auto long v) { return v; }

void longs(auto short long a, auto short long b, auto long l, auto unsigned long ul)
{
  auto short long r;
  auto unsigned short long ur;
  auto long m;
  auto unsigned long um;
  r = id24(a) + g24; lput(r);
  r = g24 - id24(b); lput(r);
  r = id24(a) - g24; lput(r);
  r = id24(b) ^ g24; lput(r);
  r = a * b + g24; lput(r);
  r = a * 10; lput(r);
  r = a / 10; lput(r);
  r = a % 10; lput(r);
  r = b / -3; lput(r);
  ur = a; ur = ur / 16; lput(ur);
  ur = b; ur = ur % 100; lput(ur);
  ur = a; ur = ur * 3; lput(ur);
  m = l * 1000; lput(m);
  m = l / -7; lput(m);
  m = l % 7; lput(m);
  m = l % -7; lput(m);
  m = id32(l) * 100000; lput(m);
  m = id32(l) / 1000; lput(m);
  m = id32(l) % -9; lput(m);
  um = ul / 1000; lput(um);
  um = ul % 1000; lput(um);
  um = 1000000 % ul; lput(um);
  um = ul * 5; lput(um);
  m = rc & 0x0f0ff0f0; lput(m);
  m = rc + 0x00ff00ff; lput(m);
  m = rc ^ l; lput(m);
  nb = l; na = nb * 1000; lput(na);
  na = nb / 7; lput(na);
  na = nb % -7; lput(na);
  ub = ul; ua = ub * 1000; lput(ua);
  ua = ub / 7; lput(ua);
  ua = ub % 7; lput(ua);
}

void main(void)
{
  longs(1234, -77, 123456, 4000000);
  longs(-300000, 5, -99999, 37);
}
)";

// The results kCompoundBytes leaves in out[], computed on the host.
std::vector<std::uint32_t> expected_bytes() {
  std::vector<std::uint32_t> o;
  auto put = [&](unsigned v) { o.push_back(v & 0xffu); };
  const std::uint8_t inputs[2][2] = {{0x37, 0xa2}, {0xc8, 0x05}};
  for (const auto& in : inputs) {
    const unsigned x = in[0], y = in[1];
    unsigned gv = 0x5c, s0, t, u;
    s0 = (x + y + 1) & 0xff; put(s0);
    s0 = (x - (y ^ 3)) & 0xff; put(s0);
    s0 = (x * (y + 2)) & 0xff; put(s0);
    s0 = x & (y | 1); put(s0);
    put(x + y);
    put(x - y);
    put(x & gv);
    put(x | s0);
    put(0);
    put(x * y);
    put(x * gv);
    put(x - s0);
    t = (x + y) & 0xff; u = t; put(u); put(t);
    put(x | 0x10);
    put(x & 0xef);
    put(x ^ 0x80);
    put(x ^ 0xff);
    put(x + 1);
    put(x - 1);
    put(x | 0x35);
    put(x & 0x35);
    put(x * 4);
    t = (x * 0xf8) & 0xff; put(t);
    t = 0xff; put(t);
    t = 0; put(t);
    put(0xff);
    put(0);
    put(x);
    s0 = x | 0x81; put(s0);
    s0 = 0; put(s0);
    s0 = (x - 0xff) & 0xff; put(s0);
    s0 = (x * 2) & 0xff; put(s0);
    const int sc = static_cast<std::int8_t>(x);
    put(static_cast<unsigned>(sc * -4));
    put(static_cast<unsigned>(sc * -128));
    gv = (x + t) & 0xff; put(gv);
    gv = (x - s0) & 0xff; put(gv);
    gv = (y * s0) & 0xff; put(gv);
    gv = (y * t) & 0xff; put(gv);
    gv = y ^ t; put(gv);
  }
  return o;
}

// The results kLongArithmetic leaves in lout[], computed on the host: C's
// truncating division and remainder, values cut to 24 or 32 bits.
std::vector<std::uint32_t> expected_longs() {
  std::vector<std::uint32_t> o;
  const std::int64_t g24 = 0x012345;
  const std::int64_t rc = 0x12345678;
  auto s24 = [](std::int64_t v) { v &= 0xffffff; return v >= 0x800000 ? v - 0x1000000 : v; };
  auto s32 = [](std::int64_t v) { return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xffffffff))); };
  // lput() widens a 24-bit signed value with its sign, an unsigned one with
  // zeros.
  auto put = [&](std::int64_t v) { o.push_back(static_cast<std::uint32_t>(v & 0xffffffff)); };
  struct In { std::int64_t a, b, l; std::uint32_t ul; };
  const In inputs[2] = {{1234, -77, 123456, 4000000}, {-300000, 5, -99999, 37}};
  for (const In& in : inputs) {
    const std::int64_t a = in.a, b = in.b, l = in.l;
    const std::uint32_t ul = in.ul;
    put(s24(a + g24));
    put(s24(g24 - b));
    put(s24(a - g24));
    put(s24(b ^ g24));
    put(s24(s24(a * b) + g24));
    put(s24(a * 10));
    put(s24(a / 10));
    put(s24(a % 10));
    put(s24(b / -3));
    put((a & 0xffffff) / 16);
    put((b & 0xffffff) % 100);
    put(((a & 0xffffff) * 3) & 0xffffff);
    put(s32(l * 1000));
    put(s32(l / -7));
    put(s32(l % 7));
    put(s32(l % -7));
    put(s32(l * 100000));
    put(s32(l / 1000));
    put(s32(l % -9));
    put(ul / 1000);
    put(ul % 1000);
    put(1000000u % ul);
    put(static_cast<std::uint32_t>(ul * 5u));
    put(rc & 0x0f0ff0f0);
    put(rc + 0x00ff00ff);
    put(rc ^ l);
    put(s32(l * 1000));
    put(s32(l / 7));
    put(s32(l % -7));
    put(static_cast<std::uint32_t>(ul * 1000u));
    put(ul / 7);
    put(ul % 7);
  }
  return o;
}

class TradCompound8Test : public TempDirTest, public ::testing::WithParamInterface<Param> {
 protected:
  void expect_program(const std::string& source, Target target = Target::NonExtended) {
    CProgram prog(dir(), target);
    std::vector<std::string> options = {std::get<0>(GetParam()), "-I" + fixture("corpus")};
    ASSERT_TRUE(prog.build(source, with_setting(options, std::get<1>(GetParam()))));
    if (target == Target::NonExtended) {
      EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
    }
    ASSERT_TRUE(prog.run()) << prog.listing();
    expect_zt_results(prog, zt_stated_checks(source), "the program");
  }

  // Runs `source` built by the non-extended program and compares the
  // `bytes`-byte elements of the global array with `want`, the count of
  // results in the byte `count` too.
  void expect_results(const char* source, const char* array, int bytes, const char* count,
                      const std::vector<std::uint32_t>& want) {
    CProgram prog(dir(), Target::NonExtended);
    ASSERT_TRUE(prog.build(source, with_setting({std::get<0>(GetParam())}, std::get<1>(GetParam()))));
    EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value(count, 1), want.size());
    const long at = prog.address(array);
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(prog.sim().data_value(static_cast<std::uint32_t>(at + bytes * static_cast<long>(i)), bytes), want[i])
          << "result " << i;
  }
};

// -sco compiles these programs to the same objects as -scs, which runs for
// both.
class TradCompound8SlotTest : public TradCompound8Test {};
// The extended program compiles this one to the same object under every
// storage class: -sca runs for all three.
class TradCompound8ExtendedTest : public TradCompound8Test {};

TEST_P(TradCompound8SlotTest, CompoundBytesOnSlots) {
  expect_results(kCompoundBytes, "out", 1, "idx", expected_bytes());
}
TEST_P(TradCompound8SlotTest, LongArithmetic) { expect_results(kLongArithmetic, "lout", 4, "li", expected_longs()); }

TEST_P(TradCompound8SlotTest, OneBitFields) { expect_program(kOneBitFields); }
TEST_P(TradCompound8ExtendedTest, OneBitFieldsExtended) { expect_program(kOneBitFields, Target::Extended); }
TEST_P(TradCompound8Test, FourByteResults) { expect_program(kFourByteResults); }

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param) + 3) + "_Opt" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Classes, TradCompound8Test, classes_and_settings(), param_name);
INSTANTIATE_TEST_SUITE_P(Classes, TradCompound8SlotTest, classes_and_settings({"-sca", "-scs"}), param_name);
INSTANTIATE_TEST_SUITE_P(Classes, TradCompound8ExtendedTest, classes_and_settings({"-sca"}), param_name);


// The programs above compiled alone with auto locals: the rules of the
// non-extended grammar that their trees reduce by, in the selector trace.
class TradCompound8Trace : public TempDirTest {};

TEST_F(TradCompound8Trace, TheProgramsReduceByTheGrammarsOwnRules) {
  struct Expected {
    const char* source;
    std::vector<int> rules;
  };
  const Expected expected[] = {
      // Slot at offset k from a slot, from slot 0 and from W's kind of
      // sources; slot 0 with W; constants on both; products; a byte behind
      // FSR0 changed by a slot.
      {kCompoundBytes, {2156, 2158, 2159, 2163, 2164, 2173, 2230, 2237, 2240, 2241, 2290, 2295, 2296, 2303, 2325,
                        2329, 2388, 2391, 2393, 2396, 2397, 2424}},
      // 24-bit sums and differences with a call's result in the registers;
      // products, quotients and remainders by constants in place; the
      // remainder of a constant; the 32-bit ones in place on access-RAM
      // variables.
      {kLongArithmetic, {1235, 1269, 1271, 1302, 1314, 1322, 1328, 1334, 1340, 1454, 1468, 1478, 1485, 1494, 1501,
                         1504}},
      // One-bit fields of an auto structure changed by constants.
      {kOneBitFields, {2245, 2251}},
  };
  for (const Expected& e : expected) {
    write_file(path("t.c"), e.source);
    const RunResult r = run_tool("zorvan-traditional", {"-p", "ZNDB01", "-sca", "-I" + fixture("corpus"), "-x", "t.c"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::set<int> seen = traced_rules(r.out);
    for (int rule : e.rules) EXPECT_EQ(seen.count(rule), 1u) << "rule " << rule << " not reduced by";
  }
}

}  // namespace
}  // namespace zvtest::trad_compound8_test
