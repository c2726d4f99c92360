#pragma once
// The COD file model: directories, code blocks and every table of the file,
// with the layout pass that numbers the blocks, the writer, and the reader
// that builds a model back from a file.
//
// Using it to write: add at least one directory, and for every directory a
// line list, a memory-map list and a code-block map (element k of each
// belongs to directory k); fill the first directory's texts; then call
// preWrite() and write(). Using it to read: Cod::make(file name).

#include <cstdio>
#include <ctime>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cod/CodRecords.h"

namespace cod {

class Cod {
 public:
  Cod() = default;
  virtual ~Cod() = default;
  Cod(const Cod&) = default;
  Cod& operator=(const Cod&) = default;

  // Lays the file out: numbers the code blocks and every table in file order
  // and sets the first directory's date and time from the current local time.
  void preWrite();
  // The same with a given local time (the date and time stored in the file).
  void preWrite(const std::tm& when);

  // Writes the file named by the first directory's Source. True when every
  // block was written; false after an error report, and then no file is
  // left under the name (an older file of that name stays as it was).
  bool write();
  // The same under an explicit file name.
  bool write(const std::string& fileName);

  // The number of blocks the file takes, as the last preWrite() counted.
  int blockCount() const { return cBlockCount; }

  // Reads a COD file into a new model; null after an error report.
  static std::unique_ptr<Cod> make(const std::string& fileName);

  // Debug dump of the whole model.
  void print(std::ostream& os) const;

  // The model. Element k of the per-directory vectors belongs to directory k.
  std::vector<Directory> cDirectory;
  std::list<Symbol> cSymbol;
  std::list<SourceName> cSourceName;
  std::vector<std::vector<LineInfo>> cLineInfoTable;  // one record per listing row
  std::vector<std::list<MemoryMap>> cMemoryMapList;
  std::list<LongSymbol> cLongSymbol;
  std::list<LocalGroup> cLocalGroup;
  std::list<DebugMsg> cDebugMsg;
  std::vector<std::map<int, Block>> cRawDataMap;  // key: Index position 0..127

  // Block builders of the writer, each replacing the content of `blocks`.
  static void makeLongSymbolBlockList(const std::list<LongSymbol>& symbols,
                                      std::list<Block>& blocks);
  static void makeDebugMsgBlockList(const std::list<DebugMsg>& messages, std::list<Block>& blocks);
  static void makeLocalGroupBlockList(const std::list<LocalGroup>& groups,
                                      std::list<Block>& blocks);
  static void makeRawDataBlockList(const std::map<int, Block>& code, std::list<Block>& blocks);

  // Reader callbacks: each appends a copy of the record.
  static void makeSymbolHook(void* cod, const Symbol& s);
  static void makeSourceNameHook(void* cod, const SourceName& s);
  static void makeLongSymbolHook(void* cod, const LongSymbol& s);
  static void makeLocalGroupHook(void* cod, const LocalGroup& g);
  static void makeDebugMsgHook(void* cod, const DebugMsg& m);
  static void makeLineInfoHook(void* list, const LineInfo& l);
  static void makeMemoryMapHook(void* list, const MemoryMap& m);

 private:
  static bool writeBlockList(std::FILE* file, const std::string& fileName,
                             const std::list<Block>& blocks, const std::string& what);

  int cBlockCount = 0;
};

}  // namespace cod
