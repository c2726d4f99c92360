#pragma once
// Configuration settings: the selected device's configuration bytes, the
// name lookups for "#pragma config", the configuration data of a
// compilation and the "--help-config" listing.

#include <cstdint>

#include "compiler/front/config_tables.h"

// One setting = value pair of a configuration pragma. The choices of one
// pragma are chained through `next`, the pair written last first.
struct config_choice {
  config_byte* byte;             // the byte that holds the setting
  const config_setting* setting;
  const config_value* value;     // null until s_locate_value finds it
  config_choice* next;
};

// The selected device's configuration bytes (null and 0 without a table).
extern config_byte* config_bytes;
extern std::uint32_t number_of_config_bytes;

// Loads the table of the device in `processor`; once per compilation.
void pragma_config_initialize();

// A new choice (heap, owned by the caller) for the first setting called
// `name` across all bytes of the device, or null.
config_choice* s_locate_setting(const char* name);
// Stores the first value called `name` of the choice's setting into the
// choice; nonzero when the choice then has a value.
int s_locate_value(config_choice* choice, const char* name);

// Frees a chain of choices.
void config_choice_free_list(config_choice* choice);

// The configuration data of the compilation: one absolute romdata section
// with one constant byte per configuration byte that a pragma touched.
// Called after optimisation, only when no error was counted.
void pragma_config_generate_info();

// The "--help-config" listing for the device in `processor`, on standard
// output.
void pragma_config_help();
// The listing itself, for a device name and its configuration bytes (null
// and 0 for a device without a table: the heading alone).
void pragma_config_print_listing(const char* device_name, const config_byte* bytes, std::uint32_t count);
