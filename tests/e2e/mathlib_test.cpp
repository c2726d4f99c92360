// The shipped math library (examples/mathlib) checked on the
// simulator against C arithmetic computed on the host. The build assembles
// them into a library with harnexgui and zorarc; for each family of
// routines zorbind links that library with the start-up and a driver
// program whose tables hold the operands and expected results of every case
// (edge values and random values with a fixed seed), and one simulator run
// checks them all.

#include <bit>
#include <random>

#include "c_program.h"
#include "mathlib_cases.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace mathlib_test {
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

// Every float operator and conversion of compiled C, in both compiler
// programs, over pairs of edge values (zeros of both signs, denormals,
// infinities, NaNs, limits) and random ones: the program computes them all
// for the operands in `a` and `b` and stops at SLEEP; the test puts the
// next pair in and lets it run on. The results are those of the routines'
// model (mathlib_cases), with <= and >= taken as "not greater" and "not
// less" (true when an operand is a NaN) and negation as the product with
// -1, as docs/writing-c.md ("Floating point") describes.
constexpr const char* kFloatOperators = R"(
union fu { float f; unsigned long u; };
volatile union fu a, b;
volatile union fu r_add, r_sub, r_mul, r_div, r_neg;
volatile unsigned char c_lt, c_gt, c_le, c_ge, c_eq, c_ne, c_if, z_if;
volatile signed char t_s8; volatile unsigned char t_u8;
volatile int t_s16; volatile unsigned int t_u16;
volatile short long t_s24; volatile unsigned short long t_u24;
volatile long t_s32; volatile unsigned long t_u32;
volatile union fu f_s8, f_u8, f_s16, f_u16, f_s24, f_u24, f_s32, f_u32;

void main(void)
{
  for (;;) {
    float x, y;
    unsigned long n;
    unsigned char m;
    x = a.f;
    y = b.f;
    n = a.u;
    r_add.f = x + y;
    r_sub.f = x - y;
    r_mul.f = x * y;
    r_div.f = x / y;
    r_neg.f = -x;
    c_lt = x < y;
    c_gt = x > y;
    c_le = x <= y;
    c_ge = x >= y;
    c_eq = x == y;
    c_ne = x != y;
    m = 0;
    if (x < y) m |= 1;
    if (x > y) m |= 2;
    if (x <= y) m |= 4;
    if (x >= y) m |= 8;
    if (x == y) m |= 16;
    if (x != y) m |= 32;
    c_if = m;
    m = 0;
    if (x < 0) m |= 1;
    if (x > 0) m |= 2;
    if (x <= 0) m |= 4;
    if (x >= 0) m |= 8;
    if (x == 0) m |= 16;
    if (x != 0) m |= 32;
    if (x) m |= 64;
    if (!x) m |= 128;
    z_if = m;
    t_s8 = x; t_u8 = x; t_s16 = x; t_u16 = x; t_s24 = x; t_u24 = x; t_s32 = x; t_u32 = x;
    f_s8.f = (signed char)n; f_u8.f = (unsigned char)n;
    f_s16.f = (int)n; f_u16.f = (unsigned int)n;
    f_s24.f = (short long)n; f_u24.f = (unsigned short long)n;
    f_s32.f = (long)n; f_u32.f = n;
    _asm
      sleep
    _endasm
  }
}
)";

class CompiledFloat : public zvtest::TempDirTest, public ::testing::WithParamInterface<zvtest::CProgram::Target> {};

TEST_P(CompiledFloat, OperatorsAndConversionsFollowTheLibrary) {
  using mathlib::model_operand;
  zvtest::CProgram prog(dir(), GetParam());
  if (GetParam() == zvtest::CProgram::Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
  ASSERT_TRUE(prog.build(kFloatOperators));
  ASSERT_TRUE(prog.run()) << prog.log();

  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<uint32_t> edges = mathlib::float_edge_values();
  for (uint32_t more : {0x80000001u, 0x007FFFFFu, 0x00400000u, 0xFFC00000u, 0x7FBFFFFFu, 0x80800000u, 0x007FFFFFu,
                        0x00FFFFFFu, 0x7E800000u, 0xFFFFFFFFu, 0x80000040u, 0x01000001u, 0x4F800000u, 0xCF000000u})
    edges.push_back(more);
  for (uint32_t x : edges)
    for (uint32_t y : edges) pairs.emplace_back(x, y);
  std::mt19937 rng(20261216);
  for (int i = 0; i < 300; ++i) {
    const uint32_t x = (rng() & 0x80000000u) | (1 + rng() % 254) << 23 | (rng() & 0x7FFFFFu);
    // Any other value, or a near neighbour of either sign (cancellation).
    const uint32_t y = i % 2 ? (rng() & 0x80000000u) | (1 + rng() % 254) << 23 | (rng() & 0x7FFFFFu)
                             : (x ^ (rng() & 0xFFu) ^ (rng() & 0x80000000u));
    pairs.emplace_back(x, y);
  }

  auto& sim = prog.sim();
  const auto at_a = static_cast<uint32_t>(prog.address("a")), at_b = static_cast<uint32_t>(prog.address("b"));
  struct Integer {
    const char* to;    // the float converted to it
    const char* from;  // the float made of the low bytes of `a`
    int bytes;
    bool is_signed;
  };
  const Integer integers[] = {{"t_s8", "f_s8", 1, true},   {"t_u8", "f_u8", 1, false},   {"t_s16", "f_s16", 2, true},
                              {"t_u16", "f_u16", 2, false}, {"t_s24", "f_s24", 3, true}, {"t_u24", "f_u24", 3, false},
                              {"t_s32", "f_s32", 4, true},  {"t_u32", "f_u32", 4, false}};
  int failures = 0;
  for (auto [x_bits, y_bits] : pairs) {
    for (int i = 0; i < 4; ++i) {
      sim.set_data(at_a + i, static_cast<uint8_t>(x_bits >> (8 * i)));
      sim.set_data(at_b + i, static_cast<uint8_t>(y_bits >> (8 * i)));
    }
    const auto run = sim.resume(1'000'000);
    ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Sleep) << zvtest::to_string(run.stop) << " " << run.fault;

    const double x = model_operand(x_bits), y = model_operand(y_bits);
    const bool lt = x < y, gt = x > y, eq = x == y;
    const bool zlt = x < 0, zgt = x > 0, zeq = x == 0;
    struct Expect {
      const char* name;
      int bytes;
      uint32_t value;
    };
    std::vector<Expect> expected = {
        {"r_add", 4, mathlib::model_arithmetic('+', x_bits, y_bits)},
        {"r_sub", 4, mathlib::model_arithmetic('-', x_bits, y_bits)},
        {"r_mul", 4, mathlib::model_arithmetic('*', x_bits, y_bits)},
        {"r_div", 4, mathlib::model_arithmetic('/', x_bits, y_bits)},
        {"r_neg", 4, mathlib::model_arithmetic('*', x_bits, 0xBF800000u)},
        {"c_lt", 1, lt}, {"c_gt", 1, gt}, {"c_le", 1, !gt}, {"c_ge", 1, !lt}, {"c_eq", 1, eq}, {"c_ne", 1, !eq},
        {"c_if", 1, static_cast<uint32_t>(lt | gt << 1 | !gt << 2 | !lt << 3 | eq << 4 | !eq << 5)},
        {"z_if", 1, static_cast<uint32_t>(zlt | zgt << 1 | !zgt << 2 | !zlt << 3 | zeq << 4 | !zeq << 5 | !zeq << 6 | zeq << 7)},
    };
    for (const Integer& n : integers) {
      expected.push_back({n.to, n.bytes, mathlib::model_integer(x_bits, n.bytes)});
      const int shift = 64 - 8 * n.bytes;
      const uint64_t low = static_cast<uint64_t>(x_bits) << shift;
      const double value = n.is_signed ? static_cast<double>(static_cast<int64_t>(low) >> shift)
                                       : static_cast<double>(low >> shift);
      expected.push_back({n.from, 4, mathlib::model_float(value)});
    }
    for (const Expect& e : expected) {
      const uint32_t got = prog.value(e.name, e.bytes);
      if (got != e.value && failures++ < 20)
        ADD_FAILURE() << e.name << " with a = 0x" << std::hex << x_bits << ", b = 0x" << y_bits << ": got 0x" << got
                      << ", expected 0x" << e.value;
    }
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, CompiledFloat, ::testing::ValuesIn(zvtest::CProgram::kBothTargets),
                         [](const ::testing::TestParamInfo<zvtest::CProgram::Target>& info) {
                           return info.param == zvtest::CProgram::Target::Extended ? std::string("Extended")
                                                                                   : std::string("NonExtended");
                         });

INSTANTIATE_TEST_SUITE_P(Optimizer, MathLibraryCalls, ::testing::ValuesIn(zvtest::kOptimizerSettings),
                         [](const ::testing::TestParamInfo<zvtest::OptimizerSetting>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Fixtures, MathLibrary, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mathlib_test
