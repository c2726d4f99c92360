// Actions of the non-extended grammar's multiply, divide and remainder
// rules through the access-RAM math library (grammar/trad-math.brg): one
// operand is already in the library's A or B registers, the other is moved
// into the other group, then the routine is called; the result stays in the
// library's registers.

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/traditional/muldiv_templates.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

// The n bytes of an operand moved into reg + 0 .. n-1, least significant
// first.
void s_load_operand(Code& c, const attrib_frame& x, library_operand kind, int n, symbol_t* reg) {
  switch (kind) {
    case LIB_RAM: {
      Loc v = loc_of(x);
      c.add(ozuMovFFX(static_cast<uint32_t>(n), v.sym, v.off, reg, 0, c.line(), c.file()));
      return;
    }
    case LIB_SLOT0: slot0_bytes_to(c, n, reg, 0); return;
    case LIB_SLOT:
      // Bytes and pairs reach every byte of a slot through PLUSW2, also at
      // offset 0; the wider values take INDF2 there.
      for (int i = 0; i < n; ++i) {
        const int32_t k = x.loc_offset + i;
        if (k == 0 && n >= 3) {
          c.add(ozuMovFFX(1, INDF2sym, 0, reg, i, c.line(), c.file()));
        } else {
          c << izu_MOVLW(k);
          c.add(ozuMovFFX(1, PLUSW2sym, 0, reg, i, c.line(), c.file()));
        }
      }
      return;
    case LIB_REGISTER: return;  // already where the routine wants it
  }
}

// The call, and for a signed remainder the negation of the n remainder
// bytes when the divisor is negative: the routine leaves the remainder with
// the quotient's sign, C wants the dividend's. The divisor's top byte is
// kept in TABLAT, which the routine leaves alone.
void s_call(Code& c, int n, symbol_t* routine, int signed_remainder) {
  symbol_t* const remainder = math_remainder_register(n);
  if (signed_remainder) c.add(ozuMovFFX(1, math_b_register(n), n - 1, TABLATsym, 0, c.line(), c.file()));
  c.add(ozuCallCMATHzu(routine, c.line(), c.file()));
  if (signed_remainder) {
    c.add(objBTFBCLiteral(TABLATsym, 0, 0, 7, 2 * n + 1, c.line(), c.file()));
    c << izu_MOVLW(0) << izu_NEGF(remainder, 0);
    for (int j = 1; j < n; ++j) c << izu_opWF(COMF, remainder, j, 1) << izu_opWF(ADDWFC, remainder, j, 1);
  }
}

// Whether code may run between the loading of an operand into the
// library's registers and the call that takes it: it names none of the
// registers and calls nothing (a routine of the library, or a function,
// which may use them).
bool s_keeps_library_registers(const ocode* code) {
  for (const ocode* oc = code; oc != nullptr; oc = oc->next) {
    if (oc->type == OC_FUNCTION || oc->type == OC_PUSHTEMPS || oc->type == OC_POPTEMPS) return false;
    if (oc->type != OC_INST) continue;
    if (is_call(oc) || is_rcall(oc) || is_callw(oc)) return false;
    for (const inst_operand& o : oc->data.inst.ins->operand)
      if (o.type == SYMBOL_OP && s_is_math_register(o.data.symbol.sym)) return false;
  }
  return true;
}

// The code of both operands: the plain operand's (kid operand_kid) first,
// so that nothing runs between the other one's loading into the registers
// from `held` on and the call. Down a long chain (x * x * ... * x, the
// register operand the chain before) that order would keep every level's
// plain operand waiting in its temporary while the rest of the chain is
// computed, temporaries growing with the chain: there the chain comes
// first, and where the plain operand's code would disturb the registers,
// the chain's n bytes wait in a temporary of their own meanwhile.
void s_operands(Code& c, pcodell_t* p, int n, int operand_kid, symbol_t* held) {
  ocode* const plain = kid(operand_kid).ilist;
  ocode* const in_registers = kid(1 - operand_kid).ilist;
  if (operand_kid != 1 || !long_library_chain(p)) {
    c.add(objAppend(plain, in_registers));
    return;
  }
  c.add(in_registers);
  if (s_keeps_library_registers(plain)) {
    c.add(plain);
    return;
  }
  keep_across(c, held, n, plain);
}

}  // namespace

void library_operation(pcodell_t* p, int n, symbol_t* routine, int operand_kid, library_operand kind,
                       symbol_t* into, int signed_remainder) {
  Code c(p);
  s_operands(c, p, n, operand_kid, into == math_b_register(n) ? math_a_register(n) : math_b_register(n));
  s_load_operand(c, kid(operand_kid), kind, n, into);
  s_call(c, n, routine, signed_remainder);
  own().ilist = c.list();
}

void library_signed_remainder(pcodell_t* p, int n, int operand_kid, library_operand kind, int banked) {
  Code c(p);
  s_operands(c, p, n, operand_kid, operand_kid == 0 ? math_b_register(n) : math_a_register(n));
  const attrib_frame& x = kid(operand_kid);
  const int32_t top = n - 1;
  const int32_t skip = n == 1 ? 2 : 5;  // over the negation below
  if (operand_kid == 0) {
    // x is the dividend; the divisor came in the B registers, its top byte
    // is kept in TABLAT across the call.
    s_load_operand(c, x, kind, n, math_a_register(n));
    c.add(ozuMovFFX(1, math_b_register(n), top, TABLATsym, 0, c.line(), c.file()));
    c.add(ozuCallCMATHzu(n == 1 ? FXD0808Ssym : FXD1616Ssym, c.line(), c.file()));
    c.add(objBTFBCLiteral(TABLATsym, 0, 0, 7, skip, c.line(), c.file()));
  } else {
    // x is the divisor, read again after the call where it lives. The slot
    // at offset 0 is left with FSR2 on its top byte; the test through
    // POSTDEC2 steps it back.
    if (kind == LIB_SLOT0 && n == 2) {
      c.add(ozuMovFFX(1, POSTINC2sym, 0, BARGB1sym, 0, c.line(), c.file()));
      c.add(ozuMovFFX(1, INDF2sym, 0, BARGB1sym, 1, c.line(), c.file()));
    } else {
      s_load_operand(c, x, kind, n, math_b_register(n));
    }
    c.add(ozuCallCMATHzu(n == 1 ? FXD0808Ssym : FXD1616Ssym, c.line(), c.file()));
    switch (kind) {
      case LIB_RAM: {
        const Loc v = loc_of(x);
        if (banked) c.add(ozuBanksel(v.sym, v.off, c.line(), c.file()));
        c.add(objBTFBCLiteral(v.sym, v.off + top, banked, 7, skip, c.line(), c.file()));
        break;
      }
      case LIB_SLOT0:
        c.add(objBTFBCLiteral(n == 1 ? INDF2sym : POSTDEC2sym, 0, 0, 7, skip, c.line(), c.file()));
        break;
      default:
        c << izu_MOVLW(slot(x.loc_offset + top));
        c.add(objBTFBCLiteral(PLUSW2sym, 0, 0, 7, skip, c.line(), c.file()));
        break;
    }
  }
  // The remainder negated: NEGF sets the carry exactly when the low byte
  // was 0, which the complemented high byte then takes.
  symbol_t* const r = math_remainder_register(n);
  c << izu_NEGF(r, 0);
  if (n == 2) c << izu_opWF(COMF, r, 1, 1) << izu_MOVLW(0) << izu_opWF(ADDWFC, r, 1, 1);
  own().ilist = c.list();
}

}  // namespace genzu::trad
