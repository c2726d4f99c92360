/*
 * Both comparisons are strict, so entries with equal addresses rank as equivalent.
 */
#include "objfile/scnaddr.h"

bool scnaddr_less(const ScnAddr& a, const ScnAddr& b) { return a.cAddress < b.cAddress; }

bool scnaddr_greater(const ScnAddr& a, const ScnAddr& b) { return a.cAddress > b.cAddress; }
