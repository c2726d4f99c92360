// Data and storage directives of harnexgui in absolute assemblies: the bytes
// DB, DW, DA, DE, DT, FILL and RES place on the 14-bit core and the
// byte-addressed 18-series core, and the diagnostics of their operands.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/assembler/asm_language_support.h"

namespace {

using asmtest::DiagnosticNumbers;

class DataTest : public asmtest::AsmTest {};

struct BytesCase {
  const char* device;
  const char* lines;  // between the processor line and END
  std::map<uint32_t, uint8_t> bytes;
  std::vector<int> diagnostics;
};

// Program words of the 14-bit core as little-endian bytes from word address `first`.
std::map<uint32_t, uint8_t> WordBytes(std::vector<uint16_t> words, uint32_t first = 0) {
  std::map<uint32_t, uint8_t> bytes;
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t a = 2 * (first + static_cast<uint32_t>(i));
    bytes[a] = static_cast<uint8_t>(words[i] & 0xFF);
    bytes[a + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return bytes;
}

std::map<uint32_t, uint8_t> ByteRun(std::vector<uint8_t> values, uint32_t first = 0) {
  std::map<uint32_t, uint8_t> bytes;
  for (size_t i = 0; i < values.size(); ++i) bytes[first + static_cast<uint32_t>(i)] = values[i];
  return bytes;
}

TEST_F(DataTest, EachDirectivePlacesItsBytes) {
  const BytesCase cases[] = {
      // 14-bit core: bytes pair into words, the first byte high.
      {"MRVF03", "        db      1,2,3", WordBytes({0x0102, 0x0300}), {}},
      {"MRVF03", "        db      1,2", WordBytes({0x0102}), {}},
      {"MRVF03", "        db      \"123\",4", WordBytes({0x3132, 0x3304}), {}},
      {"MRVF03", "        dw      \"123\"", WordBytes({0x3132, 0x3300}), {}},
      {"MRVF03", "        dw      0x1234, \"12\", 7", WordBytes({0x1234, 0x3132, 0x0007}), {}},
      {"MRVF03", "        db      \"ab\"", WordBytes({0x2162}), {303}},
      {"MRVF03", "        data    0x3FFF", WordBytes({0x3FFF}), {}},
      {"MRVF03", "        da      \"AB\"", WordBytes({0x41 * 128 + 0x42}), {}},
      {"MRVF03", "        dt      1,2", WordBytes({0x3401, 0x3402}), {}},
      {"MRVF03", "        dt      \"ab\"", WordBytes({0x3461, 0x3462}), {}},
      {"MRVF03", "        de      1,2", WordBytes({0x0001, 0x0002}), {}},
      {"MRVF03", "        db      \"1\\\"2\\n\"", WordBytes({0x3122, 0x320A}), {}},
      {"MRVF03", "        db      \"\\x21\\041\"", WordBytes({0x2121}), {}},
      {"MRVF03", "        db      .300", WordBytes({0x2C00}), {202}},
      {"MRVF03", "        dw      .70000", WordBytes({0x1170}), {202}},
      {"MRVF03", "        db      1,", WordBytes({0x0100}), {210}},
      {"MRVF03", "        db      \"12", WordBytes({0x3132}), {209}},
      {"MRVF03", "        db      \"1\\q2\"", WordBytes({0x3100, 0x3200}), {107}},
      {"MRVF03", "        fill    0x1234, 3", WordBytes({0x1234, 0x1234, 0x1234}), {}},
      {"MRVF03", "        fill    (movlw 5), 2", WordBytes({0x3005, 0x3005}), {}},
      {"MRVF03", "        fill    (addwf 0x20,w), 1", WordBytes({0x0720}), {}},
      {"MRVF03", "        fill    7, 0", {}, {}},
      {"MRVF03", "        res     4\n        retlw   1", WordBytes({0x3401}, 4), {}},
      {"MRVF03", "tbl     dt      5\n        retlw   tbl", WordBytes({0x3405, 0x3400}), {}},
      // 18-series: bytes stay bytes, the first one low.
      {"ZNDC01", "        db      1,2,3", ByteRun({1, 2, 3, 0}), {}},
      {"ZNDC01", "        de      1,2,3", ByteRun({1, 2, 3, 0}), {}},
      {"ZNDC01", "        dw      0x1234, 5", ByteRun({0x34, 0x12, 0x05, 0x00}), {}},
      {"ZNDC01", "        db      -1, -.128", ByteRun({0xFF, 0x80}), {}},
      {"ZNDC01", "        db      -.129", ByteRun({0x7F, 0x00}), {202}},
      {"ZNDC01", "        db      \"\\x41\\101\"", ByteRun({0x41, 0x41}), {}},
      {"ZNDC01", "        db      \"hi!\"", ByteRun({'h', 'i', '!', 0}), {}},
      {"ZNDC01", "        dt      1", ByteRun({0x01, 0x0C}), {}},
      {"ZNDC01", "        fill    0x1234, 4", ByteRun({0x34, 0x12, 0x34, 0x12}), {}},
      {"ZNDC01", "        fill    (nop), 4", ByteRun({0x00, 0x00, 0x00, 0x00}), {}},
      {"ZNDC01", "        fill    0x1234, 3", ByteRun({0x34, 0x12, 0x34, 0x12, 0x34, 0x12}), {159}},
      {"ZNDC01", "        res     6\n        dw      9", ByteRun({9, 0}, 6), {}},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + ": " + c.lines);
    zvtest::RunResult r =
        Assemble(std::string("        processor ") + c.device + "\n" + c.lines + "\n        end\n");
    EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), c.diagnostics) << Read("prog.ERR");
    bool errors = false;
    for (int n : c.diagnostics) errors = errors || n < 200;
    EXPECT_EQ(r.status, errors ? 1 : 0);
    if (!errors) {
      EXPECT_EQ(Program(), c.bytes);
    }
  }
}

struct RefusedCase {
  const char* lines;
  std::vector<int> diagnostics;
};

TEST_F(DataTest, RefusedOperandsPlaceNothing) {
  const RefusedCase cases[] = {
      {"        fill    (bogus 1), 2", {122}},
      {"        fill    (retlw), 2", {128}},
      {"        fill    (clrw 1), 2", {127}},
      {"        fill    , 2", {128}},
      {"        fill    (movlw 1, 2", {214}},
      {"        res     -1", {161}},
      {"        fill    1, 0x7FFFFFFF", {126}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.lines);
    Assemble(std::string("        processor MRVF03\n") + c.lines + "\n        end\n");
    EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), c.diagnostics) << Read("prog.ERR");
  }
  // A data directive before any processor: error 131, and its label is defined.
  Assemble("here    db      1\n        processor MRVF03\n        retlw   here\n        end\n");
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), std::vector<int>{131}) << Read("prog.ERR");

  // Words placed by FILL and RES are bounded per pass as well, so loops of
  // them end: after four address spaces' worth the next count is refused.
  // (The first 0x10000 words already take the section past the line
  // numbers an object can count: error 183, once.)
  Assemble("        processor MRVF03\nm       code\n        res 0x10000\n        res 0x10000\n"
           "        res 0x10000\n        res 0xFFFF\n        res 2\n        end\n",
           {"/o", "/w2", "/l-"});
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), (std::vector<int>{183, 117, 117, 117, 126})) << Read("prog.ERR");
}

// Words placed outside program memory, in a range __MAXROM refuses, or
// beyond what the hex format holds are reported once for each line, with
// their count when there is more than one word; a single word keeps the bare
// message. The line before the END of each source is the one reported.
struct RangeCase {
  const char* device;
  const char* lines;  // between the processor line and END
  std::vector<std::string> args;
  const char* head;    // the report's number, padded as in the error file
  std::string text;    // after the line number
};

TEST_F(DataTest, WordsOutsideTheirRangeAreReportedOnceForEachLine) {
  const std::string outside = "Address exceeds maximum range for this processor.";
  const RangeCase cases[] = {
      {"ZNDQ09X", "        org 0x1FFFFE\n        fill 0, 0x4000", {}, "Warning[220] ", outside + " (16382 bytes)"},
      {"ZNDQ09X", "        org 0x1FFFFE\n        fill (nop), 0x10", {}, "Warning[220] ", outside + " (14 bytes)"},
      {"ZNDQ09X", "        org 0x1FFFFE\n        db 1, 2, 3, 4, 5", {}, "Warning[220] ", outside + " (4 bytes)"},
      {"ZNDQ09X", "        org 0x1FFFFE\n        nop\n        nop", {}, "Warning[220] ", outside},
      {"MRVF03", "        org 0x1FFE\n        dw 1, 2, 3, 4", {}, "Warning[220] ", outside + " (2 words)"},
      {"MRVF03", "        org 0x1FFE\n        fill 0x3FFF, 0x100", {}, "Warning[220] ", outside + " (254 words)"},
      {"MRVF03", "        __maxrom 0x1FFF\n        __badrom 0x10-0x1F\n        org 0xE\n        dt 1, 2, 3, 4", {}, "Warning[228] ",
       "Invalid ROM location specified. (2 words)"},
      {"ZUNDA", "        org 0xFFFE\n        fill 0, 8", {"/aINHX8M"}, "Error[133]   ",
       "Hex file format INHX32 required (6 bytes)"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string source = std::string("        processor ") + c.device + "\n" + c.lines + "\n        end\n";
    const long line = std::count(source.begin(), source.end(), '\n') - 1;
    zvtest::RunResult r = Assemble(source, c.args);
    EXPECT_EQ(r.status, c.head[0] == 'E' ? 1 : 0);
    EXPECT_EQ(Read("prog.ERR"), c.head + path("prog.asm") + " " + std::to_string(line) + " : " + c.text + "\n");
  }
  // The listing shows the report once too, above the line.
  const std::string listing = Read("prog.LST");
  const size_t at = listing.find("Error[133]  : Hex file format INHX32 required (6 bytes)\n");
  EXPECT_NE(at, std::string::npos) << listing;
  EXPECT_EQ(listing.find("Error[133]", at + 1), std::string::npos);
}

// Words stored over earlier ones are reported once for each line (error
// 118), naming the first overwritten address, in full past 0xFFFF, and the
// count of words (bytes on the 18-series) when more than one was
// overwritten. A FILL over a filled range of a megabyte writes one line.
TEST_F(DataTest, OverwrittenWordsAreReportedOnceForEachLine) {
  const std::string text = "Overwriting previous address contents";
  const RangeCase cases[] = {
      {"MRVF03", "        org 0x10\n        nop\n        org 0x10\n        clrw", {}, "Error[118]   ", text + " (0010)"},
      {"MRVF03", "        org 0\n        fill 0, 0x10\n        org 4\n        fill 1, 0x20", {}, "Error[118]   ",
       text + " (0004, 12 words)"},
      {"MRVF03", "        org 0x20\n        dw 1\n        org 0x1F\n        dw 1, 2, 3", {}, "Error[118]   ",
       text + " (0020)"},
      {"KSTE10", "        org 0\n        fill 0, 0x800\n        org 0\n        fill 0, 0x800", {}, "Error[118]   ",
       text + " (0000, 2048 words)"},
      {"ZNDQ01", "        org 0x1234\n        db 1\n        org 0x1234\n        db 2", {}, "Error[118]   ",
       text + " (1234)"},
      {"ZNDQ01", "        org 0x10000\n        nop\n        org 0x10000\n        nop", {}, "Error[118]   ",
       text + " (10000)"},
      {"ZNDQ01", "        org 0x1FFF0\n        fill 0, 0x40\n        org 0x1FFF8\n        fill 0, 0x40", {},
       "Error[118]   ", text + " (1FFF8, 56 bytes)"},
      {"ZNDQ01", "        org 0\n        fill 0, 0x100000\n        org 0\n        fill 0, 0x100000", {},
       "Error[118]   ", text + " (0000, 1048576 bytes)"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string source = std::string("        processor ") + c.device + "\n" + c.lines + "\n        end\n";
    const long line = std::count(source.begin(), source.end(), '\n') - 1;
    zvtest::RunResult r = Assemble(source, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Read("prog.ERR"), c.head + path("prog.asm") + " " + std::to_string(line) + " : " + c.text + "\n");
  }
  // The listing shows the report once, above the line.
  const std::string listing = Read("prog.LST");
  const size_t at = listing.find("Error[118]  : " + text + " (0000, 1048576 bytes)\n");
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(listing.find("Error[118]", at + 1), std::string::npos);
}

TEST_F(DataTest, ListingShowsTheLocationAndTheWordsOfADataLine) {
  zvtest::RunResult r = Assemble("        processor MRVF03\n        org     0x10\nmsg     dt      \"ok\"\n        end\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(Read("prog.LST").find("0010   346F 346B      00003 msg     dt      \"ok\""), std::string::npos)
      << Read("prog.LST");
}

}  // namespace

namespace {

// The location and object-code columns of the listing line of source line
// `number` (five digits in columns 23-27).
std::string CodeColumnsOfLine(const std::string& listing, const std::string& number) {
  for (const std::string& line : asmtest::Lines(listing))
    if (line.size() > 27 && line.compare(22, 5, number) == 0) return line.substr(0, 22);
  return "<no line " + number + ">";
}

}  // namespace

// FILL with an instruction lists the location and every word of the first
// copy, as the instruction on a line of its own lists them, on each core
// and for instructions of one and two words; the image holds every copy.
TEST_F(DataTest, FillWithAnInstructionListsItsWholeFirstCopy) {
  struct Case {
    const char* device;
    const char* instruction;
    unsigned wordsEach;
  };
  const Case cases[] = {
      {"KSTD04", "NOP", 1},           {"KSTD04", "GOTO 0x123", 1},     {"KSTD04", "BSF 0x10, 3", 1},
      {"MRVD01", "GOTO 0x123", 1},    {"MRVD01", "ADDWF 0x20, F", 1},  {"MRVD01", "MOVLW 0x12", 1},
      {"PLKD01", "GOTO 0x123", 1},    {"PLKD01", "MOVFP 0x20, 0x0A", 1}, {"PLKD01", "TABLRD 0, 1, 0x20", 1},
      {"ZNDE23X", "NOP", 1},          {"ZNDE23X", "GOTO 0x124", 2},    {"ZNDE23X", "CALL 0x124, 1", 2},
      {"ZNDE23X", "MOVFF 0x20, 0x30", 2}, {"ZNDE23X", "LFSR 1, 0x123", 2}, {"ZNDE23X", "INCF 0x20, W, 1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.instruction);
    const bool zunda = std::string(c.device) == "ZNDE23X";
    ASSERT_EQ(Assemble(std::string("        processor ") + c.device + "\n        org 0\n        " + c.instruction +
                       "\n        end\n")
                  .status,
              0)
        << Read("prog.ERR");
    const std::string alone = CodeColumnsOfLine(Read("prog.LST"), "00003");
    const std::map<uint32_t, uint8_t> one = Program();
    // Three copies: on Zunda the count is in bytes, and halved.
    const std::string count = zunda ? "6" : "3";
    ASSERT_EQ(Assemble(std::string("        processor ") + c.device + "\n        org 0\n        fill (" +
                       c.instruction + "), " + count + "\n        end\n")
                  .status,
              0)
        << Read("prog.ERR");
    EXPECT_EQ(CodeColumnsOfLine(Read("prog.LST"), "00003"), alone);
    const std::map<uint32_t, uint8_t> three = Program();
    const uint32_t bytesEach = 2 * c.wordsEach;
    ASSERT_EQ(three.size(), 3 * one.size());
    for (const auto& [address, byte] : three) EXPECT_EQ(byte, one.at(address % bytesEach)) << address;
  }
}
