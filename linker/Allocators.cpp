// The four allocators: one section into one region of a list, relocatable or
// absolute, named by a SECTION directive or not.

#include <algorithm>
#include <iostream>
#include <vector>

#include "linker/Linker.h"
#include "objfile/UtDebug.h"
#include "objfile/UtMisc.h"

namespace {

// Code is word-aligned where a program location is one byte.
uint16_t alignmentOf(const Linker& linker, const std::string& secName) {
  auto type = linker.cScnType.find(secName);
  bool isCode = type != linker.cScnType.end() && type->second == Coff::code;
  return static_cast<uint16_t>(isCode && linker.cRomWidthBits == 8 ? 2 : 1);
}

bool isOddCodeStart(const Linker& linker, const std::string& secName, uint32_t start) {
  auto type = linker.cScnType.find(secName);
  bool isCode = type != linker.cScnType.end() && type->second == Coff::code;
  return isCode && linker.cRomWidthBits == 8 && (start & 1) != 0;
}

void traceRequest(const char* step, const std::string& secName, uint32_t start, uint32_t length,
                  const std::string& memName) {
  std::cout << step << "() - section '" << secName << "' start=" << hexPrint(start, 4)
            << " length=" << hexPrint(length, 4) << " memory='" << memName << "'" << std::endl;
}

void traceChoice(const char* step, const Memory& memory) {
  std::cout << step << "() - memory '" << memory.getName()
            << "' can fit the section! Will allocate." << std::endl;
}

}  // namespace

bool Linker::allocateRelAssigned(std::list<Memory>& memories, const std::string& memName,
                                 const std::string& secName, uint32_t length, bool isOverlay,
                                 std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::allocateRelAssigned"));
  if (trace) traceRequest("Linker::allocateRelAssigned", secName, 0, length, memName);
  std::list<Memory>::iterator memory;
  if (!hasName(memories, memory, memName)) {
    err = "section '" + secName + "' has a memory '" + memName +
          "' which is not defined in the linker command file.";
    return false;
  }
  const uint16_t alignment = alignmentOf(*this, secName);
  if (!memory->canFit(length, alignment)) {
    err = "section '" + secName + "' has a memory '" + memName +
          "' which can not fit the section. Section '" + secName +
          "' length=" + hexPrint(length, 4) + ".";
    return false;
  }
  if (trace) traceChoice("Linker::allocateRelAssigned", *memory);
  memory->allocateSection(secName, length, isOverlay, alignment);
  cScnMem[secName] = &*memory;
  return true;
}

bool Linker::allocateRelUnassigned(std::list<Memory>& memories, const std::string& secName,
                                   uint32_t length, bool isOverlay, std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::allocateRelUnassigned"));
  if (trace) traceRequest("Linker::allocateRelUnassigned", secName, 0, length, "");
  std::vector<std::pair<Memory*, uint32_t>> candidates;
  for (auto& memory : memories) {
    if (!memory.isProtected() && memory.largestHole() != 0)
      candidates.push_back({&memory, memory.largestHole()});
  }
  std::stable_sort(candidates.begin(), candidates.end(), memsize_less);
  if (trace) {
    std::cout << "  dumping memory's sorted by increasing largest hole size: " << std::endl;
    for (const auto& candidate : candidates) candidate.first->print(std::cout);
  }
  const uint16_t alignment = alignmentOf(*this, secName);
  for (const auto& candidate : candidates) {
    if (!candidate.first->canFit(length, alignment)) continue;
    if (trace) traceChoice("Linker::allocateRelUnassigned", *candidate.first);
    candidate.first->allocateSection(secName, length, isOverlay, alignment);
    cScnMem[secName] = candidate.first;
    return true;
  }
  err = "section '" + secName + "' can not fit the section. Section '" + secName +
        "' length=" + hexPrint(length, 4);
  return false;
}

bool Linker::allocateAbsAssigned(std::list<Memory>& memories, const std::string& memName,
                                 const std::string& secName, uint32_t start, uint32_t length,
                                 bool isOverlay, std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::allocateAbsAssigned"));
  if (trace) traceRequest("Linker::allocateAbsAssigned", secName, start, length, memName);
  if (isOddCodeStart(*this, secName, start)) {
    err = "Absolute code section '" + secName + "' must start at a word-aligned address.";
    return false;
  }
  std::list<Memory>::iterator memory;
  if (!hasName(memories, memory, memName)) {
    err = "section '" + secName + "' has a memory '" + memName +
          "' which is not defined in the linker command file.";
    return false;
  }
  if (!memory->canFit(start, length)) {
    err = "section '" + secName + "' has a memory '" + memName +
          "' which can not fit the absolute section. Section '" + secName +
          "' start=" + hexPrint(start, 4) + ", length=" + hexPrint(length, 4) + ".";
    return false;
  }
  if (trace) traceChoice("Linker::allocateAbsAssigned", *memory);
  memory->allocateAbsSection(secName, start, length, isOverlay);
  cScnMem[secName] = &*memory;
  return true;
}

bool Linker::allocateAbsUnassigned(std::list<Memory>& memories, const std::string& secName,
                                   uint32_t start, uint32_t length, bool isOverlay,
                                   std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::allocateAbsUnassigned"));
  if (trace) traceRequest("Linker::allocateAbsUnassigned", secName, start, length, "");
  if (isOddCodeStart(*this, secName, start)) {
    err = "Absolute code section '" + secName + "' must start at a word-aligned address.";
    return false;
  }
  for (auto& memory : memories) {
    if (!memory.canFit(start, length)) continue;
    if (trace) traceChoice("Linker::allocateAbsUnassigned", memory);
    memory.allocateAbsSection(secName, start, length, isOverlay);
    cScnMem[secName] = &memory;
    return true;
  }
  err = "section '" + secName + "' can not fit the absolute section. Section '" + secName +
        "' start=" + hexPrint(start, 4) + ", length=" + hexPrint(length, 4);
  return false;
}
