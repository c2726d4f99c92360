// The link object's life and the link pipeline.

#include "linker/Linker.h"

#include "linker/Invariant.h"
#include "linker/MapFile.h"
#include "objfile/UtError.h"
#include "objfile/host_name.h"
#include "platform/run_files.h"

Linker::Linker() { cOutput.preWrite(); }

// Inputs and libraries go before the regions, whose pointers nothing owns.
Linker::~Linker() {
  for (auto& coff : cCoff) coff.reset();
  for (auto& archive : cArchives) archive.reset();
}

std::string Linker::inputKey(size_t index) { return std::to_string(index); }

bool Linker::run(std::string& err) {
  if (cOutputFile.empty()) cOutputFile = "a.out";
  // The map file written over the executable (or the other way round)
  // would leave one of them lost: such a run is refused at once.
  if (!cMapFile.empty() && platform::same_output_file(host_name(cOutputFile), host_name(cMapFile))) {
    err = "Output file '" + cOutputFile + "' and map file '" + cMapFile + "' are the same file.";
    return false;
  }

  if (!buildCoffs(err) || !buildLibs(err) || !importLibraryMembers(err)) return false;
  // Every input has been read: an output that is one of them (the same file
  // under any name) is refused before anything is written.
  for (const std::string* name : {&cOutputFile, &cMapFile}) {
    if (!name->empty() && !claimOutputFile("Linker::run()", *name)) return false;
  }
  if (!verifyProcessor(err) || !verifyConfigurationSettings(err)) return false;
  if (!buildSectionAttribs(err) || !verifySectionDesc(err)) return false;
  mergeStringTbls();
  if (!buildExtSymDef(err) || !buildExtRefDef(err)) {
    writeErrorMapFile();
    return false;
  }
  if (actRecScnExists()) {
    buildCallGraph();
    buildInterferenceGraph();
    buildScnActivationRecordMap();
  }
  bool placed = mapSections(err);
  writeErrorMapFile();
  if (!placed) return false;

  if (!loadSections(err) || !buildInitTable(err) || !relocateSymbols(err) ||
      !relocateLineInfo(err) || !resolveExternals(err) || !verifyRelocations(err) ||
      !patchSections(err))
    return false;
  if (!buildOutputScnNum(err) || !buildOutputSymbolTbl(err) || !buildOutputRawData(err) ||
      !buildOutputLineInfo(err) || !addInitScnNames(err) || !buildOutputScnHdrs(err) ||
      !buildOutputHdrs(err))
    return false;
  buildOutputHoles();

  cOutput.preWrite();
  if (!cOutput.verify()) {
    err = "Internal Coff output file is corrupt.";
    return false;
  }
  if (!cOutput.write()) return false;
  if (cMapFile.empty()) return true;
  return MapFile::write(cMapFile, cOutput, calcProgMemSize());
}

uint32_t Linker::calcProgMemSize() const {
  uint32_t total = 0;
  for (const auto& page : cCodePage) total += page.size();
  return total;
}

unsigned Linker::bytesPerLocation(MemType type) const {
  LINKER_ASSERT(type == rom || type == ram);
  uint16_t width = type == rom ? cRomWidthBits : cRamWidthBits;
  LINKER_ASSERT(width != 0);
  return (width + 7u) / 8u;
}
