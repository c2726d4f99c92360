/*
 * Compares line entries by section and address alone, so two source lines at one address count as
 * equal.
 */
#include "cod/LstLine.h"

namespace cod {

bool LstLine::operator<(const LstLine& other) const {
  if (cSection != other.cSection) return cSection < other.cSection;
  return cLineNo.l_paddr < other.cLineNo.l_paddr;
}

bool LstLine::operator==(const LstLine& other) const {
  return cSection == other.cSection && cLineNo.l_paddr == other.cLineNo.l_paddr;
}

}  // namespace cod
