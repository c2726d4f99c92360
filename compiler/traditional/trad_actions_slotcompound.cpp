// Actions of the non-extended grammar's 16-, 24- and 32-bit compound add,
// logic and subtraction with a stack-slot operand
// (grammar/trad-slotcompound.brg).

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/codegen/genzu-24.h"
#include "compiler/codegen/genzu-8.h"
#include "compiler/selector/actions_arith8.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

constexpr const char* kGrammarFile = "trad-slotcompound.brg";

// The first byte takes the node's operation, the following ones its form
// with the carry (ADDWFC for an addition; the logic operations are the same).
ocode* s_cop_byte(Code& c, int cop, int i, symbol_t* sym, int32_t off) {
  return i == 0 ? ozucopWF(cop, sym, off, 1, 0, c.line(), c.file())
                : ozucopWFNext(cop, sym, off, 1, 0, c.line(), c.file());
}

}  // namespace

void slot16_into_access(pcodell_t* p, int at_zero) {
  const Loc d = loc_of(kid(0));
  const int32_t k = kid(1).loc_offset;
  const int cop = p->data.expr.cop;
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int i = 0; i < 2; ++i) {
    if (at_zero)
      c << izu_opWF(MOVF, i == 0 ? POSTINC2sym : POSTDEC2sym, 0, 0);
    else
      c << izu_MOVLW(slot(k + i)) << izu_opWF(MOVF, PLUSW2sym, 0, 0);
    c.add(s_cop_byte(c, cop, i, d.sym, d.off + i));
  }
  own().ilist = c.list();
}

void slot16_zero_extended_w_in_place(pcodell_t* p) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  switch (p->data.expr.cop) {
    case B_ADD:
      c << izu_opWF(ADDWF, POSTINC2sym, 0, 1) << izu_MOVLW(0) << izu_opWF(ADDWFC, POSTDEC2sym, 0, 1);
      break;
    // The zero-extension's high byte clears the slot's high byte; a
    // volatile object's is read before it is written (ANDWF with 0).
    case B_AND:
      c << izu_opWF(ANDWF, POSTINC2sym, 0, 1);
      if (volatile_target(p))
        c << izu_MOVLW(0) << izu_opWF(ANDWF, POSTDEC2sym, 0, 1);
      else
        c << izu_CLRF(POSTDEC2sym, 0);
      break;
    // The zero-extension's high byte leaves the slot's high byte as it is;
    // a volatile object's is still read and written (with 0).
    case B_OR:
    case B_XOR: {
      const int opcode = p->data.expr.cop == B_OR ? IORWF : XORWF;
      if (volatile_target(p))
        c << izu_opWF(opcode, POSTINC2sym, 0, 1) << izu_MOVLW(0) << izu_opWF(opcode, POSTDEC2sym, 0, 1);
      else
        c << izu_opWF(opcode, INDF2sym, 0, 1);
      break;
    }
    default: rule_assert("cop is B_ADD, B_AND, B_OR or B_XOR", kGrammarFile);
  }
  own().ilist = c.list();
  own().loc_offset = 0;
}

void slot_compound_long(pcodell_t* p, a8::compound_op op, int n, a8::place dest, a8::long_result result) {
  const attrib_frame& x = kid(0);
  const int32_t k = kid(1).loc_offset;
  const bool pointer = dest == a8::FSR0 || dest == a8::TBLPTR;
  const Loc d = dest == a8::FSR0 ? Loc{INDF0sym, 0} : dest == a8::TBLPTR ? Loc{&TBLPTRDEREFsym, 0} : loc_of(x);
  const int db = dest == a8::RAM16 ? 1 : 0;
  const bool copies = result == a8::COPY_ACCESS || result == a8::COPY_BANKED;
  symbol_t* r = copies ? own().loc_sym : nullptr;
  const int32_t r_off = copies ? own().loc_offset : 0;
  Code c(p);
  // Nothing may run between the pointer's set-up and the access.
  c.add(pointer ? objAppend(kid(1).ilist, x.ilist) : objAppend(x.ilist, kid(1).ilist));
  c.add(op == a8::SUBTRACT ? ozuSUBLongA(n, r, r_off, d.sym, d.off, db, INDF2sym, k, 0, c.line(), c.file())
                           : ozucopLongA(p->data.expr.cop, n, r, r_off, d.sym, d.off, db, INDF2sym, k, 0, c.line(),
                                         c.file()));
  own().ilist = c.list();
  if (result == a8::OBJECT) {
    own().loc_sym = d.sym;
    own().loc_offset = d.off;
  }
}

void slot0_compound32_with_access(pcodell_t* p) {
  const Loc s = loc_of(kid(1));
  const int cop = p->data.expr.cop;
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int i = 0; i < 4; ++i) {
    c << izu_opWF(MOVF, s.sym, s.off + i, 0);
    c.add(s_cop_byte(c, cop, i, i < 3 ? POSTINC2sym : POSTDEC2sym, 0));
  }
  // FSR2 back from the top byte to the slot's first.
  step_fsr2(c, false, 2);
  step_fsr2(c, false, 1);
  own().ilist = c.list();
}

}  // namespace genzu::trad
