// The labelled dump of a whole object file.

#include <ostream>

#include "objfile/Coff.h"

// Dumps headers, then each section in cScnNum order, then the symbol and string tables. Inside
// this member an unqualified print would find Coff's own, so the record printers are called with a
// leading ::.
void Coff::print(std::ostream& os) const {
  os << "CoffFile: " << std::endl << std::endl;
  ::print(cFileHdr, os);
  os << std::endl;
  ::print(cOptHdr, os);
  os << std::endl;

  for (const auto& [num, scn] : cScnNum) {
    // This method is const, so it looks sections up with find() instead of operator[], which would
    // insert. A numbered section with no header prints as an all-default scnhdr.
    auto hdr = cScnHdr.find(scn);
    ::print(hdr != cScnHdr.end() ? hdr->second : scnhdr{}, os);
    os << std::endl;
    auto lines = cLineNums.find(scn);
    if (lines != cLineNums.end() && !lines->second.empty()) {
      for (const coff_lineno& line : lines->second) ::print(line, os);
      os << std::endl;
    }
    auto relocs = cRelocs.find(scn);
    if (relocs != cRelocs.end() && !relocs->second.empty()) {
      for (const reloc& r : relocs->second) ::print(r, os);
      os << std::endl;
    }
    os << "Raw Data: " << std::endl;
    auto raw = cRawData.find(scn);
    if (raw != cRawData.end()) {
      raw->second.print(os);
      os << std::endl << std::endl;
    }
  }

  os << "Symbol Table: " << std::endl;
  for (size_t i = 0; i < cSymTbl.size(); ++i) {
    os << "Index[" << i << "]= ";
    const SymEntry& e = cSymTbl[i];
    // An entry's bytes do not tell its kind; cAuxKinds, indexed in parallel with cSymTbl, does.
    // Where it is shorter than the table, the entry is printed as a symbol, as are entries of kind
    // AUX_NONE.
    switch (i < cAuxKinds.size() ? cAuxKinds[i] : AUX_NONE) {
      case AUX_FILE: ::print(e.as<aux_file>(), os); break;
      case AUX_SCN: ::print(e.as<aux_scn>(), os); break;
      case AUX_TAG: ::print(e.as<aux_tag>(), os); break;
      case AUX_EOS: ::print(e.as<aux_eos>(), os); break;
      case AUX_FCN: ::print(e.as<aux_fcn>(), os); break;
      case AUX_ARR: ::print(e.as<aux_arr>(), os); break;
      case AUX_EOBF: ::print(e.as<aux_eobf>(), os); break;
      case AUX_BOBF: ::print(e.as<aux_bobf>(), os); break;
      case AUX_VAR: ::print(e.as<aux_var>(), os); break;
      case AUX_FCN_CALLS: ::print(e.as<aux_fcn_calls>(), os); break;
      case AUX_FIELD: ::print(e.as<aux_field>(), os); break;
      default: ::print(e.as<syment>(), os); break;
    }
  }
  if (!cSymTbl.empty()) os << std::endl;

  os << "String Table: " << std::endl;
  for (const auto& [offset, text] : cStrTbl) os << "Offset[" << offset << "]= " << text << std::endl;
  if (!cStrTbl.empty()) os << std::endl;
}
