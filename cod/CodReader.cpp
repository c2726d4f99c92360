// The way back from a COD file: block decoders, the reader callbacks and
// Cod::make.

#include <cstdio>
#include <cstring>
#include <set>

#include "cod/Cod.h"
#include "cod/CodLayout.h"
#include "cod/CodReport.h"

namespace cod {

namespace {

// A length byte of a variable-size record: 0 or one with its top bit set
// ends the records of the block.
bool endsBlock(uint8_t length) { return length == 0 || (length & 0x80) != 0; }

}  // namespace

// Walks the block in fixed-size slots and passes each used one to the hook. A first byte of 0
// marks an empty slot, which is skipped rather than taken as the end, so used slots after it are
// still found. Leftover bytes too short for a slot are not decoded.
void Symbol::maker(const Block& block, void (*hook)(void*, const Symbol&), void* user) {
  for (std::size_t off = 0; off + layout::SYMBOL_SIZE <= BLOCK_SIZE; off += layout::SYMBOL_SIZE) {
    if (block.bytes[off] == 0) continue;
    hook(user, layout::decodeSymbol(block.bytes.data() + off));
  }
}

// Works as Symbol::maker does. An empty slot leaves no gap in what the hook receives, so the
// position in the resulting list counts used slots only.
void SourceName::maker(const Block& block, void (*hook)(void*, const SourceName&), void* user) {
  for (std::size_t off = 0; off + layout::SOURCE_NAME_SIZE <= BLOCK_SIZE;
       off += layout::SOURCE_NAME_SIZE) {
    if (block.bytes[off] == 0) continue;
    hook(user, layout::decodeSourceName(block.bytes.data() + off));
  }
}

void LineInfo::maker(const Block& block, void (*hook)(void*, const LineInfo&), void* user) {
  for (std::size_t off = 0; off + layout::LINE_INFO_SIZE <= BLOCK_SIZE;
       off += layout::LINE_INFO_SIZE) {
    LineInfo l = layout::decodeLineInfo(block.bytes.data() + off);
    if (l.FileNum == 0 && l.Line == 0 && l.CodeAddress == 0) continue;
    hook(user, l);
  }
}

void MemoryMap::maker(const Block& block, void (*hook)(void*, const MemoryMap&), void* user) {
  for (std::size_t off = 0; off + layout::MEMORY_MAP_SIZE <= BLOCK_SIZE;
       off += layout::MEMORY_MAP_SIZE) {
    MemoryMap m = layout::decodeMemoryMap(block.bytes.data() + off);
    // A slot with both ends 0 counts as empty, while a range from 0 to 5 is kept.
    if (m.Start == 0 && m.Last == 0) continue;
    hook(user, m);
  }
}

// A record that would run past the end of the block is not a record: the
// writers never split one, so it ends the block's records.
void LongSymbol::maker(const Block& block, void (*hook)(void*, const LongSymbol&), void* user) {
  const uint8_t* b = block.bytes.data();
  std::size_t off = 0;
  while (off < BLOCK_SIZE) {
    uint8_t len = b[off];
    // The length is checked before any byte of the name is read. A length that passes is 1 to 127,
    // so it fits the signed NameLen, and the offset grows on every pass, which ends the loop.
    if (endsBlock(len) || off + len + layout::LONG_SYMBOL_OVERHEAD > BLOCK_SIZE) break;
    LongSymbol s;
    s.NameLen = static_cast<int8_t>(len);
    s.Name.assign(reinterpret_cast<const char*>(b + off + 1), len);
    // The fields after the name move with its length. With a length of 5 at offset 0, the name is
    // bytes 1 to 5, the type bytes 6 and 7, and the value starts at byte 8. The value is read
    // big-endian, unlike the addresses of a local group.
    s.Type = static_cast<int16_t>(layout::get16(b + off + 1 + len));
    s.Value = static_cast<int32_t>(layout::get32be(b + off + 3 + len));
    hook(user, s);
    off += len + layout::LONG_SYMBOL_OVERHEAD;
  }
}

void DebugMsg::maker(const Block& block, void (*hook)(void*, const DebugMsg&), void* user) {
  const uint8_t* b = block.bytes.data();
  std::size_t off = 0;
  // The length byte sits at offset 5, behind the address and type, so the fixed part must fit in
  // the block before the length can be read.
  while (off + layout::DEBUG_MSG_OVERHEAD <= BLOCK_SIZE) {
    uint8_t len = b[off + 5];
    if (endsBlock(len) || off + len + layout::DEBUG_MSG_OVERHEAD > BLOCK_SIZE) break;
    DebugMsg m(static_cast<int32_t>(layout::get32be(b + off)), static_cast<char>(b[off + 4]),
               static_cast<int8_t>(len),
               std::string(reinterpret_cast<const char*>(b + off + 6), len));
    hook(user, m);
    off += len + layout::DEBUG_MSG_OVERHEAD;
  }
}

// Rebuilds groups from a flat run of entries: a marker entry starts a group and the symbols after
// it belong to it until the next marker. The caller owns `open` because a group may continue in
// the next block. A group reaches the hook only when the next marker comes or finish() is called.
void LocalGroup::maker(const Block& block, void (*hook)(void*, const LocalGroup&), void* user,
                       std::optional<LocalGroup>& open) {
  const uint8_t* b = block.bytes.data();
  for (std::size_t off = 0; off + layout::LOCAL_ENTRY_SIZE <= BLOCK_SIZE;
       off += layout::LOCAL_ENTRY_SIZE) {
    const uint8_t* entry = b + off;
    // An entry whose name starts with a zero byte ends this block only; `open` stays set, so
    // symbols in the next block still join the same group.
    if (entry[1] == 0) break;
    // A marker has its mark in bytes 1 to 7, the start address from byte 8 and the end address
    // from byte 12.
    if (std::memcmp(entry + 1, layout::LOCAL_GROUP_MARK, 7) == 0) {
      // The previous group is complete now and must be handed over before it is replaced.
      if (open) hook(user, *open);
      open = LocalGroup(static_cast<int32_t>(layout::get32(entry + 8)),
                        static_cast<int32_t>(layout::get32(entry + 12)), {});
      continue;
    }
    // Symbols that come before any marker are gathered in a default group instead of being
    // dropped.
    if (!open) open = LocalGroup();
    open->Symbols.push_back(layout::decodeSymbol(entry));
  }
}

// Hands over the last group, which no later marker closes. The reset means a second call passes
// nothing on.
void LocalGroup::finish(std::optional<LocalGroup>& open, void (*hook)(void*, const LocalGroup&),
                        void* user) {
  if (open) hook(user, *open);
  open.reset();
}

// The makers take a plain function pointer, so the model travels as the void pointer. It must
// really be a Cod, since the cast is unchecked. The record is copied because the maker's own
// object does not outlive the call.
void Cod::makeSymbolHook(void* cod, const Symbol& s) {
  static_cast<Cod*>(cod)->cSymbol.push_back(s);
}
void Cod::makeSourceNameHook(void* cod, const SourceName& s) {
  static_cast<Cod*>(cod)->cSourceName.push_back(s);
}
void Cod::makeLongSymbolHook(void* cod, const LongSymbol& s) {
  static_cast<Cod*>(cod)->cLongSymbol.push_back(s);
}
void Cod::makeLocalGroupHook(void* cod, const LocalGroup& g) {
  static_cast<Cod*>(cod)->cLocalGroup.push_back(g);
}
void Cod::makeDebugMsgHook(void* cod, const DebugMsg& m) {
  static_cast<Cod*>(cod)->cDebugMsg.push_back(m);
}
// Here the pointer is one directory's vector, not the model, because line records are kept per
// directory.
void Cod::makeLineInfoHook(void* list, const LineInfo& l) {
  static_cast<std::vector<LineInfo>*>(list)->push_back(l);
}
void Cod::makeMemoryMapHook(void* list, const MemoryMap& m) {
  static_cast<std::list<MemoryMap>*>(list)->push_back(m);
}

namespace {

// An open COD file read block by block; the file closes with the reader.
class BlockReader {
 public:
  // A failed open leaves file_ null, so isOpen() must be asked before read(), which uses the
  // handle unchecked.
  explicit BlockReader(const std::string& name) : file_(std::fopen(name.c_str(), "rb")) {}
  ~BlockReader() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would close the same FILE a second time.
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  bool isOpen() const { return file_ != nullptr; }

  // Reads block `number` (taken as signed, as block fields are); false when
  // the number is negative or the file does not hold the whole block.
  bool read(int number, Block& block) {
    if (number < 0) return false;
    if (std::fseek(file_, static_cast<long>(number) * static_cast<long>(BLOCK_SIZE), SEEK_SET) != 0)
      return false;
    // Seeking past the end of a file can succeed, so the byte count is what shows a missing or
    // cut-off block.
    return std::fread(block.bytes.data(), 1, BLOCK_SIZE, file_) == BLOCK_SIZE;
  }

 private:
  std::FILE* file_;
};

// Block fields are read as signed 16-bit numbers.
int blockNumber(uint16_t field) { return static_cast<int16_t>(field); }

// Reads a table's range [first, last] block by block into `decode`; a
// range whose first block is 0 or above its last is an absent table.
template <class Decode>
bool readTable(BlockReader& in, uint16_t firstField, uint16_t lastField, Decode decode) {
  // A field of 0xFFFF becomes -1 here. A range from -1 to 3 is not absent: its first read refuses
  // the negative number and the table fails.
  int first = blockNumber(firstField);
  int last = blockNumber(lastField);
  if (first == 0 || first > last) return true;
  Block block;
  // Both ends are included, so a range from 5 to 5 reads one block. The buffer is reused, so
  // `decode` must take what it needs before it returns.
  for (int n = first; n <= last; ++n) {
    if (!in.read(n, block)) return false;
    decode(block);
  }
  return true;
}

}  // namespace

// Loads the directory chain first, since the directories say where the tables lie, then the
// tables. A failure is reported and gives null; the partly filled model is freed with its
// unique_ptr.
std::unique_ptr<Cod> Cod::make(const std::string& fileName) {
  static const char* const where = "Cod::make()";
  BlockReader in(fileName);
  if (!in.isOpen()) {
    reportError(where, "Could not open Cod file '" + fileName + "' for reading.");
    return nullptr;
  }
  auto cod = std::make_unique<Cod>();
  const std::string prefix = "Cod file '" + fileName + "' ";

  Block block;
  if (!in.read(0, block)) {
    reportError(where, prefix + "does not have a properly formed first directory.");
    return nullptr;
  }
  cod->cDirectory.push_back(layout::decodeDirectory(block.bytes.data()));
  // Holds the blocks already read as directories, so the chain must end: 0, 7, 3, 7 is stopped at
  // the second 7.
  std::set<int> visited{0};
  while (cod->cDirectory.back().NextDir != 0) {
    int next = blockNumber(cod->cDirectory.back().NextDir);
    if (visited.count(next) != 0) {
      reportError(where, prefix + "has a directory chain that loops back to block " +
                             std::to_string(next) + ".");
      return nullptr;
    }
    visited.insert(next);
    if (!in.read(next, block)) {
      reportError(where, prefix + "does not have a properly formed linked directory.");
      return nullptr;
    }
    cod->cDirectory.push_back(layout::decodeDirectory(block.bytes.data()));
  }

  // The symbol, name, long symbol, local variable and message tables are located by the first
  // directory alone; line records, memory maps and code blocks are read for each directory.
  const Directory first = cod->cDirectory.front();
  auto fail = [&](const char* table) {
    reportError(where, prefix + "does not have a proper " + table + ".");
    return nullptr;
  };
  Cod* model = cod.get();

  if (!readTable(in, first.SymTab, first.SymEnd,
                 [&](const Block& b) { Symbol::maker(b, makeSymbolHook, model); }))
    return fail("symbol table");
  if (!readTable(in, first.NamTab, first.NamEnd,
                 [&](const Block& b) { SourceName::maker(b, makeSourceNameHook, model); }))
    return fail("name table");
  for (const Directory& d : cod->cDirectory) {
    // The list is added even when the directory has no such table, which keeps position k in step
    // with cDirectory[k].
    std::vector<LineInfo>& lines = cod->cLineInfoTable.emplace_back();
    if (!readTable(in, d.LineTab, d.LineEnd,
                   [&](const Block& b) { LineInfo::maker(b, makeLineInfoHook, &lines); }))
      return fail("line info table");
  }
  for (const Directory& d : cod->cDirectory) {
    std::list<MemoryMap>& ranges = cod->cMemoryMapList.emplace_back();
    if (!readTable(in, d.MemMapOfs, d.MemMapEnd,
                   [&](const Block& b) { MemoryMap::maker(b, makeMemoryMapHook, &ranges); }))
      return fail("memory map table");
  }
  if (!readTable(in, first.LSymTab, first.LSymEnd,
                 [&](const Block& b) { LongSymbol::maker(b, makeLongSymbolHook, model); }))
    return fail("long symbol table");
  // Lives outside the lambda so that a group begun in one block is still there for the next.
  std::optional<LocalGroup> open;
  if (!readTable(in, first.LocalVars, first.LocalEnd, [&](const Block& b) {
        LocalGroup::maker(b, makeLocalGroupHook, model, open);
      }))
    return fail("local vars table");
  LocalGroup::finish(open, makeLocalGroupHook, model);
  if (!readTable(in, first.MessTab, first.MessEnd,
                 [&](const Block& b) { DebugMsg::maker(b, makeDebugMsgHook, model); }))
    return fail("debug message table");
  for (const Directory& d : cod->cDirectory) {
    std::map<int, Block>& code = cod->cRawDataMap.emplace_back();
    for (int i = 0; i < INDEX_ENTRIES; ++i) {
      int n = blockNumber(d.Index[i]);
      if (n < 1) continue;
      // The block is stored under its slot, not its file position: if slot 2 holds 9, block 9
      // lands in code[2]. Slots holding 0 or a negative number get no entry.
      if (!in.read(n, code[i])) return fail("Index");
    }
  }
  return cod;
}

}  // namespace cod
