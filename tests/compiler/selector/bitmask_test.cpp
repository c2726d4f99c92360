// Conditions on one bit of a byte: the single bit-test branch they become,
// in every place and sense, run on the model of the core, and the masks and
// operators that do not qualify.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cg_sim.h"
#include "compare_harness.h"
#include "compiler/codegen/genzu.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace bitmask_test {
namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

// Hand-built expression trees go through the instruction selector, and the result is checked as
// code text, as labeller costs and by running it. The leaf helpers load one byte from access RAM,
// banked RAM or the stack; masked() and branch_on() turn that load into a conditional jump.
// Symbols are created on first use and then shared, so the jump target in a tree is the same
// pointer that the run compares with its exit symbol. Trees are built afresh and freed by the test
// that built them.
symbol_t* flags() { static symbol_t* s = variable("flags", true); return s; }
symbol_t* banked() { static symbol_t* s = variable("bflags", false); return s; }
symbol_t* s3() { static symbol_t* s = stack_variable("s3", 3); return s; }
symbol_t* target() { static symbol_t* s = label("target"); return s; }

pcodell_t* c8(uint32_t v) { return constant(I_CNST8, v, CT_UNSIGNED_CHAR); }
// The operator sits in the node's data, not in its opcode, so passing another cop changes the
// operation while the tree keeps the same shape.
pcodell_t* masked(pcodell_t* byte, uint32_t mask, int cop = B_AND) {
  pcodell_t* p = node(I_cop8, byte, c8(mask));
  p->data.expr.cop = cop;
  return p;
}
pcodell_t* near_byte() { return node(I_IND8RAM8, id(I_IDRAM8, flags())); }
pcodell_t* banked_byte() { return node(I_IND8RAM16, id(I_IDRAM16, banked())); }
pcodell_t* slot_byte() { return node(I_IND8RAM16, id(I_IDSTK, s3())); }
pcodell_t* branch_on(pcodell_t* condition) {
  pcodell_t* p = node(I_IF, condition);
  p->data.jmp.label = target();
  return p;
}
// The bit position lives in the member node between the two loads: bit 5 of flags must come out as
// "flags+0,5", with no mask constant involved.
pcodell_t* one_bit_field(int bit) {
  pcodell_t* member = node(I_BITFRAM8, near_byte());
  member->data.expr.member.bit_offset = bit;
  member->data.expr.member.bit_size = 1;
  return node(I_IND8RAM8, member);
}

struct Case {
  const char* what;
  // A builder rather than a finished tree, so the static table owns no nodes and the test can free
  // what it gets.
  std::function<pcodell_t*()> tree;
  Lines code;
};

class BitMask : public ::testing::TestWithParam<Case> {};

TEST_P(BitMask, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(comparetest::code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

const Case kCases[] = {
    {"a one-bit mask of an access-RAM byte is one bit-test branch",
     [] { return branch_on(node(I_TST8, masked(near_byte(), 0x08))); }, {"BTFBS flags+0,3 ->target"}},
    {"the mask 0x80 is bit 7, and a negation tests the bit clear",
     [] { return branch_on(node(I_LNOT, masked(banked_byte(), 0x80))); },
     {"movlb high( bflags )", "BTFBC bflags+0,7 ->target"}},
    {"a stack byte is tested in its slot", [] { return branch_on(node(I_TST8, masked(slot_byte(), 0x10))); },
     {"BTFBS [3],4 ->target"}},
    {"two negations test the bit set again",
     [] { return branch_on(node(I_LNOT, node(I_LNOT, masked(slot_byte(), 0x01)))); }, {"BTFBS [3],0 ->target"}},
    {"a one-bit bit field is tested in place", [] { return branch_on(node(I_TST8, one_bit_field(5))); },
     {"BTFBS flags+0,5 ->target"}},
    {"a mask of two bits is ANDed and tested",
     [] { return branch_on(node(I_TST8, masked(near_byte(), 0x03))); },
     {"movlw 3", "andwf flags, 0, 0", "BNZ ->target"}},
};
INSTANTIATE_TEST_SUITE_P(Conditions, BitMask, ::testing::ValuesIn(kCases));

TEST(BitMaskLabel, OtherOperatorsAndMasksPayThePenalty) {
  // Mask 0x04 has a single bit set, so only the operator can rule these trees out; a cost of 10000
  // or more counts as not applicable.
  for (int cop : {B_OR, B_XOR, B_ADD}) {
    pcodell_t* p = masked(near_byte(), 0x04, cop);
    genzu::_label(p);
    EXPECT_GE(cost(p, genzu::bitmaskram8_NT), 10000) << cop;
    pcodellFreeTree(p);
  }
  // Here the operator is AND and the number of set bits disqualifies: none, two and eight.
  for (uint32_t mask : {0x00u, 0x03u, 0xffu}) {
    pcodell_t* p = masked(near_byte(), mask);
    genzu::_label(p);
    EXPECT_GE(cost(p, genzu::bitmaskram8_NT), 10000) << mask;
    pcodellFreeTree(p);
  }
  pcodell_t* p = masked(near_byte(), 0x40);
  genzu::_label(p);
  EXPECT_EQ(cost(p, genzu::bitmaskram8_NT), 0);
  EXPECT_EQ(rule(p, genzu::bitmaskram8_NT), 4089);
  pcodellFreeTree(p);
}

TEST(BitMaskRun, TheBranchIsTakenExactlyWhenTheBitHasTheTestedValue) {
  struct Place {
    std::function<pcodell_t*()> byte;
    // Must write the very byte that the builder beside it loads; the stack entry relies on FSR2
    // being 0x600, which puts slot 3 at 0x603.
    std::function<void(cgtest::Machine&, uint8_t)> set;
  };
  const Place places[] = {
      {near_byte, [](cgtest::Machine& m, uint8_t v) { m.set(flags(), 0, 1, v); }},
      {banked_byte, [](cgtest::Machine& m, uint8_t v) { m.set(banked(), 0, 1, v); }},
      {slot_byte, [](cgtest::Machine& m, uint8_t v) { m.ram(0x600 + 3) = v; }},
  };
  for (const Place& place : places) {
    for (int bit = 0; bit < 8; ++bit) {
      for (bool negated : {false, true}) {
        pcodell_t* test = masked(place.byte(), 1u << bit);
        pcodell_t* tree = branch_on(negated ? node(I_LNOT, test) : node(I_TST8, test));
        ocode* code = reduce(tree);
        // Across these values every bit is seen both set and clear: 0x55 has the even bits, 0xaa
        // the odd ones.
        for (uint8_t value : {0x00, 0xff, 0x55, 0xaa, 0x01, 0x80}) {
          cgtest::Machine m;
          m.set_fsr(2, 0x600);
          place.set(m, value);
          const bool fell_through = m.run(code);
          const bool set = ((value >> bit) & 1) != 0;
          // Bit 7 of 0x80 is set, so the plain test must jump, while the negated one must run off
          // the end.
          EXPECT_EQ(!fell_through && m.exit_symbol == target(), set != negated)
              << "bit " << bit << " value " << int(value) << (negated ? " negated" : "");
        }
        pcodellFreeTree(tree);
      }
    }
  }
}

}  // namespace
}  // namespace bitmask_test
