// Pragmas, interrupt functions and the table of string literals.

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/front/cmdline.h"
#include "compiler/front/pragma_config.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"

namespace {

// Newest first, as the module epilogue reports them.
std::vector<interrupt_descriptor*> s_interrupt_table;

// The string literals' symbols, newest last; the epilogue walks it from the
// newest.
std::vector<symbol_t*> s_string_literal_table;
// The first symbol made for each text: a merged literal reuses it, found in
// time independent of the number of literals.
std::unordered_map<std::string, symbol_t*> s_first_string_with_bytes;

// The buffer is one byte longer than the text and zeroed by calloc, so the copy ends in a NUL
// without writing one. Bytes are copied by size, so a NUL inside the text survives: the three
// bytes a, NUL, b take four bytes here.
char* s_copy(const std::string& text) {
  char* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
  if (copy == nullptr) post_error(101);
  std::memcpy(copy, text.data(), text.size());
  return copy;
}

// Builds the descriptor and queues it; the function symbol itself is not touched until
// sPostProcessInterruptList attaches the descriptor.
void sMarkFunctionAsInterrupt(symbol_t* function, const pragma_record& record, long line, const char* file) {
  interrupt_descriptor* d = trn_new<interrupt_descriptor>();
  d->function = function;
  d->tmp_section_name = s_copy(record.name != nullptr ? std::string(record.name)
                                                      : std::string(function->name) + "_tmp");
  d->fast = record.high_priority;
  for (const save_item* item = record.save_list; item != nullptr; item = item->next) {
    save_entry* entry = nullptr;
    if (item->kind == SAVE_SYMBOL) {
      symbol_t* sym = sym_lookup_sym(item->name, 0);
      if (sym == nullptr) {
        // An unknown name is reported and skipped, and the remaining items of the save list are
        // still handled.
        post_error(1210, item->name);
        continue;
      }
      entry = trn_new<save_entry>();
      entry->kind = SAVE_ENTRY_VARIABLE;
      entry->sym = sym;
      entry->size = sym->data.var.type != nullptr ? ll_sizeof_type(sym->data.var.type) : 0;
    } else if (item->kind == SAVE_SECTION) {
      // A section is stood for by an external symbol of type void in far RAM, named with a leading
      // dot: an item named regs becomes .regs.
      type_t* type = type_copy(void_type);
      type->location = RAM_LOC;
      type->range = FAR_RANGE;
      std::string name = std::string(".") + item->name;
      symbol_t* sym = sym_create_symbol(name.c_str(), type, LINKAGE_EXTERNAL, SCLASS_EXTERN);
      sym_declare_symbol(sym, 1, 0, nullptr);
      entry = trn_new<save_entry>();
      entry->kind = SAVE_ENTRY_SECTION;
      entry->sym = sym;
    } else {
      continue;
    }
    entry->next = d->save_list;
    if (d->save_list != nullptr) d->save_list->prev = entry;
    d->save_list = entry;
  }
  for (int i = 0; i < NOSAVE_COUNT; ++i) d->nosave[i] = record.nosave_flags[i];
  s_interrupt_table.insert(s_interrupt_table.begin(), d);
  (void)line;
  (void)file;
}

void s_interrupt_pragma(const pragma_record& record, long line, const char* file) {
  if (trn_ctx.in_function) {
    post_error(1208);
    return;
  }
  const char* name = record.function_name != nullptr ? record.function_name : "";
  symbol_t* sym = sym_lookup_sym(name, 0);
  if (sym == nullptr) {
    sym = sym_create_symbol(name, type_copy(void_function_type), LINKAGE_EXTERNAL, SCLASS_EXTERN);
    sym_declare_symbol(sym, 1, line, file);
  }
  const type_t* t = sym->data.var.type;
  if (sym->type != VARIABLE || !trn_is_function(t)) {
    post_error(1106, name);
    return;
  }
  // For a function type, next is the return type; it must be void, and the parameter list below
  // must be empty.
  if (t->next == nullptr || !trn_is_void(t->next)) {
    post_error(1108);
    return;
  }
  if (t->data.function.params != nullptr) {
    post_error(1107);
    return;
  }
  sMarkFunctionAsInterrupt(sym, record, line, file);
}

void s_config_pragma(const pragma_record& record) {
  if (trn_ctx.in_function) {
    post_error(1222);
    return;
  }
  for (const config_choice* choice = record.choices; choice != nullptr; choice = choice->next) {
    // A choice lacking its setting, value or byte is passed over without a message; a choice that
    // fails to apply is reported by setting name, and the loop goes on.
    if (choice->setting == nullptr || choice->value == nullptr || choice->byte == nullptr) continue;
    if (s_set_config_value(choice) == 0) post_error(1223, choice->setting->name);
  }
}

}  // namespace

// Zero means the value was not applied; s_config_pragma turns that into message 1223.
int s_set_config_value(const config_choice* choice) {
  return apply_config_value(choice->byte, choice->setting, choice->value);
}

pcodell_t* trnPragma(const pragma_record& record, long line, const char* file) {
  switch (record.kind) {
    case PRAGMA_INTERRUPT:
      s_interrupt_pragma(record, line, file);
      return ll_nop_statement(line, file);
    case PRAGMA_CONFIG:
      s_config_pragma(record);
      return ll_nop_statement(line, file);
    default:
      return ll_pragma(record, line, file);
  }
}

// Must run after the function definitions have been seen, since is_defined decides between
// attaching and reporting. The table is newest first, so if two descriptors name one function, the
// older is assigned last and stays.
void sPostProcessInterruptList() {
  for (interrupt_descriptor* d : s_interrupt_table) {
    if (d->function->data.var.is_defined) d->function->data.var.interrupt = d;
    else post_error(1211, d->function->name);
  }
}

pcodell_t* trnStringLiteral(const char* text, long length, long line, const char* file) {
  if (text == nullptr) trn_broken("text != NULL");
  // The length is explicit because a literal may hold NUL bytes; a negative length counts as zero.
  std::string bytes(text, static_cast<std::size_t>(length > 0 ? length : 0));
  symbol_t* sym = nullptr;
  if (merge_duplicate_strings_flag) {
    auto first = s_first_string_with_bytes.find(bytes);
    if (first != s_first_string_with_bytes.end()) sym = first->second;
  }
  if (sym == nullptr) {
    sym = sym_string_symbol(static_cast<int>(bytes.size()));
    sym->line = line;
    sym->file = file;
    sym->data.str.text = s_copy(bytes);
    sym->data.str.length = static_cast<long>(bytes.size());
    s_string_literal_table.push_back(sym);
    // emplace leaves an existing key alone, so with merging off the map still points to the first
    // symbol for the text. The string is moved from here and must not be read afterwards.
    s_first_string_with_bytes.emplace(std::move(bytes), sym);
  }
  // Counts uses, merged ones included; the epilogue emits only literals whose count is not zero.
  ++sym->data.var.referenced;
  pcodell_t* p = ll_ident(sym, line, file);
  p->type = type_copy(sym->data.var.type);
  return p;
}

pcodell_t* sPostProcessStringLiteralTable() {
  if (s_string_literal_table.empty()) return nullptr;
  pragma_record record{};
  record.kind = PRAGMA_SECTION;
  record.scn_type = SCN_ROMDATA;
  static char name[] = ".stringtable";
  record.name = name;
  pcodell_t* section = ll_pragma(record, 0, nullptr);
  for (auto it = s_string_literal_table.rbegin(); it != s_string_literal_table.rend(); ++it) {
    symbol_t* sym = *it;
    if (sym->data.var.referenced == 0) continue;
    ll_initialize_string_literal(sym);
    sym_declare_symbol(sym, 1, 0, nullptr);
  }
  return section;
}
