// The configuration-table generator refuses configuration records that
// break a rule, names the rule and writes no output then. Each case edits one
// line of a copy of the real devices.txt.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "generator_harness.h"

namespace {

using gentest::Lines;

// Splits on white space and joins the words again, so indentation, trailing blanks and aligned
// columns don't matter when matching: "  cfgval  ON   0x02" becomes "cfgval ON 0x02". A blank line
// gives an empty string.
std::string trimmed(const std::string& line) {
  std::istringstream in(line);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Index of the first line whose words, joined by one blank, start with `start`.
size_t find_line(const Lines& lines, const std::string& start, size_t from = 0) {
  // The search includes line `from` itself. The match is a plain prefix, so a blank at the end of
  // `start` closes the last word: "cfgset BOR " cannot match a BORV line, while "cfgset BOR"
  // could.
  for (size_t i = from; i < lines.size(); ++i)
    if (trimmed(lines[i]).rfind(start, 0) == 0) return i;
  // The failure is recorded but does not stop the caller, which goes on with index 0. The test has
  // failed by then, and the index is usable as long as `lines` is not empty.
  ADD_FAILURE() << "no line starts with " << start;
  return 0;
}

// Replaces the first line starting with `start` (after `after`, when given).
void replace(Lines& lines, const std::string& start, const std::string& by, const std::string& after = "") {
  // `after` picks out one of several equal lines: "cfgval ON 0x02" after "cfgset BOR" is the ON
  // value of BOR, not that of an earlier setting.
  size_t from = after.empty() ? 0 : find_line(lines, after);
  // The whole line is overwritten, so `by` must also bring the fields that stay the same, such as
  // the description. Putting a "#" line there drops a record without shifting the lines below it.
  lines[find_line(lines, start, from)] = by;
}

// Fixture that hands the harness the generator to run and its output names; the accepted run reads
// all three files back.
class MgGenConfig : public gentest::GeneratorTest {
 protected:
  MgGenConfig() : GeneratorTest(MG_GEN_CONFIG, {"c.cpp", "a.h", "a.cpp"}) {}
};

// The baseline for the refusals below: only because the unedited records pass can a refusal be put
// down to the edit.
TEST_F(MgGenConfig, TheShippedRecordsAreAccepted) {
  zvtest::RunResult result = generate(original());
  // Stops here on a failed run and shows the generator's error text, since the output files are
  // worth reading only after status 0.
  ASSERT_EQ(result.status, 0) << result.err;
  // One telling piece of text per file is enough here; the contents of the tables are checked in
  // config_info_test.cpp.
  EXPECT_NE(zvtest::read_file(path("c.cpp")).find("const ConfigRow config_rows[DEVICE_COUNT]"), std::string::npos);
  EXPECT_NE(zvtest::read_file(path("a.h")).find("FindConfigDevice"), std::string::npos);
  EXPECT_NE(zvtest::read_file(path("a.cpp")).find("#include \"a.h\""), std::string::npos);
}

// Each case holds a title, an edit and a part of the expected message. Edits without an `after`
// hit the first match in the file, so they depend on the order of its records. The numbers are
// chosen to break one rule narrowly: mask 0x24 adds bit 0x04, which another setting holds; bits
// 0x12 leave 0x10 outside mask 0x02; default 0x3D clears bit 0x02 of 0x3F; 89 characters are one
// above the limit of 88. Dropping one value from a table shared by four devices lowers the total
// from 9346 to 9342.
TEST_F(MgGenConfig, BrokenRecordsAreRefusedWithTheirRule) {
  // Device 186 opens the file's first table: CP at 0x300000, OSC and OSCS
  // at 0x300001, PWRT, BOR and BORV at 0x300002, ...
  const std::vector<gentest::RefusalCase> cases = {
      {"a record above every device row", [](Lines& l) { l.insert(l.begin(), "cfgbyte 0x300000 0xFF"); },
       "cfgbyte belongs to no device row above it"},
      {"a setting before its byte",
       [](Lines& l) { replace(l, "cfgbyte 0x300000 0xFF", "cfgset CP 0xFF Code Protection"); },
       "cfgset before the first cfgbyte of device ZNDB01"},
      {"masks overlapping", [](Lines& l) { replace(l, "cfgset OSCS 0x20", "cfgset OSCS 0x24 Osc. Switch Enable"); },
       "mask 0x24 overlaps another setting of the byte"},
      {"a zero mask", [](Lines& l) { replace(l, "cfgset OSCS 0x20", "cfgset OSCS 0x00 Osc. Switch Enable"); },
       "must be nonzero"},
      {"bits outside the mask", [](Lines& l) { replace(l, "cfgval ON 0x02", "cfgval ON 0x12 BOR on", "cfgset BOR"); },
       "bits 0x12 lie outside the mask 0x2"},
      {"two values with the same bits",
       [](Lines& l) { replace(l, "cfgval ON 0x02", "cfgval ON 0x00 BOR on", "cfgset BOR"); },
       "bits 0x0 name two values of setting BOR"},
      {"addresses not ascending", [](Lines& l) { replace(l, "cfgbyte 0x300001 0x27", "cfgbyte 0x300000 0x27"); },
       "address 0x300000 does not ascend"},
      {"the address that never holds a byte",
       [](Lines& l) { replace(l, "cfgbyte 0x300006 0x01", "cfgbyte 0x300007 0x01"); },
       "in the configuration space 0x300000-0x30000D"},
      {"a default that names no value",
       [](Lines& l) { replace(l, "cfgbyte 0x300003 0x3F", "cfgbyte 0x300003 0x3D"); },
       "default 0x3D selects no value of setting WDTEN"},
      {"a setting twice in a device", [](Lines& l) { replace(l, "cfgset BOR ", "cfgset PWRT 0x02 Brown-out Reset"); },
       "setting PWRT twice in one device"},
      {"a setting name not in use", [](Lines& l) { replace(l, "cfgset BOR ", "cfgset BOD 0x02 Brown-out Reset"); },
       "setting name 'BOD' is none of the setting names in use"},
      {"a lower-case value name", [](Lines& l) { replace(l, "cfgval ON 0x02", "cfgval on 0x02 BOR on", "cfgset BOR"); },
       "value name 'on'"},
      {"a setting description too long",
       [](Lines& l) { replace(l, "cfgset BOR ", "cfgset BOR 0x02 Brown-out Reset, with a description far too long"); },
       "setting description longer than 45 characters"},
      {"a value description too long",
       [](Lines& l) { replace(l, "cfgval ON 0x02", "cfgval ON 0x02 " + std::string(89, 'x'), "cfgset BOR"); },
       "value description longer than 88 characters"},
      {"a value name used twice in a setting",
       [](Lines& l) { replace(l, "cfgval ON 0x02", "cfgval OFF 0x02 BOR on", "cfgset BOR"); },
       "value OFF twice in setting BOR"},
      {"sharing the table of an unknown device", [](Lines& l) { replace(l, "cfglike ZNDB01", "cfglike ZNDZ99"); },
       "cfglike ZNDZ99: no earlier device row has that name"},
      {"sharing the table of a later device", [](Lines& l) { replace(l, "cfglike ZNDB01", "cfglike ZNDB04"); },
       "cfglike ZNDB04: no earlier device row has that name"},
      {"a device that needs a table without one", [](Lines& l) { replace(l, "cfglike ZNDB01", "# none"); },
       "device ZNDB02 needs configuration records"},
      {"a table for a device that has none",
       [](Lines& l) { l.insert(l.begin() + static_cast<long>(find_line(l, "229 ") + 1), "cfglike ZNDB01"); },
       "device ZNDQ01 has no configuration table"},
      {"a device for which the assembler takes only CONFIG, without a table",
       [](Lines& l) { l[find_line(l, "229 ")] += "  asm_config_only=1"; },
       "device ZNDQ01 takes only the CONFIG directive (asm_config_only=1) but has no table for it"},
      {"an extended device without the extension setting",
       [](Lines& l) { replace(l, "cfgset XINST", "cfgset WINEN 0x40 Watchdog Timer Enable Window"); },
       "has the extended instruction set but no setting XINST or ENHCPU"},
      {"a setting with a single value, its default",
       [](Lines& l) { replace(l, "cfgval ON 0x00 All program memory protected against read-out", "# dropped"); },
       "setting CP has 1 values; a setting has 2 to 16"},
      {"one value fewer than the family holds", [](Lines& l) { replace(l, "cfgval 42 0x04", "# dropped"); },
       "3241 settings and 9342 values over all tables"},  // four devices share the table
      {"a byte at the end of memory in the wrong place",
       [](Lines& l) { replace(l, "cfgbyte 0xFFF0 0xA1", "cfgbyte 0xFFE8 0xA1"); },
       "start at 0xFFF0, not 0xFFE8"},
      {"bytes just above a program memory of 0xFFF8 locations",
       [](Lines& l) {
         // Starting at the row of device 218 keeps the searches below from hitting the 0xFFF0
         // bytes of an earlier device.
         const size_t row = find_line(l, "218 ZNDJ01 ");
         // Moves all six bytes, 0xFFF0 to 0xFFF5, up by eight. They still ascend and keep their
         // spacing, so only their place is wrong: a memory of 0xFFF8 locations ends at 0xFFF7, and
         // its last eight start at 0xFFF0.
         for (int i = 0; i < 6; ++i) {
           // Lines already moved end in 8 to D and the search asks for 0 to 5, so a rewritten line
           // is not found again.
           const size_t at = find_line(l, "cfgbyte 0xFFF" + std::to_string(i), row);
           // Only the last address digit changes; the text from the last blank on, the default, is
           // kept. With i = 0, "cfgbyte 0xFFF0 0xA1" becomes "cfgbyte 0xFFF8 0xA1". This needs the
           // default to be the last thing on the line.
           l[at] = "cfgbyte 0xFFF" + std::string(1, "89ABCD"[i]) + l[at].substr(l[at].rfind(' '));
         }
       },
       "start at 0xFFF0, not 0xFFF8"},
      {"a default of more than a byte",
       [](Lines& l) { replace(l, "cfgbyte 0x300001 0x27", "cfgbyte 0x300001 0x127"); },
       "default 0x127 is more than a byte"},
      {"a mask that is no number", [](Lines& l) { replace(l, "cfgset OSCS 0x20", "cfgset OSCS 0x2G Osc"); },
       "mask '0x2G' is no number"},
  };
  expectRefused(cases, {"c.cpp", "a.h"});
}

}  // namespace
