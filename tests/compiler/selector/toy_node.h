#pragma once
// The node type and operator codes of the small grammar the selector's
// engine is tested with.

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/selector/brg.h"

namespace toy {

enum : int {
  CNST = 1,  // a constant leaf (value)
  ADD,       // two operands
  NEG,       // one operand
  MOV,       // destination, source
  IND,       // one operand: an address
  ADDR,      // an address leaf (value)
  NOP,       // a leaf that derives nothing
  PAIR,      // two operands, used for leaf extraction
  UNKNOWN,   // not declared to the grammar
};

struct brg_node {
  int op = 0;
  brg_node* left = nullptr;
  brg_node* right = nullptr;
  int value = 0;
  brg_state* state = nullptr;
};

inline int brg_node_op(const brg_node* p) { return p->op; }
inline brg_node* brg_left(brg_node* p) { return p->left; }
inline brg_node* brg_right(brg_node* p) { return p->right; }
inline brg_state*& brg_state_slot(brg_node* p) { return p->state; }
inline brg_state* brg_new_state() { return static_cast<brg_state*>(std::calloc(1, sizeof(brg_state))); }
inline void brg_free_state(brg_state* s) { std::free(s); }

// The generated tables' fault report: prints format with value on standard
// output and ends the process with status 1.
[[noreturn]] void fatal(const char* routine, const char* format, int value);

// What the toy actions did, in order ("g0 12", "g2 3" ...).
extern std::vector<std::string> action_log;
void log_action(int group, int rule);

}  // namespace toy
