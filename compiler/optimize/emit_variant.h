#pragma once
// The points at which the non-extended program's object file differs from
// the extended program's: the header flag of extended-mode code, the
// activation-record sections of functions with overlay locals, the call
// entries of function symbols (the module's share of the linked program's
// call graph) and the aliases of static parameters. Every hook is null
// (false) in the extended program; the non-extended program's library
// (compiler/traditional) sets them before anything is written.

#include <vector>

struct symbol_t;

struct emit_variant_hooks {
  // The module is not extended-mode code: the header flag stays clear.
  bool non_extended_code;
  // Whether a function has locals of class overlay: its symbol is then
  // preceded by its activation-record section.
  bool (*has_overlay_locals)(const symbol_t* function);
  // The distinct callees of a function, newest first; null stands for all
  // its calls through pointers.
  std::vector<const symbol_t*> (*callees)(const symbol_t* function);
  // Whether a symbol of the master list is written together with another
  // one rather than where the list has it (a static parameter's alias).
  bool (*written_elsewhere)(const symbol_t* sym);
  // The symbol written just before a variable, at its address and with
  // size 0 (the alias of a static parameter), or null.
  const symbol_t* (*alias_of)(const symbol_t* variable);
};

extern emit_variant_hooks emit_variant;
