// Address loads into FSRs and register pairs.

#include "compiler/codegen/genzuptr.h"

#include <cstring>

#include "compiler/codegen/genemit.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"

using codegen::Emit;

namespace {

// Only the low-byte symbol is needed: callers reach the high byte as offset 1 from it. Any f
// outside 0 to 2 asserts.
symbol_t* s_fsr_low(int f) {
  switch (f) {
    case 0: return FSR0Lsym;
    case 1: return FSR1Lsym;
    case 2: return FSR2Lsym;
    default: _assert("f >= 0 && f <= 2", "genzuptr", __LINE__);
  }
}

}  // namespace

ocode* ozuLoadFSR(int f, symbol_t* sym, int32_t off, long line, const char* file) {
  symbol_t* low = s_fsr_low(f);
  Emit e(line, file);
  // Without LFSR the address goes through W a byte at a time, so that path overwrites W.
  if (lfsr_valid)
    e(izu_LFSR(sym, off, f))(izu_LFSR2(sym, off));
  else
    e(izu_LADDRL(sym, off))(izu_MOVWF(low, 0))(izu_LADDRH(sym, off))(izu_MOVWF(low, 1));
  return e.list();
}

ocode* ozuLoadScnEndFSR(symbol_t* section, int32_t off, int f, long line, const char* file) {
  symbol_t* low = s_fsr_low(f);
  if (section == nullptr || section->name == nullptr || section->name[0] != '.')
    _assert("section name begins with a period", "genzuptr", __LINE__);
  Emit e(line, file);
  if (lfsr_valid)
    e(izu_LFSRSCNEND(section, off, f))(izu_LFSRSCNEND2(section, off));
  else
    e(izu_LSCNENDL(section, off))(izu_MOVWF(low, 0))(izu_LSCNENDH(section, off))(izu_MOVWF(low, 1));
  return e.list();
}

ocode* ozuLoadAddressF(int n, symbol_t* dst, int32_t dst_off, int a, symbol_t* sym, int32_t off, long line,
                       const char* file) {
  const char* name = dst != nullptr ? dst->name : nullptr;
  // The name's fourth character gives the FSR number, so "FSR1" and "FSR1L" both load FSR1 whole;
  // dst_off and a go unused here.
  if (name != nullptr && std::strncmp(name, "FSR", 3) == 0 && name[3] >= '0' && name[3] <= '2') {
    if (n != 2) _assert("n == 2", "genzuptr", __LINE__);
    return ozuLoadFSR(name[3] - '0', sym, off, line, file);
  }
  Emit e(line, file);
  // No bank selection is emitted for dst here, and W is overwritten.
  e(izu_LADDRL(sym, off))(izu_MOVWF(dst, dst_off, a));
  e(izu_LADDRH(sym, off))(izu_MOVWF(dst, dst_off + 1, a));
  if (n == 3) e(izu_LADDRU(sym, off))(izu_MOVWF(dst, dst_off + 2, a));
  return e.list();
}

ocode* ozuLoadStackSymAddress(int32_t k, symbol_t* dst, int32_t dst_off, int banksel, long line, const char* file) {
  Emit e(line, file);
  // Plain copies of both FSR2 bytes suffice, leaving W alone and needing no bank selection.
  if (k == 0) {
    e.add(ozuMovFFX(1, FSR2Lsym, 0, dst, dst_off, line, file));
    e.add(ozuMovFFX(1, FSR2Lsym, 1, dst, dst_off + 1, line, file));
    return e.list();
  }
  if (banksel) e.add(ozuBanksel(dst, dst_off, line, file));
  e(izu_opWF(MOVF, FSR2Lsym, 0, 0))(izu_ADDLW(k))(izu_MOVWF(dst, dst_off));
  // A frame that may cross banks needs the carry from ADDLW, which the moves in between preserve:
  // FSR2 = 0x02F0 and k = 0x20 give low byte 0x10 with carry, then high byte 0x02 + 0 + 1 = 0x03.
  // Otherwise FSR2's high byte is copied unchanged.
  if (stack_multi_bank_flag)
    e(izu_MOVLW(static_cast<int32_t>(static_cast<uint32_t>(k) >> 8)))(izu_opWF(ADDWFC, FSR2Lsym, 1, 0))(
        izu_MOVWF(dst, dst_off + 1));
  else
    e.add(ozuMovFFX(1, FSR2Lsym, 1, dst, dst_off + 1, line, file));
  return e.list();
}
