// The location counter never wraps to 0. For each core, every directive
// that places words, reserves room or defines a label is tried at the last
// address the output formats (or the core) hold, one past it and far past
// it, in absolute and object mode: a line whose words, range or label do
// not fit draws error 117 on that line, and nothing it meant to place lands
// at address 0. A random round over more addresses and directives is
// scripts/asm_limits_round.py.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using zvtest::RunResult;

struct Core {
  const char* device;
  bool byteAddressed;      // units are bytes (else program words)
  uint64_t lastWordUnit;   // the last unit a placed word may occupy
  bool idata;              // has initialised data sections (the 12-bit core has none)
};

// The word-addressed cores end at word 0xFFFF; the byte-addressed core at
// the last 32-bit address. Labels and reserved ranges may reach the last
// 32-bit unit on every core.
const Core kCores[] = {
    {"KSTD01", false, 0xFFFF, false},
    {"MRVF03", false, 0xFFFF, true},
    {"PLKD01", false, 0xFFFF, true},
    {"ZNDE23X", true, 0xFFFFFFFF, true},
};
constexpr uint64_t kLastUnit = 0xFFFFFFFF;

std::string Hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << v;
  return s.str();
}

// A source of many cases, each starting at an address of its own, with the
// lines that must (and must not) draw error 117.
class CaseSource {
 public:
  CaseSource(const Core& core, bool object) : core_(core), object_(object) {
    text_ = "        list p=" + std::string(core.device) + "\n        radix dec\n";
    lines_ = 2;
  }

  // `place` at `address` (in the core's units): a code placement, or with
  // `section` "idata" or "udata" a data one in object mode.
  void Add(uint64_t address, const std::string& place, bool refused, const char* section = "code") {
    if (object_) Line("c" + std::to_string(cases_++) + " " + section + " " + Hex(address), false);
    else Line("        org " + Hex(address), false);
    Line(place, refused);
  }
  void Line(const std::string& text, bool refused) {
    text_ += text + "\n";
    ++lines_;
    (refused ? refused_ : accepted_).push_back(lines_);
  }

  std::string Text() const { return text_ + "        end\n"; }
  const std::vector<int>& Refused() const { return refused_; }
  const std::vector<int>& Accepted() const { return accepted_; }

 private:
  const Core& core_;
  bool object_;
  std::string text_;
  int lines_ = 0;
  int cases_ = 0;
  std::vector<int> refused_, accepted_;
};

// Every case of one core and mode.
CaseSource BuildCases(const Core& core, bool object) {
  CaseSource s(core, object);
  const uint64_t w = core.byteAddressed ? 2 : 1;  // units of a word
  struct Placing {
    std::string text;
    uint64_t units;
  };
  const std::vector<Placing> placing = {
      {"        nop", w},
      {"        dw 1", w},
      {"        dw 1, 2, 3", 3 * w},
      {"        data 1", w},
      {"        dt 1", w},
      {"        db 1, 2", w},
      {"        fill 0, " + std::to_string(2 * w), 2 * w},
      {"        movlw low $", w},
  };
  const uint64_t last = core.lastWordUnit;
  for (const Placing& p : placing) {
    s.Add(last + 1 - p.units, p.text, false);  // ends at the last address
    s.Add(last + 2 - p.units, p.text, true);   // one unit past it
    s.Add(last + 1 - w, "        nop", false);  // starts right past it
    s.Line(p.text, true);
    if (core.byteAddressed) {
      // Far past: no ORG reaches past 32 bits, a reserved range does.
      s.Add(0xFFFFFFF0, "        res 0x20", true);
      s.Line(p.text, true);
    } else {
      s.Add(0x7FFFFFFF, p.text, true);  // past the bytes of the HEX file's addresses
      s.Add(0xFFFFFFFF, p.text, true);
    }
  }
  // Reserved room and labels reach the last unit of every core, not past
  // it: in absolute mode anywhere, in object mode in data sections (in a
  // code section RES places words).
  for (const char* section : {object ? "udata" : "code"}) {
    s.Add(kLastUnit - 3, "        res 4", false, section);
    s.Add(kLastUnit - 3, "        res 5", true, section);
    s.Add(kLastUnit - 1, "        res 1", false, section);
    s.Line("at_end_" + std::string(section), false);  // at the last unit
    s.Line("        res 1", false);                    // ends at it
    s.Line("past_" + std::string(section), true);      // one past
    s.Add(0x80000000, "        res 0x7FFFFFFF", false, section);
    s.Line("        res 0x7FFFFFFF", true);
  }
  if (object && core.idata) {
    // Initialised data: bytes up to the last unit, none past it.
    s.Add(kLastUnit - 1, "        db 1, 2", false, "idata");
    s.Add(kLastUnit, "        db 1, 2", true, "idata");
  }
  return s;
}

}  // namespace

class AddressSpaceTest : public zvtest::TempDirTest {};

TEST_F(AddressSpaceTest, NoWordRangeOrLabelPastTheLastAddressWrapsToZero) {
  for (const Core& core : kCores) {
    for (bool object : {false, true}) {
      SCOPED_TRACE(std::string(core.device) + (object ? " object" : " absolute"));
      const CaseSource s = BuildCases(core, object);
      zvtest::write_file(path("prog.asm"), s.Text());
      std::vector<std::string> args = {"prog.asm", "/q", "/aINHX32"};
      if (object) args.push_back("/o");
      const RunResult r = zvtest::run(zvtest::tool("harnexgui"), args, dir());
      EXPECT_EQ(r.status, 1) << r.err;
      const std::string report = zvtest::read_file(path("prog.ERR"));
      const std::string shown = dir() + "/prog.asm ";
      for (int line : s.Refused())
        EXPECT_NE(report.find("Error[117]   " + shown + std::to_string(line) + " :"), std::string::npos)
            << "line " << line << "\n" << s.Text();
      for (int line : s.Accepted())
        EXPECT_EQ(report.find("Error[117]   " + shown + std::to_string(line) + " :"), std::string::npos)
            << "line " << line << "\n" << report;
      if (!object) {
        // Nothing of the run lies in the first 64 addresses of the map.
        const std::string listing = zvtest::read_file(path("prog.LST"));
        EXPECT_EQ(listing.find("\n0000 :"), std::string::npos);
      }
      EXPECT_FALSE(zvtest::exists(path("prog.HEX")));
      EXPECT_FALSE(zvtest::exists(path("prog.O")));
    }
  }
}

// A word that fits ends the image at the last address, and the run
// succeeds: the HEX file holds it there.
TEST_F(AddressSpaceTest, TheLastWordOfTheAddressSpaceIsPlacedThere) {
  zvtest::write_file(path("prog.asm"), "        list p=ZNDE23X\n        org 0xFFFFFFFE\nlast    movlw 1\n        end\n");
  RunResult r = zvtest::run(zvtest::tool("harnexgui"), {"prog.asm", "/q", "/aINHX32"}, dir());
  EXPECT_EQ(r.status, 0) << zvtest::read_file(path("prog.ERR"));
  EXPECT_NE(zvtest::read_file(path("prog.HEX")).find(":02000004FFFFFC\r\n:02FFFE00010EF2\r\n"), std::string::npos);
  zvtest::write_file(path("prog.asm"), "        list p=MRVF03\n        org 0xFFFF\nlast    movlw 1\n        end\n");
  r = zvtest::run(zvtest::tool("harnexgui"), {"prog.asm", "/q", "/aINHX32"}, dir());
  EXPECT_EQ(zvtest::read_file(path("prog.ERR")).find("Error"), std::string::npos);
}
