// The object writer. A first walk over the master symbol list makes the
// symbol-table records, the sections and the contents of the data sections
// in source order; a second walk encodes the code sections and fills in the
// addresses only the encoding gives; then the final tables are built and
// the file is written through the compiler's object-file module.

#include "compiler/optimize/emitter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "LanguageToolShared/mginst.h"
#include "LanguageToolShared/mgproc.h"
#include "compiler/codegen/ocode.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/section.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/coffutil.h"
#include "compiler/optimize/emit_variant.h"
#include "compiler/optimize/optregs.h"
#include "compiler/translate/pcodell.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"
#include "platform/path.h"

using coffutil::reloc;
using coffutil::symrec;
namespace ax = coffutil::aux;

// Namespace-scope storage is zeroed before any code runs, so a hook nobody has set is null; the
// code below tests each hook before the first call through it.
emit_variant_hooks emit_variant;

namespace {

// Unlike the standard assert, the condition is evaluated in all builds, so it may do real work:
// s_code_walk fetches function_index inside one. The do-while makes the macro a single statement,
// so it can stand under an unbraced if.
#define EMIT_REQUIRE(cond, text)                    \
  do {                                              \
    if (!(cond)) _assert(text, __FILE__, __LINE__); \
  } while (0)

// ---------------------------------------------------------------------------
// Writer state

struct emit_section {
  // The full name, which is the key s_find_section compares; the header may hold only a
  // string-table offset.
  std::string cName;
  // The next free address. It starts at the fixed address of an absolute section and at 0
  // otherwise, and is what a symbol defined here receives as its value.
  uint32_t cAddress = 0;  // bytes
  coffutil::scnhdr cHeader;
  std::deque<reloc> cRelocList;  // records stay where they are: waiting references point at them
  std::vector<coffutil::lineno> cLineList;
  // The element count doubles as the position of the next relocation, so code counts two bytes per
  // element and data one.
  std::vector<uint16_t> cDataList;  // program words, or data bytes in the low byte
};

std::string cObjFileName;
coff_object* cOutput = nullptr;
int cInstSet = 0;
int cProcType = 0;
// A deque because the current-section pointers and s_pieces keep addresses of its elements, which
// appending at the end leaves valid. The order of creation fixes the section numbers, so nothing
// may be inserted in front or removed.
std::deque<emit_section> cSectionList;
// This and the five pointers below hold the section last opened for each kind. A variable carries
// no section of its own here; it goes where the matching pointer stands when the list reaches it.
emit_section* cCurrentCodeSection = nullptr;
emit_section* cCurrentIdataSection = nullptr;
emit_section* cCurrentUdataSection = nullptr;
emit_section* cCurrentRomdataSection = nullptr;
emit_section* cCurrentFcnOverlaySection = nullptr;
emit_section* cCurrentTmpdataSection = nullptr;
// Auxiliary entries take an index too, so a record with one aux entry moves the next symbol on by
// two.
std::deque<symrec> cCoffSymbolList;  // the element count is the next symbol index
std::vector<std::string> cCoffStringList;
// The string table begins with its own four-byte length, so the first string lies at offset 4.
uint32_t cCoffStringOffset = 4;
// The symbols referred to before their index is known, in the order of
// their first reference; a patched one leaves a null behind, found through
// its position, so that patching costs no search of the list.
std::vector<const symbol_t*> cReferenceList;
// Where a waiting symbol stands in cReferenceList. It stays correct because entries there are
// nulled, not erased.
std::unordered_map<const symbol_t*, size_t> cReferencePosition;
// The relocations to patch for each waiting symbol. The key alone marks a symbol as waiting, even
// with an empty vector, which is the case when only call entries refer to it.
std::unordered_map<const symbol_t*, std::vector<reloc*>> cReferenceHash;
// Call entries waiting for their callee's index: the callee's symbol and
// the indices of the aux records whose first word receives it.
std::unordered_map<const symbol_t*, std::vector<uint32_t>> cReferenceAuxCalls;
// Covers list entries such as block and function marks as well as symbols, so that the second walk
// can find the records it has to complete.
std::unordered_map<const void*, uint32_t> s_entry_table;  // entry or symbol -> its record
// Holds symbols whose index is final. A hit also tells s_variable and s_function_begin that the
// symbol has already been written.
std::unordered_map<const symbol_t*, uint32_t> s_index_table;  // variable, function, label -> symbol index
std::unordered_map<const tag_record*, int64_t> s_tag_table;   // -1 while the tag is being written
// Keyed by the name as entered; s_instruction looks names up here by full path.
std::unordered_map<std::string, uint32_t> entered_file_hash;
// The last source file a line number named, and its record: consecutive
// instructions nearly always come from one file, and resolving its full
// name asks the system for the working directory each time.
std::optional<std::pair<std::string, uint32_t>> s_line_file;
uint32_t cSourceFileIndex = 0;
// Used as a stack: an .eb record closes the innermost open .bb.
std::vector<uint32_t> cAuxBobfList;  // aux entries of open .bb records
// Aux entries written while the index of their tag was still -1, each with the tag it waits for.
std::vector<std::pair<const tag_record*, uint32_t>> s_forward_tag_references;
// The aux entry of the last tag written, whose end index is filled in when the next tag comes; -1
// before the first one.
int64_t s_previous_tag_aux = -1;
int64_t prev_file_sym = -1;
// The aux entry of the last .bf record, linked forward to the next .bf in the same way.
int64_t prev_func_bf_aux = -1;
// Runs on through the whole module, so nameless members of different structures get different
// made-up names.
int s_member_counter = 0;

uint32_t s_symbol_count() { return static_cast<uint32_t>(cCoffSymbolList.size()); }

// Indexes of a section's line numbers, so that each block record finds its
// addresses in logarithmic time however many blocks and lines the module
// has: rebuilt when the section or its count of line numbers changes.
struct line_index {
  // Section and count together are the cache key. The count is enough to notice a change because
  // line numbers are only ever appended.
  const emit_section* section = nullptr;
  std::size_t count = 0;
  std::vector<long> running_max;  // the largest line number up to each entry, in list order
  std::vector<std::pair<long, uint32_t>> by_line;  // (line, largest address at or below it), by line
};
line_index s_line_index;
// The pieces of each code section that was cut up, the first piece first.
std::unordered_map<const emit_section*, std::vector<emit_section*>> s_pieces;

// Runs both before a write and after it, so each run starts from nothing. New file-level state has
// to be reset here as well; cInstSet and cProcType are left out because s_init overwrites them.
void s_free() {
  coff_free(cOutput);
  cOutput = nullptr;
  cObjFileName.clear();
  cSectionList.clear();
  // The index remembers a section by address, and a section of a later run could get the same
  // address, so it must not outlive the list.
  s_line_index = line_index{};
  s_pieces.clear();
  cCurrentCodeSection = cCurrentIdataSection = cCurrentUdataSection = nullptr;
  cCurrentRomdataSection = cCurrentFcnOverlaySection = cCurrentTmpdataSection = nullptr;
  cCoffSymbolList.clear();
  cCoffStringList.clear();
  cCoffStringOffset = 4;
  cReferenceList.clear();
  cReferencePosition.clear();
  cReferenceHash.clear();
  cReferenceAuxCalls.clear();
  s_entry_table.clear();
  s_index_table.clear();
  s_tag_table.clear();
  entered_file_hash.clear();
  s_line_file.reset();
  cSourceFileIndex = 0;
  cAuxBobfList.clear();
  s_forward_tag_references.clear();
  // Zero is a valid symbol index, so "none yet" has to be -1.
  s_previous_tag_aux = prev_file_sym = prev_func_bf_aux = -1;
  s_member_counter = 0;
}

int s_init(const char* name, int inst_set, int device, int generic) {
  // Without a name nothing is set up, and emit_write_object_file then returns true with no file
  // written.
  if (name == nullptr || *name == '\0') return 0;
  s_free();
  cOutput = coff_create();
  if (cOutput == nullptr) post_error(101);
  cObjFileName = name;
  cOutput->name = name;
  cInstSet = inst_set;
  cProcType = device;
  // The optional header describes the device: processor type and the widths of its RAM and ROM
  // addresses, taken from the device tables.
  cOutput->opthdr.set_proc_type(static_cast<uint16_t>(getDvsProcType(device)));
  cOutput->opthdr.set_ram_width_bits(static_cast<uint16_t>(getRamWidth(device)));
  cOutput->opthdr.set_rom_width_bits(static_cast<uint16_t>(getRomWidth(device)));
  cOutput->opthdr.set_vstamp(30000);
  uint16_t flags = emit_variant.non_extended_code ? 0 : COFF_F_EXTENDED;
  if (generic) flags |= COFF_F_GENERIC;
  cOutput->filehdr.set_f_flags(flags);
  return 1;
}

// ---------------------------------------------------------------------------
// Names

uint32_t s_add_coff_string(const char* name) {
  // Offsets count from the start of the table, length word included. If "delay_ms" comes first it
  // gets 4, and the next string gets 4 + 8 + 1 = 13. Equal strings are not merged.
  const uint32_t offset = cCoffStringOffset;
  cCoffStringList.emplace_back(name);
  cCoffStringOffset += static_cast<uint32_t>(std::strlen(name)) + 1;
  return offset;
}

// Up to 7 characters inline with the terminating zero; an empty name inline
// with its second byte 1, so that its first four bytes are not all zero.
void s_set_coff_symbol_name(symrec& rec, const char* name) {
  std::memset(rec.b, 0, 8);
  const size_t n = std::strlen(name);
  if (n == 0) {
    rec.b[1] = 1;
  } else if (n <= 7) {
    std::memcpy(rec.b, name, n);
  } else {
    // The first four bytes stay zero from the memset, which is how COFF tells an offset into the
    // string table from an inline name.
    rec.set_n_offset(s_add_coff_string(name));
  }
}

// The inline limit is one character lower than for symbols: a name of seven characters already
// goes to the string table. An empty name would leave the field all zero, but s_section refuses it
// beforehand.
void s_set_coff_section_name(coffutil::scnhdr& header, const char* name) {
  std::memset(header.b, 0, 8);
  const size_t n = std::strlen(name);
  if (n <= 6)
    std::memcpy(header.b, name, n);
  else
    header.set_s_offset(s_add_coff_string(name));
}

// ---------------------------------------------------------------------------
// Sections

emit_section* s_find_section(const char* name) {
  for (emit_section& s : cSectionList)
    if (s.cName == name) return &s;
  return nullptr;
}

// Numbers count from 1 in list order, as COFF requires, since 0 and the negative numbers have
// meanings of their own. A section that is not in the list ends in the assertion.
int s_get_section_number(const emit_section* section) {
  int n = 1;
  for (const emit_section& s : cSectionList) {
    if (&s == section) return n;
    ++n;
  }
  _assert("s_has_section (name)", __FILE__, __LINE__);
}

emit_section* s_add_section(const char* name, int kind, int share, int overlay, int access, int absolute,
                            uint32_t address) {
  emit_section& s = cSectionList.emplace_back();
  s.cName = name;
  s_set_coff_section_name(s.cHeader, name);
  set_scn_flags(&s.cHeader, kind, absolute, share, overlay, access);
  // The fixed address goes into both the header and the running address, because s_make_sections
  // later takes the difference as the size of a section without stored bytes.
  s.cHeader.set_s_paddr(absolute ? address : 0);
  s.cAddress = absolute ? address : 0;
  return &s;
}

emit_section* s_section(const char* name, int kind, int share, int overlay, int access, int absolute,
                        uint32_t address) {
  EMIT_REQUIRE(name != nullptr && *name != '\0', "name != NULL && *name");
  // A name seen before reopens its section and continues at the address it had reached; the
  // attributes and address passed this time are then not applied.
  emit_section* s = s_find_section(name);
  if (s == nullptr) s = s_add_section(name, kind, share, overlay, access, absolute, address);
  // Opening a section also makes it current for its kind, and that is how later variables and
  // instructions find their place.
  switch (kind) {
    case SCN_CODE: cCurrentCodeSection = s; break;
    case SCN_IDATA: cCurrentIdataSection = s; break;
    case SCN_UDATA: cCurrentUdataSection = s; break;
    case SCN_ROMDATA: cCurrentRomdataSection = s; break;
    case SCN_ACTREC: cCurrentFcnOverlaySection = s; break;
    case SCN_TMPDATA: cCurrentTmpdataSection = s; break;
    default: _assert("0", __FILE__, __LINE__);
  }
  return s;
}

emit_section* s_section_of(const section_t* scn) {
  // Each attribute bit is reduced to 0 or 1 before it is passed on, whatever its position in the
  // mask.
  const unsigned a = scn->attributes;
  return s_section(scn->name, scn->kind, (a & SCN_ATTR_SHARE) != 0, (a & SCN_ATTR_OVERLAY) != 0,
                   (a & SCN_ATTR_ACCESS) != 0, (a & SCN_ATTR_ADDRESS) != 0,
                   static_cast<uint32_t>(scn->address));
}

// ---------------------------------------------------------------------------
// Lookup tables

bool s_lookup_var_func_label(const symbol_t* sym, uint32_t* index) {
  auto it = s_index_table.find(sym);
  if (it == s_index_table.end()) return false;
  // On a miss the caller's index is left as it was. Callers start it at 0, and that 0 stands in
  // the relocation until the symbol is patched.
  if (index != nullptr) *index = it->second;
  return true;
}

void s_insert_index(const symbol_t* sym, uint32_t index) { s_index_table[sym] = index; }

// For records that must exist by now: a missing one is an internal error, reported with the given
// text, so the result can be used unchecked.
uint32_t s_lookup_syment(const void* entry, const char* text) {
  auto it = s_entry_table.find(entry);
  EMIT_REQUIRE(it != s_entry_table.end(), text);
  return it->second;
}

// ---------------------------------------------------------------------------
// References and relocations

void s_add_reference(const symbol_t* sym) {
  // A second reference keeps the first position, so undefined symbols are later written in the
  // order of their first use.
  if (cReferenceHash.count(sym) != 0) return;
  cReferencePosition[sym] = cReferenceList.size();
  cReferenceList.push_back(sym);
  cReferenceHash.emplace(sym, std::vector<reloc*>());
}

// Has to be called whenever a symbol gets its index, or earlier uses would keep 0. If three
// relocations wait for a function that lands at index 40, all three get 40 here. Does nothing for
// a symbol without waiting uses.
void s_patch_references(const symbol_t* sym, uint32_t index) {
  auto it = cReferenceHash.find(sym);
  if (it == cReferenceHash.end()) return;
  for (reloc* r : it->second) r->set_r_symndx(index);
  cReferenceHash.erase(it);
  // The early return above loses no call entry, because s_add_reference_auxcall registers the
  // callee as a reference first.
  auto calls = cReferenceAuxCalls.find(sym);
  if (calls != cReferenceAuxCalls.end()) {
    for (uint32_t aux : calls->second) cCoffSymbolList[aux].set_u32(0, index);
    cReferenceAuxCalls.erase(calls);
  }
  auto position = cReferencePosition.find(sym);
  if (position != cReferencePosition.end()) {
    // Erasing the element would shift the later ones and spoil their stored positions;
    // s_populate_external_references skips the null.
    cReferenceList[position->second] = nullptr;
    cReferencePosition.erase(position);
  }
}

void s_generate_relocation(emit_section* section, uint32_t index, uint16_t type, int32_t offset,
                           const symbol_t* sym, bool remember) {
  if (sym == nullptr) post_error(100, "attempting relocation on NULL symbol");
  reloc& r = section->cRelocList.emplace_back();
  const bool code = getScnType(&section->cHeader) == 1;
  // The position is the end of the data so far, so the call must come before the word or byte it
  // belongs to is pushed. With five elements stored, the address is 10 in a code section and 5 in
  // a data section.
  r.set_r_vaddr(static_cast<uint32_t>(section->cDataList.size()) * (code ? 2u : 1u));
  r.set_r_symndx(index);
  // The format keeps a signed 16-bit offset, so only the low 16 bits of the offset survive.
  r.set_r_offset(static_cast<int16_t>(offset));
  r.set_r_type(type);
  if (remember) {
    s_add_reference(sym);
    // A pointer into cRelocList may be kept because that list is a deque that only grows at its
    // end.
    cReferenceHash[sym].push_back(&r);
  }
}

// ---------------------------------------------------------------------------
// Types and storage classes

// Either of the translator's two initialiser marks.
bool s_is_initialised(const symbol_t* sym) {
  return sym->data.var.is_initialized != 0 || sym->data.var.is_tentative != 0;
}

int s_convert_storage_class(const symbol_t* sym) {
  // Labels are settled first because the tests below read the variable fields. The results are
  // COFF storage classes: 6 label, 2 external, 3 static, 1 automatic.
  if (sym->type == SYM_LABEL) return 6;
  if (sym->data.var.linkage == LINKAGE_EXTERNAL) return 2;
  if (sym->data.var.linkage == LINKAGE_INTERNAL) return 3;
  // Without linkage the declared class decides: static and overlay locals have fixed storage and
  // count as static, and only true automatics become 1.
  if (sym->data.var.linkage == LINKAGE_NONE) {
    if (sym->data.var.sclass == SCLASS_STATIC || sym->data.var.sclass == SCLASS_OVERLAY) return 3;
    if (sym->data.var.sclass == AUTO) return 1;
  }
  _assert("storage class", __FILE__, __LINE__);
}

// The field tells where the pointed-to object lives: 4 for near ROM, 5 for far ROM, 1 for anything
// else, including an unknown target.
unsigned s_pointer_field(const type_t* pointed) {
  if (pointed != nullptr && pointed->location == ROM_LOC) {
    if (pointed->range == NEAR_RANGE) return 4;
    if (pointed->range == FAR_RANGE) return 5;
  }
  return 1;
}

unsigned s_basic_base(const type_t* t) {
  const auto& b = t->data.basic;
  switch (b.base) {
    case BT_VOID: return 1;
    case BT_CHAR: return b.is_signed ? 2 : 12;
    case BT_INT:
      // Short and long together form a type of their own, so this test must precede the single
      // ones: the unsigned form gives 18, whereas testing long first would give 15.
      if (b.is_short && b.is_long) return b.is_signed ? 17 : 18;
      if (b.is_long) return b.is_signed ? 5 : 15;
      if (b.is_short) return b.is_signed ? 3 : 13;
      return b.is_signed ? 4 : 14;
    case BT_FLOAT: return 6;
    case BT_DOUBLE: return 7;
    default: return 0;
  }
}

// The base type fills the low five bits, and each derived level, outermost first, adds three bits
// above it. For an array of pointers to signed char in RAM: 3 << 5 = 0x60, 1 << 8 = 0x100 and base
// 2 make 0x162.
uint32_t s_convert_type(const type_t* type) {
  uint32_t result = 0;
  int level = 0;
  bool after_function = false;
  const type_t* t = type;
  for (; t != nullptr && (t->type == POINTER_TYPE || t->type == ARRAY_TYPE || t->type == FUNCTION_TYPE);
       t = t->next, ++level) {
    unsigned field = 0;
    if (t->type == POINTER_TYPE) {
      field = s_pointer_field(t->next);
    } else if (t->type == FUNCTION_TYPE) {
      field = 2;
      after_function = true;
    } else {
      // Below a function level an array is encoded as a pointer to it would be, chosen by the
      // array's own location, so it gives 1, 4 or 5. Elsewhere it is 3, the value that calls for
      // dimensions in an aux entry.
      field = after_function ? s_pointer_field(t) : 3;
    }
    if (level < 9) result |= field << (5 + 3 * level);
  }
  unsigned base = 0;
  if (t == nullptr) {
    base = 0;
  } else if (t->type == BASIC_TYPE) {
    base = s_basic_base(t);
  } else if (t->type == SUE_TYPE) {
    const tag_record* tag = t->data.sue.tag;
    // A tag without a definition shares the base of void. A base of 8 or 9 would make
    // s_add_aux_arr_or_sue_var demand a tag record that does not exist.
    if (tag == nullptr || tag->type == nullptr)
      base = 1;
    else
      base = tag->kind == STRUCT_TAG ? 8 : tag->kind == UNION_TAG ? 9 : 10;
  } else {
    _assert("type kind", __FILE__, __LINE__);
  }
  return (result | base) & 0xffff;
}

// Looks at all levels, not just the outermost, so a pointer to an array also counts.
bool s_type_has_array_field(uint32_t type) {
  for (int level = 0; level < 9; ++level)
    if (((type >> (5 + 3 * level)) & 7) == 3) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Symbol-table records

uint32_t s_append(const symrec& rec) {
  cCoffSymbolList.push_back(rec);
  return s_symbol_count() - 1;
}

// Builds a record without adding it, but a long name enters the string table at once, so build one
// only to append it. Section number 0 means undefined, -1 absolute and -2 debugging, as in COFF.
symrec s_record(const char* name, uint32_t value, int16_t scnum, uint32_t type, int sclass) {
  symrec r;
  s_set_coff_symbol_name(r, name);
  r.set_n_value(value);
  r.set_n_scnum(scnum);
  r.set_n_type(type);
  r.set_n_sclass(static_cast<int8_t>(sclass));
  return r;
}

// Adds an aux entry after the record at `index` (which must be the last).
uint32_t s_append_aux(uint32_t index) {
  // The count is set to 1 rather than raised, so this fits only the first aux entry of a record;
  // s_function_call_entries counts its further ones itself.
  cCoffSymbolList[index].set_n_numaux(1);
  return s_append(symrec{});
}

// Declared ahead because tags and member types call each other: writing a tag processes its
// members, whose types may name more tags.
void s_define_sue_tag(const tag_record* tag);

// Writes the structures and unions a type mentions, also behind pointers and arrays. Call it
// before appending the record that uses the type; otherwise the tag records would come between
// that record and its aux entry.
void s_process_tag_type(const type_t* type) {
  for (const type_t* t = type; t != nullptr; t = t->next) {
    if (t->type != SUE_TYPE) continue;
    const tag_record* tag = t->data.sue.tag;
    if (tag != nullptr && tag->type != nullptr && tag->kind != ENUM_TAG) s_define_sue_tag(tag);
  }
}

// The index of the last structure or union level with a definition in the
// chain; false when there is none.
bool s_last_tag_index(const type_t* type, const char* name, int64_t* index, const tag_record** found) {
  bool any = false;
  for (const type_t* t = type; t != nullptr; t = t->next) {
    if (t->type != SUE_TYPE) continue;
    const tag_record* tag = t->data.sue.tag;
    if (tag == nullptr || tag->type == nullptr || tag->kind == ENUM_TAG) continue;
    // The index found may be -1 for a tag that is still being written, and the caller must then
    // queue its aux entry. A tag absent altogether means s_process_tag_type was not run for this
    // type.
    auto it = s_tag_table.find(tag);
    if (it == s_tag_table.end()) post_error(154, name);
    *index = it->second;
    *found = tag;
    any = true;
  }
  return any;
}

// Stores up to six dimensions of two bytes each, outermost first; levels that are not arrays are
// skipped without using a slot. An array [3][4] puts 3 at x_dimen and 4 two bytes further on.
void s_convert_array_dimensions(const type_t* type, symrec& aux) {
  int n = 0;
  for (const type_t* t = type; t != nullptr && n < 6; t = t->next) {
    if (t->type != ARRAY_TYPE) continue;
    aux.set_u16(ax::x_dimen + 2 * n, static_cast<uint16_t>(t->data.array.count));
    ++n;
  }
}

void s_add_aux_arr_or_sue_var(const type_t* type, uint32_t record, const char* name) {
  int64_t tag_index = 0;
  const tag_record* tag = nullptr;
  const bool has_tag = s_last_tag_index(type, name, &tag_index, &tag);
  symrec& r = cCoffSymbolList[record];
  r.set_n_numaux(0);
  const uint32_t base = r.n_type() & 0x1f;
  // Tested before the structure case because an array of structures needs both the tag index and
  // the dimensions in its one aux entry.
  if (s_type_has_array_field(r.n_type())) {
    const uint32_t aux = s_append_aux(record);
    symrec& a = cCoffSymbolList[aux];
    if (has_tag) {
      a.set_u32(ax::x_tagndx, static_cast<uint32_t>(tag_index));
      // A negative index is a tag still open further up the recursion. What was just stored is a
      // placeholder, and the queue records where the real index belongs.
      if (tag_index < 0) s_forward_tag_references.emplace_back(tag, aux);
    }
    s_convert_array_dimensions(type, a);
    a.set_u16(ax::x_size, static_cast<uint16_t>(ll_sizeof_type(type)));
    return;
  }
  if (base == 8 || base == 9) {
    EMIT_REQUIRE(has_tag, "tag of a structure variable");
    const uint32_t aux = s_append_aux(record);
    symrec& a = cCoffSymbolList[aux];
    a.set_u32(ax::x_tagndx, static_cast<uint32_t>(tag_index));
    // This is the size of the structure itself, even when the variable is a pointer to it, since
    // the base type is the same in both cases.
    a.set_u16(ax::x_size, static_cast<uint16_t>(tag->type->size));
    if (tag_index < 0) s_forward_tag_references.emplace_back(tag, aux);
  }
  // An enumeration has no tag record to point at: its variables get no aux entry.
}

void s_sue_member(const su_member* m, int kind) {
  EMIT_REQUIRE(kind != ENUM_TAG, "kind != ENUM_TAG");
  // During s_define_sue_tag the nested tags are already in the table, so this normally adds
  // nothing between the member records.
  s_process_tag_type(m->type);
  std::string name;
  if (m->name != nullptr) {
    name = m->name;
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "__member_%d", s_member_counter++);
    name = text;
  }
  const uint32_t type = s_convert_type(m->type);
  if (m->is_bitfield) {
    // A bit field's position is counted in bits from the start of the structure: byte offset 2 and
    // bit offset 3 give 2 * 8 + 3 = 19. Its width goes into the aux size.
    const uint32_t value = static_cast<uint32_t>(m->offset * 8 + m->bit_offset);
    const uint32_t rec = s_append(s_record(name.c_str(), value, -1, type, 18));
    const uint32_t aux = s_append_aux(rec);
    cCoffSymbolList[aux].set_u16(ax::x_size, static_cast<uint16_t>(m->bit_width));
    return;
  }
  const uint32_t rec =
      s_append(s_record(name.c_str(), static_cast<uint32_t>(m->offset), -1, type, kind == STRUCT_TAG ? 8 : 11));
  s_add_aux_arr_or_sue_var(m->type, rec, name.c_str());
}

void s_define_sue_tag(const tag_record* tag) {
  if (s_tag_table.count(tag) != 0) return;
  // The mark ends the recursion when tags refer to each other. If A and B hold pointers to one
  // another, A is marked, B is written first with its reference to A queued, and that reference is
  // filled in when A's turn comes.
  s_tag_table[tag] = -1;
  const tag_definition* def = tag->type;
  // Nested tags are written out in full before this tag's own record, so one tag's member list
  // never has another's in the middle.
  for (const su_member* m = def->members; m != nullptr; m = m->next) s_process_tag_type(m->type);

  // Taken only now, because the nested tags above may have appended records.
  const uint32_t index = s_symbol_count();
  while (!s_forward_tag_references.empty() && s_forward_tag_references.back().first == tag) {
    cCoffSymbolList[s_forward_tag_references.back().second].set_u32(ax::x_tagndx, index);
    s_forward_tag_references.pop_back();
  }
  EMIT_REQUIRE(def->type == STRUCT_TAG || def->type == UNION_TAG, "tag definition kind");
  const bool is_struct = def->type == STRUCT_TAG;
  const char* name = tag->name != nullptr ? tag->name : "";
  s_append(s_record(name, 0, -2, is_struct ? 8 : 9, is_struct ? 10 : 12));
  const uint32_t aux = s_append_aux(index);
  cCoffSymbolList[aux].set_u16(ax::x_size, static_cast<uint16_t>(def->size));
  // Chains the tags: the previous tag's end index points at this tag's record.
  if (s_previous_tag_aux >= 0) cCoffSymbolList[static_cast<size_t>(s_previous_tag_aux)].set_u32(ax::x_endndx, index);
  s_previous_tag_aux = aux;
  // Replaces the mark before the members are written, so a member pointing to its own structure
  // finds the real index and needs no queue.
  s_tag_table[tag] = index;

  for (const su_member* m = def->members; m != nullptr; m = m->next) s_sue_member(m, def->type);

  // Closes the member list; its aux entry points back to the tag and repeats the size.
  const uint32_t eos = s_append(s_record(".eos", 0, -2, 0, 102));
  const uint32_t eos_aux = s_append_aux(eos);
  cCoffSymbolList[eos_aux].set_u32(ax::x_tagndx, index);
  cCoffSymbolList[eos_aux].set_u16(ax::x_size, static_cast<uint16_t>(def->size));
}

// Source files.
int s_source_file_end() {
  s_append(s_record(".eof", 0, -2, 0, 107));
  return 1;
}

int s_source_file_begin(const char* name, uint32_t line, int flag) {
  // The previous file is closed first, so that its .file record can then be given the index of the
  // new one as its value; a reader can hop from file to file this way.
  if (prev_file_sym >= 0) {
    s_source_file_end();
    cCoffSymbolList[static_cast<size_t>(prev_file_sym)].set_n_value(s_symbol_count());
  } else {
    // The index of the first file is kept, and block records later name it as their source.
    cSourceFileIndex = s_symbol_count();
  }
  const uint32_t index = s_symbol_count();
  // emplace keeps an existing entry, so a file entered twice stays known by its first record.
  entered_file_hash.emplace(name, index);
  s_append(s_record(".file", 0, -2, 0, 103));
  const uint32_t aux = s_append_aux(index);
  symrec& a = cCoffSymbolList[aux];
  a.set_u32(ax::x_offset, s_add_coff_string(name));
  a.set_u32(ax::x_incline, line);
  a.b[ax::x_flags] = static_cast<uint8_t>(flag);
  prev_file_sym = index;
  return 1;
}

// Turns a missing current section into an internal error: the list must name a section before
// anything is placed in it.
emit_section* s_required(emit_section* section) {
  EMIT_REQUIRE(section != nullptr, "current section");
  return section;
}

void s_variable_data(const symbol_t* sym, const idata* init, emit_section* section) {
  const type_t* type = sym->data.var.type;
  const bool rom = type->location == ROM_LOC;
  EMIT_REQUIRE(!rom || cInstSet == _Zunda, "cInstSet == _Zunda");
  if (init != nullptr) {
    // Each element stands for one byte. An address is spread over several elements, each selecting
    // its low, high or upper byte through a relocation of its own.
    for (const idata* e = init; e != nullptr; e = e->next) {
      if (e->type == VALUE_INITIALIZER) {
        section->cDataList.push_back(static_cast<uint16_t>(e->data.value & 0xff));
        continue;
      }
      EMIT_REQUIRE(e->type == ADDRESS_INITIALIZER, "initialiser element kind");
      uint16_t rtype = 0;
      switch (e->byte) {
        case 0: rtype = RELOCT_LOW; break;
        case 1: rtype = RELOCT_HIGH; break;
        case 2: rtype = RELOCT_UPPER; break;
        default: _assert("byte selector", __FILE__, __LINE__);
      }
      uint32_t index = 0;
      const bool found = s_lookup_var_func_label(e->data.sym, &index);
      s_generate_relocation(section, index, rtype, e->offset, e->data.sym, !found);
      // The placeholder byte follows its relocation, because the relocation took its address from
      // the size before this push.
      section->cDataList.push_back(0);
    }
  } else if (rom) {
    // ROM contents are stored in the file, so an uninitialised ROM object needs real zero bytes;
    // in RAM only the address below moves on.
    const int size = ll_sizeof_type(type);
    for (int i = 0; i < size; ++i) section->cDataList.push_back(0);
  }
  // Advances even where no bytes were stored, since this address is the only record of how much
  // space such a section needs.
  section->cAddress += static_cast<uint16_t>(ll_sizeof_type(type));
}

int s_variable(const symbol_t* sym, const idata* init) {
  // A symbol that already has an index is skipped, so meeting it again in the list adds no second
  // record.
  if (s_lookup_var_func_label(sym, nullptr)) return 1;
  const type_t* type = sym->data.var.type;
  s_process_tag_type(type);
  const bool automatic = sym->data.var.sclass == AUTO;
  emit_section* section = nullptr;
  // The order of the tests matters: ROM wins over everything, then overlay, and a temporary
  // reaches the temporary-data section only when it has no initialiser. Automatics have no
  // section.
  if (!automatic) {
    if (type->location == ROM_LOC)
      section = s_required(cCurrentRomdataSection);
    else if (sym->data.var.sclass == SCLASS_OVERLAY)
      section = s_required(cCurrentFcnOverlaySection);
    else if (init != nullptr)
      section = s_required(cCurrentIdataSection);
    else if (sym->data.var.flags & SYM_FLAG_TEMPORARY)
      section = s_required(cCurrentTmpdataSection);
    else
      section = s_required(cCurrentUdataSection);
  }
  // Read before s_variable_data moves the address past the object. For an automatic it is the
  // offset in the stack frame, paired with the absolute section number -1.
  const uint32_t value = automatic ? static_cast<uint32_t>(sym->data.var.offset) : section->cAddress;
  const int16_t scnum = automatic ? -1 : static_cast<int16_t>(s_get_section_number(section));
  // A static parameter's alias labels the parameter's storage.
  if (const symbol_t* alias = emit_variant.alias_of != nullptr && !automatic ? emit_variant.alias_of(sym) : nullptr) {
    // The alias comes first, with the same value and section but no aux entry. Storage is reserved
    // once, for the parameter itself.
    const uint32_t alias_index = s_symbol_count();
    s_patch_references(alias, alias_index);
    s_insert_index(alias, alias_index);
    s_append(s_record(alias->name, value, scnum, s_convert_type(alias->data.var.type), s_convert_storage_class(alias)));
    s_entry_table[alias] = alias_index;
  }
  // The index is that of the record about to be appended, so nothing may append between here and
  // the s_append below.
  const uint32_t index = s_symbol_count();
  s_patch_references(sym, index);
  s_insert_index(sym, index);
  const char* name = sym->name != nullptr ? sym->name : "";
  s_append(s_record(name, value, scnum, s_convert_type(type), s_convert_storage_class(sym)));
  s_entry_table[sym] = index;
  s_add_aux_arr_or_sue_var(type, index, name);
  if (!automatic) s_variable_data(sym, init, section);
  return 1;
}

// A call entry whose callee has no index yet waits on the callee's
// reference until it gets one.
void s_add_reference_auxcall(const symbol_t* callee, uint32_t aux) {
  // Registering the callee as an ordinary reference ensures that one never defined here still gets
  // an external record, whose index then reaches this entry.
  s_add_reference(callee);
  cReferenceAuxCalls[callee].push_back(aux);
}

// The call entries of the function symbol at `index`, after its aux_fcn
// entry: one per distinct callee (newest first, 0xFFFFFFFF for the calls
// through pointers), then for an interrupt function one entry with its
// priority. The aux count is one byte, so entries stop at 255.
void s_function_call_entries(const symbol_t* function, uint32_t index) {
  constexpr unsigned kMaxAux = 255;
  const bool isr = function->data.var.interrupt != nullptr;
  // Checked before each entry. On overflow the message should point at the function, so the global
  // file and line are switched for the call and then put back.
  auto full = [&] {
    if (cCoffSymbolList[index].n_numaux() < kMaxAux) return false;
    const std::string saved_file = yyfilename;
    const int saved_line = yylineno;
    yyfilename = function->file != nullptr ? function->file : "";
    yylineno = static_cast<int>(function->line);
    post_error(isr ? 1072 : 1073, function->name != nullptr ? function->name : "");
    yyfilename = saved_file;
    yylineno = saved_line;
    return true;
  };
  auto append = [&] {
    const uint32_t aux = s_append(symrec{});
    // The count starts at 1 for the aux_fcn entry, so at most 254 further entries fit.
    cCoffSymbolList[index].set_n_numaux(static_cast<uint8_t>(cCoffSymbolList[index].n_numaux() + 1));
    return aux;
  };
  // The function's own index is already in the table, so a recursive call resolves at once;
  // callees further down the list wait for theirs.
  for (const symbol_t* callee : emit_variant.callees(function)) {
    if (full()) return;
    const uint32_t aux = append();
    uint32_t callee_index = 0;
    if (callee == nullptr)
      cCoffSymbolList[aux].set_u32(0, 0xFFFFFFFFu);
    else if (s_lookup_var_func_label(callee, &callee_index))
      cCoffSymbolList[aux].set_u32(0, callee_index);
    else
      s_add_reference_auxcall(callee, aux);
  }
  if (!isr || full()) return;
  // The priority goes into the second word, 2 for fast and 1 otherwise, and the first word is not
  // set, unlike in a call entry.
  cCoffSymbolList[append()].set_u32(4, function->data.var.interrupt->fast ? 2u : 1u);
}

// The order is fixed: return-type tags and the activation-record section first, then the function
// record with its aux entries directly behind it, then .bf. Addresses stay 0 until s_code_walk
// reaches the function's code.
int s_function_begin(const symbol_t* entry, const symbol_t* function) {
  const char* name = function->name != nullptr ? function->name : "";
  if (s_lookup_var_func_label(function, nullptr)) post_error(153, name);
  s_process_tag_type(function->data.var.type);
  // Overlay locals live in the function's own activation-record section.
  emit_section* record = nullptr;
  // Opening the section here also makes it current, so the overlay locals that follow in the list
  // land in it.
  if (emit_variant.has_overlay_locals != nullptr && emit_variant.has_overlay_locals(function))
    record = s_section(sym_make_act_rec_scn_name(name), SCN_ACTREC, 0, 0, 0, 0, 0);
  const uint32_t index = s_symbol_count();
  s_patch_references(function, index);
  s_insert_index(function, index);
  s_append(s_record(name, 0, 0, s_convert_type(function->data.var.type), s_convert_storage_class(function)));
  s_entry_table[function] = index;
  // Must come before the call entries, which add to the count this sets.
  const uint32_t aux = s_append_aux(index);
  int64_t tag_index = 0;
  const tag_record* tag = nullptr;
  if (s_last_tag_index(function->data.var.type, name, &tag_index, &tag))
    cCoffSymbolList[aux].set_u32(ax::fcn_x_tagndx, static_cast<uint32_t>(tag_index));
  if (record != nullptr) cCoffSymbolList[aux].set_u16(ax::x_actscnum, static_cast<uint16_t>(s_get_section_number(record)));
  if (emit_variant.callees != nullptr) s_function_call_entries(function, index);

  const uint32_t bf = s_append(s_record(".bf", 0, 0, 0, 101));
  const uint32_t bf_aux = s_append_aux(bf);
  cCoffSymbolList[bf_aux].set_u16(ax::bobf_x_lnno, static_cast<uint16_t>(entry->line));
  // The list entry leads to .bf while the function symbol leads to its own record, so the second
  // walk can fill in both.
  s_entry_table[entry] = bf;
  // The previous .bf is linked to this one, forming a chain through the functions.
  if (prev_func_bf_aux >= 0) cCoffSymbolList[static_cast<size_t>(prev_func_bf_aux)].set_u32(ax::bobf_x_endndx, bf);
  prev_func_bf_aux = bf_aux;
  return 1;
}

int s_function_end(const symbol_t* entry) {
  const uint32_t ef = s_append(s_record(".ef", 0, 0, 0, 101));
  const uint32_t aux = s_append_aux(ef);
  cCoffSymbolList[aux].set_u16(ax::bobf_x_lnno, static_cast<uint16_t>(entry->line));
  s_entry_table[entry] = ef;
  return 1;
}

void s_block_record(const symbol_t* entry, const char* name, bool begin) {
  // Only provisional, as no code has been encoded during the first walk; the second walk derives
  // the real value from line numbers.
  const uint32_t value = cCurrentCodeSection != nullptr ? cCurrentCodeSection->cAddress : 0;
  const int16_t scnum =
      cCurrentCodeSection != nullptr ? static_cast<int16_t>(s_get_section_number(cCurrentCodeSection)) : 0;
  const uint32_t rec = s_append(s_record(name, value, scnum, 0, 100));
  s_entry_table[entry] = rec;
  const uint32_t aux = s_append_aux(rec);
  cCoffSymbolList[aux].set_u32(ax::x_srcndx, cSourceFileIndex);
  cCoffSymbolList[aux].set_u16(ax::bobf_x_lnno, static_cast<uint16_t>(entry->line));
  if (begin) {
    cAuxBobfList.push_back(aux);
  } else if (!cAuxBobfList.empty()) {
    // Links the innermost open .bb to this end and drops it. With one block inside another, the
    // first .eb met belongs to the inner one.
    cCoffSymbolList[cAuxBobfList.back()].set_u32(ax::bobf_x_endndx, aux);
    cAuxBobfList.pop_back();
  }
}

void s_populate_external_references() {
  // Runs when all code is encoded, so whatever still waits has no definition in the module and
  // gets a record with section 0. Patching nulls elements but does not resize the list, so the
  // index loop stays valid.
  for (size_t i = 0; i < cReferenceList.size(); ++i) {
    const symbol_t* sym = cReferenceList[i];
    if (sym == nullptr) continue;
    const char* name = sym->name != nullptr ? sym->name : "";
    // These classes and initialised variables must have been defined here, so one left over is an
    // error and not an external. Labels are kept out of the test because it reads variable fields.
    if (sym->type != SYM_LABEL && (sym->data.var.sclass == SCLASS_STATIC || sym->data.var.sclass == SCLASS_OVERLAY ||
                                   s_is_initialised(sym)))
      post_error(151, name);
    const uint32_t type = sym->type == VARIABLE ? s_convert_type(sym->data.var.type) : 0;
    const uint32_t index = s_append(s_record(name, 0, 0, type, s_convert_storage_class(sym)));
    s_patch_references(sym, index);
  }
  cReferenceList.clear();
}

// ---------------------------------------------------------------------------
// Encoding

void s_instruction(const inst* ins, long line, const char* file, uint32_t function_index) {
  emit_section* section = s_required(cCurrentCodeSection);
  if (line != 0) {
    const char* name = file != nullptr ? file : "";
    if (!s_line_file || s_line_file->first != name) {
      // Files were entered under full names, so the name is resolved first. The cache is keyed by
      // the unresolved name, which saves that step while the file stays the same.
      auto it = entered_file_hash.find(platform::full_path(name));
      EMIT_REQUIRE(it != entered_file_hash.end(), "source file entered");
      s_line_file.emplace(name, it->second);
    }
    coffutil::lineno& l = section->cLineList.emplace_back();
    l.set_l_srcndx(s_line_file->second);
    l.set_l_lnno(static_cast<uint16_t>(line));
    // Taken before the address moves on, so the record points at this instruction.
    l.set_l_paddr(section->cAddress);
    l.set_l_flags(0);
    l.set_l_fcnndx(function_index);
  }
  // Bank selection has to be turned into real instructions before this stage; it has no encoding
  // here.
  EMIT_REQUIRE(ins->opcode != BANKSEL, "opcode != BANKSEL");
  uint16_t word = 0;
  // The opcode sets up the word first, and the literal operands are then merged into their fields.
  setInstType(&word, ins->opcode, cInstSet);
  for (int i = 0; i < 3; ++i) {
    const inst_operand& op = ins->operand[i];
    if (op.type == SYMBOL_OP) {
      uint32_t index = 0;
      const bool found = s_lookup_var_func_label(op.data.symbol.sym, &index);
      // A symbol operand adds no bits to the word here; its value comes through the relocation.
      // With no relocation type it leaves no trace at all.
      if (op.reloc_type != RELOCT_NONE)
        s_generate_relocation(section, index, op.reloc_type, op.data.symbol.offset, op.data.symbol.sym, !found);
    } else if (op.type == LITERAL_OP) {
      const uint16_t value = static_cast<uint16_t>(op.data.literal);
      if (i == 0) setOperandOne(&word, value, cInstSet);
      if (i == 1) setOperandTwo(&word, value, cInstSet);
      if (i == 2) setOperandThree(&word, value, cInstSet);
    }
  }
  // Pushed after the operands, because a relocation for this word uses the size before the push as
  // its address.
  section->cDataList.push_back(word);
  section->cAddress += 2;
}

// The block's begin address: that of the first line record whose line is
// not below the begin line; its end address: the highest address of the
// records whose line is not above the end line.

const line_index& s_index_of(const emit_section* s) {
  line_index& x = s_line_index;
  if (x.section == s && x.count == s->cLineList.size()) return x;
  x.section = s;
  x.count = s->cLineList.size();
  x.running_max.clear();
  x.by_line.clear();
  long high = -1;
  for (const coffutil::lineno& l : s->cLineList) {
    // Lines need not rise with addresses. For (10 at 0), (12 at 2), (11 at 4) the running maxima
    // are 10, 12, 12, a rising list that can be searched by halves.
    high = std::max(high, static_cast<long>(l.l_lnno()));
    x.running_max.push_back(high);
    x.by_line.emplace_back(static_cast<long>(l.l_lnno()), l.l_paddr());
  }
  std::sort(x.by_line.begin(), x.by_line.end());
  uint32_t best = 0;
  // Turns each address into the highest one so far in line order. The same records sort to (10,
  // 0), (11, 4), (12, 2), and the last becomes (12, 4).
  for (auto& entry : x.by_line) entry.second = best = std::max(best, entry.second);
  return x;
}

// The address of the first line number, in list order, at or past `line`.
bool s_block_begin_address(const emit_section* s, long line, uint32_t* address) {
  const line_index& x = s_index_of(s);
  auto first = std::lower_bound(x.running_max.begin(), x.running_max.end(), line);
  if (first == x.running_max.end()) return false;
  *address = s->cLineList[static_cast<std::size_t>(first - x.running_max.begin())].l_paddr();
  return true;
}

// The largest address of a line number at or before `line` (0 for none).
uint32_t s_block_end_address(const emit_section* s, long line) {
  const line_index& x = s_index_of(s);
  auto past = std::upper_bound(x.by_line.begin(), x.by_line.end(), line,
                               [](long value, const std::pair<long, uint32_t>& entry) { return value < entry.first; });
  return past == x.by_line.begin() ? 0 : std::prev(past)->second;
}

// The next piece of a code section that the optimizer cut up: a section of
// the same kind, placed by the linker, named after the first piece with a
// number that no C identifier holds.
emit_section* s_add_piece(emit_section* first) {
  std::vector<emit_section*>& pieces = s_pieces[first];
  if (pieces.empty()) pieces.push_back(first);
  // The first piece keeps the plain name and counts as number 1, so a section "text" continues as
  // "text#2" and then "text#3".
  const std::string name = first->cName + "#" + std::to_string(pieces.size() + 1);
  // Pieces go to the end of the list, so section numbers already written into symbol records stay
  // right. Each one starts again at address 0.
  emit_section& s = cSectionList.emplace_back();
  s.cName = name;
  s_set_coff_section_name(s.cHeader, name.c_str());
  s.cHeader.set_s_flags(first->cHeader.s_flags());
  pieces.push_back(&s);
  return &s;
}

// The piece of `section` whose line numbers hold the first address of the
// block that begins at `line`, and that address; null when none does.
emit_section* s_block_begin_piece(emit_section* section, long line, uint32_t* address) {
  auto it = s_pieces.find(section);
  // A section that was not cut has no entry in s_pieces and is searched directly.
  if (it == s_pieces.end()) return s_block_begin_address(section, line, address) ? section : nullptr;
  for (emit_section* piece : it->second)
    if (s_block_begin_address(piece, line, address)) return piece;
  return nullptr;
}

// Encodes the code list of one section and completes what the first walk left open: addresses and
// section numbers of functions, .bf and .ef records, and the label symbols.
void s_code_walk(const section_t* scn) {
  emit_section* const first = s_required(cCurrentCodeSection);
  emit_section* section = first;
  int16_t number = static_cast<int16_t>(s_get_section_number(section));
  uint32_t function_index = 0;
  int counter = 0;
  for (ocode* oc = scn->code; oc != nullptr; oc = oc->next) {
    // Only the listing uses the counter, which advances by what printOcode returns; the encoding
    // keeps its own address.
    if (emit_assembly_flag && oc->type >= OC_LABEL && oc->type <= OC_BTFBC) {
      std::printf("%4d", counter);
      counter += printOcode(oc, 1);
    }
    switch (oc->type) {
      case OC_PIECE:
        // s_instruction writes to cCurrentCodeSection, so that pointer must move together with the
        // local one. The number changes too, since functions and labels in this piece must name
        // it.
        section = cCurrentCodeSection = s_add_piece(first);
        number = static_cast<int16_t>(s_get_section_number(section));
        break;
      case OC_INST: s_instruction(oc->data.inst.ins, oc->line, oc->file, function_index); break;
      case OC_BFUNCT: {
        const symbol_t* f = oc->data.func.sym;
        // The index fetched here stays in force for the line records of the instructions that
        // follow, until the next function begins.
        EMIT_REQUIRE(s_lookup_var_func_label(f, &function_index), "function symbol index");
        symrec& rec = cCoffSymbolList[s_lookup_syment(f, "function record")];
        rec.set_n_value(section->cAddress);
        rec.set_n_scnum(number);
        if (f->data.var.begin_function != nullptr) {
          symrec& bf = cCoffSymbolList[s_lookup_syment(f->data.var.begin_function, ".bf record")];
          bf.set_n_value(section->cAddress);
          bf.set_n_scnum(number);
        }
        break;
      }
      case OC_EFUNCT: {
        const symbol_t* f = oc->data.func.sym;
        if (f != nullptr && f->data.var.end_function != nullptr) {
          symrec& ef = cCoffSymbolList[s_lookup_syment(f->data.var.end_function, ".ef record")];
          // The end mark names the last instruction, not the address behind it: if the next free
          // address is 0x20, the value is 0x1E.
          ef.set_n_value(section->cAddress - 2);
          ef.set_n_scnum(number);
        }
        break;
      }
      case OC_LABEL: {
        // Only labels that a relocation needs may reach the object file; the others must be gone
        // before this point.
        EMIT_REQUIRE(oc->label_used_in_relocation, "used_in_relocation");
        const symbol_t* label = oc->data.label.sym;
        EMIT_REQUIRE(label != nullptr, "label symbol");
        const uint32_t index =
            s_append(s_record(label->name != nullptr ? label->name : "", section->cAddress, number, 0, 6));
        s_entry_table[label] = index;
        // Earlier jumps to the label are completed here; jumps that come later find its index in
        // the table.
        s_patch_references(label, index);
        s_insert_index(label, index);
        break;
      }
      default: break;
    }
  }
  // s_pieces is keyed by the first piece, and the block handling in s_walks looks it up through
  // this pointer, so it must be put back.
  cCurrentCodeSection = first;
}

// ---------------------------------------------------------------------------
// Final tables and the write

void s_make_sections() {
  cOutput->sections.clear();
  // Output sections are made in list order, which keeps them in step with the numbers from
  // s_get_section_number.
  cOutput->sections.resize(cSectionList.size());
  cOutput->filehdr.set_f_nscns(static_cast<uint16_t>(cSectionList.size()));
  size_t i = 0;
  for (emit_section& s : cSectionList) {
    coff_section& out = cOutput->sections[i++];
    std::memcpy(out.header.b, s.cHeader.b, 8);
    out.header.set_s_flags(s.cHeader.s_flags());
    // The header counts in 16 bits, so 65535 is the most it can express. Beyond that an error is
    // posted, and s_write stops before writing.
    if (s.cRelocList.size() >= 0x10000) {
      post_error(1071, s.cName.c_str());
    } else {
      out.relocs.assign(s.cRelocList.begin(), s.cRelocList.end());
      out.header.set_s_nreloc(static_cast<uint16_t>(out.relocs.size()));
    }
    if (s.cLineList.size() >= 0x10000) {
      post_error(1070, s.cName.c_str());
    } else {
      out.lines = s.cLineList;
      out.header.set_s_nlnno(static_cast<uint16_t>(out.lines.size()));
    }
    out.header.set_s_paddr(s.cHeader.s_paddr());
    const int kind = getScnType(&s.cHeader);
    // These kinds store no bytes, so the size is the distance the address has moved: an absolute
    // section from 0x100 to 0x10A has size 10.
    if (kind == 3 || kind == 5) {
      out.header.set_s_size(s.cAddress - s.cHeader.s_paddr());
    } else if (kind == 1) {
      for (uint16_t w : s.cDataList) {
        // Program words go out low byte first: 0xEF12 becomes 12 EF.
        out.raw.push_back(static_cast<uint8_t>(w));
        out.raw.push_back(static_cast<uint8_t>(w >> 8));
      }
      out.header.set_s_size(static_cast<uint32_t>(out.raw.size()));
    } else {
      for (uint16_t w : s.cDataList) out.raw.push_back(static_cast<uint8_t>(w));
      out.header.set_s_size(static_cast<uint32_t>(out.raw.size()));
    }
  }
}

void s_make_symbol_table() {
  cOutput->symbols.assign(cCoffSymbolList.begin(), cCoffSymbolList.end());
  cOutput->filehdr.set_f_nsyms(static_cast<uint32_t>(cOutput->symbols.size()));
}

void s_make_string_table() {
  std::vector<uint8_t>& t = cOutput->strings;
  t.assign(4, 0);
  // The length word covers itself as well as the strings, so the running offset is exactly the
  // right value.
  coffutil::put32(t.data(), cCoffStringOffset);
  for (const std::string& s : cCoffStringList) t.insert(t.end(), s.c_str(), s.c_str() + s.size() + 1);
}

// False when the object could not be written whole after it was opened.
bool s_write() {
  // Must be first: it adds records and possibly strings that the tables below copy, and it fills
  // in relocations that s_make_sections copies.
  s_populate_external_references();
  s_make_symbol_table();
  s_make_string_table();
  s_make_sections();
  // A section past the format's count of relocations or line numbers is
  // an error like any other: no object stands as if the run had succeeded.
  if (get_error_count() != 0) return 0;
  coff_preWrite(cOutput);
  const int written = coff_write(cOutput);
  // A file that cannot be created is one the compiler is unable to open; a
  // failed write has been reported by the writer with its reason.
  if (written == 0) post_error_with_reason(1500, errno, cObjFileName.c_str());
  // A negative result is a failed write; zero, a file that could not be created, still counts as
  // true here because its error has just been posted.
  return written >= 0;
}

// The variable checks and filter of the first walk.
void s_first_walk_variable(const symbol_t* sym) {
  const type_t* type = sym->data.var.type;
  if (type == nullptr) return;
  if (emit_variant.written_elsewhere != nullptr && emit_variant.written_elsewhere(sym)) return;
  const int sclass = sym->data.var.sclass;
  // Checks placement before the filters below. External declarations and automatics occupy no
  // section of this module, so they are left out.
  if (type->location == RAM_LOC && sclass != SCLASS_EXTERN && sclass != AUTO) {
    emit_section* section = sym->data.var.init != nullptr ? cCurrentIdataSection : cCurrentUdataSection;
    // A temporary lives in its temporary-data section.
    if (sym->data.var.flags & SYM_FLAG_TEMPORARY) section = cCurrentTmpdataSection;
    if (section != nullptr) {
      const std::string saved_file = yyfilename;
      const int saved_line = yylineno;
      yyfilename = sym->file != nullptr ? sym->file : "";
      yylineno = static_cast<int>(sym->line);
      const char* name = sym->name != nullptr ? sym->name : "";
      // An access section can be reached only by near objects, while any other RAM section
      // requires far ones. The global position is borrowed so that the message names the
      // declaration.
      if (section->cHeader.s_flags() & COFF_STYP_ACCESS) {
        if (type->range != NEAR_RANGE) post_error(2001, name, section->cName.c_str());
      } else if (type->range != FAR_RANGE) {
        post_error(1303, name, section->cName.c_str());
      }
      yyfilename = saved_file;
      yylineno = saved_line;
    }
  }
  if (type->type == FUNCTION_TYPE) return;
  // A file-scope definition without storage class is written as one of the
  // two initialiser marks says: initialised, or a tentative definition.
  if (!(sclass == SCLASS_STATIC || sclass == SCLASS_OVERLAY || sclass == AUTO || s_is_initialised(sym))) return;
  // Enumeration constants and parameters of mere prototypes have no storage, so they get no
  // record.
  if (sym->data.var.is_enum_constant || sym->data.var.is_prototype_parameter) return;
  s_variable(sym, sym->data.var.init);
}

// Two walks are needed because code may refer to functions and variables defined later: the first
// gives them their indices, the second encodes code against those and then settles addresses known
// only from the encoding.
void s_walks() {
  for (void* e = list_first(master_symbol_list); e != nullptr; e = list_next(e)) {
    const symbol_t* entry = *static_cast<symbol_t**>(e);
    switch (entry->type) {
      case VARIABLE: s_first_walk_variable(entry); break;
      case SYM_BEGIN_FUNCTION: s_function_begin(entry, entry->data.function); break;
      case SYM_END_FUNCTION: s_function_end(entry); break;
      case SYM_SOURCE_FILE:
        s_source_file_begin(entry->name != nullptr ? entry->name : "", 0, entry->data.file_flag);
        break;
      case SYM_BEGIN_BLOCK: s_block_record(entry, ".bb", true); break;
      case SYM_END_BLOCK: s_block_record(entry, ".eb", false); break;
      case SYM_SECTION: s_section_of(entry->data.section); break;
      default: _assert("entry kind", __FILE__, __LINE__);
    }
  }
  if (dependent_file_list != nullptr) {
    for (void* e = list_first(dependent_file_list); e != nullptr; e = list_next(e)) {
      const char* name = *static_cast<char**>(e);
      // Files the module depends on but that were not entered through the symbol list are added
      // with flag 1, skipping those already known.
      if (name != nullptr && entered_file_hash.count(name) == 0) s_source_file_begin(name, 0, 1);
    }
  }
  // Opening a file closes the one before it, so only the last is still open here.
  if (prev_file_sym >= 0) s_source_file_end();

  // A block's records name the piece its first address is in, and its end
  // is looked for in that piece.
  std::vector<std::pair<uint32_t, emit_section*>> block_stack;
  for (void* e = list_first(master_symbol_list); e != nullptr; e = list_next(e)) {
    const symbol_t* entry = *static_cast<symbol_t**>(e);
    switch (entry->type) {
      case SYM_BEGIN_FUNCTION:
        // The result is not needed; the call only checks that the record exists, as does the one
        // for .ef below.
        s_lookup_syment(entry, ".bf record");
        if (entry->data.function != nullptr && entry->data.function->data.var.end_function != nullptr)
          s_lookup_syment(entry->data.function->data.var.end_function, ".ef record");
        break;
      case SYM_BEGIN_BLOCK: {
        const uint32_t bb = s_lookup_syment(entry, ".bb record");
        uint32_t address = 0;
        emit_section* piece = cCurrentCodeSection;
        if (cCurrentCodeSection != nullptr) {
          // When no line record reaches the block's first line, the value from the first walk
          // stays.
          if (emit_section* found = s_block_begin_piece(cCurrentCodeSection, entry->line, &address)) {
            cCoffSymbolList[bb].set_n_value(address);
            piece = found;
          }
          if (s_pieces.count(cCurrentCodeSection) != 0)
            cCoffSymbolList[bb].set_n_scnum(static_cast<int16_t>(s_get_section_number(piece)));
        }
        // Pushed even if no piece was found, so that each end record takes off its own begin.
        block_stack.emplace_back(bb, piece);
        break;
      }
      case SYM_END_BLOCK: {
        const uint32_t eb = s_lookup_syment(entry, ".eb record");
        emit_section* piece = cCurrentCodeSection;
        const bool cut = piece != nullptr && s_pieces.count(piece) != 0;
        // Addresses restart in each piece, so begin and end can be compared only within the same
        // one.
        if (cut && !block_stack.empty() && block_stack.back().second != nullptr) piece = block_stack.back().second;
        const uint32_t end = piece != nullptr ? s_block_end_address(piece, entry->line) : 0;
        cCoffSymbolList[eb].set_n_value(end);
        if (cut) cCoffSymbolList[eb].set_n_scnum(static_cast<int16_t>(s_get_section_number(piece)));
        if (!block_stack.empty()) {
          symrec& bb = cCoffSymbolList[block_stack.back().first];
          // An end before the beginning means the block has no usable range of code: with begin
          // 0x24 and end 0x1A both values become 0.
          if (end < bb.n_value()) {
            bb.set_n_value(0);
            cCoffSymbolList[eb].set_n_value(0);
          }
          block_stack.pop_back();
        }
        break;
      }
      case SYM_SECTION: {
        const section_t* scn = entry->data.section;
        if (scn->kind != SCN_CODE) break;
        s_section_of(scn);
        // A section reopened several times has several list entries but one code list; encoding it
        // only at its first entry keeps the instructions from being written twice.
        if (scn->first_entry == nullptr || scn->first_entry == entry) s_code_walk(scn);
        break;
      }
      default: break;
    }
  }
}

// Releases the writer's state however the writer ends.
struct s_state_guard {
  ~s_state_guard() { s_free(); }
};

}  // namespace

bool emit_write_object_file(const char* name) {
  // Created before s_init so that the early return for a missing name also passes through the
  // cleanup.
  s_state_guard guard;
  if (!s_init(name, getInstSet(GetProcessor()), GetProcessor(), generic_processor_flag)) return true;
  if (master_symbol_list != nullptr) s_walks();
  // If errors were already posted, no write is attempted and the result is true; the error count,
  // not this result, tells the caller of them.
  return get_error_count() != 0 || s_write();
}
