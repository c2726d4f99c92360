#pragma once
// The instruction selector as the code generator sees it: the driver over a
// module's statement list, the start-up of a module, the reduction of one
// labelled tree, and the temporary storage a rule action gives a frame.

#include <cstdint>

#include "compiler/selector/brg.h"

struct pcodell_t;
struct pcodell_stmt;
struct section_t;
struct symbol_t;

// Labels and reduces every statement of the module's list and appends the
// code to the module's code sections; functions are completed with their
// frames, and the compiler temporaries' pools are opened and closed.
void generate_code(pcodell_stmt* list);

// The function whose body generate_code is reducing; null between
// functions.
const symbol_t* generate_code_function();

// Called by generate_code once a function's code is in its section: `code`
// is the section's list, `end` the function's OC_EFUNCT. None by default.
void generate_code_set_function_done(void (*done)(ocode** code, ocode* end));

// Called by generate_code before any code is made, once for each code
// section that its functions will fill (`planned`), and once a section's
// last function is done (`complete`). None by default.
void generate_code_set_section_hooks(void (*planned)(section_t* section), void (*complete)(section_t* section));

// Start of a module: creates the register and library symbols.
void gen_init();

// Reduces the labelled node p to nonterminal goal, running the chosen rules'
// actions. The statement's code is then s_attrib_stack[0].ilist.
void sReduce(pcodell_t* p, brg_nonterminal goal);

// Gives the frame n bytes of compiler temporary in the current pool (its
// location becomes the pool's symbol and the new offset); returns the
// offset.
int32_t sAllocTempStorage(attrib_frame* frame, int32_t n);

// The text of a rule ("lhs: pattern"), or null for a number without rule.
const char* dbg_brg_rule_string(brg_rule rule);

// The generated tables of one selector grammar, as the statement driver
// and the reducer use them (brg_gen's _label, _rule, _kids, _nts, action
// tables and rule texts).
struct brg_tables {
  void (*label)(pcodell_t* p);
  brg_rule (*rule)(const brg_state* state, brg_nonterminal goal);
  void (*kids)(pcodell_t* p, brg_rule rule, pcodell_t* kids[]);
  const short* const* nts;
  void (*const* actions[3])(pcodell_t* p);
  const char* const* strings;
  int rule_max;
  brg_nonterminal stmt;
};

// The grammar that selects the code: the extended program's unless a
// program installs its own (the non-extended program does so before any
// code is generated). Null puts the extended program's back.
void selector_use_tables(const brg_tables* tables);
const brg_tables& selector_tables();
