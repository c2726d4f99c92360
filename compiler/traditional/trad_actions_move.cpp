// Actions of the non-extended grammar's stores into and out of stack slots
// (grammar/trad-move.brg). One mover serves every rule that copies bytes
// one at a time between two places; the few stores with a shape of their
// own (a pointer formed from FSR2 in FSR0 or FSR2 itself moved, a member
// through a slot's pointer, zero extension) have their own helpers.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "compiler/codegen/genemit.h"
#include "compiler/codegen/genzu-8.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/float.h"
#include "compiler/selector/selector.h"
#include "compiler/traditional/storage.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

namespace {

const char* const kGrammar = "trad-move.brg";

// How a pointer register (FSR0, TBLPTR, or FSR2 walking over the slot at
// offset 0) moves after the access to one byte.
enum class Step { At, Inc, Dec };

// The bytes of a constant source: an integer's, a float's representation;
// of an address only byte 3, which is 0 (an address has three bytes).
struct ConstantBytes {
  const attrib_frame* frame;

  std::optional<unsigned> known(int i) const {
    const auto& g = frame->GCNST;
    if (g.type == RELOC_CONST) return i == 3 ? std::optional<unsigned>(0) : std::nullopt;
    uint32_t v = static_cast<uint32_t>(g.value);
    if (g.type == FLOAT_CONST) v = get_float_representation(std::bit_cast<float>(v));
    return (v >> (8 * i)) & 0xffu;
  }
};

// Copies n bytes from one place to another, byte 0 first. Slot bytes are
// reached as INDF2 or PLUSW2; W is loaded only when it does not already
// hold the offset PLUSW2 needs (so a walk of FSR2 over the slot at offset
// 0 shares one MOVLW for a source slot). A slot at offset 0 is walked with
// POSTINC2 and, for its last byte, POSTDEC2; FSR2 is stepped back after.
class Mover {
 public:
  Mover(Code& c, int n, bool width_x) : c_(c), n_(n), width_x_(width_x), wide_(width_x || n >= 3) {}

  // FSR2 starts `delta` bytes above the frame pointer (the walk over the
  // slot at offset 1).
  void start_above(int32_t delta) {
    for (int32_t i = 0; i < delta; ++i) step_fsr2(c_, true, i);
    fsr2_ = delta;
  }

  // One byte from `from` to `to`; `from_kind` and `to_kind` say what the
  // places are, `from` and `to` their locations (a slot's offset in off).
  void byte(move_place to_kind, Loc to, move_place from_kind, Loc from, const ConstantBytes* k, int i) {
    if (from_kind == MP_TBLPTR) c_ << table_read(pointer_step(i));
    if (from_kind == MP_CONSTANT || (from_kind == MP_W_ZERO_EXTENDED && i > 0)) {
      constant_byte(to_kind, to, k, i);
    } else if (from_kind == MP_W || from_kind == MP_W_ZERO_EXTENDED || from_kind == MP_CONSTANT_W) {
      if (needs_w(to_kind, to, i)) {
        c_.add(ozuMovWF(INDF1sym, 0, 0, c_.line(), c_.file()));
        move(Loc{INDF1sym, 0}, operand(to_kind, to, i));
      } else {
        const Loc d = operand(to_kind, to, i);
        c_.add(ozuMovWF(d.sym, d.off, 0, c_.line(), c_.file()));
      }
    } else if (from_kind == MP_SLOT && to_kind == MP_SLOT) {
      // Slot to slot: W holds one offset at a time, so the byte waits in
      // INDF1.
      move(operand(from_kind, from, i), Loc{INDF1sym, 0});
      move(Loc{INDF1sym, 0}, operand(to_kind, to, i));
    } else {
      const Loc src = operand(from_kind, from, i);
      move(src, operand(to_kind, to, i));
    }
    finish(to_kind, from_kind, i);
  }

  // FSR2 back at the frame pointer.
  void end() {
    for (; fsr2_ > 0; --fsr2_) step_fsr2(c_, false, fsr2_);
  }

  // Whether byte i of a place is reached through PLUSW2 (W must hold its
  // offset).
  bool needs_w(move_place kind, Loc at, int i) const {
    return kind == MP_SLOT && !(wide_ && at.off + i - fsr2_ == 0);
  }

  // The operand that names byte i of a place, after any MOVLW it needs.
  Loc operand(move_place kind, Loc at, int i) {
    Loc l{nullptr, 0};
    switch (kind) {
      case MP_RAM: l = {at.sym, at.off + i}; break;
      case MP_SLOT:
        if (!needs_w(kind, at, i)) {
          l = {INDF2sym, 0};
        } else {
          load_w(slot(at.off + i - fsr2_));
          l = {PLUSW2sym, 0};
        }
        break;
      case MP_SLOT0: l = {slot0_register(i), 0}; break;
      case MP_FSR0: l = {fsr0_register(pointer_step(i)), 0}; break;
      case MP_TBLPTR: l = {TABLATsym, 0}; break;
      default: l = {WREGsym, 0}; break;
    }
    return l;
  }

  void load_w(int32_t value) {
    if (w_known_ && w_ == value) return;
    c_ << izu_MOVLW(value);
    w_ = value;
    w_known_ = true;
  }

 private:
  void move(Loc from, Loc to) { c_.add(ozuMovFFX(1, from.sym, from.off, to.sym, to.off, c_.line(), c_.file())); }

  // Byte i of a constant into a place: CLRF or SETF when it is known to be
  // 0x00 or 0xFF; otherwise a literal load, through PRODL when W must hold
  // the slot's offset.
  void constant_byte(move_place to_kind, Loc to, const ConstantBytes* k, int i) {
    const std::optional<unsigned> b = k ? k->known(i) : std::optional<unsigned>(0);
    if (b && (*b == 0 || *b == 0xff)) {
      const Loc d = operand(to_kind, to, i);
      c_ << (*b == 0 ? izu_CLRF(d.sym, d.off) : izu_SETF(d.sym, d.off));
      return;
    }
    if (needs_w(to_kind, to, i)) {
      c_.add(store_constant_byte(PRODLsym, 0, 0, *k->frame, i, c_.line(), c_.file()));
      w_known_ = false;
      move(Loc{PRODLsym, 0}, operand(to_kind, to, i));
      return;
    }
    const Loc d = operand(to_kind, to, i);
    c_.add(store_constant_byte(d.sym, d.off, 0, *k->frame, i, c_.line(), c_.file()));
    w_known_ = false;
  }

  // What follows the move of byte i: the write into program memory, and
  // the step FSR2 took over the slot at offset 0.
  void finish(move_place to_kind, move_place from_kind, int i) {
    if (to_kind == MP_TBLPTR) c_ << table_write(pointer_step(i));
    if (to_kind == MP_SLOT0 || from_kind == MP_SLOT0) fsr2_ += slot0_step_ == Step::Inc ? 1 : slot0_step_ == Step::Dec ? -1 : 0;
    slot0_step_ = Step::At;
  }

  // FSR0 and TBLPTR: one byte stays put, two go up and back, more go up.
  Step pointer_step(int i) const {
    if (width_x_ || n_ >= 3) return Step::Inc;
    if (n_ == 1) return Step::At;
    return i == 0 ? Step::Inc : Step::Dec;
  }

  // FSR2 over the slot at offset 0: up for every byte but the last, down
  // for the last when FSR2 has moved (or will not come back by itself).
  symbol_t* slot0_register(int i) {
    slot0_step_ = i + 1 < n_ ? Step::Inc : fsr2_ > 0 ? Step::Dec : Step::At;
    switch (slot0_step_) {
      case Step::Inc: return POSTINC2sym;
      case Step::Dec: return POSTDEC2sym;
      default: return INDF2sym;
    }
  }

  static symbol_t* fsr0_register(Step s) {
    switch (s) {
      case Step::Inc: return POSTINC0sym;
      case Step::Dec: return POSTDEC0sym;
      default: return INDF0sym;
    }
  }

  static inst* table_read(Step s) {
    switch (s) {
      case Step::Inc: return izu_TBLRDPOSTINC();
      case Step::Dec: return izu_TBLRDPOSTDEC();
      default: return izu_TBLRD();
    }
  }

  static inst* table_write(Step s) {
    switch (s) {
      case Step::Inc: return izu_TBLWTPOSTINC();
      case Step::Dec: return izu_TBLWTPOSTDEC();
      default: return izu_TBLWT();
    }
  }

  Code& c_;
  int n_;
  bool width_x_;
  bool wide_;  // slot bytes at offset 0 are INDF2 (3 bytes and more)
  int32_t fsr2_ = 0;
  // The literal W holds, while w_known_ (a plain pair: GCC takes an
  // optional here for possibly uninitialised).
  bool w_known_ = false;
  int32_t w_ = 0;
  Step slot0_step_ = Step::At;  // the step of the last INDF2/POSTINC2/POSTDEC2 named
};

// The byte count of a move: n, or the source frame's size word.
int move_bytes(int n) { return n == XSIZE ? std::max<int32_t>(kid(1).size, 0) : n; }

// The location a place's frame gives: a slot's offset in off.
Loc place_of(move_place kind, const attrib_frame& f) {
  if (kind == MP_SLOT0) return {nullptr, 0};
  return loc_of(f);
}

// The moves of n bytes from `from` (kid 1, or the constant k) to `to`
// (kid 0); with `walk` a slot at offset 1 is reached by stepping FSR2.
void s_moves(Code& c, move_place to, move_place from, int n, bool width_x, const ConstantBytes* k, int walk) {
  Mover m(c, n, width_x);
  Loc dst = place_of(to, kid(0));
  const Loc src = from == MP_RAM || from == MP_SLOT ? loc_of(kid(1)) : Loc{nullptr, 0};
  const bool known_first = k != nullptr && k->known(0) && (*k->known(0) == 0 || *k->known(0) == 0xff);
  if (walk && to == MP_SLOT && dst.off == 1 && !(from == MP_CONSTANT && known_first)) {
    // FSR2 stepped onto the slot: it is then a slot at offset 0.
    m.start_above(1);
    to = MP_SLOT0;
    dst = {nullptr, 0};
  }
  if (from == MP_CONSTANT_W) {
    c.add(ozuLoadLiteralW(k->frame->GCNST.type, k->frame->GCNST.value, k->frame->GCNST.sym, k->frame->GCNST.offset,
                          c.line(), c.file()));
  }
  if (to == MP_SLOT && from == MP_SLOT && n == 2 && !width_x) {
    // Both bytes wait in PRODL and PRODH (PRODL + 1) while W holds offsets.
    for (int i = 0; i < 2; ++i) {
      c.add(ozuMovFFX(1, m.operand(from, src, i).sym, 0, PRODLsym, i, c.line(), c.file()));
    }
    for (int i = 0; i < 2; ++i) {
      c.add(ozuMovFFX(1, PRODLsym, i, m.operand(to, dst, i).sym, 0, c.line(), c.file()));
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    m.byte(to, dst, from, src, k, i);
  }
  m.end();
}

// The frame words the value of the store gets.
void s_value(move_value value, int n_arg, int n) {
  switch (value) {
    case MV_NONE: return;
    case MV_CONSTANT: own().GCNST = kid(1).GCNST; return;
    case MV_SOURCE:
    case MV_DEST: {
      const attrib_frame& from = value == MV_SOURCE ? kid(1) : kid(0);
      own().loc_sym = from.loc_sym;
      own().loc_offset = from.loc_offset;
      if (n_arg == XSIZE) own().size = n;
      return;
    }
  }
}

const char* literal_condition(int n, int32_t required) {
  if (n == 1)
    return required == 0 ? "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 0"
                         : "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 0xff";
  switch (required) {
    case 0x0000: return "RIGHT_CHILD(p)->data.expr.cnst.value.value.int16 == 0";
    case 0x00ff: return "(RIGHT_CHILD(p)->data.expr.cnst.value.value.int16 & (unsigned short)0xffff) == 0x00ff";
    case 0xff00: return "(RIGHT_CHILD(p)->data.expr.cnst.value.value.int16 & (unsigned short)0xffff) == 0xff00";
    case 0xffff: return "(RIGHT_CHILD(p)->data.expr.cnst.value.value.int16 & (unsigned short)0xffff) == 0xffff";
    default: return "(RIGHT_CHILD(p)->data.expr.cnst.value.value.int16 & (unsigned short)0xff00) == 0";
  }
}

}  // namespace

bool frame_byte_is_volatile(int32_t at) { return sym_frame_byte_is_volatile(generate_code_function(), at); }

void step_fsr2(Code& c, bool up, int32_t at) {
  if (!frame_byte_is_volatile(at)) {
    c << izu_opWF(MOVF, up ? POSTINC2sym : POSTDEC2sym, 0, 1);
    return;
  }
  c << izu_opWF(up ? INCF : DECF, FSR2Lsym, 0, 1);
  if (!stack_multi_bank_flag) return;
  // INCF carries (DECF borrows: the carry clear) out of FSR2L into FSR2H.
  c.add(up ? objBNCLiteral(2, c.line(), c.file()) : objBCLiteral(2, c.line(), c.file()));
  c << izu_opWF(up ? INCF : DECF, FSR2Hsym, 0, 1);
}

void slot_move(pcodell_t* p, move_place to, move_place from, int n_arg, move_value value, int walk) {
  Code c(p);
  const int n = move_bytes(n_arg);
  const bool source_first = to == MP_FSR0 || to == MP_TBLPTR || from == MP_CONSTANT || from == MP_CONSTANT_W;
  c.add(source_first ? objAppend(kid(1).ilist, kid(0).ilist) : objAppend(kid(0).ilist, kid(1).ilist));
  const ConstantBytes k{&kid(1)};
  const bool constant = from == MP_CONSTANT || from == MP_CONSTANT_W;
  s_moves(c, to, from, n, n_arg == XSIZE, constant ? &k : nullptr, walk);
  own().ilist = c.list();
  s_value(value, n_arg, n);
}

void slot_literal(pcodell_t* p, move_place to, int n, int32_t required) {
  const unsigned value = n == 1 ? K8(p) : K16(p);
  if (required == LITERAL_IN_W ? (value & 0xff00u) != 0 : required != ANY_LITERAL && value != static_cast<unsigned>(required))
    rule_assert(literal_condition(n, required), kGrammar);
  Code c(p);
  c.add(kid(0).ilist);
  attrib_frame literal{};
  literal.GCNST.type = GCNST_INTEGER;
  literal.GCNST.value = static_cast<int32_t>(value);
  const ConstantBytes k{&literal};
  if (required == LITERAL_IN_W) {
    // The value of the store is W holding the constant.
    c << izu_MOVLW(static_cast<int32_t>(value));
    s_moves(c, to, MP_W_ZERO_EXTENDED, n, false, nullptr, 0);
  } else {
    s_moves(c, to, MP_CONSTANT, n, false, &k, 0);
  }
  own().ilist = c.list();
  if (required == ANY_LITERAL) {
    own().loc_sym = kid(0).loc_sym;
    own().loc_offset = kid(0).loc_offset;
  } else if (required != LITERAL_IN_W) {
    own().ICNST = static_cast<int32_t>(value);
  }
}

void constant_into_slot_through_fsr0(pcodell_t* p) {
  Code c(p);
  c.add(objAppend(kid(1).ilist, kid(0).ilist));
  const int32_t k = kid(0).loc_offset;
  c << izu_opWF(MOVF, FSR2Lsym, 0, 0) << izu_ADDLW(slot(k)) << izu_MOVWF(FSR0Lsym, 0);
  c.add(ozuMovFFX(1, FSR2Lsym, 1, FSR0Lsym, 1, c.line(), c.file()));
  if (stack_multi_bank_flag) c << izu_MOVLW((k >> 8) & 0xff) << izu_opWF(ADDWFC, FSR0Lsym, 1, 1);
  c.add(store_constant_byte(POSTINC0sym, 0, 0, kid(1), 0, c.line(), c.file()));
  c.add(store_constant_byte(POSTDEC0sym, 0, 0, kid(1), 1, c.line(), c.file()));
  own().ilist = c.list();
  own().GCNST = kid(1).GCNST;
}

void zero_member_through_slot_pointer(pcodell_t* p, int slot0) {
  if (K16(p) != 0) rule_assert(literal_condition(2, 0), kGrammar);
  Code c(p);
  const int32_t j = kid(0).loc_offset;
  int32_t m = p->left->left->data.expr.member.offset;
  c.add(kid(0).ilist);
  if (slot0) {
    c.add(ozuMovFFX(1, POSTINC2sym, 0, FSR0Lsym, 0, c.line(), c.file()));
    c.add(ozuMovFFX(1, POSTDEC2sym, 0, FSR0Lsym, 1, c.line(), c.file()));
  } else {
    for (int i = 0; i < 2; ++i) {
      c << izu_MOVLW(slot(j + i));
      c.add(ozuMovFFX(1, PLUSW2sym, 0, FSR0Lsym, i, c.line(), c.file()));
    }
  }
  const bool far = m + 1 > 127;
  m = fsr0_onto_far_member(c, m, 2);
  if (far || (m == 0 && !slot0)) {
    c << izu_CLRF(POSTINC0sym, 0) << izu_CLRF(POSTDEC0sym, 0);
  } else {
    c << izu_MOVLW(m) << izu_CLRF(PLUSW0sym, 0) << izu_MOVLW(m + 1) << izu_CLRF(PLUSW0sym, 0);
  }
  own().ilist = c.list();
}

void zero_extended_into_slot(pcodell_t* p, move_place from, int m) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  s_moves(c, MP_SLOT, from, m, false, nullptr, 0);
  const int32_t k = kid(0).loc_offset;
  for (int i = m; i < 4; ++i) c << izu_MOVLW(slot(k + i)) << izu_CLRF(PLUSW2sym, 0);
  own().ilist = c.list();
}

void aggregate_into_slot_through_fsr2(pcodell_t* p) {
  Code c(p);
  const int32_t k = kid(0).loc_offset;
  const int32_t n = std::max<int32_t>(kid(1).size, 0);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  // FSR2 moved onto the slot, the bytes copied with both pointers going up,
  // and FSR2 moved back; over a bank boundary only with the large stack.
  c << izu_MOVLW(slot(k)) << izu_opWF(ADDWF, FSR2Lsym, 0, 1);
  if (stack_multi_bank_flag) c << izu_MOVLW((k >> 8) & 0xff) << izu_opWF(ADDWFC, FSR2Lsym, 1, 1);
  for (int32_t i = 0; i < n; ++i) c.add(ozuMovFFX(1, POSTINC0sym, 0, POSTINC2sym, 0, c.line(), c.file()));
  c << izu_MOVLW(slot(k + n)) << izu_opWF(SUBWF, FSR2Lsym, 0, 1);
  if (stack_multi_bank_flag) c << izu_MOVLW(((k + n) >> 8) & 0xff) << izu_opWF(SUBWFB, FSR2Lsym, 1, 1);
  own().ilist = c.list();
  own().loc_sym = kid(0).loc_sym;
  own().loc_offset = k;
  own().size = n;
}

}  // namespace genzu::trad
