#pragma once
// The records of a COD file as the model holds them. Each class keeps the
// fields of its record; how they sit in the 512-byte blocks of the file is
// the business of CodLayout.h, which turns records into bytes and back.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace cod {

inline constexpr std::size_t BLOCK_SIZE = 512;

// Number of program-memory code blocks a directory can index (128 × 512
// bytes = one 64 KB segment).
inline constexpr int INDEX_ENTRIES = 128;

// Symbol-type codes run from 0 to SYMBOL_TYPE_MAX; the converter writes only
// these two.
inline constexpr int SYMBOL_TYPE_MAX = 151;
inline constexpr uint8_t SYMBOL_TYPE_ADDRESS = 46;   // symbol of a code or romdata section
inline constexpr uint8_t SYMBOL_TYPE_CONSTANT = 47;  // any other symbol

// The name of a symbol-type code, or null above SYMBOL_TYPE_MAX.
const char* symbolTypeName(unsigned code);

// A counted text field: a length byte and a character area of N bytes.
// The text is cut to the area; unused characters are zero.
template <std::size_t N>
void setCountedText(uint8_t& len, std::array<char, N>& chars, std::string_view text) {
  std::size_t n = text.size() < N ? text.size() : N;
  chars.fill('\0');
  for (std::size_t i = 0; i < n; ++i) chars[i] = text[i];
  len = static_cast<uint8_t>(n);
}

// The characters a counted text field holds; a length beyond the area is
// taken as the whole area.
template <std::size_t N>
std::string countedText(unsigned len, const std::array<char, N>& chars) {
  std::size_t n = len < N ? len : N;
  return std::string(chars.data(), n);
}

// A directory block: the table of code blocks of one 64 KB segment of byte
// addresses, the block ranges of the tables, and (in the first directory)
// the fields that belong to the whole file. Block numbers are 16-bit.
class Directory {
 public:
  Directory() = default;

  std::array<uint16_t, INDEX_ENTRIES> Index{};
  uint8_t SourceLen = 0;
  std::array<char, 63> Source{};
  uint8_t DateLen = 0;
  std::array<char, 7> Date{};
  uint16_t Time = 0;  // hours × 100 + minutes
  uint8_t VersionLen = 0;
  std::array<char, 19> Version{};
  uint8_t CompilerLen = 0;
  std::array<char, 11> Compiler{};
  uint8_t NoticeLen = 0;
  std::array<char, 63> Notice{};
  uint16_t SymTab = 0;
  uint16_t SymEnd = 0;
  uint16_t NamTab = 0;
  uint16_t NamEnd = 0;
  uint16_t LineTab = 0;
  uint16_t LineEnd = 0;
  uint8_t AddrSize = 0;
  uint16_t HighAddr = 0;  // segment number: byte addresses HighAddr × 65536 ...
  uint16_t NextDir = 0;
  uint16_t MemMapOfs = 0;
  uint16_t MemMapEnd = 0;
  uint16_t LocalVars = 0;
  uint16_t LocalEnd = 0;
  uint16_t CodType = 1;
  uint8_t ProcessorLen = 0;
  std::array<char, 8> Processor{};
  uint16_t LSymTab = 0;
  uint16_t LSymEnd = 0;
  uint16_t MessTab = 0;
  uint16_t MessEnd = 0;
  uint8_t IsExtended = 0;
  std::array<uint8_t, 41> Spare{};

  bool operator==(const Directory&) const = default;
  void print(std::ostream& os) const;
};

// 512 bytes of a block, here the program-memory bytes of a code block.
class Block {
 public:
  Block() = default;
  std::array<uint8_t, BLOCK_SIZE> bytes{};

  bool operator==(const Block& other) const { return bytes == other.bytes; }
  void print(std::ostream& os) const;
};

// An entry of the symbol table (and a local symbol of a local-variable group).
class Symbol {
 public:
  static constexpr std::size_t MAX_LENGTH = 12;

  Symbol() = default;
  // `name` must have at most MAX_LENGTH characters.
  Symbol(std::string_view name, uint8_t type, int16_t value);

  int8_t NameLen = 0;  // 0 marks an empty entry
  std::array<char, MAX_LENGTH> Name{};
  uint8_t SymbolType = 0;
  int16_t SymbolValue = 0;

  std::string name() const;
  bool operator<(const Symbol& other) const { return name() < other.name(); }
  bool operator==(const Symbol& other) const { return name() == other.name(); }
  void print(std::ostream& os) const;

  // Decodes one block of the symbol table: calls `hook(user, symbol)` for
  // every entry that is not empty, in block order.
  static void maker(const Block& block, void (*hook)(void*, const Symbol&), void* user);
};

// An entry of the source-name table; its position is the file number that
// line records use.
class SourceName {
 public:
  static constexpr std::size_t MAX_LENGTH = 63;  // the area; names hold at most 62

  SourceName() = default;
  // `name` must have fewer than MAX_LENGTH characters.
  explicit SourceName(std::string_view name);

  uint8_t FileNameLen = 0;  // 0 marks an empty entry
  std::array<char, MAX_LENGTH> FileName{};

  std::string name() const;
  bool operator<(const SourceName& other) const { return name() < other.name(); }
  bool operator==(const SourceName& other) const { return name() == other.name(); }
  void print(std::ostream& os) const;

  static void maker(const Block& block, void (*hook)(void*, const SourceName&), void* user);
};

// A line record: ties a source line (or listing line) to a program address.
class LineInfo {
 public:
  LineInfo() = default;
  LineInfo(int8_t fileNum, uint8_t flags, int16_t line, int16_t codeAddress)
      : FileNum(fileNum), Flags(flags), Line(line), CodeAddress(codeAddress) {}

  int8_t FileNum = 0;
  uint8_t Flags = 0;
  int16_t Line = 0;
  int16_t CodeAddress = 0;  // low 16 bits of the program address

  bool operator<(const LineInfo& other) const {
    return FileNum != other.FileNum ? FileNum < other.FileNum : Line < other.Line;
  }
  bool operator==(const LineInfo& other) const {
    return FileNum == other.FileNum && Line == other.Line;
  }
  void print(std::ostream& os) const;

  static void maker(const Block& block, void (*hook)(void*, const LineInfo&), void* user);
};

// A range of used program memory: byte offsets within the segment, both
// ends included.
class MemoryMap {
 public:
  MemoryMap() = default;
  MemoryMap(int16_t start, int16_t last) : Start(start), Last(last) {}

  int16_t Start = 0;
  int16_t Last = 0;

  bool operator<(const MemoryMap& other) const { return Start < other.Start; }
  bool operator==(const MemoryMap& other) const { return Start == other.Start; }
  void print(std::ostream& os) const;

  static void maker(const Block& block, void (*hook)(void*, const MemoryMap&), void* user);
};

// A symbol with its whole name and 32-bit value. `NameLen` must equal the
// length of `Name`, 1 to 127, when the record is written.
class LongSymbol {
 public:
  static constexpr std::size_t MAX_LENGTH = 127;

  LongSymbol() = default;

  int8_t NameLen = 0;
  std::string Name;
  int16_t Type = 0;
  int32_t Value = 0;

  bool operator<(const LongSymbol& other) const { return Name < other.Name; }
  bool operator==(const LongSymbol& other) const { return Name == other.Name; }
  void print(std::ostream& os) const;

  static void maker(const Block& block, void (*hook)(void*, const LongSymbol&), void* user);
};

// A group of local variables valid from StartAddr to EndAddr.
class LocalGroup {
 public:
  LocalGroup() = default;
  LocalGroup(int32_t startAddr, int32_t endAddr, const std::list<Symbol>& symbols)
      : StartAddr(startAddr), EndAddr(endAddr), Symbols(symbols) {}

  int32_t StartAddr = 0;
  int32_t EndAddr = 0;
  std::list<Symbol> Symbols;

  bool operator<(const LocalGroup& other) const { return StartAddr < other.StartAddr; }
  bool operator==(const LocalGroup& other) const { return StartAddr == other.StartAddr; }
  void print(std::ostream& os) const;

  // Decodes one block of the local-variable table. A group's entries may run
  // on into the next block, so the group still open travels in `open` from
  // one call to the next; finish() delivers it after the table's last block.
  // Local symbols that stand before any header collect in a group 0..0.
  static void maker(const Block& block, void (*hook)(void*, const LocalGroup&), void* user,
                    std::optional<LocalGroup>& open);
  static void finish(std::optional<LocalGroup>& open, void (*hook)(void*, const LocalGroup&),
                     void* user);
};

// A debug message at a program address. `MsgLen` must equal the length of
// `Msg`, 1 to 127, when the record is written.
class DebugMsg {
 public:
  static constexpr std::size_t MAX_LENGTH = 127;

  DebugMsg() = default;
  DebugMsg(int32_t address, char type, int8_t msgLen, std::string msg)
      : Address(address), Type(type), MsgLen(msgLen), Msg(std::move(msg)) {}

  int32_t Address = 0;
  char Type = '\0';
  int8_t MsgLen = 0;
  std::string Msg;

  bool operator<(const DebugMsg& other) const { return Address < other.Address; }
  bool operator==(const DebugMsg& other) const {
    return Address == other.Address && Msg == other.Msg;
  }
  void print(std::ostream& os) const;

  static void maker(const Block& block, void (*hook)(void*, const DebugMsg&), void* user);
};

}  // namespace cod
