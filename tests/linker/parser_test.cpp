// The command-file reader and the name tests, through a client that records
// what it is handed. Faults end the program, so they are tested by running
// zorbind itself (cmdline_test.cpp).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "linker/Parser.h"
#include "testsupport.h"

namespace {

// Feeds command-file text to the parser and compares what it hands to its client, in order, as
// lines of text. Recorder turns each callback into one such line and accepts it, so parsing is
// never stopped by the client. CmdFileTest::read writes the text to t.lkr in the current
// directory, parses it with a fresh Parser and Recorder, and keeps the parser's search path and
// file list for tests that look at them. The name and comment helpers are static and are called
// directly.
class Recorder : public ParserClient {
 public:
  std::vector<std::string> items;

  bool AddMinHeapSize(uint32_t size, std::string&) override {
    return add("HEAP " + std::to_string(size));
  }
  bool AddMapFile(const std::string& f, std::string&) override { return add("MAP " + f); }
  bool AddOutputFile(const std::string& f, std::string&) override { return add("OUT " + f); }
  bool AddObjectFile(const std::string& f, std::string&) override { return add("OBJ " + f); }
  bool AddLibraryFile(const std::string& f, std::string&) override { return add("LIB " + f); }
  bool AddCodePage(const Memory& m, std::string&) override { return add("CODEPAGE " + show(m)); }
  bool AddDataBank(const Memory& m, std::string&) override { return add("DATABANK " + show(m)); }
  bool AddShareBank(const Memory& m, std::string&) override { return add("SHAREBANK " + show(m)); }
  bool AddAccessBank(const Memory& m, std::string&) override { return add("ACCESSBANK " + show(m)); }
  bool AddSectionDesc(const SectionDesc& d, std::string&) override {
    return add("SECTION " + d.getName() + " rom=" + d.getLoadMemory() + " ram=" + d.getRunMemory());
  }
  bool AddStackDesc(const StackDesc& d, std::string&) override {
    return add("STACK " + std::to_string(d.getSize()) + " ram=" + d.getRunMemory());
  }
  bool AddLibPath(const std::string& d, std::string&) override { return add("LIBPATH " + d); }
  // The flag's value is dropped; the item shows just that the call came.
  bool AddStrip(bool, std::string&) override { return add("STRIP"); }

 private:
  bool add(const std::string& item) {
    items.push_back(item);
    return true;
  }
  // Addresses come out in decimal, so 0x7FFF in a command file is expected as 32767. Protection
  // and fill appear only when set, which lets a missing suffix prove they are off.
  static std::string show(const Memory& m) {
    std::ostringstream out;
    out << m.getName() << " " << m.getPhysicalStart() << "-" << m.getPhysicalEnd()
        << (m.isProtected() ? " protected" : "") << (m.hasFill() ? " fill=" + m.getFill() : "");
    return out.str();
  }
};

// Reads command files in a private directory that is the current directory
// for the test, as the linker's search starts in ".".
class CmdFileTest : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    // The base class goes first, since dir() names the directory it sets up.
    TempDirTest::SetUp();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldDir_ = buf;
    ASSERT_EQ(chdir(dir().c_str()), 0);
  }
  void TearDown() override {
    // Leaves the test directory before the base class tears down, so the process does not stand in
    // it and the next test starts from the old directory.
    ASSERT_EQ(chdir(oldDir_.c_str()), 0);
    TempDirTest::TearDown();
  }
  // A relative name is parsed on purpose, which is why the fixture changes directory. Each call
  // replaces t.lkr and the two lists, so cases in a loop do not affect one another.
  std::vector<std::string> read(const std::string& text) {
    zvtest::write_file(path("t.lkr"), text);
    Parser parser;
    Recorder client;
    parser.parseCmdFile("t.lkr", client);
    // The lists belong to the local parser and must be copied out before it is destroyed.
    lkrPaths_ = parser.cLkrPaths;
    cmdFiles_ = parser.cCmdFiles;
    return client.items;
  }
  std::list<std::string> lkrPaths_, cmdFiles_;

 private:
  std::string oldDir_;
};

using Items = std::vector<std::string>;

// A hexadecimal FILL is padded to four digits, or to eight when four are too few: 0xFF becomes
// 0x00FF and 0x12345 becomes 0x00012345. A decimal fill such as 255 is passed on as written.
TEST_F(CmdFileTest, DirectivesAndTheirValues) {
  // Numbers are read leniently: a leading zero does not mean octal (010 is 10), reading stops at
  // the first character that does not belong (16K is 16), text without digits gives 0, and -1
  // wraps to 4294967295.
  struct Case {
    const char* line;
    Items items;
  } cases[] = {
      {"CODEPAGE NAME=page START=0x0 END=0x7FFF", {"CODEPAGE page 0-32767"}},
      {"CODEPAGE END=0X1F START=010 NAME=p PROTECTED", {"CODEPAGE p 10-31 protected"}},
      {"CODEPAGE NAME=a=b START=abc END=16K", {"CODEPAGE a=b 0-16"}},
      {"CODEPAGE NAME=p START=0 END=0 FILL=0xFF", {"CODEPAGE p 0-0 fill=0x00FF"}},
      {"CODEPAGE NAME=p START=0 END=0 FILL=0X123", {"CODEPAGE p 0-0 fill=0x0123"}},
      {"CODEPAGE NAME=p START=0 END=0 FILL=0x12345", {"CODEPAGE p 0-0 fill=0x00012345"}},
      {"CODEPAGE NAME=p START=0 END=0 FILL=255", {"CODEPAGE p 0-0 fill=255"}},
      {"DATABANK NAME=gpr0 START=0x80 END=0xFF", {"DATABANK gpr0 128-255"}},
      {"SHAREBANK NAME=s START=1 END=2 PROTECTED", {"SHAREBANK s 1-2 protected"}},
      {"ACCESSBANK NAME=acc START=0 END=0x5F", {"ACCESSBANK acc 0-95"}},
      {"SECTION NAME=.code ROM=page", {"SECTION .code rom=page ram="}},
      {"SECTION RAM=gpr NAME=x ROM=p", {"SECTION x rom=p ram=gpr"}},
      {"STACK SIZE=0x40", {"STACK 64 ram="}},
      {"STACK SIZE=-1 RAM=gpr0", {"STACK 4294967295 ram=gpr0"}},
      {"HEAP MINSIZE=0", {"HEAP 0"}},
      {"FILES a.o B.LIB \"with blank.o\"", {"OBJ a.o", "LIB B.LIB", "OBJ with blank.o"}},
      {"FILES a.o // b.o", {"OBJ a.o"}},
      {"FILES a.o \"b.o", {"OBJ a.o"}},  // an unclosed quote ends the list
      {"LIBPATH lib LKRPATH lkr FILES a.o", {"LIBPATH lib", "OBJ a.o"}},
      {"LIBPATH a;b;", {"LIBPATH a", "LIBPATH b"}},
      {"// comment only\n\n   \nHEAP MINSIZE=1", {"HEAP 1"}},
      {"HEAP MINSIZE=2\r\n", {"HEAP 2"}},
  };
  // Several directives may share a line. LKRPATH leaves no item because the parser keeps that path
  // itself, in cLkrPaths.
  for (const auto& c : cases) EXPECT_EQ(read(c.line), c.items) << c.line;
}

TEST_F(CmdFileTest, NulEndsTheContentOfItsLine) {
  // The length 42 is needed because the string constructor would otherwise stop at the NUL. The
  // rest of that line is dropped, but the line after the newline is still read.
  EXPECT_EQ(read(std::string("HEAP MINSIZE=3\0HEAP MINSIZE=4\nSTACK SIZE=1", 42)),
            (Items{"HEAP 3", "STACK 1 ram="}));
}

TEST_F(CmdFileTest, LkrPathEntriesAreKeptInOrder) {
  read("LKRPATH a;b/\nLKRPATH c");
  // A second LKRPATH appends to the first, and a trailing slash is kept as typed.
  EXPECT_EQ(lkrPaths_, (std::list<std::string>{"a", "b/", "c"}));
  EXPECT_EQ(cmdFiles_, (std::list<std::string>{"./t.lkr"}));
}

TEST_F(CmdFileTest, IncludedFilesAreReadDepthFirstAndFoundThroughLkrPath) {
  zvtest::write_file(path("inner.lkr"), "FILES inner.o\n");
  ASSERT_EQ(mkdir(path("more").c_str(), 0755), 0);
  zvtest::write_file(path("more/deep.lkr"), "FILES deep.o\nINCLUDE inner.lkr\n");
  // deep.lkr is not in ".", so it is found through more/, with no second slash added. The
  // inner.lkr it names is found in ".", and all included items come before last.o.
  EXPECT_EQ(read("FILES first.o\nLKRPATH more/\nINCLUDE deep.lkr\nFILES last.o"),
            (Items{"OBJ first.o", "OBJ deep.o", "OBJ inner.o", "OBJ last.o"}));
  EXPECT_EQ(cmdFiles_, (std::list<std::string>{"./t.lkr", "more/deep.lkr", "./inner.lkr"}));
}

TEST(ParserNames, FileKindsByExtension) {
  struct Case {
    const char* name;
    bool object, library, cmd;
  } cases[] = {
      {"x.o", true, false, false},     {"X.O", true, false, false},
      {".o", false, false, false},     {"dir\\.o", false, false, false},
      {"a.b.o", true, false, false},   {"LIB.LIB", false, true, false},
      {"x.lib", false, true, false},   {"d/.lib", false, false, false},
      {"A.LKR", false, false, true},   {"x.lk", false, false, false},
      {"noext", false, false, false},  {"", false, false, false},
  };
  // Case does not matter, but a name must stand before the extension once any directory part is
  // removed, with "/" or "\\" as separator. That is why ".o" and "d/.lib" are no kind at all.
  for (const auto& c : cases) {
    EXPECT_EQ(Parser::isObjectFile(c.name), c.object) << c.name;
    EXPECT_EQ(Parser::isLibraryFile(c.name), c.library) << c.name;
    EXPECT_EQ(Parser::isCmdFile(c.name), c.cmd) << c.name;
  }
  EXPECT_TRUE(Parser::isNum("0"));
  // isNum takes digits alone, so a sign is refused here even though STACK SIZE=-1 is read.
  EXPECT_FALSE(Parser::isNum("-1"));
  EXPECT_FALSE(Parser::isNum(""));
  EXPECT_FALSE(Parser::isFile("dir\\"));
  EXPECT_TRUE(Parser::isFile("dir\\x"));
}

TEST(ParserNames, CommentsRunFromTheFirstDoubleSlash) {
  std::string line = "FILES \"a//b.o\" c.o // x";
  // Quotes give no protection: the cut falls at the first "//", inside the quoted name, and takes
  // the closing quote and c.o with it.
  Parser::eatComments(line);
  EXPECT_EQ(line, "FILES \"a");
  std::string plain = "no comment";
  Parser::eatComments(plain);
  EXPECT_EQ(plain, "no comment");
}

}  // namespace
