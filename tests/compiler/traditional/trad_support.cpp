/*
 * Reduces one tree by hand: the bottom attribute frame is reset and given the destination, and the
 * code and location words are read back from that same frame. The result accessors therefore
 * describe the latest reduction, until something else writes the frame.
 */
#include "trad_support.h"

#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"

namespace tradtest {

ocode* reduce_to(pcodell_t* tree, int goal, symbol_t* dst, int32_t off, int32_t size) {
  s_attrib_stack_tos = s_attrib_stack;
  s_attrib_stack[0] = attrib_frame{};
  s_attrib_stack[0].loc_sym = dst;
  s_attrib_stack[0].loc_offset = off;
  s_attrib_stack[0].size = size;
  // Labelling records the costs and rules in the nodes, so it has to precede the reduction.
  selector_tables().label(tree);
  sReduce(tree, goal);
  return s_attrib_stack[0].ilist;
}

symbol_t* result_symbol() { return s_attrib_stack[0].loc_sym; }
int32_t result_offset() { return s_attrib_stack[0].loc_offset; }

int cost(const pcodell_t* p, int nt) { return p->state->cost[nt]; }
int rule(const pcodell_t* p, int nt) { return genzu::trad::_rule(p->state, nt); }

pcodell_t* c8(uint32_t v) { return seltest::constant(I_CNST8, v, CT_UNSIGNED_CHAR); }
pcodell_t* c16(uint32_t v) { return seltest::constant(I_CNST16, v, CT_UNSIGNED_INT); }
pcodell_t* frame(symbol_t* v) { return seltest::id(I_IDSTK, v); }

}  // namespace tradtest
