// Function frames, argument pops, stack reservations and calls through
// pointers of the non-extended program. The devices it compiles for have no
// ADDFSR, SUBFSR or CALLW: FSR1 moves one byte at a time through its
// post-increment and post-decrement registers, or by an add to FSR1L; a
// function pointer is called through a stub that writes PCL.
//
// Multi-bank (the large-stack option): the stack may cross a bank, so an add
// to or subtraction from FSR1L carries into FSR1H through one more step of
// POSTINC1 or POSTDEC1 from xxFF or xx00.

#include "compiler/traditional/trad_frames.h"

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/front/cmdline.h"
#include "compiler/traditional/math_library.h"

using codegen::Emit;

namespace {

void s_steps(Emit& e, symbol_t* pointer, int32_t n) {
  for (int32_t i = 0; i < n; ++i) e(izu_opWF(MOVF, pointer, 0, 1));
}

// FSR1L += W (`add`) or -= W. On a stack that may span banks the new low
// byte is computed into W first; when it carries (borrows), FSR1 goes to
// xxFF (xx00) and one post-increment (post-decrement) carries into FSR1H
// before the low byte is stored. A single-bank stack never carries and
// works on FSR1L directly.
void s_step_crossing(Emit& e, bool add, bool multi_bank) {
  e(izu_opWF(add ? ADDWF : SUBWF, FSR1Lsym, 0, multi_bank ? 0 : 1));
  if (!multi_bank) return;
  e.add(add ? objBNCLiteral(3, e.line(), e.file()) : objBCLiteral(3, e.line(), e.file()));
  e(add ? izu_SETF(FSR1Lsym, 0) : izu_CLRF(FSR1Lsym, 0));
  e(izu_opWF(MOVF, add ? POSTINC1sym : POSTDEC1sym, 0, 1))(izu_MOVWF(FSR1Lsym, 0));
}

// n bytes released with W kept: an 8-bit result is in W.
void s_release_keeping_w(Emit& e, int32_t n, bool multi_bank) {
  e(izu_MOVWF(TABLATsym, 0))(izu_MOVLW(n));
  s_step_crossing(e, false, multi_bank);
  e(izu_opWF(MOVF, TABLATsym, 0, 0));
}

ocode* s_allocate_frame(int32_t n, int32_t params, int multi_bank, long line, const char* file) {
  Emit e(line, file);
  if (n > 0 || params > 0) {
    codegen::movff(e, FSR2Lsym, 0, POSTINC1sym, 0);
    if (multi_bank) codegen::movff(e, FSR2Hsym, 0, POSTINC1sym, 0);
    codegen::movff(e, FSR1Lsym, 0, FSR2Lsym, 0);
    if (multi_bank) codegen::movff(e, FSR1Hsym, 0, FSR2Hsym, 0);
  }
  if (!multi_bank) {
    if (n < 2) {
      s_steps(e, POSTINC1sym, n);
    } else {
      e(izu_MOVLW(n))(izu_opWF(ADDWF, FSR1Lsym, 0, 1));
    }
  } else if (n <= 5) {
    s_steps(e, POSTINC1sym, n);
  } else {
    e(izu_MOVLW(n));
    s_step_crossing(e, true, true);
  }
  return e.list();
}

ocode* s_deallocate_frame(int32_t n, int32_t params, int multi_bank, long line, const char* file) {
  Emit e(line, file);
  if (n < (multi_bank ? 4 : 2))
    s_steps(e, POSTDEC1sym, n);
  else
    // The frame's release takes the carrying form even on a single bank.
    s_release_keeping_w(e, n, true);
  if (n > 0 || params > 0) {
    e(izu_opWF(MOVF, POSTDEC1sym, 0, 1));
    if (multi_bank) codegen::movff(e, POSTDEC1sym, 0, FSR2Hsym, 0);
    codegen::movff(e, INDF1sym, 0, FSR2Lsym, 0);
  }
  return e.list();
}

ocode* s_pop_argframe(int32_t n, long line, const char* file) {
  Emit e(line, file);
  if (n <= 4)
    s_steps(e, POSTDEC1sym, n);
  else
    s_release_keeping_w(e, n, stack_multi_bank_flag != 0);
  return e.list();
}

ocode* s_stack_alloc(int32_t n, long line, const char* file) {
  Emit e(line, file);
  const bool multi_bank = stack_multi_bank_flag != 0;
  if (n <= 2 || (n <= 4 && multi_bank)) {
    s_steps(e, POSTINC1sym, n);
  } else if (n <= 4) {
    e(izu_MOVLW(n))(izu_opWF(ADDWF, FSR1Lsym, 0, 1));
  } else {
    e(izu_MOVLW(n));
    s_step_crossing(e, true, multi_bank);
  }
  return e.list();
}

// BRA over a stub that loads PCLATU (far pointers), PCLATH and PCL from the
// pointer, then RCALL of the stub: the callee returns behind the RCALL. The
// branch distances are literal, so every node is kept as it is.
ocode* s_call_indirect(symbol_t* ptr, int32_t off, int banksel, int32_t arg_size, int far, long line,
                       const char* file) {
  const int32_t stub_words = (banksel ? 1 : 0) + (far ? 2 : 0) + 4;
  Emit stub(line, file);
  if (far) codegen::movff(stub, ptr, off + 2, PCLATUsym, 0);
  codegen::movff(stub, ptr, off + 1, PCLATHsym, 0);
  if (banksel) codegen::banksel(stub, ptr, off);
  stub(izu_opWF(MOVF, ptr, off, 0))(izu_MOVWF(PCLsym, 0));
  Emit e(line, file);
  e(izu_BRA(stub_words)).add(stub.list())(izu_RCALLliteral(-(stub_words + 1)));
  for (ocode* oc = e.list(); oc != nullptr; oc = oc->next) oc->flags = OCODE_KEEP;
  e.add(s_pop_argframe(arg_size, line, file));
  return e.list();
}

bool s_is_register(const symbol_t* sym) { return s_is_math_register(sym); }
bool s_is_routine(const symbol_t* sym) { return s_is_math_function(sym); }
symbol_t* s_math_data_section() { return s_section_save_symbol("MATH_DATA"); }

}  // namespace

void trad_install_frames() {
  codegen_variant.allocate_frame = s_allocate_frame;
  codegen_variant.deallocate_frame = s_deallocate_frame;
  codegen_variant.call_pop_argframe = s_pop_argframe;
  codegen_variant.stack_alloc = s_stack_alloc;
  codegen_variant.call_indirect = s_call_indirect;
  codegen_variant.is_library_routine = s_is_routine;
  codegen_variant.is_library_register = s_is_register;
  codegen_variant.library_data_section = s_math_data_section;
}
