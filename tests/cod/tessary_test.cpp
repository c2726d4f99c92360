// End-to-end runs of the built tessary on executables made with the
// object-file library: command line, messages and statuses, the COD file it
// writes (read back with Cod::make) and the listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "LanguageToolShared/mgproc.h"
#include "cod/Cod.h"
#include "exe_builder.h"
#include "objfile/Version.h"
#include "testsupport.h"

namespace {

using codtest::ExeBuilder;
using zvtest::RunResult;

// The first device of a core (with or without the extended set).
std::string deviceOf(int instSet, bool extended = false) {
  for (device_id id = 1; id <= DEVICE_COUNT; ++id)
    if (getInstSet(id) == instSet && (supports_extended_mode(id) != 0) == extended) return getDvsProcName(id);
  throw std::runtime_error("no such device");
}

std::string hex(uint32_t v, int digits) {
  std::ostringstream os;
  os << std::hex << std::setfill('0') << std::setw(digits) << v;
  return os.str();
}

// A listing row: address 1-6, value 10-15, disassembly 19-42, source 44-123,
// file from 125.
std::string row(const std::string& address, const std::string& value, const std::string& disassembly,
                const std::string& source, const std::string& file) {
  auto pad = [](std::string s, std::size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s; };
  return pad(address, 6) + "   " + pad(value, 6) + "   " + pad(disassembly, 24) + " " + pad(source, 80) + " " + file;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

const std::string BANNER = std::string(Version::coff2cod()) + "\n" + Version::notice() + "\n";
const std::string USAGE = "Usage: tessary [-n, /n <listingPageLength>] [-d, /d] [-q, /q] <coffFile>\n";
const std::string TOTALS_OK = "Errors    : 0\n\n";

constexpr uint8_t BANNER_FLAGS = 0x02;
constexpr std::size_t BANNER_LINES = 7;  // of the first page

class Tessary : public zvtest::TempDirTest {
 protected:
  RunResult tessary(const std::vector<std::string>& args) { return run_tool("tessary", args); }

  std::unique_ptr<cod::Cod> readCod(const std::string& name) { return cod::Cod::make(path(name)); }

  // The listing's rows after the first banner.
  std::vector<std::string> rows(const std::string& name) {
    std::vector<std::string> all = lines(zvtest::read_file(path(name)));
    if (all.size() < BANNER_LINES) return {};
    return std::vector<std::string>(all.begin() + BANNER_LINES, all.end());
  }

  // Line records of a directory after the first banner's eight.
  static std::vector<std::tuple<int, int, int, int>> records(const std::vector<cod::LineInfo>& l) {
    std::vector<std::tuple<int, int, int, int>> v;
    for (const cod::LineInfo& r : l) v.emplace_back(r.FileNum, r.Flags, r.Line, static_cast<uint16_t>(r.CodeAddress));
    return v;
  }

  // A Zunda executable with one code section at 0 and a source file of
  // `sourceLines` lines without code.
  void plainProgram(const std::string& exe, int sourceLines) {
    std::string text;
    for (int i = 1; i <= sourceLines; ++i) text += "line " + std::to_string(i) + "\n";
    zvtest::write_file(path("plain.asm"), text);
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, ExeBuilder::words({0x0000}));
    b.file("plain.asm");
    b.eof();
    ASSERT_TRUE(b.write(path(exe)));
  }
};

TEST_F(Tessary, CommandLineErrorsPrintTheUsage) {
  plainProgram("app.cof", 1);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, BANNER + USAGE},
      {{"-q"}, ""},
      {{"/Q"}, ""},
      {{"app.cof", "-n"}, BANNER + USAGE},
      {{"-x", "app.cof"}, BANNER + USAGE},  // "-x" is the file name, app.cof a second one
      {{"app.cof", "other.cof"}, BANNER + USAGE},
      {{"-d", "-v"}, BANNER + USAGE},
      // A page length is a count of rows: no sign, no word.
      {{"-n", "abc", "app.cof"}, BANNER + USAGE},
      {{"/n", "-1", "app.cof"}, BANNER + USAGE},
      {{"/n", "+3", "app.cof"}, BANNER + USAGE},
      {{"/n", "3x", "app.cof"}, BANNER + USAGE},
      {{"/n", "", "app.cof"}, BANNER + USAGE},
      {{"-n", "-q", "app.cof"}, ""},  // "-q" is the refused value; the run is quiet all the same
  };
  for (const auto& c : cases) {
    RunResult r = tessary(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
  }
  EXPECT_FALSE(zvtest::exists(path("app.cod")));
  EXPECT_FALSE(zvtest::exists(path("app.lst")));
}

TEST_F(Tessary, SwitchesAndTheirMessages) {
  plainProgram("app.cof", 7);
  const struct {
    std::vector<std::string> args;
    std::string out;
    bool listing;
    int formFeeds;  // page breaks in the listing
  } cases[] = {
      {{"app.cof"}, BANNER + TOTALS_OK, true, 0},
      {{"-Q", "app.cof"}, "", true, 0},
      {{"-N", "3", "app.cof"}, BANNER + TOTALS_OK, true, 2},
      {{"/n", "0", "app.cof"}, BANNER + TOTALS_OK, true, 0},
      {{"/n", "99999999999", "app.cof"}, BANNER + TOTALS_OK, true, 0},  // held at the largest length
      {{"-d", "app.cof"}, BANNER + TOTALS_OK, false, 0},
      {{"-d", "-n", "60", "app.cof"}, BANNER + TOTALS_OK, false, 0},  // the warning shows only with -v
      {{"-d", "-n", "60", "-v", "app.cof"},
       BANNER + "Warning - no listing file generated: /n switch ignored\nErrors    : 0\nWarnings  : 1\n\n", false, 0},
  };
  for (const auto& c : cases) {
    zvtest::run("/bin/rm", {"-f", path("app.cod"), path("app.lst")});
    RunResult r = tessary(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_TRUE(zvtest::exists(path("app.cod"))) << shown;
    EXPECT_EQ(zvtest::exists(path("app.lst")), c.listing) << shown;
    if (c.listing) {
      std::string listing = zvtest::read_file(path("app.lst"));
      EXPECT_EQ(std::count(listing.begin(), listing.end(), '\f'), c.formFeeds) << shown;
    } else {
      // Without a listing the COD file has no line records.
      std::unique_ptr<cod::Cod> c2 = readCod("app.cod");
      ASSERT_NE(c2, nullptr);
      EXPECT_TRUE(c2->cLineInfoTable[0].empty()) << shown;
    }
  }
}

TEST_F(Tessary, UnreadableOrUnsuitableExecutablesFailWithNoFiles) {
  // No code or romdata section with bytes: only initialised data.
  {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".idata", STYP_DATA, 0x100, {1, 2});
    b.section(".emptycode", STYP_TEXT, 0, {});
    ASSERT_TRUE(b.write(path("data.cof")));
  }
  // A source name of 63 characters.
  const std::string longName(63, 's');
  {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, {0, 0});
    b.file(longName);
    b.eof();
    ASSERT_TRUE(b.write(path("longsrc.cof")));
  }
  // A processor-type code the device table does not have.
  uint32_t unknown = 1;
  while (isDvsProcTypeSupported(unknown)) ++unknown;
  {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, {0, 0});
    ASSERT_TRUE(b.write(path("unknown.cof")));
    std::vector<uint8_t> bytes = zvtest::read_bytes(path("unknown.cof"));
    bytes[20 + 6] = static_cast<uint8_t>(unknown & 0xFF);  // opthdr proc_type
    bytes[20 + 7] = static_cast<uint8_t>(unknown >> 8);
    zvtest::write_bytes(path("unknown.cof"), bytes);
  }
  // A ".file" entry whose name is missing from the string table. Its storage
  // class is not that of a file, so only the listing meets it.
  {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, {0, 0});
    uint32_t f = b.file("gone.asm", 0, 0, Coff::C_EXT);
    b.eof();
    ASSERT_TRUE(b.write(path("noname.cof")));
    std::vector<uint8_t> bytes = zvtest::read_bytes(path("noname.cof"));
    const std::size_t aux = (bytes[8] | bytes[9] << 8 | bytes[10] << 16 | bytes[11] << 24) + 20 * (f + 1);
    bytes[aux] = 0xF0;  // x_offset far past the string table
    bytes[aux + 1] = 0xFF;
    zvtest::write_bytes(path("noname.cof"), bytes);
  }
  zvtest::write_file(path("text.cof"), "this is no object file\n");

  const struct {
    const char* exe;
    std::string error;
  } cases[] = {
      {"missing.cof", "Could not open Coff file 'missing.cof' for reading: No such file or directory."},
      {"data.cof", "Coff file 'data.cof' must contain at least one 'code' or 'romdata' section."},
      {"longsrc.cof", "Source file '" + longName + "' name exceeds file format maximum of 62 characters."},
      {"unknown.cof", "Coff file 'unknown.cof' has the unknown processor type " + std::string("0x") + hex(unknown, 4) + "."},
      {"noname.cof", "Unable to find aux_file name in string table."},
  };
  for (const auto& c : cases) {
    RunResult r = tessary({c.exe});
    EXPECT_EQ(r.status, 1) << c.exe;
    EXPECT_EQ(r.out, BANNER + "Error - " + c.error + "\nErrors    : 1\n\n") << c.exe;
    std::string base = std::string(c.exe).substr(0, std::string(c.exe).size() - 4);
    EXPECT_FALSE(zvtest::exists(path(base + ".cod"))) << c.exe;
    EXPECT_FALSE(zvtest::exists(path(base + ".lst"))) << c.exe;
  }
  RunResult r = tessary({"text.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error - "), std::string::npos);
  EXPECT_FALSE(zvtest::exists(path("text.cod")));
  // Not even a temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir()))
    EXPECT_EQ(e.path().extension(), ".cof") << e.path();
}

TEST_F(Tessary, SourceNameOfSixtyTwoCharactersIsAccepted) {
  const std::string name(62, 'n');
  zvtest::write_file(path(name), "one\n");
  ExeBuilder b(deviceOf(_Zunda));
  b.section(".code", STYP_TEXT, 0, {0, 0});
  b.file(name);
  b.eof();
  b.file(name);  // the same name twice: two numbers, two records
  b.eof();
  ASSERT_TRUE(b.write(path("app.cof")));
  RunResult r = tessary({"app.cof"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::unique_ptr<cod::Cod> c = readCod("app.cod");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->cSourceName.size(), 2u);
  EXPECT_EQ(c->cSourceName.front().name(), name);
}

// The directory's identity fields and where the files go.
TEST_F(Tessary, OutputNamesFollowTheExecutable) {
  zvtest::run("/bin/mkdir", {"-p", path("sub")});
  const std::string longDir = "d" + std::string(70, 'x');
  zvtest::run("/bin/mkdir", {"-p", path(longDir)});
  const struct {
    std::string exe;
    std::string cod;
  } cases[] = {
      {"app.cof", "app.cod"},
      {"a.b.cof", "a.b.cod"},
      {"app", "app.cod"},
      {"sub/app.cof", "sub/app.cod"},
      {"sub\\app.cof", "sub/app.cod"},  // either separator; '/' is written
      {longDir + "/prog.cof", longDir + "/prog.cod"},
  };
  for (const auto& c : cases) {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, {0, 0});
    ASSERT_TRUE(b.write(path(c.exe)));
    RunResult r = tessary({"-q", c.exe});
    EXPECT_EQ(r.status, 0) << c.exe;
    ASSERT_TRUE(zvtest::exists(path(c.cod))) << c.exe;
    std::string lst = c.cod.substr(0, c.cod.size() - 4) + ".lst";
    EXPECT_TRUE(zvtest::exists(path(lst))) << c.exe;
    std::unique_ptr<cod::Cod> cod = readCod(c.cod);
    ASSERT_NE(cod, nullptr);
    const cod::Directory& d = cod->cDirectory[0];
    // The stored name is cut to its field; the file itself has the whole path.
    EXPECT_EQ(cod::countedText(d.SourceLen, d.Source), c.cod.substr(0, 63)) << c.exe;
    EXPECT_EQ(cod::countedText(d.VersionLen, d.Version), "Tessary 4.00");
    EXPECT_EQ(cod::countedText(d.NoticeLen, d.Notice), std::string(Version::notice()).substr(0, 63));
    EXPECT_EQ(cod::countedText(d.ProcessorLen, d.Processor), deviceOf(_Zunda).substr(0, 8));
    EXPECT_EQ(d.CompilerLen, 0);
    EXPECT_EQ(d.CodType, 1);
    EXPECT_EQ(d.IsExtended, 0);
    EXPECT_EQ(d.DateLen, 7);
  }
}

// Program bytes, memory map and directories per 64 KB segment of bytes.
TEST_F(Tessary, ProgramBytesMemoryMapAndDirectories) {
  // Two bytes per address (Morva): 3 bytes at address 0x10.
  {
    ExeBuilder b(deviceOf(_Morva));
    b.section(".code", STYP_TEXT, 0x10, {0xA1, 0xA2, 0xA3});
    ASSERT_TRUE(b.write(path("morva.cof")));
    ASSERT_EQ(tessary({"-q", "-d", "morva.cof"}).status, 0);
    std::unique_ptr<cod::Cod> c = readCod("morva.cod");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->cDirectory.size(), 1u);
    const cod::Block& blk = c->cRawDataMap[0].at(0);
    EXPECT_EQ(blk.bytes[0x1F], 0);
    EXPECT_EQ(blk.bytes[0x20], 0xA1);
    EXPECT_EQ(blk.bytes[0x22], 0xA3);
    EXPECT_EQ(blk.bytes[0x23], 0);
    ASSERT_EQ(c->cMemoryMapList[0].size(), 1u);
    EXPECT_EQ(c->cMemoryMapList[0].front().Start, 0x20);
    EXPECT_EQ(c->cMemoryMapList[0].front().Last, 0x23);
  }
  // One byte per address (Zunda): a section crossing 64 KB, code at 0 and
  // romdata in segment 3, and 1024 bytes at 0x200.
  {
    std::vector<uint8_t> crossing(0x20), big(1024), one{0x55, 0x66};
    for (std::size_t i = 0; i < crossing.size(); ++i) crossing[i] = static_cast<uint8_t>(0x80 + i);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".cross", STYP_TEXT, 0xFFF0, crossing);
    b.section(".big", STYP_TEXT, 0x200, big);
    b.section(".rom", STYP_DATA_ROM, 0x30000, one);
    b.section(".udata", STYP_BSS, 0x50000, {});
    ASSERT_TRUE(b.write(path("zunda.cof")));
    ASSERT_EQ(tessary({"-q", "-d", "zunda.cof"}).status, 0);
    std::unique_ptr<cod::Cod> c = readCod("zunda.cod");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->cDirectory.size(), 4u);
    for (uint16_t k = 0; k < 4; ++k) EXPECT_EQ(c->cDirectory[k].HighAddr, k);
    auto ranges = [&](std::size_t k) {
      std::vector<std::pair<int, int>> v;
      for (const cod::MemoryMap& m : c->cMemoryMapList[k]) v.emplace_back(static_cast<uint16_t>(m.Start), static_cast<uint16_t>(m.Last));
      return v;
    };
    // Sections in address order: .big, .cross, .rom.
    EXPECT_EQ(ranges(0), (std::vector<std::pair<int, int>>{{0x200, 0x5FF}, {0xFFF0, 0xFFFF}}));
    EXPECT_EQ(ranges(1), (std::vector<std::pair<int, int>>{{0x0, 0xF}}));
    EXPECT_TRUE(ranges(2).empty());
    EXPECT_EQ(ranges(3), (std::vector<std::pair<int, int>>{{0x0, 0x1}}));
    // Blocks 1 and 2 exactly hold .big; block 127 the start of .cross.
    std::vector<int> keys0;
    for (const auto& [k, blk] : c->cRawDataMap[0]) keys0.push_back(k);
    EXPECT_EQ(keys0, (std::vector<int>{1, 2, 127}));
    EXPECT_EQ(c->cRawDataMap[0].at(1).bytes[0], 0);
    EXPECT_EQ(c->cRawDataMap[0].at(2).bytes[511], 0xFF);
    EXPECT_EQ(c->cRawDataMap[0].at(127).bytes[0x1F0], 0x80);
    EXPECT_EQ(c->cRawDataMap[1].at(0).bytes[0], 0x90);
    EXPECT_EQ(c->cRawDataMap[1].at(0).bytes[15], 0x9F);
    EXPECT_TRUE(c->cRawDataMap[2].empty());
    EXPECT_EQ(c->cRawDataMap[3].at(0).bytes[1], 0x66);
  }
}

TEST_F(Tessary, ShortAndLongSymbolTables) {
  ExeBuilder b(deviceOf(_Zunda));
  int code = b.section(".code", STYP_TEXT, 0, {0, 0});
  int rom = b.section(".rom", STYP_DATA_ROM, 0x100, {1});
  int data = b.section(".idata", STYP_DATA, 0x60, {2});
  b.symbol("a_rather_long_name", 0x12345678, static_cast<int16_t>(code), Coff::C_EXT);  // 18 characters
  b.symbol("tbl", 0x100, static_cast<int16_t>(rom), Coff::C_STAT);
  b.symbol("var", 0x60, static_cast<int16_t>(data), Coff::C_LABEL);
  b.symbol("nosection", 7, 9, Coff::C_EXT);
  b.symbol("undefined", 0, 0, Coff::C_EXT);
  b.symbol("absolute", 5, -1, Coff::C_EXT);
  b.symbol("func", 0, static_cast<int16_t>(code), 101);  // other storage classes give nothing
  b.symbol(std::string(130, 'L'), 1, static_cast<int16_t>(code), Coff::C_EXT);
  ASSERT_TRUE(b.write(path("sym.cof")));
  ASSERT_EQ(tessary({"-q", "-d", "sym.cof"}).status, 0);
  std::unique_ptr<cod::Cod> c = readCod("sym.cod");
  ASSERT_NE(c, nullptr);

  std::vector<std::tuple<std::string, int, int>> shortTable, longTable;
  for (const cod::Symbol& s : c->cSymbol) shortTable.emplace_back(s.name(), s.SymbolType, s.SymbolValue);
  for (const cod::LongSymbol& s : c->cLongSymbol) longTable.emplace_back(s.Name, s.Type, s.Value);
  EXPECT_EQ(shortTable, (std::vector<std::tuple<std::string, int, int>>{
                            {"a_rather_lon", 0x2E, 0x5678},
                            {"tbl", 0x2E, 0x100},
                            {"var", 0x2F, 0x60},
                            {"nosection", 0x2F, 7},
                            {std::string(12, 'L'), 0x2E, 1}}));
  // A long symbol keeps its whole name, up to the 127 characters its record
  // can describe.
  EXPECT_EQ(longTable, (std::vector<std::tuple<std::string, int, int>>{
                           {"a_rather_long_name", 0x2E, 0x12345678},
                           {"tbl", 0x2E, 0x100},
                           {"var", 0x2F, 0x60},
                           {"nosection", 0x2F, 7},
                           {std::string(127, 'L'), 0x2E, 1}}));
}

// The listing and its line records for a Zunda program with an include
// file, a two-word instruction, an illegal word and lines without code.
TEST_F(Tessary, ZundaListingAndLineRecords) {
  // MOVLW 0x12; GOTO 8 (two words); NOP; a word of no instruction; NOP
  const uint16_t movlw = 0x0E12, nop = 0x0000, bad = 0x0002;
  const uint16_t goto1 = 0xEF04, goto2 = 0xF000;
  const std::vector<std::string> main = {"; demo", "start movlw 0x12", "      goto next", "      dw bad",
                                         "      include inc.h", "end"};
  std::string text;
  for (const std::string& l : main) text += l + "\n";
  zvtest::write_file(path("main.asm"), text);
  zvtest::write_file(path("inc.h"), "next nop\n");

  ExeBuilder b(deviceOf(_Zunda));
  b.section(".code", STYP_TEXT, 0, ExeBuilder::words({movlw, goto1, goto2, nop, bad, nop}));
  uint32_t fMain = b.file("main.asm");
  b.symbol("start", 0, 1, Coff::C_EXT);
  uint32_t fInc = b.file("inc.h", 5);
  b.eof();
  b.eof();
  b.line(".code", fMain, 2, 0);
  b.line(".code", fMain, 3, 2);
  b.line(".code", fMain, 3, 4);
  b.line(".code", fMain, 3, 6);  // a one-word instruction after the two-word one
  b.line(".code", fMain, 4, 8);
  b.line(".code", fInc, 1, 10);
  ASSERT_TRUE(b.write(path("app.cof")));

  RunResult r = tessary({"app.cof"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.out, BANNER + TOTALS_OK);

  std::vector<std::string> all = lines(zvtest::read_file(path("app.lst")));
  ASSERT_GE(all.size(), BANNER_LINES);
  EXPECT_EQ(all[0], Version::coff2cod());
  EXPECT_EQ(all[1], Version::notice());
  EXPECT_EQ(all[2].rfind("Listing File Generated: ", 0), 0u);
  EXPECT_EQ(all[3], "");
  EXPECT_EQ(all[4], "");
  EXPECT_EQ(all[5], "Address  Value    Disassembly              Source" + std::string(75, ' ') + "File");
  EXPECT_EQ(all[6], "-------  -------  -----------------------  " + std::string(79, '-') + "  -----");

  const std::vector<std::string> expected = {
      row("", "", "", main[0], "main.asm"),
      row("000000", "0e12", "MOVLW     0x12", main[1], "main.asm"),
      row("000002", "ef04", "GOTO      0x8", main[2], "main.asm"),
      row("000004", "f000", "", "", ""),
      row("000006", "0000", "NOP       ", "", ""),
      row("000008", "0002", "??? Illegal Opcode", main[3], "main.asm"),
      row("", "", "", main[4], "main.asm"),
      row("00000a", "0000", "NOP       ", "next nop", "inc.h"),
      row("", "", "", main[5], "main.asm"),
  };
  EXPECT_EQ(rows("app.lst"), expected);
  // A row without a file name ends in 81 blanks.
  EXPECT_EQ(expected[3].substr(42), std::string(1 + 80 + 1, ' '));
  EXPECT_EQ(expected[1].substr(0, 18), "000000   0e12     ");

  std::unique_ptr<cod::Cod> c = readCod("app.cod");
  ASSERT_NE(c, nullptr);
  std::vector<std::tuple<int, int, int, int>> want(8, {0, BANNER_FLAGS, 1, 0});
  const std::vector<std::tuple<int, int, int, int>> body = {
      {0, 0x90, 1, 0}, {0, 0x80, 2, 0}, {0, 0x80, 3, 2}, {0, 0x00, 3, 4}, {0, 0x00, 3, 6},
      {0, 0x80, 4, 8}, {0, 0x90, 5, 0}, {1, 0x80, 1, 10}, {0, 0x90, 6, 0}};
  want.insert(want.end(), body.begin(), body.end());
  EXPECT_EQ(records(c->cLineInfoTable[0]), want);
  std::vector<std::string> names;
  for (const cod::SourceName& s : c->cSourceName) names.push_back(s.name());
  EXPECT_EQ(names, (std::vector<std::string>{"main.asm", "inc.h"}));
}

// Another core: two bytes per address, and code past 64 KB of bytes puts its
// line records into the second directory.
TEST_F(Tessary, MorvaAndPelkaListings) {
  {
    const uint16_t movlw = 0x3012, gotoW = 0x2805, nop = 0x0000;
    zvtest::write_file(path("m.asm"), "  movlw 0x12\n  goto 5\n  nop\n");
    ExeBuilder b(deviceOf(_Morva));
    b.section(".code", STYP_TEXT, 0x4, ExeBuilder::words({movlw, gotoW, nop}));
    uint32_t f = b.file("m.asm");
    b.eof();
    for (uint16_t i = 0; i < 3; ++i) b.line(".code", f, static_cast<uint16_t>(i + 1), 0x4 + i);
    ASSERT_TRUE(b.write(path("m.cof")));
    RunResult r = tessary({"m.cof"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(rows("m.lst"), (std::vector<std::string>{
                                 row("000004", "3012", "MOVLW     0x12", "  movlw 0x12", "m.asm"),
                                 row("000005", "2805", "GOTO      0x5", "  goto 5", "m.asm"),
                                 row("000006", "0000", "NOP       ", "  nop", "m.asm"),
                             }));
  }
  {
    zvtest::write_file(path("p.asm"), "low\nhigh\n");
    ExeBuilder b(deviceOf(_Pelka));
    b.section(".low", STYP_TEXT, 0x10, ExeBuilder::words({0x0000}));
    b.section(".high", STYP_TEXT, 0x8000, ExeBuilder::words({0x0000}));
    uint32_t f = b.file("p.asm");
    b.eof();
    b.line(".low", f, 1, 0x10);
    b.line(".high", f, 2, 0x8000);
    ASSERT_TRUE(b.write(path("p.cof")));
    ASSERT_EQ(tessary({"-q", "p.cof"}).status, 0);
    std::unique_ptr<cod::Cod> c = readCod("p.cod");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->cDirectory.size(), 2u);
    EXPECT_EQ(c->cRawDataMap[1].count(0), 1u);
    EXPECT_EQ(records(c->cLineInfoTable[1]), (std::vector<std::tuple<int, int, int, int>>{{0, 0x80, 2, 0x8000}}));
    EXPECT_EQ(c->cLineInfoTable[0].back(), cod::LineInfo(0, 0x80, 1, 0x10));
    EXPECT_EQ(c->cLineInfoTable[0].back().CodeAddress, 0x10);
  }
}

// Extended-mode instructions disassemble only in an extended executable,
// and there an access-bank operand below 0x60 prints in the indexed form.
TEST_F(Tessary, ExtendedInstructionsNeedTheExtendedFlag) {
  // CALLW; ADDWF 0x5F,W,ACCESS
  const uint16_t callw = 0x0014, addwf = 0x245F;
  zvtest::write_file(path("x.asm"), "  ext\n  addwf\n");
  for (bool extended : {false, true}) {
    ExeBuilder b(deviceOf(_Zunda, true), extended);
    b.section(".code", STYP_TEXT, 0, ExeBuilder::words({callw, addwf}));
    uint32_t f = b.file("x.asm");
    b.eof();
    b.line(".code", f, 1, 0);
    b.line(".code", f, 2, 2);
    ASSERT_TRUE(b.write(path("x.cof")));
    ASSERT_EQ(tessary({"-q", "x.cof"}).status, 0);
    const std::vector<std::string> expected =
        extended ? std::vector<std::string>{row("000000", "0014", "CALLW     ", "  ext", "x.asm"),
                                            row("000002", "245f", "ADDWF     [0x5f],0x0", "  addwf", "x.asm")}
                 : std::vector<std::string>{row("000000", "0014", "??? Illegal Opcode", "  ext", "x.asm"),
                                            row("000002", "245f", "ADDWF     0x5f,0x0,0x0", "  addwf", "x.asm")};
    EXPECT_EQ(rows("x.lst"), expected) << extended;
    std::unique_ptr<cod::Cod> c = readCod("x.cod");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cDirectory[0].IsExtended, extended ? 1 : 0);
  }
}

TEST_F(Tessary, PageBreaksRepeatTheBanner) {
  for (int sourceLines : {7, 6}) {
    plainProgram("app.cof", sourceLines);
    ASSERT_EQ(tessary({"-q", "-n", "3", "app.cof"}).status, 0);
    std::vector<std::string> all = lines(zvtest::read_file(path("app.lst")));
    // banner, 3 rows, form-feed banner, 3 rows, form-feed banner, the rest
    const std::size_t rest = static_cast<std::size_t>(sourceLines - 6);
    ASSERT_EQ(all.size(), 7 + 3 + 8 + 3 + 8 + rest) << sourceLines;
    EXPECT_EQ(all[10], "\f");
    EXPECT_EQ(all[11], Version::coff2cod());
    EXPECT_EQ(all[21], "\f");
    EXPECT_EQ(all[17].substr(0, 7), "-------");
    EXPECT_EQ(all[18], row("", "", "", "line 4", "plain.asm"));
    std::unique_ptr<cod::Cod> c = readCod("app.cod");
    ASSERT_NE(c, nullptr);
    // 8 records for each banner and one for each row: line k of the listing
    // is record k, after the extra first record.
    ASSERT_EQ(c->cLineInfoTable[0].size(), 8 + 8 + 8 + static_cast<std::size_t>(sourceLines));
  }
}

TEST_F(Tessary, ListDirectivesAndIncludes) {
  // .nolist at line 2 and .list at line 4 of main.asm; inc.h, included at
  // line 3, inherits the switched-off state and stays out.
  zvtest::write_file(path("main.asm"), "one\ntwo\nthree\nfour\nfive\n");
  zvtest::write_file(path("inc.h"), "inc one\n");
  {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, ExeBuilder::words({0}));
    b.file("main.asm");
    b.nolist(2);
    b.file("inc.h", 3);
    b.eof();
    b.list(4);
    b.eof();
    ASSERT_TRUE(b.write(path("app.cof")));
    ASSERT_EQ(tessary({"-q", "app.cof"}).status, 0);
    EXPECT_EQ(rows("app.lst"), (std::vector<std::string>{
                                   row("", "", "", "one", "main.asm"),
                                   row("", "", "", "four", "main.asm"),
                                   row("", "", "", "five", "main.asm"),
                               }));
  }
  // A missing include at line 2 and inc.h at line 3: the scan from the
  // missing file's position meets its .eof first, so inc.h follows as a
  // file of its own after main.asm.
  {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, ExeBuilder::words({0}));
    b.file("main.asm");
    b.file("missing.h", 2);
    b.eof();
    b.file("inc.h", 3);
    b.eof();
    b.eof();
    ASSERT_TRUE(b.write(path("app.cof")));
    RunResult quiet = tessary({"app.cof"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, BANNER + TOTALS_OK);  // the warning shows only with -v
    RunResult verbose = tessary({"-v", "app.cof"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, BANNER +
                               "Warning - Could not open source file 'missing.h'.\n"
                               "This file will not be present in the list file.\n"
                               "Errors    : 0\nWarnings  : 1\n\n");
    std::vector<std::string> expected;
    for (const char* l : {"one", "two", "three", "four", "five"}) expected.push_back(row("", "", "", l, "main.asm"));
    expected.push_back(row("", "", "", "inc one", "inc.h"));
    EXPECT_EQ(rows("app.lst"), expected);
  }
}

// An executable without .file entries (or only marked ones) lists the banner
// alone; a long source line is one line, so later lines keep their numbers.
TEST_F(Tessary, ListingEdgeCases) {
  {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, ExeBuilder::words({0}));
    b.file("ignored.asm", 0, 1);
    b.eof();
    ASSERT_TRUE(b.write(path("none.cof")));
    ASSERT_EQ(tessary({"-q", "none.cof"}).status, 0);
    EXPECT_EQ(lines(zvtest::read_file(path("none.lst"))).size(), BANNER_LINES);
    std::unique_ptr<cod::Cod> c = readCod("none.cod");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cLineInfoTable[0].size(), 8u);
    EXPECT_TRUE(c->cSourceName.empty());
  }
  {
    const std::string longLine(1500, 'x');
    zvtest::write_file(path("long.asm"), "first\n" + longLine + "\nnop\r\n");
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, ExeBuilder::words({0}));
    uint32_t f = b.file("long.asm");
    b.eof();
    b.line(".code", f, 3, 0);
    ASSERT_TRUE(b.write(path("long.cof")));
    ASSERT_EQ(tessary({"-q", "long.cof"}).status, 0);
    EXPECT_EQ(rows("long.lst"), (std::vector<std::string>{
                                    row("", "", "", "first", "long.asm"),
                                    row("", "", "", longLine, "long.asm"),
                                    row("000000", "0000", "NOP       ", "nop", "long.asm"),
                                }));
  }
}

// Line records number at most 128 source files, and so a listing takes at
// most 128; that also bounds how deep include files nest, also through
// entries that have the name ".file" but not the storage class of a file.
TEST_F(Tessary, ListingTakesAtMost128SourceFiles) {
  zvtest::write_file(path("self.asm"), "again\n");
  const struct {
    int files;
    int8_t sclass;  // of the included entries
  } cases[] = {{128, Coff::C_FILE}, {129, Coff::C_FILE}, {129, Coff::C_EXT}};
  for (const auto& [files, sclass] : cases) {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, ExeBuilder::words({0}));
    b.file("self.asm");
    for (int i = 1; i < files; ++i) b.file("self.asm", 1, 0, sclass);  // each includes the next at line 1
    for (int i = 0; i < files; ++i) b.eof();
    ASSERT_TRUE(b.write(path("deep.cof")));
    RunResult r = tessary({"deep.cof"});
    if (files == 128) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(rows("deep.lst").size(), 128u);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER +
                         "Error - Coff file 'deep.cof' names more than 128 source files, more than the line "
                         "records of a Cod file can number.\nErrors    : 1\n\n");
    // Without a listing the source names are no problem.
    EXPECT_EQ(tessary({"-q", "-d", "deep.cof"}).status, 0);
    std::unique_ptr<cod::Cod> c = readCod("deep.cod");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cSourceName.size(), sclass == Coff::C_FILE ? 129u : 1u);
  }
}

// Each inclusion lists its file again: 120 inclusions of a 600 KB file ask
// for 72 MB of listing. The listing stops at 64 MB with a line that says so
// (and a warning with -v); the run succeeds.
TEST_F(Tessary, ListingStopsAtItsBound) {
  const std::string line(1000, 'x');
  std::string inc;
  for (int i = 0; i < 600; ++i) inc += line + "\n";
  zvtest::write_file(path("inc.h"), inc);
  std::string main;
  for (int i = 0; i < 120; ++i) main += "m\n";
  zvtest::write_file(path("main.asm"), main);
  ExeBuilder b(deviceOf(_Zunda));
  b.section(".code", STYP_TEXT, 0, ExeBuilder::words({0}));
  b.file("main.asm");
  for (uint32_t at = 1; at <= 120; ++at) {
    b.file("inc.h", at);
    b.eof();
  }
  b.eof();
  ASSERT_TRUE(b.write(path("app.cof")));
  RunResult r = tessary({"-v", "app.cof"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER +
                       "Warning - List file 'app.lst' passed 64 MB; the rest of the source lines is not listed.\n"
                       "Errors    : 0\nWarnings  : 1\n\n");
  const std::string listing = zvtest::read_file(path("app.lst"));
  EXPECT_LT(listing.size(), (64u << 20) + 4096);
  const std::string last = "(The rest of the source lines is not listed: the listing passed 64 MB.)\n";
  ASSERT_GE(listing.size(), last.size());
  EXPECT_EQ(listing.substr(listing.size() - last.size()), last);
  EXPECT_NE(readCod("app.cod"), nullptr);
}

// Files that cannot be written: nothing is left that looks complete, and the
// run fails.
TEST_F(Tessary, OutputThatCannotBeWrittenFailsTheRun) {
  // An output name longer than the system allows (the executable's shorter
  // extension leaves it room).
  const std::string base(252, 'b');
  {
    ExeBuilder b(deviceOf(_Zunda));
    b.section(".code", STYP_TEXT, 0, ExeBuilder::words({0}));
    ASSERT_TRUE(b.write(path(base + ".o")));
  }
  RunResult r = tessary({base + ".o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "Error - Could not open list file '" + base + ".lst' for writing: File name too long.\nErrors    : 1\n\n");
  EXPECT_NE(::access(path(base + ".cod").c_str(), F_OK), 0);  // a name too long for the system
  r = tessary({"-d", base + ".o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "Error - Could not open Cod file '" + base + ".cod' for writing: File name too long.\nErrors    : 1\n\n");

  // A directory in the way of an output fails where the output is opened.
  plainProgram("app.cof", 3);
  const struct {
    std::vector<std::string> args;
    const char* blocked;
    const char* message;
  } inTheWay[] = {
      {{"app.cof"}, "app.lst", "Could not open list file 'app.lst' for writing: Is a directory."},
      {{"-d", "app.cof"}, "app.cod", "Could not open Cod file 'app.cod' for writing: Is a directory."},
  };
  for (const auto& c : inTheWay) {
    SCOPED_TRACE(c.blocked);
    std::filesystem::create_directory(path(c.blocked));
    r = tessary(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "Error - " + c.message + "\nErrors    : 1\n\n");
    EXPECT_TRUE(std::filesystem::is_directory(path(c.blocked)));
    EXPECT_FALSE(std::filesystem::is_regular_file(path("app.cod")));
    std::filesystem::remove(path(c.blocked));
  }

  // A file-size limit of one 512-byte block: the listing, and with -d a COD
  // file of two blocks, fail while being written.
  const std::string limited = "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"";
  r = zvtest::run("/bin/sh", {"-c", limited, zvtest::tool("tessary"), "app.cof"}, dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "Error - Could not write list file 'app.lst': File too large.\nErrors    : 1\n\n");
  EXPECT_FALSE(zvtest::exists(path("app.lst")));
  EXPECT_FALSE(zvtest::exists(path("app.cod")));
  r = zvtest::run("/bin/sh", {"-c", limited, zvtest::tool("tessary"), "-d", "app.cof"}, dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind(BANNER + "Error - Could not write ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Cod file 'app.cod': File too large.\nErrors    : 1\n"), std::string::npos) << r.out;
  EXPECT_FALSE(zvtest::exists(path("app.cod")));
  // No temporary file stays behind.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"app.cof", base + ".o", "plain.asm"}));
}

}  // namespace
