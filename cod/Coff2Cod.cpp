// The executable-to-COD transform: directory, program bytes and memory map,
// source names and symbol tables. The listing is in CodListing.cpp.

#include "cod/Coff2Cod.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "cod/CodLayout.h"
#include "cod/CodReport.h"
#include "objfile/FileInfo.h"
#include "objfile/UtError.h"
#include "objfile/UtMisc.h"
#include "objfile/Version.h"
#include "objfile/scnaddr.h"
#include "platform/path.h"

namespace cod {

namespace {

// Source names hold at most this many characters, one less than their area.
constexpr std::size_t MAX_SOURCE_NAME = SourceName::MAX_LENGTH - 1;

// The executable's name with `ext` in place of its extension, in the
// directory the name gives (separators written as '/').
std::string outputPath(const std::string& coffName, const char* ext) {
  FileInfo info(coffName);
  std::string dir = info.path();
  std::replace(dir.begin(), dir.end(), '\\', '/');
  return dir.empty() ? info.basename() + ext : platform::make_path(dir, info.basename(), ext);
}

}  // namespace

Cod* Coff2Cod::transform(Coff& coff, int pageLength, bool noListing) {
  cPageLength = pageLength;
  cRowCount = 0;
  cCodPath = outputPath(coff.cName, ".cod");
  cListPath = outputPath(coff.cName, ".lst");
  // Neither file may replace the executable, nor a source the listing
  // reads: refused before either is written.
  static const char* const where = "Coff2Cod::transform()";
  if (!noListing) noteListedSources(coff);
  if (!claimOutputFile(where, cCodPath) || (!noListing && !claimOutputFile(where, cListPath))) return nullptr;
  buildLineMap(coff);
  if (!findDevice(coff)) return nullptr;
  createDirectory(coff);
  if (!createRawDataAndMemoryMap(coff)) return nullptr;
  if (!createSourceFileInfo(coff)) return nullptr;
  createSymbolTables(coff);
  if (noListing) return this;
  if (!createListFile(coff)) return nullptr;
  return this;
}

// Without a known device neither the device name, the width of a program
// address nor the instruction set can be found.
bool Coff2Cod::findDevice(Coff& coff) {
  const uint32_t code = coff.cOptHdr.proc_type & 0xFFFF;
  unsigned width = 0;
  if (isDvsProcTypeSupported(code)) {
    device_id device = convertDvsProcType(code);
    width = getRomWidth(device) & 0xFFFF;
    cInstSet = getInstSet(device);
  }
  cBytesPerAddress = (width + 7) / 8;
  cExtended = (coff.cFileHdr.f_flags & 0x4000) != 0;
  if (cBytesPerAddress == 0) {
    reportError("Coff2Cod::findDevice()", "Coff file '" + coff.cName + "' has the unknown processor type " +
                                              hexPrint(code, 2) + ".");
    return false;
  }
  return true;
}

void Coff2Cod::createDirectory(Coff& coff) {
  Directory& d = cDirectory.emplace_back();
  const device_id device = convertDvsProcType(coff.cOptHdr.proc_type & 0xFFFF);
  // The file is written under its whole path; the field keeps what fits.
  setCountedText(d.SourceLen, d.Source, cCodPath);
  setCountedText(d.VersionLen, d.Version, Version::coff2cod_short());
  setCountedText(d.NoticeLen, d.Notice, Version::notice());
  setCountedText(d.ProcessorLen, d.Processor, getDvsProcName(device));
  d.IsExtended = cExtended ? 1 : 0;
}

bool Coff2Cod::createRawDataAndMemoryMap(Coff& coff) {
  static const char* const where = "Coff2Cod::createRawDataAndMemoryMap()";
  cMemoryMapList.emplace_back();
  cRawDataMap.emplace_back();
  cLineInfoTable.emplace_back();

  std::vector<ScnAddr> sections;
  for (const auto& [name, hdr] : coff.cScnHdr) {
    Coff::ScnType type = Coff::getScnType(hdr);
    if (type != Coff::code && type != Coff::romdata) continue;
    if (coff.cRawData[name].size() == 0) continue;
    sections.emplace_back(name, hdr.s_paddr);
  }
  if (sections.empty()) {
    reportError(where, "Coff file '" + coff.cName + "' must contain at least one 'code' or 'romdata' section.");
    return false;
  }
  std::sort(sections.begin(), sections.end(), scnaddr_less);

  const uint64_t U = cBytesPerAddress;
  for (const ScnAddr& s : sections) {
    const Data& data = coff.cRawData[s.cName];
    const uint8_t* bytes = data.bytes();
    const uint64_t n = data.size();
    const uint64_t first = (uint64_t{s.cAddress} * U) & 0xFFFFFFFFu;
    const uint64_t last = first + n - 1;
    // One directory (one block) per 64 KB segment up to the last one used.
    if (last > 0xFFFFFFFFu || (last >> 16) + 1 > static_cast<uint64_t>(layout::MAX_BLOCKS)) {
      reportError(where, "Section '" + s.cName + "' of Coff file '" + coff.cName +
                             "' lies beyond the program memory a Cod file can describe.");
      return false;
    }
    const uint32_t s0 = static_cast<uint32_t>(first >> 16);
    const uint32_t s1 = static_cast<uint32_t>(last >> 16);
    while (cDirectory.size() <= s1) {
      Directory& d = cDirectory.emplace_back();
      d.HighAddr = static_cast<uint16_t>(cDirectory.size() - 1);
      cMemoryMapList.emplace_back();
      cRawDataMap.emplace_back();
      cLineInfoTable.emplace_back();
    }

    uint64_t copied = 0;
    for (uint32_t k = s0; k <= s1; ++k) {
      const uint32_t start = k == s0 ? static_cast<uint32_t>(first & 0xFFFF) : 0;
      const uint32_t end = k == s1 ? static_cast<uint32_t>(last & 0xFFFF) : 0xFFFF;
      // With two bytes to an address an even end completes its program word.
      const uint32_t lastByte = end + static_cast<uint32_t>((end + 1) % U);
      cMemoryMapList[k].emplace_back(static_cast<int16_t>(start), static_cast<int16_t>(lastByte));
      for (uint32_t b = start >> 9; b <= end >> 9; ++b) {
        const uint32_t from = b == (start >> 9) ? (start & 511) : 0;
        const uint32_t to = b == (end >> 9) ? (end & 511) : 511;
        Block& block = cRawDataMap[k][static_cast<int>(b)];
        const uint32_t count = to - from + 1;
        std::copy(bytes + copied, bytes + copied + count, block.bytes.begin() + from);
        copied += count;
      }
    }
  }
  return true;
}

bool Coff2Cod::createSourceFileInfo(Coff& coff) {
  static const char* const where = "Coff2Cod::createSourceFileInfo()";
  const std::size_t count = coff.cSymTbl.size();
  for (std::size_t i = 0; i < count; i += 1 + coff.cSymTbl[i].as<syment>().n_numaux) {
    const syment sym = coff.cSymTbl[i].as<syment>();
    if (sym.n_sclass != Coff::C_FILE || i + 1 >= count) continue;
    const aux_file aux = coff.cSymTbl[i + 1].as<aux_file>();
    if ((aux.x_flags & 1) != 0) continue;
    const std::string name = Coff::getName(aux, coff.cStrTbl);
    if (name.size() > MAX_SOURCE_NAME) {
      std::ostringstream msg;
      msg << "Source file '" << name << "' name exceeds file format maximum of " << MAX_SOURCE_NAME
          << " characters.";
      reportError(where, msg.str());
      return false;
    }
    cFileNumber[static_cast<int32_t>(i)] = static_cast<int32_t>(cSourceName.size());
    cSourceName.emplace_back(name);
  }
  return true;
}

void Coff2Cod::createSymbolTables(Coff& coff) {
  for (std::size_t i = 0; i < coff.cSymTbl.size(); ++i) {
    if (i < coff.cAuxKinds.size() && coff.cAuxKinds[i] != 0) continue;
    const syment sym = coff.cSymTbl[i].as<syment>();
    if (sym.n_sclass != Coff::C_EXT && sym.n_sclass != Coff::C_STAT && sym.n_sclass != Coff::C_LABEL) continue;
    if (sym.n_scnum < 1) continue;

    Coff::ScnType type = Coff::unknown;
    auto number = coff.cScnNum.find(sym.n_scnum);
    if (number != coff.cScnNum.end()) {
      auto hdr = coff.cScnHdr.find(number->second);
      if (hdr != coff.cScnHdr.end()) type = Coff::getScnType(hdr->second);
    }
    const std::string name = Coff::getName(sym, coff.cStrTbl);
    // A record with an empty name would read as an empty entry, and a long
    // symbol of length 0 would end its block for a reader.
    if (name.empty()) continue;
    const uint8_t code = (type == Coff::code || type == Coff::romdata) ? SYMBOL_TYPE_ADDRESS : SYMBOL_TYPE_CONSTANT;

    cSymbol.emplace_back(std::string_view(name).substr(0, Symbol::MAX_LENGTH), code,
                         static_cast<int16_t>(sym.n_value & 0xFFFF));
    LongSymbol& l = cLongSymbol.emplace_back();
    l.Name = name.substr(0, LongSymbol::MAX_LENGTH);
    l.NameLen = static_cast<int8_t>(l.Name.size());
    l.Type = code;
    l.Value = static_cast<int32_t>(sym.n_value);
  }
}

}  // namespace cod
