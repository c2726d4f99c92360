// The four allocators: one section into one region of a list, relocatable or
// absolute, named by a SECTION directive or not.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <iostream>
#include <vector>

#include "linker/Linker.h"
#include "objfile/UtDebug.h"
#include "objfile/UtMisc.h"

namespace {

// Code is word-aligned where a program location is one byte.
uint16_t alignmentOf(const Linker& linker, const std::string& secName) {
  // A section with no recorded type does not count as code and gets alignment 1.
  auto type = linker.cScnType.find(secName);
  bool isCode = type != linker.cScnType.end() && type->second == Coff::code;
  return static_cast<uint16_t>(isCode && linker.cRomWidthBits == 8 ? 2 : 1);
}

// An absolute section cannot be shifted to an even address as a relocatable one can, so the
// callers refuse it. With 8-bit program memory a code start of 0x101 is odd and 0x102 is not; with
// wider words neither is objected to.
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

// Builds the lookup tables of a region list at the first request and answers the same ones
// afterwards, with holesChanged() keeping the hole sizes current. The tables hold the addresses of
// the list, its regions and the index itself, so none of these may move, and a region added to the
// list later would not be seen. A position means the same region in regions, largest and offered.
Linker::PlacementIndex& Linker::placementIndex(std::list<Memory>& memories) {
  auto found = cPlacementIndex.find(&memories);
  if (found != cPlacementIndex.end()) return found->second;
  PlacementIndex& index = cPlacementIndex[&memories];
  for (auto& memory : memories) {
    const size_t position = index.regions.size();
    index.regions.push_back(&memory);
    index.largest.push_back(memory.largestHole());
    // Protected and full regions stay out of byHole, but they do enter byStart, so an absolute
    // section can still be tried in them.
    const bool offered = !memory.isProtected() && index.largest.back() != 0;
    index.offered.push_back(offered);
    if (offered) index.byHole.insert({index.largest.back(), position});
    index.byStart.push_back({memory.getPhysicalStart(), position});
    cPlacementSlot[&memory] = {&index, position};
    // Widened to 64 bits before the subtraction: a region from 0 to 0xFFFFFFFF counts 0x100000000
    // locations here, where 32 bits would give 0. An end below the start is tested separately.
    const uint64_t bytes = (uint64_t{memory.getPhysicalEnd()} - memory.getPhysicalStart() + 1) *
                           ((memory.type() == rom ? cRomWidthBits : cRamWidthBits) + 7u) / 8u;
    if (bytes > 0xFFFFFFFFu || memory.getPhysicalEnd() < memory.getPhysicalStart())
      index.wraps = true;
  }
  std::sort(index.byStart.begin(), index.byStart.end());
  // Comparing neighbours is enough: in order of start, if two regions share an address, the
  // earlier of them also overlaps the one right after it.
  for (size_t i = 1; i < index.byStart.size(); ++i) {
    const Memory& before = *index.regions[index.byStart[i - 1].second];
    if (before.overlap(*index.regions[index.byStart[i].second])) index.disjoint = false;
  }
  return index;
}

// Has to follow each allocation in an indexed region, or the search by hole size works with old
// sizes. A region without a slot is passed over; its holes are read when its list is indexed.
void Linker::holesChanged(const Memory& memory) {
  auto slot = cPlacementSlot.find(&memory);
  if (slot == cPlacementSlot.end()) return;
  PlacementIndex& index = *slot->second.first;
  const size_t position = slot->second.second;
  // The size is part of the key, so the old pair must go before largest is overwritten. When the
  // largest hole of region 3 shrinks from 0x100 to 0x40, {0x100, 3} is erased and {0x40, 3}
  // inserted; a region left without a hole is not inserted again.
  if (index.offered[position]) index.byHole.erase({index.largest[position], position});
  index.largest[position] = memory.largestHole();
  index.offered[position] = !memory.isProtected() && index.largest[position] != 0;
  if (index.offered[position]) index.byHole.insert({index.largest[position], position});
}

// Tries the named region and no other. A failure sets err and returns before anything is allocated
// or recorded.
bool Linker::allocateRelAssigned(std::list<Memory>& memories, const std::string& memName,
                                 const std::string& secName, uint32_t length, bool isOverlay,
                                 std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::allocateRelAssigned"));
  if (trace) traceRequest("Linker::allocateRelAssigned", secName, 0, length, memName);
  std::list<Memory>::iterator memory;
  if (!findRegion(memories, memName, memory)) {
    err = "section '" + secName + "' has a memory '" + memName +
          "' which is not defined in the linker command file.";
    return false;
  }
  // The same alignment goes to canFit() and allocateSection(), so the test and the placement
  // agree. Its uint16_t type also tells this canFit() call, length and alignment, from the one
  // with start and length in the absolute allocators.
  const uint16_t alignment = alignmentOf(*this, secName);
  if (!memory->canFit(length, alignment)) {
    err = "section '" + secName + "' has a memory '" + memName +
          "' which can not fit the section. Section '" + secName +
          "' length=" + hexPrint(length, 4) + ".";
    return false;
  }
  if (trace) traceChoice("Linker::allocateRelAssigned", *memory);
  memory->allocateSection(secName, length, isOverlay, alignment);
  holesChanged(*memory);
  cScnMem[secName] = &*memory;
  return true;
}

// Best fit: the section goes into the region whose largest hole is the smallest that can take it,
// which keeps large holes for later sections. With largest holes of 0x20, 0x80 and 0x100, a length
// of 0x60 is tried at 0x80 first and then at 0x100.
bool Linker::allocateRelUnassigned(std::list<Memory>& memories, const std::string& secName,
                                   uint32_t length, bool isOverlay, std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::allocateRelUnassigned"));
  if (trace) traceRequest("Linker::allocateRelUnassigned", secName, 0, length, "");
  // The regions are offered smallest largest hole first, equal ones in
  // list order; one whose largest hole is shorter than the section cannot
  // take it, so the search starts at the first that may.
  PlacementIndex& index = placementIndex(memories);
  if (trace) {
    std::cout << "  dumping memory's sorted by increasing largest hole size: " << std::endl;
    for (const auto& [largest, position] : index.byHole) index.regions[position]->print(std::cout);
  }
  const uint16_t alignment = alignmentOf(*this, secName);
  // Position 0 sorts before the others of equal size, so a hole exactly as long as the section is
  // not skipped. When wraps is set, the sizes are not relied on as a bound and every offered
  // region is tried.
  auto first = index.wraps ? index.byHole.begin() : index.byHole.lower_bound({length, 0});
  for (auto it = first; it != index.byHole.end(); ++it) {
    Memory* candidate = index.regions[it->second];
    // A large enough hole can still fail on alignment: four bytes starting at an odd address
    // cannot take four bytes of word-aligned code.
    if (!candidate->canFit(length, alignment)) continue;
    if (trace) traceChoice("Linker::allocateRelUnassigned", *candidate);
    candidate->allocateSection(secName, length, isOverlay, alignment);
    // This erases the entry that the iterator points to, so the loop must not go on afterwards;
    // the return below sees to that.
    holesChanged(*candidate);
    cScnMem[secName] = candidate;
    return true;
  }
  // An empty section does not fail for want of room: when no offered region takes it, it is still
  // given one.
  if (length == 0) {
    placeEmptySection(memories, secName, std::nullopt, isOverlay);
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
  // Tested before the region is looked up, so an odd start is the error reported even when the
  // region name is unknown as well.
  if (isOddCodeStart(*this, secName, start)) {
    err = "Absolute code section '" + secName + "' must start at a word-aligned address.";
    return false;
  }
  std::list<Memory>::iterator memory;
  if (!findRegion(memories, memName, memory)) {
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
  holesChanged(*memory);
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
  // The first region in list order that can take the section. An empty
  // section fits anywhere; any other must lie in a hole, so inside the
  // region that holds its start, which is the only one when no two regions
  // of the list overlap.
  Memory* chosen = nullptr;
  PlacementIndex& index = placementIndex(memories);
  if (length == 0 || !index.disjoint) {
    for (auto& memory : memories) {
      if (memory.canFit(start, length)) {
        chosen = &memory;
        break;
      }
    }
  } else {
    // Finds the first region that starts above the section; the one before it is the last to start
    // at or below. With regions at 0x000, 0x200 and 0x400 and a start of 0x250, the search stops
    // at 0x400 and 0x200 is tried. SIZE_MAX keeps a region that starts exactly at the section's
    // start on the lower side.
    auto after = std::upper_bound(index.byStart.begin(), index.byStart.end(),
                                  std::pair<uint32_t, size_t>{start, SIZE_MAX});
    if (after != index.byStart.begin()) {
      Memory* memory = index.regions[std::prev(after)->second];
      // The region may end before the section starts or ends, or have those addresses taken, so
      // canFit() still decides.
      if (memory->canFit(start, length)) chosen = memory;
    }
  }
  if (chosen) {
    if (trace) traceChoice("Linker::allocateAbsUnassigned", *chosen);
    chosen->allocateAbsSection(secName, start, length, isOverlay);
    holesChanged(*chosen);
    cScnMem[secName] = chosen;
    return true;
  }
  if (length == 0) {
    placeEmptySection(memories, secName, start, isOverlay);
    return true;
  }
  err = "section '" + secName + "' can not fit the absolute section. Section '" + secName +
        "' start=" + hexPrint(start, 4) + ", length=" + hexPrint(length, 4);
  return false;
}

// Gives a section of length 0 a region without asking canFit(), so that it too gets its entry in
// cScnMem. The first region of the list serves, even if it is protected or full.
void Linker::placeEmptySection(std::list<Memory>& memories, const std::string& secName,
                               std::optional<uint32_t> start, bool isOverlay) {
  Memory* region = nullptr;
  if (!memories.empty()) {
    region = &memories.front();
  } else {
    // The kind of memory is told by the address of the list, so callers must pass cCodePage itself
    // and not a copy.
    const MemType type = &memories == &cCodePage ? rom : ram;
    for (auto& memory : cNoRegion)
      if (memory.type() == type) region = &memory;
    // One nameless region per memory type is made on demand and reused by later empty sections.
    // cScnMem keeps its address, so cNoRegion must not move its elements as it grows.
    if (!region) {
      cNoRegion.emplace_back("", 0, 0, type, true, false, "");
      cNoRegion.back().setRangeWidths(type == rom ? cRomWidthBits : cRamWidthBits);
      region = &cNoRegion.back();
    }
  }
  // Without a start the section is relocatable, and the region chooses the address under the usual
  // alignment.
  if (start) region->allocateAbsSection(secName, *start, 0, isOverlay);
  else region->allocateSection(secName, 0, isOverlay, alignmentOf(*this, secName));
  holesChanged(*region);
  cScnMem[secName] = region;
}
