// Typed constants: reading, converting and stepping constant values.

#include "compiler/front/const.h"

#include <cmath>

#include "compiler/front/runstate.h"

namespace {

[[noreturn]] void s_bad_type() { _assert("valid const_type", __FILE__, __LINE__); }

uint32_t s_sign_extend(uint32_t v, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  const uint32_t mask = (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1u);
  v &= mask;
  return (v & sign) ? (v | ~mask) : v;
}

// A float truncated toward zero to 64 bits, of which the low 32 bits are
// kept; NaN and values outside the 64-bit range give 0 (the pattern the
// hardware conversion leaves in the low word).
uint32_t s_float_to_low_word(float f) {
  if (std::isnan(f) || f >= 9223372036854775808.0f || f < -9223372036854775808.0f) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(f)));
}

// The value of a 24-bit signed slot as the Part's readers see it: sign bit
// 23 extends into the upper byte; otherwise the slot is taken as it is.
uint32_t s_short_long_word(uint32_t slot) {
  return (slot & 0x800000u) ? (slot | 0xFF000000u) : slot;
}

}  // namespace

int32_t get_signed_constant_value(int type, constant_slot slot) {
  switch (type) {
    case CT_CHAR: return static_cast<int32_t>(s_sign_extend(slot.int32, 8));
    case CT_UNSIGNED_CHAR: return slot.int8();
    case CT_INT: return static_cast<int32_t>(s_sign_extend(slot.int32, 16));
    case CT_UNSIGNED_INT: return slot.int16();
    case CT_SHORT_LONG: return static_cast<int32_t>(s_short_long_word(slot.int32));
    case CT_UNSIGNED_SHORT_LONG:
    case CT_LONG:
    case CT_UNSIGNED_LONG: return static_cast<int32_t>(slot.int32);
    case CT_FLOAT: {
      const float f = slot.fl();
      if (std::isnan(f) || f >= 2147483648.0f || f < -2147483648.0f) return INT32_MIN;
      return static_cast<int32_t>(f);
    }
    default: s_bad_type();
  }
}

uint32_t get_unsigned_constant_value(int type, constant_slot slot) {
  switch (type) {
    case CT_CHAR:
    case CT_UNSIGNED_CHAR: return slot.int8();
    case CT_INT:
    case CT_UNSIGNED_INT: return slot.int16();
    case CT_SHORT_LONG:
    case CT_UNSIGNED_SHORT_LONG:
    case CT_LONG:
    case CT_UNSIGNED_LONG: return slot.int32;
    case CT_FLOAT: return s_float_to_low_word(slot.fl());
    default: s_bad_type();
  }
}

float get_float_constant_value(int type, constant_slot slot) {
  if (type != CT_FLOAT) s_bad_type();
  return slot.fl();
}

void do_convert_constant_type(typed_constant* constant, int new_type) {
  const constant_slot old = constant->value;
  if (new_type == CT_FLOAT) {
    float f = 0.0f;
    switch (constant->type) {
      case CT_CHAR: f = static_cast<float>(static_cast<int32_t>(s_sign_extend(old.int32, 8))); break;
      case CT_UNSIGNED_CHAR: f = static_cast<float>(old.int8()); break;
      case CT_INT: f = static_cast<float>(static_cast<int32_t>(s_sign_extend(old.int32, 16))); break;
      case CT_UNSIGNED_INT: f = static_cast<float>(old.int16()); break;
      case CT_SHORT_LONG: f = static_cast<float>(static_cast<int32_t>(s_sign_extend(old.int32, 24))); break;
      case CT_UNSIGNED_SHORT_LONG:
      case CT_UNSIGNED_LONG: f = static_cast<float>(old.int32); break;
      case CT_LONG: f = static_cast<float>(static_cast<int32_t>(old.int32)); break;
      case CT_FLOAT: f = old.fl(); break;
      default: s_bad_type();
    }
    constant->type = CT_FLOAT;
    constant->value.set_fl(f);
    return;
  }

  uint32_t v = 0;
  switch (constant->type) {
    case CT_CHAR: v = s_sign_extend(old.int32, 8); break;
    case CT_UNSIGNED_CHAR: v = old.int8(); break;
    case CT_INT: v = s_sign_extend(old.int32, 16); break;
    case CT_UNSIGNED_INT: v = old.int16(); break;
    case CT_SHORT_LONG: v = s_short_long_word(old.int32); break;
    case CT_UNSIGNED_SHORT_LONG:
    case CT_LONG:
    case CT_UNSIGNED_LONG: v = old.int32; break;
    case CT_FLOAT: v = s_float_to_low_word(old.fl()); break;
    default: s_bad_type();
  }
  constant->type = new_type;
  switch (new_type) {
    case CT_CHAR:
    case CT_UNSIGNED_CHAR: constant->value.set_int8(v); break;
    case CT_INT:
    case CT_UNSIGNED_INT: constant->value.set_int16(v); break;
    case CT_SHORT_LONG:
    case CT_UNSIGNED_SHORT_LONG: constant->value.set_int24(v); break;
    case CT_LONG:
    case CT_UNSIGNED_LONG: constant->value.int32 = v; break;
    default: s_bad_type();
  }
}

void const_inc(typed_constant* constant) {
  // The largest value of each integer type and the type that follows it.
  struct widening {
    int type;
    int32_t largest;
    int next;
  };
  static const widening widenings[] = {
      {CT_CHAR, 127, CT_UNSIGNED_CHAR},
      {CT_UNSIGNED_CHAR, 255, CT_INT},
      {CT_INT, 32767, CT_UNSIGNED_INT},
      {CT_UNSIGNED_INT, 65535, CT_SHORT_LONG},
      {CT_SHORT_LONG, 8388607, CT_UNSIGNED_SHORT_LONG},
      {CT_UNSIGNED_SHORT_LONG, 16777215, CT_LONG},
      {CT_LONG, 2147483647, CT_UNSIGNED_LONG},
  };

  if (constant->type == CT_FLOAT) {
    constant->value.set_fl(constant->value.fl() + 1.0f);
    return;
  }
  const int32_t current = get_signed_constant_value(constant->type, constant->value);
  for (const widening& w : widenings) {
    if (w.type == constant->type && current == w.largest) {
      // The value moves into the wider type whole, so bits that were not
      // part of the narrow value cannot leak into the wider one.
      constant->type = w.next;
      constant->value.int32 = static_cast<uint32_t>(w.largest);
      break;
    }
  }

  constant_slot& slot = constant->value;
  switch (constant->type) {
    case CT_CHAR:
    case CT_UNSIGNED_CHAR: slot.set_int8(slot.int8() + 1u); break;
    case CT_INT:
    case CT_UNSIGNED_INT: slot.set_int16(slot.int16() + 1u); break;
    case CT_SHORT_LONG:
    case CT_UNSIGNED_SHORT_LONG: slot.set_int24(slot.int32 + 1u); break;
    case CT_LONG:
    case CT_UNSIGNED_LONG: slot.int32 += 1u; break;
    default: s_bad_type();
  }
}
