// Actions of the 24- and 32-bit shift and complement rules (genzu-shift24,
// genzu-shift32). An n-byte value is stored least significant byte first;
// a pass of a shift clears the carry and rotates the bytes through it, from
// byte 0 up for a left shift and from byte n-1 down for a right shift, so
// zeros enter at the vacated end.

#include "compiler/selector/actions_shift.h"
#include "compiler/selector/selector.h"

namespace genzu {

namespace {

void banksel(Code& c, Loc x) { c.add(ozuBanksel(x.sym, x.off, c.line(), c.file())); }

// One pass over the bytes of x in data memory.
void pass(Code& c, sh_dir dir, Loc x, int n) {
  c << izu_BCF(STATUSsym, 0, 0);
  for (int i = 0; i < n; ++i) {
    const int b = dir == SH_LEFT ? i : n - 1 - i;
    c << izu_opWF(dir == SH_LEFT ? RLCF : RRCF, x.sym, x.off + b, 1);
  }
}

// The n bytes behind FSR0 or TBLPTR copied into x (the pointer ends n
// bytes further on). When x is TBLPTR itself, its low bytes wait in
// PRODL:PRODH until the last byte is read.
void copy_through_pointer(Code& c, sl_place from, Loc x, int n) {
  const bool staged = from == SL_TBLPTR && x.sym == TBLPTRLsym && n <= 3;
  for (int i = 0; i < n; ++i) {
    const bool stage = staged && i < n - 1;
    const Loc to = stage ? Loc{PRODLsym, i} : Loc{x.sym, x.off + i};
    if (from == SL_FSR0) {
      c.add(ozuMovFFX(1, POSTINC0sym, 0, to.sym, to.off, c.line(), c.file()));
    } else {
      c << izu_TBLRDPOSTINC();
      c.add(ozuMovFFX(1, TABLATsym, 0, to.sym, to.off, c.line(), c.file()));
    }
  }
  if (staged)
    for (int i = 0; i < n - 1; ++i) c.add(ozuMovFFX(1, PRODLsym, i, x.sym, x.off + i, c.line(), c.file()));
}

symbol_t* pointer_symbol(sl_place place) { return place == SL_FSR0 ? INDF0sym : &TBLPTRDEREFsym; }

}  // namespace

// --- shifts into a result location ---------------------------------------------------

void long_shift_copy(pcodell_t* p, int n, sh_dir dir, sl_place value, sh_count count, int dst_banked) {
  Code c(p);
  const attrib_frame& v = kid(0);
  const attrib_frame& k = kid(1);
  const Loc r = loc_of(own());
  if (count == SHC_W) {
    c.add(v.ilist);
    c.add(k.ilist);
  } else {
    // The count's code first, then the code that sets the pointer.
    c.add(k.ilist);
    c.add(v.ilist);
  }
  if (count == SHC_STACK) {
    copy_through_pointer(c, value, r, n);
    c << izu_opWF_idx(MOVF, slot(k.loc_offset), 0);
    if (dst_banked) banksel(c, r);
    c.add(objBZLiteral(n + 4, c.line(), c.file()));
    pass(c, dir, r, n);
    c << izu_opWF(DECF, WREGsym, 0, 0);
    c.add(objBNZLiteral(-(n + 2), c.line(), c.file()));
    own().ilist = c.list();
    return;
  }
  Loc s = loc_of(v);
  if (value == SL_FSR0 || value == SL_TBLPTR) s = {pointer_symbol(value), 0};
  const Loc w = count == SHC_W ? Loc{WREGsym, 0} : loc_of(k);
  const int count_banked = count == SHC_BANKED;
  c.add(dir == SH_LEFT ? ozuSHLLong(n, r.sym, r.off, dst_banked, s.sym, s.off, 0, w.sym, w.off, count_banked,
                                    c.line(), c.file())
                       : ozuSHRLong(n, 0, r.sym, r.off, dst_banked, s.sym, s.off, 0, w.sym, w.off, count_banked,
                                    c.line(), c.file()));
  own().ilist = c.list();
}

void shl32_tblptr_by_access_count(pcodell_t* p) {
  Code c(p);
  const Loc r = loc_of(own());
  const Loc n = loc_of(kid(1));
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  // The MOVF sets Z from the count; the table reads and moves keep it.
  c << izu_opWF(MOVF, n.sym, n.off, 0);
  for (int i = 0; i < 4; ++i) {
    c << (i < 3 ? izu_TBLRDPOSTINC() : izu_TBLRD());
    c.add(ozuMovFFX(1, TABLATsym, 0, r.sym, r.off + i, c.line(), c.file()));
  }
  c.add(objBZLiteral(8, c.line(), c.file()));
  pass(c, SH_LEFT, r, 4);
  c << izu_opWF(DECF, WREGsym, 0, 1);
  c.add(objBNZLiteral(-6, c.line(), c.file()));
  own().ilist = c.list();
}

void shr32_banked_by_bytes(pcodell_t* p, unsigned k) {
  if (K8(p) != k)
    rule_assert(k == 16 ? "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8== 16"
                        : "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8== 8",
                "genzu-shift32.brg");
  Code c(p);
  const Loc s = loc_of(kid(0));
  const Loc r = loc_of(own());
  const int bytes = static_cast<int>(k / 8);
  c.add(kid(0).ilist);
  for (int i = 0; i + bytes < 4; ++i) c.add(ozuMovFFX(1, s.sym, s.off + i + bytes, r.sym, r.off + i, c.line(), c.file()));
  banksel(c, r);
  for (int i = 4 - bytes; i < 4; ++i) c << izu_CLRF(r.sym, r.off + i);
  own().ilist = c.list();
}

void shift32_temporary(pcodell_t* p, sh_dir dir) {
  Code c(p);
  const Loc t = loc_of(kid(0));
  own().loc_sym = t.sym;
  own().loc_offset = t.off;
  c.add(kid(0).ilist);
  c.add(kid(1).ilist);
  if (dir == SH_LEFT)
    c.add(ozuSHLLongA(4, 1, t.sym, t.off, 1, WREGsym, 0, 0, c.line(), c.file()));
  else
    c.add(ozuSHRLongA_Iconst(0, 4, t.sym, t.off, 1, static_cast<uint32_t>(kid(1).ICNST), c.line(), c.file()));
  own().ilist = c.list();
}

// --- shift assignments ------------------------------------------------------------------

void long_shift_assign(pcodell_t* p, int n, sh_dir dir, sl_place object, sh_count count) {
  Code c(p);
  const attrib_frame& o = kid(0);
  const attrib_frame& k = kid(1);
  Loc x = loc_of(o);
  int banked = 0;
  if (object == SL_ACCESS || object == SL_BANKED) {
    own().loc_sym = x.sym;
    own().loc_offset = x.off;
    banked = object == SL_BANKED;
    c.add(o.ilist);
    c.add(k.ilist);
  } else {
    c.add(k.ilist);
    c.add(o.ilist);
    x = {pointer_symbol(object), 0};
  }
  auto shift = [&](Loc at, int at_banked) {
    if (count == SHC_CONSTANT) {
      const uint32_t K = static_cast<uint32_t>(k.ICNST);
      c.add(dir == SH_LEFT ? ozuSHLLongA_Iconst(n, at.sym, at.off, at_banked, K, c.line(), c.file())
                           : ozuSHRLongA_Iconst(0, n, at.sym, at.off, at_banked, K, c.line(), c.file()));
    } else {
      const Loc w = count == SHC_W ? Loc{WREGsym, 0} : loc_of(k);
      const int count_banked = count == SHC_BANKED;
      c.add(dir == SH_LEFT
                ? ozuSHLLongA(n, 1, at.sym, at.off, at_banked, w.sym, w.off, count_banked, c.line(), c.file())
                : ozuSHRLongA(0, n, 1, at.sym, at.off, at_banked, w.sym, w.off, count_banked, c.line(), c.file()));
    }
  };
  if ((object == SL_ACCESS || object == SL_BANKED || object == SL_FSR0) && volatile_target(p)) {
    const Loc tmp = volatile_work_on_copy(c, n, x, object == SL_FSR0, [&](Loc t) { shift(t, 1); });
    // The value of the assignment is the copy's: the object is not read
    // again for it.
    if (object == SL_BANKED) {
      own().loc_sym = tmp.sym;
      own().loc_offset = tmp.off;
    }
  } else {
    shift(x, banked);
  }
  own().ilist = c.list();
}

void long_shift_assign_open(pcodell_t* p, int n, sh_dir dir, sl_place object, sh_count count) {
  Code c(p);
  const attrib_frame& k = kid(1);
  c.add(k.ilist);
  c.add(kid(0).ilist);
  auto load_count = [&] {
    if (count == SHC_STACK) {
      c << izu_opWF_idx(MOVF, slot(k.loc_offset), 0);
    } else {
      if (count == SHC_BANKED) banksel(c, loc_of(k));
      c << izu_opWF(MOVF, k.loc_sym, k.loc_offset, 0);
    }
  };
  const long line = c.line();
  const char* file = c.file();
  if (object == SL_FSR0 && volatile_target(p)) {
    // A volatile object: the count into W, and the shift on a copy (see
    // volatile_work_on_copy), which leaves W alone until the shift.
    Loc w{WREGsym, 0};
    int count_banked = 0;
    if (count == SHC_STACK)
      load_count();
    else if (count != SHC_W)
      w = loc_of(k), count_banked = count == SHC_BANKED;
    volatile_work_on_copy(c, n, {nullptr, 0}, true, [&](Loc t) {
      c.add(dir == SH_LEFT ? ozuSHLLongA(n, 1, t.sym, t.off, 1, w.sym, w.off, count_banked, line, file)
                           : ozuSHRLongA(0, n, 1, t.sym, t.off, 1, w.sym, w.off, count_banked, line, file));
    });
  } else if (object == SL_FSR0 && count == SHC_STACK && n == 3) {
    // The 24-bit object through FSR0 with the count in a stack slot: FSR0
    // walks the bytes and is back at byte 0 after every pass.
    if (dir == SH_LEFT) {
      load_count();
      c.add(objBZLiteral(8, line, file));
      c << izu_BCF(STATUSsym, 0, 0) << izu_opWF(RLCF, POSTINC0sym, 0, 1) << izu_opWF(RLCF, POSTINC0sym, 0, 1);
      c << izu_opWF(RLCF, POSTDEC0sym, 0, 1) << izu_opWF(MOVF, POSTDEC0sym, 0, 1);
      c << izu_opWF(DECF, WREGsym, 0, 1);
      c.add(objBNZLiteral(-6, line, file));
    } else {
      c << izu_opWF(MOVF, POSTINC0sym, 0, 1);
      load_count();
      c.add(objBZLiteral(8, line, file));
      c << izu_BCF(STATUSsym, 0, 0) << izu_opWF(RRCF, PREINC0sym, 0, 1) << izu_opWF(MOVF, POSTDEC0sym, 0, 1);
      c << izu_opWF(RRCF, POSTDEC0sym, 0, 1) << izu_opWF(RRCF, POSTINC0sym, 0, 1);
      c << izu_opWF(DECF, WREGsym, 0, 1);
      c.add(objBNZLiteral(-6, line, file));
      c << izu_opWF(MOVF, POSTDEC0sym, 0, 1);
    }
  } else if (object == SL_FSR0) {
    // Bytes above byte 0 through PLUSW0 with W as the index, so the passes
    // are counted in INDF1 (left) or PRODL (right, count in a slot).
    const Loc counter = dir == SH_LEFT ? Loc{INDF1sym, 0} : Loc{PRODLsym, 0};
    load_count();
    c << izu_MOVWF(counter.sym, counter.off);
    c.add(objBZLiteral(2 * n + 3, line, file));
    c << izu_BCF(STATUSsym, 0, 0);
    if (dir == SH_LEFT) {
      c << izu_opWF(RLCF, INDF0sym, 0, 1);
      for (int i = 1; i < n; ++i) c << izu_MOVLW(i) << izu_opWF(RLCF, PLUSW0sym, 0, 1);
    } else {
      for (int i = n - 1; i >= 1; --i) c << izu_MOVLW(i) << izu_opWF(RRCF, PLUSW0sym, 0, 1);
      c << izu_opWF(RRCF, INDF0sym, 0, 1);
    }
    c << izu_opWF(DECF, counter.sym, counter.off, 1);
    c.add(objBNZLiteral(-(2 * n + 1), line, file));
  } else if (dir == SH_LEFT) {
    // Program memory, left: each byte read, rotated and written back with
    // TBLPTR walking up; it is stepped back to byte 0 after the pass.
    load_count();
    c.add(objBZLiteral(3 * n + n + 2, line, file));
    c << izu_BCF(STATUSsym, 0, 0);
    for (int i = 0; i < n; ++i)
      c << izu_TBLRD() << izu_opWF(RLCF, TABLATsym, 0, 1) << (i < n - 1 ? izu_TBLWTPOSTINC() : izu_TBLWTPOSTDEC());
    for (int i = 0; i < n - 2; ++i) c << izu_TBLRDPOSTDEC();
    c << izu_opWF(DECF, WREGsym, 0, 1);
    c.add(objBNZLiteral(-(3 * n + n), line, file));
  } else {
    // Program memory, right: TBLPTR starts each pass one below the top
    // byte and walks down, the last write stepping it back up.
    if (n == 3) {
      load_count();
      c << izu_TBLRDPOSTINC();
    } else {
      c << izu_TBLRDPOSTINC() << izu_TBLRDPOSTINC();
      load_count();
    }
    c.add(objBZLiteral(3 * n + (n == 3 ? 4 : 5), line, file));
    c << izu_BCF(STATUSsym, 0, 0);
    c << izu_TBLRDPREINC() << izu_opWF(RRCF, TABLATsym, 0, 1) << izu_TBLWTPOSTDEC();
    for (int i = n - 2; i >= 1; --i) c << izu_TBLRD() << izu_opWF(RRCF, TABLATsym, 0, 1) << izu_TBLWTPOSTDEC();
    c << izu_TBLRD() << izu_opWF(RRCF, TABLATsym, 0, 1) << izu_TBLWTPOSTINC();
    if (n == 4) c << izu_TBLRDPOSTINC();
    c << izu_opWF(DECF, WREGsym, 0, 1);
    c.add(objBNZLiteral(-(3 * n + (n == 3 ? 2 : 3)), line, file));
    for (int i = 0; i < n - 2; ++i) c << izu_TBLRDPOSTDEC();
  }
  own().ilist = c.list();
}

void shr32_assign_by_8(pcodell_t* p, int banked) {
  Code c(p);
  const Loc x = loc_of(kid(0));
  own().loc_sym = x.sym;
  own().loc_offset = x.off;
  c.add(kid(0).ilist);
  if (banked) banksel(c, x);
  read_overwritten_volatile_byte(c, p, x, false);  // the bank is selected
  for (int i = 0; i < 3; ++i) c.add(ozuMovFFX(1, x.sym, x.off + i + 1, x.sym, x.off + i, c.line(), c.file()));
  c << izu_CLRF(x.sym, x.off + 3);
  own().ilist = c.list();
}

// --- complements -------------------------------------------------------------------------

void long_complement_in_place(pcodell_t* p, int n, int banked) {
  Code c(p);
  const Loc r = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) banksel(c, r);
  for (int i = 0; i < n; ++i) c << izu_opWF(COMF, r.sym, r.off + i, 1);
  own().ilist = c.list();
}

void complement32(pcodell_t* p, int dst_banked, sl_place value) {
  Code c(p);
  const Loc r = loc_of(own());
  c.add(kid(0).ilist);
  if (value == SL_TBLPTR) {
    if (dst_banked) banksel(c, r);
    for (int i = 0; i < 4; ++i) {
      c << (i < 3 ? izu_TBLRDPOSTINC() : izu_TBLRD()) << izu_opWF(COMF, TABLATsym, 0, 0);
      c << izu_MOVWF(r.sym, r.off + i);
    }
  } else {
    const Loc s = loc_of(kid(0));
    c.add(ozuCom32(r.sym, r.off, dst_banked, s.sym, s.off, value == SL_BANKED, c.line(), c.file()));
  }
  own().ilist = c.list();
}

}  // namespace genzu
