// The exact code of the non-extended grammar's own rules for patterns the
// extended grammar has too (grammar/trad-compare.brg) and of its signed
// remainders, on translator-shaped trees; the logic operation with the carry
// also run on the code generator's model core.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cg_sim.h"
#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "compiler/traditional/math_library.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace compare_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

// The two offsets are reached differently. At offset 0, POSTINC2 and INDF2 read the divisor and
// leave FSR2 one byte up, so the sign test through POSTDEC2 after the call reads the high byte and
// also puts FSR2 back. At offset 4 each byte is read through PLUSW2 with its offset in W, which is
// loaded again after the call.
symbol_t* s0() { static symbol_t* s = stack_variable("c0", 0); return s; }
symbol_t* s4() { static symbol_t* s = stack_variable("c4", 4); return s; }
symbol_t* a() { static symbol_t* s = variable("a", true); return s; }   // access bank
symbol_t* n() { static symbol_t* s = variable("n", true); return s; }
symbol_t* u() { static symbol_t* s = variable("u", false); return s; }  // banked
symbol_t* v() { static symbol_t* s = variable("v", false); return s; }

pcodell_t* near16(symbol_t* s) { return node(I_IND16RAM8, id(I_IDRAM8, s)); }
pcodell_t* banked16(symbol_t* s) { return node(I_IND16RAM16, id(I_IDRAM16, s)); }
pcodell_t* banked8(symbol_t* s) { return node(I_IND8RAM16, id(I_IDRAM16, s)); }
// The caller passes the indirection opcode and with it the width of the access.
pcodell_t* slot(int indirection, symbol_t* s) { return node(indirection, id(I_IDSTK, s)); }

// The goal is the nonterminal that the tree is reduced to, and the rule is the one expected at the
// root for that goal.
struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  int goal;
  int rule;
  Lines code;
};

TEST(TradCompareRules, EmitThisGrammarsSequences) {
  // A cleared carry means true for bncarry. When the signs differ, rlcf moves the right operand's
  // sign (for a greater-than, the left one's) into the carry: for -1 < 1 that bit is 0, so the
  // result is true. Equal signs branch to the subtraction. The constant 1000 is 3 * 256 + 232; for
  // 1001, 232 - 233 borrows and 3 - 3 - 1 borrows again, which leaves the carry clear.
  const Case cases[] = {
      {"signed access ints", [] { return node(I_LT16S, near16(a()), near16(n())); }, g::bncarry_NT, 1727,
       {"movf a + 1, 0, 0", "xorwf n + 1, 0, 0", "BTFBC WREG+0,7 3", "rlcf n + 1, 0, 0", "BRA 5", "movf n, 0, 0",
        "subwf a, 0, 0", "movf n + 1, 0, 0", "subwfb a + 1, 0, 0"}},
      {"signed banked ints, each access in its bank", [] { return node(I_GT16S, banked16(u()), banked16(v())); },
       g::bncarry_NT, 1753,
       {"movlb high( v )", "movf v + 1, 0, 1", "movlb high( u )", "xorwf u + 1, 0, 1", "BTFBC WREG+0,7 3",
        "rlcf u + 1, 0, 1", "BRA 8", "movf u, 0, 1", "movlb high( v )", "subwf v, 0, 1", "movlb high( u )",
        "movf u + 1, 0, 1", "movlb high( v )", "subwfb v + 1, 0, 1"}},
      {"unsigned banked int above a constant", [] { return node(I_GT16U, banked16(u()), constant(I_CNST16, 1000, CT_UNSIGNED_INT)); },
       g::bncarry_NT, 1742,
       {"movlb high( u )", "movlw 232", "bsf STATUS, 0, 0", "subfwb u, 0, 1", "movlw 3", "subfwb u + 1, 0, 1"}},
      {"signed remainder by the slot at offset 0",
       [] { return node(I_MOD16S, banked16(u()), slot(I_IND16RAM16, s0())); }, g::rem16_NT, 1169,
       {"movff u -> AARGB1", "movff u + 1 -> AARGB1 + 1", "movff POSTINC2 -> BARGB1", "movff INDF2 -> BARGB1 + 1",
        "call FXD1616S, 0 -> FXD1616S", "BTFBC POSTDEC2+0,7 5", "negf REMB1, 0", "comf REMB1 + 1, 1, 0", "movlw 0",
        "addwfc REMB1 + 1, 1, 0"}},
      {"signed remainder by a slot at offset 4",
       [] { return node(I_MOD16S, banked16(u()), slot(I_IND16RAM16, s4())); }, g::rem16_NT, 1170,
       {"movff u -> AARGB1", "movff u + 1 -> AARGB1 + 1", "movlw 4", "movff PLUSW2 -> BARGB1", "movlw 5",
        "movff PLUSW2 -> BARGB1 + 1", "call FXD1616S, 0 -> FXD1616S", "movlw 5", "BTFBC PLUSW2+0,7 5", "negf REMB1, 0",
        "comf REMB1 + 1, 1, 0", "movlw 0", "addwfc REMB1 + 1, 1, 0"}},
      {"signed byte remainder by a banked byte", [] { return node(I_MOD8S, banked8(u()), banked8(v())); },
       g::rem8_NT, 875,
       {"movff u -> AARGB0", "movff v -> BARGB0", "call FXD0808S, 0 -> FXD0808S", "movlb high( v )", "BTFBC v+0,7 2",
        "negf REMB0, 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pcodell_t* tree = c.tree();
    // The reduction comes first, since rule() reads the choice that labelling left in the tree.
    EXPECT_EQ(text(reduce_to(tree, c.goal)), c.code);
    EXPECT_EQ(rule(tree, c.goal), c.rule);
    pcodellFreeTree(tree);
  }
}

// Rule 1013 on a frame as the reducer leaves it (W and the carry hold the
// 9-bit value): also when the destination is the variable itself, the
// carry becomes a byte in W between the two halves.
TEST(TradCompareRules, LogicWithTheCarryHasNoInPlaceForm) {
  // The right kid is null because the action takes that operand from W and the carry, not from the
  // tree.
  pcodell_t* p = node(I_cop16, banked16(u()), nullptr);
  p->data.expr.cop = B_XOR;
  // The attribute stack is global, so the frames are cleared before use. Both the result's frame
  // and the one above it, at the top of the stack, name u, which sets up the in-place situation;
  // the emitted code is collected in the lower frame.
  s_attrib_stack[0] = attrib_frame{};
  s_attrib_stack[0].loc_sym = u();
  s_attrib_stack[1] = attrib_frame{};
  s_attrib_stack[1].loc_sym = u();
  s_attrib_stack[2] = attrib_frame{};
  s_attrib_stack_tos = s_attrib_stack + 1;
  g::_action_2_tbl[1013](p);
  const ocode* code = s_attrib_stack[0].ilist;
  // The carry has to last through the low half, and xorwf, movwf and clrf do not change it. Only
  // then does rlcf make it a 0 or 1 in W for the high byte.
  EXPECT_EQ(text(code), (Lines{"movlb high( u )", "xorwf u, 0, 1", "movlb high( u )", "movwf u, 1", "clrf WREG, 0",
                               "rlcf WREG, 0, 0", "movlb high( u )", "xorwf u + 1, 0, 1", "movlb high( u )",
                               "movwf u + 1, 1"}));
  // With the carry clear, 0x1234 ^ 0x56 is 0x1262; with it set, the ninth bit also flips bit 0 of
  // the high byte, giving 0x1362.
  for (bool carry : {false, true}) {
    cgtest::Machine m;
    m.set(u(), 0, 2, 0x1234);
    m.w = 0x56;
    m.set_carry(carry);
    m.run(code);
    EXPECT_EQ(m.get(u(), 0, 2), 0x1234u ^ (carry ? 0x156u : 0x56u));
  }
  pcodellFreeTree(p);
}

}  // namespace
}  // namespace compare_rules_test
