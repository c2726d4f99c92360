#pragma once
// Helpers of the shift rules' tests: operands of one byte in every place
// the rules take (W, access RAM, banked RAM, a stack slot, behind FSR0,
// behind TBLPTR), their values set in the core model before a run, and
// the reduction of a statement into code that the model runs.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cg_sim.h"
#include "compiler/translate/pcodell.h"
#include "sel_support.h"

namespace shifttest {

enum Kind { K_W, K_RAM, K_BANKED, K_STACK, K_FSR0, K_TBLPTR };
const char* kind_name(Kind k);

// The frame pointer and the software-stack pointer of every run.
constexpr uint16_t kFrame = 0x0A0;
constexpr uint16_t kStackTop = 0x0D0;

// An operand of one byte in place `k`. Two roles (0 and 1) use distinct
// variables, slots and pointers, so that a value and a count can both be
// in the same kind of place. A value in W is the complement of a variable
// (the complement rules load it), so its variable holds ~v.
pcodell_t* operand(Kind k, int role);
// The address of the object of a dereference in place k (RAM, banked,
// stack or through a pointer), for shift assignments.
pcodell_t* object(Kind k, int role);
void load(cgtest::Machine& m, Kind k, int role, uint8_t value);
uint8_t read(cgtest::Machine& m, Kind k, int role);

// The result byte of the statements x = ... (in access RAM).
symbol_t* result();
pcodell_t* result_byte();

pcodell_t* c8(uint32_t v);

// A machine with the frame and stack pointers of every run.
cgtest::Machine machine();

// The text of a list as seltest::text gives it, with the branches when
// not negative and when negative named.
std::vector<std::string> code_text(const ocode* list);

// Reduces the statement, runs it on `m` and returns its code's text;
// `rules` receives the rules that stamped the code.
std::vector<std::string> run(pcodell_t* statement, cgtest::Machine& m, std::set<int>* rules = nullptr);

}  // namespace shifttest
