/*
 * Turns a relocation into changed bytes of section data in two stages. The first works out the
 * target address and collects a bit field or instruction words in a CorePatch, touching no data;
 * the second, applyCorePatch, checks the range, traces and writes through Linker::patch.
 * Instruction words are written in the order in which they were appended, so the order of the
 * building calls is the order in the program. Failures come back as false with the reason in err.
 */
#include "linker/CorePatch.h"

#include <iostream>

#include "LanguageToolShared/mginst.h"
#include "linker/Linker.h"
#include "objfile/UtDebug.h"
#include "objfile/UtMisc.h"

CorePatch CorePatch::makeField(uint32_t value, uint16_t srcBegin, uint16_t dstBegin,
                               uint16_t width) {
  CorePatch patch;
  patch.kind = field;
  patch.value = value;
  patch.srcBegin = srcBegin;
  patch.dstBegin = dstBegin;
  patch.width = width;
  return patch;
}

CorePatch CorePatch::makeNothing(const std::string& skipTrace) {
  CorePatch patch;
  patch.kind = nothing;
  patch.skipTrace = skipTrace;
  return patch;
}

bool relocationAddress(const reloc& rel, const Coff& coff, uint32_t& address, std::string& err) {
  // An index inside the table can still land on an auxiliary entry, whose bytes would be misread
  // as a symbol value. Indexes past the end of cAuxKinds count as symbols.
  if (rel.r_symndx >= coff.cSymTbl.size() ||
      (rel.r_symndx < coff.cAuxKinds.size() && coff.cAuxKinds[rel.r_symndx] != AUX_NONE)) {
    err = "relocation symbol index " + std::to_string(rel.r_symndx) + " names no symbol.";
    return false;
  }
  const syment sym = coff.cSymTbl[rel.r_symndx].as<syment>();
  // Going through int32_t keeps the sign of a negative addend: value 0x100 with addend -2 gives
  // 0xFE.
  address = sym.n_value + static_cast<uint32_t>(static_cast<int32_t>(rel.r_offset));
  return true;
}

uint16_t buildInstruction(int type, uint32_t operandOne, int instSet, bool hasTwo,
                          uint32_t operandTwo) {
  uint16_t word = 0;
  setInstType(&word, type, instSet);
  setOperandOne(&word, operandOne, instSet);
  if (hasTwo) setOperandTwo(&word, operandTwo, instSet);
  return word;
}

void addBitSelect(CorePatch& patch, uint32_t address, unsigned bit, const char* name, uint32_t f,
                  uint32_t b, int instSet) {
  // For address 0x200, bit 9 is 1 and gives BSF, while bit 10 is 0 and gives BCF.
  const bool set = ((address >> bit) & 1u) != 0;
  patch.kind = CorePatch::words;
  patch.opcodes.push_back(buildInstruction(set ? BSF : BCF, f, instSet, true, b));
  if (name) patch.decidingBits += std::string(", ") + name + "=" + (set ? "1" : "0");
}

void addPageLoad(CorePatch& patch, uint32_t address, uint32_t pclath, int instSet) {
  patch.kind = CorePatch::words;
  // Address 0x1234 loads 0x12. This word must come first, because MOVWF stores what MOVLW left in
  // W; the former content of W is lost.
  patch.opcodes.push_back(buildInstruction(MOVLW, (address >> 8) & 0xFF, instSet));
  patch.opcodes.push_back(buildInstruction(MOVWF, pclath, instSet));
}

bool applyCorePatch(const char* patcher, Data& data, const reloc& rel, const CorePatch& patch,
                    std::string& err) {
  const std::string name = std::string("Linker::") + patcher;
  const bool trace = static_cast<bool>(Debug(name));
  if (patch.kind == CorePatch::nothing) {
    if (trace) std::cout << patch.skipTrace << std::endl;
    return true;
  }

  // Bytes written from the relocation's offset: the word or words touched.
  const uint64_t bytes = patch.kind == CorePatch::field
                             ? (patch.dstBegin + patch.width - 1u) / 8u + 1u
                             : 2u * patch.opcodes.size();
  // The sum is taken in 64 bits so that an offset near 2^32 cannot wrap and pass. A field with
  // dstBegin 3 and width 8 ends at bit 10 and so needs 10 / 8 + 1 = 2 bytes.
  if (uint64_t{rel.r_vaddr} + bytes > data.size()) {
    err = "relocation offset " + hexPrint(rel.r_vaddr, 4) + " lies outside the section data.";
    return false;
  }

  const char* typeName = reloc_type_name(rel.r_type);
  if (patch.kind == CorePatch::field) {
    if (trace)
      std::cout << name << "() -  " << typeName << ", srcBegin=" << patch.srcBegin
                << ", dstBegin=" << patch.dstBegin << ", width=" << patch.width
                << ", rawOffset=" << rel.r_vaddr << ", value=" << hexPrint(patch.value, 2)
                << "\n\n";
    Linker::patch(data, rel.r_vaddr, patch.value, patch.srcBegin, patch.dstBegin, patch.width);
    return true;
  }

  if (trace) {
    std::cout << name << "() -  " << typeName << ", srcBegin=0, dstBegin=0, width=16, rawOffset="
              << rel.r_vaddr << patch.decidingBits;
    for (size_t i = 0; i < patch.opcodes.size(); ++i)
      std::cout << ", opcode" << i + 1 << "=" << hexPrint(patch.opcodes[i], 2);
    std::cout << "\n\n";
  }
  for (size_t i = 0; i < patch.opcodes.size(); ++i)
    Linker::patch(data, rel.r_vaddr + 2 * static_cast<uint32_t>(i), patch.opcodes[i], 0, 0, 16);
  return true;
}
