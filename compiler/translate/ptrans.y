/* The translator's second grammar. Its terminals are the syntax tree's
   operator codes, read in pre-order from the threaded tree; every rule
   hands its construct to a handler of trnlayer.h. Empty rules named *_begin
   exist for their actions, which run before the rest of a construct is read
   and reach the symbols to their left through $0, $-1 and $-2. */

%code top {
/* Before the parser's own names: the reporter's and the C scanner's
   declarations use the names that the parser renames. */
#include <cstring>

#include "compiler/front/pcodehl.h"
#include "compiler/front/symtbl.h"
#include "compiler/translate/pcodell.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"
#include "diagnostics/cerror.h"

static void s_report_parse_error(const char* message) {
  /* The reporter turns "syntax error" into its message. The stack fills
     only with a long list (every element of a list of declarations,
     statements or initializers waits on it until the list ends). */
  if (std::strcmp(message, "syntax error") == 0) yyerror("syntax error");
  else post_error(1309, kMaxListElements);
}
}

%code requires {
struct pcodehl;
struct pcodell_t;
struct pcodell_stmt;
struct symbol_t;
struct init_desc;
struct type_param;

/* The value of every grammar symbol. */
struct zz_value {
  pcodehl* node;        /* tokens */
  pcodell_t* tree;      /* expressions and lvalues */
  pcodell_stmt* list;   /* statements, declarations and lists */
  pcodell_stmt* tail;   /* the last element of `list` */
  symbol_t* sym;        /* function_begin, declarator_begin */
  init_desc* init;      /* initialisers */
  long line;            /* compound statements: the closing brace */
  const char* file;
  symbol_t* label_a;    /* loops: the continue label */
  symbol_t* label_b;    /* loops: the break label */
  /* Calls: the argument context. */
  unsigned flags;       /* bit 0 prototyped callee, bit 1 variadic */
  pcodell_t* chain;     /* the argument chain built so far */
  type_param* param;    /* the next declared parameter not yet matched */
  int number;           /* the current argument's position */
  pcodell_t* function;  /* the callee */
};
}

%code {
#include "compiler/translate/ptrans.h"

/* The parser's stacks start with room for 200 entries and double up to
   2097152. Every element of a list and every operator of a chain of binary
   operators (read in pre-order, the operators of `x+x+...+x` all come
   before its first operand) waits on the stack until its operands are
   read, and each of them took at least one token of the module: four
   entries per token of kMaxModuleTokens leave room for whatever nodes the
   syntax tree adds. Deeper input, which the module bounds keep out, would
   be refused with message 1309. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 2097152
static_assert(YYMAXDEPTH >= 4 * kMaxModuleTokens, "a module's chains and lists fit the stack");

static void zzerror(const char* message) { s_report_parse_error(message); }

static zz_value s_empty() {
  zz_value v;
  std::memset(&v, 0, sizeof v);
  return v;
}

/* A list value; the last element is found once, so that appending stays
   linear in the length of the module. */
static zz_value s_list(pcodell_stmt* list) {
  zz_value v = s_empty();
  v.list = list;
  v.tail = list != nullptr ? stmtLast(list) : nullptr;
  return v;
}

static zz_value s_stmt(pcodell_t* tree) { return s_list(tree != nullptr ? stmtCreate(tree) : nullptr); }

/* first followed by second; either may be empty. */
static zz_value s_append(const zz_value& first, const zz_value& second) {
  if (first.list == nullptr) return second;
  if (second.list == nullptr) return first;
  zz_value v = first;
  v.tail->next = second.list;
  second.list->prev = v.tail;
  v.tail = second.tail;
  return v;
}

/* No type of the chain is volatile. */
static bool s_nowhere_volatile(const type_t* t) {
  for (; t != nullptr; t = t->next)
    if (t->is_volatile) return false;
  return true;
}

/* Whether a statement makes no code at all: an empty statement, or the
   value of a named scalar in data memory (on the stack or not) read and
   dropped, where neither the variable nor the access is volatile. */
static bool s_makes_no_code(const pcodell_t* tree) {
  if (tree == nullptr) return false;
  if (tree->opcode == I_NOP) return tree->left == nullptr && tree->right == nullptr;
  const bool scalar_read = (tree->opcode >= I_IND8RAM8 && tree->opcode <= I_IND32RAM8) ||
                           (tree->opcode >= I_IND8RAM16 && tree->opcode <= I_IND32RAM16);
  if (!scalar_read || tree->right != nullptr || !tree->is_rvalue) return false;
  const pcodell_t* address = tree->left;
  if (address == nullptr || address->left != nullptr || address->right != nullptr) return false;
  if (address->opcode != I_IDRAM8 && address->opcode != I_IDRAM16 && address->opcode != I_IDSTK) return false;
  const symbol_t* sym = address->data.expr.var.sym;
  return sym != nullptr && sym->type == VARIABLE && s_nowhere_volatile(sym->data.var.type) &&
         s_nowhere_volatile(tree->type) && s_nowhere_volatile(tree->rvalue_type) &&
         s_nowhere_volatile(address->type);
}

/* A later element of a statement list that is one statement making no code
   (a bare `;`, `{}`, or a plain variable read and dropped) is left out of
   the list, so that a long run of them holds no translated records until
   the code is made. */
static zz_value s_without_codeless(const zz_value& element) {
  const pcodell_stmt* only = element.list;
  if (only == nullptr || only->next != nullptr || !s_makes_no_code(only->tree)) return element;
  stmtFreeList(element.list);
  return s_empty();
}

static zz_value s_tree(pcodell_t* tree) {
  zz_value v = s_empty();
  v.tree = tree;
  return v;
}

#define LINE(n) ((n).node->line)
#define FILE_OF(n) ((n).node->file)
}

%define api.prefix {zz}
%define api.value.type {struct zz_value}
%define api.token.prefix {ZZ_}

%token H_NOP 1000 H_ADD 1001 H_SUB 1002 H_MUL 1003 H_DIV 1004 H_MOD 1005
%token H_PREINC 1006 H_PSTINC 1007 H_MINUS 1008 H_PLUS 1009 H_PREDEC 1010 H_PSTDEC 1011
%token H_INDIR 1012 H_REF 1013 H_INDEX 1014 H_EQ 1015 H_NE 1016 H_LT 1017 H_GT 1018
%token H_LTE 1019 H_GTE 1020 H_LNOT 1021 H_LAND 1022 H_LOR 1023 H_BNOT 1024 H_BAND 1025
%token H_BOR 1026 H_BXOR 1027 H_SHR 1028 H_SHL 1029 H_IF 1030 H_IFE 1031 H_JMP 1032
%token H_CALL 1033 H_SWITCH 1034 H_CASE 1035 H_WHILE 1036 H_DO 1037 H_FORPRE 1038
%token H_FORCOND 1039 H_FORPOST 1040 H_BREAK 1041 H_CONTINUE 1042 H_ELSE 1043 H_RETURN 1044
%token H_DEFAULT 1045 H_ASSIGN 1046 H_MULA 1047 H_DIVA 1048 H_MODA 1049 H_ADDA 1050
%token H_SUBA 1051 H_SHLA 1052 H_SHRA 1053 H_ANDA 1054 H_ORA 1055 H_XORA 1056 H_COMMA 1057
%token H_MEMBER 1058 H_COND 1059 H_CONDSEP 1060 H_IDENT 1061 H_CNST 1062 H_STRING 1063
%token H_ASM 1064 H_SIZEOFEXPR 1065 H_SIZEOFTYPE 1066 H_CAST 1067 H_STMTLST 1068
%token H_LABEL 1069 H_CSTMT 1070 H_DECL 1071 H_DECLLST 1072 H_FUNCT 1073 H_DEF 1074
%token H_DEFLST 1075 H_ARG 1076 H_ILIST 1077 H_PRAGMA 1078

%start translation_unit

%%

translation_unit
  : external_declaration { sPcodeLL = trnPostProcess($1.list); }
  ;

external_declaration
  : external_declaration_list { $$ = $1; }
  | declaration_list { $$ = $1; }
  | function_definition { $$ = $1; }
  | H_PRAGMA { $$ = s_stmt(trnPragma($1.node->data.token.pragma, LINE($1), FILE_OF($1))); }
  ;

external_declaration_list
  : H_DEFLST external_declaration external_declaration {
      $$ = s_append($2, $3);
      hl_free_list_elements($1.node);
    }
  ;

function_begin
  : %empty {
      $$ = s_empty();
      $$.sym = trn_begin_function($0.node->data.funct.name);
      sym_begin_function($$.sym, LINE($0), FILE_OF($0));
    }
  ;

function_body_begin
  : %empty { $$ = s_empty(); trn_begin_function_body(); }
  ;

function_definition
  : H_FUNCT function_begin parameter_declarations function_body_begin compound_statement {
      sym_end_function($2.sym, $5.line, $5.file);
      $$ = s_list(trnFunction($2.sym, $3.list, $5.list, LINE($1), FILE_OF($1), $5.line, $5.file));
    }
  ;

parameter_declarations
  : H_NOP { $$ = s_stmt(trnNop(LINE($1), FILE_OF($1))); }
  | declaration_list { $$ = $1; }
  ;

declaration_list
  : H_DECLLST declaration_list declaration_list {
      $$ = s_append($2, $3);
      hl_free_list_elements($1.node);
    }
  | declaration { $$ = $1; }
  ;

declarator_begin
  : %empty {
      /* $-1 is the H_DECL node, $0 its H_IDENT. */
      $$ = s_empty();
      const pcodehl* decl = $-1.node;
      type_t* type = trnResolveType(decl->data.decl.types, decl->line, decl->file);
      if (!trn_check_illegal_tag_reference(type)) {
        int parameter = trnInFunction() && !trnInFunctionBody() ? 1 : 0;
        $$.sym = trn_declare_sym($0.node->data.ident.name, type, trnResolveSclass(decl->data.decl.types), 0,
                                 parameter, decl->line, decl->file);
      }
    }
  ;

declaration
  : H_DECL H_IDENT declarator_begin initializer {
      $$ = $3.sym != nullptr ? s_list(trnProcessInitializers($3.sym, $4.init)) : s_empty();
    }
  | H_DECL H_NOP {
      pcodell_stmt* list = nullptr;
      if ($1.node->data.decl.types != nullptr) {
        list = trnDeclareType(trnResolveType($1.node->data.decl.types, LINE($1), FILE_OF($1)), LINE($1), FILE_OF($1));
      }
      $$ = list != nullptr ? s_list(list) : s_stmt(trnNop(LINE($1), FILE_OF($1)));
    }
  ;

initializer
  : H_NOP { $$ = s_empty(); }
  | expression { $$ = s_empty(); $$.init = trnInitializerValue($1.tree); }
  | H_ILIST initializer initializer {
      $$ = s_empty();
      $$.init = trnInitializerList($2.init, $3.init, static_cast<int>($1.node->data.ilist.flags & H_ILIST_BRACED));
      hl_free_list_elements($1.node);
    }
  ;

expression
  : H_ADD expression expression { $$ = s_tree(trnAdd($2.tree, $3.tree, 1, LINE($1), FILE_OF($1))); }
  | H_SUB expression expression { $$ = s_tree(trnSub($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_MUL expression expression { $$ = s_tree(trnMul($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_DIV expression expression { $$ = s_tree(trnDiv($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_MOD expression expression { $$ = s_tree(trnMod($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_BAND expression expression { $$ = s_tree(trnBitwiseAnd($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_BOR expression expression { $$ = s_tree(trnBitwiseOr($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_BXOR expression expression { $$ = s_tree(trnBitwiseXor($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_SHL expression expression { $$ = s_tree(trnShiftLeft($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_SHR expression expression { $$ = s_tree(trnShiftRight($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_BNOT expression { $$ = s_tree(trnBitwiseNot($2.tree, LINE($1), FILE_OF($1))); }
  | H_ASSIGN lvalue expression {
      if (trnConfirmLval($2.tree)) {
        $$ = s_tree(trnAssign($2.tree, $3.tree, 1, LINE($1), FILE_OF($1)));
      } else {
        pcodellFreeTree($2.tree);
        $$ = $3;
      }
    }
  | H_ADDA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnAddAssign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_SUBA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnSubAssign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_MULA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnMulAssign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_DIVA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnDivAssign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_MODA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnModAssign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_SHLA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnShiftLeft_assign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_SHRA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnShiftRight_assign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_ANDA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnAndAssign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_ORA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnOrAssign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_XORA lvalue expression { $$ = s_tree(trnConfirmLval($2.tree) ? trnXorAssign($2.tree, $3.tree, LINE($1), FILE_OF($1)) : $3.tree); }
  | H_EQ expression expression { $$ = s_tree(trnEqual($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_NE expression expression { $$ = s_tree(trnNotEqual($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_LT expression expression { $$ = s_tree(trnLessThan($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_LTE expression expression { $$ = s_tree(trnLessThanEqual($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_GT expression expression { $$ = s_tree(trnGreaterThan($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_GTE expression expression { $$ = s_tree(trnGreaterThanEqual($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_LOR expression expression { $$ = s_tree(trn_logical_or($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_LAND expression expression { $$ = s_tree(trnLogicalAnd($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_COND expression H_CONDSEP expression expression {
      $$ = s_tree(trnConditional($2.tree, $4.tree, $5.tree, LINE($1), FILE_OF($1)));
    }
  | H_COMMA expression expression { $$ = s_tree(trnCommaExpression($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | lvalue { $$ = s_tree(trnLvalueToRvalue($1.tree, $1.tree->line, $1.tree->file)); }
  | H_REF lvalue { $$ = s_tree(trnConfirmLval($2.tree) ? trnReference($2.tree, LINE($1), FILE_OF($1)) : $2.tree); }
  | H_LNOT expression { $$ = s_tree(trnLogicalNot($2.tree, LINE($1), FILE_OF($1))); }
  | H_PLUS expression { $$ = s_tree(trnUnaryPlus($2.tree, LINE($1), FILE_OF($1))); }
  | H_MINUS expression { $$ = s_tree(trnUnaryMinus($2.tree, LINE($1), FILE_OF($1))); }
  | H_PREINC lvalue { $$ = s_tree(trnConfirmLval($2.tree) ? trnPreIncrement($2.tree, LINE($1), FILE_OF($1)) : $2.tree); }
  | H_PSTINC lvalue { $$ = s_tree(trnConfirmLval($2.tree) ? trnPostIncrement($2.tree, LINE($1), FILE_OF($1)) : $2.tree); }
  | H_PREDEC lvalue { $$ = s_tree(trnConfirmLval($2.tree) ? trnPreDecrement($2.tree, LINE($1), FILE_OF($1)) : $2.tree); }
  | H_PSTDEC lvalue { $$ = s_tree(trnConfirmLval($2.tree) ? trnPostDecrement($2.tree, LINE($1), FILE_OF($1)) : $2.tree); }
  | H_CAST expression {
      $$ = s_tree(trnCast($2.tree, trnResolveType($1.node->data.type_name.types, LINE($1), FILE_OF($1)), LINE($1), FILE_OF($1)));
    }
  | H_CNST {
      typed_constant c;
      c.type = $1.node->data.cnst.ctype;
      c.value.int32 = $1.node->data.cnst.value;
      $$ = s_tree(trnConstant(c, LINE($1), FILE_OF($1)));
    }
  | H_SIZEOFEXPR expression { $$ = s_tree(trnSizeofExpression($2.tree, LINE($1), FILE_OF($1))); }
  | H_SIZEOFTYPE { $$ = s_tree(trn_sizeof_type($1.node->data.type_name.types, LINE($1), FILE_OF($1))); }
  | H_CALL expression call_begin argument_list { $$ = s_tree(trn_call($2.tree, $4.chain, LINE($1), FILE_OF($1))); }
  ;

lvalue
  : H_IDENT {
      $$ = s_tree(trnIdent($1.node->data.ident.name, 1, static_cast<int>($1.node->data.ident.is_call), LINE($1), FILE_OF($1)));
    }
  | H_INDIR expression { $$ = s_tree(trnIndir($2.tree, LINE($1), FILE_OF($1))); }
  | H_INDEX expression expression { $$ = s_tree(trnIndex($2.tree, $3.tree, LINE($1), FILE_OF($1))); }
  | H_MEMBER expression {
      $$ = s_tree(trnMemberAccess($2.tree, $1.node->data.member.name, static_cast<int>($1.node->data.member.dot),
                                  LINE($1), FILE_OF($1)));
    }
  | H_STRING {
      $$ = s_tree(trnStringLiteral($1.node->data.string.bytes, $1.node->data.string.length, LINE($1), FILE_OF($1)));
    }
  ;

call_begin
  : %empty {
      /* $0 is the called expression. */
      $$ = s_empty();
      const type_t* t = $0.tree != nullptr ? $0.tree->type : nullptr;
      if (t != nullptr && t->type == POINTER_TYPE && t->next != nullptr && t->next->type == FUNCTION_TYPE) {
        $$.flags = (t->next->data.function.is_prototype ? 1u : 0u) | (t->next->data.function.is_ellipsis ? 2u : 0u);
        $$.param = t->next->data.function.params;
        $$.function = $0.tree;
      }
    }
  ;

argument_begin
  : %empty {
      /* $-2 is the previous argument context, $-1 the H_ARG node, $0 the argument. */
      const zz_value& previous = $-2;
      $$ = s_empty();
      $$.number = previous.number + 1;
      int extra_allowed = (previous.flags & 3u) == 1u ? 0 : 1;
      $$.chain = trnArg($0.tree, previous.param, previous.function, $$.number, extra_allowed, LINE($-1), FILE_OF($-1));
      $$.param = previous.param != nullptr ? previous.param->next : nullptr;
      $$.flags = previous.flags;
      $$.function = previous.function;
    }
  ;

argument_list
  : H_ARG expression argument_begin argument_list {
      $$ = $3;
      $$.chain->left = $4.chain;
    }
  | H_NOP {
      /* $0 is the context of the last argument (or of the call). */
      if ($0.param != nullptr) post_error(1203);
      $$ = s_empty();
      $$.chain = trnNop(LINE($1), FILE_OF($1));
    }
  ;

compound_statement
  : block_begin declaration_list statement_list {
      sym_end_block($1.line, $1.file);
      $$ = s_list(trnCompoundStatement($3.list, $2.list));
      $$.line = $1.line;
      $$.file = $1.file;
    }
  | block_begin H_NOP statement_list {
      sym_end_block($1.line, $1.file);
      $$ = s_list(trnCompoundStatement($3.list, nullptr));
      $$.line = $1.line;
      $$.file = $1.file;
    }
  ;

block_begin
  : H_CSTMT {
      $$ = s_empty();
      $$.node = $1.node;
      $$.line = $1.node->data.cstmt.end_line;
      $$.file = $1.node->data.cstmt.end_file;
      sym_begin_block(LINE($1), FILE_OF($1));
    }
  ;

statement_list
  : H_STMTLST statement_list statement {
      $$ = s_append($2, s_without_codeless($3));
      hl_free_list_elements($1.node);
    }
  | statement { $$ = $1; }
  ;

switch_begin
  : %empty { $0.tree = trnSwitchStatementBegin($0.tree, LINE($-1), FILE_OF($-1)); $$ = s_empty(); }
  ;

while_begin
  : %empty { $$ = s_empty(); trnEnterLoopStatement("while", &$$.label_a, &$$.label_b); }
  ;

do_begin
  : %empty { $$ = s_empty(); trnEnterLoopStatement("do", &$$.label_a, &$$.label_b); }
  ;

for_begin
  : %empty { $$ = s_empty(); trnEnterLoopStatement("for", &$$.label_a, &$$.label_b); }
  ;

statement
  : compound_statement { $$ = $1; }
  | H_ASM { $$ = s_stmt(trnAssembly($1.node->data.asm_block.insts)); }
  | expression { $$ = s_stmt($1.tree); }
  | H_NOP { $$ = s_stmt(trnNop(LINE($1), FILE_OF($1))); }
  | H_PRAGMA { $$ = s_stmt(trnPragma($1.node->data.token.pragma, LINE($1), FILE_OF($1))); }
  | H_IF expression statement { $$ = s_list(trnIfStatement($2.tree, $3.list, LINE($1), FILE_OF($1))); }
  | H_IFE expression H_ELSE statement statement {
      $$ = s_list(trnIfElseStatement($2.tree, $4.list, $5.list, LINE($1), FILE_OF($1), LINE($3), FILE_OF($3)));
    }
  | H_JMP H_IDENT { $$ = s_list(trnJumpStatement($2.node->data.ident.name, LINE($1), FILE_OF($1))); }
  | H_SWITCH expression switch_begin statement {
      $$ = s_list(trnSwitchStatementEnd($2.tree, $4.list, LINE($1), FILE_OF($1)));
    }
  | H_WHILE while_begin expression statement {
      $$ = s_list(trnWhileStatement($3.tree, $4.list, $2.label_a, $2.label_b, LINE($1), FILE_OF($1)));
    }
  | H_DO do_begin expression statement {
      $$ = s_list(trnDoWhileStatement($3.tree, $4.list, $2.label_a, $2.label_b, $3.tree->line, $3.tree->file));
    }
  | H_FORPRE opt_expression for_begin H_FORCOND opt_expression H_FORPOST opt_expression statement {
      $$ = s_list(trnForStatement($2.tree, $5.tree, $7.tree, $8.list, $3.label_a, $3.label_b, LINE($1), FILE_OF($1)));
    }
  | H_RETURN H_NOP { $$ = s_list(trnReturnStatement(nullptr, LINE($1), FILE_OF($1))); }
  | H_RETURN expression { $$ = s_list(trnReturnStatement($2.tree, LINE($1), FILE_OF($1))); }
  | H_BREAK { $$ = s_list(trnBreakStatement(LINE($1), FILE_OF($1))); }
  | H_CONTINUE { $$ = s_list(trnContinueStatement(LINE($1), FILE_OF($1))); }
  | H_LABEL statement { $$ = s_list(trnLabel($1.node->data.label.name, $2.list, LINE($1), FILE_OF($1))); }
  | H_CASE expression statement { $$ = s_list(trnCaseStatement($2.tree, $3.list, LINE($1), FILE_OF($1))); }
  | H_DEFAULT statement { $$ = s_list(trnDefaultStatement($2.list, LINE($1), FILE_OF($1))); }
  ;

opt_expression
  : expression { $$ = $1; }
  | H_NOP { $$ = s_empty(); }
  ;

%%

#define SAME_CODE(name) static_assert(static_cast<int>(ZZ_##name) == static_cast<int>(name), "token code of " #name);
SAME_CODE(H_NOP) SAME_CODE(H_ADD) SAME_CODE(H_SUB) SAME_CODE(H_MUL) SAME_CODE(H_DIV) SAME_CODE(H_MOD)
SAME_CODE(H_PREINC) SAME_CODE(H_PSTINC) SAME_CODE(H_MINUS) SAME_CODE(H_PLUS) SAME_CODE(H_PREDEC)
SAME_CODE(H_PSTDEC) SAME_CODE(H_INDIR) SAME_CODE(H_REF) SAME_CODE(H_INDEX) SAME_CODE(H_EQ) SAME_CODE(H_NE)
SAME_CODE(H_LT) SAME_CODE(H_GT) SAME_CODE(H_LTE) SAME_CODE(H_GTE) SAME_CODE(H_LNOT) SAME_CODE(H_LAND)
SAME_CODE(H_LOR) SAME_CODE(H_BNOT) SAME_CODE(H_BAND) SAME_CODE(H_BOR) SAME_CODE(H_BXOR) SAME_CODE(H_SHR)
SAME_CODE(H_SHL) SAME_CODE(H_IF) SAME_CODE(H_IFE) SAME_CODE(H_JMP) SAME_CODE(H_CALL) SAME_CODE(H_SWITCH)
SAME_CODE(H_CASE) SAME_CODE(H_WHILE) SAME_CODE(H_DO) SAME_CODE(H_FORPRE) SAME_CODE(H_FORCOND)
SAME_CODE(H_FORPOST) SAME_CODE(H_BREAK) SAME_CODE(H_CONTINUE) SAME_CODE(H_ELSE) SAME_CODE(H_RETURN)
SAME_CODE(H_DEFAULT) SAME_CODE(H_ASSIGN) SAME_CODE(H_MULA) SAME_CODE(H_DIVA) SAME_CODE(H_MODA)
SAME_CODE(H_ADDA) SAME_CODE(H_SUBA) SAME_CODE(H_SHLA) SAME_CODE(H_SHRA) SAME_CODE(H_ANDA) SAME_CODE(H_ORA)
SAME_CODE(H_XORA) SAME_CODE(H_COMMA) SAME_CODE(H_MEMBER) SAME_CODE(H_COND) SAME_CODE(H_CONDSEP)
SAME_CODE(H_IDENT) SAME_CODE(H_CNST) SAME_CODE(H_STRING) SAME_CODE(H_ASM) SAME_CODE(H_SIZEOFEXPR)
SAME_CODE(H_SIZEOFTYPE) SAME_CODE(H_CAST) SAME_CODE(H_STMTLST) SAME_CODE(H_LABEL) SAME_CODE(H_CSTMT)
SAME_CODE(H_DECL) SAME_CODE(H_DECLLST) SAME_CODE(H_FUNCT) SAME_CODE(H_DEF) SAME_CODE(H_DEFLST)
SAME_CODE(H_ARG) SAME_CODE(H_ILIST) SAME_CODE(H_PRAGMA)
