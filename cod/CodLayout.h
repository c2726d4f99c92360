#pragma once
// The byte layout of a COD file: where every field of every record sits and
// how records become bytes and bytes records. Integers are little-endian
// except a long symbol's Value and a debug message's Address, which are
// stored most significant byte first.

#include <cstddef>
#include <cstdint>

#include "cod/CodRecords.h"

namespace cod::layout {

// Block numbers are 16-bit fields that readers take as signed.
inline constexpr int MAX_BLOCKS = 32767;

// Offsets of the directory fields within a directory block.
namespace dir {
inline constexpr std::size_t Index = 0;
inline constexpr std::size_t SourceLen = 256;
inline constexpr std::size_t Source = 257;
inline constexpr std::size_t DateLen = 320;
inline constexpr std::size_t Date = 321;
inline constexpr std::size_t Time = 328;
inline constexpr std::size_t VersionLen = 330;
inline constexpr std::size_t Version = 331;
inline constexpr std::size_t CompilerLen = 350;
inline constexpr std::size_t Compiler = 351;
inline constexpr std::size_t NoticeLen = 362;
inline constexpr std::size_t Notice = 363;
inline constexpr std::size_t SymTab = 426;
inline constexpr std::size_t SymEnd = 428;
inline constexpr std::size_t NamTab = 430;
inline constexpr std::size_t NamEnd = 432;
inline constexpr std::size_t LineTab = 434;
inline constexpr std::size_t LineEnd = 436;
inline constexpr std::size_t AddrSize = 438;
inline constexpr std::size_t HighAddr = 439;
inline constexpr std::size_t NextDir = 441;
inline constexpr std::size_t MemMapOfs = 443;
inline constexpr std::size_t MemMapEnd = 445;
inline constexpr std::size_t LocalVars = 447;
inline constexpr std::size_t LocalEnd = 449;
inline constexpr std::size_t CodType = 451;
inline constexpr std::size_t ProcessorLen = 453;
inline constexpr std::size_t Processor = 454;
inline constexpr std::size_t LSymTab = 462;
inline constexpr std::size_t LSymEnd = 464;
inline constexpr std::size_t MessTab = 466;
inline constexpr std::size_t MessEnd = 468;
inline constexpr std::size_t IsExtended = 470;
inline constexpr std::size_t Spare = 471;
}  // namespace dir

// Sizes in bytes of the fixed-size records and of the fixed part of the
// variable-size ones.
inline constexpr std::size_t SYMBOL_SIZE = 16;
inline constexpr std::size_t SOURCE_NAME_SIZE = 64;
inline constexpr std::size_t LINE_INFO_SIZE = 6;
inline constexpr std::size_t MEMORY_MAP_SIZE = 4;
inline constexpr std::size_t LOCAL_ENTRY_SIZE = 16;
inline constexpr std::size_t LONG_SYMBOL_OVERHEAD = 7;  // length byte, Type, Value
inline constexpr std::size_t DEBUG_MSG_OVERHEAD = 6;    // Address, Type, MsgLen

// The text that marks the header entry of a local-variable group.
inline constexpr char LOCAL_GROUP_MARK[] = "__LOCAL";

uint16_t get16(const uint8_t* p);
uint32_t get32(const uint8_t* p);
uint32_t get32be(const uint8_t* p);
void put16(uint8_t* p, uint16_t v);
void put32(uint8_t* p, uint32_t v);
void put32be(uint8_t* p, uint32_t v);

// Directory <-> 512 bytes.
void encode(const Directory& d, uint8_t* block);
Directory decodeDirectory(const uint8_t* block);

// Fixed-size records <-> their images. A decoded counted name keeps only the
// characters its length byte covers (cut to the area); the rest reads zero.
void encode(const Symbol& s, uint8_t* out);
Symbol decodeSymbol(const uint8_t* in);
void encode(const SourceName& s, uint8_t* out);
SourceName decodeSourceName(const uint8_t* in);
void encode(const LineInfo& l, uint8_t* out);
LineInfo decodeLineInfo(const uint8_t* in);
void encode(const MemoryMap& m, uint8_t* out);
MemoryMap decodeMemoryMap(const uint8_t* in);

// Variable-size records: the size of the image, and the image itself.
std::size_t recordSize(const LongSymbol& s);
void encode(const LongSymbol& s, uint8_t* out);
std::size_t recordSize(const DebugMsg& m);
void encode(const DebugMsg& m, uint8_t* out);

// A local-variable group's header entry.
void encodeLocalHeader(int32_t startAddr, int32_t endAddr, uint8_t* out);

// The record size of the fixed-size record types, for the block packer.
template <class Record>
struct RecordSize;
template <>
struct RecordSize<Symbol> {
  static constexpr std::size_t value = SYMBOL_SIZE;
};
template <>
struct RecordSize<SourceName> {
  static constexpr std::size_t value = SOURCE_NAME_SIZE;
};
template <>
struct RecordSize<LineInfo> {
  static constexpr std::size_t value = LINE_INFO_SIZE;
};
template <>
struct RecordSize<MemoryMap> {
  static constexpr std::size_t value = MEMORY_MAP_SIZE;
};

}  // namespace cod::layout
