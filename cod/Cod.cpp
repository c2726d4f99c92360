// The layout pass and the writer of the COD model.

#include "cod/Cod.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <type_traits>

#include "cod/CodLayout.h"
#include "cod/CodReport.h"
#include "objfile/UtError.h"
#include "platform/atomic_file.h"
#include "platform/output_place.h"

namespace cod {

namespace {

int blocksFor(std::size_t records, std::size_t perBlock) {
  return static_cast<int>((records + perBlock - 1) / perBlock);
}

// Blocks that variable-size records take: a record never crosses the end of
// a block but may end exactly on its last byte.
template <class Container>
int variableBlocks(const Container& records) {
  int blocks = 0;
  std::size_t fill = 0;
  for (const auto& r : records) {
    std::size_t len = layout::recordSize(r);
    if (blocks == 0) blocks = 1;
    if (fill + len > BLOCK_SIZE) {
      ++blocks;
      fill = 0;
    }
    fill += len;
  }
  return blocks;
}

std::size_t localEntries(const std::list<LocalGroup>& groups) {
  std::size_t n = 0;
  for (const LocalGroup& g : groups) n += 1 + g.Symbols.size();
  return n;
}

// Gives a table its block range from the running counter when it has blocks.
void placeTable(int& counter, int blocks, uint16_t& first, uint16_t& last) {
  if (blocks == 0) return;
  first = static_cast<uint16_t>(counter);
  last = static_cast<uint16_t>(counter + blocks - 1);
  counter += blocks;
}

// The same for a per-directory table, which is cleared when empty.
void placeSegmentTable(int& counter, int blocks, uint16_t& first, uint16_t& last) {
  first = 0;
  last = 0;
  placeTable(counter, blocks, first, last);
}

// Encodes records one after the other into blocks; a record that would
// cross the end of a block starts the next one, and the rest of a block
// stays zero.
class BlockPacker {
 public:
  explicit BlockPacker(std::list<Block>& blocks) : blocks_(blocks) { blocks_.clear(); }

  template <class Record>
  void add(const Record& record, std::size_t len) {
    if (fill_ + len > BLOCK_SIZE) {
      blocks_.push_back(block_);
      block_ = Block();
      fill_ = 0;
    }
    layout::encode(record, block_.bytes.data() + fill_);
    fill_ += len;
    used_ = true;
  }

  // Keeps the last block, when any record was added.
  void finish() {
    if (used_) blocks_.push_back(block_);
  }

 private:
  std::list<Block>& blocks_;
  Block block_;
  std::size_t fill_ = 0;
  bool used_ = false;
};

// Packs fixed-size records into blocks: as many as fit, none across the end
// of a block, the rest of a block zero.
template <class Container, class Iterator, class Record>
void makeBlockList(const Container& items, Iterator& position, Record& scratch,
                   std::list<Block>& blocks) {
  constexpr std::size_t size = layout::RecordSize<Record>::value;
  BlockPacker packer(blocks);
  for (position = items.begin(); position != items.end(); ++position) {
    scratch = *position;
    packer.add(scratch, size);
  }
  packer.finish();
}

template <class Container>
void packFixed(const Container& items, std::list<Block>& blocks) {
  typename Container::const_iterator position;
  typename Container::value_type scratch;
  makeBlockList(items, position, scratch, blocks);
}

// Packs variable-size records with the same rule as variableBlocks().
template <class Container>
void packVariable(const Container& records, std::list<Block>& blocks) {
  BlockPacker packer(blocks);
  for (const auto& r : records) packer.add(r, layout::recordSize(r));
  packer.finish();
}

}  // namespace

void Cod::preWrite() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  preWrite(local);
}

void Cod::preWrite(const std::tm& when) {
  const std::size_t dirs = cDirectory.size();
  if (dirs == 0) {
    cBlockCount = 0;
    return;
  }
  Directory& first = cDirectory.front();

  // Block counts of the parts of the file.
  const int symbolBlocks = blocksFor(cSymbol.size(), BLOCK_SIZE / layout::SYMBOL_SIZE);
  const int nameBlocks = blocksFor(cSourceName.size(), BLOCK_SIZE / layout::SOURCE_NAME_SIZE);
  const int localBlocks = blocksFor(localEntries(cLocalGroup), BLOCK_SIZE / layout::LOCAL_ENTRY_SIZE);
  const int longBlocks = variableBlocks(cLongSymbol);
  const int messageBlocks = variableBlocks(cDebugMsg);

  // Block numbers, in the order the writer puts the parts into the file.
  int counter = static_cast<int>(dirs);
  for (std::size_t k = 0; k < dirs && k < cRawDataMap.size(); ++k) {
    for (const auto& [i, block] : cRawDataMap[k]) {
      if (i >= 0 && i < INDEX_ENTRIES) cDirectory[k].Index[i] = static_cast<uint16_t>(counter);
      ++counter;
    }
  }
  for (std::size_t k = 0; k + 1 < dirs; ++k) cDirectory[k].NextDir = static_cast<uint16_t>(k + 1);

  placeTable(counter, symbolBlocks, first.SymTab, first.SymEnd);
  placeTable(counter, nameBlocks, first.NamTab, first.NamEnd);
  for (std::size_t k = 0; k < dirs; ++k) {
    std::size_t lines = k < cLineInfoTable.size() ? cLineInfoTable[k].size() : 0;
    placeSegmentTable(counter, blocksFor(lines, BLOCK_SIZE / layout::LINE_INFO_SIZE),
                      cDirectory[k].LineTab, cDirectory[k].LineEnd);
  }
  placeTable(counter, localBlocks, first.LocalVars, first.LocalEnd);
  for (std::size_t k = 0; k < dirs; ++k) {
    std::size_t ranges = k < cMemoryMapList.size() ? cMemoryMapList[k].size() : 0;
    placeSegmentTable(counter, blocksFor(ranges, BLOCK_SIZE / layout::MEMORY_MAP_SIZE),
                      cDirectory[k].MemMapOfs, cDirectory[k].MemMapEnd);
  }
  placeTable(counter, longBlocks, first.LSymTab, first.LSymEnd);
  placeTable(counter, messageBlocks, first.MessTab, first.MessEnd);
  cBlockCount = counter;

  // Date and time of writing, in the C locale the program runs in.
  char text[64];
  std::size_t n = std::strftime(text, sizeof text, "%d%b%y", &when);
  setCountedText(first.DateLen, first.Date, std::string_view(text, n));
  n = std::strftime(text, sizeof text, "%H%M", &when);
  unsigned hhmm = 0;
  for (std::size_t i = 0; i < n; ++i) hhmm = hhmm * 10 + static_cast<unsigned>(text[i] - '0');
  first.Time = static_cast<uint16_t>(hhmm);
}

bool Cod::write() {
  if (cDirectory.empty()) return write(std::string());
  const Directory& first = cDirectory.front();
  return write(countedText(first.SourceLen, first.Source));
}

bool Cod::write(const std::string& fileName) {
  static const char* const where = "Cod::write()";
  if (cDirectory.empty()) {
    reportError(where, "Cod file '" + fileName + "' has no directory to write.");
    return false;
  }
  if (cBlockCount > layout::MAX_BLOCKS) {
    std::ostringstream msg;
    msg << "Cod file '" << fileName << "' would need " << cBlockCount
        << " blocks, more than the " << layout::MAX_BLOCKS << " a Cod file can address.";
    reportError(where, msg.str());
    return false;
  }

  if (!fileName.empty() && !claimOutputFile(where, fileName)) return false;
  platform::AtomicFile out;
  if (fileName.empty() || !platform::output_can_be_created(fileName) || !out.open(fileName)) {
    reportError(where, platform::with_reason("Could not open Cod file '" + fileName + "' for writing.",
                                             fileName.empty() ? ENOENT : errno));
    return false;
  }
  std::FILE* file = out.stream();

  for (const Directory& d : cDirectory) {
    Block image;
    layout::encode(d, image.bytes.data());
    if (std::fwrite(image.bytes.data(), 1, BLOCK_SIZE, file) != BLOCK_SIZE) {
      reportError(where, withReason("Could not write directory in Cod file '" + fileName + "'.", out.write_error()));
      return false;
    }
  }

  const std::size_t dirs = cDirectory.size();
  auto perDirectory = [dirs](const auto& vec, std::size_t k) {
    using List = typename std::decay_t<decltype(vec)>::value_type;
    static const List none;
    return k < vec.size() && k < dirs ? std::cref(vec[k]) : std::cref(none);
  };

  std::list<Block> blocks;
  for (std::size_t k = 0; k < dirs; ++k) {
    makeRawDataBlockList(perDirectory(cRawDataMap, k), blocks);
    if (!writeBlockList(file, fileName, blocks, "code")) return false;
  }
  packFixed(cSymbol, blocks);
  if (!writeBlockList(file, fileName, blocks, "symbol")) return false;
  packFixed(cSourceName, blocks);
  if (!writeBlockList(file, fileName, blocks, "source name")) return false;
  for (std::size_t k = 0; k < dirs; ++k) {
    packFixed(perDirectory(cLineInfoTable, k).get(), blocks);
    if (!writeBlockList(file, fileName, blocks, "line info")) return false;
  }
  makeLocalGroupBlockList(cLocalGroup, blocks);
  if (!writeBlockList(file, fileName, blocks, "local group")) return false;
  for (std::size_t k = 0; k < dirs; ++k) {
    packFixed(perDirectory(cMemoryMapList, k).get(), blocks);
    if (!writeBlockList(file, fileName, blocks, "memory map")) return false;
  }
  makeLongSymbolBlockList(cLongSymbol, blocks);
  if (!writeBlockList(file, fileName, blocks, "long symbol")) return false;
  makeDebugMsgBlockList(cDebugMsg, blocks);
  if (!writeBlockList(file, fileName, blocks, "debug msg")) return false;

  if (!out.commit()) {
    // The last buffered bytes meet a full disk only here.
    const std::string failure = "Could not write Cod file '" + fileName + "'.";
    reportError(where, out.refused() ? failure : withReason(failure, errno));
    return false;
  }
  return true;
}

bool Cod::writeBlockList(std::FILE* file, const std::string& fileName,
                         const std::list<Block>& blocks, const std::string& what) {
  for (const Block& b : blocks) {
    errno = 0;
    if (std::fwrite(b.bytes.data(), 1, BLOCK_SIZE, file) != BLOCK_SIZE) {
      reportError("Cod::writeBlockList()",
                  withReason("Could not write " + what + " block in Cod file '" + fileName + "'.", errno));
      return false;
    }
  }
  return true;
}

void Cod::makeRawDataBlockList(const std::map<int, Block>& code, std::list<Block>& blocks) {
  blocks.clear();
  for (const auto& [i, block] : code) blocks.push_back(block);
}

void Cod::makeLongSymbolBlockList(const std::list<LongSymbol>& symbols, std::list<Block>& blocks) {
  packVariable(symbols, blocks);
}

void Cod::makeDebugMsgBlockList(const std::list<DebugMsg>& messages, std::list<Block>& blocks) {
  packVariable(messages, blocks);
}

// Header entries and local symbols, 32 entries to a block; a group that does
// not fit runs on into the next block without a second header.
void Cod::makeLocalGroupBlockList(const std::list<LocalGroup>& groups, std::list<Block>& blocks) {
  blocks.clear();
  Block block;
  std::size_t fill = 0;
  auto room = [&]() {
    if (fill + layout::LOCAL_ENTRY_SIZE > BLOCK_SIZE) {
      blocks.push_back(block);
      block = Block();
      fill = 0;
    }
  };
  for (const LocalGroup& g : groups) {
    room();
    layout::encodeLocalHeader(g.StartAddr, g.EndAddr, block.bytes.data() + fill);
    fill += layout::LOCAL_ENTRY_SIZE;
    for (const Symbol& s : g.Symbols) {
      room();
      layout::encode(s, block.bytes.data() + fill);
      fill += layout::LOCAL_ENTRY_SIZE;
    }
  }
  if (!groups.empty()) blocks.push_back(block);
}

}  // namespace cod
