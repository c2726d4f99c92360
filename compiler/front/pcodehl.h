#pragma once
// The high-level syntax tree: one `pcodehl` record per node, with an operator
// code, two operands, the source position and a small per-kind data area;
// declarations carry their types as ordered lists of declarator and
// specifier nodes (`typehl` of `typenodehl`), resolved later by the
// translator.

#include <cstddef>
#include <cstdint>

#include "compiler/front/scan.h"

// Expressions nest at most this deep (in syntax-tree levels: operators,
// parentheses that hold a cast or call, subscripts, arguments); the trees of
// deeper ones are refused with message 1305 before they are walked. The
// left operand of a binary operator that groups from the left is no level
// of its own (hl_left_operand_nests): `x+x+...+x` nests nothing in the
// source, however long, and its tree, as deep as the chain is long, is
// bounded by the module's tokens (kMaxModuleTokens) instead. Every later
// stage (the translator's parse and builders, the labeller, the reducer,
// the tree dumps) walks an admitted tree within its own bounds and the
// compile's stack (kCompileStackBytes).
inline constexpr int kMaxExpressionDepth = 1024;

// The stack of the thread that parses, translates and generates code, in
// bytes of address space (only what the walks touch takes memory). The
// deepest trees are chains of binary operators: a function body's tokens
// allow 131,072 operands, whose walks (the translator's, the labeller's,
// the reducer's) took at most some 1.5 KB an operand with
// AddressSanitizer (a product of the non-extended program; 1 KB without):
// some 200 MB. A file-scope constant of 262,144 operands takes far less a
// level. Five times that room, for expressions nested besides.
inline constexpr std::size_t kCompileStackBytes = std::size_t{1} << 30;

// Statements, blocks and brace-enclosed initializers nest at least this deep
// before the parser's stack is full; past that they are refused with
// message 1306.
inline constexpr int kMaxStatementDepth = 1024;

// The translator takes lists (declarations of a file or block, statements
// of a block, elements of an initializer) of at least this many elements,
// and a longer one may be refused with message 1309; the parser refuses
// parameter lists, enumerations and member lists past it with the same
// message.
inline constexpr int kMaxListElements = 100000;

// A module holds at most this many in-line assembly instructions: as many
// as the largest program memory of any device (2 MB of two-byte words).
// More are refused with message 1310.
inline constexpr int kMaxInlineInstructions = 1048576;

// A module (after preprocessing) holds at most this many tokens: its syntax
// tree and translated nodes take memory in proportion to them, whatever
// the tokens make (empty statements and blocks, declarations, long
// expressions or initializers). More are refused with message 1312 and the
// parse ends there.
inline constexpr long kMaxModuleTokens = 524288;

// The bodies of a module's functions (after preprocessing) hold at most
// this many tokens between them: code costs the optimizer far more a token
// than data or declarations do (a table of 500,000 tokens compiles in under
// a second; branchy code of as many, several), so its bound is lower and
// tables keep the whole module bound. More are refused with message 1313
// and the parse ends there.
inline constexpr long kMaxFunctionTokens = 262144;

// A string literal (after adjacent literals are joined) is at most this long,
// in bytes without its terminating null: the largest program memory of any
// device. A longer one is refused with message 1308 and not grown further.
inline constexpr long kMaxStringLiteralBytes = 2097152;

// Operator codes. The translator's second grammar uses them as its token
// codes, so their values are fixed.
enum hl_opcode {
  H_NOP = 1000,
  H_ADD = 1001,
  H_SUB = 1002,
  H_MUL = 1003,
  H_DIV = 1004,
  H_MOD = 1005,
  H_PREINC = 1006,
  H_PSTINC = 1007,
  H_MINUS = 1008,
  H_PLUS = 1009,
  H_PREDEC = 1010,
  H_PSTDEC = 1011,
  H_INDIR = 1012,
  H_REF = 1013,
  H_INDEX = 1014,
  H_EQ = 1015,
  H_NE = 1016,
  H_LT = 1017,
  H_GT = 1018,
  H_LTE = 1019,
  H_GTE = 1020,
  H_LNOT = 1021,
  H_LAND = 1022,
  H_LOR = 1023,
  H_BNOT = 1024,
  H_BAND = 1025,
  H_BOR = 1026,
  H_BXOR = 1027,
  H_SHR = 1028,
  H_SHL = 1029,
  H_IF = 1030,
  H_IFE = 1031,
  H_JMP = 1032,
  H_CALL = 1033,
  H_SWITCH = 1034,
  H_CASE = 1035,
  H_WHILE = 1036,
  H_DO = 1037,
  H_FORPRE = 1038,
  H_FORCOND = 1039,
  H_FORPOST = 1040,
  H_BREAK = 1041,
  H_CONTINUE = 1042,
  H_ELSE = 1043,
  H_RETURN = 1044,
  H_DEFAULT = 1045,
  H_ASSIGN = 1046,
  H_MULA = 1047,
  H_DIVA = 1048,
  H_MODA = 1049,
  H_ADDA = 1050,
  H_SUBA = 1051,
  H_SHLA = 1052,
  H_SHRA = 1053,
  H_ANDA = 1054,
  H_ORA = 1055,
  H_XORA = 1056,
  H_COMMA = 1057,
  H_MEMBER = 1058,
  H_COND = 1059,
  H_CONDSEP = 1060,
  H_IDENT = 1061,
  H_CNST = 1062,
  H_STRING = 1063,
  H_ASM = 1064,
  H_SIZEOFEXPR = 1065,
  H_SIZEOFTYPE = 1066,
  H_CAST = 1067,
  H_STMTLST = 1068,
  H_LABEL = 1069,
  H_CSTMT = 1070,
  H_DECL = 1071,
  H_DECLLST = 1072,
  H_FUNCT = 1073,
  H_DEF = 1074,
  H_DEFLST = 1075,
  H_ARG = 1076,
  H_ILIST = 1077,
  H_PRAGMA = 1078,
};

// Codes of the nodes of a type list, in the order the dump words are listed.
enum typenode_code {
  TN_CHAR = 0,
  TN_INT = 1,
  TN_FLOAT = 2,
  TN_DOUBLE = 3,
  TN_VOID = 4,
  TN_UNSIGNED = 5,
  TN_SIGNED = 6,
  TN_SHORT = 7,
  TN_LONG = 8,
  TN_CONST = 9,
  TN_VOLATILE = 10,
  TN_ROM = 11,
  TN_RAM = 12,
  TN_NEAR = 13,
  TN_FAR = 14,
  TN_EXTERN = 15,
  TN_STATIC = 16,
  TN_REGISTER = 17,
  TN_TYPEDEF = 18,
  TN_AUTO = 19,
  TN_OVERLAY = 20,
  TN_POINTER = 21,
  TN_ARRAY = 22,
  TN_FUNCTION = 23,
  TN_STRUCT = 24,
  TN_UNION = 25,
  TN_ENUM = 26,
  TN_MEMBER = 27,
};

struct pcodehl;
struct typehl;
struct paramhl;
struct enumhl;
struct hinst;

// The three data words of a type node; what each holds depends on the code.
union typenode_data1 {
  std::uintptr_t word;
  pcodehl* size;      // TN_ARRAY: size expression, or null
  paramhl* params;    // TN_FUNCTION: first parameter record, or null
  char* tag;          // TN_STRUCT, TN_UNION, TN_ENUM: tag name
  char* member_name;  // TN_MEMBER: member name, or null
};
union typenode_data2 {
  std::uintptr_t word;
  long flags;         // TN_FUNCTION: bit 0 set for the prototype form
  typehl* base;       // TN_STRUCT, TN_UNION: base named in a definition, or null
  enumhl* enums;      // TN_ENUM: first enumerator record, or null
  typehl* member_type;  // TN_MEMBER: the member's type list
};
union typenode_data3 {
  std::uintptr_t word;
  typehl* members;    // TN_STRUCT, TN_UNION: list of TN_MEMBER nodes, or null
  pcodehl* width;     // TN_MEMBER: bit-field width expression, or null
};

// Bit 0 of a function node's data2: a parameter list was written.
constexpr long TN_FUNCTION_PROTOTYPE = 1;

struct typenodehl {
  int code;
  typenode_data1 data1;
  typenode_data2 data2;
  typenode_data3 data3;
  typenodehl* next;
  typenodehl* prev;
};

// A type list. `tail` is null whenever `head` is.
struct typehl {
  typenodehl* head;
  typenodehl* tail;
};

// One parameter of a function declarator (made by the grammar).
struct paramhl {
  pcodehl* ident;  // the parameter's H_IDENT node, or null
  typehl* type;
  int is_ellipsis;  // 1 only in the record that stands for ", ..."
  paramhl* next;
};

// One enumerator (made by the grammar).
struct enumhl {
  char* name;
  pcodehl* value;  // constant expression, or null
  enumhl* next;
};

// Per-kind data of a node: 22 machine words, the size of a token value, so a
// whole token value (a pragma record) can be kept in a node. Only H_PRAGMA
// nodes are allocated with all of it; the other kinds get the first two
// words, which is all their members use, so a node is never copied whole.
union hl_data {
  std::uintptr_t words[22];
  struct { char* name; long is_call; } ident;            // H_IDENT
  struct { int ctype; std::uint32_t value; } cnst;       // H_CNST
  struct { char* bytes; long length; } string;           // H_STRING
  struct { char* name; long dot; } member;               // H_MEMBER: dot 1 for '.', 0 for '->'
  struct { hinst* insts; } asm_block;                    // H_ASM
  struct { typehl* types; } type_name;                   // H_SIZEOFTYPE, H_CAST
  struct { char* name; } label;                          // H_LABEL
  struct { long end_line; const char* end_file; } cstmt;  // H_CSTMT: closing brace
  struct { typehl* types; pcodehl* extra; } decl;        // H_DECL
  struct { char* name; } funct;                          // H_FUNCT
  struct { long flags; } ilist;                          // H_ILIST: bit 0 braced
  semantic_value token;                                  // H_PRAGMA
};
static_assert(sizeof(hl_data) == sizeof(semantic_value), "a node must hold a whole token value");

// Bit 0 of an H_ILIST node's flags: the list stood between braces.
constexpr long H_ILIST_BRACED = 1;

struct pcodehl {
  int opcode;
  pcodehl* left;
  pcodehl* right;
  pcodehl* next;  // pre-order thread, set only by the translator
  long line;
  const char* file;  // shared per file name; never freed with the node
  hl_data data;
};

// Allocation helpers of the front end: zero-filled records and text copies;
// running out of memory is the fatal message 101. Texts (hl_alloc,
// hl_strdup) come from std::calloc, as other parts of the compiler free or
// grow them; records of hl_new and syntax-tree nodes come from record
// arenas (compiler/front/record_arena.h). hl_release frees either kind.
void* hl_alloc(std::size_t size);
void* hl_alloc_record(std::size_t size);
template <class T>
T* hl_new() {
  return static_cast<T*>(hl_alloc_record(sizeof(T)));
}
void hl_release(void* record);
char* hl_strdup(const char* text);

// The one stored copy of a file name, shared by every node of that file.
const char* hl_file_name(const char* file);

pcodehl* new_pcodehl(int opcode, pcodehl* left, pcodehl* right, long line, const char* file);
typenodehl* new_typenodehl(int code);
typehl* new_typehl();
typehl* typehl_copy(const typehl* list);
typenodehl* typehl_append(typehl* list, typenodehl* chain);
typenodehl* typehl_insert(typehl* list, typenodehl* chain);
void typehl_free(typehl* list);
void typenodehl_free(typenodehl* node);
void hl_type_free(typehl* list);
void hl_free_ast(pcodehl* node);
// Frees the two subtrees below a list node (a statement, declaration,
// definition or initialiser list) once the translator has read it, and
// detaches them. A child that is itself a node of the same list was passed
// here before, so only its own node is left; the list node itself goes
// with the tree. A long list then holds the syntax tree of its elements
// only until each is translated.
void hl_free_list_elements(pcodehl* list);
void hl_print_ast(const pcodehl* node);
void hl_print_type(const typehl* list);

// Whether the left operand of a node with this operator code is a level
// of nesting of its own: false for the binary operators that group from
// the left (* / % + - << >> < > <= >= == != & ^ | && || and the comma),
// true for every other code.
bool hl_left_operand_nests(int opcode);

// The dump name of an operator code, or null when the code is not one.
const char* hl_opcode_name(int opcode);
