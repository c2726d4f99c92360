// Processor selection: a device name to the facts the assembler works with.

#include "assembler/image.h"
#include "assembler/objwriter.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/tables.h"
#include "assembler/util.h"

namespace harnex {

namespace {
const ProcessorEntry* selected = nullptr;
const char* const kBrandPrefix = "TALVO";
}  // namespace

// Returns 1 when the device is taken, 0 when no table row has the name, and -1 when its core
// differs from the one chosen earlier. The caller's string comes back upper-cased and without the
// prefix, and the COD processor name is set, even when the result is 0 or -1.
int SelectProcessor(std::string& name) {
  if (st.CoreType != kCoreNone) ReportWarning(223);
  name = UpperCaseText(name);
  const std::string prefix = kBrandPrefix;
  // Only a name longer than the prefix loses it: "TALVO12" becomes "12", while "TALVO" alone stays
  // whole instead of turning empty.
  if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) name = name.substr(prefix.size());
  SetCodProcessor(CutTo(name, 8));
  const ProcessorEntry* row = nullptr;
  for (int i = 1; i <= ProcessorCount(); ++i) {
    if (name == ProcessorRow(i).name) {
      row = &ProcessorRow(i);
      break;
    }
  }
  if (row == nullptr) return 0;
  if (st.CoreType != kCoreNone && st.CoreType != row->coreType) return -1;
  // Both refusals come before this point, so a refused device defines no symbol and leaves the
  // earlier selection as it was.
  DefineSymbol("__" + name, kSymVariable, 1);
  selected = row;
  st.CoreType = row->coreType;
  st.ConfigDirectiveOnly = row->configDirectiveOnly != 0;
  st.LastProgramAddress = static_cast<int32_t>(row->lastProgramAddress);
  st.DeviceLastProgramAddress = st.LastProgramAddress;
  st.RegisterLimit = static_cast<int32_t>(row->registerLimit);
  st.RamBankCount = row->ramBankCount;
  st.EepromBase = row->coreType == kCore18 ? 0xF00000 : 0x2100;
  st.LastEepromOffset = static_cast<int32_t>(row->lastEepromOffset);
  st.AccessSplit = row->accessSplit;
  SelectInstructionSet(row->coreType);
  st.GenericProcessor = row->generic != 0;
  st.GenericZundaProcessor = row->generic != 0 && row->coreType == kCore18;
  st.ExtendedAvailable = row->extendedAvailable != 0;
  uint32_t code = row->processorCode;
  st.LfsrWarningDevice = code == 0x8242 || code == 0x8252 || code == 0x8442 || code == 0x8452;
  st.ConfigTakesAddress = row->configTakesAddress != 0;
  if (opt.ObjectMode) {
    static const int32_t kRomWidth[] = {0, 12, 14, 16, 16, 8, 16, 8};
    // The mask keeps the index within the eight widths.
    SetObjectProcessor(static_cast<uint16_t>(code), kRomWidth[row->coreType & 7], 8, row->generic != 0);
  }
  return 1;
}

const ProcessorEntry* SelectedProcessor() { return selected; }

// Clears the pointer alone; the facts copied into st are left.
void InitProcessorSelection() { selected = nullptr; }

}  // namespace harnex
