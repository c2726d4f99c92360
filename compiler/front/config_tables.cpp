// The configuration-bit tables. No device carries a table yet, so every
// device answers as one without configuration data: its setting names are
// unknown to "#pragma config" and its "--help-config" listing is only the
// heading.

#include "compiler/front/config_tables.h"

config_byte* get_config_bytes(int /*device*/, std::uint32_t* /*count*/) { return nullptr; }
