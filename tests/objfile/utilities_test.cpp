// Byte buffers, file and directory names, section-address pairs and the
// string utilities.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "objfile/Data.h"
#include "objfile/DirInfo.h"
#include "objfile/FileInfo.h"
#include "objfile/UtMisc.h"
#include "objfile/scnaddr.h"
#include "testsupport.h"

namespace {

// Pins down exact results of the byte buffer, name splitting and string helpers, mostly against
// literal expected values. Buffer checks go through two helpers: one fills a buffer with the bytes
// 0, 1, 2 and so on, the other captures the printed form, so content and layout are compared
// together. Table-driven tests stream the input into the failure message, which tells which row
// broke.
Data counting(uint32_t n) {
  Data d(n);
  for (uint32_t i = 0; i < n; ++i) d.bytes()[i] = static_cast<uint8_t>(i);
  return d;
}

std::string dump(const Data& d) {
  std::ostringstream os;
  d.print(os);
  return os.str();
}

TEST(DataBuffer, HexDumpLines) {
  EXPECT_EQ(dump(Data()), "\n");
  EXPECT_EQ(dump(counting(5)), "00010203 04\n");
  // The space between four-byte groups is written only when more bytes follow. At 36 bytes it
  // therefore stands before the line break after byte 32, while at exactly 32 bytes there is
  // neither a trailing space nor a second line.
  EXPECT_EQ(dump(counting(36)),
            "00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 18191a1b 1c1d1e1f \n20212223\n");
  EXPECT_EQ(dump(counting(32)), "00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 18191a1b 1c1d1e1f\n");
}

TEST(DataBuffer, OwnershipAndAppend) {
  const uint8_t bytes[3] = {7, 8, 9};
  Data empty(0, nullptr);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.bytes(), nullptr);
  Data copy_of_empty(empty);
  EXPECT_EQ(copy_of_empty.bytes(), nullptr);

  Data a(3, bytes);
  Data b(a);
  b.bytes()[0] = 1;  // deep copy: a keeps its byte
  EXPECT_EQ(a.bytes()[0], 7);
  a = a;
  EXPECT_EQ(dump(a), "070809\n");
  a.append(empty);
  EXPECT_EQ(a.size(), 3u);
  a.append(a);  // appending itself doubles it
  EXPECT_EQ(dump(a), "07080907 0809\n");
  b = a;
  EXPECT_EQ(dump(b), dump(a));
  // Equal content at different addresses: assignment copies the bytes rather than sharing them.
  EXPECT_NE(b.bytes(), a.bytes());
  Data zeros(4);
  EXPECT_EQ(dump(zeros), "00000000\n");
  // The target starts with a null byte pointer, so appending has to work without any earlier
  // storage.
  empty.append(zeros);
  EXPECT_EQ(empty.size(), 4u);
}

// The split is at the last separator of either kind, then at the last dot of what remains. The
// full name is rejoined with '/' even when the path is empty, so "plain" gives "/plain", and a
// root path keeps its separator, so "/x.o" gives "//x.o".
TEST(FileNames, SplitAtEitherSeparator) {
  struct Case {
    const char* name;
    const char* path;
    const char* base;
    const char* ext;
    const char* full;
  } cases[] = {
      {"dir\\sub\\file.tar.gz", "dir\\sub", "file.tar", ".gz", "dir\\sub/file.tar.gz"},
      {"lib/x.o", "lib", "x", ".o", "lib/x.o"},
      {"a.b\\c", "a.b", "c", "", "a.b/c"},
      {".lib", "", "", ".lib", "/.lib"},
      {"plain", "", "plain", "", "/plain"},
      {"/abs/y.lkr", "/abs", "y", ".lkr", "/abs/y.lkr"},
      {"\\x.o", "\\", "x", ".o", "\\/x.o"},
      {"/x.o", "/", "x", ".o", "//x.o"},
      {"dir/", "dir", "", "", "dir/"},
  };
  for (const Case& c : cases) {
    FileInfo f(c.name);
    EXPECT_EQ(f.path(), c.path) << c.name;
    EXPECT_EQ(f.basename(), c.base) << c.name;
    EXPECT_EQ(f.ext(), c.ext) << c.name;
    EXPECT_EQ(f.name(), std::string(c.base) + c.ext) << c.name;
    EXPECT_EQ(f.fullName(), c.full) << c.name;
    EXPECT_EQ(f.hasPath(), *c.path != 0) << c.name;
    // Only the base name counts here: ".lib" has a non-empty name() but hasName() is false.
    EXPECT_EQ(f.hasName(), *c.base != 0) << c.name;
  }
}

class FileExistence : public zvtest::TempDirTest {};

TEST_F(FileExistence, ExistenceTests) {
  zvtest::write_file(path("there.o"), "x");
  std::string backslashed = dir();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');

  EXPECT_TRUE(FileInfo(path("there.o")).fileExists());
  EXPECT_TRUE(FileInfo(backslashed + "\\there.o").fileExists());
  EXPECT_TRUE(FileInfo(path("there.o")).pathExists());
  EXPECT_FALSE(FileInfo(path("absent.o")).fileExists());
  EXPECT_TRUE(FileInfo(path("absent.o")).pathExists());
  EXPECT_FALSE(FileInfo(path("nodir/there.o")).pathExists());
  // A bare name has an empty path, which counts as not existing; it does not stand for the current
  // directory.
  EXPECT_FALSE(FileInfo("there.o").pathExists());
  EXPECT_FALSE(FileInfo(path(".o")).fileExists());  // no base name: never looked up

  EXPECT_TRUE(DirInfo(dir()).dirExists());
  EXPECT_TRUE(DirInfo(backslashed).dirExists());
  EXPECT_FALSE(DirInfo(path("there.o")).dirExists());
  EXPECT_FALSE(DirInfo(path("nodir")).dirExists());
  EXPECT_EQ(DirInfo("x\\y").name(), "x\\y");

  std::ostringstream os;
  DirInfo(path("nodir")).print(os);
  EXPECT_EQ(os.str(), "name()='" + path("nodir") + "' \ndirExists()=0\n");
  os.str("");
  FileInfo(path("there.o")).print(os);
  EXPECT_EQ(os.str(), "path()='" + dir() + "' \nname()='there.o' \next()='.o' \nfullName()='" + path("there.o") +
                          "' \nhasName()=1\nhasPath()=1\npathExists()=1\nfileExists()=1\n");
}

TEST(StringUtilities, Numbers) {
  // Digits after an 'x' are read as hex and what precedes it is dropped, so "1x10" is 16. A
  // leading zero does not mean octal, reading stops at the first unusable character, "-1" wraps,
  // and values beyond 32 bits clamp to 4294967295.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"0x1F", 31},       {"0X1f", 31},           {"1x10", 16},         {"0x", 0},
      {"010", 10},        {"12abc", 12},          {"", 0},              {"abc", 0},
      {" 42", 42},        {"+7", 7},              {"-1", 4294967295u},  {"-2", 4294967294u},
      {"99999999999", 4294967295u}, {"0xFFFFFFFF", 4294967295u}, {"0x100000000", 4294967295u},
      {"4294967295", 4294967295u},  {"0x0x5", 5},  {"0xg", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(str2ul(c.text), c.value) << c.text;
}

TEST(StringUtilities, SplitQuoteAndBytes) {
  using V = std::vector<std::string>;
  // Empty fields before or between separators are kept, but nothing is added after a final
  // separator: "a," gives one field and ";" gives one empty field.
  EXPECT_EQ(split("a,,b", ','), (V{"a", "", "b"}));
  EXPECT_EQ(split(",a", ','), (V{"", "a"}));
  EXPECT_EQ(split("a,", ','), (V{"a"}));
  EXPECT_EQ(split("", ','), V{});
  EXPECT_EQ(split("a;b;", ';'), (V{"a", "b"}));
  EXPECT_EQ(split(";", ';'), (V{""}));
  EXPECT_EQ(split("0x10-0x20", '-'), (V{"0x10", "0x20"}));

  // Inner quotes are not escaped, and unquote drops every quote, so the two are not inverses.
  EXPECT_EQ(quote("a \"b\""), "\"a \"b\"\"");
  EXPECT_EQ(unquote("\"a\" \"b\""), "a b");

  EXPECT_EQ(swapBytes(0x11223344u), 0x44332211u);
  EXPECT_EQ(swapBytes(swapBytes(0xDEADBEEFu)), 0xDEADBEEFu);

  // The second argument is a byte count from 1 to 4 that selects the low bytes, padded to two
  // digits each; other counts give "<NaN>".
  EXPECT_EQ(hexPrint(0x1234, 1), "0x34");
  EXPECT_EQ(hexPrint(0x12345678, 2), "0x5678");
  EXPECT_EQ(hexPrint(0x12345678, 3), "0x345678");
  EXPECT_EQ(hexPrint(5, 4), "0x00000005");
  EXPECT_EQ(hexPrint(0xABCDEF01u, 4), "0xabcdef01");
  EXPECT_EQ(hexPrint(5, 0), "<NaN>");
  EXPECT_EQ(hexPrint(5, 5), "<NaN>");
  EXPECT_EQ(hexPrint(5, -1), "<NaN>");
}

TEST(StringUtilities, Tokens) {
  struct Case {
    const char* input;
    std::vector<std::pair<std::string, bool>> tokens;
  } cases[] = {
      {" \"ab cd\"ef ", {{"ab cdef", true}, {"", false}}},
      {"\"\" ", {{"", false}}},
      {"LIBPATH\t.\r\nFILES a.o", {{"LIBPATH", true}, {".", true}, {"FILES", true}, {"a.o", true}, {"", false}}},
      {"\"open quote", {{"open quote", false}}},
      {"", {{"", false}}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    for (const auto& [token, ok] : c.tokens) {
      // The preset value shows that the token is overwritten even when the call returns false.
      std::string t = "junk";
      EXPECT_EQ(extractToken(in, t), ok) << c.input;
      EXPECT_EQ(t, token) << c.input;
    }
  }
}

TEST(SectionAddresses, OrderByAddressOnly) {
  std::vector<ScnAddr> v{{"c", 0x300}, {"a", 0x100}, {"b", 0xFFFFFF00u}, {"d", 0x200}};
  // 0xFFFFFF00 sorts last only if addresses compare as unsigned.
  std::sort(v.begin(), v.end(), scnaddr_less);
  EXPECT_EQ(v[0].cName + v[1].cName + v[2].cName + v[3].cName, "adcb");
  std::sort(v.begin(), v.end(), scnaddr_greater);
  EXPECT_EQ(v[0].cName + v[1].cName + v[2].cName + v[3].cName, "bcda");
  // With equal addresses neither order holds, whatever the names; std::sort requires a comparison
  // that is false for equivalent elements.
  EXPECT_FALSE(scnaddr_less(ScnAddr("x", 5), ScnAddr("a", 5)));
  EXPECT_FALSE(scnaddr_greater(ScnAddr("x", 5), ScnAddr("a", 5)));
  ScnAddr none;
  EXPECT_EQ(none.cName, "");
  EXPECT_EQ(none.cAddress, 0u);
}

}  // namespace
