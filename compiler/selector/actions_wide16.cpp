// Actions of the 16-bit add and logic rules whose result goes to a place in
// data memory or stays in W, and of the low byte of such an operation
// (genzu-arithmetic16). D is the rule's own place, X the 16-bit operand
// that is combined with a value in W; op is the low byte's instruction of
// the operation and opnext the high byte's (ADDWFC for an addition).

#include "compiler/selector/wide_support.h"

namespace genzu {

using namespace wide;

namespace {

int cop_of(const pcodell_t* p) { return p->data.expr.cop; }

// Where bank selections go in a sequence that touches an operand X and the
// place D: none, one of either first, or one before each access that moves
// from the one to the other.
enum class Banks { None, XFirst, DFirst, Each };

Banks banks_for(bool x_banked, bool d_banked) {
  if (x_banked && d_banked) return Banks::Each;
  if (x_banked) return Banks::XFirst;
  if (d_banked) return Banks::DFirst;
  return Banks::None;
}

void one_check(const pcodell_t* p, const pcodell_t* constant, bool on_left) {
  require(constant->data.expr.cnst.value.value.int16() == 1,
          on_left ? "LEFT_CHILD (p)->data.expr.cnst.value.value.int16 == 1"
                  : "RIGHT_CHILD (p)->data.expr.cnst.value.value.int16 == 1");
  require_cop(p, ADD_ONLY);
}

}  // namespace

// --- both operands in data memory --------------------------------------------

void cop16_ram(pcodell_t* p, int d_banked, int l_banked, int r_banked, join_order order) {
  Code c(p);
  join(c, order);
  const attrib_frame& l = kid(0);
  const attrib_frame& r = kid(1);
  c.add(ozuopF16(cop_of(p), 2, own().loc_sym, own().loc_offset, d_banked, l.loc_sym, l.loc_offset, l_banked,
                 r.loc_sym, r.loc_offset, r_banked, c.line(), c.file()));
  own().ilist = c.list();
}

// --- zero-extended bytes and the carry in W ----------------------------------

void cop16_stack_bytes_to_w(pcodell_t* p, cop_need need) {
  require_cop(p, need);
  Code c(p);
  join(c, JOIN_LR);
  c << on(MOVF, stack_slot(kid(1).loc_offset), 0);
  cop_on(c, cop_of(p), false, stack_slot(kid(0).loc_offset), 0);
  own().ilist = c.list();
}

void cop16_byte_to_w(pcodell_t* p, cop_need need, int byte_kid, operand_kind byte_kind) {
  require_cop(p, need);
  Code c(p);
  join_first(c, byte_kid);
  const Reg b = place(byte_kind, kid(byte_kid), 0);
  if (byte_kind == O_BANKED) banksel(c, b);
  cop_on(c, cop_of(p), false, b, 0);
  own().ilist = c.list();
}

// X plus a 9-bit value in W and the carry: the carry is saved in D's high
// byte (or, in place, in the scratch byte INDF1) before the low bytes are
// added.
void cop16_carry_add(pcodell_t* p, int x_kid, operand_kind x_kind, int d_banked, int in_place_ok) {
  require_cop(p, ADD_ONLY);
  Code c(p);
  join_first(c, x_kid);
  const Reg x0 = place(x_kind, kid(x_kid), 0), x1 = place(x_kind, kid(x_kid), 1);
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  const Banks banks = banks_for(x_kind == O_BANKED, d_banked);
  const Reg scratch = reg(INDF1sym);
  if (in_place_ok && same_place(x0, d0)) {
    c << clrf(scratch) << on(RLCF, scratch, 1);
    if (banks == Banks::Each) banksel(c, d0);
    cop_on(c, B_ADD, false, d0, 1);
    c << on(MOVF, scratch, 0);
    cop_on(c, B_ADD, true, d1, 1);
  } else {
    if (banks == Banks::XFirst) banksel(c, x0);
    if (banks == Banks::DFirst || banks == Banks::Each) banksel(c, d0);
    c << clrf(d1) << on(RLCF, d1, 1);
    if (banks == Banks::Each) banksel(c, x0);
    cop_on(c, B_ADD, false, x0, 0);
    if (banks == Banks::Each) banksel(c, d0);
    c << movwf(d0);
    if (banks == Banks::Each) banksel(c, x0);
    c << on(MOVF, x1, 0);
    if (banks == Banks::Each) banksel(c, d0);
    cop_on(c, B_ADD, true, d1, 1);
  }
  own().ilist = c.list();
}

// X plus a zero-extended byte in W: the high byte is X's plus the carry.
void cop16_zero_add(pcodell_t* p, int x_kid, operand_kind x_kind, int d_banked, int high_select_next) {
  require_cop(p, ADD_ONLY);
  Code c(p);
  join_first(c, x_kid);
  const Reg x0 = place(x_kind, kid(x_kid), 0), x1 = place(x_kind, kid(x_kid), 1);
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  const bool x_banked = x_kind == O_BANKED;
  if (x_banked && !d_banked) {
    banksel(c, x0);
    c << clrf(d1);
    cop_on(c, B_ADD, false, x0, 0);
    c << movwf(d0) << on(MOVF, x1, 0);
    cop_on(c, B_ADD, true, d1, 1);
  } else {
    if (x_banked) banksel(c, x0);
    else if (d_banked) banksel(c, d0);
    cop_on(c, B_ADD, false, x0, 0);
    if (x_banked) banksel(c, d0);
    c << movwf(d0) << izu_MOVLW(0);
    if (x_banked) banksel(c, high_select_next ? x1 : x0);
    cop_on(c, B_ADD, true, x1, 0);
    if (x_banked) banksel(c, d1);
    c << movwf(d1);
  }
  own().ilist = c.list();
}

// X and, or or xor a 9-bit value in W and the carry: the carry becomes a
// byte in W (CLRF and ANDWF, IORWF, XORWF, MOVWF leave the carry alone).
void cop16_carry_logic(pcodell_t* p, int x_kid, operand_kind x_kind, int d_banked, int in_place_ok) {
  require_cop(p, NOT_ADD);
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, x_kid);
  const Reg x0 = place(x_kind, kid(x_kid), 0), x1 = place(x_kind, kid(x_kid), 1);
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  const bool x_banked = x_kind == O_BANKED;
  const Reg scratch = reg(INDF1sym);
  if (in_place_ok && same_place(x0, d0)) {
    c << clrf(scratch) << on(RLCF, scratch, 1);
    if (x_banked) banksel(c, x0);
    cop_on(c, cop, false, x0, 1);
    c << on(MOVF, scratch, 0);
    cop_on(c, cop, true, x1, 1);
  } else {
    const Banks banks = banks_for(x_banked, d_banked);
    if (banks == Banks::XFirst) banksel(c, x0);
    if (banks == Banks::DFirst) banksel(c, d0);
    if (banks == Banks::Each) banksel(c, x0);
    cop_on(c, cop, false, x0, 0);
    if (banks == Banks::Each) banksel(c, d0);
    c << movwf(d0) << clrf(reg(WREGsym));
    // The rotate names WREG as its register; for a stack operand its
    // result goes back to WREG, otherwise to W: the same register.
    c << on(RLCF, reg(WREGsym), x_kind == O_STACK ? 1 : 0);
    if (banks == Banks::Each) banksel(c, x0);
    cop_on(c, cop, true, x1, 0);
    if (banks == Banks::Each) banksel(c, d0);
    c << movwf(d1);
  }
  own().ilist = c.list();
}

// X and, or or xor a zero-extended byte in W: the high byte is zero for an
// and, X's own high byte otherwise.
void cop16_zero_logic(pcodell_t* p, int x_kid, operand_kind x_kind, int d_banked) {
  require_cop(p, NOT_ADD);
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, x_kid);
  const Reg x0 = place(x_kind, kid(x_kid), 0), x1 = place(x_kind, kid(x_kid), 1);
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  const Banks banks = banks_for(x_kind == O_BANKED, d_banked);
  if (banks == Banks::DFirst) banksel(c, d0);
  if (banks == Banks::XFirst || banks == Banks::Each) banksel(c, x0);
  cop_on(c, cop, false, x0, 0);
  if (banks == Banks::Each) banksel(c, d0);
  c << movwf(d0);
  if (cop == B_AND)
    c << clrf(d1);
  else
    movff(c, x1, d1);
  own().ilist = c.list();
}

// --- through FSR0 and TBLPTR -------------------------------------------------

void cop16_fsr0_ram(pcodell_t* p, int m_kid, int m_banked, int d_banked) {
  Code c(p);
  join_first(c, m_kid);
  const attrib_frame& m = kid(m_kid);
  c.add(ozuopF16(cop_of(p), 2, own().loc_sym, own().loc_offset, d_banked, m.loc_sym, m.loc_offset, m_banked,
                 POSTINC0sym, 0, 0, c.line(), c.file()));
  own().ilist = c.list();
}

// The high byte is read back through POSTDEC0, so FSR0 ends where it began.
// A result that is to become FSR0 itself keeps its low byte in INDF1 until
// both bytes are read.
void cop16_fsr0_stack(pcodell_t* p, int k_kid, int d_banked) {
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, k_kid);
  const int32_t k = kid(k_kid).loc_offset;
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  const bool staged = is_fsr0(d0.sym);
  if (d_banked && !staged) banksel(c, d0);
  c << izu_opWF(MOVF, POSTINC0sym, 0, 0);
  cop_on(c, cop, false, stack_slot(k), 0);
  c << movwf(staged ? reg(INDF1sym) : d0);
  c << izu_opWF(MOVF, POSTDEC0sym, 0, 0);
  cop_on(c, cop, true, stack_slot(k + 1), 0);
  c << movwf(d1);
  if (staged) movff(c, reg(INDF1sym), d0);
  own().ilist = c.list();
}

// A result that is to become TBLPTR waits in PRODL:PRODH until both table
// reads are done.
void cop16_table_ram(pcodell_t* p, int m_kid, int m_banked, int d_banked) {
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, m_kid);
  const attrib_frame& m = kid(m_kid);
  const bool staged = is_tblptr(own().loc_sym);
  for (int i = 0; i < 2; ++i) {
    c << izu_TBLRDPOSTINC() << izu_opWF(MOVF, TABLATsym, 0, 0);
    if (m_banked) banksel(c, m.loc_sym, m.loc_offset);
    cop_on(c, cop, i != 0, reg(m.loc_sym, m.loc_offset + i), 0);
    if (staged) {
      c << izu_MOVWF(PRODLsym, i);
    } else {
      if (d_banked) banksel(c, dest_byte(0));
      c << movwf(dest_byte(i));
    }
  }
  if (staged) {
    movff(c, reg(PRODLsym, 0), dest_byte(0));
    movff(c, reg(PRODLsym, 1), dest_byte(1));
  }
  own().ilist = c.list();
}

void cop16_table_stack(pcodell_t* p, int k_kid, int d_banked) {
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, k_kid);
  const int32_t k = kid(k_kid).loc_offset;
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  const bool staged = is_tblptr(d0.sym);
  if (d_banked && !staged) banksel(c, d0);
  c << izu_TBLRDPOSTINC() << izu_opWF(MOVF, TABLATsym, 0, 0);
  cop_on(c, cop, false, stack_slot(k), 0);
  c << movwf(staged ? reg(INDF1sym) : d0);
  c << izu_TBLRDPOSTDEC() << izu_opWF(MOVF, TABLATsym, 0, 0);
  cop_on(c, cop, true, stack_slot(k + 1), 0);
  c << movwf(d1);
  if (staged) movff(c, reg(INDF1sym), d0);
  own().ilist = c.list();
}

// --- stack slots and math arguments into data memory -------------------------

// W takes byte i of one operand, op combines the other's byte i. M is the
// operand in data memory, if any; in place, when M is D, the operation
// writes M and the stores fall away.
void cop16_stack_ram(pcodell_t* p, int w_kid, operand_kind w_kind, operand_kind op_kind, int d_banked, int in_place,
                     join_order order) {
  const int cop = cop_of(p);
  const int op_kid = 1 - w_kid;
  Code c(p);
  join(c, order);
  const bool m_banked = w_kind == O_BANKED || op_kind == O_BANKED;
  const Reg m0 = w_kind == O_STACK ? place(op_kind, kid(op_kid), 0) : place(w_kind, kid(w_kid), 0);
  if (in_place && op_kind != O_STACK && same_place(place(op_kind, kid(op_kid), 0), dest_byte(0))) {
    for (int i = 0; i < 2; ++i) {
      c << on(MOVF, place(w_kind, kid(w_kid), i), 0);
      if (m_banked) banksel(c, m0);
      cop_on(c, cop, i != 0, place(op_kind, kid(op_kid), i), 1);
    }
  } else {
    const Banks banks = banks_for(m_banked, d_banked);
    if (banks == Banks::DFirst) banksel(c, dest_byte(0));
    if (banks == Banks::XFirst) banksel(c, m0);
    for (int i = 0; i < 2; ++i) {
      c << on(MOVF, place(w_kind, kid(w_kid), i), 0);
      if (banks == Banks::Each) banksel(c, m0);
      cop_on(c, cop, i != 0, place(op_kind, kid(op_kid), i), 0);
      if (banks == Banks::Each) banksel(c, dest_byte(0));
      c << movwf(dest_byte(i));
    }
  }
  own().ilist = c.list();
}

void cop16_stack_zero(pcodell_t* p, int k_kid, int d_banked) {
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, k_kid);
  const int32_t k = kid(k_kid).loc_offset;
  const Reg d0 = dest_byte(0), d1 = dest_byte(1);
  if (d_banked) banksel(c, d0);
  cop_on(c, cop, false, stack_slot(k), 0);
  c << movwf(d0);
  if (cop == B_ADD) {
    c << izu_MOVLW(0);
    cop_on(c, cop, true, stack_slot(k + 1), 0);
    c << movwf(d1);
  } else if (cop == B_AND) {
    c << clrf(d1);
  } else {
    c.add(ozuMovSF(slot(k + 1), d1.sym, d1.off, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void cop16_stack_marg(pcodell_t* p, int k_kid, int d_banked) {
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, k_kid);
  const Operand marg{O_MARG, &kid(1 - k_kid)};
  const int32_t k = kid(k_kid).loc_offset;
  if (d_banked) banksel(c, dest_byte(0));
  for (int i = 0; i < 2; ++i) {
    load(c, marg, i);
    cop_on(c, cop, i != 0, stack_slot(k + i), 0);
    c << movwf(dest_byte(i));
  }
  own().ilist = c.list();
}

// --- constants -----------------------------------------------------------------

// A data-memory operand S with a general constant; the constant's list
// comes first.
void cop16_ram_const(pcodell_t* p, int s_kid, int s_banked, int d_banked) {
  Code c(p);
  join_first(c, 1 - s_kid);
  const attrib_frame& s = kid(s_kid);
  const auto& g = kid(1 - s_kid).GCNST;
  c.add(ozuopGconst16(cop_of(p), 2, own().loc_sym, own().loc_offset, d_banked, g.type, g.value, g.sym, g.offset,
                      s.loc_sym, s.loc_offset, s_banked, c.line(), c.file()));
  own().ilist = c.list();
}

// The other operand has been computed into D (the group-0 or group-1
// action handed D down); the constant is combined with it there.
void cop16_const_in_place(pcodell_t* p, int c_kid, int d_banked) {
  Code c(p);
  join_first(c, c_kid);
  const auto& g = kid(c_kid).GCNST;
  c.add(ozuopGconst16(cop_of(p), 2, own().loc_sym, own().loc_offset, d_banked, g.type, g.value, g.sym, g.offset,
                      own().loc_sym, own().loc_offset, d_banked, c.line(), c.file()));
  own().ilist = c.list();
}

void cop16_stack_const(pcodell_t* p, int k_kid, int d_banked) {
  const int c_kid = 1 - k_kid;
  require_not_float(kid(c_kid), c_kid == 1 ? "R_GCNST.type != FLOAT_CONST" : "L_GCNST.type != FLOAT_CONST");
  const int cop = cop_of(p);
  Code c(p);
  join_first(c, c_kid);
  const int32_t k = kid(k_kid).loc_offset;
  if (d_banked) banksel(c, dest_byte(0));
  for (int i = 0; i < 2; ++i) {
    const_to_w(c, kid(c_kid), i);
    cop_on(c, cop, i != 0, stack_slot(k + i), 0);
    c << movwf(dest_byte(i));
  }
  own().ilist = c.list();
}

void cop16_stack_one(pcodell_t* p, int const_on_left, int d_banked) {
  one_check(p, const_on_left ? p->left : p->right, const_on_left != 0);
  Code c(p);
  c.add(kid(0).ilist);
  const int32_t k = kid(0).loc_offset;
  if (d_banked) banksel(c, dest_byte(0));
  c << on(INCF, stack_slot(k), 0) << movwf(dest_byte(0)) << izu_MOVLW(0);
  c << on(ADDWFC, stack_slot(k + 1), 0) << movwf(dest_byte(1));
  own().ilist = c.list();
}

// A constant plus a zero-extended byte in W: D1 is cleared first, so that
// the carry of ADDLW lands in it with the constant's high byte.
void cop16_const_zero_add(pcodell_t* p, int d_banked) {
  require_cop(p, ADD_ONLY);
  Code c(p);
  join(c, JOIN_LR);
  const auto& g = kid(0).GCNST;
  if (d_banked) banksel(c, dest_byte(0));
  c << clrf(dest_byte(1));
  c.add(ozuAddLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
  c << movwf(dest_byte(0));
  const_to_w(c, kid(0), 1);
  c << on(ADDWFC, dest_byte(1), 1);
  own().ilist = c.list();
}

void cop16_mask_all_ones(pcodell_t* p) {
  require(K16(p) == 0xFFFF, "RIGHT_CHILD (p)->data.expr.cnst.value.value.int16 == 0xFFFF");
  own().ilist = kid(0).ilist;
}

void cop16_increment_in_place(pcodell_t* p, int d_banked) {
  one_check(p, p->right, false);
  Code c(p);
  c.add(kid(0).ilist);
  if (d_banked) banksel(c, dest_byte(0));
  c << on(INCF, dest_byte(0), 1) << izu_MOVLW(0) << on(ADDWFC, dest_byte(1), 1);
  own().ilist = c.list();
}

// --- the low byte of an add or logic result --------------------------------------

void low_cop16_ram(pcodell_t* p, int l_banked, int r_banked) {
  Code c(p);
  join(c, JOIN_LR);
  const attrib_frame& l = kid(0);
  const attrib_frame& r = kid(1);
  c.add(ozuopF16(cop_of(p->left), 1, nullptr, 0, 0, l.loc_sym, l.loc_offset, l_banked, r.loc_sym, r.loc_offset,
                 r_banked, c.line(), c.file()));
  own().ilist = c.list();
}

void low_cop16_ram_literal(pcodell_t* p, int s_kid, int s_banked) {
  Code c(p);
  join_first(c, 1 - s_kid);
  const attrib_frame& s = kid(s_kid);
  const int32_t literal = kid(1 - s_kid).ICNST & 0xFFFF;
  c.add(ozuopLiteral16(cop_of(p->left), 1, nullptr, 0, 0, literal, s.loc_sym, s.loc_offset, s_banked, c.line(),
                       c.file()));
  own().ilist = c.list();
}

// W takes the other operand's low byte, then op works on the slot's.
void low_cop16_stack(pcodell_t* p, int k_kid, operand_kind other_kind, join_order order) {
  Code c(p);
  join(c, order);
  const attrib_frame& other = kid(1 - k_kid);
  switch (other_kind) {
    case O_BANKED:
      banksel(c, other.loc_sym, other.loc_offset);
      c << izu_opWF(MOVF, other.loc_sym, other.loc_offset, 0);
      break;
    case O_TABLE: c << izu_TBLRD() << izu_opWF(MOVF, TABLATsym, 0, 0); break;
    case O_FSR0: c << izu_opWF(MOVF, INDF0sym, 0, 0); break;
    case O_CONST: const_to_w(c, other, 0); break;
    default: c << on(MOVF, place(other_kind, other, 0), 0); break;
  }
  cop_on(c, cop_of(p->left), false, stack_slot(kid(k_kid).loc_offset), 0);
  own().ilist = c.list();
}

void low_cop16_stack_one(pcodell_t* p, int const_on_left) {
  const pcodell_t* inner = p->left;
  one_check(inner, const_on_left ? inner->left : inner->right, const_on_left != 0);
  Code c(p);
  c.add(kid(0).ilist);
  c << on(INCF, stack_slot(kid(0).loc_offset), 0);
  own().ilist = c.list();
}

// The low byte of x / 256 is x's high byte, where x already is.
void low_byte_of_div256(pcodell_t* p) {
  require(p->left->right->data.expr.cnst.value.value.int16() == 256,
          "RIGHT_CHILD (LEFT_CHILD (p))->data.expr.cnst.value.value.int16 == 256");
  own() = kid(0);
  own().loc_offset += 1;
}

}  // namespace genzu
