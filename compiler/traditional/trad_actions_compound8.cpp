// Actions of the non-extended grammar's compound byte assignments on stack
// slots (x op= y, x -= y, x *= y with x a slot, or y a slot and x behind a
// pointer) and of its 24- and 32-bit library rules with a register or
// constant operand (grammar/trad-compound8.brg).
//
// W cannot hold a slot's offset for PLUSW2 and an operand at once: a slot
// at offset k that is changed by a value from memory is copied into the
// scratch byte INDF1 (the first free byte of the software stack), changed
// there and copied back.

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/codegen/genzu-24.h"
#include "compiler/codegen/genzu-32.h"
#include "compiler/codegen/genzu-8.h"
#include "compiler/selector/actions_arith8.h"
#include "compiler/selector/actions_wide.h"
#include "compiler/traditional/muldiv_templates.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

// The source byte into W (leaf frame s).
void s_load(Code& c, byte_source source, const attrib_frame& s) {
  switch (source) {
    case SOURCE_RAM8: c << izu_opWF(MOVF, s.loc_sym, s.loc_offset, 0); return;
    case SOURCE_RAM16:
      c.add(ozuBanksel(s.loc_sym, s.loc_offset, c.line(), c.file()));
      c << izu_opWF(MOVF, s.loc_sym, s.loc_offset, 0);
      return;
    case SOURCE_SLOT0: c << izu_opWF(MOVF, INDF2sym, 0, 0); return;
    case SOURCE_SLOT: c << izu_MOVLW(slot(s.loc_offset)) << izu_opWF(MOVF, PLUSW2sym, 0, 0); return;
    case SOURCE_FSR0: c << izu_opWF(MOVF, INDF0sym, 0, 0); return;
    case SOURCE_TBLPTR: c << izu_TBLRD() << izu_opWF(MOVF, TABLATsym, 0, 0); return;
    case SOURCE_W: return;
  }
}

// f op W into f (d = 1) or W (d = 0); a multiplication leaves the product
// in PRODH:PRODL.
void s_operate(Code& c, const pcodell_t* p, byte_operation op, symbol_t* f, int d) {
  switch (op) {
    case BYTE_COP: c.add(ozucopWF(p->data.expr.cop, f, 0, d, 0, c.line(), c.file())); return;
    case BYTE_SUB: c.add(ozuSubWF(f, 0, d, c.line(), c.file())); return;
    case BYTE_MUL: c << izu_MULWF(f, 0); return;
  }
}

void s_move(Code& c, symbol_t* from, symbol_t* to) { c.add(ozuMovFFX(1, from, 0, to, 0, c.line(), c.file())); }

// The byte f (INDF2, INDF0 or TABLAT) changed by W in place, or into W
// and stored back (W and Z then hold the new value); a product's low byte
// is moved into f.
void s_change(Code& c, const pcodell_t* p, byte_operation op, symbol_t* f, byte_result result) {
  if (op == BYTE_MUL) {
    c << izu_MULWF(f, 0);
    s_move(c, PRODLsym, f);
  } else if (result == RESULT_W_Z) {
    s_operate(c, p, op, f, 0);
    c << izu_MOVWF(f, 0);
  } else {
    s_operate(c, p, op, f, 1);
  }
}

}  // namespace

void slot_compound8(pcodell_t* p, byte_operation op, byte_source source, byte_result result) {
  const attrib_frame& x = kid(0);
  const int32_t k = slot(x.loc_offset);
  Code c(p);
  c.add(objAppend(x.ilist, kid(1).ilist));
  c << izu_MOVLW(k);
  s_move(c, PLUSW2sym, INDF1sym);
  // The source is read where it lives, so a source that is the slot itself
  // still reads the old value.
  s_load(c, source, kid(1));
  s_operate(c, p, op, INDF1sym, 1);
  c << izu_MOVLW(k);
  s_move(c, op == BYTE_MUL ? PRODLsym : INDF1sym, PLUSW2sym);
  own().ilist = c.list();
  if (result == RESULT_PLACE) own().loc_offset = x.loc_offset;
}

void slot0_compound8_w(pcodell_t* p, byte_operation op, byte_result result) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  s_change(c, p, op, INDF2sym, result);
  own().ilist = c.list();
  if (op == BYTE_MUL && result == RESULT_PLACE) own().loc_offset = 0;
}

void access_compound8_w(pcodell_t* p, byte_operation op) {
  const attrib_frame& x = kid(0);
  Code c(p);
  c.add(objAppend(x.ilist, kid(1).ilist));
  switch (op) {
    case BYTE_COP: c.add(ozucopWF(p->data.expr.cop, x.loc_sym, x.loc_offset, 0, 0, c.line(), c.file())); break;
    default: c.add(ozuSubWF(x.loc_sym, x.loc_offset, 0, c.line(), c.file())); break;
  }
  c << izu_MOVWF(x.loc_sym, x.loc_offset);
  own().ilist = c.list();
  own().loc_sym = x.loc_sym;
  own().loc_offset = x.loc_offset;
}

void pointer_compound8(pcodell_t* p, byte_operation op, byte_source source, int through_tblptr,
                       byte_result result) {
  Code c(p);
  // The source's code first: the code that loads FSR0 or TBLPTR follows.
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  s_load(c, source, kid(1));
  symbol_t* const x = through_tblptr ? TABLATsym : INDF0sym;
  if (through_tblptr) c << izu_TBLRD();
  s_change(c, p, op, x, result);
  if (through_tblptr) c << izu_TBLWT();
  own().ilist = c.list();
}

void slot_literal8(pcodell_t* p, int slot0, int cop, a8::literal_test test, a8::literal_insn insn,
                   a8::literal_result result, int32_t value) {
  // The slot's byte named as a register for the shared constant forms:
  // INDF2, or PLUSW2 once W holds k (no MOVLW where nothing is emitted; a
  // volatile object is still read and written).
  attrib_frame& x = kid(0);
  const int32_t k = slot0 ? 0 : x.loc_offset;
  const bool is_volatile = volatile_target(p);
  if (!slot0 && (insn != a8::NOTHING || is_volatile)) {
    Code c(p);
    c.add(x.ilist);
    c << izu_MOVLW(slot(k));
    x.ilist = c.list();
  }
  x.loc_sym = slot0 ? INDF2sym : PLUSW2sym;
  x.loc_offset = 0;
  compound8_literal(p, cop, test, insn, a8::RAM8, result, value);
  if (result != a8::KNOWN_VALUE) own().loc_offset = k;
}

void slot_literal_bits(pcodell_t* p, int set) {
  if (p->data.expr.cop != (set ? B_OR : B_AND))
    rule_assert(set ? "p->data.expr.cop == B_OR" : "p->data.expr.cop == B_AND", "trad-compound8");
  const attrib_frame& x = kid(0);
  const unsigned c8 = K8(p);
  Code c(p);
  c.add(x.ilist);
  c << izu_MOVLW(slot(x.loc_offset));
  for (int b = 0; b < 8; ++b) {
    const bool bit = ((c8 >> b) & 1u) != 0;
    if (set && bit) c << izu_BSF(PLUSW2sym, 0, b);
    if (!set && !bit) c << izu_BCF(PLUSW2sym, 0, b);
  }
  own().ilist = c.list();
  own().loc_offset = x.loc_offset;
}

void slot_bit_field_literal(pcodell_t* p, int subtract) {
  // The field's byte named as PLUSW2 once W holds its offset.
  attrib_frame& f = kid(0);
  Code c(p);
  c.add(f.ilist);
  c << izu_MOVLW(slot(f.loc_offset));
  f.ilist = c.list();
  f.loc_sym = PLUSW2sym;
  f.loc_offset = 0;
  if (subtract)
    bit_field_subtract(p, a8::RAM8);
  else
    bit_field_literal(p, a8::RAM8, 0);
}

// --- 24- and 32-bit library operations -------------------------------------------

void cop24_with_register(pcodell_t* p, int subtract, int register_kid, int dest_banked, int left_banked,
                         int right_banked) {
  const attrib_frame& l = kid(0);
  const attrib_frame& r = kid(1);
  Code c(p);
  // The code that fills the fixed registers runs last.
  c.add(objAppend(kid(1 - register_kid).ilist, kid(register_kid).ilist));
  const Loc d = loc_of(own());
  if (subtract)
    c.add(ozuSUBLong(3, d.sym, d.off, dest_banked, l.loc_sym, l.loc_offset, left_banked, r.loc_sym, r.loc_offset,
                     right_banked, c.line(), c.file()));
  else
    c.add(ozucopLong(p->data.expr.cop, 3, d.sym, d.off, dest_banked, l.loc_sym, l.loc_offset, left_banked,
                     r.loc_sym, r.loc_offset, right_banked, c.line(), c.file()));
  own().ilist = c.list();
}

void cop32_program_memory_constant(pcodell_t* p) {
  const uint32_t k = static_cast<uint32_t>(kid(1).ICNST);
  const Loc d = loc_of(own());
  Code c(p);
  c.add(kid(0).ilist);
  for (int i = 0; i < 4; ++i) {
    // TBLPTR stays on the value's last byte.
    c << (i < 3 ? izu_TBLRDPOSTINC() : izu_TBLRD());
    c << izu_MOVLW(static_cast<int32_t>((k >> (8 * i)) & 0xffu));
    if (i == 0)
      c.add(ozucopWF(p->data.expr.cop, TABLATsym, 0, 0, 0, c.line(), c.file()));
    else
      c.add(ozucopWFNext(p->data.expr.cop, TABLATsym, 0, 0, 0, c.line(), c.file()));
    c << izu_MOVWF(d.sym, d.off + i);
  }
  own().ilist = c.list();
}

void library_constant_in_place(pcodell_t* p, muldiv_op op, int is_signed, int n, int dest_banked,
                               int constant_kid) {
  const int32_t k = kid(constant_kid).ICNST;
  const Loc d = loc_of(own());
  Code c(p);
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  switch (op) {
    case MD_MUL: c.add(ozuMULLongA_Iconst(n, d.sym, d.off, dest_banked, k, c.line(), c.file())); break;
    case MD_DIV: c.add(ozuDIVLongA_Iconst(is_signed, n, d.sym, d.off, dest_banked, k, c.line(), c.file())); break;
    case MD_MOD:
      c.add(ozuMODLongA_Iconst(is_signed, n, nullptr, 0, 0, d.sym, d.off, dest_banked, k, c.line(), c.file()));
      break;
  }
  own().ilist = c.list();
}

void library_register_location(pcodell_t*, int kid_index, symbol_t* reg) {
  kid(kid_index).loc_sym = reg;
  kid(kid_index).loc_offset = 0;
}

void library_constant_operation(pcodell_t* p, symbol_t* routine, int constant_kid, symbol_t* constant_register,
                                int signed_remainder) {
  const attrib_frame& k = kid(constant_kid);
  Code c(p);
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  if (signed_remainder) {
    c.add(ozuLoadLiteral32(constant_register, 0, 0, GCNST_INTEGER, k.ICNST, 0, c.line(), c.file()));
  } else {
    for (int i = 0; i < 4; ++i) c.add(store_constant_byte(constant_register, i, 0, k, i, c.line(), c.file()));
  }
  c.add(ozuCallCMATHzu(routine, c.line(), c.file()));
  if (signed_remainder && k.ICNST < 0) {
    // C gives the remainder the dividend's sign; the routine gives it the
    // quotient's, which a negative divisor turns round.
    c << izu_NEGF(REMB3sym, 0);
    for (int j = 1; j < 4; ++j) c << izu_opWF(COMF, REMB3sym, j, 1);
    c << izu_MOVLW(0);
    for (int j = 1; j < 4; ++j) c << izu_opWF(ADDWFC, REMB3sym, j, 1);
  }
  own().ilist = c.list();
}

}  // namespace genzu::trad
