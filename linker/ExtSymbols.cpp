// External symbols: definitions collected by name (with the linker's own
// _cinit, _stack and _stksize), every reference bound to one definition, and
// at the end every reference given its definition's final value.

#include <iostream>

#include "linker/Linker.h"
#include "objfile/UtDebug.h"
#include "objfile/UtMisc.h"

namespace {

// Makes an external symbol without auxiliary entries that belongs to no section of an input file.
// Its name is set against the output's string table, not an input's.
syment linkerSymbol(const StringTable& strTbl, const std::string& name) {
  syment sym;
  Coff::setName(sym, strTbl, name);
  sym.n_scnum = 0;
  sym.n_type = 0;
  sym.n_sclass = Coff::C_EXT;
  sym.n_numaux = 0;
  return sym;
}

// Calls fn(entry, symbol, name) for every external reference of `coff`.
template <class Fn>
bool forEachReference(Coff& coff, Fn fn) {
  for (size_t i = 0; i < coff.cSymTbl.size();) {
    syment sym = coff.cSymTbl[i].as<syment>();
    // The first false from fn ends the walk and is handed on, so the error text set by that call
    // is the one reported.
    if (Coff::isExtReference(sym) && !fn(coff.cSymTbl[i], sym, Coff::getName(sym, coff.cStrTbl)))
      return false;
    // Auxiliary entries follow their symbol and must be stepped over: with n_numaux 2 the next
    // symbol is 3 entries on.
    i += 1 + sym.n_numaux;
  }
  return true;
}

}  // namespace

// Fills cExtSymDef, which buildExtRefDef and resolveExternals search by name, so it has to run
// before both. The map holds pointers into the input symbol tables, whose entries must therefore
// stay where they are.
bool Linker::buildExtSymDef(std::string& err) {
  cCinitSym.set(linkerSymbol(cOutput.cStrTbl, "_cinit"));
  // Entered before the inputs are read, so an input that defines _cinit itself fails below as a
  // multiple definition.
  cExtSymDef["_cinit"] = &cCinitSym;
  // Without a stack description neither name is entered, and a reference to one fails unless an
  // input defines it.
  if (cStackDescSet) {
    cStackSym.set(linkerSymbol(cOutput.cStrTbl, "_stack"));
    cExtSymDef["_stack"] = &cStackSym;
    cStkSizeSym.set(linkerSymbol(cOutput.cStrTbl, "_stksize"));
    cExtSymDef["_stksize"] = &cStkSizeSym;
  }
  const bool trace = static_cast<bool>(Debug("Linker::buildExtSymDef"));
  for (auto& coff : cCoff) {
    for (size_t i = 0; i < coff->cSymTbl.size();) {
      syment sym = coff->cSymTbl[i].as<syment>();
      if (Coff::isExtDefinition(sym)) {
        const std::string name = Coff::getName(sym, coff->cStrTbl);
        if (cExtSymDef.count(name)) {
          err = "symbol '" + name + "' has multiple definitions.";
          return false;
        }
        if (trace)
          std::cout << "Linker::buildExtSymDef() - adding external '" << name << "' from file '"
                    << coff->cName << "'" << std::endl;
        cExtSymDef[name] = &coff->cSymTbl[i];
      }
      i += 1 + sym.n_numaux;
    }
  }
  return true;
}

bool Linker::buildExtRefDef(std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::buildExtRefDef"));
  for (auto& coff : cCoff) {
    bool ok = forEachReference(*coff, [&](SymEntry& entry, const syment&, const std::string& name) {
      // A leading dot marks a reference to a section, not to a symbol. It gets no entry in
      // cExtRefDef and waits for resolveExternals, when the section has its address.
      if (!name.empty() && name[0] == '.') return true;
      auto def = cExtSymDef.find(name);
      if (def == cExtSymDef.end()) {
        err = "could not find definition of symbol '" + name + "' in file '" + coff->cName + "'.";
        return false;
      }
      if (trace)
        std::cout << "Linker::buildExtRefDef() - found '" << name << "' referenced in file '"
                  << coff->cName << "'" << std::endl;
      // The key is the address of the table entry, not the name; buildCallGraph looks up a callee
      // by that same address.
      cExtRefDef[&entry] = def->second;
      return true;
    });
    if (!ok) return false;
  }
  return true;
}

// Copies values as they stand, so it must run after sections are placed and the definitions hold
// their final values; a later change to a definition would not reach its references.
bool Linker::resolveExternals(std::string& err) {
  const bool trace = static_cast<bool>(Debug("Linker::resolveExternals"));
  for (auto& coff : cCoff) {
    bool ok = forEachReference(*coff, [&](SymEntry& entry, syment sym, const std::string& name) {
      const uint32_t oldValue = sym.n_value;
      if (!name.empty() && name[0] == '.') {
        // The memory maps know the section without the dot: a reference ".bank0" looks up "bank0".
        const std::string section = name.substr(1);
        auto mem = cScnMem.find(section);
        // A section that was never placed has no address to give.
        if (cScnSize.count(section) == 0 || mem == cScnMem.end() ||
            !mem->second->isAllocated(section)) {
          err = "could not resolve section reference '" + section + "' in file '" + coff->cName +
                "'.";
          return false;
        }
        sym.n_value = mem->second->getAllocatedStart(section);
        if (trace)
          std::cout << "Linker::resolveExternals() - resolving section reference '" << name
                    << "' in file '" << coff->cName << "' from " << hexPrint(oldValue, 4)
                    << " to address " << sym.n_value << std::endl;
      } else {
        auto def = cExtSymDef.find(name);
        if (def == cExtSymDef.end()) {
          err = "could not resolve symbol '" + name + "' in file '" + coff->cName + "'.";
          return false;
        }
        // The value is read through the pointer at this moment, so changes made to the definition
        // since buildExtSymDef are seen.
        sym.n_value = def->second->as<syment>().n_value;
        if (trace)
          std::cout << "Linker::resolveExternals() - resolving '" << name << "' in file '"
                    << coff->cName << "' from " << hexPrint(oldValue, 4) << " to "
                    << hexPrint(sym.n_value, 4) << std::endl;
      }
      // sym is a copy, so the new value must be written back. The entry keeps its place in the
      // table, and the keys of cExtRefDef stay valid.
      entry.set(sym);
      return true;
    });
    if (!ok) return false;
  }
  return true;
}
