#pragma once
// Runs one rule of the selector grammar on the code generator's model of
// the core: the rule's pattern is read from the grammar's rule table, a
// node is built for each operator of it, each leaf's operand is set up in
// the model (a variable, a stack slot, a value behind FSR0 or TBLPTR, an
// argument on the software stack, a constant, a byte in W and the carry,
// or a value that the kid computes into the place the rule hands down),
// the rule's actions run, and the code they emit runs in the model. The
// value it leaves is compared with what the pattern's tree means in C
// arithmetic, and so is every object that an increment or decrement
// changes.

#include <cstdint>
#include <string>
#include <vector>

struct symbol_t;

namespace widetest {

struct Trial {
  int cop = 0;                   // the operation of every I_copN node
  std::vector<uint32_t> values;  // one per nonterminal leaf, in pattern order
  uint32_t constant = 0;         // the value of the pattern's I_CNSTn leaves
  int32_t step = 1;              // the step of an increment or decrement
  int in_place_leaf = -1;        // a leaf whose place is also the result's
  // A pointer register as the result's place (FSR0L, TBLPTRL), as the
  // dereference rules hand it to a value that is to become the pointer.
  symbol_t* register_dest = nullptr;
};

struct Outcome {
  bool ok = true;
  std::string message;  // what differed, with the emitted code
};

// The nonterminal names of the rule's leaves, in pattern order.
std::vector<std::string> leaves_of(int rule);

// The leaves whose place can also be the rule's result place (a variable
// or a slot of the result's kind and width).
std::vector<int> in_place_candidates(int rule);

// The values a leaf takes: its width in bits, and whether it is a byte in
// W, a 9-bit value in W and the carry, and so on (the bound of a random
// value for it).
uint32_t value_bound(int rule, int leaf);

Outcome run_rule(int rule, const Trial& trial);

}  // namespace widetest
