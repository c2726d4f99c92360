// Shift assignments, and shifts, products and quotients stored, of volatile
// objects of 16, 24 and 32 bits: on the simulator, each byte of the object
// is read at most once (and some byte is read when the source reads the
// object) and written exactly once, in both compiler programs at the
// optimizer settings, for a global, a volatile member of a structure that
// is not volatile, a member of a volatile structure, an object behind a
// pointer to volatile and a static local; and the value written is the one
// C gives.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_shift_test {
namespace {

struct Type {
  const char* name;
  int bytes;
};
const Type kTypes[] = {{"unsigned int", 2}, {"int", 2}, {"unsigned short long", 3}, {"unsigned long", 4}};

// V is the volatile object, N a plain variable of its type, C a count of
// 5 in a plain byte, X a plain byte of 0xC7.
struct Form {
  const char* text;
  bool reads;      // the statement reads V
  int min_bytes;   // only for objects this wide (a count below the width)
  bool indirect = true;  // also behind a pointer
};
const Form kForms[] = {
    {"V <<= 1;", true, 2},     {"V >>= 3;", true, 2},     {"V >>= 8;", true, 2},  {"V <<= 9;", true, 2},
    {"V <<= 15;", true, 2},    {"V >>= 17;", true, 3},    {"V <<= 23;", true, 3}, {"V >>= 31;", true, 4},
    {"V <<= C;", true, 2},     {"V >>= C;", true, 2},     {"V = V << 3;", true, 2}, {"V = N << 3;", false, 2},
    {"V = N >> C;", false, 2}, {"V = N * 4;", false, 2},  {"V = N / 4;", false, 2}, {"V = (T)X >> 3;", false, 2},
    {"M = (V <<= 2);", true, 2, false},
};

struct Kind {
  const char* name;
  const char* symbol;  // where the object lies ("" for the static local)
  int offset;          // of the object in `symbol`
};
const Kind kKinds[] = {
    {"global", "g", 0}, {"member", "s", 1}, {"vstruct", "vs", 1}, {"pointer", "tgt", 0}, {"static", "", 0},
};

constexpr std::uint32_t kInit = 0xB5C3A791u;
constexpr std::uint32_t kN = 0x6E2B4C1Du;

// The value C gives V after a statement of an unsigned object of `bytes`
// bytes (the values of the statements over signed objects differ only in
// the bits a right shift lets in, which the unsigned ones cover).
std::uint32_t expected_value(const std::string& form, int bytes) {
  const std::uint32_t mask = width_mask(bytes);
  const std::uint32_t v = kInit & mask, n = kN & mask;
  std::uint32_t r = 0;
  int k = 0;
  if (std::sscanf(form.c_str(), "V <<= %d;", &k) == 1) r = v << k;
  else if (std::sscanf(form.c_str(), "V >>= %d;", &k) == 1) r = v >> k;
  else if (form == "V <<= C;") r = v << 5;
  else if (form == "V >>= C;") r = v >> 5;
  else if (form == "V = V << 3;") r = v << 3;
  else if (form == "V = N << 3;") r = n << 3;
  else if (form == "V = N >> C;") r = n >> 5;
  else if (form == "V = N * 4;") r = n * 4;
  else if (form == "V = N / 4;") r = n / 4;
  else if (form == "V = (T)X >> 3;") r = 0xC7u >> 3;
  else if (form == "M = (V <<= 2);") r = v << 2;
  return r & mask;
}

struct Case {
  const Type* type;
  const Kind* kind;
  const Form* form;
};

class VolatileShiftTest : public TempDirTest {};

TEST_F(VolatileShiftTest, EachByteIsReadOnceAndWrittenOnceWithItsValue) {
  // One function per type and kind, called in the order they stand. Before
  // each statement the object is set in a group of its own; every group
  // begins with a write to zv_mark, so that the marker writes cut the log
  // into the groups, and the statements' groups begin with `zv_mark = 2`.
  std::string source = "volatile unsigned char zv_mark;\nunsigned int zv_where[8];\nunsigned char C, X;\n";
  std::string functions, calls = "  C = 5; X = 0xC7;\n";
  std::vector<Case> cases;
  for (const Type& t : kTypes) {
    const std::string T = t.name, id = std::to_string(&t - kTypes);
    source += T + " N" + id + ", M" + id + ";\n";
    calls += "  N" + id + " = " + std::to_string(kN & width_mask(t.bytes)) +
             "UL;\n";
    for (const Kind& k : kKinds) {
      const std::string kind = k.name, f = "f" + id + "_" + kind;
      std::string v, body;
      if (kind == "global") {
        source += "volatile " + T + " g" + id + ";\n";
        v = "g" + id;
      } else if (kind == "member") {
        source += "struct { unsigned char a; volatile " + T + " m; } s" + id + ";\n";
        v = "s" + id + ".m";
      } else if (kind == "vstruct") {
        source += "volatile struct { unsigned char a; " + T + " m; } vs" + id + ";\n";
        v = "vs" + id + ".m";
      } else if (kind == "pointer") {
        source += "volatile " + T + " tgt" + id + ";\nvolatile " + T + " *p" + id + ";\n";
        body += "  p" + id + " = &tgt" + id + ";\n";
        v = "(*p" + id + ")";
      } else {
        body += "  static volatile " + T + " sv;\n  zv_where[" + id + "] = (unsigned int)&sv;\n";
        v = "sv";
      }
      for (const Form& form : kForms) {
        if (t.bytes < form.min_bytes || (kind == "pointer" && !form.indirect)) continue;
        std::string text = form.text;
        for (std::size_t at; (at = text.find("(T)")) != std::string::npos;) text.replace(at, 3, "(" + T + ")");
        for (std::size_t at = text.find('V'); at != std::string::npos; at = text.find('V', at + v.size()))
          text.replace(at, 1, v);
        for (const char* plain : {"N", "M"})
          for (std::size_t at = text.find(std::string(plain) + " "); at != std::string::npos;
               at = text.find(std::string(plain) + " ", at + 2))
            text.insert(at + 1, id);
        body += "  zv_mark = 1; " + v + " = " + std::to_string(kInit) + "UL;\n";
        body += "  zv_mark = 2; " + text + "\n";
        cases.push_back({&t, &k, &form});
      }
      body += "  zv_mark = 3;\n";
      functions += "void " + f + "(void)\n{\n" + body + "}\n";
      calls += "  " + f + "();\n";
    }
  }
  source += functions + "void main(void)\n{\n" + calls + "}\n";

  VolatileBuilds how(ZV_MATHLIB_LIB);
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    int opened = 0;
    const std::vector<MarkedCase> groups =
        cut_at_marks(run.log, run.prog.address("zv_mark"), -1, cases.size(),
                     [](unsigned value, int n) { return value == 2 ? n : -1; }, &opened);
    ASSERT_EQ(opened, static_cast<int>(cases.size()));
    const auto where = static_cast<std::uint32_t>(run.prog.address("zv_where"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      // The static local's address is the one its function put in zv_where.
      const auto index = static_cast<std::uint32_t>(c.type - kTypes);
      const std::uint32_t base =
          *c.kind->symbol != '\0'
              ? static_cast<std::uint32_t>(run.prog.address(c.kind->symbol + std::to_string(index)) + c.kind->offset)
              : run.prog.sim().data(where + 2 * index) | (run.prog.sim().data(where + 2 * index + 1) << 8);
      const std::vector<std::string> got = per_byte(groups[i].accesses, base, c.type->bytes);
      // Each byte written once, read at most once before; some byte read
      // when the statement reads the object.
      EXPECT_TRUE(bytes_agree(got, c.form->reads ? "R?W" : "W", c.form->reads))
          << c.type->name << ", " << c.kind->name << ": " << c.form->text << " gives" << shown(got);
      if (c.type->name[0] == 'u') {
        // The value the statement leaves: each byte's last write.
        std::uint32_t value = 0;
        for (const ZundaSim::Access& a : groups[i].accesses) {
          const std::uint32_t b = a.address - base;
          if (a.write && a.address >= base && b < static_cast<std::uint32_t>(c.type->bytes))
            value = (value & ~(0xFFu << (8 * b))) | (std::uint32_t{a.value} << (8 * b));
        }
        EXPECT_EQ(value, expected_value(c.form->text, c.type->bytes))
            << c.type->name << ", " << c.kind->name << ": " << c.form->text;
      }
    }
  }));
}

}  // namespace
}  // namespace zvtest::volatile_shift_test
