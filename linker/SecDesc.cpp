/*
 * Formats a SECTION directive for trace output, without ending the line.
 */
#include "linker/SecDesc.h"

void SectionDesc::print(std::ostream& out) const {
  out << "SectionDesc:  cName=" << cName << ", cLoadMemory=" << cLoadMemory
      << ", cRunMemory=" << cRunMemory;
}
