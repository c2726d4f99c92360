// Actions of the 16-bit add and logic rules that compute straight into a
// stack slot (rv16stk_i, genzu-arithmetic16). The slot's offset k stands in
// the rule's own frame, written there by the consumer; the result's low
// byte goes to [k], its high byte to [k+1]. Where the register operand of
// the operation is itself the slot [k], the operation writes it (in place)
// and the stores fall away.

#include "compiler/selector/wide_support.h"

namespace genzu {

using namespace wide;

namespace {

int cop_of(const pcodell_t* p) { return p->data.expr.cop; }

int32_t dest_slot() { return own().loc_offset; }

void constant_check(int c_kid) {
  require_not_float(kid(c_kid), c_kid == 1 ? "R_GCNST.type != FLOAT_CONST" : "L_GCNST.type != FLOAT_CONST");
}

// One operand's bytes go through W, the other is the register operand of
// the operation; `read_first` fetches a program-memory register operand's
// byte before W is loaded.
void slot_with(pcodell_t* p, int w_kid, operand_kind w_kind, int r_kid, operand_kind r_kind, join_order order,
               bool read_first) {
  if (w_kind == O_CONST) constant_check(w_kid);
  const int cop = cop_of(p);
  Code c(p);
  join(c, order);
  const Operand w{w_kind, &kid(w_kid)};
  const Operand r{r_kind, &kid(r_kid)};
  const int32_t k = dest_slot();
  const bool in_place = r_kind == O_STACK && kid(r_kid).loc_offset == k;
  if (w_kind == O_BANKED)
    banksel(c, place(w_kind, *w.f, 0));
  else if (r_kind == O_BANKED)
    banksel(c, place(r_kind, *r.f, 0));
  for (int i = 0; i < 2; ++i) {
    Reg target;
    if (read_first) {
      target = reach(c, r, i);
      load(c, w, i);
    } else {
      load(c, w, i);
      target = reach(c, r, i);
    }
    cop_on(c, cop, i != 0, target, in_place ? 1 : 0);
    if (!in_place) c << movwf(stack_slot(k + i));
  }
  own().ilist = c.list();
}

}  // namespace

void cop16_slot(pcodell_t* p, int w_kid, operand_kind w_kind, int r_kid, operand_kind r_kind, join_order order) {
  slot_with(p, w_kid, w_kind, r_kid, r_kind, order, false);
}

void cop16_slot_read_first(pcodell_t* p, int w_kid, operand_kind w_kind, int r_kid, operand_kind r_kind,
                           join_order order) {
  slot_with(p, w_kid, w_kind, r_kid, r_kind, order, true);
}

// Both operands banked: the high byte swaps the roles, so that the bank
// still selected (the left operand's) serves the load.
void cop16_slot_two_banked(pcodell_t* p) {
  const int cop = cop_of(p);
  Code c(p);
  join(c, JOIN_LR);
  const Reg l0 = place(O_BANKED, kid(0), 0), l1 = place(O_BANKED, kid(0), 1);
  const Reg r0 = place(O_BANKED, kid(1), 0), r1 = place(O_BANKED, kid(1), 1);
  const int32_t k = dest_slot();
  banksel(c, r0);
  c << on(MOVF, r0, 0);
  banksel(c, l0);
  cop_on(c, cop, false, l0, 0);
  c << movwf(stack_slot(k)) << on(MOVF, l1, 0);
  banksel(c, r0);
  cop_on(c, cop, true, r1, 0);
  c << movwf(stack_slot(k + 1));
  own().ilist = c.list();
}

// Two slots A and B: the result is formed in A or in B when it is one of
// them, otherwise stored.
void cop16_slot_two_stacks(pcodell_t* p) {
  const int cop = cop_of(p);
  Code c(p);
  join(c, JOIN_LR);
  const int32_t a = kid(0).loc_offset, b = kid(1).loc_offset, k = dest_slot();
  const bool into_b = k != a && k == b;
  const int32_t w = into_b ? a : b;
  const int32_t r = into_b ? b : a;
  const bool in_place = k == a || k == b;
  for (int i = 0; i < 2; ++i) {
    c << on(MOVF, stack_slot(w + i), 0);
    cop_on(c, cop, i != 0, stack_slot(r + i), in_place ? 1 : 0);
    if (!in_place) c << movwf(stack_slot(k + i));
  }
  own().ilist = c.list();
}

// Plus the constant 1: INCF, then the carry into the high byte.
void cop16_slot_one(pcodell_t* p, int const_on_left, operand_kind x_kind) {
  const pcodell_t* constant = const_on_left ? p->left : p->right;
  require(constant->data.expr.cnst.value.value.int16() == 1,
          const_on_left ? "LEFT_CHILD (p)->data.expr.cnst.value.value.int16 == 1"
                        : "RIGHT_CHILD (p)->data.expr.cnst.value.value.int16 == 1");
  require_cop(p, ADD_ONLY);
  Code c(p);
  c.add(kid(0).ilist);
  const Operand x{x_kind, &kid(0)};
  const int32_t k = dest_slot();
  const bool in_place = x_kind == O_STACK && kid(0).loc_offset == k;
  const int d = in_place ? 1 : 0;
  if (x_kind == O_BANKED) banksel(c, place(x_kind, kid(0), 0));
  c << on(INCF, reach(c, x, 0), d);
  if (!in_place) c << movwf(stack_slot(k));
  Reg high;
  if (x_kind == O_MARG) {
    high = reach(c, x, 1);
    c << izu_MOVLW(0);
  } else {
    c << izu_MOVLW(0);
    high = reach(c, x, 1);
  }
  c << on(ADDWFC, high, d);
  if (!in_place) c << movwf(stack_slot(k + 1));
  own().ilist = c.list();
}

// X with a zero-extended byte in W.
void cop16_slot_zero(pcodell_t* p, int x_kid, operand_kind x_kind) {
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, x_kid);
  const int32_t k = dest_slot();
  const Reg x0 = place(x_kind, kid(x_kid), 0), x1 = place(x_kind, kid(x_kid), 1);
  const Reg k0 = stack_slot(k), k1 = stack_slot(k + 1);
  if (x_kind == O_STACK) {
    const bool in_place = kid(x_kid).loc_offset == k;
    cop_on(c, cop, false, x0, in_place ? 1 : 0);
    if (!in_place) c << movwf(k0);
    if (cop == B_ADD) {
      c << izu_MOVLW(0);
      cop_on(c, cop, true, x1, in_place ? 1 : 0);
      if (!in_place) c << movwf(k1);
    } else if (cop == B_AND) {
      c << clrf(k1);
    } else if (!in_place) {
      c.add(ozuMovSS(slot(x1.off), slot(k + 1), c.line(), c.file()));
    }
  } else {
    if (x_kind == O_BANKED) banksel(c, x0);
    cop_on(c, cop, false, x0, 0);
    c << movwf(k0);
    if (cop == B_ADD) {
      c << izu_MOVLW(0);
      cop_on(c, cop, true, x1, 0);
      c << movwf(k1);
    } else if (cop == B_AND) {
      c << clrf(k1);
    } else {
      c << on(MOVF, x1, 0) << movwf(k1);
    }
  }
  own().ilist = c.list();
}

// X with a 9-bit value in W and the carry.
void cop16_slot_carry(pcodell_t* p, cop_need need, int x_kid, operand_kind x_kind) {
  require_cop(p, need);
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, x_kid);
  const int32_t k = dest_slot();
  const Reg x0 = place(x_kind, kid(x_kid), 0), x1 = place(x_kind, kid(x_kid), 1);
  const Reg k0 = stack_slot(k), k1 = stack_slot(k + 1);
  const bool in_place = x_kind == O_STACK && kid(x_kid).loc_offset == k;
  const int d = in_place ? 1 : 0;
  auto carry_to_w = [&] { c << clrf(reg(WREGsym)) << on(RLCF, reg(WREGsym), 1); };
  if (x_kind == O_BANKED) banksel(c, x0);
  if (cop == B_ADD && in_place) {
    // The carry operand goes into the high byte first, then the carry out
    // of the low byte; each INCF is skipped when its carry is clear.
    c.add(objBNCLiteral(2, c.line(), c.file()));
    c << on(INCF, x1, 1);
    cop_on(c, cop, false, x0, 1);
    c.add(objBNCLiteral(2, c.line(), c.file()));
    c << on(INCF, x1, 1);
  } else if (cop == B_ADD) {
    c << clrf(k1) << on(RLCF, k1, 1);
    cop_on(c, cop, false, x0, 0);
    c << movwf(k0) << on(MOVF, x1, 0);
    cop_on(c, cop, true, k1, 1);
  } else if (cop == B_OR && x_kind == O_STACK) {
    cop_on(c, cop, false, x0, d);
    if (!in_place) {
      c << movwf(k0);
      c.add(ozuMovSS(slot(x1.off), slot(k + 1), c.line(), c.file()));
    }
    c.add(objBNCLiteral(2, c.line(), c.file()));
    c << izu_BSF_idx(slot(k + 1), 0);
  } else {
    cop_on(c, cop, false, x0, d);
    if (!in_place) c << movwf(k0);
    carry_to_w();
    cop_on(c, cop, true, x1, d);
    if (!in_place) c << movwf(k1);
  }
  own().ilist = c.list();
}

// A math argument with a zero-extended byte in W.
void cop16_slot_zero_marg(pcodell_t* p, int marg_kid) {
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, marg_kid);
  const Reg k0 = stack_slot(dest_slot()), k1 = stack_slot(dest_slot() + 1);
  if (cop == B_ADD) {
    c << movwf(k0) << clrf(k1) << izu_MOVLW(0xFE) << izu_opWF(MOVF, PLUSW1sym, 0, 0);
    cop_on(c, cop, false, k0, 1);
    c << izu_SUBFSR(1, 1) << izu_opWF(MOVF, POSTDEC1sym, 0, 0);
    cop_on(c, cop, true, k1, 1);
  } else if (cop == B_AND) {
    // The argument's high byte is dropped unread.
    c << izu_SUBFSR(1, 2);
    cop_on(c, cop, false, reg(INDF1sym), 0);
    c << movwf(k0) << clrf(k1);
  } else {
    c << movwf(k0) << izu_SUBFSR(1, 1) << izu_opWF(MOVF, POSTDEC1sym, 0, 0) << movwf(k1);
    c << izu_opWF(MOVF, INDF1sym, 0, 0);
    cop_on(c, cop, false, k0, 1);
  }
  own().ilist = c.list();
}

// A math argument with a 9-bit value in W and the carry: the W operand is
// widened into the slot first, then the argument is combined with it.
void cop16_slot_carry_marg(pcodell_t* p, cop_need need, int marg_kid) {
  require_cop(p, need);
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, marg_kid);
  const Reg k0 = stack_slot(dest_slot()), k1 = stack_slot(dest_slot() + 1);
  c << movwf(k0) << clrf(k1) << on(RLCF, k1, 1);
  if (cop == B_ADD) {
    c << izu_MOVLW(0xFE) << izu_opWF(MOVF, PLUSW1sym, 0, 0);
    cop_on(c, cop, false, k0, 1);
    c << izu_SUBFSR(1, 1) << izu_opWF(MOVF, POSTDEC1sym, 0, 0);
    cop_on(c, cop, true, k1, 1);
  } else {
    c << izu_SUBFSR(1, 1) << izu_opWF(MOVF, POSTDEC1sym, 0, 0);
    cop_on(c, cop, true, k1, 1);
    c << izu_opWF(MOVF, INDF1sym, 0, 0);
    cop_on(c, cop, false, k0, 1);
  }
  own().ilist = c.list();
}

// A math argument with a general constant: the low byte by a literal
// operation, the high byte with the argument as register operand.
void cop16_slot_marg_const(pcodell_t* p, int c_kid) {
  constant_check(c_kid);
  const int cop = cop_of(p);
  Code c(p);
  join(c, JOIN_LR);
  const auto& g = kid(c_kid).GCNST;
  const int32_t k = dest_slot();
  c << izu_MOVLW(0xFE) << izu_opWF(MOVF, PLUSW1sym, 0, 0);
  switch (cop) {
    case B_ADD: c.add(ozuAddLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file())); break;
    case B_AND: c.add(ozuAndLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file())); break;
    case B_OR: c.add(ozuORLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file())); break;
    case B_XOR: c.add(ozuXORLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file())); break;
    default: require(false, "p->data.expr.cop <= B_XOR"); break;
  }
  c << movwf(stack_slot(k)) << izu_SUBFSR(1, 1);
  const_to_w(c, kid(c_kid), 1);
  cop_on(c, cop, true, reg(POSTDEC1sym), 0);
  c << movwf(stack_slot(k + 1));
  own().ilist = c.list();
}

// The other operand has been computed into the slot (its frame was given
// the slot's offset); the constant is combined with it there.
void cop16_slot_const_in_place(pcodell_t* p, int c_kid) {
  constant_check(c_kid);
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, c_kid);
  const int32_t x = kid(1 - c_kid).loc_offset;
  for (int i = 0; i < 2; ++i) {
    const_to_w(c, kid(c_kid), i);
    cop_on(c, cop, i != 0, stack_slot(x + i), 1);
  }
  own().ilist = c.list();
}

void cop16_slot_one_in_place(pcodell_t* p, int const_on_left) {
  const pcodell_t* constant = const_on_left ? p->left : p->right;
  require(constant->data.expr.cnst.value.value.int16() == 1,
          const_on_left ? "LEFT_CHILD (p)->data.expr.cnst.value.value.int16 == 1"
                        : "RIGHT_CHILD (p)->data.expr.cnst.value.value.int16 == 1");
  require_cop(p, ADD_ONLY);
  Code c(p);
  c.add(kid(0).ilist);
  const int32_t x = kid(0).loc_offset;
  c << on(INCF, stack_slot(x), 1) << izu_MOVLW(0) << on(ADDWFC, stack_slot(x + 1), 1);
  own().ilist = c.list();
}

}  // namespace genzu
