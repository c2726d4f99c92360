// The call graph of functions with activation records. Only the test for
// whether one is needed is built so far: the graph, the interference graph
// and the map from activation-record section to function stay empty, so
// activation-record sections are left unplaced and the link refuses them
// when it loads the sections.

#include "linker/InputWalk.h"
#include "linker/Linker.h"

bool Linker::actRecScnExists() const {
  for (const auto& coff : cCoff) {
    const auto& table = coff->cSymTbl;
    for (size_t i = 0; i < table.size();) {
      const syment sym = table[i].as<syment>();
      if (isFcn(sym) && !Coff::isExtReference(sym) && sym.n_numaux > 0 && i + 1 < table.size() &&
          table[i + 1].as<aux_fcn>().x_actscnum != 0)
        return true;
      i += 1 + sym.n_numaux;
    }
  }
  return false;
}

void Linker::buildCallGraph() {}

void Linker::buildInterferenceGraph() {}

void Linker::buildScnActivationRecordMap() {}
