/*
 * Builds symbol and source-name records, storing each name as a length and a zero-padded character
 * area, and turns them back into strings.
 */
#include "cod/CodRecords.h"

#include <cassert>

namespace cod {

Symbol::Symbol(std::string_view name, uint8_t type, int16_t value)
    : SymbolType(type), SymbolValue(value) {
  assert(name.size() <= MAX_LENGTH && "len <= MAX_LENGTH");
  uint8_t len = 0;
  setCountedText(len, Name, name);
  NameLen = static_cast<int8_t>(len);
}

std::string Symbol::name() const {
  // A negative NameLen gives an empty name; cast to unsigned, it would read as all 12 characters.
  return NameLen > 0 ? countedText(static_cast<unsigned>(NameLen), Name) : std::string();
}

SourceName::SourceName(std::string_view name) {
  assert(name.size() < MAX_LENGTH && "len < MAX_LENGTH");
  setCountedText(FileNameLen, FileName, name.substr(0, MAX_LENGTH - 1));
}

std::string SourceName::name() const { return countedText(FileNameLen, FileName); }

}  // namespace cod
