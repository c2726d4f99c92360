#pragma once
// The target's floating-point format.

#include <cstdint>

// The 32-bit target pattern of a float: the target uses IEEE 754 single
// precision, so this is the value's own pattern (bit 31 sign, bits 30..23
// exponent biased by 127, bits 22..0 fraction). Callers split it into bytes
// as their data layout requires.
uint32_t get_float_representation(float value);
