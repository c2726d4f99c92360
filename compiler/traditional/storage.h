#pragma once
// Storage of the non-extended program's data: locals and parameters of
// every storage class (auto on the software stack, static, overlay in the
// function's activation record), static parameters passed through their
// aliases, the call list of every function for the linker's overlay
// placement, and the default range of each memory location.

#include <vector>

struct symbol_t;
struct type_t;
struct type_param;

// --- default ranges -------------------------------------------------------------

// Sets the range (NEAR_RANGE or FAR_RANGE) that objects in the location
// (RAM_LOC or ROM_LOC) get when the source gives none. Any other location
// is an internal error.
void set_default_range(int location, int range);

// The default range of a location, checked the same way.
int trnGetDefaultRange(int location);

// --- call lists -------------------------------------------------------------------

enum call_record_kind { CALL_RECORD_DIRECT = 0, CALL_RECORD_INDIRECT = 1 };

// One distinct callee of a function: a named function, or every call
// through a pointer together.
struct call_record {
  int kind;          // call_record_kind
  symbol_t* callee;  // CALL_RECORD_DIRECT only
  int count;         // calls made
};

// Records a call made in `caller` (null outside any function: ignored) to
// `callee` (null for a call that names no function).
void sym_add_call(symbol_t* caller, symbol_t* callee);

// The function's call list, newest callee first.
const std::vector<call_record>& sym_call_list(const symbol_t* function);

// Whether the function has locals of class overlay.
bool sym_has_overlay_locals(const symbol_t* function);

// Whether byte `offset` of the function's frame (0: its first auto) belongs
// to an auto that is volatile or holds a volatile member or element.
bool sym_frame_byte_is_volatile(const symbol_t* function, long offset);

// --- parameter aliases -------------------------------------------------------------

// The alias of a static parameter: the file-scope variable "__f:n" (function
// name, position from 0) with the parameter's type and class and the
// function's linkage, made on first use.
symbol_t* s_declare_param_alias(symbol_t* function, type_t* type, int sclass, int position, long line,
                                const char* file);

// The alias of a parameter symbol or of a parameter descriptor of a
// function type; null when it has none.
symbol_t* sym_param_alias(const symbol_t* parameter);
symbol_t* type_param_alias(const type_param* parameter);

// Whether the symbol is itself a parameter alias.
bool sym_is_param_alias(const symbol_t* sym);

// The functions declared in the module with internal linkage, and all the
// others, newest first.
std::vector<symbol_t*> trad_static_functions();
std::vector<symbol_t*> trad_non_static_functions();

// Installs the non-extended program's translation (storage classes, frame
// layout, static parameters, call lists, default ranges) in the translator,
// and what its object files carry of them (activation records, call
// entries, parameter aliases, no extended-mode flag) in the object writer.
void trad_install_translation();
void trad_install_object_writer();
