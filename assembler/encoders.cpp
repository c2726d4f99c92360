// Instruction lookup and the operand encoders of the four cores.

#include <cstring>

#include "assembler/expr.h"
#include "assembler/image.h"
#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/tables.h"
#include "assembler/util.h"

namespace harnex {

namespace {

// SelectInstructionSet points this at the rows of the chosen core, and ResetInstructionSet empties
// it. A row number is an index into this table, so one found before a change of core must not be
// used after it.
OpcodeTableRef currentTable{nullptr, 0};
SpecialTableRef currentSpecials{nullptr, 0};

// Serves both the opcode and the special mnemonic tables, which share a mnemonic field. Results
// count from 1, so 0 can mean that nothing was found, and callers subtract 1 before indexing.
template <typename Row>
int BinarySearch(const Row* rows, int count, const std::string& mnemonic) {
  return FindUpperName(rows, count, mnemonic, [](const Row& r) { return r.mnemonic; });
}

// Relocation types the encoders choose for the operand they evaluate.
enum : uint16_t { kRelocCall = 1, kRelocGoto = 2, kRelocLow = 4, kRelocP = 5, kRelocF = 10, kRelocTris = 11,
                  kRelocMovlr = 12, kRelocMovlb = 13, kRelocFF1 = 15, kRelocLfsr1 = 17, kRelocBra = 19,
                  kRelocCondBra = 20, kRelocAccess = 22, kRelocPageselBits = 24, kRelocScnEndLfsr1 = 31,
                  kRelocTris4 = 33 };

// Callers set st.OperandRelocType before this call and read st.RelocatableOperand straight after
// it, since the next evaluation overwrites that flag.
int32_t Eval(const std::string& text) { return EvalExpression(text, opt.ObjectMode); }
// For fields that need a known number in object mode too, such as bit numbers and FSR numbers.
int32_t EvalFixed(const std::string& text) { return EvalExpression(text, false); }

// Removes one leading '#' only; text without it, or empty text, comes back unchanged.
std::string StripHash(const std::string& s) { return !s.empty() && s[0] == '#' ? s.substr(1) : s; }

// The location counter counts bytes, while calls and jumps of the word-addressed cores count
// words: byte 0x20 is word 0x10.
uint32_t WordAddress() { return st.LocationCounter / 2; }

// Register operand f of the 12-bit, 14-bit and 16-bit word-addressed cores.
int32_t RegisterOperand(const std::string& text) {
  st.OperandRelocType = kRelocF;
  int32_t f = Eval(text);
  // The value of a relocatable operand is not final until the linker has placed its section, so
  // only a known address is checked. The range check sees the whole value, the RAM check its low
  // 16 bits; callers then keep the low 8 bits.
  if (!st.RelocatableOperand) {
    CheckRamAddress(f & 0xFFFF);
    CheckRangeMessage(f, 0, st.RegisterLimit);
  }
  return f;
}

// The last program address is itself valid, so the range includes it.
void AddressChecks(int32_t& k) {
  CheckRomAddress(k);
  CheckRangeError(k, 0, st.LastProgramAddress);
}

// No evaluation follows Eval here, so a caller can still test st.RelocatableOperand after the
// return to decide on its own page checks.
int32_t ProgramAddress(const std::string& text, uint16_t reloc) {
  st.OperandRelocType = reloc;
  int32_t k = Eval(text);
  if (!st.RelocatableOperand) AddressChecks(k);
  return k;
}

// The weight of the lowest bit above the register field: bit 5, 7 or 8. It places the destination
// bit and also the bit number of bit instructions, so bit 3 on the 14-bit core adds 3 * 128 =
// 0x180.
int DestinationMultiplier() {
  switch (st.CoreType) {
    case kCore12: return 32;
    case kCore14: return 128;
    default: return 256;
  }
}

// Whatever follows the second field goes to c whole, further fields included.
void Split3(const std::string& operand, std::string& a, std::string& b, std::string& c) {
  std::string rest;
  SplitFirstField(operand, a, rest);
  SplitFirstField(rest, b, c);
}

// The f operand of the byte-addressed core's forms with an access bit.
void Core18Register(const std::string& fTextIn, const std::string& aText, int32_t& f, int32_t& a) {
  std::string fText = fTextIn;
  bool indexed = false;
  if (opt.ExtendedModeSetting == 1) {
    bool open = !fText.empty() && fText.front() == '[';
    bool close = !fText.empty() && fText.back() == ']';
    // One bracket is enough to treat the operand as indexed. The missing one is reported, and the
    // rest is still evaluated as an offset.
    indexed = open || close;
    if (indexed) {
      if (!open) ReportError(166);
      if (!close) ReportError(167);
      if (open) fText.erase(0, 1);
      if (close && !fText.empty()) fText.pop_back();
    }
  }
  // The indexed form is encoded with the access bit 0, so an access operand beside it would have
  // no meaning.
  if (indexed && !aText.empty()) ReportError(169);
  st.OperandRelocType = kRelocF;
  if (opt.ObjectMode) {
    f = Eval(fText);
    // Saved at once, because the second evaluation below and AccessOperand come later.
    bool relocatable = st.RelocatableOperand;
    if (indexed && relocatable) ReportError(170);
    if (aText.empty() && relocatable) {
      // A second entry lets the linker set the access bit for the address.
      st.OperandRelocType = kRelocAccess;
      f = Eval(fText);
      a = 0;
    } else if (indexed) {
      // With the extended set on, a clear access bit makes addresses 0 to 0x5F offsets from FSR2;
      // 95 is the last of them.
      CheckRangeError(f, 0, 95);
      a = 0;
    } else {
      a = AccessOperand(aText, f, relocatable);
    }
    return;
  }
  f = EvalFixed(fText);
  if (indexed) {
    CheckRangeError(f, 0, 95);
    a = 0;
  } else {
    a = AccessOperand(aText, f, false);
  }
}

// The offset is counted in words from the instruction after the branch. A branch at byte 0x100 to
// 0x110 gives 0x88 - 0x80 - 1 = 7, and a branch to itself gives -1. For a relocatable target the
// field stays 0 for the linker.
void RelativeBranch(int32_t opcode, const std::string& text, int32_t lo, int32_t hi, uint32_t mask, uint16_t reloc) {
  st.OperandRelocType = reloc;
  int32_t k = Eval(text);
  int32_t n = 0;
  if (!st.RelocatableOperand) {
    // An odd target is only warned about; the shift below drops its low bit.
    if (k & 1) ReportWarning(226);
    // The subtraction is done unsigned so that a backward branch wraps with defined behaviour;
    // Wrap turns it back into a signed number for the range check.
    n = Wrap((static_cast<uint32_t>(k) >> 1) - (st.LocationCounter >> 1) - 1u);
    CheckRangeError(n, lo, hi);
  }
  // The mask keeps a negative or out-of-range offset from spilling into the opcode: -1 becomes
  // 0xFF in a conditional branch.
  EmitWord(opcode + static_cast<int32_t>(static_cast<uint32_t>(n) & mask));
}

// A bracketed offset operand of MOVSF and MOVSS.
int32_t BracketedOffset(std::string text) {
  bool open = !text.empty() && text.front() == '[';
  bool close = !text.empty() && text.back() == ']';
  // At most one of the three bracket errors is given, and the text is evaluated in each case.
  if (close && !open) ReportError(166);
  else if (open && !close) ReportError(167);
  else if (!open && !close) ReportError(168);
  if (open) text.erase(0, 1);
  if (close && !text.empty()) text.pop_back();
  st.OperandRelocType = kRelocLow;
  int32_t z = Eval(text);
  // The offset must be known now: it counts from a pointer at run time, so there is no address for
  // the linker to supply.
  if (st.RelocatableOperand) ReportError(170);
  CheckRangeError(z, 0, 127);
  return z;
}

// These addresses are PCL and the three top-of-stack bytes, which the processor does not allow as
// the destination of MOVFF.
bool ForbiddenMovffDestination(int32_t fd) { return fd == 0xFF9 || fd == 0xFFD || fd == 0xFFE || fd == 0xFFF; }

void LfsrErrata() {
  if (st.LfsrWarningDevice) {
    ReportMessage(314);
    ReportMessage(315);
  }
}

// Declared ahead because LongCallObject ends in CallEncoder, which itself reaches it through
// LongCall. The recursion stops there, as LongCallObject passes on only the plain call and jump
// forms.
void CallEncoder(Form form, int32_t op, const std::string& operand);

// A long call or jump of an object file: page words the linker completes
// for a relocatable target, then the call or jump itself.
void LongCallObject(int32_t opcode, const std::string& text) {
  // The last address is inclusive, hence the 1; 64 bits keep the sum from overflowing.
  const int64_t words = static_cast<int64_t>(st.LastProgramAddress) + 1;
  // A 14-bit device ending at 0x0FFF has 4096 words, so 2 pages and one page word; one ending at
  // 0x1FFF has 4 pages and needs two.
  const int64_t pages = words / (st.CoreType == kCore12 ? 512 : 2048);
  if (pages <= 1) {
    ReportMessage(312);
  } else {
    st.OperandRelocType = kRelocPageselBits;
    int32_t k = Eval(text);
    if (st.RelocatableOperand) {
      // The placeholders are as many as the page words of a known target. The count depends on the
      // device alone, so the length of the code does not change with the operand.
      EmitWord(0);
      if (pages > 2) EmitWord(0);
    } else {
      CheckRangeError(k, 0, st.LastProgramAddress);
      uint32_t u = static_cast<uint32_t>(k);
      if (st.CoreType == kCore12) {
        // These words clear or set bits 5 and 6 of STATUS from bits 9 and 10 of the target. Target
        // 0x600 has both bits set and gives 0x5A3, then 0x5C3.
        EmitWord((u & 0x200) ? 0x5A3 : 0x4A3);
        if (pages > 2) EmitWord((u & 0x400) ? 0x5C3 : 0x4C3);
      } else {
        // These words clear or set bits 3 and 4 of PCLATH from bits 11 and 12 of the target.
        // Target 0x0800 gives 0x158A, then 0x120A.
        EmitWord((u & 0x800) ? 0x158A : 0x118A);
        if (pages > 2) EmitWord((u & 0x1000) ? 0x160A : 0x120A);
      }
    }
  }
  // The opcode alone tells a call from a jump here: 0x900 is the call of the 12-bit core, 0x2000
  // that of the 14-bit core. The target is evaluated again below, so that the last word gets a
  // relocation of its own type.
  bool call = opcode == 0x900 || opcode == 0x2000;
  if (st.CoreType == kCore12) CallEncoder(call ? Form::Call12 : Form::Goto12, opcode, text);
  else CallEncoder(Form::CallGoto14, opcode, text);
}

void LongCall(int32_t opcode, const std::string& text) {
  if (opt.ObjectMode) {
    LongCallObject(opcode, text);
    return;
  }
  // Outside object mode both page words are written whatever the size of the device, so the
  // sequence is three words long.
  st.OperandRelocType = kRelocPageselBits;
  int32_t k = EvalFixed(text);
  CheckRomAddress(k);
  CheckRangeError(k, 0, st.LastProgramAddress);
  ReportMessage(307);
  uint32_t u = static_cast<uint32_t>(k);
  if (st.CoreType == kCore12) {
    EmitWord((u & 0x200) ? 0x5A3 : 0x4A3);
    EmitWord((u & 0x400) ? 0x5C3 : 0x4C3);
    // A 12-bit call holds only 8 address bits. Bit 8 is cleared after the error because adding it
    // to 0x900 would give 0xA00, the opcode of a jump.
    if (opcode == 0x900 && (u & 0x100)) {
      ReportError(120, "must be in low half of page");
      u &= 0xFF;
    }
    EmitWord(opcode + static_cast<int32_t>(u & 0x1FF));
  } else {
    EmitWord((u & 0x800) ? 0x158A : 0x118A);
    EmitWord((u & 0x1000) ? 0x160A : 0x120A);
    EmitWord(opcode + static_cast<int32_t>(u & 0x7FF));
  }
}

// Adds the operand fields, shifted into place, to the opcode. The relocation type is set before an
// operand is evaluated, and the word is emitted while that state still holds. A missing operand is
// reported and its field left 0, but the word still goes out, so later addresses do not shift.
void CallEncoder(Form form, int32_t op, const std::string& operand) {
  if (st.CoreType == kCoreNone) {
    ReportError(131);
    return;
  }
  std::string a, b, c;
  switch (form) {
    case Form::None:
      if (st.CoreType == kCore14 && op == 0x0062) ReportWarning(224);
      EmitWord(op);
      break;
    case Form::Literal: {
      st.OperandRelocType = kRelocLow;
      int32_t k = Eval(StripHash(operand));
      // Negative literals are accepted and stored in two's complement: -1 becomes 0xFF. A value
      // such as 300 draws a warning and is cut to 0x2C.
      if (!st.RelocatableOperand) CheckRangeWarning(k, -255, 255);
      EmitWord(op + (k & 0xFF));
      break;
    }
    case Form::Register:
    // The destination bit stays 0, so the result goes to W; RegDest1 below sets that bit to send
    // it to the register.
    case Form::RegDest0:
      EmitWord(op + (RegisterOperand(operand) & 0xFF));
      break;
    case Form::MovWF17:
      EmitWord(op + (RegisterOperand(StripHash(operand)) & 0xFF));
      break;
    case Form::RegDest1:
      EmitWord(op + (st.CoreType == kCore12 ? 32 : 128) + (RegisterOperand(operand) & 0xFF));
      break;
    case Form::RegDest: {
      SplitFirstField(operand, a, b);
      int32_t d = DestinationOperand(b);
      int32_t f = RegisterOperand(a);
      EmitWord(op + d * DestinationMultiplier() + (f & 0xFF));
      break;
    }
    case Form::RegBit: {
      SplitFirstField(operand, a, b);
      int32_t f = RegisterOperand(a);
      int32_t bit = 0;
      if (b.empty()) {
        ReportError(128);
      } else {
        bit = EvalFixed(b);
        CheckRangeWarning(bit, 0, 7);
      }
      EmitWord(op + bit * DestinationMultiplier() + (f & 0xFF));
      break;
    }
    case Form::Goto12:
    case Form::Call12: {
      int32_t k = ProgramAddress(operand, form == Form::Call12 ? kRelocCall : kRelocGoto);
      if (!st.RelocatableOperand) {
        // Bits 9 and 10 do not fit into the instruction and come from the page bits at run time. A
        // jump from word 0x1F0 to 0x210 differs in bit 9 and draws the message.
        if ((static_cast<uint32_t>(k) ^ WordAddress()) & 0x600) ReportMessage(306);
        if (form == Form::Call12 && (k & 0x100)) ReportError(120, "must be in low half of page");
      }
      // The call has room for 8 address bits, the jump for 9.
      EmitWord(op + (k & (form == Form::Call12 ? 0xFF : 0x1FF)));
      break;
    }
    case Form::Tris12: {
      st.OperandRelocType = kRelocTris4;
      int32_t f = Eval(operand);
      if (!st.RelocatableOperand) CheckRangeError(f, 5, 9);
      EmitWord(op + f);
      break;
    }
    case Form::CallGoto14: {
      int32_t k = ProgramAddress(operand, op == 0x2000 ? kRelocCall : kRelocGoto);
      // The same page check for pages of 2048 words: bits 11 and 12 come from PCLATH, not from the
      // instruction.
      if (!st.RelocatableOperand && ((static_cast<uint32_t>(k) ^ WordAddress()) & 0x1800)) ReportMessage(306);
      EmitWord(op + (k & 0x7FF));
      break;
    }
    case Form::Tris14: {
      ReportWarning(224);
      st.OperandRelocType = kRelocTris;
      int32_t f = Eval(operand);
      if (!st.RelocatableOperand) CheckRangeError(f, 5, 7);
      EmitWord(op + f);
      break;
    }
    case Form::SetLat: {
      int32_t k = EvalFixed(operand);
      CheckRangeWarning(k, 0, 3);
      // The base word is fixed here; the opcode passed in is not used.
      EmitWord(0x000C + k);
      break;
    }
    case Form::NegF: {
      SplitFirstField(operand, a, b);
      int32_t d = DestinationOperand(b);
      int32_t f = RegisterOperand(a) & 0xFF;
      bool relocatable = st.RelocatableOperand;
      // Negation takes two instructions: complement the register in place, then increment it into
      // the destination. 5 becomes 0xFA, then 0xFB, which is -5. With W as destination the
      // register itself is left holding the complement.
      EmitWord((st.CoreType == kCore12 ? 0x260 : 0x0980) + f);
      // Each word gets its own relocation.
      if (relocatable) f = RegisterOperand(a) & 0xFF;
      EmitWord(st.CoreType == kCore12 ? 0x280 + d * 32 + f : 0x0A00 + d * 128 + f);
      break;
    }
    case Form::ReturnSub:
      ReportWarning(227);
      // On the 12-bit core this word is RETLW 0, so the return also loads W with 0.
      EmitWord(0x800);
      break;
    case Form::LongCall:
      LongCall(op, operand);
      break;
    case Form::CallGoto17: {
      st.OperandRelocType = op == 0xE000 ? kRelocCall : kRelocGoto;
      int32_t k = Eval(operand);
      if (!st.RelocatableOperand) {
        // The word holds 13 address bits, so a target in another block of 8192 words cannot be
        // reached. That is an error here, where the 12-bit and 14-bit forms only give a message.
        if ((static_cast<uint32_t>(k) ^ WordAddress()) & 0xE000) ReportError(126, operand);
        k &= 0x1FFF;
        AddressChecks(k);
      }
      EmitWord(op + (k & 0x1FFF));
      break;
    }
    case Form::LCall17:
      EmitWord(op + (ProgramAddress(operand, kRelocLow) & 0xFF));
      break;
    case Form::MovFP:
    case Form::MovPF: {
      SplitFirstField(operand, a, b);
      // MOVFP names f first and MOVPF names p first; the texts are sorted out here so that one
      // piece of code can encode both.
      std::string fText = form == Form::MovFP ? StripHash(a) : b;
      std::string pText = form == Form::MovFP ? b : a;
      int32_t f = 0, p = 0;
      if (form == Form::MovFP) f = RegisterOperand(fText);
      if ((form == Form::MovFP ? pText : fText).empty()) {
        ReportError(128);
      }
      if (form == Form::MovPF && !fText.empty()) f = RegisterOperand(fText);
      bool fRelocatable = st.RelocatableOperand;
      bool pRelocatable = false;
      if (!pText.empty()) {
        st.OperandRelocType = kRelocP;
        p = Eval(pText);
        pRelocatable = st.RelocatableOperand;
        if (!pRelocatable) CheckRangeMessage(p, 0, 31);
      }
      // The word can carry one type though both fields may be relocatable, so the pair has a
      // choice of its own. When only p is relocatable, the type set before its evaluation stands.
      if (fRelocatable) st.OperandRelocType = pRelocatable ? kRelocGoto : kRelocF;
      // Evaluating p has overwritten the flag, so the saved states are joined again before the
      // word is emitted.
      st.RelocatableOperand = fRelocatable || pRelocatable;
      EmitWord(op + p * 256 + (f & 0xFF));
      break;
    }
    case Form::MovLB:
    case Form::MovLR: {
      // A relocatable operand is a register address; the linker puts its
      // bank number into the field.
      st.OperandRelocType = form == Form::MovLB ? kRelocMovlb : kRelocMovlr;
      int32_t k = Eval(StripHash(operand));
      if (!st.RelocatableOperand) CheckRangeWarning(k, 0, 15);
      // MOVLB takes the bank in the low four bits, MOVLR in the next four: bank 3 adds 3 or 0x30.
      EmitWord(op + (form == Form::MovLB ? k : k * 16));
      break;
    }
    case Form::TablRd: {
      Split3(operand, a, b, c);
      int32_t t = EvalFixed(a);
      CheckRangeWarning(t, 0, 1);
      int32_t i = 0, f = 0;
      if (b.empty()) {
        ReportError(128);
      } else {
        i = EvalFixed(b);
        CheckRangeWarning(i, 0, 1);
        if (c.empty()) ReportError(128);
        else f = RegisterOperand(c);
      }
      // t goes to bit 9 and i to bit 8: 1, 1, 0x20 adds 0x320.
      EmitWord(op + t * 512 + i * 256 + (f & 0xFF));
      break;
    }
    case Form::TlRd: {
      SplitFirstField(operand, a, b);
      int32_t t = EvalFixed(a);
      CheckRangeWarning(t, 0, 1);
      int32_t f = 0;
      if (b.empty()) ReportError(128);
      else f = RegisterOperand(b);
      EmitWord(op + t * 512 + (f & 0xFF));
      break;
    }
    case Form::RegDestAcc: {
      Split3(operand, a, b, c);
      int32_t f, acc;
      Core18Register(a, c, f, acc);
      int32_t d = DestinationOperand(b);
      // The destination is bit 9 and the access bit is bit 8, so f 0x20 with d 1 and access 0 adds
      // 0x220.
      EmitWord(op + d * 512 + acc * 256 + (f & 0xFF));
      break;
    }
    case Form::RegAcc: {
      SplitFirstField(operand, a, b);
      int32_t f, acc;
      Core18Register(a, b, f, acc);
      EmitWord(op + acc * 256 + (f & 0xFF));
      break;
    }
    case Form::RegBitAcc: {
      Split3(operand, a, b, c);
      int32_t bit = 0;
      if (b.empty()) {
        ReportError(128);
      } else {
        bit = EvalFixed(b);
        CheckRangeWarning(bit, 0, 7);
      }
      int32_t f, acc;
      Core18Register(a, c, f, acc);
      // The bit number fills bits 9 to 11: bit 7 adds 0xE00.
      EmitWord(op + bit * 512 + acc * 256 + (f & 0xFF));
      break;
    }
    case Form::CondBranch:
      RelativeBranch(op, operand, -128, 127, 0xFF, kRelocCondBra);
      break;
    case Form::RelBranch:
      RelativeBranch(op, operand, -1024, 1023, 0x7FF, kRelocBra);
      break;
    case Form::Goto18:
    case Form::Call18: {
      SplitFirstField(operand, a, b);
      int32_t k = ProgramAddress(a, form == Form::Call18 ? kRelocCall : kRelocGoto);
      if (!st.RelocatableOperand && (k & 1)) ReportWarning(226);
      int32_t s = form == Form::Call18 ? FastOperand(b) : 0;
      // The target is a byte address but is stored as a word address, low 8 bits in the first word
      // and the upper bits in the second. Target 0x1234 is word 0x91A: the first word gets 0x1A,
      // the second is 0xF009.
      uint32_t w = static_cast<uint32_t>(k) >> 1;
      EmitWord(op + static_cast<int32_t>(w & 0xFF) + s * 256);
      // Changed only after the first word is out, since each word holds a different part of the
      // same target and needs its own type.
      st.OperandRelocType = 14;
      EmitWord(0xF000 + static_cast<int32_t>((w >> 8) & 0xFFF));
      break;
    }
    case Form::FastReturn:
      EmitWord(op + FastOperand(operand));
      break;
    case Form::MovFF: {
      SplitFirstField(operand, a, b);
      st.OperandRelocType = kRelocFF1;
      int32_t fs = Eval(a);
      if (!st.RelocatableOperand) {
        CheckRamAddress(fs);
        CheckRangeMessage(fs, 0, 0xFFF);
      }
      // The first word goes out before the destination is evaluated, so
      // that a relocation of the destination lands on the second word.
      EmitWord(op + fs);
      int32_t fd = 0;
      bool second = true;
      if (b.empty()) {
        ReportError(128);
      } else {
        st.OperandRelocType = 16;
        fd = Eval(b);
        if (!st.RelocatableOperand) {
          CheckRamAddress(fd);
          CheckRangeMessage(fd, 0, 0xFFF);
          if (ForbiddenMovffDestination(fd)) {
            ReportError(172);
            second = false;
          }
        }
      }
      if (second) EmitWord(0xF000 + fd);
      break;
    }
    case Form::Lfsr:
    case Form::ScnEndLfsr:
    case Form::ScnStartLfsr: {
      LfsrErrata();
      SplitFirstField(operand, a, b);
      int32_t f = 0, k = 0;
      if (a.empty() || b.empty()) ReportError(128);
      if (!a.empty()) {
        f = EvalFixed(a);
        CheckRangeError(f, 0, 2);
      }
      if (form == Form::Lfsr) {
        st.OperandRelocType = kRelocLfsr1;
        if (!b.empty()) {
          k = Eval(b);
          if (!st.RelocatableOperand) CheckRangeError(k, 0, 4095);
        }
      } else if (!b.empty()) {
        st.OperandRelocType = form == Form::ScnEndLfsr ? kRelocScnEndLfsr1 : kRelocLfsr1;
        if (opt.ObjectMode) {
          // The operand names a section; the linker gives its start or end.
          st.SectionNameMode = true;
          k = Eval(b);
          // Switched off again at once, so that later operands are not read as section names.
          st.SectionNameMode = false;
        } else {
          ReportError(147, form == Form::ScnEndLfsr ? "SCNEND_LFSR" : "SCNSTART_LFSR");
        }
      }
      // The upper four bits of the address go into the first word, the low eight into the second.
      // FSR 1 with 0x3A5 adds 0x13 here, and the second word is 0xF0A5.
      EmitWord(op + f * 16 + ((k >> 8) & 0xF));
      EmitWord(0xF000 + (k & 0xFF));
      break;
    }
    case Form::TblRd: {
      int32_t mode = 0;
      // The text must match exactly. Anything else is reported and encoded as mode 0.
      if (operand == "*") mode = 0;
      else if (operand == "*+") mode = 1;
      else if (operand == "*-") mode = 2;
      else if (operand == "+*") mode = 3;
      else ReportError(124, operand);
      EmitWord(op + mode);
      break;
    }
    case Form::AddFsr: {
      SplitFirstField(operand, a, b);
      int32_t f = 0, k = 0;
      if (b.empty()) ReportError(128);
      f = EvalFixed(a);
      CheckRangeError(f, 0, 2);
      if (!b.empty()) {
        k = EvalFixed(b);
        CheckRangeError(k, 0, 63);
      }
      // The FSR number takes bits 6 and 7, the literal the six bits below: 2 and 5 give 0x85. The
      // masks protect the opcode after a range error.
      EmitWord(op + (f & 3) * 64 + (k & 0x3F));
      break;
    }
    case Form::AddUlnk: {
      int32_t k = EvalFixed(operand);
      CheckRangeError(k, 0, 63);
      EmitWord(op + (k & 0x3F));
      break;
    }
    case Form::MovSF: {
      SplitFirstField(operand, a, b);
      if (b.empty()) ReportError(128);
      int32_t zs = BracketedOffset(a);
      // As for MOVFF: the destination's relocation belongs to the second word.
      EmitWord(op + (zs & 0x7F));
      int32_t fd = 0;
      if (!b.empty()) {
        st.OperandRelocType = 16;
        fd = Eval(b);
        if (!st.RelocatableOperand) {
          CheckRamAddress(fd);
          if (ForbiddenMovffDestination(fd)) ReportError(172);
          CheckRangeError(fd, 0, 4095);
        }
      }
      EmitWord(0xF000 + (fd & 0xFFF));
      break;
    }
    case Form::MovSS: {
      SplitFirstField(operand, a, b);
      std::string second, third;
      SplitFirstField(b, second, third);
      if (second.empty()) ReportError(128);
      // Only two operands are allowed; a third is reported and otherwise ignored.
      if (!third.empty()) ReportError(108, ",");
      int32_t zs = BracketedOffset(a);
      int32_t zd = second.empty() ? 0 : BracketedOffset(second);
      // Both offsets may be evaluated before either word goes out, unlike in MOVSF, because
      // BracketedOffset accepts no relocatable operand.
      EmitWord(op + (zs & 0x7F));
      EmitWord(0xF000 + (zd & 0x7F));
      break;
    }
    case Form::MovFX: {
      SplitFirstField(operand, a, b);
      st.OperandRelocType = kRelocFF1;
      int32_t f = Eval(a);
      if (!st.RelocatableOperand) {
        CheckRamAddress(f);
        CheckRangeMessage(f, 0, 0xFFF);
      }
      EmitWord(op + f);
      break;
    }
  }
}

}  // namespace

// Switches the lookup tables and the listing's address mode together. A core type not named here
// leaves the earlier selection in force.
void SelectInstructionSet(uint8_t coreType) {
  switch (coreType) {
    case kCore12:
    case kCore14:
      currentTable = OpcodeTableFor(coreType);
      currentSpecials = SpecialTableFor(coreType);
      st.ListAddressMode = 1;
      break;
    case kCore16Small:
    case kCore16:
      currentTable = OpcodeTableFor(coreType);
      currentSpecials = {nullptr, 0};
      st.ListAddressMode = 1;
      break;
    case kCoreEeprom8:
    case kCoreEeprom16:
      // Memory devices have no instructions, so with empty tables no mnemonic is found.
      currentTable = {nullptr, 0};
      currentSpecials = {nullptr, 0};
      st.ListAddressMode = 0;
      break;
    case kCore18:
      currentTable = OpcodeTableFor(7);
      currentSpecials = {nullptr, 0};
      st.ListAddressMode = 2;
      // Derived from the split point of the device: a split of 0x5F gives 0xF60.
      st.AccessLimit = st.AccessSplit + 0xF01;
      break;
    default:
      break;
  }
}

int FindOpcode(const std::string& mnemonic) {
  int row = BinarySearch(currentTable.rows, currentTable.count, mnemonic);
  // Instructions of the extended set act as unknown names unless that set is switched on. The test
  // for 0 must come first, since row 0 would index before the table.
  if (row != 0 && currentTable.rows[row - 1].extendedOnly && opt.ExtendedModeSetting != 1) return 0;
  return row;
}

int FindSpecialMnemonic(const std::string& mnemonic) {
  return BinarySearch(currentSpecials.rows, currentSpecials.count, mnemonic);
}

// The row must be a nonzero result of FindOpcode under the same table; nothing is checked here.
const OpcodeEntry& OpcodeRow(int row) { return currentTable.rows[row - 1]; }
const SpecialMnemonicEntry& SpecialRow(int row) { return currentSpecials.rows[row - 1]; }

void AssembleInstruction(int row, const std::string& operand) {
  const OpcodeEntry& e = OpcodeRow(row);
  std::string cut;
  // The mask keeps the opcode within 16 bits, as CallEncoder compares it with values such as
  // 0xE000. An operand longer than kLineMax is shortened, with cut living until the call returns.
  CallEncoder(e.form, e.opcode & 0xFFFF, CutToAtMost(operand, kLineMax, cut));
}

void AssembleSpecialMnemonic(int row, const std::string& operand) {
  const SpecialMnemonicEntry& e = SpecialRow(row);
  // -1 means that there is no prefix. Otherwise the prefix is a word of its own ahead of the
  // instruction, so one mnemonic takes up more than one word.
  if (e.prefix != -1) EmitWord(e.prefix);
  std::string cut;
  CallEncoder(e.form, e.opcode & 0xFFFF, CutToAtMost(operand, kLineMax, cut));
}

// Until SelectInstructionSet is called again, both lookups search empty tables and find nothing.
void ResetInstructionSet() {
  currentTable = {nullptr, 0};
  currentSpecials = {nullptr, 0};
}

}  // namespace harnex
