// Actions of the 16-bit multiplications and divisions by special constants
// and of the 16-bit increments and decrements (genzu-arithmetic16).

#include "compiler/selector/wide_support.h"

namespace genzu {

using namespace wide;

namespace {

// Negates the 16-bit value at D in place: NEGF sets the carry exactly when
// the low byte was 0, which the complemented high byte then takes.
void negate_in_place(Code& c, int d_banked) {
  if (d_banked) banksel(c, dest_byte(0));
  c << izu_NEGF(own().loc_sym, own().loc_offset) << on(COMF, dest_byte(1), 1);
  c << izu_MOVLW(0) << on(ADDWFC, dest_byte(1), 1);
}

}  // namespace

// --- multiplication and division by constants ----------------------------------

// Two banked values with the hardware multiplier: D = L0*R0 + 256*(L1*R0 +
// L0*R1), the low 16 bits of the product whatever the signs.
void mul16_banked(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  const attrib_frame& l = kid(0);
  const attrib_frame& r = kid(1);
  banksel(c, l.loc_sym, l.loc_offset);
  c.add(ozuMul16(own().loc_sym, own().loc_offset, 1, l.loc_sym, l.loc_offset, r.loc_sym, r.loc_offset, c.line(),
                 c.file()));
  own().ilist = c.list();
}

// A stack slot times -1: copied into D, then negated there.
void mul16_stack_by_minus_one(pcodell_t* p, int d_banked) {
  Code c(p);
  c.add(kid(0).ilist);
  const int32_t k = kid(0).loc_offset;
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  c.add(ozuMovSF(slot(k), d0.sym, d0.off, c.line(), c.file()));
  c.add(ozuMovSF(slot(k + 1), d1.sym, d1.off, c.line(), c.file()));
  negate_in_place(c, d_banked);
  own().ilist = c.list();
}

// The value has been computed into D (the group-0 action handed D down):
// times -1, times 2 or 4 by rotations through a cleared carry, or times any
// constant by the in-place template.
void mul16_negate_in_place(pcodell_t* p, int d_banked) {
  Code c(p);
  c.add(kid(0).ilist);
  if (volatile_destination(p)) {
    // The kid's value is in a temporary (pass_location_unless_volatile):
    // negated there and copied on, so that each byte of the volatile
    // object is written once and none is read.
    const attrib_frame dest = own();
    own().loc_sym = kid(0).loc_sym;
    own().loc_offset = kid(0).loc_offset;
    negate_in_place(c, 1);
    own().loc_sym = dest.loc_sym;
    own().loc_offset = dest.loc_offset;
    for (int i = 0; i < 2; ++i)
      c.add(ozuMovFFX(1, kid(0).loc_sym, kid(0).loc_offset + i, dest.loc_sym, dest.loc_offset + i, c.line(),
                      c.file()));
    own().ilist = c.list();
    return;
  }
  negate_in_place(c, d_banked);
  own().ilist = c.list();
}

void mul16_shift_in_place(pcodell_t* p, int d_banked, int shifts) {
  Code c(p);
  c.add(kid(0).ilist);
  if (d_banked) banksel(c, dest_byte(0));
  for (int i = 0; i < shifts; ++i)
    c << izu_BCF(STATUSsym, 0, 0) << on(RLCF, dest_byte(0), 1) << on(RLCF, dest_byte(1), 1);
  own().ilist = c.list();
}

void mul16_const_in_place(pcodell_t* p, int d_banked) {
  Code c(p);
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  c.add(ozuMUL16A_Iconst(own().loc_sym, own().loc_offset, d_banked, kid(1).ICNST, c.line(), c.file()));
  own().ilist = c.list();
}

// A zero-extended byte times 2: its bit 7 becomes D's bit 8 through the
// carry; ANDLW 0xFE drops the old carry that the rotation brought in.
void mul16_byte_by_two(pcodell_t* p, operand_kind byte_kind, int d_banked) {
  Code c(p);
  c.add(kid(0).ilist);
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  switch (byte_kind) {
    case O_STACK:
      c << clrf(d1) << on(RLCF, stack_slot(kid(0).loc_offset), 0) << izu_ANDLW(0xFE) << movwf(d0);
      c << on(RLCF, d1, 1);
      break;
    case O_FSR0:
      c << izu_opWF(RLCF, INDF0sym, 0, 0) << clrf(d1) << izu_ANDLW(0xFE) << on(RLCF, d1, 1) << movwf(d0);
      break;
    default:
      if (d_banked) banksel(c, d0);
      c << clrf(d1) << izu_opWF(RLCF, WREGsym, 0, 0) << izu_ANDLW(0xFE) << on(RLCF, d1, 1) << movwf(d0);
      break;
  }
  own().ilist = c.list();
}

// A zero-extended byte times a byte constant, into PRODH:PRODL.
void mul16_byte_to_prod(pcodell_t* p) {
  require((K16(p) & 0xFF00u) == 0, "(RIGHT_CHILD (p)->data.expr.cnst.value.value.int16 & 0xff00) == 0");
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_MULLW(static_cast<int32_t>(K16(p)));
  own().ilist = c.list();
  own().loc_sym = PRODLsym;
  own().loc_offset = 0;
}

// A zero-extended byte divided by 2: ANDLW 0x7F drops the old carry that
// the rotation brought into bit 7.
void div16_byte_by_two(pcodell_t* p, int d_banked) {
  Code c(p);
  c.add(kid(0).ilist);
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  if (d_banked) banksel(c, d0);
  c << clrf(d1) << izu_opWF(RRCF, WREGsym, 0, 0) << izu_ANDLW(0x7F) << movwf(d0);
  own().ilist = c.list();
}

// --- 16-bit increments and decrements --------------------------------------------

namespace {

bool is_increment(const pcodell_t* p) {
  switch (p->opcode) {
    case I_PREINC16RAM:
    case I_PSTINC16RAM:
    case I_PREINC16ROM:
    case I_PSTINC16ROM:
    case I_PREINC24RAM:
    case I_PSTINC24RAM:
    case I_PREINC24ROM:
    case I_PSTINC24ROM:
    case I_PREINC32RAM:
    case I_PSTINC32RAM:
    case I_PREINC32ROM:
    case I_PSTINC32ROM: return true;
    default: return false;
  }
}

bool is_prefix(const pcodell_t* p) {
  switch (p->opcode) {
    case I_PREINC16RAM:
    case I_PREDEC16RAM:
    case I_PREINC16ROM:
    case I_PREDEC16ROM: return true;
    default: return false;
  }
}

// The two byte updates of a 16-bit step: the low byte by INCF or DECF when
// the step counts as 1, else by MOVLW and ADDWF or SUBWF; the high byte by
// MOVLW and ADDWFC or SUBWFB, also for a zero high byte.
struct Step16 {
  bool inc;
  bool by_one;
  uint32_t lo, hi;
  void low(Code& c, Reg f) const {
    if (by_one) {
      c << on(inc ? INCF : DECF, f, 1);
    } else {
      c << izu_MOVLW(static_cast<int32_t>(lo)) << on(inc ? ADDWF : SUBWF, f, 1);
    }
  }
  void high(Code& c, Reg f) const { c << izu_MOVLW(static_cast<int32_t>(hi)) << on(inc ? ADDWFC : SUBWFB, f, 1); }
};

Step16 step16_of(const pcodell_t* p, bool rom) {
  const uint32_t step = static_cast<uint32_t>(p->data.expr.step);
  // Data-memory objects test the step's low byte for 1, program-memory
  // objects the whole step.
  return {is_increment(p), rom ? step == 1 : (step & 0xFFu) == 1, step & 0xFFu, (step >> 8) & 0xFFu};
}

}  // namespace

bool wide::volatile_step(Code& c, bool inc, uint32_t step, int n, const Reg* read, const Reg* write, int value,
                         const Reg* to) {
  for (int i = 1; i + 1 < n; ++i)
    if (((step >> (8 * i)) & 0xffu) != 0) return false;
  for (int i = 0; i < n; ++i) {
    const uint32_t k = (step >> (8 * i)) & 0xffu;
    c << on(MOVF, read[i], 0);  // MOVF leaves the carry alone
    auto hand_on = [&] {
      if (to[i].slot)
        c << movwf(to[i]);
      else
        movff(c, reg(WREGsym), to[i]);
    };
    if (value == 1) hand_on();
    if (i == 0) {
      // The carry out of the low byte: ADDLW of the step or of its
      // negation sets it as ADDWF and SUBWF would; a zero low byte leaves
      // no carry (and no borrow).
      if (k != 0)
        c << izu_ADDLW(static_cast<int32_t>(inc ? k : (0x100u - k) & 0xffu));
      else
        c << (inc ? izu_BCF(STATUSsym, 0, 0) : izu_BSF(STATUSsym, 0, 0));
    } else {
      // The carry (borrow) of the byte below, then the step's byte: only
      // the top byte's carry out goes unused.
      c.add(inc ? objBNCLiteral(2, c.line(), c.file()) : objBCLiteral(2, c.line(), c.file()));
      c << izu_ADDLW(inc ? 1 : 0xff);
      if (k != 0) c << izu_ADDLW(static_cast<int32_t>(inc ? k : (0x100u - k) & 0xffu));
    }
    if (value == 2) hand_on();
    c << movwf(write[i]);
  }
  return true;
}

void step16(pcodell_t* p, operand_kind object, step_value value) {
  const bool rom = object == O_TABLE;
  const Step16 s = step16_of(p, rom);
  const bool pre = is_prefix(p);
  Code c(p);
  c.add(kid(0).ilist);
  const attrib_frame& x = kid(0);
  const Reg x0 = place(object, x, 0), x1 = place(object, x, 1);
  const Reg d0 = dest_byte(0, value == SV_SLOT), d1 = dest_byte(1, value == SV_SLOT);
  const Reg inc0 = reg(POSTINC0sym), dec0 = reg(POSTDEC0sym), at0 = reg(INDF0sym), tablat = reg(TABLATsym);
  if (object != O_TABLE && volatile_target(p)) {
    // A volatile object: each byte read once and written once, the value
    // handed on from W. A value bound for FSR0 itself waits in PRODL:PRODH
    // while the object is reached through FSR0.
    const bool fsr0 = object == O_FSR0;
    const bool staged = value == SV_PLACE && fsr0 && is_fsr0(d0.sym);
    const Reg read[2] = {fsr0 ? at0 : x0, fsr0 ? at0 : x1};
    const Reg write[2] = {fsr0 ? inc0 : x0, fsr0 ? dec0 : x1};
    const Reg to[2] = {staged ? reg(PRODLsym, 0) : d0, staged ? reg(PRODLsym, 1) : d1};
    const bool handed = value == SV_PLACE || value == SV_SLOT;
    Code v(p);
    if (object == O_BANKED) banksel(v, x0);
    if (volatile_step(v, s.inc, static_cast<uint32_t>(p->data.expr.step) & 0xffffu, 2, read, write,
                      handed ? (pre ? 2 : 1) : 0, to)) {
      c.add(v.list());
      if (staged) {
        movff(c, to[0], d0);
        movff(c, to[1], d1);
      }
      if (value == SV_OBJECT) {
        own().loc_sym = x.loc_sym;
        own().loc_offset = x.loc_offset;
      }
      own().ilist = c.list();
      return;
    }
  }
  switch (object) {
    case O_RAM:
    case O_BANKED: {
      if (object == O_BANKED) banksel(c, x0);
      auto copy_out = [&] {
        if (value == SV_PLACE) {
          movff(c, x0, d0);
          movff(c, x1, d1);
        } else if (value == SV_SLOT) {
          c << on(MOVF, x0, 0) << movwf(d0) << on(MOVF, x1, 0) << movwf(d1);
        }
      };
      if (!pre) copy_out();
      s.low(c, x0);
      s.high(c, x1);
      if (pre) copy_out();
      if (value == SV_OBJECT) {
        own().loc_sym = x.loc_sym;
        own().loc_offset = x.loc_offset;
      }
      break;
    }
    case O_STACK: {
      const bool copy = value == SV_SLOT ? x.loc_offset != own().loc_offset : value == SV_PLACE;
      auto copy_out = [&] {
        if (!copy) return;
        if (value == SV_SLOT) {
          c.add(ozuMovSS(slot(x0.off), slot(d0.off), c.line(), c.file()));
          c.add(ozuMovSS(slot(x1.off), slot(d1.off), c.line(), c.file()));
        } else {
          c.add(ozuMovSF(slot(x0.off), d0.sym, d0.off, c.line(), c.file()));
          c.add(ozuMovSF(slot(x1.off), d1.sym, d1.off, c.line(), c.file()));
        }
      };
      if (!pre) copy_out();
      s.low(c, x0);
      s.high(c, x1);
      if (pre) copy_out();
      break;
    }
    case O_FSR0: {
      // A value that is to become FSR0 itself waits in PRODL:PRODH until
      // the object is no longer reached through FSR0.
      const bool staged = value == SV_PLACE && is_fsr0(d0.sym);
      const Reg to0 = staged ? reg(PRODLsym, 0) : d0, to1 = staged ? reg(PRODLsym, 1) : d1;
      if (value == SV_NONE) {
        s.low(c, inc0);
        s.high(c, at0);
      } else if (value == SV_PLACE && pre) {
        s.low(c, inc0);
        s.high(c, dec0);
        movff(c, inc0, to0);
        movff(c, dec0, to1);
        if (staged) {
          movff(c, to0, d0);
          movff(c, to1, d1);
        }
      } else if (value == SV_PLACE) {
        movff(c, inc0, to0);
        movff(c, dec0, to1);
        s.low(c, inc0);
        s.high(c, at0);
        if (staged) c.add(ozuMovFFX(2, PRODLsym, 0, d0.sym, d0.off, c.line(), c.file()));
      } else if (pre) {
        s.low(c, inc0);
        s.high(c, dec0);
        c << on(MOVF, inc0, 0) << movwf(d0) << on(MOVF, dec0, 0) << movwf(d1);
      } else {
        c << on(MOVF, inc0, 0) << movwf(d0) << on(MOVF, dec0, 0) << movwf(d1);
        s.low(c, inc0);
        s.high(c, dec0);
      }
      break;
    }
    case O_TABLE: {
      // A value that is to become TBLPTR itself waits in PRODL:PRODH until
      // the last table write.
      const bool staged = value == SV_PLACE && is_tblptr(d0.sym);
      auto copy = [&](int i) {
        if (value == SV_PLACE) {
          movff(c, tablat, staged ? reg(PRODLsym, i) : (i == 0 ? d0 : d1));
        } else if (value == SV_SLOT) {
          c << on(MOVF, tablat, 0) << movwf(i == 0 ? d0 : d1);
        }
      };
      c << izu_TBLRD();
      if (!pre) copy(0);
      s.low(c, tablat);
      c << izu_TBLWTPOSTINC();
      if (pre) copy(0);
      c << izu_TBLRD();
      if (!pre) copy(1);
      s.high(c, tablat);
      c << izu_TBLWT();
      if (pre && staged) {
        movff(c, reg(PRODLsym, 0), d0);
        movff(c, tablat, d1);
      } else if (pre) {
        copy(1);
      } else if (staged) {
        movff(c, reg(PRODLsym, 0), d0);
        movff(c, reg(PRODLsym, 1), d1);
      }
      break;
    }
    default: require(false, "a 16-bit step of an operand of another kind"); break;
  }
  own().ilist = c.list();
}

}  // namespace genzu
