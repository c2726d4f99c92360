// Section placement: the order in which sections are offered to the regions
// and the list of regions each may go to. Absolute sections first, then the
// stack and the initialisation table when a directive names their region,
// the sections named by SECTION directives in directive order, the rest of
// the stack and table, every other section largest first, and last the
// activation records.

#include <iostream>
#include <set>
#include <vector>

#include "linker/Linker.h"
#include "objfile/UtDebug.h"

namespace {

// The region list a section of this type and these flags goes to; null for
// a type that no list takes.
std::list<Memory>* listFor(Linker& linker, const std::string& name) {
  auto type = linker.cScnType.find(name);
  if (type == linker.cScnType.end()) return nullptr;
  switch (type->second) {
    case Coff::code:
    case Coff::romdata:
      return &linker.cCodePage;
    case Coff::idata:
    case Coff::udata:
      if (linker.cScnShare[name]) return &linker.cShareBanks;
      if (linker.cScnAccess[name]) return &linker.cAccessBanks;
      return &linker.cDataBanks;
    default:
      return nullptr;
  }
}

// The region a SECTION directive names for a section of this type.
std::string regionFor(const SectionDesc& desc, Coff::ScnType type) {
  return type == Coff::code || type == Coff::romdata ? desc.getLoadMemory()
                                                      : desc.getRunMemory();
}

}  // namespace

bool Linker::isStackAssigned() const {
  return cStackDescSet && !cStackDesc.getRunMemory().empty();
}

bool Linker::allocateStack(std::string& err) {
  const uint32_t size = cStackDesc.getSize();
  const std::string region = cStackDesc.getRunMemory();
  if (!cStackDescSet) return true;
  if (region.empty()) return allocateRelUnassigned(cDataBanks, cStackScnName, size, false, err);
  for (auto* list : {&cDataBanks, &cShareBanks, &cAccessBanks}) {
    std::list<Memory>::iterator it;
    if (findRegion(*list, region, it))
      return allocateRelAssigned(*list, region, cStackScnName, size, false, err);
  }
  err = "undefined DATABANK/SHAREBANK '" + region + "' for STACK. ";
  return false;
}

bool Linker::mapSections(std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::mapSections"));
  auto named = [this](const std::string& name, std::list<SectionDesc>::iterator& it) {
    return findSectionDesc(name, it);
  };
  auto unknownType = [&err](const std::string& name) {
    err = "unknown section type for section '" + name + "'.";
    return false;
  };

  // The linker makes sections of its own; an input section of such a name
  // would be placed twice.
  for (const auto& [name, type] : cScnType) {
    bool clash = name == cInitTableScnName || (cStackDescSet && name == cStackScnName);
    auto ram = cScnType.find(getInitRamName(name));
    clash = clash || (getInitRamName(name) != name && ram != cScnType.end() &&
                      ram->second == Coff::idata);
    if (clash) {
      err = "section '" + name + "' has the name of a section the linker creates.";
      return false;
    }
  }

  std::vector<std::string> absolute;
  for (const auto& [name, isAbs] : cScnAbs)
    if (isAbs) absolute.push_back(name);

  for (const auto& name : absolute) {
    std::list<Memory>* list = listFor(*this, name);
    if (!list) return unknownType(name);
    std::list<SectionDesc>::iterator desc;
    bool ok;
    if (named(name, desc)) {
      if (trace) {
        std::cout << "Linker::mapSections() - absolute section ";
        desc->print(std::cout);
        std::cout << std::endl;
      }
      ok = allocateAbsAssigned(*list, regionFor(*desc, cScnType[name]), name, cScnAbsStart[name],
                               cScnAbsSize[name], cScnOverlay[name], err);
    } else {
      ok = allocateAbsUnassigned(*list, name, cScnAbsStart[name], cScnAbsSize[name],
                                 cScnOverlay[name], err);
    }
    if (!ok) return false;
  }

  if (isStackAssigned() && !allocateStack(err)) return false;
  if (isInitTableAssigned() && !allocateInitTable(err)) return false;

  std::set<std::string> loadImages;
  for (const auto& [name, type] : cScnType)
    if (type == Coff::idata) loadImages.insert(getInitImageName(name));

  std::vector<std::string> directed;
  for (const auto& desc : cSectionDescs) {
    const std::string name = desc.getName();
    auto abs = cScnAbs.find(name);
    if ((abs != cScnAbs.end() && !abs->second) || loadImages.count(name)) directed.push_back(name);
  }

  for (const auto& name : directed) {
    if (loadImages.count(name)) {
      if (!allocateInitSection(name, err)) return false;
      continue;
    }
    std::list<Memory>* list = listFor(*this, name);
    if (!list) return unknownType(name);
    std::list<SectionDesc>::iterator desc;
    named(name, desc);
    if (trace) {
      std::cout << "Linker::mapSections() - relocatable section ";
      desc->print(std::cout);
      std::cout << std::endl;
    }
    if (!allocateRelAssigned(*list, regionFor(*desc, cScnType[name]), name, cScnSize[name],
                             cScnOverlay[name], err))
      return false;
  }

  if (!isStackAssigned() && !allocateStack(err)) return false;
  if (!isInitTableAssigned() && !allocateInitTable(err)) return false;

  // Sizes ascending, equal sizes in insertion order; placed from the back.
  NameNumberSet unassigned;
  std::list<SectionDesc>::iterator unused;
  for (const auto& [name, isAbs] : cScnAbs) {
    if (!isAbs && !named(name, unused) && cScnType[name] != Coff::actrec)
      unassigned.insert({name, cScnSize[name]});
    if (cScnType[name] == Coff::idata) {
      const std::string image = getInitImageName(name);
      if (!named(image, unused)) unassigned.insert({image, cScnSize[image]});
    }
  }
  for (auto it = unassigned.rbegin(); it != unassigned.rend(); ++it) {
    const std::string& name = it->first;
    if (loadImages.count(name)) {
      if (!allocateInitSection(name, err)) return false;
      continue;
    }
    std::list<Memory>* list = listFor(*this, name);
    if (!list) return unknownType(name);
    if (!allocateRelUnassigned(*list, name, it->second, cScnOverlay[name], err)) return false;
  }

  // An activation record goes where its function's records go; one that
  // no function claims has no place.
  for (const auto& [name, type] : cScnType) {
    if (type == Coff::actrec && cScnActivationRecordMap.count(name) == 0) {
      err = "activation-record section '" + name + "' belongs to no function.";
      return false;
    }
  }
  NameNumberSet actRecs;
  for (const auto& entry : cScnActivationRecordMap) actRecs.insert({entry.first, cScnSize[entry.first]});
  if (!allocateActUnassigned(actRecs, cDataBanks, err)) return false;

  if (trace) {
    std::cout << "Linker::mapSections():" << std::endl;
    std::cout << "  absolute sections:" << std::endl;
    for (const auto& name : absolute) std::cout << "    " << name << " " << cScnSize[name] << std::endl;
    std::cout << "  sections named by SECTION directives:" << std::endl;
    for (const auto& name : directed)
      std::cout << "    " << name << " "
                << (loadImages.count(name) ? getInitImageSize(cScnSize[getInitRamName(name)])
                                           : cScnSize[name])
                << std::endl;
    std::cout << "  unassigned sections:" << std::endl;
    for (const auto& entry : unassigned)
      std::cout << "    " << entry.first << " "
                << (loadImages.count(entry.first)
                        ? getInitImageSize(cScnSize[getInitRamName(entry.first)])
                        : cScnSize[entry.first])
                << std::endl;
    std::cout << "  activation records:" << std::endl;
    for (const auto& entry : actRecs) std::cout << "    " << entry.first << " " << entry.second << std::endl;
  }
  return true;
}
