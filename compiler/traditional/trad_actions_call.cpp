// Actions of the non-extended grammar's own call, argument and return rules
// (grammar/trad-call.brg): arguments pushed from the frame through FSR2, the
// 32-bit return of the slot at offset 0 and the return of an aggregate into
// the caller's stack area.

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/front/runstate.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"
#include "compiler/translate/trnzu.h"

namespace genzu::trad {

namespace {

const char* const kGrammar = "trad-call.brg";

// The argument list's code, then the value's: the pushes of this argument
// follow.
Code& join_arguments(Code& c) {
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  return c;
}

}  // namespace

// Every byte of an n-byte value at frame offset 0 into dst + off + i (into
// dst itself when it is POSTINC1, a push), walking FSR2 up and back so that
// it ends where it started.
void slot0_bytes_to(Code& c, int n, symbol_t* dst, int32_t off) {
  const bool push = dst == POSTINC1sym;
  for (int i = 0; i < n; ++i) {
    symbol_t* from = n == 1 ? INDF2sym : i < n - 1 ? POSTINC2sym : POSTDEC2sym;
    c.add(ozuMovFFX(1, from, 0, dst, push ? 0 : off + i, c.line(), c.file()));
  }
  for (int i = n - 2; i > 0; --i) step_fsr2(c, false, i);
}

void push_slot(pcodell_t* p, int n) {
  Code c(p);
  join_arguments(c);
  const int32_t k = kid(1).loc_offset;
  for (int i = 0; i < n; ++i) {
    c << izu_MOVLW(k + i);
    c.add(ozuMovFFX(1, PLUSW2sym, 0, POSTINC1sym, 0, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void push_slot0(pcodell_t* p, int n) {
  Code c(p);
  join_arguments(c);
  slot0_bytes_to(c, n, POSTINC1sym, 0);
  own().ilist = c.list();
}

void push_frame_pointer(pcodell_t* p) {
  Code c(p);
  join_arguments(c);
  c.add(ozuMovFFX(1, FSR2Lsym, 0, POSTINC1sym, 0, c.line(), c.file()));
  c.add(ozuMovFFX(1, FSR2Lsym, 1, POSTINC1sym, 0, c.line(), c.file()));
  own().ilist = c.list();
}

void push_slot0_zero_extended(pcodell_t* p) {
  Code c(p);
  join_arguments(c);
  c.add(ozuMovFFX(1, INDF2sym, 0, POSTINC1sym, 0, c.line(), c.file()));
  c << izu_CLRF(POSTINC1sym, 0);
  own().ilist = c.list();
}

void return_slot0_long(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  slot0_bytes_to(c, 4, AARGB3sym, 0);
  c.add(objBranchSymbol(p->data.jmp.label, c.line(), c.file()));
  own().ilist = c.list();
}

void return_aggregate_to_caller(pcodell_t* p) {
  if (kid(0).size != p->data.jmp.size) rule_assert("L_SIZE == p->data.jmp.size", kGrammar);
  Code c(p);
  Loc v = loc_of(kid(0));
  const int32_t size = p->data.jmp.size;
  // The caller's area starts below the parameters and the saved frame
  // pointer; FSR0 goes to the aggregate's last byte there and walks down,
  // ending at its first byte, where the caller copies it from.
  const int32_t last = size - 1 - p->data.jmp.param_frame_size - ll_get_frame_pointer_size();
  c.add(kid(0).ilist);
  c.add(ozuLoadStackSymAddress(last, FSR0Lsym, 0, 0, c.line(), c.file()));
  for (int32_t i = size - 1; i >= 1; --i) c.add(ozuMovFFX(1, v.sym, v.off + i, POSTDEC0sym, 0, c.line(), c.file()));
  if (size > 0) c.add(ozuMovFFX(1, v.sym, v.off, INDF0sym, 0, c.line(), c.file()));
  c.add(objBranchSymbol(p->data.jmp.label, c.line(), c.file()));
  own().ilist = c.list();
}

}  // namespace genzu::trad
