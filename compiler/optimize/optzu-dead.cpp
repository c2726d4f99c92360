// Dead code removal: marks the instructions that matter by themselves and
// those whose results reach them through the def-use chains, and removes
// every other instruction of the function.

#include <cstring>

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

int s_is_def_essential(const type_t* return_type, const reference* def) {
  switch (def->type) {
    case CC_REF: return 0;
    case PTR_REF:
    case CALL_REF: return 1;
    default: break;
  }
  const symbol_t* sym = def->sym;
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

}  // namespace

int opt_dead_code_removal(const type_t* return_type, basic_block* blocks, bitset_map* defs, bitset_map* uses) {
  (void)uses;
  basic_block* exit_block = blocks;
  while (exit_block->next != nullptr) exit_block = exit_block->next;

  // Definitions that reach the end and are seen from outside the function.
  if (exit_block->reach_in != nullptr) {
    for (uint32_t i = 0; i < defs->count; ++i)
      if (s_test_bit(exit_block->reach_in, i) && s_is_def_essential(return_type, defs->ref[i]))
        s_mark_essential(defs->ref[i]->oc);
  }
  for (uint32_t i = 0; i < defs->count; ++i) {
    const reference* d = defs->ref[i];
    if (d->type == SYM_REF && opt_is_volatile(d->sym)) s_mark_essential(d->oc);
  }
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) {
      if (is_call(oc) || is_rcall(oc) || is_callw(oc)) {
        s_mark_essential(oc);
      } else if (oc->type == OC_INST) {
        const int op = oc->data.inst.ins->opcode;
        if (op == TBLWT || op == TBLWTPOSTDEC || op == TBLWTPOSTINC || op == TBLWTPREINC) s_mark_essential(oc);
      }
    }
    ocode* end = b->eblock;
    if (is_branch_pseudo_inst(end) || is_skip_conditional(end) || is_return(end)) s_mark_essential(end);
  }

  // The work list starts with the last essential instruction of the function.
  worklist_item* head = nullptr;
  std::vector<worklist_item*> items;
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) {
      if (!(oc->marks & MARK_ESSENTIAL)) continue;
      worklist_item* item = opt_new<worklist_item>();
      items.push_back(item);
      item->block = b;
      item->oc = oc;
      item->next = head;
      head = item;
    }
  }
  for (worklist_item* item = head; item != nullptr; item = item->next) {
    item->oc->marks |= MARK_PROCESSED;
    for (reference* u = item->oc->uses; u != nullptr; u = u->next_use) {
      for (chain_node* c = u->chain; c != nullptr; c = c->next) {
        ocode* d = c->def->oc;
        s_mark_essential(d);
        if (d->marks & MARK_PROCESSED) continue;
        worklist_item* added = opt_new<worklist_item>();
        items.push_back(added);
        added->block = c->def->block;
        added->oc = d;
        added->next = item->next;
        item->next = added;
      }
    }
  }
  for (worklist_item* item : items) delete item;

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
