// The relocatable object writer. The parts of the file whose sizes are
// known only at the end (raw data, relocations, line numbers, symbols,
// string-table names) are collected in memory while the passes run; the
// output phase joins them behind the headers in the order of the format
// and writes the whole file at once, so no temporary file is left anywhere
// and an older object file is replaced only by a complete one.

#include "assembler/objwriter.h"

#include <cerrno>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/util.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace harnex {

namespace {

constexpr uint16_t kFileMagic = 0x1240;
constexpr uint16_t kOptionalMagic = 0x5678;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kOptionalHeaderSize = 18;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kEntrySize = 20;
constexpr uint16_t kFlagGeneric = 0x8000;
constexpr uint16_t kFlagExtended = 0x4000;
// The processor code an extended assembly for the generic byte-addressed
// family is tagged with: the device the compilers take for that family.
constexpr uint16_t kExtendedGenericCode = 0x9D23;

using Bytes = std::vector<uint8_t>;

void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}
void Set16(Bytes& b, size_t at, uint16_t v) { Store16(&b[at], v); }
void Set32(Bytes& b, size_t at, uint32_t v) { Store32(&b[at], v); }

struct SectionEntry {
  int32_t number = 0;
  std::string name;
  bool packed = false;
  uint8_t nameField[8] = {};
  uint32_t paddr = 0;
  uint32_t size = 0;
  uint32_t scnptr = 0, relptr = 0, lnnoptr = 0;  // offsets within the pieces until the output phase
  uint16_t nreloc = 0, nlnno = 0;
  uint32_t flags = 0;
  int32_t symbolIndex = 0;
  // Whether this pass has said that the section's relocations or line
  // numbers no longer fit their count: said once, on the first line.
  bool relocationsFull = false, lineEntriesFull = false;
};

// Bounds of the object format's fields: a section number is a signed 16-bit
// field (n_scnum) in which 0 and the negative values have other meanings, so
// sections are numbered 1 to 32767; a section's relocations and line numbers
// are counted in 16 bits (s_nreloc, s_nlnno); a line number is a 16-bit
// field (l_lnno). A file past any of them could not be read back, or would
// tie code to the wrong line: the assembly is refused with an error instead.
constexpr size_t kMaxSections = 32767;
constexpr uint32_t kMaxSectionCount16 = 0xFFFF;
constexpr uint32_t kMaxObjectLineNumber = 0xFFFF;

std::string objectFileName;
bool objectFileOpen = false;

// Header values.
uint32_t timeStamp = 0;
uint16_t fileFlags = 0;
uint32_t procType = 0, romWidthBits = 0, ramWidthBits = 0;

// The pieces of the file.
Bytes rawData, relocations, lineNumbers, symbols, stringNames;

std::vector<SectionEntry> sections;
// The first index in `sections` of each name: a source of many sections
// looks each one up, and a walk of the list would make that quadratic.
std::unordered_map<std::string, int> firstSectionOf;
int current = -1, previous = -1;  // indexes into sections; -1 for none
// The last section of the list this pass has reached: sections are met in
// the same order in both passes, so the second pass takes the one after it
// for every section directive, also after a stretch with no current section.
int cursor = -1;
uint32_t overlayStart = 0;
bool sectionLimitReported = false;
bool lineNumberLimitReported = false;

uint32_t StringTableSize() { return 4 + static_cast<uint32_t>(stringNames.size()); }

uint32_t AddString(const std::string& name) {
  uint32_t offset = StringTableSize();
  stringNames.insert(stringNames.end(), name.begin(), name.end());
  stringNames.push_back(0);
  return offset;
}

// A name of up to 7 characters inline; a longer one in the string table.
void SetSymbolName(const std::string& name, uint8_t field[8]) {
  for (int i = 0; i < 8; ++i) field[i] = 0;
  if (name.size() < 8) {
    for (size_t i = 0; i < name.size(); ++i) field[i] = static_cast<uint8_t>(name[i]);
    return;
  }
  uint32_t offset = AddString(name);
  for (int i = 0; i < 4; ++i) field[4 + i] = static_cast<uint8_t>((offset >> (8 * i)) & 0xFF);
}

int32_t NextSymbolIndex() { return static_cast<int32_t>(symbols.size() / kEntrySize); }

void AppendEntry(const uint8_t name[8], uint32_t value, int16_t scnum, int8_t sclass, uint8_t numaux) {
  symbols.insert(symbols.end(), name, name + 8);
  Put32(symbols, value);
  Put16(symbols, static_cast<uint16_t>(scnum));
  Put32(symbols, 0);  // n_type
  symbols.push_back(static_cast<uint8_t>(sclass));
  symbols.push_back(numaux);
}

void AppendInlineEntry(const char* name, uint32_t value, int16_t scnum, int8_t sclass, uint8_t numaux) {
  uint8_t field[8] = {};
  for (size_t i = 0; name[i] != '\0' && i < 8; ++i) field[i] = static_cast<uint8_t>(name[i]);
  AppendEntry(field, value, scnum, sclass, numaux);
}

void AppendAuxScn(uint32_t length, uint16_t nreloc, uint16_t nlnno) {
  Put32(symbols, length);
  Put16(symbols, nreloc);
  Put16(symbols, nlnno);
  symbols.insert(symbols.end(), 12, 0);
}

bool IsDataSection(uint32_t flags) { return (flags & (kScnIdata | kScnUdata)) != 0; }

// The location counter in the section's own units: words on word-addressed
// cores for code, registers for data, bytes on the byte-addressed core.
uint32_t LocationInUnits(bool code) {
  if (st.ListAddressMode == 2) return st.LocationCounter;
  return code ? st.LocationCounter : st.LocationCounter / 2;
}

int FindSection(const std::string& name) {
  auto it = firstSectionOf.find(name);
  return it != firstSectionOf.end() && it->second <= cursor ? it->second : -1;
}

void ClearSections() {
  firstSectionOf.clear();
  sections.clear();
}

}  // namespace

bool OpenObjectFile(const std::string& name) {
  objectFileName = name;
  // The file itself is written whole at the end; here it is only made
  // sure that it can be created where it is asked for.
  platform::AtomicFile probe;
  if (!OpenOutputFile(probe, name)) {
    const int why = errno;
    ReportError(105, "object file \"" + name + "\"");
    ReportOpenFailure(name, "object file", why);
    return false;
  }
  probe.discard();
  objectFileOpen = true;
  return true;
}

const std::string& GetObjectFileName() { return objectFileName; }

void BeginSection(const std::string& name, int32_t address, uint32_t flags, bool packed) {
  overlayStart = 0;
  st.CurrentSectionFlags = flags;
  previous = current;
  int found = FindSection(name);
  if (found >= 0 && (flags & kScnOverlay) != 0) current = found;
  if (found >= 0) {
    SectionEntry& s = sections[static_cast<size_t>(found)];
    if ((flags & kScnOverlay) == 0 || flags != s.flags) {
      ReportError(154, "section " + name);
      return;
    }
    overlayStart = s.size;
    if (static_cast<uint32_t>(address) != s.paddr) ReportError(155);
    return;
  }
  if (st.InPassOne && sections.size() >= kMaxSections) {
    // No number is left for it: the second pass reports it (below), as
    // nothing is reported in the first.
    current = previous = -1;
    st.CurrentSectionFlags = 0;
    return;
  }
  if (st.InPassOne) {
    SectionEntry s;
    s.number = static_cast<int32_t>(sections.size()) + 1;
    s.name = CutTo(name, 255);
    s.packed = packed;
    SetSymbolName(s.name, s.nameField);
    s.paddr = static_cast<uint32_t>(address);
    s.flags = flags;
    sections.push_back(s);
    current = previous = cursor = static_cast<int>(sections.size()) - 1;
    firstSectionOf.emplace(sections.back().name, cursor);
    sections.back().symbolIndex = AddSymbolEntry(s.name, kSymSection, address);
    return;
  }
  int next = cursor + 1;
  if (next >= static_cast<int>(sections.size())) {
    // Pass 2 met a section that pass 1 did not: past the most sections an
    // object can number, or the passes disagree, which only an erroneous
    // source can make; keep writing nowhere.
    if (sections.size() >= kMaxSections && !sectionLimitReported) {
      sectionLimitReported = true;
      ReportError(kErrorTooManySections, "section " + name);
    }
    current = previous = -1;
    st.CurrentSectionFlags = 0;
    return;
  }
  current = previous = cursor = next;
  SectionEntry& s = sections[static_cast<size_t>(next)];
  if ((s.flags & kScnUdata) == 0) s.scnptr = static_cast<uint32_t>(rawData.size());
  s.relptr = static_cast<uint32_t>(relocations.size());
  s.lnnoptr = static_cast<uint32_t>(lineNumbers.size());
}

void CloseSection() {
  if (current < 0 || st.CurrentSectionFlags == 0) return;
  SectionEntry& s = sections[static_cast<size_t>(current)];
  uint32_t size;
  if ((s.flags & kScnCode) != 0) {
    size = st.ListAddressMode == 2 ? st.LocationCounter - s.paddr : st.LocationCounter - 2 * s.paddr;
  } else {
    size = st.ListAddressMode == 2 ? st.LocationCounter - s.paddr : st.LocationCounter / 2 - s.paddr;
    if ((s.flags & kScnOverlay) != 0 && overlayStart > size) size = overlayStart;
  }
  s.size = size;
  current = previous;
}

bool HasCurrentSection() { return current >= 0; }

std::string CurrentSectionName() { return current >= 0 ? sections[static_cast<size_t>(current)].name : ""; }

bool CurrentSectionPacked() { return current >= 0 && sections[static_cast<size_t>(current)].packed; }

int32_t CurrentSectionNumber() { return current >= 0 ? sections[static_cast<size_t>(current)].number : 0; }

void DetachSection() {
  current = previous = -1;
  st.CurrentSectionFlags = 0;
}

void ResetSectionPass() {
  current = previous = cursor = -1;
  overlayStart = 0;
  sectionLimitReported = false;
  lineNumberLimitReported = false;
  for (SectionEntry& s : sections) s.relocationsFull = s.lineEntriesFull = false;
}

int32_t AddSymbolEntry(const std::string& name, uint8_t kind, int32_t value) {
  if (current < 0 && kind != kSymExternal) {
    ReportError(150);
    return 0;
  }
  int32_t index = NextSymbolIndex();
  uint8_t field[8];
  SetSymbolName(name, field);
  int16_t scnum = 0;
  int8_t sclass = 6;
  const SectionEntry* s = current >= 0 ? &sections[static_cast<size_t>(current)] : nullptr;
  switch (kind) {
    case kSymExternal:
      scnum = 0;
      sclass = 2;
      break;
    case kSymGlobal:
      scnum = static_cast<int16_t>(s->number);
      sclass = 2;
      break;
    case kSymSection:
      scnum = static_cast<int16_t>(s->number);
      sclass = 109;
      break;
    default:  // an address label
      scnum = static_cast<int16_t>(s->number);
      sclass = IsDataSection(s->flags) ? 3 : 6;
      break;
  }
  AppendEntry(field, static_cast<uint32_t>(value), scnum, sclass, kind == kSymSection ? 1 : 0);
  if (kind == kSymSection) AppendAuxScn(s->size, s->nreloc, s->nlnno);
  return index;
}

void MarkSymbolGlobal(int32_t index) {
  size_t at = static_cast<size_t>(index) * kEntrySize + 18;
  if (index >= 0 && at < symbols.size()) symbols[at] = 2;
}

void AddFileSymbol(const std::string& name) {
  int32_t index = NextSymbolIndex();
  // The entry of the file now being opened: the newest one of the list.
  if (!SourceFiles().empty()) SourceFiles().back()->fileSymbol = index;
  AppendInlineEntry(".file", 0, -2, 103, 1);
  Put32(symbols, StringTableSize());
  Put32(symbols, st.LineNumber);
  symbols.insert(symbols.end(), 12, 0);
  AddString(name);
}

void AddEofSymbol() { AppendInlineEntry(".eof", 0, -2, 107, 0); }
void AddListSymbol() { AppendInlineEntry(".list", st.LineNumber, -2, 108, 0); }
void AddNolistSymbol() { AppendInlineEntry(".nolist", st.LineNumber, -2, 108, 0); }

void AddSectionByte(uint8_t value) {
  if (current < 0) return;
  rawData.push_back(value);
}

void AddLineNumber() {
  if (current < 0) return;
  SectionEntry& s = sections[static_cast<size_t>(current)];
  if (s.nlnno >= kMaxSectionCount16) {
    if (!s.lineEntriesFull) ReportError(kErrorTooManyLineEntries, "section " + s.name);
    s.lineEntriesFull = true;
    return;
  }
  if (st.LineNumber > kMaxObjectLineNumber) {
    if (!lineNumberLimitReported) ReportError(kErrorLineNumberTooLarge, "line " + std::to_string(st.LineNumber));
    lineNumberLimitReported = true;
    return;
  }
  // One entry a code word: built whole and appended at once.
  uint8_t entry[16] = {};
  Store32(entry, static_cast<uint32_t>(st.LineFileSymbol));
  Store16(entry + 4, static_cast<uint16_t>(st.LineNumber));
  Store32(entry + 6, st.ListAddressMode == 2 ? st.LocationCounter : st.LocationCounter / 2);
  lineNumbers.insert(lineNumbers.end(), entry, entry + sizeof entry);
  ++s.nlnno;
}

bool AddRelocation(int32_t symbolIndex, int16_t offset) {
  if (st.InPassOne || current < 0) return false;
  SectionEntry& s = sections[static_cast<size_t>(current)];
  // The byte-addressed core ties a second entry (of this type; 0 for none)
  // to the second word of a call, a jump or an LFSR.
  uint16_t second = 0;
  if (st.CoreType == kCore18) {
    switch (st.OperandRelocType) {
      case kRelCall:
      case kRelGoto: second = kRelCall2; break;
      case kRelLfsr1: second = kRelLfsr2; break;
      case kRelScnEndLfsr1: second = kRelScnEndLfsr2; break;
      default: break;
    }
  }
  if (s.nreloc + (second != 0 ? 2u : 1u) > kMaxSectionCount16) {
    // The operand is a sound one: the section cannot count its entries.
    // Said once; the run fails and writes no object, so the operand is
    // taken as placed (answered true) and draws no second error.
    if (!s.relocationsFull) ReportError(kErrorTooManyRelocations, "section " + s.name);
    s.relocationsFull = true;
    return true;
  }
  uint32_t vaddr;
  if ((s.flags & kScnCode) != 0) {
    uint32_t b = st.LocationCounter;
    if (st.DataRelocationPending) {
      b = st.DataByteAddress;
      // The first byte of a pair is the high byte of its word, except on
      // the byte-addressed core and the memory devices.
      if (st.CoreType >= kCore12 && st.CoreType <= kCore16) b ^= 1;
    }
    vaddr = st.ListAddressMode == 2 ? b - s.paddr : b - 2 * s.paddr;
  } else {
    vaddr = LocationInUnits(false) - s.paddr;
  }
  auto put = [&](uint32_t at, uint16_t type) {
    Put32(relocations, at);
    Put32(relocations, static_cast<uint32_t>(symbolIndex));
    Put16(relocations, static_cast<uint16_t>(offset));
    Put16(relocations, type);
    ++s.nreloc;
  };
  put(vaddr, st.OperandRelocType);
  if (second != 0) put(vaddr + 2, second);
  return true;
}

void SetObjectProcessor(uint16_t code, int32_t romWidth, int32_t ramWidth, bool generic) {
  procType = code;
  romWidthBits = static_cast<uint32_t>(romWidth);
  ramWidthBits = static_cast<uint32_t>(ramWidth);
  if (generic) fileFlags |= kFlagGeneric;
}

void WriteObjectFile(bool keep) {
  if (!objectFileOpen) return;
  CloseSection();
  AddEofSymbol();
  if (!keep) {
    // Only a run that went through with errors removes the older object;
    // one stopped part-way, or one whose output could not be opened, keeps
    // it as every other older output.
    if (OutputOpenFailure().empty() && !st.AbortRequested) platform::remove_output_file(objectFileName);
    return;
  }
  const uint32_t headers = kFileHeaderSize + kOptionalHeaderSize + kSectionHeaderSize * static_cast<uint32_t>(sections.size());
  const uint32_t rawStart = headers;
  const uint32_t relStart = rawStart + static_cast<uint32_t>(rawData.size());
  const uint32_t lineStart = relStart + static_cast<uint32_t>(relocations.size());
  const uint32_t symStart = lineStart + static_cast<uint32_t>(lineNumbers.size());

  uint32_t code = procType;
  if (opt.ExtendedModeSetting == 1 && st.GenericZundaProcessor) code = kExtendedGenericCode;

  Bytes file;
  Put16(file, kFileMagic);
  Put16(file, static_cast<uint16_t>(sections.size()));
  Put32(file, timeStamp);
  Put32(file, symStart);
  Put32(file, static_cast<uint32_t>(symbols.size() / kEntrySize));
  Put16(file, static_cast<uint16_t>(kOptionalHeaderSize));
  // Extended mode may still be refused or chosen after the processor was
  // selected: the flag tells the mode the code was assembled in.
  Put16(file, static_cast<uint16_t>(fileFlags | (opt.ExtendedModeSetting == 1 ? kFlagExtended : 0)));
  Put16(file, kOptionalMagic);
  Put32(file, 50000);  // version 5.00
  Put32(file, code);
  Put32(file, romWidthBits);
  Put32(file, ramWidthBits);
  for (SectionEntry& s : sections) {
    uint32_t scnptr = (s.size == 0 || (s.flags & kScnUdata) != 0) ? 0 : s.scnptr + rawStart;
    uint32_t relptr = s.nreloc == 0 ? 0 : s.relptr + relStart;
    uint32_t lnnoptr = s.nlnno == 0 ? 0 : s.lnnoptr + lineStart;
    file.insert(file.end(), s.nameField, s.nameField + 8);
    Put32(file, s.paddr);
    Put32(file, s.paddr);
    Put32(file, s.size);
    Put32(file, scnptr);
    Put32(file, relptr);
    Put32(file, lnnoptr);
    Put16(file, s.nreloc);
    Put16(file, s.nlnno);
    Put32(file, s.flags);
    size_t aux = static_cast<size_t>(s.symbolIndex + 1) * kEntrySize;
    if (aux + kEntrySize <= symbols.size()) {
      Set32(symbols, aux, s.size);
      Set16(symbols, aux + 4, s.nreloc);
      Set16(symbols, aux + 6, s.nlnno);
    }
  }
  uint8_t stringTableSize[4];
  Store32(stringTableSize, StringTableSize());
  ClearSections();
  // The headers, then the pieces straight from where they were collected.
  const std::pair<const uint8_t*, size_t> pieces[] = {
      {file.data(), file.size()},
      {rawData.data(), rawData.size()},
      {relocations.data(), relocations.size()},
      {lineNumbers.data(), lineNumbers.size()},
      {symbols.data(), symbols.size()},
      {stringTableSize, sizeof stringTableSize},
      {stringNames.data(), stringNames.size()},
  };
  platform::AtomicFile out;
  // An include file read after the object file was opened may be that file:
  // it is kept, and the run fails as for an object file that cannot be
  // opened. Any other failure ends the run (IoFailure).
  if (!OpenOutputFile(out, objectFileName)) {
    if (out.refused()) {
      ReportOpenFailure(objectFileName, "object file");
      return;
    }
    throw IoFailure{101, WriteFailureText("object file", objectFileName, errno)};
  }
  for (const auto& [data, size] : pieces)
    if (size != 0 && std::fwrite(data, 1, size, out.stream()) != size) break;
  if (!out.commit()) ReportCommitFailure(out, "object file");
}

uint32_t GetTimeStamp() { return static_cast<uint32_t>(std::time(nullptr)); }

void InitObjectWriter() {
  objectFileName.clear();
  objectFileOpen = false;
  timeStamp = GetTimeStamp();
  fileFlags = 0;
  procType = romWidthBits = ramWidthBits = 0;
  rawData.clear();
  relocations.clear();
  lineNumbers.clear();
  symbols.clear();
  stringNames.clear();
  ClearSections();
  current = previous = cursor = -1;
  overlayStart = 0;
}

}  // namespace harnex
