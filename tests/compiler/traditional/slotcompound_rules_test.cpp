// The exact code of the non-extended grammar's 16-, 24- and 32-bit compound
// add, logic and subtraction rules whose value lies in a stack slot or in
// the library's registers (grammar/trad-slotcompound.brg), on
// translator-shaped trees: the slot's bytes through PLUSW2, INDF2 or
// POSTINC2/POSTDEC2, the destination in a variable, behind FSR0 or in
// program memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace slotcompound_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

// Offset 0 and offset 4 are kept apart because the grammar has separate rules for the slot FSR2
// points at, which need no offset in W.
symbol_t* s0() {
  static symbol_t* s = stack_variable("c0", 0);
  return s;
}
symbol_t* s4() {
  static symbol_t* s = stack_variable("c4", 4);
  return s;
}
symbol_t* a() {
  static symbol_t* s = variable("xa", true);
  return s;
}  // access bank
symbol_t* u() {
  static symbol_t* s = variable("xu", false);
  return s;
}  // banked
// Receives the value of a compound assignment behind a pointer. It is neither an operand nor the
// pointer, so the copy cannot disturb the bytes still to be read.
symbol_t* t() {
  static symbol_t* s = variable("xt", false);
  return s;
}
symbol_t* ptr() {
  static symbol_t* s = variable("xp", false);
  return s;
}

// The byte count picks the opcode; whatever is not listed falls through to the 32-bit one, so only
// 1 to 4 make sense here.
int ind_ram8(int bytes) { return bytes == 1 ? I_IND8RAM8 : bytes == 2 ? I_IND16RAM8 : bytes == 3 ? I_IND24RAM8 : I_IND32RAM8; }
// Has no 8-bit form: 1 would give the 32-bit opcode. Callers pass 2, 3 or 4.
int ind_ram16(int bytes) { return bytes == 2 ? I_IND16RAM16 : bytes == 3 ? I_IND24RAM16 : I_IND32RAM16; }
// Only 3 and 4 are meant; 2 would silently read four bytes.
int ind_rom16(int bytes) { return bytes == 3 ? I_IND24ROM16 : I_IND32ROM16; }

pcodell_t* near(int bytes, symbol_t* s) { return node(ind_ram8(bytes), id(I_IDRAM8, s)); }
pcodell_t* banked(int bytes, symbol_t* s) { return node(ind_ram16(bytes), id(I_IDRAM16, s)); }
// Same indirection as banked(); the identifier below it alone tells the grammar that the value is
// on the stack.
pcodell_t* slot(int bytes, symbol_t* s) { return node(ind_ram16(bytes), id(I_IDSTK, s)); }
// The inner node loads the 16-bit pointer from xp whatever the width of the value; only the outer
// one depends on bytes.
pcodell_t* via_fsr0(int bytes) { return node(ind_ram16(bytes), node(I_IND16RAM16, id(I_IDRAM16, ptr()))); }
pcodell_t* in_rom(int bytes) { return node(ind_rom16(bytes), node(I_IND16RAM16, id(I_IDRAM16, ptr()))); }
// A 24-bit library quotient: its value in the A registers (s24ram8).
pcodell_t* quotient24() { return node(I_DIV24S, banked(3, u()), banked(3, u())); }
// Sets the operator for the opcodes that cover several of them. I_SUB24A and I_SUB32A name their
// operator in the opcode, so their callers pass 0.
pcodell_t* op(int opcode, int cop, pcodell_t* l, pcodell_t* r) {
  pcodell_t* p = node(opcode, l, r);
  p->data.expr.cop = cop;
  return p;
}

// Loading the pointer comes before the stack slot is read, so these lines stand in front of the
// whole sequence and not between its bytes.
const Lines kFsr0 = {"movff xp -> FSR0L", "movff xp + 1 -> FSR0L + 1"};
const Lines kTblptr = {"movff xp -> TBLPTRL", "movff xp + 1 -> TBLPTRL + 1"};
// The quotient is finished before the first write to the destination. That matters where xu is
// operand and destination at once: the library has its copies before xu changes.
const Lines kQuotient = {"movff xu -> AARGB2",    "movff xu + 1 -> AARGB2 + 1", "movff xu + 2 -> AARGB2 + 2",
                         "movff xu -> BARGB2",    "movff xu + 1 -> BARGB2 + 1", "movff xu + 2 -> BARGB2 + 2",
                         "call FXD2424S, 0 -> FXD2424S"};

struct Case {
  const char* what;
  // Built only when the case runs, so a case that fails leaves the trees of the others untouched.
  std::function<pcodell_t*()> tree;
  // One tree can have several rules, and the goal decides between them: the same subtraction
  // behind FSR0 is rule 2760 with a banked destination and 2761 as a statement.
  int goal;
  int rule;
  Lines code;
  // Set only where the value goes to a separate place; the in-place and statement cases leave it
  // null.
  symbol_t* (*dst)() = nullptr;
};

// A zero-extended byte has a high byte of 0, and each operator treats that differently. Adding
// still needs the carry: 0x12FF plus 1 gives 0x00 in the low byte and 0x12 + 0 + 1 = 0x13 in the
// high one. ANDing clears the high byte. ORing and XORing leave it alone, so the code uses INDF2
// and never moves FSR2.
TEST(TradSlotCompoundRules, EmitTheirSequences) {
  // FSR2 has to end where it began, since later slots are addressed from it. The long at offset 0
  // steps up three times and down once, two bytes too high, and two movf through POSTDEC2 bring it
  // back. Behind FSR0 a kept value is computed on INDF0 and then copied through POSTINC0, while
  // the statement works on POSTINC0 at once. In program memory TABLAT still holds the byte after
  // the write, so the copy is taken from there.
  const Case cases[] = {
      {"an access int plus the int at offset 4",
       [] { return op(I_cop16A, B_ADD, near(2, a()), slot(2, s4())); },
       g::stmt_NT,
       2591,
       {"movlw 4", "movf PLUSW2, 0, 0", "addwf xa, 1, 0", "movlw 5", "movf PLUSW2, 0, 0", "addwfc xa + 1, 1, 0"}},
      {"an access int XORed with the int at offset 0: FSR2 back where it was",
       [] { return op(I_cop16A, B_XOR, near(2, a()), slot(2, s0())); },
       g::stmt_NT,
       2592,
       {"movf POSTINC2, 0, 0", "xorwf xa, 1, 0", "movf POSTDEC2, 0, 0", "xorwf xa + 1, 1, 0"}},
      {"the int at offset 0 plus a byte zero-extended: the carry into the high byte",
       [] { return op(I_cop16A, B_ADD, slot(2, s0()), node(I_C8TO16U, near(1, a()))); },
       g::v16stk0_NT,
       2605,
       {"movf xa, 0, 0", "addwf POSTINC2, 1, 0", "movlw 0", "addwfc POSTDEC2, 1, 0"}},
      {"the int at offset 0 ANDed with a byte zero-extended: the high byte cleared",
       [] { return op(I_cop16A, B_AND, slot(2, s0()), node(I_C8TO16U, near(1, a()))); },
       g::v16stk0_NT,
       2605,
       {"movf xa, 0, 0", "andwf POSTINC2, 1, 0", "clrf POSTDEC2, 0"}},
      {"the int at offset 0 ORed with a byte zero-extended: the low byte only",
       [] { return op(I_cop16A, B_OR, slot(2, s0()), node(I_C8TO16U, near(1, a()))); },
       g::v16stk0_NT,
       2605,
       {"movf xa, 0, 0", "iorwf INDF2, 1, 0"}},
      {"the int at offset 0 XORed with a byte zero-extended",
       [] { return op(I_cop16A, B_XOR, slot(2, s0()), node(I_C8TO16U, near(1, a()))); },
       g::v16stk0_NT,
       2605,
       {"movf xa, 0, 0", "xorwf INDF2, 1, 0"}},
      {"an access short long plus the one at offset 4",
       [] { return op(I_cop24A, B_ADD, near(3, a()), slot(3, s4())); },
       g::v24ram8_NT,
       2712,
       {"movlw 4", "movf PLUSW2, 0, 0", "addwf xa, 1, 0", "movlw 5", "movf PLUSW2, 0, 0", "addwfc xa + 1, 1, 0",
        "movlw 6", "movf PLUSW2, 0, 0", "addwfc xa + 2, 1, 0"}},
      {"an access short long ORed with a library quotient",
       [] { return op(I_cop24A, B_OR, near(3, a()), quotient24()); },
       g::v24ram8_NT,
       2713,
       cat(kQuotient, {"movf AARGB2, 0, 0", "iorwf xa, 1, 0", "movf AARGB2 + 1, 0, 0", "iorwf xa + 1, 1, 0",
                       "movf AARGB2 + 2, 0, 0", "iorwf xa + 2, 1, 0"})},
      {"a banked short long ANDed with the one at offset 0",
       [] { return op(I_cop24A, B_AND, banked(3, u()), slot(3, s0())); },
       g::v24ram16_NT,
       2719,
       {"movf INDF2, 0, 0", "movlb high( xu )", "andwf xu, 1, 1", "movlw 1", "movf PLUSW2, 0, 0",
        "movlb high( xu )", "andwf xu + 1, 1, 1", "movlw 2", "movf PLUSW2, 0, 0", "movlb high( xu )",
        "andwf xu + 2, 1, 1"}},
      {"a banked short long less a library quotient",
       [] { return op(I_SUB24A, 0, banked(3, u()), quotient24()); },
       g::v24ram16_NT,
       2752,
       cat(kQuotient, {"movf AARGB2, 0, 0", "movlb high( xu )", "subwf xu, 1, 1", "movf AARGB2 + 1, 0, 0",
                       "movlb high( xu )", "subwfb xu + 1, 1, 1", "movf AARGB2 + 2, 0, 0", "movlb high( xu )",
                       "subwfb xu + 2, 1, 1"})},
      {"a short long behind FSR0 less the one at offset 4 into a banked temporary",
       [] { return op(I_SUB24A, 0, via_fsr0(3), slot(3, s4())); },
       g::rv24ram16_NT,
       2760,
       cat(kFsr0, {"movlw 4", "movf PLUSW2, 0, 0", "subwf INDF0, 1, 0", "movff POSTINC0 -> xt", "movlw 5",
                   "movf PLUSW2, 0, 0", "subwfb INDF0, 1, 0", "movff POSTINC0 -> xt + 1", "movlw 6",
                   "movf PLUSW2, 0, 0", "subwfb INDF0, 1, 0", "movff POSTINC0 -> xt + 2"}),
       t},
      {"a short long behind FSR0 less the one at offset 4 as a statement",
       [] { return op(I_SUB24A, 0, via_fsr0(3), slot(3, s4())); },
       g::stmt_NT,
       2761,
       cat(kFsr0, {"movlw 4", "movf PLUSW2, 0, 0", "subwf POSTINC0, 1, 0", "movlw 5", "movf PLUSW2, 0, 0",
                   "subwfb POSTINC0, 1, 0", "movlw 6", "movf PLUSW2, 0, 0", "subwfb POSTINC0, 1, 0"})},
      {"a short long in program memory XORed with the one at offset 0 into a banked temporary",
       [] { return op(I_cop24A, B_XOR, in_rom(3), slot(3, s0())); },
       g::rv24ram16_NT,
       2737,
       cat(kTblptr, {"movf INDF2, 0, 0", "tblrd", "xorwf TABLAT, 1, 0", "tblwtpostinc", "movff TABLAT -> xt",
                     "movlw 1", "movf PLUSW2, 0, 0", "tblrd", "xorwf TABLAT, 1, 0", "tblwtpostinc",
                     "movff TABLAT -> xt + 1", "movlw 2", "movf PLUSW2, 0, 0", "tblrd", "xorwf TABLAT, 1, 0",
                     "tblwtpostinc", "movff TABLAT -> xt + 2"}),
       t},
      {"a long in program memory plus the one at offset 4 as a statement",
       [] { return op(I_cop32A, B_ADD, in_rom(4), slot(4, s4())); },
       g::stmt_NT,
       2915,
       cat(kTblptr, {"movlw 4", "movf PLUSW2, 0, 0", "tblrd", "addwf TABLAT, 1, 0", "tblwtpostinc", "movlw 5",
                     "movf PLUSW2, 0, 0", "tblrd", "addwfc TABLAT, 1, 0", "tblwtpostinc", "movlw 6",
                     "movf PLUSW2, 0, 0", "tblrd", "addwfc TABLAT, 1, 0", "tblwtpostinc", "movlw 7",
                     "movf PLUSW2, 0, 0", "tblrd", "addwfc TABLAT, 1, 0", "tblwtpostinc"})},
      {"a banked long less the one at offset 4",
       [] { return op(I_SUB32A, 0, banked(4, u()), slot(4, s4())); },
       g::v32ram16_NT,
       2928,
       {"movlw 4", "movf PLUSW2, 0, 0", "movlb high( xu )", "subwf xu, 1, 1", "movlw 5", "movf PLUSW2, 0, 0",
        "movlb high( xu )", "subwfb xu + 1, 1, 1", "movlw 6", "movf PLUSW2, 0, 0", "movlb high( xu )",
        "subwfb xu + 2, 1, 1", "movlw 7", "movf PLUSW2, 0, 0", "movlb high( xu )", "subwfb xu + 3, 1, 1"}},
      {"the long at offset 0 plus an access long as a statement: FSR2 back where it was",
       [] { return op(I_cop32A, B_ADD, slot(4, s0()), near(4, a())); },
       g::stmt_NT,
       2900,
       {"movf xa, 0, 0", "addwf POSTINC2, 1, 0", "movf xa + 1, 0, 0", "addwfc POSTINC2, 1, 0", "movf xa + 2, 0, 0",
        "addwfc POSTINC2, 1, 0", "movf xa + 3, 0, 0", "addwfc POSTDEC2, 1, 0", "movf POSTDEC2, 1, 0",
        "movf POSTDEC2, 1, 0"}},
  };
  // Each case is independent: its tree is made, reduced, compared and freed before the next one,
  // and SCOPED_TRACE names it in a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pcodell_t* tree = c.tree();
    // The expected lines include the loading of pointers and the library call, because the whole
    // tree is reduced and not just its top rule.
    const Lines got = text(reduce_to(tree, c.goal, c.dst ? c.dst() : nullptr));
    EXPECT_EQ(got, c.code);
    // Rule 2605 serves four operators with four different texts, so number and text are both
    // needed to pin down the choice.
    EXPECT_EQ(rule(tree, c.goal), c.rule);
    pcodellFreeTree(tree);
  }
}

// An operator code other than add, and, or and xor is an internal error of
// the in-place rule, not some code for the slot.
TEST(TradSlotCompoundRulesDeathTest, AnUnknownOperatorCodeIsAnInternalError) {
  // B_XOR + 1 stands for a code outside the four operators. The rest of the tree is the one of the
  // rule 2605 cases, so the matching succeeds and the action has to notice the operator.
  pcodell_t* tree = op(I_cop16A, B_XOR + 1, slot(2, s0()), node(I_C8TO16U, near(1, a())));
  // The reduction ends the process, so it runs in the death test's child, and its message has to
  // match. The tree in this process is unaffected and is freed as usual.
  EXPECT_DEATH(reduce_to(tree, g::v16stk0_NT), "Internal compiler error");
  pcodellFreeTree(tree);
}

// Every rule of the family under its number, with its text.
TEST(TradSlotCompoundRules, RulesStandUnderTheirNumbers) {
  // Covers more than the sequences above: the rules for 2720, 2744 or 2886, for example, are
  // checked here by text alone. The numbers are also those the cases above expect, so a rule added
  // or moved ahead of them in the grammar shifts both tables.
  const struct {
    int rule;
    const char* text;
  } rules[] = {
      {2591, "stmt: I_cop16A(I_IND16RAM8(pram8),v16stk)"},
      {2592, "stmt: I_cop16A(I_IND16RAM8(pram8),v16stk0)"},
      {2605, "v16stk0: I_cop16A(v16stk0,wregZE)"},
      {2712, "v24ram8: I_cop24A(I_IND24RAM8(pram8),v24stk)"},
      {2713, "v24ram8: I_cop24A(I_IND24RAM8(pram8),s24ram8)"},
      {2719, "v24ram16: I_cop24A(I_IND24RAM16(pram16),v24stk)"},
      {2720, "v24ram16: I_cop24A(I_IND24RAM16(pram16),s24ram8)"},
      {2728, "rv24ram16: I_cop24A(rv24fsr0,v24stk)"},
      {2729, "stmt: I_cop24A(rv24fsr0,v24stk)"},
      {2737, "rv24ram16: I_cop24A(rv24tblptr,v24stk)"},
      {2738, "stmt: I_cop24A(rv24tblptr,v24stk)"},
      {2744, "v24ram8: I_SUB24A(I_IND24RAM8(pram8),v24stk)"},
      {2745, "v24ram8: I_SUB24A(I_IND24RAM8(pram8),s24ram8)"},
      {2751, "v24ram16: I_SUB24A(I_IND24RAM16(pram16),v24stk)"},
      {2752, "v24ram16: I_SUB24A(I_IND24RAM16(pram16),s24ram8)"},
      {2760, "rv24ram16: I_SUB24A(rv24fsr0,v24stk)"},
      {2761, "stmt: I_SUB24A(rv24fsr0,v24stk)"},
      {2768, "rv24ram16: I_SUB24A(rv24tblptr,v24stk)"},
      {2769, "stmt: I_SUB24A(rv24tblptr,v24stk)"},
      {2886, "v32ram8: I_cop32A(I_IND32RAM8(pram8),v32stk)"},
      {2893, "v32ram16: I_cop32A(I_IND32RAM16(pram16),v32stk)"},
      {2900, "stmt: I_cop32A(v32stk0,v32ram8)"},
      {2905, "rv32ram16: I_cop32A(rv32fsr0,v32stk)"},
      {2906, "stmt: I_cop32A(rv32fsr0,v32stk)"},
      {2914, "rv32ram16: I_cop32A(rv32tblptr,v32stk)"},
      {2915, "stmt: I_cop32A(rv32tblptr,v32stk)"},
      {2921, "v32ram8: I_SUB32A(I_IND32RAM8(pram8),v32stk)"},
      {2928, "v32ram16: I_SUB32A(I_IND32RAM16(pram16),v32stk)"},
      {2937, "rv32ram16: I_SUB32A(rv32fsr0,v32stk)"},
      {2938, "stmt: I_SUB32A(rv32fsr0,v32stk)"},
      {2945, "rv32ram16: I_SUB32A(rv32tblptr,v32stk)"},
      {2946, "stmt: I_SUB32A(rv32tblptr,v32stk)"},
  };
  // The number indexes the grammar's table of rule texts, and the strings are compared by content,
  // down to the spacing. The number is printed with a mismatch, since the loop sets no trace.
  for (const auto& r : rules) EXPECT_STREQ(g::_string[r.rule], r.text) << r.rule;
}

}  // namespace
}  // namespace slotcompound_rules_test
