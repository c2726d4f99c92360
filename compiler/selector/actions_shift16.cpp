// Actions of the 16-bit shift rules (genzu-shift16): left shifts into data
// memory and into stack slots, by a count in W or by a constant. A 16-bit
// value is stored low byte first; every shift lets zeros in.

#include <functional>
#include <string>

#include "compiler/codegen/genzutmp.h"
#include "compiler/selector/actions_shift.h"
#include "compiler/selector/selector.h"

namespace genzu {

namespace {

const char* const kGrammar = "genzu-shift16.brg";

// The re-check of a constant count: equality with k, or (for the rules of
// 16 and more) the unsigned byte above 15. `spaced` chooses between the
// two spellings of the condition that the rules use.
void check_count16(const pcodell_t* p, unsigned k, bool spaced) {
  const unsigned n = K8(p);
  const bool ok = k >= 16 ? n >= 16 : n == k;
  if (ok) return;
  std::string text = "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8";
  if (k >= 16)
    text += " >= 16";
  else
    text += (spaced ? " == " : "==") + std::to_string(k);
  rule_assert(text.c_str(), kGrammar);
}

void banksel(Code& c, Loc x) { c.add(ozuBanksel(x.sym, x.off, c.line(), c.file())); }

// One of the two bytes of a 16-bit place: a location in data memory or a
// stack slot (its offset in `off`, taken in 8 bits).
struct Place16 {
  bool stack;
  Loc loc;

  inst* op(int opcode, int i, int d) const {
    return stack ? izu_opWF_idx(opcode, slot(loc.off + i), d) : izu_opWF(opcode, loc.sym, loc.off + i, d);
  }
  inst* movwf(int i) const { return stack ? izu_MOVWF_idx(slot(loc.off + i)) : izu_MOVWF(loc.sym, loc.off + i); }
  inst* clrf(int i) const { return stack ? izu_CLRF_idx(slot(loc.off + i)) : izu_CLRF(loc.sym, loc.off + i); }
  inst* bsf(int i, int bit) const {
    return stack ? izu_BSF_idx(slot(loc.off + i), bit) : izu_BSF(loc.sym, loc.off + i, bit);
  }
};

Place16 ram16(Loc x) { return {false, x}; }
Place16 slot16(int32_t k) { return {true, {nullptr, k}}; }

// The source of a straight-line shift: how its bytes are named, what must
// run before byte i is read (table reads, pointer steps), and whether it
// is a stack slot (copies into a slot are then MOVSS) or a place in data
// memory (copies are MOVSF from a slot, or MOVF and MOVWF).
struct Source16 {
  std::function<inst*(int opcode, int i, int d)> op;
  std::function<void(Code&, int i)> pre = [](Code&, int) {};
  bool stack = false;
  int32_t slot_offset = 0;
  // A volatile object: each byte is read once, where a shape would read
  // one twice.
  bool read_once = false;
};

Source16 source_of(const Place16& s) {
  Source16 src;
  src.op = [s](int opcode, int i, int d) { return s.op(opcode, i, d); };
  src.stack = s.stack;
  src.slot_offset = s.loc.off;
  return src;
}

// The source of a shift node's operand: a volatile object is read once.
Source16 operand_source(const pcodell_t* p, const Place16& s) {
  Source16 src = source_of(s);
  src.read_once = p->left != nullptr && is_volatile_access(p->left);
  return src;
}

// A source whose both bytes are read through registers: lo and hi.
Source16 registers(symbol_t* lo, symbol_t* hi) {
  Source16 src;
  src.op = [lo, hi](int opcode, int i, int d) { return izu_opWF(opcode, i == 0 ? lo : hi, 0, d); };
  return src;
}

// Byte i of the source into byte j of the destination.
void copy_byte(Code& c, const Source16& s, int i, const Place16& d, int j) {
  if (s.stack && d.stack) {
    c.add(ozuMovSS(slot(s.slot_offset + i), slot(d.loc.off + j), c.line(), c.file()));
  } else if (s.stack) {
    c.add(ozuMovSF(slot(s.slot_offset + i), d.loc.sym, d.loc.off + j, c.line(), c.file()));
  } else {
    s.pre(c, i);
    c << s.op(MOVF, i, 0) << d.movwf(j);
  }
}

// A pass of the shift on the destination in place, the carry cleared first.
void rotate_once(Code& c, const Place16& d) {
  c << izu_BCF(STATUSsym, 0, 0) << d.op(RLCF, 0, 1) << d.op(RLCF, 1, 1);
}

// MOVLW k and a loop of k passes over the destination, W counting.
void counted_loop(Code& c, const Place16& d, unsigned k) {
  c << izu_MOVLW(static_cast<int32_t>(k));
  rotate_once(c, d);
  c << izu_opWF(DECF, WREGsym, 0, 0);
  c.add(objBNZLiteral(-4, c.line(), c.file()));
}

// The low byte rotated in W by k - 8 places and masked: the high byte of a
// shift by 9 to 15.
void low_byte_moved_up(Code& c, const Source16& s, unsigned k) {
  static const int masks[] = {0xfe, 0xfc, 0xf8, 0xf0, 0xe0, 0xc0, 0x80};
  switch (k) {
    case 9: c << s.op(RLNCF, 0, 0); break;
    case 10: c << s.op(RLNCF, 0, 0) << izu_opWF(RLNCF, WREGsym, 0, 0); break;
    case 11: c << s.op(SWAPF, 0, 0) << izu_opWF(RRNCF, WREGsym, 0, 0); break;
    case 12: c << s.op(SWAPF, 0, 0); break;
    case 13: c << s.op(SWAPF, 0, 0) << izu_opWF(RLCF, WREGsym, 0, 0); break;
    case 14: c << s.op(RRNCF, 0, 0) << izu_opWF(RRNCF, WREGsym, 0, 0); break;
    default: c << s.op(RRNCF, 0, 0); break;
  }
  c << izu_ANDLW(masks[k - 9]);
}

// The straight-line left shift by k of a source into a destination that
// is not the source (or whose bytes are read before they are written):
// the shapes that the stack and RAM rules share.
void shift_left_into(Code& c, const Source16& s, const Place16& d, unsigned k) {
  switch (k) {
    case 1:
    case 2:
      c << izu_BCF(STATUSsym, 0, 0);
      s.pre(c, 0);
      c << s.op(RLCF, 0, 0) << d.movwf(0);
      s.pre(c, 1);
      c << s.op(RLCF, 1, 0) << d.movwf(1);
      if (k == 2) rotate_once(c, d);
      return;
    case 3:
    case 5:
    case 6:
      copy_byte(c, s, 0, d, 0);
      copy_byte(c, s, 1, d, 1);
      counted_loop(c, d, k);
      return;
    case 4:
      s.pre(c, 1);
      c << s.op(SWAPF, 1, 0) << izu_ANDLW(0xf0) << d.movwf(1);
      s.pre(c, 0);
      if (s.read_once) {
        // The swapped low byte goes whole into the destination's low byte
        // and is masked there.
        c << s.op(SWAPF, 0, 0) << d.movwf(0) << izu_ANDLW(0x0f) << d.op(IORWF, 1, 1);
        c << izu_MOVLW(0xf0) << d.op(ANDWF, 0, 1);
        return;
      }
      c << s.op(SWAPF, 0, 0) << izu_ANDLW(0x0f) << d.op(IORWF, 1, 1);
      c << s.op(SWAPF, 0, 0) << izu_ANDLW(0xf0) << d.movwf(0);
      return;
    case 7:
      s.pre(c, 1);
      c << s.op(RRCF, 1, 0);
      s.pre(c, 0);
      c << s.op(RRCF, 0, 0) << d.movwf(1) << d.clrf(0);
      c.add(objBNCLiteral(2, c.line(), c.file()));
      c << d.bsf(0, 7);
      return;
    case 8:
      copy_byte(c, s, 0, d, 1);
      c << d.clrf(0);
      return;
    default:
      if (k >= 16) {
        c << d.clrf(0) << d.clrf(1);
        return;
      }
      s.pre(c, 0);
      low_byte_moved_up(c, s, k);
      c << d.movwf(1) << d.clrf(0);
      return;
  }
}

// A pass of the right shift on the destination in place, the carry
// cleared first: high byte, then low byte.
void rotate_right_once(Code& c, const Place16& d) {
  c << izu_BCF(STATUSsym, 0, 0) << d.op(RRCF, 1, 1) << d.op(RRCF, 0, 1);
}

// MOVLW k and a loop of k right passes over the destination, W counting.
void counted_right_loop(Code& c, const Place16& d, unsigned k) {
  c << izu_MOVLW(static_cast<int32_t>(k));
  rotate_right_once(c, d);
  c << izu_opWF(DECF, WREGsym, 0, 0);
  c.add(objBNZLiteral(-4, c.line(), c.file()));
}

// The high byte h rotated in W by k - 8 places to the right and masked:
// the low byte of a shift by 9 to 15.
void high_byte_moved_down(Code& c, const std::function<inst*(int, int)>& h, unsigned k) {
  static const int masks[] = {0x7f, 0x3f, 0x1f, 0x0f, 0x07, 0x03, 0x01};
  switch (k) {
    case 9: c << h(RRNCF, 0); break;
    case 10: c << h(RRNCF, 0) << izu_opWF(RRNCF, WREGsym, 0, 0); break;
    case 11: c << h(SWAPF, 0) << izu_opWF(RLNCF, WREGsym, 0, 0); break;
    case 12: c << h(SWAPF, 0); break;
    case 13: c << h(SWAPF, 0) << izu_opWF(RRCF, WREGsym, 0, 0); break;
    case 14: c << h(RLNCF, 0) << izu_opWF(RLNCF, WREGsym, 0, 0); break;
    default: c << h(RLNCF, 0); break;
  }
  c << izu_ANDLW(masks[k - 9]);
}

void pass_once(Code& c, const Place16& d, sh_dir dir) {
  if (dir == SH_LEFT)
    rotate_once(c, d);
  else
    rotate_right_once(c, d);
}

// The straight-line right shift by k of a source into a destination whose
// bytes are written only after the source bytes they need are read.
void shift_right_into(Code& c, const Source16& s, const Place16& d, unsigned k) {
  switch (k) {
    case 1:
    case 2:
      c << izu_BCF(STATUSsym, 0, 0);
      s.pre(c, 1);
      c << s.op(RRCF, 1, 0) << d.movwf(1);
      s.pre(c, 0);
      c << s.op(RRCF, 0, 0) << d.movwf(0);
      if (k == 2) rotate_right_once(c, d);
      return;
    case 3:
    case 5:
    case 6:
      copy_byte(c, s, 0, d, 0);
      copy_byte(c, s, 1, d, 1);
      counted_right_loop(c, d, k);
      return;
    case 4:
      s.pre(c, 0);
      c << s.op(SWAPF, 0, 0) << izu_ANDLW(0x0f) << d.movwf(0);
      s.pre(c, 1);
      if (s.read_once) {
        c << s.op(SWAPF, 1, 0) << d.movwf(1) << izu_ANDLW(0xf0) << d.op(IORWF, 0, 1);
        c << izu_MOVLW(0x0f) << d.op(ANDWF, 1, 1);
        return;
      }
      c << s.op(SWAPF, 1, 0) << izu_ANDLW(0xf0) << d.op(IORWF, 0, 1);
      c << s.op(SWAPF, 1, 0) << izu_ANDLW(0x0f) << d.movwf(1);
      return;
    case 7:
      s.pre(c, 0);
      c << s.op(RLCF, 0, 0);
      s.pre(c, 1);
      c << s.op(RLCF, 1, 0) << d.movwf(0) << d.clrf(1);
      c.add(objBNCLiteral(2, c.line(), c.file()));
      c << d.bsf(1, 0);
      return;
    case 8:
      copy_byte(c, s, 1, d, 0);
      c << d.clrf(1);
      return;
    default:
      if (k >= 16) {
        c << d.clrf(0) << d.clrf(1);
        return;
      }
      s.pre(c, 1);
      high_byte_moved_down(c, [&s](int opcode, int dd) { return s.op(opcode, 1, dd); }, k);
      c << d.movwf(0) << d.clrf(1);
      return;
  }
}

}  // namespace

void shift16_pass_slot(pcodell_t*) { kid(0).loc_offset = own().loc_offset; }

// --- left shifts into data memory -------------------------------------------------

void shl16_ram_by_w(pcodell_t* p, int test_w, int banked) {
  Code c(p);
  const Loc s = loc_of(kid(0));
  const Loc d = loc_of(own());
  const Place16 dst = ram16(d);
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  c.add(ozuMovFFX(2, s.sym, s.off, d.sym, d.off, c.line(), c.file()));
  if (test_w) c << izu_XORLW(0);
  c.add(objBZLiteral(banked ? 7 : 6, c.line(), c.file()));
  if (banked) banksel(c, d);
  rotate_once(c, dst);
  c << izu_opWF(DECF, WREGsym, 0, 0);
  c.add(objBNZLiteral(-4, c.line(), c.file()));
  own().ilist = c.list();
}

void shl16_one_by_w(pcodell_t* p, int into_ram) {
  Code c(p);
  if (p->left->data.expr.cnst.value.value.int16() != 1)
    rule_assert("LEFT_CHILD(p)->data.expr.cnst.value.value.int16 == 1", kGrammar);
  c.add(kid(0).ilist);
  c.add(ozuCallCMATHzu(pow2x16sym, c.line(), c.file()));
  if (into_ram) {
    const Loc d = loc_of(own());
    c.add(ozuMovFFX(2, PRODLsym, 0, d.sym, d.off, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void shl16_ram_by_constant(pcodell_t* p, unsigned k, sh16_kind kind, int banked) {
  check_count16(p, k, k == 7);
  Code c(p);
  const Loc d = loc_of(own());
  const Loc s = kind == SH16_IN_PLACE ? d : loc_of(kid(0));
  const Place16 dst = ram16(d);
  const Place16 src = ram16(s);
  c.add(kid(0).ilist);
  if (k == 0) {
    own().ilist = c.list();
    return;
  }
  // Where the bank selections go: before the sequence, or just before the
  // CLRF of the low byte (the source read under its own bank first).
  bool select_d_first = false, select_s_first = false, select_d_at_clear = false;
  if (kind == SH16_IN_PLACE) {
    select_d_first = banked;
  } else if (kind == SH16_FROM_BANKED) {
    if (k <= 10) select_d_first = banked;
    if (k >= 11 && k <= 15) {
      select_s_first = true;
      select_d_at_clear = banked;
    }
    if (k == 16) select_d_first = true;
  } else {
    select_d_at_clear = banked;
  }
  if (select_d_first) banksel(c, d);
  if (select_s_first) banksel(c, s);
  auto clear_low = [&] {
    if (select_d_at_clear) banksel(c, d);
    c << dst.clrf(0);
  };
  switch (k) {
    case 1:
    case 2:
    case 3:
      for (unsigned i = 0; i < k; ++i) rotate_once(c, dst);
      break;
    case 7:
      c << src.op(RRCF, 1, 0) << src.op(RRCF, 0, 0) << dst.movwf(1) << dst.clrf(0);
      c.add(objBNCLiteral(2, c.line(), c.file()));
      c << dst.bsf(0, 7);
      break;
    case 8:
    case 9:
    case 10:
      c.add(ozuMovFFX(1, s.sym, s.off, d.sym, d.off + 1, c.line(), c.file()));
      c << dst.clrf(0);
      for (unsigned i = 8; i < k; ++i) c << izu_BCF(STATUSsym, 0, 0) << dst.op(RLCF, 1, 1);
      break;
    case 11:
      c << src.op(MOVF, 0, 0);
      clear_low();
      for (int i = 0; i < 3; ++i) c << izu_opWF(RLCF, WREGsym, 0, 0);
      c << izu_ANDLW(0xf8) << dst.movwf(1);
      break;
    case 12:
      c << src.op(SWAPF, 0, 0);
      clear_low();
      c << izu_ANDLW(0xf0) << dst.movwf(1);
      break;
    case 13:
      c << src.op(SWAPF, 0, 0);
      clear_low();
      c << izu_opWF(RLCF, WREGsym, 0, 0) << izu_ANDLW(0xe0) << dst.movwf(1);
      break;
    case 14:
      c << src.op(RRNCF, 0, 0) << izu_opWF(RRNCF, WREGsym, 0, 0);
      clear_low();
      c << izu_ANDLW(0xc0) << dst.movwf(1);
      break;
    case 15:
      c << src.op(RRNCF, 0, 0);
      clear_low();
      c << izu_ANDLW(0x80) << dst.movwf(1);
      break;
    default: c << dst.clrf(0) << dst.clrf(1); break;
  }
  own().ilist = c.list();
}

void shl16_widened_byte_by_8(pcodell_t* p, int banked) {
  Code c(p);
  const Loc s = loc_of(kid(0));
  const Loc d = loc_of(own());
  c.add(kid(0).ilist);
  c.add(ozuMovFFX(1, s.sym, s.off, d.sym, d.off + 1, c.line(), c.file()));
  if (banked) banksel(c, d);
  c << izu_CLRF(d.sym, d.off);
  own().ilist = c.list();
}

void shl16_zero_extended_w(pcodell_t* p, unsigned k, int banked) {
  Code c(p);
  const Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) banksel(c, d);
  c << izu_CLRF(d.sym, d.off);
  if (k == 12) c << izu_opWF(SWAPF, WREGsym, 0, 0) << izu_ANDLW(0xf0);
  c << izu_MOVWF(d.sym, d.off + 1);
  own().ilist = c.list();
}

// --- left shifts into a stack slot ---------------------------------------------------

namespace {

void to_stack_by_w(pcodell_t* p, sh16_kind kind, sh_dir dir) {
  if (kind == SH16_CONSTANT && kid(0).GCNST.type == FLOAT_CONST) rule_assert("L_GCNST.type != FLOAT_CONST", kGrammar);
  Code c(p);
  const int32_t d = own().loc_offset;
  const Place16 dst = slot16(d);
  const Loc s = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  switch (kind) {
    case SH16_STACK:
    case SH16_STACK_Z:
      if (slot(s.off) != slot(d)) {
        c.add(ozuMovSS(slot(s.off), slot(d), c.line(), c.file()));
        c.add(ozuMovSS(slot(s.off + 1), slot(d + 1), c.line(), c.file()));
      }
      break;
    case SH16_MARG:
      c << izu_MOVWF(PRODLsym, 0) << izu_SUBFSR(1, 1) << izu_opWF(MOVF, POSTDEC1sym, 0, 0) << dst.movwf(1);
      c << izu_opWF(MOVF, INDF1sym, 0, 0) << dst.movwf(0);
      break;
    case SH16_BANKED:
    case SH16_ACCESS:
      if (kind == SH16_BANKED) banksel(c, s);
      c << izu_MOVWF(INDF1sym, 0);
      c << izu_opWF(MOVF, s.sym, s.off, 0) << dst.movwf(0) << izu_opWF(MOVF, s.sym, s.off + 1, 0) << dst.movwf(1);
      break;
    default: {
      const auto& g = kid(0).GCNST;
      c << izu_MOVWF(INDF1sym, 0);
      c.add(ozuLoadLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
      c << dst.movwf(0);
      c.add(ozuLoadLiteralHighW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
      c << dst.movwf(1);
      break;
    }
  }
  if (kind == SH16_STACK_Z) {
    c.add(objBZLiteral(6, c.line(), c.file()));
    pass_once(c, dst, dir);
    c << izu_opWF(DECF, WREGsym, 0, 0);
    c.add(objBNZLiteral(-4, c.line(), c.file()));
  } else {
    // The count is decremented before each pass; the loop ends when it
    // turns negative.
    c.add(objBranchLiteral(4, c.line(), c.file()));
    pass_once(c, dst, dir);
    if (kind == SH16_STACK)
      c << izu_opWF(DECF, WREGsym, 0, 0);
    else
      c << izu_opWF(DECF, kind == SH16_MARG ? PRODLsym : INDF1sym, 0, 1);
    c.add(objBNNLiteral(-4, c.line(), c.file()));
  }
  own().ilist = c.list();
}

}  // namespace

void shl16_to_stack_by_w(pcodell_t* p, sh16_kind kind) { to_stack_by_w(p, kind, SH_LEFT); }
void shr16_to_stack_by_w(pcodell_t* p, sh16_kind kind) { to_stack_by_w(p, kind, SH_RIGHT); }

void shl16_to_stack_by_constant(pcodell_t* p, unsigned k, sh16_kind kind) {
  check_count16(p, k, true);
  Code c(p);
  const int32_t d = own().loc_offset;
  const Place16 dst = slot16(d);
  c.add(kid(0).ilist);
  const bool big = k >= 16;
  switch (kind) {
    case SH16_ZERO_EXTENDED: {
      // W holds the low byte; the high byte is zero.
      if (big) {
        c << dst.clrf(0) << dst.clrf(1);
      } else if (k == 7) {
        c << izu_BCF(STATUSsym, 0, 0) << izu_opWF(RRCF, WREGsym, 0, 0) << dst.movwf(1) << dst.clrf(0);
        c.add(objBNCLiteral(2, c.line(), c.file()));
        c << dst.bsf(0, 7);
      } else {
        if (k > 8) low_byte_moved_up(c, registers(WREGsym, WREGsym), k);
        c << dst.clrf(0) << dst.movwf(1);
      }
      break;
    }
    case SH16_IN_SLOT:
    case SH16_STACK: {
      const int32_t s = kind == SH16_IN_SLOT ? d : kid(0).loc_offset;
      if (slot(s) == slot(d) && k <= 6) {
        if (k <= 2)
          for (unsigned i = 0; i < k; ++i) rotate_once(c, dst);
        else
          counted_loop(c, dst, k);
      } else {
        shift_left_into(c, operand_source(p, slot16(s)), dst, k);
      }
      break;
    }
    case SH16_ACCESS:
    case SH16_BANKED: {
      const Loc s = loc_of(kid(0));
      if (kind == SH16_BANKED && !big) banksel(c, s);
      shift_left_into(c, operand_source(p, ram16(s)), dst, k);
      break;
    }
    case SH16_MARG: {
      // The value on the software stack is popped: FSR1 ends two lower.
      if (k >= 8) {
        c << izu_SUBFSR(1, 2);
        shift_left_into(c, registers(INDF1sym, INDF1sym), dst, k);
        break;
      }
      c << izu_SUBFSR(1, 1);
      if (k == 4 || k == 7) {
        shift_left_into(c, registers(INDF1sym, POSTDEC1sym), dst, k);
        break;
      }
      c << izu_opWF(MOVF, POSTDEC1sym, 0, 0) << dst.movwf(1);
      if (k <= 2) {
        c << izu_BCF(STATUSsym, 0, 0) << izu_opWF(RLCF, INDF1sym, 0, 0) << dst.movwf(0) << dst.op(RLCF, 1, 1);
        if (k == 2) rotate_once(c, dst);
      } else {
        c << izu_opWF(MOVF, INDF1sym, 0, 0) << dst.movwf(0);
        counted_loop(c, dst, k);
      }
      break;
    }
    case SH16_FSR0: {
      // FSR0 ends at the value's low byte again.
      if (k == 4) {
        c << izu_opWF(SWAPF, PREINC0sym, 0, 0) << izu_ANDLW(0xf0) << dst.movwf(1) << izu_SUBFSR(0, 1);
        c << izu_opWF(SWAPF, INDF0sym, 0, 0) << izu_ANDLW(0x0f) << dst.op(IORWF, 1, 1);
        c << izu_opWF(SWAPF, INDF0sym, 0, 0) << izu_ANDLW(0xf0) << dst.movwf(0);
      } else if (k == 7) {
        c << izu_ADDFSR(0, 1);
        shift_left_into(c, registers(INDF0sym, POSTDEC0sym), dst, k);
      } else if (k >= 8) {
        shift_left_into(c, registers(INDF0sym, INDF0sym), dst, k);
      } else {
        shift_left_into(c, registers(POSTINC0sym, POSTDEC0sym), dst, k);
      }
      break;
    }
    default: {
      // Through TBLPTR, which ends at the value's low byte again.
      Source16 s = registers(TABLATsym, TABLATsym);
      if (k == 4) {
        c << izu_TBLRDPOSTINC() << izu_opWF(SWAPF, TABLATsym, 0, 0) << izu_ANDLW(0x0f) << dst.movwf(1);
        c << izu_opWF(SWAPF, TABLATsym, 0, 0) << izu_ANDLW(0xf0) << dst.movwf(0);
        c << izu_TBLRDPOSTDEC() << izu_opWF(SWAPF, TABLATsym, 0, 0) << izu_ANDLW(0xf0) << dst.op(IORWF, 1, 1);
        break;
      }
      if (k == 7) {
        s.pre = [](Code& cc, int i) {
          if (i == 1) {
            cc << izu_TBLRDPREINC();
          } else {
            cc << izu_TBLRDPOSTDEC() << izu_TBLRD();
          }
        };
      } else if (k >= 8 && k < 16) {
        c << izu_TBLRD();
      } else if (k < 8) {
        s.pre = [](Code& cc, int i) { cc << (i == 0 ? izu_TBLRDPOSTINC() : izu_TBLRDPOSTDEC()); };
      }
      shift_left_into(c, s, dst, k);
      break;
    }
  }
  own().ilist = c.list();
}

// --- left shifts of a stack variable into data memory ------------------------------

namespace {

void stack_to_ram_by_w(pcodell_t* p, int z_flag, int banked, sh_dir dir) {
  Code c(p);
  const int32_t s = kid(0).loc_offset;
  const Loc d = loc_of(own());
  const Place16 dst = ram16(d);
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  if (banked) banksel(c, d);
  c.add(ozuMovSF(slot(s), d.sym, d.off, c.line(), c.file()));
  c.add(ozuMovSF(slot(s + 1), d.sym, d.off + 1, c.line(), c.file()));
  if (z_flag) {
    c.add(objBZLiteral(6, c.line(), c.file()));
  } else {
    c.add(objBranchLiteral(4, c.line(), c.file()));
  }
  pass_once(c, dst, dir);
  c << izu_opWF(DECF, WREGsym, 0, 0);
  c.add(z_flag ? objBNZLiteral(-4, c.line(), c.file()) : objBNNLiteral(-4, c.line(), c.file()));
  own().ilist = c.list();
}

}  // namespace

void shl16_stack_to_ram_by_w(pcodell_t* p, int z_flag, int banked) { stack_to_ram_by_w(p, z_flag, banked, SH_LEFT); }
void shr16_stack_to_ram_by_w(pcodell_t* p, int z_flag, int banked) { stack_to_ram_by_w(p, z_flag, banked, SH_RIGHT); }

void shl16_stack_to_ram_by_constant(pcodell_t* p, unsigned k, int banked) {
  check_count16(p, k, true);
  Code c(p);
  const Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) banksel(c, d);
  shift_left_into(c, operand_source(p, slot16(kid(0).loc_offset)), ram16(d), k);
  own().ilist = c.list();
}

// --- right shifts into data memory --------------------------------------------------

void shr16_ram_by_w(pcodell_t* p, int banked) {
  Code c(p);
  const Loc s = loc_of(kid(0));
  const Loc d = loc_of(own());
  const Place16 dst = ram16(d);
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  c.add(ozuMovFFX(2, s.sym, s.off, d.sym, d.off, c.line(), c.file()));
  c.add(objBZLiteral(banked ? 7 : 6, c.line(), c.file()));
  if (banked) banksel(c, d);
  rotate_right_once(c, dst);
  c << izu_opWF(DECF, WREGsym, 0, 0);
  c.add(objBNZLiteral(-4, c.line(), c.file()));
  own().ilist = c.list();
}

void shr16_ram_by_icnst(pcodell_t* p) {
  Code c(p);
  const Place16 dst = ram16(loc_of(own()));
  const unsigned count = static_cast<uint32_t>(kid(1).ICNST) & 0xffu;
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  // A count whose low byte is 0 leaves the value as it is, rather than
  // running the loop 256 times.
  if (count != 0) counted_right_loop(c, dst, count);
  own().ilist = c.list();
}

void shr16_ram_by_constant(pcodell_t* p, unsigned k, sh16_kind kind, int banked) {
  const Loc d = loc_of(own());
  const Loc s = kind == SH16_IN_PLACE ? d : loc_of(kid(0));
  const Place16 dst = ram16(d);
  const Place16 src = ram16(s);
  check_count16(p, k, k != 0);
  Code c(p);
  c.add(kid(0).ilist);
  if (k == 0) {
    own().ilist = c.list();
    return;
  }
  bool select_d_first = false, select_s_first = false, select_d_at_clear = false;
  if (kind == SH16_IN_PLACE) {
    select_d_first = banked;
  } else if (k <= 10) {
    select_d_first = banked;
  } else {
    select_s_first = kind == SH16_FROM_BANKED;
    select_d_at_clear = banked;
  }
  if (select_d_first) banksel(c, d);
  if (select_s_first) banksel(c, s);
  auto clear_high = [&] {
    if (select_d_at_clear) banksel(c, d);
    c << dst.clrf(1);
  };
  switch (k) {
    case 1:
    case 2:
      for (unsigned i = 0; i < k; ++i) rotate_right_once(c, dst);
      break;
    case 7:
      c << src.op(RLCF, 0, 0) << src.op(RLCF, 1, 0) << dst.movwf(0) << dst.clrf(1);
      c.add(objBNCLiteral(2, c.line(), c.file()));
      c << dst.bsf(1, 0);
      break;
    case 8:
    case 9:
    case 10:
      c.add(ozuMovFFX(1, s.sym, s.off + 1, d.sym, d.off, c.line(), c.file()));
      c << dst.clrf(1);
      for (unsigned i = 8; i < k; ++i) c << izu_BCF(STATUSsym, 0, 0) << dst.op(RRCF, 0, 1);
      break;
    case 11:
      c << src.op(MOVF, 1, 0);
      clear_high();
      for (int i = 0; i < 3; ++i) c << izu_opWF(RRCF, WREGsym, 0, 0);
      c << izu_ANDLW(0x1f) << dst.movwf(0);
      break;
    case 12:
      c << src.op(SWAPF, 1, 0);
      clear_high();
      c << izu_ANDLW(0x0f) << dst.movwf(0);
      break;
    case 13:
      c << src.op(SWAPF, 1, 0);
      clear_high();
      c << izu_opWF(RRCF, WREGsym, 0, 0) << izu_ANDLW(0x07) << dst.movwf(0);
      break;
    case 14:
      c << src.op(RLNCF, 1, 0) << izu_opWF(RLNCF, WREGsym, 0, 0);
      clear_high();
      c << izu_ANDLW(0x03) << dst.movwf(0);
      break;
    default:
      c << src.op(RLNCF, 1, 0);
      clear_high();
      c << izu_ANDLW(0x01) << dst.movwf(0);
      break;
  }
  own().ilist = c.list();
}

// --- right shifts into a stack slot --------------------------------------------------

void shr16_to_stack_by_constant(pcodell_t* p, unsigned k, sh16_kind kind) {
  if (kind == SH16_ZERO_EXTENDED && k >= 8) {
    if (K8(p) < 8) rule_assert("RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 >= 8", kGrammar);
  } else {
    check_count16(p, k, true);
  }
  Code c(p);
  const int32_t d = own().loc_offset;
  const Place16 dst = slot16(d);
  c.add(kid(0).ilist);
  const bool big = k >= 16;
  switch (kind) {
    case SH16_ZERO_EXTENDED: {
      // W holds the low byte; the high byte is zero, and so is the
      // result's.
      const Place16& t = dst;
      switch (k) {
        case 1:
        case 2:
        case 3:
          c << t.clrf(1) << izu_ANDLW(static_cast<int32_t>(0xffu << k) & 0xff) << t.movwf(0);
          for (unsigned i = 0; i < k; ++i) c << t.op(RRNCF, 0, 1);
          break;
        case 4: c << t.clrf(1) << izu_opWF(SWAPF, WREGsym, 0, 0) << izu_ANDLW(0x0f) << t.movwf(0); break;
        case 5:
          c << t.clrf(1) << izu_opWF(SWAPF, WREGsym, 0, 0) << izu_ANDLW(0x0e) << t.movwf(0) << t.op(RRNCF, 0, 1);
          break;
        case 6:
          c << t.clrf(1) << izu_opWF(RLNCF, WREGsym, 0, 1) << izu_opWF(RLNCF, WREGsym, 0, 1) << izu_ANDLW(0x03);
          c << t.movwf(0);
          break;
        case 7: c << t.clrf(0) << t.clrf(1) << izu_opWF(RLCF, WREGsym, 0, 1) << t.op(RLCF, 0, 1); break;
        default: c << t.clrf(0) << t.clrf(1); break;
      }
      break;
    }
    case SH16_IN_SLOT:
    case SH16_STACK: {
      const int32_t s = kind == SH16_IN_SLOT ? d : kid(0).loc_offset;
      if (slot(s) == slot(d) && k <= 6) {
        if (k <= 2)
          for (unsigned i = 0; i < k; ++i) rotate_right_once(c, dst);
        else
          counted_right_loop(c, dst, k);
      } else {
        shift_right_into(c, operand_source(p, slot16(s)), dst, k);
      }
      break;
    }
    case SH16_ACCESS:
    case SH16_BANKED: {
      const Loc s = loc_of(kid(0));
      if (kind == SH16_BANKED && !big) banksel(c, s);
      shift_right_into(c, operand_source(p, ram16(s)), dst, k);
      break;
    }
    case SH16_MARG: {
      // The value on the software stack is popped: FSR1 ends two lower.
      if (big) {
        c << izu_SUBFSR(1, 2) << dst.clrf(0) << dst.clrf(1);
        break;
      }
      c << izu_SUBFSR(1, 1);
      switch (k) {
        case 3:
        case 5:
        case 6:
          c << izu_opWF(MOVF, POSTDEC1sym, 0, 0) << dst.movwf(1) << izu_opWF(MOVF, INDF1sym, 0, 0) << dst.movwf(0);
          counted_right_loop(c, dst, k);
          break;
        case 4:
          c << izu_opWF(SWAPF, INDF1sym, 0, 0) << izu_ANDLW(0x0f) << dst.movwf(1);
          c << izu_opWF(SWAPF, POSTDEC1sym, 0, 0) << izu_ANDLW(0xf0) << dst.movwf(0);
          c << izu_opWF(SWAPF, INDF1sym, 0, 0) << izu_ANDLW(0x0f) << dst.op(IORWF, 0, 1);
          break;
        case 7:
          // PLUSW1 with W = -1 reaches the low byte below the high one.
          c << izu_MOVLW(0xff) << izu_opWF(RLCF, PLUSW1sym, 0, 0) << izu_opWF(RLCF, INDF1sym, 0, 0);
          c << dst.movwf(0) << dst.clrf(1);
          c.add(objBTFBCLiteral(POSTDEC1sym, 0, 0, 7, 2, c.line(), c.file()));
          c << dst.bsf(1, 0);
          break;
        default: shift_right_into(c, registers(INDF1sym, POSTDEC1sym), dst, k); break;
      }
      break;
    }
    case SH16_FSR0: {
      if (k <= 2) {
        c << izu_ADDFSR(0, 1);
        shift_right_into(c, registers(INDF0sym, POSTDEC0sym), dst, k);
      } else if (k == 4) {
        c << izu_opWF(SWAPF, POSTINC0sym, 0, 0) << izu_ANDLW(0x0f) << dst.movwf(0);
        c << izu_opWF(SWAPF, INDF0sym, 0, 0) << izu_ANDLW(0xf0) << dst.op(IORWF, 0, 1);
        c << izu_opWF(SWAPF, POSTDEC0sym, 0, 0) << izu_ANDLW(0x0f) << dst.movwf(1);
      } else if (k >= 8) {
        // The high byte through a pre-increment: FSR0 ends at it.
        shift_right_into(c, registers(PREINC0sym, PREINC0sym), dst, k);
      } else {
        shift_right_into(c, registers(POSTINC0sym, POSTDEC0sym), dst, k);
      }
      break;
    }
    default: {
      Source16 s = registers(TABLATsym, TABLATsym);
      if (k == 4) {
        c << izu_TBLRDPOSTINC() << izu_opWF(SWAPF, TABLATsym, 0, 0) << izu_ANDLW(0x0f) << dst.movwf(0);
        c << izu_TBLRDPOSTDEC() << izu_opWF(SWAPF, TABLATsym, 0, 0) << izu_ANDLW(0xf0) << dst.op(IORWF, 0, 1);
        c << izu_opWF(SWAPF, TABLATsym, 0, 0) << izu_ANDLW(0x0f) << dst.movwf(1);
        break;
      }
      if (k == 7) {
        c << izu_TBLRDPOSTINC() << izu_opWF(RLCF, TABLATsym, 0, 0) << izu_TBLRDPOSTDEC();
        c << izu_opWF(RLCF, TABLATsym, 0, 0) << dst.movwf(0) << dst.clrf(1);
        c.add(objBTFBCLiteral(TABLATsym, 0, 0, 7, 2, c.line(), c.file()));
        c << dst.bsf(1, 0);
        break;
      }
      if (k <= 2) {
        s.pre = [](Code& cc, int i) {
          if (i == 1)
            cc << izu_TBLRDPOSTINC() << izu_TBLRDPOSTDEC();
          else
            cc << izu_TBLRD();
        };
      } else if (k < 8) {
        s.pre = [](Code& cc, int i) { cc << (i == 0 ? izu_TBLRDPOSTINC() : izu_TBLRDPOSTDEC()); };
      } else if (!big) {
        c << izu_TBLRDPREINC();
      }
      shift_right_into(c, s, dst, k);
      break;
    }
  }
  own().ilist = c.list();
}

void shr16_stack_to_ram_by_constant(pcodell_t* p, unsigned k, int banked) {
  check_count16(p, k, true);
  Code c(p);
  const Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) banksel(c, d);
  shift_right_into(c, operand_source(p, slot16(kid(0).loc_offset)), ram16(d), k);
  own().ilist = c.list();
}

// --- shift assignments -------------------------------------------------------------

void shift16_assign_template(pcodell_t* p, sh_dir dir, sh16_kind kind, sh_count count) {
  Code c(p);
  const attrib_frame& object = kid(0);
  const attrib_frame& n = kid(1);
  Loc x = loc_of(object);
  const bool in_ram = kind == SH16_ACCESS || kind == SH16_BANKED;
  if (in_ram) {
    own().loc_sym = x.sym;
    own().loc_offset = x.off;
    c.add(object.ilist);
    c.add(n.ilist);
  } else {
    // The count's code first, so that nothing runs between the pointer's
    // set-up and the shift.
    c.add(n.ilist);
    c.add(object.ilist);
    x = kind == SH16_FSR0 ? Loc{INDF0sym, 0} : Loc{&TBLPTRDEREFsym, 0};
  }
  auto shift = [&](Loc at, int banked) {
    if (count == SHC_CONSTANT) {
      const uint32_t k = static_cast<uint32_t>(n.ICNST) & 0xffffu;
      c.add(dir == SH_LEFT ? ozuSHL16A_Iconst(at.sym, at.off, banked, k, c.line(), c.file())
                           : ozuSHR16A_Iconst(0, at.sym, at.off, banked, k, c.line(), c.file()));
    } else {
      const Loc w = count == SHC_W ? Loc{WREGsym, 0} : loc_of(n);
      const int count_banked = count == SHC_BANKED;
      c.add(dir == SH_LEFT ? ozuSHL16A(at.sym, at.off, banked, w.sym, w.off, count_banked, 0, c.line(), c.file())
                           : ozuSHR16A(0, at.sym, at.off, banked, w.sym, w.off, count_banked, c.line(), c.file()));
    }
  };
  if (kind != SH16_TBLPTR && volatile_target(p)) {
    const Loc tmp = volatile_work_on_copy(c, 2, x, kind == SH16_FSR0, [&](Loc t) { shift(t, 1); });
    // The value of the assignment is the copy's: the object is not read
    // again for it.
    if (kind == SH16_BANKED) {
      own().loc_sym = tmp.sym;
      own().loc_offset = tmp.off;
    }
  } else {
    shift(x, kind == SH16_BANKED);
  }
  own().ilist = c.list();
}

// A volatile stack slot worked on in a temporary: the in-place passes
// read and write each byte once a place (and a count of 0 not at all), so
// its bytes are copied out once and back once. Neither copy touches W or
// STATUS before the work, which may take its count from them.
void volatile_slot_on_copy(Code& c, int32_t d, const std::function<void(const Place16&)>& work) {
  const Loc tmp{tmp_get_sym(), static_cast<int32_t>(tmp_alloc(2))};
  for (int i = 0; i < 2; ++i) c.add(ozuMovSF(slot(d + i), tmp.sym, tmp.off + i, c.line(), c.file()));
  banksel(c, tmp);
  work(ram16(tmp));
  banksel(c, tmp);
  for (int i = 0; i < 2; ++i) c << izu_opWF(MOVF, tmp.sym, tmp.off + i, 0) << izu_MOVWF_idx(slot(d + i));
}

void shift16_assign_stack_by_w(pcodell_t* p, sh_dir dir, int z_flag) {
  Code c(p);
  const int32_t d = kid(0).loc_offset;
  own().loc_offset = d;
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  auto shift = [&](const Place16& dst) {
    c.add(z_flag ? objBZLiteral(6, c.line(), c.file()) : objBranchLiteral(4, c.line(), c.file()));
    pass_once(c, dst, dir);
    c << izu_opWF(DECF, WREGsym, 0, 0);
    c.add(z_flag ? objBNZLiteral(-4, c.line(), c.file()) : objBNNLiteral(-4, c.line(), c.file()));
  };
  if (volatile_target(p))
    volatile_slot_on_copy(c, d, shift);
  else
    shift(slot16(d));
  own().ilist = c.list();
}

void shift16_assign_stack_by_constant(pcodell_t* p, sh_dir dir, unsigned k) {
  check_count16(p, k, true);
  Code c(p);
  const int32_t d = kid(0).loc_offset;
  own().loc_offset = d;
  c.add(kid(0).ilist);
  auto shift = [&](const Place16& dst) {
    if (k <= 2) {
      for (unsigned i = 0; i < k; ++i) pass_once(c, dst, dir);
    } else if (k <= 6) {
      if (dir == SH_LEFT)
        counted_loop(c, dst, k);
      else
        counted_right_loop(c, dst, k);
    } else if (dir == SH_LEFT) {
      shift_left_into(c, source_of(dst), dst, k);
    } else {
      shift_right_into(c, source_of(dst), dst, k);
    }
  };
  if (volatile_target(p) && k == 8) {
    // The byte move overwrites one byte without reading it (the high byte
    // of a left shift, the low byte of a right one); a compound assignment
    // of a volatile object reads every byte before it writes.
    c << izu_opWF_idx(MOVF, slot(d + (dir == SH_LEFT ? 1 : 0)), 0);
    shift(slot16(d));
  } else if (volatile_target(p) && k != 1) {
    volatile_slot_on_copy(c, d, shift);
  } else {
    shift(slot16(d));
  }
  own().ilist = c.list();
}

void shr16_assign_by_8(pcodell_t* p, int banked) {
  Code c(p);
  const Loc x = loc_of(kid(0));
  own().loc_sym = x.sym;
  own().loc_offset = x.off;
  c.add(kid(0).ilist);
  read_overwritten_volatile_byte(c, p, x, banked != 0);
  c.add(ozuMovFFX(1, x.sym, x.off + 1, x.sym, x.off, c.line(), c.file()));
  if (banked) banksel(c, {x.sym, x.off + 1});
  c << izu_CLRF(x.sym, x.off + 1);
  own().ilist = c.list();
}

void shr16_assign_banked_by_1(pcodell_t* p) {
  Code c(p);
  const Loc x = loc_of(kid(0));
  own().loc_sym = x.sym;
  own().loc_offset = x.off;
  c.add(kid(0).ilist);
  // BCF before the bank selection: MOVLB leaves the carry alone.
  c << izu_BCF(STATUSsym, 0, 0);
  banksel(c, x);
  c << izu_opWF(RRCF, x.sym, x.off + 1, 1) << izu_opWF(RRCF, x.sym, x.off, 1);
  own().ilist = c.list();
}

// --- complements ---------------------------------------------------------------------

void complement16(pcodell_t* p, sh16_kind kind, int banked) {
  Code c(p);
  const attrib_frame& k = kid(0);
  c.add(k.ilist);
  const Place16 r = slot16(own().loc_offset);
  auto complement_into_slot = [&](const Source16& s) {
    s.pre(c, 0);
    c << s.op(COMF, 0, 0) << r.movwf(0);
    s.pre(c, 1);
    c << s.op(COMF, 1, 0) << r.movwf(1);
  };
  switch (kind) {
    case SH16_IN_PLACE: {
      const Place16 x = ram16(loc_of(k));
      if (banked) banksel(c, loc_of(k));
      c << x.op(COMF, 0, 1) << x.op(COMF, 1, 1);
      break;
    }
    case SH16_IN_SLOT: c << r.op(COMF, 0, 1) << r.op(COMF, 1, 1); break;
    case SH16_STACK:
      // The same slot as whole offset words: complemented in place.
      if (k.loc_offset == own().loc_offset)
        c << r.op(COMF, 0, 1) << r.op(COMF, 1, 1);
      else
        complement_into_slot(source_of(slot16(k.loc_offset)));
      break;
    case SH16_ACCESS:
    case SH16_BANKED:
      if (kind == SH16_BANKED) banksel(c, loc_of(k));
      complement_into_slot(source_of(ram16(loc_of(k))));
      break;
    case SH16_MARG:
      // The value is popped, high byte first: FSR1 ends two lower.
      c << izu_SUBFSR(1, 1) << izu_opWF(COMF, POSTDEC1sym, 0, 0) << r.movwf(1);
      c << izu_opWF(COMF, INDF1sym, 0, 0) << r.movwf(0);
      break;
    case SH16_FSR0: complement_into_slot(registers(POSTINC0sym, POSTDEC0sym)); break;
    case SH16_TBLPTR: {
      Source16 s = registers(TABLATsym, TABLATsym);
      s.pre = [](Code& cc, int i) { cc << (i == 0 ? izu_TBLRDPOSTINC() : izu_TBLRDPOSTDEC()); };
      complement_into_slot(s);
      break;
    }
    case SH16_ZERO_EXTENDED:
    case SH16_CARRY_EXTENDED:
      c << r.movwf(0) << r.op(COMF, 0, 1) << izu_SETF_idx(slot(own().loc_offset + 1));
      if (kind == SH16_CARRY_EXTENDED) {
        c.add(objBTFBCLiteral(STATUSsym, 0, 0, 0, 2, c.line(), c.file()));
        c << izu_BCF_idx(slot(own().loc_offset + 1), 0);
      }
      break;
    case SH16_SIGN_EXTENDED:
      c << r.movwf(0) << r.op(COMF, 0, 1) << r.clrf(1);
      c.add(objBTFBSLiteral(WREGsym, 0, 0, 7, 2, c.line(), c.file()));
      c << izu_SETF_idx(slot(own().loc_offset + 1));
      break;
    default: {
      // A stack variable into data memory.
      const Loc d = loc_of(own());
      const Place16 x = ram16(d);
      const Place16 s = slot16(k.loc_offset);
      if (banked) banksel(c, d);
      c << s.op(COMF, 0, 0) << x.movwf(0) << s.op(COMF, 1, 0) << x.movwf(1);
      break;
    }
  }
  own().ilist = c.list();
}

void complement16_low_byte(pcodell_t* p, sh_place place) {
  Code c(p);
  const attrib_frame& k = kid(0);
  c.add(k.ilist);
  if (place == SH_STACK) {
    c << izu_opWF_idx(COMF, slot(k.loc_offset), 0);
  } else {
    if (place == SH_BANKED) banksel(c, loc_of(k));
    c << izu_opWF(COMF, k.loc_sym, k.loc_offset, 0);
  }
  own().ilist = c.list();
}

}  // namespace genzu
