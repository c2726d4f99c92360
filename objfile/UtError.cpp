#include "objfile/UtError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "objfile/host_name.h"
#include "platform/atomic_file.h"
#include "platform/memory.h"
#include "platform/run_files.h"

int32_t Error::cErrors = 0;
int32_t Error::cWarnings = 0;
bool Error::cVerbose = false;
bool Error::cQuiet = false;

void Error::report(Type type, const std::string& /*origin*/, const std::string& message, bool fatal) {
  if (type == warning) {
    ++cWarnings;
    if (!cQuiet && cVerbose) std::cout << "Warning - " << message << '\n';
  } else {
    ++cErrors;
    if (!cQuiet) std::cout << "Error - " << message << '\n';
  }
  if (!cQuiet) std::cout.flush();
  if (fatal) terminate(1);
}

void Error::report(Type type, const std::string& origin, std::ostringstream& message, bool fatal) {
  std::string text = message.str();
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  message.str(std::string());
  message.clear();
  report(type, origin, text, fatal);
}

void Error::terminate(int status) {
  // A run that counted an error has failed, whatever its caller thought:
  // a listing of a library with a symbol defined twice still lists it, but
  // does not end as a success.
  if (cErrors > 0 && status == 0) status = 1;
  if (!cQuiet) {
    std::cout.flush();
    std::cout << "Errors    : " << cErrors << '\n';
    if (cVerbose) std::cout << "Warnings  : " << cWarnings << '\n';
    std::cout << '\n';
    std::cout.flush();
  }
  std::exit(status);
}

void Error::runProgram(int (*run)(int, char**), int argc, char** argv) {
  // The message is made without allocating: the text fits a string's own room.
  platform::end_program_when_memory_runs_out([] { report(error, "main()", "Out of memory.", true); });
  int status = 1;
  try {
    // A run that returns has said what it had to (a usage text has no totals).
    status = run(argc, argv);
  } catch (const std::bad_alloc&) {
    report(error, "main()", "Out of memory.", true);
  }
  std::cout.flush();
  std::exit(status);
}

bool claimOutputFile(const std::string& origin, const std::string& name) {
  if (platform::claim_output_file(host_name(name)) != platform::OutputTarget::input) return true;
  Error::report(Error::error, origin, "Output file '" + name + "' is an input of this run.", false);
  return false;
}

std::string withReason(const std::string& message, int error) { return platform::with_reason(message, error); }
