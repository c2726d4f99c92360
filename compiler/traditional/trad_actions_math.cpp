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
      for (int i = 0; i < n; ++i) {
        const int32_t k = x.loc_offset + i;
        if (k == 0) {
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

}  // namespace

void library_operation(pcodell_t* p, int n, symbol_t* routine, int operand_kid, library_operand kind,
                       symbol_t* into, int signed_remainder) {
  Code c(p);
  // The operand's code first: the register operand's code fills the
  // library's registers, which nothing may disturb before the call.
  c.add(objAppend(kid(operand_kid).ilist, kid(1 - operand_kid).ilist));
  s_load_operand(c, kid(operand_kid), kind, n, into);
  s_call(c, n, routine, signed_remainder);
  own().ilist = c.list();
}

}  // namespace genzu::trad
