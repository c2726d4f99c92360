// Placement through whole links: where zorbind puts each section, and the
// refusals of sections that cannot be placed.

#include <algorithm>

#include <cstdio>
#include <map>
#include <set>

#include "link_support.h"

namespace {

using namespace linktest;

struct Scn {
  std::string name;
  uint32_t flags;
  uint32_t size;
  uint32_t paddr = 0;
};

struct PlacementCase {
  const char* what;
  std::string lkrExtra;                       // directives after the standard regions
  std::vector<Scn> sections;                  // of one object file
  std::map<std::string, uint32_t> expected;   // section -> address; empty when refused
  std::string error;
};

class Placement : public LinkTest {};

TEST_F(Placement, TableOfLinks) {
  const std::string oneBank =
      "CODEPAGE NAME=page START=0x0 END=0x7FFF\nDATABANK NAME=bank START=0x100 END=0x1FF\n";
  const PlacementCase cases[] = {
      {"largest first, equal sizes by descending name, empty last",
       oneBank,
       {{"a", UDATA, 0x10}, {"b", UDATA, 0x20}, {"c", UDATA, 0x10}, {"d", UDATA, 0}},
       {{"b", 0x100}, {"c", 0x120}, {"a", 0x130}, {"d", 0x140}},
       ""},
      {"absolute first, then the smallest hole that fits",
       oneBank,
       {{"abs", UDATA | ABS, 0x10, 0x180}, {"r", UDATA, 0x70}},
       {{"abs", 0x180}, {"r", 0x190}},
       ""},
      {"the bank with the smallest largest hole that can take it",
       "",
       {{"small", UDATA, 0x10}},
       {{"small", 0x60}},
       ""},
      {"access-bank and shared sections go to their own lists",
       "SHAREBANK NAME=sh START=0x300 END=0x30F\n",
       {{"acc", UDATA | ACCESS, 4}, {"shr", UDATA | SHARED, 4}},
       {{"acc", 0x00}, {"shr", 0x300}},
       ""},
      {"a SECTION directive chooses the bank",
       "SECTION NAME=s RAM=gpr2\n",
       {{"s", UDATA, 8}},
       {{"s", 0x200}},
       ""},
      {"a protected bank takes only what a directive sends",
       "DATABANK NAME=prot START=0x400 END=0x40F PROTECTED\nSECTION NAME=p RAM=prot\n",
       {{"p", UDATA, 4}, {"q", UDATA, 4}},
       {{"p", 0x400}, {"q", 0x60}},
       ""},
      {"code is word-aligned behind the initialisation table",
       oneBank,
       {{"c3", CODE, 3}, {"c2", CODE, 2}},
       {{".cinit", 0}, {"c3", 2}, {"c2", 6}},
       ""},
      {"the stack without a bank goes to the data banks",
       "STACK SIZE=0x40\n",
       {{"big", UDATA, 0x90}},
       {{".stack", 0x60}, {"big", 0x100}},
       ""},
      {"the stack in a named access bank",
       "STACK SIZE=0x10 RAM=accessram\n",
       {},
       {{".stack", 0x00}},
       ""},
      {"absolute code at an odd address",
       "",
       {{"odd", CODE | ABS, 2, 0x101}},
       {},
       "Absolute code section 'odd' must start at a word-aligned address."},
      {"no region can take it",
       oneBank,
       {{"big", UDATA, 0x200}},
       {},
       "section 'big' can not fit the section. Section 'big' length=0x00000200"},
      {"an absolute section outside every region",
       "",
       {{"far", UDATA | ABS, 4, 0x900}},
       {},
       "section 'far' can not fit the absolute section. Section 'far' start=0x00000900, "
       "length=0x00000004"},
      {"the named bank is too small",
       "SECTION NAME=s RAM=gpr0\n",
       {{"s", UDATA, 0xA1}},
       {},
       "section 's' has a memory 'gpr0' which can not fit the section. Section 's' "
       "length=0x000000a1."},
      {"a shared section named into a data bank",
       "SECTION NAME=s RAM=gpr1\n",
       {{"s", UDATA | SHARED, 4}},
       {},
       "section 's' has a memory 'gpr1' which is not defined in the linker command file."},
      {"initialised data with a ROM attribute",
       "SECTION NAME=d ROM=page\n",
       {{"d", IDATA, 2}},
       {},
       "section 'd' contains initialized data and can not have a 'ROM' memory attribute "
       "specified in the linker command file."},
      {"code with a RAM attribute",
       "SECTION NAME=k RAM=gpr0\n",
       {{"k", CODE, 2}},
       {},
       "section 'k' contains code and can not have a 'RAM' memory attribute specified in the "
       "linker command file."},
      {"a section without a type",
       "",
       {{"t", 0, 2}},
       {},
       "unknown section type for 't' in file './a.o'."},
      {"an input section named like the initialisation table",
       "",
       {{".cinit", ROMDATA, 2}},
       {},
       "section '.cinit' has the name of a section the linker creates."},
  };
  for (const auto& c : cases) {
    Obj obj;
    for (const auto& s : c.sections) obj.sectionOfSize(s.name, s.flags, s.size, s.paddr);
    obj.write(path("a.o"));
    std::string lkr = (c.lkrExtra.rfind("CODEPAGE", 0) == 0) ? c.lkrExtra : kZundaLkr + c.lkrExtra;
    auto r = link(lkr, {"a.o"});
    if (!c.error.empty()) {
      EXPECT_EQ(r.out, failed(c.error)) << c.what;
      EXPECT_EQ(r.status, 1) << c.what;
      continue;
    }
    EXPECT_EQ(r.out, kLinked) << c.what;
    auto out = output();
    if (!out) continue;
    for (const auto& [name, address] : c.expected)
      EXPECT_EQ(addressOf(*out, name), address) << c.what << ": " << name;
  }
}

// A section of no length needs no room: of every kind, relocatable or
// absolute, it links whether its kind of region has room, is full or is not
// declared at all. A relocatable one lands at the start of its region's
// first hole, at the start of a full region, or at 0 without a region; an
// absolute one at its own address. With a length, the same section is
// refused where there is no room.
TEST_F(Placement, SectionsOfNoLengthNeedNoRoom) {
  struct Kind {
    const char* what;
    uint32_t flags;
    const char* region;  // the command-file line of its kind of region, 0x100-0x10F
  };
  const Kind kinds[] = {
      {"data", UDATA, "DATABANK NAME=r START=0x100 END=0x10F\n"},
      {"shared", UDATA | SHARED, "SHAREBANK NAME=r START=0x100 END=0x10F\n"},
      {"access", UDATA | ACCESS, "ACCESSBANK NAME=r START=0x100 END=0x10F\n"},
      {"overlaid", UDATA | OVERLAY, "DATABANK NAME=r START=0x100 END=0x10F\n"},
  };
  enum class Room { Free, Full, None };
  for (const Kind& k : kinds) {
    for (Room room : {Room::Free, Room::Full, Room::None}) {
      for (bool absolute : {false, true}) {
        for (uint32_t size : {0u, 1u}) {
          const std::string what = std::string(k.what) + (absolute ? " absolute" : "") + " size " +
                                   std::to_string(size) +
                                   (room == Room::Free ? ", room" : room == Room::Full ? ", full" : ", no region");
          SCOPED_TRACE(what);
          Obj obj;
          if (room == Room::Full) obj.sectionOfSize("filler", (k.flags & ~OVERLAY) | ABS, 0x10, 0x100);
          obj.sectionOfSize("e", k.flags | (absolute ? ABS : 0), size, absolute ? 0x104 : 0);
          obj.write(path("a.o"));
          const std::string lkr = std::string("CODEPAGE NAME=page START=0x0 END=0x7FFF\n") +
                                  (room == Room::None ? "" : k.region);
          auto r = link(lkr, {"a.o"});
          const bool fits = size == 0 || room == Room::Free;
          if (!fits) {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("can not fit the"), std::string::npos) << r.out;
            continue;
          }
          ASSERT_EQ(r.out, kLinked);
          auto out = output();
          ASSERT_TRUE(out);
          const uint32_t want = absolute ? 0x104 : room == Room::None ? 0 : 0x100;
          EXPECT_EQ(addressOf(*out, "e"), want);
        }
      }
    }
  }
}

TEST_F(Placement, SectionsOfSeveralFilesAreMergedByName) {
  Obj a, b;
  a.section("code", CODE, {1, 2, 3, 4});
  a.sectionOfSize("vars", UDATA, 3);
  b.section("code", CODE, {5, 6});
  b.sectionOfSize("vars", UDATA, 5);
  a.write(path("a.o"));
  b.write(path("b.o"));
  auto r = link(kZundaLkr, {"a.o", "b.o"});
  ASSERT_EQ(r.out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  EXPECT_EQ(bytesOf(*out, "code"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(out->cScnHdr["vars"].s_size, 8u);
}

TEST_F(Placement, MismatchedAttributesAcrossFilesAreRefused) {
  struct Case {
    uint32_t first, second;
    std::string message;
  } cases[] = {
      {CODE, ROMDATA, "section types for 's' do not match across input files."},
      {UDATA, UDATA | OVERLAY, "section overlay types for 's' do not match across input files."},
      {UDATA, UDATA | ACCESS, "section access types for 's' do not match across input files."},
      {UDATA | ABS, UDATA | ABS,
       "section 's' type is non-overlay and absolute but occurs in more than one input file."},
      {UDATA | ABS | OVERLAY, UDATA | OVERLAY,
       "section absolute types for 's' do not match across input files."},
  };
  for (const auto& c : cases) {
    Obj a, b;
    a.sectionOfSize("s", c.first, 2, 0x100);
    b.sectionOfSize("s", c.second, 2, 0x100);
    a.write(path("a.o"));
    b.write(path("b.o"));
    EXPECT_EQ(link(kZundaLkr, {"a.o", "b.o"}).out, failed(c.message)) << c.message;
  }
}

TEST_F(Placement, OverlaySectionsShareTheirStart) {
  Obj a, b;
  a.section("ov", ROMDATA | OVERLAY, {1, 2, 3, 4});
  b.section("ov", ROMDATA | OVERLAY, {9, 8});
  a.write(path("a.o"));
  b.write(path("b.o"));
  ASSERT_EQ(link(kZundaLkr, {"a.o", "b.o"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  EXPECT_EQ(bytesOf(*out, "ov"), (std::vector<uint8_t>{9, 8, 3, 4}));
}

// Placement keeps near-linear however many regions a command file
// declares: a section must not search (or sort) every code page for a
// hole, nor an absolute section walk every page for its own, nor each page
// declared be checked against every page before it. The guard links 500
// one-instruction sections into 5,000 two-byte code pages, then four times
// as many into four times as many pages, and compares the CPU times of
// the two links, made on the same machine in the same run, so that it does
// not hang on the machine's speed. Sanitized, near-linear placement grew
// 2.5 to 3.7 times; placement that walked every page for each page and
// section grew 14 times (and took 20 to 27 s at the larger size).
class PlacementScale : public LinkTest {
 protected:
  static constexpr int kPages = 5000;
  static constexpr int kSections = 500;
  static constexpr int kScale = 4;
  static constexpr uint32_t kBase = 0x100;

  // Links `scale` times kSections sections into `scale` times kPages pages:
  // the CPU seconds (user and system) that zorbind took. The sections are
  // named `prefix`i, each of one instruction, absolute at kBase + 2i or
  // relocatable. Checks that the link placed each in a page of its own.
  double timedLink(const std::string& prefix, bool absolute, int scale) {
    const int pages = kPages * scale, sections = kSections * scale;
    std::string lkr;
    for (int i = 0; i < pages; ++i) {
      lkr += "CODEPAGE NAME=p" + std::to_string(i) + " START=" + std::to_string(kBase + 2 * i) +
             " END=" + std::to_string(kBase + 2 * i + 1) + "\n";
    }
    lkr += "DATABANK NAME=g START=0x60 END=0xFF\n";
    Obj obj;
    for (int i = 0; i < sections; ++i) {
      if (absolute) obj.section(prefix + std::to_string(i), CODE | ABS, {0, 0}, kBase + 2 * i);
      else obj.section(prefix + std::to_string(i), CODE, {0, 0});
    }
    obj.write(path("a.o"));
    std::remove(path("a.out").c_str());

    const double before = zvtest::children_cpu_seconds();
    auto r = link(lkr, {"a.o"});
    const double seconds = zvtest::children_cpu_seconds() - before;
    EXPECT_EQ(r.out, kLinked) << sections << " sections";
    auto out = output();
    if (out) {
      std::set<uint32_t> addresses;
      for (int i = 0; i < sections; ++i) {
        const uint32_t at = addressOf(*out, prefix + std::to_string(i));
        if ((absolute && at != kBase + 2 * i) || at < kBase || at >= kBase + 2 * pages || at % 2 != 0)
          ADD_FAILURE() << prefix << i << " at " << at;
        addresses.insert(at);
      }
      EXPECT_EQ(addresses.size(), static_cast<size_t>(sections));
    }
    return seconds;
  }

  // Each size's time is the least of two links: a single run on a busy
  // machine can be slowed by more than the margin between linear and square.
  void checkNearLinear(const std::string& prefix, bool absolute) {
    const double small = std::min(timedLink(prefix, absolute, 1), timedLink(prefix, absolute, 1));
    const double large = std::min(timedLink(prefix, absolute, kScale), timedLink(prefix, absolute, kScale));
    EXPECT_LT(large, 2 * kScale * small) << "scaled by " << kScale << " from " << kSections << " sections in "
                                         << kPages << " code pages, the link took " << large << " s of CPU for "
                                         << small << " s";
  }
};

TEST_F(PlacementScale, RelocatableSections) { checkNearLinear("s", false); }

TEST_F(PlacementScale, AbsoluteSections) { checkNearLinear("a", true); }

}  // namespace
