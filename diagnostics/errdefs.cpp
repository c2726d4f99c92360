/*
 * Finds a diagnostic's row by scanning message_table.
 */
#include "diagnostics/errdefs.h"

const message_def* find_message_def(int number) {
  for (const message_def& row : message_table) {
    if (row.number == number) return &row;
  }
  // Callers test for null before reading text.
  return nullptr;
}
