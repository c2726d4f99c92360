#pragma once
// Readings of the tree that the costs and conditions of the compare, test
// and conditional-expression rules are written with (grammar/compare*.brg),
// and the action helpers those rules call.
//
// A compare rule's code is written in its description line as a short
// sequence of target instructions, one per ocode, separated by ';':
//
//   MOVF [R],W; SUBWF [L],W          two stack slots
//   BANKSEL L; MOVLW K.0; SUBWF L,W  a banked variable and a constant
//
// Operands name the compare's sides: L (the operand standing first inside
// the compare operator) and R (the second); L+1 is the next byte up of a
// located operand, [L] and [L+1] the bytes of a stack-slot operand. K.0 ..
// K.3 are the bytes of the general constant (K alone is K.0), I.0 .. I.3 those
// of an integer constant (icnst), C.0 .. C.3 those of the constant node that
// the pattern matches; #L and #R+1 are the frame offsets of a slot operand
// (plus one) that MOVLW loads for PLUSW2. Registers are
// written by name (INDF0, POSTINC0, PLUSW1, TABLAT, PRODL, PRODL+1, STATUS
// ...). Literal branches are written BN +3, BRA +2 and count instruction and
// branch ocodes from the branch itself; bit-test branches BTFBC f,7,+2, with
// an optional fourth operand giving a located byte's access bit.
//
// The side list of an action ("L,R", "R,L", "K,L", "L", ...) says which
// frame belongs to which side and in which order the operands' lists are
// joined in front of the sequence: with two operands the left operand's
// frame is the first and the right one's the second, K marking the side
// that is the general constant; with one operand its frame is the first.

#include <cstdint>

#include "compiler/codegen/genzu.h"
#include "compiler/selector/genzu_support.h"

namespace genzu {

// --- readings for costs and conditions --------------------------------------

inline uint32_t k_word(const pcodell_t* k) { return k->data.expr.cnst.value.value.int32; }
inline unsigned left_k8(const pcodell_t* p) { return p->left->data.expr.cnst.value.value.int8(); }
inline unsigned right_k8(const pcodell_t* p) { return p->right->data.expr.cnst.value.value.int8(); }
inline unsigned left_k16(const pcodell_t* p) { return p->left->data.expr.cnst.value.value.int16(); }
inline unsigned right_k16(const pcodell_t* p) { return p->right->data.expr.cnst.value.value.int16(); }
// The 24- and 32-bit views are the whole 32-bit word.
inline uint32_t left_k32(const pcodell_t* p) { return k_word(p->left); }
inline uint32_t right_k32(const pcodell_t* p) { return k_word(p->right); }

// The bytes of a 16-bit constant that are not zero (0, 1 or 2).
inline int nonzero_bytes16(unsigned k) { return ((k & 0xffu) != 0 ? 1 : 0) + ((k & 0xff00u) != 0 ? 1 : 0); }

// The AND mask of I_TST16(I_cop16(x, K)) or I_TST16(I_cop16(K, x)) (the
// constant on the given side of the inner node) has a zero high or low byte.
inline bool and_mask_high_zero(const pcodell_t* p, bool constant_on_left) {
  const pcodell_t* op = p->left;
  const pcodell_t* k = constant_on_left ? op->left : op->right;
  return op->data.expr.cop == B_AND && (k->data.expr.cnst.value.value.int16() & 0xff00u) == 0;
}
inline bool and_mask_low_zero(const pcodell_t* p, bool constant_on_left) {
  const pcodell_t* op = p->left;
  const pcodell_t* k = constant_on_left ? op->left : op->right;
  return op->data.expr.cop == B_AND && (k->data.expr.cnst.value.value.int16() & 0x00ffu) == 0;
}

// An I_cop8 node ANDs with a constant byte that has exactly one bit set.
inline bool one_bit_mask(const pcodell_t* p) {
  return p->data.expr.cop == B_AND && zv_log2(right_k8(p)) >= 0;
}

// --- actions -------------------------------------------------------------------

// The operands' lists joined as the side list says, then the sequence.
// Before anything is emitted a general constant that the sequence uses must
// not be a floating constant.
void compare_code(pcodell_t* p, const char* sides, const char* sequence);
// The same after a check of the rule's condition, which the labeller priced;
// a failed check is an internal compiler error.
void checked_compare_code(pcodell_t* p, bool condition, const char* sides, const char* sequence);
// A signed compare with a general constant: the sequence by the constant's
// kind and, for an integer, by its sign bit (7, 15, 23 or 31; higher bits
// of the value word are not read).
void signed_constant_code(pcodell_t* p, const char* sides, int sign_bit, const char* non_negative,
                          const char* negative, const char* address);

// x == K for a 16-bit constant node K on the right: after the prefix, each
// byte of x (operands byte0 and byte1 of the sequence notation) is tested
// alone where K's byte is 0 and XORed with the literal byte otherwise; a
// BNZ leaves after unequal low bytes.
void equal_literal_code(pcodell_t* p, const char* prefix, const char* byte0, const char* byte1);

// The compare and equality templates over n-byte operands, after the
// operands' lists joined as the side list says. Operands are written "[L]"
// (stack slot), "L" (located), "^L" (located in banked RAM, which the
// template selects), "FSR0" and "TBLPTR" (the values those registers
// address). The minuend's compare leaves C clear exactly when it is below
// the subtrahend; the equality leaves Z set exactly when the values are
// equal.
void long_compare_code(pcodell_t* p, const char* sides, int is_signed, int bytes, const char* minuend,
                       const char* subtrahend);
void long_equal_code(pcodell_t* p, const char* sides, int bytes, const char* first, const char* second);
void long_equal_constant_code(pcodell_t* p, const char* sides, int bytes, const char* operand);
// The 4-byte compare templates with an integer constant (icnst): the
// operand less the constant, or with constant_first the constant less the
// operand.
void long_compare_integer_code(pcodell_t* p, const char* sides, int is_signed, int constant_first,
                               const char* operand);
// A signed compare with an integer constant (icnst, bytes I.0 .. I.3): the
// sequence by the constant's sign bit.
void signed_integer_code(pcodell_t* p, const char* sides, int sign_bit, const char* non_negative,
                         const char* negative);

// Where the byte of a bit-mask nonterminal is.
enum bitmask_place { BITMASK_RAM8, BITMASK_RAM16, BITMASK_STACK };
// x & m: the byte's location and code, and the bit number of the mask.
void bit_mask(pcodell_t* p);
// The bit-test branch to the I_IF node's label, taken when the bit is set
// (or clear); a banked byte has its bank selected first.
void bit_branch(pcodell_t* p, bitmask_place place, int when_set);

// The location of the conditional value handed to the frame of leaf i
// (groups 0 and 1 of the banked-RAM conditional rules).
void conditional_location(pcodell_t* p, int leaf);

}  // namespace genzu
