#pragma once
// The instruction tables of the four cores as the generator writes them from
// instructions.txt. Internal to the device database: other code asks mginst.h.

#include <cstdint>

#include "LanguageToolShared/inst_type.h"

// Where an operand lies.
enum OperandKind : uint8_t {
  OPERAND_NONE = 0,         // the instruction has no such operand
  OPERAND_BITS = 1,         // bits lo..hi of the word
  OPERAND_SECOND_WORD = 2,  // wholly in the second word of a two-word instruction
};

struct OperandField {
  uint8_t kind;
  uint8_t lo;
  uint8_t hi;
};

struct InstRow {
  int16_t type;              // instruction-type code
  uint16_t mask;             // a word matches when (word & mask) == value
  uint16_t value;
  OperandField operand[3];   // operands one, two, three
  int8_t reloc[3];           // relocation type of each operand written as a symbol, -1 none
  uint8_t word2;             // 1: a second word follows
  int8_t word2_reloc;        // relocation type of a symbol carried in the second word, -1 none
  int8_t word2_arg;          // operand number (1..3) the second word carries; -1 or 0 when none
  uint8_t access;            // operand number (2 or 3) of the access bit; 0 when none
  uint8_t extended;          // 1: only in extended mode
};

struct CoreTable {
  const InstRow* rows;         // in decoding order
  int count;
  unsigned width;              // bits of a program word
  const int16_t* row_of_type;  // INST_TYPE_COUNT + 1 entries: index into rows, -1 when the core lacks the type
};

// The mnemonic of each instruction-type code; entry 0 is null.
extern const char* const inst_type_names[INST_TYPE_COUNT + 1];

// Indexed by instruction-set code 1..4; entry 0 is empty.
extern const CoreTable core_tables[5];
