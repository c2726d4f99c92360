// The shipped demo, run as `make demo` runs it: its C image must carry the
// configuration it needs and run on the device as shipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "LanguageToolShared/config_info.h"
#include "LanguageToolShared/mgproc.h"
#include "testsupport.h"
#include "zunda_sim.h"

namespace {

constexpr const char* kDevice = "ZNDE23X";

// The bits that `setting`'s `value` gives in its configuration byte, and
// that byte's address.
struct SettingBits {
  std::uint32_t address = 0;
  std::uint8_t mask = 0;
  std::uint8_t bits = 0;
};

SettingBits setting_bits(const char* setting, const char* value) {
  device_id id{};
  EXPECT_EQ(convertDvsProcName(kDevice, &id), 1);
  std::uint32_t count = 0;
  const config_byte* bytes = get_config_bytes(static_cast<int>(id), &count);
  for (std::uint32_t i = 0; bytes != nullptr && i < count; ++i)
    for (const config_setting* s = bytes[i].settings; s != nullptr && s->name != nullptr; ++s) {
      if (std::strcmp(s->name, setting) != 0) continue;
      for (const config_value* v = s->values; v->name != nullptr; ++v)
        if (std::strcmp(v->name, value) == 0)
          return {bytes[i].address, static_cast<std::uint8_t>(s->mask), static_cast<std::uint8_t>(v->bits)};
    }
  ADD_FAILURE() << setting << " = " << value << " is no setting of " << kDevice;
  return {};
}

// The first indented block of the README after the line that starts with
// `marker`: the text a reader copies.
std::string readme_block(const std::string& marker) {
  std::istringstream in(zvtest::read_file(ZV_SOURCE_DIR "/README.md"));
  std::string line, block;
  bool found = false, inside = false;
  while (std::getline(in, line)) {
    if (!found) {
      found = line.rfind(marker, 0) == 0;
      continue;
    }
    const bool code = line.rfind("    ", 0) == 0;
    if (code) {
      inside = true;
      block += line.substr(4) + "\n";
    } else if (inside && !line.empty()) {
      break;
    } else if (inside) {
      block += "\n";
    }
  }
  EXPECT_FALSE(block.empty()) << "no block after " << marker << " in README.md";
  return block;
}

std::string bin_dir() {
  const std::string zorvan = zvtest::tool("zorvan");
  return zorvan.substr(0, zorvan.rfind('/'));
}

// A simulator of the demo's device in the instruction set that the image's
// configuration selects, with the image and the executable's symbols.
std::unique_ptr<zvtest::ZundaSim> device_running(const std::string& hex, const std::string& cof) {
  zvtest::ZundaSim probe(kDevice, true);
  EXPECT_TRUE(probe.load_hex(hex)) << probe.error();
  const SettingBits xinst = setting_bits("XINST", "ON");
  const bool extended = (probe.beyond_program(xinst.address) & xinst.mask) == xinst.bits;
  auto sim = std::make_unique<zvtest::ZundaSim>(kDevice, extended);
  EXPECT_TRUE(sim->load_hex(hex)) << sim->error();
  EXPECT_TRUE(sim->load_symbols(cof)) << sim->error();
  return sim;
}

class DemoTest : public zvtest::TempDirTest {};

TEST_F(DemoTest, CImageHoldsItsConfigurationAndRunsAsShipped) {
  const std::string out = path("demo");
  const zvtest::RunResult r = zvtest::run("/bin/sh", {ZV_SOURCE_DIR "/scripts/demo.sh", bin_dir(), out}, dir());
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  zvtest::ZundaSim probe(kDevice, true);
  ASSERT_TRUE(probe.load_hex(out + "/blinkc.hex")) << probe.error();
  // The device runs the extended instruction set only when its
  // configuration says so, and the watchdog would reset the endless loop.
  for (const auto& [setting, value] : {std::pair{"XINST", "ON"}, std::pair{"WDT", "OFF"}}) {
    const SettingBits want = setting_bits(setting, value);
    const int byte = probe.beyond_program(want.address);
    ASSERT_GE(byte, 0) << "no configuration byte at 0x" << std::hex << want.address << " in blinkc.hex";
    EXPECT_EQ(byte & want.mask, want.bits) << setting << " is not " << value;
  }

  // The program toggles bit 0 of its latch for ever.
  auto sim = device_running(out + "/blinkc.hex", out + "/blinkc.cof");
  const long latch = sim->symbol("latch");
  ASSERT_GE(latch, 0);
  zvtest::ZundaSim::Result run = sim->run(2000);
  bool seen[2] = {false, false};
  for (int i = 0; i < 40 && run.stop == zvtest::ZundaSim::Stop::Budget; ++i) {
    seen[sim->data(static_cast<std::uint32_t>(latch)) & 1] = true;
    run = sim->resume(997);
  }
  EXPECT_EQ(run.stop, zvtest::ZundaSim::Stop::Budget) << zvtest::to_string(run.stop) << ": " << run.fault;
  EXPECT_TRUE(seen[0] && seen[1]) << "the latch never toggled";
}

// The README's first C program, followed as written: its source and its
// commands, on the start-up, registers and command file of examples/.
TEST_F(DemoTest, ReadmeFirstProgramRunsItsInterrupt) {
  for (const char* name : {"start.asm", "registers.asm", "retval.asm", "blinkc.lkr"})
    zvtest::write_file(path(name), zvtest::read_file(std::string(ZV_SOURCE_DIR "/examples/") + name));
  zvtest::write_file(path("tick.c"), readme_block("**Write the program**"));
  zvtest::write_file(path("build.sh"), "set -e\n" + readme_block("**Compile, assemble"));
  const char* old_path = std::getenv("PATH");
  const zvtest::RunResult r = zvtest::run("/bin/sh", {"build.sh"}, dir(), nullptr,
                                          {"PATH=" + bin_dir() + ":" + (old_path ? old_path : "/usr/bin:/bin")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  auto sim = device_running(path("tick.hex"), path("tick.cof"));
  const long ticks = sim->symbol("ticks");
  ASSERT_GE(ticks, 0);
  // A request waits from reset until main enables interrupts; each one
  // taken runs the handler once and returns to the loop.
  // main ends in an empty endless loop, which the simulator reports as a
  // branch to itself.
  sim->raise_interrupt(true);
  zvtest::ZundaSim::Result run = sim->run(20000);
  ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::SelfBranch) << zvtest::to_string(run.stop) << ": " << run.fault;
  EXPECT_EQ(sim->data(static_cast<std::uint32_t>(ticks)), 1);
  sim->raise_interrupt(true);
  run = sim->resume(20000);
  ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::SelfBranch) << zvtest::to_string(run.stop) << ": " << run.fault;
  EXPECT_EQ(sim->data(static_cast<std::uint32_t>(ticks)), 2);
}

}  // namespace
