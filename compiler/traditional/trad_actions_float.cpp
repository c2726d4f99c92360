// Actions of the non-extended grammar's floating-point rules
// (grammar/trad-float.brg): every operation is one call of an access-RAM
// math-library routine, with the first operand and the result in the A
// registers (AARGB2 up to AEXP) and the second operand in the B registers
// (BARGB2 up to BEXP).

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/codegen/genzu-float.h"
#include "compiler/front/float.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

constexpr uint32_t kOne = 0x3F800000u;  // 1.0
constexpr uint32_t kZero = 0;

void s_call(Code& c, symbol_t* routine) { c.add(ozuCallCMATHzu(routine, c.line(), c.file())); }

void s_move(Code& c, symbol_t* from, int32_t from_off, symbol_t* to, int32_t to_off) {
  c.add(ozuMovFFX(1, from, from_off, to, to_off, c.line(), c.file()));
}

// The four bytes of the stack slot at frame offset k into reg + 0 .. 3, W
// loaded with the offset before each.
void s_slot_to(Code& c, int32_t k, symbol_t* reg) {
  for (int i = 0; i < 4; ++i) {
    c << izu_MOVLW(k + i);
    s_move(c, PLUSW2sym, 0, reg, i);
  }
}

// The float in A copied to the rule's own location.
void s_result_to_destination(Code& c) {
  c.add(ozuMovFFX(4, AARGB2sym, 0, own().loc_sym, own().loc_offset, c.line(), c.file()));
}

bool s_destination_is_a() { return own().loc_sym == AARGB2sym && own().loc_offset == 0; }

// --- the object of an increment or decrement, read into A and written back --

// Reads the float through FSR0, which ends on its byte 3.
void s_read_fsr0(Code& c) {
  for (int i = 0; i < 3; ++i) s_move(c, POSTINC0sym, 0, AARGB2sym, i);
  s_move(c, INDF0sym, 0, AARGB2sym, 3);
}

// Writes A back through FSR0 from byte 3 down; byte 0 through INDF0, so
// FSR0 ends on byte 0, or with `past` through POSTDEC0, ending one below.
void s_write_fsr0(Code& c, bool past) {
  for (int i = 3; i >= 0; --i) s_move(c, AARGB2sym, i, i > 0 || past ? POSTDEC0sym : INDF0sym, 0);
}

// A byte of A moved from or (`write`) to a data-memory place.
void s_move_a(Code& c, bool write, symbol_t* place, int i) {
  if (write)
    s_move(c, AARGB2sym, i, place, 0);
  else
    s_move(c, place, 0, AARGB2sym, i);
}

// Between A and the slot at k, byte 0 up: MOVLW k (left out when W holds k
// already), then INCF WREG, W before each further byte.
void s_slot_up(Code& c, bool write, int32_t k, bool loaded) {
  if (!loaded) c << izu_MOVLW(k);
  s_move_a(c, write, PLUSW2sym, 0);
  for (int i = 1; i < 4; ++i) {
    c << izu_opWF(INCF, WREGsym, 0, 0);
    s_move_a(c, write, PLUSW2sym, i);
  }
}

// A into the slot at k, byte 3 down.
void s_write_slot_down(Code& c, int32_t k) {
  c << izu_MOVLW(k + 3);
  s_move(c, AARGB2sym, 3, PLUSW2sym, 0);
  for (int i = 2; i >= 0; --i) {
    c << izu_opWF(DECF, WREGsym, 0, 0);
    s_move(c, AARGB2sym, i, PLUSW2sym, 0);
  }
}

// Between A and the slot at frame offset 0: bytes 0 and 1 through POSTINC2
// and POSTDEC2, bytes 2 and 3 at W = 2 and 3, so that FSR2 ends where it
// was.
void s_slot0(Code& c, bool write) {
  s_move_a(c, write, POSTINC2sym, 0);
  s_move_a(c, write, POSTDEC2sym, 1);
  c << izu_MOVLW(2);
  s_move_a(c, write, PLUSW2sym, 2);
  c << izu_opWF(INCF, WREGsym, 0, 0);
  s_move_a(c, write, PLUSW2sym, 3);
}

// 1.0 into B and the call.
void s_step_call(Code& c, symbol_t* routine) {
  c.add(ozuMovLiteralFloat(BARGB2sym, 0, 0, kOne, c.line(), c.file()));
  s_call(c, routine);
}

// Three bytes of TBLPTR pushed on the software stack, and popped back.
void s_save_tblptr(Code& c) {
  for (int i = 0; i < 3; ++i) s_move(c, TBLPTRLsym, i, POSTINC1sym, 0);
}

void s_restore_tblptr(Code& c) {
  c << izu_opWF(MOVF, POSTDEC1sym, 0, 1);
  s_move(c, POSTDEC1sym, 0, TBLPTRLsym, 2);
  s_move(c, POSTDEC1sym, 0, TBLPTRLsym, 1);
  s_move(c, INDF1sym, 0, TBLPTRLsym, 0);
}

// A written to program memory from byte 3 down to byte 0 (TBLPTR on byte 3
// before, on byte 0 after).
void s_write_program_memory(Code& c) {
  for (int i = 3; i >= 0; --i) {
    s_move(c, AARGB2sym, i, TABLATsym, 0);
    c << (i > 0 ? izu_TBLWTPOSTDEC() : izu_TBLWT());
  }
}

}  // namespace

void float_library_call(pcodell_t* p, symbol_t* routine) {
  Code c(p);
  c.add(kid(0).ilist);
  s_call(c, routine);
  own().ilist = c.list();
}

void float_operation(pcodell_t* p, symbol_t* routine, float_left left, float_right right, int to_destination) {
  Code c(p);
  // The kid whose code fills the A registers comes last.
  if (left == FL_REGISTER)
    c.add(objAppend(kid(1).ilist, kid(0).ilist));
  else
    c.add(objAppend(kid(0).ilist, kid(1).ilist));
  if (left == FL_RAM) c.add(ozuMovFFX(4, kid(0).loc_sym, kid(0).loc_offset, AARGB2sym, 0, c.line(), c.file()));
  if (right == FR_STACK) s_slot_to(c, kid(1).loc_offset, BARGB2sym);
  if (right == FR_STACK0) slot0_bytes_to(c, 4, BARGB2sym, 0);
  s_call(c, routine);
  if (to_destination) s_result_to_destination(c);
  own().ilist = c.list();
}

void float_compare(pcodell_t* p, symbol_t* routine) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  c.add(ozuMovFFX(4, kid(0).loc_sym, kid(0).loc_offset, AARGB2sym, 0, c.line(), c.file()));
  s_call(c, routine);
  c << izu_XORLW(1);
  own().ilist = c.list();
}

void float_truth(pcodell_t* p, int from_ram) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(ozuMovLiteralFloat(BARGB2sym, 0, 0, kZero, c.line(), c.file()));
  if (from_ram) c.add(ozuMovFFX(4, kid(0).loc_sym, kid(0).loc_offset, AARGB2sym, 0, c.line(), c.file()));
  s_call(c, TAEQ32sym);
  c << izu_XORLW(1);
  own().ilist = c.list();
}

void float_pre_step(pcodell_t* p, float_step_place place, symbol_t* routine) {
  Code c(p);
  c.add(kid(0).ilist);
  const Loc object = loc_of(kid(0));
  if (place == FS_RAM)
    c.add(ozuMovFFX(4, object.sym, object.off, AARGB2sym, 0, c.line(), c.file()));
  else
    s_read_fsr0(c);
  s_step_call(c, routine);
  if (place == FS_RAM)
    c.add(ozuMovFFX(4, AARGB2sym, 0, object.sym, object.off, c.line(), c.file()));
  else
    s_write_fsr0(c, true);
  own().ilist = c.list();
}

void float_statement_step(pcodell_t* p, float_step_place place, symbol_t* routine) {
  Code c(p);
  c.add(kid(0).ilist);
  const Loc object = loc_of(kid(0));
  const int32_t k = kid(0).loc_offset;
  switch (place) {
    case FS_RAM: c.add(ozuMovFFX(4, object.sym, object.off, AARGB2sym, 0, c.line(), c.file())); break;
    case FS_STACK_LITERAL: s_slot_to(c, k, AARGB2sym); break;
    case FS_STACK: s_slot_up(c, false, k, false); break;
    case FS_STACK0_FSR0:
      s_move(c, FSR2Lsym, 0, FSR0Lsym, 0);
      s_move(c, FSR2Hsym, 0, FSR0Hsym, 0);
      s_read_fsr0(c);
      break;
    case FS_STACK0: s_slot0(c, false); break;
    case FS_FSR0: s_read_fsr0(c); break;
  }
  s_step_call(c, routine);
  switch (place) {
    case FS_RAM: c.add(ozuMovFFX(4, AARGB2sym, 0, object.sym, object.off, c.line(), c.file())); break;
    case FS_STACK_LITERAL: s_write_slot_down(c, k); break;
    case FS_STACK: s_slot_up(c, true, k, false); break;
    case FS_STACK0_FSR0:
    case FS_FSR0: s_write_fsr0(c, false); break;
    case FS_STACK0: s_slot0(c, true); break;
  }
  own().ilist = c.list();
}

void float_post_step(pcodell_t* p, float_step_place place, symbol_t* routine) {
  Code c(p);
  const Loc object = loc_of(kid(0));
  const Loc d = loc_of(own());
  // When the old value is wanted in A itself it waits in B until the new
  // one is stored.
  const bool into_a = s_destination_is_a();
  symbol_t* const old = into_a ? BARGB2sym : d.sym;
  const int32_t old_off = into_a ? 0 : d.off;
  c.add(kid(0).ilist);
  if (place == FS_FSR0) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  switch (place) {
    case FS_RAM: c.add(ozuMovFFX(4, object.sym, object.off, AARGB2sym, 0, c.line(), c.file())); break;
    case FS_STACK: s_slot_up(c, false, kid(0).loc_offset, false); break;
    case FS_STACK0: s_slot0(c, false); break;
    default: s_read_fsr0(c); break;
  }
  s_step_call(c, routine);
  switch (place) {
    case FS_RAM:
      c.add(ozuMovFFX(4, object.sym, object.off, old, old_off, c.line(), c.file()));
      c.add(ozuMovFFX(4, AARGB2sym, 0, object.sym, object.off, c.line(), c.file()));
      break;
    case FS_STACK:
    case FS_STACK0: {
      // Old byte out and new byte in, from byte 3 down; W ends on k.
      const int32_t k = place == FS_STACK ? kid(0).loc_offset : 0;
      c << izu_MOVLW(k + 3);
      for (int i = 3; i >= 0; --i) {
        if (i < 3) c << izu_opWF(DECF, WREGsym, 0, 0);
        s_move(c, PLUSW2sym, 0, old, old_off + i);
        if (into_a) s_move(c, AARGB2sym, i, PLUSW2sym, 0);
      }
      if (!into_a) s_slot_up(c, true, k, true);
      break;
    }
    default:
      if (into_a) c.add(ozuMovFFX(4, AARGB2sym, 0, BARGB2sym, 0, c.line(), c.file()));
      for (int i = 3; i >= 0; --i) s_move(c, i > 0 ? POSTDEC0sym : INDF0sym, 0, into_a ? AARGB2sym : d.sym, into_a ? i : d.off + i);
      for (int i = 0; i < 4; ++i) s_move(c, into_a ? BARGB2sym : AARGB2sym, i, i < 3 ? POSTINC0sym : INDF0sym, 0);
      own().ilist = c.list();
      return;
  }
  if (into_a) c.add(ozuMovFFX(4, BARGB2sym, 0, AARGB2sym, 0, c.line(), c.file()));
  own().ilist = c.list();
}

// The float at TBLPTR plus or minus 1.0, written back; TBLPTR ends on its
// byte 0. With `keep_old` the old value goes to the rule's destination: it
// is copied there as it is read and also kept on the software stack across
// the call, which overwrites it when the destination is the A registers.
void float_rom_step(pcodell_t* p, symbol_t* routine, int keep_old) {
  Code c(p);
  c.add(kid(0).ilist);
  const Loc d = loc_of(own());
  for (int i = 0; i < 4; ++i) {
    c << (i < 3 ? izu_TBLRDPOSTINC() : izu_TBLRD());
    s_move(c, TABLATsym, 0, AARGB2sym, i);
    if (keep_old) s_move(c, TABLATsym, 0, d.sym, d.off + i);
  }
  if (keep_old)
    for (int i = 0; i < 4; ++i) s_move(c, AARGB2sym, i, POSTINC1sym, 0);
  s_step_call(c, routine);
  s_write_program_memory(c);
  if (keep_old) {
    c << izu_opWF(MOVF, POSTDEC1sym, 0, 1);
    for (int i = 3; i >= 0; --i) s_move(c, i > 0 ? POSTDEC1sym : INDF1sym, 0, d.sym, d.off + i);
  }
  own().ilist = c.list();
}

void float_assign_variable(pcodell_t* p, symbol_t* routine) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  const Loc d = loc_of(kid(0));
  c.add(ozuMovFFX(4, d.sym, d.off, AARGB2sym, 0, c.line(), c.file()));
  s_call(c, routine);
  c.add(ozuMovFFX(4, AARGB2sym, 0, d.sym, d.off, c.line(), c.file()));
  own().ilist = c.list();
  own().loc_sym = d.sym;
  own().loc_offset = d.off;
}

void float_assign_fsr0(pcodell_t* p, symbol_t* routine) {
  Code c(p);
  // The code that points FSR0 at the object comes last.
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  s_read_fsr0(c);
  c.add(ozuMovFFX(4, kid(1).loc_sym, kid(1).loc_offset, BARGB2sym, 0, c.line(), c.file()));
  s_call(c, routine);
  s_write_fsr0(c, false);
  own().ilist = c.list();
}

void float_assign_program_memory(pcodell_t* p, symbol_t* routine, int constant) {
  Code c(p);
  const bool divide = routine == FPD32sym;
  const bool keep_tblptr = routine != FPM32sym;
  c.add(constant ? kid(0).ilist : objAppend(kid(1).ilist, kid(0).ilist));
  auto read = [&c](int i) {
    c << (i < 3 ? izu_TBLRDPOSTINC() : izu_TBLRD());
    s_move(c, TABLATsym, 0, AARGB2sym, i);
  };
  if (constant) {
    const uint32_t bytes = get_float_representation(p->right->data.expr.cnst.value.value.fl());
    // W still holds a byte equal to the one before it.
    auto store = [&c, bytes](int i) {
      const uint32_t b = (bytes >> (8 * i)) & 0xFF;
      if (i == 0 || b != ((bytes >> (8 * (i - 1))) & 0xFF)) c << izu_MOVLW(static_cast<int32_t>(b));
      c << izu_MOVWF(BARGB2sym, i);
    };
    if (divide) {
      for (int i = 0; i < 4; ++i) store(i);
      for (int i = 0; i < 4; ++i) read(i);
    } else {
      for (int i = 0; i < 4; ++i) {
        store(i);
        read(i);
      }
    }
  } else {
    const Loc r = loc_of(kid(1));
    if (divide) {
      for (int i = 0; i < 4; ++i) read(i);
      c.add(ozuMovFFX(4, r.sym, r.off, BARGB2sym, 0, c.line(), c.file()));
    } else {
      for (int i = 0; i < 4; ++i) {
        read(i);
        s_move(c, r.sym, r.off + i, BARGB2sym, i);
      }
    }
  }
  if (keep_tblptr) s_save_tblptr(c);
  s_call(c, routine);
  if (keep_tblptr) s_restore_tblptr(c);
  s_write_program_memory(c);
  own().ilist = c.list();
}

}  // namespace genzu::trad
