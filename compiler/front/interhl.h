/*
 * Builds the syntax tree bottom-up: the grammar's actions pass finished subtrees to a constructor,
 * which returns the node that joins them, so the children belong to the new node. Type lists run
 * beside the tree and end up in declaration, cast and sizeof nodes. Declaring a typedef also
 * enters its name in the innermost typedef scope, which changes what lookup_typedef answers from
 * then on. A scope must therefore be open before a typedef is declared or a name overridden, and
 * each block's scope must be closed again after it.
 */
#pragma once
// Syntax-tree constructors called by the grammar's actions, and the typedef
// scopes through which the scanner tells typedef names from identifiers.

#include "compiler/front/pcodehl.h"

// One typedef name of a scope.
struct typedef_entry {
  int overridden;  // 1: declared in this scope as something other than a typedef
  // A heap copy owned by the entry and released when its scope closes.
  char* name;
  // Owned by the entry. The list has no typedef node, and its top-level aggregates have no
  // members, just their tags.
  typehl* type;    // null for an overridden entry
};

void enter_typedef_scope();
void exit_typedef_scope();
// Null when the nearest declaration of the name is not a typedef, or when there is none. The entry
// lives until its scope closes.
typedef_entry* lookup_typedef(const char* name);
// To be called when a name is declared as something else, so that it hides an outer typedef.
void override_typedef(const char* name);

// Expressions. `name`, `bytes` and member names are taken over by the node.
pcodehl* identifier(char* name, long line, const char* file);
pcodehl* constant_primary_expression(int ctype, std::uint32_t value, long line, const char* file);
pcodehl* string_literal_expression(char* bytes, long length, long line, const char* file);
pcodehl* index_expression(pcodehl* array, pcodehl* index, long line, const char* file);
pcodehl* call_expression(pcodehl* function, pcodehl* arguments, long line, const char* file);
pcodehl* pre_increment_expression(pcodehl* operand, long line, const char* file);
pcodehl* post_increment_expression(pcodehl* operand, long line, const char* file);
pcodehl* pre_decrement_expression(pcodehl* operand, long line, const char* file);
pcodehl* post_decrement_expression(pcodehl* operand, long line, const char* file);
pcodehl* member_access_expression(pcodehl* expression, char* member, int dot, long line,
                                  const char* file);
// Pass null as `list` for the first argument; later calls return the same root.
pcodehl* argument_expression(pcodehl* list, pcodehl* argument, long line, const char* file);
// `op` is the operator's character. An operator outside the set a constructor knows ends in the
// internal-error handler, here and in the binary constructors.
pcodehl* unary_expression(pcodehl* operand, int op, long line, const char* file);
pcodehl* sizeof_expression_expression(pcodehl* expression, long line, const char* file);
pcodehl* sizeof_type_expression(typehl* types, long line, const char* file);
pcodehl* explicit_cast_expression(pcodehl* expression, typehl* types, long line, const char* file);
pcodehl* multiplicative_expression(pcodehl* left, pcodehl* right, int op, long line,
                                   const char* file);
pcodehl* additive_expression(pcodehl* left, pcodehl* right, int op, long line, const char* file);
pcodehl* shift_expression(pcodehl* left, pcodehl* right, int op, long line, const char* file);
pcodehl* comparison_expression(pcodehl* left, pcodehl* right, int op, long line, const char* file);
pcodehl* binary_bitwise_expression(pcodehl* left, pcodehl* right, int op, long line,
                                   const char* file);
pcodehl* logical_expression(pcodehl* left, pcodehl* right, int op, long line, const char* file);
pcodehl* conditional_expression(pcodehl* condition, pcodehl* if_true, pcodehl* if_false, long line,
                                const char* file);
pcodehl* assignment_expression(pcodehl* target, pcodehl* value, int op, long line,
                               const char* file);
pcodehl* comma_expression(pcodehl* first, pcodehl* second, long line, const char* file);
pcodehl* constant_expression(pcodehl* expression, long line, const char* file);

// Statements.
pcodehl* label_statement(pcodehl* statement, char* label, long line, const char* file);
// The statement comes first here, but becomes the right child.
pcodehl* case_label_statement(pcodehl* statement, pcodehl* expression, long line, const char* file);
pcodehl* default_label_statement(pcodehl* statement, long line, const char* file);
pcodehl* if_statement(pcodehl* condition, pcodehl* statement, long line, const char* file);
// The second position is that of the else.
pcodehl* if_else_statement(pcodehl* condition, pcodehl* if_true, pcodehl* if_false, long line,
                           const char* file, long else_line, const char* else_file);
pcodehl* switch_statement(pcodehl* expression, pcodehl* statement, long line, const char* file);
pcodehl* while_statement(pcodehl* condition, pcodehl* statement, long line, const char* file);
pcodehl* do_statement(pcodehl* condition, pcodehl* statement, long line, const char* file);
pcodehl* for_statement(pcodehl* first, pcodehl* second, pcodehl* third, pcodehl* statement,
                       long line, const char* file);
pcodehl* goto_statement(char* label, long line, const char* file);
pcodehl* continue_statement(long line, const char* file);
pcodehl* break_statement(long line, const char* file);
pcodehl* return_statement(pcodehl* expression, long line, const char* file);
// Either part may be null when the block lacks it. The end position is kept beside the start.
pcodehl* compound_statement(pcodehl* declarations, pcodehl* statements, long line,
                            const char* file, long end_line, const char* end_file);

// Declarations.
pcodehl* new_declaring_list(typehl* specifiers, pcodehl* ident, typehl* types,
                            pcodehl* initializer);
// `specifiers` is copied for each declarator and remains the caller's; `types` is taken over, and
// may be null.
pcodehl* declaring_list(pcodehl* list, typehl* specifiers, pcodehl* ident, typehl* types,
                        pcodehl* initializer);
// Takes over the name and frees the identifier node. `ident` is null for an unnamed member.
typenodehl* member_declaring_list(typehl* specifiers, pcodehl* ident, pcodehl* width,
                                  typehl* types);
// `kind` 0 makes a struct, other values a union. A null `tag` gets a generated name.
typehl* aggregate_name(int kind, char* tag, typehl* members, typehl* base);
// Takes over `list`, freeing it if it holds no aggregate or enum.
pcodehl* sue_specifier(typehl* list, long line, const char* file);
pcodehl* declaration_list(pcodehl* list, pcodehl* declaration);
// Returns H_NOP after a message if the declarator is not a function or the specifiers hold a
// typedef; the body is freed then.
pcodehl* function_definition(typehl* specifiers, typehl* types, const char* name, pcodehl* body,
                             long line, const char* file);
pcodehl* initializer_list(pcodehl* first, pcodehl* second, long line, const char* file);
// Mind the order: the item comes before the list here, but after it in pcodehl_tail_list.
pcodehl* pcodehl_head_list(int opcode, pcodehl* item, pcodehl* list, long line, const char* file);
pcodehl* pcodehl_tail_list(int opcode, pcodehl* list, pcodehl* item, long line, const char* file);
