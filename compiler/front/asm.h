#pragma once
// In-line assembly statements: the instruction and label records of one
// `_asm` ... `_endasm` block, and the compile-time evaluation of operands.

#include <cstdint>

struct pcodehl;
struct symbol_t;

// Kinds of a statement.
enum hinst_type { LABEL_HINST = 0, INST_HINST = 1 };

// One operand of an instruction, in the order written.
struct hoperand {
  char* name;          // the symbol referred to, or null for a pure constant
  symbol_t* sym;       // filled in by the translator
  std::int32_t value;  // the constant, or the offset added to the symbol
  hoperand* next;
};

// One statement of a block; the statements form a chain in source order.
struct hinst {
  int type;            // hinst_type
  char* text;          // mnemonic as written, or label name
  symbol_t* label;     // label record of a label statement, filled in by the translator
  hoperand* operands;  // always null for a label
  long line;
  char* file;
  hinst* next;
};

hinst* asmInstruction(char* mnemonic, hoperand* operands, long line, char* file);
hinst* asmLabel(char* name, long line, const char* file);
void resolve_asm_constant_expression(hoperand* operand, pcodehl* expression);
std::int32_t s_compute_asm_constant(const pcodehl* expression);
