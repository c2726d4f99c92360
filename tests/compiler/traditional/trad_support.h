#pragma once
// Helpers of the non-extended grammar's tests: the reduction of a tree to
// any goal nonterminal of the installed grammar, with the destination that
// a parent would hand down, and the labelling state in that grammar.

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen/ocode.h"
#include "compiler/translate/pcodell.h"
#include "sel_support.h"

struct symbol_t;

namespace tradtest {

// The tree builders and the code reader of the selector tests, which every
// non-extended rule test takes (`using namespace tradtest`).
using seltest::constant;
using seltest::id;
using seltest::node;
using seltest::stack_variable;
using seltest::text;
using seltest::variable;
using Lines = std::vector<std::string>;

// `a` followed by `b`.
inline Lines cat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Labels the tree with the installed (non-extended) grammar and reduces it
// to `goal`, the reduction's own frame holding the destination dst + off
// (and `size` bytes for an aggregate); returns the code.
ocode* reduce_to(pcodell_t* tree, int goal, symbol_t* dst = nullptr, int32_t off = 0, int32_t size = 0);

// The location words the reduction left in its frame.
symbol_t* result_symbol();
int32_t result_offset();

// The non-extended grammar's cost and chosen rule of nonterminal `nt` at a
// labelled node.
int cost(const pcodell_t* p, int nt);
int rule(const pcodell_t* p, int nt);

// Unsigned 8- and 16-bit constant leaves, and the frame value of a stack
// variable.
pcodell_t* c8(uint32_t v);
pcodell_t* c16(uint32_t v);
pcodell_t* frame(symbol_t* v);

}  // namespace tradtest
