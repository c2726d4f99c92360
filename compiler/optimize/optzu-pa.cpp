// Procedural abstraction: instruction sequences that occur several times in
// a code section are moved into a new procedure of their own, and every
// occurrence becomes a call of it (or a jump, when the sequence ends its
// code path itself).

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "LanguageToolShared/mginst.h"
#include "compiler/codegen/olayer.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/section.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/optzu-internal.h"
#include "compiler/optimize/optzu.h"

namespace {

// Keys and procedure numbers persist for the whole compilation.
int32_t key = 1;
unsigned long procedure_number = 0;

symbol_t* s_current_section_symbol = nullptr;
std::vector<basic_block*> s_block_list;  // in code order
int s_block_id = 0;

struct pa_occurrence {
  basic_block* block;
  ocode* start;
  ocode* end;
  bool overlapping;
};

// An occurrence as the dictionary keeps it: its start position (an index
// into s_starts) shifted left by one, with the overlap mark in bit 0. A
// repetitive section has items by the thousand with occurrences by the
// thousand each, so they are kept in four bytes.
using pa_occurrence_entry = uint32_t;

struct pa_item {
  int length;
  int count;
  std::vector<pa_occurrence_entry> occurrences;  // newest first
  long created = 0;                               // creation order among the items of one dictionary
  std::vector<int> starts;                        // while the dictionary is built: its start positions, sorted
};

// The start positions of one run: block and offset, and every block's ocodes
// in order, so that an occurrence entry gives its ocodes back.
struct pa_start {
  uint32_t block;  // index in s_view_nodes and s_view_blocks
  int32_t at;      // ocodes from the block's start
};
std::vector<pa_start> s_starts;
std::vector<std::vector<ocode*>> s_view_nodes;
std::vector<basic_block*> s_view_blocks;

pa_occurrence s_pa_occurrence(const pa_item* d, pa_occurrence_entry e) {
  const pa_start& s = s_starts[e >> 1];
  const std::vector<ocode*>& nodes = s_view_nodes[s.block];
  return {s_view_blocks[s.block], nodes[static_cast<size_t>(s.at)], nodes[static_cast<size_t>(s.at + d->length - 1)],
          (e & 1U) != 0};
}

bool s_overlapping(pa_occurrence_entry e) { return (e & 1U) != 0; }

std::vector<pa_item*> s_dictionary;

// While the dictionary is built: its items by length, longest first, each
// length in creation order (the order in which the dictionary lists them).
std::map<int, std::vector<pa_item*>, std::greater<int>> s_items_by_length;
long s_items_created = 0;

long s_saved_words(const pa_item* d) {
  return static_cast<long>(d->count - 1) * d->length - 2L * d->count - 1;
}

bool s_is_inline(const ocode* oc) { return oc->type == OC_INST && oc->data.inst.ins->is_inline_asm != 0; }

bool s_is_word2(const ocode* oc) { return oc->type == OC_INST && oc->data.inst.ins->opcode == WORD2; }

// Instructions and branch pseudo-ocodes; the function markers are not matched.
bool s_pa_real(const ocode* oc) { return oc != nullptr && (oc->type == OC_INST || is_branch_pseudo_inst(oc)); }

ocode* s_pa_get_real_instruction(ocode* oc) {
  while (oc != nullptr && !is_real_instruction(oc)) oc = oc->next;
  return oc;
}

void s_pa_print_ocodes(ocode* first) {
  for (ocode* oc = first; oc != nullptr; oc = oc->next) printOcode(oc, 1);
  std::printf("\n");
}

// ---------------------------------------------------------------------------
// Blocks over the whole section (the list is not cut)

// While the blocks are found: each by the index of its first ocode (the
// ocodes are numbered in list order), so the blocks come out in code order.
std::map<int32_t, basic_block*> s_leaders;

basic_block* s_pa_add_leader(ocode* oc) {
  auto at = s_leaders.lower_bound(oc->index);
  if (at != s_leaders.end() && at->second->bblock == oc) return at->second;
  OPT_REQUIRE(at == s_leaders.end() || at->first != oc->index, "ocode indexes");
  basic_block* b = opt_new<basic_block>();
  b->id = s_block_id++;
  b->bblock = oc;
  s_leaders.emplace_hint(at, oc->index, b);
  return b;
}

void s_pa_dump_block(const basic_block* b) {
  std::printf("BLOCK %d\n", b->id);
  std::printf("%s\n", std::string(56, '=').c_str());
  int n = 0;
  for (ocode* oc = b->bblock; oc != nullptr && n < b->count; oc = oc->next, ++n) printOcode(oc, 1);
  std::printf("%s\n\n", std::string(56, '=').c_str());
}

void s_pa_remove_label(basic_block* b, ocode* oc) {
  if (b->bblock == oc) b->bblock = oc->next;
  if (b->eblock == oc) b->eblock = oc->prev;
  remove_instruction(oc);
  --b->count;
}

bool s_pa_calculate_basic_blocks(ocode* first) {
  if (dump_procedural_abstraction) {
    std::printf("\n\nBEFORE PROCEDURAL ABSTRACTION\n\n");
    s_pa_print_ocodes(first);
  }
  ocode_enumerate(first);
  s_block_list.clear();
  s_leaders.clear();
  s_pa_add_leader(first);
  std::vector<basic_block*> inline_begins;
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (oc->type == OC_BFUNCT) {
      basic_block* b = s_pa_add_leader(oc);
      if (oc->data.func.sym != nullptr && oc->data.func.sym->data.var.has_inline_asm) {
        inline_begins.push_back(b);
        while (oc->next != nullptr && oc->type != OC_EFUNCT) oc = oc->next;
        if (oc->type == OC_EFUNCT) s_pa_add_leader(oc);
        continue;
      }
      if (ocode* after = s_pa_get_real_instruction(oc->next)) s_pa_add_leader(after);
      continue;
    }
    if (oc->type == OC_EFUNCT) {
      s_pa_add_leader(oc);
      continue;
    }
    if (is_branch_pseudo_inst(oc)) {
      ocode* target = s_get_branch_target(oc);
      OPT_REQUIRE(target != nullptr, "branch");
      ocode* real = s_pa_get_real_instruction(target);
      OPT_REQUIRE(real != nullptr, "oc");
      basic_block* tb = s_pa_add_leader(real);
      if (ocode* after = s_pa_get_real_instruction(oc->next)) s_pa_add_leader(after);
      oc->data.branch.type = BLOCK_BRANCH;
      oc->data.branch.data.block = tb;
      continue;
    }
    OPT_REQUIRE(!is_branch(oc) || is_return(oc) || s_is_inline(oc), "is_branch_pseudo_inst (branch)");
    if (is_return(oc))
      if (ocode* after = s_pa_get_real_instruction(oc->next)) s_pa_add_leader(after);
  }

  for (const auto& [index, b] : s_leaders) s_block_list.push_back(b);
  s_leaders.clear();

  // Extents and the blocks that take no part.
  for (size_t i = 0; i < s_block_list.size(); ++i) {
    basic_block* b = s_block_list[i];
    const ocode* stop = i + 1 < s_block_list.size() ? s_block_list[i + 1]->bblock : nullptr;
    b->count = 0;
    for (ocode* oc = b->bblock; oc != nullptr && oc != stop; oc = oc->next) {
      ++b->count;
      b->eblock = oc;
      if (ocode_is_kept(oc) || s_is_inline(oc)) b->isImmutable = 1;
    }
  }
  for (basic_block* b : inline_begins) {
    auto it = std::find(s_block_list.begin(), s_block_list.end(), b);
    if (it != s_block_list.end()) {
      delete *it;
      s_block_list.erase(it);
    }
  }

  // Labels leave the blocks.
  size_t kept = 0;
  for (basic_block* b : s_block_list) {
    if (b->count == 1 && b->bblock->type == OC_LABEL && !ocode_is_kept(b->bblock)) {
      remove_instruction(b->bblock);
      delete b;
      continue;
    }
    while (b->count > 1 && b->bblock->type == OC_LABEL && !ocode_is_kept(b->bblock)) s_pa_remove_label(b, b->bblock);
    while (b->count > 1 && b->eblock->type == OC_LABEL && !ocode_is_kept(b->eblock)) s_pa_remove_label(b, b->eblock);
    for (ocode* oc = b->bblock; oc != b->eblock;) {
      ocode* next = oc->next;
      if (oc->type == OC_LABEL && !ocode_is_kept(oc)) s_pa_remove_label(b, oc);
      oc = next;
    }
    s_block_list[kept++] = b;
  }
  s_block_list.resize(kept);
  if (dump_procedural_abstraction)
    for (const basic_block* b : s_block_list) s_pa_dump_block(b);
  return !s_block_list.empty();
}

// ---------------------------------------------------------------------------
// Keys

// A text that two ocodes share exactly when they compare equal.
std::string s_pa_signature(const ocode* oc) {
  char text[96];
  std::string sig;
  if (oc->type == OC_INST) {
    const inst* ins = oc->data.inst.ins;
    std::snprintf(text, sizeof text, "I%d", ins->opcode);
    sig = text;
    for (int i = 0; i < 3 && hasOperand(ins->opcode, _Zunda, i); ++i) {
      const inst_operand& op = ins->operand[i];
      switch (op.type) {
        case SYMBOL_OP:
          std::snprintf(text, sizeof text, "|S%p,%d,%u", static_cast<const void*>(op.data.symbol.sym),
                        op.data.symbol.offset, static_cast<unsigned>(op.reloc_type));
          break;
        case LITERAL_OP: std::snprintf(text, sizeof text, "|L%d", op.data.literal); break;
        case NO_OP: std::snprintf(text, sizeof text, "|N"); break;
        default: _assert("0", __FILE__, __LINE__);
      }
      sig += text;
    }
    return sig;
  }
  const auto& d = oc->data.branch.data;
  std::snprintf(text, sizeof text, "B%d>%p", oc->type, static_cast<const void*>(s_get_branch_target(oc)));
  sig = text;
  if (oc->type == OC_BTFBS || oc->type == OC_BTFBC) {
    if (d.src_type == SRC_IDX)
      std::snprintf(text, sizeof text, "|X%d,%d", d.reg_idx, d.bit);
    else
      std::snprintf(text, sizeof text, "|R%p,%d,%d,%d", static_cast<const void*>(d.reg), d.reg_offset, d.access, d.bit);
    sig += text;
  }
  return sig;
}

void s_pa_assign_keys(ocode* first) {
  std::map<std::string, int32_t> classes;
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (!s_pa_real(oc)) {
      oc->pa_key = key++;
      continue;
    }
    auto [it, added] = classes.emplace(s_pa_signature(oc), 0);
    if (added) it->second = key++;
    oc->pa_key = it->second;
  }
}

// ---------------------------------------------------------------------------
// Dictionary
//
// Every pair of start positions (the first in block x, its partner in block
// x or a later one) is compared in the order block x, block y, position in
// x, position in y, and a match of n ocodes joins the first item of length n
// that holds one of its two starts, or makes a new one. Repetitive code has
// thousands of positions that begin alike, so visiting the pairs one by one
// costs the square of their number. Instead:
//
// - The start positions are sorted into classes by their first keys: the
//   positions that share their first n keys (within their blocks) form one
//   class of level n, and these classes form a tree (a class of level n + 1
//   lies inside one of level n). Two positions share exactly n keys when
//   they are in one class of level n and in none of level n + 1.
// - The length of a match between positions in different blocks depends on
//   the first position alone once the number of shared keys is known: it is
//   the longest length up to that number at which a match may end. So the
//   partners of a position p for a length n are the positions of p's class
//   of level n that are not in p's class of the next level at which a match
//   may end: siblings in the tree, found without looking at the others.
// - Every item of length n holds positions of one class of level n only (its
//   occurrences share n keys), so the first item made in a class is the first
//   item of every position of the class that it holds, now and later. A pair
//   of two such positions finds that item holding both and changes nothing:
//   such pairs are left out. For a position in that item only its partners
//   outside the item are visited; these are kept per class.
// - Every other pair is handled as one match, in the order of the pairwise
//   comparison, so the items, their occurrences (in order, with the overlap
//   marks), their counts and the order in which they are made come out as
//   the pairwise comparison makes them. Pairs inside one block, whose match
//   also stops short of the other start, are compared one by one.

// Where a match may end: after ocode t - 1 of a block (t ocodes from its
// start), unless that ocode is a conditional branch or a skip, or the ocode
// after it is the second word of a two-word instruction, whose copy would
// branch or skip out of the procedure or be cut in two.
bool s_pa_may_end_before(const ocode* last, const ocode* after) {
  if (after != nullptr && s_is_word2(after)) return false;
  if (is_branch(last) && !is_unconditional_branch(last)) return false;
  return is_skip_conditional(last) == 0;
}

bool s_pa_block_takes_part(const basic_block* b) { return !b->isImmutable && b->count > 2; }

struct pa_class {
  int level;                      // keys shared by the members
  const int* member_data = nullptr;  // its members: positions in code order, in the matcher's member pool
  int member_count = 0;
  std::vector<int> children;      // classes of the next level made of members
  std::vector<int> leaves;        // members in no child, in code order
  pa_item* first_item = nullptr;  // the first item of length `level` made of members
  std::vector<int> outside;       // once first_item is made, per member: the next member at or after it not in first_item (with members.size())
};

struct pa_position {
  size_t block;            // index in s_block_list
  int at;                  // ocodes from the block's start
  // Its class at level 3, 4, ... while the class has another member, in the
  // matcher's chain pool.
  const int* chain = nullptr;
  int chain_size = 0;
  int depth() const { return chain_size + 2; }
  int class_at(int level) const { return chain[static_cast<size_t>(level - 3)]; }
};

class pa_matcher {
 public:
  void run();

 private:
  struct pa_block_view {
    std::vector<ocode*> nodes;
    std::vector<int32_t> keys;
    std::vector<int> position;   // per ocode: its position, or -1
    std::vector<int> next_end;   // per ocode count t: the next count after t at which a match may end
    int first = 0, end = 0;      // its positions [first, end)
  };

  std::vector<pa_block_view> view_;
  std::vector<pa_position> pos_;
  std::vector<pa_class> classes_;
  // The members of every class and the chain of every position, in a few
  // large allocations that never move: repetitive code has classes on
  // thousands of levels, each holding nearly every repeat, and a growing
  // vector would hold up to three times their size while it moves.
  std::vector<std::unique_ptr<int[]>> member_chunks_;
  size_t chunk_used_ = 0, chunk_size_ = 0;
  size_t member_total_ = 0;
  std::vector<int> chain_pool_;
  int* new_members(size_t n) {
    if (chunk_size_ - chunk_used_ < n) {
      chunk_size_ = std::max<size_t>(n, size_t{1} << 20);
      member_chunks_.push_back(std::make_unique<int[]>(chunk_size_));
      chunk_used_ = 0;
    }
    int* at = member_chunks_.back().get() + chunk_used_;
    chunk_used_ += n;
    member_total_ += n;
    return at;
  }
  static std::span<const int> members(const pa_class& c) {
    return {c.member_data, static_cast<size_t>(c.member_count)};
  }
  // Per position: (length, creation number of the first item of that length
  // holding it), sorted by length.
  std::vector<std::vector<std::pair<int, int>>> first_of_;
  std::vector<pa_item*> items_;  // by creation number

  pa_item* first_item(int n, int s) const;
  void set_first_item(int n, int s, const pa_item* d);
  bool overlaps(const pa_item* d, int s, int n) const;
  // The number of keys two positions with classes at level 3 share: the
  // deepest level at which they are in one class (classes nest, so the
  // levels where they are form a range from 3).
  static int shared_keys(const pa_position& a, const pa_position& b) {
    int lo = 3, hi = std::min(a.depth(), b.depth());
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      if (a.class_at(mid) == b.class_at(mid))
        lo = mid;
      else
        hi = mid - 1;
    }
    return lo;
  }
  // The longest match up to m ocodes from position p that may end there.
  int trimmed(const pa_position& p, int m) const {
    const pa_block_view& v = view_[p.block];
    while (m > 0 && !may_end(v, p.at + m)) --m;
    return m;
  }
  bool may_end(const pa_block_view& v, int t) const {
    const ocode* last = v.nodes[static_cast<size_t>(t - 1)];
    return s_pa_may_end_before(last, last->next);
  }
  void build_views();
  void build_classes();
  void compare_inside(size_t x);
  void compare_across(size_t x);
  void add_match(int p, int q, int n);
  int find_outside(pa_class& c, int k);
  void leave_outside(pa_class& c, int p);
};

void pa_matcher::build_views() {
  view_.resize(s_block_list.size());
  for (size_t x = 0; x < s_block_list.size(); ++x) {
    basic_block* b = s_block_list[x];
    pa_block_view& v = view_[x];
    v.first = v.end = static_cast<int>(pos_.size());
    if (!s_pa_block_takes_part(b)) continue;
    ocode* oc = b->bblock;
    for (int i = 0; i < b->count && oc != nullptr; ++i, oc = oc->next) {
      v.nodes.push_back(oc);
      v.keys.push_back(oc->pa_key);
    }
    const int count = static_cast<int>(v.nodes.size());
    v.position.assign(v.nodes.size(), -1);
    // A match starts at no second word and leaves more than three ocodes
    // before the block's end.
    for (int i = 0; i < b->count - 3; ++i)
      if (!s_is_word2(v.nodes[static_cast<size_t>(i)])) {
        v.position[static_cast<size_t>(i)] = static_cast<int>(pos_.size());
        pos_.push_back({x, i, {}});
      }
    v.end = static_cast<int>(pos_.size());
    v.next_end.assign(static_cast<size_t>(count) + 1, INT32_MAX);
    for (int t = count - 1; t >= 0; --t)
      v.next_end[static_cast<size_t>(t)] = may_end(v, t + 1) ? t + 1 : v.next_end[static_cast<size_t>(t) + 1];
  }
}

void pa_matcher::build_classes() {
  // Level 3: the first three keys, in code order within each class.
  std::map<std::array<int32_t, 3>, std::vector<int>> firsts;
  for (size_t p = 0; p < pos_.size(); ++p) {
    const pa_block_view& v = view_[pos_[p].block];
    const size_t at = static_cast<size_t>(pos_[p].at);
    firsts[{v.keys[at], v.keys[at + 1], v.keys[at + 2]}].push_back(static_cast<int>(p));
  }
  for (auto& [keys, members] : firsts) {
    if (members.size() < 2) continue;
    pa_class c;
    c.level = 3;
    int* to = new_members(members.size());
    std::copy(members.begin(), members.end(), to);
    c.member_data = to;
    c.member_count = static_cast<int>(members.size());
    classes_.push_back(std::move(c));
  }
  // Each class splits by the next key; a class is split after every class
  // of its level, so each position's chain grows level by level.
  std::vector<std::pair<int32_t, int>> next_keys;  // (next key, position)
  for (size_t k = 0; k < classes_.size(); ++k) {
    const int level = classes_[k].level;
    next_keys.clear();
    std::vector<int> leaves;
    for (int p : members(classes_[k])) {
      const pa_position& s = pos_[static_cast<size_t>(p)];
      const pa_block_view& v = view_[s.block];
      if (s.at + level >= static_cast<int>(v.keys.size()))
        leaves.push_back(p);  // the block ends
      else
        next_keys.emplace_back(v.keys[static_cast<size_t>(s.at + level)], p);
    }
    std::sort(next_keys.begin(), next_keys.end());  // by key, each key's positions in code order
    for (size_t g = 0; g < next_keys.size();) {
      size_t e = g + 1;
      while (e < next_keys.size() && next_keys[e].first == next_keys[g].first) ++e;
      if (e - g < 2) {
        leaves.push_back(next_keys[g].second);
        g = e;
        continue;
      }
      pa_class c;
      c.level = level + 1;
      const int id = static_cast<int>(classes_.size());
      int* to = new_members(e - g);
      c.member_data = to;
      c.member_count = static_cast<int>(e - g);
      for (; g < e; ++g) *to++ = next_keys[g].second;
      classes_[k].children.push_back(id);
      classes_.push_back(std::move(c));
    }
    std::sort(leaves.begin(), leaves.end());
    classes_[k].leaves = std::move(leaves);
  }
  // Each position's chain: the classes are made level by level, so a
  // position meets its classes in the order of their levels.
  for (const pa_class& c : classes_)
    for (int p : members(c)) ++pos_[static_cast<size_t>(p)].chain_size;
  chain_pool_.assign(member_total_, 0);
  std::vector<size_t> from(pos_.size(), 0), filled(pos_.size(), 0);
  for (size_t p = 0, at = 0; p < pos_.size(); at += static_cast<size_t>(pos_[p].chain_size), ++p) {
    from[p] = at;
    pos_[p].chain = chain_pool_.data() + at;
  }
  for (size_t k = 0; k < classes_.size(); ++k)
    for (int p : members(classes_[k])) {
      const size_t s = static_cast<size_t>(p);
      chain_pool_[from[s] + filled[s]++] = static_cast<int>(k);
    }
}

// The first member at or after index k that is not in the class's first
// item (members.size() when none is).
int pa_matcher::find_outside(pa_class& c, int k) {
  int root = k;
  while (c.outside[static_cast<size_t>(root)] != root) root = c.outside[static_cast<size_t>(root)];
  while (c.outside[static_cast<size_t>(k)] != root) {
    const int next = c.outside[static_cast<size_t>(k)];
    c.outside[static_cast<size_t>(k)] = root;
    k = next;
  }
  return root;
}

void pa_matcher::leave_outside(pa_class& c, int p) {
  const std::span<const int> list = members(c);
  const auto it = std::lower_bound(list.begin(), list.end(), p);
  const int k = static_cast<int>(it - list.begin());
  if (c.outside[static_cast<size_t>(k)] == k) c.outside[static_cast<size_t>(k)] = k + 1;
}

// Whether the item holds a start at position s.
bool s_holds(const pa_item* d, int s) { return std::binary_search(d->starts.begin(), d->starts.end(), s); }

pa_item* pa_matcher::first_item(int n, int s) const {
  const auto& list = first_of_[static_cast<size_t>(s)];
  const auto it = std::lower_bound(list.begin(), list.end(), std::make_pair(n, 0));
  return it != list.end() && it->first == n ? items_[static_cast<size_t>(it->second)] : nullptr;
}

void pa_matcher::set_first_item(int n, int s, const pa_item* d) {
  auto& list = first_of_[static_cast<size_t>(s)];
  const auto it = std::lower_bound(list.begin(), list.end(), std::make_pair(n, 0));
  if (it != list.end() && it->first == n)
    it->second = static_cast<int>(d->created);
  else
    list.insert(it, {n, static_cast<int>(d->created)});
}

// Whether an occurrence at position s, not held by d, overlaps one of d's:
// occurrences of one length overlap when they start fewer than n ocodes
// apart in one block. The nearest starts of d on either side are the only
// ones that can, since positions are numbered in code order.
bool pa_matcher::overlaps(const pa_item* d, int s, int n) const {
  const pa_position& where = pos_[static_cast<size_t>(s)];
  const auto it = std::lower_bound(d->starts.begin(), d->starts.end(), s);
  auto near = [&](int other) {
    const pa_position& o = pos_[static_cast<size_t>(other)];
    return o.block == where.block && std::abs(o.at - where.at) < n;
  };
  return (it != d->starts.end() && near(*it)) || (it != d->starts.begin() && near(*(it - 1)));
}

void pa_matcher::add_match(int p, int q, int n) {
  // The first item of length n that holds p or q takes the match. Every item
  // that holds a position was made no earlier than the position's first
  // item, so d holds p (or q) exactly when it is p's (q's) first item.
  pa_item* d = first_item(n, p);
  if (pa_item* e = first_item(n, q); e != nullptr && (d == nullptr || e->created < d->created)) d = e;
  pa_class& cls = classes_[static_cast<size_t>(pos_[static_cast<size_t>(p)].class_at(n))];
  if (d != nullptr) {
    for (int s : {p, q}) {
      if (first_item(n, s) == d) continue;
      const bool overlapping = overlaps(d, s, n);
      d->occurrences.push_back((static_cast<pa_occurrence_entry>(s) << 1) | (overlapping ? 1U : 0U));
      d->starts.insert(std::lower_bound(d->starts.begin(), d->starts.end(), s), s);
      if (!overlapping) ++d->count;
      set_first_item(n, s, d);
      if (d == cls.first_item) leave_outside(cls, s);
    }
    return;
  }
  d = opt_new<pa_item>();
  d->length = n;
  d->count = 2;
  d->occurrences = {static_cast<pa_occurrence_entry>(p) << 1, static_cast<pa_occurrence_entry>(q) << 1};
  d->starts = {std::min(p, q), std::max(p, q)};
  d->created = s_items_created++;
  items_.push_back(d);
  set_first_item(n, p, d);
  set_first_item(n, q, d);
  if (cls.first_item == nullptr) {
    cls.first_item = d;
    // Only a class with a first item needs its members outside it.
    cls.outside.resize(static_cast<size_t>(cls.member_count) + 1);
    for (size_t i = 0; i < cls.outside.size(); ++i) cls.outside[i] = static_cast<int>(i);
    leave_outside(cls, p);
    leave_outside(cls, q);
  }
  s_items_by_length[n].push_back(d);
}

// Pairs inside block x, one by one: the match stops short of the other start.
void pa_matcher::compare_inside(size_t x) {
  const pa_block_view& v = view_[x];
  for (int p = v.first; p < v.end; ++p) {
    const pa_position& a = pos_[static_cast<size_t>(p)];
    if (a.chain_size == 0) continue;
    for (int q = v.first; q < v.end; ++q) {
      const pa_position& b = pos_[static_cast<size_t>(q)];
      if (q == p || b.chain_size == 0 || b.chain[0] != a.chain[0]) continue;
      const int n = trimmed(a, std::min(shared_keys(a, b), std::abs(b.at - a.at)));
      if (n > 2) add_match(p, q, n);
    }
  }
}

// Pairs of a position in block x and one in a later block, in the order
// later block, position in x, position in the later block.
void pa_matcher::compare_across(size_t x) {
  struct candidate {
    size_t block;  // of q
    int p, q, n;
  };
  std::vector<candidate> pairs;
  const pa_block_view& v = view_[x];
  auto take_after = [&](std::span<const int> list, int p, int n) {
    for (auto it = std::lower_bound(list.begin(), list.end(), v.end); it != list.end(); ++it)
      pairs.push_back({pos_[static_cast<size_t>(*it)].block, p, *it, n});
  };
  for (int p = v.first; p < v.end; ++p) {
    const pa_position& a = pos_[static_cast<size_t>(p)];
    for (int n = 3; n <= a.depth(); ++n) {
      if (!may_end(v, a.at + n)) continue;
      pa_class& c = classes_[static_cast<size_t>(a.class_at(n))];
      const std::span<const int> list = members(c);
      if (list.back() < v.end) continue;
      // With k keys in common the match is n long for n <= k < next.
      const int next_end = v.next_end[static_cast<size_t>(a.at + n)];
      const int next = next_end == INT32_MAX ? INT32_MAX : next_end - a.at;
      const int deepest = std::min(next - 1, a.depth());
      if (next <= a.depth() && classes_[static_cast<size_t>(a.class_at(next))].member_count == c.member_count)
        continue;  // every member shares `next` keys with p
      if (c.first_item != nullptr && s_holds(c.first_item, p)) {
        // The partners outside the class's first item.
        const auto from = std::lower_bound(list.begin(), list.end(), v.end) - list.begin();
        for (int k = find_outside(c, static_cast<int>(from)); k < c.member_count;
             k = find_outside(c, k + 1)) {
          const int q = list[static_cast<size_t>(k)];
          const pa_position& b = pos_[static_cast<size_t>(q)];
          if (next <= a.depth() && next <= b.depth() && a.class_at(next) == b.class_at(next)) continue;
          pairs.push_back({b.block, p, q, n});
        }
        continue;
      }
      // Every partner: the members that share exactly `level` keys with p,
      // for level n up to next - 1.
      for (int level = n; level <= deepest; ++level) {
        const pa_class& k = classes_[static_cast<size_t>(a.class_at(level))];
        const int own = level < a.depth() ? a.class_at(level + 1) : -1;
        take_after(k.leaves, p, n);
        for (int child : k.children)
          if (child != own) take_after(members(classes_[static_cast<size_t>(child)]), p, n);
      }
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const candidate& a, const candidate& b) {
    if (a.block != b.block) return a.block < b.block;
    return a.p != b.p ? a.p < b.p : a.q < b.q;
  });
  for (const candidate& c : pairs) add_match(c.p, c.q, c.n);
}

void pa_matcher::run() {
  build_views();
  build_classes();
  first_of_.resize(pos_.size());
  for (size_t x = 0; x < view_.size(); ++x) {
    if (view_[x].first == view_[x].end) continue;
    compare_inside(x);
    compare_across(x);
  }
  // What the occurrence entries need after the matcher has gone.
  s_starts.clear();
  s_starts.reserve(pos_.size());
  for (const pa_position& s : pos_) s_starts.push_back({static_cast<uint32_t>(s.block), s.at});
  s_view_blocks = s_block_list;
  s_view_nodes.clear();
  s_view_nodes.reserve(view_.size());
  for (pa_block_view& v : view_) s_view_nodes.push_back(std::move(v.nodes));
}

void s_pa_create_dictionary() {
  s_items_by_length.clear();
  s_items_created = 0;
  pa_matcher().run();
  for (auto& [length, items] : s_items_by_length)
    for (pa_item* d : items) {
      std::reverse(d->occurrences.begin(), d->occurrences.end());  // newest first
      std::vector<int>().swap(d->starts);
      s_dictionary.push_back(d);
    }
  s_items_by_length.clear();
  std::stable_sort(s_dictionary.begin(), s_dictionary.end(), [](const pa_item* a, const pa_item* b) {
    const long sa = s_saved_words(a), sb = s_saved_words(b);
    if (sa != sb) return sa > sb;
    return a->length > b->length;
  });
  auto bad = std::find_if(s_dictionary.begin(), s_dictionary.end(), [](const pa_item* d) { return s_saved_words(d) <= 0; });
  for (auto it = bad; it != s_dictionary.end(); ++it) delete *it;
  s_dictionary.erase(bad, s_dictionary.end());
}

// ---------------------------------------------------------------------------
// Abstraction

void s_pa_print_match(const pa_item* d) {
  std::printf("%ld Matching instructions (Blocks", static_cast<long>(d->length));
  for (pa_occurrence_entry e : d->occurrences)
    if (!s_overlapping(e)) std::printf(" #%d", s_pa_occurrence(d, e).block->id);
  std::printf(")\n");
  int m = 0;
  for (pa_occurrence_entry e : d->occurrences) {
    if (s_overlapping(e)) continue;
    const pa_occurrence o = s_pa_occurrence(d, e);
    std::printf("********** MATCH %d\n", m++);
    int n = 0;
    for (ocode* oc = o.start; oc != nullptr && n < d->length; oc = oc->next, ++n) {
      std::printf("%5ld: ", static_cast<long>(oc->pa_key));
      printOcode(oc, 1);
    }
  }
  std::printf("\n");
}

bool s_ends_itself(const ocode* last) {
  if (last->type == OC_BRANCH) return true;
  if (last->type != OC_INST) return false;
  const int op = last->data.inst.ins->opcode;
  return op == RETFIE || op == RETLW || op == RETURN || op == ADDULNK || op == SUBULNK || op == BRA || op == GOTO;
}

char* s_copy(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy == nullptr) post_error(101);
  std::memcpy(copy, text, n);
  return copy;
}

struct pa_procedure {
  symbol_t* sym;
  basic_block* body;
};

pa_procedure s_pa_create_procedure(const pa_item* d, const pa_occurrence& model, bool ends_itself, ocode** tail) {
  basic_block* begin_block = opt_new<basic_block>();
  basic_block* body = opt_new<basic_block>();
  basic_block* end_block = opt_new<basic_block>();
  begin_block->id = s_block_id++;
  body->id = s_block_id++;
  end_block->id = s_block_id++;
  begin_block->isImmutable = body->isImmutable = end_block->isImmutable = 1;

  char name[48];
  std::snprintf(name, sizeof name, "__pa_%lu", procedure_number++);
  symbol_t* sym = sym_create_symbol(name, type_copy(default_function_type), LINKAGE_INTERNAL, SCLASS_STATIC);
  sym->loc_flags |= LOC_SECTION_VALID;
  const section_t* scn = s_current_section_symbol != nullptr ? s_current_section_symbol->data.section : nullptr;
  sym->loc_section = s_copy(scn != nullptr && scn->name != nullptr ? scn->name : "");
  sym_begin_function(sym, model.start->line, model.start->file);

  auto append = [tail](ocode* oc) {
    (*tail)->next = oc;
    oc->prev = *tail;
    *tail = oc;
  };
  ocode* bf = ocodeBFunct(sym, model.start->line, model.start->file);
  append(bf);
  begin_block->bblock = begin_block->eblock = bf;
  begin_block->count = 1;
  ocode* oc = model.start;
  for (int k = 0; k < d->length; ++k, oc = oc->next) {
    ocode* copy;
    if (oc->type == OC_INST) {
      copy = ocodeInst(inst_copy(oc->data.inst.ins), oc->line, oc->file);
    } else {
      copy = ocodeBranchBlock(oc->data.branch.data.block, oc->line, oc->file);
      copy->type = oc->type;
      copy->data.branch.data = oc->data.branch.data;
    }
    copy->pa_key = oc->pa_key;
    append(copy);
    if (k == 0) body->bblock = copy;
    body->eblock = copy;
    ++body->count;
  }
  if (!ends_itself) {
    ocode* ret = ocodeInst(izu_RETURN(0), model.end->line, model.end->file);
    ret->pa_key = key++;
    append(ret);
    body->eblock = ret;
    ++body->count;
  }
  ocode* ef = ocodeEFunct(sym, model.end->line, model.end->file);
  append(ef);
  end_block->bblock = end_block->eblock = ef;
  end_block->count = 1;
  sym_end_function(sym, model.end->line, model.end->file);

  s_block_list.insert(s_block_list.begin(), {body, end_block, begin_block});
  if (dump_procedural_abstraction) {
    s_pa_dump_block(body);
    s_pa_dump_block(end_block);
    s_pa_dump_block(begin_block);
  }
  return {sym, body};
}

// The occurrences that count (those not overlapping) of every item by the
// index range of their ocodes, numbered before any code changes: an item
// that an abstraction meets is found among the few ranges that start near
// its own instead of in every later item.
class pa_overlaps {
 public:
  pa_overlaps() : removed_(s_dictionary.size(), 0) {
    for (size_t i = 0; i < s_dictionary.size(); ++i)
      for (pa_occurrence_entry e : s_dictionary[i]->occurrences)
        if (!s_overlapping(e)) {
          const pa_occurrence o = s_pa_occurrence(s_dictionary[i], e);
          spans_.push_back({o.start->index, o.end->index, i});
          widest_ = std::max(widest_, o.end->index - o.start->index);
        }
    std::sort(spans_.begin(), spans_.end(),
              [](const span& a, const span& b) { return a.first != b.first ? a.first < b.first : a.item < b.item; });
  }
  bool removed(size_t item) const { return removed_[item] != 0; }
  // Every later item with an occurrence that meets one of the item's (a
  // first or last ocode of one inside the other) leaves the dictionary.
  void remove_later(size_t item) {
    for (pa_occurrence_entry e : s_dictionary[item]->occurrences) {
      if (s_overlapping(e)) continue;
      const pa_occurrence o = s_pa_occurrence(s_dictionary[item], e);
      const int32_t first = o.start->index, last = o.end->index;
      auto it = std::lower_bound(spans_.begin(), spans_.end(), first - widest_,
                                 [](const span& s, int32_t at) { return s.first < at; });
      for (; it != spans_.end() && it->first <= last; ++it)
        if (it->last >= first && it->item > item) removed_[it->item] = 1;
    }
  }

 private:
  struct span {
    int32_t first, last;
    size_t item;
  };
  std::vector<span> spans_;
  int32_t widest_ = 0;
  std::vector<char> removed_;
};

void s_to_inst(ocode* oc, inst* ins) {
  if (oc->type == OC_INST) ocode_set_inst(oc, nullptr);
  oc->type = OC_INST;
  oc->data.branch = {};
  oc->data.inst.ins = ins;
}

void s_pa_replace_instructions(const pa_item* d, const pa_procedure& proc, bool ends_itself) {
  int32_t key_first = 0, key_second = 0;
  bool keyed = false;
  for (pa_occurrence_entry e : d->occurrences) {
    if (s_overlapping(e)) continue;
    const pa_occurrence o = s_pa_occurrence(d, e);
    ocode* oc = o.start;
    OPT_REQUIRE(oc != nullptr, "oc");
    OPT_REQUIRE(oc->next != nullptr, "oc->next");
    OPT_REQUIRE(oc->next->next != nullptr, "oc->next->next");
    const int keep = ends_itself ? 1 : 2;
    ocode* p = oc;
    for (int k = 0; k < keep; ++k) p = p->next;
    for (int k = keep; k < d->length; ++k) {
      ocode* next = p->next;
      if (o.block->eblock == p) o.block->eblock = p->prev;
      remove_instruction(p);
      p = next;
    }
    if (!keyed) {
      key_first = key++;
      key_second = key++;
      keyed = true;
    }
    if (ends_itself) {
      if (oc->type == OC_INST) ocode_set_inst(oc, nullptr);
      oc->type = OC_BRANCH;
      oc->data.inst.ins = nullptr;
      oc->data.branch = {};
      oc->data.branch.type = BLOCK_BRANCH;
      oc->data.branch.data.block = proc.body;
      oc->pa_key = key_first;
      o.block->eblock = oc;
      continue;
    }
    inst* call = izu_CALL(proc.sym, 0, 0);
    call->operand[1] = {};
    s_to_inst(oc, call);
    s_to_inst(oc->next, izu_CALL2(proc.sym, 0));
    oc->pa_key = key_first;
    oc->next->pa_key = key_second;
  }
}

bool s_pa_perform_abstraction(ocode** tail) {
  bool changed = false;
  pa_overlaps overlaps;
  for (size_t i = 0; i < s_dictionary.size(); ++i) {
    if (overlaps.removed(i)) continue;
    const pa_item* d = s_dictionary[i];
    if (dump_procedural_abstraction) s_pa_print_match(d);
    const auto model = std::find_if(d->occurrences.begin(), d->occurrences.end(),
                                    [](pa_occurrence_entry e) { return !s_overlapping(e); });
    OPT_REQUIRE(model != d->occurrences.end(), "model");
    const pa_occurrence o = s_pa_occurrence(d, *model);
    const bool ends_itself = s_ends_itself(o.end);
    const pa_procedure proc = s_pa_create_procedure(d, o, ends_itself, tail);
    overlaps.remove_later(i);
    s_pa_replace_instructions(d, proc, ends_itself);
    changed = true;
  }
  return changed;
}

void s_pa_convert_block_branches(ocode* first) {
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (!is_branch_pseudo_inst(oc) || oc->data.branch.type != BLOCK_BRANCH) continue;
    ocode* label = objInsertLabel(oc->data.branch.data.block->bblock);
    oc->data.branch.type = LABEL_BRANCH;
    oc->data.branch.data.label = label;
    oc->data.branch.data.block = nullptr;
  }
}

void s_pa_free() {
  for (pa_item* d : s_dictionary) delete d;
  s_dictionary.clear();
  for (basic_block* b : s_block_list) delete b;
  s_block_list.clear();
  std::vector<pa_start>().swap(s_starts);
  std::vector<std::vector<ocode*>>().swap(s_view_nodes);
  std::vector<basic_block*>().swap(s_view_blocks);
}

}  // namespace

int perform_procedural_abstraction(symbol_t* section_entry, ocode* first) {
  s_current_section_symbol = section_entry;
  ocode* tail = first;
  while (tail->next != nullptr) tail = tail->next;
  s_block_id = 0;
  if (!s_pa_calculate_basic_blocks(first)) {
    s_pa_free();
    return 0;
  }
  if (first->pa_key == 0) s_pa_assign_keys(first);
  s_pa_create_dictionary();
  const bool changed = s_pa_perform_abstraction(&tail);
  if (dump_procedural_abstraction) {
    std::puts("\n\nAFTER PROCEDURAL ABSTRACTION\n");
    s_pa_print_ocodes(first);
  }
  for (pa_item* d : s_dictionary) delete d;
  s_dictionary.clear();
  s_pa_convert_block_branches(first);
  s_pa_free();
  return changed ? 1 : 0;
}
