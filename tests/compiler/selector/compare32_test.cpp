// The 32-bit compare, equality and zero-test rules: what every rule's code
// computes on the model of the core, and the exact code of typical forms.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compare_harness.h"
#include "compiler/codegen/genzu.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace compare32_test {
namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

// Passed over: the rules with an s32ram8 operand, which no tree of the
// grammar derives while the 32-bit special-register family is missing.
TEST(Compare32Rules, UnsignedLessThan) {
  // The last number is included. The ranges of the five tests here meet end to end, from 2165 to
  // 2368, so moving the end of one means moving the start of the next. The list must name the
  // passed-over rules in ascending order, as it is compared element by element.
  comparetest::expect_rules_compute(2165, 2207, {2169, 2170, 2171, 2172, 2198, 2203});
}
TEST(Compare32Rules, SignedLessThan) {
  comparetest::expect_rules_compute(2208, 2243, {2212, 2213, 2214, 2215, 2236, 2240});
}
TEST(Compare32Rules, UnsignedGreaterThan) {
  comparetest::expect_rules_compute(2244, 2286, {2248, 2249, 2250, 2251, 2260, 2265});
}
TEST(Compare32Rules, SignedGreaterThan) {
  comparetest::expect_rules_compute(2287, 2321, {2291, 2292, 2293, 2294, 2297, 2301});
}
TEST(Compare32Rules, EqualityAndZeroTests) {
  comparetest::expect_rules_compute(2322, 2368, {2326, 2327, 2328, 2329, 2339, 2344});
}

// The offset 4 is what the expected code shows: the slot's bytes appear as 4, 5, 6 and 7, low byte
// first.
symbol_t* s4() { static symbol_t* s = stack_variable("s4", 4); return s; }
symbol_t* v32() { static symbol_t* s = variable("v32", true); return s; }
// With false the variable is banked: its instructions end in 1 and need a MOVLB first, where those
// of v32 end in 0 and need none.
symbol_t* b32() { static symbol_t* s = variable("b32", false); return s; }
// Used by its address. Without an indirection above it the operand is the address itself, loaded
// as xa, high( xa ) and upper( xa ).
symbol_t* xa() { static symbol_t* s = variable("xa", true); return s; }
symbol_t* target() { static symbol_t* s = label("target"); return s; }

// The signed cases use this unsigned constant too; the S of the operator makes the compare signed.
pcodell_t* c32(uint32_t v) { return constant(I_CNST32, v, CT_UNSIGNED_LONG); }
pcodell_t* slot32(symbol_t* v) { return node(I_IND32RAM16, id(I_IDSTK, v)); }
pcodell_t* near32(symbol_t* v) { return node(I_IND32RAM8, id(I_IDRAM8, v)); }
pcodell_t* banked32(symbol_t* v) { return node(I_IND32RAM16, id(I_IDRAM16, v)); }
// The jump is taken when the compare holds, so an ordinary below ends in BNC: the subtraction
// leaves the carry clear on a borrow. The label has to be in place before the tree is reduced,
// because the branch is emitted to it.
pcodell_t* branch_on(pcodell_t* compare) {
  pcodell_t* p = node(I_IF, compare);
  p->data.jmp.label = target();
  return p;
}

struct Case {
  const char* what;
  // A function, because the table is filled before the tests start: the tree is built only when
  // its test runs.
  std::function<pcodell_t*()> tree;
  Lines code;
};

class Code32 : public ::testing::TestWithParam<Case> {};

TEST_P(Code32, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(comparetest::code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

// The number of a short branch counts from the branch itself. `BN 9` steps over four loads and
// four subtractions to the BNC, which then sees the carry cleared by the BCF, so a negative slot
// counts as below. Constants go in low byte first: 0x12345678 becomes 120, 86, 52, 18, with SUBWFB
// taking the borrow upwards.
const Case kCompares[] = {
    {"a stack slot below 0 is never true", [] { return branch_on(node(I_LT32U, slot32(s4()), c32(0))); },
     {"bcf STATUS, 0, 0", "BC ->target"}},
    {"a stack slot above 0 tests its four bytes", [] { return branch_on(node(I_GT32U, slot32(s4()), c32(0))); },
     {"movf 4, 0, 0", "iorwf 5, 0, 0", "iorwf 6, 0, 0", "iorwf 7, 0, 0", "BNZ ->target"}},
    {"a banked variable below a constant selects its bank once",
     [] { return branch_on(node(I_LT32U, banked32(b32()), c32(0x12345678))); },
     {"movlw 120", "movlb high( b32 )", "subwf b32, 0, 1", "movlw 86", "subwfb b32 + 1, 0, 1", "movlw 52",
      "subwfb b32 + 2, 0, 1", "movlw 18", "subwfb b32 + 3, 0, 1", "label L1", "BNC ->target"}},
    {"a signed stack slot below a non-negative constant clears the carry for a negative slot",
     [] { return branch_on(node(I_LT32S, slot32(s4()), c32(0x7fffffff))); },
     {"bcf STATUS, 0, 0", "movf 7, 0, 0", "BN 9", "movlw 255", "subwf 4, 0, 0", "movlw 255", "subwfb 5, 0, 0",
      "movlw 255", "subwfb 6, 0, 0", "movlw 127", "subwfb 7, 0, 0", "BNC ->target"}},
    {"a banked variable below 0 as signed tests the sign bit of its top byte",
     [] { return branch_on(node(I_LT32S, banked32(b32()), c32(0))); },
     {"movlb high( b32 )", "movlw 128", "andwf b32 + 3, 0, 1", "BNZ ->target"}},
    {"a variable equal to a constant skips the loads of zero bytes",
     [] { return branch_on(node(I_EQ32, near32(v32()), c32(0x0012ff00))); },
     {"movf v32, 0, 0", "BNZ ->L1", "setf WREG, 0", "xorwf v32 + 1, 0, 0", "BNZ ->L1", "movlw 18",
      "xorwf v32 + 2, 0, 0", "BNZ ->L1", "movf v32 + 3, 0, 0", "label L1", "BZ ->target"}},
    // An address has three bytes; its fourth byte is 0.
    {"equality with an address compares three bytes and tests the fourth for 0",
     [] { return branch_on(node(I_EQ32, near32(v32()), id(I_IDRAM8, xa()))); },
     {"movlw xa", "xorwf v32, 0, 0", "BNZ ->L1", "movlw high( xa )", "xorwf v32 + 1, 0, 0", "BNZ ->L1",
      "movlw upper( xa )", "xorwf v32 + 2, 0, 0", "label L1", "BNZ 2", "movf v32 + 3, 0, 0", "BZ ->target"}},
    {"an ordered compare with an address takes 0 as its fourth byte",
     [] { return branch_on(node(I_LT32U, slot32(s4()), id(I_IDRAM8, xa()))); },
     {"movlw xa", "subwf 4, 0, 0", "movlw high( xa )", "subwfb 5, 0, 0", "movlw upper( xa )", "subwfb 6, 0, 0",
      "movlw 0", "subwfb 7, 0, 0", "BNC ->target"}},
};
INSTANTIATE_TEST_SUITE_P(Compares, Code32, ::testing::ValuesIn(kCompares));

}  // namespace
}  // namespace compare32_test
