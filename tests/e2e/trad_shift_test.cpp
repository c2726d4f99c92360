// Shifts and complements of stack values in the non-extended compiler
// program (zorvan --no-extended): one program of small functions, each
// shifting or complementing an `auto` local (or a parameter) of 8, 16, 24
// or 32 bits by run-time counts held in a slot, a library register, behind
// a pointer or in program memory, or by constant counts, run on the
// simulator for every count of its range with each storage class option
// at both optimizer settings and compared with the host's results; the
// selector's trace shows the grammar's stack-value rules at work, and the
// listing the exact code of a few of them.

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace zvtest::trad_shift_test {
namespace {

using Target = CProgram::Target;

// One function of the program: `body` computes a result from the count n
// (0 .. counts - 1) into out8, out16, out24 or out32 (by `bytes`), which the
// host computes as `expected` does. A case without `expected` writes
// program memory, which the simulator does not change: it only runs.
// `rule` is the rule of the non-extended grammar that the body is written
// for (0 for none in particular), looked for in the trace.
struct ShiftCase {
  int rule;
  int bytes;
  unsigned counts;
  const char* body;
  std::uint32_t (*expected)(std::uint32_t n);
};

std::uint32_t v8(std::uint32_t n) { return (0xB5 + n) & 0xFF; }
std::uint32_t v16(std::uint32_t n) { return (0xA5C3 + n) & 0xFFFF; }
std::uint32_t shl8(std::uint32_t v, std::uint32_t n) { return n >= 8 ? 0 : (v << n) & 0xFF; }
std::uint32_t shr8(std::uint32_t v, std::uint32_t n) { return n >= 8 ? 0 : v >> n; }
std::uint32_t shl16(std::uint32_t v, std::uint32_t n) { return (v << n) & 0xFFFF; }

// Globals every function may use: a divisor of 1 (a count through the
// library's AARGB0), a count behind a pointer, counts in program memory,
// access-RAM places, program-memory objects to shift in place.
constexpr const char* kPrelude = R"(
#pragma udata access shift_access
near unsigned char ncount;
near unsigned int nr16;
#pragma udata
unsigned char one = 1, gcnt, gbyte, gz;
unsigned char *pc = &gcnt;
unsigned char *pb = &gbyte;
unsigned long gl;
unsigned long *pl = &gl;
rom unsigned char rcounts[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
rom unsigned char rbyte = 5;
rom unsigned long rlong = 7;
unsigned char out8;
unsigned int out16;
unsigned short long out24;
unsigned long out32;

unsigned char ident(unsigned char v) { return v; }
unsigned int complement(unsigned int v) { return ~v; }
)";

// Locals are placed in declaration order from frame offset 0: the first
// `auto` is the slot at offset 0, a `p` declared first moves x to offset 1.
const ShiftCase kCases[] = {
    // Bytes into W by a run-time count.
    {3069, 1, 10, "auto unsigned char x, c; x = 0xB5 + n; c = n; out8 = x << c;",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3069, 1, 10, "auto unsigned char x; x = 0xB5 + n; out8 = x << n;",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3104, 1, 10, "auto unsigned char c, x; c = n; x = 0xB5 + n; out8 = x >> c;",
     [](std::uint32_t n) { return shr8(v8(n), n); }},
    {3072, 1, 10, "auto unsigned char x; x = 0xB5 + n; out8 = x << (n / one);",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3073, 1, 10, "auto unsigned char p, x; p = 0; x = 0xB5 + n; out8 = x << (n / one);",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3107, 1, 10, "auto unsigned char x; x = 0xB5 + n; out8 = x >> (n / one);",
     [](std::uint32_t n) { return shr8(v8(n), n); }},
    {3108, 1, 10, "auto unsigned char p, x; p = 0; x = 0xB5 + n; out8 = x >> (n / one);",
     [](std::uint32_t n) { return shr8(v8(n), n); }},
    {3076, 1, 10, "auto unsigned char x; x = 0xB5 + n; gcnt = n; out8 = x << *pc; if (gcnt != n) out8 = 1;",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3077, 1, 10, "auto unsigned char p, x; p = 0; x = 0xB5 + n; gcnt = n; out8 = x << *pc;",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3111, 1, 10, "auto unsigned char x; x = 0xB5 + n; gcnt = n; out8 = x >> *pc; if (gcnt != n) out8 = 1;",
     [](std::uint32_t n) { return shr8(v8(n), n); }},
    {3112, 1, 10, "auto unsigned char p, x; p = 0; x = 0xB5 + n; gcnt = n; out8 = x >> *pc;",
     [](std::uint32_t n) { return shr8(v8(n), n); }},
    {3080, 1, 10, "auto unsigned char x; x = 0xB5 + n; out8 = x << rcounts[n];",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3081, 1, 10, "auto unsigned char p, x; p = 0; x = 0xB5 + n; out8 = x << rcounts[n];",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3115, 1, 10, "auto unsigned char x; x = 0xB5 + n; out8 = x >> rcounts[n];",
     [](std::uint32_t n) { return shr8(v8(n), n); }},
    {3116, 1, 10, "auto unsigned char p, x; p = 0; x = 0xB5 + n; out8 = x >> rbyte;",
     [](std::uint32_t n) { return shr8(v8(n), 5); }},
    // Bytes into W by constants.
    {0, 1, 4, "auto unsigned char x; x = 0xB5 + n; out8 = x << 1;", [](std::uint32_t n) { return shl8(v8(n), 1); }},
    {3096, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; out8 = x << 4;",
     [](std::uint32_t n) { return shl8(v8(n), 4); }},
    {3121, 1, 4, "auto unsigned char x; x = 0xB5 + n; out8 = x >> 1;", [](std::uint32_t n) { return shr8(v8(n), 1); }},
    {3122, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; out8 = x >> 1;",
     [](std::uint32_t n) { return shr8(v8(n), 1); }},
    {3133, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; out8 = x >> 4;",
     [](std::uint32_t n) { return shr8(v8(n), 4); }},
    // Byte shift assignments of slots. The count from a call leaves the Z
    // flag as the callee's return left it.
    {3151, 1, 10, "auto unsigned char x; x = 0xB5 + n; x <<= ident(n); out8 = x;",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3173, 1, 10, "auto unsigned char x; x = 0xB5 + n; x >>= ident(n); out8 = x;",
     [](std::uint32_t n) { return shr8(v8(n), n); }},
    {0, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x <<= 1; out8 = x;",
     [](std::uint32_t n) { return shl8(v8(n), 1); }},
    {3153, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x <<= 2; out8 = x;",
     [](std::uint32_t n) { return shl8(v8(n), 2); }},
    {0, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x <<= 3; out8 = x;",
     [](std::uint32_t n) { return shl8(v8(n), 3); }},
    {0, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x <<= 7; out8 = x;",
     [](std::uint32_t n) { return shl8(v8(n), 7); }},
    {3152, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x <<= 8; out8 = x;",
     [](std::uint32_t) { return 0u; }},
    {3174, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x >>= 3; out8 = x;",
     [](std::uint32_t n) { return shr8(v8(n), 3); }},
    {3175, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x >>= 4; out8 = x;",
     [](std::uint32_t n) { return shr8(v8(n), 4); }},
    {0, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x >>= 2; out8 = x;",
     [](std::uint32_t n) { return shr8(v8(n), 2); }},
    {3176, 1, 4, "auto unsigned char p, x; p = 0; x = 0xB5 + n; x >>= 8; out8 = x;",
     [](std::uint32_t) { return 0u; }},
    // Bytes behind FSR0 or in program memory by a count in a slot.
    {3157, 1, 10, "auto unsigned char c; c = n; gbyte = 0xB5 + n; *pb <<= c; out8 = gbyte;",
     [](std::uint32_t n) { return shl8(v8(n), n); }},
    {3180, 1, 10, "auto unsigned char c; c = n; gbyte = 0xB5 + n; *pb >>= c; out8 = gbyte;",
     [](std::uint32_t n) { return shr8(v8(n), n); }},
    {3167, 1, 3, "auto unsigned char p, c; p = 0; c = n; rbyte <<= c;", nullptr},
    {3189, 1, 3, "auto unsigned char c; c = n; rbyte >>= c;", nullptr},
    // 16 bits: constant counts, a known count of 0 that has code of its
    // own, run-time counts, complements.
    {0, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; out16 = y << 1;", [](std::uint32_t n) { return shl16(v16(n), 1); }},
    {0, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; out16 = y << 2;", [](std::uint32_t n) { return shl16(v16(n), 2); }},
    {0, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; out16 = y << 3;", [](std::uint32_t n) { return shl16(v16(n), 3); }},
    {3214, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; out16 = y << 4;",
     [](std::uint32_t n) { return shl16(v16(n), 4); }},
    {0, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; out16 = y << 7;", [](std::uint32_t n) { return shl16(v16(n), 7); }},
    {0, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; out16 = y << 8;", [](std::uint32_t n) { return shl16(v16(n), 8); }},
    {3214, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; nr16 = y << 6; out16 = nr16;",
     [](std::uint32_t n) { return shl16(v16(n), 6); }},
    {3214, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; gz = 7; out16 = y << (gz &= 0); if (gz) out16 = 1;",
     [](std::uint32_t n) { return v16(n); }},
    {3322, 2, 16, "auto unsigned int y; y = 0xA5C3 + n; ncount = n; y <<= ncount; out16 = y;",
     [](std::uint32_t n) { return shl16(v16(n), n); }},
    {3323, 2, 16, "auto unsigned int y; auto unsigned char c; y = 0xA5C3 + n; c = n; y <<= c; out16 = y;",
     [](std::uint32_t n) { return shl16(v16(n), n); }},
    {3345, 2, 3, "auto unsigned char p; auto unsigned int y; p = 0; y = 0xA5C3 + n; nr16 = ~y; out16 = nr16;",
     [](std::uint32_t n) { return ~v16(n) & 0xFFFF; }},
    {3345, 2, 3, "out16 = complement(0xA5C3 + n);", [](std::uint32_t n) { return ~v16(n) & 0xFFFF; }},
    {3346, 2, 3, "auto unsigned char p; auto unsigned int y; p = 0; y = 0xA5C3 + n; out16 = ~y;",
     [](std::uint32_t n) { return ~v16(n) & 0xFFFF; }},
    {0, 2, 3, "auto unsigned int y; y = 0xA5C3 + n; out16 = ~y;", [](std::uint32_t n) { return ~v16(n) & 0xFFFF; }},
    {3349, 1, 3, "auto unsigned char p; auto unsigned int y; p = 0; y = 0xA5C3 + n; out8 = (unsigned char)~y;",
     [](std::uint32_t n) { return ~v16(n) & 0xFF; }},
    // 24 and 32 bits.
    {3390, 3, 3, "auto unsigned short long z; z = 0x9A5C3E + n; z <<= 8; out24 = z;",
     [](std::uint32_t n) { return ((0x9A5C3Eu + n) << 8) & 0xFFFFFF; }},
    {3425, 4, 32, "auto unsigned long w; auto unsigned char c; w = 0xC3A5F00F; c = n; out32 = w << c;",
     [](std::uint32_t n) { return 0xC3A5F00Fu << n; }},
    {3452, 4, 32, "auto unsigned char c; c = n; gl = 0xC3A5F00F; *pl <<= c; out32 = gl;",
     [](std::uint32_t n) { return 0xC3A5F00Fu << n; }},
    {3456, 4, 3, "auto unsigned char p, c; p = 0; c = n; rlong <<= c;", nullptr},
};

const char* type_of(int bytes) {
  switch (bytes) {
    case 1: return "unsigned char";
    case 2: return "unsigned int";
    case 3: return "unsigned short long";
    default: return "unsigned long";
  }
}

// The program: every case a function, and main running each for all its
// counts and keeping the results in an array of the case's own section.
std::string program() {
  std::ostringstream s;
  s << kPrelude;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const ShiftCase& c = kCases[i];
    s << "void case" << i << "(unsigned char n) { " << c.body << " }\n";
    s << "#pragma udata results" << i << "\n"
      << type_of(c.bytes) << " res" << i << "[" << c.counts << "];\n#pragma udata\n";
  }
  s << "unsigned char done;\nvoid main(void)\n{\n  unsigned char n;\n";
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const ShiftCase& c = kCases[i];
    s << "  for (n = 0; n < " << c.counts << "; n++) { case" << i << "(n); res" << i << "[n] = out" << 8 * c.bytes
      << "; }\n";
  }
  s << "  done = 0x5A;\n}\n";
  return s.str();
}

class TradShiftTest : public TempDirTest, public ::testing::WithParamInterface<ClassAndSetting> {};

TEST_P(TradShiftTest, ResultsMatchTheHostForEveryCount) {
  CProgram prog(dir(), Target::NonExtended);
  ASSERT_TRUE(prog.build(program(), with_setting({std::get<0>(GetParam())}, std::get<1>(GetParam()))));
  EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
  ASSERT_TRUE(prog.run(20'000'000)) << prog.listing();
  ASSERT_EQ(prog.value("done", 1), 0x5Au);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const ShiftCase& c = kCases[i];
    if (c.expected == nullptr) continue;
    const long base = prog.address("res" + std::to_string(i));
    ASSERT_GE(base, 0);
    for (unsigned n = 0; n < c.counts; ++n) {
      const std::uint32_t got = prog.sim().data_value(static_cast<std::uint32_t>(base) + n * c.bytes, c.bytes);
      EXPECT_EQ(got, c.expected(n)) << "case " << i << " (" << c.body << ") with n = " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, TradShiftTest, classes_and_settings(), class_and_setting_name);

class TradShiftCode : public TempDirTest {};

// Every case's rule is among the rules that the selector's trace shows.
TEST_F(TradShiftCode, TheCasesReachTheirRules) {
  const std::set<int> reduced = traced_rules(traditional_output(dir(), program(), {"-x"}));
  expect_cases_reach_rules(reduced, kCases);
}

TEST_F(TradShiftCode, SequencesOfTheRules) {
  const std::string listing = traditional_output(dir(), R"(
void by_two(void) { auto unsigned char a, b, c, d, e, x; a = b = c = d = e = 0; x = 9; x <<= 2; }
void by_three(void) { auto unsigned char a, x; a = 0; x = 200; x >>= 3; }
void by_eight(void) { auto unsigned short long z; z = 0x123456; z <<= 8; }
)",
                                                 {"-s", "-O-"});
  // Through the multiplier, W holding the offset for each slot access.
  EXPECT_TRUE(contains_run(listing_function_code(listing, "by_two"),
                           {"movlw 5", "movf PLUSW2, 0, 0", "mullw 4", "movlw 5", "movff PRODL -> PLUSW2"}));
  // Rotated in place, the three bits that came round cleared.
  EXPECT_TRUE(contains_run(listing_function_code(listing, "by_three"),
                           {"movlw 1", "swapf PLUSW2, 1, 0", "rlncf PLUSW2, 1, 0", "bcf PLUSW2, 7, 0",
                            "bcf PLUSW2, 6, 0", "bcf PLUSW2, 5, 0"}));
  // The bytes move up by one, FSR2 back where it started.
  EXPECT_TRUE(contains_run(listing_function_code(listing, "by_eight"),
                           {"movf INDF2, 0, 0", "clrf POSTINC2, 0", "movff INDF2 -> PRODL + 1", "movwf POSTINC2, 0",
                            "movff PRODL + 1 -> POSTDEC2", "movf POSTDEC2, 1, 0"}));
}

}  // namespace
}  // namespace zvtest::trad_shift_test
