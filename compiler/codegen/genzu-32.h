#pragma once
// Emission templates fixed to four bytes: ordered compares with a constant,
// a constant load and a complement.

#include <cstdint>

#include "compiler/codegen/olayer.h"

// Carry set exactly when X >= k (Iconst1) or k >= X (Iconst2).
ocode* ozuCompareLong_Iconst1(int is_signed, symbol_t* x, int32_t x_off, int x_banked, int32_t k, long line,
                              const char* file);
ocode* ozuCompareLong_Iconst2(int is_signed, symbol_t* x, int32_t x_off, int x_banked, int32_t k, long line,
                              const char* file);
// Stores an integer or a float constant (kind 0 or 1) into four bytes; the
// sixth argument is not read.
ocode* ozuLoadLiteral32(symbol_t* dst, int32_t dst_off, int dst_banked, int kind, int32_t value, int32_t unused,
                        long line, const char* file);
// dst = complement of src, four bytes.
ocode* ozuCom32(symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off, int src_banked,
                long line, const char* file);
