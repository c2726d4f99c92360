#pragma once
// Helpers of the selector's tests on the real grammar: variables and tree
// nodes made for one module, the labelling and reduction of a statement,
// and a compact text form of the code it produces.

#include <string>
#include <vector>

#include "compiler/codegen/ocode.h"
#include "compiler/translate/pcodell.h"

struct symbol_t;

namespace seltest {

// A variable of type unsigned char, in access RAM when `near`, else banked.
symbol_t* variable(const char* name, bool near);
// An automatic variable at frame offset k.
symbol_t* stack_variable(const char* name, long k);
// A label or function symbol.
symbol_t* label(const char* name);

// Nodes; they belong to the tree they are linked into.
pcodell_t* node(int opcode, pcodell_t* left = nullptr, pcodell_t* right = nullptr, long line = 1);
pcodell_t* id(int opcode, symbol_t* sym);
// An integer constant node of operator I_CNST8 .. I_CNST32 with its
// constant type (CT_UNSIGNED_CHAR ...), signed when `is_signed`.
pcodell_t* constant(int opcode, uint32_t value, int const_type, bool is_signed = false);

// Labels the tree and reduces it to `stmt`; returns its code.
ocode* reduce(pcodell_t* tree);

// One line per node: an instruction as inst_print writes it, a two-word
// instruction as its first word, " -> " and its second word's operand;
// "label NAME", branches as "BZ ->NAME" or "BZ 4", "BTFBC reg+off,bit n",
// markers as "PUSHTEMPS" and "POPTEMPS", function brackets as "bfunct f".
// Compiler labels (named "__tmplbl_") become L1, L2 ... in order of their
// first appearance, so that a test can name them.
std::vector<std::string> text(const ocode* list);

// The labelling state's cost and rule for a nonterminal number.
int cost(const pcodell_t* p, int nt);
int rule(const pcodell_t* p, int nt);

}  // namespace seltest
