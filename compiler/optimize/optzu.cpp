// The optimizer of the output code: the driver that runs the passes over
// every code section, the basic blocks of a function and their flow graph,
// the conversions of branches at both ends of the optimizer, the local code
// improvements, bank-select and W tracking, and the normalisation of
// register operands.

#include "compiler/optimize/optzu.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "LanguageToolShared/mginst.h"
#include "compiler/codegen/genzubank.h"
#include "compiler/codegen/genzutmp.h"
#include "compiler/codegen/olayer.h"
#include "compiler/codegen/record_pool.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/section.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/optregs.h"
#include "compiler/optimize/optzu-dfa.h"
#include "compiler/optimize/optzu-internal.h"
#include "compiler/optimize/optzu-local.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"

// ===========================================================================
// Sets of blocks and edges

namespace {

// Blocks and the elements of their sets are made afresh for every round of
// every function and freed after it, by the hundred thousand in a long
// module: they come from pools of records, which reuse what the last round
// freed without the general allocator's search.
template <class T>
record_pool<sizeof(T), alignof(T)>& s_records() {
  static auto* pool = new record_pool<sizeof(T), alignof(T)>;  // records may be freed at exit
  return *pool;
}

// A value-initialised record; running out of memory is the fatal message 101.
template <class T>
T* s_new_record() {
  void* record = s_records<T>().allocate();
  if (record == nullptr) {
    post_error(101);
    return nullptr;
  }
  return new (record) T{};
}

template <class T>
void s_free_record(T* record) {
  s_records<T>().release(record);
}

}  // namespace

blockset* add_to_blockset(blockset* set, basic_block* block) {
  for (blockset* e = set; e != nullptr; e = e->next)
    if (e->node == block) return set;
  blockset* e = s_new_record<blockset>();
  e->node = block;
  e->next = set;
  if (set != nullptr) set->prev = e;
  return e;
}

namespace {

// Takes the element `e` out of the set and frees it.
blockset* s_unlink_from_blockset(blockset* set, blockset* e) {
  if (e->prev != nullptr) e->prev->next = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  if (e == set) set = e->next;
  s_free_record(e);
  return set;
}

// Removes the element of `block` from the set; the element must exist.
blockset* s_remove_from_blockset(blockset* set, basic_block* block, const char* text) {
  blockset* e = set;
  while (e != nullptr && e->node != block) e = e->next;
  OPT_REQUIRE(e != nullptr, text);
  return s_unlink_from_blockset(set, e);
}

void s_free_blockset(blockset* set) {
  while (set != nullptr) {
    blockset* next = set->next;
    s_free_record(set);
    set = next;
  }
}

int s_blockset_size(const blockset* set) {
  int n = 0;
  for (; set != nullptr; set = set->next) ++n;
  return n;
}

// Whether the set has exactly one element: the test the passes make of a
// block's predecessors, without counting the many of a switch's end.
bool s_blockset_is_single(const blockset* set) { return set != nullptr && set->next == nullptr; }

// In `set`, the element of `from` now names `to` (no duplicate made).
blockset* s_replace_in_blockset(blockset* set, basic_block* from, basic_block* to, const char* text) {
  set = s_remove_from_blockset(set, from, text);
  return add_to_blockset(set, to);
}

}  // namespace

void s_add_adjacency(basic_block* from, basic_block* to) {
  from->succ = add_to_blockset(from->succ, to);
  to->pred = add_to_blockset(to->pred, from);
}

void s_remove_adjacency(basic_block* from, basic_block* to) {
  from->succ = s_remove_from_blockset(from->succ, to, "s_is_adjacency (from->succ, to)");
  to->pred = s_remove_from_blockset(to->pred, from, "s_is_adjacency (to->pred, from)");
}

int s_is_adjacency(const blockset* set, const basic_block* block) {
  for (; set != nullptr; set = set->next)
    if (set->node == block) return 1;
  return 0;
}

namespace {

// s_add_adjacency while a flow graph is first built, when every edge is
// made here: `to`'s predecessors hold `from` exactly when `from`'s few
// successors hold `to`, so only those are searched. A block that many
// blocks jump to (the end of a long switch) then costs no walk over its
// predecessors for each edge.
void s_add_new_adjacency(basic_block* from, basic_block* to) {
  if (s_is_adjacency(from->succ, to)) return;
  blockset* e = s_new_record<blockset>();
  e->node = to;
  e->next = from->succ;
  if (from->succ != nullptr) from->succ->prev = e;
  from->succ = e;
  blockset* p = s_new_record<blockset>();
  p->node = from;
  p->next = to->pred;
  if (to->pred != nullptr) to->pred->prev = p;
  to->pred = p;
}

}  // namespace

// ===========================================================================
// Ocodes

ocode* s_get_real_instruction(ocode* oc) {
  while (oc != nullptr && !is_real_instruction(oc)) oc = oc->next;
  return oc;
}

real_instruction_index::real_instruction_index(ocode* first) {
  bool numbered = true;
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (oc->index != static_cast<long>(nodes_.size())) numbered = false;
    nodes_.push_back(oc);
  }
  const size_t n = nodes_.size();
  if (!numbered)
    for (size_t i = 0; i < n; ++i) unnumbered_.emplace(nodes_[i], i);
  real_from_.assign(n + 1, n);
  for (size_t i = n; i-- > 0;) real_from_[i] = is_real_instruction(nodes_[i]) ? i : real_from_[i + 1];
  gone_.assign(n, 0);
}

size_t real_instruction_index::position(const ocode* oc) const {
  if (oc == nullptr) return kOutside;
  if (unnumbered_.empty()) {
    const size_t i = static_cast<size_t>(oc->index);
    return oc->index >= 0 && i < nodes_.size() && nodes_[i] == oc && !gone_[i] ? i : kOutside;
  }
  const auto found = unnumbered_.find(oc);
  return found != unnumbered_.end() && !gone_[found->second] ? found->second : kOutside;
}

ocode* real_instruction_index::operator()(ocode* oc) const {
  const size_t i = position(oc);
  if (i == kOutside) return s_get_real_instruction(oc);
  const size_t n = nodes_.size();
  size_t j = real_from_[i];
  while (j < n && gone_[j]) j = real_from_[j + 1];
  // Every entry passed now names j, so the removed ones are passed once.
  for (size_t k = i; real_from_[k] != j;) {
    const size_t hop = real_from_[k];
    real_from_[k] = j;
    k = hop + 1;
  }
  return j < n ? nodes_[j] : nullptr;
}

void real_instruction_index::removed(const ocode* oc) {
  if (const size_t i = position(oc); i != kOutside) gone_[i] = 1;
}

namespace {

// The real instruction at or after an ocode: a walk of a few ocodes, which
// nearly always finds it, and past them the index of the list, made the
// first time a longer run needs it.
class real_instruction_finder {
 public:
  explicit real_instruction_finder(ocode* first) : first_(first) {}
  ocode* operator()(ocode* oc) {
    for (int step = 0; step < kShortWalk && oc != nullptr; ++step, oc = oc->next)
      if (is_real_instruction(oc)) return oc;
    if (oc == nullptr) return nullptr;
    if (!index_) {
      // Numbered afresh, so that every ocode is found by its index: the
      // numbers keep the order of the list, which is all the passes read
      // of them.
      ocode_enumerate(first_);
      index_.emplace(first_);
    }
    return (*index_)(oc);
  }
  // The ocode is about to leave the list.
  void removed(const ocode* oc) {
    if (index_) index_->removed(oc);
  }

 private:
  static constexpr int kShortWalk = 16;
  ocode* first_;
  std::optional<real_instruction_index> index_;
};

}  // namespace

ocode* s_get_branch_target(const ocode* branch) {
  OPT_REQUIRE(is_branch_pseudo_inst(branch), "is_branch_pseudo_inst (branch)");
  switch (branch->data.branch.type) {
    case SYMBOL_BRANCH: {
      const symbol_t* sym = branch->data.branch.data.sym;
      if (sym == nullptr) return nullptr;
      ocode* label = sym_label_ocode(sym);
      return label != nullptr ? label : sym_function_ocode(sym);
    }
    case LABEL_BRANCH: return branch->data.branch.data.label;
    case BLOCK_BRANCH: return branch->data.branch.data.block->bblock;
    default: return nullptr;
  }
}

namespace {

// Frees a node that is no longer linked, with its instruction record: every
// record belongs to one node (procedural abstraction gives its procedures
// copies), and a module's records would otherwise pile up while the
// optimiser rewrites its code.
void s_free_ocode(ocode* oc) {
  if (oc->type == OC_LABEL && oc->data.label.sym != nullptr && sym_label_ocode(oc->data.label.sym) == oc)
    sym_set_label_ocode(oc->data.label.sym, nullptr);
  ocodeFree(oc);
}

void s_unlink(ocode* oc) {
  if (oc->prev != nullptr) oc->prev->next = oc->next;
  if (oc->next != nullptr) oc->next->prev = oc->prev;
  oc->prev = oc->next = nullptr;
}

// Links `oc` in directly after `at`.
void s_insert_after(ocode* at, ocode* oc) {
  oc->prev = at;
  oc->next = at->next;
  if (at->next != nullptr) at->next->prev = oc;
  at->next = oc;
}

bool s_is_inline(const ocode* oc) { return oc->type == OC_INST && oc->data.inst.ins->is_inline_asm != 0; }

bool s_is_near(const symbol_t* sym) {
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr &&
         sym->data.var.type->range == NEAR_RANGE;
}

// Turns a node into an instruction node holding `ins`.
void s_make_inst(ocode* oc, inst* ins) {
  oc->data.branch = {};
  oc->type = OC_INST;
  ocode_set_inst(oc, ins);
}

// A new instruction node with the source position of `like`, linked after `at`.
ocode* s_new_inst_after(ocode* at, inst* ins, const ocode* like) {
  ocode* oc = ocodeInst(ins, like->line, like->file);
  s_insert_after(at, oc);
  return oc;
}

}  // namespace

void remove_instruction(ocode* oc) {
  if (ocode_is_kept(oc)) return;
  s_unlink(oc);
  s_free_ocode(oc);
}

// ===========================================================================
// Basic blocks

namespace {

// The blocks by the index of their first ocode: a leader's block is found
// or made without a search, and the blocks are linked in the order of the
// list once all leaders are known.
using leader_index = std::vector<basic_block*>;

basic_block* s_add_leader(leader_index& leaders, ocode* oc, int* counter) {
  OPT_REQUIRE(oc->index >= 0 && static_cast<size_t>(oc->index) < leaders.size(), "ocode indexes");
  basic_block*& at = leaders[static_cast<size_t>(oc->index)];
  if (at != nullptr) {
    OPT_REQUIRE(at->bblock == oc, "ocode indexes");
    return at;
  }
  at = s_new_record<basic_block>();
  at->id = (*counter)++;
  at->bblock = oc;
  return at;
}

// Links the blocks in the order of their first ocodes; returns the first.
basic_block* s_link_leaders(const leader_index& leaders) {
  basic_block* blocks = nullptr;
  basic_block* last = nullptr;
  for (basic_block* b : leaders) {
    if (b == nullptr) continue;
    if (last == nullptr) {
      blocks = b;
    } else {
      last->next = b;
      b->prev = last;
    }
    last = b;
  }
  return blocks;
}

basic_block* s_last_block(basic_block* blocks) {
  while (blocks != nullptr && blocks->next != nullptr) blocks = blocks->next;
  return blocks;
}

}  // namespace

basic_block* s_calculate_basic_blocks(ocode* first, int* counter) {
  // One table for every call: a long function's is too large for the
  // general allocator to keep between calls.
  static auto* table = new leader_index;
  leader_index& leaders = *table;
  leaders.assign(static_cast<size_t>(ocode_enumerate(first)), nullptr);
  real_instruction_finder real_at(first);
  s_add_leader(leaders, first, counter);
  if (ocode* after = real_at(first->next)) s_add_leader(leaders, after, counter);

  ocode* efunct = nullptr;
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (oc->type == OC_EFUNCT) {
      efunct = oc;
      break;
    }
    if (is_branch_pseudo_inst(oc)) {
      ocode* target = real_at(s_get_branch_target(oc));
      OPT_REQUIRE(target != nullptr, "oc != NULL");
      basic_block* tb = s_add_leader(leaders, target, counter);
      if (ocode* after = real_at(oc->next)) s_add_leader(leaders, after, counter);
      oc->data.branch.type = BLOCK_BRANCH;
      oc->data.branch.data.block = tb;
    } else if (is_return(oc)) {
      if (ocode* after = real_at(oc->next)) s_add_leader(leaders, after, counter);
    } else {
      OPT_REQUIRE(!is_branch(oc), "is_branch_pseudo_inst (branch)");
    }
  }
  OPT_REQUIRE(efunct != nullptr, "oc->type != OC_EFUNCT || block->next == NULL");
  s_add_leader(leaders, efunct, counter);
  basic_block* blocks = s_link_leaders(leaders);

  // Extents on the intact list first, then the cuts.
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    ocode* oc = b->bblock;
    if (ocode_is_kept(oc)) b->isImmutable = 1;
    if (b->next == nullptr) {
      b->eblock = oc;
      continue;
    }
    while (oc->next != b->next->bblock) {
      OPT_REQUIRE(oc->type != OC_EFUNCT, "oc->type != OC_EFUNCT || block->next == NULL");
      oc = oc->next;
      OPT_REQUIRE(oc != nullptr, "oc->type != OC_EFUNCT || block->next == NULL");
      if (ocode_is_kept(oc)) b->isImmutable = 1;
    }
    OPT_REQUIRE(oc->type != OC_EFUNCT, "oc->type != OC_EFUNCT || block->next == NULL");
    b->eblock = oc;
  }
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    if (b->bblock->prev != nullptr) {
      b->bblock->prev->next = nullptr;
      b->bblock->prev = nullptr;
    }
  }
  if (efunct->next != nullptr) {
    efunct->next->prev = nullptr;
    efunct->next = nullptr;
  }

  // Labels leave the blocks; branches name blocks now. A label that stays
  // is reported once the flow graph is made.
  std::vector<const ocode*> labels_left;
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    while (b->eblock->type == OC_LABEL && b->eblock != b->bblock && !ocode_is_kept(b->eblock)) {
      ocode* label = b->eblock;
      b->eblock = label->prev;
      remove_instruction(label);
    }
    for (ocode* oc = b->bblock; oc != nullptr;) {
      ocode* next = oc->next;
      if (oc->type == OC_LABEL && oc != b->bblock && !ocode_is_kept(oc)) {
        if (oc == b->eblock) b->eblock = oc->prev;
        remove_instruction(oc);
      } else if (oc->type == OC_LABEL) {
        labels_left.push_back(oc);
      }
      oc = next;
    }
  }

  basic_block* exit_block = s_last_block(blocks);
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    ocode* end = b->eblock;
    if (b == exit_block) continue;
    if (is_branch_pseudo_inst(end) && end->type == OC_BRANCH) {
      OPT_REQUIRE(end->data.branch.data.block != nullptr, "b != NULL");
      s_add_new_adjacency(b, end->data.branch.data.block);
    } else if (is_branch_pseudo_inst(end)) {
      s_add_new_adjacency(b, end->data.branch.data.block);
      if (b->next != nullptr) s_add_new_adjacency(b, b->next);
    } else if (is_return(end)) {
      s_add_new_adjacency(b, exit_block);
    } else if (b->next != nullptr) {
      s_add_new_adjacency(b, b->next);
    }
  }
  blocks->isImmutable = 1;
  exit_block->isImmutable = 1;

  for (const ocode* oc : labels_left) {
    const char* file = oc->file != nullptr ? oc->file : "";
    std::string text;
    char line[32];
    std::snprintf(line, sizeof line, "%ld", static_cast<long>(oc->line));
    if (oc->data.label.sym != nullptr && oc->data.label.sym->name != nullptr)
      text = std::string(file) + ":" + line + ":OC_LABEL '" + oc->data.label.sym->name + "' found in basic block.\n";
    else
      text = std::string(file) + ":" + line + ":OC_LABEL found in basic block.\n";
    post_error(100, text.c_str());
  }
  return blocks;
}

int s_can_remove_block(const basic_block* block) { return !block->isImmutable; }

void s_remove_block(basic_block* block) {
  OPT_REQUIRE(!block->bblock || block->bblock->type != OC_BFUNCT,
              "!block->bblock || block->bblock->type != OC_BFUNCT");
  for (ocode* oc = block->bblock; oc != nullptr;) {
    ocode* next = oc == block->eblock ? nullptr : oc->next;
    if (oc->type != OC_BFUNCT && oc->type != OC_EFUNCT) remove_instruction(oc);
    oc = next;
  }
  if (block->prev != nullptr) block->prev->next = block->next;
  if (block->next != nullptr) block->next->prev = block->prev;
  s_free_blockset(block->pred);
  s_free_blockset(block->succ);
  s_free_record(block);
}

void remove_instruction_from_block(basic_block* block, ocode* oc) {
  if (ocode_is_kept(oc)) return;
  const bool only = block->bblock == oc && block->eblock == oc;
  if (!only) {
    if (block->bblock == oc) block->bblock = oc->next;
    if (block->eblock == oc) block->eblock = oc->prev;
  }
  s_unlink(oc);
  s_free_ocode(oc);
  if (!only) return;
  block->bblock = block->eblock = nullptr;
  OPT_REQUIRE(!block->isImmutable, "!block->isImmutable");

  for (blockset* s = block->succ; s != nullptr; s = s->next)
    s->node->pred = s_remove_from_blockset(s->node->pred, block, "succ->node->pred");
  basic_block* next = block->next;
  for (blockset* p = block->pred; p != nullptr; p = p->next) {
    basic_block* pb = p->node;
    if (s_is_adjacency(pb->succ, block))
      pb->succ = s_replace_in_blockset(pb->succ, block, next, "pred->succ");
    else
      pb->succ = add_to_blockset(pb->succ, next);
    next->pred = add_to_blockset(next->pred, pb);
    if (is_branch_pseudo_inst(pb->eblock) && pb->eblock->data.branch.type == BLOCK_BRANCH &&
        pb->eblock->data.branch.data.block == block)
      pb->eblock->data.branch.data.block = next;
  }
  s_remove_block(block);
}

void s_convert_block_branches(basic_block* blocks) {
  for (basic_block* b = blocks; b != nullptr && b->next != nullptr; b = b->next) {
    OPT_REQUIRE(b->eblock->next == nullptr, "block->eblock->next == NULL");
    OPT_REQUIRE(b->next->bblock->prev == nullptr, "block->next->bblock->prev == NULL");
    b->eblock->next = b->next->bblock;
    b->next->bblock->prev = b->eblock;
  }
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    ocode* end = b->eblock;
    if (!is_branch_pseudo_inst(end)) continue;
    OPT_REQUIRE(end->data.branch.type == BLOCK_BRANCH, "!is_branch (oc) || oc->data.branch.type != BLOCK_BRANCH");
    ocode* label = objInsertLabel(end->data.branch.data.block->bblock);
    end->data.branch.type = LABEL_BRANCH;
    end->data.branch.data.label = label;
    end->data.branch.data.block = nullptr;
  }
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    for (ocode* oc = b->bblock; oc != nullptr && oc != b->eblock; oc = oc->next)
      OPT_REQUIRE(!is_branch_pseudo_inst(oc), "block");
  }
}

void s_free_blocks(basic_block* blocks) {
  while (blocks != nullptr) {
    basic_block* next = blocks->next;
    s_free_blockset(blocks->pred);
    s_free_blockset(blocks->succ);
    s_free_record(blocks);
    blocks = next;
  }
}

void dumpBasicBlocks(basic_block* blocks) {
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    std::printf("\nBLOCK #%d:\n", b->id);
    std::printf("    predecessors: ");
    if (b->pred == nullptr) std::printf("none");
    for (blockset* p = b->pred; p != nullptr; p = p->next) std::printf("#%d ", p->node->id);
    std::printf("\n    successors: ");
    if (b->succ == nullptr) std::printf("none");
    for (blockset* s = b->succ; s != nullptr; s = s->next) std::printf("#%d ", s->node->id);
    std::printf("\n");
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) printOcode(oc, 1);
  }
}

// ===========================================================================
// Branch resolution

namespace {

enum resolution {
  BRA_RESOLVED = 1,
  BCOND_RESOLVED = 2,
  BRACOND_RESOLVED = 3,
  GOTO_RESOLVED = 4,
  GOTOCOND_RESOLVED = 5,
};

// Largest distances that the short forms reach, in words, with room for the
// words that resolution may still add between a branch and its target.
constexpr int kBraReach = 1019;
constexpr int kBcondReach = 119;
constexpr int kUnreachable = 65535;

int s_pseudo_kind_of_branch(int opcode) {
  switch (opcode) {
    case BC: return OC_BC;
    case BN: return OC_BN;
    case BNC: return OC_BNC;
    case BNN: return OC_BNN;
    case BNOV: return OC_BNOV;
    case BNZ: return OC_BNZ;
    case BOV: return OC_BOV;
    case BZ: return OC_BZ;
    case BRA:
    case GOTO: return OC_BRANCH;
    default: _assert("0", __FILE__, __LINE__);
  }
}

void s_do_convert_literal_branch(ocode* branch) {
  ocode* target = s_find_literal_branch_target(branch);
  OPT_REQUIRE(target != nullptr, "tgt != NULL");
  ocode* label = objInsertLabel(target);
  branch->data.branch.type = LABEL_BRANCH;
  branch->data.branch.data.label = label;
}

// A short conditional instruction of the condition inverted or kept.
inst* s_short_conditional(int kind, bool invert, int32_t n) {
  switch (kind) {
    case OC_BZ: return invert ? izu_BNZ(n) : izu_BZ(n);
    case OC_BNZ: return invert ? izu_BZ(n) : izu_BNZ(n);
    case OC_BC: return invert ? izu_BNC(n) : izu_BC(n);
    case OC_BNC: return invert ? izu_BC(n) : izu_BNC(n);
    case OC_BOV: return invert ? izu_BNOV(n) : izu_BOV(n);
    case OC_BNOV: return invert ? izu_BOV(n) : izu_BNOV(n);
    case OC_BN: return invert ? izu_BNN(n) : izu_BN(n);
    case OC_BNN: return invert ? izu_BN(n) : izu_BNN(n);
    default: break;
  }
  _assert("is_conditional_branch_pseudo_inst (oc)", __FILE__, __LINE__);
}

// The skip of a bit test: BTFSS skips when the bit is set.
inst* s_bit_skip(const ocode* oc, bool skip_when_set) {
  const auto& d = oc->data.branch.data;
  if (d.src_type == SRC_IDX) return skip_when_set ? izu_BTFSS_idx(d.reg_idx, d.bit) : izu_BTFSC_idx(d.reg_idx, d.bit);
  return skip_when_set ? izu_BTFSS(d.reg, d.reg_offset, d.bit) : izu_BTFSC(d.reg, d.reg_offset, d.bit);
}

ocode* s_branch_target_ocode(const ocode* oc) {
  if (oc->data.branch.type == LABEL_BRANCH) return oc->data.branch.data.label;
  return s_get_branch_target(oc);
}

bool s_target_is_forward(const ocode* oc) {
  const ocode* t = s_branch_target_ocode(oc);
  return t != nullptr && t->index > oc->index;
}

// The symbol a long form jumps to; a label that gets a new symbol is
// marked used when `mark_used`.
symbol_t* s_long_target_symbol(ocode* oc, bool mark_used, bool keep_existing) {
  if (oc->data.branch.type == SYMBOL_BRANCH) {
    symbol_t* sym = oc->data.branch.data.sym;
    if (mark_used && sym != nullptr && sym->type == SYM_LABEL)
      if (ocode* label = sym_label_ocode(sym)) label->label_used_in_relocation = 1;
    return sym;
  }
  OPT_REQUIRE(oc->data.branch.type == LABEL_BRANCH, "oc->data.branch.type == LABEL_BRANCH");
  ocode* label = oc->data.branch.data.label;
  if (keep_existing && label->data.label.sym != nullptr) return label->data.label.sym;
  symbol_t* sym = sym_temp_label(label->line, label->file);
  label->data.label.sym = sym;
  sym_set_label_ocode(sym, label);
  if (mark_used) label->label_used_in_relocation = 1;
  return sym;
}

void s_resolve_to_BRA(ocode* oc, int d) {
  OPT_REQUIRE(oc != nullptr && oc->type == OC_BRANCH, "oc != NULL && oc->type == OC_BRANCH");
  s_make_inst(oc, izu_BRA(s_target_is_forward(oc) ? d - 1 : -d - 1));
}

void s_resolve_to_BCOND(ocode* oc, int d) {
  OPT_REQUIRE(oc != nullptr && is_conditional_branch_pseudo_inst(oc),
              "oc != NULL && is_conditional_branch_pseudo_inst (oc)");
  const int n = s_target_is_forward(oc) ? d - 1 : -d - 1;
  if (oc->type == OC_BTFBS || oc->type == OC_BTFBC) {
    OPT_REQUIRE(n == 1, "distance == 1");
    // A branch over one word taken when the bit is set is the skip of the
    // next word when it is set.
    s_make_inst(oc, s_bit_skip(oc, oc->type == OC_BTFBS));
    return;
  }
  s_make_inst(oc, s_short_conditional(oc->type, false, n));
}

void s_resolve_to_BRACOND(ocode* oc, int d) {
  OPT_REQUIRE(oc != nullptr && is_conditional_branch_pseudo_inst(oc),
              "oc != NULL && is_conditional_branch_pseudo_inst (oc)");
  const int n = s_target_is_forward(oc) ? d - 1 : -d - 2;
  s_long_target_symbol(oc, false, true);
  // The opposite skip passes over the BRA when the branch is not taken.
  inst* first = (oc->type == OC_BTFBS || oc->type == OC_BTFBC) ? s_bit_skip(oc, oc->type == OC_BTFBC)
                                                                : s_short_conditional(oc->type, true, 1);
  s_make_inst(oc, first);
  s_new_inst_after(oc, izu_BRA(n), oc);
}

void s_resolve_to_GOTO(ocode* oc) {
  OPT_REQUIRE(oc != nullptr && oc->type == OC_BRANCH, "oc != NULL && oc->type == OC_BRANCH");
  symbol_t* sym = s_long_target_symbol(oc, true, false);
  s_make_inst(oc, izu_GOTO(sym, 0));
  s_new_inst_after(oc, izu_GOTO2(sym, 0), oc);
}

void s_resolve_to_GOTOCOND(ocode* oc) {
  OPT_REQUIRE(oc != nullptr && is_conditional_branch_pseudo_inst(oc),
              "oc != NULL && is_conditional_branch_pseudo_inst (oc)");
  symbol_t* sym = s_long_target_symbol(oc, true, false);
  inst* first = (oc->type == OC_BTFBS || oc->type == OC_BTFBC) ? s_bit_skip(oc, oc->type == OC_BTFBC)
                                                                : s_short_conditional(oc->type, true, 2);
  s_make_inst(oc, first);
  ocode* go = s_new_inst_after(oc, izu_GOTO(sym, 0), oc);
  s_new_inst_after(go, izu_GOTO2(sym, 0), oc);
}

bool s_same_code_section(const symbol_t* callee, const symbol_t* function) {
  return callee != nullptr && function != nullptr && (callee->loc_flags & LOC_SECTION_VALID) &&
         (function->loc_flags & LOC_SECTION_VALID) && callee->loc_section != nullptr &&
         function->loc_section != nullptr && std::strcmp(callee->loc_section, function->loc_section) == 0;
}

}  // namespace

ocode* s_find_literal_branch_target(ocode* branch) {
  OPT_REQUIRE(is_branch_pseudo_inst(branch) && branch->data.branch.type == LITERAL_BRANCH,
              "is_branch_pseudo_inst (ocode) && ocode->data.branch.type == LITERAL_BRANCH");
  long count = branch->data.branch.data.literal;
  if (count == 0) return branch;
  ocode* oc = branch;
  if (count > 0) {
    while (count > 0) {
      if (oc->type == OC_INST || is_branch_pseudo_inst(oc)) --count;
      oc = oc->next;
      OPT_REQUIRE(oc != nullptr && oc->type != OC_EFUNCT, "ocode != NULL && ocode->type != OC_EFUNCT");
    }
    // Labels and markers before the target belong to it.
    while (oc->type != OC_INST && !is_branch_pseudo_inst(oc)) {
      oc = oc->next;
      OPT_REQUIRE(oc != nullptr && oc->type != OC_EFUNCT, "ocode != NULL && ocode->type != OC_EFUNCT");
    }
    return oc;
  }
  count = -count;
  while (count > 0) {
    oc = oc->prev;
    OPT_REQUIRE(oc != nullptr && oc->type != OC_BFUNCT, "ocode != NULL && ocode->type != OC_BFUNCT");
    if (oc->type == OC_INST || is_branch_pseudo_inst(oc)) --count;
  }
  return oc;
}

namespace {

// The OC_BFUNCT nodes of the functions optimised as soon as their code was
// made (optimize_function_early); the module's passes leave their code as
// it is.
std::unordered_set<const ocode*>& s_done_early() {
  static auto* done = new std::unordered_set<const ocode*>;
  return *done;
}

bool s_is_done_early(const ocode* oc) { return oc->type == OC_BFUNCT && s_done_early().count(oc) != 0; }

// The OC_EFUNCT node of the function whose OC_BFUNCT is `oc`.
ocode* s_end_of_function(ocode* oc) {
  while (oc->type != OC_EFUNCT) {
    oc = oc->next;
    OPT_REQUIRE(oc != nullptr, "OC_EFUNCT");
  }
  return oc;
}

}  // namespace

void s_convert_literal_branches(ocode* first) {
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (s_is_done_early(oc)) {
      oc = s_end_of_function(oc);
      continue;
    }
    if (is_branch_pseudo_inst(oc)) {
      if (oc->data.branch.type == LITERAL_BRANCH) s_do_convert_literal_branch(oc);
      continue;
    }
    if (oc->type != OC_INST || s_is_inline(oc) || !is_branch(oc) || is_skip_conditional(oc)) continue;
    inst* ins = oc->data.inst.ins;
    const int kind = s_pseudo_kind_of_branch(ins->opcode);
    if (ins->opcode == GOTO && oc->next != nullptr && ocode_opcode(oc->next) == WORD2) remove_instruction(oc->next);
    const inst_operand op = ins->operand[0];
    oc->type = kind;
    ocode_set_inst(oc, nullptr);
    oc->data.branch = {};
    if (op.type == SYMBOL_OP) {
      OPT_REQUIRE(op.data.symbol.offset == 0, "0");
      oc->data.branch.type = SYMBOL_BRANCH;
      oc->data.branch.data.sym = op.data.symbol.sym;
    } else {
      OPT_REQUIRE(op.type == LITERAL_OP, "0");
      oc->data.branch.type = LITERAL_BRANCH;
      oc->data.branch.data.literal = op.data.literal + 1;
      s_do_convert_literal_branch(oc);
    }
  }
}

int s_max_instruction_size(const ocode* oc) {
  if (oc->type == OC_INST) return 1;

  if (!is_branch_pseudo_inst(oc)) return 0;
  switch (oc->data.branch.resolved) {
    case NOT_RESOLVED: return oc->type == OC_BRANCH ? 2 : 3;
    case BRA_RESOLVED:
    case BCOND_RESOLVED: return 1;
    case BRACOND_RESOLVED:
    case GOTO_RESOLVED: return 2;
    case GOTOCOND_RESOLVED: return 3;
    default: _assert("0", __FILE__, __LINE__);
  }
}

int s_max_distance_to_branch_target(ocode* oc) { return s_max_distance_to_branch_target(oc, std::numeric_limits<int>::max()); }

namespace {

// Where a branch or call goes for its distance; null when it cannot be
// reached at all.
ocode* s_distance_target(ocode* oc) {
  const bool call = oc != nullptr && oc->type == OC_INST && oc->data.inst.ins->opcode == CALL;
  OPT_REQUIRE(oc != nullptr && (is_branch_pseudo_inst(oc) || call),
              "ocode != NULL && (is_branch_pseudo_inst (ocode) || (ocode->type == OC_INST && "
              "ocode->data.inst.ins->opcode == CALL))");
  if (call) {
    const inst_operand& op = oc->data.inst.ins->operand[0];
    return op.type == SYMBOL_OP ? sym_function_ocode(op.data.symbol.sym) : nullptr;
  }
  if (oc->data.branch.type == SYMBOL_BRANCH) {
    const symbol_t* sym = oc->data.branch.data.sym;
    return sym == nullptr || sym->type != SYM_LABEL ? nullptr : sym_label_ocode(sym);
  }
  if (oc->data.branch.type == LABEL_BRANCH) return oc->data.branch.data.label;
  _assert("0", __FILE__, __LINE__);
}

// The walk from a branch or call to its target (`backward`: the target comes
// first), stopped once the distance passes `limit`.
int s_max_distance_walk(ocode* oc, ocode* target, bool backward, int limit) {
  int distance = 0;
  if (backward) {
    for (ocode* p = target; p != oc && distance <= limit; p = p->next) {
      OPT_REQUIRE(p != nullptr, "ocode");
      distance += s_max_instruction_size(p);
    }
    return distance;
  }
  distance = 1;
  for (ocode* p = oc->next; distance <= limit; p = p->next) {
    OPT_REQUIRE(p != nullptr, "ocode");
    distance += s_max_instruction_size(p);
    if (p == target) break;
  }
  return distance;
}

}  // namespace

// The walk stops once the distance passes `limit`: the passes only compare
// it with a reach, and a far call or branch would otherwise cost a walk over
// most of the section each time it is tried.
int s_max_distance_to_branch_target(ocode* oc, int limit) {
  ocode* target = s_distance_target(oc);
  if (target == nullptr) return kUnreachable;
  if (target == oc) return 0;
  return s_max_distance_walk(oc, target, target->index < oc->index, limit);
}

ocode* s_resolve_branches_and_labels(ocode* first);

void s_resolve_branches(ocode* first) { s_resolve_branches_and_labels(first); }

namespace {

// The largest sizes of an enumerated list of ocodes in a tree of running
// sums, so that the distance of a branch costs a logarithm of the list's
// length rather than a walk of up to a reach of words; branch resolution
// asks it of every branch not yet resolved in each round, and a long switch
// has thousands of them, each too far for the short forms.
class size_sums {
 public:
  // The list's nodes are added in order, numbered from 0, then the sums are
  // made.
  void add(ocode* oc) {
    nodes_.push_back(oc);
    sizes_.push_back(s_max_instruction_size(oc));
  }

  void finish() {
    tree_.assign(nodes_.size() + 1, 0);
    for (size_t i = 1; i <= nodes_.size(); ++i) {
      tree_[i] += sizes_[i - 1];
      const size_t up = i + (i & -i);
      if (up <= nodes_.size()) tree_[up] += tree_[i];
    }
  }

  // After a change of `oc`'s largest size.
  void update(const ocode* oc) {
    OPT_REQUIRE(s_known(oc, oc->index), "ocode in the enumerated list");
    s_set(static_cast<size_t>(oc->index), s_max_instruction_size(oc));
  }

  // After the ocode numbered `index`, `gone`, has left the list (and been
  // freed: only its address is compared).
  void removed(const ocode* gone, int32_t index) {
    if (s_known(gone, index)) {
      s_set(static_cast<size_t>(index), 0);
      nodes_[static_cast<size_t>(index)] = nullptr;
      gone_this_round_.push_back(index);
    }
  }

  // The list keeps its numbers while nodes leave it, which keeps the order
  // of its nodes; a node of another list is compared with the numbers the
  // list would have had if numbered afresh when the round began.
  void start_round() {
    gone_.insert(gone_.end(), gone_this_round_.begin(), gone_this_round_.end());
    std::sort(gone_.begin(), gone_.end());
    gone_this_round_.clear();
  }

  // Whether the target of a branch of the list comes after it.
  bool target_is_forward(const ocode* oc) const {
    const ocode* t = s_branch_target_ocode(oc);
    return t != nullptr && s_round_index(t) > s_round_index(oc);
  }

  // s_max_distance_to_branch_target(oc, limit) for a branch or call of the
  // list: the same when it is within `limit`, else also above it.
  int distance(ocode* oc, int limit) const {
    ocode* target = s_distance_target(oc);
    if (target == nullptr) return kUnreachable;
    if (target == oc) return 0;
    if (!s_known(target, target->index) || !s_known(oc, oc->index))
      return s_max_distance_walk(oc, target, s_round_index(target) < s_round_index(oc), limit);
    const auto t = static_cast<size_t>(target->index);
    const auto o = static_cast<size_t>(oc->index);
    if (t < o) return s_prefix(o) - s_prefix(t);
    return 1 + s_prefix(t + 1) - s_prefix(o + 1);
  }

 private:
  bool s_known(const ocode* oc, int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < nodes_.size() && nodes_[static_cast<size_t>(index)] == oc;
  }

  int32_t s_round_index(const ocode* oc) const {
    if (gone_.empty() || !s_known(oc, oc->index)) return oc->index;
    return oc->index - static_cast<int32_t>(std::lower_bound(gone_.begin(), gone_.end(), oc->index) - gone_.begin());
  }

  void s_set(size_t at, int size) {
    const int delta = size - sizes_[at];
    sizes_[at] = size;
    for (size_t i = at + 1; i < tree_.size(); i += i & -i) tree_[i] += delta;
  }

  // The sum of the sizes of the first `n` ocodes.
  int s_prefix(size_t n) const {
    int sum = 0;
    for (; n > 0; n -= n & -n) sum += tree_[n];
    return sum;
  }

  std::vector<ocode*> nodes_;
  std::vector<int> sizes_;
  std::vector<int> tree_;
  std::vector<int32_t> gone_;             // numbers of the nodes gone before this round, in order
  std::vector<int32_t> gone_this_round_;  // and in this round
};

}  // namespace

// Branch resolution; returns the list's first node (a label in front of
// everything may have gone).
//
// Each round looks again at what is still unresolved, in the order of the
// list, with the sizes the resolutions before it left: a resolution only
// shortens the code, so a round can make more branches reach. The rounds
// walk the branches and calls still pending rather than the whole list, and
// the list keeps its numbers and sums while a call's second word leaves it.
ocode* s_resolve_branches_and_labels(ocode* first) {
  struct pending_call_or_branch {
    ocode* oc;
    symbol_t* function;  // of a call: the function it is made in
  };
  struct label_in_function {
    ocode* label;
    const symbol_t* function;
  };
  // One walk over the list numbers it, sums its sizes and finds what the
  // rounds and the last steps need: the rounds then walk only the branches
  // and calls still pending, and the last steps the branches and labels.
  std::vector<pending_call_or_branch> pending;
  std::vector<ocode*> branches;
  std::vector<label_in_function> labels;
  size_sums sums;
  {
    symbol_t* function = nullptr;
    int32_t count = 0;
    for (ocode* oc = first; oc != nullptr; oc = oc->next) {
      ocode_enumerate_one(oc, count++);
      sums.add(oc);
      if (oc->type == OC_BFUNCT) function = oc->data.func.sym;
      if (oc->type == OC_EFUNCT) function = nullptr;
      if (is_branch_pseudo_inst(oc)) {
        branches.push_back(oc);
        if (oc->data.branch.resolved == NOT_RESOLVED) pending.push_back({oc, function});
      } else if (oc->type == OC_INST && oc->data.inst.ins->opcode == CALL && !s_is_inline(oc)) {
        OPT_REQUIRE(function != nullptr, "cur_function");
        pending.push_back({oc, function});
      } else if (oc->type == OC_LABEL) {
        labels.push_back({oc, function});
      }
    }
    sums.finish();
  }

  bool changed = true;
  while (changed) {
    changed = false;
    sums.start_round();
    size_t still = 0;
    for (const pending_call_or_branch& p : pending) {
      ocode* oc = p.oc;
      bool done = false;
      if (is_branch_pseudo_inst(oc)) {
        const int d = sums.distance(oc, kBraReach);
        if (oc->type == OC_BRANCH) {
          if (d <= kBraReach) oc->data.branch.resolved = BRA_RESOLVED;
        } else if (oc->type == OC_BTFBS || oc->type == OC_BTFBC) {
          if (d == 2 && sums.target_is_forward(oc)) oc->data.branch.resolved = BCOND_RESOLVED;
        } else if (d <= kBcondReach) {
          oc->data.branch.resolved = BCOND_RESOLVED;
        }
        if (oc->data.branch.resolved != NOT_RESOLVED) {
          sums.update(oc);
          done = true;
        }
      } else {
        inst* ins = oc->data.inst.ins;
        const symbol_t* callee = ins->operand[0].type == SYMBOL_OP ? ins->operand[0].data.symbol.sym : nullptr;
        if (s_same_code_section(callee, p.function) && sums.distance(oc, kBraReach) <= kBraReach) {
          ins->opcode = RCALL;
          ins->operand[0].reloc_type = RELOCT_BRA;
          ins->operand[1] = {};
          if (ocode* word2 = oc->next; word2 != nullptr && ocode_opcode(word2) == WORD2) {
            const int32_t index = word2->index;
            remove_instruction(word2);
            if (oc->next != word2) sums.removed(word2, index);
          }
          done = true;
        }
      }
      if (done)
        changed = true;
      else
        pending[still++] = p;
    }
    pending.resize(still);
  }

  // The conditional branches still pending may take the form of a skip and
  // a BRA.
  sums.start_round();
  size_t conditional = 0;
  for (const pending_call_or_branch& p : pending)
    if (is_conditional_branch_pseudo_inst(p.oc)) pending[conditional++] = p;
  pending.resize(conditional);
  changed = true;
  while (changed) {
    changed = false;
    size_t still = 0;
    for (const pending_call_or_branch& p : pending) {
      if (sums.distance(p.oc, kBraReach) <= kBraReach) {
        p.oc->data.branch.resolved = BRACOND_RESOLVED;
        sums.update(p.oc);
        changed = true;
      } else {
        pending[still++] = p;
      }
    }
    pending.resize(still);
  }

  // Each branch becomes instructions of the largest size its resolution
  // counted, so the sums still give every distance while the branches before
  // it are replaced (a walk would cost the square of the branches to a far
  // block when many labels stand in front of it). What reaches no short
  // form takes the long one, of the size its sum already counts. A short
  // form's target is a node of the list, whose number keeps its order.
  for (ocode* oc : branches) {
    if (oc->data.branch.resolved == NOT_RESOLVED)
      oc->data.branch.resolved = oc->type == OC_BRANCH ? GOTO_RESOLVED : GOTOCOND_RESOLVED;
    switch (oc->data.branch.resolved) {
      case BRA_RESOLVED: s_resolve_to_BRA(oc, sums.distance(oc, std::numeric_limits<int>::max())); break;
      case BCOND_RESOLVED: s_resolve_to_BCOND(oc, sums.distance(oc, std::numeric_limits<int>::max())); break;
      case BRACOND_RESOLVED: s_resolve_to_BRACOND(oc, sums.distance(oc, std::numeric_limits<int>::max())); break;
      case GOTO_RESOLVED: s_resolve_to_GOTO(oc); break;
      case GOTOCOND_RESOLVED: s_resolve_to_GOTOCOND(oc); break;
      default: _assert("0", __FILE__, __LINE__);
    }
  }

  // The labels no relocation names leave the list.
  for (const label_in_function& l : labels) {
    ocode* oc = l.label;
    if (l.function != nullptr && l.function->data.var.has_inline_asm && oc->data.label.sym != nullptr)
      oc->label_used_in_relocation = 1;
    if (!oc->label_used_in_relocation) {
      if (oc == first) first = oc->next;
      remove_instruction(oc);
    }
  }
  return first;
}

// ===========================================================================
// Comparing instructions

int s_compare_instructions(const ocode* a, const ocode* b) {
  OPT_REQUIRE(is_real_instruction(a) && is_real_instruction(b), "is_real_instruction (oc1) && is_real_instruction (oc2)");
  if (a->type != b->type) return 1;
  if (a->type == OC_INST) {
    const inst* x = a->data.inst.ins;
    const inst* y = b->data.inst.ins;
    if (x->opcode != y->opcode) return 1;
    for (int i = 0; i < 3 && hasOperand(x->opcode, _Zunda, i); ++i) {
      const inst_operand& p = x->operand[i];
      const inst_operand& q = y->operand[i];
      if (p.type != q.type) return 1;
      switch (p.type) {
        case SYMBOL_OP:
          if (p.data.symbol.sym != q.data.symbol.sym || p.data.symbol.offset != q.data.symbol.offset ||
              p.reloc_type != q.reloc_type)
            return 1;
          break;
        case LITERAL_OP:
          if (p.data.literal != q.data.literal) return 1;
          break;
        case NO_OP: break;
        default: _assert("0", __FILE__, __LINE__);
      }
    }
    return 0;
  }
  if (a->type == OC_EFUNCT) return a == b ? 0 : 1;
  OPT_REQUIRE(a->type < OC_BTFBS, "0");
  return s_get_branch_target(a) == s_get_branch_target(b) ? 0 : 1;
}

// ===========================================================================
// Local code improvements

namespace {

bool s_operand_is(const inst_operand& op, const symbol_t* sym) {
  return op.type == SYMBOL_OP && op.data.symbol.sym == sym;
}

// The second word after a two-word instruction's first word.
ocode* s_word2_of(ocode* oc) {
  ocode* w = oc->next;
  return w != nullptr && w->type == OC_INST && w->data.inst.ins->opcode == WORD2 ? w : nullptr;
}

// Removes `oc` from the block's chain, moving the block's ends past it.
void s_remove_in_block(basic_block* block, ocode* oc) {
  if (block->bblock == oc) block->bblock = oc->next;
  if (block->eblock == oc) block->eblock = oc->prev;
  remove_instruction(oc);
}

}  // namespace

int s_peephole_optimizations(basic_block* block) {
  for (ocode* oc = block->bblock; oc != nullptr;) {
    const bool last = oc == block->eblock;
    ocode* next = last ? nullptr : oc->next;
    if (oc->type != OC_INST || ocode_is_kept(oc)) {
      oc = next;
      continue;
    }
    inst* ins = oc->data.inst.ins;
    if (ins->opcode == MOVFF) {
      ocode* w2 = s_word2_of(oc);
      if (w2 != nullptr && !ocode_is_kept(w2)) {
        const inst_operand src = ins->operand[0];
        const inst_operand dst = w2->data.inst.ins->operand[0];
        ocode* after = w2 == block->eblock ? nullptr : w2->next;
        if (src.type == SYMBOL_OP && s_is_near(src.data.symbol.sym) && s_operand_is(dst, WREGsym) &&
            src.data.symbol.sym != WREGsym) {
          ocode_set_inst(oc, izu_opWF(MOVF, src.data.symbol.sym, src.data.symbol.offset, 0));
          s_remove_in_block(block, w2);
          oc = after;
          continue;
        }
        if (s_operand_is(src, WREGsym) && dst.type == SYMBOL_OP && s_is_near(dst.data.symbol.sym) &&
            dst.data.symbol.sym != WREGsym) {
          ocode_set_inst(oc, izu_MOVWF(dst.data.symbol.sym, dst.data.symbol.offset));
          s_remove_in_block(block, w2);
          oc = after;
          continue;
        }
        // A move of a byte onto itself does nothing, unless the byte is
        // volatile: then it is a read and a write that the program makes.
        if (src.type == SYMBOL_OP && dst.type == SYMBOL_OP && src.data.symbol.sym == dst.data.symbol.sym &&
            src.data.symbol.offset == dst.data.symbol.offset &&
            !opt_is_volatile_object_byte(src.data.symbol.sym, src.data.symbol.offset) &&
            !(block->bblock == oc && block->eblock == w2)) {
          s_remove_in_block(block, w2);
          s_remove_in_block(block, oc);
          OPT_REQUIRE(block->bblock->prev == nullptr, "block->bblock->prev == NULL");
          oc = after;
          continue;
        }
      }
    } else if (ins->opcode == MOVLW && ins->operand[0].type == LITERAL_OP && !last) {
      ocode* ret = nullptr;
      for (ocode* p = oc->next; p != nullptr; p = p == block->eblock ? nullptr : p->next) {
        if (is_real_instruction(p)) {
          ret = p;
          break;
        }
      }
      if (ret != nullptr && ret->type == OC_INST && !ocode_is_kept(ret) && ret->data.inst.ins->opcode == RETURN &&
          ret->data.inst.ins->operand[0].type == LITERAL_OP && ret->data.inst.ins->operand[0].data.literal == 0) {
        ocode_set_inst(ret, izu_RETLW(ins->operand[0].data.literal));
        s_remove_in_block(block, oc);
      }
    }
    oc = next;
  }
  return 0;
}

int s_post_process_peephole_optimizations(ocode* first) {
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (oc->type != OC_INST || oc->data.inst.ins->opcode != CALL || ocode_is_kept(oc)) continue;
    ocode* w2 = oc->next;
    if (w2 == nullptr) continue;
    ocode* ret = w2->next;
    if (ret == nullptr || ret->type != OC_INST || ret->data.inst.ins->opcode != RETURN || ocode_is_kept(ret)) continue;
    OPT_REQUIRE(w2->type == OC_INST && w2->data.inst.ins->opcode == WORD2,
                "oc->next->data.inst.ins->opcode == WORD2");
    inst* ins = oc->data.inst.ins;
    ins->opcode = GOTO;
    if (ins->operand[0].type == SYMBOL_OP) {
      ins->operand[0].reloc_type = RELOCT_GOTO;
      ins->operand[1] = {};
    }
    w2->data.inst.ins->operand[0].reloc_type = RELOCT_CALL2;
    remove_instruction(ret);
  }
  return 0;
}

namespace {

bool s_same_bit_test(const ocode* a, const ocode* b) {
  const auto& x = a->data.branch.data;
  const auto& y = b->data.branch.data;
  if (x.src_type != y.src_type || x.bit != y.bit) return false;
  if (x.src_type == SRC_IDX) return x.reg_idx == y.reg_idx;
  return x.reg == y.reg && x.reg_offset == y.reg_offset && x.access == y.access;
}

// P takes over the target of T (its kind and target fields, not its test).
void s_take_target(ocode* p, const ocode* t) {
  p->data.branch.type = t->data.branch.type;
  p->data.branch.data.literal = t->data.branch.data.literal;
  p->data.branch.data.sym = t->data.branch.data.sym;
  p->data.branch.data.label = t->data.branch.data.label;
  p->data.branch.data.block = t->data.branch.data.block;
}

ocode* s_real_target(const ocode* branch) { return s_get_real_instruction(s_get_branch_target(branch)); }

}  // namespace

int s_branch_optimizations(ocode* first) {
  int changed = 0;
  real_instruction_finder real_at(first);
  auto real_target = [&](const ocode* branch) { return real_at(s_get_branch_target(branch)); };
  auto remove = [&](ocode* oc) {
    real_at.removed(oc);
    remove_instruction(oc);
  };
  for (ocode* p = first; p != nullptr && p->type != OC_EFUNCT;) {
    ocode* next = p->next;
    if (!is_branch_pseudo_inst(p)) {
      p = next;
      continue;
    }
    // A branch whose two ways meet goes, unless its bit test reads a
    // volatile object: that read is one the program makes.
    const bool volatile_test = opt_is_volatile_test(p);
    if (is_conditional_branch_pseudo_inst(p) && next != nullptr && next->type == OC_BRANCH &&
        real_target(p) != nullptr && real_target(p) == real_target(next) && !ocode_is_kept(p) &&
        !volatile_test) {
      remove(p);
      changed = 1;
      p = next;
      next = p->next;
    }
    ocode* t = real_target(p);
    if (t == nullptr || ocode_is_kept(p)) {
      p = next;
      continue;
    }
    // A branch to a branch of the same test goes on to that one's target;
    // not past a bit test of a volatile object, which reads it anew.
    if (is_conditional_branch_pseudo_inst(p) && t->type == p->type && t != p && real_target(t) != t &&
        (p->type < OC_BTFBS || (s_same_bit_test(p, t) && !opt_is_volatile_test(t)))) {
      s_take_target(p, t);
      changed = 1;
      p = next;
      continue;
    }
    if (t->index > p->index && s_max_distance_to_branch_target(p, 1) == 1 && !opt_is_volatile_test(p)) {
      remove(p);
      changed = 1;
      p = next;
      continue;
    }
    if (t->type == OC_BRANCH && t != p && real_target(t) != t) {
      s_take_target(p, t);
      changed = 1;
      p = next;
      continue;
    }
    if (p->type == OC_BRANCH && t->type == OC_INST && is_return(t)) {
      s_make_inst(p, inst_copy(t->data.inst.ins));
      changed = 1;
    }
    p = next;
  }
  return changed;
}

namespace {

int s_inverted_kind(int kind) {
  switch (kind) {
    case OC_BZ: return OC_BNZ;
    case OC_BNZ: return OC_BZ;
    case OC_BC: return OC_BNC;
    case OC_BNC: return OC_BC;
    case OC_BOV: return OC_BNOV;
    case OC_BNOV: return OC_BOV;
    case OC_BN: return OC_BNN;
    case OC_BNN: return OC_BN;
    case OC_BTFBS: return OC_BTFBC;
    case OC_BTFBC: return OC_BTFBS;
    default: _assert("is_conditional_branch_pseudo_inst (oc)", __FILE__, __LINE__);
  }
}

// Takes a block out of the list and frees its record and edge elements
// (not its ocodes).
void s_unlink_block(basic_block* b) {
  if (b->prev != nullptr) b->prev->next = b->next;
  if (b->next != nullptr) b->next->prev = b->prev;
  b->prev = b->next = nullptr;
}

void s_free_block_record(basic_block* b) {
  s_free_blockset(b->pred);
  s_free_blockset(b->succ);
  s_free_record(b);
}

bool s_block_has_kept(const basic_block* b) {
  for (const ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next)
    if (ocode_is_kept(oc)) return true;
  return false;
}

}  // namespace

int s_block_branch_optimizations(basic_block* blocks) {
  int changed = 0;
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    ocode* c = b->eblock;
    basic_block* n = b->next;
    if (!is_conditional_branch_pseudo_inst(c) || ocode_is_kept(c) || n == nullptr) continue;
    ocode* j = n->bblock;
    if (j != n->eblock || j->type != OC_BRANCH || ocode_is_kept(j) || n->next == nullptr) continue;
    if (c->data.branch.data.block != n->next || !s_blockset_is_single(n->pred)) continue;
    OPT_REQUIRE(n->pred->node == b, "block->next->pred->node == block");
    OPT_REQUIRE(n->succ != nullptr && n->succ->next == nullptr, "oldblock->succ->next == NULL");
    basic_block* s = n->succ->node;
    c->type = s_inverted_kind(c->type);
    c->data.branch.data.block = j->data.branch.data.block;
    s_unlink_block(n);
    b->eblock->next = nullptr;
    s->pred = s_replace_in_blockset(s->pred, n, b, "s->pred");
    b->succ = s_replace_in_blockset(b->succ, n, s, "block->succ");
    j->prev = j->next = nullptr;
    s_free_ocode(j);
    s_free_block_record(n);
    changed = 1;
  }
  return changed;
}

int s_unreachable_code_removal(basic_block* blocks) {
  int changed = 0;
  for (basic_block* b = blocks; b != nullptr;) {
    basic_block* next = b->next;
    if (b->pred == nullptr && !b->isImmutable) {
      for (blockset* s = b->succ; s != nullptr; s = s->next)
        s->node->pred = s_remove_from_blockset(s->node->pred, b, "succ->node->pred");
      s_free_blockset(b->succ);
      b->succ = nullptr;
      s_remove_block(b);
      changed = 1;
    }
    b = next;
  }
  return changed;
}

namespace {

// Appends the ocodes of `t` to `b`, after removing b's last ocode (its jump).
void s_absorb(basic_block* b, basic_block* t) {
  ocode* branch = b->eblock;
  if (b->bblock == branch) {
    b->bblock = t->bblock;
    b->eblock = t->eblock;
  } else {
    b->eblock = branch->prev;
    b->eblock->next = t->bblock;
    t->bblock->prev = b->eblock;
    b->eblock = t->eblock;
  }
  branch->prev = branch->next = nullptr;
  s_free_ocode(branch);
  if (t->isImmutable) b->isImmutable = 1;
}

}  // namespace

int s_straighten(basic_block* blocks, int* counter) {
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    ocode* jump = b->eblock;
    if (jump->type != OC_BRANCH || ocode_is_kept(jump)) continue;
    OPT_REQUIRE(jump->data.branch.type == BLOCK_BRANCH, "block->eblock->data.branch.type == BLOCK_BRANCH");
    basic_block* t = jump->data.branch.data.block;
    if (t == b || !s_blockset_is_single(t->pred)) continue;
    OPT_REQUIRE(t->pred->node == b, "tgt->pred->node == block");
    if (b->bblock == jump && b->prev != nullptr && is_skip_conditional(b->prev->eblock)) continue;

    ocode* tend = t->eblock;
    if (tend->type == OC_BRANCH || is_unconditional_branch(tend)) {
      OPT_REQUIRE(t->succ && t->succ->next == nullptr, "tgt->succ && tgt->succ->next == NULL");
      basic_block* s = t->succ->node;
      s_unlink_block(t);
      s_absorb(b, t);
      s->pred = s_replace_in_blockset(s->pred, t, b, "s->pred");
      OPT_REQUIRE(b->succ && b->succ->next == nullptr, "block->succ && tgt->succ->next == NULL");
      b->succ->node = s;
      s_free_block_record(t);
      return 1;
    }
    if (is_conditional_branch_pseudo_inst(tend) && !s_is_adjacency(b->pred, t)) {
      basic_block* f = t->next;
      basic_block* c = tend->data.branch.data.block;
      OPT_REQUIRE(f != nullptr, "tgt->next");
      const bool two = s_blockset_size(t->succ) == 2;
      s_unlink_block(t);
      s_absorb(b, t);
      basic_block* nb = s_new_record<basic_block>();
      OPT_REQUIRE(nb != nullptr, "newblock");
      nb->id = (*counter)++;
      ocode* go = ocodeBranchBlock(f, tend->line, tend->file);
      nb->bblock = nb->eblock = go;
      nb->next = b->next;
      nb->prev = b;
      if (b->next != nullptr) b->next->prev = nb;
      b->next = nb;
      if (two) c->pred = s_replace_in_blockset(c->pred, t, b, "c->pred");
      OPT_REQUIRE(b->succ && !b->succ->next, "block->succ && !block->succ->next");
      b->succ->node = c;
      b->succ = add_to_blockset(b->succ, nb);
      nb->succ = add_to_blockset(nb->succ, f);
      nb->pred = add_to_blockset(nb->pred, b);
      f->pred = s_replace_in_blockset(f->pred, t, nb, "f->pred");
      if (!two) f->pred = add_to_blockset(f->pred, b);  // b's branch goes to f itself
      s_free_block_record(t);
      return 1;
    }
    return 0;
  }
  return 0;
}

namespace {

// The blocks of a function that have exactly one successor, grouped by it,
// each group in the order of the block list. Tail merging pairs a block only
// with later blocks of its own group; walking the group instead of the whole
// list keeps a function with many blocks of one successor (the cases of a
// long switch all leaving to its end) from costing the square of its blocks
// in every round.
class single_successor_index {
 public:
  explicit single_successor_index(basic_block* blocks) : blocks_(blocks) { s_build(); }

  static basic_block* single_successor(const basic_block* b) {
    return b->succ != nullptr && b->succ->next == nullptr ? b->succ->node : nullptr;
  }

  // The blocks after `b` in its group (b has one successor).
  using group = std::set<std::pair<std::uint64_t, basic_block*>>;
  std::pair<group::const_iterator, group::const_iterator> after(basic_block* b) const {
    const group& g = groups_.at(single_successor(b));
    return {g.upper_bound({keys_.at(b), b}), g.end()};
  }

  // Before a change of `b`'s successors: takes it out of its group.
  void forget(basic_block* b) {
    if (basic_block* s = single_successor(b)) groups_[s].erase({keys_.at(b), b});
  }

  // Takes away the edge from `b` to its one successor `s`. The element of
  // `b` among `s`'s predecessors is known, so the many predecessors of a
  // switch's end are not searched for it.
  void remove_edge(basic_block* b, basic_block* s) {
    auto known = edges_.find(b);
    if (known == edges_.end() || known->second->node != b) {
      s_remove_adjacency(b, s);
      return;
    }
    b->succ = s_remove_from_blockset(b->succ, s, "s_is_adjacency (from->succ, to)");
    s->pred = s_unlink_from_blockset(s->pred, known->second);
    edges_.erase(known);
  }

  // Adds the edge from `b`, which has no successor left, to `s`.
  void add_edge(basic_block* b, basic_block* s) {
    OPT_REQUIRE(b->succ == nullptr, "block->succ == NULL");
    s_add_new_adjacency(b, s);
    edges_[b] = s->pred;
  }

  // After a change: puts `b` back (or a new block, just linked into the
  // list, in for the first time).
  void note(basic_block* b) {
    auto known = keys_.find(b);
    if (known == keys_.end()) {
      const std::uint64_t before = b->prev != nullptr ? keys_.at(b->prev) : 0;
      const std::uint64_t after = b->next != nullptr ? keys_.at(b->next) : before + 2 * kGap;
      if (after - before < 2) {
        // No key left between the neighbours: number the list afresh.
        s_build();
        return;
      }
      known = keys_.emplace(b, before + (after - before) / 2).first;
    }
    if (basic_block* s = single_successor(b)) groups_[s].insert({known->second, b});
  }

 private:
  static constexpr std::uint64_t kGap = std::uint64_t{1} << 24;

  void s_build() {
    keys_.clear();
    groups_.clear();
    edges_.clear();
    std::uint64_t key = kGap;
    for (basic_block* b = blocks_; b != nullptr; b = b->next, key += kGap) {
      keys_[b] = key;
      if (basic_block* s = single_successor(b)) groups_[s].insert({key, b});
    }
    for (const auto& group_of : groups_) {
      const basic_block* s = group_of.first;
      for (blockset* p = s->pred; p != nullptr; p = p->next)
        if (single_successor(p->node) == s) edges_[p->node] = p;
    }
  }

  basic_block* blocks_;
  std::unordered_map<const basic_block*, std::uint64_t> keys_;  // ascending along the list
  std::unordered_map<const basic_block*, group> groups_;        // by the one successor
  std::unordered_map<const basic_block*, blockset*> edges_;    // a block's element among its successor's predecessors
};

}  // namespace

int s_tail_merging(basic_block* blocks, int* counter) {
  int changed = 0;
  single_successor_index index(blocks);
  for (basic_block* b1 = blocks; b1 != nullptr; b1 = b1->next) {
    OPT_REQUIRE(!b1->next || b1->succ, "!block->next || block->succ");
    if (!s_blockset_is_single(b1->succ) || b1->bblock->type == OC_BFUNCT || b1->next == nullptr) continue;
    basic_block* s = b1->succ->node;
    const auto later = index.after(b1);
    for (auto it = later.first; it != later.second; ++it) {
      basic_block* b2 = it->second;
      OPT_REQUIRE(!b2->next || b2->succ, "!block2->next || block2->succ");
      if (b1->bblock == b1->eblock || b2->bblock == b2->eblock) break;

      basic_block* a;
      basic_block* bb;
      ocode* ca;
      ocode* cb;
      const bool u1 = is_unconditional_branch(b1->eblock);
      const bool u2 = is_unconditional_branch(b2->eblock);
      if (u1 && u2) {
        OPT_REQUIRE(s_real_target(b1->eblock) == s_real_target(b2->eblock), "same target");
        a = b1, bb = b2, ca = b1->eblock->prev, cb = b2->eblock->prev;
      } else if (is_return(b1->eblock)) {
        OPT_REQUIRE(is_return(b2->eblock), "is_return (block2->eblock)");
        a = b1, bb = b2, ca = b1->eblock, cb = b2->eblock;
      } else {
        OPT_REQUIRE(u1 || u2, "is_unconditional_branch (block2->eblock)");
        a = u1 ? b1 : b2;
        bb = u1 ? b2 : b1;
        ca = a->eblock->prev;
        cb = bb->eblock;
      }

      // Backward match.
      bool give_up = false;
      for (;;) {
        if (ca->prev != nullptr && cb->prev != nullptr) {
          if (ocode_is_kept(ca) || ocode_is_kept(cb) || s_compare_instructions(ca, cb) != 0) {
            ca = ca->next;
            cb = cb->next;
            break;
          }
          ca = ca->prev;
          cb = cb->prev;
          continue;
        }
        OPT_REQUIRE(ca == a->bblock || cb == bb->bblock, "ocb == branch->bblock || ocs == straight->bblock");
        if (ocode_is_kept(ca) || ocode_is_kept(cb) || s_compare_instructions(ca, cb) != 0) {
          ca = ca->next;
          cb = cb->next;
        }
        break;
      }
      if (ca == nullptr || cb == nullptr) give_up = true;
      if (!give_up && ca->type == OC_INST && ca->data.inst.ins->opcode == WORD2) {
        ca = ca->next;
        cb = cb->next;
        if (ca == nullptr || cb == nullptr) give_up = true;
      }
      if (give_up) break;
      if (ca == a->eblock) continue;

      for (ocode* oc = ca; oc != a->eblock;) {
        ocode* next = oc->next;
        if (a->bblock == oc) a->bblock = next;
        remove_instruction(oc);
        oc = next;
      }
      OPT_REQUIRE(a->bblock->prev == nullptr, "branch->bblock->prev == NULL");
      index.forget(a);
      index.forget(bb);
      ocode* end = a->eblock;
      if (end->type == OC_INST) ocode_set_inst(end, nullptr);
      end->type = OC_BRANCH;
      end->data.inst.ins = nullptr;
      end->data.branch = {};
      end->data.branch.type = BLOCK_BRANCH;
      if (cb == bb->bblock) {
        OPT_REQUIRE(a->succ->next == nullptr, "branch->succ->next == NULL");
        index.remove_edge(a, s);
        index.add_edge(a, bb);
        end->data.branch.data.block = bb;
      } else {
        OPT_REQUIRE(bb->succ->node != nullptr, "straight->succ->node");
        basic_block* n = s_new_record<basic_block>();
        n->id = (*counter)++;
        n->bblock = cb;
        n->eblock = bb->eblock;
        bb->eblock = cb->prev;
        cb->prev->next = nullptr;
        cb->prev = nullptr;
        n->isImmutable = s_block_has_kept(n) ? 1 : 0;
        n->next = bb->next;
        n->prev = bb;
        if (bb->next != nullptr) bb->next->prev = n;
        bb->next = n;
        index.add_edge(n, s);
        index.remove_edge(a, s);
        index.add_edge(a, n);
        index.remove_edge(bb, s);
        index.add_edge(bb, n);
        end->data.branch.data.block = n;
        index.note(n);
      }
      index.note(a);
      index.note(bb);
      changed = 1;
      break;
    }
  }
  return changed;
}

// ===========================================================================
// Bank selection and W tracking

namespace {

constexpr unsigned BANK_SYMBOL = 1u << 0;
constexpr unsigned BANK_SECTION = 1u << 1;
constexpr unsigned BANK_NUMBER = 1u << 2;

// Whether byte `offset` of the variable `sym` lies in the bank that the
// state describes. Of an object that may span banks only the very byte
// selected last is known to be there: its placement is not known, nor what
// shares a bank with it.
bool s_is_sym_in_bank(const symbol_t* sym, int32_t offset, const bank_state& s) {
  OPT_REQUIRE(sym != nullptr, "sym != NULL");
  OPT_REQUIRE(sym->type == VARIABLE, "sym->type == VARIABLE");
  OPT_REQUIRE(sym->data.var.type != nullptr && sym->data.var.type->location == RAM_LOC,
              "type_location (sym->data.var.type) == RAM_LOC");
  if (ozu_object_spans_banks(sym)) return (s.flags & BANK_SYMBOL) && s.symbol == sym && s.offset == offset;
  if ((s.flags & BANK_SYMBOL) && s.symbol == sym) return true;
  if ((s.flags & BANK_SYMBOL) && s.symbol != nullptr && s.symbol->name != nullptr && s.symbol->name[0] == '#') {
    const char* colon = std::strchr(s.symbol->name, ':');
    if (colon != nullptr && sym->name != nullptr) {
      const size_t n = static_cast<size_t>(colon - s.symbol->name);
      if (std::strncmp(sym->name, s.symbol->name, n) == 0 && sym->name[n] == ':') return true;
    }
  }
  if ((s.flags & BANK_SECTION) && (sym->loc_flags & LOC_SECTION_VALID) && sym->loc_section != nullptr &&
      s.section != nullptr && std::strcmp(sym->loc_section, s.section) == 0)
    return true;
  if ((s.flags & BANK_NUMBER) && (sym->loc_flags & LOC_BANK_VALID) && sym->loc_bank == s.bank) return true;
  return false;
}

bool s_is_in_bank(int bank, const bank_state& s) { return (s.flags & BANK_NUMBER) && s.bank == (bank & 0xff); }

bool s_named_wreg(const inst_operand& op) {
  return op.type == SYMBOL_OP && op.data.symbol.sym != nullptr && op.data.symbol.sym->name != nullptr &&
         std::strcmp(op.data.symbol.sym->name, "WREG") == 0;
}

bool s_does_clobber_w(const ocode* oc) {
  if (oc->type != OC_INST) return false;
  const inst* ins = oc->data.inst.ins;
  switch (ins->opcode) {
    case ADDLW: case ANDLW: case DAW: case IORLW: case MOVLW: case RETLW: case SUBLW: case XORLW:
      return true;
    case ADDWF: case ADDWFC: case ANDWF: case COMF: case DCFSNZ: case DECF: case DECFSZ: case INCF: case INCFSZ:
    case INFSNZ: case IORWF: case MOVF: case RLCF: case RLNCF: case RRCF: case RRNCF: case SUBFWB: case SUBWF:
    case SUBWFB: case SWAPF: case XORWF:
      return s_named_wreg(ins->operand[0]) || (ins->operand[1].type == LITERAL_OP && ins->operand[1].data.literal == 0);
    case BCF: case BSF: case BTG: case CLRF: case NEGF: case SETF:
      return s_named_wreg(ins->operand[0]);
    case WORD2:
      return s_named_wreg(ins->operand[0]) && ins->operand[0].reloc_type == RELOCT_FF2;
    default:
      return false;
  }
}

// What a MOVLB tells about BSR.
bank_state s_bank_of_movlb(const inst* ins, bank_state s) {
  const inst_operand& op = ins->operand[0];
  if (op.type == SYMBOL_OP) {
    const symbol_t* sym = op.data.symbol.sym;
    if (ozu_object_spans_banks(sym)) {
      // No section or bank number describes the bank of one of its bytes.
      s = {};
      s.flags = BANK_SYMBOL;
      s.symbol = op.data.symbol.sym;
      s.offset = op.data.symbol.offset;
      return s;
    }
    s.flags |= BANK_SYMBOL;
    s.symbol = op.data.symbol.sym;
    s.offset = op.data.symbol.offset;
    if (sym->loc_flags & LOC_SECTION_VALID) {
      s.flags |= BANK_SECTION;
      s.section = sym->loc_section;
    }
    if (sym->loc_flags & LOC_BANK_VALID) {
      s.flags |= BANK_NUMBER;
      s.bank = sym->loc_bank;
    }
    return s;
  }
  OPT_REQUIRE(op.type == LITERAL_OP, "oc->data.inst.ins->operand[0].type == LITERAL_OP");
  s.flags |= BANK_NUMBER;
  s.bank = op.data.literal & 0xff;
  return s;
}

// Removes an ocode of a block; the block keeps at least one.
void s_drop(basic_block* b, ocode* oc) {
  if (b->bblock == oc) b->bblock = oc->next;
  if (b->eblock == oc) b->eblock = oc->prev;
  remove_instruction(oc);
  OPT_REQUIRE(b->bblock->prev == nullptr, "block->bblock->prev == NULL");
}

bool s_optimize_banking_block(basic_block* b) {
  b->banking_done = 1;
  bank_state s = b->entry_bank;
  wreg_state w = b->entry_wreg;
  for (ocode* oc = b->bblock; oc != nullptr;) {
    ocode* next = oc == b->eblock ? nullptr : oc->next;
    if (oc->type != OC_INST) {
      oc = next;
      continue;
    }
    inst* ins = oc->data.inst.ins;
    const int op = ins->opcode;
    if (op == CALL || op == RCALL || op == CALLW) {
      s = {};
      w = {};
      oc = next;
      continue;
    }
    if (op == MOVSF) {
      ocode* w2 = s_word2_of(oc);
      if (w2 != nullptr && s_operand_is(w2->data.inst.ins->operand[0], WREGsym)) {
        w = {};
        oc = w2 == b->eblock ? nullptr : w2->next;
        continue;
      }
      oc = next;
      continue;
    }
    if (op == MOVFF && !ocode_is_kept(oc)) {
      ocode* w2 = s_word2_of(oc);
      if (w2 != nullptr && !ocode_is_kept(w2)) {
        const inst_operand src = ins->operand[0];
        const inst_operand dst = w2->data.inst.ins->operand[0];
        ocode* after = w2 == b->eblock ? nullptr : w2->next;
        if (s_operand_is(dst, WREGsym) && src.type == SYMBOL_OP && src.data.symbol.sym != WREGsym &&
            src.data.symbol.sym->type == VARIABLE && src.data.symbol.sym->data.var.type->location == RAM_LOC &&
            s_is_sym_in_bank(src.data.symbol.sym, src.data.symbol.offset, s)) {
          ocode_set_inst(oc, izu_opWF(MOVF, src.data.symbol.sym, src.data.symbol.offset, 0));
          s_drop(b, w2);
          w = {};
          oc = after;
          continue;
        }
        if (s_operand_is(src, WREGsym) && dst.type == SYMBOL_OP && dst.data.symbol.sym != WREGsym &&
            dst.data.symbol.sym->type == VARIABLE && dst.data.symbol.sym->data.var.type->location == RAM_LOC &&
            s_is_sym_in_bank(dst.data.symbol.sym, dst.data.symbol.offset, s)) {
          ocode_set_inst(oc, izu_MOVWF(dst.data.symbol.sym, dst.data.symbol.offset));
          s_drop(b, w2);
          oc = after;
          continue;
        }
      }
    }
    if (op == MOVLB) {
      const inst_operand& o = ins->operand[0];
      bool selected;
      if (o.type == SYMBOL_OP)
        selected = s_is_sym_in_bank(o.data.symbol.sym, o.data.symbol.offset, s);
      else {
        OPT_REQUIRE(o.type == LITERAL_OP, "oc->data.inst.ins->operand[0].type == LITERAL_OP");
        selected = s_is_in_bank(o.data.literal, s);
      }
      if (selected) {
        s = s_bank_of_movlb(ins, s);
        if (do_banking_optimizations && !(b->bblock == oc && b->eblock == oc) && !ocode_is_kept(oc)) s_drop(b, oc);
      } else {
        s = s_bank_of_movlb(ins, bank_state{});
      }
      oc = next;
      continue;
    }
    if (do_wreg_tracking && s_does_clobber_w(oc)) {
      const inst_operand& k = ins->operand[0];
      const bool lit = k.type == LITERAL_OP;
      switch (op) {
        case ADDLW:
          if (!lit) w = {};
          else if (w.known && k.data.literal != 0) w.value += k.data.literal;
          break;
        case ANDLW:
          if (!lit) w = {};
          else if (w.known) w.value &= k.data.literal;
          break;
        case IORLW:
          if (!lit) w = {};
          else if (w.known) w.value |= k.data.literal;
          break;
        case XORLW:
          if (!lit) w = {};
          else if (w.known) w.value ^= k.data.literal;
          break;
        case MOVLW:
          if (!lit) {
            w = {};
          } else if (w.known && w.value == k.data.literal && !(b->bblock == oc && b->eblock == oc) &&
                     !ocode_is_kept(oc)) {
            s_drop(b, oc);
          } else {
            w.known = 1;
            w.value = k.data.literal;
          }
          break;
        default: w = {}; break;
      }
      oc = next;
      continue;
    }
    if (ins->operand[0].type == SYMBOL_OP && w.known && w.value == 0) {
      if (ins->operand[0].data.symbol.sym == PLUSW2sym) ins->operand[0].data.symbol.sym = INDF2sym;
      else if (ins->operand[0].data.symbol.sym == PLUSW0sym) ins->operand[0].data.symbol.sym = INDF0sym;
    }
    oc = next;
  }
  bool changed = false;
  if (s.flags != b->exit_bank.flags) {
    b->exit_bank = s;
    changed = true;
  }
  if (w.known != b->exit_wreg.known) {
    b->exit_wreg = w;
    changed = true;
  }
  return changed;
}

// At the first level that both know, the values must be equal.
bool s_banks_agree(const bank_state& x, const bank_state& y) {
  if ((x.flags & BANK_NUMBER) && (y.flags & BANK_NUMBER)) return x.bank == y.bank;
  if ((x.flags & BANK_SECTION) && (y.flags & BANK_SECTION))
    return x.section != nullptr && y.section != nullptr && std::strcmp(x.section, y.section) == 0;
  if ((x.flags & BANK_SYMBOL) && (y.flags & BANK_SYMBOL))
    return x.symbol == y.symbol && (x.offset == y.offset || !ozu_object_spans_banks(x.symbol));
  return false;
}

bool s_update_succesor_entry_bank(basic_block* b) {
  bool changed = false;
  for (blockset* e = b->succ; e != nullptr; e = e->next) {
    basic_block* t = e->node;
    if (t->pred != nullptr && t->pred->next == nullptr) {
      OPT_REQUIRE(t->pred->node == b, "succ->node->pred->node == block");
      t->entry_bank = b->exit_bank;
      t->entry_wreg = b->exit_wreg;
      t->banking_done = 0;
      changed = true;
      continue;
    }
    // A bank that is not known is never handed on, so only a known one is
    // compared; the walk over the other predecessors stops once neither can
    // be handed on (the end of a long switch has a predecessor per case).
    bool bank_ok = b->exit_bank.flags != 0, w_ok = b->exit_wreg.known != 0;
    for (blockset* p = t->pred; p != nullptr && (bank_ok || w_ok); p = p->next) {
      if (p->node == b) continue;
      if (!s_banks_agree(b->exit_bank, p->node->exit_bank)) bank_ok = false;
      if (!p->node->exit_wreg.known || p->node->exit_wreg.value != b->exit_wreg.value) w_ok = false;
    }
    if (bank_ok && b->exit_bank.flags != 0) {
      t->entry_bank = b->exit_bank;
      t->banking_done = 0;
      changed = true;
    }
    if (w_ok) {
      t->entry_wreg = b->exit_wreg;
      t->banking_done = 0;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

void s_optimize_banking(basic_block* blocks) {
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    b->banking_done = 0;
    b->entry_bank = b->exit_bank = {};
    b->entry_wreg = b->exit_wreg = {};
  }
  // A block is visited again only when a predecessor's exit flags change;
  // the bound only guards that the sweeps end.
  bool again = true;
  for (int sweep = 0; again && sweep < 100000; ++sweep) {
    again = false;
    for (basic_block* b = blocks; b != nullptr; b = b->next) {
      if (b->banking_done) continue;
      if (s_optimize_banking_block(b) && do_banking_optimizations && s_update_succesor_entry_bank(b)) again = true;
    }
  }
}

// ===========================================================================
// Normalisation of register operands

bool (*opt_normalize_library_symref)(symbol_t** sym, int32_t* offset) = nullptr;

void s_normalize_symref(symbol_t** sym, int32_t* offset) {
  if (opt_normalize_library_symref != nullptr && opt_normalize_library_symref(sym, offset)) return;
  struct row {
    symbol_t** from;
    int32_t from_offset;
    symbol_t** to;
    int32_t to_offset;
  };
  const row rows[] = {
      {&FSR0Hsym, 0, &FSR0Lsym, 1},   {&POSTINC0sym, 1, &INDF0sym, 0}, {&POSTDEC0sym, 1, &POSTINC0sym, 0},
      {&POSTDEC0sym, 2, &INDF0sym, 0}, {&FSR0sym, 0, &FSR0Lsym, 0},    {&FSR0sym, 1, &FSR0Lsym, 1},
      {&FSR1Hsym, 0, &FSR1Lsym, 1},   {&FSR1sym, 0, &FSR1Lsym, 0},     {&FSR1sym, 1, &FSR1Lsym, 1},
      {&FSR2Hsym, 0, &FSR2Lsym, 1},   {&FSR2sym, 0, &FSR2Lsym, 0},     {&FSR2sym, 1, &FSR2Lsym, 1},
      {&PRODHsym, 0, &PRODLsym, 1},   {&PRODsym, 0, &PRODLsym, 0},     {&PRODsym, 1, &PRODLsym, 1},
      {&TBLPTRHsym, 0, &TBLPTRLsym, 1}, {&TBLPTRUsym, 0, &TBLPTRLsym, 2},
  };
  for (const row& r : rows) {
    if (*r.from != nullptr && *sym == *r.from && *offset == r.from_offset) {
      *sym = *r.to;
      *offset = r.to_offset;
      return;
    }
  }
}

namespace {

void s_normalize_operand(inst_operand& op) {
  if (op.type != SYMBOL_OP) return;
  symbol_t* sym = op.data.symbol.sym;
  int32_t offset = op.data.symbol.offset;
  s_normalize_symref(&sym, &offset);
  op.data.symbol.sym = sym;
  op.data.symbol.offset = offset;
}

void s_normalize_list(ocode* first) {
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (s_is_done_early(oc)) {
      oc = s_end_of_function(oc);
      continue;
    }
    if (oc->type == OC_INST) {
      inst* ins = oc->data.inst.ins;
      if (ins->opcode >= 1 && ins->opcode != BANKSEL && ins->opcode != PAGESEL && hasOperandOne(ins->opcode, _Zunda))
        s_normalize_operand(ins->operand[0]);
      ocode* w2 = oc->next;
      const bool has_w2 = w2 != nullptr && w2->type == OC_INST && w2->data.inst.ins->opcode == WORD2;
      switch (ins->opcode) {
        case MOVFF:
          if (has_w2) {
            s_normalize_operand(w2->data.inst.ins->operand[0]);
            oc = w2;
          }
          break;
        case LFSR:
          s_normalize_operand(ins->operand[1]);
          if (has_w2) {
            s_normalize_operand(w2->data.inst.ins->operand[0]);
            oc = w2;
          }
          break;
        case CALL:
        case GOTO:
          if (has_w2) oc = w2;
          break;
        default: break;
      }
    } else if ((oc->type == OC_BTFBS || oc->type == OC_BTFBC) && oc->data.branch.data.src_type == SRC_SYM) {
      s_normalize_symref(&oc->data.branch.data.reg, &oc->data.branch.data.reg_offset);
    }
  }
}

}  // namespace

// ===========================================================================
// The driver

namespace {

// One #pragma varlocate record, newest first.
struct var_locate {
  int kind;  // 0 a bank, 1 a section
  int bank;
  std::string sname;
  std::string name;
  var_locate* next;
};

var_locate* s_var_locate_list = nullptr;

struct function_list {
  symbol_t* sym;
  ocode* first;  // its OC_BFUNCT
  function_list* next;
  function_list* prev;
};

// Unlinks the nodes of the function whose OC_BFUNCT is `first` that are
// neither labels, instructions nor branches; returns its OC_EFUNCT, or null
// when the list ends before it.
ocode* s_drop_markers(ocode* first) {
  ocode* p = first->next;
  while (p != nullptr && p->type != OC_EFUNCT) {
    ocode* next = p->next;
    if (p->type < OC_LABEL || p->type > OC_BTFBC) s_unlink(p);
    p = next;
  }
  return p;
}

function_list* s_build_function_list(ocode* first) {
  function_list* head = nullptr;
  function_list* tail = nullptr;
  for (ocode* oc = first; oc != nullptr;) {
    if (oc->type != OC_BFUNCT) {
      oc = oc->next;
      continue;
    }
    function_list* f = opt_new<function_list>();
    f->sym = oc->data.func.sym;
    f->first = oc;
    f->prev = tail;
    if (tail != nullptr)
      tail->next = f;
    else
      head = f;
    tail = f;
    if (oc->prev != nullptr) {
      oc->prev->next = nullptr;
      oc->prev = nullptr;
    }
    ocode* p = s_is_done_early(oc) ? s_end_of_function(oc) : s_drop_markers(oc);
    OPT_REQUIRE(p != nullptr, "flist");
    ocode* after = p->next;
    if (after != nullptr) {
      after->prev = nullptr;
      p->next = nullptr;
    }
    oc = after;
  }
  return head;
}

void s_free_function_list(function_list* list) {
  while (list != nullptr) {
    function_list* next = list->next;
    delete list;
    list = next;
  }
}

ocode* s_function_end(ocode* first) {
  while (first->next != nullptr) first = first->next;
  return first;
}

// Every pass repeated until it changes nothing shrinks the code or the
// block graph each time, so it ends; the bound only guards that promise.
constexpr int kMaxRounds = 100000;

// Runs the passes over one function; returns the number of iterations.
int s_optimize_function(function_list* f) {
  int counter = 1;
  int iteration = 0;
  bool changed;
  do {
    ocode* first = f->first;
    ocode_enumerate(first);
    changed = false;
    if (do_branch_optimizations)
      for (int round = 0; round < kMaxRounds && s_branch_optimizations(first); ++round) changed = true;

    basic_block* blocks = s_calculate_basic_blocks(first, &counter);
    if (dump_assembly_level_basic_blocks) {
      std::printf("\n\n++++++++++ Dump of assembly level basic blocks\n");
      dumpBasicBlocks(blocks);
      std::printf("\n++++++++++ end of assembly level basic block dump\n");
    }
    for (basic_block* b = blocks; b != nullptr; b = b->next) s_peephole_optimizations(b);
    if (do_banking_optimizations || do_wreg_tracking) s_optimize_banking(blocks);
    if (do_code_straightening)
      for (int round = 0; round < kMaxRounds && s_straighten(blocks, &counter); ++round) changed = true;
    if (do_tail_merging)
      for (int round = 0; round < kMaxRounds && s_tail_merging(blocks, &counter); ++round) changed = true;
    if (do_branch_optimizations)
      for (int round = 0; round < kMaxRounds && s_block_branch_optimizations(blocks); ++round) changed = true;
    if (do_unreachable_code_removal)
      for (int round = 0; round < kMaxRounds && s_unreachable_code_removal(blocks); ++round) changed = true;
    if (do_copy_propagation && opt_copy_propagation(blocks)) changed = true;
    if (do_redundant_store_elimination && opt_redundant_store_elimination(blocks)) changed = true;

    s_convert_block_branches(blocks);
    s_free_blocks(blocks);
    blocks = s_calculate_basic_blocks(first, &counter);
    if (do_dead_code_removal) {
      type_t* return_type = type_function_return_type(f->sym->data.var.type);
      reference_map* defs = opt_bitmap_defs(blocks);
      reference_map* uses = opt_bitmap_uses(blocks);
      if (opt_dead_code_removal(return_type, blocks, defs, uses)) changed = true;
      type_free(return_type);
      free_reference_map(defs);
      free_reference_map(uses);
    }
    s_convert_block_branches(blocks);
    s_free_blocks(blocks);
    ++iteration;
  } while (iteration <= 9 && changed);
  return iteration;
}

}  // namespace

void opt_varlocate_bank(const char* name, int bank) {
  var_locate* v = opt_new<var_locate>();
  v->kind = 0;
  v->bank = bank;
  v->name = name != nullptr ? name : "";
  v->next = s_var_locate_list;
  s_var_locate_list = v;
}

void opt_varlocate_section(const char* name, const char* section) {
  OPT_REQUIRE(section != nullptr, "item->data.sname");
  OPT_REQUIRE(name != nullptr, "item->name");
  var_locate* v = opt_new<var_locate>();
  v->kind = 1;
  v->sname = section;
  v->name = name;
  v->next = s_var_locate_list;
  s_var_locate_list = v;
}

namespace {

char* s_copy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) post_error(101);
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Gives the symbols their #pragma varlocate placements; `report` warns of
// the names that no symbol has.
void s_apply_varlocate(bool report) {
  for (var_locate* v = s_var_locate_list; v != nullptr; v = v->next) {
    symbol_t* sym = sym_lookup_sym(v->name.c_str(), 0);
    if (sym == nullptr) {
      if (report) yywarning("symbol '%s' unknown in varlocate", v->name.c_str());
      continue;
    }
    if (v->kind == 1) {
      sym->loc_flags |= LOC_SECTION_VALID;
      sym->loc_section = s_copy(v->sname);
    } else {
      OPT_REQUIRE(v->kind == 0, "item->kind == 0");
      sym->loc_flags |= LOC_BANK_VALID;
      sym->loc_bank = v->bank;
    }
  }
}

// Each code section of the module, once, in the order of its first section
// entry, while `f(entry, section)` returns true.
template <class F>
void s_walk_code_sections(F f) {
  if (master_symbol_list == nullptr) return;
  for (void* e = list_first(master_symbol_list); e != nullptr; e = list_next(e)) {
    symbol_t* entry = *static_cast<symbol_t**>(e);
    if (entry == nullptr || entry->type != SYM_SECTION) continue;
    section_t* scn = entry->data.section;
    if (scn == nullptr || scn->kind != SCN_CODE || scn->first_entry != entry) continue;
    if (!f(entry, scn)) return;
  }
}

// Each code section of the module with output code, once, in the order of
// its first section entry.
template <class F>
void s_for_each_code_section(F f) {
  s_walk_code_sections([&](symbol_t* entry, section_t* scn) {
    if (scn->code != nullptr) f(entry, scn);
    return true;
  });
}

}  // namespace

namespace {

// Whether every branch of the function list `first` goes to a node of the
// function: the passes over one function then read nothing of the others,
// so that it can be optimised before the functions after it are made.
bool s_branches_stay_inside(ocode* first) {
  // The targets in order, then a walk that meets them: a search of the
  // targets rather than of every node (a long function has millions of
  // nodes, few labels), in a vector that every function reuses.
  static auto* targets = new std::vector<const ocode*>;
  targets->clear();
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (!is_branch_pseudo_inst(oc)) continue;
    const ocode* target = nullptr;
    if (oc->data.branch.type == SYMBOL_BRANCH && oc->data.branch.data.sym != nullptr)
      target = sym_label_ocode(oc->data.branch.data.sym);
    else if (oc->data.branch.type == LABEL_BRANCH)
      target = oc->data.branch.data.label;
    if (target == nullptr) return false;
    targets->push_back(target);
  }
  std::sort(targets->begin(), targets->end(), std::less<>());
  targets->erase(std::unique(targets->begin(), targets->end()), targets->end());
  size_t met = 0;
  for (ocode* oc = first; oc != nullptr && met < targets->size(); oc = oc->next)
    if (std::binary_search(targets->begin(), targets->end(), oc, std::less<>())) ++met;
  return met == targets->size();
}

bool s_early_varlocate_applied = false;

// The placements for the passes that run while the code is made: they are
// known once the module is parsed, and the code generator reads none of
// them. optimize_assembly gives them again, with the warnings.
void s_apply_varlocate_early() {
  if (s_early_varlocate_applied) return;
  s_apply_varlocate(false);
  s_early_varlocate_applied = true;
}

// While the module's code is still being made: the passes see no pool of
// compiler temporaries open, as when the module's optimiser runs, also
// when a fatal message ends the run in them.
struct pools_hidden {
  pools_hidden() { tmp_hide_pools(true); }
  ~pools_hidden() { tmp_hide_pools(false); }
  pools_hidden(const pools_hidden&) = delete;
  pools_hidden& operator=(const pools_hidden&) = delete;
};

// What the passes over a section add to the symbols, held for the module's end.
struct symbols_held {
  explicit symbols_held(held_symbols* into) { sym_hold(into); }
  ~symbols_held() { sym_hold(nullptr); }
  symbols_held(const symbols_held&) = delete;
  symbols_held& operator=(const symbols_held&) = delete;
};

}  // namespace

void optimize_function_early(ocode** code, ocode* end) {
  // After an error the module's optimiser never runs: neither does this.
  if (!global_optimize_flag || dump_assembly_level_basic_blocks || get_error_count() != 0 || end == nullptr ||
      end->type != OC_EFUNCT)
    return;
  symbol_t* sym = end->data.func.sym;
  if (sym == nullptr || sym->data.var.has_inline_asm) return;
  ocode* first = end;
  while (first != nullptr && first->type != OC_BFUNCT) first = first->prev;
  if (first == nullptr || first->data.func.sym != sym) return;
  s_apply_varlocate_early();

  // The function as a list of its own while the passes run, as the module's
  // passes have it.
  ocode* before = first->prev;
  ocode* after = end->next;
  if (before != nullptr) before->next = nullptr;
  if (after != nullptr) after->prev = nullptr;
  first->prev = nullptr;
  end->next = nullptr;
  auto put_back = [&](ocode* head) {
    ocode* tail = s_function_end(head);
    head->prev = before;
    if (before != nullptr)
      before->next = head;
    else
      *code = head;
    tail->next = after;
    if (after != nullptr) after->prev = tail;
  };

  // The module's first passes, which change each node by itself and leave
  // the function as it is when they run again.
  s_normalize_list(first);
  s_convert_literal_branches(first);
  if (!s_branches_stay_inside(first)) {
    put_back(first);
    return;
  }
  s_drop_markers(first);
  function_list f{};
  f.sym = sym;
  f.first = first;
  {
    const pools_hidden hidden;
    s_optimize_function(&f);
  }
  put_back(f.first);
  s_done_early().insert(f.first);
}

namespace {

// The passes over one code section once its functions are made: literal
// branches, the functions not yet optimised, procedural abstraction over
// the section, the last peepholes and the resolution of the branches.
void s_optimize_section(symbol_t* entry, section_t* scn) {
  s_convert_literal_branches(scn->code);
  ocode* list = scn->code;
  if (global_optimize_flag) {
    // Ocodes in front of the first function stay there.
    ocode* lead = list;
    while (lead != nullptr && lead->type != OC_BFUNCT) lead = lead->next;
    ocode* before = lead != nullptr ? lead->prev : nullptr;
    function_list* functions = s_build_function_list(list);
    OPT_REQUIRE(functions != nullptr, "flist");
    for (function_list* f = functions; f != nullptr; f = f->next)
      if (!f->sym->data.var.has_inline_asm && !s_is_done_early(f->first)) s_optimize_function(f);
    for (function_list* f = functions; f->next != nullptr; f = f->next) {
      ocode* end = s_function_end(f->first);
      end->next = f->next->first;
      f->next->first->prev = end;
    }
    list = functions->first;
    if (before != nullptr) {
      before->next = list;
      list->prev = before;
      while (list->prev != nullptr) list = list->prev;
    }
    if (do_procedural_abstraction)
      for (int run = 0; run < procedural_abstraction_count; ++run)
        if (!perform_procedural_abstraction(entry, list)) break;
    s_post_process_peephole_optimizations(list);
    s_free_function_list(functions);
  }
  scn->code = optimize_cut_into_pieces(scn, s_resolve_branches_and_labels(list));
}

// A code section's state while its code is being made.
struct section_progress {
  bool planned = false;   // functions will fill it
  bool complete = false;  // its last function is made
  bool done = false;      // optimised already; `held` waits for the module's end
  held_symbols held;
};

std::unordered_map<const section_t*, section_progress>& s_sections() {
  static auto* sections = new std::unordered_map<const section_t*, section_progress>;
  return *sections;
}

// Whether sections can be optimised while later ones are made, with the
// same result: the passes over a section read nothing of the others, but a
// placement of a function in a section by #pragma varlocate would let the
// calls of one section measure their distance into another.
bool s_sections_early() {
  if (!global_optimize_flag || dump_assembly_level_basic_blocks || dump_procedural_abstraction) return false;
  for (const var_locate* v = s_var_locate_list; v != nullptr; v = v->next)
    if (v->kind == 1) return false;
  return true;
}

}  // namespace

void optimize_section_planned(section_t* scn) { s_sections()[scn].planned = true; }

void optimize_section_complete(section_t* scn) {
  if (!s_sections_early() || get_error_count() != 0) return;
  s_sections()[scn].complete = true;
  s_apply_varlocate_early();
  // In the module's order of the sections, as far as they are complete: what
  // the passes add to the symbols is held and added in that order at the end.
  s_walk_code_sections([](symbol_t* entry, section_t* section) {
    auto it = s_sections().find(section);
    if (it == s_sections().end() || !it->second.planned || it->second.done) return true;
    section_progress& progress = it->second;
    if (!progress.complete || section->code == nullptr) return false;
    const pools_hidden hidden;
    const symbols_held held(&progress.held);
    s_normalize_list(section->code);
    s_optimize_section(entry, section);
    progress.done = true;
    return true;
  });
}

void optimize_assembly() {
  s_apply_varlocate(true);
  auto done = [](const section_t* scn) {
    auto it = s_sections().find(scn);
    return it != s_sections().end() && it->second.done;
  };
  s_for_each_code_section([&](symbol_t*, section_t* scn) {
    if (!done(scn)) s_normalize_list(scn->code);
  });
  s_for_each_code_section([&](symbol_t* entry, section_t* scn) {
    if (done(scn))
      sym_release_held(s_sections()[scn].held);
    else
      s_optimize_section(entry, scn);
  });
  s_done_early().clear();
  s_sections().clear();
  s_early_varlocate_applied = false;
}
