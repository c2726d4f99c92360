// Instruction records and their constructors.

#include "compiler/codegen/inst.h"

#include <cctype>
#include <cstdio>
#include <new>
#include <string>

#include "compiler/codegen/record_pool.h"
#include "compiler/front/front_services.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"

namespace {

// Writes the type and value only. The relocation field keeps the zero of a fresh record, so a
// reader must test type before it looks at reloc_type.
void s_set_literal(inst* ins, int index, int32_t value) {
  inst_operand& op = ins->operand[index];
  op.type = LITERAL_OP;
  op.data.literal = value;
}

// The record only borrows sym. The offset stays apart from the symbol, and the relocation code
// says which part of their sum the instruction word takes.
void s_set_symbol(inst* ins, int index, symbol_t* sym, int32_t offset, uint16_t reloc) {
  inst_operand& op = ins->operand[index];
  op.type = SYMBOL_OP;
  op.data.symbol.sym = sym;
  op.data.symbol.offset = offset;
  op.reloc_type = reloc;
}

// Every constructor starts here. Operands that it leaves alone read as NO_OP, so a form fills in
// only the ones it has.
inst* s_make(int opcode) {
  inst* ins = inst_create();
  ins->opcode = opcode;
  return ins;
}

// Keeps the low eight bits as a value from 0 to 255: -1 becomes 255 and 256 becomes 0. Nothing
// reports the bits that are dropped.
int32_t s_byte(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFFu); }

// A file-register operand: sym + off with its relocation, then the access
// bit as the instruction's last operand.
inst* s_file_op(int opcode, symbol_t* sym, int32_t off, uint16_t reloc) {
  inst* ins = s_make(opcode);
  s_set_symbol(ins, 0, sym, off, reloc);
  // The access bit is worked out from the symbol here, so callers can't pass one that disagrees
  // with the symbol's type.
  s_set_literal(ins, 1, inst_access_bit(sym));
  return ins;
}

// Three operands in the order f, b, a. The middle one is stored as given, and izu_opWF uses the
// same place for its destination bit.
inst* s_file_bit_op(int opcode, symbol_t* sym, int32_t off, int b, uint16_t reloc) {
  inst* ins = s_make(opcode);
  s_set_symbol(ins, 0, sym, off, reloc);
  s_set_literal(ins, 1, b);
  s_set_literal(ins, 2, inst_access_bit(sym));
  return ins;
}

// The frame offset takes the place of the symbol in operand 0. The access bit is a constant 0,
// since there is no symbol to derive it from.
inst* s_idx_op(int opcode, int32_t k) {
  inst* ins = s_make(opcode);
  s_set_literal(ins, 0, s_byte(k));
  s_set_literal(ins, 1, 0);
  return ins;
}

inst* s_idx_bit_op(int opcode, int32_t k, int b) {
  inst* ins = s_make(opcode);
  s_set_literal(ins, 0, s_byte(k));
  s_set_literal(ins, 1, b);
  s_set_literal(ins, 2, 0);
  return ins;
}

// Keeps k whole, sign included, because the branch constructors pass negative displacements
// through here. Callers that need a byte apply s_byte first.
inst* s_literal_op(int opcode, int32_t k) {
  inst* ins = s_make(opcode);
  s_set_literal(ins, 0, k);
  return ins;
}

// Sets operand 0 alone and adds no access bit. It serves both address bytes (MOVLW, ADDLW, PUSHL)
// and the words of two-word instructions, whose WORD2 record also has its operand at index 0.
inst* s_symbol_literal_op(int opcode, symbol_t* sym, int32_t off, uint16_t reloc) {
  inst* ins = s_make(opcode);
  s_set_symbol(ins, 0, sym, off, reloc);
  return ins;
}

// The section forms name a section through a symbol whose name begins with
// a period.
void s_require_section(const symbol_t* sym) {
  // The null tests come first so that the first character can be read. An empty name fails too, as
  // its first character is the terminator.
  if (sym == nullptr || sym->name == nullptr || sym->name[0] != '.')
    _assert("sym->name[0] == '.'", "inst", __LINE__);
}

// ADDFSR or SUBFSR: FSR number f, then the literal k.
inst* s_fsr_op(int opcode, int f, int32_t k) {
  inst* ins = s_make(opcode);
  s_set_literal(ins, 0, s_byte(f));
  s_set_literal(ins, 1, s_byte(k));
  return ins;
}

// MOVLW of a byte of a section's end or size.
inst* s_section_literal(symbol_t* sym, int32_t off, uint16_t reloc) {
  // The check runs before a record is taken from the pool.
  s_require_section(sym);
  return s_symbol_literal_op(MOVLW, sym, off, reloc);
}

}  // namespace

namespace {

record_pool<sizeof(inst), alignof(inst)>& s_pool() {
  // Built on the first call, so a record can be made during static initialisation whatever order
  // the source files start up in. The pool is never deleted.
  static auto* pool = new record_pool<sizeof(inst), alignof(inst)>;  // records may be freed at exit
  return *pool;
}

}  // namespace

inst* inst_create() {
  void* record = s_pool().allocate();
  // Tested before the placement new below, which would otherwise construct a record at a null
  // address.
  if (record == nullptr) fe_out_of_memory();
  // The empty braces zero the storage whatever it held before. As NO_OP is 0, this is what marks
  // all the operands as unset.
  return new (record) inst{};
}

// Copies every field, the in-line assembly mark included. Both records then point to the same
// symbols, but each has to be freed on its own.
inst* inst_copy(const inst* ins) {
  inst* copy = inst_create();
  *copy = *ins;
  return copy;
}

// The storage goes straight back to the pool with no destructor call, which suffices while inst
// holds only plain data.
void inst_free(inst* ins) { s_pool().release(ins); }

int inst_access_bit(const symbol_t* sym) {
  // A symbol with no type counts as banked, so access RAM is assumed only when the type says so.
  if (sym == nullptr || sym->data.var.type == nullptr) return 1;
  return sym->data.var.type->range == NEAR_RANGE ? 0 : 1;
}

const char* inst_print(const inst* ins) {
  // Static so that the returned pointer outlives the call. Two calls in one expression would
  // therefore both show the later text; copy the first if both are needed.
  static std::string text;
  // Codes run from 1 to INST_TYPE_COUNT inclusive, so a zero-filled record whose opcode was never
  // set is caught before the name lookup.
  if (ins->opcode < 1 || ins->opcode > INST_TYPE_COUNT) _assert("valid opcode", "inst", __LINE__);
  text.clear();
  for (const char* p = getInstName(ins->opcode); *p != '\0'; ++p)
    text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  // Room for the longest piece: a separator, a 64-bit number with its sign, and the terminator.
  char number[48];
  for (int i = 0; i < kInstOperands; ++i) {
    const inst_operand& op = ins->operand[i];
    // Skips an unset operand instead of ending the loop, so a set operand after it would still be
    // printed.
    if (op.type == NO_OP) continue;
    if (op.type == SYMBOL_OP) {
      text += i == 0 ? " " : ", ";
      // Only these two relocations are spelled out. A low byte prints as the bare symbol, as do
      // section end and size bytes, so different records can give the same text.
      const bool high = op.reloc_type == RELOCT_HIGH;
      const bool upper = op.reloc_type == RELOCT_UPPER;
      if (high) text += "high( ";
      if (upper) text += "upper( ";
      const symbol_t* sym = op.data.symbol.sym;
      text += (sym != nullptr && sym->name != nullptr) ? sym->name : "NULL";
      // The sign is always a plus, so an offset of -2 prints as "x + -2".
      if (op.data.symbol.offset != 0) {
        std::snprintf(number, sizeof number, " + %ld", static_cast<long>(op.data.symbol.offset));
        text += number;
      }
      if (high || upper) text += " )";
    } else {
      // Reached for literal operands only. A CALL to a symbol takes the branch above and is not
      // doubled, while a CALL holding the literal 256 prints 512.
      long value = op.data.literal;
      // CALL and GOTO hold a word address; the text shows the byte address.
      if (i == 0 && (ins->opcode == CALL || ins->opcode == GOTO)) value *= 2;
      // The index picks the separator: a space after the mnemonic, then commas. Symbol x with
      // offset 1 and access bit 1 thus gives "movwf x + 1, 1".
      std::snprintf(number, sizeof number, i == 0 ? " %ld" : ", %ld", value);
      text += number;
    }
  }
  return text.c_str();
}

// Yields f, d, a by passing d in the bit-number place. The unnamed last argument is ignored.
inst* izu_opWF(int opcode, symbol_t* sym, int32_t off, int d, int) {
  return s_file_bit_op(opcode, sym, off, d, RELOCT_F);
}
inst* izu_MOVWF(symbol_t* sym, int32_t off, int) { return s_file_op(MOVWF, sym, off, RELOCT_F); }
inst* izu_MULWF(symbol_t* sym, int32_t off) { return s_file_op(MULWF, sym, off, RELOCT_F); }
inst* izu_TSTFSZ(symbol_t* sym, int32_t off) { return s_file_op(TSTFSZ, sym, off, RELOCT_F); }
inst* izu_CPFSLT(symbol_t* sym, int32_t off) { return s_file_op(CPFSLT, sym, off, RELOCT_F); }
inst* izu_CPFSGT(symbol_t* sym, int32_t off) { return s_file_op(CPFSGT, sym, off, RELOCT_F); }
inst* izu_CPFSEQ(symbol_t* sym, int32_t off) { return s_file_op(CPFSEQ, sym, off, RELOCT_F); }
inst* izu_BTFSC(symbol_t* sym, int32_t off, int b) { return s_file_bit_op(BTFSC, sym, off, b, RELOCT_F); }
inst* izu_BTFSS(symbol_t* sym, int32_t off, int b) { return s_file_bit_op(BTFSS, sym, off, b, RELOCT_F); }
// From here to izu_BTG the operand carries RELOCT_LOW, where the forms above carry RELOCT_F. Code
// that recognises file operands by relocation has to allow for both.
inst* izu_SETF(symbol_t* sym, int32_t off, int) { return s_file_op(SETF, sym, off, RELOCT_LOW); }
inst* izu_CLRF(symbol_t* sym, int32_t off, int) { return s_file_op(CLRF, sym, off, RELOCT_LOW); }
inst* izu_NEGF(symbol_t* sym, int32_t off, int) { return s_file_op(NEGF, sym, off, RELOCT_LOW); }
inst* izu_BCF(symbol_t* sym, int32_t off, int b) { return s_file_bit_op(BCF, sym, off, b, RELOCT_LOW); }
inst* izu_BSF(symbol_t* sym, int32_t off, int b) { return s_file_bit_op(BSF, sym, off, b, RELOCT_LOW); }
inst* izu_BTG(symbol_t* sym, int32_t off, int b) { return s_file_bit_op(BTG, sym, off, b, RELOCT_LOW); }

// Unlike izu_opWF, this reduces d to a byte as well as k.
inst* izu_opWF_idx(int opcode, int32_t k, int d) {
  inst* ins = s_make(opcode);
  s_set_literal(ins, 0, s_byte(k));
  s_set_literal(ins, 1, s_byte(d));
  s_set_literal(ins, 2, 0);
  return ins;
}
inst* izu_SETF_idx(int32_t k) { return s_idx_op(SETF, k); }
inst* izu_CLRF_idx(int32_t k) { return s_idx_op(CLRF, k); }
inst* izu_NEGF_idx(int32_t k) { return s_idx_op(NEGF, k); }
inst* izu_MOVWF_idx(int32_t k) { return s_idx_op(MOVWF, k); }
inst* izu_MULWF_idx(int32_t k) { return s_idx_op(MULWF, k); }
inst* izu_TSTFSZ_idx(int32_t k) { return s_idx_op(TSTFSZ, k); }
inst* izu_CPFSLT_idx(int32_t k) { return s_idx_op(CPFSLT, k); }
inst* izu_CPFSGT_idx(int32_t k) { return s_idx_op(CPFSGT, k); }
inst* izu_CPFSEQ_idx(int32_t k) { return s_idx_op(CPFSEQ, k); }
inst* izu_BCF_idx(int32_t k, int b) { return s_idx_bit_op(BCF, k, b); }
inst* izu_BSF_idx(int32_t k, int b) { return s_idx_bit_op(BSF, k, b); }
inst* izu_BTG_idx(int32_t k, int b) { return s_idx_bit_op(BTG, k, b); }
inst* izu_BTFSS_idx(int32_t k, int b) { return s_idx_bit_op(BTFSS, k, b); }
inst* izu_BTFSC_idx(int32_t k, int b) { return s_idx_bit_op(BTFSC, k, b); }

// Stores k unmasked for any opcode, so izu_opLW(MOVLW, -1) holds -1 while izu_MOVLW(-1) holds 255.
// Code that compares literals should bear this in mind.
inst* izu_opLW(int opcode, int32_t k) { return s_literal_op(opcode, k); }
inst* izu_MOVLW(int32_t k) { return s_literal_op(MOVLW, s_byte(k)); }
inst* izu_ADDLW(int32_t k) { return s_literal_op(ADDLW, k); }
inst* izu_SUBLW(int32_t k) { return s_literal_op(SUBLW, k); }
inst* izu_ANDLW(int32_t k) { return s_literal_op(ANDLW, k); }
inst* izu_IORLW(int32_t k) { return s_literal_op(IORLW, k); }
inst* izu_XORLW(int32_t k) { return s_literal_op(XORLW, k); }
inst* izu_MULLW(int32_t k) { return s_literal_op(MULLW, k); }
inst* izu_RETLW(int32_t k) { return s_literal_op(RETLW, k); }
inst* izu_MOVLB(int32_t k) { return s_literal_op(MOVLB, k); }
inst* izu_PUSHL(int32_t k) { return s_literal_op(PUSHL, s_byte(k)); }
inst* izu_ADDULNK(int32_t k) { return s_literal_op(ADDULNK, s_byte(k)); }
inst* izu_SUBULNK(int32_t k) { return s_literal_op(SUBULNK, s_byte(k)); }

inst* izu_ADDFSR(int f, int32_t k) { return s_fsr_op(ADDFSR, f, k); }
inst* izu_SUBFSR(int f, int32_t k) { return s_fsr_op(SUBFSR, f, k); }
inst* izu_RETURN(int s) { return s_literal_op(RETURN, s); }
inst* izu_RETFIE(int s) { return s_literal_op(RETFIE, s); }

// Displacements keep their sign: a backward branch of three words is held as -3 and must not go
// through s_byte.
inst* izu_RCALLliteral(int32_t n) { return s_literal_op(RCALL, n); }
inst* izu_BRA(int32_t n) { return s_literal_op(BRA, n); }
inst* izu_BZ(int32_t n) { return s_literal_op(BZ, n); }
inst* izu_BNZ(int32_t n) { return s_literal_op(BNZ, n); }
inst* izu_BC(int32_t n) { return s_literal_op(BC, n); }
inst* izu_BNC(int32_t n) { return s_literal_op(BNC, n); }
inst* izu_BOV(int32_t n) { return s_literal_op(BOV, n); }
inst* izu_BNOV(int32_t n) { return s_literal_op(BNOV, n); }
inst* izu_BN(int32_t n) { return s_literal_op(BN, n); }
inst* izu_BNN(int32_t n) { return s_literal_op(BNN, n); }

// These records consist of the opcode alone, with all three operands left as NO_OP.
inst* izu_CALLW() { return s_make(CALLW); }
inst* izu_NOP() { return s_make(NOP); }
inst* izu_TBLRD() { return s_make(TBLRD); }
inst* izu_TBLRDPOSTINC() { return s_make(TBLRDPOSTINC); }
inst* izu_TBLRDPOSTDEC() { return s_make(TBLRDPOSTDEC); }
inst* izu_TBLRDPREINC() { return s_make(TBLRDPREINC); }
inst* izu_TBLWT() { return s_make(TBLWT); }
inst* izu_TBLWTPOSTINC() { return s_make(TBLWTPOSTINC); }
inst* izu_TBLWTPOSTDEC() { return s_make(TBLWTPOSTDEC); }
inst* izu_TBLWTPREINC() { return s_make(TBLWTPREINC); }

// The three LADDR forms each load one byte of the address. For address 0x012345 they give 0x45,
// 0x23 and 0x01.
inst* izu_LADDRL(symbol_t* sym, int32_t off) { return s_symbol_literal_op(MOVLW, sym, off, RELOCT_LOW); }
inst* izu_LADDRH(symbol_t* sym, int32_t off) { return s_symbol_literal_op(MOVLW, sym, off, RELOCT_HIGH); }
inst* izu_LADDRU(symbol_t* sym, int32_t off) { return s_symbol_literal_op(MOVLW, sym, off, RELOCT_UPPER); }
inst* izu_ADDLWADDRL(symbol_t* sym, int32_t off) { return s_symbol_literal_op(ADDLW, sym, off, RELOCT_LOW); }
inst* izu_ADDLWADDRH(symbol_t* sym, int32_t off) { return s_symbol_literal_op(ADDLW, sym, off, RELOCT_HIGH); }
inst* izu_ADDLWADDRU(symbol_t* sym, int32_t off) { return s_symbol_literal_op(ADDLW, sym, off, RELOCT_UPPER); }
inst* izu_ANDLWADDRL(symbol_t* sym, int32_t off) { return s_symbol_literal_op(ANDLW, sym, off, RELOCT_LOW); }
inst* izu_IORLWADDRL(symbol_t* sym, int32_t off) { return s_symbol_literal_op(IORLW, sym, off, RELOCT_LOW); }
inst* izu_XORLWADDRL(symbol_t* sym, int32_t off) { return s_symbol_literal_op(XORLW, sym, off, RELOCT_LOW); }
inst* izu_SUBADDRL(symbol_t* sym, int32_t off) { return s_symbol_literal_op(SUBLW, sym, off, RELOCT_LOW); }
inst* izu_PUSHLADDRL(symbol_t* sym, int32_t off) { return s_symbol_literal_op(PUSHL, sym, off, RELOCT_LOW); }
inst* izu_PUSHLADDRH(symbol_t* sym, int32_t off) { return s_symbol_literal_op(PUSHL, sym, off, RELOCT_HIGH); }
inst* izu_PUSHLADDRU(symbol_t* sym, int32_t off) { return s_symbol_literal_op(PUSHL, sym, off, RELOCT_UPPER); }

// The six section forms differ only in relocation. All produce a MOVLW, and all pass through the
// section name check.
inst* izu_LSCNENDL(symbol_t* sym, int32_t off) { return s_section_literal(sym, off, RELOCT_SCNEND_LOW); }
inst* izu_LSCNENDH(symbol_t* sym, int32_t off) { return s_section_literal(sym, off, RELOCT_SCNEND_HIGH); }
inst* izu_LSCNENDU(symbol_t* sym, int32_t off) { return s_section_literal(sym, off, RELOCT_SCNEND_UPPER); }
inst* izu_LSCNSIZEL(symbol_t* sym, int32_t off) { return s_section_literal(sym, off, RELOCT_SCNSZ_LOW); }
inst* izu_LSCNSIZEH(symbol_t* sym, int32_t off) { return s_section_literal(sym, off, RELOCT_SCNSZ_HIGH); }
inst* izu_LSCNSIZEU(symbol_t* sym, int32_t off) { return s_section_literal(sym, off, RELOCT_SCNSZ_UPPER); }

// The opcode is MOVLB, not the separate BANKSEL code. The high address byte is the bank number: an
// address of 0x345 selects bank 3.
inst* izu_BANKSEL(symbol_t* sym, int32_t off) { return s_symbol_literal_op(MOVLB, sym, off, RELOCT_HIGH); }

// Makes the first word only. The caller must place the izu_CALL2 record for the same symbol and
// offset directly after it.
inst* izu_CALL(symbol_t* sym, int32_t off, int s) {
  inst* ins = s_make(CALL);
  s_set_symbol(ins, 0, sym, off, RELOCT_CALL);
  s_set_literal(ins, 1, s);
  return ins;
}
inst* izu_CALL2(symbol_t* sym, int32_t off) { return s_symbol_literal_op(WORD2, sym, off, RELOCT_CALL2); }
inst* izu_GOTO(symbol_t* sym, int32_t off) { return s_symbol_literal_op(GOTO, sym, off, RELOCT_GOTO); }
// Uses the same relocation as izu_CALL2, so the two second words are identical records and only
// the word before tells them apart.
inst* izu_GOTO2(symbol_t* sym, int32_t off) { return s_symbol_literal_op(WORD2, sym, off, RELOCT_CALL2); }

inst* izu_LFSR(symbol_t* sym, int32_t off, int f) {
  inst* ins = s_make(LFSR);
  s_set_literal(ins, 0, f);
  // The FSR number comes first in the assembly syntax, so here the symbol is operand 1. Code that
  // looks for the symbol in operand 0 would miss it.
  s_set_symbol(ins, 1, sym, off, RELOCT_LFSR1);
  return ins;
}
inst* izu_LFSR2(symbol_t* sym, int32_t off) { return s_symbol_literal_op(WORD2, sym, off, RELOCT_LFSR2); }
inst* izu_LFSRSCNEND(symbol_t* sym, int32_t off, int f) {
  s_require_section(sym);
  inst* ins = s_make(LFSR);
  s_set_literal(ins, 0, f);
  s_set_symbol(ins, 1, sym, off, RELOCT_SCNEND_LFSR1);
  return ins;
}
inst* izu_LFSRSCNEND2(symbol_t* sym, int32_t off) {
  // Checked again because each word is built by a separate call, and this one cannot rely on the
  // first having been made.
  s_require_section(sym);
  return s_symbol_literal_op(WORD2, sym, off, RELOCT_SCNEND_LFSR2);
}

inst* izu_MOVFF(symbol_t* src, int32_t srcoff) { return s_symbol_literal_op(MOVFF, src, srcoff, RELOCT_FF1); }
// The source arguments are unnamed because the first word already holds them; this word carries
// only the destination.
inst* izu_MOVFF2(symbol_t*, int32_t, symbol_t* dst, int32_t dstoff) {
  return s_symbol_literal_op(WORD2, dst, dstoff, RELOCT_FF2);
}
inst* izu_MOVSF(int32_t zs) { return s_literal_op(MOVSF, s_byte(zs)); }
// The destination is a file register, encoded just as in the second word of MOVFF.
inst* izu_MOVSF2(int32_t, symbol_t* dst, int32_t dstoff) { return s_symbol_literal_op(WORD2, dst, dstoff, RELOCT_FF2); }
inst* izu_MOVSS(int32_t zs) { return s_literal_op(MOVSS, s_byte(zs)); }
// Both ends lie in the stack frame, so this second word holds a plain byte and needs no
// relocation.
inst* izu_MOVSS2(int32_t, int32_t zd) { return s_literal_op(WORD2, s_byte(zd)); }
