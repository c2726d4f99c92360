#pragma once
// The instruction tables of the four cores, the special mnemonics, the
// directive table and the processor table, with their lookups.

#include <cstdint>
#include <string>

namespace harnex {

// Operand forms; each has one encoder.
enum class Form : uint8_t {
  None, Literal, Register, RegDest, RegDest0, RegDest1, RegBit,
  Goto12, Call12, Tris12, CallGoto14, Tris14, SetLat, NegF, ReturnSub, LongCall,
  CallGoto17, LCall17, MovFP, MovPF, MovLB, MovLR, TablRd, TlRd, MovWF17,
  RegDestAcc, RegAcc, RegBitAcc, CondBranch, RelBranch, Goto18, Call18, FastReturn,
  MovFF, Lfsr, ScnEndLfsr, ScnStartLfsr, TblRd, AddFsr, AddUlnk, MovSF, MovSS, MovFX,
};

struct OpcodeEntry {
  const char* mnemonic;
  int32_t opcode;
  Form form;
  uint8_t operandRule;   // 0 required, 1 none, 2 optional
  uint8_t extendedOnly;
};

struct SpecialMnemonicEntry {
  const char* mnemonic;
  int32_t prefix;   // -1 for none
  int32_t opcode;   // -1 where the encoder builds its words itself
  Form form;
  uint8_t operandRequired;
};

struct OpcodeTableRef {
  const OpcodeEntry* rows;
  int count;
};
struct SpecialTableRef {
  const SpecialMnemonicEntry* rows;
  int count;
};

// Generated from the instruction description file.
OpcodeTableRef OpcodeTableFor(int table);   // 1 12-bit, 2 14-bit, 3 16 small, 4 16 full, 7 18-series
SpecialTableRef SpecialTableFor(int table);  // 1 12-bit, 2 14-bit

void SelectInstructionSet(uint8_t coreType);
int FindOpcode(const std::string& mnemonic);          // 1-based row, 0 when absent
int FindSpecialMnemonic(const std::string& mnemonic);
const OpcodeEntry& OpcodeRow(int row);
const SpecialMnemonicEntry& SpecialRow(int row);
void AssembleInstruction(int row, const std::string& operand);
void AssembleSpecialMnemonic(int row, const std::string& operand);
void ResetInstructionSet();

// Directive table.
using DirectiveHandler = void (*)(const std::string& label, const std::string& operand);
struct DirectiveEntry {
  const char* name;
  uint8_t operandRule;  // 0 required, 1 none, 2 optional
  uint8_t labelRule;    // 0 no label, 1 label allowed
  DirectiveHandler handler;
  uint8_t emits;
};
int DirectiveCount();
const DirectiveEntry& DirectiveRow(int row);
int FindDirective(const std::string& name);
void ExecuteDirective(const std::string& label, int row, const std::string& operand);
bool DirectiveEmits(int row);
// The line handler while a CBLOCK block is open.
void CblockLine(const std::string& code);

// Processor table.
struct ProcessorEntry {
  const char* name;
  uint8_t listed;
  uint32_t processorCode;
  uint8_t coreType;
  uint32_t lastProgramAddress;
  uint32_t registerLimit;
  uint8_t ramBankCount;
  uint32_t lastEepromOffset;
  uint8_t accessSplit;
  uint8_t extendedAvailable;
  uint8_t configTakesAddress;
  uint8_t configDirectiveOnly;
  uint8_t generic;
};
int ProcessorCount();
const ProcessorEntry& ProcessorRow(int row);  // 1-based
// 1 selected, 0 unknown, -1 another core already selected. The name comes
// back upper-cased and without the brand prefix.
int SelectProcessor(std::string& name);
const ProcessorEntry* SelectedProcessor();
void InitProcessorSelection();

}  // namespace harnex
