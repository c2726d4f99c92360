// Actions of the non-extended grammar's 8-bit compound division and
// remainder rules (grammar/trad-assign8.brg).

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/codegen/genzu-8.h"
#include "compiler/selector/actions_arith8.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

void s_move(Code& c, Loc from, Loc to) { c.add(ozuMovFFX(1, from.sym, from.off, to.sym, to.off, c.line(), c.file())); }

// The divisor's place for a load and for the sign test (kid 1's frame).
Loc s_divisor(Code& c, byte_divisor y, const attrib_frame& f) {
  switch (y) {
    case DIVISOR_RAM8:
    case DIVISOR_RAM16: return loc_of(f);
    case DIVISOR_SLOT0: return {INDF2sym, 0};
    case DIVISOR_SLOT:
      c << izu_MOVLW(slot(f.loc_offset));
      return {PLUSW2sym, 0};
    default: return {BARGB0sym, 0};
  }
}

// REMB0 negated when the divisor is negative: its sign tested in TABLAT
// (a divisor in BARGB0 was copied there) or in its own place.
void s_negate_for_negative_divisor(Code& c, byte_divisor y) {
  Loc sign{TABLATsym, 0};
  int banked = 0;
  if (y != DIVISOR_BARG) sign = s_divisor(c, y, kid(1));
  if (y == DIVISOR_RAM16) {
    c.add(ozuBanksel(sign.sym, sign.off, c.line(), c.file()));
    banked = 1;
  }
  c.add(objBTFBCLiteral(sign.sym, sign.off, banked, 7, 2, c.line(), c.file()));
  c << izu_NEGF(REMB0sym, 0);
}

}  // namespace

Loc byte_operand(Code& c, byte_place x, const attrib_frame& f) {
  switch (x) {
    case BYTE_RAM: return loc_of(f);
    case BYTE_SLOT0: return {INDF2sym, 0};
    case BYTE_SLOT: c << izu_MOVLW(slot(f.loc_offset)); return {PLUSW2sym, 0};
    case BYTE_FSR0: return {INDF0sym, 0};
    case BYTE_TBLPTR: return {TABLATsym, 0};
  }
  return {nullptr, 0};
}

void byte_library_assignment(pcodell_t* p, symbol_t* routine, byte_place x, byte_divisor y, int remainder,
                             int signed_remainder) {
  Code c(p);
  const bool pointer = x == BYTE_FSR0 || x == BYTE_TBLPTR;
  const bool constant = y == DIVISOR_CONSTANT;
  // The code that loads FSR0 or TBLPTR comes last, after the divisor's.
  if (constant)
    c.add(kid(0).ilist);
  else if (pointer)
    c.add(objAppend(kid(1).ilist, kid(0).ilist));
  else
    c.add(objAppend(kid(0).ilist, kid(1).ilist));
  const attrib_frame& xf = kid(0);
  if (x == BYTE_TBLPTR) c << izu_TBLRD();
  s_move(c, byte_operand(c, x, xf), {AARGB0sym, 0});
  const unsigned k = K8(p);
  if (constant) {
    c.add(ozuStoreLiteralF(BARGB0sym, 0, 0, GCNST_INTEGER, static_cast<int32_t>(k), nullptr, 0, 0, c.line(), c.file()));
  } else if (y == DIVISOR_BARG) {
    // The divisor's sign survives the call in TABLAT.
    if (signed_remainder) s_move(c, {BARGB0sym, 0}, {TABLATsym, 0});
  } else {
    s_move(c, s_divisor(c, y, kid(1)), {BARGB0sym, 0});
  }
  c.add(ozuCallCMATHzu(routine, c.line(), c.file()));
  if (signed_remainder) {
    // The routine gives the remainder the quotient's sign; C gives it the
    // dividend's, so it is negated when the divisor is negative.
    if (constant) {
      if ((k & 0x80) != 0) c << izu_NEGF(REMB0sym, 0);
    } else {
      s_negate_for_negative_divisor(c, y);
    }
  }
  s_move(c, {remainder ? REMB0sym : AARGB0sym, 0}, byte_operand(c, x, xf));
  if (x == BYTE_TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
  if (x == BYTE_RAM) own().loc_sym = xf.loc_sym;
  if (!pointer) own().loc_offset = x == BYTE_SLOT0 ? 0 : xf.loc_offset;
}

void field_library_assignment(pcodell_t* p, symbol_t* routine, byte_place x, byte_divisor y, int remainder,
                              int signed_remainder) {
  Code c(p);
  // The divisor's code, then the code that loads FSR0 or TBLPTR.
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  const Field fd = field_of(kid(0));
  const Loc b = byte_operand(c, x, kid(0));
  if (x == BYTE_TBLPTR) c << izu_TBLRD();
  // The field alone, right-aligned (and extended) in W, into AARGB0.
  c << izu_opWF(MOVF, b.sym, b.off, 0) << izu_ANDLW(static_cast<int32_t>(fd.in_place()));
  for (int i = 0; i < fd.bit; ++i) c << izu_opWF(RRNCF, WREGsym, 0, 1);
  sign_extend_field(c, fd);
  c << izu_MOVWF(AARGB0sym, 0);
  s_move(c, s_divisor(c, y, kid(1)), {BARGB0sym, 0});
  c.add(ozuCallCMATHzu(routine, c.line(), c.file()));
  if (signed_remainder) s_negate_for_negative_divisor(c, y);
  // The result cut to the field's width, kept in the register's second
  // byte for the value, and moved into the field's place.
  symbol_t* const r = remainder ? REMB0sym : AARGB0sym;
  c << izu_opWF(MOVF, r, 0, 0) << izu_ANDLW(static_cast<int32_t>(fd.mask())) << izu_MOVWF(r, 0) << izu_MOVWF(r, 1);
  for (int i = 0; i < fd.bit; ++i) c << izu_opWF(RLNCF, r, 0, 1);
  // The byte read again after the call, its field replaced.
  const unsigned others = ~fd.in_place() & 0xffu;
  if (others == 0xffu)
    c << izu_opWF(MOVF, b.sym, b.off, 0);
  else
    c << izu_MOVLW(static_cast<int32_t>(others)) << izu_opWF(ANDWF, b.sym, b.off, 0);
  c << izu_opWF(IORWF, r, 0, 0) << izu_MOVWF(b.sym, b.off);
  if (x == BYTE_TBLPTR) c << izu_TBLWT();
  c << izu_opWF(MOVF, r, 1, 0);
  sign_extend_field(c, fd);
  own().ilist = c.list();
}

void slot_byte_in_place(pcodell_t* p, byte_place x, slot_change change) {
  Code c(p);
  c.add(kid(0).ilist);
  const unsigned k = K8(p);
  auto apply = [&](Loc b) {
    // Times or by 1 shifts by nothing: a volatile byte is still read and
    // written.
    if ((change == SLOT_SHIFT_RIGHT || change == SLOT_SHIFT_LEFT) && k == 1 && volatile_target(p)) {
      c << izu_opWF(MOVF, b.sym, b.off, 1);
      return;
    }
    switch (change) {
      case SLOT_NEGATE: c << izu_NEGF(b.sym, b.off); break;
      case SLOT_CLEAR: c << izu_CLRF(b.sym, b.off); break;
      case SLOT_SHIFT_RIGHT:
        c.add(ozuSHR8InPlaceByConst(b.sym, b.off, 0, static_cast<uint32_t>(log2(k)), c.line(), c.file()));
        break;
      case SLOT_MASK: c << izu_MOVLW(static_cast<int32_t>(k - 1)) << izu_opWF(ANDWF, b.sym, b.off, 1); break;
      case SLOT_SHIFT_LEFT:
        c.add(ozuSHL8InPlaceByConst(b.sym, b.off, 0, static_cast<uint32_t>(log2(k)), c.line(), c.file()));
        break;
      case SLOT_NEGATE_SHIFT_LEFT:
        c << izu_NEGF(b.sym, b.off);
        c.add(ozuSHL8InPlaceByConst(b.sym, b.off, 0, static_cast<uint32_t>(log2((0u - k) & 0xffu)), c.line(),
                                    c.file()));
        break;
    }
  };
  const bool shifts = change == SLOT_SHIFT_RIGHT || change == SLOT_SHIFT_LEFT || change == SLOT_NEGATE_SHIFT_LEFT;
  if ((x == BYTE_SLOT && change != SLOT_NEGATE && change != SLOT_CLEAR) || (shifts && volatile_target(p))) {
    // The change needs W, which must hold k whenever PLUSW2 is named: it
    // works on a copy in the scratch byte INDF1. So does a shift of a
    // volatile byte, which in place reads and writes it once a place.
    s_move(c, byte_operand(c, x, kid(0)), {INDF1sym, 0});
    apply({INDF1sym, 0});
    s_move(c, {INDF1sym, 0}, byte_operand(c, x, kid(0)));
  } else {
    apply(byte_operand(c, x, kid(0)));
  }
  own().ilist = c.list();
  if (change == SLOT_CLEAR)
    own().ICNST = 0;
  else
    own().loc_offset = x == BYTE_SLOT0 ? 0 : kid(0).loc_offset;
}

}  // namespace genzu::trad
