/*
 * Interprets a list of the code generator's nodes on a model of the PIC18 with the extended
 * instruction set, so that tests can check what code does and not just its text. A test places
 * values through symbols, which get an address at first use, then runs a list and reads memory,
 * flags or the recorded calls back. run() walks the nodes by index, turns each file operand into a
 * data address through BSR, the access bank or an FSR, and applies the instruction there. Special
 * registers and flags live in the same RAM array as the variables, except W, which has a member of
 * its own. run() resets the exit symbol and the step count but no memory, so lists run one after
 * another on one machine build on each other's state.
 */
#include "cg_sim.h"

#include <stdexcept>

#include "compiler/codegen/genzu.h"

namespace cgtest {

namespace {

// Addresses of the special-function registers in the model.
constexpr uint32_t kWREG = 0xFE8, kSTATUS = 0xFD8, kBSR = 0xFE0;
// The helpers reach the high byte and the indirect registers as offsets from these low-byte
// addresses, so INDF0 is 0xFE9 + 6 = 0xFEF. The order within each block must stay as it is.
constexpr uint32_t kFSR0L = 0xFE9, kFSR1L = 0xFE1, kFSR2L = 0xFD9;
constexpr uint32_t kPRODL = 0xFF3, kTABLAT = 0xFF5, kTBLPTRL = 0xFF6;
constexpr uint32_t kPCLATH = 0xFFA, kPCLATU = 0xFFB, kPCL = 0xFF9, kSTKPTR = 0xFFC, kTOS = 0xFFD;
// Lies in bank 0, which no banked variable uses, so results and variables cannot overlap.
constexpr uint32_t kRETVAL = 0x0F0;

// Where the model places variables. Access-bank variables sit in the upper
// half of the access bank below the modelled special registers: an access
// below 0x60 is the extended instruction set's window at FSR2. Banked
// variables are spread over banks 1 to 14, consecutive ones in different
// banks, so that a missing or wrong bank selection reaches the wrong byte.
// BSR starts at 15, where no banked variable lives.
constexpr uint32_t kAccessFirst = 0xF60, kAccessEnd = 0xFD8, kAccessStep = 8;
// Four slots of 0x20 bytes from 0x80 fill a bank exactly to 0xFF, giving room for 14 * 4 = 56
// variables. A variable longer than 0x20 bytes would run into the next slot.
constexpr uint32_t kBankedBanks = 14, kBankedFirst = 0x80, kBankedStep = 0x20, kBankedSlots = 4;
constexpr uint8_t kBsrAtReset = 15;

// The indirect registers of FSRn lie above its low byte: FSRnL, FSRnH,
// PLUSWn, PREINCn, POSTDECn, POSTINCn, INDFn.
int fsr_of(uint32_t a) {
  if (a >= kFSR0L + 2 && a <= kFSR0L + 6) return 0;
  if (a >= kFSR1L + 2 && a <= kFSR1L + 6) return 1;
  if (a >= kFSR2L + 2 && a <= kFSR2L + 6) return 2;
  return -1;
}

uint32_t fsr_base(int n) { return n == 0 ? kFSR0L : n == 1 ? kFSR1L : kFSR2L; }

// The condition of a branch instruction: -1 for no branch, 0 always, else
// the status test it makes.
enum Condition { kNone = -1, kAlways, kZ, kNZ, kC, kNC, kN, kNN, kOV, kNOV };
// The result must be negative for non-branches, since run() takes any value from 0 up as a branch
// and does not pass it on to the main instruction switch.
int branch_condition(int opcode) {
  switch (opcode) {
    case BRA: case GOTO: return kAlways;
    case BZ: return kZ;
    case BNZ: return kNZ;
    case BC: return kC;
    case BNC: return kNC;
    case BN: return kN;
    case BNN: return kNN;
    case BOV: return kOV;
    case BNOV: return kNOV;
    default: return kNone;
  }
}

}  // namespace

// The register symbols are entered at their fixed addresses first; otherwise address_of would hand
// them slots as if they were variables. They must exist by now, which the test environment sees to
// through genInitSymbols. Some addresses have two symbols, such as FSR0sym and FSR0Lsym. Program
// memory starts as 0xFF, like erased flash.
Machine::Machine() : rom(0x10000, 0xFF), ram_(0x1000, 0) {
  const std::pair<symbol_t*, uint32_t> fixed[] = {
      {WREGsym, kWREG},          {STATUSsym, kSTATUS},       {BSRsym, kBSR},
      {FSR0sym, kFSR0L},         {FSR0Lsym, kFSR0L},         {FSR0Hsym, kFSR0L + 1},
      {PLUSW0sym, kFSR0L + 2},   {PREINC0sym, kFSR0L + 3},   {POSTDEC0sym, kFSR0L + 4},
      {POSTINC0sym, kFSR0L + 5}, {INDF0sym, kFSR0L + 6},     {FSR1sym, kFSR1L},
      {FSR1Lsym, kFSR1L},        {FSR1Hsym, kFSR1L + 1},     {PLUSW1sym, kFSR1L + 2},
      {PREINC1sym, kFSR1L + 3},  {POSTDEC1sym, kFSR1L + 4},  {POSTINC1sym, kFSR1L + 5},
      {INDF1sym, kFSR1L + 6},    {FSR2sym, kFSR2L},          {FSR2Lsym, kFSR2L},
      {FSR2Hsym, kFSR2L + 1},    {PLUSW2sym, kFSR2L + 2},    {PREINC2sym, kFSR2L + 3},
      {POSTDEC2sym, kFSR2L + 4}, {POSTINC2sym, kFSR2L + 5},  {INDF2sym, kFSR2L + 6},
      {PRODsym, kPRODL},         {PRODLsym, kPRODL},         {PRODHsym, kPRODL + 1},
      {TABLATsym, kTABLAT},      {TBLPTRsym, kTBLPTRL},      {TBLPTRLsym, kTBLPTRL},
      {TBLPTRHsym, kTBLPTRL + 1}, {TBLPTRUsym, kTBLPTRL + 2}, {PCLATHsym, kPCLATH},
      {PCLATUsym, kPCLATU},      {PCLsym, kPCL},             {STKPTRsym, kSTKPTR},
      {TOSsym, kTOS},            {RETVALsym, kRETVAL},
  };
  for (const auto& [sym, address] : fixed) addresses_[sym] = address;
  ram_[kBSR] = kBsrAtReset;
}

uint8_t Machine::bsr() const { return ram_[kBSR] & 0x0Fu; }
void Machine::set_bsr(uint8_t bank) { ram_[kBSR] = bank & 0x0Fu; }

// Gives a symbol its address on first use and the same one from then on, so the order of first use
// decides the layout. The first banked variable goes to 0x180, the second to 0x280, and the
// fifteenth back to bank 1 at 0x1A0. Variables in the access bank take 8 bytes each, so 15 fit
// before the throw.
uint32_t Machine::address_of(const symbol_t* sym) {
  auto it = addresses_.find(sym);
  if (it != addresses_.end()) return it->second;
  uint32_t address;
  if (inst_access_bit(sym) == 0) {
    address = kAccessFirst + kAccessStep * access_variables_++;
    if (address + kAccessStep > kAccessEnd) throw std::runtime_error("the model's access bank is full");
  } else {
    const uint32_t n = banked_variables_++;
    if (n / kBankedBanks >= kBankedSlots) throw std::runtime_error("the model's banks are full");
    address = (1 + n % kBankedBanks) * 0x100 + kBankedFirst + kBankedStep * (n / kBankedBanks);
  }
  addresses_[sym] = address;
  return address;
}

// Little-endian: the byte at the lowest address is the least significant. The value is 32 bits
// wide, so `bytes` may be 0 to 4, and 0 gives 0. A symbol not yet seen is given its address here.
uint32_t Machine::get(const symbol_t* sym, int32_t off, int bytes) {
  const uint32_t base = address_of(sym) + static_cast<uint32_t>(off);
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(ram(base + i)) << (8 * i);
  return value;
}

void Machine::set(const symbol_t* sym, int32_t off, int bytes, uint32_t value) {
  const uint32_t base = address_of(sym) + static_cast<uint32_t>(off);
  for (int i = 0; i < bytes; ++i) ram(base + i) = static_cast<uint8_t>(value >> (8 * i));
}

// The flags are bits of the STATUS byte in RAM: carry 0, zero 2, overflow 3, negative 4. Code that
// reads or writes STATUS as a register therefore sees and changes the same flags as the branches.
bool Machine::carry() const { return (ram_[kSTATUS] & 1u) != 0; }
bool Machine::zero() const { return (ram_[kSTATUS] & 4u) != 0; }
bool Machine::negative() const { return (ram_[kSTATUS] & 16u) != 0; }
bool Machine::overflow() const { return (ram_[kSTATUS] & 8u) != 0; }
void Machine::set_carry(bool c) { ram_[kSTATUS] = static_cast<uint8_t>((ram_[kSTATUS] & ~1u) | (c ? 1u : 0u)); }
void Machine::set_overflow(bool v) { ram_[kSTATUS] = static_cast<uint8_t>((ram_[kSTATUS] & ~8u) | (v ? 8u : 0u)); }
void Machine::set_zero(bool z) { ram_[kSTATUS] = static_cast<uint8_t>((ram_[kSTATUS] & ~4u) | (z ? 4u : 0u)); }

// An FSR is 12 bits wide, so the upper nibble of its high byte is dropped both here and in
// set_fsr.
uint16_t Machine::fsr(int n) const {
  const uint32_t b = fsr_base(n);
  return static_cast<uint16_t>((ram_[b] | (ram_[b + 1] << 8)) & 0xFFF);
}
void Machine::set_fsr(int n, uint16_t value) {
  const uint32_t b = fsr_base(n);
  ram_[b] = static_cast<uint8_t>(value);
  ram_[b + 1] = static_cast<uint8_t>((value >> 8) & 0x0F);
}

// TBLPTR has 22 bits, hence 6 in its upper byte. Stepping down from 0 wraps to 0x3FFFFF through
// the masks in set_tblptr.
uint32_t Machine::tblptr() const {
  return ram_[kTBLPTRL] | (ram_[kTBLPTRL + 1] << 8) | ((ram_[kTBLPTRL + 2] & 0x3Fu) << 16);
}
void Machine::set_tblptr(uint32_t value) {
  ram_[kTBLPTRL] = static_cast<uint8_t>(value);
  ram_[kTBLPTRL + 1] = static_cast<uint8_t>(value >> 8);
  ram_[kTBLPTRL + 2] = static_cast<uint8_t>((value >> 16) & 0x3F);
}

// The model holds 64K of program memory and addresses wrap within it, so 0x10000 reads the byte at
// 0.
uint32_t Machine::rom_get(uint32_t address, int bytes) const {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(rom[(address + i) & 0xFFFF]) << (8 * i);
  return value;
}
void Machine::rom_set(uint32_t address, int bytes, uint32_t value) {
  for (int i = 0; i < bytes; ++i) rom[(address + i) & 0xFFFF] = static_cast<uint8_t>(value >> (8 * i));
}

// The data address an access to `address` reaches, stepping the FSR of an
// auto-modifying register when `modify` is set.
uint32_t Machine::effective(uint32_t address, bool modify) {
  // An ordinary address comes back unchanged, cut to 12 bits. For an indirect register the result
  // is where its FSR points: with FSR0 at 0x300, POSTINC0 reaches 0x300 and leaves 0x301, while
  // PREINC0 reaches 0x301 and leaves 0x301.
  const int n = fsr_of(address);
  if (n < 0) return address & 0xFFF;
  const uint32_t kind = address - fsr_base(n);  // 2 PLUSW, 3 PREINC, 4 POSTDEC, 5 POSTINC, 6 INDF
  uint16_t f = fsr(n);
  uint32_t target = f;
  switch (kind) {
    // W is a signed offset here: with the FSR at 0x300 and W at 0xFE the access reaches 0x2FE.
    case 2: target = (f + static_cast<int8_t>(w)) & 0xFFF; break;
    case 3:
      f = static_cast<uint16_t>((f + 1) & 0xFFF);
      target = f;
      break;
    // `target` keeps the old pointer in the two post-modifying cases; only `f`, which is written
    // back, moves.
    case 4: f = static_cast<uint16_t>((f - 1) & 0xFFF); break;
    case 5: f = static_cast<uint16_t>((f + 1) & 0xFFF); break;
    default: break;
  }
  if (modify) set_fsr(n, f);
  return target;
}

uint8_t Machine::read(uint32_t address, bool modify) {
  if ((address & 0xFFF) == kWREG) return w;
  return ram_[effective(address, modify)];
}

void Machine::write(uint32_t address, uint8_t value) {
  if ((address & 0xFFF) == kWREG) {
    w = value;
    return;
  }
  const uint32_t target = effective(address, true);
  // An indirect register may point at WREG, so the address is tested again after it is resolved;
  // the first test saw just the name of the indirect register.
  if (target == kWREG)
    w = value;
  else
    ram_[target] = value;
}

// A file-register operand: a symbol plus offset, or an indexed frame slot
// [k] of the extended instruction set (FSR2 + k).
uint32_t Machine::operand_address(const inst_operand& op, bool& is_register) {
  // Gives the whole 12-bit address with no regard to BSR, as MOVFF needs. With FSR2 at 0x2FA, slot
  // [6] is 0x300. Other operand types give address 0 and clear `is_register`.
  is_register = true;
  if (op.type == SYMBOL_OP) return address_of(op.data.symbol.sym) + static_cast<uint32_t>(op.data.symbol.offset);
  if (op.type == LITERAL_OP) return (fsr(2) + (static_cast<uint32_t>(op.data.literal) & 0xFF)) & 0xFFF;
  is_register = false;
  return 0;
}

// Only the low 8 bits of a symbol's address are in the instruction; the bank comes from the access
// bit and BSR. A variable at 0x180 is reached with BSR at 1, but with BSR at 15 the same
// instruction hits 0xF80, which is how a wrong bank selection shows up in a test.
uint32_t Machine::file_address(uint32_t f, int access) const {
  f &= 0xFFu;
  if (access != 0) return (static_cast<uint32_t>(bsr()) << 8) | f;
  if (f < 0x60) return (fsr(2) + f) & 0xFFF;
  return 0xF00u | f;
}

uint32_t Machine::register_operand(const inst* ins) {
  const inst_operand& op = ins->operand[0];
  if (op.type == LITERAL_OP) return (fsr(2) + (static_cast<uint32_t>(op.data.literal) & 0xFF)) & 0xFFF;
  if (op.type != SYMBOL_OP) return 0;
  // The access bit is the instruction's last operand.
  int last = kInstOperands - 1;
  while (last > 0 && ins->operand[last].type == NO_OP) --last;
  // Operand counts differ, so the search goes back over empty operands: "movf np, 0, 0" has the
  // bit in its third operand, "clrf x, 1" in its second. An instruction with nothing after the
  // register counts as banked.
  const int access = last > 0 && ins->operand[last].type == LITERAL_OP ? ins->operand[last].data.literal : 1;
  return file_address(address_of(op.data.symbol.sym) + static_cast<uint32_t>(op.data.symbol.offset), access);
}

bool Machine::condition_holds(int condition) const {
  switch (condition) {
    case kZ: return zero();
    case kNZ: return !zero();
    case kC: return carry();
    case kNC: return !carry();
    case kN: return negative();
    case kNN: return !negative();
    case kOV: return overflow();
    case kNOV: return !overflow();
    // Also covers kAlways, the condition of BRA and GOTO.
    default: return true;
  }
}

// Returns true when control runs off the end of the list. False means it left early: `exit_symbol`
// then holds the label that the list does not contain, or is null after RETURN or RETFIE. Anything
// the model cannot carry out throws std::runtime_error. The list stays with the caller.
bool Machine::run(const ocode* list) {
  // The list is flattened so that branches can go backward and `pc` can be a plain index.
  std::vector<const ocode*> nodes;
  for (const ocode* n = list; n != nullptr; n = n->next) nodes.push_back(n);
  // Literal targets count instruction and branch nodes from the branch.
  auto literal_target = [&](size_t at, int32_t count) -> size_t {
    size_t i = at;
    if (count > 0) {
      for (int32_t c = 0; c < count;) {
        ++i;
        if (i >= nodes.size()) return nodes.size();
        if (nodes[i]->type == OC_INST || (nodes[i]->type >= OC_BRANCH && nodes[i]->type <= OC_BTFBC)) ++c;
      }
    } else {
      for (int32_t c = 0; c < -count;) {
        if (i == 0) throw std::runtime_error("literal branch before the list");
        --i;
        if (nodes[i]->type == OC_INST || (nodes[i]->type >= OC_BRANCH && nodes[i]->type <= OC_BTFBC)) ++c;
      }
    }
    return i;
  };
  // A branch instruction's displacement n counts words from the one after
  // it; before resolution every instruction or branch node is one word.
  auto word_target = [&](size_t at, int32_t n) -> size_t {
    // A displacement of 0 means the next instruction, a count of 1, and -1 means the branch
    // itself, a count of 0.
    if (n + 1 == 0) return at;
    return literal_target(at, n + 1);
  };
  auto symbol_target = [&](const symbol_t* sym, size_t& to) {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i]->type == OC_LABEL && nodes[i]->data.label.sym == sym) {
        to = i;
        return true;
      }
    // A label that is not in the list is a way out of it, not an error; the callers return false
    // at once.
    exit_symbol = sym;
    return false;
  };
  exit_symbol = nullptr;
  executed = 0;
  size_t pc = 0;
  // Sets zero and negative from the low 8 bits, so a sum of 0x100 counts as zero. Carry and
  // overflow are left alone.
  auto nz = [this](uint32_t result) {
    set_zero((result & 0xFF) == 0);
    ram_[kSTATUS] = static_cast<uint8_t>((ram_[kSTATUS] & ~16u) | ((result & 0x80) ? 16u : 0u));
  };
  while (pc < nodes.size()) {
    // Counts every node visited, labels included, so that a loop that never ends fails the test
    // and does not hang it.
    if (++executed > 200000) throw std::runtime_error("runaway loop");
    const ocode* node = nodes[pc];
    // This test and the one in literal_target rely on the branch kinds lying together in the enum,
    // from OC_BRANCH to OC_BTFBC.
    if (node->type >= OC_BRANCH && node->type <= OC_BTFBC) {
      bool taken = false;
      switch (node->type) {
        case OC_BRANCH: taken = true; break;
        case OC_BZ: taken = zero(); break;
        case OC_BNZ: taken = !zero(); break;
        case OC_BC: taken = carry(); break;
        case OC_BNC: taken = !carry(); break;
        case OC_BN: taken = negative(); break;
        case OC_BNN: taken = !negative(); break;
        case OC_BOV: taken = overflow(); break;
        case OC_BNOV: taken = !overflow(); break;
        case OC_BTFBS:
        case OC_BTFBC: {
          const auto& d = node->data.branch.data;
          // The tested register is either a frame slot relative to FSR2 or a symbol that goes
          // through the bank rules like any file operand.
          uint32_t a = d.src_type == SRC_IDX
                           ? (fsr(2) + (static_cast<uint32_t>(d.reg_idx) & 0xFF)) & 0xFFF
                           : file_address(address_of(d.reg) + static_cast<uint32_t>(d.reg_offset), d.access);
          const bool bit = (read(a, false) >> d.bit) & 1u;
          taken = node->type == OC_BTFBS ? bit : !bit;
          break;
        }
        default: throw std::runtime_error("branch kind not modelled");
      }
      if (!taken) {
        ++pc;
        continue;
      }
      if (node->data.branch.type == LITERAL_BRANCH) {
        pc = literal_target(pc, node->data.branch.data.literal);
      } else if (node->data.branch.type == SYMBOL_BRANCH) {
        if (!symbol_target(node->data.branch.data.sym, pc)) return false;
      } else {
        throw std::runtime_error("branch target kind not modelled");
      }
      continue;
    }
    if (node->type != OC_INST) {
      ++pc;
      continue;
    }
    const inst* ins = node->data.inst.ins;
    // Branch instructions, relative (a displacement or a label symbol) or
    // GOTO to a label symbol.
    if (const int cond = branch_condition(ins->opcode); cond >= 0) {
      if (!condition_holds(cond)) {
        ++pc;
        continue;
      }
      const inst_operand& to = ins->operand[0];
      if (to.type == LITERAL_OP) {
        pc = word_target(pc, to.data.literal);
        // Stricter than a literal branch node, which may end the run by going past the last node.
        if (pc >= nodes.size()) throw std::runtime_error("branch beyond the list");
      } else if (to.type == SYMBOL_OP) {
        if (!symbol_target(to.data.symbol.sym, pc)) return false;
      } else {
        throw std::runtime_error("branch without a target");
      }
      continue;
    }
    // For these instructions operand 0 is a number or a code address. Without the exclusion the 6
    // of "movlw 6" would be taken for frame slot [6]. An instruction newly modelled whose first
    // operand is not a register has to be added here.
    const bool file_op = ins->operand[0].type != NO_OP &&
                         !(ins->opcode == MOVLW || ins->opcode == ADDLW || ins->opcode == SUBLW ||
                           ins->opcode == ANDLW || ins->opcode == IORLW || ins->opcode == XORLW ||
                           ins->opcode == MULLW || ins->opcode == LFSR || ins->opcode == ADDFSR ||
                           ins->opcode == SUBFSR || ins->opcode == MOVLB || ins->opcode == CALL ||
                           ins->opcode == RETURN || ins->opcode == RETFIE || ins->opcode == MOVSF ||
                           ins->opcode == MOVSS || ins->opcode == BRA || ins->opcode == RCALL);
    // A file-register instruction reaches its register once: an
    // auto-modifying register steps its FSR once per instruction.
    // MOVFF names its source by its whole address; the others by a register
    // field and the access bit.
    bool whole = false;
    const uint32_t f = !file_op ? 0
                       : ins->opcode == MOVFF ? effective(operand_address(ins->operand[0], whole), true)
                                              : effective(register_operand(ins), true);
    // `rd` and `wr` use the address already resolved, so a read followed by a write, as in an
    // ADDWF on POSTINC0, hits one byte and steps FSR0 once.
    auto rd = [&]() -> uint8_t { return f == kWREG ? w : ram_[f]; };
    auto wr = [&](uint8_t v) {
      if (f == kWREG)
        w = v;
      else
        ram_[f] = v;
    };
    // For byte operations operand 1 is the destination: 0 is W, anything else the register itself.
    // CLRF, SETF and MOVWF have the access bit in that place and therefore call `wr` directly, not
    // `store`.
    const int d = ins->operand[1].type == LITERAL_OP ? ins->operand[1].data.literal : 0;
    auto k = [&]() -> uint32_t { return static_cast<uint32_t>(ins->operand[0].data.literal) & 0xFF; };
    auto store = [&](uint32_t value) {
      if (d)
        wr(static_cast<uint8_t>(value));
      else
        w = static_cast<uint8_t>(value);
    };
    // 0xFF + 1 gives 0 with carry and zero set. Overflow means both inputs have the sign opposite
    // to the result's: 0x7F + 1 = 0x80 sets it.
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
      const uint32_t r = a + b + c;
      set_carry(r > 0xFF);
      nz(r);
      set_overflow(((a ^ r) & (b ^ r) & 0x80u) != 0);
      return r & 0xFF;
    };
    // Carry is the inverse of borrow on this processor: 5 - 3 sets it, while 3 - 5 gives 0xFE and
    // clears it.
    auto sub = [&](uint32_t a, uint32_t b, uint32_t borrow) {  // a - b - borrow
      const int32_t r = static_cast<int32_t>(a) - static_cast<int32_t>(b) - static_cast<int32_t>(borrow);
      set_carry(r >= 0);
      nz(static_cast<uint32_t>(r));
      set_overflow(((a ^ b) & (a ^ static_cast<uint32_t>(r)) & 0x80u) != 0);
      return static_cast<uint32_t>(r) & 0xFF;
    };
    size_t next = pc + 1;
    // A skip passes over the next word; the second word of a two-word
    // instruction reached that way runs as a NOP.
    auto skip_if = [&](bool c) {
      if (c) next = pc + 2;
    };
    switch (ins->opcode) {
      case MOVLW: w = static_cast<uint8_t>(k()); break;
      case ADDLW: w = static_cast<uint8_t>(add(w, k(), 0)); break;
      // The literal is the minuend: with W at 3, "sublw 5" leaves 2.
      case SUBLW: w = static_cast<uint8_t>(sub(k(), w, 0)); break;
      case ANDLW: w &= static_cast<uint8_t>(k()); nz(w); break;
      case IORLW: w |= static_cast<uint8_t>(k()); nz(w); break;
      case XORLW: w ^= static_cast<uint8_t>(k()); nz(w); break;
      // The 16-bit product goes to PRODL and PRODH; W and the flags keep their values.
      case MULLW: {
        const uint32_t p = static_cast<uint32_t>(w) * k();
        ram_[kPRODL] = static_cast<uint8_t>(p);
        ram_[kPRODL + 1] = static_cast<uint8_t>(p >> 8);
        break;
      }
      // Sets zero and negative even when the value goes back to its own register, which makes MOVF
      // usable as a test. MOVWF and MOVFF leave the flags alone.
      case MOVF: { const uint8_t v = rd(); nz(v); store(v); break; }
      case MOVWF: wr(w); break;
      case CLRF: wr(0); set_zero(true); break;
      case SETF: wr(0xFF); break;
      case COMF: { const uint8_t v = static_cast<uint8_t>(~rd()); nz(v); store(v); break; }
      case NEGF: { wr(static_cast<uint8_t>(sub(0, rd(), 0))); break; }
      case SWAPF: { const uint8_t v = rd(); store(static_cast<uint8_t>((v << 4) | (v >> 4))); break; }
      case INCF: store(add(rd(), 1, 0)); break;
      case DECF: store(sub(rd(), 1, 0)); break;
      case ADDWF: store(add(rd(), w, 0)); break;
      case ADDWFC: { const bool c = carry(); store(add(rd(), w, c ? 1 : 0)); break; }
      case SUBWF: store(sub(rd(), w, 0)); break;
      // A clear carry takes one more off. For 0x0100 - 0x0001 the low byte gives 0xFF and clears
      // carry, and the high byte is then 1 - 0 - 1 = 0. SUBFWB does the same with W as the
      // minuend.
      case SUBWFB: { const bool c = carry(); store(sub(rd(), w, c ? 0 : 1)); break; }
      case SUBFWB: { const bool c = carry(); store(sub(w, rd(), c ? 0 : 1)); break; }
      case ANDWF: { const uint8_t v = rd() & w; nz(v); store(v); break; }
      case IORWF: { const uint8_t v = rd() | w; nz(v); store(v); break; }
      case XORWF: { const uint8_t v = rd() ^ w; nz(v); store(v); break; }
      case RLCF: {
        const uint8_t v = rd();
        // Must come before set_carry: the old carry enters at bit 0 while bit 7 becomes the new
        // one. 0x80 with carry set turns into 0x01 with carry set.
        const uint8_t r = static_cast<uint8_t>((v << 1) | (carry() ? 1 : 0));
        set_carry(v & 0x80);
        nz(r);
        store(r);
        break;
      }
      case RRCF: {
        const uint8_t v = rd();
        const uint8_t r = static_cast<uint8_t>((v >> 1) | (carry() ? 0x80 : 0));
        set_carry(v & 1);
        nz(r);
        store(r);
        break;
      }
      // The bit that falls out comes back in at the other end and carry is not involved: 0x81
      // becomes 0x03 here and 0xC0 in RRNCF.
      case RLNCF: { const uint8_t v = rd(); const uint8_t r = static_cast<uint8_t>((v << 1) | (v >> 7)); nz(r); store(r); break; }
      case RRNCF: { const uint8_t v = rd(); const uint8_t r = static_cast<uint8_t>((v >> 1) | (v << 7)); nz(r); store(r); break; }
      // In the bit instructions operand 1 is the bit number, not a destination, and the result
      // always goes back to the register.
      case BCF: { const int b = ins->operand[1].data.literal; wr(static_cast<uint8_t>(rd() & ~(1u << b))); break; }
      case BSF: { const int b = ins->operand[1].data.literal; wr(static_cast<uint8_t>(rd() | (1u << b))); break; }
      case BTG: { const int b = ins->operand[1].data.literal; wr(static_cast<uint8_t>(rd() ^ (1u << b))); break; }
      case MULWF: {
        const uint32_t p = static_cast<uint32_t>(w) * rd();
        ram_[kPRODL] = static_cast<uint8_t>(p);
        ram_[kPRODL + 1] = static_cast<uint8_t>(p >> 8);
        break;
      }
      case MOVFF: {
        if (pc + 1 >= nodes.size() || nodes[pc + 1]->type != OC_INST || nodes[pc + 1]->data.inst.ins->opcode != WORD2)
          throw std::runtime_error("MOVFF without its second word");
        // The source is resolved, and its FSR stepped, before the destination is. With FSR0 at
        // 0x300, a move from POSTINC0 to POSTINC0 copies 0x300 to 0x301 and leaves FSR0 at 0x302.
        const uint8_t v = rd();
        bool r2 = false;
        write(operand_address(nodes[pc + 1]->data.inst.ins->operand[0], r2), v);
        next = pc + 2;
        break;
      }
      case MOVSF:
      case MOVSS: {
        // The source is a slot relative to FSR2. MOVSF writes to a full address from the second
        // word, MOVSS to another slot, so both need that word right after them.
        const uint8_t v = ram_[(fsr(2) + k()) & 0xFFF];
        const inst_operand& dst = nodes[pc + 1]->data.inst.ins->operand[0];
        if (ins->opcode == MOVSF) {
          bool r2 = false;
          write(operand_address(dst, r2), v);
        } else {
          ram_[(fsr(2) + (static_cast<uint32_t>(dst.data.literal) & 0xFF)) & 0xFFF] = v;
        }
        next = pc + 2;
        break;
      }
      case LFSR: {
        const inst_operand& target = ins->operand[1];
        // Loads the address of the symbol in the model plus the offset. Operand 0 is the number of
        // the FSR, and the second word is passed over.
        set_fsr(ins->operand[0].data.literal, static_cast<uint16_t>(address_of(target.data.symbol.sym) +
                                                                     static_cast<uint32_t>(target.data.symbol.offset)));
        next = pc + 2;
        break;
      }
      case ADDFSR:
      case SUBFSR: {
        const int n = ins->operand[0].data.literal;
        const int32_t step = ins->operand[1].data.literal;
        // Wraps at 12 bits: 0x010 less 63 becomes 0xFD1.
        set_fsr(n, static_cast<uint16_t>((fsr(n) + (ins->opcode == ADDFSR ? step : -step)) & 0xFFF));
        break;
      }
      case MOVLB: {
        const inst_operand& k = ins->operand[0];
        // Takes the bank from the address given by the model, so a variable at 0x280 selects bank
        // 2. This keeps MOVLB in step with address_of.
        if (k.type == SYMBOL_OP)  // the bank of a symbol's address
          set_bsr(static_cast<uint8_t>((address_of(k.data.symbol.sym) + static_cast<uint32_t>(k.data.symbol.offset)) >> 8));
        else
          set_bsr(static_cast<uint8_t>(k.data.literal));
        break;
      }
      // The byte travels through TABLAT. The plain form leaves TBLPTR alone, the post forms step
      // it after the access and PREINC before it. Table writes change `rom` at once.
      case TBLRD: ram_[kTABLAT] = rom[tblptr() & 0xFFFF]; break;
      case TBLRDPOSTINC: ram_[kTABLAT] = rom[tblptr() & 0xFFFF]; set_tblptr(tblptr() + 1); break;
      case TBLRDPOSTDEC: ram_[kTABLAT] = rom[tblptr() & 0xFFFF]; set_tblptr(tblptr() - 1); break;
      case TBLRDPREINC: set_tblptr(tblptr() + 1); ram_[kTABLAT] = rom[tblptr() & 0xFFFF]; break;
      case TBLWT: rom[tblptr() & 0xFFFF] = ram_[kTABLAT]; break;
      case TBLWTPOSTINC: rom[tblptr() & 0xFFFF] = ram_[kTABLAT]; set_tblptr(tblptr() + 1); break;
      case TBLWTPOSTDEC: rom[tblptr() & 0xFFFF] = ram_[kTABLAT]; set_tblptr(tblptr() - 1); break;
      case TBLWTPREINC: set_tblptr(tblptr() + 1); rom[tblptr() & 0xFFFF] = ram_[kTABLAT]; break;
      case CALL:
        // A call is recorded but not followed: the run goes on after the second word with
        // registers and memory as they were. CALLW has no symbol to record and leaves a null
        // entry.
        calls.push_back(ins->operand[0].data.symbol.sym);
        next = pc + 2;
        break;
      case CALLW: calls.push_back(nullptr); break;
      case RETURN:
      case RETFIE: return false;
      case NOP:
      case WORD2: break;
      // The skip instructions just choose the next node and do not touch the flags. The compares
      // are unsigned, so 0x80 counts as greater than 0x7F.
      case BTFSC: skip_if(((rd() >> ins->operand[1].data.literal) & 1u) == 0); break;
      case BTFSS: skip_if(((rd() >> ins->operand[1].data.literal) & 1u) != 0); break;
      case CPFSEQ: skip_if(rd() == w); break;
      case CPFSGT: skip_if(rd() > w); break;
      case CPFSLT: skip_if(rd() < w); break;
      case TSTFSZ: skip_if(rd() == 0); break;
      // The result is stored before the skip is decided and wraps at 8 bits: counting down from 0
      // gives 0xFF and does not skip. As on the processor, the flags stay as they were, unlike
      // DECF and INCF.
      case DECFSZ: { const uint8_t v = static_cast<uint8_t>(rd() - 1); store(v); skip_if(v == 0); break; }
      case DCFSNZ: { const uint8_t v = static_cast<uint8_t>(rd() - 1); store(v); skip_if(v != 0); break; }
      case INCFSZ: { const uint8_t v = static_cast<uint8_t>(rd() + 1); store(v); skip_if(v == 0); break; }
      case INFSNZ: { const uint8_t v = static_cast<uint8_t>(rd() + 1); store(v); skip_if(v != 0); break; }
      default: throw std::runtime_error(std::string("instruction not modelled: ") + inst_print(ins));
    }
    pc = next;
  }
  return true;
}

}  // namespace cgtest
