/*
 * Pins the content of the diagnostic table against literal texts and the header's row count. The
 * tests walk message_table directly where order or completeness matters, and use find_message_def
 * where a single number is looked up. They only read the table, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "diagnostics/errdefs.h"

namespace {

TEST(MessageTable, RowsAreUniqueAndWithinTheTextLimit) {
  std::set<int> seen;
  for (const message_def& row : message_table) {
    EXPECT_TRUE(seen.insert(row.number).second) << row.number;
    ASSERT_NE(row.text, nullptr);
    EXPECT_LE(std::strlen(row.text), 101u) << row.number;
  }
  // The loop above visits the whole table, so this ties MESSAGE_TABLE_SZ to the real number of
  // rows; the index loop further down relies on it.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(MESSAGE_TABLE_SZ));
  EXPECT_EQ(message_table[0].number, 100);
  EXPECT_EQ(message_table[MESSAGE_TABLE_SZ - 1].number, 3003);
}

TEST(MessageTable, TextsAndHelpAsTheSystemPrintsThem) {
  struct Case {
    int number;
    const char* text;
  };
  // Texts are compared unformatted. Their conversions fix the argument types a caller must pass:
  // 1515 holds %ld and so needs a long.
  const Case cases[] = {
      {1000, "%s"},
      {1021, "unterminated comment"},
      {1024, "macro '%s' expects %d arguments, but only %d found"},
      {1033, "preprocessor can only input one file at a time"},
      {1099, "%s"},
      {1208, "\"#pragma interrupt\" detected inside function body"},
      {1515, "redefinition of case value %ld"},
      {2003, "_CONFIG_DECL macro has been deprecated; please utilize #pragma config"},
      {3003, "nosave= location '%s' is part of the minimal automatic, but will not be saved"},
  };
  for (const Case& c : cases) {
    const message_def* row = find_message_def(c.number);
    ASSERT_NE(row, nullptr) << c.number;
    EXPECT_STREQ(row->text, c.text) << c.number;
  }
  // Null help and empty help are distinct: these four rows have no help pointer, while 1000 has an
  // empty string.
  for (int none : {101, 151, 153, 154}) EXPECT_EQ(find_message_def(none)->help, nullptr) << none;
  EXPECT_STREQ(find_message_def(1000)->help, "");
  EXPECT_STREQ(find_message_def(1099)->help, "source code '#error' directive message");
  EXPECT_STREQ(find_message_def(1070)->help,
               "The COFF file format only allows 0xffff lines in a single section.  Reduce the number of "
               "lines in your source file.");
  for (const message_def& row : message_table) {
    if (row.number == 101 || row.number == 151 || row.number == 153 || row.number == 154) continue;
    EXPECT_NE(row.help, nullptr) << row.number;
  }
  EXPECT_EQ(find_message_def(999), nullptr);
}

TEST(MessageTable, ListingOrderIsTheTableOrder) {
  // 1159 sits between 1114 and 1115, not in numeric order.
  int at1114 = -1, at1159 = -1, at1115 = -1;
  // Starting at -1 makes a missing 1159 or 1115 fail below, since the expected index is then at
  // least 0.
  for (int i = 0; i < MESSAGE_TABLE_SZ; ++i) {
    if (message_table[i].number == 1114) at1114 = i;
    if (message_table[i].number == 1159) at1159 = i;
    if (message_table[i].number == 1115) at1115 = i;
  }
  EXPECT_EQ(at1159, at1114 + 1);
  EXPECT_EQ(at1115, at1159 + 1);
}

TEST(MessageTable, EveryPreprocessorNumberIsPresent) {
  for (int n : {1000, 1002, 1016, 1099, 1103, 1104, 1135, 1136, 1137, 1138, 1139, 1140, 1500, 2003}) {
    EXPECT_NE(find_message_def(n), nullptr) << n;
  }
  for (int n = 1020; n <= 1042; ++n) EXPECT_NE(find_message_def(n), nullptr) << n;
}

}  // namespace
