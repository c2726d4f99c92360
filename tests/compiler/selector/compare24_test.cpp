// The 24-bit compare, equality and zero-test rules: what every rule's code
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

TEST(Compare24Rules, UnsignedLessThan) { comparetest::expect_rules_compute(1979, 2015); }
TEST(Compare24Rules, SignedLessThan) { comparetest::expect_rules_compute(2016, 2045); }
TEST(Compare24Rules, UnsignedGreaterThan) { comparetest::expect_rules_compute(2046, 2082); }
TEST(Compare24Rules, SignedGreaterThan) { comparetest::expect_rules_compute(2083, 2113); }
TEST(Compare24Rules, EqualityAndZeroTests) { comparetest::expect_rules_compute(2114, 2154); }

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

}  // namespace
