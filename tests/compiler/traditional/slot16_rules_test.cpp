// The exact code of the non-extended grammar's compares and 16-bit rules
// with stack-slot and library-register operands (grammar/trad-slot16.brg,
// grammar/trad-compare.brg) on translator-shaped trees; the rules that no
// C program reaches while a cheaper or earlier rule covers its tree run on
// frames as the reducer leaves them, and their code also on the code
// generator's model core.

#include <gtest/gtest.h>

#include <cstdint>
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

namespace slot16_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

// The number is the slot's offset from FSR2. Offset 0 is reached through INDF2 or POSTINC2 and
// POSTDEC2, offset 4 through PLUSW2 with the offset in W, so the two symbols lead to different
// rules.
symbol_t* s0() {
  static symbol_t* s = stack_variable("w0", 0);
  return s;
}
symbol_t* s4() {
  static symbol_t* s = stack_variable("w4", 4);
  return s;
}
symbol_t* a() {
  static symbol_t* s = variable("na", true);
  return s;
}  // access bank
symbol_t* d() {
  static symbol_t* s = variable("nd", true);
  return s;
}
symbol_t* u() {
  static symbol_t* s = variable("gu", false);
  return s;
}  // banked
symbol_t* v() {
  static symbol_t* s = variable("gv", false);
  return s;
}

// These builders differ in the address opcode and the indirection above it, which is what the
// rules match on. A slot is read with the same indirection as a banked variable; only I_IDSTK
// below it marks the stack.
pcodell_t* near16(symbol_t* s) { return node(I_IND16RAM8, id(I_IDRAM8, s)); }
pcodell_t* banked16(symbol_t* s) { return node(I_IND16RAM16, id(I_IDRAM16, s)); }
pcodell_t* near24(symbol_t* s) { return node(I_IND24RAM8, id(I_IDRAM8, s)); }
pcodell_t* slot16(symbol_t* s) { return node(I_IND16RAM16, id(I_IDSTK, s)); }
pcodell_t* slot8(symbol_t* s) { return node(I_IND8RAM16, id(I_IDSTK, s)); }
pcodell_t* near8(symbol_t* s) { return node(I_IND8RAM8, id(I_IDRAM8, s)); }
// A byte computed into W.
pcodell_t* sum8() {
  // Its value needs W, and so does the offset of a slot read through PLUSW2. A compare of the two
  // has to park the sum first, which is why the expected code goes through PRODL.
  pcodell_t* p = node(I_cop8, near8(a()), near8(d()));
  p->data.expr.cop = B_ADD;
  return p;
}
// Negative constants are given as their bit pattern in the operand's width: 0xFFFF is -1 in 16
// bits, 0xFFFC18 is -1000 in 24 bits.
pcodell_t* k16(uint32_t v) { return constant(I_CNST16, v, CT_INT, true); }
pcodell_t* k24(uint32_t v) { return constant(I_CNST24, v, CT_INT, true); }
// A 24-bit library quotient: its value in the A registers (s24ram8).
pcodell_t* quotient24() {
  // Both operands are the same variable because only the place of the result matters here; the
  // expected code therefore loads gu into AARGB2 and again into BARGB2.
  return node(I_DIV24S, node(I_IND24RAM16, id(I_IDRAM16, u())), node(I_IND24RAM16, id(I_IDRAM16, u())));
}
pcodell_t* cop16(int cop, pcodell_t* l, pcodell_t* r) {
  // The opcode I_cop16 covers several operators, so the operator itself has to be set in the node
  // before the tree is reduced.
  pcodell_t* p = node(I_cop16, l, r);
  p->data.expr.cop = cop;
  return p;
}

// ++ or -- by 1 of the 16-bit slot of s through its address.
pcodell_t* step(int opcode, symbol_t* s) {
  pcodell_t* p = node(opcode, slot16(s));
  // The step is kept in the node and not as a second kid, so it has to be set here.
  p->data.expr.step = 1;
  return p;
}

struct Case {
  const char* what;
  // A function and not a tree, so each tree is built when its case runs and freed before the next
  // one.
  std::function<pcodell_t*()> tree;
  // The goal says how the result is wanted. A compare leaves it in a flag: after a subtraction a
  // clear carry means a borrow, that is below; zero means equal.
  int goal;
  int rule;
  Lines code;
  // Null for goals that need no destination, such as flags and statements. Otherwise it names the
  // place of the result, and naming an operand's own variable asks for the in-place form.
  symbol_t* (*dst)() = nullptr;
};

// Carry has to live from the low byte to the high one, so only instructions that leave it alone
// stand between: movlw, movlb, movf, movwf and movff. In the increment at offset 4 the old high
// byte is copied before BNC decides whether it is raised. In the decrement that keeps the new
// value BC skips the second decf when there was no borrow, and the copy follows it.
TEST(TradSlot16Rules, EmitTheirSequences) {
  // A printed branch distance counts the branch itself: BNZ 4 skips three instructions, BNC 2 one.
  // In the compare at offset 0 the skipped part holds both POSTINC2 and POSTDEC2, so FSR2 is back
  // in place on either path. Masks are split by byte: 0x0300 tests only offset 5 with 3, and
  // 0x0081 only offset 4 - 4 = 0 with 129. The constant 1000 is 0x0003E8, hence the literals 232,
  // 3 and 0.
  const Case cases[] = {
      {"a byte at offset 4 below W: W parked in PRODL",
       [] { return node(I_LT8U, slot8(s4()), node(I_IND8RAM8, id(I_IDRAM8, a()))); },
       g::bncarry_NT,
       1681,
       {"movf na, 0, 0", "movwf PRODL, 0", "movlw 4", "movff PLUSW2 -> PRODL + 1", "movf PRODL, 0, 0",
        "subwf PRODL + 1, 0, 0"}},
      {"a byte at offset 4 equal to W",
       [] { return node(I_EQ8, slot8(s4()), sum8()); },
       g::bzero_NT,
       1691,
       {"movf na, 0, 0", "addwf nd, 0, 0", "movwf PRODL, 0", "movlw 4", "movf PLUSW2, 0, 0", "subwf PRODL, 0, 0"}},
      {"1 equal to a byte at offset 4",
       [] { return node(I_EQ8, constant(I_CNST8, 1, CT_UNSIGNED_CHAR), slot8(s4())); },
       g::bzero_NT,
       1696,
       {"movlw 4", "decf PLUSW2, 0, 0"}},
      {"a banked int below 0",
       [] { return node(I_LT16S, banked16(u()), k16(0)); },
       g::bnzero_NT,
       1736,
       {"movlb high( gu )", "movlw 128", "andwf gu + 1, 0, 1"}},
      {"the int at offset 0 equal to an access int",
       [] { return node(I_EQ16, slot16(s0()), near16(a())); },
       g::bzero_NT,
       1762,
       {"movf na, 0, 0", "xorwf INDF2, 0, 0", "BNZ 4", "movf na + 1, 0, 0", "movf POSTINC2, 1, 0",
        "xorwf POSTDEC2, 0, 0"}},
      {"the ints at offsets 0 and 4 equal",
       [] { return node(I_EQ16, slot16(s0()), slot16(s4())); },
       g::bzero_NT,
       1764,
       {"movlw 4", "movf PLUSW2, 0, 0", "xorwf INDF2, 0, 0", "BNZ 5", "movlw 5", "movf PLUSW2, 0, 0",
        "movf POSTINC2, 1, 0", "xorwf POSTDEC2, 0, 0"}},
      {"the high byte of the int at offset 4 under a mask",
       [] { return node(I_TST16, cop16(B_AND, slot16(s4()), k16(0x0300))); },
       g::bnzero_NT,
       1786,
       {"movlw 5", "movf PLUSW2, 0, 0", "andlw 3"}},
      {"the low byte of the int at offset 0 under a mask on the left",
       [] { return node(I_TST16, cop16(B_AND, k16(0x0081), slot16(s0()))); },
       g::bnzero_NT,
       1795,
       {"movf INDF2, 0, 0", "andlw 129"}},
      {"a library quotient below an access variable",
       [] { return node(I_LT24U, quotient24(), near24(a())); },
       g::bncarry_NT,
       1815,
       {"movff gu -> AARGB2", "movff gu + 1 -> AARGB2 + 1", "movff gu + 2 -> AARGB2 + 2", "movff gu -> BARGB2",
        "movff gu + 1 -> BARGB2 + 1", "movff gu + 2 -> BARGB2 + 2", "call FXD2424S, 0 -> FXD2424S", "movf na, 0, 0",
        "subwf AARGB2, 0, 0", "movf na + 1, 0, 0", "subwfb AARGB2 + 1, 0, 0", "movf na + 2, 0, 0",
        "subwfb AARGB2 + 2, 0, 0", "label L1"}},
      {"a signed library quotient below -1000",
       [] { return node(I_LT24S, quotient24(), k24(0xFFFC18)); },
       g::bncarry_NT,
       1847,
       {"movff gu -> AARGB2", "movff gu + 1 -> AARGB2 + 1", "movff gu + 2 -> AARGB2 + 2", "movff gu -> BARGB2",
        "movff gu + 1 -> BARGB2 + 1", "movff gu + 2 -> BARGB2 + 2", "call FXD2424S, 0 -> FXD2424S", "bsf STATUS, 0, 0",
        "movf AARGB2 + 2, 0, 0", "xorlw 255", "B? 7", "movlw 24", "subwf AARGB2, 0, 0", "movlw 252",
        "subwfb AARGB2 + 1, 0, 0", "movlw 255", "subwfb AARGB2 + 2, 0, 0"}},
      {"1000 below a signed library quotient",
       [] { return node(I_LT24S, k24(1000), quotient24()); },
       g::bncarry_NT,
       1851,
       {"movff gu -> AARGB2", "movff gu + 1 -> AARGB2 + 1", "movff gu + 2 -> AARGB2 + 2", "movff gu -> BARGB2",
        "movff gu + 1 -> BARGB2 + 1", "movff gu + 2 -> BARGB2 + 2", "call FXD2424S, 0 -> FXD2424S",
        "rlcf AARGB2 + 2, 0, 0", "movlw 0", "xorwf AARGB2 + 2, 0, 0", "B? 8", "bsf STATUS, 0, 0", "movlw 232",
        "subfwb AARGB2, 0, 0", "movlw 3", "subfwb AARGB2 + 1, 0, 0", "movlw 0", "subfwb AARGB2 + 2, 0, 0"}},
      {"a library quotient equal to a constant",
       [] { return node(I_EQ24, quotient24(), k24(0x123456)); },
       g::bzero_NT,
       1920,
       {"movff gu -> AARGB2", "movff gu + 1 -> AARGB2 + 1", "movff gu + 2 -> AARGB2 + 2", "movff gu -> BARGB2",
        "movff gu + 1 -> BARGB2 + 1", "movff gu + 2 -> BARGB2 + 2", "call FXD2424S, 0 -> FXD2424S", "movlw 86",
        "xorwf AARGB2, 0, 0", "BNZ ->L1", "movlw 52", "xorwf AARGB2 + 1, 0, 0", "BNZ ->L1", "movf AARGB2 + 2, 0, 0",
        "label L1"}},
      {"a library quotient nonzero",
       [] { return node(I_TST24, quotient24()); },
       g::bnzero_NT,
       1927,
       {"movff gu -> AARGB2", "movff gu + 1 -> AARGB2 + 1", "movff gu + 2 -> AARGB2 + 2", "movff gu -> BARGB2",
        "movff gu + 1 -> BARGB2 + 1", "movff gu + 2 -> BARGB2 + 2", "call FXD2424S, 0 -> FXD2424S", "movf AARGB2, 0, 0",
        "iorwf AARGB2 + 1, 0, 0", "iorwf AARGB2 + 2, 0, 0"}},
      {"the int at offset 0 plus an access int into another",
       [] { return cop16(B_ADD, slot16(s0()), near16(a())); },
       g::rv16ram8_NT,
       977,
       {"movf POSTINC2, 0, 0", "addwf na, 0, 0", "movwf nd, 0", "movf POSTDEC2, 0, 0", "addwfc na + 1, 0, 0",
        "movwf nd + 1, 0"},
       d},
      {"an access int plus the int at offset 0 in place",
       [] { return cop16(B_ADD, near16(a()), slot16(s0())); },
       g::rv16ram8_NT,
       979,
       {"movf POSTINC2, 0, 0", "addwf na, 1, 0", "movf POSTDEC2, 0, 0", "addwfc na + 1, 1, 0"},
       a},
      {"a banked int ORed with the int at offset 4 in place",
       [] { return cop16(B_OR, banked16(u()), slot16(s4())); },
       g::rv16ram16_NT,
       984,
       {"movlw 4", "movf PLUSW2, 0, 0", "movlb high( gu )", "iorwf gu, 1, 1", "movlw 5", "movf PLUSW2, 0, 0",
        "movlb high( gu )", "iorwf gu + 1, 1, 1"},
       u},
      {"the int at offset 4 ANDed with a zero-extended byte",
       [] { return cop16(B_AND, slot16(s4()), node(I_C8TO16U, node(I_IND8RAM8, id(I_IDRAM8, a())))); },
       g::rv16ram8_NT,
       993,
       {"movf na, 0, 0", "movwf INDF1, 0", "movlw 4", "movff PLUSW2 -> nd", "movlw 5", "movff PLUSW2 -> nd + 1",
        "movf INDF1, 0, 0", "andwf nd, 1, 0", "clrf nd + 1, 0"},
       d},
      {"the int at offset 0 less a banked int",
       [] { return node(I_SUB16, slot16(s0()), banked16(u())); },
       g::rv16ram8_NT,
       1078,
       {"movlb high( gu )", "movf gu, 0, 1", "subwf POSTINC2, 0, 0", "movwf nd, 0", "movf gu + 1, 0, 1",
        "subwfb POSTDEC2, 0, 0", "movwf nd + 1, 0"},
       d},
      {"the int at offset 0 times -1",
       [] { return node(I_MUL16S, slot16(s0()), k16(0xFFFF)); },
       g::rv16ram8_NT,
       1114,
       {"movff POSTINC2 -> nd", "movff POSTDEC2 -> nd + 1", "movlw 0", "negf nd, 0", "comf nd + 1, 1, 0",
        "addwfc nd + 1, 1, 0"},
       d},
      {"a signed quotient of an access int by 100 in place",
       [] { return node(I_DIV16S, cop16(B_ADD, near16(a()), slot16(s4())), constant(I_CNST16, 100, CT_INT)); },
       g::rv16ram8_NT,
       1148,
       {"movlw 4", "movf PLUSW2, 0, 0", "addwf na, 0, 0", "movwf nd, 0", "movlw 5", "movf PLUSW2, 0, 0",
        "addwfc na + 1, 0, 0", "movwf nd + 1, 0", "movlw 100", "movwf BARGB1, 0", "clrf BARGB1 + 1, 0",
        "movff nd -> AARGB1", "movff nd + 1 -> AARGB1 + 1", "call FXD1616S, 0 -> FXD1616S", "movff AARGB1 -> nd",
        "movff AARGB1 + 1 -> nd + 1"},
       d},
      {"the int at offset 4 incremented, its old value kept",
       [] { return step(I_PSTINC16RAM, s4()); },
       g::rv16ram16_NT,
       1197,
       {"movlw 4", "movff PLUSW2 -> gu", "incf PLUSW2, 1, 0", "movlw 5", "movff PLUSW2 -> gu + 1", "BNC 2",
        "incf PLUSW2, 1, 0"},
       u},
      {"the int at offset 4 decremented, its new value kept",
       [] { return step(I_PREDEC16RAM, s4()); },
       g::rv16ram16_NT,
       1215,
       {"movlw 4", "decf PLUSW2, 1, 0", "movff PLUSW2 -> gu", "movlw 5", "BC 2", "decf PLUSW2, 1, 0",
        "movff PLUSW2 -> gu + 1"},
       u},
      {"the int at offset 4 decremented as a statement",
       [] { return step(I_PSTDEC16RAM, s4()); },
       g::stmt_NT,
       1212,
       {"movlw 4", "decf PLUSW2, 1, 0", "movlw 5", "BC 2", "decf PLUSW2, 1, 0"}},
      {"the unsigned quotient of the int at offset 4 by 256 is its high byte",
       [] { return node(I_C16TO8, node(I_DIV16U, slot16(s4()), constant(I_CNST16, 256, CT_UNSIGNED_INT))); },
       g::v8stk_NT,
       1166,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pcodell_t* tree = c.tree();
    // The destination function is called only when there is one; a null pointer goes on as no
    // destination.
    const Lines got = text(reduce_to(tree, c.goal, c.dst ? c.dst() : nullptr));
    EXPECT_EQ(got, c.code);
    // The listed lines alone would not tell which of several matching rules was chosen, so its
    // number is checked too.
    EXPECT_EQ(rule(tree, c.goal), c.rule);
    pcodellFreeTree(tree);
  }
}

// The group-2 action of `rule` on node p with the frames the reducer
// leaves: the own frame's destination and the kids' places (a slot's
// offset in loc_offset); returns the code.
const ocode* act(int rule, pcodell_t* p, symbol_t* dst, attrib_frame k0, attrib_frame k1 = {}) {
  // Frame 0 is cleared first, so no code or place from an earlier reduction gets into the result.
  s_attrib_stack[0] = attrib_frame{};
  s_attrib_stack[0].loc_sym = dst;
  s_attrib_stack[1] = k0;
  // Both kid frames are always written; a rule with one place gets an empty second frame through
  // the default argument and not the one an earlier call left.
  s_attrib_stack[2] = k1;
  // The action finds its frames relative to this pointer, so it has to be set before the call:
  // here it points at the first kid's frame, with the node's own frame just below.
  s_attrib_stack_tos = s_attrib_stack + 1;
  // The action is called straight from the table, with no labelling and no reduction of the kids.
  // Whatever the kids would have computed has to be described by their frames.
  g::_action_2_tbl[rule](p);
  return s_attrib_stack[0].ilist;
}
// A slot is given as a null symbol with its offset, so at(nullptr) is the slot at offset 0 and
// at(nullptr, 4) the one at offset 4.
attrib_frame at(symbol_t* sym, int32_t off = 0) {
  attrib_frame f{};
  f.loc_sym = sym;
  f.loc_offset = off;
  return f;
}

// Rules that an earlier rule of equal cost, or a cheaper derivation, keeps
// off the trees a C program gives: x - s0 into a banked place (rule 1059
// comes first), -s of a slot beyond offset 0 (the product of a copy is
// cheaper), and the signed quotient straight into a place (the quotient
// read from the A registers costs the same).
TEST(TradSlot16Rules, RulesBehindOthersEmitTheirSequences) {
  // With the destination equal to the left operand the subtraction writes straight back into gu.
  pcodell_t* sub = node(I_SUB16, banked16(u()), slot16(s0()));
  EXPECT_EQ(text(act(1074, sub, u(), at(u()), at(nullptr))),
            (Lines{"movf POSTINC2, 0, 0", "movlb high( gu )", "subwf gu, 1, 1", "movf POSTDEC2, 0, 0",
                   "movlb high( gu )", "subwfb gu + 1, 1, 1"}));
  // With another destination the difference goes to W and then to gv. Each access selects its own
  // bank again, and movlb leaves the borrow of the low byte intact for subwfb.
  EXPECT_EQ(
      text(act(1074, sub, v(), at(u()), at(nullptr))),
      (Lines{"movf POSTINC2, 0, 0", "movlb high( gu )", "subwf gu, 0, 1", "movlb high( gv )", "movwf gv, 1",
             "movf POSTDEC2, 0, 0", "movlb high( gu )", "subwfb gu + 1, 0, 1", "movlb high( gv )", "movwf gv + 1, 1"}));
  // -x is the complement plus one: negf does that for the low byte and carries only when it was 0,
  // so the high byte is complemented and the carry added. W still holds the offset 5 after the
  // copy and has to become 0 before addwfc.
  pcodell_t* negate = node(I_MUL16S, slot16(s4()), k16(0xFFFF));
  EXPECT_EQ(text(act(1115, negate, d(), at(nullptr, 4))),
            (Lines{"movlw 4", "movff PLUSW2 -> nd", "movlw 5", "movff PLUSW2 -> nd + 1", "negf nd, 0",
                   "comf nd + 1, 1, 0", "movlw 0", "addwfc nd + 1, 1, 0"}));
  // AARGB1sym as the first place says that the dividend is already in the A registers, so the code
  // loads only the divisor.
  pcodell_t* quotient = node(I_DIV16S, banked16(u()), slot16(s4()));
  EXPECT_EQ(text(act(1145, quotient, d(), at(AARGB1sym), at(nullptr, 4))),
            (Lines{"movlw 4", "movff PLUSW2 -> BARGB1", "movlw 5", "movff PLUSW2 -> BARGB1 + 1",
                   "call FXD1616S, 0 -> FXD1616S", "movff AARGB1 -> nd", "movff AARGB1 + 1 -> nd + 1"}));
  // The same node serves for offset 0 although it names s4(): the action takes the offset from the
  // frame, not from the tree.
  EXPECT_EQ(text(act(1146, quotient, d(), at(AARGB1sym), at(nullptr))),
            (Lines{"movff POSTINC2 -> BARGB1", "movff POSTDEC2 -> BARGB1 + 1", "call FXD1616S, 0 -> FXD1616S",
                   "movff AARGB1 -> nd", "movff AARGB1 + 1 -> nd + 1"}));
  // The trees are freed last because quotient is used by two calls and the actions only read the
  // nodes they are given.
  for (pcodell_t* p : {sub, negate, quotient}) pcodellFreeTree(p);
}

// The signed quotient of a slot by 256 rounds toward zero, the slot's high
// byte does not (-1 / 256 is 0, the high byte of -1 is 0xFF): the rule
// that would read the high byte is never the labeller's choice, and its
// action refuses the tree.
TEST(TradSlot16Rules, ASignedQuotientBy256IsNotTheHighByte) {
  pcodell_t* tree = node(I_C16TO8, node(I_DIV16S, slot16(s4()), k16(256)));
  // The tree as a whole can be reduced, as a statement. This also labels it, so that the next two
  // lines can ask what was noted for the other goal.
  reduce_to(tree, g::stmt_NT);
  EXPECT_EQ(rule(tree, g::v8stk_NT), 1153);
  // A cost this high keeps the rule from being chosen while another derivation exists; it is still
  // noted because nothing else gives this goal.
  EXPECT_GE(tradtest::cost(tree, g::v8stk_NT), 10000);
  // The death test runs the reduction in a child process, so the tree here is still there to be
  // freed.
  EXPECT_DEATH(reduce_to(tree, g::v8stk_NT), "Internal compiler error");
  pcodellFreeTree(tree);
}

// The code run on the model core: a carry out of the low byte reaches the
// high one, equal and unequal words leave FSR2 as it was, -0 is 0.
TEST(TradSlot16Rules, TheSequencesComputeOnTheCore) {
  // 0x12FF becomes 0x1300 through the carry, 0xFFFF wraps to 0 in both bytes, and 0x0000 takes the
  // branch around the high byte's increment.
  for (uint32_t value : {0x12FFu, 0xFFFFu, 0x0000u}) {
    pcodell_t* inc = step(I_PSTINC16RAM, s4());
    const ocode* code = reduce_to(inc, g::rv16ram16_NT, u());
    cgtest::Machine m;
    // FSR2 stands for the stack pointer of the frame: with 0x600 the slot at offset 4 lies at
    // 0x604, low byte first.
    m.set_fsr(2, 0x600);
    m.ram(0x604) = static_cast<uint8_t>(value);
    m.ram(0x605) = static_cast<uint8_t>(value >> 8);
    EXPECT_TRUE(m.run(code));
    EXPECT_EQ(m.ram(0x604) | (m.ram(0x605) << 8), (value + 1) & 0xFFFF) << value;
    // The result is the value before the step, although the slot itself already holds the new one.
    EXPECT_EQ(m.get(u(), 0, 2), value);
    pcodellFreeTree(inc);
  }
  // 0x1235 differs in the low byte and leaves by the branch, 0x1334 differs only in the high byte
  // and runs to the end, 0x1234 is equal.
  for (uint32_t other : {0x1234u, 0x1235u, 0x1334u}) {
    pcodell_t* eq = node(I_EQ16, slot16(s0()), slot16(s4()));
    const ocode* code = reduce_to(eq, g::bzero_NT);
    cgtest::Machine m;
    m.set_fsr(2, 0x600);
    m.ram(0x600) = 0x34;
    m.ram(0x601) = 0x12;
    m.ram(0x604) = static_cast<uint8_t>(other);
    m.ram(0x605) = static_cast<uint8_t>(other >> 8);
    EXPECT_TRUE(m.run(code));
    EXPECT_EQ(m.zero(), other == 0x1234u) << other;
    // Holds on both paths: the early branch comes before FSR2 is moved, the full path moves it up
    // and back.
    EXPECT_EQ(m.fsr(2), 0x600);
    pcodellFreeTree(eq);
  }
  // Of these only 0x0001 has a low byte that gives no carry. For 0x0100 the low byte stays 0 and
  // carries, and the high byte is 0xFE + 1 = 0xFF, so the result is 0xFF00. 0x8000 is its own
  // negative.
  for (uint32_t value : {0x0000u, 0x0001u, 0x8000u, 0x0100u}) {
    pcodell_t* neg = node(I_MUL16S, slot16(s0()), k16(0xFFFF));
    const ocode* code = reduce_to(neg, g::rv16ram8_NT, d());
    cgtest::Machine m;
    m.set_fsr(2, 0x600);
    m.ram(0x600) = static_cast<uint8_t>(value);
    m.ram(0x601) = static_cast<uint8_t>(value >> 8);
    EXPECT_TRUE(m.run(code));
    // Subtracting from 0x10000 and cutting to 16 bits gives the two's complement, with 0 for 0.
    EXPECT_EQ(m.get(d(), 0, 2), (0x10000u - value) & 0xFFFF) << value;
    EXPECT_EQ(m.fsr(2), 0x600);
    pcodellFreeTree(neg);
  }
}

}  // namespace
}  // namespace slot16_rules_test
