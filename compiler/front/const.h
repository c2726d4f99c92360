#pragma once
// Typed constants: every constant of the compiler, from the scanner's
// literals through constant folding to the literals that code generation
// emits, is a constant type and one 32-bit value slot.

#include <bit>
#include <cstdint>

// The C type of a constant; the code is also the index the later stages use.
enum const_type : int {
  CT_CHAR = 0,                // 8 bits, signed
  CT_UNSIGNED_CHAR = 1,       // 8 bits
  CT_INT = 2,                 // 16 bits, signed
  CT_UNSIGNED_INT = 3,        // 16 bits
  CT_SHORT_LONG = 4,          // 24 bits, signed
  CT_UNSIGNED_SHORT_LONG = 5, // 24 bits
  CT_LONG = 6,                // 32 bits, signed
  CT_UNSIGNED_LONG = 7,       // 32 bits
  CT_FLOAT = 8,               // IEEE 754 single precision
};

// The value slot. The word is kept as one unsigned 32-bit value so that the
// narrow views do not depend on the host's byte order: int8 is bits 0..7,
// int16 bits 0..15, int24 bits 0..23 (the whole word is returned, as the
// 24-bit types keep bits 24..31 clear once converted), and the float view
// is the word read as an IEEE single.
struct constant_slot {
  uint32_t int32 = 0;

  uint8_t int8() const { return static_cast<uint8_t>(int32 & 0xFFu); }
  uint16_t int16() const { return static_cast<uint16_t>(int32 & 0xFFFFu); }
  uint32_t int24() const { return int32; }
  float fl() const { return std::bit_cast<float>(int32); }

  void set_int8(uint32_t v) { int32 = (int32 & ~0xFFu) | (v & 0xFFu); }
  void set_int16(uint32_t v) { int32 = (int32 & ~0xFFFFu) | (v & 0xFFFFu); }
  void set_int24(uint32_t v) { int32 = v & 0xFFFFFFu; }
  void set_fl(float f) { int32 = std::bit_cast<uint32_t>(f); }
};

struct typed_constant {
  int type = CT_CHAR;  // a const_type code
  constant_slot value;
};

// The value read as a signed 32-bit integer by the rules of its type.
int32_t get_signed_constant_value(int type, constant_slot slot);
// The value read as an unsigned 32-bit integer by the rules of its type.
uint32_t get_unsigned_constant_value(int type, constant_slot slot);
// The float value; `type` must be CT_FLOAT.
float get_float_constant_value(int type, constant_slot slot);

// Converts `constant` in place to `new_type` (0..8).
void do_convert_constant_type(typed_constant* constant, int new_type);
// Steps `constant` to the next value, widening its type at the top of its
// range (the next enumerator after the previous one).
void const_inc(typed_constant* constant);
