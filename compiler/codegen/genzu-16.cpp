// Emission templates of 16-bit values.

#include "compiler/codegen/genzu-16.h"

#include "compiler/codegen/genemit.h"
#include "compiler/front/runstate.h"
#include "compiler/selector/brg.h"
#include "compiler/translate/pcodell.h"

using namespace codegen;

namespace {

// Builds the instruction lists for 16-bit arithmetic, moves, shifts and pointer steps on an 8-bit
// machine, one byte at a time. Arithmetic takes the low byte first and hands its carry to the high
// byte; right shifts run the other way. The place of the destination picks the form: direct
// access, FSR0 or the table pointer, where the pointer goes out to the high byte and comes back to
// the low one. Constant forms look for cheaper sequences first and may return a null list when
// nothing has to be emitted. W is the common scratch register.
void s_check_size(int dstsize) {
  if (dstsize != 1 && dstsize != 2) _assert("dstsize == 1 || dstsize == 2", "genzu-16", __LINE__);
}

void s_check_cop(int cop) {
  // A range test, so it depends on the accepted operator codes being numbered without strangers
  // between B_ADD and B_XOR.
  if (cop < B_ADD || cop > B_XOR) _assert("valid operator code", "genzu-16", __LINE__);
}

// The body shared by ozuopLiteral16 and ozuopGconst16: `load_low` and
// `load_high` put the constant's bytes into W; `low_only` is the low-byte
// shortcut that only loads the source.
template <typename LoadLow, typename LoadHigh>
ocode* s_op_constant16(int cop, int dstsize, symbol_t* dst, int32_t dst_off, int dst_banked, bool low_only,
                       LoadLow load_low, LoadHigh load_high, symbol_t* src, int32_t src_off, int src_banked,
                       long line, const char* file) {
  s_check_size(dstsize);
  s_check_cop(cop);
  // With the same symbol and offset on both sides the operation writes its result straight back to
  // the register (d = 1), and the separate store from W is dropped.
  const bool in_place = dst != nullptr && dst == src && dst_off == src_off;
  const int d = in_place ? 1 : 0;
  Emit e(line, file);
  // The low byte passes through unchanged here, so no constant is loaded. The high byte still gets
  // the full operation below: x & 255 copies the low byte and ANDs the high byte with 0.
  if (low_only) {
    if (src_banked) banksel(e, src, src_off);
    e(izu_opWF(MOVF, src, src_off, 0));
  } else {
    load_low(e);
    if (src_banked) banksel(e, src, src_off);
    e(izu_opWF(cop_opcode(cop, false), src, src_off, d));
  }
  if (dst != nullptr && !in_place) {
    if (dst_banked) banksel(e, dst, dst_off);
    e.add(ozuMovWF(dst, dst_off, dst_banked, line, file));
  }
  if (dstsize == 2) {
    // Loading W, selecting a bank and storing W leave the carry flag alone, so the carry of the
    // low-byte ADDWF is still there for the ADDWFC below. An instruction that changes carry must
    // not be put in between.
    load_high(e);
    if (src_banked) banksel(e, src, src_off);
    e(izu_opWF(cop_opcode(cop, true), src, src_off + 1, d));
    if (dst != nullptr && !in_place) {
      if (dst_banked) banksel(e, dst, dst_off + 1);
      e.add(ozuMovWF(dst, dst_off + 1, dst_banked, line, file));
    }
  }
  return e.list();
}

}  // namespace

ocode* ozuopLiteral16(int cop, int dstsize, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t literal,
                      symbol_t* src, int32_t src_off, int src_banked, long line, const char* file) {
  const uint32_t value = static_cast<uint32_t>(literal);
  return s_op_constant16(
      cop, dstsize, dst, dst_off, dst_banked, cop == B_AND && literal == 255,
      [&](Emit& e) { e(izu_MOVLW(byte_of(value, 0))); }, [&](Emit& e) { e(izu_MOVLW(byte_of(value, 1))); }, src,
      src_off, src_banked, line, file);
}

ocode* ozuopGconst16(int cop, int dstsize, symbol_t* dst, int32_t dst_off, int dst_banked, int kind, int32_t value,
                     symbol_t* sym, int32_t sym_off, symbol_t* src, int32_t src_off, int src_banked, long line,
                     const char* file) {
  // The test on value is limited to plain integers; the other kinds also hand a symbol and an
  // offset to the loader, so value alone does not tell their low byte. With x | 0x1200 the low
  // byte is just copied and the high byte is ORed with 0x12.
  const bool low_only = cop == B_OR && kind == GCNST_INTEGER && byte_of(static_cast<uint32_t>(value), 0) == 0;
  return s_op_constant16(
      cop, dstsize, dst, dst_off, dst_banked, low_only,
      [&](Emit& e) { e.add(ozuLoadLiteralW(kind, value, sym, sym_off, line, file)); },
      [&](Emit& e) { e.add(ozuLoadLiteralHighW(kind, value, sym, sym_off, line, file)); }, src, src_off,
      src_banked, line, file);
}

// Loads a byte of a into W, combines it with the same byte of b and stores W, low byte first. A
// null dst skips the stores and leaves the result in W.
ocode* ozuopF16(int cop, int dstsize, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* a, int32_t a_off,
                int a_banked, symbol_t* b, int32_t b_off, int b_banked, long line, const char* file) {
  s_check_size(dstsize);
  s_check_cop(cop);
  Emit e(line, file);
  // A result that becomes FSR0 while FSR0 is still being read: the low byte
  // waits in the free byte at the stack pointer until both bytes are read.
  const bool parked = (a == POSTINC0sym || b == POSTINC0sym) && (dst == FSR0Lsym || dst == FSR0Hsym);
  symbol_t* store = parked ? INDF1sym : dst;
  int32_t store_off = parked ? 0 : dst_off;
  const int store_banked = parked ? 0 : dst_banked;
  e.add(ozuLoadW(a, a_off, a_banked, line, file));
  if (b_banked) banksel(e, b, b_off);
  e(izu_opWF(cop_opcode(cop, false), b, b_off, 0));
  if (store != nullptr) {
    if (store_banked) banksel(e, store, store_off);
    e.add(ozuMovWF(store, store_off, store_banked, line, file));
  }
  // The low byte now sits at INDF1. The high byte can go directly to FSR0H, because both operands
  // have been read by the time it is stored; the low byte follows from INDF1 at the very end.
  if (parked) {
    store = FSR0Lsym;
    store_off = 0;
  }
  if (dstsize == 2) {
    e.add(ozuLoadW(a, a_off + 1, a_banked, line, file));
    if (b_banked) banksel(e, b, b_off);
    // POSTINC0 has already stepped to the next byte by itself, so its offset stays the same.
    // POSTDEC1 as a destination is treated alike below.
    e(izu_opWF(cop_opcode(cop, true), b, b == POSTINC0sym ? b_off : b_off + 1, 0));
    if (store != nullptr) {
      const int32_t high = store == POSTDEC1sym ? store_off : store_off + 1;
      if (store_banked) banksel(e, store, high);
      e.add(ozuMovWF(store, high, store_banked, line, file));
    }
  }
  if (parked) movff(e, INDF1sym, 0, FSR0Lsym, 0);
  return e.list();
}

// Keeps the low 16 bits of the product: a0*b0 plus the low bytes of a1*b0 and a0*b1 added into the
// high byte. With a = 0x0203 and b = 0x0405 that is 15, 10 and 12, so the low byte is 0x0F, the
// high byte 22 = 0x16 and the result 0x160F.
ocode* ozuMul16(symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* a, int32_t a_off, symbol_t* b,
                int32_t b_off, long line, const char* file) {
  Emit e(line, file);
  auto bank = [&](symbol_t* s, int32_t o) {
    if (dst_banked) banksel(e, s, o);
  };
  auto to_w = [&](symbol_t* s, int32_t o) { movff(e, s, o, WREGsym, 0); };
  if (dst == b && dst_off == b_off) {
    // The destination is also a factor, so the order matters. Its high byte is needed for one
    // product only and is overwritten first; its low byte is needed for two and is replaced last,
    // after which PRODH is added to the high byte.
    to_w(dst, dst_off + 1);
    e(izu_MULWF(a, a_off));
    movff(e, PRODLsym, 0, dst, dst_off + 1);
    to_w(dst, dst_off);
    e(izu_MULWF(a, a_off + 1))(izu_opWF(MOVF, PRODLsym, 0, 0));
    bank(dst, dst_off + 1);
    e(izu_opWF(ADDWF, dst, dst_off + 1, 1));
    to_w(dst, dst_off);
    bank(a, a_off);
    e(izu_MULWF(a, a_off));
    movff(e, PRODLsym, 0, dst, dst_off);
    e(izu_opWF(MOVF, PRODLsym, 1, 0));
    bank(dst, dst_off + 1);
    e(izu_opWF(ADDWF, dst, dst_off + 1, 1));
  } else if (dst == a && dst_off == a_off) {
    // The mirror image of the case above, with a as the overwritten factor: high byte first, low
    // byte last. W is reloaded from b before each MULWF because the additions in between use it.
    to_w(b, b_off);
    e(izu_MULWF(dst, dst_off + 1));
    movff(e, PRODLsym, 0, dst, dst_off + 1);
    to_w(b, b_off + 1);
    e(izu_MULWF(dst, dst_off))(izu_opWF(MOVF, PRODLsym, 0, 0))(izu_opWF(ADDWF, dst, dst_off + 1, 1));
    to_w(b, b_off);
    e(izu_MULWF(dst, dst_off));
    movff(e, PRODLsym, 0, dst, dst_off);
    e(izu_opWF(MOVF, PRODLsym, 1, 0))(izu_opWF(ADDWF, dst, dst_off + 1, 1));
  } else {
    // The product itself as destination: the partial result waits on the
    // software stack while the multiplier is busy.
    const bool into_prod = dst == PRODLsym;
    auto add_high = [&] {
      if (into_prod) {
        // FSR1 rests on the high byte of the waiting result while the two cross products are
        // added, so INDF1 reaches it without moving the pointer.
        e(izu_opWF(ADDWF, INDF1sym, 0, 1));
      } else {
        bank(dst, dst_off + 1);
        e(izu_opWF(ADDWF, dst, dst_off + 1, 1));
      }
    };
    to_w(b, b_off);
    e(izu_MULWF(a, a_off));
    if (into_prod) {
      movff(e, PRODLsym, 0, POSTINC1sym, 0);
      movff(e, PRODLsym, 1, INDF1sym, 0);
    } else {
      movff(e, PRODLsym, 0, dst, dst_off);
      movff(e, PRODLsym, 1, dst, dst_off + 1);
    }
    e(izu_MULWF(a, a_off + 1))(izu_opWF(MOVF, PRODLsym, 0, 0));
    add_high();
    to_w(b, b_off + 1);
    bank(a, a_off);
    e(izu_MULWF(a, a_off))(izu_opWF(MOVF, PRODLsym, 0, 0));
    add_high();
    if (into_prod) {
      // Takes the high byte first and steps down to the low one, which undoes the single POSTINC1
      // above and leaves FSR1 where it began.
      movff(e, POSTDEC1sym, 0, PRODLsym, 1);
      movff(e, INDF1sym, 0, PRODLsym, 0);
    }
  }
  return e.list();
}

namespace {

// One byte of a source operand into W, in the way each place is read
// during a two-byte walk.
void s_load_source_byte(Emit& e, symbol_t* src, int32_t src_off, int src_banked, int i) {
  // Must be called for byte 0 and then byte 1: the pointer forms ignore i and rely on the step
  // made by the previous call. They leave the pointer two bytes further on, unlike the destination
  // walks, which return to the low byte.
  switch (place_of(src)) {
    case Place::Fsr0: e(izu_opWF(MOVF, POSTINC0sym, 0, 0)); break;
    case Place::Rom: e(izu_TBLRDPOSTINC())(izu_opWF(MOVF, TABLATsym, 0, 0)); break;
    default:
      if (src_banked) banksel(e, src, src_off);
      e(izu_opWF(MOVF, src, src_off + i, 0));
      break;
  }
}

// Performs dst = dst op src with the source byte in W and the destination as the register operand.
// The high opcode must be the one that takes in carry or borrow; the moves, table accesses and
// bank selects between the two operations do not disturb that flag.
ocode* s_compound16(int low_opcode, int high_opcode, symbol_t* dst, int32_t dst_off, int dst_banked,
                    symbol_t* src, int32_t src_off, int src_banked, long line, const char* file) {
  Emit e(line, file);
  switch (place_of(dst)) {
    case Place::Fsr0:
      if (src_banked) banksel(e, src, src_off);
      e(izu_opWF(MOVF, src, src_off, 0))(izu_opWF(low_opcode, POSTINC0sym, 0, 1));
      e(izu_opWF(MOVF, src, src_off + 1, 0))(izu_opWF(high_opcode, POSTDEC0sym, 0, 1));
      break;
    case Place::Rom:
      if (src_banked) banksel(e, src, src_off);
      // A byte in program memory cannot be operated on directly. It is read into TABLAT with the
      // pointer held still, changed there, and written back by the access that moves the pointer.
      e(izu_opWF(MOVF, src, src_off, 0))(izu_TBLRD())(izu_opWF(low_opcode, TABLATsym, 0, 1))(izu_TBLWTPOSTINC());
      e(izu_opWF(MOVF, src, src_off + 1, 0))(izu_TBLRD())(izu_opWF(high_opcode, TABLATsym, 0, 1))(
          izu_TBLWTPOSTDEC());
      break;
    default:
      for (int i = 0; i < 2; ++i) {
        s_load_source_byte(e, src, src_off, src_banked, i);
        // Chosen again for each byte, since fetching the source may have selected another bank.
        if (dst_banked) banksel(e, dst, dst_off);
        e(izu_opWF(i == 0 ? low_opcode : high_opcode, dst, dst_off + i, 1));
      }
      break;
  }
  return e.list();
}

// The two bytes of a 16-bit destination worked on one at a time: `body`
// emits the operation on the register it is given; the place adds the
// pointer steps and table accesses around it.
struct Byte16 {
  // Refers to the caller's list, so skip and apply append to the sequence that the caller is
  // building, in call order.
  Emit& e;
  symbol_t* dst;
  int32_t dst_off;
  int dst_banked;

  // The pointer moves on over a byte left as it is.
  void skip(int i) const {
    switch (place_of(dst)) {
      // Writes the byte back to itself just to step FSR0: forward over byte 0, back over byte 1.
      // MOVF does not change carry, and W is kept. A directly addressed destination needs no step.
      case Place::Fsr0: e(izu_opWF(MOVF, i == 0 ? POSTINC0sym : POSTDEC0sym, 0, 1)); break;
      case Place::Rom: e(i == 0 ? izu_TBLRDPOSTINC() : izu_TBLRDPOSTDEC()); break;
      default: break;
    }
  }
  // Emits `make` applied to the register of byte i. `needs_read` is false
  // for CLRF and SETF, which need no table read before them.
  template <typename Make>
  void apply(int i, bool needs_read, Make make) const {
    switch (place_of(dst)) {
      case Place::Fsr0: e(make(i == 0 ? POSTINC0sym : POSTDEC0sym, 0)); break;
      case Place::Rom:
        // For a read-modify-write operation TABLAT must first hold the current byte. W may already
        // carry the constant at this point, and neither TBLRD nor a bank select disturbs it.
        if (needs_read) e(izu_TBLRD());
        e(make(TABLATsym, 0))(i == 0 ? izu_TBLWTPOSTINC() : izu_TBLWTPOSTDEC());
        break;
      default:
        if (dst_banked) banksel(e, dst, dst_off);
        e(make(dst, dst_off + i));
        break;
    }
  }
};

}  // namespace

ocode* ozucop16A(int cop, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off,
                 int src_banked, long line, const char* file) {
  s_check_cop(cop);
  return s_compound16(cop_opcode(cop, false), cop_opcode(cop, true), dst, dst_off, dst_banked, src, src_off,
                      src_banked, line, file);
}

ocode* ozuSUB16A(symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off, int src_banked,
                 long line, const char* file) {
  // SUBWF computes register minus W, so having the source in W gives dst - src; SUBWFB also takes
  // off the borrow of the low byte.
  return s_compound16(SUBWF, SUBWFB, dst, dst_off, dst_banked, src, src_off, src_banked, line, file);
}

// Picks the shortest instruction for each constant byte on its own, so x | 0x01FF becomes SETF on
// the low byte and BSF of bit 0 on the high byte. Only the low 16 bits of the constant count, and
// a constant that changes nothing gives a null list.
ocode* ozucop16A_Iconst(int cop, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t constant, long line,
                        const char* file) {
  s_check_cop(cop);
  const uint32_t k = static_cast<uint32_t>(constant) & 0xFFFFu;
  if ((cop != B_AND && k == 0) || (cop == B_AND && k == 0xFFFF)) return nullptr;
  Emit e(line, file);
  Byte16 bytes{e, dst, dst_off, dst_banked};
  // Becomes true once an operation has been emitted that can leave a carry for the high byte.
  // Adding 0x0300 skips the low byte and uses a plain ADDWF for the 3; adding 0x0001 increments
  // the low byte and must still add 0 with carry to the high byte.
  bool chain = false;
  for (int i = 0; i < 2; ++i) {
    const int32_t x = byte_of(k, i);
    const bool left_alone = ((cop == B_OR || cop == B_XOR) && x == 0) || (cop == B_AND && x == 0xFF) ||
                            (cop == B_ADD && x == 0 && !chain);
    if (left_alone) {
      bytes.skip(i);
      continue;
    }
    // A result of zero or more is used as the number of the single set bit, or below of the single
    // clear bit, that BSF, BTG or BCF works on. Bytes of 0 and 0xFF that would confuse the test
    // are dealt with by earlier branches.
    const int one_set = log2(x);
    const int one_clear = log2(~x & 0xFF);
    if (cop == B_OR && x == 0xFF) {
      bytes.apply(i, false, [](symbol_t* s, int32_t o) { return izu_SETF(s, o); });
    } else if (cop == B_XOR && x == 0xFF) {
      bytes.apply(i, true, [](symbol_t* s, int32_t o) { return izu_opWF(COMF, s, o, 1); });
    } else if (cop == B_AND && x == 0) {
      bytes.apply(i, false, [](symbol_t* s, int32_t o) { return izu_CLRF(s, o); });
    } else if (cop == B_ADD && x == 1 && !chain) {
      // INCF sets carry on this instruction set, so it can start a chain. It cannot take a carry
      // in, which is why a 1 in the high byte after a low-byte addition goes through ADDWFC
      // instead.
      bytes.apply(i, true, [](symbol_t* s, int32_t o) { return izu_opWF(INCF, s, o, 1); });
      chain = true;
    } else if (cop == B_OR && one_set >= 0) {
      bytes.apply(i, true, [one_set](symbol_t* s, int32_t o) { return izu_BSF(s, o, one_set); });
    } else if (cop == B_XOR && one_set >= 0) {
      bytes.apply(i, true, [one_set](symbol_t* s, int32_t o) { return izu_BTG(s, o, one_set); });
    } else if (cop == B_AND && one_clear >= 0) {
      bytes.apply(i, true, [one_clear](symbol_t* s, int32_t o) { return izu_BCF(s, o, one_clear); });
    } else {
      const int opcode = cop_opcode(cop, chain);
      e(izu_MOVLW(x));
      bytes.apply(i, true, [opcode](symbol_t* s, int32_t o) { return izu_opWF(opcode, s, o, 1); });
      chain = true;
    }
  }
  return e.list();
}

// Follows the scheme of the constant addition with borrow in place of carry. Subtracting 0x0100
// steps over the low byte and decrements the high one; subtracting 0x0001 is DECF on the low byte,
// then MOVLW 0 and SUBWFB on the high byte.
ocode* ozuSUB16A_Iconst(symbol_t* dst, int32_t dst_off, int dst_banked, int32_t constant, long line,
                        const char* file) {
  const uint32_t k = static_cast<uint32_t>(constant) & 0xFFFFu;
  if (k == 0) return nullptr;
  Emit e(line, file);
  Byte16 bytes{e, dst, dst_off, dst_banked};
  bool chain = false;
  for (int i = 0; i < 2; ++i) {
    const int32_t x = byte_of(k, i);
    if (x == 0 && !chain) {
      bytes.skip(i);
    } else if (x == 1 && !chain) {
      bytes.apply(i, true, [](symbol_t* s, int32_t o) { return izu_opWF(DECF, s, o, 1); });
    } else {
      const int opcode = chain ? SUBWFB : SUBWF;
      e(izu_MOVLW(x));
      bytes.apply(i, true, [opcode](symbol_t* s, int32_t o) { return izu_opWF(opcode, s, o, 1); });
    }
    // Any byte that was worked on leaves a borrow state behind, DECF included, so the next byte
    // has to use SUBWFB even when its constant is 0.
    if (!(x == 0 && !chain)) chain = true;
  }
  return e.list();
}

// Tries the cheap forms in order: zero, a power of two, the negative of a power of two, then
// special low and high bytes, and last the general product. The order counts, as the later
// branches rely on the earlier ones having removed such values.
ocode* ozuMUL16A_Iconst(symbol_t* dst, int32_t dst_off, int dst_banked, int32_t constant, long line,
                        const char* file) {
  const uint32_t k = static_cast<uint32_t>(constant) & 0xFFFFu;
  const int32_t lo = byte_of(k, 0);
  const int32_t hi = byte_of(k, 1);
  if (k == 0) return ozuMOV16_Gconst(dst, dst_off, dst_banked, GCNST_INTEGER, 0, nullptr, 0, line, file);
  if (log2(k) >= 0) return ozuSHL16A_Iconst(dst, dst_off, dst_banked, static_cast<uint32_t>(log2(k)), line, file);
  // A constant such as 0xFFFC is -4: the value is negated and shifted left by 2. For 0xFFFF the
  // shift count is 0, the shift returns a null list and only the negation remains.
  const uint32_t negated = (0u - k) & 0xFFFFu;
  if (log2(negated) >= 0) {
    Emit e(line, file);
    e.add(ozuNegate16(dst, dst_off, dst_banked, line, file));
    e.add(ozuSHL16A_Iconst(dst, dst_off, dst_banked, static_cast<uint32_t>(log2(negated)), line, file));
    return e.list();
  }
  Emit e(line, file);
  symbol_t* work = dst;
  int32_t work_off = dst_off;
  int work_banked = dst_banked;
  // The multiplier overwrites PROD: a product destination is worked on in
  // FSR0L:FSR0H and copied back.
  const bool via_fsr0 = dst == PRODLsym && k != 0x0101;
  if (via_fsr0) {
    e.add(ozuMOV16(FSR0Lsym, 0, PRODLsym, 0, line, file));
    work = FSR0Lsym;
    work_off = 0;
    work_banked = 0;
  }
  const Place place = place_of(work);
  auto bank = [&] {
    if (work_banked) banksel(e, work, work_off);
  };
  // Only low byte times hi reaches the result, in the high byte. The low byte is read before it is
  // cleared: 0x0105 * 0x0300 stores 5*3 = 0x0F high and 0 low, giving 0x0F00.
  if (lo == 0) {
    if (place == Place::Rom) {
      e(izu_TBLRDPOSTINC())(izu_MOVLW(hi))(izu_MULWF(TABLATsym, 0));
      movff(e, PRODLsym, 0, TABLATsym, 0);
      e(izu_TBLWTPOSTDEC())(izu_CLRF(TABLATsym, 0))(izu_TBLWT());
    } else if (place == Place::Fsr0) {
      e(izu_MOVLW(hi))(izu_MULWF(POSTINC0sym, 0));
      movff(e, PRODLsym, 0, POSTDEC0sym, 0);
      e(izu_CLRF(INDF0sym, 0));
    } else {
      bank();
      e(izu_MOVLW(hi))(izu_MULWF(work, work_off));
      movff(e, PRODLsym, 0, work, work_off + 1);
      e(izu_CLRF(work, work_off));
    }
  } else if (lo == 1 && hi == 1) {
    // Multiplying by 0x0101 is x + (x << 8), so the low byte stays and is added to the high byte.
    if (place == Place::Rom) {
      e(izu_TBLRDPOSTINC())(izu_opWF(MOVF, TABLATsym, 0, 0))(izu_TBLRD())(izu_opWF(ADDWF, TABLATsym, 0, 1))(
          izu_TBLWTPOSTDEC());
    } else if (place == Place::Fsr0) {
      e(izu_opWF(MOVF, POSTINC0sym, 0, 0))(izu_opWF(ADDWF, POSTDEC0sym, 0, 1));
    } else {
      bank();
      e(izu_opWF(MOVF, work, work_off, 0))(izu_opWF(ADDWF, work, work_off + 1, 1));
    }
  } else if (lo == 1) {
    // The low byte stays as it is and low * hi is added to the high byte. hi is at least 2 here,
    // since constant 1 was taken as a power of two and 0x0101 just above.
    if (place == Place::Rom) {
      e(izu_TBLRDPOSTINC())(izu_MOVLW(hi))(izu_MULWF(TABLATsym, 0))(izu_opWF(MOVF, PRODLsym, 0, 0))(izu_TBLRD())(
          izu_opWF(ADDWF, TABLATsym, 0, 1))(izu_TBLWTPOSTDEC());
    } else if (place == Place::Fsr0) {
      e(izu_MOVLW(hi))(izu_MULWF(POSTINC0sym, 0))(izu_opWF(MOVF, PRODLsym, 0, 0))(
          izu_opWF(ADDWF, POSTDEC0sym, 0, 1));
    } else {
      bank();
      e(izu_MOVLW(hi))(izu_MULWF(work, work_off))(izu_opWF(MOVF, PRODLsym, 0, 0))(
          izu_opWF(ADDWF, work, work_off + 1, 1));
    }
  } else {
    const bool from_rom = place == Place::Rom;
    // The general walk visits both bytes several times, so the value is worked on in FSR0L:FSR0H
    // instead of through table accesses. TBLPTR is back on the low byte after this copy, ready for
    // the write at the end.
    if (from_rom) {
      e.add(ozuMOV16(FSR0Lsym, 0, work, work_off, line, file));
      work = FSR0Lsym;
      work_off = 0;
      work_banked = 0;
    }
    const bool fsr0 = place_of(work) == Place::Fsr0;
    // The registers of the low and high byte in each step of the walk.
    auto reg = [&](symbol_t* through, int byte) -> std::pair<symbol_t*, int32_t> {
      // Through FSR0 the given register makes the pointer step as a side effect, so the
      // instructions must use these registers in the order written below. For a direct operand the
      // step register is ignored and the byte offset is used.
      if (fsr0) return {through, 0};
      return {work, work_off + byte};
    };
    bank();
    e(izu_MOVLW(lo));
    auto [h1, h1o] = reg(PREINC0sym, 1);
    e(izu_MULWF(h1, h1o));
    auto [h2, h2o] = reg(POSTDEC0sym, 1);
    movff(e, PRODLsym, 0, h2, h2o);
    // The high byte already holds high * lo; low * hi is added now, while the low byte is still
    // the original. For hi = 1 the low byte itself is added, and for hi = 0 nothing is.
    if (k >= 512) {
      auto [l1, l1o] = reg(POSTINC0sym, 0);
      auto [h3, h3o] = reg(POSTDEC0sym, 1);
      e(izu_MOVLW(hi))(izu_MULWF(l1, l1o))(izu_opWF(MOVF, PRODLsym, 0, 0))(izu_opWF(ADDWF, h3, h3o, 1));
    } else if (hi == 1) {
      auto [l1, l1o] = reg(POSTINC0sym, 0);
      auto [h3, h3o] = reg(POSTDEC0sym, 1);
      e(izu_opWF(MOVF, l1, l1o, 0))(izu_opWF(ADDWF, h3, h3o, 1));
    }
    auto [l2, l2o] = reg(INDF0sym, 0);
    auto [l3, l3o] = reg(POSTINC0sym, 0);
    auto [h4, h4o] = reg(POSTDEC0sym, 1);
    // Last comes low * lo, whose upper half goes into the high byte. For 0x0102 * 0x0305 the high
    // byte runs 1*5 = 5, then +2*3 = 11, and the low byte becomes 2*5 = 10, so the result is
    // 0x0B0A.
    e(izu_MOVLW(lo))(izu_MULWF(l2, l2o));
    movff(e, PRODLsym, 0, l3, l3o);
    e(izu_opWF(MOVF, PRODLsym, 1, 0))(izu_opWF(ADDWF, h4, h4o, 1));
    if (from_rom) e.add(ozuMOV16(&TBLPTRDEREFsym, 0, FSR0Lsym, 0, line, file));
  }
  if (via_fsr0) e.add(ozuMOV16(PRODLsym, 0, FSR0Lsym, 0, line, file));
  return e.list();
}

// Shifts one bit per pass with the count in W. A caller that sets count_known_nonzero must be
// right: with a count of 0 the DECF would wrap to 255 and the loop would run 256 times.
ocode* ozuSHL16A(symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* count, int32_t count_off,
                 int count_banked, int count_known_nonzero, long line, const char* file) {
  Emit e(line, file);
  if (count != WREGsym) e.add(ozuLoadW(count, count_off, count_banked, line, file));
  const Place place = place_of(dst);
  if (!count_known_nonzero) {
    // Moves W onto itself only to set the zero flag for the branch.
    e(izu_opWF(MOVF, WREGsym, 0, 0));
    // The distance covers the whole loop and changes with its length. The direct loop has five
    // instructions, so 6 lands behind it; a bank select after the branch makes it 7, and the table
    // form has nine and takes 10.
    bz(e, place == Place::Rom ? 10 : (place == Place::Var && dst_banked) ? 7 : 6);
  }
  switch (place) {
    case Place::Fsr0:
      // Carry is cleared in every pass, because the low bit must receive 0 and DECF on W changes
      // carry as well. The loop branch therefore goes back to this BCF.
      e(izu_BCF(STATUSsym, 0, 0))(izu_opWF(RLCF, POSTINC0sym, 0, 1))(izu_opWF(RLCF, POSTDEC0sym, 0, 1));
      e(izu_opWF(DECF, WREGsym, 0, 1));
      bnz(e, -4);
      break;
    case Place::Rom:
      e(izu_BCF(STATUSsym, 0, 0))(izu_TBLRD())(izu_opWF(RLCF, TABLATsym, 0, 1))(izu_TBLWTPOSTINC());
      e(izu_TBLRD())(izu_opWF(RLCF, TABLATsym, 0, 1))(izu_TBLWTPOSTDEC())(izu_opWF(DECF, WREGsym, 0, 1));
      bnz(e, -8);
      break;
    default:
      // Stands before the point the loop returns to, so it is executed once; the same bank must
      // serve both bytes.
      if (dst_banked) banksel(e, dst, dst_off);
      e(izu_BCF(STATUSsym, 0, 0))(izu_opWF(RLCF, dst, dst_off, 1))(izu_opWF(RLCF, dst, dst_off + 1, 1));
      e(izu_opWF(DECF, WREGsym, 0, 1));
      bnz(e, -4);
      break;
  }
  return e.list();
}

namespace {

// Both bytes cleared: a shift by 16 or more.
ocode* s_clear16(symbol_t* dst, int32_t dst_off, int dst_banked, long line, const char* file) {
  Emit e(line, file);
  switch (place_of(dst)) {
    case Place::Fsr0: e(izu_CLRF(POSTINC0sym, 0))(izu_CLRF(POSTDEC0sym, 0)); break;
    case Place::Rom:
      e(izu_CLRF(TABLATsym, 0))(izu_TBLWTPOSTINC())(izu_CLRF(TABLATsym, 0))(izu_TBLWTPOSTDEC());
      break;
    default:
      if (dst_banked) banksel(e, dst, dst_off);
      e(izu_CLRF(dst, dst_off))(izu_CLRF(dst, dst_off + 1));
      break;
  }
  return e.list();
}

}  // namespace

ocode* ozuSHL16A_Iconst(symbol_t* dst, int32_t dst_off, int dst_banked, uint32_t count, long line,
                        const char* file) {
  // The count is cut to 16 bits first, so 65536 counts as 0 and emits nothing.
  const uint32_t n = count & 0xFFFFu;
  if (n == 0) return nullptr;
  if (n >= 16) return s_clear16(dst, dst_off, dst_banked, line, file);
  Emit e(line, file);
  // The count lies in 1 to 15 here, so the loop can do without its zero test. A shift by 8 needs
  // no loop: the low byte moves to the high one and is then cleared.
  if (n != 8) {
    e(izu_MOVLW(static_cast<int32_t>(n)));
    e.add(ozuSHL16A(dst, dst_off, dst_banked, WREGsym, 0, 0, 1, line, file));
    return e.list();
  }
  switch (place_of(dst)) {
    case Place::Fsr0:
      e(izu_opWF(MOVF, POSTINC0sym, 0, 0))(izu_MOVWF(POSTDEC0sym, 0))(izu_CLRF(INDF0sym, 0));
      break;
    // TABLAT carries the low byte from the read straight into the write at the high address; the
    // pointer is then back on the low byte for the final clear.
    case Place::Rom: e(izu_TBLRDPOSTINC())(izu_TBLWTPOSTDEC())(izu_CLRF(TABLATsym, 0))(izu_TBLWT()); break;
    default:
      movff(e, dst, dst_off, dst, dst_off + 1);
      if (dst_banked) banksel(e, dst, dst_off);
      e(izu_CLRF(dst, dst_off));
      break;
  }
  return e.list();
}

// Rotates the high byte first so that the bit it drops passes through carry into the low byte. The
// unsigned form clears carry beforehand, the signed form loads it with the sign.
ocode* ozuSHR16A(int is_signed, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* count,
                 int32_t count_off, int count_banked, long line, const char* file) {
  Emit e(line, file);
  if (count != WREGsym) e.add(ozuLoadW(count, count_off, count_banked, line, file));
  // Limits the count to 0 to 15, so 17 shifts by 1, and sets the zero flag for the branch that
  // skips the loop.
  e(izu_ANDLW(15));
  switch (place_of(dst)) {
    case Place::Fsr0:
      if (!is_signed) {
        bz(e, 7);
        e(izu_opWF(MOVF, PREINC0sym, 0, 1))(izu_BCF(STATUSsym, 0, 0))(izu_opWF(RRCF, POSTDEC0sym, 0, 1))(
            izu_opWF(RRCF, INDF0sym, 0, 1))(izu_opWF(DECF, WREGsym, 0, 1));
        bnz(e, -5);
      } else {
        bz(e, 7);
        // RLCF into W is there only to copy the sign bit into carry, from where RRCF puts it back
        // on top: 0x8004 becomes 0xC002. It destroys W, so the count is kept at INDF1 instead.
        e(izu_MOVWF(INDF1sym, 0))(izu_opWF(RLCF, PREINC0sym, 0, 0))(izu_opWF(RRCF, POSTDEC0sym, 0, 1))(
            izu_opWF(RRCF, INDF0sym, 0, 1))(izu_opWF(DECF, INDF1sym, 0, 1));
        bnz(e, -4);
      }
      break;
    case Place::Rom:
      if (!is_signed) {
        bz(e, 10);
        e(izu_BCF(STATUSsym, 0, 0))(izu_TBLRDPREINC())(izu_opWF(RRCF, TABLATsym, 0, 1))(izu_TBLWTPOSTDEC());
        e(izu_TBLRD())(izu_opWF(RRCF, TABLATsym, 0, 1))(izu_TBLWT())(izu_opWF(DECF, WREGsym, 0, 1));
      } else {
        bz(e, 11);
        e(izu_MOVWF(INDF1sym, 0))(izu_TBLRDPREINC())(izu_opWF(RLCF, TABLATsym, 0, 0))(
            izu_opWF(RRCF, TABLATsym, 0, 1))(izu_TBLWTPOSTDEC());
        e(izu_TBLRD())(izu_opWF(RRCF, TABLATsym, 0, 1))(izu_TBLWT())(izu_opWF(DECF, INDF1sym, 0, 1));
      }
      bnz(e, -8);
      break;
    default:
      // Comes between ANDLW and the branch, which is possible because a bank select leaves the
      // zero flag alone. Unlike in the left shift it is therefore not part of the branch distance.
      if (dst_banked) banksel(e, dst, dst_off);
      if (!is_signed) {
        bz(e, 6);
        e(izu_BCF(STATUSsym, 0, 0))(izu_opWF(RRCF, dst, dst_off + 1, 1))(izu_opWF(RRCF, dst, dst_off, 1))(
            izu_opWF(DECF, WREGsym, 0, 1));
      } else {
        bz(e, 7);
        e(izu_MOVWF(INDF1sym, 0))(izu_opWF(RLCF, dst, dst_off + 1, 0))(izu_opWF(RRCF, dst, dst_off + 1, 1))(
            izu_opWF(RRCF, dst, dst_off, 1))(izu_opWF(DECF, INDF1sym, 0, 1));
      }
      bnz(e, -4);
      break;
  }
  return e.list();
}

ocode* ozuSHR16A_Iconst(int is_signed, symbol_t* dst, int32_t dst_off, int dst_banked, uint32_t count, long line,
                        const char* file) {
  const uint32_t n = count & 0xFFFFu;
  if (n > 15) return s_clear16(dst, dst_off, dst_banked, line, file);
  Emit e(line, file);
  // A count of 0 gets the same sequence; the zero test after ANDLW then skips the loop at run
  // time.
  e(izu_MOVLW(static_cast<int32_t>(n)));
  e.add(ozuSHR16A(is_signed, dst, dst_off, dst_banked, WREGsym, 0, 0, line, file));
  return e.list();
}

// Copies low byte, then high byte, and returns a pointer it used to the low byte. Equal symbol and
// offset need no code and give a null list. The destination is examined before the source, so an
// FSR0 or table destination decides the form.
ocode* ozuMOV16(symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off, long line, const char* file) {
  if (dst == src && dst_off == src_off) return nullptr;
  Emit e(line, file);
  if (place_of(dst) == Place::Fsr0) {
    movff(e, src, src_off, POSTINC0sym, 0);
    movff(e, src, src_off + 1, POSTDEC0sym, 0);
  } else if (place_of(dst) == Place::Rom) {
    movff(e, src, src_off, TABLATsym, 0);
    e(izu_TBLWTPOSTINC());
    movff(e, src, src_off + 1, TABLATsym, 0);
    e(izu_TBLWTPOSTDEC());
  } else if (place_of(src) == Place::Fsr0) {
    movff(e, POSTINC0sym, 0, dst, dst_off);
    movff(e, POSTDEC0sym, 0, dst, dst_off + 1);
  } else if (place_of(src) == Place::Rom) {
    e(izu_TBLRDPOSTINC());
    movff(e, TABLATsym, 0, dst, dst_off);
    e(izu_TBLRDPOSTDEC());
    movff(e, TABLATsym, 0, dst, dst_off + 1);
  } else {
    e.add(ozuMovFFX(2, src, src_off, dst, dst_off, line, file));
  }
  return e.list();
}

ocode* ozuMOV16_Gconst(symbol_t* dst, int32_t dst_off, int dst_banked, int kind, int32_t value, symbol_t* sym,
                       int32_t sym_off, long line, const char* file) {
  Emit e(line, file);
  auto store = [&](symbol_t* s, int32_t o, int i) {
    // The index i selects which byte of the constant is stored, while s and o name the register
    // that receives it.
    e.add(ozuStoreLiteralF(s, o, dst_banked, kind, value, sym, sym_off, i, line, file));
  };
  switch (place_of(dst)) {
    case Place::Fsr0:
      store(POSTINC0sym, 0, 0);
      store(POSTDEC0sym, 0, 1);
      break;
    case Place::Rom:
      store(TABLATsym, 0, 0);
      e(izu_TBLWTPOSTINC());
      store(TABLATsym, 0, 1);
      e(izu_TBLWTPOSTDEC());
      break;
    default:
      // One selection serves both stores, so the two bytes have to lie in the same bank.
      if (dst_banked) banksel(e, dst, dst_off);
      store(dst, dst_off, 0);
      store(dst, dst_off + 1, 1);
      break;
  }
  return e.list();
}

// Negates as complement plus one. NEGF leaves carry set only when the low byte was 0, and COMF and
// MOVLW keep that carry for ADDWFC: 0x0100 gives low 0 with carry and high 0xFE + 1, so 0xFF00;
// 0x0001 gives 0xFFFF.
ocode* ozuNegate16(symbol_t* sym, int32_t off, int banked, long line, const char* file) {
  Emit e(line, file);
  switch (place_of(sym)) {
    case Place::Fsr0:
      e(izu_NEGF(POSTINC0sym, 0))(izu_opWF(COMF, INDF0sym, 0, 1))(izu_MOVLW(0))(izu_opWF(ADDWFC, POSTDEC0sym, 0, 1));
      break;
    case Place::Rom:
      e(izu_TBLRD())(izu_NEGF(TABLATsym, 0))(izu_TBLWTPOSTINC())(izu_TBLRD())(izu_opWF(COMF, TABLATsym, 0, 1));
      e(izu_MOVLW(0))(izu_opWF(ADDWFC, TABLATsym, 0, 1))(izu_TBLWTPOSTDEC());
      break;
    default:
      if (banked) banksel(e, sym, off);
      e(izu_NEGF(sym, off))(izu_opWF(COMF, sym, off + 1, 1))(izu_MOVLW(0))(izu_opWF(ADDWFC, sym, off + 1, 1));
      break;
  }
  return e.list();
}

// Reads the bytes at FSR2 + k and FSR2 + k + 1 and stores their complements. PLUSW2 takes W as a
// signed byte, so k + 1 must not exceed 127.
ocode* ozuComplementStack16(int32_t k, symbol_t* dst, int32_t dst_off, int dst_banked, long line,
                            const char* file) {
  Emit e(line, file);
  const int32_t high = dst == POSTDEC1sym ? dst_off : dst_off + 1;
  if (k != 0) {
    e(izu_MOVLW(k))(izu_opWF(COMF, PLUSW2sym, 0, 0)).add(ozuMovWF(dst, dst_off, dst_banked, line, file));
    e(izu_MOVLW(k + 1))(izu_opWF(COMF, PLUSW2sym, 0, 0)).add(ozuMovWF(dst, high, dst_banked, line, file));
  } else {
    // At k = 0 the index load is saved by stepping FSR2 up and back, which leaves it unchanged.
    e(izu_opWF(COMF, POSTINC2sym, 0, 0)).add(ozuMovWF(dst, dst_off, dst_banked, line, file));
    e(izu_opWF(COMF, POSTDEC2sym, 0, 0)).add(ozuMovWF(dst, high, dst_banked, line, file));
  }
  return e.list();
}

ocode* ozuEqual16_Gconst(symbol_t* sym, int32_t off, int banked, int kind, int32_t value, symbol_t* csym,
                         int32_t csym_off, long line, const char* file) {
  return ozuEqual_Gconst(2, sym, off, banked, kind, value, csym, csym_off, line, file);
}

namespace {

// Adds a 16-bit amount to the register pair low:low+1.
ocode* s_bump16(symbol_t* low, int32_t amount, long line, const char* file) {
  // Working modulo 65536 lets one path serve negative amounts: -1 is 0xFFFF, and adding it to
  // 0x0100 gives low 0xFF without carry and high 0x01 + 0xFF = 0, so 0x00FF.
  const uint32_t n = static_cast<uint32_t>(amount) & 0xFFFFu;
  const int32_t lo = byte_of(n, 0);
  const int32_t hi = byte_of(n, 1);
  Emit e(line, file);
  if (n == 0) return nullptr;
  if (lo != 0) {
    if (lo == 1)
      e(izu_opWF(INCF, low, 0, 1));
    else
      e(izu_MOVLW(lo))(izu_opWF(ADDWF, low, 0, 1));
    // Needed even when hi is 0, to bring in the carry of the low byte.
    e(izu_MOVLW(hi))(izu_opWF(ADDWFC, low, 1, 1));
  } else if (hi == 1) {
    e(izu_opWF(INCF, low, 1, 1));
  } else {
    e(izu_MOVLW(hi))(izu_opWF(ADDWF, low, 1, 1));
  }
  return e.list();
}

}  // namespace

ocode* ozuBumpRamPointer(int32_t amount, long line, const char* file, bool without_read) {
  // A step of one takes a single instruction that keeps W, but it reads the byte at FSR0 and
  // writes it back. With without_read set, the pointer registers are changed by arithmetic and
  // that byte is not touched.
  if ((static_cast<uint32_t>(amount) & 0xFFFFu) == 1 && !without_read) return objInst(izu_opWF(MOVF, POSTINC0sym, 0, 1), line, file);
  return s_bump16(FSR0Lsym, amount, line, file);
}

ocode* ozuBumpNearRomPointer(int32_t amount, long line, const char* file) {
  // Only TBLPTRL and TBLPTRH change; a carry out of bit 15 does not reach TBLPTRU.
  return s_bump16(TBLPTRLsym, amount, line, file);
}
