#pragma once
// Helpers of the optimizer and object-writer tests: one compilation module
// per process with the compiler's register symbols, symbols made like the
// front end makes them, output-code lists built node by node, and a compact
// text form of a list.

#include <string>
#include <vector>

#include "compiler/codegen/inst.h"
#include "compiler/codegen/ocode.h"
#include "objfile/Coff.h"

struct symbol_t;
struct type_t;

namespace opttest {

// Starts the module (symbol table, basic types, register symbols) once per
// process; every test calls it first.
void module();

// A char variable: near (access RAM) or banked, static storage.
symbol_t* variable(const char* name, bool near = false, bool is_volatile = false);
// A function returning `return_size` bytes (0 void, 1 char, 2 int), its
// body placed in the code section `section`.
symbol_t* function(const char* name, int return_size = 0, const char* section = ".code_t");
symbol_t* label();

// A list built in order.
class List {
 public:
  explicit List(long line = 1) : line_(line) {}
  List& add(ocode* node);
  List& i(inst* ins) { return add(objInstNode(ins)); }
  List& label(symbol_t* sym);
  List& bfunct(symbol_t* f);
  List& efunct(symbol_t* f);
  ocode* head() const { return head_; }

 private:
  ocode* objInstNode(inst* ins);
  ocode* head_ = nullptr;
  long line_;
};

// One line per node: "bfunct f", "efunct f", "label", "label NAME", an
// instruction as inst_print writes it, a branch kind with "->L" for a target.
std::vector<std::string> text(const ocode* list);
std::string joined(const ocode* list);

// The instructions alone (labels, markers and function brackets left out).
std::string code(const ocode* list);

// Runs the optimizer over `list` as the output code of the module's default
// code section and returns the section's list afterwards.
ocode* optimize(ocode* list);

// Sets every optimizer switch (global flag included) to `on`; the
// procedural abstraction count to 4 or 0.
void all_switches(int on);

// Index of the symbol record (not an auxiliary entry) of `c` named `name`,
// or -1.
inline int find_symbol(const Coff& c, const std::string& name) {
  for (size_t i = 0; i < c.cSymTbl.size(); ++i) {
    if (c.cAuxKinds[i] != AUX_NONE) continue;
    if (Coff::getName(c.cSymTbl[i].as<syment>(), c.cStrTbl) == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace opttest
