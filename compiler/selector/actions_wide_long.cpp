// Actions of the 24- and 32-bit rules (genzu-arithmetic24,
// genzu-arithmetic32): add, logic and subtraction through the n-byte
// templates, constants applied in place, multiplication and division by
// -1 and 256, increments and decrements, and the value conditionals of 32
// bits and of other sizes.

#include "compiler/selector/wide_support.h"

namespace genzu {

using namespace wide;

namespace {

bool is_subtraction(const pcodell_t* p) { return p->opcode == I_SUB24 || p->opcode == I_SUB32; }

// An operand as the n-byte templates take it: FSR0 and program memory by
// their marker symbols, every other by its place and bank flag.
struct TemplateOperand {
  symbol_t* sym;
  int32_t off;
  int banked;
};

TemplateOperand template_operand(operand_kind kind, const attrib_frame& f) {
  switch (kind) {
    case O_FSR0: return {INDF0sym, 0, 0};
    case O_TABLE: return {&TBLPTRDEREFsym, 0, 0};
    case O_BANKED: return {f.loc_sym, f.loc_offset, 1};
    default: return {f.loc_sym, f.loc_offset, 0};
  }
}

}  // namespace

// --- add, logic and subtraction ---------------------------------------------------

// D := L op R (or L - R) over n bytes, low byte first.
void long_op(pcodell_t* p, int n, operand_kind l_kind, operand_kind r_kind, int d_banked, join_order order) {
  Code c(p);
  join(c, order);
  const TemplateOperand l = template_operand(l_kind, kid(0));
  const TemplateOperand r = template_operand(r_kind, kid(1));
  if (is_subtraction(p))
    c.add(ozuSUBLong(n, own().loc_sym, own().loc_offset, d_banked, l.sym, l.off, l.banked, r.sym, r.off, r.banked,
                     c.line(), c.file()));
  else
    c.add(ozucopLong(p->data.expr.cop, n, own().loc_sym, own().loc_offset, d_banked, l.sym, l.off, l.banked, r.sym,
                     r.off, r.banked, c.line(), c.file()));
  own().ilist = c.list();
}

// The other operand has been computed into D (the group-0 or group-1
// action handed D down); the constant's bytes are applied to D in place.
// The right kid's list comes first.
void long_const_in_place(pcodell_t* p, int n, int c_kid, int d_banked) {
  Code c(p);
  join(c, JOIN_RL);
  const int32_t k = kid(c_kid).ICNST;
  if (is_subtraction(p))
    c.add(ozuSUBLongA_Iconst(n, nullptr, 0, own().loc_sym, own().loc_offset, d_banked, k, c.line(), c.file()));
  else
    c.add(ozucopLongA_Iconst(p->data.expr.cop, n, nullptr, 0, 0, own().loc_sym, own().loc_offset, d_banked, k,
                             c.line(), c.file()));
  own().ilist = c.list();
}

// A 32-bit value in a compiler temporary combined in place with a source;
// the result is the temporary.
void long_temporary_in_place(pcodell_t* p, int acc_kid, operand_kind src_kind) {
  Code c(p);
  join(c, acc_kid == 0 ? JOIN_LR : JOIN_RL);
  const attrib_frame& acc = kid(acc_kid);
  const TemplateOperand s = template_operand(src_kind, kid(1 - acc_kid));
  own().loc_sym = acc.loc_sym;
  own().loc_offset = acc.loc_offset;
  c.add(ozucopLongA(p->data.expr.cop, 4, nullptr, 0, acc.loc_sym, acc.loc_offset, 1, s.sym, s.off, s.banked,
                    c.line(), c.file()));
  own().ilist = c.list();
}

// A 32-bit value in program memory with a constant into a banked place:
// every byte is read, combined and stored; the last read leaves TBLPTR on
// the value's last byte.
void long_table_const(pcodell_t* p) {
  const int cop = p->data.expr.cop;
  Code c(p);
  join(c, JOIN_RL);
  const uint32_t k = static_cast<uint32_t>(kid(1).ICNST);
  banksel(c, dest_byte(0));
  for (int i = 0; i < 4; ++i) {
    c << (i < 3 ? izu_TBLRDPOSTINC() : izu_TBLRD());
    c << izu_MOVLW(static_cast<int32_t>((k >> (8 * i)) & 0xFFu));
    cop_on(c, cop, i != 0, reg(TABLATsym), 0);
    c << movwf(dest_byte(i));
  }
  own().ilist = c.list();
}

// The low byte of a 32-bit value and-ed with a constant whose low byte is
// 0xFF is the value's low byte.
void low_of_mask32(pcodell_t* p, int banked) {
  require(p->left->data.expr.cop == B_AND, "LEFT_CHILD (p)->data.expr.cop == B_AND");
  require((p->left->right->data.expr.cnst.value.value.int32 & 0xFFu) == 0xFF,
          "(unsigned char) RIGHT_CHILD (LEFT_CHILD (p))->data.expr.cnst.value.value.int32 == 0xFF");
  Code c(p);
  c.add(kid(0).ilist);
  if (banked) banksel(c, kid(0).loc_sym, kid(0).loc_offset);
  c << izu_opWF(MOVF, kid(0).loc_sym, kid(0).loc_offset, 0);
  own().ilist = c.list();
}

// --- multiplication and division by -1 and 256 -----------------------------------

void mul32_by_minus_one(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  const attrib_frame& s = kid(0);
  c.add(ozuMovFFX(4, s.loc_sym, s.loc_offset, own().loc_sym, own().loc_offset, c.line(), c.file()));
  banksel(c, dest_byte(0));
  c << izu_NEGF(own().loc_sym, own().loc_offset);
  for (int i = 1; i < 4; ++i) c << on(COMF, dest_byte(i), 1);
  c << izu_MOVLW(0);
  for (int i = 1; i < 4; ++i) c << on(ADDWFC, dest_byte(i), 1);
  own().ilist = c.list();
}

// In place on D: the bytes move up from the highest, byte 3 is dropped.
void mul32_by_256_in_place(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  for (int i = 2; i >= 0; --i) movff(c, dest_byte(i), dest_byte(i + 1));
  banksel(c, dest_byte(0));
  c << clrf(dest_byte(0));
  own().ilist = c.list();
}

// The bytes move down from the lowest, so D may be the operand itself.
void div32_by_256(pcodell_t* p, int d_banked) {
  Code c(p);
  c.add(kid(0).ilist);
  for (int i = 0; i < 3; ++i) movff(c, place(O_RAM, kid(0), i + 1), dest_byte(i));
  if (d_banked) banksel(c, dest_byte(3));
  c << clrf(dest_byte(3));
  own().ilist = c.list();
}

// --- 24- and 32-bit increments and decrements ---------------------------------------

namespace {

bool increments(const pcodell_t* p) {
  switch (p->opcode) {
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

bool prefix(const pcodell_t* p) {
  switch (p->opcode) {
    case I_PREINC24RAM:
    case I_PREDEC24RAM:
    case I_PREINC24ROM:
    case I_PREDEC24ROM:
    case I_PREINC32RAM:
    case I_PREDEC32RAM:
    case I_PREINC32ROM:
    case I_PREDEC32ROM: return true;
    default: return false;
  }
}

// The byte updates of an n-byte step: before the first byte that changes,
// a zero byte of the step changes nothing and a byte 1 is an INCF or DECF;
// any other byte, and every byte after the first change, is MOVLW and
// ADDWF or SUBWF, then ADDWFC or SUBWFB, so that the carry runs through.
class StepChain {
 public:
  StepChain(bool inc, uint32_t step) : inc_(inc), step_(step) {}
  uint32_t byte(int i) const { return (step_ >> (8 * i)) & 0xFFu; }
  bool unchanged(int i) const { return !started_ && byte(i) == 0; }
  void update(Code& c, Reg f, int i) {
    const uint32_t b = byte(i);
    if (!started_ && b == 0) return;
    if (!started_ && b == 1) {
      c << on(inc_ ? INCF : DECF, f, 1);
    } else {
      c << izu_MOVLW(static_cast<int32_t>(b));
      c << on(started_ ? (inc_ ? ADDWFC : SUBWFB) : (inc_ ? ADDWF : SUBWF), f, 1);
    }
    started_ = true;
  }

 private:
  bool inc_;
  uint32_t step_;
  bool started_ = false;
};

// A volatile object of n bytes in data memory (by name or through FSR0)
// stepped with each byte read once and written once, the value handed on
// from W (see volatile_step). Through FSR0 the bytes are stepped along as
// the other code of the size does, FSR0 ending where it would. False, with
// nothing emitted, for an object that is not volatile, in program memory,
// used as the object itself, or a step that volatile_step cannot make.
bool volatile_long_step(pcodell_t* p, int n, bool inc, uint32_t step, operand_kind object, step_value value) {
  if (object == O_TABLE || value == SV_OBJECT || !volatile_target(p)) return false;
  // A statement's step of 1 already reads and writes each byte once.
  if (value == SV_NONE && (step & 0xFFu) != 0) return false;
  const bool fsr0 = object == O_FSR0;
  // A value bound for FSR0 itself while FSR0 reaches the object: the old
  // code stages it.
  if (value == SV_PLACE && fsr0 && is_fsr0(own().loc_sym)) return false;
  const attrib_frame& x = kid(0);
  Reg read[4], write[4], to[4];
  for (int i = 0; i < n; ++i) {
    read[i] = fsr0 ? reg(INDF0sym) : place(object, x, i);
    write[i] = fsr0 ? reg(n == 4 && i == 3 ? INDF0sym : POSTINC0sym) : place(object, x, i);
    to[i] = value == SV_PLACE ? dest_byte(i) : Reg{};
  }
  Code c(p);
  c.add(x.ilist);
  if (object == O_BANKED) banksel(c, place(object, x, 0));
  if (!volatile_step(c, inc, step, n, read, write, value == SV_PLACE ? (prefix(p) ? 2 : 1) : 0, to)) return false;
  own().ilist = c.list();
  return true;
}

}  // namespace

// 24 bits: the step's three low bytes, skipping the low bytes that are
// zero. A value that is to become TBLPTR itself waits in PRODL, PRODH and
// INDF1 until the last table access of the object.
void step24(pcodell_t* p, operand_kind object, step_value value) {
  if (volatile_long_step(p, 3, increments(p), static_cast<uint32_t>(p->data.expr.step) & 0xFFFFFFu, object, value))
    return;
  const bool pre = prefix(p);
  StepChain chain(increments(p), static_cast<uint32_t>(p->data.expr.step) & 0xFFFFFFu);
  Code c(p);
  c.add(kid(0).ilist);
  const attrib_frame& x = kid(0);
  const Reg inc0 = reg(POSTINC0sym), at0 = reg(INDF0sym), tablat = reg(TABLATsym);
  const bool staged = value == SV_PLACE && object == O_TABLE && is_tblptr(own().loc_sym);
  const Reg stage[3] = {reg(PRODLsym, 0), reg(PRODLsym, 1), reg(INDF1sym)};
  auto d = [&](int i) { return staged ? stage[i] : dest_byte(i); };
  if (object == O_BANKED) banksel(c, place(object, x, 0));
  for (int i = 0; i < 3; ++i) {
    const bool unchanged = chain.unchanged(i);
    switch (object) {
      case O_RAM:
      case O_BANKED:
        if (value == SV_PLACE) movff(c, place(object, x, i), d(i));
        chain.update(c, place(object, x, i), i);
        break;
      case O_FSR0:
        if (value == SV_NONE) {
          if (unchanged)
            c << on(MOVF, inc0, 1);
          else
            chain.update(c, inc0, i);
        } else if (pre) {
          chain.update(c, at0, i);
          movff(c, inc0, d(i));
        } else {
          movff(c, unchanged ? inc0 : at0, d(i));
          chain.update(c, inc0, i);
        }
        break;
      default:  // O_TABLE
        if (unchanged) {
          c << izu_TBLRDPOSTINC();
          if (value == SV_PLACE) movff(c, tablat, d(i));
          break;
        }
        c << izu_TBLRD();
        if (value == SV_PLACE && !pre) movff(c, tablat, d(i));
        chain.update(c, tablat, i);
        if (value == SV_PLACE && pre) movff(c, tablat, d(i));
        c << izu_TBLWTPOSTINC();
        break;
    }
  }
  if (staged)
    for (int i = 2; i >= 0; --i) movff(c, stage[i], dest_byte(i));
  if (value == SV_OBJECT) {
    own().loc_sym = x.loc_sym;
    own().loc_offset = x.loc_offset;
  }
  own().ilist = c.list();
}

// 32 bits: always 1, one carry chain: INCF (DECF) on byte 0, MOVLW 0 once,
// ADDWFC (SUBWFB) on bytes 1 to 3. A postfix value is copied before its
// bytes change, a prefix value after; through FSR0 and TBLPTR byte by byte.
void step32(pcodell_t* p, operand_kind object, step_value value) {
  if (volatile_long_step(p, 4, increments(p), 1, object, value)) return;
  const bool pre = prefix(p);
  const int first = increments(p) ? INCF : DECF;
  const int next = increments(p) ? ADDWFC : SUBWFB;
  Code c(p);
  c.add(kid(0).ilist);
  const attrib_frame& x = kid(0);
  const Reg inc0 = reg(POSTINC0sym), at0 = reg(INDF0sym), tablat = reg(TABLATsym);
  auto op = [&](int i) { return i == 0 ? first : next; };
  switch (object) {
    case O_RAM:
    case O_BANKED:
      if (object == O_BANKED) banksel(c, place(object, x, 0));
      if (value == SV_PLACE)
        c.add(ozuMovFFX(4, x.loc_sym, x.loc_offset, own().loc_sym, own().loc_offset, c.line(), c.file()));
      c << on(first, place(object, x, 0), 1) << izu_MOVLW(0);
      for (int i = 1; i < 4; ++i) c << on(next, place(object, x, i), 1);
      if (value == SV_OBJECT) {
        own().loc_sym = x.loc_sym;
        own().loc_offset = x.loc_offset;
      }
      break;
    case O_FSR0:
      for (int i = 0; i < 4; ++i) {
        const bool last = i == 3;
        if (value == SV_NONE) {
          c << on(op(i), inc0, 1);
        } else if (pre) {
          c << on(op(i), at0, 1);
          movff(c, last ? at0 : inc0, dest_byte(i));
        } else {
          movff(c, at0, dest_byte(i));
          c << on(op(i), last ? at0 : inc0, 1);
        }
        if (i == 0) c << izu_MOVLW(0);
      }
      break;
    default:  // O_TABLE
      for (int i = 0; i < 4; ++i) {
        c << izu_TBLRD();
        if (value == SV_PLACE && !pre) movff(c, tablat, dest_byte(i));
        if (i == 1) c << izu_MOVLW(0);
        c << on(op(i), tablat, 1);
        c << (i == 3 ? izu_TBLWT() : izu_TBLWTPOSTINC());
        if (value == SV_PLACE && pre) movff(c, tablat, dest_byte(i));
      }
      break;
  }
  own().ilist = c.list();
}

// --- value conditionals -------------------------------------------------------------

// g1 of a conditional: the separator (kid 1) computes into the place.
void cond_value_destination(pcodell_t*, int sized) {
  kid(1).loc_sym = own().loc_sym;
  kid(1).loc_offset = own().loc_offset;
  if (sized) kid(1).size = own().size;
}

// g1 of a separator: the false arm (kid 2, after the false label) computes
// into the place.
void cond_false_arm_destination(pcodell_t*, int sized) {
  kid(2).loc_sym = own().loc_sym;
  kid(2).loc_offset = own().loc_offset;
  if (sized) kid(2).size = own().size;
}

}  // namespace genzu
