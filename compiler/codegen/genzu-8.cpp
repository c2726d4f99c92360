// Emission templates of one byte.

#include "compiler/codegen/genzu-8.h"

#include <bit>
#include <functional>

#include "compiler/codegen/genemit.h"
#include "compiler/front/float.h"
#include "compiler/front/runstate.h"
#include "compiler/translate/pcodell.h"
#include "compiler/selector/brg.h"

using codegen::byte_of;
using codegen::cop_literal_opcode;
using codegen::cop_opcode;
using codegen::Emit;

// Builds the instruction lists for one-byte work: literal loads and stores, arithmetic and logic
// on W, registers and frame bytes, compound assignments, and shifts. The small templates wrap one
// instruction, while the longer ones collect theirs in an Emit and return its list. As operands of
// the compound assignments, INDF0sym, TBLPTRLsym and INDF2sym select data reached through FSR0,
// the table pointer and FSR2. W is the common work register, so the order of steps often depends
// on whether it holds an operand, a frame index or a shift count. Where a word count is reported,
// it has to match the instructions emitted.
ocode* ozucopLW(int cop, int32_t literal, long line, const char* file) {
  return objInst(izu_opLW(cop_literal_opcode(cop), literal), line, file);
}

ocode* ozucopWF(int cop, symbol_t* sym, int32_t off, int d, int, long line, const char* file) {
  return objInst(izu_opWF(cop_opcode(cop, false), sym, off, d), line, file);
}

ocode* ozucopWFNext(int cop, symbol_t* sym, int32_t off, int d, int, long line, const char* file) {
  return objInst(izu_opWF(cop_opcode(cop, true), sym, off, d), line, file);
}

ocode* ozucopWF_idx(int cop, int32_t k, int d, long line, const char* file) {
  return objInst(izu_opWF_idx(cop_opcode(cop, false), k, d), line, file);
}

ocode* ozucopWFNext_idx(int cop, int32_t k, int d, long line, const char* file) {
  return objInst(izu_opWF_idx(cop_opcode(cop, true), k, d), line, file);
}

ocode* ozuSubWF(symbol_t* sym, int32_t off, int d, int, long line, const char* file) {
  return objInst(izu_opWF(SUBWF, sym, off, d), line, file);
}

ocode* ozuSubWF(symbol_t* sym, int32_t off, int d, long line, const char* file) {
  return objInst(izu_opWF(SUBWF, sym, off, d), line, file);
}

namespace {

// MOVLW of byte `index` of an integer, or of the address byte of a
// relocatable constant.
ocode* s_load_byte(int index, int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line,
                   const char* file) {
  if (kind == GCNST_INTEGER) return objInst(izu_MOVLW(byte_of(static_cast<uint32_t>(value), index)), line, file);
  if (kind == RELOC_CONST) {
    // An address has three bytes, so index 3 of a relocatable constant falls out of the switch
    // into the assertion.
    switch (index) {
      case 0: return objInst(izu_LADDRL(sym, sym_off), line, file);
      case 1: return objInst(izu_LADDRH(sym, sym_off), line, file);
      case 2: return objInst(izu_LADDRU(sym, sym_off), line, file);
      default: break;
    }
  }
  _assert("0", "genzu-8", __LINE__);
}

// A relocatable constant is given by symbol and offset rather than by a number, so the caller also
// passes the builder of the matching address instruction. An integer goes to izu_opLW as it is,
// not cut to a byte here.
ocode* s_literal_op(int opcode, inst* (*address_form)(symbol_t*, int32_t), int kind, int32_t value, symbol_t* sym,
                    int32_t sym_off, long line, const char* file) {
  if (kind == GCNST_INTEGER) return objInst(izu_opLW(opcode, value), line, file);
  if (kind == RELOC_CONST) return objInst(address_form(sym, sym_off), line, file);
  _assert("0", "genzu-8", __LINE__);
}

}  // namespace

ocode* ozuLoadLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file) {
  return s_load_byte(0, kind, value, sym, sym_off, line, file);
}
ocode* ozuLoadLiteralHighW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file) {
  return s_load_byte(1, kind, value, sym, sym_off, line, file);
}
ocode* ozuLoadLiteralUpperW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file) {
  return s_load_byte(2, kind, value, sym, sym_off, line, file);
}
ocode* ozuLoadLiteralVeryUpperW(int kind, int32_t value, symbol_t*, int32_t, long line, const char* file) {
  // Only an integer has a fourth byte to load; a relocatable address ends at byte 2.
  if (kind != GCNST_INTEGER) _assert("0", "genzu-8", __LINE__);
  return objInst(izu_MOVLW(byte_of(static_cast<uint32_t>(value), 3)), line, file);
}

// SUBLW subtracts W from the literal, not the literal from W: with W = 3 and a literal of 10, W
// becomes 7.
ocode* ozuSubLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file) {
  return s_literal_op(SUBLW, izu_SUBADDRL, kind, value, sym, sym_off, line, file);
}
ocode* ozuAddLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file) {
  return s_literal_op(ADDLW, izu_ADDLWADDRL, kind, value, sym, sym_off, line, file);
}
ocode* ozuAndLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file) {
  return s_literal_op(ANDLW, izu_ANDLWADDRL, kind, value, sym, sym_off, line, file);
}
ocode* ozuORLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file) {
  return s_literal_op(IORLW, izu_IORLWADDRL, kind, value, sym, sym_off, line, file);
}
ocode* ozuXORLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file) {
  return s_literal_op(XORLW, izu_XORLWADDRL, kind, value, sym, sym_off, line, file);
}

ocode* ozuStoreLiteralF(symbol_t* dst, int32_t off, int banked, int kind, int32_t value, symbol_t* sym,
                        int32_t sym_off, int index, long line, const char* file) {
  if (kind == FLOAT_CONST) {
    // The value carries the bits of a host float. It is converted to the target's representation
    // first, so that the index picks a byte of the converted pattern, and is then treated as an
    // integer.
    value = static_cast<int32_t>(get_float_representation(std::bit_cast<float>(value)));
    kind = GCNST_INTEGER;
  }
  Emit e(line, file);
  if (kind == GCNST_INTEGER) {
    const int32_t b = byte_of(static_cast<uint32_t>(value), index);
    // The bytes 0x00 and 0xFF are stored by one instruction that leaves W alone; other values go
    // through W. A caller therefore cannot count on W holding the stored byte afterwards.
    if (b == 0) return objInst(izu_CLRF(dst, off), line, file);
    if (b == 0xFF) return objInst(izu_SETF(dst, off), line, file);
    e(izu_MOVLW(b));
  } else if (kind == RELOC_CONST) {
    if (index < 0 || index > 2) _assert("index <= 2", "genzu-8", __LINE__);
    e.add(s_load_byte(index, kind, value, sym, sym_off, line, file));
  } else {
    _assert("0", "genzu-8", __LINE__);
  }
  // With WREG as the destination the literal load has already done the whole job.
  if (dst != WREGsym) e.add(ozuMovWF(dst, off, banked, line, file));
  return e.list();
}

namespace {

ocode* s_cop_literal_f(bool next, int cop, symbol_t* sym, int32_t off, int32_t literal, long line,
                       const char* file) {
  const int32_t b = literal & 0xFF;
  const int one_set = log2(b);
  // The mask is needed because ~b also sets the bits above the byte. For b = 0xF7 it leaves 0x08,
  // so one_clear is 3 and an AND becomes BCF of bit 3. The cases below take a negative result to
  // mean that no single bit qualifies.
  const int one_clear = log2(~b & 0xFF);
  Emit e(line, file);
  auto general = [&] {
    // This is the only path here that overwrites W; the shortcuts work directly on the register.
    e(izu_MOVLW(b)).add((next ? ozucopWFNext : ozucopWF)(cop, sym, off, 1, 0, line, file));
  };
  switch (cop) {
    case B_ADD:
      // Adding zero is dropped only in the plain form. The next form uses another opcode, for
      // which a zero literal is not treated as having no effect.
      if (next || b != 0) general();
      break;
    case B_AND:
      if (b == 0xFF) break;
      if (one_clear >= 0)
        e(izu_BCF(sym, off, one_clear));
      else if (b == 0)
        e(izu_CLRF(sym, off));
      else
        general();
      break;
    case B_OR:
      if (b == 0) break;
      if (one_set >= 0)
        e(izu_BSF(sym, off, one_set));
      else if (b == 0xFF)
        e(izu_SETF(sym, off));
      else
        general();
      break;
    case B_XOR:
      if (b == 0) break;
      if (one_set >= 0)
        e(izu_BTG(sym, off, one_set));
      else if (b == 0xFF)
        e(izu_opWF(COMF, sym, off, 1));
      else
        general();
      break;
    default: _assert("valid operator code", "genzu-8", __LINE__);
  }
  return e.list();
}

}  // namespace

ocode* ozucopLiteralF(int cop, symbol_t* sym, int32_t off, int32_t literal, int, long line, const char* file) {
  return s_cop_literal_f(false, cop, sym, off, literal, line, file);
}

ocode* ozucopLiteralFNext(int cop, symbol_t* sym, int32_t off, int32_t literal, int, long line, const char* file) {
  return s_cop_literal_f(true, cop, sym, off, literal, line, file);
}

namespace {

// Which single instruction a one-bit field takes: BTG, BCF, BSF or none.
int s_bitfield_opcode(int cop, int32_t literal) {
  // Only bit 0 of the literal matters. Adding to a one-bit field is the same as XOR, since 1 + 1
  // wraps to 0, so both toggle for a 1. A result of 0 means that the field keeps its value, and
  // the callers then return a null list.
  const bool set = (literal & 1) != 0;
  switch (cop) {
    case B_ADD:
    case B_XOR: return set ? BTG : 0;
    case B_AND: return set ? 0 : BCF;
    case B_OR: return set ? BSF : 0;
    default: _assert("valid operator code", "genzu-8", __LINE__);
  }
}

}  // namespace

ocode* ozucopBitfieldOneLiteral(int cop, symbol_t* sym, int32_t off, int, int bit, int32_t literal, long line,
                                const char* file) {
  switch (s_bitfield_opcode(cop, literal)) {
    case BTG: return objInst(izu_BTG(sym, off, bit), line, file);
    case BCF: return objInst(izu_BCF(sym, off, bit), line, file);
    case BSF: return objInst(izu_BSF(sym, off, bit), line, file);
    default: return nullptr;
  }
}

ocode* ozucopBitfieldOneLiteral_idx(int cop, int32_t k, int bit, int32_t literal, long line, const char* file) {
  switch (s_bitfield_opcode(cop, literal)) {
    case BTG: return objInst(izu_BTG_idx(k, bit), line, file);
    case BCF: return objInst(izu_BCF_idx(k, bit), line, file);
    case BSF: return objInst(izu_BSF_idx(k, bit), line, file);
    default: return nullptr;
  }
}

// The complement goes to W and the stack byte stays as it was. For a nonzero k, W first serves as
// the index for PLUSW2 and is then overwritten by the result.
ocode* ozuComplementStack8(int32_t k, long line, const char* file) {
  Emit e(line, file);
  if (k == 0)
    e(izu_opWF(COMF, INDF2sym, 0, 0));
  else
    e(izu_MOVLW(k))(izu_opWF(COMF, PLUSW2sym, 0, 0));
  return e.list();
}

ocode* ozucop8A(int cop, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off,
                int src_banked, int* words, long line, const char* file) {
  Emit e(line, file);
  int n = 0;
  // Only a nonzero frame offset needs the detour: PLUSW2 would want the index in W at the moment
  // when W has to hold the source operand.
  const bool frame_dst = dst == INDF2sym && dst_off != 0;
  if (frame_dst) {
    // The frame byte is worked on in the free byte at the stack pointer.
    e(izu_MOVLW(dst_off)).add(ozuMovFFX(1, PLUSW2sym, 0, INDF1sym, 0, line, file));
    // One word for MOVLW and two for MOVFF.
    n += 3;
  }
  if (src != WREGsym) {
    if (src == INDF0sym) {
      e(izu_opWF(MOVF, INDF0sym, 0, 0));
      n += 1;
    } else if (src == TBLPTRLsym) {
      e(izu_TBLRD())(izu_opWF(MOVF, TABLATsym, 0, 0));
      n += 2;
    } else if (src == INDF2sym) {
      if (src_off != 0) {
        // W can be both index and target here, because the index is no longer needed once the byte
        // has been read.
        e(izu_MOVLW(src_off))(izu_opWF(MOVF, PLUSW2sym, 0, 0));
        n += 2;
      } else {
        e(izu_opWF(MOVF, INDF2sym, 0, 0));
        n += 1;
      }
    } else {
      if (src_banked) {
        e.add(ozuBanksel(src, src_off, line, file));
        n += 1;
      }
      e(izu_opWF(MOVF, src, src_off, 0));
      n += 1;
    }
  }
  if (dst == INDF0sym) {
    e.add(ozucopWF(cop, INDF0sym, 0, 1, 0, line, file));
    n += 1;
  } else if (dst == TBLPTRLsym) {
    // The table read changes TABLAT but not W, so the source operand loaded above survives until
    // the operation. TBLWT then passes the changed latch on.
    e(izu_TBLRD()).add(ozucopWF(cop, TABLATsym, 0, 1, 0, line, file))(izu_TBLWT());
    n += 3;
  } else if (frame_dst) {
    // W held the operand, so the frame offset must be loaded again before the result can be copied
    // back through PLUSW2.
    e.add(ozucopWF(cop, INDF1sym, 0, 1, 0, line, file))(izu_MOVLW(dst_off));
    e.add(ozuMovFFX(1, INDF1sym, 0, PLUSW2sym, 0, line, file));
    n += 4;
  } else if (dst == INDF2sym) {
    e.add(ozucopWF(cop, INDF2sym, 0, 1, 0, line, file));
    n += 1;
  } else {
    if (dst_banked) {
      e.add(ozuBanksel(dst, dst_off, line, file));
      n += 1;
    }
    e.add(ozucopWF(cop, dst, dst_off, 1, 0, line, file));
    n += 1;
  }
  if (words != nullptr) *words = n;
  return e.list();
}

ocode* ozucop8A_Iconst(int cop, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t constant, int* words,
                       long line, const char* file) {
  const int32_t b = constant & 0xFF;
  if (cop < B_ADD || cop > B_XOR) _assert("valid operator code", "genzu-8", __LINE__);
  // These constants leave the byte unchanged, so the result is a null list with a count of zero.
  if ((cop == B_ADD && b == 0) || (cop == B_AND && b == 0xFF) || (cop == B_OR && b == 0) ||
      (cop == B_XOR && b == 0)) {
    if (words != nullptr) *words = 0;
    return nullptr;
  }
  const int one_set = log2(b);
  const int one_clear = log2(~b & 0xFF);
  // The single instruction that does the whole operation, if any.
  std::function<inst*(symbol_t*, int32_t)> single;
  bool writes_whole_byte = false;
  if (cop == B_ADD && b == 1) {
    single = [](symbol_t* s, int32_t o) { return izu_opWF(INCF, s, o, 1); };
  } else if (cop == B_ADD && b == 0xFF) {
    single = [](symbol_t* s, int32_t o) { return izu_opWF(DECF, s, o, 1); };
  } else if (cop == B_XOR && b == 0xFF) {
    single = [](symbol_t* s, int32_t o) { return izu_opWF(COMF, s, o, 1); };
  } else if (cop == B_AND && b == 0) {
    single = [](symbol_t* s, int32_t o) { return izu_CLRF(s, o); };
    writes_whole_byte = true;
  } else if (cop == B_OR && b == 0xFF) {
    single = [](symbol_t* s, int32_t o) { return izu_SETF(s, o); };
    writes_whole_byte = true;
  } else if (one_set >= 0 && cop == B_OR) {
    single = [one_set](symbol_t* s, int32_t o) { return izu_BSF(s, o, one_set); };
  } else if (one_set >= 0 && cop == B_XOR) {
    single = [one_set](symbol_t* s, int32_t o) { return izu_BTG(s, o, one_set); };
  } else if (one_clear >= 0 && cop == B_AND) {
    single = [one_clear](symbol_t* s, int32_t o) { return izu_BCF(s, o, one_clear); };
  }
  Emit e(line, file);
  int n = 0;
  if (single) {
    if (dst == INDF0sym) {
      e(single(INDF0sym, 0));
      n = 1;
    } else if (dst == TBLPTRLsym) {
      // CLRF and SETF do not depend on the old value, so the table read ahead of them can be left
      // out, saving a word.
      if (!writes_whole_byte) {
        e(izu_TBLRD());
        n += 1;
      }
      e(single(TABLATsym, 0))(izu_TBLWT());
      n += 2;
    } else if (dst == INDF2sym) {
      if (dst_off != 0) {
        // No single instruction needs an operand in W, so W is free to hold the frame index and
        // the byte is changed in place.
        e(izu_MOVLW(dst_off))(single(PLUSW2sym, 0));
        n = 2;
      } else {
        e(single(INDF2sym, 0));
        n = 1;
      }
    } else {
      if (dst_banked) {
        e.add(ozuBanksel(dst, dst_off, line, file));
        n += 1;
      }
      e(single(dst, dst_off));
      n += 1;
    }
  } else {
    int inner = 0;
    if (dst == INDF2sym && dst_off != 0) {
      // The frame byte is fetched before b is loaded, because the fetch needs W for the index.
      // ozucop8A is then given INDF1 as a plain destination and adds one word, for a total of 1 +
      // 2 + 1 + 1 + 1 + 2 = 8.
      e(izu_MOVLW(dst_off)).add(ozuMovFFX(1, PLUSW2sym, 0, INDF1sym, 0, line, file))(izu_MOVLW(b));
      e.add(ozucop8A(cop, INDF1sym, 0, 0, WREGsym, 0, 0, &inner, line, file));
      e(izu_MOVLW(dst_off)).add(ozuMovFFX(1, INDF1sym, 0, PLUSW2sym, 0, line, file));
      n = 7 + inner;
    } else {
      // With WREG as the source, ozucop8A emits no load of its own. Adding 5 to a banked variable
      // takes MOVLW, a bank select and ADDWF, so three words are counted.
      e(izu_MOVLW(b)).add(ozucop8A(cop, dst, dst_off, dst_banked, WREGsym, 0, 0, &inner, line, file));
      n = 1 + inner;
    }
  }
  if (words != nullptr) *words = n;
  return e.list();
}

namespace {

// Where a shift works: a register f (sym + off) or the frame byte [k]. The
// STATUS and WREG operands of a sequence stay register operands.
struct ShiftPlace {
  // When set, off is the frame offset k, and sym and banked are not used.
  bool indexed;
  symbol_t* sym;
  int32_t off;
  int banked;

  // A d of 0 leaves the result in W and keeps the place unchanged; a d of 1 writes it back.
  inst* op(int opcode, int d) const {
    return indexed ? izu_opWF_idx(opcode, off, d) : izu_opWF(opcode, sym, off, d);
  }
  inst* bcf(int bit) const { return indexed ? izu_BCF_idx(off, bit) : izu_BCF(sym, off, bit); }
  inst* clrf() const { return indexed ? izu_CLRF_idx(off) : izu_CLRF(sym, off); }
  inst* mulwf() const { return indexed ? izu_MULWF_idx(off) : izu_MULWF(sym, off); }
  void store(Emit& e) const {
    if (indexed)
      e(izu_MOVWF_idx(off));
    else
      e.add(ozuMovWF(sym, off, banked, e.line(), e.file()));
  }
};

// Most counts rotate by the shortest way and mask off the bits that wrapped round. For 0x2D and a
// count of 3, SWAPF gives 0xD2, RRNCF gives 0x69, and the mask 0xF8 leaves 0x68. A count of 0 or
// above 7 emits nothing.
ocode* s_shl8_const(const ShiftPlace& f, uint32_t count, long line, const char* file) {
  Emit e(line, file);
  switch (count) {
    // Bit 7 is cleared first because RLNCF would bring it round into bit 0.
    case 1: e(f.bcf(7))(f.op(RLNCF, 1)); break;
    case 2:
      // Multiplying by 4 puts the shifted byte in PRODL and the lost bits in PRODH: 0x55 * 4 =
      // 0x154 leaves 0x54. Both product registers are overwritten.
      e(izu_MOVLW(4))(f.mulwf());
      if (f.indexed)
        e(izu_opWF(MOVF, PRODLsym, 0, 0))(izu_MOVWF_idx(f.off));
      else
        e.add(ozuMovFFX(1, PRODLsym, 0, f.sym, f.off, line, file));
      break;
    case 3:
      e(f.op(SWAPF, 0))(izu_opWF(RRNCF, WREGsym, 0, 1))(izu_ANDLW(0xF8));
      f.store(e);
      break;
    case 4:
      e(f.op(SWAPF, 0))(izu_ANDLW(0xF0));
      f.store(e);
      break;
    case 5:
      e(f.op(SWAPF, 0))(izu_opWF(RLNCF, WREGsym, 0, 1))(izu_ANDLW(0xE0));
      f.store(e);
      break;
    case 6:
      e(f.op(RRNCF, 0))(izu_opWF(RRNCF, WREGsym, 0, 1))(izu_ANDLW(0xC0));
      f.store(e);
      break;
    // Bit 0 is saved in the carry, which CLRF does not touch, and the second rotate brings it into
    // bit 7. The byte ends as 0x80 or 0x00.
    case 7: e(f.op(RRCF, 1))(f.clrf())(f.op(RRCF, 1)); break;
    default: break;
  }
  return e.list();
}

// The mirror of the left shift, filling with zeros. For 0xB4 and a count of 3, SWAPF gives 0x4B,
// RLNCF gives 0x96, and the mask 0x1F leaves 0x16.
ocode* s_shr8_const(const ShiftPlace& f, uint32_t count, long line, const char* file) {
  Emit e(line, file);
  switch (count) {
    case 1: e(f.bcf(0))(f.op(RRNCF, 1)); break;
    case 2:
      // The carry is cleared before each rotate, since the first one leaves the old bit 0 there
      // and the second would shift it into bit 7.
      e(izu_BCF(STATUSsym, 0, 0))(f.op(RRCF, 1))(izu_BCF(STATUSsym, 0, 0))(f.op(RRCF, 1));
      break;
    case 3:
      e(f.op(SWAPF, 0))(izu_opWF(RLNCF, WREGsym, 0, 1))(izu_ANDLW(0x1F));
      f.store(e);
      break;
    case 4:
      e(f.op(SWAPF, 0))(izu_ANDLW(0x0F));
      f.store(e);
      break;
    case 5:
      e(f.op(SWAPF, 0))(izu_opWF(RRNCF, WREGsym, 0, 1))(izu_ANDLW(0x07));
      f.store(e);
      break;
    case 6:
      e(f.op(RLNCF, 0))(izu_opWF(RLNCF, WREGsym, 0, 1))(izu_ANDLW(0x03));
      f.store(e);
      break;
    case 7: e(f.op(RLCF, 1))(f.clrf())(f.op(RLCF, 1)); break;
    default: break;
  }
  return e.list();
}

// Counts words, with MOVFF as two and the store from W as one. The same figures fit both
// directions and both kinds of place, and have to follow any change to the sequences above.
int s_shift8_cost(uint32_t count) {
  switch (count) {
    case 1: return 2;
    case 2:
    case 3:
    case 5:
    case 6: return 4;
    case 4:
    case 7: return 3;
    default: return 0;
  }
}

}  // namespace

ocode* ozuSHL8InPlaceByConst(symbol_t* sym, int32_t off, int banked, uint32_t count, long line, const char* file) {
  return s_shl8_const(ShiftPlace{false, sym, off, banked}, count, line, file);
}
ocode* ozuSHR8InPlaceByConst(symbol_t* sym, int32_t off, int banked, uint32_t count, long line, const char* file) {
  return s_shr8_const(ShiftPlace{false, sym, off, banked}, count, line, file);
}
ocode* ozuSHL8InPlaceByConst_idx(int32_t k, uint32_t count, long line, const char* file) {
  return s_shl8_const(ShiftPlace{true, nullptr, k, 0}, count, line, file);
}
ocode* ozuSHR8InPlaceByConst_idx(int32_t k, uint32_t count, long line, const char* file) {
  return s_shr8_const(ShiftPlace{true, nullptr, k, 0}, count, line, file);
}
int ozuSHL8InPlaceByConstCost(uint32_t count) { return s_shift8_cost(count); }
int ozuSHR8InPlaceByConstCost(uint32_t count) { return s_shift8_cost(count); }
int ozuSHL8InPlaceByConstCost_idx(uint32_t count) { return s_shift8_cost(count); }
int ozuSHR8InPlaceByConstCost_idx(uint32_t count) { return s_shift8_cost(count); }

ocode* ozuSHL8InPlaceByW(symbol_t* sym, int32_t off, int, long line, const char* file) {
  Emit e(line, file);
  // Branch distances count words from the branch itself: 5 leads past the loop and -3 back to the
  // rotate, so each instruction in between must stay one word long. The first branch tests Z as it
  // stands on entry, so the count must have been put in W by something that sets Z. W ends at
  // zero.
  e.add(objBZLiteral(5, line, file))(izu_opWF(RLNCF, sym, off, 1))(izu_BCF(sym, off, 0));
  e(izu_opWF(DECF, WREGsym, 0, 1)).add(objBNZLiteral(-3, line, file));
  return e.list();
}

ocode* ozuSHR8InPlaceByW(symbol_t* sym, int32_t off, int, long line, const char* file) {
  Emit e(line, file);
  // ANDLW both sets Z for the branch and reduces the count modulo 8, so a count of 9 shifts by 1
  // and a count of 8 leaves the value alone.
  e(izu_ANDLW(7)).add(objBZLiteral(5, line, file))(izu_opWF(RRNCF, sym, off, 1))(izu_BCF(sym, off, 7));
  e(izu_opWF(DECF, WREGsym, 0, 1)).add(objBNZLiteral(-3, line, file));
  return e.list();
}

ocode* ozuSHL8WInPlaceByF(symbol_t* sym, int32_t off, int, long line, const char* file) {
  Emit e(line, file);
  // Moving the count register onto itself sets Z without disturbing the value in W.
  e(izu_opWF(MOVF, sym, off, 1)).add(objBZLiteral(5, line, file));
  // DECF comes last because ANDLW also changes Z, and the branch must see the count. The count
  // register is used up and ends at zero.
  e(izu_opWF(RLNCF, WREGsym, 0, 1))(izu_ANDLW(0xFE))(izu_opWF(DECF, sym, off, 1)).add(objBNZLiteral(-3, line, file));
  return e.list();
}

ocode* ozuSHR8WInPlaceByF(symbol_t* sym, int32_t off, int, long line, const char* file) {
  Emit e(line, file);
  e(izu_opWF(MOVF, sym, off, 1)).add(objBZLiteral(5, line, file));
  e(izu_opWF(RRNCF, WREGsym, 0, 1))(izu_ANDLW(0x7F))(izu_opWF(DECF, sym, off, 1)).add(objBNZLiteral(-3, line, file));
  return e.list();
}

ocode* ozuSHL8WbyConst(uint32_t count, long line, const char* file) {
  if (count == 8) return objInst(izu_MOVLW(0), line, file);
  if (count == 0 || count > 8) return objInst(izu_MOVWF(PRODLsym, 0), line, file);
  // For counts 1 to 7 the result is the low byte of the product, in PRODL, and W keeps its value:
  // 0x2D by 3 is 0x2D * 8 = 0x168, which leaves 0x68.
  return objInst(izu_MULLW(static_cast<int32_t>(1u << count)), line, file);
}

// The bits to be shifted out are masked away first, so the rotates cannot bring them back at the
// top. For 0xB5 and a count of 5, the mask leaves 0xA0, SWAPF gives 0x0A and RRNCF gives 0x05. The
// result stays in W, and a count of 0 or above 7 emits nothing.
ocode* ozuSHR8WbyConst(uint32_t count, long line, const char* file) {
  Emit e(line, file);
  auto rotate = [&e](int opcode, int times) {
    for (int i = 0; i < times; ++i) e(izu_opWF(opcode, WREGsym, 0, 1));
  };
  switch (count) {
    case 1: e(izu_ANDLW(0xFE)); rotate(RRNCF, 1); break;
    case 2: e(izu_ANDLW(0xFC)); rotate(RRNCF, 2); break;
    case 3: e(izu_ANDLW(0xF8)); rotate(RRNCF, 3); break;
    case 4: e(izu_ANDLW(0xF0)); rotate(SWAPF, 1); break;
    case 5: e(izu_ANDLW(0xE0)); rotate(SWAPF, 1); rotate(RRNCF, 1); break;
    // Two rotates to the left reach the same position as six to the right.
    case 6: e(izu_ANDLW(0xC0)); rotate(RLNCF, 2); break;
    case 7: e(izu_ANDLW(0x80)); rotate(RLNCF, 1); break;
    default: break;
  }
  return e.list();
}
