#pragma once
// Emission templates of the compound multiply, divide and remainder
// assignments through the access-RAM math library: x op= y of n bytes
// (1 to 4; the 16-bit names are the n = 2 forms). The destination x is a
// data-memory variable (byte i at symbol + offset + i), INDF0sym (the
// object FSR0 points at) or &TBLPTRDEREFsym (the object in program memory
// at TBLPTR); both pointers end where they started. The source y is the
// library's A or B registers of the width, a data-memory variable, or
// (INDF2sym, k), the stack slot at frame offset k.
//
// Divisor sign of the remainder templates: 0 unknown (tested after the
// call: the remainder is negated when the divisor is negative), 1 known
// non-negative, any other value known negative.

#include <cstdint>

#include "compiler/codegen/olayer.h"

namespace genzu::trad {

// The library's n-byte places: the A argument (dividend, multiplicand,
// quotient), the B argument (divisor, multiplier), the remainder and the
// low n bytes of the product.
symbol_t* math_a_register(int n);
symbol_t* math_b_register(int n);
symbol_t* math_remainder_register(int n);
symbol_t* math_product_low(int n);

ocode* ozuMULLongA(int n, symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off, long line,
                   const char* file);
ocode* ozuDIVLongA(int is_signed, int n, symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off,
                   long line, const char* file);
ocode* ozuMODLongA(int is_signed, int n, int divisor_sign, symbol_t* dst, int32_t dst_off, symbol_t* src,
                   int32_t src_off, long line, const char* file);

// By a constant k (its low 16 bits, sign-extended, for n = 2). A divisor of
// 0 emits nothing: x keeps its value and the copy is not written.
ocode* ozuMULLongA_Iconst(int n, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t k, long line,
                          const char* file);
ocode* ozuDIVLongA_Iconst(int is_signed, int n, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t k,
                          long line, const char* file);
// The remainder goes to the copy location too when `copy` is given and is
// not the destination itself.
ocode* ozuMODLongA_Iconst(int is_signed, int n, symbol_t* copy, int32_t copy_off, int copy_banked,
                          symbol_t* dst, int32_t dst_off, int dst_banked, int32_t k, long line, const char* file);

}  // namespace genzu::trad
