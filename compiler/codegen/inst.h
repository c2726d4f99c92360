#pragma once
// Instruction records: one `inst` per program-memory word of the Zundar core.
// A two-word instruction (CALL, GOTO, LFSR, MOVFF, MOVSF, MOVSS) is two
// records, the second with the instruction-type code WORD2 and the operand
// that the second word carries. The izu_ constructors build one form each;
// the emission templates wrap the records into OC_INST output-code nodes, the
// optimiser edits them and the object writer encodes them.
//
// Opcodes are the instruction-type codes of the device database
// (LanguageToolShared/inst_type.h: ADDFSR .. XORWF, WORD2, BANKSEL).

#include <cstddef>
#include <cstdint>

#include "LanguageToolShared/mginst.h"
#include "LanguageToolShared/reloc_type.h"

struct symbol_t;

// Kinds of an operand.
enum inst_operand_type : int32_t {
  NO_OP = 0,
  SYMBOL_OP = 1,
  LITERAL_OP = 2,
};

// The relocation field of an operand that carries no relocatable symbol
// (the device database's -1 kept in 16 bits).
inline constexpr uint16_t RELOCT_NONE = 0xFFFF;

// The symbol and offset of a SYMBOL_OP operand. Packed, and the operand
// and the record with it, so that a record is 64 bytes instead of 80: a
// module's code is held as these records until its object file is written,
// and their size is much of the compiler's memory. The compiler reads and
// writes the packed pointer as it may lie (at a multiple of 4 bytes).
struct __attribute__((packed)) inst_symbol_ref {
  symbol_t* sym;   // SYMBOL_OP: the symbol referred to (not owned)
  int32_t offset;  // bytes added to the symbol's address
};

struct inst_operand {
  struct {
    inst_symbol_ref symbol;  // SYMBOL_OP
    int32_t literal;         // LITERAL_OP: the value
  } data;
  int16_t type;         // inst_operand_type
  uint16_t reloc_type;  // SYMBOL_OP: a RelocType code
};
static_assert(sizeof(inst_operand) == 20, "an operand is five 32-bit words");

// An instruction takes at most three operands (f, d, a and f, b, a).
inline constexpr int kInstOperands = 3;

// One instruction word. Made zero-filled: operands a constructor does not
// set have type NO_OP. Owned by the output-code node that holds it.
struct inst {
  int16_t opcode;         // instruction-type code; WORD2 for a second word
  uint8_t is_inline_asm;  // 1 when made from an in-line assembly statement
  inst_operand operand[kInstOperands];  // in the order of the assembly syntax
};
static_assert(sizeof(inst) == 64, "no padding but one byte in a record");

// A new zero-filled record; out of memory is the fatal message 101.
inst* inst_create();
// A new record equal to `ins`.
inst* inst_copy(const inst* ins);
// Frees a record made here (null is ignored).
void inst_free(inst* ins);

// The record as one line of assembly text, e.g. "movwf x + 1, 1" or
// "movlw high( tbl )". The text lives in a buffer that the next call
// overwrites.
const char* inst_print(const inst* ins);

// The RAM access bit of a file-register symbol: 0 when its type lies in
// access RAM (NEAR_RANGE), 1 when it is reached through BSR.
int inst_access_bit(const symbol_t* sym);

// Constructors. Arguments: sym a symbol, off a byte offset, d the
// destination bit (0 W, 1 F), b a bit number 0-7, k a literal, f an FSR
// number 0-2, s the fast bit, n a branch displacement in words, zs and zd
// offsets into the software stack frame. Where a constructor takes a symbol
// for a file register, its last operand is the access bit of
// inst_access_bit().

// Byte-oriented file-register forms. Some callers pass their bank flag as a
// further argument; it is not read (the access bit follows the symbol).
inst* izu_opWF(int opcode, symbol_t* sym, int32_t off, int d, int unused_banked = 0);
inst* izu_MOVWF(symbol_t* sym, int32_t off, int unused_banked = 0);
inst* izu_MULWF(symbol_t* sym, int32_t off);
inst* izu_TSTFSZ(symbol_t* sym, int32_t off);
inst* izu_CPFSLT(symbol_t* sym, int32_t off);
inst* izu_CPFSGT(symbol_t* sym, int32_t off);
inst* izu_CPFSEQ(symbol_t* sym, int32_t off);
inst* izu_BTFSC(symbol_t* sym, int32_t off, int b);
inst* izu_BTFSS(symbol_t* sym, int32_t off, int b);
inst* izu_SETF(symbol_t* sym, int32_t off, int unused_banked = 0);
inst* izu_CLRF(symbol_t* sym, int32_t off, int unused_banked = 0);
inst* izu_NEGF(symbol_t* sym, int32_t off, int unused_banked = 0);
inst* izu_BCF(symbol_t* sym, int32_t off, int b);
inst* izu_BSF(symbol_t* sym, int32_t off, int b);
inst* izu_BTG(symbol_t* sym, int32_t off, int b);

// Indexed-literal forms of the extended instruction set: k is the unsigned
// offset of a byte of the software stack frame from FSR2, kept as a byte;
// access bit 0.
inst* izu_opWF_idx(int opcode, int32_t k, int d);
inst* izu_SETF_idx(int32_t k);
inst* izu_CLRF_idx(int32_t k);
inst* izu_NEGF_idx(int32_t k);
inst* izu_MOVWF_idx(int32_t k);
inst* izu_MULWF_idx(int32_t k);
inst* izu_TSTFSZ_idx(int32_t k);
inst* izu_CPFSLT_idx(int32_t k);
inst* izu_CPFSGT_idx(int32_t k);
inst* izu_CPFSEQ_idx(int32_t k);
inst* izu_BCF_idx(int32_t k, int b);
inst* izu_BSF_idx(int32_t k, int b);
inst* izu_BTG_idx(int32_t k, int b);
inst* izu_BTFSS_idx(int32_t k, int b);
inst* izu_BTFSC_idx(int32_t k, int b);

// Literal forms.
inst* izu_opLW(int opcode, int32_t k);
inst* izu_MOVLW(int32_t k);  // keeps the low byte of k
inst* izu_ADDLW(int32_t k);
inst* izu_SUBLW(int32_t k);
inst* izu_ANDLW(int32_t k);
inst* izu_IORLW(int32_t k);
inst* izu_XORLW(int32_t k);
inst* izu_MULLW(int32_t k);
inst* izu_RETLW(int32_t k);
inst* izu_MOVLB(int32_t k);
inst* izu_PUSHL(int32_t k);    // low byte of k
inst* izu_ADDULNK(int32_t k);  // low byte of k
inst* izu_SUBULNK(int32_t k);  // low byte of k
inst* izu_ADDFSR(int f, int32_t k);  // f and k as unsigned bytes
inst* izu_SUBFSR(int f, int32_t k);
inst* izu_RETURN(int s);
inst* izu_RETFIE(int s);

// Relative branches and calls over a literal displacement n.
inst* izu_RCALLliteral(int32_t n);
inst* izu_BRA(int32_t n);
inst* izu_BZ(int32_t n);
inst* izu_BNZ(int32_t n);
inst* izu_BC(int32_t n);
inst* izu_BNC(int32_t n);
inst* izu_BOV(int32_t n);
inst* izu_BNOV(int32_t n);
inst* izu_BN(int32_t n);
inst* izu_BNN(int32_t n);

// Forms without operands.
inst* izu_CALLW();
inst* izu_NOP();
inst* izu_TBLRD();
inst* izu_TBLRDPOSTINC();
inst* izu_TBLRDPOSTDEC();
inst* izu_TBLRDPREINC();
inst* izu_TBLWT();
inst* izu_TBLWTPOSTINC();
inst* izu_TBLWTPOSTDEC();
inst* izu_TBLWTPREINC();

// Bytes of an address: MOVLW, ADDLW, ANDLW, IORLW, XORLW, SUBLW or PUSHL of
// the low, high or upper byte of sym + off (relocations RELOCT_LOW,
// RELOCT_HIGH, RELOCT_UPPER).
inst* izu_LADDRL(symbol_t* sym, int32_t off);
inst* izu_LADDRH(symbol_t* sym, int32_t off);
inst* izu_LADDRU(symbol_t* sym, int32_t off);
inst* izu_ADDLWADDRL(symbol_t* sym, int32_t off);
inst* izu_ADDLWADDRH(symbol_t* sym, int32_t off);
inst* izu_ADDLWADDRU(symbol_t* sym, int32_t off);
inst* izu_ANDLWADDRL(symbol_t* sym, int32_t off);
inst* izu_IORLWADDRL(symbol_t* sym, int32_t off);
inst* izu_XORLWADDRL(symbol_t* sym, int32_t off);
inst* izu_SUBADDRL(symbol_t* sym, int32_t off);
inst* izu_PUSHLADDRL(symbol_t* sym, int32_t off);
inst* izu_PUSHLADDRH(symbol_t* sym, int32_t off);
inst* izu_PUSHLADDRU(symbol_t* sym, int32_t off);

// Section end and size bytes: sym must name a section (its name begins with
// a period); any other symbol is an internal compiler error.
inst* izu_LSCNENDL(symbol_t* sym, int32_t off);
inst* izu_LSCNENDH(symbol_t* sym, int32_t off);
inst* izu_LSCNENDU(symbol_t* sym, int32_t off);
inst* izu_LSCNSIZEL(symbol_t* sym, int32_t off);
inst* izu_LSCNSIZEH(symbol_t* sym, int32_t off);
inst* izu_LSCNSIZEU(symbol_t* sym, int32_t off);

// MOVLB with the bank of sym + off (relocation RELOCT_HIGH).
inst* izu_BANKSEL(symbol_t* sym, int32_t off);

// Two-word instructions: the first-word constructor and its WORD2
// companion. The second-word constructors take the arguments of the whole
// instruction and use only those that the second word carries.
inst* izu_CALL(symbol_t* sym, int32_t off, int s);
inst* izu_CALL2(symbol_t* sym, int32_t off);
inst* izu_GOTO(symbol_t* sym, int32_t off);
inst* izu_GOTO2(symbol_t* sym, int32_t off);
inst* izu_LFSR(symbol_t* sym, int32_t off, int f);
inst* izu_LFSR2(symbol_t* sym, int32_t off);
inst* izu_LFSRSCNEND(symbol_t* sym, int32_t off, int f);
inst* izu_LFSRSCNEND2(symbol_t* sym, int32_t off);
inst* izu_MOVFF(symbol_t* src, int32_t srcoff);
inst* izu_MOVFF2(symbol_t* src, int32_t srcoff, symbol_t* dst, int32_t dstoff);
inst* izu_MOVSF(int32_t zs);  // zs and zd kept as bytes
inst* izu_MOVSF2(int32_t zs, symbol_t* dst, int32_t dstoff);
inst* izu_MOVSS(int32_t zs);
inst* izu_MOVSS2(int32_t zs, int32_t zd);
