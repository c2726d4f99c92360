// Actions of the byte shift and complement rules (genzu-shift8): shifts of
// a byte by a constant or by a count in a register or in W, the byte shift
// assignments in place, of bit fields, and the byte complement. Every shift
// is logical; a count is an unsigned byte.

#include <string>
#include <vector>

#include "compiler/selector/actions_arith8.h"
#include "compiler/selector/actions_shift.h"
#include "compiler/selector/selector.h"

namespace genzu {

namespace {

const char* const kGrammar = "genzu-shift8.brg";

// The low-bit masks of a bit field by width - 1.
const unsigned char kFieldMask[8] = {0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff};

// The re-check of a constant count that the labeller priced.
void check_count(const pcodell_t* p, unsigned k) {
  if (K8(p) == k) return;
  const std::string text = "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == " + std::to_string(k);
  rule_assert(text.c_str(), kGrammar);
}

void banksel(Code& c, Loc x) { c.add(ozuBanksel(x.sym, x.off, c.line(), c.file())); }

// A byte operand of one instruction, by the place of the byte; `before`
// emits what must run first (the bank selection of a banked byte, the table
// read of a program-memory byte).
struct Byte {
  sh_place place;
  Loc loc;  // RAM and banked bytes; for a stack slot, its offset in loc.off

  inst* op(int opcode, int d) const {
    switch (place) {
      case SH_W: return izu_opWF(opcode, WREGsym, 0, d);
      case SH_STACK: return izu_opWF_idx(opcode, slot(loc.off), d);
      case SH_FSR0: return izu_opWF(opcode, INDF0sym, 0, d);
      case SH_TBLPTR: return izu_opWF(opcode, TABLATsym, 0, d);
      default: return izu_opWF(opcode, loc.sym, loc.off, d);
    }
  }
  void before(Code& c) const {
    if (place == SH_BANKED) banksel(c, loc);
    if (place == SH_TBLPTR) c << izu_TBLRD();
  }
  // MOVWF into the byte.
  inst* store() const {
    switch (place) {
      case SH_STACK: return izu_MOVWF_idx(slot(loc.off));
      case SH_FSR0: return izu_MOVWF(INDF0sym, 0);
      case SH_TBLPTR: return izu_MOVWF(TABLATsym, 0);
      default: return izu_MOVWF(loc.sym, loc.off);
    }
  }
};

Byte byte_of(sh_place place, const attrib_frame& f) { return Byte{place, loc_of(f)}; }

// W shifted by the whole count in register f, f counted down to 0.
void w_by_register(Code& c, sh_dir dir, Loc f) {
  c.add(dir == SH_LEFT ? ozuSHL8WInPlaceByF(f.sym, f.off, 0, c.line(), c.file())
                          : ozuSHR8WInPlaceByF(f.sym, f.off, 0, c.line(), c.file()));
}

// W shifted by the whole count in PRODL through the carry; the BZ tests
// the Z flag that the code before it left.
void w_by_prodl(Code& c, sh_dir dir) {
  c.add(objBZLiteral(5, c.line(), c.file()));
  c << izu_BCF(STATUSsym, 0, 0);
  c << izu_opWF(dir == SH_LEFT ? RLCF : RRCF, WREGsym, 0, 1);
  c << izu_opWF(DECF, PRODLsym, 0, 1);
  c.add(objBNZLiteral(-3, c.line(), c.file()));
}

ocode* in_place_by_constant(sh_dir dir, const Byte& f, unsigned n, long line, const char* file) {
  // Nothing of the byte survives a shift by 8 or more; the templates
  // emit nothing for such counts, so the byte is cleared here.
  if (n >= 8) {
    if (f.place == SH_STACK) return objInst(izu_CLRF_idx(slot(f.loc.off)), line, file);
    const Loc x = f.place == SH_FSR0 ? Loc{INDF0sym, 0} : f.place == SH_TBLPTR ? Loc{TABLATsym, 0} : f.loc;
    return objInst(izu_CLRF(x.sym, x.off), line, file);
  }
  if (f.place == SH_STACK)
    return dir == SH_LEFT ? ozuSHL8InPlaceByConst_idx(slot(f.loc.off), n, line, file)
                             : ozuSHR8InPlaceByConst_idx(slot(f.loc.off), n, line, file);
  Loc x = f.loc;
  if (f.place == SH_FSR0) x = {INDF0sym, 0};
  if (f.place == SH_TBLPTR) x = {TABLATsym, 0};
  return dir == SH_LEFT ? ozuSHL8InPlaceByConst(x.sym, x.off, f.place == SH_BANKED, n, line, file)
                           : ozuSHR8InPlaceByConst(x.sym, x.off, f.place == SH_BANKED, n, line, file);
}

Loc kINDF1() { return {INDF1sym, 0}; }

// A volatile byte shifted in place by a constant: read once and written
// once with the shifted value. By 0 the byte goes through W unchanged; by
// 1 through a cleared carry; by 2 to 7 in W
// (rotated, then the bits that came round masked off); by 8 or more ANDWF
// with 0, which reads the byte as the assignment does and writes 0.
void volatile_in_place_by_constant(Code& c, sh_dir dir, const Byte& f, unsigned n) {
  const bool left = dir == SH_LEFT;
  if (n == 0) {  // kept only for the access: the byte read and written back as it is
    c << f.op(MOVF, 0) << f.store();
    return;
  }
  if (n >= 8) {
    c << izu_MOVLW(0) << f.op(ANDWF, 1);
    return;
  }
  if (n == 1) {
    c << izu_BCF(STATUSsym, 0, 0) << f.op(left ? RLCF : RRCF, 1);
    return;
  }
  // The byte rotated right by r = n (left: 8 - n) places into W, in at
  // most two instructions: RRNCF and RLNCF turn by one, SWAPF by four.
  const int r = left ? 8 - static_cast<int>(n) : static_cast<int>(n);
  std::vector<int> turns;  // the rotations, the first of which reads the byte
  switch (r) {
    case 1: turns = {RRNCF}; break;
    case 2: turns = {RRNCF, RRNCF}; break;
    case 3: turns = {SWAPF, RLNCF}; break;
    case 4: turns = {SWAPF}; break;
    case 5: turns = {SWAPF, RRNCF}; break;
    case 6: turns = {RLNCF, RLNCF}; break;
    default: turns = {RLNCF}; break;
  }
  c << f.op(turns[0], 0);
  for (std::size_t i = 1; i < turns.size(); ++i) c << izu_opWF(turns[i], WREGsym, 0, 1);
  c << izu_ANDLW(static_cast<int32_t>(left ? (0xffu << n) & 0xffu : 0xffu >> n));
  if (f.place != SH_W) c << f.store();  // W is the byte itself
}

// A volatile byte shifted in place by the count in W: the count goes to
// PRODL, the byte is read once into W and shifted there through a cleared
// carry, and the result stored once.
void volatile_in_place_by_w(Code& c, sh_dir dir, const Byte& f) {
  c << izu_MOVWF(PRODLsym, 0) << f.op(MOVF, 0) << izu_opWF(MOVF, PRODLsym, 0, 1);
  w_by_prodl(c, dir);
  c << f.store();
}

}  // namespace

// The byte f shifted in place by the whole count in W, W counted down to 0.
// The left loop has no test of W of its own: `test_w` puts one before it
// where the code before cannot be trusted to have set Z from the count.
// The right loop tests the count with ANDLW 0xFF, so that counts of 8 and
// more leave 0, as a C shift of the promoted byte does.
void shift8_in_place_by_w(Code& c, sh_dir dir, Loc f, bool test_w) {
  if (dir == SH_LEFT) {
    if (test_w) c << izu_XORLW(0);
    c.add(ozuSHL8InPlaceByW(f.sym, f.off, 0, c.line(), c.file()));
    return;
  }
  c << izu_ANDLW(0xff);
  c.add(objBZLiteral(5, c.line(), c.file()));
  c << izu_opWF(RRNCF, f.sym, f.off, 1);
  c << izu_BCF(f.sym, f.off, 7);
  c << izu_opWF(DECF, WREGsym, 0, 1);
  c.add(objBNZLiteral(-3, c.line(), c.file()));
}

void volatile_shift8_in_place(Code& c, sh_dir dir, sh_place place, Loc loc, unsigned n) {
  volatile_in_place_by_constant(c, dir, Byte{place, loc}, n);
}

int shift8_in_place_cost(unsigned n) { return n >= 8 ? 1 : ozuSHL8InPlaceByConstCost(n); }

// --- shifts of a byte by a register count -------------------------------------

void shl8_w_by_w(pcodell_t* p) {
  sAllocTempStorage(&own(), 1);
  const Loc t = loc_of(own());
  Code count(p);
  count.add(kid(1).ilist);
  banksel(count, t);
  count << izu_MOVWF(t.sym, t.off);
  Code c(p);
  w_operands(c, p, 0, kid(0).ilist, count.list());
  banksel(c, t);
  w_by_register(c, SH_LEFT, t);
  own().ilist = c.list();
}

void shift8_w_by_ram(pcodell_t* p, sh_dir dir) {
  Code c(p);
  const Loc count = loc_of(kid(1));
  w_operands(c, p, 0);
  c.add(ozuMovFFX(1, count.sym, count.off, INDF1sym, 0, c.line(), c.file()));
  w_by_register(c, dir, kINDF1());
  own().ilist = c.list();
}

void shl8_w_by_stack(pcodell_t* p) {
  Code c(p);
  const int32_t kc = slot(kid(1).loc_offset);
  w_operands(c, p, 0);
  c.add(ozuMovSF(kc, PRODLsym, 0, c.line(), c.file()));
  c << izu_opWF_idx(MOVF, kc, 1);
  w_by_prodl(c, SH_LEFT);
  own().ilist = c.list();
}

void shift8_stack_by_w(pcodell_t* p, sh_dir dir) {
  Code c(p);
  const int32_t kx = slot(kid(0).loc_offset);
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  c << izu_MOVWF(PRODLsym, 0);
  if (dir == SH_LEFT) {
    c << izu_opWF_idx(MOVF, kx, 0);
    c << izu_opWF(MOVF, PRODLsym, 0, 1);
  } else {
    // MOVWF and MOVSF leave STATUS alone: the loop tests the Z flag that
    // the count's own `wreg_Z` code set.
    c.add(ozuMovSF(kx, WREGsym, 0, c.line(), c.file()));
  }
  w_by_prodl(c, dir);
  own().ilist = c.list();
}

void shift8_ram_by_register(pcodell_t* p, sh_dir dir, int banked) {
  Code c(p);
  const Loc x = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  if (banked) banksel(c, x);
  c << izu_opWF(MOVF, x.sym, x.off, 0);
  w_by_register(c, dir, loc_of(kid(1)));
  own().ilist = c.list();
}

void shift8_ram_by_fsr0(pcodell_t* p, sh_dir dir, int banked) {
  Code c(p);
  const Loc x = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  if (banked) banksel(c, x);
  c << izu_opWF(MOVF, x.sym, x.off, 0);
  c.add(ozuMovFFX(1, INDF0sym, 0, INDF1sym, 0, c.line(), c.file()));
  w_by_register(c, dir, kINDF1());
  own().ilist = c.list();
}

void shift8_ram_by_tblptr(pcodell_t* p, sh_dir dir, int banked) {
  Code c(p);
  const Loc x = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  if (banked) banksel(c, x);
  c << izu_opWF(MOVF, x.sym, x.off, 0);
  c << izu_TBLRD();
  w_by_register(c, dir, {TABLATsym, 0});
  own().ilist = c.list();
}

void shr8_banked_by_w(pcodell_t* p) {
  Code c(p);
  const Loc x = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  c.add(ozuMovFFX(1, x.sym, x.off, INDF1sym, 0, c.line(), c.file()));
  shift8_in_place_by_w(c, SH_RIGHT, kINDF1(), false);
  c << izu_opWF(MOVF, INDF1sym, 0, 0);
  own().ilist = c.list();
}

// --- shifts of a byte by a constant -------------------------------------------

void shl8_w_into_prodl(pcodell_t* p) {
  Code c(p);
  // The constant as an unsigned number: 8 and more leave nothing of the
  // byte, so PRODL is cleared for them.
  const uint32_t k = static_cast<uint32_t>(kid(1).ICNST);
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  if (k < 8)
    c.add(ozuSHL8WbyConst(k, c.line(), c.file()));
  else
    c << izu_CLRF(PRODLsym, 0);
  own().ilist = c.list();
}

void shift8_constant(pcodell_t* p, sh_place place, sh_dir dir, unsigned k, int check) {
  if (check) check_count(p, k);
  Code c(p);
  const Byte src = byte_of(place, kid(0));
  const Byte w{SH_W, {WREGsym, 0}};
  c.add(kid(0).ilist);
  if (dir == SH_LEFT) {
    if (k == 1 && place == SH_W) {
      c << izu_opWF(ADDWF, WREGsym, 0, 0);
    } else if (k == 1) {
      src.before(c);
      c << src.op(RLNCF, 0) << izu_ANDLW(0xfe);
    } else {
      src.before(c);
      c << src.op(SWAPF, 0) << izu_ANDLW(0xf0);
    }
    own().ilist = c.list();
    return;
  }
  switch (k) {
    case 1:
      src.before(c);
      c << src.op(RRNCF, 0) << izu_ANDLW(0x7f);
      break;
    case 2:
    case 3:
      // From W every rotate writes W; from a slot the first reads it.
      c << src.op(RRNCF, 0);
      for (unsigned i = 1; i < k; ++i) c << w.op(RRNCF, place == SH_W ? 0 : 1);
      c << izu_ANDLW(k == 2 ? 0x3f : 0x1f);
      break;
    case 4:
      src.before(c);
      c << src.op(SWAPF, 0) << izu_ANDLW(0x0f);
      break;
    case 5:
      if (place != SH_W) {
        src.before(c);
        c << src.op(MOVF, 0);
      }
      c << izu_ANDLW(0xe0) << w.op(SWAPF, 0) << w.op(RRNCF, 0);
      break;
    default:
      src.before(c);
      c << src.op(RLNCF, 0) << izu_ANDLW(0x01);
      break;
  }
  own().ilist = c.list();
}

void shr8_w_by_4_masked_first(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_ANDLW(0xf0) << izu_opWF(SWAPF, WREGsym, 0, 0);
  own().ilist = c.list();
}

void shr8_w_by_5_rotating_first(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_ANDLW(0xe0) << izu_opWF(RRNCF, WREGsym, 0, 0) << izu_opWF(SWAPF, WREGsym, 0, 0) << izu_ANDLW(0x07);
  own().ilist = c.list();
}

// --- shift assignments --------------------------------------------------------

void shift8_assign_one_bit(pcodell_t* p, sh_dir dir) {
  Code c(p);
  const attrib_frame& f = kid(0);
  const Loc x = loc_of(f);
  c.add(f.ilist);
  // A count of 0 (only a volatile field keeps such an assignment) leaves
  // the field as it is, and so does a right shift of a signed field; a
  // volatile field's byte is still read and written, as the assignment
  // says.
  const bool keeps = K8(p) == 0 || (dir == SH_RIGHT && (f.is_signed & 1u) != 0);
  if (!keeps) {
    banksel(c, x);
    c << izu_BCF(x.sym, x.off, f.bit_offset & 7);
  } else if (is_volatile_field_access(p)) {
    banksel(c, x);
    c << izu_opWF(MOVF, x.sym, x.off, 1);
  }
  own().ilist = c.list();
}

void shift8_assign_constant(pcodell_t* p, sh_dir dir, sh_place place) {
  Code c(p);
  const attrib_frame& target = kid(0);
  const Byte f = byte_of(place, target);
  c.add(target.ilist);
  f.before(c);
  if (place != SH_TBLPTR && volatile_target(p))
    volatile_in_place_by_constant(c, dir, f, K8(p));
  else
    c.add(in_place_by_constant(dir, f, K8(p), c.line(), c.file()));
  if (place == SH_TBLPTR) c << izu_TBLWT();
  switch (place) {
    case SH_RAM:
    case SH_BANKED:
      own().loc_sym = target.loc_sym;
      own().loc_offset = target.loc_offset;
      break;
    case SH_STACK: own().loc_offset = target.loc_offset; break;
    case SH_TBLPTR:
      own().loc_sym = TABLATsym;
      own().loc_offset = 0;
      break;
    default: break;
  }
  own().ilist = c.list();
}

void shift8_assign_by_w(pcodell_t* p, sh_dir dir, int banked) {
  Code c(p);
  const Loc x = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  if (banked) banksel(c, x);
  if (volatile_target(p)) {
    volatile_in_place_by_w(c, dir, Byte{banked ? SH_BANKED : SH_RAM, x});
  } else {
    // The count's code need not have set Z from W (a MOVLW or a MOVFF into
    // WREG does not), so the left loop tests W itself.
    shift8_in_place_by_w(c, dir, x, true);
  }
  own().loc_sym = x.sym;
  own().loc_offset = x.off;
  own().ilist = c.list();
}

void shift8_assign_through_pointer(pcodell_t* p, sh_dir dir, sh_place target, sh_place count) {
  Code c(p);
  const Byte n = byte_of(count, kid(1));
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  // The count's load sets Z from it; a table read leaves STATUS alone.
  n.before(c);
  c << n.op(MOVF, 0);
  if (target == SH_FSR0 && volatile_target(p))
    volatile_in_place_by_w(c, dir, Byte{SH_FSR0, {INDF0sym, 0}});
  else
    shift8_behind_pointer_by_w(c, dir, target == SH_TBLPTR);
  own().ilist = c.list();
}

void shift8_behind_pointer_by_w(Code& c, sh_dir dir, bool tblptr) {
  Loc f{INDF0sym, 0};
  if (tblptr) {
    c << izu_TBLRD();
    f = {TABLATsym, 0};
  }
  shift8_in_place_by_w(c, dir, f, false);
  if (tblptr) {
    c << izu_TBLWT();
    own().loc_sym = TABLATsym;
    own().loc_offset = 0;
  }
}

void shift8_assign_field(pcodell_t* p, sh_dir dir, sh_place place) {
  Code c(p);
  const attrib_frame& field = kid(0);
  const Loc count = loc_of(kid(1));
  const int width = field.bit_size < 1 ? 1 : field.bit_size > 8 ? 8 : field.bit_size;
  const int low = field.bit_offset & 7;
  const bool is_signed = (field.is_signed & 1u) != 0;
  const unsigned mask = kFieldMask[width - 1];
  const unsigned in_place = (mask << low) & 0xffu;
  const unsigned others = ~(mask << low) & 0xffu;
  const Loc src = place == SH_TBLPTR ? Loc{TABLATsym, 0} : Loc{INDF0sym, 0};
  const Loc prodh{PRODLsym, 1};
  auto extend = [&] {
    if (!is_signed) return;
    c.add(objBTFBCLiteral(WREGsym, 0, 0, width - 1, 2, c.line(), c.file()));
    c << izu_IORLW(static_cast<int32_t>(~mask & 0xffu));
  };

  c.add(kid(1).ilist);
  c.add(field.ilist);
  if (place == SH_TBLPTR) c << izu_TBLRD();
  // The old value, right-aligned and (when signed) sign-extended to a byte.
  c << izu_opWF(MOVF, src.sym, src.off, 0) << izu_ANDLW(static_cast<int32_t>(in_place));
  for (int i = 0; i < low; ++i) c << izu_opWF(RRNCF, WREGsym, 0, 1);
  extend();
  // Shifted by a copy of the count, so that the count keeps its value.
  c.add(ozuMovFFX(1, count.sym, count.off, INDF1sym, 0, c.line(), c.file()));
  w_by_register(c, dir, kINDF1());
  // The new value cut to the field's width, in PRODL and PRODH.
  c << izu_MOVWF(PRODLsym, 0) << izu_opWF(MOVF, PRODLsym, 0, 0) << izu_ANDLW(static_cast<int32_t>(mask));
  c << izu_MOVWF(PRODLsym, 0) << izu_MOVWF(prodh.sym, prodh.off);
  for (int i = 0; i < low; ++i) c << izu_opWF(RLNCF, PRODLsym, 0, 1);
  // Merged into the byte with the field's old bits cleared.
  if (others == 0xff) {
    c << izu_opWF(MOVF, src.sym, src.off, 0);
  } else {
    c << izu_MOVLW(static_cast<int32_t>(others)) << izu_opWF(ANDWF, src.sym, src.off, 0);
  }
  c << izu_opWF(IORWF, PRODLsym, 0, 0) << izu_MOVWF(src.sym, src.off);
  if (place == SH_TBLPTR) c << izu_TBLWT();
  c << izu_opWF(MOVF, prodh.sym, prodh.off, 0);
  extend();
  own().ilist = c.list();
}

// --- complement -----------------------------------------------------------------

void complement8_to_w(pcodell_t* p, sh_place place) {
  Code c(p);
  const Byte src = byte_of(place, kid(0));
  c.add(kid(0).ilist);
  src.before(c);
  c << src.op(COMF, 0);
  own().ilist = c.list();
}

void complement8_in_place(pcodell_t* p, int banked) {
  Code c(p);
  const Loc x = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) banksel(c, x);
  c << izu_opWF(COMF, x.sym, x.off, 1);
  own().ilist = c.list();
}

}  // namespace genzu
