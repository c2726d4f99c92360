#pragma once
// The numbered message table shared by the compiler programs and the
// preprocessor: number, printf-style text and help text of every diagnostic.
// The rows live in messages.def; the table is generated from it at build time.

#include <cstdint>

struct message_def {
  std::int32_t number;  // unique within the table
  const char* text;     // printf-style format, never null
  const char* help;     // explanation for the help listing; null when there is none
};

inline constexpr int MESSAGE_TABLE_SZ = 219;

// In listing order; lookup is a linear search from the first row.
extern const message_def message_table[MESSAGE_TABLE_SZ];

// The first row with `number`, or null.
const message_def* find_message_def(int number);
