// Section records, the current and default section of each kind, and the
// section entries of the master symbol list.

#include "compiler/front/section.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/front/cmdline.h"
#include "compiler/front/front_services.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/symtbl.h"

// Turns each request to switch sections into a current section and, where needed, an entry on the
// master symbol list. sym_begin_sections must run first: it creates section_set and one default
// section for each of five kinds. After that sym_enter_section finds or creates a record by name,
// or takes the default when no name is given, and makes it current for its kind. The getters read
// these current and default pointers, which are null until sym_begin_sections has run.
list_t* section_set = nullptr;

namespace {

// Longest file part of the object file name that the default names accept.
constexpr std::size_t MAX_FILEPATH_LEN = 256;

section_t* s_cur_code = nullptr;
section_t* s_cur_idata = nullptr;
section_t* s_cur_udata = nullptr;
section_t* s_cur_romdata = nullptr;
section_t* s_cur_tmpdata = nullptr;
// The defaults are set once, by s_enter_default. sym_enter_section moves only the current
// pointers, so a switch without a name can return to the default.
section_t* s_default_code = nullptr;
section_t* s_default_idata = nullptr;
section_t* s_default_udata = nullptr;
section_t* s_default_romdata = nullptr;
section_t* s_default_tmpdata = nullptr;

// The default names are built here; the next call overwrites the text.
std::string scn_name;

// Cuts at whichever separator comes last, unlike pathfile, which prefers '/': "a/b\c.o" gives
// "c.o" here but "b\c.o" there.
const char* s_file_part(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  const char* last = slash > backslash ? slash : backslash;
  return last != nullptr ? last + 1 : path;
}

// For the object file "out/main.o" the code section is called ".code_main.o". Temporary data has
// the same name in every module, without a file part.
const char* s_get_default_section_name(int kind) {
  const char* object = getObjectFileName();
  const char* f = s_file_part(object != nullptr ? object : "");
  if (std::strlen(f) >= MAX_FILEPATH_LEN) fe_internal_error("object file name too long");
  switch (kind) {
    case SCN_CODE: scn_name = std::string(".code_") + f; break;
    case SCN_IDATA: scn_name = std::string(".idata_") + f; break;
    case SCN_UDATA: scn_name = std::string(".udata_") + f; break;
    case SCN_ROMDATA: scn_name = std::string(".romdata_") + f; break;
    case SCN_TMPDATA: scn_name = ".tmpdata"; break;
    default: fe_internal_error("section kind");
  }
  return scn_name.c_str();
}

// Returns the address of the pointer, so that callers can both read and replace it. SCN_ACTREC has
// no slot and ends in an internal error, as does any unknown kind.
section_t** s_current_slot(int kind) {
  switch (kind) {
    case SCN_CODE: return &s_cur_code;
    case SCN_IDATA: return &s_cur_idata;
    case SCN_UDATA: return &s_cur_udata;
    case SCN_ROMDATA: return &s_cur_romdata;
    case SCN_TMPDATA: return &s_cur_tmpdata;
    default: fe_internal_error("section kind");
  }
}

section_t** s_default_slot(int kind) {
  switch (kind) {
    case SCN_CODE: return &s_default_code;
    case SCN_IDATA: return &s_default_idata;
    case SCN_UDATA: return &s_default_udata;
    case SCN_ROMDATA: return &s_default_romdata;
    case SCN_TMPDATA: return &s_default_tmpdata;
    default: fe_internal_error("section kind");
  }
}

// The search goes by name alone, whatever the kind, so that sym_enter_section can report a name
// reused for another kind. It is linear in the number of sections.
section_t* s_find_section(const char* name) {
  if (section_set == nullptr) return nullptr;
  for (void* element = list_first(section_set); element != nullptr; element = list_next(element)) {
    section_t* section = *static_cast<section_t**>(element);
    if (std::strcmp(section->name, name) == 0) return section;  // names are case-sensitive
  }
  return nullptr;
}

// Does not look for an existing section of that name; the caller has to do so first. Only the
// lowest bit of each flag counts. `first_entry` is not set here, yet s_section_entry tests it for
// null, so hl_new must deliver it cleared.
section_t* s_new_section(int kind, const char* name, int share, int overlay, int access,
                         int address_given, long address) {
  section_t* section = hl_new<section_t>();
  section->kind = kind;
  section->name = hl_strdup(name);
  section->attributes = ((share & 1) ? SCN_ATTR_SHARE : 0u) | ((overlay & 1) ? SCN_ATTR_OVERLAY : 0u) |
                        ((access & 1) ? SCN_ATTR_ACCESS : 0u) |
                        ((address_given & 1) ? SCN_ATTR_ADDRESS : 0u);
  section->address = address;
  void* element = list_append(section_set);
  if (element == nullptr) fe_internal_error("section list");
  *static_cast<section_t**>(element) = section;
  return section;
}

// A kind-7 entry for a switch to `section`, appended to the master list.
symbol_t* s_section_entry(section_t* section) {
  symbol_t* entry = hl_new<symbol_t>();
  entry->type = SYM_SECTION;
  entry->name = hl_strdup(section->name);
  entry->line = 0;
  entry->file = "";
  entry->data.section = section;
  sym_append_section_entry(entry);
  // Later switches to the same section leave this alone; sym_enter_section returns it for code
  // sections that are entered again.
  if (section->first_entry == nullptr) section->first_entry = entry;
  return entry;
}

void s_enter_default(int kind, int overlay) {
  int access = 0;
  // With the flag set, temporary data is always an access section, but udata and idata only when
  // the default RAM range is near. The flag is read while the defaults are created, so it must be
  // set before sym_begin_sections.
  if (sym_access_default_sections) {
    if (kind == SCN_TMPDATA) access = 1;
    if ((kind == SCN_UDATA || kind == SCN_IDATA) && option_default_ram_range == NEAR_RANGE) access = 1;
  }
  section_t* section = s_new_section(kind, s_get_default_section_name(kind), 0, overlay, access, 0, 0);
  *s_default_slot(kind) = section;
  *s_current_slot(kind) = section;
  s_section_entry(section);
}

}  // namespace

bool sym_access_default_sections = false;

// The order of these calls is also the order of the records in section_set and of their first
// entries on the master list. Temporary data is the only default section created with the overlay
// attribute.
void sym_begin_sections() {
  section_set = list_create(sizeof(section_t*));
  if (section_set == nullptr) fe_internal_error("section_set");
  s_enter_default(SCN_TMPDATA, 1);
  s_enter_default(SCN_UDATA, 0);
  s_enter_default(SCN_IDATA, 0);
  s_enter_default(SCN_ROMDATA, 0);
  s_enter_default(SCN_CODE, 0);
}

// A null name selects the default section of the kind, and then the flags and the address are
// ignored. The result is the entry that stands for this switch: a new one for data sections, the
// first one for a code section that already exists.
symbol_t* sym_enter_section(int kind, const char* name, int share, int overlay, int access,
                            int address_given, long address) {
  bool make_entry = true;
  section_t* section;
  if (name != nullptr) {
    section = s_find_section(name);
    if (section != nullptr) {
      // An address is accepted only when the section is created; repeating it later is an error
      // even if it is the same. The other checks compare the request with the record, which keeps
      // its first attributes: access 1 at first and access 0 later posts 1055.
      if (address_given) post_error(1050);
      if (section->kind != kind) post_error(1054);
      if (((section->attributes & SCN_ATTR_ACCESS) != 0) != ((access & 1) != 0)) post_error(1055);
      if (((section->attributes & SCN_ATTR_SHARE) != 0) != ((share & 1) != 0)) post_error(1053);
      if (((section->attributes & SCN_ATTR_OVERLAY) != 0) != ((overlay & 1) != 0)) post_error(1052);
      // Code hangs on the section's own `code` list, so coming back needs no new marker. Data
      // entries belong to the section entry before them on the master list, so going from the
      // default udata section to "a" and back adds two entries.
      if (kind == SCN_CODE) make_entry = false;
    } else {
      section = s_new_section(kind, name, share, overlay, access, address_given, address);
    }
  } else {
    section = *s_default_slot(kind);
    if (section == nullptr) fe_internal_error("no default section");
    if (kind == SCN_CODE) make_entry = false;
  }
  *s_current_slot(kind) = section;
  if (!make_entry) return section->first_entry;
  return s_section_entry(section);
}

section_t* sym_get_default_code_section() { return s_default_code; }

section_t* sym_get_current_romdata_scn() { return s_cur_romdata; }

// Hands out a duplicate of the name, not the record's own string. Calling it before
// sym_begin_sections is an internal error.
char* sym_get_current_udata_scn_name() {
  if (s_cur_udata == nullptr) fe_internal_error("no current udata section");
  return hl_strdup(s_cur_udata->name);
}

char* sym_get_current_idata_scn_name() {
  if (s_cur_idata == nullptr) fe_internal_error("no current idata section");
  return hl_strdup(s_cur_idata->name);
}

// Uses the object file name with its directories, unlike the default section names: "out/main.o"
// and "f" give "out/main.o:f". It only builds the name and adds no record to section_set.
char* sym_make_act_rec_scn_name(const char* function_name) {
  const char* object = getObjectFileName();
  if (object == nullptr || function_name == nullptr) fe_internal_error("activation record name");
  std::string name = std::string(object) + ":" + function_name;
  return hl_strdup(name.c_str());
}
