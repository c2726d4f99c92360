/*
 * Builds operand trees for byte shift and complement statements, puts their values into a
 * simulated machine and runs the code selected for them. A Kind with a role number names one
 * operand: load stores its value, operand or object gives the tree that reaches it, and read
 * fetches the value after run. Both sides take their symbols from one static table, so they agree
 * on the location. A test calls machine first, then load, then run.
 */
#include "shift_support.h"

#include <gtest/gtest.h>

#include "compiler/codegen/genzu.h"
#include "compiler/front/const.h"

namespace shifttest {

using namespace seltest;

namespace {

struct Role {
  symbol_t* w;       // holds ~value for a value in W
  symbol_t* ram;     // access RAM
  symbol_t* banked;  // banked RAM
  symbol_t* stack;   // a stack slot
  symbol_t* ptr;     // a pointer to `target`, read into FSR0
  symbol_t* target;
  symbol_t* rptr;  // a program-memory pointer, read into TBLPTR
  uint32_t rom;    // where it points
};

// Only the lowest bit of r counts, so a statement's two operands need roles of different parity,
// or they share storage.
const Role& role_of(int r) {
  static const Role roles[2] = {
      {variable("w0", true), variable("a0", true), variable("b0", false), stack_variable("s0", 2),
       variable("p0", false), variable("t0", true), variable("r0", false), 0x1234},
      {variable("w1", true), variable("a1", true), variable("b1", false), stack_variable("s1", 5),
       variable("p1", false), variable("t1", true), variable("r1", false), 0x2345},
  };
  return roles[r & 1];
}

}  // namespace

const char* kind_name(Kind k) {
  switch (k) {
    case K_W: return "W";
    case K_RAM: return "access RAM";
    case K_BANKED: return "banked RAM";
    case K_STACK: return "a stack slot";
    case K_FSR0: return "behind FSR0";
    case K_TBLPTR: return "behind TBLPTR";
  }
  return "?";
}

pcodell_t* c8(uint32_t v) { return constant(I_CNST8, v, CT_UNSIGNED_CHAR); }

symbol_t* result() {
  static symbol_t* s = variable("x", true);
  return s;
}

pcodell_t* result_byte() { return node(I_IND8RAM8, id(I_IDRAM8, result())); }

pcodell_t* object(Kind k, int r) {
  const Role& o = role_of(r);
  switch (k) {
    case K_RAM: return node(I_IND8RAM8, id(I_IDRAM8, o.ram));
    case K_BANKED: return node(I_IND8RAM16, id(I_IDRAM16, o.banked));
    case K_STACK: return node(I_IND8RAM16, id(I_IDSTK, o.stack));
    case K_FSR0: return node(I_IND8RAM16, node(I_IND16RAM16, id(I_IDRAM16, o.ptr)));
    case K_TBLPTR: return node(I_IND8ROM16, node(I_IND16RAM16, id(I_IDRAM16, o.rptr)));
    case K_W: break;
  }
  // W is a register and no assignable object, so K_W yields null here; operand handles it before
  // calling object.
  return nullptr;
}

// A value reaches W as the complement of a RAM byte: for 0x5a, load stores 0xa5 and the COMF
// brings 0x5a into W.
pcodell_t* operand(Kind k, int r) {
  if (k == K_W) return node(I_COM8, node(I_IND8RAM8, id(I_IDRAM8, role_of(r).w)));
  return object(k, r);
}

void load(cgtest::Machine& m, Kind k, int r, uint8_t v) {
  const Role& o = role_of(r);
  switch (k) {
    case K_W: m.set(o.w, 0, 1, static_cast<uint8_t>(~v)); break;
    case K_RAM: m.set(o.ram, 0, 1, v); break;
    case K_BANKED: m.set(o.banked, 0, 1, v); break;
    // Slots are addressed from the kFrame base that machine puts in FSR2.
    case K_STACK: m.ram(kFrame + static_cast<uint32_t>(o.stack->data.var.offset)) = v; break;
    case K_FSR0:
      // The pointer needs its target's address as well, since the code loads FSR0 from it.
      m.set(o.ptr, 0, 2, m.address_of(o.target));
      m.set(o.target, 0, 1, v);
      break;
    case K_TBLPTR:
      m.set(o.rptr, 0, 2, o.rom);
      m.rom_set(o.rom, 1, v);
      break;
  }
}

uint8_t read(cgtest::Machine& m, Kind k, int r) {
  const Role& o = role_of(r);
  switch (k) {
    case K_W: return static_cast<uint8_t>(~m.get(o.w, 0, 1));
    case K_RAM: return static_cast<uint8_t>(m.get(o.ram, 0, 1));
    case K_BANKED: return static_cast<uint8_t>(m.get(o.banked, 0, 1));
    case K_STACK: return m.ram(kFrame + static_cast<uint32_t>(o.stack->data.var.offset));
    case K_FSR0: return static_cast<uint8_t>(m.get(o.target, 0, 1));
    case K_TBLPTR: return static_cast<uint8_t>(m.rom_get(o.rom, 1));
  }
  return 0;
}

cgtest::Machine machine() {
  cgtest::Machine m;
  // Stack operands are read relative to FSR2, and some shifts use INDF1 as a scratch byte, so both
  // pointers must be set before run.
  m.set_fsr(2, kFrame);
  m.set_fsr(1, kStackTop);
  return m;
}

std::vector<std::string> code_text(const ocode* list) {
  std::vector<std::string> lines = text(list);
  std::size_t i = 0;
  for (const ocode* o = list; o != nullptr && i < lines.size(); o = o->next) {
    // A second instruction word has no line of its own, so i stays put to keep lines and list in
    // step.
    if (o->type == OC_INST && o->data.inst.ins->opcode == WORD2) continue;
    // Replaces the three characters of the "B? " prefix: "B? 5" becomes "BNN 5".
    if (o->type == OC_BNN && lines[i].rfind("B? ", 0) == 0) lines[i] = "BNN " + lines[i].substr(3);
    if (o->type == OC_BN && lines[i].rfind("B? ", 0) == 0) lines[i] = "BN " + lines[i].substr(3);
    ++i;
  }
  return lines;
}

// Consumes the statement, which the caller must not use again. Rule numbers are added to the set
// without clearing it, so one set can span many runs.
std::vector<std::string> run(pcodell_t* statement, cgtest::Machine& m, std::set<int>* rules) {
  ocode* code = reduce(statement);
  if (rules)
    for (const ocode* o = code; o != nullptr; o = o->next) rules->insert(o->rule);
  std::vector<std::string> lines = code_text(code);
  EXPECT_TRUE(m.run(code));
  pcodellFreeTree(statement);
  return lines;
}

}  // namespace shifttest
