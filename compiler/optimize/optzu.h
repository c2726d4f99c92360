#pragma once
// The optimizer of the output code: the entry points the driver and the
// pragma handler call, the optimizer's switches' companions, the placement
// knowledge it keeps on symbols, and the basic-block graph that its passes
// share.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compiler/codegen/ocode.h"

struct symbol_t;

// ---------------------------------------------------------------------------
// Entry points

// Records a #pragma varlocate placement; applied when optimize_assembly starts.
void opt_varlocate_bank(const char* name, int bank);
void opt_varlocate_section(const char* name, const char* section);

// Runs the optimizer over every code section of the module.
void optimize_assembly();

// Runs the passes over one function as soon as its code is made, so that
// the module's code is held optimised instead of as generated; `end` is the
// function's OC_EFUNCT, just appended to the list `*code` of its section.
// The function is left to optimize_assembly when the passes over it could
// read another function's code, or when they are off or dumped. The output
// is the same either way.
void optimize_function_early(ocode** code, ocode* end);

// The code generator's news of the code sections: `planned` before any
// code is made, for each section that functions will fill; `complete` once
// a section's last function is made. The passes over a section then run as
// soon as it and the sections before it are complete, so that the module's
// code is held as the object file needs it; what they add to the symbols
// is held until optimize_assembly, which adds it in the module's order.
struct section_t;
void optimize_section_planned(section_t* section);
void optimize_section_complete(section_t* section);

// Bits of a symbol's loc_flags: loc_section, loc_bank is valid.
inline constexpr unsigned LOC_SECTION_VALID = 1u << 0;
inline constexpr unsigned LOC_BANK_VALID = 1u << 1;

// ---------------------------------------------------------------------------
// Basic blocks of one function

struct basic_block;

// An element of a set of blocks; the head element is the set.
struct blockset {
  basic_block* node;
  blockset* prev;
  blockset* next;
};

// What is known about BSR (flags: bit 0 symbol, bit 1 section, bit 2 bank).
// With the symbol goes the offset of its selected byte, which tells the
// bank of an object that may span banks (compiler/codegen/genzubank.h).
struct bank_state {
  unsigned flags;
  symbol_t* symbol;
  int32_t offset;
  const char* section;
  int bank;
};

// What is known about W.
struct wreg_state {
  unsigned known;
  int32_t value;
};

struct basic_block {
  int32_t id;  // block number; the first member, as the output-code nodes expect
  ocode* bblock;
  ocode* eblock;
  int count;  // ocodes of the block, kept only by procedural abstraction
  int isImmutable;
  blockset* succ;
  blockset* pred;
  bank_state entry_bank, exit_bank;
  unsigned banking_done;
  wreg_state entry_wreg, exit_wreg;
  basic_block* next;
  basic_block* prev;
};

blockset* add_to_blockset(blockset* set, basic_block* block);

basic_block* s_calculate_basic_blocks(ocode* first, int* counter);
void s_add_adjacency(basic_block* from, basic_block* to);
void s_remove_adjacency(basic_block* from, basic_block* to);
int s_is_adjacency(const blockset* set, const basic_block* block);
ocode* s_get_branch_target(const ocode* branch);
ocode* s_get_real_instruction(ocode* oc);

// The first real instruction at or after each ocode of a list, found for all
// of them in one pass: many branches may reach one block through labels of
// their own in a row (one per case of a switch whose arms were merged, one
// per branch an earlier pass pointed at it), so walking from each target
// would cost the square of their number. It holds while nothing is added to
// the list and every instruction taken out is told to it (removed) first.
// An ocode is found by the index ocode_enumerate gave it, else through a
// map; one outside the list is walked from.
class real_instruction_index {
 public:
  explicit real_instruction_index(ocode* first);
  // As s_get_real_instruction.
  ocode* operator()(ocode* oc) const;
  // The ocode is about to leave the list.
  void removed(const ocode* oc);

 private:
  static constexpr size_t kOutside = static_cast<size_t>(-1);
  size_t position(const ocode* oc) const;
  std::vector<ocode*> nodes_;  // by position
  // By position: the position of the first real instruction at or after it
  // that may have been removed since (then look on past it); one past the
  // end: the end. Shortened as lookups pass removed ones.
  mutable std::vector<size_t> real_from_;
  std::vector<char> gone_;  // by position
  std::unordered_map<const ocode*, size_t> unnumbered_;  // when the indexes are not positions
};
void remove_instruction(ocode* oc);
void remove_instruction_from_block(basic_block* block, ocode* oc);
void s_remove_block(basic_block* block);
int s_can_remove_block(const basic_block* block);
void s_convert_block_branches(basic_block* blocks);
void s_free_blocks(basic_block* blocks);
void dumpBasicBlocks(basic_block* blocks);

// True for the eleven branch pseudo-ocodes OC_BRANCH .. OC_BTFBC.
inline bool is_branch_pseudo_inst(const ocode* oc) {
  return oc != nullptr && oc->type >= OC_BRANCH && oc->type <= OC_BTFBC;
}
inline bool is_conditional_branch_pseudo_inst(const ocode* oc) {
  return oc != nullptr && oc->type >= OC_BZ && oc->type <= OC_BTFBC;
}
// OC_EFUNCT, OC_INST and the branch pseudo-ocodes.
inline bool is_real_instruction(const ocode* oc) {
  return oc != nullptr && (oc->type == OC_EFUNCT || oc->type == OC_INST || is_branch_pseudo_inst(oc));
}
inline bool ocode_is_kept(const ocode* oc) { return (oc->flags & OCODE_KEEP) != 0; }
inline int ocode_opcode(const ocode* oc) {
  return oc != nullptr && oc->type == OC_INST && oc->data.inst.ins != nullptr ? oc->data.inst.ins->opcode : 0;
}

// ---------------------------------------------------------------------------
// Passes

// Branch resolution (start and end of the optimizer).
void s_convert_literal_branches(ocode* first);
ocode* s_find_literal_branch_target(ocode* branch);
void s_resolve_branches(ocode* first);
int s_max_distance_to_branch_target(ocode* oc);
int s_max_distance_to_branch_target(ocode* oc, int limit);  // exact up to `limit`, else above it
int s_max_instruction_size(const ocode* oc);
// Cuts a code section whose code passes what one section of an object file
// holds into pieces (OC_PIECE nodes at the cuts), once its branches are
// resolved; returns the list's first node.
ocode* optimize_cut_into_pieces(const section_t* scn, ocode* first);

// Local code improvements.
int s_peephole_optimizations(basic_block* block);
int s_post_process_peephole_optimizations(ocode* first);
int s_branch_optimizations(ocode* first);
int s_block_branch_optimizations(basic_block* blocks);
int s_unreachable_code_removal(basic_block* blocks);
int s_straighten(basic_block* blocks, int* counter);
int s_tail_merging(basic_block* blocks, int* counter);
int s_compare_instructions(const ocode* a, const ocode* b);

// Bank selection and W tracking.
void s_optimize_banking(basic_block* blocks);

// Register-name normalisation of operands.
void s_normalize_symref(symbol_t** sym, int32_t* offset);
// The run-time library's own registers that name one byte under several
// (symbol, offset) pairs: maps such a pair to its canonical one and gives
// true, else false. Null in the extended program; the non-extended program
// installs the access-RAM math library's mapping.
extern bool (*opt_normalize_library_symref)(symbol_t** sym, int32_t* offset);

// Procedural abstraction over the joined list of one code section.
int perform_procedural_abstraction(symbol_t* section_entry, ocode* first);

// Data-flow passes over the blocks of one function.
int opt_copy_propagation(basic_block* blocks);
int opt_redundant_store_elimination(basic_block* blocks);
