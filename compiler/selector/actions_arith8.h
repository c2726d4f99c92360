#pragma once
// The helpers of the arithmetic rule files: the 8-bit operators
// (genzu-arithmetic8) and the compound assignments of every width
// (genzu-arith-assign8, -16, -24 and -32). The description files include
// this header next to actions.h; the readings at the top are what their
// costs and conditions are written with.

#include <cstdint>

#include "compiler/selector/actions.h"

namespace genzu {

// The vocabulary of the arithmetic rules, kept apart from the other rule
// families': the readings that costs and conditions are written with and
// the kinds of place and operation that the actions take.
namespace a8 {

// The low byte of the left kid's constant, as an unsigned byte.
inline unsigned left8(const pcodell_t* p) { return p->left->data.expr.cnst.value.value.int8(); }
// The right kid's 32-bit constant.
inline uint32_t right32(const pcodell_t* p) { return static_cast<uint32_t>(p->right->data.expr.cnst.value.value.int32); }

// The operator of an I_copN or I_copNA node.
inline bool cop_is(const pcodell_t* p, int cop) { return p->data.expr.cop == cop; }

// The number of the one bit set in a byte, of the one bit clear in it, and
// the n of a byte whose negation is 2 to the power n; -1 when the byte has
// no such form.
inline int one_set_bit(unsigned byte) { return zv_log2(byte & 0xffu); }
inline int one_clear_bit(unsigned byte) { return zv_log2(~byte & 0xffu); }
inline int negated_power(unsigned byte) { return zv_log2((0u - byte) & 0xffu); }

// The instructions of an in-place byte shift by the power of two that a
// constant byte is, or whose negation it is (0 when it is none).
inline int shift_cost(unsigned byte) {
  const int n = one_set_bit(byte);
  return n < 0 ? 0 : ozuSHL8InPlaceByConstCost(static_cast<uint32_t>(n));
}
inline int negated_shift_cost(unsigned byte) {
  const int n = negated_power(byte);
  return n < 0 ? 0 : ozuSHL8InPlaceByConstCost(static_cast<uint32_t>(n));
}

// Where an operand is, as its nonterminal says: a register or variable in
// the access bank (s8ram8, v8ram8 and their wider kinds, or reached
// through pram8), a variable anywhere in data RAM (v8ram16 ..., pram16), a
// stack slot (v8stk_i ..., pstk_i), the object at FSR0, the object in
// program memory at TBLPTR, W, or a constant (icnst).
enum place { RAM8, RAM16, STACK, FSR0, TBLPTR, IN_W, LITERAL };

// The arithmetic of a compound assignment: the node's add, and, or or xor
// (data.expr.cop), a subtraction, or a multiplication (the low byte of the
// product).
enum compound_op { COP, SUBTRACT, MULTIPLY };

// How an increment or decrement hands its value on.
// NEW_VALUE_IN_W is the new value in W, for a volatile object, which the
// value must not be read from again.
enum step_result { AS_STATEMENT, OLD_VALUE_IN_W, NEW_VALUE, NEW_VALUE_IN_W };

// The one instruction of a constant form of a compound assignment.
enum literal_insn {
  NOTHING,
  SET_BIT,
  CLEAR_BIT,
  TOGGLE_BIT,
  SET_ALL,
  CLEAR_ALL,
  COMPLEMENT,
  INCREMENT,
  DECREMENT,
  NEGATE,
};
// What a constant form re-tests of the constant before it emits anything.
enum literal_test { NO_TEST, ONE_SET_BIT, ONE_CLEAR_BIT, IS_ZERO, IS_ONE, IS_ALL_ONES };
// What a constant form hands on: the destination (its location, or TABLAT
// holding the byte of a program-memory destination), the program-memory
// byte left unread at TBLPTR, or the value known at compile time.
enum literal_result { DESTINATION, UNREAD, KNOWN_VALUE };

enum shift_direction { SHIFT_RIGHT, SHIFT_LEFT };

// What a 24- or 32-bit update hands on: the object named through a pointer,
// nothing (a statement), or each new byte copied into the location chosen
// from above, in the access bank or anywhere in data RAM.
enum long_result { OBJECT, STATEMENT, COPY_ACCESS, COPY_BANKED };

}  // namespace a8

// --- 8-bit operators (genzu-arithmetic8) ---------------------------------------

// W op operand: the operand's code, then the code of the W kid (leaf w_kid),
// a bank selection for a banked operand, and the operator's register or
// literal form.
void cop8_with_w(pcodell_t* p, a8::place operand, int w_kid);
// A constant result that needs no code of its own (the kid's list stays).
void byte_constant_result(pcodell_t* p, int32_t value);
// The operand itself, unchanged: the words its kind carries.
void byte_identity(pcodell_t* p, a8::place operand);
// One instruction on the operand with its result in W (COMF, INCF, DECF).
void byte_single(pcodell_t* p, int opcode, a8::place operand);
// operand - W and W - operand (leaf 0 is the left operand).
void sub8_w_from_operand(pcodell_t* p, a8::place operand);
void sub8_operand_from_w(pcodell_t* p, a8::place operand);
// W - constant, added as the constant's two's complement.
void sub8_constant_from_w(pcodell_t* p);
// 0xff - operand: INCF operand,W then NEGF WREG; `checked` re-tests the
// left constant.
void sub8_from_all_ones(pcodell_t* p, a8::place operand, int checked);

// The object changed in place by INCF or DECF (opcode).
void step8(pcodell_t* p, a8::place object, int opcode, a8::step_result result);


// Hardware multiplication of W (leaf w_kid) by the other operand; the
// product's low byte is PRODL.
void mul8_hardware(pcodell_t* p, a8::place operand, int w_kid);
// The operand times -1 computed into the destination chosen from above.
void mul8_negated_into(pcodell_t* p, int banked);
// W times 2 to the power n (negated when `negate`): mask and rotate.
void mul8_w_by_power(pcodell_t* p, int n, int negate);
// W times 0, 2 or 4; the constant is re-tested on the side it is on.
void mul8_w_by_small(pcodell_t* p, unsigned value, int constant_on_left);

// W negated in place.
void w_negated(pcodell_t* p);
// W divided (unsigned) by 2 to the power n: mask and rotate.
void div8u_w_by_power(pcodell_t* p, int n);
// The constant 0 as the value; the dividend's code stays.
void byte_zero_result(pcodell_t* p);
// W modulo a power of two of the right kid: ANDLW with the power minus one.
void mod8u_w_by_power(pcodell_t* p);
// The constant 0 in W (and Z set) after the left kid's code read its byte
// into W.
void w_zero_after_read(pcodell_t* p);

// --- 8-bit compound assignments (genzu-arith-assign8) ---------------------------

// The object of a compound assignment (leaf 0's frame `f`, at `place`) is
// volatile: its variable in data memory, or the assignment's own type.
// Such an object is read and written even where the constant would leave
// it as it is.
bool is_volatile_object(const pcodell_t* p, const attrib_frame& f, a8::place place);

// destination op= source, in place. The destination is leaf 0 (its pointer,
// or the value whose code loads FSR0 or TBLPTR), the source leaf 1 (W or a
// location). With `value_in_w` the new value is computed into W and then
// stored, so that W and the Z flag hold it.
void compound8(pcodell_t* p, a8::compound_op op, a8::place dest, a8::place source, int value_in_w);

// The constant forms, one instruction at most. `cop` is the operator
// re-tested first (-1: none); `value` is the value of a KNOWN_VALUE result.
void compound8_literal(pcodell_t* p, int cop, a8::literal_test test, a8::literal_insn insn, a8::place dest,
                       a8::literal_result result, int32_t value);

// A stack slot ANDed (set = 0) or ORed (set = 1) with the constant, one BCF
// or BSF per bit that the constant changes.
void compound8_stack_bits(pcodell_t* p, int set);

// A bit field reached through FSR0 or TBLPTR (leaf 0) combined with a
// variable (leaf 1): the field is extracted, combined, cut to its width and
// merged back; W holds the new field value, sign-extended when signed.
void field_compound(pcodell_t* p, a8::compound_op op, a8::place field, int source_banked);

// A one-bit field combined with bit 0 of the constant; `keep_field` hands
// the field on as the rule's value.
void bit_field_literal(pcodell_t* p, a8::place field, int keep_field);
// A one-bit field minus a constant: an odd one toggles the bit, an even
// one leaves it alone.
void bit_field_subtract(pcodell_t* p, a8::place field);

// The destination shifted in place by the power of two of the constant:
// right for an unsigned division, left for a multiplication; `negate`
// first negates it (a multiplier whose negation is the power of two).
void compound8_shift(pcodell_t* p, a8::place dest, a8::shift_direction direction, int negate);
// The destination ANDed with the constant minus one (a power of two).
void compound8_mask(pcodell_t* p, a8::place dest);

// --- 16-, 24- and 32-bit compound assignments ----------------------------------

// 16-bit destination op= source through the two-byte templates (COP or
// SUBTRACT) for the register, FSR0 and TBLPTR places and constants.
void compound16_template(pcodell_t* p, a8::compound_op op, a8::place dest, a8::place source);
// A stack-slot source into a destination in RAM, at FSR0 or at TBLPTR.
void compound16_from_stack(pcodell_t* p, a8::compound_op op, a8::place dest);
// A stack-slot destination with a source in RAM, a stack slot, at FSR0 or at
// TBLPTR.
void compound16_into_stack(pcodell_t* p, a8::compound_op op, a8::place source, int source_banked);
// A stack-slot destination with a general constant, a zero-extended W, a W
// with the carry as high byte, a sign-extended W and a value on the
// software stack.
void compound16_stack_constant(pcodell_t* p, a8::compound_op op);
void compound16_stack_zero_extended(pcodell_t* p, a8::compound_op op);
void compound16_stack_carry(pcodell_t* p, a8::compound_op op, int addition);
void compound16_stack_sign_extended(pcodell_t* p, a8::compound_op op, int addition);
void compound16_stack_argument(pcodell_t* p, a8::compound_op op, int addition);
// x *= 2, x *= 4 (shifts = 1, 2) and x /= 256 on a banked 16-bit object.
void compound16_mul_by_shift(pcodell_t* p, int shifts);
void compound16_div_by_256(pcodell_t* p);

// n-byte destination op= source through the long templates (COP or
// SUBTRACT), for register, FSR0, TBLPTR and constant sources.
void compound_long_template(pcodell_t* p, a8::compound_op op, int n, a8::place dest, a8::place source,
                            a8::long_result result);
// A stack-slot source, coded byte by byte.
void compound_long_from_stack(pcodell_t* p, a8::compound_op op, int n, a8::place dest, a8::long_result result);
// A zero-extended 16- or 8-bit banked variable into a banked 32-bit object.
void compound32_zero_extended(pcodell_t* p, int source_bytes);
// x = -x, x *= 256 and x /= 256 on a 32-bit object.
void compound32_negate(pcodell_t* p);
void compound32_mul_by_256(pcodell_t* p);
void compound32_div_by_256(pcodell_t* p, int banked);

// The words of a bit-field frame: lowest bit, width in bits, signedness.
struct Field {
  int bit;
  int width;
  bool is_signed;
  unsigned mask() const { return (1u << width) - 1u; }  // the low `width` bits
  unsigned in_place() const { return (mask() << bit) & 0xffu; }
};
Field field_of(const attrib_frame& f);
// W holds a field value in its low bits: the bits above are set when the
// field is signed and its top bit is set.
void sign_extend_field(Code& c, const Field& fd);

}  // namespace genzu
