#pragma once
// The object layer over output-code nodes: the names through which the rule
// actions and the emission templates build and join lists. Each obj
// constructor returns a one-node list (ocode.h has the node itself).

#include <cstdint>

#include "compiler/codegen/ocode.h"

struct hinst;

// A module's code generator makes at most this many instructions (each
// instruction and branch, in-line assembly included; labels and markers are
// not counted) before the optimiser shrinks them: as many as the largest
// program memory of any device holds words. The next one is refused with
// message 1311 and the run ends there. The bound keeps the time and memory
// of a run within what every run of the compiler is allowed; the optimiser
// makes the written code a fraction of what is generated.
inline constexpr long kMaxGeneratedInstructions = 1048576;
// Starts the count of a new module.
void objResetInstructionCount();

ocode* objBeginFunct(symbol_t* sym, long line, const char* file);  // OC_BFUNCT
ocode* objEndFunct(symbol_t* sym, long line, const char* file);    // OC_EFUNCT
ocode* objInst(inst* ins, long line, const char* file);
ocode* objLabel(symbol_t* sym, long line, const char* file);
ocode* objNop();
ocode* objPushTemps(long line, const char* file);
ocode* objPopTemps(long line, const char* file);

ocode* objBranchLiteral(int32_t n, long line, const char* file);
ocode* objBranchSymbol(symbol_t* sym, long line, const char* file);
ocode* objBranchBlock(basic_block* block, long line, const char* file);
ocode* objBLabel(int kind, ocode* label, long line, const char* file);
ocode* objBZLiteral(int32_t n, long line, const char* file);
ocode* objBNZLiteral(int32_t n, long line, const char* file);
ocode* objBCLiteral(int32_t n, long line, const char* file);
ocode* objBNCLiteral(int32_t n, long line, const char* file);
ocode* objBVLiteral(int32_t n, long line, const char* file);
ocode* objBNVLiteral(int32_t n, long line, const char* file);
ocode* objBNLiteral(int32_t n, long line, const char* file);
ocode* objBNNLiteral(int32_t n, long line, const char* file);
ocode* objBZSymbol(symbol_t* sym, long line, const char* file);
ocode* objBNZSymbol(symbol_t* sym, long line, const char* file);
ocode* objBCSymbol(symbol_t* sym, long line, const char* file);
ocode* objBNCSymbol(symbol_t* sym, long line, const char* file);
ocode* objBNSymbol(symbol_t* sym, long line, const char* file);
ocode* objBTFBSLiteral(symbol_t* reg, int32_t offset, int access, int bit, int32_t n, long line,
                       const char* file);
ocode* objBTFBCLiteral(symbol_t* reg, int32_t offset, int access, int bit, int32_t n, long line,
                       const char* file);
ocode* objBTFBSSymbol(symbol_t* reg, int32_t offset, int access, int bit, symbol_t* sym, long line,
                      const char* file);
ocode* objBTFBCSymbol(symbol_t* reg, int32_t offset, int access, int bit, symbol_t* sym, long line,
                      const char* file);
ocode* objBTFBSLiteral_idx(int32_t k, int bit, int32_t n, long line, const char* file);
ocode* objBTFBCLiteral_idx(int32_t k, int bit, int32_t n, long line, const char* file);
ocode* objBTFBSSymbol_idx(int32_t k, int bit, symbol_t* sym, long line, const char* file);
ocode* objBTFBCSymbol_idx(int32_t k, int bit, symbol_t* sym, long line, const char* file);

// Frees every node of the list from the first along `next`.
void objFree(ocode* list);

// The list a followed by the list b: returns a (extended in place), or b
// when a is empty; a when b is empty. b being a itself or already standing
// in a is an internal compiler error.
ocode* objAppend(ocode* a, ocode* b);

// A new OC_LABEL without symbol, with node's line and file, linked in
// directly before node; returns the label. The caller's list pointer is not
// moved: inserting before a list's first node leaves the label outside the
// caller's view of the list start.
ocode* objInsertLabel(ocode* node);

// The nodes of one in-line assembly statement (a chain of records of the
// front end). Bad mnemonics and operands are reported (1250, 1251, 1252)
// and their records skipped.
ocode* objInlineAssembly(const hinst* records);
