// Placement of static activation records. Nothing maps a section to its
// function yet (see CallGraph.cpp), so the set handed over is always empty.

#include "linker/Invariant.h"
#include "linker/Linker.h"

bool Linker::allocateActUnassigned(const NameNumberSet& actRecs, std::list<Memory>&,
                                   std::string&) {
  LINKER_ASSERT(actRecs.empty());
  return true;
}
