#pragma once
// Memory regions of the target and the placement of sections in them.
//
// Units: addresses, region bounds and Range starts and lengths count
// locations (the address unit of the region's memory); section lengths,
// load sizes and hole sizes given by size() count bytes. A location holds
// (width in bits + 7) / 8 bytes.

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

enum MemType { rom = 0, ram = 1 };

// Orders (name, number) pairs by the number alone, ascending; a multiset
// keeps pairs of equal number in insertion order.
struct pair_less {
  bool operator()(const std::pair<std::string, uint32_t>& a,
                  const std::pair<std::string, uint32_t>& b) const {
    return a.second < b.second;
  }
};

// A group of activation records: (record name, offset in locations), or the
// (section name, size in bytes) pairs that placement sorts by size.
using NameNumberSet = std::multiset<std::pair<std::string, uint32_t>, pair_less>;

// One contiguous piece of a region: a hole, a placed section or a placed
// group of activation records, with the load images of the input files.
class Range {
 public:
  Range() : Range(0, 0, ram, 8) {}
  Range(uint32_t start, uint32_t size, MemType type, uint16_t widthBits);

  uint32_t getStart() const { return cStart; }
  uint32_t getStart(const std::string& name) const;
  uint32_t getStart(const std::string& file, const std::string& secName) const;
  uint32_t getEnd() const;

  void setWidth(uint16_t widthBits) { cWidthBits = widthBits; }
  uint16_t bytesPerLocation() const;
  uint32_t locs(uint32_t length) const;
  uint32_t size() const;
  uint32_t size(const std::string& file) const;

  bool isAllocated() const { return !cAllocName.empty() || !cActRecs.empty(); }
  bool isLoaded(const std::string& file) const;
  bool loadComplete() const { return cLoadComplete; }
  bool isOverlay() const { return cIsOverlay; }
  uint32_t getLocationCount() const { return cSize; }

  bool canFit(uint32_t length, uint16_t alignment) const;  // relocatable fit
  bool canFit(uint32_t start, uint32_t length) const;      // absolute fit

  // Whether load(file, length), resp. load(file, start, length), would keep
  // every invariant of the Range.
  bool canLoad(const std::string& file, uint32_t length) const;
  bool canLoad(const std::string& file, uint32_t start, uint32_t length) const;

  void allocate(const std::string& name, uint32_t start, uint32_t length,
                std::list<Range>& newHoles, bool isOverlay);
  void allocateActRecs(const NameNumberSet& recs, uint32_t start, uint32_t length,
                       std::list<Range>& newHoles);

  bool load(const std::string& file, uint32_t length);
  bool load(const std::string& file, uint32_t start, uint32_t length);

  const std::string& getAllocName() const { return cAllocName; }
  const std::map<std::string, uint32_t>& getActRecs() const { return cActRecs; }

  void print(std::ostream& out) const;

 private:
  void split(uint32_t start, uint32_t length, std::list<Range>& newHoles);

  std::string cAllocName;
  std::map<std::string, uint32_t> cActRecs;
  uint32_t cStart;
  uint32_t cSize;
  uint32_t cPc;
  MemType cType;
  uint16_t cWidthBits;
  bool cIsOverlay = false;
  bool cLoadComplete = false;
  std::list<std::string> cLoadedFiles;
  std::map<std::string, uint32_t> cLoadStart;
  std::map<std::string, uint32_t> cLoadSize;
};

// A named region of target memory (CODEPAGE, DATABANK, SHAREBANK or
// ACCESSBANK) with its free holes and what has been placed in it.
class Memory {
 public:
  Memory();
  Memory(const std::string& name, uint32_t start, uint32_t end, MemType type, bool isProtected,
         bool hasFill, const std::string& fill);

  std::string getName() const { return cName; }
  uint32_t getPhysicalStart() const { return cPhysicalStart; }
  uint32_t getPhysicalEnd() const { return cPhysicalEnd; }
  uint32_t size() const { return cPhysicalEnd - cPhysicalStart + 1; }
  MemType type() const { return cType; }
  bool isProtected() const { return cProtected; }
  bool hasFill() const { return cHasFill; }
  std::string getFill() const { return cFill; }
  bool overlap(const Memory& other) const;

  void setRangeWidths(uint16_t widthBits);

  bool canFit(uint32_t length, uint16_t alignment) const;
  bool canFit(uint32_t start, uint32_t length) const;

  void allocateSection(const std::string& secName, uint32_t length, bool isOverlay,
                       uint16_t alignment);
  void allocateAbsSection(const std::string& secName, uint32_t start, uint32_t length,
                          bool isOverlay);
  void allocateActRecs(const NameNumberSet& recs, uint32_t length);

  bool isAllocated(const std::string& secName) const;
  bool isLoaded(const std::string& file, const std::string& secName) const;
  // Whether loadSection / loadAbsSection with these arguments would be accepted.
  bool canLoadSection(const std::string& file, const std::string& secName, uint32_t length) const;
  bool canLoadAbsSection(const std::string& file, const std::string& secName, uint32_t start,
                         uint32_t length) const;
  void loadSection(const std::string& file, const std::string& secName, uint32_t length);
  void loadAbsSection(const std::string& file, const std::string& secName, uint32_t start,
                      uint32_t length);

  uint32_t getAllocatedStart(const std::string& secName) const;
  uint32_t getAllocatedSize(const std::string& secName) const;
  uint32_t getLoadedStart(const std::string& file, const std::string& secName) const;
  uint32_t getLoadedSize(const std::string& file, const std::string& secName) const;

  uint32_t largestHole() const;

  using FillCallback = void (*)(void* context, const std::string& memName, uint32_t first,
                                uint32_t last, const std::string& fill);
  void fillHoles(FillCallback callback, void* context) const;

  void display(std::ostream& out, bool withHeader) const;
  void print(std::ostream& out) const;

  // The free holes in the order of the region's hole list: the holes as
  // the last placement sorted them (smallest first, equal sizes oldest
  // first), then those split off since, oldest first.
  std::vector<Range> holes() const;

 private:
  // Number of a hole in the order holes entered the list.
  using HoleNumber = uint64_t;
  // (size in bytes as size() gives it, hole number): the order of a sort.
  using HoleKey = std::pair<uint32_t, HoleNumber>;

  const Range& placed(const std::string& secName) const;
  void addHole(const Range& hole);
  void removeHole(HoleNumber number);
  void indexHole(HoleNumber number, const Range& hole);
  void unindexHole(HoleNumber number, const Range& hole);
  HoleKey keyOf(HoleNumber number, const Range& hole) const;
  bool wraps(const Range& hole) const;
  // The first hole in sort order that takes the request, if any: a
  // relocatable one of `length` bytes at `alignment`, or an absolute one at
  // `start`.
  std::optional<HoleKey> findHole(uint32_t length, uint16_t alignment) const;
  std::optional<HoleKey> findHole(uint32_t start, uint32_t length) const;
  // The hole that takes the request, or none. Every placement first sorts
  // the hole list, which here only moves the sort mark.
  std::optional<HoleKey> takeHole(bool relocatable, uint32_t startOrAlignment, uint32_t length);
  Range emptyPlacement(uint32_t start) const;
  // Places a section at `start` in `hole` (from takeHole), splitting the
  // hole; with no hole, an empty section is placed at `start`.
  void placeSection(const std::string& secName, const std::optional<HoleKey>& hole, uint32_t start,
                    uint32_t length, bool isOverlay);

  std::string cName;
  MemType cType;
  bool cProtected;
  bool cHasFill;
  std::string cFill;
  uint32_t cPhysicalStart;
  uint32_t cPhysicalEnd;
  // The holes by number, and indexes of them: by sort order; by sort order
  // of those that start at an even address (what an alignment of two needs
  // without a gap); by start, of those with locations (holes never overlap,
  // so an absolute request can only lie in the one that starts last at or
  // before it); and the numbers of the holes whose size in bytes passes 32
  // bits, so that size() wraps and sorts them by the wrapped value.
  std::map<HoleNumber, Range> cHoles;
  std::set<HoleKey> cBySize;
  std::set<HoleKey> cEvenBySize;
  std::map<uint32_t, HoleNumber> cByStart;
  std::set<HoleNumber> cWrapped;
  HoleNumber cNextHole = 0;
  // Holes numbered below the mark stand in the list in sort order, as the
  // last placement sorted them; the others follow in number order.
  HoleNumber cSortMark = 0;
  std::map<std::string, Range> cAllocated;
  // Location width of the region, kept so that a placement of length 0 can
  // still be recorded once every hole is gone.
  uint16_t cWidthBits = 0;
};

// Orders (region, largest hole) pairs by the hole size, ascending.
bool memsize_less(const std::pair<Memory*, uint32_t>& a, const std::pair<Memory*, uint32_t>& b);
