// The Kesta (12-bit) core's relocations. Program memory is addressed by
// words; a program word takes two bytes of the section data, least
// significant first. Bank selection sets bits 5 and 6 of register 4 from
// address bits 5 and 6, always both; page selection sets the page bits 5
// and 6 of register 3 from address bits 9 and 10, as many as the device has
// pages to tell apart.

#include "LanguageToolShared/mgproc.h"
#include "linker/CorePatch.h"
#include "linker/Linker.h"
#include "objfile/UtMisc.h"

namespace {

constexpr uint32_t kStatusRegister = 3;  // holds the page bits pa0 and pa1
constexpr uint32_t kFsrRegister = 4;     // holds the bank bits
constexpr uint32_t kTrisLowest = 5;      // registers a four-bit TRIS may name
constexpr uint32_t kTrisHighest = 9;

}  // namespace

bool Linker::doPatchKesta(Data& data, const reloc& rel, const Coff& coff, std::string& err) {
  uint32_t address = 0;
  if (!relocationAddress(rel, coff, address, err)) return false;

  CorePatch patch;
  switch (rel.r_type) {
    case RELOCT_CALL:
    case RELOCT_LOW:
      patch = CorePatch::makeField(address, 0, 0, 8);
      break;
    case RELOCT_GOTO:
      patch = CorePatch::makeField(address, 0, 0, 9);
      break;
    case RELOCT_HIGH:
      patch = CorePatch::makeField(address, 8, 0, 8);
      break;
    case RELOCT_ALL:
      patch = CorePatch::makeField(address, 0, 0, 16);
      break;
    case RELOCT_F:
      patch = CorePatch::makeField(address, 0, 0, 5);
      break;
    case RELOCT_TRIS:
      patch = CorePatch::makeField(address, 0, 0, 3);
      break;
    case RELOCT_TRIS_4BIT:
      if (address < kTrisLowest || address > kTrisHighest) {
        err = "TRIS argument is out of range (" + hexPrint(address, 4) + " not between " +
              hexPrint(kTrisLowest, 1) + " and " + hexPrint(kTrisHighest, 1) + ")";
        return false;
      }
      patch = CorePatch::makeField(address, 0, 0, 4);
      break;
    case RELOCT_BANKSEL:
    case RELOCT_IBANKSEL:
      addBitSelect(patch, address, 5, nullptr, kFsrRegister, 5, cInstSet);
      addBitSelect(patch, address, 6, nullptr, kFsrRegister, 6, cInstSet);
      break;
    case RELOCT_PAGESEL:
    case RELOCT_PAGESEL_BITS: {
      const uint32_t pages = getNumberOfPages(cDeviceId);
      if (pages <= 1) {
        // One text for both page-selection types.
        patch = CorePatch::makeNothing(
            "Linker::doPatchKesta() - RELOCT_PAGESEL encountered for a device with only one page!");
        break;
      }
      addBitSelect(patch, address, 9, "pa0", kStatusRegister, 5, cInstSet);
      if (pages >= 3) addBitSelect(patch, address, 10, "pa1", kStatusRegister, 6, cInstSet);
      break;
    }
    default:
      err = "unsupported relocation type.";
      return false;
  }
  return applyCorePatch("doPatchKesta", data, rel, patch, err);
}
