// What the translator makes of volatile objects before any code is chosen:
// a member of a volatile (or const) structure is itself volatile (const), so
// its address goes to a pointer to volatile without a message; an
// assignment operator that leaves the value as it is (+= 0, *= 1, <<= 0)
// still reads and writes a volatile object; a product with 0 still reads
// its volatile operand. Counted on the simulator, per byte, over every
// width and kind of object, in both compiler programs at four optimizer
// settings, with the values the statements leave.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_member_fixed_result_test {
namespace {

class VolatileFrontTest : public TempDirTest {};

// The messages of taking the address of a member of a qualified structure,
// in both compiler programs: none where the pointer's target carries the
// member's qualifiers, the usual ones where it does not.
TEST_F(VolatileFrontTest, AMemberOfAQualifiedStructureIsQualified) {
  const std::string decls =
      "struct IN { unsigned char x; signed char d; };\n"
      "struct VS { unsigned char a; signed char d; unsigned char arr[3]; struct IN in; };\n"
      "volatile struct VS vs, vsa[2];\n"
      "struct VS s;\n"
      "const struct VS cs = {1, 2};\n"
      "volatile struct VS *q;\n"
      "const struct VS *cq;\n"
      "volatile signed char *p;\n"
      "volatile unsigned char *pu;\n"
      "const signed char *cp;\n"
      "volatile void *vvp;\n"
      "void *vp;\n"
      "void take(volatile signed char *t) { *t = 1; }\n";
  struct Case {
    const char* statement;
    const char* message;  // the start of the message expected, or "" for none
  };
  const Case cases[] = {
      {"p = &vs.d;", ""},
      {"p = &q->d;", ""},
      {"p = &(*q).d;", ""},
      {"p = &vsa[1].d;", ""},
      {"p = &vs.in.d;", ""},
      {"p = &q->in.d;", ""},
      {"pu = &vs.arr[2];", ""},
      {"pu = vs.arr;", ""},
      {"pu = q->arr;", ""},
      {"vvp = &vs.d;", ""},
      {"take(&vs.d);", ""},
      {"take(&q->in.d);", ""},
      {"cp = &cs.d;", ""},
      {"cp = &cq->d;", ""},
      // A member of a structure that is not qualified, as a global of its
      // type: a pointer that adds a qualifier is warned about.
      {"p = &s.d;", "Warning [2066]"},
      // The qualifiers of the structure's member cannot be dropped where
      // those of a plain object cannot either.
      {"vp = &vs.d;", "Error [1131]"},
      {"cs.a = 3;", "Error [1102]"},
      {"cq->in.x = 3;", "Error [1102]"},
  };
  // One function a line, so that each message names its case by the line.
  std::string source = decls;
  const int first_line = static_cast<int>(std::count(decls.begin(), decls.end(), '\n')) + 1;
  int n = 0;
  for (const Case& c : cases) source += "void f" + std::to_string(n++) + "(void) { " + c.statement + " }\n";
  write_file(path("t.c"), source);
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    const RunResult r = run_tool(program, {"-p", CProgram::kDevice, "-fo=t.o", "t.c"});
    EXPECT_NE(r.status, 0) << program << ": the errors stop the object";
    std::vector<std::string> messages(std::size(cases));
    std::istringstream lines(r.out + r.err);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find("t.c:");
      if (at == std::string::npos) continue;
      const int number = std::atoi(line.c_str() + at + 4) - first_line;
      ASSERT_TRUE(number >= 0 && number < static_cast<int>(std::size(cases))) << program << ": " << line;
      messages[number] += line.substr(line.find(':', at + 4) + 1) + "\n";
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      if (*cases[i].message == '\0')
        EXPECT_EQ(messages[i], "") << program << ": " << cases[i].statement;
      else
        EXPECT_EQ(messages[i].rfind(cases[i].message, 0), 0u) << program << ": " << cases[i].statement << "\n"
                                                               << messages[i];
    }
  }
}

// The kinds of object; T stands for the object's type in a declaration.
struct Kind : ObjectKind {
  // The assignment operators with 0 are checked too. Through a pointer and
  // on an auto, the code chosen for an operation with 0 leaves bytes out
  // whatever the translator keeps: those wait on the code generator.
  bool compound;
};
const Kind kKinds[] = {
    {"global", "volatile T g@;", nullptr, nullptr, "g@", true},
    {"member", "struct { unsigned char a; volatile T m; unsigned char b; } s@;", nullptr, nullptr, "s@.m", true},
    {"vstruct", "volatile struct { unsigned char a; T m; unsigned char b; } vs@;", nullptr, nullptr, "vs@.m", true},
    {"vstruct nested", "volatile struct { unsigned char a; struct { unsigned char b; T m; } in; } ns@;", nullptr,
     nullptr, "ns@.in.m", true},
    {"vstruct array", "volatile struct { unsigned char a; T m[2]; } as@;", nullptr, nullptr, "as@.m[1]", true},
    {"static", nullptr, "static volatile T sl;", nullptr, "sl", true},
    {"vstruct pointer", "volatile struct { unsigned char a; T m; unsigned char b; } ps@, *pps@;", nullptr,
     "pps@ = &ps@;", "pps@->m", false},
    {"pointer", "volatile T pt@, *p@;", nullptr, "p@ = &pt@;", "(*p@)", false},
    {"auto", nullptr, "volatile T la;", nullptr, "la", false},
};

// The statements: V is the object, N a plain variable of its type. Each
// leaves V as it was; `writes` says whether it writes V (once, after its
// one read), else it only reads V.
struct Use {
  const char* text;
  bool writes;
  const char* value;  // N's value after it: "V" for V's value, "0"; null: N not set
};
const Use kUses[] = {
    {"V += 0;", true, nullptr},  {"V -= 0;", true, nullptr},  {"V ^= 0;", true, nullptr},
    {"V |= 0;", true, nullptr},  {"N = V * 0;", false, "0"},  {"N = 0 * V;", false, "0"},
    {"N = V + 0;", false, "V"},  {"V * 0;", false, nullptr},
};

// One program with every statement of every kind and width: each statement
// between `zv_mark = k;` and `zv_mark = 0;`, the object's address in
// zv_where before it, and the values checked after the mark of 0. A write:
// each byte read once, then written once. A read: each byte read at most
// once (a read may take only the bytes its value needs), and at least one
// byte read.
std::string program_source(std::vector<MarkedStatement>& cases) {
  std::string decls = std::string(kSelfCheckPreamble) + "volatile unsigned char zv_mark;\nvolatile unsigned int zv_where;\n";
  std::string functions, calls;
  int k = 0;
  // Signed and unsigned objects alternate over the kinds of each width.
  for_each_width_and_kind(kKinds, [&](const IntegerWidth& w, const Kind& kind, const std::string& t) {
    const std::string sfx = std::to_string(w.bytes) + "_" + std::to_string(&kind - kKinds);
    const std::string n = "n" + sfx;
    const SpelledObject spelled = spell_object(kind, t, sfx);
    decls += t + " " + n + ";\n" + spelled.global;
    std::string body = spelled.body;
    const std::string& object = spelled.object;
    // Every byte differs, and the top bit is set: a byte left out, or a
    // value taken from another, shows.
    const uint32_t mask = width_mask(w.bytes);
    const uint32_t old = 0x9A5C3781u & mask;
    const std::string value = "(" + t + ")" + std::to_string(old) + "UL";
    for (const Use& use : kUses) {
      if (use.writes && !kind.compound) continue;
      ++k;
      cases.push_back(marked_statement(std::string(kind.name) + " " + t + ": " + use.text, w.bytes,
                                       use.writes ? "RW" : "R?", !use.writes));
      const std::string stmt = replace_all(replace_all(use.text, "V", object), "N", n);
      std::string cond = object + " == " + value;
      if (use.value != nullptr)
        cond += " && " + n + " == " + (std::string(use.value) == "V" ? value : "0");
      body += "  zv_where = (unsigned int)&" + object + ";\n  " + object + " = " + value + ";\n  " + n +
              " = 5;\n" + marked_check(k, stmt, cond);
    }
    const std::string name = "f" + sfx;
    functions += "void " + name + "(void)\n{\n" + body + "}\n";
    calls += "  " + name + "();\n";
  });
  return decls + functions + "void main(void)\n{\n" + calls + "}\n";
}

TEST_F(VolatileFrontTest, StatementsThatKeepTheValueStillReadAndWrite) {
  std::vector<MarkedStatement> cases;
  const std::string source = program_source(cases);
  int compared = 0;
  ASSERT_NO_FATAL_FAILURE(compared = expect_checked_table(dir(), source, cases, VolatileBuilds(ZV_MATHLIB_LIB)));
  EXPECT_EQ(compared, 2 * static_cast<int>(zvtest::volatile_table_settings().size() * cases.size()));
  EXPECT_GT(cases.size(), 200u);
}

}  // namespace
}  // namespace zvtest::volatile_member_fixed_result_test
