/*
 * Turns the records of a COD file into their byte images and the directory and fixed-size records
 * back from them, each field at its fixed offset. Integers go through the byte-wise helpers, so
 * the result depends neither on the host's byte order nor on the padding of its structs. The
 * caller owns the buffers and must make them large enough, as no function here is told their size.
 * For variable-size records the caller asks recordSize() first and then advances by that amount
 * after encode(), so the two must agree to the byte.
 */
#include "cod/CodLayout.h"

#include <cstring>

namespace cod::layout {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would overflow the sign bit at << 24.
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Bytes 00 00 01 02 read as 0x102 (258) here, where get32() would give 0x02010000.
uint32_t get32be(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

void put32be(uint8_t* p, uint32_t v) {
  // The shifts run 24, 16, 8, 0, which puts the most significant byte first.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * (3 - i))) & 0xFF);
}

namespace {

// N comes from the array, so the whole text area is copied, including whatever follows the counted
// characters.
template <std::size_t N>
void putChars(uint8_t* p, const std::array<char, N>& chars) {
  for (std::size_t i = 0; i < N; ++i) p[i] = static_cast<uint8_t>(chars[i]);
}

template <std::size_t N>
void getChars(const uint8_t* p, std::array<char, N>& chars) {
  for (std::size_t i = 0; i < N; ++i) chars[i] = static_cast<char>(p[i]);
}

// A counted name of a record: only the characters the length covers.
template <std::size_t N>
void getCountedChars(const uint8_t* p, unsigned len, std::array<char, N>& chars) {
  // Clearing first makes the characters past the length read as zero, whatever the file holds
  // there.
  chars.fill('\0');
  // The length comes from the file and can exceed the area: 200 for a 12-character name copies 12.
  std::size_t n = len < N ? len : N;
  for (std::size_t i = 0; i < n; ++i) chars[i] = static_cast<char>(p[i]);
}

}  // namespace

void encode(const Directory& d, uint8_t* b) {
  // Bytes that no field covers come out as zero, whatever the buffer held before.
  std::memset(b, 0, BLOCK_SIZE);
  // Two bytes per entry: entry 3 lands at offset 6.
  for (int i = 0; i < INDEX_ENTRIES; ++i) put16(b + dir::Index + 2 * i, d.Index[i]);
  b[dir::SourceLen] = d.SourceLen;
  putChars(b + dir::Source, d.Source);
  b[dir::DateLen] = d.DateLen;
  putChars(b + dir::Date, d.Date);
  put16(b + dir::Time, d.Time);
  b[dir::VersionLen] = d.VersionLen;
  putChars(b + dir::Version, d.Version);
  b[dir::CompilerLen] = d.CompilerLen;
  putChars(b + dir::Compiler, d.Compiler);
  b[dir::NoticeLen] = d.NoticeLen;
  putChars(b + dir::Notice, d.Notice);
  put16(b + dir::SymTab, d.SymTab);
  put16(b + dir::SymEnd, d.SymEnd);
  put16(b + dir::NamTab, d.NamTab);
  put16(b + dir::NamEnd, d.NamEnd);
  put16(b + dir::LineTab, d.LineTab);
  put16(b + dir::LineEnd, d.LineEnd);
  b[dir::AddrSize] = d.AddrSize;
  // This field starts at an odd offset, after the single AddrSize byte; put16() writes bytes and
  // needs no alignment.
  put16(b + dir::HighAddr, d.HighAddr);
  put16(b + dir::NextDir, d.NextDir);
  put16(b + dir::MemMapOfs, d.MemMapOfs);
  put16(b + dir::MemMapEnd, d.MemMapEnd);
  put16(b + dir::LocalVars, d.LocalVars);
  put16(b + dir::LocalEnd, d.LocalEnd);
  put16(b + dir::CodType, d.CodType);
  b[dir::ProcessorLen] = d.ProcessorLen;
  putChars(b + dir::Processor, d.Processor);
  put16(b + dir::LSymTab, d.LSymTab);
  put16(b + dir::LSymEnd, d.LSymEnd);
  put16(b + dir::MessTab, d.MessTab);
  put16(b + dir::MessEnd, d.MessEnd);
  b[dir::IsExtended] = d.IsExtended;
  for (std::size_t i = 0; i < d.Spare.size(); ++i) b[dir::Spare + i] = d.Spare[i];
}

// Unlike the counted names of the smaller records, the text areas are copied whole, so encoding
// the result again reproduces the bytes after each text too.
Directory decodeDirectory(const uint8_t* b) {
  Directory d;
  for (int i = 0; i < INDEX_ENTRIES; ++i) d.Index[i] = get16(b + dir::Index + 2 * i);
  d.SourceLen = b[dir::SourceLen];
  getChars(b + dir::Source, d.Source);
  d.DateLen = b[dir::DateLen];
  getChars(b + dir::Date, d.Date);
  d.Time = get16(b + dir::Time);
  d.VersionLen = b[dir::VersionLen];
  getChars(b + dir::Version, d.Version);
  d.CompilerLen = b[dir::CompilerLen];
  getChars(b + dir::Compiler, d.Compiler);
  d.NoticeLen = b[dir::NoticeLen];
  getChars(b + dir::Notice, d.Notice);
  d.SymTab = get16(b + dir::SymTab);
  d.SymEnd = get16(b + dir::SymEnd);
  d.NamTab = get16(b + dir::NamTab);
  d.NamEnd = get16(b + dir::NamEnd);
  d.LineTab = get16(b + dir::LineTab);
  d.LineEnd = get16(b + dir::LineEnd);
  d.AddrSize = b[dir::AddrSize];
  d.HighAddr = get16(b + dir::HighAddr);
  d.NextDir = get16(b + dir::NextDir);
  d.MemMapOfs = get16(b + dir::MemMapOfs);
  d.MemMapEnd = get16(b + dir::MemMapEnd);
  d.LocalVars = get16(b + dir::LocalVars);
  d.LocalEnd = get16(b + dir::LocalEnd);
  d.CodType = get16(b + dir::CodType);
  d.ProcessorLen = b[dir::ProcessorLen];
  getChars(b + dir::Processor, d.Processor);
  d.LSymTab = get16(b + dir::LSymTab);
  d.LSymEnd = get16(b + dir::LSymEnd);
  d.MessTab = get16(b + dir::MessTab);
  d.MessEnd = get16(b + dir::MessEnd);
  d.IsExtended = b[dir::IsExtended];
  for (std::size_t i = 0; i < d.Spare.size(); ++i) d.Spare[i] = b[dir::Spare + i];
  return d;
}

// Symbol record: NameLen 0, Name 1..12, SymbolType 13, SymbolValue 14..15.
void encode(const Symbol& s, uint8_t* out) {
  out[0] = static_cast<uint8_t>(s.NameLen);
  putChars(out + 1, s.Name);
  out[13] = s.SymbolType;
  put16(out + 14, static_cast<uint16_t>(s.SymbolValue));
}

Symbol decodeSymbol(const uint8_t* in) {
  Symbol s;
  // The length is kept as stored, even where the name itself is cut to its area.
  s.NameLen = static_cast<int8_t>(in[0]);
  getCountedChars(in + 1, in[0], s.Name);
  s.SymbolType = in[13];
  // The value is signed: bytes FE FF give -2, and the encoder's cast to uint16_t turns -2 back
  // into the same bytes.
  s.SymbolValue = static_cast<int16_t>(get16(in + 14));
  return s;
}

// Source-name record: FileNameLen 0, FileName 1..63.
void encode(const SourceName& s, uint8_t* out) {
  out[0] = s.FileNameLen;
  putChars(out + 1, s.FileName);
}

SourceName decodeSourceName(const uint8_t* in) {
  SourceName s;
  s.FileNameLen = in[0];
  getCountedChars(in + 1, in[0], s.FileName);
  return s;
}

// Line record: FileNum 0, Flags 1, Line 2..3, CodeAddress 4..5.
void encode(const LineInfo& l, uint8_t* out) {
  out[0] = static_cast<uint8_t>(l.FileNum);
  out[1] = l.Flags;
  put16(out + 2, static_cast<uint16_t>(l.Line));
  put16(out + 4, static_cast<uint16_t>(l.CodeAddress));
}

LineInfo decodeLineInfo(const uint8_t* in) {
  // Code addresses come back signed, so 0x8000 and above appear negative; cast to uint16_t to get
  // the address itself.
  return LineInfo(static_cast<int8_t>(in[0]), in[1], static_cast<int16_t>(get16(in + 2)),
                  static_cast<int16_t>(get16(in + 4)));
}

// Memory-map record: Start 0..1, Last 2..3.
void encode(const MemoryMap& m, uint8_t* out) {
  put16(out, static_cast<uint16_t>(m.Start));
  put16(out + 2, static_cast<uint16_t>(m.Last));
}

MemoryMap decodeMemoryMap(const uint8_t* in) {
  // Bytes 00 00 FF 07 give Start 0 and Last 0x7FF.
  return MemoryMap(static_cast<int16_t>(get16(in)), static_cast<int16_t>(get16(in + 2)));
}

// Long-symbol record: length, the characters, Type (LE), Value (BE).
std::size_t recordSize(const LongSymbol& s) { return s.Name.size() + LONG_SYMBOL_OVERHEAD; }

void encode(const LongSymbol& s, uint8_t* out) {
  std::size_t n = s.Name.size();
  out[0] = static_cast<uint8_t>(n);
  std::memcpy(out + 1, s.Name.data(), n);
  // The offsets after the name move with its length: with 4 characters, Type takes bytes 5..6 and
  // Value 7..10, which makes the 11 bytes recordSize() reports.
  put16(out + 1 + n, static_cast<uint16_t>(s.Type));
  put32be(out + 3 + n, static_cast<uint32_t>(s.Value));
}

// Debug-message record: Address (BE), Type, MsgLen, the characters.
std::size_t recordSize(const DebugMsg& m) { return m.Msg.size() + DEBUG_MSG_OVERHEAD; }

void encode(const DebugMsg& m, uint8_t* out) {
  put32be(out, static_cast<uint32_t>(m.Address));
  out[4] = static_cast<uint8_t>(m.Type);
  out[5] = static_cast<uint8_t>(m.Msg.size());
  // No terminating zero is written; the length in byte 5 alone marks the end of the text.
  std::memcpy(out + 6, m.Msg.data(), m.Msg.size());
}

// Local-group header: 7, "__LOCAL", StartAddr (LE), EndAddr (LE).
void encodeLocalHeader(int32_t startAddr, int32_t endAddr, uint8_t* out) {
  // The header has the shape of a symbol entry, with a name length first, and fills the same 16
  // bytes (1 + 7 + 4 + 4), so both share one grid of entries in a block.
  out[0] = 7;
  std::memcpy(out + 1, LOCAL_GROUP_MARK, 7);
  // The two addresses lie over the end of a symbol's name, its type and its value, so an entry
  // must be recognized by its mark before those bytes are interpreted.
  put32(out + 8, static_cast<uint32_t>(startAddr));
  put32(out + 12, static_cast<uint32_t>(endAddr));
}

}  // namespace cod::layout
