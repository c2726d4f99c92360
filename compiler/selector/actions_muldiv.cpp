// Actions of the math-library rules (muldiv8, muldiv16, muldiv24, muldiv32
// and float): values pushed onto the software stack as library arguments,
// library results dropped or popped into their places, the library calls
// themselves, and the compound assignments, truth tests, increments and
// decrements that wrap a call.
//
// The software stack grows upward: FSR1 addresses the first free byte, a
// push writes through POSTINC1, and a pop first lowers FSR1 and then reads
// the freed bytes where they still lie (never above FSR1, so an interrupt
// that pushes its context through PREINC1 cannot overwrite a byte that is
// still to be read). A library value is pushed least significant byte
// first. Of a routine's two operands the right one is pushed first and the
// left one lies on top; the routine leaves its result where the right
// operand lay. The routines keep FSR0, FSR2 and TBLPTR (and, for the 8-bit
// division routines, BSR and TABLAT), which the compound forms rely on.

#include <bit>
#include <initializer_list>

#include "compiler/front/cmdline.h"
#include "compiler/front/float.h"
#include "compiler/selector/actions.h"
#include "compiler/selector/selector.h"

namespace genzu {

namespace {

constexpr const char* kGrammar = "muldiv.brg";

// One push of the register byte sym + off (MOVFF to POSTINC1).
void push_byte(Code& c, symbol_t* sym, int32_t off) {
  c.add(ozuMovFFX(1, sym, off, POSTINC1sym, 0, c.line(), c.file()));
}

// A literal byte pushed: CLRF or SETF for 0x00 and 0xFF, else through W.
void push_literal_byte(Code& c, unsigned byte) {
  byte &= 0xffu;
  if (byte == 0x00) {
    c << izu_CLRF(POSTINC1sym, 0);
  } else if (byte == 0xff) {
    c << izu_SETF(POSTINC1sym, 0);
  } else {
    c << izu_MOVLW(static_cast<int32_t>(byte));
    c << izu_MOVWF(POSTINC1sym, 0);
  }
}

// The current value of an n-byte object pushed, byte 0 first. Through FSR0
// and TBLPTR the last byte is read without stepping the pointer, so that it
// ends on the object's top byte, where the pop that follows starts.
void push_object(Code& c, int n, marg_place place, const attrib_frame& object) {
  for (int i = 0; i < n; ++i) {
    const bool last = i == n - 1;
    switch (place) {
      case MARG_RAM: push_byte(c, object.loc_sym, object.loc_offset + i); break;
      case MARG_STACK: c.add(ozuMovSF(slot(object.loc_offset + i), POSTINC1sym, 0, c.line(), c.file())); break;
      case MARG_FSR0: push_byte(c, last ? INDF0sym : POSTINC0sym, 0); break;
      case MARG_TBLPTR:
        c << (last ? izu_TBLRD() : izu_TBLRDPOSTINC());
        push_byte(c, TABLATsym, 0);
        break;
    }
  }
}

// The n-byte value on top of the stack popped into an object, its top byte
// first. For more than one byte MOVF POSTDEC1,F only moves FSR1 down onto
// the top byte (W is untouched); the bytes are then taken through POSTDEC1
// and the last one through INDF1, so FSR1 ends on the freed byte 0. Through
// FSR0 and TBLPTR the pointer walks back down to byte 0.
void pop_object(Code& c, int n, marg_place place, const attrib_frame& object) {
  if (n == 1)
    c << izu_SUBFSR(1, 1);
  else
    c << izu_opWF(MOVF, POSTDEC1sym, 0, 1);
  for (int i = n - 1; i >= 0; --i) {
    symbol_t* from = i == 0 ? INDF1sym : POSTDEC1sym;
    switch (place) {
      case MARG_RAM: c.add(ozuMovFFX(1, from, 0, object.loc_sym, object.loc_offset + i, c.line(), c.file())); break;
      case MARG_STACK:
        c << izu_opWF(MOVF, from, 0, 0);
        c << izu_MOVWF_idx(slot(object.loc_offset + i));
        break;
      case MARG_FSR0: c.add(ozuMovFFX(1, from, 0, i == 0 ? INDF0sym : POSTDEC0sym, 0, c.line(), c.file())); break;
      case MARG_TBLPTR:
        c.add(ozuMovFFX(1, from, 0, TABLATsym, 0, c.line(), c.file()));
        c << (i == 0 ? izu_TBLWT() : izu_TBLWTPOSTDEC());
        break;
    }
  }
}

// The frame's list for a compound assignment: a destination in data memory
// or a stack slot has its own code first; one behind FSR0 or TBLPTR comes
// after the right operand's code, so that nothing the right operand does
// can move the pointer.
void join_destination_and_right(Code& c, marg_place place) {
  if (place == MARG_FSR0 || place == MARG_TBLPTR) {
    c.add(kid(1).ilist);
    c.add(kid(0).ilist);
  } else {
    c.add(kid(0).ilist);
    c.add(kid(1).ilist);
  }
}

// The assigned object is the value of a compound assignment: its location
// for data memory, its slot offset for a stack slot; through a pointer the
// pointer itself names it again.
void take_destination(marg_place place, const attrib_frame& destination) {
  if (place == MARG_RAM) {
    own().loc_sym = destination.loc_sym;
    own().loc_offset = destination.loc_offset;
  } else if (place == MARG_STACK) {
    own().loc_offset = destination.loc_offset;
  }
}

void call(Code& c, symbol_t* routine) { c.add(ozuCallCMATHzu(routine, c.line(), c.file())); }

// The float 1.0 (0x3F800000) pushed as four literal bytes.
void push_one(Code& c) {
  for (unsigned byte : {0x00u, 0x00u, 0x80u, 0x3Fu}) {
    c << izu_MOVLW(static_cast<int32_t>(byte));
    c << izu_MOVWF(POSTINC1sym, 0);
  }
}

marg_place place_of(step_kind kind) {
  switch (kind) {
    case STEP_RAM8:
    case STEP_RAM16: return MARG_RAM;
    case STEP_STACK: return MARG_STACK;
    case STEP_FSR0: return MARG_FSR0;
    case STEP_TBLPTR: return MARG_TBLPTR;
  }
  return MARG_RAM;
}

// Pushes the float object, storing each byte also at v + i as it goes.
void push_and_keep(Code& c, step_kind kind, const attrib_frame& object, Loc v) {
  for (int i = 0; i < 4; ++i) {
    const bool last = i == 3;
    switch (kind) {
      case STEP_RAM8: c << izu_opWF(MOVF, object.loc_sym, object.loc_offset + i, 0); break;
      case STEP_STACK: c << izu_opWF_idx(MOVF, slot(object.loc_offset + i), 0); break;
      case STEP_FSR0: c << izu_opWF(MOVF, last ? INDF0sym : POSTINC0sym, 0, 0); break;
      case STEP_TBLPTR:
        c << (last ? izu_TBLRD() : izu_TBLRDPOSTINC());
        c << izu_opWF(MOVF, TABLATsym, 0, 0);
        break;
      case STEP_RAM16: break;  // copied with MOVFF instead, no bank selection
    }
    c << izu_MOVWF(POSTINC1sym, 0);
    c << izu_MOVWF(v.sym, v.off + i);
  }
}

}  // namespace

// --- library arguments and results -------------------------------------------------

void marg_drop(pcodell_t* p, int n) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_SUBFSR(1, n);
  own().ilist = c.list();
}

void marg_push(pcodell_t* p, int n, marg_place place) {
  Code c(p);
  const attrib_frame& v = kid(0);
  c.add(v.ilist);
  for (int i = 0; i < n; ++i) {
    // A one-byte value behind a pointer is read without stepping it;
    // a wider one steps the pointer past its last byte.
    const bool step = n > 1;
    switch (place) {
      case MARG_RAM: push_byte(c, v.loc_sym, v.loc_offset + i); break;
      case MARG_STACK: c.add(ozuMovSF(slot(v.loc_offset + i), POSTINC1sym, 0, c.line(), c.file())); break;
      case MARG_FSR0: push_byte(c, step ? POSTINC0sym : INDF0sym, 0); break;
      case MARG_TBLPTR:
        c << (step ? izu_TBLRDPOSTINC() : izu_TBLRD());
        push_byte(c, TABLATsym, 0);
        break;
    }
  }
  own().ilist = c.list();
}

void marg_push_constant(pcodell_t* p, int n) {
  const attrib_frame& k = kid(0);
  const int kind = k.GCNST.type;
  // A float is four bytes: only a 32-bit argument can be one.
  if (kind != GCNST_INTEGER && kind != RELOC_CONST && !(kind == FLOAT_CONST && n == 4))
    rule_assert("L_GCNST.type == RELOC_CONST", kGrammar);
  Code c(p);
  c.add(k.ilist);
  if (kind == RELOC_CONST) {
    // Always the full form, whatever the address turns out to be.
    for (int i = 0; i < n; ++i) {
      if (i == 3) {
        c << izu_CLRF(POSTINC1sym, 0);
        continue;
      }
      c << (i == 0 ? izu_LADDRL(k.GCNST.sym, k.GCNST.offset)
                   : i == 1 ? izu_LADDRH(k.GCNST.sym, k.GCNST.offset) : izu_LADDRU(k.GCNST.sym, k.GCNST.offset));
      c << izu_MOVWF(POSTINC1sym, 0);
    }
  } else {
    uint32_t value = static_cast<uint32_t>(k.GCNST.value);
    if (kind == FLOAT_CONST) value = get_float_representation(std::bit_cast<float>(value));
    for (int i = 0; i < n; ++i) push_literal_byte(c, value >> (8 * i));
  }
  own().ilist = c.list();
}

void marg_push_w(pcodell_t* p, int zero_extended) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_MOVWF(POSTINC1sym, 0);
  if (zero_extended) c << izu_CLRF(POSTINC1sym, 0);
  own().ilist = c.list();
}

void marg_push_stack_address(pcodell_t* p) {
  Code c(p);
  const int32_t k = kid(0).loc_offset;
  c.add(kid(0).ilist);
  if (k == 0) {
    push_byte(c, FSR2Lsym, 0);
    push_byte(c, FSR2Lsym, 1);
  } else {
    c << izu_opWF(MOVF, FSR2Lsym, 0, 0);
    c << izu_ADDLW(k & 0xff);
    c << izu_MOVWF(POSTINC1sym, 0);
    // The high byte takes the carry of the low-byte addition when the
    // offset reaches past 255 or the stack may span banks; otherwise the
    // frame pointer's high byte is copied.
    const int32_t high = (k >> 8) & 0xff;
    if (high != 0 || stack_multi_bank_flag) {
      c << izu_MOVLW(high);
      c << izu_opWF(ADDWFC, FSR2Lsym, 1, 0);
      c << izu_MOVWF(POSTINC1sym, 0);
    } else {
      push_byte(c, FSR2Lsym, 1);
    }
  }
  own().ilist = c.list();
}

void marg_zero_extend(pcodell_t* p, int added) {
  Code c(p);
  c.add(kid(0).ilist);
  for (int i = 0; i < added; ++i) c << izu_CLRF(POSTINC1sym, 0);
  own().ilist = c.list();
}

void marg_to_w(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_SUBFSR(1, 1);
  c << izu_opWF(MOVF, INDF1sym, 0, 0);
  own().ilist = c.list();
}

void marg_pop(pcodell_t* p, int n, marg_place place) {
  Code c(p);
  c.add(kid(0).ilist);
  pop_object(c, n, place, own());
  own().ilist = c.list();
}

// --- library calls ------------------------------------------------------------------

namespace {

// The bytes of the value an operation of the math library leaves, or 0 for
// an operation the library does not do; whether its operands may trade
// places.
struct library_operation {
  int bytes;
  bool commutative;
};
library_operation s_library_operation(int opcode) {
  if (opcode >= I_DIV8S && opcode <= I_MOD8U) return {1, false};
  if (opcode >= I_MUL16S && opcode <= I_MOD16U) return {2, opcode <= I_MUL16U};
  if (opcode >= I_MUL24S && opcode <= I_MOD24U) return {3, opcode <= I_MUL24U};
  if (opcode >= I_MUL32S && opcode <= I_MOD32U) return {4, opcode <= I_MUL32U};
  // Floats keep their order: a routine need not give a + b and b + a
  // the same bits (the payload of a NaN).
  if (opcode == I_ADDF || opcode == I_SUBF || opcode == I_MULF || opcode == I_DIVF) return {4, false};
  return {0, false};
}

// Operations of a chain below which the right operands are computed first:
// a library result then stays where the next routine takes it, and at most
// this many right operands wait (on the stack, or in temporaries) while the
// rest of the chain is computed.
constexpr int kRightOperandsFirst = 4;

}  // namespace

bool left_chain_below(const pcodell_t* p, int operations, bool (*same_kind)(const pcodell_t* p, const pcodell_t* left)) {
  int found = 0;
  for (const pcodell_t* left = p->left; left != nullptr && found < operations; left = left->left) {
    if (!same_kind(p, left)) return false;
    ++found;
  }
  return found == operations;
}

bool long_library_chain(const pcodell_t* p) {
  return s_library_operation(p->opcode).bytes != 0 &&
         (left_chain_below(p, kRightOperandsFirst,
                           [](const pcodell_t* top, const pcodell_t* left) {
                             return s_library_operation(left->opcode).bytes == s_library_operation(top->opcode).bytes;
                           }) ||
          long_chain_below(p));
}

void library_call(pcodell_t* p, symbol_t* routine) {
  Code c(p);
  const library_operation own_operation = s_library_operation(p->opcode);
  if (!long_library_chain(p)) {
    c.add(kid(1).ilist);
    c.add(kid(0).ilist);
  } else if (own_operation.commutative) {
    // A long chain (the left operands operations of the library too): were
    // the right operand pushed first, every level of the chain would hold
    // its right operand on the stack while the rest is computed. The left
    // one is computed first; a routine whose operands may trade places
    // takes the right one on top.
    c.add(kid(0).ilist);
    c.add(kid(1).ilist);
  } else {
    // The left operand waits in a temporary while the right one is pushed
    // below it.
    attrib_frame waiting{};
    sAllocTempStorage(&waiting, own_operation.bytes);
    c.add(kid(0).ilist);
    pop_object(c, own_operation.bytes, MARG_RAM, waiting);
    c.add(kid(1).ilist);
    push_object(c, own_operation.bytes, MARG_RAM, waiting);
  }
  call(c, routine);
  own().ilist = c.list();
}

void library_convert(pcodell_t* p, symbol_t* routine) {
  Code c(p);
  c.add(kid(0).ilist);
  call(c, routine);
  own().ilist = c.list();
}

void library_assign(pcodell_t* p, int n, marg_place place, symbol_t* routine) {
  Code c(p);
  const attrib_frame& destination = kid(0);
  join_destination_and_right(c, place);
  push_object(c, n, place, destination);
  call(c, routine);
  pop_object(c, n, place, destination);
  take_destination(place, destination);
  own().ilist = c.list();
}

void library_assign_field(pcodell_t* p, field_place place, int signed_operator, symbol_t* routine) {
  const attrib_frame& field = kid(0);
  const int width = field.bit_size < 1 ? 1 : field.bit_size > 8 ? 8 : field.bit_size;
  const int position = field.bit_offset & 7;
  const unsigned m = (1u << width) - 1u;
  const unsigned mask = (m << position) & 0xffu;

  Code c(p);
  const bool through_pointer = place == FIELD_FSR0 || place == FIELD_TBLPTR;
  join_destination_and_right(c, through_pointer ? MARG_FSR0 : MARG_RAM);

  // The field's byte f: data memory (its bank selected once, and kept by
  // the routine), INDF0, or TABLAT after a table read.
  symbol_t* f_sym = field.loc_sym;
  int32_t f_off = field.loc_offset;
  if (place == FIELD_FSR0) {
    f_sym = INDF0sym;
    f_off = 0;
  } else if (place == FIELD_TBLPTR) {
    f_sym = TABLATsym;
    f_off = 0;
  }
  if (place == FIELD_RAM16) c.add(ozuBanksel(f_sym, f_off, c.line(), c.file()));
  if (place == FIELD_TBLPTR) c << izu_TBLRD();

  // The field's value, right-aligned in W (sign-extended for a signed
  // operator), pushed as the left operand.
  c << izu_opWF(MOVF, f_sym, f_off, 0);
  c << izu_ANDLW(static_cast<int32_t>(mask));
  for (int i = 0; i < position; ++i) c << izu_opWF(RRNCF, WREGsym, 0, 0);
  if (signed_operator) {
    c.add(objBTFBCLiteral(WREGsym, 0, 0, width - 1, 2, c.line(), c.file()));
    c << izu_IORLW(static_cast<int32_t>(~m));
  }
  c << izu_MOVWF(POSTINC1sym, 0);
  call(c, routine);

  // The result, in place on the stack, moved up to the field's position and
  // masked; the field cleared and the result's low bits inserted.
  c << izu_SUBFSR(1, 1);
  for (int i = 0; i < position; ++i) c << izu_opWF(RLNCF, INDF1sym, 0, 1);
  c << izu_MOVLW(static_cast<int32_t>(mask));
  c << izu_opWF(ANDWF, INDF1sym, 0, 1);
  c << izu_MOVLW(static_cast<int32_t>(mask ^ 0xffu));
  if (place != FIELD_TBLPTR && is_volatile_field_access(p)) {
    // A volatile byte is written once, with the whole new value.
    c << izu_opWF(ANDWF, f_sym, f_off, 0);
    c << izu_opWF(IORWF, INDF1sym, 0, 0);
    c << izu_MOVWF(f_sym, f_off);
  } else {
    c << izu_opWF(ANDWF, f_sym, f_off, 1);
    c << izu_opWF(MOVF, INDF1sym, 0, 0);
    c << izu_opWF(IORWF, f_sym, f_off, 1);
  }
  if (place == FIELD_TBLPTR) c << izu_TBLWT();

  if (!through_pointer) {
    own().loc_sym = field.loc_sym;
    own().loc_offset = field.loc_offset;
  }
  own().bit_offset = field.bit_offset;
  own().bit_size = field.bit_size;
  own().is_signed = field.is_signed;
  own().ilist = c.list();
}

// --- floating point --------------------------------------------------------------

void float_truth_test(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  for (int i = 0; i < 4; ++i) {
    c << izu_MOVLW(0);
    c << izu_MOVWF(POSTINC1sym, 0);
  }
  call(c, __eqFPsym);
  // W is 1 for a zero float; flipped, Z is clear exactly for a nonzero one.
  c << izu_XORLW(1);
  own().ilist = c.list();
}

void float_step(pcodell_t* p, step_kind kind, step_form form, symbol_t* routine) {
  Code c(p);
  const attrib_frame& object = kid(0);
  const marg_place place = place_of(kind);
  c.add(object.ilist);
  if (form == STEP_KEEP) {
    // The value from before the update is left at v, the place that the
    // consumer gave.
    const Loc v = loc_of(own());
    if (kind == STEP_RAM16) {
      for (int i = 0; i < 4; ++i)
        c.add(ozuMovFFX(1, object.loc_sym, object.loc_offset + i, v.sym, v.off + i, c.line(), c.file()));
      push_one(c);
      push_object(c, 4, place, object);
    } else {
      c.add(ozuBanksel(v.sym, v.off, c.line(), c.file()));
      push_one(c);
      push_and_keep(c, kind, object, v);
    }
  } else {
    push_one(c);
    push_object(c, 4, place, object);
  }
  call(c, routine);
  pop_object(c, 4, place, object);
  if (form == STEP_PRE) take_destination(place, object);
  own().ilist = c.list();
}

}  // namespace genzu
