// The COD file format: byte layout of every record, block packing and
// numbering, the writer's failures, and the way back through Cod::make.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <tuple>
#include <sstream>

#include "cod/Cod.h"
#include "cod/CodLayout.h"
#include "objfile/UtError.h"
#include "testsupport.h"

namespace {

using cod::Block;
using cod::Cod;
using cod::DebugMsg;
using cod::Directory;
using cod::LineInfo;
using cod::LocalGroup;
using cod::LongSymbol;
using cod::MemoryMap;
using cod::SourceName;
using cod::Symbol;

// Block n of a file starts at byte n * B, which is how the tests below turn stored block numbers
// into file positions. Their literal offsets, which run up to 511, and their records-per-block
// counts depend on a block of 512 bytes.
constexpr std::size_t B = cod::BLOCK_SIZE;

// Builds a fixed moment so that the Date and Time bytes of a written file are the same on every
// run. std::tm counts years from 1900 and months from 0, so 124 and 2 give March 2024. The fields
// not set here stay zero from the braces, and nothing normalises them.
std::tm at(int hour, int minute) {
  std::tm t{};
  t.tm_year = 124;  // 2024
  t.tm_mon = 2;     // March
  t.tm_mday = 5;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

// A model with `dirs` directories and their companion lists, ready to be
// written to `name`.
Cod model(const std::string& name, int dirs = 1) {
  // The line, memory-map and code lists run parallel to cDirectory: entry k of each belongs to
  // directory k, so they must grow together. The segment number goes into HighAddr. At least one
  // directory is needed, because the name is stored in cDirectory[0].
  Cod c;
  for (int k = 0; k < dirs; ++k) {
    Directory d;
    d.HighAddr = static_cast<uint16_t>(k);
    c.cDirectory.push_back(d);
    c.cLineInfoTable.emplace_back();
    c.cMemoryMapList.emplace_back();
    c.cRawDataMap.emplace_back();
  }
  // Source doubles as the output path. Its area in the record is 63 bytes, so the whole path has
  // to fit for a later Cod::make on the same path to find the file.
  cod::setCountedText(c.cDirectory[0].SourceLen, c.cDirectory[0].Source, name);
  return c;
}

// NameLen is a signed byte, so a name may have at most 127 characters; 128 would turn into a
// negative length. The tests below go right up to 127.
LongSymbol longSymbol(const std::string& name, int16_t type, int32_t value) {
  LongSymbol s;
  s.NameLen = static_cast<int8_t>(name.size());
  s.Name = name;
  s.Type = type;
  s.Value = value;
  return s;
}

// Reads a little-endian field: the bytes 0x7D 0x05 give 0x057D, which is 1405. The checked at()
// throws when the file is too short, so a truncated file fails the test instead of being read past
// its end.
uint16_t u16(const std::vector<uint8_t>& f, std::size_t at) {
  return static_cast<uint16_t>(f.at(at) | (f.at(at + 1) << 8));
}

// The block range [first, last] a directory field pair holds in file bytes.
std::pair<int, int> range(const std::vector<uint8_t>& f, std::size_t dirBlock, std::size_t firstOff,
                          std::size_t lastOff) {
  // Directories come first in the file, so dirBlock is also the directory's index. Both ends are
  // inclusive: (1, 1) is one block and (0, 0) means the table is empty, since block 0 always holds
  // the first directory.
  return {u16(f, dirBlock * B + firstOff), u16(f, dirBlock * B + lastOff)};
}

// Fixture for tests that write a real file in a temporary directory. It checks the raw bytes, so
// the writer can be judged without relying on the reader; tests that need the reader call
// Cod::make on the same path themselves.
class CodFile : public zvtest::TempDirTest {
 protected:
  // Lays out and writes the model at 14:05 and answers the file's bytes.
  std::vector<uint8_t> writeModel(Cod& c) {
    // preWrite has to come before write: it sets the time and works out the block layout that
    // write then follows. The model is taken by reference, so the caller can afterwards compare
    // the completed directories with those read back.
    c.preWrite(at(14, 5));
    // An EXPECT rather than an ASSERT, because Google Test's fatal assertions can be used only in
    // functions that return void.
    EXPECT_TRUE(c.write());
    const Directory& d = c.cDirectory.front();
    return zvtest::read_bytes(cod::countedText(d.SourceLen, d.Source));
  }
};

// Every directory field sits at its offset with its width, little-endian.
TEST(CodLayout, DirectoryFieldsAtTheirOffsets) {
  // The 16-bit values differ from field to field and have unequal bytes, so two swapped fields or
  // a reversed byte order show up as a mismatch.
  Directory d;
  d.Index[0] = 0x0102;
  d.Index[127] = 0x0304;
  cod::setCountedText(d.SourceLen, d.Source, "app.cod");
  cod::setCountedText(d.DateLen, d.Date, "05Mar24");
  d.Time = 1405;
  cod::setCountedText(d.VersionLen, d.Version, "Tessary 4.00");
  cod::setCountedText(d.CompilerLen, d.Compiler, "cc");
  cod::setCountedText(d.NoticeLen, d.Notice, "notice");
  d.SymTab = 0x1101;
  d.SymEnd = 0x1102;
  d.NamTab = 0x1103;
  d.NamEnd = 0x1104;
  d.LineTab = 0x1105;
  d.LineEnd = 0x1106;
  // This field is one byte wide at offset 438, which puts the 16-bit fields from HighAddr to
  // CodType on odd offsets. The record is packed without alignment padding.
  d.AddrSize = 0x17;
  d.HighAddr = 0x1107;
  d.NextDir = 0x1108;
  d.MemMapOfs = 0x1109;
  d.MemMapEnd = 0x110A;
  d.LocalVars = 0x110B;
  d.LocalEnd = 0x110C;
  d.CodType = 0x110D;
  cod::setCountedText(d.ProcessorLen, d.Processor, "zu4520x9");
  d.LSymTab = 0x110E;
  d.LSymEnd = 0x110F;
  d.MessTab = 0x1110;
  d.MessEnd = 0x1111;
  d.IsExtended = 1;

  // The buffer starts uninitialised, so the zero checks below rely on encode writing the padding
  // and the spare bytes too, not just the fields that carry a value.
  uint8_t b[B];
  cod::layout::encode(d, b);

  struct Field {
    const char* name;
    std::size_t offset;
    unsigned value;  // 16-bit fields little-endian, 8-bit fields as is
    int width;
  };
  // Text fields appear here only through their length bytes, for example 12 for "Tessary 4.00";
  // their characters are checked separately below.
  const Field fields[] = {
      {"Index[0]", 0, 0x0102, 2},     {"Index[127]", 254, 0x0304, 2}, {"SourceLen", 256, 7, 1},
      {"DateLen", 320, 7, 1},         {"Time", 328, 1405, 2},         {"VersionLen", 330, 12, 1},
      {"CompilerLen", 350, 2, 1},     {"NoticeLen", 362, 6, 1},       {"SymTab", 426, 0x1101, 2},
      {"SymEnd", 428, 0x1102, 2},     {"NamTab", 430, 0x1103, 2},     {"NamEnd", 432, 0x1104, 2},
      {"LineTab", 434, 0x1105, 2},    {"LineEnd", 436, 0x1106, 2},    {"AddrSize", 438, 0x17, 1},
      {"HighAddr", 439, 0x1107, 2},   {"NextDir", 441, 0x1108, 2},    {"MemMapOfs", 443, 0x1109, 2},
      {"MemMapEnd", 445, 0x110A, 2},  {"LocalVars", 447, 0x110B, 2},  {"LocalEnd", 449, 0x110C, 2},
      {"CodType", 451, 0x110D, 2},    {"ProcessorLen", 453, 8, 1},    {"LSymTab", 462, 0x110E, 2},
      {"LSymEnd", 464, 0x110F, 2},    {"MessTab", 466, 0x1110, 2},    {"MessEnd", 468, 0x1111, 2},
      {"IsExtended", 470, 1, 1},
  };
  for (const Field& f : fields) {
    // One-byte fields must be read alone. Taking two bytes at 256 would mix the length 7 with the
    // 'a' of "app.cod" and give 0x6107.
    unsigned got = f.width == 1 ? b[f.offset] : static_cast<unsigned>(b[f.offset] | (b[f.offset + 1] << 8));
    EXPECT_EQ(got, f.value) << f.name << " at " << f.offset;
  }

  struct Text {
    const char* name;
    std::size_t offset;
    std::size_t area;
    std::string text;
  };
  // A text starts one byte after its length byte and its area ends where the next field begins:
  // Source at 257 plus 63 gives 320, the offset of DateLen. Date and Processor fill their areas
  // completely here, which shows that no terminator is stored.
  const Text texts[] = {
      {"Source", 257, 63, "app.cod"},      {"Date", 321, 7, "05Mar24"}, {"Version", 331, 19, "Tessary 4.00"},
      {"Compiler", 351, 11, "cc"},         {"Notice", 363, 63, "notice"},
      {"Processor", 454, 8, "zu4520x9"},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + t.offset), t.text.size()), t.text) << t.name;
    // The rest of the area after the text has to be zero. For "app.cod" that is offsets 264 to
    // 319.
    for (std::size_t i = t.text.size(); i < t.area; ++i) EXPECT_EQ(b[t.offset + i], 0) << t.name << " +" << i;
  }
  for (std::size_t i = 471; i < B; ++i) EXPECT_EQ(b[i], 0) << "Spare +" << i;

  // And back.
  EXPECT_EQ(cod::layout::decodeDirectory(b), d);
}

TEST(CodLayout, NewDirectoryIsZeroExceptCodType) {
  uint8_t b[B];
  cod::layout::encode(Directory(), b);
  // Byte 451 is the low byte of CodType, so a new directory has CodType 1 and its high byte at 452
  // is zero.
  for (std::size_t i = 0; i < B; ++i) EXPECT_EQ(b[i], i == 451 ? 1 : 0) << "byte " << i;
}

TEST(CodLayout, FixedRecordImages) {
  uint8_t s[16];
  // The record is 1 length byte, 12 name bytes, 1 type byte and a 2-byte value, 16 in all. The
  // value -2 is stored in two's complement, low byte first, as FE FF.
  cod::layout::encode(Symbol("ABCDEFGHIJKL", 46, -2), s);  // 12 characters: no terminator
  const uint8_t symbolImage[16] = {12, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 46, 0xFE, 0xFF};
  EXPECT_EQ(0, std::memcmp(s, symbolImage, 16));

  uint8_t n[64];
  // A source name takes 64 bytes: the length, then a 63-byte area filled up with zeros.
  cod::layout::encode(SourceName("main.c"), n);
  EXPECT_EQ(n[0], 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(n + 1), 6), "main.c");
  for (int i = 7; i < 64; ++i) EXPECT_EQ(n[i], 0);

  uint8_t l[6];
  // Line and CodeAddress are 16-bit and little-endian. The cast is needed because 0xABCD does not
  // fit a positive int16_t; the bit pattern is what matters here.
  cod::layout::encode(LineInfo(3, 0x80, 0x1234, static_cast<int16_t>(0xABCD)), l);
  const uint8_t lineImage[6] = {3, 0x80, 0x34, 0x12, 0xCD, 0xAB};
  EXPECT_EQ(0, std::memcmp(l, lineImage, 6));

  uint8_t m[4];
  cod::layout::encode(MemoryMap(0x20, 0x23), m);
  const uint8_t mapImage[4] = {0x20, 0, 0x23, 0};
  EXPECT_EQ(0, std::memcmp(m, mapImage, 4));
}

// Long-symbol Value and debug-message Address are most significant byte first.
TEST(CodLayout, BigEndianValues) {
  uint8_t buf[64] = {};
  // Only Value is big-endian: Type, between the name and Value, is still stored low byte first, as
  // 0x2E 0x00. Besides the name a record takes 7 bytes, one for the length, two for Type and four
  // for Value.
  cod::layout::encode(longSymbol("abc", 0x2E, 0x12345678), buf);
  const uint8_t longImage[10] = {3, 'a', 'b', 'c', 0x2E, 0x00, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(0, std::memcmp(buf, longImage, 10));

  uint8_t msg[64] = {};
  // The fixed part is 6 bytes: four for Address, one for the type character and one for the
  // length. The text follows without a terminator.
  cod::layout::encode(DebugMsg(0x00010203, 'a', 2, "hi"), msg);
  const uint8_t msgImage[8] = {0x00, 0x01, 0x02, 0x03, 'a', 2, 'h', 'i'};
  EXPECT_EQ(0, std::memcmp(msg, msgImage, 8));
}

TEST_F(CodFile, OneDirectoryGivesOneBlockWithDateAndTime) {
  Cod c = model(path("one.cod"));
  std::vector<uint8_t> f = writeModel(c);
  ASSERT_EQ(f.size(), B);
  // These are the first and last block fields of the seven tables, plus NextDir at 441. With no
  // tables and no second directory they must all be zero.
  const std::size_t ranges[] = {426, 428, 430, 432, 434, 436, 441, 443, 445, 447, 449, 462, 464, 466, 468};
  for (std::size_t off : ranges) EXPECT_EQ(u16(f, off), 0) << "offset " << off;
  EXPECT_EQ(f[320], 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[321]), 7), "05Mar24");
  EXPECT_EQ(u16(f, 328), 1405);
  EXPECT_EQ(u16(f, 451), 1);
}

TEST_F(CodFile, TimeIsHoursAndMinutesAsDecimalDigits) {
  // Time is hours * 100 + minutes, so 14:05 becomes 1405 and 0:05 becomes 5. The leading zeros are
  // lost, and midnight is stored as 0.
  const struct {
    int h, m;
    unsigned stored;
  } cases[] = {{14, 5, 1405}, {0, 5, 5}, {0, 0, 0}, {23, 59, 2359}};
  for (const auto& t : cases) {
    Cod c = model(path("t.cod"));
    c.preWrite(at(t.h, t.m));
    EXPECT_EQ(c.cDirectory[0].Time, t.stored) << t.h << ":" << t.m;
  }
}

// Records per block and the boundaries where a table takes a second block.
TEST_F(CodFile, FixedTablesFillBlocksAndStartNewOnes) {
  struct Case {
    const char* what;
    int records;
    int blocks;
  };
  // 512 / 16 gives 32 symbols a block. With exactly 32 the table must not take a further, empty
  // block.
  const Case symbolCases[] = {{"symbols", 32, 1}, {"symbols", 33, 2}};
  for (const Case& k : symbolCases) {
    Cod c = model(path("s.cod"));
    for (int i = 0; i < k.records; ++i) c.cSymbol.push_back(Symbol("S" + std::to_string(i), 46, static_cast<int16_t>(i)));
    std::vector<uint8_t> f = writeModel(c);
    EXPECT_EQ(range(f, 0, 426, 428), std::make_pair(1, k.blocks)) << k.records;
    // The one extra block is the directory, which is block 0; the symbol table starts at block 1.
    EXPECT_EQ(f.size(), (1 + k.blocks) * B);
    // The 33rd record starts the second block.
    if (k.records == 33) {
      // The byte is the length of "S32", the name of the 33rd record because numbering starts at
      // S0.
      EXPECT_EQ(f[2 * B], 3) << "S32 at the start of block 2";
    }
  }
  const Case lineCases[] = {{"lines", 85, 1}, {"lines", 86, 2}};
  for (const Case& k : lineCases) {
    Cod c = model(path("l.cod"));
    for (int i = 0; i < k.records; ++i) c.cLineInfoTable[0].push_back(LineInfo(1, 0x80, static_cast<int16_t>(i + 1), 0));
    std::vector<uint8_t> f = writeModel(c);
    EXPECT_EQ(range(f, 0, 434, 436), std::make_pair(1, k.blocks)) << k.records;
    // 85 records of 6 bytes fill 510 bytes. A record is not split across blocks, so the last two
    // bytes stay zero.
    EXPECT_EQ(f[B + 510], 0);
    EXPECT_EQ(f[B + 511], 0);
    if (k.records == 86) {
      EXPECT_EQ(u16(f, 2 * B + 2), 86) << "record 86 opens block 2";
    }
  }
  // A range record is 4 bytes, so 128 of them fill a block with nothing left over.
  const Case mapCases[] = {{"ranges", 128, 1}, {"ranges", 129, 2}};
  for (const Case& k : mapCases) {
    Cod c = model(path("m.cod"));
    for (int i = 0; i < k.records; ++i) c.cMemoryMapList[0].push_back(MemoryMap(static_cast<int16_t>(2 * i + 1), static_cast<int16_t>(2 * i + 1)));
    std::vector<uint8_t> f = writeModel(c);
    EXPECT_EQ(range(f, 0, 443, 445), std::make_pair(1, k.blocks)) << k.records;
  }
  // A name record is 64 bytes, so a block holds 8.
  const Case nameCases[] = {{"names", 8, 1}, {"names", 9, 2}};
  for (const Case& k : nameCases) {
    Cod c = model(path("n.cod"));
    for (int i = 0; i < k.records; ++i) c.cSourceName.push_back(SourceName("f" + std::to_string(i)));
    std::vector<uint8_t> f = writeModel(c);
    EXPECT_EQ(range(f, 0, 430, 432), std::make_pair(1, k.blocks)) << k.records;
  }
}

// Headers and local symbols share 32 entries a block; a group runs on into
// the next block without a second header.
TEST_F(CodFile, LocalGroupsPackThirtyTwoEntriesABlock) {
  const struct {
    int symbols;  // entries = symbols + 1 header
    int blocks;
  } cases[] = {{30, 1}, {31, 1}, {32, 2}};
  // The header counts as an entry: 31 symbols make 32 entries and just fill the block, while 32
  // symbols make 33 and need a second one.
  for (const auto& k : cases) {
    Cod c = model(path("g.cod"));
    std::list<Symbol> locals;
    for (int i = 0; i < k.symbols; ++i) locals.push_back(Symbol("v" + std::to_string(i), 47, static_cast<int16_t>(i)));
    c.cLocalGroup.push_back(LocalGroup(0x100, 0x1FF, locals));
    std::vector<uint8_t> f = writeModel(c);
    EXPECT_EQ(range(f, 0, 447, 449), std::make_pair(1, k.blocks)) << k.symbols;
    EXPECT_EQ(f[B], 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[B + 1]), 7), "__LOCAL");
    if (k.blocks == 2) {
      // The 33rd entry, symbol v31, opens block 2 as a plain symbol entry.
      EXPECT_EQ(f[2 * B], 3);
      // Entry 0 is the header and entry n holds symbol v(n-1), so entry 32, the first of the
      // second block, is v31.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[2 * B + 1]), 3), "v31");
    }
    std::unique_ptr<Cod> back = Cod::make(path("g.cod"));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->cLocalGroup.size(), 1u);
    // With 30 symbols one entry of the block is unused, and with 32 most of the second block is.
    // The exact count shows that the reader does not take these empty entries for symbols and that
    // it carries the group over the block boundary.
    EXPECT_EQ(back->cLocalGroup.front().Symbols.size(), static_cast<std::size_t>(k.symbols));
    EXPECT_EQ(back->cLocalGroup.front().StartAddr, 0x100);
    EXPECT_EQ(back->cLocalGroup.front().EndAddr, 0x1FF);
  }
}

// Long symbols: a record may end on byte 511; one byte more moves it to the
// next block, and the count of preWrite agrees with what is written.
TEST_F(CodFile, LongSymbolEndingAtByte511StaysInItsBlock) {
  // Three records of 127 + 7 bytes take 402 bytes; a fourth with a name of
  // 103 characters (110 bytes) ends on byte 511, one of 104 does not fit.
  for (int extra : {0, 1}) {
    Cod c = model(path("ls.cod"));
    for (int i = 0; i < 3; ++i) c.cLongSymbol.push_back(longSymbol(std::string(127, static_cast<char>('a' + i)), 46, i));
    // The fourth record starts at 3 * 134 = 402. With 103 characters it takes 110 bytes and ends
    // on byte 511; with 104 it would need 111 and run past the block.
    c.cLongSymbol.push_back(longSymbol(std::string(103 + extra, 'z'), 47, 0x01020304));
    // Debug messages follow the long symbols in the file, so their block number exposes a wrong
    // count of long-symbol blocks.
    c.cDebugMsg.push_back(DebugMsg(0x10, 'x', 3, "msg"));
    std::vector<uint8_t> f = writeModel(c);
    const int longBlocks = 1 + extra;
    EXPECT_EQ(range(f, 0, 462, 464), std::make_pair(1, longBlocks)) << extra;
    EXPECT_EQ(range(f, 0, 466, 468), std::make_pair(1 + longBlocks, 1 + longBlocks)) << extra;
    EXPECT_EQ(f.size(), (2 + longBlocks) * B);
    if (extra == 0) {
      EXPECT_EQ(f[B + 402], 103);
      EXPECT_EQ(f[B + 511], 0x04) << "last byte of Value";
    } else {
      // A zero where the next length byte would be marks the end of the records in this block. The
      // reader has to go on to the next block from there, which the four records read back below
      // confirm.
      EXPECT_EQ(f[B + 402], 0) << "the tail left behind is zero";
      EXPECT_EQ(f[2 * B], 104);
    }
    std::unique_ptr<Cod> back = Cod::make(path("ls.cod"));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->cLongSymbol.size(), 4u);
    EXPECT_EQ(back->cLongSymbol.back().Name, std::string(103 + extra, 'z'));
    EXPECT_EQ(back->cLongSymbol.back().Value, 0x01020304);
    ASSERT_EQ(back->cDebugMsg.size(), 1u);
  }
}

// Block numbers follow the file order: directories, code per directory,
// symbols, names, lines per directory, locals, memory maps per directory,
// long symbols, debug messages. Empty per-directory tables get 0, 0.
TEST_F(CodFile, BlocksAreNumberedInFileOrder) {
  Cod c = model(path("order.cod"), 3);
  // Directory 1 is left without code, lines or memory maps, to show that an empty directory in the
  // middle takes no block numbers away from the one after it.
  Block code0, code2;
  code0.bytes[0] = 0xA0;
  code2.bytes[0] = 0xA2;
  // Index 5 is filled before index 1 on purpose: the block numbers must follow the index and not
  // the order of insertion.
  c.cRawDataMap[0][5] = code0;
  c.cRawDataMap[0][1] = code0;
  c.cRawDataMap[2][0] = code2;
  c.cSymbol.push_back(Symbol("main", 46, 0));
  c.cSourceName.push_back(SourceName("main.asm"));
  c.cLineInfoTable[0].push_back(LineInfo(0, 0x80, 1, 0));
  c.cLineInfoTable[2].push_back(LineInfo(0, 0x80, 2, 0));
  // A group without symbols still writes its header entry, so it takes a block.
  c.cLocalGroup.push_back(LocalGroup(0, 1, {}));
  c.cMemoryMapList[0].push_back(MemoryMap(0, 1));
  c.cMemoryMapList[2].push_back(MemoryMap(0, 1));
  c.cLongSymbol.push_back(longSymbol("main", 46, 0));
  c.cDebugMsg.push_back(DebugMsg(0, 'a', 1, "m"));
  std::vector<uint8_t> f = writeModel(c);
  // Three directories, three code blocks, one block each for symbols, names, locals, long symbols
  // and debug messages, and two each for lines and memory maps: 3 + 3 + 5 + 4 = 15.
  ASSERT_EQ(f.size(), 15 * B);

  // Directories 0..2 chained, segment numbers kept.
  EXPECT_EQ(u16(f, 0 * B + 441), 1);
  EXPECT_EQ(u16(f, 1 * B + 441), 2);
  // The last directory has NextDir 0. Block 0 is the first directory and cannot be a successor, so
  // zero can serve as the end of the chain.
  EXPECT_EQ(u16(f, 2 * B + 441), 0);
  EXPECT_EQ(u16(f, 2 * B + 439), 2);
  // Code: directory 0 in Index order (1 before 5), then directory 2.
  EXPECT_EQ(u16(f, 0 * B + 2 * 1), 3);
  // Index entries are two bytes wide, so Index[5] is at byte 10 of the directory block.
  EXPECT_EQ(u16(f, 0 * B + 2 * 5), 4);
  EXPECT_EQ(u16(f, 2 * B + 0), 5);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(u16(f, 1 * B + 2 * i), 0) << "empty segment index " << i;
  EXPECT_EQ(f[5 * B], 0xA2);
  // Tables.
  EXPECT_EQ(range(f, 0, 426, 428), std::make_pair(6, 6));
  EXPECT_EQ(range(f, 0, 430, 432), std::make_pair(7, 7));
  EXPECT_EQ(range(f, 0, 434, 436), std::make_pair(8, 8));
  EXPECT_EQ(range(f, 1, 434, 436), std::make_pair(0, 0));
  // Directory 1 has no lines, so directory 2 goes straight on with block 9 after block 8 of
  // directory 0.
  EXPECT_EQ(range(f, 2, 434, 436), std::make_pair(9, 9));
  EXPECT_EQ(range(f, 0, 447, 449), std::make_pair(10, 10));
  EXPECT_EQ(range(f, 0, 443, 445), std::make_pair(11, 11));
  EXPECT_EQ(range(f, 1, 443, 445), std::make_pair(0, 0));
  EXPECT_EQ(range(f, 2, 443, 445), std::make_pair(12, 12));
  EXPECT_EQ(range(f, 0, 462, 464), std::make_pair(13, 13));
  EXPECT_EQ(range(f, 0, 466, 468), std::make_pair(14, 14));
  // File-wide fields only in the first directory.
  EXPECT_EQ(u16(f, 2 * B + 426), 0);
  EXPECT_EQ(f[2 * B + 256], 0);
  EXPECT_EQ(f[2 * B + 320], 0);
  // The contents are where the numbers say.
  EXPECT_EQ(f[6 * B], 4);                // "main"
  EXPECT_EQ(f[7 * B], 8);                // "main.asm"
  EXPECT_EQ(u16(f, 9 * B + 2), 2);       // line 2 of directory 2
  EXPECT_EQ(f[10 * B], 7);               // "__LOCAL" header
  // The type character comes after the four address bytes, hence offset 4.
  EXPECT_EQ(f[14 * B + 4], 'a');         // debug message type
}

// A full model comes back from the file record for record.
TEST_F(CodFile, WriteThenReadGivesTheSameRecords) {
  Cod c = model(path("round.cod"), 2);
  cod::setCountedText(c.cDirectory[0].VersionLen, c.cDirectory[0].Version, "Tessary 4.00");
  cod::setCountedText(c.cDirectory[0].ProcessorLen, c.cDirectory[0].Processor, "zu4520");
  c.cDirectory[0].IsExtended = 1;
  Block b;
  for (std::size_t i = 0; i < B; ++i) b.bytes[i] = static_cast<uint8_t>(i * 7);
  c.cRawDataMap[0][0] = b;
  c.cRawDataMap[1][127] = b;
  // 40 symbols go beyond one block of 32, so reading has to continue into a second block. The
  // negative values check that the sign survives.
  for (int i = 0; i < 40; ++i) c.cSymbol.push_back(Symbol("sym" + std::to_string(i), i % 2 ? 46 : 47, static_cast<int16_t>(-i)));
  c.cSourceName.push_back(SourceName(std::string(62, 'n')));
  c.cSourceName.push_back(SourceName("inc.h"));
  for (int i = 1; i <= 100; ++i) c.cLineInfoTable[0].push_back(LineInfo(1, 0x90, static_cast<int16_t>(i), static_cast<int16_t>(i * 2)));
  // The top bit is set, so CodeAddress is -32768 as an int16_t; it has to come back as the same
  // signed value.
  c.cLineInfoTable[1].push_back(LineInfo(0, 0x80, 7, static_cast<int16_t>(0x8000)));
  c.cMemoryMapList[0].push_back(MemoryMap(0, 0x1FF));
  c.cMemoryMapList[1].push_back(MemoryMap(static_cast<int16_t>(0xFE00), static_cast<int16_t>(0xFFFF)));
  // The records are 67 to 76 bytes long. The first seven take 490 bytes, so the eighth, with 74,
  // no longer fits and opens a second block.
  for (int i = 0; i < 10; ++i) c.cLongSymbol.push_back(longSymbol(std::string(60 + i, 'q'), 46, -123456 * i));
  c.cLocalGroup.push_back(LocalGroup(0x10, 0x20, {Symbol("a", 47, 1), Symbol("b", 47, 2)}));
  // Extreme 32-bit addresses in a group without symbols: the header alone has to carry them
  // through the file.
  c.cLocalGroup.push_back(LocalGroup(-1, 0x7FFFFFFF, {}));
  c.cDebugMsg.push_back(DebugMsg(static_cast<int32_t>(0x80000001u), 'e', 5, "hello"));
  std::vector<uint8_t> f = writeModel(c);

  std::unique_ptr<Cod> r = Cod::make(path("round.cod"));
  ASSERT_NE(r, nullptr);
  // This compares the block numbers, date and time too. It can hold because writing leaves them in
  // the directories of c itself.
  EXPECT_EQ(r->cDirectory, c.cDirectory);

  // Turns symbols into their 16-byte file images, so comparing two lists compares the length,
  // name, type and value of every record at once.
  auto symbolImages = [](const std::list<Symbol>& l) {
    std::vector<std::vector<uint8_t>> v;
    for (const Symbol& s : l) {
      std::vector<uint8_t> img(16);
      cod::layout::encode(s, img.data());
      v.push_back(img);
    }
    return v;
  };
  EXPECT_EQ(symbolImages(r->cSymbol), symbolImages(c.cSymbol));
  ASSERT_EQ(r->cSourceName.size(), 2u);
  EXPECT_EQ(r->cSourceName.front().name(), std::string(62, 'n'));
  ASSERT_EQ(r->cLineInfoTable.size(), 2u);
  auto lineTuple = [](const std::vector<LineInfo>& l) {
    std::vector<std::tuple<int, int, int, int>> v;
    for (const LineInfo& x : l) v.emplace_back(x.FileNum, x.Flags, x.Line, x.CodeAddress);
    return v;
  };
  EXPECT_EQ(lineTuple(r->cLineInfoTable[0]), lineTuple(c.cLineInfoTable[0]));
  EXPECT_EQ(lineTuple(r->cLineInfoTable[1]), lineTuple(c.cLineInfoTable[1]));
  ASSERT_EQ(r->cMemoryMapList.size(), 2u);
  EXPECT_EQ(r->cMemoryMapList[1].front().Start, static_cast<int16_t>(0xFE00));
  EXPECT_EQ(r->cMemoryMapList[1].front().Last, static_cast<int16_t>(0xFFFF));
  // This must be an ASSERT: the loop below advances li once for each original record and would run
  // past the end of a shorter list.
  ASSERT_EQ(r->cLongSymbol.size(), 10u);
  auto li = r->cLongSymbol.begin();
  for (const LongSymbol& s : c.cLongSymbol) {
    EXPECT_EQ(li->Name, s.Name);
    EXPECT_EQ(li->NameLen, s.NameLen);
    EXPECT_EQ(li->Type, s.Type);
    EXPECT_EQ(li->Value, s.Value);
    ++li;
  }
  ASSERT_EQ(r->cLocalGroup.size(), 2u);
  EXPECT_EQ(r->cLocalGroup.front().Symbols.size(), 2u);
  EXPECT_EQ(r->cLocalGroup.back().StartAddr, -1);
  ASSERT_EQ(r->cDebugMsg.size(), 1u);
  EXPECT_EQ(r->cDebugMsg.front().Address, static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(r->cDebugMsg.front().Msg, "hello");
  EXPECT_EQ(r->cDebugMsg.front().Type, 'e');
  ASSERT_EQ(r->cRawDataMap.size(), 2u);
  EXPECT_EQ(r->cRawDataMap[0].size(), 1u);
  EXPECT_EQ(r->cRawDataMap[1].at(127), b);

  // Writing the model read back gives the same bytes again.
  cod::setCountedText(r->cDirectory[0].SourceLen, r->cDirectory[0].Source, path("again.cod"));
  // Has to be the same moment that writeModel used, or the Date and Time bytes would differ from
  // those of the first file.
  r->preWrite(at(14, 5));
  ASSERT_TRUE(r->write());
  std::vector<uint8_t> again = zvtest::read_bytes(path("again.cod"));
  ASSERT_EQ(again.size(), f.size());
  // Bytes 256 to 319 are SourceLen and the 63-byte Source area. Copying them from the first file
  // leaves every other byte to the comparison.
  for (std::size_t i = 256; i < 320; ++i) again[i] = f[i];  // the stored path differs
  EXPECT_TRUE(again == f);
}

// Records that read as empty entries are lost, as the format says.
TEST_F(CodFile, EmptyLookingRecordsAreSkippedOnReading) {
  Cod c = model(path("e.cod"));
  c.cLineInfoTable[0].push_back(LineInfo(0, 0x02, 0, 0));
  c.cLineInfoTable[0].push_back(LineInfo(0, 0x02, 1, 0));
  // A (0, 0) range is four zero bytes, the same as the unused rest of a block, so the reader
  // cannot tell the two apart. (0, 1) differs in one byte and is kept.
  c.cMemoryMapList[0].push_back(MemoryMap(0, 0));
  c.cMemoryMapList[0].push_back(MemoryMap(0, 1));
  writeModel(c);
  std::unique_ptr<Cod> r = Cod::make(path("e.cod"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cLineInfoTable[0].size(), 1u);
  EXPECT_EQ(r->cMemoryMapList[0].size(), 1u);
}

// A local symbol whose name starts with "__LOCAL" reads back as a header.
TEST_F(CodFile, LocalSymbolNamedLikeAHeaderStartsAGroup) {
  Cod c = model(path("h.cod"));
  // The reader recognises a header by the start of its name, so this one group of two symbols
  // comes back as two groups.
  c.cLocalGroup.push_back(LocalGroup(1, 2, {Symbol("x", 47, 1), Symbol("__LOCALvar", 47, 2)}));
  writeModel(c);
  std::unique_ptr<Cod> r = Cod::make(path("h.cod"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cLocalGroup.size(), 2u);
}

class CodErrors : public CodFile {
 protected:
  // Runs `f` with standard output captured; answers what was printed.
  template <class F>
  std::string printed(F f) {
    // Capturing must be ended before it is started again, because Google Test allows one capture
    // of standard output at a time. That is why both calls are kept together here.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(CodErrors, ReaderRefusesBrokenFiles) {
  // A good two-directory file with symbols and code, then broken copies.
  Cod c = model(path("good.cod"), 2);
  c.cSymbol.push_back(Symbol("s", 46, 1));
  // A block of zeros still counts as code because it has an entry in the map, so it takes block 2
  // and pushes the symbols to block 3.
  c.cRawDataMap[1][0] = Block();
  std::vector<uint8_t> good = writeModel(c);
  ASSERT_EQ(good.size(), 4 * B);  // dirs 0, 1; code 2; symbols 3

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  // Answers a copy of the good file with one 16-bit field replaced, low byte first; the good bytes
  // stay unchanged for the next case.
  auto patched = [&](std::size_t at, uint16_t v) {
    std::vector<uint8_t> b = good;
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
    return b;
  };
  // In turn: less than one block; a first directory whose NextDir 1 lies past the end; directory 1
  // pointing to itself; SymEnd 9 and Index[0] 40 in a file of four blocks; and a NextDir of
  // 0x8000, which is -32768 as a signed block number.
  std::vector<Case> cases = {
      {"short.cod", std::vector<uint8_t>(good.begin(), good.begin() + 100), "does not have a properly formed first directory."},
      {"chain.cod", std::vector<uint8_t>(good.begin(), good.begin() + B), "does not have a properly formed linked directory."},
      {"loop2.cod", patched(B + 441, 1), "has a directory chain that loops back to block 1."},
      {"symbols.cod", patched(428, 9), "does not have a proper symbol table."},
      {"index.cod", patched(B + 0, 40), "does not have a proper Index."},
      {"negative.cod", patched(B + 441, 0x8000), "does not have a properly formed linked directory."},
  };
  for (const Case& k : cases) {
    zvtest::write_bytes(path(k.name), k.bytes);
    std::unique_ptr<Cod> r;
    std::string out = printed([&] { r = Cod::make(path(k.name)); });
    EXPECT_EQ(r, nullptr) << k.name;
    // Comparing the whole output also shows that the reader stops at the first fault and prints a
    // single message.
    EXPECT_EQ(out, "Error - Cod file '" + path(k.name) + "' " + k.message + "\n") << k.name;
  }

  std::string out = printed([&] { EXPECT_EQ(Cod::make(path("none.cod")), nullptr); });
  EXPECT_EQ(out, "Error - Could not open Cod file '" + path("none.cod") + "' for reading.\n");
}

TEST_F(CodErrors, WriterReportsAFileItCannotCreate) {
  // The parent directories do not exist, and the writer does not create them. The reason at the
  // end of the message is the system's own text for a missing path.
  const std::string name = path("no/such/dir/x.cod");
  Cod c = model(name);
  c.cSymbol.push_back(Symbol("s", 46, 1));
  c.preWrite(at(1, 2));
  // Starts as true so that the check below passes only if write really answered false.
  bool ok = true;
  std::string out = printed([&] { ok = c.write(); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Error - Could not open Cod file '" + name + "' for writing: No such file or directory.\n");
  EXPECT_FALSE(zvtest::exists(name));
}

// A layout past the 32767 blocks a 16-bit signed block number reaches is
// refused instead of written with wrapped numbers.
TEST_F(CodErrors, WriterRefusesMoreBlocksThanTheFormatAddresses) {
  // The directories alone use up all 32767 blocks, and the one symbol adds a block that goes over
  // the limit.
  Cod c = model(path("big.cod"), 32767);
  c.cSymbol.push_back(Symbol("s", 46, 0));
  c.preWrite(at(1, 2));
  // preWrite only counts and raises no error for a layout that is too large; the refusal comes
  // from write.
  EXPECT_EQ(c.blockCount(), 32768);
  bool ok = true;
  std::string out = printed([&] { ok = c.write(); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Error - Cod file '" + path("big.cod") +
                     "' would need 32768 blocks, more than the 32767 a Cod file can address.\n");
  // The size is checked before the output is opened, so a refused layout leaves no empty file
  // behind.
  EXPECT_FALSE(zvtest::exists(path("big.cod")));
}

TEST(CodDump, RecordDumps) {
  const struct {
    // Each row holds a lambda with a type of its own; std::function gives them one common type so
    // that they fit into a single array.
    std::function<void(std::ostream&)> dump;
    std::string text;
  } cases[] = {
      {[](std::ostream& os) { Symbol("main", 46, 16).print(os); },
       "Symbol:    NameLen=  4,  Name=         main,  SymbolType= 46,  SymbolValue=  16, <address>\n\n"},
      {[](std::ostream& os) { Symbol("x", 200, -1).print(os); },
       "Symbol:    NameLen=  1,  Name=            x,  SymbolType=200,  SymbolValue=  -1, <bad type>\n\n"},
      {[](std::ostream& os) { SourceName("a.asm").print(os); }, "SourceName:    FileNameLen=  5,  FileName=a.asm\n"},
      {[](std::ostream& os) { LineInfo(1, 0x80, 12, 0x20).print(os); },
       "LineInfo:    FileNum=  1,  Flags=0x80,  Line=   12,  CodeAddress=0x0020\n"},
      {[](std::ostream& os) { MemoryMap(0x20, 0x23).print(os); }, "MemoryMap:    Start=0x0020,  Last=0x0023\n"},
      {[](std::ostream& os) { longSymbol("counter", 47, 0x1234).print(os); },
       "LongSymbol:    NameLen=  7,  Type= 47,  Value=0x00001234,  Name= counter, <constant>\n\n"},
      {[](std::ostream& os) { DebugMsg(0x10, 'a', 2, "hi").print(os); },
       "DebugMsg:    Address=0x00000010,  Type=  a,  MsgLen=  2,  Msg= hi\n"},
      {[](std::ostream& os) { LocalGroup(1, 2, {}).print(os); },
       "LocalGroup----{\n   StartAddr=0x00000001,  EndAddr=0x00000002\n}----LocalGroup\n\n"},
  };
  // The texts are compared in full, so the column widths and trailing blank lines of the dumps are
  // fixed as well. The types 46, 47 and 200 cover the endings address, constant and bad type.
  for (const auto& k : cases) {
    std::ostringstream os;
    k.dump(os);
    EXPECT_EQ(os.str(), k.text);
  }
  std::ostringstream os;
  Directory d;
  d.Index[3] = 9;
  d.print(os);
  // The 39 characters run up to and including "SourceLen=". SourceLen directly after Index[3]
  // shows that index entries equal to zero are left out of the dump.
  EXPECT_EQ(os.str().substr(0, 39), "Directory: \n   Index[3]=9\n   SourceLen=");
  EXPECT_NE(os.str().find("   CodType=1\n"), std::string::npos);
  EXPECT_NE(os.str().find("   Spare=0 0 0 "), std::string::npos);
}

}  // namespace
