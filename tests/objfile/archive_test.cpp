// Library files: member headers, round trips of several members, the symbol
// index, duplicate definitions and damaged libraries.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "coff_builder.h"
#include "objfile/ArFile.h"
#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "platform/path.h"
#include "testsupport.h"

using objtest::CaptureStdout;
using objtest::image_of;

namespace {

// Writes libraries from small objects and reads them back, comparing exact bytes, member names,
// the symbol index and the printed text. Most tests build Coff members, call preWrite on each,
// then makeSymbols and write, and finally read the file through Archive::make. Archive::summarize
// must agree with that full read on good and damaged files alike. Printed errors are part of the
// contract, so the calls run while standard output is captured. Header fields are compared as
// fixed-width strings because they hold NULs and padding.
std::string field(const char* f, size_t n) { return std::string(f, n); }

TEST(ArchiveHeader, FieldsHaveTheirLayout) {
  ar_hdr h;
  // Filling the header with 0x55 first shows that each setter writes its whole field: leftover
  // bytes would fail the full-width comparisons below.
  std::memset(&h, 0x55, sizeof h);
  Archive::setName(h, "abc.o");
  Archive::setDate(h, 1700000000);
  Archive::setSize(h, 126);
  Archive::setMagic(h);
  // The name ends with "/" and is padded with spaces: 6 + 250 = 256. The date and size fields are
  // padded with NULs instead.
  EXPECT_EQ(field(h.ar_name, 256), "abc.o/" + std::string(250, ' '));
  EXPECT_EQ(field(h.ar_date, 12), std::string("1700000000l\0", 12));
  EXPECT_EQ(field(h.ar_size, 10), std::string("126l\0\0\0\0\0\0", 10));
  EXPECT_EQ(h.ar_fmag[0], 0x60);
  EXPECT_EQ(h.ar_fmag[1], 0x0A);
  EXPECT_EQ(Archive::getName(h), "abc.o");
  EXPECT_EQ(Archive::getDate(h), 1700000000u);
  EXPECT_EQ(Archive::getSize(h), 126u);

  Archive::setSize(h, 123456789);  // nine digits: the "l" is cut off
  // Nine digits and the closing NUL use all ten bytes. getSize must therefore not depend on
  // finding the "l".
  EXPECT_EQ(field(h.ar_size, 10), std::string("123456789\0", 10));
  // The date is printed as unsigned, so -1 becomes 4294967295. Those ten digits, the "l" and a NUL
  // exactly fill the twelve bytes.
  Archive::setDate(h, -1);
  EXPECT_EQ(field(h.ar_date, 12), std::string("4294967295l\0", 12));

  // A long name is cut to 255 characters so that the closing "/" still has a byte.
  std::string longName(300, 'n');
  Archive::setName(h, longName);
  EXPECT_EQ(field(h.ar_name, 256), std::string(255, 'n') + "/");
  EXPECT_EQ(Archive::getName(h), std::string(255, 'n'));

  std::memset(h.ar_name, 'z', sizeof h.ar_name);  // no "/" and no NUL: all 256 bytes
  EXPECT_EQ(Archive::getName(h), std::string(256, 'z'));
  // Reading stops at the first "/", so a name stored with a directory in front would lose its real
  // part. This is why write stores base names.
  std::memcpy(h.ar_name, "dir/x.o/", 8);
  EXPECT_EQ(Archive::getName(h), "dir");
}

class ArchiveFiles : public zvtest::TempDirTest {
 protected:
  // Reads a library; `out` gets what was printed.
  std::unique_ptr<Archive> read(const std::string& name, std::string& out) {
    // The capture lasts for the read alone, and its text is taken before it ends, so messages go
    // to `out` and not to the test log.
    CaptureStdout capture;
    std::unique_ptr<Archive> a = Archive::make(name);
    out = capture.text();
    return a;
  }
  // The raw bytes of one member header with date 0, for putting libraries together by hand. `size`
  // is taken as given and not checked against any body.
  std::vector<uint8_t> header(const std::string& name, uint32_t size) {
    ar_hdr h;
    Archive::setName(h, name);
    Archive::setDate(h, 0);
    Archive::setSize(h, size);
    Archive::setMagic(h);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
    return std::vector<uint8_t>(p, p + sizeof h);
  }
  // Summarises a library; `out` gets what was printed.
  bool summarize(const std::string& name, std::vector<Archive::MemberSummary>& members, std::string& out) {
    CaptureStdout capture;
    bool ok = Archive::summarize(name, members);
    out = capture.text();
    return ok;
  }
};

// Five bytes of code make the member's length odd. Common ar files pad such members to an even
// offset; this object shows that none is added here.
Coff odd_object(const std::string& name) {
  Coff c = objtest::simple_object(name, "odd_main");
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  c.cRawData[".code"] = Data(5, five);
  return c;
}

TEST_F(ArchiveFiles, SeveralMembersRoundTrip) {
  Archive lib;
  lib.cName = path("three.lib");
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::rich_object("sub/dir/rich.o", "r_")));
  lib.cCoff.push_back(std::make_unique<Coff>(odd_object("odd.o")));
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("b\\win.o", "b_main")));
  for (auto& m : lib.cCoff) m->preWrite();
  ASSERT_TRUE(lib.makeSymbols());
  ASSERT_TRUE(lib.write());

  // Byte layout: magic, then per member its header and its image, no padding.
  std::vector<uint8_t> bytes = zvtest::read_bytes(lib.cName);
  std::vector<uint8_t> expected(ARMAG, ARMAG + SARMAG);
  // Directory parts are dropped at "/" and at "\\", so sub/dir/rich.o is stored as rich.o and
  // b\win.o as win.o.
  const char* stored[] = {"rich.o", "odd.o", "win.o"};
  for (size_t i = 0; i < 3; ++i) {
    Coff& m = *lib.cCoff[i];
    std::vector<uint8_t> image = image_of(m);
    ASSERT_EQ(image.size(), m.size());
    ar_hdr h;
    Archive::setName(h, stored[i]);
    // The header's date is the object's own time stamp, not the time of writing, so the same
    // members give the same bytes.
    Archive::setDate(h, static_cast<int32_t>(m.cFileHdr.f_timdat));
    Archive::setSize(h, m.size());
    Archive::setMagic(h);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
    expected.insert(expected.end(), p, p + sizeof h);
    expected.insert(expected.end(), image.begin(), image.end());
  }
  // Makes sure the layout check really covers an odd member; with even lengths alone, padding
  // could go unnoticed.
  EXPECT_EQ(lib.cCoff[1]->size() % 2, 1u);
  EXPECT_EQ(bytes, expected);

  std::string out;
  std::unique_ptr<Archive> back = read(lib.cName, out);
  ASSERT_TRUE(back);
  EXPECT_EQ(out, "");
  ASSERT_EQ(back->cCoff.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back->cCoff[i]->cName, stored[i]);
    EXPECT_EQ(image_of(*back->cCoff[i]), image_of(*lib.cCoff[i])) << i;
  }

  // The index holds external definitions only, each naming its member.
  std::vector<std::string> keys;
  // cSymbols maps each name to a pointer to its member and is walked in name order, where "_"
  // sorts before "a": r__main precedes r_a_long_symbol_name.
  for (const auto& [name, member] : back->cSymbols) keys.push_back(name + "->" + member->cName);
  EXPECT_EQ(keys, (std::vector<std::string>{"b_main->win.o", "odd_main->odd.o", "r__main->rich.o",
                                            "r_a_long_symbol_name->rich.o", "r_var->rich.o"}));
  for (const char* absent : {"_extern", "local", ".file", ".code", "arr", "tag", "nothing"}) {
    EXPECT_FALSE(back->hasExtDefinition(absent)) << absent;
    EXPECT_FALSE(back->getCoff(absent)) << absent;
  }
  std::unique_ptr<Coff> member = back->getCoff("r_a_long_symbol_name");
  ASSERT_TRUE(member);
  EXPECT_EQ(member->cName, "rich.o");
  // getCoff hands out a new object with equal contents, so a caller may change or free it without
  // touching the library.
  EXPECT_NE(member.get(), back->cCoff[0].get());
  EXPECT_EQ(image_of(*member), image_of(*back->cCoff[0]));
  member.reset();  // the copy is the caller's; the archive keeps its own member
  EXPECT_TRUE(back->getCoff("r__main"));

  // write goes to the path in cName, so changing it saves to a new file. Equal bytes show that
  // reading loses nothing that writing needs.
  back->cName = path("again.lib");
  ASSERT_TRUE(back->write());
  EXPECT_EQ(zvtest::read_bytes(path("again.lib")), bytes);

  Archive copy(*back);
  ASSERT_EQ(copy.cCoff.size(), 3u);
  EXPECT_NE(copy.cCoff[0].get(), back->cCoff[0].get());
  // The index holds plain pointers, so a copied archive must point at its own members. Pointers
  // into the source would dangle once that archive is destroyed.
  EXPECT_EQ(copy.cSymbols.at("b_main"), copy.cCoff[2].get());
}

// The summary reads only headers, yet gives every member the name, length
// and time stamp that reading the whole library gives: members with symbols,
// relocations and line numbers, with an odd length, and without symbols
// (whose string table follows the last area the section headers describe).
TEST_F(ArchiveFiles, SummaryAgreesWithTheWholeRead) {
  Archive lib;
  lib.cName = path("four.lib");
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::rich_object("rich.o", "r_")));
  lib.cCoff.push_back(std::make_unique<Coff>(odd_object("odd.o")));
  Coff bare = odd_object("bare.o");
  // The symbols and their aux kinds are cleared together, before preWrite, so the object is laid
  // out as one without symbols.
  bare.cSymTbl.clear();
  bare.cAuxKinds.clear();
  lib.cCoff.push_back(std::make_unique<Coff>(bare));
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("simple.o", "s_main")));
  for (auto& m : lib.cCoff) m->preWrite();
  // A distinct stamp on the last member, so that a summary giving one fixed value or another
  // member's stamp would fail the final check.
  lib.cCoff[3]->cFileHdr.f_timdat = 1234567890;
  ASSERT_TRUE(lib.makeSymbols());
  ASSERT_TRUE(lib.write());

  std::string out;
  std::unique_ptr<Archive> whole = read(lib.cName, out);
  ASSERT_TRUE(whole);
  std::vector<Archive::MemberSummary> members;
  // `out` is overwritten by this call, so the check after it concerns the summary's messages, not
  // those of the full read.
  ASSERT_TRUE(summarize(lib.cName, members, out));
  EXPECT_EQ(out, "");
  ASSERT_EQ(members.size(), whole->cCoff.size());
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(members[i].name, whole->cCoff[i]->cName);
    EXPECT_EQ(members[i].size, whole->cCoff[i]->size());
    EXPECT_EQ(members[i].timeStamp, whole->cCoff[i]->cFileHdr.f_timdat);
  }
  EXPECT_EQ(members[3].timeStamp, 1234567890u);
}

TEST_F(ArchiveFiles, DuplicateDefinitionsAreReportedAndFirstWins) {
  Archive lib;
  lib.cName = path("dup.lib");
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("first.o", "twice")));
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("second.o", "twice")));
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("third.o", "twice")));
  for (auto& m : lib.cCoff) m->preWrite();
  {
    CaptureStdout capture;
    // The error count is shared by the whole program and may already be above zero, so the test
    // measures the increase.
    int errors = Error::errors();
    // Three definitions give two errors, since the first one is accepted and each later one is
    // reported. The result is false, but the first definition stays in the index.
    EXPECT_FALSE(lib.makeSymbols());
    EXPECT_EQ(capture.text(),
              "Error - Symbol 'twice' has multiple external definitions.\n"
              "Error - Symbol 'twice' has multiple external definitions.\n");
    EXPECT_EQ(Error::errors(), errors + 2);
  }
  // Duplicates do not stop the library from being written.
  ASSERT_TRUE(lib.write());

  // Reading such a library reports the duplicates and still gives it.
  std::string out;
  // Reading builds the index again, so the same two errors return. They are reports here, not a
  // failed read.
  std::unique_ptr<Archive> back = read(lib.cName, out);
  ASSERT_TRUE(back);
  EXPECT_EQ(out,
            "Error - Symbol 'twice' has multiple external definitions.\n"
            "Error - Symbol 'twice' has multiple external definitions.\n");
  std::unique_ptr<Coff> member = back->getCoff("twice");
  ASSERT_TRUE(member);
  EXPECT_EQ(member->cName, "first.o");
}

TEST_F(ArchiveFiles, EmptyLibraryIsTheMagicAlone) {
  Archive lib;
  lib.cName = path("empty.lib");
  ASSERT_TRUE(lib.write());
  EXPECT_EQ(zvtest::read_file(lib.cName), "!<arch>\n");
  std::string out;
  std::unique_ptr<Archive> back = read(lib.cName, out);
  // A library without members is valid: it reads back as an empty archive and not as null.
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->cCoff.empty());
  EXPECT_TRUE(back->cSymbols.empty());
  EXPECT_EQ(out, "");
}

TEST_F(ArchiveFiles, DamagedLibrariesGiveTheirErrors) {
  Coff good = objtest::simple_object("x.o");
  good.preWrite();
  std::vector<uint8_t> image = image_of(good);
  const std::string lib = path("bad.lib");
  const std::string magic = "!<arch>\n";
  // Joins the magic, one header and the body. The header's size is the body's real length, so the
  // damage lies in the name or the body and not in a size mismatch.
  auto with_member = [&](const std::string& name, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> v(magic.begin(), magic.end());
    std::vector<uint8_t> h = header(name, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), h.begin(), h.end());
    v.insert(v.end(), body.begin(), body.end());
    return v;
  };
  std::vector<uint8_t> garbage(200, 0x41);
  // For a simple object the symbol table runs from byte 82 to 122 and the string table follows. A
  // cut at 100 ends inside the symbols, so the string table's length cannot be read.
  std::vector<uint8_t> truncated(image.begin(), image.begin() + 100);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string out;
  };
  const Case cases[] = {
      {"short magic", {'!', '<', 'a', 'r', 'c', 'h', '>'},
       "Error - Could not read archive magic string in library file '" + lib + "'.\n"},
      {"wrong magic", {'!', '<', 'a', 'r', 'c', 'h', '>', 'X'}, "Error - File '" + lib + "' is not a valid library file.\n"},
      {"NUL in magic", {'!', '<', 'a', 'r', 'c', 'h', 0, '\n'}, "Error - File '" + lib + "' is not a valid library file.\n"},
      {"member that is not an object", with_member("x.o", garbage),
       "Error - Coff file 'x.o' does not appear to be a valid COFF file.\n"
       "Error - Could not build member 'x.o' in library file '" + lib + "'. \n"},
      {"truncated member", with_member("x.o", truncated),
       "Error - Coff file 'x.o' could not read string table length.\n"
       "Error - Could not build member 'x.o' in library file '" + lib + "'. \n"},
      {"member named ..", with_member("..", image),
       "Error - Could not build member '..' in library file '" + lib + "'. \n"},
      {"member name with a directory part", with_member("..\\..\\x.o", image),
       "Error - Could not build member '..\\..\\x.o' in library file '" + lib + "'. \n"},
  };
  // The rich object has long names and so a string table with contents. With three bytes gone its
  // length is still readable, but the table is not.
  Coff rich = objtest::rich_object("x.o");
  rich.preWrite();
  std::vector<uint8_t> cut = image_of(rich);
  cut.resize(cut.size() - 3);  // the string table cut short
  for (const Case& c : cases) {
    zvtest::write_bytes(lib, c.bytes);
    std::string out;
    EXPECT_FALSE(read(lib, out)) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
    std::vector<Archive::MemberSummary> members;
    // The summary must refuse the same files in the same words as the full read, although it does
    // not load the members.
    EXPECT_FALSE(summarize(lib, members, out)) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
  // This case stands outside the table because its full text is not spelled out: the two readers
  // must print the same, and that text must name the string table.
  zvtest::write_bytes(lib, with_member("x.o", cut));
  std::string whole, summary;
  std::vector<Archive::MemberSummary> members;
  EXPECT_FALSE(read(lib, whole));
  EXPECT_FALSE(summarize(lib, members, summary));
  EXPECT_EQ(summary, whole);
  EXPECT_NE(whole.find("could not read string table."), std::string::npos) << whole;

  // A member header cut short after the last member is damage too: the
  // members it began would be lost.
  std::vector<uint8_t> tail = with_member("x.o", image);
  // A header takes 256 + 12 + 10 + 2 = 280 bytes, so 279 is one short. The complete member in
  // front of it does not save the read.
  tail.insert(tail.end(), 279, ' ');
  zvtest::write_bytes(lib, tail);
  std::string out;
  EXPECT_FALSE(read(lib, out));
  EXPECT_NE(out.find("in library file"), std::string::npos) << out;
  std::string listed;
  EXPECT_FALSE(summarize(lib, members, listed));
  EXPECT_EQ(listed, out);

  EXPECT_FALSE(read(path("absent.lib"), out));
  EXPECT_EQ(out, "Error - Could not open library file '" + path("absent.lib") + "' for reading: No such file or directory.\n");
}

TEST_F(ArchiveFiles, MemberPositionsAreRecomputedWhenWritten) {
  // A member image whose raw data follows its symbol and string tables reads
  // fine; stored in a library it gets positions for the order written.
  Coff c = objtest::simple_object("m.o");
  c.preWrite();
  std::vector<uint8_t> ours = image_of(c);
  // The headers end at 78: 20 for the file, 18 optional and 40 for the one section. The four bytes
  // of raw data at 78 to 82 are taken out here and put back at the end.
  std::vector<uint8_t> moved(ours.begin(), ours.begin() + 78);
  moved.insert(moved.end(), ours.begin() + 82, ours.end());
  moved.insert(moved.end(), ours.begin() + 78, ours.begin() + 82);
  // With the raw data moved away, the symbol table now starts at 78; offset 8 of the file header
  // holds its position.
  objtest::put32(moved, 8, 78);
  // The section header starts at 38, with its raw data position 20 bytes in. The data now follows
  // 40 bytes of symbols and a 4-byte string table: 78 + 40 + 4 = 122.
  objtest::put32(moved, 38 + 20, 78 + 40 + 4);
  zvtest::write_bytes(path("m.o"), moved);

  Archive lib;
  lib.cName = path("m.lib");
  std::unique_ptr<Coff> member = Coff::make(path("m.o"));
  ASSERT_TRUE(member);
  // Saved now because the pointer is empty after the move into the library.
  uint32_t stamp = member->cFileHdr.f_timdat;
  lib.cCoff.push_back(std::move(member));
  ASSERT_TRUE(lib.makeSymbols());
  ASSERT_TRUE(lib.write());
  std::string out;
  std::unique_ptr<Archive> back = read(lib.cName, out);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->cCoff.size(), 1u);
  // The stored member equals the image from before the shuffle, so positions follow the written
  // order while the contents and time stamp are kept.
  EXPECT_EQ(image_of(*back->cCoff[0]), ours);
  EXPECT_EQ(back->cCoff[0]->cFileHdr.f_timdat, stamp);
}

TEST_F(ArchiveFiles, FailedWriteLeavesTheOldLibrary) {
  zvtest::write_file(path("keep.lib"), "!<arch>\n");
  Archive lib;
  lib.cName = path("keep.lib");
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("a.o")));
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("big.o", "big")));
  // The second member is the one that fails, so a good member comes before it. A write straight
  // into keep.lib would already have destroyed the old contents by then.
  lib.cCoff[1]->cLineNums[".code"].resize(70000);  // more than a section header can count
  CaptureStdout capture;
  EXPECT_FALSE(lib.write());
  EXPECT_EQ(zvtest::read_file(path("keep.lib")), "!<arch>\n");
  EXPECT_EQ(capture.text(),
            "Error - Coff file 'big.o' could not write section header in library file '" + lib.cName + "'.\n");
  // The whole listing is compared, so a temporary file of whatever name would fail this.
  EXPECT_EQ(platform::list_directory(dir()), std::vector<std::string>{"keep.lib"});  // no temporary left
}

TEST_F(ArchiveFiles, UnwritableLibraryIsReported) {
  Archive lib;
  // The directory does not exist, so opening fails before anything is written. The message gives
  // the library's own path together with the system's reason.
  lib.cName = path("missing/dir/x.lib");
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("a.o")));
  CaptureStdout capture;
  EXPECT_FALSE(lib.write());
  EXPECT_EQ(capture.text(), "Error - Could not open library file '" + lib.cName + "' for writing: No such file or directory.\n");
}

TEST(ArchiveDump, PrintAndIndexDump) {
  Archive lib;
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("a.o", "alpha")));
  lib.cCoff.push_back(std::make_unique<Coff>(objtest::simple_object("b.o", "beta_function")));
  {
    CaptureStdout capture;
    EXPECT_TRUE(lib.makeSymbols());
    EXPECT_EQ(capture.text(), "");
  }
  // Turns on the dump for this one function by name. The setting outlives the statement, so it is
  // set back to 0 below; otherwise later tests in the same program would print the dump too.
  Debug("Archive::makeSymbols", 1);
  {
    CaptureStdout capture;
    // Indexing the same archive again succeeds, so the names from the first run do not count as
    // duplicates.
    EXPECT_TRUE(lib.makeSymbols());
    EXPECT_EQ(capture.text(),
              "  Symbols: \n"
              "            'alpha' -> a.o\n"
              "    'beta_function' -> b.o\n"
              "\n");
  }
  Debug("Archive::makeSymbols", 0);

  std::ostringstream os;
  lib.print(os);
  std::string text = os.str();
  // rfind with position 0 tests that the text begins this way. Unlike the debug dump, print does
  // not align the names on the right.
  EXPECT_EQ(text.rfind("Archive: \n  Symbols: \n    'alpha' -> a.o\n    'beta_function' -> b.o\n\n  Members: \n"
                       "    Member[0] = CoffFile: \n",
                       0),
            0u);
  // "alpha" fits in the eight bytes of a symbol's name field, so the first member's string table
  // is empty.
  EXPECT_NE(text.find("String Table: \n\n    Member[1] = CoffFile: \n"), std::string::npos);
  // "beta_function" has 13 characters and goes to the string table. Its offset is 4 because the
  // table's own length takes the first four bytes.
  const std::string end = "String Table: \nOffset[4]= beta_function\n\n\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

}  // namespace
