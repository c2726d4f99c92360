#pragma once
// The configuration-bit tables as the generator writes them from the
// configuration records of devices.txt. Internal to the device database:
// other code asks config_info.h.

#include <cstdint>

#include "LanguageToolShared/config_info.h"
#include "LanguageToolShared/mgproc.h"

struct ConfigRow {
  config_byte* bytes;   // null for a device without a table
  std::uint32_t count;  // number of bytes; 0 without a table
};

// Row i belongs to device i + 1.
extern const ConfigRow config_rows[DEVICE_COUNT];
