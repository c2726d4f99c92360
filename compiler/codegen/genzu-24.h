#pragma once
// Emission templates of n-byte values, n = 3 (24 bits) or 4 (32 bits), low
// byte first. Besides the places of the 16-bit templates, a null symbol in
// the compares names a frame slot [offset + i].

#include <cstdint>

#include "compiler/codegen/olayer.h"

// Z set exactly when the value equals the general constant / the second
// operand.
ocode* ozuEqual_Gconst(int n, symbol_t* sym, int32_t off, int banked, int kind, int32_t value, symbol_t* csym,
                       int32_t csym_off, long line, const char* file);
ocode* ozuEqual(int n, symbol_t* a, int32_t a_off, int a_banked, symbol_t* b, int32_t b_off, int b_banked,
                long line, const char* file);
// Carry set exactly when X >= Y, signed or unsigned. `fsr0_plain`: the
// value at FSR0 is known not to be volatile, so its bytes may be read twice.
ocode* ozuCompareLong(int is_signed, int n, symbol_t* x, int32_t x_off, int x_banked, symbol_t* y, int32_t y_off,
                      int y_banked, bool fsr0_plain, long line, const char* file);

// dst = X - Y; dst = A op B.
ocode* ozuSUBLong(int n, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* x, int32_t x_off, int x_banked,
                  symbol_t* y, int32_t y_off, int y_banked, long line, const char* file);
ocode* ozucopLong(int cop, int n, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* a, int32_t a_off,
                  int a_banked, symbol_t* b, int32_t b_off, int b_banked, long line, const char* file);

// Compound assignments; each changed byte is also copied to copy + i when a
// copy target is given (it is dropped when it is dst itself at dst_off).
ocode* ozucopLongA(int cop, int n, symbol_t* copy, int32_t copy_off, symbol_t* dst, int32_t dst_off,
                   int dst_banked, symbol_t* src, int32_t src_off, int src_banked, long line, const char* file);
ocode* ozucopLongA_Iconst(int cop, int n, symbol_t* copy, int32_t copy_off, int copy_banked, symbol_t* dst,
                          int32_t dst_off, int dst_banked, int32_t constant, long line, const char* file);
ocode* ozuSUBLongA(int n, symbol_t* copy, int32_t copy_off, symbol_t* dst, int32_t dst_off, int dst_banked,
                   symbol_t* src, int32_t src_off, int src_banked, long line, const char* file);
ocode* ozuSUBLongA_Iconst(int n, symbol_t* copy, int32_t copy_off, symbol_t* dst, int32_t dst_off,
                          int dst_banked, int32_t constant, long line, const char* file);

// Moves, constant stores and negation.
ocode* ozuMOVLong(int n, symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off, long line,
                  const char* file);
ocode* ozuMOVLong_Gconst(int n, symbol_t* dst, int32_t dst_off, int dst_banked, int kind, int32_t value,
                         symbol_t* sym, int32_t sym_off, long line, const char* file);
ocode* ozuNegateLong(int n, symbol_t* sym, int32_t off, int banked, long line, const char* file);

// TBLPTRU:TBLPTRH:TBLPTRL += amount (24 bits).
ocode* ozuBumpFarRomPointer(int32_t amount, long line, const char* file);

// Shifts: in place (the A forms) by the count in a register or by a
// constant, and from a source into a distinct variable destination.
ocode* ozuSHLLongA(int n, int count_check, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* count,
                   int32_t count_off, int count_banked, long line, const char* file);
ocode* ozuSHLLongA_Iconst(int n, symbol_t* dst, int32_t dst_off, int dst_banked, uint32_t count, long line,
                          const char* file);
ocode* ozuSHRLongA(int is_signed, int n, int count_check, symbol_t* dst, int32_t dst_off, int dst_banked,
                   symbol_t* count, int32_t count_off, int count_banked, long line, const char* file);
ocode* ozuSHRLongA_Iconst(int is_signed, int n, symbol_t* dst, int32_t dst_off, int dst_banked, uint32_t count,
                          long line, const char* file);
ocode* ozuSHLLong(int n, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off,
                  int unused, symbol_t* count, int32_t count_off, int count_banked, long line, const char* file);
ocode* ozuSHRLong(int n, int is_signed, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src,
                  int32_t src_off, int unused, symbol_t* count, int32_t count_off, int count_banked, long line,
                  const char* file);
