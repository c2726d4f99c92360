// zorbind: reads object files and libraries under a linker command file and
// writes one executable object file and, when asked, a map file.

#include <cstdio>
#include <iostream>
#include <string>

#include "linker/Linker.h"
#include "linker/Parser.h"
#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "objfile/Version.h"
#include "platform/standard_streams.h"
#include "platform/temp_cleanup.h"

namespace {

// The master debug switch; 0 in a delivered build.
constexpr int kDebugMaster = 0;

const char* const kDebugSwitches[] = {
    "Coff::preWrite",          "Linker::mapSections",          "Linker::allocateAbsAssigned",
    "Linker::allocateAbsUnassigned", "Linker::allocateRelUnassigned",
    "Linker::allocateActUnassigned", "Linker::allocateRelAssigned", "Linker::relocateSymbols",
    "Linker::relocateLineInfo", "Coff::fixupAuxFcns",          "Linker::mergeStringTbls",
    "Linker::replaceStringTbl", "Linker::importLibraryMembers", "Linker::buildExtSymDef",
    "Linker::resolveExternals", "Linker::print",                "Linker::patchSections",
    "Linker::doPatchZunda",     "Linker::doPatchPelka",         "Linker::doPatchKesta",
    "Linker::doPatchMorva",     "Linker::doPatch",              "Linker::buildOutputScnNum",
    "Linker::buildOutputSymbolTbl", "Linker::buildRawData",     "Linker::buildOutputLineInfo",
    "Linker::buildOutputHole",  "MapFile::write",               "Linker::buildInterferenceGraph",
    "Linker::verifyRelocations",
};

int runLinker(int argc, char** argv) {
  Linker linker;
  Parser parser;

  Debug("debug", kDebugMaster);
  if (Debug("debug")) {
    for (const char* name : kDebugSwitches) Debug(name, 1);
    for (int i = 0; i < argc; ++i)
      std::cout << "_zorbind: argv[" << i << "]='" << argv[i] << "'\n";
  }

  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-q" || arg == "/q" || arg == "-Q" || arg == "/Q") Error::quiet(true);
  }
  if (!Error::isQuiet()) std::cout << Version::linker() << '\n' << Version::notice() << '\n';

  parser.parse(argc, argv, linker);

  std::string err;
  if (!linker.run(err)) {
    if (!err.empty()) Error::report(Error::error, "main()", err, false);
    Error::terminate(1);
  }
  // A link can go on past a counted error (a library whose members define
  // one symbol twice is still read) and write its executable; the run has
  // failed all the same.
  Error::terminate(Error::errors() > 0 ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  platform::hold_closed_standard_streams();
  platform::ignore_file_size_signal();
  Error::runProgram(runLinker, argc, argv);
}
