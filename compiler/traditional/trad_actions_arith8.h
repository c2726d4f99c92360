#pragma once
// The actions of the non-extended grammar's 8-bit operators on stack slots
// (grammar/trad-arith8.brg): a slot combined with W, the one-instruction
// and empty forms of a slot and a constant, the signed remainder through
// the math library, and the increments and decrements of a slot. One
// action serves every rule of a shape; its parameters name the operator,
// where the slot and the other operand are, and the constant the rule
// was priced for, which the action tests again.

#include "compiler/selector/actions_arith8.h"
#include "compiler/traditional/trad_actions.h"

namespace genzu::trad {

// Which child of the operator is the constant.
enum constant_side { K_RIGHT, K_LEFT };
// What a rule asks of that constant (as an unsigned byte): to be `value`,
// to be 1 or 0xff, to have bit 7 clear, to have bit 7 set.
enum constant_test { K_IS, K_ONE_OR_ALL_ONES, K_NOT_NEGATIVE, K_NEGATIVE };

// The rule's condition: the node's operator is `cop` (-1: any) and the
// constant passes the test.
bool arith8_form_holds(const pcodell_t* p, int cop, constant_side side, constant_test test, unsigned value);

// W (leaf w_kid) combined with the slot (the other leaf) by the node's
// add, and, or or xor, a subtraction, or a multiplication (PRODL).
void slot8_with_w(pcodell_t* p, a8::compound_op op, byte_place slot, int w_kid);
// One instruction (COMF, INCF, DECF) on the slot with its result in W;
// `negate` then negates W.
void slot8_single(pcodell_t* p, int cop, constant_side side, constant_test test, unsigned value, int opcode,
                  byte_place slot, int negate);
// The slot itself, unchanged.
void slot8_identity(pcodell_t* p, int cop, constant_side side, constant_test test, unsigned value);
// The known value 0.
void slot8_known_zero(pcodell_t* p, constant_test test, unsigned value);

// Where the divisor of a signed remainder is read, for the load and again
// for the sign test after the call: TABLAT as it is, INDF0, or TABLAT after
// a table read at TBLPTR.
enum remainder_divisor { RD_TABLAT, RD_FSR0, RD_TBLPTR };
// The dividend (a banked variable or a slot) and the divisor through
// FXD0808S, REMB0 negated when the divisor is negative.
void signed_remainder8(pcodell_t* p, byte_place dividend, remainder_divisor divisor);
// The dividend in AARGB0 by the node's constant, priced for its sign.
void signed_remainder8_by_constant(pcodell_t* p, constant_test sign);

// The slot changed in place by INCF or DECF (opcode): as a statement (or
// with Z from the new value), with the old value in W, or as the slot.
void slot8_step(pcodell_t* p, byte_place slot, int opcode, a8::step_result result);

}  // namespace genzu::trad
