// The C scanner, run through front_dump's token listing on real files:
// constant typing, escapes, labels and mnemonics in in-line assembly blocks,
// directive lines and positions.

#include <string>
#include <vector>

#include "front_support.h"

namespace {

using fronttest::count_of;
using fronttest::lines_with;
using fronttest::run_dump;

// Checks the token listing that front_dump prints with -l: token code, text, and the type, value,
// name or bytes that go with it. tokens() runs the tool, keeps the complete result in last_ and
// returns the listing lines without positions. Tests that need the status, a message or a position
// read last_ afterwards, before another call replaces it. Some sources are not valid C, as only
// the scanner's view of them matters.
class FrontScan : public zvtest::TempDirTest {
 protected:
  // The token lines of the listing (without the position suffix " @N").
  std::vector<std::string> tokens(const std::string& source,
                                  const std::vector<std::string>& flags = {"-l"}) {
    // Passed flags replace the default instead of adding to it, so a caller with flags of its own
    // must repeat "-l".
    last_ = run_dump(dir(), source, flags);
    std::vector<std::string> result;
    for (const std::string& line : lines_with(last_.out, " @")) {
      // Cuts at the last " @", since the text of a token could contain the same two characters.
      result.push_back(line.substr(0, line.rfind(" @")));
    }
    return result;
  }
  fronttest::Dump last_;
};

// The character and string tests fill the second field with only the end of the line and add the
// rest themselves.
struct ConstantCase {
  const char* text;
  const char* expected;  // the token line: code, text, ctype, value
};

// A plain decimal constant only takes ctypes 0, 2, 4 and 6, while hexadecimal and octal ones may
// also take 1, 3, 5 and 7: 255 gets 2, but 0xFF gets 1. A U suffix leaves only the odd ones, and L
// starts at 6. Too large a value is held at 0xFFFFFFFF. In "09" the 9 is no octal digit, and the
// value is 0. Integer text is printed in upper case, floating text as written. Floating values
// appear as single-precision bits: 1.5 is 0x3FC00000.
TEST_F(FrontScan, IntegerAndFloatingConstantsTakeTheSmallestTypeThatHoldsThem) {
  const ConstantCase cases[] = {
      {"0x1fUL", "257 0X1FUL ctype=7 value=0x0000001F"},
      {"0b101", "257 0B101 ctype=0 value=0x00000005"},
      {"0B11111111", "257 0B11111111 ctype=1 value=0x000000FF"},
      {"255", "257 255 ctype=2 value=0x000000FF"},
      {"0xFF", "257 0XFF ctype=1 value=0x000000FF"},
      {"0377", "257 0377 ctype=1 value=0x000000FF"},
      {"127", "257 127 ctype=0 value=0x0000007F"},
      {"128", "257 128 ctype=2 value=0x00000080"},
      {"0x7FFF", "257 0X7FFF ctype=2 value=0x00007FFF"},
      {"0x8000", "257 0X8000 ctype=3 value=0x00008000"},
      {"65535U", "257 65535U ctype=3 value=0x0000FFFF"},
      {"200u", "257 200U ctype=1 value=0x000000C8"},
      {"70000u", "257 70000U ctype=5 value=0x00011170"},
      {"0x1000000u", "257 0X1000000U ctype=7 value=0x01000000"},
      {"40000", "257 40000 ctype=4 value=0x00009C40"},
      {"8388607", "257 8388607 ctype=4 value=0x007FFFFF"},
      {"8388608", "257 8388608 ctype=6 value=0x00800000"},
      {"0x7FFFFF", "257 0X7FFFFF ctype=4 value=0x007FFFFF"},
      {"0x800000", "257 0X800000 ctype=5 value=0x00800000"},
      {"0x1000000", "257 0X1000000 ctype=6 value=0x01000000"},
      {"0x80000000", "257 0X80000000 ctype=7 value=0x80000000"},
      {"1L", "257 1L ctype=6 value=0x00000001"},
      {"1lU", "257 1LU ctype=7 value=0x00000001"},
      {"3000000000", "257 3000000000 ctype=6 value=0xB2D05E00"},
      {"99999999999", "257 99999999999 ctype=6 value=0xFFFFFFFF"},
      {"09", "257 09 ctype=0 value=0x00000000"},
      {"1.5", "258 1.5 ctype=8 value=0x3FC00000"},
      {"1e3", "258 1e3 ctype=8 value=0x447A0000"},
      {".5f", "258 .5f ctype=8 value=0x3F000000"},
      {"2.", "258 2. ctype=8 value=0x40000000"},
      {"0.1", "258 0.1 ctype=8 value=0x3DCCCCCD"},
  };
  for (const ConstantCase& c : cases) {
    std::vector<std::string> t = tokens(std::string(c.text) + "\n");
    // Exactly one token is required, so a suffix split off as an identifier would fail here.
    ASSERT_EQ(t.size(), 1u) << c.text << "\n" << last_.out;
    EXPECT_EQ(t[0], c.expected) << c.text;
  }
}

TEST_F(FrontScan, AHexPrefixWithoutDigitsIsZeroFollowedByAnIdentifier) {
  EXPECT_EQ(tokens("0x\n"), (std::vector<std::string>{"257 0 ctype=0 value=0x00000000",
                                                       "259 x name=x"}));
}

// Only the first character counts, so 'ab' is 0x61, and a value too big for a byte keeps its low
// eight bits: \x141 gives 0x41. The L prefix changes nothing.
TEST_F(FrontScan, CharacterConstantsAreUnsignedCharWithTheirOwnEscapeSet) {
  const ConstantCase cases[] = {
      {"'ab'", "value=0x00000061"},   {"'\\n'", "value=0x0000000A"},
      {"'\\a'", "value=0x00000007"},  {"'\\v'", "value=0x0000000B"},
      {"'\\x41'", "value=0x00000041"}, {"'\\x141'", "value=0x00000041"},
      {"'\\101'", "value=0x00000041"}, {"'\\0'", "value=0x00000000"},
      {"'\\''", "value=0x00000027"},  {"'\\\\'", "value=0x0000005C"},
      {"'\\?'", "value=0x0000003F"},  {"L'a'", "value=0x00000061"},
  };
  for (const ConstantCase& c : cases) {
    std::vector<std::string> t = tokens(std::string(c.text) + "\n");
    ASSERT_EQ(t.size(), 1u) << c.text;
    EXPECT_NE(t[0].find("ctype=1 " + std::string(c.expected)), std::string::npos)
        << c.text << ": " << t[0];
    EXPECT_EQ(last_.status, 0) << c.text;
  }
}

// Escapes in character constants are case-sensitive, so \X is unknown although \x is not. After
// the error the token still exists, with value 0.
TEST_F(FrontScan, UnknownCharacterEscapesReport1103WithTheConstantsText) {
  for (const char* text : {"'\\e'", "'\\X'", "'\\q'"}) {
    std::vector<std::string> t = tokens(std::string("\n\n") + text + "\n");
    ASSERT_EQ(t.size(), 1u) << text;
    EXPECT_NE(t[0].find("ctype=1 value=0x00000000"), std::string::npos) << t[0];
    // Strips the two quotes, because the message quotes the body itself: the four characters '\e'
    // become \e.
    std::string body(text + 1, std::string(text).size() - 2);
    EXPECT_NE(last_.out.find(":2:Error [1103] unknown escape sequence '" + body + "'"),
              std::string::npos)
        << last_.out;
    EXPECT_EQ(last_.status, 1);
  }
}

// Strings follow other rules than character constants. An unknown escape such as \q stands for its
// letter and reports nothing. \x takes up to three digits and keeps the low byte: "\x4142" reads
// 0x414, stores 0x14 and leaves the 2 as a character. \^ makes a control code, so A and a both
// give 0x01. The listing shows a backslash byte as \x5C.
TEST_F(FrontScan, StringLiteralsDecodeEscapesCaseBlindAndCountTheirBytes) {
  const ConstantCase cases[] = {
      {R"("\e")", R"(bytes="\x1B" length=1)"},
      {R"("\N\T")", R"(bytes="\x0A\x09" length=2)"},
      {R"("\x41\x4")", R"(bytes="A\x04" length=2)"},
      {R"("\x4142")", R"(bytes="\x142" length=2)"},
      {R"("\x")", R"(bytes="\x00" length=1)"},
      {R"("\^A\^[\^a")", R"(bytes="\x01\x1B\x01" length=3)"},
      {R"("\101\0z")", R"(bytes="A\x00z" length=3)"},
      {R"("\q\"\'\\")", R"(bytes="q"'\x5C" length=4)"},
      {R"("")", R"(bytes="" length=0)"},
  };
  for (const ConstantCase& c : cases) {
    std::vector<std::string> t = tokens(std::string(c.text) + "\n");
    ASSERT_EQ(t.size(), 1u) << c.text;
    // The literal is printed as written, quotes included, and the decoded bytes follow it.
    EXPECT_EQ(t[0], "260 " + std::string(c.text) + " " + c.expected);
    EXPECT_EQ(last_.status, 0);
  }
}

// The #line directive numbers the line after it, so __LINE__ is 42 there. __LINE__ is listed with
// its replacement as text, while __FILE__ keeps its own name and carries the file name in its
// bytes.
TEST_F(FrontScan, LineAndFileNameTheCurrentPosition) {
  std::vector<std::string> t = tokens("#line 42 \"x.c\"\n__LINE__ __FILE__\n");
  ASSERT_EQ(t.size(), 2u) << last_.out;
  EXPECT_EQ(t[0], "257 42 ctype=0 value=0x0000002A");
  EXPECT_EQ(t[1], "260 __FILE__ bytes=\"x.c\" length=3");
}

// In a Windows path, "\new.c" would turn into a newline and "ew.c" if escapes were decoded here as
// in other strings.
TEST_F(FrontScan, LineMarkersKeepTheBackslashesOfTheirFileName) {
  last_ = run_dump(dir(), "#line 7 \"C:\\dir\\new.c\"\n__FILE__\n", {"-l"});
  EXPECT_NE(last_.out.find(R"(bytes="C:\x5Cdir\x5Cnew.c")"), std::string::npos) << last_.out;
  EXPECT_NE(last_.out.find(" @7"), std::string::npos) << last_.out;
}

TEST_F(FrontScan, DirectiveLinesAreRecognisedOnlyAtTheStartOfALine) {
  // The list pragmas have no effect; a pragma word after other text is not a
  // directive, and a form feed between '#' and the word ends the match.
  std::vector<std::string> t =
      tokens("#pragma list\n \t# \vpragma nolist\na # pragma list\n#\fpragma list\n");
  // No '#' shows up in the list: where it does not start a directive, it is dropped without a
  // token.
  EXPECT_EQ(t, (std::vector<std::string>{"259 a name=a", "259 pragma name=pragma",
                                         "259 list name=list", "259 pragma name=pragma",
                                         "259 list name=list"}));
}

// Inside the block the colon must follow the name directly: "loop:" is one token, whereas "next :"
// remains an identifier and a colon. That is why the parser test expects a syntax error for "_asm
// loop : _endasm". Mnemonics, too, exist only between _asm and _endasm; even return is one there.
TEST_F(FrontScan, ALabelTokenExistsOnlyInsideAnAssemblyBlock) {
  std::vector<std::string> t =
      tokens("loop: next : _asm loop: next : movlw MOVLW return _endasm movlw\n");
  EXPECT_EQ(t, (std::vector<std::string>{
                   "259 loop name=loop", "58 :", "259 next name=next", "58 :", "900 _asm",
                   "903 loop: name=loop", "259 next name=next", "58 :",
                   "902 movlw name=movlw line=0", "902 MOVLW name=MOVLW line=0",
                   "902 return name=return line=0", "901 _endasm", "259 movlw name=movlw"}));
}

TEST_F(FrontScan, ExtendedMnemonicsBelongToTheExtendedProgramOnly) {
  // Index 1 is the word after the _asm token.
  EXPECT_EQ(tokens("_asm addfsr _endasm\n")[1], "902 addfsr name=addfsr line=0");
  EXPECT_EQ(tokens("_asm addfsr _endasm\n", {"-l", "-t"})[1], "259 addfsr name=addfsr");
}

// The characters @, backquote, backslash, carriage return, 0x80 and '#' vanish without a token,
// but $ is passed on under its character code 36. Keywords are case-sensitive, so Int is an
// ordinary name.
TEST_F(FrontScan, KeywordsTypedefNamesAndStrayCharactersAreTold) {
  std::vector<std::string> t = tokens("rom near far ram overlay Int :: $ @ ` \\ \r \x80 #\n");
  EXPECT_EQ(t, (std::vector<std::string>{"809 rom", "806 near", "807 far", "808 ram",
                                         "316 overlay", "259 Int name=Int", "701 ::", "36 $"}));
}

TEST_F(FrontScan, NewlinesInsideTokensCountAsLines) {
  last_ = run_dump(dir(), "'\\\n' \"a\\\nb\"\nx\n", {"-l"});
  EXPECT_NE(last_.out.find("259 x name=x @3"), std::string::npos) << last_.out;
  EXPECT_EQ(count_of(last_.out, "[1103]"), 1) << last_.out;  // backslash-newline is no char escape
}

}  // namespace
