#pragma once
// Gathers the program-memory bytes of an executable (its code and romdata
// sections) into a Hex at byte addresses, keeping only the bytes inside the
// given program-memory address ranges when there are any.

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "hex/Hexfile.h"

class Coff;

// A program-memory address range, both ends included, in the device's own
// address units (program words where a word takes two bytes, else bytes).
class AddrRange {
 public:
  AddrRange() = default;
  AddrRange(uint32_t start, uint32_t end) : cStart(start), cEnd(end) {}

  bool contains(uint32_t address) const { return cStart <= address && address <= cEnd; }
  // Debug dump.
  void print(std::ostream& os) const;

  uint32_t cStart = 0;
  uint32_t cEnd = 0;
};

class coff2hex {
 public:
  coff2hex() = default;

  // Some range of `ranges` contains `address`; false for no ranges.
  static bool isValidAddr(uint32_t address, const std::vector<AddrRange>& ranges);

  // Fills this object's Hex from `coff` and answers it; it lives as long as
  // this object. Null when ranges were given and selected no byte, or after a
  // reported error (a program-memory width of no whole byte).
  Hex* transform(const Coff& coff, const std::vector<AddrRange>& ranges);

 private:
  Hex cHex;
};
