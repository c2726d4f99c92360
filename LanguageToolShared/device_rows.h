#pragma once
// The rows of the device table as the generator writes them from
// devices.txt. Internal to the device database: other code asks mgproc.h.

#include <cstdint>

#include "LanguageToolShared/mgproc.h"

struct DeviceRow {
  const char* name;            // as users type it; unique ignoring case
  uint8_t inst_set;            // _Morva, _Pelka, _Kesta or _Zunda
  uint16_t proc_type;          // processor-type code of object files
  uint8_t extended;            // 1: extended instruction set
  uint32_t program_locations;  // in locations of the core's program width
  uint32_t pages;              // program pages
  uint32_t data_locations;     // in bytes, from address 0
  uint32_t banks;              // data banks
  uint32_t first_gpr;          // offset in each bank of the first general-purpose register
};

// Row i is device i + 1.
extern const DeviceRow device_rows[DEVICE_COUNT];
