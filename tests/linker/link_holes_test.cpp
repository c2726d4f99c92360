// Holes of one region through whole links: many absolute sections that
// split one code page, with and without FILL, and the executable's limit
// of 32767 sections, met by the sections themselves or by a FILL.

#include <cstdio>
#include <string>

#include "link_support.h"
#include "linker/MemTarg.h"

namespace {

using namespace linktest;

class Holes : public LinkTest {
 protected:
  // One object of `count` absolute one-instruction sections `prefix`i at
  // `first` + `step` * i: with a step of 4, each leaves a two-byte hole after it.
  void writeAbsolute(const std::string& file, const std::string& prefix, int count,
                     uint32_t first = 0, uint32_t step = 4) {
    Obj obj;
    for (int i = 0; i < count; ++i)
      obj.section(prefix + std::to_string(i), CODE | ABS, {0, 0}, first + step * static_cast<uint32_t>(i));
    obj.write(path(file));
  }

  static std::string page(uint32_t end, bool fill) {
    return "CODEPAGE NAME=p START=0 END=" + std::to_string(end) + (fill ? " FILL=0x1234" : "") +
           "\nDATABANK NAME=g START=0x60 END=0xFF\n";
  }
};

using HoleSpans = std::vector<std::pair<uint32_t, uint32_t>>;

// (first, last) of every hole in hole-list order.
HoleSpans holeList(const Memory& m) {
  HoleSpans out;
  for (const auto& h : m.holes()) out.push_back({h.getStart(), h.getEnd()});
  return out;
}

// The hole list is sorted (smallest first, equal sizes in list order) when
// a section is placed; the pieces of the hole it takes go to its end.
TEST(HoleList, SortedAtEachPlacementWithNewPiecesAtTheEnd) {
  Memory m("m", 0x00, 0x3F, ram, false, false, "");
  m.setRangeWidths(8);
  m.allocateAbsSection("a", 0x10, 0x10, false);
  EXPECT_EQ(holeList(m), (HoleSpans{{0x00, 0x0F}, {0x20, 0x3F}}));
  m.allocateAbsSection("b", 0x30, 8, false);
  EXPECT_EQ(holeList(m), (HoleSpans{{0x00, 0x0F}, {0x20, 0x2F}, {0x38, 0x3F}}));
  m.allocateSection("c", 4, false, 1);  // the eight-byte hole, smallest
  EXPECT_EQ(m.getAllocatedStart("c"), 0x38u);
  EXPECT_EQ(holeList(m), (HoleSpans{{0x00, 0x0F}, {0x20, 0x2F}, {0x3C, 0x3F}}));
  m.allocateSection("d", 0, false, 1);  // takes the smallest and re-enters it last
  EXPECT_EQ(holeList(m), (HoleSpans{{0x00, 0x0F}, {0x20, 0x2F}, {0x3C, 0x3F}}));
  m.allocateSection("e", 0x10, false, 1);  // equal sizes: the first in list order
  EXPECT_EQ(m.getAllocatedStart("e"), 0x00u);
  EXPECT_EQ(m.largestHole(), 0x10u);
}

// A hole of more than 2^32 bytes sorts by its size wrapped to 32 bits, as
// size() gives it, but takes any section its room holds.
TEST(HoleList, AHoleOfMoreThanFourGigabytesSortsWrappedAndFitsWhole) {
  Memory m("m", 0x0, 0x8FFFFFFF, rom, false, false, "");
  m.setRangeWidths(16);  // two bytes a location: 0x120000000 bytes
  EXPECT_EQ(m.largestHole(), 0x20000000u);
  m.allocateAbsSection("a", 0x10, 2, false);
  EXPECT_EQ(m.largestHole(), 0x1FFFFFDEu);  // (0x90000000 - 0x11) * 2, wrapped
  ASSERT_TRUE(m.canFit(0x30000000, uint16_t{1}));
  m.allocateSection("big", 0x30000000, false, 1);
  EXPECT_EQ(m.getAllocatedStart("big"), 0x11u);
  m.allocateSection("small", 0x10, false, 1);  // the 32-byte hole is the smallest
  EXPECT_EQ(m.getAllocatedStart("small"), 0x0u);
}

// Relocatable sections go to the smallest hole that takes them, equal holes
// in the order they were split off. An empty section takes the smallest
// hole and leaves it whole, but as the newest hole, so the fill sections,
// numbered in hole order, find it last.
TEST_F(Holes, HoleChoiceAndFillOrderAmongAbsoluteSections) {
  Obj obj;
  // Placed in name order, the absolute sections leave the holes 12-13,
  // 16-19, 22-0x3F, 2-5 and 8-9, in that order.
  for (uint32_t at : {0u, 6u, 10u, 14u, 20u})
    obj.section("a" + std::to_string(at), CODE | ABS, {0, 0}, at);
  obj.section("r1", CODE, {1, 1});
  obj.section("r2", CODE, {2, 2, 2, 2});
  obj.section("r3", ROMDATA, {3});
  obj.section("empty", CODE, {});
  obj.write(path("a.o"));
  ASSERT_EQ(link(page(0x3F, true), {"a.o"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  const std::pair<const char*, uint32_t> expected[] = {
      {".cinit", 12},  // two bytes: the older of the two-byte holes
      {"r2", 16},      // the older four-byte hole
      {"r1", 8},       // the two-byte hole left
      {"r3", 2},       // the four-byte hole left, which keeps 3-5
      {"empty", 4},    // takes 3-5, the smallest, at its first even address
      {".fill_1", 22},
      {".fill_2", 3},  // 3-5, re-entered by the empty section
  };
  for (const auto& [name, at] : expected) EXPECT_EQ(addressOf(*out, name), at) << name;
  EXPECT_EQ(bytesOf(*out, ".fill_2"), (std::vector<uint8_t>{0x34, 0x12, 0x34}));
  EXPECT_EQ(out->cScnHdr.count(".fill_3"), 0u);
}

// Placing absolute sections in one region keeps near-linear: no sort or
// walk of every hole for each section. The guard links kCount sections,
// then kScale times as many, with FILL, and compares the CPU times of the
// links, made in the same run. Sanitized, the linear links grew about 4
// times; the old sorting of the hole list for every section grew 11 times
// or more. The names are long and the fill sections many, so that naming
// them through the string table runs as well (its quadratic forms show at
// larger sizes: scripts/link_limits.py).
TEST_F(Holes, AbsoluteSectionsInOneRegionScaleNearLinearly) {
  constexpr int kCount = 1500, kScale = 4;
  const std::string prefix = "section_with_a_long_name_";
  double seconds[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    const int count = round == 0 ? kCount : kCount * kScale;
    // Assembled: the object builder of the tests walks its string table
    // for each long name.
    std::string source;
    for (int i = 0; i < count; ++i) {
      char at[16];
      std::snprintf(at, sizeof at, "0x%X", 4 * i);
      source += prefix + std::to_string(i) + " CODE " + at + "\n\tnop\n";
    }
    zvtest::write_file(path("a.asm"), source + "\tEND\n");
    ASSERT_EQ(run_tool("harnexgui", {"a.asm", "/o", "/q", "/pZNDQ01"}).status, 0);
    // The least of two links of each size.
    seconds[round] = zvtest::least_children_cpu_seconds([&] {
      std::remove(path("a.out").c_str());
      EXPECT_EQ(link(page(4 * count - 1, true), {"a.O"}).out, kLinked) << count;
    });
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(addressOf(*out, prefix + std::to_string(count - 1)), 4u * (count - 1));
    // Each section leaves the two bytes after it to a fill section, but for
    // the hole the initialisation table takes.
    EXPECT_EQ(out->cScnHdr.count(".fill_" + std::to_string(count - 1)), 1u);
    EXPECT_EQ(out->cScnHdr.count(".fill_" + std::to_string(count)), 0u);
  }
  EXPECT_LT(seconds[1], 2 * kScale * seconds[0])
      << kCount << " absolute sections took " << seconds[0] << " s, " << kScale << " times as many "
      << seconds[1] << " s";
}

// An executable holds at most 32767 sections: a link that would make more,
// with the sections a FILL adds or from its sections alone, is refused with
// one message and writes no executable.
TEST_F(Holes, MoreSectionsThanAnExecutableHoldsAreRefused) {
  // Two objects of 16383 sections each (an object holds 32767 at most),
  // back to back from 4, and the initialisation table: 32767 sections. The
  // table takes 0-1 and leaves 2-3, whose fill section is one too many.
  writeAbsolute("a.o", "a", 16383, 4, 2);
  writeAbsolute("b.o", "b", 16383, 4 + 2 * 16383, 2);
  auto r = link(page(4 + 2 * 32766 - 1, true), {"a.o", "b.o"});
  EXPECT_EQ(r.out, failed("Coff file 'a.out' cannot hold more than 32767 sections: the FILL of memory 'p' "
                          "from 0x00000002 to 0x00000003 would make one more."));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(zvtest::exists(path("a.out")));

  // One section more, and no FILL.
  writeAbsolute("c.o", "c", 1, 0x10000);
  r = link(page(0x1FFFF, false), {"a.o", "b.o", "c.o"});
  EXPECT_EQ(r.out, failed("Coff file 'a.out' cannot hold more than 32767 sections (this link makes "
                          "32768); put the code into fewer sections."));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(zvtest::exists(path("a.out")));
}

}  // namespace
