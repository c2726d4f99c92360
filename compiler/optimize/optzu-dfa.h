#pragma once
// The optimizer's data-flow facts over the blocks of one function: the
// definition and use references of every instruction, each definition with
// the key (register byte, flag, memory through a pointer, call) that it
// writes, for dead code removal.

#include <bit>
#include <cstdint>
#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "compiler/optimize/optzu.h"

struct type_t;

enum reference_type { SYM_REF = 0, CC_REF = 1, PTR_REF = 2, CALL_REF = 3 };

// STATUS flag numbers.
enum status_flag { FLAG_C = 0, FLAG_DC = 1, FLAG_Z = 2, FLAG_OV = 3, FLAG_N = 4 };

// Keys of what a definition writes: the five flags, memory through a
// pointer, the effects of a call, then one key per register byte
// (symbol and offset) in the order of its first definition.
constexpr uint32_t KEY_POINTER = 5;
constexpr uint32_t KEY_CALL = 6;
constexpr uint32_t KEY_FIRST_SYMREF = 7;

// One definition or use. A long function has a few of these an
// instruction in each of two maps, so a reference holds only what the
// analysis reads: the register byte of a SYM_REF is its key, and the map
// gives the symbol and offset of a key. A map holds the references of each
// instruction next to each other, in the order of the instructions.
struct reference {
  uint8_t type;    // reference_type
  uint8_t flag;    // CC_REF: a status_flag
  uint32_t key;    // what the definition writes, or the use reads (a key of its map)
  ocode* oc;
};
static_assert(sizeof(reference) == 16, "a reference is two words");

// All references of one kind of analysis (definitions or uses), in the
// order of the instructions.
struct reference_map {
  uint32_t count = 0;
  std::map<std::pair<const symbol_t*, int32_t>, uint32_t> symref_key;
  // The register byte of each key from KEY_FIRST_SYMREF on.
  std::vector<std::pair<const symbol_t*, int32_t>> symref_of_key;
  // The references themselves, taken in blocks: a long function has
  // several references an instruction, which one allocation each made
  // slow and large. They live as long as the map, and a reference keeps
  // its address. The blocks hold them in the order they were made, so
  // that the i-th reference is found from i alone, without a table of
  // pointers (8 bytes a reference, doubled while such a table grows).
  std::vector<std::unique_ptr<reference[]>> blocks;
  std::size_t used_in_last_block = 0;
  // Blocks grow from a few dozen references (most functions are short) to a
  // few thousand: 64, 128, ... 4096, then 4096 each.
  static constexpr std::size_t kFirstBlockRefs = 64;
  static constexpr std::size_t kGrowingBlocks = 6;  // blocks 0 .. 5 double
  static constexpr std::size_t kLastBlockRefs = kFirstBlockRefs << kGrowingBlocks;
  // References in the doubling blocks 0 .. 5 together.
  static constexpr std::size_t kGrowingRefs = kFirstBlockRefs * ((std::size_t{1} << kGrowingBlocks) - 1);

  reference* new_reference();
  // The i-th reference made, i < count.
  reference* at(uint32_t i) const {
    if (i < kGrowingRefs) {
      // Block k starts at kFirstBlockRefs * (2^k - 1).
      const std::size_t k = static_cast<std::size_t>(std::bit_width(i / kFirstBlockRefs + 1)) - 1;
      return &blocks[k][i - kFirstBlockRefs * ((std::size_t{1} << k) - 1)];
    }
    const std::size_t past = i - kGrowingRefs;
    return &blocks[kGrowingBlocks + past / kLastBlockRefs][past % kLastBlockRefs];
  }
  // The register byte of a SYM_REF.
  const symbol_t* sym(const reference* r) const { return symref_of_key[r->key - KEY_FIRST_SYMREF].first; }
  int32_t offset(const reference* r) const { return symref_of_key[r->key - KEY_FIRST_SYMREF].second; }
};

// The key of a register byte, or -1 when nothing defines it.
int64_t symref_key_find(const reference_map* map, const symbol_t* sym, int32_t offset);

reference_map* opt_bitmap_defs(basic_block* blocks);
reference_map* opt_bitmap_uses(basic_block* blocks);
void free_reference_map(reference_map* map);

// Dead code removal over the blocks, with the maps above: keeps what
// matters by itself and every definition that reaches a use of what is
// kept; returns 1 when it removed an instruction.
int opt_dead_code_removal(const type_t* return_type, basic_block* blocks, reference_map* defs, reference_map* uses);

