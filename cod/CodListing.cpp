// The listing of the COD converter: every source file of the program line by
// line beside the address, program word and disassembly of its code, with
// included files where they were included, ".list"/".nolist" honoured and a
// banner on every page. Writing it also makes the COD model's line records.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LanguageToolShared/mginst.h"
#include "cod/Coff2Cod.h"
#include "cod/CodReport.h"
#include "objfile/Version.h"
#include "objfile/UtError.h"
#include "platform/atomic_file.h"
#include "platform/memory.h"
#include "platform/output_place.h"
#include "platform/run_files.h"

namespace cod {

namespace {

// Line-record flags.
constexpr uint8_t FLAG_BANNER = 0x02;     // a line of a page banner
constexpr uint8_t FLAG_FIRST_CODE = 0x80; // the first code row of a source line
constexpr uint8_t FLAG_MORE_CODE = 0x00;  // a further code row of the same line
constexpr uint8_t FLAG_NO_CODE = 0x90;    // a listed source line without code

// A line record's FileNum is a signed byte: the first 128 files only. Every
// level of include nesting lists a ".file" entry of its own, so holding the
// entries the listing would list to the same number also bounds the
// recursion of doNextFile().
constexpr std::size_t MAX_LISTED_FILES = 128;

const char* const HEADING =
    "Address  Value    Disassembly              Source                                       "
    "                                    File";
const char* const RULE =
    "-------  -------  -----------------------  ---------------------------------------------"
    "----------------------------------  -----";

// Appends `text` left-justified in `width` columns; a longer text is kept whole.
void appendPadded(std::string& out, const std::string& text, std::size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

// Lower-case hexadecimal with at least `digits` digits (at most 8).
std::string hex(uint32_t value, int digits) {
  char text[8];
  int n = 0;
  do {
    text[7 - n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n < digits && n < 8) text[7 - n++] = '0';
  return std::string(text + 8 - n, static_cast<std::size_t>(n));
}

// One row into `out`: address, value, disassembly, source text and file name.
// The listing writes a row per program word, so `out` is reused.
void row(std::string& out, const std::string& address, const std::string& value, const std::string& disassembly,
         const std::string& source, const std::string& file) {
  out.clear();
  appendPadded(out, address, 6);
  out += "   ";
  appendPadded(out, value, 6);
  out += "   ";
  appendPadded(out, disassembly, 24);
  out += ' ';
  appendPadded(out, source, 80);
  out += ' ';
  out += file;
  out += '\n';
}

// A source file of the listing, read line by line. Only regular files are
// read: a device or pipe named in the executable could block or never end.
class SourceFile {
 public:
  enum Opened { opened, absent, failed };

  SourceFile() = default;
  ~SourceFile() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(buffer_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // A file that is not there (or is no regular file) is absent: the
  // listing goes on without it. Any other failure (no descriptor left, no
  // permission, a loop of links) fails, with error() telling why.
  Opened open(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? absent : fail(errno);
    if (!S_ISREG(st.st_mode)) return absent;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? absent : fail(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int cause = errno;
      ::close(fd);
      return S_ISREG(st.st_mode) ? fail(cause) : absent;
    }
    file_ = ::fdopen(fd, "r");
    if (file_ == nullptr) {
      const int cause = errno;
      ::close(fd);
      return fail(cause);
    }
    return opened;
  }

  // The next line without its line feed; false at the end of the file or
  // when reading failed (error() then tells why). No memory for a line is
  // the program's out-of-memory failure.
  bool readLine(std::string& line) {
    errno = 0;
    const ssize_t n = ::getline(&buffer_, &capacity_, file_);
    if (n < 0) {
      const int cause = errno;
      if (cause == ENOMEM) platform::memory_ran_out();
      if (std::ferror(file_) || !std::feof(file_)) error_ = cause != 0 ? cause : EIO;
      return false;
    }
    std::size_t length = static_cast<std::size_t>(n);
    if (length > 0 && buffer_[length - 1] == '\n') --length;
    line.assign(buffer_, length);
    return true;
  }

  int error() const { return error_; }

 private:
  Opened fail(int cause) {
    error_ = cause;
    return failed;
  }

  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  int error_ = 0;
};

// Names in the executable may use either separator; the host takes '/'.
std::string hostName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace

void Coff2Cod::buildLineMap(Coff& coff) {
  for (const auto& [name, hdr] : coff.cScnHdr) {
    if (Coff::getScnType(hdr) != Coff::code) continue;
    auto lines = coff.cLineNums.find(name);
    if (lines == coff.cLineNums.end()) continue;
    for (const coff_lineno& l : lines->second) cLine[static_cast<int32_t>(l.l_srcndx)].emplace_back(name, l);
  }
  // By line; the entries of one line stay in the order they were added.
  for (auto& [file, entries] : cLine) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LstLine& a, const LstLine& b) { return a.cLineNo.l_lnno < b.cLineNo.l_lnno; });
  }
  // The map holds every entry the listing uses; nothing else reads them.
  std::map<std::string, std::vector<coff_lineno>>().swap(coff.cLineNums);
}

// The listing's scans look at the names of the entries again and again, so
// each entry is classified once.
void Coff2Cod::classifyEntries(Coff& coff) {
  std::vector<EntryKind>& kinds = cEntryKind;
  kinds.assign(coff.cSymTbl.size(), ENTRY_OTHER);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i < coff.cAuxKinds.size() && coff.cAuxKinds[i] != 0) {
      kinds[i] = ENTRY_AUX;
      continue;
    }
    const std::string name = Coff::getName(coff.cSymTbl[i].as<syment>(), coff.cStrTbl);
    if (name == ".file") kinds[i] = ENTRY_FILE;
    else if (name == ".eof") kinds[i] = ENTRY_EOF;
    else if (name == ".list") kinds[i] = ENTRY_LIST;
    else if (name == ".nolist") kinds[i] = ENTRY_NOLIST;
  }

  // The scans look at the entries up to the last but one.
  const std::size_t n = kinds.size();
  cNextStop.assign(n, n);
  cListMarks.clear();
  std::size_t stop = n;
  for (std::size_t i = n >= 2 ? n - 1 : 0; i-- > 0;) {
    if (kinds[i] == ENTRY_FILE || kinds[i] == ENTRY_EOF) stop = i;
    cNextStop[i] = stop;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (kinds[i] != ENTRY_LIST && kinds[i] != ENTRY_NOLIST) continue;
    cListMarks[{cNextStop[i], coff.cSymTbl[i].as<syment>().n_value}].push_back(i);
  }
}

void Coff2Cod::noteListedSources(Coff& coff) {
  classifyEntries(coff);
  for (std::size_t i = 0; i + 1 < cEntryKind.size(); ++i) {
    if (cEntryKind[i] != ENTRY_FILE) continue;
    const aux_file aux = coff.cSymTbl[i + 1].as<aux_file>();
    if ((aux.x_flags & 1) != 0) continue;
    platform::note_input_file(hostName(Coff::getName(aux, coff.cStrTbl)));
  }
}

bool Coff2Cod::createListFile(Coff& coff) {
  static const char* const where = "Coff2Cod::createListFile()";
  // The listing finds its files by the name ".file", the source-name table
  // by the storage class; neither may number more than the line records can.
  // Each file's name is looked up here, before the listing is opened, so that
  // a name missing from the string table ends the run before any file exists.
  std::size_t listable = 0;
  for (std::size_t i = 0; i + 1 < cEntryKind.size(); ++i) {
    if (cEntryKind[i] != ENTRY_FILE) continue;
    const aux_file aux = coff.cSymTbl[i + 1].as<aux_file>();
    if ((aux.x_flags & 1) != 0) continue;
    Coff::getName(aux, coff.cStrTbl);
    ++listable;
  }
  if (cSourceName.size() > MAX_LISTED_FILES || listable > MAX_LISTED_FILES) {
    std::ostringstream msg;
    msg << "Coff file '" << coff.cName << "' names more than " << MAX_LISTED_FILES
        << " source files, more than the line records of a Cod file can number.";
    reportError(where, msg.str());
    return false;
  }
  if (!claimOutputFile(where, cListPath)) return false;
  platform::AtomicFile out;
  if (!platform::output_can_be_created(cListPath) || !out.open(cListPath)) {
    reportError(where, platform::with_reason("Could not open list file '" + cListPath + "' for writing.", errno));
    return false;
  }
  cListFile = out.stream();
  cListBytes = 0;
  cListStopped = false;

  unsigned long index = 0;
  lstBanner(true);
  bool listed = true;
  while (listed && getNextFileIndex(coff, index)) {
    cListOn = true;
    listed = doNextFile(coff, index);
  }
  cListFile = nullptr;
  cEntryKind.clear();
  cNextStop.clear();
  cListMarks.clear();
  if (!listed) return false;  // the temporary file goes with `out`
  if (!out.commit()) {
    const std::string failure = "Could not write list file '" + cListPath + "'.";
    reportError(where, out.refused() ? failure : withReason(failure, errno));
    return false;
  }
  return true;
}

// Scans look at the entries up to the last but one: a ".file" entry is
// followed by its aux record.

bool Coff2Cod::getNextFileIndex(Coff& coff, unsigned long& index) {
  const std::size_t n = cEntryKind.size();
  for (; index + 1 < n; ++index) {
    if (cEntryKind[index] != ENTRY_FILE) continue;
    if ((coff.cSymTbl[index + 1].as<aux_file>().x_flags & 1) == 0) return true;
  }
  return false;
}

bool Coff2Cod::getEofIndex(Coff&, unsigned long& index) {
  const std::size_t n = cEntryKind.size();
  for (; index + 1 < n; ++index) {
    if (cEntryKind[index] == ENTRY_EOF) {
      ++index;
      return true;
    }
  }
  return false;
}

// Whether the first ".file" or ".eof" entry from `index` on is a ".file"
// entry of a listed file included at `line` (or at line 0, right at `index`).
bool Coff2Cod::hasInclude(Coff& coff, unsigned long index, unsigned long line) {
  const std::size_t n = cEntryKind.size();
  if (index + 1 >= n) return false;
  const std::size_t i = cNextStop[index];
  if (i + 1 >= n || cEntryKind[i] == ENTRY_EOF) return false;
  const aux_file aux = coff.cSymTbl[i + 1].as<aux_file>();
  if ((aux.x_flags & 1) != 0) return false;
  if (aux.x_incline == line) return true;
  return aux.x_incline == 0 && i == index;
}

// The first ".list" or ".nolist" entry for `line` from `index` on, before the
// next ".file" or ".eof" entry, turns the listing on or off.
void Coff2Cod::updateListOn(Coff&, unsigned long index, unsigned long line) {
  const std::size_t n = cEntryKind.size();
  if (index + 1 >= n || line > 0xFFFFFFFFul) return;
  auto marks = cListMarks.find({cNextStop[index], static_cast<uint32_t>(line)});
  if (marks == cListMarks.end()) return;
  auto first = std::lower_bound(marks->second.begin(), marks->second.end(), static_cast<std::size_t>(index));
  if (first == marks->second.end()) return;
  cListOn = cEntryKind[*first] == ENTRY_LIST;
}

void Coff2Cod::writeListLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), cListFile);
  cListBytes += text.size();
  addLineRecord(0, LineInfo(0, FLAG_BANNER, 1, 0));
}

void Coff2Cod::writeRow() {
  std::fwrite(cRow.data(), 1, cRow.size(), cListFile);
  cListBytes += cRow.size();
}

// Each inclusion of a source file lists the whole file again, so a small
// executable can ask for a listing of hundreds of megabytes. Past this bound
// the rest of the source lines is neither listed nor given line records, as
// if the listing were turned off; the Cod file's other records are whole.
constexpr std::uint64_t kMaxListBytes = 64u << 20;

bool Coff2Cod::listingRoom() {
  if (cListStopped) return false;
  if (cListBytes < kMaxListBytes) return true;
  cListStopped = true;
  const std::string text = "(The rest of the source lines is not listed: the listing passed " +
                           std::to_string(kMaxListBytes >> 20) + " MB.)";
  writeListLine(text + "\n");
  reportWarning("Coff2Cod::createListFile()", "List file '" + cListPath + "' passed " +
                                                  std::to_string(kMaxListBytes >> 20) +
                                                  " MB; the rest of the source lines is not listed.");
  return false;
}

void Coff2Cod::addLineRecord(uint32_t address, const LineInfo& record) {
  const uint32_t perDirectory = 65536 / cBytesPerAddress;  // program addresses a segment holds
  std::size_t k = address / perDirectory;
  if (k >= cLineInfoTable.size()) k = 0;
  cLineInfoTable[k].push_back(record);
}

void Coff2Cod::lstBanner(bool first) {
  if (first) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
    cTimestamp.assign(text, n);
    addLineRecord(0, LineInfo(0, FLAG_BANNER, 1, 0));
  } else {
    writeListLine("\f\n");
  }
  writeListLine(std::string(Version::coff2cod()) + "\n");
  writeListLine(std::string(Version::notice()) + "\n");
  writeListLine("Listing File Generated: " + cTimestamp);
  writeListLine("\n");
  writeListLine("\n");
  writeListLine(std::string(HEADING) + "\n");
  writeListLine(std::string(RULE) + "\n");
}

void Coff2Cod::doBanner() {
  ++cRowCount;
  if (cPageLength != 0 && cRowCount % cPageLength == 0) lstBanner(false);
}

// The value and disassembly columns of a code row. The words of a two-word
// instruction's second word are passed over with an empty disassembly.
void Coff2Cod::codeColumns(Coff& coff, const LstLine& entry, uint8_t& wordsToPass, std::string& value,
                           std::string& disassembly) {
  const uint32_t a = entry.cLineNo.l_paddr;
  // The word at the row's address in its section's bytes, when the section
  // holds that address; bytes past its end read as zero.
  bool readable = false;
  uint16_t word = 0;
  uint16_t second = 0;
  auto hdr = coff.cScnHdr.find(entry.cSection);
  auto raw = coff.cRawData.find(entry.cSection);
  if (hdr != coff.cScnHdr.end() && raw != coff.cRawData.end() && a >= hdr->second.s_paddr) {
    const uint64_t offset = (uint64_t{a} - hdr->second.s_paddr) * cBytesPerAddress;
    const uint64_t size = raw->second.size();
    const uint8_t* b = raw->second.bytes();
    auto byteAt = [&](uint64_t at) -> unsigned { return at < size ? b[at] : 0u; };
    if (offset < size) {
      readable = true;
      word = static_cast<uint16_t>(byteAt(offset) | (byteAt(offset + 1) << 8));
      second = static_cast<uint16_t>(byteAt(offset + 2) | (byteAt(offset + 3) << 8));
    }
  }
  value = readable ? hex(word, 4) : std::string();
  disassembly.clear();
  if (wordsToPass > 0) --wordsToPass;
  if (wordsToPass != 0) return;
  const int extended = cExtended ? 1 : 0;
  if (readable && isOpcodeValid(word, cInstSet, extended)) {
    disassembly = disasm(a, word, second, &wordsToPass, cInstSet, extended);
  } else {
    disassembly = "??? Illegal Opcode";
  }
}

bool Coff2Cod::doNextFile(Coff& coff, unsigned long& index) {
  if (!getNextFileIndex(coff, index)) return true;
  const unsigned long fileIndex = index;
  const int32_t number = cFileNumber[static_cast<int32_t>(fileIndex)];
  const std::string name = Coff::getName(coff.cSymTbl[index + 1].as<aux_file>(), coff.cStrTbl);

  SourceFile in;
  switch (in.open(hostName(name))) {
    case SourceFile::opened:
      break;
    case SourceFile::absent:
      ++index;
      reportWarning("Coff2Cod::doNextFile()",
                    "Could not open source file '" + name + "'.\nThis file will not be present in the list file.");
      return true;
    case SourceFile::failed:
      reportError("Coff2Cod::doNextFile()", withReason("Could not open source file '" + name + "'.", in.error()));
      return false;
  }
  index += 2;

  uint8_t wordsToPass = 1;  // words of the current instruction still to pass over
  unsigned long line = 0;
  const auto fileLines = cLine.find(static_cast<int32_t>(fileIndex));

  while (in.readLine(cSourceLine)) {
    ++line;
    updateListOn(coff, index, line);
    if (!cSourceLine.empty() && cSourceLine.back() == '\r') cSourceLine.pop_back();

    if (cListOn && listingRoom()) {
      bool wrote = false;
      if (fileLines != cLine.end()) {
        const auto byLine = [](const LstLine& entry, unsigned long n) { return entry.cLineNo.l_lnno < n; };
        auto entry = std::lower_bound(fileLines->second.begin(), fileLines->second.end(), line, byLine);
        for (; entry != fileLines->second.end() && entry->cLineNo.l_lnno == line; ++entry) {
          const uint32_t a = entry->cLineNo.l_paddr;
          addLineRecord(a, LineInfo(static_cast<int8_t>(number), wrote ? FLAG_MORE_CODE : FLAG_FIRST_CODE,
                                    static_cast<int16_t>(line & 0xFFFF), static_cast<int16_t>(a & 0xFFFF)));
          std::string value, disassembly;
          codeColumns(coff, *entry, wordsToPass, value, disassembly);
          // Only the first row of a source line shows the source and file.
          if (wrote) row(cRow, hex(a, 6), value, disassembly, std::string(), std::string());
          else row(cRow, hex(a, 6), value, disassembly, cSourceLine, name);
          writeRow();
          wrote = true;
          doBanner();
        }
      }
      if (!wrote) {
        addLineRecord(0, LineInfo(static_cast<int8_t>(number), FLAG_NO_CODE, static_cast<int16_t>(line & 0xFFFF), 0));
        row(cRow, std::string(), std::string(), std::string(), cSourceLine, name);
        writeRow();
        doBanner();
      }
    }

    if (hasInclude(coff, index, line) && !doNextFile(coff, index)) return false;
  }
  if (in.error() != 0) {
    reportError("Coff2Cod::doNextFile()", withReason("Could not read source file '" + name + "'.", in.error()));
    return false;
  }
  getEofIndex(coff, index);
  return true;
}

}  // namespace cod
