#pragma once
// Helpers of the arithmetic rule tests: operands of 1 to 4 bytes in each
// place a rule reaches them (a variable in the access bank, a banked
// variable, a stack slot, an object through FSR0, an object in program
// memory through TBLPTR), the trees that read them, and runs of a
// statement's code on the model core with the operands set up.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cg_sim.h"
#include "compiler/translate/pcodell.h"

namespace a8test {

enum class At { Ram8, Ram16, Stack, Fsr0, Rom };

const char* at_name(At at);

// The model's frame pointer and the program-memory address of a Rom
// operand.
constexpr uint32_t kFrame = 0x300;
constexpr uint32_t kRomAddress = 0x1230;

// An operand of `bytes` bytes at `at`: the variable that holds it (the
// target of the pointer for Fsr0), the pointer variable of Fsr0 and Rom, the
// frame offset of Stack.
struct Operand {
  At at;
  int bytes;
  symbol_t* var = nullptr;
  symbol_t* ptr = nullptr;
  int32_t k = 0;

  // The indirection node that reads or names it (I_IND8RAM8 ... over its
  // address).
  pcodell_t* tree() const;
  void set(cgtest::Machine& m, uint32_t value) const;
  uint32_t get(cgtest::Machine& m) const;
};

// A new operand; Stack operands take frame offset k.
Operand operand(At at, int bytes, const char* name, int32_t k = 4);

// Integer constant nodes of 8, 16 and 32 bits (unsigned types).
pcodell_t* c8(uint32_t v);
pcodell_t* c16(uint32_t v);
pcodell_t* c32(uint32_t v);
// A node of operator op with the commutative operator cop.
pcodell_t* cop_node(int op, int cop, pcodell_t* left, pcodell_t* right);
// r = value: the store of a `bytes`-byte value into r (an access-bank
// variable).
pcodell_t* store_into(const Operand& r, pcodell_t* value);

// Reduces the statement tree and returns its code as text lines.
std::vector<std::string> code_of(pcodell_t* tree);

// Labels the statement tree and makes each of `rules` the choice for its
// left-hand side at node p of the tree, so that a rule the costs do not
// choose runs too; returns the statement's code.
struct Forced {
  pcodell_t* p;
  std::vector<int> rules;
};
ocode* reduce_forcing(pcodell_t* tree, const std::vector<Forced>& forced);
inline ocode* reduce_forcing(pcodell_t* tree, pcodell_t* p, const std::vector<int>& rules) {
  return reduce_forcing(tree, {Forced{p, rules}});
}

// Reduces the statement tree once, then for each setup runs its code on a
// fresh machine prepared by `setup` and hands the machine to `check`.
void run_each(pcodell_t* tree, int runs, const std::function<void(cgtest::Machine&, int)>& setup,
              const std::function<void(cgtest::Machine&, int)>& check);
// The same with the code given.
void run_code(ocode* code, int runs, const std::function<void(cgtest::Machine&, int)>& setup,
              const std::function<void(cgtest::Machine&, int)>& check);

// The bytes of a value, as C computes it.
inline uint32_t masked(uint32_t v, int bytes) { return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1u); }

}  // namespace a8test
