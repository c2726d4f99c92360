// The assembly driver: setup, the two passes and the output phase, and the
// batch run that turns the result into an exit status.

#include "assembler/driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

#include "assembler/defines.h"
#include "assembler/handlers.h"
#include "assembler/hexout.h"
#include "assembler/image.h"
#include "assembler/macros.h"
#include "assembler/objwriter.h"
#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/tables.h"
#include "assembler/util.h"
#include "platform/atomic_file.h"

namespace harnex {

namespace {

int linesAssembled = 0;

void ResetPass() {
  bool passOne = st.InPassOne;
  st.LocationCounter = 0;
  st.CurrentSectionFlags = 0;
  st.CapturingMacro = false;
  st.CaptureEndedByEndm = false;
  st.MainSourceEnded = false;
  st.EndSeen = false;
  st.ErrorCount = 0;
  st.ExitmSeen = false;
  st.CblockFirst = true;
  st.InsideCblock = false;
  st.FixedFormat = true;
  st.LineNumber = 0;
  st.LineAddress = 0;
  st.LineFileNumber = 0;
  st.ListWrap = true;
  st.ListingOn = opt.ListFileWanted;
  st.MacroCallLine = false;
  st.MacroCallCount = 0;
  st.MacroTop = 0;
  st.DataRelocationPending = false;
  st.MaxRam = -1;
  st.MaxRom = -1;
  st.MessagesReported = st.MessagesSuppressed = 0;
  st.WarningsReported = st.WarningsSuppressed = 0;
  st.LinesPerPage = 59;
  st.ColumnsPerLine = 132;
  st.CurrentRadix = opt.CommandLineRadix;
  st.ListTitle.clear();
  st.ListSubtitle.clear();
  st.CurrentWarningLevel = opt.CommandLineWarningLevel;
  st.ConfigSeen = st.CodeAfterConfig = st.IdlocsSeen = st.CodeAfterIdlocs = false;
  ResetReaderPass();
  ResetReportText();
  ResetMacroPass();
  ResetSectionPass();
  ResetDataPass();
  RewindMainSource();
  if (passOne) {
    if (!opt.ProcessorFromCommandLine) st.CoreType = kCoreNone;
  } else {
    ClearLineCounts();
    FreeDefineTable();
    FreeMacroTables();
    DeletePassSymbols();
    st.CoreType = kCoreNone;
    if (opt.ProcessorFromCommandLine) {
      std::string name = CutTo(opt.CommandLineProcessor, kNameMax);
      SelectProcessor(name);
    }
    for (const CommandLineSymbol& s : opt.CommandLineSymbols) DefineTextMacro(s.name, "", s.value);
    OpenLineRefFile();
  }
  if (!opt.MacroExpansionFromCommandLine) opt.MacroExpansionOn = true;
  if (!st.AbortRequested) EnableAllMessages();
}

void AssembleLines() {
  std::string full, code;
  for (;;) {
    ReadSourceLine(full, code);
    if (st.AbortRequested || st.MainSourceEnded || st.EndSeen) break;
    ProcessLine(full, code);
    // The windows repaint and their Cancel can set AbortRequested here.
    Ui().ProcessMessages();
  }
}

void PassOne() {
  if (st.AbortRequested) return;
  Ui().ShowOperation("Building symbol table...");
  st.InPassOne = true;
  ResetPass();
  AssembleLines();
  if (SourceFileEntry* main = SourceFileByNumber(0)) main->totalLines = main->linesRead;
}

void PassTwo() {
  if (st.AbortRequested) return;
  Ui().ShowOperation("Assembling...");
  st.InPassOne = false;
  ResetPass();
  ListPageHeader(0);
  AssembleLines();
  // The outputs come from the version of each file that the first pass read.
  if (!st.AbortRequested) CheckSourcesUnchanged();
  if (!st.EndSeen && st.MainSourceEnded) {
    if (st.CapturingMacro) ReportError(129, "ENDM");
    ReportError(129, "END");
  }
}

void BuildOutputFiles() {
  // An include file read in the passes may be one of the outputs: then the
  // run is refused and no output of it is kept.
  // A stopped run (Cancel, a refused command line) is a failed run that
  // keeps every older output but its error file, which says why it stopped.
  if (st.AbortRequested || OutputIsAnInput()) {
    st.RunFailed = 1;
    DeleteCodeFile();
    CloseListFile(false);
    if (opt.ObjectMode) WriteObjectFile(false);
    CloseErrorFileOfStoppedRun();
    return;
  }
  // The outputs opened as they are written (cross reference, HEX) may still
  // fail to open; RunAssembly then keeps every older output.
  if (st.CoreType == kCoreNone) ReportError(131);
  Ui().ShowOperation("Building files...");
  CompleteCodImage();
  WriteXrefFile();
  DeleteMacroLocals();
  linesAssembled = static_cast<int>(std::min<uint32_t>(TotalLines(), INT32_MAX));
  // The COD file's parts are made before the listing's totals, its line
  // table counted for the lines still to come: every error of the run is
  // then in the totals and named in the line of reports left out.
  WriteCodSymbolTable();
  WriteCodLongSymbolTable();
  WriteCodTables();
  if (opt.ListFileWanted) {
    st.ListingOn = true;
    st.ColumnsPerLine = 132;
    ListSymbolTable();
    if (!opt.ObjectMode) ListMemoryUsageMap();
  }
  ReserveCodLineTable(ClosingLinesLineRefs());
  ListClosingLines();
  FinishCodFile();
  // Every output is written whole before any is put in place (the run's
  // OutputBatch, RunAssembly), and the error file is finished last: when
  // another output cannot be written, it is still open to say so.
  CloseListFile(true);
  if (opt.ObjectMode) {
    // The image served only the passes; the object file is the output, and
    // only a run without errors leaves one.
    DeleteCodeFile();
    WriteObjectFile(st.ErrorCount == 0 && !st.AbortRequested);
  } else if (st.AbortRequested) {
    DeleteCodeFile();
  } else {
    CommitCodeFile();
  }
  // From here on, diagnostics are neither counted nor written.
  if (st.ErrorCount == 0 && !st.AbortRequested) {
    st.InPassOne = true;
    if (!opt.ObjectMode && !WriteHexFile()) st.RunFailed = 1;
  } else {
    st.RunFailed = 1;
  }
  CloseErrorFile(true);
  FreeDefineTable();
  FreeMacroTables();
  FreeSymbolTree();
  Ui().ShowCounts(st.ErrorCount, st.WarningsReported, linesAssembled, st.MessagesSuppressed, st.MessagesReported,
                  st.WarningsSuppressed);
}

const char* const kDosErrors[] = {"Invalid function number.", "File not found.", "Path not found.",
                                  "No handle available: all in use.", "Access denied.", "Invalid handle.",
                                  "Memory control blocks are invalid.", "Not enough memory.",
                                  "Invalid memory block address.", "Invalid SET command strings (environment).",
                                  "Invalid format.", "Invalid file access code.", "Invalid data.",
                                  "Reserved (no error?).", "Invalid drive specification.",
                                  "Requested removing current directory.", "Files must be on same device.",
                                  "No more files."};
const char* const kIoErrors[] = {"Disk read error.", "Disk write error.", "File not assigned.", "File not open.",
                                 "File not open for input.", "File not open for output.", "Invalid numeric format."};
const char* const kCriticalErrors[] = {"Disk is write-protected.", "Unknown unit.", "Drive not ready.",
                                       "Unknown command.", "CRC error in data.",
                                       "Bad drive request structure length.", "Disk seek error.",
                                       "Unknown media type.", "Sector not found.", "Printer out of paper.",
                                       "Device write fault.", "Device read fault.", "Hardware failure."};
const char* const kFatalErrors[] = {"Division by zero.", "Range check error.", "Stack overflow error.",
                                    "Heap overflow error.", "Invalid pointer operation.", "Floating point overflow.",
                                    "Floating point underflow.", "Invalid floating point operation.",
                                    "Overlay manager not installed.", "Overlay file read error.",
                                    "Object not initialized.", "Call to abstract method.",
                                    "Stream registration error.", "Collection index out of range.",
                                    "Collection overflow error.", "Arithmetic overflow error.",
                                    "General Protection fault."};

// The console front of a batch run: boxes on standard error, the status
// window's counts and result on standard output unless quiet.
class ConsoleUi : public UserInterface {
 public:
  void ShowErrorBox(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void ShowWarningBox(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void ShowOperation(const std::string&) override {}
  void ShowCounts(int errors, int warnings, int lines, int messagesSuppressed, int messagesReported,
                  int warningsSuppressed) override {
    counts_ = "Errors   : " + std::to_string(errors) + "\nWarnings : " + std::to_string(warnings) +
              " reported, " + std::to_string(warningsSuppressed) + " suppressed\nMessages : " +
              std::to_string(messagesReported) + " reported, " + std::to_string(messagesSuppressed) +
              " suppressed\nLines Assembled : " + std::to_string(lines) + "\n";
  }
  void ShowProgress(const std::string&, int) override {}
  void Finish(const std::string& result) {
    if (opt.Quiet) return;
    std::fputs(counts_.c_str(), stdout);
    std::printf("%s\n", result.c_str());
  }

 private:
  std::string counts_;
};

}  // namespace

std::string RunTimeErrorText(int number) {
  if (number == 0) return "";
  if (number >= 1 && number <= 18) return std::string("DOS Error: ") + kDosErrors[number - 1];
  if (number >= 100 && number <= 106) return std::string("I/O Error: ") + kIoErrors[number - 100];
  if (number >= 150 && number <= 162) return std::string("Critical Error: ") + kCriticalErrors[number - 150];
  if (number >= 200 && number <= 216) return std::string("*** FATAL ERROR: ") + kFatalErrors[number - 200];
  return "Unrecognized error: " + std::to_string(static_cast<uint16_t>(number)) + ".";
}

int AssembleSource(const std::vector<std::string>& args, const std::string& sourceName) {
  SetupAssembly(args, sourceName);
  PassOne();
  PassTwo();
  BuildOutputFiles();
  if (st.AbortRequested) return -(st.ErrorCount + 1);
  return st.ErrorCount;
}

int RunAssembly(const std::vector<std::string>& args, const std::string& sourceName) {
  st.UserAbort = false;
  int result;
  bool caught = true;
  std::string failure;
  // No output is put in place before every one has been written.
  platform::OutputBatch outputs;
  ClearOutputRefusedAtCommit();
  try {
    result = AssembleSource(args, sourceName);
    caught = false;
    // An output found to be an input as it was to be put in place: as for
    // one found before (BuildOutputFiles), the run keeps no output at all.
    if (OutputRefusedAtCommit()) outputs.discard();
    if (!OutputOpenFailure().empty()) {
      // An output that could not be opened: no output of the run replaces
      // an older one, and the error file tells the failure.
      outputs.discard();
      CloseListFile(false);
      DeleteCodeFile();
      CloseErrorFileWithFailure(OutputOpenFailure());
      st.RunFailed = 1;
      if (result >= 0) result = -1;
    } else if (!outputs.commit()) {
      // A rename that failed: the outputs not yet renamed stay as they were.
      failure = outputs.failed_refused()
                    ? "Couldn't open \"" + outputs.failed_target() + "\": it is an input of this assembly."
                    : RunTimeErrorText(101) + " " + WriteFailureText("file", outputs.failed_target(), outputs.error());
      ShowErrorBox(failure);
      // Every output is as it was before the run; the error file says why.
      if (!outputs.failed_refused()) ReplaceErrorFileWithFailure(failure);
      st.RunFailed = 1;
      result = -1;
    }
  } catch (const IoFailure& f) {
    failure = RunTimeErrorText(f.code);
    if (!f.detail.empty()) failure += " " + f.detail;
    result = -1;
  } catch (const std::bad_alloc&) {
    failure = RunTimeErrorText(203);
    result = -1;
  } catch (const std::exception& e) {
    failure = e.what();
    result = -1;
  }
  if (caught) ShowErrorBox(failure);
  // A caught failure: no other output of the run replaces an older one; the
  // error file, when it is still open, says what went wrong (or, when even
  // that cannot be written, stays as it was). The others go first: on a
  // full disk their room is what the error file needs.
  outputs.discard();
  if (caught && !st.AbortRequested) {
    CloseListFile(false);
    DeleteCodeFile();
    CloseErrorFileWithFailure(failure);
  }
  CloseAllSources();
  return result;
}

std::string ResultText(int result) {
  return st.UserAbort ? "User Abort." : result < 0 ? "Assembler Error." : result > 0 ? "Errors Found."
                                                                                   : "Assembly Successful.";
}

int ExitStatus(int result) { return (st.RunFailed != 0 || result != 0) ? 1 : 0; }

int RunBatch(const std::vector<std::string>& args) {
  InitProgramState();
  ConsoleUi ui;
  SetUserInterface(&ui);
  int result = RunAssembly(args, "");
  ui.Finish(ResultText(result));
  SetUserInterface(nullptr);
  FreeSourceFiles();
  return ExitStatus(result);
}

}  // namespace harnex
