// Instruction-type codes, decoding and encoding, operand shapes and
// relocation types of the four cores.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LanguageToolShared/mginst.h"

namespace {

// Checks the instruction tables of the four cores from several sides: names to type codes, words
// to types and operands and back, and the operands, second words and relocation types an
// instruction has. Much of it is exhaustive, walking the words of a core or its instruction types
// and comparing totals with fixed counts, so a change to the tables shows up even where no example
// covers it. Decoding needs a word that is valid for the core, and encoding needs the type to be
// written before the operands. Calls that break such preconditions end the program and are tested
// last.
unsigned width_of(int core) { return core == _Morva ? 14 : core == _Kesta ? 12 : 16; }

TEST(MginstNames, CodesFollowTheMnemonicsInCharacterOrder) {
  EXPECT_STREQ(getInstName(1), "ADDFSR");
  EXPECT_STREQ(getInstName(102), "WORD2");
  EXPECT_STREQ(getInstName(104), "XORWF");
  EXPECT_STREQ(getInstName(105), "BANKSEL");
  EXPECT_STREQ(getInstName(106), "PAGESEL");
  // These tie the named constants to the positions in the table. A mnemonic inserted before them
  // would shift both numbers.
  EXPECT_EQ(CALL, 22);
  EXPECT_EQ(NOP, 59);
  // Stops at 103 because a type is compared with its successor. BANKSEL and PAGESEL, 105 and 106,
  // stand after the sorted part: BANKSEL would sort before XORWF.
  for (int type = 1; type < 104; ++type) EXPECT_LT(std::strcmp(getInstName(type), getInstName(type + 1)), 0) << type;
}

TEST(MginstNames, MnemonicLookupPerCore) {
  struct Case {
    const char* text;
    int core;
    int extended;
    int type;  // 0: not found
  };
  // Case is ignored, but the whole text must match, so "NO" and "NOP " are not found. ADDFSR and
  // PUSHL need both _Zunda and extended mode; the flag adds nothing on _Pelka. BANKSEL and PAGESEL
  // have names but are not found as instructions, even on _Zunda.
  const Case cases[] = {
      {"nop", _Morva, 0, NOP},      {"NOP", _Pelka, 0, NOP},       {"Nop", _Kesta, 0, NOP},
      {"nOP", _Zunda, 0, NOP},      {"WORD2", _Zunda, 0, WORD2},   {"WORD2", _Morva, 1, 0},
      {"WORD2", _Pelka, 1, 0},      {"word2", _Kesta, 1, 0},       {"ADDFSR", _Zunda, 0, 0},
      {"pushl", _Zunda, 0, 0},      {"ADDFSR", _Zunda, 1, ADDFSR}, {"pushl", _Zunda, 1, PUSHL},
      {"ADDFSR", _Pelka, 1, 0},     {"pushl", _Pelka, 0, 0},       {"BANKSEL", _Zunda, 1, 0},
      {"PAGESEL", _Morva, 1, 0},    {"banksel", _Kesta, 0, 0},     {"CLRW", _Morva, 0, CLRW},
      {"clrw", _Kesta, 0, CLRW},    {"CLRW", _Pelka, 0, 0},        {"CLRW", _Zunda, 1, 0},
      {"MOVF", _Pelka, 0, 0},       {"MOVFP", _Pelka, 0, MOVFP},   {"", _Zunda, 1, 0},
      {"NOP ", _Zunda, 1, 0},       {" NOP", _Morva, 0, 0},        {"NO", _Morva, 0, 0},
      {"TBLRDPOSTDEC", _Zunda, 0, TBLRDPOSTDEC},                   {"LCALL", _Pelka, 0, LCALL},
  };
  for (const Case& c : cases) {
    // -7 is no type code, so it shows whether a failed lookup left the caller's variable alone.
    int type = -7;
    EXPECT_EQ(mnemonic2type(c.text, &type, c.core, c.extended), c.type != 0 ? 1 : 0)
        << "'" << c.text << "' core " << c.core << " extended " << c.extended;
    EXPECT_EQ(type, c.type != 0 ? c.type : -7) << c.text;
  }
}

TEST(MginstNames, InstructionsPerCore) {
  struct Case {
    int core;
    int extended;
    int count;
  };
  // The two _Zunda counts differ by the 8 instructions that need extended mode: ADDFSR, ADDULNK,
  // CALLW, MOVSF, MOVSS, PUSHL, SUBFSR and SUBULNK.
  const Case cases[] = {{_Morva, 1, 37}, {_Pelka, 1, 61}, {_Kesta, 1, 33}, {_Zunda, 1, 90}, {_Zunda, 0, 82}};
  for (const Case& c : cases) {
    int found = 0;
    for (int type = 1; type <= INST_TYPE_COUNT; ++type) {
      int answer = 0;
      if (mnemonic2type(getInstName(type), &answer, c.core, c.extended)) {
        // The answer must be the type whose name went in, so two types cannot share a mnemonic on
        // one core.
        EXPECT_EQ(answer, type);
        ++found;
      }
    }
    EXPECT_EQ(found, c.count) << "core " << c.core << " extended " << c.extended;
  }
}

// Every word of every core: a valid word decodes, and writing its type and
// operands into a zero word gives back a word of the same type and operands
// (TRIS aside, whose zero-operand word is NOP); writing the type it already
// has changes nothing; bits above the core's width change nothing.
TEST(MginstCoding, EveryWordOfEveryCoreRoundTrips) {
  struct Case {
    int core;
    int valid;
    int valid_standard;
  };
  // The _Zunda totals differ by 65114 - 64089 = 1025, which is the 0x400 words from 0xE800 to
  // 0xEBFF plus 0x0014. The other cores have the same total in both modes.
  const Case cases[] = {{_Morva, 16013, 16013}, {_Pelka, 63496, 63496}, {_Kesta, 4049, 4049}, {_Zunda, 65114, 64089}};
  for (const Case& c : cases) {
    SCOPED_TRACE("core " + std::to_string(c.core));
    const unsigned width = width_of(c.core);
    // The bits of a uint16_t that lie above the core's words: 0xC000 for 14 bits, 0xF000 for 12.
    // For 16 bits it is 0, and the check of wide words is skipped.
    const uint16_t high_bits = static_cast<uint16_t>(0xFFFFu << width);
    int valid = 0, valid_standard = 0, mismatches = 0;
    for (uint32_t w = 0; w < (1u << width); ++w) {
      const uint16_t word = static_cast<uint16_t>(w);
      // Counted before the skip below, so the standard total does not depend on the extended
      // answer.
      valid_standard += isOpcodeValid(word, c.core, 0);
      // The skip is needed because getInstType and the operand getters end the program on an
      // invalid word.
      if (!isOpcodeValid(word, c.core, 1)) continue;
      ++valid;
      const int type = getInstType(word, c.core);

      uint16_t same = word;
      setInstType(&same, type, c.core);
      if (same != word) ++mismatches;

      uint16_t rebuilt = 0;
      // The type comes first: the operand setters read it back from the word to find where their
      // field lies. In a plain zero word they would find the fields of whatever 0 decodes to.
      setInstType(&rebuilt, type, c.core);
      setOperandOne(&rebuilt, getOperandOne(word, c.core), c.core);
      setOperandTwo(&rebuilt, getOperandTwo(word, c.core), c.core);
      setOperandThree(&rebuilt, getOperandThree(word, c.core), c.core);
      if (type == TRIS) {
        // With its operand bits 0, a TRIS word reads as NOP, which has no operand field. The
        // setters therefore change nothing and the rebuilt word is still NOP.
        if (getInstType(rebuilt, c.core) != NOP) ++mismatches;
      } else if (getInstType(rebuilt, c.core) != type ||
                 getOperandOne(rebuilt, c.core) != getOperandOne(word, c.core) ||
                 getOperandTwo(rebuilt, c.core) != getOperandTwo(word, c.core) ||
                 getOperandThree(rebuilt, c.core) != getOperandThree(word, c.core)) {
        ++mismatches;
      }

      if (high_bits != 0) {
        const uint16_t wide = static_cast<uint16_t>(word | high_bits);
        if (!isOpcodeValid(wide, c.core, 1) || getInstType(wide, c.core) != type ||
            getOperandOne(wide, c.core) != getOperandOne(word, c.core))
          ++mismatches;
      }
      if (mismatches > 0 && mismatches < 5) ADD_FAILURE() << "word 0x" << std::hex << w;
    }
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(valid_standard, c.valid_standard);
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(MginstCoding, DecodingExamples) {
  struct Case {
    int core;
    uint16_t word;
    int type;
    uint16_t op1, op2, op3;
  };
  // Operands an instruction lacks read as 0. On _Morva 0x0782 splits into address 0x02 in the low
  // 7 bits and 1 in bit 7. On _Zunda 0x8E10 holds address 0x10 and bit number 7. 0xE985 and 0xE9C5
  // differ in bit 6: the first is SUBFSR with 2 and 5, the second SUBULNK with 5 alone. MOVPF
  // gives its high field first, MOVFP its low one.
  const Case cases[] = {
      {_Morva, 0x0782, ADDWF, 0x02, 1, 0},     {_Morva, 0xC782, ADDWF, 0x02, 1, 0},
      {_Morva, 0x0063, SLEEP, 0, 0, 0},        {_Morva, 0x0062, OPTION, 0, 0, 0},
      {_Morva, 0x0064, CLRWDT, 0, 0, 0},       {_Morva, 0x0060, NOP, 0, 0, 0},
      {_Morva, 0x0020, NOP, 0, 0, 0},          {_Morva, 0x0065, TRIS, 5, 0, 0},
      {_Morva, 0x0061, TRIS, 1, 0, 0},         {_Morva, 0x2FFF, GOTO, 0x7FF, 0, 0},
      {_Kesta, 0x003, SLEEP, 0, 0, 0},         {_Kesta, 0x004, CLRWDT, 0, 0, 0},
      {_Kesta, 0x002, OPTION, 0, 0, 0},        {_Kesta, 0x000, NOP, 0, 0, 0},
      {_Kesta, 0x001, TRIS, 1, 0, 0},          {_Kesta, 0x00F, TRIS, 15, 0, 0},
      {_Zunda, 0xE9C5, SUBULNK, 5, 0, 0},      {_Zunda, 0xE985, SUBFSR, 2, 5, 0},
      {_Zunda, 0xE8C0, ADDULNK, 0, 0, 0},      {_Zunda, 0xE8BF, ADDFSR, 2, 0x3F, 0},
      {_Zunda, 0xF123, WORD2, 0x123, 0, 0},    {_Zunda, 0x0011, RETFIE, 1, 0, 0},
      {_Zunda, 0x0013, RETURN, 1, 0, 0},       {_Zunda, 0xE0FE, BZ, 0xFE, 0, 0},
      {_Zunda, 0xD7FF, BRA, 0x7FF, 0, 0},      {_Zunda, 0x2623, ADDWF, 0x23, 1, 0},
      {_Zunda, 0x8E10, BSF, 0x10, 7, 0},       {_Zunda, 0xEE25, LFSR, 2, 5, 0},
      {_Zunda, 0xC123, MOVFF, 0x123, 0, 0},    {_Zunda, 0xED12, CALL, 0x12, 1, 0},
      {_Pelka, 0x4123, MOVPF, 0x01, 0x23, 0},  {_Pelka, 0xA9FF, TABLRD, 0, 1, 0xFF},
      {_Pelka, 0xA6FF, TLWT, 1, 0xFF, 0},      {_Pelka, 0x6523, MOVFP, 0x23, 0x05, 0},
      {_Pelka, 0xBA5F, MOVLR, 0x5, 0, 0},      {_Pelka, 0xB80F, MOVLB, 0xF, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("core " + std::to_string(c.core) + " word " + std::to_string(c.word));
    EXPECT_EQ(getInstType(c.word, c.core), c.type);
    EXPECT_EQ(getOperandOne(c.word, c.core), c.op1);
    EXPECT_EQ(getOperandTwo(c.word, c.core), c.op2);
    EXPECT_EQ(getOperandThree(c.word, c.core), c.op3);
    // getOperand counts operands from 0, so index 2 is the third one.
    EXPECT_EQ(getOperand(c.word, c.core, 0), c.op1);
    EXPECT_EQ(getOperand(c.word, c.core, 2), c.op3);
  }
}

TEST(MginstCoding, EncodingKeepsTheBitsOutsideTheOpcode) {
  uint16_t word = 0xC782;
  setInstType(&word, XORWF, _Morva);
  // The opcode bits go from 0x07 to 0x06. The operand byte 0x82 stays, and so do the two top bits,
  // which lie above the core's 14.
  EXPECT_EQ(word, 0xC682);

  word = 0;
  setInstType(&word, SLEEP, _Morva);
  EXPECT_EQ(word, 0x0063);
  EXPECT_EQ(getInstType(word, _Morva), SLEEP);

  // A TRIS word with operand bits 0 is NOP, so the operand write finds no field.
  word = 0;
  setInstType(&word, TRIS, _Morva);
  setOperandOne(&word, 5, _Morva);
  EXPECT_EQ(word, 0x0060);

  // Too-wide values lose their high bits; the neighbouring field stays.
  word = 0x0782;
  setOperandOne(&word, 0x1FF, _Morva);
  // 0x1FF is cut to 7 bits, 0x7F, and 0x0780 | 0x7F is 0x07FF. Bit 7, the second operand, is still
  // 1.
  EXPECT_EQ(word, 0x07FF);
  // ADDWF has no third operand on this core, so the write is ignored and the read below gives 0.
  setOperandThree(&word, 1, _Morva);
  EXPECT_EQ(word, 0x07FF);
  EXPECT_EQ(getOperandThree(word, _Morva), 0);

  // An instruction built the way the compiler's writer builds one.
  word = 0;
  setInstType(&word, BSF, _Zunda);
  setOperandOne(&word, 0x10, _Zunda);
  setOperandTwo(&word, 7, _Zunda);
  setOperandThree(&word, 0, _Zunda);
  // The parts add up: 0x8000 for BSF, 0x10 for the address and 7 << 1 in the high byte, 0x0E00.
  EXPECT_EQ(word, 0x8E10);
}

// Operand shapes of the Zunda core, by groups of instructions with the same answers.
TEST(MginstShapes, ZundaOperandsAndRelocations) {
  struct Group {
    std::vector<int> types;
    const char* operands;  // the operand numbers taken
    // -1 means that the operand has no relocation type, whether or not the instruction takes that
    // operand.
    int reloc1, reloc2, reloc3;
    // Whether a second word follows, its relocation type, and the number of the operand it
    // completes, counted from 1.
    int word2, word2_reloc, word2_arg;
  };
  // RCALL, TRAP and TRET have groups of their own because their getWord2Arg answer is 0, not -1.
  // CALL and GOTO share the relocation type of the second word but not that of the first. LFSR is
  // relocated through its second operand, and MOVSS has a second word without any relocation type.
  const Group groups[] = {
      {{ADDWF, ADDWFC, ANDWF, COMF, DCFSNZ, DECF, DECFSZ, INCF, INCFSZ, INFSNZ, IORWF, MOVF, RLCF, RLNCF, RRCF,
        RRNCF, SUBFWB, SUBWF, SUBWFB, SWAPF, XORWF, BCF, BSF, BTFSC, BTFSS, BTG},
       "123", RELOCT_F, -1, -1, 0, -1, -1},
      {{CLRF, CPFSEQ, CPFSGT, CPFSLT, MOVWF, MULWF, NEGF, SETF, TSTFSZ}, "12", RELOCT_F, -1, -1, 0, -1, -1},
      {{ADDLW, ANDLW, IORLW, MOVLW, MULLW, RETLW, SUBLW, XORLW}, "1", RELOCT_F, -1, -1, 0, -1, -1},
      {{BC, BN, BNC, BNN, BNOV, BNZ, BOV, BZ}, "1", RELOCT_CONDBRA, -1, -1, 0, -1, -1},
      {{BRA}, "1", RELOCT_BRA, -1, -1, 0, -1, -1},
      {{RCALL}, "1", RELOCT_BRA, -1, -1, 0, -1, 0},
      {{MOVLB}, "1", RELOCT_MOVLB, -1, -1, 0, -1, -1},
      {{PUSHL}, "1", RELOCT_LOW, -1, -1, 0, -1, -1},
      {{ADDULNK, SUBULNK, RETFIE, RETURN, WORD2}, "1", -1, -1, -1, 0, -1, -1},
      {{ADDFSR, SUBFSR}, "12", -1, -1, -1, 0, -1, -1},
      {{CALL}, "12", RELOCT_CALL, -1, -1, 1, RELOCT_CALL2, 1},
      {{GOTO}, "1", RELOCT_GOTO, -1, -1, 1, RELOCT_CALL2, 1},
      {{LFSR}, "12", -1, RELOCT_LFSR1, -1, 1, RELOCT_LFSR2, 2},
      {{MOVFF}, "12", RELOCT_FF1, -1, -1, 1, RELOCT_FF2, 2},
      {{MOVSF}, "12", -1, -1, -1, 1, RELOCT_FF2, 2},
      {{MOVSS}, "12", -1, -1, -1, 1, -1, 2},
      {{TRAP, TRET}, "", -1, -1, -1, 0, -1, 0},
      {{CALLW, CLRWDT, DAW, HALT, LOG, NOP, PAUSE, POP, PUSH, RESET, SLEEP, STOP, TBLRD, TBLRDPOSTDEC, TBLRDPOSTINC,
        TBLRDPREINC, TBLWT, TBLWTPOSTDEC, TBLWTPOSTINC, TBLWTPREINC},
       "", -1, -1, -1, 0, -1, -1},
  };
  int covered = 0;
  for (const Group& g : groups) {
    for (int type : g.types) {
      SCOPED_TRACE(getInstName(type));
      ++covered;
      const std::string ops = g.operands;
      EXPECT_EQ(hasOperandOne(type, _Zunda), ops.find('1') != std::string::npos ? 1 : 0);
      EXPECT_EQ(hasOperandTwo(type, _Zunda), ops.find('2') != std::string::npos ? 1 : 0);
      EXPECT_EQ(hasOperandThree(type, _Zunda), ops.find('3') != std::string::npos ? 1 : 0);
      EXPECT_EQ(getOperandOneReloct(type, _Zunda), g.reloc1);
      EXPECT_EQ(getOperandTwoReloct(type, _Zunda), g.reloc2);
      EXPECT_EQ(getOperandThreeReloct(type, _Zunda), g.reloc3);
      EXPECT_EQ(hasWord2(type, _Zunda), g.word2);
      EXPECT_EQ(getWord2Reloct(type, _Zunda), g.word2_reloc);
      EXPECT_EQ(getWord2Arg(type, _Zunda), g.word2_arg);
    }
  }
  // The same 90 as the extended count in InstructionsPerCore. An instruction added to _Zunda needs
  // a place in a group here, and both numbers change.
  EXPECT_EQ(covered, 90);  // every Zunda instruction is in one group
}

// The other cores: no second words and no relocatable operands but one, and
// an instruction takes exactly the operands its word has fields for.
TEST(MginstShapes, OtherCoresTakeTheirFieldsAndLiterals) {
  for (int core : {_Morva, _Pelka, _Kesta}) {
    for (int type = 1; type <= 104; ++type) {
      int found = 0;
      // Types the core lacks have to be skipped, because the shape queries end the program on
      // them.
      if (!mnemonic2type(getInstName(type), &found, core, 1)) continue;
      SCOPED_TRACE(std::string(getInstName(type)) + " on core " + std::to_string(core));
      EXPECT_EQ(hasWord2(type, core), 0);
      EXPECT_EQ(getWord2Reloct(type, core), -1);
      EXPECT_EQ(getWord2Arg(type, core), -1);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(getOperandReloct(type, core, i), (core == _Pelka && type == ADDLW && i == 0) ? RELOCT_F : -1);
      // With every operand bit set, a field shows as a nonzero operand.
      uint16_t word = 0xFFFF;
      // Replaces the opcode bits and leaves the ones in the operand fields, so any field the
      // instruction has reads back as nonzero.
      setInstType(&word, type, core);
      if (getInstType(word, core) != type) continue;  // an earlier row takes this word
      for (int i = 0; i < 3; ++i) EXPECT_EQ(hasOperand(type, core, i), getOperand(word, core, i) != 0 ? 1 : 0) << i;
    }
  }
  // The same mnemonic can differ between cores: ADDWF has a third operand on _Zunda but not on
  // _Morva, and CALL takes a second word on _Zunda but not on _Pelka.
  EXPECT_EQ(hasOperand(ADDWF, _Morva, 2), 0);
  EXPECT_EQ(hasOperand(ADDWF, _Zunda, 2), 1);
  EXPECT_EQ(hasOperandOne(RETURN, _Morva), 0);
  EXPECT_EQ(hasOperandThree(TABLRD, _Pelka), 1);
  EXPECT_EQ(hasWord2(CALL, _Pelka), 0);
}

TEST(MginstDeathTest, BrokenPreconditionsEndTheProgram) {
  uint16_t word = 0;
  int type = 0;
  // 0 and 107 lie just outside the valid type codes, 1 to 106.
  EXPECT_DEATH(getInstName(0), "Assertion");
  EXPECT_DEATH(getInstName(107), "Assertion");
  EXPECT_DEATH(mnemonic2type("NOP", &type, 5, 0), "Assertion");
  EXPECT_DEATH(getInstType(0x0001, _Morva), "Assertion");
  EXPECT_DEATH(getOperandOne(0x0002, _Zunda), "Assertion");
  // BANKSEL has a type code and a name but is no instruction of the core, so there is no opcode to
  // write.
  EXPECT_DEATH(setInstType(&word, BANKSEL, _Zunda), "Assertion");
  EXPECT_DEATH(hasWord2(TRIS, _Zunda), "Assertion");
  EXPECT_DEATH(hasOperand(ADDWF, _Zunda, 3), "Assertion");
  EXPECT_DEATH(getOperand(0x0782, _Morva, -1), "Assertion");
  EXPECT_DEATH(getOperandReloct(PAGESEL, _Pelka, 0), "Assertion");
  // isOpcodeValid answers 0 for a bad word, but the core number itself must be valid.
  EXPECT_DEATH(isOpcodeValid(0, 0, 0), "Assertion");
}

}  // namespace
