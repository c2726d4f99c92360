// Compound byte assignments on stack slots, 24- and 32-bit arithmetic
// through the access-RAM math library, one-bit fields changed by a
// constant and members of returned four-byte structures in C programs of
// the non-extended compiler program, run on the simulator in non-extended
// mode with each storage class and optimizer setting; and the rules of the
// non-extended grammar that these programs reduce by.

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest {
namespace {

using Target = CProgram::Target;
using Param = std::tuple<const char*, OptimizerSetting>;

// One-bit fields changed by a constant through a pointer and in an auto
// structure; the other fields of the byte keep their values.
constexpr const char* kOneBitFields = R"(/* zt-checks: 8 */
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

class TradCompound8Test : public TempDirTest, public ::testing::WithParamInterface<Param> {
 protected:
  void expect_program(const std::string& source, Target target = Target::NonExtended) {
    CProgram prog(dir(), target);
    std::vector<std::string> options = {std::get<0>(GetParam()), "-I" + fixture("corpus")};
    ASSERT_TRUE(prog.build(source, with_setting(options, std::get<1>(GetParam()))));
    if (target == Target::NonExtended)
      EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
    ASSERT_TRUE(prog.run()) << prog.listing();
    expect_zt_results(prog, zt_stated_checks(source), "the program");
  }
};

TEST_P(TradCompound8Test, OneBitFields) { expect_program(kOneBitFields); }
TEST_P(TradCompound8Test, OneBitFieldsExtended) { expect_program(kOneBitFields, Target::Extended); }
TEST_P(TradCompound8Test, FourByteResults) { expect_program(kFourByteResults); }

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param) + 3) + "_Opt" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Classes, TradCompound8Test,
                         ::testing::Combine(::testing::Values("-sca", "-scs", "-sco"),
                                            ::testing::ValuesIn(kOptimizerSettings)),
                         param_name);

}  // namespace
}  // namespace zvtest
