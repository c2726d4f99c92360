// The map file of a successful link and the error map file of a failed one.

#include "link_support.h"

namespace {

using namespace linktest;

// The text with its creation line's time taken out.
std::string withoutTime(const std::string& text) {
  // The text between the mark and the end of its line is replaced by TIME, and the newline stays.
  // Text without the mark comes back unchanged, so a map that lacks the creation line fails the
  // comparison.
  const std::string mark = " - Created ";
  size_t at = text.find(mark);
  if (at == std::string::npos) return text;
  size_t end = text.find('\n', at);
  return text.substr(0, at + mark.size()) + "TIME" + text.substr(end);
}

// The code page spans 0x8000 addresses, the 32768 of the usage line in the expected map. The data
// bank starts at 0x80, which is where "vars" ends up.
const char* const kSmallLkr =
    "CODEPAGE NAME=page START=0x0 END=0x7FFF\n"
    "DATABANK NAME=gpr START=0x80 END=0xFF\n";

class MapFiles : public LinkTest {
 protected:
  // Writes a.o, by default a program that links. The first flag adds an undefined symbol, which
  // fails the link before placement; the second adds a branch that cannot reach its target, which
  // fails it afterwards.
  void writeProgram(bool withUndefined = false, bool withBadBranch = false) {
    Obj obj;
    obj.fileSymbol("src.c");
    // Being absolute at 0, these four bytes push the relocatable sections to 4 and beyond.
    obj.section("reset", CODE | ABS, {0, 0xEF, 0, 0xF0}, 0);
    // The last word, at offset 4, is the branch that the bad relocation below patches.
    obj.section("code", CODE, {0, 0, 0, 0, 0, 0xD0});
    obj.sectionOfSize("vars", UDATA, 6);
    // The third argument is the section's number in the order of creation: 1 is "reset", 2 "code"
    // and 3 "vars". Values count from the section's start, so with "code" placed at 6 "main" is
    // listed at 0x000006 and "helper" at 0x00000a.
    obj.symbol("main", 0, 2, Coff::C_EXT);
    const uint32_t helper = obj.symbol("helper", 4, 2, Coff::C_STAT);
    obj.symbol("count", 0, 3, Coff::C_EXT);
    // Nothing refers to this symbol, yet its being undefined is enough to fail the link.
    if (withUndefined) obj.symbol("nowhere", 0, 0, Coff::C_EXT);
    if (withBadBranch) {
      // An absolute target at 0x4000, about 16 KB from the branch at 0x0A and so out of its reach.
      const uint32_t far = obj.symbol("far", 0x4000, -1, Coff::C_STAT);
      obj.relocation("code", 4, far, 0, RELOCT_BRA);
    }
    (void)helper;
    obj.write(path("a.o"));
  }
};

// The linker adds the two bytes of .cinit itself, so 4 + 2 + 6 = 12 addresses are used, 0x00 to
// 0x0b; of 32768 that is below one percent and prints as 0%. Both symbol tables put program
// symbols before data symbols, which is why "count" comes last even when sorted by name.
TEST_F(MapFiles, MapOfASuccessfulLink) {
  writeProgram();
  ASSERT_EQ(link(kSmallLkr, {"a.o", "/m", "a.map"}).out, kLinked);
  const std::string expected =
      std::string(Version::linker()) +
      "\nLinker Map File - Created TIME\n"
      "\n"
      "                                 Section Info\n"
      "                  Section       Type    Address   Location Size(Bytes)\n"
      "                ---------  ---------  ---------  ---------  ---------\n"
      "                    reset       code   0x000000    program   0x000004\n"
      "                   .cinit    romdata   0x000004    program   0x000002\n"
      "                     code       code   0x000006    program   0x000006\n"
      "                     vars      udata   0x000080       data   0x000006\n"
      "\n"
      "\n"
      "\n"
      "                              Program Memory Usage \n"
      "                               Start         End      \n"
      "                           ---------   ---------      \n"
      "                            0x000000    0x00000b      \n"
      "            12 out of 32768 program addresses used, program memory utilization is 0%\n"
      "\n"
      "\n"
      "\n"
      "                              Symbols - Sorted by Name\n"
      "                     Name    Address   Location    Storage File                     \n"
      "                ---------  ---------  ---------  --------- ---------                \n"
      "                   helper   0x00000a    program     static src.c                    \n"
      "                     main   0x000006    program     extern src.c                    \n"
      "                    count   0x000080       data     extern src.c                    \n"
      "\n"
      "\n"
      "\n"
      "                              Symbols - Sorted by Address\n"
      "                     Name    Address   Location    Storage File                     \n"
      "                ---------  ---------  ---------  --------- ---------                \n"
      "                     main   0x000006    program     extern src.c                    \n"
      "                   helper   0x00000a    program     static src.c                    \n"
      "                    count   0x000080       data     extern src.c                    \n"
      "\n"
      "\n";
  // Apart from the creation time the whole text is compared, so column widths and trailing blanks
  // count too.
  EXPECT_EQ(withoutTime(zvtest::read_file(path("a.map"))), expected);
}

TEST_F(MapFiles, ErrorMapOfAnUndefinedSymbolShowsTheEmptyRegions) {
  writeProgram(true);
  auto r = link(kSmallLkr, {"a.o", "/m", "a.map"});
  EXPECT_EQ(r.out, failed("could not find definition of symbol 'nowhere' in file './a.o'."));
  // Shared by the two region kinds that have an entry. SHAREBANKS and ACCESSBANKS have none here
  // and print their title without this header.
  const std::string header =
      "    Memory      Start        End              Section    Address Size(Bytes)\n"
      " ---------  ---------  ---------            ---------  ---------  ---------\n";
  EXPECT_EQ(withoutTime(zvtest::read_file(path("a.map"))),
            std::string(Version::linker()) +
                "\nLinker Error Map File - Created TIME\n"
                "\n"
                "*Warning* - This is only a partial map file due to a link time error.\n"
                "   Only sections which were allocated prior to the error are shown below.\n"
                "\n"
                "CODEPAGES:\n" +
                header +
                "      page     0x0000     0x7fff                                           \n"
                "\n"
                "\n"
                "SHAREBANKS:\n"
                "\n"
                "DATABANKS:\n" +
                header +
                "       gpr     0x0080     0x00ff                                           \n"
                "\n"
                "\n"
                "ACCESSBANKS:\n"
                "\n");
  EXPECT_FALSE(zvtest::exists(path("a.out")));
}

// Relocations are patched once the sections have their addresses, so this error map can list the
// placed sections, unlike that of the undefined symbol.
TEST_F(MapFiles, AFailureAfterPlacementLeavesTheErrorMapWithEverySection) {
  writeProgram(false, true);
  auto r = link(kSmallLkr, {"a.o", "/m", "a.map"});
  EXPECT_EQ(r.out, failed("file './a.o', section 'code', Symbol 'far' out of range of relative "
                          "branch instruction."));
  const std::string map = zvtest::read_file(path("a.map"));
  EXPECT_NE(map.find("Linker Error Map File"), std::string::npos);
  // The region's name and bounds stand on the row of its first section; the rows after it leave
  // those columns blank.
  EXPECT_NE(map.find("      page     0x0000     0x7fff                reset     0x0000     0x0004\n"
                     "                                               .cinit     0x0004     0x0002\n"
                     "                                                 code     0x0006     0x0006\n"),
            std::string::npos)
      << map;
  EXPECT_FALSE(zvtest::exists(path("a.out")));
}

// Links once with a failure and once with success, both without /m, so the final check covers the
// error map as well as the ordinary one.
TEST_F(MapFiles, NoMapNameWritesNoMap) {
  writeProgram(true);
  link(kSmallLkr, {"a.o"});
  writeProgram();
  ASSERT_EQ(link(kSmallLkr, {"a.o"}).out, kLinked);
  EXPECT_EQ(zvtest::read_file(path("x.lkr")), kSmallLkr);  // nothing else was written beside it
  EXPECT_FALSE(zvtest::exists(path("a.map")));
}

// Reported once, as one error; the executable of the link is not kept.
TEST_F(MapFiles, AMapThatCannotBeWrittenFailsTheLink) {
  writeProgram();
  // The directory does not exist, so opening the map fails although the program itself links.
  auto r = link(kSmallLkr, {"a.o", "/m", "nodir/a.map"});
  EXPECT_EQ(r.status, 1);
  const std::string line = "Error - Could not open map file 'nodir/a.map' for writing: No such file or directory.\n";
  // Comparing the complete output shows that the error appears once and is counted once.
  EXPECT_EQ(r.out, kBanner + line + "Errors    : 1\n\n");
  EXPECT_FALSE(zvtest::exists(path("a.out")));
}

}  // namespace
