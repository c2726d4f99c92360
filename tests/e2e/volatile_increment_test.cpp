// Increments and decrements of volatile objects of every width (8, 16, 24
// and 32 bits, signed and unsigned) and every kind (a global, a volatile
// member of a structure that is not volatile, a member of a wholly volatile
// structure, an object behind a pointer to volatile, an auto, a static
// local), before and after, with the value unused, stored, narrowed and
// tested: on the simulator, each byte of the object is read once and then
// written once, in both compiler programs at the optimizer settings of the volatile tables, and
// every statement computes its value and the object's new one. The kinds
// that reach their bytes as a global does take the stored value only;
// with ZV_WHOLE_TABLE set in the environment every kind takes every use.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_increment_test {
namespace {

// The kinds of object. Each reaches its bytes in its own way (by name,
// through FSR0, in the stack frame); the members and the static local are
// placed by name as a global is, and take fewer statements (`every_use`
// false) to keep the test short, unless ZV_WHOLE_TABLE is set in the
// environment.
struct Kind {
  const char* name;
  const char* decl;  // of an object declared in the function, T for the type
  bool every_use;
};
const Kind kKinds[] = {
    {"global", nullptr, true},
    {"member", nullptr, false},
    {"vstruct", nullptr, false},
    {"pointer", nullptr, true},
    {"auto", "volatile T la;", true},
    {"static", "static volatile T la;", false},
};

// The statements: S is the step (V++, ++V, V--, --V), N a plain variable
// of the object's type, X an unsigned char. The kinds without `every_use`
// take the first.
const char* const kUses[] = {"N = S;", "S;", "X = S;", "if (S) X = 1; else X = 2;"};
const char* const kSteps[] = {"V++", "++V", "V--", "--V"};

// A constant of `bytes` bytes as C source (unsigned, so that no literal
// overflows; the conversion to the object's type keeps its bits).
std::string constant(uint32_t value) { return std::to_string(value) + "UL"; }

// One program with every statement of every kind and width: each statement
// between `zv_mark = k;` and `zv_mark = 0;`, the object's address in
// zv_where before it, and the values checked after the mark of 0. Each
// byte of the object is read once, then written once.
std::string program_source(std::vector<MarkedStatement>& cases) {
  const bool whole = std::getenv("ZV_WHOLE_TABLE") != nullptr;
  std::string decls = std::string(kSelfCheckPreamble) +
                      "volatile unsigned char zv_mark;\nvolatile unsigned int zv_where;\nunsigned char X;\n";
  std::string functions, calls;
  int k = 0;
  // Signed and unsigned objects alternate over the kinds of each width.
  for_each_width_and_kind(kKinds, [&](const IntegerWidth& w, const Kind& kind, const std::string& t) {
    const std::string sfx = std::to_string(w.bytes) + "_" + kind.name;
    const std::string n = "n" + sfx;
    std::string object = "la";
    decls += t + " " + n + ";\n";
    const std::string name = std::string("f") + sfx;
    std::string body;
    if (std::string(kind.name) == "global") {
      object = "g" + sfx;
      decls += "volatile " + t + " " + object + ";\n";
    } else if (std::string(kind.name) == "member") {
      object = "s" + sfx + ".m";
      decls += "struct { unsigned char a; volatile " + t + " m; unsigned char b; } s" + sfx + ";\n";
    } else if (std::string(kind.name) == "vstruct") {
      object = "vs" + sfx + ".m";
      decls += "volatile struct { unsigned char a; " + t + " m; unsigned char b; } vs" + sfx + ";\n";
    } else if (std::string(kind.name) == "pointer") {
      object = "(*p" + sfx + ")";
      decls += "volatile " + t + " pt" + sfx + ";\nvolatile " + t + " *p" + sfx + ";\n";
      body += "  p" + sfx + " = &pt" + sfx + ";\n";
    } else {
      body += "  " + replace_all(kind.decl, "T", t) + "\n";
    }
    const uint32_t mask = width_mask(w.bytes);
    for (const char* step : kSteps) {
      const bool inc = step[0] == '+' || step[2] == '+';
      const bool pre = step[0] != 'V';
      // Every byte carries or borrows: ...00FF..FF up, ...0100..00 down
      // (all ones and 0 for a byte), so that a byte left unwritten or
      // written from a stale copy shows.
      const uint32_t top = w.bytes == 1 ? 0 : 1u << (8 * (w.bytes - 1));
      const uint32_t old = inc ? (w.bytes == 1 ? 0xFF : top - 1) : top;
      const uint32_t now = (inc ? old + 1 : old - 1) & mask;
      const uint32_t value = pre ? now : old;
      for (const char* use : kUses) {
        if (!kind.every_use && !whole && use != kUses[0]) continue;
        const std::string s = replace_all(step, "V", object);
        const std::string stmt = replace_all(replace_all(replace_all(use, "S", s), "N", n), "X", "X");
        ++k;
        cases.push_back(marked_statement(
            std::string(kind.name) + " " + t + ": " + replace_all(replace_all(use, "S", step), "N", "n"), w.bytes,
            "RW"));
        std::string cond = object + " == (" + t + ")" + constant(now);
        const std::string u = use;
        if (u == "N = S;") cond += " && " + n + " == (" + t + ")" + constant(value);
        if (u == "X = S;") cond += " && X == " + std::to_string(value & 0xFF);
        if (u[0] == 'i') cond += std::string(" && X == ") + (value != 0 ? "1" : "2");
        body += "  zv_where = (unsigned int)&" + object + ";\n  " + object + " = " + constant(old) +
                ";\n  X = 0;\n" + marked_check(k, stmt, cond);
      }
    }
    functions += "void " + name + "(void)\n{\n" + body + "}\n";
    calls += "  " + name + "();\n";
  });
  return decls + functions + "void main(void)\n{\n" + calls + "}\n";
}

class VolatileIncrementTest : public TempDirTest {};

TEST_F(VolatileIncrementTest, EachByteIsReadOnceThenWrittenOnceAndTheValuesAreRight) {
  std::vector<MarkedStatement> cases;
  const std::string source = program_source(cases);
  int compared = 0;
  ASSERT_NO_FATAL_FAILURE(compared = expect_checked_table(dir(), source, cases, VolatileBuilds(ZV_MATHLIB_LIB)));
  EXPECT_EQ(compared, 2 * static_cast<int>(zvtest::volatile_table_settings().size() * cases.size()));
  EXPECT_GE(cases.size(), 240u);
}

}  // namespace
}  // namespace zvtest::volatile_increment_test
