// Calls and the software stack.

#include "compiler/codegen/genzu-call.h"

#include "compiler/codegen/genemit.h"

using codegen::Emit;

namespace {

// FSR1 stepped by n in pieces of at most 63, the 6-bit literal of ADDFSR
// and SUBFSR.
ocode* s_fsr1_steps(bool add, int32_t n, long line, const char* file) {
  // The list stays empty for n of 0 or below; 130 gives steps of 63, 63 and 4.
  Emit e(line, file);
  while (n > 0) {
    const int32_t k = n > 63 ? 63 : n;
    e(add ? izu_ADDFSR(1, k) : izu_SUBFSR(1, k));
    n -= k;
  }
  return e.list();
}

}  // namespace

ocode* s_call_pop_argframe(int32_t n, long line, const char* file) {
  if (codegen_variant.call_pop_argframe != nullptr) return codegen_variant.call_pop_argframe(n, line, file);
  return s_fsr1_steps(false, n, line, file);
}

ocode* ozuStackAlloc(int32_t n, long line, const char* file) {
  if (codegen_variant.stack_alloc != nullptr) return codegen_variant.stack_alloc(n, line, file);
  return s_fsr1_steps(true, n, line, file);
}

ocode* ozu_call_direct(symbol_t* sym, int32_t off, int32_t arg_size, long line, const char* file) {
  Emit e(line, file);
  // CALL and CALL2 are the two words of one instruction and must stay adjacent. The pop comes
  // right behind them, so it is the first thing that runs when the callee returns.
  e(izu_CALL(sym, off, 0))(izu_CALL2(sym, off)).add(s_call_pop_argframe(arg_size, line, file));
  return e.list();
}

ocode* ozu_call_indirect(symbol_t* ptr, int32_t off, int banksel, int32_t arg_size, int far, long line,
                         const char* file) {
  if (codegen_variant.call_indirect != nullptr)
    return codegen_variant.call_indirect(ptr, off, banksel, arg_size, far, line, file);
  Emit e(line, file);
  // CALLW takes the upper and high bytes of its target from PCLATU and PCLATH, so both are loaded
  // first.
  if (far) codegen::movff(e, ptr, off + 2, PCLATUsym, 0);
  codegen::movff(e, ptr, off + 1, PCLATHsym, 0);
  // Only the MOVF below depends on the bank; MOVFF carries full addresses.
  if (banksel) codegen::banksel(e, ptr, off);
  e(izu_opWF(MOVF, ptr, off, 0))(izu_CALLW()).add(s_call_pop_argframe(arg_size, line, file));
  return e.list();
}
