// The wider arithmetic rules as the labeller chooses them for statements
// that the translator builds, with the code of the whole statement: the
// cheapest rule wins, the result goes straight to its destination, and the
// in-place forms apply where the destination is an operand.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

// 16-bit variables in the access bank (a, b) and banked (g), stack slots
// s at offset 4 and t at offset 8, and a pointer variable in the access
// bank.
symbol_t* a() { static symbol_t* s = variable("a", true); return s; }
symbol_t* b() { static symbol_t* s = variable("b", true); return s; }
symbol_t* g() { static symbol_t* s = variable("g", false); return s; }
symbol_t* ptr() { static symbol_t* s = variable("ptr", true); return s; }
symbol_t* s_slot() { static symbol_t* s = stack_variable("s", 4); return s; }
symbol_t* t_slot() { static symbol_t* s = stack_variable("t", 8); return s; }
symbol_t* c8() { static symbol_t* s = variable("c", true); return s; }
symbol_t* d8() { static symbol_t* s = variable("d", true); return s; }

pcodell_t* near16(symbol_t* v) { return node(I_IND16RAM8, id(I_IDRAM8, v)); }
pcodell_t* banked16(symbol_t* v) { return node(I_IND16RAM16, id(I_IDRAM16, v)); }
pcodell_t* slot16(symbol_t* v) { return node(I_IND16RAM16, id(I_IDSTK, v)); }
pcodell_t* byte_of(symbol_t* v) { return node(I_IND8RAM8, id(I_IDRAM8, v)); }
pcodell_t* k16(uint32_t v) { return constant(I_CNST16, v, CT_UNSIGNED_INT); }

pcodell_t* op16(int cop, pcodell_t* l, pcodell_t* r) {
  pcodell_t* p = node(I_cop16, l, r);
  p->data.expr.cop = cop;
  return p;
}
pcodell_t* widen(pcodell_t* byte) { return node(I_C8TO16U, byte); }
pcodell_t* store16(pcodell_t* dest, pcodell_t* value) { return node(I_MOV16, dest, value); }

struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  Lines code;
};

class Select : public ::testing::TestWithParam<Case> {};

TEST_P(Select, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

const Case kAddLogic16[] = {
    {"two access-bank values into an access-bank variable",
     [] { return store16(near16(a()), op16(B_ADD, near16(a()), near16(b()))); },
     {"movf a, 0, 0", "addwf b, 0, 0", "movwf a, 0", "movf a + 1, 0, 0", "addwfc b + 1, 0, 0", "movwf a + 1, 0"}},
    {"an access-bank variable plus itself and a stack slot, in place",
     [] { return store16(near16(a()), op16(B_ADD, slot16(s_slot()), near16(a()))); },
     {"movf 4, 0, 0", "addwf a, 1, 0", "movf 5, 0, 0", "addwfc a + 1, 1, 0"}},
    {"an or with a constant whose low byte is zero loads the low byte alone",
     [] { return store16(near16(b()), op16(B_OR, near16(a()), k16(0x1200))); },
     {"movf a, 0, 0", "movwf b, 0", "movlw 18", "iorwf a + 1, 0, 0", "movwf b + 1, 0"}},
    {"a constant added in place",
     [] { return store16(near16(a()), op16(B_ADD, near16(a()), k16(5))); },
     {"movlw 5", "addwf a, 1, 0", "movlw 0", "addwfc a + 1, 1, 0"}},
    {"a stack slot plus an access-bank value, in the slot itself",
     [] { return store16(slot16(s_slot()), op16(B_ADD, slot16(s_slot()), near16(a()))); },
     {"movf a, 0, 0", "addwf 4, 1, 0", "movf a + 1, 0, 0", "addwfc 5, 1, 0"}},
    {"a stack slot plus an access-bank value into another slot",
     [] { return store16(slot16(t_slot()), op16(B_ADD, slot16(s_slot()), near16(a()))); },
     {"movf a, 0, 0", "addwf 4, 0, 0", "movwf 8, 0", "movf a + 1, 0, 0", "addwfc 5, 0, 0", "movwf 9, 0"}},
    {"a banked value plus one into a stack slot",
     [] { return store16(slot16(t_slot()), op16(B_ADD, banked16(g()), k16(1))); },
     {"movlb high( g )", "incf g, 0, 1", "movwf 8, 0", "movlw 0", "addwfc g + 1, 0, 1", "movwf 9, 0"}},
    {"a stack slot plus the sum of two bytes, in place, adds both carries",
     [] {
       return store16(slot16(s_slot()),
                      op16(B_ADD, slot16(s_slot()), op16(B_ADD, widen(byte_of(c8())), widen(byte_of(d8())))));
     },
     {"movf d, 0, 0", "addwf c, 0, 0", "BNC 2", "incf 5, 1, 0", "addwf 4, 1, 0", "BNC 2", "incf 5, 1, 0"}},
    {"a value read through a pointer plus an access-bank value",
     [] { return store16(near16(b()), op16(B_ADD, node(I_IND16RAM16, near16(ptr())), near16(a()))); },
     {"movff ptr -> FSR0L", "movff ptr + 1 -> FSR0L + 1", "movf a, 0, 0", "addwf POSTINC0, 0, 0", "movwf b, 0",
      "movf a + 1, 0, 0", "addwfc POSTINC0, 0, 0", "movwf b + 1, 0"}},
    {"the low byte of a stack slot plus one is one increment",
     [] { return node(I_MOV8, byte_of(c8()), node(I_C16TO8, op16(B_ADD, slot16(s_slot()), k16(1)))); },
     {"incf 4, 0, 0", "movwf c, 0"}},
    {"the low byte of a stack slot plus two",
     [] { return node(I_MOV8, byte_of(c8()), node(I_C16TO8, op16(B_ADD, slot16(s_slot()), k16(2)))); },
     {"movlw 2", "addwf 4, 0, 0", "movwf c, 0"}},
    {"the low byte of an unsigned division by 256 is the high byte",
     [] {
       pcodell_t* quotient = node(I_DIV16U, near16(a()), k16(256));
       return node(I_MOV8, byte_of(c8()), node(I_C16TO8, quotient));
     },
     {"movf a + 1, 0, 0", "movwf c, 0"}},
};
INSTANTIATE_TEST_SUITE_P(AddLogic16, Select, ::testing::ValuesIn(kAddLogic16));

}  // namespace
