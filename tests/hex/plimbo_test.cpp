// End-to-end runs of the built plimbo on executables written with the
// object-file library: the three HEX formats byte for byte, address ranges,
// the command line with its messages and statuses, bad input and failed
// writes that must leave no half-written file behind; and executables whose
// program sections overlap, refused by both converters.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "objfile/Coff.h"
#include "coff_builder.h"
#include "objfile/CoffFile.h"
#include "objfile/Version.h"
#include "platform/path.h"
#include "testsupport.h"

namespace {

using zvtest::RunResult;

// One section of a test executable. The unit of `address` follows the program-memory width: a byte
// when the memory is 8 bits wide, a 16-bit word when it is 14 or 16 bits wide. Six bytes at 0x100
// therefore fill 0x100 to 0x105 in the first case and 0x100 to 0x102 in the second.
struct Section {
  // Has to differ from the other names in the same executable, because writeExecutable looks the
  // section header up by name.
  std::string name;
  uint32_t flags;    // STYP_TEXT, STYP_DATA_ROM, ...
  uint32_t address;  // program-memory address units
  std::vector<uint8_t> bytes;
};

// An executable whose program memory is `romWidth` bits wide.
void writeExecutable(const std::string& path, uint32_t romWidth, const std::vector<Section>& sections) {
  // Builds the image in memory, section by section, and writes it in one go at the end. An
  // existing file at `path` is expected to be replaced, as several tests write prog.cof again for
  // each case.
  zvtest::CoffBuilder builder;
  builder.headers(romWidth, F_EXEC);
  Coff& coff = builder.coff();
  for (const Section& s : sections) {
    builder.section(s.name, s.flags, static_cast<uint32_t>(s.bytes.size()), s.address, s.bytes);
    // The virtual address is set to the load address here, through the header that the builder has
    // just made under this name.
    coff.cScnHdr[s.name].s_vaddr = s.address;
  }
  // A fatal assertion leaves just this helper, which is why it returns void. The calling test is
  // marked as failed but goes on with its next line.
  ASSERT_TRUE(builder.writeFile(path, false)) << path;
}

// Bytes that count up from `first` and wrap after 0xFF, so each output byte shows its place in the
// section: counting(0, 20) ends in 0x13, and counting(0, 300) starts over at 0 after 256 bytes.
std::vector<uint8_t> counting(uint8_t first, size_t n) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

// Three whole words, low byte first. At word address 0x100 they cover words 0x100 to 0x102, which
// INHX8M writes at byte address 0x200.
const std::vector<uint8_t> SIX = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// Two and a half words, for the cases about what happens to the missing high byte of the last one.
const std::vector<uint8_t> FIVE = {0x11, 0x22, 0x33, 0x44, 0x55};

// Lines joined with CR LF, the end-of-file record last.
std::string hexText(const std::vector<std::string>& records) {
  // With an empty list the result is the end-of-file record alone. That is the expected text of a
  // file that exists but holds no data, unlike the "" that FormatCase uses for no file at all.
  std::string text;
  for (const std::string& r : records) text += r + "\r\n";
  return text + ":00000001FF\r\n";
}

// The program name line and the notice come first in the output of each run that is not quiet,
// whether or not the run succeeds.
std::string banner() { return std::string(Version::coff2hex()) + "\n" + Version::notice() + "\n"; }

const std::string USAGE =
    "Usage: plimbo [/a <hexformat>] [/r 0xBBBB-0xEEEE]... [/q] <coffFile>\n"
    "   where, <hexformat> is {INHX32, INHX8S, INHX8M} \n"
    "          0xBBBB is the beginning program memory address of a range to include\n"
    "          0xEEEE is the ending program memory address of a range to include\n"
    "   If no /r option is present, all rom sections will be included.\n\n";
// The blank line belongs to the totals. Tests compare the whole output, so it must stay.
const std::string TOTALS_OK = "Errors    : 0\n\n";
const std::string TOTALS_ONE = "Errors    : 1\n\n";

// Each test gets a temporary directory of its own, and the tools run inside it. That is why the
// tests pass bare file names to the tool but go through path() when they look at the files
// themselves.
class Plimbo : public zvtest::TempDirTest {
 protected:
  // The directory holds nothing but `names` (no temporary file left over).
  void expectOnly(const std::vector<std::string>& names) {
    // The comparison includes the order, so callers give the names sorted.
    EXPECT_EQ(platform::list_directory(dir()), names);
  }
};

// One executable, one run, the files it must write.
struct FormatCase {
  // Shown with a failure through SCOPED_TRACE, since all cases run in one test.
  const char* what;
  uint32_t romWidth;
  std::vector<Section> sections;
  std::vector<std::string> args;  // before the file name
  std::string hex;                // expected prog.hex, or "" when none
  // Either both split files are expected or neither: the loop compares the text of both when this
  // one is not empty.
  std::string hxl;                // expected prog.hxl and prog.hxh, or ""
  std::string hxh;
};

// Each case writes an executable, converts it, and compares the files and the whole output. The
// records are spelled out with their checksums rather than computed, so that an error in the
// converter cannot repeat itself in the expectation.
TEST_F(Plimbo, WritesEachFormatByteForByte) {
  const uint32_t TEXT = STYP_TEXT;
  // A checksum makes the record's bytes add up to 0 modulo 256: in :02FFFE000102FE the bytes
  // before it sum to 0x202, so it is 0xFE. Records break at multiples of 16, so 20 bytes from 0x0C
  // give one of 4 and one of 16. INHX32 also breaks at 64 KB, with a new upper address. INHX8S
  // counts words in its addresses, the other two formats bytes. An odd section is filled up with a
  // zero byte, but under /r INHX8M adds none, while INHX8S still needs it for its high half.
  const std::vector<FormatCase> cases = {
      {"INHX32 across a 64 KB boundary", 8, {{".code", TEXT, 0x1FFFE, {1, 2, 3, 4}}}, {},
       hexText({":020000040001F9", ":02FFFE000102FE", ":020000040002F8", ":020000000304F7"}), "", ""},
      {"INHX32 extended record before the first data record at 0", 8, {{".code", TEXT, 0x10, {0xA1, 0xA2}}}, {"/a", "INHX32"},
       hexText({":020000040000FA", ":02001000A1A2AB"}), "", ""},
      {"INHX8M cut at 16-byte lines", 8, {{".code", TEXT, 0x0C, counting(0, 20)}}, {"/a", "INHX8M"},
       hexText({":04000C0000010203EA", ":100010000405060708090A0B0C0D0E0F1011121328"}), "", ""},
      {"INHX8S low and high bytes of 16-word records", 14, {{".code", TEXT, 0x20, counting(0, 64)}}, {"/a", "INHX8S"},
       "", hexText({":1000200000020406080A0C0E10121416181A1C1EE0", ":1000300020222426282A2C2E30323436383A3C3ED0"}),
       hexText({":1000200001030507090B0D0F11131517191B1D1FD0", ":1000300021232527292B2D2F31333537393B3D3FC0"})},
      {"INHX8S word addresses reach twice as far", 14, {{".code", TEXT, 0x8000, {0xC1, 0xC2}}}, {"/a", "INHX8S"},
       "", hexText({":01800000C1BE"}), hexText({":01800000C2BD"})},
      {"no program bytes, INHX32", 8, {{".idata", STYP_DATA, 0, {1, 2}}}, {}, hexText({}), "", ""},
      {"no program bytes, INHX8S", 14, {}, {"/a", "INHX8S"}, "", hexText({}), hexText({})},
      {"sections in address order, data sections left out", 8,
       {{".b", TEXT, 0x800, {0xB1, 0xB2}}, {".a", STYP_DATA_ROM, 0, {0xA1, 0xA2}}, {".c", STYP_DATA, 0x400, {9}},
        {".d", STYP_BSS, 0x500, {}}},
       {"/a", "INHX8M"}, hexText({":02000000A1A2BB", ":02080000B1B293"}), "", ""},
      {"word-wide section at word 0x100", 14, {{".code", TEXT, 0x100, SIX}}, {"/a", "INHX8M"},
       hexText({":0602000011223344556693"}), "", ""},
      {"odd section completed to a whole word", 14, {{".code", TEXT, 0x100, FIVE}}, {"/a", "INHX8M"},
       hexText({":06020000112233445500F9"}), "", ""},
      {"range of one word", 14, {{".code", TEXT, 0x100, SIX}}, {"/a", "INHX8M", "/r", "0x101-0x101"},
       hexText({":02020200334483"}), "", ""},
      {"two ranges stay two records", 14, {{".code", TEXT, 0x100, SIX}},
       {"/a", "INHX8M", "/r", "0x100-0x100", "/r", "0x102-0x102"}, hexText({":020200001122C9", ":0202040055663D"}), "", ""},
      {"overlapping ranges take each byte once", 14, {{".code", TEXT, 0x100, SIX}},
       {"/a", "INHX8M", "/r", "0x100-0x101", "/r", "0x101-0x102"}, hexText({":0602000011223344556693"}), "", ""},
      {"a range adds no filler byte", 14, {{".code", TEXT, 0x100, FIVE}}, {"/a", "INHX8M", "/r", "0x100-0x1FF"},
       hexText({":050200001122334455FA"}), "", ""},
      {"INHX8S ends a range of odd length with a zero high byte", 14, {{".code", TEXT, 0x100, FIVE}},
       {"/a", "INHX8S", "/r", "0x100-0x1FF"}, "", hexText({":0301000011335563"}), hexText({":0301000022440096"})},
      {"a range with an empty start begins at 0", 14, {{".code", TEXT, 0x100, SIX}}, {"/a", "INHX8M", "/r", "-0x102"},
       hexText({":0602000011223344556693"}), "", ""},
      {"decimal and hexadecimal range ends", 14, {{".code", TEXT, 0x100, SIX}}, {"/a", "INHX8M", "/r", "257-0x1FF"},
       hexText({":0402020033445566C6"}), "", ""},
      {"byte-wide ranges are byte addresses", 8, {{".code", TEXT, 0x100, SIX}}, {"/a", "INHX8M", "/r", "0x101-0x101"},
       hexText({":0101010022DB"}), "", ""},
      {"format switch in upper case, the later one counts", 8, {{".code", TEXT, 0x10, {0xA1, 0xA2}}},
       {"/a", "INHX32", "-A", "INHX8M"}, hexText({":02001000A1A2AB"}), "", ""},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one directory, so files of the case before must go first or the existence
    // checks below would see them. Removing a file that is not there fails without harm.
    for (const char* name : {"prog.cof", "prog.hex", "prog.hxl", "prog.hxh"}) std::remove(path(name).c_str());
    writeExecutable(path("prog.cof"), c.romWidth, c.sections);
    std::vector<std::string> args = c.args;
    args.push_back("prog.cof");
    RunResult r = run_tool("plimbo", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner() + TOTALS_OK);
    // Checks both directions: a format must write its own files and must not write those of the
    // other formats.
    EXPECT_EQ(zvtest::exists(path("prog.hex")), !c.hex.empty());
    if (!c.hex.empty()) {
      EXPECT_EQ(zvtest::read_file(path("prog.hex")), c.hex);
    }
    EXPECT_EQ(zvtest::exists(path("prog.hxl")), !c.hxl.empty());
    EXPECT_EQ(zvtest::exists(path("prog.hxh")), !c.hxh.empty());
    if (!c.hxl.empty()) {
      EXPECT_EQ(zvtest::read_file(path("prog.hxl")), c.hxl);
      EXPECT_EQ(zvtest::read_file(path("prog.hxh")), c.hxh);
    }
  }
}

// The output goes beside the executable, not into the working directory, and takes its name with
// the extension replaced. The dot in sub.d must not be mistaken for the start of an extension, and
// a name without one, such as `bare`, gets .hex appended.
TEST_F(Plimbo, NamesTheFilesAfterTheExecutable) {
  ASSERT_EQ(0, ::mkdir(path("sub.d").c_str(), 0777));
  writeExecutable(path("sub.d/prog.cof"), 8, {{".code", STYP_TEXT, 0, {1, 2}}});
  writeExecutable(path("bare"), 8, {{".code", STYP_TEXT, 0, {1, 2}}});
  EXPECT_EQ(run_tool("plimbo", {"sub.d/prog.cof"}).status, 0);
  EXPECT_EQ(run_tool("plimbo", {"bare"}).status, 0);
  EXPECT_EQ(run_tool("plimbo", {"/a", "INHX8S", "sub.d/prog.cof", "/q"}).status, 1);  // byte-wide: refused
  EXPECT_TRUE(zvtest::exists(path("sub.d/prog.hex")));
  EXPECT_TRUE(zvtest::exists(path("bare.hex")));
  // Would exist if the directory part of sub.d/prog.cof had been dropped.
  EXPECT_FALSE(zvtest::exists(path("prog.hex")));

  // A backslash separates directories too, on input and in the names made from it.
  ASSERT_EQ(0, ::mkdir(path("win.d").c_str(), 0777));
  ASSERT_EQ(0, ::mkdir(path("win.d/in").c_str(), 0777));
  writeExecutable(path("win.d/in/w.cof"), 8, {{".code", STYP_TEXT, 0, {1, 2}}});
  // The doubled backslashes are C++ escapes; the tool receives win.d\in\w.cof and must find the
  // file that was made with slashes.
  RunResult win = run_tool("plimbo", {"/a", "INHX8M", "win.d\\in\\w.cof"});
  EXPECT_EQ(win.status, 0);
  EXPECT_EQ(win.out, banner() + TOTALS_OK);
  EXPECT_EQ(zvtest::read_file(path("win.d/in/w.hex")), hexText({":020000000102FB"}));
}

struct LineCase {
  std::vector<std::string> args;
  std::string out;  // after the banner
};

// These runs stop while the arguments are read, so no totals follow the message. The executable is
// there and valid, which leaves the command line as the sole reason to fail.
TEST_F(Plimbo, CommandLineErrorsPrintTheirLineAndNoTotals) {
  writeExecutable(path("prog.cof"), 14, {{".code", STYP_TEXT, 0x100, SIX}});
  const std::string RANGE = "/r requires 0xBBBB-0xEEEE where 0xEEEE >= 0xBBBB\n";
  // The text says -a whichever of /a and -a was typed.
  const std::string FORMAT = "-a switch requires {INHX32, INHX8S, INHX8M}\n";
  // The unknown /x counts as a first file name, which makes prog.cof one too many. A final /r
  // without a value gives the usage, while a final /a gives its own message. A range needs exactly
  // two parts and a non-empty end, although its start may be empty (see the format cases). Format
  // names must be in upper case, unlike the switch letters.
  const std::vector<LineCase> cases = {
      {{}, USAGE},
      {{"prog.cof", "/r"}, USAGE},
      {{"prog.cof", "other.cof"}, USAGE},
      {{"/x", "prog.cof"}, USAGE},  // an unknown switch is a file name
      {{"/r", "0x100", "prog.cof"}, RANGE},
      {{"/r", "0x100-", "prog.cof"}, RANGE},
      {{"/r", "0x100-0x200-0x300", "prog.cof"}, RANGE},
      {{"/r", "0x200-0x100", "prog.cof"}, RANGE},
      {{"prog.cof", "/a"}, FORMAT},
      {{"/a", "inhx8m", "prog.cof"}, FORMAT},
      {{"/a", "", "prog.cof"}, FORMAT},
      {{"-a", "INHX16", "prog.cof"}, FORMAT},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = run_tool("plimbo", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() + c.out);
  }
  EXPECT_FALSE(zvtest::exists(path("prog.hex")));
}

// The quiet switch is looked for before anything is printed, so it also silences the banner and
// errors in arguments that stand before it. The status is then all that tells failure from
// success.
TEST_F(Plimbo, QuietSwitchSilencesEverything) {
  writeExecutable(path("prog.cof"), 14, {{".code", STYP_TEXT, 0x100, SIX}});
  // Five ways to fail, each at a different stage: no file name, the same with the other spelling,
  // a reversed range, a missing file, and a range that selects nothing because word 9 lies outside
  // 0x100 to 0x102.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-q"}, {"/Q"}, {"/Q", "/r", "1-0"}, {"missing.cof", "-Q"}, {"/a", "INHX8S", "/q", "/r", "9-9", "prog.cof"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = run_tool("plimbo", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
  }
  RunResult ok = run_tool("plimbo", {"/Q", "prog.cof"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "");
  // INHX32 is the default format, hence the extended address record in front even though the upper
  // address is 0.
  EXPECT_EQ(zvtest::read_file(path("prog.hex")), hexText({":020000040000FA", ":0602000011223344556693"}));

  // The pre-scan looks at the program name as well.
  RunResult named = zvtest::run("/bin/bash", {"-c", "exec -a /q \"$0\" prog.cof", zvtest::tool("plimbo")}, dir());
  // The shell starts the tool with /q as argv[0], and prog.cof is its one argument, so the silence
  // can come from nothing but the program name. This needs bash, as exec -a is not part of the
  // standard shell.
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, "");
}

// The -V switch adds the line with the warnings; without it the totals show errors alone.
TEST_F(Plimbo, VerboseTotalsCountWarnings) {
  writeExecutable(path("prog.cof"), 14, {{".code", STYP_TEXT, 0x100, SIX}});
  RunResult r = run_tool("plimbo", {"prog.cof", "-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + "Errors    : 0\nWarnings  : 0\n\n");
}

// The .data section does lie in the range, at 0x300, but it is data memory and does not count. The
// run then fails although the totals report 0 errors, whereas an executable without program bytes
// and without /r succeeds (see the format cases).
TEST_F(Plimbo, RangesThatSelectNothingFailWithoutAMessage) {
  writeExecutable(path("prog.cof"), 14, {{".code", STYP_TEXT, 0x100, SIX}, {".data", STYP_DATA, 0x300, SIX}});
  RunResult r = run_tool("plimbo", {"/r", "0x300-0x400", "prog.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner() + TOTALS_OK);
  expectOnly({"prog.cof"});
}

// The eight-bit formats have 16-bit record addresses. INHX8M counts bytes, so word 0x8000 is
// already byte 0x10000 and too far; INHX8S counts words and reaches up to word 0xFFFF.
TEST_F(Plimbo, AddressesBeyondTheReachOfAnEightBitFormatAreFatal) {
  const std::string message =
      "Error - Selected hex format does not support byte addresses above 64kb; use INHX32 format!\n";
  struct Case {
    uint32_t romWidth;
    uint32_t address;
    const char* format;
  };
  for (const Case& c : {Case{8, 0x10000, "INHX8M"}, Case{14, 0x8000, "INHX8M"}, Case{14, 0x10000, "INHX8S"}}) {
    SCOPED_TRACE(c.format);
    // The first section is fine; the one beyond the reach stops the run.
    writeExecutable(path("prog.cof"), c.romWidth, {{".a", STYP_TEXT, 0, {1, 2}}, {".b", STYP_TEXT, c.address, {3, 4}}});
    RunResult r = run_tool("plimbo", {"/a", c.format, "prog.cof"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() + message + TOTALS_ONE);
    // Nothing may remain of the output for the first section, which could be converted.
    expectOnly({"prog.cof"});
  }
}

// Splitting into low and high bytes needs program memory in words. The refusal counts as an error
// in the totals, unlike a command-line mistake.
TEST_F(Plimbo, SplitFormatRefusedForByteWideProgramMemory) {
  writeExecutable(path("prog.cof"), 8, {{".code", STYP_TEXT, 0, {1, 2}}});
  RunResult r = run_tool("plimbo", {"/a", "INHX8S", "prog.cof"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner() + "Error - split hex file format not supported for this family\n" + TOTALS_ONE);
  expectOnly({"prog.cof"});
}

// Each file fails at a different step of reading: opening it, the file header, its magic number,
// the optional header, and the width given there.
TEST_F(Plimbo, BadExecutablesAreReported) {
  writeExecutable(path("good.cof"), 14, {{".code", STYP_TEXT, 0x100, SIX}});
  std::vector<uint8_t> good = zvtest::read_bytes(path("good.cof"));
  // A COFF file header takes 20 bytes, so 30 bytes leave it whole and cut the optional header
  // after 10.
  zvtest::write_bytes(path("cut.cof"), std::vector<uint8_t>(good.begin(), good.begin() + 30));
  // At 30 characters the text is long enough to be read as a file header, so it is refused for its
  // contents and not for its length.
  zvtest::write_file(path("text.cof"), "this is no object file at all\n");
  zvtest::write_file(path("empty.cof"), "");
  std::vector<uint8_t> noWidth = good;
  // The offset is the 20-byte file header plus 10 bytes into the optional header, where the four
  // bytes of the width begin. If either layout changes, this would clear some other field.
  for (int i = 0; i < 4; ++i) noWidth[20 + 10 + i] = 0;  // opthdr rom_width_bits
  zvtest::write_bytes(path("nowidth.cof"), noWidth);
  ASSERT_EQ(0, ::mkdir(path("dir.cof").c_str(), 0777));

  struct Case {
    const char* file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing.cof", "Error - Could not open Coff file 'missing.cof' for reading: No such file or directory.\n"},
      {"dir.cof", "Error - Could not open Coff file 'dir.cof' for reading: Is a directory.\n"},
      {"text.cof", "Error - Coff file 'text.cof' does not appear to be a valid COFF file.\n"},
      {"empty.cof", "Error - Coff file 'empty.cof' could not read file header.\n"},
      {"cut.cof", "Error - Coff file 'cut.cof' could not read optional file header.\n"},
      {"nowidth.cof", "Error - Coff file 'nowidth.cof' gives no usable program-memory width.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult r = run_tool("plimbo", {c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() + c.message + TOTALS_ONE);
  }
  // Just the inputs are left: no failed run made an output file.
  expectOnly({"cut.cof", "dir.cof", "empty.cof", "good.cof", "nowidth.cof", "text.cof"});
}

// A failed write is reported, ends with status 1 and leaves no new file: the
// output is a directory, or the file-size limit makes every write fail.
TEST_F(Plimbo, FailedWritesLeaveNoHalfWrittenFile) {
  writeExecutable(path("prog.cof"), 14, {{".code", STYP_TEXT, 0x100, counting(0, 300)}});
  // An output name taken by a directory cannot be opened as a file.
  for (const char* taken : {"prog.hex", "prog.hxh"}) {
    ASSERT_EQ(0, ::mkdir(path(taken).c_str(), 0777));
    // The format must be one that writes the blocked name. When prog.hxh is taken, expectOnly
    // below also proves that no prog.hxl of the same run stays behind.
    RunResult r = run_tool("plimbo", {"/a", std::string(taken) == "prog.hex" ? "INHX32" : "INHX8S", "prog.cof"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() + "Error - Could not open hex file '" + taken + "' for writing: Is a directory.\n" + TOTALS_ONE);
    expectOnly({"prog.cof", taken});
    // Cleaning up after the failure must not remove the directory that was in the way. It is
    // removed after this check, so that the next pass starts with the executable alone.
    ASSERT_TRUE(platform::is_directory(path(taken)));
    ::rmdir(path(taken).c_str());
  }

  // An output of an earlier run. The failed INHX8S run below has to leave its contents as they
  // are, so the tool may not truncate it before the new text is complete.
  zvtest::write_file(path("prog.hxl"), "old low\n");
  // Only the program runs under the limit; its output reaches the captured
  // standard output through a pipe and its status comes on standard error.
  const std::string limited = "trap '' XFSZ; { (ulimit -f 0; exec \"$0\" \"$@\"); echo $? >&2; } | cat";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A write beyond the file-size limit normally kills the process with SIGXFSZ. The script ignores
  // that signal, which the tool inherits through exec, so the write returns an error that the tool
  // can report.
  for (const Case& c : {Case{{"prog.cof"}, "prog.hex"}, Case{{"/a", "INHX8S", "prog.cof"}, "prog.hxl"}}) {
    // The word after the script becomes $0, here the tool's path, and the case's arguments follow
    // as "$@".
    std::vector<std::string> args = {"-c", limited, zvtest::tool("plimbo")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult full = zvtest::run("/bin/sh", args, dir());
    // The status of the pipeline is that of cat, so the tool's own is read from the echoed line.
    // The comparison also requires that the tool itself prints nothing on standard error.
    EXPECT_EQ(full.err, "1\n");
    EXPECT_EQ(full.out,
              banner() + "Error - Could not write hex file '" + c.message + "': File too large.\n" + TOTALS_ONE);
  }
  expectOnly({"prog.cof", "prog.hxl"});
  EXPECT_EQ(zvtest::read_file(path("prog.hxl")), "old low\n");

  // An output whose name is longer than the system allows (the input's
  // shorter extension leaves the input room) cannot be opened.
  const std::string base(252, 'n');
  writeExecutable(path("long.cof"), 14, {{".code", STYP_TEXT, 0x100, SIX}});
  // With .o the name has 254 characters and fits the usual limit of 255; with .hex or .hxl it has
  // 256 and does not.
  ASSERT_EQ(0, std::rename(path("long.cof").c_str(), path(base + ".o").c_str()));
  for (const char* format : {"INHX32", "INHX8S"}) {
    RunResult r = run_tool("plimbo", {"/a", format, base + ".o"});
    EXPECT_EQ(r.status, 1);
    // INHX8S has two outputs that cannot be opened, and the message names the low one.
    const std::string first = base + (std::string(format) == "INHX32" ? ".hex" : ".hxl");
    EXPECT_EQ(r.out, banner() + "Error - Could not open hex file '" + first + "' for writing: File name too long.\n" + TOTALS_ONE);
  }
  expectOnly({base + ".o", "prog.cof", "prog.hxl"});
}

// Program sections that share an address would give the HEX (and the COD
// file) two values for one place: both converters refuse the executable,
// naming the first two sections that meet and the program address where
// they do, and write nothing. Sections that only touch, data memory and
// empty sections are taken.
TEST_F(Plimbo, ProgramSectionsThatShareAnAddressAreRefusedByBothConverters) {
  struct Case {
    const char* what;
    uint32_t romWidth;
    std::vector<Section> sections;
    std::string refused;  // "" when both converters take it
  };
  // One word in 16-bit program memory, two addresses in byte-wide memory.
  const std::vector<uint8_t> two = {0xAA, 0xBB};
  // SIX at 0x100 ends with word 0x102, so a neighbour at 0x102 overlaps and one at 0x103 touches.
  // FIVE counts as three words as well, because its last word is completed. The message names the
  // section with the lower start first, whatever the order in the file, and gives the start of the
  // second: 'd' from 0x1FF meets 'c' at 0x200. Addresses wrap: three words from 0x7FFFFFFF go on
  // at 0 and 1.
  const std::vector<Case> cases = {
      {"the second starts inside the first", 16, {{"a", STYP_TEXT, 0x100, SIX}, {"b", STYP_TEXT, 0x102, SIX}},
       "sections 'a' and 'b' overlap at 0x102."},
      {"one inside the other", 16, {{"a", STYP_TEXT, 0x100, counting(0, 20)}, {"b", STYP_TEXT, 0x104, two}},
       "sections 'a' and 'b' overlap at 0x104."},
      {"the same start", 16, {{"a", STYP_TEXT, 0x100, two}, {"b", STYP_TEXT, 0x100, SIX}},
       "sections 'a' and 'b' overlap at 0x100."},
      {"code and romdata", 16, {{"c", STYP_TEXT, 0x200, SIX}, {"d", STYP_DATA_ROM, 0x1FF, SIX}},
       "sections 'd' and 'c' overlap at 0x200."},
      {"an odd size reaching into the next word", 16, {{"a", STYP_TEXT, 0x100, FIVE}, {"b", STYP_TEXT, 0x102, two}},
       "sections 'a' and 'b' overlap at 0x102."},
      {"byte-wide program memory", 8, {{"a", STYP_TEXT, 0x10, SIX}, {"b", STYP_TEXT, 0x15, two}},
       "sections 'a' and 'b' overlap at 0x15."},
      {"past the top of the addresses, on at 0", 16,
       {{"a", STYP_TEXT, 0x7FFFFFFF, SIX}, {"b", STYP_TEXT, 0x1, two}}, "sections 'a' and 'b' overlap at 0x1."},
      {"the third meets the first over the second", 16,
       {{"a", STYP_TEXT, 0x100, counting(0, 40)}, {"b", STYP_TEXT, 0x102, two}, {"c", STYP_TEXT, 0x110, two}},
       "sections 'a' and 'b' overlap at 0x102."},
      {"touching", 16, {{"a", STYP_TEXT, 0x100, SIX}, {"b", STYP_TEXT, 0x103, two}}, ""},
      {"an odd size touching", 16, {{"a", STYP_TEXT, 0x100, FIVE}, {"b", STYP_TEXT, 0x103, two}}, ""},
      {"data memory at a code address", 16, {{"a", STYP_TEXT, 0x100, SIX}, {"u", STYP_DATA, 0x100, SIX}}, ""},
      {"an empty section inside another", 16, {{"a", STYP_TEXT, 0x100, SIX}, {"e", STYP_TEXT, 0x101, {}}}, ""},
  };
  for (const Case& c : cases) {
    for (const char* tool : {"plimbo", "tessary"}) {
      SCOPED_TRACE(std::string(tool) + ": " + c.what);
      writeExecutable(path("prog.cof"), c.romWidth, c.sections);
      const RunResult r = run_tool(tool, {"prog.cof"});
      if (c.refused.empty()) {
        EXPECT_EQ(r.out.find("overlap"), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.status, 1) << r.out;
        // Searches for the line instead of comparing the whole output, so that one expectation
        // serves both tools.
        EXPECT_NE(r.out.find("Error - Coff file 'prog.cof': " + c.refused + "\n"), std::string::npos) << r.out;
        expectOnly({"prog.cof"});
      }
      // Empties the directory for the next tool or case, because expectOnly would otherwise find
      // the files that an accepted executable produced.
      for (const std::string& name : platform::list_directory(dir())) ::unlink(path(name).c_str());
    }
  }
}

}  // namespace
