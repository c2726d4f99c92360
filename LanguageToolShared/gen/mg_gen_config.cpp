// Build-time generator of the configuration-bit tables: reads the
// configuration records of devices.txt, checks every table and the family
// of tables as a whole, and writes
//  - the compilers' tables (config_rows, mutable bytes per device), and
//  - the assembler's CONFIG table (read-only, with its own record form and
//    its device lookup) as a header and a source that depend on nothing of
//    the device database, since the assembler shares no code with it.
// A description that breaks a rule stops the build with the line and rule.
//
//   mg_gen_config devices.txt config_table.cpp asm_config_table.h asm_config_table.cpp

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "description.h"

namespace {

using mggen::fail;
using mggen::hex;

constexpr int kDeviceCount = 321;
// Devices of the Zunda core with a table: 186 to 314 except these two.
constexpr int kFirstTableDevice = 186;
constexpr int kLastTableDevice = 314;
const std::set<int> kDevicesWithoutTable = {229, 259};
constexpr int kTableCount = 127;

// The assembler names a device by the brand prefix and its name.
const char* const kBrandPrefix = "Talvo";

// Limits of the records.
constexpr size_t kMaxSettingDescription = 45;
constexpr size_t kMaxValueDescription = 88;
constexpr size_t kMaxValueName = 11;

// Configuration space: 0x300000 to 0x30000D without 0x300007.
constexpr uint32_t kConfigSpaceFirst = 0x300000;
constexpr uint32_t kConfigSpaceLast = 0x30000D;
constexpr uint32_t kConfigSpaceHole = 0x300007;
// Bytes at the end of program memory: offsets from the first of the last
// eight locations.
const std::set<uint32_t> kEndLayoutShort = {0, 1, 2, 3, 5};
const std::set<uint32_t> kEndLayoutLong = {0, 1, 2, 3, 4, 5};

// How the tables of the family are made up.
const std::map<size_t, int> kBytesPerDevice = {{4, 2},  {5, 18},  {6, 13},  {7, 6},
                                               {8, 2},  {10, 8},  {11, 53}, {12, 25}};
const std::set<size_t> kSettingsPerByte = {1, 2, 3, 4, 5, 6, 8};
const std::set<size_t> kValuesPerSetting = {2, 3, 4, 8, 10, 11, 12, 16};
constexpr int kConfigSpaceDevices = 102;
constexpr int kEndShortDevices = 16;
constexpr int kEndLongDevices = 9;
constexpr int kTotalSettings = 3241;
constexpr int kTotalValues = 9346;

// The names that occur, and no others.
const char* const kSettingNames =
    "OSC FOSC FOSC2 OSCS IESO IESOB FCMEN FCMEM FCMENB FSCM CPUDIV PLLDIV USBDIV LPT1OSC T1OSCMX EXCLKMX "
    "PWRT PWRTEN BOR BOREN BORV MCLRE STVR STVREN VREGEN WDT WDTEN WDTPS WDPS WINEN "
    "CCP2MX CCP2MUX ECCPMX FLTAMX PWM4MX SSPMX PBADEN PBAD HPOL LPOL PWMPIN ETHLED "
    "DEBUG LVP ICPORT ICPRT ENICPORT XINST ENHCPU MODE PM ADDRBW DATABW BW WAIT EASHFT "
    "CP CP0 CP1 CP2 CP3 CP4 CP5 CP6 CP7 CPB CPD WRT0 WRT1 WRT2 WRT3 WRT4 WRT5 WRT6 WRT7 WRTB WRTC WRTD "
    "EBTR EBTR0 EBTR1 EBTR2 EBTR3 EBTR4 EBTR5 EBTR6 EBTR7 EBTRB BBSIZ";
constexpr size_t kSettingNameCount = 89;
const char* const kValueNames =
    "0 1 2 3 4 5 6 8 10 12 16 20 21 25 27 28 32 42 43 45 46 64 128 256 512 1024 2048 4096 8192 16384 32768 "
    "ADDR8BIT ADDR12BIT ADDR16BIT ADDR20BIT ALTERNATE ANA B3 BB256 BB512 BB1K BB2K BB4K BB8K BOACTIVE BOHW "
    "C1 DATA8BIT DATA16BIT DEFAULT DIG EC ECIO ECIO6 ECIOPLL ECIOSWPLL ECIO_EC ECPLL ECPLLIO_EC ECPLL_EC EC_EC "
    "EM ERC ERC1 HIGH HS HSPLL HSPLL_HS HSSWPLL INTIO1 INTIO2 INTIO67 INTIO7 INTOSCIO_EC INTOSC_EC INTOSC_HS "
    "INTOSC_XT IRC IRCIO IRCIO67 IRCIO7 LOW LP MC MM MP MPB NOSLP OFF ON ON_ACTIVE OSC1_PLL2 OSC2_PLL3 "
    "OSC3_PLL4 OSC4_PLL6 PORTB PORTBE PORTC PORTE PORTH RA5 RA7 RB3 RB5 RC RC1 RC2 RC3 RC7 RCIO RCIO6 RD0 RD1 "
    "RD4 RD5 RE7 SBORDIS SBORENCTRL SOFT XM12 XM16 XM20 XT XTPLL_XT XT_XT";
constexpr size_t kValueNameCount = 125;

// The settings that switch the extended instruction set: a device has one
// exactly when it has that instruction set.
const std::set<std::string> kExtensionSettings = {"XINST", "ENHCPU"};

std::set<std::string> word_set(const char* text) {
  std::set<std::string> out;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) out.insert(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return out;
}

struct Value {
  int line = 0;
  std::string name, description;
  uint32_t bits = 0;
};

struct Setting {
  int line = 0;
  std::string name, description;
  uint32_t mask = 0;
  std::vector<Value> values;
};

struct Byte {
  int line = 0;
  uint32_t address = 0;
  uint32_t value = 0;  // the default
  std::vector<Setting> settings;
};

// A table as written: its bytes, and where they sit.
struct Table {
  int line = 0;               // of its first byte
  std::vector<Byte> bytes;
  bool at_end = false;        // in the last eight locations of program memory
  uint32_t base = 0;          // the first of those eight locations when at_end
};

struct Device {
  int line = 0;
  int id = 0;
  std::string name;
  bool zunda = false;
  bool extended = false;
  uint32_t rom = 0;
  int table = -1;             // index into tables_, or -1
  std::vector<uint32_t> addresses;  // its bytes' addresses (moved for a shared table)
  int like_line = 0;
  bool config_only = false;   // the assembler refuses __CONFIG for it (column asm_config_only)
};

bool is_upper_name(const std::string& text, bool underscore) {
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (underscore && c == '_');
    if (!ok) return false;
  }
  return !text.empty();
}

bool is_printable(const std::string& text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The first of the last eight locations of program memory: the bytes kept
// there lie inside the device's program memory, whatever its size.
uint32_t end_base(uint32_t rom) { return rom - 8; }

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string hex2(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

class Generator {
 public:
  explicit Generator(std::string path) : path_(std::move(path)) {}

  void read() {
    for (const mggen::Record& record : mggen::read_records(path_)) {
      const std::string& first = record.words[0];
      if (first[0] >= '0' && first[0] <= '9') {
        read_device(record);
      } else if (first == "cfgbyte" || first == "cfgset" || first == "cfgval" || first == "cfglike") {
        if (devices_.empty()) fail(path_, record.line, first + " belongs to no device row above it");
        if (first == "cfglike")
          read_like(record);
        else
          read_table_record(record);
      }
      // Any other record belongs to another generator, which checks it.
    }
    if (devices_.size() != static_cast<size_t>(kDeviceCount))
      fail(path_, 0, std::to_string(devices_.size()) + " device rows; the table has " + std::to_string(kDeviceCount));
  }

  void check() {
    const std::set<std::string> setting_names = word_set(kSettingNames);
    const std::set<std::string> value_names = word_set(kValueNames);
    if (setting_names.size() != kSettingNameCount || value_names.size() != kValueNameCount)
      fail(path_, 0, "internal: the name lists of the generator are incomplete");

    for (size_t t = 0; t < tables_.size(); ++t) check_table(tables_[t], setting_names, value_names);

    std::set<std::string> used_settings, used_values;
    std::map<size_t, int> bytes_per_device;
    std::set<size_t> settings_per_byte, values_per_setting;
    int config_space = 0, end_short = 0, end_long = 0, with_table = 0, settings = 0, values = 0, two_values = 0;
    for (Device& device : devices_) {
      bool wants = device.zunda && device.id >= kFirstTableDevice && device.id <= kLastTableDevice &&
                   kDevicesWithoutTable.count(device.id) == 0;
      if (device.table < 0) {
        if (wants) fail(path_, device.line, "device " + device.name + " needs configuration records");
        if (device.config_only)
          fail(path_, device.line, "device " + device.name +
                                       " takes only the CONFIG directive (asm_config_only=1) but has no table for it");
        continue;
      }
      if (!wants)
        fail(path_, device.line, "device " + device.name +
                                     " has no configuration table: only Zunda devices " +
                                     std::to_string(kFirstTableDevice) + " to " + std::to_string(kLastTableDevice) +
                                     " except 229 and 259 have one");
      ++with_table;
      const Table& table = tables_[static_cast<size_t>(device.table)];
      place(device, table);
      ++bytes_per_device[table.bytes.size()];
      if (!table.at_end) {
        ++config_space;
      } else {
        std::set<uint32_t> offsets;
        for (uint32_t address : device.addresses) offsets.insert(address - device.addresses[0]);
        (offsets == kEndLayoutShort ? end_short : end_long) += 1;
      }
      bool extension = false;
      for (const Byte& byte : table.bytes) {
        settings_per_byte.insert(byte.settings.size());
        for (const Setting& setting : byte.settings) {
          ++settings;
          used_settings.insert(setting.name);
          values_per_setting.insert(setting.values.size());
          if (setting.values.size() == 2) ++two_values;
          if (kExtensionSettings.count(setting.name) != 0) extension = true;
          for (const Value& value : setting.values) {
            ++values;
            used_values.insert(value.name);
          }
        }
      }
      if (extension != device.extended)
        fail(path_, device.line, "device " + device.name +
                                     (device.extended ? " has the extended instruction set but no setting XINST or ENHCPU"
                                                      : " has no extended instruction set but a setting XINST or ENHCPU"));
    }

    if (with_table != kTableCount)
      fail(path_, 0, std::to_string(with_table) + " devices with a configuration table; " +
                         std::to_string(kTableCount) + " expected");
    for (const auto& [count, devices] : kBytesPerDevice) {
      auto seen = bytes_per_device.find(count);
      int have = seen == bytes_per_device.end() ? 0 : seen->second;
      if (have != devices)
        fail(path_, 0, std::to_string(have) + " devices with " + std::to_string(count) + " configuration bytes; " +
                           std::to_string(devices) + " expected");
    }
    for (const auto& [count, devices] : bytes_per_device)
      if (kBytesPerDevice.count(count) == 0)
        fail(path_, 0, std::to_string(devices) + " devices with " + std::to_string(count) +
                           " configuration bytes; no device has that many");
    check_occurring("settings per byte", settings_per_byte, kSettingsPerByte);
    check_occurring("values per setting", values_per_setting, kValuesPerSetting);
    if (two_values * 2 <= settings)
      fail(path_, 0, "most settings have two values; only " + std::to_string(two_values) + " of " +
                         std::to_string(settings) + " do");
    if (config_space != kConfigSpaceDevices || end_short != kEndShortDevices || end_long != kEndLongDevices)
      fail(path_, 0, "layouts: " + std::to_string(config_space) + " devices in the configuration space, " +
                         std::to_string(end_short) + " at offsets 0-3 and 5 and " + std::to_string(end_long) +
                         " at offsets 0-5 of the end of program memory; expected " +
                         std::to_string(kConfigSpaceDevices) + ", " + std::to_string(kEndShortDevices) + " and " +
                         std::to_string(kEndLongDevices));
    check_vocabulary("setting", used_settings, setting_names);
    check_vocabulary("value", used_values, value_names);
    if (settings != kTotalSettings || values != kTotalValues)
      fail(path_, 0, std::to_string(settings) + " settings and " + std::to_string(values) +
                         " values over all tables; " + std::to_string(kTotalSettings) + " and " +
                         std::to_string(kTotalValues) + " expected");
  }

  std::string compiler_tables() const {
    std::string out =
        "// Generated from devices.txt by mg_gen_config. Do not edit: change devices.txt.\n"
        "#include \"LanguageToolShared/config_rows.h\"\n\n"
        "namespace {\n\n";
    for (size_t t = 0; t < tables_.size(); ++t) {
      const Table& table = tables_[t];
      for (size_t b = 0; b < table.bytes.size(); ++b) {
        const Byte& byte = table.bytes[b];
        for (size_t s = 0; s < byte.settings.size(); ++s) {
          const Setting& setting = byte.settings[s];
          out += "const config_value values_" + key(t, b, s) + "[] = {\n";
          for (const Value& value : setting.values)
            out += "    {" + quoted(value.name) + ", " + quoted(value.description) + ", " + hex2(value.bits) + "},\n";
          out += "    {nullptr, nullptr, 0}};\n";
        }
        out += "const config_setting settings_" + key(t, b) + "[] = {\n";
        for (size_t s = 0; s < byte.settings.size(); ++s) {
          const Setting& setting = byte.settings[s];
          out += "    {" + quoted(setting.name) + ", " + quoted(setting.description) + ", " + hex2(setting.mask) +
                 ", values_" + key(t, b, s) + "},\n";
        }
        out += "    {nullptr, nullptr, 0, nullptr}};\n";
      }
    }
    out += "\n// Each device's bytes, changed in place by a compilation.\n";
    for (const Device& device : devices_) {
      if (device.table < 0) continue;
      const Table& table = tables_[static_cast<size_t>(device.table)];
      out += "config_byte bytes_" + std::to_string(device.id) + "[] = {  // " + device.name + "\n";
      for (size_t b = 0; b < table.bytes.size(); ++b)
        out += "    {" + hex(device.addresses[b]) + ", 0, " + hex2(table.bytes[b].value) + ", settings_" +
               key(static_cast<size_t>(device.table), b) + "},\n";
      out += "};\n";
    }
    out += "\n}  // namespace\n\nconst ConfigRow config_rows[DEVICE_COUNT] = {\n";
    for (const Device& device : devices_) {
      if (device.table < 0) {
        out += "    {nullptr, 0},  // " + std::to_string(device.id) + "\n";
      } else {
        out += "    {bytes_" + std::to_string(device.id) + ", " +
               std::to_string(tables_[static_cast<size_t>(device.table)].bytes.size()) + "},  // " +
               std::to_string(device.id) + "\n";
      }
    }
    out += "};\n";
    return out;
  }

  std::string assembler_header() const {
    return "// Generated from devices.txt by mg_gen_config. Do not edit: change devices.txt.\n"
           "//\n"
           "// The assembler's CONFIG table: per device that supports CONFIG, its\n"
           "// configuration bytes in ascending address order with their settings and\n"
           "// values. Read-only; the assembler keeps its own state for an assembly.\n"
           "#pragma once\n\n"
           "#include <cstdint>\n"
           "#include <string>\n\n"
           "namespace harnex {\n\n"
           "struct ConfigValueEntry {\n"
           "  const char* name;       // upper case; an empty name ends the list\n"
           "  uint32_t pattern;       // the setting's bits for this value (low 8 bits used)\n"
           "};\n\n"
           "struct ConfigSettingEntry {\n"
           "  const char* name;       // upper case; an empty name ends the list\n"
           "  uint32_t mask;          // the byte's bits of the setting (low 8 bits used)\n"
           "  const ConfigValueEntry* values;\n"
           "};\n\n"
           "struct ConfigByteEntry {\n"
           "  uint32_t address;       // byte address\n"
           "  uint32_t defaultValue;  // the unprogrammed byte (low 8 bits used)\n"
           "  const ConfigSettingEntry* settings;\n"
           "};\n\n"
           "struct ConfigDeviceEntry {\n"
           "  const char* name;       // the brand prefix and the device name\n"
           "  const ConfigByteEntry* bytes;\n"
           "  uint32_t byteCount;\n"
           "};\n\n"
           "inline constexpr int ConfigDeviceCount = " +
           std::to_string(kTableCount) +
           ";\n"
           "extern const ConfigDeviceEntry ConfigSettingTable[ConfigDeviceCount];\n\n"
           "// The first entry whose name equals `name` exactly, with its byte count in\n"
           "// `byteCount`; null and 0 when no entry has that name.\n"
           "const ConfigDeviceEntry* FindConfigDevice(const std::string& name, uint32_t& byteCount);\n\n"
           "}  // namespace harnex\n";
  }

  std::string assembler_source(const std::string& header_name) const {
    std::string out = "// Generated from devices.txt by mg_gen_config. Do not edit: change devices.txt.\n#include \"" +
                      header_name + "\"\n\nnamespace harnex {\nnamespace {\n\n";
    for (size_t t = 0; t < tables_.size(); ++t) {
      const Table& table = tables_[t];
      for (size_t b = 0; b < table.bytes.size(); ++b) {
        const Byte& byte = table.bytes[b];
        for (size_t s = 0; s < byte.settings.size(); ++s) {
          out += "const ConfigValueEntry values_" + key(t, b, s) + "[] = {";
          for (const Value& value : byte.settings[s].values)
            out += "{" + quoted(value.name) + ", " + hex2(value.bits) + "}, ";
          out += "{\"\", 0}};\n";
        }
        out += "const ConfigSettingEntry settings_" + key(t, b) + "[] = {\n";
        for (size_t s = 0; s < byte.settings.size(); ++s)
          out += "    {" + quoted(byte.settings[s].name) + ", " + hex2(byte.settings[s].mask) + ", values_" +
                 key(t, b, s) + "},\n";
        out += "    {\"\", 0, nullptr}};\n";
      }
    }
    for (const Device& device : devices_) {
      if (device.table < 0) continue;
      const Table& table = tables_[static_cast<size_t>(device.table)];
      out += "const ConfigByteEntry bytes_" + std::to_string(device.id) + "[] = {\n";
      for (size_t b = 0; b < table.bytes.size(); ++b)
        out += "    {" + hex(device.addresses[b]) + ", " + hex2(table.bytes[b].value) + ", settings_" +
               key(static_cast<size_t>(device.table), b) + "},\n";
      out += "};\n";
    }
    out += "\n}  // namespace\n\nconst ConfigDeviceEntry ConfigSettingTable[ConfigDeviceCount] = {\n";
    for (const Device& device : devices_) {
      if (device.table < 0) continue;
      out += "    {" + quoted(kBrandPrefix + device.name) + ", bytes_" + std::to_string(device.id) + ", " +
             std::to_string(tables_[static_cast<size_t>(device.table)].bytes.size()) + "},\n";
    }
    out +=
        "};\n\n"
        "const ConfigDeviceEntry* FindConfigDevice(const std::string& name, uint32_t& byteCount) {\n"
        "  for (const ConfigDeviceEntry& entry : ConfigSettingTable) {\n"
        "    if (name == entry.name) {\n"
        "      byteCount = entry.byteCount;\n"
        "      return &entry;\n"
        "    }\n"
        "  }\n"
        "  byteCount = 0;\n"
        "  return nullptr;\n"
        "}\n\n"
        "}  // namespace harnex\n";
    return out;
  }

 private:
  static std::string key(size_t table, size_t byte) { return std::to_string(table) + "_" + std::to_string(byte); }
  static std::string key(size_t table, size_t byte, size_t setting) {
    return key(table, byte) + "_" + std::to_string(setting);
  }

  uint32_t number(const mggen::Record& record, size_t column, const char* what) const {
    uint32_t value = 0;
    if (!mggen::parse_number(record.words[column], value))
      fail(path_, record.line, std::string(what) + " '" + record.words[column] + "' is no number");
    return value;
  }

  // The words from `column` on, joined by one blank.
  static std::string rest(const mggen::Record& record, size_t column) {
    std::string text;
    for (size_t i = column; i < record.words.size(); ++i) text += (text.empty() ? "" : " ") + record.words[i];
    return text;
  }

  void read_device(const mggen::Record& record) {
    // The device generator checks the row itself; here only what the
    // configuration tables depend on.
    if (record.words.size() < 6) fail(path_, record.line, "a device row has at least six columns here");
    Device device;
    device.line = record.line;
    device.id = static_cast<int>(number(record, 0, "id"));
    if (device.id != static_cast<int>(devices_.size()) + 1)
      fail(path_, record.line, "id " + record.words[0] + " out of order");
    device.name = record.words[1];
    device.zunda = record.words[2] == "zunda";
    device.extended = number(record, 4, "ext") == 1;
    device.rom = number(record, 5, "rom");
    for (size_t i = 6; i < record.words.size(); ++i)
      if (record.words[i] == "asm_config_only=1") device.config_only = true;
    devices_.push_back(device);
    names_[device.name] = devices_.size() - 1;
  }

  void read_like(const mggen::Record& record) {
    Device& device = devices_.back();
    if (record.words.size() != 2) fail(path_, record.line, "cfglike names one device: cfglike DEVICE");
    if (device.table >= 0)
      fail(path_, record.line, "device " + device.name + " already has configuration records");
    auto source = names_.find(record.words[1]);
    if (source == names_.end() || source->second + 1 >= devices_.size())
      fail(path_, record.line, "cfglike " + record.words[1] + ": no earlier device row has that name");
    const Device& from = devices_[source->second];
    if (from.table < 0) fail(path_, record.line, "cfglike " + from.name + ": that device has no configuration table");
    device.table = from.table;
    device.like_line = record.line;
  }

  void read_table_record(const mggen::Record& record) {
    Device& device = devices_.back();
    const std::string& kind = record.words[0];
    if (device.like_line != 0)
      fail(path_, record.line, "device " + device.name + " shares its table through cfglike and has no records of its own");
    if (kind == "cfgbyte") {
      if (record.words.size() != 3) fail(path_, record.line, "cfgbyte ADDRESS DEFAULT");
      if (device.table < 0) {
        device.table = static_cast<int>(tables_.size());
        tables_.emplace_back();
        tables_.back().line = record.line;
      } else if (static_cast<size_t>(device.table) != tables_.size() - 1) {
        fail(path_, record.line, "cfgbyte: the records of one device follow its row together");
      }
      Byte byte;
      byte.line = record.line;
      byte.address = number(record, 1, "address");
      byte.value = number(record, 2, "default");
      if (byte.value > 0xFF) fail(path_, record.line, "default " + hex(byte.value) + " is more than a byte");
      tables_.back().bytes.push_back(byte);
      return;
    }
    if (device.table < 0 || static_cast<size_t>(device.table) != tables_.size() - 1)
      fail(path_, record.line, kind + " before the first cfgbyte of device " + device.name);
    Byte& byte = tables_.back().bytes.back();
    if (record.words.size() < 4) fail(path_, record.line, kind + " NAME " + (kind == "cfgset" ? "MASK" : "BITS") + " DESCRIPTION");
    const std::string description = rest(record, 3);
    if (!is_printable(description)) fail(path_, record.line, "a description is printable ASCII text");
    if (kind == "cfgset") {
      Setting setting;
      setting.line = record.line;
      setting.name = record.words[1];
      setting.mask = number(record, 2, "mask");
      setting.description = description;
      byte.settings.push_back(setting);
      return;
    }
    if (byte.settings.empty()) fail(path_, record.line, "cfgval before the first cfgset of the byte");
    Value value;
    value.line = record.line;
    value.name = record.words[1];
    value.bits = number(record, 2, "bits");
    value.description = description;
    byte.settings.back().values.push_back(value);
  }

  void check_table(Table& table, const std::set<std::string>& setting_names,
                   const std::set<std::string>& value_names) {
    if (table.bytes.empty() || table.bytes.size() > 12)
      fail(path_, table.line, "a device has 1 to 12 configuration bytes");
    std::set<std::string> names;
    for (size_t b = 0; b < table.bytes.size(); ++b) {
      const Byte& byte = table.bytes[b];
      if (b > 0 && byte.address <= table.bytes[b - 1].address)
        fail(path_, byte.line, "address " + hex(byte.address) + " does not ascend from " +
                                   hex(table.bytes[b - 1].address));
      if (byte.settings.empty() || byte.settings.size() > 8)
        fail(path_, byte.line, "a byte has 1 to 8 settings");
      uint32_t taken = 0;
      for (const Setting& setting : byte.settings) {
        if (setting.name.size() < 2 || setting.name.size() > 8 || !is_upper_name(setting.name, false))
          fail(path_, setting.line, "setting name '" + setting.name + "': 2 to 8 upper-case letters and digits");
        if (setting_names.count(setting.name) == 0)
          fail(path_, setting.line, "setting name '" + setting.name + "' is none of the setting names in use");
        if (!names.insert(setting.name).second)
          fail(path_, setting.line, "setting " + setting.name + " twice in one device");
        if (setting.description.size() > kMaxSettingDescription)
          fail(path_, setting.line, "setting description longer than " + std::to_string(kMaxSettingDescription) +
                                        " characters");
        if (setting.mask == 0 || setting.mask > 0xFF)
          fail(path_, setting.line, "mask " + hex(setting.mask) + " must be nonzero and within the low 8 bits");
        if ((setting.mask & taken) != 0)
          fail(path_, setting.line, "mask " + hex(setting.mask) + " overlaps another setting of the byte");
        taken |= setting.mask;
        if (setting.values.size() < 2 || setting.values.size() > 16)
          fail(path_, setting.line, "setting " + setting.name + " has " + std::to_string(setting.values.size()) +
                                        " values; a setting has 2 to 16");
        std::set<std::string> value_seen;
        std::set<uint32_t> bits_seen;
        for (const Value& value : setting.values) {
          if (value.name.size() > kMaxValueName || !is_upper_name(value.name, true))
            fail(path_, value.line, "value name '" + value.name +
                                        "': at most 11 upper-case letters, digits and '_'");
          if (value_names.count(value.name) == 0)
            fail(path_, value.line, "value name '" + value.name + "' is none of the value names in use");
          if (!value_seen.insert(value.name).second)
            fail(path_, value.line, "value " + value.name + " twice in setting " + setting.name);
          if (value.description.size() > kMaxValueDescription)
            fail(path_, value.line, "value description longer than " + std::to_string(kMaxValueDescription) +
                                        " characters");
          if ((value.bits & ~setting.mask) != 0)
            fail(path_, value.line, "bits " + hex(value.bits) + " lie outside the mask " + hex(setting.mask));
          if (!bits_seen.insert(value.bits).second)
            fail(path_, value.line, "bits " + hex(value.bits) + " name two values of setting " + setting.name);
        }
        if (bits_seen.count(byte.value & setting.mask) == 0)
          fail(path_, byte.line, "default " + hex2(byte.value) + " selects no value of setting " + setting.name);
      }
    }
    // The layout: all in the configuration space, or all near the end of
    // program memory (checked per device once the table is placed).
    bool space = true, low = true;
    for (const Byte& byte : table.bytes) {
      bool in_space = byte.address >= kConfigSpaceFirst && byte.address <= kConfigSpaceLast &&
                      byte.address != kConfigSpaceHole;
      space = space && in_space;
      low = low && byte.address < kConfigSpaceFirst;
    }
    if (!space && !low)
      fail(path_, table.line, "configuration bytes lie in the configuration space 0x300000-0x30000D (without "
                              "0x300007) or in the last eight locations of program memory");
    table.at_end = low;
    if (low) table.base = table.bytes[0].address;
  }

  // The addresses of a device's bytes. A table at the end of program memory
  // moves with the device it is shared with.
  void place(Device& device, const Table& table) {
    device.addresses.clear();
    const Device& owner = owner_of(device.table);
    for (const Byte& byte : table.bytes) {
      if (!table.at_end) {
        device.addresses.push_back(byte.address);
        continue;
      }
      if (device.rom < 8)
        fail(path_, device.line, "device " + device.name + " has no program memory to hold its configuration bytes");
      device.addresses.push_back(byte.address - end_base(owner.rom) + end_base(device.rom));
    }
    if (device.addresses.back() - device.addresses.front() >= 16)
      fail(path_, table.line, "the configuration bytes of a device lie within 16 bytes of the first");
    if (!table.at_end) return;
    if (table.base != end_base(owner.rom))
      fail(path_, table.line, "the bytes at the end of program memory of " + owner.name + " start at " +
                                  hex(end_base(owner.rom)) + ", not " + hex(table.base));
    std::set<uint32_t> offsets;
    for (uint32_t address : device.addresses) offsets.insert(address - device.addresses[0]);
    if (offsets != kEndLayoutShort && offsets != kEndLayoutLong)
      fail(path_, table.line, "bytes at the end of program memory sit at offsets 0, 1, 2, 3 and 5, or 0 to 5");
  }

  const Device& owner_of(int table) const {
    for (const Device& device : devices_)
      if (device.table == table && device.like_line == 0) return device;
    fail(path_, 0, "internal: a table without its device");
  }

  void check_occurring(const char* what, const std::set<size_t>& seen, const std::set<size_t>& expected) const {
    if (seen == expected) return;
    std::string have, want;
    for (size_t n : seen) have += " " + std::to_string(n);
    for (size_t n : expected) want += " " + std::to_string(n);
    fail(path_, 0, std::string(what) + ":" + have + " occur; expected" + want);
  }

  void check_vocabulary(const char* what, const std::set<std::string>& used, const std::set<std::string>& all) const {
    std::string missing;
    for (const std::string& name : all)
      if (used.count(name) == 0) missing += " " + name;
    if (!missing.empty()) fail(path_, 0, std::string(what) + " names never used:" + missing);
  }

  std::string path_;
  std::vector<Device> devices_;
  std::map<std::string, size_t> names_;
  std::vector<Table> tables_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mg_gen_config devices.txt config_table.cpp asm_config_table.h asm_config_table.cpp\n");
    return 2;
  }
  Generator generator(argv[1]);
  generator.read();
  generator.check();
  std::string header = argv[3];
  std::string::size_type slash = header.find_last_of('/');
  mggen::write_output(argv[2], generator.compiler_tables());
  mggen::write_output(argv[3], generator.assembler_header());
  mggen::write_output(argv[4], generator.assembler_source(slash == std::string::npos ? header : header.substr(slash + 1)));
  return 0;
}
