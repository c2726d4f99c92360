#pragma once
// Walks over the records of an input file shared by the link steps.

#include <cstddef>
#include <string>

#include "objfile/Coff.h"

// Calls fn(index, symbol) for every symbol of `coff` in table order, stepping
// over each symbol's auxiliary entries. A symbol whose auxiliary count runs
// past the end of the table ends the walk.
template <class Fn>
void forEachSymbol(const Coff& coff, Fn fn) {
  for (size_t i = 0; i < coff.cSymTbl.size();) {
    syment sym = coff.cSymTbl[i].as<syment>();
    fn(i, sym);
    i += 1 + sym.n_numaux;
  }
}

// The header of section `name` of `coff`; an all-zero header when it has none.
inline const scnhdr& sectionHeader(const Coff& coff, const std::string& name) {
  static const scnhdr none{};
  auto it = coff.cScnHdr.find(name);
  return it == coff.cScnHdr.end() ? none : it->second;
}

// The raw-data length of section `name` of `coff`; 0 when it has none.
inline uint32_t rawDataSize(const Coff& coff, const std::string& name) {
  auto it = coff.cRawData.find(name);
  return it == coff.cRawData.end() ? 0 : it->second.size();
}
