// Actions of the non-extended grammar's 8-bit operators on stack slots
// (grammar/trad-arith8.brg). The slot at frame offset 0 is INDF2; a slot at
// offset k is PLUSW2 after MOVLW k, so W cannot carry the other operand
// into an instruction on it: that slot's byte is pushed onto the software
// stack first and worked on as INDF1.

#include "compiler/traditional/trad_actions_arith8.h"

#include <cstdint>
#include <string>

#include "compiler/codegen/genemit.h"
#include "compiler/codegen/genzu-8.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

const char* const kGrammar = "trad-arith8.brg";

unsigned constant_of(const pcodell_t* p, constant_side side) { return side == K_LEFT ? a8::left8(p) : K8(p); }

std::string hex_byte(unsigned v) {
  static const char* const kDigits = "0123456789abcdef";
  if (v < 10) return std::to_string(v);
  return std::string("0x") + kDigits[(v >> 4) & 0xf] + kDigits[v & 0xf];
}

// The condition as the rule states it, for the internal error of an action
// reached on a node that fails it.
std::string condition_text(int cop, constant_side side, constant_test test, unsigned value) {
  static const char* const kCops[] = {"B_ADD", "B_AND", "B_OR", "B_XOR"};
  const std::string k =
      std::string(side == K_LEFT ? "LEFT_CHILD" : "RIGHT_CHILD") + "(p)->data.expr.cnst.value.value.int8";
  std::string text = cop >= 0 && cop <= 3 ? std::string("p->data.expr.cop == ") + kCops[cop] + " && " : "";
  switch (test) {
    case K_IS: return text + k + " == " + hex_byte(value);
    case K_ONE_OR_ALL_ONES: return text + "(" + k + " == 1 || " + k + " == 0xff)";
    case K_NOT_NEGATIVE: return text + "(" + k + " & 0x80) == 0";
    case K_NEGATIVE: return text + "(" + k + " & 0x80) != 0";
  }
  return text;
}

void check(const pcodell_t* p, int cop, constant_side side, constant_test test, unsigned value) {
  if (!arith8_form_holds(p, cop, side, test, value))
    rule_assert(condition_text(cop, side, test, value).c_str(), kGrammar);
}

void movff(Code& c, Loc from, Loc to) { c.add(ozuMovFFX(1, from.sym, from.off, to.sym, to.off, c.line(), c.file())); }

// The instruction of a slot-and-W rule on register f, result in W.
void operate(Code& c, const pcodell_t* p, a8::compound_op op, int w_kid, Loc f) {
  switch (op) {
    case a8::COP: c.add(ozucopWF(p->data.expr.cop, f.sym, f.off, 0, 0, c.line(), c.file())); break;
    case a8::SUBTRACT:
      if (w_kid == 1) {
        c << izu_opWF(SUBWF, f.sym, f.off, 0);  // the slot minus W
      } else {
        // With the carry set SUBFWB takes no borrow: W minus the slot.
        c << izu_BSF(STATUSsym, 0, 0) << izu_opWF(SUBFWB, f.sym, f.off, 0);
      }
      break;
    case a8::MULTIPLY: c << izu_MULWF(f.sym, f.off); break;
  }
}

}  // namespace

bool arith8_form_holds(const pcodell_t* p, int cop, constant_side side, constant_test test, unsigned value) {
  if (cop >= 0 && p->data.expr.cop != cop) return false;
  const unsigned k = constant_of(p, side);
  switch (test) {
    case K_IS: return k == value;
    case K_ONE_OR_ALL_ONES: return k == 1 || k == 0xff;
    case K_NOT_NEGATIVE: return (k & 0x80) == 0;
    case K_NEGATIVE: return (k & 0x80) != 0;
  }
  return false;
}

void slot8_with_w(pcodell_t* p, a8::compound_op op, byte_place slot, int w_kid) {
  const attrib_frame& s = kid(1 - w_kid);
  Code c(p);
  // The slot's list first, the W operand's last, whatever their order.
  c.add(s.ilist);
  if (slot == BYTE_SLOT0) {
    c.add(kid(w_kid).ilist);
    operate(c, p, op, w_kid, {INDF2sym, 0});
  } else {
    // The byte waits on the software stack while W is computed; MOVF
    // POSTDEC1,F steps FSR1 back onto it, leaving FSR1 as it was.
    movff(c, byte_operand(c, slot, s), {POSTINC1sym, 0});
    c.add(kid(w_kid).ilist);
    c << izu_opWF(MOVF, POSTDEC1sym, 0, 1);
    operate(c, p, op, w_kid, {INDF1sym, 0});
  }
  own().ilist = c.list();
}

void slot8_single(pcodell_t* p, int cop, constant_side side, constant_test test, unsigned value, int opcode,
                  byte_place slot, int negate) {
  check(p, cop, side, test, value);
  Code c(p);
  c.add(kid(0).ilist);
  const Loc b = byte_operand(c, slot, kid(0));
  c << izu_opWF(opcode, b.sym, b.off, 0);
  if (negate) c << izu_NEGF(WREGsym, 0);
  own().ilist = c.list();
}

void slot8_identity(pcodell_t* p, int cop, constant_side side, constant_test test, unsigned value) {
  check(p, cop, side, test, value);
  byte_identity(p, a8::STACK);
}

void slot8_known_zero(pcodell_t* p, constant_test test, unsigned value) {
  check(p, -1, K_RIGHT, test, value);
  byte_zero_result(p);
}

void signed_remainder8(pcodell_t* p, byte_place dividend, remainder_divisor divisor) {
  Code c(p);
  // The divisor's code (which may load FSR0 or TBLPTR, or leave TABLAT)
  // comes last.
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  movff(c, byte_operand(c, dividend, kid(0)), {AARGB0sym, 0});
  if (divisor == RD_TBLPTR) c << izu_TBLRD();
  // The routine leaves FSR0 and TABLAT alone: the sign is read there again.
  const Loc d = divisor == RD_FSR0 ? Loc{INDF0sym, 0} : Loc{TABLATsym, 0};
  movff(c, d, {BARGB0sym, 0});
  c.add(ozuCallCMATHzu(FXD0808Ssym, c.line(), c.file()));
  // The routine gives the remainder the quotient's sign; C gives it the
  // dividend's.
  c.add(objBTFBCLiteral(d.sym, d.off, 0, 7, 2, c.line(), c.file()));
  c << izu_NEGF(REMB0sym, 0);
  own().ilist = c.list();
}

void signed_remainder8_by_constant(pcodell_t* p, constant_test sign) {
  check(p, -1, K_RIGHT, sign, 0);
  Code c(p);
  c.add(kid(0).ilist);
  c.add(ozuStoreLiteralF(BARGB0sym, 0, 0, GCNST_INTEGER, static_cast<int32_t>(K8(p)), nullptr, 0, 0, c.line(),
                         c.file()));
  c.add(ozuCallCMATHzu(FXD0808Ssym, c.line(), c.file()));
  if (sign == K_NEGATIVE) c << izu_NEGF(REMB0sym, 0);
  own().ilist = c.list();
}

void slot8_step(pcodell_t* p, byte_place slot, int opcode, a8::step_result result) {
  const attrib_frame& k = kid(0);
  Code c(p);
  c.add(k.ilist);
  const Loc b = byte_operand(c, slot, k);
  if ((result == a8::OLD_VALUE_IN_W || result == a8::NEW_VALUE_IN_W) && volatile_target(p)) {
    // A volatile slot is read once and written once: the value steps in
    // PRODL (W holds the slot's offset for PLUSW2) and is stored back; W
    // then takes the old or the new value from PRODL.
    const int back = opcode == INCF ? DECF : INCF;
    movff(c, b, {PRODLsym, 0});
    c << izu_opWF(opcode, PRODLsym, 0, 1);
    movff(c, {PRODLsym, 0}, b);
    c << izu_opWF(result == a8::OLD_VALUE_IN_W ? back : MOVF, PRODLsym, 0, 0);
    own().ilist = c.list();
    return;
  }
  if (result == a8::OLD_VALUE_IN_W) {
    if (slot == BYTE_SLOT0) {
      c << izu_opWF(MOVF, b.sym, b.off, 0) << izu_opWF(opcode, b.sym, b.off, 1);
    } else {
      // W holds k while the slot changes: the old value waits in PRODL.
      movff(c, b, {PRODLsym, 0});
      c << izu_opWF(opcode, b.sym, b.off, 1) << izu_opWF(MOVF, PRODLsym, 0, 0);
    }
  } else {
    c << izu_opWF(opcode, b.sym, b.off, 1);
  }
  own().ilist = c.list();
  if (result == a8::NEW_VALUE) own().loc_offset = slot == BYTE_SLOT0 ? 0 : k.loc_offset;
}

}  // namespace genzu::trad
