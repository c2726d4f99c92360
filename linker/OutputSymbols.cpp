// The output's section numbering and its symbol table: the concatenation of
// the inputs' tables, with section numbers translated and the symbol indices
// held in auxiliary entries moved by the place where their file begins.

#include <iostream>
#include <set>

#include "linker/Linker.h"
#include "objfile/UtDebug.h"

bool Linker::buildOutputScnNum(std::string& err) {
  std::set<std::string> numbered;
  auto number = [&](const std::string& name) {
    numbered.insert(name);
    cOutput.cScnNum[static_cast<int>(numbered.size())] = name;
  };
  for (const auto& coff : cCoff) {
    for (const auto& [inputNumber, name] : coff->cScnNum) {
      if (numbered.count(name)) continue;
      number(name);
      // An initialised-data section is directly followed by its load image.
      auto type = cScnType.find(name);
      if (type != cScnType.end() && type->second == Coff::idata) number(getInitImageName(name));
    }
  }
  number(cInitTableScnName);
  if (cStackDescSet) number(cStackScnName);
  // Section numbers are 16-bit signed in the file; past the largest one the
  // symbols' section numbers would wrap round.
  if (numbered.size() > kMaxOutputSections) {
    err = "Coff file '" + cOutputFile + "' cannot hold more than " + std::to_string(kMaxOutputSections) +
          " sections (this link makes " + std::to_string(numbered.size()) +
          "); put the code into fewer sections.";
    return false;
  }
  if (Debug("Linker::buildOutputScnNum"))
    for (const auto& [n, name] : cOutput.cScnNum)
      std::cout << "Linker::buildOutputScnNum() - cOutput.cScnNum[" << n << "]='" << name << "'"
                << std::endl;
  return true;
}

namespace {

// Adds `base` to the symbol indices that the first auxiliary entry of kind
// `kind` holds.
void rebaseFirstAux(SymEntry& entry, int kind, uint32_t base) {
  switch (kind) {
    case AUX_TAG: {
      aux_tag a = entry.as<aux_tag>();
      a.x_endndx += base;
      entry.set(a);
      break;
    }
    case AUX_EOS: {
      aux_eos a = entry.as<aux_eos>();
      a.x_tagndx += base;
      entry.set(a);
      break;
    }
    case AUX_FCN: {
      aux_fcn a = entry.as<aux_fcn>();
      a.x_tagndx += base;
      a.x_endndx += base;
      entry.set(a);
      break;
    }
    case AUX_ARR: {
      aux_arr a = entry.as<aux_arr>();
      a.x_tagndx += base;
      entry.set(a);
      break;
    }
    case AUX_BOBF: {
      aux_bobf a = entry.as<aux_bobf>();
      a.x_endndx += base;
      entry.set(a);
      break;
    }
    case AUX_VAR: {
      aux_var a = entry.as<aux_var>();
      a.x_tagndx += base;
      entry.set(a);
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool Linker::buildOutputSymbolTbl(std::string&) {
  if (cStrip) return true;
  const bool trace = static_cast<bool>(Debug("Linker::buildOutputSymbolTbl"));
  std::map<std::string, int> outputNumber;
  for (const auto& [n, name] : cOutput.cScnNum) outputNumber[name] = n;

  uint32_t base = 0;
  for (size_t index = 0; index < cCoff.size(); ++index) {
    const Coff& coff = *cCoff[index];
    cSymIndexBase[inputKey(index)] = base;
    const size_t count = coff.cSymTbl.size();
    for (size_t i = 0; i < count;) {
      const syment input = coff.cSymTbl[i].as<syment>();
      syment out = input;
      if (input.n_scnum > 0) {
        // A section number that names no section of the input becomes 0.
        auto section = coff.cScnNum.find(input.n_scnum);
        auto number = section == coff.cScnNum.end() ? outputNumber.end()
                                                     : outputNumber.find(section->second);
        out.n_scnum = static_cast<int16_t>(number == outputNumber.end() ? 0 : number->second);
      }
      if (trace)
        std::cout << "Linker::buildOutputSymbolTbl() -  file '" << coff.cName << "', symbol[" << i
                  << "] n_scnum from " << input.n_scnum << " to " << out.n_scnum << std::endl;
      SymEntry entry = coff.cSymTbl[i];
      entry.set(out);
      cOutput.cSymTbl.push_back(entry);
      cOutput.cAuxKinds.push_back(AUX_NONE);

      const int kind = hasAux(out);
      for (size_t j = 1; j <= input.n_numaux && i + j < count; ++j) {
        SymEntry aux = coff.cSymTbl[i + j];
        if (j == 1) {
          rebaseFirstAux(aux, kind, base);
          if (trace)
            std::cout << "Linker::buildOutputSymbolTbl() -  file '" << coff.cName << "', symbol["
                      << i << "] aux kind " << kind << " moved by " << base << std::endl;
          cOutput.cAuxKinds.push_back(kind);
        } else {
          // A call entry names its callee by index in the same file, unless
          // it marks an interrupt function or a call through a pointer.
          aux_fcn_calls call = aux.as<aux_fcn_calls>();
          if (call.x_is_interrupt == 0 && call.x_calleendx != NO_CALLEE) {
            call.x_calleendx += base;
            aux.set(call);
          }
          cOutput.cAuxKinds.push_back(AUX_FCN_CALLS);
        }
        cOutput.cSymTbl.push_back(aux);
      }
      i += 1 + input.n_numaux;
    }
    base += static_cast<uint32_t>(count);
  }
  return true;
}
