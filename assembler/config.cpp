// The configuration directives: CONFIG with its settings looked up in the
// configuration-setting table, __CONFIG (__FUSES) and __IDLOCS with their
// fixed addresses per core.

#include <array>
#include <vector>

#include "asm_config_table.h"
#include "assembler/expr.h"
#include "assembler/handlers.h"
#include "assembler/objwriter.h"
#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/tables.h"
#include "assembler/util.h"

namespace harnex {

namespace {

// Turns configuration directives into bytes and words at device addresses, over two assembly
// passes. DirConfig looks the device up in pass one and lets ParseSetting change the bits held in
// cfg; as these survive into pass two, a byte can be written there at its first mention.
// DirConfigWord and DirIdlocs hand their values to PlaceWords or, on the byte-addressed core, to
// GatherWordByte, which holds bytes back until their word is complete. The handlers borrow the
// global location counter while they work. All this state is global, so InitConfigState has to run
// before a new assembly.
constexpr int kSlots = 16;
// Put in front of the processor name to form the lookup key, so it has to match the names in the
// device table.
const char* const kBrandPrefix = "Talvo";

// One setting of a configuration byte with its current bits; the nameless
// node holds the bits no setting covers.
struct SettingNode {
  std::string name;
  // Kept at their position in the byte and within the setting's mask, which lets ByteValue join
  // the nodes with a plain OR.
  uint8_t bits = 0;
  // Catches a setting given twice. Pass one leaves it true, so it must be cleared before pass two
  // reads the same lines again.
  bool setInThisPass = false;
};

// The CONFIG state of an assembly: built from the table at the first CONFIG
// and kept across both passes, so the bytes the second pass writes hold
// every setting of the source.
struct ConfigState {
  bool lookedUp = false;
  bool noConfigSupport = false;
  const ConfigDeviceEntry* device = nullptr;
  uint32_t byteCount = 0;
  uint32_t base = 0;
  // Indexed by address minus base. An empty list marks an address the table does not describe,
  // since BuildNodes gives each byte it takes at least the nameless node.
  std::array<std::vector<SettingNode>, kSlots> nodes;
  std::array<bool, kSlots> sectionOpened{};
  bool configSeen = false;     // CONFIG met in the second pass
  bool oldConfigSeen = false;  // __CONFIG met in the second pass
  // Stays set for the rest of the assembly once an item is refused, and silences later reports of
  // a missing setting=value pair.
  bool settingError = false;
  bool bytesWritten = false;
  bool secondPassStarted = false;
  std::string moduleName;
};

// The byte-addressed core's __CONFIG and __IDLOCS bytes, gathered into
// words in the second pass.
struct WordRecord {
  // A byte that no directive names stays 0xFF and is written that way as the other half of its
  // word.
  std::array<uint8_t, kSlots> values;
  // True for bytes that pass one has seen and pass two has not reached yet; pendingCount is the
  // number of true entries.
  std::array<bool, kSlots> pending{};
  int pendingCount = 0;
  bool sectionOpened = false;  // in the second pass
  // Even slot of the last word written, or -1 before the first one.
  int lastSlot = -1;
  WordRecord() { values.fill(0xFF); }
};

ConfigState cfg;
WordRecord configWords, idWords;

// With a default of 0x1F and one setting of mask 0x07, the nodes start as 0x07 and 0x18. A pattern
// of 0x02 for that setting then makes the byte 0x02 | 0x18 = 0x1A.
uint8_t ByteValue(int slot) {
  uint8_t v = 0;
  for (const SettingNode& n : cfg.nodes[static_cast<size_t>(slot)]) v |= n.bits;
  return v;
}

// Splits each default value among the settings of its byte, so a setting the source does not name
// keeps its default bits. Needs cfg.device set and byteCount above zero, because the first entry
// supplies the base.
void BuildNodes() {
  cfg.base = cfg.device->bytes[0].address;
  for (uint32_t b = 0; b < cfg.byteCount; ++b) {
    const ConfigByteEntry& byte = cfg.device->bytes[b];
    uint32_t slot = byte.address - cfg.base;
    // The subtraction is unsigned, so an address below the base wraps to a huge slot and is
    // skipped here like one past the last slot.
    if (slot >= kSlots) continue;
    std::vector<SettingNode>& list = cfg.nodes[slot];
    uint8_t covered = 0;
    for (const ConfigSettingEntry* s = byte.settings; s != nullptr && s->name[0] != '\0'; ++s) {
      SettingNode node;
      node.name = s->name;
      node.bits = static_cast<uint8_t>(byte.defaultValue & s->mask);
      covered |= static_cast<uint8_t>(s->mask);
      list.push_back(node);
    }
    // No source line can match this empty name, since ParseSetting turns away an empty setting.
    SettingNode rest;
    rest.bits = static_cast<uint8_t>(byte.defaultValue & ~covered);
    list.push_back(rest);
  }
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string ProcessorName() {
  const ProcessorEntry* p = SelectedProcessor();
  return p != nullptr ? p->name : std::string();
}

// Closes the current section at `lineCounter` before a configuration
// section is opened.
void CloseAt(uint64_t lineCounter) {
  // DirConfig and PlaceWords have already moved the global counter to the configuration address,
  // so the line's own location is put in for the call and the moved one is put back afterwards.
  const uint64_t saved = st.LocationCounter;
  st.LocationCounter = lineCounter;
  CloseSection();
  st.LocationCounter = saved;
}

// Ends a configuration section: its extent is recorded and no section is
// current until the next section directive.
void EndConfigSection() {
  CloseSection();
  DetachSection();
}

// Drops the two leading digits of the eight: 00300001 becomes 300001.
std::string SixHex(uint32_t v) {
  std::string s = Hex8Text(v);
  return s.substr(2);
}

// One setting=value item; on success `address` is its byte's address.
bool ParseSetting(const std::string& item, uint32_t& address) {
  // The source may use either case, while the names in the table have to be upper case to match.
  std::string upper = UpperCaseText(item);
  size_t eq = upper.find('=');
  std::string setting = upper.substr(0, eq);
  std::string value = upper.substr(eq + 1);
  if (setting.empty()) {
    ReportError(128, "configuration byte setting is missing");
    return false;
  }
  if (value.empty()) ReportError(128, "value for configuration byte setting " + Quoted(setting));
  for (uint32_t b = 0; b < cfg.byteCount; ++b) {
    const ConfigByteEntry& byte = cfg.device->bytes[b];
    for (const ConfigSettingEntry* s = byte.settings; s != nullptr && s->name[0] != '\0'; ++s) {
      if (setting != s->name) continue;
      const ConfigValueEntry* v = s->values;
      while (v != nullptr && v->name[0] != '\0' && value != v->name) ++v;
      if (v == nullptr || v->name[0] == '\0') {
        ReportError(176, "value " + Quoted(value) + " not valid for setting " + Quoted(setting));
        return false;
      }
      uint32_t slot = byte.address - cfg.base;
      // BuildNodes made no nodes for such a byte, and DirConfig uses the slot as an array index
      // once this method succeeds.
      if (slot >= kSlots) return false;
      for (SettingNode& n : cfg.nodes[slot]) {
        if (n.name != setting) continue;
        if (n.setInThisPass) {
          ReportError(176, "multiple definitions found for setting " + Quoted(setting));
          return false;
        }
        n.bits = static_cast<uint8_t>(v->pattern & s->mask);
        n.setInThisPass = true;
      }
      address = byte.address;
      return true;
    }
  }
  ReportError(176, "setting " + Quoted(setting) + " not found for the processor " + ProcessorName());
  return false;
}

// Includes bytes that no CONFIG line mentions, which go out with their defaults. Object mode does
// not come here: DirConfig then writes a byte inside its own section.
void WriteAllConfigBytes() {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (cfg.nodes[static_cast<size_t>(slot)].empty()) continue;
    st.LocationCounter = cfg.base + static_cast<uint32_t>(slot);
    EmitConfigByte(ByteValue(slot));
  }
}

// The byte-addressed core's byte of __CONFIG or __IDLOCS at `address`.
void GatherWordByte(WordRecord& rec, const char* sectionName, int orderError, uint32_t address, uint8_t value,
                    uint64_t lineCounter) {
  const uint32_t evenAddress = address & ~1u;
  const int slot = static_cast<int>(address & 0xF);
  auto open = [&]() {
    CloseAt(lineCounter);
    BeginSection(sectionName, static_cast<int32_t>(evenAddress), kScnCode | kScnAbsolute, false);
  };
  if (st.InPassOne) {
    if (rec.pendingCount == 0 && opt.ObjectMode) {
      open();
      DetachSection();
    }
    rec.values[static_cast<size_t>(slot)] = value;
    // A byte named twice is counted once, so that pass two can bring the count back to zero.
    if (!rec.pending[static_cast<size_t>(slot)]) {
      rec.pending[static_cast<size_t>(slot)] = true;
      ++rec.pendingCount;
    }
    return;
  }
  if (!rec.sectionOpened && opt.ObjectMode) {
    rec.sectionOpened = true;
    open();
  }
  if (rec.pending[static_cast<size_t>(slot)]) {
    rec.pending[static_cast<size_t>(slot)] = false;
    --rec.pendingCount;
  }
  const int wordSlot = slot & ~1;
  // The word waits while pass two still has to meet one of its bytes. If the source names 0x300000
  // and then 0x300001, the first returns here and the second writes the word; a byte named without
  // its partner is written at once.
  if (rec.pendingCount != 0 &&
      (rec.pending[static_cast<size_t>(wordSlot)] || rec.pending[static_cast<size_t>(wordSlot + 1)]))
    return;
  st.LocationCounter = (address & ~0xFu) + static_cast<uint32_t>(wordSlot);
  FormatLocation();
  st.StoringConfiguration = true;
  // Words have to go out in rising order. This also catches a byte repeated after its word has
  // been written.
  if (rec.lastSlot >= 0 && wordSlot <= rec.lastSlot) {
    ReportError(orderError);
  } else {
    if (opt.ObjectMode && rec.lastSlot >= 0) {
      // Fill the gap so that the section stays contiguous.
      const uint64_t saved = st.LocationCounter;
      st.LocationCounter = (address & ~0xFu) + static_cast<uint32_t>(rec.lastSlot + 2);
      // With slot 2 written last and slot 8 next, slots 4 and 6 receive 0xFFFF.
      for (int s = rec.lastSlot + 2; s < wordSlot; s += 2) EmitWord(0xFFFF);
      st.LocationCounter = saved;
    }
    // The even address holds the low half: 0x34 in slot 0 and 0x12 in slot 1 give 0x1234.
    uint32_t word = static_cast<uint32_t>(rec.values[static_cast<size_t>(wordSlot + 1)]) << 8 |
                    rec.values[static_cast<size_t>(wordSlot)];
    EmitWord(static_cast<int32_t>(word));
    rec.lastSlot = wordSlot;
  }
  st.StoringConfiguration = false;
  // The section is left open from one directive to the next until the last byte noted in pass one
  // has been met.
  if (rec.pendingCount == 0 && opt.ObjectMode) EndConfigSection();
}

// __CONFIG and __IDLOCS words of the other cores at word `address`.
void PlaceWords(const std::string& sectionName, uint32_t address, const std::vector<int32_t>& words,
                uint64_t lineCounter) {
  // The address counts words. In mode 1 the counter runs two steps per word, so word 0x2007
  // becomes 0x400E, while the section below still starts at the word number.
  st.LocationCounter = st.ListAddressMode == 1 ? uint64_t{address} * 2 : address;
  FormatLocation();
  st.StoringConfiguration = true;
  if (opt.ObjectMode) {
    CloseAt(lineCounter);
    BeginSection(sectionName, static_cast<int32_t>(address), kScnCode | kScnAbsolute, false);
  }
  for (int32_t w : words) EmitWord(w);
  if (opt.ObjectMode) EndConfigSection();
  st.StoringConfiguration = false;
}

// Splits "address, value" (or the value alone) and evaluates both.
bool ReadAddressAndValue(const std::string& operand, bool withAddress, int32_t& address, int32_t& value) {
  // Leaves address as the caller set it, so it carries no meaning in this case.
  if (!withAddress) {
    value = EvalExpression(operand, false);
    return true;
  }
  std::string first, rest;
  SplitFirstField(operand, first, rest);
  if (first.empty() || rest.empty()) {
    ReportError(128);
    return false;
  }
  address = EvalExpression(first, false);
  value = EvalExpression(rest, false);
  return true;
}

}  // namespace

// Settings are applied from left to right. A refused item ends the list, but the items before it
// stay in effect.
void DirConfig(HandlerArgs, HandlerArgs operand) {
  if (st.GenericZundaProcessor) {
    ReportError(176, "directives must be used for a specific device");
    return;
  }
  // Like oldConfigSeen, this is set in pass two alone, so a source that mixes CONFIG and __CONFIG
  // gets error 177 there, from the point where the second kind appears.
  if (!st.InPassOne) cfg.configSeen = true;
  if (cfg.oldConfigSeen) {
    ReportError(177);
    return;
  }
  if (st.CoreType == kCoreNone) return;
  if (!cfg.lookedUp && st.InPassOne) {
    cfg.lookedUp = true;
    cfg.device = FindConfigDevice(kBrandPrefix + ProcessorName(), cfg.byteCount);
    if (cfg.device != nullptr && cfg.byteCount > 0) {
      BuildNodes();
      if (opt.ObjectMode) {
        // An object file out/main.o gives MAIN.O, and the byte at 0x300001 then goes to section
        // .config_300001_MAIN.O.
        std::string name = GetObjectFileName();
        size_t cut = name.find_last_of("/\\");
        if (cut != std::string::npos) name = name.substr(cut + 1);
        cfg.moduleName = CutTo(UpperCaseText(name), kNameMax);
      }
    } else {
      cfg.noConfigSupport = true;
    }
  }
  // The marks of pass one are cleared but the bits are kept, because a byte written now also needs
  // the settings from later lines.
  if (!st.InPassOne && !cfg.secondPassStarted) {
    cfg.secondPassStarted = true;
    cfg.sectionOpened.fill(false);
    for (auto& list : cfg.nodes)
      for (SettingNode& n : list) n.setInThisPass = false;
  }
  if (cfg.noConfigSupport || cfg.device == nullptr) {
    ReportError(176, "processor " + Quoted(ProcessorName()) + " is invalid for CONFIG directive");
    return;
  }
  const uint64_t lineCounter = st.LocationCounter;
  size_t pos = 0;
  bool refused = false;
  while (pos < operand.size()) {
    size_t end = operand.find(',', pos);
    if (end == std::string::npos) end = operand.size();
    std::string item = TrimBlanks(operand.substr(pos, end - pos));
    size_t next = end < operand.size() ? end + 1 : end;
    // The break leaves pos where it was, so the check after the loop does not report the same gap
    // again. A=1,,B=2 ends here.
    if (item.empty()) {
      bool moreText = !TrimBlanks(operand.substr(next)).empty();
      if ((moreText || operand.back() == ',') && !cfg.settingError)
        ReportError(176, "missing setting=value pair in parameter list");
      break;
    }
    pos = next;
    if (item.find('=') == std::string::npos) {
      ReportError(176, "missing " + Quoted("=") + " in parameter " + Quoted(item));
      cfg.settingError = true;
      refused = true;
      break;
    }
    std::string compact;
    // Blanks around the equals sign go too, so "A = 1" is read as "A=1".
    for (char c : item)
      if (c != ' ' && c != '\t') compact.push_back(c);
    uint32_t address = 0;
    if (!ParseSetting(compact, address)) {
      cfg.settingError = true;
      refused = true;
      break;
    }
    st.LocationCounter = address;
    int slot = static_cast<int>(address - cfg.base);
    // Each byte gets its own section, opened at the first setting that touches it in the pass.
    if (opt.ObjectMode && !cfg.sectionOpened[static_cast<size_t>(slot)]) {
      cfg.sectionOpened[static_cast<size_t>(slot)] = true;
      CloseAt(lineCounter);
      BeginSection(".config_" + SixHex(address) + "_" + cfg.moduleName, static_cast<int32_t>(address),
                   kScnRomdata | kScnAbsolute, false);
      if (!st.InPassOne) {
        st.LocationCounter = address;
        EmitConfigByte(ByteValue(slot));
        CloseSection();
      }
      DetachSection();
    }
  }
  // A list ending in a comma, such as "A=1,", leaves the loop with pos at the end and no empty
  // item met, so it is caught here.
  if (!refused && pos >= operand.size() && !operand.empty() && operand.back() == ',' && !cfg.settingError)
    ReportError(176, "missing setting=value pair in parameter list");
  // Without an object file the first CONFIG of pass two writes the whole set, and the flag stops
  // later lines from writing it again.
  if (!opt.ObjectMode && !st.InPassOne && !cfg.bytesWritten) {
    cfg.bytesWritten = true;
    WriteAllConfigBytes();
  }
  st.LineRefKind |= 0x10;
  st.LocationCounter = lineCounter;
}

// The core decides the place: a fixed word address, an address from the operand, or a byte
// gathered into a word. Refusals that do not depend on the operand come before it is evaluated.
void DirConfigWord(HandlerArgs, HandlerArgs operand) {
  if (!st.InPassOne) cfg.oldConfigSeen = true;
  if (st.CoreType == kCoreNone) {
    ReportError(131);
    return;
  }
  if (cfg.configSeen) {
    ReportError(177);
    return;
  }
  if (st.ConfigDirectiveOnly) {
    ReportError(178, "__CONFIG is not supported for the " + Quoted(ProcessorName()) + ".  Use CONFIG directive.");
    return;
  }
  // These cores keep the word at 0xFE00, which is byte 0x1FC00 and needs more than 16 address
  // bits. Without an object file just the listed hex formats are accepted.
  if (!opt.ObjectMode && (st.CoreType == kCore16Small || st.CoreType == kCore16)) {
    uint8_t t = opt.HexOutputType;
    if (!(t == kHexInhx32 || t == kHexInhx8sLow || t == kHexInhx8sHigh || t == kHexInhx16 || t == kHexAscii)) {
      ReportError(133);
      return;
    }
  }
  // The byte-addressed core always names the configuration byte.
  const bool withAddress = st.ConfigTakesAddress || st.CoreType == kCore18;
  int32_t address = 0, value = 0;
  if (!ReadAddressAndValue(operand, withAddress, address, value)) return;
  const uint64_t lineCounter = st.LocationCounter;
  switch (st.CoreType) {
    case kCore12:
      PlaceWords(".config", 0xFFF, {value}, lineCounter);
      break;
    case kCore14:
      if (!withAddress) {
        PlaceWords(".config", 0x2007, {value}, lineCounter);
      } else if (address == 0x2007 || address == 0x2008) {
        PlaceWords(address == 0x2007 ? ".config1" : ".config2", static_cast<uint32_t>(address), {value},
                   lineCounter);
      } else {
        ReportError(126, "not a valid config register address");
      }
      break;
    case kCore16Small:
    case kCore16:
      PlaceWords(".config", 0xFE00, {value}, lineCounter);
      break;
    case kCore18:
      ReportWarning(230);
      // The comparison is signed, so a negative address fails the lower bound before the cast
      // below.
      if (address < 0x300000 || address > 0x3FFFFF) {
        ReportError(126, "not a valid config register address");
        break;
      }
      GatherWordByte(configWords, ".config", 174, static_cast<uint32_t>(address),
                     static_cast<uint8_t>(value & 0xFF), lineCounter);
      break;
    default:
      // The memory devices have no configuration word: it goes to the
      // current location.
      FormatLocation();
      EmitWord(value);
      break;
  }
  st.LineRefKind |= 0x10;
  st.LocationCounter = lineCounter;
}

// Spreads a 16-bit value over four words, one hex digit in each and the highest first: 0x1234
// becomes 1, 2, 3, 4. The byte-addressed core instead takes an address and a single byte per
// directive.
void DirIdlocs(HandlerArgs, HandlerArgs operand) {
  if (st.CoreType == kCoreNone) {
    ReportError(131);
    return;
  }
  if (st.CoreType == kCore16Small || st.CoreType == kCore16) {
    ReportError(123, "Not valid for this processor");
    return;
  }
  const uint64_t lineCounter = st.LocationCounter;
  if (st.CoreType == kCore18) {
    int32_t address = 0, value = 0;
    if (!ReadAddressAndValue(operand, true, address, value)) return;
    if (address < 0x200000 || address > 0x200007) {
      ReportError(126, "not a valid ID location");
      return;
    }
    // A value out of range is cut, not refused, and the message shows what is kept: 0x1FF leaves
    // 0xFF.
    if (value < 0 || value > 0xFF) ReportMessage(304, Hex4Text(static_cast<uint32_t>(value) & 0xFF));
    GatherWordByte(idWords, ".idlocs", 175, static_cast<uint32_t>(address), static_cast<uint8_t>(value & 0xFF),
                   lineCounter);
  } else {
    int32_t value = EvalExpression(operand, false);
    if (value < 0 || value > 0xFFFF) ReportMessage(304, Hex4Text(static_cast<uint32_t>(value) & 0xFFFF));
    uint32_t u = static_cast<uint32_t>(value);
    std::vector<int32_t> words = {static_cast<int32_t>((u >> 12) & 0xF), static_cast<int32_t>((u >> 8) & 0xF),
                                  static_cast<int32_t>((u >> 4) & 0xF), static_cast<int32_t>(u & 0xF)};
    if (st.CoreType == kCore12) {
      // The place is not fixed on this core: the words follow directly after the last program
      // address.
      PlaceWords(".idlocs", static_cast<uint32_t>(st.LastProgramAddress) + 1, words, lineCounter);
    } else if (st.CoreType == kCore14) {
      PlaceWords(".idlocs", 0x2000, words, lineCounter);
    } else {
      FormatLocation();
      for (int32_t w : words) EmitWord(w);
    }
  }
  st.LineRefKind |= 0x10;
  st.LocationCounter = lineCounter;
}

// Must not run between the passes, since pass two would lose the settings and the pending bytes
// that pass one gathered.
void InitConfigState() {
  cfg = ConfigState();
  configWords = WordRecord();
  idWords = WordRecord();
}

}  // namespace harnex
