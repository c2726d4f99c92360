// The 24-bit compare, equality and zero-test rules: what every rule's code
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

namespace compare24_test {
namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

// Repeats the approach of the word tests for three-byte operands: rule ranges are executed by the
// harness, branch statements are compared as text, and a conditional move is run for both
// outcomes. Helpers build a stack or access-RAM load or a constant, and branch_on() wraps a
// compare into a jump. The last test only labels its trees, since its subject is when a rule
// applies, not what it emits. The rule numbers belong to the generated grammar and must follow it.
TEST(Compare24Rules, UnsignedLessThan) { comparetest::expect_rules_compute(1979, 2015); }
TEST(Compare24Rules, SignedLessThan) { comparetest::expect_rules_compute(2016, 2045); }
TEST(Compare24Rules, UnsignedGreaterThan) { comparetest::expect_rules_compute(2046, 2082); }
TEST(Compare24Rules, SignedGreaterThan) { comparetest::expect_rules_compute(2083, 2113); }
TEST(Compare24Rules, EqualityAndZeroTests) { comparetest::expect_rules_compute(2114, 2154); }

// A 24-bit value here fills slots 4 to 6 and one in s8 fills 8 to 10, so the two operands stay
// apart in RAM and in the expected text.
symbol_t* s4() { static symbol_t* s = stack_variable("s4", 4); return s; }
symbol_t* s8() { static symbol_t* s = stack_variable("s8", 8); return s; }
symbol_t* v24() { static symbol_t* s = variable("v24", true); return s; }
symbol_t* target() { static symbol_t* s = label("target"); return s; }

pcodell_t* c24(uint32_t v) { return constant(I_CNST24, v, CT_UNSIGNED_SHORT_LONG); }
pcodell_t* slot24(symbol_t* v) { return node(I_IND24RAM16, id(I_IDSTK, v)); }
pcodell_t* near24(symbol_t* v) { return node(I_IND24RAM8, id(I_IDRAM8, v)); }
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

class Code24 : public ::testing::TestWithParam<Case> {};

TEST_P(Code24, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(comparetest::code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

// Longer sequences jump to a local label instead of a counted distance. In the equality case setf
// loads 0xff for the low byte, and a BNZ to L1 arrives with the zero flag clear, so the BZ there
// is not taken. In the signed case the carry is preset and xorlw 128 inverts the sign: for the
// word 0 it gives 0x80, N is set, and BN 7 reaches the BNC with the carry still set, so 0 is not
// below the negative constant.
const Case kCompares[] = {
    {"unsigned above of two stack slots is the below with the slots exchanged",
     [] { return branch_on(node(I_GT24U, slot24(s4()), slot24(s8()))); },
     {"movf 4, 0, 0", "subwf 8, 0, 0", "movf 5, 0, 0", "subwfb 9, 0, 0", "movf 6, 0, 0", "subwfb 10, 0, 0",
      "label L1", "BNC ->target"}},
    {"unsigned below 5 subtracts the constant's bytes",
     [] { return branch_on(node(I_LT24U, slot24(s4()), c24(5))); },
     {"movlw 5", "subwf 4, 0, 0", "movlw 0", "subwfb 5, 0, 0", "movlw 0", "subwfb 6, 0, 0", "BNC ->target"}},
    {"5 below a stack slot subtracts the slot from the constant",
     [] { return branch_on(node(I_LT24U, c24(5), slot24(s4()))); },
     {"movf 4, 0, 0", "sublw 5", "movlw 0", "subfwb 5, 0, 0", "movlw 0", "subfwb 6, 0, 0", "BNC ->target"}},
    {"0 below a stack slot tests its three bytes", [] { return branch_on(node(I_LT24U, c24(0), slot24(s4()))); },
     {"movf 4, 0, 0", "iorwf 5, 0, 0", "iorwf 6, 0, 0", "BNZ ->target"}},
    {"a stack slot below 0 is its sign", [] { return branch_on(node(I_LT24S, slot24(s4()), c24(0))); },
     {"rlcf 6, 0, 0", "BC ->target"}},
    {"signed below a negative integer constant sets the carry first",
     [] { return branch_on(node(I_LT24S, near24(v24()), c24(0x800000))); },
     {"bsf STATUS, 0, 0", "movf v24 + 2, 0, 0", "xorlw 128", "BN 7", "movlw 0", "subwf v24, 0, 0", "movlw 0",
      "subwfb v24 + 1, 0, 0", "movlw 128", "subwfb v24 + 2, 0, 0", "BNC ->target"}},
    {"a stack slot tested against zero ORs its bytes", [] { return branch_on(node(I_TST24, slot24(s4()))); },
     {"movf 4, 0, 0", "iorwf 5, 0, 0", "iorwf 6, 0, 0", "BNZ ->target"}},
    {"equality with a constant leaves at the first unequal byte",
     [] { return branch_on(node(I_EQ24, near24(v24()), c24(0x0000ff))); },
     {"setf WREG, 0", "xorwf v24, 0, 0", "BNZ ->L1", "movf v24 + 1, 0, 0", "BNZ ->L1", "movf v24 + 2, 0, 0",
      "label L1", "BZ ->target"}},
};
INSTANTIATE_TEST_SUITE_P(Compares, Code24, ::testing::ValuesIn(kCompares));

TEST(Conditional24, BothArmsComputeIntoTheDestination) {
  // v24 = s4 == 0x123456 ? 1 : s8, run for both outcomes.
  symbol_t* else_label = label("else24");
  symbol_t* end_label = label("end24");
  pcodell_t* tree = node(I_MOV24, near24(v24()),
                         comparetest::conditional(I_COND24, node(I_EQ24, slot24(s4()), c24(0x123456)), c24(1),
                                                  slot24(s8()), else_label, end_label));
  ocode* code = reduce(tree);
  // The two values differ only in the lowest bit, so a compare that skipped the low byte would
  // take the first arm twice and fail.
  for (uint32_t value : {0x123456u, 0x123457u}) {
    cgtest::Machine m;
    m.set_fsr(2, 0x600);
    for (int i = 0; i < 3; ++i) {
      // Bytes are stored lowest first: 0x123456 becomes 0x56, 0x34, 0x12 at 0x604 to 0x606,
      // matching FSR2 plus the slot offset.
      m.ram(0x604 + i) = static_cast<uint8_t>(value >> (8 * i));
      m.ram(0x608 + i) = static_cast<uint8_t>(0xabcdef >> (8 * i));
    }
    EXPECT_TRUE(m.run(code));
    // Reading all three bytes also checks that the arm with the constant 1 leaves zeros in the
    // upper two.
    EXPECT_EQ(m.get(v24(), 0, 3), value == 0x123456u ? 1u : 0xabcdefu) << value;
  }
  pcodellFreeTree(tree);
}

TEST(Compare24Label, TheZeroFormsNeedTheWholeConstantWordToBeZero) {
  // A 24-bit constant whose word has a bit set above bit 23 is not 0.
  for (uint32_t word : {0x00000000u, 0x01000000u, 0x00000001u}) {
    pcodell_t* p = node(I_LT24U, slot24(s4()), c24(0));
    // Written straight into the node after it is built, so the labeller sees exactly this word. In
    // 0x01000000 the low 24 bits are zero, yet the zero form must be refused.
    p->right->data.expr.cnst.value.value.int32 = word;
    genzu::_label(p);
    if (word == 0) {
      EXPECT_EQ(rule(p, genzu::bcarry_NT), 2014);
      EXPECT_EQ(cost(p, genzu::bcarry_NT), 1);
    } else {
      // Only the zero form is excluded; which rule wins instead is left open.
      EXPECT_NE(rule(p, genzu::bcarry_NT), 2014) << word;
    }
    pcodellFreeTree(p);
  }
}

}  // namespace
}  // namespace compare24_test
