// The simulator of the Zunda core on hand-made programs: each test writes a
// few program words as literal hexadecimal constants, sets registers, runs
// and checks memory, registers and flags against the core's definition.
// The words are written out by hand from the core's encoding (opcode bits,
// then f in bits 0-7, d in bit 9, a in bit 8, b in bits 9-11) rather than
// through the device database, so a wrong row of the shared instruction
// table shows here instead of passing every run on the simulator.

#include "zunda_sim.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <vector>

#include "testsupport.h"

namespace zvtest {
namespace {

using namespace zsfr;
using Stop = ZundaSim::Stop;

constexpr const char* kDevice = "ZNDQ09X";

// The second word of a two-word instruction: 1111 and twelve operand bits.
uint16_t word2(uint32_t bits) { return static_cast<uint16_t>(0xF000 | (bits & 0xFFF)); }
// MOVFF from, to: 1100 and the 12-bit source, then the destination.
std::vector<uint16_t> movff(uint32_t from, uint32_t to) {
  return {static_cast<uint16_t>(0xC000 | (from & 0xFFF)), word2(to)};
}
// CALL: 1110 110s and the low 8 bits of the word address, then its high 12.
std::vector<uint16_t> call(uint32_t address, int fast = 0) {
  return {static_cast<uint16_t>(0xEC00 | (fast ? 0x100 : 0) | ((address / 2) & 0xFF)), word2((address / 2) >> 8)};
}

// Byte-oriented words: the opcode with f in bits 0-7, d (1: the file) in bit
// 9 and a (1: banked) in bit 8.
constexpr uint16_t kToFile = 0x200, kBanked = 0x100;
const uint16_t kSleep = 0x0003 /* SLEEP */;

// A simulator with `code` at address 0, stopped at the start.
struct Machine {
  ZundaSim sim;
  explicit Machine(std::initializer_list<std::vector<uint16_t>> code, bool extended = true)
      : sim(kDevice, extended) {
    std::vector<uint16_t> words;
    for (const auto& part : code) words.insert(words.end(), part.begin(), part.end());
    sim.load_words(0, words);
    sim.reset();
  }
  ZundaSim::Result run(uint64_t budget = 1000) { return sim.resume(budget); }
  // W, STATUS and data bytes before a run.
  void inputs(uint8_t w, uint8_t status, std::initializer_list<std::pair<uint32_t, uint8_t>> bytes) {
    sim.set_wreg(w);
    sim.set_status(status);
    for (const auto& [address, value] : bytes) sim.set_data(address, value);
  }
  // Data bytes after a run.
  void expect_data(std::initializer_list<std::pair<uint32_t, uint8_t>> bytes) const {
    for (const auto& [address, value] : bytes) EXPECT_EQ(sim.data(address), value) << "at 0x" << std::hex << address;
  }
  // W, STATUS and a data byte after a run.
  void expect(uint8_t w, uint8_t status, uint32_t address, uint8_t value) const {
    EXPECT_EQ(sim.wreg(), w);
    EXPECT_EQ(sim.status(), status);
    EXPECT_EQ(sim.data(address), value);
  }
};

// ---------------------------------------------------------------------------
// Arithmetic and its flags

struct FlagCase {
  const char* what;
  uint16_t opcode;  // the opcode bits, bits 10-15
  uint8_t w, f, status_in;
  uint8_t result, status_out;  // C, DC, Z, OV, N
};

using zflag::C;
using zflag::DC;
using zflag::N;
using zflag::OV;
using zflag::Z;

TEST(ZundaSimFlags, ByteArithmeticSetsEveryFlagAsTheCoreDefinesIt) {
  const FlagCase cases[] = {
      {"ADDWF into the sign bit", 0x2400, 0x7F, 0x01, 0, 0x80, DC | OV | N},
      {"ADDWF wrapping to zero", 0x2400, 0xFF, 0x01, 0, 0x00, C | DC | Z},
      {"ADDWF two negatives", 0x2400, 0x80, 0x80, 0, 0x00, C | Z | OV},
      {"ADDWFC adds the carry", 0x2000, 0x00, 0x0F, C, 0x10, DC},
      {"ADDWFC without carry", 0x2000, 0x01, 0x0F, 0, 0x10, DC},
      {"SUBWF with borrow", 0x5C00, 0x07, 0x05, 0, 0xFE, N},
      {"SUBWF overflow", 0x5C00, 0x01, 0x80, 0, 0x7F, C | OV},
      {"SUBWF equal", 0x5C00, 0x33, 0x33, 0, 0x00, C | DC | Z},
      {"SUBWFB borrow in", 0x5800, 0x00, 0x00, 0, 0xFF, N},
      {"SUBWFB no borrow in", 0x5800, 0x00, 0x00, C, 0x00, C | DC | Z},
      {"SUBWFB 0x80-0x7F with borrow", 0x5800, 0x7F, 0x80, 0, 0x00, C | Z | OV},
      {"SUBFWB W minus f", 0x5400, 0x10, 0x01, C, 0x0F, C},
      {"SUBFWB with borrow", 0x5400, 0x10, 0x10, 0, 0xFF, N},
      {"INCF wraps", 0x2800, 0x00, 0xFF, 0, 0x00, C | DC | Z},
      {"INCF overflow", 0x2800, 0x00, 0x7F, 0, 0x80, DC | OV | N},
      {"DECF from zero borrows", 0x0400, 0x00, 0x00, C, 0xFF, N},
      {"DECF to zero", 0x0400, 0x00, 0x01, 0, 0x00, C | DC | Z},
      {"DECF overflow", 0x0400, 0x00, 0x80, 0, 0x7F, C | OV},
      {"RRCF carry out", 0x3000, 0x00, 0x01, 0, 0x00, C | Z},
      {"RRCF carry in", 0x3000, 0x00, 0x02, C, 0x81, N},
      {"RLCF both ways", 0x3400, 0x00, 0x80, C, 0x01, C},
      {"RLNCF keeps C", 0x4400, 0x00, 0x81, C, 0x03, C},
      {"RRNCF", 0x4000, 0x00, 0x01, 0, 0x80, N},
      {"COMF", 0x1C00, 0x00, 0xFF, C | OV, 0x00, C | OV | Z},
      {"ANDWF keeps C and OV", 0x1400, 0x0F, 0xF0, C | OV | DC, 0x00, C | OV | DC | Z},
      {"IORWF", 0x1000, 0x80, 0x01, 0, 0x81, N},
      {"XORWF", 0x1800, 0xFF, 0xFF, 0, 0x00, Z},
      {"MOVF sets Z and N only", 0x5000, 0x00, 0x80, C, 0x80, C | N},
      {"SWAPF sets nothing", 0x3800, 0x00, 0x12, Z, 0x21, Z},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.what);
    // op 0x10,F,BANKED on 0x110; op 0x11,W,BANKED.
    const auto to_file = static_cast<uint16_t>(c.opcode | kToFile | kBanked | 0x10);
    const auto to_w = static_cast<uint16_t>(c.opcode | kBanked | 0x11);
    Machine m({{0x0101 /* MOVLB 1 */, to_file, to_w, kSleep}});
    m.inputs(c.w, c.status_in, {{0x110, c.f}, {0x111, c.f}});
    // The first form alone; the second starts again from the same STATUS.
    ASSERT_EQ(m.run(2).stop, Stop::Budget);
    m.expect(c.w, c.status_out, 0x110, c.result);
    m.sim.set_status(c.status_in);
    ASSERT_EQ(m.run().stop, Stop::Sleep);
    m.expect(c.result, c.status_out, 0x111, c.f);
  }
}

TEST(ZundaSimFlags, LiteralAndSingleOperandInstructions) {
  struct Case {
    const char* what;
    uint16_t word;
    uint8_t w, f, status_in;
    uint8_t w_out, f_out, status_out;
  };
  const Case cases[] = {
      {"ADDLW", 0x0F01 /* ADDLW 0x01 */, 0xFF, 0, 0, 0x00, 0, C | DC | Z},
      {"SUBLW k - W borrows", 0x0802 /* SUBLW 0x02 */, 0x03, 0, 0, 0xFF, 0, N},
      {"SUBLW k - W", 0x0810 /* SUBLW 0x10 */, 0x01, 0, 0, 0x0F, 0, C},
      {"ANDLW", 0x0B0F /* ANDLW 0x0F */, 0xF0, 0, C, 0x00, 0, C | Z},
      {"XORLW", 0x0A80 /* XORLW 0x80 */, 0x00, 0, 0, 0x80, 0, N},
      {"IORLW", 0x0900 /* IORLW 0x00 */, 0x00, 0, 0, 0x00, 0, Z},
      {"MOVLW sets nothing", 0x0E00 /* MOVLW 0x00 */, 0x55, 0, N, 0x00, 0, N},
      {"NEGF of 0x80 overflows", 0x6D10 /* NEGF 0x10, BANKED */, 0, 0x80, 0, 0, 0x80, DC | OV | N},
      {"NEGF of zero", 0x6D10 /* NEGF 0x10, BANKED */, 0, 0x00, 0, 0, 0x00, C | DC | Z},
      {"NEGF of one", 0x6D10 /* NEGF 0x10, BANKED */, 0, 0x01, C, 0, 0xFF, N},
      {"NEGF of 0x10", 0x6D10 /* NEGF 0x10, BANKED */, 0, 0x10, 0, 0, 0xF0, DC | N},
      {"CLRF sets Z only", 0x6B10 /* CLRF 0x10, BANKED */, 0, 0x55, C | N, 0, 0x00, C | N | Z},
      {"SETF sets nothing", 0x6910 /* SETF 0x10, BANKED */, 0, 0x00, Z, 0, 0xFF, Z},
      {"MOVWF", 0x6F10 /* MOVWF 0x10, BANKED */, 0x42, 0x00, 0, 0x42, 0x42, 0},
      {"DAW after 0x15+0x27", 0x0007 /* DAW */, 0x3C, 0, 0, 0x42, 0, 0},
      {"DAW with digit carry", 0x0007 /* DAW */, 0x11, 0, DC, 0x17, 0, DC},
      {"DAW past 99", 0x0007 /* DAW */, 0x9A, 0, 0, 0x00, 0, C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m({{0x0101 /* MOVLB 1 */, c.word, kSleep}});
    m.inputs(c.w, c.status_in, {{0x110, c.f}});
    ASSERT_EQ(m.run().stop, Stop::Sleep);
    m.expect(c.w_out, c.status_out, 0x110, c.f_out);
  }
}

TEST(ZundaSimFlags, MultiplyIntoProd) {
  Machine m({{0x0DFF /* MULLW 0xFF */, 0x6EF3 /* MOVWF PRODL, ACCESS */, 0x0310 /* MULWF 0x10, BANKED */, kSleep}});
  m.sim.set_wreg(0xFF);
  m.sim.set_status(Z);
  ASSERT_EQ(m.run(1).stop, Stop::Budget);
  EXPECT_EQ(m.sim.data_value(PRODL, 2), 0xFE01u);
  m.sim.set_data(0x010, 3);  // BSR is 0
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.data_value(PRODL, 2), 3u * 0xFF);
  EXPECT_EQ(m.sim.status(), Z);
}

TEST(ZundaSimFlags, StatusAsDestinationKeepsTheInstructionsFlags) {
  // CLRF STATUS sets Z and leaves the other flags; MOVWF STATUS writes all.
  Machine m({{0x6AD8 /* CLRF STATUS, ACCESS */, kSleep, 0x6ED8 /* MOVWF STATUS, ACCESS */, kSleep}});
  m.sim.set_status(C | N);
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.status(), C | N | Z);
  m.sim.set_wreg(0x03);
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.status(), 0x03);
}

// ---------------------------------------------------------------------------
// Skips and branches

TEST(ZundaSimControl, SkipsStepOverBothWordsOfATwoWordInstruction) {
  struct Case {
    const char* what;
    uint16_t test;
    uint8_t f, w;
    bool skips;
  };
  const Case cases[] = {
      {"BTFSC bit clear", 0xB710 /* BTFSC 0x10, 3, BANKED */, 0xF7, 0, true},
      {"BTFSC bit set", 0xB710 /* BTFSC 0x10, 3, BANKED */, 0x08, 0, false},
      {"BTFSS bit set", 0xAF10 /* BTFSS 0x10, 7, BANKED */, 0x80, 0, true},
      {"BTFSS bit clear", 0xAF10 /* BTFSS 0x10, 7, BANKED */, 0x7F, 0, false},
      {"CPFSEQ equal", 0x6310 /* CPFSEQ 0x10, BANKED */, 0x42, 0x42, true},
      {"CPFSEQ unequal", 0x6310 /* CPFSEQ 0x10, BANKED */, 0x42, 0x43, false},
      {"CPFSGT is unsigned", 0x6510 /* CPFSGT 0x10, BANKED */, 0x80, 0x7F, true},
      {"CPFSGT equal", 0x6510 /* CPFSGT 0x10, BANKED */, 0x80, 0x80, false},
      {"CPFSLT is unsigned", 0x6110 /* CPFSLT 0x10, BANKED */, 0x01, 0xFF, true},
      {"CPFSLT greater", 0x6110 /* CPFSLT 0x10, BANKED */, 0xFF, 0x01, false},
      {"TSTFSZ zero", 0x6710 /* TSTFSZ 0x10, BANKED */, 0x00, 0, true},
      {"TSTFSZ nonzero", 0x6710 /* TSTFSZ 0x10, BANKED */, 0x01, 0, false},
      {"DECFSZ to zero", 0x2F10 /* DECFSZ 0x10, F, BANKED */, 0x01, 0, true},
      {"DECFSZ not zero", 0x2F10 /* DECFSZ 0x10, F, BANKED */, 0x00, 0, false},
      {"DCFSNZ not zero", 0x4F10 /* DCFSNZ 0x10, F, BANKED */, 0x00, 0, true},
      {"DCFSNZ to zero", 0x4F10 /* DCFSNZ 0x10, F, BANKED */, 0x01, 0, false},
      {"INCFSZ to zero", 0x3F10 /* INCFSZ 0x10, F, BANKED */, 0xFF, 0, true},
      {"INFSNZ not zero", 0x4B10 /* INFSNZ 0x10, F, BANKED */, 0x00, 0, true},
      {"INFSNZ to zero", 0x4B10 /* INFSNZ 0x10, F, BANKED */, 0xFF, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // test; MOVFF 0x111 -> 0x112 (two words); SLEEP
    Machine m({{0x0101 /* MOVLB 1 */, c.test}, movff(0x111, 0x112), {kSleep}});
    m.inputs(c.w, 0, {{0x110, c.f}, {0x111, 0x5A}});
    const ZundaSim::Result r = m.run();
    ASSERT_EQ(r.stop, Stop::Sleep) << r.fault;
    EXPECT_EQ(r.instructions, c.skips ? 3u : 4u);
    // A skip over a two-word instruction takes three cycles, as long as the
    // test and the instruction it passes over.
    EXPECT_EQ(r.cycles, 5u);
    EXPECT_EQ(m.sim.data(0x112), c.skips ? 0x00 : 0x5A);
    EXPECT_EQ(m.sim.status(), 0) << "skips set no flag";
  }
}

TEST(ZundaSimControl, ConditionalBranchesTestTheirFlag) {
  struct Case {
    const char* what;
    uint16_t word;  // Bcc +1
    uint8_t flag;   // the flag it tests
    bool on_set;    // taken when the flag is set
  };
  const Case cases[] = {{"BC", 0xE201, C, true},    {"BNC", 0xE301, C, false}, {"BZ", 0xE001, Z, true},
                        {"BNZ", 0xE101, Z, false},  {"BN", 0xE601, N, true},   {"BNN", 0xE701, N, false},
                        {"BOV", 0xE401, OV, true},  {"BNOV", 0xE501, OV, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t all = C | Z | N | OV;
    for (const bool taken : {true, false}) {
      // 0: Bcc +1 -> 4; 2: SLEEP; 4: MOVLW 1; 6: SLEEP
      Machine m({{c.word, kSleep, 0x0E01 /* MOVLW 1 */, kSleep}});
      m.sim.set_status(static_cast<uint8_t>((taken == c.on_set) ? all : all & ~c.flag));
      const ZundaSim::Result r = m.run();
      ASSERT_EQ(r.stop, Stop::Sleep);
      EXPECT_EQ(m.sim.wreg(), taken ? 1 : 0);
      // A taken branch takes two cycles, one not taken one.
      EXPECT_EQ(r.cycles, taken ? 2u + 1 + 1 : 1u + 1);
    }
  }
}

TEST(ZundaSimControl, BranchesAndGotoBackwardsAndToThemselves) {
  // 0: MOVLW 3; 2: DECF WREG; 4: BNZ -2 (back to 2); 6: BRA +1; 8: SLEEP;
  // 10: GOTO 14; 14: BRA -1 (itself)
  Machine m(
      {{0x0E03 /* MOVLW 3 */, 0x04E8 /* DECF WREG, W, ACCESS */, 0xE1FE /* BNZ 0xFE */, 0xD001 /* BRA 1 */, kSleep},
       {0xEF07 /* GOTO 7 */, word2(0)},
       {0xD7FF /* BRA 0x7FF */}});
  const ZundaSim::Result r = m.run();
  EXPECT_EQ(r.stop, Stop::SelfBranch);
  EXPECT_EQ(m.sim.pc(), 14u);
  EXPECT_EQ(r.instructions, 1u + 3 * 2 + 1 + 1 + 1);
  // MOVLW; three DECF; BNZ taken twice, then not; BRA; GOTO; the BRA to
  // itself.
  EXPECT_EQ(r.cycles, 1u + 3 + (2 + 2 + 1) + 2 + 2 + 2);

  Machine self({{0xEF00 /* GOTO 0 */, word2(0)}});
  EXPECT_EQ(self.run().stop, Stop::SelfBranch);
}

TEST(ZundaSimControl, CallsReturnsAndTheReturnStack) {
  // 0: CALL 0x20; 4: RCALL +1 (to 8); 6: SLEEP; 8: RETLW 7
  // 0x20: MOVLW 1; RETURN
  Machine m({{call(0x20)}, {0xD801 /* RCALL 1 */, kSleep, 0x0C07 /* RETLW 7 */}});
  m.sim.load_words(0x20, {0x0E01 /* MOVLW 1 */, 0x50FC /* MOVF STKPTR, W, ACCESS */, 0x0012 /* RETURN 0 */});
  ASSERT_EQ(m.run(2).stop, Stop::Budget);
  EXPECT_EQ(m.sim.pc(), 0x22u);
  EXPECT_EQ(m.sim.stack_depth(), 1);
  EXPECT_EQ(m.sim.data_value(TOSL, 3), 4u);
  ASSERT_EQ(m.run(1).stop, Stop::Budget);
  EXPECT_EQ(m.sim.wreg(), 1) << "STKPTR reads the depth";
  const ZundaSim::Result r = m.run();
  ASSERT_EQ(r.stop, Stop::Sleep);
  EXPECT_EQ(m.sim.wreg(), 7);
  EXPECT_EQ(m.sim.stack_depth(), 0);

  // Writing TOS changes where RETURN goes.
  Machine tos({{0xD802 /* RCALL 2 */, kSleep, 0x0E09 /* MOVLW 9 */, 0x0E0C /* MOVLW 0x0C */,
                0x6EFD /* MOVWF TOSL, ACCESS */, 0x0012 /* RETURN 0 */, 0x0003 /* SLEEP */}});
  ASSERT_EQ(tos.run().stop, Stop::Sleep);
  EXPECT_EQ(tos.sim.pc(), 0x0Eu);
  EXPECT_EQ(tos.sim.wreg(), 0x0C);
}

TEST(ZundaSimControl, ReturnStackOverAndUnderflowAreFaults) {
  Machine deep({{0xDFFF /* RCALL 0x7FF */}});  // calls itself for ever
  ZundaSim::Result r = deep.run();
  EXPECT_EQ(r.stop, Stop::Fault);
  EXPECT_NE(r.fault.find("overflow"), std::string::npos);
  EXPECT_EQ(r.instructions, 32u);
  EXPECT_EQ(deep.sim.stack_depth(), 31);
  EXPECT_EQ(deep.sim.data(STKPTR) & 0x80, 0x80);

  Machine shallow({{0x0012 /* RETURN 0 */}});
  r = shallow.run();
  EXPECT_EQ(r.stop, Stop::Fault);
  EXPECT_NE(r.fault.find("underflow"), std::string::npos);
}

TEST(ZundaSimControl, FastCallAndReturnRestoreWStatusAndBsr) {
  // 0: MOVLW 5; CALL 0x20,FAST; SLEEP. 0x20: MOVLB 3; MOVLW 0; RETURN FAST
  Machine m({{0x0E05 /* MOVLW 5 */}, call(0x20, 1), {kSleep}});
  m.sim.load_words(0x20, {0x0103 /* MOVLB 3 */, 0x0FFB /* ADDLW 0xFB */, 0x0013 /* RETURN 1 */});
  m.sim.set_status(N);
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.wreg(), 5);
  EXPECT_EQ(m.sim.status(), N);
  EXPECT_EQ(m.sim.bsr(), 0);
}

TEST(ZundaSimControl, ComputedJumpThroughPcl) {
  // A jump table: W = 2 * index; ADDWF PCL reads the PC of the next
  // instruction, so entry k sits 2 * k bytes after the ADDWF.
  // 0x100: RLNCF WREG,W; ADDWF PCL,F; BRA e0; BRA e1; BRA e2
  for (uint8_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(static_cast<int>(index));
    Machine m({{0x0E01 /* MOVLW 1 */, 0x6EFA /* MOVWF PCLATH, ACCESS */,
                static_cast<uint16_t>(0x0E00 | index) /* MOVLW index */, 0xEF80 /* GOTO 0x80 */, word2(0)}});
    m.sim.load_words(0x100, {0x44E8 /* RLNCF WREG, W, ACCESS */, 0x26F9 /* ADDWF PCL, F, ACCESS */, 0xD003 /* BRA 3 */,
                             0xD004 /* BRA 4 */, 0xD005 /* BRA 5 */, 0x0C00 /* RETLW 0 */, 0x0E0A /* MOVLW 10 */,
                             kSleep, 0x0E0B /* MOVLW 11 */, kSleep, 0x0E0C /* MOVLW 12 */, kSleep});
    ASSERT_EQ(m.run().stop, Stop::Sleep);
    EXPECT_EQ(m.sim.wreg(), 10 + index);
  }
  // Reading PCL latches the high bytes of the PC into PCLATH and PCLATU.
  Machine m({{0xEF81 /* GOTO 0x81 */, word2(0x100)}});  // 0x20102
  m.sim.load_words(0x20102, {0x50F9 /* MOVF PCL, W, ACCESS */, kSleep});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.wreg(), 0x04);
  EXPECT_EQ(m.sim.data(PCLATH), 0x01);
  EXPECT_EQ(m.sim.data(PCLATU), 0x02);
}

TEST(ZundaSimControl, StopsOnFaultsAndBudget) {
  Machine bad({{0x0002}});
  ZundaSim::Result r = bad.run();
  EXPECT_EQ(r.stop, Stop::Fault);
  EXPECT_NE(r.fault.find("invalid opcode 0x2"), std::string::npos);

  // Extended instructions are invalid outside extended mode.
  Machine plain({{0xE801 /* ADDFSR 0, 1 */}}, false);
  EXPECT_EQ(plain.run().stop, Stop::Fault);

  Machine loop({{0x0000 /* NOP */, 0xD7FE /* BRA 0x7FE */}});
  r = loop.run(101);
  EXPECT_EQ(r.stop, Stop::Budget);
  EXPECT_EQ(r.instructions, 101u);
}

// ---------------------------------------------------------------------------
// Data addressing

TEST(ZundaSimData, BankedAccessAndIndexedOperands) {
  // MOVLB 2; MOVWF 0x10,BANKED; MOVWF 0x70,ACCESS; MOVWF 0x85,ACCESS;
  // MOVWF 0x05,ACCESS (indexed from FSR2 in extended mode); SLEEP
  const std::initializer_list<std::vector<uint16_t>> code = {
      {0x0102 /* MOVLB 2 */, 0x6F10 /* MOVWF 0x10, BANKED */, 0x6E70 /* MOVWF 0x70, ACCESS */,
       0x6E85 /* MOVWF 0x85, ACCESS */, 0x6E05 /* MOVWF 0x05, ACCESS */, kSleep}};
  Machine ext(code);
  ext.sim.set_wreg(0x77);
  ext.sim.set_fsr(2, 0x300);
  ASSERT_EQ(ext.run().stop, Stop::Sleep);
  ext.expect_data({{0x210, 0x77}, {0x070, 0x77}, {0xF85, 0x77}, {0x305, 0x77}, {0x005, 0x00}});

  Machine plain(code, false);
  plain.sim.set_wreg(0x77);
  plain.sim.set_fsr(2, 0x300);
  ASSERT_EQ(plain.run().stop, Stop::Sleep);
  EXPECT_EQ(plain.sim.data(0x005), 0x77);
  EXPECT_EQ(plain.sim.data(0x305), 0x00);

  // Bit instructions use the indexed window too: BSF [0x5F],0 and 0x60 in
  // the access bank.
  Machine bits({{0x805F /* BSF 0x5F, 0, ACCESS */, 0x8260 /* BSF 0x60, 1, ACCESS */, kSleep}});
  bits.sim.set_fsr(2, 0x400);
  ASSERT_EQ(bits.run().stop, Stop::Sleep);
  EXPECT_EQ(bits.sim.data(0x45F), 0x01);
  EXPECT_EQ(bits.sim.data(0x060), 0x02);
}

TEST(ZundaSimData, IndirectRegistersMoveTheirPointer) {
  Machine m({{0x50EE /* MOVF POSTINC0, W, ACCESS */,  // W = [0x100], FSR0 0x101
              0x6EEC /* MOVWF PREINC0, ACCESS */,     // FSR0 0x102, [0x102] = W
              0x2AED /* INCF POSTDEC0, F, ACCESS */,  // [0x102]++, FSR0 0x101 (one step)
              0x0EFF /* MOVLW 0xFF */,                       // W = -1
              0x50EB /* MOVF PLUSW0, W, ACCESS */,    // W = [0x100]
              0x26EF /* ADDWF INDF0, F, ACCESS */,    // [0x101] += W
              kSleep}});
  m.sim.set_fsr(0, 0x100);
  m.inputs(0, 0, {{0x100, 0x21}, {0x101, 0x01}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.fsr(0), 0x101);
  EXPECT_EQ(m.sim.wreg(), 0x21);
  m.expect_data({{0x102, 0x22}, {0x101, 0x22}});
}

TEST(ZundaSimData, PlusWTakesWAsSignedAndPointersWrapAtTwelveBits) {
  Machine m({{0x0E80 /* MOVLW 0x80 */, 0xCFE3 /* MOVFF PLUSW1 */, word2(0x050), 0x0E7F /* MOVLW 0x7F */,
              0xCFE3 /* MOVFF PLUSW1 */, word2(0x051), 0x6EDD /* MOVWF POSTDEC2, ACCESS */, kSleep}});
  m.sim.set_fsr(1, 0x200);
  m.sim.set_fsr(2, 0x000);
  m.inputs(0, 0, {{0x180, 0xAA}, {0x27F, 0xBB}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  m.expect_data({{0x050, 0xAA}, {0x051, 0xBB}, {0x000, 0x7F}});
  EXPECT_EQ(m.sim.fsr(1), 0x200);
  EXPECT_EQ(m.sim.fsr(2), 0xFFF);
}

TEST(ZundaSimData, MovffThroughTheStackPointers) {
  // Push two bytes through POSTINC1, pop them back through POSTDEC1/INDF1.
  Machine m({movff(0x010, POSTINC1), movff(0x011, POSTINC1), {0x52E5 /* MOVF POSTDEC1, F, ACCESS */},
             movff(POSTDEC1, 0x021), movff(INDF1, 0x020), {kSleep}});
  m.sim.set_fsr(1, 0xE00);
  m.inputs(0, 0, {{0x010, 0x34}, {0x011, 0x12}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.data_value(0xE00, 2), 0x1234u);
  EXPECT_EQ(m.sim.data_value(0x020, 2), 0x1234u);
  EXPECT_EQ(m.sim.fsr(1), 0xE00);
}

TEST(ZundaSimData, RegistersKeepTheirImplementedBits) {
  Machine m({{0x68E0 /* SETF BSR, ACCESS */, 0x68EA /* SETF FSR0H, ACCESS */, 0x68F8 /* SETF TBLPTRU, ACCESS */,
              0x01FF /* MOVLB 0xFF */, kSleep}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.bsr(), 0x0F);
  EXPECT_EQ(m.sim.data(FSR0H), 0x0F);
  EXPECT_EQ(m.sim.data(TBLPTRU), 0x3F);
}

// A device with less data memory: nothing between its 0x600 bytes and the
// registers. A write there is lost, or with stop_at_unimplemented a fault.
TEST(ZundaSimData, DataMemoryEndsAtTheDevicesSize) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "stopping" : "ignoring");
    ZundaSim sim("ZNDG01", false);
    sim.stop_at_unimplemented(strict);
    sim.load_words(0, {0x0105 /* MOVLB 5 */, 0x69FF /* SETF 0xFF, BANKED */, 0x0106 /* MOVLB 6 */,
                       0x6900 /* SETF 0x00, BANKED */, kSleep});
    const ZundaSim::Result r = sim.run(100);
    EXPECT_EQ(sim.data(0x5FF), 0xFF);
    EXPECT_EQ(sim.data(0x600), 0x00);
    if (strict) {
      EXPECT_EQ(r.stop, Stop::Fault);
      EXPECT_EQ(r.fault, "write to unimplemented data address 0x600");
      EXPECT_EQ(r.instructions, 4u);
    } else {
      EXPECT_EQ(r.stop, Stop::Sleep);
    }
  }
}

// ---------------------------------------------------------------------------
// Extended instructions

TEST(ZundaSimExtended, FsrArithmeticAndLinkReturns) {
  // LFSR 1,0xE10; ADDFSR 1,63; SUBFSR 0,1; CALL 0x40; SLEEP
  // 0x40: SUBULNK 4 (FSR2 -= 4, return)
  Machine m(
      {{0xEE1E /* LFSR 1, 0x0E */, 0xF010, 0xE87F /* ADDFSR 1, 63 */, 0xE901 /* SUBFSR 0, 1 */}, call(0x40), {kSleep}});
  m.sim.load_words(0x40, {0xE9C4 /* SUBULNK 4 */});
  m.sim.set_fsr(2, 0x123);
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.fsr(1), 0xE4F);
  EXPECT_EQ(m.sim.fsr(0), 0xFFF);
  EXPECT_EQ(m.sim.fsr(2), 0x11F);
  EXPECT_EQ(m.sim.stack_depth(), 0);

  Machine up({call(0x40), {kSleep}});
  up.sim.load_words(0x40, {0xE8FF /* ADDULNK 63 */});
  up.sim.set_fsr(2, 0x100);
  ASSERT_EQ(up.run().stop, Stop::Sleep);
  EXPECT_EQ(up.sim.fsr(2), 0x13F);
}

TEST(ZundaSimExtended, StackMovesAndPushl) {
  // MOVSF [2], 0x030; MOVSS [0x7F], [3]; PUSHL 0x99; SLEEP
  Machine m({{0xEB02 /* MOVSF 2 */, word2(0x030), 0xEBFF /* MOVSS 0x7F */, word2(3), 0xEA99 /* PUSHL 0x99 */, kSleep}});
  m.sim.set_fsr(2, 0x200);
  m.inputs(0, 0, {{0x202, 0x5C}, {0x27F, 0x6D}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  m.expect_data({{0x030, 0x5C}, {0x203, 0x6D}, {0x200, 0x99}});
  EXPECT_EQ(m.sim.fsr(2), 0x1FF);

  // MOVSF to POSTINC1 pushes a frame byte on the software stack.
  Machine push({{0xEB01 /* MOVSF 1 */, word2(POSTINC1), kSleep}});
  push.sim.set_fsr(2, 0x100);
  push.sim.set_fsr(1, 0x180);
  push.sim.set_data(0x101, 0x42);
  ASSERT_EQ(push.run().stop, Stop::Sleep);
  EXPECT_EQ(push.sim.data(0x180), 0x42);
  EXPECT_EQ(push.sim.fsr(1), 0x181);
}

TEST(ZundaSimExtended, CallwJumpsThroughPclathAndW) {
  // MOVLW 1; MOVWF PCLATH; MOVLW 0x20; CALLW; SLEEP. 0x120: RETLW 3
  Machine m(
      {{0x0E01 /* MOVLW 1 */, 0x6EFA /* MOVWF PCLATH, ACCESS */, 0x0E20 /* MOVLW 0x20 */, 0x0014 /* CALLW */, kSleep}});
  m.sim.load_words(0x120, {0x0C03 /* RETLW 3 */});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.wreg(), 3);
  EXPECT_EQ(m.sim.pc(), 0x0Au);
}

// ---------------------------------------------------------------------------
// Table reads

TEST(ZundaSimTable, ReadsProgramMemoryInEveryMode) {
  // TBLPTR = 0x40; TBLRD*+; MOVFF TABLAT,0x10; TBLRD*; MOVFF TABLAT,0x11;
  // TBLRD+*; MOVFF TABLAT,0x12; TBLRD*-; TBLRD*; MOVFF TABLAT,0x13
  Machine m({{0x0009 /* TBLRDPOSTINC */},
             movff(TABLAT, 0x10),
             {0x0008 /* TBLRD */},
             movff(TABLAT, 0x11),
             {0x000B /* TBLRDPREINC */},
             movff(TABLAT, 0x12),
             {0x000A /* TBLRDPOSTDEC */, 0x0008 /* TBLRD */},
             movff(TABLAT, 0x13),
             {0x000D /* TBLWTPOSTINC */, kSleep}});
  m.sim.load_words(0x40, {0x2211, 0x4433});
  m.sim.set_data(TBLPTRL, 0x40);
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  m.expect_data({{0x10, 0x11}, {0x11, 0x22}, {0x12, 0x33}, {0x13, 0x22}});
  EXPECT_EQ(m.sim.data_value(TBLPTRL, 3), 0x42u) << "a table write moves the pointer only";
  EXPECT_EQ(m.sim.program(0x41), 0x22);
}

// ---------------------------------------------------------------------------
// Interrupts

TEST(ZundaSimInterrupt, RaisedRequestVectorsWhenEnabled) {
  // 0: BSF INTCON,GIE; 2: NOP; 4: NOP; 6: SLEEP
  // 0x08: MOVLW 0x55; MOVLB 7; RETFIE FAST
  Machine m({{0x8EF2 /* BSF INTCON, 7, ACCESS */, 0x0000 /* NOP */, 0x0000 /* NOP */, kSleep}});
  m.sim.load_words(
      0x08, {0x0E55 /* MOVLW 0x55 */, 0x0107 /* MOVLB 7 */, 0x2B10 /* INCF 0x10, F, BANKED */, 0x0011 /* RETFIE 1 */});
  m.sim.set_wreg(0x11);
  m.sim.raise_interrupt(true);
  ASSERT_EQ(m.run(1).stop, Stop::Budget);  // GIE was clear until now
  EXPECT_EQ(m.sim.pc(), 2u);
  ASSERT_EQ(m.run(1).stop, Stop::Budget);  // vectored, MOVLW ran
  EXPECT_EQ(m.sim.data(INTCON) & 0x80, 0) << "taking it clears GIE";
  EXPECT_EQ(m.sim.stack_depth(), 1);
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.data(0x710), 1);
  EXPECT_EQ(m.sim.wreg(), 0x11) << "RETFIE FAST restores W";
  EXPECT_EQ(m.sim.bsr(), 0);
  EXPECT_EQ(m.sim.data(INTCON) & 0x80, 0x80) << "RETFIE sets GIE again";

  // With priorities a low request goes to 0x18 and needs GIEL too.
  Machine low({{0x0000 /* NOP */, 0x8CF2 /* BSF INTCON, 6, ACCESS */, 0x0000 /* NOP */, kSleep}});
  low.sim.load_words(0x18, {0x0E66 /* MOVLW 0x66 */, 0x0010 /* RETFIE 0 */});
  low.sim.set_data(RCON, 0x80);
  low.sim.set_data(INTCON, 0x80);
  low.sim.raise_interrupt(false);
  ASSERT_EQ(low.run().stop, Stop::Sleep);
  EXPECT_EQ(low.sim.wreg(), 0x66);
  EXPECT_EQ(low.sim.data(INTCON) & 0xC0, 0xC0);
}

// Timer 0 counts executed instructions; its overflow sets TMR0IF, which
// interrupts while TMR0IE and GIE are set, until the handler clears it.
TEST(ZundaSimInterrupt, TimerZeroOverflowsIntoItsInterrupt) {
  struct Case {
    const char* what;
    uint8_t t0con, intcon, tmr0h, tmr0l;
    int taken;        // interrupts taken in 1000 instructions
    bool flag_left;   // TMR0IF set at the end
  };
  const Case cases[] = {
      {"8 bits, no prescaler: an overflow each 256 instructions", 0xC8, 0xA0, 0, 0, 3, false},
      {"8 bits, prescaler 1:2", 0xC0, 0xA0, 0, 0, 1, false},
      {"16 bits from 0xFF00", 0x88, 0xA0, 0xFF, 0x00, 1, false},
      {"stopped", 0x48, 0xA0, 0, 0, 0, false},
      {"external clock", 0xE8, 0xA0, 0, 0, 0, false},
      {"TMR0IE clear: the flag alone", 0xC8, 0x80, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 0: NOP; 2: BRA 0
    // 0x08: MOVLB 7; INCF 0x10, F, BANKED; BCF INTCON, 2, ACCESS; RETFIE 0
    Machine m({{0x0000 /* NOP */, 0xD7FE /* BRA 0 */}});
    m.sim.load_words(0x08, {0x0107 /* MOVLB 7 */, 0x2B10 /* INCF 0x10, F, BANKED */,
                            0x94F2 /* BCF INTCON, 2, ACCESS */, 0x0010 /* RETFIE 0 */});
    m.inputs(0, 0, {{TMR0H, c.tmr0h}, {TMR0L, c.tmr0l}, {INTCON, c.intcon}, {T0CON, c.t0con}});
    ASSERT_EQ(m.run(1000).stop, Stop::Budget);
    EXPECT_EQ(m.sim.data(0x710), c.taken);
    EXPECT_EQ((m.sim.data(INTCON) & 0x04) != 0, c.flag_left);
  }

  // A branch to itself waits for the timer's interrupt instead of ending
  // the program; without the interrupt enabled it ends it.
  for (const uint8_t intcon : {uint8_t{0xA0}, uint8_t{0x80}}) {
    Machine m({{0xD7FF /* BRA 0 */}});
    m.sim.load_words(0x08, {0x0107 /* MOVLB 7 */, 0x2B10 /* INCF 0x10, F, BANKED */,
                            0x94F2 /* BCF INTCON, 2, ACCESS */, 0x0010 /* RETFIE 0 */});
    m.inputs(0, 0, {{INTCON, intcon}, {T0CON, 0xC8}});
    const ZundaSim::Result r = m.run(1000);
    EXPECT_EQ(r.stop, intcon == 0xA0 ? Stop::Budget : Stop::SelfBranch);
    EXPECT_EQ(m.sim.data(0x710), intcon == 0xA0 ? 3 : 0);
  }
}

// Timer 1 counts executed instructions while T1CON bit 0 is set and bit 1
// (external clock) is clear, through the prescaler of T1CON bits 5-4, and
// its overflow sets TMR1IF (PIR1 bit 0).
TEST(ZundaSimTimer, TimerOneCountsTheInstructionClock) {
  struct Case {
    const char* what;
    uint8_t t1con, tmr1h, tmr1l;
    uint8_t h_out, l_out;
    bool flag;
  };
  // Ten instructions: nine NOPs and SLEEP.
  const Case cases[] = {
      {"no prescaler", 0x01, 0x00, 0x00, 0x00, 10, false},
      {"prescaler 1:4", 0x21, 0x00, 0x00, 0x00, 2, false},
      {"prescaler 1:8", 0x31, 0x00, 0x00, 0x00, 1, false},
      {"into the high byte", 0x01, 0x12, 0xFC, 0x13, 0x06, false},
      {"overflow", 0x01, 0xFF, 0xFE, 0x00, 0x08, true},
      {"stopped", 0x00, 0x34, 0x56, 0x34, 0x56, false},
      {"external clock", 0x03, 0x00, 0x00, 0x00, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m({{0, 0, 0, 0, 0, 0, 0, 0, 0, kSleep}});
    m.inputs(0, 0, {{TMR1H, c.tmr1h}, {TMR1L, c.tmr1l}, {T1CON, c.t1con}});
    ASSERT_EQ(m.run().stop, Stop::Sleep);
    m.expect_data({{TMR1H, c.h_out}, {TMR1L, c.l_out}});
    EXPECT_EQ((m.sim.data(PIR1) & 0x01) != 0, c.flag);
  }
}

// The access log: each instruction's reads and writes of data bytes, at the
// resolved address, with the value; a write-only instruction makes no read.
TEST(ZundaSimAccessLog, InstructionsLogTheirReadsAndWrites) {
  using Access = ZundaSim::Access;
  // Not extended: access-bank operands below 0x60 are the bytes themselves.
  Machine m({{0x5020 /* MOVF 0x20, W, ACCESS */, 0x6E21 /* MOVWF 0x21, ACCESS */, 0x2A22 /* INCF 0x22, F, ACCESS */,
              0x6A23 /* CLRF 0x23, ACCESS */, 0x8626 /* BSF 0x26, 3, ACCESS */, 0x5227 /* MOVF 0x27, F, ACCESS */},
             movff(0x24, 0x25),
             {0xEE01, 0xF030 /* LFSR 0, 0x130 */, 0x50EE /* MOVF POSTINC0, W, ACCESS */,
              0x6EEF /* MOVWF INDF0, ACCESS */, 0x66EF /* TSTFSZ INDF0, ACCESS */, kSleep}},
            false);
  m.inputs(0, 0, {{0x20, 0x11}, {0x22, 0x7F}, {0x24, 0x44}, {0x26, 0x01}, {0x27, 0x05}, {0x130, 0x99}});
  std::vector<Access> log;
  m.sim.log_accesses(&log);
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  m.sim.log_accesses(nullptr);
  // LFSR sets FSR0 without a logged access; the accesses through INDF0 and
  // POSTINC0 land where FSR0 points.
  const std::vector<std::tuple<uint32_t, bool, uint8_t>> want = {
      {0x20, false, 0x11}, {0x21, true, 0x11},  {0x22, false, 0x7F},  {0x22, true, 0x80},
      {0x23, true, 0x00},  {0x26, false, 0x01}, {0x26, true, 0x09},   {0x27, false, 0x05},
      {0x27, true, 0x05},  {0x24, false, 0x44}, {0x25, true, 0x44},   {0x130, false, 0x99},
      {0x131, true, 0x99}, {0x131, false, 0x99}};
  std::vector<std::tuple<uint32_t, bool, uint8_t>> got;
  for (const Access& a : log) got.emplace_back(a.address, a.write, a.value);
  EXPECT_EQ(got, want);

  // Extended: an access-bank operand below 0x60 is a byte of the frame at
  // FSR2 plus the operand.
  Machine x({{0x5005 /* MOVF [0x05], W */, kSleep}});
  x.sim.set_fsr(2, 0x300);
  x.sim.set_data(0x305, 0x3C);
  log.clear();
  x.sim.log_accesses(&log);
  ASSERT_EQ(x.run().stop, Stop::Sleep);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].address, 0x305u);
  EXPECT_FALSE(log[0].write);
  EXPECT_EQ(log[0].value, 0x3C);
}

// ---------------------------------------------------------------------------
// Every modelled instruction from its literal program words

// One instruction at 0x100, run alone with BSR 1 and FSR2 0x300 (extended
// mode): the words, the state before it and the state after it.
struct WordCase {
  const char* what;
  std::vector<uint16_t> words;
  uint8_t w, status;
  std::vector<std::pair<uint32_t, uint8_t>> before;  // applied in order (STKPTR before TOS)
  uint32_t pc;                                       // after the instruction
  uint8_t w_out, status_out;
  std::vector<std::pair<uint32_t, uint8_t>> after;
  Stop stop = Stop::Budget;
};

void run_word_cases(const std::vector<WordCase>& cases) {
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.what);
    ZundaSim sim(kDevice);
    sim.load_words(0x100, c.words);
    sim.reset();
    sim.set_pc(0x100);
    sim.set_data(BSR, 1);
    sim.set_fsr(2, 0x300);
    sim.set_wreg(c.w);
    sim.set_status(c.status);
    for (const auto& [address, value] : c.before) sim.set_data(address, value);
    const ZundaSim::Result r = sim.resume(1);
    ASSERT_EQ(r.stop, c.stop) << r.fault;
    EXPECT_EQ(r.instructions, 1u);
    EXPECT_EQ(sim.pc(), c.pc) << std::hex << "pc 0x" << sim.pc();
    EXPECT_EQ(sim.wreg(), c.w_out);
    EXPECT_EQ(sim.status(), c.status_out);
    for (const auto& [address, value] : c.after)
      EXPECT_EQ(sim.data(address), value) << "at 0x" << std::hex << address;
  }
}

// The return stack holding one address, 0x000246.
const std::vector<std::pair<uint32_t, uint8_t>> kOneReturn = {{STKPTR, 1}, {TOSL, 0x46}, {TOSH, 0x02}, {TOSU, 0}};

TEST(ZundaSimWords, ByteOrientedInstructions) {
  run_word_cases({
      {"ADDWF 0x10,F,BANKED", {0x2710}, 0x05, 0, {{0x110, 0x03}}, 0x102, 0x05, 0, {{0x110, 0x08}}},
      {"ADDWF 0x10,W,BANKED", {0x2510}, 0x05, 0, {{0x110, 0xFB}}, 0x102, 0x00, C | DC | Z, {{0x110, 0xFB}}},
      {"ADDWF 0x10,F,ACCESS (indexed)", {0x2610}, 0x01, 0, {{0x310, 0x7F}}, 0x102, 0x01, DC | OV | N,
       {{0x310, 0x80}, {0x110, 0x00}, {0x010, 0x00}}},
      {"ADDWFC 0x10,F,BANKED", {0x2310}, 0x01, C, {{0x110, 0x01}}, 0x102, 0x01, 0, {{0x110, 0x03}}},
      {"SUBWF 0x10,F,BANKED", {0x5F10}, 0x07, 0, {{0x110, 0x05}}, 0x102, 0x07, N, {{0x110, 0xFE}}},
      {"SUBWFB 0x10,W,BANKED", {0x5910}, 0x01, 0, {{0x110, 0x10}}, 0x102, 0x0E, C, {{0x110, 0x10}}},
      {"SUBFWB 0x10,F,BANKED", {0x5710}, 0x20, C, {{0x110, 0x01}}, 0x102, 0x20, C, {{0x110, 0x1F}}},
      {"INCF 0x10,F,BANKED", {0x2B10}, 0x00, 0, {{0x110, 0x0F}}, 0x102, 0x00, DC, {{0x110, 0x10}}},
      {"DECF 0x10,W,BANKED", {0x0510}, 0x33, 0, {{0x110, 0x01}}, 0x102, 0x00, C | DC | Z, {{0x110, 0x01}}},
      {"ANDWF 0x10,W,BANKED", {0x1510}, 0xF0, 0, {{0x110, 0x3C}}, 0x102, 0x30, 0, {{0x110, 0x3C}}},
      {"IORWF 0x10,F,BANKED", {0x1310}, 0x80, 0, {{0x110, 0x01}}, 0x102, 0x80, N, {{0x110, 0x81}}},
      {"XORWF 0x10,F,BANKED", {0x1B10}, 0xFF, 0, {{0x110, 0x0F}}, 0x102, 0xFF, N, {{0x110, 0xF0}}},
      {"COMF 0x10,F,BANKED", {0x1F10}, 0x00, 0, {{0x110, 0xFF}}, 0x102, 0x00, Z, {{0x110, 0x00}}},
      {"MOVF 0x10,W,BANKED", {0x5110}, 0x00, 0, {{0x110, 0x80}}, 0x102, 0x80, N, {{0x110, 0x80}}},
      {"RLCF 0x10,F,BANKED", {0x3710}, 0x00, 0, {{0x110, 0x81}}, 0x102, 0x00, C, {{0x110, 0x02}}},
      {"RRCF 0x10,F,BANKED", {0x3310}, 0x00, C, {{0x110, 0x01}}, 0x102, 0x00, C | N, {{0x110, 0x80}}},
      {"RLNCF 0x10,F,BANKED", {0x4710}, 0x00, 0, {{0x110, 0x81}}, 0x102, 0x00, 0, {{0x110, 0x03}}},
      {"RRNCF 0x10,W,BANKED", {0x4110}, 0x00, 0, {{0x110, 0x01}}, 0x102, 0x80, N, {{0x110, 0x01}}},
      {"SWAPF 0x10,F,BANKED", {0x3B10}, 0x00, Z, {{0x110, 0x12}}, 0x102, 0x00, Z, {{0x110, 0x21}}},
      {"INCFSZ 0x10,F,BANKED to zero skips", {0x3F10}, 0, 0, {{0x110, 0xFF}}, 0x104, 0, 0, {{0x110, 0x00}}},
      {"INFSNZ 0x10,W,BANKED not zero skips", {0x4910}, 0, 0, {{0x110, 0x00}}, 0x104, 0x01, 0, {{0x110, 0x00}}},
      {"DECFSZ 0x10,F,BANKED not zero", {0x2F10}, 0, 0, {{0x110, 0x02}}, 0x102, 0, 0, {{0x110, 0x01}}},
      {"DCFSNZ 0x10,F,BANKED to zero", {0x4F10}, 0, 0, {{0x110, 0x01}}, 0x102, 0, 0, {{0x110, 0x00}}},
      {"MOVWF 0x85,ACCESS", {0x6E85}, 0x42, 0, {}, 0x102, 0x42, 0, {{0xF85, 0x42}}},
      {"MOVWF 0x10,ACCESS (indexed)", {0x6E10}, 0x42, 0, {}, 0x102, 0x42, 0, {{0x310, 0x42}, {0x010, 0x00}}},
      {"MOVWF 0x60,ACCESS", {0x6E60}, 0x42, 0, {}, 0x102, 0x42, 0, {{0x060, 0x42}, {0x360, 0x00}}},
      {"MOVWF 0x10,BANKED", {0x6F10}, 0x42, 0, {}, 0x102, 0x42, 0, {{0x110, 0x42}, {0x310, 0x00}}},
      {"CLRF 0x10,BANKED", {0x6B10}, 0, C | N, {{0x110, 0x55}}, 0x102, 0, C | N | Z, {{0x110, 0x00}}},
      {"SETF 0x10,BANKED", {0x6910}, 0, 0, {{0x110, 0x00}}, 0x102, 0, 0, {{0x110, 0xFF}}},
      {"NEGF 0x10,BANKED", {0x6D10}, 0, 0, {{0x110, 0x01}}, 0x102, 0, N, {{0x110, 0xFF}}},
      {"MULWF 0x10,BANKED", {0x0310}, 0x10, Z, {{0x110, 0x20}}, 0x102, 0x10, Z, {{PRODL, 0x00}, {PRODH, 0x02}}},
      {"CPFSEQ 0x10,BANKED equal skips", {0x6310}, 0x42, 0, {{0x110, 0x42}}, 0x104, 0x42, 0, {}},
      {"CPFSGT 0x10,BANKED greater skips", {0x6510}, 0x7F, 0, {{0x110, 0x80}}, 0x104, 0x7F, 0, {}},
      {"CPFSLT 0x10,BANKED less skips", {0x6110}, 0x02, 0, {{0x110, 0x01}}, 0x104, 0x02, 0, {}},
      {"TSTFSZ 0x10,BANKED zero skips", {0x6710}, 0, 0, {{0x110, 0x00}, {0x310, 0x01}}, 0x104, 0, 0, {}},
      {"TSTFSZ 0x10,ACCESS (indexed) not zero", {0x6610}, 0, 0, {{0x110, 0x00}, {0x310, 0x01}}, 0x102, 0, 0, {}},
  });
}

TEST(ZundaSimWords, BitOrientedInstructions) {
  run_word_cases({
      {"BCF 0x10,3,BANKED", {0x9710}, 0, 0, {{0x110, 0xFF}}, 0x102, 0, 0, {{0x110, 0xF7}}},
      {"BSF 0x10,7,BANKED", {0x8F10}, 0, 0, {{0x110, 0x00}}, 0x102, 0, 0, {{0x110, 0x80}}},
      {"BSF 0x85,1,ACCESS", {0x8285}, 0, 0, {}, 0x102, 0, 0, {{0xF85, 0x02}}},
      {"BTG 0x10,0,BANKED", {0x7110}, 0, 0, {{0x110, 0x03}}, 0x102, 0, 0, {{0x110, 0x02}}},
      {"BTG 0x10,6,BANKED", {0x7D10}, 0, 0, {{0x110, 0x00}}, 0x102, 0, 0, {{0x110, 0x40}}},
      {"BTFSC 0x10,5,BANKED clear skips", {0xBB10}, 0, 0, {{0x110, 0xDF}}, 0x104, 0, 0, {}},
      {"BTFSC 0x10,5,BANKED set", {0xBB10}, 0, 0, {{0x110, 0x20}}, 0x102, 0, 0, {}},
      {"BTFSS 0x10,1,BANKED set skips", {0xA310}, 0, 0, {{0x110, 0x02}}, 0x104, 0, 0, {}},
      {"BTFSS 0x10,1,BANKED clear", {0xA310}, 0, 0, {{0x110, 0xFD}}, 0x102, 0, 0, {}},
  });
}

TEST(ZundaSimWords, LiteralInstructions) {
  run_word_cases({
      {"ADDLW 0x01", {0x0F01}, 0xFF, 0, {}, 0x102, 0x00, C | DC | Z, {}},
      {"SUBLW 0x10", {0x0810}, 0x01, 0, {}, 0x102, 0x0F, C, {}},
      {"ANDLW 0x0F", {0x0B0F}, 0xF3, 0, {}, 0x102, 0x03, 0, {}},
      {"IORLW 0x80", {0x0980}, 0x01, 0, {}, 0x102, 0x81, N, {}},
      {"XORLW 0xFF", {0x0AFF}, 0xFF, 0, {}, 0x102, 0x00, Z, {}},
      {"MOVLW 0xA5", {0x0EA5}, 0x00, N, {}, 0x102, 0xA5, N, {}},
      {"MULLW 0x03", {0x0D03}, 0x81, 0, {}, 0x102, 0x81, 0, {{PRODL, 0x83}, {PRODH, 0x01}}},
      {"MOVLB 5", {0x0105}, 0, 0, {}, 0x102, 0, 0, {{BSR, 0x05}}},
      {"RETLW 0x42", {0x0C42}, 0, 0, kOneReturn, 0x246, 0x42, 0, {{STKPTR, 0}}},
      {"DAW", {0x0007}, 0x3C, 0, {}, 0x102, 0x42, 0, {}},
  });
}

TEST(ZundaSimWords, TwoWordAndExtendedInstructions) {
  run_word_cases({
      {"MOVFF 0x123,0x234", {0xC123, 0xF234}, 0, 0, {{0x123, 0x77}}, 0x104, 0, 0, {{0x234, 0x77}}},
      {"MOVSF [5],0x234", {0xEB05, 0xF234}, 0, 0, {{0x305, 0x66}, {0x005, 0x11}}, 0x104, 0, 0, {{0x234, 0x66}}},
      {"MOVSS [5],[6]", {0xEB85, 0xF006}, 0, 0, {{0x305, 0x66}}, 0x104, 0, 0, {{0x306, 0x66}, {0x006, 0x00}}},
      {"LFSR 1,0xABC", {0xEE1A, 0xF0BC}, 0, 0, {}, 0x104, 0, 0, {{FSR1L, 0xBC}, {FSR1H, 0x0A}}},
      {"LFSR 0,0x123", {0xEE01, 0xF023}, 0, 0, {}, 0x104, 0, 0, {{FSR0L, 0x23}, {FSR0H, 0x01}}},
      {"ADDFSR 1,0x3F", {0xE87F}, 0, 0, {{FSR1L, 0x00}, {FSR1H, 0x01}}, 0x102, 0, 0, {{FSR1L, 0x3F}, {FSR1H, 0x01}}},
      {"ADDFSR 2,1", {0xE881}, 0, 0, {}, 0x102, 0, 0, {{FSR2L, 0x01}, {FSR2H, 0x03}}},
      {"SUBFSR 0,1", {0xE901}, 0, 0, {}, 0x102, 0, 0, {{FSR0L, 0xFF}, {FSR0H, 0x0F}}},
      {"SUBFSR 2,0x3F", {0xE9BF}, 0, 0, {}, 0x102, 0, 0, {{FSR2L, 0xC1}, {FSR2H, 0x02}}},
      {"ADDULNK 4", {0xE8C4}, 0, 0, kOneReturn, 0x246, 0, 0, {{FSR2L, 0x04}, {FSR2H, 0x03}, {STKPTR, 0}}},
      {"SUBULNK 4", {0xE9C4}, 0, 0, kOneReturn, 0x246, 0, 0, {{FSR2L, 0xFC}, {FSR2H, 0x02}, {STKPTR, 0}}},
      {"PUSHL 0x99", {0xEA99}, 0, 0, {}, 0x102, 0, 0, {{0x300, 0x99}, {FSR2L, 0xFF}, {FSR2H, 0x02}}},
  });
}

TEST(ZundaSimWords, BranchesCallsAndReturns) {
  run_word_cases({
      {"BC +3 taken", {0xE203}, 0, C, {}, 0x108, 0, C, {}},
      {"BC +3 not taken", {0xE203}, 0, 0, {}, 0x102, 0, 0, {}},
      {"BNC -2 taken", {0xE3FE}, 0, 0, {}, 0x0FE, 0, 0, {}},
      {"BZ +0x7F taken", {0xE07F}, 0, Z, {}, 0x200, 0, Z, {}},
      {"BNZ -0x80 taken", {0xE180}, 0, 0, {}, 0x002, 0, 0, {}},
      {"BN +1 taken", {0xE601}, 0, N, {}, 0x104, 0, N, {}},
      {"BNN +1 not taken", {0xE701}, 0, N, {}, 0x102, 0, N, {}},
      {"BOV +1 taken", {0xE401}, 0, OV, {}, 0x104, 0, OV, {}},
      {"BNOV +1 taken", {0xE501}, 0, 0, {}, 0x104, 0, 0, {}},
      {"BRA +0x3FF", {0xD3FF}, 0, 0, {}, 0x900, 0, 0, {}},
      {"BRA -0x80", {0xD780}, 0, 0, {}, 0x002, 0, 0, {}},
      {"RCALL +0x10", {0xD810}, 0, 0, {}, 0x122, 0, 0, {{STKPTR, 1}, {TOSL, 0x02}, {TOSH, 0x01}, {TOSU, 0}}},
      {"GOTO 0x12346", {0xEFA3, 0xF091}, 0, 0, {}, 0x12346, 0, 0, {{STKPTR, 0}}},
      {"CALL 0x2468", {0xEC34, 0xF012}, 0, 0, {}, 0x2468, 0, 0, {{STKPTR, 1}, {TOSL, 0x04}, {TOSH, 0x01}}},
      {"CALL 0x2468,FAST", {0xED34, 0xF012}, 0, 0, {}, 0x2468, 0, 0, {{STKPTR, 1}, {TOSL, 0x04}, {TOSH, 0x01}}},
      {"CALLW", {0x0014}, 0x45, 0, {{PCLATU, 0x01}, {PCLATH, 0x23}}, 0x12344, 0x45, 0,
       {{STKPTR, 1}, {TOSL, 0x02}, {TOSH, 0x01}}},
      // The shadow registers are 0 after reset: FAST restores them.
      {"RETURN", {0x0012}, 0x55, N, kOneReturn, 0x246, 0x55, N, {{STKPTR, 0}, {BSR, 1}}},
      {"RETURN FAST", {0x0013}, 0x55, N, kOneReturn, 0x246, 0x00, 0, {{STKPTR, 0}, {BSR, 0}}},
      {"RETFIE", {0x0010}, 0x55, N, kOneReturn, 0x246, 0x55, N, {{STKPTR, 0}, {INTCON, 0x80}, {BSR, 1}}},
      {"RETFIE FAST", {0x0011}, 0x55, N, kOneReturn, 0x246, 0x00, 0, {{STKPTR, 0}, {INTCON, 0x80}, {BSR, 0}}},
      {"PUSH", {0x0005}, 0, 0, {}, 0x102, 0, 0, {{STKPTR, 1}, {TOSL, 0x02}, {TOSH, 0x01}}},
      {"POP", {0x0006}, 0, 0, kOneReturn, 0x102, 0, 0, {{STKPTR, 0}}},
  });
}

TEST(ZundaSimWords, TableAndCoreControl) {
  // TBLPTR at 0x100 reads the instruction's own bytes: its word, then 0x00.
  const std::vector<std::pair<uint32_t, uint8_t>> at_100 = {{TBLPTRL, 0x00}, {TBLPTRH, 0x01}, {TABLAT, 0x5A}};
  const std::vector<std::pair<uint32_t, uint8_t>> at_ff = {{TBLPTRL, 0xFF}, {TBLPTRH, 0x00}, {TABLAT, 0x5A}};
  run_word_cases({
      {"TBLRD*", {0x0008}, 0, 0, at_100, 0x102, 0, 0, {{TABLAT, 0x08}, {TBLPTRL, 0x00}, {TBLPTRH, 0x01}}},
      {"TBLRD*+", {0x0009}, 0, 0, at_100, 0x102, 0, 0, {{TABLAT, 0x09}, {TBLPTRL, 0x01}, {TBLPTRH, 0x01}}},
      {"TBLRD*-", {0x000A}, 0, 0, at_100, 0x102, 0, 0, {{TABLAT, 0x0A}, {TBLPTRL, 0xFF}, {TBLPTRH, 0x00}}},
      {"TBLRD+*", {0x000B}, 0, 0, at_ff, 0x102, 0, 0, {{TABLAT, 0x0B}, {TBLPTRL, 0x00}, {TBLPTRH, 0x01}}},
      {"TBLWT*", {0x000C}, 0, 0, at_100, 0x102, 0, 0, {{TABLAT, 0x5A}, {TBLPTRL, 0x00}, {TBLPTRH, 0x01}}},
      {"TBLWT*+", {0x000D}, 0, 0, at_100, 0x102, 0, 0, {{TABLAT, 0x5A}, {TBLPTRL, 0x01}, {TBLPTRH, 0x01}}},
      {"TBLWT*-", {0x000E}, 0, 0, at_100, 0x102, 0, 0, {{TABLAT, 0x5A}, {TBLPTRL, 0xFF}, {TBLPTRH, 0x00}}},
      {"TBLWT+*", {0x000F}, 0, 0, at_100, 0x102, 0, 0, {{TABLAT, 0x5A}, {TBLPTRL, 0x01}, {TBLPTRH, 0x01}}},
      {"SLEEP", {0x0003}, 0x55, N, {}, 0x102, 0x55, N, {}, Stop::Sleep},
      {"HALT", {0x0001}, 0x55, N, {}, 0x102, 0x55, N, {}, Stop::Sleep},
      {"STOP", {0x0020}, 0x55, N, {}, 0x102, 0x55, N, {}, Stop::Sleep},
      {"RESET", {0x00FF}, 0x55, N, kOneReturn, 0x000, 0x00, 0, {{STKPTR, 0}, {BSR, 0}, {FSR2H, 0}}},
      {"NOP", {0x0000}, 0x55, N, {}, 0x102, 0x55, N, {}},
      {"CLRWDT", {0x0004}, 0x55, N, {}, 0x102, 0x55, N, {}},
      {"LOG", {0x0021}, 0x55, N, {}, 0x102, 0x55, N, {}},
      {"PAUSE", {0x0022}, 0x55, N, {}, 0x102, 0x55, N, {}},
      {"a second word on its own", {0xF123}, 0x55, N, {}, 0x102, 0x55, N, {}},
  });
}

TEST(ZundaSimWords, WordsOfNoInstructionAndExtendedWordsOutsideExtendedMode) {
  struct Case {
    uint16_t word;
    bool extended;
  };
  // 0x0002 and 0x0015 are no instruction; the rest are the extended
  // instructions, which the core rejects outside extended mode.
  const Case cases[] = {{0x0002, true},  {0x0015, true},  {0x0002, false}, {0xE87F, false}, {0xE901, false},
                        {0xE8C4, false}, {0xE9C4, false}, {0xEA99, false}, {0xEB05, false}, {0xEB85, false},
                        {0x0014, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ZundaSim sim(kDevice, c.extended);
    sim.load_words(0, {c.word, 0xF000});
    sim.reset();
    const ZundaSim::Result r = sim.resume(1);
    EXPECT_EQ(r.stop, Stop::Fault);
    EXPECT_NE(r.fault.find("invalid opcode"), std::string::npos) << r.fault;
  }
}

// ---------------------------------------------------------------------------
// Loading

class ZundaSimLoad : public TempDirTest {};

TEST_F(ZundaSimLoad, HexRecordsWithExtendedAddresses) {
  // MOVLW 0x2A; SLEEP at 0, and a byte at 0x300001 behind an extended
  // linear address record.
  write_file(path("p.hex"),
             ":040000002A0E0300C1\r\n"
             ":020000040030CA\r\n"
             ":01000100A559\r\n"
             ":00000001FF\r\n");
  ZundaSim sim(kDevice);
  ASSERT_TRUE(sim.load_hex(path("p.hex"))) << sim.error();
  EXPECT_EQ(sim.program(0x300001), 0xA5);
  const ZundaSim::Result r = sim.run();
  EXPECT_EQ(r.stop, Stop::Sleep);
  EXPECT_EQ(sim.wreg(), 0x2A);

  write_file(path("bad.hex"), ":040000002A0E0300C2\r\n:00000001FF\r\n");
  EXPECT_FALSE(sim.load_hex(path("bad.hex")));
  EXPECT_NE(sim.error().find("checksum"), std::string::npos);
  EXPECT_FALSE(sim.load_hex(path("missing.hex")));
  EXPECT_FALSE(sim.load_executable(path("bad.hex")));
}

TEST(ZundaSimDevice, RefusesDevicesOfOtherCores) {
  EXPECT_THROW(ZundaSim("MRVA01"), std::invalid_argument);
  EXPECT_THROW(ZundaSim("nothing"), std::invalid_argument);
}

}  // namespace
}  // namespace zvtest
