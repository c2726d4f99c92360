// The Morva (14-bit) core's relocations. Program memory is addressed by
// words; a program word takes two bytes of the section data, least
// significant first. Bank selection sets rp0 and rp1 (bits 5 and 6 of
// register 3) from address bits 7 and 8, and irp (bit 7) from bit 8, as far
// as the device has banks to tell apart; page selection either loads the
// upper byte of the address into register 10 through W, or sets its bits 3
// and 4 from address bits 11 and 12.

#include "LanguageToolShared/mgproc.h"
#include "linker/CorePatch.h"
#include "linker/Linker.h"

namespace {

constexpr uint32_t kStatusRegister = 3;   // holds rp0, rp1 and irp
constexpr uint32_t kPclathRegister = 10;  // holds the page bits pclath3 and pclath4

}  // namespace

bool Linker::doPatchMorva(Data& data, const reloc& rel, const Coff& coff, std::string& err) {
  uint32_t address = 0;
  if (!relocationAddress(rel, coff, address, err)) return false;

  CorePatch patch;
  switch (rel.r_type) {
    case RELOCT_CALL:
    case RELOCT_GOTO:
      patch = CorePatch::makeField(address, 0, 0, 11);
      break;
    case RELOCT_HIGH:
      patch = CorePatch::makeField(address, 8, 0, 8);
      break;
    case RELOCT_LOW:
      patch = CorePatch::makeField(address, 0, 0, 8);
      break;
    case RELOCT_ALL:
      patch = CorePatch::makeField(address, 0, 0, 16);
      break;
    case RELOCT_F:
      patch = CorePatch::makeField(address, 0, 0, 7);
      break;
    case RELOCT_BANKSEL: {
      const uint32_t banks = getNumberOfBanks(cDeviceId);
      if (banks <= 1) {
        patch = CorePatch::makeNothing(
            "Linker::doPatchMorva() - RELOCT_BANKSEL encountered for a device with only one bank!");
        break;
      }
      addBitSelect(patch, address, 7, "rp0", kStatusRegister, 5, cInstSet);
      if (banks >= 3) addBitSelect(patch, address, 8, "rp1", kStatusRegister, 6, cInstSet);
      break;
    }
    case RELOCT_IBANKSEL:
      if (getNumberOfBanks(cDeviceId) <= 2) {
        patch = CorePatch::makeNothing(
            "Linker::doPatchMorva() - RELOCT_IBANKSEL encountered for a device with one or two "
            "banks!");
        break;
      }
      addBitSelect(patch, address, 8, "irp", kStatusRegister, 7, cInstSet);
      break;
    case RELOCT_PAGESEL:
    case RELOCT_PAGESEL_WREG:
      addPageLoad(patch, address, kPclathRegister, cInstSet);
      break;
    case RELOCT_PAGESEL_BITS: {
      const uint32_t pages = getNumberOfPages(cDeviceId);
      if (pages <= 1) {
        patch = CorePatch::makeNothing(
            "Linker::doPatchMorva() - RELOCT_PAGESEL_BITS encountered for a device with only one "
            "page!");
        break;
      }
      addBitSelect(patch, address, 11, "pclath3", kPclathRegister, 3, cInstSet);
      if (pages >= 3) addBitSelect(patch, address, 12, "pclath4", kPclathRegister, 4, cInstSet);
      break;
    }
    default:
      err = "unsupported relocation type.";
      return false;
  }
  return applyCorePatch("doPatchMorva", data, rel, patch, err);
}
