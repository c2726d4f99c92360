// The 8-bit compound-assignment rules on translator-shaped trees: the code
// of x op= e for objects reached through pointers, FSR0 and TBLPTR and for
// bit fields, and what that code does on the model core, compared with C.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arith8_support.h"
#include "compiler/selector/engine.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace arith8_assign_test {
namespace {

using a8test::At;
using a8test::c8;
using a8test::code_of;
using a8test::cop_node;
using a8test::Operand;
using a8test::operand;
using seltest::node;
using Lines = std::vector<std::string>;

// check_assignment walks this list, so a place added to At is not covered by the Run8A operator
// tests until it is listed here too.
const At kAll[] = {At::Ram8, At::Ram16, At::Stack, At::Fsr0, At::Rom};

// These build a new Operand on each call, and tree() makes new nodes, because code_of frees the
// tree it is given. P and T share the name "t", which is why both pointer loads below read t_p. S
// sits at frame offset 3, and that offset is the operand the stack cases expect, as in "clrf 3,
// 0".
Operand X() { return operand(At::Ram8, 1, "x"); }
Operand Y() { return operand(At::Ram16, 1, "y"); }
Operand S() { return operand(At::Stack, 1, "s", 3); }
Operand P() { return operand(At::Fsr0, 1, "t"); }
Operand T() { return operand(At::Rom, 1, "t"); }
Operand R() { return operand(At::Ram8, 1, "r"); }

// The four commutative operators share the opcode I_cop8A and differ only in the cop field.
// Subtraction, multiplication, division and remainder have opcodes of their own.
pcodell_t* assign(int cop, pcodell_t* dest, pcodell_t* value) { return cop_node(I_cop8A, cop, dest, value); }
// Storing the result into r makes the value of the assignment used. Without this wrapper the
// assignment is the whole statement and its value is dropped, which can give different code.
pcodell_t* into_r(pcodell_t* value) { return a8test::store_into(R(), value); }
// A value in W: an access-bank byte plus 3.
pcodell_t* in_w() { return cop_node(I_cop8, B_ADD, X().tree(), c8(3)); }
// The code expected for in_w(): the constant is loaded first, then x is added with destination 0,
// which leaves the sum in W. Cases whose value is in_w() begin with these two lines.
const Lines kW = {"movlw 3", "addwf x, 0, 0"};
// The two-byte pointer is copied low byte first. MOVFF goes from register to register and leaves W
// alone.
const Lines kLoadFsr0 = {"movff t_p -> FSR0L", "movff t_p + 1 -> FSR0L + 1"};
const Lines kLoadTblptr = {"movff t_p -> TBLPTRL", "movff t_p + 1 -> TBLPTRL + 1"};

// The head is taken by value, so the shared prefixes kW, kLoadFsr0 and kLoadTblptr are copied and
// stay unchanged for the next case.
Lines with(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A bit field of `width` bits at bit `bit` of a structure reached through
// FSR0 (or TBLPTR, `rom`) from the pointer t_p; or a one-bit field of a
// structure variable in the access bank, banked, or in the stack frame.
pcodell_t* member_of(int op, pcodell_t* structure, int bit, int width, bool is_signed) {
  // The field's place and sign travel in the node itself, not in an operand. The bit offset counts
  // from the least significant bit, so offset 2 with width 3 covers the mask 0x1c.
  pcodell_t* m = node(op, structure);
  m->data.expr.member.bit_offset = bit;
  m->data.expr.member.bit_size = width;
  m->data.expr.member.is_signed = is_signed ? 1 : 0;
  return m;
}
// The operator pair must match the memory: Rom takes the two ROM16 opcodes, any other place the
// two RAM16 ones. The structure operand is the whole indirection node from o.tree(), not the bare
// pointer.
pcodell_t* field_through_pointer(const Operand& o, int bit, int width, bool is_signed) {
  const bool rom = o.at == At::Rom;
  return node(rom ? I_IND8ROM16 : I_IND8RAM16,
              member_of(rom ? I_BITFROM16 : I_BITFRAM16, o.tree(), bit, width, is_signed));
}
// Only the access bank has its own opcode pair here. A banked variable and a stack slot share the
// RAM16 pair and are told apart by the address node that o.tree() puts underneath.
pcodell_t* one_bit_field(const Operand& o, int bit) {
  const bool near = o.at == At::Ram8;
  return node(near ? I_IND8RAM8 : I_IND8RAM16, member_of(near ? I_BITFRAM8 : I_BITFRAM16, o.tree(), bit, 1, false));
}

// The tree is a function rather than a ready node: the tables are filled during static
// initialization, while the tree is built only when its test runs, and code_of then frees it.
struct CodeCase {
  const char* what;
  std::function<pcodell_t*()> tree;
  Lines code;
};

class Code8A : public ::testing::TestWithParam<CodeCase> {};

// The whole list is compared, so an extra, missing or reordered instruction fails the case, a bank
// selection included.
TEST_P(Code8A, Statement) { EXPECT_EQ(code_of(GetParam().tree()), GetParam().code) << GetParam().what; }

// In the expected text the operand before the last is 0 for a result in W and 1 for one in the
// object; a final 1 means banked. AND constants are read by their zero bits: 0xf7 lacks bit 3,
// giving one BCF, and 0xf3 lacks bits 2 and 3, giving two. A 3-bit field at bit 2 has the mask 7
// << 2 = 28, and 227 is its complement, which keeps the other bits. PRODL holds the copy that is
// shifted and merged into the byte, PRODL + 1 the copy that becomes the value.
const CodeCase kCommutative[] = {
    {"o |= 0x10 sets one bit", [] { return assign(B_OR, X().tree(), c8(0x10)); }, {"bsf x, 4, 0"}},
    {"o |= 0x11 has no form of its own", [] { return assign(B_OR, X().tree(), c8(0x11)); },
     {"movlw 17", "iorwf x, 1, 0"}},
    {"o &= 0xf7 clears one bit", [] { return assign(B_AND, X().tree(), c8(0xf7)); }, {"bcf x, 3, 0"}},
    {"o &= 0 clears the byte", [] { return assign(B_AND, X().tree(), c8(0)); }, {"clrf x, 0"}},
    {"o |= 0xff sets it", [] { return assign(B_OR, X().tree(), c8(0xff)); }, {"setf x, 0"}},
    {"o += 1 increments", [] { return assign(B_ADD, X().tree(), c8(1)); }, {"incf x, 1, 0"}},
    {"o += 0xff decrements", [] { return assign(B_ADD, X().tree(), c8(0xff)); }, {"decf x, 1, 0"}},
    {"o ^= 0xff complements", [] { return assign(B_XOR, X().tree(), c8(0xff)); }, {"comf x, 1, 0"}},
    {"o ^= 0x80 toggles a bit of a banked object", [] { return assign(B_XOR, Y().tree(), c8(0x80)); },
     {"movlb high( y )", "btg y, 7, 1"}},
    {"a banked o += 0 emits nothing, not even the bank selection", [] { return assign(B_ADD, Y().tree(), c8(0)); },
     {}},
    {"a stack slot &= 0xf3 clears two bits", [] { return assign(B_AND, S().tree(), c8(0xf3)); },
     {"bcf 3, 2, 0", "bcf 3, 3, 0"}},
    {"a stack slot &= 0xf0 goes through W", [] { return assign(B_AND, S().tree(), c8(0xf0)); },
     {"movlw 240", "andwf 3, 1, 0"}},
    {"a stack slot &= 0 is one CLRF", [] { return assign(B_AND, S().tree(), c8(0)); }, {"clrf 3, 0"}},
    {"a stack slot |= 0x81 sets two bits", [] { return assign(B_OR, S().tree(), c8(0x81)); },
     {"bsf 3, 0, 0", "bsf 3, 7, 0"}},
    {"a program-memory byte |= 0xff is written without a read", [] { return assign(B_OR, T().tree(), c8(0xff)); },
     with(kLoadTblptr, {"setf TABLAT, 0", "tblwt"})},
    {"a program-memory byte += 1 is read, changed and written", [] { return assign(B_ADD, T().tree(), c8(1)); },
     with(kLoadTblptr, {"tblrd", "incf TABLAT, 1, 0", "tblwt"})},
    {"a banked object += W whose value is used keeps the new value in W",
     [] { return into_r(assign(B_ADD, Y().tree(), in_w())); },
     with(kW, {"movlb high( y )", "addwf y, 0, 1", "movwf y, 1", "movwf r, 0"})},
    {"through FSR0 the variable's code, the FSR0 load, then the variable into W",
     [] { return assign(B_XOR, P().tree(), Y().tree()); },
     with(kLoadFsr0, {"movlb high( y )", "movf y, 0, 1", "xorwf INDF0, 1, 0"})},
    {"a program-memory byte &= a stack slot", [] { return assign(B_AND, T().tree(), S().tree()); },
     with(kLoadTblptr, {"movf 3, 0, 0", "tblrd", "andwf TABLAT, 1, 0", "tblwt"})},
    {"an unsigned 3-bit field at bit 2 through FSR0 plus a variable",
     [] { return into_r(assign(B_ADD, field_through_pointer(P(), 2, 3, false), X().tree())); },
     with(kLoadFsr0, {"movf INDF0, 0, 0", "andlw 28", "rrncf WREG, 1, 0", "rrncf WREG, 1, 0", "addwf x, 0, 0",
                      "movwf PRODL, 0", "movf PRODL, 0, 0", "andlw 7", "movwf PRODL, 0", "movwf PRODL + 1, 0",
                      "rlncf PRODL, 1, 0", "rlncf PRODL, 1, 0", "movlw 227", "andwf INDF0, 0, 0",
                      "iorwf PRODL, 0, 0", "movwf INDF0, 0", "movf PRODL + 1, 0, 0", "movwf r, 0"})},
    {"a signed field extends its sign after the extraction and at the end",
     [] { return into_r(assign(B_OR, field_through_pointer(P(), 0, 3, true), X().tree())); },
     with(kLoadFsr0, {"movf INDF0, 0, 0", "andlw 7", "BTFBC WREG+0,2 2", "iorlw 248", "iorwf x, 0, 0",
                      "movwf PRODL, 0", "movf PRODL, 0, 0", "andlw 7", "movwf PRODL, 0", "movwf PRODL + 1, 0",
                      "movlw 248", "andwf INDF0, 0, 0", "iorwf PRODL, 0, 0", "movwf INDF0, 0",
                      "movf PRODL + 1, 0, 0", "BTFBC WREG+0,2 2", "iorlw 248", "movwf r, 0"})},
    {"a banked one-bit field += 2 selects its bank and changes nothing",
     [] { return assign(B_ADD, one_bit_field(Y(), 5), c8(2)); }, {"movlb high( y )"}},
    {"a one-bit field &= 0 clears its bit", [] { return assign(B_AND, one_bit_field(X(), 5), c8(0)); },
     {"bcf x, 5, 0"}},
    {"a stack one-bit field ^= 1 toggles its bit", [] { return assign(B_XOR, one_bit_field(S(), 6), c8(1)); },
     {"btg 3, 6, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Commutative, Code8A, ::testing::ValuesIn(kCommutative));

// The order of the operands matters here: the object is the left child and the value subtracted
// from it the right.
pcodell_t* sub(pcodell_t* dest, pcodell_t* value) { return node(I_SUB8A, dest, value); }

// Bytes wrap at 256, so subtracting 255 equals adding 1 and becomes INCF. SUBWF computes object
// minus W, but an extracted field is itself in W, so that case needs SUBFWB, which computes W
// minus x. It also subtracts a borrow, hence the BSF that sets the carry first. In a one-bit field
// only the lowest bit of the constant counts: minus 3 is the same as minus 1, a toggle.
const CodeCase kSubtract[] = {
    {"x -= 1 is DECF", [] { return sub(X().tree(), c8(1)); }, {"decf x, 1, 0"}},
    {"x -= 255 is INCF", [] { return sub(X().tree(), c8(255)); }, {"incf x, 1, 0"}},
    {"x -= 0 emits nothing and hands on x", [] { return into_r(sub(X().tree(), c8(0))); },
     {"movf x, 0, 0", "movwf r, 0"}},
    {"a program-memory byte -= 1 used as a value", [] { return into_r(sub(T().tree(), c8(1))); },
     with(kLoadTblptr, {"tblrd", "decf TABLAT, 1, 0", "tblwt", "movf TABLAT, 0, 0", "movwf r, 0"})},
    {"*p -= y through FSR0: W is loaded after the FSR0 load", [] { return sub(P().tree(), Y().tree()); },
     with(kLoadFsr0, {"movlb high( y )", "movf y, 0, 1", "subwf INDF0, 1, 0"})},
    {"a banked x -= W used as a value", [] { return into_r(sub(Y().tree(), in_w())); },
     with(kW, {"movlb high( y )", "subwf y, 0, 1", "movwf y, 1", "movwf r, 0"})},
    {"a 3-bit field minus a variable", [] { return into_r(sub(field_through_pointer(P(), 2, 3, false), X().tree())); },
     with(kLoadFsr0, {"movf INDF0, 0, 0", "andlw 28", "rrncf WREG, 1, 0", "rrncf WREG, 1, 0", "bsf STATUS, 0, 0",
                      "subfwb x, 0, 0", "movwf PRODL, 0", "movf PRODL, 0, 0", "andlw 7", "movwf PRODL, 0",
                      "movwf PRODL + 1, 0", "rlncf PRODL, 1, 0", "rlncf PRODL, 1, 0", "movlw 227",
                      "andwf INDF0, 0, 0", "iorwf PRODL, 0, 0", "movwf INDF0, 0", "movf PRODL + 1, 0, 0",
                      "movwf r, 0"})},
    {"a banked one-bit field minus an odd constant toggles", [] { return sub(one_bit_field(Y(), 1), c8(3)); },
     {"movlb high( y )", "btg y, 1, 1"}},
};
INSTANTIATE_TEST_SUITE_P(Subtract, Code8A, ::testing::ValuesIn(kSubtract));

// The shifts are built from rotations. For x *= 2, bit 7 is cleared first so that the rotation
// brings a 0 into bit 0: 0xa5 becomes 0x25, then 0x4a. For x *= 16 the nibbles are swapped and the
// low one masked off: 0x35 gives 0x53, then 0x50. For x *= 0x80 and x /= 128 the one surviving bit
// waits in the carry while CLRF, which leaves the carry alone, empties the byte. The constant 0xff
// means -1 for signed division, so it is a negation there.
const CodeCase kMultiplyDivide[] = {
    {"x *= 2 shifts in place", [] { return node(I_MUL8AS, X().tree(), c8(2)); }, {"bcf x, 7, 0", "rlncf x, 1, 0"}},
    {"x *= 4 ties with the hardware multiply, which stays",
     [] { return node(I_MUL8AU, X().tree(), c8(4)); }, {"movlw 4", "mulwf x, 0", "movff PRODL -> x"}},
    {"x *= 16 swaps", [] { return node(I_MUL8AU, X().tree(), c8(16)); },
     {"swapf x, 0, 0", "andlw 240", "movwf x, 0"}},
    {"x *= 0x80 shifts by 7", [] { return node(I_MUL8AS, X().tree(), c8(0x80)); },
     {"rrcf x, 1, 0", "clrf x, 0", "rrcf x, 1, 0"}},
    {"x *= -1 negates", [] { return node(I_MUL8AS, X().tree(), c8(0xff)); }, {"negf x, 0"}},
    {"x *= -2 negates and shifts", [] { return node(I_MUL8AU, X().tree(), c8(0xfe)); },
     {"negf x, 0", "bcf x, 7, 0", "rlncf x, 1, 0"}},
    {"a stack slot *= W leaves the product in the slot", [] { return node(I_MUL8AS, S().tree(), in_w()); },
     with(kW, {"mulwf 3, 0", "movf PRODL, 0, 0", "movwf 3, 0"})},
    {"*p *= y through FSR0 with y banked", [] { return node(I_MUL8AS, P().tree(), Y().tree()); },
     with(kLoadFsr0, {"movlb high( y )", "movf y, 0, 1", "mulwf INDF0, 0", "movff PRODL -> INDF0"})},
    {"a banked x *= 1 selects the bank only", [] { return node(I_MUL8AS, Y().tree(), c8(1)); }, {"movlb high( y )"}},
    {"signed x /= -1 negates", [] { return node(I_DIV8AS, X().tree(), c8(0xff)); }, {"negf x, 0"}},
    {"signed x /= 1 emits nothing", [] { return node(I_DIV8AS, Y().tree(), c8(1)); }, {}},
    {"unsigned x /= 1 of a program-memory byte reads and writes it back",
     [] { return node(I_DIV8AU, T().tree(), c8(1)); }, with(kLoadTblptr, {"tblrd", "tblwt"})},
    {"unsigned x /= 2", [] { return node(I_DIV8AU, X().tree(), c8(2)); }, {"bcf x, 0, 0", "rrncf x, 1, 0"}},
    {"unsigned x /= 128", [] { return node(I_DIV8AU, X().tree(), c8(128)); },
     {"rlcf x, 1, 0", "clrf x, 0", "rlcf x, 1, 0"}},
    {"x %= 1 clears x, and its value is the constant 0",
     [] { return into_r(node(I_MOD8AS, X().tree(), c8(1))); }, {"clrf x, 0", "clrf r, 0"}},
    {"unsigned x %= 8 masks", [] { return node(I_MOD8AU, S().tree(), c8(8)); }, {"movlw 7", "andwf 3, 1, 0"}},
    {"a program-memory byte %= 1 is cleared without a read",
     [] { return node(I_MOD8AU, T().tree(), c8(1)); }, with(kLoadTblptr, {"clrf TABLAT, 0", "tblwt"})},
};
INSTANTIATE_TEST_SUITE_P(MultiplyDivide, Code8A, ::testing::ValuesIn(kMultiplyDivide));

// --- what the code does ---------------------------------------------------------

const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x35, 0x7f, 0x80, 0xa5, 0xff};

// Pairs the node to build with the C function that gives the expected byte. cop is read only when
// opcode is I_cop8A, so the other entries leave it 0. c takes the old object first and the
// combined value second.
struct Assignment {
  const char* name;
  int opcode;
  int cop;
  uint8_t (*c)(uint8_t, uint8_t);
};
// The operands are promoted to int and the cast cuts the result back to a byte, which gives the
// wraparound expected of the code: 0xff + 0x01 is 0x100 and becomes 0x00.
const Assignment kAddA{"+=", I_cop8A, B_ADD, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b); }};
const Assignment kAndA{"&=", I_cop8A, B_AND, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); }};
const Assignment kOrA{"|=", I_cop8A, B_OR, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); }};
const Assignment kXorA{"^=", I_cop8A, B_XOR, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a ^ b); }};
// A negative difference wraps as well: 0x00 - 0x01 is -1 and becomes 0xff.
const Assignment kSubA{"-=", I_SUB8A, 0, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a - b); }};
// The low byte of a product does not depend on the sign: 0xff times 2 is -2 or 510, and both end
// in 0xfe. The signed and unsigned forms are still separate entries because they are separate
// opcodes.
const Assignment kMulAS{"*= signed", I_MUL8AS, 0, [](uint8_t a, uint8_t b) {
                          return static_cast<uint8_t>(static_cast<int8_t>(a) * static_cast<int8_t>(b));
                        }};
const Assignment kMulAU{"*= unsigned", I_MUL8AU, 0, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * b); }};
// The division is done in int, so -128 / -1 is 128 without overflow and the cast gives 0x80, which
// is also what negating the byte 0x80 gives. The divisor must not be 0, here and in the next three
// entries.
const Assignment kDivAS{"/= signed", I_DIV8AS, 0, [](uint8_t a, uint8_t b) {
                          return static_cast<uint8_t>(static_cast<int8_t>(a) / static_cast<int8_t>(b));
                        }};
const Assignment kDivAU{"/= unsigned", I_DIV8AU, 0, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a / b); }};
const Assignment kModAS{"%= signed", I_MOD8AS, 0, [](uint8_t a, uint8_t b) {
                          return static_cast<uint8_t>(static_cast<int8_t>(a) % static_cast<int8_t>(b));
                        }};
const Assignment kModAU{"%= unsigned", I_MOD8AU, 0, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a % b); }};

// Only I_cop8A needs cop_node, which fills in the cop field; for the other opcodes the node and
// its two children say everything.
pcodell_t* apply(const Assignment& a, pcodell_t* dest, pcodell_t* value) {
  return a.opcode == I_cop8A ? cop_node(I_cop8A, a.cop, dest, value) : node(a.opcode, dest, value);
}

// The value combined into the object: a constant, a byte in W (a variable
// plus a variable that holds 0), or a byte variable in the access bank,
// banked or in the stack frame.
struct Source {
  // at counts only for Variable and k only for Constant; the other kinds carry filler values
  // there.
  enum Kind { Constant, InW, Variable } kind;
  At at;
  uint8_t k;
};
std::string source_name(const Source& s) {
  switch (s.kind) {
    case Source::Constant: return "constant " + std::to_string(s.k);
    case Source::InW: return "W";
    default: return a8test::at_name(s.at);
  }
}

// dest op= source as a statement and as a value stored into r, for every
// place of the object; the object and r are compared with C.
void check_assignment(const Assignment& a, const std::vector<Source>& sources) {
  for (At at : kAll) {
    for (const Source& src : sources) {
      // The second pass wraps the same assignment in a store, since a used value can select other
      // code and has to be checked in r as well as in the object.
      for (int used = 0; used < 2; ++used) {
        // Offsets 2 and 5 keep the object and the value in different slots when both are in the
        // stack frame.
        Operand d = operand(at, 1, "d", 2);
        Operand v = operand(src.kind == Source::Variable ? src.at : At::Ram8, 1, "v", 5);
        Operand zero = operand(At::Ram8, 1, "zero");
        Operand r = R();
        // The sum with zero has the value of v but is no plain variable, so the operand has to be
        // computed rather than read in place. For a constant, v is not in the tree, though the
        // setup still fills it.
        pcodell_t* value = src.kind == Source::Constant ? c8(src.k)
                           : src.kind == Source::InW    ? cop_node(I_cop8, B_ADD, v.tree(), zero.tree())
                                                        : v.tree();
        pcodell_t* e = apply(a, d.tree(), value);
        const std::string what = std::string(a8test::at_name(at)) + " " + a.name + " " + source_name(src) +
                                 (used ? ", value used" : "");
        a8test::run_each(
            used ? a8test::store_into(r, e) : e, 8,
            [&](cgtest::Machine& m, int i) {
              d.set(m, kBytes[i]);
              // The value runs through the bytes in the opposite direction, so eight runs give
              // eight pairs and not every combination: run 3 combines 0x35 with 0x7f.
              v.set(m, kBytes[7 - i]);
              zero.set(m, 0);
            },
            [&](cgtest::Machine& m, int i) {
              const uint8_t operand_value = src.kind == Source::Constant ? src.k : kBytes[7 - i];
              const uint8_t want = a.c(kBytes[i], operand_value);
              // The expected code works in line, so a recorded call fails the test even when the
              // result is right.
              EXPECT_TRUE(m.calls.empty()) << what;
              EXPECT_EQ(d.get(m), want) << what << " with " << int(kBytes[i]);
              // In C the value of an assignment is the object's new value, so r is compared with
              // the same byte.
              if (used) {
                EXPECT_EQ(r.get(m), want) << what << " with " << int(kBytes[i]) << ": the value";
              }
            });
      }
    }
  }
}

std::vector<Source> constants(std::initializer_list<uint8_t> ks) {
  std::vector<Source> v;
  for (uint8_t k : ks) v.push_back({Source::Constant, At::Ram8, k});
  return v;
}
// The sources that are not constants. Objects reached through FSR0 or TBLPTR appear only as the
// destination, not as the value.
const std::vector<Source> kValues = {
    {Source::InW, At::Ram8, 0}, {Source::Variable, At::Ram8, 0}, {Source::Variable, At::Ram16, 0},
    {Source::Variable, At::Stack, 0}};

TEST(Run8A, AddAndOrXorOfConstantsAndValues) {
  // The constants cover the special forms and their neighbours: 0 and 0xff, single set bits such
  // as 0x10, single clear bits such as 0xf7, and the two-bit patterns 0x11 and 0xf3.
  std::vector<Source> sources = constants({0, 1, 2, 0x10, 0x11, 0x7f, 0x80, 0xf3, 0xf7, 0xfe, 0xff});
  sources.insert(sources.end(), kValues.begin(), kValues.end());
  for (const Assignment* a : {&kAddA, &kAndA, &kOrA, &kXorA}) check_assignment(*a, sources);
}

TEST(Run8A, SubtractionOfConstantsAndValues) {
  std::vector<Source> sources = constants({0, 1, 2, 0x80, 0xff});
  sources.insert(sources.end(), kValues.begin(), kValues.end());
  check_assignment(kSubA, sources);
}

TEST(Run8A, MultiplicationByConstantsAndValues) {
  // Besides 0 and the powers of two, the list has negated powers, 0xfc being -4 and 0xc0 being
  // -64, and 3, which is neither.
  std::vector<Source> sources = constants({0, 1, 2, 3, 4, 16, 0x40, 0x80, 0xc0, 0xf0, 0xfc, 0xfe, 0xff});
  sources.insert(sources.end(), kValues.begin(), kValues.end());
  for (const Assignment* a : {&kMulAS, &kMulAU}) check_assignment(*a, sources);
}

// Variable divisors stay out: the setup gives v the byte 0x00 in the last run, and the C function
// would then divide by zero. The unsigned lists hold every power of two that fits in a byte.
TEST(Run8A, DivisionAndRemainderByConstantsWithoutADivision) {
  check_assignment(kDivAS, constants({1, 0xff}));
  check_assignment(kModAS, constants({1, 0xff}));
  check_assignment(kDivAU, constants({1, 2, 4, 8, 16, 32, 64, 128}));
  check_assignment(kModAU, constants({1, 2, 4, 8, 16, 32, 64, 128}));
}

// A field of `width` bits at `bit` of a byte reached through FSR0 or in
// program memory, combined with a variable: the byte's other bits stay, the
// field takes the new value cut to its width, and the value of the
// assignment is the new field value, sign-extended when the field is signed.
TEST(Run8A, BitFieldsThroughFsr0AndTblptr) {
  struct Field {
    int bit;
    int width;
    bool is_signed;
  };
  // The fields lie in the middle, at the bottom and at the top of the byte, and one fills it
  // completely. A signed one-bit field holds 0 or -1. The bit plus the width must not exceed 8,
  // because the expected value is computed within one byte.
  const Field fields[] = {{2, 3, false}, {2, 3, true}, {0, 1, false}, {0, 8, true}, {5, 3, true}, {7, 1, true}};
  for (At at : {At::Fsr0, At::Rom}) {
    for (const Assignment* a : {&kAddA, &kAndA, &kOrA, &kXorA, &kSubA, &kMulAS, &kMulAU}) {
      for (const Field& f : fields) {
        for (At source_at : {At::Ram8, At::Ram16}) {
          Operand d = operand(at, 1, "d");
          Operand v = operand(source_at, 1, "v");
          Operand r = R();
          // One tree checks both results: the byte written back through the pointer and the field
          // value stored into r.
          pcodell_t* tree = a8test::store_into(r, apply(*a, field_through_pointer(d, f.bit, f.width, f.is_signed), v.tree()));
          // The shift is done in unsigned int, so the width 8 gives 0xff and does not overflow.
          const unsigned mask = (1u << f.width) - 1u;
          a8test::run_each(
              tree, 8,
              [&](cgtest::Machine& m, int i) {
                d.set(m, kBytes[i]);
                v.set(m, kBytes[(i + 3) % 8]);
              },
              [&](cgtest::Machine& m, int i) {
                const uint8_t byte = kBytes[i];
                // Example for += on the signed field of width 3 at bit 2, with byte 0x35 and value
                // 0xa5: 0x35 >> 2 is 0x0d, cut to 5. Its top bit is set, so the next line extends
                // it to 0xfd, which is -3.
                unsigned field = (byte >> f.bit) & mask;
                if (f.is_signed && (field >> (f.width - 1)) != 0) field |= ~mask & 0xffu;
                // The operator sees the extended field, and only its result is cut: 0xfd + 0xa5
                // ends in 0xa2, whose low three bits are 2.
                const unsigned fresh = a->c(static_cast<uint8_t>(field), kBytes[(i + 3) % 8]) & mask;
                // The old field is masked out and the new one put in its place: 0x35 without the
                // mask 0x1c is 0x21, and 2 << 2 makes it 0x29.
                const unsigned byte_after = (byte & ~(mask << f.bit) & 0xffu) | (fresh << f.bit);
                unsigned value = fresh;
                // The value is extended anew from the cut result, as its sign can differ from the
                // old field's. In the example 2 has a clear top bit and stays 2; a result of 5
                // would become 0xfd.
                if (f.is_signed && (fresh >> (f.width - 1)) != 0) value |= ~mask & 0xffu;
                const std::string what = std::string(a8test::at_name(at)) + " field " + std::to_string(f.width) +
                                         " at " + std::to_string(f.bit) + (f.is_signed ? " signed " : " ") + a->name +
                                         " " + a8test::at_name(source_at);
                EXPECT_EQ(d.get(m), byte_after) << what << " with " << int(byte);
                EXPECT_EQ(r.get(m), value & 0xffu) << what << " with " << int(byte) << ": the value";
              });
        }
      }
    }
  }
}

// One-bit fields of structure variables combined with constants.
TEST(Run8A, OneBitFieldsWithConstants) {
  for (At at : {At::Ram8, At::Ram16, At::Stack}) {
    for (const Assignment* a : {&kAddA, &kAndA, &kOrA, &kXorA, &kSubA}) {
      if (at == At::Ram8 && a == &kSubA) continue;  // no rule subtracts from an access-bank field
      // Even and odd constants are both needed, since only bit 0 reaches the field: |= 2 leaves it
      // as it was, &= 2 clears it and += 3 toggles it.
      for (uint8_t k : {0, 1, 2, 3, 0xff}) {
        Operand d = operand(at, 1, "d", 2);
        const int bit = 5;
        a8test::run_each(
            apply(*a, one_bit_field(d, bit), c8(k)), 8, [&](cgtest::Machine& m, int i) { d.set(m, kBytes[i]); },
            [&](cgtest::Machine& m, int i) {
              const uint8_t byte = kBytes[i];
              // The old bit enters as 0 or 1 and the result is cut to one bit: 1 + 3 is 4, so the
              // field becomes 0.
              const unsigned fresh = a->c((byte >> bit) & 1u, k) & 1u;
              // The seven neighbouring bits must come through unchanged, so the whole byte is
              // compared.
              EXPECT_EQ(d.get(m), (byte & ~(1u << bit) & 0xffu) | (fresh << bit))
                  << a8test::at_name(at) << " bit " << a->name << " " << int(k) << " with " << int(byte);
            });
      }
    }
  }
}

}  // namespace
}  // namespace arith8_assign_test
