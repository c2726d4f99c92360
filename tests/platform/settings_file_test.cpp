// Settings files: reading with defaults, writing that keeps everything else,
// and whole-or-nothing saves.

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>

#include "platform/path.h"
#include "platform/settings_file.h"
#include "testsupport.h"

namespace {

using zvtest::TempDirTest;

// Runs read_setting, write_setting and SettingsFile from the platform layer against real files in
// the fixture's directory. The table tests share one path and remove or overwrite the file before
// each row, so no row depends on what an earlier one left. Files are prepared and compared as
// whole text through zvtest, so a change to an unrelated line or line ending shows too. The last
// test uses SettingsFile directly, since it has to look at the disk between set() and save().
class SettingsFileTest : public TempDirTest {
 protected:
  std::string File() { return path("Steloq.INI"); }
};

// The fallback "<default>" equals no value in the table, so an expected "" means the key was found
// with an empty value, not that it was missing.
struct ReadCase {
  const char* what;
  const char* content;  // nullptr: no file
  const char* section;
  const char* key;
  const char* expected;  // with the fallback "<default>"
};

TEST_F(SettingsFileTest, ReadsTheKeyOrTheDefault) {
  // A line is split at its first '=' and the blanks around both halves go: "  radix =  2 " yields
  // "2" for RADIX, while "/dA=1  /q" stays whole. Of duplicate sections or keys the first wins.
  const ReadCase cases[] = {
      {"missing file", nullptr, "harnexgui", "Radix", "<default>"},
      {"empty file", "", "harnexgui", "Radix", "<default>"},
      {"missing section", "[other]\nRadix=2\n", "harnexgui", "Radix", "<default>"},
      {"missing key", "[harnexgui]\nTabSize=4\n", "harnexgui", "Radix", "<default>"},
      {"present", "[harnexgui]\nRadix=2\n", "harnexgui", "Radix", "2"},
      {"names ignore case and blanks", "[ HarnexGUI ]\n  radix =  2 \n", "harnexgui", "RADIX", "2"},
      {"value case kept", "[harnexgui]\nListFile=on\n", "harnexgui", "ListFile", "on"},
      {"empty value is a value", "[harnexgui]\nSourceFile=\n", "harnexgui", "SourceFile", ""},
      {"value keeps its '=' and blanks inside", "[s]\nExtraOptions=/dA=1  /q\n", "s", "ExtraOptions", "/dA=1  /q"},
      {"key of another section", "[a]\nK=1\n[b]\nX=2\n", "b", "K", "<default>"},
      {"first of two sections", "[s]\nK=1\n[s]\nK=2\n", "s", "K", "1"},
      {"first of two keys", "[s]\nK=1\nK=2\n", "s", "K", "1"},
      {"comment is no key", "[s]\n;K=1\n# K=3\n", "s", "K", "<default>"},
      {"key before any section", "K=1\n[s]\n", "s", "K", "<default>"},
      {"CR LF lines", "[s]\r\nK=7\r\n", "s", "K", "7"},
      {"no final line break", "[s]\nK=7", "s", "K", "7"},
      {"heading without ']'", "[s\nK=5\n", "s", "K", "5"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The result is ignored because there is no file yet on the first row; rows with null content
    // need it gone.
    std::remove(File().c_str());
    if (c.content != nullptr) zvtest::write_file(File(), c.content);
    EXPECT_EQ(platform::read_setting(File(), c.section, c.key, "<default>"), c.expected);
  }
}

struct WriteCase {
  const char* what;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST_F(SettingsFileTest, WritingChangesOneKeyAndKeepsTheRest) {
  // A replaced line is written anew with the caller's spelling of the key and no blanks, so "
  // radix = 0 " becomes "Radix=2", but the heading found through HARNEXGUI keeps its own spelling.
  // Added lines take the file's line ending.
  const WriteCase cases[] = {
      {"creates the file", nullptr, "harnexgui", "Radix", "1", "[harnexgui]\nRadix=1\n"},
      {"adds the section at the end", "; settings\n[other]\nA=1\n", "harnexgui", "Radix", "1",
       "; settings\n[other]\nA=1\n[harnexgui]\nRadix=1\n"},
      {"adds the key at the end of its section, before the blank line", "[harnexgui]\nA=1\n\n[other]\nB=2\n",
       "harnexgui", "Radix", "3", "[harnexgui]\nA=1\nRadix=3\n\n[other]\nB=2\n"},
      {"replaces only its own line", "[x]\nRadix=9\n[harnexgui]\n; c\n  radix = 0 \nZ=1\n", "HARNEXGUI", "Radix",
       "2", "[x]\nRadix=9\n[harnexgui]\n; c\nRadix=2\nZ=1\n"},
      {"keeps CR LF", "[harnexgui]\r\nA=1\r\n", "harnexgui", "B", "2", "[harnexgui]\r\nA=1\r\nB=2\r\n"},
      {"empty value", "[s]\nK=1\n", "s", "K", "", "[s]\nK=\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(File().c_str());
    if (c.before != nullptr) zvtest::write_file(File(), c.before);
    EXPECT_TRUE(platform::write_setting(File(), c.section, c.key, c.value));
    EXPECT_EQ(zvtest::read_file(File()), c.after);
    // Reading back with a fallback proves that an empty value is stored as one and does not delete
    // the key.
    EXPECT_EQ(platform::read_setting(File(), c.section, c.key, "<default>"), c.value);
  }
}

TEST_F(SettingsFileTest, RefusesWhatWouldBreakTheFileAndLeavesItAsItWas) {
  const std::string before = "[s]\nK=1\n";
  // Each entry would read back as something else: "A=B" with value 1 would become key A holding
  // "B=1", ";K" a comment, "[K" a heading, and a line break in the value would start lines of its
  // own.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {"s", "K", "1\n[evil]\nX=1"}, {"s", "K", "1\r"}, {"s", "A=B", "1"}, {"s", "", "1"},
      {"s]x", "K", "1"},            {"", "K", "1"},    {"s", "[K", "1"}, {"s", ";K", "1"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.section) + "/" + r.key);
    zvtest::write_file(File(), before);
    EXPECT_FALSE(platform::write_setting(File(), r.section, r.key, r.value));
    EXPECT_EQ(zvtest::read_file(File()), before);
  }
}

TEST_F(SettingsFileTest, SavesWholeOrNotAtAll) {
  // Several keys set and saved once: all of them reach the file together,
  // and nothing but the file is left in the directory.
  platform::SettingsFile f(File());
  EXPECT_TRUE(f.set("harnexgui", "A", "1"));
  EXPECT_TRUE(f.set("harnexgui", "B", "2"));
  // set() changes only the object in memory; the disk is untouched until save().
  EXPECT_FALSE(zvtest::exists(File()));
  ASSERT_TRUE(f.save());
  EXPECT_EQ(zvtest::read_file(File()), "[harnexgui]\nA=1\nB=2\n");
  EXPECT_EQ(platform::list_directory(dir()), std::vector<std::string>{"Steloq.INI"});

  // Missing folders are made, for the user alone; a folder that cannot be
  // made (a file stands in its place) takes no file.
  platform::SettingsFile deep(path("new/sub/Steloq.INI"));
  deep.set("s", "K", "1");
  ASSERT_TRUE(deep.save());
  EXPECT_EQ(zvtest::read_file(path("new/sub/Steloq.INI")), "[s]\nK=1\n");
  // Both levels are checked, as each was newly made. Masking with perms::all drops the set-id and
  // sticky bits, which a directory may inherit from its parent.
  for (const char* folder : {"new", "new/sub"})
    EXPECT_EQ(std::filesystem::status(path(folder)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << folder;
  zvtest::write_file(path("plain"), "x");
  platform::SettingsFile nowhere(path("plain/dir/Steloq.INI"));
  nowhere.set("s", "K", "1");
  EXPECT_FALSE(nowhere.save());
  EXPECT_EQ(zvtest::read_file(path("plain")), "x");

  // A name that is there but cannot be read as a file is not replaced.
  std::filesystem::create_directory(path("taken"));
  platform::SettingsFile taken(path("taken"));
  // The constructor and get() do not report the unreadable name; the caller gets the fallback and
  // learns of the failure only from save().
  EXPECT_EQ(taken.get("s", "K", "d"), "d");
  taken.set("s", "K", "1");
  EXPECT_FALSE(taken.save());
  // The directory is empty, so a plain remove could have deleted it; it must still be there after
  // the refused save.
  EXPECT_TRUE(platform::is_directory(path("taken")));
}

}  // namespace
