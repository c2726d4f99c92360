#pragma once
// Tool banners, the COD version text, the executable's version stamp and the
// notice line printed under each banner.

#include <cstdint>

class Version {
 public:
  static const char* linker();
  static const char* librarian();
  static const char* coff2cod();
  static const char* coff2cod_short();
  static const char* coff2hex();
  static uint32_t linker_stamp();
  static const char* notice();
};

// Start-up of the linker, the converters and the librarian. The quiet switch
// is looked for before anything is printed, so that it silences the banner too.

// Some argument from argv[first] on is "-q" or "/q", letter case ignored.
// The HEX converter and the librarian look at the program name too (first 0).
bool quietSwitchGiven(int argc, const char* const* argv, int first = 1);
// Unless the reporter is quiet: the banner line and the notice line, and an
// empty line after them when `emptyLine` (the librarian's banner).
void printBanner(const char* banner, bool emptyLine);
