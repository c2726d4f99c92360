#pragma once
// Emission templates of 16-bit values (two bytes, low byte first). Besides
// the places of the one-byte templates an operand may be &TBLPTRDEREFsym,
// the value in program memory at TBLPTR.

#include <cstdint>

#include "compiler/codegen/olayer.h"

// dst = src op literal / general constant / second operand over dstsize
// bytes (1 or 2); a null dst stores nothing.
ocode* ozuopLiteral16(int cop, int dstsize, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t literal,
                      symbol_t* src, int32_t src_off, int src_banked, long line, const char* file);
ocode* ozuopGconst16(int cop, int dstsize, symbol_t* dst, int32_t dst_off, int dst_banked, int kind, int32_t value,
                     symbol_t* sym, int32_t sym_off, symbol_t* src, int32_t src_off, int src_banked, long line,
                     const char* file);
ocode* ozuopF16(int cop, int dstsize, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* a, int32_t a_off,
                int a_banked, symbol_t* b, int32_t b_off, int b_banked, long line, const char* file);

// dst = (a * b) mod 65536 with the hardware multiplier.
ocode* ozuMul16(symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* a, int32_t a_off, symbol_t* b,
                int32_t b_off, long line, const char* file);

// Compound assignments.
ocode* ozucop16A(int cop, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off,
                 int src_banked, long line, const char* file);
ocode* ozucop16A_Iconst(int cop, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t constant, long line,
                        const char* file);
ocode* ozuSUB16A(symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off, int src_banked,
                 long line, const char* file);
ocode* ozuSUB16A_Iconst(symbol_t* dst, int32_t dst_off, int dst_banked, int32_t constant, long line,
                        const char* file);
ocode* ozuMUL16A_Iconst(symbol_t* dst, int32_t dst_off, int dst_banked, int32_t constant, long line,
                        const char* file);
ocode* ozuSHL16A(symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* count, int32_t count_off,
                 int count_banked, int count_known_nonzero, long line, const char* file);
ocode* ozuSHL16A_Iconst(symbol_t* dst, int32_t dst_off, int dst_banked, uint32_t count, long line,
                        const char* file);
ocode* ozuSHR16A(int is_signed, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* count,
                 int32_t count_off, int count_banked, long line, const char* file);
ocode* ozuSHR16A_Iconst(int is_signed, symbol_t* dst, int32_t dst_off, int dst_banked, uint32_t count, long line,
                        const char* file);

// Moves, constants, negation and complement.
ocode* ozuMOV16(symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off, long line, const char* file);
ocode* ozuMOV16_Gconst(symbol_t* dst, int32_t dst_off, int dst_banked, int kind, int32_t value, symbol_t* sym,
                       int32_t sym_off, long line, const char* file);
ocode* ozuNegate16(symbol_t* sym, int32_t off, int banked, long line, const char* file);
ocode* ozuComplementStack16(int32_t k, symbol_t* dst, int32_t dst_off, int dst_banked, long line,
                            const char* file);

// Z set exactly when the 16-bit value equals the general constant.
ocode* ozuEqual16_Gconst(symbol_t* sym, int32_t off, int banked, int kind, int32_t value, symbol_t* csym,
                         int32_t csym_off, long line, const char* file);

// FSR0 += amount and TBLPTRH:TBLPTRL += amount (16 bits). A step of 1 of
// FSR0 reads the byte it leaves, unless `without_read` (a volatile object,
// whose bytes are read only where the program reads them).
ocode* ozuBumpRamPointer(int32_t amount, long line, const char* file, bool without_read = false);
ocode* ozuBumpNearRomPointer(int32_t amount, long line, const char* file);
