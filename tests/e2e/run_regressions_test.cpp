// Regressions of the extended compiler program found by running compiled C:
// each case is the smallest source that showed a wrong result, compiled by
// `zorvan --extended` at both optimizer settings, linked with the start-up
// fixtures and the math library, and run on the simulator; the test reads
// the globals the program stored.

#include <cstdint>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest::run_regressions_test {
namespace {

struct Expect {
  const char* symbol;
  int bytes;
  std::uint32_t value;
};

struct Case {
  const char* name;
  const char* source;
  std::vector<Expect> expect;
  std::vector<std::string> options = {};
};

const Case kCases[] = {
    // A float constant cast to a signed integer type folded into a constant
    // of the unsigned type of that size, so widening it afterwards filled
    // with zeros: (int)-3.75f stored into a long gave 0x0000FFFD.
    {"FloatConstantCastKeepsSign",
     R"(long a, b, c;
int i;
void main(void)
{
  a = (int)-3.75f;
  b = (signed char)-1.0f;
  c = (short long)-2.5f;
  i = (signed char)-3.75f;
})",
     {{"a", 4, 0xFFFFFFFDu}, {"b", 4, 0xFFFFFFFFu}, {"c", 4, 0xFFFFFFFEu}, {"i", 2, 0xFFFDu}}},
    // A compound assignment converted its value to the target's type before
    // operating: c /= 200 divided by (signed char)200, u /= 256 by zero, a
    // promoted char value lost its range under -Oi+, and a float value on an
    // integer target was truncated first (i += 1.5f added 1).
    {"CompoundAssignmentKeepsTheValueWhole",
     R"(signed char c1 = 100, c2 = -100, c3 = 52;
unsigned char u1 = 10, u2 = 200, u8 = 221;
int i1 = -3, i2 = 7, i3 = 1000, i4 = -1;
unsigned int w = 50000U;
signed char arr[3] = { 90, 91, 92 };
unsigned char k = 1;
void main(void)
{
  c1 /= 200;
  c2 %= 300;
  c3 %= (int)u8;
  u1 /= 256;
  u2 %= 300;
  i1 += 1.5f;
  i2 *= 0.5f;
  i3 /= 2.5f;
  i4 -= 0.75f;
  w /= 70000L;
  arr[k] /= 1000;
  arr[k + 1] %= 200;
})",
     {{"c1", 1, 0},
      {"c2", 1, 0x9C},
      {"c3", 1, 52},
      {"u1", 1, 0},
      {"u2", 1, 200},
      {"i1", 2, 0xFFFF},
      {"i2", 2, 3},
      {"i3", 2, 400},
      {"i4", 2, 0xFFFF},
      {"w", 2, 0},
      {"arr", 3, 0x5C005A}}},
    // A compound assignment done as target = target op value compiled the
    // target's address twice with the same labels for a conditional or a
    // logical operator in it: the second copy's branches joined the first's
    // and the rest of the function was lost.
    {"CompoundByPartsIndexedByAConditional",
     R"(signed char a[2] = { 100, -100 };
int b[2] = { 7, 9 };
long sel = 1;
int i = 1, w = 3;
unsigned char j = 0, done;
void main(void)
{
  a[(sel ? i : j) & 1] /= w;
  b[sel && i] += 1.5f;
  done = 0x5A;
})",
     {{"a", 2, 0xDF64}, {"b", 4, 0x000A0007}, {"done", 1, 0x5A}}},
    // A divisor constant that the target's type holds was taken to divide
    // the same in place, but a negative signed target meets a wider
    // unsigned divisor sign-extended (-27 / 4UL keeps 0xF9, not the byte
    // division's 0x39) ...
    {"CompoundDivisionByAWiderUnsignedConstant",
     R"(signed char c1 = -27, c2 = -27;
int i1 = -7, i2 = -7;
void main(void)
{
  c1 /= 4UL;
  c2 /= (unsigned short long)4;
  i1 %= 7UL;
  i2 %= (unsigned short long)11;
})",
     {{"c1", 1, 0xF9}, {"c2", 1, 0xF9}, {"i1", 2, 4}, {"i2", 2, 9}}},
    // ... and with -Oi+ a char target and a char divisor of the other
    // signedness both become int: a signed division, and a negative
    // divisor stays negative.
    {"CompoundDivisionPromotesBothChars",
     R"(signed char c1 = -27, c2 = -27;
unsigned char u1 = 200, u2 = 200;
void main(void)
{
  c1 /= (unsigned char)4;
  c2 %= (unsigned char)4;
  u1 /= (signed char)-1;
  u2 /= -1;
})",
     {{"c1", 1, 0xFA}, {"c2", 1, 0xFD}, {"u1", 1, 0x38}, {"u2", 1, 0x38}},
     {"-Oi+"}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

using Param = std::tuple<Case, OptimizerSetting>;

class RunRegression : public TempDirTest, public ::testing::WithParamInterface<Param> {};

TEST_P(RunRegression, ComputesWhatCSays) {
  const Case& c = std::get<0>(GetParam());
  CProgram prog(dir());
  prog.add_object(ZV_MATHLIB_LIB);
  ASSERT_TRUE(prog.build(c.source, with_setting(c.options, std::get<1>(GetParam()))));
  ASSERT_TRUE(prog.run());
  for (const Expect& e : c.expect) EXPECT_EQ(prog.value(e.symbol, e.bytes), e.value) << e.symbol;
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunRegression,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kOptimizerSettings)),
                         param_name);

}  // namespace
}  // namespace zvtest::run_regressions_test
