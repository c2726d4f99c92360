// Fill of unused program memory: every free stretch of a CODEPAGE with FILL
// becomes a code section ".fill_<n>" of the executable, its bytes the value
// or pattern repeated, with a warning when the pattern does not divide it.

#include <set>

#include "link_support.h"
#include "objfile/UtMisc.h"

namespace {

using namespace linktest;

const std::string kFillWarning =
    "Warning - Fill pattern for memory 'fill' doesn't divide evenly into\n"
    "          unused program locations.  Last value was truncated.\n";

std::string verboseLinked(int warnings) {
  std::string out = kBanner;
  for (int i = 0; i < warnings; ++i) out += kFillWarning;
  return out + "Errors    : 0\nWarnings  : " + std::to_string(warnings) + "\n\n";
}

class Fill : public LinkTest {};

// One stretch: the FILL region has nothing placed in it (it is protected,
// so the initialisation table goes elsewhere).
TEST_F(Fill, PatternsAndValues) {
  const struct {
    const char* what;
    int instSet;
    const char* fill;
    uint32_t locations;
    std::vector<uint8_t> expected;
    bool warning;
  } cases[] = {
      {"word pattern over 5 bytes", _Zunda, "0x1234", 5, {0x34, 0x12, 0x34, 0x12, 0x34}, true},
      {"two words over 3 two-byte locations", _Morva, "0x11112222", 3,
       {0x11, 0x11, 0x22, 0x22, 0x11, 0x11}, true},
      {"two words over 4 two-byte locations", _Morva, "0x11112222", 4,
       {0x11, 0x11, 0x22, 0x22, 0x11, 0x11, 0x22, 0x22}, false},
      {"two words over 3 bytes", _Zunda, "0x11112222", 3, {0x11, 0x11, 0x22}, true},
      {"three words over 4 bytes end inside the pattern", _Zunda, "0x111122223333", 4,
       {0x11, 0x11, 0x22, 0x22}, true},
      {"decimal value", _Zunda, "4660", 4, {0x34, 0x12, 0x34, 0x12}, false},
      {"decimal value over an odd count", _Zunda, "4660", 3, {0x34, 0x12, 0x34}, true},
      {"decimal value keeps its low 16 bits", _Morva, "70000", 2, {0x70, 0x11, 0x70, 0x11}, false},
      {"three digits are padded to a word", _Pelka, "0X3FF", 1, {0xFF, 0x03}, false},
      {"0x alone is the decimal value 0", _Kesta, "0x", 1, {0x00, 0x00}, false},
  };
  for (const auto& c : cases) {
    Obj obj(deviceOf(c.instSet));
    obj.section("code", CODE, {0, 0});
    obj.write(path("a.o"));
    const std::string lkr = "CODEPAGE NAME=page START=0x0 END=0x7FF\n"
                            "CODEPAGE NAME=fill START=0x800 END=" +
                            std::to_string(0x800 + c.locations - 1) + " PROTECTED FILL=" + c.fill +
                            "\nDATABANK NAME=gpr START=0x20 END=0x7F\n";
    auto r = link(lkr, {"a.o", "/v"});
    EXPECT_EQ(r.out, verboseLinked(c.warning ? 1 : 0)) << c.what;
    auto out = output();
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(bytesOf(*out, ".fill_1"), c.expected) << c.what;
    EXPECT_EQ(addressOf(*out, ".fill_1"), 0x800u) << c.what;
    EXPECT_EQ(out->cScnHdr[".fill_1"].s_flags, uint32_t{STYP_TEXT}) << c.what;
    EXPECT_EQ(out->cScnHdr.count(".fill_2"), 0u) << c.what;  // no FILL on "page"
    // The warning shows in verbose mode only.
    EXPECT_EQ(link(lkr, {"a.o"}).out, kLinked) << c.what;
  }
}

// Fill sections follow the other output sections, numbered across regions
// in the order of each region's free stretches.
TEST_F(Fill, NumberingAcrossRegions) {
  Obj obj;
  obj.section("code", CODE, {0, 0});
  obj.section("abs", CODE | ABS, {1, 2, 3, 4}, 0x10004);
  obj.write(path("a.o"));
  const std::string lkr =
      std::string(kZundaLkr) +
      "CODEPAGE NAME=f1 START=0x10000 END=0x1000F PROTECTED FILL=0xEEEE\n"
      "CODEPAGE NAME=f2 START=0x20000 END=0x20003 PROTECTED FILL=0xDDDD\n";
  ASSERT_EQ(link(lkr, {"a.o"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->cScnNum.size(), 6u);
  EXPECT_EQ(out->cScnNum[3], ".cinit");
  EXPECT_EQ(out->cScnNum[4], ".fill_1");
  EXPECT_EQ(out->cScnNum[5], ".fill_2");
  EXPECT_EQ(out->cScnNum[6], ".fill_3");
  EXPECT_EQ(addressOf(*out, ".fill_1"), 0x10000u);
  EXPECT_EQ(addressOf(*out, ".fill_2"), 0x10008u);
  EXPECT_EQ(addressOf(*out, ".fill_3"), 0x20000u);
  EXPECT_EQ(bytesOf(*out, ".fill_1"), (std::vector<uint8_t>(4, 0xEE)));
  EXPECT_EQ(bytesOf(*out, ".fill_2"), (std::vector<uint8_t>(8, 0xEE)));
  EXPECT_EQ(bytesOf(*out, ".fill_3"), (std::vector<uint8_t>(4, 0xDD)));
  EXPECT_EQ(bytesOf(*out, "abs"), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// More than 99 stretches: the names from ".fill_100" on are longer than a
// header holds and go through the string table.
TEST_F(Fill, AHundredAndMoreHoles) {
  constexpr uint32_t kSections = 120;
  Obj obj;
  for (uint32_t i = 0; i < kSections; ++i)
    obj.section("c" + std::to_string(i), CODE | ABS, {0x12, 0x34}, 4 * i + 2);
  obj.write(path("a.o"));
  const std::string lkr =
      "CODEPAGE NAME=fill START=0x0 END=" + std::to_string(4 * kSections - 1) +
      " PROTECTED FILL=0xABCD\n"
      "CODEPAGE NAME=page START=0x1000 END=0x1FFF\n"
      "DATABANK NAME=gpr START=0x60 END=0xFF\n";
  ASSERT_EQ(link(lkr, {"a.o", "/m", "a.map"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  std::set<uint32_t> starts;
  for (uint32_t n = 1; n <= kSections; ++n) {
    const std::string name = ".fill_" + std::to_string(n);
    ASSERT_EQ(out->cScnHdr.count(name), 1u) << name;
    EXPECT_EQ(Coff::needsString(out->cScnHdr[name]), name.size() > 8) << name;
    EXPECT_EQ(bytesOf(*out, name), (std::vector<uint8_t>{0xCD, 0xAB})) << name;
    starts.insert(addressOf(*out, name));
  }
  EXPECT_EQ(out->cScnHdr.count(".fill_" + std::to_string(kSections + 1)), 0u);
  for (uint32_t i = 0; i < kSections; ++i) EXPECT_EQ(starts.count(4 * i), 1u) << i;
  EXPECT_NE(zvtest::read_file(path("a.map")).find(".fill_120"), std::string::npos);
}

// A FILL region is written out one value per location, so it must lie
// within one area of the device's program address map: the program space,
// or the ID, configuration or data-EEPROM locations of its core. Anything
// past that is the command file's error, refused before any placement and
// without an executable, however large the region (a region to the end of
// the 32-bit space would otherwise take gigabytes).
TEST_F(Fill, RegionsPastTheDeviceMemory) {
  const std::string zundaAreas =
      "(program memory 0x00000000-0x001fffff, ID locations 0x00200000-0x00200007, configuration "
      "space 0x00300000-0x003fffff, data EEPROM 0x00f00000-0x00f003ff)";
  const struct {
    int instSet;
    uint32_t start, end;
    const char* areas;  // null: the link succeeds
  } cases[] = {
      {_Zunda, 0x0, 0xFFFFFFFF, nullptr},
      {_Zunda, 0x0, 0x3FFFFFF, nullptr},
      {_Zunda, 0x1FFFF0, 0x200000, nullptr},
      {_Zunda, 0x200008, 0x200008, nullptr},
      {_Zunda, 0x3FFFFE, 0x400001, nullptr},
      {_Zunda, 0xF003FF, 0xF00400, nullptr},
      {_Zunda, 0xFFFFFFFE, 0xFFFFFFFF, nullptr},
      {_Zunda, 0x1FFFF0, 0x1FFFFF, ""},
      {_Zunda, 0x200000, 0x200007, ""},
      {_Zunda, 0x300000, 0x30000D, ""},
      {_Zunda, 0xF00000, 0xF003FF, ""},
      {_Kesta, 0xFFF, 0xFFF, ""},
      {_Kesta, 0xFFF, 0x1000, "(program memory 0x00000000-0x00000fff)"},
      {_Morva, 0x2100, 0x21FF, ""},
      {_Morva, 0x2000, 0x2009,
       "(program memory 0x00000000-0x00001fff, ID and configuration locations "
       "0x00002000-0x00002008, data EEPROM 0x00002100-0x000021ff)"},
      {_Pelka, 0xFFF0, 0xFFFF, ""},
      {_Pelka, 0x10000, 0xFFFFFFFF, "(program memory 0x00000000-0x0000ffff)"},
  };
  for (const auto& c : cases) {
    const device_id device = deviceOf(c.instSet);
    const std::string what = std::string(getDvsProcName(device)) + " " + hexPrint(c.start, 4) +
                             "-" + hexPrint(c.end, 4);
    Obj obj(device);
    obj.section("code", CODE, {0, 0});
    obj.write(path("a.o"));
    std::remove(path("a.out").c_str());
    // The code goes to a page of its own unless the region overlaps it.
    const std::string lkr = std::string(c.start > 0x7FF ? "CODEPAGE NAME=page START=0x0 END=0x7FF\n" : "") +
                            "CODEPAGE NAME=fill START=" + std::to_string(c.start) +
                            " END=" + std::to_string(c.end) + " PROTECTED FILL=0x1234\n"
                            "DATABANK NAME=gpr START=0x20 END=0x7F\n";
    auto r = link(lkr, {"a.o"});
    if (c.areas && *c.areas == '\0') {
      EXPECT_EQ(r.out, kLinked) << what;
      EXPECT_EQ(r.status, 0) << what;
      auto out = output();
      ASSERT_TRUE(out) << what;
      EXPECT_EQ(addressOf(*out, ".fill_1"), c.start) << what;
      continue;
    }
    const std::string message =
        "CODEPAGE 'fill' with FILL (" + hexPrint(c.start, 4) + "-" + hexPrint(c.end, 4) +
        ") does not lie within the memory of processor " + getDvsProcName(device) + " " +
        (c.areas ? c.areas : zundaAreas) + ".";
    EXPECT_EQ(r.out, failed(message)) << what;
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_FALSE(zvtest::exists(path("a.out"))) << what;
  }
}

}  // namespace
