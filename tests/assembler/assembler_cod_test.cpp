// The COD file that harnexgui writes, read back with the COD converter's
// reader: the directories, code blocks, memory maps, symbols, source names,
// line records and debug messages come back as the assembly made them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cod/Cod.h"
#include "tests/support/testsupport.h"

namespace {

class AssemblerCodTest : public zvtest::TempDirTest {
 protected:
  std::unique_ptr<cod::Cod> AssembleAndRead(const std::string& source) {
    zvtest::write_file(path("prog.asm"), source);
    zvtest::RunResult r = run_tool("harnexgui", {"prog.asm", "/q"});
    EXPECT_EQ(r.status, 0) << r.err << zvtest::read_file(path("prog.ERR"));
    return cod::Cod::make(path("prog.COD"));
  }
};

// The program byte at `address` (a byte address) as the model holds it; -1
// when no code block covers it.
int ImageByte(const cod::Cod& c, uint32_t address) {
  for (size_t d = 0; d < c.cDirectory.size(); ++d) {
    if (c.cDirectory[d].HighAddr != (address >> 16)) continue;
    int slot = static_cast<int>((address & 0xFFFF) >> 9);
    auto it = c.cRawDataMap[d].find(slot);
    if (it == c.cRawDataMap[d].end()) return -1;
    return it->second.bytes[address & 0x1FF];
  }
  return -1;
}

TEST_F(AssemblerCodTest, FourteenBitProgramReadsBackWithImageSymbolsNamesAndMessages) {
  zvtest::write_file(path("part.inc"), "inc_word  movlw 0x55\n");
  std::unique_ptr<cod::Cod> c = AssembleAndRead(
      "        processor MRVF03\n"
      "start   bcf     0x34,4\n"
      "        goto    start\n"
      "        bcdirect a,\"hello\"\n"
      "        include \"part.inc\"\n"
      "        org     0x100\n"
      "a_very_long_label_name_here clrw\n"
      "        end\n");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->cDirectory.size(), 1u);
  const cod::Directory& d = c->cDirectory[0];
  EXPECT_EQ(cod::countedText(d.ProcessorLen, d.Processor), "MRVF03");
  EXPECT_EQ(cod::countedText(d.CompilerLen, d.Compiler), "Harnex");
  EXPECT_EQ(d.NextDir, 0);

  // bcf 0x34,4 = 0x1234, goto 0 = 0x2800, movlw 0x55 = 0x3055, clrw at word 0x100.
  const std::map<uint32_t, int> bytes = {{0, 0x34}, {1, 0x12}, {2, 0x00}, {3, 0x28},
                                         {4, 0x55}, {5, 0x30}, {0x200, 0x03}, {0x201, 0x01}};
  for (const auto& [address, value] : bytes) EXPECT_EQ(ImageByte(*c, address), value) << address;

  // The memory map: the used runs of byte addresses, ascending.
  std::vector<std::pair<int, int>> runs;
  for (const cod::MemoryMap& m : c->cMemoryMapList[0]) runs.emplace_back(m.Start, m.Last);
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0, 5}, {0x200, 0x201}}));

  std::map<std::string, int> symbols;
  for (const cod::Symbol& s : c->cSymbol) symbols[s.name()] = s.SymbolValue;
  EXPECT_EQ(symbols["start"], 0);
  EXPECT_EQ(symbols["inc_word"], 2);
  EXPECT_EQ(symbols["a_very_long_"], 0x100);  // the short table keeps 12 characters
  std::map<std::string, int32_t> longSymbols;
  for (const cod::LongSymbol& s : c->cLongSymbol) longSymbols[s.Name] = s.Value;
  EXPECT_EQ(longSymbols["a_very_long_label_name_here"], 0x100);

  ASSERT_EQ(c->cSourceName.size(), 2u);
  EXPECT_NE(c->cSourceName.front().name().find("prog.asm"), std::string::npos);
  EXPECT_NE(c->cSourceName.back().name().find("part.inc"), std::string::npos);

  ASSERT_EQ(c->cDebugMsg.size(), 1u);
  EXPECT_EQ(c->cDebugMsg.front().Msg, "hello");
  EXPECT_EQ(c->cDebugMsg.front().Type, 'a');
  EXPECT_EQ(c->cDebugMsg.front().Address, 2);

  // A line record ties the include file's line to its word address.
  bool found = false;
  for (const cod::LineInfo& l : c->cLineInfoTable[0])
    if (l.FileNum == 1 && l.Line == 1 && l.CodeAddress == 2) found = true;
  EXPECT_TRUE(found);
}

TEST_F(AssemblerCodTest, CodeAboveTheFirstSegmentReadsBackThroughTheDirectoryChain) {
  std::unique_ptr<cod::Cod> c = AssembleAndRead(
      "        processor ZNDM01\n"
      "        movlw   0x12\n"
      "        org     0x10010\n"
      "far     movlw   0x34\n"
      "        end\n");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->cDirectory.size(), 2u);
  EXPECT_EQ(c->cDirectory[0].HighAddr, 0);
  EXPECT_EQ(c->cDirectory[1].HighAddr, 1);
  EXPECT_EQ(ImageByte(*c, 0), 0x12);
  EXPECT_EQ(ImageByte(*c, 1), 0x0E);
  EXPECT_EQ(ImageByte(*c, 0x10010), 0x34);
  EXPECT_EQ(ImageByte(*c, 0x10011), 0x0E);
  std::map<std::string, int32_t> longSymbols;
  for (const cod::LongSymbol& s : c->cLongSymbol) longSymbols[s.Name] = s.Value;
  EXPECT_EQ(longSymbols["far"], 0x10010);
}

// File names are case-sensitive here: every output names the sources as the
// user and the INCLUDE lines wrote them, so each name leads back to its
// file, and two include files whose names differ only in case stay two.
TEST_F(AssemblerCodTest, SourcePathsKeepTheirLetterCaseInEveryOutput) {
  ASSERT_TRUE(std::filesystem::create_directory(path("Src")));
  zvtest::write_file(path("Src/Defs.Inc"), "ValueA  equ     1\n");
  zvtest::write_file(path("Src/DEFS.INC"), "ValueB  equ     2\nlist\n");
  zvtest::write_file(path("Src/Main.Asm"),
                     "processor MRVF03\n"
                     "        include \"Defs.Inc\"\n"
                     "        include \"DEFS.INC\"\n"
                     "        movlw   ValueA\n"
                     "        movlw   ValueB\n"
                     "        end\n");
  zvtest::RunResult r = run_tool("harnexgui", {"Src/Main.Asm", "/x", "/aINHX8M", "/q"});
  ASSERT_EQ(r.status, 0) << r.err << zvtest::read_file(path("Src/Main.ERR"));
  // The include files were found beside the source, in the directory as written.
  const std::string main = "Src/Main.Asm", defs = "Src/Defs.Inc", upper = "Src/DEFS.INC";
  EXPECT_EQ(zvtest::read_file(path("Src/Main.HEX")), ":040000000130023099\r\n:00000001FF\r\n");

  // The error file: a warning of each file (a directive in column 1).
  EXPECT_EQ(zvtest::read_file(path("Src/Main.ERR")), "Warning[205] " + main + " 1 : Found directive in column 1.\n" +
                                                        "Warning[205] " + upper + " 2 : Found directive in column 1.\n");
  // The listing's page heading names the main source without its directory.
  std::string listing = zvtest::read_file(path("Src/Main.LST"));
  EXPECT_EQ(listing.find("Harnex 5.00  " + std::string(24, ' ') + "Main.Asm   "), 0u) << listing.substr(0, 80);
  // The cross reference names the file of every definition and use.
  std::string xref = zvtest::read_file(path("Src/Main.XRF"));
  for (const char* name : {"Main.Asm ", "Defs.Inc ", "DEFS.INC "}) EXPECT_NE(xref.find(name), std::string::npos) << name;
  EXPECT_EQ(xref.find("MAIN.ASM"), std::string::npos) << xref;

  // The COD file's table of source names.
  std::unique_ptr<cod::Cod> c = cod::Cod::make(path("Src/Main.COD"));
  ASSERT_NE(c, nullptr);
  std::vector<std::string> names;
  for (const auto& n : c->cSourceName) names.push_back(n.name());
  EXPECT_EQ(names, (std::vector<std::string>{main, defs, upper}));
}

}  // namespace
