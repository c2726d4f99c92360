#include "hex/coff2hex.h"

#include <ostream>

#include "objfile/Coff.h"
#include "objfile/FileInfo.h"
#include "objfile/UtError.h"
#include "objfile/UtMisc.h"
#include "objfile/host_name.h"
#include "platform/path.h"

void AddrRange::print(std::ostream& os) const {
  os << "AddrRange:  cStart=" << hexPrint(cStart, 4) << "cEnd=" << hexPrint(cEnd, 4) << '\n';
}

bool coff2hex::isValidAddr(uint32_t address, const std::vector<AddrRange>& ranges) {
  for (const AddrRange& range : ranges) {
    if (range.contains(address)) return true;
  }
  return false;
}

Hex* coff2hex::transform(const Coff& coff, const std::vector<AddrRange>& ranges) {
  // Bytes per program-memory address unit: 2 for words of 12 to 16 bits, 1
  // for byte-wide program memory.
  const uint64_t perWord = (uint64_t{coff.cOptHdr.rom_width_bits} + 7) / 8;
  if (perWord == 0) {
    Error::report(Error::error, "coff2hex::transform()",
                  "Coff file '" + coff.cName + "' gives no usable program-memory width.", false);
    return nullptr;
  }
  const uint32_t bytesPerWord = static_cast<uint32_t>(perWord);

  bool selected = false;
  for (const auto& [name, header] : coff.cScnHdr) {
    Coff::ScnType type = Coff::getScnType(header);
    if (type != Coff::code && type != Coff::romdata) continue;
    auto raw = coff.cRawData.find(name);
    if (raw == coff.cRawData.end() || raw->second.size() == 0) continue;
    const Data& data = raw->second;
    const uint32_t base = header.s_paddr * bytesPerWord;  // byte address, masked to 32 bits

    if (ranges.empty()) {
      HexRange range(base, data);
      // A section ends on a whole program word.
      if (bytesPerWord != 1 && data.size() % 2 != 0) range.cData.append(Data(1));
      cHex.cRanges.push_back(std::move(range));
      continue;
    }

    // Runs of consecutive bytes whose program word lies in some range; runs
    // of different sections stay apart even where their addresses meet.
    uint32_t runStart = 0;
    bool inRun = false;
    auto endRun = [&](uint32_t end) {
      cHex.cRanges.emplace_back(base + runStart, Data(end - runStart, data.bytes() + runStart));
      inRun = false;
      selected = true;
    };
    for (uint32_t i = 0; i < data.size(); ++i) {
      bool take = isValidAddr((base + i) / bytesPerWord, ranges);
      if (take && !inRun) {
        runStart = i;
        inRun = true;
      } else if (!take && inRun) {
        endRun(i);
      }
    }
    if (inRun) endRun(data.size());
  }
  if (!ranges.empty() && !selected) return nullptr;

  // The HEX files go beside the executable, named after it without its
  // extension; the name is written with the host's separator.
  FileInfo info(coff.cName);
  cHex.cFileBaseName = host_name(platform::make_path(info.path(), info.basename(), ""));
  return &cHex;
}
