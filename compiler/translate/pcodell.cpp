// Low-level tree nodes and statement lists: creation, copying, freeing,
// predicates, operator names and the tree dump.

#include "compiler/translate/pcodell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/front/record_arena.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "diagnostics/cerror.h"

// Makes, walks, prints and frees expression trees, and joins them into doubly linked statement
// lists. Nodes and statement elements come from two arenas through s_new, while the records
// hanging off a node are released one by one in pcodellFreeTree before the node itself goes back.
// The predicates classify a node by testing its opcode against inclusive ranges, so they depend on
// how the operator codes are ordered. Tree walks use explicit stacks, and list appends stay cheap
// through the tail hints that stmtLast and stmtAppend maintain.
pcodell_stmt* sPcodeLL = nullptr;

namespace {

struct opcode_name {
  int code;
  const char* name;
};

// Stringizing the argument makes the printed name match the enumerator's spelling, so a renamed
// operator changes the dump with it.
#define N(op) {op, #op}
// The commutative operators stand after the member operators, as in the
// listings this table has always printed; lookups do not depend on order.
const opcode_name opcodenames[] = {
    N(I_NOP),
    N(I_PREINC8RAM), N(I_PREINC16RAM), N(I_PREINC24RAM), N(I_PREINC32RAM), N(I_PREINCFRAM),
    N(I_PSTINC8RAM), N(I_PSTINC16RAM), N(I_PSTINC24RAM), N(I_PSTINC32RAM), N(I_PSTINCFRAM),
    N(I_PREDEC8RAM), N(I_PREDEC16RAM), N(I_PREDEC24RAM), N(I_PREDEC32RAM), N(I_PREDECFRAM),
    N(I_PSTDEC8RAM), N(I_PSTDEC16RAM), N(I_PSTDEC24RAM), N(I_PSTDEC32RAM), N(I_PSTDECFRAM),
    N(I_PREINC8ROM), N(I_PREINC16ROM), N(I_PREINC24ROM), N(I_PREINC32ROM), N(I_PREINCFROM),
    N(I_PSTINC8ROM), N(I_PSTINC16ROM), N(I_PSTINC24ROM), N(I_PSTINC32ROM), N(I_PSTINCFROM),
    N(I_PREDEC8ROM), N(I_PREDEC16ROM), N(I_PREDEC24ROM), N(I_PREDEC32ROM), N(I_PREDECFROM),
    N(I_PSTDEC8ROM), N(I_PSTDEC16ROM), N(I_PSTDEC24ROM), N(I_PSTDEC32ROM), N(I_PSTDECFROM),
    N(I_SUB8), N(I_MUL8S), N(I_MUL8U), N(I_DIV8S), N(I_DIV8U), N(I_MOD8S), N(I_MOD8U),
    N(I_SUB16), N(I_MUL16S), N(I_MUL16U), N(I_DIV16S), N(I_DIV16U), N(I_MOD16S), N(I_MOD16U),
    N(I_SUB24), N(I_MUL24S), N(I_MUL24U), N(I_DIV24S), N(I_DIV24U), N(I_MOD24S), N(I_MOD24U),
    N(I_SUB32), N(I_MUL32S), N(I_MUL32U), N(I_DIV32S), N(I_DIV32U), N(I_MOD32S), N(I_MOD32U),
    N(I_SUBF), N(I_MULF), N(I_DIVF),
    N(I_SUB8A), N(I_MUL8AS), N(I_MUL8AU), N(I_DIV8AS), N(I_DIV8AU), N(I_MOD8AS), N(I_MOD8AU),
    N(I_SUB16A), N(I_MUL16AS), N(I_MUL16AU), N(I_DIV16AS), N(I_DIV16AU), N(I_MOD16AS), N(I_MOD16AU),
    N(I_SUB24A), N(I_MUL24AS), N(I_MUL24AU), N(I_DIV24AS), N(I_DIV24AU), N(I_MOD24AS), N(I_MOD24AU),
    N(I_SUB32A), N(I_MUL32AS), N(I_MUL32AU), N(I_DIV32AS), N(I_DIV32AU), N(I_MOD32AS), N(I_MOD32AU),
    N(I_SUBFA), N(I_MULFA), N(I_DIVFA),
    N(I_MOV8), N(I_MOV16), N(I_MOV24), N(I_MOV32), N(I_MOVX),
    N(I_COND), N(I_COND8), N(I_COND16), N(I_COND24), N(I_COND32), N(I_CONDX), N(I_CONDSEP),
    N(I_IDROM16), N(I_IDROM24), N(I_IDRAM8), N(I_IDRAM16), N(I_IDSTK),
    N(I_IND8RAM8), N(I_IND16RAM8), N(I_IND24RAM8), N(I_IND32RAM8), N(I_INDXRAM8),
    N(I_IND8RAM16), N(I_IND16RAM16), N(I_IND24RAM16), N(I_IND32RAM16), N(I_INDXRAM16),
    N(I_IND8ROM16), N(I_IND16ROM16), N(I_IND24ROM16), N(I_IND32ROM16), N(I_INDXROM16),
    N(I_IND8ROM24), N(I_IND16ROM24), N(I_IND24ROM24), N(I_IND32ROM24), N(I_INDXROM24),
    N(I_BITFROM16), N(I_BITFROM24), N(I_BITFRAM8), N(I_BITFRAM16),
    N(I_MEMBERRAM8), N(I_MEMBERRAM16), N(I_MEMBERROM16), N(I_MEMBERROM24),
    N(I_cop8), N(I_cop16), N(I_cop24), N(I_cop32), N(I_ADDF),
    N(I_cop8A), N(I_cop16A), N(I_cop24A), N(I_cop32A), N(I_ADDFA),
    N(I_SHR8), N(I_SHR16), N(I_SHR24), N(I_SHR32), N(I_SHR8A), N(I_SHR16A), N(I_SHR24A), N(I_SHR32A),
    N(I_SHL8), N(I_SHL16), N(I_SHL24), N(I_SHL32), N(I_SHL8A), N(I_SHL16A), N(I_SHL24A), N(I_SHL32A),
    N(I_COM8), N(I_COM16), N(I_COM24), N(I_COM32),
    N(I_EQ8), N(I_EQ16), N(I_EQ24), N(I_EQ32), N(I_EQF),
    N(I_GT8S), N(I_GT16S), N(I_GT24S), N(I_GT32S), N(I_GT8U), N(I_GT16U), N(I_GT24U), N(I_GT32U), N(I_GTF),
    N(I_LT8S), N(I_LT16S), N(I_LT24S), N(I_LT32S), N(I_LT8U), N(I_LT16U), N(I_LT24U), N(I_LT32U), N(I_LTF),
    N(I_TST8), N(I_TST16), N(I_TST24), N(I_TST32), N(I_TSTF),
    N(I_LOR), N(I_LAND), N(I_LNOT), N(I_JMP),
    N(I_CALL), N(I_CALL8), N(I_CALL16), N(I_CALL24), N(I_CALL32), N(I_CALLX),
    N(I_SWITCH8), N(I_SWITCH16), N(I_SWITCH24), N(I_SWITCH32),
    N(I_ARGNOP), N(I_ARG8), N(I_ARG16), N(I_ARG24), N(I_ARG32), N(I_ARGX),
    N(I_C8TO16S), N(I_C8TO16U), N(I_C8TO24S), N(I_C8TO24U), N(I_C8TO32S), N(I_C8TO32U),
    N(I_C16TO24S), N(I_C16TO24U), N(I_C16TO32S), N(I_C16TO32U), N(I_C24TO32S), N(I_C24TO32U),
    N(I_C8UTOF), N(I_C8STOF), N(I_C16UTOF), N(I_C16STOF), N(I_C24UTOF), N(I_C24STOF),
    N(I_C32UTOF), N(I_C32STOF), N(I_CFTO8), N(I_CFTO16), N(I_CFTO24), N(I_CFTO32),
    N(I_C16TO8), N(I_C24TO8), N(I_C32TO8), N(I_C24TO16), N(I_C32TO16), N(I_C32TO24),
    N(I_CNST8), N(I_CNST16), N(I_CNST24), N(I_CNST32), N(I_CNSTF),
    N(I_INITX), N(I_RIGHT), N(I_LEFT), N(I_PRAGMA), N(I_IF), N(I_LABEL), N(I_GOTO),
    N(I_RET), N(I_RET8), N(I_RET16), N(I_RET24), N(I_RET32), N(I_RETX),
    N(I_ASM), N(I_BFUNCT), N(I_EFUNCT), N(I_SECTION),
    {0, nullptr},
};
#undef N
// The 2 is one for counting both ends of the range and one for the null-name entry that stops
// pcodell_get_opcode_name.
static_assert(sizeof opcodenames / sizeof opcodenames[0] == I_SECTION - I_NOP + 2,
              "one name per operator code");

void (*s_state_release)(brg_state*) = nullptr;

// Without an installed hook the state goes to std::free, so it must then come from malloc or
// calloc; a state allocated in another way needs its hook set before the first tree is freed.
void s_release_state(brg_state* state) {
  if (s_state_release != nullptr) s_state_release(state);
  else std::free(state);
}

// Nodes: a module makes many of them, and a function's trees are released
// once its code is generated. Never destroyed: the arena may be used by exit
// handlers.
record_arena& s_nodes() {
  static record_arena* arena = new record_arena;
  return *arena;
}

// Statement elements live in an arena of their own: they are released only
// once the whole module's code is made, and among the trees they would keep
// every block of trees from going back to the system until then.
record_arena& s_statements() {
  static record_arena* arena = new record_arena;
  return *arena;
}

// No constructor runs and no field is set here. Callers that fill in only some fields rely on the
// rest being zero: stmtCreate, for instance, leaves next alone, and stmtLast follows it until it
// is null.
template <class T>
T* s_new(record_arena& arena = s_nodes()) {
  void* record = arena.allocate(sizeof(T));
  if (record == nullptr) post_error(101);
  return static_cast<T*>(record);
}

[[noreturn]] void s_broken(const char* expression) { _assert(expression, "pcodell", 0); }

// Both ends are included, so a range test holds only while the codes between first and last belong
// to the same family; an operator code added inside such a stretch joins every predicate that
// spans it.
bool s_in(int code, int first, int last) { return code >= first && code <= last; }

bool s_is_integer_type(const type_t* t) {
  return t != nullptr && t->type == BASIC_TYPE &&
         (t->data.basic.base == BT_CHAR || t->data.basic.base == BT_INT);
}

// BT_DOUBLE is not tested because trnInitialize builds the double and long double types with base
// BT_FLOAT too.
bool s_is_float_type(const type_t* t) {
  return t != nullptr && t->type == BASIC_TYPE && t->data.basic.base == BT_FLOAT;
}

// Whether a constant node reads as an integer or as a float: by its C type,
// or by its constant type while no C type has been given yet.
enum class constant_view { integer, floating, none };
// A C type, once given, overrides the constant's own type. A type that is neither integer nor
// float, such as a pointer, gives none, so the dump prints no value for the constant and
// isPcodellZero answers 0 even when its bits are zero.
constant_view s_constant_view(const pcodell_t* p) {
  if (p->type == nullptr) {
    return p->data.expr.cnst.value.type == CT_FLOAT ? constant_view::floating : constant_view::integer;
  }
  if (s_is_integer_type(p->type)) return constant_view::integer;
  if (s_is_float_type(p->type)) return constant_view::floating;
  return constant_view::none;
}

const char* s_name_of(const symbol_t* sym) {
  return sym != nullptr && sym->name != nullptr ? sym->name : "";
}

// Finishes the line that pcodell_dbg_dump_tree began, so each branch has to print exactly one
// newline. The opcode decides which member of data is read; reading another member would interpret
// unrelated contents.
void s_dump_detail(const pcodell_t* p) {
  if (p->opcode == I_JMP || p->opcode == I_IF) {
    std::printf("(%s)\n", s_name_of(p->data.jmp.label));
  } else if (p->opcode == I_LABEL) {
    std::printf("(%s)\n", s_name_of(p->data.label.sym));
  } else if (is_pcodell_constant(p) && s_constant_view(p) != constant_view::none) {
    const typed_constant& c = p->data.expr.cnst.value;
    if (s_constant_view(p) == constant_view::floating) {
      std::printf("(%f)\n", static_cast<double>(c.value.fl()));
    } else {
      std::printf("(%ld)\n", static_cast<long>(get_signed_constant_value(c.type, c.value)));
    }
  } else if (isPcodellIdentifier(p)) {
    std::printf("(%s)\n", s_name_of(p->data.expr.var.sym));
  } else if (is_pcodell_commutativeOperator(p)) {
    // Indexed by the node's cop value, so the order must follow the numbering of B_ADD, B_AND,
    // B_OR and B_XOR from 0 to 3; other values print an empty detail.
    static const char* const kinds[] = {"(B_ADD)", "(B_AND)", "(B_OR)", "(B_XOR)"};
    int cop = p->data.expr.cop;
    std::printf("%s\n", cop >= 0 && cop <= 3 ? kinds[cop] : "");
  } else {
    std::putchar('\n');
  }
}

// The link to the next case is read before its node is freed. The cases and the record are given
// to std::free, so they must be allocated with the malloc family, not from the node arena.
void s_free_switch_record(switch_record* record) {
  if (record == nullptr) return;
  for (case_node* c = record->cases; c != nullptr;) {
    case_node* next = c->next;
    std::free(c);
    c = next;
  }
  std::free(record);
}

}  // namespace

void pcodell_set_state_release(void (*release)(brg_state*)) { s_state_release = release; }

// The new node takes over both kids, since freeing it frees them as well; a subtree used in two
// places therefore needs pcodell_copy. The file pointer is stored without copying the text, so the
// name must outlive the node.
pcodell_t* pcodell_create(int opcode, pcodell_t* left, pcodell_t* right, long line, const char* file) {
  pcodell_t* p = s_new<pcodell_t>();
  p->opcode = opcode;
  p->left = left;
  p->right = right;
  p->line = line;
  p->file = file;
  return p;
}

// Trees may be as deep as a source expression is long, so the walks below
// keep their own stacks instead of recursing.
pcodell_t* pcodell_copy(const pcodell_t* node) {
  if (node == nullptr) return nullptr;
  // Each entry pairs a source node with the slot that is to receive its copy: root for the top
  // node, otherwise the left or right field of a copy already made. Nodes do not move, so these
  // slot addresses stay valid while the vector grows.
  struct pending {
    const pcodell_t* from;
    pcodell_t** to;
  };
  pcodell_t* root = nullptr;
  std::vector<pending> work{{node, &root}};
  while (!work.empty()) {
    pending item = work.back();
    work.pop_back();
    pcodell_t* copy = s_new<pcodell_t>();
    *copy = *item.from;
    // The assignment above also copied the source's kid pointers. They are cleared so that a
    // missing kid stays null and a present one is filled in when its own entry is popped.
    copy->left = nullptr;
    copy->right = nullptr;
    if (copy->opcode == I_PRAGMA && copy->data.pragma != nullptr)
      copy->data.pragma = new pragma_record(*copy->data.pragma);
    *item.to = copy;
    if (item.from->right != nullptr) work.push_back({item.from->right, &copy->right});
    if (item.from->left != nullptr) work.push_back({item.from->left, &copy->left});
  }
  return root;
}

// Visits a parent before its kids, and the right subtree before the left because the right kid is
// pushed last: a node with kids L and R is visited as node, R, L. The visit may free its own node
// but not the kids, whose pointers already wait on the stack.
void pcodellEachNode(pcodell_t* tree, void (*visit)(pcodell_t*)) {
  std::vector<pcodell_t*> work;
  if (tree != nullptr) work.push_back(tree);
  while (!work.empty()) {
    pcodell_t* p = work.back();
    work.pop_back();
    // The kids are taken first: the visit may free the node.
    if (p->left != nullptr) work.push_back(p->left);
    if (p->right != nullptr) work.push_back(p->right);
    visit(p);
  }
}

void pcodellFreeTree(pcodell_t* node) {
  pcodellEachNode(node, [](pcodell_t* p) {
    if (p->state != nullptr) s_release_state(p->state);
    if (s_in(p->opcode, I_SWITCH8, I_SWITCH32)) s_free_switch_record(p->data.sw.cases);
    if (p->opcode == I_PRAGMA) delete p->data.pragma;
    // Clearing must come after the releases above, because it wipes both the opcode that selects
    // them and the pointers they need.
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    s_nodes().release(p);
  });
}

// Decides whether an indirection designates an object that can be assigned to. Without a member or
// bit field directly below, it does. Otherwise the answer comes from the node under the member: a
// call, assignment, conditional or I_RIGHT yields a mere value, so the flag is cleared for a
// member of a call's result. An inner indirection passes on its own flag, so flags must be set
// from the innermost indirection outwards. The flag is written either way, so a repeated call
// replaces an old answer.
void set_pcodell_lvalue(pcodell_t* p) {
  if (!isPcodellIndirection(p)) s_broken("isPcodellIndirection (p)");
  const pcodell_t* k = p->left;
  bool lvalue = true;
  if (k != nullptr && (isPcodellBitfield(k) || s_in(k->opcode, I_MEMBERRAM8, I_MEMBERROM24))) {
    const pcodell_t* s = k->left;
    if (s == nullptr) s_broken("isPcodellIndirection (p)");
    if (s_in(s->opcode, I_CALL, I_CALLX) || isPcodellSimpleAssignment(s) ||
        s_in(s->opcode, I_COND, I_CONDX) || s->opcode == I_RIGHT) {
      lvalue = false;
    } else if (isPcodellIndirection(s)) {
      lvalue = (s->data.expr.flags & PCODELL_LVALUE) != 0;
    } else {
      s_broken("isPcodellIndirection (p)");
    }
  }
  if (lvalue) p->data.expr.flags |= PCODELL_LVALUE;
  else p->data.expr.flags &= static_cast<std::uint8_t>(~PCODELL_LVALUE);
}

// Searches linearly and stops at the null name, not at a code, so the 0 in the last entry can
// never match. Unknown codes give null, which the tree dump shows as --ERROR--.
const char* pcodell_get_opcode_name(int code) {
  for (const opcode_name* entry = opcodenames; entry->name != nullptr; ++entry) {
    if (entry->code == code) return entry->name;
  }
  return nullptr;
}

void pcodell_dbg_dump_tree(const pcodell_t* node) {
  struct pending {
    const pcodell_t* node;
    int depth;
  };
  std::vector<pending> work;
  if (node != nullptr) work.push_back({node, 0});
  while (!work.empty()) {
    pending item = work.back();
    work.pop_back();
    const pcodell_t* p = item.node;
    int indent = 4 * item.depth;
    // The single blank is padded to the indent, 8 columns at depth 2. The precision matters at
    // depth 0, where it cuts the blank that a width of 0 alone would still print.
    std::printf("%4ld: %*.*s", p->line, indent, indent, " ");
    const char* name = pcodell_get_opcode_name(p->opcode);
    std::printf("%s", name != nullptr ? name : "--ERROR--");
    s_dump_detail(p);
    // The right kid is pushed first so that the left one is popped and printed first, directly
    // under its parent.
    if (p->right != nullptr) work.push_back({p->right, item.depth + 1});
    if (p->left != nullptr) work.push_back({p->left, item.depth + 1});
  }
  std::fflush(stdout);
}

int isPcodellNop(const pcodell_t* p) { return p != nullptr && p->opcode == I_NOP; }
// Like the other node predicates here, this answers 0 for null, so a possibly absent kid can be
// tested without a check by the caller.
int is_pcodell_constant(const pcodell_t* p) { return p != nullptr && s_in(p->opcode, I_CNST8, I_CNSTF); }
int isPcodellIdentifier(const pcodell_t* p) { return p != nullptr && s_in(p->opcode, I_IDROM16, I_IDSTK); }
int is_identifier(const pcodell_t* p) { return isPcodellIdentifier(p); }
// Stops at the first match. Null kids are pushed and skipped when popped, so the test never
// receives null, and a null tree gives false.
bool pcodellAnyNode(const pcodell_t* tree, bool (*test)(const pcodell_t*)) {
  std::vector<const pcodell_t*> work{tree};
  while (!work.empty()) {
    const pcodell_t* p = work.back();
    work.pop_back();
    if (p == nullptr) continue;
    if (test(p)) return true;
    work.push_back(p->left);
    work.push_back(p->right);
  }
  return false;
}
int isPcodellSimpleAssignment(const pcodell_t* p) { return p != nullptr && s_in(p->opcode, I_MOV8, I_MOVX); }
int isPcodellIndirection(const pcodell_t* p) { return p != nullptr && s_in(p->opcode, I_IND8RAM8, I_INDXROM24); }
int isPcodellBitfield(const pcodell_t* p) { return p != nullptr && s_in(p->opcode, I_BITFROM16, I_BITFRAM16); }
int is_pcodell_commutativeOperator(const pcodell_t* p) {
  return p != nullptr && (s_in(p->opcode, I_cop8, I_cop32) || s_in(p->opcode, I_cop8A, I_cop32A));
}
int is_opcode_cast(int code) { return s_in(code, I_C8TO16S, I_C32TO24); }

int isPcodellZero(const pcodell_t* p) {
  if (!is_pcodell_constant(p)) return 0;
  const typed_constant& c = p->data.expr.cnst.value;
  switch (s_constant_view(p)) {
    case constant_view::integer:
      return c.type != CT_FLOAT && get_unsigned_constant_value(c.type, c.value) == 0;
    case constant_view::floating:
      return c.type == CT_FLOAT && c.value.fl() == 0.0f;
    case constant_view::none:
      break;
  }
  return 0;
}

// The statement takes over the tree, which stmtFreeList later frees with it.
pcodell_stmt* stmtCreate(pcodell_t* tree) {
  pcodell_stmt* element = s_new<pcodell_stmt>(s_statements());
  element->tree = tree;
  return element;
}

// The list must not be null. A single element's hint is the element itself, and following that
// would never advance once something is joined behind it, so the loop then takes next instead.
pcodell_stmt* stmtLast(pcodell_stmt* list) {
  // Lists are only joined, never cut, so an element's hint stays inside the
  // list it headed, and that list stays a stretch of every list it joined:
  // each hint met on the way skips a stretch.
  pcodell_stmt* last = list;
  while (last->next != nullptr) last = last->tail_hint != nullptr && last->tail_hint != last ? last->tail_hint : last->next;
  list->tail_hint = last;
  return last;
}

// The second argument may head a whole list. Appending C to A-B links B to C, and A's hint then
// names C, so the next append starts there instead of walking from A. A null element leaves the
// list as it was.
pcodell_stmt* stmtAppend(pcodell_stmt* list, pcodell_stmt* element) {
  if (list == nullptr) s_broken("list != NULL");
  pcodell_stmt* last = stmtLast(list);
  last->next = element;
  if (element != nullptr) {
    element->prev = last;
    list->tail_hint = stmtLast(element);
  }
  return list;
}

// Takes one element, not a list, since its next is overwritten. Inserting behind the tail leaves
// older hints naming the former tail, which is harmless because stmtLast goes on until next is
// null.
void stmtInsertAfter(pcodell_stmt* element, pcodell_stmt* added) {
  added->prev = element;
  added->next = element->next;
  if (element->next != nullptr) element->next->prev = added;
  element->next = added;
}

// Frees from the given element to the end; an element before it would keep a dangling next, so
// pass the head.
void stmtFreeList(pcodell_stmt* list) {
  while (list != nullptr) {
    pcodell_stmt* next = list->next;
    pcodellFreeTree(list->tree);
    s_statements().release(list);
    list = next;
  }
}

// Just the EXPRESSION_INITIALIZER entries have a tree to free; for other entries nothing but the
// entry itself is released. Entries go to std::free, so they must not come from the arenas.
void idata_free_list(idata* list) {
  while (list != nullptr) {
    idata* next = list->next;
    if (list->type == EXPRESSION_INITIALIZER) pcodellFreeTree(list->data.tree);
    std::free(list);
    list = next;
  }
}
