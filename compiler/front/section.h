#pragma once
// The module's sections: one record per named section, the current and the
// default section of each kind, and the switch entries on the master symbol
// list that tell the object writer where each following entry belongs.

struct symbol_t;
struct list_t;
struct ocode;

// Section kinds.
enum scn_type {
  SCN_CODE = 1,
  SCN_IDATA = 2,
  SCN_UDATA = 3,
  SCN_ROMDATA = 4,
  SCN_ACTREC = 5,  // activation records, named for the object writer only
  SCN_TMPDATA = 6,
};

// Attribute bits of a section record.
constexpr unsigned SCN_ATTR_SHARE = 1u << 0;
constexpr unsigned SCN_ATTR_OVERLAY = 1u << 1;
constexpr unsigned SCN_ATTR_ACCESS = 1u << 2;
constexpr unsigned SCN_ATTR_ADDRESS = 1u << 3;  // an absolute address was given

struct section_t {
  int kind;  // scn_type
  char* name;
  unsigned attributes;
  long address;           // meaningful with SCN_ATTR_ADDRESS
  symbol_t* first_entry;  // the first section entry made for it, or null
  // A code section's output code: the first node of its list, null until the
  // code generator appends; the optimizer edits the list in place and the
  // object writer reads it.
  ocode* code;
};

// Every section record in order of creation (elements: section_t*).
extern list_t* section_set;

symbol_t* sym_enter_section(int kind, const char* name, int share, int overlay, int access,
                            int address_given, long address);

// False in the extended program. The non-extended program sets it: its
// temporaries are near and their sections (".tmpdata" and the interrupt
// and pragma pools) access sections, and under -Oa+ (near default data) so
// are the default uninitialised and initialised data sections.
extern bool sym_access_default_sections;
section_t* sym_get_default_code_section();
section_t* sym_get_current_romdata_scn();
char* sym_get_current_udata_scn_name();
char* sym_get_current_idata_scn_name();
char* sym_make_act_rec_scn_name(const char* function_name);

// Creates the section set and enters the five default sections, in the order
// temporary data, udata, idata, romdata, code; called by sym_begin_module.
void sym_begin_sections();
