// Procedural abstraction: instruction sequences that occur several times in
// a code section are moved into a new procedure of their own, and every
// occurrence becomes a call of it (or a jump, when the sequence ends its
// code path itself).

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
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

struct pa_item {
  int length;
  int count;
  std::vector<pa_occurrence> occurrences;  // newest first
  bool removed = false;
  long created = 0;  // creation order among the items of one dictionary
};

std::vector<pa_item*> s_dictionary;

// While the dictionary is built: its items by length, longest first, each
// length in creation order (the order in which the dictionary lists them),
// and for every sequence length and first ocode the earliest item with an
// occurrence that starts there. A match joins the first item of its length
// that shares a start with it, which these find without walking the
// dictionary: repetitive code yields matches and items by the thousand.
std::map<int, std::vector<pa_item*>, std::greater<int>> s_items_by_length;
struct start_hash {
  size_t operator()(const std::pair<int, const ocode*>& k) const {
    return std::hash<const void*>()(k.second) * 31u + static_cast<size_t>(k.first);
  }
};
std::unordered_map<std::pair<int, const ocode*>, pa_item*, start_hash> s_item_by_start;
long s_items_created = 0;

void s_pa_note_start(pa_item* d, const ocode* start) { s_item_by_start.emplace(std::make_pair(d->length, start), d); }

// Whether the item has an occurrence starting at `start`, for an item that
// is the earliest one sharing a start with the match at hand: an item that
// holds the start is then the earliest that does.
bool s_pa_has_start(const pa_item* d, const ocode* start) {
  auto it = s_item_by_start.find({d->length, start});
  return it != s_item_by_start.end() && it->second == d;
}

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

basic_block* s_pa_add_leader(ocode* oc) {
  for (basic_block* b : s_block_list)
    if (b->bblock == oc) return b;
  basic_block* b = opt_new<basic_block>();
  b->id = s_block_id++;
  b->bblock = oc;
  auto at = std::find_if(s_block_list.begin(), s_block_list.end(),
                         [oc](const basic_block* x) { return x->bblock->index > oc->index; });
  s_block_list.insert(at, b);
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
  for (size_t i = 0; i < s_block_list.size();) {
    basic_block* b = s_block_list[i];
    if (b->count == 1 && b->bblock->type == OC_LABEL && !ocode_is_kept(b->bblock)) {
      remove_instruction(b->bblock);
      delete b;
      s_block_list.erase(s_block_list.begin() + static_cast<long>(i));
      continue;
    }
    while (b->count > 1 && b->bblock->type == OC_LABEL && !ocode_is_kept(b->bblock)) s_pa_remove_label(b, b->bblock);
    while (b->count > 1 && b->eblock->type == OC_LABEL && !ocode_is_kept(b->eblock)) s_pa_remove_label(b, b->eblock);
    for (ocode* oc = b->bblock; oc != b->eblock;) {
      ocode* next = oc->next;
      if (oc->type == OC_LABEL && !ocode_is_kept(oc)) s_pa_remove_label(b, oc);
      oc = next;
    }
    ++i;
  }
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

bool s_in_range(const ocode* x, const pa_occurrence& o) {
  return x->index >= o.start->index && x->index <= o.end->index;
}

bool s_meets(const pa_occurrence& a, const pa_occurrence& b) {
  return s_in_range(a.start, b) || s_in_range(a.end, b) || s_in_range(b.start, a) || s_in_range(b.end, a);
}

void s_pa_add_match_to_dictionary(pa_occurrence o1, pa_occurrence o2, int n) {
  pa_item* d = nullptr;
  for (const ocode* start : {o1.start, o2.start}) {
    auto it = s_item_by_start.find({n, start});
    if (it != s_item_by_start.end() && (d == nullptr || it->second->created < d->created)) d = it->second;
  }
  if (d != nullptr) {
    for (pa_occurrence* add : {&o1, &o2}) {
      if (s_pa_has_start(d, add->start)) continue;
      for (const pa_occurrence& o : d->occurrences)
        if (s_in_range(add->start, o) || s_in_range(add->end, o)) add->overlapping = true;
      d->occurrences.insert(d->occurrences.begin(), *add);
      s_pa_note_start(d, add->start);
      if (!add->overlapping) ++d->count;
    }
    return;
  }
  d = opt_new<pa_item>();
  d->length = n;
  d->count = 2;
  d->occurrences = {o2, o1};
  d->created = s_items_created++;
  s_pa_note_start(d, o1.start);
  s_pa_note_start(d, o2.start);
  s_items_by_length[n].push_back(d);
}

// Records the match of the n ocodes from o1 (in b1, ending at last_a) and
// from o2 (ending at last_b), the longest run of equal keys from the two
// starts that stays in the blocks and stops short of the other start.
void s_pa_take_match(basic_block* b1, ocode* o1, ocode* last_a, basic_block* b2, ocode* o2, ocode* last_b, int n) {
  // A match never ends inside a two-word instruction, on a conditional
  // branch or on a skip, whose copy would branch or skip out of the procedure.
  while (n > 0) {
    const ocode* after = last_a->next;
    const bool cut_word2 = after != nullptr && s_is_word2(after);
    const bool conditional = is_branch(last_a) && !is_unconditional_branch(last_a);
    if (!cut_word2 && !conditional && !is_skip_conditional(last_a)) break;
    --n;
    last_a = last_a->prev;
    last_b = last_b->prev;
  }
  if (n > 2) s_pa_add_match_to_dictionary({b1, o1, last_a, false}, {b2, o2, last_b, false}, n);
}

// A position in a block where a match may start: no second word, and room
// for a match of more than three ocodes before the block's end.
struct pa_start {
  std::array<int32_t, 3> keys;  // of the ocode and the two after it
  size_t block;                  // index in s_block_list
  int at;                        // ocodes from the block's start
  ocode* oc;
};

bool s_pa_block_takes_part(const basic_block* b) { return !b->isImmutable && b->count > 2; }

// Every pair of positions (first in block x or later, its partner in the
// same block or a later one) is a candidate, but a match is longer than two
// ocodes, so it starts with three equal keys: the pairs are compared in the
// order block x, block y, position in x, position in y, taken from an index
// of the positions by their first three keys rather than from every pair.
void s_pa_compare_all_blocks() {
  // The ocodes of every block that takes part and their keys, by position.
  std::vector<std::vector<ocode*>> nodes(s_block_list.size());
  std::vector<std::vector<int32_t>> keys(s_block_list.size());
  std::vector<pa_start> starts;
  for (size_t x = 0; x < s_block_list.size(); ++x) {
    basic_block* b = s_block_list[x];
    if (!s_pa_block_takes_part(b)) continue;
    ocode* oc = b->bblock;
    for (int i = 0; i < b->count && oc != nullptr; ++i, oc = oc->next) {
      nodes[x].push_back(oc);
      keys[x].push_back(oc->pa_key);
    }
    for (int i = 0; i < b->count - 3; ++i) {
      ocode* at = nodes[x][i];
      if (!s_is_word2(at)) starts.push_back({{at->pa_key, nodes[x][i + 1]->pa_key, nodes[x][i + 2]->pa_key}, x, i, at});
    }
  }
  // By keys, then in code order.
  std::stable_sort(starts.begin(), starts.end(), [](const pa_start& a, const pa_start& b) { return a.keys < b.keys; });
  std::vector<size_t> group_end(starts.size());
  for (size_t k = 0; k < starts.size();) {
    size_t e = k;
    while (e < starts.size() && starts[e].keys == starts[k].keys) ++e;
    for (size_t m = k; m < e; ++m) group_end[m] = e;
    k = e;
  }
  std::vector<size_t> order(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return starts[a].block != starts[b].block ? starts[a].block < starts[b].block : starts[a].at < starts[b].at;
  });

  struct candidate {
    size_t y;
    int i;
    int j;
    int run;  // equal keys from the two starts, within the blocks
  };
  std::vector<candidate> pairs;
  std::vector<size_t> by_diagonal;
  for (size_t k = 0; k < order.size();) {
    const size_t x = starts[order[k]].block;
    pairs.clear();
    for (; k < order.size() && starts[order[k]].block == x; ++k) {
      const pa_start& a = starts[order[k]];
      // The group of equal keys is in code order: partners from block x on.
      size_t m = order[k];
      while (m > 0 && starts[m - 1].keys == a.keys && starts[m - 1].block >= x) --m;
      for (; m < group_end[order[k]]; ++m) {
        const pa_start& b = starts[m];
        if (b.oc != a.oc) pairs.push_back({b.block, a.at, b.at, 0});
      }
    }
    // The runs, each diagonal (block y, j - i) from its last start back: a
    // run that reaches the next start on its diagonal goes on as that one's.
    by_diagonal.resize(pairs.size());
    for (size_t c = 0; c < pairs.size(); ++c) by_diagonal[c] = c;
    std::sort(by_diagonal.begin(), by_diagonal.end(), [&](size_t p, size_t q) {
      const candidate& a = pairs[p];
      const candidate& b = pairs[q];
      if (a.y != b.y) return a.y < b.y;
      if (a.j - a.i != b.j - b.i) return a.j - a.i < b.j - b.i;
      return a.i > b.i;
    });
    const std::vector<ocode*>& n1 = nodes[x];
    const std::vector<int32_t>& k1 = keys[x];
    for (size_t c = 0; c < by_diagonal.size(); ++c) {
      candidate& p = pairs[by_diagonal[c]];
      const candidate* next = nullptr;
      if (c > 0) {
        const candidate& q = pairs[by_diagonal[c - 1]];
        if (q.y == p.y && q.j - q.i == p.j - p.i) next = &q;
      }
      const std::vector<int32_t>& k2 = keys[p.y];
      int r = 0;
      while (p.i + r < static_cast<int>(k1.size()) && p.j + r < static_cast<int>(k2.size()) && k1[p.i + r] == k2[p.j + r]) {
        if (next != nullptr && p.i + r == next->i) {
          r += next->run;
          break;
        }
        ++r;
      }
      p.run = r;
    }
    std::sort(pairs.begin(), pairs.end(), [](const candidate& a, const candidate& b) {
      if (a.y != b.y) return a.y < b.y;
      return a.i != b.i ? a.i < b.i : a.j < b.j;
    });
    for (const candidate& p : pairs) {
      // The run stops short of the other start in the same block.
      int n = p.run;
      if (p.y == x) n = std::min(n, std::abs(p.j - p.i));
      if (n == 0) continue;
      basic_block* b2 = s_block_list[p.y];
      s_pa_take_match(s_block_list[x], n1[p.i], n1[p.i + n - 1], b2, nodes[p.y][p.j], nodes[p.y][p.j + n - 1], n);
    }
  }
}

void s_pa_create_dictionary() {
  s_items_by_length.clear();
  s_item_by_start.clear();
  s_pa_compare_all_blocks();
  for (auto& [length, items] : s_items_by_length) s_dictionary.insert(s_dictionary.end(), items.begin(), items.end());
  s_items_by_length.clear();
  s_item_by_start.clear();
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
  for (const pa_occurrence& o : d->occurrences)
    if (!o.overlapping) std::printf(" #%d", o.block->id);
  std::printf(")\n");
  int m = 0;
  for (const pa_occurrence& o : d->occurrences) {
    if (o.overlapping) continue;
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
      copy = ocodeInst(oc->data.inst.ins, oc->line, oc->file);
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

void s_pa_remove_overlaps(size_t index) {
  const pa_item* d = s_dictionary[index];
  for (size_t k = index + 1; k < s_dictionary.size();) {
    pa_item* later = s_dictionary[k];
    bool meets = false;
    for (const pa_occurrence& a : later->occurrences) {
      if (a.overlapping) continue;
      for (const pa_occurrence& b : d->occurrences)
        if (!b.overlapping && s_meets(a, b)) meets = true;
    }
    if (meets) {
      delete later;
      s_dictionary.erase(s_dictionary.begin() + static_cast<long>(k));
    } else {
      ++k;
    }
  }
}

void s_to_inst(ocode* oc, inst* ins) {
  oc->type = OC_INST;
  oc->data.branch = {};
  oc->data.inst.ins = ins;
}

void s_pa_replace_instructions(const pa_item* d, const pa_procedure& proc, bool ends_itself) {
  int32_t key_first = 0, key_second = 0;
  bool keyed = false;
  for (const pa_occurrence& o : d->occurrences) {
    if (o.overlapping) continue;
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
  for (size_t i = 0; i < s_dictionary.size(); ++i) {
    const pa_item* d = s_dictionary[i];
    if (dump_procedural_abstraction) s_pa_print_match(d);
    const pa_occurrence* model = nullptr;
    for (const pa_occurrence& o : d->occurrences)
      if (!o.overlapping) {
        model = &o;
        break;
      }
    OPT_REQUIRE(model != nullptr, "model");
    const bool ends_itself = s_ends_itself(model->end);
    const pa_procedure proc = s_pa_create_procedure(d, *model, ends_itself, tail);
    s_pa_remove_overlaps(i);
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
