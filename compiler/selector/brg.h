#pragma once
// The instruction selector's shared records: the labelling state that the
// labeller attaches to every low-level tree node, the numbering of the
// grammar's nonterminals and rules, and the attribute frame through which
// rule actions hand locations, constants, labels and code to one another.
//
// The named nonterminal and rule constants are generated from the grammar's
// description files (brg_grammar.h in the build tree); this header only fixes
// the types and the limits that the records are sized by.

#include <cstdint>

struct symbol_t;
struct ocode;

// A nonterminal of the selector grammar, numbered from 1; 1 is `stmt`, the
// goal of every statement tree. 0 stands for none.
using brg_nonterminal = int;

// A rule of the selector grammar, numbered from 1 in grammar order; 0 stands
// for no rule.
using brg_rule = int;

// The grammar's size. Every state holds a cost and a rule field per
// nonterminal 1 .. BRG_NONTERMINAL_MAX (index 0 is never used): room for
// the larger of the two programs' grammars (134 nonterminals in the
// extended program's, 156 in the non-extended program's).
constexpr int BRG_NONTERMINAL_MAX = 156;
constexpr int BRG_RULE_MAX = 4393;

// The cost of a derivation: the sum of its rules' costs over the whole
// subtree, so it grows with the size of a statement's tree (a sum of a few
// hundred terms once passed 16 bits).
using brg_cost = std::int32_t;

// Cost of a nonterminal that the node cannot be derived as.
constexpr brg_cost BRG_NOT_DERIVABLE = 0x7fffffff;

// The cost of a rule: its own cost plus its leaves' costs, summed in 64
// bits and held just below BRG_NOT_DERIVABLE, so that a derivation stays a
// derivation however large its tree (trees whose costs reach the bound are
// no longer told apart by cost). A leaf that is not derivable makes the
// rule not derivable.
template <class... Leaves>
constexpr std::int64_t brg_cost_sum(std::int64_t own, Leaves... leaves) {
  if (((leaves >= BRG_NOT_DERIVABLE) || ...)) return BRG_NOT_DERIVABLE;
  const std::int64_t sum = (own + ... + static_cast<std::int64_t>(leaves));
  return sum >= BRG_NOT_DERIVABLE ? BRG_NOT_DERIVABLE - 1 : sum;
}

// The labelling state of one node. `_label` allocates it with std::calloc,
// sets every cost to BRG_NOT_DERIVABLE and every rule field to 0, and stores
// it in the node; the node owns it and releases it with std::free when the
// tree is freed. It is a plain record: no constructor, no destructor.
//
// cost[n]: the cheapest known cost of deriving the node as nonterminal n.
// rule[n]: the chosen rule for n as its local index, the position of the rule
// among the rules whose left-hand side is n (1 .. count, in ascending rule
// number); 0 when n is not derived. Whenever rule[n] > 0, cost[n] is the cost
// of that derivation and below BRG_NOT_DERIVABLE.
struct brg_state {
  brg_cost cost[BRG_NONTERMINAL_MAX + 1];
  std::uint16_t rule[BRG_NONTERMINAL_MAX + 1];
};

// Kinds of a general constant (GCNST.type).
constexpr std::int32_t GCNST_INTEGER = 0;
constexpr std::int32_t FLOAT_CONST = 1;
constexpr std::int32_t RELOC_CONST = 2;

// One frame of the reducer's attribute stack: the attributes of one
// reduction. A parent's group-0 or group-1 action writes the inherited words
// (a destination, branch labels) into a kid's frame before the kid is
// reduced; the kid's group-2 action leaves the synthesized words (its code,
// a location, a constant) for the parent. A frame is never cleared when it
// is taken, so words nobody wrote hold what an earlier reduction left there.
//
// The fifteen words of the frame, in order; pointers are held in typed
// fields rather than in 32-bit words.
struct attrib_frame {
  // Words 0 and 1: the location. For the stack-slot nonterminals (names
  // ending in stk_i) loc_offset is the slot's indexed-literal offset from
  // the frame pointer and loc_sym is not read.
  symbol_t* loc_sym;
  std::int32_t loc_offset;
  // Word 2: byte count of a value of width X (aggregates), or of the value
  // behind an X-width pointer.
  std::int32_t size;
  // Words 3 to 5: a bit field's lowest bit number (0..7), its width in bits
  // (1..8) and, in bit 0 only, whether it is signed.
  std::int32_t bit_offset;
  std::int32_t bit_size;
  std::uint32_t is_signed;
  // Word 6: the value of an `icnst`, signed or unsigned by its type.
  std::int32_t ICNST;
  // Words 7 to 9: a general constant. `value` holds the integer, or the
  // float's 32-bit pattern; `sym` holds the symbol of a RELOC_CONST, whose
  // byte offset is `offset`.
  struct {
    std::int32_t type;
    std::int32_t value;
    symbol_t* sym;
    std::int32_t offset;
  } GCNST;
  // Word 10: no rule gives it a meaning; copied with the whole frame.
  std::int32_t spare;
  // Word 11: the output code of the subtree, in execution order (null for
  // none).
  ocode* ilist;
  // Words 12 to 14: a `logic` condition's branch targets and, in bit 0 of
  // branch_on_false, its sense: 0 = jump to true_lbl when the condition
  // holds and fall through otherwise, 1 = jump to false_lbl when it fails.
  struct {
    symbol_t* true_lbl;
    symbol_t* false_lbl;
    std::uint32_t branch_on_false;
  } LOGIC;
};
