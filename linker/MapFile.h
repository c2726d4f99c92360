#pragma once
// The map file: the executable's sections, a summary of the program memory
// in use, and its defined symbols by name and by address.

#include <cstdint>
#include <string>

#include "linker/SecInfo.h"
#include "linker/SymInfo.h"
#include "objfile/Coff.h"

class MapFile {
 public:
  // Writes the map of `coff` to `name`; `progMemSize` counts the program
  // addresses of all code pages. False when the file could not be written.
  static bool write(const std::string& name, Coff& coff, uint32_t progMemSize);

  static std::string strType(Coff::ScnType type);
  static std::string strLocation(SectionInfo::Location location);
  static std::string strStorageClass(SymbolInfo::StorageClass storageClass);

  // The text of the map file, as write() stores it; `created` is the
  // creation time as ctime() gives it (line end included).
  static std::string text(Coff& coff, uint32_t progMemSize, const std::string& created);
};
