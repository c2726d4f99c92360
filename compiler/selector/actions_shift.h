#pragma once
// The helpers that the shift and complement rules of the selector grammar
// call (genzu-shift8.brg and the wider shift files; actions_shift*.cpp).
// Every helper takes the node being reduced, reads the kid frames and sets
// the reduction's own frame on the attribute stack, as the helpers of
// actions.h do.

#include <functional>

#include "compiler/selector/actions.h"

namespace genzu {

// The direction of a shift. Every shift is logical: zeros enter.
enum sh_dir { SH_LEFT, SH_RIGHT };

// Where the byte that a shift or a complement works on is: in W, in access
// RAM, in banked RAM (a bank selection before byte-oriented access), in a
// stack slot, behind FSR0, or in program memory behind TBLPTR (read into
// TABLAT).
enum sh_place { SH_W, SH_RAM, SH_BANKED, SH_STACK, SH_FSR0, SH_TBLPTR };

// A volatile object of n bytes that a shift works on in place, at x in
// data memory or (`fsr0`) behind FSR0: its bytes are copied once into a
// temporary, `work` shifts the temporary (banked memory) in place, and the
// result is copied back once, so that each byte of the object is read once
// and written once. FSR0 ends at byte 0 again; W and STATUS pass through
// the copies unchanged. Gives the temporary, which holds the new value.
Loc volatile_work_on_copy(Code& c, int n, Loc x, bool fsr0, const std::function<void(Loc tmp)>& work);

// Byte x of the object that byte moves (a shift, product or quotient by
// 256) overwrite without reading it, read into W when the compound
// assignment `p` is of a volatile object, which reads every byte before it
// writes; `banked` selects the byte's bank first.
void read_overwritten_volatile_byte(Code& c, const pcodell_t* p, Loc x, bool banked);

// --- one byte (genzu-shift8.brg) ---------------------------------------------

// The byte f shifted in place by the whole count in W (W used up): counts
// of 8 and more leave 0. A left shift reads the Z flag that the code
// before it left unless `test_w` tests W first.
void shift8_in_place_by_w(Code& c, sh_dir dir, Loc f, bool test_w);
// A volatile byte (at `place`: its location, or for a stack slot its offset
// in loc.off) shifted in place by the constant n, read once and written
// once with the shifted value. The bank of a banked byte is selected
// already.
void volatile_shift8_in_place(Code& c, sh_dir dir, sh_place place, Loc loc, unsigned n);
// The byte behind FSR0, or (`tblptr`) the program-memory byte behind TBLPTR
// read into TABLAT and written back, shifted in place by W, whose load has
// set Z from the count; a program-memory result is TABLAT.
void shift8_behind_pointer_by_w(Code& c, sh_dir dir, bool tblptr);

// Shifts whose count is in a register or in W.
void shl8_w_by_w(pcodell_t* p);
void shift8_w_by_ram(pcodell_t* p, sh_dir dir);
void shl8_w_by_stack(pcodell_t* p);
void shift8_stack_by_w(pcodell_t* p, sh_dir dir);
void shift8_ram_by_register(pcodell_t* p, sh_dir dir, int banked);
void shift8_ram_by_fsr0(pcodell_t* p, sh_dir dir, int banked);
void shift8_ram_by_tblptr(pcodell_t* p, sh_dir dir, int banked);
void shr8_banked_by_w(pcodell_t* p);
// Shifts by a constant; `check` re-checks the count the labeller priced.
void shl8_w_into_prodl(pcodell_t* p);
void shift8_constant(pcodell_t* p, sh_place place, sh_dir dir, unsigned k, int check);
void shr8_w_by_4_masked_first(pcodell_t* p);
void shr8_w_by_5_rotating_first(pcodell_t* p);
// Shift assignments. A byte shifted in place by a constant takes the
// words of shift8_in_place_cost.
int shift8_in_place_cost(unsigned n);
void shift8_assign_one_bit(pcodell_t* p, sh_dir dir);
void shift8_assign_constant(pcodell_t* p, sh_dir dir, sh_place place);
void shift8_assign_by_w(pcodell_t* p, sh_dir dir, int banked);
void shift8_assign_through_pointer(pcodell_t* p, sh_dir dir, sh_place target, sh_place count);
void shift8_assign_field(pcodell_t* p, sh_dir dir, sh_place place);
// Complements.
void complement8_to_w(pcodell_t* p, sh_place place);
void complement8_in_place(pcodell_t* p, int banked);

// --- 16 bits (genzu-shift16.brg) ------------------------------------------------

// Where a 16-bit shift finds its operand: the destination itself (a value
// computed there first), a value in the access bank or in banked memory
// (FROM_ for results in data memory), a stack variable (with W counts: with
// or without the Z flag set from the count), a value on the software stack,
// a special register pair or an access-bank value, a banked value, a
// general constant, W zero-extended, the result slot itself, or a value
// behind FSR0 or TBLPTR.
enum sh16_kind {
  SH16_IN_PLACE,
  SH16_FROM_ACCESS,
  SH16_FROM_BANKED,
  SH16_STACK,
  SH16_STACK_Z,
  SH16_MARG,
  SH16_ACCESS,
  SH16_BANKED,
  SH16_CONSTANT,
  SH16_ZERO_EXTENDED,
  SH16_IN_SLOT,
  SH16_FSR0,
  SH16_TBLPTR,
  SH16_CARRY_EXTENDED,  // W with bit 8 in the carry
  SH16_SIGN_EXTENDED,   // W sign-extended
  SH16_STACK_TO_RAM,    // a stack variable into data memory
};

// Where the count of a shift assignment through a template is: in W, in
// access RAM, in banked RAM, or a constant.
enum sh_count { SHC_W, SHC_RAM, SHC_BANKED, SHC_CONSTANT, SHC_STACK };

// g0: the first kid's slot offset := the own one.
void shift16_pass_slot(pcodell_t* p);
// Left shifts into data memory.
void shl16_ram_by_w(pcodell_t* p, int test_w, int banked);
void shl16_one_by_w(pcodell_t* p, int into_ram);
void shl16_ram_by_constant(pcodell_t* p, unsigned k, sh16_kind kind, int banked);
void shl16_widened_byte_by_8(pcodell_t* p, int banked);
void shl16_zero_extended_w(pcodell_t* p, unsigned k, int banked);
// Left shifts into a stack slot.
void shl16_to_stack_by_w(pcodell_t* p, sh16_kind kind);
void shl16_to_stack_by_constant(pcodell_t* p, unsigned k, sh16_kind kind);
// Left shifts of a stack variable into data memory.
void shl16_stack_to_ram_by_w(pcodell_t* p, int z_flag, int banked);
void shl16_stack_to_ram_by_constant(pcodell_t* p, unsigned k, int banked);
// Right shifts into data memory (a count in W with its Z flag, a constant
// loaded into W, a constant count), into a stack slot, and of a stack
// variable into data memory.
void shr16_ram_by_w(pcodell_t* p, int banked);
void shr16_ram_by_icnst(pcodell_t* p);
void shr16_ram_by_constant(pcodell_t* p, unsigned k, sh16_kind kind, int banked);
void shr16_to_stack_by_w(pcodell_t* p, sh16_kind kind);
void shr16_to_stack_by_constant(pcodell_t* p, unsigned k, sh16_kind kind);
void shr16_stack_to_ram_by_w(pcodell_t* p, int z_flag, int banked);
void shr16_stack_to_ram_by_constant(pcodell_t* p, unsigned k, int banked);
// Shift assignments: through the templates, of stack variables in place,
// and the right shifts by 8 and (banked) by 1.
void shift16_assign_template(pcodell_t* p, sh_dir dir, sh16_kind kind, sh_count count);
void shift16_assign_stack_by_w(pcodell_t* p, sh_dir dir, int z_flag);
void shift16_assign_stack_by_constant(pcodell_t* p, sh_dir dir, unsigned k);
void shr16_assign_by_8(pcodell_t* p, int banked);
void shr16_assign_banked_by_1(pcodell_t* p);
// Complements.
void complement16(pcodell_t* p, sh16_kind kind, int banked);
void complement16_low_byte(pcodell_t* p, sh_place place);

// --- 24 and 32 bits (genzu-shift24.brg, genzu-shift32.brg) ----------------------

// Where an n-byte value or shifted object is: a location in the access
// bank, one anywhere in data memory, behind FSR0, behind TBLPTR.
enum sl_place { SL_ACCESS, SL_BANKED, SL_FSR0, SL_TBLPTR };

// Shifts of an n-byte value into the result location (banked or not); the
// count in W or a RAM byte goes through the templates, one in a stack slot
// through the action's own loop.
void long_shift_copy(pcodell_t* p, int n, sh_dir dir, sl_place value, sh_count count, int dst_banked);
void shl32_tblptr_by_access_count(pcodell_t* p);
void shr32_banked_by_bytes(pcodell_t* p, unsigned k);
// A 32-bit temporary shifted in place.
void shift32_temporary(pcodell_t* p, sh_dir dir);
// Shift assignments: through the templates, or open-coded where the
// rules give their own loops.
void long_shift_assign(pcodell_t* p, int n, sh_dir dir, sl_place object, sh_count count);
void long_shift_assign_open(pcodell_t* p, int n, sh_dir dir, sl_place object, sh_count count);
void shr32_assign_by_8(pcodell_t* p, int banked);
// Complements.
void long_complement_in_place(pcodell_t* p, int n, int banked);
void complement32(pcodell_t* p, int dst_banked, sl_place value);

}  // namespace genzu
