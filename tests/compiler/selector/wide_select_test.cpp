// The wider arithmetic rules as the labeller chooses them for statements
// that the translator builds, with the code of the whole statement: the
// cheapest rule wins, the result goes straight to its destination, and the
// in-place forms apply where the destination is an operand.

#include <gtest/gtest.h>

#include <cctype>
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
// Each function makes its symbol at the first call and returns that same symbol afterwards, so
// every tree that names b refers to one object. That identity is what lets a destination and an
// operand be the same place in the in-place cases.
symbol_t* b() { static symbol_t* s = variable("b", true); return s; }
symbol_t* g() { static symbol_t* s = variable("g", false); return s; }
symbol_t* ptr() { static symbol_t* s = variable("ptr", true); return s; }
symbol_t* s_slot() { static symbol_t* s = stack_variable("s", 4); return s; }
symbol_t* t_slot() { static symbol_t* s = stack_variable("t", 8); return s; }
// The symbols of c8 and d8 are named "c" and "d", which is how they appear in the expected code.
symbol_t* c8() { static symbol_t* s = variable("c", true); return s; }
symbol_t* d8() { static symbol_t* s = variable("d", true); return s; }

// Each call builds fresh nodes over the shared symbol, so a destination and an operand can name
// one object while no node has two parents and pcodellFreeTree meets each node once. Access-bank
// operands appear in the code with a last operand of 0 and need no movlb.
pcodell_t* near16(symbol_t* v) { return node(I_IND16RAM8, id(I_IDRAM8, v)); }
pcodell_t* banked16(symbol_t* v) { return node(I_IND16RAM16, id(I_IDRAM16, v)); }
// The indirection is the one banked16 uses; the I_IDSTK leaf below it makes it a stack operand.
// The code then shows the bare offset, 4 and 5 for the two bytes of s, with the access bit 0.
pcodell_t* slot16(symbol_t* v) { return node(I_IND16RAM16, id(I_IDSTK, v)); }
pcodell_t* byte_of(symbol_t* v) { return node(I_IND8RAM8, id(I_IDRAM8, v)); }
// The constant is unsigned under signed operators too, so -1 is written as 0xFFFF.
pcodell_t* k16(uint32_t v) { return constant(I_CNST16, v, CT_UNSIGNED_INT); }

// The node's opcode is the same for every operator, and the operator itself sits in data.expr.cop.
// It has to be set before the tree is reduced, because the rule conditions read it.
pcodell_t* op16(int cop, pcodell_t* l, pcodell_t* r) {
  pcodell_t* p = node(I_cop16, l, r);
  p->data.expr.cop = cop;
  return p;
}
// The conversion extends with zeros, so a sum of two widened bytes is at most 255 + 255 = 510.
// That fits in 9 bits, which is why W and the carry can hold the whole sum.
pcodell_t* widen(pcodell_t* byte) { return node(I_C8TO16U, byte); }
pcodell_t* store16(pcodell_t* dest, pcodell_t* value) { return node(I_MOV16, dest, value); }

// The tree is a function and not a ready tree, so its nodes are built when the test runs and not
// while the static tables are initialized. Each run owns its tree and can free it.
struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  Lines code;
};

class Select : public ::testing::TestWithParam<Case> {};

// A test name from the case's description: its letters and digits.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest accepts only letters, digits and underscores in a parameter's name, and names
  // within one instantiation must differ. Two descriptions in a table must therefore differ in
  // more than spaces and punctuation.
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

TEST_P(Select, StatementCode) {
  // The check is an EXPECT, so the tree is freed after a mismatch as well.
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

// In the expected code the operand after the register is the destination (0 for W, 1 for the
// register itself) and the last one is the bank bit (0 for the access bank, 1 for the bank that
// movlb selected). The low byte comes first because addwfc consumes its carry; the movwf, movf and
// movlw in between leave the carry alone.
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
       // The byte sum arrives as 9 bits in W and the carry, so the high byte can be incremented
       // twice. With s = 0x12F0 and both bytes 0xFF, W is 0xFE with the carry set: the first incf
       // makes byte 5 0x13, 0xF0 + 0xFE leaves 0xEE with a carry, and the second incf gives
       // 0x14EE. The branch count includes the branch itself, so BNC 2 passes over one
       // instruction.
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
       // The quotient's low byte is bits 8 to 15 of the dividend: 0x1234 / 256 is 0x12, which is
       // the byte at a + 1. No division is emitted.
       pcodell_t* quotient = node(I_DIV16U, near16(a()), k16(256));
       return node(I_MOV8, byte_of(c8()), node(I_C16TO8, quotient));
     },
     {"movf a + 1, 0, 0", "movwf c, 0"}},
};
// The first argument becomes the prefix of the test names, which keeps the tables that share the
// Select fixture apart.
INSTANTIATE_TEST_SUITE_P(AddLogic16, Select, ::testing::ValuesIn(kAddLogic16), case_name);

// Like g, h is banked, so an operation on both must switch banks between them. For g - h, subwf
// forms register minus W on the low byte, while subfwb forms W minus register on the high byte.
// That lets g + 1 be loaded while g's bank is still selected, and the borrow survives the movwf,
// movf and movlb between the two.
symbol_t* h() { static symbol_t* s = variable("h", false); return s; }

// Sequences whose bank selections follow the places they touch.
const Case kBanks16[] = {
    {"a banked variable plus the sum of two bytes, in place, parks the carry in INDF1",
     [] {
       // Here rlcf turns the sum's carry into a byte of 0 or 1 in INDF1 and leaves W alone, so
       // addwf can produce a new carry for the low byte. With g = 0x12F0 and both bytes 0xFF,
       // INDF1 holds 1, the low byte becomes 0xEE with a carry, and the high byte is 0x12 + 1 + 1
       // = 0x14.
       return store16(banked16(g()),
                      op16(B_ADD, banked16(g()), op16(B_ADD, widen(byte_of(c8())), widen(byte_of(d8())))));
     },
     {"movf d, 0, 0", "addwf c, 0, 0", "clrf INDF1, 0", "rlcf INDF1, 1, 0", "movlb high( g )", "addwf g, 1, 1",
      "movf INDF1, 0, 0", "addwfc g + 1, 1, 1"}},
    {"two banked values subtracted into the access bank form the high byte while the minuend's bank is selected",
     [] { return store16(near16(a()), node(I_SUB16, banked16(g()), banked16(h()))); },
     {"movlb high( h )", "movf h, 0, 1", "movlb high( g )", "subwf g, 0, 1", "movwf a, 0", "movf g + 1, 0, 1",
      "movlb high( h )", "subfwb h + 1, 0, 1", "movwf a + 1, 0"}},
    {"a banked variable minus a stack slot, in place",
     [] { return store16(banked16(g()), node(I_SUB16, banked16(g()), slot16(s_slot()))); },
     {"movf 4, 0, 0", "movlb high( g )", "subwf g, 1, 1", "movf 5, 0, 0", "subwfb g + 1, 1, 1"}},
    {"two banked values subtracted into a stack slot",
     [] { return store16(slot16(t_slot()), node(I_SUB16, banked16(g()), banked16(h()))); },
     {"movlb high( h )", "movf h, 0, 1", "movlb high( g )", "subwf g, 0, 1", "movwf 8, 0", "movf g + 1, 0, 1",
      "movlb high( h + 1 )", "subfwb h + 1, 0, 1", "movwf 9, 0"}},
    {"two banked values added into a stack slot swap roles for the high byte",
     [] { return store16(slot16(t_slot()), op16(B_ADD, banked16(g()), banked16(h()))); },
     {"movlb high( h )", "movf h, 0, 1", "movlb high( g )", "addwf g, 0, 1", "movwf 8, 0", "movf g + 1, 0, 1",
      "movlb high( h )", "addwfc h + 1, 0, 1", "movwf 9, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Banks16, Select, ::testing::ValuesIn(kBanks16), case_name);

// The step is a positive count of bytes in the node and not a kid; the opcode gives the direction.
// Reduced alone the node is a statement, while under a store its value is needed as well.
pcodell_t* stepped(int opcode, pcodell_t* object, int32_t step) {
  pcodell_t* p = node(opcode, object);
  p->data.expr.step = step;
  return p;
}

// The product by 3 handles the high byte first, since the low product's upper byte is added to it
// afterwards: 0x0280 gives 2 * 3 = 6, then 0x80 * 3 = 0x180, so 6 + 1 = 7 and the result is
// 0x0780. In the negation, negf sets the carry only for a zero low byte, so 0x0100 becomes 0xFF00.
// In the decrement by 256, subtracting 0 from the low byte sets the carry, without which subwfb
// would take off one more.
const Case kMulStep16[] = {
    {"a banked value times 3 in place uses the hardware multiplier",
     [] { return store16(banked16(g()), node(I_MUL16S, banked16(g()), k16(3))); },
     {"movff g -> g", "movff g + 1 -> g + 1", "movlb high( g )", "movlw 3", "mulwf g + 1, 1", "movff PRODL -> g + 1",
      "movlw 3", "mulwf g, 1", "movff PRODL -> g", "movf PRODL + 1, 0, 0", "addwf g + 1, 1, 1"}},
    {"an unsigned banked value times 3 is the same multiplication in place",
     [] { return store16(banked16(g()), node(I_MUL16U, banked16(g()), k16(3))); },
     {"movff g -> g", "movff g + 1 -> g + 1", "movlb high( g )", "movlw 3", "mulwf g + 1, 1", "movff PRODL -> g + 1",
      "movlw 3", "mulwf g, 1", "movff PRODL -> g", "movf PRODL + 1, 0, 0", "addwf g + 1, 1, 1"}},
    {"an unsigned access value times 0x0101 adds its low byte to its high byte",
     [] { return store16(near16(a()), node(I_MUL16U, op16(B_ADD, near16(a()), near16(b())), k16(0x0101))); },
     {"movf a, 0, 0", "addwf b, 0, 0", "movwf a, 0", "movf a + 1, 0, 0", "addwfc b + 1, 0, 0", "movwf a + 1, 0",
      "movf a, 0, 0", "addwf a + 1, 1, 0"}},
    {"a value times -1 is negated in place",
     [] { return store16(near16(a()), node(I_MUL16S, op16(B_ADD, near16(a()), near16(b())), k16(0xFFFF))); },
     {"movf a, 0, 0", "addwf b, 0, 0", "movwf a, 0", "movf a + 1, 0, 0", "addwfc b + 1, 0, 0", "movwf a + 1, 0",
      "negf a, 0", "comf a + 1, 1, 0", "movlw 0", "addwfc a + 1, 1, 0"}},
    {"a pointer on the stack stepped by 2 as a statement",
     [] { return stepped(I_PSTINC16RAM, node(I_IND16RAM16, id(I_IDSTK, s_slot())), 2); },
     {"movlw 2", "addwf 4, 1, 0", "movlw 0", "addwfc 5, 1, 0"}},
    {"a pre-decrement by 256 leaves the low byte alone but still subtracts",
     [] { return stepped(I_PREDEC16RAM, node(I_IND16RAM8, id(I_IDRAM8, a())), 256); },
     {"movlw 0", "subwf a, 1, 0", "movlw 1", "subwfb a + 1, 1, 0"}},
    {"the old value of a post-increment goes to a stack slot first",
     [] { return store16(slot16(t_slot()), stepped(I_PSTINC16RAM, near16(a()), 1)); },
     {"movf a, 0, 0", "movwf 8, 0", "movf a + 1, 0, 0", "movwf 9, 0", "incf a, 1, 0", "movlw 0",
      "addwfc a + 1, 1, 0"}},
};
INSTANTIATE_TEST_SUITE_P(MulStep16, Select, ::testing::ValuesIn(kMulStep16), case_name);

// 32-bit variables in the access bank (la, lb) and banked (lg); a 24-bit
// variable in the access bank (fp).
symbol_t* la() { static symbol_t* s = variable("la", true); return s; }
symbol_t* lb() { static symbol_t* s = variable("lb", true); return s; }
// The movff instruction holds full addresses, so copies from lg do not depend on the selected
// bank; the incf and addwfc on it do.
symbol_t* lg() { static symbol_t* s = variable("lg", false); return s; }
symbol_t* fp() { static symbol_t* s = variable("fp", true); return s; }

pcodell_t* near32(symbol_t* v) { return node(I_IND32RAM8, id(I_IDRAM8, v)); }
pcodell_t* k32(uint32_t v) { return constant(I_CNST32, v, CT_UNSIGNED_LONG); }
pcodell_t* op32(int cop, pcodell_t* l, pcodell_t* r) {
  pcodell_t* p = node(I_cop32, l, r);
  p->data.expr.cop = cop;
  return p;
}
pcodell_t* store32(pcodell_t* dest, pcodell_t* value) { return node(I_MOV32, dest, value); }

// Bytes that a constant cannot change drop out of the carry chain. Adding 0x100 to 0x0001FF34
// starts at byte 1, which wraps to 0, and the carry makes byte 2 0x02, giving 0x00020034. The
// 24-bit decrement by 256 works the same way with a borrow: 0x010034 becomes 0x00FF34.
const Case kWide32[] = {
    {"two access-bank values added byte by byte with the carry",
     [] { return store32(near32(la()), op32(B_ADD, near32(lb()), near32(la()))); },
     {"movf lb, 0, 0", "addwf la, 0, 0", "movwf la, 0", "movf lb + 1, 0, 0", "addwfc la + 1, 0, 0",
      "movwf la + 1, 0", "movf lb + 2, 0, 0", "addwfc la + 2, 0, 0", "movwf la + 2, 0", "movf lb + 3, 0, 0",
      "addwfc la + 3, 0, 0", "movwf la + 3, 0"}},
    {"plus 0x100 in place starts the carry chain at byte 1",
     [] { return store32(near32(la()), op32(B_ADD, near32(la()), k32(0x100))); },
     {"movff la -> la", "movff la + 1 -> la + 1", "movff la + 2 -> la + 2", "movff la + 3 -> la + 3",
      "incf la + 1, 1, 0", "movlw 0", "addwfc la + 2, 1, 0", "movlw 0", "addwfc la + 3, 1, 0"}},
    {"a mask of the low 16 bits clears the high bytes",
     [] { return store32(near32(la()), op32(B_AND, near32(lb()), k32(0x0000FFFF))); },
     {"movff lb -> la", "movff lb + 1 -> la + 1", "movff lb + 2 -> la + 2", "movff lb + 3 -> la + 3", "clrf la + 2, 0",
      "clrf la + 3, 0"}},
    {"the low byte of a value masked with 0x1FF is its low byte",
     [] {
       // The mask's low byte is 0xFF, and its ninth bit lies in byte 1, which the conversion
       // discards, so the and needs no instruction.
       return node(I_MOV8, byte_of(c8()), node(I_C32TO8, op32(B_AND, near32(la()), k32(0x1FF))));
     },
     {"movf la, 0, 0", "movwf c, 0"}},
    {"an unsigned division by 256 moves the bytes down",
     [] { return store32(near32(lb()), node(I_DIV32U, near32(la()), k32(256))); },
     {"movff la + 1 -> lb", "movff la + 2 -> lb + 1", "movff la + 3 -> lb + 2", "clrf lb + 3, 0"}},
    {"a banked 32-bit post-increment whose value is used copies before it counts",
     [] {
       // The copy must be finished before incf changes lg: from 0x0000FFFF, la receives 0xFFFF and
       // lg becomes 0x00010000. One movlw 0 serves all three addwfc, because they write to the
       // register and leave W at 0.
       pcodell_t* inc = stepped(I_PSTINC32RAM, node(I_IND32RAM16, id(I_IDRAM16, lg())), 1);
       return store32(near32(la()), inc);
     },
     {"movlb high( lg )", "movff lg -> la", "movff lg + 1 -> la + 1", "movff lg + 2 -> la + 2",
      "movff lg + 3 -> la + 3", "incf lg, 1, 1", "movlw 0", "addwfc lg + 1, 1, 1", "addwfc lg + 2, 1, 1",
      "addwfc lg + 3, 1, 1"}},
    {"a 24-bit pointer to 256-byte objects decremented as a statement leaves byte 0 alone",
     [] { return stepped(I_PREDEC24RAM, node(I_IND24RAM8, id(I_IDRAM8, fp())), 256); },
     {"decf fp + 1, 1, 0", "movlw 0", "subwfb fp + 2, 1, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Wide32, Select, ::testing::ValuesIn(kWide32), case_name);

// c ? x : y of 32 bits into an access-bank variable: both arms compute into
// it, between the test's branch to the false label, the branch to the end
// and the two labels. Only the code after the test is checked.
TEST(ValueConditional, BothArmsComputeIntoTheConsumersPlace) {
  symbol_t* else_label = label("else32");
  symbol_t* end_label = label("end32");
  // The false side pairs its label with its value, and the separator holds the true value on the
  // left and this pair on the right. The end label hangs beside the separator, after both arms.
  pcodell_t* false_side = node(I_RIGHT, node(I_LABEL), near32(lb()));
  false_side->left->data.label.sym = else_label;
  pcodell_t* sep = node(I_CONDSEP, near32(lg()), false_side);
  pcodell_t* end = node(I_LABEL);
  end->data.label.sym = end_label;
  // The test is a - b, which leaves the carry set when a >= b; hence the BC to the false label.
  pcodell_t* test = node(I_LT16U, near16(a()), near16(b()));
  pcodell_t* cond = node(I_COND32, test, node(I_LEFT, sep, end));
  // Both nodes carry the same pair of labels, matching the symbols in the two label nodes.
  for (pcodell_t* n : {sep, cond}) {
    n->data.cond.else_label = else_label;
    n->data.cond.end_label = end_label;
  }
  pcodell_t* tree = store32(near32(la()), cond);
  Lines code = text(reduce(tree));
  // Branches are printed in capitals and other instructions in lower case, so the first line that
  // starts with "B" is the test's branch.
  size_t branch = 0;
  while (branch < code.size() && code[branch].rfind("B", 0) != 0) ++branch;
  ASSERT_LT(branch, code.size());
  const Lines tail(code.begin() + static_cast<long>(branch), code.end());
  // BRA keeps the true arm from running on into the false one, which would overwrite la.
  const Lines expected = {"BC ->else32", "movff lg -> la", "movff lg + 1 -> la + 1", "movff lg + 2 -> la + 2",
                          "movff lg + 3 -> la + 3", "BRA ->end32", "label else32", "movff lb -> la",
                          "movff lb + 1 -> la + 1", "movff lb + 2 -> la + 2", "movff lb + 3 -> la + 3",
                          "label end32"};
  EXPECT_EQ(tail, expected);
  pcodellFreeTree(tree);
}

}  // namespace
