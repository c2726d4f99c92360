// The 16-bit compare, equality and zero-test rules: what every rule's code
// computes on the model of the core, and the exact code of typical forms.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cg_sim.h"
#include "compare_harness.h"
#include "compiler/codegen/genzu.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace compare16_test {
namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

// Three kinds of check cover the 16-bit conditions: ranges of rule numbers handed to the harness
// to be executed, exact code for whole branch statements, and the rule number the labeller records
// for a bare condition. The helpers build words in access RAM, banked RAM, stack slots or behind a
// pointer, and the tables combine them with constants chosen to hit special cases. A compare
// leaves its answer in the carry or zero flag, and the enclosing branch or conditional expression
// then picks the jump that reads it. The rule numbers come from the generated grammar, so these
// tests must move with its numbering.
TEST(Compare16Rules, UnsignedLessThan) { comparetest::expect_rules_compute(1654, 1712); }
// Each range in this group starts one past the end of the previous one, so together they run from
// 1654 to 1968 without a gap. When rules are inserted or removed, shift the neighbouring bounds
// together, or a rule is tested under the wrong heading or dropped.
TEST(Compare16Rules, SignedLessThan) { comparetest::expect_rules_compute(1713, 1770); }
TEST(Compare16Rules, UnsignedGreaterThan) { comparetest::expect_rules_compute(1771, 1830); }
TEST(Compare16Rules, SignedGreaterThan) { comparetest::expect_rules_compute(1831, 1886); }
TEST(Compare16Rules, Equality) { comparetest::expect_rules_compute(1887, 1944); }
TEST(Compare16Rules, ZeroAndMaskTests) { comparetest::expect_rules_compute(1945, 1968); }

symbol_t* w16() { static symbol_t* s = variable("w16", true); return s; }
symbol_t* b16() { static symbol_t* s = variable("b16", false); return s; }
// The number is the slot offset that appears in the expected code. A word in s2 fills 2 and 3 and
// one in s6 fills 6 and 7, so operands do not overlap and each byte can be recognised in the text.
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
// The inner load fetches the pointer from banked RAM and the outer one fetches the word it points
// to. The address is known only at run time, which is why the expected code first copies ptr into
// FSR0 and then reads through it.
pcodell_t* fsr0_word() { return node(I_IND16RAM16, node(I_IND16RAM16, id(I_IDRAM16, ptr()))); }
// The jump expected at the end shows which flag carries the answer: BNC for an ordering done by
// subtraction, where a borrow clears the carry, BZ for equality and BNZ for a test against zero.
pcodell_t* branch_on(pcodell_t* compare) {
  pcodell_t* p = node(I_IF, compare);
  p->data.jmp.label = target();
  return p;
}

struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  // One string per emitted line, compared in order. A bare number after a branch counts lines from
  // the branch itself: in "BNZ 2", "movf w16 + 1, 0, 0", "BZ ->target" the jump lands on the BZ,
  // which then sees the zero flag clear and does not branch.
  Lines code;
};

class Code16 : public ::testing::TestWithParam<Case> {};

TEST_P(Code16, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(comparetest::code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

// Unsigned order subtracts low bytes, then high bytes with the borrow: for 0x0100 below 0x00ff the
// low step borrows, the high step gives 1 - 0 - 1 = 0 without a borrow, and BNC stays put. Signed
// order needs the signs first. The rlcf copies the right operand's sign into the carry and the
// xorwf sets N if the signs differ; the BN then goes straight to the BNC with that carry. For 1
// below -1 the carry is 1, so the branch is not taken. The moves and xorwf between them leave the
// carry alone, which this order depends on.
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
    {"signed above a non-negative constant leaves at once for a negative word",
     [] { return branch_on(node(I_GT16S, near_word(w16()), c16(100))); },
     {"rlcf w16 + 1, 0, 0", "BC 5", "movf w16, 0, 0", "sublw 100", "movlw 0", "subfwb w16 + 1, 0, 0",
      "BNC ->target"}},
    {"a negative constant above a word sets the carry for a non-negative word",
     [] { return branch_on(node(I_GT16S, c16(0xfffe), near_word(w16()))); },
     {"bsf STATUS, 0, 0", "movf w16 + 1, 0, 0", "BNN 5", "movlw 254", "subwf w16, 0, 0", "movlw 255",
      "subwfb w16 + 1, 0, 0", "BNC ->target"}},
    {"equality with 0 tests each byte", [] { return branch_on(node(I_EQ16, near_word(w16()), c16(0))); },
     {"movf w16, 0, 0", "BNZ 2", "movf w16 + 1, 0, 0", "BZ ->target"}},
    {"equality with 0x1200 tests the low byte and compares the high one",
     [] { return branch_on(node(I_EQ16, near_word(w16()), c16(0x1200))); },
     {"movf w16, 0, 0", "BNZ 3", "movlw 18", "xorwf w16 + 1, 0, 0", "BZ ->target"}},
    {"equality of a banked word with all ones complements both bytes",
     [] { return branch_on(node(I_EQ16, banked_word(b16()), c16(0xffff))); },
     {"movlb high( b16 )", "comf b16, 0, 1", "BNZ 2", "comf b16 + 1, 0, 1", "BZ ->target"}},
    {"equality of a banked word with two nonzero bytes loads W before the bank selection",
     [] { return branch_on(node(I_EQ16, banked_word(b16()), c16(0x1234))); },
     {"movlw 52", "movlb high( b16 )", "xorwf b16, 0, 1", "BNZ 3", "movlw 18", "xorwf b16 + 1, 0, 1",
      "BZ ->target"}},
    {"a word tested against zero ORs its bytes", [] { return branch_on(node(I_TST16, slot_word(s2()))); },
     {"movf 2, 0, 0", "iorwf 3, 0, 0", "BNZ ->target"}},
    {"a mask with a zero low byte tests the high byte",
     [] {
       // The low byte of 0x8000 is zero and can add nothing to the result, so only w16 + 1 is read
       // and ANDed with 128, the mask's high byte.
       pcodell_t* mask = node(I_cop16, near_word(w16()), c16(0x8000));
       mask->data.expr.cop = B_AND;
       return branch_on(node(I_TST16, mask));
     },
     {"movf w16 + 1, 0, 0", "andlw 128", "BNZ ->target"}},
};
INSTANTIATE_TEST_SUITE_P(Compares, Code16, ::testing::ValuesIn(kCompares));

// --- the labeller's choices ---------------------------------------------------------

struct Choice {
  const char* what;
  std::function<pcodell_t*()> tree;
  // The labeller records a rule per nonterminal, so the number is only meaningful together with
  // the one asked for here: bzero_NT for equality, bcarry_NT for order, bnzero_NT for a zero test.
  int nt;
  int rule;
};

class Label16 : public ::testing::TestWithParam<Choice> {};

// Labelling alone is enough to read the choice, so no code is generated and the condition needs no
// branch around it.
TEST_P(Label16, CheapestRule) {
  pcodell_t* tree = GetParam().tree();
  genzu::_label(tree);
  // Some cases have several rules of equal cost. The exact number therefore pins the order in
  // which rules are tried as well as their costs, and reordering equal rules can fail this check
  // although the code would still compute correctly.
  EXPECT_EQ(rule(tree, GetParam().nt), GetParam().rule);
  pcodellFreeTree(tree);
}

// Several entries differ only in the constant, to show where the choice switches. Against a stack
// word, 0xffff gives 1943, 0x0012 gives 1941 and 0x1234 gives 1913, while 0 and 0x3400 share 1944.
// A banked word gives 1893 for 0xffff, 1894 for 0 and 0x0012, and 1892 for 0x1234.
const Choice kChoices[] = {
    {"a stack word equal to all ones", [] { return node(I_EQ16, slot_word(s2()), c16(0xffff)); },
     genzu::bzero_NT, 1943},
    {"a stack word equal to 0", [] { return node(I_EQ16, slot_word(s2()), c16(0)); }, genzu::bzero_NT, 1944},
    {"a small constant ties with W zero-extended, tried first",
     [] { return node(I_EQ16, slot_word(s2()), c16(0x0012)); }, genzu::bzero_NT, 1941},
    {"a constant with a zero low byte", [] { return node(I_EQ16, slot_word(s2()), c16(0x3400)); },
     genzu::bzero_NT, 1944},
    {"a constant with two nonzero bytes ties with the general constant, tried first",
     [] { return node(I_EQ16, slot_word(s2()), c16(0x1234)); }, genzu::bzero_NT, 1913},
    {"a near word against any constant", [] { return node(I_EQ16, near_word(w16()), c16(0x1234)); },
     genzu::bzero_NT, 1895},
    {"a near word against a stack word is always the first of the two equal rules",
     [] { return node(I_EQ16, near_word(w16()), slot_word(s2())); }, genzu::bzero_NT, 1891},
    {"0 above a stack word is its sign", [] { return node(I_GT16S, c16(0), slot_word(s2())); }, genzu::bcarry_NT,
     1886},
    {"a banked word equal to all ones complements its bytes",
     [] { return node(I_EQ16, banked_word(b16()), c16(0xffff)); }, genzu::bzero_NT, 1893},
    {"a banked word equal to 0", [] { return node(I_EQ16, banked_word(b16()), c16(0)); }, genzu::bzero_NT, 1894},
    {"a banked word equal to a constant with one zero byte",
     [] { return node(I_EQ16, banked_word(b16()), c16(0x0012)); }, genzu::bzero_NT, 1894},
    {"a banked word equal to two nonzero bytes ties with the general constant, tried first",
     [] { return node(I_EQ16, banked_word(b16()), c16(0x1234)); }, genzu::bzero_NT, 1892},
    {"a mask of 0 meets both byte conditions and keeps the first rule",
     [] {
       pcodell_t* mask = node(I_cop16, near_word(w16()), c16(0));
       mask->data.expr.cop = B_AND;
       return node(I_TST16, mask);
     },
     genzu::bnzero_NT, 1948},
    {"a mask with a zero high byte and the constant on the left",
     [] {
       // The constant is the left operand here, unlike in the other mask cases, so this covers the
       // mirrored form of the AND. Only the low byte of 0x00f0 has bits set.
       pcodell_t* mask = node(I_cop16, c16(0x00f0), slot_word(s2()));
       mask->data.expr.cop = B_AND;
       return node(I_TST16, mask);
     },
     genzu::bnzero_NT, 1964},
};
INSTANTIATE_TEST_SUITE_P(Choices, Label16, ::testing::ValuesIn(kChoices));

// --- conditional expressions ------------------------------------------------------

symbol_t* else_label() { static symbol_t* s = label("else16"); return s; }
symbol_t* end_label() { static symbol_t* s = label("end16"); return s; }

// Supplies the two shared labels, so their names are fixed in the expected text. The op must match
// the width of the arms, as I_COND16 does for words.
pcodell_t* conditional(int op, pcodell_t* c, pcodell_t* a, pcodell_t* b) {
  return comparetest::conditional(op, c, a, b, else_label(), end_label());
}

TEST(Conditional16, BothArmsComputeIntoTheDestination) {
  // b16 = s2 < 0x100 ? 0x1234 : s6, run for both outcomes.
  auto tree = [] {
    return node(I_MOV16, banked_word(b16()),
                conditional(I_COND16, node(I_LT16U, slot_word(s2()), c16(0x100)), c16(0x1234), slot_word(s6())));
  };
  pcodell_t* t = tree();
  // The same code is both compared as text and run twice. Its jump is BC, the opposite of the BNC
  // in a branch statement, because here the jump leaves for the else arm when the condition is
  // false.
  ocode* code = reduce(t);
  EXPECT_EQ(comparetest::code_text(code),
            (Lines{"movlw 0", "subwf 2, 0, 0", "movlw 1", "subwfb 3, 0, 0", "BC ->else16", "movlb high( b16 )",
                   "movlw 52", "movwf b16, 1", "movlw 18", "movwf b16 + 1, 1", "BRA ->end16", "label else16",
                   "movsf 6 -> b16", "movsf 7 -> b16 + 1", "label end16"}));
  // The values lie on either side of the bound. For 0x00ff the high step is 0 - 1, which borrows
  // and falls into the first arm; for 0x0100 it is 1 - 1, the carry stays set and BC goes to
  // else16.
  for (uint32_t value : {0x00ffu, 0x0100u}) {
    cgtest::Machine m;
    // Stack slots are addressed from FSR2, so slot 2 is at 0x602 and slot 6 at 0x606. The RAM
    // writes below depend on this base.
    m.set_fsr(2, 0x600);
    m.ram(0x602) = static_cast<uint8_t>(value);
    m.ram(0x603) = static_cast<uint8_t>(value >> 8);
    m.ram(0x606) = 0x78;
    m.ram(0x607) = 0x56;
    // Both arms meet at end16 and run off the end of the code, so a true result is required
    // whichever arm was taken.
    EXPECT_TRUE(m.run(code));
    EXPECT_EQ(m.get(b16(), 0, 2), value < 0x100 ? 0x1234u : 0x5678u) << value;
  }
  pcodellFreeTree(t);
}

TEST(Compare16Checks, AFloatingConstantInASignedCompareIsAnInternalError) {
  pcodell_t* tree = branch_on(node(I_LT16S, slot_word(s2()), node(I_CNSTF)));
  // The death test runs the reduction in a child process, so the parent's tree survives and still
  // has to be freed.
  EXPECT_DEATH(reduce(tree), "Internal compiler error");
  pcodellFreeTree(tree);
}

}  // namespace
}  // namespace compare16_test
