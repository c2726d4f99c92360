#pragma once
// Fixtures of the tests that compile C programs with the non-extended
// compiler program: programs run on the simulator with each storage class
// and optimizer setting, and sources compiled alone for the selector's
// trace or the code listing.

#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest {

// A storage-class option ("-sca", "-scs" or "-sco") and an optimizer
// setting.
using TradParam = std::tuple<const char*, OptimizerSetting>;

// The storage classes (all three by default) at both optimizer settings. A
// suite whose programs compile to the same object under two classes runs
// one of them (scripts/compare_test_objects.sh shows which).
inline auto trad_params(std::vector<const char*> classes = {"-sca", "-scs", "-sco"}) {
  return ::testing::Combine(::testing::ValuesIn(classes), ::testing::ValuesIn(kOptimizerSettings));
}

// "a_OptOn" for -sca with the optimizer on, and so on.
inline std::string trad_param_name(const ::testing::TestParamInfo<TradParam>& info) {
  return std::string(std::get<0>(info.param) + 3) + "_Opt" + std::get<1>(info.param).name;
}

class TradProgramRun : public TempDirTest, public ::testing::WithParamInterface<TradParam> {
 protected:
  // Builds `source` (which includes the corpus's zt.h) with the parameter's
  // options, checks that its object has no extended instruction, runs it and
  // checks the results its "zt-checks:" line states.
  void expect_program(const std::string& source) {
    CProgram prog(dir(), CProgram::Target::NonExtended);
    const std::vector<std::string> options = {std::get<0>(GetParam()), "-I" + fixture("corpus")};
    ASSERT_TRUE(prog.build(source, with_setting(options, std::get<1>(GetParam()))));
    EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
    ASSERT_TRUE(prog.run()) << prog.listing();
    expect_zt_results(prog, zt_stated_checks(source), "the program");
  }
};

class TradCompile : public TempDirTest {
 protected:
  // Compiles `source` with `zorvan-traditional -sca` and the options; gives
  // the standard output.
  std::string compile(const std::string& source, const std::vector<std::string>& options) {
    write_file(path("t.c"), source);
    std::vector<std::string> args = {"-p", "ZNDB01", "-sca", "-I" + fixture("corpus")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("t.c");
    const RunResult r = run_tool("zorvan-traditional", args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
  }
};

}  // namespace zvtest
