// Relocation patching: every relocation of every input section is handed to
// the patcher of the output processor's core, which writes one bit field of
// the section's raw data in place, or whole instruction words for a bank or
// page selection.

#include <iostream>

#include "LanguageToolShared/mgproc.h"
#include "linker/Invariant.h"
#include "linker/Linker.h"
#include "objfile/UtDebug.h"

bool Linker::patchSections(std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::patchSections"));
  for (size_t index = 0; index < cCoff.size(); ++index) {
    Coff& coff = *cCoff[index];
    const std::string key = inputKey(index);
    for (const auto& [number, name] : coff.cScnNum) {
      auto relocs = coff.cRelocs.find(name);
      if (relocs == coff.cRelocs.end()) continue;
      for (const reloc& rel : relocs->second) {
        if (trace) {
          std::cout << "Linker::patchSections() -  file '" << coff.cName << "', section '" << name
                    << "',    reloc=" << std::endl;
          print(rel, std::cout);
        }
        const uint32_t loadAddress = cScnMem.at(name)->getLoadedStart(key, name);
        std::string why;
        if (!doPatch(loadAddress, coff.cRawData[name], rel, coff, why)) {
          err = "file '" + coff.cName + "', section '" + name + "', " + why;
          return false;
        }
      }
      if (cInstSet == _Zunda && cExtendedMode) warnIndexedAccess(coff.cRawData[name], relocs->second, coff);
    }
  }
  return true;
}

// The core of the output processor selects the patcher; only the Zunda
// core's needs the load address, for its relative branches.
bool Linker::doPatch(uint32_t loadAddress, Data& data, const reloc& rel, const Coff& coff,
                     std::string& err) {
  switch (cInstSet) {
    case _Morva: return doPatchMorva(data, rel, coff, err);
    case _Pelka: return doPatchPelka(data, rel, coff, err);
    case _Kesta: return doPatchKesta(data, rel, coff, err);
    case _Zunda: return doPatchZunda(loadAddress, data, rel, coff, err);
    default: break;
  }
  err = "unsupported relocation type.";
  return false;
}

// Bit srcBegin + i of the value goes to data bit rawOffset * 8 + dstBegin + i;
// data bits count across bytes, least significant first.
void Linker::patch(Data& data, uint32_t rawOffset, uint32_t value, uint16_t srcBegin,
                   uint16_t dstBegin, uint16_t width) {
  LINKER_ASSERT(width <= 16 && srcBegin <= 31 && dstBegin <= 15 && srcBegin + width <= 31);
  uint32_t mask = uint32_t{1} << srcBegin;
  uint32_t bitPos = rawOffset * 8 + dstBegin;
  for (uint16_t i = 0; i < width; ++i) {
    bitToggle(data, bitPos, (value & mask) != 0);
    mask <<= 1;
    ++bitPos;
  }
}

void Linker::bitToggle(Data& data, uint32_t bitPos, bool set) {
  LINKER_ASSERT(bitPos / 8 < data.size());
  uint8_t& byte = data.bytes()[bitPos / 8];
  const uint8_t bit = static_cast<uint8_t>(1u << (bitPos % 8));
  byte = static_cast<uint8_t>(set ? (byte | bit) : (byte & ~bit));
}
