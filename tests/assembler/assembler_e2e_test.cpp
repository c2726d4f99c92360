// End-to-end tests of harnexgui: sources assembled in a private directory,
// the hex, listing, error and COD files checked against their formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

#include "tests/assembler/asm_language_support.h"
#include "tests/support/testsupport.h"

namespace {

using zvtest::RunResult;

std::vector<std::string> SplitLines(const std::string& text, const std::string& eol = "\n") {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(eol, pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + eol.size();
  }
  return lines;
}

// Checks one Intel HEX record's syntax and checksum.
bool IntelRecordChecksOut(const std::string& line) {
  if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) return false;
  unsigned sum = 0;
  std::vector<unsigned> bytes;
  for (size_t i = 1; i < line.size(); i += 2) bytes.push_back(std::stoul(line.substr(i, 2), nullptr, 16));
  for (unsigned b : bytes) sum += b;
  return bytes[0] + 5 == bytes.size() && (sum & 0xFF) == 0;
}

class AssemblerTest : public zvtest::TempDirTest {
 protected:
  RunResult Assemble(const std::string& source, std::vector<std::string> args = {}) {
    zvtest::write_file(path("prog.asm"), source);
    args.insert(args.begin(), "prog.asm");
    return run_tool("harnexgui", args);
  }
  std::string Read(const std::string& name) { return zvtest::read_file(path(name)); }
  bool Exists(const std::string& name) { return zvtest::exists(path(name)); }
  // The name the reports show for the main source: the path as opened.
  std::string ShownSource() { return dir() + "/prog.asm"; }

  // The listing's symbol-table value of `name`.
  std::string SymbolValue(const std::string& listing, const std::string& name) {
    std::string key = name + std::string(34 - name.size(), ' ');
    for (const std::string& line : SplitLines(listing))
      if (line.compare(0, key.size(), key) == 0) return line.substr(34);
    return "<none>";
  }
};

struct HexCase {
  const char* core;
  const char* source;
  const char* record;  // the one data record
};

TEST_F(AssemblerTest, EachCoreAssemblesToTheInstructionWordsByteForByte) {
  const HexCase cases[] = {
      // 14-bit: a bit clear giving 0x1234, SUBCF as a bit test and a
      // subtract, SKPZ, GOTO.
      {"MRVF03",
       "        processor MRVF03\n        bcf     0x34,4\n        subcf   0x20,F\n        skpz\n"
       "        goto    0\n        end\n",
       ":0A00000034120318A003031D0028AA"},
      // 12-bit: the long jump sets both page bits before the jump; RETURN
      // becomes RETLW 0.
      {"KSTD01", "        processor KSTD01\n        lgoto   0x345\n        return\n        end\n",
       ":08000000A305C304450B000831"},
      // 16-bit word-addressed core: immediate marker, MOVFP, CALL.
      {"PLKD01",
       "        processor PLKD01\n        movlw   #5\n        movfp   0x20, 3\n        call    0x100\n"
       "        end\n",
       ":0600000005B0206300E1E1"},
      // Byte-addressed core: the two-word GOTO, then a literal.
      {"ZNDC01", "        processor ZNDC01\n        goto    0x1234\n        movlw   0x12\n        end\n",
       ":060000001AEF09F0120ED8"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.core);
    RunResult r = Assemble(c.source, {"/q"});
    EXPECT_EQ(r.status, 0) << r.err << Read("prog.ERR");
    EXPECT_EQ(Read("prog.HEX"), std::string(":020000040000FA\r\n") + c.record + "\r\n:00000001FF\r\n");
    for (const std::string& line : SplitLines(Read("prog.HEX"), "\r\n")) EXPECT_TRUE(IntelRecordChecksOut(line)) << line;
  }
}

TEST_F(AssemblerTest, RecordsAreCutAtChunkBoundaries) {
  // Ten words from word address 6: 20 bytes from byte 0x0C.
  std::string source = "        processor MRVF03\n        org     6\n";
  for (int i = 0; i < 10; ++i) source += "        clrw\n";
  source += "        end\n";
  RunResult r = Assemble(source, {"/aINHX8M", "/q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("prog.HEX"),
            ":04000C0003010301E8\r\n:1000100003010301030103010301030103010301C0\r\n:00000001FF\r\n");
}

TEST_F(AssemblerTest, EveryHexFormatWritesItsOwnRecords) {
  const std::string source = "        processor MRVF03\n        bcf     0x34,4\n        end\n";
  struct FormatCase {
    const char* option;
    const char* file;
    std::string text;
  } cases[] = {
      {"/aINHX8M", "prog.HEX", ":020000003412B8\r\n:00000001FF\r\n"},
      {"/aINTEL", "prog.HEX", ":020000003412B8\r\n:00000001FF\r\n"},
      {"/aINHX16", "prog.HEX", ":010000001234B9\r\n:00000001FF\r\n"},
      {"/ainhx8s", "prog.HXL", ":0100000034CB\r\n:00000001FF\r\n"},
      {"/a=INHX8S", "prog.HXH", ":0100000012ED\r\n:00000001FF\r\n"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.option);
    RunResult r = Assemble(source, {c.option, "/q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(c.file), c.text);
  }

  RunResult r = Assemble(source, {"/aS1", "/q"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> s = SplitLines(Read("prog.HEX"), "\r\n");
  ASSERT_EQ(s.size(), 3u);
  std::string sourceName = dir() + "/prog.asm";
  std::string hexName;
  char buf[3];
  for (char ch : sourceName) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(ch));
    hexName += buf;
  }
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(sourceName.size() + 3));
  EXPECT_EQ(s[0].substr(0, 8), "S0" + std::string(buf) + "0000");
  EXPECT_EQ(s[0].substr(8, hexName.size()), hexName);
  EXPECT_EQ(s[1], "S10500003412B4");
  EXPECT_EQ(s[2], "S9030000FC");

  r = Assemble(source, {"/aASCII", "/q"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> a = SplitLines(Read("prog.ASC"), "\r\n");
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[0], "");
  EXPECT_EQ(a[1], "Source File : " + sourceName);
  EXPECT_TRUE(std::regex_match(a[2], std::regex("Date        : \\d\\d-[A-Z][a-z][a-z]-\\d\\d"))) << a[2];
  EXPECT_TRUE(std::regex_match(a[3], std::regex("Time        : \\d{1,2}:\\d\\d [ap]\\.m\\."))) << a[3];
  EXPECT_EQ(a[4], "Version     :  5.00");
  EXPECT_EQ(a[5], "Notice      : ");
  EXPECT_EQ(a[6], "Page Number : 1");
  std::string data = "0000 0000  34 12 ";
  for (int i = 2; i < 32; ++i) data += std::string("00 ") + (i == 15 ? " " : "");
  EXPECT_EQ(a[8], data + "  4" + std::string(31, ' '));
  EXPECT_EQ(a[9], "");
}

TEST_F(AssemblerTest, ListingFollowsThePageAndColumnLayout) {
  RunResult r = Assemble(
      "; demo\n        processor MRVF03\nCOUNT   equ     0x20\nstart   movlw   5\n        movwf   COUNT\n"
      "        goto    start\n        end\n",
      {"/q"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = SplitLines(Read("prog.LST"));
  const std::string header = "HEADER";
  const std::vector<std::string> expected = {
      header,
      "",
      "",
      "LOC  OBJECT CODE     LINE SOURCE TEXT",
      "  VALUE",
      "",
      "                      00001 ; demo",
      "                      00002         processor MRVF03",
      "  00000020            00003 COUNT   equ     0x20",
      "0000   3005           00004 start   movlw   5",
      "0001   00A0           00005         movwf   COUNT",
      "0002   2800           00006         goto    start",
      "                      00007         end",
      "\f" + header,
      "",
      "",
      "SYMBOL TABLE",
      "  LABEL                             VALUE ",
      "",
      "COUNT                             00000020",
      "__MRVF03                          00000001",
      "start                             00000000",
      "",
      "",
      "MEMORY USAGE MAP ('X' = Used,  '-' = Unused)",
      "",
      "0000 : XXX------------- ---------------- ---------------- ----------------",
      "",
      "All other memory blocks unused.",
      "",
      "Program Memory Words Used:     3",
      "Program Memory Words Free:  8189",
      "",
      "",
      "Errors   :     0",
      "Warnings :     0 reported,     0 suppressed",
      "Messages :     0 reported,     0 suppressed",
      "",
      "\f",
  };
  ASSERT_EQ(lines.size(), expected.size()) << Read("prog.LST");
  int page = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (expected[i].find(header) != std::string::npos) {
      ++page;
      std::regex line1((page > 1 ? "\f" : "") + std::string("Harnex 5\\.00  {25}prog\\.asm   \\d{1,2}-\\d{1,2}-\\d{4}  "
                                                             "\\d{1,2}:\\d\\d:\\d\\d {9}PAGE  ") +
                       std::to_string(page));
      EXPECT_TRUE(std::regex_match(lines[i], line1)) << lines[i];
    } else {
      EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    }
  }
}

TEST_F(AssemblerTest, ErrorsGoToTheErrorFileAndTheListingAndKeepAnOlderHexFile) {
  std::string source = "        processor MRVF03\n";
  for (int i = 2; i <= 26; ++i) source += "; filler\n";
  source += "        movlw   COUNT\nlbl   addwf 0x20\n        end\n";
  zvtest::write_file(path("prog.HEX"), "older hex\n");
  RunResult r = Assemble(source);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.HEX"), "older hex\n");
  const std::string shown = ShownSource();
  EXPECT_EQ(Read("prog.ERR"), "Error[113]   " + shown + " 27 : Symbol not previously defined (COUNT)\n" +
                                  "Message[305] " + shown + " 28 : Using default destination of 1 (file).\n");
  std::string listing = Read("prog.LST");
  EXPECT_NE(listing.find("Error[113]  : Symbol not previously defined (COUNT)\n0000   3000           00027 "),
            std::string::npos);
  EXPECT_NE(listing.find("Message[305]: Using default destination of 1 (file).\n"), std::string::npos);
  EXPECT_NE(listing.find("Errors   :     1\n"), std::string::npos);
  EXPECT_TRUE(Exists("prog.COD"));
  EXPECT_NE(r.out.find("Errors Found."), std::string::npos);
}

TEST_F(AssemblerTest, WarningAndMessageLevelsAndErrorlevelSuppressReports) {
  const std::string body = "processor MRVF03\n        addwf 0x20\nx equ 1\n        end\n";
  RunResult r = Assemble(body, {"/q"});
  EXPECT_EQ(r.status, 0);
  const std::string shown = ShownSource();
  EXPECT_EQ(Read("prog.ERR"), "Warning[205] " + shown + " 1 : Found directive in column 1.\n" +
                                  "Message[305] " + shown + " 2 : Using default destination of 1 (file).\n");
  r = Assemble(body, {"/q", "/w1"});
  EXPECT_EQ(Read("prog.ERR"), "Warning[205] " + shown + " 1 : Found directive in column 1.\n");
  r = Assemble("        errorlevel -305, -205\n" + body, {"/q"});
  EXPECT_EQ(Read("prog.ERR"), "");
  EXPECT_NE(Read("prog.LST").find("Messages :     0 reported,     1 suppressed"), std::string::npos);
}

struct ValueCase {
  const char* expr;
  const char* value;
};

TEST_F(AssemblerTest, ExpressionsEvaluateLikeTheirFormsSay) {
  const ValueCase hexRadix[] = {{"10", "00000010"}, {"10D", "0000010D"}, {"101B", "0000101B"}};
  const ValueCase decRadix[] = {
      {"10", "0000000A"},         {"101B", "00000005"},       {"19D", "00000013"},
      {"10H", "00000010"},        {"17Q", "0000000F"},        {"17O", "0000000F"},
      {"0x1F", "0000001F"},       {"H'1F'", "0000001F"},      {"B'101'", "00000005"},
      {"D'99'", "00000063"},      {".99", "00000063"},        {"'A'", "00000041"},
      {"A'A'", "00000041"},       {"'\\n'", "0000000A"},      {"'\\x41'", "00000041"},
      {"'\\101'", "00000041"},    {"5 -3", "00000002"},       {"5 - -3", "00000008"},
      {"-(2+3)", "FFFFFFFB"},     {"7/2", "00000003"},        {"-7/2", "FFFFFFFD"},
      {"-7%2", "FFFFFFFF"},       {"0 && 1/0", "00000000"},   {"1 << 33", "00000002"},
      {"0x80000000 >> 31", "00000001"}, {"1 << -1", "00000000"}, {"HIGH 0xFFFF", "000000FF"},
      {"UPPER 0x1FFFFF", "0000001F"}, {"LOW 0x1234", "00000034"}, {"PAGE 0x1234", "00000012"},
      {"1 | 2 + 3 * 4", "00000015"}, {"1 | (2 + 3 * 4)", "0000000F"}, {"1 + 2 * 3 - 4", "00000003"},
      {"2 * 3 + 4", "0000000A"},  {"3 + HIGH 0x400", "00000007"}, {"-2147483648 / -1", "80000000"},
      {"-2147483648 % -1", "00000000"}, {"~0", "FFFFFFFF"},   {"!5", "00000000"},
      {"3 >= 3 && 2 != 2", "00000000"}, {"$", "00000000"},
  };
  std::string source = "        processor MRVF03\n        radix   hex\n";
  int n = 0;
  for (const ValueCase& c : hexRadix) source += "H" + std::to_string(n++) + "      equ     " + c.expr + "\n";
  source += "        radix   dec\n";
  n = 0;
  for (const ValueCase& c : decRadix) source += "D" + std::to_string(n++) + "      equ     " + c.expr + "\n";
  source += "        end\n";
  RunResult r = Assemble(source, {"/q"});
  ASSERT_EQ(r.status, 0) << Read("prog.ERR");
  std::string listing = Read("prog.LST");
  n = 0;
  for (const ValueCase& c : hexRadix) EXPECT_EQ(SymbolValue(listing, "H" + std::to_string(n++)), c.value) << c.expr;
  n = 0;
  for (const ValueCase& c : decRadix) EXPECT_EQ(SymbolValue(listing, "D" + std::to_string(n++)), c.value) << c.expr;
}

struct ErrorCase {
  const char* line;
  const char* report;
};

TEST_F(AssemblerTest, MalformedExpressionsAreReportedWithTheirNumbers) {
  const ErrorCase cases[] = {
      {"v equ 1F", "Error[107]   FILE 3 : Illegal digit (F in decimal)"},
      {"v equ 1/0", "Error[114]   FILE 3 : Divide by zero"},
      {"v equ 3 4", "Error[112]   FILE 3 : Missing operator"},
      {"v equ 3 +", "Error[128]   FILE 3 : Missing argument(s)"},
      {"v equ (3", "Error[109]   FILE 3 : Unmatched (\nError[124]   FILE 3 : Illegal argument"},
      {"v equ 3)", "Error[110]   FILE 3 : Unmatched )"},
      {"v equ ()", "Error[124]   FILE 3 : Illegal argument"},
      {"v equ 2 ~1", "Error[128]   FILE 3 : Missing argument(s)"},
      {"v equ 2 + 3 ~1", "Error[112]   FILE 3 : Missing operator"},
      {"v equ 'AB'", "Error[124]   FILE 3 : Illegal argument (expected single character)"},
      {"v equ 'A", "Warning[209] FILE 3 : Missing quote"},
      {"v equ HIGH -1", "Message[311] FILE 3 : Operand of HIGH operator was larger than H'FFFF'."},
      {"v equ 5 = 3", "Error[108]   FILE 3 : Illegal character (=)"},
      {"v equ '\\", "Warning[209] FILE 3 : Missing quote\nError[108]   FILE 3 : Illegal character (\\)"},
      // A section operand that is no section name fails the parse at once.
      {"v equ SCNSZ_LOW (a+b)",
       "Error[147]   FILE 3 : Instruction/operation not allowed when generating an object file (SCNSZ_LOW)\n"
       "Error[162]   FILE 3 : Expected a section name ((a+b))"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.line);
    Assemble(std::string("        processor MRVF03\n        radix dec\n") + c.line + "\n        end\n", {"/q"});
    std::string expected = std::regex_replace(std::string(c.report), std::regex("FILE"), ShownSource()) + "\n";
    EXPECT_EQ(Read("prog.ERR"), expected);
  }
}

TEST_F(AssemblerTest, BadSourceLinesAreReportedAndNeverStopTheRun) {
  const ErrorCase cases[] = {
      {"lbl     frobnicate 1", "Error[122]   FILE 2 : Illegal opcode (frobnicate)"},
      {"        movlw   NOPE", "Error[113]   FILE 2 : Symbol not previously defined (NOPE)"},
      {"        include \"nothere.inc\"",
       "Error[105]   FILE 2 : Cannot open file (Include File \"nothere.inc\" not found)"},
      {"        movlw", "Error[128]   FILE 2 : Missing argument(s)"},
      {"        bcf     0x20", "Error[128]   FILE 2 : Missing argument(s)"},
      {"        goto    0x4000", "Error[126]   FILE 2 : Argument out of range (4000 not between 0000 and 1FFF)"},
      {"COUNT   equ 5\nCOUNT   equ 6",
       "Error[115]   FILE 3 : Duplicate label (\"COUNT\" or redefining symbol that cannot be redefined)"},
      {"        else", "Error[125]   FILE 2 : Illegal condition"},
      {"        endif", "Error[125]   FILE 2 : Illegal condition (ENDIF)"},
      {"        processor NOSUCH", "Warning[223] FILE 2 : Redefining processor.\nError[132]   FILE 2 : Unknown processor (NOSUCH)"},
      {"        processor KSTD01", "Warning[223] FILE 2 : Redefining processor.\n"
                                     "Error[130]   FILE 2 : Processor type previously defined"},
      {"        error   \"stop here\"", "Error[101]   FILE 2 : ERROR: (stop here)"},
      {"        messg   'note'", "Message[301] FILE 2 : MESSAGE: (note)"},
      {"        list    c=300", "Error[126]   FILE 2 : Argument out of range (300)"},
      {"        list    wrap=1", "Error[127]   FILE 2 : Too many arguments"},
      {"        list    g=1", "Error[124]   FILE 2 : Illegal argument (G=1)"},
      {"        fill    1", "Error[128]   FILE 2 : Missing argument(s)"},
      {"        extern  x", "Error[149]   FILE 2 : Directive only allowed when generating an object file"},
      // A loop whose ENDW line is swallowed by a definition opened in its
      // body is closed by the reader instead of replaying that line forever.
      {"        while 1\nm       macro\n        endw\n        nop",
       "Error[140]   FILE 2 : WHILE must terminate within 256 iterations\n"
       "Error[143]   FILE 4 : Illegal nesting (ENDW)\n"
       "Error[129]   FILE 6 : Expected (ENDM)\nError[129]   FILE 6 : Expected (END)"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = Assemble(std::string("        processor MRVF03\n") + c.line + "\n        end\n", {"/q"});
    std::string expected = std::regex_replace(std::string(c.report), std::regex("FILE"), ShownSource()) + "\n";
    EXPECT_EQ(Read("prog.ERR"), expected);
    EXPECT_EQ(r.status, expected.find("Error[") != std::string::npos ? 1 : 0);
  }
}

TEST_F(AssemblerTest, IncludeFilesAreFoundNumberedAndBoundedInDepth) {
  zvtest::write_file(path("defs.inc"), "K       equ     7\n        movlw   K\n        movlw   UNDEF\n");
  RunResult r = Assemble("        processor MRVF03\n        include <defs.inc>\n        movlw K+1\n        end\n",
                         {"/q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.ERR"),
            "Error[113]   " + dir() + "/defs.inc" + " 3 : Symbol not previously defined (UNDEF)\n");
  EXPECT_NE(Read("prog.LST").find("0002   3008           00003         movlw K+1"), std::string::npos);

  // A file that includes itself stops at five open include files.
  zvtest::write_file(path("self.inc"), "        include self.inc\n");
  r = Assemble("        processor MRVF03\n        include self.inc\n        end\n", {"/q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.ERR"), "Error[138]   " + dir() + "/self.inc" + " 1 : Include files nested too deep\n");

  // A loop's report of too many rounds names the WHILE line in its own
  // file, also when the last line read came from a file the body includes.
  zvtest::write_file(path("one.inc"), "        nop\n");
  zvtest::write_file(path("loop.inc"), "\n        while 1\n        include one.inc\n        endw\n");
  r = Assemble("        processor MRVF03\n        include loop.inc\n        end\n", {"/q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.ERR"),
            "Error[140]   " + dir() + "/loop.inc" + " 2 : WHILE must terminate within 256 iterations\n");

  // Only regular files are read: a device would feed lines without end,
  // as a source and as an include file.
  std::filesystem::create_symlink("/dev/zero", path("endless.inc"));
  r = Assemble("        processor MRVF03\n        include endless.inc\n        end\n", {"/q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.ERR"),
            "Error[105]   " + ShownSource() + " 2 : Cannot open file (Include File \"endless.inc\" not found)\n");
  r = run_tool("harnexgui", {"endless.inc", "/q"});
  EXPECT_EQ(r.status, 1);
}

// Each loop may run 256 rounds however deeply it is nested: three levels of
// 60 rounds replay over 200000 lines a pass. The middle loop adds up the
// rounds of the inner one.
TEST_F(AssemblerTest, NestedLoopsRunEveryRoundOfEveryLevel) {
  RunResult r = Assemble(
      "        processor MRVF03\n"
      "        radix   dec\n"
      "n       set     0\n"
      "i       set     0\n"
      "        while   i < 60\n"
      "j       set     0\n"
      "        while   j < 60\n"
      "k       set     0\n"
      "        while   k < 60\n"
      "k       set     k + 1\n"
      "        endw\n"
      "n       set     n + k\n"
      "j       set     j + 1\n"
      "        endw\n"
      "i       set     i + 1\n"
      "        endw\n"
      "        retlw   n & 0xFF\n"
      "        retlw   (n >> 8) & 0xFF\n"
      "        retlw   n >> 16\n"
      "        retlw   i\n"
      "        retlw   j\n"
      "        end\n",
      {"/q", "/l-", "/aINHX8M"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("prog.ERR"), "");
  // n = 216000 = 0x034BC0.
  EXPECT_EQ(Read("prog.HEX"), ":0A000000C0344B3403343C343C346C\r\n:00000001FF\r\n");
}

// A table built by nested loops assembles with its listing however long:
// the listing of replayed lines is bounded only by their number. This one
// lists over 2 MB from some 13,000 replayed lines.
TEST_F(AssemblerTest, ATableOfNestedLoopsAssemblesWithItsLongListing) {
  const std::string comment = "; " + std::string(168, '=');
  RunResult r = Assemble("        LIST P=ZNDK06X\n        RADIX DEC\n        ORG 0\nhi = 0\n        WHILE hi < 17\n"
                         "lo = 0\n        WHILE lo < 256          " + comment + "\n        DW hi * 256 + lo        " +
                         comment + "\nlo = lo + 1                     " + comment + "\n        ENDW\nhi = hi + 1\n"
                         "        ENDW\n        DW hi * 256 + lo\n        END\n",
                         {"/q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("prog.ERR"), "");
  EXPECT_GT(Read("prog.LST").size(), 2u << 20);
  // The word after the table: 17 * 256 + 256 at byte address 17 * 256 * 2.
  EXPECT_NE(Read("prog.HEX").find(":022200000012CA\r\n"), std::string::npos) << Read("prog.HEX").substr(0, 200);
}

// A program is never refused for the number of its reports: 7,000 macro
// calls whose line draws a warning and a message each assemble to the hex
// file of the same lines written out, with every report written.
TEST_F(AssemblerTest, ManyReportsFromMacroCallsDoNotFailTheProgram) {
  std::string called = "        processor MRVF03\nbank1   macro\nmovwf 0x1A0\n        endm\n";
  std::string inline_ = "        processor MRVF03\n";
  for (int i = 0; i < 7000; ++i) {
    called += "        bank1\n";
    inline_ += "movwf 0x1A0\n";
  }
  RunResult r = Assemble(inline_ + "        end\n", {"/q", "/l-"});
  ASSERT_EQ(r.status, 0);
  const std::string expected = Read("prog.HEX");
  r = Assemble(called + "        end\n", {"/q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("prog.HEX"), expected);
  const std::string errors = Read("prog.ERR");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 14000);
  EXPECT_NE(Read("prog.LST").find("Warnings :  7000 reported,     0 suppressed\n"), std::string::npos);
}

// Past 8 MB of report text a pass writes no more reports; it counts them
// in the totals (and the exit status) and ends with one line that says how
// many were left out and of which numbers. 20,000 messages of some 200
// characters pass the bound; a message does not fail the program, and an
// error past the bound still does.
TEST_F(AssemblerTest, ReportsPastTheirBoundAreCountedAndNotWritten) {
  const std::string loops = "        processor MRVF03\n        radix   dec\ni       set     0\n"
                            "        while   i < 100\nj       set     0\n        while   j < 200\n"
                            "        messg   \"" + std::string(180, 'm') + "\"\nj       set     j + 1\n"
                            "        endw\ni       set     i + 1\n        endw\n";
  RunResult r = Assemble(loops + "        retlw   7\n        end\n", {"/q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("prog.HEX"), ":020000040000FA\r\n:020000000734C3\r\n:00000001FF\r\n");
  const std::string errors = Read("prog.ERR");
  const long written = std::count(errors.begin(), errors.end(), '\n') - 1;
  EXPECT_GT(written, 10000);
  EXPECT_LT(written, 20000);
  EXPECT_LT(errors.size(), 8u << 20);
  const std::string last = errors.substr(errors.rfind('\n', errors.size() - 2) + 1);
  EXPECT_EQ(last, std::to_string(20000 - written) +
                      " more reports not written (numbers 301): their text passed 8 MB; the totals count them\n");
  const std::string listing = Read("prog.LST");
  EXPECT_NE(listing.find("Messages : 20000 reported,     0 suppressed\n"), std::string::npos);
  EXPECT_NE(listing.find(last), std::string::npos);
  r = Assemble(loops + "        error   \"last\"\n        end\n", {"/q", "/l-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.ERR").find("Error[101]"), std::string::npos);
  EXPECT_NE(Read("prog.ERR").find(" more reports not written (numbers 101, 301): "), std::string::npos);
}

// Errors raised anywhere in the run, in the second pass before or after the
// report bound is passed, at its end (a missing END) or while the files are
// made (a COD file that runs out of blocks, a source path too long for it),
// are counted in the listing's totals and, past the bound, named in the
// line of reports left out.
TEST_F(AssemblerTest, ErrorsFromEveryPartOfTheRunAreCountedAndNamedPastTheReportBound) {
  const std::string include = std::string(70, 'n') + ".inc";
  zvtest::write_file(path(include), "; nothing\n");
  const std::string loops = "i       set     0\n        while   i < 100\nj       set     0\n        while   j < 200\n"
                            "        messg   \"" + std::string(180, 'm') + "\"\nj       set     j + 1\n"
                            "        endw\ni       set     i + 1\n        endw\n";
  // One error of each number, lines of the second pass and a long include name.
  const std::string errors = "        error   \"stop\"\n        movlw   undefined\n        movlw   1/0\n"
                             "        org\n        include \"" + include + "\"\n";
  struct Case {
    const char* what;
    std::string source;
    std::string leftOut;  // the numbers the line of reports left out names
    size_t written;       // errors in the error file
  };
  // A missing END (129) and a long source name (173) are found once the
  // pass is over, past the bound in both cases.
  const Case cases[] = {
      {"before the bound", "        processor MRVF03\n        radix   dec\n" + errors + loops, "129, 173, 301", 4},
      {"after the bound", "        processor MRVF03\n        radix   dec\n" + loops + errors,
       "101, 113, 114, 128, 129, 173, 301", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Assemble(c.source, {"/q"});  // no END: error 129 when the pass ends
    EXPECT_EQ(r.status, 1);
    const std::string report = Read("prog.ERR");
    const std::string listing = Read("prog.LST");
    EXPECT_NE(listing.find("Errors   :     6\n"), std::string::npos);
    const size_t at = report.rfind(" more reports not written (numbers ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(report.substr(at, report.find(')', at) - at + 1), " more reports not written (numbers " + c.leftOut + ")");
    EXPECT_EQ(report.find('\n', at), report.size() - 1) << "the line of reports left out ends the error file";
    // Every error is in the error file or named in that line.
    size_t written = 0;
    for (size_t p = report.find("Error["); p != std::string::npos; p = report.find("Error[", p + 1)) ++written;
    EXPECT_EQ(written, c.written);
    EXPECT_NE(listing.find(report.substr(report.rfind('\n', at) + 1)), std::string::npos);
  }
}

// A COD file that runs out of its 32,767 blocks as the files are made, past
// the report bound: error 102 is counted, named and fails the run.
TEST_F(AssemblerTest, ACodFileFullPastTheReportBoundIsCountedAndNamed) {
  const std::string text = std::string(127, 'd');
  std::string source = "        processor MRVF03\n        radix   dec\n"
                       "i       set     0\n        while   i < 100\nj       set     0\n        while   j < 200\n"
                       "        messg   \"" + std::string(180, 'm') + "\"\nj       set     j + 1\n"
                       "        endw\ni       set     i + 1\n        endw\n";
  // Debug messages of 127 characters fill the blocks three at a time.
  source += "i       set     0\n        while   i < 110\nj       set     0\n        while   j < 100\n";
  for (int k = 0; k < 9; ++k) source += "        bcdirect a, \"" + text + "\"\n";
  source += "j       set     j + 1\n        endw\ni       set     i + 1\n        endw\n        retlw 7\n        end\n";
  RunResult r = Assemble(source, {"/q"});
  EXPECT_EQ(r.status, 1);
  const std::string report = Read("prog.ERR");
  EXPECT_NE(report.find(" more reports not written (numbers 102, 301): "), std::string::npos)
      << report.substr(report.size() - std::min<size_t>(report.size(), 300));
  EXPECT_NE(Read("prog.LST").find("Errors   :     1\n"), std::string::npos);
}

// The listing of replayed lines is bounded (a million lines or 48 MB a
// pass): past it one line says the rest is not listed, assembly goes on,
// and the lines after the loops are listed again. Loops that list a page
// header and 250 blank lines every round pass the bound after some 4,000
// rounds of 5,000.
TEST_F(AssemblerTest, TheListingOfReplayedLinesIsBounded) {
  const std::string wide = std::string(180, 't');
  RunResult r = Assemble("        processor MRVF03\n        radix   dec\n        list    n=255\n"
                         "        title   \"" + wide + "\"\n        subtitle \"" + wide + "\"\n"
                         "i       set     0\n        while   i < 100\nj       set     0\n        while   j < 50\n"
                         "        page    ; " + wide + "\n        space   250\nj       set     j + 1\n        endw\n"
                         "i       set     i + 1\n        endw\nafter   retlw   i\n        end\n",
                         {"/q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("prog.ERR"), "");
  EXPECT_EQ(Read("prog.HEX"), ":020000040000FA\r\n:02000000643466\r\n:00000001FF\r\n");
  const std::string listing = Read("prog.LST");
  const std::string stop =
      "(The rest of the replayed WHILE and macro lines is not listed: their listing passed 1000000 lines or 48 MB.)\n";
  const size_t at = listing.find(stop);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(listing.find(stop, at + 1), std::string::npos);
  EXPECT_LT(listing.size(), 100u << 20);
  EXPECT_NE(listing.find("0000   3464           00016 after   retlw   i", at), std::string::npos);
  // The COD file's table of listing lines stays within its bound too.
  EXPECT_TRUE(Exists("prog.COD"));
}

// Loops that only test their conditions replay past the budget of a pass:
// a million lines and one more for every byte of the source. Error 179
// names the budget it met, once, and the run keeps no hex file.
TEST_F(AssemblerTest, ReplayedLinesStopAtABudgetThatGrowsWithTheSource) {
  const std::string source = "        processor MRVF03\n        radix   dec\nouter   set     0\n"
                             "        while   outer < 256\nmiddle  set     0\n        while   middle < 256\n"
                             "        while   1\n        endw\nmiddle  set     middle + 1\n        endw\n"
                             "outer   set     outer + 1\n        endw\n        retlw   1\n        end\n";
  RunResult r = Assemble(source, {"/q", "/l-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists("prog.HEX"));
  const std::string errors = Read("prog.ERR");
  const std::string stop = "Error[179]   " + ShownSource() +
                           " 7 : Replayed WHILE, macro and include lines exceeded the bound of one pass (" +
                           std::to_string(1000000 + source.size()) + " lines)\n";
  const size_t at = errors.find(stop);
  ASSERT_NE(at, std::string::npos) << errors.substr(errors.size() - std::min<size_t>(errors.size(), 400));
  EXPECT_EQ(errors.find("Error[179]", at + 1), std::string::npos);
}

// Replayed lines are also charged for the work each one does: the symbols
// and references they make, the words and bytes they place. Each budget is
// met by a small source, and a program just within it assembles.
class ReplayBudget : public AssemblerTest {
 protected:
  // The message of error 179 at `line` of the source, naming `budget`.
  std::string BudgetMet(int line, const std::string& budget) {
    return "Error[179]   " + ShownSource() + " " + std::to_string(line) +
           " : Replayed WHILE, macro and include lines exceeded the bound of one pass (" + budget + ")\n";
  }
};

// A VARIABLE line of 90 names (one name 90 times: every definition
// counts, new or not) in two nested loops makes about 9,100 definitions a
// round of the outer loop, against a budget of 500,000 and one more for
// every 8 bytes of the source. 56 rounds pass it: error 179 names that
// budget, once, and no hex file is kept. 54 rounds (98% of it) assemble.
TEST_F(ReplayBudget, SymbolsMadeByReplayedLinesStopAtTheirBudget) {
  std::string names = "v";
  for (int i = 1; i < 90; ++i) names += ",v";
  auto source = [&](int rounds) {
    return "        processor MRVF03\n        radix   dec\ni       set     0\n"
           "        while   i < " + std::to_string(rounds) + "\nj       set     0\n        while   j < 100\n"
           "        variable " + names + "\nj       set     j + 1\n        endw\n"
           "i       set     i + 1\n        endw\n        retlw   1\n        end\n";
  };
  const std::string over = source(56);
  RunResult r = Assemble(over, {"/q", "/l-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists("prog.HEX"));
  EXPECT_EQ(Read("prog.ERR"),
            BudgetMet(6, std::to_string(500000 + over.size() / 8) + " symbols and references made"));

  r = Assemble(source(54), {"/q", "/l-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("prog.ERR"), "");
  EXPECT_EQ(Read("prog.HEX"), ":020000040000FA\r\n:020000000134C9\r\n:00000001FF\r\n");
}

// Words and bytes placed by replayed lines have a budget of 4,194,304 a
// pass: four times the largest program memory, 2 MB of the 18-bit core.
// A loop of DB lines in an object's IDATA section places a byte each,
// 128 to the line, and stops at that budget with no object file; the
// whole program memory of the largest device, filled by a loop of DT lines
// (128 RETLW words each), assembles.
TEST_F(ReplayBudget, WordsAndBytesPlacedByReplayedLinesStopAtTheirBudget) {
  const std::string text = std::string(128, 'A');
  RunResult r = Assemble("        processor ZNDQ01\n        radix   dec\n        idata\nk       set     0\n"
                         "        while   k < 129\ni       set     0\n        while   i < 256\n"
                         "        db      \"" + text + "\"\ni       set     i + 1\n        endw\n"
                         "k       set     k + 1\n        endw\n        end\n",
                         {"/q", "/l-", "/o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists("prog.O"));
  EXPECT_FALSE(Exists("prog.HEX"));
  EXPECT_EQ(Read("prog.ERR"), BudgetMet(7, "4194304 words and bytes placed"));

  r = Assemble("        processor ZNDQ01\n        __maxrom 0x1FFFFF\n        radix   dec\nk       set     0\n"
               "        while   k < 32\ni       set     0\n        while   i < 256\n"
               "        dt      \"" + text + "\"\ni       set     i + 1\n        endw\n"
               "k       set     k + 1\n        endw\n        end\n",
               {"/q", "/l-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("prog.ERR"), "");
  // RETLW 'A' is 0C41, low byte first; the last record ends at 0x1FFFFF.
  const std::string hex = Read("prog.HEX");
  std::string last = ":10FFF000";
  for (int i = 0; i < 8; ++i) last += "410C";
  const std::string end = ":00000001FF\r\n";
  EXPECT_NE(hex.find(":02000004001FDB\r\n"), std::string::npos);
  EXPECT_NE(hex.find(last), std::string::npos);
  ASSERT_GT(hex.size(), end.size());
  EXPECT_EQ(hex.substr(hex.size() - end.size()), end);
}

// __BADROM ranges that overlap, touch, nest and repeat are one set of
// refused addresses: a FILL over them reports each refused word once, and a
// word placed later in a merged range is refused too.
TEST_F(AssemblerTest, BadRomRangesThatMeetAreOneRefusedSet) {
  RunResult r = Assemble("        processor MRVF03\n        __maxrom 0x1FFF\n        __badrom 0x10-0x1F, 0x30-0x3F\n"
                         "        __badrom 0x20-0x2F, 0x100\n"
                         "        __badrom 0x50-0x60, 0x40-0x70, 0x18-0x20, 0x1FF-0x1FF\n"
                         "        org 0\n        fill 0, 0x300\n        org 0x300\n        nop\n        org 0x1FF\n"
                         "        nop\n        end\n",
                         {"/q"});
  EXPECT_EQ(r.status, 1);
  // 0x10-0x70 (97 words), 0x100 and 0x1FF.
  EXPECT_EQ(Read("prog.ERR"), "Warning[228] " + ShownSource() + " 7 : Invalid ROM location specified. (99 words)\n"
                              "Error[118]   " + ShownSource() + " 11 : Overwriting previous address contents (01FF)\n"
                              "Warning[228] " + ShownSource() + " 11 : Invalid ROM location specified.\n");
}

// The cross-reference file lists a symbol's references file by file, each
// file's lines in the order met and each line once, however many lines
// refer to it: here 40 lines of the main file around 30 of an include file,
// each line naming the symbol twice.
TEST_F(AssemblerTest, CrossReferencesAreListedFileByFileOnceALine) {
  std::string inc, source = "        processor MRVF03\nsym     equ     1\n";
  for (int i = 0; i < 30; ++i) inc += "        movlw   sym + sym\n";
  for (int i = 0; i < 20; ++i) source += "        movlw   sym + sym\n";
  source += "        include refs.inc\n";
  for (int i = 0; i < 20; ++i) source += "        movlw   sym - sym\n";
  zvtest::write_file(path("refs.inc"), inc);
  RunResult r = Assemble(source + "        end\n", {"/q", "/x"});
  ASSERT_EQ(r.status, 0);
  std::string expected = "sym" + std::string(31, ' ') + "C   prog.asm" + std::string(25, ' ');
  int column = 71;
  auto add = [&](int line, char mark) {
    if (column > 132 - 6) {  // 132 columns a line by default
      expected += "\n" + std::string(71, ' ');
      column = 71;
    }
    std::string cell = std::to_string(line) + mark;
    expected += std::string(6 - cell.size(), ' ') + cell;
    column += 6;
  };
  add(2, '*');
  for (int line = 3; line <= 22; ++line) add(line, '.');
  for (int line = 24; line <= 43; ++line) add(line, '.');
  expected += "\n" + std::string(38, ' ') + "refs.inc" + std::string(25, ' ');
  column = 71;
  for (int line = 1; line <= 30; ++line) add(line, '.');
  expected += "\n";
  const std::string xref = Read("prog.XRF");
  EXPECT_NE(xref.find(expected), std::string::npos) << xref;
}

// Random operands whose every binary operation is in a group of its own,
// so that their values are C's (in 32 bits): groups nested to the length
// of a line, unary operators before groups and operands, characters that
// are parentheses, numbers in several notations.
class ParenthesisedExpressions {
 public:
  explicit ParenthesisedExpressions(uint32_t seed) : rng_(seed) {}

  // An expression of at most about `budget` characters, and its value.
  std::string Next(int budget, int32_t& value) { return Expr(budget, value); }

 private:
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  std::string Atom(int32_t& v) {
    switch (Pick(6)) {
      case 0: v = static_cast<int32_t>(Pick(1000)); return std::to_string(v);
      case 1: {
        const uint32_t u = static_cast<uint32_t>(rng_());
        v = static_cast<int32_t>(u);
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", u);
        return text;
      }
      case 2: v = 40; return "'('";
      case 3: v = 41; return "')'";
      case 4: v = 5; return "sa";
      default: v = -3; return "sb";
    }
  }

  std::string Expr(int budget, int32_t& v) {
    if (budget < 8) return Atom(v);
    switch (Pick(8)) {
      case 0:
      case 1: {  // a chain of groups
        const int n = 1 + static_cast<int>(Pick(static_cast<uint32_t>(budget / 3)));
        const std::string inner = Expr(budget - 2 * n, v);
        return std::string(static_cast<size_t>(n), '(') + inner + std::string(static_cast<size_t>(n), ')');
      }
      case 2:
      case 3:
      case 4: {  // a binary operation in its group
        int32_t l, r;
        const std::string left = Expr(budget / 2 - 4, l);
        std::string right = Expr(budget / 2 - 4, r);
        static const char* const kOps[] = {"+", "-", "*", "&", "|", "^", "==", "!=", "<", ">", "<=", ">=",
                                           "&&", "||", "/", "%"};
        const std::string op = kOps[Pick(16)];
        const uint32_t a = static_cast<uint32_t>(l), b = static_cast<uint32_t>(r);
        if (op == "/" || op == "%") {
          right = "((" + right + " & 15) | 1)";
          r = (r & 15) | 1;
        }
        if (op == "+") v = static_cast<int32_t>(a + b);
        else if (op == "-") v = static_cast<int32_t>(a - b);
        else if (op == "*") v = static_cast<int32_t>(a * b);
        else if (op == "&") v = l & r;
        else if (op == "|") v = l | r;
        else if (op == "^") v = l ^ r;
        else if (op == "==") v = l == r;
        else if (op == "!=") v = l != r;
        else if (op == "<") v = l < r;
        else if (op == ">") v = l > r;
        else if (op == "<=") v = l <= r;
        else if (op == ">=") v = l >= r;
        else if (op == "&&") v = l != 0 && r != 0;
        else if (op == "||") v = l != 0 || r != 0;
        else if (op == "/") v = l / r;
        else v = l % r;
        return "(" + left + " " + op + " " + right + ")";
      }
      case 5:
      case 6: {  // a unary operator before a group or an operand
        int32_t x;
        const bool group = Pick(2) == 0;
        const std::string operand = group ? "(" + Expr(budget - 9, x) + ")" : Atom(x);
        const uint32_t u = static_cast<uint32_t>(x);
        switch (Pick(5)) {
          case 0: v = static_cast<int32_t>(0u - u); return "-" + operand;
          case 1: v = static_cast<int32_t>(~u); return "~" + operand;
          case 2: v = x == 0; return "!" + operand;
          case 3: v = static_cast<int32_t>(u & 0xFF); return "LOW " + operand;
          default: v = static_cast<int32_t>((u >> 16) & 0xFF); return "UPPER " + operand;
        }
      }
      default: {
        const std::string inner = Expr(budget - 2, v);
        return "(" + inner + ")";
      }
    }
  }

  std::mt19937 rng_;
};

// Operands are read in time linear in their length, with the values and
// reports they always had: random parenthesised operands of up to a line's
// length take C's values; the nesting and sums of a line's length, and
// malformed groups, give what they gave before.
TEST_F(AssemblerTest, OperandsOfEveryShapeHaveTheirValues) {
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ParenthesisedExpressions gen(seed);
    std::string source = "        processor MRVF03\n        radix   dec\nsa      set     5\nsb      set     -3\n";
    std::vector<int32_t> values;
    while (values.size() < 300) {
      int32_t v;
      const std::string text = gen.Next(static_cast<int>(values.size() % 4 == 0 ? 180 : 60), v);
      if (text.size() > 180) continue;
      source += "e" + std::to_string(values.size()) + " set " + text + "\n";
      values.push_back(v);
    }
    RunResult r = Assemble(source + "        end\n", {"/q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Read("prog.ERR"), "");
    const std::string listing = Read("prog.LST");
    for (size_t i = 0; i < values.size(); ++i) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "%08X", static_cast<uint32_t>(values[i]));
      EXPECT_EQ(SymbolValue(listing, "e" + std::to_string(i)), expected) << SplitLines(source)[i + 4];
    }
  }
  const std::string nested = std::string(95, '(') + "a" + std::string(95, ')');
  std::string sum = "a";
  for (int i = 0; i < 95; ++i) sum += "+a";
  RunResult r = Assemble("        processor MRVF03\n        radix   dec\na set 3\nw set " + nested + "\ns set " + sum +
                         "\ne1 set ((a)\ne2 set (a))\ne3 set ((')'))\ne4 set (1 + (2 * \")\") + 3)\n"
                         "e5 set 1 | 2 + 3 * 4\ne6 set (1)(2)\ne7 set ()\n        end\n",
                         {"/q"});
  EXPECT_EQ(r.status, 1);
  const std::string listing = Read("prog.LST");
  EXPECT_EQ(SymbolValue(listing, "w"), "00000003");
  EXPECT_EQ(SymbolValue(listing, "s"), "00000120");
  EXPECT_EQ(SymbolValue(listing, "e3"), "00000029");
  EXPECT_EQ(SymbolValue(listing, "e4"), "00000056");
  // A binary operator of higher precedence takes the operand before it and
  // the one primary after it.
  EXPECT_EQ(SymbolValue(listing, "e5"), "00000015");
  const std::string at = ShownSource() + " ";
  EXPECT_EQ(Read("prog.ERR"), "Error[109]   " + at + "6 : Unmatched (\n"
                              "Error[109]   " + at + "6 : Unmatched (\n"
                              "Error[124]   " + at + "6 : Illegal argument\n"
                              "Error[124]   " + at + "6 : Illegal argument\n"
                              "Error[110]   " + at + "7 : Unmatched )\n"
                              "Error[112]   " + at + "11 : Missing operator\n"
                              "Error[124]   " + at + "12 : Illegal argument\n");
}

// Operands joined by binary operators alone are read without the parser's
// groups; their reports come in the order of the text, every operand's
// before any of the operators', and a chain of one precedence is applied
// from the left.
TEST_F(AssemblerTest, ChainsOfOperatorsReportInTheOrderOfTheirOperands) {
  RunResult r = Assemble("        processor MRVF03\n        radix dec\nm1      macro\n        endm\n"
                         "v1      set u1/0/u2*0\n"
                         "v2      set 6/0 % 0\n"
                         "v3      set u1 + 2 - u1\n"
                         "v4      set m1+1\n"
                         "v5      set 2 << 3 >> 1\n"
                         "v6      set 1 < 2 < 3 == 1\n"
                         "v7      set 7 & 3 * 2 | 8\n"
                         "v8      set 100-1-2-3\n"
                         "v9      set 100/7/2\n"
                         "        end\n",
                         {"/q"});
  EXPECT_EQ(r.status, 1);
  const std::string at = ShownSource() + " ";
  EXPECT_EQ(Read("prog.ERR"), "Error[113]   " + at + "5 : Symbol not previously defined (u1)\n"
                              "Error[113]   " + at + "5 : Symbol not previously defined (u2)\n"
                              "Error[114]   " + at + "5 : Divide by zero\n"
                              "Error[114]   " + at + "5 : Divide by zero\n"
                              "Error[114]   " + at + "6 : Divide by zero\n"
                              "Error[114]   " + at + "6 : Divide by zero\n"
                              "Error[113]   " + at + "7 : Symbol not previously defined (u1)\n"
                              "Error[113]   " + at + "7 : Symbol not previously defined (u1)\n"
                              "Warning[225] " + at + "8 : Invalid label in operand (m1)\n");
  const std::string listing = Read("prog.LST");
  const ValueCase values[] = {{"v3", "00000002"}, {"v4", "00000002"}, {"v5", "00000008"}, {"v6", "00000001"},
                              {"v7", "0000000E"}, {"v8", "0000005E"}, {"v9", "00000007"}};
  for (const ValueCase& c : values) EXPECT_EQ(SymbolValue(listing, c.expr), c.value) << c.expr;
}

// An operand is read for its value as the parser builds its tree: an
// operator of higher precedence than the root's takes the root's right
// operand and the one primary after it (so 1 << 2 + 3 * 4 is 1 << 20), a
// unary operator or an operator word takes one primary, and digits take the
// current radix. The same texts have the same values in an object file,
// where a relocatable operand keeps its tree; and the reports of a text the
// one-pass reading gives up on late are those of the parser alone.
TEST_F(AssemblerTest, OperandsHaveTheValuesOfTheParsersTree) {
  const ValueCase cases[] = {
      {"1 << 2 + 3 * 4", "00100000"},  {"2 * 3 + 4", "0000000A"},         {"1 + 2 * -3", "FFFFFFFB"},
      {"-sa * 2", "FFFFFFF6"},         {"~ sa + 1", "FFFFFFFB"},          {"HIGH k + 1", "00000013"},
      {"1 + HIGH k", "00000013"},      {"sa + (low k) * 2", "0000006D"},  {"(1 + 2) * (3 + 4)", "00000015"},
      {"1 | 2 ^ 3 & 4 == 4", "00000003"}, {"0x10 * 2 + 1", "00000021"}, {"--sa", "00000005"},
      {"!0 + !sa", "00000001"},        {"sa - -sa", "0000000A"},          {"1 < 2 + 3 && sa", "00000001"},
      {"abcdefghijabcdefghijabcdefghijabZZZ + 1", "00000008"},         {"sa*sa-sb*sb%7", "00000017"},
      {"(sa+sb)*(sa-sb)<<1>>2", "00000008"}, {"7x1F+UPPER(k<<12)", "00000042"},
  };
  std::string lines;
  for (size_t i = 0; i < std::size(cases); ++i) lines += "v" + std::to_string(i) + " set " + cases[i].expr + "\n";
  const std::string head = "        processor MRVF03\n        radix   dec\nsa      set     5\nsb      set     -3\n"
                           "k       equ     0x1234\nabcdefghijabcdefghijabcdefghijab set 7\n";
  const std::string hex = "        radix   hex\nh1 set 1F + 0x10\nh2 set 10 + 1A * 2\n        radix   dec\n";
  for (const bool object : {false, true}) {
    SCOPED_TRACE(object ? "object file" : "absolute");
    const std::string code = object ? "main    code\nfirst   nop\n        movlw   first + (1 << 2 + 3)\n" : "";
    RunResult r = Assemble(head + code + lines + hex + "        end\n", object ? std::vector<std::string>{"/q", "/o"}
                                                                          : std::vector<std::string>{"/q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Read("prog.ERR"), "");
    const std::string listing = Read("prog.LST");
    for (size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(SymbolValue(listing, "v" + std::to_string(i)), cases[i].value) << cases[i].expr;
    EXPECT_EQ(SymbolValue(listing, "h1"), "0000002F");
    EXPECT_EQ(SymbolValue(listing, "h2"), "00000044");
  }
  RunResult r = Assemble("        processor MRVF03\n        radix   dec\nsa      set     5\n"
                         "e1      set     1 + 2 + 3 + sa * 4 - u1\n"
                         "e2      set     sa + sa + sa / (sa - 5) + u2\n"
                         "e3      set     1 + 2 * low 3\n"
                         "e4      set     HIGH 0x12345 + sa / 0\n"
                         "        end\n",
                         {"/q"});
  EXPECT_EQ(r.status, 1);
  const std::string at = ShownSource() + " ";
  EXPECT_EQ(Read("prog.ERR"), "Error[113]   " + at + "4 : Symbol not previously defined (u1)\n"
                              "Error[113]   " + at + "5 : Symbol not previously defined (u2)\n"
                              "Error[114]   " + at + "5 : Divide by zero\n"
                              "Error[128]   " + at + "6 : Missing argument(s)\n"
                              "Message[311] " + at + "7 : Operand of HIGH operator was larger than H'FFFF'.\n"
                              "Error[114]   " + at + "7 : Divide by zero\n");
}

TEST_F(AssemblerTest, ImageRoomIsReportedOnce) {
  // Past the image's room the report comes once, not for every byte.
  RunResult r = Assemble("        processor ZNDC01\n        radix   dec\ni       set     0\n        while   i < 70\n"
                         "        org     i * 0x10000\n        fill    0, 1000\ni       set     i + 1\n        endw\n"
                         "        end\n",
                         {"/q", "/w2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.ERR"), "Error[102]   " + ShownSource() +
                                  " 6 : Out of memory (COD file full: code in more than 64 pages of 64K bytes)\n");
}

TEST_F(AssemblerTest, ConditionalsLoopsAndTextSubstitutionsSteerTheCode) {
  RunResult r = Assemble(
      "        processor MRVF03\n"
      "#define ADD(a,b) a+b\n"
      "#define BASE 0x10\n"
      "i       set     0\n"
      "        while   i < 3\n"
      "        movlw   BASE + i\n"
      "i       +=      1\n"
      "        endw\n"
      "        if      i == 3\n"
      "        movlw   ADD(1,2)\n"
      "        else\n"
      "        movlw   UNDEFINED\n"
      "        endif\n"
      "        ifdef   BASE\n"
      "        clrw\n"
      "        endif\n"
      "        ifndef  BASE\n"
      "        nop\n"
      "        endif\n"
      "        cblock  0x20\n"
      "        ca, cb:2, cc\n"
      "        endc\n"
      "        movlw   cc\n"
      "n       set     0\n"
      "        while   1\n"
      "n       ++\n"
      "        endw\n"
      "        end\n",
      {"/q", "/aINHX8M"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.ERR"),
            "Error[140]   " + ShownSource() + " 25 : WHILE must terminate within 256 iterations\n");
  std::string listing = Read("prog.LST");
  EXPECT_EQ(SymbolValue(listing, "n"), "00000100");
  EXPECT_EQ(SymbolValue(listing, "cc"), "00000023");
  EXPECT_EQ(SymbolValue(listing, "BASE"), "0x10");
  // Three loop rounds, the IF branch, IFDEF, the CBLOCK constant.
  for (const char* line : {"0000   3010           00006", "0001   3011           00006", "0002   3012           00006",
                           "0003   3003           00010", "0004   0103           00015",
                           "0005   3023           00023"})
    EXPECT_NE(listing.find(line), std::string::npos) << line;
}

TEST_F(AssemblerTest, OverlongLinesAreCutAndTheListingWrapsThem) {
  std::string comment(300, 'x');
  RunResult r = Assemble("        processor MRVF03\n        nop ;" + comment + "\n        end\n", {"/q"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines = SplitLines(Read("prog.LST"));
  std::string source = "        nop ;" + comment.substr(0, 200 - 13);
  std::string first = "0000   0000           00002 " + source;
  auto it = std::find(lines.begin(), lines.end(), first.substr(0, 132));
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(*(it + 1), std::string(28, ' ') + first.substr(132, 104));
}

struct BadRun {
  std::vector<std::string> args;
  std::string message;
  const char* errorFile;  // the run's error file, which holds the message alone; null: none is named
};

// A refused command line writes no output but its error file, which says
// why (the documents send the user there), in place of an older report.
TEST_F(AssemblerTest, BadCommandLinesGetTheirMessageAndStatusAndWriteOnlyTheirErrorFile) {
  zvtest::write_file(path("prog.asm"), "        processor MRVF03\n        nop\n        end\n");
  zvtest::write_file(path("prog.lst"), "not a source\n");
  const BadRun runs[] = {
      // Arguments without a source (no arguments at all open the options window).
      {{"/q"}, "Parameter Error.  No source file specified.", nullptr},
      {{"/q", "/e=named.err"}, "Parameter Error.  No source file specified.", "named.err"},
      {{"missing.asm"},
       "DOS Error: File not found. Couldn't open source file \"" + path("missing.asm") +
           "\": No such file or directory.",
       "missing.ERR"},
      {{"prog.asm", "/z"}, "Error in parameter \"/z\".", "prog.ERR"},
      {{"prog.asm", "/"}, "Error in parameter \"/\".", "prog.ERR"},
      {{"prog.asm", "/w3"}, "Error in parameter \"3\".", "prog.ERR"},
      {{"prog.asm", "/r=hex"}, "Error in parameter \"=hex\".", "prog.ERR"},
      {{"prog.asm", "/t0"}, "Error in parameter \"0\".", "prog.ERR"},
      {{"prog.asm", "/aINHX99"}, "Error in parameter \"INHX99\".", "prog.ERR"},
      {{"prog.asm", "/pNOSUCH"}, "Error in parameter \"NOSUCH\".", "prog.ERR"},
      {{"prog.asm", "/pZNDK6X", "/dDATA_SIZE=0xF00"}, "Error in parameter \"ZNDK6X\".", "prog.ERR"},
      {{"prog.asm", "/d1BAD"}, "Error in parameter \"/d1BAD\".", "prog.ERR"},
      {{"prog.asm", "/dA="}, "Error in parameter \"/dA=\".", "prog.ERR"},
      {{"prog.asm", "/pMRVF03", "/y"}, "Error: extended mode not available for this device", "prog.ERR"},
      {{"prog.asm", "/e=other.txt", "/z"}, "Error in parameter \"/z\".", "other.txt"},
      {{"prog.lst"}, "Illegal source file name \"prog.lst\".", nullptr},
      // The error file named as the source is never written.
      {{"prog.asm", "/e=prog.asm", "/z"}, "Error in parameter \"/z\".", nullptr},
      {{"prog.asm", "/dA", "/dB", "/dC", "/dD", "/dE", "/dF"},
       "Error in parameter \"/dF\": at most 5 symbols may be defined.", "prog.ERR"},
  };
  const std::string source = Read("prog.asm");
  for (const BadRun& b : runs) {
    SCOPED_TRACE(b.message);
    // An older run's report, which the refused run must not leave standing.
    for (const char* older : {"prog.ERR", "missing.ERR", "named.err", "other.txt"})
      zvtest::write_file(path(older), "Error[113]   prog.asm 2 : Symbol not previously defined (DATA_SIZE)\n");
    RunResult r = run_tool("harnexgui", b.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, b.message + "\n");
    if (b.errorFile != nullptr) {
      EXPECT_EQ(Read(b.errorFile), b.message + "\n");
    }
    EXPECT_EQ(Read("prog.asm"), source);
    for (const char* out : {"prog.COD", "prog.HEX", "prog.LST", "missing.COD", "missing.LST"})
      EXPECT_FALSE(Exists(out)) << out;
    for (const char* older : {"prog.ERR", "missing.ERR", "named.err", "other.txt"}) std::filesystem::remove(path(older));
  }
}

TEST_F(AssemblerTest, SwitchesNameAndChooseTheOutputs) {
  zvtest::write_file(path("prog.asm"), "        nop\n        end\n");
  // A processor from the command line, an absolute source path, and
  // output names of the user's choosing.
  RunResult r = run_tool("harnexgui", {path("prog.asm"), "/p=MRVF03", "/e=" + path("errs.txt"), "/l-", "/x",
                                       "/q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists("errs.txt"));
  EXPECT_FALSE(Exists("prog.LST"));
  EXPECT_FALSE(Exists("prog.ERR"));
  EXPECT_TRUE(Exists("prog.XRF"));
  EXPECT_EQ(Read("prog.HEX"), ":020000040000FA\r\n:020000000000FE\r\n:00000001FF\r\n");
  // Symbols from the command line are #define texts.
  zvtest::write_file(path("prog.asm"), "        processor MRVF03\n        movlw VAL\n        ifdef FLAG\n"
                                       "        clrw\n        endif\n        end\n");
  r = run_tool("harnexgui", {"prog.asm", "/dVAL=3", "/dFLAG", "/aINHX8M", "/q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("prog.HEX"), ":0400000003300301C5\r\n:00000001FF\r\n");
  EXPECT_EQ(r.out, "");
  // A name with a blank arrives as one word.
  zvtest::write_file(path("my prog.asm"), "        processor MRVF03\n        nop\n        end\n");
  r = run_tool("harnexgui", {"my prog.asm", "/q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Exists("my prog.HEX"));
  EXPECT_TRUE(Exists("my prog.LST"));
  r = run_tool("harnexgui", {"prog.asm", "/dVAL=3"});
  EXPECT_EQ(r.out, "Errors   : 0\nWarnings : 0 reported, 0 suppressed\nMessages : 0 reported, 0 suppressed\n"
                   "Lines Assembled : 6\nAssembly Successful.\n");
}

// Temporary files left beside the outputs.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) found.push_back(e.path().filename());
  return found;
}

// An output name taken by a directory fails the run where the output is
// opened, with the box of a file that cannot be opened and the reason (and
// error 105 for the cross reference file, opened after the second pass
// while the error file is still open), never as a write error at the end.
// The error file, opened first, tells the failure; no other output of the
// run is made.
TEST_F(AssemblerTest, AnOutputNameTakenByADirectoryFailsWhereTheOutputIsOpened) {
  struct Blocked {
    const char* name;
    std::string box;
    std::optional<std::string> errorFile;  // the error file's text, none when no error file is made
  };
  const Blocked cases[] = {
      {"prog.LST", "Couldn't open list file \"prog.LST\": Is a directory.",
       "Couldn't open list file \"prog.LST\": Is a directory.\n"},
      {"prog.XRF", "Couldn't open cross reference file \"prog.XRF\": Is a directory.",
       "Error[105]   FILE 3 : Cannot open file (cross reference file \"prog.XRF\")\n"
       "Couldn't open cross reference file \"prog.XRF\": Is a directory.\n"},
      {"prog.HEX", "Couldn't open hex file \"prog.HEX\": Is a directory.",
       "Couldn't open hex file \"prog.HEX\": Is a directory.\n"},
      {"prog.COD", "Couldn't open code file \"" + dir() + "/prog.COD\": Is a directory.",
       "Couldn't open code file \"" + dir() + "/prog.COD\": Is a directory.\n"},
      {"prog.ERR", "Couldn't open error file \"prog.ERR\": Is a directory.", std::nullopt},
  };
  for (const Blocked& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directory(path(c.name));
    RunResult r = Assemble("        processor MRVF03\n        nop\n        end\n", {"/e", "/x", "/q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.box + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(path(c.name)));
    if (c.errorFile)
      EXPECT_EQ(Read("prog.ERR"), std::regex_replace(*c.errorFile, std::regex("FILE"), ShownSource()));
    else
      EXPECT_FALSE(std::filesystem::is_regular_file(path("prog.ERR")));
    for (const char* out : {"prog.LST", "prog.XRF", "prog.COD", "prog.HEX"})
      EXPECT_FALSE(std::filesystem::is_regular_file(path(out))) << out;
    EXPECT_EQ(Temporaries(dir()), std::vector<std::string>{});
    std::filesystem::remove_all(path(c.name));
    for (const char* out : {"prog.ERR", "prog.LST", "prog.XRF", "prog.COD"}) std::filesystem::remove(path(out));
  }
}

// A full disk, here a limit on the size of the files the run writes: the
// error file then holds the failure's text in place of reports that did not
// all reach it, and stays as it was when not even that fits. Neither a
// listing nor a hex file is left.
TEST_F(AssemblerTest, OnAFullDiskTheErrorFileSaysWhatWentWrongOrStaysAsItWas) {
  std::string source = "        processor MRVF03\n";
  for (int i = 0; i < 400; ++i) source += "        movlw   UNDEFINED" + std::to_string(i) + "\n";
  zvtest::write_file(path("big.asm"), source + "        end\n");
  struct FullDisk {
    const char* blocks;  // the limit in 512-byte blocks
    std::vector<std::string> switches;
    std::string errorFile;
  };
  const std::string failed = "I/O Error: Disk write error. Couldn't write ";
  const FullDisk cases[] = {
      // The listing and the error file (30 KB of reports) both fail; the
      // listing is the first to be finished.
      {"40", {"/q"}, failed + "list file \"big.LST\": File too large.\n"},
      // The error file alone fails.
      {"40", {"/q", "/l-"}, failed + "error file \"big.ERR\": File too large.\n"},
      {"0", {"/q"}, "an older run\n"},
  };
  const std::string limited = "trap '' XFSZ; ulimit -f \"$1\"; shift; exec \"$0\" \"$@\"";
  for (const FullDisk& c : cases) {
    SCOPED_TRACE(std::string(c.blocks) + " " + c.switches.back());
    zvtest::write_file(path("big.ERR"), "an older run\n");
    std::vector<std::string> args = {"-c", limited, zvtest::tool("harnexgui"), c.blocks, "big.asm"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    RunResult r = zvtest::run("/bin/sh", args, dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Read("big.ERR"), c.errorFile);
    for (const char* out : {"big.LST", "big.HEX"}) EXPECT_FALSE(Exists(out)) << out;
    EXPECT_EQ(Temporaries(dir()), std::vector<std::string>{});
    std::filesystem::remove(path("big.COD"));
  }
}

struct EncodeCase {
  const char* processor;
  const char* line;
  const char* words;   // the listing's object code of the line
  const char* report;  // the error file, FILE standing for the source
};

TEST_F(AssemblerTest, OperandEncodersCheckAndCutTheirOperands) {
  const EncodeCase cases[] = {
      {"MRVF03", "movlw 256", "3000", "Warning[202] FILE 3 : Argument out of range.  Least significant bits used."},
      {"MRVF03", "movlw -1", "30FF", ""},
      {"MRVF03", "movwf 0xA0", "00A0",
       "Message[302] FILE 3 : Register in operand not in bank 0.  Ensure that bank bits are correct."},
      {"MRVF03", "addwf 0x20", "07A0", "Message[305] FILE 3 : Using default destination of 1 (file)."},
      {"MRVF03", "bcf 0x20,8", "1020", "Warning[202] FILE 3 : Argument out of range.  Least significant bits used."},
      {"MRVF03", "option", "0062", "Warning[224] FILE 3 : Use of this instruction is not recommended."},
      {"MRVF03", "tris 6", "0066", "Warning[224] FILE 3 : Use of this instruction is not recommended."},
      {"MRVF03", "setlat 2", "000E", ""},
      {"MRVF03", "negf 0x21,w", "09A1 0A21", ""},
      {"KSTD01", "call 0x150", "0950",
       "Error[120]   FILE 3 : Call or jump not allowed at this address (must be in low half of page)"},
      {"KSTD01", "goto 0x250", "0A50", "Message[306] FILE 3 : Crossing page boundary -- ensure page bits are set."},
      {"KSTD01", "movfw 0x10", "0210", ""},
      {"KSTD01", "tstf 0x10", "0230", ""},
      {"PLKD01", "tlrd 1,0x10", "A210", ""},
      // Without the mnemonic in the set, the word is a label and the operand an illegal character.
      {"PLKA01", "movlr 3", "", "Warning[207] FILE 3 : Found label after column 1.\nError[108]   FILE 3 : Illegal character (3)"},
      {"PLKD01", "movlr 3", "BA30", ""},
      {"ZNDC01", "bra $+3", "D000", "Warning[226] FILE 3 : Destination address must be word aligned"},
      {"ZNDC01", "movff 0x10,0xFFD", "C010",
       "Error[172]   FILE 3 : PCL, TOSL, TOSH, or TOSU cannot be a destination of MOVFF or MOVSF"},
      {"ZNDC01", "movff 0x10,0x20", "C010 F020", ""},
      {"ZNDC01", "call 0x100,1", "ED80 F000", ""},
      {"ZNDC01", "btg 0x80,3", "7780", ""},
      {"ZNDC01", "tblrd *+", "0009", ""},
      {"ZNDC01", "tblrd *+1", "0008", "Error[124]   FILE 3 : Illegal argument (*+1)"},
      {"ZNDC01", "lfsr 2,0x345", "EE23 F045", ""},
      {"ZNDC01", "pushl 5", "", "Warning[207] FILE 3 : Found label after column 1.\nError[108]   FILE 3 : Illegal character (5)"},
      {"ZNDB01", "lfsr 0,0", "EE00 F000",
       "Message[314] FILE 3 : LFSR instruction is not supported on some versions of the TalvoZunda2 devices\n"
       "Message[315] FILE 3 : Please refer to the TalvoZunda2 Errata (TZ2-ERR-07) for more details."},
      {"ZNDQ04X /y", "addwf [0x10],w", "2410", ""},
      {"ZNDQ04X /y", "addwf [0x10],w,1", "2410", "Error[169]   FILE 3 : Access bit cannot be specified with indexed mode"},
      {"ZNDQ04X /y", "addwf [0x70]", "2670", "Error[126]   FILE 3 : Argument out of range (112 not between 0 and 95)"},
      {"ZNDQ04X /y", "clrf 0x20,0", "6A20",
       "Error[171]   FILE 3 : Address specified is not in access ram range of [0x60, 0xFF]"},
      {"ZNDQ04X /y", "clrf 0x20", "6B20", ""},
      {"ZNDQ04X /y", "pushl 5", "EA05", ""},
      {"ZNDQ04X /y", "movss [1],[2]", "EB81 F002", ""},
      {"ZNDQ04X /y", "movsf 1,0x20", "EB01 F020", "Error[168]   FILE 3 : Square brackets required around offset operand"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.processor) + ": " + c.line);
    std::string processor = c.processor;
    std::vector<std::string> args = {"/q"};
    if (processor.size() > 3 && processor.compare(processor.size() - 3, 3, " /y") == 0) {
      processor.resize(processor.size() - 3);
      args.push_back("/y");
    }
    std::string line = std::string("        ") + c.line;
    Assemble("        processor " + processor + "\n        radix dec\n" + line + "\n        end\n", args);
    std::string report = c.report;
    std::string expected = report.empty() ? "" : std::regex_replace(report, std::regex("FILE"), ShownSource()) + "\n";
    EXPECT_EQ(Read("prog.ERR"), expected);
    std::string code = "<line not listed>";
    for (const std::string& l : SplitLines(Read("prog.LST")))
      if (l.size() > 28 && l.compare(22, 6, "00003 ") == 0) code = l.substr(7, 15);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    EXPECT_EQ(code, c.words);
  }
}

TEST_F(AssemblerTest, CrossReferenceFileListsDefinitionsAndUses) {
  RunResult r = Assemble("        processor MRVF03\n#define LIMIT 3\nCOUNT   equ     0x20\nstart   movlw   LIMIT\n"
                         "        movwf   COUNT\n        goto    start\n        end\n",
                         {"/x", "/q"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> x = SplitLines(Read("prog.XRF"));
  ASSERT_GE(x.size(), 12u);
  EXPECT_EQ(x[2], std::string(26, ' ') + "Harnex Cross Reference File");
  EXPECT_EQ(x[4], "LABEL                            TYPE FILE NAME                  SOURCE FILE REFERENCES");
  EXPECT_EQ(x[7], "COUNT                             C   prog.asm                             3*    5.");
  EXPECT_EQ(x[8], "LIMIT                             M   prog.asm                             2*    4.");
  EXPECT_EQ(x[9], "__MRVF03                          V   prog.asm                             1*");
  EXPECT_EQ(x[10], "start                             A   prog.asm                             4*    6.");
  EXPECT_EQ(x[13], "LABEL TYPES");
}

TEST_F(AssemblerTest, ThousandsOfSymbolsAreFoundAndListedInNameOrder) {
  // Far more names than the symbol table starts with, defined in a
  // scrambled order, one #define text removed and made again.
  const int count = 3000;
  std::string source = "        processor MRVF03\n        radix   dec\n";
  for (int k = 0; k < count; ++k) {
    int n = k * 1237 % count;
    source += "sym" + std::to_string(n) + " equ " + std::to_string(n) + "\n";
  }
  source += "#define GONE 1\n#undefine GONE\n#define GONE 7\n"
            "        retlw   sym2999 - sym2990\n        retlw   GONE\n        retlw   sym1234 & 0xFF\n        end\n";
  RunResult r = Assemble(source, {"/q"});
  ASSERT_EQ(r.status, 0) << Read("prog.ERR");
  EXPECT_EQ(Read("prog.HEX"), ":020000040000FA\r\n:0600000009340734D2347C\r\n:00000001FF\r\n");
  std::string listing = Read("prog.LST");
  EXPECT_EQ(SymbolValue(listing, "GONE"), "7");
  EXPECT_EQ(SymbolValue(listing, "sym1234"), "000004D2");
  // The symbol table lists every name once, in byte order.
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(listing))
    if (line.compare(0, 3, "sym") == 0) names.push_back(line.substr(0, line.find(' ')));
  ASSERT_EQ(names.size(), static_cast<size_t>(count));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

uint16_t Word16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST_F(AssemblerTest, CodFileCarriesTheImageDirectoryMapSymbolsAndNames) {
  RunResult r = Assemble("        processor MRVF03\nCOUNT   equ 0x20\nstart   movlw 5\n        goto start\n"
                         "        end\n",
                         {"/q"});
  ASSERT_EQ(r.status, 0);
  std::vector<uint8_t> cod = zvtest::read_bytes(path("prog.COD"));
  ASSERT_EQ(cod.size() % 512, 0u);
  ASSERT_GE(cod.size(), 512u * 6);
  const uint8_t* d = cod.data();
  uint16_t codeBlock = Word16(cod, 0);
  ASSERT_EQ(codeBlock, 1);
  EXPECT_EQ(std::vector<uint8_t>(cod.begin() + 512, cod.begin() + 516), (std::vector<uint8_t>{0x05, 0x30, 0x00, 0x28}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 351), d[350]), "Harnex");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 454), d[453]), "MRVF03");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 257), d[256]), dir() + "/prog.asm");
  EXPECT_EQ(d[438], 4);            // AddrSize
  EXPECT_EQ(Word16(cod, 439), 0);    // HighAddr
  EXPECT_EQ(Word16(cod, 441), 0);    // NextDir
  uint16_t map = Word16(cod, 443);
  ASSERT_EQ(map, Word16(cod, 445));
  ASSERT_LT(map * 512u, cod.size());
  EXPECT_EQ(Word16(cod, map * 512), 0);
  EXPECT_EQ(Word16(cod, map * 512 + 2), 3);  // bytes 0..3 used
  EXPECT_EQ(Word16(cod, map * 512 + 4), 0);
  EXPECT_EQ(Word16(cod, map * 512 + 6), 0);  // end mark
  uint16_t sym = Word16(cod, 426);
  ASSERT_EQ(sym, Word16(cod, 428));
  const uint8_t* s = cod.data() + sym * 512;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 1), s[0]), "COUNT");
  EXPECT_EQ(s[13], 47);
  EXPECT_EQ(Word16(cod, sym * 512 + 14), 0x20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 16 + 1), s[16]), "__MRVF03");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 32 + 1), s[32]), "start");
  EXPECT_EQ(s[32 + 13], 46);
  uint16_t names = Word16(cod, 430);
  const uint8_t* n = cod.data() + names * 512;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n + 1), n[0]), ShownSource());
  uint16_t lineTab = Word16(cod, 434), lineEnd = Word16(cod, 436);
  EXPECT_GE(lineEnd, lineTab);
  EXPECT_EQ(lineEnd + 1u, cod.size() / 512);
}

TEST_F(AssemblerTest, CodeAboveTheFirstPageGetsItsOwnDirectory) {
  RunResult r = Assemble("        processor ZUNDA\n        org 0x10000\n        nop\n        end\n", {"/q"});
  ASSERT_EQ(r.status, 0) << Read("prog.ERR");
  std::vector<uint8_t> cod = zvtest::read_bytes(path("prog.COD"));
  EXPECT_EQ(Word16(cod, 443), 1);       // page 0's (empty) map in block 1
  EXPECT_EQ(Word16(cod, 441), 2);       // NextDir: page 1's directory
  EXPECT_EQ(Word16(cod, 2 * 512 + 439), 1);
  EXPECT_EQ(Word16(cod, 2 * 512 + 0), 3);  // its first code block
  EXPECT_EQ(Read("prog.HEX"), ":020000040000FA\r\n:020000040001F9\r\n:020000000000FE\r\n:00000001FF\r\n");
  r = Assemble("        processor ZUNDA\n        org 0x10000\n        nop\n        end\n", {"/q", "/aINHX8M"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("prog.ERR"), "Error[133]   " + ShownSource() + " 3 : Hex file format INHX32 required\n");
}

}  // namespace

namespace {

// Include files named in letter cases and extensions that differ from the
// INCLUDE line's, on this file system where case matters.
struct IncludeCase {
  const char* what;
  std::vector<std::pair<std::string, int>> files;  // path (cwd/ or src/ ...) -> the value it defines
  const char* include;                              // the INCLUDE operand
  int value;                                        // -1: not found
};

}  // namespace

// INCLUDE finds the file a user means: in each directory of the search, the
// name as written (with ".ASM" added to a bare one) first, then with
// ".asm", then a name that differs only in letter case; the directories in
// their order (current, then the source's); never another extension.
TEST_F(AssemblerTest, IncludeFindsTheFileWhateverItsLetterCase) {
  const IncludeCase cases[] = {
      {"the shipped lower-case extension", {{"cwd/inc1.asm", 1}}, "inc1", 1},
      {"the name as made comes first", {{"cwd/inc1.ASM", 2}, {"cwd/inc1.asm", 1}}, "inc1", 2},
      {"then .asm before other cases", {{"cwd/inc1.Asm", 3}, {"cwd/inc1.asm", 1}}, "inc1", 1},
      {"a name in other letters", {{"cwd/INC1.asm", 4}}, "inc1", 4},
      {"an extension in other letters", {{"cwd/defs.inc", 5}}, "\"DEFS.INC\"", 5},
      {"angle brackets", {{"cwd/Defs.Inc", 6}}, "<defs.inc>", 6},
      {"the current directory before the source's", {{"cwd/Inc1.asm", 7}, {"cwd/src/inc1.ASM", 8}}, "inc1", 7},
      {"beside the source", {{"cwd/src/inc1.asm", 8}}, "inc1", 8},
      {"a directory part", {{"cwd/sub/Inc2.asm", 9}}, "sub/inc2", 9},
      {"a directory part with backslashes", {{"cwd/sub/inc2.asm", 9}}, "sub\\inc2", 9},
      {"no other extension", {{"cwd/inc1.inc", 10}}, "inc1", -1},
      {"an extension is kept", {{"cwd/inc1.asm", 1}}, "inc1.inc", -1},
  };
  int n = 0;
  for (const IncludeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cwd = path("case" + std::to_string(n++));
    std::filesystem::create_directories(cwd + "/src");
    for (const auto& [file, value] : c.files) {
      const std::string full = path("case" + std::to_string(n - 1)) + file.substr(3);
      std::filesystem::create_directories(std::filesystem::path(full).parent_path());
      zvtest::write_file(full, "V       EQU     " + std::to_string(value) + "\n");
    }
    zvtest::write_file(cwd + "/src/prog.asm", std::string("        processor MRVD01\n        include ") + c.include +
                                                  "\n        org 0\n        movlw V\n        end\n");
    const RunResult r = zvtest::run(zvtest::tool("harnexgui"), {"src/prog.asm", "/q"}, cwd);
    const std::string errors = zvtest::read_file(cwd + "/src/prog.ERR");
    if (c.value < 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(errors.find("Error[105]"), std::string::npos) << errors;
      continue;
    }
    ASSERT_EQ(r.status, 0) << errors;
    const std::vector<uint16_t> words = asmtest::Words(asmtest::HexBytes(zvtest::read_file(cwd + "/src/prog.HEX")));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], 0x3000 + c.value);
  }
}
