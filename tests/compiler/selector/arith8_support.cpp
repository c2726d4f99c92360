/*
 * Builds operand trees, turns them into code and runs that code on a simulated machine. An Operand
 * ties the two sides together: tree() names the object for the selector, while set() and get()
 * reach the same object in the machine's memory, so they must agree on its place. Trees are
 * reduced once; code_of turns the result into text, and run_each executes it on a new machine per
 * run. Both free the tree they are given, whereas reduce_forcing and run_code leave that to the
 * caller.
 */
#include "arith8_support.h"

#include <gtest/gtest.h>

#include "compiler/codegen/genzu.h"
#include "compiler/front/const.h"
#include "compiler/selector/engine.h"
#include "generated/genzu_grammar.h"
#include "compiler/selector/selector.h"
#include "sel_support.h"

namespace a8test {

namespace {

// Relies on the opcodes for 8, 16, 24 and 32 bits being consecutive, so bytes must be 1 to 4: 3
// bytes give the 8-bit opcode plus 2.
int ind_ram8(int bytes) { return I_IND8RAM8 + bytes - 1; }
int ind_ram16(int bytes) { return I_IND8RAM16 + bytes - 1; }
int ind_rom16(int bytes) { return I_IND8ROM16 + bytes - 1; }

}  // namespace

const char* at_name(At at) {
  switch (at) {
    case At::Ram8: return "access variable";
    case At::Ram16: return "banked variable";
    case At::Stack: return "stack slot";
    case At::Fsr0: return "object through FSR0";
    case At::Rom: return "program-memory object";
  }
  return "?";
}

Operand operand(At at, int bytes, const char* name, int32_t k) {
  Operand o{at, bytes};
  const std::string pointer = std::string(name) + "_p";
  switch (at) {
    case At::Ram8: o.var = seltest::variable(name, true); break;
    case At::Ram16: o.var = seltest::variable(name, false); break;
    case At::Stack:
      o.var = seltest::stack_variable(name, k);
      o.k = k;
      break;
    case At::Fsr0:
      o.var = seltest::variable(name, false);
      o.ptr = seltest::variable(pointer.c_str(), false);
      break;
    // Rom gets no variable, only a pointer; set() puts its bytes at kRomAddress.
    case At::Rom: o.ptr = seltest::variable(pointer.c_str(), false); break;
  }
  return o;
}

pcodell_t* Operand::tree() const {
  using seltest::id;
  using seltest::node;
  switch (at) {
    case At::Ram8: return node(ind_ram8(bytes), id(I_IDRAM8, var));
    case At::Ram16: return node(ind_ram16(bytes), id(I_IDRAM16, var));
    case At::Stack: return node(ind_ram16(bytes), id(I_IDSTK, var));
    // Fsr0 and Rom read the pointer alike; only the outer opcode tells which memory it points
    // into.
    case At::Fsr0: return node(ind_ram16(bytes), node(I_IND16RAM16, id(I_IDRAM16, ptr)));
    case At::Rom: return node(ind_rom16(bytes), node(I_IND16RAM16, id(I_IDRAM16, ptr)));
  }
  return nullptr;
}

void Operand::set(cgtest::Machine& m, uint32_t value) const {
  switch (at) {
    case At::Stack:
      m.set_fsr(2, kFrame);
      // The lowest byte goes to the lowest address, and get() reassembles it in that order.
      for (int i = 0; i < bytes; ++i) m.ram(kFrame + k + i) = static_cast<uint8_t>(value >> (8 * i));
      break;
    case At::Fsr0:
      m.set(var, 0, bytes, value);
      // The pointer must hold the variable's address before the code runs, as the code reaches the
      // object only through it.
      m.set(ptr, 0, 2, m.address_of(var));
      break;
    case At::Rom:
      m.rom_set(kRomAddress, bytes, value);
      m.set(ptr, 0, 2, kRomAddress);
      break;
    default: m.set(var, 0, bytes, value); break;
  }
}

uint32_t Operand::get(cgtest::Machine& m) const {
  switch (at) {
    case At::Stack: {
      uint32_t v = 0;
      for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(m.ram(kFrame + k + i)) << (8 * i);
      return v;
    }
    case At::Rom: return m.rom_get(kRomAddress, bytes);
    default: return m.get(var, 0, bytes);
  }
}

pcodell_t* c8(uint32_t v) { return seltest::constant(I_CNST8, v & 0xffu, CT_UNSIGNED_CHAR); }
pcodell_t* c16(uint32_t v) { return seltest::constant(I_CNST16, v & 0xffffu, CT_UNSIGNED_INT); }
pcodell_t* c32(uint32_t v) { return seltest::constant(I_CNST32, v, CT_UNSIGNED_LONG); }

pcodell_t* cop_node(int op, int cop, pcodell_t* left, pcodell_t* right) {
  pcodell_t* p = seltest::node(op, left, right);
  p->data.expr.cop = cop;
  return p;
}

pcodell_t* store_into(const Operand& r, pcodell_t* value) {
  // Indexed by the size less one, so r must have 1 to 4 bytes.
  static const int kMove[] = {I_MOV8, I_MOV16, I_MOV24, I_MOV32};
  return seltest::node(kMove[r.bytes - 1], r.tree(), value);
}

std::vector<std::string> code_of(pcodell_t* tree) {
  std::vector<std::string> lines = seltest::text(seltest::reduce(tree));
  pcodellFreeTree(tree);
  return lines;
}

ocode* reduce_forcing(pcodell_t* tree, const std::vector<Forced>& forced) {
  genzu::_label(tree);
  for (const Forced& f : forced) {
    for (int rule : f.rules) {
      // The rule's text names its left-hand side before the colon, and that name is looked up to
      // find the nonterminal's number.
      const std::string text = genzu::_string[rule];
      const std::string lhs = text.substr(0, text.find(':'));
      int nt = 1;
      while (nt <= genzu::brg_nonterminal_count && lhs != genzu::_ntname[nt]) ++nt;
      // A rule's place among the rules of its left-hand side, counted from 1.
      int index = 0;
      for (int r = 1; r <= rule; ++r)
        if (genzu::_string[r] != nullptr && std::string(genzu::_string[r]).rfind(lhs + ": ", 0) == 0) ++index;
      // The state stores a rule as its place within its left-hand side, not its global number.
      // Labelling must come first, because it fills the states overwritten here.
      f.p->state->rule[nt] = static_cast<uint16_t>(index);
    }
  }
  // sReduce is called directly, so the attribute stack is reset first; the statement's code is
  // then in the bottom entry.
  s_attrib_stack_tos = s_attrib_stack;
  sReduce(tree, genzu::stmt_NT);
  return s_attrib_stack[0].ilist;
}

void run_each(pcodell_t* tree, int runs, const std::function<void(cgtest::Machine&, int)>& setup,
              const std::function<void(cgtest::Machine&, int)>& check) {
  run_code(seltest::reduce(tree), runs, setup, check);
  pcodellFreeTree(tree);
}

void run_code(ocode* code, int runs, const std::function<void(cgtest::Machine&, int)>& setup,
              const std::function<void(cgtest::Machine&, int)>& check) {
  for (int i = 0; i < runs; ++i) {
    cgtest::Machine m;
    m.set_fsr(2, kFrame);
    setup(m, i);
    // A failed run leaves only this function, skipping the remaining runs; run_each still frees
    // its tree.
    ASSERT_TRUE(m.run(code));
    check(m, i);
  }
}

}  // namespace a8test
