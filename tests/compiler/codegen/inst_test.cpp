// Instruction records: what each constructor builds, its text form, and the
// rules for access bits, byte-sized literals and section operands.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cg_support.h"
#include "compiler/codegen/inst.h"

namespace {

// The symbol is static, so the tests that ask for it share one object. Forms that take it print 1
// as their access bit, as in "movwf x + 1, 1".
symbol_t* banked() {
  static symbol_t* x = cgtest::variable("x");
  return x;
}
// The second argument of true makes this a symbol in access RAM. The same constructors then print
// an access bit of 0, as in "mulwf REG, 0", without being told so by the caller.
symbol_t* near_reg() {
  static symbol_t* r = cgtest::variable("REG", true);
  return r;
}
// The section constructors take this symbol but stop with an internal error on an ordinary
// variable such as x.
symbol_t* section() {
  static symbol_t* s = cgtest::variable(".udata_mod");
  return s;
}

struct Case {
  const char* what;
  // Built while the table is initialised and handed over to the loop below, which frees it.
  inst* ins;
  const char* text;
  int opcode;
  int reloc0;  // relocation of a symbol operand 0 or 1, 0 when none
};

TEST(InstRecords, ConstructorsBuildTheirOperandsAndText) {
  symbol_t* x = banked();
  symbol_t* r = near_reg();
  // Literals follow two rules. Most are cut to their low byte: MOVLW(0x1FF) is 511 and prints 255,
  // PUSHL(0x123) keeps 0x23 and prints 35, and an indexed slot 0x10C becomes 12. ANDLW keeps its
  // whole value, so 0x1F0 prints 496. SUBFSR(2, 0x141) prints 65, which shows a cut to eight bits
  // and not to six.
  const Case cases[] = {
      {"opWF banked", izu_opWF(ADDWF, x, 2, 1), "addwf x + 2, 1, 1", ADDWF, RELOCT_F},
      {"opWF access RAM", izu_opWF(MOVF, r, 0, 0), "movf REG, 0, 0", MOVF, RELOCT_F},
      {"movwf", izu_MOVWF(x, 1), "movwf x + 1, 1", MOVWF, RELOCT_F},
      {"mulwf", izu_MULWF(r, 0), "mulwf REG, 0", MULWF, RELOCT_F},
      {"tstfsz", izu_TSTFSZ(x, 0), "tstfsz x, 1", TSTFSZ, RELOCT_F},
      {"cpfseq", izu_CPFSEQ(x, 0), "cpfseq x, 1", CPFSEQ, RELOCT_F},
      {"btfsc", izu_BTFSC(x, 0, 7), "btfsc x, 7, 1", BTFSC, RELOCT_F},
      {"setf", izu_SETF(x, 0), "setf x, 1", SETF, RELOCT_LOW},
      {"clrf", izu_CLRF(r, 3), "clrf REG + 3, 0", CLRF, RELOCT_LOW},
      {"negf", izu_NEGF(x, 0), "negf x, 1", NEGF, RELOCT_LOW},
      {"bsf", izu_BSF(x, 0, 2), "bsf x, 2, 1", BSF, RELOCT_LOW},
      {"btg", izu_BTG(r, 0, 5), "btg REG, 5, 0", BTG, RELOCT_LOW},
      {"opWF_idx", izu_opWF_idx(XORWF, 12, 0), "xorwf 12, 0, 0", XORWF, 0},
      {"opWF_idx keeps bytes", izu_opWF_idx(XORWF, 0x10C, 1), "xorwf 12, 1, 0", XORWF, 0},
      {"clrf_idx", izu_CLRF_idx(4), "clrf 4, 0", CLRF, 0},
      {"btfsc_idx", izu_BTFSC_idx(3, 7), "btfsc 3, 7, 0", BTFSC, 0},
      {"movlw byte", izu_MOVLW(0x1FF), "movlw 255", MOVLW, 0},
      {"movlw negative", izu_MOVLW(-1), "movlw 255", MOVLW, 0},
      {"andlw whole value", izu_ANDLW(0x1F0), "andlw 496", ANDLW, 0},
      {"pushl byte", izu_PUSHL(0x123), "pushl 35", PUSHL, 0},
      {"addfsr", izu_ADDFSR(1, 63), "addfsr 1, 63", ADDFSR, 0},
      {"subfsr", izu_SUBFSR(2, 0x141), "subfsr 2, 65", SUBFSR, 0},
      {"return", izu_RETURN(0), "return 0", RETURN, 0},
      {"retfie fast", izu_RETFIE(1), "retfie 1", RETFIE, 0},
      {"bnz backward", izu_BNZ(-3), "bnz -3", BNZ, 0},
      {"rcall", izu_RCALLliteral(5), "rcall 5", RCALL, 0},
      {"callw", izu_CALLW(), "callw", CALLW, 0},
      {"table read", izu_TBLRDPOSTINC(), "tblrdpostinc", TBLRDPOSTINC, 0},
      {"laddrl", izu_LADDRL(x, 0), "movlw x", MOVLW, RELOCT_LOW},
      {"laddrh", izu_LADDRH(x, 0), "movlw high( x )", MOVLW, RELOCT_HIGH},
      {"laddru offset", izu_LADDRU(x, 4), "movlw upper( x + 4 )", MOVLW, RELOCT_UPPER},
      {"addlw address", izu_ADDLWADDRH(x, 0), "addlw high( x )", ADDLW, RELOCT_HIGH},
      {"sublw address", izu_SUBADDRL(x, 0), "sublw x", SUBLW, RELOCT_LOW},
      {"pushl address", izu_PUSHLADDRU(x, 0), "pushl upper( x )", PUSHL, RELOCT_UPPER},
      {"section end", izu_LSCNENDH(section(), 0), "movlw .udata_mod", MOVLW, RELOCT_SCNEND_HIGH},
      {"section size", izu_LSCNSIZEL(section(), 0), "movlw .udata_mod", MOVLW, RELOCT_SCNSZ_LOW},
      {"banksel", izu_BANKSEL(x, 1), "movlb high( x + 1 )", MOVLB, RELOCT_HIGH},
      {"call", izu_CALL(x, 0, 0), "call x, 0", CALL, RELOCT_CALL},
      {"call second word", izu_CALL2(x, 0), "word2 x", WORD2, RELOCT_CALL2},
      {"goto", izu_GOTO(x, 0), "goto x", GOTO, RELOCT_GOTO},
      {"goto second word", izu_GOTO2(x, 0), "word2 x", WORD2, RELOCT_CALL2},
      {"lfsr", izu_LFSR(x, 2, 0), "lfsr 0, x + 2", LFSR, RELOCT_LFSR1},
      {"lfsr second word", izu_LFSR2(x, 2), "word2 x + 2", WORD2, RELOCT_LFSR2},
      {"lfsr section end", izu_LFSRSCNEND(section(), 0, 0), "lfsr 0, .udata_mod", LFSR, RELOCT_SCNEND_LFSR1},
      {"movff", izu_MOVFF(x, 1), "movff x + 1", MOVFF, RELOCT_FF1},
      {"movff second word", izu_MOVFF2(x, 1, r, 0), "word2 REG", WORD2, RELOCT_FF2},
      {"movsf", izu_MOVSF(0x105), "movsf 5", MOVSF, 0},
      {"movsf second word", izu_MOVSF2(5, x, 0), "word2 x", WORD2, RELOCT_FF2},
      {"movss second word", izu_MOVSS2(5, 9), "word2 9", WORD2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ownership is taken before the checks, so a record is released at the end of its round even
    // when an expectation fails.
    std::unique_ptr<inst, void (*)(inst*)> owned(c.ins, inst_free);
    // The std::string on the right makes this a comparison of characters. Two char pointers would
    // be compared by address.
    EXPECT_EQ(inst_print(c.ins), std::string(c.text));
    EXPECT_EQ(c.ins->opcode, c.opcode);
    EXPECT_EQ(c.ins->is_inline_asm, 0);
    int reloc = 0;
    // The symbol is not always operand 0: lfsr has the register number there and the symbol in
    // operand 1. Records without a symbol leave reloc at 0, which is what their rows expect.
    for (const inst_operand& op : c.ins->operand)
      if (op.type == SYMBOL_OP) reloc = op.reloc_type;
    EXPECT_EQ(reloc, c.reloc0);
  }
}

TEST(InstRecords, UpperRelocationOnALaterOperandIsBracketed) {
  inst* ins = izu_LFSR(banked(), 0, 2);
  // Set by hand because izu_LFSR gives this operand RELOCT_LFSR1, which prints without brackets.
  ins->operand[1].reloc_type = RELOCT_UPPER;
  EXPECT_STREQ(inst_print(ins), "lfsr 2, upper( x )");
  inst_free(ins);
}

TEST(InstRecords, CallAndGotoLiteralsPrintAsByteAddresses) {
  // Assembled field by field to get a literal target, where izu_CALL takes a symbol. Operand 1
  // gets only a type, so the printed 0 relies on inst_create clearing the value.
  inst* call = inst_create();
  call->opcode = CALL;
  call->operand[0].type = LITERAL_OP;
  call->operand[0].data.literal = 0x100;
  call->operand[1].type = LITERAL_OP;
  // The literal counts words and the text shows bytes: 0x100 is 256 words, printed as 512.
  EXPECT_STREQ(inst_print(call), "call 512, 0");
  // Only the opcode changes, which proves that the doubling depends on it. The same 256 now prints
  // as it stands.
  call->opcode = RCALL;
  EXPECT_STREQ(inst_print(call), "rcall 256, 0");
  inst_free(call);
}

TEST(InstRecords, CopiesAreEqualAndIndependent) {
  inst* a = izu_MOVFF2(banked(), 0, near_reg(), 3);
  // The sources differ, x + 0 against REG + 7, while the destination REG + 3 is the same. The
  // memcmp covers the whole record, so a constructor must also leave unused operands and union
  // bytes in a fixed state.
  inst* b = izu_MOVFF2(near_reg(), 7, near_reg(), 3);
  // The second word carries only the destination.
  EXPECT_EQ(0, std::memcmp(a, b, sizeof(inst)));
  inst* c = inst_copy(a);
  // Changing the copy's offset to 9 must leave the 3 in the original. A copy that shared its
  // operands would fail here.
  c->operand[0].data.symbol.offset = 9;
  EXPECT_EQ(a->operand[0].data.symbol.offset, 3);
  inst_free(a);
  inst_free(b);
  inst_free(c);
}

TEST(InstRecordsDeathTest, SectionFormsRefuseOrdinarySymbols) {
  // The constructor runs in the death test's child process, so this process has no record to free.
  EXPECT_DEATH(izu_LSCNENDL(banked(), 0), "Internal compiler error");
  EXPECT_DEATH(izu_LFSRSCNEND2(banked(), 0), "Internal compiler error");
}

}  // namespace
