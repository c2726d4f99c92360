#pragma once
// Floating-point constants in RAM.

#include <cstdint>

#include "compiler/codegen/olayer.h"

// Stores the four bytes of the target representation of a float (given as
// its 32-bit pattern) into dst + off .. dst + off + 3.
ocode* ozuMovLiteralFloat(symbol_t* dst, int32_t off, int banksel, uint32_t pattern, long line, const char* file);
