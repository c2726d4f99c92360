#pragma once
// Internal interface of the preprocessor: the scanner (scan.l) and the
// directive, macro and expression modules (cpplib.cpp, cppexpr.cpp) share
// these declarations. One run per process: all state is process-wide.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Token codes returned by cpp_lex; a character code below 256 stands for
// itself, 0 for the end of all input.
enum cpp_token : int {
  WORD = 256,      // an identifier that is no macro, or one character of text
  ELLIPSIS = 257,  // "..." in a parameter list
  CONSTANT = 258,  // a number, a character constant or `defined`; value in `val`
  TK_LSHIFT = 259,
  TK_RSHIFT = 260,
  TK_LE = 261,
  TK_GE = 262,
  TK_EQ = 263,
  TK_NE = 264,
  TK_LAND = 265,
  TK_LOR = 266,
  STRING = 267,  // a string literal
  PASTE = 268,   // "##" in a replacement list
  PUNCT = 269,   // another operator of two or three characters, or a number, in a replacement list
};

// Start conditions, numbered as the scanner declares them.
enum start_condition : int {
  SC_INITIAL = 0,
  SC_DEFINE = 1,
  SC_MACROBODY = 2,
  SC_EXPR = 3,
  SC_SKIP_GROUP = 4,
  SC_SKIP_REST = 5,
  SC_DEFINED_ARG = 6,
  SC_LINE_ARGS = 7,
  SC_REST_OF_LINE = 8,
  SC_MACRO_ARGS = 9,
  SC_INCLUDE = 10,
  SC_HEADER_NAME = 11,
  SC_MACRO_PAREN = 12,
};

// Bytes reserved as markers inside expansion texts.
inline constexpr unsigned char ARG_SEPARATOR = 0xFD;  // keeps an inserted argument a token of its own
inline constexpr unsigned char NO_EXPAND = 0xFE;      // the identifier after it is never expanded

// The value of a constant or of an expression.
enum value_type { SINT = 0, UINT = 1, FLOAT = 2 };
struct cpp_value {
  value_type type = SINT;
  std::uint32_t i = 0;  // SINT and UINT: the 32 bits
  long double f = 0;    // FLOAT
};
extern cpp_value val;  // the value of the last CONSTANT token

// A macro definition.
struct cpp_macro {
  std::string name;
  bool function_like = false;
  std::vector<std::string> params;  // the variadic one is "__VA_ARGS__"
  bool variadic = false;
  bool has_body = false;  // false when the #define line ended right after the name
  std::string body;       // parameter uses cut out
  struct replacement {
    std::size_t offset;  // where the argument goes in `body`
    unsigned param;      // which parameter
    bool stringize;      // the operand of "#": inserted as a string literal's inside
    bool paste_before;   // the right operand of "##": inserted as written
    bool paste_after = false;  // the left operand of "##": inserted as written
  };
  std::vector<replacement> replacements;
  int kind = 0;  // 0 ordinary, 1 __LINE__, 2 __FILE__
};

// Ends the run early with status 1, without closing the reporter (so the
// error file stays): #error, an unterminated comment or header name, the end
// of input inside macro arguments.
struct cpp_early_end {};

// ---- scanner (scan.l) ----
extern std::string yyfilename;
extern int yylineno;
extern std::FILE* cpp_out;  // the preprocessed text

int cpp_lex();                      // next token; 0 at the end of all input, forever after
const std::string& cpp_token_text();  // the text of the last token
int cpp_input();                    // next raw character, crossing sources; -1 at the end
void cpp_unput(int c);              // pushes back the character just read
void cpp_set_bol(bool at_line_start);
int cpp_state();
void cpp_begin(int sc);
void cpp_lineno();  // writes the line marker for yylineno and yyfilename
void cpp_write(const std::string& text);
void cpp_write(const char* text, std::size_t length);
void cpp_putc(int c);
bool c_style_comment();  // after "/*": reads the comment; reports an unterminated one; true when it held a line end
void cpp_new_include_file(std::FILE* file, const std::string& name);
void cpp_push_expansion(const std::string& macro_name, std::string text);
// The text with every macro call in it expanded, read on its own as the
// rest of a source would be (an argument before it is substituted).
std::string cpp_expand_argument(const std::string& text);
int cpp_include_depth();
void cpp_count_expansion(std::size_t bytes);  // text an expansion makes; ends the run past the bound
void cpp_check_expansion(std::size_t bytes);  // ends the run if that much more text would pass the bound
bool cpp_macro_active(const std::string& name);  // an expansion of the macro is being read
void cpp_scanner_start(std::FILE* main_input);
void cpp_scanner_finish();
void cpp_scan_to_end();

// ---- directives and macros (cpplib.cpp) ----
extern std::string source_file_dir;
extern std::vector<std::string> sysinclude_dir;
extern int level;  // open conditional groups

cpp_macro* macro_find(const std::string& name);
void macro_new_simple(const std::string& name, const std::string* text, int kind);
void macro_delete(const std::string& name);
void s_command_line_macro(const std::string& argument);
// The name a source or header is opened by ('\\' read as a separator).
std::string cpp_source_path(const std::string& name);
// Opens a source or header for reading and notes it as an input of the run;
// null when it cannot be read.
std::FILE* cpp_open_source(const std::string& name);
// Ends the run (error 1000 naming the file) when the source `name`, open as
// `file`, is no longer the version the run first opened.
void cpp_check_source_unchanged(std::FILE* file, const std::string& name);
void cpp_add_sysinclude_dir_list(const std::string& list);
void cpp_add_sysinclude_dir(const std::string& dir);

void cpp_define();
void cpp_undef();
void cpp_include();
void cpp_line();
void cpp_error();
void cpp_nul();
bool cpp_if();
bool cpp_ifdef();
enum elif_result { ELIF_FALSE = 0, ELIF_TRUE = 1, ELIF_ERROR = 2 };
elif_result cpp_elif();
bool cpp_else();   // false when there was no matching #if (message given)
bool cpp_endif();  // false when there was no matching #if (message given)

// The conditional state machine, called by the scanner's directive rules.
void cpp_cond_if(bool skipping, bool is_ifdef, bool negate);
void cpp_cond_elif();
void cpp_cond_else();
void cpp_cond_endif();

// For an identifier token: expands it when it names a macro and returns
// true; false when it is no macro (the caller copies or returns it).
bool s_identifier(const std::string& name);

// ---- conditional expressions (cppexpr.cpp) ----
// Reads and evaluates one #if or #elif expression under the `expr` start
// condition; leaves the token after it in *next.
// The token after the expression in *next, or kExpressionTooDeep when the
// expression nested past the evaluator's limit (already reported).
constexpr int kExpressionTooDeep = -2;
cpp_value s_evaluate(int* next);
bool s_is_constant_zero(const cpp_value& v);
cpp_value s_defined();  // the `defined` operator, after its keyword

// ---- constants (scan.l) ----
void s_integer(const std::string& text);
void s_float(const std::string& text);
void s_character_constant(const std::string& text);

// The search for "(" after a function-like macro's name (scan.l).
void cpp_paren_begin(bool stop_at_newline);
bool cpp_paren_blank();    // blanks or comments were skipped
int cpp_paren_newlines();  // line ends were skipped (held back, not yet written)
