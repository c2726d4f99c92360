// 16-, 24- and 32-bit compound +=, -=, &=, |= and ^= in the non-extended
// compiler program (zorvan --no-extended) whose value is an `auto` local
// in the stack frame (at frame offset 0 or beyond) or a library quotient:
// into access-bank and banked variables, objects behind a pointer and in
// program memory, and the local at offset 0 changed in place. One program
// of small functions runs on the simulator for eight operand pairs and its
// results are compared with the host's; the selector's trace shows the
// grammar's rules at work.

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace zvtest::trad_slotcompound_test {
namespace {

using Target = CProgram::Target;

// The operands of run n: x the assigned object's old value, y the value.
constexpr std::uint32_t kXs[8] = {0, 1, 0xFF, 0x00FFFF00, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678};
constexpr std::uint32_t kYs[8] = {0xFFFFFFFF, 1, 0x01, 0xFFFFFF00, 1, 0x80000000, 0xFEDCBA98, 0x0F0F0F0F};

std::uint32_t X(std::uint32_t n) { return kXs[n]; }
std::uint32_t Y(std::uint32_t n) { return kYs[n]; }
std::uint32_t w16(std::uint32_t v) { return v & 0xFFFF; }
std::uint32_t w24(std::uint32_t v) { return v & 0xFFFFFF; }

// One function of the program: `body` leaves `out` from the run number n
// (0 .. 7) as the host's `expected` does. `rule` is the rule of the
// non-extended grammar that the body is written for (0: none in
// particular), looked for in the trace of the -sca compilation.
struct Case {
  int rule;
  const char* body;
  std::uint32_t (*expected)(std::uint32_t n);
};

constexpr const char* kPrelude = R"(
unsigned long xs[8] = {0, 1, 0xFF, 0x00FFFF00, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678};
unsigned long ys[8] = {0xFFFFFFFF, 1, 0x01, 0xFFFFFF00, 1, 0x80000000, 0xFEDCBA98, 0x0F0F0F0F};
rom unsigned short long r24[8] = {0, 1, 0xFF, 0xFFFF00, 0xFFFFFF, 0, 0xFFFFFF, 0x345678};
rom unsigned long r32[8] = {0, 1, 0xFF, 0x00FFFF00, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678};
unsigned long out;
unsigned short long out24, gb24, gq24, hq24, *p24;
unsigned long out32, gb32, *p32;
unsigned int gb16;
rom unsigned short long *rp24;
rom unsigned long *rp32;
#pragma udata access slotcompound_access
near unsigned int na16;
near unsigned short long na24;
near unsigned long na32;
#pragma udata
unsigned char ident(unsigned char v) { return v; }
)";

// The local l holds y: at frame offset 0 (..._0) or beyond a first local
// (..._K).
#define L16_0 "auto unsigned int l; l = ys[n]; "
#define L16_K "auto unsigned int p, l; p = 0; l = ys[n]; "
#define L24_0 "auto unsigned short long l; l = ys[n]; "
#define L24_K "auto unsigned short long p, l; p = 0; l = ys[n]; "
#define L32_0 "auto unsigned long l; l = ys[n]; "
#define L32_K "auto unsigned long p, l; p = 0; l = ys[n]; "
// A library quotient (by 1) of y: the value in the math registers.
#define Q24 "gq24 = ys[n]; hq24 = 1; "

const Case kCases[] = {
    // An access int changed by an int local, as a statement.
    {2591, L16_K "na16 = xs[n]; na16 += l; out = na16;", [](std::uint32_t n) { return w16(X(n) + Y(n)); }},
    {2591, L16_K "na16 = xs[n]; na16 ^= l; out = na16;", [](std::uint32_t n) { return w16(X(n) ^ Y(n)); }},
    {2592, L16_0 "na16 = xs[n]; na16 += l; out = na16;", [](std::uint32_t n) { return w16(X(n) + Y(n)); }},
    {2592, L16_0 "na16 = xs[n]; na16 &= l; out = na16;", [](std::uint32_t n) { return w16(X(n) & Y(n)); }},
    {0, L16_K "na16 = xs[n]; na16 -= l; out = na16;", [](std::uint32_t n) { return w16(X(n) - Y(n)); }},
    {0, L16_K "gb16 = xs[n]; gb16 |= l; out = gb16;", [](std::uint32_t n) { return w16(X(n) | Y(n)); }},
    // The int local at offset 0 changed by a byte in W.
    {2605, "auto unsigned int l; l = xs[n]; l += ident(ys[n]); out = l;",
     [](std::uint32_t n) { return w16(X(n) + (Y(n) & 0xFF)); }},
    {2605, "auto unsigned int l; l = xs[n]; l &= ident(ys[n]); out = l;",
     [](std::uint32_t n) { return X(n) & Y(n) & 0xFF; }},
    {2605, "auto unsigned int l; l = xs[n]; l |= ident(ys[n]); out = l;",
     [](std::uint32_t n) { return w16(X(n) | (Y(n) & 0xFF)); }},
    {2605, "auto unsigned int l; l = xs[n]; l ^= ident(ys[n]); out = l;",
     [](std::uint32_t n) { return w16(X(n) ^ (Y(n) & 0xFF)); }},
    // 24 bits into variables.
    {2712, L24_K "na24 = xs[n]; na24 += l; out = na24;", [](std::uint32_t n) { return w24(X(n) + Y(n)); }},
    {2712, L24_0 "na24 = xs[n]; na24 |= l; out = na24;", [](std::uint32_t n) { return w24(X(n) | Y(n)); }},
    {2744, L24_K "na24 = xs[n]; na24 -= l; out = na24;", [](std::uint32_t n) { return w24(X(n) - Y(n)); }},
    {2719, L24_K "gb24 = xs[n]; gb24 &= l; out = gb24;", [](std::uint32_t n) { return w24(X(n) & Y(n)); }},
    {2751, L24_0 "gb24 = xs[n]; gb24 -= l; out = gb24;", [](std::uint32_t n) { return w24(X(n) - Y(n)); }},
    {2713, Q24 "na24 = xs[n]; na24 += gq24 / hq24; out = na24;", [](std::uint32_t n) { return w24(X(n) + Y(n)); }},
    {2745, Q24 "na24 = xs[n]; na24 -= gq24 / hq24; out = na24;", [](std::uint32_t n) { return w24(X(n) - Y(n)); }},
    {2720, Q24 "gb24 = xs[n]; gb24 ^= gq24 / hq24; out = gb24;", [](std::uint32_t n) { return w24(X(n) ^ Y(n)); }},
    {2752, Q24 "gb24 = xs[n]; gb24 -= gq24 / hq24; out = gb24;", [](std::uint32_t n) { return w24(X(n) - Y(n)); }},
    // 24 bits behind FSR0: the value kept, or a statement.
    {2728, L24_K "gb24 = xs[n]; p24 = &gb24; out24 = (*p24 += l); if (out24 != gb24) out24 = 0x5A5A5A; out = out24;",
     [](std::uint32_t n) { return w24(X(n) + Y(n)); }},
    {2729, L24_0 "gb24 = xs[n]; p24 = &gb24; *p24 ^= l; out = gb24;", [](std::uint32_t n) { return w24(X(n) ^ Y(n)); }},
    {2760, L24_0 "gb24 = xs[n]; p24 = &gb24; out24 = (*p24 -= l); if (out24 != gb24) out24 = 0x5A5A5A; out = out24;",
     [](std::uint32_t n) { return w24(X(n) - Y(n)); }},
    {2761, L24_K "gb24 = xs[n]; p24 = &gb24; *p24 -= l; out = gb24;", [](std::uint32_t n) { return w24(X(n) - Y(n)); }},
    // In program memory the new value is what the expression gives (the
    // simulator's program memory takes no table writes).
    {2737, L24_K "rp24 = &r24[n]; out24 = (*rp24 |= l); out = out24;",
     [](std::uint32_t n) { return w24(X(n) | Y(n)); }},
    {2738, L24_K "rp24 = &r24[n]; *rp24 += l; out = l;", [](std::uint32_t n) { return w24(Y(n)); }},
    {2768, L24_0 "rp24 = &r24[n]; out24 = (*rp24 -= l); out = out24;",
     [](std::uint32_t n) { return w24(X(n) - Y(n)); }},
    {2769, L24_K "rp24 = &r24[n]; *rp24 -= l; out = l;", [](std::uint32_t n) { return w24(Y(n)); }},
    // 32 bits.
    {2886, L32_K "na32 = xs[n]; na32 += l; out = na32;", [](std::uint32_t n) { return X(n) + Y(n); }},
    {2921, L32_0 "na32 = xs[n]; na32 -= l; out = na32;", [](std::uint32_t n) { return X(n) - Y(n); }},
    {2893, L32_K "gb32 = xs[n]; gb32 ^= l; out = gb32;", [](std::uint32_t n) { return X(n) ^ Y(n); }},
    {2928, L32_K "gb32 = xs[n]; gb32 -= l; out = gb32;", [](std::uint32_t n) { return X(n) - Y(n); }},
    {2900, "auto unsigned long l; l = xs[n]; na32 = ys[n]; l += na32; out = l;",
     [](std::uint32_t n) { return X(n) + Y(n); }},
    {2900, "auto unsigned long l; l = xs[n]; na32 = ys[n]; l &= na32; out = l;",
     [](std::uint32_t n) { return X(n) & Y(n); }},
    {2905, L32_K "gb32 = xs[n]; p32 = &gb32; out32 = (*p32 += l); if (out32 != gb32) out32 = 0x5A5A5A5A; out = out32;",
     [](std::uint32_t n) { return X(n) + Y(n); }},
    {2906, L32_0 "gb32 = xs[n]; p32 = &gb32; *p32 |= l; out = gb32;", [](std::uint32_t n) { return X(n) | Y(n); }},
    {2937, L32_0 "gb32 = xs[n]; p32 = &gb32; out32 = (*p32 -= l); if (out32 != gb32) out32 = 0x5A5A5A5A; out = out32;",
     [](std::uint32_t n) { return X(n) - Y(n); }},
    {2938, L32_K "gb32 = xs[n]; p32 = &gb32; *p32 -= l; out = gb32;", [](std::uint32_t n) { return X(n) - Y(n); }},
    {2914, L32_K "rp32 = &r32[n]; out32 = (*rp32 += l); out = out32;", [](std::uint32_t n) { return X(n) + Y(n); }},
    {2915, L32_0 "rp32 = &r32[n]; *rp32 ^= l; out = l;", Y},
    {2945, L32_K "rp32 = &r32[n]; out32 = (*rp32 -= l); out = out32;", [](std::uint32_t n) { return X(n) - Y(n); }},
    {2946, L32_K "rp32 = &r32[n]; *rp32 -= l; out = l;", Y},
};

#undef L16_0
#undef L16_K
#undef L24_0
#undef L24_K
#undef L32_0
#undef L32_K
#undef Q24

// The program: every case a function, and main running each for the eight
// runs and keeping the results in an array of the case's own section.
std::string program() {
  std::ostringstream s;
  s << kPrelude;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    s << "void case" << i << "(unsigned char n) { " << kCases[i].body << " }\n";
    s << "#pragma udata results" << i << "\nunsigned long res" << i << "[8];\n#pragma udata\n";
  }
  s << "unsigned char done;\nvoid main(void)\n{\n  unsigned char n;\n";
  for (std::size_t i = 0; i < std::size(kCases); ++i)
    s << "  for (n = 0; n < 8; n++) { case" << i << "(n); res" << i << "[n] = out; }\n";
  s << "  done = 0x5A;\n}\n";
  return s.str();
}

// Locals declared `auto` stay in the frame under every storage class, which
// changes only how the run number reaches a case: -sca at both optimizer
// settings, -scs and -sco with the optimizer on.
auto slot_classes() {
  return ::testing::Values(ClassAndSetting{"-sca", kOptimizerSettings[0]}, ClassAndSetting{"-sca", kOptimizerSettings[1]},
                           ClassAndSetting{"-scs", kOptimizerSettings[0]}, ClassAndSetting{"-sco", kOptimizerSettings[0]});
}

class TradSlotCompoundTest : public TempDirTest, public ::testing::WithParamInterface<ClassAndSetting> {};

TEST_P(TradSlotCompoundTest, ResultsMatchTheHostForEveryOperandPair) {
  CProgram prog(dir(), Target::NonExtended);
  ASSERT_TRUE(prog.build(program(), with_setting({std::get<0>(GetParam())}, std::get<1>(GetParam()))));
  EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
  ASSERT_TRUE(prog.run(20'000'000)) << prog.listing();
  ASSERT_EQ(prog.value("done", 1), 0x5Au);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const long base = prog.address("res" + std::to_string(i));
    ASSERT_GE(base, 0);
    for (unsigned n = 0; n < 8; ++n) {
      const std::uint32_t got = prog.sim().data_value(static_cast<std::uint32_t>(base) + 4 * n, 4);
      EXPECT_EQ(got, c.expected(n)) << "case " << i << " (" << c.body << ") with n = " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, TradSlotCompoundTest, slot_classes(), class_and_setting_name);

// Every case's rule is among the rules that the selector's trace shows.
class TradSlotCompoundCode : public TempDirTest {};

TEST_F(TradSlotCompoundCode, TheCasesReachTheirRules) {
  const std::set<int> reduced = traced_rules(traditional_output(dir(), program(), {"-x"}));
  expect_cases_reach_rules(reduced, kCases);
}

}  // namespace
}  // namespace zvtest::trad_slotcompound_test
