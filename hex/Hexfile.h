#pragma once
// The program-memory bytes of one program as runs of bytes at byte addresses,
// and their writing as Intel HEX text in three formats: INHX8M (one file,
// 16-bit addresses), INHX8S (a low-byte and a high-byte file with program-word
// addresses) and INHX32 (one file, 32-bit addresses through extended linear
// address records). Records end in CR LF.

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "objfile/Data.h"

// One run of bytes to be programmed.
class HexRange {
 public:
  HexRange() = default;
  HexRange(uint32_t start, const Data& data) : cStart(start), cData(data) {}

  // Debug dump.
  void print(std::ostream& os) const;

  uint32_t cStart = 0;  // byte address of the first byte
  Data cData;
};

// Ascending order of start address.
bool hexrange_less(const HexRange& a, const HexRange& b);

class Hex {
 public:
  enum HexFormat { INHX8M = 0, INHX8S = 1, INHX32 = 2 };

  // Writes every file of `format` whole, or none of them: false after a
  // reported failure (an output that cannot be created or written, a format
  // value outside the three). An address beyond the 16-bit reach of INHX8M
  // (byte addresses) or INHX8S (word addresses) is a fatal report that ends
  // the process once the unfinished files are thrown away.
  bool write(HexFormat format);

  // Sorts the ranges by start address; equal starts end in either order,
  // and ranges are neither merged nor checked for overlap.
  void sortRanges();

  // There is no reader of HEX files.
  static bool make(const std::string& name, HexFormat format);

  // Debug dump.
  void print(std::ostream& os) const;

  std::string cFileBaseName;     // output path without extension
  std::vector<HexRange> cRanges;  // in the order they were appended

 private:
  enum class Outcome { written, failed, beyondReach };

  Outcome writeOneFile(HexFormat format);
  Outcome writeSplitFiles();
  // Writes the extended linear address record when one is due (INHX32).
  // False when `address` lies beyond what an 8-bit format can address.
  bool doLinearAddressRecord(std::string& out, uint32_t address, HexFormat format, bool force);

  uint32_t prevAddr = 0;  // address whose upper half the last extended record carried
};
