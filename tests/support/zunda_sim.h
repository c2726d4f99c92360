#pragma once
// A whole-program simulator of the Zunda core, for tests only: it loads a
// linked executable (or an Intel HEX image), runs it from reset until the
// program stops, and lets a test read data memory and registers.
//
// It decodes through the device database and models what generated code
// relies on: banked data memory with BSR and the access bank (in extended
// mode the indexed literal-offset window below 0x60), FSR0-FSR2 with INDF,
// POSTINC, POSTDEC, PREINC and PLUSW, the extended instructions, table
// reads, the return stack, PRODL/PRODH and every STATUS flag.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

class ZundaSim {
 public:
  enum class Stop {
    Sleep,         // a SLEEP instruction
    SelfBranch,    // a branch or GOTO to itself
    Budget,        // the instruction budget ran out
    Fault,         // an illegal opcode, stack over/underflow, PC beyond program memory
  };

  struct Result {
    Stop stop = Stop::Budget;
    std::uint64_t instructions = 0;  // instructions executed
    std::string fault;               // what went wrong, for Stop::Fault
  };

  // `device` is a device name of the device table (for example "ZNDE23X");
  // `extended` selects the extended instruction set and the indexed
  // literal-offset addressing of the access bank.
  explicit ZundaSim(const std::string& device, bool extended = true);

  // Loads program memory. Each gives false with a reason in `error()`.
  bool load_executable(const std::string& path);  // a linked executable (COFF)
  bool load_hex(const std::string& path);         // INHX32 / INHX8M

  // Runs from reset (PC 0, every register at its reset value) until the
  // program stops or `budget` instructions have run.
  Result run(std::uint64_t budget = 10'000'000);

  // Data memory by absolute address (0 .. the device's data size - 1,
  // special-function registers included).
  std::uint8_t data(std::uint32_t address) const;
  void set_data(std::uint32_t address, std::uint8_t value);
  // Little-endian value of `bytes` bytes at `address`.
  std::uint32_t data_value(std::uint32_t address, int bytes) const;
  // Program memory byte.
  std::uint8_t program(std::uint32_t address) const;

  // Registers.
  std::uint8_t wreg() const;
  std::uint8_t status() const;
  std::uint8_t bsr() const;
  std::uint32_t pc() const;
  std::uint16_t fsr(int n) const;  // FSR0..FSR2

  // The address of a symbol of the loaded executable (data or program), or
  // -1 when it has none; available after load_executable.
  long symbol(const std::string& name) const;

  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::string error_;
  // Implementation state lives in the .cpp file.
  std::shared_ptr<Impl> impl_;
};

}  // namespace zvtest
