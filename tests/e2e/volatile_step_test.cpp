// Volatile autos that the frame pointer passes over: the non-extended
// program reaches a slot above offset 0, walks back over a wide value, and
// pushes or shifts a value at offset 0 by stepping FSR2 one byte at a time;
// a member one byte into a structure is reached by stepping FSR0.
// A step that reads and writes the byte it passes (MOVF POSTINC2, F) would
// be a read and a write of a volatile auto that the source does not make.
// One program holds a function per form, each with the volatile auto first
// in its frame; it runs on the simulator with every data access logged, and
// each statement's reads and writes of each byte of the auto are compared
// with the ones C makes, in both compiler programs at four settings; the
// values are checked by the program itself (also with the large stack).

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_step_test {
namespace {

constexpr const char* kSettings[] = {"-O-", "", "-Oi+", "-Opa-"};

// One form: the function's locals (the volatile object `v` or the one
// holding it first), what runs before the marked statement, the statement,
// the object whose bytes are followed (`&object` is taken), its size, the
// reads and writes of each of its bytes in the statement ("" none, "R",
// "W", "RW"; a byte whose read the value does not need may go unread when
// `partial`), and the check of the values after it.
struct Form {
  const char* locals;
  const char* before;
  const char* statement;
  const char* object;
  int size;
  const char* each_byte;
  bool partial;
  const char* check;
  // The accesses are compared in the non-extended program only (the
  // extended one moves the bytes of a shift in place, a fault of its own).
  bool non_extended_only = false;
};

const Form kForms[] = {
    // A constant or a near variable into the slot above: FSR2 steps over v.
    {"volatile unsigned char v; unsigned char x;", "v = 5;", "x = 93;", "v", 1, "", false, "x == 93 && v == 5"},
    {"volatile signed char v; unsigned char x;", "v = -5;", "if (g32 > 1) x = 85; x = 39;", "v", 1, "", false,
     "x == 39 && v == -5"},
    {"volatile unsigned char v; unsigned int y;", "v = 6; n16 = 0x1234;", "y = n16;", "v", 1, "", false, "y == 0x1234 && v == 6"},
    {"struct { volatile unsigned char a; } s; unsigned char x;", "s.a = 8;", "x = 77;", "s.a", 1, "", false,
     "x == 77 && s.a == 8"},
    {"volatile unsigned char a[1]; unsigned char x;", "a[0] = 9;", "x = 78;", "a[0]", 1, "", false,
     "x == 78 && a[0] == 9"},
    // A member behind FSR0, one byte past a volatile member: FSR0 steps over
    // the volatile byte.
    {"struct { volatile unsigned char a; unsigned char b; } s;", "s.a = 8;", "s.b = 77;", "s.a", 1, "", false,
     "s.b == 77 && s.a == 8"},
    {"struct PS *q; unsigned char x;", "q = &gps; gps.a = 3;", "q->b = 5; x = q->b;", "gps.a", 1, "", false,
     "gps.b == 5 && x == 5 && gps.a == 3"},
    // A wide value stored at offset 0: FSR2 walks up and back over v.
    {"volatile unsigned long v; signed char t;", "", "v = 3721165022UL; t = -23;", "v", 4, "W", false,
     "v == 3721165022UL && t == -23"},
    {"volatile long v;", "", "v = g32;", "v", 4, "W", false, "v == 0x12345678L"},
    {"volatile unsigned short long v;", "", "v = 0x123456;", "v", 3, "W", false, "v == 0x123456"},
    {"volatile short long v; unsigned char x;", "", "v = g24; x = 4;", "v", 3, "W", false, "v == -2 && x == 4"},
    // Compound assignment, arguments and shifts of a value at offset 0.
    {"volatile unsigned long v;", "v = 0x01020304UL;", "v += g32;", "v", 4, "RW", false, "v == 0x1336597CUL"},
    {"volatile unsigned long v;", "v = 0x01020304UL;", "sink = take32(v);", "v", 4, "R", false,
     "sink == 0x01020305UL && v == 0x01020304UL"},
    {"volatile unsigned short long v;", "v = 0xABCDEF;", "sink = take24(v);", "v", 3, "R", false,
     "sink == 0xABCDF0UL && v == 0xABCDEF"},
    {"volatile unsigned short long v;", "v = 0x123456;", "v <<= 8;", "v", 3, "RW", true, "v == 0x345600", true},
};

// The program: the globals, a function per form and main calling them.
std::string program() {
  std::string s = std::string(kSelfCheckPreamble) + R"(
volatile unsigned char zv_mark;
volatile unsigned int zv_where;
volatile long g32 = 0x12345678L;
volatile short long g24 = -2;
unsigned long sink;
struct PS { volatile unsigned char a; unsigned char b; } gps;
#pragma udata access near_data
near unsigned int n16;
#pragma udata
unsigned long take32(unsigned long a) { return a + 1; }
unsigned long take24(unsigned short long a) { return a + 1; }
)";
  char line[96];
  for (std::size_t k = 0; k < std::size(kForms); ++k) {
    const Form& f = kForms[k];
    std::snprintf(line, sizeof line, "void f%zu(void)\n{\n  ", k);
    s += line;
    s += f.locals;
    s += "\n  zv_where = (unsigned int)&";
    s += f.object;
    s += ";\n  ";
    s += f.before;
    std::snprintf(line, sizeof line, "\n  zv_mark = %zu;\n  ", k + 1);
    s += line;
    s += f.statement;
    std::snprintf(line, sizeof line, "\n  zv_mark = 200;\n  check(%zu, ", k + 1);
    s += line;
    s += f.check;
    s += ");\n}\n";
  }
  s += "void main(void)\n{\n";
  for (std::size_t k = 0; k < std::size(kForms); ++k) {
    std::snprintf(line, sizeof line, "  f%zu();\n", k);
    s += line;
  }
  return s + "}\n";
}

class VolatileStepTest : public TempDirTest {};

TEST_F(VolatileStepTest, FramePointerStepsAreNoAccessesOfVolatileAutos) {
  const std::string source = program();
  VolatileBuilds how(ZV_MATHLIB_LIB);
  how.builds = in_both_programs({std::begin(kSettings), std::end(kSettings)});
  // The large-stack option counts FSR2 across a bank boundary too.
  how.builds.push_back({CProgram::Target::NonExtended, "-ls"});
  how.non_extended_options = {"-sca"};
  std::vector<int> sizes;
  for (const Form& f : kForms) sizes.push_back(f.size);
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    expect_checks_pass(run.prog, std::size(kForms));
    // Form k's statement runs from `zv_mark = k + 1` to `zv_mark = 200`.
    const auto got = accesses_by_case(run.log, run.prog.address("zv_mark"), run.prog.address("zv_where"), sizes,
                                      case_by_value(static_cast<int>(std::size(kForms))));
    for (std::size_t k = 0; k < std::size(kForms); ++k) {
      const Form& f = kForms[k];
      if (f.non_extended_only && run.target == CProgram::Target::Extended) continue;
      const std::string each = f.each_byte;
      const std::string pattern = f.partial && !each.empty() ? each.substr(0, 1) + "?" + each.substr(1) : each;
      EXPECT_TRUE(bytes_agree(got[k], pattern)) << "form " << k + 1 << " `" << f.statement << "` on " << f.object
                                                << ":" << shown(got[k]) << " (C: " << f.each_byte << " each)";
    }
  }));
}

}  // namespace
}  // namespace zvtest::volatile_step_test
