/*
 * Ties the parser to the archiver: parse() stores the command there, then run() carries it out and
 * decides the exit status.
 */
#include "librarian/ZorarcMain.h"

#include "librarian/ArParser.h"
#include "librarian/Archiver.h"
#include "objfile/UtError.h"
#include "objfile/Version.h"

void zorarcMain(int argc, char** argv) {
  Archiver archiver;
  if (quietSwitchGiven(argc, argv, 0)) Error::quiet(true);
  printBanner(Version::librarian(), true);
  ArParser parser;
  parser.parse(argc, argv, archiver);
  Error::terminate(archiver.run() ? 0 : 1);
}
