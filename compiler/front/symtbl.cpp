// The symbol table: name, tag and label scopes, the master symbol list and
// the compiler's generated symbols.

#include "compiler/front/symtbl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/front/front_services.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/scoped_names.h"
#include "compiler/front/section.h"
#include "compiler/front/size.h"
#include "compiler/translate/default_rom_range.h"
#include "platform/path.h"

// Keeps the scopes as linked stacks of hash tables and, beside them, one ordered list of entries
// for later stages. sym_begin_module must run first; it builds the list and the file-level scopes.
// Each name or tag scope is mirrored by a level in a visible-name index, and the two open and
// close together. A function runs through sym_begin_function, a body block, any nested blocks and
// sym_end_function, and the body block shares the scopes the function opened. Entries made along
// the way pass through one routine that notes file changes, or diverts them while holding is in
// force.
list_t* master_symbol_list = nullptr;

namespace {

// One scope of a stack: a table and the enclosing scope.
struct scope {
  hash_t* table;
  scope* enclosing;
};

scope* s_sym_namespace = nullptr;
scope* s_tag_namespace = nullptr;
scope* s_label_namespace = nullptr;
// Bottom of the name stack, kept so that file-scope declarations and mode 2 lookups reach it from
// any depth.
scope* s_sym_file_namespace = nullptr;
// Counts open name scopes above file scope, so a prototype raises it just as a block does.
int s_nesting_level = 0;

bool s_module_begun = false;
bool s_function_open = false;
// Set by sym_begin_function and cleared by the next sym_begin_block, which then opens no scopes of
// its own.
bool s_first_block_pending = false;

// Absolute name of the file of the previous master-list entry.
bool s_have_previous_name = false;
// Compared in absolute form, so two spellings of one path do not count as a change of file.
std::string s_previous_name;

// Absolute names by the file names the entries carry, each worked out once:
// every entry of the master list asks for the name of its file.
std::unordered_map<std::string, std::string> s_absolute_names;

// Counters of the generated names, one per kind, for the whole process.
int s_fake_tag_counter = 0;
int s_temp_symbol_counter = 0;
// Advances only when a label is given its name, so labels made while holding take their numbers at
// release.
int s_temp_label_counter = 0;
int s_string_symbol_counter = 0;
int s_config_symbol_counter = 0;

// Non-null while sym_hold is in force; new entries and temporary labels then go here.
held_symbols* s_held = nullptr;

// The symbols a use of a name sees through all the enclosing name scopes,
// and the tags through all the enclosing tag scopes.
scoped_names<symbol_t> s_visible;
scoped_names<tag_record> s_visible_tags;

unsigned short s_name_hash(const char* name) {
  return static_cast<unsigned short>(hash_string_pjw(name) & 0xFFFF);
}

// Name scopes hold pointers to symbols.
unsigned short s_symbol_pointer_hash(const void* record, int) {
  // A table element is itself a pointer, so the record is the address of a symbol pointer and
  // needs two steps to reach the name. Lookups must pass a probe of the same shape.
  return s_name_hash((*static_cast<symbol_t* const*>(record))->name);
}
int s_symbol_pointer_compare(const void* probe, const void* stored, int) {
  return std::strcmp((*static_cast<symbol_t* const*>(probe))->name,
                     (*static_cast<symbol_t* const*>(stored))->name);
}

// Tag scopes hold pointers to tag records: the types made in a block refer
// to its tags after the block's scope closes.
unsigned short s_tag_hash(const void* record, int) {
  return s_name_hash((*static_cast<tag_record* const*>(record))->name);
}
int s_tag_compare(const void* probe, const void* stored, int) {
  return std::strcmp((*static_cast<tag_record* const*>(probe))->name,
                     (*static_cast<tag_record* const*>(stored))->name);
}


// Buckets of a scope's table: a block holds a handful of names; the file
// scope holds every global of the module, so its chains would otherwise grow
// with the length of the source and make each lookup linear in it.
constexpr unsigned kBlockScopeBuckets = 128;

// Tables and records of closed scopes, for the scopes opened after them: a
// function of many blocks then holds no more of them than its deepest
// nesting needs.
hash_pool s_spare_tables;
std::vector<scope*> s_spare_scopes;
constexpr unsigned kFileScopeBuckets = 8192;

// Pushes a scope onto the stack at top, reusing a closed scope's record and table where there are
// any. A block passes no bucket count and gets 128.
void s_open(scope*& top, int record_size, unsigned short (*hash)(const void*, int),
            int (*compare)(const void*, const void*, int), unsigned buckets = kBlockScopeBuckets) {
  scope* fresh = nullptr;
  if (s_spare_scopes.empty()) {
    fresh = hl_new<scope>();
  } else {
    fresh = s_spare_scopes.back();
    s_spare_scopes.pop_back();
  }
  fresh->table = hash_pool_take(&s_spare_tables, record_size, 0, buckets);
  if (fresh->table == nullptr) fe_internal_error("scope table");
  // A pooled table may have served another kind of scope before, so both functions are set at
  // every opening.
  hash_set_hash(fresh->table, hash);
  hash_set_compare(fresh->table, compare);
  fresh->enclosing = top;
  top = fresh;
}

// A closed scope is discarded; the symbols it named stay alive (the master
// list and later stages hold them).
void s_close(scope*& top) {
  // The enclosing pointer is read before the record goes to the spare list, where the next s_open
  // overwrites it.
  scope* old = top;
  if (old == nullptr) fe_internal_error("no scope to close");
  top = old->enclosing;
  hash_pool_give(&s_spare_tables, old->table, nullptr);
  s_spare_scopes.push_back(old);
}

// Stack, nesting level and visible-name index move together here and in s_close_name_scope. If one
// were left out, sym_lookup_sym and the level stored in symbols would disagree with the stack.
void s_open_name_scope() {
  s_open(s_sym_namespace, sizeof(symbol_t*), s_symbol_pointer_hash, s_symbol_pointer_compare);
  ++s_nesting_level;
  s_visible.open();
}
void s_close_name_scope() {
  s_close(s_sym_namespace);
  --s_nesting_level;
  s_visible.close();
}
void s_open_tag_scope() {
  s_open(s_tag_namespace, sizeof(tag_record*), s_tag_hash, s_tag_compare);
  s_visible_tags.open();
}
void s_close_tag_scope() {
  s_close(s_tag_namespace);
  s_visible_tags.close();
}
// Label scopes hold pointers to kind-0 symbols: the statements and code
// made in a function refer to its labels after the function's scope closes.
void s_open_label_scope() {
  // There is no visible index for labels, because sym_lookup_label searches the innermost label
  // scope alone.
  s_open(s_label_namespace, sizeof(symbol_t*), s_symbol_pointer_hash, s_symbol_pointer_compare);
}

// Searches one scope and not those around it. The probe is a blank symbol with just its name
// filled in, which is all that the hash and compare functions read.
symbol_t* s_find_symbol(scope* in, const char* name) {
  symbol_t probe{};
  probe.name = const_cast<char*>(name);
  symbol_t* probe_pointer = &probe;
  void* found = hash_find(in->table, &probe_pointer);
  return found != nullptr ? *static_cast<symbol_t**>(found) : nullptr;
}

void s_append_master(symbol_t* entry) {
  void* element = list_append(master_symbol_list);
  if (element == nullptr) fe_internal_error("master symbol list");
  *static_cast<symbol_t**>(element) = entry;
}

// The two arguments differ in shape: the element is the address of a stored string pointer, while
// the key is the string itself. A null stored name compares as an empty one.
int s_dependent_compare(const void* element, const void* key) {
  const char* name = *static_cast<char* const*>(element);
  return std::strcmp(name != nullptr ? name : "", static_cast<const char*>(key));
}

// Copies the name but keeps the file pointer as given, so that string must outlive the entry.
symbol_t* s_new_entry(int kind, const char* name, long line, const char* file) {
  const bool marker = kind == SYM_BEGIN_FUNCTION || kind == SYM_END_FUNCTION || kind == SYM_SOURCE_FILE ||
                      kind == SYM_BEGIN_BLOCK || kind == SYM_END_BLOCK;
  // Markers end before data.var, so nothing may read or write data.var, or any member after it, in
  // an entry of these kinds.
  symbol_t* entry = static_cast<symbol_t*>(hl_alloc_record(marker ? kSymbolMarkerBytes : sizeof(symbol_t)));
  entry->type = kind;
  entry->name = name != nullptr ? hl_strdup(name) : nullptr;
  entry->line = line;
  entry->file = file;
  return entry;
}

// Appends an entry, preceded by a source-file entry whenever its file differs
// from the file of the entry before it.
void s_add_to_master_symbol_table(symbol_t* entry) {
  // Held entries skip the file tracking below; it runs when sym_release_held passes them through
  // here again.
  if (s_held != nullptr) {
    s_held->entries.push_back(entry);
    return;
  }
  // A source-file entry is judged by the file it names, any other entry by the file it lies in.
  const char* name = entry->type == SYM_SOURCE_FILE ? entry->name : entry->file;
  if (name != nullptr && name[0] != '\0') {
    auto known = s_absolute_names.find(name);
    if (known == s_absolute_names.end()) known = s_absolute_names.emplace(name, platform::full_path(name)).first;
    const std::string& absolute = known->second;  // elements stay put when the map grows
    // The first entry with a file name only sets the starting point; no source-file entry is put
    // before it.
    if (!s_have_previous_name) {
      s_have_previous_name = true;
      s_previous_name = absolute;
    } else if (absolute != s_previous_name) {
      // The previous name must change before the recursive call. Otherwise that call would see the
      // same difference again and keep inserting file entries. With entries from a.c and then b.h,
      // the list reads: the a.c entry, a file entry for b.h, the b.h entry.
      s_previous_name = absolute;
      symbol_t* file_entry = s_new_entry(SYM_SOURCE_FILE, absolute.c_str(), entry->line, entry->file);
      file_entry->data.file_flag = 1;
      s_add_to_master_symbol_table(file_entry);
    }
    // A file that yields an entry is struck off the dependent list, so the names left are those
    // that have yielded none so far.
    if (dependent_file_list != nullptr) {
      void* element = list_find(dependent_file_list, absolute.c_str(), s_dependent_compare);
      if (element != nullptr) {
        // The element owns its string, which is released while the element can still be read.
        hl_release(*static_cast<char**>(element));
        list_delete(dependent_file_list, element);
      }
    }
  }
  s_append_master(entry);
}

symbol_t* s_array_of_char(const char* name, int elements) {
  // Works on a copy of char_type, because callers go on to set location and range, which would
  // otherwise change the shared type. The new symbol is in no scope and not in the master list
  // until it is declared.
  type_t* element_type = type_copy(char_type);
  if (element_type == nullptr) fe_internal_error("char_type not created");
  type_t* array = type_create();
  array->type = ARRAY_TYPE;
  array->data.array.count = elements;
  array->next = element_type;
  return sym_create_symbol(name, array, LINKAGE_INTERNAL, SCLASS_STATIC);
}

// The counter is used and then advanced, so the first name from "__tmp_" is "__tmp_0".
std::string s_numbered(const char* prefix, int& counter) {
  return prefix + std::to_string(counter++);
}

}  // namespace

void sym_append_section_entry(symbol_t* entry) {
  if (master_symbol_list == nullptr) fe_internal_error("master symbol list");
  // Goes straight to the list even while entries are being held, and leaves the previous file name
  // as it was.
  s_append_master(entry);
}

void sym_begin_module() {
  if (s_module_begun) fe_internal_error("second module");
  s_module_begun = true;
  // The list comes before sym_begin_sections, since sym_append_section_entry stops with an
  // internal error when there is none.
  master_symbol_list = list_create(sizeof(symbol_t*));
  if (master_symbol_list == nullptr) fe_internal_error("master symbol list");
  sym_begin_sections();
  // Opened directly and not through s_open_name_scope, to get the larger bucket count. The visible
  // index therefore has to be opened by hand on the next line.
  s_open(s_sym_namespace, sizeof(symbol_t*), s_symbol_pointer_hash, s_symbol_pointer_compare,
         kFileScopeBuckets);
  s_visible.open();
  s_open_tag_scope();
  s_open_label_scope();
  s_nesting_level = 0;
  s_sym_file_namespace = s_sym_namespace;
}

// Functions do not nest. The function symbol must be a full record, as its data.var receives a
// link to the begin marker.
void sym_begin_function(symbol_t* function, long line, const char* file) {
  if (s_function_open) fe_internal_error("function already open");
  symbol_t* entry = s_new_entry(SYM_BEGIN_FUNCTION, nullptr, line, file);
  entry->data.function = function;
  s_add_to_master_symbol_table(entry);
  function->data.var.begin_function = entry;
  s_open_label_scope();
  s_open_name_scope();
  s_open_tag_scope();
  s_function_open = true;
  s_first_block_pending = true;
}

void sym_end_function(symbol_t* function, long line, const char* file) {
  if (!s_function_open) fe_internal_error("no function open");
  symbol_t* entry = s_new_entry(SYM_END_FUNCTION, nullptr, line, file);
  entry->data.function = function;
  s_add_to_master_symbol_table(entry);
  function->data.var.end_function = entry;
  // Only the label scope is closed here. The name and tag scopes opened by sym_begin_function go
  // with the sym_end_block of the body, which must come before this call.
  s_close(s_label_namespace);
  s_function_open = false;
}

// The body block stays at level 1, which sym_begin_function set; a block nested directly in it
// gets level 2.
void sym_begin_block(long line, const char* file) {
  if (!s_function_open) fe_internal_error("block outside a function");
  s_add_to_master_symbol_table(s_new_entry(SYM_BEGIN_BLOCK, nullptr, line, file));
  if (s_first_block_pending) {
    // The function's own name and tag scopes serve its body block, so the
    // parameters and the outermost locals share one level.
    s_first_block_pending = false;
    return;
  }
  s_open_name_scope();
  s_open_tag_scope();
}

// Closes one name scope and one tag scope whichever block ends, so calls must pair exactly with
// sym_begin_block.
void sym_end_block(long line, const char* file) {
  s_add_to_master_symbol_table(s_new_entry(SYM_END_BLOCK, nullptr, line, file));
  s_close_name_scope();
  s_close_tag_scope();
}

// Gives parameter names and tags a scope of their own, as a nested block would, but writes no
// block markers to the master list.
void sym_begin_prototype() {
  s_open_name_scope();
  s_open_tag_scope();
}

void sym_end_prototype() {
  s_close_name_scope();
  s_close_tag_scope();
}

int sym_get_nesting_level() { return s_nesting_level; }

void sym_enter_file(const char* name, long line, const char* file, int flag) {
  symbol_t* entry = s_new_entry(SYM_SOURCE_FILE, name, line, file);
  entry->data.file_flag = flag;
  s_add_to_master_symbol_table(entry);
}

// Makes the symbol without filing it anywhere; line and file stay empty until sym_declare_symbol
// sets them.
symbol_t* sym_create_symbol(const char* name, type_t* type, int linkage, int sclass) {
  symbol_t* symbol = s_new_entry(VARIABLE, name, 0, nullptr);
  symbol->data.var.type = type;
  symbol->data.var.linkage = linkage;
  symbol->data.var.sclass = sclass;
  // An automatic object cannot live in ROM. After the error the type is moved to far RAM so that
  // translation can go on. This changes the caller's own type record, so a shared type must not be
  // passed in.
  if (sclass == AUTO && type != nullptr && type->location == ROM_LOC) {
    post_error(1174, name);
    type->location = RAM_LOC;
    type->range = FAR_RANGE;
  }
  return symbol;
}

void sym_declare_symbol(symbol_t* symbol, int file_scope, long line, const char* file) {
  scope* target = file_scope ? s_sym_file_namespace : s_sym_namespace;
  if (target == nullptr) fe_internal_error("no file-level scope");
  void* record = hash_add(target->table, &symbol);
  if (record == nullptr) fe_internal_error("name scope entry");
  *static_cast<symbol_t**>(record) = symbol;
  // A file-scope declaration made inside a block is bound at depth 0, so it stays visible after
  // the block closes.
  if (symbol->name != nullptr) s_visible.bind(symbol->name, symbol, file_scope ? 0 : s_visible.innermost_depth());
  symbol->data.var.level = file_scope ? 0 : s_nesting_level;
  // Line and file are set before the entry is listed, because the file-change check reads
  // entry->file and skips a null one.
  symbol->line = line;
  symbol->file = file;
  // An extern declaration can be looked up but gets no entry in the master list.
  if (symbol->type == VARIABLE && symbol->data.var.sclass != SCLASS_EXTERN) {
    s_add_to_master_symbol_table(symbol);
  }
}

// Mode 0 sees through every enclosing scope, mode 2 tries the innermost and then file scope, and
// other values try the innermost alone. From level 3, a name declared only at level 1 is found by
// mode 0 but not by mode 2.
symbol_t* sym_lookup_sym(const char* name, int mode) {
  if (s_sym_namespace == nullptr) return nullptr;
  if (mode == 0) return s_visible.visible(name);
  symbol_t* found = s_find_symbol(s_sym_namespace, name);
  if (found != nullptr) return found;
  if (mode == 2 && s_sym_file_namespace != nullptr && s_sym_file_namespace != s_sym_namespace) {
    return s_find_symbol(s_sym_file_namespace, name);
  }
  return nullptr;
}

tag_record* sym_declare_tag(const char* name, int kind) {
  if (s_tag_namespace == nullptr) fe_internal_error("no tag scope");
  tag_record* tag = hl_new<tag_record>();
  tag->name = hl_strdup(name);
  tag->kind = kind;
  // The tag starts out incomplete; its type stays null until a definition is attached.
  tag->type = nullptr;
  void* record = hash_add(s_tag_namespace->table, &tag);
  if (record == nullptr) fe_internal_error("tag scope entry");
  *static_cast<tag_record**>(record) = tag;
  s_visible_tags.bind(tag->name, tag, s_visible_tags.innermost_depth());
  return tag;
}

tag_record* sym_lookup_tag(const char* name, int innermost_only) {
  if (!innermost_only) return s_visible_tags.visible(name);
  if (s_tag_namespace == nullptr) return nullptr;
  tag_record probe{};
  probe.name = const_cast<char*>(name);
  tag_record* probe_pointer = &probe;
  void* found = hash_find(s_tag_namespace->table, &probe_pointer);
  return found != nullptr ? *static_cast<tag_record**>(found) : nullptr;
}

void sym_get_fake_tag_name(char* buffer, int size) {
  std::string name = s_numbered("__tag_", s_fake_tag_counter);
  // The size includes the terminating zero: "__tag_0" has 7 characters and needs a buffer of 8.
  if (size <= 0 || name.size() >= static_cast<std::size_t>(size)) {
    post_error(100, "compiler tag name buffer too small");
    fe_internal_error("compiler tag name buffer too small");
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
}

// Files the label in the current function's scope, without a master-list entry or a position.
symbol_t* sym_create_label(const char* name) {
  if (s_label_namespace == nullptr) fe_internal_error("no label scope");
  symbol_t* label = s_new_entry(SYM_LABEL, name, 0, nullptr);
  void* record = hash_add(s_label_namespace->table, &label);
  if (record == nullptr) fe_internal_error("label scope entry");
  *static_cast<symbol_t**>(record) = label;
  return label;
}

symbol_t* sym_lookup_label(const char* name) {
  if (s_label_namespace == nullptr) return nullptr;
  return s_find_symbol(s_label_namespace, name);
}

symbol_t* sym_temp_symbol(int size) {
  std::string name = s_numbered("__tmp_", s_temp_symbol_counter);
  symbol_t* symbol = s_array_of_char(name.c_str(), size);
  type_t* array = symbol->data.var.type;
  // The array and its element type must agree on place, so both get the same location and range
  // below.
  const int range = sym_access_default_sections ? NEAR_RANGE : FAR_RANGE;
  array->location = RAM_LOC;
  array->range = range;
  array->next->location = RAM_LOC;
  array->next->range = range;
  symbol->data.var.flags |= SYM_FLAG_TEMPORARY;
  return symbol;
}

symbol_t* sym_temp_label(long line, const char* file) {
  // The empty name is a placeholder. Statements can already point to the label, and they see its
  // real name once sym_release_held fills it in.
  if (s_held != nullptr) {
    symbol_t* label = s_new_entry(SYM_LABEL, "", line, file);
    s_held->labels.push_back(label);
    return label;
  }
  std::string name = s_numbered("__tmplbl_", s_temp_label_counter);
  symbol_t* label = s_new_entry(SYM_LABEL, name.c_str(), line, file);
  return label;
}

void sym_hold(held_symbols* into) { s_held = into; }

void sym_release_held(const held_symbols& held) {
  // Releasing while holding would send the entries back into a held list instead of the master
  // list, so holding must be ended first with sym_hold(nullptr).
  if (s_held != nullptr) fe_internal_error("held symbols released while holding");
  for (symbol_t* entry : held.entries) s_add_to_master_symbol_table(entry);
  // Numbers are drawn now. If the counter stood at 5 when holding began and two other labels were
  // named since, the first held label becomes "__tmplbl_7".
  for (symbol_t* label : held.labels) {
    hl_release(label->name);
    label->name = hl_strdup(s_numbered("__tmplbl_", s_temp_label_counter).c_str());
  }
}

symbol_t* sym_string_symbol(int length) {
  std::string name = s_numbered("__string_", s_string_symbol_counter);
  // One more element than the length, for the terminating zero: a string of 5 bytes gets an array
  // of 6.
  symbol_t* symbol = s_array_of_char(name.c_str(), length + 1);
  // Walks the array and its element type, so that both levels are const and in ROM.
  for (type_t* t = symbol->data.var.type; t != nullptr; t = t->next) {
    t->location = ROM_LOC;
    t->range = get_default_rom_range();
    t->is_const = 1;
  }
  return symbol;
}

symbol_t* sym_config_symbol() {
  std::string name = s_numbered("__config_", s_config_symbol_counter);
  // A single char and not an array; the copy keeps the ROM placement out of the shared char_type.
  type_t* type = type_copy(char_type);
  if (type == nullptr) fe_internal_error("char_type not created");
  type->location = ROM_LOC;
  type->range = get_default_rom_range();
  return sym_create_symbol(name.c_str(), type, LINKAGE_INTERNAL, SCLASS_STATIC);
}

void sym_dump_symtbl() {
  if (master_symbol_list == nullptr) return;
  for (void* element = list_first(master_symbol_list); element != nullptr;
       element = list_next(element)) {
    const symbol_t* entry = *static_cast<symbol_t**>(element);
    switch (entry->type) {
      case SYM_LABEL: std::printf("%ld: label: %s\n", entry->line, entry->name); break;
      case VARIABLE: std::printf("%ld: var: %s\n", entry->line, entry->name); break;
      case SYM_BEGIN_FUNCTION: std::printf("%ld: bf\n", entry->line); break;
      case SYM_END_FUNCTION: std::printf("%ld: ef\n", entry->line); break;
      case SYM_BEGIN_BLOCK: std::printf("%ld: bb\n", entry->line); break;
      case SYM_END_BLOCK: std::printf("%ld: eb\n", entry->line); break;
      case SYM_SOURCE_FILE: std::printf(".file: %s\n", entry->name); break;
      case SYM_SECTION: std::printf(".section: %s\n", entry->name); break;
      // All eight values of symbol_kind have a case above, so only a value outside the enum gets
      // here.
      default:
        std::fprintf(stderr, "unexpected symbol table entry: %d\n", entry->type);
        fe_internal_error("symbol table entry");
    }
  }
}
