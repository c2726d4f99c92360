#pragma once
// The assembler's voice: numbered diagnostics, the error file, the listing
// file with its page layout, and the list of source files of a run.
// Diagnostics are named by their printed number (101-185 errors, 201-231
// warnings, 301-319 messages); only the second pass counts and writes them.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class AtomicFile;
}

namespace harnex {

// Errors of our own past the table's numbers (the catch-all follows them).
constexpr int kErrorLineTooLong = 180;         // the code of a source line past 200 characters
constexpr int kErrorTooManySections = 181;     // the object's signed 16-bit section number
constexpr int kErrorTooManyRelocations = 182;  // a section's 16-bit relocation count
constexpr int kErrorTooManyLineEntries = 183;  // a section's 16-bit line-number count
constexpr int kErrorLineNumberTooLarge = 184;  // the object's 16-bit line number

void ReportError(int number, const std::string& arg = "");
void ReportWarning(int number, const std::string& arg = "");
void ReportMessage(int number, const std::string& arg = "");
// The text of the reports of one pass is bounded; past the bound they are
// counted and not written. Reset at the start of each pass.
void ResetReportText();
// Writes, once every report of the run is made, the line that says how
// many reports were left out past that bound and of which numbers (nothing
// when none was, or the line was written already).
void WriteReportsLeftOutLine();
// The listing's closing lines: that line and, with a listing, the totals.
void ListClosingLines();
// The line references ListClosingLines will record, counted without
// writing anything.
size_t ClosingLinesLineRefs();
void DisableMessageNumber(int number);
void EnableMessageNumber(int number);
void EnableAllMessages();
// The table text of a printed number (catch-all for numbers out of range).
std::string MessageText(int number);

// The front the assembly reports to: modal boxes and the status display.
class UserInterface {
 public:
  virtual ~UserInterface() = default;
  virtual void ShowErrorBox(const std::string& text) = 0;
  virtual void ShowWarningBox(const std::string& text) = 0;
  virtual void ShowOperation(const std::string& text) = 0;
  virtual void ShowCounts(int errors, int warnings, int lines, int messagesSuppressed,
                          int messagesReported, int warningsSuppressed) = 0;
  virtual void ShowProgress(const std::string& file, int percent) = 0;
  // Lets the windows handle what the user did meanwhile; called after
  // every source line.
  virtual void ProcessMessages() {}
};
void SetUserInterface(UserInterface* ui);
UserInterface& Ui();
void ShowErrorBox(const std::string& text);
void ShowWarningBox(const std::string& text);
// Sets AbortRequested and shows "Couldn't open <description> "<name>": <the
// system's reason for `error`>." (or that it is an input of the run). An
// output that could not be opened fails the whole run: no other output of
// it replaces an older file, and the error file tells the failure
// (OutputOpenFailure).
void ReportOpenFailure(const std::string& name, const std::string& description, int error = 0);

// The message of the first output of this run that could not be opened for
// a reason other than being an input of the run; empty when none.
const std::string& OutputOpenFailure();
// Opens an output that is put in place at the end. A name that could not
// take the finished file (a directory of that name) fails here, where the
// output is opened, and not only after the whole run.
bool OpenOutputFile(platform::AtomicFile& file, const std::string& name);

// Whether an error or listing file name stands for the console ("CON").
bool IsConsoleName(const std::string& name);
// A finished output that could not be put in place: a target that has
// turned out to be an input of the run is reported like one that cannot be
// opened; any other failure is a write error (IoFailure) that names the
// file and the system's reason.
void ReportCommitFailure(const platform::AtomicFile& file, const std::string& description);

// Whether an output of this run was refused when it was to be put in place
// (ReportCommitFailure): the run then keeps none of its outputs.
bool OutputRefusedAtCommit();
// Clears that mark, OutputOpenFailure() and the boxes shown, for a new run.
void ClearOutputRefusedAtCommit();

// The text of an output that could not be written: the description, the
// name in double quotes and the system's reason for `error`.
std::string WriteFailureText(const std::string& description, const std::string& name, int error);

// Source files of the run, in the order first opened; entry 0 is the main file.
struct SourceFileEntry {
  uint16_t number = 0;
  std::string name;        // the path as the user or the INCLUDE line gave it
  std::FILE* file = nullptr;
  uint32_t linesRead = 0;
  uint32_t totalLines = 0;
  int32_t fileSymbol = 0;  // index of its .file entry in the object file
};
SourceFileEntry* AddSourceFile(uint16_t number, const std::string& name);
std::string GetSourceFileName(int number);
SourceFileEntry* FindSourceFile(const std::string& name);
SourceFileEntry* SourceFileByNumber(int number);
const std::vector<std::unique_ptr<SourceFileEntry>>& SourceFiles();
void ClearLineCounts();
uint32_t TotalLines();
void FreeSourceFiles();

// Error file and listing file.
void OpenErrorFile(const std::string& name);
void CloseErrorFile(bool keep);
// Ends an error file not yet put in place with a line of `text` (a failure
// that stopped the run) and puts it in place; when its lines could not all
// be written (a full disk), it holds that line alone; when even that cannot
// be written, the older file stays as it was.
void CloseErrorFileWithFailure(const std::string& text);
// Writes the error file anew with a line of `text` alone: for a run whose
// outputs were all kept as they were (a rename that failed). When it cannot
// be written, the older file stays as it was.
void ReplaceErrorFileWithFailure(const std::string& text);
// Ends the error file of a run that was stopped (Cancel, a refused switch,
// an output found to be an input) and keeps none of its other outputs: its
// reports so far, the boxes the run showed and, after Cancel, "User Abort.";
// a run stopped before the file was opened writes it with those lines.
void CloseErrorFileOfStoppedRun();
void OpenListFile(const std::string& name);
void CloseListFile(bool keep);
bool ListFileNotConsole();

bool ListPageHeader(int needed);
void ListLine(const std::string& text);
void ListBlankLine();
void WriteListText(const std::string& text);
void SetListHeadings(const std::string& h1, const std::string& h2);
void FormatLocation();
std::string FormatLineNumber();
void ListSourceLine(const std::string& source);
void ListMemoryUsageMap();
void ListSummary();
int LinesLeftOnPage();  // lines left on the current page; -1 without paging
void SetMemoryMapOn(bool on);
// Line 1 of a listing page header, with the given page number.
std::string PageHeaderLine1(int page);

void InitLister();

}  // namespace harnex
