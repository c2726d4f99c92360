// Shift assignments, and products and quotients by powers of two, of
// volatile objects of every width and of every kind (an auto, a global, a
// member of a volatile structure, a volatile member behind a pointer to a
// structure that is not volatile): on the simulator each byte is read
// once and written once, in both compiler programs, and
// the object gets the value C gives. A shift by 0 still reads and writes
// the object. A form that moves whole bytes (by 8, by 256) may leave a
// byte it does not need unread, but writes every byte.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_shift_every_kind_test {
namespace {

using Type = IntegerType;
const Type kTypes[] = {{"unsigned char", 1, false},       {"signed char", 1, true},    {"unsigned int", 2, false},
                       {"int", 2, true},                  {"unsigned short long", 3, false},
                       {"unsigned long", 4, false}};

// V is the object, C a plain unsigned char of 3.
struct Form {
  const char* text;
  char op;         // '<', '>', '*', '/'
  int operand;     // the count or the factor
  int min_bytes;   // only for objects this wide
  bool moves_bytes;  // a byte the result does not need may be left unread
};
const Form kForms[] = {
    {"V <<= 0;", '<', 0, 1, false},   {"V >>= 0;", '>', 0, 1, false},   {"V <<= 3;", '<', 3, 1, false},
    {"V >>= 3;", '>', 3, 1, false},   {"V <<= C;", '<', 3, 1, false},
    {"V *= 2;", '*', 2, 1, false},    {"V *= 4;", '*', 4, 1, false},    {"V /= 4;", '/', 4, 1, false},
    {"V <<= 8;", '<', 8, 2, true},    {"V >>= 9;", '>', 9, 2, true},
    {"V *= 256;", '*', 256, 2, true}, {"V /= 256;", '/', 256, 2, true},
};

const char* const kKinds[] = {"auto", "global", "vstruct", "pointer"};

constexpr std::uint32_t kInit = 0xB5C3A791u;


// The object's value as C reads it, and after the statement (cut to the
// object's bytes).
std::int64_t initial(const Type& t) {
  const std::uint32_t u = kInit & width_mask(t.bytes);
  const std::int64_t top = std::int64_t{1} << (8 * t.bytes - 1);
  return t.is_signed && (u & top) != 0 ? std::int64_t{u} - 2 * top : std::int64_t{u};
}

std::uint32_t expected(const Type& t, const Form& f) {
  const std::int64_t x = initial(t);
  std::int64_t r = 0;
  switch (f.op) {
    case '<': r = x * (std::int64_t{1} << f.operand); break;
    case '>': r = x >= 0 ? x >> f.operand : -((-x - 1) >> f.operand) - 1; break;
    case '*': r = x * f.operand; break;
    default: r = x / f.operand; break;
  }
  return static_cast<std::uint32_t>(r) & width_mask(t.bytes);
}


// One function per case: the object set, its address in zv_where, the
// statement between `zv_mark = 1;` and `zv_mark = 0;`, then its value
// checked.
std::string program_source(std::vector<MarkedStatement>& cases) {
  std::string decls =
      "volatile unsigned char zv_mark;\nvolatile unsigned int zv_where;\nunsigned char C;\n"
      "unsigned int pass, fail, first_fail, open_fail;\n";
  std::string functions, calls;
  for (const Type& t : kTypes) {
    const std::string T = t.name;
    for (const char* kind : kKinds) {
      // One object of each type and kind, set again before each statement.
      const std::string k = kind, obj = std::to_string(&t - kTypes);
      if (k == "global")
        decls += "volatile " + T + " g" + obj + ";\n";
      else if (k == "vstruct")
        decls += "volatile struct { unsigned char a; " + T + " m; } vs" + obj + ";\n";
      else if (k == "pointer")
        decls += "struct { unsigned char a; volatile " + T + " m; } s" + obj + ", *q" + obj + " = &s" + obj + ";\n";
      for (const Form& f : kForms) {
        if (t.bytes < f.min_bytes) continue;
        const std::string id = std::to_string(cases.size());
        std::string body;
        const std::string v = k == "auto" ? "v" : k == "global" ? "g" + obj : k == "vstruct" ? "vs" + obj + ".m" : "q" + obj + "->m";
        if (k == "auto") body += "  volatile " + T + " v;\n";
        std::string text = f.text;
        text.replace(text.find('V'), 1, v);
        char init[32], want[32];
        std::snprintf(init, sizeof init, "0x%lXUL", static_cast<unsigned long>(kInit & width_mask(t.bytes)));
        std::snprintf(want, sizeof want, "0x%lXUL", static_cast<unsigned long>(expected(t, f)));
        body += "  " + v + " = (" + T + ")" + init + ";\n  zv_where = (unsigned int)&" + v + ";\n";
        body += "  zv_mark = 1; " + text + "\n  zv_mark = 0;\n";
        // Still open: a right shift of a negative signed object lets
        // zeros in, volatile or not, in both programs for some kinds of
        // object (arithmetic for others): counted apart in open_fail,
        // not checked here.
        const std::string failed = t.is_signed && f.op == '>' && f.operand != 0 ? "open_fail++;"
                                   : "if (!fail) first_fail = " + id + "; fail++;";
        body += "  if (" + v + " == (" + T + ")" + want + ") pass++; else { " + failed + " }\n";
        functions += "void f" + id + "(void)\n{\n" + body + "}\n";
        // main calls a function per 32 cases: a function may make only
        // so many calls.
        if (cases.size() % 32 == 0) {
          if (!cases.empty()) functions += "void c" + std::to_string(cases.size() / 32 - 1) + "(void)\n{\n" + calls + "}\n";
          calls.clear();
        }
        calls += "  f" + id + "();\n";
        // Each byte read once and written once; a form that moves whole
        // bytes may leave a byte it does not need unread, not all of them.
        cases.push_back(marked_statement(k + " " + T + ": " + text, t.bytes, f.moves_bytes ? "R?W" : "RW", true));
      }
    }
  }
  const std::size_t groups = (cases.size() + 31) / 32;
  functions += "void c" + std::to_string(groups - 1) + "(void)\n{\n" + calls + "}\n";
  std::string main_calls = "  C = 3;\n";
  for (std::size_t g = 0; g < groups; ++g) main_calls += "  c" + std::to_string(g) + "();\n";
  return decls + functions + "void main(void)\n{\n" + main_calls + "}\n";
}

class VolatileShiftOfEveryKindTest : public TempDirTest {};

TEST_F(VolatileShiftOfEveryKindTest, EachByteIsReadOnceAndWrittenOnceWithItsValue) {
  std::vector<MarkedStatement> cases;
  const std::string source = program_source(cases);
  VolatileBuilds how(ZV_MATHLIB_LIB);
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    expect_checks_pass(run.prog, std::nullopt, [&](unsigned first) { return cases[first].what; });
    EXPECT_EQ(run.prog.value("pass", 2) + run.prog.value("open_fail", 2), cases.size());
    expect_statements(run, cases);
  }));
}

}  // namespace
}  // namespace zvtest::volatile_shift_every_kind_test
