// Build-time generator of the instruction tables: reads instructions.txt,
// checks the codes, the decoding rows, the operand layouts and the
// relocation columns of the four cores, and writes the instruction-type
// enumeration (inst_type.h) and the tables (inst_tables.cpp). A file that
// breaks a rule stops the build with the line and the rule it breaks.
//
//   mg_gen_instructions instructions.txt inst_type.h inst_tables.cpp

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LanguageToolShared/reloc_type.h"
#include "description.h"

namespace {

using mggen::fail;
using mggen::hex;

constexpr int kTypeCount = 106;
constexpr int kCoreTypeCount = 104;  // the mnemonics of the cores; then BANKSEL and PAGESEL

struct CoreFacts {
  const char* name;
  int code;
  unsigned width;
  int instructions;
  int extended_instructions;
  uint32_t valid_words;           // words some row matches, extended instructions included
  uint32_t valid_words_standard;  // the same without the extended instructions
};

const CoreFacts kCores[] = {
    {"morva", 1, 14, 37, 0, 16013, 16013},
    {"pelka", 2, 16, 61, 0, 63496, 63496},
    {"kesta", 3, 12, 33, 0, 4049, 4049},
    {"zunda", 4, 16, 90, 8, 65114, 64089},
};

struct Operand {
  int kind = 0;  // 0 none, 1 bits, 2 second word
  unsigned lo = 0, hi = 0;
};

struct Row {
  int line = 0;
  int type = 0;
  uint32_t mask = 0, value = 0;
  Operand operand[3];
  int reloc[3] = {-1, -1, -1};
  bool word2 = false;
  int word2_reloc = -1;
  int word2_arg = -1;
  int access = 0;
  bool extended = false;
};

struct Core {
  const CoreFacts* facts = nullptr;
  int line = 0;
  std::vector<Row> rows;
};

class Generator {
 public:
  explicit Generator(std::string path) : path_(std::move(path)) {}

  void read() {
    Core* current = nullptr;
    for (const mggen::Record& record : mggen::read_records(path_)) {
      const std::string& first = record.words[0];
      if (first == "type") {
        read_type(record);
      } else if (first == "core") {
        current = read_core(record);
      } else if (current == nullptr) {
        fail(path_, record.line, "'" + first + "' is neither a type nor a core line, and no core line came before");
      } else {
        current->rows.push_back(read_row(record, *current));
      }
    }
  }

  void check() const {
    if (static_cast<int>(names_.size()) != kTypeCount)
      fail(path_, 0, std::to_string(names_.size()) + " type lines; " + std::to_string(kTypeCount) + " expected");
    std::set<int> used;
    for (const CoreFacts& facts : kCores) {
      auto found = cores_.find(facts.code);
      if (found == cores_.end()) fail(path_, 0, std::string("no core line for ") + facts.name);
      check_core(found->second);
      for (const Row& row : found->second.rows) used.insert(row.type);
    }
    for (int type = 1; type <= kCoreTypeCount; ++type)
      if (used.count(type) == 0) fail(path_, 0, "no core has the instruction " + names_[static_cast<size_t>(type - 1)]);
  }

  std::string header() const {
    std::string out =
        "#pragma once\n"
        "// Generated from instructions.txt by mg_gen_instructions. Do not edit: change instructions.txt.\n"
        "// Instruction-type codes: every mnemonic of the four cores, then the\n"
        "// compiler's pseudo-instructions BANKSEL and PAGESEL.\n\n"
        "enum InstType : int {\n";
    for (int type = 1; type <= kTypeCount; ++type)
      out += "  " + names_[static_cast<size_t>(type - 1)] + " = " + std::to_string(type) + ",\n";
    out += "};\n\ninline constexpr int INST_TYPE_COUNT = " + std::to_string(kTypeCount) + ";\n";
    return out;
  }

  std::string tables() const {
    std::string out =
        "// Generated from instructions.txt by mg_gen_instructions. Do not edit: change instructions.txt.\n"
        "#include \"LanguageToolShared/inst_rows.h\"\n"
        "#include \"LanguageToolShared/reloc_type.h\"\n\n"
        "namespace {\n\n";
    for (const CoreFacts& facts : kCores) {
      const Core& core = cores_.at(facts.code);
      out += std::string("const InstRow ") + facts.name + "_rows[] = {\n";
      for (const Row& row : core.rows) {
        out += "    {" + names_[static_cast<size_t>(row.type - 1)] + ", " + hex(row.mask) + ", " + hex(row.value) + ", {";
        for (int i = 0; i < 3; ++i) {
          static const char* const kinds[] = {"OPERAND_NONE", "OPERAND_BITS", "OPERAND_SECOND_WORD"};
          out += std::string(i ? ", " : "") + "{" + kinds[row.operand[i].kind] + ", " +
                 std::to_string(row.operand[i].lo) + ", " + std::to_string(row.operand[i].hi) + "}";
        }
        out += "}, {" + reloc(row.reloc[0]) + ", " + reloc(row.reloc[1]) + ", " + reloc(row.reloc[2]) + "}, " +
               (row.word2 ? "1" : "0") + ", " + reloc(row.word2_reloc) + ", " + std::to_string(row.word2_arg) + ", " +
               std::to_string(row.access) + ", " + (row.extended ? "1" : "0") + "},\n";
      }
      out += "};\n\n";
      out += std::string("const int16_t ") + facts.name + "_row_of_type[INST_TYPE_COUNT + 1] = {";
      std::vector<int> index(kTypeCount + 1, -1);
      for (size_t i = 0; i < core.rows.size(); ++i) index[static_cast<size_t>(core.rows[i].type)] = static_cast<int>(i);
      for (size_t t = 0; t < index.size(); ++t) out += std::string(t % 16 == 0 ? "\n    " : " ") + std::to_string(index[t]) + ",";
      out += "\n};\n\n";
    }
    out += "}  // namespace\n\nconst char* const inst_type_names[INST_TYPE_COUNT + 1] = {\n    nullptr,";
    for (size_t t = 0; t < names_.size(); ++t) out += std::string(t % 8 == 0 ? "\n    " : " ") + "\"" + names_[t] + "\",";
    out += "\n};\n\nconst CoreTable core_tables[5] = {\n    {nullptr, 0, 0, nullptr},\n";
    for (const CoreFacts& facts : kCores)
      out += std::string("    {") + facts.name + "_rows, " + std::to_string(cores_.at(facts.code).rows.size()) + ", " +
             std::to_string(facts.width) + ", " + facts.name + "_row_of_type},\n";
    out += "};\n";
    return out;
  }

 private:
  static std::string reloc(int code) {
    return code < 0 ? std::string("-1") : std::string(reloc_type_name(code));
  }

  void read_type(const mggen::Record& record) {
    if (record.words.size() != 3) fail(path_, record.line, "a type line is: type CODE MNEMONIC");
    uint32_t code = 0;
    if (!mggen::parse_number(record.words[1], code) || code != names_.size() + 1)
      fail(path_, record.line, "type codes run from 1 without gaps; expected " + std::to_string(names_.size() + 1));
    const std::string& name = record.words[2];
    for (char c : name)
      if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)))
        fail(path_, record.line, "mnemonic '" + name + "' may hold upper-case letters and digits only");
    if (code <= static_cast<uint32_t>(kCoreTypeCount) && !names_.empty() && names_.back() >= name)
      fail(path_, record.line, "mnemonic '" + name + "' out of order: codes 1 to " + std::to_string(kCoreTypeCount) +
                                   " follow the ascending order of the mnemonics");
    if (code == kCoreTypeCount + 1 && name != "BANKSEL") fail(path_, record.line, "code 105 is BANKSEL");
    if (code == kCoreTypeCount + 2 && name != "PAGESEL") fail(path_, record.line, "code 106 is PAGESEL");
    if (code > kTypeCount) fail(path_, record.line, "there are " + std::to_string(kTypeCount) + " type codes");
    names_.push_back(name);
    codes_[name] = static_cast<int>(code);
  }

  Core* read_core(const mggen::Record& record) {
    if (record.words.size() != 4) fail(path_, record.line, "a core line is: core NAME CODE width=BITS");
    const CoreFacts* facts = nullptr;
    for (const CoreFacts& f : kCores)
      if (record.words[1] == f.name) facts = &f;
    if (facts == nullptr) fail(path_, record.line, "core '" + record.words[1] + "' is none of morva, pelka, kesta, zunda");
    uint32_t code = 0;
    if (!mggen::parse_number(record.words[2], code) || static_cast<int>(code) != facts->code)
      fail(path_, record.line, std::string("the instruction-set code of ") + facts->name + " is " + std::to_string(facts->code));
    if (record.words[3] != "width=" + std::to_string(facts->width))
      fail(path_, record.line, std::string(facts->name) + " words are " + std::to_string(facts->width) + " bits wide");
    if (cores_.count(facts->code) != 0) fail(path_, record.line, std::string("a second core line for ") + facts->name);
    Core& core = cores_[facts->code];
    core.facts = facts;
    core.line = record.line;
    return &core;
  }

  Operand read_operand(const mggen::Record& record, const std::string& text, unsigned width) const {
    Operand operand;
    if (text == "-") return operand;
    if (text == "w2") {
      operand.kind = 2;
      return operand;
    }
    std::string::size_type dash = text.find('-');
    uint32_t lo = 0, hi = 0;
    bool ok;
    if (dash == std::string::npos) {
      ok = mggen::parse_number(text, lo);
      hi = lo;
    } else {
      ok = mggen::parse_number(text.substr(0, dash), lo) && mggen::parse_number(text.substr(dash + 1), hi);
    }
    if (!ok || lo > hi || hi >= width)
      fail(path_, record.line, "operand '" + text + "' is not LO-HI, N, w2 or - within a " + std::to_string(width) +
                                   "-bit word");
    operand.kind = 1;
    operand.lo = lo;
    operand.hi = hi;
    return operand;
  }

  int read_reloc(const mggen::Record& record, const std::string& text) const {
    if (text == "-") return -1;
    for (int code = 1; code <= RELOCT_COUNT; ++code)
      if (text == reloc_type_name(code)) return code;
    fail(path_, record.line, "'" + text + "' is no relocation type");
  }

  Row read_row(const mggen::Record& record, const Core& core) const {
    const CoreFacts& facts = *core.facts;
    const std::vector<std::string>& w = record.words;
    if (w.size() < 5) fail(path_, record.line, "an instruction line is: MNEMONIC PATTERN OPERAND1 OPERAND2 OPERAND3 [attributes]");
    Row row;
    row.line = record.line;
    auto code = codes_.find(w[0]);
    if (code == codes_.end()) fail(path_, record.line, "'" + w[0] + "' has no type line");
    if (code->second > kCoreTypeCount) fail(path_, record.line, w[0] + " is a pseudo-instruction that no core has");
    row.type = code->second;
    for (const Row& other : core.rows)
      if (other.type == row.type)
        fail(path_, record.line, w[0] + " is already a " + facts.name + " instruction on line " + std::to_string(other.line));

    unsigned bits = 0;
    for (char c : w[1]) {
      if (c == '_') continue;
      if (c != '0' && c != '1' && c != 'x') fail(path_, record.line, "pattern '" + w[1] + "' may hold 0, 1, x and _ only");
      row.mask = (row.mask << 1) | (c == 'x' ? 0u : 1u);
      row.value = (row.value << 1) | (c == '1' ? 1u : 0u);
      ++bits;
    }
    if (bits != facts.width)
      fail(path_, record.line, "pattern '" + w[1] + "' has " + std::to_string(bits) + " bits; " + facts.name + " words have " +
                                   std::to_string(facts.width));

    uint32_t taken = row.mask;
    for (int i = 0; i < 3; ++i) {
      row.operand[i] = read_operand(record, w[static_cast<size_t>(2 + i)], facts.width);
      if (row.operand[i].kind == 1) {
        uint32_t field = ((1u << (row.operand[i].hi - row.operand[i].lo + 1)) - 1u) << row.operand[i].lo;
        if (field & taken)
          fail(path_, record.line, "operand " + std::to_string(i + 1) + " overlaps the opcode bits or another operand");
        taken |= field;
      }
    }

    bool zunda = facts.code == 4;
    for (size_t i = 5; i < w.size(); ++i) {
      std::string key, value;
      if (w[i] == "ext") {
        if (!zunda) fail(path_, record.line, "only zunda has extended instructions");
        row.extended = true;
        continue;
      }
      if (!mggen::split_attribute(w[i], key, value)) fail(path_, record.line, "attribute '" + w[i] + "' is not key=value or ext");
      if (key == "reloc1" || key == "reloc2" || key == "reloc3") {
        int n = key[5] - '1';
        if (row.operand[n].kind == 0) fail(path_, record.line, key + " names an operand the instruction does not have");
        row.reloc[n] = read_reloc(record, value);
      } else if (key == "word2") {
        if (!zunda) fail(path_, record.line, "only zunda has two-word instructions");
        row.word2 = true;
        row.word2_reloc = read_reloc(record, value);
      } else if (key == "word2arg") {
        uint32_t n = 0;
        if (!mggen::parse_number(value, n) || n > 3) fail(path_, record.line, "word2arg is 0 to 3");
        row.word2_arg = static_cast<int>(n);
      } else if (key == "access") {
        uint32_t n = 0;
        if (!mggen::parse_number(value, n) || n < 1 || n > 3 || row.operand[n - 1].kind != 1 ||
            row.operand[n - 1].lo != row.operand[n - 1].hi)
          fail(path_, record.line, "access names a one-bit operand");
        row.access = static_cast<int>(n);
      } else {
        fail(path_, record.line, "unknown attribute '" + key + "'");
      }
    }
    for (int i = 0; i < 3; ++i)
      if (row.operand[i].kind == 2 && !row.word2)
        fail(path_, record.line, "operand " + std::to_string(i + 1) + " is in a second word the instruction does not have");
    if (row.word2 && (row.word2_arg < 1 || row.operand[row.word2_arg - 1].kind == 0))
      fail(path_, record.line, "word2arg must name an operand of the two-word instruction");
    return row;
  }

  void check_core(const Core& core) const {
    const CoreFacts& facts = *core.facts;
    int extended = 0;
    for (const Row& row : core.rows) extended += row.extended ? 1 : 0;
    if (static_cast<int>(core.rows.size()) != facts.instructions || extended != facts.extended_instructions)
      fail(path_, core.line, std::string(facts.name) + " has " + std::to_string(facts.instructions) + " instructions (" +
                                 std::to_string(facts.extended_instructions) + " extended), the file " +
                                 std::to_string(core.rows.size()) + " (" + std::to_string(extended) + ")");
    std::vector<int> decoded(core.rows.size(), 0);
    uint32_t valid = 0, valid_standard = 0;
    for (uint32_t word = 0; word < (1u << facts.width); ++word) {
      for (size_t i = 0; i < core.rows.size(); ++i) {
        const Row& row = core.rows[i];
        if ((word & row.mask) != row.value) continue;
        ++decoded[i];
        ++valid;
        if (!row.extended) ++valid_standard;
        break;
      }
    }
    for (size_t i = 0; i < core.rows.size(); ++i)
      if (decoded[i] == 0) fail(path_, core.rows[i].line, "no word decodes as this row: rows above it cover its pattern");
    if (valid != facts.valid_words || valid_standard != facts.valid_words_standard)
      fail(path_, core.line, std::string(facts.name) + " rows decode " + std::to_string(valid) + " words (" +
                                 std::to_string(valid_standard) + " without extended instructions); expected " +
                                 std::to_string(facts.valid_words) + " (" + std::to_string(facts.valid_words_standard) + ")");
  }

  std::string path_;
  std::vector<std::string> names_;
  std::map<std::string, int> codes_;
  std::map<int, Core> cores_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mg_gen_instructions instructions.txt inst_type.h inst_tables.cpp\n");
    return 2;
  }
  Generator generator(argv[1]);
  generator.read();
  generator.check();
  mggen::write_output(argv[2], generator.header());
  mggen::write_output(argv[3], generator.tables());
  return 0;
}
