// The target's floating-point format is the host's IEEE 754 single
// precision, so a value's pattern passes through unchanged.

#include "compiler/front/float.h"

#include <bit>

uint32_t get_float_representation(float value) { return std::bit_cast<uint32_t>(value); }
