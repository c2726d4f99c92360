/*
 * Looks up a device's mutable configuration bytes and merges chosen settings into them, with
 * specified_mask remembering which bits are already taken.
 */
#include "LanguageToolShared/config_info.h"

#include "LanguageToolShared/config_rows.h"

config_byte* get_config_bytes(int device, std::uint32_t* count) {
  if (device < 1 || device > DEVICE_COUNT) return nullptr;
  const ConfigRow& row = config_rows[device - 1];
  if (row.bytes == nullptr) return nullptr;
  *count = row.count;
  return row.bytes;
}

int apply_config_value(config_byte* byte, const config_setting* setting, const config_value* value) {
  const std::uint8_t mask = static_cast<std::uint8_t>(setting->mask & 0xFFu);
  if ((byte->specified_mask & mask) == mask) return 0;
  const std::uint8_t bits = static_cast<std::uint8_t>(value->bits & 0xFFu);
  // Clears the field before setting it: value 0xFF, mask 0x0C and bits 0x04 give 0xF3, then 0xF7.
  byte->value = static_cast<std::uint8_t>((byte->value & ~mask) | bits);
  byte->specified_mask = static_cast<std::uint8_t>(byte->specified_mask | mask);
  return 1;
}
