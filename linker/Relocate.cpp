// Symbol values and line-number addresses moved from where each input put
// them to where the link loaded that input's piece of the section. All in
// locations; unsigned 32-bit arithmetic that wraps.

#include <iostream>

#include "linker/InputWalk.h"
#include "linker/Linker.h"
#include "objfile/UtDebug.h"
#include "objfile/UtMisc.h"

// Runs after placement: cScnMem.at throws for a section that has no region. The linker's own stack
// symbols take their values straight from the stack's region, while symbols of the inputs are
// shifted by the displacement of their section's piece. Headers keep their old s_paddr here, so a
// second call would add the same displacement again.
bool Linker::relocateSymbols(std::string&) {
  if (cStackDescSet) {
    Memory* memory = cScnMem.at(cStackScnName);
    syment stack = cStackSym.as<syment>();
    stack.n_value = memory->getAllocatedStart(cStackScnName);
    cStackSym.set(stack);
    syment size = cStkSizeSym.as<syment>();
    size.n_value = memory->getAllocatedSize(cStackScnName);
    cStkSizeSym.set(size);
  }
  const bool trace = static_cast<bool>(Debug("Linker::relocateSymbols"));
  for (size_t index = 0; index < cCoff.size(); ++index) {
    Coff& coff = *cCoff[index];
    const std::string key = inputKey(index);
    // Displacement of this input's piece of each of its sections, by number.
    std::map<int, uint32_t> displacement;
    std::map<int, std::string> names;
    for (const auto& [number, name] : coff.cScnNum) {
      const uint32_t oldStart = sectionHeader(coff, name).s_paddr;
      const uint32_t newStart = cScnMem.at(name)->getLoadedStart(key, name);
      // A piece that moves down gives a wrapped difference which still adds correctly: from 0x100
      // to 0x40 it is 0xFFFFFF40, and a symbol at 0x104 becomes 0x44.
      displacement[number] = newStart - oldStart;
      names[number] = name;
    }
    for (size_t i = 0; i < coff.cSymTbl.size();) {
      syment sym = coff.cSymTbl[i].as<syment>();
      auto move = displacement.find(sym.n_scnum);
      // A section number missing from the input's cScnNum has no displacement, so such a symbol
      // keeps its value.
      if (isRelocatable(sym) && move != displacement.end()) {
        const uint32_t oldValue = sym.n_value;
        sym.n_value += move->second;
        coff.cSymTbl[i].set(sym);
        if (trace)
          std::cout << "Linker::relocateSymbols() - symbol '" << Coff::getName(sym, coff.cStrTbl)
                    << "' in '" << coff.cName << ":" << names[sym.n_scnum] << "' from "
                    << hexPrint(oldValue, 4) << " to " << hexPrint(sym.n_value, 4) << std::endl;
      }
      // Auxiliary entries follow their symbol in the same table; without the skip their bytes
      // would be read as a syment.
      i += 1 + sym.n_numaux;
    }
  }
  return true;
}

bool Linker::relocateLineInfo(std::string&) {
  const bool trace = static_cast<bool>(Debug("Linker::relocateLineInfo"));
  for (size_t index = 0; index < cCoff.size(); ++index) {
    Coff& coff = *cCoff[index];
    const std::string key = inputKey(index);
    for (const auto& [number, name] : coff.cScnNum) {
      if (cScnType[name] != Coff::code) continue;
      auto lines = coff.cLineNums.find(name);
      if (lines == coff.cLineNums.end()) continue;
      const uint32_t oldStart = sectionHeader(coff, name).s_paddr;
      const uint32_t newStart = cScnMem.at(name)->getLoadedStart(key, name);
      for (auto& line : lines->second) {
        const uint32_t oldAddr = line.l_paddr;
        // The line keeps its distance from the start of the piece: 0x104 in a piece moved from
        // 0x100 to 0x800 becomes 0x804.
        line.l_paddr = line.l_paddr - oldStart + newStart;
        if (trace)
          std::cout << "Linker::relocateLineInfo() - line " << line.l_lnno << " in '"
                    << coff.cName << ":" << name << "' from " << hexPrint(oldAddr, 4) << " to "
                    << hexPrint(line.l_paddr, 4) << std::endl;
      }
    }
  }
  return true;
}
