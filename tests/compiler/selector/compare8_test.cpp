// The 8-bit compare, equality and zero-test rules and the 8-bit conditional
// expressions: what every rule's code computes on the model of the core,
// the exact code of typical compares, the labeller's choices between the
// forms, and the checks the actions make.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compare_harness.h"
#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace compare8_test {
namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

TEST(Compare8Rules, SignedComparesHoldExactlyForTheSignedOrder) {
  // Each order has a stretch of its own, with the unsigned below rules lying in between: 1544 is a
  // signed below, 1567 an unsigned below and 1604 a signed above. That is why one test makes two
  // calls.
  comparetest::expect_rules_compute(1540, 1563);
  comparetest::expect_rules_compute(1585, 1605);
}

TEST(Compare8Rules, UnsignedComparesHoldExactlyForTheUnsignedOrder) {
  comparetest::expect_rules_compute(1564, 1584);
  comparetest::expect_rules_compute(1606, 1627);
}

TEST(Compare8Rules, EqualityAndZeroTests) { comparetest::expect_rules_compute(1628, 1646); }

// --- exact code -------------------------------------------------------------------

symbol_t* x() { static symbol_t* s = variable("x", true); return s; }
symbol_t* y() { static symbol_t* s = variable("y", false); return s; }
symbol_t* s3() { static symbol_t* s = stack_variable("s3", 3); return s; }
symbol_t* s5() { static symbol_t* s = stack_variable("s5", 5); return s; }
// Holds a 16-bit pointer in banked RAM. The MOVFF pair that copies it takes full addresses, so no
// MOVLB shows up in those cases.
symbol_t* ptr() { static symbol_t* s = variable("ptr", false); return s; }
symbol_t* target() { static symbol_t* s = label("target"); return s; }

pcodell_t* c8(uint32_t v) { return constant(I_CNST8, v, CT_UNSIGNED_CHAR); }
pcodell_t* near_byte(symbol_t* v) { return node(I_IND8RAM8, id(I_IDRAM8, v)); }
pcodell_t* banked_byte(symbol_t* v) { return node(I_IND8RAM16, id(I_IDRAM16, v)); }
pcodell_t* slot_byte(symbol_t* v) { return node(I_IND8RAM16, id(I_IDSTK, v)); }
// The inner node reads the pointer, the outer one the byte behind it. The pointer goes to FSR0 and
// the byte is read as INDF0.
pcodell_t* fsr0_byte() { return node(I_IND8RAM16, node(I_IND16RAM16, id(I_IDRAM16, ptr()))); }
// The same pointer under a program-memory indirection goes to TBLPTR instead, and the byte arrives
// in TABLAT after the table read.
pcodell_t* rom_byte() { return node(I_IND8ROM16, node(I_IND16RAM16, id(I_IDRAM16, ptr()))); }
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

class Code8 : public ::testing::TestWithParam<Case> {};

TEST_P(Code8, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(comparetest::code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

// Signed below of two slots, traced with s3 = 0xff (-1) and s5 = 0x01: RLCF puts the sign of s5,
// 0, into the carry; the XOR gives 0xfe, negative, as the signs differ; BN 3 goes to the BNC,
// which jumps, since -1 is below 1. MOVF and XORWF leave the carry alone, and the form rests on
// that. With equal signs the plain subtraction decides.
const Case kCompares[] = {
    {"unsigned below with the right operand loaded into W",
     [] { return branch_on(node(I_LT8U, near_byte(x()), banked_byte(y()))); },
     {"movlb high( y )", "movf y, 0, 1", "subwf x, 0, 0", "BNC ->target"}},
    {"unsigned below of two stack slots",
     [] { return branch_on(node(I_LT8U, slot_byte(s3()), slot_byte(s5()))); },
     {"movf 5, 0, 0", "subwf 3, 0, 0", "BNC ->target"}},
    {"unsigned below a constant loads the constant",
     [] { return branch_on(node(I_LT8U, slot_byte(s3()), c8(5))); },
     {"movlw 5", "subwf 3, 0, 0", "BNC ->target"}},
    {"nothing is below 0: the carry is cleared and tested set",
     [] { return branch_on(node(I_LT8U, slot_byte(s3()), c8(0))); }, {"bcf STATUS, 0, 0", "BC ->target"}},
    {"0 below a byte is a test of the byte",
     [] { return branch_on(node(I_LT8U, c8(0), slot_byte(s3()))); }, {"movf 3, 0, 0", "BNZ ->target"}},
    {"unsigned above reads the byte behind FSR0 last",
     [] { return branch_on(node(I_GT8U, slot_byte(s3()), fsr0_byte())); },
     {"movff ptr -> FSR0L", "movff ptr + 1 -> FSR0L + 1", "movf 3, 0, 0", "subwf INDF0, 0, 0", "BNC ->target"}},
    {"unsigned above a program-memory byte reads it with one table read",
     [] { return branch_on(node(I_GT8U, rom_byte(), slot_byte(s3()))); },
     {"movff ptr -> TBLPTRL", "movff ptr + 1 -> TBLPTRL + 1", "tblrd", "movf TABLAT, 0, 0", "subwf 3, 0, 0",
      "BNC ->target"}},
    {"signed below of two stack slots tests the signs first",
     [] { return branch_on(node(I_LT8S, slot_byte(s3()), slot_byte(s5()))); },
     {"rlcf 5, 0, 0", "movf 5, 0, 0", "xorwf 3, 0, 0", "BN 3", "movf 5, 0, 0", "subwf 3, 0, 0", "BNC ->target"}},
    {"signed above of two stack slots exchanges the operands",
     [] { return branch_on(node(I_GT8S, slot_byte(s3()), slot_byte(s5()))); },
     {"rlcf 3, 0, 0", "movf 5, 0, 0", "xorwf 3, 0, 0", "BN 3", "movf 3, 0, 0", "subwf 5, 0, 0", "BNC ->target"}},
    {"a signed byte below 0 is its sign bit",
     [] { return branch_on(node(I_LT8S, banked_byte(y()), c8(0))); },
     {"movlb high( y )", "rlcf y, 0, 1", "BC ->target"}},
    {"signed below a non-negative constant clears the carry for a negative byte",
     [] { return branch_on(node(I_LT8S, slot_byte(s3()), c8(5))); },
     {"bcf STATUS, 0, 0", "movf 3, 0, 0", "BN 3", "movlw 5", "subwf 3, 0, 0", "BNC ->target"}},
    {"signed below a negative constant sets the carry for a non-negative byte",
     [] { return branch_on(node(I_LT8S, slot_byte(s3()), c8(0xfb))); },
     {"bsf STATUS, 0, 0", "movf 3, 0, 0", "BNN 3", "movlw 251", "subwf 3, 0, 0", "BNC ->target"}},
    {"a constant below a stack byte tests its sign and subtracts from the constant",
     [] { return branch_on(node(I_LT8S, c8(0x10), slot_byte(s3()))); },
     {"rlcf 3, 0, 0", "BC 3", "movf 3, 0, 0", "sublw 16", "BNC ->target"}},
    {"signed below with W parks W above the software stack",
     [] { return branch_on(node(I_LT8S, banked_byte(y()), near_byte(x()))); },
     {"movf x, 0, 0", "movlb high( y )", "movwf INDF1, 0", "xorwf y, 0, 1", "BNN 3", "rlcf INDF1, 0, 0", "BRA 3",
      "movf INDF1, 0, 0", "subwf y, 0, 1", "BNC ->target"}},
    {"equality with 1 is one decrement",
     [] { return branch_on(node(I_EQ8, c8(1), near_byte(x()))); }, {"decf x, 0, 0", "BZ ->target"}},
    {"equality with another constant subtracts it from W",
     [] { return branch_on(node(I_EQ8, near_byte(x()), c8(7))); },
     {"movlw 7", "subwf x, 0, 0", "BZ ->target"}},
    {"a stack byte tested for zero", [] { return branch_on(node(I_TST8, slot_byte(s3()))); },
     {"movf 3, 0, 0", "BNZ ->target"}},
};
INSTANTIATE_TEST_SUITE_P(Compares, Code8, ::testing::ValuesIn(kCompares));

// --- the labeller's choices ---------------------------------------------------------

struct Choice {
  const char* what;
  std::function<pcodell_t*()> tree;
  // The goal the tree is to be derived as. It names the flag state that means yes: bcarry a set
  // carry, bncarry a clear one, bzero a set Z, bnzero a clear Z.
  int nt;
  // The number within the whole grammar, not the index kept in the node's state.
  int rule;
  // The cost of the whole derivation, operands included: rule 1526 shows 3, the 2 of bncarry and 1
  // for the toggle.
  int cost;
};

class Label8 : public ::testing::TestWithParam<Choice> {};

TEST_P(Label8, CheapestRule) {
  pcodell_t* tree = GetParam().tree();
  // Labelling alone is enough, as rules and costs are read from the states it leaves in the nodes;
  // nothing is reduced.
  genzu::_label(tree);
  EXPECT_EQ(rule(tree, GetParam().nt), GetParam().rule);
  EXPECT_EQ(cost(tree, GetParam().nt), GetParam().cost);
  pcodellFreeTree(tree);
}

// One tree can appear under two goals with different winners: a slot below 0 is rule 1583 at cost
// 1 as bcarry, but 1567 at cost 2 as bncarry. The numbers follow the grammar's order, so a rule
// inserted there shifts them.
const Choice kChoices[] = {
    {"a stack byte below 0 is bcarry at one more than the slot",
     [] { return node(I_LT8U, slot_byte(s3()), c8(0)); }, genzu::bcarry_NT, 1583, 1},
    // The constant as W (1 + rule 1567's 1) ties with the constant form
    // (rule 1581's 2), and the earlier rule keeps the slot; both emit
    // MOVLW K; SUBWF [k],W.
    {"and bncarry stays with the general forms",
     [] { return node(I_LT8U, slot_byte(s3()), c8(0)); }, genzu::bncarry_NT, 1567, 2},
    {"below 5 the zero form is priced out: bncarry from the general forms",
     [] { return node(I_LT8U, slot_byte(s3()), c8(5)); }, genzu::bncarry_NT, 1567, 2},
    {"and bcarry comes from it through the flag toggle",
     [] { return node(I_LT8U, slot_byte(s3()), c8(5)); }, genzu::bcarry_NT, 1526, 3},
    {"equality with 1 is the decrement", [] { return node(I_EQ8, near_byte(x()), c8(1)); }, genzu::bzero_NT,
     1637, 1},
    {"equality with 2 goes through W", [] { return node(I_EQ8, near_byte(x()), c8(2)); }, genzu::bzero_NT, 1628,
     2},
    {"the signed zero test of a banked byte as bnzero masks the sign bit",
     [] { return node(I_LT8S, banked_byte(y()), c8(0)); }, genzu::bnzero_NT, 1544, 3},
    {"a signed byte above 5 takes the constant form",
     [] { return node(I_GT8S, slot_byte(s3()), c8(5)); }, genzu::bncarry_NT, 1604, 6},
    {"0 above a signed stack byte is its sign", [] { return node(I_GT8S, c8(0), slot_byte(s3())); },
     genzu::bcarry_NT, 1603, 1},
};
INSTANTIATE_TEST_SUITE_P(Choices, Label8, ::testing::ValuesIn(kChoices));

// --- conditional expressions ------------------------------------------------------

symbol_t* else_label() { static symbol_t* s = label("else"); return s; }
symbol_t* end_label() { static symbol_t* s = label("end"); return s; }

// Fills in the two labels shared by these tests. A tree can hold one such conditional; a second
// would place `else` and `end` twice.
pcodell_t* conditional(int op, pcodell_t* c, pcodell_t* a, pcodell_t* b) {
  return comparetest::conditional(op, c, a, b, else_label(), end_label());
}

// The branch is the reverse of the one in kCompares, because here it leads to the else arm: below
// fails when the carry is set, hence BC, and equality with 1 fails when the decrement gives no
// zero, hence BNZ. Both arms leave their value in W, and the one store to x follows the end label.
const Case kConditionals[] = {
    {"a value in W: the else arm is reached when an unsigned below fails",
     [] {
       return node(I_MOV8, near_byte(x()),
                   conditional(I_COND8, node(I_LT8U, slot_byte(s3()), slot_byte(s5())), c8(1), c8(2)));
     },
     {"movf 5, 0, 0", "subwf 3, 0, 0", "BC ->else", "movlw 1", "BRA ->end", "label else", "movlw 2", "label end",
      "movwf x, 0"}},
    {"an equality branches on Z",
     [] {
       return node(I_MOV8, near_byte(x()), conditional(I_COND8, node(I_EQ8, c8(1), slot_byte(s3())),
                                                          slot_byte(s5()), c8(0)));
     },
     {"decf 3, 0, 0", "BNZ ->else", "movf 5, 0, 0", "BRA ->end", "label else", "movlw 0", "label end",
      "movwf x, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Conditionals, Code8, ::testing::ValuesIn(kConditionals));

TEST(Conditional8, BothArmsInBankedRamWriteTheConditionalsOwnPlace) {
  // A banked destination of a conditional whose condition is bzero: rule
  // 1652, with the arms copied straight into the destination's place, is
  // cheaper than the arms through W and one store (1649 + 145).
  pcodell_t* c = conditional(I_COND8, node(I_EQ8, c8(1), slot_byte(s3())), banked_byte(y()), slot_byte(s5()));
  genzu::_label(c);
  EXPECT_EQ(rule(c, genzu::wreg_NT), 1649);
  EXPECT_EQ(rule(c, genzu::rv8ram16_NT), 1652);
  pcodellFreeTree(c);
}

TEST(Conditional8, TheBankedFormHandsItsLocationToBothArms) {
  // Force rule 1652 for an rv8ram16 whose place is the banked variable y and
  // run the code: both arms write y.
  pcodell_t* c = conditional(I_COND8, node(I_EQ8, c8(1), slot_byte(s3())), slot_byte(s5()), c8(9));
  genzu::_label(c);
  // Forcing a rule makes sense only if the goal can be derived at all; otherwise the reduction
  // would run on a meaningless state, so the test stops here.
  ASSERT_LT(cost(c, genzu::rv8ram16_NT), BRG_NOT_DERIVABLE);
  // The node's state keeps an index counted per nonterminal, not the grammar-wide number. The scan
  // asks _rule about one index after another until it gives 1652; the indices start at 1, so 0 can
  // stand for not found.
  brg_state probe{};
  unsigned index = 0;
  for (unsigned i = 1; i < 100 && index == 0; ++i) {
    probe.rule[genzu::rv8ram16_NT] = static_cast<uint16_t>(i);
    if (genzu::_rule(&probe, genzu::rv8ram16_NT) == 1652) index = i;
  }
  ASSERT_NE(index, 0u);
  c->state->rule[genzu::rv8ram16_NT] = static_cast<uint16_t>(index);
  // The reduction starts from an empty attribute stack, so its result lands in the first frame.
  s_attrib_stack_tos = s_attrib_stack;
  // The reduction's own frame is the first; its location is set before.
  attrib_frame& frame = s_attrib_stack[0];
  // An rv8ram16 result needs a place given from outside. It is set before the reduction because
  // the arms emit their writes to it: `movsf 5 -> y` in one, `movwf y, 1` in the other.
  frame.loc_sym = y();
  frame.loc_offset = 0;
  sReduce(c, genzu::rv8ram16_NT);
  EXPECT_EQ(text(frame.ilist), (Lines{"decf 3, 0, 0", "BNZ ->else", "movsf 5 -> y", "BRA ->end", "label else",
                                      "movlb high( y )", "movlw 9", "movwf y, 1", "label end"}));
  pcodellFreeTree(c);
}

// --- checks of the actions ------------------------------------------------------------

TEST(Compare8Checks, ARuleChosenAgainstItsFailedConditionIsAnInternalError) {
  // Nothing is below 0: the zero rule re-checks its constant.
  pcodell_t* tree = branch_on(node(I_LT8U, slot_byte(s3()), c8(5)));
  genzu::_label(tree);
  // Rule 1583 demands the constant 0; here it is 5, for which the labeller prices the rule out.
  comparetest::force_rule(tree->left, genzu::bcarry_NT, 1583);
  // 1476 is the branch on bcarry. Without it the statement could stay with the cheaper bncarry, 2
  // against 3, and the forced rule would not be reached.
  comparetest::force_rule(tree, genzu::stmt_NT, 1476);
  s_attrib_stack_tos = s_attrib_stack;
  // The death test runs this statement in a child process, so the tree is still there to be freed
  // afterwards.
  EXPECT_DEATH(sReduce(tree, genzu::stmt_NT), "Internal compiler error");
  pcodellFreeTree(tree);
}

TEST(Compare8Checks, AFloatingConstantInASignedCompareIsAnInternalError) {
  pcodell_t* f = node(I_CNSTF);
  pcodell_t* tree = branch_on(node(I_LT8S, slot_byte(s3()), f));
  // No rule is forced: the plain path through labelling and reduction has to end in the error.
  EXPECT_DEATH(reduce(tree), "Internal compiler error");
  pcodellFreeTree(tree);
}

}  // namespace
}  // namespace compare8_test
