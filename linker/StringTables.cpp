// String-table merging: one table for every input and the output, each text
// once, so a name offset means the same text everywhere afterwards.

#include <iostream>
#include <set>

#include "linker/Linker.h"
#include "objfile/UtDebug.h"

void Linker::mergeStringTbls() {
  std::set<std::string> texts;
  for (const auto& coff : cCoff)
    for (const auto& [offset, text] : coff->cStrTbl) texts.insert(text);

  std::map<std::string, uint32_t> offsets;
  uint32_t next = 4;  // the length word comes first
  for (const auto& text : texts) {
    cOutput.cStrTbl[next] = text;
    offsets[text] = next;
    next += static_cast<uint32_t>(text.size()) + 1;
  }

  if (Debug("Linker::mergeStringTbls")) {
    std::cout << "Linker::mergeStringTbls() - cOutput=" << std::endl;
    cOutput.print(std::cout);
  }
  for (auto& coff : cCoff) replaceStringTbl(*coff, cOutput.cStrTbl, offsets);
}

// Every name is read from the input's own table before the table is replaced
// by the merged one, which all inputs share (no copy per input).
void Linker::replaceStringTbl(Coff& coff, const StringTable& merged,
                              std::map<std::string, uint32_t>& offsets) {
  const bool trace = static_cast<bool>(Debug("Linker::replaceStringTbl"));
  for (auto& [name, hdr] : coff.cScnHdr) {
    if (Coff::needsString(hdr)) hdr.set_s_offset(offsets.at(Coff::getName(hdr, coff.cStrTbl)));
  }
  for (size_t i = 0; i < coff.cSymTbl.size();) {
    syment sym = coff.cSymTbl[i].as<syment>();
    const std::string name = Coff::getName(sym, coff.cStrTbl);
    if (name == ".file") {
      // A ".file" symbol without its auxiliary entry has no file name to move.
      if (sym.n_numaux > 0 && i + 1 < coff.cSymTbl.size()) {
        aux_file aux = coff.cSymTbl[i + 1].as<aux_file>();
        if (trace) {
          std::cout << "Linker::replaceStringTbl() - in file '" << coff.cName << "'" << std::endl;
          print(aux, std::cout);
        }
        aux.x_offset = offsets.at(Coff::getName(aux, coff.cStrTbl));
        coff.cSymTbl[i + 1].set(aux);
        if (trace) print(aux, std::cout);
      }
    } else if (Coff::needsString(sym)) {
      if (trace) {
        std::cout << "Linker::replaceStringTbl() - in file '" << coff.cName << "'" << std::endl;
        print(sym, std::cout);
      }
      sym.set_n_offset(offsets.at(name));
      coff.cSymTbl[i].set(sym);
      if (trace) print(sym, std::cout);
    }
    i += 1 + sym.n_numaux;
  }
  coff.cStrTbl = merged;
}

std::map<std::string, uint32_t> Linker::textOffsets(const StringTable& table) {
  std::map<std::string, uint32_t> offsets;
  for (const auto& [offset, text] : table) offsets.emplace(text, offset);
  return offsets;
}
