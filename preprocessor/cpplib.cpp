// Directives, the macro table, macro calls and their expansion, include
// search and the conditional state machine of the preprocessor.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "diagnostics/cerror.h"
#include "diagnostics/line_marker.h"
#include "platform/input_version.h"
#include "platform/path.h"
#include "platform/run_files.h"
#include "preprocessor/cpp.h"

std::string source_file_dir;
std::vector<std::string> sysinclude_dir;
int level = 0;

namespace {

constexpr std::size_t MAX_PARAMS = 4096;
constexpr std::size_t MAX_REPLACEMENTS = 4096;
constexpr int kMaxIncludeDepth = 200;
// Parentheses nested inside the arguments of one macro call. Each level of a
// call inside an argument is expanded on its own, so a deeper nest would cost
// its depth times its length; it is refused as soon as it is read.
constexpr int kMaxArgumentParentheses = 1024;
constexpr std::size_t kMaxLineNameLength = 260;  // characters of a #line file name

// Names are unique, so a map finds the same macro a search of the
// definition list would.
std::unordered_map<std::string, cpp_macro> s_macros;

// Start conditions to return to at each open group's #endif.
std::vector<int> s_cond_stack;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }
bool is_ident_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_ident_char(unsigned char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

void trim_trailing_space(std::string& s) {
  while (!s.empty() && is_space((unsigned char)s.back())) s.pop_back();
}

// Reports at `line` instead of the current line.
class at_line {
 public:
  explicit at_line(int line) : saved_(yylineno) { yylineno = line; }
  ~at_line() { yylineno = saved_; }
  at_line(const at_line&) = delete;
  at_line& operator=(const at_line&) = delete;

 private:
  int saved_;
};

// Drops raw characters up to and including the line end.
void skip_rest_of_line() {
  for (;;) {
    int c = cpp_input();
    if (c < 0 || c == '\n') return;
  }
}

std::string token_text(int t) {
  if (t == 0 || t == '\n') return std::string();
  return cpp_token_text();
}

// ---------------------------------------------------------------------------
// Expansion text

// Where each byte of an expansion text came from: -1 the body, otherwise the
// index of the argument insertion.
using origin_map = std::vector<int>;

// Length of the number at text[i] as the scanner reads numbers in text.
std::size_t number_length(const std::string& text, std::size_t i) {
  auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  auto xdigit = [&](std::size_t k) { return k < text.size() && std::isxdigit((unsigned char)text[k]); };
  auto suffix = [&](std::size_t k) {
    while (k < text.size() && std::strchr("uUlL", text[k]) && text[k]) ++k;
    return k;
  };
  std::size_t best = 0;
  // Integers.
  if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && xdigit(i + 2)) {
    std::size_t k = i + 2;
    while (xdigit(k)) ++k;
    best = std::max(best, suffix(k) - i);
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'b' || text[i + 1] == 'B') &&
             i + 2 < text.size() && (text[i + 2] == '0' || text[i + 2] == '1')) {
    std::size_t k = i + 2;
    while (k < text.size() && (text[k] == '0' || text[k] == '1')) ++k;
    best = std::max(best, suffix(k) - i);
  } else if (digit(i)) {
    std::size_t k = i;
    while (digit(k)) ++k;
    best = std::max(best, suffix(k) - i);
  }
  // Floating constants: digits, an optional point and digits, an optional exponent.
  std::size_t k = i;
  bool digits_before = false, point = false, digits_after = false;
  while (digit(k)) ++k, digits_before = true;
  if (k < text.size() && text[k] == '.') {
    point = true;
    ++k;
    while (digit(k)) ++k, digits_after = true;
  }
  bool mantissa = digits_before || digits_after;
  if (mantissa) {
    std::size_t e = k;
    bool exponent = false;
    if (e < text.size() && (text[e] == 'e' || text[e] == 'E')) {
      std::size_t s = e + 1;
      if (s < text.size() && (text[s] == '+' || text[s] == '-')) ++s;
      if (digit(s)) {
        while (digit(s)) ++s;
        k = s;
        exponent = true;
      }
    }
    if (point || exponent) {
      if (k < text.size() && std::strchr("fFlL", text[k]) && text[k]) ++k;
      best = std::max(best, k - i);
    }
  }
  return best ? best : 1;
}

// The end of a quoted literal starting at text[i], or npos when it is not closed.
std::size_t literal_end(const std::string& text, std::size_t i) {
  char quote = text[i];
  for (std::size_t k = i + 1; k < text.size(); ++k) {
    if (text[k] == '\\') {
      ++k;
    } else if (text[k] == quote) {
      return (quote == '\'' && k == i + 1) ? std::string::npos : k + 1;
    }
  }
  return std::string::npos;
}

// The ends of the literals of one text, read from its start. A literal that
// runs to the end of the text unclosed reads every later quote of its kind
// as an escaped character, in step with where a literal opened by that
// quote would read: those are unclosed too, and are known so without
// reading to the end again (which would cost the text's length squared).
class literal_ends {
 public:
  explicit literal_ends(const std::string& text) : text_(text) {}
  std::size_t end(std::size_t i) {
    const int kind = text_[i] == '"' ? 1 : 0;
    if (open_from_[kind] != std::string::npos && i > open_from_[kind]) return std::string::npos;
    const std::size_t e = literal_end(text_, i);
    const bool empty_constant = kind == 0 && i + 1 < text_.size() && text_[i + 1] == '\'';
    if (e == std::string::npos && !empty_constant) open_from_[kind] = i;
    return e;
  }

 private:
  const std::string& text_;
  std::size_t open_from_[2] = {std::string::npos, std::string::npos};
};

// Marks with NO_EXPAND the identifiers of an expansion text that must not be
// expanded again while it is read: those naming the macro itself or a macro
// whose expansion is being read. Identifiers that come whole from one
// argument and start a call inside that argument stay expandable, as they
// would when arguments are expanded before they are substituted. This stops
// every expansion that would otherwise go on for ever.
std::string mark_disabled(const std::string& text, const origin_map& origin, const std::string& self) {
  std::string out;
  out.reserve(text.size() + 8);
  literal_ends literals(text);
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = (unsigned char)text[i];
    if (c == NO_EXPAND) {
      std::size_t k = i + 1;
      while (k < text.size() && is_ident_char((unsigned char)text[k])) ++k;
      out.append(text, i, k - i);
      i = k;
      continue;
    }
    if (c == '"' || c == '\'' || (c == 'L' && i + 1 < text.size() && text[i + 1] == '\'')) {
      std::size_t start = c == 'L' ? i + 1 : i;
      std::size_t end = literals.end(start);
      if (end != std::string::npos) {
        out.append(text, i, end - i);
        i = end;
        continue;
      }
      if (c != 'L') {
        out += (char)c;
        ++i;
        continue;
      }
    }
    if (c == '/' && i + 1 < text.size() && (text[i + 1] == '*' || text[i + 1] == '/')) {
      std::size_t end = text[i + 1] == '*' ? text.find("*/", i + 2) : text.find('\n', i + 2);
      end = end == std::string::npos ? text.size() : end + (text[i + 1] == '*' ? 2 : 0);
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')) {
      std::size_t n = number_length(text, i);
      out.append(text, i, n);
      i += n;
      continue;
    }
    if (is_ident_start(c)) {
      std::size_t k = i;
      while (k < text.size() && is_ident_char((unsigned char)text[k])) ++k;
      std::string name = text.substr(i, k - i);
      bool mark = false;
      if (name == self || cpp_macro_active(name)) {
        int from = origin[i];
        bool whole_argument = from >= 0;
        for (std::size_t j = i; j < k; ++j) whole_argument = whole_argument && origin[j] == from;
        if (!whole_argument) {
          mark = true;
        } else {
          const cpp_macro* m = macro_find(name);
          std::size_t p = k;
          while (p < text.size() && origin[p] == from && (is_space((unsigned char)text[p]) || (unsigned char)text[p] == ARG_SEPARATOR)) ++p;
          bool call_inside = m && m->function_like && p < text.size() && origin[p] == from && text[p] == '(';
          mark = !call_inside;
        }
      }
      if (mark) out += (char)NO_EXPAND;
      out.append(name);
      i = k;
      continue;
    }
    out += (char)c;
    ++i;
  }
  return out;
}

// Whether the text holds a name of a macro outside its literals (one that
// its mark keeps from expanding does not count).
bool names_a_macro(const std::string& text) {
  literal_ends literals(text);
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = literals.end(i);
      i = end == std::string::npos ? i + 1 : end;
      continue;
    }
    if (c == NO_EXPAND || (c >= '0' && c <= '9')) {
      ++i;
      while (i < text.size() && is_ident_char((unsigned char)text[i])) ++i;
      continue;
    }
    if (is_ident_start(c)) {
      std::size_t k = i;
      while (k < text.size() && is_ident_char((unsigned char)text[k])) ++k;
      if (macro_find(text.substr(i, k - i)) != nullptr) return true;
      i = k;
      continue;
    }
    ++i;
  }
  return false;
}

// An operand of "##" as it is pasted: the token at the joined end loses the
// marks in front of it (a name that was kept from expanding makes a new name
// with its neighbour, expanded as any other, and no separator may keep the
// two apart).
std::string pasted_operand(std::string arg, bool joined_first, bool joined_last) {
  if (joined_first) {
    std::size_t k = 0;
    while (k < arg.size() && ((unsigned char)arg[k] == NO_EXPAND || (unsigned char)arg[k] == ARG_SEPARATOR)) ++k;
    arg.erase(0, k);
  }
  if (joined_last) {
    std::size_t k = arg.size();
    while (k > 0 && is_ident_char((unsigned char)arg[k - 1])) --k;
    if (k > 0 && k < arg.size() && (unsigned char)arg[k - 1] == NO_EXPAND) arg.erase(k - 1, 1);
  }
  return arg;
}

// An argument's text as the inside of a string literal: the white space
// between its tokens becomes one blank, none is left at either end, and the
// quotes and backslashes of its string literals and character constants are
// escaped. The markers of an expansion are kept where they stand (the
// literal's copy drops them).
std::string stringized(const std::string& arg) {
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < arg.size();) {
    const unsigned char c = (unsigned char)arg[i];
    if (is_space(c)) {
      blank = true;
      ++i;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    if (c == '"' || c == '\'') {
      std::size_t end = literal_end(arg, i);
      if (end == std::string::npos) end = arg.size();
      for (std::size_t k = i; k < end; ++k) {
        if (arg[k] == '"' || arg[k] == '\\') out += '\\';
        out += arg[k];
      }
      i = end;
      continue;
    }
    out += (char)c;
    ++i;
  }
  return out;
}

void cpp_expand_macro(const cpp_macro& m, const std::vector<std::string>& args) {
  std::string text;
  origin_map origin;
  if (m.kind == 1) {
    text = std::to_string(yylineno);
  } else if (m.kind == 2) {
    // A string literal whose value is the name: "sub\test.c" would hold a tab.
    text = "\"" + line_marker_quote(yyfilename) + "\"";
  } else if (m.has_body) {
    // An argument is expanded before it is substituted, except where it is
    // an operand of "#" or "##"; each once, and only when it names a macro.
    std::vector<std::optional<std::string>> expanded(args.size());
    std::size_t at = 0;
    int insertion = 0;
    for (const cpp_macro::replacement& r : m.replacements) {
      text.append(m.body, at, r.offset - at);
      origin.resize(text.size(), -1);
      const std::string& arg = r.param < args.size() ? args[r.param] : std::string();
      if (r.stringize) {
        text += stringized(arg);
      } else if (r.paste_before || r.paste_after) {
        text += pasted_operand(arg, r.paste_before, r.paste_after);
      } else if (!names_a_macro(arg)) {
        text += arg;
      } else {
        std::optional<std::string>& e = expanded[r.param];
        if (!e) e = cpp_expand_argument(arg);
        text += *e;
      }
      cpp_check_expansion(text.size());
      origin.resize(text.size(), insertion++);
      at = r.offset;
    }
    text.append(m.body, at, std::string::npos);
  }
  origin.resize(text.size(), -1);
  if (m.kind == 0) {
    // The expansion must not join the text written before it ("1+" and
    // "+1" read as "1++1", "8/" and "/2" as a comment).
    text = (char)ARG_SEPARATOR + mark_disabled(text, origin, m.name);
  }
  cpp_push_expansion(m.name, std::move(text));
}

// After a "/" read raw: the comment it opens, by the character read after it
// ('*' or '/'), or 0 when it opens none (that character is put back).
int comment_opened() {
  const int next = cpp_input();
  if (next == '*' || next == '/') return next;
  if (next >= 0) cpp_unput(next);
  return 0;
}

[[noreturn]] void refuse_nested_arguments(const cpp_macro& m, int call_line) {
  at_line here(call_line);
  const std::string text = "parentheses in the arguments of macro '" + m.name + "' nested too deeply (more than " +
                           std::to_string(kMaxArgumentParentheses) + " levels)";
  post_error(1000, text.c_str());
  throw RunAbandoned();
}

// Collects the arguments of a call whose "(" has been read. False when the
// call is not to be expanded (a message has been given).
bool s_collect_arguments(const cpp_macro& m, int call_line, std::vector<std::string>& args) {
  std::size_t named = m.params.size() - (m.variadic ? 1 : 0);
  bool closed = false;
  for (std::size_t i = 0; i < named; ++i) {
    bool last = i + 1 == named && !m.variadic;
    std::string arg;
    int depth = 0;
    int t;
    do {
      t = cpp_lex();
    } while (t != 0 && t != WORD && t < 256 && is_space(t));
    for (;;) {
      if (t == 0) {
        at_line here(call_line);
        post_error(1022, m.params[i].c_str(), m.name.c_str());
        throw cpp_early_end{};
      }
      if (t == '(') {
        if (++depth > kMaxArgumentParentheses) refuse_nested_arguments(m, call_line);
      } else if (t == ')') {
        if (depth == 0) {
          closed = true;
          break;
        }
        --depth;
      } else if (t == ',' && depth == 0 && !last) {
        break;
      }
      if (t >= 256) {
        arg += cpp_token_text();
      } else {
        arg += (char)t;
      }
      t = cpp_lex();
    }
    trim_trailing_space(arg);
    cpp_count_expansion(arg.size());
    args.push_back(arg);
    if (closed) {
      if (last) return true;
      if (m.variadic && i + 1 == named) {
        args.emplace_back();
        return true;
      }
      at_line here(call_line);
      post_error(1024, m.name.c_str(), (int)m.params.size(), (int)(i + 1));
      return false;
    }
  }
  if (m.variadic) {
    // The raw text up to the ")" that closes the call; parentheses inside
    // literals are their own characters, and a comment is one blank, as
    // in the other arguments.
    std::string raw;
    int depth = 0;
    enum { CODE, LITERAL, BLOCK_COMMENT, LINE_COMMENT } state = CODE;
    int quote = 0;
    for (;;) {
      int c = cpp_input();
      if (c < 0) {
        at_line here(call_line);
        post_error(1023, m.name.c_str());
        return false;
      }
      if (state == BLOCK_COMMENT) {
        if (c == '\n') raw += '\n';  // the lines stay where they were
        if (c == '*') {
          const int next = cpp_input();
          if (next == '/')
            state = CODE;
          else if (next >= 0)
            cpp_unput(next);
        }
        continue;
      }
      if (state == LINE_COMMENT) {
        if (c != '\n') continue;
        state = CODE;
      } else if (state == LITERAL) {
        if (c == '\\') {
          raw += (char)c;
          c = cpp_input();
          if (c < 0) continue;
        } else if (c == quote || c == '\n') {
          state = CODE;
        }
      } else if (c == '(') {
        if (++depth > kMaxArgumentParentheses) refuse_nested_arguments(m, call_line);
      } else if (c == ')') {
        if (depth == 0) break;
        --depth;
      } else if (c == '"' || c == '\'') {
        state = LITERAL;
        quote = c;
      } else if (c == '/') {
        if (const int opened = comment_opened()) {
          raw += ' ';
          state = opened == '*' ? BLOCK_COMMENT : LINE_COMMENT;
          continue;
        }
      }
      raw += (char)c;
    }
    cpp_count_expansion(raw.size());
    args.push_back(raw);
  }
  return true;
}

int cond_top() { return s_cond_stack.empty() ? SC_INITIAL : s_cond_stack.back(); }

void cond_pop_and_begin() {
  if (s_cond_stack.empty()) {
    post_error(1000, "start-condition stack underflow");
    cpp_begin(SC_INITIAL);
    return;
  }
  int sc = s_cond_stack.back();
  s_cond_stack.pop_back();
  cpp_begin(sc);
}

// ---------------------------------------------------------------------------
// Includes

}  // namespace

std::string cpp_source_path(const std::string& name) {
  // Either separator may name a directory; the file system knows only '/'.
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::FILE* cpp_open_source(const std::string& name) {
  const std::string path = cpp_source_path(name);
  if (path.empty() || platform::is_directory(path)) {
    errno = path.empty() ? ENOENT : EISDIR;
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  // Every file read is an input that no output of the run may replace.
  platform::note_input_file(path);
  // A header included twice is read twice: both times the same version.
  cpp_check_source_unchanged(file, name);
  return file;
}

void cpp_check_source_unchanged(std::FILE* file, const std::string& name) {
  if (platform::same_input_version(cpp_source_path(name), fileno(file))) return;
  const std::string text = platform::input_changed_text("source file", name);
  post_error(1000, text.c_str());
  throw RunAbandoned();
}

namespace {

// An included name must be a regular file: a device or pipe named in an
// #include could feed the run without end. A file that is there but cannot
// be opened ends the run with the system's reason: every line after the
// #include would fail for the want of it.
std::FILE* open_for_include(const std::string& path) {
  std::string host = path;
  std::replace(host.begin(), host.end(), '\\', '/');
  if (!platform::is_regular_file(host)) return nullptr;
  std::FILE* file = cpp_open_source(path);
  if (file == nullptr) {
    post_error_with_reason(1500, errno, path.c_str());
    throw RunAbandoned();
  }
  return file;
}

void push_include(std::FILE* file, const std::string& name) {
  // Includes nesting this deep are a loop in the source (a header that
  // includes itself): an error at the #include that goes too deep, and the
  // run ends there, since skipping the include could leave a loop of two
  // includes per file to run on without end.
  if (cpp_include_depth() >= kMaxIncludeDepth) {
    std::fclose(file);
    const std::string text = "#include nested too deeply (more than " + std::to_string(kMaxIncludeDepth) + " files)";
    post_error(1000, text.c_str());
    throw RunAbandoned();
  }
  cpp_new_include_file(file, name);
}

void s_include_system_header(const std::string& name) {
  for (const std::string& dir : sysinclude_dir) {
    std::string path = dir + name;
    if (std::FILE* f = open_for_include(path)) {
      push_include(f, path);
      return;
    }
  }
  post_error(1027, name.c_str());
}

void s_include_user(const std::string& name) {
  std::string first = source_file_dir + "/" + name;
  if (std::FILE* f = open_for_include(first)) {
    push_include(f, first);
    return;
  }
  if (std::FILE* f = open_for_include(name)) {
    push_include(f, first);
    return;
  }
  s_include_system_header(name);
}

}  // namespace

// ---------------------------------------------------------------------------
// Macro table

cpp_macro* macro_find(const std::string& name) {
  auto it = s_macros.find(name);
  return it == s_macros.end() ? nullptr : &it->second;
}

void macro_delete(const std::string& name) { s_macros.erase(name); }

void macro_new_simple(const std::string& name, const std::string* text, int kind) {
  if (cpp_macro* old = macro_find(name)) {
    bool same = !old->function_like && old->kind == 0 && kind == 0 && text && old->has_body && old->body == *text;
    if (!same) post_error(1034, name.c_str());
    return;
  }
  cpp_macro m;
  m.name = name;
  m.kind = kind;
  if (text) {
    m.has_body = true;
    m.body = *text;
  }
  s_macros.emplace(name, std::move(m));
}

void s_command_line_macro(const std::string& argument) {
  std::size_t eq = argument.find('=');
  std::string name = argument.substr(0, eq);
  std::string text = eq == std::string::npos ? std::string() : argument.substr(eq + 1);
  if (text.empty()) text = "1";
  macro_new_simple(name, &text, 0);
}

void cpp_add_sysinclude_dir(const std::string& dir) {
  std::string d = dir;
  std::replace(d.begin(), d.end(), '\\', '/');
  if (d.empty() || d.back() != '/') d += '/';
  sysinclude_dir.push_back(d);
}

void cpp_add_sysinclude_dir_list(const std::string& list) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t semi = list.find(';', start);
    std::string part = list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    if (part.empty()) return;  // an empty part ends the list
    cpp_add_sysinclude_dir(part);
    if (semi == std::string::npos) return;
    start = semi + 1;
  }
}

// ---------------------------------------------------------------------------
// Macro calls

bool s_identifier(const std::string& name) {
  const cpp_macro* found = macro_find(name);
  if (!found) return false;
  const cpp_macro m = *found;  // a directive read while expanding may change the table
  int call_line = yylineno;
  int state = cpp_state();
  std::vector<std::string> args;
  int held_newlines = 0;
  if (m.function_like) {
    cpp_paren_begin(state != SC_INITIAL);
    cpp_begin(SC_MACRO_PAREN);
    int t = cpp_lex();
    cpp_begin(state);
    held_newlines = cpp_paren_newlines();
    if (t != '(') {
      // No call: the character goes back and the name is ordinary text. In
      // text, what was skipped while looking comes after the name, so that
      // the name neither runs into the next word nor moves to another line;
      // in a directive one blank goes back before the character, so that an
      // #error text keeps its words apart.
      if (t != 0) {
        cpp_unput(t < 256 ? t : (unsigned char)cpp_token_text()[0]);
        if (state != SC_INITIAL && cpp_paren_blank()) cpp_unput(' ');
        cpp_set_bol(held_newlines > 0);
      }
      if (state != SC_INITIAL) return false;
      cpp_write(name);
      if (cpp_paren_blank()) cpp_putc(' ');
      for (int i = 0; i < held_newlines; ++i) cpp_putc('\n');
      return true;
    }
    if (!m.params.empty()) {
      cpp_begin(SC_MACRO_ARGS);
      bool ok = s_collect_arguments(m, call_line, args);
      cpp_begin(state);
      if (!ok) return true;
    } else {
      // Between the parentheses: blanks, and in text also line ends and
      // comments (a directive's line ends at its line end).
      const bool text = state == SC_INITIAL;
      for (;;) {
        int c = cpp_input();
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f') continue;
        if (c == '\n' && text) {
          cpp_putc('\n');  // at once, so that a comment's line marker comes after it
          continue;
        }
        if (c == '/' && text) {
          if (const int opened = comment_opened(); opened == '*') {
            c_style_comment();
            continue;
          } else if (opened == '/') {
            do c = cpp_input();
            while (c >= 0 && c != '\n');
            if (c == '\n') cpp_putc('\n');
            continue;
          }
        }
        if (c == ')') break;
        {
          at_line here(call_line);
          post_error(1032, m.name.c_str());
        }
        if (c >= 0) cpp_unput(c);
        return true;
      }
    }
  }
  if (m.name == "_CONFIG_DECL") {
    at_line here(call_line);
    post_error(2003);
  }
  for (int i = 0; i < held_newlines; ++i) cpp_putc('\n');
  cpp_expand_macro(m, args);
  return true;
}

// ---------------------------------------------------------------------------
// Directives

void cpp_nul() {}

void cpp_define() {
  cpp_begin(SC_DEFINE);
  int t = cpp_lex();
  if (t != WORD) {
    post_error(1035, token_text(t).c_str());
    cpp_lineno();
    cpp_begin(SC_INITIAL);
    return;
  }
  cpp_macro m;
  m.name = cpp_token_text();
  int c = cpp_input();
  bool read_body = false;
  if (c == '(') {
    m.function_like = true;
    t = cpp_lex();
    for (;;) {
      if (t == WORD) {
        std::string p = cpp_token_text();
        for (const std::string& earlier : m.params) {
          if (earlier == p) post_error(1037, p.c_str(), m.name.c_str());
        }
        if (m.params.size() + 1 >= MAX_PARAMS) post_error(100, "too many macro parameters");
        m.params.push_back(p);
        t = cpp_lex();
        if (t == ')') break;
        if (t == ',') {
          t = cpp_lex();
          continue;
        }
        post_error(1038);
        if (t != '\n' && t != 0) skip_rest_of_line();
        cpp_lineno();
        cpp_begin(SC_INITIAL);
        return;
      }
      if (t == ELLIPSIS) {
        m.variadic = true;
        m.params.push_back("__VA_ARGS__");
        t = cpp_lex();
        if (t != ')') {
          post_error(1036);
          if (t != '\n' && t != 0) t = cpp_lex();
          if (t != ')') {
            post_error(1038);
            if (t != '\n' && t != 0) skip_rest_of_line();
            cpp_lineno();
            cpp_begin(SC_INITIAL);
            return;
          }
        }
        break;
      }
      break;  // ")" or any other token ends the list
    }
    // A list ended by the line end (or the input) leaves the macro without a body.
    read_body = t != '\n' && t != 0;
  } else if (c == ' ' || c == '\t') {
    read_body = true;
  } else if (c == '\n' || c < 0) {
    read_body = false;
  } else {
    post_error(1039, c);
    skip_rest_of_line();
    cpp_lineno();
    cpp_begin(SC_INITIAL);
    return;
  }

  if (read_body) {
    m.has_body = true;
    cpp_begin(SC_MACROBODY);
    auto param_index = [&](const std::string& name) -> int {
      for (std::size_t i = 0; i < m.params.size(); ++i) {
        if (m.params[i] == name) return (int)i;
      }
      return -1;
    };
    auto use_at_end = [&]() { return !m.replacements.empty() && m.replacements.back().offset == m.body.size(); };
    bool paste = false;
    auto record_use = [&](int index, bool stringize) {
      if (m.replacements.size() + 1 >= MAX_REPLACEMENTS) post_error(100, "too many parameter uses in macro");
      m.replacements.push_back({m.body.size(), (unsigned)index, stringize, paste});
    };
    t = cpp_lex();
    while (t == ' ') t = cpp_lex();
    while (t != '\n' && t != 0) {
      if (t == '#') {
        if (!m.function_like) {
          post_error(1040, m.name.c_str());
          m.body += '#';
        } else {
          // The operand is the next token after any blanks.
          int operand = cpp_lex();
          while (operand == ' ') operand = cpp_lex();
          if (operand != WORD) {
            post_error(1041);
            if (operand == '\n' || operand == 0) {
              t = operand;
              continue;
            }
          } else if (int index = param_index(cpp_token_text()); index >= 0) {
            m.body += '"';
            record_use(index, true);
            m.body += '"';
          }
        }
      } else if (t == PASTE) {
        // The operator takes the blanks around it; the next token is handled
        // with the paste flag set.
        std::size_t keep = use_at_end() ? m.body.size() : 0;
        while (m.body.size() > keep && m.body.back() == ' ') m.body.pop_back();
        if (use_at_end() && m.function_like) m.replacements.back().paste_after = true;
        paste = m.function_like;
        t = cpp_lex();
        while (t == ' ') t = cpp_lex();
        continue;
      } else if (t == WORD) {
        std::string name = cpp_token_text();
        if (int index = param_index(name); index >= 0) {
          if (!m.body.empty() && !paste) m.body += (char)ARG_SEPARATOR;
          record_use(index, false);
        } else {
          if (name == m.name) m.body += (char)NO_EXPAND;
          m.body += name;
        }
      } else if (t == ' ') {
        if (!(!m.body.empty() && m.body.back() == ' ' && !use_at_end())) m.body += ' ';
      } else {
        m.body += cpp_token_text();
      }
      paste = false;
      t = cpp_lex();
    }
    // Trailing white space goes, but never from under an argument use.
    std::size_t keep = m.replacements.empty() ? 0 : m.replacements.back().offset;
    while (m.body.size() > keep && is_space((unsigned char)m.body.back())) m.body.pop_back();
    m.body += ' ';
  }

  if (const cpp_macro* old = macro_find(m.name)) {
    bool same = old->params.size() == m.params.size() && old->variadic == m.variadic &&
                old->replacements.size() == m.replacements.size() && old->has_body == m.has_body &&
                (!m.has_body || old->body == m.body);
    if (!same) post_error(1034, m.name.c_str());
  } else {
    std::string name = m.name;
    s_macros.emplace(name, std::move(m));
  }
  cpp_begin(SC_INITIAL);
  cpp_lineno();
}

void cpp_undef() {
  cpp_begin(SC_DEFINE);
  int t = cpp_lex();
  if (t != WORD) {
    post_error(1030, "#undef");
  } else {
    macro_delete(cpp_token_text());
    t = cpp_lex();
  }
  if (t != '\n' && t != 0) {
    post_error(1020, "#undef");
    skip_rest_of_line();
  }
  cpp_begin(SC_INITIAL);
  cpp_lineno();
}

void cpp_include() {
  int line = yylineno;
  cpp_begin(SC_INCLUDE);
  int t = cpp_lex();
  if (t != '"' && t != '<') {
    post_error(1026);
    cpp_begin(SC_INITIAL);
    if (t == '\n') cpp_unput('\n');
    return;
  }
  const int close = t == '"' ? '"' : '>';
  std::string name;
  for (;;) {
    t = cpp_lex();
    if (t == 0) {
      at_line here(line);
      post_error(1025, close);
      throw cpp_early_end{};
    }
    if (t == close) break;
    if (t == '"' || t == '>') {
      // The other kind of delimiter is part of the name.
      name += (char)t;
      cpp_begin(SC_HEADER_NAME);
      continue;
    }
    name += t >= 256 ? cpp_token_text() : std::string(1, (char)t);
  }
  cpp_begin(SC_INITIAL);
  if (name.empty()) throw cpp_early_end{};
  if (close == '"') {
    s_include_user(name);
  } else {
    s_include_system_header(name);
  }
}

namespace {

// Whether the integer constant `text` (decimal, octal, hexadecimal or
// binary, with any suffix) is at most the largest line number, INT_MAX.
bool line_number_fits(const std::string& text) {
  int base = 10;
  std::size_t at = 0;
  if (text.size() > 1 && text[0] == '0') {
    const char mark = (char)std::tolower((unsigned char)text[1]);
    base = mark == 'x' ? 16 : mark == 'b' ? 2 : 8;
    at = base == 8 ? 1 : 2;
  }
  unsigned long long value = 0;
  for (; at < text.size(); ++at) {
    const int c = std::tolower((unsigned char)text[at]);
    const int digit = std::isdigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : base;
    if (digit >= base) break;  // the suffix
    value = value * (unsigned)base + (unsigned)digit;
    if (value > (unsigned long long)INT_MAX) return false;
  }
  return true;
}

}  // namespace

void cpp_line() {
  cpp_begin(SC_LINE_ARGS);
  int t = cpp_lex();
  if (t != CONSTANT) {
    post_error(1016);
    cpp_lineno();
    cpp_begin(SC_INITIAL);
    return;
  }
  // The constant's 32 bits may have lost its true value: the text decides.
  const std::string number_text = cpp_token_text();
  const bool in_range = line_number_fits(number_text);
  long number = val.type == SINT ? (long)(std::int32_t)val.i : (long)val.i;
  t = cpp_lex();
  std::string name = yyfilename;
  if (t == STRING) {
    std::string quoted = cpp_token_text();
    std::string inner = quoted.substr(1, quoted.size() - 2);
    if (inner.size() > kMaxLineNameLength) {
      post_error(1042, "#line");
    } else {
      name = line_marker_unquote(inner);
    }
    t = cpp_lex();
  }
  cpp_begin(SC_INITIAL);
  if (t != '\n' && t != 0) {
    post_error(1020, "#line");
    cpp_write(cpp_token_text());  // the rest of the line is ordinary text
    return;
  }
  if (!in_range) {
    // The directive is refused whole: the lines keep their count and file.
    const std::string text = "line number " + number_text + " in #line directive is larger than " +
                             std::to_string(INT_MAX);
    post_error(1000, text.c_str());
    cpp_lineno();
    return;
  }
  yyfilename = name;
  yylineno = (int)number;
  cpp_lineno();
}

void cpp_error() {
  cpp_begin(SC_REST_OF_LINE);
  std::string text;
  for (;;) {
    int t = cpp_lex();
    if (t == '\n' || t == 0) break;
    text += t >= 256 ? cpp_token_text() : std::string(1, (char)t);
  }
  cpp_begin(SC_INITIAL);
  if (text.empty()) text = "#error";
  post_error(1099, text.c_str());
  throw cpp_early_end{};
}

// Evaluates the expression of #if or #elif; the line end must follow.
bool s_conditional_expression(const char* directive) {
  int next = 0;
  const int line = yylineno;
  cpp_value v = s_evaluate(&next);
  if (next == kExpressionTooDeep) {
    skip_rest_of_line();  // already reported, with the limit
  } else if (next != '\n') {
    {
      at_line here(line);
      post_error(1029, directive);
    }
    if (next != 0) skip_rest_of_line();
  }
  cpp_lineno();
  return !s_is_constant_zero(v);
}

bool cpp_if() {
  ++level;
  bool result = s_conditional_expression("#if");
  return result;
}

bool cpp_ifdef() {
  ++level;
  int saved = cpp_state();
  cpp_begin(SC_DEFINED_ARG);
  int t = cpp_lex();
  cpp_begin(saved);
  if (t == WORD) return macro_find(cpp_token_text()) != nullptr;
  post_error(1030, "#ifdef");
  if (t == '\n') cpp_unput('\n');
  return false;
}

elif_result cpp_elif() {
  if (level == 0) {
    post_error(1028, "#elif");
    return ELIF_ERROR;
  }
  return s_conditional_expression("#elif") ? ELIF_TRUE : ELIF_FALSE;
}

namespace {
// #else and #endif: the line end must follow.
bool else_or_endif(const char* directive) {
  cpp_begin(SC_EXPR);
  int t = cpp_lex();
  if (t != '\n' && t != 0) {
    post_error(1020, directive);
    skip_rest_of_line();
  }
  cpp_lineno();
  if (level == 0) {
    post_error(1028, directive);
    return false;
  }
  return true;
}
}  // namespace

bool cpp_else() { return else_or_endif("#else"); }

bool cpp_endif() {
  if (!else_or_endif("#endif")) return false;
  --level;
  return true;
}

// ---------------------------------------------------------------------------
// The conditional state machine

void cpp_cond_if(bool skipping, bool is_ifdef, bool negate) {
  int current = cpp_state();
  bool taken;
  if (is_ifdef) {
    taken = cpp_ifdef();
    if (negate) taken = !taken;
  } else {
    taken = cpp_if();
  }
  s_cond_stack.push_back(current);
  if (skipping) {
    cpp_begin(current);
  } else {
    cpp_begin(taken ? SC_INITIAL : SC_SKIP_GROUP);
  }
}

void cpp_cond_elif() {
  int current = cpp_state();
  cpp_begin(SC_EXPR);
  elif_result r = cpp_elif();
  if (current == SC_SKIP_GROUP && r != ELIF_FALSE) {
    cpp_begin(cond_top());
  } else if (current == SC_SKIP_GROUP) {
    cpp_begin(SC_SKIP_GROUP);
  } else {
    cpp_begin(SC_SKIP_REST);
  }
}

void cpp_cond_else() {
  int current = cpp_state();
  bool matched = cpp_else();
  if (current == SC_INITIAL) {
    if (!matched) s_cond_stack.push_back(SC_INITIAL);
    cpp_begin(SC_SKIP_GROUP);
  } else if (current == SC_SKIP_GROUP) {
    cpp_begin(cond_top());
  } else {
    cpp_begin(SC_SKIP_GROUP);
  }
}

void cpp_cond_endif() {
  int current = cpp_state();
  bool matched = cpp_endif();
  if (current == SC_INITIAL && !matched) {
    cpp_begin(SC_INITIAL);
    return;
  }
  cond_pop_and_begin();
}
