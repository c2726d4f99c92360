// Actions of the bit-field rules (genzu-bitfields): forming the field
// nonterminals, stores into fields, tests, reads and increments. A field's
// value is (byte >> bit_offset) AND mask, sign-extended from its top bit
// when the field is signed; a field never crosses a byte.

#include "compiler/front/runstate.h"
#include "compiler/selector/actions.h"
#include "compiler/selector/selector.h"

namespace genzu {

namespace {

const char* const kGrammar = "genzu-bitfields";

// The low-bit masks by width - 1.
const unsigned char _mask[8] = {0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff};

// A field's width as the masks take it (the front end keeps it in 1 .. 8).
int width_of(const attrib_frame& f) { return f.bit_size < 1 ? 1 : f.bit_size > 8 ? 8 : f.bit_size; }
int bit_of(const attrib_frame& f) { return f.bit_offset & 7; }
bool is_signed_field(const attrib_frame& f) { return (f.is_signed & 1u) != 0; }

unsigned field_mask(const attrib_frame& f) { return _mask[width_of(f) - 1]; }
// The field's bits in its byte, and the other bits of the byte.
unsigned in_place_mask(const attrib_frame& f) { return (field_mask(f) << bit_of(f)) & 0xffu; }
unsigned clear_mask(const attrib_frame& f) { return ~(field_mask(f) << bit_of(f)) & 0xffu; }
unsigned one_bit(const attrib_frame& f) { return (1u << bit_of(f)) & 0xffu; }

// The field's byte as an instruction operand.
Loc byte_of(const attrib_frame& f, field_place place) {
  switch (place) {
    case FIELD_FSR0: return {INDF0sym, 0};
    case FIELD_TBLPTR: return {TABLATsym, 0};
    default: return {f.loc_sym, f.loc_offset};
  }
}

bool is_volatile_field(const attrib_frame& f) {
  return f.loc_sym != nullptr && f.loc_sym->data.var.type != nullptr && f.loc_sym->data.var.type->is_volatile;
}

bool is_volatile_type(const type_t* t) { return t != nullptr && t->is_volatile; }

bool points_to_volatile(const type_t* t) {
  return t != nullptr && t->type == POINTER_TYPE && t->next != nullptr && t->next->is_volatile;
}

bool names_volatile_object(const pcodell_t* p) {
  if (p->opcode != I_IDRAM8 && p->opcode != I_IDRAM16 && p->opcode != I_IDSTK) return false;
  return names_volatile_variable(p);
}

bool is_indirection_node(const pcodell_t* p) { return p->opcode >= I_IND8RAM8 && p->opcode <= I_INDXRAM16; }

bool same_bit(const attrib_frame& a, const attrib_frame& b) {
  return a.loc_sym == b.loc_sym && a.loc_offset == b.loc_offset && bit_of(a) == bit_of(b);
}

void copy_field_words(attrib_frame& to, const attrib_frame& from) {
  to.bit_offset = from.bit_offset;
  to.bit_size = from.bit_size;
  to.is_signed = from.is_signed;
}

void copy_location_and_field(attrib_frame& to, const attrib_frame& from) {
  to.loc_sym = from.loc_sym;
  to.loc_offset = from.loc_offset;
  copy_field_words(to, from);
}

void set_signed_bit(attrib_frame& f, unsigned bit) { f.is_signed = (f.is_signed & ~1u) | (bit & 1u); }

// Sign extension of the field's value in the low bits of W.
void extend_w(Code& c, const attrib_frame& f) {
  if (!is_signed_field(f)) return;
  c.add(objBTFBCLiteral(WREGsym, 0, 0, width_of(f) - 1, 2, c.line(), c.file()));
  c << izu_IORLW(static_cast<int32_t>(~field_mask(f)));
}

void banksel(Code& c, symbol_t* sym, int32_t off) { c.add(ozuBanksel(sym, off, c.line(), c.file())); }

// The test of a one-bit source in RAM: its byte into W, ANDLW its bit; Z is
// set exactly when the bit is 0. A banked source is loaded with its own
// bank selection.
void load_source(Code& c, const attrib_frame& s, bool banked) {
  if (banked)
    c.add(ozuLoadW(s.loc_sym, s.loc_offset, 1, c.line(), c.file()));
  else
    c << izu_opWF(MOVF, s.loc_sym, s.loc_offset, 0);
}
void test_source(Code& c, const attrib_frame& s, bool banked) {
  load_source(c, s, banked);
  c << izu_ANDLW(static_cast<int32_t>(one_bit(s)));
}

// The branch form that writes the bit once: set it when Z is clear (or,
// for a complement, clear it), else the opposite.
void write_bit_by_z(Code& c, Loc f, int bit, bool complement) {
  c.add(objBZLiteral(3, c.line(), c.file()));
  c << (complement ? izu_BCF(f.sym, f.off, bit) : izu_BSF(f.sym, f.off, bit));
  c.add(objBranchLiteral(2, c.line(), c.file()));
  c << (complement ? izu_BSF(f.sym, f.off, bit) : izu_BCF(f.sym, f.off, bit));
}

// A cleared bit set when Z is clear.
void clear_then_set_by_z(Code& c, Loc f, int bit) {
  c.add(objBZLiteral(2, c.line(), c.file()));
  c << izu_BSF(f.sym, f.off, bit);
}

// The byte of a field into W (templates of the tests and reads). A banked
// byte read for a one-bit test or read is selected twice, once more by the
// load itself.
void load_field_byte(Code& c, const attrib_frame& f, field_place place, bool double_banksel) {
  switch (place) {
    case FIELD_RAM8: c << izu_opWF(MOVF, f.loc_sym, f.loc_offset, 0); break;
    case FIELD_RAM16:
      banksel(c, f.loc_sym, f.loc_offset);
      if (double_banksel)
        c.add(ozuLoadW(f.loc_sym, f.loc_offset, 1, c.line(), c.file()));
      else
        c << izu_opWF(MOVF, f.loc_sym, f.loc_offset, 0);
      break;
    case FIELD_FSR0: c << izu_opWF(MOVF, INDF0sym, 0, 0); break;
    case FIELD_TBLPTR:
      c << izu_TBLRD();
      c << izu_opWF(MOVF, TABLATsym, 0, 0);
      break;
    case FIELD_STACK: c << izu_opWF_idx(MOVF, slot(f.loc_offset), 0); break;
  }
}

// The value a merged constant store leaves: the constant cut to the field,
// sign-extended for a signed field, as a byte.
int32_t stored_value(const attrib_frame& f, unsigned constant) {
  unsigned m = field_mask(f);
  unsigned v = constant & m;
  if (is_signed_field(f) && ((v >> (width_of(f) - 1)) & 1u)) v |= ~m;
  return static_cast<int32_t>(v & 0xffu);
}

}  // namespace

bool is_volatile_bit_store(const pcodell_t* p) {
  return p->opcode == I_MOV8 && p->right != nullptr && (is_volatile_field_access(p) || is_volatile_field_access(p->right));
}

bool is_volatile_field_access(const pcodell_t* p) {
  // Down to the member node: the node itself, or below an assignment or a
  // step and the indirection that reads the field.
  const pcodell_t* member = nullptr;
  const pcodell_t* access = nullptr;
  for (int depth = 0; p != nullptr && depth < 5; ++depth, p = p->left) {
    if (p->opcode == I_BITFRAM8 || p->opcode == I_BITFRAM16) {
      member = p;
      break;
    }
    if (is_indirection_node(p)) access = p;
  }
  if (member == nullptr) return false;
  if (access != nullptr && is_volatile_access(access)) return true;
  if (is_volatile_type(member->type) || points_to_volatile(member->type)) return true;
  const pcodell_t* s = member->left;  // the structure
  if (s == nullptr) return false;
  if (is_volatile_type(s->type) || is_volatile_type(s->rvalue_type) || is_volatile_access(s)) return true;
  const pcodell_t* a = s->left;  // the structure's address
  return a != nullptr && (points_to_volatile(a->type) || names_volatile_object(a));
}

// --- forming the field nonterminals -------------------------------------------

void copy_kid_unsigned(pcodell_t*) {
  own() = kid(0);
  set_signed_bit(own(), 0);
}

void field_address_into_tblptr(pcodell_t* p, int address_bytes) {
  Code c(p);
  copy_field_words(own(), kid(0));
  c.add(kid(0).ilist);
  c.add(ozuLoadAddressF(address_bytes, TBLPTRLsym, 0, 0, kid(0).loc_sym, kid(0).loc_offset, c.line(), c.file()));
  own().ilist = c.list();
}

void field_of_structure(pcodell_t* p, int one_bit_rule, int on_stack) {
  const auto& member = p->data.expr.member;
  if (one_bit_rule && member.bit_size != 1)
    _assert(on_stack ? "p->data.expr.member.bit_size==1" : "p->data.expr.member.bit_size == 1", kGrammar, 0);
  if (!on_stack) own().loc_sym = kid(0).loc_sym;
  own().loc_offset = member.offset + kid(0).loc_offset;
  own().bit_offset = member.bit_offset;
  own().bit_size = member.bit_size;
  set_signed_bit(own(), static_cast<unsigned>(member.is_signed));
  own().ilist = kid(0).ilist;
}

void field_through_fsr0(pcodell_t* p, int one_bit_rule) {
  const auto& member = p->left->data.expr.member;
  if (one_bit_rule && member.bit_size != 1) _assert("LEFT_CHILD(p)->data.expr.member.bit_size == 1", kGrammar, 0);
  Code c(p);
  own().bit_offset = member.bit_offset;
  own().bit_size = member.bit_size;
  set_signed_bit(own(), static_cast<unsigned>(member.is_signed));
  c.add(kid(0).ilist);
  int32_t offset = member.offset;
  // MOVF POSTINC0,F reads and writes the byte it steps over: not over the
  // bytes of a volatile structure, which FSR0 passes by arithmetic alone.
  const bool passes_volatile = is_volatile_field_access(p);
  if (offset >= 1 && offset <= 3 && !passes_volatile) {
    for (int32_t i = 0; i < offset; ++i) c << izu_opWF(MOVF, POSTINC0sym, 0, 1);
  } else if (passes_volatile && offset >= 1 && offset <= 63 && extended_compiler_build) {
    c << izu_ADDFSR(0, offset);
  } else if (offset != 0) {
    c << izu_MOVLW(offset & 0xff);
    c << izu_opWF(ADDWF, FSR0Lsym, 0, 1);
    c << izu_MOVLW((offset >> 8) & 0xff);
    c << izu_opWF(ADDWFC, FSR0Lsym, 1, 1);
  }
  own().ilist = c.list();
}

void field_through_tblptr(pcodell_t* p, int one_bit_rule, int address_bytes) {
  const auto& member = p->left->data.expr.member;
  if (one_bit_rule && member.bit_size != 1) _assert("LEFT_CHILD(p)->data.expr.member.bit_size == 1", kGrammar, 0);
  Code c(p);
  own().bit_offset = member.bit_offset;
  own().bit_size = member.bit_size;
  set_signed_bit(own(), static_cast<unsigned>(member.is_signed));
  c.add(kid(0).ilist);
  c.add(address_bytes == 2 ? ozuBumpNearRomPointer(member.offset, c.line(), c.file())
                           : ozuBumpFarRomPointer(member.offset, c.line(), c.file()));
  own().ilist = c.list();
}

// --- one-bit stores -----------------------------------------------------------

void bit_store_w(pcodell_t* p, int banked) {
  Code c(p);
  const attrib_frame& f = kid(0);
  Loc b = byte_of(f, FIELD_RAM8);
  int bit = bit_of(f);
  copy_location_and_field(own(), f);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  if (banked) banksel(c, b.sym, b.off);
  if (!is_volatile_field(f) && !is_volatile_field_access(p)) {
    c << izu_BCF(b.sym, b.off, bit);
    c.add(objBTFBCLiteral(WREGsym, 0, 0, 0, 2, c.line(), c.file()));
    c << izu_BSF(b.sym, b.off, bit);
  } else {
    // A volatile field is written once, never cleared first.
    c.add(objBTFBCLiteral(WREGsym, 0, 0, 0, 2, c.line(), c.file()));
    c << izu_BSF(b.sym, b.off, bit);
    c.add(objBTFBSLiteral(WREGsym, 0, 0, 0, 2, c.line(), c.file()));
    c << izu_BCF(b.sym, b.off, bit);
  }
  own().ilist = c.list();
}

void bit_store_w_to_stack(pcodell_t* p) {
  Code c(p);
  const attrib_frame& f = kid(0);
  int32_t k = slot(f.loc_offset);
  own().loc_offset = f.loc_offset;
  copy_field_words(own(), f);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  if (is_volatile_field_access(p)) {
    // A volatile field is written once, never cleared first.
    c.add(objBTFBCLiteral(WREGsym, 0, 0, 0, 2, c.line(), c.file()));
    c << izu_BSF_idx(k, bit_of(f));
    c.add(objBTFBSLiteral(WREGsym, 0, 0, 0, 2, c.line(), c.file()));
    c << izu_BCF_idx(k, bit_of(f));
    own().ilist = c.list();
    return;
  }
  c << izu_BCF_idx(k, bit_of(f));
  c.add(objBTFBCLiteral(WREGsym, 0, 0, 0, 2, c.line(), c.file()));
  c << izu_BSF_idx(k, bit_of(f));
  own().ilist = c.list();
}

void bit_store_constant(pcodell_t* p, field_place place) {
  Code c(p);
  const attrib_frame& f = kid(0);
  bool set = (kid(1).ICNST & 1) != 0;
  Loc b = byte_of(f, place);
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  if (place == FIELD_RAM16) banksel(c, b.sym, b.off);
  if (place == FIELD_TBLPTR) c << izu_TBLRD();
  c << (set ? izu_BSF(b.sym, b.off, bit_of(f)) : izu_BCF(b.sym, b.off, bit_of(f)));
  if (place == FIELD_TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
  own().ICNST = set ? (is_signed_field(f) ? -1 : 1) : 0;
}

void bit_store_literal_to_stack(pcodell_t* p) {
  Code c(p);
  const attrib_frame& f = kid(0);
  bool set = (K8(p) & 1u) != 0;
  int32_t k = slot(f.loc_offset);
  c.add(kid(0).ilist);
  c << (set ? izu_BSF_idx(k, bit_of(f)) : izu_BCF_idx(k, bit_of(f)));
  own().ilist = c.list();
  own().ICNST = set ? (is_signed_field(f) ? 0xff : 1) : 0;
}

void bit_copy(pcodell_t* p, int dest_banked, int source_banked) {
  Code c(p);
  const attrib_frame f = kid(0);
  const attrib_frame s = kid(1);
  Loc fb = byte_of(f, FIELD_RAM8);
  int bit = bit_of(f);
  copy_location_and_field(own(), s);
  set_signed_bit(own(), f.is_signed);
  c.add(objAppend(f.ilist, s.ilist));
  if (source_banked) banksel(c, s.loc_sym, s.loc_offset);
  else if (dest_banked) banksel(c, fb.sym, fb.off);
  const bool vol = is_volatile_field(f) || is_volatile_field_access(p);
  // A volatile field copied onto itself is still read and written.
  if (!same_bit(f, s) || vol) {
    if (dest_banked && source_banked) {
      // The load of the source and the test of its bit are split by the
      // bank switch to the destination.
      load_source(c, s, true);
      banksel(c, fb.sym, fb.off);
      if (!vol) c << izu_BCF(fb.sym, fb.off, bit);
      c << izu_ANDLW(static_cast<int32_t>(one_bit(s)));
    } else {
      if (!vol) c << izu_BCF(fb.sym, fb.off, bit);
      test_source(c, s, source_banked != 0);
    }
    if (!vol)
      clear_then_set_by_z(c, fb, bit);
    else
      write_bit_by_z(c, fb, bit, false);
  }
  own().ilist = c.list();
}

void bit_copy_complement(pcodell_t* p, int dest_banked, int source_banked) {
  Code c(p);
  const attrib_frame f = kid(0);
  const attrib_frame s = kid(1);
  Loc fb = byte_of(f, FIELD_RAM8);
  int bit = bit_of(f);
  copy_location_and_field(own(), s);
  c.add(objAppend(f.ilist, s.ilist));
  if (source_banked) banksel(c, s.loc_sym, s.loc_offset);
  else if (dest_banked) banksel(c, fb.sym, fb.off);
  if (dest_banked == source_banked && same_bit(f, s)) {
    c << izu_BTG(fb.sym, fb.off, bit);
  } else {
    if (dest_banked && source_banked) {
      load_source(c, s, true);
      banksel(c, fb.sym, fb.off);
      c << izu_ANDLW(static_cast<int32_t>(one_bit(s)));
    } else {
      test_source(c, s, source_banked != 0);
    }
    write_bit_by_z(c, fb, bit, true);
  }
  own().ilist = c.list();
}

static void copy_into_pointer_field(pcodell_t* p, field_place dest, int source_banked, bool complement) {
  Code c(p);
  const attrib_frame f = kid(0);
  const attrib_frame s = kid(1);
  Loc fb = byte_of(f, dest);
  copy_location_and_field(own(), s);
  if (!complement) set_signed_bit(own(), f.is_signed);
  c.add(objAppend(s.ilist, f.ilist));
  if (source_banked) banksel(c, s.loc_sym, s.loc_offset);
  test_source(c, s, source_banked != 0);
  if (dest == FIELD_TBLPTR) c << izu_TBLRD();
  write_bit_by_z(c, fb, bit_of(f), complement);
  if (dest == FIELD_TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
}

void bit_copy_to_pointer(pcodell_t* p, field_place dest, int source_banked) {
  copy_into_pointer_field(p, dest, source_banked, false);
}

void bit_copy_complement_to_pointer(pcodell_t* p, field_place dest, int source_banked) {
  copy_into_pointer_field(p, dest, source_banked, true);
}

void bit_copy_from_pointer(pcodell_t* p, field_place source, int dest_banked) {
  Code c(p);
  const attrib_frame f = kid(0);
  const attrib_frame s = kid(1);
  Loc fb = byte_of(f, FIELD_RAM8);
  Loc sb = byte_of(s, source);
  int bit = bit_of(f);
  copy_field_words(own(), s);
  c.add(objAppend(f.ilist, s.ilist));
  if (source == FIELD_TBLPTR) c << izu_TBLRD();
  if (dest_banked) banksel(c, fb.sym, fb.off);
  if (!is_volatile_field(f) && !is_volatile_field_access(p)) {
    c << izu_BCF(fb.sym, fb.off, bit);
    c << izu_opWF(MOVF, sb.sym, sb.off, 0);
    c << izu_ANDLW(static_cast<int32_t>(one_bit(s)));
    clear_then_set_by_z(c, fb, bit);
  } else {
    c << izu_opWF(MOVF, sb.sym, sb.off, 0);
    c << izu_ANDLW(static_cast<int32_t>(one_bit(s)));
    write_bit_by_z(c, fb, bit, false);
  }
  own().ilist = c.list();
}

void bit_copy_complement_from_pointer(pcodell_t* p, field_place source, int dest_banked) {
  Code c(p);
  const attrib_frame f = kid(0);
  const attrib_frame s = kid(1);
  Loc fb = byte_of(f, FIELD_RAM8);
  Loc sb = byte_of(s, source);
  copy_field_words(own(), s);
  c.add(objAppend(f.ilist, s.ilist));
  if (dest_banked) banksel(c, fb.sym, fb.off);
  if (source == FIELD_TBLPTR) c << izu_TBLRD();
  c << izu_opWF(MOVF, sb.sym, sb.off, 0);
  c << izu_ANDLW(static_cast<int32_t>(one_bit(s)));
  write_bit_by_z(c, fb, bit_of(f), true);
  own().ilist = c.list();
}

// --- stores into fields of any width ---------------------------------------------

void field_store_constant(pcodell_t* p, field_place place) {
  Code c(p);
  const attrib_frame& f = kid(0);
  unsigned constant = static_cast<unsigned>(kid(1).ICNST) & 0xffu;
  Loc b = byte_of(f, place);
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  if (place == FIELD_RAM16) banksel(c, b.sym, b.off);
  c << izu_MOVLW(static_cast<int32_t>(clear_mask(f)));
  if (place == FIELD_TBLPTR) c << izu_TBLRD();
  c << izu_opWF(ANDWF, b.sym, b.off, 0);
  c << izu_IORLW(static_cast<int32_t>(((constant & field_mask(f)) << bit_of(f)) & 0xffu));
  c << izu_MOVWF(b.sym, b.off);
  if (place == FIELD_TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
  own().ICNST = stored_value(f, constant);
}

void field_store_literal(pcodell_t* p, field_place place) {
  Code c(p);
  const attrib_frame& f = kid(0);
  unsigned constant = K8(p);
  c.add(kid(0).ilist);
  if (place == FIELD_RAM16) c << izu_BANKSEL(f.loc_sym, f.loc_offset);
  if (is_volatile_field_access(p)) {
    // A volatile byte takes the new field in one write, never a value in
    // between: the byte read once, its field replaced, written back.
    const unsigned bits = ((constant & field_mask(f)) << bit_of(f)) & 0xffu;
    c << izu_MOVLW(static_cast<int32_t>(clear_mask(f)));
    if (place == FIELD_STACK) {
      c << izu_opWF_idx(ANDWF, slot(f.loc_offset), 0);
      if (bits != 0) c << izu_IORLW(static_cast<int32_t>(bits));
      c << izu_MOVWF_idx(slot(f.loc_offset));
    } else {
      c << izu_opWF(ANDWF, f.loc_sym, f.loc_offset, 0);
      if (bits != 0) c << izu_IORLW(static_cast<int32_t>(bits));
      c << izu_MOVWF(f.loc_sym, f.loc_offset);
    }
    own().ilist = c.list();
    own().ICNST = stored_value(f, constant);
    return;
  }
  for (int i = 0; i < width_of(f); ++i) {
    bool set = ((constant >> i) & 1u) != 0;
    int bit = bit_of(f) + i;
    if (place == FIELD_STACK)
      c << (set ? izu_BSF_idx(slot(f.loc_offset), bit) : izu_BCF_idx(slot(f.loc_offset), bit));
    else
      c << (set ? izu_BSF(f.loc_sym, f.loc_offset, bit) : izu_BCF(f.loc_sym, f.loc_offset, bit));
  }
  own().ilist = c.list();
  own().ICNST = stored_value(f, constant);
}

void field_store_w(pcodell_t* p, field_place place, int keep_value) {
  Code c(p);
  const attrib_frame f = kid(0);
  Loc b = byte_of(f, place);
  bool through_pointer = place == FIELD_FSR0 || place == FIELD_TBLPTR;
  if (!through_pointer) {
    c.add(objAppend(kid(0).ilist, kid(1).ilist));
    if (place == FIELD_RAM16) banksel(c, b.sym, b.off);
  } else if (keep_value) {
    // W waits in PRODL while the destination's code, which may use W,
    // loads the pointer.
    c.add(kid(1).ilist);
    c << izu_MOVWF(PRODLsym, 0);
    c.add(kid(0).ilist);
    c << izu_opWF(MOVF, PRODLsym, 0, 0);
  } else {
    c.add(kid(1).ilist);
    attrib_frame& saved = kid(1);
    sAllocTempStorage(&saved, 1);
    banksel(c, saved.loc_sym, saved.loc_offset);
    c << izu_MOVWF(saved.loc_sym, saved.loc_offset);
    c.add(kid(0).ilist);
    banksel(c, saved.loc_sym, saved.loc_offset);
    c << izu_opWF(MOVF, saved.loc_sym, saved.loc_offset, 0);
  }
  c << izu_ANDLW(static_cast<int32_t>(field_mask(f)));
  c << izu_MOVWF(PRODLsym, 0);
  if (keep_value) c << izu_MOVWF(PRODLsym, 1);
  for (int i = 0; i < bit_of(f); ++i) c << izu_opWF(RLNCF, PRODLsym, 0, 1);
  if (place == FIELD_TBLPTR) c << izu_TBLRD();
  c << izu_MOVLW(static_cast<int32_t>(clear_mask(f)));
  c << izu_opWF(ANDWF, b.sym, b.off, 0);
  c << izu_opWF(IORWF, PRODLsym, 0, 0);
  c << izu_MOVWF(b.sym, b.off);
  if (keep_value) c << izu_opWF(MOVF, PRODLsym, 1, 0);
  if (place == FIELD_TBLPTR) c << izu_TBLWT();
  if (keep_value) extend_w(c, f);
  own().ilist = c.list();
}

// --- tests, reads and increments ---------------------------------------------------

void bit_test(pcodell_t* p, field_place place) {
  Code c(p);
  const attrib_frame& f = kid(0);
  c.add(f.ilist);
  load_field_byte(c, f, place, true);
  c << izu_ANDLW(static_cast<int32_t>(one_bit(f)));
  own().ilist = c.list();
}

void bit_read(pcodell_t* p, field_place place, int negated) {
  Code c(p);
  const attrib_frame& f = kid(0);
  c.add(f.ilist);
  load_field_byte(c, f, place, true);
  c << izu_ANDLW(static_cast<int32_t>(one_bit(f)));
  if (negated) c << izu_XORLW(static_cast<int32_t>(one_bit(f)));
  if (bit_of(f) != 0 || is_signed_field(f)) {
    c.add(objBZLiteral(2, c.line(), c.file()));
    c << izu_MOVLW(is_signed_field(f) ? 0xff : 0x01);
  }
  own().ilist = c.list();
}

void field_read(pcodell_t* p, field_place place) {
  Code c(p);
  const attrib_frame& f = kid(0);
  c.add(f.ilist);
  load_field_byte(c, f, place, false);
  c << izu_ANDLW(static_cast<int32_t>(in_place_mask(f)));
  for (int i = 0; i < bit_of(f); ++i) c << izu_opWF(RRNCF, WREGsym, 0, 1);
  extend_w(c, f);
  own().ilist = c.list();
}

void bit_toggle(pcodell_t* p, field_place place, toggle_form form) {
  Code c(p);
  const attrib_frame& f = kid(0);
  Loc b = byte_of(f, place);
  int bit = bit_of(f);
  c.add(f.ilist);
  if (form != TOGGLE_STATEMENT && place != FIELD_TBLPTR && is_volatile_field_access(p)) {
    // The byte of a volatile field read once: the toggled byte is written
    // from W, and the value is the bit of W (toggled back for x++).
    c << izu_opWF(MOVF, b.sym, b.off, 0);
    c << izu_XORLW(static_cast<int32_t>(one_bit(f)));
    c << izu_MOVWF(b.sym, b.off);
    if (form == TOGGLE_POST) c << izu_XORLW(static_cast<int32_t>(one_bit(f)));
    c << izu_ANDLW(static_cast<int32_t>(one_bit(f)));
    own().ilist = c.list();
    return;
  }
  if (place == FIELD_TBLPTR) c << izu_TBLRD();
  if (form == TOGGLE_POST) c << izu_opWF(MOVF, b.sym, b.off, 0);
  c << izu_BTG(b.sym, b.off, bit);
  if (form == TOGGLE_PRE) c << izu_opWF(MOVF, b.sym, b.off, 0);
  if (form != TOGGLE_STATEMENT) c << izu_ANDLW(static_cast<int32_t>(one_bit(f)));
  if (place == FIELD_TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
}

// The old value of the field into W, extended.
static void load_old_value(Code& c, const attrib_frame& f, Loc b) {
  c << izu_opWF(MOVF, b.sym, b.off, 0);
  c << izu_ANDLW(static_cast<int32_t>(in_place_mask(f)));
  for (int i = 0; i < bit_of(f); ++i) c << izu_opWF(RRNCF, WREGsym, 0, 1);
  extend_w(c, f);
}

void field_step(pcodell_t* p, field_place place, int step_opcode, int reload) {
  Code c(p);
  const attrib_frame& f = kid(0);
  Loc b = byte_of(f, place);
  c.add(f.ilist);
  if (place == FIELD_TBLPTR) c << izu_TBLRD();
  load_old_value(c, f, b);
  c << izu_opWF(step_opcode, WREGsym, 0, 1);
  c << izu_MOVWF(PRODLsym, 0);
  c << izu_opWF(MOVF, PRODLsym, 0, 0);
  c << izu_ANDLW(static_cast<int32_t>(field_mask(f)));
  c << izu_MOVWF(PRODLsym, 0);
  c << izu_MOVWF(PRODLsym, 1);
  for (int i = 0; i < bit_of(f); ++i) c << izu_opWF(RLNCF, PRODLsym, 0, 1);
  c << izu_MOVLW(static_cast<int32_t>(clear_mask(f)));
  c << izu_opWF(ANDWF, b.sym, b.off, 0);
  c << izu_opWF(IORWF, PRODLsym, 0, 0);
  c << izu_MOVWF(b.sym, b.off);
  if (place == FIELD_TBLPTR) c << izu_TBLWT();
  if (reload) {
    c << izu_opWF(MOVF, PRODLsym, 1, 0);
    extend_w(c, f);
  }
  own().ilist = c.list();
}

void field_post_step(pcodell_t* p, field_place place, int step_opcode) {
  Code c(p);
  const attrib_frame& f = kid(0);
  Loc b = byte_of(f, place);
  c.add(f.ilist);
  if (place == FIELD_TBLPTR) c << izu_TBLRD();
  load_old_value(c, f, b);
  // The old value waits in the free byte at the software-stack pointer.
  c << izu_MOVWF(INDF1sym, 0);
  c << izu_opWF(step_opcode, WREGsym, 0, 1);
  c << izu_ANDLW(static_cast<int32_t>(field_mask(f)));
  if (place == FIELD_FSR0) {
    for (int i = 0; i < bit_of(f); ++i) c << izu_opWF(RLNCF, WREGsym, 0, 1);
    c << izu_MOVWF(PRODLsym, 0);
  } else {
    c << izu_MOVWF(PRODLsym, 0);
    for (int i = 0; i < bit_of(f); ++i) c << izu_opWF(RLNCF, PRODLsym, 0, 1);
  }
  c << izu_MOVLW(static_cast<int32_t>(clear_mask(f)));
  c << izu_opWF(ANDWF, b.sym, b.off, 0);
  c << izu_opWF(IORWF, PRODLsym, 0, 0);
  c << izu_MOVWF(b.sym, b.off);
  if (place == FIELD_TBLPTR) c << izu_TBLWT();
  c << izu_opWF(MOVF, INDF1sym, 0, 0);
  own().ilist = c.list();
}

void field_statement(pcodell_t* p, field_place place) {
  own() = kid(0);
  // Only a plain read of the field (or of its complement): a store or a
  // step that leaves the field as its result has made its accesses already.
  const pcodell_t* read = p;
  while ((read->opcode == I_COM8 || read->opcode == I_LNOT || read->opcode == I_TST8) && read->left != nullptr)
    read = read->left;
  if (!is_indirection_node(read) || !is_volatile_field_access(read)) return;
  const attrib_frame& f = kid(0);
  Code c(p);
  c.add(f.ilist);
  load_field_byte(c, f, place, false);
  own().ilist = c.list();
}

}  // namespace genzu
