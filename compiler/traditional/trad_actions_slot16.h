#pragma once
// Actions of the 16-bit rules with stack-slot operands
// (grammar/trad-slot16.brg) and the register test of trad-compare.brg.

#include <cstdint>

#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

// The low byte of a slot's quotient by the constant 256 is the slot's high
// byte only for an unsigned division: a signed one rounds toward zero.
inline bool high_byte_is_quotient(const pcodell_t* p) {
  const pcodell_t* division = p->left;
  return division->opcode == I_DIV16U && division->right->data.expr.cnst.value.value.int16() == 256;
}

// Z clear exactly when one of the n bytes from reg on is not zero.
void register_bytes_nonzero(pcodell_t* p, symbol_t* reg, int n);

// What a byte-pair rule does: the node's add or logic operation on the
// RAM operand with the slot's byte in W; the RAM operand less the slot's
// byte; the slot's byte less the RAM operand's.
enum slot16_operation { S16_COP, S16_SUB, S16_SUB_FROM_SLOT };
// How the slot operand is reached: through PLUSW2 or, at offset 0, through
// POSTINC2 and POSTDEC2.
enum slot16_slot { S16_SLOT, S16_SLOT0 };
// The bank selections: none, the RAM operand's before each access to it and
// d's before each store, or one of the RAM operand or of d before all.
enum slot16_banks { S16_ACCESS, S16_EACH, S16_ONCE_X, S16_ONCE_D };
// The two bytes of (RAM operand of kid ram_kid) op (slot of the other kid)
// into d, in place when in_place_ok and d is the RAM operand.
void slot16_pair(pcodell_t* p, slot16_operation op, int ram_kid, slot16_slot slot_kind, int in_place_ok,
                 slot16_banks banks);
void slot16_zero_extended_w(pcodell_t* p);
void slot16_quotient_to_place(pcodell_t* p, library_operand kind);
void slot16_by_constant(pcodell_t* p, muldiv_op op, int is_signed, int banked);
// -s of the slot (at offset k, or at 0 when `at_k` is 0) into d.
void slot16_negated(pcodell_t* p, int at_k);
// 2 * (unsigned) b of a frame byte into d.
void slot_byte_doubled(pcodell_t* p, int at_k);
void slot_high_byte(pcodell_t* p);
// What ++ or -- of a slot through its address leaves: nothing, the old
// value in d, or the new value in d.
enum slot16_step_value { S16_STATEMENT, S16_OLD, S16_NEW };
void slot16_step(pcodell_t* p, int opcode, slot16_step_value value);

}  // namespace genzu::trad
