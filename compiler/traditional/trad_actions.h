#pragma once
// The helpers that the non-extended grammar's own rule actions call (the
// g0=, g1= and g2= words of the description files in grammar/). They follow
// the base grammar's protocol (compiler/selector/actions.h): each takes the
// node being reduced, reads its kids' frames, and leaves its code in its own
// frame. The base helpers (copy_kid, sequence, name_register, ...) serve
// the rules that need nothing of their own.
//
// A stack-slot value (v8stk ... vXstk, pstk) carries its frame offset k in
// loc_offset; its bytes are reached with MOVLW k + i and PLUSW2, the byte at
// offset 0 also as INDF2. W is loaded again for every slot access.

#include <cstdint>

#include "compiler/selector/actions.h"
#include "compiler/selector/actions_arith8.h"
#include "compiler/traditional/math_library.h"

struct idata;

// Stores an auto aggregate's initial bytes into the frame from `offset` on:
// two or more bytes through FSR0 (set to FSR2 + offset), a single byte
// through INDF2 or PLUSW2.
ocode* ozuInitializeStackBlock(int32_t offset, const idata* items, long line, const char* file);

namespace genzu::trad {

// --- costs and conditions ----------------------------------------------------

// The stack variable of an I_IDSTK node lies at frame offset 0.
inline bool frame_offset_is_zero(const pcodell_t* p) {
  return p->data.expr.var.sym != nullptr && p->data.expr.var.sym->data.var.offset == 0;
}

// --- statements ----------------------------------------------------------------
void initialize_stack_object(pcodell_t* p);
void initialize_object(pcodell_t* p, int banked);

// --- stack slots ----------------------------------------------------------------
void load_w_from_slot0(pcodell_t* p);
void load_w_from_slot(pcodell_t* p);
void slot0_byte_to_destination(pcodell_t* p);
void slot_byte_to_destination(pcodell_t* p);
void slot0_pair_to_destination(pcodell_t* p);
void slot_to_destination(pcodell_t* p, int n);  // n: bytes, or XSIZE
void store_w_with_carry(pcodell_t* p, int banked);

// --- stack addresses --------------------------------------------------------------
void frame_address(pcodell_t* p);
void frame_address_plus_constant(pcodell_t* p, int address_kid);
void frame_pointer_to_destination(pcodell_t* p);
void frame_address_to_destination(pcodell_t* p, int banked);

// --- math-library argument registers ----------------------------------------------
void register_from_slot(pcodell_t* p, symbol_t* reg, int n);
void aarg32_from_program_memory(pcodell_t* p);
void aarg16_through_slot_pointer(pcodell_t* p);
void aarg16_through_slot0_pointer(pcodell_t* p);
void aarg16_constant(pcodell_t* p);
void aargF_from_slot0(pcodell_t* p);

// --- calls, arguments and returns (trad-call.brg) -----------------------------
// Every byte of an n-byte value at frame offset 0 into dst + off + i (a push
// when dst is POSTINC1); FSR2 ends where it started.
void slot0_bytes_to(Code& c, int n, symbol_t* dst, int32_t off);

// FSR2 one byte up (`up`) or down from the byte at frame offset `at`, which
// the step does not otherwise need. MOVF POSTINC2, F (POSTDEC2) does it in
// one word but reads and writes that byte: over a byte of a volatile auto
// FSR2L is counted instead (with the carry into FSR2H on a stack that may
// span banks), so that the step is no access of the object.
void step_fsr2(Code& c, bool up, int32_t at);
// Whether the byte at frame offset `at` of the function being compiled
// belongs to a volatile auto (a template that steps FSR2 over it with
// MOVF POSTINC2, F must not).
bool frame_byte_is_volatile(int32_t at);
void push_slot(pcodell_t* p, int n);
void push_slot0(pcodell_t* p, int n);
void push_frame_pointer(pcodell_t* p);
void push_slot0_zero_extended(pcodell_t* p);
void return_slot0_long(pcodell_t* p);
void return_aggregate_to_caller(pcodell_t* p);

// --- multiply, divide and remainder through the math library (trad-math.brg) --
// How the plain operand of a library operation is reached: a RAM value
// (MOVFF), the slot at frame offset 0, or a slot at offset k.
// LIB_REGISTER: already in the registers.
enum library_operand { LIB_RAM = 0, LIB_SLOT0 = 1, LIB_SLOT = 2, LIB_REGISTER = 3 };
// Moves the n-byte operand of kid `operand_kid` into the registers from
// `into` on (the other kid is already in the library's registers), calls
// the routine, and for a signed remainder negates the remainder registers
// when the divisor is negative.
void library_operation(pcodell_t* p, int n, symbol_t* routine, int operand_kid, library_operand kind,
                       symbol_t* into, int signed_remainder);
// x op= y through the library (trad-muldiv.brg): the operation, its
// signedness and byte count; where x is (kid 0: an access or banked
// variable, behind FSR0, in program memory behind TBLPTR); where y is (kid
// 1: already in the B or the A registers, a variable, a slot at offset k,
// the slot at offset 0, the constant); and what the rule's own frame gets:
// x's location, nothing, or the temporary the parent gave, which receives
// the value too (access or banked).
enum muldiv_op { MD_MUL, MD_DIV, MD_MOD };
enum muldiv_dest { MD_RAM8, MD_RAM16, MD_FSR0, MD_TBLPTR };
enum muldiv_source { MD_B, MD_A, MD_RAM, MD_SLOT, MD_SLOT0, MD_CONST };
enum muldiv_result { MD_VARIABLE, MD_UNCHANGED, MD_COPY_ACCESS, MD_COPY_BANKED };
void compound_muldiv(pcodell_t* p, muldiv_op op, int is_signed, int n, muldiv_dest dest, muldiv_source source,
                     muldiv_result result);
// The signed 8- or 16-bit remainder, negated after the call when the
// divisor is negative (C gives the remainder the dividend's sign): with
// operand_kid 1 the plain operand is the divisor (a variable, `banked` or
// not, or a slot), moved into B and its sign read again after the call
// where it lives; with operand_kid 0 it is the dividend, moved into A, and
// the divisor's top byte is kept in TABLAT across the call.
void library_signed_remainder(pcodell_t* p, int n, int operand_kid, library_operand kind, int banked);

// --- floating point through the math library (trad-float.brg) ----------------
// Where a float operation's first operand is: already in the A registers,
// or a RAM value (or the object a pram names) moved into them; where its
// second is: already in the B registers, or a stack slot at offset k or 0.
enum float_left { FL_REGISTER = 0, FL_RAM = 1 };
enum float_right { FR_REGISTER = 0, FR_STACK = 1, FR_STACK0 = 2 };
// How an increment or decrement reaches its object: a RAM variable, FSR0,
// a slot at offset k (read and written with W stepping, or each byte at
// its own MOVLW k + i and written downward), the slot at offset 0 (through
// FSR2, or through FSR0 set to FSR2).
enum float_step_place { FS_RAM, FS_FSR0, FS_STACK, FS_STACK_LITERAL, FS_STACK0, FS_STACK0_FSR0 };
// The kid's code, then one call (conversions).
void float_library_call(pcodell_t* p, symbol_t* routine);
// The operands into A and B as they need, the call, and with
// `to_destination` the result from A to the rule's own location.
void float_operation(pcodell_t* p, symbol_t* routine, float_left left, float_right right, int to_destination);
// The RAM left operand into A (the right one is in B), the comparison and
// XORLW 1: Z set when it holds.
void float_compare(pcodell_t* p, symbol_t* routine);
// The operand (in A, or in RAM with `from_ram`) compared equal with 0.0.
void float_truth(pcodell_t* p, int from_ram);
// ++x / --x leaving the new value in A; x++ / x-- as statements; x++ / x--
// leaving the old value at the rule's own location (which may be A).
void float_pre_step(pcodell_t* p, float_step_place place, symbol_t* routine);
void float_statement_step(pcodell_t* p, float_step_place place, symbol_t* routine);
void float_post_step(pcodell_t* p, float_step_place place, symbol_t* routine);
// The same for a float in program memory at TBLPTR.
void float_rom_step(pcodell_t* p, symbol_t* routine, int keep_old);
// x op= y: to a RAM variable (y in B), through FSR0 (y a banked value), in
// program memory (y a banked value or, with `constant`, the I_CNSTF kid).
void float_assign_variable(pcodell_t* p, symbol_t* routine);
void float_assign_fsr0(pcodell_t* p, symbol_t* routine);
void float_assign_program_memory(pcodell_t* p, symbol_t* routine, int constant);

// --- 8-bit compound division and remainder (trad-assign8.brg) ---------------
// Where the assigned byte x is: a variable (kid 0's location), the slot at
// frame offset 0, a slot at offset k, behind FSR0, or in program memory
// behind TBLPTR.
enum byte_place { BYTE_RAM, BYTE_SLOT0, BYTE_SLOT, BYTE_FSR0, BYTE_TBLPTR };
// The operand that names the byte: MOVLW k first for a slot at offset k,
// which W must hold whenever PLUSW2 is named; TABLAT for program memory
// (the table read is the caller's).
Loc byte_operand(Code& c, byte_place x, const attrib_frame& f);
// Where the divisor is: already in BARGB0, an access or banked variable, a
// slot, or the node's constant.
enum byte_divisor { DIVISOR_BARG, DIVISOR_RAM8, DIVISOR_RAM16, DIVISOR_SLOT0, DIVISOR_SLOT, DIVISOR_CONSTANT };
// x /= y or x %= y: x into AARGB0, y into BARGB0, the routine, and the
// quotient (remainder = 0) or the remainder back into x; a signed remainder
// is negated when the divisor is negative.
void byte_library_assignment(pcodell_t* p, symbol_t* routine, byte_place x, byte_divisor y, int remainder,
                             int signed_remainder);
// The same for a bit field behind FSR0 or TBLPTR (x) and a variable
// divisor; W ends with the field's new value.
void field_library_assignment(pcodell_t* p, symbol_t* routine, byte_place x, byte_divisor y, int remainder,
                              int signed_remainder);
// A slot byte changed in place by a constant: negated (/= -1), cleared
// (%= 1: the known value 0), shifted right (/= 2^b), masked (%= 2^b),
// shifted left (*= 2^b) or negated and shifted left (*= -2^b).
enum slot_change { SLOT_NEGATE, SLOT_CLEAR, SLOT_SHIFT_RIGHT, SLOT_MASK, SLOT_SHIFT_LEFT, SLOT_NEGATE_SHIFT_LEFT };
void slot_byte_in_place(pcodell_t* p, byte_place x, slot_change change);

// --- structures, bit fields and bit masks (trad-struct.brg) ------------------
// A field of the frame structure at offset 0 (the member offset must be 0;
// with `offset_zero` the field's offset word is 0 itself), and a one-bit
// field of a frame structure at any offset.
void field_of_frame_structure0(pcodell_t* p, int offset_zero);
void one_bit_field_of_frame_structure(pcodell_t* p);
// A field of a frame structure at any offset, and a one-bit field of the
// frame structure at offset 0 (member offset 0 and width 1, re-checked).
void field_of_frame_structure(pcodell_t* p);
void one_bit_field_of_frame_structure0(pcodell_t* p);
// The node's constant into the field's bits of the byte at frame offset 0
// (INDF2) or at offset k (PLUSW2 after MOVLW k), one BSF or BCF each; the
// value the field then reads is the icnst.
void slot0_field_literal(pcodell_t* p, int one_bit);
void slot_field_literal(pcodell_t* p, int one_bit);
// A one-bit field at frame offset 0 changed by a constant (+=, |=, &=, ^=,
// or -= with an odd constant), as its access-RAM twin changes it.
void slot0_bit_field_literal(pcodell_t* p, int subtract);
// ++ or -- of a one-bit field of a frame byte as a statement: BTG.
void slot_bit_toggle(pcodell_t* p, int slot0);
// The tested bit of a frame byte into the zero flag: the byte into W, ANDLW
// the bit (Z set exactly when the bit is clear).
void slot_bit_flag(pcodell_t* p, int slot0);
// A field of a frame byte read into W: a one-bit field as 0 or 1 (-1 when
// signed), a wider one right-aligned and extended.
void slot_field_read(pcodell_t* p, int one_bit, int slot0);
// A field of the frame byte at offset 0 stored from W (the assignment's
// value kept in W or not) or from a folded constant.
enum slot0_store {
  SLOT0_BIT_FROM_W,
  SLOT0_BIT_FROM_W_KEPT,
  SLOT0_FIELD_FROM_W,
  SLOT0_FIELD_FROM_W_KEPT,
  SLOT0_BIT_CONSTANT,
  SLOT0_FIELD_CONSTANT
};
void slot0_field_store(pcodell_t* p, slot0_store store);
// x++ or x-- of a field behind FSR0 or in program memory behind TBLPTR:
// the old value into AARGB0, the stepped value merged into the byte.
void field_post_step_into_aarg(pcodell_t* p, field_place place, int step_opcode);
// x & m with one bit set in m, as the test of that bit of x's byte.
void one_bit_mask_of_byte(pcodell_t* p);
// The branch to the I_IF target when the bit of a frame byte at offset k
// (MOVLW k, PLUSW2) or at offset 0 (INDF2) is set (`when_set`) or clear.
void slot_bit_branch(pcodell_t* p, int when_set);
void slot0_bit_branch(pcodell_t* p, int when_set);

// --- compound byte assignments on stack slots, 24- and 32-bit library
// operations with a register or constant operand (trad-compound8.brg) ------
// The arithmetic: the node's add, and, or or xor, a subtraction (f - W),
// or a multiplication (the product's low byte, PRODL).
enum byte_operation { BYTE_COP, BYTE_SUB, BYTE_MUL };
// Where the source byte is: an access-RAM byte (a variable or a fixed
// register), a banked variable, the slot at offset 0, a slot at offset k,
// behind FSR0, in program memory behind TBLPTR, or already in W.
enum byte_source { SOURCE_RAM8, SOURCE_RAM16, SOURCE_SLOT0, SOURCE_SLOT, SOURCE_FSR0, SOURCE_TBLPTR, SOURCE_W };
// What the rule hands on: the changed place, the new value in W with Z set
// from it, or PRODL (the same value after a multiplication).
enum byte_result { RESULT_PLACE, RESULT_W_Z, RESULT_PRODL };
// A slot at offset k (leaf 0, pstk) changed by a source in memory (leaf 1)
// through the scratch byte INDF1.
void slot_compound8(pcodell_t* p, byte_operation op, byte_source source, byte_result result);
// The slot at offset 0 changed by W.
void slot0_compound8_w(pcodell_t* p, byte_operation op, byte_result result);
// An access-RAM byte (pram8) changed by W into W, then stored.
void access_compound8_w(pcodell_t* p, byte_operation op);
// The byte behind FSR0 or TBLPTR (leaf 0) changed by a source (leaf 1).
void pointer_compound8(pcodell_t* p, byte_operation op, byte_source source, int through_tblptr,
                       byte_result result);
// The constant forms on the slot at offset 0 or k (at most one instruction
// after MOVLW k), as the shared constant forms on a variable.
void slot_literal8(pcodell_t* p, int slot0, int cop, a8::literal_test test, a8::literal_insn insn,
                   a8::literal_result result, int32_t value);
// The bits set in the low byte of b.
inline int byte_bits(unsigned b) {
  int n = 0;
  for (unsigned v = b & 0xffu; v != 0; v &= v - 1) ++n;
  return n;
}
// A slot at offset k ORed (set) or ANDed with the constant, bit by bit.
void slot_literal_bits(pcodell_t* p, int set);
// A one-bit field of a frame structure combined with (or, with `subtract`,
// minus) the constant.
void slot_bit_field_literal(pcodell_t* p, int subtract);
// 24-bit op or subtraction with one operand in the fixed registers
// (register_kid), byte by byte into the rule's location.
void cop24_with_register(pcodell_t* p, int subtract, int register_kid, int dest_banked, int left_banked,
                         int right_banked);
// A 32-bit value in program memory combined with a constant into the
// rule's access-RAM location.
void cop32_program_memory_constant(pcodell_t* p);
// The rule's location (the other kid computed its value there) multiplied,
// divided or reduced by the constant of kid constant_kid in place.
void library_constant_in_place(pcodell_t* p, muldiv_op op, int is_signed, int n, int dest_banked,
                               int constant_kid);
// Group 0: kid kid_index computes its value into the library register.
void library_register_location(pcodell_t* p, int kid_index, symbol_t* reg);
// The constant of kid constant_kid into its register, the routine, and for
// a signed remainder the negation of REMB3 when the constant is negative.
void library_constant_operation(pcodell_t* p, symbol_t* routine, int constant_kid, symbol_t* constant_register,
                                int signed_remainder);
// --- stores into and out of stack slots (trad-move.brg) ----------------------
// Where a store's destination (kid 0) or source (kid 1) is: a RAM location,
// a slot at offset k, the slot at offset 0, behind FSR0, in program memory
// behind TBLPTR; a source also W, W zero-extended, the general constant
// (gcnst) stored, or the general constant loaded into W first.
enum move_place { MP_RAM, MP_SLOT, MP_SLOT0, MP_FSR0, MP_TBLPTR, MP_W, MP_W_ZERO_EXTENDED, MP_CONSTANT, MP_CONSTANT_W };
// What the store's own frame gets: nothing (a register holds the value),
// the source's or the destination's location (and size), or the constant.
enum move_value { MV_NONE, MV_SOURCE, MV_DEST, MV_CONSTANT };
// n bytes (or XSIZE) from the source to the destination, byte 0 first;
// with `walk` a slot at offset 1 is reached by stepping FSR2 onto it.
void slot_move(pcodell_t* p, move_place to, move_place from, int n, move_value value, int walk);
// The node's 8- or 16-bit constant into a slot: `required` is the value
// the rule's condition asks for (the result is that icnst), ANY_LITERAL
// (the result is the slot), or LITERAL_IN_W (a constant below 0x100, left
// in W as the result).
constexpr int32_t ANY_LITERAL = -1;
constexpr int32_t LITERAL_IN_W = -2;
void slot_literal(pcodell_t* p, move_place to, int n, int32_t required);
// A 16-bit constant into a slot through FSR0 set to FSR2 + k.
void constant_into_slot_through_fsr0(pcodell_t* p);
// Zero into the 16-bit member of the structure a slot's pointer addresses
// (the slot at offset 0 with `slot0`).
void zero_member_through_slot_pointer(pcodell_t* p, int slot0);
// m bytes (a RAM value or a program-memory byte) into a 32-bit slot, the
// bytes above them cleared.
void zero_extended_into_slot(pcodell_t* p, move_place from, int m);
// An aggregate behind FSR0 into a slot, FSR2 moved onto the slot and back.
void aggregate_into_slot_through_fsr2(pcodell_t* p);

// --- 16-, 24- and 32-bit compound add, logic and subtraction with a slot
// operand (trad-slotcompound.brg) ---------------------------------------------
// An access int (kid 0) op= the int slot of kid 1, at offset k or, with
// `at_zero`, at offset 0; a statement.
void slot16_into_access(pcodell_t* p, int at_zero);
// The int slot at offset 0 op= W zero-extended, in place.
void slot16_zero_extended_w_in_place(pcodell_t* p);
// x op= s (n = 3 or 4 bytes) for x a variable, behind FSR0 or in program
// memory (dest) and s the slot of kid 1; the value stays in x (OBJECT), is
// not kept (STATEMENT) or is copied into the temporary the parent gave.
void slot_compound_long(pcodell_t* p, a8::compound_op op, int n, a8::place dest, a8::long_result result);
// The long slot at offset 0 op= an access long, as a statement.
void slot0_compound32_with_access(pcodell_t* p);

}  // namespace genzu::trad
