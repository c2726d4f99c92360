#pragma once
// The points at which the non-extended program translates differently from
// the extended one: the storage classes of locals and parameters (static
// and overlay besides auto), its frame layout, static parameters passed
// through their aliases, the call lists of functions and the default data
// range. Every hook is null (false) in the extended program; the
// non-extended program's library (compiler/traditional) sets them before
// anything is translated.

struct pcodell_t;
struct symbol_t;
struct type_param;
struct type_t;

struct trn_variant_hooks {
  // The start of a module's translation.
  void (*begin_module)();
  // The storage class of a declaration, in place of the extended
  // resolution (where a parameter is always auto). `report` is false on the
  // second declaration of a definition's parameters, whose faults the first
  // has reported: the result is the same, without messages.
  int (*storage_class)(const char* name, const type_t* type, int sclass, bool file_scope, bool parameter,
                       bool report);
  // The checks of a declared symbol, in place of the extended ones; false
  // refuses the declaration. `current_function` is the function being
  // defined, or null; `report` as above.
  bool (*check_declaration)(symbol_t* sym, bool file_scope, bool parameter, bool report,
                            symbol_t* current_function);
  // A parameter of a function definition, numbered from 0 in declaration
  // order: its frame offset (auto; `param_frame_size` holds the bytes of the
  // auto parameters so far) or its alias (static).
  void (*parameter)(symbol_t* parameter, int number, symbol_t* function, unsigned* param_frame_size, long line,
                    const char* file);
  // An auto local of a function body (`stack_frame_size`: bytes so far).
  void (*local)(symbol_t* local, unsigned* stack_frame_size);
  // The start of a function body.
  void (*begin_function_body)(symbol_t* function, unsigned* param_frame_size);
  // An argument converted to its parameter's type, for a call of `callee`
  // (the called expression); the argument node, or null where the extended
  // program's applies.
  pcodell_t* (*argument)(pcodell_t* argument, type_param* parameter, const pcodell_t* callee, long line,
                         const char* file);
  // The argument chain of a call (first argument at the top), before the
  // call is built: the chain to use, which may put the stores into static
  // parameters in another order or evaluate some arguments into
  // temporaries first.
  pcodell_t* (*arguments)(pcodell_t* chain, long line, const char* file);
  // A call built in `caller` (null outside functions) to `callee` (null
  // when the call does not name a function).
  void (*call)(symbol_t* caller, symbol_t* callee);
  // The end of translation, after the static-function checks.
  void (*post_process)();
  // The range of an object in `location` (RAM_LOC, ROM_LOC) that the source
  // gives none.
  int (*default_range)(int location);
  // The address of an object, and a named array in data memory, keep the
  // object's range (the extended program makes them far).
  bool address_keeps_range;
};

extern trn_variant_hooks trn_variant;
