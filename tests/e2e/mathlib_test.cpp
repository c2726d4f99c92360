// The math-library fixtures (tests/fixtures/zunda/mathlib) checked on the
// simulator against C arithmetic computed on the host. The build assembles
// them into a library with harnexgui and zorarc; for each family of
// routines zorbind links that library with the start-up and a driver
// program whose tables hold the operands and expected results of every case
// (edge values and random values with a fixed seed), and one simulator run
// checks them all.

#include "mathlib_cases.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace {

constexpr const char* kDevice = "ZNDQ09X";

struct Family {
  const char* name;
  std::vector<mathlib::Routine> (*routines)();
};

const Family kFamilies[] = {
    {"IntegerDivision", mathlib::division_routines},
    {"IntegerMultiplication", mathlib::multiplication_routines},
    {"FloatArithmetic", mathlib::float_arithmetic_routines},
    {"FloatComparison", mathlib::float_comparison_routines},
    {"FloatConversion", mathlib::float_conversion_routines},
};

void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

class MathLibrary : public zvtest::TempDirTest, public ::testing::WithParamInterface<Family> {
 protected:
  void copy_fixture(const std::string& from, const std::string& to) {
    zvtest::write_file(path(to), zvtest::read_file(zvtest::fixture(from)));
  }

  // Assembles NAME.asm of the test's directory into NAME.O.
  void assemble(const std::string& name) {
    auto r = run_tool("harnexgui", {name + ".asm", "/o", "/y", "/q", std::string("/p") + kDevice});
    ASSERT_EQ(r.status, 0) << name << ".asm:\n" << zvtest::read_file(path(name + ".ERR"));
  }
};

TEST_P(MathLibrary, RoutinesComputeWhatCDoes) {
  const Family& family = GetParam();
  const std::vector<mathlib::Routine> routines = family.routines();

  copy_fixture("zunda/mathlib/check.inc", "check.inc");
  copy_fixture("zunda/start.asm", "start.asm");
  copy_fixture("zunda/registers.asm", "registers.asm");
  copy_fixture("zunda/program.lkr", "program.lkr");
  zvtest::write_file(path("check.asm"), mathlib::driver_source(routines));
  for (const char* s : {"start", "registers", "check"}) ASSERT_NO_FATAL_FAILURE(assemble(s));
  // Members come from the library only as the driver's references need them.
  auto link = run_tool("zorbind", {"program.lkr", "start.O", "registers.O", "check.O", ZV_MATHLIB_LIB, "/o", "check.cof", "/q"});
  ASSERT_EQ(link.status, 0) << link.out;

  zvtest::ZundaSim sim(kDevice);
  ASSERT_TRUE(sim.load_executable(path("check.cof"))) << sim.error();
  const auto run = sim.run(50'000'000);
  ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Sleep) << zvtest::to_string(run.stop) << " " << run.fault;

  for (size_t i = 0; i < routines.size(); ++i) {
    const mathlib::Routine& r = routines[i];
    const long at = sim.symbol(mathlib::record_name(i));
    ASSERT_GE(at, 0) << mathlib::record_name(i);
    const auto a = static_cast<uint32_t>(at);
    const unsigned passed = sim.data_value(a, 2), first = sim.data_value(a + 2, 2), what = sim.data(a + 4);
    EXPECT_EQ(passed, r.cases.size()) << r.name << ": cases passed";
    if (first != 0xFFFF) {
      ADD_FAILURE() << r.name << " " << mathlib::describe_case(r, first) << ", got 0x" << std::hex
                    << sim.data_value(a + 5, r.result_bytes) << (what & 1 ? ", a kept register changed" : "")
                    << (what & 2 ? ", FSR1 wrong" : "") << (what & 4 ? ", result wrong" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MathLibrary, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

}  // namespace
