#pragma once
// The pragma parser: reads the rest of a "#pragma" line or of a "#line"
// marker through the C scanner and turns it into a pragma record (which the
// grammar puts into the syntax tree), an immediate effect (source position,
// variable placement) or a diagnostic.

#include <cstdint>

struct config_choice;

enum pragma_kind : int {
  PRAGMA_SECTION = 0,    // code, idata, udata, romdata
  PRAGMA_INTERRUPT = 1,  // interrupt, interruptlow
  PRAGMA_CONFIG = 2,     // config
  PRAGMA_TMPDATA = 3,    // tmpdata
};

// Indexes of the nosave flags of an interrupt pragma.
enum nosave_index : int {
  NOSAVE_WREG = 0,
  NOSAVE_BSR,
  NOSAVE_STATUS,
  NOSAVE_FSR0,
  NOSAVE_PROD,
  NOSAVE_TBLPTR,
  NOSAVE_TBLPTRU,
  NOSAVE_TABLAT,
  NOSAVE_TMPDATA,   // the section ".tmpdata"
  NOSAVE_RETVAL0,   // __RETVAL0, also set for MATH_DATA
  NOSAVE_PCLATH,
  NOSAVE_PCLATU,
  NOSAVE_COUNT
};

// One element of an interrupt pragma's save= list. New items go in front,
// so the list runs in reverse order of the pragma text.
enum save_item_kind : int { SAVE_SYMBOL = 0, SAVE_SECTION = 1 };
struct save_item {
  int kind;         // save_item_kind
  char* name;       // heap copy (malloc)
  save_item* next;
};

// The record of one pragma line. It is plain data (copied into token values
// and syntax-tree nodes); the strings and lists it points to are heap copies
// that pragma_record_free releases.
struct pragma_record {
  int kind;       // pragma_kind
  int line;       // source position of the pragma
  char* file;     // heap copy of yyfilename at the pragma

  // PRAGMA_SECTION: section type 1 code, 2 idata, 3 udata, 4 romdata.
  int scn_type;
  // PRAGMA_SECTION and PRAGMA_TMPDATA: the section name, or null for the
  // default section. PRAGMA_INTERRUPT: the function's temporary-data section
  // name, or null.
  char* name;
  // PRAGMA_INTERRUPT: the function name.
  char* function_name;
  // PRAGMA_CONFIG: the parsed pairs, the pair written last first.
  config_choice* choices;

  // PRAGMA_SECTION attributes.
  int overlay;
  int share;        // always 0
  int access;
  int has_address;  // 1 when an address follows the name
  std::uint32_t address;

  // PRAGMA_INTERRUPT: 1 for interrupt (high priority), 0 for interruptlow.
  int high_priority;
  save_item* save_list;
  int nosave_flags[NOSAVE_COUNT];
};

// Parses one pragma line (the scanner has read "#pragma") into `record`;
// 1 when the record is to become a statement, 0 otherwise.
int pragma_directive(pragma_record* record);
// Parses one "#line" marker (the scanner has read "#line").
void line_directive();

// Token access: one lookahead token, -1 when there is none.
extern int yylookahead;
int advance();
int match(int code);
void resetlookahead();

// Parses the setting = value pairs of a configuration pragma into
// record->choices; 1 when the whole line was accepted.
int s_parse_pragma_config(pragma_record* record);

// Frees the strings, save items and configuration choices a record owns and
// clears those fields.
void pragma_record_free(pragma_record* record);

// Resource groups named in any interrupt save= list of the compilation (set,
// never cleared).
extern unsigned char s_prod_in_savelist;
extern unsigned char s_tablat_in_savelist;
extern unsigned char s_tblptr_in_savelist;
extern unsigned char s_tblptru_in_savelist;
extern unsigned char s_pclath_in_savelist;
extern unsigned char s_retval0_in_savelist;
extern unsigned char s_pclatu_in_savelist;
extern unsigned char s_fsr0_in_savelist;
extern unsigned char s_status_in_savelist;
extern unsigned char s_wreg_in_savelist;
extern unsigned char s_bsr_in_savelist;
extern unsigned char s_tmpdata_in_savelist;
