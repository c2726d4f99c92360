#pragma once
// The symbol table: scopes for names, tags and labels, the master symbol list
// that records in source order what the object writer needs, and the
// compiler's own generated symbols.

#include <cstddef>
#include <vector>

#include "compiler/front/const.h"
#include "compiler/front/section.h"
#include "compiler/front/type.h"

struct list_t;
struct idata;
struct interrupt_descriptor;
struct pcodell_stmt;

// Kinds of an entry.
enum symbol_kind {
  SYM_LABEL = 0,
  VARIABLE = 1,  // a variable or a function
  SYM_BEGIN_FUNCTION = 2,
  SYM_END_FUNCTION = 3,
  SYM_SOURCE_FILE = 4,
  SYM_BEGIN_BLOCK = 5,
  SYM_END_BLOCK = 6,
  SYM_SECTION = 7,
};

// Linkage of a variable.
enum symbol_linkage { LINKAGE_NONE = 0, LINKAGE_EXTERNAL = 100, LINKAGE_INTERNAL = 101 };

// Storage class of a variable.
enum symbol_sclass {
  SCLASS_NONE = 0,
  SCLASS_EXTERN = 100,
  SCLASS_STATIC = 101,
  SCLASS_OVERLAY = 102,
  AUTO = 103,  // auto or register
};

// Flag bits of a variable; later stages own the bits above the first.
constexpr unsigned SYM_FLAG_TEMPORARY = 1u << 0;

struct symbol_t {
  int type;  // symbol_kind
  char* name;
  long line;
  const char* file;  // not owned
  struct {
    // The markers of the master list (kinds 2 to 6) are records cut short
    // after these three members (kSymbolMarkerBytes): a module has one pair
    // for every block and function, and none of them reads more.
    symbol_t* function;  // kinds 2 and 3: the function's symbol
    int file_flag;       // kind 4: 1 when inserted because the file changed
    section_t* section;  // kind 7
    struct {
      type_t* type;
      int linkage;  // symbol_linkage
      int sclass;   // symbol_sclass
      long offset;  // frame offset of an automatic variable or parameter
      unsigned flags;
      symbol_t* begin_function;  // the function's kind-2 entry
      symbol_t* end_function;    // the function's kind-3 entry
      idata* init;               // static initializer list
      int level;                 // nesting level of the declaration; 0 at file scope

      // Marks and data of the translator (zero when the table makes an entry).
      int is_prototype_parameter;  // a parameter of a prototype or definition
      int is_tentative;            // file-scope object declared without initialiser
      int is_initialized;
      int is_defined;              // a function whose body was translated
      int has_inline_asm;          // a function whose body holds in-line assembly
      int is_enum_constant;
      int has_section;             // section_name names the object's data section
      char* section_name;
      int referenced;              // uses counted by the translator (string literals:
                                   // arrays initialised from one hold their own copy)
      typed_constant enum_value;   // an enumeration constant's value
      interrupt_descriptor* interrupt;  // a function named in an interrupt pragma
    } var;
    struct {
      pcodell_stmt* stmt;  // a label: the statement that places it (or jumps to it)
    } label;
    struct {
      char* text;     // a string literal's bytes (owned copy)
      long length;    // bytes, without the terminating zero
    } str;
  } data;

  // Placement knowledge of the code generator and the optimizer (zero when
  // the table makes an entry): bit 0 of loc_flags says loc_section is valid
  // (the section a variable lies in, or the code section of a function this
  // module generates; a copy owned by the symbol), bit 1 that loc_bank is.
  unsigned loc_flags;
  char* loc_section;
  int loc_bank;
};

// The bytes of a marker entry (kinds 2 to 6): the members before data.var.
inline constexpr std::size_t kSymbolMarkerBytes = offsetof(symbol_t, data.var);

// The module's entries in order (elements: symbol_t*).
extern list_t* master_symbol_list;

void sym_begin_module();
void sym_begin_function(symbol_t* function, long line, const char* file);
void sym_end_function(symbol_t* function, long line, const char* file);
void sym_begin_block(long line, const char* file);
void sym_end_block(long line, const char* file);
void sym_begin_prototype();
void sym_end_prototype();
int sym_get_nesting_level();
void sym_enter_file(const char* name, long line, const char* file, int flag);

symbol_t* sym_create_symbol(const char* name, type_t* type, int linkage, int sclass);
void sym_declare_symbol(symbol_t* symbol, int file_scope, long line, const char* file);
symbol_t* sym_lookup_sym(const char* name, int mode);

tag_record* sym_declare_tag(const char* name, int kind);
tag_record* sym_lookup_tag(const char* name, int innermost_only);
void sym_get_fake_tag_name(char* buffer, int size);

symbol_t* sym_create_label(const char* name);
symbol_t* sym_lookup_label(const char* name);

symbol_t* sym_temp_symbol(int size);
symbol_t* sym_temp_label(long line, const char* file);

// Entries of the master list and temporary labels made while a later part
// of the module is still being made, held back so that the list and the
// labels' numbers come out as if they had been made after it.
struct held_symbols {
  std::vector<symbol_t*> entries;  // for the master list, in order
  std::vector<symbol_t*> labels;   // temporary labels, not yet named
};
// While `into` is set, the master list's new entries go to it, and
// temporary labels are made with an empty name and recorded there; null
// ends the holding.
void sym_hold(held_symbols* into);
// Adds the held entries to the master list and names the held labels, in
// the order they were made.
void sym_release_held(const held_symbols& held);
symbol_t* sym_string_symbol(int length);
symbol_t* sym_config_symbol();

void sym_dump_symtbl();

// Appends a section entry to the master list directly (no source-file entry
// results); used by the section module.
void sym_append_section_entry(symbol_t* entry);
