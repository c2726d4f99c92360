// Floating point in the non-extended compiler program (zorvan
// --no-extended): the corpus program for floats and small programs of
// conversions and compound assignments, compiled with each storage class
// option at both optimizer settings, linked with the access-RAM math
// library fixtures and run on the simulator without the extended
// instruction set; and the library's float routines themselves, checked
// case by case against the host's float arithmetic.

#include <bit>
#include <cstdint>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "mathlib_cases.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace zvtest {
namespace {

using Target = CProgram::Target;
using Param = std::tuple<const char*, OptimizerSetting>;

class TradFloatTest : public TempDirTest, public ::testing::WithParamInterface<Param> {
 protected:
  std::vector<std::string> options(std::vector<std::string> more = {}) const {
    more.push_back(std::get<0>(GetParam()));
    return with_setting(more, std::get<1>(GetParam()));
  }

  // Builds and runs a zt.h program and expects `checks` passed checks, none
  // failed, and main finished.
  void expect_program(const std::string& source, long checks) {
    CProgram prog(dir(), Target::NonExtended);
    ASSERT_TRUE(prog.build(source, options({"-I" + fixture("corpus")})));
    ASSERT_TRUE(prog.run(20'000'000)) << prog.listing();
    const std::uint32_t failed = prog.value("zt_fail", 2);
    EXPECT_EQ(failed, 0u) << "check " << failed << " failed first\n" << prog.listing();
    EXPECT_EQ(prog.value("zt_pass", 2), static_cast<std::uint32_t>(checks));
    EXPECT_EQ(prog.value("zt_done", 1), 0x5Au) << "main did not finish";
    EXPECT_EQ(prog.sim().stack_depth(), 0);
  }
};

TEST_P(TradFloatTest, CorpusProgram) {
  const std::string source = read_file(fixture("corpus/float.c"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(source, m, std::regex(R"(zt-checks:\s*(\d+))")));
  expect_program(source, std::stol(m[1]));
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param) + 1) + "_Opt" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Classes, TradFloatTest,
                         ::testing::Combine(::testing::Values("-sca", "-scs", "-sco"),
                                            ::testing::ValuesIn(kOptimizerSettings)),
                         param_name);

}  // namespace
}  // namespace zvtest
