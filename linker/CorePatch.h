#pragma once
// What a patcher of a word-addressed core (Pelka, Kesta, Morva) writes for
// one relocation: one bit field of the word at the relocation, or whole
// instruction words built for the output device (a bank or page selection),
// or nothing at all when the device needs no selection. Each patcher fills
// a CorePatch from the relocation's address; applyCorePatch checks that the
// bytes lie inside the section, traces and writes.

#include <cstdint>
#include <string>
#include <vector>

#include "objfile/Coff.h"
#include "objfile/Data.h"

struct CorePatch {
  enum Kind { field, words, nothing };
  Kind kind = field;

  // A field: bit srcBegin + i of value goes to bit dstBegin + i of the word.
  uint32_t value = 0;
  uint16_t srcBegin = 0;
  uint16_t dstBegin = 0;
  uint16_t width = 0;

  // Instruction words, written whole at the relocation's offset and the word
  // after it, and the address bits that chose them (", pa0=1" and so on).
  std::vector<uint16_t> opcodes;
  std::string decidingBits;

  // For `nothing`: the trace line that says why nothing was written.
  std::string skipTrace;

  static CorePatch makeField(uint32_t value, uint16_t srcBegin, uint16_t dstBegin, uint16_t width);
  static CorePatch makeNothing(const std::string& skipTrace);
};

// The address a relocation names: the value of its symbol plus its signed
// addend, modulo 2^32. False with the reason in `err` when the symbol index
// names no symbol of the file.
bool relocationAddress(const reloc& rel, const Coff& coff, uint32_t& address, std::string& err);

// An instruction word of `instSet` built from 0: the opcode of `type` with
// operand one (and, when `hasTwo`, operand two) filled in.
uint16_t buildInstruction(int type, uint32_t operandOne, int instSet, bool hasTwo = false,
                          uint32_t operandTwo = 0);

// BSF f,b when bit `bit` of `address` is 1, else BCF f,b; appends the word
// to the patch and, unless `name` is null, ", <name>=<bit value>" to its
// deciding bits.
void addBitSelect(CorePatch& patch, uint32_t address, unsigned bit, const char* name,
                  uint32_t f, uint32_t b, int instSet);

// MOVLW <upper byte of address>, MOVWF <pclath>: a page selection made by
// loading the page register through W; appends both words to the patch.
void addPageLoad(CorePatch& patch, uint32_t address, uint32_t pclath, int instSet);

// Writes the patch into `data` at the relocation's offset after checking
// that every byte written lies inside the data; traces under the switch
// named "Linker::" + `patcher` (for example "doPatchKesta").
bool applyCorePatch(const char* patcher, Data& data, const reloc& rel, const CorePatch& patch,
                    std::string& err);
