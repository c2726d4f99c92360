// Floating point in the non-extended compiler program (zorvan
// --no-extended): the corpus program for floats and small programs of
// conversions and compound assignments, compiled with each storage class
// option at both optimizer settings, linked with the access-RAM math
// library fixtures and run on the simulator without the extended
// instruction set; and the library's float routines themselves, checked
// case by case against the host's float arithmetic.

#include <algorithm>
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

// The float routines of the access-RAM library over the software-stack
// library's tables of cases (mathlib_cases), one simulator run for all: a
// driver in assembly (check-registers.inc) called from a compiled main.
struct RegisterRoutine {
  const char* stack_name;  // the table's routine in the software-stack library
  const char* name;
  int n1;  // table bytes into reg1, then n2 into reg2
  const char* reg1;
  int n2;
  const char* reg2;
  const char* result;  // where the result is: a register, or W
};

const RegisterRoutine kRegisterRoutines[] = {
    {"__addFP", "FPA32", 4, "BARGB2", 4, "AARGB2", "AARGB2"},
    {"__subFP", "FPS32", 4, "BARGB2", 4, "AARGB2", "AARGB2"},
    {"__mulFP", "FPM32", 4, "BARGB2", 4, "AARGB2", "AARGB2"},
    {"__divFP", "FPD32", 4, "BARGB2", 4, "AARGB2", "AARGB2"},
    {"__ltFP", "TALTB32", 4, "BARGB2", 4, "AARGB2", "W"},
    {"__gtFP", "TAGTB32", 4, "BARGB2", 4, "AARGB2", "W"},
    {"__eqFP", "TAEQB32", 4, "BARGB2", 4, "AARGB2", "W"},
    {"__castFP08", "INT3208", 4, "AARGB2", 0, "AARGB2", "AARGB0"},
    {"__castFP16", "INT3216", 4, "AARGB2", 0, "AARGB2", "AARGB1"},
    {"__castFP24", "INT3224", 4, "AARGB2", 0, "AARGB2", "AARGB2"},
    {"__castFP32", "INT3232", 4, "AARGB2", 0, "AARGB2", "AARGB3"},
    {"__cast08uFP", "FLO0832U", 1, "AARGB0", 0, "AARGB0", "AARGB2"},
    {"__cast08sFP", "FLO0832S", 1, "AARGB0", 0, "AARGB0", "AARGB2"},
    {"__cast16uFP", "FLO1632U", 2, "AARGB1", 0, "AARGB1", "AARGB2"},
    {"__cast16sFP", "FLO1632S", 2, "AARGB1", 0, "AARGB1", "AARGB2"},
    {"__cast24uFP", "FLO2432U", 3, "AARGB2", 0, "AARGB2", "AARGB2"},
    {"__cast24sFP", "FLO2432S", 3, "AARGB2", 0, "AARGB2", "AARGB2"},
    {"__cast32uFP", "FLO3232U", 4, "AARGB3", 0, "AARGB3", "AARGB2"},
    {"__cast32sFP", "FLO3232S", 4, "AARGB3", 0, "AARGB3", "AARGB2"},
};

class TradFloatLibrary : public TempDirTest {};

TEST_F(TradFloatLibrary, RoutinesComputeWhatTheHostDoes) {
  std::vector<mathlib::Routine> tables;
  for (auto family : {mathlib::float_arithmetic_routines, mathlib::float_comparison_routines,
                      mathlib::float_conversion_routines})
    for (mathlib::Routine& r : family()) tables.push_back(std::move(r));
  std::vector<mathlib::Routine> routines;
  std::string driver = "        LIST    P=" + std::string(CProgram::kDevice) +
                       "\n        #include \"check-registers.inc\"\n        GLOBAL  run_checks\n"
                       "        EXTERN  AARGB3, AARGB2, AARGB1, AARGB0, BARGB2\n";
  std::string calls;
  for (const RegisterRoutine& rr : kRegisterRoutines) {
    auto table = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.name == rr.stack_name; });
    ASSERT_NE(table, tables.end()) << rr.stack_name;
    const size_t i = routines.size();
    routines.push_back(*table);
    // Named after both libraries' routines (a conversion's stack name tells
    // describe_case that it has one operand).
    routines.back().name = std::string(rr.name) + " (" + rr.stack_name + ")";
    const bool in_w = std::string(rr.result) == "W";
    driver += "        GLOBAL  " + mathlib::record_name(i) + "\n        EXTERN  " + rr.name + "\n";
    calls += "        CHECKR  " + std::string(rr.name) + ", " + std::to_string(rr.n1) + ", " + rr.reg1 + ", " +
             std::to_string(rr.n2) + ", " + rr.reg2 + ", " + std::to_string(table->result_bytes) + ", " +
             (in_w ? "IN_W, AARGB2" : std::string("IN_REG, ") + rr.result) + ", table" + std::to_string(i) + ", " +
             std::to_string(table->cases.size()) + ", " + mathlib::record_name(i) + "\n";
  }
  driver += "\n        CODE\nrun_checks:\n        CHECK_START\n" + calls + "        CHECK_END\n\n" +
            mathlib::records_and_tables_source(routines) + "        END\n";

  CProgram prog(dir() + "/prog", Target::NonExtended);
  write_file(dir() + "/check.asm", driver);
  write_file(prog.dir() + "/check-registers.inc", read_file(fixture("zunda/check-registers.inc")));
  prog.add_asm(dir() + "/check.asm");
  ASSERT_TRUE(prog.build("void run_checks(void);\nvoid main(void) { run_checks(); }\n"));
  ASSERT_TRUE(prog.run(100'000'000));

  for (size_t i = 0; i < routines.size(); ++i) {
    const mathlib::Routine& r = routines[i];
    const long at = prog.address(mathlib::record_name(i));
    ASSERT_GE(at, 0);
    const auto a = static_cast<std::uint32_t>(at);
    const unsigned passed = prog.sim().data_value(a, 2), first = prog.sim().data_value(a + 2, 2);
    const unsigned what = prog.sim().data(a + 4);
    EXPECT_EQ(passed, r.cases.size()) << r.name << ": cases passed";
    if (first != 0xFFFF)
      ADD_FAILURE() << r.name << " " << mathlib::describe_case(r, first) << ", got 0x" << std::hex
                    << prog.sim().data_value(a + 5, r.result_bytes) << (what & 1 ? ", a kept register changed" : "")
                    << (what & 2 ? ", FSR1 moved" : "") << (what & 4 ? ", result wrong" : "");
  }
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
