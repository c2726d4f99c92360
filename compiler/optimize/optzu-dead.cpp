// Dead code removal: marks the instructions that matter by themselves and
// those whose results reach the uses of marked instructions, and removes
// every other instruction of the function.

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "compiler/optimize/optzu-dfa.h"
#include "compiler/optimize/optzu-local.h"

namespace {

constexpr uint8_t MARK_ESSENTIAL = 1u << 0;
constexpr uint8_t MARK_PROCESSED = 1u << 1;

// A two-word instruction is kept or removed with its second word.
void s_mark_essential(ocode* oc) {
  oc->marks |= MARK_ESSENTIAL;
  if (oc->type != OC_INST) return;
  const int op = oc->data.inst.ins->opcode;
  if ((op == GOTO || op == CALL || op == MOVFF || op == MOVSF || op == MOVSS || op == LFSR) && oc->next != nullptr)
    oc->next->marks |= MARK_ESSENTIAL;
}

int s_is_def_essential(const type_t* return_type, const reference_map* defs, const reference* def) {
  switch (def->type) {
    case CC_REF: return 0;
    case PTR_REF:
    case CALL_REF: return 1;
    default: break;
  }
  const symbol_t* sym = defs->sym(def);
  if (sym->type == VARIABLE && sym->data.var.sclass == SCLASS_OVERLAY) return 0;
  if (sym == TBLPTRLsym || sym == TABLATsym || sym == BSRsym) return 0;
  if (sym == WREGsym) return return_type != nullptr && ll_sizeof_type(return_type) == 1 ? 1 : 0;
  if (sym->type == VARIABLE && sym->data.var.sclass == SCLASS_STATIC)
    return sym->name != nullptr && std::strncmp(sym->name, "__tmp", 5) == 0 ? 0 : 1;
  if (sym->type == VARIABLE && sym->data.var.linkage == LINKAGE_EXTERNAL) return 1;
  _assert("s_is_def_essential", __FILE__, __LINE__);
}

struct worklist_item {
  basic_block* block;
  ocode* oc;
  worklist_item* next;
};

// Adds the members of the set `from` to the set `to`, of one size; true
// when that added one.
bool s_absorb(std::span<uint64_t> to, std::span<const uint64_t> from) {
  uint64_t grew = 0;
  for (size_t i = 0; i < to.size(); ++i) {
    grew |= from[i] & ~to[i];
    to[i] |= from[i];
  }
  return grew != 0;
}

// A set of definition keys; all sets of one function have one size.
class key_set {
 public:
  explicit key_set(size_t keys, bool full = false) : words_((keys + 63) / 64, full ? ~uint64_t{0} : 0) {
    if (full && keys % 64 != 0) words_.back() = (uint64_t{1} << (keys % 64)) - 1;
  }
  bool test(uint32_t k) const { return (words_[k / 64] >> (k % 64)) & 1u; }
  void set(uint32_t k) { words_[k / 64] |= uint64_t{1} << (k % 64); }
  void reset(uint32_t k) { words_[k / 64] &= ~(uint64_t{1} << (k % 64)); }
  // Adds the members of `o`; true when that added one.
  bool absorb(const key_set& o) { return s_absorb(words_, o.words_); }
  void assign(std::span<const uint64_t> from) { std::copy(from.begin(), from.end(), words_.begin()); }
  std::span<const uint64_t> words() const { return words_; }

 private:
  std::vector<uint64_t> words_;
};

// A set of keys for each block, all in one vector (a function has
// thousands of blocks and few keys).
class key_sets {
 public:
  key_sets(size_t sets, size_t keys) : width_((keys + 63) / 64), words_(sets * width_, 0) {}
  std::span<uint64_t> operator[](size_t i) { return {words_.data() + i * width_, width_}; }
  void clear() { std::fill(words_.begin(), words_.end(), 0); }

 private:
  size_t width_;
  std::vector<uint64_t> words_;
};

// One ocode of a block with its definitions, defs->at(first .. last - 1),
// and its uses, uses->at(first_use .. last_use - 1).
struct step {
  ocode* oc;
  uint32_t first;
  uint32_t last;
  uint32_t first_use;
  uint32_t last_use;
};

struct walk_block {
  std::span<const step> steps;   // in the one list of steps of the function
  std::span<const size_t> preds;  // indexes of the predecessors, in the one list of them
};

// Whether a pointer access may read what a definition of the register byte
// wrote: of every register byte but the compiler's scratch bytes and the
// registers no pointer reaches.
bool s_pointer_may_read(const symbol_t* sym, int32_t offset) {
  struct row {
    const symbol_t* sym;
    int32_t bytes;
  };
  const row rows[] = {{tmp_get_sym(), 256}, {BSRsym, 1},    {WREGsym, 1},  {PRODLsym, 2},
                      {FSR0Lsym, 2},      {FSR1Lsym, 2},  {FSR2Lsym, 2}, {TBLPTRLsym, 3},
                      {PCLATHsym, 1},     {PCLATUsym, 1}, {PCLsym, 1}};
  for (const row& r : rows)
    if (r.sym != nullptr && sym == r.sym && offset >= 0 && offset < r.bytes) return false;
  return true;
}

// Backward liveness of definition keys over the blocks until it changes no
// more: `walk_one(i, live)` turns the keys live at the end of block i into
// those live at its start, which become live at the end of each
// predecessor. `live_out` holds the start values and the result.
template <class F>
void s_solve(const std::vector<walk_block>& walk, key_sets& live_out, size_t keys, std::vector<size_t> work, F walk_one) {
  std::vector<char> queued(walk.size(), 0);
  for (size_t i : work) queued[i] = 1;
  key_set live(keys);  // one copy reused for each block
  while (!work.empty()) {
    const size_t i = work.back();
    work.pop_back();
    queued[i] = 0;
    live.assign(live_out[i]);
    walk_one(i, live);
    for (size_t p : walk[i].preds)
      if (s_absorb(live_out[p], live.words()) && !queued[p]) {
        queued[p] = 1;
        work.push_back(p);
      }
  }
}

}  // namespace

// An instruction is kept when it matters by itself (a call, a table write,
// a block's branch, a store to or a read of what is volatile, a store seen
// from outside at the function's end) or when one of its definitions reaches a use of a kept
// instruction: a read of the same register byte or flag, a pointer access
// (which reads every definition but those of the scratch bytes and the
// registers no pointer reaches), a call (which reads every definition).
// Which definitions reach a point is found backwards, as the keys live
// there: a key is live above a use up to an instruction that defines the
// register byte or flag anew; definitions through a pointer and calls end
// no liveness. Liveness and the marks grow together until neither changes,
// so the time is linear in the function's length for each key whose
// liveness spans a block.
int opt_dead_code_removal(const type_t* return_type, basic_block* blocks, reference_map* defs, reference_map* uses) {
  const size_t keys = KEY_FIRST_SYMREF + defs->symref_key.size();

  std::vector<walk_block> walk;
  std::vector<basic_block*> block_of;
  for (basic_block* b = blocks; b != nullptr; b = b->next) block_of.push_back(b);
  const block_numbers index(block_of);
  walk.resize(block_of.size());
  // The steps of all blocks in one vector, each block's in a span of it:
  // one allocation that grows rather than one per block.
  std::vector<step> steps;
  {
    // Taken at its size: a long function's steps are many megabytes, which
    // growing by doubling would hold up to three times.
    size_t count = 0;
    for (basic_block* b : block_of)
      for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) ++count;
    steps.reserve(count);
  }
  std::vector<size_t> first_step(block_of.size() + 1, 0);
  std::vector<size_t> preds;  // of every block, each block's after the last's
  std::vector<size_t> first_pred(block_of.size() + 1, 0);
  uint32_t next_def = 0, next_use = 0;
  for (size_t i = 0; i < block_of.size(); ++i) {
    basic_block* b = block_of[i];
    first_step[i] = steps.size();
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) {
      step s{oc, next_def, next_def, next_use, next_use};
      while (s.last < defs->count && defs->at(s.last)->oc == oc) ++s.last;
      while (s.last_use < uses->count && uses->at(s.last_use)->oc == oc) ++s.last_use;
      next_def = s.last;
      next_use = s.last_use;
      steps.push_back(s);
    }
    first_pred[i] = preds.size();
    for (blockset* p = b->pred; p != nullptr; p = p->next) preds.push_back(index.at(p->node));
  }
  first_step[block_of.size()] = steps.size();
  first_pred[block_of.size()] = preds.size();
  for (size_t i = 0; i < block_of.size(); ++i) {
    walk[i].steps = std::span<const step>(steps.data() + first_step[i], first_step[i + 1] - first_step[i]);
    walk[i].preds = std::span<const size_t>(preds.data() + first_pred[i], first_pred[i + 1] - first_pred[i]);
  }
  OPT_REQUIRE(next_def == defs->count, "definitions in block order");
  OPT_REQUIRE(next_use == uses->count, "uses in block order");
  const size_t exit_index = block_of.size() - 1;

  // An instruction that defines a register byte or a flag ends the liveness
  // of that key above it.
  auto end_liveness = [&](const step& s, key_set& live) {
    for (uint32_t d = s.first; d < s.last; ++d)
      if (defs->at(d)->type == SYM_REF || defs->at(d)->type == CC_REF) live.reset(defs->at(d)->key);
  };
  const key_set all(keys, true);
  key_set pointer_reads(keys, true);
  for (const auto& [symref, key] : defs->symref_key)
    if (!s_pointer_may_read(symref.first, symref.second)) pointer_reads.reset(key);

  key_sets live_out(walk.size(), keys);

  // Definitions that reach the entry of the last block and are seen from
  // outside the function: every key is live there.
  std::vector<size_t> work;
  for (size_t p : walk[exit_index].preds)
    if (s_absorb(live_out[p], all.words())) work.push_back(p);
  s_solve(walk, live_out, keys, work, [&](size_t i, key_set& live) {
    if (i == exit_index) {
      live = all;
      return;
    }
    for (auto s = walk[i].steps.rbegin(); s != walk[i].steps.rend(); ++s) end_liveness(*s, live);
  });
  {
    key_set live(keys);  // one copy reused for each block
    for (size_t i = 0; i < walk.size(); ++i) {
      live.assign(live_out[i]);
      for (auto s = walk[i].steps.rbegin(); s != walk[i].steps.rend(); ++s) {
        for (uint32_t d = s->first; d < s->last; ++d)
          if (live.test(defs->at(d)->key) && s_is_def_essential(return_type, defs, defs->at(d))) s_mark_essential(s->oc);
        end_liveness(*s, live);
      }
    }
  }

  // Every access to a volatile byte is one the program makes: a store, and
  // a read too, whatever becomes of the value (on the device a read may take
  // a byte from a buffer or clear a flag).
  for (uint32_t i = 0; i < defs->count; ++i) {
    const reference* d = defs->at(i);
    if (d->type == SYM_REF && opt_is_volatile_byte(defs->sym(d), defs->offset(d))) s_mark_essential(d->oc);
  }
  for (uint32_t i = 0; i < uses->count; ++i) {
    const reference* u = uses->at(i);
    if (u->type == SYM_REF && opt_is_volatile_object_byte(uses->sym(u), uses->offset(u))) s_mark_essential(u->oc);
  }
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) {
      // A kept instruction stays, so what it reads must stay as well.
      if (is_call(oc) || is_rcall(oc) || is_callw(oc) || (oc->type == OC_INST && ocode_is_kept(oc))) {
        s_mark_essential(oc);
      } else if (oc->type == OC_INST) {
        const int op = oc->data.inst.ins->opcode;
        if (op == TBLWT || op == TBLWTPOSTDEC || op == TBLWTPOSTINC || op == TBLWTPREINC) s_mark_essential(oc);
      }
    }
    ocode* end = b->eblock;
    if (is_branch_pseudo_inst(end) || is_skip_conditional(end) || is_return(end)) s_mark_essential(end);
  }

  // What is marked so far reads through its uses; an instruction marked
  // for a definition that a use reads does too. (A second word marked with
  // its instruction has no uses.)
  for (walk_block& w : walk)
    for (const step& s : w.steps)
      if (s.oc->marks & MARK_ESSENTIAL) s.oc->marks |= MARK_PROCESSED;
  // The definitions' key of each register byte that the uses read, or -1
  // where nothing defines it.
  std::vector<int64_t> def_key_of_use;
  def_key_of_use.reserve(uses->symref_of_key.size());
  for (const auto& [sym, offset] : uses->symref_of_key) def_key_of_use.push_back(symref_key_find(defs, sym, offset));
  live_out.clear();
  work.clear();
  // Last block first: most liveness flows against the order of the blocks.
  for (size_t i = 0; i < walk.size(); ++i) work.push_back(i);
  s_solve(walk, live_out, keys, work, [&](size_t i, key_set& live) {
    for (auto s = walk[i].steps.rbegin(); s != walk[i].steps.rend(); ++s) {
      ocode* oc = s->oc;
      for (uint32_t d = s->first; d < s->last; ++d)
        if (live.test(defs->at(d)->key)) {
          s_mark_essential(oc);
          oc->marks |= MARK_PROCESSED;
        }
      end_liveness(*s, live);
      if (!(oc->marks & MARK_PROCESSED)) continue;
      for (uint32_t i = s->first_use; i < s->last_use; ++i) {
        const reference* u = uses->at(i);
        switch (u->type) {
          case SYM_REF: {
            const int64_t key = def_key_of_use[u->key - KEY_FIRST_SYMREF];
            if (key >= 0) live.set(static_cast<uint32_t>(key));
            break;
          }
          case CC_REF: live.set(static_cast<uint32_t>(u->flag)); break;
          case PTR_REF: live.absorb(pointer_reads); break;
          case CALL_REF: live.absorb(all); break;
          default: break;
        }
      }
    }
  });
  int removed = 0;
  for (basic_block* b = blocks; b != nullptr;) {
    basic_block* next_block = b->next;
    for (ocode* oc = b->bblock; oc != nullptr;) {
      const bool last = oc == b->eblock;
      ocode* next = last ? nullptr : oc->next;
      if (!(oc->marks & MARK_ESSENTIAL) && !ocode_is_kept(oc)) {
        remove_instruction_from_block(b, oc);
        removed = 1;
        if (last) break;
      }
      oc = next;
    }
    b = next_block;
  }
  return removed;
}
