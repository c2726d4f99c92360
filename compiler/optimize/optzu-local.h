#pragma once
// Operand and register helpers of the optimizer's local passes (copy
// propagation, redundant store elimination, the data-flow builders).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "compiler/codegen/ocode.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/optregs.h"
#include "compiler/optimize/optzu-internal.h"
#include "compiler/optimize/optzu.h"

inline bool opt_is_volatile(const symbol_t* sym) {
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr &&
         sym->data.var.type->is_volatile;
}

// Byte `offset` of `sym` is part of a volatile object: the variable is
// volatile, or the byte lies in a member (of any depth, or in an element of
// an array of them) declared volatile in a structure that is not.
bool opt_is_volatile_byte(const symbol_t* sym, long offset);

// The code generator's own registers that change behind the passes' back
// (the stepping and indirect registers, the table pointer and latch, the
// program counter's bytes, the stack pointer) have volatile types, so that
// no fact about them is kept; their reads are the generated code's own
// scratch work, not accesses the program makes. (A statement of the
// program that names one of them carries the keep mark instead: the
// selector counts such a read as one the optimizer cannot see.)
inline bool opt_is_volatile_register(const symbol_t* sym) {
  return opt_is_volatile(sym) && gen_is_volatile_register(sym);
}

// A volatile object that the program declares (a variable, a special
// function register): every read and write of it that the source makes
// stays.
inline bool opt_is_volatile_object(const symbol_t* sym) {
  return opt_is_volatile(sym) && !opt_is_volatile_register(sym);
}

// Byte `offset` of a volatile object that the program declares.
inline bool opt_is_volatile_object_byte(const symbol_t* sym, long offset) {
  return opt_is_volatile_byte(sym, offset) && !opt_is_volatile_register(sym);
}

// A bit-test branch pseudo-instruction whose test reads a volatile object
// that the program declares: the read stays, whichever way the branch goes.
bool opt_is_volatile_test(const ocode* oc);

inline bool opt_is_near(const symbol_t* sym) {
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr &&
         sym->data.var.type->range == NEAR_RANGE;
}

// n for POSTINCn, POSTDECn and PREINCn (the registers whose access steps
// FSRn), else -1.
inline int opt_stepping_fsr(const symbol_t* sym) {
  if (sym == nullptr) return -1;
  if (sym == POSTINC0sym || sym == POSTDEC0sym || sym == PREINC0sym) return 0;
  if (sym == POSTINC1sym || sym == POSTDEC1sym || sym == PREINC1sym) return 1;
  if (sym == POSTINC2sym || sym == POSTDEC2sym || sym == PREINC2sym) return 2;
  return -1;
}

// The fifteen registers that reach memory through an FSR.
inline bool opt_is_indirect_register(const symbol_t* sym) {
  return sym != nullptr &&
         (opt_stepping_fsr(sym) >= 0 || sym == INDF0sym || sym == INDF1sym || sym == INDF2sym || sym == PLUSW0sym ||
          sym == PLUSW1sym || sym == PLUSW2sym);
}

inline symbol_t* opt_fsr_low(int n) { return n == 0 ? FSR0Lsym : n == 1 ? FSR1Lsym : FSR2Lsym; }
inline symbol_t* opt_fsr_high(int n) { return n == 0 ? FSR0Hsym : n == 1 ? FSR1Hsym : FSR2Hsym; }
inline symbol_t* opt_indf(int n) { return n == 0 ? INDF0sym : n == 1 ? INDF1sym : INDF2sym; }

// The second word that follows `oc` inside the block, or `oc` itself when
// there is none.
inline ocode* opt_skip_word2(ocode* oc, const basic_block* block) {
  if (oc == block->eblock) return oc;
  ocode* w = oc->next;
  if (w != nullptr && w->type == OC_INST && w->data.inst.ins->opcode == WORD2) return w;
  return oc;
}

// The destination operand (0 W, 1 the register) of a byte-oriented form;
// it must be a literal.
inline int opt_destination(const inst* ins) {
  OPT_REQUIRE(ins->operand[1].type == LITERAL_OP, "d is a literal");
  return ins->operand[1].data.literal != 0 ? 1 : 0;
}

// The local passes keep sets of facts about register bytes. In the helpers
// below, `forget(sym, offset)` drops every fact of a set that mentions byte
// `offset` of `sym`, and `set.clear()` drops them all.

// A read through POSTINCn, POSTDECn or PREINCn steps FSRn.
template <class Forget>
void opt_forget_stepped_fsr(const symbol_t* sym, Forget&& forget) {
  const int n = opt_stepping_fsr(sym);
  if (n < 0) return;
  forget(opt_fsr_low(n), 0);
  forget(opt_fsr_low(n), 1);
  forget(opt_fsr_high(n), 0);
}

// A write through FSR0 may land on any byte; any other indirect write steps
// its FSR as a read does.
template <class Set, class Forget>
void opt_forget_written_indirection(Set& set, const symbol_t* sym, Forget&& forget) {
  if (sym == INDF0sym || sym == POSTINC0sym || sym == POSTDEC0sym || sym == PREINC0sym || sym == PLUSW0sym) {
    set.clear();
    return;
  }
  opt_forget_stepped_fsr(sym, forget);
}

// ADDFSR, SUBFSR and LFSR change FSRn (the literal operand `f`) and so what
// INDFn reads.
template <class Forget>
void opt_forget_fsr(const inst_operand& f, Forget&& forget) {
  OPT_REQUIRE(f.type == LITERAL_OP && f.data.literal >= 0 && f.data.literal <= 2, "fsr <= 2");
  const int n = f.data.literal;
  forget(opt_fsr_low(n), 0);
  forget(opt_fsr_high(n), 0);
  forget(opt_fsr_low(n), 1);
  forget(opt_indf(n), 0);
}

// The registers that the instructions without a register operand to track
// change (literal arithmetic, multiplies, the stack, ADDFSR and SUBFSR, table
// reads and writes); false for any other opcode.
template <class Forget>
bool opt_forget_implicit(int opcode, const inst_operand& f, Forget&& forget) {
  switch (opcode) {
    case ADDLW: case ANDLW: case DAW: case IORLW: case SUBLW: case XORLW:
      forget(STATUSsym, 0);
      forget(WREGsym, 0);
      return true;
    case MULLW: case MULWF:
      forget(PRODLsym, 0);
      forget(PRODLsym, 1);
      return true;
    case PUSH: case POP:
      forget(TOSsym, 0);
      forget(TOSsym, 1);
      forget(TOSsym, 2);
      forget(STKPTRsym, 0);
      return true;
    case PUSHL:
      forget(FSR2Lsym, 0);
      forget(FSR2Hsym, 0);
      forget(FSR2Lsym, 1);
      forget(INDF2sym, 0);
      return true;
    case ADDFSR: case SUBFSR:
      opt_forget_fsr(f, forget);
      return true;
    case TBLRD:
      forget(TABLATsym, 0);
      return true;
    case TBLRDPOSTDEC: case TBLRDPOSTINC: case TBLRDPREINC:
    case TBLWTPOSTDEC: case TBLWTPOSTINC: case TBLWTPREINC:
      forget(TBLPTRLsym, 0);
      forget(TBLPTRHsym, 0);
      forget(TBLPTRUsym, 0);
      forget(TBLPTRLsym, 1);
      forget(TBLPTRLsym, 2);
      forget(TBLPTRHsym, 1);
      if (opcode == TBLRDPOSTDEC || opcode == TBLRDPOSTINC || opcode == TBLRDPREINC) forget(TABLATsym, 0);
      return true;
    default:
      return false;
  }
}

// The position of each block of a list of blocks, found by its number: the
// numbers of a function's blocks are distinct and lie close together, so a
// table by number serves where a hash table of thousands of blocks would
// cost an allocation each. Blocks whose numbers are not so are found in a
// sorted table instead.
class block_numbers {
 public:
  explicit block_numbers(const std::vector<basic_block*>& blocks) : blocks_(blocks) {
    if (blocks.empty()) return;
    int32_t low = blocks[0]->id, high = blocks[0]->id;
    for (const basic_block* b : blocks) {
      low = std::min(low, b->id);
      high = std::max(high, b->id);
    }
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
    if (span <= 4 * static_cast<uint64_t>(blocks.size()) + 64) {
      low_ = low;
      by_id_.assign(span, kNone);
      for (size_t i = 0; i < blocks.size(); ++i) {
        size_t& at = by_id_[static_cast<size_t>(blocks[i]->id - low)];
        if (at != kNone) {
          by_id_.clear();
          break;
        }
        at = i;
      }
    }
    if (by_id_.empty()) {
      for (size_t i = 0; i < blocks.size(); ++i) sorted_.emplace_back(blocks[i], i);
      std::sort(sorted_.begin(), sorted_.end(), s_by_address);
    }
  }

  // The position of `b`, which must be one of the blocks.
  size_t at(const basic_block* b) const {
    size_t i = kNone;
    if (!by_id_.empty()) {
      const int64_t slot = static_cast<int64_t>(b->id) - low_;
      if (slot >= 0 && static_cast<uint64_t>(slot) < by_id_.size()) i = by_id_[static_cast<size_t>(slot)];
    } else {
      auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<const basic_block*, size_t>(b, 0),
                                 s_by_address);
      if (it != sorted_.end() && it->first == b) i = it->second;
    }
    OPT_REQUIRE(i != kNone && blocks_[i] == b, "block in the list");
    return i;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  static bool s_by_address(const std::pair<const basic_block*, size_t>& a,
                           const std::pair<const basic_block*, size_t>& b) {
    return std::less<const basic_block*>()(a.first, b.first);
  }

  const std::vector<basic_block*>& blocks_;
  int32_t low_ = 0;
  std::vector<size_t> by_id_;
  std::vector<std::pair<const basic_block*, size_t>> sorted_;
};
