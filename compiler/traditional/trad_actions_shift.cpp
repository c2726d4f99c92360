// Actions of the non-extended grammar's shift and complement rules on stack
// values (grammar/trad-shift.brg). A slot at offset k is reached with
// MOVLW k and PLUSW2, so W must hold k whenever PLUSW2 is named: a value
// that W has to carry is loaded after the last slot access or kept in
// PRODL. The loops' literal branches count program words from the branch
// itself (a MOVFF counts two).

#include "compiler/traditional/trad_actions_shift.h"

#include <cstdint>
#include <string>

#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

const char* const kGrammar = "trad-shift.brg";

// The re-check of a constant count that the labeller priced.
void check_count(const pcodell_t* p, unsigned k) {
  if (K8(p) == k) return;
  const std::string text = "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == " + std::to_string(k);
  rule_assert(text.c_str(), kGrammar);
}

void bz(Code& c, int32_t n) { c.add(objBZLiteral(n, c.line(), c.file())); }
void bnz(Code& c, int32_t n) { c.add(objBNZLiteral(n, c.line(), c.file())); }
void movff(Code& c, Loc from, Loc to) { c.add(ozuMovFFX(1, from.sym, from.off, to.sym, to.off, c.line(), c.file())); }

// The operand that names a slot's byte: INDF2 for the slot at offset 0,
// PLUSW2 after MOVLW k for a slot at offset k.
Loc slot_byte(Code& c, byte_place place, int32_t k) {
  if (place == BYTE_SLOT0) return {INDF2sym, 0};
  c << izu_MOVLW(k);
  return {PLUSW2sym, 0};
}

// The slot's byte into W.
void slot_to_w(Code& c, byte_place place, int32_t k) {
  const Loc b = slot_byte(c, place, k);
  c << izu_opWF(MOVF, b.sym, b.off, 0);
}

// W shifted by the whole count in register f, which the loop counts down
// to 0.
void w_by_register(Code& c, sh_dir dir, Loc f) {
  c.add(dir == SH_LEFT ? ozuSHL8WInPlaceByF(f.sym, f.off, 0, c.line(), c.file())
                       : ozuSHR8WInPlaceByF(f.sym, f.off, 0, c.line(), c.file()));
}

// One pass of a left shift through the carry over `bytes` bytes at
// t + 0 .. bytes - 1, least significant first.
void rotate_left_through_carry(Code& c, Loc t, int bytes) {
  c << izu_BCF(STATUSsym, 0, 0);
  for (int i = 0; i < bytes; ++i) c << izu_opWF(RLCF, t.sym, t.off + i, 1);
}

// The slot's byte shifted into W by 1 (a rotation) or 4 (a swap), the bits
// that came round masked off.
void slot_constant_to_w(Code& c, sh_dir dir, Loc b, unsigned k) {
  const int opcode = k == 4 ? SWAPF : dir == SH_LEFT ? RLNCF : RRNCF;
  const unsigned mask = dir == SH_LEFT ? (0xffu << k) & 0xffu : 0xffu >> k;
  c << izu_opWF(opcode, b.sym, b.off, 0) << izu_ANDLW(static_cast<int32_t>(mask));
}

}  // namespace

// --- one byte -------------------------------------------------------------------

void shl8_w_by_slot(pcodell_t* p) {
  Code c(p);
  const int32_t k = kid(1).loc_offset;
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  c << izu_MOVWF(PRODLsym, 0);
  slot_to_w(c, k == 0 ? BYTE_SLOT0 : BYTE_SLOT, k);
  bz(c, 5);
  rotate_left_through_carry(c, {PRODLsym, 0}, 1);
  c << izu_opWF(DECF, WREGsym, 0, 1);
  bnz(c, -3);
  c << izu_opWF(MOVF, PRODLsym, 0, 0);
  own().ilist = c.list();
}

void shr8_w_by_slot0(pcodell_t* p) {
  Code c(p);
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  // The count is tested in place, so that W keeps the value.
  c << izu_opWF(MOVF, INDF2sym, 0, 1);
  bz(c, 7);
  movff(c, {INDF2sym, 0}, {PRODLsym, 0});
  c << izu_opWF(RRCF, WREGsym, 0, 1) << izu_ANDLW(0x7f) << izu_opWF(DECF, PRODLsym, 0, 1);
  bnz(c, -3);
  own().ilist = c.list();
}

void shift8_slot_by_count(pcodell_t* p, sh_dir dir, byte_place value, byte_place count) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  slot_to_w(c, value, kid(0).loc_offset);
  Loc n = loc_of(kid(1));
  if (count == BYTE_FSR0) {
    // Counted down in a copy, so that the variable keeps its value.
    movff(c, {INDF0sym, 0}, {INDF1sym, 0});
    n = {INDF1sym, 0};
  } else if (count == BYTE_TBLPTR) {
    c << izu_TBLRD();
    n = {TABLATsym, 0};
  }
  w_by_register(c, dir, n);
  own().ilist = c.list();
}

void shift8_slot_constant(pcodell_t* p, sh_dir dir, byte_place value, unsigned k) {
  check_count(p, k);
  Code c(p);
  c.add(kid(0).ilist);
  slot_constant_to_w(c, dir, slot_byte(c, value, kid(0).loc_offset), k);
  own().ilist = c.list();
}

void shr8_slot_by_1_either_form(pcodell_t* p) {
  if (K8(p) != 1) rule_assert("RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 1", kGrammar);
  Code c(p);
  const int32_t k = kid(0).loc_offset;
  c.add(kid(0).ilist);
  slot_constant_to_w(c, SH_RIGHT, slot_byte(c, k == 0 ? BYTE_SLOT0 : BYTE_SLOT, k), 1);
  own().ilist = c.list();
}

void shift8_assign_slot0_by_w(pcodell_t* p, sh_dir dir) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  // The count's code need not leave Z set from W (a MOVWF or a call does
  // not), so the loop tests W itself.
  if (volatile_target(p)) {
    // In place the loop reads and writes a volatile byte once a place:
    // it is shifted in PRODL, read once and written once.
    movff(c, {INDF2sym, 0}, {PRODLsym, 0});
    shift8_in_place_by_w(c, dir, {PRODLsym, 0}, true);
    movff(c, {PRODLsym, 0}, {INDF2sym, 0});
  } else {
    shift8_in_place_by_w(c, dir, {INDF2sym, 0}, true);
  }
  own().loc_offset = 0;
  own().ilist = c.list();
}

void shift8_assign_slot_constant(pcodell_t* p, sh_dir dir, slot_shift_form form) {
  Code c(p);
  const int32_t k = kid(0).loc_offset;
  const unsigned n = K8(p);
  const Loc prodl{PRODLsym, 0};
  const Loc x{PLUSW2sym, 0};
  c.add(kid(0).ilist);
  // The rotation and its clears write a volatile byte four times.
  if (form == SLOT_SHIFT_ROTATE_CLEAR && volatile_target(p)) form = SLOT_SHIFT_ANY;
  switch (form) {
    case SLOT_SHIFT_ANY:
      c << izu_MOVLW(k);
      movff(c, x, prodl);
      // The templates have nothing for 8 and more, of which nothing of
      // the byte survives.
      if (n >= 8)
        c << izu_CLRF(PRODLsym, 0);
      else
        c.add(dir == SH_LEFT ? ozuSHL8InPlaceByConst(PRODLsym, 0, 0, n, c.line(), c.file())
                             : ozuSHR8InPlaceByConst(PRODLsym, 0, 0, n, c.line(), c.file()));
      c << izu_MOVLW(k);
      movff(c, prodl, x);
      break;
    case SLOT_SHIFT_MULTIPLY:
      check_count(p, 2);
      c << izu_MOVLW(k) << izu_opWF(MOVF, x.sym, x.off, 0) << izu_MULLW(4) << izu_MOVLW(k);
      movff(c, prodl, x);
      break;
    case SLOT_SHIFT_ROTATE_CLEAR:
      // Right by 4, left by 1: right by 3 with the low bits in the top.
      check_count(p, 3);
      c << izu_MOVLW(k) << izu_opWF(SWAPF, x.sym, x.off, 1) << izu_opWF(RLNCF, x.sym, x.off, 1);
      c << izu_BCF(x.sym, x.off, 7) << izu_BCF(x.sym, x.off, 6) << izu_BCF(x.sym, x.off, 5);
      break;
    case SLOT_SHIFT_SWAP:
      check_count(p, 4);
      c << izu_MOVLW(k) << izu_opWF(SWAPF, x.sym, x.off, 0) << izu_ANDLW(0x0f) << izu_MOVWF(PRODLsym, 0);
      c << izu_MOVLW(k);
      movff(c, prodl, x);
      break;
  }
  own().loc_offset = k;
  own().ilist = c.list();
}

void shift8_assign_pointer_by_slot(pcodell_t* p, sh_dir dir, byte_place object, byte_place count) {
  Code c(p);
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  // The count's load sets Z from it; a table read leaves STATUS alone.
  slot_to_w(c, count, kid(1).loc_offset);
  shift8_behind_pointer_by_w(c, dir, object == BYTE_TBLPTR);
  own().ilist = c.list();
}

// --- 16, 24 and 32 bits ---------------------------------------------------------

void shl16_in_place_by_known_count(pcodell_t* p) {
  Code c(p);
  const Loc t = loc_of(own());
  const unsigned n = static_cast<uint32_t>(kid(1).ICNST) & 0xffu;
  c.add(kid(0).ilist);
  // A known count comes from code of its own at times (x &= 0 gives 0).
  c.add(kid(1).ilist);
  // The loop has no test of its own: a count of 0 would run it 256 times
  // and clear the value, which a shift by 0 leaves as it is.
  if (n != 0) {
    c << izu_MOVLW(static_cast<int32_t>(n));
    rotate_left_through_carry(c, t, 2);
    c << izu_opWF(DECF, WREGsym, 0, 0);
    bnz(c, -4);
  }
  own().ilist = c.list();
}

void shl16_assign_slot0(pcodell_t* p, byte_place count) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  // In place each pass reads and writes both bytes: a volatile slot is
  // shifted in PRODL and PRODH, read once and written once.
  const bool copy = volatile_target(p);
  if (copy) {
    movff(c, {POSTINC2sym, 0}, {PRODLsym, 0});
    movff(c, {POSTDEC2sym, 0}, {PRODLsym, 1});
  }
  if (count == BYTE_RAM) {
    const Loc n = loc_of(kid(1));
    c << izu_opWF(MOVF, n.sym, n.off, 0);
  } else {
    slot_to_w(c, BYTE_SLOT, kid(1).loc_offset);
  }
  bz(c, 6);
  if (copy)
    c << izu_BCF(STATUSsym, 0, 0) << izu_opWF(RLCF, PRODLsym, 0, 1) << izu_opWF(RLCF, PRODLsym, 1, 1);
  else
    c << izu_BCF(STATUSsym, 0, 0) << izu_opWF(RLCF, POSTINC2sym, 0, 1) << izu_opWF(RLCF, POSTDEC2sym, 0, 1);
  c << izu_opWF(DECF, WREGsym, 0, 1);
  bnz(c, -4);
  if (copy) {
    movff(c, {PRODLsym, 0}, {POSTINC2sym, 0});
    movff(c, {PRODLsym, 1}, {POSTDEC2sym, 0});
  }
  own().loc_offset = 0;
  own().ilist = c.list();
}

void complement16_slot(pcodell_t* p, int banked) {
  Code c(p);
  const Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c.add(ozuComplementStack16(kid(0).loc_offset, d.sym, d.off, banked, c.line(), c.file()));
  own().ilist = c.list();
}

void complement16_slot_low_byte(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(ozuComplementStack8(kid(0).loc_offset, c.line(), c.file()));
  own().ilist = c.list();
}

void shl24_assign_slot0_by_8(pcodell_t* p) {
  if (K8(p) != 8) rule_assert("RIGHT_CHILD(p)->data.expr.cnst.value.value.int8==8", kGrammar);
  Code c(p);
  const Loc prodh{PRODLsym, 1};
  c.add(kid(0).ilist);
  // Bytes 0, 1, 2 become 0, old byte 0, old byte 1; FSR2 ends where it
  // started.
  c << izu_opWF(MOVF, INDF2sym, 0, 0) << izu_CLRF(POSTINC2sym, 0);
  movff(c, {INDF2sym, 0}, prodh);
  c << izu_MOVWF(POSTINC2sym, 0);
  movff(c, prodh, {POSTDEC2sym, 0});
  step_fsr2(c, false, 1);
  own().ilist = c.list();
}

void shl32_slot0_by_slot(pcodell_t* p) {
  Code c(p);
  const Loc t = loc_of(own());
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  for (int i = 0; i < 3; ++i) movff(c, {POSTINC2sym, 0}, {t.sym, t.off + i});
  movff(c, {POSTDEC2sym, 0}, {t.sym, t.off + 3});
  step_fsr2(c, false, 2);
  step_fsr2(c, false, 1);
  slot_to_w(c, BYTE_SLOT, kid(1).loc_offset);
  bz(c, 9);
  c.add(ozuBanksel(t.sym, t.off, c.line(), c.file()));
  rotate_left_through_carry(c, t, 4);
  c << izu_opWF(DECF, WREGsym, 0, 0);
  bnz(c, -6);
  own().ilist = c.list();
}

void shl32_assign_fsr0_by_slot0(pcodell_t* p) {
  Code c(p);
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  // The count is counted down in INDF1, W names the bytes above byte 0;
  // FSR0 stays on byte 0.
  c << izu_opWF(MOVF, INDF2sym, 0, 0) << izu_MOVWF(INDF1sym, 0);
  bz(c, 11);
  c << izu_BCF(STATUSsym, 0, 0) << izu_opWF(RLCF, INDF0sym, 0, 1);
  for (int i = 1; i < 4; ++i) c << izu_MOVLW(i) << izu_opWF(RLCF, PLUSW0sym, 0, 1);
  c << izu_opWF(DECF, INDF1sym, 0, 1);
  bnz(c, -9);
  own().ilist = c.list();
}

void shl32_assign_tblptr_by_slot(pcodell_t* p) {
  Code c(p);
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  slot_to_w(c, BYTE_SLOT, kid(1).loc_offset);
  bz(c, 18);
  c << izu_BCF(STATUSsym, 0, 0);
  // Bytes 0 to 2 written with the pointer stepping up, byte 3 with it
  // stepping down; two reads back put TBLPTR on byte 0 for the next pass.
  for (int i = 0; i < 3; ++i) c << izu_TBLRD() << izu_opWF(RLCF, TABLATsym, 0, 1) << izu_TBLWTPOSTINC();
  c << izu_TBLRD() << izu_opWF(RLCF, TABLATsym, 0, 1) << izu_TBLWTPOSTDEC();
  c << izu_TBLRDPOSTDEC() << izu_TBLRDPOSTDEC() << izu_opWF(DECF, WREGsym, 0, 1);
  bnz(c, -16);
  own().ilist = c.list();
}

}  // namespace genzu::trad
