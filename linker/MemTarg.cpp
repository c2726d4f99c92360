/*
 * Places sections in a region of memory and then loads the files' parts into them. A Memory begins
 * as one hole; a placement copies a hole, Range cuts the copy down to the section, and the
 * leftover pieces go back as new holes. Sizes are in bytes while addresses count locations, so the
 * widths must be set before sizes are asked for. The holes live in one map with several indexes
 * that must change together. A section is allocated first, then loaded, and after that the start
 * and size of a loaded file can be queried.
 */
#include "linker/MemTarg.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "linker/Invariant.h"
#include "linker/TextFormat.h"
#include "objfile/UtMisc.h"
#include "objfile/scnaddr.h"

// ---------------------------------------------------------------- Range

Range::Range(uint32_t start, uint32_t size, MemType type, uint16_t widthBits)
    : cStart(start), cSize(size), cPc(start), cType(type), cWidthBits(widthBits) {}

uint32_t Range::getStart(const std::string& name) const {
  // Activation records share one range, each with its own offset: a record at offset 4 in a range
  // from 0x200 starts at 0x204. A name without a record gets the start of the range.
  auto it = cActRecs.find(name);
  return cStart + (it == cActRecs.end() ? 0 : it->second);
}

uint32_t Range::getStart(const std::string& file, const std::string& secName) const {
  // Here the base is where this file was loaded, so the file must have been loaded before; a
  // record's offset is added to it.
  auto load = cLoadStart.find(file);
  LINKER_ASSERT(load != cLoadStart.end());
  auto rec = cActRecs.find(secName);
  return load->second + (rec == cActRecs.end() ? 0 : rec->second);
}

uint32_t Range::getEnd() const {
  // The end is the last address inside the range, 0x10F for 0x10 locations from 0x100. An empty
  // range has no such address.
  LINKER_ASSERT(cSize > 0);
  return cStart + cSize - 1;
}

uint16_t Range::bytesPerLocation() const {
  LINKER_ASSERT(cWidthBits != 0);
  // Rounds bits up to whole bytes: 8 bits give 1, while 12, 14 and 16 give 2. A width of 0 means
  // it has not been set yet.
  return static_cast<uint16_t>((cWidthBits + 7) / 8);
}

uint32_t Range::locs(uint32_t length) const {
  uint32_t bpl = bytesPerLocation();
  // Rounds up, so 5 bytes at 2 per location take 3. Adding bpl - 1 before dividing would do the
  // same but could overflow for lengths near 2^32.
  return length / bpl + (length % bpl != 0 ? 1 : 0);
}

// The product has 32 bits: 0x80000000 locations of 2 bytes give 0. Memory::wraps() picks out such
// holes so that searches do not trust this number.
uint32_t Range::size() const { return bytesPerLocation() * cSize; }

uint32_t Range::size(const std::string& file) const {
  auto it = cLoadSize.find(file);
  LINKER_ASSERT(it != cLoadSize.end());
  return it->second;
}

// Every loaded file has its start: the map answers without a walk of the
// list, which a section merged from thousands of inputs makes long.
bool Range::isLoaded(const std::string& file) const {
  return cLoadStart.count(file) != 0;
}

// Room and gap are compared in 64 bits: a region near the top of the 32-bit
// address space must not wrap into a false fit.
bool Range::canFit(uint32_t length, uint16_t alignment) const {
  LINKER_ASSERT(alignment >= 1);
  // An empty request is answered before the width is needed, so it passes even on a range without
  // one.
  if (length == 0) return true;
  uint64_t room = uint64_t{bytesPerLocation()} * cSize;
  if (room == 0) return false;
  if (cStart % alignment != 0) {
    uint64_t gap = alignment - cStart % alignment;
    if (room < gap) return false;
    room -= gap;
  }
  return length <= room;
}

bool Range::canFit(uint32_t start, uint32_t length) const {
  if (length == 0) return true;
  // Without this test an empty range at address 0 would compute its last address as 0 - 1, which
  // wraps to a huge value and would accept the request.
  if (cSize == 0) return false;
  uint64_t last = uint64_t{start} + locs(length) - 1;
  return start >= cStart && last <= uint64_t{cStart} + cSize - 1;
}

bool Range::canLoad(const std::string& file, uint32_t length) const {
  if (!isAllocated() || isLoaded(file)) return false;
  // A file loads into a range once. A full range still takes files of length 0, since they need no
  // location.
  if (length != 0 && cLoadComplete) return false;
  if (cSize == 0) return true;
  // Room is counted from cPc. With 0x10 one-byte locations from 0x100 and cPc at 0x108, 8 bytes
  // end at 0x110 and fit, 9 do not. In an overlay cPc stays put, so a file is measured against the
  // whole range.
  return uint64_t{cPc} + locs(length) <= uint64_t{cStart} + cSize;
}

bool Range::canLoad(const std::string& file, uint32_t start, uint32_t length) const {
  if (!isAllocated() || isLoaded(file) || cLoadComplete || start != cStart) return false;
  // An absolute part must start where the range starts and, outside an overlay, fill it to the
  // last location.
  return cIsOverlay || locs(length) == cSize;
}

void Range::split(uint32_t start, uint32_t length, std::list<Range>& newHoles) {
  if (length == 0) {
    // The free room stays whole; it only moves to the end of the hole list.
    newHoles.push_back(Range(cStart, cSize, cType, cWidthBits));
    cStart = cPc = start;
    cSize = 0;
    return;
  }
  // The old bounds are saved before the range shrinks, since both pieces are measured from them.
  // Taking 0x20 locations at 0x120 out of 0x100-0x1FF leaves 0x100-0x11F and 0x140-0x1FF. A piece
  // is made when it has at least one location.
  uint32_t n = locs(length);
  uint32_t oldStart = cStart;
  uint32_t oldEnd = getEnd();
  if (start != oldStart) newHoles.push_back(Range(oldStart, start - oldStart, cType, cWidthBits));
  if (start + n - 1 != oldEnd)
    newHoles.push_back(Range(start + n, oldEnd - (start + n) + 1, cType, cWidthBits));
  cStart = cPc = start;
  cSize = n;
}

// Turns a free range into the place of one section. The free room around it comes back in
// `newHoles`, and the caller has to return it to the region or it is lost to later placements.
void Range::allocate(const std::string& name, uint32_t start, uint32_t length,
                     std::list<Range>& newHoles, bool isOverlay) {
  LINKER_ASSERT(!isAllocated());
  LINKER_ASSERT(!name.empty());
  LINKER_ASSERT(canFit(start, length));
  cAllocName = name;
  cIsOverlay = isOverlay;
  split(start, length, newHoles);
}

void Range::allocateActRecs(const NameNumberSet& recs, uint32_t start, uint32_t length,
                            std::list<Range>& newHoles) {
  LINKER_ASSERT(!isAllocated());
  LINKER_ASSERT(canFit(start, length));
  cIsOverlay = false;
  // The records take the range together; their numbers are offsets that getStart() adds to its
  // start.
  for (const auto& rec : recs) cActRecs[rec.first] = rec.second;
  split(start, length, newHoles);
}

bool Range::load(const std::string& file, uint32_t length) {
  LINKER_ASSERT(canLoad(file, length));
  cLoadedFiles.push_back(file);
  // The file starts at the current cPc, so files follow one another; an overlay does not advance
  // cPc, and its files share one start.
  cLoadStart[file] = cPc;
  cLoadSize[file] = length;
  // An empty range leaves early because getEnd() below needs at least one location.
  if (cSize == 0) {
    if (!cIsOverlay) cLoadComplete = true;
    return true;
  }
  uint32_t newPc = cPc + locs(length);
  if (!cIsOverlay) {
    cPc = newPc;
    if (cPc > getEnd() || cPc == 0) cLoadComplete = true;  // cPc == 0: wrapped past 2^32
  }
  return true;
}

bool Range::load(const std::string& file, uint32_t start, uint32_t length) {
  LINKER_ASSERT(canLoad(file, start, length));
  cLoadedFiles.push_back(file);
  cLoadStart[file] = cStart;
  // The size kept is that of the whole range, not `length`: 5 bytes in three 2-byte locations are
  // recorded as 6.
  cLoadSize[file] = size();
  if (!cIsOverlay) {
    cLoadComplete = true;
    if (cSize > 0) cPc = getEnd() + 1;
  }
  return true;
}

void Range::print(std::ostream& out) const {
  out << "Range: cAllocName='" << cAllocName << "' cStart=" << hexPrint(cStart, 4)
      << " cSize=" << cSize << " cPc=" << hexPrint(cPc, 4) << " cType=" << cType
      << " cWidthBits=" << cWidthBits << " cIsOverlay=" << cIsOverlay
      << " cLoadComplete=" << cLoadComplete << "\n";
  for (const auto& rec : cActRecs) out << "  actrec '" << rec.first << "' +" << rec.second << "\n";
  for (const auto& file : cLoadedFiles)
    out << "  loaded '" << file << "' start=" << hexPrint(cLoadStart.at(file), 4)
        << " size=" << cLoadSize.at(file) << "\n";
}

// ---------------------------------------------------------------- Memory

Memory::Memory() : Memory("", 0, 0, ram, false, false, "") {}

Memory::Memory(const std::string& name, uint32_t start, uint32_t end, MemType type,
               bool isProtected, bool hasFill, const std::string& fill)
    : cName(name),
      cType(type),
      cProtected(isProtected),
      cHasFill(hasFill),
      cFill(fill),
      cPhysicalStart(start),
      cPhysicalEnd(end) {
  // Both bounds belong to the region, hence the + 1: 0x100 to 0x1FF is 0x100 locations. The width
  // stays 0 until setRangeWidths() is called.
  addHole(Range(start, end - start + 1, type, 0));
}

bool Memory::overlap(const Memory& other) const {
  return std::max(cPhysicalStart, other.cPhysicalStart) <=
         std::min(cPhysicalEnd, other.cPhysicalEnd);
}

// The sort keys are sizes in bytes, so they are made again for the width.
void Memory::setRangeWidths(uint16_t widthBits) {
  // The old keys must go while the old width is still in place, because unindexHole() computes
  // them again to find them. Ranges already placed are not touched and keep the width they were
  // cut with.
  for (const auto& [number, hole] : cHoles) unindexHole(number, hole);
  cWidthBits = widthBits;
  for (auto& [number, hole] : cHoles) {
    hole.setWidth(widthBits);
    indexHole(number, hole);
  }
}

// A hole of no width yet sorts as empty: sizes exist once the widths are set.
Memory::HoleKey Memory::keyOf(HoleNumber number, const Range& hole) const {
  return {cWidthBits == 0 ? 0 : hole.size(), number};
}

bool Memory::wraps(const Range& hole) const {
  // Compares the true 64-bit byte count with the 32-bit one; they differ when a hole holds 2^32
  // bytes or more.
  return cWidthBits != 0 &&
         uint64_t{hole.bytesPerLocation()} * hole.getLocationCount() != hole.size();
}

void Memory::indexHole(HoleNumber number, const Range& hole) {
  const HoleKey key = keyOf(number, hole);
  cBySize.insert(key);
  if (hole.getStart() % 2 == 0) cEvenBySize.insert(key);
  // Holes do not overlap, so a start names one hole. An empty hole may share its start with
  // another and is left out.
  if (hole.getLocationCount() != 0) cByStart[hole.getStart()] = number;
  if (wraps(hole)) cWrapped.insert(number);
}

void Memory::unindexHole(HoleNumber number, const Range& hole) {
  // The hole must still have the start, size and width it was indexed with, or its keys are not
  // found. Erasing a key that was not entered, such as an odd start in cEvenBySize, does nothing.
  const HoleKey key = keyOf(number, hole);
  cBySize.erase(key);
  cEvenBySize.erase(key);
  if (hole.getLocationCount() != 0) cByStart.erase(hole.getStart());
  cWrapped.erase(number);
}

// A hole enters at the end of the list, so it takes the next number.
void Memory::addHole(const Range& hole) {
  const HoleNumber number = cNextHole++;
  indexHole(number, cHoles.emplace(number, hole).first->second);
}

void Memory::removeHole(HoleNumber number) {
  auto it = cHoles.find(number);
  LINKER_ASSERT(it != cHoles.end());
  unindexHole(number, it->second);
  cHoles.erase(it);
}

// Gives the holes in list order: those numbered below cSortMark by size and then by number, later
// ones at the end as they came. If the last search set the mark to 5, holes 5 and 6 follow the
// sorted ones whatever their size.
std::vector<Range> Memory::holes() const {
  std::vector<Range> list;
  list.reserve(cHoles.size());
  for (const auto& key : cBySize)
    if (key.second < cSortMark) list.push_back(cHoles.at(key.second));
  for (auto it = cHoles.lower_bound(cSortMark); it != cHoles.end(); ++it)
    list.push_back(it->second);
  return list;
}

bool Memory::canFit(uint32_t length, uint16_t alignment) const {
  // Holds even when no hole is left; placeSection() handles that case.
  if (length == 0) return true;
  return findHole(length, alignment).has_value();
}

bool Memory::canFit(uint32_t start, uint32_t length) const {
  if (length == 0) return true;
  return findHole(start, length).has_value();
}

// Every hole takes an empty request, so the first in sort order does. A
// hole of fewer bytes than `length` takes none; at an alignment of one every
// other hole does; at an alignment of two a hole takes `length` bytes when
// it starts even (no gap) or holds one byte more (a gap of one location),
// so two searches of an index suffice where a walk of the holes of exactly
// `length` bytes could pass thousands that start odd. Other alignments walk
// on. The holes whose size wraps are few (each holds 2^32 bytes or more)
// and are tried one by one.
std::optional<Memory::HoleKey> Memory::findHole(uint32_t length, uint16_t alignment) const {
  if (cBySize.empty()) return std::nullopt;
  if (length == 0) return *cBySize.begin();
  std::optional<HoleKey> best;
  auto consider = [&best](const HoleKey& key) {
    if (!best || key < *best) best = key;
  };
  auto firstFit = [&](const std::set<HoleKey>& index, uint32_t from) {
    for (auto it = index.lower_bound({from, 0}); it != index.end(); ++it) {
      // Keys rise along the index, so once the best is smaller than the current key nothing
      // further on can beat it.
      if (best && *best < *it) return;
      // A wrapped hole is filed under a size too small for it, so its place here says nothing; the
      // loop at the end tries it.
      if (cWrapped.count(it->second) != 0) continue;
      if (cHoles.at(it->second).canFit(length, alignment)) return consider(*it);
    }
  };
  if (alignment == 2) {
    firstFit(cEvenBySize, length);
    // For UINT32_MAX the sum would wrap to 0 and the search would start at the smallest hole; no
    // stored size is larger, so there is nothing to look for.
    if (length != UINT32_MAX) firstFit(cBySize, length + 1);
  } else {
    firstFit(cBySize, length);
  }
  for (HoleNumber number : cWrapped) {
    const Range& hole = cHoles.at(number);
    // The key keeps the wrapped size, so 0x80000001 locations of 2 bytes compete as a hole of 2
    // bytes.
    if (hole.canFit(length, alignment)) consider(keyOf(number, hole));
  }
  return best;
}

std::optional<Memory::HoleKey> Memory::findHole(uint32_t start, uint32_t length) const {
  // The cast selects the overload that takes an alignment. For an empty request the start plays no
  // part in the choice of hole.
  if (length == 0) return findHole(length, uint16_t{1});
  auto after = cByStart.upper_bound(start);
  if (after == cByStart.begin()) return std::nullopt;
  // As holes do not overlap, the last one that starts at or below `start` is the sole candidate.
  // With holes at 0x100 and 0x300, a request at 0x280 is tested against the one at 0x100.
  const HoleNumber number = std::prev(after)->second;
  const Range& hole = cHoles.at(number);
  if (!hole.canFit(start, length)) return std::nullopt;
  return keyOf(number, hole);
}

std::optional<Memory::HoleKey> Memory::takeHole(bool relocatable, uint32_t startOrAlignment,
                                                uint32_t length) {
  // Marks the present holes as sorted, so it must come before the pieces of this placement are
  // added. The hole is chosen here but stays in the map until the caller removes it.
  cSortMark = cNextHole;
  return relocatable ? findHole(length, static_cast<uint16_t>(startOrAlignment))
                     : findHole(startOrAlignment, length);
}

// A placement of length 0 in a region whose holes are all used: it is
// recorded where asked, taking no location, so later steps can find it.
Range Memory::emptyPlacement(uint32_t start) const {
  return Range(start, 0, cType, cWidthBits);
}

void Memory::placeSection(const std::string& secName, const std::optional<HoleKey>& hole,
                          uint32_t start, uint32_t length, bool isOverlay) {
  std::list<Range> newHoles;
  if (!hole) {
    LINKER_ASSERT(length == 0);
    Range range = emptyPlacement(start);
    range.allocate(secName, start, 0, newHoles, isOverlay);
    // The empty piece left in `newHoles` is dropped, so the region gains no hole from this.
    cAllocated[secName] = range;
    return;
  }
  Range range = cHoles.at(hole->second);
  range.allocate(secName, start, length, newHoles, isOverlay);
  cAllocated[secName] = range;
  // The old hole goes before the pieces come in. A piece may begin at the same address, and
  // removing the hole afterwards would erase the piece's entry in cByStart.
  removeHole(hole->second);
  for (const auto& piece : newHoles) addHole(piece);
}

void Memory::allocateSection(const std::string& secName, uint32_t length, bool isOverlay,
                             uint16_t alignment) {
  LINKER_ASSERT(!isAllocated(secName));
  LINKER_ASSERT(canFit(length, alignment));
  auto hole = takeHole(true, alignment, length);
  uint32_t start = cPhysicalStart;
  if (hole) {
    start = cHoles.at(hole->second).getStart();
    // Rounds up to the next multiple: 0x101 at an alignment of 4 gives 0x105 - (0x105 % 4) =
    // 0x104. Without a hole an empty section is recorded at the start of the region.
    if (start % alignment != 0) start = start + alignment - ((start + alignment) % alignment);
  }
  placeSection(secName, hole, start, length, isOverlay);
}

void Memory::allocateAbsSection(const std::string& secName, uint32_t start, uint32_t length,
                                bool isOverlay) {
  LINKER_ASSERT(!isAllocated(secName));
  LINKER_ASSERT(canFit(start, length));
  placeSection(secName, takeHole(false, start, length), start, length, isOverlay);
}

void Memory::allocateActRecs(const NameNumberSet& recs, uint32_t length) {
  LINKER_ASSERT(canFit(length, uint16_t{1}));
  std::list<Range> newHoles;
  auto hole = takeHole(true, 1, length);
  Range placedRange;
  if (!hole) {
    LINKER_ASSERT(length == 0);
    placedRange = emptyPlacement(cPhysicalStart);
    placedRange.allocateActRecs(recs, cPhysicalStart, 0, newHoles);
    newHoles.clear();
  } else {
    placedRange = cHoles.at(hole->second);
    placedRange.allocateActRecs(recs, placedRange.getStart(), length, newHoles);
    removeHole(hole->second);
  }
  // The range is stored as a separate copy under each record's name, so loading a file into one
  // record does not mark the others as loaded.
  for (const auto& rec : recs) cAllocated[rec.first] = placedRange;
  for (const auto& piece : newHoles) addHole(piece);
}

bool Memory::isAllocated(const std::string& secName) const {
  auto it = cAllocated.find(secName);
  return it != cAllocated.end() && it->second.isAllocated();
}

bool Memory::isLoaded(const std::string& file, const std::string& secName) const {
  auto it = cAllocated.find(secName);
  return it != cAllocated.end() && it->second.isLoaded(file);
}

const Range& Memory::placed(const std::string& secName) const {
  auto it = cAllocated.find(secName);
  // The getters and loaders below pass through here, so asking about a section that was not placed
  // stops at this assertion.
  LINKER_ASSERT(it != cAllocated.end() && it->second.isAllocated());
  return it->second;
}

bool Memory::canLoadSection(const std::string& file, const std::string& secName,
                            uint32_t length) const {
  auto it = cAllocated.find(secName);
  return it != cAllocated.end() && it->second.canLoad(file, length);
}

bool Memory::canLoadAbsSection(const std::string& file, const std::string& secName,
                               uint32_t start, uint32_t length) const {
  auto it = cAllocated.find(secName);
  return it != cAllocated.end() && it->second.canLoad(file, start, length);
}

void Memory::loadSection(const std::string& file, const std::string& secName, uint32_t length) {
  // Called for its assertion: the operator[] on the next line would otherwise create an empty
  // entry for an unknown name.
  placed(secName);
  cAllocated[secName].load(file, length);
}

void Memory::loadAbsSection(const std::string& file, const std::string& secName, uint32_t start,
                            uint32_t length) {
  placed(secName);
  cAllocated[secName].load(file, start, length);
}

uint32_t Memory::getAllocatedStart(const std::string& secName) const {
  // The name is passed on so that an activation record gets its own offset and not just the start
  // of the shared range.
  return placed(secName).getStart(secName);
}

uint32_t Memory::getAllocatedSize(const std::string& secName) const {
  // For an activation record this is the size of the whole shared range, in bytes.
  return placed(secName).size();
}

uint32_t Memory::getLoadedStart(const std::string& file, const std::string& secName) const {
  return placed(secName).getStart(file, secName);
}

uint32_t Memory::getLoadedSize(const std::string& file, const std::string& secName) const {
  return placed(secName).size(file);
}

// The last key in sort order holds the largest size() of any hole.
uint32_t Memory::largestHole() const {
  return cBySize.empty() ? 0 : cBySize.rbegin()->first;
}

void Memory::fillHoles(FillCallback callback, void* context) const {
  if (!cHasFill) return;
  // The callback receives the first and the last address of a hole, both inclusive, in the order
  // holes() gives.
  for (const auto& hole : holes()) {
    if (hole.getLocationCount() == 0) continue;  // a hole of no location has no last address
    callback(context, cName, hole.getStart(), hole.getEnd(), cFill);
  }
}

void Memory::display(std::ostream& out, bool withHeader) const {
  auto row = [&out](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d, const std::string& e, const std::string& f) {
    out << padLeft(a, 10) << ' ' << padLeft(b, 10) << ' ' << padLeft(c, 10) << ' '
        << padLeft(d, 20) << ' ' << padLeft(e, 10) << ' ' << padLeft(f, 10) << '\n';
  };
  if (withHeader) {
    row("Memory", "Start", "End", "Section", "Address", "Size(Bytes)");
    const std::string rule = "---------";
    row(rule, rule, rule, rule, rule, rule);
  }
  std::string start = hexPrint(cPhysicalStart, 2);
  std::string end = hexPrint(cPhysicalEnd, 2);
  if (cAllocated.empty()) {
    row(cName, start, end, "", "", "");
    out << '\n';
    return;
  }
  std::vector<ScnAddr> order;
  // The start is taken without a record name, so activation records of one range show the same
  // address; the stable sort then keeps them in the order of cAllocated.
  for (const auto& entry : cAllocated) order.push_back(ScnAddr(entry.first, entry.second.getStart()));
  std::stable_sort(order.begin(), order.end(), scnaddr_less);
  bool first = true;
  for (const auto& sa : order) {
    const Range& range = cAllocated.at(sa.cName);
    // The region's name and bounds appear on its first row; the rows after it leave those columns
    // blank.
    row(first ? cName : "", first ? start : "", first ? end : "", sa.cName,
        hexPrint(range.getStart(), 2), hexPrint(range.size(), 2));
    first = false;
  }
  out << '\n';
}

void Memory::print(std::ostream& out) const {
  out << "Memory: cName='" << cName << "' cType=" << cType << " cProtected=" << cProtected
      << " cHasFill=" << cHasFill << " cFill='" << cFill << "' cPhysicalStart="
      << hexPrint(cPhysicalStart, 4) << " cPhysicalEnd=" << hexPrint(cPhysicalEnd, 4) << "\n";
  for (const auto& hole : holes()) {
    out << " hole ";
    hole.print(out);
  }
  for (const auto& entry : cAllocated) {
    out << " allocated '" << entry.first << "' ";
    entry.second.print(out);
  }
}

bool memsize_less(const std::pair<Memory*, uint32_t>& a, const std::pair<Memory*, uint32_t>& b) {
  return a.second < b.second;
}
