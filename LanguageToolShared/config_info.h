#pragma once
// The configuration-bit tables of the devices: for each Zunda device with a
// table, its configuration bytes in ascending address order, each with its
// named settings (bit fields) and their named values. The compilers look
// names up in them for "#pragma config" and list them for "--help-config";
// a compilation merges chosen values into the bytes in place.
//
// The rows are generated from the configuration records of devices.txt.
// Only the compiler programs use these tables.

#include <cstdint>

struct config_value {
  const char* name;         // as written after '=' in "#pragma config"; null ends a list
  const char* description;  // as "--help-config" prints it
  std::uint32_t bits;       // the setting's bits for this value, in place (low 8 bits used)
};

struct config_setting {
  const char* name;         // as written in "#pragma config"; null (with description) ends a list
  const char* description;  // a null description ends the search of a byte's settings
  std::uint32_t mask;       // the bits of the byte that the setting controls (low 8 bits used)
  const config_value* values;
};

struct config_byte {
  std::uint32_t address;         // program-memory address, in bytes
  std::uint8_t specified_mask;   // bits set by a pragma during this compilation; 0 in the table
  std::uint8_t value;            // the device default, with the chosen settings merged in
  const config_setting* settings;
};

// The configuration bytes of `device` (a device identifier) and their number
// in `count`; null, with `count` left as it was, for a device without a
// table (including every identifier outside the device table). The array is
// the table itself: changes to a byte's state stay for the rest of the
// process, and a second call returns the same, changed, bytes.
config_byte* get_config_bytes(int device, std::uint32_t* count);

// Merges `value` of `setting` into `byte`: 1 when applied, 0 (and the byte
// unchanged) when every bit of the setting is already specified, that is
// when the setting was chosen before.
int apply_config_value(config_byte* byte, const config_setting* setting, const config_value* value);
