// The translation driver: threading of the syntax tree into the token
// stream of the second grammar, the token reader and the module's entry.

#include "compiler/translate/ptrans.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"
#include "compiler/translate/basic_types.h"
#include "compiler/translate/trnlayer_context.h"
#include "compiler/translate/trn_variant.h"
#include "ptrans_parse.hpp"
#include "diagnostics/cerror.h"

namespace {

// Threads a syntax tree into a linked list of nodes and feeds that list, one node per token, to
// the parser of the second grammar. trnTranslateAST stores the root, opens the module, runs the
// start hooks, threads the tree and then calls zzparse, which pulls nodes through zzlex. The
// cursor variables are shared by these steps and are not rewound, so the stream can be read once.
pcodehl* ast = nullptr;
pcodehl* last = nullptr;
pcodehl* next = nullptr;
bool done = false;
bool first_time = true;
bool started = false;
void (*s_code_generator_start)() = nullptr;

// Statement and list nodes: the expressions below them start a new tree.
bool s_starts_trees(int opcode) {
  switch (opcode) {
    case H_DEFLST: case H_DECLLST: case H_STMTLST: case H_FUNCT: case H_CSTMT: case H_DECL:
    case H_IF: case H_IFE: case H_ELSE: case H_WHILE: case H_DO: case H_FORPRE: case H_FORCOND:
    case H_FORPOST: case H_SWITCH: case H_CASE: case H_DEFAULT: case H_LABEL: case H_RETURN:
    case H_ILIST:
      return true;
    default:
      return false;
  }
}

// Threads the tree; false (after the report) when an expression nests
// deeper than the later stages walk.
bool s_flatten(pcodehl* root) {
  struct pending {
    pcodehl* node;
    int depth;  // nesting of the expression the node belongs to
  };
  // An explicit stack keeps deep trees off the call stack. The right kid is pushed first so that
  // the left one is popped first, which gives pre-order.
  std::vector<pending> work;
  if (root != nullptr) work.push_back({root, 0});
  while (!work.empty()) {
    pending item = work.back();
    work.pop_back();
    pcodehl* node = item.node;
    node->next = nullptr;
    if (last != nullptr) last->next = node;
    last = node;
    if (item.depth > kMaxExpressionDepth) {
      yyfilename = node->file != nullptr ? node->file : "";
      yylineno = static_cast<int>(node->line);
      post_error(1305, kMaxExpressionDepth);
      return false;
    }
    const bool starts = s_starts_trees(node->opcode);
    // Below a statement node counting restarts at 0. Elsewhere the right kid lies one deeper,
    // while the left kid stays at its parent's depth unless hl_left_operand_nests says otherwise,
    // so a long left-leaning chain does not use up the limit.
    const int below = starts ? 0 : item.depth + 1;
    if (node->right != nullptr) work.push_back({node->right, below});
    if (node->left != nullptr)
      work.push_back({node->left, starts || hl_left_operand_nests(node->opcode) ? below : item.depth});
  }
  return true;
}

}  // namespace

void trn_set_code_generator_start(void (*start)()) { s_code_generator_start = start; }

void trnFlattenAST(pcodehl* node) { s_flatten(node); }

int zzlex() {
  if (!started) {
    started = true;
    next = ast;
  }
  if (done || next == nullptr) {
    done = true;
    return -1;
  }
  if (first_time) {
    first_time = false;
    sym_enter_file(getSourceFilePath(), 0, "", 0);
  }
  pcodehl* node = next;
  yylineno = static_cast<int>(node->line);
  yyfilename = node->file != nullptr ? node->file : "";
  zzlval = zz_value{};
  zzlval.node = node;
  next = node->next;
  // The last node is still returned; the call after it yields -1, as does every later one.
  if (next == nullptr) done = true;
  return node->opcode;
}

pcodell_stmt* trnTranslateAST(pcodehl* root) {
  ast = root;
  yyfilename.clear();
  yylineno = 1;
  sym_begin_module();
  trnInitialize();
  if (trn_variant.begin_module != nullptr) trn_variant.begin_module();
  if (s_code_generator_start != nullptr) s_code_generator_start();
  if (debug_trans_flag) hl_print_ast(root);
  if (root == nullptr) return sPcodeLL;
  // After a failure the thread stops short of the full tree, so it must not be parsed.
  if (!s_flatten(root)) return sPcodeLL;
  zzparse();
  if (debug_code_gen_flag && get_error_count() == 0) {
    for (const pcodell_stmt* s = sPcodeLL; s != nullptr; s = s->next) pcodell_dbg_dump_tree(s->tree);
  }
  return sPcodeLL;
}
