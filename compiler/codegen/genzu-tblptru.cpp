// The upper byte of the table pointer around near program-memory accesses.
//
// A near access loads TBLPTRL and TBLPTRH only, so it reads the right byte
// only while TBLPTRU is 0. A far access leaves TBLPTRU at the upper byte of
// its address. The conventions that keep the two apart:
//
// - Small memory model: TBLPTRU is 0 at every function entry and return,
//   at every call and at every near access. A function that loads TBLPTRU
//   clears it again before the first of these that follows on any path.
//   A callee returns with TBLPTRU 0.
// - Large memory model: every default access is far, so TBLPTRU may hold
//   anything on entry and after a call; a near access clears it first.
// - An interrupt function may strike in the middle of a far access, so on
//   its entry TBLPTRU may hold anything; its near accesses and calls clear
//   it first. Because that changes TBLPTRU, the context saving keeps the
//   interrupted program's TBLPTRU for it.
//
// The pass works on a function's finished body: a forward data-flow over
// its instructions (labels, branches by symbol and by literal distance,
// skips) finds where TBLPTRU may be other than 0, and a CLRF TBLPTRU goes in
// before each near access, call or return reached so. Code that no far
// access, call or interrupt entry precedes is left as it is. In-line
// assembly is left as it is: what it writes into TBLPTRU counts, but the
// pass adds nothing inside it.

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/front/cmdline.h"

namespace {

bool s_opcode_in(int opcode, std::initializer_list<int> set) {
  for (int o : set)
    if (o == opcode) return true;
  return false;
}

int s_opcode(const ocode* oc) { return oc->type == OC_INST ? oc->data.inst.ins->opcode : -1; }

bool s_is_pseudo_branch(const ocode* oc) { return oc->type >= OC_BRANCH && oc->type <= OC_BTFBC; }


bool s_is_table_op(int opcode) {
  return s_opcode_in(opcode, {TBLRD, TBLRDPOSTINC, TBLRDPOSTDEC, TBLRDPREINC, TBLWT, TBLWTPOSTINC, TBLWTPOSTDEC,
                              TBLWTPREINC});
}

bool s_is_inline(const ocode* oc) { return oc->type == OC_INST && oc->data.inst.ins->is_inline_asm; }

// The byte of TBLPTR (0 low, 1 high, 2 upper) that an operand names, or -1.
int s_tblptr_byte(const inst_operand& op) {
  if (op.type == SYMBOL_OP) {
    const symbol_t* sym = op.data.symbol.sym;
    int base = -1;
    if (sym == TBLPTRsym || sym == TBLPTRLsym) base = 0;
    else if (sym == TBLPTRHsym) base = 1;
    else if (sym == TBLPTRUsym) base = 2;
    if (base < 0) return -1;
    const int32_t byte = base + op.data.symbol.offset;
    return byte >= 0 && byte <= 2 ? static_cast<int>(byte) : -1;
  }
  // In-line assembly may name the registers by address.
  if (op.type == LITERAL_OP && op.data.literal >= 0xFF6 && op.data.literal <= 0xFF8)
    return static_cast<int>(op.data.literal - 0xFF6);
  return -1;
}

// A computed jump: an instruction that writes PCL.
bool s_writes_pcl(const ocode* oc) {
  if (oc->type != OC_INST) return false;
  const inst* ins = oc->data.inst.ins;
  auto names_pcl = [](const inst_operand& op) {
    return (op.type == SYMBOL_OP && op.data.symbol.sym == PCLsym && op.data.symbol.offset == 0) ||
           (op.type == LITERAL_OP && op.data.literal == 0xFF9);
  };
  if (ins->opcode == MOVFF || ins->opcode == MOVSF)
    return oc->next != nullptr && oc->next->type == OC_INST && names_pcl(oc->next->data.inst.ins->operand[0]);
  if (s_opcode_in(ins->opcode, {MOVWF, CLRF, SETF, NEGF, BCF, BSF, BTG})) return names_pcl(ins->operand[0]);
  if (s_opcode_in(ins->opcode, {ADDWF, ADDWFC, ANDWF, COMF, DECF, INCF, IORWF, RLCF, RLNCF, RRCF, RRNCF, SUBFWB,
                                SUBWF, SUBWFB, SWAPF, XORWF, MOVF}))
    return names_pcl(ins->operand[0]) && ins->operand[1].type == LITERAL_OP && ins->operand[1].data.literal == 1;
  return false;
}

bool s_calls_library(const inst* ins) {
  if (ins->operand[0].type != SYMBOL_OP) return false;
  const symbol_t* callee = ins->operand[0].data.symbol.sym;
  if (codegen_variant.is_library_routine != nullptr) return codegen_variant.is_library_routine(callee);
  return s_is_math_symbol(callee) != 0;
}

// What a TBLPTRU of other than 0 may reach, and how the address that the
// next table access uses was formed since the last one.
struct State {
  bool reached = false;
  bool dirty = false;     // TBLPTRU may be other than 0
  bool near_load = false; // TBLPTRL or TBLPTRH was loaded anew
  bool upper = false;     // TBLPTRU was written
  bool join(const State& o) {
    const State before = *this;
    reached |= o.reached;
    dirty |= o.dirty;
    near_load |= o.near_load;
    upper |= o.upper;
    return before.reached != reached || before.dirty != dirty || before.near_load != near_load ||
           before.upper != upper;
  }
};

// What one node asks of TBLPTRU.
enum class Need { None, NearAccess, Call, Exit };

class Pass {
 public:
  Pass(ocode* body, bool interrupt) : interrupt_(interrupt), large_(memory_model != 0) {
    for (ocode* oc = body; oc != nullptr; oc = oc->next) {
      if (oc->type == OC_LABEL) labels_.emplace_back(oc, nodes_.size());
      nodes_.push_back(oc);
    }
    std::sort(labels_.begin(), labels_.end(), s_by_address);
  }

  // The body with the clears in; its first node may be a new one.
  ocode* run(ocode* body) {
    if (nodes_.empty()) return body;
    solve();
    std::vector<size_t> before;  // insert a clear before these nodes
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (in_[i].reached && in_[i].dirty && need(i) != Need::None) before.push_back(placed(i));
    const bool at_end = end_.reached && end_.dirty && !interrupt_ && !large_;
    if (before.empty() && !at_end) return body;

    std::vector<bool> done(nodes_.size(), false);
    for (size_t i : before) {
      if (done[i]) continue;
      done[i] = true;
      ocode* at = nodes_[i];
      ocode* clear = objInst(izu_CLRF(TBLPTRLsym, 2), at->line, at->file);
      clear->prev = at->prev;
      clear->next = at;
      if (at->prev != nullptr) at->prev->next = clear;
      else body = clear;
      at->prev = clear;
    }
    if (at_end) {
      ocode* last = nodes_.back();
      body = objAppend(body, objInst(izu_CLRF(TBLPTRLsym, 2), last->line, last->file));
    }
    return body;
  }

 private:
  Need need(size_t i) const {
    const ocode* oc = nodes_[i];
    if (oc->type != OC_INST || s_is_inline(oc)) return Need::None;
    const inst* ins = oc->data.inst.ins;
    if (s_is_table_op(ins->opcode)) return in_[i].near_load && !in_[i].upper ? Need::NearAccess : Need::None;
    if (!large_ && call_kind(i) == Callee::Code) return Need::Call;
    if (!large_ && !interrupt_ && is_return(oc)) return Need::Exit;
    return Need::None;
  }

  enum class Callee { None, Library, Code };
  Callee call_kind(size_t i) const {
    const ocode* oc = nodes_[i];
    if (oc->type != OC_INST) return Callee::None;
    const inst* ins = oc->data.inst.ins;
    if (ins->opcode == CALLW) return Callee::Code;
    if (ins->opcode == CALL || ins->opcode == RCALL) return s_calls_library(ins) ? Callee::Library : Callee::Code;
    if ((ins->opcode == GOTO || ins->opcode == BRA) && target_symbol_outside(ins->operand[0])) return Callee::Code;
    return Callee::None;
  }

  bool target_symbol_outside(const inst_operand& op) const {
    return op.type == SYMBOL_OP && label_index(op.data.symbol.sym) < 0;
  }

  long label_index(const symbol_t* sym) const {
    const ocode* label = sym != nullptr ? sym_label_ocode(sym) : nullptr;
    return label == nullptr ? -1 : node_index(label);
  }

  // The index of a node of the body, or -1. Branches go to labels, which
  // are looked up in their own short table; any other node is searched for.
  long node_index(const ocode* oc) const {
    if (oc == nullptr) return -1;
    if (oc->type != OC_LABEL) {
      for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i] == oc) return static_cast<long>(i);
      return -1;
    }
    auto it = std::lower_bound(labels_.begin(), labels_.end(), std::pair<const ocode*, size_t>(oc, 0), s_by_address);
    return it == labels_.end() || it->first != oc ? -1 : static_cast<long>(it->second);
  }

  // The node `distance` counted nodes from node i (0 is i itself), or -1.
  long counted(size_t i, long distance) const {
    long at = static_cast<long>(i);
    const long step = distance < 0 ? -1 : 1;
    for (long left = distance < 0 ? -distance : distance; left > 0;) {
      at += step;
      if (at < 0 || at >= static_cast<long>(nodes_.size())) return -1;
      if (ocode_counts_in_literal_branch(nodes_[static_cast<size_t>(at)])) --left;
    }
    return at;
  }

  // Where a branch goes: a node of the body, the end of the body (-2) or
  // nowhere known (-1).
  long branch_target(size_t i) const {
    const ocode* oc = nodes_[i];
    int32_t distance = 0;
    if (ocode_literal_branch_distance(oc, &distance)) return counted(i, distance);
    if (s_is_pseudo_branch(oc)) {
      if (oc->data.branch.type == SYMBOL_BRANCH) return label_index(oc->data.branch.data.sym);
      if (oc->data.branch.type == LABEL_BRANCH) return node_index(oc->data.branch.data.label);
      return -1;
    }
    const inst_operand& op = oc->data.inst.ins->operand[0];
    return op.type == SYMBOL_OP ? label_index(op.data.symbol.sym) : -1;
  }

  // The next counted node after node i and its second word, as a skip
  // passes over it.
  size_t after_skipped(size_t i) const {
    size_t at = i + 1;
    while (at < nodes_.size() && !ocode_counts_in_literal_branch(nodes_[at])) ++at;
    ++at;
    while (at < nodes_.size() && s_opcode(nodes_[at]) == WORD2) ++at;
    return at;
  }

  // The state after node i, given the state before it.
  State transfer(size_t i, State s) const {
    const ocode* oc = nodes_[i];
    if (oc->type != OC_INST) return s;
    const inst* ins = oc->data.inst.ins;
    const int op = ins->opcode;
    if (s_is_table_op(op)) {
      if (need(i) == Need::NearAccess) s.dirty = false;
      s.near_load = s.upper = false;
      return s;
    }
    switch (call_kind(i)) {
      case Callee::Library: return s;
      case Callee::Code:
        s.dirty = large_;
        s.near_load = s.upper = false;
        return s;
      case Callee::None: break;
    }
    int byte = -1;
    bool fresh = false;
    bool clear = false;
    if (op == MOVFF || op == MOVSF) {
      if (oc->next != nullptr && s_opcode(oc->next) == WORD2) byte = s_tblptr_byte(oc->next->data.inst.ins->operand[0]);
      fresh = true;
    } else if (s_opcode_in(op, {MOVWF, CLRF, SETF})) {
      byte = s_tblptr_byte(ins->operand[0]);
      fresh = true;
      clear = op == CLRF;
    } else if (s_opcode_in(op, {NEGF, BCF, BSF, BTG})) {
      byte = s_tblptr_byte(ins->operand[0]);
    } else if (s_opcode_in(op, {ADDWF, ADDWFC, ANDWF, COMF, DCFSNZ, DECF, DECFSZ, INCF, INCFSZ, INFSNZ, IORWF, MOVF,
                                RLCF, RLNCF, RRCF, RRNCF, SUBFWB, SUBWF, SUBWFB, SWAPF, XORWF})) {
      if (ins->operand[1].type == LITERAL_OP && ins->operand[1].data.literal == 1)
        byte = s_tblptr_byte(ins->operand[0]);
    }
    if (byte == 2) {
      s.dirty = !clear;
      s.upper = true;
    } else if (byte >= 0 && fresh) {
      s.near_load = true;
    }
    return s;
  }

  void solve() {
    in_.assign(nodes_.size(), State{});
    in_[0].reached = true;
    in_[0].dirty = interrupt_ || large_;
    std::vector<size_t> labels;
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i]->type == OC_LABEL) labels.push_back(i);
    std::vector<size_t> work{0};
    std::vector<bool> queued(nodes_.size(), false);
    queued[0] = true;
    auto reach = [&](long to, const State& s) {
      if (to == static_cast<long>(nodes_.size())) {
        end_.join(s);
        return;
      }
      if (to < 0 || to > static_cast<long>(nodes_.size())) return;
      const size_t t = static_cast<size_t>(to);
      if (in_[t].join(s) && !queued[t]) {
        queued[t] = true;
        work.push_back(t);
      }
    };
    while (!work.empty()) {
      const size_t i = work.back();
      work.pop_back();
      queued[i] = false;
      const State out = transfer(i, in_[i]);
      const ocode* oc = nodes_[i];
      const long next = static_cast<long>(i) + 1;
      if (s_writes_pcl(oc)) {
        // A computed jump may go to any label.
        for (size_t l : labels) reach(static_cast<long>(l), out);
        reach(next, out);
      } else if (is_unconditional_branch(oc)) {
        // A jump to another function leaves this one.
        if (call_kind(i) == Callee::None) reach(branch_target(i), out);
      } else if (is_conditional_branch(oc)) {
        reach(next, out);
        reach(branch_target(i), out);
      } else if (is_skip_conditional(oc)) {
        reach(next, out);
        reach(static_cast<long>(after_skipped(i)), out);
      } else if (oc->type == OC_INST && is_return(oc)) {
        // Leaves the function.
      } else {
        reach(next, out);
      }
    }
  }

  // Where a clear that node i needs goes in: before node i, unless that
  // would change what a literal branch distance counts, or put the clear
  // where a skip would pass over it; then before that branch or skip.
  size_t placed(size_t i) const {
    size_t at = i;
    for (bool moved = true; moved;) {
      moved = false;
      for (size_t b = 0; b < nodes_.size(); ++b) {
        int32_t distance = 0;
        if (!ocode_literal_branch_distance(nodes_[b], &distance)) continue;
        const long t = counted(b, distance);
        if (t < 0) continue;
        const long x = static_cast<long>(at);
        const long bl = static_cast<long>(b);
        if ((t > bl && x > bl && x < t) || (t <= bl && x > t && x <= bl)) {
          at = t > bl ? b : static_cast<size_t>(t);
          moved = true;
        }
      }
      size_t prev = at;
      while (prev > 0 && !ocode_counts_in_literal_branch(nodes_[prev - 1])) --prev;
      if (prev > 0 && is_skip_conditional(nodes_[prev - 1])) {
        at = prev - 1;
        moved = true;
      }
    }
    return at;
  }

  bool interrupt_;
  bool large_;
  std::vector<ocode*> nodes_;
  static bool s_by_address(const std::pair<const ocode*, size_t>& a, const std::pair<const ocode*, size_t>& b) {
    return std::less<const ocode*>()(a.first, b.first);
  }

  std::vector<std::pair<const ocode*, size_t>> labels_;  // the labels' indexes, by address
  std::vector<State> in_;
  State end_;
};

}  // namespace

ocode* s_keep_tblptru(ocode* body, bool interrupt) {
  Pass pass(body, interrupt);
  return pass.run(body);
}
