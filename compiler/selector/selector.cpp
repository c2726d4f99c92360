// The statement driver of code generation and the reducer over the
// selector grammar: every statement tree of the module is labelled and
// reduced to `stmt`, functions are gathered and completed, and the pools of
// compiler temporaries are opened and closed around them.

#include "compiler/selector/selector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/codegen/genzubank.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/section.h"
#include "compiler/selector/actions.h"
#include "compiler/selector/engine.h"
#include "diagnostics/cerror.h"
#include "generated/genzu_grammar.h"

namespace genzu {

namespace {

// States given back, for reuse. A build with AddressSanitizer frees them
// instead, so that a use after the release is still reported. Never
// destroyed: trees may be freed from exit handlers.
std::vector<brg_state*>& s_spare_states() {
  static auto* spare = new std::vector<brg_state*>;
  return *spare;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseStates = false;
#else
constexpr bool kReuseStates = true;
#endif

}  // namespace

brg_state* brg_new_state() {
  std::vector<brg_state*>& spare = s_spare_states();
  if (!spare.empty()) {
    brg_state* state = spare.back();
    spare.pop_back();
    std::memset(static_cast<void*>(state), 0, sizeof *state);
    return state;
  }
  auto* state = static_cast<brg_state*>(std::calloc(1, sizeof(brg_state)));
  if (state == nullptr) post_error(101);
  return state;
}

void brg_free_state(brg_state* state) {
  if (state == nullptr) return;
  if (kReuseStates)
    s_spare_states().push_back(state);
  else
    std::free(state);
}

void fatal(const char*, const char* format, int value) {
  if (std::strncmp(format, "Bad terminal", 12) == 0) {
    const char* name = value >= I_NOP && value <= I_SECTION ? pcodell_get_opcode_name(value) : nullptr;
    if (name != nullptr)
      std::printf("Bad terminal %s\n", name);
    else
      std::printf("Bad terminal %d\n", value);
  } else {
    std::printf(format, value);
    std::printf("\n");
  }
  std::fflush(stdout);
  std::exit(1);
}

namespace {

const brg_tables kExtendedTables = {
    _label, _rule, _kids, _nts, {_action_0_tbl, _action_1_tbl, _action_2_tbl}, _string, brg_rule_max, stmt_NT,
};

// Null until a program installs a grammar of its own: zero-initialised, so
// an installation during static initialisation is never undone.
const brg_tables* s_installed_tables = nullptr;

// Thrown at the end of a statement whose temporaries need more bytes than
// one pool can hold; the statement driver reports and drops it.
struct temporaries_past_room {};

// The reduction walk over the grammar in use.
struct Grammar {
  using node = pcodell_t;

  static brg_state* state(node* p) { return p->state; }
  static brg_rule rule(const brg_state* s, brg_nonterminal goal) { return selector_tables().rule(s, goal); }
  static const short* nts(brg_rule r) { return selector_tables().nts[r]; }
  static void kids(node* p, brg_rule r, node* k[]) { selector_tables().kids(p, r, k); }

  static void action(int group, brg_rule r, node* p) {
    const auto table = selector_tables().actions[group];
    if (table[r] == nullptr) return;
    // The nodes an action makes carry its rule.
    ocode_set_making_rule(r);
    table[r](p);
    ocode_set_making_rule(0);
  }

  static void no_rule(node* p, brg_nonterminal) {
    pcodell_dbg_dump_tree(p);
    std::fflush(stdout);
    post_error(100, "unable to reduce tree:");
    // A fatal report does not come back; should it, nothing may be reduced
    // from here on.
    _assert("unable to reduce tree", "selector", 0);
  }

  static void trace(node* p, brg_rule r, int depth) {
    if (!debug_code_gen_flag) return;
    std::printf("%4ld: <%5d>", p->line, r);
    for (int i = 0; i < depth; ++i) std::printf("    ");
    std::printf("%s\n", selector_tables().strings[r]);
  }

  static void check(bool ok, const char* text) {
    if (!ok) _assert(text, "selector", 0);
  }

  static void finish(attrib_frame& frame, brg_rule r, brg_nonterminal, bool statement_root) {
    if (!statement_root) return;
    // Every temporary has a place of its own as it is reserved. Where they
    // pass the room (a long chain of operators keeps one a level), places
    // are shared among temporaries not in use at the same time; past the
    // room still, they could never be placed by the linker.
    if (tmp_statement_bytes() > tmp_room()) tmp_share_places(frame.ilist);
    if (tmp_statement_bytes() > tmp_room()) throw temporaries_past_room{};
    ocode* list = frame.ilist;
    bool inline_asm = list != nullptr && list->type == OC_INST && list->data.inst.ins != nullptr &&
                      list->data.inst.ins->is_inline_asm;
    // The saves and restores around calls belong to the statement's rule.
    ocode_set_making_rule(r);
    if (!inline_asm) frame.ilist = tmp_save_and_restore(list);
    ocode_set_making_rule(0);
  }

  static void end_statement() {
    tmp_clear();
    clear_volatile_destinations();
  }

  // Reported at the line of the node; the walk then ends by brg_too_deep.
  static void too_deep(node* p) {
    yyfilename = p->file != nullptr ? p->file : "";
    yylineno = static_cast<int>(p->line);
    post_error(1305, kMaxExpressionDepth);
  }
};

using Reducer = brg_reducer<Grammar>;

// The tree reads or writes a volatile object that the optimizer cannot see
// from the instructions' symbols.
bool s_has_hidden_volatile_access(const pcodell_t* p) {
  for (; p != nullptr; p = p->right) {
    if (is_hidden_volatile_access(p) || s_has_hidden_volatile_access(p->left)) return true;
  }
  return false;
}

// The tree reads or writes a volatile object, seen by the optimizer or not.
bool s_has_volatile_access(const pcodell_t* p) {
  for (; p != nullptr; p = p->right) {
    if (is_volatile_access(p) || s_has_volatile_access(p->left)) return true;
  }
  return false;
}

// The code reaches memory through FSR0: where a statement also reads a
// volatile variable, the variable may be one of the bytes reached so (an
// operand that the code steps through), which the optimizer cannot see.
bool s_code_reaches_through_fsr0(const ocode* code) {
  for (const ocode* oc = code; oc != nullptr; oc = oc->next) {
    if (oc->type != OC_INST) continue;
    for (const inst_operand& o : oc->data.inst.ins->operand) {
      if (o.type != SYMBOL_OP) continue;
      const symbol_t* sym = o.data.symbol.sym;
      if (sym == INDF0sym || sym == POSTINC0sym || sym == POSTDEC0sym || sym == PREINC0sym || sym == PLUSW0sym)
        return true;
    }
  }
  return false;
}

// Gives back the labeller's state of every node of a reduced tree: only the
// reduction reads them, and a long function would otherwise hold the states
// of all its statements (near a kilobyte a node) until its end.
void s_release_states(pcodell_t* tree) {
  pcodellEachNode(tree, [](pcodell_t* p) {
    brg_free_state(p->state);
    p->state = nullptr;
  });
}

ocode* reduce_labelled_statement(pcodell_t* tree);

// Labels and reduces one statement tree; returns its code.
ocode* reduce_statement(pcodell_t* tree) {
  ocode* code = reduce_labelled_statement(tree);
  s_release_states(tree);
  return code;
}

// Known list ends last only as long as one statement's reduction, in
// which no list is cut without freeing what is cut off.
struct list_ends_of_statement {
  list_ends_of_statement() { ocode_enable_list_ends(true); }
  ~list_ends_of_statement() {
    ocode_enable_list_ends(false);
    ocode_set_making_rule(0);
  }
};

ocode* reduce_labelled_statement(pcodell_t* tree) {
  s_attrib_stack_tos = s_attrib_stack;
  Reducer::depth = 1;
  selector_tables().label(tree);
  list_ends_of_statement list_ends;
  try {
    Reducer::reduce(tree, selector_tables().stmt);
  } catch (const brg_too_deep&) {
    // The statement was reported; its partial code is dropped (no object is
    // written once an error is counted) and its temporaries given back.
    tmp_clear();
    s_attrib_stack_tos = s_attrib_stack;
    Reducer::depth = 1;
    return nullptr;
  } catch (const temporaries_past_room&) {
    // Reported at the statement's line; its code is dropped as above, and
    // the pool keeps the size of the statements that fit.
    yyfilename = tree->file != nullptr ? tree->file : "";
    yylineno = static_cast<int>(tree->line);
    post_error(1307, static_cast<int>(tmp_statement_bytes()), static_cast<int>(tmp_room()));
    tmp_drop_statement();
    s_attrib_stack_tos = s_attrib_stack;
    Reducer::depth = 1;
    return nullptr;
  }
  // An access to a volatile object through a pointer, in the stack frame,
  // as a member of a structure that is not volatile as a whole, or in a
  // statement whose code reaches an operand through FSR0: the
  // statement's instructions carry the keep mark, so that no pass removes,
  // merges or reorders the accesses the program makes.
  // Calls, returns and branches (with their second words) stay free: the
  // optimizer turns them into the forms that reach their targets. A
  // bit-test branch reads its byte, so it is marked as a test that stays.
  if (s_has_hidden_volatile_access(tree) ||
      (s_has_volatile_access(tree) && s_code_reaches_through_fsr0(s_attrib_stack[0].ilist))) {
    bool control = false;
    ocode* first_kept = nullptr;
    ocode* last_kept = nullptr;
    for (ocode* oc = s_attrib_stack[0].ilist; oc != nullptr; oc = oc->next) {
      if (oc->type == OC_BTFBS || oc->type == OC_BTFBC) oc->flags |= OCODE_VOLATILE_TEST;
      if (oc->type != OC_INST) continue;
      if (oc->data.inst.ins->opcode != WORD2)
        control = is_call(oc) || is_rcall(oc) || is_callw(oc) || is_return(oc) || is_unconditional_branch(oc) ||
                  is_conditional_branch(oc);
      if (control) continue;
      oc->flags = OCODE_KEEP | OCODE_VOLATILE_STATEMENT;
      if (first_kept == nullptr) first_kept = oc;
      last_kept = oc;
    }
    if (first_kept != nullptr) {
      first_kept->flags |= OCODE_STATEMENT_FIRST;
      last_kept->flags |= OCODE_STATEMENT_LAST;
    }
  }
  return s_attrib_stack[0].ilist;
}

}  // namespace

}  // namespace genzu

using genzu::reduce_statement;

void sReduce(pcodell_t* p, brg_nonterminal goal) { genzu::Reducer::reduce(p, goal); }

int32_t sAllocTempStorage(attrib_frame* frame, int32_t n) {
  frame->loc_sym = tmp_get_sym();
  frame->loc_offset = static_cast<int32_t>(tmp_alloc(static_cast<uint32_t>(n < 0 ? 0 : n)));
  return frame->loc_offset;
}

const char* dbg_brg_rule_string(brg_rule rule) {
  const brg_tables& tables = selector_tables();
  if (rule < 0 || rule > tables.rule_max) return nullptr;
  return tables.strings[rule];
}

void selector_use_tables(const brg_tables* tables) { genzu::s_installed_tables = tables; }

const brg_tables& selector_tables() {
  return genzu::s_installed_tables != nullptr ? *genzu::s_installed_tables : genzu::kExtendedTables;
}

void gen_init() {
  genInitSymbols();
  pcodell_set_state_release(genzu::brg_free_state);
}

namespace {

// Appends lists of output code to one list, remembering its last node so
// that each append walks only the list appended (objAppend walks the whole
// list, which made a long function or section cost the square of its
// length). Nodes appended to the list by anyone else are walked once.
class code_appender {
 public:
  explicit code_appender(ocode** head) : head_(head) {}
  ocode** head() const { return head_; }
  // The list's last node as of the last append.
  ocode* last() const { return *head_ == cached_head_ ? last_ : nullptr; }
  void append(ocode* list) {
    if (list == nullptr) return;
    if (*head_ != cached_head_) {
      cached_head_ = *head_;
      last_ = cached_head_;
    }
    if (last_ == nullptr) {
      *head_ = cached_head_ = last_ = list;
    } else {
      while (last_->next != nullptr) last_ = last_->next;
      if (last_ == list) _assert("olist != oc", "selector", 0);
      last_->next = list;
      list->prev = last_;
    }
    while (last_->next != nullptr) last_ = last_->next;
  }

 private:
  ocode** head_;
  ocode* cached_head_ = nullptr;
  ocode* last_ = nullptr;
};

// Frees the trees of the statements from `first` to `last` (both included)
// once their code is made, with the labeller's state of every node: nothing
// after the code generator reads them, and a module's trees and states
// would otherwise all be held until its end.
void s_free_generated_trees(pcodell_stmt* first, pcodell_stmt* last) {
  for (pcodell_stmt* stmt = first;; stmt = stmt->next) {
    pcodellFreeTree(stmt->tree);
    stmt->tree = nullptr;
    if (stmt == last) break;
  }
}

void (*s_function_done)(ocode** code, ocode* end) = nullptr;
const symbol_t* s_generating_function = nullptr;
void (*s_section_planned)(section_t* section) = nullptr;
void (*s_section_complete)(section_t* section) = nullptr;

// The code sections that functions fill, in the order of their first
// function, and the statement of each one's last function: the section is
// complete once that function's code is made.
struct section_plan {
  std::vector<section_t*> order;
  std::unordered_map<const section_t*, const pcodell_stmt*> last_function;
};

section_plan s_plan_sections(const pcodell_stmt* list) {
  section_plan plan;
  section_t* code_section = sym_get_default_code_section();
  for (const pcodell_stmt* stmt = list; stmt != nullptr; stmt = stmt->next) {
    const pcodell_t* tree = stmt->tree;
    if (tree == nullptr) continue;
    if (tree->opcode == I_SECTION && tree->data.section != nullptr && tree->data.section->kind == SCN_CODE) {
      code_section = tree->data.section;
    } else if (tree->opcode == I_BFUNCT) {
      if (plan.last_function.count(code_section) == 0) plan.order.push_back(code_section);
      plan.last_function[code_section] = stmt;
    }
  }
  return plan;
}

}  // namespace

const symbol_t* generate_code_function() { return s_generating_function; }

void generate_code_set_function_done(void (*done)(ocode** code, ocode* end)) { s_function_done = done; }

void generate_code_set_section_hooks(void (*planned)(section_t* section), void (*complete)(section_t* section)) {
  s_section_planned = planned;
  s_section_complete = complete;
}

void generate_code(pcodell_stmt* list) {
  const char* const kDefaultTmpdata = ".tmpdata";
  section_t* code_section = sym_get_default_code_section();
  std::string tmpdata = kDefaultTmpdata;
  tmp_enter_main();
  std::map<section_t*, code_appender> sections;
  auto section_code = [&sections](section_t* section) -> code_appender& {
    return sections.try_emplace(section, &section->code).first->second;
  };

  section_plan plan;
  if (s_section_complete != nullptr) {
    plan = s_plan_sections(list);
    if (s_section_planned != nullptr)
      for (section_t* section : plan.order) s_section_planned(section);
  }

  for (pcodell_stmt* stmt = list; stmt != nullptr; stmt = stmt->next) {
    pcodell_t* tree = stmt->tree;
    if (tree == nullptr) continue;
    if (tree->opcode == I_SECTION) {
      section_t* section = tree->data.section;
      if (section != nullptr && section->kind == SCN_CODE) code_section = section;
      else if (section != nullptr && section->kind == SCN_TMPDATA && section->name != nullptr)
        tmpdata = section->name;
      s_free_generated_trees(stmt, stmt);
      continue;
    }
    if (tree->opcode != I_BFUNCT) {
      // A statement outside every function produces no code.
      if (reduce_statement(tree) != nullptr) _assert("s_attrib_stack[0].ilist == NULL", "selector", 0);
      s_free_generated_trees(stmt, stmt);
      continue;
    }
    pcodell_stmt* const function_start = stmt;

    // A function: its begin marker, its completed body, its end marker.
    symbol_t* function = tree->data.func.sym;
    interrupt_descriptor* interrupt = function != nullptr ? function->data.var.interrupt : nullptr;
    bool pragma_pool = interrupt == nullptr && tmpdata != kDefaultTmpdata;
    if (function != nullptr) {
      function->loc_flags |= 1u;
      std::free(function->loc_section);
      function->loc_section = strdup(code_section->name != nullptr ? code_section->name : "");
    }
    if (interrupt != nullptr) tmp_enter_int();
    else if (pragma_pool) tmp_enter_pragmatmp();

    code_appender& code = section_code(code_section);
    s_generating_function = function;
    code.append(reduce_statement(tree));
    long begin_line = tree->line;
    const char* begin_file = tree->file;

    ocode* body = nullptr;
    code_appender body_code(&body);
    stmt = stmt->next;
    while (stmt != nullptr && (stmt->tree == nullptr || stmt->tree->opcode != I_EFUNCT)) {
      if (stmt->tree != nullptr) body_code.append(reduce_statement(stmt->tree));
      stmt = stmt->next;
    }
    if (stmt == nullptr) _assert("((pcodell_t*)stmt->tree)->opcode == I_EFUNCT", "selector", 0);
    ozuSelectBankOfEachByte(&body);
    pcodell_t* end = stmt->tree;
    code.append(ozuProcessFunction(body, end->data.func.stack_frame_size, end->data.func.param_frame_size,
                                   end->data.func.sym, begin_line, begin_file, end->line, end->file));
    code.append(reduce_statement(end));
    s_generating_function = nullptr;
    s_free_generated_trees(function_start, stmt);

    if (interrupt != nullptr) tmp_exit_int(interrupt->tmp_section_name);
    else if (pragma_pool) tmp_exit_pragmatmp(tmpdata.c_str());
    if (s_function_done != nullptr && code.last() != nullptr) s_function_done(code.head(), code.last());
    if (s_section_complete != nullptr) {
      auto last = plan.last_function.find(code_section);
      if (last != plan.last_function.end() && last->second == function_start) s_section_complete(code_section);
    }
  }
  tmp_exit_main();
}
