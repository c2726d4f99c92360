#pragma once
// The optimizer's global data-flow analysis over the blocks of one
// function: growable bit sets of reference numbers, the definition and use
// references of every instruction, reaching definitions and def-use chains.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "compiler/optimize/optzu.h"

struct type_t;

// A set of reference numbers: member i is bit i mod 32 of word i / 32.
// Words beyond the array count as zero.
struct bitset {
  std::vector<uint32_t> bits;
};

enum reference_type { SYM_REF = 0, CC_REF = 1, PTR_REF = 2, CALL_REF = 3 };

// STATUS flag numbers.
enum status_flag { FLAG_C = 0, FLAG_DC = 1, FLAG_Z = 2, FLAG_OV = 3, FLAG_N = 4 };

struct reference;

struct chain_node {
  reference* def;
  chain_node* next;
};

// One definition or use.
struct reference {
  int type;  // reference_type
  basic_block* block;
  ocode* oc;
  symbol_t* sym;   // SYM_REF
  int flag;        // CC_REF
  int32_t offset;  // SYM_REF
  chain_node* chain;     // uses: the definitions that reach the use
  reference* next_use;   // uses: the instruction's next (older) use
};

// All references of one kind of analysis (definitions or uses).
struct bitset_map {
  uint32_t count = 0;
  std::vector<reference*> ref;
  bitset flags[5];
  bitset pointers;
  bitset calls;
  std::map<std::pair<const symbol_t*, int32_t>, bitset> symref_map;
};

bitset* alloc_bitset();
bitset* s_copy_bitset(const bitset* s);
void s_set_bit(bitset* s, uint32_t i);
bool s_test_bit(const bitset* s, uint32_t i);
void s_complement_bitset(bitset* s, uint32_t n);
void s_union_bitsets(bitset* a, const bitset* b);
void s_intersect_bitsets(bitset* a, const bitset* b);
void s_intersect_not_bitsets(bitset* a, const bitset* b);
void free_bitset(bitset* s);

// The set stored under a key, or null.
const bitset* symref_btree_find(const bitset_map* map, const symbol_t* sym, int32_t offset);
void free_bitset_map(bitset_map* map);

bitset_map* opt_bitmap_defs(basic_block* blocks);
bitset_map* opt_bitmap_uses(basic_block* blocks);
void opt_reaching_defs(basic_block* blocks, bitset_map* defs);
void opt_build_chains(bitset_map* defs, bitset_map* uses);

// Dead code removal over the blocks, with the maps and chains above.
int opt_dead_code_removal(const type_t* return_type, basic_block* blocks, bitset_map* defs, bitset_map* uses);

// Releases every block's data-flow sets and every ocode's data-flow fields.
void opt_free_dataflow(basic_block* blocks);
