// Syntax-tree constructors and typedef scopes.

#include "compiler/front/interhl.h"

#include <cstring>

#include "compiler/front/front_services.h"
#include "compiler/front/scoped_names.h"
#include "compiler/front/symtbl.h"

namespace {

// One typedef scope: a table of typedef entries and the enclosing scope.
struct typedef_scope {
  // Holds the names declared in this scope alone. The table comes from s_spare_tables and goes
  // back there when the scope closes.
  hash_t* table;
  typedef_scope* enclosing;
};

// The innermost open scope. It is null until the first enter_typedef_scope and again after the
// matching last exit.
typedef_scope* s_typedef_scope = nullptr;
// The entry a use of a name sees through all the enclosing typedef scopes.
scoped_names<typedef_entry> s_visible_typedefs;

// Tables of closed typedef scopes, for the scopes opened after them.
hash_pool s_spare_tables;

// Hashes the name alone, because s_typedef_compare also looks at nothing else: two records that
// compare equal must land in the same chain.
unsigned short s_typedef_hash(const void* record, int) {
  const typedef_entry* entry = static_cast<const typedef_entry*>(record);
  return static_cast<unsigned short>(hash_string_pjw(entry->name) & 0xFFFF);
}

int s_typedef_compare(const void* probe, const void* stored, int) {
  return std::strcmp(static_cast<const typedef_entry*>(probe)->name,
                     static_cast<const typedef_entry*>(stored)->name);
}

// Releases what an entry owns when its scope closes. A type list without nodes breaks the rule
// that s_declare_typedef keeps by supplying TN_INT, while an overridden entry has no list and
// passes the check.
void s_free_typedef_entry(void* record) {
  typedef_entry* entry = static_cast<typedef_entry*>(record);
  if (entry->type != nullptr && entry->type->head == nullptr) {
    fe_internal_error("typedef entry with an empty type list");
  }
  hl_release(entry->name);
  typehl_free(entry->type);
}

// Searches one scope without going outwards, unlike lookup_typedef. The probe borrows the caller's
// name for the length of the call, and s_typedef_compare does not write to it, hence the
// const_cast.
typedef_entry* s_find_in_scope(typedef_scope* scope, const char* name) {
  typedef_entry probe{};
  probe.name = const_cast<char*>(name);
  return static_cast<typedef_entry*>(hash_find(scope->table, &probe));
}

// Makes an entry in the innermost scope. It does not look for an earlier entry of that name;
// override_typedef does so before calling it.
typedef_entry* s_add_entry(const char* name) {
  if (s_typedef_scope == nullptr) fe_internal_error("no typedef scope");
  typedef_entry probe{};
  probe.name = const_cast<char*>(name);
  typedef_entry* entry = static_cast<typedef_entry*>(hash_add(s_typedef_scope->table, &probe));
  if (entry == nullptr) fe_out_of_memory();
  // The stored record still carries the caller's pointer here, so it gets its own copy. This comes
  // before bind, which must be given the name that lives as long as the entry.
  entry->name = hl_strdup(name);
  entry->overridden = 0;
  entry->type = nullptr;
  s_visible_typedefs.bind(entry->name, entry, s_visible_typedefs.innermost_depth());
  return entry;
}

// Answers 1 if TN_TYPEDEF stands anywhere in the list, as specifiers may come in any order. A null
// list holds no typedef.
int s_is_decl_typedef(const typehl* types) {
  if (types == nullptr) return 0;
  for (const typenodehl* node = types->head; node != nullptr; node = node->next) {
    if (node->code == TN_TYPEDEF) return 1;
  }
  return 0;
}

// Unlinks one node from a list and frees it.
void s_remove_node(typehl* list, typenodehl* node) {
  // Without a neighbour on one side, the node was the head or the tail, so the list's own pointer
  // moves instead.
  if (node->prev != nullptr) node->prev->next = node->next;
  else list->head = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  else list->tail = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
  typenodehl_free(node);
}

// Appends a copy of the specifier nodes to a declarator's list.
void s_append_specifiers(typehl* types, const typehl* specifiers) {
  if (specifiers == nullptr) return;
  // The nodes are copied because one specifier list serves several declarators: in "int *a, b" the
  // lists of both a and b end in their own TN_INT.
  typehl* copy = typehl_copy(specifiers);
  typehl_append(types, copy->head);
  // The copied nodes now belong to `types`, so just the emptied list header is released.
  hl_release(copy);
}

// Strips the TN_TYPEDEF node from `types` and enters the name with a copy of the rest. `types`
// itself stays with the caller, which hangs it on the H_DECL.
void s_declare_typedef(const char* name, typehl* types) {
  typenodehl* node = types->head;
  while (node != nullptr && node->code != TN_TYPEDEF) node = node->next;
  if (node == nullptr) fe_internal_error("typedef declaration without typedef");
  s_remove_node(types, node);
  // "typedef x;" leaves nothing once the typedef node is gone, so the type becomes int. This also
  // keeps the list non-empty, which s_free_typedef_entry insists on.
  if (types->head == nullptr) typehl_append(types, new_typenodehl(TN_INT));
  // The typedef refers to its aggregates by tag only, so using the name never
  // defines the aggregate again.
  typehl* copy = typehl_copy(types);
  // The members are cleared in the copy alone. The list on the H_DECL keeps them, so the
  // declaration itself still defines the aggregate.
  for (typenodehl* n = copy->head; n != nullptr; n = n->next) {
    if (n->code == TN_STRUCT || n->code == TN_UNION) n->data3.members = nullptr;
  }
  typedef_entry* entry = s_add_entry(name);
  entry->type = copy;
}

pcodehl* s_node(int opcode, pcodehl* left, pcodehl* right, long line, const char* file) {
  return new_pcodehl(opcode, left, right, line, file);
}

// The placeholder for a child that has nothing to hold, so that later code finds a node there and
// not a null pointer.
pcodehl* s_nop(long line, const char* file) { return s_node(H_NOP, nullptr, nullptr, line, file); }

// The H_DECL of one declarator; `test` is the list searched for `typedef`.
pcodehl* s_declaration(const typehl* test, pcodehl* ident, typehl* types, pcodehl* initializer) {
  if (ident == nullptr || ident->opcode != H_IDENT) fe_internal_error("declarator without identifier");
  pcodehl* decl;
  // A typedef yields an H_DECL with H_NOP in the identifier's place, and its name goes into the
  // typedef scope. Any other declarator keeps its identifier on the left and its initializer on
  // the right.
  if (s_is_decl_typedef(test)) {
    s_declare_typedef(ident->data.ident.name, types);
    // An H_NOP initializer stands for none at all, so it raises no message.
    if (initializer != nullptr && initializer->opcode != H_NOP) {
      post_error(1220, ident->data.ident.name);
    }
    // The identifier node may still be referenced from a parameter record, so
    // it is left alone; the dropped initializer is not referenced elsewhere.
    decl = s_node(H_DECL, s_nop(ident->line, ident->file), nullptr, ident->line, ident->file);
    hl_free_ast(initializer);
  } else {
    decl = s_node(H_DECL, ident, initializer, ident->line, ident->file);
  }
  // Both forms carry the type list, which the H_DECL takes over from here on.
  decl->data.decl.types = types;
  return decl;
}

}  // namespace

// Opens a scope in both structures: the chain of tables that own the entries, and
// s_visible_typedefs, which answers lookups. The two must open and close together, or names would
// be bound at the wrong depth.
void enter_typedef_scope() {
  typedef_scope* scope = hl_new<typedef_scope>();
  scope->table = hash_pool_take(&s_spare_tables, sizeof(typedef_entry), 0, 128);
  if (scope->table == nullptr) fe_out_of_memory();
  // Set on each table taken, whether the pool hands out a used one or a new one.
  hash_set_hash(scope->table, s_typedef_hash);
  hash_set_compare(scope->table, s_typedef_compare);
  scope->enclosing = s_typedef_scope;
  s_typedef_scope = scope;
  s_visible_typedefs.open();
}

// Closes the innermost scope; with none open it does nothing.
void exit_typedef_scope() {
  typedef_scope* scope = s_typedef_scope;
  if (scope == nullptr) return;
  s_typedef_scope = scope->enclosing;
  // The bindings go first, since they refer to entries and names that s_free_typedef_entry
  // releases when the table is given back.
  s_visible_typedefs.close();
  hash_pool_give(&s_spare_tables, scope->table, s_free_typedef_entry);
  hl_release(scope);
}

// Looks at the nearest entry alone. After "typedef int T; { int T;" the inner entry is overridden,
// so the answer inside the block is null although the outer typedef still exists; after the block
// it is found again.
typedef_entry* lookup_typedef(const char* name) {
  typedef_entry* entry = s_visible_typedefs.visible(name);
  return entry != nullptr && !entry->overridden ? entry : nullptr;
}

// Records that the name is an ordinary identifier in the innermost scope. An entry already there
// is reused; a typedef of an outer scope is left untouched and merely hidden by the new entry.
void override_typedef(const char* name) {
  if (s_typedef_scope == nullptr) fe_internal_error("no typedef scope");
  typedef_entry* entry = s_find_in_scope(s_typedef_scope, name);
  if (entry == nullptr) entry = s_add_entry(name);
  entry->overridden = 1;
  typehl_free(entry->type);
  // Cleared so that closing the scope does not free the list a second time.
  entry->type = nullptr;
}

pcodehl* identifier(char* name, long line, const char* file) {
  pcodehl* node = s_node(H_IDENT, nullptr, nullptr, line, file);
  node->data.ident.name = name;
  return node;
}

// Stores the type code and the raw 32-bit word side by side, without converting or folding them.
pcodehl* constant_primary_expression(int ctype, std::uint32_t value, long line, const char* file) {
  pcodehl* node = s_node(H_CNST, nullptr, nullptr, line, file);
  node->data.cnst.ctype = ctype;
  node->data.cnst.value = value;
  return node;
}

// The length travels with the pointer; it is not worked out from the bytes here.
pcodehl* string_literal_expression(char* bytes, long length, long line, const char* file) {
  pcodehl* node = s_node(H_STRING, nullptr, nullptr, line, file);
  node->data.string.bytes = bytes;
  node->data.string.length = length;
  return node;
}

pcodehl* index_expression(pcodehl* array, pcodehl* index, long line, const char* file) {
  return s_node(H_INDEX, array, index, line, file);
}

pcodehl* call_expression(pcodehl* function, pcodehl* arguments, long line, const char* file) {
  // Marks a function called directly by name. In "(*p)(x)" the callee is an H_INDIR node, so no
  // identifier is marked.
  if (function != nullptr && function->opcode == H_IDENT) function->data.ident.is_call = 1;
  return s_node(H_CALL, function, arguments, line, file);
}

pcodehl* pre_increment_expression(pcodehl* operand, long line, const char* file) {
  return s_node(H_PREINC, operand, nullptr, line, file);
}

pcodehl* post_increment_expression(pcodehl* operand, long line, const char* file) {
  return s_node(H_PSTINC, operand, nullptr, line, file);
}

pcodehl* pre_decrement_expression(pcodehl* operand, long line, const char* file) {
  return s_node(H_PREDEC, operand, nullptr, line, file);
}

pcodehl* post_decrement_expression(pcodehl* operand, long line, const char* file) {
  return s_node(H_PSTDEC, operand, nullptr, line, file);
}

// Builds one H_MEMBER node for either form of access and keeps `dot` as given; no H_INDIR node is
// added here.
pcodehl* member_access_expression(pcodehl* expression, char* member, int dot, long line,
                                  const char* file) {
  pcodehl* node = s_node(H_MEMBER, expression, nullptr, line, file);
  node->data.member.name = member;
  node->data.member.dot = dot;
  return node;
}

// Keeps the arguments in source order as a chain through `right` that ends in H_NOP. For f(a, b)
// the first call gives ARG(a, NOP) and the second turns it into ARG(a, ARG(b, NOP)).
pcodehl* argument_expression(pcodehl* list, pcodehl* argument, long line, const char* file) {
  if (list == nullptr) return s_node(H_ARG, argument, s_nop(line, file), line, file);
  pcodehl* last = list;
  while (last->right != nullptr && last->right->opcode == H_ARG) last = last->right;
  // The new node takes over the old tail, so the one H_NOP stays at the end of the chain. The root
  // does not change.
  last->right = s_node(H_ARG, argument, last->right, line, file);
  return list;
}

// Maps the operator's character to an opcode. The same character means something else in the
// binary constructors: '*' is H_INDIR here and H_MUL there, '&' is H_REF here and H_BAND there.
pcodehl* unary_expression(pcodehl* operand, int op, long line, const char* file) {
  int opcode;
  switch (op) {
    case '!': opcode = H_LNOT; break;
    case '&': opcode = H_REF; break;
    case '*': opcode = H_INDIR; break;
    case '+': opcode = H_PLUS; break;
    case '-': opcode = H_MINUS; break;
    case '~': opcode = H_BNOT; break;
    // fe_internal_error does not return, so `opcode` is set whenever the node is built. The other
    // operator switches below rely on this too.
    default: fe_internal_error("unary operator");
  }
  return s_node(opcode, operand, nullptr, line, file);
}

pcodehl* sizeof_expression_expression(pcodehl* expression, long line, const char* file) {
  return s_node(H_SIZEOFEXPR, expression, nullptr, line, file);
}

pcodehl* sizeof_type_expression(typehl* types, long line, const char* file) {
  pcodehl* node = s_node(H_SIZEOFTYPE, nullptr, nullptr, line, file);
  node->data.type_name.types = types;
  return node;
}

// The operand is the left child; the target type is not a child but sits in the node's data, as
// for H_SIZEOFTYPE.
pcodehl* explicit_cast_expression(pcodehl* expression, typehl* types, long line, const char* file) {
  pcodehl* node = s_node(H_CAST, expression, nullptr, line, file);
  node->data.type_name.types = types;
  return node;
}

pcodehl* multiplicative_expression(pcodehl* left, pcodehl* right, int op, long line,
                                   const char* file) {
  int opcode;
  switch (op) {
    case '*': opcode = H_MUL; break;
    case '/': opcode = H_DIV; break;
    case '%': opcode = H_MOD; break;
    default: fe_internal_error("multiplicative operator");
  }
  return s_node(opcode, left, right, line, file);
}

pcodehl* additive_expression(pcodehl* left, pcodehl* right, int op, long line, const char* file) {
  int opcode;
  switch (op) {
    case '+': opcode = H_ADD; break;
    case '-': opcode = H_SUB; break;
    default: fe_internal_error("additive operator");
  }
  return s_node(opcode, left, right, line, file);
}

pcodehl* shift_expression(pcodehl* left, pcodehl* right, int op, long line, const char* file) {
  int opcode;
  switch (op) {
    case TK_SHIFT_LEFT: opcode = H_SHL; break;
    case TK_SHIFT_RIGHT: opcode = H_SHR; break;
    default: fe_internal_error("shift operator");
  }
  return s_node(opcode, left, right, line, file);
}

// Single-character operators arrive as their character and the two-character ones as TK_ codes, so
// one switch can hold both kinds.
pcodehl* comparison_expression(pcodehl* left, pcodehl* right, int op, long line, const char* file) {
  int opcode;
  switch (op) {
    case '<': opcode = H_LT; break;
    case '>': opcode = H_GT; break;
    case TK_LESS_EQUAL: opcode = H_LTE; break;
    case TK_GREATER_EQUAL: opcode = H_GTE; break;
    case TK_EQUAL: opcode = H_EQ; break;
    case TK_NOT_EQUAL: opcode = H_NE; break;
    default: fe_internal_error("comparison operator");
  }
  return s_node(opcode, left, right, line, file);
}

pcodehl* binary_bitwise_expression(pcodehl* left, pcodehl* right, int op, long line,
                                   const char* file) {
  int opcode;
  switch (op) {
    case '&': opcode = H_BAND; break;
    case '^': opcode = H_BXOR; break;
    case '|': opcode = H_BOR; break;
    default: fe_internal_error("bitwise operator");
  }
  return s_node(opcode, left, right, line, file);
}

pcodehl* logical_expression(pcodehl* left, pcodehl* right, int op, long line, const char* file) {
  int opcode;
  switch (op) {
    case TK_LOGICAL_AND: opcode = H_LAND; break;
    case TK_LOGICAL_OR: opcode = H_LOR; break;
    default: fe_internal_error("logical operator");
  }
  return s_node(opcode, left, right, line, file);
}

// A node has two children, so the branches hang below a separator: COND(condition,
// CONDSEP(if_true, if_false)).
pcodehl* conditional_expression(pcodehl* condition, pcodehl* if_true, pcodehl* if_false, long line,
                                const char* file) {
  return s_node(H_COND, condition, s_node(H_CONDSEP, if_true, if_false, line, file), line, file);
}

// A compound assignment keeps its own opcode and is not rewritten as target = target op value. The
// target thus stands in the tree once, and "a[i++] += 1" steps i once.
pcodehl* assignment_expression(pcodehl* target, pcodehl* value, int op, long line,
                               const char* file) {
  int opcode;
  switch (op) {
    case '=': opcode = H_ASSIGN; break;
    case TK_MUL_ASSIGN: opcode = H_MULA; break;
    case TK_DIV_ASSIGN: opcode = H_DIVA; break;
    case TK_MOD_ASSIGN: opcode = H_MODA; break;
    case TK_ADD_ASSIGN: opcode = H_ADDA; break;
    case TK_SUB_ASSIGN: opcode = H_SUBA; break;
    case TK_SHL_ASSIGN: opcode = H_SHLA; break;
    case TK_SHR_ASSIGN: opcode = H_SHRA; break;
    case TK_AND_ASSIGN: opcode = H_ANDA; break;
    case TK_XOR_ASSIGN: opcode = H_XORA; break;
    case TK_OR_ASSIGN: opcode = H_ORA; break;
    default: fe_internal_error("assignment operator");
  }
  return s_node(opcode, target, value, line, file);
}

pcodehl* comma_expression(pcodehl* first, pcodehl* second, long line, const char* file) {
  return s_node(H_COMMA, first, second, line, file);
}

// Adds no node and does no folding; the expression passes through unchanged.
pcodehl* constant_expression(pcodehl* expression, long, const char*) { return expression; }

pcodehl* label_statement(pcodehl* statement, char* label, long line, const char* file) {
  pcodehl* node = s_node(H_LABEL, statement, nullptr, line, file);
  node->data.label.name = label;
  return node;
}

// The expression goes left and the statement right, the reverse of the parameter order. H_DEFAULT
// and H_LABEL have no expression and hold their statement on the left.
pcodehl* case_label_statement(pcodehl* statement, pcodehl* expression, long line,
                              const char* file) {
  return s_node(H_CASE, expression, statement, line, file);
}

pcodehl* default_label_statement(pcodehl* statement, long line, const char* file) {
  return s_node(H_DEFAULT, statement, nullptr, line, file);
}

pcodehl* if_statement(pcodehl* condition, pcodehl* statement, long line, const char* file) {
  return s_node(H_IF, condition, statement, line, file);
}

// The H_ELSE node joins the two branches and carries the position of the else, while the H_IFE
// node carries that of the whole statement.
pcodehl* if_else_statement(pcodehl* condition, pcodehl* if_true, pcodehl* if_false, long line,
                           const char* file, long else_line, const char* else_file) {
  return s_node(H_IFE, condition, s_node(H_ELSE, if_true, if_false, else_line, else_file), line,
                file);
}

pcodehl* switch_statement(pcodehl* expression, pcodehl* statement, long line, const char* file) {
  return s_node(H_SWITCH, expression, statement, line, file);
}

pcodehl* while_statement(pcodehl* condition, pcodehl* statement, long line, const char* file) {
  return s_node(H_WHILE, condition, statement, line, file);
}

// The condition is the left child, as for H_WHILE, although the body comes first in the source.
pcodehl* do_statement(pcodehl* condition, pcodehl* statement, long line, const char* file) {
  return s_node(H_DO, condition, statement, line, file);
}

// Spreads four parts over three nested nodes, built from the inside out: FORPRE(first,
// FORCOND(second, FORPOST(third, statement))). All three have the position of the statement.
pcodehl* for_statement(pcodehl* first, pcodehl* second, pcodehl* third, pcodehl* statement,
                       long line, const char* file) {
  pcodehl* post = s_node(H_FORPOST, third, statement, line, file);
  pcodehl* cond = s_node(H_FORCOND, second, post, line, file);
  return s_node(H_FORPRE, first, cond, line, file);
}

// The target is an H_IDENT child that takes over the label's name, whereas H_LABEL keeps its name
// in the node's data.
pcodehl* goto_statement(char* label, long line, const char* file) {
  return s_node(H_JMP, identifier(label, line, file), nullptr, line, file);
}

pcodehl* continue_statement(long line, const char* file) {
  return s_node(H_CONTINUE, nullptr, nullptr, line, file);
}

pcodehl* break_statement(long line, const char* file) {
  return s_node(H_BREAK, nullptr, nullptr, line, file);
}

pcodehl* return_statement(pcodehl* expression, long line, const char* file) {
  return s_node(H_RETURN, expression, nullptr, line, file);
}

pcodehl* compound_statement(pcodehl* declarations, pcodehl* statements, long line,
                            const char* file, long end_line, const char* end_file) {
  // Empty parts become H_NOP, so neither child of an H_CSTMT is null, even for "{}".
  if (declarations == nullptr) declarations = s_nop(line, file);
  if (statements == nullptr) statements = s_nop(line, file);
  pcodehl* node = s_node(H_CSTMT, declarations, statements, line, file);
  node->data.cstmt.end_line = end_line;
  node->data.cstmt.end_file = hl_file_name(end_file);
  return node;
}

// Joins the declarator's nodes and the specifiers, in that order: "int *p" gives pointer, then
// int. The specifiers are copied and stay with the caller; a null `types` means a bare name.
pcodehl* new_declaring_list(typehl* specifiers, pcodehl* ident, typehl* types,
                            pcodehl* initializer) {
  if (types == nullptr) types = new_typehl();
  s_append_specifiers(types, specifiers);
  return s_declaration(types, ident, types, initializer);
}

// Adds a further declarator to the left-leaning chain: "int a, b, c" ends as DECLLST(DECLLST(a,
// b), c).
pcodehl* declaring_list(pcodehl* list, typehl* specifiers, pcodehl* ident, typehl* types,
                        pcodehl* initializer) {
  if (types == nullptr) types = new_typehl();
  s_append_specifiers(types, specifiers);
  // Searching the specifiers is enough, because their copy was just appended to `types` and holds
  // the same typedef node.
  pcodehl* decl = s_declaration(specifiers, ident, types, initializer);
  return s_node(H_DECLLST, list, decl, decl->line, decl->file);
}

typenodehl* member_declaring_list(typehl* specifiers, pcodehl* ident, pcodehl* width,
                                  typehl* types) {
  if (ident != nullptr && ident->opcode != H_IDENT) fe_internal_error("member without identifier");
  typenodehl* member = new_typenodehl(TN_MEMBER);
  if (ident != nullptr) {
    if (types == nullptr) types = new_typehl();
    member->data1.member_name = ident->data.ident.name;
    // Detached before the identifier is freed, or hl_free_ast would take the name along.
    ident->data.ident.name = nullptr;  // the member node owns the name now
    hl_free_ast(ident);
    s_append_specifiers(types, specifiers);
    member->data2.member_type = types;
  } else {
    // An unnamed member, such as a padding bit-field, has the specifiers alone as its type.
    member->data2.member_type = specifiers != nullptr ? typehl_copy(specifiers) : new_typehl();
  }
  // The width stays an unevaluated expression here.
  member->data3.width = width;
  return member;
}

typehl* aggregate_name(int kind, char* tag, typehl* members, typehl* base) {
  typenodehl* node = new_typenodehl(kind == 0 ? TN_STRUCT : TN_UNION);
  // An aggregate without a tag gets a generated one, since typedef entries drop the members and
  // refer to it by tag. The buffer is local, so the node needs a heap copy.
  if (tag == nullptr) {
    char buffer[64];
    sym_get_fake_tag_name(buffer, sizeof buffer);
    tag = hl_strdup(buffer);
  }
  node->data1.tag = tag;
  node->data2.base = base;
  node->data3.members = members;
  typehl* list = new_typehl();
  typehl_insert(list, node);
  return list;
}

// Handles a declaration without declarators. "struct s { int a; };" becomes an H_DECL with H_NOP
// for its identifier; "int;" declares nothing, so its list is freed and a bare H_NOP comes back.
pcodehl* sue_specifier(typehl* list, long line, const char* file) {
  typenodehl* node = list != nullptr ? list->head : nullptr;
  while (node != nullptr && node->code != TN_STRUCT && node->code != TN_UNION &&
         node->code != TN_ENUM) {
    node = node->next;
  }
  if (node == nullptr) {
    typehl_free(list);
    return s_nop(line, file);
  }
  // Storage classes and qualifiers before the aggregate are dropped.
  while (list->head != node) s_remove_node(list, list->head);
  pcodehl* decl = s_node(H_DECL, s_nop(line, file), nullptr, line, file);
  decl->data.decl.types = list;
  return decl;
}

// The declaration must not be null, as the new node takes its position.
pcodehl* declaration_list(pcodehl* list, pcodehl* declaration) {
  return s_node(H_DECLLST, list, declaration, declaration->line, declaration->file);
}

pcodehl* function_definition(typehl* specifiers, typehl* types, const char* name, pcodehl* body,
                             long line, const char* file) {
  // The first node tells what the name itself is. "int *f()" starts with TN_FUNCTION and passes;
  // "int (*f)()" starts with a pointer and gets message 1100.
  typenodehl* function = types != nullptr ? types->head : nullptr;
  if (function == nullptr || function->code != TN_FUNCTION) {
    post_error(1100);
    hl_free_ast(body);
    return s_nop(line, file);
  }
  // A typedef names a type and defines nothing: its body is dropped like an
  // initializer would be, and the declaration beside it declares the type.
  if (s_is_decl_typedef(specifiers)) {
    post_error(1220, name);
    hl_free_ast(body);
    return s_nop(line, file);
  }
  pcodehl* parameters = nullptr;
  paramhl* param = function->data1.params;
  if (param != nullptr && !param->is_ellipsis) {
    int number = 1;
    for (; param != nullptr && !param->is_ellipsis; param = param->next, ++number) {
      if (param->ident == nullptr) {
        post_error(1154, number, name);
        // An unnamed parameter is reported and left out of the tree, but still counted, so later
        // messages give the right position.
        continue;
      }
      // param->type is already complete, so no specifiers are appended. The identifier and the
      // type are shared with the parameter record, not copied.
      pcodehl* decl = new_declaring_list(nullptr, param->ident, param->type, s_nop(line, file));
      parameters = parameters == nullptr ? decl : declaration_list(parameters, decl);
    }
  }
  // No parameters, or an ellipsis alone, leaves H_NOP as the left child.
  if (parameters == nullptr) parameters = s_nop(line, file);
  pcodehl* funct = s_node(H_FUNCT, parameters, body, line, file);
  // The name is copied, because the caller keeps its own.
  funct->data.funct.name = hl_strdup(name);
  return funct;
}

pcodehl* initializer_list(pcodehl* first, pcodehl* second, long line, const char* file) {
  return s_node(H_ILIST, first, second, line, file);
}

// The existing list goes left and the new item right, so the latest item sits at the root and the
// chain leans left.
pcodehl* pcodehl_head_list(int opcode, pcodehl* item, pcodehl* list, long line, const char* file) {
  return s_node(opcode, list, item, line, file);
}

// Keeps source order in a chain through `right`, with each item on the left: items a and b give
// OP(a, OP(b, null)). Unlike an argument chain, it ends in null.
pcodehl* pcodehl_tail_list(int opcode, pcodehl* list, pcodehl* item, long line, const char* file) {
  pcodehl* node = s_node(opcode, item, nullptr, line, file);
  if (list == nullptr) return list = node;
  pcodehl* last = list;
  while (last->right != nullptr) last = last->right;
  last->right = node;
  return list;
}
