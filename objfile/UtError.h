#pragma once
// The reporter of the linker, the converters and the librarian: counts errors
// and warnings, prints them on standard output unless quiet (warnings only in
// verbose mode), prints the totals and ends the process.

#include <cstdint>
#include <sstream>
#include <string>

class Error {
 public:
  enum Type { error = 0, warning = 1 };

  static void verbose(bool flag) { cVerbose = flag; }
  static void quiet(bool flag) { cQuiet = flag; }
  static bool isQuiet() { return cQuiet; }
  static int32_t errors() { return cErrors; }
  static int32_t warnings() { return cWarnings; }

  // Counts and prints one report; `origin` names the reporting operation and
  // is never printed. A fatal report ends the process through terminate(1).
  static void report(Type type, const std::string& origin, const std::string& message, bool fatal);
  // The same for a message built in a stream: its text up to the first NUL;
  // the stream is emptied afterwards.
  static void report(Type type, const std::string& origin, std::ostringstream& message, bool fatal);

  // Prints the totals unless quiet and ends the process with `status`, or
  // with 1 when an error was counted.
  [[noreturn]] static void terminate(int status);

  // Runs a program's whole run, `run`, and ends the process with the status
  // it returns. A run whose memory runs out ends as a failed one, "Out of
  // memory.", the totals and status 1, where the allocation failed (or where
  // a std::bad_alloc thrown by the run is caught): its temporary files are
  // removed and every older output is as it was (platform/memory.h).
  [[noreturn]] static void runProgram(int (*run)(int, char**), int argc, char** argv);

 private:
  static int32_t cErrors;
  static int32_t cWarnings;
  static bool cVerbose;
  static bool cQuiet;
};

// A message of a failed write, a sentence ending in '.', with the system's
// reason for the failure (an errno; 0 reads as an I/O error) put before its
// end: "Could not write hex file 'a.hex': File too large."
std::string withReason(const std::string& message, int error);

// The file rule of the run (platform/run_files.h) in this reporter's words:
// claims `name` as an output of the run, or, when it is the same file as an
// input of the run, reports that as an error from `origin` and gives false.
bool claimOutputFile(const std::string& origin, const std::string& name);
