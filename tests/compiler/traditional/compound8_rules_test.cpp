// The non-extended grammar's 32-bit library rules with a constant operand
// and its program-memory constant rule, on trees and frames that the C
// programs of the end-to-end tests do not give them (a constant multiplier
// is done in place there, a program-memory value goes to a banked
// temporary): the rule each tree derives and its code.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace compound8_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

symbol_t* d() { static symbol_t* s = variable("dst", true); return s; }
symbol_t* u() { static symbol_t* s = variable("u", false); return s; }
symbol_t* v() { static symbol_t* s = variable("v", false); return s; }

pcodell_t* c32(uint32_t k, bool is_signed) { return constant(I_CNST32, k, is_signed ? CT_LONG : CT_UNSIGNED_LONG, is_signed); }
pcodell_t* op(int opcode, pcodell_t* a, pcodell_t* b, int cop = B_ADD) {
  pcodell_t* p = node(opcode, a, b);
  p->data.expr.cop = cop;
  return p;
}
pcodell_t* banked32(symbol_t* s) { return node(I_IND32RAM16, id(I_IDRAM16, s)); }
// A computed 32-bit value: the sum of two banked variables.
pcodell_t* sum() { return op(I_cop32, banked32(u()), banked32(v())); }

// The code after the operand's own (which computes the sum into the
// register the rule names).
struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  int goal;
  int rule;
  const char* sum_into;  // the last store of the operand's code
  Lines tail;
};

TEST(TradCompound8Rules, LibraryOperationsWithAConstant) {
  const Case cases[] = {
      {"signed remainder by a negative constant: negated after the call",
       [] { return node(I_MOD32S, sum(), c32(0xfffffff9u, true)); }, g::rem32_NT, 1496, "movwf AARGB3 + 3, 0",
       {"movlw 249", "movwf BARGB3, 0", "setf BARGB3 + 1, 0", "setf BARGB3 + 2, 0", "setf BARGB3 + 3, 0",
        "call FXD3232S, 0 -> FXD3232S", "negf REMB3, 0", "comf REMB3 + 1, 1, 0", "comf REMB3 + 2, 1, 0",
        "comf REMB3 + 3, 1, 0", "movlw 0", "addwfc REMB3 + 1, 1, 0", "addwfc REMB3 + 2, 1, 0",
        "addwfc REMB3 + 3, 1, 0"}},
      {"signed remainder by a positive constant: never negated",
       [] { return node(I_MOD32S, sum(), c32(7, true)); }, g::rem32_NT, 1496, "movwf AARGB3 + 3, 0",
       {"movlw 7", "movwf BARGB3, 0", "clrf BARGB3 + 1, 0", "clrf BARGB3 + 2, 0", "clrf BARGB3 + 3, 0",
        "call FXD3232S, 0 -> FXD3232S"}},
      {"unsigned remainder of a constant: the operand is the divisor",
       [] { return node(I_MOD32U, c32(1000000, false), sum()); }, g::rem32_NT, 1504, "movwf BARGB3 + 3, 0",
       {"movlw 64", "movwf AARGB3, 0", "movlw 66", "movwf AARGB3 + 1, 0", "movlw 15", "movwf AARGB3 + 2, 0",
        "clrf AARGB3 + 3, 0", "call FXD3232U, 0 -> FXD3232U"}},
      {"product by a constant", [] { return node(I_MUL32S, sum(), c32(100000, true)); }, g::aarg64_NT, 1459,
       "movwf AARGB3 + 3, 0",
       {"movlw 160", "movwf BARGB3, 0", "movlw 134", "movwf BARGB3 + 1, 0", "movlw 1", "movwf BARGB3 + 2, 0",
        "clrf BARGB3 + 3, 0", "call FXM3232, 0 -> FXM3232"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pcodell_t* tree = c.tree();
    const Lines code = text(reduce_to(tree, c.goal, d()));
    EXPECT_EQ(rule(tree, c.goal), c.rule);
    ASSERT_GT(code.size(), c.tail.size());
    EXPECT_EQ(code[code.size() - c.tail.size() - 1], c.sum_into);
    EXPECT_EQ(Lines(code.end() - static_cast<long>(c.tail.size()), code.end()), c.tail);
    pcodellFreeTree(tree);
  }
}

// A program-memory value and a constant into an access-RAM location: the
// labeller takes the banked form and a chain rule for the trees of this
// front end, so the action runs on a frame as the reducer leaves it.
TEST(TradCompound8Rules, ProgramMemoryValueAndConstant) {
  for (int cop : {B_AND, B_ADD}) {
    SCOPED_TRACE(cop);
    pcodell_t* p = op(I_cop32, nullptr, nullptr, cop);
    s_attrib_stack[0] = attrib_frame{};
    s_attrib_stack[0].loc_sym = d();
    s_attrib_stack[1] = attrib_frame{};
    s_attrib_stack[2] = attrib_frame{};
    s_attrib_stack[2].ICNST = 0x0f0ff0f0;
    s_attrib_stack_tos = s_attrib_stack + 1;
    g::_action_2_tbl[1411](p);
    const char* o0 = cop == B_AND ? "andwf TABLAT, 0, 0" : "addwf TABLAT, 0, 0";
    const char* on = cop == B_AND ? "andwf TABLAT, 0, 0" : "addwfc TABLAT, 0, 0";
    EXPECT_EQ(text(s_attrib_stack[0].ilist),
              (Lines{"tblrdpostinc", "movlw 240", o0, "movwf dst, 0", "tblrdpostinc", "movlw 240", on, "movwf dst + 1, 0",
                     "tblrdpostinc", "movlw 15", on, "movwf dst + 2, 0", "tblrd", "movlw 15", on, "movwf dst + 3, 0"}));
    pcodellFreeTree(p);
  }
  EXPECT_STREQ(g::_string[1411], "rv32ram8: I_cop32(rv32tblptr,icnst)");
}

}  // namespace
}  // namespace compound8_rules_test
