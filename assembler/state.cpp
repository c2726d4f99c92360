/*
 * Holds the options and state the whole assembler shares, resets them along with the other modules
 * for a new run, and builds the version text in its plain, padded and trimmed forms.
 */
#include "assembler/state.h"

#include "assembler/defines.h"
#include "assembler/handlers.h"
#include "assembler/image.h"
#include "assembler/objwriter.h"
#include "assembler/report.h"
#include "assembler/symbols.h"
#include "assembler/tables.h"

namespace harnex {

AsmOptions opt;
AsmState st;

namespace {
const char* const kMajor = "5";
const char* const kMinor = "00";
const char* const kRevision = "";
const char* const kSuffix = "";
}  // namespace

std::string VersionString() {
  std::string v = std::string(kMajor) + "." + kMinor;
  if (*kRevision != '\0') v += std::string(".") + kRevision;
  return v;
}

std::string LongVersionText() {
  std::string v = " " + VersionString() + kSuffix;
  // Longer text is cut off at 21 characters, leading space included.
  if (v.size() > 21) v.resize(21);
  return v;
}

std::string GetVersionText() {
  std::string v = LongVersionText();
  size_t start = v.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  size_t end = v.find(' ', start);
  return v.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// opt and st are replaced before the Init calls, so that whatever those set in them is not wiped
// again.
void InitProgramState() {
  FreeSourceFiles();
  opt = AsmOptions();
  st = AsmState();
  InitLister();
  InitSymbols();
  FreeDefineTable();
  ResetInstructionSet();
  InitProcessorSelection();
  InitImage();
  InitObjectWriter();
  InitConfigState();
}

}  // namespace harnex
