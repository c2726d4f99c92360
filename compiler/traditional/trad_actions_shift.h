#pragma once
// The helpers of the non-extended grammar's shift and complement rules on
// stack values (grammar/trad-shift.brg), with the protocol of
// trad_actions.h. Places are the byte_place values of trad_actions.h: the
// slot at frame offset 0 (BYTE_SLOT0), a slot at offset k (BYTE_SLOT), an
// access-RAM register (BYTE_RAM), a byte behind FSR0 or in program memory
// behind TBLPTR.

#include "compiler/selector/actions_shift.h"
#include "compiler/traditional/trad_actions.h"

namespace genzu::trad {

// --- one byte -------------------------------------------------------------------
// W shifted by a count in a slot (3069, 3104).
void shl8_w_by_slot(pcodell_t* p);
void shr8_w_by_slot0(pcodell_t* p);
// A slot's byte into W, shifted there by a count in a register, behind
// FSR0 or behind TBLPTR.
void shift8_slot_by_count(pcodell_t* p, sh_dir dir, byte_place value, byte_place count);
// A slot's byte shifted into W by the constant 1 or 4 (the count the
// labeller priced, re-checked).
void shift8_slot_constant(pcodell_t* p, sh_dir dir, byte_place value, unsigned k);
void shr8_slot_by_1_either_form(pcodell_t* p);
// The slot at offset 0 shifted in place by W.
void shift8_assign_slot0_by_w(pcodell_t* p, sh_dir dir);
// A slot shifted in place by a constant: any count through PRODL, a left
// shift by 2 through the multiplier, a right shift by 3 by rotating and
// clearing, a right shift by 4 by swapping.
enum slot_shift_form { SLOT_SHIFT_ANY, SLOT_SHIFT_MULTIPLY, SLOT_SHIFT_ROTATE_CLEAR, SLOT_SHIFT_SWAP };
void shift8_assign_slot_constant(pcodell_t* p, sh_dir dir, slot_shift_form form);
// A byte behind FSR0 or TBLPTR shifted in place by a count in a slot.
void shift8_assign_pointer_by_slot(pcodell_t* p, sh_dir dir, byte_place object, byte_place count);

// --- 16, 24 and 32 bits ---------------------------------------------------------
void shl16_in_place_by_known_count(pcodell_t* p);
void shl16_assign_slot0(pcodell_t* p, byte_place count);
void complement16_slot(pcodell_t* p, int banked);
void complement16_slot_low_byte(pcodell_t* p);
void shl24_assign_slot0_by_8(pcodell_t* p);
void shl32_slot0_by_slot(pcodell_t* p);
void shl32_assign_fsr0_by_slot0(pcodell_t* p);
void shl32_assign_tblptr_by_slot(pcodell_t* p);

}  // namespace genzu::trad
