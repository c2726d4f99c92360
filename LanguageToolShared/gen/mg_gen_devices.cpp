// Build-time generator of the device table: reads devices.txt, checks every
// row and the table as a whole against the rules of the device database, and
// writes the C++ definition of device_rows. A file that breaks a rule stops
// the build with the line and the rule it breaks.
//
//   mg_gen_devices devices.txt device_table.cpp

#include <algorithm>
#include <cctype>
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
constexpr int kFixedColumns = 10;

struct Core {
  const char* name;
  int code;                   // instruction-set code
  uint32_t locations_per_page;
  uint32_t locations_per_bank;
  int rows;
  std::vector<std::pair<int, int>> ids;  // identifier ranges, inclusive
  uint32_t lowest_code;
  uint32_t highest_code;
};

const std::vector<Core>& cores() {
  static const std::vector<Core> table = {
      {"morva", 1, 0x800, 0x80, 129,
       {{1, 1}, {14, 15}, {18, 19}, {24, 30}, {38, 40}, {48, 101}, {112, 119}, {125, 173}, {319, 321}},
       0x2629, 0xF946},
      {"pelka", 2, 0x2000, 0x100, 11, {{175, 185}}, 0x742A, 0xEC43},
      {"kesta", 3, 0x200, 0x20, 50,
       {{2, 13}, {16, 17}, {20, 23}, {31, 37}, {41, 47}, {102, 111}, {120, 124}, {174, 174}, {317, 318}},
       0x2505, 0xF510},
      {"zunda", 4, 0x200000, 0x100, 131, {{186, 316}}, 0x0500, 0xF625},
  };
  return table;
}

// How many rows of a core have each value of a geometry column.
using Distribution = std::map<uint32_t, int>;
struct Geometry {
  Distribution rom, pages, ram, banks, gpr;
};

const std::map<std::string, Geometry>& expected_geometry() {
  static const std::map<std::string, Geometry> table = {
      {"morva",
       {{{0x200, 8}, {0x400, 25}, {0x800, 39}, {0x1000, 39}, {0x1800, 2}, {0x2000, 16}},
        {{1, 72}, {2, 39}, {3, 2}, {4, 16}},
        {{0x80, 1}, {0x100, 65}, {0x200, 63}},
        {{1, 1}, {2, 65}, {4, 63}},
        {{0x20, 120}, {0x0C, 6}, {0x40, 3}}}},
      {"pelka",
       {{{0x800, 3}, {0x1000, 2}, {0x2000, 2}, {0x4000, 4}},
        {{1, 7}, {2, 4}},
        {{0x400, 6}, {0x800, 5}},
        {{4, 6}, {8, 5}},
        {{0x20, 11}}}},
      {"kesta",
       {{{0x100, 3}, {0x180, 1}, {0x200, 19}, {0x400, 16}, {0x800, 11}},
        {{1, 23}, {2, 16}, {4, 11}},
        {{0x20, 26}, {0x40, 8}, {0x50, 1}, {0x80, 14}, {0x100, 1}},
        {{1, 26}, {2, 8}, {3, 1}, {4, 14}, {8, 1}},
        {{0x07, 15}, {0x08, 27}, {0x09, 1}, {0x0A, 2}, {0x0D, 1}, {0x10, 4}}}},
      {"zunda",
       {{{0, 2}, {0x1000, 7}, {0x2000, 13}, {0x3000, 2}, {0x4000, 24}, {0x6000, 4}, {0x8000, 25},
         {0xC000, 11}, {0xFFF8, 3}, {0x10000, 15}, {0x17FF8, 3}, {0x18000, 3}, {0x1FFF8, 3},
         {0x20000, 5}, {0x200000, 11}},
        {{0, 2}, {1, 129}},
        {{0x100, 7}, {0x200, 13}, {0x280, 2}, {0x300, 24}, {0x400, 4}, {0x580, 2}, {0x600, 18},
         {0x800, 6}, {0xD00, 10}, {0xF00, 8}, {0xF60, 29}, {0xF80, 8}},
        {{1, 7}, {2, 13}, {3, 26}, {4, 4}, {6, 20}, {8, 6}, {13, 10}, {15, 8}, {16, 37}},
        {{0, 131}}}},
  };
  return table;
}

// The early Zunda devices, whose identifiers and codes other parts of the
// tool chain know by number.
const std::map<int, uint32_t> kFixedCodes = {{186, 0x8242}, {187, 0x8252}, {188, 0x8442}, {189, 0x8452}};
constexpr int kDefaultDevice = 257;
constexpr int kExtendedRows = 85;

// Keys of extra columns that some generator reads: the assembler's
// processor-table columns (read by assembler/tools/asmtablegen).
const std::set<std::string> kKnownAttributes = {"asm_core",   "asm_reglimit", "asm_banks",          "asm_eeprom",
                                                "asm_split",  "asm_listed",   "asm_config_address", "asm_config_only"};

// Keywords of records that other generators read: "asmrow", a row that
// only the assembler's processor table has; "cfgbyte", "cfgset", "cfgval"
// and "cfglike", the configuration records that mg_gen_config reads.
const std::set<std::string> kKnownKeywords = {"asmrow", "cfgbyte", "cfgset", "cfgval", "cfglike"};

struct Row {
  int line = 0;
  int id = 0;
  std::string name;
  const Core* core = nullptr;
  uint32_t code = 0;
  uint32_t ext = 0;
  uint32_t rom = 0, pages = 0, ram = 0, banks = 0, gpr = 0;
};

uint32_t divide_up(uint32_t n, uint32_t d) { return n / d + (n % d != 0 ? 1 : 0); }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class Generator {
 public:
  explicit Generator(std::string path) : path_(std::move(path)) {}

  void read() {
    for (const mggen::Record& record : mggen::read_records(path_)) {
      const std::string& first = record.words[0];
      if (kKnownKeywords.count(first) != 0) continue;
      if (!std::isdigit(static_cast<unsigned char>(first[0])))
        fail(path_, record.line, "no generator reads records of kind '" + first + "'");
      rows_.push_back(parse_row(record));
    }
  }

  void check_table() const {
    if (rows_.size() != kDeviceCount)
      fail(path_, 0, std::to_string(rows_.size()) + " device rows; the table has " +
                         std::to_string(kDeviceCount));
    int extended = 0;
    for (const Core& core : cores()) check_core(core);
    for (const Row& row : rows_) {
      auto fixed = kFixedCodes.find(row.id);
      if (fixed != kFixedCodes.end() && (row.core->code != 4 || row.code != fixed->second))
        fail(path_, row.line, "device " + std::to_string(row.id) + " must be the zunda device with code " +
                                  hex(fixed->second));
      if (row.id == kDefaultDevice && (row.core->code != 4 || row.ext != 1))
        fail(path_, row.line, "device " + std::to_string(kDefaultDevice) +
                                  " is the compilers' default and must be a zunda device with ext 1");
      extended += static_cast<int>(row.ext);
    }
    if (extended != kExtendedRows)
      fail(path_, 0, std::to_string(extended) + " rows with ext 1; " + std::to_string(kExtendedRows) +
                         " expected");
  }

  std::string generate() const {
    std::string out =
        "// Generated from devices.txt by mg_gen_devices. Do not edit: change devices.txt.\n"
        "#include \"LanguageToolShared/device_rows.h\"\n\n"
        "const DeviceRow device_rows[DEVICE_COUNT] = {\n";
    char line[200];
    for (const Row& row : rows_) {
      std::snprintf(line, sizeof line, "    {\"%s\", %d, 0x%04X, %u, 0x%X, %u, 0x%X, %u, 0x%X},  // %d\n",
                    row.name.c_str(), row.core->code, static_cast<unsigned>(row.code),
                    static_cast<unsigned>(row.ext), static_cast<unsigned>(row.rom),
                    static_cast<unsigned>(row.pages), static_cast<unsigned>(row.ram),
                    static_cast<unsigned>(row.banks), static_cast<unsigned>(row.gpr), row.id);
      out += line;
    }
    out += "};\n";
    return out;
  }

 private:
  uint32_t number(const mggen::Record& record, int column, const char* what) const {
    uint32_t value = 0;
    if (!mggen::parse_number(record.words[static_cast<size_t>(column)], value))
      fail(path_, record.line, std::string("column ") + what + ": '" + record.words[static_cast<size_t>(column)] +
                                   "' is no number");
    return value;
  }

  Row parse_row(const mggen::Record& record) {
    if (record.words.size() < static_cast<size_t>(kFixedColumns))
      fail(path_, record.line, "a device row has " + std::to_string(kFixedColumns) + " columns, this one " +
                                   std::to_string(record.words.size()));
    Row row;
    row.line = record.line;
    uint32_t id = number(record, 0, "id");
    if (id != rows_.size() + 1)
      fail(path_, record.line, "id " + std::to_string(id) + " out of order: this is row " +
                                   std::to_string(rows_.size() + 1));
    row.id = static_cast<int>(id);

    row.name = record.words[1];
    if (row.name.size() < 5 || row.name.size() > 8)
      fail(path_, record.line, "name '" + row.name + "' must have 5 to 8 characters");
    for (char c : row.name)
      if (!std::isalnum(static_cast<unsigned char>(c)))
        fail(path_, record.line, "name '" + row.name + "' may hold letters and digits only");
    auto earlier = names_.find(lower(row.name));
    if (earlier != names_.end())
      fail(path_, record.line, "name '" + row.name + "' is already used on line " +
                                   std::to_string(earlier->second) + " (letter case is ignored)");
    names_[lower(row.name)] = record.line;

    for (const Core& core : cores())
      if (record.words[2] == core.name) row.core = &core;
    if (row.core == nullptr)
      fail(path_, record.line, "core '" + record.words[2] + "' is none of kesta, morva, pelka, zunda");

    const std::string& code_text = record.words[3];
    if (code_text.size() < 3 || code_text.size() > 6 || code_text.compare(0, 2, "0x") != 0 ||
        !mggen::parse_number(code_text, row.code))
      fail(path_, record.line, "code '" + code_text + "' must be 0x and 1 to 4 hex digits");
    if (row.code == 0) fail(path_, record.line, "code 0 is no processor-type code");
    auto other = codes_.find(row.code);
    if (other != codes_.end())
      fail(path_, record.line, "code " + hex(row.code) + " is already used on line " + std::to_string(other->second));
    codes_[row.code] = record.line;
    if (row.code < row.core->lowest_code || row.code > row.core->highest_code)
      fail(path_, record.line, "code " + hex(row.code) + " outside the " + row.core->name + " range " +
                                   hex(row.core->lowest_code) + " to " + hex(row.core->highest_code));

    row.ext = number(record, 4, "ext");
    if (row.ext > 1) fail(path_, record.line, "ext must be 0 or 1");
    if (row.ext == 1 && row.core->code != 4)
      fail(path_, record.line, "only zunda devices have the extended instruction set");

    row.rom = number(record, 5, "rom");
    row.pages = number(record, 6, "pages");
    row.ram = number(record, 7, "ram");
    row.banks = number(record, 8, "banks");
    row.gpr = number(record, 9, "gpr");
    const Core& core = *row.core;
    if (row.pages != divide_up(row.rom, core.locations_per_page))
      fail(path_, record.line, "pages must be rom " + hex(row.rom) + " divided by the page size " +
                                   hex(core.locations_per_page) + ", rounded up: " +
                                   std::to_string(divide_up(row.rom, core.locations_per_page)));
    if (row.banks != divide_up(row.ram, core.locations_per_bank))
      fail(path_, record.line, "banks must be ram " + hex(row.ram) + " divided by the bank size " +
                                   hex(core.locations_per_bank) + ", rounded up: " +
                                   std::to_string(divide_up(row.ram, core.locations_per_bank)));
    if (row.gpr >= core.locations_per_bank)
      fail(path_, record.line, "gpr " + hex(row.gpr) + " must lie inside the bank (below " +
                                   hex(core.locations_per_bank) + ")");

    for (size_t i = kFixedColumns; i < record.words.size(); ++i) {
      std::string key, value;
      if (!mggen::split_attribute(record.words[i], key, value))
        fail(path_, record.line, "extra column '" + record.words[i] + "' is not key=value");
      if (kKnownAttributes.count(key) == 0) fail(path_, record.line, "no generator reads the column '" + key + "'");
    }
    return row;
  }

  void check_core(const Core& core) const {
    std::set<int> ids;
    for (const auto& range : core.ids)
      for (int id = range.first; id <= range.second; ++id) ids.insert(id);
    int count = 0;
    uint32_t lowest = 0xFFFFFFFF, highest = 0;
    Geometry seen;
    for (const Row& row : rows_) {
      bool here = ids.count(row.id) != 0;
      if (here != (row.core == &core))
        fail(path_, row.line, "device " + std::to_string(row.id) + (here ? " must be a " : " cannot be a ") +
                                  core.name + " device");
      if (!here) continue;
      ++count;
      lowest = std::min(lowest, row.code);
      highest = std::max(highest, row.code);
      ++seen.rom[row.rom];
      ++seen.pages[row.pages];
      ++seen.ram[row.ram];
      ++seen.banks[row.banks];
      ++seen.gpr[row.gpr];
    }
    if (count != core.rows)
      fail(path_, 0, std::to_string(count) + " " + core.name + " rows; " + std::to_string(core.rows) + " expected");
    if (lowest != core.lowest_code || highest != core.highest_code)
      fail(path_, 0, std::string("the ") + core.name + " codes must run from " + hex(core.lowest_code) + " to " +
                         hex(core.highest_code) + "; they run from " + hex(lowest) + " to " + hex(highest));
    const Geometry& expected = expected_geometry().at(core.name);
    check_distribution(core, "rom", seen.rom, expected.rom);
    check_distribution(core, "pages", seen.pages, expected.pages);
    check_distribution(core, "ram", seen.ram, expected.ram);
    check_distribution(core, "banks", seen.banks, expected.banks);
    check_distribution(core, "gpr", seen.gpr, expected.gpr);
  }

  void check_distribution(const Core& core, const char* column, const Distribution& seen,
                          const Distribution& expected) const {
    std::set<uint32_t> values;
    for (const auto& entry : seen) values.insert(entry.first);
    for (const auto& entry : expected) values.insert(entry.first);
    for (uint32_t value : values) {
      auto s = seen.find(value);
      auto e = expected.find(value);
      int have = s == seen.end() ? 0 : s->second;
      int want = e == expected.end() ? 0 : e->second;
      if (have != want)
        fail(path_, 0, std::string(core.name) + " rows with " + column + " " + hex(value) + ": " +
                           std::to_string(have) + ", expected " + std::to_string(want));
    }
  }

  std::string path_;
  std::vector<Row> rows_;
  std::map<std::string, int> names_;
  std::map<uint32_t, int> codes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mg_gen_devices devices.txt device_table.cpp\n");
    return 2;
  }
  Generator generator(argv[1]);
  generator.read();
  generator.check_table();
  mggen::write_output(argv[2], generator.generate());
  return 0;
}
