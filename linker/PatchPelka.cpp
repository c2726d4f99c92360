// The Pelka core's relocations. Program memory is addressed by words, so a
// code address is written as it is; a program word takes two bytes of the
// section data, least significant first. Bank selection is MOVLR for a
// general-purpose register and MOVLB otherwise; page selection loads the
// upper byte of the address into register 3 through W.

#include <iostream>

#include "LanguageToolShared/mginst.h"
#include "LanguageToolShared/mgproc.h"
#include "linker/CorePatch.h"
#include "linker/Linker.h"
#include "objfile/UtDebug.h"

namespace {

constexpr uint32_t kPclathRegister = 3;  // takes the upper byte of a page selection

}  // namespace

bool Linker::doPatchPelka(Data& data, const reloc& rel, const Coff& coff, std::string& err) {
  uint32_t address = 0;
  if (!relocationAddress(rel, coff, address, err)) return false;

  CorePatch patch;
  switch (rel.r_type) {
    case RELOCT_CALL:
    case RELOCT_GOTO:
      patch = CorePatch::makeField(address, 0, 0, 13);
      break;
    case RELOCT_HIGH:
      patch = CorePatch::makeField(address, 8, 0, 8);
      break;
    case RELOCT_LOW:
    case RELOCT_F:
      patch = CorePatch::makeField(address, 0, 0, 8);
      break;
    case RELOCT_P:
      patch = CorePatch::makeField(address, 0, 8, 5);
      break;
    case RELOCT_ALL:
      patch = CorePatch::makeField(address, 0, 0, 16);
      break;
    case RELOCT_MOVLR:
      patch = CorePatch::makeField(getDataBankNumber(cDeviceId, address), 0, 4, 4);
      break;
    case RELOCT_MOVLB:
      patch = CorePatch::makeField(getDataBankNumber(cDeviceId, address), 0, 0, 4);
      break;
    case RELOCT_BANKSEL:
    case RELOCT_IBANKSEL: {
      const bool gpr = isGpr(cDeviceId, address) != 0;
      if (Debug("Linker::doPatchPelka"))
        std::cout << "Linker::doPatchPelka() -  RELOCT_BANKSEL, isgpr=" << (gpr ? 1 : 0)
                  << std::endl;
      const uint16_t word =
          buildInstruction(gpr ? MOVLR : MOVLB, getDataBankNumber(cDeviceId, address), cInstSet);
      patch = CorePatch::makeField(word, 0, 0, 16);
      break;
    }
    case RELOCT_PAGESEL:
    case RELOCT_PAGESEL_WREG:
      addPageLoad(patch, address, kPclathRegister, cInstSet);
      break;
    default:
      err = "unsupported relocation type.";
      return false;
  }
  return applyCorePatch("doPatchPelka", data, rel, patch, err);
}
