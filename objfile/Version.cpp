/*
 * Supplies the fixed tool texts and prints the start-up banner. quietSwitchGiven() only reports
 * the switch; printBanner() asks the reporter, so Error::quiet() has to be set between the two for
 * the switch to take effect.
 */
#include "objfile/Version.h"

#include <iostream>

#include "objfile/UtError.h"

const char* Version::linker() { return "Zorbind 4.00, Linker"; }
const char* Version::librarian() { return "Zorarc 4.00, Librarian"; }
const char* Version::coff2cod() { return "Tessary 4.00, COFF to COD File Converter"; }
const char* Version::coff2cod_short() { return "Tessary 4.00"; }
const char* Version::coff2hex() { return "Plimbo 4.00, COFF to HEX File Converter"; }
uint32_t Version::linker_stamp() { return 40000; }
const char* Version::notice() { return "Copyright (c) Quarnel.  All rights reserved."; }

bool quietSwitchGiven(int argc, const char* const* argv, int first) {
  for (int i = first < 0 ? 0 : first; i < argc; ++i) {
    const char* a = argv[i];
    // The tests run left to right and stop at the terminator, so short arguments are not read past
    // their end; "-quiet" does not match.
    if (a != nullptr && (a[0] == '-' || a[0] == '/') && (a[1] == 'q' || a[1] == 'Q') && a[2] == '\0') return true;
  }
  return false;
}

void printBanner(const char* banner, bool emptyLine) {
  if (Error::isQuiet()) return;
  std::cout << banner << '\n' << Version::notice() << '\n';
  if (emptyLine) std::cout << '\n';
  std::cout.flush();
}
