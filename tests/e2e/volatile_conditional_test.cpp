// A conditional expression (c ? a : b) stored into a volatile object, by
// `=` and by the compound assignments: the arms differ in type, width and
// signedness, and hold constants, shifts, products, comparisons, `&&`,
// `||` and nested conditionals. Whatever the arms compute, each byte of the
// object is written once with its final value (after its one read, for a
// compound assignment): nothing is computed in the object itself. Counted
// on the simulator, per byte, over every width and kind of object, in both
// compiler programs, with the values checked against the same statement
// on a plain variable.

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_conditional_test {
namespace {

class VolatileConditionalTest : public TempDirTest {};

// The kinds of object; T stands for the object's type, @ for a suffix
// naming the width and kind.
using Kind = ObjectKind;
const Kind kKinds[] = {
    {"global", "volatile T g@;", nullptr, nullptr, "g@"},
    {"member", "struct { unsigned char a; volatile T m; unsigned char b; } s@;", nullptr, nullptr, "s@.m"},
    {"vstruct", "volatile struct { unsigned char a; T m; unsigned char b; } vs@;", nullptr, nullptr, "vs@.m"},
    {"vstruct pointer", "volatile struct { unsigned char a; T m; unsigned char b; } ps@, *pps@;", nullptr,
     "pps@ = &ps@;", "pps@->m"},
    {"pointer", "volatile T pt@, *p@;", nullptr, "p@ = &pt@;", "(*p@)"},
    {"static", nullptr, "static volatile T st;", nullptr, "st"},
    {"auto", nullptr, "volatile T la;", nullptr, "la"},
};

// The statements: V is the object, N a plain variable of its type that
// takes the same statement for the value, U a plain unsigned char for a
// used value. The operands are plain variables (c0 is 0, c1 is 1), set at
// run time. `compound`: the statement reads V, then writes it.
struct Form {
  const char* text;
  bool compound;
};
const Form kForms[] = {
    // Arms widened differently into the destination.
    {"V = (c1 ? sc : ui);", false},
    {"V = (c0 ? sc : ui);", false},
    {"V = (c1 ? sc : uc);", false},
    {"V = (c0 ? uc : si);", false},
    {"V = (c1 ? si : ul);", false},
    {"V = (c0 ? ssl : sc);", false},
    {"V = (c1 ? (unsigned short long)sl : (unsigned short long)uc);", false},
    {"V = (uc > 3 ? -5 : 200);", false},
    {"V = (c0 ? 0x1234 : -1L);", false},
    // Arms that compute: shifts, products, comparisons, && and ||.
    {"V = (c0 ? (unsigned long)ui >> 3 : (unsigned long)ul >> 19);", false},
    {"V = (c1 ? sl << 2 : sc);", false},
    {"V = (c1 ? ui * uc : sc);", false},
    {"V = (c1 ? (si > 59) : sc);", false},
    {"V = (c0 ? sc : (si > 59 && c1));", false},
    {"V = (c1 ? (c0 || uc) : ul >> 3);", false},
    {"V = (ul >= 70 ? ((uc > 59) && c1) : ((unsigned long)ui >> 19));", false},
    {"V = (c1 ? -sc : ~uc);", false},
    {"V = (c1 ? ((c0 ? sc : uc) + 1) : 4);", false},
    // Nested conditionals.
    {"V = (c0 ? uc : c1 ? sc : ui);", false},
    {"V = (c1 ? (c0 ? si : sc) : ul);", false},
    // Compound assignments.
    {"V += (c1 ? sc : uc);", true},
    {"V -= (c0 ? sc : ul >> 3);", true},
    {"V |= (c1 ? (si > 59) : ui);", true},
    {"V ^= (c0 ? ui : sc);", true},
    {"V &= (c1 ? sl : uc);", true},
    {"V *= (c1 ? 3 : sc);", true},
    {"V <<= (c1 ? 1 : 2);", true},
    {"V >>= (c0 ? 1 : 3);", true},
    // The value of the store, used.
    {"U = (unsigned char)(V = (c1 ? sc : ui));", false},
};

// One program with the forms on the kinds and widths: each statement
// between `zv_mark = k;` and `zv_mark = 0;`, the object's address in
// zv_where before it; then the object's value compared with N's after the
// same statement on N.
std::string program_source(std::vector<MarkedStatement>& cases) {
  std::string decls = std::string(kSelfCheckPreamble) +
                      "volatile unsigned char zv_mark;\nvolatile unsigned int zv_where;\n"
                      "unsigned char c0, c1, uc, U;\nsigned char sc;\nint si;\nunsigned int ui;\n"
                      "short long ssl;\nlong sl;\nunsigned long ul;\n";
  std::string functions, calls;
  int k = 0;
  for_each_width_and_kind(kKinds, [&](const IntegerWidth& w, const Kind& kind, const std::string& t) {
    const std::string sfx = std::to_string(w.bytes) + "_" + std::to_string(&kind - kKinds);
    const std::string n = "n" + sfx;
    const SpelledObject spelled = spell_object(kind, t, sfx);
    decls += t + " " + n + ";\n" + spelled.global;
    std::string body = spelled.body;
    const std::string& object = spelled.object;
    const uint32_t mask = width_mask(w.bytes);
    const std::string old = "(" + t + ")" + std::to_string(0x9A5C3781u & mask) + "UL";
    const int combination = static_cast<int>(&w - kIntegerWidths) * static_cast<int>(std::size(kKinds)) +
                            static_cast<int>(&kind - kKinds);
    for (const Form& form : kForms) {
      // Each form on a fifth of the objects: every form still meets
      // every width and every kind, and the program stays small.
      if ((static_cast<int>(&form - kForms) + combination) % 5 != 0) continue;
      ++k;
      cases.push_back(
          marked_statement(std::string(kind.name) + " " + t + ": " + form.text, w.bytes, form.compound ? "RW" : "W"));
      const std::string on_object = replace_all(form.text, "V", object);
      const std::string on_plain = replace_all(form.text, "V", n);
      body += "  zv_where = (unsigned int)&" + object + ";\n  " + object + " = " + old + ";\n  " + n + " = " +
              old + ";\n  " + on_plain + "\n" + marked_check(k, on_object, object + " == " + n);
    }
    const std::string name = "f" + sfx;
    functions += "void " + name + "(void)\n{\n" + body + "}\n";
    calls += "  " + name + "();\n";
  });
  return decls + functions +
         "void main(void)\n{\n  c0 = 0;\n  c1 = 1;\n  uc = 0xC5;\n  sc = -3;\n  si = 1234;\n  ui = 0xB3A1;\n"
         "  ssl = -70000;\n  sl = -100000;\n  ul = 0x9A5C3781;\n" +
         calls + "}\n";
}

TEST_F(VolatileConditionalTest, EachByteIsWrittenOnceWithItsFinalValue) {
  std::vector<MarkedStatement> cases;
  const std::string source = program_source(cases);
  int compared = 0;
  ASSERT_NO_FATAL_FAILURE(compared = expect_checked_table(dir(), source, cases, VolatileBuilds(ZV_MATHLIB_LIB)));
  EXPECT_EQ(compared, 2 * static_cast<int>(zvtest::volatile_table_settings().size() * cases.size()));
}

}  // namespace
}  // namespace zvtest::volatile_conditional_test
