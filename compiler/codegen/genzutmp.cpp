// Compiler temporaries: the pools and the saving of live bytes around
// calls.

#include "compiler/codegen/genzutmp.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "compiler/codegen/genemit.h"
#include "compiler/front/runstate.h"
#include "compiler/front/section.h"
#include "diagnostics/cerror.h"

using codegen::Emit;

namespace {

struct Pool {
  symbol_t* sym = nullptr;
  uint32_t next_off = 0;  // bytes in use by the current statement
  uint32_t size = 0;      // high-water mark
};

bool s_in_int = false;
bool s_in_pragmatmp = false;
Pool s_main;
Pool s_int;
Pool s_pragma;

Pool& s_current() { return s_in_int ? s_int : s_in_pragmatmp ? s_pragma : s_main; }

void s_open(Pool& pool) {
  pool.next_off = 0;
  pool.size = 0;
  pool.sym = sym_temp_symbol(0);
}

// Gives the pool symbol its size and declares it in the named
// temporary-data section; an unused pool declares nothing.
void s_close(Pool& pool, const char* section_name, int overlay) {
  if (pool.sym == nullptr) _assert("pool open", "genzutmp", __LINE__);
  if (pool.size != 0) {
    pool.sym->data.var.type->data.array.count = static_cast<int>(pool.size);
    sym_enter_section(SCN_TMPDATA, section_name, 0, overlay, sym_access_default_sections ? 1 : 0, 0, 0);
    sym_declare_symbol(pool.sym, 1, 0, "");
  }
  // An unused pool's symbol was never entered anywhere; it is dropped.
  pool.sym = nullptr;
}

// Bytes 0 to 4127 of the current pool, bit (i mod 32) of word (i / 32).
constexpr int kLiveWords = 129;
constexpr int32_t kLiveBytes = kLiveWords * 32;
using LiveSet = std::array<uint32_t, kLiveWords>;

// The live sets saved at pop markers, met before their push markers in the
// backward walk. Unbounded: calls nested deeper than any fixed depth keep
// their own sets.
std::vector<LiveSet> s_popped_temps;

void s_check_byte(int32_t i) {
  if (i < 0 || i >= kLiveBytes) {
    post_error(1511);
    // The compilation cannot go on without knowing which bytes to save.
    throw RunAbandoned();
  }
}

void s_gen_temp(int32_t i, LiveSet& set) {
  s_check_byte(i);
  set[static_cast<size_t>(i) / 32] |= 1u << (i % 32);
}

void s_kill_temp(int32_t i, LiveSet& set) {
  s_check_byte(i);
  set[static_cast<size_t>(i) / 32] &= ~(1u << (i % 32));
}

bool s_is_live(int32_t i, const LiveSet& set) { return (set[static_cast<size_t>(i) / 32] >> (i % 32)) & 1u; }

bool s_is_word2(const ocode* oc) {
  return oc != nullptr && oc->type == OC_INST && oc->data.inst.ins->opcode == WORD2;
}

bool s_has_word2(const ocode* oc) {
  return oc != nullptr && oc->type == OC_INST && oc->data.inst.ins->opcode != WORD2 &&
         hasWord2(oc->data.inst.ins->opcode, _Zunda) != 0;
}

// A second word steps to its first word. One from in-line assembly may
// stand alone; any other must follow a two-word instruction.
ocode* s_first_word(ocode* oc) {
  if (!s_is_word2(oc)) return oc;
  if (s_has_word2(oc->prev)) return oc->prev;
  if (oc->data.inst.ins->is_inline_asm) return oc;
  _assert("second word follows its first word", "genzutmp", __LINE__);
}

ocode* s_prev_oc(ocode* oc) { return oc->prev != nullptr ? s_first_word(oc->prev) : nullptr; }

symbol_t* s_get_inst_src(const ocode* oc, int32_t* offset) {
  const inst* ins = oc->data.inst.ins;
  *offset = 0;
  const inst_operand* op = nullptr;
  switch (ins->opcode) {
    case LFSR: op = &ins->operand[1]; break;  // its address is taken
    case MOVWF:
    case CLRF:
    case SETF: return nullptr;
    default: op = &ins->operand[0]; break;
  }
  if (op->type != SYMBOL_OP) return nullptr;
  *offset = op->data.symbol.offset;
  return op->data.symbol.sym;
}

symbol_t* s_get_inst_dst(const ocode* oc, int32_t* offset) {
  const inst* ins = oc->data.inst.ins;
  *offset = 0;
  const inst_operand* op = nullptr;
  switch (ins->opcode) {
    case MOVFF:
      if (!s_is_word2(oc->next)) _assert("MOVFF second word", "genzutmp", __LINE__);
      op = &oc->next->data.inst.ins->operand[0];
      break;
    case MOVWF:
    case CLRF:
    case SETF: op = &ins->operand[0]; break;
    default: return nullptr;
  }
  if (op->type != SYMBOL_OP) return nullptr;
  *offset = op->data.symbol.offset;
  return op->data.symbol.sym;
}

ocode* s_push_temps(const LiveSet& set, symbol_t* pool, long line, const char* file) {
  Emit e(line, file);
  for (int32_t i = 0; i < kLiveBytes; ++i)
    if (s_is_live(i, set)) codegen::movff(e, pool, i, POSTINC1sym, 0);
  return e.list();
}

ocode* s_pop_temps(const LiveSet& set, symbol_t* pool, long line, const char* file) {
  Emit e(line, file);
  for (int32_t i = kLiveBytes - 1; i >= 0; --i) {
    if (!s_is_live(i, set)) continue;
    e(izu_opWF(MOVF, POSTDEC1sym, 0, 1));
    codegen::movff(e, INDF1sym, 0, pool, i);
  }
  return e.list();
}

// Puts `replacement` (possibly empty) where `marker` stands and frees the
// marker; returns the list's new first node when the marker was first.
ocode* s_replace(ocode* head, ocode* marker, ocode* replacement) {
  ocode* prev = marker->prev;
  ocode* next = marker->next;
  ocode* first = replacement != nullptr ? replacement : next;
  if (replacement != nullptr) {
    ocode* last = replacement;
    while (last->next != nullptr) last = last->next;
    last->next = next;
    if (next != nullptr) next->prev = last;
    replacement->prev = prev;
  } else if (next != nullptr) {
    next->prev = prev;
  }
  if (prev != nullptr) prev->next = first;
  marker->prev = marker->next = nullptr;
  ocodeFree(marker);
  return head == marker ? (replacement != nullptr ? replacement : next) : head;
}

}  // namespace

void tmp_enter_main() {
  s_in_int = false;
  s_open(s_main);
}

void tmp_exit_main() { s_close(s_main, ".tmpdata", 1); }

void tmp_enter_int() {
  s_in_int = true;
  s_open(s_int);
}

void tmp_exit_int(const char* section_name) {
  if (section_name == nullptr) _assert("section name", "genzutmp", __LINE__);
  s_close(s_int, section_name, 0);
  s_in_int = false;
}

void tmp_enter_pragmatmp() {
  s_in_pragmatmp = true;
  s_open(s_pragma);
}

void tmp_exit_pragmatmp(const char* section_name) {
  if (section_name == nullptr) _assert("section name", "genzutmp", __LINE__);
  s_close(s_pragma, section_name, 0);
  s_in_pragmatmp = false;
}

namespace {
bool s_pools_hidden = false;
}  // namespace

symbol_t* tmp_get_sym() { return s_pools_hidden ? nullptr : s_current().sym; }

void tmp_hide_pools(bool hide) { s_pools_hidden = hide; }

int tmp_non_default() { return (s_in_int || s_in_pragmatmp) ? 1 : 0; }

namespace {
// The temporaries the current statement has reserved, in the order of
// their offsets: (offset, bytes).
std::vector<std::pair<uint32_t, uint32_t>> s_statement_temporaries;
}  // namespace

uint32_t tmp_alloc(uint32_t n) {
  Pool& pool = s_current();
  const uint32_t offset = pool.next_off;
  pool.next_off += n;
  if (n != 0) s_statement_temporaries.emplace_back(offset, n);
  return offset;
}

uint32_t tmp_statement_bytes() { return s_current().next_off; }

namespace {
// Access RAM that the non-extended program's math library keeps for its
// registers (its section MATH_DATA, as the library shipped with the tool
// chain defines it), beside the temporaries of any program that multiplies,
// divides or computes in floating point.
constexpr uint32_t kMathDataBytes = 26;
}  // namespace

uint32_t tmp_room() {
  const uint32_t bank = getLocationsPerBank(GetProcessor());
  return sym_access_default_sections ? bank / 2 - kMathDataBytes : bank;
}

void tmp_clear() {
  Pool& pool = s_current();
  pool.size = std::max(pool.size, pool.next_off);
  pool.next_off = 0;
  s_statement_temporaries.clear();
}

void tmp_drop_statement() {
  s_current().next_off = 0;
  s_statement_temporaries.clear();
}

namespace {

// A place in the code that names a byte of the pool: an instruction's
// operand, or the tested byte of a bit-test branch.
struct pool_reference {
  ocode* node;
  int operand;  // the instruction's operand, or -1 for a bit-test branch
  size_t temporary;

  int32_t offset() const {
    return operand < 0 ? node->data.branch.data.reg_offset : node->data.inst.ins->operand[operand].data.symbol.offset;
  }
  void set_offset(int32_t offset) const {
    if (operand < 0) node->data.branch.data.reg_offset = offset;
    else node->data.inst.ins->operand[operand].data.symbol.offset = offset;
  }
};

// Whether operand `index` of the instruction names a byte of data memory
// directly (a file-register operand, either word of a MOVFF or the file
// register of a MOVSF's second word), as opposed to taking its address.
bool s_names_byte(const ocode* oc, int index) {
  const inst* ins = oc->data.inst.ins;
  const int opcode = ins->opcode;
  if (opcode == WORD2) return ins->operand[index].reloc_type == RELOCT_FF2;
  if (index != 0) return false;
  if (opcode == MOVFF) return true;
  // Bank selection for the byte: the pool lies in one bank.
  if (opcode == MOVLB || opcode == BANKSEL) return true;
  return getOperandReloct(opcode, _Zunda, 0) == RELOCT_F && hasOperand(opcode, _Zunda, 1) != 0;
}

}  // namespace

void tmp_share_places(ocode* list) {
  symbol_t* pool = tmp_get_sym();
  auto& units = s_statement_temporaries;
  if (pool == nullptr || units.empty()) return;
  auto unit_of = [&units](int32_t offset, size_t* unit) {
    if (offset < 0) return false;
    auto after = std::upper_bound(units.begin(), units.end(), static_cast<uint32_t>(offset),
                                  [](uint32_t o, const std::pair<uint32_t, uint32_t>& u) { return o < u.first; });
    if (after == units.begin()) return false;
    --after;
    if (static_cast<uint32_t>(offset) >= after->first + after->second) return false;
    *unit = static_cast<size_t>(after - units.begin());
    return true;
  };

  // Positions of the nodes, of the labels by node and by symbol.
  std::unordered_map<const ocode*, size_t> label_at;
  std::unordered_map<const symbol_t*, size_t> symbol_at;
  // and of the nodes that literal branches count, in order.
  std::vector<size_t> counted_at;
  size_t count = 0;
  for (const ocode* oc = list; oc != nullptr; oc = oc->next, ++count) {
    if (ocode_counts_in_literal_branch(oc)) counted_at.push_back(count);
    if (oc->type != OC_LABEL) continue;
    label_at[oc] = count;
    if (oc->data.label.sym != nullptr) symbol_at[oc->data.label.sym] = count;
  }

  constexpr size_t kNever = SIZE_MAX;
  std::vector<size_t> first(units.size(), kNever), last(units.size(), 0);
  std::vector<pool_reference> references;
  std::vector<std::pair<size_t, size_t>> loops;  // [target, branch] of backward branches
  auto note = [&](ocode* node, int operand, size_t position) {
    pool_reference reference{node, operand, 0};
    size_t unit = 0;
    if (!unit_of(reference.offset(), &unit)) return false;
    reference.temporary = unit;
    references.push_back(reference);
    first[unit] = std::min(first[unit], position);
    last[unit] = std::max(last[unit], position);
    return true;
  };
  // A backward branch to a place not known here makes the whole code before
  // it a loop.
  auto branch_to = [&](size_t position, std::optional<size_t> target) {
    if (!target.has_value()) loops.emplace_back(0, position);
    else if (*target <= position) loops.emplace_back(*target, position);
  };
  auto label_of = [&](const symbol_t* sym) -> std::optional<size_t> {
    auto at = symbol_at.find(sym);
    // A label outside the statement: the branch leaves it.
    if (at == symbol_at.end()) return SIZE_MAX;
    return at->second;
  };

  // The target of a branch by a count of instructions.
  size_t counted = 0;
  auto literal_target = [&](int32_t distance) -> std::optional<size_t> {
    const int64_t target = static_cast<int64_t>(counted) + distance;
    if (target < 0) return std::nullopt;
    if (target >= static_cast<int64_t>(counted_at.size())) return SIZE_MAX;
    return counted_at[static_cast<size_t>(target)];
  };

  size_t position = 0;
  for (ocode* oc = list; oc != nullptr; oc = oc->next, ++position) {
    const bool counts = ocode_counts_in_literal_branch(oc);
    int32_t distance = 0;
    if (ocode_literal_branch_distance(oc, &distance)) branch_to(position, literal_target(distance));
    if (counts) ++counted;
    if (oc->type == OC_INST) {
      inst* ins = oc->data.inst.ins;
      for (int i = 0; i < kInstOperands; ++i) {
        inst_operand& op = ins->operand[i];
        if (op.type != SYMBOL_OP || op.data.symbol.sym != pool) continue;
        // The address of a temporary: it may be reached anywhere.
        if (!s_names_byte(oc, i) || !note(oc, i, position)) return;
      }
      if ((is_unconditional_branch(oc) || is_conditional_branch(oc)) && ins->operand[0].type == SYMBOL_OP)
        branch_to(position, label_of(ins->operand[0].data.symbol.sym));
      continue;
    }
    if (oc->type < OC_BRANCH || oc->type > OC_BTFBC) continue;
    auto& branch = oc->data.branch;
    if ((oc->type == OC_BTFBS || oc->type == OC_BTFBC) && branch.data.src_type == SRC_SYM &&
        branch.data.reg == pool && !note(oc, -1, position))
      return;
    switch (branch.type) {
      case LABEL_BRANCH: {
        auto at = label_at.find(branch.data.label);
        branch_to(position, at != label_at.end() ? std::optional<size_t>(at->second) : std::optional<size_t>(SIZE_MAX));
        break;
      }
      case SYMBOL_BRANCH: branch_to(position, label_of(branch.data.sym)); break;
      case LITERAL_BRANCH: break;
      default: return;
    }
  }

  // Loops that overlap are one: a temporary named in one is in use through
  // all of it.
  std::sort(loops.begin(), loops.end());
  std::vector<std::pair<size_t, size_t>> regions;
  for (const auto& loop : loops) {
    if (!regions.empty() && loop.first <= regions.back().second)
      regions.back().second = std::max(regions.back().second, loop.second);
    else
      regions.push_back(loop);
  }
  auto region_around = [&regions](size_t at) -> const std::pair<size_t, size_t>* {
    auto after = std::upper_bound(regions.begin(), regions.end(), std::make_pair(at, SIZE_MAX));
    if (after == regions.begin()) return nullptr;
    --after;
    return at <= after->second ? &*after : nullptr;
  };
  for (size_t u = 0; u < units.size(); ++u) {
    if (first[u] == kNever) continue;
    if (const auto* region = region_around(first[u])) first[u] = region->first;
    if (const auto* region = region_around(last[u])) last[u] = std::max(last[u], region->second);
  }

  // Places in the order the temporaries come into use: each takes the
  // lowest bytes that no temporary still in use holds.
  std::vector<size_t> order;
  for (size_t u = 0; u < units.size(); ++u)
    if (first[u] != kNever) order.push_back(u);
  std::stable_sort(order.begin(), order.end(), [&first](size_t a, size_t b) { return first[a] < first[b]; });
  std::vector<uint32_t> place(units.size(), 0);
  std::vector<size_t> in_use;  // by place
  uint32_t need = 0;
  for (size_t u : order) {
    in_use.erase(std::remove_if(in_use.begin(), in_use.end(), [&](size_t v) { return last[v] < first[u]; }),
                 in_use.end());
    uint32_t at = 0;
    for (size_t v : in_use) {
      if (place[v] >= at + units[u].second) break;
      at = std::max(at, place[v] + units[v].second);
    }
    place[u] = at;
    in_use.insert(std::upper_bound(in_use.begin(), in_use.end(), u,
                                   [&place](size_t a, size_t b) { return place[a] < place[b]; }),
                  u);
    need = std::max(need, at + units[u].second);
  }
  for (const pool_reference& r : references)
    r.set_offset(static_cast<int32_t>(place[r.temporary] + (static_cast<uint32_t>(r.offset()) - units[r.temporary].first)));
  s_current().next_off = need;
}

namespace {

bool s_is_call(const ocode* oc) {
  if (oc->type != OC_INST) return false;
  const int op = oc->data.inst.ins->opcode;
  return op == CALL || op == CALLW || op == RCALL;
}

}  // namespace

ocode* tmp_save_and_restore(ocode* list) {
  if (list == nullptr) return nullptr;
  symbol_t* pool = tmp_get_sym();
  LiveSet live{};
  ocode* head = list;
  ocode* last = list;
  while (last->next != nullptr) last = last->next;
  // A pop marker whose set is not known yet. What a call returns in the
  // call block (an aggregate) is copied out before the block is popped, so
  // between the call and the pop marker stand writes of the result's
  // destination: the bytes saved and restored are those live where the call
  // returns, which a byte written there is not, or the restore would write
  // the old value over the result.
  ocode* pending_pop = nullptr;
  auto resolve_pop = [&] {
    if (pending_pop == nullptr) return;
    ocode* pops = s_pop_temps(live, pool, pending_pop->line, pending_pop->file);
    s_popped_temps.push_back(live);
    head = s_replace(head, pending_pop, pops);
    pending_pop = nullptr;
  };
  // Backward from the last instruction: what is read after a point and not
  // written whole before the read is live at that point.
  for (ocode* oc = s_first_word(last); oc != nullptr;) {
    ocode* prev = s_prev_oc(oc);
    switch (oc->type) {
      case OC_INST: {
        if (s_is_call(oc)) resolve_pop();
        int32_t offset = 0;
        if (pool != nullptr && s_get_inst_dst(oc, &offset) == pool) s_kill_temp(offset, live);
        if (pool != nullptr && s_get_inst_src(oc, &offset) == pool) s_gen_temp(offset, live);
        break;
      }
      case OC_POPTEMPS: {
        resolve_pop();
        pending_pop = oc;
        break;
      }
      case OC_PUSHTEMPS: {
        resolve_pop();
        if (s_popped_temps.empty()) _assert("s_popped_temps_index > 0", "genzutmp", __LINE__);
        ocode* pushes = s_push_temps(s_popped_temps.back(), pool, oc->line, oc->file);
        s_popped_temps.pop_back();
        head = s_replace(head, oc, pushes);
        break;
      }
      default: break;
    }
    oc = prev;
  }
  resolve_pop();
  return head;
}
