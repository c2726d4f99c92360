// The device-table generator refuses a description that breaks a rule of
// the table, naming the line and the rule, and writes no output then. Each
// case edits one thing in a copy of the real devices.txt.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "generator_harness.h"

namespace {

using gentest::Lines;

// Runs the table generator on edited copies of the device description and checks what it accepts
// and refuses. An edit finds a row by its identifier, splits it at white space, replaces one
// column and joins it again. The harness then writes the edited lines to the test directory, runs
// the program and compares its status and message. An unedited copy must pass, or the refusals
// would prove nothing.
std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Index of the row of device `id`.
size_t row_index(const Lines& lines, int id) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> words = split(lines[i]);
    // Blank lines have no first word and are skipped. The whole word is compared, so identifier 1
    // does not match row 10.
    if (!words.empty() && words[0] == std::to_string(id)) return i;
  }
  ADD_FAILURE() << "no row " << id;
  return 0;
}

std::string column(const Lines& lines, int id, size_t col) { return split(lines[row_index(lines, id)])[col]; }

// Joins the words with two spaces, so the row's original spacing is lost. After the ID column is
// changed, the row can no longer be found under its old identifier.
void set_column(Lines& lines, int id, size_t col, const std::string& value) {
  size_t i = row_index(lines, id);
  std::vector<std::string> words = split(lines[i]);
  words[col] = value;
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : "  ") + w;
  lines[i] = joined;
}

// The values index the words of a row, so their order has to follow the columns of the
// description: in "9 KSTC04 kesta 0xD99D 0" the word at CODE is 0xD99D.
enum Column { ID, NAME, CORE, CODE, EXT, ROM, PAGES, RAM, BANKS, GPR };

class MgGenDevices : public gentest::GeneratorTest {
 protected:
  MgGenDevices() : GeneratorTest(MG_GEN_DEVICES, {"table.cpp"}) {}
};

TEST_F(MgGenDevices, TheShippedTableIsAccepted) {
  zvtest::RunResult result = generate(original());
  EXPECT_EQ(result.status, 0) << result.err;
  std::string table = zvtest::read_file(path("table.cpp"));
  EXPECT_NE(table.find("const DeviceRow device_rows[DEVICE_COUNT]"), std::string::npos);
  // The name is read from the description rather than written here, so renaming device 257 does
  // not break the test.
  EXPECT_NE(table.find("\"" + column(original(), 257, NAME) + "\""), std::string::npos);
}

TEST_F(MgGenDevices, BrokenRowsAreRefusedWithTheirRule) {
  // An edit has to break the rule it names before another rule stops the run, since the message is
  // matched. Limits are crossed by a single step where possible: KSTA0200X has 9 characters
  // against a limit of 8, and 0x20 is one past the last offset of a _Kesta bank. Turning one
  // 0x1000 row into 0x2000 leaves 6 of the expected 7.
  const std::vector<gentest::RefusalCase> cases = {
      {"same name in another case",
       [](Lines& l) {
         std::string name = column(l, 1, NAME);
         for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         set_column(l, 2, NAME, name);
       },
       "is already used on line"},
      {"name too long", [](Lines& l) { set_column(l, 3, NAME, "KSTA0200X"); }, "5 to 8 characters"},
      {"name with a dash", [](Lines& l) { set_column(l, 3, NAME, "KST-A02"); }, "letters and digits only"},
      {"identifier out of order", [](Lines& l) { set_column(l, 5, ID, "6"); }, "id 6 out of order"},
      {"unknown core", [](Lines& l) { set_column(l, 5, CORE, "zorva"); }, "core 'zorva'"},
      {"kesta row on a morva identifier", [](Lines& l) { set_column(l, 2, CORE, "morva"); },
       "device 2 cannot be a morva device"},
      {"code used twice", [](Lines& l) { set_column(l, 2, CODE, column(l, 3, CODE)); }, "is already used on line"},
      {"code 0", [](Lines& l) { set_column(l, 190, CODE, "0x0"); }, "code 0"},
      {"code outside its core's range", [](Lines& l) { set_column(l, 175, CODE, "0x0600"); },
       "outside the pelka range"},
      {"early device with another code", [](Lines& l) { set_column(l, 187, CODE, "0x8253"); },
       "device 187 must be the zunda device with code 0x8252"},
      {"extended mode on a morva row", [](Lines& l) { set_column(l, 1, EXT, "1"); }, "only zunda devices"},
      {"default device without extended mode", [](Lines& l) { set_column(l, 257, EXT, "0"); },
       "device 257 is the compilers' default"},
      {"pages that do not cover the program memory", [](Lines& l) { set_column(l, 321, PAGES, "3"); },
       "pages must be rom"},
      {"banks that do not cover the data memory", [](Lines& l) { set_column(l, 2, BANKS, "2"); },
       "banks must be ram"},
      {"first general-purpose offset outside the bank", [](Lines& l) { set_column(l, 2, GPR, "0x20"); },
       "must lie inside the bank"},
      {"a program size the core's counts do not allow", [](Lines& l) { set_column(l, 186, ROM, "0x2000"); },
       "zunda rows with rom 0x1000: 6, expected 7"},
      {"a row missing", [](Lines& l) { l.erase(l.begin() + static_cast<long>(row_index(l, 321))); },
       "320 device rows"},
      {"a column no generator reads", [](Lines& l) { l[row_index(l, 9)] += "  eeprom=0x40"; },
       "no generator reads the column 'eeprom'"},
      {"a record kind no generator reads", [](Lines& l) { l.push_back("setting WDT 0x01"); },
       "no generator reads records of kind 'setting'"},
      {"too few columns", [](Lines& l) { l[row_index(l, 9)] = "9 KSTC04 kesta 0xD99D 0"; }, "a device row has 10 columns"},
      {"not a number", [](Lines& l) { set_column(l, 9, RAM, "0x2G"); }, "column ram: '0x2G' is no number"},
  };
  // The cases share one directory, so a table.cpp written by any of them would also fail the ones
  // after it.
  expectRefused(cases, {"table.cpp"});
}

}  // namespace
