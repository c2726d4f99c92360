#pragma once
// A small simulator of the Morva core (14-bit instruction words), for tests
// of assembly programs that must run, not only hold the right words: the
// per-core example with its interrupt entry.
//
// It models what such programs rely on: four data banks of 0x80 bytes
// chosen by STATUS bits 5-6 (RP0, RP1), indirect access through INDF and
// FSR with STATUS bit 7 (IRP), the core registers INDF, PCL, STATUS, FSR,
// PCLATH and INTCON at the same place in every bank, every instruction of
// the core with its STATUS flags (C, DC, Z), CALL and GOTO with the page
// bits of PCLATH, computed jumps through PCL, the 8-level return stack, and
// the external interrupt: a test raises it, which sets INTF (INTCON bit 1);
// it is taken before the next instruction while GIE (bit 7) and INTE (bit
// 4) are set: the PC is pushed, GIE cleared and the core goes on at 4.
// RETFIE returns and sets GIE again. Timers, peripherals, the watchdog and
// SLEEP's wake-up are not modelled: SLEEP stops the run.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zvtest {

class MorvaSim {
 public:
  static constexpr uint32_t kProgramWords = 0x2000;  // the 13-bit program counter's reach
  static constexpr uint32_t INDF = 0x00, PCL = 0x02, STATUS = 0x03, FSR = 0x04, PCLATH = 0x0A, INTCON = 0x0B;
  static constexpr uint8_t C = 0x01, DC = 0x02, Z = 0x04;
  static constexpr uint8_t GIE = 0x80, INTE = 0x10, INTF = 0x02;

  enum class Stop { Sleep, Budget, Fault };
  struct Result {
    Stop stop = Stop::Budget;
    uint64_t instructions = 0;
    std::string fault;
  };

  // Program words from a HEX image's bytes (byte address -> byte; a word
  // at twice its address, low byte first); unwritten words are 0x3FFF.
  explicit MorvaSim(const std::map<uint32_t, uint8_t>& hex_bytes) {
    program_.fill(0x3FFF);
    for (const auto& [at, byte] : hex_bytes) {
      const uint32_t word = at / 2;
      if (word >= kProgramWords) continue;  // configuration and ID words
      program_[word] = static_cast<uint16_t>(at % 2 ? (program_[word] & 0x00FF) | (byte << 8)
                                                    : (program_[word] & 0x3F00) | byte) & 0x3FFF;
    }
  }

  // Data memory by its full address (bank * 0x80 + register).
  uint8_t data(uint32_t address) const { return ram_[resolve(address)]; }
  uint8_t w() const { return w_; }
  uint32_t pc() const { return pc_; }
  uint32_t program(uint32_t word) const { return program_.at(word); }

  // The external interrupt's edge, before the next instruction.
  void raise_interrupt() { ram_[INTCON] |= INTF; }

  // Runs `budget` instructions from the current state; `before(n)` is called
  // before the n-th instruction of this run (from 0), for a test to raise
  // interrupts at chosen places.
  template <typename Before>
  Result run(uint64_t budget, Before&& before) {
    Result r;
    for (; r.instructions < budget; ++r.instructions) {
      before(r.instructions);
      if ((ram_[INTCON] & GIE) && (ram_[INTCON] & INTE) && (ram_[INTCON] & INTF)) {
        if (!push(pc_, r)) return r;
        ram_[INTCON] &= static_cast<uint8_t>(~GIE);
        pc_ = 4;
        ++interrupts_taken_;
      }
      if (!step(r)) return r;
    }
    return r;
  }
  Result run(uint64_t budget) {
    return run(budget, [](uint64_t) {});
  }
  uint64_t interrupts_taken() const { return interrupts_taken_; }
  uint64_t interrupt_returns() const { return interrupt_returns_; }  // RETFIEs executed

 private:
  // The core registers appear in every bank at the same place.
  static bool core_register(uint32_t reg) {
    return reg == INDF || reg == PCL || reg == STATUS || reg == FSR || reg == PCLATH || reg == INTCON;
  }
  static uint32_t resolve(uint32_t address) {
    address &= 0x1FF;
    return core_register(address & 0x7F) ? (address & 0x7F) : address;
  }
  // The full address of a direct operand, or of INDF's target.
  uint32_t direct(uint32_t f) const {
    if (f == INDF) return ((ram_[STATUS] & 0x80) << 1 | ram_[FSR]) & 0x1FF;
    return resolve(((ram_[STATUS] >> 5) & 3u) << 7 | f);
  }
  uint8_t read(uint32_t f) const {
    const uint32_t at = direct(f);
    return at == INDF ? 0 : ram_[at];  // INDF through FSR pointing at INDF reads 0
  }
  void write(uint32_t f, uint8_t value) {
    const uint32_t at = direct(f);
    if (at == INDF) return;
    ram_[at] = value;
    if (at == PCL) pc_ = static_cast<uint32_t>(ram_[PCLATH] & 0x1F) << 8 | value;
  }
  void flag(uint8_t bit, bool on) {
    ram_[STATUS] = static_cast<uint8_t>(on ? ram_[STATUS] | bit : ram_[STATUS] & ~bit);
  }
  bool push(uint32_t value, Result& r) {
    if (depth_ == stack_.size()) return fault(r, "return stack overflow");
    stack_[depth_++] = value;
    return true;
  }
  bool fault(Result& r, const std::string& why) {
    r.stop = Stop::Fault;
    r.fault = why + " at 0x" + hex(pc_);
    return false;
  }
  static std::string hex(uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    do s.insert(s.begin(), digits[v & 15]); while (v >>= 4);
    return s;
  }
  // Adds with the flags of ADDWF and ADDLW (SUBWF and SUBLW add the two's
  // complement: their C is "no borrow").
  uint8_t add(uint8_t a, uint8_t b) {
    const unsigned sum = unsigned{a} + b;
    flag(C, sum > 0xFF);
    flag(DC, (a & 0xF) + (b & 0xF) > 0xF);
    flag(Z, (sum & 0xFF) == 0);
    return static_cast<uint8_t>(sum);
  }
  uint8_t sub(uint8_t a, uint8_t b) {  // a - b
    const uint8_t diff = static_cast<uint8_t>(a - b);
    flag(C, a >= b);
    flag(DC, (a & 0xF) >= (b & 0xF));
    flag(Z, diff == 0);
    return diff;
  }

  bool step(Result& r) {
    if (pc_ >= kProgramWords) return fault(r, "program counter outside program memory");
    const uint32_t word = program_[pc_];
    const uint32_t at = pc_;
    pc_ = (pc_ + 1) & (kProgramWords - 1);
    const uint32_t f = word & 0x7F;
    const bool to_f = (word & 0x80) != 0;
    const uint8_t k = static_cast<uint8_t>(word & 0xFF);
    const unsigned bit = (word >> 7) & 7;
    auto result = [&](uint8_t value) {
      if (to_f) write(f, value);
      else w_ = value;
    };
    auto z = [&](uint8_t value) {
      flag(Z, value == 0);
      return value;
    };
    auto skip = [&]() { pc_ = (pc_ + 1) & (kProgramWords - 1); };
    switch (word >> 12) {
      case 0: {
        switch ((word >> 8) & 0xF) {
          case 0x0:
            if (word & 0x80) write(f, w_);  // MOVWF
            else if (word == 0x0008 || word == 0x0009) {  // RETURN, RETFIE
              if (depth_ == 0) return fault(r, "return stack underflow");
              pc_ = stack_[--depth_];
              if (word == 0x0009) {
                ram_[INTCON] |= GIE;
                ++interrupt_returns_;
              }
            } else if (word == 0x0063) {
              r.stop = Stop::Sleep;
              return false;
            } else if ((word & 0x9F) != 0 && word != 0x0064) {
              return fault(r, "unsupported instruction 0x" + hex(word));
            }
            break;
          case 0x1:
            if (to_f) write(f, 0);  // CLRF
            else w_ = 0;            // CLRW
            flag(Z, true);
            break;
          case 0x2: result(sub(read(f), w_)); break;  // SUBWF
          case 0x3: result(z(static_cast<uint8_t>(read(f) - 1))); break;  // DECF
          case 0x4: result(z(read(f) | w_)); break;  // IORWF
          case 0x5: result(z(read(f) & w_)); break;  // ANDWF
          case 0x6: result(z(read(f) ^ w_)); break;  // XORWF
          case 0x7: result(add(w_, read(f))); break;  // ADDWF
          case 0x8: result(z(read(f))); break;  // MOVF
          case 0x9: result(z(static_cast<uint8_t>(~read(f)))); break;  // COMF
          case 0xA: result(z(static_cast<uint8_t>(read(f) + 1))); break;  // INCF
          case 0xB: {  // DECFSZ
            const uint8_t v = static_cast<uint8_t>(read(f) - 1);
            result(v);
            if (v == 0) skip();
            break;
          }
          case 0xC: {  // RRF
            const uint8_t v = read(f);
            const uint8_t out = static_cast<uint8_t>(v >> 1 | (ram_[STATUS] & C) << 7);
            flag(C, v & 1);
            result(out);
            break;
          }
          case 0xD: {  // RLF
            const uint8_t v = read(f);
            const uint8_t out = static_cast<uint8_t>(v << 1 | (ram_[STATUS] & C));
            flag(C, v & 0x80);
            result(out);
            break;
          }
          case 0xE: {  // SWAPF
            const uint8_t v = read(f);
            result(static_cast<uint8_t>(v << 4 | v >> 4));
            break;
          }
          case 0xF: {  // INCFSZ
            const uint8_t v = static_cast<uint8_t>(read(f) + 1);
            result(v);
            if (v == 0) skip();
            break;
          }
        }
        break;
      }
      case 1: {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        switch ((word >> 10) & 3) {
          case 0: write(f, static_cast<uint8_t>(read(f) & ~mask)); break;  // BCF
          case 1: write(f, static_cast<uint8_t>(read(f) | mask)); break;   // BSF
          case 2: if (!(read(f) & mask)) skip(); break;                     // BTFSC
          case 3: if (read(f) & mask) skip(); break;                        // BTFSS
        }
        break;
      }
      case 2: {
        const uint32_t target = static_cast<uint32_t>(ram_[PCLATH] & 0x18) << 8 | (word & 0x7FF);
        if (!(word & 0x800) && !push(pc_, r)) {  // CALL
          pc_ = at;
          return false;
        }
        pc_ = target;
        break;
      }
      case 3:
        switch ((word >> 8) & 0xF) {
          case 0x0: case 0x1: case 0x2: case 0x3: w_ = k; break;  // MOVLW
          case 0x4: case 0x5: case 0x6: case 0x7:                  // RETLW
            w_ = k;
            if (depth_ == 0) return fault(r, "return stack underflow");
            pc_ = stack_[--depth_];
            break;
          case 0x8: w_ = z(w_ | k); break;  // IORLW
          case 0x9: w_ = z(w_ & k); break;  // ANDLW
          case 0xA: w_ = z(w_ ^ k); break;  // XORLW
          case 0xC: case 0xD: w_ = sub(k, w_); break;  // SUBLW
          case 0xE: case 0xF: w_ = add(w_, k); break;  // ADDLW
          default: return fault(r, "unsupported instruction 0x" + hex(word));
        }
        break;
    }
    return true;
  }

  std::array<uint16_t, kProgramWords> program_{};
  std::array<uint8_t, 0x200> ram_{};
  std::array<uint32_t, 8> stack_{};
  std::size_t depth_ = 0;
  uint8_t w_ = 0;
  uint32_t pc_ = 0;
  uint64_t interrupts_taken_ = 0;
  uint64_t interrupt_returns_ = 0;
};

}  // namespace zvtest
