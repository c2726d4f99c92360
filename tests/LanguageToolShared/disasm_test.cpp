// Validity of program words and their disassembly.

#include <gtest/gtest.h>

#include <string>

#include "LanguageToolShared/mginst.h"

namespace {

// Pins down which program words a core accepts and the exact text disasm gives for them. A word
// has to pass isOpcodeValid for its core and mode before it may go to disasm, which ends the
// program on an invalid one. disasm takes the address, the word and the word after it, returns a
// line held in a buffer that belongs to the core, and reports through a pointer whether it used
// one word or two.
TEST(MginstValidity, ExtendedModeDecidesTheExtendedWords) {
  struct Case {
    uint16_t word;
    int core;
    int extended;
    int valid;
  };
  // 0xE800 to 0xEBFF and 0x0014 need extended mode, while the neighbours 0xE7FF and 0xEC00 are
  // valid without it. 0x4782 is valid on _Morva because bits above its 14 are ignored.
  const Case cases[] = {
      {0x0014, _Zunda, 0, 0}, {0x0014, _Zunda, 1, 1},  // CALLW
      {0xE800, _Zunda, 0, 0}, {0xEBFF, _Zunda, 0, 0}, {0xEBFF, _Zunda, 1, 1}, {0xEC00, _Zunda, 0, 1},
      {0xE7FF, _Zunda, 0, 1}, {0x0002, _Zunda, 1, 0}, {0xF123, _Zunda, 0, 1}, {0xEE40, _Zunda, 1, 0},
      {0x0001, _Morva, 0, 0}, {0x4782, _Morva, 0, 1}, {0x0005, _Kesta, 0, 1}, {0x0010, _Kesta, 0, 0},
      {0x0009, _Pelka, 0, 0}, {0x000E, _Pelka, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isOpcodeValid(c.word, c.core, c.extended), c.valid)
        << std::hex << c.word << " core " << c.core << " extended " << c.extended;
}

TEST(MginstDisasm, Lines) {
  struct Case {
    int core;
    int extended;
    uint32_t address;
    uint32_t word;
    uint32_t next;
    const char* line;
    int used;
  };
  const Case cases[] = {
      // The common form: mnemonic padded to 10, raw operand fields.
      {_Morva, 0, 0, 0x0782, 0, "ADDWF     0x2,0x1", 1},
      {_Morva, 0, 0, 0x0063, 0, "SLEEP     ", 1},
      {_Morva, 0, 0, 0x0065, 0, "TRIS      0x5", 1},
      {_Morva, 0, 0x123, 0x2FFF, 0, "GOTO      0x7ff", 1},
      {_Morva, 0, 0, 0xC782, 0, "ADDWF     0x2,0x1", 1},
      {_Kesta, 0, 0, 0x00F, 0, "TRIS      0xf", 1},
      {_Kesta, 0, 0, 0x3E5, 0, "INCFSZ    0x5,0x1", 1},
      {_Pelka, 0, 0, 0x4123, 0, "MOVPF     0x1,0x23", 1},
      {_Pelka, 0, 0, 0xA9FF, 0, "TABLRD    0x0,0x1,0xff", 1},
      {_Pelka, 0, 0, 0x0001, 0, "STOP      ", 1},
      {_Pelka, 0, 0, 0xE000, 0xF123, "CALL      0x0", 1},
      // Zunda branches: targets, wrapping below 0.
      {_Zunda, 0, 0x100, 0xD7FF, 0, "BRA       0x100", 1},
      {_Zunda, 0, 0x100, 0xE0FE, 0, "BZ        0xfe", 1},
      {_Zunda, 0, 0x100, 0xE37F, 0, "BNC       0x200", 1},
      {_Zunda, 0, 0, 0xD400, 0, "BRA       0xfffff802", 1},
      {_Zunda, 0, 0x20, 0xDFFF, 0, "RCALL     0x20", 1},
      // Two-word instructions, with and without their second word.
      {_Zunda, 0, 0, 0xEF12, 0xF034, "GOTO      0x6824", 2},
      {_Zunda, 0, 0, 0xEF12, 0x1234, "GOTO      ???", 1},
      {_Zunda, 0, 0, 0xEC12, 0x0002, "CALL      ???,0x0", 1},
      {_Zunda, 0, 0, 0xED12, 0xF345, "CALL      0x68a24,0x1", 2},
      {_Zunda, 0, 0, 0xEE25, 0xF1AB, "LFSR      0x2,0x5ab", 2},
      {_Zunda, 0, 0, 0xEE25, 0x1234, "LFSR      0x2,???", 1},
      {_Zunda, 0, 0, 0xC123, 0xF456, "MOVFF     0x123,0x456", 2},
      {_Zunda, 0, 0, 0xC123, 0x0000, "MOVFF     0x123,???", 1},
      {_Zunda, 1, 0, 0xEB85, 0xFFFF, "MOVSS     [0x5],[0x7f]", 2},
      {_Zunda, 1, 0, 0xEB05, 0xF0AB, "MOVSF     [0x5],0xab", 2},
      {_Zunda, 1, 0, 0xEB05, 0x00AB, "MOVSF     [0x5],???", 1},
      // The indexed form of extended mode.
      {_Zunda, 1, 0, 0x245F, 0, "ADDWF     [0x5f],0x0", 1},
      {_Zunda, 1, 0, 0x2460, 0, "ADDWF     0x60,0x0,0x0", 1},
      {_Zunda, 1, 0, 0x255F, 0, "ADDWF     0x5f,0x0,0x1", 1},
      {_Zunda, 1, 0, 0x6E10, 0, "MOVWF     [0x10]", 1},
      {_Zunda, 1, 0, 0x8E10, 0, "BSF       [0x10],0x7", 1},
      {_Zunda, 0, 0, 0x245F, 0, "ADDWF     0x5f,0x0,0x0", 1},
      {_Zunda, 0, 0, 0x6E10, 0, "MOVWF     0x10,0x0", 1},
      // Other Zunda forms that follow the common rule.
      {_Zunda, 0, 0, 0x000A, 0, "TBLRDPOSTDEC", 1},
      {_Zunda, 0, 0, 0x0011, 0, "RETFIE    0x1", 1},
      {_Zunda, 1, 0, 0xE985, 0, "SUBFSR    0x2,0x5", 1},
      {_Zunda, 0, 0, 0x01FF, 0, "MOVLB     0xff", 1},
      {_Zunda, 0, 0, 0xF123, 0, "WORD2     0x123", 1},
      {_Zunda, 1, 0, 0xEA80, 0, "PUSHL     0x80", 1},
      {_Zunda, 0, 0, 0x0000, 0, "NOP       ", 1},
  };
  for (const Case& c : cases) {
    // 99 is no possible answer, so a call that leaves the count unset fails below.
    uint8_t used = 99;
    const char* line = disasm(c.address, c.word, c.next, &used, c.core, c.extended);
    EXPECT_STREQ(line, c.line) << std::hex << "word 0x" << c.word << " next 0x" << c.next;
    EXPECT_EQ(used, c.used) << c.line;
  }
}

TEST(MginstDisasm, OnlyTheLowSixteenBitsOfTheWordsCount) {
  uint8_t used = 0;
  EXPECT_STREQ(disasm(0, 0xABCDEF12u, 0x5555F034u, &used, _Zunda, 0), "GOTO      0x6824");
  EXPECT_EQ(used, 2);
}

TEST(MginstDisasm, EachCoreKeepsItsOwnLineUntilItsNextCall) {
  uint8_t used = 0;
  const char* first = disasm(0, 0x0063, 0, &used, _Morva, 0);
  const char* other_core = disasm(0, 0x0000, 0, &used, _Zunda, 0);
  EXPECT_STREQ(first, "SLEEP     ");
  const char* second = disasm(0, 0x0064, 0, &used, _Morva, 0);
  // Same pointer, new text: a caller that wants to keep a line must copy it before the next call
  // for that core. The _Zunda line is untouched by the second _Morva call.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "CLRWDT    ");
  EXPECT_STREQ(other_core, "NOP       ");
}

TEST(MginstDisasm, EveryValidWordGivesAShortLine) {
  for (int core : {_Morva, _Pelka, _Kesta, _Zunda}) {
    size_t longest = 0;
    // _Zunda is walked word by word, the other cores at every third word. The following word
    // 0xFFFF lets two-word instructions print their full operands.
    for (uint32_t word = 0; word <= 0xFFFF; word += (core == _Zunda ? 1 : 3)) {
      if (!isOpcodeValid(static_cast<uint16_t>(word), core, 1)) continue;
      uint8_t used = 0;
      std::string line = disasm(0x1FFFFE, word, 0xFFFF, &used, core, 1);
      longest = std::max(longest, line.size());
      ASSERT_TRUE(used == 1 || used == 2) << line;
    }
    EXPECT_LE(longest, 23u) << "core " << core;
  }
}

TEST(MginstDeathTest, DisassemblingAnInvalidWordEndsTheProgram) {
  uint8_t used = 0;
  EXPECT_DEATH(disasm(0, 0x0002, 0, &used, _Zunda, 1), "Assertion");
  // 0x0000 is a valid word on the real cores tested here, so it is the core number 7 that fails.
  EXPECT_DEATH(disasm(0, 0x0000, 0, &used, 7, 1), "Assertion");
}

}  // namespace
