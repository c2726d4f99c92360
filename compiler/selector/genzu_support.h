#pragma once
// What the generated labeller of the selector grammar needs of the
// low-level tree: the node type and its fields, the allocation of a node's
// labelling state, the fault report of the generated tables, and the small
// readings of node data that rule costs and conditions are written with.

#include <cstdlib>

#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/selector/brg.h"
#include "compiler/translate/pcodell.h"

namespace genzu {

using brg_node = pcodell_t;

inline int brg_node_op(const pcodell_t* p) { return p->opcode; }
inline pcodell_t* brg_left(pcodell_t* p) { return p->left; }
inline pcodell_t* brg_right(pcodell_t* p) { return p->right; }
inline brg_state*& brg_state_slot(pcodell_t* p) { return p->state; }

// A zero-filled state; out of memory is the fatal message 101. States given
// back with brg_free_state (null is ignored) are kept for the next ones: every
// statement makes and frees many states of one size, which the system
// allocator would otherwise sort through again for each.
brg_state* brg_new_state();
void brg_free_state(brg_state* state);

// A fault of the generated tables: prints the message on standard output
// ("Bad terminal" with the operator's name when value is an operator code)
// and ends the process with status 1. The routine's name is not printed.
[[noreturn]] void fatal(const char* routine, const char* format, int value);

// --- readings used in rule costs and conditions ----------------------------

// The low byte of the right kid's constant, as an unsigned byte.
inline unsigned K8(const pcodell_t* p) { return p->right->data.expr.cnst.value.value.int8(); }
// The low 16 bits of the right kid's constant, unsigned.
inline unsigned K16(const pcodell_t* p) { return p->right->data.expr.cnst.value.value.int16(); }

// Whether a pointer's computation shifts, divides or takes the remainder
// of a 16-bit value, whose low bits then depend on its high ones. FSR0's
// high byte holds only the bits of a data-memory address, so such a pointer
// is not computed in place there: the shift would bring down bits that FSR0
// cannot hold (a[(0xFFFFU >> n) & 7] addressed a[1] for n = 11), and a
// division would take them as its dividend's (a[(c / 128) & 7] with signed
// char c = -2 divided 0x0FFE, addressing a[7] for a[0]).
inline bool high_bits_used_below(const pcodell_t* p) {
  return pcodellAnyNode(p->left, [](const pcodell_t* n) {
    const int op = n->opcode;
    return op == I_SHR16 || op == I_DIV16S || op == I_DIV16U || op == I_MOD16S || op == I_MOD16U;
  });
}

// The byte offset a member node carries.
inline long member_offset(const pcodell_t* member) { return member->data.expr.member.offset; }
// The width of a bit-field member node.
inline long member_bit_size(const pcodell_t* member) { return member->data.expr.member.bit_size; }
// Whether the field that a step (++ or --) of a field names is signed: a
// one-bit signed field holds 0 or -1, so its new or old value is not the
// toggled bit's 0 or 1.
inline bool steps_signed_field(const pcodell_t* step) {
  const pcodell_t* field = step->left != nullptr ? step->left->left : nullptr;
  return field != nullptr && field->opcode >= I_BITFROM16 && field->opcode <= I_BITFRAM16 &&
         field->data.expr.member.is_signed != 0;
}

// A store into a one-bit field where a volatile field takes part (as the
// target or the source): its value is not read back from a field's byte.
bool is_volatile_bit_store(const pcodell_t* p);

// A stack identifier whose variable has a frame offset the indexed forms
// can reach from the frame pointer (not negative).
inline bool stack_offset_ok(const pcodell_t* p) {
  return p->data.expr.var.sym != nullptr && p->data.expr.var.sym->data.var.offset >= 0;
}

// The operator of an I_copN node is an addition.
inline bool is_addition(const pcodell_t* p) { return p->data.expr.cop == B_ADD; }

// The words a 16-bit literal takes in two stack slots: CLRF or SETF for a
// byte 0x00 or 0xFF, MOVLW and MOVWF for any other.
inline int literal16_to_stack_cost(const pcodell_t* p) {
  unsigned k = K16(p);
  unsigned lo = k & 0xffu;
  unsigned hi = (k >> 8) & 0xffu;
  return 4 - (lo == 0 || lo == 0xff ? 1 : 0) - (hi == 0 || hi == 0xff ? 1 : 0);
}

// The bytes of the value a node yields when its operator names them (a
// memory read, a call, an assignment, a conditional); 0 for any other.
inline int value_bytes(const pcodell_t* p) {
  switch (p->opcode) {
    case I_IND8RAM8: case I_IND8RAM16: case I_IND8ROM16: case I_IND8ROM24: case I_CALL8: case I_MOV8: case I_COND8:
      return 1;
    case I_IND16RAM8: case I_IND16RAM16: case I_IND16ROM16: case I_IND16ROM24: case I_CALL16: case I_MOV16:
    case I_COND16:
      return 2;
    case I_IND24RAM8: case I_IND24RAM16: case I_IND24ROM16: case I_IND24ROM24: case I_CALL24: case I_MOV24:
    case I_COND24:
      return 3;
    case I_IND32RAM8: case I_IND32RAM16: case I_IND32ROM16: case I_IND32ROM24: case I_CALL32: case I_MOV32:
    case I_COND32:
      return 4;
    default: return 0;
  }
}

// Whether a value of n bytes can stand for the whole value of node p: a
// narrower view of a wider value (the low bytes of a call's result) lacks
// the members above it.
inline bool holds_whole_value(const pcodell_t* p, int n) { return value_bytes(p) <= n; }

// Follows the chain rules the labeller chose from nonterminal `goal` at node
// s (each derives a nonterminal from another one at the same node) and gives
// the nonterminal where they end, or the first one `stop` accepts. Each
// grammar passes its own rule lookup, leaf nonterminals and leaf function.
template <class RuleOf, class KidsOf, class Stop>
int follow_chain_rules(pcodell_t* s, int goal, RuleOf rule_of, const short* const* nts, KidsOf kids_of,
                       Stop stop) {
  // A chain of chain rules is shorter than the count of nonterminals.
  for (int step = 0; step < 256 && !stop(goal); ++step) {
    const int rule = rule_of(s->state, goal);
    if (rule == 0) return goal;
    pcodell_t* kids[3] = {nullptr, nullptr, nullptr};
    kids_of(s, rule, kids);
    if (kids[0] != s || nts[rule][1] != 0) return goal;  // not a chain rule: the value is where it lives
    goal = nts[rule][0];
  }
  return goal;
}

// Whether the value that nonterminal `goal` stands for at node s, as the
// labeller derives it, is a copy in a temporary (a nonterminal from
// first_temporary to last_temporary reached through chain rules): a value
// to read, never a place to change in place.
//
// A member of a structure value (IND(MEMBER(structure))) lives where the
// structure does, so the derivation is followed into the structure: a
// structure loaded into a temporary (na[i].in, the element copied whole)
// has its members in the temporary too.
template <class RuleOf, class KidsOf>
bool derived_from_temporary(pcodell_t* s, int goal, int first_temporary, int last_temporary, RuleOf rule_of,
                            const short* const* nts, KidsOf kids_of) {
  auto temporary = [&](int nt) { return nt >= first_temporary && nt <= last_temporary; };
  // Each step goes down one member; a tree is shallower than this.
  for (int depth = 0; depth < 4096; ++depth) {
    goal = follow_chain_rules(s, goal, rule_of, nts, kids_of, temporary);
    if (temporary(goal)) return true;
    const pcodell_t* member = s->left;
    if (s->opcode < I_IND8RAM8 || s->opcode > I_INDXROM24 || member == nullptr ||
        member->opcode < I_MEMBERRAM8 || member->opcode > I_MEMBERROM24)
      return false;
    const int rule = rule_of(s->state, goal);
    if (rule == 0) return false;
    pcodell_t* kids[3] = {nullptr, nullptr, nullptr};
    kids_of(s, rule, kids);
    if (kids[0] == nullptr || kids[0] != member->left || nts[rule][1] != 0) return false;
    s = kids[0];
    goal = nts[rule][0];
  }
  return false;
}

// Whether the structure holding the bit field at node `field` (derived as
// nonterminal goal through the rule that names the structure's byte) is a
// copy in a temporary, as derived_from_temporary reads it.
template <class RuleOf, class KidsOf>
bool field_of_temporary(pcodell_t* field, int goal, int first_temporary, int last_temporary, RuleOf rule_of,
                        const short* const* nts, KidsOf kids_of) {
  goal = follow_chain_rules(field, goal, rule_of, nts, kids_of, [](int) { return false; });
  const int rule = rule_of(field->state, goal);
  if (rule == 0) return false;
  pcodell_t* kids[3] = {nullptr, nullptr, nullptr};
  kids_of(field, rule, kids);
  return kids[0] != nullptr && nts[rule][1] == 0 &&
         derived_from_temporary(kids[0], nts[rule][0], first_temporary, last_temporary, rule_of, nts, kids_of);
}

// The variable that an I_IDRAM16 node names is declared volatile.
inline bool names_volatile_variable(const pcodell_t* id) {
  const symbol_t* sym = id->data.expr.var.sym;
  return sym != nullptr && sym->data.var.type != nullptr && sym->data.var.type->is_volatile;
}

// The switch of an I_SWITCH node has exactly one case.
inline bool has_one_case(const pcodell_t* p) {
  const switch_record* sw = p->data.sw.cases;
  return sw != nullptr && sw->cases != nullptr && sw->cases->next == nullptr;
}

}  // namespace genzu
