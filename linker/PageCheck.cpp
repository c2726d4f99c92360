// On the 12-bit core a call instruction holds only the low 8 bits of its
// target, so every call must go to the lower half of a program page. This
// step refuses the first call that does not, before anything is patched.

#include <iostream>

#include "LanguageToolShared/mgproc.h"
#include "linker/CorePatch.h"
#include "linker/Linker.h"
#include "objfile/UtDebug.h"

bool Linker::verifyRelocations(std::string& err) {
  if (cInstSet != _Kesta) return true;
  const uint32_t page = getLocationsPerPage(cDeviceId);  // locations
  const uint32_t half = page / 2;
  const bool trace = static_cast<bool>(Debug("Linker::verifyRelocations"));
  for (const auto& coffPtr : cCoff) {
    const Coff& coff = *coffPtr;
    for (const auto& [number, name] : coff.cScnNum) {
      auto relocs = coff.cRelocs.find(name);
      if (relocs == coff.cRelocs.end()) continue;
      for (const reloc& rel : relocs->second) {
        if (trace) {
          std::cout << "Linker::verifyRelocations() -  file '" << coff.cName << "', section '"
                    << name << "'" << std::endl;
          print(rel, std::cout);
        }
        if (rel.r_type != RELOCT_CALL) continue;
        uint32_t target = 0;
        // A relocation that names no symbol is refused by its patcher.
        if (!relocationAddress(rel, coff, target, err)) {
          err.clear();
          continue;
        }
        if (page != 0 && target % page >= half) {
          const syment sym = coff.cSymTbl[rel.r_symndx].as<syment>();
          err = "file '" + coff.cName + "', section '" + name + "', performs a call to \n symbol '" +
                Coff::getName(sym, coff.cStrTbl) + "' which is not in the lower half of a page.";
          return false;
        }
      }
    }
  }
  return true;
}
