// Fill of unused program memory: every free stretch of a CODEPAGE region
// that gave a FILL value becomes a code section ".fill_<n>" of the output,
// its bytes the FILL value or pattern repeated, so that the executable
// covers the whole region. A FILL text "0x..." is a pattern of 16-bit words,
// four hexadecimal digits each (the command-file reader pads the digits to
// whole words); any other text is a decimal value of which the low 16 bits
// count. Every 16-bit value is stored low byte first.

#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

#include "linker/Linker.h"
#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "objfile/UtMisc.h"

namespace {

bool isHexPattern(const std::string& fill) {
  return fill.size() > 2 && (fill[1] == 'x' || fill[1] == 'X');
}

// The pattern words of a hexadecimal FILL text, in the order written.
std::vector<uint16_t> patternWords(const std::string& fill) {
  std::vector<uint16_t> words;
  for (size_t at = 2; at < fill.size(); at += 4) {
    const std::string group = fill.substr(at, 4);
    words.push_back(static_cast<uint16_t>(std::strtoul(group.c_str(), nullptr, 16) & 0xFFFF));
  }
  return words;
}

// The offset of `name` in the string table, entered at the end unless an
// equal text is there already, so that a section name of more than 8
// characters can be stored. `offsets` indexes the table's texts (first
// offset of each) and is kept up to date here, the only place that adds to
// the table while fill sections are built.
uint32_t enterString(StringTable& table, std::map<std::string, uint32_t>& offsets,
                     const std::string& name) {
  auto found = offsets.find(name);
  if (found != offsets.end()) return found->second;
  uint32_t offset = 4;  // the length word comes first
  if (!table.empty()) {
    const auto& last = *table.rbegin();
    offset = last.first + static_cast<uint32_t>(last.second.size()) + 1;
  }
  table[offset] = name;
  offsets.emplace(name, offset);
  return offset;
}

}  // namespace

void Linker::buildOutputHoles() {
  cFillNameOffsets = textOffsets(cOutput.cStrTbl);
  for (const auto& page : cCodePage) page.fillHoles(&Linker::fillCB, this);
}

void Linker::fillCB(void* context, const std::string& memName, uint32_t first, uint32_t last,
                    const std::string& fill) {
  static_cast<Linker*>(context)->buildOutputHole(memName, first, last, fill);
}

void Linker::buildOutputHole(const std::string& memName, uint32_t first, uint32_t last,
                             const std::string& fill) {
  ++cFillCount;
  const std::string name = ".fill_" + std::to_string(cFillCount);
  if (cOutput.cScnNum.size() >= kMaxOutputSections)
    Error::report(Error::error, "Linker::buildOutputHole()",
                  "Coff file '" + cOutputFile + "' cannot hold more than " + std::to_string(kMaxOutputSections) +
                      " sections: the FILL of memory '" + memName + "' from " + hexPrint(first, 4) + " to " +
                      hexPrint(last, 4) + " would make one more.",
                  true);
  cOutput.cScnNum[static_cast<int>(cOutput.cScnNum.size()) + 1] = name;

  const uint64_t bytes = (uint64_t{last} - first + 1) * bytesPerLocation(rom);
  // A section holds at most 2^32 - 1 bytes.
  if (bytes > 0xFFFFFFFFu)
    Error::report(Error::error, "Linker::buildOutputHole()",
                  "unused program memory of memory '" + memName + "' from " + hexPrint(first, 4) +
                      " to " + hexPrint(last, 4) + " is too large for one fill section.",
                  true);
  Data data(static_cast<uint32_t>(bytes));
  uint8_t* out = data.bytes();
  bool uneven = false;
  if (isHexPattern(fill)) {
    const std::vector<uint16_t> words = patternWords(fill);
    size_t next = 0;  // the pattern word that comes next
    uint64_t at = 0;
    while (bytes - at >= 2) {
      out[at++] = static_cast<uint8_t>(words[next] & 0xFF);
      out[at++] = static_cast<uint8_t>(words[next] >> 8);
      next = (next + 1) % words.size();
    }
    // A stretch that ends inside the pattern, or with one byte left over.
    if (next != 0 || at != bytes) uneven = true;
    if (at != bytes) out[at] = static_cast<uint8_t>(words[next] & 0xFF);
  } else {
    const uint16_t value = static_cast<uint16_t>(std::strtoul(fill.c_str(), nullptr, 10) & 0xFFFF);
    uint64_t at = 0;
    while (bytes - at >= 2) {
      out[at++] = static_cast<uint8_t>(value & 0xFF);
      out[at++] = static_cast<uint8_t>(value >> 8);
    }
    if (at != bytes) {
      uneven = true;
      out[at] = static_cast<uint8_t>(value & 0xFF);
    }
  }
  if (uneven)
    Error::report(Error::warning, "Linker::buildOutputHole()",
                  "Fill pattern for memory '" + memName +
                      "' doesn't divide evenly into\n          unused program locations.  Last "
                      "value was truncated.",
                  false);
  cOutput.cRawData[name] = data;

  // Fill sections are named after the other output sections, so a long
  // name is entered in the string table here.
  scnhdr hdr{};
  if (name.size() > NAME_LEN)
    hdr.set_s_offset(enterString(cOutput.cStrTbl, cFillNameOffsets, name));
  else
    Coff::setName(hdr, cOutput.cStrTbl, name);
  hdr.s_paddr = first;
  hdr.s_vaddr = 0;
  Coff::setScnFlags(hdr, Coff::code, false, false, false);
  cOutput.cScnHdr[name] = hdr;

  if (Debug("Linker::buildOutputHole"))
    std::cout << "Linker::buildOutputHole() - start=" << hexPrint(first, 4)
              << " end=" << hexPrint(last, 4) << " fill='" << fill << "'" << std::endl;
}
