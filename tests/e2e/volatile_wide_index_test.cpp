// A volatile object of 24 or 32 bits used as an index or a pointer offset
// is read whole, although the address takes only its low bytes: every
// byte once, in both compiler programs on the simulator, for tables in
// data memory and in program memory (near and far), globals, members,
// autos and objects reached through a pointer, signed and unsigned.

#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_wide_index_test {
namespace {

class VolatileWideIndexTest : public TempDirTest {};

// The objects (each holds 3): how a statement names it, how its address is
// taken, and its width in bytes.
struct Object {
  const char* spelling;
  const char* address;
  int bytes;
};
const Object kObjects[] = {
    {"gl", "&gl", 4},   {"gsl", "&gsl", 4}, {"gus", "&gus", 3}, {"gs", "&gs", 3},  {"w.l", "&w.l", 4},
    {"w.s", "&w.s", 3}, {"(*gp)", "gp", 4},   {"al", "&al", 4},   {"as", "&as", 3},
};

// The forms, X the object.
const char* const kForms[] = {
    "n = tab[X];", "n = X[tab];", "n = *(tab + X);", "n = *(X + tab);", "p = tab + X;", "p = &tab[X];",
    "n = rtab[X];", "n = ftab[X];", "n = *(ftab + X);", "n = tab[X] + tab[0];",
};

TEST_F(VolatileWideIndexTest, AWideIndexIsReadWhole) {
  std::string source = R"(
volatile unsigned char zv_mark;
volatile unsigned int zv_where;
unsigned char tab[8];
const rom unsigned char rtab[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
const far rom unsigned char ftab[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
unsigned char n, *p;
volatile unsigned long gl = 3;
volatile long gsl = 3;
volatile unsigned short long gus = 3;
volatile short long gs = 3;
struct W { unsigned char a; unsigned long l; short long s; };
volatile struct W w = { 0, 3, 3 };
volatile unsigned long *gp;
)";
  // A function an object: each wide index takes a compiler-made local in
  // the frame.
  std::vector<MarkedStatement> statements;
  std::string calls;
  for (const Object& o : kObjects) {
    const std::string name = "t" + std::to_string(calls.size());
    calls += "  " + name + "();\n";
    source += "void " + name + "(void)\n{\n  volatile unsigned long al = 3;\n  volatile short long as = 3;\n";
    for (const char* form : kForms) {
      const std::string statement = replace_all(form, "X", o.spelling);
      const int marker = static_cast<int>(statements.size()) % 255 + 1;
      source += std::string("  zv_where = (unsigned int)") + o.address + ";\n  zv_mark = " + std::to_string(marker) +
                ";\n  " + statement + "\n  zv_mark = 0;\n";
      statements.push_back(marked_statement(statement, o.bytes, "R"));
    }
    source += "}\n";
  }
  source += "void main(void)\n{\n  gp = &gl;\n" + calls + "}\n";
  VolatileBuilds how(ZV_MATHLIB_LIB);
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    EXPECT_EQ(expect_statements(run, statements), static_cast<int>(statements.size()));
  }));
}

}  // namespace
}  // namespace zvtest::volatile_wide_index_test
