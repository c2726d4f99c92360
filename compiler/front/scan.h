#pragma once
// The C scanner of the compiler programs: token codes shared by the grammar
// and the pragma parser, the value record of a token, and the scanner's state.

#include <cstdint>
#include <cstdio>

#include "compiler/front/pragma.h"

struct typehl;
struct typenodehl;
struct pcodehl;
struct paramhl;
struct enumhl;
struct hinst;
struct hoperand;
struct hash_t;

// Token codes. 0 is the end of the input; single characters are their own
// codes; the grammar declares these same numbers.
enum token_code {
  TK_NEWLINE = 10,  // a line end, only while a directive line is read
  TK_INTEGER_CONSTANT = 257,
  TK_FLOATING_CONSTANT = 258,
  TK_IDENTIFIER = 259,
  TK_STRING_LITERAL = 260,
  TK_SIZEOF = 261,
  TK_ARROW = 262,
  TK_INCREMENT = 263,
  TK_DECREMENT = 264,
  TK_SHIFT_LEFT = 265,
  TK_SHIFT_RIGHT = 266,
  TK_LESS_EQUAL = 267,
  TK_GREATER_EQUAL = 268,
  TK_EQUAL = 269,
  TK_NOT_EQUAL = 270,
  TK_LOGICAL_AND = 271,
  TK_LOGICAL_OR = 272,
  TK_MUL_ASSIGN = 273,
  TK_DIV_ASSIGN = 274,
  TK_MOD_ASSIGN = 275,
  TK_ADD_ASSIGN = 276,
  TK_SUB_ASSIGN = 277,
  TK_SHL_ASSIGN = 278,
  TK_SHR_ASSIGN = 279,
  TK_AND_ASSIGN = 280,
  TK_XOR_ASSIGN = 281,
  TK_OR_ASSIGN = 282,
  TK_TYPEDEF = 284,
  TK_EXTERN = 285,
  TK_STATIC = 286,
  TK_AUTO = 287,
  TK_REGISTER = 288,
  TK_CHAR = 289,
  TK_SHORT = 290,
  TK_INT = 291,
  TK_LONG = 292,
  TK_SIGNED = 293,
  TK_UNSIGNED = 294,
  TK_FLOAT = 295,
  TK_DOUBLE = 296,
  TK_CONST = 297,
  TK_VOLATILE = 298,
  TK_VOID = 299,
  TK_STRUCT = 300,
  TK_UNION = 301,
  TK_ENUM = 302,
  TK_ELLIPSIS = 303,
  TK_CASE = 304,
  TK_DEFAULT = 305,
  TK_IF = 306,
  TK_SWITCH = 307,
  TK_WHILE = 308,
  TK_DO = 309,
  TK_FOR = 310,
  TK_GOTO = 311,
  TK_CONTINUE = 312,
  TK_BREAK = 313,
  TK_RETURN = 314,
  TK_ELSE = 315,
  TK_OVERLAY = 316,
  TK_TYPEDEF_NAME = 700,
  TK_SCOPE = 701,
  TK_NEAR = 806,
  TK_FAR = 807,
  TK_RAM = 808,
  TK_ROM = 809,
  TK_ASM_BEGIN = 900,
  TK_ASM_END = 901,
  TK_ASM_MNEMONIC = 902,
  TK_ASM_LABEL = 903,
  TK_PRAGMA = 1000,
};

// The value of a token and of every grammar symbol: 22 machine words, viewed
// by what the token or symbol carries.
union semantic_value {
  std::uintptr_t words[22];
  int code;  // single-character tokens, operator codes, aggregate keys
  struct { char* text; typehl* types; } name;           // identifiers, keywords, typedef names
  struct { int ctype; std::uint32_t value; } cnst;      // integer and floating constants
  struct { char* bytes; long length; } str;             // string literals
  struct { char* text; long line; char* file; } mnemonic;  // in-line assembly mnemonics
  struct { long line; const char* file; } pos;          // block_begin
  long line;                                            // line marks
  pcodehl* node;                                        // expressions, statements, declarations
  typenodehl* tnode;                                    // single specifier or qualifier nodes
  typehl* types;                                        // type lists
  struct { pcodehl* list; typehl* spec; } decl;         // declaring lists
  struct { typehl* list; typehl* spec; long count; } members;  // member declaring lists (list aliases `types`)
  struct { pcodehl* ident; typehl* types; pcodehl* width; } dtor;  // declarators
  paramhl* params;
  // Lists built by left-recursive rules keep their last element, so that
  // appending stays linear in the length of the list.
  struct { paramhl* first; paramhl* last; long count; } param_list;  // parameter lists (first aliases `params`)
  struct { pcodehl* first; pcodehl* last; } arg_list;    // argument lists (first aliases `node`)
  struct { enumhl* first; enumhl* last; long count; } enum_list;  // enumerator lists (first aliases `enums`)
  struct { hinst* first; hinst* last; } inst_list;       // in-line assembly lines (first aliases `insts`)
  struct { hoperand* first; hoperand* last; } operand_list;  // their operands (first aliases `operands`)
  enumhl* enums;
  hinst* insts;
  hoperand* operands;
  pragma_record pragma;
};
static_assert(sizeof(pragma_record) <= 22 * sizeof(std::uintptr_t),
              "a pragma record must fit a token value");

// Scanner state.
extern semantic_value yylval;
extern char* yytext;
extern int yyleng;
extern FILE* yyin;
extern int in_asm;                  // 1 between _asm and _endasm
// The files named by line markers. Each record is one `char*`, a heap copy of
// the file's absolute name (freed with the table); records are found by name.
extern hash_t* dependent_file_hash;

int yylex();
int yyinitlex();
void yyuninitlex();
extern "C" int yywrap();
char* strstrip(char* text);
