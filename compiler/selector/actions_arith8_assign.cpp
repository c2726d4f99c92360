// Actions of the 8-bit compound assignments (genzu-arith-assign8). Leaf 0
// is the object (the pointer below the indirection, or the value whose code
// loads FSR0 or TBLPTR, or a bit field), leaf 1 the value combined into it
// when the rule has one. A program-memory object is read into TABLAT with
// TBLRD* and written back with TBLWT*, which leave TBLPTR in place.

#include "compiler/selector/actions_arith8.h"
#include "compiler/selector/actions_shift.h"

namespace genzu {

namespace {

const char* const kGrammar = "genzu-arith-assign8";

void banksel(Code& c, symbol_t* sym, int32_t off) { c.add(ozuBanksel(sym, off, c.line(), c.file())); }

// The object's byte as a register operand (stack slots use the indexed
// forms instead).
Loc object_of(const attrib_frame& f, a8::place place) {
  switch (place) {
    case a8::FSR0: return {INDF0sym, 0};
    case a8::TBLPTR: return {TABLATsym, 0};
    default: return loc_of(f);
  }
}

// opcode o,d on the object.
inst* on_object(int opcode, const attrib_frame& f, a8::place place, int d) {
  if (place == a8::STACK) return izu_opWF_idx(opcode, slot(f.loc_offset), d);
  const Loc o = object_of(f, place);
  return izu_opWF(opcode, o.sym, o.off, d);
}

bool through_pointer_register(a8::place place) { return place == a8::FSR0 || place == a8::TBLPTR; }

// The rule's own frame names the object it hands on: the variable, or the
// slot; an object through FSR0 or TBLPTR needs no words.
void hand_on_object(const attrib_frame& f, a8::place place) {
  if (place == a8::RAM8 || place == a8::RAM16) own().loc_sym = f.loc_sym;
  if (place == a8::RAM8 || place == a8::RAM16 || place == a8::STACK) own().loc_offset = f.loc_offset;
}

// The source byte into W.
void load_source(Code& c, const attrib_frame& s, a8::place place) {
  if (place == a8::STACK) {
    c << izu_opWF_idx(MOVF, slot(s.loc_offset), 0);
    return;
  }
  if (place == a8::RAM16) banksel(c, s.loc_sym, s.loc_offset);
  c << izu_opWF(MOVF, s.loc_sym, s.loc_offset, 0);
}

// The operation of a compound assignment on the object, W holding the
// other operand: op o,F (or op o,W and MOVWF o), SUBWF, or MULWF with the
// product's low byte written back.
void operate(Code& c, pcodell_t* p, a8::compound_op op, const attrib_frame& f, a8::place place, int value_in_w) {
  const int d = value_in_w ? 0 : 1;
  switch (op) {
    case a8::COP:
      if (place == a8::STACK) {
        c.add(ozucopWF_idx(p->data.expr.cop, slot(f.loc_offset), d, c.line(), c.file()));
      } else {
        const Loc o = object_of(f, place);
        c.add(ozucopWF(p->data.expr.cop, o.sym, o.off, d, place == a8::RAM16 ? 1 : 0, c.line(), c.file()));
      }
      break;
    case a8::SUBTRACT: c << on_object(SUBWF, f, place, d); break;
    case a8::MULTIPLY:
      if (place == a8::STACK) {
        c << izu_MULWF_idx(slot(f.loc_offset));
        c << izu_opWF(MOVF, PRODLsym, 0, 0);
        c << izu_MOVWF_idx(slot(f.loc_offset));
      } else {
        const Loc o = object_of(f, place);
        c << izu_MULWF(o.sym, o.off);
        c.add(ozuMovFFX(1, PRODLsym, 0, o.sym, o.off, c.line(), c.file()));
      }
      return;
  }
  if (value_in_w) {
    const Loc o = object_of(f, place);
    c << izu_MOVWF(o.sym, o.off);
  }
}

const char* cop_text(int cop) {
  switch (cop) {
    case B_ADD: return "p->data.expr.cop == B_ADD";
    case B_AND: return "p->data.expr.cop == B_AND";
    case B_OR: return "p->data.expr.cop == B_OR";
    default: return "p->data.expr.cop == B_XOR";
  }
}

// The re-test of a constant rule's condition.
void check_literal(pcodell_t* p, a8::literal_test test) {
  const unsigned k = K8(p);
  switch (test) {
    case a8::NO_TEST: return;
    case a8::ONE_SET_BIT:
      if (a8::one_set_bit(k) < 0)
        rule_assert("log2((unsigned char)RIGHT_CHILD(p)->data.expr.cnst.value.value.int8) >= 0", kGrammar);
      return;
    case a8::ONE_CLEAR_BIT:
      if (a8::one_clear_bit(k) < 0)
        rule_assert("log2 ((unsigned char)~(unsigned char)RIGHT_CHILD(p)->data.expr.cnst.value.value.int8) >= 0",
                    kGrammar);
      return;
    case a8::IS_ZERO:
      if (k != 0) rule_assert("RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 0", kGrammar);
      return;
    case a8::IS_ONE:
      if (k != 1) rule_assert("RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 1", kGrammar);
      return;
    case a8::IS_ALL_ONES:
      if (k != 0xff) rule_assert("RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 0xff", kGrammar);
      return;
  }
}

// The one instruction of a constant form on the object.
inst* literal_instruction(a8::literal_insn insn, const attrib_frame& f, a8::place place, unsigned k) {
  const bool stack = place == a8::STACK;
  const int32_t slot_k = slot(f.loc_offset);
  const Loc o = object_of(f, place);
  switch (insn) {
    case a8::SET_BIT: return stack ? izu_BSF_idx(slot_k, a8::one_set_bit(k)) : izu_BSF(o.sym, o.off, a8::one_set_bit(k));
    case a8::CLEAR_BIT: return stack ? izu_BCF_idx(slot_k, a8::one_clear_bit(k)) : izu_BCF(o.sym, o.off, a8::one_clear_bit(k));
    case a8::TOGGLE_BIT: return stack ? izu_BTG_idx(slot_k, a8::one_set_bit(k)) : izu_BTG(o.sym, o.off, a8::one_set_bit(k));
    case a8::SET_ALL: return stack ? izu_SETF_idx(slot_k) : izu_SETF(o.sym, o.off);
    case a8::CLEAR_ALL: return stack ? izu_CLRF_idx(slot_k) : izu_CLRF(o.sym, o.off);
    case a8::NEGATE: return stack ? izu_NEGF_idx(slot_k) : izu_NEGF(o.sym, o.off);
    case a8::COMPLEMENT: return on_object(COMF, f, place, 1);
    case a8::INCREMENT: return on_object(INCF, f, place, 1);
    case a8::DECREMENT: return on_object(DECF, f, place, 1);
    case a8::NOTHING: break;
  }
  return nullptr;
}

}  // namespace

bool is_volatile_object(const pcodell_t* p, const attrib_frame& f, a8::place place) {
  if (place == a8::TBLPTR) return false;
  // The operation's type, or its target's where a cast to void took the
  // operation's away ((void)(p->m /= 1)).
  if (volatile_target(p)) return true;
  if (place != a8::RAM8 && place != a8::RAM16) return false;
  const symbol_t* sym = f.loc_sym;
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr && sym->data.var.type->is_volatile;
}

Field field_of(const attrib_frame& f) {
  const int width = f.bit_size < 1 ? 1 : f.bit_size > 8 ? 8 : f.bit_size;
  return {f.bit_offset & 7, width, (f.is_signed & 1u) != 0};
}

void sign_extend_field(Code& c, const Field& fd) {
  if (!fd.is_signed) return;
  c.add(objBTFBCLiteral(WREGsym, 0, 0, fd.width - 1, 2, c.line(), c.file()));
  c << izu_IORLW(static_cast<int32_t>(~fd.mask() & 0xffu));
}

// --- register and memory sources ----------------------------------------------------

void compound8(pcodell_t* p, a8::compound_op op, a8::place dest, a8::place source, int value_in_w) {
  const attrib_frame& f = kid(0);
  const attrib_frame& s = kid(1);
  Code c(p);
  if (through_pointer_register(dest)) {
    // The source's code first: the code that loads FSR0 or TBLPTR follows.
    c.add(s.ilist);
    c.add(f.ilist);
  } else {
    c.add(f.ilist);
    c.add(s.ilist);
  }
  if (source != a8::IN_W) load_source(c, s, source);
  if (dest == a8::TBLPTR) c << izu_TBLRD();
  if (dest == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
  operate(c, p, op, f, dest, value_in_w);
  if (dest == a8::TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
  hand_on_object(f, dest);
}

// --- constants ---------------------------------------------------------------------------

void compound8_literal(pcodell_t* p, int cop, a8::literal_test test, a8::literal_insn insn, a8::place dest,
                       a8::literal_result result, int32_t constant) {
  if (cop >= 0 && p->data.expr.cop != cop) rule_assert(cop_text(cop), kGrammar);
  check_literal(p, test);
  const attrib_frame& f = kid(0);
  Code c(p);
  c.add(f.ilist);
  const bool clears = insn == a8::CLEAR_ALL || insn == a8::SET_ALL;
  // A stack slot of the non-extended program is named PLUSW2 with its offset
  // in W: volatile only when its object is (the register's own declaration
  // says nothing of the slot), and W cannot hold the constant as well.
  const bool frame_slot = f.loc_sym == PLUSW2sym;
  if ((insn == a8::NOTHING || clears) && frame_slot && volatile_target(p)) {
    if (clears) {
      // The byte is read into the free byte at FSR1 (MOVF PLUSW2, F would
      // write it back before the SETF or CLRF writes it again).
      c.add(ozuMovFFX(1, PLUSW2sym, 0, INDF1sym, 0, c.line(), c.file()));
      c << literal_instruction(insn, f, dest, K8(p));
    } else {
      c << on_object(MOVF, f, dest, 1);
    }
  } else if ((insn == a8::NOTHING || clears) && !frame_slot && is_volatile_object(p, f, dest)) {
    // A volatile object is read and written as the program says, even
    // where the constant decides the value: MOVF o,F when the value stays,
    // ANDWF or IORWF with 0 or 0xff in W when it becomes 0 or 0xff.
    if (dest == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
    if (clears) {
      c << izu_MOVLW(insn == a8::CLEAR_ALL ? 0 : 0xff);
      c << on_object(insn == a8::CLEAR_ALL ? ANDWF : IORWF, f, dest, 1);
    } else {
      c << on_object(MOVF, f, dest, 1);
    }
  } else if (insn != a8::NOTHING) {
    if (dest == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
    // SETF and CLRF need no old byte; every other change reads it first.
    if (dest == a8::TBLPTR && insn != a8::SET_ALL && insn != a8::CLEAR_ALL) c << izu_TBLRD();
    c << literal_instruction(insn, f, dest, K8(p));
    if (dest == a8::TBLPTR) c << izu_TBLWT();
  } else if (dest == a8::TBLPTR && result == a8::DESTINATION) {
    // TABLAT is to hold the unchanged byte.
    c << izu_TBLRD();
  }
  own().ilist = c.list();
  if (result == a8::KNOWN_VALUE)
    own().ICNST = constant;
  else if (result == a8::DESTINATION)
    hand_on_object(f, dest);
}

void compound8_stack_bits(pcodell_t* p, int set) {
  const attrib_frame& f = kid(0);
  const unsigned k = K8(p);
  Code c(p);
  c.add(f.ilist);
  const int changed = count_set_bits(set ? k : ~k & 0xffu);
  if (changed != 1 && volatile_target(p)) {
    // A volatile auto is read once and written once: bit by bit it would
    // be written once per bit, and with no bit to change not at all.
    if (changed == 0) {
      c << izu_opWF_idx(MOVF, slot(f.loc_offset), 1);
    } else {
      c << izu_MOVLW(static_cast<int32_t>(k));
      c << izu_opWF_idx(set ? IORWF : ANDWF, slot(f.loc_offset), 1);
    }
    own().ilist = c.list();
    own().loc_offset = f.loc_offset;
    return;
  }
  for (int i = 0; i < 8; ++i) {
    const bool bit = ((k >> i) & 1u) != 0;
    if (set && bit) c << izu_BSF_idx(slot(f.loc_offset), i);
    if (!set && !bit) c << izu_BCF_idx(slot(f.loc_offset), i);
  }
  own().ilist = c.list();
  own().loc_offset = f.loc_offset;
}

// --- bit fields ------------------------------------------------------------------------------

void field_compound(pcodell_t* p, a8::compound_op op, a8::place field, int source_banked) {
  const attrib_frame& f = kid(0);
  const attrib_frame& s = kid(1);
  const Field fd = field_of(f);
  const Loc b = object_of(f, field);
  Code c(p);
  c.add(s.ilist);
  c.add(f.ilist);
  if (field == a8::TBLPTR) c << izu_TBLRD();
  // The field alone, right-aligned in W.
  c << izu_opWF(MOVF, b.sym, b.off, 0);
  c << izu_ANDLW(static_cast<int32_t>(fd.in_place()));
  for (int i = 0; i < fd.bit; ++i) c << izu_opWF(RRNCF, WREGsym, 0, 1);
  sign_extend_field(c, fd);
  if (source_banked) banksel(c, s.loc_sym, s.loc_offset);
  switch (op) {
    case a8::COP:
      c.add(ozucopWF(p->data.expr.cop, s.loc_sym, s.loc_offset, 0, source_banked, c.line(), c.file()));
      c << izu_MOVWF(PRODLsym, 0);
      break;
    case a8::SUBTRACT:
      c << izu_BSF(STATUSsym, 0, 0);
      c << izu_opWF(SUBFWB, s.loc_sym, s.loc_offset, 0);
      c << izu_MOVWF(PRODLsym, 0);
      break;
    case a8::MULTIPLY: c << izu_MULWF(s.loc_sym, s.loc_offset); break;
  }
  // The new value cut to the field's width: PRODH keeps it, PRODL is moved
  // into the field's place.
  c << izu_opWF(MOVF, PRODLsym, 0, 0);
  c << izu_ANDLW(static_cast<int32_t>(fd.mask()));
  c << izu_MOVWF(PRODLsym, 0);
  c << izu_MOVWF(PRODLsym, 1);
  for (int i = 0; i < fd.bit; ++i) c << izu_opWF(RLNCF, PRODLsym, 0, 1);
  // The byte without the field, merged with it and written back.
  const unsigned others = ~fd.in_place() & 0xffu;
  if (others == 0xffu) {
    c << izu_opWF(MOVF, b.sym, b.off, 0);
  } else {
    c << izu_MOVLW(static_cast<int32_t>(others));
    c << izu_opWF(ANDWF, b.sym, b.off, 0);
  }
  c << izu_opWF(IORWF, PRODLsym, 0, 0);
  c << izu_MOVWF(b.sym, b.off);
  if (field == a8::TBLPTR) c << izu_TBLWT();
  c << izu_opWF(MOVF, PRODLsym, 1, 0);
  sign_extend_field(c, fd);
  own().ilist = c.list();
}

void bit_field_literal(pcodell_t* p, a8::place field, int keep_field) {
  const attrib_frame& f = kid(0);
  const int bit = f.bit_offset & 7;
  Code c(p);
  c.add(f.ilist);
  // A constant that leaves the bit as it is changes nothing; a volatile
  // field's byte is still read and written, as the assignment says.
  const bool is_volatile = is_volatile_field_access(p);
  if (field == a8::STACK) {
    ocode* change = ozucopBitfieldOneLiteral_idx(p->data.expr.cop, slot(f.loc_offset), bit,
                                                 static_cast<int32_t>(K8(p)), c.line(), c.file());
    if (change == nullptr && is_volatile) c << izu_opWF_idx(MOVF, slot(f.loc_offset), 1);
    c.add(change);
  } else {
    if (field == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
    ocode* change = ozucopBitfieldOneLiteral(p->data.expr.cop, f.loc_sym, f.loc_offset, field == a8::RAM16 ? 1 : 0,
                                             bit, static_cast<int32_t>(K8(p)), c.line(), c.file());
    if (change == nullptr && is_volatile) c << izu_opWF(MOVF, f.loc_sym, f.loc_offset, 1);
    c.add(change);
  }
  own().ilist = c.list();
  own().bit_offset = f.bit_offset;
  own().bit_size = f.bit_size;
  own().is_signed = f.is_signed;
  if (keep_field) {
    own().loc_sym = f.loc_sym;
    own().loc_offset = f.loc_offset;
  }
}

void bit_field_subtract(pcodell_t* p, a8::place field) {
  // These rules are the only ones for a one-bit field minus a constant, so
  // an even constant reaches them too: it leaves the bit as it is, and the
  // rule emits nothing.
  const attrib_frame& f = kid(0);
  const int bit = f.bit_offset & 7;
  Code c(p);
  c.add(f.ilist);
  if ((K8(p) & 1u) == 1u) {
    if (field == a8::STACK) {
      c << izu_BTG_idx(slot(f.loc_offset), bit);
    } else {
      banksel(c, f.loc_sym, f.loc_offset);
      c << izu_BTG(f.loc_sym, f.loc_offset, bit);
    }
  } else if (is_volatile_field_access(p)) {
    // The bit stays; a volatile field's byte is still read and written.
    if (field == a8::STACK) {
      c << izu_opWF_idx(MOVF, slot(f.loc_offset), 1);
    } else {
      banksel(c, f.loc_sym, f.loc_offset);
      c << izu_opWF(MOVF, f.loc_sym, f.loc_offset, 1);
    }
  }
  own().ilist = c.list();
}

// --- shifts and masks by powers of two -----------------------------------------------------

void compound8_shift(pcodell_t* p, a8::place dest, a8::shift_direction direction, int negate) {
  const attrib_frame& f = kid(0);
  const unsigned k = K8(p);
  const int n = negate ? a8::negated_power(k) : a8::one_set_bit(k);
  const uint32_t count = n < 0 ? 0 : static_cast<uint32_t>(n);
  Code c(p);
  c.add(f.ilist);
  if (dest == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
  if (dest == a8::TBLPTR) c << izu_TBLRD();
  const bool is_volatile = dest != a8::TBLPTR && is_volatile_object(p, f, dest);
  if (negate && is_volatile) {
    // A volatile byte is read once and written once, with the product:
    // the negated value is shifted in W, not in the object.
    c << on_object(COMF, f, dest, 0) << izu_ADDLW(1);
    if (count != 0) volatile_shift8_in_place(c, SH_LEFT, SH_W, Loc{WREGsym, 0}, count);
    if (dest == a8::STACK) {
      c << izu_MOVWF_idx(slot(f.loc_offset));
    } else {
      const Loc o = object_of(f, dest);
      c << izu_MOVWF(o.sym, o.off);
    }
  } else if (count == 0 && !negate && is_volatile) {
    // Times or by 1 leaves the value, not the accesses of a volatile object.
    c << on_object(MOVF, f, dest, 1);
  } else if (!negate && is_volatile) {
    // A volatile byte is written once, with the shifted value.
    const sh_place place = dest == a8::STACK ? SH_STACK : dest == a8::FSR0 ? SH_FSR0 : dest == a8::RAM16 ? SH_BANKED : SH_RAM;
    const Loc o = dest == a8::STACK ? Loc{nullptr, f.loc_offset} : object_of(f, dest);
    volatile_shift8_in_place(c, direction == a8::SHIFT_LEFT ? SH_LEFT : SH_RIGHT, place, o, count);
  } else {
    if (negate) c << literal_instruction(a8::NEGATE, f, dest, k);
    if (dest == a8::STACK) {
      const int32_t at = slot(f.loc_offset);
      c.add(direction == a8::SHIFT_LEFT ? ozuSHL8InPlaceByConst_idx(at, count, c.line(), c.file())
                                    : ozuSHR8InPlaceByConst_idx(at, count, c.line(), c.file()));
    } else {
      const Loc o = object_of(f, dest);
      const int banked = dest == a8::RAM16 ? 1 : 0;
      c.add(direction == a8::SHIFT_LEFT ? ozuSHL8InPlaceByConst(o.sym, o.off, banked, count, c.line(), c.file())
                                    : ozuSHR8InPlaceByConst(o.sym, o.off, banked, count, c.line(), c.file()));
    }
  }
  if (dest == a8::TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
  hand_on_object(f, dest);
}

void compound8_mask(pcodell_t* p, a8::place dest) {
  const attrib_frame& f = kid(0);
  const int n = a8::one_set_bit(K8(p));
  Code c(p);
  c.add(f.ilist);
  if (dest == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
  if (dest == a8::TBLPTR) c << izu_TBLRD();
  c << izu_MOVLW(n > 0 ? static_cast<int32_t>(0xffu >> (8 - n)) : 0);
  c << on_object(ANDWF, f, dest, 1);
  if (dest == a8::TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
  hand_on_object(f, dest);
}

}  // namespace genzu
