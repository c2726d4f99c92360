#pragma once
// Switch statements over 16-, 24- and 32-bit values: a compare and a BZ to
// the case label per case, then a branch to the default or exit label.

#include <cstdint>

#include "compiler/codegen/olayer.h"

struct switch_record;

ocode* ozuSwitch16(symbol_t* sym, int32_t off, int banksel, const switch_record* cases, long line,
                   const char* file);
ocode* ozuSwitch24(symbol_t* sym, int32_t off, int banksel, const switch_record* cases, long line,
                   const char* file);
ocode* ozuSwitch32(symbol_t* sym, int32_t off, int banksel, const switch_record* cases, long line,
                   const char* file);
