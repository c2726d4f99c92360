// The non-extended grammar's own structure, bit-field and bit-mask rules on
// trees that C programs of this front end do not make (members of
// near-range structures, a bit mask branched on without a test node) and
// on frames as a parent hands them over: the rule each tree derives, its
// code and the words it leaves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "compiler/traditional/trad_actions.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace struct_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

// Each of these symbols is built once, on first use, and then shared by the tests. Pointer
// comparisons such as the loc_sym check against y() depend on getting the same object back from
// each call.
symbol_t* s0() { static symbol_t* s = stack_variable("t0", 0); return s; }
symbol_t* s4() { static symbol_t* s = stack_variable("t4", 4); return s; }
symbol_t* s5() { static symbol_t* s = stack_variable("t5", 5); return s; }
symbol_t* d() { static symbol_t* s = variable("dst", true); return s; }
symbol_t* y() { static symbol_t* s = variable("yb", false); return s; }
symbol_t* target() { static symbol_t* s = seltest::label("target"); return s; }

pcodell_t* member(int opcode, pcodell_t* structure, int32_t offset) {
  pcodell_t* p = node(opcode, structure);
  p->data.expr.member.offset = offset;
  return p;
}
// The byte offset stays 0, so the place of a field is the structure's own offset plus the bit
// number: bit 3 with width 1 is bit 3 of the structure's first byte.
pcodell_t* field(pcodell_t* structure, int bit, int width) {
  pcodell_t* p = member(I_BITFRAM16, structure, 0);
  p->data.expr.member.bit_offset = bit;
  p->data.expr.member.bit_size = width;
  return p;
}
// The operator of an I_cop8 node is kept in data.expr.cop, so the opcode alone does not make it an
// AND.
pcodell_t* and8(pcodell_t* a, uint32_t mask) {
  pcodell_t* p = node(I_cop8, a, c8(mask));
  p->data.expr.cop = B_AND;
  return p;
}
// The 16-bit pointer in the slot at offset 5, as the address FSR0 takes.
pcodell_t* pointer_in_slot() { return node(I_IND16RAM16, frame(s5())); }

// The tree is given as a function because the table is built before the tests run and each run
// frees the tree it was given.
struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  int goal;
  Lines code;
};

class StructRules : public ::testing::TestWithParam<Case> {};

TEST_P(StructRules, Code) {
  const Case& c = GetParam();
  pcodell_t* tree = c.tree();
  // d() is handed down as the destination, so the value and address cases end in moves to dst; the
  // branch to a label produces no result and its code does not mention it.
  EXPECT_EQ(text(reduce_to(tree, c.goal, d())), c.code);
  pcodellFreeTree(tree);
}

// Offsets are folded before code is emitted: slot 5 plus member offset 2 gives movlw 7 for PLUSW2,
// while a sum of 0 needs no index and uses INDF2. Behind a pointer the sum is made at run time:
// 300 is 1 * 256 + 44, so 44 is added to the low byte first and 1 to the high byte with addwfc,
// which takes the carry of the first addition.
const Case kCases[] = {
    {"a member of a near frame structure moves the frame offset",
     [] { return node(I_IND8RAM16, member(I_MEMBERRAM8, node(I_IND32RAM8, frame(s5())), 2)); }, g::rv8ram16_NT,
     {"movlw 7", "movff PLUSW2 -> dst"}},
    {"the first member of the near structure at offset 0 is INDF2",
     [] { return node(I_IND8RAM16, member(I_MEMBERRAM8, node(I_IND16RAM8, frame(s0())), 0)); }, g::rv8ram16_NT,
     {"movff INDF2 -> dst"}},
    {"a later member of the structure at offset 0 is a slot",
     [] { return node(I_IND8RAM16, member(I_MEMBERRAM8, node(I_IND16RAM8, frame(s0())), 1)); }, g::rv8ram16_NT,
     {"movlw 1", "movff PLUSW2 -> dst"}},
    {"the address of a member behind FSR0 moves FSR0 by a two-byte amount",
     [] { return member(I_MEMBERRAM8, node(I_IND8RAM16, pointer_in_slot()), 300); }, g::rv16ram16_NT,
     {"movlw 5", "movff PLUSW2 -> FSR0L", "movlw 6", "movff PLUSW2 -> FSR0L + 1", "movlw 44", "addwf FSR0L, 1, 0",
      "movlw 1", "addwfc FSR0L + 1, 1, 0", "movff FSR0L -> dst", "movff FSR0L + 1 -> dst + 1"}},
    {"a member behind FSR0 read through the moved FSR0",
     [] {
       // The offset 3 fits in one byte, yet the high byte still gets an addwfc of 0, since adding
       // 3 to the low byte of the pointer may carry.
       return node(I_IND8RAM8, member(I_MEMBERRAM8, node(I_IND32RAM16, node(I_IND16RAM16, frame(s5()))), 3));
     },
     g::rv8ram16_NT,
     {"movlw 5", "movff PLUSW2 -> FSR0L", "movlw 6", "movff PLUSW2 -> FSR0L + 1", "movlw 3", "addwf FSR0L, 1, 0",
      "movlw 0", "addwfc FSR0L + 1, 1, 0", "movff INDF0 -> dst"}},
    {"a set bit of a frame byte branched on without a test",
     [] {
       // The two fours in the expected code are unrelated: movlw 4 is the slot of t4, and the 4
       // after PLUSW2+0 is the bit number of mask 0x10.
       pcodell_t* p = node(I_IF, and8(node(I_IND8RAM16, frame(s4())), 0x10));
       p->data.jmp.label = target();
       return p;
     },
     g::stmt_NT, {"movlw 4", "BTFBS PLUSW2+0,4 ->target"}},
};
INSTANTIATE_TEST_SUITE_P(Trees, StructRules, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
  // so two descriptions must not become equal once their other characters are replaced. The cast
  // is there because isalnum is undefined for negative char values.
  for (const char* s = info.param.what; *s; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
  return name;
});

TEST(StructLabelling, TheRulesChosenForMembersFieldsAndMasks) {
  struct Row {
    const char* what;
    std::function<pcodell_t*()> tree;
    int nt;
    int rule;  // 0: no derivation under 10000
  };
  // Several rows come in pairs that differ in one property, so that the refusal is pinned along
  // with the match: member offset 0 against 2, field width 1 against 2, mask 0x10 with one bit
  // against 0x30 with two.
  const Row rows[] = {
      {"member at offset 0 of the structure at offset 0",
       [] { return member(I_MEMBERRAM16, node(I_INDXRAM16, frame(s0())), 0); }, g::pstk0_NT, 3510},
      {"member at offset 2 of the structure at offset 0 is no pstk0",
       [] { return member(I_MEMBERRAM16, node(I_IND32RAM16, frame(s0())), 2); }, g::pstk0_NT, 0},
      {"near member at offset 2", [] { return member(I_MEMBERRAM8, node(I_INDXRAM8, frame(s5())), 2); },
       g::pstk_NT, 3515},
      {"near member at offset 0 of the structure at offset 0",
       [] { return member(I_MEMBERRAM8, node(I_IND24RAM8, frame(s0())), 0); }, g::pstk0_NT, 3518},
      {"one-bit field of a frame structure", [] { return field(node(I_IND8RAM16, frame(s5())), 3, 1); },
       g::bitfonestk_NT, 3814},
      {"a wider field is no one-bit field", [] { return field(node(I_IND8RAM16, frame(s5())), 3, 2); },
       g::bitfonestk_NT, 0},
      {"field of the structure at offset 0: the first of two equal rules",
       [] { return field(node(I_IND8RAM16, frame(s0())), 2, 3); }, g::bitfstk0_NT, 3813},
      {"one-bit mask of a frame byte", [] { return and8(node(I_IND8RAM16, frame(s4())), 0x10); }, g::bitmaskstk_NT,
       3955},
      {"a two-bit mask is no bit mask", [] { return and8(node(I_IND8RAM16, frame(s4())), 0x30); }, g::bitmaskstk_NT,
       0},
      {"tested mask of the byte at offset 0",
       [] { return node(I_TST8, and8(node(I_IND8RAM16, frame(s0())), 0x01)); }, g::bitmaskstk0_NT, 3969},
      {"negated mask of the byte at offset 0",
       [] { return node(I_LNOT, and8(node(I_IND8RAM16, frame(s0())), 0x80)); }, g::nbitmaskstk0_NT, 3971},
      {"tested negation", [] { return node(I_TST8, node(I_LNOT, and8(node(I_IND8RAM16, frame(s0())), 0x80))); },
       g::nbitmaskstk0_NT, 3970},
      {"double negation",
       [] { return node(I_LNOT, node(I_LNOT, and8(node(I_IND8RAM16, frame(s0())), 0x80))); }, g::bitmaskstk0_NT,
       3972},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    pcodell_t* tree = r.tree();
    selector_tables().label(tree);
    if (r.rule == 0) {
      // Only the cost is checked here, since a nonterminal without a derivation has no rule worth
      // comparing.
      EXPECT_GE(cost(tree, r.nt), 10000);
    } else {
      EXPECT_EQ(rule(tree, r.nt), r.rule);
      EXPECT_EQ(cost(tree, r.nt), 0);
    }
    pcodellFreeTree(tree);
  }
}

// The member offset of 1 is reached by one access through POSTINC0, which steps FSR0 by one, in
// place of the four-instruction addition used for offsets 3 and 300.
TEST(StructLabelling, AnAggregateMemberBehindFsr0CarriesItsSize) {
  pcodell_t* tree = node(I_INDXRAM8, member(I_MEMBERRAM8, node(I_IND32RAM16, pointer_in_slot()), 1));
  tree->data.expr.size = 3;
  const Lines code = text(reduce_to(tree, g::rvXfsr0_NT));
  EXPECT_EQ(rule(tree, g::rvXfsr0_NT), 3617);
  EXPECT_EQ(s_attrib_stack[0].size, 3);
  EXPECT_EQ(code, (Lines{"movlw 5", "movff PLUSW2 -> FSR0L", "movlw 6", "movff PLUSW2 -> FSR0L + 1",
                         "movf POSTINC0, 1, 0"}));
  pcodellFreeTree(tree);
}

// Actions run on frames as the reducer leaves them: kid 0's frame holds
// the field or the bit, the node holds the constant or the label.
struct Frames {
  // The object stores nothing itself: it overwrites the global stack, so a new one replaces what
  // the last one set up. Both frames are cleared first to keep values of an earlier reduction out
  // of the action.
  Frames(int32_t offset, int bit, int width, bool is_signed) {
    s_attrib_stack[0] = attrib_frame{};
    s_attrib_stack[1] = attrib_frame{};
    s_attrib_stack[1].loc_offset = offset;
    s_attrib_stack[1].bit_offset = bit;
    s_attrib_stack[1].bit_size = width;
    s_attrib_stack[1].is_signed = is_signed ? 1 : 0;
    s_attrib_stack_tos = s_attrib_stack + 1;
  }
  const attrib_frame& own() const { return s_attrib_stack[0]; }
};

TEST(StructActions, AConstantIntoAFieldAtOffsetZero) {
  struct Row {
    int rule;
    int bit, width;
    bool is_signed;
    uint32_t constant;
    Lines code;
    // The value the assignment yields is the constant cut to the field's width and then
    // sign-extended if the field is signed. For 5 in three signed bits, 101 is -3, held as the
    // byte 0xFD, whereas the one-bit rule holds its negative value as -1.
    int32_t value;
  };
  const Row rows[] = {
      {3855, 3, 1, true, 1, {"bsf INDF2, 3, 0"}, -1},
      {3855, 3, 1, false, 3, {"bsf INDF2, 3, 0"}, 1},
      {3855, 0, 1, true, 2, {"bcf INDF2, 0, 0"}, 0},
      {3856, 2, 3, false, 5, {"bsf INDF2, 2, 0", "bcf INDF2, 3, 0", "bsf INDF2, 4, 0"}, 5},
      {3856, 2, 3, true, 5, {"bsf INDF2, 2, 0", "bcf INDF2, 3, 0", "bsf INDF2, 4, 0"}, 0xFD},
      {3856, 0, 8, false, 0x81, {"bsf INDF2, 0, 0", "bcf INDF2, 1, 0", "bcf INDF2, 2, 0", "bcf INDF2, 3, 0",
                                 "bcf INDF2, 4, 0", "bcf INDF2, 5, 0", "bcf INDF2, 6, 0", "bsf INDF2, 7, 0"},
       0x81},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rule);
    SCOPED_TRACE(r.constant);
    pcodell_t* p = node(I_MOV8, node(I_IND8RAM16, frame(s0())), c8(r.constant));
    Frames f(0, r.bit, r.width, r.is_signed);
    // The action is called straight from the table without labelling or reducing the tree, so the
    // field's place comes from the frame and not from the kid node.
    g::_action_2_tbl[r.rule](p);
    EXPECT_EQ(text(f.own().ilist), r.code);
    EXPECT_EQ(f.own().ICNST, r.value);
    pcodellFreeTree(p);
  }
}

// Mask 224 selects bits 5 to 7 and five rotations bring them down to bits 0 to 2. A field of 100
// has its sign bit set, so iorlw 248 makes it 0xFC, or -4, which is saved before decf. The
// decrement gives 0xFB, and andlw 7 leaves 011; this also makes 0 wrap to 7. Mask 31 then keeps
// the neighbouring bits 0 to 4 of TABLAT.
TEST(StructActions, AFieldPostDecrementInProgramMemoryKeepsTheOldValueInAarg0) {
  pcodell_t* p = node(I_PSTDEC8ROM, node(I_IND8ROM16, frame(s5())));
  Frames f(0, 5, 3, true);
  g::_action_2_tbl[3930](p);
  EXPECT_EQ(text(f.own().ilist),
            (Lines{"tblrd", "movf TABLAT, 0, 0", "andlw 224", "rrncf WREG, 1, 0", "rrncf WREG, 1, 0",
                   "rrncf WREG, 1, 0", "rrncf WREG, 1, 0", "rrncf WREG, 1, 0", "BTFBC WREG+0,2 2", "iorlw 248",
                   "movwf AARGB0, 0", "decf WREG, 1, 0", "andlw 7", "movwf PRODL, 0", "rlncf PRODL, 1, 0",
                   "rlncf PRODL, 1, 0", "rlncf PRODL, 1, 0", "rlncf PRODL, 1, 0", "rlncf PRODL, 1, 0",
                   "movlw 31", "andwf TABLAT, 0, 0", "iorwf PRODL, 0, 0", "movwf TABLAT, 0", "tblwt"}));
  pcodellFreeTree(p);
}

TEST(StructActions, BitMasksAndTheBranchOnAClearBit) {
  // The mask of a banked byte keeps the byte's place and the bit number.
  pcodell_t* mask = and8(node(I_IND8RAM16, id(I_IDRAM16, y())), 0x40);
  Frames m(0, 0, 0, false);
  // The place must be set after the Frames constructor, which clears both frames. The action turns
  // mask 0x40 into bit number 6.
  s_attrib_stack[1].loc_sym = y();
  s_attrib_stack[1].loc_offset = 2;
  g::_action_2_tbl[3954](mask);
  EXPECT_EQ(m.own().loc_sym, y());
  EXPECT_EQ(m.own().loc_offset, 2);
  EXPECT_EQ(m.own().bit_offset, 6);
  pcodellFreeTree(mask);

  // No tree makes a clear-bit mask of a slot at offset k; the branch on one
  // tests the bit in place.
  pcodell_t* branch = node(I_IF, node(I_NOP));
  // The kid is a mere I_NOP because slot 4 and bit 4 come from the frame; the node itself supplies
  // just the label.
  branch->data.jmp.label = target();
  Frames b(4, 4, 0, false);
  g::_action_2_tbl[3974](branch);
  EXPECT_EQ(text(b.own().ilist), (Lines{"movlw 4", "BTFBC PLUSW2+0,4 ->target"}));
  pcodellFreeTree(branch);
}

}  // namespace
}  // namespace struct_rules_test
