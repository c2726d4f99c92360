// Unit tests of the low-level trees, the statement list and the tree
// builders: operator choice, constant folding, conversions and the dump.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/translate/basic_types.h"
#include "compiler/translate/pcodell.h"
#include "compiler/translate/trnzu.h"
#include "diagnostics/cerror.h"

namespace {

class Trees : public ::testing::Test {
 protected:
  // Some tests compare absolute error and warning counts, so each test has to begin with the
  // counters reset. The translator is initialized before any test body builds trees.
  void SetUp() override {
    error_reset();
    trnInitialize();
  }

  // GoogleTest allows one capture of stdout at a time, so the capture is opened and closed within
  // this call. That lets a single expectation call dump twice.
  static std::string dump(const pcodell_t* p) {
    testing::internal::CaptureStdout();
    pcodell_dbg_dump_tree(p);
    return testing::internal::GetCapturedStdout();
  }

  // A constant of a constant type, typed accordingly.
  static pcodell_t* cnst(int ct, std::uint32_t value) {
    constant_slot slot;
    slot.int32 = value;
    pcodell_t* p = ll_constant(ct, slot, 7, "t.c");
    p->type = ll_get_constant_type(ct);
    return p;
  }

  // The float travels as its bit pattern: it is stored through set_fl and read back as the int32
  // word that the builder takes.
  static pcodell_t* float_cnst(float f) {
    constant_slot slot;
    slot.set_fl(f);
    return ll_new_float_const(slot.int32, 7, "t.c");
  }

  // The whole chain is changed in place, from the outer type through each next link, and the same
  // pointer is returned so that calls can be nested. Pass a type_copy when the original must keep
  // its location and range.
  static type_t* ram(type_t* t) {
    for (type_t* p = t; p != nullptr; p = p->next) {
      p->location = RAM_LOC;
      p->range = FAR_RANGE;
    }
    return t;
  }

  // The const mark is cleared on the pointer itself, while the target keeps its own qualifiers.
  static type_t* pointer_to(type_t* target) {
    type_t* p = type_reference(target);
    p->is_const = 0;
    return p;
  }

  // A variable read: an indirection over the address of a data-memory object.
  static pcodell_t* variable(const char* name, type_t* type) {
    // The type must be placed in memory first, because its location and range are copied into the
    // address type and passed to ll_indir. Both the address node and the indirection need a type,
    // since the builders under test choose operators from their operands' types. A test that wants
    // another space changes the type of the returned node afterwards.
    ram(type);
    symbol_t* sym = sym_create_symbol(name, type, LINKAGE_EXTERNAL, SCLASS_NONE);
    pcodell_t* id = ll_ident(sym, 3, "t.c");
    id->type = pointer_to(type_copy(type));
    pcodell_t* p = ll_indir(id, ll_sizeof_type(type), type->location, type->range);
    p->type = type_copy(type);
    return p;
  }

  // This is the full stored word, which may hold bits above the constant's type; tests that care
  // only about the typed part mask it.
  static std::uint32_t value_of(const pcodell_t* p) { return p->data.expr.cnst.value.value.int32; }
  static int ctype_of(const pcodell_t* p) { return p->data.expr.cnst.value.type; }
};

TEST_F(Trees, NamesPredicatesAndTheDump) {
  EXPECT_STREQ(pcodell_get_opcode_name(I_JMP), "I_JMP");
  EXPECT_STREQ(pcodell_get_opcode_name(I_cop8A), "I_cop8A");
  EXPECT_STREQ(pcodell_get_opcode_name(I_SECTION), "I_SECTION");
  // Codes without a name give a null pointer, which the dump further down has to cope with.
  EXPECT_EQ(pcodell_get_opcode_name(99), nullptr);
  EXPECT_EQ(pcodell_get_opcode_name(378), nullptr);

  struct {
    int code;
    int commutative;
    int constant;
    int identifier;
    int indirection;
    int bitfield;
    int assignment;
  } rows[] = {
      {I_cop8, 1, 0, 0, 0, 0, 0},     {I_cop32A, 1, 0, 0, 0, 0, 0},   {I_ADDF, 0, 0, 0, 0, 0, 0},
      {I_ADDFA, 0, 0, 0, 0, 0, 0},    {I_CNST8, 0, 1, 0, 0, 0, 0},    {I_CNSTF, 0, 1, 0, 0, 0, 0},
      {I_IDROM16, 0, 0, 1, 0, 0, 0},  {I_IDSTK, 0, 0, 1, 0, 0, 0},    {I_IND8RAM8, 0, 0, 0, 1, 0, 0},
      {I_INDXROM24, 0, 0, 0, 1, 0, 0}, {I_BITFROM16, 0, 0, 0, 0, 1, 0}, {I_BITFRAM16, 0, 0, 0, 0, 1, 0},
      {I_MEMBERRAM8, 0, 0, 0, 0, 0, 0}, {I_MOV8, 0, 0, 0, 0, 0, 1},   {I_MOVX, 0, 0, 0, 0, 0, 1},
  };
  // The nodes have no operands, so the predicates must decide from the opcode alone. Both
  // identifier predicates are held to the same column. A float addition does not count as
  // commutative here, and a member access belongs to none of the groups.
  for (const auto& r : rows) {
    pcodell_t* p = pcodell_create(r.code, nullptr, nullptr, 1, "t.c");
    EXPECT_EQ(is_pcodell_commutativeOperator(p), r.commutative) << r.code;
    EXPECT_EQ(is_pcodell_constant(p), r.constant) << r.code;
    EXPECT_EQ(isPcodellIdentifier(p), r.identifier) << r.code;
    EXPECT_EQ(is_identifier(p), r.identifier) << r.code;
    EXPECT_EQ(isPcodellIndirection(p), r.indirection) << r.code;
    EXPECT_EQ(isPcodellBitfield(p), r.bitfield) << r.code;
    EXPECT_EQ(isPcodellSimpleAssignment(p), r.assignment) << r.code;
    pcodellFreeTree(p);
  }
  EXPECT_TRUE(is_opcode_cast(I_C8TO16S));
  EXPECT_TRUE(is_opcode_cast(I_C32TO24));
  EXPECT_FALSE(is_opcode_cast(I_CNST8));

  // Three levels: the deepest names are indented by 8 blanks after "%4ld: ".
  pcodell_t* leaf = cnst(CT_CHAR, 0xFE);
  // Opcode 99 has no name, so this node must appear as --ERROR-- in the dump without stopping it.
  pcodell_t* bad = pcodell_create(99, nullptr, nullptr, 12, "t.c");
  pcodell_t* mid = pcodell_create(I_cop8, leaf, bad, 12, "t.c");
  // I_cop8 gives only the width; the operation is kept in cop, and the dump prints it in
  // parentheses.
  mid->data.expr.cop = B_XOR;
  pcodell_t* top = pcodell_create(I_TST8, mid, nullptr, 12, "t.c");
  // Each node shows its own line, so the leaf says 7 among the 12s. The byte 0xFE is printed as a
  // signed char: 254 - 256 = -2.
  EXPECT_EQ(dump(top),
            "  12: I_TST8\n"
            "  12:     I_cop8(B_XOR)\n"
            "   7:         I_CNST8(-2)\n"
            "  12:         --ERROR--\n");
  // Freeing the top node releases mid, leaf and bad with it, so none of them is freed separately.
  pcodellFreeTree(top);

  pcodell_t* f = float_cnst(1.5f);
  EXPECT_EQ(dump(f), "   7: I_CNSTF(1.500000)\n");
  pcodellFreeTree(f);
}

TEST_F(Trees, ZeroTestsCopiesAndStatementLists) {
  // Negative zero has its sign bit set, so its raw word is not 0. The zero test has to compare it
  // as a float to recognize it.
  pcodell_t* negative_zero = float_cnst(-0.0f);
  EXPECT_EQ(isPcodellZero(negative_zero), 1);
  pcodell_t* not_constant = pcodell_create(I_NOP, nullptr, nullptr, 1, "t.c");
  EXPECT_EQ(isPcodellZero(not_constant), 0);
  pcodell_t* zero16 = cnst(CT_UNSIGNED_INT, 0x10000);  // bits above the type do not count
  EXPECT_EQ(isPcodellZero(zero16), 1);

  EXPECT_EQ(pcodell_copy(nullptr), nullptr);
  // The copy is a new node that keeps the whole word, including the bit above 16 bits, but it
  // points to the same type object as the original.
  pcodell_t* copy = pcodell_copy(zero16);
  EXPECT_NE(copy, zero16);
  EXPECT_EQ(copy->opcode, I_CNST16);
  EXPECT_EQ(value_of(copy), 0x10000u);
  EXPECT_EQ(copy->type, zero16->type);
  // The new node takes over negative_zero and zero16, so freeing tree frees them too. The copied
  // tree has its own operands and is freed on its own.
  pcodell_t* tree = pcodell_create(I_RIGHT, negative_zero, zero16, 1, "t.c");
  pcodell_t* tree_copy = pcodell_copy(tree);
  EXPECT_NE(tree_copy->left, tree->left);
  EXPECT_EQ(dump(tree_copy), dump(tree));
  pcodellFreeTree(tree);
  pcodellFreeTree(tree_copy);
  pcodellFreeTree(copy);
  pcodellFreeTree(not_constant);

  pcodell_stmt* a = stmtCreate(ll_nop_statement(1, "t.c"));
  pcodell_stmt* b = stmtCreate(ll_nop_statement(2, "t.c"));
  pcodell_stmt* c = stmtCreate(ll_nop_statement(3, "t.c"));
  EXPECT_EQ(stmtAppend(a, b), a);
  stmtInsertAfter(b, c);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->prev, b);
  EXPECT_EQ(c->next, nullptr);
  // Inserting in the middle must mend both directions: the list a, b, c becomes 1, 4, 2, 3 when
  // read forwards, and b's prev must now be d.
  pcodell_stmt* d = stmtCreate(ll_nop_statement(4, "t.c"));
  stmtInsertAfter(a, d);
  std::vector<long> lines;
  for (pcodell_stmt* s = a; s != nullptr; s = s->next) lines.push_back(s->tree->line);
  EXPECT_EQ(lines, (std::vector<long>{1, 4, 2, 3}));
  EXPECT_EQ(b->prev, d);
  stmtFreeList(a);
  // An empty list, passed as a null pointer, has to be accepted.
  stmtFreeList(nullptr);
}

// Lists joined the ways the translator joins them (a statement before and
// after a nested body, a list appended to one that is itself inside another,
// an element inserted after the last) keep their order, and the last
// element is found after each join.
TEST_F(Trees, JoinedStatementListsKeepTheirOrderAndLast) {
  long line = 0;
  // Each statement gets the next number as its line, so a list's order can be read back from the
  // line numbers.
  auto one = [&] { return stmtCreate(ll_nop_statement(++line, "t.c")); };
  std::vector<long> expected;
  auto lines_of = [](pcodell_stmt* list) {
    std::vector<long> lines;
    for (pcodell_stmt* s = list; s != nullptr; s = s->next) lines.push_back(s->tree->line);
    return lines;
  };
  // Nested: test, body, placed label, the body the list so far.
  pcodell_stmt* body = one();
  expected.push_back(line);
  for (int depth = 0; depth < 200; ++depth) {
    // Each round puts one statement in front of the list and one behind it: 1 becomes 2, 1, 3,
    // then 4, 2, 1, 3, 5. After 200 rounds there are 401 statements. The last one is looked up
    // from the new head in each round, so a stale record of the end would show at once.
    pcodell_stmt* test = one();
    expected.insert(expected.begin(), line);
    pcodell_stmt* placed = one();
    expected.push_back(line);
    body = stmtAppend(stmtAppend(test, body), placed);
    ASSERT_EQ(stmtLast(body), placed) << depth;
  }
  EXPECT_EQ(lines_of(body), expected);
  // A list that is inside another grows: the outer list's last follows.
  pcodell_stmt* inner = one();
  // inner is created before the head of outer, so it has the lower number and the expected order
  // starts with line - 3, line - 4. The fourth statement is appended through inner, which is by
  // then in the middle of outer, and both names must still find the same end.
  pcodell_stmt* outer = stmtAppend(one(), inner);
  stmtAppend(outer, one());
  stmtAppend(inner, one());
  pcodell_stmt* after = one();
  stmtInsertAfter(stmtLast(outer), after);
  EXPECT_EQ(stmtLast(outer), after);
  EXPECT_EQ(stmtLast(inner), after);
  EXPECT_EQ(lines_of(outer), (std::vector<long>{line - 3, line - 4, line - 2, line - 1, line}));
  // The statements of inner are part of outer, so two calls release everything.
  stmtFreeList(body);
  stmtFreeList(outer);
}

// The rows sit on the edges between widths. A value that would just fit a type moves to the next
// wider one: 254 stays in 8 bits but 255 takes 16, and -127 stays in 8 bits but -128 takes 16.
// Negative values are stored cut to the chosen width, so -128 becomes 0xFF80.
TEST_F(Trees, SmallestConstantTypes) {
  struct {
    bool is_signed;
    std::int64_t value;
    int opcode;
    int ctype;
    std::uint32_t word;
  } rows[] = {
      {false, 254, I_CNST8, CT_UNSIGNED_CHAR, 254},
      {false, 255, I_CNST16, CT_UNSIGNED_INT, 255},
      {false, 65535, I_CNST24, CT_UNSIGNED_SHORT_LONG, 65535},
      {false, 16777215, I_CNST32, CT_UNSIGNED_LONG, 16777215},
      {true, -127, I_CNST8, CT_CHAR, 0x81},
      {true, -128, I_CNST16, CT_INT, 0xFF80},
      {true, 126, I_CNST8, CT_CHAR, 126},
      {true, 32767, I_CNST24, CT_SHORT_LONG, 32767},
      {true, -8388608, I_CNST32, CT_LONG, 0xFF800000u},
  };
  for (const auto& r : rows) {
    pcodell_t* p = r.is_signed ? ll_new_signed_const(static_cast<std::int32_t>(r.value), 1, "t.c")
                               : ll_new_unsigned_const(static_cast<std::uint32_t>(r.value), 1, "t.c");
    EXPECT_EQ(p->opcode, r.opcode) << r.value;
    EXPECT_EQ(ctype_of(p), r.ctype) << r.value;
    EXPECT_EQ(value_of(p), r.word) << r.value;
    // The four integer constant opcodes are consecutive, so the distance from I_CNST8 plus one is
    // the size in bytes: I_CNST24 gives 2 + 1 = 3.
    EXPECT_EQ(ll_sizeof_type(p->type), r.opcode - I_CNST8 + 1) << r.value;
    EXPECT_EQ(p->type->data.basic.is_signed != 0, r.is_signed) << r.value;
    pcodellFreeTree(p);
  }
}

TEST_F(Trees, FoldingFollowsTheLeftOperandsWidth) {
  using builder = pcodell_t* (*)(pcodell_t*, pcodell_t*, long, const char*);
  // Results are cut to the left operand's width: 200 + 100 = 300 leaves 300 - 256 = 44 in a byte.
  // Signedness decides division: 0xF6 by 3 is -10 / 3 = -3, or 0xFD, when signed, but 246 / 3 = 82
  // when unsigned. Right shifts fill with zeros even for a signed type, so 0xF8 becomes 124 and
  // not -4. The smallest long divided by -1 would overflow in the host's own arithmetic, so its
  // expected result is the unchanged word.
  struct {
    const char* what;
    builder op;
    int left_type;
    std::uint32_t left;
    int right_type;
    std::uint32_t right;
    std::uint32_t result;
  } rows[] = {
      {"200+100 uchar", ll_add, CT_UNSIGNED_CHAR, 200, CT_UNSIGNED_CHAR, 100, 44},
      {"1<<33", ll_shift_left, CT_CHAR, 1, CT_UNSIGNED_CHAR, 33, 2},
      {"1<<8", ll_shift_left, CT_CHAR, 1, CT_UNSIGNED_CHAR, 8, 0},
      {"-8>>1 logical", ll_shift_right, CT_CHAR, 0xF8, CT_UNSIGNED_CHAR, 1, 124},
      {"24-bit add wraps", ll_add, CT_UNSIGNED_SHORT_LONG, 0xFFFFFF, CT_UNSIGNED_SHORT_LONG, 2, 1},
      {"16-bit sub", ll_sub, CT_UNSIGNED_INT, 1, CT_UNSIGNED_INT, 2, 0xFFFF},
      {"32-bit mul", ll_mul, CT_UNSIGNED_LONG, 0x10000, CT_UNSIGNED_LONG, 0x10000, 0},
      {"signed 8-bit div", ll_div, CT_CHAR, 0xF6, CT_CHAR, 3, 0xFD},
      {"unsigned 8-bit div", ll_div, CT_UNSIGNED_CHAR, 0xF6, CT_UNSIGNED_CHAR, 3, 82},
      {"signed 24-bit div", ll_div, CT_SHORT_LONG, 0xFFFFF6, CT_SHORT_LONG, 2, 0xFFFFFB},
      {"smallest long by -1", ll_div, CT_LONG, 0x80000000u, CT_LONG, 0xFFFFFFFFu, 0x80000000u},
      {"signed remainder", ll_mod, CT_INT, 0xFFF9, CT_INT, 2, 0xFFFF},
      {"24-bit signed remainder", ll_mod, CT_SHORT_LONG, 0xFFFFF9, CT_SHORT_LONG, 2, 0xFFFFFF},
      {"unsigned remainder", ll_mod, CT_UNSIGNED_INT, 0xFFF9, CT_UNSIGNED_INT, 2, 1},
      {"and keeps width", ll_bitwise_and, CT_UNSIGNED_CHAR, 0x3C, CT_UNSIGNED_CHAR, 0x0F, 0x0C},
      {"xor 32", ll_bitwise_xor, CT_UNSIGNED_LONG, 0xFFFF0000u, CT_UNSIGNED_LONG, 0xFFFFFFFFu, 0xFFFF},
  };
  for (const auto& r : rows) {
    // The operands are handed over to the builder, so only the resulting node is freed here.
    pcodell_t* p = r.op(cnst(r.left_type, r.left), cnst(r.right_type, r.right), 9, "t.c");
    ASSERT_TRUE(is_pcodell_constant(p)) << r.what;
    EXPECT_EQ(ctype_of(p), r.left_type) << r.what;
    EXPECT_EQ(value_of(p), r.result) << r.what;
    pcodellFreeTree(p);
  }

  // Division and remainder by zero are left undone: the left node is the result.
  for (builder op : {ll_div, ll_mod}) {
    // The check is on the pointer, not just the value: the very node passed in comes back, so x is
    // still the one to free.
    pcodell_t* x = cnst(CT_INT, 5);
    EXPECT_EQ(op(x, cnst(CT_INT, 0), 1, "t.c"), x);
    pcodellFreeTree(x);
  }
  // All three values are exact in binary, so an exact comparison is sound.
  pcodell_t* sum = ll_add(float_cnst(1.5f), float_cnst(2.25f), 1, "t.c");
  EXPECT_EQ(sum->data.expr.cnst.value.value.fl(), 3.75f);
  pcodellFreeTree(sum);

  // A folded comparison is an unsigned char holding 0 or 1, whatever the operands' type. The same
  // byte 0xFF counts as -1 here and as 255 in the unsigned case below.
  pcodell_t* compared = ll_less_than(cnst(CT_CHAR, 0xFF), cnst(CT_CHAR, 1), 1, "t.c");
  EXPECT_EQ(ctype_of(compared), CT_UNSIGNED_CHAR);
  EXPECT_EQ(value_of(compared), 1u);  // -1 < 1 as signed values
  pcodellFreeTree(compared);
  compared = ll_greater_than(cnst(CT_UNSIGNED_CHAR, 0xFF), cnst(CT_UNSIGNED_CHAR, 1), 1, "t.c");
  EXPECT_EQ(value_of(compared), 1u);
  pcodellFreeTree(compared);

  // The complement stops at 24 bits: the top byte of the word must stay clear, which gives
  // 0xFFFF0F and not 0xFFFFFF0F.
  pcodell_t* complemented = ll_bitwise_not(cnst(CT_SHORT_LONG, 0x0000F0), 1, "t.c");
  EXPECT_EQ(value_of(complemented), 0xFFFF0Fu);
  pcodellFreeTree(complemented);
}

TEST_F(Trees, OperatorsByWidthSignednessAndSpace) {
  // Addition gives the same bits for signed and unsigned operands, so its opcode depends on width
  // alone. Multiplication and less-than have separate S and U opcodes, and float has opcodes of
  // its own throughout.
  struct {
    const char* what;
    type_t* type;
    int add;
    int mul;
    int less;
    int inc;
  } rows[] = {
      {"signed char", type_copy(char_type), I_cop8, I_MUL8S, I_LT8S, I_PREINC8RAM},
      {"unsigned int", ll_get_constant_type(CT_UNSIGNED_INT), I_cop16, I_MUL16U, I_LT16U, I_PREINC16RAM},
      {"short long", type_copy(short_long_int_type), I_cop24, I_MUL24S, I_LT24S, I_PREINC24RAM},
      {"unsigned long", ll_get_constant_type(CT_UNSIGNED_LONG), I_cop32, I_MUL32U, I_LT32U, I_PREINC32RAM},
      {"float", type_copy(float_type), I_ADDF, I_MULF, I_LTF, I_PREINCFRAM},
  };
  for (const auto& r : rows) {
    // variable marks the type it is given, so each operand gets a fresh copy and the rows stay
    // untouched.
    pcodell_t* add = ll_add(variable("a", type_copy(r.type)), variable("b", type_copy(r.type)), 1, "t.c");
    EXPECT_EQ(add->opcode, r.add) << r.what;
    // The shared integer opcodes need cop to say which operation is meant; I_ADDF already says it.
    if (r.add != I_ADDF) {
      EXPECT_EQ(add->data.expr.cop, B_ADD) << r.what;
    }
    pcodell_t* mul = ll_mul(variable("a", type_copy(r.type)), variable("b", type_copy(r.type)), 1, "t.c");
    EXPECT_EQ(mul->opcode, r.mul) << r.what;
    pcodell_t* less = ll_less_than(variable("a", type_copy(r.type)), variable("b", type_copy(r.type)), 1, "t.c");
    EXPECT_EQ(less->opcode, r.less) << r.what;
    pcodell_t* inc = ll_pre_increment(variable("a", type_copy(r.type)), 1, 1, "t.c");
    EXPECT_EQ(inc->opcode, r.inc) << r.what;
    type_t* in_rom = type_copy(r.type);
    pcodell_t* v = variable("r", in_rom);
    // variable places everything in data memory, so the location is switched on the finished node.
    // The increment and decrement builders must take the address space from the operand's type.
    v->type->location = ROM_LOC;
    pcodell_t* rom_dec = ll_post_decrement(v, 1, 1, "t.c");
    // The two opcode families list the widths in the same order, so the row's offset from
    // I_PREINC8RAM leads to the matching ROM decrement: I_PREINC16RAM maps one step past
    // I_PSTDEC8ROM.
    EXPECT_EQ(rom_dec->opcode, r.inc - I_PREINC8RAM + I_PSTDEC8ROM) << r.what;
    for (pcodell_t* p : {add, mul, less, inc, rom_dec}) pcodellFreeTree(p);
  }

  // Indirections by width and address space.
  struct {
    int size;
    int location;
    int range;
    int opcode;
  } ind[] = {{1, RAM_LOC, NEAR_RANGE, I_IND8RAM8},   {2, RAM_LOC, FAR_RANGE, I_IND16RAM16},
             {3, ROM_LOC, NEAR_RANGE, I_IND24ROM16}, {4, ROM_LOC, FAR_RANGE, I_IND32ROM24},
             {7, RAM_LOC, FAR_RANGE, I_INDXRAM16},   {9, ROM_LOC, FAR_RANGE, I_INDXROM24}};
  // The opcode combines the object's size with the width of its address: near and far data memory
  // use 8 and 16 bits, near and far program memory 16 and 24. Sizes such as 7 and 9 fall to the X
  // opcodes, where only the size field still tells how many bytes are meant.
  for (const auto& r : ind) {
    pcodell_t* p = ll_indir(cnst(CT_UNSIGNED_INT, 0x100), r.size, r.location, r.range);
    EXPECT_EQ(p->opcode, r.opcode);
    EXPECT_EQ(p->data.expr.size, r.size);
    EXPECT_EQ(p->data.expr.flags & PCODELL_LVALUE, PCODELL_LVALUE);
    pcodellFreeTree(p);
  }
}

TEST_F(Trees, Conversions) {
  type_t* int32s = type_copy(long_int_type);
  type_t* uint16 = ll_get_constant_type(CT_UNSIGNED_INT);
  struct {
    const char* what;
    type_t* from;
    type_t* to;
    int opcode;
  } rows[] = {
      {"int to long", type_copy(int_type), int32s, I_C16TO32S},
      {"unsigned int to long", uint16, int32s, I_C16TO32U},
      {"long to char", type_copy(long_int_type), type_copy(char_type), I_C32TO8},
      {"short long to int", type_copy(short_long_int_type), type_copy(int_type), I_C24TO16},
      {"char to float", type_copy(char_type), type_copy(float_type), I_C8STOF},
      {"unsigned int to float", ll_get_constant_type(CT_UNSIGNED_INT), type_copy(float_type), I_C16UTOF},
      {"float to short long", type_copy(float_type), type_copy(short_long_int_type), I_CFTO24},
  };
  for (const auto& r : rows) {
    pcodell_t* p = ll_cast(variable("v", r.from), r.to, 1, "t.c");
    EXPECT_EQ(p->opcode, r.opcode) << r.what;
    EXPECT_TRUE(are_types_compatible(p->type, r.to, 0)) << r.what;
    pcodellFreeTree(p);
  }

  // A near pointer into program memory becomes a far one.
  type_t* near_target = type_copy(char_type);
  near_target->location = ROM_LOC;
  near_target->range = NEAR_RANGE;
  type_t* far_target = type_copy(near_target);
  far_target->range = FAR_RANGE;
  // The near pointer has 2 bytes and the far one 3. An address has no sign, so the added byte must
  // come from the unsigned conversion.
  pcodell_t* p = ll_cast(variable("np", pointer_to(near_target)), pointer_to(far_target), 1, "t.c");
  EXPECT_EQ(p->opcode, I_C16TO24U);
  pcodellFreeTree(p);

  // Constants fold: -1.0 to signed char is the signed char constant -1,
  // to unsigned int an unsigned constant.
  pcodell_t* c = ll_cast(float_cnst(-1.0f), char_type, 1, "t.c");
  EXPECT_EQ(c->opcode, I_CNST8);
  EXPECT_EQ(ctype_of(c), CT_CHAR);
  EXPECT_EQ(value_of(c) & 0xFFu, 0xFFu);
  pcodellFreeTree(c);
  // 40000 is above 32767, so a fold that went through a signed 16-bit value would not hold it.
  c = ll_cast(float_cnst(40000.0f), ll_get_constant_type(CT_UNSIGNED_INT), 1, "t.c");
  EXPECT_EQ(c->opcode, I_CNST16);
  EXPECT_EQ(ctype_of(c), CT_UNSIGNED_INT);
  EXPECT_EQ(value_of(c) & 0xFFFFu, 40000u);
  pcodellFreeTree(c);
  // The fraction is dropped, not rounded: 3.9 becomes 3.
  c = ll_cast(float_cnst(3.9f), ll_get_constant_type(CT_UNSIGNED_INT), 1, "t.c");
  EXPECT_EQ(c->opcode, I_CNST16);
  EXPECT_EQ(ctype_of(c), CT_UNSIGNED_INT);
  EXPECT_EQ(value_of(c) & 0xFFFFu, 3u);
  pcodellFreeTree(c);
  // Only the low byte of 300 survives: 300 - 256 = 44.
  c = ll_cast(cnst(CT_INT, 300), char_type, 1, "t.c");
  EXPECT_EQ(c->opcode, I_CNST8);
  EXPECT_EQ(ctype_of(c), CT_CHAR);
  EXPECT_EQ(value_of(c) & 0xFFu, 44u);
  pcodellFreeTree(c);

  // A pointer never becomes a float, nor a float a pointer.
  pcodell_t* ptr = variable("q", pointer_to(type_copy(char_type)));
  EXPECT_EQ(ll_cast(ptr, float_type, 1, "t.c"), ptr);
  pcodell_t* f = variable("f", type_copy(float_type));
  EXPECT_EQ(ll_cast(f, pointer_to(ram(type_copy(char_type))), 1, "t.c"), f);
  EXPECT_EQ(get_error_count(), 2);
  pcodellFreeTree(ptr);
  pcodellFreeTree(f);
}

TEST_F(Trees, CastCheckWarnsOnlyWhenAsked) {
  type_t* ip = pointer_to(ram(type_copy(int_type)));
  type_t* cp = pointer_to(ram(type_copy(char_type)));
  // The third argument only turns the warning on; it does not change whether the cast is allowed.
  // Refused pairs and the plain float to char cast leave the warning count at 1.
  EXPECT_EQ(ll_can_cast(int_type, ip, 0), 1);
  EXPECT_EQ(get_warning_count(), 0);
  EXPECT_EQ(ll_can_cast(int_type, ip, 1), 1);
  EXPECT_EQ(get_warning_count(), 1);
  EXPECT_EQ(ll_can_cast(cp, cp, 1), 1);  // both plain char: no warning
  EXPECT_EQ(get_warning_count(), 1);
  EXPECT_EQ(ll_can_cast(float_type, ip, 1), 0);
  EXPECT_EQ(ll_can_cast(ip, float_type, 1), 0);
  EXPECT_EQ(ll_can_cast(float_type, char_type, 1), 1);
  EXPECT_EQ(get_warning_count(), 1);
}

TEST_F(Trees, CallsArgumentsConditionalsAndMembers) {
  type_t* ft = type_create();
  ft->type = FUNCTION_TYPE;
  ft->location = ROM_LOC;
  ft->range = NEAR_RANGE;
  // For a function type, next is the return type. A long gives I_CALL32 and a call size of 4.
  ft->next = ram(type_copy(long_int_type));
  pcodell_t* callee = ll_ident(sym_create_symbol("f", ft, LINKAGE_EXTERNAL, SCLASS_EXTERN), 1, "t.c");
  callee->type = pointer_to(ft);
  pcodell_t* a2 = ll_arg(variable("w", type_copy(int_type)), 0, 1, "t.c");
  pcodell_t* a1 = ll_arg(variable("c", type_copy(char_type)), 0, 1, "t.c");
  pcodell_t* placeholder = ll_arg(variable("z", type_copy(int_type)), 1, 1, "t.c");
  EXPECT_EQ(a2->opcode, I_ARG16);
  EXPECT_EQ(placeholder->opcode, I_ARGNOP);
  // Arguments are chained through left and end in a no-operation statement. ll_call walks this
  // chain to add up the sizes: 2 for the int and 1 for the char make 3, while the I_ARGNOP
  // argument adds nothing although its type is int.
  a2->left = a1;
  a1->left = placeholder;
  placeholder->left = ll_nop_statement(1, "t.c");
  pcodell_t* call = ll_call(callee, a2, 1, "t.c");
  EXPECT_EQ(call->opcode, I_CALL32);
  EXPECT_EQ(call->data.call.arg_size, 3);
  EXPECT_EQ(call->size, 4);
  pcodellFreeTree(call);

  symbol_t* else_label = sym_temp_label(1, "t.c");
  symbol_t* end_label = sym_temp_label(1, "t.c");
  pcodell_t* cond = ll_conditional(variable("t", type_copy(char_type)), variable("x", type_copy(int_type)),
                                   variable("y", type_copy(int_type)), else_label, end_label, 1, "t.c");
  EXPECT_EQ(cond->opcode, I_COND16);
  EXPECT_EQ(cond->data.cond.else_label, else_label);
  // The labels are woven into the tree so that walking it places them in order: the separator
  // carries the end label to go to, the else label stands under its right side, and the end label
  // comes last, to the right of I_LEFT. The assertion guards the pointers followed below.
  ASSERT_EQ(cond->right->opcode, I_LEFT);
  const pcodell_t* sep = cond->right->left;
  EXPECT_EQ(sep->opcode, I_CONDSEP);
  EXPECT_EQ(sep->data.cond.end_label, end_label);
  EXPECT_EQ(sep->right->opcode, I_RIGHT);
  EXPECT_EQ(sep->right->left->data.label.sym, else_label);
  EXPECT_EQ(cond->right->right->data.label.sym, end_label);
  pcodellFreeTree(cond);

  // A whole member of a structure at a constant address folds into the address.
  su_member member{};
  member.name = const_cast<char*>("m");
  member.type = ram(type_copy(int_type));
  member.offset = 4;
  type_t* st = ram(type_create());
  st->type = SUE_TYPE;
  pcodell_t* address = cnst(CT_UNSIGNED_INT, 0x100);
  address->type = pointer_to(st);
  pcodell_t* s = ll_indir(address, 6, RAM_LOC, FAR_RANGE);
  s->type = type_copy(st);
  // The address 0x100 plus the offset 4 gives 0x104. The result is the member's address, a
  // constant of type pointer to int, and not the value stored there.
  pcodell_t* folded = ll_member_access(s, &member, 1, "t.c");
  ASSERT_TRUE(is_pcodell_constant(folded));
  EXPECT_EQ(value_of(folded), 0x104u);
  ASSERT_EQ(folded->type->type, POINTER_TYPE);
  EXPECT_TRUE(are_types_compatible(folded->type->next, int_type, 0));
  pcodellFreeTree(folded);

  // A bit field of a structure in access RAM, and the lvalue bit of a member
  // of a call's result.
  member.is_bitfield = 1;
  member.bit_offset = 3;
  member.bit_width = 2;
  member.type = type_copy(char_type);
  pcodell_t* sv = variable("sv", type_copy(st));
  // Changing the range after the variable is built is enough, because the bit-field opcode follows
  // the structure's type: near data memory gives I_BITFRAM8.
  sv->type->range = NEAR_RANGE;
  pcodell_t* bits = ll_member_access(sv, &member, 1, "t.c");
  EXPECT_EQ(bits->opcode, I_BITFRAM8);
  EXPECT_EQ(bits->data.expr.member.bit_offset, 3);
  EXPECT_EQ(bits->data.expr.member.bit_size, 2);
  EXPECT_EQ(bits->data.expr.member.is_signed, 1);
  // The access node becomes the child of a new indirection, so freeing that releases the structure
  // operand as well.
  pcodellFreeTree(ll_indir(bits, 1, RAM_LOC, NEAR_RANGE));

  // The same member is used again as a whole one, now of type char, hence the size 1 below.
  member.is_bitfield = 0;
  pcodell_t* returned = pcodell_create(I_CALLX, ll_nop_statement(1, "t.c"), nullptr, 1, "t.c");
  returned->type = type_copy(st);
  pcodell_t* of_call = ll_indir(ll_member_access(returned, &member, 1, "t.c"), 1, RAM_LOC, FAR_RANGE);
  // An indirection normally carries the lvalue bit. It must be missing here, because a structure
  // returned by a call is a temporary value and cannot be assigned to.
  EXPECT_EQ(of_call->data.expr.flags & PCODELL_LVALUE, 0);
  pcodellFreeTree(of_call);
}

TEST_F(Trees, SizesOfTypes) {
  type_t* near_rom = type_copy(char_type);
  near_rom->location = ROM_LOC;
  near_rom->range = NEAR_RANGE;
  type_t* far_rom = type_copy(near_rom);
  far_rom->range = FAR_RANGE;
  type_t* array = type_create();
  array->type = ARRAY_TYPE;
  array->data.array.count = 5;
  array->next = type_copy(long_int_type);
  // The copy is taken before its count is cleared, so array keeps 5 elements.
  type_t* unsized = type_copy(array);
  unsized->data.array.count = 0;
  struct {
    const type_t* type;
    int size;
  } rows[] = {{void_type, 0},          {char_type, 1},  {int_type, 2},          {short_int_type, 2},
              {short_long_int_type, 3}, {long_int_type, 4}, {double_type, 4},     {pointer_to(ram(type_copy(int_type))), 2},
              {pointer_to(near_rom), 2}, {pointer_to(far_rom), 3}, {array, 20},  {unsized, 4}};
  // A pointer's size depends on where its target lives: 2 bytes for data memory and near program
  // memory, 3 for far program memory. Five longs take 5 * 4 = 20 bytes, and an array with a count
  // of 0 has the size of one element, 4.
  for (const auto& r : rows) EXPECT_EQ(ll_sizeof_type(r.type), r.size);
  EXPECT_EQ(ll_get_frame_pointer_size(), 1);
  stack_multi_bank_flag = 1;
  EXPECT_EQ(ll_get_frame_pointer_size(), 2);
  // The flag is global, so it is put back for the tests that run later in the same process.
  stack_multi_bank_flag = 0;
}

}  // namespace
