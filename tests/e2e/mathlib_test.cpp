// The shipped math library (examples/mathlib) checked on the
// simulator against C arithmetic computed on the host. The build assembles
// them into a library with harnexgui and zorarc; for each family of
// routines zorbind links that library with the start-up and a driver
// program whose tables hold the operands and expected results of every case
// (edge values and random values with a fixed seed), and one simulator run
// checks them all.

#include <bit>

#include "c_program.h"
#include "mathlib_cases.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace {

constexpr const char* kDevice = "ZNDQ09X";
constexpr const char* kDataSize = "0xF80";  // its data memory, below the registers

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

  // Assembles NAME.asm of the test's directory into NAME.O (the start-up
  // with the device's data memory size).
  void assemble(const std::string& name) {
    std::vector<std::string> args{name + ".asm", "/o", "/y", "/q", std::string("/p") + kDevice};
    if (name == "start") args.push_back(std::string("/dDATA_SIZE=") + kDataSize);
    auto r = run_tool("harnexgui", args);
    ASSERT_EQ(r.status, 0) << name << ".asm:\n" << zvtest::read_file(path(name + ".ERR"));
  }
};

TEST_P(MathLibrary, RoutinesComputeWhatCDoes) {
  const Family& family = GetParam();
  const std::vector<mathlib::Routine> routines = family.routines();

  copy_fixture("zunda/mathlib/check.inc", "check.inc");
  // The start-up and register definitions are the shipped examples'.
  zvtest::write_file(path("start.asm"), zvtest::read_file(std::string(ZV_EXAMPLES_DIR) + "/start.asm"));
  zvtest::write_file(path("registers.asm"), zvtest::read_file(std::string(ZV_EXAMPLES_DIR) + "/registers.asm"));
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

// Compiled C calling the library in each form of call site: plain operands,
// a result that is the next call's operand, compound assignments to a stack
// slot (the routine keeps FSR2), through a pointer (FSR0) and to an
// unsigned bit field in banked memory (BSR), float increments, conversions
// and truth tests.
constexpr const char* kCallSites = R"(
int a = -1234, b = 37, c = 10;
unsigned int ua = 50000u, ub = 77;
long la = -1000000L, lb = 333L;
unsigned long ula = 4000000000UL;
short long sa = 100000, sb = -7;
signed char ca = -100, cb = 7;
unsigned char uca = 250, ucb = 9;
float fa = 3.5f, fb = -1.25f;
int arr[3] = {200, 300, 400};
struct { unsigned char lo : 3; unsigned char mid : 4; unsigned char hi : 1; } bits;

int r_div, r_mod, r_chain, r_arg;
unsigned int r_udiv, r_umod;
long r_ldiv, r_lmod, r_lmul;
unsigned long r_uldiv;
short long r_sdiv, r_smul;
signed char r_cdiv, r_cmod;
unsigned char r_ucdiv, r_ucmod;
int r_slot;
long r_lslot;
float r_fadd, r_fsub, r_fmul, r_fdiv, r_fstep, r_fslot, r_fconv;
unsigned char r_flt, r_fgt, r_feq, r_ftrue;
int r_fint;
long r_flong;

int twice(int x) { return 2 * x; }

int slot(int x, int y)
{
  int t = x;
  t /= y;
  t *= 3;
  t %= 100;
  return t;
}

long lslot(long x)
{
  long t = x;
  t *= 7;
  t /= 3;
  return t;
}

float fslot(float x)
{
  float t = x;
  t *= x;
  t -= 0.5f;
  t++;
  return t;
}

void main(void)
{
  int *p = &arr[0];
  float f = fa;

  r_div = a / b;
  r_mod = a % b;
  r_udiv = ua / ub;
  r_umod = ua % ub;
  r_ldiv = la / lb;
  r_lmod = la % lb;
  r_lmul = la * lb;
  r_uldiv = ula / 3;
  r_sdiv = sa / sb;
  r_smul = sa * sb;
  r_cdiv = ca / cb;
  r_cmod = ca % cb;
  r_ucdiv = uca / ucb;
  r_ucmod = uca % ucb;
  r_chain = (a / b) % c;
  r_arg = twice(a / c);
  r_slot = slot(a, 7);
  r_lslot = lslot(la);

  *p /= 7;
  p[1] %= 7;
  p[2] *= c;

  bits.lo = 7;
  bits.mid = 13;
  bits.hi = 1;
  bits.mid /= 3;
  bits.lo %= 4;

  r_fadd = fa + fb;
  r_fsub = fa - fb;
  r_fmul = fa * fb;
  r_fdiv = fa / fb;
  f++;
  f++;
  f--;
  r_fstep = f;
  r_fslot = fslot(fb);
  r_flt = fb < fa;
  r_fgt = fb > fa;
  r_feq = fa == 3.5f;
  r_ftrue = fb ? 1 : 0;
  r_fint = (int)(fa * 100.0f);
  r_flong = (long)(fb * 1000.0f);
  r_fconv = (float)a / (float)c;
}
)";

class MathLibraryCalls : public zvtest::TempDirTest, public ::testing::WithParamInterface<zvtest::OptimizerSetting> {};

uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_P(MathLibraryCalls, CompiledCallSitesGetCResults) {
  zvtest::CProgram prog(dir());
  prog.add_object(ZV_MATHLIB_LIB);
  ASSERT_TRUE(prog.build(kCallSites, zvtest::with_setting({}, GetParam())));
  ASSERT_TRUE(prog.run()) << prog.listing();

  // The host computes each value with the target's sizes.
  const int16_t a = -1234, b = 37, c = 10;
  const int32_t la = -1000000;
  const int32_t sa = 100000, sb = -7;
  struct Expect {
    const char* name;
    int bytes;
    uint32_t value;
  } const expected[] = {
      {"r_div", 2, static_cast<uint16_t>(a / b)},
      {"r_mod", 2, static_cast<uint16_t>(a % b)},
      {"r_udiv", 2, 50000u / 77u},
      {"r_umod", 2, 50000u % 77u},
      {"r_ldiv", 4, static_cast<uint32_t>(la / 333)},
      {"r_lmod", 4, static_cast<uint32_t>(la % 333)},
      {"r_lmul", 4, static_cast<uint32_t>(la * 333)},
      {"r_uldiv", 4, 4000000000u / 3u},
      {"r_sdiv", 3, static_cast<uint32_t>(sa / sb) & 0xFFFFFF},
      {"r_smul", 3, static_cast<uint32_t>(sa * sb) & 0xFFFFFF},
      {"r_cdiv", 1, static_cast<uint8_t>(-100 / 7)},
      {"r_cmod", 1, static_cast<uint8_t>(-100 % 7)},
      {"r_ucdiv", 1, 250 / 9},
      {"r_ucmod", 1, 250 % 9},
      {"r_chain", 2, static_cast<uint16_t>((a / b) % c)},
      {"r_arg", 2, static_cast<uint16_t>(2 * (a / c))},
      {"r_slot", 2, static_cast<uint16_t>((a / 7 * 3) % 100)},
      {"r_lslot", 4, static_cast<uint32_t>(la * 7 / 3)},
      {"arr", 2, 200 / 7},
      {"arr+2", 2, 300 % 7},
      {"arr+4", 2, 400 * 10},
      {"bits", 1, (1u << 7) | ((13u / 3u) << 3) | (7u % 4u)},
      {"r_fadd", 4, float_bits(3.5f + -1.25f)},
      {"r_fsub", 4, float_bits(3.5f - -1.25f)},
      {"r_fmul", 4, float_bits(3.5f * -1.25f)},
      {"r_fdiv", 4, float_bits(3.5f / -1.25f)},
      {"r_fstep", 4, float_bits(4.5f)},
      {"r_fslot", 4, float_bits(-1.25f * -1.25f - 0.5f + 1.0f)},
      {"r_flt", 1, 1},
      {"r_fgt", 1, 0},
      {"r_feq", 1, 1},
      {"r_ftrue", 1, 1},
      {"r_fint", 2, 350},
      {"r_flong", 4, static_cast<uint32_t>(-1250)},
      {"r_fconv", 4, float_bits(-1234.0f / 10.0f)},
  };
  for (const Expect& e : expected) {
    std::string name = e.name;
    int offset = 0;
    if (const auto plus = name.find('+'); plus != std::string::npos) {
      offset = std::stoi(name.substr(plus + 1));
      name.resize(plus);
    }
    const long at = prog.address(name);
    ASSERT_GE(at, 0) << name;
    EXPECT_EQ(prog.sim().data_value(static_cast<uint32_t>(at + offset), e.bytes), e.value) << e.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Optimizer, MathLibraryCalls, ::testing::ValuesIn(zvtest::kOptimizerSettings),
                         [](const ::testing::TestParamInfo<zvtest::OptimizerSetting>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Fixtures, MathLibrary, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

}  // namespace
