/*
 * Runs programs for an 8-bit core one instruction at a time, with data memory, program memory,
 * return stack, timers 0 and 1 and interrupts held in one Impl. Code enters program memory through
 * a loader; run then resets the core, while resume continues from the present state. Each pass of
 * the loop looks for an interrupt, fetches the word at the PC, executes it, and then counts the
 * timers and cycles. Registers live in the data array at their own addresses, so instructions and
 * accessors see the same values, except that the stack registers are computed from the stack.
 * Whatever ends a run goes through halt, which the loop notices once the current instruction is
 * done.
 */
#include "zunda_sim.h"

#include <array>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "LanguageToolShared/mginst.h"
#include "LanguageToolShared/mgproc.h"
#include "objfile/Coff.h"
#include "objfile/UtError.h"

namespace zvtest {

namespace {

constexpr uint32_t kDataSpace = 0x1000;    // 12-bit data addresses
// One past the last data address, so it cannot clash with a real one. It is also one past the end
// of `ram`, so it has to be caught before any indexing.
constexpr uint32_t kNowhere = kDataSpace;  // an indirect access that reaches an indirect register
// Entries 1 to 31 hold return addresses and a pointer of 0 means empty, which is why the array has
// one entry more than this.
constexpr int kStackLevels = 31;
constexpr uint32_t kHighVector = 0x08, kLowVector = 0x18;

// One program word as the device database decodes it.
struct Decoded {
  enum : uint8_t { kUnknown, kValid, kInvalid };
  // An invalid word is remembered too, so the device database is asked once per word and mode.
  uint8_t state = kUnknown;
  uint8_t type = 0;
  uint8_t two_words = 0;
  uint16_t op1 = 0, op2 = 0, op3 = 0;
};

// Which FSR an indirect register works through, and how.
enum class Indirect { None, PlusW, PreInc, PostDec, PostInc, Indf };

struct IndirectReg {
  Indirect kind = Indirect::None;
  int fsr = 0;
};

// The indirect registers lie above each FSR pair: PLUSWn, PREINCn,
// POSTDECn, POSTINCn, INDFn.
IndirectReg indirect_of(uint32_t a) {
  // The order follows ascending addresses, because the distance from PLUSWn is the index: PLUSWn
  // gives 0 and INDFn gives 4.
  static constexpr Indirect kinds[] = {Indirect::PlusW, Indirect::PreInc, Indirect::PostDec, Indirect::PostInc,
                                       Indirect::Indf};
  if (a >= zsfr::PLUSW0 && a <= zsfr::INDF0) return {kinds[a - zsfr::PLUSW0], 0};
  if (a >= zsfr::PLUSW1 && a <= zsfr::INDF1) return {kinds[a - zsfr::PLUSW1], 1};
  if (a >= zsfr::PLUSW2 && a <= zsfr::INDF2) return {kinds[a - zsfr::PLUSW2], 2};
  return {};
}

// Any number other than 0 and 1 selects FSR2.
constexpr uint32_t fsr_low(int n) { return n == 0 ? zsfr::FSR0L : n == 1 ? zsfr::FSR1L : zsfr::FSR2L; }

}  // namespace

struct ZundaSim::Impl {
  device_id device = 0;
  bool extended = true;
  // Program memory of the device in pages allocated when first written (a
  // device may have megabytes of it); bytes loaded beyond it (configuration,
  // ID locations) in a map.
  static constexpr uint32_t kPageBits = 12;
  uint32_t rom_size = 0;
  // A null page stands for 4096 erased bytes.
  std::vector<std::unique_ptr<std::array<uint8_t, 1u << kPageBits>>> rom_pages;
  std::map<uint32_t, uint8_t> rom_beyond;
  uint32_t data_size = 0;
  std::array<uint8_t, kDataSpace> ram{};
  // Not owned: it points at one of the two static tables in the constructor.
  std::vector<Decoded>* decoded = nullptr;  // shared by every simulator of the same mode
  std::map<std::string, uint32_t> externals, statics;

  uint32_t pc = 0;  // while an instruction executes: the address after it
  // Entry 0 is what the top-of-stack registers show when the stack is empty; pop never returns it.
  std::array<uint32_t, kStackLevels + 1> stack{};
  int sp = 0;
  bool stack_full = false, stack_underflow = false;
  uint8_t shadow_w = 0, shadow_status = 0, shadow_bsr = 0;
  // Set by raise_interrupt and kept until take_interrupt serves them. A reset leaves them alone,
  // so a request raised before run is still pending when the program starts.
  bool request_high = false, request_low = false;
  unsigned timer0_prescale = 0;  // instructions counted toward the next prescaled count
  unsigned timer1_prescale = 0;
  std::vector<Access>* accesses = nullptr;  // log_accesses' log

  bool strict_data = false;  // a write to an unimplemented address is a fault
  // Set by halt and cleared at the start of each run, which is what lets resume carry on after a
  // stop.
  bool stopped = false;
  Stop stop = Stop::Budget;
  std::string fault;
  std::ostream* trace = nullptr;

  // ---- program memory

  // Erased program memory reads 0xFF; addresses beyond it read 0 unless loaded.
  uint8_t rom_byte(uint32_t a) const {
    if (a < rom_size) {
      // The upper bits pick the page and the low 12 the byte: 0x1234 is byte 0x234 of page 1.
      const auto& page = rom_pages[a >> kPageBits];
      return page ? (*page)[a & ((1u << kPageBits) - 1)] : 0xFF;
    }
    auto it = rom_beyond.find(a);
    return it == rom_beyond.end() ? 0 : it->second;
  }
  void set_rom_byte(uint32_t a, uint8_t v) {
    if (a >= rom_size) {
      rom_beyond[a] = v;
      return;
    }
    auto& page = rom_pages[a >> kPageBits];
    if (!page) {
      // A new page starts as all 0xFF, so the bytes around the one being written still read as
      // erased.
      page = std::make_unique<std::array<uint8_t, 1u << kPageBits>>();
      page->fill(0xFF);
    }
    (*page)[a & ((1u << kPageBits) - 1)] = v;
  }
  // Words are stored low byte first: bytes 0x34, 0x12 give 0x1234.
  uint16_t word_at(uint32_t a) const { return static_cast<uint16_t>(rom_byte(a) | (rom_byte(a + 1) << 8)); }

  // Fills the table entry on first use. The table has an entry for each 16-bit word and is never
  // resized, so the reference stays valid; execute relies on this when skip decodes another word
  // while it still holds its own.
  const Decoded& decode(uint16_t word) {
    Decoded& d = (*decoded)[word];
    if (d.state != Decoded::kUnknown) return d;
    if (!isOpcodeValid(word, _Zunda, extended ? 1 : 0)) {
      // Type and operands stay zero here, so callers have to test `state` before using them.
      d.state = Decoded::kInvalid;
      return d;
    }
    d.state = Decoded::kValid;
    d.type = static_cast<uint8_t>(getInstType(word, _Zunda));
    d.two_words = static_cast<uint8_t>(hasWord2(d.type, _Zunda));
    d.op1 = getOperandOne(word, _Zunda);
    d.op2 = getOperandTwo(word, _Zunda);
    d.op3 = getOperandThree(word, _Zunda);
    return d;
  }

  // ---- data memory

  uint8_t& reg(uint32_t a) { return ram[a]; }
  uint8_t w() const { return ram[zsfr::WREG]; }
  void set_w(uint8_t v) { ram[zsfr::WREG] = v; }
  bool flag(uint8_t f) const { return (ram[zsfr::STATUS] & f) != 0; }

  // With a data size of 0x300, addresses 0x2FF and 0xF80 are implemented, but 0x300 and 0xF60 are
  // not.
  bool implemented(uint32_t a) const {
    // General-purpose memory below the device's size, and the registers: at
    // 0xF80 and up on every device, from 0xF60 where the data memory reaches
    // that far.
    return a < data_size || a >= 0xF80 || (a >= 0xF60 && data_size >= 0xF60);
  }

  uint16_t fsr(int n) const {
    const uint32_t l = fsr_low(n);
    return static_cast<uint16_t>((ram[l] | (ram[l + 1] << 8)) & 0xFFF);
  }
  // Stores straight into `ram`, so pointer moves made by an instruction do not show up in the
  // access log.
  void set_fsr(int n, uint32_t v) {
    const uint32_t l = fsr_low(n);
    ram[l] = static_cast<uint8_t>(v);
    ram[l + 1] = static_cast<uint8_t>((v >> 8) & 0x0F);
  }

  // The data address of a file operand f with access bit a: through BSR, or
  // in the access bank, whose lower part is the indexed window from FSR2 in
  // extended mode.
  uint32_t file_address(uint16_t f, uint16_t a) const {
    // With a = 1, BSR = 3 and f = 0x20 the address is 0x320. With a = 0 in extended mode, the same
    // f gives FSR2 + 0x20, f = 0x65 gives 0x065 and f = 0x85 gives 0xF85.
    f &= 0xFF;
    if (a != 0) return (static_cast<uint32_t>(ram[zsfr::BSR] & 0x0F) << 8) | f;
    if (extended && f <= 0x5F) return (fsr(2) + f) & 0xFFF;
    return f >= 0x80 ? 0xF00u | f : f;
  }

  // An access through an indirect register lands at the address its FSR
  // gives, and moves the FSR as the register says; resolved once per operand
  // of an instruction, so a read-modify-write moves the pointer once.
  uint32_t resolve(uint32_t a) {
    const IndirectReg r = indirect_of(a);
    if (r.kind == Indirect::None) return a;
    uint32_t p = fsr(r.fsr);
    uint32_t target = p;
    switch (r.kind) {
      // W counts as signed: with W = 0xFF the target is one below the FSR. The FSR itself keeps
      // its value.
      case Indirect::PlusW: target = p + static_cast<uint32_t>(static_cast<int8_t>(w())); break;
      case Indirect::PreInc: target = ++p; break;
      // `target` was copied before the move, so the access uses the old pointer.
      case Indirect::PostDec: --p; break;
      case Indirect::PostInc: ++p; break;
      case Indirect::Indf:
      case Indirect::None: break;
    }
    // The FSR moves even when the access then turns out to land nowhere. The mask makes 0x000 - 1
    // wrap to 0xFFF.
    set_fsr(r.fsr, p & 0xFFF);
    target &= 0xFFF;
    // An indirect register reached indirectly reads 0 and keeps nothing.
    return indirect_of(target).kind == Indirect::None ? target : kNowhere;
  }

  // Every operand read of an instruction comes through here with a resolved address, so the log
  // shows where an indirect access really went.
  uint8_t read(uint32_t a) {
    const uint8_t v = read_unlogged(a);
    if (accesses != nullptr && a != kNowhere) accesses->push_back({a, false, v});
    return v;
  }
  uint8_t read_unlogged(uint32_t a) {
    switch (a) {
      case kNowhere: return 0;
      case zsfr::PCL:
        // Reading PCL latches the upper bytes of the PC into PCLATH and PCLATU.
        ram[zsfr::PCLATH] = static_cast<uint8_t>(pc >> 8);
        // `pc` is already past the current instruction, so the program reads the address of the
        // next one.
        ram[zsfr::PCLATU] = static_cast<uint8_t>((pc >> 16) & 0x1F);
        return static_cast<uint8_t>(pc);
      case zsfr::STKPTR:
      case zsfr::TOSL:
      case zsfr::TOSH:
      case zsfr::TOSU: return stack_register(a);
      // An unimplemented address reads 0 even when strict_data is on, which affects writes alone.
      default: return implemented(a) ? ram[a] : 0;
    }
  }

  uint8_t stack_register(uint32_t a) const {
    switch (a) {
      case zsfr::STKPTR:
        // Bit 7 is full, bit 6 underflow and the low five bits the pointer: three entries with the
        // underflow bit set read 0x43.
        return static_cast<uint8_t>((stack_full ? 0x80 : 0) | (stack_underflow ? 0x40 : 0) | sp);
      case zsfr::TOSL: return static_cast<uint8_t>(stack[sp]);
      case zsfr::TOSH: return static_cast<uint8_t>(stack[sp] >> 8);
      default: return static_cast<uint8_t>((stack[sp] >> 16) & 0x1F);
    }
  }

  void write(uint32_t a, uint8_t v) {
    // Logged before the address is examined and the value masked: writing 0xFF to BSR logs 0xFF
    // though 0x0F is kept, and a write to an unimplemented address is logged as well.
    if (accesses != nullptr && a != kNowhere) accesses->push_back({a, true, v});
    switch (a) {
      case kNowhere: return;
      case zsfr::PCL:
        // A computed jump: the PC takes PCLATU:PCLATH:value (bit 0 is always 0).
        ram[a] = v;
        // PCLATU and PCLATH must hold the upper bits before PCL is written. With 0x00 and 0x12 in
        // them, writing 0x35 jumps to 0x1234.
        pc = (static_cast<uint32_t>(ram[zsfr::PCLATU] & 0x1F) << 16) | (static_cast<uint32_t>(ram[zsfr::PCLATH]) << 8) |
             (v & 0xFEu);
        return;
      case zsfr::STKPTR:
        // Software sets the pointer; the full and underflow bits can only be cleared.
        sp = v & 0x1F;
        if (sp > kStackLevels) sp = kStackLevels;
        stack_full = stack_full && (v & 0x80) != 0;
        stack_underflow = stack_underflow && (v & 0x40) != 0;
        return;
      // These three replace one part of the current top entry, so a program can change the address
      // it will return to without moving the pointer.
      case zsfr::TOSL: stack[sp] = (stack[sp] & ~0xFFu) | v; return;
      case zsfr::TOSH: stack[sp] = (stack[sp] & ~0xFF00u) | (static_cast<uint32_t>(v) << 8); return;
      case zsfr::TOSU: stack[sp] = (stack[sp] & 0xFFFFu) | (static_cast<uint32_t>(v & 0x1F) << 16); return;
      case zsfr::FSR0H:
      case zsfr::FSR1H:
      case zsfr::FSR2H:
      case zsfr::BSR: ram[a] = v & 0x0F; return;
      case zsfr::PCLATU: ram[a] = v & 0x1F; return;
      case zsfr::TBLPTRU: ram[a] = v & 0x3F; return;
      default:
        if (implemented(a)) {
          ram[a] = v;
        } else if (strict_data && !stopped) {
          // Reached only while nothing has stopped the run, so an earlier reason is not
          // overwritten. Without strict_data the write is dropped silently.
          std::ostringstream text;
          text << "write to unimplemented data address 0x" << std::hex << a;
          halt(Stop::Fault, text.str());
        }
    }
  }

  // ---- flags

  void set_flags(uint8_t mask, uint8_t values) {
    // Flags outside the mask keep their value, which lets each instruction touch just the ones it
    // defines.
    ram[zsfr::STATUS] = static_cast<uint8_t>((ram[zsfr::STATUS] & ~mask) | (values & mask));
  }
  void set_zn(uint8_t r) {
    set_flags(zflag::Z | zflag::N, static_cast<uint8_t>((r == 0 ? zflag::Z : 0) | ((r & 0x80) ? zflag::N : 0)));
  }
  // a + b + carry_in with every flag; subtraction is a + ~b + (1 or C).
  uint8_t add(uint8_t a, uint8_t b, unsigned carry_in) {
    // As a subtraction, C means no borrow. 5 - 3 is 0x05 + 0xFC + 1 = 0x102, giving 2 with C set;
    // 3 - 5 is 0x03 + 0xFA + 1 = 0xFE, with C clear and N set.
    const unsigned r = a + b + carry_in;
    const uint8_t r8 = static_cast<uint8_t>(r);
    uint8_t f = 0;
    if (r > 0xFF) f |= zflag::C;
    if ((a & 0x0F) + (b & 0x0F) + carry_in > 0x0F) f |= zflag::DC;
    // Overflow means that both operands have the same sign and the result the other: 0x7F + 0x01 =
    // 0x80 sets OV.
    if ((~(a ^ b) & (a ^ r8) & 0x80) != 0) f |= zflag::OV;
    if (r8 == 0) f |= zflag::Z;
    if (r8 & 0x80) f |= zflag::N;
    set_flags(zflag::C | zflag::DC | zflag::Z | zflag::OV | zflag::N, f);
    return r8;
  }

  // Stores the result of a byte instruction: to W (d = 0) or back to the file
  // register. When the file is STATUS and the instruction sets flags, the
  // flags win: only the bits above N take the result.
  void store(uint16_t d, uint32_t a, uint8_t v, bool sets_flags) {
    if (d == 0) {
      set_w(v);
    } else if (a == zsfr::STATUS && sets_flags) {
      // The low five bits already hold the flags of this very instruction, so the caller has to
      // compute them before it calls store. Neither this path nor a result to W passes through
      // write, so the log shows neither.
      ram[a] = static_cast<uint8_t>((ram[a] & 0x1F) | (v & 0xE0));
    } else {
      write(a, v);
    }
  }

  // ---- control

  void halt(Stop why, std::string text = {}) {
    // Does not leave the instruction: its remaining steps still run, and a later call would
    // replace the reason given here.
    stopped = true;
    stop = why;
    fault = std::move(text);
  }
  // The pointer moves up before the store, so the first return address goes to entry 1. On
  // overflow the new address is dropped and the 31 older ones stay.
  void push(uint32_t v) {
    if (sp >= kStackLevels) {
      stack_full = true;
      halt(Stop::Fault, "return stack overflow");
      return;
    }
    stack[++sp] = v & 0x1FFFFF;
  }
  // On underflow the caller gets 0 and usually puts it in the PC, so a later resume would begin at
  // address 0.
  uint32_t pop() {
    if (sp == 0) {
      stack_underflow = true;
      halt(Stop::Fault, "return stack underflow");
      return 0;
    }
    return stack[sp--];
  }
  // There is one set of shadow registers, not a stack of them. An interrupt overwrites what a CALL
  // with the fast bit saved, and a high-priority interrupt what a low-priority one saved.
  void save_shadow() {
    shadow_w = w();
    shadow_status = ram[zsfr::STATUS];
    shadow_bsr = ram[zsfr::BSR];
  }
  void restore_shadow() {
    set_w(shadow_w);
    ram[zsfr::STATUS] = shadow_status;
    ram[zsfr::BSR] = shadow_bsr;
  }
  void jump(uint32_t from, uint32_t to) {
    to &= 0x1FFFFF;
    // A branch to itself ends the program, unless it waits for the timer's
    // interrupt.
    if (to == from && !timer0_may_interrupt()) halt(Stop::SelfBranch);
    // The PC is set even when the run was just halted, so it stays on the branch and resume meets
    // the same branch again.
    pc = to;
  }
  // Skips the next instruction, both words of a two-word one.
  void skip() {
    // Relies on `pc` already standing on the instruction to skip: from 0x102 it goes to 0x104, or
    // to 0x106 if a two-word instruction starts there. An invalid word counts as one word.
    const Decoded& d = decode(word_at(pc));
    pc += (d.state == Decoded::kValid && d.two_words) ? 4 : 2;
  }
  uint32_t tblptr() const {
    return ram[zsfr::TBLPTRL] | (ram[zsfr::TBLPTRH] << 8) | (static_cast<uint32_t>(ram[zsfr::TBLPTRU] & 0x3F) << 16);
  }
  void set_tblptr(uint32_t v) {
    ram[zsfr::TBLPTRL] = static_cast<uint8_t>(v);
    ram[zsfr::TBLPTRH] = static_cast<uint8_t>(v >> 8);
    ram[zsfr::TBLPTRU] = static_cast<uint8_t>((v >> 16) & 0x3F);
  }

  void reset_state() {
    // Clears the addresses from 0xF60 up that are not part of the data memory. General-purpose
    // memory, the loaded program, the symbols and pending interrupt requests survive.
    for (uint32_t a = 0xF60; a < kDataSpace; ++a)
      if (a >= data_size) ram[a] = 0;
    pc = 0;
    stack.fill(0);
    sp = 0;
    stack_full = stack_underflow = false;
    shadow_w = shadow_status = shadow_bsr = 0;
    timer0_prescale = 0;
    timer1_prescale = 0;
  }

  // Timer 1 after one instruction: the prescaler, the 16-bit count and, on
  // the overflow, TMR1IF.
  void count_timer1() {
    const uint8_t t1con = ram[zsfr::T1CON];
    if ((t1con & 0x03) != 0x01) return;
    // Bits 4 and 5 select a division by 1, 2, 4 or 8. The unit is instructions, not cycles, so a
    // taken branch also counts once.
    const unsigned divide = 1u << ((t1con >> 4) & 0x03);
    if (++timer1_prescale < divide) return;
    timer1_prescale = 0;
    // The high byte is touched only when the low byte wraps to 0: 0x12FF becomes 0x1300 and
    // returns, and only 0xFFFF wraps both and gets as far as the flag.
    if (++ram[zsfr::TMR1L] != 0 || ++ram[zsfr::TMR1H] != 0) return;
    ram[zsfr::PIR1] |= 0x01;
  }

  // Timer 0 after one instruction: the prescaler, the count and, on the
  // overflow, TMR0IF.
  void count_timer0() {
    const uint8_t t0con = ram[zsfr::T0CON];
    if ((t0con & 0x80) == 0 || (t0con & 0x20) != 0) return;
    if ((t0con & 0x08) == 0) {
      // The low three bits select a division by 2 (value 0) up to 256 (value 7). With bit 3 set
      // the prescaler is bypassed.
      const unsigned divide = 2u << (t0con & 0x07);
      if (++timer0_prescale < divide) return;
      timer0_prescale = 0;
    }
    if (++ram[zsfr::TMR0L] != 0) return;
    // With bit 6 clear the timer is 16 bits wide and the high byte must wrap too. With it set, the
    // wrap of the low byte alone raises the flag.
    if ((t0con & 0x40) == 0 && ++ram[zsfr::TMR0H] != 0) return;
    ram[zsfr::INTCON] |= 0x04;
  }

  // Timer 0 counts and its interrupt is enabled: a loop may wait for it.
  bool timer0_may_interrupt() const {
    // The T0CON test matches the condition under which count_timer0 counts; a stopped timer would
    // leave the loop waiting for good.
    return (ram[zsfr::T0CON] & 0xA0) == 0x80 && (ram[zsfr::INTCON] & 0xA0) == 0xA0;
  }

  // A request of timer 0: TMR0IF with TMR0IE, as long as both are set.
  bool timer0_request(bool high) const {
    if ((ram[zsfr::INTCON] & 0x24) != 0x24) return false;
    // Without priorities the timer always counts as high; with them, bit 2 of INTCON2 decides.
    const bool timer_high = (ram[zsfr::RCON] & 0x80) == 0 || (ram[zsfr::INTCON2] & 0x04) != 0;
    return timer_high == high;
  }

  // Called between instructions, when `pc` is the next one to run. Taking an interrupt never
  // clears TMR0IF, so the handler has to clear it or it is entered again once interrupts are back
  // on.
  bool take_interrupt() {
    const uint8_t intcon = ram[zsfr::INTCON];
    const bool priorities = (ram[zsfr::RCON] & 0x80) != 0;
    const bool timer_high = timer0_request(true), timer_low = timer0_request(false);
    uint32_t vector = 0;
    if (!priorities) {
      if ((request_high || request_low || timer_high) && (intcon & 0x80)) {
        vector = kHighVector;
        ram[zsfr::INTCON] &= 0x7F;
        // One request is used up per interrupt, the high one first; the other stays pending. If
        // the timer alone was the cause there is none to clear.
        if (request_high || request_low) (request_high ? request_high : request_low) = false;
      }
    } else if ((request_high || timer_high) && (intcon & 0x80)) {
      vector = kHighVector;
      ram[zsfr::INTCON] &= 0x7F;
      request_high = false;
    } else if ((request_low || timer_low) && (intcon & 0xC0) == 0xC0) {
      vector = kLowVector;
      // Bit 7 stays set, so a high-priority request can interrupt the low-priority handler.
      ram[zsfr::INTCON] &= 0xBF;
      request_low = false;
    }
    // Neither vector is 0, so 0 can stand for no interrupt taken.
    if (vector == 0) return false;
    // If the stack is full this halts the run, yet the method still returns true; run therefore
    // tests `stopped` as well.
    push(pc);
    save_shadow();
    pc = vector;
    return true;
  }

  void execute(uint32_t at, uint16_t word);
  // The instruction cycles of the instruction at `at` that just ran, from
  // where it left the PC: a one-word instruction takes one, a two-word one
  // two, one that moved the PC elsewhere (a taken branch, a call, a return,
  // a write of PCL) two, and a skip one more for each word it passed over.
  unsigned cycles_of(uint32_t at, uint16_t word) {
    // Has to be called after execute and before anything else moves the PC, because the distance
    // from `at` is all it goes by.
    const Decoded& d = decode(word);
    if (d.state != Decoded::kValid) return 1;
    const uint32_t size = d.two_words ? 4 : 2;
    switch (d.type) {
      case CPFSEQ:
      case CPFSGT:
      case CPFSLT:
      case TSTFSZ:
      case BTFSC:
      case BTFSS:
      case INCFSZ:
      case INFSNZ:
      case DECFSZ:
      case DCFSNZ:
        // A distance of 2 is no skip and 1 cycle, 4 is one word skipped and 2 cycles, 6 is two
        // words and 3 cycles. Any other distance means the instruction changed the PC itself and
        // is charged below.
        if (pc > at && pc - at <= 6) return (pc - at) / 2;
        break;
      default: break;
    }
    if (pc == at + size) return size / 2;
    return 2;
  }
  Result run(uint64_t budget);
};

void ZundaSim::Impl::execute(uint32_t at, uint16_t word) {
  const Decoded& d = decode(word);
  if (d.state != Decoded::kValid) {
    std::ostringstream text;
    text << "invalid opcode 0x" << std::hex << word << " at 0x" << at;
    halt(Stop::Fault, text.str());
    return;
  }
  // Moved on before any operand is touched: reads of PCL, return addresses, relative branches and
  // skip all count from the following instruction.
  pc = at + (d.two_words ? 4 : 2);
  const uint16_t word2 = d.two_words ? word_at(at + 2) : 0;
  // W and C are taken before the instruction changes anything, so the steps below can use the old
  // values whatever they write first.
  const uint8_t wv = w();
  const unsigned carry = flag(zflag::C) ? 1 : 0;

  // Byte-oriented operations: f, d, a.
  auto byte_op = [&](auto compute, bool sets_flags) {
    const uint32_t a = resolve(file_address(d.op1, d.op3));
    const uint8_t r = compute(read(a));
    store(d.op2, a, r, sets_flags);
  };
  // The access bit is op3 in the forms that have a d or b operand and op2 in those with f and a
  // alone, so the caller passes it in.
  auto file = [&](uint16_t access) { return resolve(file_address(d.op1, access)); };
  // Offsets are in words from the following instruction: at 0x100 an offset of -1 gives 0x102 - 2
  // = 0x100, the branch to itself that jump treats as the end of the program.
  auto branch = [&](bool taken, int offset) {
    if (taken) jump(at, pc + static_cast<uint32_t>(2 * offset));
  };
  const int short_offset = static_cast<int8_t>(d.op1 & 0xFF);
  // An 11-bit signed value: 0x7FF becomes -1 and 0x3FF stays 1023.
  const int long_offset = (d.op1 & 0x400) ? static_cast<int>(d.op1) - 0x800 : static_cast<int>(d.op1);

  switch (d.type) {
    // Arithmetic on a file register, result to W or the file.
    case ADDWF: byte_op([&](uint8_t f) { return add(f, wv, 0); }, true); break;
    case ADDWFC: byte_op([&](uint8_t f) { return add(f, wv, carry); }, true); break;
    case SUBWF: byte_op([&](uint8_t f) { return add(f, static_cast<uint8_t>(~wv), 1); }, true); break;
    // Here a clear C is a borrow from the byte below: with f = 5, W = 3 and C = 0, 0x05 + 0xFC + 0
    // = 0x101 gives 1.
    case SUBWFB: byte_op([&](uint8_t f) { return add(f, static_cast<uint8_t>(~wv), carry); }, true); break;
    case SUBFWB: byte_op([&](uint8_t f) { return add(wv, static_cast<uint8_t>(~f), carry); }, true); break;
    case INCF: byte_op([&](uint8_t f) { return add(f, 1, 0); }, true); break;
    // Adding 0xFF subtracts one and leaves C set unless f was 0: 1 gives 0 with C and Z set, 0
    // gives 0xFF with C clear.
    case DECF: byte_op([&](uint8_t f) { return add(f, 0xFF, 0); }, true); break;
    case ANDWF:
    case IORWF:
    case XORWF:
    case COMF:
    case MOVF:
      byte_op(
          [&](uint8_t f) {
            const uint8_t r = d.type == ANDWF   ? f & wv
                              : d.type == IORWF ? f | wv
                              : d.type == XORWF ? f ^ wv
                              : d.type == COMF  ? static_cast<uint8_t>(~f)
                                                : f;
            set_zn(r);
            return r;
          },
          true);
      break;
    case RLCF:
    case RRCF:
    case RLNCF:
    case RRNCF:
      byte_op(
          [&](uint8_t f) {
            uint8_t r = 0;
            // The first two rotate through C and the others within the byte. For f = 0x81 with C
            // clear, RLCF gives 0x02 and sets C, while RLNCF gives 0x03 and leaves C alone.
            if (d.type == RLCF) {
              r = static_cast<uint8_t>((f << 1) | carry);
              set_flags(zflag::C, (f & 0x80) ? zflag::C : 0);
            } else if (d.type == RRCF) {
              r = static_cast<uint8_t>((f >> 1) | (carry << 7));
              set_flags(zflag::C, (f & 0x01) ? zflag::C : 0);
            } else if (d.type == RLNCF) {
              r = static_cast<uint8_t>((f << 1) | (f >> 7));
            } else {
              r = static_cast<uint8_t>((f >> 1) | (f << 7));
            }
            set_zn(r);
            return r;
          },
          true);
      break;
    // Sets no flags, so store writes all eight bits when the file is STATUS.
    case SWAPF: byte_op([](uint8_t f) { return static_cast<uint8_t>((f << 4) | (f >> 4)); }, false); break;
    case INCFSZ:
    case INFSNZ:
    case DECFSZ:
    case DCFSNZ: {
      const uint32_t a = file(d.op3);
      const bool up = d.type == INCFSZ || d.type == INFSNZ;
      // The cast wraps the byte, so 0xFF counts up to 0 and INCFSZ skips. STATUS is left alone.
      const uint8_t r = static_cast<uint8_t>(read(a) + (up ? 1 : 0xFF));
      store(d.op2, a, r, false);
      const bool skip_on_zero = d.type == INCFSZ || d.type == DECFSZ;
      // True when the result is zero for the two that skip on zero, and when it is nonzero for the
      // other two.
      if ((r == 0) == skip_on_zero) skip();
      break;
    }

    // File operations with f, a.
    case CLRF: {
      const uint32_t a = file(d.op2);
      store(1, a, 0, true);
      // Comes after the store so that Z ends up set even when STATUS itself is cleared; the other
      // flags then keep their values.
      set_flags(zflag::Z, zflag::Z);
      break;
    }
    // This and MOVWF write without reading first, so the log gets a single entry.
    case SETF: write(file(d.op2), 0xFF); break;
    case MOVWF: write(file(d.op2), wv); break;
    case NEGF: {
      const uint32_t a = file(d.op2);
      // 0 - f: the flags as a subtraction sets them.
      store(1, a, add(0, static_cast<uint8_t>(~read(a)), 1), true);
      break;
    }
    case MULWF: {
      // The largest product, 0xFF * 0xFF = 0xFE01, fits the two result bytes. W and the flags do
      // not change.
      const unsigned p = wv * read(file(d.op2));
      ram[zsfr::PRODL] = static_cast<uint8_t>(p);
      ram[zsfr::PRODH] = static_cast<uint8_t>(p >> 8);
      break;
    }
    case CPFSEQ:
    case CPFSGT:
    case CPFSLT: {
      const uint8_t f = read(file(d.op2));
      // The comparison is unsigned: f = 0x80 is greater than W = 0x7F.
      if ((d.type == CPFSEQ && f == wv) || (d.type == CPFSGT && f > wv) || (d.type == CPFSLT && f < wv)) skip();
      break;
    }
    case TSTFSZ:
      if (read(file(d.op2)) == 0) skip();
      break;

    // Bit operations: f, b, a.
    case BCF:
    case BSF:
    case BTG: {
      // One resolved address serves the read and the write, so a bit operation through POSTINCn
      // moves the pointer once.
      const uint32_t a = file(d.op3);
      const uint8_t bit = static_cast<uint8_t>(1u << d.op2);
      const uint8_t f = read(a);
      write(a, static_cast<uint8_t>(d.type == BCF ? f & ~bit : d.type == BSF ? f | bit : f ^ bit));
      break;
    }
    case BTFSC:
    case BTFSS: {
      const bool set = (read(file(d.op3)) >> d.op2) & 1;
      if (set == (d.type == BTFSS)) skip();
      break;
    }

    // Literal operations.
    case ADDLW: set_w(add(wv, static_cast<uint8_t>(d.op1), 0)); break;
    // The literal minus W, not the reverse: W = 1 and a literal of 5 give 4.
    case SUBLW: set_w(add(static_cast<uint8_t>(d.op1), static_cast<uint8_t>(~wv), 1)); break;
    case ANDLW:
    case IORLW:
    case XORLW: {
      const uint8_t k = static_cast<uint8_t>(d.op1);
      const uint8_t r = d.type == ANDLW ? wv & k : d.type == IORLW ? wv | k : wv ^ k;
      set_w(r);
      set_zn(r);
      break;
    }
    case MOVLW: set_w(static_cast<uint8_t>(d.op1)); break;
    case MULLW: {
      const unsigned p = wv * (d.op1 & 0xFF);
      ram[zsfr::PRODL] = static_cast<uint8_t>(p);
      ram[zsfr::PRODH] = static_cast<uint8_t>(p >> 8);
      break;
    }
    case MOVLB: write(zsfr::BSR, static_cast<uint8_t>(d.op1)); break;
    case RETLW:
      set_w(static_cast<uint8_t>(d.op1));
      pc = pop();
      break;
    case DAW: {
      // Wider than a byte so that a carry out of the corrections is not lost. 0x19 + 0x28 leaves
      // 0x41 with DC set and becomes 0x47; 0x9A becomes 0xA0, then 0x100, which is 0 with C set.
      unsigned r = wv;
      bool c = carry != 0;
      if ((r & 0x0F) > 9 || flag(zflag::DC)) r += 0x06;
      // Tested after the low digit is corrected, because that correction can push the high digit
      // past 9, as with 0x9A. A carry that was already set is kept.
      if (r > 0x9F || c) {
        r += 0x60;
        c = true;
      }
      if (r > 0xFF) c = true;
      set_w(static_cast<uint8_t>(r));
      set_flags(zflag::C, c ? zflag::C : 0);
      break;
    }

    // Moves between any two data addresses.
    case MOVFF: {
      // The source is read in full before the destination is resolved. With FSR0 = 0x100, a move
      // from POSTINC0 to POSTINC0 copies 0x100 to 0x101 and leaves 0x102.
      const uint8_t v = read(resolve(d.op1 & 0xFFF));
      write(resolve(word2 & 0xFFF), v);
      break;
    }
    case MOVSF: {
      const uint8_t v = read(resolve((fsr(2) + d.op1) & 0xFFF));
      write(resolve(word2 & 0xFFF), v);
      break;
    }
    case MOVSS: {
      const uint8_t v = read(resolve((fsr(2) + d.op1) & 0xFFF));
      write(resolve((fsr(2) + (word2 & 0x7F)) & 0xFFF), v);
      break;
    }
    // The high four bits come from the first word and the low eight from the second: 3 and 0x20
    // give 0x320.
    case LFSR: set_fsr(d.op1 & 3, (static_cast<uint32_t>(d.op2 & 0x0F) << 8) | (word2 & 0xFF)); break;
    case ADDFSR: set_fsr(d.op1, (fsr(d.op1) + d.op2) & 0xFFF); break;
    case SUBFSR: set_fsr(d.op1, (fsr(d.op1) - d.op2) & 0xFFF); break;
    case ADDULNK:
      set_fsr(2, (fsr(2) + d.op1) & 0xFFF);
      pc = pop();
      break;
    case SUBULNK:
      set_fsr(2, (fsr(2) - d.op1) & 0xFFF);
      pc = pop();
      break;
    case PUSHL: {
      // The literal goes to the byte at FSR2, and FSR2 moves down.
      const uint32_t p = fsr(2);
      write(resolve(p), static_cast<uint8_t>(d.op1));
      // Computed from the pointer read at the start, so FSR2 ends one below its old value whatever
      // the write did.
      set_fsr(2, (p - 1) & 0xFFF);
      break;
    }

    // Branches, calls and returns.
    case BC: branch(flag(zflag::C), short_offset); break;
    case BNC: branch(!flag(zflag::C), short_offset); break;
    case BZ: branch(flag(zflag::Z), short_offset); break;
    case BNZ: branch(!flag(zflag::Z), short_offset); break;
    case BN: branch(flag(zflag::N), short_offset); break;
    case BNN: branch(!flag(zflag::N), short_offset); break;
    case BOV: branch(flag(zflag::OV), short_offset); break;
    case BNOV: branch(!flag(zflag::OV), short_offset); break;
    case BRA: branch(true, long_offset); break;
    case RCALL:
      // Calls set the PC directly instead of using jump, so a call to itself is no end of the
      // program; it fills the stack until push reports the overflow.
      push(pc);
      pc += static_cast<uint32_t>(2 * long_offset);
      break;
    // The operands form a 20-bit word address, low byte in the first word, and doubling turns it
    // into bytes: 0x34 and 0x012 give 0x1234 * 2 = 0x2468.
    case GOTO: jump(at, 2 * ((static_cast<uint32_t>(word2 & 0xFFF) << 8) | (d.op1 & 0xFF))); break;
    case CALL:
      push(pc);
      if (d.op2 != 0) save_shadow();
      pc = 2 * ((static_cast<uint32_t>(word2 & 0xFFF) << 8) | (d.op1 & 0xFF));
      break;
    case CALLW:
      push(pc);
      // Built like the target of a write to PCL, with W as the low byte and bit 0 dropped.
      pc = (static_cast<uint32_t>(ram[zsfr::PCLATU] & 0x1F) << 16) | (static_cast<uint32_t>(ram[zsfr::PCLATH]) << 8) |
           (wv & 0xFEu);
      break;
    case RETURN:
      pc = pop();
      if (d.op1 != 0) restore_shadow();
      break;
    case RETFIE: {
      pc = pop();
      if (d.op1 != 0) restore_shadow();
      // Re-enables the interrupts of the priority that was being served.
      uint8_t& intcon = ram[zsfr::INTCON];
      // Taking a high-priority interrupt clears bit 7 and taking a low-priority one leaves it set,
      // so a clear bit 7 tells which handler is returning.
      if ((ram[zsfr::RCON] & 0x80) == 0 || (intcon & 0x80) == 0) {
        intcon |= 0x80;
      } else {
        intcon |= 0x40;
      }
      break;
    }
    case PUSH: push(pc); break;
    case POP: pop(); break;

    // Table reads and writes: TBLPTR addresses program memory bytes.
    case TBLRD:
    case TBLRDPOSTINC:
    case TBLRDPOSTDEC:
    case TBLRDPREINC:
    case TBLWT:
    case TBLWTPOSTINC:
    case TBLWTPOSTDEC:
    case TBLWTPREINC: {
      const bool read_op = d.type == TBLRD || d.type == TBLRDPOSTINC || d.type == TBLRDPOSTDEC || d.type == TBLRDPREINC;
      uint32_t p = tblptr();
      // Pre-increment moves the pointer before the access and the post forms after it: from 0x100,
      // TBLRDPREINC reads 0x101 and TBLRDPOSTINC reads 0x100, and both leave 0x101. The mask keeps
      // the pointer within 22 bits.
      if (d.type == TBLRDPREINC || d.type == TBLWTPREINC) p = (p + 1) & 0x3FFFFF;
      if (read_op) ram[zsfr::TABLAT] = rom_byte(p);
      if (d.type == TBLRDPOSTINC || d.type == TBLWTPOSTINC) p = (p + 1) & 0x3FFFFF;
      if (d.type == TBLRDPOSTDEC || d.type == TBLWTPOSTDEC) p = (p - 1) & 0x3FFFFF;
      set_tblptr(p);
      break;
    }

    // Control of the core.
    case SLEEP:
    case HALT:
    // The PC is already past this instruction, so resume continues with the one after it.
    case STOP: halt(Stop::Sleep); break;
    // Does not stop the run: the loop goes on at address 0.
    case RESET: reset_state(); break;
    case NOP:
    case WORD2:  // a second word met on its own executes as NOP
    case CLRWDT:
    case LOG:
    case PAUSE: break;
    default: {
      std::ostringstream text;
      text << getInstName(d.type) << " at 0x" << std::hex << at << " is not modelled";
      halt(Stop::Fault, text.str());
    }
  }
}

ZundaSim::Result ZundaSim::Impl::run(uint64_t budget) {
  Result result;
  stopped = false;
  fault.clear();
  while (!stopped) {
    // Tested before the fetch, so a budget of 0 returns at once without executing anything. The
    // count is per call, and each resume starts with a fresh one.
    if (result.instructions >= budget) {
      halt(Stop::Budget);
      break;
    }
    // The cheap tests come first, since most passes have no request. The last one catches a push
    // onto a full stack; otherwise the first instruction of the handler runs in this same pass.
    if ((request_high || request_low || (ram[zsfr::INTCON] & 0x24) == 0x24) && take_interrupt() && stopped) break;
    const uint32_t at = pc;
    // Both bytes of the word must lie in program memory, and an odd PC, which set_pc can leave, is
    // a fault as well.
    if (at + 1 >= rom_size || (at & 1) != 0) {
      std::ostringstream text;
      text << "PC 0x" << std::hex << at << " outside program memory";
      halt(Stop::Fault, text.str());
      break;
    }
    const uint16_t word = word_at(at);
    if (trace != nullptr) {
      uint8_t used = 0;
      // Traced before execution, so W and STATUS are the values the instruction starts from.
      const Decoded& d = decode(word);
      *trace << std::hex << at << ": "
             << (d.state == Decoded::kValid ? disasm(at, word, word_at(at + 2), &used, _Zunda, extended ? 1 : 0) : "??")
             << "   W=" << unsigned{w()} << " STATUS=" << unsigned{ram[zsfr::STATUS]} << std::dec << '\n';
    }
    execute(at, word);
    // The timers count after the instruction, so an overflow is seen by the interrupt test of the
    // next pass. An instruction that halts the run is still counted.
    count_timer0();
    count_timer1();
    ++result.instructions;
    result.cycles += cycles_of(at, word);
  }
  // The loop is left only after a halt, so `stop` always belongs to this run.
  result.stop = stop;
  result.fault = fault;
  return result;
}

// Throws std::invalid_argument if the name is unknown or the device has another instruction set.
ZundaSim::ZundaSim(const std::string& device, bool extended) : impl_(std::make_shared<Impl>()) {
  device_id id = 0;
  if (!convertDvsProcName(device.c_str(), &id) || getInstSet(id) != _Zunda)
    throw std::invalid_argument("no device '" + device + "' of the Zunda core");
  impl_->device = id;
  impl_->extended = extended;
  // Decoding is a pure function of the word and the mode: one lazily filled
  // table per mode serves every simulator of the process.
  static std::vector<Decoded> tables[2] = {std::vector<Decoded>(0x10000), std::vector<Decoded>(0x10000)};
  impl_->decoded = &tables[extended ? 1 : 0];
  impl_->rom_size = getProgramLocations(id);
  // The extra page covers a size that is not a multiple of 4096.
  impl_->rom_pages.resize((impl_->rom_size >> Impl::kPageBits) + 1);
  impl_->data_size = getDataLocations(id);
}

namespace {

// The linked executable at `path`, or null with the reason in `error`.
std::unique_ptr<Coff> read_executable(const std::string& path, std::string& error) {
  error.clear();
  const bool quiet = Error::isQuiet();
  // Mutes the library's messages during the read and then restores the caller's setting; a failed
  // read is reported through `error` instead.
  Error::quiet(true);
  std::unique_ptr<Coff> coff = Coff::make(path);
  Error::quiet(quiet);
  if (coff == nullptr) {
    error = "cannot read the executable '" + path + "'";
    return nullptr;
  }
  if (!isExecutable(coff->cFileHdr)) {
    error = "'" + path + "' is not a linked executable";
    return nullptr;
  }
  return coff;
}

}  // namespace

bool ZundaSim::load_executable(const std::string& path) {
  std::unique_ptr<Coff> coff = read_executable(path, error_);
  if (coff == nullptr) return false;
  for (const auto& [name, header] : coff->cScnHdr) {
    const Coff::ScnType type = Coff::getScnType(header);
    // Only these two section types hold program memory contents. Bytes from earlier loads stay
    // where nothing overwrites them.
    if (type != Coff::code && type != Coff::romdata) continue;
    auto raw = coff->cRawData.find(name);
    if (raw == coff->cRawData.end()) continue;
    for (uint32_t i = 0; i < raw->second.size(); ++i) impl_->set_rom_byte(header.s_paddr + i, raw->second.bytes()[i]);
  }
  // Reads the file a second time for its symbols. If that fails the method returns false, although
  // the program bytes are already in place.
  return load_symbols(path);
}

bool ZundaSim::load_symbols(const std::string& path) {
  std::unique_ptr<Coff> coff = read_executable(path, error_);
  if (coff == nullptr) return false;
  // Cleared only after the file was read, so a failed read keeps the previous symbols.
  impl_->externals.clear();
  impl_->statics.clear();
  for (size_t i = 0; i < coff->cSymTbl.size(); ++i) {
    // Auxiliary entries share the table with the symbols and must not be read as a syment.
    if (coff->cAuxKinds[i] != AUX_NONE) continue;
    const syment sym = coff->cSymTbl[i].as<syment>();
    // COFF numbers sections from 1; zero and negative numbers mark symbols that belong to none.
    if (sym.n_scnum < 1 || isScn(sym)) continue;
    const std::string name = Coff::getName(sym, coff->cStrTbl);
    if (sym.n_sclass == Coff::C_EXT) {
      impl_->externals.emplace(name, sym.n_value);
    } else if (sym.n_sclass == Coff::C_STAT || sym.n_sclass == Coff::C_LABEL) {
      // emplace keeps the first entry, so of several statics with one name the earliest in the
      // table wins.
      impl_->statics.emplace(name, sym.n_value);
    }
  }
  return true;
}

// Returns false with the reason in `error_`. Records before a bad one have been stored by then and
// stay.
bool ZundaSim::load_hex(const std::string& path) {
  error_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error_ = "cannot open '" + path + "'";
    return false;
  }
  // Fails on a character that is not a hex digit and on text that ends too early.
  auto hex_value = [](const std::string& text, size_t at, size_t digits, uint32_t& value) {
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
      if (at + i >= text.size()) return false;
      const char c = text[at + i];
      int v = 0;
      if (c >= '0' && c <= '9') {
        v = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
      } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
      } else {
        return false;
      }
      value = value * 16 + static_cast<uint32_t>(v);
    }
    return true;
  };
  std::string line;
  // Added to the address of each data record until the next type 2 or type 4 record replaces it.
  uint32_t base = 0;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    const std::string where = path + " line " + std::to_string(number);
    uint32_t count = 0, address = 0, type = 0;
    // A record is a colon, four header bytes, the data and a checksum byte, two digits each.
    // ":02000004000AF0" has two data bytes and so 11 + 4 = 15 characters; it sets the base to
    // 0xA0000.
    if (line[0] != ':' || !hex_value(line, 1, 2, count) || !hex_value(line, 3, 4, address) ||
        !hex_value(line, 7, 2, type) || line.size() != 11 + 2 * count) {
      error_ = "bad record in " + where;
      return false;
    }
    std::vector<uint8_t> bytes;
    uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    // Runs one step past the data to add the checksum byte, which makes the low byte of the sum 0:
    // 0x10 + 0xF0 = 0x100 in the example above.
    for (uint32_t i = 0; i <= count; ++i) {
      uint32_t b = 0;
      hex_value(line, 9 + 2 * i, 2, b);
      sum += b;
      if (i < count) bytes.push_back(static_cast<uint8_t>(b));
    }
    if ((sum & 0xFF) != 0) {
      error_ = "bad checksum in " + where;
      return false;
    }
    switch (type) {
      case 0:
        for (uint32_t i = 0; i < count; ++i) impl_->set_rom_byte(base + address + i, bytes[i]);
        break;
      // The only way to succeed; anything after this record is ignored.
      case 1: return true;
      case 2:
        if (count != 2) break;
        // A segment counted in 16-byte units: 0x1000 gives 0x10000.
        base = ((static_cast<uint32_t>(bytes[0]) << 8) | bytes[1]) << 4;
        break;
      case 4:
        if (count != 2) break;
        base = ((static_cast<uint32_t>(bytes[0]) << 8) | bytes[1]) << 16;
        break;
      default: break;
    }
  }
  error_ = "no end-of-file record in '" + path + "'";
  return false;
}

// The address is in bytes, and the low byte goes first as word_at expects.
void ZundaSim::load_words(uint32_t address, const std::vector<uint16_t>& words) {
  for (uint16_t w : words) {
    impl_->set_rom_byte(address++, static_cast<uint8_t>(w));
    impl_->set_rom_byte(address++, static_cast<uint8_t>(w >> 8));
  }
}

void ZundaSim::reset() { impl_->reset_state(); }

// The reset discards registers and a PC set beforehand. To start from a prepared state, call
// reset, set the values and then call resume.
ZundaSim::Result ZundaSim::run(uint64_t budget) {
  impl_->reset_state();
  return impl_->run(budget);
}

ZundaSim::Result ZundaSim::resume(uint64_t budget) { return impl_->run(budget); }

// There is one flag per priority, so raising the same one twice before it is served gives one
// interrupt. It waits until the program has enabled interrupts.
void ZundaSim::raise_interrupt(bool high) { (high ? impl_->request_high : impl_->request_low) = true; }

// Returns -1 for a byte that was never loaded, which program would report as 0.
int ZundaSim::beyond_program(uint32_t address) const {
  if (address < impl_->rom_size) return -1;
  auto it = impl_->rom_beyond.find(address);
  return it == impl_->rom_beyond.end() ? -1 : it->second;
}

// Looks at memory without side effects: nothing is logged or latched, and PCL gives the byte last
// stored there rather than the current PC.
uint8_t ZundaSim::data(uint32_t address) const {
  address &= 0xFFF;
  if (address >= zsfr::STKPTR) return impl_->stack_register(address);
  return impl_->ram[address];
}

void ZundaSim::set_data(uint32_t address, uint8_t value) {
  address &= 0xFFF;
  if (address >= zsfr::STKPTR) {
    // The stack registers have no storage in `ram`, so they take the route of an instruction's
    // write and appear in the log. Other addresses are stored as given, without masks, and PCL
    // causes no jump.
    impl_->write(address, value);
  } else {
    impl_->ram[address] = value;
  }
}

uint32_t ZundaSim::data_value(uint32_t address, int bytes) const {
  uint32_t value = 0;
  // Goes from the highest address down, so the lowest one ends as the low byte: 0x34 followed by
  // 0x12 gives 0x1234.
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data(address + static_cast<uint32_t>(i));
  return value;
}

uint8_t ZundaSim::program(uint32_t address) const { return impl_->rom_byte(address); }

uint8_t ZundaSim::wreg() const { return impl_->w(); }
uint8_t ZundaSim::status() const { return impl_->ram[zsfr::STATUS]; }
uint8_t ZundaSim::bsr() const { return impl_->ram[zsfr::BSR]; }
uint32_t ZundaSim::pc() const { return impl_->pc; }
uint16_t ZundaSim::fsr(int n) const { return impl_->fsr(n); }
int ZundaSim::stack_depth() const { return impl_->sp; }
void ZundaSim::set_wreg(uint8_t value) { impl_->set_w(value); }
void ZundaSim::set_status(uint8_t value) { impl_->ram[zsfr::STATUS] = value; }
void ZundaSim::set_fsr(int n, uint16_t value) { impl_->set_fsr(n, value & 0xFFF); }
void ZundaSim::set_pc(uint32_t address) { impl_->pc = address; }

// An external hides a static of the same name; -1 means neither exists.
long ZundaSim::symbol(const std::string& name) const {
  auto it = impl_->externals.find(name);
  if (it != impl_->externals.end()) return static_cast<long>(it->second);
  it = impl_->statics.find(name);
  return it == impl_->statics.end() ? -1 : static_cast<long>(it->second);
}

void ZundaSim::trace(std::ostream* out) { impl_->trace = out; }

// The log belongs to the caller and must outlive the runs that use it. Entries are appended and
// never cleared here; null turns logging off.
void ZundaSim::log_accesses(std::vector<Access>* log) { impl_->accesses = log; }

void ZundaSim::stop_at_unimplemented(bool on) { impl_->strict_data = on; }

const char* to_string(ZundaSim::Stop stop) {
  switch (stop) {
    case ZundaSim::Stop::Sleep: return "SLEEP";
    case ZundaSim::Stop::SelfBranch: return "branch to itself";
    case ZundaSim::Stop::Budget: return "instruction budget spent";
    case ZundaSim::Stop::Fault: return "fault";
  }
  return "?";
}

}  // namespace zvtest
