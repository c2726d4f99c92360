// Initialised data: every idata section S gets a load image S_i in program
// memory, and the table ".cinit" lists, per non-empty idata section, where
// its image lies, where the section lies and how many bytes it has. Code on
// the device finds the table through _cinit and copies the images.
// Also the loading of every input's piece of every section.

#include <iostream>

#include "LanguageToolShared/mgproc.h"
#include "linker/InputWalk.h"
#include "linker/Linker.h"

namespace {

void putLittle(Data& data, uint32_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) data.bytes()[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::string Linker::getInitImageName(const std::string& secName) const { return secName + "_i"; }

std::string Linker::getInitRamName(const std::string& imageName) const {
  const size_t n = imageName.size();
  if (n > 2 && imageName[n - 2] == '_' && imageName[n - 1] == 'i') return imageName.substr(0, n - 2);
  return imageName;
}

// Where a program location is not a whole number of bytes, each data byte
// becomes one program word of two bytes.
uint32_t Linker::getInitImageSize(uint32_t length) const {
  return cRomWidthBits % 8 != 0 ? 2 * length : length;
}

bool Linker::allocateInitSection(const std::string& imageName, std::string& err) {
  const std::string secName = getInitRamName(imageName);
  auto found = cScnSize.find(secName);
  const uint32_t size = getInitImageSize(found == cScnSize.end() ? 0 : found->second);
  const std::string name = getInitImageName(secName);
  std::list<SectionDesc>::iterator desc;
  bool ok;
  if (findSectionDesc(imageName, desc)) {
    if (!desc->getRunMemory().empty()) {
      err = "section '" + imageName +
            "' can not have a 'RAM' memory attribute specified in the linker command file.";
      return false;
    }
    ok = allocateRelAssigned(cCodePage, desc->getLoadMemory(), name, size, false, err);
  } else {
    ok = allocateRelUnassigned(cCodePage, name, size, false, err);
  }
  if (!ok) return false;
  cScnType[imageName] = Coff::romdata;
  return true;
}

bool Linker::isInitTableAssigned() const {
  for (const auto& desc : cSectionDescs)
    if (desc.getName() == cInitTableScnName) return true;
  return false;
}

namespace {

// The wide form holds 32-bit fields, for devices whose program or data
// addresses do not fit 16 bits.
bool wideInitTable(int device) {
  return getMaxROMAddr(device) > 0xFFFF || getMaxRAMAddr(device) > 0xFFFF;
}

}  // namespace

uint32_t Linker::getInitTableSize() const {
  uint32_t entries = 0;
  for (const auto& [name, type] : cScnType) {
    if (type != Coff::idata) continue;
    auto size = cScnSize.find(name);
    if (size != cScnSize.end() && size->second != 0) ++entries;
  }
  const uint32_t entrySize = wideInitTable(cDeviceId) ? 12 : 6;
  return getInitImageSize(2 + entries * entrySize);
}

bool Linker::allocateInitTable(std::string& err) {
  const uint32_t size = getInitTableSize();
  bool ok = false;
  bool directed = false;
  for (const auto& desc : cSectionDescs) {
    if (desc.getName() != cInitTableScnName) continue;
    directed = true;
    if (!desc.getRunMemory().empty()) {
      err = "section '" + desc.getName() +
            "' contains initialized rom data and can not have a 'RAM' memory attribute "
            "specified in the linker command file.";
      return false;
    }
    ok = allocateRelAssigned(cCodePage, desc.getLoadMemory(), cInitTableScnName, size, false, err);
    break;
  }
  if (!directed) ok = allocateRelUnassigned(cCodePage, cInitTableScnName, size, false, err);
  if (!ok) return false;
  syment sym = cCinitSym.as<syment>();
  sym.n_value = cScnMem[cInitTableScnName]->getAllocatedStart(cInitTableScnName);
  cCinitSym.set(sym);
  return true;
}

// Records where each input's piece of each section lies. A piece that its
// placed section cannot take (a section left unplaced, or pieces that do not
// add up to the placed length) fails the link.
bool Linker::loadSections(std::string& err) {
  for (size_t index = 0; index < cCoff.size(); ++index) {
    const Coff& coff = *cCoff[index];
    const std::string key = inputKey(index);
    for (const auto& [number, name] : coff.cScnNum) {
      const scnhdr& hdr = sectionHeader(coff, name);
      auto mem = cScnMem.find(name);
      if (mem == cScnMem.end() || !mem->second->isAllocated(name)) {
        err = name + " not allocated???";
        return false;
      }
      Memory& memory = *mem->second;
      const bool isAbs = cScnAbs[name];
      const bool fits = isAbs ? memory.canLoadAbsSection(key, name, hdr.s_paddr, hdr.s_size)
                              : memory.canLoadSection(key, name, hdr.s_size);
      if (!fits) {
        err = "section '" + name + "' of file '" + coff.cName +
              "' can not be loaded into its placed section.";
        return false;
      }
      if (isAbs)
        memory.loadAbsSection(key, name, hdr.s_paddr, hdr.s_size);
      else
        memory.loadSection(key, name, hdr.s_size);
      // Pieces are rounded up to whole locations; where a location holds
      // more than one byte they can outgrow the section's byte count.
      const uint64_t endByte =
          uint64_t{memory.getLoadedStart(key, name) - memory.getAllocatedStart(name)} *
              bytesPerLocation(memory.type()) +
          rawDataSize(coff, name);
      if (cScnType[name] != Coff::udata && endByte > cScnSize[name]) {
        err = "section '" + name + "' of file '" + coff.cName +
              "' can not be loaded into its placed section.";
        return false;
      }
    }
  }
  return true;
}

bool Linker::buildInitTable(std::string&) {
  const bool wide = wideInitTable(cDeviceId);
  const uint32_t fieldBytes = wide ? 4 : 2;
  Data entries;
  uint16_t count = 0;
  for (const auto& [name, type] : cScnType) {
    if (type != Coff::idata) continue;
    const std::string image = getInitImageName(name);
    const uint32_t imageStart = cScnMem[image]->getAllocatedStart(image);
    const uint32_t start = cScnMem[name]->getAllocatedStart(name);
    const uint32_t length = cScnMem[name]->getAllocatedSize(name);
    const uint32_t fieldMask = wide ? 0xFFFFFFFFu : 0xFFFFu;
    if ((length & fieldMask) == 0) continue;
    Data entry(3 * fieldBytes);
    putLittle(entry, 0, imageStart, fieldBytes);
    putLittle(entry, fieldBytes, start, fieldBytes);
    putLittle(entry, 2 * fieldBytes, length, fieldBytes);
    entries.append(entry);
    ++count;
  }
  Data table(2);
  putLittle(table, 0, count, 2);
  table.append(entries);
  cInitTable = table;
  return true;
}

bool Linker::addInitScnNames(std::string&) {
  for (const auto& [name, type] : cScnType) {
    if (type != Coff::idata) continue;
    const std::string image = getInitImageName(name);
    if (image.size() <= 8) continue;
    uint32_t offset = 4;
    if (!cOutput.cStrTbl.empty()) {
      const auto& last = *cOutput.cStrTbl.rbegin();
      offset = last.first + static_cast<uint32_t>(last.second.size()) + 1;
    }
    cOutput.cStrTbl[offset] = image;
  }
  return true;
}
