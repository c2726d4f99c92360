#pragma once
// A small model of the Zundar core for the code-generation tests: it runs
// an output-code list (instructions, literal and label branches, bit-test
// branches) over a flat data memory and a program memory, so that a test
// can check what a template computes rather than restate its instructions.
//
// Data memory is banked as the core's is: an instruction's register operand
// is reached through BSR when its access bit is 1; with access bit 0 it is
// the access bank, whose lower part (below 0x60) is the extended instruction
// set's window at FSR2 and whose upper part holds the special registers.
// The register symbols sit at fixed addresses of the top page, with the
// indirect registers of FSR0, FSR1 and FSR2 behaving as the hardware's do.
// Test variables get addresses of their own on first use: access-bank
// variables in the access bank's upper part below the modelled registers,
// banked ones in banks 1 to 14, each in another bank than the one before;
// BSR starts at bank 15, where none lives. MOVFF, MOVSF and LFSR take whole
// addresses.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "compiler/codegen/ocode.h"

namespace cgtest {

class Machine {
 public:
  Machine();

  // Data memory.
  uint8_t& ram(uint32_t address) { return ram_[address & 0xFFFu]; }
  uint32_t address_of(const symbol_t* sym);  // gives a new variable an address on first use
  uint32_t get(const symbol_t* sym, int32_t off, int bytes);
  void set(const symbol_t* sym, int32_t off, int bytes, uint32_t value);

  // Registers.
  uint8_t w = 0;
  bool carry() const;
  bool zero() const;
  bool negative() const;
  bool overflow() const;
  void set_carry(bool c);
  void set_zero(bool z);
  void set_overflow(bool v);
  uint16_t fsr(int n) const;
  void set_fsr(int n, uint16_t value);
  uint8_t bsr() const;
  void set_bsr(uint8_t bank);
  // Selects the bank of `sym`, as the code before a template does.
  void select_bank_of(const symbol_t* sym) { set_bsr(static_cast<uint8_t>(address_of(sym) >> 8)); }
  uint32_t tblptr() const;
  void set_tblptr(uint32_t value);

  // Program memory, bytes.
  std::vector<uint8_t> rom;
  uint32_t rom_get(uint32_t address, int bytes) const;
  void rom_set(uint32_t address, int bytes, uint32_t value);

  // Runs the list from its first node. Returns false when the run left the
  // list through a branch to a symbol that no label of the list places (the
  // symbol is in `exit_symbol`), or ran into RETURN, RETFIE or a call
  // (recorded in `calls`).
  bool run(const ocode* list);
  const symbol_t* exit_symbol = nullptr;
  std::vector<const symbol_t*> calls;
  int executed = 0;  // instructions executed by the last run

 private:
  bool condition_holds(int condition) const;
  uint32_t effective(uint32_t address, bool modify);
  uint8_t read(uint32_t address, bool modify = true);
  void write(uint32_t address, uint8_t value);
  uint32_t operand_address(const inst_operand& op, bool& is_register);
  // The data address of an 8-bit register field f with access bit `access`.
  uint32_t file_address(uint32_t f, int access) const;
  // The data address of a file-register instruction's register operand.
  uint32_t register_operand(const inst* ins);
  std::vector<uint8_t> ram_;
  std::map<const symbol_t*, uint32_t> addresses_;
  uint32_t access_variables_ = 0;
  uint32_t banked_variables_ = 0;
};

}  // namespace cgtest
