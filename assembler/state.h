#pragma once
// The assembler's two global records: what the command line and some
// directives ask for (AsmOptions) and what the passes track (AsmState).
// One program start makes at most one assembly, so both get their start
// values once (InitProgramState); ResetPass restores the per-pass fields.

#include <cstdint>
#include <string>
#include <vector>

namespace harnex {

// Capacities of the assembler's texts; longer values are cut, not refused.
constexpr size_t kLineMax = 200;    // source lines, operands, substitutions
constexpr size_t kNameMax = 32;     // labels, symbols, macro names
constexpr size_t kMnemonicMax = 13;

// Core codes of the processor table.
enum CoreCode : uint8_t {
  kCoreNone = 0,
  kCore12 = 1,      // 12-bit core
  kCore14 = 2,      // 14-bit core
  kCore16Small = 3, // 16-bit word-addressed core, small instruction set
  kCore16 = 4,      // 16-bit word-addressed core
  kCoreEeprom8 = 5, // 8-bit data-memory pseudo device, no instructions
  kCoreEeprom16 = 6,
  kCore18 = 7,      // byte-addressed 16-bit core
};

enum BlockKind : uint8_t { kBlockInclude = 0, kBlockMacro = 1, kBlockWhile = 2, kBlockIf = 3 };

enum HexType : uint8_t {
  kHexInhx32 = 1,
  kHexInhx8m = 2,
  kHexInhx8sLow = 3,
  kHexInhx8sHigh = 4,
  kHexInhx16 = 5,
  kHexS1 = 6,
  kHexAscii = 9,
};

struct CommandLineSymbol {
  std::string name;
  std::string value;
};

struct AsmOptions {
  std::string SourceFileName;
  std::string SourceExtension = ".ASM";
  std::string HexFileName;
  std::string ErrorFileName, ListFileName, XrefFileName, ObjectFileName;
  bool ErrorFileWanted = true;
  bool ListFileWanted = true;
  bool XrefFileWanted = false;
  bool ObjectMode = false;
  uint8_t HexOutputType = kHexInhx32;
  bool HexTypeFromCommandLine = false;
  bool SymbolsCaseSensitive = true;
  uint8_t CommandLineRadix = 1;
  bool RadixFromCommandLine = false;
  uint8_t CommandLineWarningLevel = 0;
  bool WarningLevelFromCommandLine = false;
  bool MacroExpansionOn = true;
  bool MacroExpansionFromCommandLine = false;
  int32_t ListTabSize = 8;
  bool Quiet = false;
  uint8_t ExtendedModeSetting = 0;  // 0 not set, 1 on, 2 off
  bool ExtendedModeChanged = false;
  bool ProcessorFromCommandLine = false;
  std::string CommandLineProcessor;              // entry 0 of the Part's symbol array
  std::vector<CommandLineSymbol> CommandLineSymbols;  // at most 5
};

struct AsmState {
  bool InPassOne = true;
  bool AbortRequested = false;
  bool UserAbort = false;
  int32_t RunFailed = 0;
  int32_t ErrorCount = 0;
  int32_t WarningsReported = 0, WarningsSuppressed = 0;
  int32_t MessagesReported = 0, MessagesSuppressed = 0;
  // Bytes; word-addressed cores use half of it. Wider than any address the
  // formats hold, so that it never wraps to 0: a word, label or reserved
  // range past the last address is refused (error 117) where it is met.
  uint64_t LocationCounter = 0;
  uint32_t CurrentSectionFlags = 0;
  uint8_t CoreType = kCoreNone;
  uint8_t ListAddressMode = 1;
  int32_t AccessSplit = 127;
  int32_t AccessLimit = 3968;
  int32_t MaxRam = -1, MaxRom = -1;
  bool MainSourceEnded = false, EndSeen = false;
  uint32_t LineNumber = 0;  // counted in full: only the COD and object fields are 16 bits
  uint16_t LineAddress = 0;
  uint8_t LineFileNumber = 0;
  int32_t LineFileSymbol = 0;  // object-file index of the line's .file entry
  uint8_t LineRefKind = 0x90;
  bool RelocatableOperand = false;
  uint16_t OperandRelocType = 0;
  bool SectionNameMode = false;
  int32_t MacroTop = 0, MacroCallCount = 0;
  bool MacroCallLine = false, ExitmSeen = false;
  bool CapturingMacro = false;
  bool CaptureEndedByEndm = false;
  bool InsideCblock = false, CblockFirst = true;
  int32_t CblockCounter = 0;
  bool ConfigSeen = false, CodeAfterConfig = false, IdlocsSeen = false, CodeAfterIdlocs = false;
  bool DataRelocationPending = false;
  uint64_t DataByteAddress = 0;    // the next byte of a byte list, while DataRelocationPending
  bool DataByteRelocatable = false;  // the pending byte of a pair was relocatable
  bool ListWrap = true;
  bool ListingOn = true;
  uint8_t LinesPerPage = 60;
  int32_t ColumnsPerLine = 132;
  std::string ListTitle, ListSubtitle;
  std::string ObjectCodeText;
  bool FixedFormat = true;
  uint8_t CurrentRadix = 1;  // 0 decimal, 1 hexadecimal, 2 octal
  int32_t CurrentWarningLevel = 0;
  bool StoringConfiguration = false;

  // Facts of the selected processor.
  int32_t LastProgramAddress = 0;
  int32_t DeviceLastProgramAddress = 0;
  int32_t RegisterLimit = 0;
  int32_t RamBankCount = 0;
  int32_t EepromBase = 0x2100;
  int32_t LastEepromOffset = 0;
  bool ExtendedAvailable = false;
  bool ConfigTakesAddress = false;
  bool ConfigDirectiveOnly = false;
  bool GenericProcessor = false;
  bool GenericZundaProcessor = false;
  bool LfsrWarningDevice = false;
  bool ExtendedWarningGiven = false;
  bool ExtendedRefused = false;
};

extern AsmOptions opt;
extern AsmState st;

// Version texts: "5.00", and the long form with a leading blank.
std::string VersionString();
std::string LongVersionText();
std::string GetVersionText();

// Start values of every module's state, as at program start.
void InitProgramState();

// A file that cannot be opened or read while the passes run, or an output
// that cannot be written, ends the assembly early; `code` is the run-time
// error number shown for it, `detail` (when not empty) names the file and
// the system's reason and is shown after the number's text.
struct IoFailure {
  int code;
  std::string detail = {};
};

}  // namespace harnex
