#include "assembler/report.h"

#include <array>
#include <cerrno>
#include <iterator>
#include <ctime>
#include <unordered_map>

#include "assembler/driver.h"
#include "assembler/image.h"
#include "assembler/reader.h"
#include "assembler/state.h"
#include "assembler/util.h"
#include "platform/atomic_file.h"
#include "platform/output_place.h"
#include "platform/run_files.h"

namespace harnex {

namespace {

// The three tables; the last entry of each is the catch-all.
const char* const kErrorTexts[] = {
    "ERROR:", "Out of memory", "Symbol table full", "Temp file creation error", "Cannot open file",
    "String substitution too complex", "Illegal digit", "Illegal character", "Unmatched (", "Unmatched )",
    "Missing symbol", "Missing operator", "Symbol not previously defined", "Divide by zero", "Duplicate label",
    "Address label duplicated or different in second pass", "Address wrapped around 0",
    "Overwriting previous address contents", "Code too fragmented", "Call or jump not allowed at this address",
    "Illegal label", "Illegal opcode", "Illegal directive", "Illegal argument", "Illegal condition",
    "Argument out of range", "Too many arguments", "Missing argument(s)", "Expected",
    "Processor type previously defined", "Processor type is undefined", "Unknown processor",
    "Hex file format INHX32 required", "Illegal hex file format", "Macro name missing", "Duplicate macro name",
    "Macros nested too deep", "Include files nested too deep", "Maximum of 100 lines inside WHILE-ENDW",
    "WHILE must terminate within 256 iterations", "WHILEs nested too deep", "IFs nested too deep",
    "Illegal nesting", "Unmatched ENDC", "Unmatched ENDM", "Unmatched EXITM",
    "Instruction/operation not allowed when generating an object file",
    "Expanded source line exceeded 200 characters.", "Directive only allowed when generating an object file",
    "Labels must be defined in a code or data section when making an object file",
    "Operand contains unresolvable labels or is too complex",
    "Executable code and data must be defined in an appropriate section",
    "Page or Bank bits cannot be evaluated for the operand", "Each object file section must be contiguous",
    "All overlayed sections of the same name must have the same starting address",
    "Operand must be an address label", "ORG at odd address", "Cannot use RES directive with odd number of bytes",
    "Cannot use FILL directive with odd number of bytes",
    "CODE_PACK directive not available for this part; substituting CODE",
    "Non-negative value required in this context", "Expected a section name",
    "__CONFIG directives must be contiguous", "__IDLOC directives must be contiguous",
    "Extended mode not available for this device", "Left bracket missing from offset operand",
    "Right bracket missing from offset operand", "Square brackets required around offset operand",
    "Access bit cannot be specified with indexed mode", "Expression within brackets must be constant",
    "Address specified is not in access ram range of [0x60, 0xFF]",
    "PCL, TOSL, TOSH, or TOSU cannot be a destination of MOVFF or MOVSF",
    "Source file path exceeds 62 characters", "__CONFIG directives must be listed in ascending order",
    "__IDLOCS directives must be listed in ascending order", "CONFIG Directive Error: ",
    "__CONFIG directives cannot be used with CONFIG directives", "__CONFIG Directive Error: ",
    "Replayed WHILE, macro and include lines exceeded the bound of one pass",
    // Past the capacities of a source line and of the object file's
    // 16-bit fields: refused, where they were once cut or wrapped in silence.
    "Source line exceeded 200 characters before its comment.", "Object file cannot hold more than 32767 sections",
    "More than 65535 relocations in one section; split the code into sections",
    "More than 65535 line numbers in one section; split the code into sections",
    "Object file line numbers end at 65535; split the source into include files", "UNKNOWN ERROR"};
// Printed numbers 101 to kLastErrorNumber; the last is the catch-all.
constexpr int kErrorTextCount = static_cast<int>(std::size(kErrorTexts));
constexpr int kLastErrorNumber = 100 + kErrorTextCount;

const char* const kWarningTexts[31] = {
    "Symbol not previously defined", "Argument out of range.  Least significant bits used.",
    "Found opcode in column 1.", "Found pseudo-op in column 1.", "Found directive in column 1.",
    "Found call to macro in column 1.", "Found label after column 1.", "Label truncated at 32 characters.",
    "Missing quote", "Extra \",\"", "Extraneous arguments on the line.", "Expected",
    "The EXTERN directive should only be used when making a .O file.", "Unmatched (",
    "Processor superseded by command line.  Verify processor symbol.", "Radix superseded by command line.",
    "Hex file format specified on command line.", "Expected DEC, OCT, HEX.  Will use HEX",
    "Invalid RAM location specified.", "Address exceeds maximum range for this processor.",
    "Invalid message number", "Error messages cannot be disabled.", "Redefining processor.",
    "Use of this instruction is not recommended.", "Invalid label in operand",
    "Destination address must be word aligned", "Substituting RETLW 0 for RETURN pseudo-op",
    "Invalid ROM location specified.", "Extended mode is not in effect -- overriden by command line",
    "__CONFIG has been deprecated for Zundar devices.  Use directive CONFIG.", "UNKNOWN WARNING"};

const char* const kMessageTexts[19] = {
    "MESSAGE:", "Register in operand not in bank 0.  Ensure that bank bits are correct.",
    "Program word too large.  Truncated to core size.", "ID Locations value too large.  Last four hex digits used.",
    "Using default destination of 1 (file).", "Crossing page boundary -- ensure page bits are set.",
    "Setting page bits.", "Warning level superseded by command line value.",
    "Macro expansion superseded by command line.", "Superseding current maximum RAM and RAM map.",
    "Operand of HIGH operator was larger than H'FFFF'.",
    "Page or Bank selection not needed for this device.  No code generated.",
    "CBLOCK constants will start with a value of 0.",
    "LFSR instruction is not supported on some versions of the TalvoZunda2 devices",
    "Please refer to the TalvoZunda2 Errata (TZ2-ERR-07) for more details.", "W Register modified. ",
    "W Register not modified. BSF/BCF STATUS instructions used instead.",
    "Superseding current maximum ROM and ROM map.", "UNKNOWN MESSAGE"};

bool warningEnabled[32];
bool messageEnabled[20];

std::vector<std::unique_ptr<SourceFileEntry>> sourceFiles;
// The first entry of each number and of each name: every line looks up its
// file, and a source may include files hundreds of thousands of times.
std::unordered_map<int, SourceFileEntry*> sourceFileByNumber;
std::unordered_map<std::string, SourceFileEntry*> sourceFileByName;

UserInterface* ui = nullptr;

// Error file.
std::string errorFileName;
bool errorFileOpen = false;
bool errorFilePending = false;  // opened, and not yet put in place or thrown away
platform::AtomicFile errorFile;

// Listing file.
std::string listFileName;
bool listFileNotConsole = true;
platform::AtomicFile listFile;
int32_t linesOnPage = 0;
int32_t pageNumber = 0;
std::string heading1, heading2;
bool memoryMapOn = true;
struct {
  int year, month, day, hour;
  std::string minutes, seconds;
} runDate;

std::string ComposeText(const char* text, const std::string& arg) {
  if (arg.empty()) return text;
  return CutTo(std::string(text) + " (", 77) + arg + ")";
}

void WriteErrorFileLine(const std::string& head, const std::string& text) {
  if (!errorFileOpen || errorFile.stream() == nullptr) return;
  std::string line = head + GetSourceFileName(st.LineFileNumber) + " " + std::to_string(st.LineNumber) + " : " +
                     text + "\n";
  std::fwrite(line.data(), 1, line.size(), errorFile.stream());
}

// The text of the errors, warnings and messages one pass writes. A valid
// program may draw a warning from each of a great many replayed lines, and
// a runaway loop far more: so past a bound of their text a report is still
// counted (in the totals and so in the exit status) but not written, and
// the pass ends with one line that says how many were left out and of which
// numbers. Error 179, which says why a pass stopped, is always written.
constexpr size_t kMaxReportTextBytes = size_t{8} << 20;
size_t reportTextBytes = 0;  // error file and listing together
long reportsNotWritten = 0;
bool leftOutLineWritten = false;
// The listing's closing lines are counted once before they are written:
// nothing reaches a file then (WriteListRaw, WriteReportsLeftOutLine).
bool listingDryRun = false;
std::array<bool, 400> numberNotWritten{};  // by printed number

// Whether the text of a report of this printed number is left out. The
// check comes before the text is composed, so that a report past the bound
// costs next to nothing.
bool ReportTextLeftOut(int number) {
  if (reportTextBytes < kMaxReportTextBytes || number == 179) return false;
  ++reportsNotWritten;
  numberNotWritten[static_cast<size_t>(number)] = true;
  return true;
}

// Counts a written report against the bound: its line in the error file
// and its line in the listing, whether or not those files are written.
void CountReportText(const std::string& text) {
  reportTextBytes += 2 * (text.size() + 16) + GetSourceFileName(st.LineFileNumber).size();
}

void ListReportLine(const std::string& line) {
  uint8_t saved = st.LineRefKind;
  st.LineRefKind = 18;
  ListLine(line);
  st.LineRefKind = saved;
}

void WriteListRaw(const std::string& text) {
  if (listFile.stream() == nullptr || listingDryRun) return;
  std::fwrite(text.data(), 1, text.size(), listFile.stream());
}

void WriteListLineAlways(const std::string& text) {
  ListPageHeader(1);
  WriteListRaw(text + "\n");
  AddLineRef();
  if (st.LinesPerPage != 0) ++linesOnPage;
}

// The listing of replayed lines: a loop or macro may list the same lines
// (and their page headers and SPACE lines) hundreds of thousands of times,
// so past a bound of lines (which the COD file's line table also takes) or
// of bytes in one pass the rest of them is not listed, and one line says
// so. Assembly goes on; the lines outside loops and macros are still
// listed. The bounds leave the whole listing to tables and loops of some
// hundred thousand lines.
constexpr long kMaxReplayedListLines = 1000000;
constexpr long kMaxReplayedListBytes = 48L << 20;
long replayedListLines = 0;
long replayedListBytes = 0;
bool replayedListingStopped = false;
bool writingListingStop = false;  // the line that says so, and its page header

// Whether `lines` listing lines of `bytes` bytes from a replayed line may
// still be written; the first time they may not, the line that says so.
bool ReplayedListingRoom(long lines, size_t bytes) {
  if (replayedListingStopped) return false;
  if (replayedListLines + lines <= kMaxReplayedListLines &&
      replayedListBytes + static_cast<long>(bytes) <= kMaxReplayedListBytes) {
    replayedListLines += lines;
    replayedListBytes += static_cast<long>(bytes);
    return true;
  }
  replayedListingStopped = true;
  writingListingStop = true;
  WriteListLineAlways("(The rest of the replayed WHILE and macro lines is not listed: their listing passed " +
                      std::to_string(kMaxReplayedListLines) + " lines or " +
                      std::to_string(kMaxReplayedListBytes >> 20) + " MB.)");
  writingListingStop = false;
  return false;
}

// Listing lines from replayed lines are written within their bound; others
// always.
bool ListingRoom(long lines, size_t bytes) { return !ReplayingLines() || ReplayedListingRoom(lines, bytes); }

void WriteListLine(const std::string& text) {
  if (!ListingRoom(1, text.size() + 1)) return;
  WriteListLineAlways(text);
}

std::string MainSourceShortName() {
  std::string name = GetSourceFileName(0);
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  return CutTo(name, 32);
}

}  // namespace

std::string MessageText(int number) {
  if (number >= 101 && number <= kLastErrorNumber) return kErrorTexts[number - 101];
  if (number >= 201 && number <= 231) return kWarningTexts[number - 201];
  if (number >= 301 && number <= 319) return kMessageTexts[number - 301];
  if (number >= 300) return kMessageTexts[18];
  if (number >= 200) return kWarningTexts[30];
  return kErrorTexts[kErrorTextCount - 1];
}

void ReportError(int number, const std::string& arg) {
  int index = number - 100;
  if (!IsAssembling() && index != 42) return;
  if (index < 1 || index > kErrorTextCount) index = kErrorTextCount;
  if (st.InPassOne) return;
  ++st.ErrorCount;
  if (ReportTextLeftOut(100 + index)) return;
  std::string text = ComposeText(kErrorTexts[index - 1], arg);
  CountReportText(text);
  std::string num = std::to_string(100 + index);
  WriteErrorFileLine("Error[" + num + "]   ", text);
  ListReportLine("Error[" + num + "]  : " + text);
}

void ReportWarning(int number, const std::string& arg) {
  if (!IsAssembling()) return;
  int index = number - 200;
  if (index < 1 || index > 31) index = 31;
  const bool shown = warningEnabled[index] && st.CurrentWarningLevel <= 1;
  if (st.InPassOne || !shown) {
    ++st.WarningsSuppressed;
    return;
  }
  ++st.WarningsReported;
  if (ReportTextLeftOut(200 + index)) return;
  std::string text = ComposeText(kWarningTexts[index - 1], arg);
  CountReportText(text);
  std::string num = std::to_string(200 + index);
  WriteErrorFileLine("Warning[" + num + "] ", text);
  ListReportLine("Warning[" + num + "]: " + text);
}

void ReportMessage(int number, const std::string& arg) {
  if (!IsAssembling()) return;
  int index = number - 300;
  if (index < 1 || index > 19) index = 19;
  bool levelAllows = st.CurrentWarningLevel == 0 || index == 8;
  const bool shown = messageEnabled[index] && levelAllows;
  if (st.InPassOne || !shown) {
    ++st.MessagesSuppressed;
    return;
  }
  ++st.MessagesReported;
  if (ReportTextLeftOut(300 + index)) return;
  std::string a = arg;
  if (a.size() >= 2 && (a[0] == '"' || a[0] == '\'') && a.back() == a[0]) a = a.substr(1, a.size() - 2);
  std::string text = ComposeText(kMessageTexts[index - 1], a);
  CountReportText(text);
  std::string num = std::to_string(300 + index);
  WriteErrorFileLine("Message[" + num + "] ", text);
  ListReportLine("Message[" + num + "]: " + text);
}

void ResetReportText() {
  replayedListLines = 0;
  replayedListBytes = 0;
  replayedListingStopped = false;
  writingListingStop = false;
  reportTextBytes = 0;
  reportsNotWritten = 0;
  leftOutLineWritten = false;
  numberNotWritten.fill(false);
}

void WriteReportsLeftOutLine() {
  if (st.InPassOne || reportsNotWritten == 0 || leftOutLineWritten) return;
  std::string numbers;
  for (size_t n = 0; n < numberNotWritten.size(); ++n) {
    if (!numberNotWritten[n]) continue;
    if (!numbers.empty()) numbers += ", ";
    numbers += std::to_string(n);
  }
  const std::string text = std::to_string(reportsNotWritten) + " more reports not written (numbers " + numbers +
                           "): their text passed " + std::to_string(kMaxReportTextBytes >> 20) +
                           " MB; the totals count them";
  if (!listingDryRun) {
    leftOutLineWritten = true;
    if (errorFileOpen && errorFile.stream() != nullptr) {
      const std::string line = text + "\n";
      std::fwrite(line.data(), 1, line.size(), errorFile.stream());
    }
  }
  ListReportLine(text);
}

void ListClosingLines() {
  WriteReportsLeftOutLine();
  if (opt.ListFileWanted) ListSummary();
}

size_t ClosingLinesLineRefs() {
  const size_t before = LineRefCount();
  const int32_t lines = linesOnPage, page = pageNumber;
  const auto address = st.LineAddress;
  const std::string headings[] = {heading1, heading2};
  listingDryRun = true;
  ListClosingLines();
  listingDryRun = false;
  linesOnPage = lines;
  pageNumber = page;
  st.LineAddress = address;
  SetListHeadings(headings[0], headings[1]);
  const size_t refs = LineRefCount() - before;
  DropLineRefsFrom(before);
  return refs;
}

void DisableMessageNumber(int n) {
  int kind = n / 100, r = n % 100;
  if (n < 0) kind = 0;
  if (kind == 1) ReportWarning(222);
  else if (kind == 2 && r >= 1 && r <= 30) warningEnabled[r] = false;
  else if (kind == 3 && r >= 1 && r <= 18) messageEnabled[r] = false;
  else ReportWarning(221, std::to_string(n));
}

void EnableMessageNumber(int n) {
  int kind = n / 100, r = n % 100;
  if (n < 0) kind = 0;
  if (kind == 1 && r >= 1 && r < kErrorTextCount) return;
  if (kind == 2 && r >= 1 && r <= 30) warningEnabled[r] = true;
  else if (kind == 3 && r >= 1 && r <= 18) messageEnabled[r] = true;
  else ReportWarning(221, std::to_string(n));
}

void EnableAllMessages() {
  for (bool& b : warningEnabled) b = true;
  for (bool& b : messageEnabled) b = true;
}

void SetUserInterface(UserInterface* u) { ui = u; }

UserInterface& Ui() {
  // Without a front the boxes go nowhere: a null front that shows nothing.
  struct Silent : UserInterface {
    void ShowErrorBox(const std::string&) override {}
    void ShowWarningBox(const std::string&) override {}
    void ShowOperation(const std::string&) override {}
    void ShowCounts(int, int, int, int, int, int) override {}
    void ShowProgress(const std::string&, int) override {}
  };
  static Silent silent;
  return ui != nullptr ? *ui : silent;
}

namespace {

// The boxes of this run, in order: a run stopped before its reports could
// say why leaves them in its error file.
std::vector<std::string> runBoxTexts;

}  // namespace

void ShowErrorBox(const std::string& text) {
  runBoxTexts.push_back(text);
  Ui().ShowErrorBox(text);
}

void ShowWarningBox(const std::string& text) {
  runBoxTexts.push_back(text);
  Ui().ShowWarningBox(text);
}

bool IsConsoleName(const std::string& name) {
  std::string up = UpperCaseText(name);
  return up == "CON" || up == "CON:";
}

std::string outputOpenFailure;

void ReportOpenFailure(const std::string& name, const std::string& description, int error) {
  st.AbortRequested = true;
  if (platform::is_input_file(name)) {
    ShowErrorBox("Couldn't open " + description + " \"" + name + "\": it is an input of this assembly.");
    return;
  }
  const std::string text = platform::with_reason("Couldn't open " + description + " \"" + name + "\".", error);
  ShowErrorBox(text);
  if (outputOpenFailure.empty()) outputOpenFailure = text;
}

const std::string& OutputOpenFailure() { return outputOpenFailure; }

bool OpenOutputFile(platform::AtomicFile& file, const std::string& name) {
  return platform::output_can_be_created(name) && file.open(name);
}

std::string WriteFailureText(const std::string& description, const std::string& name, int error) {
  return platform::with_reason("Couldn't write " + description + " \"" + name + "\".", error);
}

bool outputRefusedAtCommit = false;

bool OutputRefusedAtCommit() { return outputRefusedAtCommit; }
void ClearOutputRefusedAtCommit() {
  outputRefusedAtCommit = false;
  outputOpenFailure.clear();
  runBoxTexts.clear();
}

void ReportCommitFailure(const platform::AtomicFile& file, const std::string& description) {
  // An include file read after the output was opened may be that output.
  if (!file.refused()) throw IoFailure{101, WriteFailureText(description, file.target(), file.error())};
  outputRefusedAtCommit = true;
  ReportOpenFailure(file.target(), description);
}

SourceFileEntry* AddSourceFile(uint16_t number, const std::string& name) {
  auto entry = std::make_unique<SourceFileEntry>();
  entry->number = number;
  entry->name = name;
  sourceFiles.push_back(std::move(entry));
  SourceFileEntry* added = sourceFiles.back().get();
  sourceFileByNumber.emplace(number, added);
  sourceFileByName.emplace(name, added);
  return added;
}

std::string GetSourceFileName(int number) {
  SourceFileEntry* e = SourceFileByNumber(number);
  return e != nullptr ? e->name : std::string();
}

SourceFileEntry* FindSourceFile(const std::string& name) {
  // File names are case-sensitive here: "a.inc" and "A.INC" are two files.
  auto it = sourceFileByName.find(name);
  return it == sourceFileByName.end() ? nullptr : it->second;
}

SourceFileEntry* SourceFileByNumber(int number) {
  auto it = sourceFileByNumber.find(number);
  return it == sourceFileByNumber.end() ? nullptr : it->second;
}

const std::vector<std::unique_ptr<SourceFileEntry>>& SourceFiles() { return sourceFiles; }

void ClearLineCounts() {
  for (auto& e : sourceFiles) e->linesRead = 0;
}

uint32_t TotalLines() {
  uint32_t sum = 0;
  for (auto& e : sourceFiles) sum += e->totalLines;
  return sum;
}

void FreeSourceFiles() {
  for (auto& e : sourceFiles)
    if (e->file != nullptr) std::fclose(e->file);
  sourceFiles.clear();
  sourceFileByNumber.clear();
  sourceFileByName.clear();
}

void OpenErrorFile(const std::string& name) {
  errorFileName = name;
  errorFileOpen = !name.empty() && !IsConsoleName(name);
  if (!errorFileOpen) return;
  errorFilePending = OpenOutputFile(errorFile, name);
  if (!errorFilePending) {
    const int why = errno;
    errorFileOpen = false;
    ReportError(105, "error file \"" + name + "\"");
    ReportOpenFailure(name, "error file", why);
  }
}

void CloseErrorFile(bool keep) {
  if (errorFile.stream() == nullptr) return;
  // After an output that could not be opened the file stays open: the run
  // writes that failure into it last (CloseErrorFileWithFailure).
  if (keep && !outputOpenFailure.empty()) return;
  if (keep) {
    // A commit that fails leaves the file pending: the failure path then
    // writes it once more with the failure's text.
    if (!errorFile.commit()) ReportCommitFailure(errorFile, "error file");
  } else {
    errorFile.discard();
  }
  errorFilePending = false;
}

namespace {

void WriteErrorFileAlone(const std::string& line) {
  platform::AtomicFile alone;
  if (alone.open(errorFileName) && std::fwrite(line.data(), 1, line.size(), alone.stream()) == line.size())
    alone.commit();
}

}  // namespace

void CloseErrorFileWithFailure(const std::string& text) {
  if (!errorFilePending) return;
  errorFilePending = false;
  const std::string line = text + "\n";
  if (errorFile.stream() != nullptr && !std::ferror(errorFile.stream())) {
    WriteReportsLeftOutLine();
    std::fwrite(line.data(), 1, line.size(), errorFile.stream());
    if (errorFile.commit()) return;
  }
  // Not every line reached the file (a full disk) or it could not be put in
  // place. The other outputs' temporary files are gone by now, so the
  // failure's text alone, which needs little room, may still fit; when even
  // that cannot be written, the older file stays as it was.
  errorFile.discard();
  WriteErrorFileAlone(line);
}

void CloseErrorFileOfStoppedRun() {
  // An output that could not be opened: the run's failure path writes that
  // failure into the error file.
  if (!outputOpenFailure.empty()) return;
  std::string text;
  for (const std::string& box : runBoxTexts) text += box + "\n";
  if (st.UserAbort) text += "User Abort.\n";
  if (text.empty()) text = "Assembler Error.\n";
  if (!errorFilePending) {
    // Stopped before the error file was opened (a refused switch, a device
    // without extended mode): the file named for this run still says why,
    // so that no older run's report stands in it.
    const std::string& name = opt.ErrorFileName;
    if (name.empty() || IsConsoleName(name) || ErrorFileSharesAnOutput() || !OpenOutputFile(errorFile, name)) return;
    errorFileName = name;
    errorFileOpen = true;
    errorFilePending = true;
  }
  WriteReportsLeftOutLine();
  if (errorFile.stream() != nullptr) std::fwrite(text.data(), 1, text.size(), errorFile.stream());
  CloseErrorFile(true);
}

void ReplaceErrorFileWithFailure(const std::string& text) {
  if (!errorFileOpen) return;
  errorFile.discard();
  errorFilePending = false;
  WriteErrorFileAlone(text + "\n");
}

void OpenListFile(const std::string& name) {
  listFileName = name;
  listFileNotConsole = !IsConsoleName(name);
  if (!listFileNotConsole) return;
  if (!OpenOutputFile(listFile, name)) {
    const int why = errno;
    ReportError(105, "listing file \"" + name + "\"");
    ReportOpenFailure(name, "list file", why);
  }
}

void CloseListFile(bool keep) {
  if (listFile.stream() == nullptr) return;
  if (keep) {
    if (!listFile.commit()) ReportCommitFailure(listFile, "list file");
  } else {
    listFile.discard();
  }
}

bool ListFileNotConsole() { return listFileNotConsole; }

std::string PageHeaderLine1(int page) {
  return "Harnex " + GetVersionText() + "  " + PadLeft(MainSourceShortName(), 32) + "   " +
         std::to_string(runDate.month) + "-" + std::to_string(runDate.day) + "-" + std::to_string(runDate.year) +
         "  " + std::to_string(runDate.hour) + ":" + runDate.minutes + ":" + runDate.seconds + RepeatChar(' ', 9) +
         "PAGE " + PadLeft(std::to_string(page), 2);
}

bool ListPageHeader(int needed) {
  if (st.InPassOne || !st.ListingOn) return false;
  if (needed > 0) {
    if (st.LinesPerPage == 0 || st.LinesPerPage - linesOnPage >= needed) return false;
  }
  const std::string header = PageHeaderLine1(pageNumber + 1) + "\n" + st.ListTitle + "\n" + st.ListSubtitle + "\n" +
                             heading1 + "\n" + heading2 + "\n\n";
  if (!writingListingStop && !ListingRoom(6, header.size() + 1)) return false;
  ++pageNumber;
  if (pageNumber > 1) WriteListRaw("\f");
  WriteListRaw(header);
  linesOnPage = 6;
  uint8_t saved = st.LineRefKind;
  if (pageNumber == 1) {
    st.LineAddress = 6;
    st.LineRefKind = 255;
    AddLineRef();
  } else {
    st.LineRefKind = 2;
    for (int i = 0; i < 6; ++i) AddLineRef();
  }
  st.LineRefKind = saved;
  return true;
}

void ListLine(const std::string& text) {
  if (st.InPassOne || !opt.ListFileWanted) return;
  if (replayedListingStopped && ReplayingLines()) return;
  int32_t cols = st.ColumnsPerLine;
  if (cols > 0 && text.size() > static_cast<size_t>(cols)) {
    WriteListLine(text.substr(0, static_cast<size_t>(cols)));
    // Continuation lines carry cols - 28 characters; at 28 columns that is
    // nothing, so the line is cut there instead of wrapped.
    if (!st.ListWrap || cols <= 28) return;
    st.LineRefKind &= 0x7F;
    size_t step = static_cast<size_t>(cols - 28);
    for (size_t pos = static_cast<size_t>(cols); pos < text.size(); pos += step)
      WriteListLine(std::string(28, ' ') + text.substr(pos, step));
    return;
  }
  WriteListLine(text);
}

void ListBlankLine() { ListLine(""); }

void WriteListText(const std::string& text) {
  if (st.InPassOne || !opt.ListFileWanted) return;
  WriteListRaw(text);
}

void SetListHeadings(const std::string& h1, const std::string& h2) {
  heading1 = h1;
  heading2 = h2;
}

void FormatLocation() {
  switch (st.ListAddressMode) {
    case 0:
      st.ObjectCodeText.clear();
      AppendHexDigits(st.ObjectCodeText, st.LocationCounter & 0xFFFF, 4);
      st.ObjectCodeText += ' ';
      break;
    case 1:
      st.ObjectCodeText.clear();
      AppendHexDigits(st.ObjectCodeText, (st.LocationCounter / 2) & 0xFFFF, 4);
      st.ObjectCodeText += "   ";
      break;
    default:
      st.ObjectCodeText.clear();
      AppendHexDigits(st.ObjectCodeText, (st.LocationCounter >> 16) & 0xFF, 2);
      AppendHexDigits(st.ObjectCodeText, st.LocationCounter & 0xFFFF, 4);
      st.ObjectCodeText += ' ';
      break;
  }
}

std::string FormatLineNumber() {
  // Five digits at least; a line past 99999 widens the column, never cut.
  return PadLeft(std::to_string(st.LineNumber), 5, '0');
}

void ListSourceLine(const std::string& source) {
  if (!st.ListingOn) return;
  bool outerCall = st.MacroCallLine && st.MacroTop == 1;
  if (!(st.MacroTop == 0 || opt.MacroExpansionOn || outerCall)) return;
  if (st.InPassOne) return;
  if (!opt.ListFileWanted) {
    // No listing is written: the line is not built, only marked as listed.
    st.LineRefKind &= 0x7F;
    return;
  }
  const std::string& code = st.ObjectCodeText;
  static std::string line;  // kept between lines: its buffer serves them all
  line.assign(code, 0, std::min<size_t>(22, code.size()));
  line.resize(22, ' ');
  bool macroMark = (st.MacroTop > 0 && !outerCall) || st.ExitmSeen;
  if (macroMark) {
    line += "    M ";
  } else {
    line += FormatLineNumber();
    line += ' ';
  }
  line += source;
  ListLine(line);
  st.LineRefKind &= 0x7F;
  for (size_t pos = 22; pos < code.size(); pos += 15) {
    ListLine(std::string(7, ' ') + code.substr(pos, 15));
    st.LineRefKind &= 0x7F;
  }
}

int LinesLeftOnPage() {
  if (st.LinesPerPage == 0) return -1;
  return st.LinesPerPage - linesOnPage;
}

void ListMemoryUsageMap() {
  if (!memoryMapOn) return;
  st.LineRefKind = 2;
  const std::string title = "MEMORY USAGE MAP ('X' = Used,  '-' = Unused)";
  SetListHeadings(title, "");
  if (!ListPageHeader(13)) {
    ListBlankLine();
    ListBlankLine();
    ListLine(title);
    ListBlankLine();
  }
  const uint32_t bytesPerPosition = st.ListAddressMode == 1 ? 2 : 1;
  const uint32_t lineBytes = 64 * bytesPerPosition;
  int64_t usedCount = 0;
  for (const PageView& page : ImagePages()) {
    for (uint32_t start = 0; start < 0x10000; start += lineBytes) {
      std::string marks;
      bool any = false;
      for (uint32_t p = 0; p < 64; ++p) {
        uint32_t off = start + p * bytesPerPosition;
        bool used = IsUsed(page, off) || (bytesPerPosition == 2 && IsUsed(page, off + 1));
        if (used) {
          any = true;
          if (static_cast<int64_t>(off / bytesPerPosition) <= st.LastProgramAddress) ++usedCount;
        }
        if (p % 16 == 0) marks += ' ';
        marks += used ? 'X' : '-';
      }
      if (!any) continue;
      ListPageHeader(8);
      uint32_t addr = (static_cast<uint32_t>(page.highAddr) * 65536u + start) / bytesPerPosition;
      ListLine(Hex4Text(addr) + " :" + marks);
    }
  }
  ListBlankLine();
  ListLine("All other memory blocks unused.");
  ListBlankLine();
  const char* prefix = st.ListAddressMode == 0 ? "Memory Bytes " : st.ListAddressMode == 2 ? "Program Memory Bytes "
                                                                                          : "Program Memory Words ";
  ListLine(std::string(prefix) + "Used: " + PadLeft(std::to_string(usedCount), 5));
  if (st.CoreType != kCore16Small && st.CoreType != kCore16) {
    int64_t freeCount = static_cast<int64_t>(st.LastProgramAddress) + 1 - usedCount;
    ListLine(std::string(prefix) + "Free: " + PadLeft(std::to_string(freeCount), 5));
  }
  ListBlankLine();
  if (st.LinesPerPage != 0) linesOnPage += 2;
}

void ListSummary() {
  SetListHeadings("", "");
  ListBlankLine();
  ListPageHeader(4);
  ListLine("Errors   : " + PadLeft(std::to_string(st.ErrorCount), 5));
  ListLine("Warnings : " + PadLeft(std::to_string(st.WarningsReported), 5) + " reported, " +
           PadLeft(std::to_string(st.WarningsSuppressed), 5) + " suppressed");
  ListLine("Messages : " + PadLeft(std::to_string(st.MessagesReported), 5) + " reported, " +
           PadLeft(std::to_string(st.MessagesSuppressed), 5) + " suppressed");
  ListBlankLine();
  WriteListText("\f");
}

void SetMemoryMapOn(bool on) { memoryMapOn = on; }

void InitLister() {
  EnableAllMessages();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  runDate.year = tm.tm_year + 1900;
  runDate.month = tm.tm_mon + 1;
  runDate.day = tm.tm_mday;
  runDate.hour = tm.tm_hour;
  runDate.minutes = PadLeft(std::to_string(tm.tm_min), 2, '0');
  runDate.seconds = PadLeft(std::to_string(tm.tm_sec), 2, '0');
  errorFileName.clear();
  errorFileOpen = false;
  errorFilePending = false;
  errorFile.discard();
  listFileName.clear();
  listFileNotConsole = true;
  listFile.discard();
  linesOnPage = 0;
  pageNumber = 0;
  heading1 = "LOC  OBJECT CODE     LINE SOURCE TEXT";
  heading2 = "  VALUE";
  memoryMapOn = true;
}

}  // namespace harnex
