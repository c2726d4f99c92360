#pragma once
// The reducer's attribute stack and the reduction walk, shared by the real
// selector grammar and by any other grammar that brg_gen makes (the tests
// build small ones of their own).
//
// A reduction of node p to nonterminal goal takes one frame on the stack,
// runs the chosen rule's group-0 action, reduces the pattern's first leaf,
// runs the group-1 action, reduces the remaining leaves, gives their frames
// back (their words stay readable) and runs the group-2 action. While an
// action runs, the reduction's own frame is the one just below
// s_attrib_stack_tos and the frames of its leaves follow from
// s_attrib_stack_tos upward, one per leaf in leaf order.

#include <cstddef>
#include <new>
#include <type_traits>

#include "compiler/front/pcodehl.h"
#include "compiler/selector/brg.h"
#include "platform/memory.h"

// Frames the stack holds; a reduction that would take frame number
// sATTRIBSTACKSIZE (counting from 1) is refused. The translator admits
// expressions nested up to kMaxExpressionDepth syntax levels, and chains
// of binary operators as long as a function body's tokens allow (two
// tokens an operand, the operand and its operator); reductions nest at
// most some eight frames per level or operand (a long product of the
// non-extended program, chain rules included), so no admitted statement
// reaches the limit. A statement that still would is refused with its
// line, not by an assertion; the compile's stack (kCompileStackBytes) holds
// this many nested reductions with room to spare. Untouched frames take no
// memory.
constexpr int sATTRIBSTACKSIZE = 12288 + 8 * static_cast<int>(kMaxFunctionTokens / 2);

// Thrown by the reduction walk after it reported a statement nested deeper
// than the stack; the statement driver drops the statement's code.
struct brg_too_deep {};

// The frames of the stack, made when they are first used (a statement's
// reduction sets its top to the bottom frame): address space for every
// frame, about a hundred megabytes, of which only the frames touched take
// memory. Held in the program's image instead, the frames would take that
// address space before the program starts, and a limit on it would end the
// program in its start with no word; made here, a system that cannot give
// them throws std::bad_alloc, which the compile reports as out of memory.
// Used as the array it stands for: it converts to its first frame.
class attrib_stack_frames {
 public:
  // Three frames beyond the limit: the deepest admitted reduction's group-0
  // and group-1 actions may still write the frames of its kids (up to the
  // third) before the depth check refuses the kids' own reductions.
  static constexpr std::size_t kFrames = sATTRIBSTACKSIZE + 3;

  operator attrib_frame*() const { return frames_ != nullptr ? frames_ : make(); }

 private:
  attrib_frame* make() const {
    static_assert(std::is_trivially_default_constructible_v<attrib_frame> &&
                      std::is_trivially_destructible_v<attrib_frame>,
                  "zero-filled memory holds the frames as a static array would");
    void* memory = platform::reserve_zeroed(kFrames * sizeof(attrib_frame));
    if (memory == nullptr) throw std::bad_alloc();
    frames_ = static_cast<attrib_frame*>(memory);
    return frames_;
  }

  mutable attrib_frame* frames_ = nullptr;
};
inline attrib_stack_frames s_attrib_stack;
inline attrib_frame* s_attrib_stack_tos = nullptr;

// The tree nodes of the leaves of the reduction whose group-2 action is
// running (null past its last leaf): an action that must know more of an
// operand than its frame says (whether it is volatile) looks here.
inline void* s_action_leaf_nodes[3] = {nullptr, nullptr, nullptr};
// The rule and the tree node of the reduction whose group-2 action is
// running (0 and null outside one).
inline int s_action_rule = 0;
inline void* s_action_node = nullptr;

// The frame of the reduction whose action is running.
inline attrib_frame& brg_frame() { return s_attrib_stack_tos[-1]; }
// The frame of the action's leaf i (0, 1 or 2).
inline attrib_frame& brg_kid(int i) { return s_attrib_stack_tos[i]; }

// The reduction walk over a grammar. Grammar supplies, as static members:
//   using node = ...;
//   brg_state* state(node*);
//   brg_rule rule(const brg_state*, brg_nonterminal);
//   const short* nts(brg_rule);               zero-terminated leaf list
//   void kids(node*, brg_rule, node* kids[3]);
//   void action(int group, brg_rule, node*);  runs the group's action, if any
//   void no_rule(node*, brg_nonterminal);     no derivation: reports, does not return
//   void trace(node*, brg_rule, int depth);   one trace line (may do nothing)
//   void check(bool, const char* text);       internal-error assertion
//   void too_deep(node*);                     reports a statement that nests
//                                             deeper than the stack
//   void finish(attrib_frame&, brg_rule, brg_nonterminal goal, bool statement_root);
//                                             after group 2: statement-level
//                                             work and the rule stamp
//   void end_statement();                     after a statement's root reduction
template <class Grammar>
struct brg_reducer {
  using node = typename Grammar::node;

  // Nesting depth for the trace: 1 at a statement's root.
  static inline int depth = 1;

  static void reduce(node* p, brg_nonterminal goal) {
    brg_rule rule = Grammar::rule(Grammar::state(p), goal);
    if (rule == 0) {
      Grammar::no_rule(p, goal);
      return;
    }
    const short* leaves = Grammar::nts(rule);
    Grammar::trace(p, rule, depth);

    if (s_attrib_stack_tos + 1 - s_attrib_stack >= sATTRIBSTACKSIZE) {
      Grammar::too_deep(p);
      throw brg_too_deep{};
    }
    ++s_attrib_stack_tos;
    ++depth;
    attrib_frame* own_top = s_attrib_stack_tos;

    node* kids[3] = {nullptr, nullptr, nullptr};
    Grammar::kids(p, rule, kids);
    Grammar::action(0, rule, p);

    int count = 0;
    if (leaves && leaves[0] != 0) {
      reduce(kids[0], leaves[0]);
      count = 1;
      attrib_frame* after_first = s_attrib_stack_tos;
      s_attrib_stack_tos = own_top;
      Grammar::action(1, rule, p);
      s_attrib_stack_tos = after_first;
      for (; count < 3 && leaves[count] != 0; ++count) reduce(kids[count], leaves[count]);
    }

    s_attrib_stack_tos -= count;
    Grammar::check(s_attrib_stack_tos > s_attrib_stack, "s_attrib_stack_tos > s_attrib_stack");
    for (int i = 0; i < 3; ++i) s_action_leaf_nodes[i] = i < count ? kids[i] : nullptr;
    s_action_rule = rule;
    s_action_node = p;
    Grammar::action(2, rule, p);
    // Nodes of a tree that is freed later must not outlive the action.
    for (void*& leaf : s_action_leaf_nodes) leaf = nullptr;
    s_action_rule = 0;
    s_action_node = nullptr;

    attrib_frame& own = s_attrib_stack_tos[-1];
    const bool bottom = s_attrib_stack_tos - 1 == s_attrib_stack;
    Grammar::finish(own, rule, goal, bottom && goal == 1);

    --depth;
    if (bottom) {
      if (goal == 1) Grammar::end_statement();
      --s_attrib_stack_tos;
    }
  }
};
