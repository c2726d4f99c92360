// The syntax-tree records: constructors, type lists, freeing and the dumps.

#include "compiler/front/pcodehl.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/front/front_services.h"
#include "compiler/front/record_arena.h"

namespace {

struct opcode_name {
  int value;
  const char* name;
};

// Value and name pairs of the dump, ended by a zero value and a null name.
const opcode_name s_opcode_names[] = {
    {H_NOP, "H_NOP"},         {H_ADD, "H_ADD"},           {H_SUB, "H_SUB"},
    {H_MUL, "H_MUL"},         {H_DIV, "H_DIV"},           {H_MOD, "H_MOD"},
    {H_PREINC, "H_PREINC"},   {H_PSTINC, "H_PSTINC"},     {H_MINUS, "H_MINUS"},
    {H_PLUS, "H_PLUS"},       {H_PREDEC, "H_PREDEC"},     {H_PSTDEC, "H_PSTDEC"},
    {H_INDIR, "H_INDIR"},     {H_REF, "H_REF"},           {H_INDEX, "H_INDEX"},
    {H_EQ, "H_EQ"},           {H_NE, "H_NE"},             {H_LT, "H_LT"},
    {H_GT, "H_GT"},           {H_LTE, "H_LTE"},           {H_GTE, "H_GTE"},
    {H_LNOT, "H_LNOT"},       {H_LAND, "H_LAND"},         {H_LOR, "H_LOR"},
    {H_BNOT, "H_BNOT"},       {H_BAND, "H_BAND"},         {H_BOR, "H_BOR"},
    {H_BXOR, "H_BXOR"},       {H_SHR, "H_SHR"},           {H_SHL, "H_SHL"},
    {H_IF, "H_IF"},           {H_IFE, "H_IFE"},           {H_JMP, "H_JMP"},
    {H_CALL, "H_CALL"},       {H_SWITCH, "H_SWITCH"},     {H_CASE, "H_CASE"},
    {H_WHILE, "H_WHILE"},     {H_DO, "H_DO"},             {H_FORPRE, "H_FORPRE"},
    {H_FORCOND, "H_FORCOND"}, {H_FORPOST, "H_FORPOST"},   {H_BREAK, "H_BREAK"},
    {H_CONTINUE, "H_CONTINUE"}, {H_ELSE, "H_ELSE"},       {H_RETURN, "H_RETURN"},
    {H_DEFAULT, "H_DEFAULT"}, {H_ASSIGN, "H_ASSIGN"},     {H_MULA, "H_MULA"},
    {H_DIVA, "H_DIVA"},       {H_MODA, "H_MODA"},         {H_ADDA, "H_ADDA"},
    {H_SUBA, "H_SUBA"},       {H_SHLA, "H_SHLA"},         {H_SHRA, "H_SHRA"},
    {H_ANDA, "H_ANDA"},       {H_ORA, "H_ORA"},           {H_XORA, "H_XORA"},
    {H_COMMA, "H_COMMA"},     {H_MEMBER, "H_MEMBER"},     {H_COND, "H_COND"},
    {H_CONDSEP, "H_CONDSEP"}, {H_IDENT, "H_IDENT"},       {H_CNST, "H_CNST"},
    {H_STRING, "H_STRING"},   {H_ASM, "H_ASM"},           {H_SIZEOFEXPR, "H_SIZEOFEXPR"},
    {H_SIZEOFTYPE, "H_SIZEOFTYPE"}, {H_CAST, "H_CAST"},   {H_STMTLST, "H_STMTLST"},
    {H_LABEL, "H_LABEL"},     {H_CSTMT, "H_CSTMT"},       {H_DECL, "H_DECL"},
    {H_DECLLST, "H_DECLLST"}, {H_FUNCT, "H_FUNCT"},       {H_DEF, "H_DEF"},
    {H_DEFLST, "H_DEFLST"},   {H_ARG, "H_ARG"},           {H_ILIST, "H_ILIST"},
    {H_PRAGMA, "H_PRAGMA"},   {0, nullptr},
};

// Dump words of the type-node codes 0 to 23; the others print "??? ".
const char* const s_type_words[] = {
    "char ",    "int ",    "float ",  "double ",  "void ",    "unsigned ",
    "signed ",  "short ",  "long ",   "const ",   "volatile ", "rom ",
    "ram ",     "near ",   "far ",    "extern ",  "static ",  "register ",
    "typedef ", "auto ",   "overlay ", "* ",      "[] ",      "() ",
};

// Indentation of the tree dump, kept across calls.
int s_print_depth = 0;

typenodehl* s_last_of_chain(typenodehl* chain) {
  while (chain->next != nullptr) chain = chain->next;
  return chain;
}

}  // namespace

void* hl_alloc(std::size_t size) {
  void* record = std::calloc(1, size == 0 ? 1 : size);
  if (record == nullptr) fe_out_of_memory();
  return record;
}

namespace {

// Records of hl_new (types, symbols, type lists, ...), which mostly live to
// the end of the run, and syntax-tree nodes, which are all released once
// the module is translated, so that their arena's memory goes back then.
// Never destroyed: records may be released from exit handlers.
record_arena& s_records() {
  static record_arena* arena = new record_arena;
  return *arena;
}
record_arena& s_tree_nodes() {
  static record_arena* arena = new record_arena;
  return *arena;
}

}  // namespace

void* hl_alloc_record(std::size_t size) {
  void* record = s_records().allocate(size);
  if (record == nullptr) fe_out_of_memory();
  return record;
}

void hl_release(void* record) {
  if (s_tree_nodes().owns(record))
    s_tree_nodes().release(record);
  else
    s_records().release(record);  // texts from std::calloc included
}

char* hl_strdup(const char* text) {
  if (text == nullptr) text = "";
  std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(hl_alloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

const char* hl_file_name(const char* file) {
  // Node sets keep their strings at stable addresses for the whole run.
  // Nodes come in long runs from one file, so the name of the node before
  // is tried first.
  static std::unordered_set<std::string> names;
  static const char* last = nullptr;
  if (file == nullptr) file = "";
  if (last != nullptr && std::strcmp(last, file) == 0) return last;
  last = names.emplace(file).first->c_str();
  return last;
}

pcodehl* new_pcodehl(int opcode, pcodehl* left, pcodehl* right, long line, const char* file) {
  // Only a pragma node keeps a whole token value; every other kind reads at
  // most the first two words of its data, so it gets a record of that size
  // (the trees of a module make up much of the compiler's memory).
  constexpr std::size_t kShortData = 2 * sizeof(std::uintptr_t);
  static_assert(sizeof(hl_data::ident) <= kShortData && sizeof(hl_data::cnst) <= kShortData &&
                    sizeof(hl_data::string) <= kShortData && sizeof(hl_data::member) <= kShortData &&
                    sizeof(hl_data::asm_block) <= kShortData && sizeof(hl_data::type_name) <= kShortData &&
                    sizeof(hl_data::label) <= kShortData && sizeof(hl_data::cstmt) <= kShortData &&
                    sizeof(hl_data::decl) <= kShortData && sizeof(hl_data::funct) <= kShortData &&
                    sizeof(hl_data::ilist) <= kShortData,
                "every node kind but the pragma fits the short record");
  const std::size_t size =
      opcode == H_PRAGMA ? sizeof(pcodehl) : offsetof(pcodehl, data) + kShortData;
  pcodehl* node = static_cast<pcodehl*>(s_tree_nodes().allocate(size));
  if (node == nullptr) fe_out_of_memory();
  node->opcode = opcode;
  node->left = left;
  node->right = right;
  node->line = line;
  node->file = hl_file_name(file);
  return node;
}

typenodehl* new_typenodehl(int code) {
  typenodehl* node = hl_new<typenodehl>();
  node->code = code;
  return node;
}

typehl* new_typehl() { return hl_new<typehl>(); }

typehl* typehl_copy(const typehl* list) {
  if (list == nullptr) return nullptr;
  typehl* copy = new_typehl();
  for (const typenodehl* node = list->head; node != nullptr; node = node->next) {
    typenodehl* fresh = new_typenodehl(node->code);
    fresh->data1 = node->data1;
    fresh->data2 = node->data2;
    fresh->data3 = node->data3;
    typehl_append(copy, fresh);
  }
  return copy;
}

typenodehl* typehl_append(typehl* list, typenodehl* chain) {
  if (chain == nullptr) return nullptr;
  if (list->head == nullptr) {
    if (list->tail != nullptr) fe_internal_error("typehl_append");
    list->head = chain;
    chain->prev = nullptr;
    list->tail = s_last_of_chain(chain);
  } else {
    list->tail->next = chain;
    chain->prev = list->tail;
    list->tail = s_last_of_chain(chain);
  }
  return chain;
}

typenodehl* typehl_insert(typehl* list, typenodehl* chain) {
  if (chain == nullptr) return nullptr;
  if (list->head == nullptr) return typehl_append(list, chain);
  typenodehl* last = s_last_of_chain(chain);
  list->head->prev = last;
  last->next = list->head;
  chain->prev = nullptr;
  list->head = chain;
  return chain;
}

void typenodehl_free(typenodehl* node) {
  while (node != nullptr) {
    typenodehl* next = node->next;
    hl_release(node);
    node = next;
  }
}

void typehl_free(typehl* list) {
  if (list == nullptr) return;
  typenodehl_free(list->head);
  hl_release(list);
}

void hl_type_free(typehl* list) { typehl_free(list); }

// Iterative, so that long statement or definition lists (left-deep trees as
// deep as the source is long) cannot exhaust the stack.
void hl_free_ast(pcodehl* root) {
  if (root == nullptr) return;
  std::vector<pcodehl*> pending{root};
  while (!pending.empty()) {
    pcodehl* node = pending.back();
    pending.pop_back();
    if (node->left != nullptr) pending.push_back(node->left);
    if (node->right != nullptr) pending.push_back(node->right);
    switch (node->opcode) {
      case H_IDENT:
      case H_STRING:
      case H_FUNCT:
        hl_release(node->data.ident.name);
        break;
      case H_DECL:
        if (node->data.decl.extra != nullptr) pending.push_back(node->data.decl.extra);
        if (node->data.decl.types != nullptr) hl_type_free(node->data.decl.types);
        break;
      default:
        break;
    }
    s_tree_nodes().release(node);
  }
}

void hl_free_list_elements(pcodehl* list) {
  for (pcodehl** child : {&list->left, &list->right}) {
    if (*child == nullptr) continue;
    if ((*child)->opcode == list->opcode && (*child)->left == nullptr && (*child)->right == nullptr)
      s_tree_nodes().release(*child);
    else
      hl_free_ast(*child);
    *child = nullptr;
  }
}

bool hl_left_operand_nests(int opcode) {
  switch (opcode) {
    case H_MUL: case H_DIV: case H_MOD: case H_ADD: case H_SUB: case H_SHL: case H_SHR: case H_LT: case H_GT:
    case H_LTE: case H_GTE: case H_EQ: case H_NE: case H_BAND: case H_BXOR: case H_BOR: case H_LAND: case H_LOR:
    case H_COMMA:
      return false;
    default:
      return true;
  }
}

const char* hl_opcode_name(int opcode) {
  for (const opcode_name* entry = s_opcode_names; entry->name != nullptr; ++entry) {
    if (entry->value == opcode) return entry->name;
  }
  return nullptr;
}

// Pre-order walk with an explicit stack; the depth of each node gives its
// indentation (four blanks per step).
void hl_print_ast(const pcodehl* root) {
  if (root == nullptr) return;
  struct pending_node {
    const pcodehl* node;
    int depth;
  };
  std::vector<pending_node> pending{{root, s_print_depth}};
  while (!pending.empty()) {
    pending_node item = pending.back();
    pending.pop_back();
    const pcodehl* node = item.node;
    int indent = 4 * item.depth;
    std::printf("%10s:%4ld: %*.*s", node->file != nullptr ? node->file : "", node->line, indent,
                indent, "");
    const char* name = hl_opcode_name(node->opcode);
    std::fputs(name != nullptr ? name : "--ERRROR--", stdout);
    std::fputc('\n', stdout);
    if (node->right != nullptr) pending.push_back({node->right, item.depth + 1});
    if (node->left != nullptr) pending.push_back({node->left, item.depth + 1});
  }
}

void hl_print_type(const typehl* list) {
  if (list != nullptr) {
    for (const typenodehl* node = list->head; node != nullptr; node = node->next) {
      bool known = node->code >= 0 && node->code <= TN_FUNCTION;
      std::fputs(known ? s_type_words[node->code] : "??? ", stdout);
    }
  }
  std::fputc('\n', stdout);
}
