// Memory regions: hole choice, alignment, splitting, loading of pieces and
// the error-map rows.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "linker/MemTarg.h"

namespace {

// Places sections in Memory regions, loads pieces into them and reads back the addresses, sizes,
// holes and printed rows. Each test starts from a region, takes space out of its hole list with
// relocatable, absolute or activation-record allocations, and then asks where things landed.
// Loading comes after allocation, because a piece takes its address from the section it is loaded
// into. Fit questions can be asked without changing the region, and most expectations are whole
// hole lists, so a lost or duplicated location shows up.
Memory region(uint32_t start, uint32_t end, uint16_t width = 8, MemType type = ram,
              const std::string& name = "m") {
  Memory m(name, start, end, type, false, false, "");
  // The width decides how many bytes one location holds: sizes equal the address count at 8, while
  // 14 gives two bytes for each location.
  m.setRangeWidths(width);
  return m;
}

// (first, last) of every hole in hole-list order.
std::vector<std::pair<uint32_t, uint32_t>> holes(const Memory& m) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& h : m.holes()) out.push_back({h.getStart(), h.getEnd()});
  return out;
}

using Holes = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(MemoryPlacement, RelocatableSectionsFillFromTheStart) {
  Memory m = region(0x00, 0xff);
  m.allocateSection("a", 0x10, false, 1);
  m.allocateSection("b", 0x10, false, 1);
  EXPECT_EQ(m.getAllocatedStart("a"), 0x00u);
  EXPECT_EQ(m.getAllocatedStart("b"), 0x10u);
  EXPECT_EQ(holes(m), (Holes{{0x20, 0xff}}));
}

TEST(MemoryPlacement, SmallestHoleThatFitsWinsAndEqualHolesKeepListOrder) {
  Memory m = region(0x00, 0x3f);
  m.allocateAbsSection("abs", 0x20, 0x10, false);  // holes 0x00-0x1f (0x20) and 0x30-0x3f (0x10)
  // The 8 bytes fit both holes. The later one is taken because 0x10 is smaller than 0x20, which
  // leaves the bigger hole whole for a bigger section.
  m.allocateSection("small", 8, false, 1);
  EXPECT_EQ(m.getAllocatedStart("small"), 0x30u);

  Memory n = region(0x00, 0x2f);
  n.allocateAbsSection("mid", 0x10, 0x10, false);  // two holes of 0x10: 0x00 first, then 0x20
  n.allocateSection("x", 4, false, 1);
  EXPECT_EQ(n.getAllocatedStart("x"), 0x00u);
}

TEST(MemoryPlacement, AlignmentSkipsAnOddStartAndLeavesTheGapAsAHole) {
  Memory m = region(0x101, 0x1ff);
  // The type of the second argument picks the overload: uint16_t is an alignment after a length,
  // uint32_t is a length after a start address. The region has 0xff locations, and moving to 0x102
  // leaves 0xfe.
  EXPECT_TRUE(m.canFit(0xfe, uint16_t{2}));   // room is the size less the one-location gap
  EXPECT_FALSE(m.canFit(0xff, uint16_t{2}));
  m.allocateSection("code", 4, false, 2);
  EXPECT_EQ(m.getAllocatedStart("code"), 0x102u);
  // The section covers 0x102 to 0x105, so the hole splits in two. The single location at 0x101
  // stays in the list for a later section without alignment needs.
  EXPECT_EQ(holes(m), (Holes{{0x101, 0x101}, {0x106, 0x1ff}}));
}

TEST(MemoryPlacement, WideLocationsRoundLengthsUp) {
  Memory m = region(0x000, 0x002, 14, rom);
  EXPECT_EQ(m.largestHole(), 6u);  // 3 locations of 2 bytes
  // Five bytes need three 2-byte locations, which is the whole region. The recorded size is then
  // 6, not the 5 asked for.
  EXPECT_TRUE(m.canFit(5, uint16_t{1}));
  m.allocateSection("s", 5, false, 1);
  EXPECT_EQ(m.getAllocatedSize("s"), 6u);
  EXPECT_EQ(m.largestHole(), 0u);
}

TEST(MemoryPlacement, ZeroLengthSectionKeepsTheHoleWhole) {
  Memory m = region(0x00, 0x3f);
  m.allocateAbsSection("abs", 0x20, 0x10, false);
  // An empty section chooses its hole by the same smallest-fit rule, hence 0x30 and not 0x00.
  m.allocateSection("empty", 0, false, 1);
  EXPECT_EQ(m.getAllocatedStart("empty"), 0x30u);
  EXPECT_EQ(m.getAllocatedSize("empty"), 0u);
  EXPECT_EQ(holes(m), (Holes{{0x00, 0x1f}, {0x30, 0x3f}}));  // moved to the end, whole
}

TEST(MemoryPlacement, ZeroLengthSectionInAFullRegionIsRecordedAtItsStart) {
  Memory m = region(0x10, 0x1f);
  m.allocateSection("all", 0x10, false, 1);
  // No hole is left, yet length 0 still fits. The caller can therefore place empty sections
  // without checking for free space first.
  ASSERT_TRUE(m.canFit(0, uint16_t{1}));
  m.allocateSection("empty", 0, false, 1);
  // 0x18 lies inside the space "all" occupies. With length 0 that is no conflict, and the address
  // asked for is kept.
  m.allocateAbsSection("emptyAbs", 0x18, 0, false);
  EXPECT_EQ(m.getAllocatedStart("empty"), 0x10u);
  EXPECT_EQ(m.getAllocatedStart("emptyAbs"), 0x18u);
  EXPECT_TRUE(m.holes().empty());
}

TEST(MemoryPlacement, AbsoluteFitIsInclusiveOfBothEnds) {
  struct Case {
    uint32_t start, length;
    bool fits;
  } cases[] = {
      {0x10, 0x10, true},   // exactly the hole
      {0x0f, 0x10, false},  // one location before it
      {0x11, 0x10, false},  // one location past its end
      {0x18, 0x08, true},   // ends at its end
  };
  for (const auto& c : cases) {
    Memory m = region(0x10, 0x1f);
    EXPECT_EQ(m.canFit(c.start, c.length), c.fits) << c.start << "+" << c.length;
  }
  Memory m = region(0x10, 0x1f);
  m.allocateAbsSection("top", 0x18, 8, false);
  // 0x18 plus 8 locations ends at 0x1f, so just the part below the section remains and no empty
  // hole is left behind it.
  EXPECT_EQ(holes(m), (Holes{{0x10, 0x17}}));
}

TEST(MemoryPlacement, FitNearTheTopOfTheAddressSpaceDoesNotWrap) {
  Memory m = region(0xFFFFFF00u, 0xFFFFFFFEu);
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look as if it lay below the region's
  // end.
  EXPECT_FALSE(m.canFit(0xFFFFFFF0u, uint32_t{0x20}));
  // This is the length and alignment form: a length near the 32-bit limit must not wrap to a small
  // one while it is rounded or aligned.
  EXPECT_FALSE(m.canFit(0xFFFFFFFFu, uint16_t{1}));
  // The last location used is 0xFFFFFFF0 + 0x0F - 1 = 0xFFFFFFFE, exactly the region's end.
  EXPECT_TRUE(m.canFit(0xFFFFFFF0u, uint32_t{0x0F}));
}

TEST(MemoryRegions, OverlapIncludesBothEnds) {
  EXPECT_TRUE(region(0x000, 0x0ff).overlap(region(0x0ff, 0x1ff)));
  EXPECT_FALSE(region(0x000, 0x0ff).overlap(region(0x100, 0x1ff)));
  EXPECT_EQ(region(0x100, 0x1ff).size(), 0x100u);
}

TEST(MemoryLoading, PiecesFollowOneAnotherUntilTheSectionIsFull) {
  Memory m = region(0x00, 0xff);
  m.allocateSection("s", 0x10, false, 1);
  // A piece is known by its first argument together with the section name, so "0" and "1" are two
  // pieces of the same section.
  m.loadSection("0", "s", 8);
  m.loadSection("1", "s", 8);
  EXPECT_EQ(m.getLoadedStart("0", "s"), 0x00u);
  EXPECT_EQ(m.getLoadedStart("1", "s"), 0x08u);
  EXPECT_FALSE(m.canLoadSection("2", "s", 1));  // full
  EXPECT_TRUE(m.canLoadSection("2", "s", 0));
  m.loadSection("2", "s", 0);
  EXPECT_EQ(m.getLoadedStart("2", "s"), 0x10u);  // one past the end
  // A piece can be loaded once per section; even a zero length does not allow a second load.
  EXPECT_FALSE(m.canLoadSection("0", "s", 0));  // loaded already
}

TEST(MemoryLoading, OverlayPiecesAllStartAtTheSectionStart) {
  Memory m = region(0x00, 0xff);
  m.allocateSection("o", 0x10, true, 1);
  m.loadSection("0", "o", 0x10);
  m.loadSection("1", "o", 4);
  EXPECT_EQ(m.getLoadedStart("1", "o"), 0x00u);
  // The full 0x10 is still on offer after two loads, because overlay pieces do not use up the
  // section's room.
  EXPECT_TRUE(m.canLoadSection("2", "o", 0x10));

  Memory a = region(0x00, 0xff);
  a.allocateAbsSection("ao", 0x40, 0x10, true);
  a.loadAbsSection("0", "ao", 0x40, 0x10);
  a.loadAbsSection("1", "ao", 0x40, 4);
  EXPECT_EQ(a.getLoadedStart("1", "ao"), 0x40u);
  EXPECT_EQ(a.getLoadedSize("1", "ao"), 0x10u);  // the whole section
}

TEST(MemoryLoading, AbsoluteNonOverlayPieceMustCoverTheSection) {
  Memory m = region(0x00, 0xff);
  m.allocateAbsSection("a", 0x20, 0x10, false);
  // Start and length are checked separately: the right length at 0x21 fails, and so does the right
  // start with one byte too few.
  EXPECT_FALSE(m.canLoadAbsSection("0", "a", 0x21, 0x10));
  EXPECT_FALSE(m.canLoadAbsSection("0", "a", 0x20, 0x0f));
  EXPECT_TRUE(m.canLoadAbsSection("0", "a", 0x20, 0x10));
}

TEST(MemoryActivationRecords, RecordsShareTheGroupAndShowItsStartAndSize) {
  Memory m = region(0x80, 0xff, 8, ram, "gpr0");
  m.allocateSection(".udata_main.o", 0x10, false, 1);
  NameNumberSet recs;
  recs.insert({"main.o:wait", 0});
  recs.insert({"main.o:delay", 0});
  // Both records begin at 0x90, right after the 0x10 bytes at 0x80, and share one block of 6 bytes
  // instead of taking 6 each.
  m.allocateActRecs(recs, 6);
  EXPECT_EQ(m.getAllocatedStart("main.o:delay"), 0x90u);
  EXPECT_EQ(m.getAllocatedSize("main.o:wait"), 6u);

  Memory empty = region(0x100, 0x1ff, 8, ram, "gpr1");
  std::ostringstream out;
  // The flag asks for the column headings, so just the first region passes true. An empty region
  // still gets its row, and records at one address are listed by name, not in the order inserted.
  m.display(out, true);
  empty.display(out, false);
  EXPECT_EQ(out.str(),
            "    Memory      Start        End              Section    Address Size(Bytes)\n"
            " ---------  ---------  ---------            ---------  ---------  ---------\n"
            "      gpr0     0x0080     0x00ff        .udata_main.o     0x0080     0x0010\n"
            "                                         main.o:delay     0x0090     0x0006\n"
            "                                          main.o:wait     0x0090     0x0006\n"
            "\n"
            "      gpr1     0x0100     0x01ff                                           \n"
            "\n");
}

TEST(MemoryDisplay, AddressesKeepTheirLow16Bits) {
  Memory m = region(0x10000, 0x100ff, 8, rom, "page");
  m.allocateSection("z", 0, false, 1);
  std::ostringstream out;
  m.display(out, false);
  EXPECT_EQ(out.str(),
            "      page     0x0000     0x00ff                    z     0x0000     0x0000\n\n");
}

// The context pointer comes back untyped, so fillHoles must be given a vector of strings here.
// Bounds are recorded in decimal, both inclusive.
void collectHole(void* context, const std::string& name, uint32_t first, uint32_t last,
                 const std::string& fill) {
  auto* seen = static_cast<std::vector<std::string>*>(context);
  seen->push_back(name + ":" + std::to_string(first) + "-" + std::to_string(last) + ":" + fill);
}

TEST(MemoryFill, CallsOncePerHoleOnlyWithAFillValue) {
  Memory plain("p", 0, 0x3f, rom, false, false, "");
  plain.setRangeWidths(8);
  std::vector<std::string> seen;
  plain.fillHoles(collectHole, &seen);
  EXPECT_TRUE(seen.empty());

  Memory filled("f", 0, 0x3f, rom, false, true, "0x1234");
  filled.setRangeWidths(8);
  // The section takes 0x10 to 0x1f, leaving 0 to 15 and 32 to 63. The fill text reaches the
  // callback unchanged, as a string.
  filled.allocateAbsSection("mid", 0x10, 0x10, false);
  filled.fillHoles(collectHole, &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"f:0-15:0x1234", "f:32-63:0x1234"}));
}

}  // namespace
