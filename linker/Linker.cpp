// The link object's life and the link pipeline.

#include "linker/Linker.h"

#include "linker/Invariant.h"
#include "linker/MapFile.h"
#include "objfile/UtError.h"
#include "objfile/host_name.h"
#include "platform/atomic_file.h"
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
  if (!mapSections(err)) {
    writeErrorMapFile();
    return false;
  }
  // The error map file stands for a link that fails in a later step. It is
  // taken as the regions stand after placement but written only when such a
  // step fails: a link that gets through them writes the full map in its
  // place, and one whose executable or map cannot be written leaves every
  // older file as it was.
  const std::string errorMap = cMapFile.empty() ? std::string() : errorMapText();
  if (!linkPlaced(err)) {
    storeErrorMapFile(errorMap);
    return false;
  }
  return writeOutputs();
}

bool Linker::linkPlaced(std::string& err) {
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
  return true;
}

bool Linker::writeOutputs() {
  // Each output reports its own failure, once; the batch then throws the
  // written ones away.
  platform::OutputBatch outputs;
  if (!cOutput.write()) return false;
  if (!cMapFile.empty() && !MapFile::write(cMapFile, cOutput, calcProgMemSize())) return false;
  if (outputs.commit()) return true;
  // A rename that failed; the outputs after it were thrown away.
  const bool executable = outputs.failed_target() == host_name(cOutputFile);
  const std::string& name = executable ? cOutputFile : cMapFile;
  const std::string message =
      outputs.failed_refused()
          ? "Output file '" + name + "' is an input of this run."
          : withReason(std::string("Could not write ") + (executable ? "Coff" : "map") + " file '" + name + "'.",
                       outputs.error());
  Error::report(Error::error, "Linker::run()", message, false);
  return false;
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
