// The grammar generator's variant mode: a grammar made of base description
// files and variant files of its own, with the base rules renumbered, left
// out or taken under the variant's numbers, and the faults it refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testsupport.h"

namespace {

// A base grammar of its own numbering, with a nonterminal (`slot`) that the
// variant lacks.
const char* const kBase =
    "%namespace base\n"
    "%maxrule 30\n"
    "%nonterm 1 stmt\n"
    "%nonterm 2 reg\n"
    "%nonterm 3 slot\n"
    "%term CNST 0\n"
    "%term NEG 1\n"
    "%term ADD 2\n"
    "1 stmt: reg 0 g2=f\n"
    "2 reg: CNST 1 g2=f\n"
    "3 reg: NEG(reg) 2 g2=f\n"
    "4 slot: CNST 1 g2=f\n"
    "5 reg: ADD(reg,slot) 3 g2=f\n"
    "6 reg: ADD(reg,reg) 3 g2=f\n";

const char* const kVariantHead =
    "%variant\n"
    "%namespace outer::variant\n"
    "%maxrule 20\n"
    "%nonterm 1 stmt\n"
    "%nonterm 2 acc\n"
    "%nonterm 3 reg\n"
    "%without slot\n";

class VariantGeneratorTest : public zvtest::TempDirTest {
 protected:
  zvtest::RunResult generate(const std::string& variant) {
    std::remove(path("out.h").c_str());
    std::remove(path("out.cpp").c_str());
    zvtest::write_file(path("base.brg"), kBase);
    zvtest::write_file(path("variant.brg"), std::string(kVariantHead) + variant);
    return zvtest::run(BRG_GEN, {dir(), "out", path("base.brg"), path("variant.brg")}, dir());
  }
};

TEST_F(VariantGeneratorTest, BaseRulesJoinRenumberedUnderTheVariantsDeclarations) {
  zvtest::RunResult r = generate(
      "%base-offset 100\n"
      "%take 7 \"reg: NEG(reg)\"\n"
      "%drop \"reg: ADD(reg,reg)\"\n"
      "1 acc: reg 0 g2=f\n"
      "2 reg: ADD(acc,acc) 2 g2=f\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header = zvtest::read_file(path("out.h"));
  const std::string source = zvtest::read_file(path("out.cpp"));
  EXPECT_NE(header.find("namespace outer::variant {"), std::string::npos);
  EXPECT_NE(header.find("constexpr brg_nonterminal reg_NT = 3;"), std::string::npos);
  EXPECT_NE(header.find("constexpr int brg_rule_max = 102;"), std::string::npos);
  // Rule texts by number: the variant's own, the taken one, the moved ones.
  EXPECT_NE(source.find("_decode_stmt[] = {0, 101};"), std::string::npos) << source;
  EXPECT_NE(source.find("_decode_reg[] = {0, 2, 7, 102};"), std::string::npos);
  EXPECT_NE(source.find("_decode_acc[] = {0, 1};"), std::string::npos);
  // Left out: the rules of `slot` and the dropped text.
  EXPECT_EQ(source.find("slot: CNST"), std::string::npos);
  EXPECT_EQ(source.find("ADD(reg,slot)"), std::string::npos);
  EXPECT_EQ(source.find("slot_NT"), std::string::npos);
  EXPECT_EQ(source.find("\"reg: ADD(reg,reg)\""), std::string::npos);
}

TEST_F(VariantGeneratorTest, FaultsAreRefusedWithTheirLine) {
  struct Case {
    const char* variant;
    const char* message;
  };
  const Case cases[] = {
      {"1 reg: CNST 0 g2=f\n", "base rule 1 'stmt: reg' joins the variant, which gives no %base-offset"},
      {"%base-offset 100\n9 reg: CNST 0 g2=f\n", "rule 9 repeats the text of base rule 102 'reg: CNST'"},
      {"%base-offset 100\n%keep \"reg: CNST\"\n9 reg: CNST 0 g2=f\n", ""},
      {"%base-offset 100\n%drop \"reg: MUL(reg)\"\n", "variant.brg:9: error: no base rule reads 'reg: MUL(reg)'"},
      {"%base-offset 100\n%take 21 \"reg: CNST\"\n", "rule 21 is above %maxrule 20"},
      {"%base-offset 100\n%take 6 \"reg: CNST\"\n6 stmt: reg 0 g2=f\n", "rule 6 is defined twice"},
      {"%base-offset 100\n%drop \"reg: CNST\"\n%keep \"reg: CNST\"\n", "is named by a second %drop, %take or %keep"},
      {"%base-offset 100\n%without reg\n", "'reg' is declared by the variant itself"},
      {"%base-offset 100\n%without other\n", "'other' is no nonterminal of the base grammar"},
      {"%base-offset 100\n%drop reg: CNST\n", "%drop takes 1 argument(s)"},
      {"%base-offset 100\n%drop \"reg\"\n", "'reg' is not a rule text"},
      {"%base-offset 100\n21 reg: CNST 0 g2=f\n", "rule 21 is above %maxrule 20"},
      {"%base-offset 65530\n", "base.brg:14: error: rule number 65536 is above 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    zvtest::RunResult r = generate(c.variant);
    if (*c.message == '\0') {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(zvtest::exists(path("out.cpp")));
  }
}

TEST_F(VariantGeneratorTest, VariantDirectivesBelongInVariantFiles) {
  zvtest::write_file(path("base.brg"), std::string(kBase) + "%drop \"reg: CNST\"\n");
  zvtest::RunResult r = zvtest::run(BRG_GEN, {dir(), "out", path("base.brg")}, dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("base.brg:15: error: %drop belongs in a file that says %variant"), std::string::npos)
      << r.err;
}

}  // namespace
