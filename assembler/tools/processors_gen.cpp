// The processor-table part of asmtablegen. It reads the tool chain's device
// description (LanguageToolShared/devices.txt): every device row becomes a
// row of the assembler's table, with the assembler's own columns taken
// from the row's asm_ keys or derived from its geometry, and every asmrow
// record adds a row that only the assembler has. Records of other kinds
// and keys of other generators are left alone; the device database's
// generator checks that every kind and key is declared.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void ProcFail(const std::string& file, int line, const std::string& what) {
  std::cerr << file << ":" << line << ": error: " << what << "\n";
  std::exit(1);
}

uint32_t Number(const std::string& file, int line, const std::string& text) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v > 0xFFFFFFFFul) ProcFail(file, line, "not a number: " + text);
  return static_cast<uint32_t>(v);
}

struct AsmRow {
  std::string name;
  uint32_t listed = 1, code = 0x1FFF, core = 0, last = 0x7F, reglimit = 0, banks = 0, eeprom = 0, split = 0,
           ext = 0, configAddress = 0, configOnly = 0, generic = 0;
};

const std::map<std::string, uint32_t> kCoreCodes = {{"kesta", 1}, {"morva", 2}, {"pelka-small", 3}, {"pelka", 4},
                                                    {"eeprom8", 5}, {"eeprom16", 6}, {"zunda", 7}};

constexpr int kTableRows = 337;
constexpr int kGenericRows = 4;

}  // namespace

int GenerateProcessors(const std::string& in, const std::string& out) {
  std::ifstream file(in);
  if (!file) ProcFail(in, 0, "cannot read");
  std::vector<AsmRow> rows;
  std::set<std::string> names;
  std::string text;
  int n = 0;
  while (std::getline(file, text)) {
    ++n;
    std::istringstream words(text.substr(0, text.find('#')));
    std::vector<std::string> w;
    std::string s;
    while (words >> s) w.push_back(s);
    if (w.empty()) continue;
    AsmRow row;
    size_t firstKey;
    if (w[0] == "asmrow") {
      if (w.size() < 2) ProcFail(in, n, "asmrow needs a name");
      row.name = w[1];
      firstKey = 2;
    } else if (w[0][0] >= '0' && w[0][0] <= '9') {
      if (w.size() < 10) ProcFail(in, n, "a device row has ten fixed columns");
      row.name = w[1];
      const std::string& core = w[2];
      if (kCoreCodes.count(core) == 0 || core == "pelka-small") ProcFail(in, n, "unknown core " + core);
      row.core = kCoreCodes.at(core);
      row.code = Number(in, n, w[3]);
      row.ext = Number(in, n, w[4]);
      uint32_t rom = Number(in, n, w[5]);
      row.banks = Number(in, n, w[8]);
      row.reglimit = row.core == 1 ? 31 : row.core == 2 ? 127 : 255;
      if (row.core == 7) {
        row.last = rom == 0 ? 0x1FFFFF : rom - 1;
        row.banks = 16;
        row.split = row.ext ? 95 : 127;
        row.configAddress = 1;
      } else {
        row.last = rom == 0 ? 0x7F : rom - 1;
      }
      firstKey = 10;
    } else {
      continue;  // a record another generator reads
    }
    for (size_t i = firstKey; i < w.size(); ++i) {
      size_t eq = w[i].find('=');
      if (eq == std::string::npos || eq == 0) ProcFail(in, n, "column '" + w[i] + "' is not key=value");
      std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
      bool deviceRow = firstKey == 10;
      if (deviceRow) {
        if (key.compare(0, 4, "asm_") != 0) continue;  // another generator's column
        key = key.substr(4);
      }
      if (key == "core") {
        if (deviceRow) {
          uint32_t core = Number(in, n, value);
          if (core != 3 || row.core != 4) ProcFail(in, n, "asm_core may only make a pelka device 3");
          row.core = core;
        } else {
          if (kCoreCodes.count(value) == 0) ProcFail(in, n, "unknown core " + value);
          row.core = kCoreCodes.at(value);
        }
      } else if (key == "reglimit") row.reglimit = Number(in, n, value);
      else if (key == "eeprom") row.eeprom = Number(in, n, value);
      else if (key == "split") row.split = Number(in, n, value);
      else if (key == "listed") row.listed = Number(in, n, value);
      else if (key == "config_address") row.configAddress = Number(in, n, value);
      else if (key == "config_only") row.configOnly = Number(in, n, value);
      else if (!deviceRow && key == "code") row.code = Number(in, n, value);
      else if (!deviceRow && key == "last") row.last = Number(in, n, value);
      else if (key == "banks") row.banks = Number(in, n, value);
      else if (!deviceRow && key == "ext") row.ext = Number(in, n, value);
      else if (!deviceRow && key == "generic") row.generic = Number(in, n, value);
      else ProcFail(in, n, "the assembler's table has no column '" + key + "'");
    }
    // The table's rules.
    if (row.name.size() > 8) ProcFail(in, n, "processor names have at most 8 characters");
    for (char c : row.name)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        ProcFail(in, n, "processor names are upper-case letters and digits");
    if (!names.insert(row.name).second) ProcFail(in, n, "duplicate processor " + row.name);
    if (row.core == 0) ProcFail(in, n, "the row needs a core");
    if (row.last < 0x7F || row.last > 0x1FFFFF) ProcFail(in, n, "last program address outside 0x7F..0x1FFFFF");
    if (row.ext && row.core != 7) ProcFail(in, n, "only the byte-addressed core has extended mode");
    static const std::set<uint32_t> kEeproms = {0, 0x3F, 0x7F, 0xFF, 0x3FF, 0xFFF};
    if (!kEeproms.count(row.eeprom)) ProcFail(in, n, "data EEPROM offset outside its value set");
    if (row.core == 7 && row.split != 95 && row.split != 127) ProcFail(in, n, "access split is 95 or 127");
    if (row.core != 7 && row.split != 0) ProcFail(in, n, "access split only on the byte-addressed core");
    if ((row.core == 5 || row.core == 6) && (row.code != 0x1FFF || row.reglimit != 0 || row.banks != 0))
      ProcFail(in, n, "pseudo devices have code 0x1FFF, no registers and no banks");
    // Bank counts and register limits per core. The assembler's bank count
    // decides how many bank bits BANKSEL sets, so a device whose data memory
    // fills its last bank only in part (or a single bank of the 14-bit core)
    // takes the next count of the set through asm_banks.
    static const std::map<uint32_t, std::set<uint32_t>> kBanks = {
        {1, {1, 2, 4, 8}}, {2, {2, 4}}, {3, {4, 8, 9}}, {4, {4, 8, 9}}, {7, {16}}};
    static const std::map<uint32_t, std::set<uint32_t>> kRegLimits = {
        {1, {31}}, {2, {47, 79, 111, 127}}, {3, {255}}, {4, {255}}, {7, {255}}};
    if (kBanks.count(row.core) != 0 && kBanks.at(row.core).count(row.banks) == 0)
      ProcFail(in, n, "bank count " + std::to_string(row.banks) + " outside its core's value set");
    if (kRegLimits.count(row.core) != 0 && kRegLimits.at(row.core).count(row.reglimit) == 0)
      ProcFail(in, n, "register limit " + std::to_string(row.reglimit) + " outside its core's value set");
    rows.push_back(row);
  }
  int generic = 0;
  for (const AsmRow& r : rows) generic += r.generic != 0;
  if (generic != kGenericRows) ProcFail(in, 0, "exactly four generic family rows are needed");
  if (static_cast<int>(rows.size()) != kTableRows)
    ProcFail(in, 0, std::to_string(rows.size()) + " processor rows; the table has " + std::to_string(kTableRows));
  std::ofstream o(out);
  o << "// Generated by asmtablegen from the device description; do not edit.\n"
       "#include \"assembler/tables.h\"\n\nnamespace harnex {\n\nnamespace {\n\n"
       "const ProcessorEntry kProcessors[] = {\n";
  for (const AsmRow& r : rows) {
    o << "    {\"" << r.name << "\", " << r.listed << ", " << r.code << ", " << r.core << ", " << r.last << ", "
      << r.reglimit << ", " << r.banks << ", " << r.eeprom << ", " << r.split << ", " << r.ext << ", "
      << r.configAddress << ", " << r.configOnly << ", " << r.generic << "},\n";
  }
  o << "};\n\n}  // namespace\n\nint ProcessorCount() { return " << rows.size()
    << "; }\n\nconst ProcessorEntry& ProcessorRow(int row) { return kProcessors[row - 1]; }\n\n}  // namespace harnex\n";
  return o ? 0 : 1;
}
