#pragma once
// Address loads into FSRs and register pairs.

#include <cstdint>

#include "compiler/codegen/olayer.h"

// FSRf (f = 0, 1 or 2) := the address sym + off.
ocode* ozuLoadFSR(int f, symbol_t* sym, int32_t off, long line, const char* file);
// FSRf := the end address of the section that `section` names (a symbol
// whose name begins with a period).
ocode* ozuLoadScnEndFSR(symbol_t* section, int32_t off, int f, long line, const char* file);
// dst + dst_off .. := the n-byte address (n 2 or 3) of sym + off; an FSR
// destination is loaded as a whole.
ocode* ozuLoadAddressF(int n, symbol_t* dst, int32_t dst_off, int a, symbol_t* sym, int32_t off, long line,
                       const char* file);
// The two bytes at dst + dst_off := FSR2 + k, the address of a frame object.
ocode* ozuLoadStackSymAddress(int32_t k, symbol_t* dst, int32_t dst_off, int banksel, long line, const char* file);
