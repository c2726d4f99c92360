// The Zunda core's relocations. Program memory is addressed by bytes; an
// instruction word is 16 bits at an even byte address, and CALL, GOTO and
// the relative branches hold word addresses (the byte address without bit 0).
// Every relocation writes one field into the word the object file holds.

#include <iostream>

#include "linker/Linker.h"
#include "LanguageToolShared/mginst.h"
#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "objfile/UtMisc.h"

bool Linker::doPatchZunda(uint32_t loadAddress, Data& data, const reloc& rel, const Coff& coff,
                          std::string& err) {
  // A relocation must name a symbol of its own file and a field inside the
  // section's bytes before anything is read or written.
  if (rel.r_symndx >= coff.cSymTbl.size() ||
      (rel.r_symndx < coff.cAuxKinds.size() && coff.cAuxKinds[rel.r_symndx] != AUX_NONE)) {
    err = "relocation symbol index " + std::to_string(rel.r_symndx) + " names no symbol.";
    return false;
  }
  const syment sym = coff.cSymTbl[rel.r_symndx].as<syment>();
  std::string name = Coff::getName(sym, coff.cStrTbl);
  const bool isScn = !name.empty() && name[0] == '.';
  if (isScn) name.erase(0, 1);
  const uint32_t addend = static_cast<uint32_t>(static_cast<int32_t>(rel.r_offset));
  const uint32_t address = sym.n_value + addend;

  uint32_t value = address;
  uint16_t srcBegin = 0, dstBegin = 0, width = 8;
  auto notWordAligned = [&](const char* canNot) {
    err = "Symbol '" + name + "' is not word-aligned.\nIt " + canNot +
          " be used as the target of a call or goto instruction.";
    return false;
  };
  auto sectionSize = [&]() -> uint32_t {
    auto size = cScnSize.find(name);
    return size == cScnSize.end() ? 0 : size->second;
  };

  switch (rel.r_type) {
    case RELOCT_CALL:
    case RELOCT_GOTO:
      if (address & 1) return notWordAligned("can not");
      srcBegin = 1;
      break;
    case RELOCT_CALL2:
      srcBegin = 9;
      width = 12;
      break;
    case RELOCT_HIGH:
    case RELOCT_BANKSEL:
    case RELOCT_IBANKSEL:
    case RELOCT_MOVLB:
      srcBegin = 8;
      break;
    case RELOCT_LOW:
    case RELOCT_F:
    case RELOCT_LFSR2:
      break;
    case RELOCT_UPPER:
      srcBegin = 16;
      break;
    case RELOCT_ALL:
      width = 16;
      break;
    case RELOCT_FF1:
      width = 12;
      break;
    case RELOCT_FF2: {
      const char* reg = nullptr;
      switch (address) {
        case 0xFF9: reg = "PCL"; break;
        case 0xFFD: reg = "TOSL"; break;
        case 0xFFE: reg = "TOSH"; break;
        case 0xFFF: reg = "TOSU"; break;
        default: break;
      }
      if (reg) {
        err = std::string(reg) + " cannot be used as the destination of a MOVFF or MOVSF instruction.";
        return false;
      }
      width = 12;
      break;
    }
    case RELOCT_LFSR1:
      srcBegin = 8;
      width = 4;
      break;
    case RELOCT_BRA:
    case RELOCT_CONDBRA: {
      const bool bra = rel.r_type == RELOCT_BRA;
      // Distance in bytes from the branch to its target, two's complement.
      const uint32_t distance = address - (loadAddress + rel.r_vaddr);
      const uint32_t below = bra ? 2046 : 254;
      const uint32_t span = bra ? 4094 : 510;
      if (distance + below > span) {
        err = "Symbol '" + name + "' out of range of relative branch instruction.";
        return false;
      }
      // Offset from the instruction after the branch; the field takes its
      // bits 1 and up, which a negative offset keeps when the field's
      // modulus is added.
      value = distance - 2;
      if (static_cast<int32_t>(value) <= 0) value += bra ? 4096 : 512;
      if (value & 1) return notWordAligned("cannot");
      srcBegin = 1;
      width = bra ? 11 : 8;
      break;
    }
    case RELOCT_ACCESS:
      value = 1;
      for (const auto& bank : cAccessBanks) {
        if (bank.getPhysicalStart() <= address && address <= bank.getPhysicalEnd()) {
          value = 0;
          break;
        }
      }
      dstBegin = 8;
      width = 1;
      break;
    case RELOCT_SCNSZ_LOW:
    case RELOCT_SCNSZ_HIGH:
    case RELOCT_SCNSZ_UPPER:
    case RELOCT_SCNEND_LOW:
    case RELOCT_SCNEND_HIGH:
    case RELOCT_SCNEND_UPPER:
    case RELOCT_SCNEND_LFSR1:
    case RELOCT_SCNEND_LFSR2: {
      // Sizes exist only for sections; a size is never made up for another symbol.
      if (!isScn) {
        err = "Symbol '" + name + "' is not a section reference.";
        return false;
      }
      const uint32_t size = sectionSize();
      const bool sizeOnly = rel.r_type <= RELOCT_SCNSZ_UPPER;
      value = sizeOnly ? size + addend : sym.n_value + size + addend - 1;
      switch (rel.r_type) {
        case RELOCT_SCNSZ_HIGH:
        case RELOCT_SCNEND_HIGH: srcBegin = 8; break;
        case RELOCT_SCNSZ_UPPER:
        case RELOCT_SCNEND_UPPER: srcBegin = 16; break;
        case RELOCT_SCNEND_LFSR1: srcBegin = 8; width = 4; break;
        default: break;
      }
      break;
    }
    default:
      err = "unsupported relocation type.";
      return false;
  }

  const uint32_t fieldBytes = (dstBegin + width - 1u) / 8u + 1u;
  if (uint64_t{rel.r_vaddr} + fieldBytes > data.size()) {
    err = "relocation offset " + hexPrint(rel.r_vaddr, 4) + " lies outside the section data.";
    return false;
  }
  if (Debug("Linker::doPatchZunda"))
    std::cout << "Linker::doPatchZunda() -  " << reloc_type_name(rel.r_type)
              << ", srcBegin=" << srcBegin << ", dstBegin=" << dstBegin << ", width=" << width
              << ", rawOffset=" << rel.r_vaddr << ", value=" << hexPrint(value, 2) << "\n\n";
  patch(data, rel.r_vaddr, value, srcBegin, dstBegin, width);
  return true;
}

void Linker::warnIndexedAccess(const Data& data, const std::vector<reloc>& relocs, const Coff& coff) {
  for (const reloc& rel : relocs) {
    if (rel.r_type != RELOCT_F && rel.r_type != RELOCT_ACCESS) continue;
    // The patcher refused a relocation outside the data or naming no symbol.
    if (uint64_t{rel.r_vaddr} + 2 > data.size() || rel.r_symndx >= coff.cSymTbl.size()) continue;
    const uint16_t word = static_cast<uint16_t>(data.bytes()[rel.r_vaddr] | data.bytes()[rel.r_vaddr + 1] << 8);
    // Literal instructions (MOVLW symbol) take RELOCT_F too: only a register
    // operand with its access bit clear is read as an offset.
    const int access = getAccessOperand(word, _Zunda);
    if (access == 0 || getOperand(word, _Zunda, access - 1) != 0 || (word & 0xFF) > 0x5F) continue;
    const syment sym = coff.cSymTbl[rel.r_symndx].as<syment>();
    std::string name = Coff::getName(sym, coff.cStrTbl);
    const bool isScn = !name.empty() && name[0] == '.';
    if (isScn) name.erase(0, 1);
    const uint32_t address = sym.n_value + static_cast<uint32_t>(static_cast<int32_t>(rel.r_offset));
    if (address > 0x5F || !cIndexedAccessWarned.insert({name, address}).second) continue;
    Error::report(Error::warning, "Linker::warnIndexedAccess()",
                  std::string(isScn ? "Section '" : "Symbol '") + name + "' at " + hexPrint(address, 2) +
                      " is access RAM below 0x60, which extended mode addresses as an offset from FSR2.",
                  false);
  }
}
