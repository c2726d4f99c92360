#pragma once
// Instruction-set knowledge of the four cores: instruction-type codes and
// mnemonics, decoding and encoding of program words, operand shapes and
// relocation types, validity and disassembly. Pure functions over constant
// tables generated from instructions.txt; every operation takes the
// instruction-set code of mgproc.h.
//
// A broken precondition (an instruction-set code other than 1..4, a word that
// is no instruction of its core, a type the core does not have, an operand
// index outside 0..2) ends the program through mg_assert.h.

#include <cstdint>

#include "LanguageToolShared/inst_type.h"  // enum InstType, generated
#include "LanguageToolShared/mgproc.h"
#include "LanguageToolShared/reloc_type.h"

// The mnemonic of an instruction-type code 1..INST_TYPE_COUNT.
const char* getInstName(int type);

// 1 and the code stored in *type when `text` names an instruction of the
// core (letter case ignored, whole text); 0 and *type untouched otherwise.
// On _Zunda the extended instructions are found only when `extended` is
// nonzero; the other cores ignore the flag.
int mnemonic2type(const char* text, int* type, int inst_set, int extended);

// Program words are 16 bits; _Kesta uses bits 0-11 and _Morva bits 0-13, and
// the bits above are ignored when decoding and kept when encoding.

// The type of the first decoding row the word matches.
int getInstType(uint16_t word, int inst_set);
// Writes the opcode bits of `type`; every other bit of the word stays.
void setInstType(uint16_t* word, int type, int inst_set);

// Operand fields of a decoded word, in assembly-language order (operand one,
// two, three); 0 when the instruction has no such field. Nothing is
// sign-extended.
uint16_t getOperandOne(uint16_t word, int inst_set);
uint16_t getOperandTwo(uint16_t word, int inst_set);
uint16_t getOperandThree(uint16_t word, int inst_set);
uint16_t getOperand(uint16_t word, int inst_set, int index);  // index 0..2

// Replace an operand field of a decoded word by the value's low bits; a word
// whose instruction has no such field stays as it is.
void setOperandOne(uint16_t* word, uint32_t value, int inst_set);
void setOperandTwo(uint16_t* word, uint32_t value, int inst_set);
void setOperandThree(uint16_t* word, uint32_t value, int inst_set);

// Operand shapes of an instruction type: 1 when it takes the operand (a
// _Zunda operand carried by the second word included).
int hasOperandOne(int type, int inst_set);
int hasOperandTwo(int type, int inst_set);
int hasOperandThree(int type, int inst_set);
int hasOperand(int type, int inst_set, int index);  // index 0..2
// 1 when the instruction occupies a second program word (_Zunda only).
int hasWord2(int type, int inst_set);

// Relocation type (RelocType) an operand written as a symbol needs, or -1
// when the operand must be a literal.
int getOperandOneReloct(int type, int inst_set);
int getOperandTwoReloct(int type, int inst_set);
int getOperandThreeReloct(int type, int inst_set);
int getOperandReloct(int type, int inst_set, int index);  // index 0..2
// Relocation type of a symbol carried in the second word, or -1.
int getWord2Reloct(int type, int inst_set);
// The operand number (1..3) the second word carries; outside 1..3 for an
// instruction without one.
int getWord2Arg(int type, int inst_set);

// The operand number (1..3) of the access bit of the word's instruction, or
// 0 when it has none (every instruction but those of _Zunda's register
// forms); 0 too for a word that is no instruction of the core.
int getAccessOperand(uint16_t word, int inst_set);
// 1 when the word is an instruction of the core; on _Zunda the extended
// instructions count only when `extended` is nonzero.
int isOpcodeValid(uint16_t word, int inst_set, int extended);

// One line of assembly text for a valid word. `address` is the word's program
// address (bytes on _Zunda), `next_word` the word after it (0 when none);
// *words_used receives 2 when a two-word _Zunda instruction was printed with
// its second word, else 1. The text lives in a buffer of the core that the
// next call for the same core overwrites.
const char* disasm(uint32_t address, uint32_t word, uint32_t next_word, uint8_t* words_used, int inst_set,
                   int extended);
