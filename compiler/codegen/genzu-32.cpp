// Emission templates fixed to four bytes.

#include "compiler/codegen/genzu-32.h"

#include "compiler/codegen/genemit.h"
#include "compiler/front/runstate.h"
#include "compiler/selector/brg.h"

using namespace codegen;

namespace {

// Builds instruction lists that compare a four-byte value with a constant, load a four-byte
// constant and complement four bytes. Both compares leave their answer in the carry: a signed one
// first settles operands of different signs by branching to the end label, and otherwise subtracts
// from the low byte up, as an unsigned one does. The carry links the four subtractions, so
// whatever is emitted between them must leave it alone, as literal loads and table reads do.
int32_t s_slot(int32_t off, int i) { return static_cast<int32_t>((static_cast<uint32_t>(off) + i) & 0xFFu); }

// `opcode` into W on byte i of X, read in ascending order; the variable's
// bank is selected before byte 0 when `bank_first` is set.
void s_x_byte(Emit& e, int opcode, symbol_t* x, int32_t x_off, int i, bool bank_first) {
  switch (place_of(x)) {
    case Place::Fsr0: e(izu_opWF(opcode, POSTINC0sym, 0, 0)); break;
    case Place::Rom: e(izu_TBLRDPOSTINC())(izu_opWF(opcode, TABLATsym, 0, 0)); break;
    case Place::Frame: e(izu_opWF_idx(opcode, s_slot(x_off, i), 0)); break;
    case Place::Var:
      if (i == 0 && bank_first) banksel(e, x, x_off);
      e(izu_opWF(opcode, x, x_off + i, 0));
      break;
  }
}

// A signed compare looks at byte 3 before byte 0, while program memory is read here only by
// post-incremented table reads in ascending order.
void s_refuse_rom(const symbol_t* x) {
  if (place_of(x) == Place::Rom) _assert("no program-memory operand in a signed compare", "genzu-32", __LINE__);
}

}  // namespace

ocode* ozuCompareLong_Iconst1(int is_signed, symbol_t* x, int32_t x_off, int x_banked, int32_t k, long line,
                              const char* file) {
  Emit e(line, file);
  symbol_t* label = sym_temp_label(line, file);
  const uint32_t value = static_cast<uint32_t>(k);
  const bool bank = x_banked != 0 && place_of(x) == Place::Var;
  if (is_signed) {
    s_refuse_rom(x);
    // The carry holds the answer for operands of different signs.
    e(k < 0 ? izu_BSF(STATUSsym, 0, 0) : izu_BCF(STATUSsym, 0, 0));
    switch (place_of(x)) {
      case Place::Fsr0:
        // Behind FSR0 may be a volatile object: its top byte is read once,
        // kept in PRODL for the subtraction below.
        e(izu_MOVLW(3));
        // PLUSW0 addresses FSR0 + W without moving FSR0, so the POSTINC0 reads of the loop still
        // start at byte 0.
        movff(e, PLUSW0sym, 0, PRODLsym, 0);
        e(izu_opWF(MOVF, PRODLsym, 0, 0));
        break;
      case Place::Frame: e(izu_opWF_idx(MOVF, s_slot(x_off, 3), 0)); break;
      default:
        if (bank) banksel(e, x, x_off);
        e(izu_opWF(MOVF, x, x_off + 3, 0));
        break;
    }
    // N is set when the sign bits differ, and neither MOVF nor XORLW disturbs the preset carry.
    // For X = -1 and k = 5, the carry starts clear, 0xFF ^ 0x00 sets N, and the branch leaves with
    // "not >=".
    e(izu_XORLW(byte_of(value, 3))).add(objBNSymbol(label, line, file));
  }
  const bool top_kept = is_signed && place_of(x) == Place::Fsr0;
  for (int i = 0; i < 4; ++i) {
    e(izu_MOVLW(byte_of(value, i)));
    if (i == 3 && top_kept)
      e(izu_opWF(SUBWFB, PRODLsym, 0, 0));
    else
      s_x_byte(e, i == 0 ? SUBWF : SUBWFB, x, x_off, i, bank && !is_signed);
  }
  e.add(objLabel(label, line, file));
  return e.list();
}

ocode* ozuCompareLong_Iconst2(int is_signed, symbol_t* x, int32_t x_off, int x_banked, int32_t k, long line,
                              const char* file) {
  Emit e(line, file);
  symbol_t* label = sym_temp_label(line, file);
  const uint32_t value = static_cast<uint32_t>(k);
  const bool bank = x_banked != 0 && place_of(x) == Place::Var;
  if (is_signed) {
    s_refuse_rom(x);
    // X's sign into the carry: the answer for operands of different signs.
    switch (place_of(x)) {
      case Place::Fsr0:
        e(izu_MOVLW(3));
        movff(e, PLUSW0sym, 0, PRODLsym, 0);
        e(izu_opWF(RLCF, PRODLsym, 0, 0))(izu_MOVLW(byte_of(value, 3)))(izu_opWF(XORWF, PRODLsym, 0, 0));
        break;
      case Place::Frame:
        e(izu_opWF_idx(RLCF, s_slot(x_off, 3), 0))(izu_MOVLW(byte_of(value, 3)))(
            izu_opWF_idx(XORWF, s_slot(x_off, 3), 0));
        break;
      default:
        // The bank is selected once, ahead of the sign test, so the loop below does not select it
        // again for a signed compare.
        if (bank) banksel(e, x, x_off);
        e(izu_opWF(RLCF, x, x_off + 3, 0))(izu_MOVLW(byte_of(value, 3)))(izu_opWF(XORWF, x, x_off + 3, 0));
        break;
    }
    e.add(objBNSymbol(label, line, file));
  }
  // SUBFWB computes W - f less a borrow, and a set carry means no borrow into byte 0. This must
  // follow the branch, because until then the carry holds X's sign, which is the answer when the
  // signs differ.
  e(izu_BSF(STATUSsym, 0, 0));
  // The top byte behind FSR0 was read into PRODL for the sign test.
  const bool top_kept = is_signed && place_of(x) == Place::Fsr0;
  for (int i = 0; i < 4; ++i) {
    e(izu_MOVLW(byte_of(value, i)));
    if (i == 3 && top_kept)
      e(izu_opWF(SUBFWB, PRODLsym, 0, 0));
    else
      s_x_byte(e, SUBFWB, x, x_off, i, bank && !is_signed);
  }
  e.add(objLabel(label, line, file));
  return e.list();
}

ocode* ozuLoadLiteral32(symbol_t* dst, int32_t dst_off, int dst_banked, int kind, int32_t value, int32_t, long line,
                        const char* file) {
  if (kind == FLOAT_CONST) return ozuMovLiteralFloat(dst, dst_off, dst_banked, static_cast<uint32_t>(value), line, file);
  if (kind != GCNST_INTEGER) _assert("0", "genzu-32", __LINE__);
  Emit e(line, file);
  // Each byte is stored on its own: 0x0000FF12 becomes a load and store of 0x12, then SETF, CLRF
  // and CLRF.
  for (int i = 0; i < 4; ++i)
    e.add(ozuStoreLiteralF(dst, dst_off + i, dst_banked, GCNST_INTEGER, value, nullptr, 0, i, line, file));
  return e.list();
}

ocode* ozuCom32(symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off, int src_banked,
                long line, const char* file) {
  Emit e(line, file);
  // Source and destination may lie in different banks, so each is selected anew for every byte.
  // The complement passes through W, which loses its old value.
  for (int i = 0; i < 4; ++i) {
    if (src_banked) banksel(e, src, src_off + i);
    e(izu_opWF(COMF, src, src_off + i, 0));
    if (dst_banked) banksel(e, dst, dst_off + i);
    e.add(ozuMovWF(dst, dst_off + i, dst_banked, line, file));
  }
  return e.list();
}
