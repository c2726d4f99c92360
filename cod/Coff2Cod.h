#pragma once
// The executable-to-COD transform: fills its own COD model from an
// executable object file (program bytes, memory map, source names, symbols)
// and, as its last step, writes the listing with disassembly, which also
// makes the model's line records.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cod/Cod.h"
#include "cod/LstLine.h"
#include "objfile/Coff.h"

namespace cod {

class Coff2Cod : public Cod {
 public:
  Coff2Cod() = default;

  // Fills the model from `coff` and, unless `noListing`, writes the listing
  // with `pageLength` rows a page (0: no page breaks). This object as its
  // Cod after success; null after an error report.
  Cod* transform(Coff& coff, int pageLength, bool noListing);

  // Where the COD file and the listing go: the executable's directory part,
  // its base name and ".cod" or ".lst". Set by transform().
  const std::string& codPath() const { return cCodPath; }
  const std::string& listPath() const { return cListPath; }

 private:
  bool findDevice(Coff& coff);
  void createDirectory(Coff& coff);
  bool createRawDataAndMemoryMap(Coff& coff);
  bool createSourceFileInfo(Coff& coff);
  void createSymbolTables(Coff& coff);

  // The listing (CodListing.cpp).
  void buildLineMap(Coff& coff);
  // Notes every source file the listing reads as an input of the run, so
  // that no output is written over one (by any of its names).
  void noteListedSources(Coff& coff);
  bool createListFile(Coff& coff);
  bool getNextFileIndex(Coff& coff, unsigned long& index);
  bool getEofIndex(Coff& coff, unsigned long& index);
  bool hasInclude(Coff& coff, unsigned long index, unsigned long line);
  void updateListOn(Coff& coff, unsigned long index, unsigned long line);
  void lstBanner(bool first);
  void doBanner();
  // Lists the next file from `index` on with the files it includes; false
  // after a reported error (a source that exists but cannot be read).
  bool doNextFile(Coff& coff, unsigned long& index);
  void classifyEntries(Coff& coff);
  void codeColumns(Coff& coff, const LstLine& entry, uint8_t& wordsToPass, std::string& value,
                   std::string& disassembly);
  void writeListLine(const std::string& text);
  // Writes the row in cRow; and whether the listing may take more source
  // lines (past its bound, the line that says so, once).
  void writeRow();
  bool listingRoom();
  void addLineRecord(uint32_t address, const LineInfo& record);

  bool cListOn = true;
  int32_t cPageLength = 0;
  int32_t cRowCount = 0;
  std::string cSourceLine;
  std::string cRow;
  std::FILE* cListFile = nullptr;  // the listing while it is written
  // Bytes of the listing so far, and whether it has stopped at its bound.
  std::uint64_t cListBytes = 0;
  bool cListStopped = false;
  std::map<int32_t, int32_t> cFileNumber;  // .file index -> source-file number
  // .file index -> its entries by line number; the entries of one line in
  // the order they were added.
  std::map<int32_t, std::vector<LstLine>> cLine;

  // Device facts of the executable.
  int cInstSet = 0;
  uint32_t cBytesPerAddress = 0;  // U: bytes per program-memory address
  bool cExtended = false;

  // What each symbol-table entry is to the listing's scans.
  enum EntryKind { ENTRY_AUX, ENTRY_OTHER, ENTRY_FILE, ENTRY_EOF, ENTRY_LIST, ENTRY_NOLIST };
  std::vector<EntryKind> cEntryKind;
  // The index the listing's per-line questions are answered from, built once
  // with the kinds so that no question walks the entries of a file: for
  // each entry the first ".file" or ".eof" entry at or after it (the entry
  // count when there is none), and the ".list" and ".nolist" entries by that
  // stop and their line, in entry order.
  std::vector<std::size_t> cNextStop;
  std::map<std::pair<std::size_t, uint32_t>, std::vector<std::size_t>> cListMarks;

  std::string cCodPath;
  std::string cListPath;
  std::string cTimestamp;  // of the listing, as ctime() renders it
};

}  // namespace cod
