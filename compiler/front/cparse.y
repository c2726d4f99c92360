/* The C grammar of the compiler programs. Its actions build the high-level
   syntax tree through the constructors of the syntax-tree module; typedef
   scopes opened and closed at braces tell the scanner which identifiers are
   typedef names. The grammar has no error productions: the first syntax
   error ends the parse. */

%code top {
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compiler/front/asm.h"
#include "compiler/front/cparse.h"
#include "compiler/front/front_services.h"
#include "compiler/front/interhl.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/scan.h"
#include "compiler/front/symtbl.h"

// Stacks of 200 entries at first, doubled when full, at most 32768. A
// nesting level takes at most eight entries as a statement (a for
// statement) and far fewer than sixteen as an expression, so statements
// nested kMaxStatementDepth deep around an expression nested
// kMaxExpressionDepth deep still fit, and the translator's own bound on
// expressions is the one met first. A full stack is refused with the
// limit of whatever fills it (s_parser_message).
#define YYINITDEPTH 200
#define YYMAXDEPTH 32768

// The generated parser runs under its own name; yyparse below reports every
// way of giving up as 1.
#define yyparse s_generated_parse

// The parser's two messages, in the words the reporter expects. The state
// stack (the generated parser's yyss to yyssp, in scope wherever it writes
// a message) tells what filled it.
#define YY_(message) s_parser_message(message, yyss, yyssp)
template <class State>
static const char* s_parser_message(const char* message, const State* bottom, const State* top);

static void s_report_parse_error(const char* message);
#define yyerror s_report_parse_error

// Position of a node made by a reduction: the scanner's current position.
#define POS yylineno, fe_current_file()

static pcodehl* ast = nullptr;

// Labelled statements whose statement is being parsed: they nest like
// statements, though no token of theirs tells them from an expression's on
// the parser's stack.
static int s_open_labels = 0;

// In-line assembly instructions of the module so far.
static long s_inline_instructions = 0;

// Tokens the parser has read from the module so far, and of those, the
// tokens of function bodies.
static long s_module_tokens = 0;
static long s_function_tokens = 0;

// Braces open around the scanner's place, and whether the outermost opened
// a function body: at file scope a brace right after a closing parenthesis
// does (a declarator's parameter list ends there); one after `=` opens an
// initializer and one after a tag's name a member list.
static int s_brace_depth = 0;
static bool s_in_function = false;
static int s_previous_token = 0;

// The scanner's next token, counted against kMaxModuleTokens and, in a
// function body, kMaxFunctionTokens. Past a bound the run ends here: the
// syntax tree of what is left would only grow the memory of a module that
// is refused.
static int s_counted_token() {
  const int token = yylex();
  if (token <= 0) return token;
  if (token == '{' && s_brace_depth++ == 0) s_in_function = s_previous_token == ')';
  const bool in_function = s_in_function;
  if (token == '}' && s_brace_depth > 0 && --s_brace_depth == 0) s_in_function = false;
  s_previous_token = token;
  if (++s_module_tokens > kMaxModuleTokens) {
    post_error(1312, kMaxModuleTokens);
    throw RunAbandoned();
  }
  if (in_function && ++s_function_tokens > kMaxFunctionTokens) {
    post_error(1313, kMaxFunctionTokens);
    throw RunAbandoned();
  }
  return token;
}
#define yylex s_counted_token

static pcodehl* s_nop() { return new_pcodehl(H_NOP, nullptr, nullptr, POS); }

// A new type list holding one node.
static typehl* s_list1(typenodehl* node) {
  typehl* list = new_typehl();
  typehl_insert(list, node);
  return list;
}

// Appends the nodes of `tail` to `list`; the record of `tail` is released.
static typehl* s_join(typehl* list, typehl* tail) {
  if (tail != nullptr) {
    typehl_append(list, tail->head);
    hl_release(tail);
  }
  return list;
}

// A list of parameters, enumerators or members past kMaxListElements is
// refused (message 1309), once, and ends the parse: its elements would
// only fill memory.
static bool s_list_too_long(long count) {
  if (count <= kMaxListElements) return false;
  post_error(1309, kMaxListElements);
  return true;
}

// The last record of a chain linked through `next` (null for none).
template <class Record>
static Record* s_last(Record* chain) {
  if (chain != nullptr)
    while (chain->next != nullptr) chain = chain->next;
  return chain;
}

static typenodehl* s_pointer() { return new_typenodehl(TN_POINTER); }

static paramhl* s_param(pcodehl* ident, typehl* type) {
  paramhl* param = hl_new<paramhl>();
  param->ident = ident;
  param->type = type;
  return param;
}

static typenodehl* s_enum_node(char* tag, enumhl* enums) {
  typenodehl* node = new_typenodehl(TN_ENUM);
  node->data1.tag = tag;
  node->data2.enums = enums;
  return node;
}

static enumhl* s_enumerator(char* name, pcodehl* value) {
  enumhl* e = hl_new<enumhl>();
  e->name = name;
  e->value = value;
  return e;
}

// Every function definition is the declaration of the function followed by
// its definition.
static pcodehl* s_function(typehl* specifiers, semantic_value declarator, pcodehl* body) {
  pcodehl* ident = declarator.dtor.ident;
  long line = ident->line;
  const char* file = ident->file;
  pcodehl* def = function_definition(specifiers, declarator.dtor.types, ident->data.ident.name,
                                     body, line, file);
  pcodehl* decl = new_declaring_list(specifiers, ident, declarator.dtor.types, s_nop());
  return new_pcodehl(H_DEFLST, decl, def, line, file);
}
}

%define api.value.type {union semantic_value}
%define api.token.prefix {GRAMMAR_}
%expect 2

%token TK_INTEGER_CONSTANT 257
%token TK_FLOATING_CONSTANT 258
%token TK_IDENTIFIER 259
%token TK_STRING_LITERAL 260
%token TK_SIZEOF 261
%token TK_ARROW 262
%token TK_INCREMENT 263
%token TK_DECREMENT 264
%token TK_SHIFT_LEFT 265
%token TK_SHIFT_RIGHT 266
%token TK_LESS_EQUAL 267
%token TK_GREATER_EQUAL 268
%token TK_EQUAL 269
%token TK_NOT_EQUAL 270
%token TK_LOGICAL_AND 271
%token TK_LOGICAL_OR 272
%token TK_MUL_ASSIGN 273
%token TK_DIV_ASSIGN 274
%token TK_MOD_ASSIGN 275
%token TK_ADD_ASSIGN 276
%token TK_SUB_ASSIGN 277
%token TK_SHL_ASSIGN 278
%token TK_SHR_ASSIGN 279
%token TK_AND_ASSIGN 280
%token TK_XOR_ASSIGN 281
%token TK_OR_ASSIGN 282
%token TK_TYPEDEF 284
%token TK_EXTERN 285
%token TK_STATIC 286
%token TK_AUTO 287
%token TK_REGISTER 288
%token TK_CHAR 289
%token TK_SHORT 290
%token TK_INT 291
%token TK_LONG 292
%token TK_SIGNED 293
%token TK_UNSIGNED 294
%token TK_FLOAT 295
%token TK_DOUBLE 296
%token TK_CONST 297
%token TK_VOLATILE 298
%token TK_VOID 299
%token TK_STRUCT 300
%token TK_UNION 301
%token TK_ENUM 302
%token TK_ELLIPSIS 303
%token TK_CASE 304
%token TK_DEFAULT 305
%token TK_IF 306
%token TK_SWITCH 307
%token TK_WHILE 308
%token TK_DO 309
%token TK_FOR 310
%token TK_GOTO 311
%token TK_CONTINUE 312
%token TK_BREAK 313
%token TK_RETURN 314
%token TK_ELSE 315
%token TK_OVERLAY 316
%token TK_TYPEDEF_NAME 700
%token TK_NEAR 806
%token TK_FAR 807
%token TK_RAM 808
%token TK_ROM 809
%token TK_ASM_BEGIN 900
%token TK_ASM_END 901
%token TK_ASM_MNEMONIC 902
%token TK_ASM_LABEL 903
%token TK_PRAGMA 1000

%start translation_unit

%%

constant
  : TK_INTEGER_CONSTANT { $$ = $1; }
  | TK_FLOATING_CONSTANT { $$ = $1; }
  ;

string_literal_list
  : TK_STRING_LITERAL { $$ = $1; }
  | string_literal_list TK_STRING_LITERAL {
      $$ = $1;
      // A list already longer than any literal may be is refused in full
      // where it ends: what follows would add nothing but memory.
      if ($1.str.length <= kMaxStringLiteralBytes) {
        std::size_t total = static_cast<std::size_t>($1.str.length + $2.str.length);
        char* bytes = static_cast<char*>(std::realloc($1.str.bytes, total + 1));
        if (bytes == nullptr) fe_out_of_memory();
        std::memcpy(bytes + $1.str.length, $2.str.bytes, static_cast<std::size_t>($2.str.length));
        bytes[total] = '\0';
        $$.str.bytes = bytes;
        $$.str.length = static_cast<long>(total);
      }
      hl_release($2.str.bytes);
    }
  ;

primary_expression
  : TK_IDENTIFIER { $$.node = identifier($1.name.text, POS); }
  | constant { $$.node = constant_primary_expression($1.cnst.ctype, $1.cnst.value, POS); }
  | string_literal_list {
      if ($1.str.length > kMaxStringLiteralBytes) post_error(1308, static_cast<int>(kMaxStringLiteralBytes));
      $$.node = string_literal_expression($1.str.bytes, $1.str.length, POS);
    }
  | '(' comma_expression ')' { $$ = $2; }
  ;

postfix_expression
  : primary_expression { $$ = $1; }
  | postfix_expression '[' comma_expression ']' { $$.node = index_expression($1.node, $3.node, POS); }
  | postfix_expression '(' ')' { $$.node = call_expression($1.node, s_nop(), POS); }
  | postfix_expression '(' argument_expression_list ')' { $$.node = call_expression($1.node, $3.node, POS); }
  | postfix_expression '.' member_name { $$.node = member_access_expression($1.node, $3.name.text, 1, POS); }
  | postfix_expression TK_ARROW member_name { $$.node = member_access_expression($1.node, $3.name.text, 0, POS); }
  | postfix_expression TK_INCREMENT { $$.node = post_increment_expression($1.node, POS); }
  | postfix_expression TK_DECREMENT { $$.node = post_decrement_expression($1.node, POS); }
  ;

member_name
  : TK_IDENTIFIER { $$ = $1; }
  | TK_TYPEDEF_NAME { $$ = $1; }
  ;

argument_expression_list
  : assignment_expression {
      $$.arg_list.first = argument_expression(nullptr, $1.node, POS);
      $$.arg_list.last = $$.arg_list.first;
    }
  | argument_expression_list ',' assignment_expression {
      // Appended after the last argument, whose right operand is the end.
      argument_expression($1.arg_list.last, $3.node, POS);
      $$ = $1;
      $$.arg_list.last = $1.arg_list.last->right;
    }
  ;

unary_expression
  : postfix_expression { $$ = $1; }
  | TK_INCREMENT unary_expression { $$.node = pre_increment_expression($2.node, POS); }
  | TK_DECREMENT unary_expression { $$.node = pre_decrement_expression($2.node, POS); }
  | unary_operator cast_expression { $$.node = unary_expression($2.node, $1.code, POS); }
  | TK_SIZEOF unary_expression { $$.node = sizeof_expression_expression($2.node, POS); }
  | TK_SIZEOF '(' type_name ')' { $$.node = sizeof_type_expression($3.types, POS); }
  ;

unary_operator
  : '&' { $$.code = '&'; }
  | '*' { $$.code = '*'; }
  | '+' { $$.code = '+'; }
  | '-' { $$.code = '-'; }
  | '~' { $$.code = '~'; }
  | '!' { $$.code = '!'; }
  ;

cast_expression
  : unary_expression { $$ = $1; }
  | '(' type_name ')' cast_expression { $$.node = explicit_cast_expression($4.node, $2.types, POS); }
  ;

multiplicative_expression
  : cast_expression { $$ = $1; }
  | multiplicative_expression '*' cast_expression { $$.node = multiplicative_expression($1.node, $3.node, '*', POS); }
  | multiplicative_expression '/' cast_expression { $$.node = multiplicative_expression($1.node, $3.node, '/', POS); }
  | multiplicative_expression '%' cast_expression { $$.node = multiplicative_expression($1.node, $3.node, '%', POS); }
  ;

additive_expression
  : multiplicative_expression { $$ = $1; }
  | additive_expression '+' multiplicative_expression { $$.node = additive_expression($1.node, $3.node, '+', POS); }
  | additive_expression '-' multiplicative_expression { $$.node = additive_expression($1.node, $3.node, '-', POS); }
  ;

shift_expression
  : additive_expression { $$ = $1; }
  | shift_expression TK_SHIFT_LEFT additive_expression { $$.node = shift_expression($1.node, $3.node, TK_SHIFT_LEFT, POS); }
  | shift_expression TK_SHIFT_RIGHT additive_expression { $$.node = shift_expression($1.node, $3.node, TK_SHIFT_RIGHT, POS); }
  ;

relational_expression
  : shift_expression { $$ = $1; }
  | relational_expression '<' shift_expression { $$.node = comparison_expression($1.node, $3.node, '<', POS); }
  | relational_expression '>' shift_expression { $$.node = comparison_expression($1.node, $3.node, '>', POS); }
  | relational_expression TK_LESS_EQUAL shift_expression { $$.node = comparison_expression($1.node, $3.node, TK_LESS_EQUAL, POS); }
  | relational_expression TK_GREATER_EQUAL shift_expression { $$.node = comparison_expression($1.node, $3.node, TK_GREATER_EQUAL, POS); }
  ;

equality_expression
  : relational_expression { $$ = $1; }
  | equality_expression TK_EQUAL relational_expression { $$.node = comparison_expression($1.node, $3.node, TK_EQUAL, POS); }
  | equality_expression TK_NOT_EQUAL relational_expression { $$.node = comparison_expression($1.node, $3.node, TK_NOT_EQUAL, POS); }
  ;

and_expression
  : equality_expression { $$ = $1; }
  | and_expression '&' equality_expression { $$.node = binary_bitwise_expression($1.node, $3.node, '&', POS); }
  ;

exclusive_or_expression
  : and_expression { $$ = $1; }
  | exclusive_or_expression '^' and_expression { $$.node = binary_bitwise_expression($1.node, $3.node, '^', POS); }
  ;

inclusive_or_expression
  : exclusive_or_expression { $$ = $1; }
  | inclusive_or_expression '|' exclusive_or_expression { $$.node = binary_bitwise_expression($1.node, $3.node, '|', POS); }
  ;

logical_and_expression
  : inclusive_or_expression { $$ = $1; }
  | logical_and_expression TK_LOGICAL_AND inclusive_or_expression { $$.node = logical_expression($1.node, $3.node, TK_LOGICAL_AND, POS); }
  ;

logical_or_expression
  : logical_and_expression { $$ = $1; }
  | logical_or_expression TK_LOGICAL_OR logical_and_expression { $$.node = logical_expression($1.node, $3.node, TK_LOGICAL_OR, POS); }
  ;

conditional_expression
  : logical_or_expression { $$ = $1; }
  | logical_or_expression '?' comma_expression ':' conditional_expression { $$.node = conditional_expression($1.node, $3.node, $5.node, POS); }
  ;

assignment_expression
  : conditional_expression { $$ = $1; }
  | unary_expression assignment_operator assignment_expression { $$.node = assignment_expression($1.node, $3.node, $2.code, POS); }
  ;

assignment_operator
  : '=' { $$.code = '='; }
  | TK_MUL_ASSIGN { $$.code = TK_MUL_ASSIGN; }
  | TK_DIV_ASSIGN { $$.code = TK_DIV_ASSIGN; }
  | TK_MOD_ASSIGN { $$.code = TK_MOD_ASSIGN; }
  | TK_ADD_ASSIGN { $$.code = TK_ADD_ASSIGN; }
  | TK_SUB_ASSIGN { $$.code = TK_SUB_ASSIGN; }
  | TK_SHL_ASSIGN { $$.code = TK_SHL_ASSIGN; }
  | TK_SHR_ASSIGN { $$.code = TK_SHR_ASSIGN; }
  | TK_AND_ASSIGN { $$.code = TK_AND_ASSIGN; }
  | TK_XOR_ASSIGN { $$.code = TK_XOR_ASSIGN; }
  | TK_OR_ASSIGN { $$.code = TK_OR_ASSIGN; }
  ;

comma_expression
  : assignment_expression { $$ = $1; }
  | comma_expression ',' assignment_expression { $$.node = comma_expression($1.node, $3.node, POS); }
  ;

constant_expression
  : conditional_expression { $$.node = constant_expression($1.node, POS); }
  ;

comma_expression_opt
  : %empty { $$.node = s_nop(); }
  | comma_expression { $$ = $1; }
  ;

statement
  : labeled_statement { $$ = $1; }
  | compound_statement { $$ = $1; }
  | expression_statement { $$ = $1; }
  | selection_statement { $$ = $1; }
  | iteration_statement { $$ = $1; }
  | jump_statement { $$ = $1; }
  | asm_statement { $$ = $1; }
  | pragma_statement { $$ = $1; }
  ;

pragma_statement
  : TK_PRAGMA {
      pcodehl* node = new_pcodehl(H_PRAGMA, nullptr, nullptr, $1.pragma.line,
                                  $1.pragma.file);
      node->data.token = $1;
      $$.node = node;
    }
  ;

labeled_statement
  : identifier_or_typedef_name { $$.line = yylineno; ++s_open_labels; } ':' statement
      {
        $$.node = label_statement($4.node, $1.name.text, $2.line, fe_current_file());
        --s_open_labels;
      }
  | TK_CASE { $$.line = yylineno; } constant_expression ':' statement
      { $$.node = case_label_statement($5.node, $3.node, $2.line, fe_current_file()); }
  | TK_DEFAULT { $$.line = yylineno; } ':' statement
      { $$.node = default_label_statement($4.node, $2.line, fe_current_file()); }
  ;

compound_statement
  : block_begin '}' {
      $$.node = compound_statement(nullptr, nullptr, $1.pos.line, $1.pos.file, POS);
      exit_typedef_scope();
    }
  | block_begin declaration_list '}' {
      $$.node = compound_statement($2.node, nullptr, $1.pos.line, $1.pos.file, POS);
      exit_typedef_scope();
    }
  | block_begin statement_list '}' {
      $$.node = compound_statement(nullptr, $2.node, $1.pos.line, $1.pos.file, POS);
      exit_typedef_scope();
    }
  | block_begin declaration_list statement_list '}' {
      $$.node = compound_statement($2.node, $3.node, $1.pos.line, $1.pos.file, POS);
      exit_typedef_scope();
    }
  ;

block_begin
  : '{' {
      $$.pos.line = yylineno;
      $$.pos.file = hl_file_name(fe_current_file());
      enter_typedef_scope();
    }
  ;

declaration_list
  : declaration { $$ = $1; }
  | declaration_list declaration { $$.node = declaration_list($1.node, $2.node); }
  ;

statement_list
  : statement { $$ = $1; }
  | statement_list statement { $$.node = pcodehl_head_list(H_STMTLST, $2.node, $1.node, POS); }
  ;

expression_statement
  : comma_expression_opt ';' { $$ = $1; }
  ;

selection_statement
  : TK_IF '(' comma_expression ')' statement
      { $$.node = if_statement($3.node, $5.node, $3.node->line, $3.node->file); }
  | TK_IF '(' comma_expression ')' statement TK_ELSE { $$.line = yylineno; } statement
      { $$.node = if_else_statement($3.node, $5.node, $8.node, $3.node->line, $3.node->file, $7.line, fe_current_file()); }
  | TK_SWITCH { $$.line = yylineno; } '(' comma_expression ')' statement
      { $$.node = switch_statement($4.node, $6.node, $2.line, fe_current_file()); }
  ;

iteration_statement
  : TK_WHILE { $$.line = yylineno; } '(' comma_expression ')' statement
      { $$.node = while_statement($4.node, $6.node, $2.line, fe_current_file()); }
  | TK_DO { $$.line = yylineno; } statement TK_WHILE '(' comma_expression ')' ';'
      { $$.node = do_statement($6.node, $3.node, $2.line, fe_current_file()); }
  | TK_FOR { $$.line = yylineno; } '(' comma_expression_opt ';' comma_expression_opt ';' comma_expression_opt ')' statement
      { $$.node = for_statement($4.node, $6.node, $8.node, $10.node, $2.line, fe_current_file()); }
  ;

jump_statement
  : TK_GOTO identifier_or_typedef_name ';' { $$.node = goto_statement($2.name.text, POS); }
  | TK_CONTINUE ';' { $$.node = continue_statement(POS); }
  | TK_BREAK ';' { $$.node = break_statement(POS); }
  | TK_RETURN comma_expression_opt ';' { $$.node = return_statement($2.node, POS); }
  ;

asm_statement
  : TK_ASM_BEGIN asm_line_list_opt TK_ASM_END {
      if ($2.insts == nullptr) {
        $$.node = s_nop();
      } else {
        $$.node = new_pcodehl(H_ASM, nullptr, nullptr, POS);
        $$.node->data.asm_block.insts = $2.insts;
      }
    }
  ;

asm_line_list_opt
  : asm_line_list { $$ = $1; }
  | %empty { $$.insts = nullptr; }
  ;

asm_line_list
  : asm_line_list asm_line {
      $$ = $1;
      if ($2.insts != nullptr) {
        if ($1.insts == nullptr) $$.inst_list.first = $2.insts;
        else $1.inst_list.last->next = $2.insts;
        $$.inst_list.last = s_last($2.insts);
      }
    }
  | asm_line { $$ = $1; $$.inst_list.last = s_last($1.insts); }
  ;

asm_line
  : TK_ASM_MNEMONIC asm_operand_list_opt {
      // Past the bound the lines are refused once and no longer kept.
      if (++s_inline_instructions == kMaxInlineInstructions + 1) post_error(1310, kMaxInlineInstructions);
      if (s_inline_instructions > kMaxInlineInstructions) $$.insts = nullptr;
      else $$.insts = asmInstruction($1.mnemonic.text, $2.operands, $1.mnemonic.line, $1.mnemonic.file);
    }
  | TK_ASM_LABEL { $$.insts = asmLabel($1.name.text, POS); }
  ;

asm_operand_list_opt
  : asm_operand_list { $$ = $1; }
  | %empty { $$.operands = nullptr; }
  ;

asm_operand_list
  : asm_operand_list ',' asm_operand {
      $$ = $1;
      $1.operand_list.last->next = $3.operands;
      $$.operand_list.last = s_last($3.operands);
    }
  | asm_operand { $$ = $1; $$.operand_list.last = s_last($1.operands); }
  ;

asm_operand
  : constant_expression {
      hoperand* operand = hl_new<hoperand>();
      resolve_asm_constant_expression(operand, $1.node);
      $$.operands = operand;
    }
  ;

declaration
  : sue_declaration_specifier ';' { $$.node = sue_specifier($1.types, POS); }
  | sue_type_specifier ';' { $$.node = sue_specifier($1.types, POS); }
  | declaring_list ';' { $$.node = $1.decl.list; }
  | implicit_int_declaring_list ';' { $$.node = $1.decl.list; }
  ;

implicit_int_declaring_list
  : storage_qualifier_list identifier_declarator initializer_opt {
      $$.decl.list = new_declaring_list($1.types, $2.dtor.ident, $2.dtor.types, $3.node);
      $$.decl.spec = $1.types;
    }
  | type_qualifier_list identifier_declarator initializer_opt {
      $$.decl.list = new_declaring_list($1.types, $2.dtor.ident, $2.dtor.types, $3.node);
      $$.decl.spec = $1.types;
    }
  | implicit_int_declaring_list ',' identifier_declarator initializer_opt {
      $$.decl.list = declaring_list($1.decl.list, $1.decl.spec, $3.dtor.ident, $3.dtor.types, $4.node);
      $$.decl.spec = $1.decl.spec;
    }
  ;

declaring_list
  : declaration_specifier declarator initializer_opt {
      $$.decl.list = new_declaring_list($1.types, $2.dtor.ident, $2.dtor.types, $3.node);
      $$.decl.spec = $1.types;
    }
  | type_specifier declarator initializer_opt {
      $$.decl.list = new_declaring_list($1.types, $2.dtor.ident, $2.dtor.types, $3.node);
      $$.decl.spec = $1.types;
    }
  | declaring_list ',' declarator initializer_opt {
      $$.decl.list = declaring_list($1.decl.list, $1.decl.spec, $3.dtor.ident, $3.dtor.types, $4.node);
      $$.decl.spec = $1.decl.spec;
    }
  ;

declaration_specifier
  : basic_declaration_specifier { $$ = $1; }
  | sue_declaration_specifier { $$ = $1; }
  | typedef_declaration_specifier { $$ = $1; }
  ;

type_specifier
  : basic_type_specifier { $$ = $1; }
  | sue_type_specifier { $$ = $1; }
  | typedef_type_specifier { $$ = $1; }
  ;

storage_qualifier_list
  : storage_class { $$.types = s_list1($1.tnode); }
  | type_qualifier_list storage_class { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  | storage_qualifier_list declaration_qualifier { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  ;

type_qualifier_list
  : type_qualifier { $$.types = s_list1($1.tnode); }
  | type_qualifier_list type_qualifier { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  ;

declaration_qualifier
  : storage_class { $$ = $1; }
  | type_qualifier { $$ = $1; }
  ;

type_qualifier
  : TK_CONST { $$.tnode = new_typenodehl(TN_CONST); }
  | TK_VOLATILE { $$.tnode = new_typenodehl(TN_VOLATILE); }
  | TK_RAM { $$.tnode = new_typenodehl(TN_RAM); }
  | TK_ROM { $$.tnode = new_typenodehl(TN_ROM); }
  | TK_NEAR { $$.tnode = new_typenodehl(TN_NEAR); }
  | TK_FAR { $$.tnode = new_typenodehl(TN_FAR); }
  ;

basic_declaration_specifier
  : storage_qualifier_list basic_type_name { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  | basic_type_specifier storage_class { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  | basic_declaration_specifier declaration_qualifier { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  | basic_declaration_specifier basic_type_name { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  ;

basic_type_specifier
  : basic_type_name { $$.types = s_list1($1.tnode); }
  | type_qualifier_list basic_type_name { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  | basic_type_specifier type_qualifier { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  | basic_type_specifier basic_type_name { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  ;

sue_declaration_specifier
  : storage_qualifier_list sue_type { $$.types = s_join($1.types, $2.types); }
  | sue_type_specifier storage_class { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  | sue_declaration_specifier declaration_qualifier { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  ;

sue_type_specifier
  : sue_type { $$ = $1; }
  | type_qualifier_list sue_type { $$.types = s_join($1.types, $2.types); }
  | sue_type_specifier type_qualifier { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  ;

typedef_declaration_specifier
  : typedef_type_specifier storage_class { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  | storage_qualifier_list TK_TYPEDEF_NAME { $$.types = s_join($1.types, typehl_copy($2.name.types)); }
  | typedef_declaration_specifier declaration_qualifier { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  ;

typedef_type_specifier
  : TK_TYPEDEF_NAME { $$.types = typehl_copy($1.name.types); }
  | type_qualifier_list TK_TYPEDEF_NAME { $$.types = s_join($1.types, typehl_copy($2.name.types)); }
  | typedef_type_specifier type_qualifier { typehl_append($1.types, $2.tnode); $$.types = $1.types; }
  ;

storage_class
  : TK_TYPEDEF { $$.tnode = new_typenodehl(TN_TYPEDEF); }
  | TK_EXTERN { $$.tnode = new_typenodehl(TN_EXTERN); }
  | TK_STATIC { $$.tnode = new_typenodehl(TN_STATIC); }
  | TK_OVERLAY { $$.tnode = new_typenodehl(TN_OVERLAY); }
  | TK_AUTO { $$.tnode = new_typenodehl(TN_AUTO); }
  | TK_REGISTER { $$.tnode = new_typenodehl(TN_REGISTER); }
  ;

basic_type_name
  : TK_INT { $$.tnode = new_typenodehl(TN_INT); }
  | TK_CHAR { $$.tnode = new_typenodehl(TN_CHAR); }
  | TK_SHORT { $$.tnode = new_typenodehl(TN_SHORT); }
  | TK_LONG { $$.tnode = new_typenodehl(TN_LONG); }
  | TK_FLOAT { $$.tnode = new_typenodehl(TN_FLOAT); }
  | TK_DOUBLE { $$.tnode = new_typenodehl(TN_DOUBLE); }
  | TK_SIGNED { $$.tnode = new_typenodehl(TN_SIGNED); }
  | TK_UNSIGNED { $$.tnode = new_typenodehl(TN_UNSIGNED); }
  | TK_VOID { $$.tnode = new_typenodehl(TN_VOID); }
  ;

sue_type
  : aggregate_specifier { $$ = $1; }
  | enum_specifier { $$.types = s_list1($1.tnode); }
  ;

aggregate_specifier
  : aggregate_key '{' member_declaration_list '}'
      { $$.types = aggregate_name($1.code, nullptr, $3.types, nullptr); }
  | aggregate_key identifier_or_typedef_name aggregate_base_opt '{' member_declaration_list '}'
      { $$.types = aggregate_name($1.code, $2.name.text, $5.types, $3.types); }
  | aggregate_key identifier_or_typedef_name
      { $$.types = aggregate_name($1.code, $2.name.text, nullptr, nullptr); }
  ;

aggregate_base_opt
  : %empty { $$.types = nullptr; }
  | ':' '(' type_name ')' { $$.types = $3.types; }
  | ':' TK_TYPEDEF_NAME {
      // A base named by a bare typedef name is recognised but not supported.
      post_error(1100);
      $$.types = nullptr;
    }
  ;

aggregate_key
  : TK_STRUCT { $$.code = 0; }
  | TK_UNION { $$.code = 1; }
  ;

member_declaration_list
  : member_declaration { $$ = $1; }
  | member_declaration_list member_declaration {
      $$.types = s_join($1.types, $2.types);
      $$.members.count = $1.members.count + $2.members.count;
      if (s_list_too_long($$.members.count)) YYABORT;
    }
  ;

member_declaration
  : sue_type_specifier ';' {
      $$.types = s_list1(member_declaring_list($1.types, nullptr, nullptr, nullptr));
      $$.members.count = 1;
    }
  | member_declaring_list ';' { $$ = $1; }
  | implicit_int_member_declaring_list ';' { $$ = $1; }
  ;

implicit_int_member_declaring_list
  : type_qualifier_list member_identifier_declarator {
      $$.members.list = s_list1(member_declaring_list($1.types, $2.dtor.ident, $2.dtor.width, $2.dtor.types));
      $$.members.spec = $1.types;
      $$.members.count = 1;
    }
  | implicit_int_member_declaring_list ',' member_identifier_declarator {
      typehl_append($1.members.list, member_declaring_list($1.members.spec, $3.dtor.ident, $3.dtor.width, $3.dtor.types));
      $$ = $1;
      if (s_list_too_long(++$$.members.count)) YYABORT;
    }
  ;

member_declaring_list
  : type_specifier member_declarator {
      $$.members.list = s_list1(member_declaring_list($1.types, $2.dtor.ident, $2.dtor.width, $2.dtor.types));
      $$.members.spec = $1.types;
      $$.members.count = 1;
    }
  | member_declaring_list ',' member_declarator {
      typehl_append($1.members.list, member_declaring_list($1.members.spec, $3.dtor.ident, $3.dtor.width, $3.dtor.types));
      $$ = $1;
      if (s_list_too_long(++$$.members.count)) YYABORT;
    }
  ;

member_declarator
  : declarator bit_field_size { $$ = $1; $$.dtor.width = $2.node; }
  | declarator { $$ = $1; $$.dtor.width = nullptr; }
  | bit_field_size { $$.dtor.ident = nullptr; $$.dtor.types = nullptr; $$.dtor.width = $1.node; }
  ;

member_identifier_declarator
  : identifier_declarator bit_field_size { $$ = $1; $$.dtor.width = $2.node; }
  | identifier_declarator { $$ = $1; $$.dtor.width = nullptr; }
  | bit_field_size { $$.dtor.ident = nullptr; $$.dtor.types = nullptr; $$.dtor.width = $1.node; }
  ;

bit_field_size
  : ':' constant_expression { $$ = $2; }
  ;

enum_specifier
  : TK_ENUM '{' enumerator_list '}' {
      char buffer[64];
      sym_get_fake_tag_name(buffer, sizeof buffer);
      $$.tnode = s_enum_node(hl_strdup(buffer), $3.enums);
    }
  | TK_ENUM identifier_or_typedef_name '{' enumerator_list '}' { $$.tnode = s_enum_node($2.name.text, $4.enums); }
  | TK_ENUM identifier_or_typedef_name '{' enumerator_list ',' '}' { $$.tnode = s_enum_node($2.name.text, $4.enums); }
  | TK_ENUM identifier_or_typedef_name { $$.tnode = s_enum_node($2.name.text, nullptr); }
  ;

enumerator_list
  : identifier_or_typedef_name enumerator_value_opt {
      $$.enum_list.first = s_enumerator($1.name.text, $2.node);
      $$.enum_list.last = $$.enum_list.first;
      $$.enum_list.count = 1;
    }
  | enumerator_list ',' identifier_or_typedef_name enumerator_value_opt {
      $$ = $1;
      $1.enum_list.last->next = s_enumerator($3.name.text, $4.node);
      $$.enum_list.last = $1.enum_list.last->next;
      if (s_list_too_long(++$$.enum_list.count)) YYABORT;
    }
  ;

enumerator_value_opt
  : %empty { $$.node = nullptr; }
  | '=' constant_expression { $$ = $2; }
  ;

parameter_type_list
  : parameter_list {
      paramhl* first = $1.params;
      const typehl* type = first->type;
      // "(void)": a prototype without parameters.
      if (first->next == nullptr && type != nullptr && type->head != nullptr &&
          type->head == type->tail && type->head->code == TN_VOID) {
        $$.params = nullptr;
      } else {
        $$ = $1;
      }
    }
  | parameter_list ',' TK_ELLIPSIS {
      paramhl* last = $1.params;
      while (last->next != nullptr) last = last->next;
      last->next = s_param(nullptr, nullptr);
      last->next->is_ellipsis = 1;
      $$ = $1;
    }
  ;

parameter_list
  : parameter_declaration { $$ = $1; $$.param_list.last = $1.params; $$.param_list.count = 1; }
  | parameter_list ',' parameter_declaration {
      $1.param_list.last->next = $3.params;
      $$ = $1;
      $$.param_list.last = $3.params;
      if (s_list_too_long(++$$.param_list.count)) YYABORT;
    }
  ;

parameter_declaration
  : declaration_specifier { $$.params = s_param(nullptr, $1.types); }
  | declaration_specifier abstract_declarator { $$.params = s_param(nullptr, s_join($2.types, $1.types)); }
  | declaration_specifier identifier_declarator { $$.params = s_param($2.dtor.ident, s_join($2.dtor.types, $1.types)); }
  | declaration_specifier parameter_typedef_declarator { $$.params = s_param($2.dtor.ident, s_join($2.dtor.types, $1.types)); }
  | storage_qualifier_list { $$.params = s_param(nullptr, $1.types); }
  | storage_qualifier_list abstract_declarator { $$.params = s_param(nullptr, s_join($2.types, $1.types)); }
  | storage_qualifier_list identifier_declarator { $$.params = s_param($2.dtor.ident, s_join($2.dtor.types, $1.types)); }
  | type_specifier { $$.params = s_param(nullptr, $1.types); }
  | type_specifier abstract_declarator { $$.params = s_param(nullptr, s_join($2.types, $1.types)); }
  | type_specifier identifier_declarator { $$.params = s_param($2.dtor.ident, s_join($2.dtor.types, $1.types)); }
  | type_specifier parameter_typedef_declarator { $$.params = s_param($2.dtor.ident, s_join($2.dtor.types, $1.types)); }
  | type_qualifier_list { $$.params = s_param(nullptr, $1.types); }
  | type_qualifier_list abstract_declarator { $$.params = s_param(nullptr, s_join($2.types, $1.types)); }
  | type_qualifier_list identifier_declarator { $$.params = s_param($2.dtor.ident, s_join($2.dtor.types, $1.types)); }
  ;

identifier_list
  : TK_IDENTIFIER
  | identifier_list ',' TK_IDENTIFIER
  ;

identifier_or_typedef_name
  : TK_IDENTIFIER { $$ = $1; }
  | TK_TYPEDEF_NAME { $$ = $1; }
  ;

type_name
  : type_specifier { $$ = $1; }
  | type_specifier abstract_declarator { $$.types = s_join($2.types, $1.types); }
  | type_qualifier_list { $$ = $1; }
  | type_qualifier_list abstract_declarator { $$.types = s_join($2.types, $1.types); }
  ;

initializer_opt
  : %empty { $$.node = s_nop(); }
  | '=' initializer { $$ = $2; }
  ;

initializer
  : '{' initializer_list '}' { $2.node->data.ilist.flags |= H_ILIST_BRACED; $$ = $2; }
  | '{' initializer_list ',' '}' { $2.node->data.ilist.flags |= H_ILIST_BRACED; $$ = $2; }
  | assignment_expression { $$ = $1; }
  | '{' '}' {
      post_error(1221);
      $$.node = s_nop();
    }
  ;

initializer_list
  : initializer { $$.node = initializer_list($1.node, s_nop(), POS); }
  | initializer_list ',' initializer { $$.node = initializer_list($1.node, $3.node, POS); }
  ;

declarator
  : identifier_declarator { $$ = $1; }
  | typedef_name_declarator { $$ = $1; }
  ;

typedef_name_declarator
  : pointer_typedef_declarator { $$ = $1; }
  | parameter_typedef_declarator { $$ = $1; }
  ;

parameter_typedef_declarator
  : TK_TYPEDEF_NAME {
      override_typedef($1.name.text);
      $$.dtor.ident = identifier($1.name.text, POS);
      $$.dtor.types = new_typehl();
      $$.dtor.width = nullptr;
    }
  | TK_TYPEDEF_NAME abstract_declarator_suffix {
      override_typedef($1.name.text);
      pcodehl* ident = identifier($1.name.text, POS);
      $$.dtor.ident = ident;
      $$.dtor.types = $2.types;
      $$.dtor.width = nullptr;
    }
  | pointer_parameter_typedef_declarator { $$ = $1; }
  ;

pointer_parameter_typedef_declarator
  : postfix_parameter_typedef_declarator { $$ = $1; }
  | '*' parameter_typedef_declarator { typehl_append($2.dtor.types, s_pointer()); $$ = $2; }
  | '*' type_qualifier_list parameter_typedef_declarator {
      s_join($3.dtor.types, $2.types);
      typehl_append($3.dtor.types, s_pointer());
      $$ = $3;
    }
  ;

postfix_parameter_typedef_declarator
  : '(' pointer_parameter_typedef_declarator ')' { $$ = $2; }
  | '(' pointer_parameter_typedef_declarator ')' abstract_declarator_suffix { s_join($2.dtor.types, $4.types); $$ = $2; }
  ;

pointer_typedef_declarator
  : postfix_typedef_declarator { $$ = $1; }
  | '*' '(' paren_typedef_name ')' { typehl_append($3.dtor.types, s_pointer()); $$ = $3; }
  | '*' type_qualifier_list '(' paren_typedef_name ')' {
      s_join($4.dtor.types, $2.types);
      typehl_append($4.dtor.types, s_pointer());
      $$ = $4;
    }
  | '*' pointer_typedef_declarator { typehl_append($2.dtor.types, s_pointer()); $$ = $2; }
  | '*' type_qualifier_list pointer_typedef_declarator {
      s_join($3.dtor.types, $2.types);
      typehl_append($3.dtor.types, s_pointer());
      $$ = $3;
    }
  ;

postfix_typedef_declarator
  : '(' pointer_typedef_declarator ')' { $$ = $2; }
  | '(' paren_typedef_name abstract_declarator_suffix ')' {
      typehl_free($2.dtor.types);
      $$.dtor.ident = $2.dtor.ident;
      $$.dtor.types = $3.types;
      $$.dtor.width = nullptr;
    }
  | '(' pointer_typedef_declarator ')' abstract_declarator_suffix { s_join($2.dtor.types, $4.types); $$ = $2; }
  ;

paren_typedef_name
  : TK_TYPEDEF_NAME {
      override_typedef($1.name.text);
      $$.dtor.ident = identifier($1.name.text, POS);
      $$.dtor.types = new_typehl();
      $$.dtor.width = nullptr;
    }
  | '(' paren_typedef_name ')' { $$ = $2; }
  ;

identifier_declarator
  : pointer_identifier_declarator { $$ = $1; }
  | paren_identifier_declarator { $$ = $1; }
  ;

pointer_identifier_declarator
  : postfix_identifier_declarator { $$ = $1; }
  | '*' identifier_declarator { typehl_append($2.dtor.types, s_pointer()); $$ = $2; }
  | '*' type_qualifier_list identifier_declarator {
      s_join($3.dtor.types, $2.types);
      typehl_append($3.dtor.types, s_pointer());
      $$ = $3;
    }
  ;

postfix_identifier_declarator
  : paren_identifier_declarator abstract_declarator_suffix {
      $$.dtor.ident = $1.dtor.ident;
      $$.dtor.types = s_join($2.types, $1.dtor.types);
      $$.dtor.width = $1.dtor.width;
    }
  | '(' pointer_identifier_declarator ')' { $$ = $2; }
  | '(' pointer_identifier_declarator ')' abstract_declarator_suffix { s_join($2.dtor.types, $4.types); $$ = $2; }
  ;

paren_identifier_declarator
  : TK_IDENTIFIER {
      $$.dtor.ident = identifier($1.name.text, POS);
      $$.dtor.types = new_typehl();
      $$.dtor.width = nullptr;
    }
  | '(' paren_identifier_declarator ')' { $$ = $2; }
  ;

old_function_declarator
  : postfix_old_function_declarator
  | '*' old_function_declarator
  | '*' type_qualifier_list old_function_declarator
  ;

postfix_old_function_declarator
  : paren_identifier_declarator '(' identifier_list ')'
  | '(' old_function_declarator ')'
  | '(' old_function_declarator ')' abstract_declarator_suffix
  ;

abstract_declarator
  : pointer_abstract_declarator { $$ = $1; }
  | paren_abstract_declarator { $$ = $1; }
  | abstract_declarator_suffix { $$ = $1; }
  ;

abstract_declarator_suffix
  : array_abstract_declarator { $$ = $1; }
  | '(' ')' { $$.types = s_list1(new_typenodehl(TN_FUNCTION)); }
  | '(' parameter_type_list ')' {
      typenodehl* function = new_typenodehl(TN_FUNCTION);
      function->data1.params = $2.params;
      function->data2.flags = TN_FUNCTION_PROTOTYPE;
      $$.types = s_list1(function);
    }
  ;

array_abstract_declarator
  : '[' ']' { $$.types = s_list1(new_typenodehl(TN_ARRAY)); }
  | '[' constant_expression ']' {
      typenodehl* array = new_typenodehl(TN_ARRAY);
      array->data1.size = $2.node;
      $$.types = s_list1(array);
    }
  | array_abstract_declarator '[' constant_expression ']' {
      typenodehl* array = new_typenodehl(TN_ARRAY);
      array->data1.size = $3.node;
      typehl_append($1.types, array);
      $$ = $1;
    }
  ;

pointer_abstract_declarator
  : '*' { $$.types = s_list1(s_pointer()); }
  | '*' type_qualifier_list { typehl_append($2.types, s_pointer()); $$ = $2; }
  | '*' abstract_declarator { typehl_append($2.types, s_pointer()); $$ = $2; }
  | '*' type_qualifier_list abstract_declarator {
      typehl_append($2.types, s_pointer());
      $$.types = s_join($3.types, $2.types);
    }
  ;

paren_abstract_declarator
  : '(' pointer_abstract_declarator ')' { $$ = $2; }
  | '(' paren_abstract_declarator ')' { $$ = $2; }
  | '(' abstract_declarator_suffix ')' { $$ = $2; }
  | '(' pointer_abstract_declarator ')' abstract_declarator_suffix { $$.types = s_join($2.types, $4.types); }
  ;

translation_unit
  : external_definition_list { $$ = $1; }
  ;

external_definition_list
  : external_definition { ast = $1.node; }
  | external_definition_list external_definition {
      ast = new_pcodehl(H_DEFLST, ast, $2.node, ast->line, ast->file);
    }
  ;

external_definition
  : function_definition { $$ = $1; }
  | declaration { $$ = $1; }
  | pragma_statement { $$ = $1; }
  ;

function_definition
  : identifier_declarator compound_statement { $$.node = s_function(nullptr, $1, $2.node); }
  | declaration_specifier identifier_declarator compound_statement { $$.node = s_function($1.types, $2, $3.node); }
  | type_specifier identifier_declarator compound_statement { $$.node = s_function($1.types, $2, $3.node); }
  | storage_qualifier_list identifier_declarator compound_statement { $$.node = s_function($1.types, $2, $3.node); }
  | type_qualifier_list identifier_declarator compound_statement { $$.node = s_function($1.types, $2, $3.node); }
  | old_function_declarator compound_statement { post_error(1302); YYABORT; }
  | declaration_specifier old_function_declarator compound_statement { post_error(1302); YYABORT; }
  | type_specifier old_function_declarator compound_statement { post_error(1302); YYABORT; }
  | storage_qualifier_list old_function_declarator compound_statement { post_error(1302); YYABORT; }
  | type_qualifier_list old_function_declarator compound_statement { post_error(1302); YYABORT; }
  | old_function_declarator declaration_list compound_statement { post_error(1302); YYABORT; }
  | declaration_specifier old_function_declarator declaration_list compound_statement { post_error(1302); YYABORT; }
  | type_specifier old_function_declarator declaration_list compound_statement { post_error(1302); YYABORT; }
  | storage_qualifier_list old_function_declarator declaration_list compound_statement { post_error(1302); YYABORT; }
  | type_qualifier_list old_function_declarator declaration_list compound_statement { post_error(1302); YYABORT; }
  ;

%%

#define SAME_CODE(name) static_assert(static_cast<int>(GRAMMAR_##name) == static_cast<int>(name), "token code of " #name);
SAME_CODE(TK_INTEGER_CONSTANT) SAME_CODE(TK_FLOATING_CONSTANT) SAME_CODE(TK_IDENTIFIER)
SAME_CODE(TK_STRING_LITERAL) SAME_CODE(TK_SIZEOF) SAME_CODE(TK_ARROW) SAME_CODE(TK_INCREMENT)
SAME_CODE(TK_DECREMENT) SAME_CODE(TK_SHIFT_LEFT) SAME_CODE(TK_SHIFT_RIGHT) SAME_CODE(TK_LESS_EQUAL)
SAME_CODE(TK_GREATER_EQUAL) SAME_CODE(TK_EQUAL) SAME_CODE(TK_NOT_EQUAL) SAME_CODE(TK_LOGICAL_AND)
SAME_CODE(TK_LOGICAL_OR) SAME_CODE(TK_MUL_ASSIGN) SAME_CODE(TK_DIV_ASSIGN) SAME_CODE(TK_MOD_ASSIGN)
SAME_CODE(TK_ADD_ASSIGN) SAME_CODE(TK_SUB_ASSIGN) SAME_CODE(TK_SHL_ASSIGN) SAME_CODE(TK_SHR_ASSIGN)
SAME_CODE(TK_AND_ASSIGN) SAME_CODE(TK_XOR_ASSIGN) SAME_CODE(TK_OR_ASSIGN) SAME_CODE(TK_TYPEDEF)
SAME_CODE(TK_EXTERN) SAME_CODE(TK_STATIC) SAME_CODE(TK_AUTO) SAME_CODE(TK_REGISTER)
SAME_CODE(TK_CHAR) SAME_CODE(TK_SHORT) SAME_CODE(TK_INT) SAME_CODE(TK_LONG) SAME_CODE(TK_SIGNED)
SAME_CODE(TK_UNSIGNED) SAME_CODE(TK_FLOAT) SAME_CODE(TK_DOUBLE) SAME_CODE(TK_CONST)
SAME_CODE(TK_VOLATILE) SAME_CODE(TK_VOID) SAME_CODE(TK_STRUCT) SAME_CODE(TK_UNION)
SAME_CODE(TK_ENUM) SAME_CODE(TK_ELLIPSIS) SAME_CODE(TK_CASE) SAME_CODE(TK_DEFAULT) SAME_CODE(TK_IF)
SAME_CODE(TK_SWITCH) SAME_CODE(TK_WHILE) SAME_CODE(TK_DO) SAME_CODE(TK_FOR) SAME_CODE(TK_GOTO)
SAME_CODE(TK_CONTINUE) SAME_CODE(TK_BREAK) SAME_CODE(TK_RETURN) SAME_CODE(TK_ELSE)
SAME_CODE(TK_OVERLAY) SAME_CODE(TK_TYPEDEF_NAME) SAME_CODE(TK_NEAR) SAME_CODE(TK_FAR)
SAME_CODE(TK_RAM) SAME_CODE(TK_ROM) SAME_CODE(TK_ASM_BEGIN) SAME_CODE(TK_ASM_END)
SAME_CODE(TK_ASM_MNEMONIC) SAME_CODE(TK_ASM_LABEL) SAME_CODE(TK_PRAGMA)

#undef yyerror
#undef yyparse

int yyparse() {
  s_open_labels = 0;
  return s_generated_parse() == 0 ? 0 : 1;
}

// What filled the parser's stack, decided as the stack overflows.
static bool s_statements_filled_stack = false;

template <class State>
static const char* s_parser_message(const char* message, const State* bottom, const State* top) {
  if (std::strcmp(message, "memory exhausted") != 0) return message;
  // Statements take at most eight entries a level, so a stack of 32768
  // with fewer than kMaxStatementDepth statement keywords, opening braces
  // (of blocks and initializers) and open labels on it holds an expression
  // (parentheses included) nested deeper than kMaxExpressionDepth levels.
  const int brace = YYTRANSLATE('{');
  int statements = s_open_labels;
  for (const State* s = bottom; s <= top; ++s) {
    const int symbol = yystos[*s];
    switch (symbol) {
      case YYSYMBOL_TK_IF: case YYSYMBOL_TK_SWITCH: case YYSYMBOL_TK_WHILE: case YYSYMBOL_TK_DO:
      case YYSYMBOL_TK_FOR: case YYSYMBOL_TK_ELSE: case YYSYMBOL_TK_CASE: case YYSYMBOL_TK_DEFAULT:
      case YYSYMBOL_block_begin:
        ++statements;
        break;
      default:
        if (symbol == brace) ++statements;
        break;
    }
  }
  s_statements_filled_stack = statements >= kMaxStatementDepth;
  return message;
}

static void s_report_parse_error(const char* message) {
  // The reporter turns exactly "syntax error" into message 1100; the text
  // is ours, never taken from the input.
  if (std::strcmp(message, "memory exhausted") != 0) yyerror("syntax error");
  else if (s_statements_filled_stack) post_error(1306, kMaxStatementDepth);
  else post_error(1305, kMaxExpressionDepth);
}

int yyinitparse() {
  if (yyinitlex() != 0) return 1;
  s_inline_instructions = 0;
  s_module_tokens = 0;
  s_function_tokens = 0;
  s_brace_depth = 0;
  s_in_function = false;
  s_previous_token = 0;
  enter_typedef_scope();
  return 0;
}

void yyuninitparse() {
  exit_typedef_scope();
  yyuninitlex();
}

pcodehl* hl_get_ast() { return ast; }

lineno_pos getLineno(long line, const char* file) {
  lineno_pos pos;
  pos.line = line;
  pos.file = hl_strdup(file);
  return pos;
}
