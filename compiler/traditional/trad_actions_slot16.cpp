// Actions of the non-extended grammar's 16-bit rules with an operand in
// the stack frame (grammar/trad-slot16.brg), and the test of the library's
// A registers (grammar/trad-compare.brg).

#include "compiler/traditional/trad_actions_slot16.h"

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/codegen/genzu-8.h"
#include "compiler/selector/actions_wide.h"
#include "compiler/traditional/muldiv_templates.h"

namespace genzu::trad {

namespace {

constexpr const char* kGrammarFile = "trad-slot16.brg";

bool same_location(const attrib_frame& a, const attrib_frame& b) {
  return a.loc_sym == b.loc_sym && a.loc_offset == b.loc_offset;
}

void s_banksel(Code& c, const attrib_frame& f) { c.add(ozuBanksel(f.loc_sym, f.loc_offset, c.line(), c.file())); }

// Byte i of a slot into W: MOVLW k + i and PLUSW2, or at offset 0 the low
// byte through POSTINC2 and the high byte through POSTDEC2.
void s_slot_byte_to_w(Code& c, slot16_slot kind, const attrib_frame& s, int i) {
  if (kind == S16_SLOT) {
    c << izu_MOVLW(slot(s.loc_offset + i)) << izu_opWF(MOVF, PLUSW2sym, 0, 0);
  } else {
    c << izu_opWF(MOVF, i == 0 ? POSTINC2sym : POSTDEC2sym, 0, 0);
  }
}

}  // namespace

void register_bytes_nonzero(pcodell_t* p, symbol_t* reg, int n) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_opWF(MOVF, reg, 0, 0);
  for (int i = 1; i < n; ++i) c << izu_opWF(IORWF, reg, i, 0);
  own().ilist = c.list();
}

void slot16_pair(pcodell_t* p, slot16_operation op, int ram_kid, slot16_slot slot_kind, int in_place_ok,
                 slot16_banks banks) {
  const attrib_frame& x = kid(ram_kid);
  const attrib_frame& s = kid(1 - ram_kid);
  const attrib_frame& d = own();
  const bool in_place = in_place_ok != 0 && same_location(d, x);
  const bool each = banks == S16_EACH;
  Code c(p);
  c.add(objAppend(x.ilist, s.ilist));
  if (banks == S16_ONCE_X) s_banksel(c, x);
  if (banks == S16_ONCE_D) s_banksel(c, d);
  for (int i = 0; i < 2; ++i) {
    const int dest = in_place ? 1 : 0;
    if (op == S16_SUB_FROM_SLOT) {
      // W = y, then the slot byte less W.
      if (each) s_banksel(c, x);
      c << izu_opWF(MOVF, x.loc_sym, x.loc_offset + i, 0);
      c << izu_opWF(i == 0 ? SUBWF : SUBWFB, i == 0 ? POSTINC2sym : POSTDEC2sym, 0, 0);
    } else {
      s_slot_byte_to_w(c, slot_kind, s, i);
      if (each) s_banksel(c, x);
      if (op == S16_COP) {
        const int cop = p->data.expr.cop;
        c.add(i == 0 ? ozucopWF(cop, x.loc_sym, x.loc_offset, dest, 0, c.line(), c.file())
                     : ozucopWFNext(cop, x.loc_sym, x.loc_offset + 1, dest, 0, c.line(), c.file()));
      } else {
        c << izu_opWF(i == 0 ? SUBWF : SUBWFB, x.loc_sym, x.loc_offset + i, dest);
      }
    }
    if (!in_place) {
      if (each) s_banksel(c, d);
      c << izu_MOVWF(d.loc_sym, d.loc_offset + i);
    }
  }
  own().ilist = c.list();
}

void slot16_zero_extended_w(pcodell_t* p) {
  const attrib_frame& s = kid(0);
  const attrib_frame& d = own();
  const int cop = p->data.expr.cop;
  Code c(p);
  c.add(objAppend(s.ilist, kid(1).ilist));
  c << izu_MOVWF(INDF1sym, 0);
  for (int i = 0; i < 2; ++i) {
    c << izu_MOVLW(slot(s.loc_offset + i));
    c.add(ozuMovFFX(1, PLUSW2sym, 0, d.loc_sym, d.loc_offset + i, c.line(), c.file()));
  }
  c << izu_opWF(MOVF, INDF1sym, 0, 0);
  c.add(ozucopWF(cop, d.loc_sym, d.loc_offset, 1, 0, c.line(), c.file()));
  // The zero-extension's high byte is 0: only the carry of an addition and
  // the clearing of an AND reach d's high byte.
  if (cop == B_ADD)
    c << izu_MOVLW(0) << izu_opWF(ADDWFC, d.loc_sym, d.loc_offset + 1, 1);
  else if (cop == B_AND)
    c << izu_CLRF(d.loc_sym, d.loc_offset + 1);
  own().ilist = c.list();
}

void slot16_quotient_to_place(pcodell_t* p, library_operand kind) {
  const attrib_frame& s = kid(1);
  const attrib_frame& d = own();
  Code c(p);
  c.add(objAppend(kid(0).ilist, s.ilist));
  if (kind == LIB_SLOT0) {
    slot0_bytes_to(c, 2, BARGB1sym, 0);
  } else {
    for (int i = 0; i < 2; ++i) {
      c << izu_MOVLW(slot(s.loc_offset + i));
      c.add(ozuMovFFX(1, PLUSW2sym, 0, BARGB1sym, i, c.line(), c.file()));
    }
  }
  c.add(ozuCallCMATHzu(FXD1616Ssym, c.line(), c.file()));
  c.add(ozuMovFFX(2, AARGB1sym, 0, d.loc_sym, d.loc_offset, c.line(), c.file()));
  own().ilist = c.list();
}

void slot16_by_constant(pcodell_t* p, muldiv_op op, int is_signed, int banked) {
  const attrib_frame& d = own();
  const int32_t k = kid(1).ICNST;
  Code c(p);
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  if (op == MD_DIV)
    c.add(ozuDIVLongA_Iconst(is_signed, 2, d.loc_sym, d.loc_offset, banked, k, c.line(), c.file()));
  else
    c.add(ozuMODLongA_Iconst(is_signed, 2, nullptr, 0, 0, d.loc_sym, d.loc_offset, banked, k, c.line(), c.file()));
  own().ilist = c.list();
}

void slot16_negated(pcodell_t* p, int at_k) {
  const attrib_frame& s = kid(0);
  const attrib_frame& d = own();
  Code c(p);
  c.add(s.ilist);
  if (at_k) {
    for (int i = 0; i < 2; ++i) {
      c << izu_MOVLW(slot(s.loc_offset + i));
      c.add(ozuMovFFX(1, PLUSW2sym, 0, d.loc_sym, d.loc_offset + i, c.line(), c.file()));
    }
    c << izu_NEGF(d.loc_sym, d.loc_offset) << izu_opWF(COMF, d.loc_sym, d.loc_offset + 1, 1) << izu_MOVLW(0);
  } else {
    slot0_bytes_to(c, 2, d.loc_sym, d.loc_offset);
    c << izu_MOVLW(0) << izu_NEGF(d.loc_sym, d.loc_offset) << izu_opWF(COMF, d.loc_sym, d.loc_offset + 1, 1);
  }
  // NEGF sets the carry exactly when the low byte was 0.
  c << izu_opWF(ADDWFC, d.loc_sym, d.loc_offset + 1, 1);
  own().ilist = c.list();
}

void slot_byte_doubled(pcodell_t* p, int at_k) {
  if (!at_k && K16(p) != 2) rule_assert("RIGHT_CHILD(p)->data.expr.cnst.value.value.int16 == 2", kGrammarFile);
  const attrib_frame& b = kid(0);
  const attrib_frame& d = own();
  Code c(p);
  c.add(b.ilist);
  if (at_k) c << izu_MOVLW(slot(b.loc_offset));
  // The byte's bit 7 goes through the carry into the cleared high byte;
  // bit 0 takes the old carry and is cleared.
  c << izu_CLRF(d.loc_sym, d.loc_offset + 1) << izu_opWF(RLCF, at_k ? PLUSW2sym : INDF2sym, 0, 0) << izu_ANDLW(0xFE)
    << izu_opWF(RLCF, d.loc_sym, d.loc_offset + 1, 1) << izu_MOVWF(d.loc_sym, d.loc_offset);
  own().ilist = c.list();
}

void slot_high_byte(pcodell_t* p) {
  if (!high_byte_is_quotient(p))
    rule_assert(
        "LEFT_CHILD(p)->opcode == I_DIV16U && RIGHT_CHILD(LEFT_CHILD(p))->data.expr.cnst.value.value.int16 == 256",
        kGrammarFile);
  own().ilist = kid(0).ilist;
  own().loc_sym = kid(0).loc_sym;
  own().loc_offset = kid(0).loc_offset + 1;
}

void slot16_step(pcodell_t* p, int opcode, slot16_step_value value) {
  const attrib_frame& a = kid(0);
  const attrib_frame& d = own();
  const int32_t k = a.loc_offset;
  symbol_t* const low = k == 0 ? INDF2sym : PLUSW2sym;
  // The high byte steps only where the low one wrapped: INCF sets the carry
  // when 0xFF becomes 0, DECF clears it when 0 becomes 0xFF.
  ocode* (*const skip)(int32_t, long, const char*) = opcode == INCF ? objBNCLiteral : objBCLiteral;
  Code c(p);
  c.add(a.ilist);
  if (volatile_target(p)) {
    // A volatile slot: each byte is read once into PRODL, stepped there
    // (the high byte by the carry or borrow of the low one, which MOVLW
    // and MOVFF leave alone) and written back once, also when it does not
    // change; W holds the byte's offset for PLUSW2 throughout.
    for (int i = 0; i < 2; ++i) {
      const bool indf = k + i == 0;
      symbol_t* const b = indf ? INDF2sym : PLUSW2sym;
      if (!indf) c << izu_MOVLW(slot(k + i));
      c.add(ozuMovFFX(1, b, 0, PRODLsym, 0, c.line(), c.file()));
      if (value == S16_OLD) c.add(ozuMovFFX(1, PRODLsym, 0, d.loc_sym, d.loc_offset + i, c.line(), c.file()));
      if (i == 1) c.add(skip(2, c.line(), c.file()));
      c << izu_opWF(opcode, PRODLsym, 0, 1);
      if (value == S16_NEW) c.add(ozuMovFFX(1, PRODLsym, 0, d.loc_sym, d.loc_offset + i, c.line(), c.file()));
      c.add(ozuMovFFX(1, PRODLsym, 0, b, 0, c.line(), c.file()));
    }
    own().ilist = c.list();
    return;
  }
  if (k != 0) c << izu_MOVLW(slot(k));
  if (value == S16_OLD) c.add(ozuMovFFX(1, low, 0, d.loc_sym, d.loc_offset, c.line(), c.file()));
  c << izu_opWF(opcode, low, 0, 1);
  if (value == S16_NEW) c.add(ozuMovFFX(1, low, 0, d.loc_sym, d.loc_offset, c.line(), c.file()));
  c << izu_MOVLW(slot(k + 1));
  if (value == S16_OLD) c.add(ozuMovFFX(1, PLUSW2sym, 0, d.loc_sym, d.loc_offset + 1, c.line(), c.file()));
  c.add(skip(2, c.line(), c.file()));
  c << izu_opWF(opcode, PLUSW2sym, 0, 1);
  if (value == S16_NEW) c.add(ozuMovFFX(1, PLUSW2sym, 0, d.loc_sym, d.loc_offset + 1, c.line(), c.file()));
  own().ilist = c.list();
}

}  // namespace genzu::trad
