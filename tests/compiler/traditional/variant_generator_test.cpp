// The grammar generator's variant mode: a grammar made of base description
// files and variant files of its own, with the base rules taken under the
// variant's numbers, numbered with the free numbers or left out, and the
// faults it refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testsupport.h"

namespace {

// A base grammar of its own numbering, with a nonterminal (`slot`) that the
// variant lacks and two rules of one text (3 and 7).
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
    "6 reg: ADD(reg,reg) 3 g2=f\n"
    "7 reg: NEG(reg) 9 if {p != nullptr} else 10000 g2=f\n";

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

const char* const kTakeAndDrop =
    "%base-numbering free\n"
    "%take 7 \"reg: NEG(reg)\" from 3\n"
    "%drop \"reg: ADD(reg,reg)\"\n"
    "1 acc: reg 0 g2=f\n"
    "2 reg: ADD(acc,acc) 2 g2=f\n";

TEST_F(VariantGeneratorTest, BaseRulesJoinUnderTheVariantsNumbersOrTheFreeOnes) {
  zvtest::RunResult r = generate(kTakeAndDrop);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header = zvtest::read_file(path("out.h"));
  const std::string source = zvtest::read_file(path("out.cpp"));
  EXPECT_NE(header.find("namespace outer::variant {"), std::string::npos);
  EXPECT_NE(header.find("constexpr brg_nonterminal reg_NT = 3;"), std::string::npos);
  EXPECT_NE(header.find("constexpr int brg_rule_max = 20;"), std::string::npos);
  // The variant's own rules keep 1 and 2 and base rule 3 is taken as 7; base
  // rules 1, 2 and 7 take the free numbers 3, 4 and 5 in base order.
  EXPECT_NE(source.find("_decode_stmt[] = {0, 3};"), std::string::npos) << source;
  EXPECT_NE(source.find("_decode_reg[] = {0, 2, 4, 5, 7};"), std::string::npos);
  EXPECT_NE(source.find("_decode_acc[] = {0, 1};"), std::string::npos);
  EXPECT_NE(source.find("// 7 reg: NEG(reg)\n  if (brg_left(p) &&\n      brg_state_slot(brg_left(p))) {\n    const std::int64_t c = brg_cost_sum(static_cast<std::int64_t>(2),\n"),
            std::string::npos);
  EXPECT_NE(source.find("// 5 reg: NEG(reg)\n  if (brg_left(p) &&\n      brg_state_slot(brg_left(p))) {\n    const std::int64_t c = brg_cost_sum(static_cast<std::int64_t>("
                        "((p != nullptr) ? 9 : 10000)),\n"),
            std::string::npos);
  // Left out: the rules of `slot` and the dropped text.
  EXPECT_EQ(source.find("slot: CNST"), std::string::npos);
  EXPECT_EQ(source.find("ADD(reg,slot)"), std::string::npos);
  EXPECT_EQ(source.find("slot_NT"), std::string::npos);
  EXPECT_EQ(source.find("\"reg: ADD(reg,reg)\""), std::string::npos);

  // A rule the variant adds moves the freely numbered base rules up and
  // leaves the taken one where it is.
  r = generate(std::string(kTakeAndDrop) + "4 acc: CNST 1 g2=f\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string more = zvtest::read_file(path("out.cpp"));
  EXPECT_NE(more.find("_decode_stmt[] = {0, 3};"), std::string::npos) << more;
  EXPECT_NE(more.find("_decode_reg[] = {0, 2, 5, 6, 7};"), std::string::npos);
  EXPECT_NE(more.find("_decode_acc[] = {0, 1, 4};"), std::string::npos);
}

TEST_F(VariantGeneratorTest, ATakenRuleMayCostTheVariantItsOwnCost) {
  // The condition and its penalty stay the base rule's; only the cost is the
  // variant's.
  zvtest::RunResult r = generate(
      "%base-numbering free\n"
      "%take 7 \"reg: NEG(reg)\" from 7 cost 4\n"
      "%take 8 \"reg: NEG(reg)\" from 3 cost 0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string source = zvtest::read_file(path("out.cpp"));
  EXPECT_NE(source.find("// 7 reg: NEG(reg)\n  if (brg_left(p) &&\n      brg_state_slot(brg_left(p))) {\n    const std::int64_t c = brg_cost_sum(static_cast<std::int64_t>("
                        "((p != nullptr) ? 4 : 10000)),\n"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("// 8 reg: NEG(reg)\n  if (brg_left(p) &&\n      brg_state_slot(brg_left(p))) {\n    const std::int64_t c = brg_cost_sum(static_cast<std::int64_t>(0),\n"),
            std::string::npos);
}

TEST_F(VariantGeneratorTest, FaultsAreRefusedWithTheirLine) {
  struct Case {
    std::string variant;
    std::string message;
  };
  // The variant's own rules 1 to 18 leave two free numbers for five base rules.
  std::string crowded = "%base-numbering free\n";
  for (int n = 1; n <= 18; ++n) crowded += std::to_string(n) + " acc: CNST 0 g2=f\n";
  const Case cases[] = {
      {"1 acc: CNST 0 g2=f\n", "base rule 1 'stmt: reg' joins the variant, which gives no %base-numbering"},
      {"%base-numbering 5000\n", "variant.brg:8: error: %base-numbering takes the one argument 'free'"},
      {"%base-numbering free\n9 reg: CNST 0 g2=f\n",
       "rule 9 repeats the text of the base rule 'reg: CNST' (" + path("base.brg") + ":10)"},
      {"%base-numbering free\n%keep \"reg: CNST\"\n9 reg: CNST 0 g2=f\n", ""},
      {"%base-numbering free\n%drop \"reg: MUL(reg)\"\n", "variant.brg:9: error: no base rule reads 'reg: MUL(reg)'"},
      {"%base-numbering free\n%take 21 \"reg: CNST\"\n", "rule 21 is above %maxrule 20"},
      // A number given twice.
      {"%base-numbering free\n%take 6 \"reg: CNST\"\n6 stmt: reg 0 g2=f\n",
       "variant.brg:9: error: %take 6: rule 6 is the variant's rule at " + path("variant.brg") + ":10"},
      {"%base-numbering free\n%take 8 \"reg: CNST\"\n%take 8 \"stmt: reg\"\n",
       "variant.brg:10: error: rule 8 is taken twice (first at " + path("variant.brg") + ":9)"},
      {"%base-numbering free\n6 acc: CNST 0 g2=f\n6 acc: reg 0 g2=f\n", "rule 6 is defined twice"},
      // No free number left within %maxrule.
      {crowded, "base.brg:11: error: no free rule number up to %maxrule 20 is left for base rule 3 'reg: NEG(reg)' "
                "(3 base rule(s) without a number)"},
      // Two base rules of one text.
      {"%base-numbering free\n%take 8 \"reg: NEG(reg)\"\n", "more than one base rule reads 'reg: NEG(reg)'"},
      {"%base-numbering free\n%take 8 \"reg: NEG(reg)\" from 2\n",
       "base rule 2 does not read 'reg: NEG(reg)' or does not join"},
      {"%base-numbering free\n%take 8 \"reg: NEG(reg)\" from 3\n%take 9 \"reg: NEG(reg)\" from 3\n",
       "base rule 3 is taken twice"},
      {"%base-numbering free\n%take 8 \"reg: NEG(reg)\" from 3\n%take 9 \"reg: NEG(reg)\" from 7\n", ""},
      {"%base-numbering free\n%take 8 \"reg: NEG(reg)\" of 3\n", "%take takes a rule number and a rule text"},
      {"%base-numbering free\n%take 8 \"reg: CNST\" cost -1\n", "%take: cost must be a non-negative integer"},
      {"%base-numbering free\n%take 8 \"reg: CNST\" cost {1}\n", "%take: cost must be a non-negative integer"},
      {"%base-numbering free\n%take 8 \"reg: CNST\" price 1\n", "%take takes a rule number and a rule text"},
      {"%base-numbering free\n%drop \"reg: CNST\"\n%keep \"reg: CNST\"\n",
       "is named by a second %drop, %take or %keep"},
      {"%base-numbering free\n%take 8 \"reg: NEG(reg)\" from 3\n%drop \"reg: NEG(reg)\"\n",
       "is named by a second %drop, %take or %keep"},
      {"%base-numbering free\n%without reg\n", "'reg' is declared by the variant itself"},
      {"%base-numbering free\n%without other\n", "'other' is no nonterminal of the base grammar"},
      {"%base-numbering free\n%drop reg: CNST\n", "%drop takes 1 argument(s)"},
      {"%base-numbering free\n%drop \"reg\"\n", "'reg' is not a rule text"},
      {"%base-numbering free\n21 reg: CNST 0 g2=f\n", "rule 21 is above %maxrule 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    zvtest::RunResult r = generate(c.variant);
    if (c.message.empty()) {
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
  EXPECT_NE(r.err.find("base.brg:16: error: %drop belongs in a file that says %variant"), std::string::npos)
      << r.err;
}

}  // namespace
