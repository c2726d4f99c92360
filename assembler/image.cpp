// The program-memory image of an absolute assembly and the COD file that
// holds it. The file is laid out in 512-byte blocks allocated in the order
// the image needs them; the blocks are kept in memory during the run and
// written whole at the end, so an older COD file stays until the new one
// is complete.

#include "assembler/image.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <map>

#include "assembler/objwriter.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/util.h"
#include "platform/atomic_file.h"

namespace harnex {

namespace {

using Block = std::array<uint8_t, 512>;
constexpr uint16_t kMaxBlocks = 32767;  // block numbers are signed 16-bit fields
constexpr size_t kMaxDirectories = 64;

struct Directory {
  uint16_t page = 0;
  uint16_t block = 0;
  uint16_t index[128] = {};
  uint16_t memMapOfs = 0, memMapEnd = 0;
  uint16_t nextDir = 0;
  std::array<uint8_t, 8192> used{};  // one bit per byte address of the page
};

// File-wide directory fields.
struct FileFields {
  std::string source, date, version, processor;
  uint16_t time = 0;
  uint16_t symTab = 0, symEnd = 0, namTab = 0, namEnd = 0, lineTab = 0, lineEnd = 0;
  uint16_t lsymTab = 0, lsymEnd = 0, messTab = 0, messEnd = 0;
  uint8_t isExtended = 0;
};

std::vector<Block> blocks;
std::map<uint16_t, Directory> directories;  // by page, ascending
uint16_t currentPage = 0;
FileFields fields;
bool blockLimitReported = false;

std::string codeFileName;
platform::AtomicFile codeFile;

std::vector<std::array<uint8_t, 6>> lineRefs;
std::vector<Block> debugBlocks;
size_t debugFill = 0;
bool debugStarted = false;

std::array<uint8_t, 512> ramMap{};
// The refused program addresses as disjoint ranges, first address to last,
// merged as they are added: a placed word looks up one range however many
// __BADROM lines made them.
std::map<int32_t, int32_t> badRom;

// Error 102 once: a loop that goes on placing words past the image's room
// would otherwise repeat it for every byte.
// `what` says which part of the COD file is full, in the user's terms.
void ReportImageFull(const char* what) {
  if (!blockLimitReported) ReportError(102, what);
  blockLimitReported = true;
}

// The COD file numbers its 512-byte blocks in 16 bits, and maps the code
// in at most 64 pages of 64K bytes.
constexpr const char* kCodBlocksFull = "COD file full: too much code and too many symbols for 32767 blocks";
constexpr const char* kCodPagesFull = "COD file full: code in more than 64 pages of 64K bytes";

uint16_t AllocateBlock() {
  if (blocks.size() > kMaxBlocks) {
    ReportImageFull(kCodBlocksFull);
    return 0;
  }
  blocks.push_back(Block{});
  return static_cast<uint16_t>(blocks.size() - 1);
}

uint16_t NextBlock() { return static_cast<uint16_t>(blocks.size()); }

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutText(uint8_t* p, const std::string& text, size_t area) {
  std::string t = CutTo(text, area);
  p[0] = static_cast<uint8_t>(t.size());
  for (size_t i = 0; i < t.size(); ++i) p[1 + i] = static_cast<uint8_t>(t[i]);
}

bool UsedBit(const Directory& d, uint32_t a) { return (d.used[(a >> 3) & 0x1FFF] >> (a & 7)) & 1; }

void BuildMemoryMap(Directory& d) {
  std::vector<std::pair<uint16_t, uint16_t>> records;
  uint32_t a = 0;
  while (a < 0x10000) {
    if (!UsedBit(d, a)) {
      ++a;
      continue;
    }
    uint32_t start = a;
    while (a < 0x10000 && UsedBit(d, a)) ++a;
    records.emplace_back(static_cast<uint16_t>(start), static_cast<uint16_t>(a - 1));
  }
  records.emplace_back(0, 0);
  bool inPlace = d.memMapOfs != 0;
  uint16_t blockNo = inPlace ? d.memMapOfs : 0;
  for (size_t first = 0; first < records.size(); first += 128) {
    if (inPlace) {
      if (first > 0) ++blockNo;
      if (blockNo > d.memMapEnd) {
        ReportError(119);
        return;
      }
    } else {
      blockNo = AllocateBlock();
      if (blockNo == 0) return;
      if (first == 0) d.memMapOfs = blockNo;
    }
    Block& b = blocks[blockNo];
    b.fill(0);
    for (size_t i = first; i < records.size() && i < first + 128; ++i) {
      Put16(&b[4 * (i - first)], records[i].first);
      Put16(&b[4 * (i - first) + 2], records[i].second);
    }
    d.memMapEnd = blockNo;
  }
}

Directory* EnterPage(uint16_t page) {
  if (page == currentPage) return &directories[currentPage];
  auto it = directories.find(page);
  // A page that cannot be entered leaves the current one as it is: its
  // memory map (a scan of the whole page) is not made again for each byte.
  if (it == directories.end() && (directories.size() >= kMaxDirectories || blockLimitReported)) {
    ReportImageFull(directories.size() >= kMaxDirectories ? kCodPagesFull : kCodBlocksFull);
    return nullptr;
  }
  BuildMemoryMap(directories[currentPage]);
  if (it == directories.end()) {
    uint16_t block = AllocateBlock();
    if (block == 0) return nullptr;
    Directory d;
    d.page = page;
    d.block = block;
    it = directories.emplace(page, d).first;
  }
  currentPage = page;
  return &it->second;
}

void StoreCodeByte(uint8_t value) {
  st.LineRefKind &= static_cast<uint8_t>(~0x10);
  uint32_t lc = st.LocationCounter;
  Directory* d = EnterPage(static_cast<uint16_t>(lc >> 16));
  if (d == nullptr) return;
  uint32_t blockIndex = (lc & 0xFFFF) >> 9;
  if (d->index[blockIndex] == 0) {
    uint16_t b = AllocateBlock();
    if (b == 0) return;
    d->index[blockIndex] = b;
  }
  MarkWordUsed(lc);
  blocks[d->index[blockIndex]][lc & 0x1FF] = value;
}

bool InEepromRange() {
  int64_t a = st.CoreType == kCore18 ? st.LocationCounter : st.LocationCounter / 2;
  return st.EepromBase <= a && a <= static_cast<int64_t>(st.EepromBase) + st.LastEepromOffset;
}

void WriteDirectoryBlock(const Directory& d, bool first) {
  Block& b = blocks[d.block];
  b.fill(0);
  for (int i = 0; i < 128; ++i) Put16(&b[2 * static_cast<size_t>(i)], d.index[i]);
  PutText(&b[256], fields.source, 63);
  PutText(&b[320], fields.date, 7);
  Put16(&b[328], fields.time);
  PutText(&b[330], fields.version, 19);
  PutText(&b[350], "Harnex", 11);
  if (first) {
    Put16(&b[426], fields.symTab);
    Put16(&b[428], fields.symEnd);
    Put16(&b[430], fields.namTab);
    Put16(&b[432], fields.namEnd);
    Put16(&b[434], fields.lineTab);
    Put16(&b[436], fields.lineEnd);
    Put16(&b[462], fields.lsymTab);
    Put16(&b[464], fields.lsymEnd);
    Put16(&b[466], fields.messTab);
    Put16(&b[468], fields.messEnd);
    b[470] = fields.isExtended;
  }
  b[438] = 4;
  Put16(&b[439], d.page);
  Put16(&b[441], d.nextDir);
  Put16(&b[443], d.memMapOfs);
  Put16(&b[445], d.memMapEnd);
  PutText(&b[453], fields.processor, 8);
}

}  // namespace

namespace {

// The bytes of the image one source line stored over earlier contents:
// error 118 is reported once when the line ends, naming the first of them
// and, when more than one word was overwritten, their count (a FILL over a
// filled range would otherwise write a report for every byte).
struct LineOverwrites {
  int64_t bytes = 0;
  uint32_t first = 0;  // byte address
};
LineOverwrites lineOverwrites;

// An address in upper-case hexadecimal: four digits, more when it needs them.
std::string AddressText(uint32_t a) {
  int digits = 4;
  while (digits < 8 && (a >> (4 * digits)) != 0) ++digits;
  std::string s;
  AppendHexDigits(s, a, digits);
  return s;
}

}  // namespace

void MarkWordUsed(uint32_t a) {
  Directory& d = directories[currentPage];
  uint32_t off = a & 0xFFFF;
  uint8_t& byte = d.used[off >> 3];
  uint8_t bit = static_cast<uint8_t>(1u << (off & 7));
  if (byte & bit) {
    if (lineOverwrites.bytes == 0) lineOverwrites.first = a;
    ++lineOverwrites.bytes;
  }
  byte |= bit;
}

void CheckRamAddress(int32_t r) {
  if (st.MaxRam == -1) return;
  uint32_t u = static_cast<uint32_t>(r) & 0xFFFF;
  if (static_cast<int64_t>(u) > st.MaxRam || !((ramMap[u >> 3] >> (u & 7)) & 1)) ReportWarning(219);
}

namespace {

bool RomAddressRefused(int32_t k) {
  if (st.MaxRom != -1 && k > st.MaxRom) return true;
  auto it = badRom.upper_bound(k);
  return it != badRom.begin() && k <= std::prev(it)->second;
}

// The addresses of program memory one source line stored past the end of
// memory, in a refused range, or not at all for the hex format: a FILL of
// thousands of words would otherwise report the same warning or error for
// every one of them. The line reports each kind once when it ends, with the
// count of addresses (words, or bytes where program memory is addressed in
// bytes).
struct LineRangeReports {
  int64_t refused = 0;   // warning 228
  int64_t outside = 0;   // warning 220
  int64_t notStored = 0; // error 133
  int64_t wrapped = 0;   // error 117
};
LineRangeReports lineRange;

// Address units of one program word: a word on cores whose program memory
// is addressed in words, else its bytes.
int64_t UnitsPerWord() {
  if (st.ListAddressMode == 1) return 1;
  return st.CoreType == kCoreEeprom8 ? 1 : 2;
}

// The count a grouped report names: none for a single word, as a line of
// one instruction always reported it.
std::string UnitCount(int64_t n) {
  if (n <= UnitsPerWord()) return std::string();
  return std::to_string(n) + (st.ListAddressMode == 1 ? " words" : " bytes");
}

}  // namespace

void CheckRomAddress(int32_t k) {
  if (RomAddressRefused(k)) ReportWarning(228);
}

void SetAllRamValid() {
  if (st.MaxRam != -1) ramMap.fill(0xFF);
}

void MarkRamInvalid(int32_t r) {
  uint32_t u = static_cast<uint32_t>(r) & 0xFFF;
  ramMap[u >> 3] = static_cast<uint8_t>(ramMap[u >> 3] & ~(1u << (u & 7)));
}

void MarkRamRangeInvalid(int32_t first, int32_t last) {
  uint32_t a = static_cast<uint32_t>(first) & 0xFFF;
  const uint32_t end = (static_cast<uint32_t>(last) & 0xFFF) + 1;  // one past the last
  for (; a < end && (a & 7) != 0; ++a) MarkRamInvalid(static_cast<int32_t>(a));
  if (a + 8 <= end) {
    const uint32_t bytes = (end - a) / 8;
    std::fill_n(ramMap.begin() + a / 8, bytes, uint8_t{0});
    a += 8 * bytes;
  }
  for (; a < end; ++a) MarkRamInvalid(static_cast<int32_t>(a));
}

void AddBadRomRange(int32_t first, int32_t last) {
  // Merge with every range that overlaps or touches [first, last].
  auto it = badRom.upper_bound(first);
  if (it != badRom.begin() && static_cast<int64_t>(std::prev(it)->second) + 1 >= first) --it;
  while (it != badRom.end() && it->first <= static_cast<int64_t>(last) + 1) {
    first = std::min(first, it->first);
    last = std::max(last, it->second);
    it = badRom.erase(it);
  }
  badRom.emplace(first, last);
}
void FreeBadRomRanges() { badRom.clear(); }

void ReportLineRanges() {
  LineRangeReports counts = lineRange;
  lineRange = LineRangeReports{};
  const LineOverwrites overwrites = lineOverwrites;
  lineOverwrites = LineOverwrites{};
  if (overwrites.bytes > 0) {
    // The address of the first overwritten word (byte on the 18-series), in
    // full past 0xFFFF.
    const uint32_t a = st.CoreType == kCore18 ? overwrites.first : overwrites.first >> 1;
    std::string text = AddressText(a);
    // The count in the units the grouped range reports use: bytes where the
    // image holds a byte a word (or is addressed in bytes), words elsewhere.
    const int64_t units = st.ListAddressMode == 1 && st.CoreType != kCoreEeprom8 ? (overwrites.bytes + 1) / 2
                                                                               : overwrites.bytes;
    const std::string count = UnitCount(units);
    if (!count.empty()) text += ", " + count;
    ReportError(118, text);
  }
  if (counts.refused > 0) ReportWarning(228, UnitCount(counts.refused));
  if (counts.outside > 0) ReportWarning(220, UnitCount(counts.outside));
  if (counts.notStored > 0) ReportError(133, UnitCount(counts.notStored));
  if (counts.wrapped > 0) ReportError(117, UnitCount(counts.wrapped));
}

uint64_t LocationUnits() { return st.ListAddressMode == 1 ? st.LocationCounter / 2 : st.LocationCounter; }

bool LocationPastAddressSpace() { return LocationUnits() > kLastAddress; }

void RefuseUnitsPastAddressSpace(int64_t units) { lineRange.wrapped += units; }

void StoreCodeWord(uint16_t word) {
  // A word whose last byte lies past the last address the formats hold is
  // refused where it is met: the location counter never wraps to 0.
  if (st.LocationCounter + (st.CoreType == kCoreEeprom8 ? 0 : 1) > kLastAddress) {
    lineRange.wrapped += UnitsPerWord();
    return;
  }
  const int64_t lc = static_cast<int64_t>(st.LocationCounter);
  const int64_t lpa = st.LastProgramAddress;
  const bool byteAddressed = st.ListAddressMode != 1;
  const bool inProgram = byteAddressed ? lc <= lpa : lc / 2 <= lpa;
  if (!opt.ObjectMode) {
    if (byteAddressed && inProgram) {
      lineRange.refused += RomAddressRefused(static_cast<int32_t>(lc)) ? 1 : 0;
      lineRange.refused += RomAddressRefused(static_cast<int32_t>(lc + 1)) ? 1 : 0;
    } else if (!byteAddressed && inProgram) {
      lineRange.refused += RomAddressRefused(static_cast<int32_t>(lc / 2)) ? 1 : 0;
    }
  }
  if (!(inProgram || (st.LastEepromOffset > 0 && InEepromRange()) || st.StoringConfiguration))
    lineRange.outside += UnitsPerWord();
  if (!opt.ObjectMode) {
    uint8_t t = opt.HexOutputType;
    bool wide16 = t == kHexInhx32 || t == kHexInhx8sLow || t == kHexInhx8sHigh || t == kHexInhx16 || t == kHexAscii;
    bool wide = t == kHexInhx32 || t == kHexAscii;
    if ((lc >= 0x10000 && !wide16) || (lc >= 0x20000 && !wide)) {
      lineRange.notStored += UnitsPerWord();
      return;
    }
  }
  // The word-addressed cores and the memory devices end at 0x20000 bytes;
  // a word past it is refused as well, and placed nowhere.
  if (st.LocationCounter >= 0x20000 && !st.StoringConfiguration && st.CoreType != kCore18) {
    lineRange.wrapped += UnitsPerWord();
    return;
  }
  if (!st.InPassOne && opt.ObjectMode) AddLineNumber();
  uint8_t low = static_cast<uint8_t>(word & 0xFF), high = static_cast<uint8_t>(word >> 8);
  bool bigEndian = st.ListAddressMode == 0;
  auto store = [](uint8_t b) {
    if (st.InPassOne) return;
    if (opt.ObjectMode) AddSectionByte(b);
    else StoreCodeByte(b);
  };
  if (st.CoreType != kCoreEeprom8) {
    store(bigEndian ? high : low);
    ++st.LocationCounter;
  }
  store(bigEndian ? low : high);
  ++st.LocationCounter;
}

void StoreImageByte(uint8_t value) {
  if (st.LocationCounter > kLastAddress) {
    ++lineRange.wrapped;
    return;
  }
  if (!opt.ObjectMode && static_cast<int64_t>(st.LocationCounter) <= st.LastProgramAddress &&
      RomAddressRefused(static_cast<int32_t>(st.LocationCounter)))
    ++lineRange.refused;
  if (st.InPassOne) return;
  if (opt.ObjectMode) {
    AddLineNumber();
    AddSectionByte(value);
  } else {
    StoreCodeByte(value);
  }
  ++st.LocationCounter;
}

bool CreateCodeFile(const std::string& name) {
  codeFileName = name;
  if (!OpenOutputFile(codeFile, name)) {
    const int why = errno;
    ReportError(105, "code file \"" + name + "\"");
    ReportOpenFailure(name, "code file", why);
    return false;
  }
  return true;
}

void SetCodSourceName(const std::string& path) {
  if (!opt.ObjectMode && path.size() > 62) ReportError(173, path);
  if (path.size() <= 63) {
    fields.source = path;
  } else {
    size_t cut = path.find_last_of("/\\:");
    fields.source = CutTo(cut == std::string::npos ? path : path.substr(cut + 1), 63);
  }
}

void SetCodProcessor(const std::string& name) { fields.processor = CutTo(name, 8); }

void OpenLineRefFile() { lineRefs.clear(); }

void AddLineRef() {
  if (st.InPassOne) return;
  std::array<uint8_t, 6> r{};
  r[0] = st.LineFileNumber;
  r[1] = st.LineRefKind;
  // The record's line field has 16 bits: a line past 65535 is stored with
  // its low 16 bits, as the COD converter stores the lines of its listing.
  // The records stay one for each listing line, in order, so that a reader
  // that pairs them with the listing's lines still finds the true line;
  // leaving some out would shift every record after them.
  Put16(&r[2], static_cast<uint16_t>(st.LineNumber & 0xFFFF));
  Put16(&r[4], st.LineAddress);
  lineRefs.push_back(r);
}

void AddDebugMessage(uint8_t type, const std::string& rawText) {
  if (st.InPassOne) return;
  // The length byte of a record is read as 1 to 127.
  std::string text = CutTo(rawText, 127);
  if (!debugStarted) {
    debugStarted = true;
    debugBlocks.assign(1, Block{});
    debugFill = 0;
  }
  if (text.size() + debugFill + 6 > 511) {
    debugBlocks.push_back(Block{});
    debugFill = 0;
  }
  Block& b = debugBlocks.back();
  uint32_t address = st.LocationCounter / 2;
  b[debugFill + 0] = 0;
  b[debugFill + 1] = 0;
  b[debugFill + 2] = static_cast<uint8_t>((address >> 8) & 0xFF);
  b[debugFill + 3] = static_cast<uint8_t>(address & 0xFF);
  b[debugFill + 4] = type;
  b[debugFill + 5] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) b[debugFill + 6 + i] = static_cast<uint8_t>(text[i]);
  debugFill += text.size() + 6;
}

void CompleteCodImage() {
  BuildMemoryMap(directories[currentPage]);
  uint16_t next = 0;
  for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
    it->second.nextDir = next;
    next = it->second.block;
  }
}

void BeginSymbolTable() { fields.symTab = NextBlock(); }
void BeginLongSymbolTable() { fields.lsymTab = NextBlock(); }

void AppendSymbolBlock(const uint8_t* block) {
  uint16_t b = AllocateBlock();
  if (b == 0) return;
  std::copy(block, block + 512, blocks[b].begin());
  fields.symEnd = b;
}

void AppendLongSymbolBlock(const uint8_t* block) {
  uint16_t b = AllocateBlock();
  if (b == 0) return;
  std::copy(block, block + 512, blocks[b].begin());
  fields.lsymEnd = b;
}

void WriteCodTables() {
  // Debug messages.
  if (debugStarted) {
    fields.messTab = NextBlock();
    for (const Block& db : debugBlocks) {
      uint16_t b = AllocateBlock();
      if (b == 0) break;
      blocks[b] = db;
      fields.messEnd = b;
    }
  }
  // Source names: eight 64-byte slots a block, slot = file number mod 8.
  fields.namTab = NextBlock();
  Block names{};
  const auto& files = SourceFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFileEntry& e = *files[i];
    if (!opt.ObjectMode && e.name.size() > 62) ReportError(173, e.name);
    size_t slot = e.number % 8;
    PutText(&names[64 * slot], e.name, 63);
    if (slot == 7 || i + 1 == files.size()) {
      uint16_t b = AllocateBlock();
      if (b != 0) {
        blocks[b] = names;
        fields.namEnd = b;
      }
      names.fill(0);
    }
  }
}

namespace {

// Line references: 85 six-byte records a block.
constexpr size_t kLineRefsPerBlock = 85;

}  // namespace

void ReserveCodLineTable(size_t moreRefs) {
  const size_t needed = (lineRefs.size() + moreRefs + kLineRefsPerBlock - 1) / kLineRefsPerBlock;
  // AllocateBlock takes block numbers up to kMaxBlocks.
  if (needed > 0 && blocks.size() + needed - 1 > kMaxBlocks) ReportImageFull(kCodBlocksFull);
}

size_t LineRefCount() { return lineRefs.size(); }

void DropLineRefsFrom(size_t count) {
  if (count < lineRefs.size()) lineRefs.resize(count);
}

void FinishCodFile() {
  fields.isExtended = opt.ExtendedModeSetting == 1 ? 1 : 0;
  fields.lineTab = NextBlock();
  for (size_t first = 0; first < lineRefs.size(); first += kLineRefsPerBlock) {
    uint16_t b = AllocateBlock();
    if (b == 0) break;
    for (size_t i = first; i < lineRefs.size() && i < first + kLineRefsPerBlock; ++i)
      std::copy(lineRefs[i].begin(), lineRefs[i].end(), blocks[b].begin() + static_cast<std::ptrdiff_t>(6 * (i - first)));
    fields.lineEnd = b;
  }
  bool first = true;
  for (auto& [page, d] : directories) {
    WriteDirectoryBlock(d, first);
    first = false;
  }
}

void CommitCodeFile() {
  if (codeFile.stream() != nullptr)
    for (const Block& b : blocks) std::fwrite(b.data(), 1, b.size(), codeFile.stream());
  // A refused code file is reported and fails the run; one that cannot be
  // written ends it (IoFailure).
  if (!codeFile.commit()) ReportCommitFailure(codeFile, "code file");
}

void DeleteCodeFile() { codeFile.discard(); }

std::vector<PageView> ImagePages() {
  std::vector<PageView> pages;
  for (auto& [page, d] : directories) pages.push_back(PageView{page, d.index, d.used.data()});
  return pages;
}

const uint8_t* CodeBlock(uint16_t block) { return blocks[block].data(); }

bool IsUsed(const PageView& page, uint32_t offset) {
  offset &= 0xFFFF;
  return (page.used[offset >> 3] >> (offset & 7)) & 1;
}

CodDirectoryText CodTexts() { return CodDirectoryText{fields.source, fields.date, fields.version, fields.time}; }

void InitImage() {
  blocks.assign(1, Block{});
  directories.clear();
  directories[0] = Directory{};
  currentPage = 0;
  fields = FileFields{};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  fields.date = PadLeft(std::to_string(tm.tm_mday), 2, '0') + kMonths[tm.tm_mon % 12] +
                PadLeft(std::to_string(tm.tm_year % 100), 2, '0');
  fields.time = static_cast<uint16_t>(tm.tm_hour * 100 + tm.tm_min);
  fields.version = CutTo(LongVersionText(), 19);
  blockLimitReported = false;
  lineRange = LineRangeReports{};
  lineOverwrites = LineOverwrites{};
  codeFileName.clear();
  codeFile.discard();
  lineRefs.clear();
  debugBlocks.clear();
  debugFill = 0;
  debugStarted = false;
  ramMap.fill(0);
  badRom.clear();
}

}  // namespace harnex
