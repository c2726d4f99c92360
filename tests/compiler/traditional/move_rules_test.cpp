// The non-extended grammar's stores into and out of stack slots on frames
// as the reducer hands them over: the code of each shape (slot bytes at
// offset 0, at offset 1 by a walk of FSR2, at negative offsets, slot to
// slot through INDF1 or PRODL, constants byte by byte), the words the store
// leaves for its parent, the rules the labeller chooses among equal and
// conditional ones, and the internal error of a violated condition. Many of
// these rules tie with a longer derivation through W or a chain rule, so no
// C program is sure to reach them.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/front/cmdline.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "compiler/traditional/trad_actions.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace move_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

// Each symbol is made on the first call and then shared. The case table below calls some of these
// functions while it is initialized at namespace scope, and a function-local static is sure to
// exist by then, whereas a plain global in another source file might not.
symbol_t* s0() { static symbol_t* s = stack_variable("m0", 0); return s; }
symbol_t* s5() { static symbol_t* s = stack_variable("m5", 5); return s; }
symbol_t* src() { static symbol_t* s = variable("src", false); return s; }
symbol_t* dst() { static symbol_t* s = variable("dst", true); return s; }
symbol_t* addr() { static symbol_t* s = seltest::label("obj"); return s; }


// A store node whose constant (K8, K16) or member offset the action reads.
pcodell_t* store(int opcode, pcodell_t* right = nullptr) { return node(opcode, node(I_NOP), right); }
// The action takes the offset from the member node two levels below the store, so this tree has to
// keep the real nesting of indirection, member and index nodes. The stored constant is 0, the
// value the member rules accept.
pcodell_t* member_store(int32_t m) {
  pcodell_t* member = node(I_MEMBERRAM16, node(I_INDXRAM16, node(I_NOP)));
  member->data.expr.member.offset = m;
  return node(I_MOV16, node(I_IND16RAM16, member), c16(0));
}

// A leaf frame: a location, an aggregate's size, a general constant.
struct Leaf {
  // Without a symbol, off counts from FSR2 and names a stack slot; with one, it counts from that
  // symbol.
  symbol_t* sym = nullptr;
  int32_t off = 0;
  // Given only by the aggregate cases, where the number of bytes to copy is not fixed by the
  // opcode.
  int32_t size = 0;
  int32_t constant_type = GCNST_INTEGER;
  int32_t constant = 0;
  symbol_t* constant_sym = nullptr;
};

// at(0) resolves to this overload because the literal is an exact match for an integer, while the
// symbol overload would need a null pointer conversion. The result has the same contents as an
// empty Leaf.
Leaf at(int32_t off) { return Leaf{nullptr, off}; }
Leaf at(symbol_t* sym, int32_t off = 0) { return Leaf{sym, off}; }
Leaf sized(int32_t off, int32_t size, symbol_t* sym = nullptr) { return Leaf{sym, off, size}; }
Leaf integer(int32_t v) { return Leaf{nullptr, 0, 0, GCNST_INTEGER, v}; }
// A relocatable constant has no number yet: the value stays 0 and the symbol supplies the low,
// high and upper bytes.
Leaf address(symbol_t* sym) { return Leaf{nullptr, 0, 0, RELOC_CONST, 0, sym}; }

// The frame is cleared as a whole first, so that no field set by an earlier case can reach the
// action under test.
void put(attrib_frame& f, const Leaf& l) {
  f = attrib_frame{};
  f.loc_sym = l.sym;
  f.loc_offset = l.off;
  f.size = l.size;
  f.GCNST.type = l.constant_type;
  f.GCNST.value = l.constant;
  f.GCNST.sym = l.constant_sym;
}

// Runs rule `number`'s action on `p` with the two leaf frames; the own
// frame is s_attrib_stack[0].
const attrib_frame& run(int number, pcodell_t* p, const Leaf& kid0, const Leaf& kid1 = {}) {
  // The own frame is cleared too, so whatever a test finds there was put there by this action. The
  // returned reference points into the shared stack: the next call overwrites it, and a caller
  // must finish with one result before it runs another rule.
  s_attrib_stack[0] = attrib_frame{};
  put(s_attrib_stack[1], kid0);
  put(s_attrib_stack[2], kid1);
  // The top of stack points at the first child's frame, with the second child's directly above it
  // and the parent's directly below; the action finds its operands by that layout.
  s_attrib_stack_tos = s_attrib_stack + 1;
  // The action is called straight from the table, with no labelling or cost check before it. A
  // rule can therefore be run on a tree the labeller would never give it, which the death test at
  // the end relies on.
  g::_action_2_tbl[number](p);
  return s_attrib_stack[0];
}

struct Case {
  // Doubles as the test's name once the generator below has replaced its punctuation.
  const char* what;
  int rule;
  // A function instead of a finished tree, because each test builds its own tree and frees it
  // afterwards.
  std::function<pcodell_t*()> tree;
  Leaf kid0, kid1;
  // The whole listing in order, compared for equality, so an extra or reordered instruction fails.
  // An empty list states that the rule emits nothing.
  Lines code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class MoveRules : public ::testing::TestWithParam<Case> {};

TEST_P(MoveRules, Code) {
  const Case& c = GetParam();
  pcodell_t* p = c.tree();
  // A mismatch here is not fatal, so the tree is still freed below.
  EXPECT_EQ(text(run(c.rule, p, c.kid0, c.kid1).ilist), c.code);
  pcodellFreeTree(p);
}

// These trees have no right child, so they suit only actions that take their operands from the
// frames. Cases whose action reads the constant from the node build their own tree with c8 or c16.
auto mov8 = [] { return store(I_MOV8); };
auto mov16 = [] { return store(I_MOV16); };
auto mov24 = [] { return store(I_MOV24); };
auto mov32 = [] { return store(I_MOV32); };
auto movx = [] { return store(I_MOVX); };

// In a store kid0 is the destination and kid1 the source; a side that needs no location, such as W
// or memory behind FSR0, is {}. PLUSW2 takes its offset from W as a signed byte, so -3 appears as
// 253. Loading that offset destroys W, hence a value in W first waits in INDF1 or PRODL. A walk
// must leave FSR2 where it began: for a pair at offset 1, it steps 0 to 1, writes byte 1 moving to
// 2, writes byte 2 moving back to 1, then returns to 0.
const Case kCases[] = {
    // Bytes.
    {"W into the slot at offset 0", 241, mov8, at(0), {}, {"movwf INDF2, 0"}},
    {"W into a slot waits in INDF1", 258, mov8, at(5), {}, {"movwf INDF1, 0", "movlw 5", "movff INDF1 -> PLUSW2"}},
    {"slot to slot through INDF1", 266, mov8, at(7), at(3),
     {"movlw 3", "movff PLUSW2 -> INDF1", "movlw 7", "movff INDF1 -> PLUSW2"}},
    {"slot 0 to a slot", 264, mov8, at(4), at(0), {"movlw 4", "movff INDF2 -> PLUSW2"}},
    {"a slot to slot 0", 248, mov8, at(0), at(2), {"movlw 2", "movff PLUSW2 -> INDF2"}},
    {"a parameter byte to RAM", 230, mov8, at(dst()), at(-3), {"movlw 253", "movff PLUSW2 -> dst"}},
    {"FSR0 byte into slot 0", 239, mov8, at(0), {}, {"movff INDF0 -> INDF2"}},
    {"program-memory byte into a slot", 269, mov8, at(6), {}, {"tblrd", "movlw 6", "movff TABLAT -> PLUSW2"}},
    {"slot byte into program memory", 291, mov8, {}, at(2), {"movlw 2", "movff PLUSW2 -> TABLAT", "tblwt"}},
    {"slot 0 byte behind FSR0", 277, mov8, {}, at(0), {"movff INDF2 -> INDF0"}},
    {"a constant 0 into W and slot 0", 254, mov8, at(0), integer(0), {"movlw 0", "movwf INDF2, 0"}},
    {"an address's low byte into slot 0", 255, mov8, at(0), address(addr()), {"movlw obj", "movwf INDF2, 0"}},
    {"0xFF into slot 0", 257, [] { return store(I_MOV8, c8(0xff)); }, at(0), {}, {"setf INDF2, 0"}},
    {"0 into a slot", 272, [] { return store(I_MOV8, c8(0)); }, at(9), {}, {"movlw 9", "clrf PLUSW2, 0"}},
    {"a byte constant at offset 1 walks FSR2", 271, mov8, at(1), integer(0x34),
     {"movf POSTINC2, 1, 0", "movlw 52", "movwf POSTDEC2, 0"}},
    {"a known byte at offset 1 needs no walk", 271, mov8, at(1), integer(0xff), {"movlw 1", "setf PLUSW2, 0"}},
    {"a byte constant elsewhere waits in PRODL", 271, mov8, at(5), integer(0x34),
     {"movlw 52", "movwf PRODL, 0", "movlw 5", "movff PRODL -> PLUSW2"}},

    // Two bytes.
    {"slot 0 pair to RAM", 303, mov16, at(dst()), at(0), {"movff POSTINC2 -> dst", "movff POSTDEC2 -> dst + 1"}},
    {"slot pair to RAM", 319, mov16, at(dst()), at(4),
     {"movlw 4", "movff PLUSW2 -> dst", "movlw 5", "movff PLUSW2 -> dst + 1"}},
    {"W zero-extended into slot 0", 330, mov16, at(0), {}, {"movwf POSTINC2, 0", "clrf POSTDEC2, 0"}},
    {"a slot into slot 0 shares one MOVLW", 338, mov16, at(0), at(4),
     {"movlw 4", "movff PLUSW2 -> POSTINC2", "movff PLUSW2 -> POSTDEC2"}},
    {"FSR0 pair into slot 0", 340, mov16, at(0), {}, {"movff POSTINC0 -> POSTINC2", "movff POSTDEC0 -> POSTDEC2"}},
    {"program-memory word into slot 0", 342, mov16, at(0), {},
     {"tblrdpostinc", "movff TABLAT -> POSTINC2", "tblrdpostdec", "movff TABLAT -> POSTDEC2"}},
    {"an address into slot 0", 344, mov16, at(0), address(addr()),
     {"movlw obj", "movwf POSTINC2, 0", "movlw high( obj )", "movwf POSTDEC2, 0"}},
    {"a small constant left in W", 345, [] { return store(I_MOV16, c16(0x12)); }, at(0), {},
     {"movlw 18", "movwf POSTINC2, 0", "clrf POSTDEC2, 0"}},
    {"0xFF00 into slot 0", 348, [] { return store(I_MOV16, c16(0xff00)); }, at(0), {},
     {"clrf POSTINC2, 0", "setf POSTDEC2, 0"}},
    {"a register pair into the slot at offset 1 walks FSR2", 350, mov16, at(1), at(src()),
     {"movf POSTINC2, 1, 0", "movff src -> POSTINC2", "movff src + 1 -> POSTDEC2", "movf POSTDEC2, 1, 0"}},
    {"a register pair into a slot at offset 5", 350, mov16, at(5), at(src()),
     {"movlw 5", "movff src -> PLUSW2", "movlw 6", "movff src + 1 -> PLUSW2"}},
    {"RAM into a slot at offset 1 takes no walk", 352, mov16, at(1), at(src()),
     {"movlw 1", "movff src -> PLUSW2", "movlw 2", "movff src + 1 -> PLUSW2"}},
    {"0x12FF into a slot: SETF and PRODL", 351, [] { return store(I_MOV16, c16(0x12ff)); }, at(3), {},
     {"movlw 3", "setf PLUSW2, 0", "movlw 18", "movwf PRODL, 0", "movlw 4", "movff PRODL -> PLUSW2"}},
    {"0x00FF into a slot", 369, [] { return store(I_MOV16, c16(0x00ff)); }, at(2), {},
     {"movlw 2", "setf PLUSW2, 0", "movlw 3", "clrf PLUSW2, 0"}},
    {"slot to slot through PRODL and PRODH", 356, mov16, at(8), at(2),
     {"movlw 2", "movff PLUSW2 -> PRODL", "movlw 3", "movff PLUSW2 -> PRODL + 1", "movlw 8", "movff PRODL -> PLUSW2",
      "movlw 9", "movff PRODL + 1 -> PLUSW2"}},
    {"FSR0 pair into a slot", 357, mov16, at(4), {},
     {"movlw 4", "movff POSTINC0 -> PLUSW2", "movlw 5", "movff POSTDEC0 -> PLUSW2"}},
    {"program-memory word into a slot", 359, mov16, at(4), {},
     {"tblrdpostinc", "movlw 4", "movff TABLAT -> PLUSW2", "tblrdpostdec", "movlw 5", "movff TABLAT -> PLUSW2"}},
    {"slot pair into program memory", 391, mov16, {}, at(6),
     {"movlw 6", "movff PLUSW2 -> TABLAT", "tblwtpostinc", "movlw 7", "movff PLUSW2 -> TABLAT", "tblwtpostdec"}},
    {"slot 0 pair into program memory", 389, mov16, {}, at(0),
     {"movff POSTINC2 -> TABLAT", "tblwtpostinc", "movff POSTDEC2 -> TABLAT", "tblwtpostdec"}},
    {"slot pair behind FSR0", 377, mov16, {}, at(2),
     {"movlw 2", "movff PLUSW2 -> POSTINC0", "movlw 3", "movff PLUSW2 -> POSTDEC0"}},
    {"zero into member 0 through a slot's pointer", 361, [] { return member_store(0); }, at(2), {},
     {"movlw 2", "movff PLUSW2 -> FSR0L", "movlw 3", "movff PLUSW2 -> FSR0L + 1", "clrf POSTINC0, 0",
      "clrf POSTDEC0, 0"}},
    {"zero into member 4 through slot 0's pointer", 362, [] { return member_store(4); }, at(0), {},
     {"movff POSTINC2 -> FSR0L", "movff POSTDEC2 -> FSR0L + 1", "movlw 4", "clrf PLUSW0, 0", "movlw 5",
      "clrf PLUSW0, 0"}},
    // PLUSW0 takes W as a signed byte: a member at 200 is reached by moving
    // FSR0 onto it.
    {"zero into a member beyond PLUSW0's reach", 361, [] { return member_store(200); }, at(2), {},
     {"movlw 2", "movff PLUSW2 -> FSR0L", "movlw 3", "movff PLUSW2 -> FSR0L + 1", "movlw 200", "addwf FSR0L, 1, 0",
      "movlw 0", "addwfc FSR0L + 1, 1, 0", "clrf POSTINC0, 0", "clrf POSTDEC0, 0"}},

    // Three and four bytes: a slot byte at offset 0 is INDF2.
    {"24-bit register value into slot 0", 411, mov24, at(0), at(src()),
     {"movff src -> INDF2", "movlw 1", "movff src + 1 -> PLUSW2", "movlw 2", "movff src + 2 -> PLUSW2"}},
    {"24-bit value into a parameter at offset -1", 413, mov24, at(-1), at(src()),
     {"movlw 255", "movff src -> PLUSW2", "movff src + 1 -> INDF2", "movlw 1", "movff src + 2 -> PLUSW2"}},
    {"24-bit slot to RAM", 408, mov24, at(dst()), at(-2),
     {"movlw 254", "movff PLUSW2 -> dst", "movlw 255", "movff PLUSW2 -> dst + 1", "movff INDF2 -> dst + 2"}},
    {"32-bit slot to slot through INDF1", 449, mov32, at(8), at(4),
     {"movlw 4", "movff PLUSW2 -> INDF1", "movlw 8", "movff INDF1 -> PLUSW2", "movlw 5", "movff PLUSW2 -> INDF1",
      "movlw 9", "movff INDF1 -> PLUSW2", "movlw 6", "movff PLUSW2 -> INDF1", "movlw 10", "movff INDF1 -> PLUSW2",
      "movlw 7", "movff PLUSW2 -> INDF1", "movlw 11", "movff INDF1 -> PLUSW2"}},
    {"32-bit register value into slot 0 leaves FSR2 as it was", 444, mov32, at(0), at(src()),
     {"movff src -> POSTINC2", "movff src + 1 -> POSTINC2", "movff src + 2 -> POSTINC2", "movff src + 3 -> POSTDEC2",
      "movf POSTDEC2, 1, 0", "movf POSTDEC2, 1, 0"}},
    {"32-bit value behind FSR0 into a slot", 450, mov32, at(2), {},
     {"movlw 2", "movff POSTINC0 -> PLUSW2", "movlw 3", "movff POSTINC0 -> PLUSW2", "movlw 4",
      "movff POSTINC0 -> PLUSW2", "movlw 5", "movff POSTINC0 -> PLUSW2"}},
    {"24-bit slot into program memory", 426, mov24, {}, at(0),
     {"movff INDF2 -> TABLAT", "tblwtpostinc", "movlw 1", "movff PLUSW2 -> TABLAT", "tblwtpostinc", "movlw 2",
      "movff PLUSW2 -> TABLAT", "tblwtpostinc"}},
    {"0xFF12 as a 32-bit constant at offset 4", 452, mov32, at(4), integer(0xff12),
     {"movlw 18", "movwf PRODL, 0", "movlw 4", "movff PRODL -> PLUSW2", "movlw 5", "setf PLUSW2, 0", "movlw 6",
      "clrf PLUSW2, 0", "movlw 7", "clrf PLUSW2, 0"}},
    {"0xFF12 as a 32-bit constant at offset 0", 452, mov32, at(0), integer(0xff12),
     {"movlw 18", "movwf INDF2, 0", "movlw 1", "setf PLUSW2, 0", "movlw 2", "clrf PLUSW2, 0", "movlw 3",
      "clrf PLUSW2, 0"}},
    // An address has three bytes; the fourth is stored as 0.
    {"an address as a 32-bit constant", 452, mov32, at(4), address(addr()),
     {"movlw obj", "movwf PRODL, 0", "movlw 4", "movff PRODL -> PLUSW2", "movlw high( obj )",
      "movwf PRODL, 0", "movlw 5", "movff PRODL -> PLUSW2", "movlw upper( obj )", "movwf PRODL, 0", "movlw 6",
      "movff PRODL -> PLUSW2", "movlw 7", "clrf PLUSW2, 0"}},
    {"an address as a 32-bit constant at slot 0", 453, mov32, at(0), address(addr()),
     {"movlw obj", "movwf POSTINC2, 0", "movlw high( obj )", "movwf POSTINC2, 0", "movlw upper( obj )",
      "movwf POSTINC2, 0", "clrf POSTDEC2, 0", "movf POSTDEC2, 1, 0", "movf POSTDEC2, 1, 0"}},
    {"a 24-bit constant across a parameter's offset 0", 419, mov24, at(-1), integer(0x123456),
     {"movlw 86", "movwf PRODL, 0", "movlw 255", "movff PRODL -> PLUSW2", "movlw 52", "movwf INDF2, 0", "movlw 18",
      "movwf PRODL, 0", "movlw 1", "movff PRODL -> PLUSW2"}},
    {"a byte zero-extended into a 32-bit slot", 438, mov32, at(4), at(src()),
     {"movlw 4", "movff src -> PLUSW2", "movlw 5", "clrf PLUSW2, 0", "movlw 6", "clrf PLUSW2, 0", "movlw 7",
      "clrf PLUSW2, 0"}},
    {"a program-memory byte zero-extended into a 32-bit slot", 439, mov32, at(0), {},
     {"tblrd", "movlw 0", "movff TABLAT -> PLUSW2", "movlw 1", "clrf PLUSW2, 0", "movlw 2", "clrf PLUSW2, 0",
      "movlw 3", "clrf PLUSW2, 0"}},

    // Aggregates of the source's size.
    {"aggregate slot to slot through INDF1", 474, movx, at(3), sized(0, 2),
     {"movff INDF2 -> INDF1", "movlw 3", "movff INDF1 -> PLUSW2", "movlw 1", "movff PLUSW2 -> INDF1", "movlw 4",
      "movff INDF1 -> PLUSW2"}},
    {"aggregate from program memory into slot 0", 476, movx, at(0), sized(0, 2),
     {"tblrdpostinc", "movff TABLAT -> INDF2", "tblrdpostinc", "movlw 1", "movff TABLAT -> PLUSW2"}},
    {"aggregate slot behind FSR0", 480, movx, {}, sized(6, 2),
     {"movlw 6", "movff PLUSW2 -> POSTINC0", "movlw 7", "movff PLUSW2 -> POSTINC0"}},
    {"aggregate temporary behind FSR0", 478, movx, {}, sized(0, 2, src()),
     {"movff src -> POSTINC0", "movff src + 1 -> POSTINC0"}},
    {"aggregate temporary into program memory", 482, movx, {}, sized(0, 2, src()),
     {"movff src -> TABLAT", "tblwtpostinc", "movff src + 1 -> TABLAT", "tblwtpostinc"}},
    {"aggregate behind FSR0 into a slot: FSR2 moved and back", 475, movx, at(4), sized(0, 3),
     {"movlw 4", "addwf FSR2L, 1, 0", "movff POSTINC0 -> POSTINC2", "movff POSTINC0 -> POSTINC2",
      "movff POSTINC0 -> POSTINC2", "movlw 7", "subwf FSR2L, 1, 0"}},
    {"16-bit constant into a slot through FSR0", 367, mov16, at(5), integer(0x1200),
     {"movf FSR2L, 0, 0", "addlw 5", "movwf FSR0L, 0", "movff FSR2L + 1 -> FSR0L + 1", "clrf POSTINC0, 0",
      "movlw 18", "movwf POSTDEC0, 0"}},

    // Slot 0 stored into itself, and narrowing: nothing to do.
    {"slot 0 into itself", 247, mov8, at(0), at(0), {}},
    {"32-bit slot value as a byte", 508, [] { return node(I_C32TO8, node(I_NOP)); }, at(6), {}, {}},
};
// GoogleTest accepts only letters, digits and underscores in a parameter name and requires the
// names to differ. "0xFF00 into slot 0" becomes 0xFF00_into_slot_0, so two descriptions that
// differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Frames, MoveRules, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  // The cast matters because isalnum is undefined for a negative char.
  for (const char* s = info.param.what; *s; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
  return name;
});

TEST(MoveValues, WhatTheStoreLeavesForItsParent) {
  // The source slot, the destination slot, the source's location with an
  // aggregate's size, the constant.
  pcodell_t* p = store(I_MOV8);
  // Both rules store into offset 7, yet 266 hands its parent the source slot at 3 and 258 the
  // destination at 7. A parent that goes on to use the value addresses it through this frame, so a
  // mix-up would make it read the wrong place.
  EXPECT_EQ(run(266, p, at(7), at(3)).loc_offset, 3);
  EXPECT_EQ(run(258, p, at(7)).loc_offset, 7);
  // Rule 263 passes on symbol and offset together; src with the offset lost would name the
  // neighbouring byte.
  const attrib_frame& source = run(263, p, at(2), at(src(), 1));
  EXPECT_EQ(source.loc_sym, src());
  EXPECT_EQ(source.loc_offset, 1);
  // The node is a byte store, but the constant goes up whole: 0x1234, not its low byte 0x34.
  const attrib_frame& constant = run(271, p, at(2), integer(0x1234));
  EXPECT_EQ(constant.GCNST.type, GCNST_INTEGER);
  EXPECT_EQ(constant.GCNST.value, 0x1234);
  pcodellFreeTree(p);

  pcodell_t* x = store(I_MOVX);
  // Rules 471 and 470 get identical frames and differ only in what they leave: 471 the source
  // symbol, 470 the destination slot.
  const attrib_frame& aggregate = run(471, x, at(4), sized(0, 5, src()));
  EXPECT_EQ(aggregate.loc_sym, src());
  EXPECT_EQ(aggregate.size, 5);
  const attrib_frame& slot = run(470, x, at(4), sized(0, 5, src()));
  EXPECT_EQ(slot.loc_offset, 4);
  // The destination leaf was given no size, so the 5 can only have come from the source.
  EXPECT_EQ(slot.size, 5);
  pcodellFreeTree(x);

  pcodell_t* k = store(I_MOV16, c16(0xffff));
  // The same tree serves two results: 371 leaves the constant itself, 351 the slot that now holds
  // it.
  EXPECT_EQ(run(371, k, at(2)).ICNST, 0xffff);
  EXPECT_EQ(run(351, k, at(2)).loc_offset, 2);
  pcodellFreeTree(k);
}

// With the large-stack option the frame may cross a bank boundary: the
// moves of FSR2 and FSR0 carry into their high bytes.
TEST(MoveLargeStack, FrameAddressesCarryIntoTheHighByte) {
  // A global that changes the code of other rules' actions too, so it must be back at 0 before the
  // test ends. The checks in between are non-fatal, which lets control reach the reset even after
  // a mismatch.
  stack_multi_bank_flag = 1;
  pcodell_t* x = store(I_MOVX);
  // An offset of -6 is 0xFFFA, added as 250 and then 255 with carry. The two POSTINC2 writes move
  // FSR2 up by 2, so the way back subtracts -4, or 0xFFFC: 252, then 255 with borrow. In the
  // table's case without the option, 4 is added, three bytes are copied and 7 is subtracted, all
  // in the low byte alone.
  EXPECT_EQ(text(run(475, x, at(-6), sized(0, 2)).ilist),
            (Lines{"movlw 250", "addwf FSR2L, 1, 0", "movlw 255", "addwfc FSR2L + 1, 1, 0",
                   "movff POSTINC0 -> POSTINC2", "movff POSTINC0 -> POSTINC2", "movlw 252", "subwf FSR2L, 1, 0",
                   "movlw 255", "subwfb FSR2L + 1, 1, 0"}));
  pcodell_t* k = store(I_MOV16);
  // The carry of ADDLW has to survive until ADDWFC; the MOVWF, MOVFF and MOVLW in between leave
  // the status bits alone. An offset of -4 gives 252 for the low byte and 255 for the high one.
  // The constant 0x00FF is stored low byte first, so SETF precedes CLRF.
  EXPECT_EQ(text(run(367, k, at(-4), integer(0x00ff)).ilist),
            (Lines{"movf FSR2L, 0, 0", "addlw 252", "movwf FSR0L, 0", "movff FSR2L + 1 -> FSR0L + 1", "movlw 255",
                   "addwfc FSR0L + 1, 1, 0", "setf POSTINC0, 0", "clrf POSTDEC0, 0"}));
  stack_multi_bank_flag = 0;
  pcodellFreeTree(x);
  pcodellFreeTree(k);
}

TEST(MoveLabelling, TheRulesChosenForConstantsAndEqualPatterns) {
  struct Row {
    const char* what;
    std::function<pcodell_t*()> tree;
    // One tree may be derived to several nonterminals, each with its own cheapest rule, so a row
    // has to say which result it asks about.
    int nt;
    int rule;  // 0: no derivation under 10000
  };
  // Unlike the trees above, these are complete down to the frame address, since the labeller
  // matches patterns over the whole tree.
  auto slot16 = [](symbol_t* v, uint32_t c) { return node(I_MOV16, node(I_IND16RAM16, frame(v)), c16(c)); };
  // The same constant can fail for one result and succeed for another: 0x1234 has neither byte
  // equal to 0x00 or 0xFF, so it finds no rule for icnst_NT, but 351 still stores it for
  // v16stk_NT. The constant 0xFF00 does pass, as both its bytes can be written by CLRF or SETF
  // without going through W.
  const Row rows[] = {
      {"0x00FF into a slot", [&] { return slot16(s5(), 0x00ff); }, g::icnst_NT, 369},
      {"0xFF00 into slot 0", [&] { return slot16(s0(), 0xff00); }, g::icnst_NT, 348},
      {"0x1234 meets no byte-form condition", [&] { return slot16(s5(), 0x1234); }, g::icnst_NT, 0},
      {"0x1234 into a slot by bytes", [&] { return slot16(s5(), 0x1234); }, g::v16stk_NT, 351},
      {"0xFF into slot 0", [] { return node(I_MOV8, node(I_IND8RAM16, frame(s0())), c8(0xff)); }, g::icnst_NT, 257},
      {"7 into a slot is no byte form", [] { return node(I_MOV8, node(I_IND8RAM16, frame(s5())), c8(7)); },
       g::icnst_NT, 0},
      // The second of two equal rules is never chosen.
      {"a byte behind FSR0 into slot 0",
       [] {
         return node(I_MOV8, node(I_IND8RAM16, frame(s0())),
                     node(I_IND8RAM16, node(I_IND16RAM16, id(I_IDRAM16, src()))));
       },
       g::v8stk0_NT, 239},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    pcodell_t* tree = r.tree();
    // Labelling records the costs and rules on the tree, so it has to come before either is
    // queried.
    selector_tables().label(tree);
    // A cost of 10000 or more stands for no derivation; the rule is not asked for then, as it
    // would mean nothing.
    if (r.rule == 0)
      EXPECT_GE(cost(tree, r.nt), 10000);
    else
      EXPECT_EQ(rule(tree, r.nt), r.rule);
    pcodellFreeTree(tree);
  }
}

// Each row gives a rule a constant outside its condition: 272 clears a slot but gets 5, 369 wants
// 0x00FF but gets 0x1234, and 345 needs a value that fits one byte but gets 0x100, the first that
// does not. GoogleTest runs suites whose name ends in DeathTest ahead of the others.
TEST(MoveConditionsDeathTest, AViolatedConditionIsAnInternalError) {
  const struct {
    int rule;
    std::function<pcodell_t*()> tree;
  } rows[] = {
      {272, [] { return store(I_MOV8, c8(5)); }},
      {256, [] { return store(I_MOV8, c8(0xff)); }},
      {369, [] { return store(I_MOV16, c16(0x1234)); }},
      {345, [] { return store(I_MOV16, c16(0x100)); }},
      {361, [] { return node(I_MOV16, node(I_NOP), c16(1)); }},
  };
  for (const auto& r : rows) {
    // The statement runs in a child process, so the tree it builds needs no freeing here and the
    // parent's attribute stack is not touched. The text is matched against the child's error
    // output, so a plain crash without the compiler's own message does not pass.
    EXPECT_DEATH(
        {
          pcodell_t* p = r.tree();
          run(r.rule, p, at(2));
        },
        "Internal compiler error")
        << r.rule;
  }
}

}  // namespace
}  // namespace move_rules_test
