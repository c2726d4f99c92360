// Where code and data go: the section directives and ORG, EXTERN and
// GLOBAL, and the bank and page selection directives with their emitters.

#include "assembler/expr.h"
#include "assembler/handlers.h"
#include "assembler/image.h"
#include "assembler/objwriter.h"
#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/util.h"

namespace harnex {

namespace {

// Counter of the absolute code sections ORG opens in an object file; it
// runs on through both passes.
int32_t orgSectionCounter = 0;

// In mode 1 addresses are written in words while st.LocationCounter counts two units for each, so
// they are doubled on the way in and halved on the way out.
bool WordAddressed() { return st.ListAddressMode == 1; }

// Shared by the section directives: the label, when given, names the section instead of
// defaultName, and an operand makes the section absolute at that address. Without an operand the
// counter starts at 0.
void OpenSection(const std::string& label, const std::string& operand, const char* defaultName, uint32_t flags,
                 bool packed) {
  if (!opt.ObjectMode) {
    ReportError(149);
    return;
  }
  CloseSection();
  std::string name = label.empty() ? std::string(defaultName) : label;
  if (!operand.empty()) {
    int32_t address = EvalExpression(operand, false);
    flags |= kScnAbsolute;
    uint32_t u = static_cast<uint32_t>(address);
    // Widened before doubling, since a 32-bit product would wrap: word address 0x80000000 gives
    // 0x100000000, not 0.
    st.LocationCounter = WordAddressed() ? uint64_t{u} * 2 : u;
  } else {
    st.LocationCounter = 0;
  }
  // Back to the unit the operand was written in: word address 0x100 set the counter to 0x200 and
  // is passed on as 0x100.
  const uint64_t units = WordAddressed() ? st.LocationCounter / 2 : st.LocationCounter;
  BeginSection(name, static_cast<int32_t>(units), flags, packed);
}

// ---------------------------------------------------------------- emitters

void DataBankSelection(int32_t r) {
  // Emission goes on after this check. The number of words emitted below must match the
  // placeholders DirBanksel reserves for the same core.
  CheckRamAddress(r);
  uint32_t u = static_cast<uint32_t>(r);
  uint32_t bank = (u >> 8) & 0xF;
  switch (st.CoreType) {
    case kCore12:
      EmitWord((u & 0x20) ? 0x05A4 : 0x04A4);
      EmitWord((u & 0x40) ? 0x05C4 : 0x04C4);
      break;
    case kCore14:
      EmitWord((u & 0x80) ? 0x1683 : 0x1283);
      // The second word matters only from the third bank on, where bit 8 comes into play: 0x120
      // gives 0x1283, then 0x1703.
      if (st.RamBankCount >= 3) EmitWord((u & 0x100) ? 0x1703 : 0x1303);
      break;
    case kCore16Small:
      EmitWord(static_cast<int32_t>(0xB800 + bank));
      break;
    case kCore16:
      // Bits 4-7 of the address choose the form: 0x210 gives 0xB802, while 0x220 gives 0xBA20,
      // with the bank one digit higher.
      if (((u >> 4) & 0xF) > 1) EmitWord(static_cast<int32_t>(0xBA00 + 16 * bank));
      else EmitWord(static_cast<int32_t>(0xB800 + bank));
      break;
    case kCore18:
      EmitWord(static_cast<int32_t>(0x0100 + bank));
      break;
    default:
      break;
  }
}

// Emits one word at most. The cores that fall to the default are turned away by DirBankisel before
// it gets here.
void IndirectBankSelection(int32_t r) {
  CheckRamAddress(r);
  uint32_t u = static_cast<uint32_t>(r);
  uint32_t bank = (u >> 8) & 0xF;
  switch (st.CoreType) {
    case kCore14:
      EmitWord((u & 0x100) ? 0x1783 : 0x1383);
      break;
    case kCore16Small:
      EmitWord(static_cast<int32_t>(0xB800 + bank));
      break;
    case kCore16:
      if (((u >> 4) & 0xF) < 2) EmitWord(static_cast<int32_t>(0xB800 + bank));
      else EmitWord(static_cast<int32_t>(0xBA00 + 16 * bank));
      break;
    default:
      break;
  }
}

// The page count decides only whether a second bit needs its own word; the forms that load bits
// 8-15 of the address ignore it. On kCore14, 0x1800 with 4 pages gives 0x158A and 0x160A, and
// 0x1234 in the W form gives 0x3012 and 0x008A.
void PageSelection(int32_t p, int32_t pages, bool wForm) {
  CheckRangeError(p, 0, st.LastProgramAddress);
  uint32_t u = static_cast<uint32_t>(p);
  switch (st.CoreType) {
    case kCore12:
      EmitWord((u & 0x200) ? 0x05A3 : 0x04A3);
      if (pages > 2) EmitWord((u & 0x400) ? 0x05C3 : 0x04C3);
      break;
    case kCore14:
      if (wForm) {
        EmitWord(static_cast<int32_t>(0x3000 + ((u >> 8) & 0xFF)));
        EmitWord(0x008A);
      } else {
        EmitWord((u & 0x800) ? 0x158A : 0x118A);
        if (pages > 2) EmitWord((u & 0x1000) ? 0x160A : 0x120A);
      }
      break;
    case kCore16Small:
    case kCore16:
      EmitWord(static_cast<int32_t>(0xB000 + ((u >> 8) & 0xFF)));
      EmitWord(0x0103);
      break;
    default:
      break;
  }
}

// Works out the page count and relocation type first, because they settle whether anything is
// emitted and how many words a relocatable operand reserves.
void PageDirective(const std::string& operand, bool wForm) {
  int32_t pages = 0;
  uint16_t type = kRelPageselBits;
  // Last address plus one is the size in words, summed in 64 bits so that the increment cannot
  // overflow. On kCore14 a last address of 0x1FFF gives 8192 words, hence 4 pages.
  const int64_t words = static_cast<int64_t>(st.LastProgramAddress) + 1;
  if (!wForm || st.CoreType == kCore12) {
    switch (st.CoreType) {
      case kCore12: pages = static_cast<int32_t>(words / 512); break;
      case kCore14: pages = static_cast<int32_t>(words / 2048); break;
      case kCore16Small:
      case kCore16:
        pages = static_cast<int32_t>(words / 8192);
        type = kRelPageselWreg;
        break;
      case kCore18: pages = 1; break;
      default: pages = 0; break;
    }
  } else {
    pages = 2;
    type = kRelPageselWreg;
  }
  // With a single page there is nothing to select, so the operand is not even evaluated. The W
  // form is skipped this way on kCore12 alone.
  if ((!wForm && pages <= 1) || (wForm && st.CoreType == kCore12 && pages < 2)) {
    ReportMessage(312);
    return;
  }
  if (!wForm && (st.CoreType == kCore16Small || st.CoreType == kCore16)) ReportMessage(316);
  if (wForm && st.CoreType == kCore12) ReportMessage(317);
  FormatLocation();
  int32_t p;
  if (opt.ObjectMode) {
    st.OperandRelocType = type;
    p = EvalExpression(operand, true);
    if (st.RelocatableOperand) {
      // The linker needs as much room as PageSelection would fill: on kCore14 the plain form takes
      // one word with 2 pages and two with 4, and the W form takes two.
      bool second = (!wForm && (st.CoreType == kCore16Small || st.CoreType == kCore16 || pages > 2)) ||
                    (wForm && type != kRelPageselBits) || (wForm && pages > 2);
      EmitWord(0);
      if (second) EmitWord(0);
      return;
    }
  } else {
    p = EvalExpression(operand, false);
  }
  // Object mode gets here too when the operand was not relocatable, as its value is then already
  // final.
  PageSelection(p, pages, wForm);
}

}  // namespace

void DirCode(HandlerArgs label, HandlerArgs operand) { OpenSection(label, operand, ".code", kScnCode, false); }

void DirCodePack(HandlerArgs label, HandlerArgs operand) {
  // Tested here as well as in OpenSection, so that error 160 is not added to 149.
  if (!opt.ObjectMode) {
    ReportError(149);
    return;
  }
  bool packed = st.CoreType == kCore18;
  // The section is still opened, only unpacked, so the code after it has a place to go.
  if (!packed) ReportError(160);
  OpenSection(label, operand, ".code", kScnCode, packed);
}

void DirIdata(HandlerArgs label, HandlerArgs operand) {
  // Outside object mode this test is passed over, and OpenSection reports 149 instead.
  if (opt.ObjectMode && st.CoreType == kCore12) {
    ReportError(123, "IDATA");
    return;
  }
  OpenSection(label, operand, ".idata", kScnIdata, false);
}

void DirIdataAcs(HandlerArgs label, HandlerArgs operand) {
  if (opt.ObjectMode && st.CoreType == kCore12) {
    ReportError(123, "IDATA");
    return;
  }
  OpenSection(label, operand, ".idata_acs", kScnIdata | kScnAccess, false);
}

void DirUdata(HandlerArgs label, HandlerArgs operand) { OpenSection(label, operand, ".udata", kScnUdata, false); }

void DirUdataAcs(HandlerArgs label, HandlerArgs operand) {
  OpenSection(label, operand, ".udata_acs", kScnUdata | kScnAccess, false);
}

void DirUdataOvr(HandlerArgs label, HandlerArgs operand) {
  OpenSection(label, operand, ".udata_ovr", kScnUdata | kScnOverlay, false);
}

void DirUdataShr(HandlerArgs label, HandlerArgs operand) {
  OpenSection(label, operand, ".udata_shr", kScnUdata | kScnShared, false);
}

void DirAccessOvr(HandlerArgs label, HandlerArgs operand) {
  OpenSection(label, operand, ".access_ovr", kScnUdata | kScnOverlay | kScnAccess, false);
}

// In object mode each ORG opens an absolute code section of its own, named .org_0, .org_1 and so
// on.
void DirOrg(HandlerArgs label, HandlerArgs operand) {
  if (operand.empty()) {
    ReportError(128);
    return;
  }
  if (opt.ObjectMode) {
    DirCode(".org_" + std::to_string(orgSectionCounter++), operand);
    // Defined only after the section is open, so the label belongs to the new section and not to
    // the one just closed.
    if (!label.empty()) DefineLabel(label);
    return;
  }
  int32_t v = EvalExpression(operand, false);
  uint32_t u = static_cast<uint32_t>(v);
  st.LocationCounter = WordAddressed() ? uint64_t{u} * 2 : u;
  // Doubled word addresses are always even, so only a byte address such as 0x101 can fail here.
  if (st.CoreType == kCore18 && (st.LocationCounter & 1)) ReportError(157);
  FormatLocation();
  if (!label.empty()) DefineLabel(label);
}

void DirExtern(HandlerArgs, HandlerArgs operand) {
  if (!opt.ObjectMode) {
    ReportError(149);
    return;
  }
  SymbolListDirective(operand, kSymExternal);
}

void DirGlobal(HandlerArgs, HandlerArgs operand) {
  if (!opt.ObjectMode) {
    ReportError(149);
    return;
  }
  SymbolListDirective(operand, kSymGlobal);
}

void DirBanksel(HandlerArgs, HandlerArgs operand) {
  if (st.RamBankCount <= 1) {
    ReportMessage(312);
    return;
  }
  FormatLocation();
  int32_t r;
  if (opt.ObjectMode) {
    st.OperandRelocType = kRelBanksel;
    r = EvalExpression(operand, true);
    if (st.RelocatableOperand) {
      // Placeholders the linker fills with the selection for the address.
      switch (st.CoreType) {
        // The same word DataBankSelection emits for bank 0.
        case kCore18: EmitWord(0x0100); break;
        case kCore12: EmitWord(0); EmitWord(0); break;
        case kCore14:
          EmitWord(0);
          if (st.RamBankCount > 2) EmitWord(0);
          break;
        default: EmitWord(0); break;
      }
      return;
    }
  } else {
    r = EvalExpression(operand, false);
  }
  DataBankSelection(r);
}

void DirBankisel(HandlerArgs, HandlerArgs operand) {
  // On kCore14 the choice hangs on address bit 8, which fewer than three banks do not reach.
  if (st.CoreType == kCore12 || st.CoreType == kCore18 || (st.CoreType == kCore14 && st.RamBankCount < 3)) {
    ReportMessage(312);
    return;
  }
  FormatLocation();
  int32_t r;
  if (opt.ObjectMode) {
    st.OperandRelocType = kRelIbanksel;
    r = EvalExpression(operand, true);
    if (st.RelocatableOperand) {
      EmitWord(0);
      return;
    }
  } else {
    r = EvalExpression(operand, false);
  }
  IndirectBankSelection(r);
}

void DirPagesel(HandlerArgs, HandlerArgs operand) { PageDirective(operand, false); }
void DirPageselw(HandlerArgs, HandlerArgs operand) { PageDirective(operand, true); }

}  // namespace harnex
