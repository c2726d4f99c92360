/*
 * Reads the command line into a format, a list of address ranges and one file name, then loads the
 * executable, has the converter gather its bytes and writes them as HEX. A faulty command line
 * returns 1 from plimboMain(). Once parsing has succeeded the outcome goes to Error::terminate()
 * instead, with 0 only if the files were written.
 */
#include "hex/PlimboMain.h"

#include <cctype>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "hex/Hexfile.h"
#include "hex/coff2hex.h"
#include "objfile/Coff.h"
#include "objfile/UtError.h"
#include "objfile/UtMisc.h"
#include "objfile/Version.h"

namespace {

const char* const USAGE =
    "Usage: plimbo [/a <hexformat>] [/r 0xBBBB-0xEEEE]... [/q] <coffFile>\n"
    "   where, <hexformat> is {INHX32, INHX8S, INHX8M} \n"
    "          0xBBBB is the beginning program memory address of a range to include\n"
    "          0xEEEE is the ending program memory address of a range to include\n"
    "   If no /r option is present, all rom sections will be included.\n";

int usage() {
  if (!Error::isQuiet()) std::cout << USAGE << std::endl;
  return 1;
}

int complain(const char* line) {
  if (!Error::isQuiet()) std::cout << line << std::endl;
  return 1;
}

}  // namespace

int plimboMain(int argc, char** argv) {
  // Settled before the loop, so that usage() and complain() are already silent when the faulty
  // word stands before the quiet switch.
  if (quietSwitchGiven(argc, argv, 0)) Error::quiet(true);
  printBanner(Version::coff2hex(), false);

  Hex::HexFormat format = Hex::INHX32;
  std::vector<AddrRange> ranges;
  std::string coffName;
  bool haveName = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/'))
      arg[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    if (arg == "-r" || arg == "/r") {
      if (i + 1 >= argc) return usage();
      std::vector<std::string> ends = split(argv[++i], '-');
      // Equal ends pass and select a single address; a text with no dash, or with two, does not
      // give two parts and is refused.
      if (ends.size() != 2 || str2ul(ends[1]) < str2ul(ends[0]))
        return complain("/r requires 0xBBBB-0xEEEE where 0xEEEE >= 0xBBBB");
      ranges.emplace_back(str2ul(ends[0]), str2ul(ends[1]));
    } else if (arg == "-q" || arg == "/q") {
      // Taken by the pre-scan.
    } else if (arg == "-v" || arg == "/v") {
      Error::verbose(true);
    } else if (arg == "-a" || arg == "/a") {
      const std::string value = i + 1 < argc ? argv[++i] : "";
      if (value == "INHX32") {
        format = Hex::INHX32;
      } else if (value == "INHX8S") {
        format = Hex::INHX8S;
      } else if (value == "INHX8M") {
        format = Hex::INHX8M;
      } else {
        return complain("-a switch requires {INHX32, INHX8S, INHX8M}");
      }
    } else {
      if (haveName) return usage();
      // Taken from argv, since arg may have had its second character lowered: "/Work/a.cof" would
      // become "/work/a.cof".
      coffName = argv[i];
      haveName = true;
    }
  }
  if (!haveName) return usage();

  bool written = false;
  {
    // The converter needs neither relocations nor line numbers.
    std::unique_ptr<Coff> coff = Coff::makeExecutable(coffName, 0);
    if (!coff) Error::terminate(1);
    if (format == Hex::INHX8S && coff->cOptHdr.rom_width_bits == 8) {
      coff.reset();
      Error::report(Error::error, "main()", "split hex file format not supported for this family", true);
    }
    // The converter owns the Hex that transform() answers, so writing has to finish inside this
    // block. A null answer leaves written false and the exit status 1.
    coff2hex converter;
    Hex* hex = converter.transform(*coff, ranges);
    if (hex != nullptr) written = hex->write(format);
  }
  Error::terminate(written ? 0 : 1);
}
