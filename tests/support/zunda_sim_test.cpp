// The simulator of the Zunda core on hand-made programs: each test encodes a
// few words through the device database, sets registers, runs and checks
// memory, registers and flags against the core's definition.

#include "zunda_sim.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "LanguageToolShared/mginst.h"
#include "testsupport.h"

namespace zvtest {
namespace {

using namespace zsfr;
using Stop = ZundaSim::Stop;

constexpr const char* kDevice = "ZNDQ09X";

// One instruction word with its operands, in assembly-language order.
uint16_t op(int type, uint32_t one = 0, uint32_t two = 0, uint32_t three = 0) {
  uint16_t word = 0;
  setInstType(&word, type, _Zunda);
  setOperandOne(&word, one, _Zunda);
  setOperandTwo(&word, two, _Zunda);
  setOperandThree(&word, three, _Zunda);
  return word;
}
uint16_t word2(uint32_t bits) { return static_cast<uint16_t>(0xF000 | (bits & 0xFFF)); }
// The two words of MOVFF, GOTO and CALL.
std::vector<uint16_t> movff(uint32_t from, uint32_t to) { return {op(MOVFF, from), word2(to)}; }
std::vector<uint16_t> call(uint32_t address, int fast = 0) {
  return {op(CALL, (address / 2) & 0xFF, fast), word2((address / 2) >> 8)};
}

constexpr uint16_t F = 1, W = 0;        // destination
constexpr uint16_t ACCESS = 0, BANKED = 1;
const uint16_t kSleep = op(SLEEP);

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
  int type;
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
      {"ADDWF into the sign bit", ADDWF, 0x7F, 0x01, 0, 0x80, DC | OV | N},
      {"ADDWF wrapping to zero", ADDWF, 0xFF, 0x01, 0, 0x00, C | DC | Z},
      {"ADDWF two negatives", ADDWF, 0x80, 0x80, 0, 0x00, C | Z | OV},
      {"ADDWFC adds the carry", ADDWFC, 0x00, 0x0F, C, 0x10, DC},
      {"ADDWFC without carry", ADDWFC, 0x01, 0x0F, 0, 0x10, DC},
      {"SUBWF with borrow", SUBWF, 0x07, 0x05, 0, 0xFE, N},
      {"SUBWF overflow", SUBWF, 0x01, 0x80, 0, 0x7F, C | OV},
      {"SUBWF equal", SUBWF, 0x33, 0x33, 0, 0x00, C | DC | Z},
      {"SUBWFB borrow in", SUBWFB, 0x00, 0x00, 0, 0xFF, N},
      {"SUBWFB no borrow in", SUBWFB, 0x00, 0x00, C, 0x00, C | DC | Z},
      {"SUBWFB 0x80-0x7F with borrow", SUBWFB, 0x7F, 0x80, 0, 0x00, C | Z | OV},
      {"SUBFWB W minus f", SUBFWB, 0x10, 0x01, C, 0x0F, C},
      {"SUBFWB with borrow", SUBFWB, 0x10, 0x10, 0, 0xFF, N},
      {"INCF wraps", INCF, 0x00, 0xFF, 0, 0x00, C | DC | Z},
      {"INCF overflow", INCF, 0x00, 0x7F, 0, 0x80, DC | OV | N},
      {"DECF from zero borrows", DECF, 0x00, 0x00, C, 0xFF, N},
      {"DECF to zero", DECF, 0x00, 0x01, 0, 0x00, C | DC | Z},
      {"DECF overflow", DECF, 0x00, 0x80, 0, 0x7F, C | OV},
      {"RRCF carry out", RRCF, 0x00, 0x01, 0, 0x00, C | Z},
      {"RRCF carry in", RRCF, 0x00, 0x02, C, 0x81, N},
      {"RLCF both ways", RLCF, 0x00, 0x80, C, 0x01, C},
      {"RLNCF keeps C", RLNCF, 0x00, 0x81, C, 0x03, C},
      {"RRNCF", RRNCF, 0x00, 0x01, 0, 0x80, N},
      {"COMF", COMF, 0x00, 0xFF, C | OV, 0x00, C | OV | Z},
      {"ANDWF keeps C and OV", ANDWF, 0x0F, 0xF0, C | OV | DC, 0x00, C | OV | DC | Z},
      {"IORWF", IORWF, 0x80, 0x01, 0, 0x81, N},
      {"XORWF", XORWF, 0xFF, 0xFF, 0, 0x00, Z},
      {"MOVF sets Z and N only", MOVF, 0x00, 0x80, C, 0x80, C | N},
      {"SWAPF sets nothing", SWAPF, 0x00, 0x12, Z, 0x21, Z},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.what);
    // op f,F,BANKED on 0x110; the same with the result to W.
    Machine m({{op(MOVLB, 1), op(c.type, 0x10, F, BANKED), op(c.type, 0x11, W, BANKED), kSleep}});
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
      {"ADDLW", op(ADDLW, 0x01), 0xFF, 0, 0, 0x00, 0, C | DC | Z},
      {"SUBLW k - W borrows", op(SUBLW, 0x02), 0x03, 0, 0, 0xFF, 0, N},
      {"SUBLW k - W", op(SUBLW, 0x10), 0x01, 0, 0, 0x0F, 0, C},
      {"ANDLW", op(ANDLW, 0x0F), 0xF0, 0, C, 0x00, 0, C | Z},
      {"XORLW", op(XORLW, 0x80), 0x00, 0, 0, 0x80, 0, N},
      {"IORLW", op(IORLW, 0x00), 0x00, 0, 0, 0x00, 0, Z},
      {"MOVLW sets nothing", op(MOVLW, 0x00), 0x55, 0, N, 0x00, 0, N},
      {"NEGF of 0x80 overflows", op(NEGF, 0x10, BANKED), 0, 0x80, 0, 0, 0x80, DC | OV | N},
      {"NEGF of zero", op(NEGF, 0x10, BANKED), 0, 0x00, 0, 0, 0x00, C | DC | Z},
      {"NEGF of one", op(NEGF, 0x10, BANKED), 0, 0x01, C, 0, 0xFF, N},
      {"NEGF of 0x10", op(NEGF, 0x10, BANKED), 0, 0x10, 0, 0, 0xF0, DC | N},
      {"CLRF sets Z only", op(CLRF, 0x10, BANKED), 0, 0x55, C | N, 0, 0x00, C | N | Z},
      {"SETF sets nothing", op(SETF, 0x10, BANKED), 0, 0x00, Z, 0, 0xFF, Z},
      {"MOVWF", op(MOVWF, 0x10, BANKED), 0x42, 0x00, 0, 0x42, 0x42, 0},
      {"DAW after 0x15+0x27", op(DAW), 0x3C, 0, 0, 0x42, 0, 0},
      {"DAW with digit carry", op(DAW), 0x11, 0, DC, 0x17, 0, DC},
      {"DAW past 99", op(DAW), 0x9A, 0, 0, 0x00, 0, C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m({{op(MOVLB, 1), c.word, kSleep}});
    m.inputs(c.w, c.status_in, {{0x110, c.f}});
    ASSERT_EQ(m.run().stop, Stop::Sleep);
    m.expect(c.w_out, c.status_out, 0x110, c.f_out);
  }
}

TEST(ZundaSimFlags, MultiplyIntoProd) {
  Machine m({{op(MULLW, 0xFF), op(MOVWF, PRODL & 0xFF, ACCESS), op(MULWF, 0x10, BANKED), kSleep}});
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
  Machine m({{op(CLRF, STATUS & 0xFF, ACCESS), kSleep, op(MOVWF, STATUS & 0xFF, ACCESS), kSleep}});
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
      {"BTFSC bit clear", op(BTFSC, 0x10, 3, BANKED), 0xF7, 0, true},
      {"BTFSC bit set", op(BTFSC, 0x10, 3, BANKED), 0x08, 0, false},
      {"BTFSS bit set", op(BTFSS, 0x10, 7, BANKED), 0x80, 0, true},
      {"BTFSS bit clear", op(BTFSS, 0x10, 7, BANKED), 0x7F, 0, false},
      {"CPFSEQ equal", op(CPFSEQ, 0x10, BANKED), 0x42, 0x42, true},
      {"CPFSEQ unequal", op(CPFSEQ, 0x10, BANKED), 0x42, 0x43, false},
      {"CPFSGT is unsigned", op(CPFSGT, 0x10, BANKED), 0x80, 0x7F, true},
      {"CPFSGT equal", op(CPFSGT, 0x10, BANKED), 0x80, 0x80, false},
      {"CPFSLT is unsigned", op(CPFSLT, 0x10, BANKED), 0x01, 0xFF, true},
      {"CPFSLT greater", op(CPFSLT, 0x10, BANKED), 0xFF, 0x01, false},
      {"TSTFSZ zero", op(TSTFSZ, 0x10, BANKED), 0x00, 0, true},
      {"TSTFSZ nonzero", op(TSTFSZ, 0x10, BANKED), 0x01, 0, false},
      {"DECFSZ to zero", op(DECFSZ, 0x10, F, BANKED), 0x01, 0, true},
      {"DECFSZ not zero", op(DECFSZ, 0x10, F, BANKED), 0x00, 0, false},
      {"DCFSNZ not zero", op(DCFSNZ, 0x10, F, BANKED), 0x00, 0, true},
      {"DCFSNZ to zero", op(DCFSNZ, 0x10, F, BANKED), 0x01, 0, false},
      {"INCFSZ to zero", op(INCFSZ, 0x10, F, BANKED), 0xFF, 0, true},
      {"INFSNZ not zero", op(INFSNZ, 0x10, F, BANKED), 0x00, 0, true},
      {"INFSNZ to zero", op(INFSNZ, 0x10, F, BANKED), 0xFF, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // test; MOVFF 0x111 -> 0x112 (two words); SLEEP
    Machine m({{op(MOVLB, 1), c.test}, movff(0x111, 0x112), {kSleep}});
    m.inputs(c.w, 0, {{0x110, c.f}, {0x111, 0x5A}});
    const ZundaSim::Result r = m.run();
    ASSERT_EQ(r.stop, Stop::Sleep) << r.fault;
    EXPECT_EQ(r.instructions, c.skips ? 3u : 4u);
    EXPECT_EQ(m.sim.data(0x112), c.skips ? 0x00 : 0x5A);
    EXPECT_EQ(m.sim.status(), 0) << "skips set no flag";
  }
}

TEST(ZundaSimControl, ConditionalBranchesTestTheirFlag) {
  struct Case {
    int type;
    uint8_t taken_status;
  };
  const Case cases[] = {{BC, C}, {BNC, 0}, {BZ, Z}, {BNZ, 0}, {BN, N}, {BNN, 0}, {BOV, OV}, {BNOV, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(getInstName(c.type));
    const uint8_t all = C | Z | N | OV;
    for (const bool taken : {true, false}) {
      // 0: Bcc +1 -> 4; 2: SLEEP; 4: MOVLW 1; 6: SLEEP
      Machine m({{op(c.type, 1), kSleep, op(MOVLW, 1), kSleep}});
      const bool wants_set = c.taken_status != 0;
      const uint8_t flag = c.type == BC || c.type == BNC     ? C
                           : c.type == BZ || c.type == BNZ   ? Z
                           : c.type == BN || c.type == BNN   ? N
                                                             : OV;
      m.sim.set_status(static_cast<uint8_t>((taken == wants_set) ? all : all & ~flag));
      ASSERT_EQ(m.run().stop, Stop::Sleep);
      EXPECT_EQ(m.sim.wreg(), taken ? 1 : 0);
    }
  }
}

TEST(ZundaSimControl, BranchesAndGotoBackwardsAndToThemselves) {
  // 0: MOVLW 3; 2: DECF WREG; 4: BNZ -2 (back to 2); 6: BRA +1; 8: SLEEP;
  // 10: GOTO 14; 14: BRA -1 (itself)
  Machine m({{op(MOVLW, 3), op(DECF, WREG & 0xFF, W, ACCESS), op(BNZ, 0xFE), op(BRA, 1), kSleep},
             {op(GOTO, 7), word2(0)},
             {op(BRA, 0x7FF)}});
  const ZundaSim::Result r = m.run();
  EXPECT_EQ(r.stop, Stop::SelfBranch);
  EXPECT_EQ(m.sim.pc(), 14u);
  EXPECT_EQ(r.instructions, 1u + 3 * 2 + 1 + 1 + 1);

  Machine self({{op(GOTO, 0), word2(0)}});
  EXPECT_EQ(self.run().stop, Stop::SelfBranch);
}

TEST(ZundaSimControl, CallsReturnsAndTheReturnStack) {
  // 0: CALL 0x20; 4: RCALL +1 (to 8); 6: SLEEP; 8: RETLW 7
  // 0x20: MOVLW 1; RETURN
  Machine m({{call(0x20)}, {op(RCALL, 1), kSleep, op(RETLW, 7)}});
  m.sim.load_words(0x20, {op(MOVLW, 1), op(MOVF, STKPTR & 0xFF, W, ACCESS), op(RETURN, 0)});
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
  Machine tos({{op(RCALL, 2), kSleep, op(MOVLW, 9), op(MOVLW, 0x0C), op(MOVWF, TOSL & 0xFF, ACCESS), op(RETURN, 0),
                op(SLEEP)}});
  ASSERT_EQ(tos.run().stop, Stop::Sleep);
  EXPECT_EQ(tos.sim.pc(), 0x0Eu);
  EXPECT_EQ(tos.sim.wreg(), 0x0C);
}

TEST(ZundaSimControl, ReturnStackOverAndUnderflowAreFaults) {
  Machine deep({{op(RCALL, 0x7FF)}});  // calls itself for ever
  ZundaSim::Result r = deep.run();
  EXPECT_EQ(r.stop, Stop::Fault);
  EXPECT_NE(r.fault.find("overflow"), std::string::npos);
  EXPECT_EQ(r.instructions, 32u);
  EXPECT_EQ(deep.sim.stack_depth(), 31);
  EXPECT_EQ(deep.sim.data(STKPTR) & 0x80, 0x80);

  Machine shallow({{op(RETURN, 0)}});
  r = shallow.run();
  EXPECT_EQ(r.stop, Stop::Fault);
  EXPECT_NE(r.fault.find("underflow"), std::string::npos);
}

TEST(ZundaSimControl, FastCallAndReturnRestoreWStatusAndBsr) {
  // 0: MOVLW 5; CALL 0x20,FAST; SLEEP. 0x20: MOVLB 3; MOVLW 0; RETURN FAST
  Machine m({{op(MOVLW, 5)}, call(0x20, 1), {kSleep}});
  m.sim.load_words(0x20, {op(MOVLB, 3), op(ADDLW, 0xFB), op(RETURN, 1)});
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
    Machine m({{op(MOVLW, 1), op(MOVWF, PCLATH & 0xFF, ACCESS), op(MOVLW, index), op(GOTO, 0x80), word2(0)}});
    m.sim.load_words(0x100, {op(RLNCF, WREG & 0xFF, W, ACCESS), op(ADDWF, PCL & 0xFF, F, ACCESS), op(BRA, 3),
                             op(BRA, 4), op(BRA, 5), op(RETLW, 0), op(MOVLW, 10), kSleep, op(MOVLW, 11), kSleep,
                             op(MOVLW, 12), kSleep});
    ASSERT_EQ(m.run().stop, Stop::Sleep);
    EXPECT_EQ(m.sim.wreg(), 10 + index);
  }
  // Reading PCL latches the high bytes of the PC into PCLATH and PCLATU.
  Machine m({{op(GOTO, 0x81), word2(0x100)}});  // 0x20102
  m.sim.load_words(0x20102, {op(MOVF, PCL & 0xFF, W, ACCESS), kSleep});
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
  Machine plain({{op(ADDFSR, 0, 1)}}, false);
  EXPECT_EQ(plain.run().stop, Stop::Fault);

  Machine loop({{op(NOP), op(BRA, 0x7FE)}});
  r = loop.run(101);
  EXPECT_EQ(r.stop, Stop::Budget);
  EXPECT_EQ(r.instructions, 101u);
}

// ---------------------------------------------------------------------------
// Data addressing

TEST(ZundaSimData, BankedAccessAndIndexedOperands) {
  // MOVLB 2; MOVWF 0x10,BANKED; MOVWF 0x70,ACCESS; MOVWF 0x85,ACCESS;
  // MOVWF 0x05,ACCESS (indexed from FSR2 in extended mode); SLEEP
  const std::initializer_list<std::vector<uint16_t>> code = {{op(MOVLB, 2), op(MOVWF, 0x10, BANKED),
                                                              op(MOVWF, 0x70, ACCESS), op(MOVWF, 0x85, ACCESS),
                                                              op(MOVWF, 0x05, ACCESS), kSleep}};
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
  Machine bits({{op(BSF, 0x5F, 0, ACCESS), op(BSF, 0x60, 1, ACCESS), kSleep}});
  bits.sim.set_fsr(2, 0x400);
  ASSERT_EQ(bits.run().stop, Stop::Sleep);
  EXPECT_EQ(bits.sim.data(0x45F), 0x01);
  EXPECT_EQ(bits.sim.data(0x060), 0x02);
}

TEST(ZundaSimData, IndirectRegistersMoveTheirPointer) {
  Machine m({{op(MOVF, POSTINC0 & 0xFF, W, ACCESS),  // W = [0x100], FSR0 0x101
              op(MOVWF, PREINC0 & 0xFF, ACCESS),     // FSR0 0x102, [0x102] = W
              op(INCF, POSTDEC0 & 0xFF, F, ACCESS),  // [0x102]++, FSR0 0x101 (one step)
              op(MOVLW, 0xFF),                       // W = -1
              op(MOVF, PLUSW0 & 0xFF, W, ACCESS),    // W = [0x100]
              op(ADDWF, INDF0 & 0xFF, F, ACCESS),    // [0x101] += W
              kSleep}});
  m.sim.set_fsr(0, 0x100);
  m.inputs(0, 0, {{0x100, 0x21}, {0x101, 0x01}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.fsr(0), 0x101);
  EXPECT_EQ(m.sim.wreg(), 0x21);
  m.expect_data({{0x102, 0x22}, {0x101, 0x22}});
}

TEST(ZundaSimData, PlusWTakesWAsSignedAndPointersWrapAtTwelveBits) {
  Machine m({{op(MOVLW, 0x80), op(MOVFF, PLUSW1 & 0xFFF), word2(0x050), op(MOVLW, 0x7F), op(MOVFF, PLUSW1 & 0xFFF),
              word2(0x051), op(MOVWF, POSTDEC2 & 0xFF, ACCESS), kSleep}});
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
  Machine m({movff(0x010, POSTINC1), movff(0x011, POSTINC1), {op(MOVF, POSTDEC1 & 0xFF, F, ACCESS)},
             movff(POSTDEC1, 0x021), movff(INDF1, 0x020), {kSleep}});
  m.sim.set_fsr(1, 0xE00);
  m.inputs(0, 0, {{0x010, 0x34}, {0x011, 0x12}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.data_value(0xE00, 2), 0x1234u);
  EXPECT_EQ(m.sim.data_value(0x020, 2), 0x1234u);
  EXPECT_EQ(m.sim.fsr(1), 0xE00);
}

TEST(ZundaSimData, RegistersKeepTheirImplementedBits) {
  Machine m({{op(SETF, BSR & 0xFF, ACCESS), op(SETF, FSR0H & 0xFF, ACCESS), op(SETF, TBLPTRU & 0xFF, ACCESS),
              op(MOVLB, 0xFF), kSleep}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.bsr(), 0x0F);
  EXPECT_EQ(m.sim.data(FSR0H), 0x0F);
  EXPECT_EQ(m.sim.data(TBLPTRU), 0x3F);
}

// ---------------------------------------------------------------------------
// Extended instructions

TEST(ZundaSimExtended, FsrArithmeticAndLinkReturns) {
  // LFSR 1,0xE10; ADDFSR 1,63; SUBFSR 0,1; CALL 0x40; SLEEP
  // 0x40: SUBULNK 4 (FSR2 -= 4, return)
  Machine m({{op(LFSR, 1, 0x0E), 0xF010, op(ADDFSR, 1, 63), op(SUBFSR, 0, 1)}, call(0x40), {kSleep}});
  m.sim.load_words(0x40, {op(SUBULNK, 4)});
  m.sim.set_fsr(2, 0x123);
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.fsr(1), 0xE4F);
  EXPECT_EQ(m.sim.fsr(0), 0xFFF);
  EXPECT_EQ(m.sim.fsr(2), 0x11F);
  EXPECT_EQ(m.sim.stack_depth(), 0);

  Machine up({call(0x40), {kSleep}});
  up.sim.load_words(0x40, {op(ADDULNK, 63)});
  up.sim.set_fsr(2, 0x100);
  ASSERT_EQ(up.run().stop, Stop::Sleep);
  EXPECT_EQ(up.sim.fsr(2), 0x13F);
}

TEST(ZundaSimExtended, StackMovesAndPushl) {
  // MOVSF [2], 0x030; MOVSS [0x7F], [3]; PUSHL 0x99; SLEEP
  Machine m({{op(MOVSF, 2), word2(0x030), op(MOVSS, 0x7F), word2(3), op(PUSHL, 0x99), kSleep}});
  m.sim.set_fsr(2, 0x200);
  m.inputs(0, 0, {{0x202, 0x5C}, {0x27F, 0x6D}});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  m.expect_data({{0x030, 0x5C}, {0x203, 0x6D}, {0x200, 0x99}});
  EXPECT_EQ(m.sim.fsr(2), 0x1FF);

  // MOVSF to POSTINC1 pushes a frame byte on the software stack.
  Machine push({{op(MOVSF, 1), word2(POSTINC1), kSleep}});
  push.sim.set_fsr(2, 0x100);
  push.sim.set_fsr(1, 0x180);
  push.sim.set_data(0x101, 0x42);
  ASSERT_EQ(push.run().stop, Stop::Sleep);
  EXPECT_EQ(push.sim.data(0x180), 0x42);
  EXPECT_EQ(push.sim.fsr(1), 0x181);
}

TEST(ZundaSimExtended, CallwJumpsThroughPclathAndW) {
  // MOVLW 1; MOVWF PCLATH; MOVLW 0x20; CALLW; SLEEP. 0x120: RETLW 3
  Machine m({{op(MOVLW, 1), op(MOVWF, PCLATH & 0xFF, ACCESS), op(MOVLW, 0x20), op(CALLW), kSleep}});
  m.sim.load_words(0x120, {op(RETLW, 3)});
  ASSERT_EQ(m.run().stop, Stop::Sleep);
  EXPECT_EQ(m.sim.wreg(), 3);
  EXPECT_EQ(m.sim.pc(), 0x0Au);
}

// ---------------------------------------------------------------------------
// Table reads

TEST(ZundaSimTable, ReadsProgramMemoryInEveryMode) {
  // TBLPTR = 0x40; TBLRD*+; MOVFF TABLAT,0x10; TBLRD*; MOVFF TABLAT,0x11;
  // TBLRD+*; MOVFF TABLAT,0x12; TBLRD*-; TBLRD*; MOVFF TABLAT,0x13
  Machine m({{op(TBLRDPOSTINC)}, movff(TABLAT, 0x10), {op(TBLRD)}, movff(TABLAT, 0x11), {op(TBLRDPREINC)},
             movff(TABLAT, 0x12), {op(TBLRDPOSTDEC), op(TBLRD)}, movff(TABLAT, 0x13), {op(TBLWTPOSTINC), kSleep}});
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
  Machine m({{op(BSF, INTCON & 0xFF, 7, ACCESS), op(NOP), op(NOP), kSleep}});
  m.sim.load_words(0x08, {op(MOVLW, 0x55), op(MOVLB, 7), op(INCF, 0x10, F, BANKED), op(RETFIE, 1)});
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
  Machine low({{op(NOP), op(BSF, INTCON & 0xFF, 6, ACCESS), op(NOP), kSleep}});
  low.sim.load_words(0x18, {op(MOVLW, 0x66), op(RETFIE, 0)});
  low.sim.set_data(RCON, 0x80);
  low.sim.set_data(INTCON, 0x80);
  low.sim.raise_interrupt(false);
  ASSERT_EQ(low.run().stop, Stop::Sleep);
  EXPECT_EQ(low.sim.wreg(), 0x66);
  EXPECT_EQ(low.sim.data(INTCON) & 0xC0, 0xC0);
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
