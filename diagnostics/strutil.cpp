/*
 * Appends to heap strings without storing their capacity, which is worked out from the current
 * length on each call.
 */
#include "diagnostics/strutil.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/cerror.h"

namespace {
constexpr std::size_t kBlock = 512;  // bytes
}

char* strcatdyn(char* str, const char* text) {
  if (!str) {
    str = static_cast<char*>(std::malloc(kBlock));
    if (!str) internal_error_stop("strcatdyn: out of memory");
    str[0] = '\0';
  }
  std::size_t length = std::strlen(str);
  std::size_t add = std::strlen(text);
  // With length 500 the capacity is 512; adding 20 characters needs 521 bytes, so wanted becomes
  // 1024.
  std::size_t capacity = (length / kBlock + 1) * kBlock;
  std::size_t wanted = capacity;
  while (length + add + 1 > wanted) wanted += kBlock;
  if (wanted != capacity) {
    char* grown = static_cast<char*>(std::realloc(str, wanted));
    if (!grown) internal_error_stop("strcatdyn: out of memory");
    str = grown;
  }
  // The extra byte copies the terminator.
  std::memcpy(str + length, text, add + 1);
  return str;
}
