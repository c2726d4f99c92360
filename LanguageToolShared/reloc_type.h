#pragma once
// Relocation-entry types (`r_type` of an object file's relocation entries).
// One enumeration for the device database, which tells which type an operand
// takes, and for the object-file library, the linker and the writers.

#include <cstdint>

enum RelocType : uint16_t {
  RELOCT_CALL = 1,
  RELOCT_GOTO = 2,
  RELOCT_HIGH = 3,
  RELOCT_LOW = 4,
  RELOCT_P = 5,
  RELOCT_BANKSEL = 6,
  RELOCT_PAGESEL = 7,
  RELOCT_ALL = 8,
  RELOCT_IBANKSEL = 9,
  RELOCT_F = 10,
  RELOCT_TRIS = 11,
  RELOCT_MOVLR = 12,
  RELOCT_MOVLB = 13,
  RELOCT_CALL2 = 14,
  RELOCT_FF1 = 15,
  RELOCT_FF2 = 16,
  RELOCT_LFSR1 = 17,
  RELOCT_LFSR2 = 18,
  RELOCT_BRA = 19,
  RELOCT_CONDBRA = 20,
  RELOCT_UPPER = 21,
  RELOCT_ACCESS = 22,
  RELOCT_PAGESEL_WREG = 23,
  RELOCT_PAGESEL_BITS = 24,
  RELOCT_SCNSZ_LOW = 25,
  RELOCT_SCNSZ_HIGH = 26,
  RELOCT_SCNSZ_UPPER = 27,
  RELOCT_SCNEND_LOW = 28,
  RELOCT_SCNEND_HIGH = 29,
  RELOCT_SCNEND_UPPER = 30,
  RELOCT_SCNEND_LFSR1 = 31,
  RELOCT_SCNEND_LFSR2 = 32,
  RELOCT_TRIS_4BIT = 33,
};

// The number of relocation types; valid codes are 1..RELOCT_COUNT.
inline constexpr int RELOCT_COUNT = 33;

// The name the linker prints for a code ("RELOCT_CALL"), or null outside 1..33.
inline const char* reloc_type_name(int code) {
  static const char* const names[RELOCT_COUNT] = {
      "RELOCT_CALL",         "RELOCT_GOTO",         "RELOCT_HIGH",        "RELOCT_LOW",
      "RELOCT_P",            "RELOCT_BANKSEL",      "RELOCT_PAGESEL",     "RELOCT_ALL",
      "RELOCT_IBANKSEL",     "RELOCT_F",            "RELOCT_TRIS",        "RELOCT_MOVLR",
      "RELOCT_MOVLB",        "RELOCT_CALL2",        "RELOCT_FF1",         "RELOCT_FF2",
      "RELOCT_LFSR1",        "RELOCT_LFSR2",        "RELOCT_BRA",         "RELOCT_CONDBRA",
      "RELOCT_UPPER",        "RELOCT_ACCESS",       "RELOCT_PAGESEL_WREG", "RELOCT_PAGESEL_BITS",
      "RELOCT_SCNSZ_LOW",    "RELOCT_SCNSZ_HIGH",   "RELOCT_SCNSZ_UPPER", "RELOCT_SCNEND_LOW",
      "RELOCT_SCNEND_HIGH",  "RELOCT_SCNEND_UPPER", "RELOCT_SCNEND_LFSR1", "RELOCT_SCNEND_LFSR2",
      "RELOCT_TRIS_4BIT",
  };
  return (code >= 1 && code <= RELOCT_COUNT) ? names[code - 1] : nullptr;
}
