// The 16-bit compare, equality and zero-test rules: what every rule's code
// computes on the model of the core, and the exact code of typical forms.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compare_harness.h"
#include "compiler/codegen/genzu.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

void expect_rules_compute(int first, int last) {
  int ran = 0;
  for (int rule = first; rule <= last; ++rule) {
    if (genzu::_string[rule] == nullptr) continue;
    comparetest::RuleRun run = comparetest::run_rule(rule);
    if (run.skipped) {
      EXPECT_TRUE(comparetest::may_be_underivable(run.skip_reason))
          << "rule " << rule << " " << genzu::_string[rule] << ": no tree derives " << run.skip_reason;
      continue;
    }
    ++ran;
    EXPECT_GT(run.cases, 0) << "rule " << rule;
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
  }
  EXPECT_GT(ran, 0);
}

TEST(Compare16Rules, UnsignedLessThan) { expect_rules_compute(1654, 1712); }
TEST(Compare16Rules, SignedLessThan) { expect_rules_compute(1713, 1770); }
TEST(Compare16Rules, UnsignedGreaterThan) { expect_rules_compute(1771, 1830); }

symbol_t* w16() { static symbol_t* s = variable("w16", true); return s; }
symbol_t* b16() { static symbol_t* s = variable("b16", false); return s; }
symbol_t* s2() { static symbol_t* s = stack_variable("s2", 2); return s; }
symbol_t* s6() { static symbol_t* s = stack_variable("s6", 6); return s; }
symbol_t* s9() { static symbol_t* s = stack_variable("s9", 9); return s; }
symbol_t* ptr() { static symbol_t* s = variable("ptr", false); return s; }
symbol_t* target() { static symbol_t* s = label("target"); return s; }

pcodell_t* c16(uint32_t v) { return constant(I_CNST16, v, CT_UNSIGNED_INT); }
pcodell_t* near_word(symbol_t* v) { return node(I_IND16RAM8, id(I_IDRAM8, v)); }
pcodell_t* banked_word(symbol_t* v) { return node(I_IND16RAM16, id(I_IDRAM16, v)); }
pcodell_t* slot_word(symbol_t* v) { return node(I_IND16RAM16, id(I_IDSTK, v)); }
pcodell_t* slot_byte(symbol_t* v) { return node(I_IND8RAM16, id(I_IDSTK, v)); }
pcodell_t* fsr0_word() { return node(I_IND16RAM16, node(I_IND16RAM16, id(I_IDRAM16, ptr()))); }
pcodell_t* branch_on(pcodell_t* compare) {
  pcodell_t* p = node(I_IF, compare);
  p->data.jmp.label = target();
  return p;
}

struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  Lines code;
};

class Code16 : public ::testing::TestWithParam<Case> {};

TEST_P(Code16, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(comparetest::code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

const Case kCompares[] = {
    {"unsigned below of two stack words, low byte first",
     [] { return branch_on(node(I_LT16U, slot_word(s2()), slot_word(s6()))); },
     {"movf 6, 0, 0", "subwf 2, 0, 0", "movf 7, 0, 0", "subwfb 3, 0, 0", "BNC ->target"}},
    {"unsigned below of a zero-extended stack byte takes 0 as its high byte",
     [] { return branch_on(node(I_LT16U, slot_word(s2()), node(I_C8TO16U, slot_byte(s9())))); },
     {"movf 9, 0, 0", "subwf 2, 0, 0", "movlw 0", "subwfb 3, 0, 0", "BNC ->target"}},
    {"0 below a stack word is a test of both bytes",
     [] { return branch_on(node(I_LT16U, c16(0), slot_word(s2()))); },
     {"movf 2, 0, 0", "iorwf 3, 0, 0", "BNZ ->target"}},
    {"unsigned above a constant subtracts the word from it",
     [] { return branch_on(node(I_GT16U, slot_word(s2()), c16(0x1234))); },
     {"movf 2, 0, 0", "sublw 4660", "movlw 18", "subfwb 3, 0, 0", "BNC ->target"}},
    {"unsigned above of a word behind FSR0 steps FSR0 forth and back",
     [] { return branch_on(node(I_GT16U, fsr0_word(), slot_word(s2()))); },
     {"movff ptr -> FSR0L", "movff ptr + 1 -> FSR0L + 1", "movf POSTINC0, 0, 0", "subwf 2, 0, 0",
      "movf POSTDEC0, 0, 0", "subwfb 3, 0, 0", "BNC ->target"}},
    {"two banked words select the bank before every access",
     [] { return branch_on(node(I_GT16U, banked_word(b16()), banked_word(b16()))); },
     {"movlb high( b16 )", "movf b16, 0, 1", "movlb high( b16 )", "subwf b16, 0, 1", "movlb high( b16 )",
      "movf b16 + 1, 0, 1", "movlb high( b16 )", "subwfb b16 + 1, 0, 1", "BNC ->target"}},
    {"signed below of two stack words tests the signs before subtracting",
     [] { return branch_on(node(I_LT16S, slot_word(s2()), slot_word(s6()))); },
     {"rlcf 7, 0, 0", "movf 3, 0, 0", "xorwf 7, 0, 0", "BN 5", "movf 6, 0, 0", "subwf 2, 0, 0", "movf 7, 0, 0",
      "subwfb 3, 0, 0", "BNC ->target"}},
    {"signed below a negative constant sets the carry for a non-negative word",
     [] { return branch_on(node(I_LT16S, near_word(w16()), c16(0xfff0))); },
     {"bsf STATUS, 0, 0", "movf w16 + 1, 0, 0", "BNN 5", "movlw 240", "subwf w16, 0, 0", "movlw 255",
      "subwfb w16 + 1, 0, 0", "BNC ->target"}},
    {"signed below a sign-extended byte builds its high byte in W",
     [] { return branch_on(node(I_LT16S, slot_word(s2()), node(I_C8TO16S, slot_byte(s9())))); },
     {"rlcf 9, 0, 0", "movf 3, 0, 0", "xorwf 9, 0, 0", "BN 7", "movf 9, 0, 0", "subwf 2, 0, 0", "movlw 0",
      "BTFBC [9],7 2", "movlw 255", "subwfb 3, 0, 0", "BNC ->target"}},
    {"a stack word below 0 is its sign", [] { return branch_on(node(I_LT16S, slot_word(s2()), c16(0))); },
     {"rlcf 3, 0, 0", "BC ->target"}},
};
INSTANTIATE_TEST_SUITE_P(Compares, Code16, ::testing::ValuesIn(kCompares));

TEST(Compare16Checks, AFloatingConstantInASignedCompareIsAnInternalError) {
  pcodell_t* tree = branch_on(node(I_LT16S, slot_word(s2()), node(I_CNSTF)));
  EXPECT_DEATH(reduce(tree), "Internal compiler error");
  pcodellFreeTree(tree);
}

}  // namespace
