#pragma once
// A row of the map file's symbol tables.

#include <cstdint>
#include <string>

#include "linker/SecInfo.h"

class SymbolInfo {
 public:
  enum StorageClass { external = 0, stat = 1 };

  SymbolInfo() = default;
  SymbolInfo(const std::string& name, uint32_t address, SectionInfo::Location location,
             StorageClass storageClass, const std::string& file)
      : cName(name), cAddress(address), cLocation(location), cStorageClass(storageClass),
        cFile(file) {}

  std::string cName;
  uint32_t cAddress = 0;  // the symbol's final value
  SectionInfo::Location cLocation = SectionInfo::program;
  StorageClass cStorageClass = external;
  std::string cFile;  // the source file it was defined in, or empty
};

inline bool symbolinfo_address_less(const SymbolInfo& a, const SymbolInfo& b) {
  return a.cAddress < b.cAddress;
}

inline bool symbolinfo_name_less(const SymbolInfo& a, const SymbolInfo& b) {
  return a.cName < b.cName;
}
