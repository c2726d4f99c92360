// Emission templates of 24- and 32-bit values (n bytes): compares,
// arithmetic, compound assignments, moves, constants, negation, the far
// program-memory pointer, and shifts.

#include "compiler/codegen/genzu-24.h"

#include "compiler/codegen/genemit.h"
#include "compiler/front/runstate.h"
#include "compiler/selector/brg.h"
#include "compiler/translate/pcodell.h"

using namespace codegen;

namespace {

// Leans on the operator codes from B_ADD to B_XOR being one unbroken range. The three entry points
// that take a `cop` call it before they emit anything, so a bad code asserts before any
// instruction exists.
void s_check_cop(int cop) {
  if (cop < B_ADD || cop > B_XOR) _assert("valid operator code", "genzu-24", __LINE__);
}

// Keeps a frame offset within eight bits, wrapping rather than growing: off = -2 with i = 1 gives
// 0xFF. The sum is made unsigned so that a negative offset is well defined.
int32_t s_slot(int32_t off, int i) { return static_cast<int32_t>((static_cast<uint32_t>(off) + i) & 0xFFu); }

// `opcode` with destination d on byte i of an operand read in ascending
// order: through POSTINC0, through a table read and TABLAT, a frame slot, or
// the variable at off + i. Bank selection is the caller's.
void s_op_byte(Emit& e, int opcode, symbol_t* sym, int32_t off, int i, int d) {
  // The pointer forms ignore off and i and simply take the next byte, so a caller must visit bytes
  // 0 to n - 1 in order, once each. With d = 0 the result goes to W. The table read leaves the
  // flags alone, which lets a carry chain run across bytes.
  switch (place_of(sym)) {
    case Place::Fsr0: e(izu_opWF(opcode, POSTINC0sym, 0, d)); break;
    case Place::Rom: e(izu_TBLRDPOSTINC())(izu_opWF(opcode, TABLATsym, 0, d)); break;
    case Place::Frame: e(izu_opWF_idx(opcode, s_slot(off, i), d)); break;
    case Place::Var: e(izu_opWF(opcode, sym, off + i, d)); break;
  }
}

// Bank selection concerns a plain variable only; the pointer registers, TABLAT and frame slots are
// reached without it, whatever the caller's flag says.
bool s_needs_bank(const symbol_t* sym, int banked) { return banked != 0 && place_of(sym) == Place::Var; }

// The store of result byte i into a destination written in ascending order.
// A TBLPTRL destination (the result becomes the table pointer) collects the
// low two bytes in PROD and writes the pointer only after the last source
// byte was read.
void s_store_byte(Emit& e, symbol_t* dst, int32_t dst_off, int dst_banked, int i) {
  // This path ignores dst_off and counts on three bytes: the pointer is written when i reaches 2,
  // so a shorter value would stay in PROD. Writing TBLPTRL earlier would redirect the table reads
  // still to come when a source lies in program memory.
  if (dst == TBLPTRLsym) {
    if (i < 2) {
      e(izu_MOVWF(PRODLsym, i));
    } else {
      // W holds the upper byte here and goes out first; then PRODH and PRODL follow into the
      // middle and low bytes of the pointer.
      e(izu_MOVWF(TBLPTRLsym, 2));
      movff(e, PRODLsym, 1, TBLPTRLsym, 1);
      movff(e, PRODLsym, 0, TBLPTRLsym, 0);
    }
    return;
  }
  // The stores used here (MOVWF, table write, bank selection) leave the carry as it is, so the
  // next byte of an addition or subtraction can still use it.
  switch (place_of(dst)) {
    case Place::Fsr0: e(izu_MOVWF(POSTINC0sym, 0)); break;
    case Place::Rom: e(izu_MOVWF(TABLATsym, 0))(izu_TBLWTPOSTINC()); break;
    case Place::Frame: e(izu_MOVWF_idx(s_slot(dst_off, i))); break;
    case Place::Var:
      if (dst_banked) banksel(e, dst, dst_off + i);
      e.add(ozuMovWF(dst, dst_off + i, dst_banked, e.line(), e.file()));
      break;
  }
}

}  // namespace

// Leaves Z set at the label exactly when all n bytes match. Each byte but the last branches out on
// a difference with Z clear, and the last one falls through with its own Z. FSR0 or TBLPTR
// therefore stops at a place that depends on where the difference was found.
ocode* ozuEqual_Gconst(int n, symbol_t* sym, int32_t off, int banked, int kind, int32_t value, symbol_t* csym,
                       int32_t csym_off, long line, const char* file) {
  Emit e(line, file);
  symbol_t* label = sym_temp_label(line, file);
  for (int i = 0; i < n; ++i) {
    // A zero byte of an integer needs no load: MOVF alone sets Z for it. For 0x010000 with n = 3,
    // bytes 0 and 1 are plain MOVFs and byte 2 is a load of 1 and an XORWF. For the other kinds
    // the byte's value isn't known here, so it is loaded in any case.
    const bool nonzero = kind != GCNST_INTEGER || byte_of(static_cast<uint32_t>(value), i) != 0;
    if (nonzero) e.add(ozuStoreLiteralF(WREGsym, 0, 0, kind, value, csym, csym_off, i, line, file));
    // One selection at byte 0 serves all bytes, which takes the object to lie within a single
    // bank.
    if (i == 0 && s_needs_bank(sym, banked)) banksel(e, sym, off);
    s_op_byte(e, nonzero ? XORWF : MOVF, sym, off, i, 0);
    if (i < n - 1) e.add(objBNZSymbol(label, line, file));
  }
  e.add(objLabel(label, line, file));
  return e.list();
}

// Same scheme as ozuEqual_Gconst: a's byte goes to W, XORWF with b's byte gives Z, and the first
// difference leaves for the label. The two operands can't both be read through the same pointer,
// as each read steps it.
ocode* ozuEqual(int n, symbol_t* a, int32_t a_off, int a_banked, symbol_t* b, int32_t b_off, int b_banked,
                long line, const char* file) {
  Emit e(line, file);
  symbol_t* label = sym_temp_label(line, file);
  const bool bank_a = s_needs_bank(a, a_banked);
  const bool bank_b = s_needs_bank(b, b_banked);
  for (int i = 0; i < n; ++i) {
    // With one banked operand the selection made at byte 0 stays valid. With two, each read has to
    // select its bank again because the other operand has changed it in between.
    if (bank_a && (i == 0 || bank_b)) banksel(e, a, a_off);
    s_op_byte(e, MOVF, a, a_off, i, 0);
    if (bank_b && (i == 0 || bank_a)) banksel(e, b, b_off);
    s_op_byte(e, XORWF, b, b_off, i, 0);
    if (i < n - 1) e.add(objBNZSymbol(label, line, file));
  }
  e.add(objLabel(label, line, file));
  return e.list();
}

// Computes x - y without storing it and leaves the answer in the carry: set when x >= y, clear
// when x < y. Z at the end speaks for the last byte alone, or for the sign test if that branch was
// taken, so it can't be used for equality. FSR0 and TBLPTR have no fixed position afterwards.
ocode* ozuCompareLong(int is_signed, int n, symbol_t* x, int32_t x_off, int x_banked, symbol_t* y, int32_t y_off,
                      int y_banked, bool fsr0_plain, long line, const char* file) {
  Emit e(line, file);
  symbol_t* label = sym_temp_label(line, file);
  const bool bank_x = s_needs_bank(x, x_banked);
  const bool bank_y = s_needs_bank(y, y_banked);
  // A signed compare reads the top bytes for the signs first; behind FSR0
  // (where a volatile object may be) they are kept in PRODL (y) or PRODH
  // (x) and the subtraction takes the kept copy instead of reading again.
  // Y's copy costs nothing (its sign goes through PRODL anyway); X's costs
  // two words, spent only where the value at FSR0 may be volatile.
  const bool keep_y_top = is_signed && place_of(y) == Place::Fsr0;
  // When y itself lives in PRODL:PRODH, a kept copy of x's top byte would overwrite y's second
  // byte before the subtraction has read it, so x's copy is not made then.
  const bool keep_x_top = is_signed && place_of(x) == Place::Fsr0 && y != PRODLsym && !fsr0_plain;
  if (is_signed) {
    if (place_of(x) == Place::Rom || place_of(y) == Place::Rom)
      _assert("no program-memory operand in a signed compare", "genzu-24", __LINE__);
    // With different signs the answer is simply y's sign: for x = 1 and y = -1 the top byte 0xFF
    // puts 1 into the carry, meaning x >= y. With equal signs the unsigned subtraction below gives
    // the right order, and its first SUBWF replaces this carry.
    const int t = n - 1;
    // Y's sign into the carry: the answer when the signs differ.
    switch (place_of(y)) {
      case Place::Fsr0:
        // PLUSW0 with W = n - 1 reaches the top byte without moving FSR0, which must still stand
        // at byte 0 for the subtraction loop.
        e(izu_MOVLW(t));
        movff(e, PLUSW0sym, 0, PRODLsym, 0);
        // Rotates into W, not in place, so that PRODL keeps the unchanged top byte for the XORWF
        // and for the last subtraction step.
        e(izu_opWF(RLCF, PRODLsym, 0, 0));
        break;
      case Place::Frame: e(izu_opWF_idx(RLCF, s_slot(y_off, t), 0)); break;
      default:
        if (bank_y) banksel(e, y, y_off);
        e(izu_opWF(RLCF, y, y_off + t, 0));
        break;
    }
    // X's top byte goes into W. MOVF and MOVFF leave the carry alone, so y's sign survives.
    switch (place_of(x)) {
      case Place::Fsr0:
        // Behind FSR0 may be a volatile object: its top byte is read once,
        // kept in PRODH for the subtraction below.
        if (keep_x_top) {
          e(izu_MOVLW(t));
          movff(e, PLUSW0sym, 0, PRODLsym, 1);
          e(izu_opWF(MOVF, PRODLsym, 1, 0));
        } else {
          e(izu_MOVLW(t))(izu_opWF(MOVF, PLUSW0sym, 0, 0));
        }
        break;
      case Place::Frame: e(izu_opWF_idx(MOVF, s_slot(x_off, t), 0)); break;
      default:
        if (bank_x) banksel(e, x, x_off);
        e(izu_opWF(MOVF, x, x_off + t, 0));
        break;
    }
    // After the XORWF bit 7 of W, and with it N, is set exactly when the signs differ. XORWF does
    // not touch the carry.
    switch (place_of(y)) {
      case Place::Fsr0: e(izu_opWF(XORWF, PRODLsym, 0, 0)); break;
      case Place::Frame: e(izu_opWF_idx(XORWF, s_slot(y_off, t), 0)); break;
      default:
        // Y's bank is still selected from the rotate above unless x has selected its own since.
        if (bank_x && bank_y) banksel(e, y, y_off);
        e(izu_opWF(XORWF, y, y_off + t, 0));
        break;
    }
    // Leaves with the carry holding y's sign when the signs differ.
    e.add(objBNSymbol(label, line, file));
  }
  for (int i = 0; i < n; ++i) {
    const bool top = i == n - 1;
    // Y is loaded first because SUBWF takes W away from the register operand, which gives x - y.
    // As in ozuEqual, banks are selected again per byte only if both operands need one.
    if (bank_y && (i == 0 || bank_x)) banksel(e, y, y_off);
    if (top && keep_y_top)
      e(izu_opWF(MOVF, PRODLsym, 0, 0));
    else
      s_op_byte(e, MOVF, y, y_off, i, 0);
    if (bank_x && (i == 0 || bank_y)) banksel(e, x, x_off);
    if (top && keep_x_top)
      e(izu_opWF(i == 0 ? SUBWF : SUBWFB, PRODLsym, 1, 0));
    else
      s_op_byte(e, i == 0 ? SUBWF : SUBWFB, x, x_off, i, 0);
  }
  e.add(objLabel(label, line, file));
  return e.list();
}

namespace {

// The byte walk shared by ozuSUBLong and ozucopLong: W := first operand's
// byte i, then `opcode_of(i)` on the second operand's byte i into W, then
// the store. Bank selections of variables use offset + i.
template <typename OpcodeOf>
ocode* s_binary_long(int n, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* first, int32_t first_off,
                     int first_banked, symbol_t* second, int32_t second_off, int second_banked, OpcodeOf opcode_of,
                     long line, const char* file) {
  Emit e(line, file);
  for (int i = 0; i < n; ++i) {
    // Selected anew for each byte, since the second operand and the store of the previous byte may
    // have left another bank in place.
    if (s_needs_bank(first, first_banked)) banksel(e, first, first_off + i);
    s_op_byte(e, MOVF, first, first_off, i, 0);
    if (s_needs_bank(second, second_banked)) banksel(e, second, second_off + i);
    // The carry or borrow passes from here to the same step of the next byte, so whatever is
    // emitted in between must not change it. At most one of the three operands may sit behind
    // FSR0, and likewise behind TBLPTR, because each access steps the shared pointer.
    s_op_byte(e, opcode_of(i), second, second_off, i, 0);
    s_store_byte(e, dst, dst_off, dst_banked, i);
  }
  return e.list();
}

}  // namespace

// Gives dst = x - y by passing y as the first operand: it goes to W, and SUBWF computes register
// minus W. For 0x0100 - 0x0001 byte 0 yields 0xFF with a borrow, and byte 1 yields 1 - 0 - 1 = 0,
// together 0x00FF.
ocode* ozuSUBLong(int n, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* x, int32_t x_off, int x_banked,
                  symbol_t* y, int32_t y_off, int y_banked, long line, const char* file) {
  return s_binary_long(n, dst, dst_off, dst_banked, y, y_off, y_banked, x, x_off, x_banked,
                       [](int i) { return i == 0 ? SUBWF : SUBWFB; }, line, file);
}

// Gives dst = a op b. The flag i > 0 asks cop_opcode for the form used above the lowest byte,
// where an addition has to take in the carry.
ocode* ozucopLong(int cop, int n, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* a, int32_t a_off,
                  int a_banked, symbol_t* b, int32_t b_off, int b_banked, long line, const char* file) {
  s_check_cop(cop);
  return s_binary_long(n, dst, dst_off, dst_banked, a, a_off, a_banked, b, b_off, b_banked,
                       [cop](int i) { return cop_opcode(cop, i > 0); }, line, file);
}

namespace {

// A copy target that is the destination itself at the same offset is no
// copy at all.
symbol_t* s_copy_target(symbol_t* copy, int32_t copy_off, const symbol_t* dst, int32_t dst_off) {
  // Both symbol and offset must match. A null result also selects the shorter forms below, which
  // step the pointer within the operation itself.
  return (copy == dst && copy_off == dst_off) ? nullptr : copy;
}

// Where byte i of the copy goes. A copy that is to become TBLPTR itself,
// of an object in program memory, keeps its low bytes in PRODL:PRODH until
// the last table access; s_copy_staged_done moves them into place.
struct CopyByte {
  symbol_t* sym;
  int32_t off;
};
bool s_copy_staged(int n, const symbol_t* copy, const symbol_t* dst) {
  // PRODL:PRODH holds two bytes and the last byte is written directly, hence the limit of three.
  // Writing the low pointer bytes at once would send the remaining table accesses to another
  // address.
  return copy == TBLPTRLsym && place_of(dst) == Place::Rom && n <= 3;
}
CopyByte s_copy_byte(int n, symbol_t* copy, int32_t copy_off, const symbol_t* dst, int i) {
  // For n = 3, bytes 0 and 1 go to PRODL and PRODH, while byte 2 goes straight to the upper
  // pointer byte because no table access at the old address follows it.
  if (s_copy_staged(n, copy, dst) && i < n - 1) return {PRODLsym, i};
  return {copy, copy_off + i};
}
void s_copy_staged_done(Emit& e, int n, symbol_t* copy, int32_t copy_off, const symbol_t* dst) {
  // Must run after the last table access of the walk; it does nothing for a copy that was not
  // staged.
  if (!s_copy_staged(n, copy, dst)) return;
  for (int i = 0; i < n - 1; ++i) movff(e, PRODLsym, i, copy, copy_off + i);
}

template <typename OpcodeOf>
ocode* s_compound_long(int n, symbol_t* copy, int32_t copy_off, symbol_t* dst, int32_t dst_off, int dst_banked,
                       symbol_t* src, int32_t src_off, int src_banked, OpcodeOf opcode_of, long line,
                       const char* file) {
  copy = s_copy_target(copy, copy_off, dst, dst_off);
  Emit e(line, file);
  for (int i = 0; i < n; ++i) {
    const int opcode = opcode_of(i);
    // Each byte follows the same order: source into W, operation in place, then the copy of the
    // result. The in-place operation hands its carry or borrow to the next byte.
    switch (place_of(dst)) {
      case Place::Fsr0:
        e.add(ozuLoadW(src, src_off + i, src_banked, line, file));
        if (copy != nullptr) {
          // With a copy wanted, the operation leaves FSR0 on the byte, and the MOVFF then reads
          // the updated value and steps the pointer in one go.
          e(izu_opWF(opcode, INDF0sym, 0, 1));
          movff(e, POSTINC0sym, 0, copy, copy_off + i);
        } else {
          e(izu_opWF(opcode, POSTINC0sym, 0, 1));
        }
        break;
      case Place::Rom:
        e.add(ozuLoadW(src, src_off + i, src_banked, line, file));
        // Reads without stepping so that the write goes back to the same address, and steps on the
        // write. TABLAT still holds the result afterwards, so the copy needs no further table
        // read.
        e(izu_TBLRD())(izu_opWF(opcode, TABLATsym, 0, 1))(izu_TBLWTPOSTINC());
        if (copy != nullptr) {
          const CopyByte to = s_copy_byte(n, copy, copy_off, dst, i);
          movff(e, TABLATsym, 0, to.sym, to.off);
        }
        break;
      default:
        if (place_of(src) == Place::Fsr0)
          e(izu_opWF(MOVF, POSTINC0sym, 0, 0));
        else if (place_of(src) == Place::Rom)
          e(izu_TBLRDPOSTINC())(izu_opWF(MOVF, TABLATsym, 0, 0));
        else
          e.add(ozuLoadW(src, src_off + i, src_banked, line, file));
        // Repeated for each byte because loading the source may have selected a different bank.
        if (dst_banked) banksel(e, dst, dst_off);
        e(izu_opWF(opcode, dst, dst_off + i, 1));
        if (copy != nullptr) movff(e, dst, dst_off + i, copy, copy_off + i);
        break;
    }
  }
  s_copy_staged_done(e, n, copy, copy_off, dst);
  return e.list();
}

}  // namespace

ocode* ozucopLongA(int cop, int n, symbol_t* copy, int32_t copy_off, symbol_t* dst, int32_t dst_off,
                   int dst_banked, symbol_t* src, int32_t src_off, int src_banked, long line, const char* file) {
  s_check_cop(cop);
  return s_compound_long(n, copy, copy_off, dst, dst_off, dst_banked, src, src_off, src_banked,
                         [cop](int i) { return cop_opcode(cop, i > 0); }, line, file);
}

// Gives dst = dst - src. Unlike ozuSUBLong no swap is needed: src is loaded into W and the
// subtraction works on dst in place.
ocode* ozuSUBLongA(int n, symbol_t* copy, int32_t copy_off, symbol_t* dst, int32_t dst_off, int dst_banked,
                   symbol_t* src, int32_t src_off, int src_banked, long line, const char* file) {
  return s_compound_long(n, copy, copy_off, dst, dst_off, dst_banked, src, src_off, src_banked,
                         [](int i) { return i == 0 ? SUBWF : SUBWFB; }, line, file);
}

namespace {

// The bytes of an n-byte destination updated with a constant one at a
// time, each optionally copied to copy + i.
struct LongBytes {
  // Shared with the caller, which puts its MOVLW into the same list just before calling update.
  // For each i, in ascending order, exactly one of skip, whole and update has to be called, or the
  // pointer loses its place.
  Emit& e;
  // Null when no copy is wanted, which includes a copy that is the destination itself.
  symbol_t* copy;
  int32_t copy_off;
  // Needed by whole alone, which writes the copy with a banked instruction; skip and update copy
  // with MOVFF, which carries full addresses.
  int copy_banked;
  symbol_t* dst;
  int32_t dst_off;
  int dst_banked;
  int n;

  CopyByte copy_at(int i) const { return s_copy_byte(n, copy, copy_off, dst, i); }

  // A byte left as it is: the pointer and the copy move on.
  void skip(int i) const {
    // A variable without a copy needs no code at all. Behind a pointer, MOVF onto itself or a
    // table read does the stepping, and neither disturbs the carry.
    switch (place_of(dst)) {
      case Place::Fsr0:
        if (copy != nullptr)
          movff(e, POSTINC0sym, 0, copy, copy_off + i);
        else
          e(izu_opWF(MOVF, POSTINC0sym, 0, 1));
        break;
      case Place::Rom:
        e(izu_TBLRDPOSTINC());
        if (copy != nullptr) movff(e, TABLATsym, 0, copy_at(i).sym, copy_at(i).off);
        break;
      default:
        if (copy != nullptr) movff(e, dst, dst_off + i, copy, copy_off + i);
        break;
    }
  }
  // CLRF or SETF of the byte; the copy gets the same first (a staged copy
  // after the table write, as TBLPTR's last byte is written directly).
  template <typename Make>
  void whole(int i, Make make) const {
    const bool staged = copy != nullptr && s_copy_staged(n, copy, dst);
    if (copy != nullptr && !staged) {
      // This selection is for the copy; the destination's own one below must come after it.
      if (copy_banked) banksel(e, copy, copy_off);
      e(make(copy, copy_off + i));
    }
    switch (place_of(dst)) {
      case Place::Fsr0: e(make(POSTINC0sym, 0)); break;
      case Place::Rom: e(make(TABLATsym, 0))(izu_TBLWTPOSTINC()); break;
      default:
        if (dst_banked) banksel(e, dst, dst_off);
        e(make(dst, dst_off + i));
        break;
    }
    if (staged) e(make(copy_at(i).sym, copy_at(i).off));
  }
  // A read-modify-write form on the byte, then the copy.
  template <typename Make>
  void update(int i, Make make) const {
    // The operation may use a W loaded before the call: the table read and the bank selection
    // emitted ahead of it leave W and the carry intact.
    switch (place_of(dst)) {
      case Place::Fsr0:
        if (copy != nullptr) {
          e(make(INDF0sym, 0));
          movff(e, POSTINC0sym, 0, copy, copy_off + i);
        } else {
          e(make(POSTINC0sym, 0));
        }
        break;
      case Place::Rom:
        e(izu_TBLRD())(make(TABLATsym, 0))(izu_TBLWTPOSTINC());
        if (copy != nullptr) movff(e, TABLATsym, 0, copy_at(i).sym, copy_at(i).off);
        break;
      default:
        if (dst_banked) banksel(e, dst, dst_off);
        e(make(dst, dst_off + i));
        if (copy != nullptr) movff(e, dst, dst_off + i, copy, copy_off + i);
        break;
    }
  }
  // Pointer steps left at the end serve nothing; a staged copy lands last.
  ocode* finish() const {
    switch (place_of(dst)) {
      case Place::Fsr0: return ozuRemoveTrailingPOSTINCs(e.list());
      case Place::Rom: {
        // Trimming comes before the PROD moves are appended. With those moves at the end of the
        // list the pointer steps would no longer be trailing.
        ocode* list = ozuRemoveTrailingTBLRDPOSTINCs(e.list());
        if (copy == nullptr || !s_copy_staged(n, copy, dst)) return list;
        Emit tail(e.line(), e.file());
        s_copy_staged_done(tail, n, copy, copy_off, dst);
        return objAppend(list, tail.list());
      }
      default: return e.list();
    }
  }
};

}  // namespace

// Picks the cheapest form for each constant byte. OR with 0x00FF8001 over four bytes becomes BSF
// bit 0, BSF bit 7, SETF and a skipped byte. Since trailing steps are dropped, the final position
// of FSR0 or TBLPTR depends on the constant.
ocode* ozucopLongA_Iconst(int cop, int n, symbol_t* copy, int32_t copy_off, int copy_banked, symbol_t* dst,
                          int32_t dst_off, int dst_banked, int32_t constant, long line, const char* file) {
  s_check_cop(cop);
  Emit e(line, file);
  const LongBytes bytes{e, s_copy_target(copy, copy_off, dst, dst_off), copy_off, copy_banked, dst, dst_off,
                        dst_banked, n};
  // Set once a lower byte has been operated on, so that a carry may be pending. From then on an
  // addition can't skip a zero byte or use INCF, as both would lose that carry.
  bool chain = false;
  for (int i = 0; i < n; ++i) {
    const int32_t x = byte_of(static_cast<uint32_t>(constant), i);
    // Bit number of a byte with a single bit set, negative if there is no such bit: 0x40 gives 6.
    // one_clear is the same for a single zero bit, so 0xBF gives 6 as well.
    const int one_set = log2(x);
    const int one_clear = log2(~x & 0xFF);
    // The neutral bytes are sorted out first, so for OR, XOR and AND the single-bit tests further
    // down don't have to deal with a log2 of zero.
    if (((cop == B_OR || cop == B_XOR) && x == 0) || (cop == B_AND && x == 0xFF) ||
        (cop == B_ADD && x == 0 && !chain)) {
      bytes.skip(i);
    } else if (cop == B_OR && x == 0xFF) {
      bytes.whole(i, [](symbol_t* s, int32_t o) { return izu_SETF(s, o); });
    } else if (cop == B_AND && x == 0) {
      bytes.whole(i, [](symbol_t* s, int32_t o) { return izu_CLRF(s, o); });
    } else if (cop == B_XOR && x == 0xFF) {
      bytes.update(i, [](symbol_t* s, int32_t o) { return izu_opWF(COMF, s, o, 1); });
    } else if (cop == B_ADD && x == 1 && !chain) {
      // INCF sets the carry when 0xFF wraps to 0, so it can start the chain. Adding 0x000100 over
      // three bytes gives a skip, an INCF, and then a zero added with carry.
      bytes.update(i, [](symbol_t* s, int32_t o) { return izu_opWF(INCF, s, o, 1); });
      chain = true;
    } else if (cop == B_OR && one_set >= 0) {
      bytes.update(i, [one_set](symbol_t* s, int32_t o) { return izu_BSF(s, o, one_set); });
    } else if (cop == B_XOR && one_set >= 0) {
      bytes.update(i, [one_set](symbol_t* s, int32_t o) { return izu_BTG(s, o, one_set); });
    } else if (cop == B_AND && one_clear >= 0) {
      bytes.update(i, [one_clear](symbol_t* s, int32_t o) { return izu_BCF(s, o, one_clear); });
    } else {
      // MOVLW leaves the carry alone, so it can stand between two links of the chain.
      const int opcode = cop_opcode(cop, chain);
      e(izu_MOVLW(x));
      bytes.update(i, [opcode](symbol_t* s, int32_t o) { return izu_opWF(opcode, s, o, 1); });
      chain = true;
    }
  }
  return bytes.finish();
}

// Zero bytes below the first nonzero one can't cause a borrow and are skipped; above it a zero
// byte still goes through SUBWFB to take the borrow in. Subtracting 0x010000 over three bytes is
// two skips and a DECF.
ocode* ozuSUBLongA_Iconst(int n, symbol_t* copy, int32_t copy_off, symbol_t* dst, int32_t dst_off,
                          int dst_banked, int32_t constant, long line, const char* file) {
  Emit e(line, file);
  // The copy's bank flag is passed as 0 because this function never calls whole, the one method
  // that reads it.
  const LongBytes bytes{e, s_copy_target(copy, copy_off, dst, dst_off), copy_off, 0, dst, dst_off, dst_banked, n};
  bool chain = false;
  for (int i = 0; i < n; ++i) {
    const int32_t x = byte_of(static_cast<uint32_t>(constant), i);
    if (x == 0 && !chain) {
      bytes.skip(i);
      continue;
    }
    if (x == 1 && !chain) {
      // DECF clears the carry when 0 wraps to 0xFF, the same borrow convention as SUBWF, so SUBWFB
      // can follow it.
      bytes.update(i, [](symbol_t* s, int32_t o) { return izu_opWF(DECF, s, o, 1); });
    } else {
      const int opcode = chain ? SUBWFB : SUBWF;
      e(izu_MOVLW(x));
      bytes.update(i, [opcode](symbol_t* s, int32_t o) { return izu_opWF(opcode, s, o, 1); });
    }
    chain = true;
  }
  return bytes.finish();
}

ocode* ozuMOVLong(int n, symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off, long line,
                  const char* file) {
  Emit e(line, file);
  for (int i = 0; i < n; ++i) {
    // The destination is tested first: when it lies behind a pointer, the source is addressed
    // directly with its offset. Pointer sources are handled for the remaining destinations.
    if (place_of(dst) == Place::Fsr0) {
      movff(e, src, src_off + i, POSTINC0sym, 0);
    } else if (place_of(dst) == Place::Rom) {
      movff(e, src, src_off + i, TABLATsym, 0);
      e(izu_TBLWTPOSTINC());
    } else if (place_of(src) == Place::Fsr0) {
      movff(e, POSTINC0sym, 0, dst, dst_off + i);
    } else if (place_of(src) == Place::Rom) {
      e(izu_TBLRDPOSTINC());
      movff(e, TABLATsym, 0, dst, dst_off + i);
    } else if (src == INDF2sym) {
      // FSR2 stays where it is. Offset 0 is read through INDF2 directly; the others go through
      // PLUSW2 with the offset in W, so W is lost.
      if (src_off + i == 0) {
        movff(e, INDF2sym, 0, dst, dst_off + i);
      } else {
        e(izu_MOVLW(src_off + i));
        movff(e, PLUSW2sym, 0, dst, dst_off + i);
      }
    } else {
      movff(e, src, src_off + i, dst, dst_off + i);
    }
  }
  return e.list();
}

ocode* ozuMOVLong_Gconst(int n, symbol_t* dst, int32_t dst_off, int dst_banked, int kind, int32_t value,
                         symbol_t* sym, int32_t sym_off, long line, const char* file) {
  Emit e(line, file);
  for (int i = 0; i < n; ++i) {
    switch (place_of(dst)) {
      case Place::Fsr0:
        // The pointer supplies the position, so the destination offset stays 0, while i picks the
        // byte of the constant.
        e.add(ozuStoreLiteralF(POSTINC0sym, 0, 0, kind, value, sym, sym_off, i, line, file));
        break;
      case Place::Rom:
        e.add(ozuStoreLiteralF(TABLATsym, 0, 0, kind, value, sym, sym_off, i, line, file))(izu_TBLWTPOSTINC());
        break;
      default:
        // Selected once at byte 0 for the whole object.
        if (i == 0 && dst_banked) banksel(e, dst, dst_off);
        e.add(ozuStoreLiteralF(dst, dst_off + i, dst_banked, kind, value, sym, sym_off, i, line, file));
        break;
    }
  }
  return e.list();
}

ocode* ozuNegateLong(int n, symbol_t* sym, int32_t off, int banked, long line, const char* file) {
  Emit e(line, file);
  // W stays 0 throughout, so each ADDWFC adds nothing but the carry. NEGF sets the carry only for
  // a zero byte: 0x0100 has low byte 0, which stays 0 with carry, and the next byte 0x01 becomes
  // 0xFE + 1 = 0xFF, giving 0xFF00.
  e(izu_MOVLW(0));
  switch (place_of(sym)) {
    case Place::Fsr0:
      e(izu_NEGF(POSTINC0sym, 0));
      for (int i = 1; i < n; ++i) {
        // COMF doesn't change the carry, so the one from the byte below reaches ADDWFC. The top
        // byte is worked through INDF0 without a step, leaving n - 1 steps to undo.
        e(izu_opWF(COMF, INDF0sym, 0, 1))(izu_opWF(ADDWFC, i == n - 1 ? INDF0sym : POSTINC0sym, 0, 1));
      }
      // Returns FSR0 to the low byte: for n = 3 there were two steps up, hence two back.
      for (int i = 1; i < n; ++i) e(izu_opWF(MOVF, POSTDEC0sym, 0, 1));
      break;
    case Place::Rom:
      e(izu_TBLRD())(izu_NEGF(TABLATsym, 0))(izu_TBLWTPOSTINC());
      for (int i = 1; i < n; ++i) {
        e(izu_TBLRD())(izu_opWF(COMF, TABLATsym, 0, 1))(izu_opWF(ADDWFC, TABLATsym, 0, 1));
        // The top byte is written without a step, so the n - 1 reads that follow bring TBLPTR back
        // to the low byte.
        e(i == n - 1 ? izu_TBLWT() : izu_TBLWTPOSTINC());
      }
      for (int i = 1; i < n; ++i) e(izu_TBLRDPOSTDEC());
      break;
    default:
      if (banked) banksel(e, sym, off);
      e(izu_NEGF(sym, off));
      for (int i = 1; i < n; ++i) {
        if (banked) banksel(e, sym, off);
        e(izu_opWF(COMF, sym, off + i, 1))(izu_opWF(ADDWFC, sym, off + i, 1));
      }
      break;
  }
  return e.list();
}

ocode* ozuBumpFarRomPointer(int32_t amount, long line, const char* file) {
  // Reduced modulo 2^24, so a negative amount moves the pointer back: -1 becomes 0xFFFFFF and is
  // added as three bytes of 0xFF.
  const uint32_t k = static_cast<uint32_t>(amount) & 0xFFFFFFu;
  const int32_t lo = byte_of(k, 0);
  const int32_t mid = byte_of(k, 1);
  const int32_t hi = byte_of(k, 2);
  Emit e(line, file);
  // INCF saves the MOVLW for a value of 1 and sets the carry just as ADDWF does, so an ADDWFC may
  // follow either form.
  auto add = [&](int32_t value, symbol_t* reg, int32_t reg_off) {
    if (value == 1)
      e(izu_opWF(INCF, reg, reg_off, 1));
    else
      e(izu_MOVLW(value))(izu_opWF(ADDWF, reg, reg_off, 1));
  };
  // The upper bytes are added even when they are zero, because the low byte may carry out. A zero
  // low byte can't, so the addition then starts higher: 0x010000 is a single INCF of the upper
  // byte, and an amount of 0 emits nothing.
  if (lo != 0) {
    add(lo, TBLPTRLsym, 0);
    e(izu_MOVLW(mid))(izu_opWF(ADDWFC, TBLPTRLsym, 1, 1))(izu_MOVLW(hi))(izu_opWF(ADDWFC, TBLPTRLsym, 2, 1));
  } else if (mid == 0) {
    if (k != 0) add(hi, TBLPTRLsym, 2);
  } else {
    add(mid, TBLPTRLsym, 1);
    e(izu_MOVLW(hi))(izu_opWF(ADDWFC, TBLPTRLsym, 2, 1));
  }
  return e.list();
}

// Shifts.

namespace {

void s_load_count(Emit& e, symbol_t* count, int32_t count_off, int count_banked) {
  // A count already in W is used as it is; this is how the constant forms hand theirs over.
  if (count != WREGsym) e.add(ozuLoadW(count, count_off, count_banked, e.line(), e.file()));
}

// One pass of a left shift by one bit over the n bytes.
void s_shl_pass(Emit& e, int n, symbol_t* dst, int32_t dst_off) {
  // Works from the low byte up, each RLCF passing its top bit through the carry to the next byte.
  // The pass is 2n words behind FSR0, 4n through TBLPTR and n + 1 for a variable. The callers'
  // branch distances are built on these lengths, so adding or removing an instruction here means
  // changing them too. Both pointers end at the low byte.
  switch (place_of(dst)) {
    case Place::Fsr0:
      e(izu_BCF(STATUSsym, 0, 0))(izu_opWF(RLCF, INDF0sym, 0, 1));
      // The index load destroys W, so a loop count can't be kept there in this form.
      for (int j = 1; j < n; ++j) e(izu_MOVLW(j))(izu_opWF(RLCF, PLUSW0sym, 0, 1));
      break;
    case Place::Rom:
      e(izu_BCF(STATUSsym, 0, 0));
      for (int j = 0; j < n; ++j) {
        e(izu_TBLRD())(izu_opWF(RLCF, TABLATsym, 0, 1));
        e(j == n - 1 ? izu_TBLWT() : izu_TBLWTPOSTINC());
      }
      for (int j = 1; j < n; ++j) e(izu_TBLRDPOSTDEC());
      break;
    default:
      e(izu_BCF(STATUSsym, 0, 0));
      for (int j = 0; j < n; ++j) e(izu_opWF(RLCF, dst, dst_off + j, 1));
      break;
  }
}

// One pass of a right shift by one bit: the top bit from the carry (zero
// fill) or from the sign (`RLCF top,W` first).
void s_shr_pass(Emit& e, bool is_signed, int n, symbol_t* dst, int32_t dst_off) {
  // Works from the top byte down, each RRCF passing its low bit on through the carry. Behind FSR0
  // the pass takes 2n words, one more if signed; through TBLPTR 4n - 1 and for a variable n + 1
  // either way. The callers' branch distances depend on this. A signed pass overwrites W with its
  // RLCF.
  const int t = n - 1;
  switch (place_of(dst)) {
    case Place::Fsr0:
      if (is_signed)
        e(izu_MOVLW(t))(izu_opWF(RLCF, PLUSW0sym, 0, 0));
      else
        e(izu_BCF(STATUSsym, 0, 0));
      for (int j = t; j >= 1; --j) e(izu_MOVLW(j))(izu_opWF(RRCF, PLUSW0sym, 0, 1));
      e(izu_opWF(RRCF, INDF0sym, 0, 1));
      break;
    case Place::Rom:
      // The pre-increment read loads the byte it arrives at, so after the last step TABLAT already
      // holds the top byte and needs no further read.
      for (int j = 0; j < t; ++j) e(izu_TBLRDPREINC());
      if (is_signed)
        e(izu_opWF(RLCF, TABLATsym, 0, 0));
      else
        e(izu_BCF(STATUSsym, 0, 0));
      e(izu_opWF(RRCF, TABLATsym, 0, 1))(izu_TBLWTPOSTDEC());
      for (int j = t - 1; j >= 0; --j) {
        e(izu_TBLRD())(izu_opWF(RRCF, TABLATsym, 0, 1));
        // No step on the last write, so TBLPTR ends at the low byte, ready for another pass.
        e(j == 0 ? izu_TBLWT() : izu_TBLWTPOSTDEC());
      }
      break;
    default:
      if (is_signed)
        e(izu_opWF(RLCF, dst, dst_off + t, 0));
      else
        e(izu_BCF(STATUSsym, 0, 0));
      for (int j = t; j >= 0; --j) e(izu_opWF(RRCF, dst, dst_off + j, 1));
      break;
  }
}

}  // namespace

// Shifts dst left by one bit per pass until the count runs out. The test is at the end of the
// loop, so without count_check the caller must guarantee a nonzero count; 0 would wrap and run 256
// passes.
ocode* ozuSHLLongA(int n, int count_check, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* count,
                   int32_t count_off, int count_banked, long line, const char* file) {
  Emit e(line, file);
  s_load_count(e, count, count_off, count_banked);
  const Place place = place_of(dst);
  const bool bank = place == Place::Var && dst_banked != 0;
  if (count_check) {
    // Takes the count modulo 32, so 33 shifts by 1 and 32 leaves the value unchanged.
    e(izu_ANDLW(31));
    // Distances are counted in words from the branch itself. For an unbanked variable with n = 4
    // the pass is 5 words, then DECF and BNZ, so the first word after the loop is at 8 = n + 4.
    // The bank selection adds one.
    bz(e, place == Place::Fsr0 ? 2 * n + 4 : place == Place::Rom ? 4 * n + 3 : n + 4 + (bank ? 1 : 0));
  }
  switch (place) {
    case Place::Fsr0:
      // The pass needs W for its indexes, so the count is kept in the byte FSR1 points at, which
      // must be free for use.
      e(izu_MOVWF(INDF1sym, 0));
      s_shl_pass(e, n, dst, dst_off);
      e(izu_opWF(DECF, INDF1sym, 0, 1));
      bnz(e, -(2 * n + 1));
      break;
    case Place::Rom:
      s_shl_pass(e, n, dst, dst_off);
      e(izu_opWF(DECF, WREGsym, 0, 1));
      bnz(e, -(4 * n + 1));
      break;
    default:
      // Placed ahead of the loop: the backward branch of n + 2 words returns to the start of the
      // pass, after this selection.
      if (bank) banksel(e, dst, dst_off);
      s_shl_pass(e, n, dst, dst_off);
      e(izu_opWF(DECF, WREGsym, 0, 1));
      bnz(e, -(n + 2));
      break;
  }
  return e.list();
}

ocode* ozuSHLLongA_Iconst(int n, symbol_t* dst, int32_t dst_off, int dst_banked, uint32_t count, long line,
                          const char* file) {
  // Also catches a negative count, which arrives as a large unsigned value. The null list means
  // that no code is emitted and the destination stays as it was.
  if (count == 0 || count >= 8u * static_cast<uint32_t>(n)) return nullptr;
  Emit e(line, file);
  const Place place = place_of(dst);
  if (count == 1) {
    if (place == Place::Var && dst_banked) banksel(e, dst, dst_off);
    if (place == Place::Rom) {
      // The first read comes before the carry is cleared.
      e(izu_TBLRD())(izu_BCF(STATUSsym, 0, 0))(izu_opWF(RLCF, TABLATsym, 0, 1));
      e(n == 1 ? izu_TBLWT() : izu_TBLWTPOSTINC());
      for (int j = 1; j < n; ++j) {
        e(izu_TBLRD())(izu_opWF(RLCF, TABLATsym, 0, 1));
        e(j == n - 1 ? izu_TBLWT() : izu_TBLWTPOSTINC());
      }
      for (int j = 1; j < n; ++j) e(izu_TBLRDPOSTDEC());
    } else {
      s_shl_pass(e, n, dst, dst_off);
    }
    return e.list();
  }
  if (count == 8) {
    // The byte moves through a pointer below are written out for exactly three or four bytes; the
    // variable form works for other sizes too.
    if (place != Place::Var && n != 3 && n != 4) _assert("n == 3 || n == 4", "genzu-24", __LINE__);
    switch (place) {
      case Place::Fsr0:
        // W and PRODH carry the displaced bytes upward.
        e(izu_opWF(MOVF, INDF0sym, 0, 0))(izu_CLRF(POSTINC0sym, 0));
        movff(e, INDF0sym, 0, PRODLsym, 1);
        e(izu_MOVWF(POSTINC0sym, 0));
        if (n == 4) {
          e(izu_opWF(MOVF, INDF0sym, 0, 0));
          movff(e, PRODLsym, 1, POSTINC0sym, 0);
          e(izu_MOVWF(INDF0sym, 0));
        } else {
          movff(e, PRODLsym, 1, POSTINC0sym, 0);
        }
        // Back to the low byte, as every other form leaves FSR0.
        for (int j = 0; j < 3; ++j) e(izu_opWF(MOVF, POSTDEC0sym, 0, 1));
        break;
      case Place::Rom:
        // The same exchange as behind FSR0, but each byte has to be read into TABLAT before it is
        // replaced.
        e(izu_TBLRD())(izu_opWF(MOVF, TABLATsym, 0, 0))(izu_CLRF(TABLATsym, 0))(izu_TBLWTPOSTINC());
        e(izu_TBLRD());
        movff(e, TABLATsym, 0, PRODLsym, 1);
        e(izu_MOVWF(TABLATsym, 0))(izu_TBLWTPOSTINC());
        if (n == 4) {
          e(izu_TBLRD())(izu_opWF(MOVF, TABLATsym, 0, 0));
          movff(e, PRODLsym, 1, TABLATsym, 0);
          e(izu_TBLWTPOSTINC())(izu_MOVWF(TABLATsym, 0));
        } else {
          movff(e, PRODLsym, 1, TABLATsym, 0);
        }
        e(izu_TBLWT());
        // Back to the low byte, as every other form leaves TBLPTR.
        for (int j = 1; j < n; ++j) e(izu_TBLRDPOSTDEC());
        break;
      default:
        // From the top down, so that each byte is read before it is overwritten. MOVFF needs no
        // bank, but the CLRF that follows does.
        for (int j = n - 1; j >= 1; --j) movff(e, dst, dst_off + j - 1, dst, dst_off + j);
        if (dst_banked) banksel(e, dst, dst_off);
        e(izu_CLRF(dst, dst_off));
        break;
    }
    return e.list();
  }
  e(izu_MOVLW(static_cast<int32_t>(count)));
  // No check is needed, as the count is known here to lie between 2 and 8n - 1.
  e.add(ozuSHLLongA(n, 0, dst, dst_off, dst_banked, WREGsym, 0, 0, line, file));
  return e.list();
}

// The counterpart of ozuSHLLongA, with the same rule for a zero count when count_check is off. The
// sign term in the distances stands for one extra word in signed shifts.
ocode* ozuSHRLongA(int is_signed, int n, int count_check, symbol_t* dst, int32_t dst_off, int dst_banked,
                   symbol_t* count, int32_t count_off, int count_banked, long line, const char* file) {
  Emit e(line, file);
  s_load_count(e, count, count_off, count_banked);
  const Place place = place_of(dst);
  const bool bank = place == Place::Var && dst_banked != 0;
  const int sign = is_signed ? 1 : 0;
  if (count_check) {
    e(izu_ANDLW(31));
    // The sign word is the longer pass behind FSR0, and the MOVWF that saves the count in the
    // other two forms. With n = 3 through TBLPTR and signed: MOVWF, 11 words of pass, DECF and BNZ
    // put the exit at 15.
    bz(e, place == Place::Fsr0  ? 2 * n + 4 + sign
          : place == Place::Rom ? 4 * n + 2 + sign
                                : n + 4 + sign + (bank ? 1 : 0));
  }
  switch (place) {
    case Place::Fsr0:
      e(izu_MOVWF(INDF1sym, 0));
      s_shr_pass(e, is_signed, n, dst, dst_off);
      e(izu_opWF(DECF, INDF1sym, 0, 1));
      bnz(e, -(2 * n + 1 + sign));
      break;
    case Place::Rom:
      // A signed pass loses W to its RLCF, so the count moves to the byte at FSR1; an unsigned
      // pass leaves W free to hold it.
      if (is_signed) e(izu_MOVWF(INDF1sym, 0));
      s_shr_pass(e, is_signed, n, dst, dst_off);
      e(izu_opWF(DECF, is_signed ? INDF1sym : WREGsym, 0, 1));
      bnz(e, -(4 * n));
      break;
    default:
      if (bank) banksel(e, dst, dst_off);
      if (is_signed) e(izu_MOVWF(INDF1sym, 0));
      s_shr_pass(e, is_signed, n, dst, dst_off);
      e(izu_opWF(DECF, is_signed ? INDF1sym : WREGsym, 0, 1));
      bnz(e, -(n + 2));
      break;
  }
  return e.list();
}

// Same limits as the left shift, but with no special form for 8: any count above 1 runs the loop.
ocode* ozuSHRLongA_Iconst(int is_signed, int n, symbol_t* dst, int32_t dst_off, int dst_banked, uint32_t count,
                          long line, const char* file) {
  if (count == 0 || count >= 8u * static_cast<uint32_t>(n)) return nullptr;
  Emit e(line, file);
  if (count == 1) {
    if (place_of(dst) == Place::Var && dst_banked) banksel(e, dst, dst_off);
    s_shr_pass(e, is_signed != 0, n, dst, dst_off);
    return e.list();
  }
  e(izu_MOVLW(static_cast<int32_t>(count)));
  e.add(ozuSHRLongA(is_signed, n, 0, dst, dst_off, dst_banked, WREGsym, 0, 0, line, file));
  return e.list();
}

namespace {

// The count into W modulo 32, and the copy of the source into the
// destination variable, byte 0 first (MOVFF leaves Z as ANDLW set it). A
// destination that is TBLPTR itself, read through by the source, takes its
// low bytes from PRODL:PRODH once the last byte is read.
void s_shift_prologue(Emit& e, int n, symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off,
                      symbol_t* count, int32_t count_off, int count_banked) {
  // The count is fetched before the copy, so it is still right if the copy overwrites the object
  // it came from. W and Z must then survive up to the caller's BZ.
  s_load_count(e, count, count_off, count_banked);
  e(izu_ANDLW(31));
  // Mirrors s_copy_staged with the roles changed: here it is the source that is read through the
  // pointer being replaced.
  const bool staged = place_of(src) == Place::Rom && dst == TBLPTRLsym && n <= 3;
  for (int i = 0; i < n; ++i) {
    const bool stage = staged && i < n - 1;
    symbol_t* const to = stage ? PRODLsym : dst;
    const int32_t to_off = stage ? i : dst_off + i;
    switch (place_of(src)) {
      case Place::Fsr0: movff(e, POSTINC0sym, 0, to, to_off); break;
      case Place::Rom:
        e(izu_TBLRDPOSTINC());
        movff(e, TABLATsym, 0, to, to_off);
        break;
      default: movff(e, src, src_off + i, to, to_off); break;
    }
  }
  if (staged)
    for (int i = 0; i < n - 1; ++i) movff(e, PRODLsym, i, dst, dst_off + i);
}

}  // namespace

// Copies src to dst and shifts it there, so a count of 0 modulo 32 skips the loop with the plain
// copy in place. The branch distances fit the one-word-per-byte pass, so dst must not lie behind
// FSR0 or TBLPTR. A null dst emits nothing.
ocode* ozuSHLLong(int n, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off, int,
                  symbol_t* count, int32_t count_off, int count_banked, long line, const char* file) {
  if (dst == nullptr) return nullptr;
  Emit e(line, file);
  s_shift_prologue(e, n, dst, dst_off, src, src_off, count, count_off, count_banked);
  bz(e, n + 4 + (dst_banked ? 1 : 0));
  if (dst_banked) banksel(e, dst, dst_off);
  s_shl_pass(e, n, dst, dst_off);
  e(izu_opWF(DECF, WREGsym, 0, 1));
  // Returns to the start of the pass, past the bank selection: DECF and n + 1 words of pass lie
  // before the branch.
  bnz(e, -(n + 2));
  return e.list();
}

// Takes n before is_signed, the reverse of ozuSHRLongA; both are int, so swapped arguments would
// compile. As in ozuSHLLong, dst has to be directly addressable.
ocode* ozuSHRLong(int n, int is_signed, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src,
                  int32_t src_off, int, symbol_t* count, int32_t count_off, int count_banked, long line,
                  const char* file) {
  if (dst == nullptr) return nullptr;
  Emit e(line, file);
  s_shift_prologue(e, n, dst, dst_off, src, src_off, count, count_off, count_banked);
  bz(e, n + 4 + (is_signed ? 1 : 0) + (dst_banked ? 1 : 0));
  if (dst_banked) banksel(e, dst, dst_off);
  // Saves the count from the signed pass, which overwrites W. It stands before the loop and
  // accounts for the sign word in the forward distance, but not in the backward one.
  if (is_signed) e(izu_MOVWF(INDF1sym, 0));
  s_shr_pass(e, is_signed != 0, n, dst, dst_off);
  e(izu_opWF(DECF, is_signed ? INDF1sym : WREGsym, 0, 1));
  bnz(e, -(n + 2));
  return e.list();
}
