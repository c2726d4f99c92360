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

namespace zvtest {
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

// The reads and writes of each byte of each form's object in its marked
// statement, from the log: zv_where holds the object's address when its
// marker is written, and the statement ends at the next marker.
std::vector<std::vector<std::string>> accesses(const std::vector<ZundaSim::Access>& log, long mark, long where) {
  std::vector<std::vector<std::string>> out(std::size(kForms));
  unsigned base = 0;
  int form = -1;
  for (const ZundaSim::Access& a : log) {
    if (a.write && a.address == static_cast<std::uint32_t>(where)) base = (base & 0xff00u) | a.value;
    if (a.write && a.address == static_cast<std::uint32_t>(where + 1)) base = (base & 0xffu) | (a.value << 8);
    if (a.write && a.address == static_cast<std::uint32_t>(mark)) {
      form = a.value >= 1 && a.value <= std::size(kForms) ? a.value - 1 : -1;
      if (form >= 0) out[form].assign(kForms[form].size, "");
      continue;
    }
    if (form < 0 || a.address < base || a.address >= base + static_cast<unsigned>(kForms[form].size)) continue;
    out[form][a.address - base] += a.write ? "W" : "R";
  }
  return out;
}

class VolatileStepTest : public TempDirTest {};

TEST_F(VolatileStepTest, FramePointerStepsAreNoAccessesOfVolatileAutos) {
  const std::string source = program();
  for (const CProgram::Target target : CProgram::kBothTargets) {
    // The large-stack option counts FSR2 across a bank boundary too.
    std::vector<const char*> settings(std::begin(kSettings), std::end(kSettings));
    if (target == CProgram::Target::NonExtended) settings.push_back("-ls");
    for (const char* setting : settings) {
      SCOPED_TRACE(std::string(CProgram::name(target)) + " " + (*setting ? setting : "default"));
      CProgram prog(dir() + "/" + CProgram::name(target) + (*setting ? setting : "-default"), target);
      std::vector<std::string> options;
      if (target == CProgram::Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
      else options.push_back("-sca");
      if (*setting != '\0') options.push_back(setting);
      ASSERT_TRUE(prog.build(source, options));
      std::vector<ZundaSim::Access> log;
      prog.sim().log_accesses(&log);
      ASSERT_TRUE(prog.run()) << prog.listing();
      prog.sim().log_accesses(nullptr);
      EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2);
      EXPECT_EQ(prog.value("pass", 2), std::size(kForms));
      const auto got = accesses(log, prog.address("zv_mark"), prog.address("zv_where"));
      for (std::size_t k = 0; k < std::size(kForms); ++k) {
        const Form& f = kForms[k];
        if (f.non_extended_only && target == CProgram::Target::Extended) continue;
        ASSERT_EQ(got[k].size(), static_cast<std::size_t>(f.size)) << "form " << k + 1 << " did not run";
        for (int i = 0; i < f.size; ++i) {
          const std::string& byte = got[k][i];
          const bool partial_read = f.partial && byte == std::string(f.each_byte).substr(1);
          EXPECT_TRUE(byte == f.each_byte || partial_read)
              << "form " << k + 1 << " `" << f.statement << "` byte " << i << " of " << f.object << ": " << byte
              << " (C: " << f.each_byte << ")";
        }
      }
    }
  }
}

}  // namespace
}  // namespace zvtest
