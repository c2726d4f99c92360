// The non-extended grammar's 8-bit slot rules on trees that the front end
// of this compiler folds away before selection (a slot with a constant
// that leaves it unchanged): the rule each tree derives, at no cost, with
// no code and the slot's offset kept; and the re-test of a rule's
// condition when its action is reached on a node that fails it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace arith8_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

symbol_t* s0() { static symbol_t* s = stack_variable("a0", 0); return s; }
symbol_t* s4() { static symbol_t* s = stack_variable("a4", 4); return s; }

pcodell_t* slot(bool at_zero) { return node(I_IND8RAM16, id(I_IDSTK, at_zero ? s0() : s4())); }

// op(slot, c) or, with `constant_left`, op(c, slot); `cop` for I_cop8.
pcodell_t* form(int opcode, int cop, bool at_zero, uint32_t c, bool constant_left) {
  pcodell_t* p = constant_left ? node(opcode, c8(c), slot(at_zero)) : node(opcode, slot(at_zero), c8(c));
  p->data.expr.cop = cop;
  return p;
}

struct Identity {
  int opcode;
  int cop;
  uint32_t c;
  bool constant_left;
  int rule_at_zero;  // v8stk0
  int rule_at_k;     // v8stk
};

// x & 0xff, x + 0, x - 0, x * 1 and x / 1 on the slot at offset 0 and at
// offset 4, the constant on either side where the rules have both forms.
const Identity kIdentities[] = {
    {I_cop8, B_AND, 0xff, false, 604, 606}, {I_cop8, B_AND, 0xff, true, 605, 607},
    {I_cop8, B_ADD, 0, false, 690, 692},    {I_cop8, B_ADD, 0, true, 691, 693},
    {I_SUB8, 0, 0, false, 731, 732},        {I_MUL8S, 0, 1, false, 751, 753},
    {I_MUL8S, 0, 1, true, 752, 754},        {I_MUL8U, 0, 1, false, 807, 809},
    {I_MUL8U, 0, 1, true, 808, 810},        {I_DIV8S, 0, 1, false, 846, 847},
    {I_DIV8U, 0, 1, false, 860, 861},
};

TEST(TradArith8Rules, IdentitiesAreTheSlotItself) {
  for (const Identity& r : kIdentities) {
    for (bool at_zero : {true, false}) {
      const int goal = at_zero ? g::v8stk0_NT : g::v8stk_NT;
      const int expected = at_zero ? r.rule_at_zero : r.rule_at_k;
      SCOPED_TRACE("rule " + std::to_string(expected));
      pcodell_t* tree = form(r.opcode, r.cop, at_zero, r.c, r.constant_left);
      EXPECT_EQ(reduce_to(tree, goal), nullptr);
      EXPECT_EQ(rule(tree, goal), expected);
      EXPECT_EQ(cost(tree, goal), 0);
      EXPECT_EQ(result_offset(), at_zero ? 0 : 4);
      pcodellFreeTree(tree);
    }
  }
}

// Another operator or constant fails the condition: the form costs 10000
// more, and the selector takes any other cover.
TEST(TradArith8Rules, OtherConstantsFailTheConditions) {
  struct Row {
    pcodell_t* (*tree)();
    int goal;
    int rule;
  };
  const Row rows[] = {
      {[] { return form(I_cop8, B_OR, false, 0xff, false); }, g::v8stk_NT, 606},
      {[] { return form(I_cop8, B_AND, false, 0xfe, true); }, g::v8stk_NT, 607},
      {[] { return form(I_MUL8U, 0, true, 2, false); }, g::v8stk0_NT, 807},
  };
  for (const Row& r : rows) {
    pcodell_t* tree = r.tree();
    selector_tables().label(tree);
    EXPECT_GE(cost(tree, r.goal), 10000) << "rule " << r.rule;
    pcodellFreeTree(tree);
  }
}

// A rule's action reached on a node that fails its condition (another
// constant, another operator) stops the compiler with an internal error.
TEST(TradArith8RulesDeathTest, AnActionReTestsItsCondition) {
  const struct {
    int rule;
    int cop;
    uint32_t c;
    bool constant_left;
  } rows[] = {{634, B_XOR, 0xfe, false}, {605, B_OR, 0xff, true}};
  for (const auto& r : rows) {
    EXPECT_DEATH(
        {
          pcodell_t* p = form(I_cop8, r.cop, true, r.c, r.constant_left);
          for (int i = 0; i < 3; ++i) s_attrib_stack[i] = attrib_frame{};
          s_attrib_stack_tos = s_attrib_stack + 1;
          g::_action_2_tbl[r.rule](p);
        },
        "Internal compiler error")
        << "rule " << r.rule;
  }
}

}  // namespace
}  // namespace arith8_rules_test
