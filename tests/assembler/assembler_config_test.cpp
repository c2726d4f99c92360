// Configuration directives of harnexgui: CONFIG settings looked up in the
// configuration table, __CONFIG and __IDLOCS at their fixed addresses per
// core, their sections in object files, their errors, and the memory-map
// directives.

#include <gtest/gtest.h>

#include "objfile/Coff.h"
#include "tests/assembler/asm_language_support.h"

namespace {

using asmtest::DiagnosticNumbers;

// Runs small configuration sources through the assembler, one fixed file name at a time, and
// checks what comes back. Absolute runs are judged by the diagnostic numbers in the error file,
// the exit status and the hex bytes; object runs (/o) that succeed are read back as COFF sections.
// Most tests walk a table of cases, wrapping each case's lines between a processor line and an end
// line. Each assembly rewrites prog.asm, so the outputs have to be read before the next Assemble
// call.
class ConfigTest : public asmtest::AsmTest {
 protected:
  // The bytes of the hex file from `first` to `last`.
  std::map<uint32_t, uint8_t> ProgramRange(uint32_t first, uint32_t last) {
    std::map<uint32_t, uint8_t> out;
    // Both ends count, so 0x300000 to 0x30000F covers sixteen byte addresses. Addresses the hex
    // file doesn't place stay absent from the result rather than reading as zero, so comparing
    // maps also catches a byte that was written needlessly or left out.
    for (const auto& [a, v] : Program())
      if (a >= first && a <= last) out[a] = v;
    return out;
  }
};

// The example device's bytes: CP at 0x300000 (default 0xFF), OSC and OSCS
// at 0x300001 (0x27), PWRT, BOR, BORV at 0x300002 (0x0F), WDT and WDTPS at
// 0x300003 (0x0F), CCP2MUX at 0x300005 (0x01), STVR at 0x300006 (0x01).
const std::map<uint32_t, uint8_t> kDefaults = {{0x300000, 0xFF}, {0x300001, 0x27}, {0x300002, 0x0F},
                                               {0x300003, 0x0F}, {0x300005, 0x01}, {0x300006, 0x01}};

// The map comes in by value, so kDefaults stays untouched and calls can be nested, each replacing
// one more byte: With(With(kDefaults, 0x300001, 0x22), 0x300003, 0x0E) keeps the other four
// defaults.
std::map<uint32_t, uint8_t> With(std::map<uint32_t, uint8_t> bytes, uint32_t address, uint8_t value) {
  bytes[address] = value;
  return bytes;
}

// One CONFIG source for the device of kDefaults. The lines go between the processor and end lines,
// so each must bring its own newline.
struct ConfigCase {
  const char* what;
  const char* lines;
  // The complete list in file order; an extra, missing or reordered diagnostic fails the case.
  std::vector<int> diagnostics;
  std::map<uint32_t, uint8_t> bytes;  // 0x300000 to 0x30000F, checked when no error
};

TEST_F(ConfigTest, ConfigSettingsSetTheirBitsInEveryByteOfTheDevice) {
  // Expected bytes are the defaults with the named fields replaced. OSC=HS turns the low bits of
  // 0x27 from 111 into 010, giving 0x22, and wdtps = 16 turns 0x0F into 0x09 while the lowest bit,
  // which WDT=OFF clears in the first case, stays set. The second case also shows that names and
  // values match in lower case and with spaces around the signs.
  const ConfigCase cases[] = {
      {"two settings; every byte of the device is written",
       "        config  OSC=HS, WDT=OFF\n", {}, With(With(kDefaults, 0x300001, 0x22), 0x300003, 0x0E)},
      {"a later CONFIG line counts for the bytes the first one writes",
       "        config  OSC=HS\n        nop\n        config  wdtps = 16 , bor=on\n", {},
       With(With(With(kDefaults, 0x300001, 0x22), 0x300003, 0x09), 0x300002, 0x0F)},
      {"no setting at all changes nothing", "        config  CP=OFF\n", {}, kDefaults},
      {"the same setting twice", "        config  WDT=OFF\n        config  WDT=ON\n", {176}, {}},
      {"a value the setting does not have; the items after it are left",
       "        config  WDT=MAYBE, OSC=LP\n", {176}, {}},
      {"an unknown setting", "        config  FOO=1\n", {176}, {}},
      {"an item without =", "        config  OSC\n", {176}, {}},
      {"an empty value", "        config  OSC=\n", {128, 176}, {}},
      {"a trailing comma", "        config  OSC=HS,\n", {176}, {}},
      {"an empty item between two", "        config  OSC=HS,,WDT=ON\n", {176}, {}},
      {"CONFIG after __CONFIG", "        __config 0x300001, 0x22\n        config  OSC=HS\n", {230, 177}, {}},
      {"__CONFIG after CONFIG", "        config  OSC=HS\n        __config 0x300001, 0x22\n", {177}, {}},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::RunResult r = Assemble(std::string("        processor ZNDB01\n") + c.lines + "        end\n");
    EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), c.diagnostics) << Read("prog.ERR");
    bool errors = false;
    // Numbers below 200 are errors and make the run exit with 1; warnings (2xx) and messages (3xx)
    // leave the status at 0. So {230, 177} fails because of 177 alone.
    for (int n : c.diagnostics) errors = errors || n < 200;
    EXPECT_EQ(r.status, errors ? 1 : 0);
    // A case with an error leaves its expected bytes empty, so the hex file is looked at only
    // after a clean or merely warned run.
    if (!errors) {
      EXPECT_EQ(ProgramRange(0x300000, 0x30000F), c.bytes);
    }
  }
  // The generic family row and a device without a table take no CONFIG.
  Assemble("        processor ZUNDA\n        config  OSC=HS\n        end\n");
  // The message text is compared here since it tells apart the two reasons for refusing CONFIG: a
  // processor that is no specific device, and a specific one that CONFIG doesn't cover.
  EXPECT_NE(Read("prog.ERR").find("(directives must be used for a specific device)"), std::string::npos)
      << Read("prog.ERR");
  Assemble("        processor ZNDQ01\n        config  OSC=HS\n        end\n");
  EXPECT_NE(Read("prog.ERR").find("(processor \"ZNDQ01\" is invalid for CONFIG directive)"), std::string::npos)
      << Read("prog.ERR");
}

// Unlike an absolute run, which writes every configuration byte of the device, an object file gets
// sections just for the bytes its CONFIG lines name. Settings from separate lines that share a
// byte are merged: OSC=HS makes 0x22 at 0x300001, and OSCS=ON then clears 0x20, leaving 0x02 in
// one section.
TEST_F(ConfigTest, ConfigBytesOfAnObjectFileGetOneSectionEach) {
  zvtest::RunResult r = Assemble(
      "        processor ZNDB01\n"
      "prog    code\n"
      "        movlw   1\n"
      "        config  OSC=HS, WDT=OFF\n"
      "        config  OSCS=ON\n"
      "more    code\n"
      "        movlw   2\n"
      "        end\n",
      {"/o"});
  ASSERT_EQ(r.status, 0) << Read("prog.ERR");
  std::unique_ptr<Coff> c = Coff::make(path("prog.O"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->verify());
  std::vector<std::string> names;
  for (const auto& [n, name] : c->cScnNum) names.push_back(name);
  // The configuration sections stand between the two code sections, where the CONFIG lines
  // appeared, and the object's file name in upper case is part of their names.
  EXPECT_EQ(names, (std::vector<std::string>{"prog", ".config_300001_PROG.O", ".config_300003_PROG.O", "more"}));
  struct Expect {
    const char* name;
    uint32_t address;
    uint8_t value;
  } expects[] = {{".config_300001_PROG.O", 0x300001, 0x02}, {".config_300003_PROG.O", 0x300003, 0x0E}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    scnhdr& h = c->cScnHdr[e.name];
    EXPECT_EQ(h.s_flags, 0x1100u);
    EXPECT_EQ(h.s_paddr, e.address);
    // Stops the test before bytes()[0] is read from a section that holds no data.
    ASSERT_EQ(c->cRawData[e.name].size(), 1u);
    EXPECT_EQ(c->cRawData[e.name].bytes()[0], e.value);
  }
  // One movlw each, two bytes: the configuration bytes add nothing to the code section that was
  // open when CONFIG was met.
  EXPECT_EQ(c->cScnHdr["prog"].s_size, 2u);
  EXPECT_EQ(c->cScnHdr["more"].s_size, 2u);
}

// Like ConfigCase, but with a device of its own, because address and width of the configuration
// words depend on the core. A null device leaves out the processor line.
struct WordCase {
  const char* what;
  const char* device;
  const char* lines;
  std::vector<int> diagnostics;
  std::map<uint32_t, uint8_t> bytes;  // bytes outside program words 0..0xFF
};

TEST_F(ConfigTest, ConfigurationWordsAndIdLocationsGoToTheirCoresAddresses) {
  // Expected keys are byte addresses, twice the word address on word-addressed cores, low byte
  // first: word 0x2007 holding 0x3FF1 gives 0xF1 at 0x400E and 0x3F at 0x400F. Values that are too
  // large draw only a message and are cut: 0x7FF1 becomes 0x3FF1, and the ID value 0x12345 keeps
  // its last four digits, 2, 3, 4, 5.
  const WordCase cases[] = {
      {"14-bit configuration word", "MRVF03", "        __config 0x3FF1\n", {}, {{0x400E, 0xF1}, {0x400F, 0x3F}}},
      {"__FUSES is the same directive", "MRVF03", "        __fuses 0x3FF1\n", {}, {{0x400E, 0xF1}, {0x400F, 0x3F}}},
      {"14-bit word above the core's width", "MRVF03", "        __config 0x7FF1\n", {303},
       {{0x400E, 0xF1}, {0x400F, 0x3F}}},
      {"14-bit second word by address", "MRVF01", "        __config 0x2008, 0x1234\n", {},
       {{0x4010, 0x34}, {0x4011, 0x12}}},
      {"14-bit address that holds no configuration word", "MRVF01", "        __config 0x2009, 0x1234\n", {126}, {}},
      {"12-bit configuration word", "KSTD01", "        __config 0xABC\n", {}, {{0x1FFE, 0xBC}, {0x1FFF, 0x0A}}},
      {"16-bit configuration word", "PLKD01", "        __config 0x1234\n", {}, {{0x1FC00, 0x34}, {0x1FC01, 0x12}}},
      {"14-bit ID locations, a digit a word", "MRVF03", "        __idlocs 0x1234\n", {},
       {{0x4000, 1}, {0x4001, 0}, {0x4002, 2}, {0x4003, 0}, {0x4004, 3}, {0x4005, 0}, {0x4006, 4}, {0x4007, 0}}},
      {"14-bit ID value too large", "MRVF03", "        __idlocs 0x12345\n", {304},
       {{0x4000, 2}, {0x4001, 0}, {0x4002, 3}, {0x4003, 0}, {0x4004, 4}, {0x4005, 0}, {0x4006, 5}, {0x4007, 0}}},
      {"12-bit ID locations follow program memory", "KSTD01", "        __idlocs 0xF00D\n", {},
       {{0x800, 0xF}, {0x801, 0}, {0x802, 0}, {0x803, 0}, {0x804, 0}, {0x805, 0}, {0x806, 0xD}, {0x807, 0}}},
      {"no ID locations on the 16-bit core", "PLKD01", "        __idlocs 1\n", {123}, {}},
      {"18-series configuration bytes pair into words", "ZNDC01",
       "        __config 0x300001, 0x22\n        __config 0x300000, 0x11\n", {230, 230},
       {{0x300000, 0x11}, {0x300001, 0x22}}},
      {"18-series byte outside the configuration space", "ZNDC01", "        __config 0x200000, 0x22\n", {230, 126},
       {}},
      {"18-series ID location", "ZNDC01", "        __idlocs 0x200001, 0x1FF\n", {304},
       {{0x200000, 0xFF}, {0x200001, 0xFF}}},
      {"18-series ID address outside its range", "ZNDC01", "        __idlocs 0x200008, 1\n", {126}, {}},
      {"__CONFIG on a device that takes only CONFIG", "ZNDQ09X", "        __config 0x300001, 0x22\n", {178}, {}},
      // The run ends without a processor too.
      {"__CONFIG before any processor", nullptr, "        __config 1\n", {131, 131}, {}},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The null check has to come first, as a std::string can't be built from a null pointer.
    std::string source = c.device != nullptr ? std::string("        processor ") + c.device + "\n" : "";
    zvtest::RunResult r = Assemble(source + c.lines + "        end\n");
    EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), c.diagnostics) << Read("prog.ERR");
    bool errors = false;
    for (int n : c.diagnostics) errors = errors || n < 200;
    EXPECT_EQ(r.status, errors ? 1 : 0);
    if (!errors) {
      std::map<uint32_t, uint8_t> outside;
      for (const auto& [a, v] : Program())
        if (a >= 0x200) outside[a] = v;
      EXPECT_EQ(outside, c.bytes);
    }
  }
  // The 16-bit core's word lies beyond what INHX8M can hold.
  Assemble("        processor PLKD01\n        __config 0x1234\n        end\n", {"/aINHX8M"});
  // The word's byte address, 0x1FC00, needs more than the 16 address bits of an INHX8M record; the
  // same source passes in the table above, where no format is given.
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), std::vector<int>{133});
}

// Here __CONFIG bytes share a single section that starts on an even address and ends on a full
// word, in contrast to the section per byte that CONFIG makes.
TEST_F(ConfigTest, ByteAddressedConfigWordsOfAnObjectFileFormOneContiguousSection) {
  zvtest::RunResult r = Assemble(
      "        processor ZNDC01\n"
      "        __config 0x300001, 0x22\n"
      "        __config 0x300006, 0x85\n"
      "        __idlocs 0x200000, 0x12\n"
      "c       code\n"
      "        movlw   1\n"
      "        end\n",
      {"/o"});
  // Warning 230 for __CONFIG doesn't stand in the way of status 0.
  ASSERT_EQ(r.status, 0) << Read("prog.ERR");
  std::unique_ptr<Coff> c = Coff::make(path("prog.O"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->verify());
  EXPECT_EQ(c->cScnHdr[".config"].s_flags, 0x1020u);
  EXPECT_EQ(c->cScnHdr[".config"].s_paddr, 0x300000u);
  const Data& config = c->cRawData[".config"];
  // The first byte written is 0x300001, yet the section begins at 0x300000. Offsets 1 and 6 carry
  // 0x22 and 0x85; the gap between them and the unwritten halves of the outer words are filled
  // with 0xFF, eight bytes in total.
  EXPECT_EQ(std::vector<uint8_t>(config.bytes(), config.bytes() + config.size()),
            (std::vector<uint8_t>{0xFF, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0x85, 0xFF}));
  const Data& id = c->cRawData[".idlocs"];
  // A single ID byte is likewise completed to a word with 0xFF.
  EXPECT_EQ(std::vector<uint8_t>(id.bytes(), id.bytes() + id.size()), (std::vector<uint8_t>{0x12, 0xFF}));
  EXPECT_EQ(c->cScnHdr["c"].s_size, 2u);

  // Out of order: error 174; code between two __CONFIG lines: error 163.
  r = Assemble("        processor ZNDC01\n        __config 0x300006, 0x85\n        __config 0x300001, 0x22\n"
               "        end\n", {"/o"});
  // Address 0x300001 after 0x300006 goes backwards. Both lines still draw their warning 230 before
  // the error.
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), (std::vector<int>{230, 230, 174}));
  r = Assemble("        processor MRVF01\n        __config 0x2007, 1\nc code\n        nop\n        __config 0x2008, 2\n"
               "        end\n", {"/o"});
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), std::vector<int>{163});
  r = Assemble("        processor MRVF03\n        __idlocs 1\nc code\n        nop\n        __idlocs 2\n        end\n",
               {"/o"});
  // The second line then opens the same section again.
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), (std::vector<int>{164, 154}));
}

// Only the diagnostics matter here; neither exit status nor hex bytes are compared, and the lines
// themselves serve as the trace label.
struct MapCase {
  const char* lines;
  std::vector<int> diagnostics;
};

TEST_F(ConfigTest, MemoryMapDirectivesCheckTheirBounds) {
  // The bad-address directives need a maximum set first and ranges that ascend within it. The
  // instructions after them probe what was recorded: movwf 0x75 draws 219 once 0x70-0x7F is
  // marked, but after the refused range 0x80000000-0x70 the same instruction adds nothing to the
  // 126, so that range marked no address. The nop at 5 does the same for __badrom.
  const MapCase cases[] = {
      {"        __badram 0x70\n", {126}},
      {"        __maxram 0x1000\n", {126}},
      {"        __maxram 0x10\n", {126}},
      {"        __maxram 0x1FF\n        __badram 0x70-0x7F, 0xF0\n        movwf 0x75\n", {219}},
      {"        __maxram 0x1FF\n        __badram 0x200\n", {126}},
      {"        __maxram 0x1FF\n        __badram 0x80-0x70\n", {126}},
      // A negative address lies above every maximum; it starts no range.
      {"        __maxram 0x1FF\n        __badram 0x80000000-0x70\n        movwf 0x75\n", {126}},
      {"        __maxrom 0x2FFF\n        __badrom -1-0x10\n        org 5\n        nop\n", {126}},
      {"        __maxram 0x1FF\n        __maxram 0x1FF\n", {310}},
      {"        __maxrom 0x2FFF\n        __badrom 0x100-0x1FF\n        org 0x100\n        nop\n", {228}},
      {"        __badrom 0x10\n", {126}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.lines);
    Assemble(std::string("        processor MRVF03\n") + c.lines + "        end\n");
    EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), c.diagnostics) << Read("prog.ERR");
  }
}

}  // namespace
