// The directive callbacks: every item of the command line and the command
// files is checked against what was declared before it, then kept or refused.

#include <algorithm>
#include <iterator>

#include "linker/Linker.h"

namespace {

// A file that may be declared once: `kind` names it in the refusal.
bool declareOnce(std::string& declared, const std::string& file, const char* kind,
                 std::string& err) {
  // An empty string stands for "not declared yet", so the name is its own flag. On a repeat the
  // first name stays in force and both names go into the refusal.
  if (!declared.empty()) {
    err = std::string("multiple ") + kind + " declared: '" + declared + "', '" + file + "'";
    return false;
  }
  declared = file;
  return true;
}

}  // namespace

bool Linker::AddMinHeapSize(uint32_t size, std::string& err) {
  // A separate flag records the declaration, because a size of 0 is a legal argument and could not
  // mark "none yet". A second size is refused even when it equals the first.
  if (cMinHeapSizeSet) {
    err = "multiple min heap sizes declared: '" + std::to_string(cMinHeapSize) + "', '" +
          std::to_string(size) + "'";
    return false;
  }
  cMinHeapSize = size;
  cMinHeapSizeSet = true;
  return true;
}

bool Linker::AddMapFile(const std::string& file, std::string& err) {
  return declareOnce(cMapFile, file, "map files", err);
}

bool Linker::AddOutputFile(const std::string& file, std::string& err) {
  return declareOnce(cOutputFile, file, "output files", err);
}

bool Linker::AddObjectFile(const std::string& file, std::string& err) {
  // The set insertion is both the test and the record: it fails on a name already seen. The list
  // beside it keeps the files in the order they were given.
  if (!cObjectFileNames.insert(file).second) {
    err = "mutliple inclusion of object file '" + file + "' ";
    return false;
  }
  cObjectFile.push_back(file);
  return true;
}

bool Linker::AddLibraryFile(const std::string& file, std::string& err) {
  if (!cLibraryFileNames.insert(file).second) {
    err = "mutliple inclusion of library file '" + file + "' ";
    return false;
  }
  cLibraryFile.push_back(file);
  return true;
}

bool Linker::AddStrip(bool strip, std::string&) {
  // A repeat is accepted and the last one wins; the error text stays untouched.
  cStrip = strip;
  return true;
}

bool Linker::AddLibPath(const std::string& dir, std::string&) {
  // Directories keep the order given, and a repeated one is stored again.
  cLibPath.push_back(dir);
  return true;
}

namespace {

// The first region in rank order of `extents` that overlaps [first, last],
// or null. The regions of `extents` do not overlap one another, so only
// those from the last one that starts at or below `first` on can.
const Linker::DeclaredRegion* firstOverlap(const std::map<uint32_t, Linker::DeclaredRegion>& extents,
                                           uint32_t first, uint32_t last) {
  // upper_bound gives the first region that starts above `first`; the step back takes in the one
  // before it, which may reach into the request. With regions 0x000-0x0FF and 0x200-0x2FF, a
  // request for 0x080-0x210 starts the walk at 0x000 and meets both.
  auto it = extents.upper_bound(first);
  if (it != extents.begin()) --it;
  const Linker::DeclaredRegion* found = nullptr;
  for (; it != extents.end() && it->first <= last; ++it) {
    // The region stepped back to may end before `first`, so the start alone does not prove an
    // overlap. Among several overlaps the lowest rank wins, so the refusal names a region by list
    // order and not by address.
    const bool overlaps = std::max(first, it->first) <= std::min(last, it->second.last);
    if (overlaps && (!found || it->second.rank < found->rank)) found = &it->second;
  }
  return found;
}

}  // namespace

// All four kinds of region share one name space; share banks of one name
// describe one block reachable at several places.
bool Linker::verifyUnique(const Memory& memory, bool shareBank, std::string& err) const {
  const std::string name = memory.getName();
  auto kinds = cRegionKinds.find(name);
  // The kinds are bits: 1 code page, 2 data bank, 4 access bank, 8 share bank. Mask 7 leaves out
  // bit 8, so a share bank may reuse a share bank's name (8 & 7 is 0), while another kind asking
  // for that name is refused (8 & 15 is 8).
  bool used = kinds != cRegionKinds.end() && (kinds->second & (shareBank ? 7u : 15u)) != 0;
  if (used) {
    err = "duplicate definition of memory '" + name + "' ";
    return false;
  }
  return true;
}

bool Linker::verifyCodeNonoverlap(const Memory& memory, std::string& err) const {
  // Code pages are compared with code pages alone, so a page and a data bank may cover the same
  // addresses.
  const DeclaredRegion* page =
      firstOverlap(cCodeExtents, memory.getPhysicalStart(), memory.getPhysicalEnd());
  if (page) {
    err = "memory '" + memory.getName() + "' overlaps memory '" + page->name + "' ";
    return false;
  }
  return true;
}

bool Linker::verifyDataNonoverlap(const Memory& memory, std::string& err) const {
  // Data, access and share banks lie in one address space, so cDataExtents holds the three kinds
  // together.
  const DeclaredRegion* bank =
      firstOverlap(cDataExtents, memory.getPhysicalStart(), memory.getPhysicalEnd());
  if (bank) {
    err = "memory '" + memory.getName() + "' overlaps memory '" + bank->name + "' ";
    return false;
  }
  return true;
}

// Records a region that has passed its checks. It must run before the region is appended, because
// `position` is the list size at that moment and so the region's index. An unchecked region with
// the start of an earlier one would replace that entry in the extents.
void Linker::declareRegion(const Memory& memory, unsigned kind, size_t position) {
  cRegionKinds[memory.getName()] |= kind;
  // The data lists are searched data banks, share banks, access banks.
  const uint64_t list = kind == 8 ? 1 : kind == 4 ? 2 : 0;
  // The list number fills the upper 32 bits of the rank and the position the lower. The first
  // share bank ranks 4294967296 and so comes after a data bank at position 5, which ranks 5.
  DeclaredRegion region{memory.getPhysicalEnd(), (list << 32) | position, memory.getName()};
  (kind == 1 ? cCodeExtents : cDataExtents)[memory.getPhysicalStart()] = region;
  // emplace leaves an existing entry alone, so the first share bank of a name stays the reference
  // for later sizes.
  if (kind == 8) cShareBankSize.emplace(memory.getName(), memory.size());
}

bool Linker::AddCodePage(const Memory& memory, std::string& err) {
  // Both checks come before the first change of state, so a refused page leaves the list and the
  // indexes as they were. The overlap check is skipped after a name clash, which keeps the first
  // message.
  if (!verifyUnique(memory, false, err) || !verifyCodeNonoverlap(memory, err)) return false;
  declareRegion(memory, 1, cCodePage.size());
  cCodePage.push_back(memory);
  // The index holds a list iterator, which stays valid while further pages are appended. The
  // list's address is part of the key, so a lookup is confined to one kind of region.
  cRegionByName.emplace(std::make_pair(&cCodePage, memory.getName()), std::prev(cCodePage.end()));
  return true;
}

bool Linker::AddDataBank(const Memory& memory, std::string& err) {
  if (!verifyUnique(memory, false, err) || !verifyDataNonoverlap(memory, err)) return false;
  declareRegion(memory, 2, cDataBanks.size());
  cDataBanks.push_back(memory);
  cRegionByName.emplace(std::make_pair(&cDataBanks, memory.getName()), std::prev(cDataBanks.end()));
  return true;
}

bool Linker::AddAccessBank(const Memory& memory, std::string& err) {
  if (!verifyUnique(memory, false, err) || !verifyDataNonoverlap(memory, err)) return false;
  declareRegion(memory, 4, cAccessBanks.size());
  cAccessBanks.push_back(memory);
  cRegionByName.emplace(std::make_pair(&cAccessBanks, memory.getName()), std::prev(cAccessBanks.end()));
  return true;
}

bool Linker::AddShareBank(const Memory& memory, std::string& err) {
  if (!verifyUnique(memory, true, err) || !verifyDataNonoverlap(memory, err)) return false;
  // Every share bank of a name has the size of the first one.
  auto size = cShareBankSize.find(memory.getName());
  if (size != cShareBankSize.end() && size->second != memory.size()) {
    err = "inconsistent length definitions of SHAREBANK '" + memory.getName() + "' ";
    return false;
  }
  declareRegion(memory, 8, cShareBanks.size());
  cShareBanks.push_back(memory);
  // Share banks of one name are many; the index keeps the first.
  cRegionByName.emplace(std::make_pair(&cShareBanks, memory.getName()), std::prev(cShareBanks.end()));
  return true;
}

bool Linker::AddStackDesc(const StackDesc& desc, std::string& err) {
  if (cStackDescSet) {
    err = "multiple STACK definitions ";
    return false;
  }
  const std::string mem = desc.getRunMemory();
  // An empty name asks for no particular region and passes. A named one must be declared already,
  // so the bank directives have to come before the stack directive.
  if (!mem.empty() && !hasMemory(cDataBanks, mem) && !hasMemory(cShareBanks, mem) &&
      !hasMemory(cAccessBanks, mem)) {
    err = "undefined DATABANK/SHAREBANK '" + mem + "' for STACK. ";
    return false;
  }
  cStackDesc = desc;
  // Set after the checks, so a refused definition does not block a later one.
  cStackDescSet = true;
  return true;
}

bool Linker::AddSectionDesc(const SectionDesc& desc, std::string& err) {
  if (cSectionDescByName.count(desc.getName()) != 0) {
    err = "duplicate definitions of SECTION '" + desc.getName() + "' ";
    return false;
  }
  const std::string load = desc.getLoadMemory();
  // Load memory is looked up among the code pages, run memory below among the three data lists; an
  // empty name skips its check.
  if (!load.empty() && !hasMemory(cCodePage, load)) {
    err = "undefined CODEPAGE '" + load + "' for SECTION '" + desc.getName() + "' ";
    return false;
  }
  const std::string run = desc.getRunMemory();
  if (!run.empty() && !hasMemory(cDataBanks, run) && !hasMemory(cShareBanks, run) &&
      !hasMemory(cAccessBanks, run)) {
    err = "undefined DATABANK/SHAREBANK '" + run + "' for SECTION '" + desc.getName() + "' ";
    return false;
  }
  cSectionDescs.push_back(desc);
  cSectionDescByName.emplace(desc.getName(), std::prev(cSectionDescs.end()));
  return true;
}

bool Linker::findRegion(std::list<Memory>& list, const std::string& name, std::list<Memory>::iterator& it) {
  auto found = cRegionByName.find(std::make_pair(&list, name));
  // On a miss `it` becomes the end of the list that was passed in, so it can be compared with that
  // list's end().
  it = found == cRegionByName.end() ? list.end() : found->second;
  return found != cRegionByName.end();
}

bool Linker::findSectionDesc(const std::string& name, std::list<SectionDesc>::iterator& it) {
  auto found = cSectionDescByName.find(name);
  it = found == cSectionDescByName.end() ? cSectionDescs.end() : found->second;
  return found != cSectionDescByName.end();
}

bool Linker::hasMemory(std::list<Memory>& list, const std::string& name) {
  std::list<Memory>::iterator it;
  return findRegion(list, name, it);
}
