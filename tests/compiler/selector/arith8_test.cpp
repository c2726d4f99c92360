// The 8-bit operator rules on translator-shaped trees: the code that add,
// and, or, xor, subtraction, multiplication, division and remainder by
// constants and the increments and decrements through pointers produce,
// and what that code computes on the model core for operands in every
// place, compared with C arithmetic.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arith8_support.h"
#include "compiler/front/const.h"
#include "compiler/selector/engine.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace arith8_test {
namespace {

using a8test::At;
using a8test::c8;
using a8test::code_of;
using a8test::cop_node;
using a8test::Operand;
using a8test::operand;
using seltest::node;
using Lines = std::vector<std::string>;

// The step test runs through these five places and switches to the ROM opcodes for At::Rom. The
// other runs take their places from kPlaces, which adds a value in W.
const At kAll[] = {At::Ram8, At::Ram16, At::Stack, At::Fsr0, At::Rom};

// x in the access bank, y banked, s in the stack frame at offset 3; r is
// where a value is stored.
Operand X() { return operand(At::Ram8, 1, "x"); }
// Expected code for y starts with a bank selection, and the last instruction operand is then 1
// (use the selected bank) instead of 0 (access bank).
Operand Y() { return operand(At::Ram16, 1, "y"); }
// The offset 3 turns up as the address in the expected text, as in `comf 3, 0, 0`, so changing it
// here means changing those lines too.
Operand S() { return operand(At::Stack, 1, "s", 3); }
// P and T share the name t and are both reached through the pointer variable t_p. The place
// decides whether that pointer is loaded into FSR0 or into TBLPTR.
Operand P() { return operand(At::Fsr0, 1, "t"); }
Operand T() { return operand(At::Rom, 1, "t"); }
Operand R() { return operand(At::Ram8, 1, "r"); }

pcodell_t* add(pcodell_t* a, pcodell_t* b) { return cop_node(I_cop8, B_ADD, a, b); }
pcodell_t* cop(int c, pcodell_t* a, pcodell_t* b) { return cop_node(I_cop8, c, a, b); }
// Storing into r gives the value a consumer. A value computed in W then ends in `movwf r, 0`,
// while a plain variable can be copied by one MOVFF without passing through W.
pcodell_t* into_r(pcodell_t* value) { return a8test::store_into(R(), value); }
// The condition is the tested byte itself, so the expected branch is BNZ: the jump to L is taken
// when the value is not zero.
pcodell_t* branch_on(pcodell_t* value) {
  pcodell_t* p = node(I_IF, node(I_TST8, value));
  p->data.jmp.label = seltest::label("L");
  return p;
}

// The code that loads FSR0 and TBLPTR from the pointer variables t_p.
const Lines kLoadFsr0 = {"movff t_p -> FSR0L", "movff t_p + 1 -> FSR0L + 1"};

// The head is taken by value, so appending the tail leaves shared constants such as kLoadFsr0 and
// kW unchanged.
Lines with(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The tree is held as a function, so a row in a static table builds nothing until its test runs.
struct CodeCase {
  const char* what;
  std::function<pcodell_t*()> tree;
  Lines code;
};

// One fixture serves all the tables below. Each table is instantiated under its own prefix, and a
// failing row is identified by its `what` text.
class Code8 : public ::testing::TestWithParam<CodeCase> {};

// The whole list of lines is compared, so an extra instruction, a missing one or a changed order
// fails even where the computed value would be the same.
TEST_P(Code8, Statement) { EXPECT_EQ(code_of(GetParam().tree()), GetParam().code) << GetParam().what; }

// In the expected lines the first number after the file register is the destination (0 for W, 1
// for the register itself) and the second is the bank choice. Adding 255 is subtracting 1 modulo
// 256: 0x35 + 0xff = 0x134, whose low byte is 0x34, hence DECF. In the last row ADDWF has already
// set the Z flag, so BNZ can follow it directly.
const CodeCase kAddLogic[] = {
    {"x + 1 is one INCF into W", [] { return into_r(add(X().tree(), c8(1))); }, {"incf x, 0, 0", "movwf r, 0"}},
    {"1 + x too", [] { return into_r(add(c8(1), X().tree())); }, {"incf x, 0, 0", "movwf r, 0"}},
    {"x + 255 is DECF", [] { return into_r(add(X().tree(), c8(255))); }, {"decf x, 0, 0", "movwf r, 0"}},
    {"x ^ 255 is COMF", [] { return into_r(cop(B_XOR, X().tree(), c8(255))); }, {"comf x, 0, 0", "movwf r, 0"}},
    {"a banked operand selects its bank first", [] { return into_r(add(Y().tree(), c8(1))); },
     {"movlb high( y )", "incf y, 0, 1", "movwf r, 0"}},
    {"a stack slot is addressed by its offset", [] { return into_r(cop(B_XOR, c8(0xff), S().tree())); },
     {"comf 3, 0, 0", "movwf r, 0"}},
    {"a byte through FSR0 is INDF0", [] { return into_r(add(P().tree(), c8(0xff))); },
     with(kLoadFsr0, {"decf INDF0, 0, 0", "movwf r, 0"})},
    {"x & 255, x | 0, x ^ 0 and x + 0 of a variable are the variable",
     [] { return into_r(add(cop(B_XOR, cop(B_OR, cop(B_AND, X().tree(), c8(255)), c8(0)), c8(0)), c8(0))); },
     {"movff x -> r"}},
    {"of two equally cheap operand orders the lower rule loads the banked operand into W",
     [] { return into_r(add(X().tree(), Y().tree())); },
     {"movlb high( y )", "movf y, 0, 1", "addwf x, 0, 0", "movwf r, 0"}},
    {"x | 0 of a value in W costs nothing",
     [] { return into_r(cop(B_OR, add(X().tree(), Y().tree()), c8(0))); },
     {"movlb high( y )", "movf y, 0, 1", "addwf x, 0, 0", "movwf r, 0"}},
    {"x & 255 of a value in W is ANDLW 255",
     [] { return into_r(cop(B_AND, add(X().tree(), Y().tree()), c8(255))); },
     {"movlb high( y )", "movf y, 0, 1", "addwf x, 0, 0", "andlw 255", "movwf r, 0"}},
    {"x & 0 is not folded: the constant is loaded and ANDed",
     [] { return into_r(cop(B_AND, X().tree(), c8(0))); }, {"movlw 0", "andwf x, 0, 0", "movwf r, 0"}},
    {"the W operand's code comes last in both operand orders",
     [] { return into_r(cop(B_OR, S().tree(), add(X().tree(), c8(1)))); },
     {"incf x, 0, 0", "iorwf 3, 0, 0", "movwf r, 0"}},
    {"a zero test of an operation's result needs no instruction of its own",
     [] { return branch_on(add(X().tree(), Y().tree())); },
     {"movlb high( y )", "movf y, 0, 1", "addwf x, 0, 0", "BNZ ->L"}},
};
// The index in the generated test name is the row's position in the table, so inserting a row
// renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(AddLogic, Code8, ::testing::ValuesIn(kAddLogic));

// 255 - x is formed as -(x + 1): for x = 0x35, INCF gives 0x36 and NEGF gives 0xca, which is 255 -
// 53. W - 5 becomes W + 251, as 256 - 5 = 251. SUBFWB computes W - f minus a borrow, and a set
// carry means no borrow, so BSF on STATUS bit 0 has to come before it.
const CodeCase kSubtract[] = {
    {"x - 1 is DECF", [] { return into_r(node(I_SUB8, X().tree(), c8(1))); }, {"decf x, 0, 0", "movwf r, 0"}},
    {"x - 255 is INCF", [] { return into_r(node(I_SUB8, X().tree(), c8(255))); }, {"incf x, 0, 0", "movwf r, 0"}},
    {"255 - x is INCF and NEGF WREG", [] { return into_r(node(I_SUB8, c8(255), X().tree())); },
     {"incf x, 0, 0", "negf WREG, 0", "movwf r, 0"}},
    {"x - 5 ties with loading 5 and subtracting it from x; the lower rule stays",
     [] { return into_r(node(I_SUB8, X().tree(), c8(5))); }, {"movlw 5", "subwf x, 0, 0", "movwf r, 0"}},
    {"W - 5 adds the complement",
     [] { return into_r(node(I_SUB8, add(X().tree(), c8(3)), c8(5))); },
     {"movlw 3", "addwf x, 0, 0", "addlw 251", "movwf r, 0"}},
    {"5 - x sets the carry and subtracts from W", [] { return into_r(node(I_SUB8, c8(5), X().tree())); },
     {"movlw 5", "bsf STATUS, 0, 0", "subfwb x, 0, 0", "movwf r, 0"}},
    {"x - 0 of a program-memory byte is the byte",
     [] { return into_r(node(I_SUB8, T().tree(), c8(0))); },
     {"movff t_p -> TBLPTRL", "movff t_p + 1 -> TBLPTRL + 1", "tblrd", "movf TABLAT, 0, 0", "movwf r, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Subtract, Code8, ::testing::ValuesIn(kSubtract));

// A byte that has to be computed and so is left in W. The constant 3 has no short form, whereas
// adding 1 or 255 would become INCF or DECF and no longer match kW.
pcodell_t* in_w() { return add(X().tree(), c8(3)); }
// This is the code of in_w(). The two must be changed together, since the multiply and divide
// tables put these lines in front of their own.
const Lines kW = {"movlw 3", "addwf x, 0, 0"};

// Of a W form and a hardware multiply of equal cost the multiply, the lower
// rule, stays: W * 4, W * 16, W * 0x80 and the negated powers of two go
// through MULLW; only W * 2 and W * 0 are cheaper in W.
const CodeCase kMultiply[] = {
    {"two access-bank bytes: the left one into W, MULWF the right one",
     [] { return into_r(node(I_MUL8U, X().tree(), operand(At::Ram8, 1, "c").tree())); },
     {"movf x, 0, 0", "mulwf c, 0", "movf PRODL, 0, 0", "movwf r, 0"}},
    {"a stack-slot factor is MULWF [k]", [] { return into_r(node(I_MUL8S, in_w(), S().tree())); },
     with(kW, {"mulwf 3, 0", "movf PRODL, 0, 0", "movwf r, 0"})},
    {"a factor of 1 in place is the factor", [] { return into_r(node(I_MUL8S, c8(1), Y().tree())); },
     {"movff y -> r"}},
    {"W * 2 adds W to itself; W * 4 ties with MULLW", [] { return into_r(node(I_MUL8U, node(I_MUL8S, in_w(), c8(2)), c8(4))); },
     with(kW, {"addwf WREG, 0, 0", "mullw 4", "movf PRODL, 0, 0", "movwf r, 0"})},
    {"W * 16 ties with MULLW", [] { return into_r(node(I_MUL8S, c8(16), in_w())); },
     with(kW, {"mullw 16", "movf PRODL, 0, 0", "movwf r, 0"})},
    {"W * 0 clears W", [] { return into_r(node(I_MUL8U, in_w(), c8(0))); }, with(kW, {"clrf WREG, 0", "movwf r, 0"})},
    {"W * 3 multiplies by the literal", [] { return into_r(node(I_MUL8S, in_w(), c8(3))); },
     with(kW, {"mullw 3", "movf PRODL, 0, 0", "movwf r, 0"})},
    {"a banked byte times -1 is copied to its destination and negated there",
     [] { return into_r(node(I_MUL8S, Y().tree(), c8(0xff))); }, {"movff y -> r", "movlb high( r )", "negf r, 0"}},
    {"an access-bank byte times -1 needs no bank selection",
     [] { return into_r(node(I_MUL8S, X().tree(), c8(0xff))); }, {"movff x -> r", "negf r, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Multiply, Code8, ::testing::ValuesIn(kMultiply));

// By 16, 0xa5 is masked to 0xa0 and its halves are swapped to 0x0a, which is 165 / 16 = 10. By
// 0x80, the mask leaves bit 7 and rotating left without carry moves it to bit 0, so 0xa5 gives 1.
// The mask has to come first, or the dropped bits would land in the result. By 8, the remainder is
// the low three bits: 0xa5 & 7 = 5.
const CodeCase kDivide[] = {
    {"a byte through FSR0 divided by 1 is the byte", [] { return into_r(node(I_DIV8U, P().tree(), c8(1))); },
     with(kLoadFsr0, {"movf INDF0, 0, 0", "movwf r, 0"})},
    {"a remainder by 1 is 0; the FSR0 load stays", [] { return into_r(node(I_MOD8U, P().tree(), c8(1))); },
     with(kLoadFsr0, {"clrf r, 0"})},
    {"a signed remainder by -1 is 0", [] { return into_r(node(I_MOD8S, S().tree(), c8(0xff))); }, {"clrf r, 0"}},
    {"a signed quotient of W by -1 negates W", [] { return into_r(node(I_DIV8S, in_w(), c8(0xff))); },
     with(kW, {"negf WREG, 0", "movwf r, 0"})},
    {"an unsigned quotient by 16 masks and swaps", [] { return into_r(node(I_DIV8U, in_w(), c8(16))); },
     with(kW, {"andlw 240", "swapf WREG, 1, 0", "movwf r, 0"})},
    {"an unsigned quotient by 0x80 rotates bit 7 down", [] { return into_r(node(I_DIV8U, X().tree(), c8(0x80))); },
     {"movf x, 0, 0", "andlw 128", "rlncf WREG, 1, 0", "movwf r, 0"}},
    {"an unsigned remainder by 8 masks", [] { return into_r(node(I_MOD8U, X().tree(), c8(8))); },
     {"movf x, 0, 0", "andlw 7", "movwf r, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Divide, Code8, ::testing::ValuesIn(kDivide));

// There is no operand for the amount: the opcode alone fixes the direction and whether the old or
// the new value is handed on.
pcodell_t* step(int op, pcodell_t* object) { return node(op, object); }

// Where the value is used, a post form reads the byte into W before changing it, and a pre form
// changes it first. For program memory the change is made in TABLAT between the table read and the
// table write, so the place of `movf TABLAT, 0, 0` relative to the INCF or DECF decides which byte
// is handed on. As a statement the read of the old value drops out. In the branch row INCF sets Z
// from the new value, so no separate test is needed.
const CodeCase kSteps[] = {
    {"x = (*p)++ through a banked pointer: one bank selection, the old value in W",
     [] { return into_r(step(I_PSTINC8RAM, Y().tree())); },
     {"movlb high( y )", "movf y, 0, 1", "incf y, 1, 1", "movwf r, 0"}},
    {"(*p)-- as a statement through FSR0 is one DECF", [] { return step(I_PSTDEC8RAM, P().tree()); },
     with(kLoadFsr0, {"decf INDF0, 1, 0"})},
    {"if (++*p) branches on the Z flag of the increment", [] { return branch_on(step(I_PREINC8RAM, X().tree())); },
     {"incf x, 1, 0", "BNZ ->L"}},
    {"a pre-decrement of a program-memory byte hands on TABLAT",
     [] { return into_r(step(I_PREDEC8ROM, T().tree())); },
     {"movff t_p -> TBLPTRL", "movff t_p + 1 -> TBLPTRL + 1", "tblrd", "decf TABLAT, 1, 0", "tblwt",
      "movf TABLAT, 0, 0", "movwf r, 0"}},
    {"a post-increment of a program-memory byte keeps the old byte in W",
     [] { return into_r(step(I_PSTINC8ROM, T().tree())); },
     {"movff t_p -> TBLPTRL", "movff t_p + 1 -> TBLPTRL + 1", "tblrd", "movf TABLAT, 0, 0", "incf TABLAT, 1, 0",
      "tblwt", "movwf r, 0"}},
    {"a pre-increment of a stack slot hands on the slot", [] { return into_r(step(I_PREINC8RAM, S().tree())); },
     {"incf 3, 1, 0", "movsf 3 -> r"}},
};
INSTANTIATE_TEST_SUITE_P(Steps, Code8, ::testing::ValuesIn(kSteps));

// --- what the code computes --------------------------------------------------

// An operator applied to two bytes as C does it (the result's low byte).
struct Operator {
  const char* name;
  // Several operators share I_cop8 and are told apart by `cop`. The others have an opcode of their
  // own and leave `cop` at 0.
  int opcode;
  int cop;
  // The reference result. It takes raw bytes, so the signed operators convert them to int8_t
  // themselves.
  uint8_t (*c)(uint8_t, uint8_t);
};

// The operands are promoted to int and the cast keeps the low byte, so 0xff + 0x02 = 0x101 is
// expected as 0x01.
const Operator kAdd{"+", I_cop8, B_ADD, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b); }};
const Operator kAnd{"&", I_cop8, B_AND, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); }};
const Operator kOr{"|", I_cop8, B_OR, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); }};
const Operator kXor{"^", I_cop8, B_XOR, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a ^ b); }};
const Operator kSub{"-", I_SUB8, 0, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a - b); }};
// The low byte of a product does not depend on the sign: 0xff * 0x02 is -2 or 510, and both end in
// 0xfe. kMulS and kMulU therefore expect equal bytes and differ in the opcode, and so in the rules
// they exercise.
const Operator kMulS{"* signed", I_MUL8S, 0, [](uint8_t a, uint8_t b) {
                       return static_cast<uint8_t>(static_cast<int8_t>(a) * static_cast<int8_t>(b));
                     }};
const Operator kMulU{"* unsigned", I_MUL8U, 0, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * b); }};
// The division is done in int, so -128 / -1 is 128 and becomes 0x80 without overflow. The divisor
// must not be 0; the callers pass 1 and 0xff.
const Operator kDivS{"/ signed", I_DIV8S, 0, [](uint8_t a, uint8_t b) {
                       return static_cast<uint8_t>(static_cast<int8_t>(a) / static_cast<int8_t>(b));
                     }};
// b must not be 0 here or in kModU. The constants used with them are powers of two starting at 1.
const Operator kDivU{"/ unsigned", I_DIV8U, 0, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a / b); }};
const Operator kModS{"% signed", I_MOD8S, 0, [](uint8_t a, uint8_t b) {
                       return static_cast<uint8_t>(static_cast<int8_t>(a) % static_cast<int8_t>(b));
                     }};
const Operator kModU{"% unsigned", I_MOD8U, 0, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a % b); }};

// Where an operand of the runs is: one of the five places, or W (a sum
// with a byte that holds 0).
struct Place {
  // When this is set, `at` tells where the byte lies that is summed into W, not where the operand
  // itself ends up.
  bool in_w;
  At at;
};
// The pair test takes 36 ordered pairs from this table and drops the 4 in which both sides need a
// pointer register, which leaves 32 for each operator.
const Place kPlaces[] = {{false, At::Ram8}, {false, At::Ram16}, {false, At::Stack},
                         {false, At::Fsr0}, {false, At::Rom},   {true, At::Ram8}};
std::string place_name(const Place& pl) { return pl.in_w ? "W" : a8test::at_name(pl.at); }

// For a value in W the tree is the sum of `held` and a variable that holds 0. A constant 0 would
// not do, because x + 0 of a variable is reduced to the variable and nothing would pass through W.
struct Value {
  Operand held;
  // It is filled in for all places but enters the tree only when in_w is set.
  Operand zero;
  bool in_w;
  pcodell_t* tree() const { return in_w ? add(held.tree(), zero.tree()) : held.tree(); }
  // The zero variable has to be written for each run as well, since the sum equals v only while
  // that byte is 0.
  void set(cgtest::Machine& m, uint8_t v) const {
    held.set(m, v);
    if (in_w) zero.set(m, 0);
  }
};
// k is the frame offset for a stack operand, and two values in one tree need different ones. Both
// may name their second byte "zero", which does no harm because both set it to 0.
Value value_at(const Place& pl, const char* name, int32_t k) {
  return {operand(pl.at, 1, name, k), operand(At::Ram8, 1, "zero"), pl.in_w};
}

// The opcode is tested as well as `cop`, so that an I_cop8 node gets its operator through cop_node
// even if that operator's code is 0.
pcodell_t* apply(const Operator& op, pcodell_t* a, pcodell_t* b) {
  return op.cop || op.opcode == I_cop8 ? cop_node(op.opcode, op.cop, a, b) : node(op.opcode, a, b);
}

// The values cover zero, one, the signed limits 0x7f and 0x80, and all bits set. The runs use
// fixed counts and index sums such as 7 - i and i * 2 + 1, so the table has to keep at least eight
// entries, and reordering it changes which pairs are tested.
const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x35, 0x7f, 0x80, 0xa5, 0xff};

// r = a op c and r = c op a for constants that have forms of their own and
// for others. Where `library` says so the operation has no in-line form and
// calls the run-time library, which the model does not run.
using LibraryCase = bool (*)(const Place&, uint8_t);
// Every combination of place, constant and side gets a tree of its own, which is run on all eight
// bytes. With `both_sides` false the constant is only the right operand, as the division tests
// need.
void check_constant_forms(const Operator& op, const std::vector<uint8_t>& constants, bool both_sides,
                          LibraryCase library = nullptr) {
  for (const Place& pl : kPlaces) {
    for (uint8_t k : constants) {
      for (int left = 0; left < (both_sides ? 2 : 1); ++left) {
        Value a = value_at(pl, "a", 2);
        Operand r = R();
        pcodell_t* e = left ? apply(op, c8(k), a.tree()) : apply(op, a.tree(), c8(k));
        // Without a predicate no library call is expected in any place.
        const bool calls = library != nullptr && library(pl, k);
        const std::string what = left ? std::to_string(k) + " " + op.name + " " + place_name(pl)
                                      : place_name(pl) + " " + op.name + " " + std::to_string(k);
        // The lambdas refer to the locals of this pass and are meant to be used within this call.
        // The count 8 is the length of kBytes.
        a8test::run_each(
            a8test::store_into(r, e), 8, [&](cgtest::Machine& m, int i) { a.set(m, kBytes[i]); },
            [&](cgtest::Machine& m, int i) {
              // This checks both ways: an unexpected call fails, and so does in-line code where a
              // call was predicted. The latter shows when a new rule makes the predicate out of
              // date.
              EXPECT_EQ(!m.calls.empty(), calls) << what;
              if (calls) return;
              // The side matters for subtraction: with k = 5 and the byte 0x35, the constant on
              // the left gives 0xd0 and on the right 0x30.
              const uint8_t want = left ? op.c(k, kBytes[i]) : op.c(kBytes[i], k);
              EXPECT_EQ(r.get(m), want) << what << " with " << int(kBytes[i]);
            });
      }
    }
  }
}

// The list holds the powers of two, their negatives modulo 256 (0xf8 is -8, 0xc0 is -64), the
// identities 0, 1 and 0xff, and values such as 3, 5, 0x7f and 0xf7 that are neither a power nor a
// negated one.
const std::vector<uint8_t> kConstants = {0,    1,    2,    3,    4,    5,    8,    16,   32,   64,
                                         0x7f, 0x80, 0xc0, 0xe0, 0xf0, 0xf7, 0xf8, 0xfc, 0xfe, 0xff};
// These are all the powers of two that fit in a byte. Zero must stay out, because the list is used
// for divisors.
const std::vector<uint8_t> kPowers = {1, 2, 4, 8, 16, 32, 64, 128};

TEST(Run8, AddAndOrXorWithConstantsOnEitherSide) {
  for (const Operator* op : {&kAdd, &kAnd, &kOr, &kXor}) check_constant_forms(*op, kConstants, true);
}

TEST(Run8, SubtractionOfAndFromConstants) { check_constant_forms(kSub, kConstants, true); }

// No library predicate is passed, so a multiplication that turned into a call would fail here for
// any of the constants.
TEST(Run8, MultiplicationByConstants) {
  for (const Operator* op : {&kMulS, &kMulU}) check_constant_forms(*op, kConstants, true);
}

TEST(Run8, DivisionAndRemainderByConstantsWithoutADivision) {
  // A dividend in W has no form for the divisor 1: it goes to the
  // library. Its remainder by 1 (and a signed one by -1) is 0 in W.
  LibraryCase one_in_w = [](const Place& pl, uint8_t k) { return pl.in_w && k == 1; };
  check_constant_forms(kDivU, kPowers, false, one_in_w);
  check_constant_forms(kModU, kPowers, false);
  // To the signed operators 0xff is -1, so 0x35 / 0xff is expected as 0xcb, which is -53. The
  // unsigned lists leave 0xff out, as it is no power of two.
  check_constant_forms(kDivS, {1, 0xff}, false, one_in_w);
  check_constant_forms(kModS, {1, 0xff}, false);
}

TEST(Run8, TwoVariablesInEveryPairOfPlaces) {
  const Operator* ops[] = {&kAdd, &kAnd, &kOr, &kXor, &kSub, &kMulS, &kMulU};
  for (const Operator* op : ops) {
    for (const Place& pa : kPlaces) {
      for (const Place& pb : kPlaces) {
        // One value at a time goes through FSR0 or TBLPTR.
        const bool pointer_a = !pa.in_w && (pa.at == At::Fsr0 || pa.at == At::Rom);
        // A value in W does not count as a pointer operand, whatever its `at` says.
        const bool pointer_b = !pb.in_w && (pb.at == At::Fsr0 || pb.at == At::Rom);
        if (pointer_a && pointer_b) continue;
        Value a = value_at(pa, "a", 2);
        Value b = value_at(pb, "b", 5);
        Operand r = R();
        // The four runs pair 0x02 with 0xff, 0x35 with 0xa5, 0x7f with 0x80 and 0x80 with 0x7f, so
        // additions that carry and subtractions that borrow both occur.
        a8test::run_each(
            a8test::store_into(r, apply(*op, a.tree(), b.tree())), 4,
            [&](cgtest::Machine& m, int i) {
              a.set(m, kBytes[i + 2]);
              b.set(m, kBytes[7 - i]);
            },
            [&](cgtest::Machine& m, int i) {
              EXPECT_EQ(r.get(m), op->c(kBytes[i + 2], kBytes[7 - i]))
                  << place_name(pa) << " " << op->name << " " << place_name(pb);
            });
      }
    }
  }
}

TEST(Run8, IncrementsAndDecrementsInEveryPlace) {
  struct Step {
    int ram_op;
    int delta;
    bool post;
  };
  const Step steps[] = {{I_PREINC8RAM, 1, false}, {I_PSTINC8RAM, 1, true}, {I_PREDEC8RAM, -1, false},
                        {I_PSTDEC8RAM, -1, true}};
  for (const Step& st : steps) {
    for (At at : kAll) {
      // The ROM opcode is found by distance, which holds only while the four ROM opcodes follow
      // each other in the same order and spacing as the four RAM ones.
      const int op = at == At::Rom ? st.ram_op + (I_PREINC8ROM - I_PREINC8RAM) : st.ram_op;
      for (int used = 0; used < 3; ++used) {
        // As a statement, as a value stored into r, and as a branch condition
        // that stores 1 into r when the value tested is not zero.
        Operand o = operand(at, 1, "o", 6);
        Operand r = R();
        pcodell_t* tree = nullptr;
        if (used == 0) tree = step(op, o.tree());
        if (used == 1) tree = a8test::store_into(r, step(op, o.tree()));
        // The branch tests for zero through I_LNOT and jumps over the store. I_RIGHT keeps its two
        // sides in sequence, so nesting it gives branch, store, label; any other order would put
        // the label where the skip does not pass the store.
        if (used == 2) {
          pcodell_t* test = node(I_TST8, step(op, o.tree()));
          pcodell_t* set_r = a8test::store_into(r, c8(1));
          symbol_t* skip = seltest::label("skip");
          pcodell_t* branch = node(I_IF, node(I_LNOT, test));
          branch->data.jmp.label = skip;
          pcodell_t* place = node(I_LABEL);
          place->data.label.sym = skip;
          tree = node(I_RIGHT, node(I_RIGHT, branch, set_r), place);
        }
        // The bytes are 0x01, 0x35, 0x80 and 0xff. The first becomes 0 when decremented and the
        // last when incremented, so the zero branch is taken in both directions.
        a8test::run_each(
            tree, 4, [&](cgtest::Machine& m, int i) { o.set(m, kBytes[i * 2 + 1]); },
            [&](cgtest::Machine& m, int i) {
              const uint8_t before = kBytes[i * 2 + 1];
              const uint8_t after = static_cast<uint8_t>(before + st.delta);
              // The object is checked in all three uses, since handing on the right value must not
              // replace the write-back.
              EXPECT_EQ(o.get(m), after) << a8test::at_name(at) << " op " << op << " use " << used;
              // For 0x01 and a post-decrement the object becomes 0, yet the value handed on is 1,
              // so the branch form has to store 1 into r.
              const uint8_t value = st.post ? before : after;
              if (used == 1) {
                EXPECT_EQ(r.get(m), value) << a8test::at_name(at) << " op " << op;
              } else if (used == 2) {
                // On the zero path nothing writes r, so the expected 0 is the content r had before
                // the run.
                EXPECT_EQ(r.get(m), value != 0 ? 1u : 0u) << a8test::at_name(at) << " op " << op;
              }
            });
      }
    }
  }
}

// The W forms of multiplication and division, each run with the constant
// its condition takes, also those that a hardware multiply of equal cost
// keeps from being chosen.
TEST(Run8, EveryInWFormOfMultiplicationAndDivision) {
  struct Form {
    // A rule number in the generated grammar. The formulas below depend on that numbering and have
    // to follow when the rules are renumbered.
    int rule;
    int opcode;
    uint8_t constant;
    bool constant_left;
    const Operator* op;
  };
  std::vector<Form> forms;
  // Signed factors 2 to 64 use rules 616 to 627, an even number for the constant on the right and
  // the next odd one for the constant on the left. The loop stops at 6 because 0x80 is -128 to a
  // signed operator and belongs to the negated powers.
  for (int n = 1; n <= 6; ++n) {
    forms.push_back({614 + 2 * n, I_MUL8S, static_cast<uint8_t>(1u << n), false, &kMulS});
    forms.push_back({615 + 2 * n, I_MUL8S, static_cast<uint8_t>(1u << n), true, &kMulS});
  }
  for (int n = 1; n <= 7; ++n) {
    // This is -(2^n) as a byte: n = 3 gives 0x100 - 8 = 0xf8, and n = 7 gives 0x80.
    const uint8_t negated = static_cast<uint8_t>(0x100u - (1u << n));
    forms.push_back({626 + 2 * n, I_MUL8S, negated, false, &kMulS});
    forms.push_back({627 + 2 * n, I_MUL8S, negated, true, &kMulS});
    forms.push_back({666 + 2 * n, I_MUL8U, static_cast<uint8_t>(1u << n), false, &kMulU});
    forms.push_back({667 + 2 * n, I_MUL8U, static_cast<uint8_t>(1u << n), true, &kMulU});
    forms.push_back({700 + n, I_DIV8U, static_cast<uint8_t>(1u << n), false, &kDivU});
    // One rule takes all the powers for the remainder, so the number does not depend on n.
    forms.push_back({716, I_MOD8U, static_cast<uint8_t>(1u << n), false, &kModU});
  }
  // Factors 2 and 4 have a second pair of rules besides those reached in the loops above, and 0
  // has its pair here. The array order follows the rule numbers.
  const uint8_t small[] = {2, 4, 0};
  for (int i = 0; i < 3; ++i) {
    forms.push_back({642 + 2 * i, I_MUL8S, small[i], false, &kMulS});
    forms.push_back({643 + 2 * i, I_MUL8S, small[i], true, &kMulS});
    forms.push_back({682 + 2 * i, I_MUL8U, small[i], false, &kMulU});
    forms.push_back({683 + 2 * i, I_MUL8U, small[i], true, &kMulU});
  }
  forms.push_back({694, I_DIV8S, 0xff, false, &kDivS});
  for (const Form& f : forms) {
    // With `in_w` set the operand is a sum, which gives the forced rule a value in W to start
    // from.
    Value a = value_at({true, At::Ram8}, "a", 0);
    Operand r = R();
    pcodell_t* e = f.constant_left ? node(f.opcode, c8(f.constant), a.tree()) : node(f.opcode, a.tree(), c8(f.constant));
    pcodell_t* tree = a8test::store_into(r, e);
    // A W form of wreg_Z reaches the store's W through `wreg: wreg_Z`.
    const std::string lhs = genzu::_string[f.rule];
    // The rules are listed in the order they apply at the node e: the form under test first, then
    // the step that passes its result on.
    std::vector<int> rules = {f.rule};
    // Finding the text at position 0 makes this a test for a prefix, so a rule that yields plain
    // wreg gets no extra step.
    if (lhs.rfind("wreg_Z:", 0) == 0) rules.push_back(464);
    ocode* code = a8test::reduce_forcing(tree, e, rules);
    a8test::run_code(
        code, 8, [&](cgtest::Machine& m, int i) { a.set(m, kBytes[i]); },
        [&](cgtest::Machine& m, int i) {
          const uint8_t want = f.constant_left ? f.op->c(f.constant, kBytes[i]) : f.op->c(kBytes[i], f.constant);
          EXPECT_EQ(r.get(m), want) << "rule " << f.rule << " with " << int(kBytes[i]);
        });
    // The code is selected and run in separate steps here, so the tree is freed by hand once the
    // runs are over.
    pcodellFreeTree(tree);
  }
}

// --- labelling --------------------------------------------------------------------

int cost_at(pcodell_t* tree, int nt) {
  // Labelling records the costs in the tree, so the cost is read before the tree is freed. The
  // caller gives the tree away and must not use it again.
  genzu::_label(tree);
  const int c = seltest::cost(tree, nt);
  pcodellFreeTree(tree);
  return c;
}
// Like cost_at, this consumes its tree.
int rule_at(pcodell_t* tree, int nt) {
  genzu::_label(tree);
  const int r = seltest::rule(tree, nt);
  pcodellFreeTree(tree);
  return r;
}
// A negative v keeps its upper bits: -1 is passed as 0xffffffff. Rule 541 can match it only by
// comparing the low byte with 0xff.
pcodell_t* signed_c8(int v) {
  return seltest::constant(I_CNST8, static_cast<uint32_t>(v), CT_CHAR, true);
}

TEST(Label8, ChosenRulesAndCosts) {
  struct Row {
    const char* what;
    pcodell_t* tree;
    // The result wanted from the tree. The same tree can be derived to several of these, each with
    // a rule of its own, so a row is meaningless without it.
    int nt;
    int rule;
  };
  Row rows[] = {
      {"x + (-1) compares the constant as a byte", add(X().tree(), signed_c8(-1)), genzu::wreg_Z_NT, 541},
      {"1 + x takes the mirror rule", add(c8(1), Y().tree()), genzu::wreg_Z_NT, 532},
      {"y | 0: the repeat 495 never wins over 493", cop(B_OR, Y().tree(), c8(0)), genzu::v8ram16_NT, 493},
      {"x | 0 of an access-bank byte is the v8ram16 identity", cop(B_OR, X().tree(), c8(0)), genzu::v8ram16_NT, 493},
      {"x * y of two access-bank bytes: of the mirror pair the lower rule",
       node(I_MUL8S, X().tree(), operand(At::Ram8, 1, "c").tree()), genzu::prodl_NT, 594},
      {"255 - x of a banked byte", node(I_SUB8, c8(255), Y().tree()), genzu::wreg_Z_NT, 581},
      {"a pre-increment through FSR0 is a statement with Z", node(I_PREINC8RAM, P().tree()), genzu::stmt_Z_NT, 743},
      {"the test of a flag-setting statement", node(I_TST8, node(I_PREDEC8RAM, S().tree())), genzu::bnzero_NT, 466},
  };
  // rule_at frees the tree, so each row can be checked once.
  for (Row& r : rows) EXPECT_EQ(rule_at(r.tree, r.nt), r.rule) << r.what;
}

TEST(Label8, ConditionsThatFailAndLeavesThatNothingDerives) {
  // x & 0 and x | 0xff would be constants through dontcare8, which nothing
  // derives: no derivation of icnst at all.
  EXPECT_EQ(cost_at(cop(B_AND, X().tree(), c8(0)), genzu::icnst_NT), BRG_NOT_DERIVABLE);
  // The constant stands on the left here and on the right in the check above, so both operand
  // orders are covered.
  EXPECT_EQ(cost_at(cop(B_OR, c8(0xff), X().tree()), genzu::icnst_NT), BRG_NOT_DERIVABLE);
  // A remainder by 3 is no constant: the rule is priced at its leaf (a
  // banked byte, 0) plus 10000, without its own cost.
  EXPECT_EQ(cost_at(node(I_MOD8U, Y().tree(), c8(3)), genzu::icnst_NT), 10000);
  // The constant's own leaf adds its derivation: an icnst costs 0.
  EXPECT_EQ(cost_at(node(I_MUL8U, in_w(), c8(3)), genzu::prodl_NT), 2 + 1);
}

// A rule reduced although its condition fails stops the compiler where the
// rule re-tests its condition.
using Arith8DeathTest = ::testing::Test;
TEST_F(Arith8DeathTest, RulesThatReTestTheirCondition) {
  struct Row {
    const char* what;
    // EXPECT_DEATH runs its statement in a child process. Building the tree inside that statement
    // keeps it out of the parent, which then has nothing to free.
    std::function<pcodell_t*()> tree;
    // The first entry is the rule whose condition fails, followed by the rules applied above it at
    // the same node.
    std::vector<int> rules;
  };
  // Each constant or operator misses the condition of its forced rule: 0x11 has two bits set where
  // the rule wants one, and 6 is given to the rule for a factor of 2.
  const Row rows[] = {
      {"255 - x with another constant", [] { return node(I_SUB8, c8(7), operand(At::Ram8, 1, "c").tree()); },
       {577, 464, 63}},
      {"W * 2 with another constant", [] { return node(I_MUL8U, in_w(), c8(6)); }, {682, 464, 63}},
      {"o |= one bit with two bits", [] { return cop_node(I_cop8A, B_OR, X().tree(), c8(0x11)); }, {2472, 111, 69}},
      {"o |= one bit with the operator and", [] { return cop_node(I_cop8A, B_AND, X().tree(), c8(0x10)); },
       {2472, 111, 69}},
      {"o -= 0xff with 2", [] { return node(I_SUB8A, Y().tree(), c8(2)); }, {2570, 69}},
      {"a stack slot and a sign-extended W, the non-add form with the operator add",
       [] {
         return cop_node(I_cop16A, B_ADD, operand(At::Stack, 2, "s", 2).tree(), node(I_C8TO16S, in_w()));
       },
       {2708, 75}},
  };
  for (const Row& r : rows) {
    // The message is matched as well as the exit, so a crash for some other reason does not pass,
    // nor does a rule that quietly emits code.
    EXPECT_DEATH(
        {
          pcodell_t* t = r.tree();
          a8test::reduce_forcing(t, t, r.rules);
        },
        "Internal compiler error")
        << r.what;
  }
}

}  // namespace
}  // namespace arith8_test
