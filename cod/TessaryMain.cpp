#include "cod/TessaryMain.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "cod/Coff2Cod.h"
#include "objfile/Coff.h"
#include "objfile/UtError.h"
#include "objfile/Version.h"
#include "platform/atomic_file.h"

namespace cod {

namespace {

const char* const USAGE = "Usage: tessary [-n, /n <listingPageLength>] [-d, /d] [-q, /q] <coffFile>";

// The page length: decimal digits, a count of rows (0 for no page breaks).
// Anything else (a sign, a word, an empty text) is refused; a number beyond
// the range of the page length is held at its end.
bool pageLengthValue(const std::string& text, int32_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  int64_t rows = 0;
  for (char c : text) {
    rows = rows * 10 + (c - '0');
    if (rows > INT32_MAX) rows = INT32_MAX;
  }
  value = static_cast<int32_t>(rows);
  return true;
}

[[noreturn]] void usage(bool quiet) {
  if (!quiet) std::cout << USAGE << std::endl;
  std::exit(1);
}

}  // namespace

void tessaryMain(int argc, char** argv) {
  const bool quiet = quietSwitchGiven(argc, argv);
  if (quiet) Error::quiet(true);
  printBanner(Version::coff2cod(), false);

  int32_t pageLength = 0;
  bool pageLengthGiven = false;
  bool noListing = false;
  std::string coffName;
  for (int i = 1; i < argc; ++i) {
    const std::string given = argv[i];
    std::string arg = given;
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/'))
      arg[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    if (arg == "-n" || arg == "/n") {
      if (i + 1 >= argc) usage(quiet);
      if (!pageLengthValue(argv[++i], pageLength)) usage(quiet);
      pageLengthGiven = true;
    } else if (arg == "-q" || arg == "/q") {
      // Taken by the first pass.
    } else if (arg == "-v" || arg == "/v") {
      Error::verbose(true);
    } else if (arg == "-d" || arg == "/d") {
      noListing = true;
    } else {
      // An empty argument before the name leaves it empty; any other word
      // once the name is known is a second file name.
      if (!coffName.empty()) usage(quiet);
      coffName = given;
    }
  }
  if (coffName.empty()) usage(quiet);

  if (noListing && pageLengthGiven)
    Error::report(Error::warning, "main()", "no listing file generated: /n switch ignored", false);

  // Only the listing reads line numbers; no step reads relocations.
  std::unique_ptr<Coff> coff = Coff::makeExecutable(coffName, noListing ? 0u : unsigned{Coff::READ_LINE_NUMBERS});
  if (!coff) Error::terminate(1);

  // The listing is written as the Cod file is made, the Cod file after it:
  // neither replaces an older file before both have been written. An exit
  // takes the temporary files of the batch away.
  platform::OutputBatch outputs;
  Coff2Cod converter;
  Cod* cod = converter.transform(*coff, pageLength, noListing);
  if (cod == nullptr) Error::terminate(1);
  cod->preWrite();
  if (!cod->write(converter.codPath())) Error::terminate(1);
  if (!outputs.commit()) {
    Error::report(Error::error, "main()",
                  outputs.failed_refused()
                      ? "Output file '" + outputs.failed_target() + "' is an input of this run."
                      : withReason("Could not write file '" + outputs.failed_target() + "'.", outputs.error()),
                  false);
    Error::terminate(1);
  }
  coff.reset();
  Error::terminate(0);
}

}  // namespace cod
