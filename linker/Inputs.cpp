// Input collection: the object files, the library files, and the library
// members that define what the inputs leave undefined.

#include <iostream>
#include <set>

#include "linker/InputWalk.h"
#include "linker/Linker.h"
#include "objfile/UtDebug.h"

namespace {

// Resolves every name of `names` in place: a name used as given must exist
// as given; any other is looked for in `dirs`, in order.
bool resolveNames(std::list<std::string>& names, const std::list<std::string>& dirs,
                  std::string& err) {
  for (auto& name : names) {
    std::string found;
    if (linker_files::usedAsGiven(name)) {
      if (linker_files::fileExists(name)) found = name;
    } else {
      for (const auto& dir : dirs) {
        std::string candidate = linker_files::joinSearchDir(dir, name);
        if (linker_files::fileExists(candidate)) {
          found = candidate;
          break;
        }
      }
    }
    if (found.empty()) {
      err = "could not find file '" + name + "'.";
      return false;
    }
    name = found;
  }
  return true;
}

// The object-file reader tells a symbol's auxiliary entries by the symbol's
// kind, while the link steps step over n_numaux entries: the two must agree,
// and the entries must be in the table, before any step walks the symbols.
bool auxEntriesAgree(const Coff& coff, std::string& err) {
  const size_t count = coff.cSymTbl.size();
  auto kind = [&coff](size_t i) {
    return i < coff.cAuxKinds.size() ? coff.cAuxKinds[i] : static_cast<int>(AUX_NONE);
  };
  for (size_t i = 0; i < count;) {
    const syment sym = coff.cSymTbl[i].as<syment>();
    bool agree = kind(i) == AUX_NONE && i + sym.n_numaux < count;
    for (size_t j = 1; agree && j <= sym.n_numaux; ++j) agree = kind(i + j) != AUX_NONE;
    if (!agree) {
      err = "Coff file '" + coff.cName + "' symbol[" + std::to_string(i) +
            "] has an invalid n_numaux.";
      return false;
    }
    i += 1 + sym.n_numaux;
  }
  return true;
}

}  // namespace

bool Linker::buildCoffs(std::string& err) {
  if (cObjectFile.empty()) {
    err = "no input object files specified.";
    return false;
  }
  std::list<std::string> dirs{"."};
  dirs.insert(dirs.end(), cLibPath.begin(), cLibPath.end());
  if (!resolveNames(cObjectFile, dirs, err)) return false;
  for (const auto& name : cObjectFile) {
    std::unique_ptr<Coff> coff = Coff::make(name);
    if (!coff || !coff->verify()) return false;
    if (!auxEntriesAgree(*coff, err)) return false;
    cCoff.push_back(std::move(coff));
  }
  return true;
}

bool Linker::buildLibs(std::string& err) {
  if (!resolveNames(cLibraryFile, cLibPath, err)) return false;
  for (const auto& name : cLibraryFile) {
    std::unique_ptr<Archive> archive = Archive::make(name);
    if (!archive) return false;
    cArchives.push_back(std::move(archive));
  }
  return true;
}

// One member at a time: the byte-wise smallest undefined name that some
// library defines, from the first library that defines it. A member copy is
// checked like an object file before anything reads its indices.
//
// The undefined names are a work list kept up to date as members come in,
// so each input's symbols are read once. A name that no library can supply
// (none defines it, or its member is in already) never becomes suppliable:
// the libraries do not change and members only come in, so it leaves the
// list for good.
bool Linker::importLibraryMembers(std::string& err) {
  std::set<const Coff*> imported;  // library members already copied in
  std::set<std::string> defined;   // external definitions of the inputs
  std::set<std::string> pending;   // referenced, not defined, maybe suppliable
  auto take = [&](const Coff& coff) {
    forEachSymbol(coff, [&](size_t, const syment& sym) {
      if (Coff::isExtDefinition(sym)) {
        std::string name = Coff::getName(sym, coff.cStrTbl);
        pending.erase(name);
        defined.insert(std::move(name));
      } else if (Coff::isExtReference(sym)) {
        std::string name = Coff::getName(sym, coff.cStrTbl);
        if (defined.count(name) == 0) pending.insert(std::move(name));
      }
    });
  };
  for (const auto& coff : cCoff) take(*coff);

  while (!pending.empty()) {
    const std::string name = *pending.begin();
    for (const auto& archive : cArchives) {
      if (!archive->hasExtDefinition(name)) continue;
      auto member = archive->cSymbols.find(name);
      if (member != archive->cSymbols.end() && imported.count(member->second)) continue;
      std::unique_ptr<Coff> copy = archive->getCoff(name);
      if (!copy) continue;
      if (!copy->verify() || !auxEntriesAgree(*copy, err)) return false;
      if (Debug("Linker::importLibraryMembers"))
        std::cout << "Linker::importLibraryMembers() - imported library '" << archive->cName
                  << "', member '" << copy->cName << "' for symbol '" << name << "'." << std::endl;
      if (member != archive->cSymbols.end()) imported.insert(member->second);
      take(*copy);
      cCoff.push_back(std::move(copy));
      break;
    }
    // The member defines the name; without one the name stays undefined.
    pending.erase(name);
  }
  return true;
}
