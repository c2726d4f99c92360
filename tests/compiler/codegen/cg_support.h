#pragma once
// Helpers of the code-generation tests: symbols made without a module, and
// a compact text form of an output-code list to compare against.

#include <string>
#include <vector>

#include "compiler/codegen/ocode.h"

struct symbol_t;

namespace cgtest {

// A variable symbol of type unsigned char: in access RAM when `near`, else
// banked. Lives until the process ends.
symbol_t* variable(const char* name, bool near = false);

// One line per node: an instruction as inst_print writes it, "label NAME"
// (or "label"), a branch as "BZ 5", "BZ ->NAME", "BTFBS x+0,3 2",
// "BTFBC [4],1 ->NAME", markers as "PUSHTEMPS" and "POPTEMPS".
std::vector<std::string> text(const ocode* list);

// The same, joined with "; ".
std::string joined(const ocode* list);

// Number of nodes of the list.
int count(const ocode* list);

}  // namespace cgtest
