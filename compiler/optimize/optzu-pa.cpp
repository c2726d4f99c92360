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
#include <deque>
#include <functional>
#include <map>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <tuple>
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
#include "compiler/optimize/suffix_array.h"

namespace {

// Keys and procedure numbers persist for the whole compilation.
int32_t key = 1;
unsigned long procedure_number = 0;

// The search's work for the module so far, in steps of its loops (lengths
// looked at, places and pairs examined, keys compared). Repetitive code can
// make the search look at a great many lengths, each costing a pass over
// the repeats. Once the budget is spent the search makes no further length
// and takes only the items already made: the code stays correct, only less
// compressed. The budget lies far above the work of any ordinary module, so
// their code does not depend on it. Each loop is charged what it costs:
// plain scans and fills of arrays count an eighth of a step an entry (they
// cost that much less than the rest), a sort of n entries n log n eighths,
// and the walk that finds an interval of the suffix array its length.
long s_pa_work = 0;
constexpr long kPaWorkBudget = 40000000L;

void s_pa_charge(long steps) { s_pa_work += steps; }
bool s_pa_spent() { return s_pa_work > kPaWorkBudget; }

// A sort of n entries: n log n comparisons, each about an eighth of a step.
long s_sort_steps(size_t n) {
  long steps = 1;
  for (size_t k = n; k > 1; k >>= 1) steps += static_cast<long>(n) / 8;
  return steps;
}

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
// into s_starts) shifted left by one, with the overlap mark in bit 0 (the
// search keeps no overlapping occurrence in the items it hands out, since
// nothing after it uses them). A repetitive section has items by the
// thousand with occurrences by the thousand each, so they are kept in four
// bytes.
using pa_occurrence_entry = uint32_t;

struct pa_item {
  int length;
  int count;
  std::vector<pa_occurrence_entry> occurrences;  // newest first
  long created = 0;                               // creation order among the items of one length
};

// The start positions of one run: block and offset, and every block's ocodes
// in order, so that an occurrence entry gives its ocodes back.
struct pa_start {
  int32_t view;  // index in s_view_nodes and s_view_blocks
  int32_t at;    // ocodes from the block's start
};
std::vector<pa_start> s_starts;
std::vector<std::vector<ocode*>> s_view_nodes;
std::vector<basic_block*> s_view_blocks;

pa_occurrence s_pa_occurrence(const pa_item* d, pa_occurrence_entry e) {
  const pa_start& s = s_starts[e >> 1];
  const std::vector<ocode*>& nodes = s_view_nodes[static_cast<size_t>(s.view)];
  return {s_view_blocks[static_cast<size_t>(s.view)], nodes[static_cast<size_t>(s.at)], nodes[static_cast<size_t>(s.at + d->length - 1)],
          (e & 1U) != 0};
}

bool s_overlapping(pa_occurrence_entry e) { return (e & 1U) != 0; }

long s_saved_words(const pa_item* d) {
  return static_cast<long>(d->count - 1) * d->length - 2L * d->count - 1;
}

bool s_is_inline(const ocode* oc) { return oc->type == OC_INST && oc->data.inst.ins->is_inline_asm != 0; }

bool s_is_word2(const ocode* oc) { return oc->type == OC_INST && oc->data.inst.ins->opcode == WORD2; }

// Kept only for its statement's volatile accesses: such a node may go into
// a shared procedure, with the rest of its statement (see pa_search).
bool s_is_volatile_statement(const ocode* oc) { return (oc->flags & OCODE_VOLATILE_STATEMENT) != 0; }

// A sequence may start or end between nodes[t - 1] and nodes[t] (t from 0
// to the count of nodes): not inside the nodes of one statement's
// volatile accesses, which move whole or not at all.
bool s_pa_statement_bound(const std::vector<ocode*>& nodes, size_t t) {
  if (t < nodes.size() && s_is_volatile_statement(nodes[t]) && !(nodes[t]->flags & OCODE_STATEMENT_FIRST))
    return false;
  if (t > 0 && s_is_volatile_statement(nodes[t - 1]) && !(nodes[t - 1]->flags & OCODE_STATEMENT_LAST)) return false;
  return true;
}

// Instructions and branch pseudo-ocodes; the function markers are not matched.
bool s_pa_real(const ocode* oc) { return oc != nullptr && (oc->type == OC_INST || is_branch_pseudo_inst(oc)); }

void s_pa_print_ocodes(ocode* first) {
  for (ocode* oc = first; oc != nullptr; oc = oc->next) printOcode(oc, 1);
  std::printf("\n");
}

// ---------------------------------------------------------------------------
// Blocks over the whole section (the list is not cut)

// While the blocks are found: each at the index of its first ocode (the
// ocodes are numbered in list order from 0 without gaps), so the blocks come
// out in code order from one entry an ocode (a search tree of them cost a
// node and a walk a leader).
std::vector<basic_block*> s_leaders;

basic_block* s_pa_add_leader(ocode* oc) {
  OPT_REQUIRE(oc->index >= 0 && static_cast<size_t>(oc->index) < s_leaders.size(), "ocode indexes");
  basic_block*& at = s_leaders[static_cast<size_t>(oc->index)];
  if (at != nullptr) {
    OPT_REQUIRE(at->bblock == oc, "ocode indexes");
    return at;
  }
  basic_block* b = opt_new<basic_block>();
  b->id = s_block_id++;
  b->bblock = oc;
  at = b;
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

// Also finds the section's last ocode (*last), in the same walk: another
// walk over a long section's list costs a miss an ocode.
bool s_pa_calculate_basic_blocks(ocode* first, ocode** last) {
  if (dump_procedural_abstraction) {
    std::printf("\n\nBEFORE PROCEDURAL ABSTRACTION\n\n");
    s_pa_print_ocodes(first);
  }
  s_leaders.assign(static_cast<size_t>(ocode_enumerate(first)), nullptr);
  const real_instruction_index real_at(first);
  s_block_list.clear();
  s_pa_add_leader(first);
  std::vector<basic_block*> inline_begins;
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    *last = oc;
    if (oc->type == OC_BFUNCT) {
      basic_block* b = s_pa_add_leader(oc);
      if (oc->data.func.sym != nullptr && oc->data.func.sym->data.var.has_inline_asm) {
        inline_begins.push_back(b);
        while (oc->next != nullptr && oc->type != OC_EFUNCT) oc = oc->next;
        *last = oc;
        if (oc->type == OC_EFUNCT) s_pa_add_leader(oc);
        continue;
      }
      if (ocode* after = real_at(oc->next)) s_pa_add_leader(after);
      continue;
    }
    if (oc->type == OC_EFUNCT) {
      s_pa_add_leader(oc);
      continue;
    }
    if (is_branch_pseudo_inst(oc)) {
      ocode* target = s_get_branch_target(oc);
      OPT_REQUIRE(target != nullptr, "branch");
      ocode* real = real_at(target);
      OPT_REQUIRE(real != nullptr, "oc");
      basic_block* tb = s_pa_add_leader(real);
      if (ocode* after = real_at(oc->next)) s_pa_add_leader(after);
      oc->data.branch.type = BLOCK_BRANCH;
      oc->data.branch.data.block = tb;
      continue;
    }
    OPT_REQUIRE(!is_branch(oc) || is_return(oc) || s_is_inline(oc), "is_branch_pseudo_inst (branch)");
    if (is_return(oc))
      if (ocode* after = real_at(oc->next)) s_pa_add_leader(after);
  }

  for (basic_block* b : s_leaders)
    if (b != nullptr) s_block_list.push_back(b);
  std::vector<basic_block*>().swap(s_leaders);

  // Extents and the blocks that take no part.
  for (size_t i = 0; i < s_block_list.size(); ++i) {
    basic_block* b = s_block_list[i];
    const ocode* stop = i + 1 < s_block_list.size() ? s_block_list[i + 1]->bblock : nullptr;
    b->count = 0;
    for (ocode* oc = b->bblock; oc != nullptr && oc != stop; oc = oc->next) {
      ++b->count;
      b->eblock = oc;
      if ((ocode_is_kept(oc) && !s_is_volatile_statement(oc)) || s_is_inline(oc)) b->isImmutable = 1;
    }
  }
  // The blocks of functions with in-line assembly leave the list, in one
  // pass (a search and an erase for each cost the square of their number).
  if (!inline_begins.empty()) {
    const std::unordered_set<basic_block*> gone(inline_begins.begin(), inline_begins.end());
    std::erase_if(s_block_list, [&gone](basic_block* b) {
      if (!gone.contains(b)) return false;
      delete b;
      return true;
    });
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

// What two ocodes share exactly when they compare equal: for an
// instruction its opcode, marks and operands up to the first the opcode
// does not take; for a branch its kind, marks, target and tested register.
// Made for every ocode of a section, so it is a few words compared and
// hashed as they are, not a text.
struct pa_signature {
  // Per operand or tested register: a tag ('S' symbol, 'L' literal, 'N' no
  // operand, 'X' a byte of the stack frame, 'R' a register symbol; 0 past
  // the last) with its pointer and numbers.
  struct part {
    int32_t tag = 0;
    int32_t a = 0, b = 0, c = 0;
    const void* p = nullptr;
    bool operator==(const part&) const = default;
  };
  int32_t kind = 0;  // 'I' an instruction, 'B' a branch
  int32_t code = 0;  // the opcode, or the ocode type of a branch
  int32_t flags = 0;
  const void* target = nullptr;  // a branch's target
  std::array<part, 3> parts{};
  bool operator==(const pa_signature&) const = default;
};

struct pa_signature_hash {
  std::size_t operator()(const pa_signature& s) const {
    uint64_t h = 0x9E3779B97F4A7C15u;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3u + (h >> 29); };
    mix(static_cast<uint32_t>(s.kind));
    mix(static_cast<uint32_t>(s.code));
    mix(static_cast<uint32_t>(s.flags));
    mix(reinterpret_cast<std::uintptr_t>(s.target));
    for (const pa_signature::part& q : s.parts) {
      mix(static_cast<uint32_t>(q.tag));
      mix(static_cast<uint32_t>(q.a));
      mix(static_cast<uint32_t>(q.b));
      mix(static_cast<uint32_t>(q.c));
      mix(reinterpret_cast<std::uintptr_t>(q.p));
    }
    return static_cast<std::size_t>(h);
  }
};

pa_signature s_pa_signature(const ocode* oc) {
  pa_signature sig;
  // The marks belong to the signature: a statement's kept accesses match
  // only the same kept accesses, and the shared copy keeps their marks.
  sig.flags = oc->flags;
  if (oc->type == OC_INST) {
    const inst* ins = oc->data.inst.ins;
    sig.kind = 'I';
    sig.code = ins->opcode;
    for (int i = 0; i < 3 && hasOperand(ins->opcode, _Zunda, i); ++i) {
      const inst_operand& op = ins->operand[i];
      pa_signature::part& q = sig.parts[static_cast<size_t>(i)];
      switch (op.type) {
        case SYMBOL_OP:
          q = {'S', op.data.symbol.offset, op.reloc_type, 0, op.data.symbol.sym};
          break;
        case LITERAL_OP: q = {'L', op.data.literal, 0, 0, nullptr}; break;
        case NO_OP: q = {'N', 0, 0, 0, nullptr}; break;
        default: _assert("0", __FILE__, __LINE__);
      }
    }
    return sig;
  }
  const auto& d = oc->data.branch.data;
  sig.kind = 'B';
  sig.code = oc->type;
  sig.target = s_get_branch_target(oc);
  if (oc->type == OC_BTFBS || oc->type == OC_BTFBC) {
    if (d.src_type == SRC_IDX)
      sig.parts[0] = {'X', d.reg_idx, d.bit, 0, nullptr};
    else
      sig.parts[0] = {'R', d.reg_offset, d.access, d.bit, d.reg};
  }
  return sig;
}

void s_pa_assign_keys(ocode* first) {
  std::unordered_map<pa_signature, int32_t, pa_signature_hash> classes;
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
// x, position in y; a match of n ocodes joins the first item of length n
// that holds one of its two starts, or makes a new one. The items are taken
// in the order of the words they save (then the longer first, then the one
// made first), and each that meets no occurrence of an item taken before it
// is abstracted.
//
// In repetitive code that dictionary grows with the square of the code: a
// block of one sequence repeated N times has an item of nearly every length
// up to the block's, each holding nearly every repeat. So the items of a
// length are made only once they could be the next one taken:
//
// - A match joins only items of its own length, so the items of one length
//   come out the same when only that length's pairs are visited, in the same
//   order; and the order in which items are taken depends, between items of
//   one length, only on the order in which that length made them.
// - An item's saved words grow with its count, which is at most the size of
//   the largest class of positions sharing that many keys, the number of
//   positions not yet covered by a taken item, and the number of disjoint
//   windows of that length still uncovered (an item that meets a taken one
//   is never taken). That bounds every length's items before they are made:
//   a length is visited when its bound could beat the best item made so far.
// - The pairs of one length are found through a suffix array of the blocks'
//   keys: the positions that share n keys with p form the interval around p
//   in which neighbouring entries share at least n keys.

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

class pa_search {
 public:
  // The blocks of the run, in code order; the occurrence entries of the
  // items it returns refer to them.
  explicit pa_search(const std::vector<basic_block*>& blocks);
  ~pa_search();
  pa_search(const pa_search&) = delete;
  pa_search& operator=(const pa_search&) = delete;
  // The next item in the dictionary's order that meets no occurrence of an
  // item taken before it, or null.
  pa_item* next();
  // The item has been abstracted: its occurrences are covered.
  void taken(const pa_item* d);

 private:
  struct view {
    std::vector<int> position;  // per ocode: its position, or -1
    std::vector<char> may_end;  // per count t: a match may end after ocode t - 1
    std::vector<int> next_end;  // per count t: the next count after t at which one may (INT_MAX: none)
    std::vector<int32_t> keys;  // per ocode: its key
    int last_end = -1;          // the last count at which a match may end
    int first = 0, end = 0;     // its positions [first, end)
    int max_depth = 0;
    std::map<int, int> gaps;    // stretches no taken item covers: first ocode -> last
  };
  using position = pa_start;
  // The positions sharing a number of keys with each other, while the items
  // of that length are made: the interval [lo, hi] of the suffix array. Only
  // the intervals that the length meets are found. One word per index holds
  // them (a length uses several levels, each as long as the array): -1 while
  // the index's interval is not found, -(hi + 2) at the interval's first
  // index lo, lo at its other indexes.
  struct level {
    int keys = 0;
    std::vector<int> first;
    std::vector<int> found;  // the first indexes of the intervals found, cleared after the length
  };
  struct klass {
    pa_item* first = nullptr;  // the first item made of its members
    std::vector<int> outside;  // once it is made, per member: the next member at or after it not in it
  };
  struct later_first {
    bool operator()(const pa_item* a, const pa_item* b) const {
      const long sa = s_saved_words(a), sb = s_saved_words(b);
      if (sa != sb) return sa < sb;
      if (a->length != b->length) return a->length < b->length;
      return a->created > b->created;
    }
  };

  long uncapped_count(int n) const;
  long bound(int n) const;
  long count_cap(int n);
  long make_items(int n, bool trial = false);
  void sort_pairs();
  level& at_level(int k);
  void release_levels();
  std::pair<int, int> span(level& l, int r);
  void gather_candidates(int n);
  template <typename F>
  static bool for_each_stretch(const view& v, int n, int gap, F&& f);
  void add_match(int p, int q);
  bool overlaps(const std::pmr::vector<int>& starts, std::pmr::vector<int>::const_iterator at, int s) const;
  int find_outside(klass& c, int k);
  void leave_outside(klass& c, int lo, int s);
  bool meets_taken(const pa_item* d) const;
  int uncovered_from(int depth) const;
  void uncover(int depth);

  std::vector<view> views_;
  std::vector<position>& pos_ = s_starts;  // the start positions, where occurrences are read back
  std::vector<int> psa_;    // the positions in the order of their suffixes
  std::vector<int> prank_;  // per position: its index in psa_
  std::vector<int> plcp_;   // per index i >= 1: keys shared by psa_[i - 1] and psa_[i]; 0 at 0 and at the end
  std::vector<int> depth_;  // per position: the most keys it shares with another
  std::vector<int> smax_;   // per length: the size of the largest class sharing that many keys
  // Positions no taken item covers, counted by depth (a Fenwick tree).
  std::vector<int> uncovered_;
  std::vector<char> covered_;
  std::map<int, long> gap_lengths_;  // length -> number of such stretches
  std::vector<int> lcp_first_;  // per number of shared keys v: where its entries start in lcp_at_
  std::vector<int> lcp_at_;     // the indexes i >= 1 of psa_ by plcp_[i]
  int max_gap_ = 1;             // the most counts from one place a match may end to the next
  std::vector<long> cap_;       // per length: the most occurrences an item of it can count (-1: not yet known)
  std::vector<uint64_t> own_bits_, run_bits_;
  struct cap_row {
    int place, view, at, lim;
  };
  std::vector<cap_row> cap_rows_;  // per index of the interval count_cap() examines
  std::priority_queue<std::pair<long, int>> lengths_;  // (bound, length) of the lengths not yet made
  std::priority_queue<pa_item*, std::vector<pa_item*>, later_first> items_;

  // While the items of one length are made.
  int n_ = 0;
  std::deque<level> levels_;  // the first levels_used_ hold this length's; the rest are kept for reuse
  size_t levels_used_ = 0;
  std::vector<int> candidates_;
  std::vector<uint64_t> marks_;
  std::vector<pa_item*> first_of_;  // per position: the first item holding it
  std::vector<int> touched_;
  std::unordered_map<int, klass> classes_;  // by the first index of their interval
  // The interval of add_match's last match and its class (-1: none yet).
  int match_lo_ = -1, match_hi_ = -1;
  klass* match_class_ = nullptr;
  std::vector<pa_item*> made_;
  // The pairs of one block with a later block (view: the later block's).
  struct across {
    int view, p, q;
  };
  std::vector<across> pairs_, pairs_sorted_;
  std::vector<int> view_at_;  // per block, while pairs are sorted: where its pairs go
  // Per item made (by its creation number): its start positions, sorted, cut
  // from one arena that goes with the length.
  std::optional<std::pmr::monotonic_buffer_resource> arena_;
  std::vector<std::pmr::vector<int>> starts_of_;
};

pa_search::pa_search(const std::vector<basic_block*>& blocks) {
  pos_.clear();  // a run before this one left its starts
  views_.resize(blocks.size());
  s_view_blocks = blocks;
  s_view_nodes.assign(blocks.size(), {});
  std::vector<int32_t> keys;
  std::vector<std::pair<int, int>> text_of;  // per view with positions: (offset in the text, count)
  for (size_t x = 0; x < blocks.size(); ++x) {
    basic_block* b = blocks[x];
    view& v = views_[x];
    v.first = v.end = static_cast<int>(pos_.size());
    if (!s_pa_block_takes_part(b)) continue;
    std::vector<ocode*>& nodes = s_view_nodes[x];
    ocode* oc = b->bblock;
    for (int i = 0; i < b->count && oc != nullptr; ++i, oc = oc->next) nodes.push_back(oc);
    const int count = static_cast<int>(nodes.size());
    v.position.assign(nodes.size(), -1);
    // A match starts at no second word, at a statement's bound, and leaves
    // more than three ocodes before the block's end.
    for (int i = 0; i < b->count - 3 && i < count; ++i)
      if (!s_is_word2(nodes[static_cast<size_t>(i)]) && s_pa_statement_bound(nodes, static_cast<size_t>(i))) {
        v.position[static_cast<size_t>(i)] = static_cast<int>(pos_.size());
        pos_.push_back({static_cast<int>(x), i});
      }
    v.end = static_cast<int>(pos_.size());
    v.may_end.assign(static_cast<size_t>(count) + 1, 0);
    for (int t = 1; t <= count; ++t) {
      const ocode* last = nodes[static_cast<size_t>(t - 1)];
      v.may_end[static_cast<size_t>(t)] =
          s_pa_may_end_before(last, last->next) && s_pa_statement_bound(nodes, static_cast<size_t>(t)) ? 1 : 0;
    }
    v.next_end.assign(static_cast<size_t>(count) + 1, INT_MAX);
    for (int t = count - 1; t >= 0; --t)
      v.next_end[static_cast<size_t>(t)] = v.may_end[static_cast<size_t>(t) + 1] ? t + 1 : v.next_end[static_cast<size_t>(t) + 1];
    for (int t = 1; t <= count; ++t) {
      if (!v.may_end[static_cast<size_t>(t)]) continue;
      v.last_end = t;
      if (v.next_end[static_cast<size_t>(t)] != INT_MAX) max_gap_ = std::max(max_gap_, v.next_end[static_cast<size_t>(t)] - t);
    }
    v.keys.reserve(nodes.size());
    for (ocode* node : nodes) v.keys.push_back(node->pa_key);
    if (v.first == v.end) continue;
    text_of.push_back({static_cast<int>(keys.size()), static_cast<int>(x)});
    for (ocode* node : nodes) keys.push_back(node->pa_key);
    keys.push_back(0);  // a separator, made unique below
  }
  const int npos = static_cast<int>(pos_.size());
  prank_.assign(pos_.size(), 0);
  depth_.assign(pos_.size(), 0);
  first_of_.assign(pos_.size(), nullptr);
  covered_.assign(pos_.size(), 0);
  if (npos < 2) return;

  // The text: the keys of every block with positions, each block followed
  // by a separator of its own, as small numbers.
  std::vector<int32_t> sorted;
  for (int32_t k : keys)
    if (k != 0) sorted.push_back(k);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<int> text(keys.size());
  int separator = static_cast<int>(sorted.size());
  for (size_t i = 0; i < keys.size(); ++i)
    text[i] = keys[i] == 0 ? separator++
                           : static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), keys[i]) - sorted.begin());
  std::vector<int> sa, lcp;
  suffix_array(text, separator, sa, lcp);
  std::vector<int> owner(text.size(), -1);  // per text index: the position starting there
  for (const auto& [offset, x] : text_of) {
    const view& v = views_[static_cast<size_t>(x)];
    for (int p = v.first; p < v.end; ++p) owner[static_cast<size_t>(offset + pos_[static_cast<size_t>(p)].at)] = p;
  }
  psa_.reserve(pos_.size());
  plcp_.assign(pos_.size() + 1, 0);
  int shared = INT_MAX;
  for (size_t r = 0; r < sa.size(); ++r) {
    shared = std::min(shared, lcp[r]);
    const int p = owner[static_cast<size_t>(sa[r])];
    if (p < 0) continue;
    const size_t i = psa_.size();
    plcp_[i] = i == 0 ? 0 : shared;
    prank_[static_cast<size_t>(p)] = static_cast<int>(i);
    psa_.push_back(p);
    shared = INT_MAX;
  }
  int deepest = 0;
  for (int p = 0; p < npos; ++p) {
    const size_t i = static_cast<size_t>(prank_[static_cast<size_t>(p)]);
    depth_[static_cast<size_t>(p)] = std::max(plcp_[i], plcp_[i + 1]);
    deepest = std::max(deepest, depth_[static_cast<size_t>(p)]);
    view& v = views_[static_cast<size_t>(pos_[static_cast<size_t>(p)].view)];
    v.max_depth = std::max(v.max_depth, depth_[static_cast<size_t>(p)]);
  }
  // The neighbours in the array by the keys they share.
  lcp_first_.assign(static_cast<size_t>(deepest) + 2, 0);
  for (int i = 1; i < npos; ++i) ++lcp_first_[static_cast<size_t>(plcp_[static_cast<size_t>(i)]) + 1];
  for (size_t v = 1; v < lcp_first_.size(); ++v) lcp_first_[v] += lcp_first_[v - 1];
  lcp_at_.resize(static_cast<size_t>(npos > 0 ? npos - 1 : 0));
  {
    std::vector<int> fill(lcp_first_.begin(), lcp_first_.end() - 1);
    for (int i = 1; i < npos; ++i) lcp_at_[static_cast<size_t>(fill[static_cast<size_t>(plcp_[static_cast<size_t>(i)])]++)] = i;
  }
  // The largest class on each level: the intervals of the array in which
  // neighbours share at least l keys, l the least of them.
  smax_.assign(static_cast<size_t>(deepest) + 2, 0);
  std::vector<std::pair<int, int>> stack{{0, 0}};  // (shared keys, first index)
  for (int i = 1; i <= npos; ++i) {
    int from = i - 1;
    while (plcp_[static_cast<size_t>(i)] < stack.back().first) {
      const auto [l, b] = stack.back();
      stack.pop_back();
      smax_[static_cast<size_t>(l)] = std::max(smax_[static_cast<size_t>(l)], i - b);
      from = b;
    }
    if (plcp_[static_cast<size_t>(i)] > stack.back().first) stack.push_back({plcp_[static_cast<size_t>(i)], from});
  }
  for (int l = deepest - 1; l >= 0; --l)
    smax_[static_cast<size_t>(l)] = std::max(smax_[static_cast<size_t>(l)], smax_[static_cast<size_t>(l) + 1]);

  uncovered_.assign(static_cast<size_t>(deepest) + 2, 0);
  for (int p = 0; p < npos; ++p) uncover(depth_[static_cast<size_t>(p)]);
  for (view& v : views_) {
    if (v.first == v.end) continue;
    const int count = static_cast<int>(v.position.size());
    v.gaps.emplace(0, count - 1);
    ++gap_lengths_[count];
  }
  cap_.assign(smax_.size(), -1);
  for (int n = 3; n <= deepest; ++n)
    if (const long b = bound(n); b > 0) lengths_.push({b, n});
}

pa_search::~pa_search() {
  while (!items_.empty()) {
    delete items_.top();
    items_.pop();
  }
}

// A Fenwick tree over depths, indexed from the deepest down, so that a
// prefix counts the positions of at least a depth.
void pa_search::uncover(int depth) {
  const int size = static_cast<int>(uncovered_.size()) - 1;
  for (int i = size - depth; i <= size; i += i & -i) ++uncovered_[static_cast<size_t>(i)];
}

int pa_search::uncovered_from(int depth) const {
  const int size = static_cast<int>(uncovered_.size()) - 1;
  int total = 0;
  for (int i = std::max(0, size - depth); i > 0; i -= i & -i) total += uncovered_[static_cast<size_t>(i)];
  return total;
}

// The most occurrences an item of length n made now could count, before the
// length's cap (3 <= n < smax_.size()).
long pa_search::uncapped_count(int n) const {
  const long count = std::min<long>(smax_[static_cast<size_t>(n)], uncovered_from(n));
  long windows = 0;
  for (auto it = gap_lengths_.lower_bound(n); it != gap_lengths_.end() && windows < count; ++it) {
    s_pa_charge(1);
    windows += it->second * (it->first / n);
  }
  return std::min(count, windows);
}

// The most words an item of length n made now could save.
long pa_search::bound(int n) const {
  if (n < 3 || static_cast<size_t>(n) >= smax_.size()) return 0;
  long count = uncapped_count(n);
  if (cap_[static_cast<size_t>(n)] >= 0) count = std::min(count, cap_[static_cast<size_t>(n)]);
  if (count < 2) return 0;
  return (count - 1) * n - 2 * count - 1;
}

// The most occurrences (not overlapping) that an item of length n can count,
// found without making the length's items; LONG_MAX when no better figure
// than bound()'s is found cheaply.
//
// The positions an item holds share n keys: they lie in one interval of the
// suffix array on level n. Split it where neighbours share fewer than
// n + max_gap_ keys; take its largest part K and call the rest, with every
// place whose match from it may end nowhere after n (next = INT_MAX), R. Two
// places of K share at least n + max_gap_ keys, so a match between them is
// cut by their distance alone, and is n long only where the keys of a block
// repeat d ocodes on for more than d ocodes, n <= d < n + max_gap_. Without
// such a repeat every pair of length n holds a place t of R. Follow the pairs
// that hold t in the order they are compared: after each, its other place u
// is in the first item holding t; when the next pair puts its place s into
// an item other than s's own, that item is t's first item, which holds u. So
// s overlaps u when both lie in one block fewer than n ocodes apart: an item
// gains a place of K that does not overlap only at the first pair of t or
// after a pair whose place is in another block or n or more ocodes away. The
// pairs holding t go in runs of rising places: in an earlier block, where t
// is the partner; in t's own block, those before t, then t's own partners,
// then those after it; in a later block, t's partners. So an item of the
// interval counts at most |R| places of R plus, per place t of R, the breaks
// of its runs. In a block of one sequence repeated, R is the one or two
// places whose match ends at a block's end and K every repeat, so a length
// that no repeat fills is bounded by a handful of occurrences instead of the
// windows of both blocks.
//
// Where such a repeat exists, pairs of K in its block are n long by their
// distance and chain the block's places into items. An interval without R
// has no other pairs, so each of its items lies in one block with such a
// repeat and counts at most that block's windows of length n. The items of
// an interval with R are made here for trial and counted: the items of one
// interval never meet those of another, and the length's making visits every
// place of such an interval in the same order, so they come out the same.
// That is done only when those intervals hold few of the places (else the
// trial would cost what making the length does). In two blocks of one
// sequence repeated, a length that the repeat fills is bounded so by one
// block's windows instead of both.
long pa_search::count_cap(int n) {
  constexpr long none = LONG_MAX;
  constexpr size_t most_r = 8;  // beyond that the figure is not worth its cost
  const int g = max_gap_;
  auto last_place = [&](int p) {
    const position& a = pos_[static_cast<size_t>(p)];
    return a.at + n == views_[static_cast<size_t>(a.view)].last_end;
  };
  // The limit under which a match from the place `a` is n long: one that
  // shares m keys is n long when m < the limit (INT_MIN: never; INT_MAX:
  // whenever m is finite).
  auto n_lim = [&](const position& a) {
    const view& v = views_[static_cast<size_t>(a.view)];
    const int t = a.at + n;
    if (t > static_cast<int>(v.keys.size()) || !v.may_end[static_cast<size_t>(t)]) return INT_MIN;
    const int next = v.next_end[static_cast<size_t>(t)];
    return next == INT_MAX ? INT_MAX : next - a.at;
  };
  // Whether a match from p that shares m >= n keys (cut by the distance in
  // one block) is n long.
  auto n_long = [&](int p, int m) { return m < n_lim(pos_[static_cast<size_t>(p)]); };
  // Pairs of length n cut by their distance d alone: keys repeating d ocodes
  // on for more than d ocodes, where a match d long ends as one n long. Such
  // a pair lies in one block; `chained` is the most windows of length n of a
  // block that has one (0: none has).
  long chained = 0;
  for (const view& v : views_) {
    if (v.first == v.end || v.max_depth < n) continue;
    const bool none_cut = for_each_stretch(v, n, g, [&](int u, int w, int d) {
      s_pa_charge(w - u + 1);
      for (int at = u; at + d <= w; ++at) {
        const int p = v.position[static_cast<size_t>(at)], q = v.position[static_cast<size_t>(at + d)];
        if (p >= 0 && q >= 0 && (n_long(p, d) || n_long(q, d))) return false;
      }
      return true;
    });
    if (!none_cut) chained = std::max(chained, static_cast<long>(v.keys.size()) / n);
  }
  // Where those windows bound nothing, neither does a trial.
  if (chained > 0 && chained >= uncapped_count(n)) return none;
  const int npos = static_cast<int>(psa_.size());
  if (own_bits_.size() != (static_cast<size_t>(npos) + 63) / 64) {
    own_bits_.assign((static_cast<size_t>(npos) + 63) / 64, 0);
    run_bits_.assign((static_cast<size_t>(npos) + 63) / 64, 0);
  }
  std::vector<int> seeds;
  const int top = std::min<int>(n + g, static_cast<int>(lcp_first_.size()) - 1);
  for (int v = n; v < top; ++v)
    for (int j = lcp_first_[static_cast<size_t>(v)]; j < lcp_first_[static_cast<size_t>(v) + 1]; ++j)
      seeds.push_back(lcp_at_[static_cast<size_t>(j)]);
  for (const view& v : views_) {
    if (v.first == v.end || v.max_depth < n) continue;
    if (const int at = v.last_end - n; at >= 0 && at < static_cast<int>(v.position.size()) && v.position[static_cast<size_t>(at)] >= 0)
      seeds.push_back(prank_[static_cast<size_t>(v.position[static_cast<size_t>(at)])]);
  }
  // The intervals are taken in the order of the array, so that a seed in an
  // interval already examined is one at or before the last one's end; what
  // follows does not depend on their order (the figure is the greatest of
  // theirs, each refusal holds for any order, the trial's places are
  // sorted).
  std::sort(seeds.begin(), seeds.end());
  s_pa_charge(s_sort_steps(seeds.size()));
  long cap = 0;
  std::vector<int> r_places;
  long tried = 0;
  candidates_.clear();
  int examined = -1;  // the end of the last interval examined
  s_pa_charge(static_cast<long>(seeds.size()));
  for (const int seed : seeds) {
    if (seed <= examined) continue;
    if (s_pa_spent()) return none;
    int lo = seed;
    while (lo > 0 && plcp_[static_cast<size_t>(lo)] >= n) --lo;
    // Its end (plcp_ is 0 past the last index) and its largest part sharing
    // n + g keys, in one pass.
    int hi = lo, klo = lo, khi = lo;
    for (int i = lo, from = lo;; ++i) {
      const int shared = plcp_[static_cast<size_t>(i) + 1];
      if (shared < n + g) {
        if (i - from > khi - klo) klo = from, khi = i;
        from = i + 1;
      }
      if (shared < n) {
        hi = i;
        break;
      }
    }
    examined = hi;
    s_pa_charge((hi - lo) / 8 + 1);  // a plain scan of the array
    if (lo == hi) continue;
    if (chained > 0) {
      // An interval with R: made for trial below. The length's making visits
      // all of it only where neighbours share fewer than n + g keys.
      if (klo == lo && khi == hi) return none;
      tried += hi - lo + 1;
      if (tried > npos / 4) return none;
      for (int i = lo; i <= hi; ++i) candidates_.push_back(psa_[static_cast<size_t>(i)]);
      continue;
    }
    // One pass over the interval in the order of the array gathers, per
    // index, its place's block, ocode and `lim` (a match from it that shares
    // m keys is n long when m < lim), so that the passes for each place of R
    // below read them in order instead of looking them up again.
    const size_t width = static_cast<size_t>(hi - lo + 1);
    if (width - static_cast<size_t>(khi - klo + 1) > most_r) return none;
    if (cap_rows_.size() < width) cap_rows_.resize(width);
    r_places.clear();
    for (int i = lo; i <= hi; ++i) {
      const int p = psa_[static_cast<size_t>(i)];
      const position& a = pos_[static_cast<size_t>(p)];
      cap_row& row = cap_rows_[static_cast<size_t>(i - lo)];
      row.place = p;
      row.view = a.view;
      row.at = a.at;
      row.lim = n_lim(a);
      if (i < klo || i > khi || last_place(p)) {
        if (r_places.size() == most_r) return none;
        r_places.push_back(i);
      }
    }
    long here = static_cast<long>(r_places.size());
    for (const int rt : r_places) {
      const cap_row& tr = cap_rows_[static_cast<size_t>(rt - lo)];
      const int t = tr.place;
      int least = INT_MAX, most = -1;
      auto consider = [&](int j, int shared) {
        const cap_row& row = cap_rows_[static_cast<size_t>(j - lo)];
        const int q = row.place;
        int m = shared;
        const bool same = tr.view == row.view;
        if (same) m = std::min(m, std::abs(row.at - tr.at));
        if (m < n) return;
        bool marked = false;
        if ((same || row.view > tr.view) && m < tr.lim) {
          run_bits_[static_cast<size_t>(q) / 64] |= uint64_t{1} << (static_cast<unsigned>(q) % 64);
          marked = true;
        }
        if ((same || row.view < tr.view) && m < row.lim) {
          own_bits_[static_cast<size_t>(q) / 64] |= uint64_t{1} << (static_cast<unsigned>(q) % 64);
          marked = true;
        }
        if (marked) least = std::min(least, q), most = std::max(most, q);
      };
      s_pa_charge((hi - lo) / 8 + 1);  // plain scans of the array
      for (int j = rt - 1, shared = INT_MAX; j >= lo; --j) {
        shared = std::min(shared, plcp_[static_cast<size_t>(j) + 1]);
        consider(j, shared);
      }
      for (int j = rt + 1, shared = INT_MAX; j <= hi; ++j) {
        shared = std::min(shared, plcp_[static_cast<size_t>(j)]);
        consider(j, shared);
      }
      if (most < 0) continue;
      // The runs of rising places and their breaks.
      auto runs = [&](std::vector<uint64_t>& bits, bool own) {
        long breaks = 0;
        int prev = -1;
        for (size_t w = static_cast<size_t>(least) / 64; w <= static_cast<size_t>(most) / 64; ++w) {
          for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
            const int q = static_cast<int>(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
            const position& b = pos_[static_cast<size_t>(q)];
            if (prev < 0 || pos_[static_cast<size_t>(prev)].view != b.view || b.at - pos_[static_cast<size_t>(prev)].at >= n ||
                (own && prev < t && t < q))
              ++breaks;
            prev = q;
          }
          bits[w] = 0;
        }
        return breaks;
      };
      here += runs(own_bits_, true) + runs(run_bits_, false);
    }
    cap = std::max(cap, here);
  }
  if (chained > 0) {
    std::sort(candidates_.begin(), candidates_.end());
    cap = std::max(chained, make_items(n, true));
  }
  return cap;
}

pa_item* pa_search::next() {
  for (;;) {
    // Once the budget is spent no length is made any more: the items made
    // until then are still handed out, best first, as long as they meet no
    // item taken before them.
    while (!lengths_.empty() && !s_pa_spent()) {
      const auto [was, n] = lengths_.top();
      if (!items_.empty()) {
        const pa_item* best = items_.top();
        const long saved = s_saved_words(best);
        if (saved > was || (saved == was && best->length > n)) break;
      }
      lengths_.pop();
      s_pa_charge(1);
      const long now = bound(n);
      if (now <= 0) continue;
      if (now < was) {
        lengths_.push({now, n});
        continue;
      }
      if (cap_[static_cast<size_t>(n)] < 0) {
        cap_[static_cast<size_t>(n)] = count_cap(n);
        if (s_pa_spent()) break;
        if (const long capped = bound(n); capped < now) {
          if (capped > 0) lengths_.push({capped, n});
          continue;
        }
      }
      make_items(n);
    }
    if (items_.empty()) return nullptr;
    pa_item* d = items_.top();
    items_.pop();
    if (!meets_taken(d)) return d;
    delete d;
  }
}

bool pa_search::meets_taken(const pa_item* d) const {
  s_pa_charge(static_cast<long>(d->occurrences.size()));
  for (pa_occurrence_entry e : d->occurrences) {
    if (s_overlapping(e)) continue;
    const position& s = pos_[e >> 1];
    const view& v = views_[static_cast<size_t>(s.view)];
    auto it = v.gaps.upper_bound(s.at);
    if (it == v.gaps.begin()) return true;
    --it;
    if (it->second < s.at + d->length - 1) return true;
  }
  return false;
}

void pa_search::taken(const pa_item* d) {
  for (pa_occurrence_entry e : d->occurrences) {
    if (s_overlapping(e)) continue;
    const position& s = pos_[e >> 1];
    view& v = views_[static_cast<size_t>(s.view)];
    const int first = s.at, last = s.at + d->length - 1;
    auto it = std::prev(v.gaps.upper_bound(first));
    const int from = it->first, to = it->second;
    v.gaps.erase(it);
    if (--gap_lengths_[to - from + 1] == 0) gap_lengths_.erase(to - from + 1);
    if (first > from) {
      v.gaps.emplace(from, first - 1);
      ++gap_lengths_[first - from];
    }
    if (to > last) {
      v.gaps.emplace(last + 1, to);
      ++gap_lengths_[to - last];
    }
    for (int at = first; at <= last; ++at) {
      const int p = v.position[static_cast<size_t>(at)];
      if (p < 0 || covered_[static_cast<size_t>(p)]) continue;
      covered_[static_cast<size_t>(p)] = 1;
      const int size = static_cast<int>(uncovered_.size()) - 1;
      for (int i = size - depth_[static_cast<size_t>(p)]; i <= size; i += i & -i) --uncovered_[static_cast<size_t>(i)];
    }
  }
}

// The intervals of positions sharing k keys, for the length being made.
pa_search::level& pa_search::at_level(int k) {
  for (size_t i = 0; i < levels_used_; ++i)
    if (levels_[i].keys == k) return levels_[i];
  // A length needs a few levels; their arrays are reused from one length to
  // the next, cleared of what the length found (release_levels).
  if (levels_used_ == levels_.size()) levels_.emplace_back();  // a deque: the others stay where they are
  level& l = levels_[levels_used_++];
  l.keys = k;
  const size_t npos = psa_.size();
  if (l.first.size() != npos) l.first.assign(npos, -1);
  return l;
}

void pa_search::release_levels() {
  for (size_t i = 0; i < levels_used_; ++i) {
    level& l = levels_[i];
    for (int lo : l.found) {
      const int hi = -l.first[static_cast<size_t>(lo)] - 2;
      std::fill(l.first.begin() + lo, l.first.begin() + hi + 1, -1);
    }
    l.found.clear();
  }
  levels_used_ = 0;
}

// The interval of the array around index r whose neighbours share at least
// l.keys keys, found once per length and recorded for all its members.
std::pair<int, int> pa_search::span(level& l, int r) {
  if (const int v = l.first[static_cast<size_t>(r)]; v != -1) {
    const int lo = v < -1 ? r : v;
    return {lo, -l.first[static_cast<size_t>(lo)] - 2};
  }
  const int npos = static_cast<int>(psa_.size());
  int lo = r, hi = r;
  while (lo > 0 && plcp_[static_cast<size_t>(lo)] >= l.keys) --lo;
  while (hi + 1 < npos && plcp_[static_cast<size_t>(hi) + 1] >= l.keys) ++hi;
  // The walk, the marks and their clearing after the length: plain scans.
  s_pa_charge((hi - lo) / 8 + 1);
  l.first[static_cast<size_t>(lo)] = -(hi + 2);
  for (int i = lo + 1; i <= hi; ++i) l.first[static_cast<size_t>(i)] = lo;
  l.found.push_back(lo);
  return {lo, hi};
}

int pa_search::find_outside(klass& c, int k) {
  int root = k;
  while (c.outside[static_cast<size_t>(root)] != root) root = c.outside[static_cast<size_t>(root)];
  while (c.outside[static_cast<size_t>(k)] != root) {
    const int next = c.outside[static_cast<size_t>(k)];
    c.outside[static_cast<size_t>(k)] = root;
    k = next;
  }
  return root;
}

void pa_search::leave_outside(klass& c, int lo, int s) {
  const int k = prank_[static_cast<size_t>(s)] - lo;
  if (c.outside[static_cast<size_t>(k)] == k) c.outside[static_cast<size_t>(k)] = k + 1;
}

// Whether an occurrence at position s, not held by an item, overlaps one
// of the item's starts (sorted; `it` the first at or after s): occurrences
// of one length overlap when they start fewer than n ocodes apart in one
// block. The nearest starts on either side are the only ones that can,
// since positions are numbered in code order.
bool pa_search::overlaps(const std::pmr::vector<int>& starts, std::pmr::vector<int>::const_iterator it, int s) const {
  const position& where = pos_[static_cast<size_t>(s)];
  auto near = [&](int other) {
    const position& o = pos_[static_cast<size_t>(other)];
    return o.view == where.view && std::abs(o.at - where.at) < n_;
  };
  return (it != starts.end() && near(*it)) || (it != starts.begin() && near(*(it - 1)));
}

void pa_search::add_match(int p, int q) {
  // The first item of length n that holds p or q takes the match. Every item
  // that holds a position was made no earlier than the position's first
  // item, so d holds p (or q) exactly when it is p's (q's) first item.
  pa_item* d = first_of_[static_cast<size_t>(p)];
  if (d != nullptr && first_of_[static_cast<size_t>(q)] == d) return;  // both hold it already
  if (pa_item* e = first_of_[static_cast<size_t>(q)]; e != nullptr && (d == nullptr || e->created < d->created)) d = e;
  // Both places of a match lie in one interval, and the matches come
  // grouped by their first place's interval: it and its class are looked up
  // once a run.
  if (const int r = prank_[static_cast<size_t>(p)]; match_lo_ < 0 || r < match_lo_ || r > match_hi_) {
    const auto [lo, hi] = span(at_level(n_), r);
    match_lo_ = lo;
    match_hi_ = hi;
    match_class_ = &classes_[lo];
  }
  const int lo = match_lo_, hi = match_hi_;
  klass& cls = *match_class_;
  auto hold = [&](int s, pa_item* item) {
    if (first_of_[static_cast<size_t>(s)] == nullptr) touched_.push_back(s);
    first_of_[static_cast<size_t>(s)] = item;
  };
  if (d != nullptr) {
    for (int s : {p, q}) {
      if (first_of_[static_cast<size_t>(s)] == d) continue;
      // Where s goes among the item's starts: mostly at the end, since the
      // pairs come by rising places.
      std::pmr::vector<int>& starts = starts_of_[static_cast<size_t>(d->created)];
      const auto at = !starts.empty() && starts.back() < s ? starts.cend() : std::lower_bound(starts.cbegin(), starts.cend(), s);
      const bool overlapping = overlaps(starts, at, s);
      // An overlapping occurrence is neither shown nor replaced nor checked
      // against taken items: its start alone (below) tells later ones apart.
      if (!overlapping) d->occurrences.push_back(static_cast<pa_occurrence_entry>(s) << 1);
      starts.insert(at, s);
      if (!overlapping) ++d->count;
      hold(s, d);
      if (d == cls.first) leave_outside(cls, lo, s);
    }
    return;
  }
  d = opt_new<pa_item>();
  d->length = n_;
  d->count = 2;
  d->occurrences = {static_cast<pa_occurrence_entry>(p) << 1, static_cast<pa_occurrence_entry>(q) << 1};
  d->created = static_cast<long>(made_.size());
  starts_of_.emplace_back(&*arena_);
  starts_of_.back().assign({std::min(p, q), std::max(p, q)});
  made_.push_back(d);
  hold(p, d);
  hold(q, d);
  if (cls.first == nullptr) {
    cls.first = d;
    // Only a class with a first item needs its members outside it.
    const int size = hi - lo + 1;
    s_pa_charge(size / 8 + 1);  // a plain fill
    cls.outside.resize(static_cast<size_t>(size) + 1);
    for (size_t i = 0; i < cls.outside.size(); ++i) cls.outside[i] = static_cast<int>(i);
    leave_outside(cls, lo, p);
    leave_outside(cls, lo, q);
  }
}

// The items of length n, made by the pairs whose match is n long, in the
// order in which the pairwise comparison meets them:
// - in one block, a pair (p, q) in either order, p first, then q;
// - across blocks, the pairs of a block x and a later block y, by y, p, q.
// A match from p is as long as the keys p and q share (and, in one block,
// no longer than their distance) cut back to where a match may end: it is
// n long when p may end after n ocodes and the shared part (or distance)
// stops before p's next end after n.
//
// Only positions that can be in such a pair are visited (gather_candidates),
// so a length costs what its pairs cost, not a pass over every position.
// Returns the most occurrences an item made counts. A trial (count_cap)
// visits only the positions it put in candidates_ and keeps no item.
long pa_search::make_items(int n, bool trial) {
  n_ = n;
  match_lo_ = -1;
  arena_.emplace();
  level& on = at_level(n);
  std::vector<across>& pairs = pairs_;
  std::vector<int> partners;
  if (!trial) gather_candidates(n);
  const std::vector<int>& candidates = candidates_;
  for (size_t c = 0; c < candidates.size();) {
    const size_t x = static_cast<size_t>(pos_[static_cast<size_t>(candidates[c])].view);
    const view& v = views_[x];
    size_t c_end = c;
    while (c_end < candidates.size() && static_cast<size_t>(pos_[static_cast<size_t>(candidates[c_end])].view) == x) ++c_end;
    const size_t c_first = c;
    c = c_end;
    if (v.first == v.end || v.max_depth < n) continue;
    pairs.clear();
    const int count = static_cast<int>(v.position.size());
    for (size_t ci = c_first; ci < c_end; ++ci) {
      // A length stopped by the budget half made gives no item (below).
      if (s_pa_spent()) break;
      s_pa_charge(1);
      const int p = candidates[ci];
      if (depth_[static_cast<size_t>(p)] < n) continue;
      const position& a = pos_[static_cast<size_t>(p)];
      const int t = a.at + n;
      if (t > count || !v.may_end[static_cast<size_t>(t)]) continue;
      const int r = prank_[static_cast<size_t>(p)];
      const auto [lo, hi] = span(on, r);
      if (lo == hi) continue;
      // Those sharing as many keys as p's next end after n form [lo2, hi2].
      const int next = v.next_end[static_cast<size_t>(t)] == INT_MAX ? INT_MAX : v.next_end[static_cast<size_t>(t)] - a.at;
      int lo2 = r, hi2 = r;
      level* far = nullptr;
      if (next != INT_MAX) {
        far = &at_level(next);
        std::tie(lo2, hi2) = span(*far, r);
      }
      partners.clear();
      klass* in_first = nullptr;  // p's class, when p is in its first item
      auto visit = [&](int i) {
        s_pa_charge(1);
        const int q = psa_[static_cast<size_t>(i)];
        const position& b = pos_[static_cast<size_t>(q)];
        if (b.view == a.view) {
          if (std::abs(b.at - a.at) >= n) partners.push_back(q);
        } else if (b.view > a.view) {
          pairs.push_back({b.view, p, q});
          // That pair comes before any of a later member of the first item
          // with q (the pairs go by q's block, then by p) and puts q into
          // the first item, where it stays: the later members pass it over.
          if (in_first != nullptr) leave_outside(*in_first, lo, q);
        }
      };
      const auto cls = classes_.find(lo);
      if (cls != classes_.end() && cls->second.first != nullptr && first_of_[static_cast<size_t>(p)] == cls->second.first) {
        // Pairs of two members of the class's first item change nothing.
        klass& c = cls->second;
        in_first = &c;
        for (int k = find_outside(c, 0); lo + k < lo2; k = find_outside(c, k + 1)) visit(lo + k);
        for (int k = find_outside(c, hi2 + 1 - lo); lo + k <= hi; k = find_outside(c, k + 1)) visit(lo + k);
      } else {
        for (int i = lo; i < lo2; ++i) visit(i);
        for (int i = hi2 + 1; i <= hi; ++i) visit(i);
      }
      // In one block, a partner sharing at least `next` keys whose distance
      // stops the match before that.
      if (far != nullptr)
        for (int d = n; d < next; ++d)
          for (int at : {a.at - d, a.at + d}) {
            s_pa_charge(1);
            if (at < 0 || at >= count) continue;
            const int q = v.position[static_cast<size_t>(at)];
            // The intervals of a level part the array: q shares `next` keys
            // with p exactly when its index lies in p's interval.
            if (q >= 0 && prank_[static_cast<size_t>(q)] >= lo2 && prank_[static_cast<size_t>(q)] <= hi2) partners.push_back(q);
          }
      std::sort(partners.begin(), partners.end());
      s_pa_charge(static_cast<long>(partners.size()) + s_sort_steps(partners.size()));
      for (int q : partners) add_match(p, q);
    }
    if (s_pa_spent()) break;
    s_pa_charge(static_cast<long>(pairs.size()));
    sort_pairs();
    for (const across& c : pairs) add_match(c.p, c.q);
  }
  long most = 0;
  for (pa_item* d : made_) {
    most = std::max<long>(most, d->count);
    std::reverse(d->occurrences.begin(), d->occurrences.end());  // newest first
    if (!trial && s_saved_words(d) > 0 && !s_pa_spent())
      items_.push(d);
    else
      delete d;
  }
  made_.clear();
  starts_of_.clear();
  arena_.reset();
  for (int s : touched_) first_of_[static_cast<size_t>(s)] = nullptr;
  touched_.clear();
  classes_.clear();
  match_lo_ = -1;
  release_levels();
  return most;
}

// Puts pairs_ in the order (view, p, q). They are made with p rising, so a
// stable count by view leaves runs of one view and one p, each sorted by q
// alone: linear time where a comparison sort of them all took n log n (a
// block of repeats makes pairs by the hundred thousand a length). The
// triples are distinct, so the order is the one a full sort gives.
void pa_search::sort_pairs() {
  std::vector<across>& pairs = pairs_;
  if (pairs.size() < 2) return;
  int least = INT_MAX, most = INT_MIN;
  for (const across& c : pairs) least = std::min(least, c.view), most = std::max(most, c.view);
  const size_t views = static_cast<size_t>(most - least) + 1;
  if (views > 4 * pairs.size()) {
    // Few pairs over many blocks: a count would cost more than a sort.
    s_pa_charge(s_sort_steps(pairs.size()));
    std::sort(pairs.begin(), pairs.end(), [](const across& l, const across& r) {
      if (l.view != r.view) return l.view < r.view;
      return l.p != r.p ? l.p < r.p : l.q < r.q;
    });
    return;
  }
  s_pa_charge(static_cast<long>(views) / 8 + 1);  // plain scans of the counts
  view_at_.assign(views + 1, 0);
  for (const across& c : pairs) ++view_at_[static_cast<size_t>(c.view - least) + 1];
  for (size_t v = 1; v <= views; ++v) view_at_[v] += view_at_[v - 1];
  pairs_sorted_.resize(pairs.size());
  for (const across& c : pairs) pairs_sorted_[static_cast<size_t>(view_at_[static_cast<size_t>(c.view - least)]++)] = c;
  pairs.swap(pairs_sorted_);
  for (size_t i = 0; i < pairs.size();) {
    size_t j = i + 1;
    while (j < pairs.size() && pairs[j].view == pairs[i].view && pairs[j].p == pairs[i].p) ++j;
    if (j - i > 1) {
      s_pa_charge(s_sort_steps(j - i));
      std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(i), pairs.begin() + static_cast<std::ptrdiff_t>(j),
                [](const across& l, const across& r) { return l.q < r.q; });
    }
    i = j;
  }
}

// Calls f(u, w, d) for each stretch of keys u .. w of the view that equal
// the keys d further on, for d from n up to n + gap - 1 while two rounds of
// d fit in the view, each stretch once; stops as soon as f returns false,
// and returns whether it never did.
template <typename F>
bool pa_search::for_each_stretch(const view& v, int n, int gap, F&& f) {
  const int count = static_cast<int>(v.keys.size());
  for (int d = n; d < n + gap && 2 * d < count; ++d) {
    int done = -1;  // keys up to here are in a stretch already seen
    s_pa_charge(count / d + 1);
    for (int k = 0; k + d < count; k += d) {
      if (k <= done || v.keys[static_cast<size_t>(k)] != v.keys[static_cast<size_t>(k + d)]) continue;
      int u = k, w = k;
      while (u > done + 1 && v.keys[static_cast<size_t>(u - 1)] == v.keys[static_cast<size_t>(u - 1 + d)]) --u;
      while (w + 1 + d < count && v.keys[static_cast<size_t>(w + 1)] == v.keys[static_cast<size_t>(w + 1 + d)]) ++w;
      done = w;
      if (!f(u, w, d)) return false;
    }
  }
  return true;
}

// The positions that may be in a pair of length n, in order: p pairs with
// another only if
// - the positions sharing n keys with it are more than those sharing as many
//   as its next end after n (at most max_gap_ further): the neighbours in the
//   array at some place of that interval share from n to fewer than
//   n + max_gap_ keys;
// - or no match from it may end after n (the block's last end);
// - or a position of its block d ocodes away, n <= d < n + max_gap_, shares
//   more than d keys with it: keys p .. p + d equal those d further on.
void pa_search::gather_candidates(int n) {
  std::vector<int>& out = candidates_;
  out.clear();
  // In order, each once: through a bit per position (a position may be met
  // many times, and a list of every meeting took megabytes).
  marks_.resize((pos_.size() + 63) / 64);
  auto mark = [this](int q) { marks_[static_cast<size_t>(q) / 64] |= uint64_t{1} << (static_cast<unsigned>(q) % 64); };
  level& on = at_level(n);
  const int top = std::min<int>(n + max_gap_, static_cast<int>(lcp_first_.size()) - 1);
  for (int v = n; v < top; ++v)
    for (int j = lcp_first_[static_cast<size_t>(v)]; j < lcp_first_[static_cast<size_t>(v) + 1]; ++j) {
      const int i = lcp_at_[static_cast<size_t>(j)];
      if (on.first[static_cast<size_t>(i)] != -1) continue;  // its interval is in already
      const auto [lo, hi] = span(on, i);
      s_pa_charge(hi - lo + 1);
      for (int k = lo; k <= hi; ++k) mark(psa_[static_cast<size_t>(k)]);
    }
  for (const view& v : views_) {
    if (v.first == v.end || v.max_depth < n) continue;
    if (const int at = v.last_end - n; at >= 0 && v.position[static_cast<size_t>(at)] >= 0)
      mark(v.position[static_cast<size_t>(at)]);
    // Stretches of equal keys d apart: every stretch of d + 1 holds a
    // multiple of d, so only those places start a search.
    for_each_stretch(v, n, max_gap_, [&](int u, int w, int d) {
      s_pa_charge(w - u + 1);
      for (int at = u; at + d <= w; ++at)
        for (int s : {at, at + d})
          if (const int q = v.position[static_cast<size_t>(s)]; q >= 0) mark(q);
      return true;
    });
  }
  s_pa_charge(static_cast<long>(marks_.size()));
  for (size_t w = 0; w < marks_.size(); ++w)
    for (uint64_t bits = marks_[w]; bits != 0; bits &= bits - 1)
      out.push_back(static_cast<int>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
  std::fill(marks_.begin(), marks_.end(), 0);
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
    copy->flags = oc->flags;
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

  // Kept only to be freed with the others (the search holds its own list):
  // put at the end, not in front of thousands of blocks per procedure.
  s_block_list.insert(s_block_list.end(), {body, end_block, begin_block});
  if (dump_procedural_abstraction) {
    s_pa_dump_block(body);
    s_pa_dump_block(end_block);
    s_pa_dump_block(begin_block);
  }
  return {sym, body};
}

void s_to_inst(ocode* oc, inst* ins) {
  oc->data.branch = {};
  oc->type = OC_INST;
  ocode_set_inst(oc, ins);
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
    // The call (or the jump) that takes the occurrence's place is no access.
    oc->flags = 0;
    oc->next->flags = 0;
    const int keep = ends_itself ? 1 : 2;
    ocode* p = oc;
    for (int k = 0; k < keep; ++k) p = p->next;
    for (int k = keep; k < d->length; ++k) {
      ocode* next = p->next;
      if (o.block->eblock == p) o.block->eblock = p->prev;
      // The procedure holds the copy, with its marks; this one goes.
      p->flags = 0;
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
  pa_search search(s_block_list);
  while (pa_item* d = search.next()) {
    std::unique_ptr<pa_item> item(d);
    if (dump_procedural_abstraction) s_pa_print_match(d);
    const auto model = std::find_if(d->occurrences.begin(), d->occurrences.end(),
                                    [](pa_occurrence_entry e) { return !s_overlapping(e); });
    OPT_REQUIRE(model != d->occurrences.end(), "model");
    const pa_occurrence o = s_pa_occurrence(d, *model);
    const bool ends_itself = s_ends_itself(o.end);
    const pa_procedure proc = s_pa_create_procedure(d, o, ends_itself, tail);
    search.taken(d);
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
  s_block_id = 0;
  if (!s_pa_calculate_basic_blocks(first, &tail)) {
    s_pa_free();
    return 0;
  }
  if (first->pa_key == 0) s_pa_assign_keys(first);
  const bool changed = s_pa_perform_abstraction(&tail);
  if (dump_procedural_abstraction) {
    std::puts("\n\nAFTER PROCEDURAL ABSTRACTION\n");
    s_pa_print_ocodes(first);
  }
  s_pa_convert_block_branches(first);
  s_pa_free();
  return changed ? 1 : 0;
}
