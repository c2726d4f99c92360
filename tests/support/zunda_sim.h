#pragma once
// A whole-program simulator of the Zunda core, for tests only: it loads a
// linked executable (or an Intel HEX image), runs it from reset until the
// program stops, and lets a test read data memory, registers and symbols.
//
// It decodes through the device database and models what generated code
// relies on: banked data memory with BSR and the access bank (in extended
// mode the indexed literal-offset window: access-bank operands below 0x60
// address FSR2 plus the operand), FSR0-FSR2 with INDF, POSTINC, POSTDEC,
// PREINC and PLUSW (W taken as signed), the extended instructions, table
// reads, the 31-level return stack with TOS and STKPTR, the fast-return
// shadow registers, PRODL/PRODH, every STATUS flag, computed jumps through
// PCL with PCLATH and PCLATU, the two interrupt vectors for interrupts
// that a test raises, and timer 0 with its interrupt. Table writes move
// TBLPTR but never change program memory (a flash write sequence is not
// modelled); other peripherals and the watchdog are not modelled, and
// instruction timing only as a count of instruction cycles.
//
// Timer 0 (T0CON, TMR0L, TMR0H) counts the instruction clock while T0CON
// bit 7 is set: one count per executed instruction (two-word and branching
// instructions too), through the prescaler of 2 to 256 unless T0CON bit 3
// bypasses it (T0CON bits 2-0 choose it); 8 bits wide with T0CON bit 6,
// else 16 (TMR0H is read and written directly, without the core's
// buffered high byte). The overflow sets TMR0IF (INTCON bit 2), which
// requests an interrupt while TMR0IE (INTCON bit 5) is set until the
// program clears it; with priorities it is of high priority when INTCON2
// bit 2 is set. An external clock (T0CON bit 5) does not count.
//
// Timer 1 (T1CON, TMR1L, TMR1H) is a free-running 16-bit counter of the
// instruction clock while T1CON bit 0 is set and bit 1 (external clock) is
// clear, through the prescaler of 1, 2, 4 or 8 that T1CON bits 5-4 choose;
// TMR1H is read and written directly. Its overflow sets TMR1IF (PIR1 bit
// 0) and requests no interrupt: it is there for programs that read a
// value that moves on its own.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

// Data addresses of the special-function registers.
namespace zsfr {
inline constexpr uint32_t PIR1 = 0xF9E;  // bit 0 TMR1IF
inline constexpr uint32_t T1CON = 0xFCD, TMR1L = 0xFCE, TMR1H = 0xFCF;
inline constexpr uint32_t RCON = 0xFD0;  // bit 7 IPEN: two interrupt priorities
inline constexpr uint32_t T0CON = 0xFD5, TMR0L = 0xFD6, TMR0H = 0xFD7;
inline constexpr uint32_t STATUS = 0xFD8;
inline constexpr uint32_t FSR2L = 0xFD9, FSR2H = 0xFDA, PLUSW2 = 0xFDB, PREINC2 = 0xFDC;
inline constexpr uint32_t POSTDEC2 = 0xFDD, POSTINC2 = 0xFDE, INDF2 = 0xFDF;
inline constexpr uint32_t BSR = 0xFE0;
inline constexpr uint32_t FSR1L = 0xFE1, FSR1H = 0xFE2, PLUSW1 = 0xFE3, PREINC1 = 0xFE4;
inline constexpr uint32_t POSTDEC1 = 0xFE5, POSTINC1 = 0xFE6, INDF1 = 0xFE7;
inline constexpr uint32_t WREG = 0xFE8;
inline constexpr uint32_t FSR0L = 0xFE9, FSR0H = 0xFEA, PLUSW0 = 0xFEB, PREINC0 = 0xFEC;
inline constexpr uint32_t POSTDEC0 = 0xFED, POSTINC0 = 0xFEE, INDF0 = 0xFEF;
inline constexpr uint32_t INTCON2 = 0xFF1;  // bit 2 TMR0IP
inline constexpr uint32_t INTCON = 0xFF2;  // bit 7 GIE/GIEH, bit 6 PEIE/GIEL, bit 5 TMR0IE, bit 2 TMR0IF
inline constexpr uint32_t PRODL = 0xFF3, PRODH = 0xFF4, TABLAT = 0xFF5;
inline constexpr uint32_t TBLPTRL = 0xFF6, TBLPTRH = 0xFF7, TBLPTRU = 0xFF8;
inline constexpr uint32_t PCL = 0xFF9, PCLATH = 0xFFA, PCLATU = 0xFFB;
inline constexpr uint32_t STKPTR = 0xFFC, TOSL = 0xFFD, TOSH = 0xFFE, TOSU = 0xFFF;
}  // namespace zsfr

// STATUS bits.
namespace zflag {
inline constexpr uint8_t C = 0x01, DC = 0x02, Z = 0x04, OV = 0x08, N = 0x10;
}

class ZundaSim {
 public:
  enum class Stop {
    Sleep,       // SLEEP (or HALT, STOP)
    SelfBranch,  // a branch or GOTO to itself, unless timer 0 runs with its interrupt enabled
    Budget,      // the instruction budget ran out
    Fault,       // an invalid opcode, return-stack over- or underflow, PC outside program memory
  };

  struct Result {
    Stop stop = Stop::Budget;
    std::uint64_t instructions = 0;  // instructions executed by this run
    // Instruction cycles of this run: one per one-word instruction, two per
    // two-word one or one that moves the PC elsewhere (taken branch, call,
    // return, computed jump), a skip one more per word it passes over;
    // taking an interrupt adds none.
    std::uint64_t cycles = 0;
    std::string fault;               // what went wrong, for Stop::Fault
  };

  // `device` is a device name of the device table (for example "ZNDQ09X");
  // `extended` selects the extended instruction set and the indexed
  // literal-offset addressing of the access bank. An unknown device or one
  // of another core throws std::invalid_argument.
  explicit ZundaSim(const std::string& device, bool extended = true);

  // Loads program memory (and, from an executable, its symbols). Each gives
  // false with a reason in `error()`.
  bool load_executable(const std::string& path);  // a linked executable (COFF): program and symbols
  bool load_symbols(const std::string& path);     // only the symbols of a linked executable
  bool load_hex(const std::string& path);         // INHX32 / INHX8M
  // Places program words (little-endian) from byte address `address` on.
  void load_words(std::uint32_t address, const std::vector<std::uint16_t>& words);

  // Power-on reset: PC 0, the return stack empty, every special-function
  // register at its reset value (0); general-purpose data memory is kept.
  void reset();
  // Runs from reset until the program stops or `budget` instructions have run.
  Result run(std::uint64_t budget = 10'000'000);
  // Runs on from the current state (for tests that set registers first).
  Result resume(std::uint64_t budget = 10'000'000);

  // Latches an interrupt request of high or low priority. It is taken before
  // the next instruction once enabled: without priorities (RCON bit 7 clear)
  // either request vectors to 0x08 when GIE is set; with priorities a high
  // request vectors to 0x08 when GIEH is set, a low one to 0x18 when GIEH
  // and GIEL are set. Taking it pushes the PC, saves W, STATUS and BSR in
  // the shadow registers, clears the enable bit and drops the request. A
  // request raised before run() survives the reset and waits for the
  // program to enable interrupts.
  void raise_interrupt(bool high);

  // Data memory by absolute address (0 .. 0xFFF), read and written as they
  // stand: no indirect access takes place. STKPTR and TOSL/H/U read the
  // return stack.
  std::uint8_t data(std::uint32_t address) const;
  // A loaded byte beyond program memory (configuration bytes, ID
  // locations), or -1 where the image gave none.
  int beyond_program(std::uint32_t address) const;
  void set_data(std::uint32_t address, std::uint8_t value);
  // Little-endian value of `bytes` (1 to 4) bytes at `address`.
  std::uint32_t data_value(std::uint32_t address, int bytes) const;
  // Program memory byte (0xFF where nothing was loaded, 0 beyond program memory).
  std::uint8_t program(std::uint32_t address) const;

  // Registers.
  std::uint8_t wreg() const;
  std::uint8_t status() const;
  std::uint8_t bsr() const;
  std::uint32_t pc() const;
  std::uint16_t fsr(int n) const;  // FSR0..FSR2
  int stack_depth() const;         // return addresses on the stack, 0..31
  void set_wreg(std::uint8_t value);
  void set_status(std::uint8_t value);
  void set_fsr(int n, std::uint16_t value);
  void set_pc(std::uint32_t address);

  // The address of a symbol of the loaded executable (data or program), or
  // -1 when it has none; an external definition wins over a static one of
  // the same name.
  long symbol(const std::string& name) const;

  // With `on`, a write to a data address that the device does not have
  // (between its data memory and its special-function registers) stops the
  // run with a fault, as a simulator of the device itself does; otherwise
  // such a write is ignored and the address reads 0.
  void stop_at_unimplemented(bool on);

  // One read or write of a data byte by an instruction: the operand's
  // resolved address (an indirect access at the address its FSR gives, a
  // frame operand at FSR2 plus its offset), with the value read or written.
  // An instruction that only writes its file operand (MOVWF, CLRF, SETF, the
  // destination of MOVFF) makes no read of it; one that works on it and
  // stores back (INCF f,F, BSF, MOVF f,F) makes a read, then a write.
  struct Access {
    std::uint32_t address = 0;
    bool write = false;
    std::uint8_t value = 0;
  };
  // Appends every access that the instructions make from now on to `log`
  // (null stops it), for a test of which accesses a program makes.
  void log_accesses(std::vector<Access>* log);

  // Writes one line per executed instruction (address and disassembly) to
  // `out`; null switches the trace off.
  void trace(std::ostream* out);

  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::string error_;
  std::shared_ptr<Impl> impl_;
};

const char* to_string(ZundaSim::Stop stop);

}  // namespace zvtest
