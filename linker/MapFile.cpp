// The map file, written from the executable as it was written, and the
// error map file, written from the link object's memory regions.

#include "linker/MapFile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sstream>
#include <stack>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "linker/Invariant.h"
#include "linker/Linker.h"
#include "linker/TextFormat.h"
#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "objfile/UtMisc.h"
#include "objfile/Version.h"
#include "objfile/host_name.h"
#include "platform/atomic_file.h"

namespace {

std::string nowText() {
  // ctime ends its text with a newline, and the callers rely on it to close the "Created" line;
  // the fallback keeps that line end when no time text is available.
  std::time_t now = std::time(nullptr);
  const char* text = std::ctime(&now);
  return text ? text : "\n";
}

SectionInfo::Location locationOf(Coff::ScnType type) {
  // Whatever is not idata, udata or actrec counts as program memory, including romdata and the
  // unknown type.
  return type == Coff::idata || type == Coff::udata || type == Coff::actrec ? SectionInfo::data
                                                                            : SectionInfo::program;
}

// An activation record is named by its file and function; the map shows it
// without the file's directory.
std::string actrecDisplayName(const std::string& name) {
  // A slash is looked for when the name holds no backslash. "src\main.o" becomes "main.o", while
  // "a\b/c" becomes "b/c".
  size_t pos = name.rfind('\\');
  if (pos == std::string::npos) pos = name.rfind('/');
  return pos == std::string::npos ? name : name.substr(pos + 1);
}

std::string row5(const std::string& a, const std::string& b, const std::string& c,
                 const std::string& d, const std::string& e, bool lastLeft) {
  // The symbol tables pass `lastLeft` because their last column is a file name, set in 25 columns;
  // the section table ends in a number instead.
  return padLeft(a, 25) + " " + padLeft(b, 10) + " " + padLeft(c, 10) + " " + padLeft(d, 10) +
         " " + (lastLeft ? padRight(e, 25) : padLeft(e, 10)) + "\n";
}

std::string usageRow(const std::string& start, const std::string& end) {
  // The 26 blanks match the first column of row5 and its separator (25 + 1), so the start address
  // stands under the second column.
  return std::string(26, ' ') + padLeft(start, 10) + "  " + padLeft(end, 10) + "      \n";
}

bool storeText(const std::string& name, const std::string& text, const char* where) {
  // The name is claimed before the file is opened, so a refused claim leaves without opening it.
  if (!claimOutputFile(where, name)) return false;
  platform::AtomicFile file;
  if (!file.open(host_name(name))) {
    Error::report(Error::error, where, withReason("Could not open map file '" + name + "' for writing.", file.error()),
                  false);
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), file.stream());
  // The text counts as stored once commit() succeeds. A refused commit is reported without a
  // system reason, other failures with one.
  if (!file.commit()) {
    const std::string failure = "Could not write map file '" + name + "'.";
    Error::report(Error::error, where, file.refused() ? failure : withReason(failure, file.error()), false);
    return false;
  }
  return true;
}

}  // namespace

std::string MapFile::strType(Coff::ScnType type) {
  static const char* const names[] = {"unknown", "code", "idata", "udata", "romdata", "actrec"};
  // The table is indexed by the enum value, so its order must follow Coff::ScnType; a value
  // outside 0 to 5 gives an empty text.
  return type >= 0 && type <= 5 ? names[type] : "";
}

std::string MapFile::strLocation(SectionInfo::Location location) {
  LINKER_ASSERT(location == SectionInfo::program || location == SectionInfo::data);
  return location == SectionInfo::program ? "program" : "data";
}

std::string MapFile::strStorageClass(SymbolInfo::StorageClass storageClass) {
  if (storageClass == SymbolInfo::external) return "extern";
  if (storageClass == SymbolInfo::stat) return "static";
  return "";
}

// The creation time comes in as an argument, so the text depends on nothing but its inputs.
// Sections are gathered first, because the usage summary walks the sorted program sections; the
// symbols follow from a separate pass over the symbol table.
std::string MapFile::text(Coff& coff, uint32_t progMemSize, const std::string& created) {
  std::string out = Version::linker();
  out += "\nLinker Map File - Created " + created;

  // Sections.
  std::vector<SectionInfo> progScns, dataScns;
  for (const auto& [number, name] : coff.cScnNum) {
    const scnhdr& hdr = coff.cScnHdr[name];
    const Coff::ScnType type = Coff::getScnType(hdr);
    SectionInfo info(name, hdr.s_paddr, hdr.s_size, locationOf(type), type);
    (info.cLocation == SectionInfo::program ? progScns : dataScns).push_back(info);
  }
  // The usage summary below joins neighbouring sections and needs this address order. The sort is
  // stable, so sections it holds equal keep the order they were collected in.
  std::stable_sort(progScns.begin(), progScns.end(), sectioninfo_address_less);
  std::stable_sort(dataScns.begin(), dataScns.end(), sectioninfo_address_less);

  const std::string rule = "---------";
  out += "\n                                 Section Info\n";
  out += row5("Section", "Type", "Address", "Location", "Size(Bytes)", false);
  out += row5(rule, rule, rule, rule, rule, false);
  for (const auto* list : {&progScns, &dataScns}) {
    for (const auto& info : *list) {
      std::string name = info.cName;
      if (info.cLocation == SectionInfo::data && info.cType == Coff::actrec)
        name = actrecDisplayName(name);
      out += row5(name, strType(info.cType), hexPrint(info.cAddress, 3),
                  strLocation(info.cLocation), hexPrint(info.cSize, 3), false);
    }
  }
  out += "\n\n";

  // Program memory in use, in program addresses.
  uint16_t bytesPerAddress = 1;
  // Section sizes are in bytes but program addresses may be wider. The ROM width is rounded up to
  // whole bytes: 14 bits give (14 + 7) / 8 = 2 bytes per address. An unsupported processor type
  // keeps 1.
  const uint32_t procType = coff.cOptHdr.proc_type & 0xFFFF;
  if (isDvsProcTypeSupported(procType))
    bytesPerAddress = static_cast<uint16_t>((getRomWidth(convertDvsProcType(procType)) + 7) / 8);
  out += "\n                              Program Memory Usage \n";
  out += usageRow("Start", "End");
  out += usageRow(rule, rule);
  uint32_t used = 0;
  bool open = false;
  uint32_t rangeStart = 0, rangeEnd = 0;
  for (const auto& info : progScns) {
    // A partly filled address counts as a whole one: 5 bytes at 2 per address take 5 / 2 + 1 = 3
    // addresses.
    const uint16_t count = static_cast<uint16_t>(info.cSize / bytesPerAddress +
                                                 (info.cSize % bytesPerAddress != 0 ? 1 : 0));
    used += count;
    if (count == 0) continue;
    // A section that starts right after the open range extends it. With 0x0-0x3 open, a section at
    // 0x4 of 2 addresses makes it 0x0-0x5; a section elsewhere closes the range and opens a new
    // one.
    if (open && rangeEnd + 1 == info.cAddress) {
      rangeEnd += count;
      continue;
    }
    if (open) out += usageRow(hexPrint(rangeStart, 3), hexPrint(rangeEnd, 3));
    open = true;
    rangeStart = info.cAddress;
    rangeEnd = info.cAddress + count - 1;
  }
  // The loop prints a range when the next one opens, so the last is still due here. Without a
  // program section of nonzero size the row shows 0 for both ends.
  out += usageRow(hexPrint(rangeStart, 3), hexPrint(rangeEnd, 3));
  // The division drops the fraction: 300 of 8192 addresses give 30000 / 8192 = 3. A total of 0, or
  // use that reaches the total, is shown as 100, which also avoids dividing by zero.
  const uint32_t percent =
      progMemSize != 0 && used < progMemSize ? used * 100 / progMemSize : 100;
  out += "            " + std::to_string(used) + " out of " + std::to_string(progMemSize) +
         " program addresses used, program memory utilization is " + std::to_string(percent) +
         "%\n";
  out += "\n\n";

  // Symbols, with the source file each was defined in.
  std::vector<SymbolInfo> progSyms, dataSyms;
  // Files nest: ".file" pushes a name and ".eof" returns to the file that was open before it. The
  // top is therefore the file of the symbol being read.
  std::stack<std::string> files;
  for (size_t i = 0; i < coff.cSymTbl.size();) {
    const syment sym = coff.cSymTbl[i].as<syment>();
    const std::string name = Coff::getName(sym, coff.cStrTbl);
    // The file name sits in the auxiliary entry after the symbol, so that entry must be announced
    // and lie within the table before it is read.
    if (name == ".file" && sym.n_numaux > 0 && i + 1 < coff.cSymTbl.size())
      files.push(Coff::getName(coff.cSymTbl[i + 1].as<aux_file>(), coff.cStrTbl));
    else if (name == ".eof" && !files.empty())
      files.pop();
    const int sclass = sym.n_sclass;
    // COFF numbers real sections from 1; 0 and negative numbers mark undefined, absolute and
    // debugging symbols, which have no place in the map. Labels pass this test and are listed as
    // static below.
    if (sym.n_scnum >= 1 && (sclass == Coff::C_EXT || sclass == Coff::C_STAT || sclass == Coff::C_LABEL)) {
      auto section = coff.cScnNum.find(sym.n_scnum);
      Coff::ScnType type = Coff::unknown;
      // A section number missing from the table leaves the type unknown, which locationOf() counts
      // as program memory.
      if (section != coff.cScnNum.end()) type = Coff::getScnType(coff.cScnHdr[section->second]);
      SymbolInfo info(name, sym.n_value, locationOf(type),
                      sclass == Coff::C_EXT ? SymbolInfo::external : SymbolInfo::stat,
                      files.empty() ? std::string() : files.top());
      (info.cLocation == SectionInfo::program ? progSyms : dataSyms).push_back(info);
    }
    // Auxiliary entries share the table with the symbols and must be stepped over, or their bytes
    // would be read as symbols.
    i += 1 + sym.n_numaux;
  }
  // Sorts the two symbol lists in place, so one call leaves its order to the next. As the sorts
  // are stable, symbols that the address order holds equal keep the order of the name table.
  auto symbolTable = [&](const char* title, bool (*less)(const SymbolInfo&, const SymbolInfo&)) {
    std::stable_sort(progSyms.begin(), progSyms.end(), less);
    std::stable_sort(dataSyms.begin(), dataSyms.end(), less);
    out += title;
    out += row5("Name", "Address", "Location", "Storage", "File", true);
    out += row5(rule, rule, rule, rule, rule, true);
    for (const auto* list : {&progSyms, &dataSyms})
      for (const auto& info : *list)
        out += row5(info.cName, hexPrint(info.cAddress, 3), strLocation(info.cLocation),
                    strStorageClass(info.cStorageClass), info.cFile, true);
    out += "\n\n";
  };
  symbolTable("\n                              Symbols - Sorted by Name\n", symbolinfo_name_less);
  symbolTable("\n                              Symbols - Sorted by Address\n",
              symbolinfo_address_less);
  return out;
}

bool MapFile::write(const std::string& name, Coff& coff, uint32_t progMemSize) {
  return storeText(name, text(coff, progMemSize, nowText()), "MapFile::write()");
}

void Linker::writeErrorMapFile() {
  // Checked here to spare building a text nobody asked for; storeErrorMapFile() checks again
  // because it can be given a text directly.
  if (cMapFile.empty()) return;
  storeErrorMapFile(errorMapText());
}

void Linker::storeErrorMapFile(const std::string& text) {
  if (cMapFile.empty()) return;
  storeText(cMapFile, text, "Linker::writeErrorMapFile()");
}

std::string Linker::errorMapText() {
  std::ostringstream out;
  out << Version::linker() << "\nLinker Error Map File - Created " << nowText();
  out << "\n*Warning* - This is only a partial map file due to a link "
      << "time error.\n";
  out << "   Only sections which were allocated prior to the error are "
      << "shown below.\n\n";
  const std::pair<const char*, const std::list<Memory>*> lists[] = {
      {"CODEPAGES:", &cCodePage},
      {"SHAREBANKS:", &cShareBanks},
      {"DATABANKS:", &cDataBanks},
      {"ACCESSBANKS:", &cAccessBanks},
  };
  // Each list is shown under its label, and its first region alone brings the column header. An
  // empty list leaves the label and a blank line.
  for (const auto& [label, list] : lists) {
    out << label << "\n";
    bool first = true;
    for (const auto& memory : *list) {
      memory.display(out, first);
      first = false;
    }
    out << "\n";
  }
  return out.str();
}
