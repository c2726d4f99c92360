// Compound multiply, divide and remainder assignments through the access-RAM
// math library (grammar/trad-muldiv.brg, and the 8-bit remainders of
// trad-math.brg): the templates, and the one action that hands them the
// operands of a rule.

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/codegen/genzu-16.h"
#include "compiler/codegen/genzu-24.h"
#include "compiler/codegen/genzu-8.h"
#include "compiler/selector/actions_shift.h"
#include "compiler/traditional/muldiv_templates.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace genzu::trad {

using codegen::banksel;
using codegen::Emit;
using codegen::movff;
using codegen::Place;
using codegen::place_of;

symbol_t* math_a_register(int n) { return n == 1 ? AARGB0sym : n == 2 ? AARGB1sym : n == 3 ? AARGB2sym : AARGB3sym; }
symbol_t* math_b_register(int n) { return n == 1 ? BARGB0sym : n == 2 ? BARGB1sym : n == 3 ? BARGB2sym : BARGB3sym; }
symbol_t* math_remainder_register(int n) {
  return n == 1 ? REMB0sym : n == 2 ? REMB1sym : n == 3 ? REMB2sym : REMB3sym;
}
symbol_t* math_product_low(int n) { return n == 1 ? AARGB1sym : n == 2 ? AARGB3sym : n == 3 ? AARGB5sym : AARGB7sym; }

namespace {

symbol_t* s_multiply_routine(int n) {
  return n == 1 ? FXM0808Usym : n == 2 ? FXM1616Usym : n == 3 ? FXM2424Usym : FXM3232sym;
}
symbol_t* s_divide_routine(int is_signed, int n) {
  switch (n) {
    case 1: return is_signed ? FXD0808Ssym : FXD0808Usym;
    case 2: return is_signed ? FXD1616Ssym : FXD1616Usym;
    case 3: return is_signed ? FXD2424Ssym : FXD2424Usym;
    default: return is_signed ? FXD3232Ssym : FXD3232Usym;
  }
}

// The n source bytes into reg + 0 .. n-1; a stack slot byte by byte with W
// holding its offset.
void s_source_into(Emit& e, int n, symbol_t* src, int32_t src_off, symbol_t* reg) {
  if (src != INDF2sym) {
    e.add(ozuMovFFX(static_cast<uint32_t>(n), src, src_off, reg, 0, e.line(), e.file()));
    return;
  }
  for (int i = 0; i < n; ++i) {
    const int32_t k = slot(src_off + i);
    if (k == 0) {
      movff(e, INDF2sym, 0, reg, i);
    } else {
      e(izu_MOVLW(k));
      movff(e, PLUSW2sym, 0, reg, i);
    }
  }
}

// The destination's n bytes into reg: behind FSR0 read upward (FSR0 ends on
// the top byte), in program memory with table reads (TBLPTR likewise).
void s_read_destination(Emit& e, int n, symbol_t* dst, int32_t dst_off, symbol_t* reg) {
  switch (place_of(dst)) {
    case Place::Fsr0:
      for (int i = 0; i < n; ++i) movff(e, i < n - 1 ? POSTINC0sym : INDF0sym, 0, reg, i);
      break;
    case Place::Rom:
      for (int i = 0; i < n; ++i) {
        e(i < n - 1 ? izu_TBLRDPOSTINC() : izu_TBLRD());
        movff(e, TABLATsym, 0, reg, i);
      }
      break;
    default: e.add(ozuMovFFX(static_cast<uint32_t>(n), dst, dst_off, reg, 0, e.line(), e.file())); break;
  }
}

// reg's n bytes back into the destination, downward from the top byte, so
// that FSR0 or TBLPTR ends on byte 0 where it started.
void s_write_destination(Emit& e, int n, symbol_t* reg, symbol_t* dst, int32_t dst_off) {
  switch (place_of(dst)) {
    case Place::Fsr0:
      for (int i = n - 1; i >= 0; --i) movff(e, reg, i, i > 0 ? POSTDEC0sym : INDF0sym, 0);
      break;
    case Place::Rom:
      for (int i = n - 1; i >= 0; --i) {
        movff(e, reg, i, TABLATsym, 0);
        e(i > 0 ? izu_TBLWTPOSTDEC() : izu_TBLWT());
      }
      break;
    default: e.add(ozuMovFFX(static_cast<uint32_t>(n), reg, 0, dst, dst_off, e.line(), e.file())); break;
  }
}

// FSR0 or TBLPTR brought back by `bytes` after a template that leaves it
// past the value.
void s_step_back(Emit& e, symbol_t* dst, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (place_of(dst) == Place::Fsr0) e(izu_opWF(MOVF, POSTDEC0sym, 0, 1));
    if (place_of(dst) == Place::Rom) e(izu_TBLRDPOSTDEC());
  }
}

// The integer 0 into the n bytes of a destination; pointers end where they
// started.
void s_store_zero(Emit& e, int n, symbol_t* dst, int32_t dst_off, int dst_banked) {
  e.add(ozuMOVLong_Gconst(n, dst, dst_off, dst_banked, GCNST_INTEGER, 0, nullptr, 0, e.line(), e.file()));
  s_step_back(e, dst, n);
}

// The constant into the B argument.
void s_constant_into_b(Emit& e, int n, uint32_t k) {
  e.add(ozuMOVLong_Gconst(n, math_b_register(n), 0, 0, GCNST_INTEGER, static_cast<int32_t>(k), nullptr, 0,
                          e.line(), e.file()));
}

// The constant cut to the operation's n bytes, and that value sign-extended.
uint32_t s_low_bytes(int n, int32_t k) {
  const uint32_t mask = n >= 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1u;
  return static_cast<uint32_t>(k) & mask;
}
uint32_t s_sign_extended(int n, uint32_t u) {
  if (n >= 4) return u;
  const uint32_t sign = 1u << (8 * n - 1);
  return (u ^ sign) - sign;
}

// A byte of a variable anded with a constant where it is. The byte template
// takes TBLPTRL for the byte the table pointer addresses; a value that is
// to become the table pointer has TBLPTR as its own place, and its bytes
// are masked in the register itself.
ocode* and_in_place(symbol_t* sym, int32_t off, int32_t mask, int* words, long line, const char* file) {
  if (sym != TBLPTRLsym) return ozucop8A_Iconst(B_AND, sym, off, 0, mask, words, line, file);
  Emit e(line, file);
  int n = 0;
  if (mask == 0) {
    e(izu_CLRF(sym, off));
    n = 1;
  } else if (mask != 0xFF) {
    e(izu_MOVLW(mask))(izu_opWF(ANDWF, sym, off, 1));
    n = 2;
  }
  if (words != nullptr) *words = n;
  return e.list();
}

// x %= 2^s: the destination masked in place with M, byte by byte, each
// byte also copied to the copy location when there is one. Behind FSR0 and
// in program memory one pass upward walks the value, and FSR0 or TBLPTR
// ends past it (the rules that take this form give the value nowhere but
// in the copy).
void s_mask(Emit& e, int n, uint32_t m, symbol_t* copy, int32_t copy_off, int copy_banked, symbol_t* dst,
            int32_t dst_off, int dst_banked) {
  auto mask_byte = [m](int i) { return static_cast<int32_t>((m >> (8 * i)) & 0xFFu); };
  auto clear_copy = [&](int i) {
    if (copy_banked) banksel(e, copy, copy_off + i);
    e(izu_CLRF(copy, copy_off + i, copy_banked));
  };
  switch (place_of(dst)) {
    case Place::Fsr0:
      for (int i = 0; i < n; ++i) {
        if (copy == nullptr) {
          int words = 0;
          ocode* and_byte = ozucop8A_Iconst(B_AND, POSTINC0sym, 0, 0, mask_byte(i), &words, e.line(), e.file());
          if (words == 0)
            e(izu_opWF(MOVF, POSTINC0sym, 0, 1));
          else
            e.add(and_byte);
        } else if (mask_byte(i) == 0) {
          e(izu_CLRF(POSTINC0sym, 0, 0));
          clear_copy(i);
        } else {
          e.add(ozucop8A_Iconst(B_AND, INDF0sym, 0, 0, mask_byte(i), nullptr, e.line(), e.file()));
          movff(e, POSTINC0sym, 0, copy, copy_off + i);
        }
      }
      break;
    case Place::Rom: {
      // A copy that is to become TBLPTR itself takes the bytes from the
      // table latch into PRODL:PRODH and its last byte once the last table
      // access is done.
      const bool staged = copy == TBLPTRLsym && n <= 3;
      for (int i = 0; i < n; ++i) {
        symbol_t* const to = staged && i < n - 1 ? PRODLsym : copy;
        const int32_t to_off = staged && i < n - 1 ? i : copy_off + i;
        if (mask_byte(i) == 0xFF) {
          e(izu_TBLRDPOSTINC());
          if (copy != nullptr) movff(e, TABLATsym, 0, to, to_off);
        } else if (mask_byte(i) == 0) {
          e.add(ozucop8A_Iconst(B_AND, TABLATsym, 0, 0, 0, nullptr, e.line(), e.file()));
          e(izu_TBLWTPOSTINC());
          if (copy != nullptr && staged)
            e(izu_CLRF(to, to_off));
          else if (copy != nullptr)
            clear_copy(i);
        } else {
          e(izu_TBLRD());
          e.add(ozucop8A_Iconst(B_AND, TABLATsym, 0, 0, mask_byte(i), nullptr, e.line(), e.file()));
          e(izu_TBLWTPOSTINC());
          if (copy != nullptr) movff(e, TABLATsym, 0, to, to_off);
        }
      }
      if (staged)
        for (int i = 0; i < n - 1; ++i) movff(e, PRODLsym, i, copy, copy_off + i);
      break;
    }
    default: {
      // One bank selection serves every byte; the copies are MOVFFs, which
      // need none.
      bool selected = false;
      for (int i = 0; i < n; ++i) {
        if (mask_byte(i) != 0xFF && dst_banked && !selected) {
          banksel(e, dst, dst_off);
          selected = true;
        }
        e.add(and_in_place(dst, dst_off + i, mask_byte(i), nullptr, e.line(), e.file()));
        if (copy != nullptr) movff(e, dst, dst_off + i, copy, copy_off + i);
      }
      break;
    }
  }
}

// x %= 2^s of 16 bits (s = 1 .. 15, so the high mask byte is never 0xFF):
// a variable's high byte and then its low byte, after one bank selection
// when either changes; behind FSR0 the low byte through POSTINC0 and the
// high one through POSTDEC0; in program memory the low byte written with
// TBLWT*+ and the high one with TBLWT*-. Both pointers end where they
// started.
void s_mask16(Emit& e, uint32_t m, symbol_t* dst, int32_t dst_off) {
  const auto low = static_cast<int32_t>(m & 0xFFu);
  const auto high = static_cast<int32_t>((m >> 8) & 0xFFu);
  auto and_byte = [&e](symbol_t* sym, int32_t off, int32_t mask, int* words) {
    return and_in_place(sym, off, mask, words, e.line(), e.file());
  };
  switch (place_of(dst)) {
    case Place::Fsr0: {
      int words = 0;
      ocode* low_and = and_byte(POSTINC0sym, 0, low, &words);
      if (words == 0)
        e(izu_opWF(MOVF, POSTINC0sym, 0, 1));
      else
        e.add(low_and);
      e.add(and_byte(POSTDEC0sym, 0, high, nullptr));
      break;
    }
    case Place::Rom:
      if (low == 0xFF) {
        e(izu_TBLRDPOSTINC());
      } else {
        if (low != 0) e(izu_TBLRD());
        e.add(and_byte(TABLATsym, 0, low, nullptr));
        e(izu_TBLWTPOSTINC());
      }
      if (high != 0) e(izu_TBLRD());
      e.add(and_byte(TABLATsym, 0, high, nullptr));
      e(izu_TBLWTPOSTDEC());
      break;
    default: {
      int high_words = 0;
      int low_words = 0;
      ocode* high_and = and_byte(dst, dst_off + 1, high, &high_words);
      ocode* low_and = and_byte(dst, dst_off, low, &low_words);
      if (high_words + low_words > 0) banksel(e, dst, dst_off);
      e.add(high_and);
      e.add(low_and);
      break;
    }
  }
}

// Whether x op= k on a volatile object takes the run-time routine rather
// than a constant form. Positive powers of two of a multiply or an
// unsigned divide stay shifts (made on a copy, see compound_muldiv); a
// remainder by 0 is left as it is.
bool s_volatile_through_routine(const pcodell_t* p, muldiv_op op, int is_signed, int n, int32_t k) {
  if (!volatile_target(p)) return false;
  const uint32_t u = s_low_bytes(n, k);
  if (u == 0) return op == MD_MUL;
  const bool shift = log2(u) >= 1 && (op == MD_MUL || (op == MD_DIV && !is_signed));
  return !shift;
}

}  // namespace

ocode* ozuMULLongA(int n, symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off, long line,
                   const char* file) {
  Emit e(line, file);
  symbol_t* const a = math_a_register(n);
  symbol_t* const b = math_b_register(n);
  const bool source_in_a = src == a && src_off == 0;
  if (!source_in_a && !(src == b && src_off == 0)) s_source_into(e, n, src, src_off, b);
  s_read_destination(e, n, dst, dst_off, source_in_a ? b : a);
  e.add(ozuCallCMATHzu(s_multiply_routine(n), line, file));
  s_write_destination(e, n, math_product_low(n), dst, dst_off);
  return e.list();
}

ocode* ozuDIVLongA(int is_signed, int n, symbol_t* dst, int32_t dst_off, symbol_t* src, int32_t src_off,
                   long line, const char* file) {
  Emit e(line, file);
  symbol_t* const b = math_b_register(n);
  if (!(src == b && src_off == 0)) s_source_into(e, n, src, src_off, b);
  s_read_destination(e, n, dst, dst_off, math_a_register(n));
  e.add(ozuCallCMATHzu(s_divide_routine(is_signed, n), line, file));
  s_write_destination(e, n, math_a_register(n), dst, dst_off);
  return e.list();
}

ocode* ozuMODLongA(int is_signed, int n, int divisor_sign, symbol_t* dst, int32_t dst_off, symbol_t* src,
                   int32_t src_off, long line, const char* file) {
  Emit e(line, file);
  symbol_t* const b = math_b_register(n);
  symbol_t* const rem = math_remainder_register(n);
  if (!(src == b && src_off == 0)) s_source_into(e, n, src, src_off, b);
  s_read_destination(e, n, dst, dst_off, math_a_register(n));
  // The divisor's sign survives the call in TABLAT, which the routines leave
  // alone (a divisor read from program memory has left it there already).
  const bool test_sign = is_signed && divisor_sign == 0;
  if (test_sign && src != &TBLPTRDEREFsym) movff(e, b, n - 1, TABLATsym, 0);
  e.add(ozuCallCMATHzu(s_divide_routine(is_signed, n), line, file));
  // The routine gives the remainder the quotient's sign; C wants the
  // dividend's, so it is negated when the divisor is negative.
  if (is_signed && divisor_sign != 1) {
    if (test_sign) e.add(objBTFBCLiteral(TABLATsym, 0, 0, 7, 2 * n + 2, line, file));
    for (int i = 0; i < n; ++i) e(izu_opWF(COMF, rem, i, 1));
    e(izu_opWF(INCF, rem, 0, 1))(izu_MOVLW(0));
    for (int i = 1; i < n; ++i) e(izu_opWF(ADDWFC, rem, i, 1));
  }
  s_write_destination(e, n, rem, dst, dst_off);
  return e.list();
}

ocode* ozuMULLongA_Iconst(int n, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t k, long line,
                          const char* file) {
  if (n == 2) return ozuMUL16A_Iconst(dst, dst_off, dst_banked, k, line, file);
  Emit e(line, file);
  const uint32_t u = s_low_bytes(n, k);
  const uint32_t negated = s_low_bytes(n, static_cast<int32_t>(0u - u));
  if (u == 0) {
    s_store_zero(e, n, dst, dst_off, dst_banked);
  } else if (log2(u) >= 0) {
    e.add(ozuSHLLongA_Iconst(n, dst, dst_off, dst_banked, static_cast<uint32_t>(log2(u)), line, file));
  } else if (log2(negated) >= 0) {
    e.add(ozuNegateLong(n, dst, dst_off, dst_banked, line, file));
    e.add(ozuSHLLongA_Iconst(n, dst, dst_off, dst_banked, static_cast<uint32_t>(log2(negated)), line, file));
  } else {
    s_constant_into_b(e, n, u);
    e.add(ozuMULLongA(n, dst, dst_off, math_b_register(n), 0, line, file));
  }
  return e.list();
}

ocode* ozuDIVLongA_Iconst(int is_signed, int n, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t k,
                          long line, const char* file) {
  const uint32_t u = s_low_bytes(n, k);
  if (u == 0) return nullptr;
  Emit e(line, file);
  if (!is_signed && log2(u) >= 0) {
    const auto s = static_cast<uint32_t>(log2(u));
    if (s != 0)
      e.add(n == 2 ? ozuSHR16A_Iconst(0, dst, dst_off, dst_banked, s, line, file)
                   : ozuSHRLongA_Iconst(0, n, dst, dst_off, dst_banked, s, line, file));
  } else if (is_signed && n == 2 && u == 0xFFFFu) {
    e.add(ozuNegate16(dst, dst_off, dst_banked, line, file));
  } else {
    s_constant_into_b(e, n, u);
    e.add(ozuDIVLongA(is_signed, n, dst, dst_off, math_b_register(n), 0, line, file));
  }
  return e.list();
}

ocode* ozuMODLongA_Iconst(int is_signed, int n, symbol_t* copy, int32_t copy_off, int copy_banked,
                          symbol_t* dst, int32_t dst_off, int dst_banked, int32_t k, long line, const char* file) {
  const uint32_t u = s_low_bytes(n, k);
  if (u == 0) return nullptr;
  if (copy == dst && copy_off == dst_off) copy = nullptr;
  Emit e(line, file);
  const uint32_t all = s_low_bytes(n, -1);
  if (u == 1 || (is_signed && u == all)) {
    s_store_zero(e, n, dst, dst_off, dst_banked);
    if (copy != nullptr) s_store_zero(e, n, copy, copy_off, copy_banked);
  } else if (!is_signed && log2(u) >= 0) {
    if (n == 2 && copy == nullptr)
      s_mask16(e, u - 1, dst, dst_off);
    else
      s_mask(e, n, u - 1, copy, copy_off, copy_banked, dst, dst_off, dst_banked);
  } else {
    s_constant_into_b(e, n, u);
    const int divisor_sign = (s_sign_extended(n, u) & 0x80000000u) != 0 ? 2 : 1;
    e.add(ozuMODLongA(is_signed, n, divisor_sign, dst, dst_off, math_b_register(n), 0, line, file));
    if (copy != nullptr)
      e.add(ozuMovFFX(static_cast<uint32_t>(n), math_remainder_register(n), 0, copy, copy_off, line, file));
  }
  return e.list();
}

void compound_muldiv(pcodell_t* p, muldiv_op op, int is_signed, int n, muldiv_dest dest, muldiv_source source,
                     muldiv_result result) {
  Code c(p);
  const bool pointer = dest == MD_FSR0 || dest == MD_TBLPTR;
  // A variable's address has no code; a pointer is set up last, after the
  // source's code.
  c.add(pointer ? objAppend(kid(1).ilist, kid(0).ilist) : objAppend(kid(0).ilist, kid(1).ilist));
  const Loc d = dest == MD_FSR0 ? Loc{INDF0sym, 0} : dest == MD_TBLPTR ? Loc{&TBLPTRDEREFsym, 0} : loc_of(kid(0));
  const int banked = dest == MD_RAM16 ? 1 : 0;
  if (source == MD_CONST && s_volatile_through_routine(p, op, is_signed, n, kid(1).ICNST)) {
    // The constant forms below fold the result or change the bytes in
    // place, leaving a volatile object unread, unwritten or stepped twice:
    // the routine reads each byte once and writes it once.
    const uint32_t u = s_low_bytes(n, kid(1).ICNST);
    symbol_t* const b = math_b_register(n);
    c.add(ozuMOVLong_Gconst(n, b, 0, 0, GCNST_INTEGER, static_cast<int32_t>(u), nullptr, 0, c.line(), c.file()));
    switch (op) {
      case MD_MUL: c.add(ozuMULLongA(n, d.sym, d.off, b, 0, c.line(), c.file())); break;
      case MD_DIV: c.add(ozuDIVLongA(is_signed, n, d.sym, d.off, b, 0, c.line(), c.file())); break;
      case MD_MOD: {
        const int divisor_sign = (s_sign_extended(n, u) & 0x80000000u) != 0 ? 2 : 1;
        c.add(ozuMODLongA(is_signed, n, divisor_sign, d.sym, d.off, b, 0, c.line(), c.file()));
        if ((result == MD_COPY_ACCESS || result == MD_COPY_BANKED) &&
            !(own().loc_sym == d.sym && own().loc_offset == d.off))
          c.add(ozuMovFFX(static_cast<uint32_t>(n), math_remainder_register(n), 0, own().loc_sym, own().loc_offset,
                          c.line(), c.file()));
        break;
      }
    }
  } else if (source == MD_CONST && dest != MD_TBLPTR && (op == MD_MUL || op == MD_DIV) &&
             volatile_target(p) && s_low_bytes(n, kid(1).ICNST) > 1) {
    // A power of two: the shifts work in place a bit at a time, reading and
    // writing each byte once a bit; a volatile object's bytes are copied
    // once into a temporary, shifted there and copied back once.
    const int32_t k = kid(1).ICNST;
    const Loc tmp = volatile_work_on_copy(c, n, d, dest == MD_FSR0, [&](Loc t) {
      c.add(op == MD_MUL ? ozuMULLongA_Iconst(n, t.sym, t.off, 1, k, c.line(), c.file())
                         : ozuDIVLongA_Iconst(is_signed, n, t.sym, t.off, 1, k, c.line(), c.file()));
    });
    // The value of the assignment is the copy's: the object is not read
    // again for it.
    if (result == MD_VARIABLE && dest != MD_FSR0) {
      own().ilist = c.list();
      own().loc_sym = tmp.sym;
      own().loc_offset = tmp.off;
      return;
    }
  } else if (source == MD_CONST) {
    const int32_t k = kid(1).ICNST;
    const bool copies = result == MD_COPY_ACCESS || result == MD_COPY_BANKED;
    switch (op) {
      case MD_MUL: c.add(ozuMULLongA_Iconst(n, d.sym, d.off, banked, k, c.line(), c.file())); break;
      case MD_DIV: c.add(ozuDIVLongA_Iconst(is_signed, n, d.sym, d.off, banked, k, c.line(), c.file())); break;
      case MD_MOD:
        c.add(ozuMODLongA_Iconst(is_signed, n, copies ? own().loc_sym : nullptr, copies ? own().loc_offset : 0,
                                 result == MD_COPY_BANKED ? 1 : 0, d.sym, d.off, banked, k, c.line(), c.file()));
        break;
    }
  } else {
    Loc s{};
    switch (source) {
      case MD_B: s = {math_b_register(n), 0}; break;
      case MD_A: s = {math_a_register(n), 0}; break;
      case MD_RAM: s = loc_of(kid(1)); break;
      case MD_SLOT: s = {INDF2sym, kid(1).loc_offset}; break;
      default: s = {INDF2sym, 0}; break;
    }
    switch (op) {
      case MD_MUL: c.add(ozuMULLongA(n, d.sym, d.off, s.sym, s.off, c.line(), c.file())); break;
      case MD_DIV: c.add(ozuDIVLongA(is_signed, n, d.sym, d.off, s.sym, s.off, c.line(), c.file())); break;
      case MD_MOD: c.add(ozuMODLongA(is_signed, n, 0, d.sym, d.off, s.sym, s.off, c.line(), c.file())); break;
    }
  }
  own().ilist = c.list();
  if (result == MD_VARIABLE) {
    own().loc_sym = d.sym;
    own().loc_offset = d.off;
  }
}

}  // namespace genzu::trad
