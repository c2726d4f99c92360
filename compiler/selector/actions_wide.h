#pragma once
// The actions of the wider arithmetic rules (genzu-arithmetic16,
// genzu-arithmetic24, genzu-arithmetic32): 16-bit add, logic and
// subtraction, the low byte of a 16-bit operation, multiplication and
// division by special constants, increments and decrements of 16 to 32
// bits, 24- and 32-bit add, logic and subtraction and the value
// conditionals of 32-bit and other widths.
//
// Every group-2 action takes the operator node, joins its kids' lists in
// the order its rule fixes and appends its own instructions, each stamped
// with the node's line and file. A result that goes to a place chosen by
// the consumer (the rv... nonterminals) finds that place in its own frame;
// an rv16stk_i result finds there only the slot offset.

#include <cstdint>

#include "compiler/selector/actions.h"

namespace genzu {

// How an operand of these rules is reached, byte by byte.
enum operand_kind {
  O_RAM,     // a variable or register pair in the access bank (v..ram8, s..ram8)
  O_BANKED,  // a variable that may need a bank selection (v..ram16, tmp..)
  O_STACK,   // a stack slot [k], FSR2-relative (v..stk_i)
  O_FSR0,    // behind FSR0 (rv..fsr0)
  O_TABLE,   // in program memory behind TBLPTR (rv..tblptr)
  O_MARG,    // a math-library argument on top of the software stack (marg16)
  O_CONST,   // a general constant (gcnst)
  O_WZE,     // the low byte in W, the high byte zero (wregZE)
  O_WC,      // the low byte in W, the high byte the carry (wregC)
};

// The order in which a rule joins its two kids' lists.
enum join_order { JOIN_LR, JOIN_RL };

// The two kids' lists in that order; right first (join_right_first) keeps
// the left value where its code leaves it, but down a long chain.
inline void join(Code& c, join_order order) {
  if (order == JOIN_RL) {
    join_right_first(c);
    return;
  }
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
}
// The kid whose list comes first, then the other one.
inline void join_first(Code& c, int first) { join(c, first == 0 ? JOIN_LR : JOIN_RL); }

// The shapes of a 16-bit subtraction: the minuend as the register operand
// of SUBWF and SUBWFB, the constant 1 subtracted by DECF, or the minuend in
// W (an argument, a constant, a zero-extended or a carry-extended byte)
// and the subtrahend as register operand of SUBFWB; a subtrahend that is a
// carry-extended byte.
enum sub_form {
  SUB_DIRECT,
  SUB_ONE,
  SUB_MARG_MINUEND,
  SUB_CONST_MINUEND,
  SUB_WZE_MINUEND,
  SUB_WC_MINUEND,
  SUB_WC_SUBTRAHEND,
};

// What an increment or decrement gives as its value: none (a statement),
// the updated object itself, a copy in the place the consumer chose, or a
// copy in the consumer's stack slot.
enum step_value { SV_NONE, SV_OBJECT, SV_PLACE, SV_SLOT };

// What a rule's condition asks of the operator code.
enum cop_need { ANY_COP, ADD_ONLY, NOT_ADD, OR_ONLY, AND_XOR };

// --- readings used in costs and conditions ---------------------------------

// The low 16 bits of the left kid's constant, unsigned.
inline unsigned left_K16(const pcodell_t* p) { return p->left->data.expr.cnst.value.value.int16(); }
// The whole 32-bit value of the right and the left kid's constant.
inline uint32_t K32(const pcodell_t* p) { return static_cast<uint32_t>(p->right->data.expr.cnst.value.value.int32); }
inline uint32_t left_K32(const pcodell_t* p) {
  return static_cast<uint32_t>(p->left->data.expr.cnst.value.value.int32);
}
// An own cost that depends on the operation: addition, and, or and xor.
inline int cost_by_cop(const pcodell_t* p, int add, int and_, int or_xor) {
  return p->data.expr.cop == B_ADD ? add : p->data.expr.cop == B_AND ? and_ : or_xor;
}
// An own cost that depends on whether an increment's step is exactly 1.
inline int cost_by_step(const pcodell_t* p, int one, int other) { return p->data.expr.step == 1 ? one : other; }

// --- group-0 and group-1 hand-downs -------------------------------------------

// g1: the second kid computes its value into the rule's own place.
void pass_location_to_second(pcodell_t* p);
// g0 / g1: only the slot offset (rv16stk_i operands).
void pass_offset(pcodell_t* p);
void pass_offset_to_second(pcodell_t* p);
// g0 / g1: place and byte count (values of width X).
void pass_sized_location_to_second(pcodell_t* p);

// --- 16-bit add and logic (I_cop16) --------------------------------------------

void cop16_ram(pcodell_t* p, int d_banked, int l_banked, int r_banked, join_order order);
void cop16_stack_bytes_to_w(pcodell_t* p, cop_need need);
void cop16_byte_to_w(pcodell_t* p, cop_need need, int byte_kid, operand_kind byte_kind);
void cop16_carry_add(pcodell_t* p, int x_kid, operand_kind x_kind, int d_banked, int in_place_ok);
void cop16_zero_add(pcodell_t* p, int x_kid, operand_kind x_kind, int d_banked, int high_select_next);
void cop16_carry_logic(pcodell_t* p, int x_kid, operand_kind x_kind, int d_banked, int in_place_ok);
void cop16_zero_logic(pcodell_t* p, int x_kid, operand_kind x_kind, int d_banked);
void cop16_fsr0_ram(pcodell_t* p, int m_kid, int m_banked, int d_banked);
void cop16_fsr0_stack(pcodell_t* p, int k_kid, int d_banked);
void cop16_table_ram(pcodell_t* p, int m_kid, int m_banked, int d_banked);
void cop16_table_stack(pcodell_t* p, int k_kid, int d_banked);
void cop16_stack_ram(pcodell_t* p, int w_kid, operand_kind w_kind, operand_kind op_kind, int d_banked, int in_place,
                     join_order order);
void cop16_stack_zero(pcodell_t* p, int k_kid, int d_banked);
void cop16_stack_marg(pcodell_t* p, int k_kid, int d_banked);
void cop16_ram_const(pcodell_t* p, int s_kid, int s_banked, int d_banked);
void cop16_const_in_place(pcodell_t* p, int c_kid, int d_banked);
void cop16_stack_const(pcodell_t* p, int k_kid, int d_banked);
void cop16_stack_one(pcodell_t* p, int const_on_left, int d_banked);
void cop16_const_zero_add(pcodell_t* p, int d_banked);
void cop16_mask_all_ones(pcodell_t* p);
void cop16_increment_in_place(pcodell_t* p, int d_banked);

// Into a stack slot (rv16stk_i).
void cop16_slot(pcodell_t* p, int w_kid, operand_kind w_kind, int r_kid, operand_kind r_kind, join_order order);
void cop16_slot_read_first(pcodell_t* p, int w_kid, operand_kind w_kind, int r_kid, operand_kind r_kind,
                           join_order order);
void cop16_slot_two_banked(pcodell_t* p);
void cop16_slot_two_stacks(pcodell_t* p);
void cop16_slot_one(pcodell_t* p, int const_on_left, operand_kind x_kind);
void cop16_slot_zero(pcodell_t* p, int x_kid, operand_kind x_kind);
void cop16_slot_carry(pcodell_t* p, cop_need need, int x_kid, operand_kind x_kind);
void cop16_slot_zero_marg(pcodell_t* p, int marg_kid);
void cop16_slot_carry_marg(pcodell_t* p, cop_need need, int marg_kid);
void cop16_slot_marg_const(pcodell_t* p, int c_kid);
void cop16_slot_const_in_place(pcodell_t* p, int c_kid);
void cop16_slot_one_in_place(pcodell_t* p, int const_on_left);

// 16-bit subtraction (I_SUB16).
void sub16_ram(pcodell_t* p, operand_kind l_kind, operand_kind r_kind, int d_banked, int in_place, join_order order,
               int variant);
void sub16_const_in_place(pcodell_t* p, int d_banked);
void sub16_one_in_place(pcodell_t* p, int d_banked);
void sub16_from_const_in_place(pcodell_t* p, int d_banked);
void sub16(pcodell_t* p, sub_form form, operand_kind l_kind, operand_kind r_kind, operand_kind d_kind, int in_place,
           join_order order);
void sub16_slot_two_banked(pcodell_t* p);
void sub16_stack_banked_to_banked(pcodell_t* p, int ram_kid);
void sub16_slot_marg_minus_const(pcodell_t* p);
void sub16_slot_marg_w(pcodell_t* p, int marg_is_minuend, int carry);

// 16-bit multiplication and division by constants.
void mul16_banked(pcodell_t* p);
void mul16_stack_by_minus_one(pcodell_t* p, int d_banked);
void mul16_negate_in_place(pcodell_t* p, int d_banked);
void mul16_shift_in_place(pcodell_t* p, int d_banked, int shifts);
void mul16_const_in_place(pcodell_t* p, int d_banked);
void mul16_byte_by_two(pcodell_t* p, operand_kind byte_kind, int d_banked);
void mul16_byte_to_prod(pcodell_t* p);
void div16_byte_by_two(pcodell_t* p, int d_banked);

// 16-bit increments and decrements of an object reached as `object`
// (O_RAM for an access-bank variable or its address, O_BANKED for a banked
// one, O_STACK for a slot or its address, O_FSR0, O_TABLE).
void step16(pcodell_t* p, operand_kind object, step_value value);

// 24- and 32-bit add, logic and subtraction (n bytes), constants in place,
// multiplication and division by -1 and 256.
void long_op(pcodell_t* p, int n, operand_kind l_kind, operand_kind r_kind, int d_banked, join_order order);
void long_const_in_place(pcodell_t* p, int n, int c_kid, int d_banked);
void long_temporary_in_place(pcodell_t* p, int acc_kid, operand_kind src_kind);
void long_table_const(pcodell_t* p);
void low_of_mask32(pcodell_t* p, int banked);
void mul32_by_minus_one(pcodell_t* p);
void mul32_by_256_in_place(pcodell_t* p);
void div32_by_256(pcodell_t* p, int d_banked);

// 24- and 32-bit increments and decrements.
void step24(pcodell_t* p, operand_kind object, step_value value);
void step32(pcodell_t* p, operand_kind object, step_value value);

// Value conditionals of 32 bits and other sizes: the group-1 hand-downs of
// the place (and, when `sized`, the byte count) to the separator and to
// the false arm.
void cond_value_destination(pcodell_t* p, int sized);
void cond_false_arm_destination(pcodell_t* p, int sized);

// The low byte of a 16-bit add or logic result (I_C16TO8).
void low_cop16_ram(pcodell_t* p, int l_banked, int r_banked);
void low_cop16_ram_literal(pcodell_t* p, int s_kid, int s_banked);
void low_cop16_stack(pcodell_t* p, int k_kid, operand_kind other_kind, join_order order);
void low_cop16_stack_one(pcodell_t* p, int const_on_left);
void low_byte_of_div256(pcodell_t* p);

}  // namespace genzu
