// End-to-end runs of the built zorarc on object files written with the
// object-file library: create, list, replace, delete and extract with their
// exact lines, byte-for-byte round trips, the command line, damaged input,
// unsafe member names and failed writes that leave the old library as it was.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "objfile/ArFile.h"
#include "objfile/Coff.h"
#include "coff_builder.h"
#include "objfile/CoffFile.h"
#include "objfile/Version.h"
#include "platform/path.h"
#include "testsupport.h"

namespace {

using zvtest::read_bytes;
using zvtest::RunResult;

constexpr uint32_t STAMP = 1000000000;  // the time stamp of every test object

// An object file with one code section of `bytes` and an external definition
// of `symbol` (none when empty); long symbol names go to the string table.
void writeObject(const std::string& path, const std::string& symbol, const std::vector<uint8_t>& bytes,
                 uint32_t stamp = STAMP) {
  zvtest::CoffBuilder builder;
  builder.headers(16);
  builder.coff().cFileHdr.f_timdat = stamp;
  builder.section(".code", STYP_TEXT, static_cast<uint32_t>(bytes.size()), 0, bytes);
  if (!symbol.empty()) builder.symbol(symbol, 0, 1, Coff::C_EXT);
  ASSERT_TRUE(builder.writeFile(path, false)) << path;
}

// One member header followed by `image`.
std::vector<uint8_t> member(const std::string& headerName, const std::vector<uint8_t>& image) {
  ar_hdr h;
  std::memset(h.ar_name, ' ', sizeof h.ar_name);
  std::memcpy(h.ar_name, headerName.data(), headerName.size());
  Archive::setDate(h, 0);
  Archive::setSize(h, static_cast<uint32_t>(image.size()));
  Archive::setMagic(h);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
  std::vector<uint8_t> out(p, p + sizeof h);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

std::vector<uint8_t> library(const std::vector<std::vector<uint8_t>>& members) {
  std::vector<uint8_t> out(ARMAG, ARMAG + SARMAG);
  for (const auto& m : members) out.insert(out.end(), m.begin(), m.end());
  return out;
}

std::string banner() { return std::string(Version::librarian()) + "\n" + Version::notice() + "\n\n"; }

const std::string TOTALS_OK = "Errors    : 0\n\n";
const std::string TOTALS_ONE = "Errors    : 1\n\n";

// The list line of a member, built field by field.
std::string listLine(const std::string& name, size_t size, uint32_t stamp = STAMP) {
  std::string quoted = "'" + name + "'";
  if (quoted.size() < 25) quoted += std::string(25 - quoted.size(), ' ');
  std::string sizeText = std::to_string(size);
  if (sizeText.size() < 6) sizeText += std::string(6 - sizeText.size(), ' ');
  std::time_t t = stamp;
  std::string date = std::ctime(&t);
  date.resize(date.find('\n'));
  return "Member: " + quoted + "  Size: " + sizeText + " Date: " + date + " \n";
}

class Zorarc : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    zvtest::TempDirTest::SetUp();
    ASSERT_EQ(0, ::mkdir(path("src").c_str(), 0777));
    writeObject(path("a.o"), "alpha", {1, 2, 3, 4});
    writeObject(path("src/b.o"), "a_rather_long_name", {5, 6});
    writeObject(path("c.o"), "", {7, 8, 9, 10, 11, 12});
  }
  RunResult zorarc(const std::vector<std::string>& args) { return run_tool("zorarc", args); }
  size_t sizeOf(const std::string& name) { return read_bytes(path(name)).size(); }
};

TEST_F(Zorarc, CreateListExtractRoundTrip) {
  RunResult created = zorarc({"/c", "lib.lib", "a.o", "src/b.o", "c.o"});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(created.out, banner() + TOTALS_OK);

  RunResult listed = zorarc({"/t", "lib.lib", "ignored.o"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, banner() + listLine("a.o", sizeOf("a.o")) + listLine("b.o", sizeOf("src/b.o")) +
                            listLine("c.o", sizeOf("c.o")) + TOTALS_OK);

  // Extracted into an empty directory, every member is the object it was made from.
  ASSERT_EQ(0, ::mkdir(path("out").c_str(), 0777));
  RunResult extracted = zvtest::run(zvtest::tool("zorarc"), {"/x", "../lib.lib"}, path("out"));
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(extracted.out, banner() + "Extracting member 'a.o'.\nExtracting member 'b.o'.\n"
                                      "Extracting member 'c.o'.\n" + TOTALS_OK);
  EXPECT_EQ(platform::list_directory(path("out")), (std::vector<std::string>{"a.o", "b.o", "c.o"}));
  EXPECT_EQ(read_bytes(path("out/a.o")), read_bytes(path("a.o")));
  EXPECT_EQ(read_bytes(path("out/b.o")), read_bytes(path("src/b.o")));
  EXPECT_EQ(read_bytes(path("out/c.o")), read_bytes(path("c.o")));

  // Named members come out in the order given, overwriting what is there.
  zvtest::write_file(path("out/c.o"), "stale");
  RunResult some = zvtest::run(zvtest::tool("zorarc"), {"/X", "../lib.lib", "c.o", "src/a.o"}, path("out"));
  EXPECT_EQ(some.status, 0);
  EXPECT_EQ(some.out, banner() + "Extracting member 'c.o'.\nExtracting member 'a.o'.\n" + TOTALS_OK);
  EXPECT_EQ(read_bytes(path("out/c.o")), read_bytes(path("c.o")));

  // Quiet mode does the work silently.
  ASSERT_EQ(0, ::mkdir(path("quiet").c_str(), 0777));
  RunResult quiet = zvtest::run(zvtest::tool("zorarc"), {"-Q", "-x", "../lib.lib", "b.o"}, path("quiet"));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(read_bytes(path("quiet/b.o")), read_bytes(path("src/b.o")));
  EXPECT_EQ(zorarc({"/t", "lib.lib", "/q"}).out, "");
}

TEST_F(Zorarc, ListShowsEachMembersNameSizeAndDate) {
  writeObject(path("m.o"), "", {1}, 86400 * 365);
  writeObject(path("M.o"), "", {1, 2, 3});
  const std::string longName = "a_member_name_longer_than_the_column.o";
  writeObject(path(longName), "", {});
  ASSERT_EQ(zorarc({"/c", "l.LIB", "m.o", "M.o", longName}).status, 0);
  RunResult r = zorarc({"-T", "l.LIB"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + listLine("m.o", sizeOf("m.o"), 86400 * 365) + listLine("M.o", sizeOf("M.o")) +
                       listLine(longName, sizeOf(longName)) + TOTALS_OK);

  ASSERT_EQ(zorarc({"/c", "empty.lib"}).status, 0);
  EXPECT_EQ(read_bytes(path("empty.lib")), std::vector<uint8_t>(ARMAG, ARMAG + SARMAG));
  RunResult none = zorarc({"/x", "empty.lib"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, banner() + TOTALS_OK);
}

TEST_F(Zorarc, ReplaceKeepsThePositionAndAppendsNewMembers) {
  ASSERT_EQ(zorarc({"/c", "lib.lib", "a.o", "src/b.o"}).status, 0);
  writeObject(path("b.o"), "beta", {0xEE, 0xFF, 0xEE});
  RunResult r = zorarc({"/r", "lib.lib", "c.o", "b.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + TOTALS_OK);
  EXPECT_EQ(zorarc({"/t", "lib.lib"}).out, banner() + listLine("a.o", sizeOf("a.o")) + listLine("b.o", sizeOf("b.o")) +
                                                listLine("c.o", sizeOf("c.o")) + TOTALS_OK);
  ASSERT_EQ(0, ::mkdir(path("out").c_str(), 0777));
  ASSERT_EQ(zvtest::run(zvtest::tool("zorarc"), {"/x", "../lib.lib", "b.o"}, path("out")).status, 0);
  EXPECT_EQ(read_bytes(path("out/b.o")), read_bytes(path("b.o")));

  // A member added again under a path is the same member.
  writeObject(path("src/c.o"), "gamma", {1});
  ASSERT_EQ(zorarc({"/r", "lib.lib", "src/c.o"}).status, 0);
  EXPECT_EQ(zorarc({"/t", "lib.lib"}).out, banner() + listLine("a.o", sizeOf("a.o")) + listLine("b.o", sizeOf("b.o")) +
                                                listLine("c.o", sizeOf("src/c.o")) + TOTALS_OK);
}

TEST_F(Zorarc, DeleteRemovesMembersOrChangesNothing) {
  ASSERT_EQ(zorarc({"/c", "lib.lib", "a.o", "src/b.o", "c.o"}).status, 0);
  const std::vector<uint8_t> before = read_bytes(path("lib.lib"));

  RunResult missing = zorarc({"/d", "lib.lib", "a.o", "zz.o", "A.o"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, banner() + "Error - 'zz.o' is not a member of library 'lib.lib'.\n" +
                             "Error - 'A.o' is not a member of library 'lib.lib'.\n" + "Errors    : 2\n\n");
  EXPECT_EQ(read_bytes(path("lib.lib")), before);

  RunResult twice = zorarc({"/d", "lib.lib", "c.o", "c.o"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(read_bytes(path("lib.lib")), before);

  RunResult ok = zorarc({"/d", "lib.lib", "src/b.o", "a.o"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, banner() + TOTALS_OK);
  EXPECT_EQ(zorarc({"/t", "lib.lib"}).out, banner() + listLine("c.o", sizeOf("c.o")) + TOTALS_OK);
}

TEST_F(Zorarc, CommandsThatFailLeaveTheLibraryAsItWas) {
  ASSERT_EQ(zorarc({"/c", "lib.lib", "a.o", "c.o"}).status, 0);
  const std::vector<uint8_t> before = read_bytes(path("lib.lib"));
  writeObject(path("dup.o"), "alpha", {1});
  std::vector<uint8_t> a = read_bytes(path("a.o"));
  zvtest::write_bytes(path("cut.o"), std::vector<uint8_t>(a.begin(), a.begin() + 50));
  zvtest::write_file(path("text.o"), "this is no object file at all\n");

  struct Case {
    std::vector<std::string> args;
    std::string messages;
  };
  const std::vector<Case> cases = {
      {{"/r", "lib.lib", "src/b.o", "nope.o"}, "Error - Could not open Coff file 'nope.o' for reading: No such file or directory.\n"},
      {{"/r", "lib.lib", "text.o"}, "Error - Coff file 'text.o' does not appear to be a valid COFF file.\n"},
      {{"/r", "lib.lib", "cut.o"}, "Error - Coff file 'cut.o' could not read string table length.\n"},
      {{"/r", "lib.lib", "dup.o"}, "Error - Symbol 'alpha' has multiple external definitions.\n"},
      {{"/c", "lib.lib", "src/b.o", "cut.o"}, "Error - Coff file 'cut.o' could not read string table length.\n"},
      {{"/c", "lib.lib", "a.o", "dup.o"}, "Error - Symbol 'alpha' has multiple external definitions.\n"},
      {{"/x", "lib.lib", "a.o", "b.o"}, "Error - 'b.o' is not a member of library 'lib.lib'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = zorarc(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() + c.messages + TOTALS_ONE);
    EXPECT_EQ(read_bytes(path("lib.lib")), before);
  }
  // Nothing new appeared: no library, no extracted member, no temporary file.
  EXPECT_EQ(platform::list_directory(dir()),
            (std::vector<std::string>{"a.o", "c.o", "cut.o", "dup.o", "lib.lib", "src", "text.o"}));
  RunResult fresh = zorarc({"/c", "new.lib", "a.o", "dup.o"});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_FALSE(zvtest::exists(path("new.lib")));
}

// A library whose members define one symbol twice is read all the same:
// listing and extracting report the duplicate, count it and still succeed.
TEST_F(Zorarc, ADuplicateDefinitionIsCountedWhenListingAndExtracting) {
  writeObject(path("dup.o"), "alpha", {9});
  zvtest::write_bytes(path("dup.lib"),
                      library({member("a.o/", read_bytes(path("a.o"))), member("d.o/", read_bytes(path("dup.o")))}));
  const std::string reported = banner() + "Error - Symbol 'alpha' has multiple external definitions.\n";
  ASSERT_EQ(0, ::mkdir(path("out").c_str(), 0777));
  struct Case {
    std::vector<std::string> args;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {{"/t", "../dup.lib"}, listLine("a.o", sizeOf("a.o")) + listLine("d.o", sizeOf("dup.o"))},
      {{"/x", "../dup.lib"}, "Extracting member 'a.o'.\nExtracting member 'd.o'.\n"},
      {{"/x", "../dup.lib", "d.o"}, "Extracting member 'd.o'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = zvtest::run(zvtest::tool("zorarc"), c.args, path("out"));
    EXPECT_EQ(r.status, 1);  // the totals count an error
    EXPECT_EQ(r.out, reported + c.lines + TOTALS_ONE);
  }
  EXPECT_EQ(read_bytes(path("out/a.o")), read_bytes(path("a.o")));
  EXPECT_EQ(read_bytes(path("out/d.o")), read_bytes(path("dup.o")));
}

TEST_F(Zorarc, DamagedLibrariesAreReported) {
  std::vector<uint8_t> a = read_bytes(path("a.o"));
  zvtest::write_file(path("junk.lib"), "this is not a library at all");
  zvtest::write_file(path("short.lib"), "!<ar");
  zvtest::write_bytes(path("cut.lib"), library({member("a.o/", std::vector<uint8_t>(a.begin(), a.end() - 10))}));
  zvtest::write_bytes(path("text.lib"), library({member("t.o/", std::vector<uint8_t>(100, 'x'))}));
  ASSERT_EQ(0, ::mkdir(path("dir.lib").c_str(), 0777));

  struct Case {
    const char* library;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"none.lib", "Error - Could not open library file 'none.lib' for reading: No such file or directory.\n"},
      {"junk.lib", "Error - File 'junk.lib' is not a valid library file.\n"},
      {"short.lib", "Error - Could not read archive magic string in library file 'short.lib'.\n"},
      {"dir.lib", "Error - Could not open library file 'dir.lib' for reading: Is a directory.\n"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"/t", "/x", "/d", "/r"}) {
      SCOPED_TRACE(std::string(command) + " " + c.library);
      RunResult r = zorarc({command, c.library, "a.o"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, banner() + c.message + TOTALS_ONE);
    }
  }
  // A damaged member: the reader says where, and the library is not read.
  for (const char* lib : {"cut.lib", "text.lib"}) {
    SCOPED_TRACE(lib);
    RunResult r = zorarc({"/x", lib});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string("in library file '") + lib + "'. \n"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(zvtest::exists(path("t.o")));
  EXPECT_EQ(read_bytes(path("a.o")), a);
}

TEST_F(Zorarc, StoredNamesNeverWriteOutsideTheCurrentDirectory) {
  std::vector<uint8_t> image = read_bytes(path("a.o"));
  std::vector<uint8_t> other = read_bytes(path("c.o"));
  ASSERT_EQ(0, ::mkdir(path("work").c_str(), 0777));
  zvtest::write_bytes(path("up.lib"), library({member("..\\evil.o/", image)}));
  zvtest::write_bytes(path("dots.lib"), library({member("../evil.o/", image)}));
  zvtest::write_bytes(path("abs.lib"), library({member("c.o/", image), member("/tmp/evil.o/", other)}));

  for (const char* lib : {"up.lib", "dots.lib", "abs.lib"}) {
    SCOPED_TRACE(lib);
    RunResult r = zvtest::run(zvtest::tool("zorarc"), {"/x", std::string("../") + lib}, path("work"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error - "), std::string::npos);
    EXPECT_EQ(r.out.find("Extracting"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(platform::list_directory(path("work")).empty());
  EXPECT_FALSE(zvtest::exists(path("evil.o")));
  RunResult abs = zvtest::run(zvtest::tool("zorarc"), {"/x", "../abs.lib"}, path("work"));
  EXPECT_EQ(abs.out, banner() + "Error - Member '' of library '../abs.lib' has no plain file name; nothing was extracted.\n" +
                         TOTALS_ONE);
}

TEST_F(Zorarc, CommandLine) {
  const std::string help =
      "Syntax:   zorarc [/q] /{ctdrxh} LIBRARY [MEMBER...]  \n"
      "  /q      : quiet mode                       \n"
      "  /c      : create library LIBRARY           \n"
      "  /t      : list library LIBRARY             \n"
      "  /d      : delete MEMBER from LIBRARY       \n"
      "  /r      : add or replace MEMBER in LIBRARY \n"
      "  /x      : extract MEMBER from LIBRARY      \n"
      "  /h, /?  : show this help screen            \n"
      "\n";
  const std::string noLibrary = "Error - library filename is required\n" + TOTALS_ONE;
  const std::string badMember = "Error - invalid object filename\n" + TOTALS_ONE;
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner, which quiet mode drops
    bool quiet;
  };
  const std::vector<Case> cases = {
      {{}, help, false},
      {{"/h"}, help, false},
      {{"-H", "/c", "x.lib"}, help, false},
      {{"/?"}, help, false},
      {{"-?"}, help, false},
      {{"lib.lib"}, help, false},
      {{"/q", "/z", "/c", "x.lib"}, help, true},
      {{"/q"}, "", true},
      {{"/Q", "-q"}, "", true},
      {{"/c"}, noLibrary, false},
      {{"/c", ""}, noLibrary, false},
      {{"/c", "x.lob"}, noLibrary, false},
      {{"/c", ".lib"}, noLibrary, false},
      {{"/c", "dir.lib\\.lib"}, noLibrary, false},
      {{"/t", "a.o"}, noLibrary, false},
      {{"/c", "x.lib", "a.obj"}, badMember, false},
      {{"/c", "x.lib", ".o"}, badMember, false},
      {{"/c", "x.lib", "a.o", ""}, badMember, false},
      {{"/c", "x.lib", "/t"}, badMember, false},
      {{"/c", "x.lib", "/q"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = zorarc(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, (c.quiet ? "" : banner()) + c.out);
  }
  EXPECT_FALSE(zvtest::exists(path("x.lib")));

  // The quiet pre-scan looks at the program name as well.
  RunResult named = zvtest::run("/bin/bash", {"-c", "exec -a -Q \"$0\" /c q.lib a.o", zvtest::tool("zorarc")}, dir());
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, "");
  EXPECT_TRUE(zvtest::exists(path("q.lib")));

  // Letter case of the switch and of the extensions does not matter, and a
  // library name is judged by its file name only.
  writeObject(path("X.O"), "xray", {1});
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/C", "L.LIB", "X.O"}, {"-c", "src/l.Lib", "X.O", "a.o"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = zorarc(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner() + TOTALS_OK);
  }
  EXPECT_EQ(zorarc({"/t", "src/l.Lib"}).out,
            banner() + listLine("X.O", sizeOf("X.O")) + listLine("a.o", sizeOf("a.o")) + TOTALS_OK);

  // A backslash separates directories too, in library and member names alike.
  ASSERT_EQ(zorarc({"/c", "src\\w.lib", "src\\b.o"}).status, 0);
  EXPECT_EQ(zorarc({"/t", "src/w.lib"}).out, banner() + listLine("b.o", sizeOf("src/b.o")) + TOTALS_OK);
  ASSERT_EQ(zorarc({"/r", "src\\w.lib", "a.o"}).status, 0);
  ASSERT_EQ(zorarc({"/d", "src\\w.lib", "src\\b.o"}).status, 0);
  EXPECT_EQ(zorarc({"/t", "src\\w.lib"}).out, banner() + listLine("a.o", sizeOf("a.o")) + TOTALS_OK);
}

// Writing a library that fails part-way leaves the old one as it was.
TEST_F(Zorarc, FailedWritesKeepTheOldLibrary) {
  ASSERT_EQ(zorarc({"/c", "lib.lib", "a.o"}).status, 0);
  const std::vector<uint8_t> before = read_bytes(path("lib.lib"));
  // Only zorarc runs under the limit; its status comes on standard error.
  const std::string limited = "trap '' XFSZ; { (ulimit -f 0; exec \"$0\" \"$@\"); echo $? >&2; } | cat";
  struct Case {
    std::vector<std::string> command;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The member being written is named with the library it goes into.
      {{"/r", "lib.lib", "c.o"},
       "Coff file 'a.o' could not write file header in library file 'lib.lib': File too large."},
      {{"/c", "lib.lib", "c.o"},
       "Coff file 'c.o' could not write file header in library file 'lib.lib': File too large."},
      // Only the magic string is left to write: it fails when it is flushed.
      {{"/d", "lib.lib", "a.o"}, "Could not write library file 'lib.lib': File too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.command));
    std::vector<std::string> args = {"-c", limited, zvtest::tool("zorarc")};
    args.insert(args.end(), c.command.begin(), c.command.end());
    RunResult r = zvtest::run("/bin/sh", args, dir());
    EXPECT_EQ(r.err, "1\n");
    EXPECT_EQ(r.out, banner() + "Error - " + c.message + "\n" + TOTALS_ONE);
    EXPECT_EQ(read_bytes(path("lib.lib")), before);
  }
  EXPECT_EQ(platform::list_directory(dir()), (std::vector<std::string>{"a.o", "c.o", "lib.lib", "src"}));
  RunResult nodir = zorarc({"/c", "nodir/x.lib", "a.o"});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_EQ(nodir.out, banner() + "Error - Could not open library file 'nodir/x.lib' for writing: No such file or directory.\n" + TOTALS_ONE);

  ASSERT_EQ(0, ::mkdir(path("out").c_str(), 0777));
  ASSERT_EQ(0, ::mkdir(path("out/a.o").c_str(), 0777));  // extraction cannot replace a directory
  RunResult blocked = zvtest::run(zvtest::tool("zorarc"), {"/x", "../lib.lib"}, path("out"));
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.out, banner() + "Extracting member 'a.o'.\nError - Could not open Coff file 'a.o' for writing: Is a directory.\n" +
                             TOTALS_ONE);
  EXPECT_EQ(platform::list_directory(path("out")), std::vector<std::string>{"a.o"});
}

}  // namespace

namespace {

// The byte stride of the cut points DamagedLibraryAtEveryCutPoint tries:
// ZV_CUT_STRIDE=1 tries every byte offset (a longer round).
size_t cutStride() {
  const char* text = std::getenv("ZV_CUT_STRIDE");
  const long stride = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return stride > 0 ? static_cast<size_t>(stride) : 29;
}

}  // namespace

// A library cut short anywhere but between two members is damaged: every
// command refuses it with the reader's message and status 1, writes nothing
// and leaves the library as it was. Cut between two members, it is a
// shorter library.
TEST_F(Zorarc, DamagedLibraryAtEveryCutPoint) {
  const std::vector<uint8_t> a = read_bytes(path("a.o"));
  const std::vector<uint8_t> c = read_bytes(path("c.o"));
  const std::vector<uint8_t> whole = library({member("a.o/", a), member("c.o/", c)});
  const size_t firstEnd = SARMAG + ARHDRSZ + a.size();  // the end of the first member
  std::vector<size_t> cuts;
  for (size_t at = 0; at < whole.size(); at += cutStride()) cuts.push_back(at);
  // The edges of each part: the magic, the headers and the images.
  for (size_t edge : {size_t{SARMAG}, size_t{SARMAG + ARHDRSZ}, firstEnd, firstEnd + ARHDRSZ, whole.size()}) {
    for (size_t at : {edge - 1, edge, edge + 1})
      if (at < whole.size()) cuts.push_back(at);
  }
  const std::vector<std::string> listing = platform::list_directory(dir());
  size_t runs = 0;
  for (size_t cut : cuts) {
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    zvtest::write_bytes(path("cut.lib"), bytes);
    std::vector<std::string> expectedFiles = listing;
    expectedFiles.push_back("cut.lib");
    std::sort(expectedFiles.begin(), expectedFiles.end());
    const bool boundary = cut == SARMAG || cut == firstEnd;
    for (const char* command : {"/t", "/x", "/r", "/d"}) {
      SCOPED_TRACE(std::string(command) + " at byte " + std::to_string(cut));
      std::vector<std::string> args = {command, "cut.lib"};
      if (std::string(command) == "/r") args.push_back("c.o");
      if (std::string(command) == "/d") args.push_back("a.o");
      if (boundary && std::string(command) != "/t") continue;  // a whole library, shorter
      RunResult r = zorarc(args);
      ++runs;
      if (boundary) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, banner() + (cut == firstEnd ? listLine("a.o", a.size()) : "") + TOTALS_OK);
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.out;
      const std::string reason =
          cut < SARMAG ? "Error - Could not read archive magic string in library file 'cut.lib'.\n"
                       : std::string("in library file 'cut.lib'. \n");
      EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(TOTALS_OK), std::string::npos) << r.out;  // the totals count the damage
      EXPECT_EQ(read_bytes(path("cut.lib")), bytes);
      EXPECT_EQ(platform::list_directory(dir()), expectedFiles);
    }
  }
  EXPECT_GE(runs, 100u);
  RecordProperty("runs", static_cast<int>(runs));
}

// Two members of one name cannot both be extracted into one file: the run
// writes nothing and says so. A named member is the first of its name.
TEST_F(Zorarc, ExtractingTwoMembersOfOneNameWritesNothing) {
  writeObject(path("dup.o"), "alpha", {9});
  const std::vector<uint8_t> a = read_bytes(path("a.o"));
  const std::vector<uint8_t> d = read_bytes(path("dup.o"));
  zvtest::write_bytes(path("twice.lib"), library({member("a.o/", a), member("c.o/", read_bytes(path("c.o"))),
                                                  member("a.o/", d)}));
  ASSERT_EQ(0, ::mkdir(path("out").c_str(), 0777));
  RunResult all = zvtest::run(zvtest::tool("zorarc"), {"/x", "../twice.lib"}, path("out"));
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out, banner() + "Error - Symbol 'alpha' has multiple external definitions.\n"
                                "Error - Library '../twice.lib' holds more than one member named 'a.o'; nothing was "
                                "extracted.\n" + "Errors    : 2\n\n");
  EXPECT_EQ(platform::list_directory(path("out")), std::vector<std::string>{});
  RunResult named = zvtest::run(zvtest::tool("zorarc"), {"/x", "../twice.lib", "a.o", "a.o"}, path("out"));
  EXPECT_EQ(named.status, 1);  // the duplicate symbol is counted
  EXPECT_EQ(read_bytes(path("out/a.o")), a);
}

// Each extracted member is checked against every file of the run: kept in
// a list, those files made extraction grow with the square of the members.
// The guard extracts kMembers members and kScale times as many, each size
// the least of two runs into an empty directory, and compares their CPU
// times, made in the same run, so that it does not hang on the machine's
// speed or load: sanitized, the extraction grew 2.8 to 3.8 times on a
// machine loaded three times over. It catches extraction whose time is
// dominated by a square; how long thousands of members take, and how that
// grows at larger sizes, bench/run.sh measures (case arx).
TEST_F(Zorarc, ThousandsOfMembersExtractInLinearTime) {
  constexpr int kMembers = 600, kScale = 4;
  writeObject(path("m.o"), "", {1, 2});
  const std::vector<uint8_t> image = read_bytes(path("m.o"));
  double seconds[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    const int n = round == 0 ? kMembers : kMembers * kScale;
    std::vector<std::vector<uint8_t>> members;
    for (int i = 0; i < n; ++i) members.push_back(member("m" + std::to_string(i) + ".o/", image));
    zvtest::write_bytes(path("many.lib"), library(members));
    int runs = 0;
    seconds[round] = zvtest::least_children_cpu_seconds([&] {
      const std::string into = path("x" + std::to_string(round) + std::to_string(runs++));
      ASSERT_EQ(0, ::mkdir(into.c_str(), 0777));
      RunResult r = zvtest::run(zvtest::tool("zorarc"), {"/q", "/x", "../many.lib"}, into);
      ASSERT_EQ(r.status, 0) << r.out;
      for (int i : {0, n / 2, n - 1})
        EXPECT_EQ(read_bytes(into + "/m" + std::to_string(i) + ".o"), image) << n << " members, " << i;
    });
  }
  EXPECT_LT(seconds[1], 2 * kScale * seconds[0])
      << kMembers << " members took " << seconds[0] << " s of CPU, " << kScale << " times as many " << seconds[1]
      << " s";
}

// `zorarc /x` stopped by each stop signal at points spread over the run
// (fractions of its measured length): hundreds of members, more than any
// fixed table of files to clean up would hold, each with an older file of
// its name beforehand (some of them links to a file elsewhere). Nothing of
// the run is left, the members are all older or all new (a stop while they
// are put in place puts the older ones back), links stay links, and the
// next run succeeds.
TEST_F(Zorarc, AnExtractStoppedBySignalLeavesAllOlderOrAllNew) {
  struct rlimit no_core {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const int n = 120;
  writeObject(path("m.o"), "", {1, 2});
  const std::vector<uint8_t> image = read_bytes(path("m.o"));
  std::vector<std::vector<uint8_t>> members;
  for (int i = 0; i < n; ++i) members.push_back(member("m" + std::to_string(i) + ".o/", image));
  ASSERT_EQ(0, ::mkdir(path("x").c_str(), 0777));
  ASSERT_EQ(0, ::mkdir(path("held").c_str(), 0777));
  zvtest::write_bytes(path("many.lib"), library(members));
  auto member_name = [](int i) { return "m" + std::to_string(i) + ".o"; };
  const std::vector<uint8_t> older = {'o', 'l', 'd', '\n'};
  auto reset = [&] {
    for (int i = 0; i < n; ++i) {
      const std::string at = path("x/" + member_name(i));
      ::unlink(at.c_str());
      if (i % 3 == 2) {
        zvtest::write_bytes(path("held/" + member_name(i)), older);
        ASSERT_EQ(0, ::symlink(("../held/" + member_name(i)).c_str(), at.c_str()));
      } else {
        zvtest::write_bytes(at, older);
      }
    }
  };
  auto leftovers = [&] {
    std::vector<std::string> left;
    for (const char* d : {"x", "held"})
      for (const std::string& f : platform::list_directory(path(d)))
        if (f.find(".tmp") != std::string::npos || f.find(".old") != std::string::npos) left.push_back(f);
    return left;
  };
  reset();
  const auto began = std::chrono::steady_clock::now();
  RunResult r = zvtest::run(zvtest::tool("zorarc"), {"/q", "/x", "../many.lib"}, path("x"));
  const double length = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_EQ(r.status, 0) << r.out;
  int stopped = 0;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int k = 0; k < 8; ++k) {
    const int sig = signals[k % 4];
    const double fraction = 0.15 + 0.9 * ((k * 5) % 8) / 7.0;
    SCOPED_TRACE(testing::Message() << "signal " << sig << " at " << fraction << " of " << length << " s");
    reset();
    const pid_t child = zvtest::start_program(zvtest::tool("zorarc"), {"/q", "/x", "../many.lib"}, path("x"), {},
                                              "", "/dev/null", "/dev/null", -1);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(fraction * length));
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
      ++stopped;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    int old_count = 0, new_count = 0;
    for (int i = 0; i < n; ++i) {
      const std::string at = path("x/" + member_name(i));
      struct stat st {};
      ASSERT_EQ(::lstat(at.c_str(), &st), 0) << i;
      EXPECT_EQ(S_ISLNK(st.st_mode), i % 3 == 2) << i;
      const std::vector<uint8_t> now = read_bytes(at);
      if (now == older) {
        ++old_count;
      } else {
        EXPECT_EQ(now, image) << i;
        ++new_count;
      }
    }
    EXPECT_TRUE(old_count == 0 || new_count == 0) << old_count << " older, " << new_count << " new";
    if (WIFEXITED(status)) {
      EXPECT_EQ(old_count, 0);
    }
  }
  RunResult again = zvtest::run(zvtest::tool("zorarc"), {"/q", "/x", "../many.lib"}, path("x"));
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_GT(stopped, 0);
}

// A library reached through a symbolic link is rewritten where the link
// leads: the link stays, its target changes.
TEST_F(Zorarc, ALibraryThroughALinkIsWrittenAtItsTarget) {
  ASSERT_EQ(0, ::mkdir(path("store").c_str(), 0777));
  ASSERT_EQ(zorarc({"/c", "store/real.lib", "a.o"}).status, 0);
  ASSERT_EQ(::symlink("store/real.lib", path("link.lib").c_str()), 0);
  ASSERT_EQ(::symlink("link.lib", path("chain.lib").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> members;
  };
  const std::vector<Case> cases = {
      {{"/r", "link.lib", "c.o"}, {"a.o", "c.o"}},
      {{"/d", "chain.lib", "a.o"}, {"c.o"}},
      {{"/c", "link.lib", "a.o", "src/b.o"}, {"a.o", "b.o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = zorarc(c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat st {};
    ASSERT_EQ(::lstat(path("link.lib").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(path("chain.lib").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::vector<Archive::MemberSummary> members;
    ASSERT_TRUE(Archive::summarize(path("store/real.lib"), members));
    std::vector<std::string> names;
    for (const auto& m : members) names.push_back(m.name);
    EXPECT_EQ(names, c.members);
  }
  EXPECT_EQ(platform::list_directory(path("store")), std::vector<std::string>{"real.lib"});
}

// Runs that change one library at once, as a parallel make starts them:
// each reads the library, changes it and renames a new file onto its name.
// Every run that ends with status 0 has its change in the library: eight
// runs adding a member each leave all eight; a delete beside an add leaves
// both changes; a listing beside them shows a whole library, the older or
// the newer. scripts/input_events.py (its library round) runs every kind of
// change, 2 and 8 at once, against every order of the runs.
TEST_F(Zorarc, RunsChangingOneLibraryAtOnceKeepEveryChange) {
  const int n = 8;
  for (int i = 0; i < n; ++i) {
    // Members large enough that reading and writing the library takes a while.
    writeObject(path("m" + std::to_string(i) + ".o"), "s" + std::to_string(i), std::vector<uint8_t>(20000, 7));
  }
  auto members = [&] {
    std::vector<std::string> names;
    const std::string text = zorarc({"/t", "lib.lib"}).out;
    for (size_t at = text.find("Member: '"); at != std::string::npos; at = text.find("Member: '", at + 1)) {
      const size_t from = at + 9;
      names.push_back(text.substr(from, text.find('\'', from) - from));
    }
    return names;
  };
  auto at_once = [&](const std::vector<std::vector<std::string>>& commands) {
    std::vector<pid_t> pids;
    for (const auto& args : commands)
      pids.push_back(zvtest::start_program(zvtest::tool("zorarc"), args, dir(), {}, "", "", "", -1));
    std::vector<int> statuses;
    for (pid_t pid : pids) {
      int status = -1;
      EXPECT_EQ(waitpid(pid, &status, 0), pid);
      statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
  };
  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(zorarc({"/c", "lib.lib", "a.o"}).status, 0);
    std::vector<std::vector<std::string>> adds;
    for (int i = 0; i < n; ++i) adds.push_back({"/q", "/r", "lib.lib", "m" + std::to_string(i) + ".o"});
    for (int status : at_once(adds)) EXPECT_EQ(status, 0);
    std::vector<std::string> all = {"a.o"};
    for (int i = 0; i < n; ++i) all.push_back("m" + std::to_string(i) + ".o");
    EXPECT_EQ(sorted(members()), all) << "round " << round;

    // A delete, an add and a listing at once.
    for (int status : at_once({{"/q", "/d", "lib.lib", "m3.o"}, {"/q", "/r", "lib.lib", "c.o"}, {"/q", "/t", "lib.lib"}}))
      EXPECT_EQ(status, 0);
    all.erase(std::find(all.begin(), all.end(), "m3.o"));
    all.push_back("c.o");
    EXPECT_EQ(sorted(members()), sorted(all)) << "round " << round;
  }
  for (const std::string& f : platform::list_directory(dir())) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}
