// Actions of the non-extended grammar's own structure, bit-field and
// bit-mask rules (grammar/trad-struct.brg): fields of frame structures,
// constants stored into the field bits of the byte at frame offset 0, the
// post-increment and post-decrement of a field leaving the old value in
// AARGB0, one-bit masks and the branches that test them in a frame byte.

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/selector/actions_arith8.h"
#include "compiler/selector/compare_support.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

const char* const kGrammar = "trad-struct.brg";

}  // namespace

void field_of_frame_structure0(pcodell_t* p, int offset_zero) {
  if (p->data.expr.member.offset != 0) rule_assert("p->data.expr.member.offset == 0", kGrammar);
  field_of_structure(p, 0, 1);
  if (offset_zero) own().loc_offset = 0;
}

void one_bit_field_of_frame_structure(pcodell_t* p) {
  if (p->data.expr.member.bit_size != 1) rule_assert("p->data.expr.member.bit_size==1", kGrammar);
  field_of_structure(p, 1, 1);
}

namespace {

// The node's constant into the field's bits of its frame byte, one BSF or
// BCF each from the field's lowest bit up (no instruction for a width of
// 0), the byte named INDF2 at offset 0 and PLUSW2 after one MOVLW k
// otherwise; the icnst is the value the field then reads.
void s_field_literal(pcodell_t* p, int one_bit, bool slot0) {
  Code c(p);
  const attrib_frame& f = kid(0);
  const Field fd = field_of(f);
  const unsigned k = K8(p) & 0xffu;
  c.add(f.ilist);
  symbol_t* const byte = slot0 ? INDF2sym : PLUSW2sym;
  const int width = one_bit ? 1 : f.bit_size;
  if (width > 1 && is_volatile_field_access(p)) {
    // A volatile byte takes the new field in one write: read once, its
    // field replaced in W and written back. PLUSW2 wants W for the
    // offset, so there the new byte waits in the scratch byte INDF1.
    const unsigned bits = ((k & fd.mask()) << fd.bit) & 0xffu;
    const int32_t others = static_cast<int32_t>(~fd.in_place() & 0xffu);
    if (slot0) {
      c << izu_MOVLW(others) << izu_opWF(ANDWF, INDF2sym, 0, 0);
      if (bits != 0) c << izu_IORLW(static_cast<int32_t>(bits));
      c << izu_MOVWF(INDF2sym, 0);
    } else {
      c << izu_MOVLW(slot(f.loc_offset)) << izu_opWF(MOVF, PLUSW2sym, 0, 0) << izu_ANDLW(others);
      if (bits != 0) c << izu_IORLW(static_cast<int32_t>(bits));
      c << izu_MOVWF(INDF1sym, 0) << izu_MOVLW(slot(f.loc_offset));
      c.add(ozuMovFFX(1, INDF1sym, 0, PLUSW2sym, 0, c.line(), c.file()));
    }
  } else {
    if (!slot0) c << izu_MOVLW(slot(f.loc_offset));
    for (int i = 0; i < width; ++i)
      c << (((k >> i) & 1u) != 0 ? izu_BSF(byte, 0, fd.bit + i) : izu_BCF(byte, 0, fd.bit + i));
  }
  own().ilist = c.list();
  if (one_bit) {
    const int32_t bit = static_cast<int32_t>(k & 1u);
    own().ICNST = fd.is_signed ? -bit : bit;
  } else {
    unsigned v = k & fd.mask();
    if (fd.is_signed && ((v >> (fd.width - 1)) & 1u) != 0) v |= ~fd.mask();
    own().ICNST = static_cast<int32_t>(v & 0xffu);
  }
}

// The field's frame byte made the access-RAM byte that the actions of the
// access-RAM fields read: INDF2 at offset 0; at offset k PLUSW2, after a
// MOVLW k joined to the field's code (so W must not be needed before the
// byte is read).
void s_field_byte_as_access(attrib_frame& f, pcodell_t* p, bool slot0) {
  if (!slot0) {
    Code c(p);
    c.add(f.ilist);
    c << izu_MOVLW(slot(f.loc_offset));
    f.ilist = c.list();
  }
  f.loc_sym = slot0 ? INDF2sym : PLUSW2sym;
  f.loc_offset = 0;
}

}  // namespace

void slot0_field_literal(pcodell_t* p, int one_bit) { s_field_literal(p, one_bit, true); }

void slot_field_literal(pcodell_t* p, int one_bit) { s_field_literal(p, one_bit, false); }

void field_of_frame_structure(pcodell_t* p) { field_of_structure(p, 0, 1); }

void one_bit_field_of_frame_structure0(pcodell_t* p) {
  if (p->data.expr.member.offset != 0) rule_assert("p->data.expr.member.offset == 0", kGrammar);
  if (p->data.expr.member.bit_size != 1) rule_assert("p->data.expr.member.bit_size==1", kGrammar);
  field_of_structure(p, 1, 1);
}

void slot0_bit_field_literal(pcodell_t* p, int subtract) {
  s_field_byte_as_access(kid(0), p, true);
  if (subtract)
    bit_field_subtract(p, a8::RAM8);
  else
    bit_field_literal(p, a8::RAM8, 0);
}

void slot_bit_toggle(pcodell_t* p, int slot0) {
  Code c(p);
  const attrib_frame& f = kid(0);
  c.add(f.ilist);
  if (!slot0) c << izu_MOVLW(slot(f.loc_offset));
  c << izu_BTG(slot0 ? INDF2sym : PLUSW2sym, 0, f.bit_offset & 7);
  own().ilist = c.list();
}

void slot_bit_flag(pcodell_t* p, int slot0) {
  Code c(p);
  const attrib_frame& f = kid(0);
  c.add(f.ilist);
  if (!slot0) c << izu_MOVLW(slot(f.loc_offset));
  c << izu_opWF(MOVF, slot0 ? INDF2sym : PLUSW2sym, 0, 0) << izu_ANDLW(static_cast<int32_t>(1u << (f.bit_offset & 7)));
  own().ilist = c.list();
}

void slot_field_read(pcodell_t* p, int one_bit, int slot0) {
  s_field_byte_as_access(kid(0), p, slot0 != 0);
  if (one_bit)
    bit_read(p, FIELD_RAM8, 0);
  else
    field_read(p, FIELD_RAM8);
}

void slot0_field_store(pcodell_t* p, slot0_store store) {
  s_field_byte_as_access(kid(0), p, true);
  switch (store) {
    case SLOT0_BIT_FROM_W: bit_store_w(p, 0); break;
    case SLOT0_BIT_FROM_W_KEPT: {
      // W is left alone by the bit's store; the assignment's value is the
      // bit the field now holds, 0 or 1 (-1 for a signed field).
      const bool is_signed = (kid(0).is_signed & 1u) != 0;
      bit_store_w(p, 0);
      Code c(p);
      c.add(own().ilist);
      c << izu_ANDLW(1);
      if (is_signed) {
        c.add(objBZLiteral(2, c.line(), c.file()));
        c << izu_MOVLW(0xff);
      }
      own().ilist = c.list();
      break;
    }
    case SLOT0_FIELD_FROM_W: field_store_w(p, FIELD_RAM8, 0); break;
    case SLOT0_FIELD_FROM_W_KEPT: field_store_w(p, FIELD_RAM8, 1); break;
    case SLOT0_BIT_CONSTANT: bit_store_constant(p, FIELD_RAM8); break;
    case SLOT0_FIELD_CONSTANT: field_store_constant(p, FIELD_RAM8); break;
  }
}

void field_post_step_into_aarg(pcodell_t* p, field_place place, int step_opcode) {
  Code c(p);
  const attrib_frame& f = kid(0);
  const Field fd = field_of(f);
  const bool rom = place == FIELD_TBLPTR;
  symbol_t* const b = rom ? TABLATsym : INDF0sym;
  c.add(f.ilist);
  if (rom) c << izu_TBLRD();
  // The old value, right-aligned and extended, is the result.
  c << izu_opWF(MOVF, b, 0, 0) << izu_ANDLW(static_cast<int32_t>(fd.in_place()));
  for (int i = 0; i < fd.bit; ++i) c << izu_opWF(RRNCF, WREGsym, 0, 1);
  sign_extend_field(c, fd);
  c << izu_MOVWF(AARGB0sym, 0);
  // The new value cut to the field and moved to its bits in PRODL, then
  // merged with the byte's other bits.
  c << izu_opWF(step_opcode, WREGsym, 0, 1) << izu_ANDLW(static_cast<int32_t>(fd.mask())) << izu_MOVWF(PRODLsym, 0);
  for (int i = 0; i < fd.bit; ++i) c << izu_opWF(RLNCF, PRODLsym, 0, 1);
  c << izu_MOVLW(static_cast<int32_t>(~fd.in_place() & 0xffu)) << izu_opWF(ANDWF, b, 0, 0)
    << izu_opWF(IORWF, PRODLsym, 0, 0) << izu_MOVWF(b, 0);
  if (rom) c << izu_TBLWT();
  own().ilist = c.list();
  own().loc_sym = AARGB0sym;
  own().loc_offset = 0;
}

void one_bit_mask_of_byte(pcodell_t* p) {
  if (p->data.expr.cop != B_AND) rule_assert("p->data.expr.cop == B_AND", kGrammar);
  if (log2(K8(p)) < 0) rule_assert("log2(RIGHT_CHILD(p)->data.expr.cnst.value.value.int8)>=0", kGrammar);
  bit_mask(p);
}

namespace {

// A branch on a bit of a frame byte: at offset 0 through INDF2, elsewhere
// through PLUSW2 with the offset in W.
void frame_bit_branch(pcodell_t* p, int when_set, bool at_zero) {
  Code c(p);
  const attrib_frame& k = kid(0);
  symbol_t* const target = p->data.jmp.label;
  const int bit = k.bit_offset & 7;
  symbol_t* const reg = at_zero ? INDF2sym : PLUSW2sym;
  c.add(k.ilist);
  if (!at_zero) c << izu_MOVLW(slot(k.loc_offset));
  c.add(when_set ? objBTFBSSymbol(reg, 0, 0, bit, target, c.line(), c.file())
                 : objBTFBCSymbol(reg, 0, 0, bit, target, c.line(), c.file()));
  own().ilist = c.list();
}

}  // namespace

void slot0_bit_branch(pcodell_t* p, int when_set) { frame_bit_branch(p, when_set, true); }

void slot_bit_branch(pcodell_t* p, int when_set) { frame_bit_branch(p, when_set, false); }

}  // namespace genzu::trad
