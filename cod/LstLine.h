#pragma once
// One line-number entry of a code section, as the listing writer keeps it:
// the section's name and the entry itself.

#include <string>

#include "objfile/CoffFile.h"

namespace cod {

class LstLine {
 public:
  LstLine() = default;
  LstLine(const std::string& section, const coff_lineno& line) : cSection(section), cLineNo(line) {}

  // By section name, then by program address (unsigned).
  bool operator<(const LstLine& other) const;
  // Same section and program address.
  bool operator==(const LstLine& other) const;

  std::string cSection;
  coff_lineno cLineNo;
};

}  // namespace cod
