#pragma once
// Building blocks of the wider arithmetic actions: byte registers, operands
// and the small instruction groups that every family of rules repeats.

#include <cstdint>

#include "compiler/selector/actions_wide.h"

namespace genzu::wide {

// A byte that an instruction names: a register or variable (symbol plus
// offset) or a stack slot [k].
struct Reg {
  bool slot;
  symbol_t* sym;
  int32_t off;
};

inline Reg reg(symbol_t* sym, int32_t off = 0) { return {false, sym, off}; }
inline Reg stack_slot(int32_t k) { return {true, nullptr, k}; }
// Byte i of an operand at the place of frame f: a stack slot for O_STACK
// (frames are not cleared, so the symbol word of a slot says nothing),
// otherwise the symbol plus offset.
inline Reg place(operand_kind kind, const attrib_frame& f, int i) {
  return kind == O_STACK ? stack_slot(f.loc_offset + i) : reg(f.loc_sym, f.loc_offset + i);
}
// Byte i of the place in the rule's own frame; `slot` for a stack result.
inline Reg dest_byte(int i, bool slot = false) {
  return slot ? stack_slot(own().loc_offset + i) : reg(own().loc_sym, own().loc_offset + i);
}

// The byte instruction `opcode` on r with destination d (0 W, 1 F).
inline inst* on(int opcode, Reg r, int d) {
  return r.slot ? izu_opWF_idx(opcode, slot(r.off), d) : izu_opWF(opcode, r.sym, r.off, d);
}
inline inst* movwf(Reg r) { return r.slot ? izu_MOVWF_idx(slot(r.off)) : izu_MOVWF(r.sym, r.off); }
inline inst* clrf(Reg r) { return r.slot ? izu_CLRF_idx(slot(r.off)) : izu_CLRF(r.sym, r.off); }

// The symbols under which a result that is to become the pointer in FSR0
// or in TBLPTR arrives.
inline bool is_fsr0(const symbol_t* s) { return s == FSR0sym || s == FSR0Lsym || s == FSR0Hsym; }
inline bool is_tblptr(const symbol_t* s) { return s == TBLPTRsym || s == TBLPTRLsym; }

// Two locations are the same place: same symbol and offset, or for stack
// slots the same whole offset.
inline bool same_place(Reg a, Reg b) { return a.slot == b.slot && a.sym == b.sym && a.off == b.off; }

// The operation of the rule on byte i (ADDWF for byte 0 of an addition,
// ADDWFC for a later byte; ANDWF, IORWF or XORWF on every byte).
inline void cop_on(Code& c, int cop, bool next, Reg r, int d) {
  if (r.slot)
    c.add(next ? ozucopWFNext_idx(cop, slot(r.off), d, c.line(), c.file())
               : ozucopWF_idx(cop, slot(r.off), d, c.line(), c.file()));
  else
    c.add(next ? ozucopWFNext(cop, r.sym, r.off, d, 0, c.line(), c.file())
               : ozucopWF(cop, r.sym, r.off, d, 0, c.line(), c.file()));
}

inline void banksel(Code& c, symbol_t* sym, int32_t off) { c.add(ozuBanksel(sym, off, c.line(), c.file())); }
inline void banksel(Code& c, Reg r) { banksel(c, r.sym, r.off); }
inline void movff(Code& c, Reg from, Reg to) {
  c.add(ozuMovFFX(1, from.sym, from.off, to.sym, to.off, c.line(), c.file()));
}

// The constant of a gcnst frame into W: byte 0 or 1.
inline void const_to_w(Code& c, const attrib_frame& k, int i) {
  const auto& g = k.GCNST;
  c.add(i == 0 ? ozuLoadLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file())
               : ozuLoadLiteralHighW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
}

// One increment or decrement by `step` of a volatile object of `n` bytes
// (2 to 4) that reads each byte once and writes it once: byte i is read
// from read[i] into W, stepped there with the carry of the byte below, and
// stored to write[i] (the same byte; through FSR0 the names differ, so that
// FSR0 steps along). Where the value is used (value 1: the old value, 2:
// the new one), W goes to to[i] between the read and the write, by MOVFF
// for a place or MOVWF for a stack slot. False, with nothing emitted, for a
// step whose middle bytes are not 0 (the carry chain in W has no room for
// them); the caller keeps its own code then.
bool volatile_step(Code& c, bool inc, uint32_t step, int n, const Reg* read, const Reg* write, int value,
                   const Reg* to);

// Reports an internal compiler error when `ok` is false.
void require(bool ok, const char* text);
// The operation code of p meets the rule's need.
void require_cop(const pcodell_t* p, cop_need need);
// A general constant of a rule that handles only integers and addresses.
void require_not_float(const attrib_frame& k, const char* text);

// An operand of a 16-bit rule: its kind and its kid's frame.
struct Operand {
  operand_kind kind;
  const attrib_frame* f;
};
inline Operand operand(int kid_index, operand_kind kind) { return {kind, &kid(kid_index)}; }

// Byte i of the operand into W, low byte first: a variable or slot by MOVF,
// FSR0 by POSTINC0 then POSTDEC0 (FSR0 ends where it began), program memory
// by TBLRD*+ then TBLRD*- and TABLAT, a math argument by PLUSW1 at
// FSR1 - 2 then by POSTDEC1 after SUBFSR (it is popped), a constant by
// MOVLW, a zero-extended W by nothing for the low byte and MOVLW 0 for the
// high byte.
void load(Code& c, const Operand& o, int i);

// The register that an instruction on byte i of the operand names; for
// program memory the table read that brings the byte into TABLAT is
// emitted first, for a math argument's high byte the SUBFSR.
Reg reach(Code& c, const Operand& o, int i);

}  // namespace genzu::wide
