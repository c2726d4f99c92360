// The pragma parser: "#pragma" lines and "#line" markers of the
// preprocessed text, read token by token through the C scanner.

#include "compiler/front/pragma.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/front/cmdline.h"
#include "compiler/front/pragma_config.h"
#include "compiler/front/runstate.h"
#include "compiler/front/scan.h"
#include "compiler/optimize/optzu.h"
#include "diagnostics/cerror.h"
#include "diagnostics/hash.h"
#include "diagnostics/list.h"
#include "diagnostics/line_marker.h"
#include "platform/path.h"

int yylookahead = -1;

unsigned char s_prod_in_savelist = 0;
unsigned char s_tablat_in_savelist = 0;
unsigned char s_tblptr_in_savelist = 0;
unsigned char s_tblptru_in_savelist = 0;
unsigned char s_pclath_in_savelist = 0;
unsigned char s_retval0_in_savelist = 0;
unsigned char s_pclatu_in_savelist = 0;
unsigned char s_fsr0_in_savelist = 0;
unsigned char s_status_in_savelist = 0;
unsigned char s_wreg_in_savelist = 0;
unsigned char s_bsr_in_savelist = 0;
unsigned char s_tmpdata_in_savelist = 0;

namespace {

constexpr int kEndOfInput = 0;

// The line of the pragma being parsed. A problem is often found only when
// the line's end has been read, and reading it already counts the next line,
// so pragma diagnostics are reported at this line explicitly.
int s_pragma_line = 0;

template <typename... Args>
void s_report(int number, Args... args) {
  const int current = yylineno;
  yylineno = s_pragma_line;
  post_error(number, args...);
  yylineno = current;
}

// The resources that the compiler manages itself.
const char* const compiler_managed_locations[] = {
    "PROD",  "PRODL", "PRODH", "TABLAT", "TBLPTR", "TBLPTRL", "TBLPTRH", "TBLPTRU",
    "PCLATH", "PCLATU", "STATUS", "WREG", "BSR",   "__RETVAL0", "FSR0", "FSR0L",
    "FSR0H", "FSR1",  "FSR1L", "FSR1H", "FSR2",  "FSR2L", "FSR2H", "PCL",  nullptr,
};

// A resource group: the names that belong to it, its save-list flag and
// its nosave flag (-1 when the group has none).
struct resource_group {
  const char* names[4];
  unsigned char* in_savelist;
  int nosave;
};

const resource_group resource_groups[] = {
    {{"PROD", "PRODL", "PRODH", nullptr}, &s_prod_in_savelist, NOSAVE_PROD},
    {{"TABLAT", nullptr}, &s_tablat_in_savelist, NOSAVE_TABLAT},
    {{"TBLPTR", "TBLPTRL", "TBLPTRH", nullptr}, &s_tblptr_in_savelist, NOSAVE_TBLPTR},
    {{"TBLPTRU", nullptr}, &s_tblptru_in_savelist, NOSAVE_TBLPTRU},
    {{"FSR0", "FSR0H", "FSR0L", nullptr}, &s_fsr0_in_savelist, NOSAVE_FSR0},
    {{"PCLATH", nullptr}, &s_pclath_in_savelist, NOSAVE_PCLATH},
    {{"PCLATU", nullptr}, &s_pclatu_in_savelist, NOSAVE_PCLATU},
    {{"__RETVAL0", "MATH_DATA", nullptr}, &s_retval0_in_savelist, NOSAVE_RETVAL0},
    {{"BSR", nullptr}, &s_bsr_in_savelist, NOSAVE_BSR},
    {{"WREG", nullptr}, &s_wreg_in_savelist, NOSAVE_WREG},
    {{"STATUS", nullptr}, &s_status_in_savelist, NOSAVE_STATUS},
    {{".tmpdata", nullptr}, &s_tmpdata_in_savelist, NOSAVE_TMPDATA},
};

const resource_group* s_find_group(const char* name) {
  for (const resource_group& group : resource_groups)
    for (const char* const* n = group.names; *n != nullptr; ++n)
      if (std::strcmp(*n, name) == 0) return &group;
  return nullptr;
}

bool s_is_managed(const char* name) {
  for (const char* const* n = compiler_managed_locations; *n != nullptr; ++n)
    if (std::strcmp(*n, name) == 0) return true;
  return false;
}

char* s_copy(const char* text) {
  char* copy = strdup(text != nullptr ? text : "");
  if (copy == nullptr) post_error(101);
  return copy;
}

// The current token's text: yytext, or empty for the end of the line or of
// the input, whose text is no name.
const char* s_token_text() {
  if (yylookahead == TK_NEWLINE || yylookahead == kEndOfInput || yytext == nullptr) return "";
  return yytext;
}

bool s_is_identifier(const char* word) {
  return yylookahead == TK_IDENTIFIER && std::strcmp(yytext, word) == 0;
}

// The end of the line; the end of the input counts as one, so that a last
// line without its line end is read the same way.
bool s_at_end_of_line() { return match(TK_NEWLINE) || match(kEndOfInput); }

// Reads tokens until the lookahead is the end of the line or of the input.
void s_skip_line() {
  while (!s_at_end_of_line()) advance();
}

// The text of the current string-literal token: the characters between the
// quotes, as the scanner's directive state leaves them (escapes undecoded).
std::string s_string_value() {
  if (yylval.str.bytes == nullptr) return "";
  return std::string(yylval.str.bytes, static_cast<size_t>(yylval.str.length));
}

// Variable placements take effect in the optimiser; these are the points
// where a placement is handed over to it.
void s_varlocate_bank(const char* name, unsigned bank) { opt_varlocate_bank(name, static_cast<int>(bank)); }
void s_varlocate_section(const char* name, const char* section) { opt_varlocate_section(name, section); }

int s_section_pragma(pragma_record* record, char first_letter) {
  record->kind = PRAGMA_SECTION;
  switch (first_letter) {
    case 'c': record->scn_type = 1; break;
    case 'i': record->scn_type = 2; break;
    case 'u': record->scn_type = 3; break;
    default: record->scn_type = 4; break;
  }

  advance();
  if (yylookahead != TK_IDENTIFIER && yylookahead != TK_OVERLAY) {
    if (s_at_end_of_line()) return 1;
    s_report(1013);
    return 0;
  }
  for (;;) {
    if (yylookahead == TK_OVERLAY) {
      if (record->overlay) s_report(1014, "overlay");
      record->overlay = 1;
    } else if (s_is_identifier("access")) {
      if (record->access) s_report(1014, "access");
      record->access = 1;
    } else {
      break;
    }
    advance();
  }
  if (yylookahead != TK_IDENTIFIER) {
    s_report(1013);
    return 0;
  }
  record->name = s_copy(yytext);

  advance();
  if (s_at_end_of_line()) return 1;
  if (!match('=')) {
    s_report(1013);
    return 0;
  }
  if (advance() != TK_INTEGER_CONSTANT) return 0;
  record->address = static_cast<std::uint32_t>(std::strtoul(yytext, nullptr, 0) & 0xFFFFFFFFul);
  record->has_address = 1;
  advance();
  if (s_at_end_of_line()) return 1;
  s_report(1013);
  return 0;
}

void s_set_save_flag(const char* name) {
  if (memory_model == 0 && std::strcmp(name, "TBLPTRU") == 0) {
    s_tblptru_in_savelist = 1;
    return;
  }
  if (memory_model == 0 && std::strcmp(name, "PCLATU") == 0) {
    s_pclatu_in_savelist = 1;
    return;
  }
  if (const resource_group* group = s_find_group(name)) *group->in_savelist = 1;
  s_report(2074, name);
}

void s_set_nosave_flag(const char* name, int* flags, int shadowed) {
  const resource_group* group = s_find_group(name);
  if (group == nullptr || group->nosave < 0) {
    s_report(2077, name);
    return;
  }
  const bool shadow_register =
      group->nosave == NOSAVE_WREG || group->nosave == NOSAVE_BSR || group->nosave == NOSAVE_STATUS;
  if (shadow_register && shadowed)
    s_report(2076, name);
  else
    flags[group->nosave] = 1;
  if (*group->in_savelist) s_report(1228, name);
}

bool s_is_math_or_tmpdata(const std::string& section) {
  return section == "MATH_DATA" || section == ".tmpdata";
}

enum list_outcome { LIST_OK, LIST_ERROR };

// One save= or nosave= list after its '='. Leaves the lookahead on the
// first token after the list; after an error the line has been skipped.
list_outcome s_save_list(pragma_record* record, bool nosave) {
  for (;;) {
    advance();
    if (yylookahead != TK_IDENTIFIER) {
      s_report(1017);
      s_skip_line();
      return LIST_ERROR;
    }
    const std::string element = yytext;
    advance();
    if (element == "section" && match('(')) {
      if (advance() != TK_STRING_LITERAL) {
        s_report(1002, "string constant");
        s_skip_line();
        return LIST_ERROR;
      }
      const std::string section = s_string_value();
      if (advance() != ')') {
        s_report(1002, ")");
        s_skip_line();
        return LIST_ERROR;
      }
      advance();
      if (nosave) {
        if (s_is_math_or_tmpdata(section))
          s_set_nosave_flag(section.c_str(), record->nosave_flags, 0);
        else
          s_report(2077, section.c_str());
      } else if (s_is_math_or_tmpdata(section)) {
        s_set_save_flag(section.c_str());
      } else {
        save_item* item = static_cast<save_item*>(std::calloc(1, sizeof(save_item)));
        if (item == nullptr) post_error(101);
        item->kind = SAVE_SECTION;
        item->name = s_copy(section.c_str());
        item->next = record->save_list;
        record->save_list = item;
      }
    } else if (nosave) {
      s_set_nosave_flag(element.c_str(), record->nosave_flags, record->high_priority);
    } else {
      if (s_is_managed(element.c_str())) s_set_save_flag(element.c_str());
      save_item* item = static_cast<save_item*>(std::calloc(1, sizeof(save_item)));
      if (item == nullptr) post_error(101);
      item->kind = SAVE_SYMBOL;
      item->name = s_copy(element.c_str());
      item->next = record->save_list;
      record->save_list = item;
    }
    if (!match(',')) return LIST_OK;
  }
}

int s_interrupt_pragma(pragma_record* record, bool high_priority) {
  std::memset(record->nosave_flags, 0, sizeof(record->nosave_flags));
  record->high_priority = high_priority ? 1 : 0;

  if (advance() != TK_IDENTIFIER) {
    s_report(1018);
    s_skip_line();
    return 0;
  }
  record->kind = PRAGMA_INTERRUPT;
  record->function_name = s_copy(yytext);

  advance();
  if (yylookahead == TK_IDENTIFIER && !s_is_identifier("save") && !s_is_identifier("nosave")) {
    record->name = s_copy(yytext);
    advance();
  }

  if (s_is_identifier("save")) {
    advance();
    if (match('=')) {
      if (s_save_list(record, false) == LIST_ERROR) return 1;
    } else if (!s_at_end_of_line()) {
      s_report(1002, "=");
      s_skip_line();
      return 1;
    }
  }
  if (s_is_identifier("nosave")) {
    advance();
    if (match('=')) {
      if (s_save_list(record, true) == LIST_ERROR) return 1;
    } else if (!s_at_end_of_line()) {
      s_report(1002, "=");
      s_skip_line();
      return 0;
    }
  }
  if (s_at_end_of_line()) return 1;
  s_report(1020, "interrupt");
  s_skip_line();
  return 0;
}

int s_tmpdata_pragma(pragma_record* record) {
  record->kind = PRAGMA_TMPDATA;
  if (advance() == TK_IDENTIFIER) record->name = s_copy(yytext);
  return 1;
}

void s_varlocate_pragma() {
  advance();
  std::string section;
  unsigned bank = 0;
  const bool by_bank = yylookahead == TK_INTEGER_CONSTANT;
  if (by_bank) {
    bank = yylval.cnst.value & 0xFFu;
  } else if (yylookahead == TK_STRING_LITERAL) {
    section = yytext;  // the literal as written, quotes included
  } else {
    s_report(1013);
    return;
  }
  advance();
  while (yylookahead == TK_IDENTIFIER) {
    if (by_bank)
      s_varlocate_bank(yytext, bank);
    else
      s_varlocate_section(yytext, section.c_str());
    advance();
    if (!match(',')) break;
    advance();
  }
  if (!s_at_end_of_line()) s_report(1013);
}

// Adds a file met in a line marker to the files the compilation depends on,
// once however often its markers repeat.
void s_note_dependent_file(const std::string& absolute) {
  if (dependent_file_list == nullptr) return;
  const char* probe = absolute.c_str();
  if (dependent_file_hash != nullptr) {
    if (hash_find(dependent_file_hash, &probe) != nullptr) return;
  } else {
    for (void* e = list_first(dependent_file_list); e != nullptr; e = list_next(e))
      if (std::strcmp(*static_cast<char**>(e), probe) == 0) return;
  }
  char** element = static_cast<char**>(list_append(dependent_file_list));
  if (element == nullptr) post_error(101);
  *element = s_copy(probe);
  if (dependent_file_hash != nullptr) {
    void* entry = hash_add(dependent_file_hash, &probe);
    if (entry == nullptr) post_error(101);
    *static_cast<char**>(entry) = s_copy(probe);
  }
}

void s_free_choices(pragma_record* record) {
  config_choice_free_list(record->choices);
  record->choices = nullptr;
}

}  // namespace

int advance() {
  yylookahead = yylex();
  return yylookahead;
}

int match(int code) {
  if (yylookahead == -1) advance();
  return yylookahead == code;
}

void resetlookahead() { yylookahead = -1; }

int s_parse_pragma_config(pragma_record* record) {
  for (;;) {
    advance();
    const std::string setting_name = s_token_text();
    config_choice* choice = s_locate_setting(setting_name.c_str());
    bool failed = false;
    if (choice == nullptr) {
      s_report(1224, setting_name.c_str());
      failed = true;
    } else if (advance() != '=') {
      s_report(1002, "=");
      failed = true;
    } else {
      advance();
      const std::string value_name = s_token_text();
      if (!s_locate_value(choice, value_name.c_str())) {
        s_report(1225, value_name.c_str(), setting_name.c_str());
        failed = true;
      } else {
        advance();
        if (!match(',') && !s_at_end_of_line()) {
          s_report(1002, ",");
          failed = true;
        }
      }
    }
    if (failed) {
      std::free(choice);
      s_skip_line();
      s_free_choices(record);
      return 0;
    }
    choice->next = record->choices;
    record->choices = choice;
    if (s_at_end_of_line()) return 1;
  }
}

int pragma_directive(pragma_record* record) {
  std::memset(record, 0, sizeof(*record));
  record->line = yylineno;
  record->file = s_copy(yyfilename.c_str());
  s_pragma_line = yylineno;

  int result = 0;
  if (advance() != TK_IDENTIFIER) {
    s_skip_line();
  } else {
    const std::string word = yytext;
    if (word == "list" || word == "nolist") {
      s_skip_line();
    } else if (word == "code" || word == "idata" || word == "udata" || word == "romdata") {
      result = s_section_pragma(record, word[0]);
      if (!result) s_skip_line();
    } else if (word == "tmpdata") {
      result = s_tmpdata_pragma(record);
    } else if (word == "interrupt" || word == "interruptlow") {
      result = s_interrupt_pragma(record, word == "interrupt");
    } else if (word == "varlocate") {
      s_varlocate_pragma();
      s_skip_line();
    } else if (word == "config") {
      if (generic_processor_flag) {
        s_report(1227);
        s_skip_line();
      } else {
        record->kind = PRAGMA_CONFIG;
        result = s_parse_pragma_config(record);
      }
    } else {
      s_report(2002, word.c_str());
      s_skip_line();
    }
  }
  resetlookahead();
  // A record that does not become a statement is released here, so callers
  // only ever own records that were returned with 1.
  if (!result) pragma_record_free(record);
  return result;
}

void line_directive() {
  if (advance() != TK_INTEGER_CONSTANT) {
    post_error(1016);
    resetlookahead();
    return;
  }
  // A line number is at most the largest int; a larger one is refused with
  // the directive, and the lines keep their count. The scanner's count stops
  // at the largest int rather than wrap.
  errno = 0;
  const unsigned long long number = std::strtoull(yytext, nullptr, 10);
  if (errno == ERANGE || number > static_cast<unsigned long long>(INT_MAX)) {
    const std::string text =
        std::string("line number ") + yytext + " in #line directive is larger than " + std::to_string(INT_MAX);
    post_error(1000, text.c_str());
    s_skip_line();
    resetlookahead();
    return;
  }
  yylineno = static_cast<int>(number) - 1;

  advance();
  if (yylookahead == TK_STRING_LITERAL) {
    yyfilename = line_marker_unquote(s_string_value());
    advance();
  }
  if (s_at_end_of_line()) {
    s_note_dependent_file(platform::full_path(yyfilename));
  } else {
    post_error(1020, "#line");
    s_skip_line();
  }
  resetlookahead();
}

void pragma_record_free(pragma_record* record) {
  std::free(record->file);
  record->file = nullptr;
  std::free(record->name);
  record->name = nullptr;
  std::free(record->function_name);
  record->function_name = nullptr;
  while (record->save_list != nullptr) {
    save_item* next = record->save_list->next;
    std::free(record->save_list->name);
    std::free(record->save_list);
    record->save_list = next;
  }
  s_free_choices(record);
}
