#pragma once
// A row of the map file's section table.

#include <cstdint>
#include <string>

#include "objfile/Coff.h"

class SectionInfo {
 public:
  enum Location { program = 0, data = 1 };

  SectionInfo() = default;
  SectionInfo(const std::string& name, uint32_t address, uint32_t size, Location location,
              Coff::ScnType type)
      : cName(name), cAddress(address), cSize(size), cLocation(location), cType(type) {}

  std::string cName;
  uint32_t cAddress = 0;  // s_paddr, in locations of its memory
  uint32_t cSize = 0;     // bytes
  Location cLocation = program;
  Coff::ScnType cType = Coff::unknown;
};

inline bool sectioninfo_address_less(const SectionInfo& a, const SectionInfo& b) {
  return a.cAddress < b.cAddress;
}
