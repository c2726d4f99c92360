#pragma once
// Operands of the multi-byte templates in each of their places, set up on
// the model machine and read back after a run.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cg_sim.h"
#include "cg_support.h"
#include "compiler/codegen/genzu.h"
#include "compiler/codegen/olayer.h"
#include "compiler/translate/pcodell.h"

namespace cgtest {

enum class Where { Var, BankedVar, Fsr0, Rom, Frame };

inline const char* where_name(Where w) {
  switch (w) {
    case Where::Var: return "variable";
    case Where::BankedVar: return "banked variable";
    case Where::Fsr0: return "through FSR0";
    case Where::Rom: return "program memory";
    case Where::Frame: return "frame slot";
  }
  return "?";
}

// One operand of `bytes` bytes holding a value in the machine.
struct Placed {
  Where where;
  int bytes;
  symbol_t* var;  // the storage (a variable) of Var, BankedVar, Fsr0
  uint32_t address = 0;

  // The arguments a template takes for it.
  symbol_t* sym() const {
    switch (where) {
      case Where::Fsr0: return INDF0sym;
      case Where::Rom: return &TBLPTRDEREFsym;
      case Where::Frame: return nullptr;
      default: return var;
    }
  }
  int32_t off() const { return where == Where::Frame ? 6 : 0; }
  int banked() const { return where == Where::BankedVar ? 1 : 0; }
};

// What a compound operator (B_ADD, B_AND, B_OR, B_XOR) makes of a and b.
inline uint32_t apply(int cop, uint32_t a, uint32_t b) {
  switch (cop) {
    case B_ADD: return a + b;
    case B_AND: return a & b;
    case B_OR: return a | b;
    default: return a ^ b;
  }
}

// Each row's list (`what`, `list`, `text`) prints as its text; the lists
// are freed.
template <class Row, std::size_t N>
void expect_texts(const Row (&rows)[N]) {
  for (const Row& r : rows) {
    EXPECT_EQ(joined(r.list), r.text) << r.what;
    objFree(r.list);
  }
}

inline uint32_t mask(int bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u; }

// Puts `value` into a new operand at `where`; the pointers FSR0, TBLPTR and
// FSR2 are set to reach it.
inline Placed place(Machine& m, Where where, int bytes, uint32_t value, const char* name = "v") {
  // A variable that the template reaches without a bank selection lies in
  // the access bank; a banked one gets its bank selected by the template.
  Placed p{where, bytes, variable(name, where == Where::Var), 0};
  switch (where) {
    case Where::Rom:
      p.address = 0x1230;
      m.rom_set(p.address, bytes, value);
      m.set_tblptr(p.address);
      break;
    case Where::Frame:
      p.address = 0x300;
      m.set_fsr(2, static_cast<uint16_t>(p.address - 6));
      for (int i = 0; i < bytes; ++i) m.ram(p.address + i) = static_cast<uint8_t>(value >> (8 * i));
      break;
    default:
      m.set(p.var, 0, bytes, value);
      p.address = m.address_of(p.var);
      if (where == Where::Fsr0) m.set_fsr(0, static_cast<uint16_t>(p.address));
      break;
  }
  return p;
}

inline uint32_t value_of(Machine& m, const Placed& p) {
  switch (p.where) {
    case Where::Rom: return m.rom_get(p.address, p.bytes);
    case Where::Frame: {
      uint32_t v = 0;
      for (int i = 0; i < p.bytes; ++i) v |= static_cast<uint32_t>(m.ram(p.address + i)) << (8 * i);
      return v;
    }
    default: return m.get(p.var, 0, p.bytes);
  }
}

// Runs a template's list and frees it.
inline void run(Machine& m, ocode* list) {
  m.run(list);
  objFree(list);
}

}  // namespace cgtest
