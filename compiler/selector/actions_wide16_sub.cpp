// Actions of the 16-bit subtraction rules (I_SUB16, genzu-arithmetic16):
// L minus R, L the left kid (the minuend), R the right kid. The borrow of
// the low byte reaches the high byte in the carry (1 = no borrow): SUBWF,
// SUBWFB, SUBFWB and DECF set it, and MOVF, MOVWF, MOVLW, MOVFF, CLRF,
// SUBFSR, the table reads and the bank selections between them leave it.

#include "compiler/selector/wide_support.h"

namespace genzu {

using namespace wide;

namespace {

void one_check(const pcodell_t* p) {
  require(K16(p) == 1, "RIGHT_CHILD (p)->data.expr.cnst.value.value.int16 == 1");
}

void constant_check(const attrib_frame& k, bool left) {
  require_not_float(k, left ? "L_GCNST.type != FLOAT_CONST" : "R_GCNST.type != FLOAT_CONST");
}

// Bank selections of a sequence over the places L, R and D, of which the
// banked ones are given: with one banked place a single selection opens
// the sequence; with more, each access to a banked place selects it unless
// the place selected last is the same one.
class Banks {
 public:
  enum Place { L, R, D, kPlaces };
  Banks(Code& c, const Reg (&low)[kPlaces], const bool (&banked)[kPlaces]) : c_(c) {
    int count = 0;
    for (int i = 0; i < kPlaces; ++i) {
      low_[i] = low[i];
      banked_[i] = banked[i];
      count += banked[i] ? 1 : 0;
    }
    many_ = count > 1;
    if (count == 1)
      for (int i = 0; i < kPlaces; ++i)
        if (banked_[i]) banksel(c_, low_[i]);
  }
  // Before an access to place x.
  void before(Place x) {
    if (!many_ || !banked_[x] || last_ == x) return;
    banksel(c_, low_[x]);
    last_ = x;
  }
  // An access to x that the sequence leaves out (a store that falls away)
  // still counts as the place selected last.
  void skipped(Place x) {
    if (many_ && banked_[x]) last_ = x;
  }
  // x's bank was selected by a selection of the caller's own.
  void selected(Place x) { last_ = x; }

 private:
  Code& c_;
  Reg low_[kPlaces];
  bool banked_[kPlaces];
  bool many_ = false;
  int last_ = -1;
};

}  // namespace

// --- into data memory, both operands addressable (I_SUB16 into rv16ram8 and
// rv16ram16 without a stack slot) ----------------------------------------------

// W takes R's byte, SUBWF or SUBWFB subtracts it from L's, MOVWF stores D's.
// Operands behind FSR0 are read through POSTINC0 and in program memory by
// TBLRD*+ for both bytes, so the pointer ends two bytes on. Where L is D
// and in_place is set, the subtraction writes L. A result that is to
// become FSR0 waits in TABLAT while FSR0 is still read, one that is to
// become TBLPTR waits in PRODL:PRODH until the table reads are done.
// `variant` 1: the high byte is formed as L1 - R1 by SUBFWB, loaded while
// L's bank is still selected; 2: the high byte's bank selection names L's
// high byte and is left out in place.
void sub16_ram(pcodell_t* p, operand_kind l_kind, operand_kind r_kind, int d_banked, int in_place, join_order order,
               int variant) {
  Code c(p);
  join(c, order);
  const attrib_frame& lf = kid(0);
  const attrib_frame& rf = kid(1);
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  const bool fsr0_staged = (l_kind == O_FSR0 || r_kind == O_FSR0) && is_fsr0(d0.sym);
  const bool table_staged = (l_kind == O_TABLE || r_kind == O_TABLE) && is_tblptr(d0.sym);
  const bool place_l = in_place && l_kind != O_FSR0 && l_kind != O_TABLE && same_place(place(l_kind, lf, 0), d0);
  const Reg low[Banks::kPlaces] = {place(l_kind, lf, 0), place(r_kind, rf, 0), d0};
  const bool banked[Banks::kPlaces] = {l_kind == O_BANKED, r_kind == O_BANKED, d_banked != 0};
  Banks banks(c, low, banked);
  auto operand_byte = [&](operand_kind kind, const attrib_frame& f, Banks::Place at, int i) -> Reg {
    if (kind == O_FSR0) return reg(POSTINC0sym);
    if (kind == O_TABLE) {
      c << izu_TBLRDPOSTINC();
      return reg(TABLATsym);
    }
    banks.before(at);
    return place(kind, f, i);
  };
  for (int i = 0; i < 2; ++i) {
    if (variant == 1 && i == 1) {
      // L1 is loaded while L's bank is still selected; R's bank follows.
      c << on(MOVF, place(l_kind, lf, 1), 0);
      banksel(c, low[Banks::R]);
      c << on(SUBFWB, place(r_kind, rf, 1), 0);
      c << movwf(d1);
      break;
    }
    c << on(MOVF, operand_byte(r_kind, rf, Banks::R, i), 0);
    if (fsr0_staged && i == 1 && r_kind == O_FSR0) movff(c, reg(TABLATsym), d0);
    Reg l;
    if (variant == 2 && i == 1) {
      if (!place_l) {
        banksel(c, place(l_kind, lf, 1));
        banks.selected(Banks::L);
      }
      l = place(l_kind, lf, 1);
    } else {
      l = operand_byte(l_kind, lf, Banks::L, i);
    }
    c << on(i == 0 ? SUBWF : SUBWFB, l, place_l ? 1 : 0);
    if (fsr0_staged && i == 1 && l_kind == O_FSR0) movff(c, reg(TABLATsym), d0);
    if (place_l) {
      if (variant != 2) banks.skipped(Banks::D);
    } else if (fsr0_staged && i == 0) {
      banks.skipped(Banks::D);
      c << izu_MOVWF(TABLATsym, 0);
    } else if (table_staged) {
      c << izu_MOVWF(PRODLsym, i);
    } else {
      banks.before(Banks::D);
      c << movwf(i == 0 ? d0 : d1);
    }
  }
  if (table_staged) {
    movff(c, reg(PRODLsym, 0), d0);
    movff(c, reg(PRODLsym, 1), d1);
  }
  own().ilist = c.list();
}

// A value computed into D minus a constant, in D.
void sub16_const_in_place(pcodell_t* p, int d_banked) {
  constant_check(kid(1), false);
  Code c(p);
  join(c, JOIN_RL);
  if (d_banked) banksel(c, dest_byte(0));
  const_to_w(c, kid(1), 0);
  c << on(SUBWF, dest_byte(0), 1);
  const_to_w(c, kid(1), 1);
  c << on(SUBWFB, dest_byte(1), 1);
  own().ilist = c.list();
}

// A value computed into D minus 1: DECF leaves the carry clear exactly when
// the low byte was 0, and SUBWFB with W = 0 takes that borrow.
void sub16_one_in_place(pcodell_t* p, int d_banked) {
  one_check(p);
  Code c(p);
  c.add(kid(0).ilist);
  if (d_banked) banksel(c, dest_byte(0));
  c << on(DECF, dest_byte(0), 1) << izu_MOVLW(0) << on(SUBWFB, dest_byte(1), 1);
  own().ilist = c.list();
}

// A constant minus a value computed into D, in D (SUBFWB: f := W - f).
void sub16_from_const_in_place(pcodell_t* p, int d_banked) {
  constant_check(kid(0), true);
  Code c(p);
  join(c, JOIN_RL);
  if (d_banked) banksel(c, dest_byte(0));
  const_to_w(c, kid(0), 0);
  c << izu_BSF(STATUSsym, 0, 0);
  c << on(SUBFWB, dest_byte(0), 1);
  const_to_w(c, kid(0), 1);
  c << on(SUBFWB, dest_byte(1), 1);
  own().ilist = c.list();
}

// --- the general forms: into a stack slot, or into data memory with a stack
// operand ---------------------------------------------------------------------

// The destination is the slot whose offset the rule's frame holds (d_kind
// O_STACK), or the place of the frame in the access bank (O_RAM) or
// anywhere (O_BANKED). A single banked operand or destination is selected
// once, first. `in_place` 1 or 2: when the left or the right operand is the
// destination itself, the form works on it with destination F.
void sub16(pcodell_t* p, sub_form form, operand_kind l_kind, operand_kind r_kind, operand_kind d_kind, int in_place,
           join_order order) {
  if (l_kind == O_CONST) constant_check(kid(0), true);
  // The decrement's 1 is a terminal of the pattern, not a reduced kid: no
  // frame of the reducer holds it, and the one above the left kid is left
  // over from an earlier reduction, so only the tree's constant is checked.
  if (r_kind == O_CONST && form != SUB_ONE) constant_check(kid(1), false);
  if (form == SUB_ONE) one_check(p);
  Code c(p);
  if (form == SUB_ONE)
    c.add(kid(0).ilist);
  else
    join(c, order);
  const Operand l{l_kind, &kid(0)};
  const Operand r{r_kind, form == SUB_ONE ? nullptr : &kid(1)};
  const bool slot_result = d_kind == O_STACK;
  const Reg d0 = dest_byte(0, slot_result), d1 = dest_byte(1, slot_result);
  // The operand that may be the destination itself.
  const Operand* self = in_place == 1 ? &l : in_place == 2 ? &r : nullptr;
  const bool is_self = self != nullptr && (self->kind == O_STACK) == slot_result &&
                       same_place(place(self->kind, *self->f, 0), d0);
  const int d = is_self ? 1 : 0;
  // A result that is to become the pointer through which an operand is
  // read (FSR0, or TBLPTR for a table operand) keeps its low byte in INDF1
  // until the operand's high byte is read.
  const bool staged = !slot_result && (((l_kind == O_FSR0 || r_kind == O_FSR0) && is_fsr0(d0.sym)) ||
                                       ((l_kind == O_TABLE || r_kind == O_TABLE) && is_tblptr(d0.sym)));
  require(!staged || (l_kind != O_MARG && r_kind != O_MARG), "a staged result with a math argument");
  auto store = [&](int i) {
    if (!is_self) c << movwf(i == 0 ? (staged ? reg(INDF1sym) : d0) : d1);
  };
  if (d_kind == O_BANKED) banksel(c, d0);
  if (l_kind == O_BANKED) banksel(c, place(l_kind, kid(0), 0));
  if (r_kind == O_BANKED && form != SUB_ONE) banksel(c, place(r_kind, kid(1), 0));
  const Reg scratch = reg(INDF1sym);
  switch (form) {
    case SUB_DIRECT:
      for (int i = 0; i < 2; ++i) {
        load(c, r, i);
        c << on(i == 0 ? SUBWF : SUBWFB, reach(c, l, i), d);
        store(i);
      }
      break;
    case SUB_ONE: {
      c << on(DECF, reach(c, l, 0), d);
      store(0);
      c << izu_MOVLW(0);
      c << on(SUBWFB, reach(c, l, 1), d);
      store(1);
      break;
    }
    case SUB_MARG_MINUEND:
      load(c, l, 0);
      c << izu_BSF(STATUSsym, 0, 0);
      c << on(SUBFWB, reach(c, r, 0), 0);
      store(0);
      load(c, r, 1);
      c << on(SUBWFB, reach(c, l, 1), 0);
      store(1);
      break;
    case SUB_CONST_MINUEND: {
      const auto& g = kid(0).GCNST;
      load(c, r, 0);
      c.add(ozuSubLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
      store(0);
      const_to_w(c, kid(0), 1);
      c << on(SUBFWB, reach(c, r, 1), 0);
      store(1);
      break;
    }
    case SUB_WZE_MINUEND:
      c << izu_BSF(STATUSsym, 0, 0);
      c << on(SUBFWB, reach(c, r, 0), 0);
      store(0);
      c << izu_MOVLW(0);
      c << on(SUBFWB, reach(c, r, 1), 0);
      store(1);
      break;
    case SUB_WC_MINUEND:
      // The minuend's high byte, the carry, is saved first: in the
      // result's high byte, or in INDF1 when the result is R's own slot.
      if (is_self) {
        c << clrf(scratch) << on(RLCF, scratch, 1) << izu_BSF(STATUSsym, 0, 0);
        c << on(SUBFWB, reach(c, r, 0), 1) << on(MOVF, scratch, 0) << on(SUBFWB, reach(c, r, 1), 1);
      } else {
        c << clrf(d1) << on(RLCF, d1, 1) << izu_BSF(STATUSsym, 0, 0);
        c << on(SUBFWB, reach(c, r, 0), 0);
        store(0);
        load(c, r, 1);
        c << on(SUBWFB, d1, 1);
      }
      break;
    case SUB_WC_SUBTRAHEND:
      if (is_self) {
        c << clrf(scratch) << on(RLCF, scratch, 1);
        c << on(SUBWF, reach(c, l, 0), 1) << on(MOVF, scratch, 0) << on(SUBWFB, reach(c, l, 1), 1);
      } else {
        c << clrf(d1) << on(RLCF, d1, 1);
        c << on(SUBWF, reach(c, l, 0), 0);
        store(0);
        load(c, l, 1);
        c << on(SUBFWB, d1, 1);
      }
      break;
  }
  if (staged) movff(c, reg(INDF1sym), d0);
  own().ilist = c.list();
}

// Two banked operands into a slot: the low byte in the direct order, the
// high byte reversed while L's bank is still selected.
void sub16_slot_two_banked(pcodell_t* p) {
  Code c(p);
  join(c, JOIN_LR);
  const Reg l0 = place(O_BANKED, kid(0), 0), l1 = place(O_BANKED, kid(0), 1);
  const Reg r0 = place(O_BANKED, kid(1), 0), r1 = place(O_BANKED, kid(1), 1);
  const int32_t k = own().loc_offset;
  banksel(c, r0);
  c << on(MOVF, r0, 0);
  banksel(c, l0);
  c << on(SUBWF, l0, 0) << movwf(stack_slot(k)) << on(MOVF, l1, 0);
  banksel(c, r1);
  c << on(SUBFWB, r1, 0) << movwf(stack_slot(k + 1));
  own().ilist = c.list();
}

// A stack slot and a banked operand into a banked result: each access that
// moves between the operand and the result selects its bank. `ram_kid` is
// the banked operand; in place, with the left operand the result itself,
// the stores and their selections fall away.
void sub16_stack_banked_to_banked(pcodell_t* p, int ram_kid) {
  Code c(p);
  join(c, JOIN_LR);
  const Reg m0 = place(O_BANKED, kid(ram_kid), 0);
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  const bool is_self = ram_kid == 0 && same_place(m0, d0);
  for (int i = 0; i < 2; ++i) {
    if (i == 0 || !is_self) banksel(c, m0);
    if (ram_kid == 1) {
      c << on(MOVF, place(O_BANKED, kid(1), i), 0);
      c << on(i == 0 ? SUBWF : SUBWFB, place(O_STACK, kid(0), i), 0);
    } else {
      c << on(MOVF, place(O_STACK, kid(1), i), 0);
      c << on(i == 0 ? SUBWF : SUBWFB, place(O_BANKED, kid(0), i), is_self ? 1 : 0);
    }
    if (!is_self) {
      banksel(c, d0);
      c << movwf(i == 0 ? d0 : d1);
    }
  }
  own().ilist = c.list();
}

// The argument minus a general constant: the high bytes first, then the
// low bytes through INDF1 (the argument's low byte once it is popped); the
// low byte's borrow is taken from the high byte by a DECF that a set carry
// skips.
void sub16_slot_marg_minus_const(pcodell_t* p) {
  constant_check(kid(1), false);
  Code c(p);
  join(c, JOIN_RL);
  const Reg k0 = dest_byte(0, true), k1 = dest_byte(1, true);
  const_to_w(c, kid(1), 1);
  c << izu_SUBFSR(1, 1) << izu_opWF(SUBWF, POSTDEC1sym, 0, 0) << movwf(k1);
  const_to_w(c, kid(1), 0);
  c << izu_opWF(SUBWF, INDF1sym, 0, 0) << movwf(k0);
  c.add(objBTFBSLiteral(STATUSsym, 0, 0, 0, 2, c.line(), c.file()));
  c << on(DECF, k1, 1);
  own().ilist = c.list();
}

// A math argument and a value in W into a slot: the W operand is widened
// into the slot first (its high byte zero, or the carry), then the argument
// is combined with the slot in place.
void sub16_slot_marg_w(pcodell_t* p, int marg_is_minuend, int carry) {
  Code c(p);
  join(c, marg_is_minuend ? JOIN_LR : JOIN_RL);
  const Reg k0 = dest_byte(0, true), k1 = dest_byte(1, true);
  c << movwf(k0) << clrf(k1);
  if (carry) c << on(RLCF, k1, 1);
  c << izu_MOVLW(0xFE) << izu_opWF(MOVF, PLUSW1sym, 0, 0);
  if (marg_is_minuend) {
    c << izu_BSF(STATUSsym, 0, 0) << on(SUBFWB, k0, 1);
    c << izu_SUBFSR(1, 1) << izu_opWF(MOVF, POSTDEC1sym, 0, 0) << on(SUBFWB, k1, 1);
  } else {
    c << on(SUBWF, k0, 1);
    c << izu_SUBFSR(1, 1) << izu_opWF(MOVF, POSTDEC1sym, 0, 0) << on(SUBWFB, k1, 1);
  }
  own().ilist = c.list();
}

}  // namespace genzu
