// The grammar generator refuses a description that would make wrong tables,
// naming the file and line, and then writes nothing.

#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace {

const char* const kPrologue =
    "%namespace g\n"
    "%maxrule 20\n"
    "%nonterm 1 stmt\n"
    "%nonterm 2 reg\n"
    "%term CNST 0\n"
    "%term NEG 1\n"
    "%term ADD 2\n";

class GeneratorTest : public zvtest::TempDirTest {
 protected:
  // Writes g.brg anew on each call, so a test may call this repeatedly. The base name "out" is
  // what makes the results appear as out.h and out.cpp in the test directory.
  zvtest::RunResult generate(const std::string& rules) {
    zvtest::write_file(path("g.brg"), kPrologue + rules);
    return zvtest::run(BRG_GEN, {dir(), "out", path("g.brg")}, dir());
  }
};

TEST_F(GeneratorTest, AGoodDescriptionGivesHeaderAndSource) {
  zvtest::RunResult r = generate(
      "1 reg: CNST 0 g2=f\n"
      "2 stmt: reg 0 if {p->value < 9} else 50 g2=f\n"
      "3 reg: NEG(reg) {p->value} if {p->value > 0} else 1000 g0=f g2={ f(p); }\n"
      "4 reg: ADD(reg,NEG(reg)) 1 g1=f(p, 2) g2=f\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(zvtest::exists(path("out.h")));
  std::string source = zvtest::read_file(path("out.cpp"));
  EXPECT_NE(source.find("\"reg: ADD(reg,NEG(reg))\""), std::string::npos);
  EXPECT_NE(source.find("_closure_reg"), std::string::npos);
  // The chain rule's condition is tested in the closure.
  EXPECT_NE(source.find("brg_cost_sum(c, ((p->value < 9) ? 0 : 50))"), std::string::npos);
}

TEST_F(GeneratorTest, BadDescriptionsAreRefusedWithTheirLine) {
  struct Case {
    const char* rules;
    const char* message;
  };
  const Case cases[] = {
      {"1 reg: CNST 0 g2=f\n1 reg: CNST 1 g2=f\n", "g.brg:9: error: rule 1 is defined twice"},
      {"21 reg: CNST 0 g2=f\n", "g.brg:8: error: rule 21 is above %maxrule 20"},
      {"1 reg: NEG(val) 0 g2=f\n", "'val' is neither a nonterminal nor an operator"},
      {"1 reg: ADD(reg) 0 g2=f\n", "operator 'ADD' takes 2 operand(s) in a pattern, not 1"},
      {"1 reg: CNST(reg) 0 g2=f\n", "operator 'CNST' takes 0 operand(s)"},
      {"1 reg: reg(CNST) 0 g2=f\n", "nonterminal 'reg' cannot have operands"},
      {"1 reg: ADD(ADD(reg,reg),ADD(reg,reg)) 0 g2=f\n", "at most three nonterminal leaves"},
      {"1 reg: CNST 0\n", "rule 1 has no group-2 action"},
      {"1 reg: CNST 0 g1=f g2=f\n", "a group-1 action needs at least one leaf"},
      {"1 stmt: reg {2} g2=f\n", "a chain rule has a constant cost"},
      {"1 reg: reg 0 g2=f\n", "cannot derive a nonterminal from itself"},
      {"1 reg: CNST -1 g2=f\n", "cost must be a non-negative integer"},
      {"1 reg: CNST 0 if {x} or 5 g2=f\n", "'else' expected after the condition"},
      {"1 reg: CNST 0 if {x} g2=f\n", "is incomplete"},
      {"1 reg: CNST 0 g2=f(p\n", "unbalanced brackets"},
      {"1 reg: CNST 0 g3=f\n", "'g0=', 'g1=' or 'g2=' action expected"},
      {"1 reg: CNST 0 g2=1+2\n", "is not a name, a call or a braced block"},
      {"1 val: CNST 0 g2=f\n", "unknown nonterminal 'val'"},
      {"1 reg CNST 0 g2=f\n", "':' expected after the left-hand side 'reg'"},
      {"%nonterm 4 other\n1 reg: CNST 0 g2=f\n", "nonterminal numbers must run from 1 without gaps; 3 is missing"},
      {"%nonterm 3 reg\n", "name 'reg' is declared twice"},
      {"%term NEG 1\n", "name 'NEG' is declared twice"},
      {"%term BIG 3\n", "an operator has 0, 1 or 2 kids"},
      {"%start stmt\n", "unknown directive '%start'"},
      {"%namespace other\n", "a second %namespace 'other'"},
      {"", "no rule given"},
      {"1 stmt: NEG(reg) 0 g2=f\n", "g.brg:8: error: rule 1 uses nonterminal 'reg', which no rule derives"},
      {"%underivable reg\n1 reg: CNST 0 g2=f\n", "%underivable: nonterminal 'reg' is derived by a rule"},
      {"%underivable val\n1 reg: CNST 0 g2=f\n", "%underivable: 'val' is no nonterminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    // All rows share one directory. An output file written by any row would therefore fail that
    // row and the rows after it as well.
    zvtest::RunResult r = generate(c.rules);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(zvtest::exists(path("out.h")));
    EXPECT_FALSE(zvtest::exists(path("out.cpp")));
  }
}

// A nonterminal that no rule derives is allowed only when the grammar says
// so; the rules naming it stay in the tables and never match.
TEST_F(GeneratorTest, AnUnderivableNonterminalIsDeclared) {
  // With the prologue alone this rule is refused, as the table above shows; the directive turns
  // the same rule into an accepted one.
  zvtest::RunResult r = generate("%underivable reg\n1 stmt: NEG(reg) 0 g2=f\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(zvtest::read_file(path("out.cpp")).find("\"stmt: NEG(reg)\""), std::string::npos);
}

TEST_F(GeneratorTest, AMissingFileIsReported) {
  // Calls the program directly, because generate would create the description that has to be
  // absent here.
  zvtest::RunResult r = zvtest::run(BRG_GEN, {dir(), "out", path("none.brg")}, dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("none.brg: error: cannot open the file"), std::string::npos) << r.err;
}

}  // namespace
