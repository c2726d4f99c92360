// C programs compiled by the non-extended compiler program (zorvan
// --no-extended), linked with the access-RAM math library fixtures and run
// on the simulator without the extended instruction set, with each storage
// class option and at both optimizer settings.

#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace zvtest {
namespace {

using Target = CProgram::Target;

// (storage class option, optimizer option)
class TradProgramTest : public TempDirTest,
                        public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
 protected:
  std::vector<std::string> options() const {
    std::vector<std::string> o;
    for (const char* option : {std::get<0>(GetParam()), std::get<1>(GetParam())})
      if (*option != '\0') o.push_back(option);
    return o;
  }
  // Builds and runs `source`, whose main counts its passed checks in `pass`
  // and its failed ones in `fail`, and expects `checks` passes.
  void expect_checks(const std::string& source, unsigned checks) {
    CProgram prog(dir(), Target::NonExtended);
    ASSERT_TRUE(prog.build(source, options()));
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value("fail", 2), 0u) << prog.listing();
    EXPECT_EQ(prog.value("pass", 2), checks) << prog.listing();
  }
};

// The checking helper every program below ends with.
constexpr const char* kCheck = R"(
unsigned int pass, fail;
void check(unsigned char ok)
{
  if (ok)
    pass++;
  else
    fail++;
}
)";

// Calls with parameters and locals, results of every width, a loop.
TEST_P(TradProgramTest, CallsFramesAndResults) {
  expect_checks(std::string(kCheck) + R"(
int total = 5;
unsigned char calls;

int add(int a, int b)
{
  int t;
  t = a + b;
  calls++;
  return t;
}

unsigned char pick(unsigned char a, unsigned char b, unsigned char which)
{
  unsigned char r;
  r = which ? a : b;
  return r;
}

void main(void)
{
  unsigned char i;
  int low = 0;
  for (i = 0; i < 10; i++) {
    if (i >= 6)
      total = add(total, i);
    else
      low = add(low, i);
  }
  check(total == 35);
  check(low == 15);
  check(add(-7, 3) == -4);
  check(calls == 11);
  check(pick(4, 9, 1) == 4);
  check(pick(4, 9, 0) == 9);
}
)",
                6);
}

INSTANTIATE_TEST_SUITE_P(Classes, TradProgramTest,
                         ::testing::Combine(::testing::Values("-sca", "-scs", "-sco"), ::testing::Values("", "-O-")),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param) + 3);
                           return name + (*std::get<1>(info.param) != '\0' ? "_OptOff" : "_OptOn");
                         });

}  // namespace
}  // namespace zvtest
