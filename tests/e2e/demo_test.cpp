// The shipped demo, run as `make demo` runs it: its C image must carry the
// configuration it needs and run on the device as shipped. The README's
// recipes, followed as written on the shipped examples, and again with an
// installed tool chain outside the source tree; the examples of
// docs/writing-c.md that claim a value, run as the document says.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "LanguageToolShared/config_info.h"
#include "tests/assembler/asm_language_support.h"
#include "LanguageToolShared/mgproc.h"
#include "testsupport.h"
#include "morva_sim.h"
#include "zunda_sim.h"

namespace {

constexpr const char* kDevice = "ZNDE23X";

// A configuration setting's bits in its byte, that byte's address, and
// the byte's default, which a device keeps where an image sets no value.
struct SettingBits {
  std::uint32_t address = 0;
  std::uint8_t mask = 0;
  std::uint8_t bits = 0;
  std::uint8_t fallback = 0;
};

// The bits that `setting`'s `value` gives in its configuration byte of
// `device`, or nothing when the device has no such setting.
std::optional<SettingBits> find_setting(const char* setting, const char* value, const char* device) {
  device_id id{};
  EXPECT_EQ(convertDvsProcName(device, &id), 1) << device;
  std::uint32_t count = 0;
  const config_byte* bytes = get_config_bytes(static_cast<int>(id), &count);
  for (std::uint32_t i = 0; bytes != nullptr && i < count; ++i)
    for (const config_setting* s = bytes[i].settings; s != nullptr && s->name != nullptr; ++s) {
      if (std::strcmp(s->name, setting) != 0) continue;
      for (const config_value* v = s->values; v->name != nullptr; ++v)
        if (std::strcmp(v->name, value) == 0)
          return SettingBits{bytes[i].address, static_cast<std::uint8_t>(s->mask), static_cast<std::uint8_t>(v->bits),
                             bytes[i].value};
    }
  return std::nullopt;
}

SettingBits setting_bits(const char* setting, const char* value, const char* device = kDevice) {
  const std::optional<SettingBits> bits = find_setting(setting, value, device);
  if (!bits) ADD_FAILURE() << setting << " = " << value << " is no setting of " << device;
  return bits.value_or(SettingBits{});
}

// Whether `device` runs the image `hex` with the extended instruction set,
// as the device does: by its XINST bit as the image sets it, or as the
// device's default leaves it where the image sets no value in that byte
// (off on every device of the table). A device without the setting has no
// extended set.
bool image_runs_extended(const std::string& hex, const char* device) {
  const std::optional<SettingBits> xinst = find_setting("XINST", "ON", device);
  if (!xinst) return false;
  zvtest::ZundaSim probe(device, false);
  EXPECT_TRUE(probe.load_hex(hex)) << probe.error();
  device_id id{};
  EXPECT_EQ(convertDvsProcName(device, &id), 1) << device;
  int byte = -1;
  if (xinst->address >= getProgramLocations(id)) {
    byte = probe.beyond_program(xinst->address);
  } else if (probe.program(xinst->address) != 0xFF) {
    byte = probe.program(xinst->address);  // an erased word reads 0xFF: the image set nothing there
  }
  return ((byte < 0 ? xinst->fallback : static_cast<std::uint8_t>(byte)) & xinst->mask) == xinst->bits;
}

// The fenced block after the line `<!-- readme-test: NAME -->` of the
// README or of another document of the source tree (`file`, relative to its
// root): the text a reader copies.
std::string readme_block(const std::string& name, const std::string& file = "README.md") {
  std::istringstream in(zvtest::read_file(ZV_SOURCE_DIR "/" + file));
  const std::string marker = "<!-- readme-test: " + name + " -->";
  std::string line, block;
  bool found = false, inside = false;
  while (std::getline(in, line)) {
    if (!found) {
      found = line == marker;
    } else if (!inside) {
      inside = line.rfind("```", 0) == 0;
      if (!inside && !line.empty()) break;
    } else if (line.rfind("```", 0) == 0) {
      return block;
    } else {
      block += line + "\n";
    }
  }
  ADD_FAILURE() << "no fenced block after " << marker << " in " << file;
  return "false\n";
}

// The document on writing C for these compilers and on other devices.
constexpr const char* kWritingC = "docs/writing-c.md";

// The document on the assembler's source language, with the programs for
// each core.
constexpr const char* kWritingAssembly = "docs/writing-assembly.md";

std::string bin_dir() {
  const std::string zorvan = zvtest::tool("zorvan");
  return zorvan.substr(0, zorvan.rfind('/'));
}

// A simulator of the demo's device in the instruction set that the image's
// configuration selects, with the image and the executable's symbols.
std::unique_ptr<zvtest::ZundaSim> device_running(const std::string& hex, const std::string& cof) {
  auto sim = std::make_unique<zvtest::ZundaSim>(kDevice, image_runs_extended(hex, kDevice));
  EXPECT_TRUE(sim->load_hex(hex)) << sim->error();
  EXPECT_TRUE(sim->load_symbols(cof)) << sim->error();
  return sim;
}

// Runs the README's assembly example (or a program built from it) for
// `rounds` slices of about 1000 instructions; whether bit 0 of its `latch`
// took both values, and the last slice's stop in `last`.
bool latch_toggles(zvtest::ZundaSim& sim, int rounds, zvtest::ZundaSim::Result* last = nullptr) {
  const long latch = sim.symbol("latch");
  EXPECT_GE(latch, 0) << "no symbol latch";
  if (latch < 0) return false;
  bool seen[2] = {false, false};
  zvtest::ZundaSim::Result run = sim.run(2000);
  for (int i = 0; i < rounds && run.stop == zvtest::ZundaSim::Stop::Budget; ++i) {
    seen[sim.data(static_cast<std::uint32_t>(latch)) & 1] = true;
    run = sim.resume(997);
  }
  if (last != nullptr) *last = run;
  return seen[0] && seen[1];
}

// What examples/calc.c leaves in its variables, computed here in the same
// widths: int 16 bits, long 32, float IEEE single.
void expect_calc_results(zvtest::ZundaSim& sim, const std::string& what) {
  SCOPED_TRACE(what);
  const zvtest::ZundaSim::Result run = sim.run(5'000'000);
  ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Sleep) << zvtest::to_string(run.stop) << ": " << run.fault;
  auto value = [&](const char* name, int bytes) -> std::uint32_t {
    const long at = sim.symbol(name);
    EXPECT_GE(at, 0) << name;
    return at < 0 ? 0 : sim.data_value(static_cast<std::uint32_t>(at), bytes);
  };
  const std::uint32_t big = 123456789, step = 1000;
  const std::int32_t debt = -1234567, parts = 89;
  const float ratio = static_cast<float>(big) / 7.0f;
  const float scaled = ratio * 100.0f;
  EXPECT_EQ(value("area", 2), (300u * 250u) & 0xFFFFu);
  EXPECT_EQ(value("product", 4), big * step);
  EXPECT_EQ(value("quotient", 4), big / step);
  EXPECT_EQ(value("remainder", 4), big % step);
  EXPECT_EQ(static_cast<std::int32_t>(value("share", 4)), debt / parts);
  EXPECT_EQ(static_cast<std::int32_t>(value("rest", 4)), debt % parts);
  EXPECT_EQ(static_cast<std::int32_t>(value("owed", 4)), debt * parts);
  EXPECT_EQ(value("ratio", 4), std::bit_cast<std::uint32_t>(ratio)) << "ratio " << std::bit_cast<float>(value("ratio", 4));
  EXPECT_EQ(static_cast<std::int32_t>(value("hundredths", 4)), static_cast<std::int32_t>(scaled));
}

class DemoTest : public zvtest::TempDirTest {};

TEST_F(DemoTest, ImagesHoldTheirConfigurationAndRunAsShipped) {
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
  zvtest::ZundaSim::Result run;
  EXPECT_TRUE(latch_toggles(*sim, 40, &run)) << "the latch never toggled";
  EXPECT_EQ(run.stop, zvtest::ZundaSim::Stop::Budget) << zvtest::to_string(run.stop) << ": " << run.fault;

  // The math libraries of both compiler programs, and calc.c built with
  // each program and its library.
  for (const char* library : {"mathlib.lib", "tradmath.lib"}) EXPECT_TRUE(zvtest::exists(out + "/" + library)) << library;
  expect_calc_results(*device_running(out + "/calc.hex", out + "/calc.cof"), "extended");
  expect_calc_results(*device_running(out + "/calct.hex", out + "/calct.cof"), "non-extended");
}

// The README's recipes as a reader runs them: a shell in the repository
// root (here a stand-in whose build/bin and examples are the test tree's),
// HOME, TMPDIR and the configuration inside the test's directory.
class ReadmeTest : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    zvtest::TempDirTest::SetUp();
    namespace fs = std::filesystem;
    fs::create_directories(path("zv/build"));
    fs::create_directories(path("home/first"));
    fs::create_directories(path("tmp"));
    fs::create_directory_symlink(bin_dir(), path("zv/build/bin"));
    fs::create_directory_symlink(ZV_SOURCE_DIR "/examples", path("zv/examples"));
  }

  // Runs `script` with `sh -e` from `cwd`, with PATH ending in the
  // system's directories alone.
  zvtest::RunResult run_script(const std::string& script, const std::string& cwd) {
    zvtest::write_file(path("recipe.sh"), "set -e\n" + script);
    return zvtest::run("/bin/sh", {path("recipe.sh")}, cwd, nullptr,
                       {"PATH=/usr/bin:/bin", "HOME=" + path("home"), "TMPDIR=" + path("tmp"),
                        "XDG_CONFIG_HOME=" + path("home/.config"), "DISPLAY="});
  }

  // Runs the blocks named of `file`, one shell script, from `cwd`.
  void run_blocks(const std::vector<std::string>& names, const std::string& cwd, const std::string& prologue = "",
                  const std::string& file = "README.md") {
    std::string script = prologue;
    for (const std::string& name : names) script += readme_block(name, file);
    const zvtest::RunResult r = run_script(script, cwd);
    ASSERT_EQ(r.status, 0) << script << r.out << r.err;
  }

  // The README's set-up and both math-library recipes, which leave the
  // assembled start-up, registers and math libraries in ~/first/ext and
  // ~/first/trad, where docs/writing-c.md builds its examples.
  void build_libraries() {
    ASSERT_NO_FATAL_FAILURE(
        run_blocks_once({"calc-extended", "calc-traditional"}, "README.md", {"ext", "trad"}));
  }

  // Runs the README's set-up and then the blocks `names` of `file`, which
  // leave their results in the directories `subdirs` of ~/first. The first
  // test of the suite to ask runs them and keeps a copy of those
  // directories for the others, which the blocks would give the same.
  void run_blocks_once(const std::vector<std::string>& names, const std::string& file,
                       const std::vector<std::string>& subdirs) {
    namespace fs = std::filesystem;
    std::string key = file;
    for (const std::string& name : names) key += " " + name;
    auto kept = s_kept.find(key);
    if (kept == s_kept.end()) {
      ASSERT_NO_FATAL_FAILURE(run_blocks(names, path("zv"), readme_block("setup"), file));
      std::string copy = (fs::temp_directory_path() / "zv-readme-XXXXXX").string();
      ASSERT_NE(mkdtemp(copy.data()), nullptr);
      for (const std::string& sub : subdirs)
        fs::copy(path("home/first/") + sub, copy + "/" + sub, fs::copy_options::recursive);
      s_kept[key] = copy;
      return;
    }
    for (const std::string& sub : subdirs)
      fs::copy(kept->second + "/" + sub, path("home/first/") + sub, fs::copy_options::recursive);
  }

  static void TearDownTestSuite() {
    std::error_code ec;
    for (const auto& [key, copy] : s_kept) std::filesystem::remove_all(copy, ec);
    s_kept.clear();
  }

  static inline std::map<std::string, std::string> s_kept;  // blocks run, and the copy of their directories

  // Builds ~/first/NAME.c by docs/writing-c.md's recipe for the program,
  // with NAME and `options` in place of the recipe's `promotion` and
  // `-Oi+`, after the README's set-up; the run's status and output.
  zvtest::RunResult build_example(const std::string& name, bool extended, const std::string& options) {
    std::string recipe = readme_block(extended ? "example-extended" : "example-traditional", kWritingC);
    EXPECT_EQ(replace_all(recipe, " -Oi+ ", " " + options + " "), 1u) << recipe;
    EXPECT_EQ(replace_all(recipe, "promotion", name), 5u) << recipe;
    return run_script(readme_block("setup") + recipe, path("zv"));
  }

  // The image ~/first/DIR/NAME.hex on the README's device, in the mode its
  // configuration selects, stopped at a write to data memory that the
  // device lacks.
  std::unique_ptr<zvtest::ZundaSim> example_image(const std::string& dir, const std::string& name) {
    const std::string built = path("home/first/" + dir + "/" + name);
    auto sim = device_running(built + ".hex", built + ".cof");
    sim->stop_at_unimplemented(true);
    return sim;
  }

  static std::size_t replace_all(std::string& text, const std::string& from, const std::string& to) {
    std::size_t n = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()), ++n)
      text.replace(at, from.size(), to);
    return n;
  }

  // Installs the tool chain under prefix/ as `make install` does, and gives
  // the lines that put its programs first on PATH, EX at its examples and
  // the shell in ~/first.
  void install(std::string& prologue) {
    const zvtest::RunResult r =
        zvtest::run(ZV_CMAKE_COMMAND, {"--install", ZV_BUILD_DIR, "--prefix", path("prefix")}, dir());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    prologue = "export PATH=" + path("prefix/bin") + ":$PATH\nEX=" + path("prefix/share/zorvan/examples") +
               "\nmkdir -p ~/first && cd ~/first\n";
  }

  void expect_calc_builds(const std::string& first) {
    expect_calc_results(*device_running(first + "/ext/calc.hex", first + "/ext/calc.cof"), "extended");
    expect_calc_results(*device_running(first + "/trad/calc.hex", first + "/trad/calc.cof"), "non-extended");
  }
};

// The examples and recipes of docs/writing-c.md, as a reader builds them
// after the README's: a suite of its own, which ctest runs beside the
// README's.
class WritingCTest : public ReadmeTest {};

// The first program, followed as written: timer 0 interrupts it on the
// simulator, with no register forced from outside, and `ticks` counts one
// tick every 1000 counts of the timer (one per instruction here), as the
// README says.
TEST_F(ReadmeTest, FirstProgramTicks) {
  zvtest::write_file(path("home/first/tick.c"), readme_block("tick.c"));
  ASSERT_NO_FATAL_FAILURE(run_blocks({"setup", "tick"}, path("zv")));

  auto sim = device_running(path("home/first/tick.hex"), path("home/first/tick.cof"));
  const long ticks = sim->symbol("ticks");
  ASSERT_GE(ticks, 0);
  const auto at = static_cast<std::uint32_t>(ticks);
  zvtest::ZundaSim::Result run = sim->run(20'000);
  ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Budget) << zvtest::to_string(run.stop) << ": " << run.fault;
  const int first = sim->data(at);
  EXPECT_GE(first, 2) << "the timer's interrupt never counted twice";

  // Instruction by instruction, the distance between two ticks.
  auto instructions_to_next_tick = [&]() -> long {
    const int before = sim->data(at);
    for (long n = 1; n <= 3000; ++n) {
      run = sim->resume(1);
      if (run.stop != zvtest::ZundaSim::Stop::Budget) return -1;
      if (sim->data(at) != before) return n;
    }
    return -1;
  };
  ASSERT_GT(instructions_to_next_tick(), 0) << zvtest::to_string(run.stop) << ": " << run.fault;
  EXPECT_EQ(instructions_to_next_tick(), 1000);
  EXPECT_EQ(instructions_to_next_tick(), 1000);
}

// The examples of docs/writing-c.md that claim a value, each block (or
// blocks joined) saved as a user would and built by the document's recipe
// for the compiler program, with the shipped start-up, command files and
// math libraries and with the options the document names, at the highest
// warning level, and run on the README's device in the mode its
// configuration selects: the values they leave, and the one warning the
// document promises or none.
TEST_F(WritingCTest, DialectExamplesComputeWhatTheDocumentSays) {
  constexpr bool kExt = true, kTrad = false;
  struct Value {
    const char* name;
    int bytes;
    std::uint32_t value;
  };
  struct Case {
    const char* what;
    std::vector<std::string> blocks;
    bool extended;
    std::string options;
    std::vector<Value> values;
    const char* warning;  // the only message, or nullptr for none
    int messages = 1;     // how many times it is given
  };
  const std::vector<Value> unpromoted = {{"sum", 2, 44},       {"shifted", 2, 128}, {"shifted_n", 2, 144},
                                         {"doubled", 2, 65480}, {"mask", 2, 0x007F}, {"sum_cast", 2, 300}};
  const std::vector<Value> promoted = {{"sum", 2, 300},     {"shifted", 2, 384}, {"shifted_n", 2, 400},
                                       {"doubled", 2, 200}, {"mask", 2, 0xFF7F}, {"sum_cast", 2, 300}};
  // Right shifts fill with zeros; a char shifted as an int (-Oi+) keeps its
  // sign in the low byte, its shift assignment does not.
  const std::vector<Value> shifts = {{"c_shift", 1, 60},          {"c_assign", 1, 60},     {"i_shift", 2, 16380},
                                     {"l_shift", 4, 1073741820}, {"i_div", 2, 0xFFFC},    {"i_fill", 2, 0xFFFC},
                                     {"ul_wide", 4, 1}};
  std::vector<Value> shifts_promoted = shifts;
  shifts_promoted[0].value = 0xFC;
  // Signed and unsigned operands of one width compare as unsigned.
  const std::vector<Value> compare = {{"above", 1, 0},     {"above_minus_one", 1, 0}, {"is_ff", 1, 1},
                                      {"below_zero", 1, 1}, {"above_int", 1, 1},       {"is_ff_int", 1, 0}};
  const std::vector<Value> compare_promoted = {{"above", 1, 1},     {"above_minus_one", 1, 1}, {"is_ff", 1, 0},
                                               {"below_zero", 1, 1}, {"above_int", 1, 1},       {"is_ff_int", 1, 0}};
  constexpr const char* kSignedUnsigned = "Message [3002]";
  // A bit-field's value is 8-bit without -Oi+, an int with it; a compound
  // assignment keeps the field's low bits, a 1-bit signed field is 0 or -1.
  const std::vector<Value> bitfields = {{"shifted", 2, 0},  {"cast_shift", 2, 1024}, {"less", 2, 255},
                                        {"quotient", 1, 0xF2}, {"stepped", 1, 0xFF}};
  const std::vector<Value> bitfields_promoted = {{"shifted", 2, 1024}, {"cast_shift", 2, 1024}, {"less", 2, 65535},
                                                 {"quotient", 1, 0xFD},  {"stepped", 1, 0xFF}};
  // Division by zero and of the least int by -1 give what the library gives;
  // by the constant 0 the non-extended program keeps a dividend of 16 bits
  // and more (and a promoted char's), and a constant divided by the
  // constant 0 folds to the dividend.
  const std::vector<Value> divide = {{"quotient", 2, 0xFFFF},      {"negative_quotient", 2, 1}, {"remainder", 2, 1000},
                                     {"u_quotient", 1, 255},        {"u_remainder", 1, 100},     {"quotient_by_0", 2, 0xFFFF},
                                     {"remainder_by_0", 2, 1000},   {"u_quotient_by_0", 1, 255}, {"folded", 2, 1000},
                                     {"folded_remainder", 2, 1000}, {"folded_negative", 2, 0xFFFB},
                                     {"least_quotient", 2, 0x8000}, {"least_remainder", 2, 0}};
  std::vector<Value> divide_trad = divide;
  divide_trad[5].value = 1000;
  std::vector<Value> divide_trad_promoted = divide_trad;
  divide_trad_promoted[7].value = 100;
  // Floats: nearest rounding, no subnormals, infinities and the one NaN,
  // <= and >= true with a NaN, out-of-range conversions keep low bits.
  const std::vector<Value> floats = {
      {"third", 4, 0x3EAAAAAB},  {"rounded", 4, 0x4B800000},   {"under", 4, 0},          {"over", 4, 0x7F800000},
      {"minus_inf", 4, 0xFF800000}, {"not_a_number", 4, 0x7FC00000}, {"nan_lt", 1, 0},  {"nan_le", 1, 1},
      {"nan_ne", 1, 1},          {"sub_is_zero", 1, 1},        {"truncated", 2, 0xFFFE}, {"u8", 1, 44},
      {"u8_minus", 1, 254},      {"u32", 4, 0}};
  constexpr const char* kFloatEquality = "Message [3000]";
  // Constant expressions folded with the host's floats.
  const std::vector<Value> float_constants = {
      {"folded_tiny", 4, 0x000116C2}, {"folded_nan", 4, 0xFFC00000}, {"folded_big", 4, 705032704}, {"tiny_is_zero", 1, 1}};
  const std::vector<std::string> data_put = {"put-data.c", "put-call.c"};
  const std::vector<std::string> rom_put = {"put-rom.c", "put-call.c"};
  const Case cases[] = {
      {"promotion, extended", {"promotion.c"}, kExt, "", unpromoted, nullptr},
      {"promotion, extended, -Oi+", {"promotion.c"}, kExt, "-Oi+", promoted, nullptr},
      {"promotion, non-extended", {"promotion.c"}, kTrad, "", unpromoted, nullptr},
      {"promotion, non-extended, -Oi+", {"promotion.c"}, kTrad, "-Oi+", promoted, nullptr},
      {"shifts, extended", {"shifts.c"}, kExt, "", shifts, nullptr},
      {"shifts, extended, -Oi+", {"shifts.c"}, kExt, "-Oi+", shifts_promoted, nullptr},
      {"shifts, non-extended", {"shifts.c"}, kTrad, "", shifts, nullptr},
      {"shifts, non-extended, -Oi+", {"shifts.c"}, kTrad, "-Oi+", shifts_promoted, nullptr},
      {"division by zero, extended", {"divide.c"}, kExt, "", divide, nullptr},
      {"division by zero, extended, -Oi+", {"divide.c"}, kExt, "-Oi+", divide, nullptr},
      {"division by zero, extended, -O-", {"divide.c"}, kExt, "-O-", divide, nullptr},
      {"division by zero, non-extended", {"divide.c"}, kTrad, "", divide_trad, nullptr},
      {"division by zero, non-extended, -Oi+", {"divide.c"}, kTrad, "-Oi+", divide_trad_promoted, nullptr},
      {"division by zero, non-extended, -O-", {"divide.c"}, kTrad, "-O-", divide_trad, nullptr},
      {"comparisons, extended", {"compare.c"}, kExt, "", compare, kSignedUnsigned, 4},
      {"comparisons, extended, -Oi+", {"compare.c"}, kExt, "-Oi+", compare_promoted, kSignedUnsigned, 2},
      {"comparisons, non-extended", {"compare.c"}, kTrad, "", compare, kSignedUnsigned, 4},
      {"comparisons, non-extended, -Oi+", {"compare.c"}, kTrad, "-Oi+", compare_promoted, kSignedUnsigned, 2},
      {"bit-fields, extended", {"bitfields.c"}, kExt, "", bitfields, nullptr},
      {"bit-fields, extended, -Oi+", {"bitfields.c"}, kExt, "-Oi+", bitfields_promoted, nullptr},
      {"bit-fields, non-extended", {"bitfields.c"}, kTrad, "", bitfields, nullptr},
      {"bit-fields, non-extended, -Oi+", {"bitfields.c"}, kTrad, "-Oi+", bitfields_promoted, nullptr},
      {"floats, extended", {"float.c"}, kExt, "", floats, kFloatEquality, 2},
      {"floats, non-extended", {"float.c"}, kTrad, "", floats, kFloatEquality, 2},
      {"floats, non-extended, -O-", {"float.c"}, kTrad, "-O-", floats, kFloatEquality, 2},
      {"float constants, extended", {"float-constants.c"}, kExt, "", float_constants, kFloatEquality},
      {"float constants, non-extended", {"float-constants.c"}, kTrad, "", float_constants, kFloatEquality},
      {"data pointer, extended", data_put, kExt, "", {{"n", 1, 0}}, "Warning [2066]"},
      {"data pointer, non-extended", data_put, kTrad, "", {{"n", 1, 0}}, "Warning [2066]"},
      // The warning suppressed, in both forms of the option.
      {"data pointer, -nw 2066", data_put, kExt, "-nw 2066", {{"n", 1, 0}}, nullptr},
      {"data pointer, -nw=2066", data_put, kTrad, "-nw=2066", {{"n", 1, 0}}, nullptr},
      {"rom pointer, extended", rom_put, kExt, "", {{"n", 1, 5}}, nullptr},
      {"rom pointer, non-extended", rom_put, kTrad, "", {{"n", 1, 5}}, nullptr},
      {"recursion, extended", {"sum-down.c"}, kExt, "", {{"total", 1, 6}}, nullptr},
      {"recursion, -sca", {"sum-down.c"}, kTrad, "-sca", {{"total", 1, 6}}, nullptr},
      {"recursion, -scs", {"sum-down.c"}, kTrad, "-scs", {{"total", 1, 0}}, nullptr},
      {"recursion, -sco", {"sum-down.c"}, kTrad, "-sco", {{"total", 1, 0}}, nullptr},
  };
  ASSERT_NO_FATAL_FAILURE(build_libraries());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source;
    for (const std::string& block : c.blocks) source += readme_block(block, kWritingC);
    const std::string name = "doc" + std::to_string(n++);
    zvtest::write_file(path("home/first/" + name + ".c"), source);
    const zvtest::RunResult r = build_example(name, c.extended, c.options + (c.options.empty() ? "" : " ") + "-w 3");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The compiler's messages are the only ones with a number in brackets.
    const std::string& log = r.out;
    int messages = 0;
    for (const char* kind : {"Error [", "Warning [", "Message ["})
      for (std::size_t at = log.find(kind); at != std::string::npos; at = log.find(kind, at + 1)) ++messages;
    EXPECT_EQ(messages, c.warning != nullptr ? c.messages : 0) << log;
    if (c.warning != nullptr) {
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    }
    auto sim = example_image(c.extended ? "ext" : "trad", name);
    const zvtest::ZundaSim::Result run = sim->run(10'000'000);
    ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Sleep) << zvtest::to_string(run.stop) << ": " << run.fault;
    for (const Value& v : c.values) {
      const long at = sim->symbol(v.name);
      ASSERT_GE(at, 0) << v.name;
      EXPECT_EQ(sim->data_value(static_cast<std::uint32_t>(at), v.bytes), v.value) << v.name;
    }
  }
}

// Under the shipped command files of the README's device, built by the
// document's recipe for each program: a module whose variables pass 256
// bytes together does not link in its default section, and links and runs
// with some of them in a section of their own, as docs/writing-c.md says;
// two arrays of 150 bytes do not link even then, and no section of more
// than 256 bytes does.
TEST_F(WritingCTest, ModuleDataPastABankGoesIntoSectionsOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(build_libraries());
  const std::string split = readme_block("split-data.c", kWritingC);
  std::string joined;
  std::istringstream lines(split);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("#pragma udata", 0) != 0) joined += line + "\n";
  std::string halves = split;
  for (const auto& [from, to] : {std::pair{"samples[200]", "samples[150]"}, std::pair{"samples[199]", "samples[149]"},
                                 std::pair{"history[100]", "history[150]"}, std::pair{"history[99]", "history[149]"}})
    EXPECT_GE(replace_all(halves, from, to), 1u) << from;
  auto array_of = [](int bytes) {
    return "unsigned char buf[" + std::to_string(bytes) + "];\nvoid main(void)\n{\n  buf[" +
           std::to_string(bytes - 1) + "] = 1;\n}\n";
  };
  struct Case {
    const char* name;
    std::string source;
    const char* refusal;  // the linker's message, or nullptr when it links
  };
  const Case cases[] = {
      {"joined", joined, "Error - section '.udata_joined.o' can not fit the section"},
      {"split", split, nullptr},
      {"halves", halves, "Error - section 'more_vars' can not fit the section"},
      {"array256", array_of(256), nullptr},
      {"array257", array_of(257), "Error - section '.udata_array257.o' can not fit the section"},
  };
  for (const bool extended : {true, false}) {
    SCOPED_TRACE(extended ? "extended" : "non-extended");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      zvtest::write_file(path("home/first/") + c.name + ".c", c.source);
      const zvtest::RunResult r = build_example(c.name, extended, "-Oi+");
      if (c.refusal != nullptr) {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out << r.err;
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      if (c.source != split) continue;
      auto sim = example_image(extended ? "ext" : "trad", c.name);
      const zvtest::ZundaSim::Result run = sim->run(1'000'000);
      ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Sleep) << zvtest::to_string(run.stop) << ": " << run.fault;
      const long last = sim->symbol("last");
      ASSERT_GE(last, 0);
      EXPECT_EQ(sim->data(static_cast<std::uint32_t>(last)), 3);
    }
  }
}

// The document's command files for an array of 400 bytes on the README's
// device, saved where it says, with its program and recipe: the array lies
// in the joined region, the program runs with the smaller stack and leaves
// what the document says; one byte more does not fit.
TEST_F(WritingCTest, ArrayOf400BytesUnderTheDocumentsCommandFiles) {
  ASSERT_NO_FATAL_FAILURE(build_libraries());
  zvtest::write_file(path("home/first/ext/big.lkr"), readme_block("big.lkr", kWritingC));
  zvtest::write_file(path("home/first/trad/tradbig.lkr"), readme_block("tradbig.lkr", kWritingC));
  const std::string buffer = readme_block("buffer.c", kWritingC);
  zvtest::write_file(path("home/first/buffer.c"), buffer);
  ASSERT_NO_FATAL_FAILURE(run_blocks({"buffer"}, path("zv"), readme_block("setup"), kWritingC));
  for (const char* dir : {"ext", "trad"}) {
    SCOPED_TRACE(dir);
    auto sim = example_image(dir, "buffer");
    const zvtest::ZundaSim::Result run = sim->run(1'000'000);
    ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Sleep) << zvtest::to_string(run.stop) << ": " << run.fault;
    auto value = [&](const char* name, int bytes) -> std::uint32_t {
      const long at = sim->symbol(name);
      EXPECT_GE(at, 0) << name;
      return at < 0 ? 0 : sim->data_value(static_cast<std::uint32_t>(at), bytes);
    };
    EXPECT_EQ(sim->symbol("buf"), 0xC0);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < 400; ++i) {
      EXPECT_EQ(sim->data(0xC0 + i), (i * 3) & 0xFF) << "buf[" << i << "]";
      sum += (i * 3) & 0xFF;
    }
    EXPECT_EQ(sum, 48680u);
    EXPECT_EQ(value("sum", 2), sum);
    EXPECT_EQ(value("first", 1), 3u);
    EXPECT_EQ(value("last", 1), 173u);
  }

  std::string bigger = buffer;
  EXPECT_EQ(replace_all(bigger, "buf[400]", "buf[401]"), 1u);
  zvtest::write_file(path("home/first/buffer.c"), bigger);
  const zvtest::RunResult r = run_script(readme_block("setup") + readme_block("buffer", kWritingC), path("zv"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Error - section 'bigbuf' has a memory 'gprbig' which can not fit the section"),
            std::string::npos)
      << r.out << r.err;
}

// Code of the extended program needs XINST = ON: sum-down.c without its
// configuration lines, built by the extended program, runs on a device
// that keeps its XINST default (off) and never reaches its end, as the
// document says. And each program's code goes wrong under the other
// program's setting: sum-down.c of the extended program with XINST = OFF,
// divide.c of the non-extended program (whose math library keeps its
// registers in access RAM) with XINST = ON.
TEST_F(WritingCTest, EachProgramsCodeNeedsItsConfiguration) {
  ASSERT_NO_FATAL_FAILURE(build_libraries());
  auto without_configuration = [](const std::string& source) {
    std::string bare;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("#if", 0) != 0 && line.rfind("#pragma config", 0) != 0 && line.rfind("#else", 0) != 0 &&
          line.rfind("#endif", 0) != 0)
        bare += line + "\n";
    return bare;
  };
  auto swapped_configuration = [](std::string source) {
    EXPECT_EQ(replace_all(source, "XINST = OFF", "XINST = SWAP"), 1u);
    EXPECT_EQ(replace_all(source, "XINST = ON", "XINST = OFF"), 1u);
    EXPECT_EQ(replace_all(source, "XINST = SWAP", "XINST = ON"), 1u);
    return source;
  };
  struct Value {
    const char* name;
    int bytes;
    std::uint32_t value;
  };
  struct Case {
    const char* name;
    std::string source;
    bool extended;
    bool runs_extended;  // the mode the image's configuration selects
    std::vector<Value> values;  // what the program leaves when configured right
  };
  const std::string sum_down = readme_block("sum-down.c", kWritingC), divide = readme_block("divide.c", kWritingC);
  const Case cases[] = {
      {"bare", without_configuration(sum_down), true, false, {{"total", 1, 6}}},
      {"swapped", swapped_configuration(sum_down), true, false, {{"total", 1, 6}}},
      {"swapped_divide", swapped_configuration(divide), false, true,
       {{"quotient", 2, 0xFFFF}, {"negative_quotient", 2, 1}, {"remainder", 2, 1000}, {"u_quotient", 1, 255},
        {"u_remainder", 1, 100}, {"least_quotient", 2, 0x8000}, {"least_remainder", 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::write_file(path("home/first/") + c.name + ".c", c.source);
    const zvtest::RunResult r = build_example(c.name, c.extended, "-Oi+");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string dir = c.extended ? "ext" : "trad";
    EXPECT_EQ(image_runs_extended(path("home/first/" + dir + "/" + c.name + ".hex"), kDevice), c.runs_extended);
    auto sim = example_image(dir, c.name);
    const zvtest::ZundaSim::Result run = sim->run(1'000'000);
    bool as_configured = run.stop == zvtest::ZundaSim::Stop::Sleep;
    for (const Value& v : c.values) {
      const long at = sim->symbol(v.name);
      ASSERT_GE(at, 0) << v.name;
      as_configured = as_configured && sim->data_value(static_cast<std::uint32_t>(at), v.bytes) == v.value;
    }
    EXPECT_FALSE(as_configured) << "ran as if configured for its program";
    if (std::string(c.name) == "bare") {
      EXPECT_NE(run.stop, zvtest::ZundaSim::Stop::Sleep) << "reached its end";
    }
  }
}

// The messages docs/writing-c.md names for an interrupt function that is
// not `void F(void)` (1109 in the layout the document uses, the pragma
// before the definition; 1107 and 1108 after a prototype) and for a void
// pointer to or from a pointer to a qualified type (1131, 1128), in both
// programs, each the one message of its run; the forms it gives instead
// compile without a message.
TEST_F(WritingCTest, RefusalsGiveTheMessagesTheDocumentNames) {
  struct Case {
    const char* what;
    const char* source;
    const char* message;  // the only one, or nullptr for none
  };
  const Case cases[] = {
      {"interrupt returning a value", "#pragma interrupt on_tick\nint on_tick(void)\n{\n  return 1;\n}\n",
       ":2:Error [1109] type mismatch in redeclaration of 'on_tick'"},
      {"interrupt with a parameter", "#pragma interruptlow on_low\nvoid on_low(unsigned char k)\n{\n}\n",
       ":2:Error [1109] type mismatch in redeclaration of 'on_low'"},
      {"prototype returning a value", "int on_tick(void);\n#pragma interrupt on_tick\n",
       ":2:Error [1108] interrupt functions must not return a value"},
      {"prototype with a parameter", "void on_low(unsigned char k);\n#pragma interruptlow on_low\n",
       ":2:Error [1107] interrupt functions must not take parameters"},
      {"void pointer assigned", "volatile int *p;\nvoid f(void)\n{\n  p = (void *)0;\n}\n",
       ":4:Error [1131] type mismatch in assignment"},
      {"void pointer compared", "volatile int *p;\nunsigned char x;\nvoid f(void)\n{\n  if (p == (void *)0)\n    x = 1;\n}\n",
       ":5:Error [1128] compatible scalar operands required for comparison"},
      {"void pointer to a const target", "const int *q;\nvoid f(void)\n{\n  q = (void *)0;\n}\n",
       ":4:Error [1131] type mismatch in assignment"},
      {"pointers to targets differing in signedness", "unsigned long *u;\nlong *s;\nvoid f(void)\n{\n  u = s;\n}\n",
       ":5:Error [1131] type mismatch in assignment"},
      {"refused comparison assigned (no follow-on error)",
       "volatile int *p;\nvoid *q;\nunsigned char x;\nvoid f(void)\n{\n  x = p < q;\n}\n",
       ":6:Error [1128] compatible scalar operands required for comparison"},
      {"refused equality assigned (no follow-on error)",
       "volatile int *p;\nvoid *q;\nunsigned char x;\nvoid f(void)\n{\n  x = (p != q) + 1;\n}\n",
       ":6:Error [1128] compatible scalar operands required for comparison"},
      {"the forms that work",
       "volatile int *p;\nconst int *q;\nunsigned char x;\nunsigned long *u;\nlong *s;\nvoid f(void)\n{\n"
       "  p = 0;\n  q = 0;\n  x = p == 0;\n  p = (volatile void *)0;\n  q = (const void *)0;\n"
       "  u = (unsigned long *)s;\n}\n",
       nullptr},
  };
  int n = 0;
  for (const bool extended : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (extended ? ", extended" : ", non-extended"));
      const std::string name = "refused" + std::to_string(n++);
      zvtest::write_file(path(name + ".c"), c.source);
      std::vector<std::string> args = {"-p", kDevice, "-w", "3", name + ".c"};
      args.insert(args.begin(), extended ? "--extended" : "--no-extended");
      const zvtest::RunResult r = run_tool("zorvan", args);
      if (c.message == nullptr) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find('['), std::string::npos) << r.out;
        continue;
      }
      EXPECT_EQ(r.status, 3) << r.out;  // the shell's status for a failed compiler program
      EXPECT_NE(r.out.find(name + ".c" + c.message), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find('['), r.out.rfind('[')) << "more than one message:\n" << r.out;
    }
  }
}

// The text the document says the compilers take: CR LF line ends compile,
// and a byte-order mark before a directive on the first line is error
// 1100 on line 1, in both programs.
TEST_F(WritingCTest, SourceTextAsTheDocumentSays) {
  const std::string program = "#pragma config WDT = OFF\r\nunsigned char x;\r\nvoid main(void)\r\n{\r\n  x = 1;\r\n}\r\n";
  zvtest::write_file(path("crlf.c"), program);
  zvtest::write_file(path("bom.c"), "\xEF\xBB\xBF" + program);
  for (const char* program_switch : {"--extended", "--no-extended"}) {
    SCOPED_TRACE(program_switch);
    const zvtest::RunResult crlf = run_tool("zorvan", {program_switch, "-p", kDevice, "crlf.c"});
    EXPECT_EQ(crlf.status, 0) << crlf.out;
    const zvtest::RunResult bom = run_tool("zorvan", {program_switch, "-p", kDevice, "bom.c"});
    EXPECT_EQ(bom.status, 3);
    EXPECT_NE(bom.out.find("bom.c:1:Error [1100] syntax error"), std::string::npos) << bom.out;
  }
}

// What the document says of function pointers under -scs and -sco, of a
// second source file on the command line, of nosave=PROD around library
// calls and of right shifts in #if, in both programs.
TEST_F(WritingCTest, CompilerBehavioursTheDocumentDescribes) {
  zvtest::write_file(path("fp.c"), "unsigned char r;\nvoid add(unsigned char a) { r = a; }\n"
                                   "void (*fp)(unsigned char);\nvoid main(void) { fp = add; fp(1); }\n");
  zvtest::write_file(path("fpauto.c"), "unsigned char r;\nvoid add(auto unsigned char a) { r = a; }\n"
                                       "void (*fp)(auto unsigned char);\nvoid main(void) { fp = add; fp(1); }\n");
  zvtest::write_file(path("other.c"), "unsigned char o;\n");
  zvtest::write_file(path("isr.c"), "volatile unsigned int a, b, c;\nvolatile unsigned char x, y, z;\n"
                                    "#pragma interrupt wide nosave=PROD\nvoid wide(void) { c = a * b; }\n"
                                    "#pragma interruptlow narrow nosave=PROD\nvoid narrow(void) { z = x * y; }\n"
                                    "void main(void) {}\n");
  zvtest::write_file(path("shift.c"), "#if (-1L >> 31) < 0\nunsigned char kept;\n#else\n#error zero-filled\n#endif\n");
  for (const bool extended : {true, false}) {
    SCOPED_TRACE(extended ? "extended" : "non-extended");
    const std::vector<std::string> program = {extended ? "--extended" : "--no-extended", "-p", kDevice};
    auto compile = [&](std::vector<std::string> args) {
      args.insert(args.begin(), program.begin(), program.end());
      return run_tool("zorvan", args);
    };
    if (!extended) {
      for (const char* option : {"-scs", "-sco"}) {
        const zvtest::RunResult refused = compile({option, "fp.c"});
        EXPECT_EQ(refused.status, 3) << option << refused.out;
        EXPECT_NE(refused.out.find(":3:Error [1175] static parameter detected in function pointer 'fp'"),
                  std::string::npos)
            << option << refused.out;
        EXPECT_EQ(compile({option, "fpauto.c"}).status, 0) << option;
      }
    }
    std::filesystem::remove(path("fpauto.o"));
    const zvtest::RunResult two = compile({"fpauto.c", "other.c"});
    EXPECT_EQ(two.status, 0) << two.out;
    EXPECT_NE(two.out.find("Warning: source file 'other.c' ignored: a run compiles one source file"),
              std::string::npos)
        << two.out;
    EXPECT_TRUE(zvtest::exists(path("fpauto.o")));
    EXPECT_FALSE(zvtest::exists(path("other.o")));
    const zvtest::RunResult isr = compile({"isr.c"});
    EXPECT_EQ(isr.status, 0) << isr.out;
    EXPECT_EQ(isr.out.find("isr.c:3:Warning [2075]"), std::string::npos) << "the call is not looked into\n" << isr.out;
    EXPECT_NE(isr.out.find("isr.c:5:Warning [2075] location 'PROD'"), std::string::npos) << isr.out;
    EXPECT_EQ(compile({"shift.c"}).status, 0);
  }
}

// calc.c with the shipped math libraries, built by each compiler program as
// the README says, computes what C does.
TEST_F(ReadmeTest, MathProgramLinksWithTheShippedLibraries) {
  ASSERT_NO_FATAL_FAILURE(run_blocks({"setup", "calc-extended", "calc-traditional"}, path("zv")));
  expect_calc_builds(path("home/first"));

  // Without the library, the links fail with the symbols the README names.
  const std::string tools = "export PATH=" + bin_dir() + ":$PATH\n";
  const zvtest::RunResult ext = run_script(
      tools + "zorbind blinkc.lkr start.O registers.O retval.O calc.o /o bare.cof\n", path("home/first/ext"));
  EXPECT_EQ(ext.status, 1);
  // a routine of the library, such as __mul16 for calc.c
  EXPECT_NE(ext.out.find("could not find definition of symbol '__mul"), std::string::npos) << ext.out;
  const zvtest::RunResult trad =
      run_script(tools + "zorbind tradc.lkr start.O registers.O calc.o /o bare.cof\n", path("home/first/trad"));
  EXPECT_EQ(trad.status, 1);
  EXPECT_NE(trad.out.find("could not find definition of symbol 'AARGB1' in file './calc.o'."), std::string::npos)
      << trad.out;
}

// A suite of its own, which ctest runs beside the README's others.
class MakefileTest : public ReadmeTest {};

// The shipped Makefile, run as the README's block says after the first
// program's recipe: it builds the same tick.hex as the recipe, calc.c with
// the math library of each compiler program computes what C does, a
// second run has nothing to do, and a registers.asm of the user's own is
// used and kept.
TEST_F(MakefileTest, BuildsWhatTheRecipesBuild) {
  zvtest::write_file(path("home/first/tick.c"), readme_block("tick.c"));
  ASSERT_NO_FATAL_FAILURE(run_blocks({"setup", "tick", "make"}, path("zv")));
  const std::string first = path("home/first");
  EXPECT_EQ(zvtest::read_file(first + "/make/tick.hex"), zvtest::read_file(first + "/tick.hex"));
  expect_calc_results(*device_running(first + "/make/calc.hex", first + "/make/calc.cof"), "make, extended");
  expect_calc_results(*device_running(first + "/make-trad/calc.hex", first + "/make-trad/calc.cof"),
                      "make, non-extended");

  const zvtest::RunResult again =
      run_script(readme_block("setup") + "cd make\nmake -f $EX/Makefile PROG=calc\n", path("zv"));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Nothing to be done"), std::string::npos) << again.out;

  namespace fs = std::filesystem;
  fs::create_directories(path("home/first/own"));
  const std::string own = zvtest::read_file(ZV_SOURCE_DIR "/examples/registers.asm") + "; my registers\n";
  zvtest::write_file(path("home/first/own/registers.asm"), own);
  fs::copy_file(path("home/first/tick.c"), path("home/first/own/tick.c"));
  const zvtest::RunResult built = run_script(readme_block("setup") + "cd own\nmake -f $EX/Makefile\n", path("zv"));
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_EQ(zvtest::read_file(path("home/first/own/registers.asm")), own);
  EXPECT_TRUE(zvtest::exists(path("home/first/own/tick.hex")));
  const zvtest::RunResult cleaned =
      run_script(readme_block("setup") + "cd own\nmake -f $EX/Makefile clean\n", path("zv"));
  EXPECT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
  for (const char* made : {"tick.hex", "tick.cof", "tick.o", "start.O", "mathlib.lib"})
    EXPECT_FALSE(zvtest::exists(path("home/first/own/") + made)) << made;
  for (const char* kept : {"tick.c", "registers.asm", "start.asm", "blinkc.lkr"})
    EXPECT_TRUE(zvtest::exists(path("home/first/own/") + kept)) << kept;
}

// The Makefile's routes for assembly, as the README's block runs them: the
// README's assembly example of two assembly modules runs as the recipe's
// does, and the programs of examples/cores are word for word those of the
// assembly document's recipe; a source that is neither C nor assembly, and
// an assembly program without its command file, are refused with the
// Makefile's message before anything is built.
TEST_F(MakefileTest, BuildsAssemblyProgramsAndTheCorePrograms) {
  ASSERT_NO_FATAL_FAILURE(run_blocks({"setup", "make-asm"}, path("zv")));
  auto sim = device_running(path("home/first/make-app/app.hex"), path("home/first/make-app/app.cof"));
  EXPECT_TRUE(latch_toggles(*sim, 20)) << "the latch never toggled";

  ASSERT_NO_FATAL_FAILURE(run_blocks({"cores"}, path("zv"), readme_block("setup"), kWritingAssembly));
  for (const char* core : {"kesta", "morva", "pelka"}) {
    SCOPED_TRACE(core);
    const std::string made = path("home/first/make-cores/") + core + ".hex";
    ASSERT_TRUE(zvtest::exists(made));
    EXPECT_EQ(zvtest::read_file(made), zvtest::read_file(path("home/first/cores/") + core + ".hex"));
  }

  const zvtest::RunResult again =
      run_script(readme_block("setup") + "cd make-cores\nmake -f $EX/Makefile cores\n", path("zv"));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out.find("harnexgui"), std::string::npos) << again.out;
  const zvtest::RunResult cleaned =
      run_script(readme_block("setup") + "cd make-cores\nmake -f $EX/Makefile clean-cores\n", path("zv"));
  EXPECT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
  for (const char* core : {"kesta", "morva", "pelka"}) {
    EXPECT_FALSE(zvtest::exists(path("home/first/make-cores/") + core + ".hex")) << core;
    EXPECT_FALSE(zvtest::exists(path("home/first/make-cores/") + core + ".O")) << core;
    EXPECT_TRUE(zvtest::exists(path("home/first/make-cores/") + core + ".asm")) << core;
  }

  struct Refusal {
    const char* arguments;
    const char* message;
  };
  const Refusal refusals[] = {
      {"PROG=app SOURCES=\"main.asm delay.s\" LKR=blink.lkr",
       "SOURCES takes C sources (.c) and assembly sources (.asm), not: delay.s"},
      {"PROG=app SOURCES=\"main.asm delay.asm\"", "an assembly program needs its command file: give LKR=NAME.lkr"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.arguments);
    const zvtest::RunResult refused = run_script(
        readme_block("setup") + "cd make-app\nmake -f $EX/Makefile " + r.arguments + " clean all\n", path("zv"));
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find(r.message), std::string::npos) << refused.err;
    EXPECT_TRUE(zvtest::exists(path("home/first/make-app/app.hex")));
  }
}

// "Long paths": in a directory whose full name passes the COD format's 62
// characters, an assembly source named with ./ assembles and one named
// bare draws error 173; a C source compiles and links however it is named,
// and tessary refuses the executable, naming the limit.
TEST_F(ReadmeTest, LongPathsAsTheReadmeSays) {
  std::string long_dir = path("a-directory-whose-name-makes-the-full-path-long");
  while (long_dir.size() < 81) long_dir += "-x";
  std::filesystem::create_directories(long_dir);
  zvtest::write_file(long_dir + "/abs.asm", "        LIST P=MRVD01\n        ORG 0\n        NOP\n        END\n");
  zvtest::write_file(long_dir + "/tick.c", "unsigned char x;\nvoid main(void)\n{\n  x = 1;\n}\n");
  const std::string tools = "export PATH=" + bin_dir() + ":$PATH\n";
  const zvtest::RunResult bare = run_script(tools + "harnexgui abs.asm /q\n", long_dir);
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(zvtest::read_file(long_dir + "/abs.ERR").find("Error[173]"), std::string::npos);
  const zvtest::RunResult dotted = run_script(tools + "harnexgui ./abs.asm /q\n", long_dir);
  EXPECT_EQ(dotted.status, 0) << zvtest::read_file(long_dir + "/abs.ERR");
  const zvtest::RunResult c = run_script(tools + "cp " ZV_SOURCE_DIR "/examples/blinkc.lkr .\n"
                                                 "zorvan --extended -p ZNDE23X ./tick.c\n"
                                                 "zorbind blinkc.lkr tick.o /o tick.cof\n"
                                                 "tessary tick.cof\n",
                                         long_dir);
  EXPECT_EQ(c.status, 1);
  EXPECT_TRUE(zvtest::exists(long_dir + "/tick.cof"));
  EXPECT_NE(c.out.find("name exceeds file format maximum of 62 characters"), std::string::npos) << c.out;
}

// The linker's /a, /d, /n, /w and /x, which its help lists for the HEX,
// listing and COD files, write no such file and leave the executable as it
// is (compared through its HEX image, as the executable holds the time).
TEST_F(ReadmeTest, LinkerSwitchesOfTheConvertersChangeNothing) {
  const std::string script = "export PATH=" + bin_dir() + ":$PATH\n"
                             "cp " ZV_SOURCE_DIR "/examples/cores/kesta.asm " ZV_SOURCE_DIR "/examples/cores/kstd04.lkr .\n"
                             "harnexgui kesta.asm /o /q\n"
                             "zorbind kstd04.lkr kesta.O /o plain.cof\n"
                             "zorbind kstd04.lkr kesta.O /o switched.cof /a INHX8M /d /n 10 /w /x\n"
                             "plimbo /q plain.cof\nplimbo /q switched.cof\n";
  const zvtest::RunResult r = run_script(script, dir());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(zvtest::read_file(path("switched.hex")), zvtest::read_file(path("plain.hex")));
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(dir())) {
    const std::string ext = entry.path().extension().string();
    EXPECT_TRUE(ext != ".cod" && ext != ".lst" && ext != ".hxl" && ext != ".hxh") << entry.path();
  }
  const zvtest::RunResult refused = run_script("export PATH=" + bin_dir() + ":$PATH\n" +
                                                   "zorbind kstd04.lkr kesta.O /o other.cof /a FOO\n",
                                               dir());
  EXPECT_EQ(refused.status, 1);
}

// The tool chain as `make install` installs it, used from a directory
// outside the source tree with only the installed programs and examples
// (the non-extended build: the shell's default program and the examples'
// subdirectory of its own).
TEST_F(ReadmeTest, InstalledToolChainBuildsTheMathProgram) {
  std::string prologue;
  ASSERT_NO_FATAL_FAILURE(install(prologue));
  ASSERT_NO_FATAL_FAILURE(run_blocks({"calc-traditional"}, path("tmp"), prologue));
  const std::string trad = path("home/first/trad");
  expect_calc_results(*device_running(trad + "/calc.hex", trad + "/calc.cof"), "non-extended");
}

// ---- docs/writing-c.md, "Another device"

// A device of the document's worked examples: its recipe, the directory the
// recipe builds in, the command file it ships and a configuration setting
// the program chooses.
struct DeviceCase {
  const char* device;
  bool extended;
  const char* recipe;
  const char* dir;
  const char* command_file;  // under examples/
  const char* setting;
  const char* value;
};

const DeviceCase kDeviceCases[] = {
    {"ZNDK06X", true, "device-zndk06x", "k06", "zndk06x.lkr", "XINST", "ON"},
    {"ZNDG01", false, "device-zndg01", "g01", "traditional/zndg01.lkr", "WDT", "OFF"},
};

// The document's two devices, built as it says with the installed tool
// chain (so the command files and devices.txt must be installed): each
// command file shown is the one shipped, the program runs on its device
// past the start-up, which touches no data address the device lacks, into
// main and back, its configuration is where the device reads it, and the
// configuration words at the end of program memory hold nothing else.
TEST_F(WritingCTest, AnotherDeviceFromItsFigures) {
  std::string prologue;
  ASSERT_NO_FATAL_FAILURE(install(prologue));
  const std::string examples = path("prefix/share/zorvan/examples");
  EXPECT_EQ(zvtest::read_file(examples + "/devices.txt"),
            zvtest::read_file(ZV_SOURCE_DIR "/LanguageToolShared/devices.txt"));

  zvtest::write_file(path("home/first/sums.c"), readme_block("sums.c", kWritingC));
  std::vector<std::string> recipes;
  for (const DeviceCase& c : kDeviceCases) recipes.push_back(c.recipe);
  ASSERT_NO_FATAL_FAILURE(run_blocks(recipes, path("tmp"), prologue, kWritingC));

  for (const DeviceCase& c : kDeviceCases) {
    SCOPED_TRACE(c.device);
    const std::string shipped = zvtest::read_file(examples + "/" + c.command_file);
    const std::string file = c.command_file;
    EXPECT_EQ(readme_block(file.substr(file.rfind('/') + 1), kWritingC), shipped);

    const std::string built = path("home/first/") + c.dir + "/sums";
    // The device runs the program in the mode its configuration selects.
    EXPECT_EQ(image_runs_extended(built + ".hex", c.device), c.extended);
    zvtest::ZundaSim sim(c.device, c.extended);
    sim.stop_at_unimplemented(true);
    ASSERT_TRUE(sim.load_hex(built + ".hex")) << sim.error();
    ASSERT_TRUE(sim.load_symbols(built + ".cof")) << sim.error();
    const zvtest::ZundaSim::Result run = sim.run(200'000);
    ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Sleep) << zvtest::to_string(run.stop) << ": " << run.fault;
    const long squares = sim.symbol("squares"), total = sim.symbol("total");
    ASSERT_GE(squares, 0);
    ASSERT_GE(total, 0);
    EXPECT_EQ(sim.data_value(static_cast<std::uint32_t>(squares) + 22, 2), 144u);
    EXPECT_EQ(sim.data_value(static_cast<std::uint32_t>(total), 2), 650u);

    const SettingBits want = setting_bits(c.setting, c.value, c.device);
    device_id id{};
    ASSERT_EQ(convertDvsProcName(c.device, &id), 1);
    const std::uint32_t rom = getProgramLocations(id);
    const int byte = want.address < rom ? sim.program(want.address) : sim.beyond_program(want.address);
    EXPECT_EQ(byte & want.mask, want.bits) << c.setting << " is not " << c.value;
    if (want.address < rom) {
      // The words after the pragma's byte are configuration too: no section
      // of the program may have been put there.
      for (std::uint32_t a = want.address + 1; a < rom; ++a)
        EXPECT_EQ(sim.program(a), 0xFF) << "something placed at 0x" << std::hex << a;
    }
  }
}

// ---- docs/writing-c.md, "C and assembly in one program"

// Values in data memory by symbol once a program has returned from main.
struct SymbolValue {
  const char* name;
  int bytes;
  std::uint32_t value;
};

void expect_symbol_values(zvtest::ZundaSim& sim, const std::vector<SymbolValue>& values) {
  const zvtest::ZundaSim::Result run = sim.run(1'000'000);
  ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::Sleep) << zvtest::to_string(run.stop) << ": " << run.fault;
  for (const SymbolValue& v : values) {
    const long at = sim.symbol(v.name);
    ASSERT_GE(at, 0) << v.name;
    EXPECT_EQ(sim.data_value(static_cast<std::uint32_t>(at), v.bytes), v.value) << v.name;
  }
}

// What mixed.c leaves once main has returned, as the document says.
const std::vector<SymbolValue> kMixedValues = {
    {"r8", 1, 255},         {"r16", 2, 0x1234},   {"r24", 3, 0x111233},
    {"r32", 4, 0xDEADBEEF}, {"r_float", 4, 0xC0200000u /* -2.5 */},
    {"r_scaled", 4, 71070}, {"r_k", 1, 70},       {"calls", 1, 1},
    {"r_frame", 2, 1003},
};

// The document's mixed program, built with the Makefile as its block says:
// with either compiler program the assembly routines take their arguments
// and give their results where the document says, the C functions that
// the assembly calls do the same, the data of each side is reached by the
// other under its name and initialised data of both is copied, and a C
// frame survives a routine's call. Under -scs the call of a routine goes
// through the static parameters the document names, and with `auto` on
// the parameters, as it advises, through the stack again.
TEST_F(WritingCTest, MixedProgramPassesAndReturnsAsTheDocumentSays) {
  ASSERT_NO_FATAL_FAILURE(run_blocks_once({"mixed"}, kWritingC, {"mixed", "mixed-trad"}));
  for (const char* dir : {"mixed", "mixed-trad"}) {
    SCOPED_TRACE(dir);
    expect_symbol_values(*example_image(dir, "mixed"), kMixedValues);
  }

  // The non-extended program's static parameters, and `auto`.
  const std::string build_scs = "cd mixed-trad\nmake -f $EX/Makefile PROG=mixed SOURCES=\"mixed.c mixtrad.asm\" "
                                "EXTENDED=no CFLAGS=\"-Oi+ -scs\"\n";
  const zvtest::RunResult static_params =
      run_script(readme_block("setup") + "cd mixed-trad && rm -f mixed.o mixed.cof mixed.hex && cd ..\n" + build_scs,
                 path("zv"));
  EXPECT_NE(static_params.status, 0);
  EXPECT_NE(static_params.out.find("could not find definition of symbol '__add8:1'"), std::string::npos)
      << static_params.out;
  std::istringstream lines(zvtest::read_file(ZV_SOURCE_DIR "/examples/mixed/mixed.c"));
  std::string with_auto;
  int declarations = 0;
  for (std::string line; std::getline(lines, line);) {
    // The declarations and definitions of functions, not the casts in them.
    if ((line.rfind("unsigned ", 0) == 0 || line.rfind("float ", 0) == 0) && line.find('(') != std::string::npos) {
      declarations += static_cast<int>(replace_all(line, "(unsigned ", "(auto unsigned "));
      declarations += static_cast<int>(replace_all(line, "(float ", "(auto float "));
      declarations += static_cast<int>(replace_all(line, ", unsigned ", ", auto unsigned "));
    }
    with_auto += line + "\n";
  }
  EXPECT_EQ(declarations, 15) << with_auto;
  zvtest::write_file(path("home/first/mixed-trad/mixed.c"), with_auto);
  const zvtest::RunResult auto_params = run_script(readme_block("setup") + build_scs, path("zv"));
  ASSERT_EQ(auto_params.status, 0) << auto_params.out << auto_params.err;
  expect_symbol_values(*example_image("mixed-trad", "mixed"), kMixedValues);
}

// The document's tables of results and registers, on routines of the
// user's own: structures of 2, 3 and 6 bytes come back where the table
// says, a routine that changes every register the table lets it change
// leaves the C caller's values right, and a routine that leaves TBLPTRU
// other than 0 breaks a read of program memory in C, which one that
// clears it again does not; with either compiler program.
TEST_F(WritingCTest, RoutinesMayChangeWhatTheDocumentLetsThemChange) {
  ASSERT_NO_FATAL_FAILURE(run_blocks_once({"mixed"}, kWritingC, {"mixed", "mixed-trad"}));
  const std::string c_source = R"(#ifdef __EXTENDEDzu__
#pragma config XINST = ON
#else
#pragma config XINST = OFF
#endif
struct two { unsigned char a, b; };
struct three { unsigned char a, b, c; };
struct six { unsigned char a, b, c, d, e, f; };
unsigned char spoil(unsigned char a, unsigned char b);
void set_tblptru(unsigned char u);
struct two get_two(void);
struct three get_three(void);
struct six get_six(unsigned char a);
rom unsigned char table[4] = { 10, 20, 30, 40 };
unsigned char buf[4], r_sum, r_tab, r_tab_high;
struct two r_two;
struct three r_three;
struct six r_six;
void main(void)
{
  unsigned char i = 2;
  rom unsigned char *p = table;
  buf[i] = spoil(i, 3) + i;
  r_sum = buf[2];
  set_tblptru(1);
  r_tab_high = p[i];
  set_tblptru(0);
  r_tab = p[i];
  r_two = get_two();
  r_three = get_three();
  r_six = get_six(0x61);
}
)";
  // RESULT3 names the three bytes of a 24-bit result.
  const std::string asm_source = R"(        GLOBAL  spoil, set_tblptru, get_two, get_three, get_six
        EXTERN  PLUSW1, PRODL, PRODH, FSR0L, FSR0H, TBLPTRL, TBLPTRH, TBLPTRU
        EXTERN  TABLAT, PCLATH, PCLATU, STATUS
SIX     UDATA
six     RES     6
REGS    CODE
spoil:
        MOVLB   0xE
        SETF    FSR0L, 0
        SETF    FSR0H, 0
        SETF    TBLPTRL, 0
        SETF    TBLPTRH, 0
        SETF    TABLAT, 0
        SETF    PCLATH, 0
        SETF    PCLATU, 0
        MOVLW   LOW -2
        MOVFF   PLUSW1, PRODL
        SETF    PRODH, 0
        MOVLW   LOW -1
        MOVF    PLUSW1, W, 0
        ADDWF   PRODL, W, 0
        SETF    STATUS, 0
        RETURN  0
set_tblptru:
        MOVLW   LOW -1
        MOVFF   PLUSW1, TBLPTRU
        RETURN  0
get_two:
        MOVLW   0x21
        MOVWF   PRODL, 0
        MOVLW   0x22
        MOVWF   PRODH, 0
        RETURN  0
get_three:
        BANKSEL R0
        MOVLW   0x31
        MOVWF   R0, 1
        MOVLW   0x32
        MOVWF   R1, 1
        MOVLW   0x33
        MOVWF   R2, 1
        RETURN  0
get_six:
        MOVLW   LOW -1
        MOVFF   PLUSW1, six
        BANKSEL six
        MOVLW   0x62
        MOVWF   six+1, 1
        MOVLW   0x63
        MOVWF   six+2, 1
        MOVLW   0x64
        MOVWF   six+3, 1
        MOVLW   0x65
        MOVWF   six+4, 1
        MOVLW   0x66
        MOVWF   six+5, 1
        LFSR    0, six
        RETURN  0
        END
)";
  struct Program {
    const char* dir;
    const char* make;
    const char* result3;  // where a 24-bit result lies
  };
  const Program programs[] = {
      {"mixed", "", "        EXTERN  __RETVAL0\n#define R0 __RETVAL0\n#define R1 __RETVAL0+1\n#define R2 __RETVAL0+2\n"},
      {"mixed-trad", " EXTENDED=no",
       "        EXTERN  AARGB2, AARGB1, AARGB0\n#define R0 AARGB2\n#define R1 AARGB1\n#define R2 AARGB0\n"},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.dir);
    const std::string dir = path("home/first/") + p.dir;
    zvtest::write_file(dir + "/regs.c", c_source);
    zvtest::write_file(dir + "/regs.asm", p.result3 + asm_source);
    const zvtest::RunResult built = run_script(readme_block("setup") + "cd " + p.dir +
                                                   "\nmake -f $EX/Makefile PROG=regs SOURCES=\"regs.c regs.asm\"" +
                                                   p.make + "\n",
                                               path("zv"));
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    auto sim = example_image(p.dir, "regs");
    expect_symbol_values(*sim, {{"r_sum", 1, 7},
                                {"r_tab", 1, 30},
                                {"r_two", 2, 0x2221},
                                {"r_three", 3, 0x333231},
                                {"r_six", 4, 0x64636261}});
    const long six = sim->symbol("r_six");
    ASSERT_GE(six, 0);
    EXPECT_EQ(sim->data_value(static_cast<std::uint32_t>(six) + 4, 2), 0x6665u);
    const long high = sim->symbol("r_tab_high");
    ASSERT_GE(high, 0);
    EXPECT_NE(sim->data(static_cast<std::uint32_t>(high)), 30) << "TBLPTRU 1 did not change the read";
  }
}

// ---- docs/writing-assembly.md and docs/linker-command-files.md

constexpr const char* kCommandFiles = "docs/linker-command-files.md";

// The assembly document's sources and recipes, and the command-file
// document's, as a reader saves and runs them after the README's set-up.
class WritingAssemblyTest : public ReadmeTest {
 protected:
  // Runs `script` from `cwd` with the programs on PATH, as after the
  // README's set-up.
  zvtest::RunResult run_with_tools(const std::string& script, const std::string& cwd) {
    return run_script("export PATH=" + bin_dir() + ":$PATH\n" + script, cwd);
  }

  // The diagnostics of an error file as the documents' tables show them,
  // without the file and line: "Error[113]   /dir/msg1.asm 3 : Symbol ..."
  // reads "Error[113] Symbol ...", a line each.
  static std::string as_in_document(const std::string& errors) {
    std::string plain;
    for (const std::string& line : asmtest::Lines(errors)) {
      const std::size_t bracket = line.find(']'), colon = line.find(" : ");
      if (bracket != std::string::npos && colon != std::string::npos)
        plain += line.substr(0, bracket + 1) + " " + line.substr(colon + 3) + "\n";
    }
    return plain;
  }

  // The values that the comments of `source` promise, in order: each line
  // `MOVLW ... ; N` with N a decimal number.
  static std::vector<unsigned> promised_values(const std::string& source) {
    std::vector<unsigned> values;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t comment = line.find(';');
      if (comment == std::string::npos || line.find("MOVLW") == std::string::npos) continue;
      const std::string text = line.substr(comment + 1);
      const std::size_t first = text.find_first_not_of(' ');
      if (first == std::string::npos || text.find_first_not_of("0123456789", first) != std::string::npos) continue;
      values.push_back(static_cast<unsigned>(std::stoul(text.substr(first))));
    }
    return values;
  }
};

// Every source of the assembly document assembles without an error in the
// mode it says (object mode for those whose first line says so), and each
// MOVLW whose comment names a value loads it: the low byte of the words
// from address 0 on, in order, on each core's encoding.
TEST_F(WritingAssemblyTest, SourcesAssembleAndLoadTheValuesTheySay) {
  namespace fs = std::filesystem;
  const std::string work = path("home/first/asm");
  fs::create_directories(work);
  zvtest::write_file(work + "/defs.inc", readme_block("defs.inc", kWritingAssembly));
  int checked = 0;
  for (const char* name : {"numbers.asm", "source.asm", "data.asm", "sections.asm", "zsections.asm", "symbols.asm",
                           "macros.asm", "listing.asm", "config.asm", "banks.asm"}) {
    SCOPED_TRACE(name);
    const std::string source = readme_block(name, kWritingAssembly);
    zvtest::write_file(work + "/" + name, source);
    const bool object = source.substr(0, source.find('\n')).find("object mode") != std::string::npos;
    const zvtest::RunResult r = run_with_tools(std::string("harnexgui ") + name + " /q" + (object ? " /o" : "") + "\n", work);
    const std::string base = work + "/" + std::string(name).substr(0, std::string(name).find('.'));
    const std::string errors = zvtest::exists(base + ".ERR") ? zvtest::read_file(base + ".ERR") : "";
    EXPECT_EQ(r.status, 0) << errors << r.out << r.err;
    EXPECT_EQ(errors.find("Error["), std::string::npos) << errors;
    const std::vector<unsigned> values = promised_values(source);
    if (values.empty()) continue;
    const std::vector<uint16_t> words = asmtest::Words(asmtest::HexBytes(zvtest::read_file(base + ".HEX")));
    ASSERT_GE(words.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i, ++checked)
      EXPECT_EQ(words[i] & 0xFFu, values[i]) << "value " << i + 1;
  }
  EXPECT_EQ(checked, 26);
}

// The messages of the document's table, each from the kind of line it
// describes, in the error file; and the run's own failures on standard
// error, with /q too, as "Where the messages go" says.
TEST_F(WritingAssemblyTest, MessagesAreTheOnesTheDocumentNames) {
  const std::string document = zvtest::read_file(ZV_SOURCE_DIR "/" + std::string(kWritingAssembly));
  struct Case {
    const char* lines;  // after LIST P=MRVD01 (absolute mode) or alone
    bool object;
    const char* message;
  };
  const Case cases[] = {
      {"        UDATA\ncount   RES 1\n        CODE\nloop:   BANKSEL count\n        GOTO loop\n", true,
       "Error[121] Illegal label (loop)"},
      {"        ORG 0\n        GOTO start\n", false, "Error[113] Symbol not previously defined (start)"},
      {"        ORG 0\n        MOVLX 1\n", false, "Warning[207] Found label after column 1."},
      {"        ORG 0\n        MOVLX 1\n", false, "Error[108] Illegal character (1)"},
      {"        ORG 0\nMOVLW 1\n", false, "Warning[203] Found opcode in column 1."},
      {"        ORG 0\n        MOVWF 0x120\n", false, "Message[302] Register in operand not in bank 0."},
      {"        ORG 0\n        INCF 0x20\n", false, "Message[305] Using default destination of 1 (file)."},
      {"        ORG 0\n        MOVLW 300\n", false,
       "Warning[202] Argument out of range.  Least significant bits used."},
      {"        ORG 0\n        PAGESEL far\n        GOTO far\n        ORG 0x800\nfar:    RETURN\n", false,
       "Message[306] Crossing page boundary -- ensure page bits are set."},
      {"        ORG 0\n        NOP\n        ORG 0\n        NOP\n", false,
       "Error[118] Overwriting previous address contents (0000)"},
      {"        UDATA\n", false, "Error[149] Directive only allowed when generating an object file"},
      {"here    NOP\n", true,
       "Error[150] Labels must be defined in a code or data section when making an object file"},
      {"        UDATA\n        NOP\n", true,
       "Error[152] Executable code and data must be defined in an appropriate section"},
      {"        ORG 0\n        MOVLW\n", false, "Error[128] Missing argument(s)"},
      {"        ORG 0\n        MOVLW 1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1"
       "+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1"
       "+1+1+1+1+1+1+1+1+1+1\n",
       false, "Error[180] Source line exceeded 200 characters before its comment."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string message = c.message;
    // The table shows the message without the file and line.
    EXPECT_NE(document.find(message), std::string::npos) << "not in the document";
    const std::string name = "msg" + std::to_string(n++);
    zvtest::write_file(path(name + ".asm"), std::string("        LIST P=MRVD01\n") + c.lines + "        END\n");
    run_with_tools("harnexgui " + name + ".asm /q" + (c.object ? " /o" : "") + "\n", dir());
    const std::string errors = zvtest::read_file(path(name + ".ERR"));
    EXPECT_NE(as_in_document(errors).find(message), std::string::npos) << errors;
  }
  {
    SCOPED_TRACE("no device");
    zvtest::write_file(path("noproc.asm"), "        MOVLW 1\n        END\n");
    run_with_tools("harnexgui noproc.asm /q\n", dir());
    EXPECT_NE(zvtest::read_file(path("noproc.ERR")).find("Processor type is undefined"), std::string::npos);
  }

  // The run's own failures: on standard error with /q, and "Assembler
  // Error." on standard output without it; status 1 in every case.
  zvtest::write_file(path("ok.asm"), "        LIST P=MRVD01\n        ORG 0\n        NOP\n        END\n");
  struct Failure {
    const char* args;
    const char* message;
  };
  const Failure failures[] = {
      {"ok.asm /pZNDE23", "Error in parameter \"ZNDE23\"."},
      {"missing.asm", "DOS Error: File not found."},
      {"ok.asm /y /pZNDB01", "Error: extended mode not available for this device"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.args);
    EXPECT_NE(document.find(f.message), std::string::npos) << "not in the document";
    const zvtest::RunResult quiet = run_with_tools(std::string("harnexgui ") + f.args + " /q\n", dir());
    EXPECT_EQ(quiet.status, 1);
    EXPECT_NE(quiet.err.find(f.message), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    const zvtest::RunResult loud = run_with_tools(std::string("harnexgui ") + f.args + "\n", dir());
    EXPECT_EQ(loud.status, 1);
    EXPECT_NE(loud.err.find(f.message), std::string::npos) << loud.err;
    EXPECT_NE(loud.out.find("Assembler Error."), std::string::npos) << loud.out;
  }
  EXPECT_NE(zvtest::read_file(path("missing.ERR")).find("DOS Error: File not found."), std::string::npos);
}

// The program for each core, built by the document's recipe with the
// shipped sources and command files: the words at each core's reset vector
// and of its loop, page change and bank change are those the core's
// encodings give (written out by hand here, from the instruction formats,
// the command file's regions and the order of the variables).
TEST_F(WritingAssemblyTest, ProgramForEachCoreHoldsTheWordsOfItsEncodings) {
  ASSERT_NO_FATAL_FAILURE(run_blocks({"cores"}, path("zv"), readme_block("setup"), kWritingAssembly));
  struct Expected {
    const char* core;
    std::vector<std::pair<uint32_t, std::vector<uint16_t>>> words;  // word address, words from there
  };
  const Expected expected[] = {
      // Kesta, 12-bit words. count 0x08, sum 0x09 (bank 0), total 0x30
      // (bank 1, register 0x10 of the bank); add_count at 0x200.
      {"kesta",
       {{0x3FF, {0xA00}},  // GOTO 0x000 at the last word, where the device starts
        {0x000,
         {0x4A4, 0x4C4,  // BANKSEL count: BCF FSR,5; BCF FSR,6
          0xC05,         // MOVLW 5
          0x028,         // MOVWF 0x08
          0x069,         // CLRF 0x09
          0x5A3,         // loop, 0x005: BSF STATUS,5 (page 1)
          0x900,         // CALL 0x00 of page 1
          0x4A3,         // BCF STATUS,5 (page 0)
          0x2E8,         // DECFSZ 0x08,F
          0xA05,         // GOTO 0x005
          0x209,         // MOVF 0x09,W
          0x5A4, 0x4C4,  // BANKSEL total: BSF FSR,5; BCF FSR,6
          0x030}},       // MOVWF 0x10
        {0x200, {0x208, 0x1E9, 0x800}}}},  // MOVF 0x08,W; ADDWF 0x09,F; RETLW 0
      // Morva, 14-bit words. count 0x20, sum 0x21, ticks 0x22, status_save
      // 0x23, pclath_save 0x24, w_save 0x7F (in each bank), total 0x120
      // (bank 2); the interrupt entry at 4, the code at 0x00C, add_count at
      // 0x800.
      {"morva",
       {{0x000, {0x280C}},  // GOTO 0x00C
        {0x004,
         {0x00FF,          // MOVWF 0x7F
          0x0E03,          // SWAPF STATUS,W
          0x0183,          // CLRF STATUS
          0x00A3,          // MOVWF 0x23
          0x080A,          // MOVF PCLATH,W
          0x00A4,          // MOVWF 0x24
          0x018A,          // CLRF PCLATH
          0x281D}},        // GOTO isr, 0x01D
        {0x00C,
         {0x160B,          // BSF INTCON,4 (INTE)
          0x178B,          // BSF INTCON,7 (GIE)
          0x1283, 0x1303,  // BANKSEL count: BCF STATUS,5; BCF STATUS,6
          0x3005,          // MOVLW 5
          0x00A0,          // MOVWF 0x20
          0x01A1,          // CLRF 0x21
          0x158A,          // loop, 0x013: BSF PCLATH,3
          0x2000,          // CALL 0x000 (of page 1)
          0x118A,          // BCF PCLATH,3
          0x0BA0,          // DECFSZ 0x20,F
          0x2813,          // GOTO 0x013
          0x0821,          // MOVF 0x21,W
          0x1283, 0x1703,  // BANKSEL total: BCF STATUS,5; BSF STATUS,6
          0x00A0,          // MOVWF 0x20
          0x281C,          // done: GOTO 0x01C
          0x0AA2,          // isr: INCF 0x22,F
          0x108B,          // BCF INTCON,1 (INTF)
          0x0824,          // MOVF 0x24,W
          0x008A,          // MOVWF PCLATH
          0x0E23,          // SWAPF 0x23,W
          0x0083,          // MOVWF STATUS
          0x0EFF,          // SWAPF 0x7F,F
          0x0E7F,          // SWAPF 0x7F,W
          0x0009}},        // RETFIE
        {0x800, {0x0820, 0x07A1, 0x0008}}}},  // MOVF 0x20,W; ADDWF 0x21,F; RETURN
      // Pelka, 16-bit words. count 0x20, sum 0x21, total 0x120 (bank 1);
      // the code at 0x028, add_count at 0x2000.
      {"pelka",
       {{0x000, {0xC028}},  // GOTO 0x028
        {0x028,
         {0xBA00,          // BANKSEL count: MOVLR 0
          0xB005,          // MOVLW 5
          0x0120,          // MOVWF 0x20
          0x2921,          // CLRF 0x21,1
          0xB020, 0x0103,  // loop, 0x02C: MOVLW 0x20; MOVWF PCLATH
          0xE000,          // CALL 0x0000 (of page 1)
          0xB000, 0x0103,  // MOVLW 0x00; MOVWF PCLATH
          0x1720,          // DECFSZ 0x20,F
          0xC02C,          // GOTO 0x02C
          0x6A21,          // MOVFP 0x21,WREG
          0xBA10,          // BANKSEL total: MOVLR 1
          0x0120}},        // MOVWF 0x20
        {0x2000, {0x6A20, 0x0F21, 0x0002}}}},  // MOVFP 0x20,WREG; ADDWF 0x21,F; RETURN
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.core);
    const std::string dir = path("home/first/cores/");
    const std::map<uint32_t, uint8_t> bytes = asmtest::HexBytes(zvtest::read_file(dir + e.core + ".hex"));
    for (const auto& [start, words] : e.words)
      for (std::size_t i = 0; i < words.size(); ++i) {
        const uint32_t at = 2 * (start + static_cast<uint32_t>(i));
        const auto low = bytes.find(at), high = bytes.find(at + 1);
        ASSERT_TRUE(low != bytes.end() && high != bytes.end()) << "no word at 0x" << std::hex << start + i;
        EXPECT_EQ(low->second | high->second << 8, words[i]) << "word at 0x" << std::hex << start + i;
      }
    EXPECT_TRUE(zvtest::exists(dir + e.core + ".lst"));
  }
}

// The words that the comments of `source` promise, in order: each line
// whose comment starts with 0x and four hexadecimal digits.
std::vector<uint16_t> promised_words(const std::string& source) {
  std::vector<uint16_t> words;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("; 0x");
    if (at == std::string::npos) continue;
    words.push_back(static_cast<uint16_t>(std::stoul(line.substr(at + 2, 6), nullptr, 16)));
  }
  return words;
}

// The document's two sources with the names of the shipped include files,
// saved and assembled by its recipe with the shipped files: each word is the
// one its comment names.
TEST_F(WritingAssemblyTest, IncludeFilesGiveTheNamesTheDocumentUses) {
  namespace fs = std::filesystem;
  const std::string work = path("home/first/names");
  fs::create_directories(work);
  int checked = 0;
  for (const char* name : {"names-zunda.asm", "names-morva.asm"})
    zvtest::write_file(work + "/" + name, readme_block(name, kWritingAssembly));
  ASSERT_NO_FATAL_FAILURE(run_blocks({"names"}, path("zv"), readme_block("setup"), kWritingAssembly));
  for (const char* name : {"names-zunda", "names-morva"}) {
    SCOPED_TRACE(name);
    const std::string errors = zvtest::read_file(work + "/" + name + ".ERR");
    EXPECT_EQ(errors, "");
    const std::vector<uint16_t> promised = promised_words(readme_block(std::string(name) + ".asm", kWritingAssembly));
    const std::vector<uint16_t> words = asmtest::Words(asmtest::HexBytes(zvtest::read_file(work + "/" + name + ".HEX")));
    ASSERT_EQ(words.size(), promised.size());
    for (std::size_t i = 0; i < words.size(); ++i, ++checked) EXPECT_EQ(words[i], promised[i]) << "word " << i;
  }
  EXPECT_EQ(checked, 10);
  // Without the include file the names are undefined, as the document says.
  const std::string document = zvtest::read_file(ZV_SOURCE_DIR "/" + std::string(kWritingAssembly));
  zvtest::write_file(path("bare.asm"), "        LIST P=ZNDE23X\n        ORG 0\n        RETFIE FAST\n"
                                       "        INCF 0x20, F, BANKED\n        MOVWF 0x20, ACCESS\n        END\n");
  run_with_tools("harnexgui bare.asm /q\n", dir());
  const std::string bare = zvtest::read_file(path("bare.ERR"));
  for (const char* undefined : {"FAST", "BANKED", "ACCESS"})
    EXPECT_NE(bare.find(std::string("Symbol not previously defined (") + undefined + ")"), std::string::npos) << bare;
  EXPECT_NE(document.find("`Error[113] Symbol not previously defined\n(FAST)`"), std::string::npos);
  // A label of a name the include file defines.
  zvtest::write_file(path("morva.inc"), zvtest::read_file(ZV_SOURCE_DIR "/examples/morva.inc"));
  zvtest::write_file(path("twice.asm"), "        LIST P=MRVD01\n        INCLUDE \"morva.inc\"\n        ORG 0\nZ       NOP\n        END\n");
  run_with_tools("harnexgui twice.asm /q\n", dir());
  EXPECT_NE(zvtest::read_file(path("twice.ERR")).find("Error[115]"), std::string::npos) << zvtest::read_file(path("twice.ERR"));
  EXPECT_NE(document.find("error 115 \"Duplicate label\""), std::string::npos);
}

// Each shipped include file, on the generic row of its core and on the
// device of examples/cores, in absolute and object mode: it assembles
// without a message, and its names give the words that the assembler's own
// bank and page selections and special mnemonics give, which know these
// registers by address.
TEST_F(WritingAssemblyTest, ShippedIncludeFilesAgreeWithTheAssemblersOwnSelections) {
  struct Pair {
    const char* named;  // lines with the include file's names
    const char* own;    // lines whose words the assembler chooses itself
  };
  struct Core {
    const char* file;
    std::vector<const char*> devices;
    std::vector<Pair> pairs;  // on the first device
  };
  const Core cores[] = {
      {"kesta.inc",
       {"KSTD04", "KESTA"},
       {{"BSF STATUS, PA0", "PAGESEL 0x200"},
        {"BCF STATUS, PA0", "PAGESEL 0x000"},
        {"BSF FSR, 5\n        BCF FSR, 6", "BANKSEL 0x20"},
        {"BSF STATUS, C", "SETC"},
        {"BCF STATUS, DC", "CLRDC"},
        {"BTFSS STATUS, Z", "SKPZ"},
        {"MOVF 0x10, W", "MOVFW 0x10"},
        {"MOVF 0x10, F", "TSTF 0x10"}}},
      {"morva.inc",
       {"MRVD01", "MORVA"},
       {{"BSF STATUS, RP0\n        BSF STATUS, RP1", "BANKSEL 0x180"},
        {"BSF STATUS, IRP", "BANKISEL 0x100"},
        {"BSF PCLATH, 3", "PAGESEL 0x800"},
        {"MOVLW 8\n        MOVWF PCLATH", "PAGESELW 0x800"},
        {"BCF STATUS, C", "CLRC"},
        {"BTFSC STATUS, Z", "SKPNZ"},
        {"BSF STATUS, DC", "SETDC"},
        {"MOVF 0x20, W", "MOVFW 0x20"}}},
      {"pelka.inc",
       {"PLKD01", "PELKA"},
       {{"MOVLW 0x20\n        MOVWF PCLATH", "PAGESEL 0x2000"},
        {"ADDWF 0x20, W", "ADDWF 0x20, 0"},
        {"MOVFP 0x20, WREG", "MOVFP 0x20, 0x0A"}}},
      {"zunda.inc",
       {"ZNDE23X", "ZUNDA"},
       {{"RETFIE FAST", "RETFIE 1"},
        {"RETURN FAST", "RETURN 1"},
        {"CALL 0x100, FAST", "CALL 0x100, 1"},
        {"INCF 0x20, F, BANKED", "INCF 0x20, 1, 1"},
        {"MOVWF 0x20, ACCESS", "MOVWF 0x20, 0"},
        {"MOVF 0x20, W, ACCESS", "MOVF 0x20, 0, 0"}}},
  };
  for (const Core& core : cores) {
    SCOPED_TRACE(core.file);
    zvtest::write_file(path(core.file), zvtest::read_file(ZV_SOURCE_DIR "/examples/" + std::string(core.file)));
    for (const char* device : core.devices) {
      for (bool object : {false, true}) {
        SCOPED_TRACE(std::string(device) + (object ? " object" : " absolute"));
        zvtest::write_file(path("inc.asm"), std::string("        LIST P=") + device + "\n        INCLUDE \"" + core.file +
                                                "\"\n" + (object ? "MAIN    CODE\n" : "        ORG 0\n") +
                                                "        NOP\n        END\n");
        const zvtest::RunResult r = run_with_tools(std::string("harnexgui inc.asm /q") + (object ? " /o" : "") + "\n", dir());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(zvtest::read_file(path("inc.ERR")), "");
      }
    }
    // All pairs of the core in one source each way, in order.
    std::vector<uint16_t> words[2];
    for (int side = 0; side < 2; ++side) {
      std::string lines;
      for (const Pair& pair : core.pairs) lines += std::string("        ") + (side == 0 ? pair.named : pair.own) + "\n";
      zvtest::write_file(path("pair.asm"), std::string("        LIST P=") + core.devices[0] + "\n        INCLUDE \"" +
                                               core.file + "\"\n        ORG 0\n" + lines + "        END\n");
      run_with_tools("harnexgui pair.asm /q\n", dir());
      const std::string errors = zvtest::read_file(path("pair.ERR"));
      EXPECT_EQ(errors.find("Error["), std::string::npos) << errors;
      words[side] = asmtest::Words(asmtest::HexBytes(zvtest::read_file(path("pair.HEX"))));
    }
    EXPECT_GE(words[0].size(), core.pairs.size());
    EXPECT_EQ(words[0], words[1]);
  }
}

// The document's table of words that cannot be labels: each, in column 1 on
// the core it names, draws the message the table gives, and a later use of
// the name finds it undefined where the word was read as an opcode.
TEST_F(WritingAssemblyTest, WordsThatCannotBeLabelsDrawTheDocumentsMessages) {
  const std::string document = zvtest::read_file(ZV_SOURCE_DIR "/" + std::string(kWritingAssembly));
  struct Case {
    const char* device;
    const char* word;
    const char* message;
    bool undefinedAfter;
  };
  const Case cases[] = {
      {"MRVD01", "MOVLW", "Warning[203] Found opcode in column 1.", true},
      {"ZNDE23X", "RESET", "Warning[203] Found opcode in column 1.", true},
      {"ZNDE23X", "BZ", "Warning[203] Found opcode in column 1.", true},
      {"MRVD01", "B", "Warning[204] Found pseudo-op in column 1.", true},
      {"KSTD04", "SKPZ", "Warning[204] Found pseudo-op in column 1.", true},
      {"KSTD04", "LCALL", "Warning[204] Found pseudo-op in column 1.", true},
      {"MRVD01", "B:", "Error[108] Illegal character (:)", true},
      {"MRVD01", "fill", "Warning[205] Found directive in column 1.", true},
      {"PLKD01", "list", "Warning[205] Found directive in column 1.", true},
      {"ZNDE23X", "Equ", "Warning[205] Found directive in column 1.", true},
      {"MRVD01", "mac", "Warning[206] Found call to macro in column 1.", false},
      {"MRVD01", "HIGH", "Error[121] Illegal label (HIGH)", false},
      {"KSTD04", "LOW", "Error[121] Illegal label (LOW)", false},
      {"PLKD01", "BANK", "Error[121] Illegal label (BANK)", false},
      {"ZNDE23X", "SCNSZ_LOW", "Error[121] Illegal label (SCNSZ_LOW)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.word);
    // The table names the message with its first word's argument.
    const std::string message = c.message;
    EXPECT_NE(document.find(message.substr(0, message.find('('))), std::string::npos) << "not in the document";
    std::string name = c.word;
    if (name.back() == ':') name.pop_back();
    if (name != "mac") {
      EXPECT_NE(document.find("`" + name + "`"), std::string::npos) << "not in the document";
    }
    zvtest::write_file(path("lab.asm"), std::string("        LIST P=") + c.device +
                                            "\nmac     MACRO\n        ENDM\n        ORG 0\n" + c.word +
                                            "     NOP\n        GOTO " + name + "\n        END\n");
    run_with_tools("harnexgui lab.asm /q\n", dir());
    std::string plain;
    for (const std::string& line : asmtest::Lines(zvtest::read_file(path("lab.ERR")))) {
      const std::size_t bracket = line.find(']'), colon = line.find(" : ");
      if (bracket != std::string::npos && colon != std::string::npos)
        plain += line.substr(0, bracket + 1) + " " + line.substr(colon + 3) + "\n";
    }
    EXPECT_NE(plain.find(c.message), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Symbol not previously defined (" + name + ")") != std::string::npos, c.undefinedAfter)
        << plain;
  }
  // A mnemonic of another core is a label there.
  for (const auto& [device, word] : std::vector<std::pair<const char*, const char*>>{
           {"KSTD04", "RESET"}, {"MRVD01", "RESET"}, {"PLKD01", "RESET"}, {"PLKD01", "B"}, {"PLKD01", "BZ"},
           {"ZNDE23X", "B"}}) {
    SCOPED_TRACE(std::string(device) + " " + word);
    zvtest::write_file(path("lab.asm"), std::string("        LIST P=") + device + "\n        ORG 0\n" + word +
                                            "     NOP\n        GOTO " + word + "\n        END\n");
    EXPECT_EQ(run_with_tools("harnexgui lab.asm /q\n", dir()).status, 0) << zvtest::read_file(path("lab.ERR"));
  }
}

// The smaller rules the document states beside its blocks: shifts by 32
// or more and by negative counts, D and B suffixes in the octal radix,
// SPACE in the listing example with pages and without, a macro called with
// too few arguments; and zsections.asm, with CONFIG, links under the
// command file the README gives for assembly.
TEST_F(WritingAssemblyTest, SmallerRulesAreAsTheDocumentSays) {
  const std::string document = zvtest::read_file(ZV_SOURCE_DIR "/" + std::string(kWritingAssembly));
  struct Value {
    const char* radix;
    const char* expression;
    unsigned value;
  };
  const Value values[] = {
      {"HEX", "1 << .32", 1}, {"DEC", "1 << 32", 1},  {"HEX", "1 << .33", 2}, {"HEX", "1 << 20", 1},
      {"DEC", "1 << -1", 0},  {"DEC", "1 >> 1", 0},   {"DEC", "4 >> -1", 8},  {"DEC", "4 << -1", 2},
      {"DEC", "8 >> 35", 1},  {"OCT", "10D", 10},     {"OCT", "101B", 5},    {"DEC", "10D", 10},
      {"DEC", "101B", 5},     {"HEX", "10D", 0x0D},   {"OCT", "10", 8},
  };
  std::string source = "        LIST P=MRVD01\n        ORG 0\n";
  for (const Value& v : values) source += std::string("        RADIX ") + v.radix + "\n        MOVLW " + v.expression + "\n";
  zvtest::write_file(path("values.asm"), source + "        END\n");
  run_with_tools("harnexgui values.asm /q\n", dir());
  const std::string errors = zvtest::read_file(path("values.ERR"));
  EXPECT_EQ(errors.find("Error["), std::string::npos) << errors;
  const std::vector<uint16_t> words = asmtest::Words(asmtest::HexBytes(zvtest::read_file(path("values.HEX"))));
  ASSERT_EQ(words.size(), std::size(values));
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(std::string(values[i].radix) + " " + values[i].expression);
    EXPECT_EQ(words[i] & 0xFFu, values[i].value);
  }
  // The document's sentences, read across its line ends.
  std::string prose = document;
  std::replace(prose.begin(), prose.end(), '\n', ' ');
  for (const char* claim : {"`1 << .32` and `1 << .33` are 1 and 2", "`1 << 20` is 1", "`1 << -1` is `1 >> 1`, 0",
                            "in the decimal and in the octal radix they are decimal 10 and binary 5"})
    EXPECT_NE(prose.find(claim), std::string::npos) << claim;

  // The listing example as written: the two empty lines before its SPACE
  // line; with N=0 none.
  const std::string listing = readme_block("listing.asm", kWritingAssembly);
  for (bool pages : {true, false}) {
    SCOPED_TRACE(pages ? "N=60" : "N=0");
    std::string text = listing;
    if (!pages) {
      ASSERT_EQ(replace_all(text, "N=60", "N=0"), 1u);
    }
    zvtest::write_file(path("listing.asm"), text);
    ASSERT_EQ(run_with_tools("harnexgui listing.asm /q\n", dir()).status, 0);
    const std::vector<std::string> lines = asmtest::Lines(zvtest::read_file(path("listing.LST")));
    std::size_t space = 0;
    while (space < lines.size() && lines[space].find("SPACE   2") == std::string::npos) ++space;
    ASSERT_LT(space, lines.size());
    ASSERT_GE(space, 2u);
    EXPECT_EQ(lines[space - 1] == "" && lines[space - 2] == "", pages);
    EXPECT_NE(lines[space - 1].find(pages ? "" : "EXPAND"), std::string::npos);
  }

  // Too few arguments: error 128, and no parameter replaced.
  zvtest::write_file(path("few.asm"), "        LIST P=MRVD01\npair    MACRO   value, other\n        MOVLW   value\n"
                                      "        MOVLW   other\n        ENDM\n        ORG 0\n        pair    5\n        END\n");
  run_with_tools("harnexgui few.asm /q\n", dir());
  const std::string few = zvtest::read_file(path("few.ERR"));
  EXPECT_NE(few.find("Missing argument(s)"), std::string::npos) << few;
  EXPECT_NE(few.find("Symbol not previously defined (value)"), std::string::npos) << few;
  EXPECT_NE(few.find("Symbol not previously defined (other)"), std::string::npos) << few;
  EXPECT_NE(zvtest::read_file(path("few.LST")).find("0000   3000"), std::string::npos);
  EXPECT_NE(document.find("no parameter is replaced at all"), std::string::npos);

  // CONFIG in object mode, linked under the shipped blink.lkr: the byte is
  // in the image.
  zvtest::write_file(path("zsections.asm"), readme_block("zsections.asm", kWritingAssembly));
  zvtest::write_file(path("blink.lkr"), zvtest::read_file(ZV_SOURCE_DIR "/examples/blink.lkr"));
  const zvtest::RunResult linked = run_with_tools(
      "harnexgui zsections.asm /o /q\nzorbind blink.lkr zsections.O /o z.cof\nplimbo /q z.cof\n", dir());
  ASSERT_EQ(linked.status, 0) << linked.out << linked.err;
  const std::map<uint32_t, uint8_t> image = asmtest::HexBytes(zvtest::read_file(path("z.hex")));
  const SettingBits wdt = setting_bits("WDT", "OFF", kDevice);
  ASSERT_TRUE(image.count(wdt.address)) << std::hex << wdt.address;
  EXPECT_EQ(image.at(wdt.address) & wdt.mask, wdt.bits);
}

// The Morva program of examples/cores, built by the document's recipe, run
// on the Morva simulator. Without an interrupt it leaves 15 in `total`. An
// interrupt raised before any one instruction of that run (in page 1 with
// PCLATH selecting it, between a bank selection and its use, at the reset
// vector before interrupts are on) is taken once, counted in `ticks`, and
// the interrupted code goes on as if nothing had come: after the handler's
// RETFIE, W, STATUS, PCLATH, FSR, the program counter and every data byte
// but the handler's own are those of the uninterrupted run at that point.
// Then interrupts every few instructions: each is counted and the sum
// stays right.
namespace morva_example {
using Sim = zvtest::MorvaSim;
// The data addresses and `done` of the word test above; the bytes that the
// interrupt handler owns (ticks, its saved STATUS, PCLATH and W).
constexpr uint32_t kTotal = 0x120, kTicks = 0x22, kDone = 0x01C;
const std::set<uint32_t> kHandlerOwn = {kTicks, 0x23, 0x24, 0x7F, 0xFF, 0x17F, 0x1FF};

// The program goes on as the uninterrupted `reference` at the same point:
// the same program counter, W and data but the handler's own bytes.
void expect_same_program_state(const Sim& sim, const Sim& reference) {
  EXPECT_EQ(sim.pc(), reference.pc());
  EXPECT_EQ(sim.w(), reference.w());
  for (uint32_t at = 0; at < 0x200; ++at) {
    if (kHandlerOwn.count(at) == 0) {
      EXPECT_EQ(sim.data(at), reference.data(at)) << "data 0x" << std::hex << at;
    }
  }
}
}  // namespace morva_example

TEST_F(WritingAssemblyTest, MorvaProgramTakesItsInterruptWhereverItComes) {
  using namespace morva_example;
  ASSERT_NO_FATAL_FAILURE(run_blocks({"cores"}, path("zv"), readme_block("setup"), kWritingAssembly));
  const std::map<uint32_t, uint8_t> image = asmtest::HexBytes(zvtest::read_file(path("home/first/cores/morva.hex")));

  Sim plain(image);
  uint64_t to_done = 0;
  for (; plain.pc() != kDone && to_done < 1000; ++to_done) ASSERT_EQ(plain.run(1).stop, Sim::Stop::Budget);
  ASSERT_EQ(plain.pc(), kDone);
  plain.run(50);
  EXPECT_EQ(plain.data(kTotal), 15);
  EXPECT_EQ(plain.data(kTicks), 0);

  int in_page1 = 0, pclath_page1 = 0;
  for (uint64_t n = 0; n <= to_done; ++n) {
    SCOPED_TRACE("interrupt before instruction " + std::to_string(n));
    Sim sim(image);
    sim.run(n);
    sim.raise_interrupt();
    // The instructions of the program that ran before the handler did.
    uint64_t before = n;
    while (sim.interrupts_taken() == 0 && before < n + 10) {
      ASSERT_EQ(sim.run(1).stop, Sim::Stop::Budget);
      ++before;
    }
    ASSERT_EQ(sim.interrupts_taken(), 1u);
    --before;  // that step ran the handler's first instruction
    for (int i = 0; sim.interrupt_returns() == 0 && i < 100; ++i) {
      const Sim::Result r = sim.run(1);
      ASSERT_EQ(r.stop, Sim::Stop::Budget) << r.fault;
    }
    ASSERT_EQ(sim.interrupt_returns(), 1u);
    Sim reference(image);
    reference.run(before);
    if (reference.pc() >= 0x800) ++in_page1;
    if (reference.data(Sim::PCLATH) & 0x08) ++pclath_page1;
    expect_same_program_state(sim, reference);
    sim.run(2000);
    EXPECT_EQ(sim.pc(), kDone);
    EXPECT_EQ(sim.data(kTotal), 15);
    EXPECT_EQ(sim.data(kTicks), 1);
  }
  // The interrupts came in page 1 and while PCLATH selected it.
  EXPECT_GT(in_page1, 0);
  EXPECT_GT(pclath_page1, in_page1);

  // The handler runs 17 instructions: an interrupt every 19 or more leaves
  // the program a few of its own between them, and none is lost.
  for (const uint64_t every : {19u, 20u, 23u, 30u, 41u}) {
    SCOPED_TRACE("an interrupt every " + std::to_string(every) + " instructions");
    Sim sim(image);
    const Sim::Result r = sim.run(3000, [&](uint64_t i) {
      if (i % every == 0) sim.raise_interrupt();
    });
    ASSERT_EQ(r.stop, Sim::Stop::Budget) << r.fault;
    sim.run(100);  // the last handler's count and return
    EXPECT_EQ(sim.interrupts_taken(), 2999 / every + 1);
    EXPECT_EQ(sim.interrupt_returns(), sim.interrupts_taken());
    EXPECT_EQ(sim.data(kTicks), sim.interrupts_taken() & 0xFF);
    EXPECT_EQ(sim.data(kTotal), 15);
  }
}

// The command files the document shows are the shipped ones, and its
// command file that names the inputs links the README's assembly example.
TEST_F(WritingAssemblyTest, CommandFilesOfTheDocumentAreShippedAndLink) {
  for (const char* file : {"cores/kstd04.lkr", "cores/mrvd01.lkr", "cores/plkd01.lkr", "blink.lkr"}) {
    SCOPED_TRACE(file);
    const std::string name = file;
    EXPECT_EQ(readme_block(name.substr(name.rfind('/') + 1), kCommandFiles),
              zvtest::read_file(ZV_SOURCE_DIR "/examples/" + name));
  }
  namespace fs = std::filesystem;
  fs::create_directories(path("home/first/app"));
  zvtest::write_file(path("home/first/app/app.lkr"), readme_block("app.lkr", kCommandFiles));
  ASSERT_NO_FATAL_FAILURE(run_blocks({"app"}, path("zv"), readme_block("setup"), kCommandFiles));
  // The README's assembly example, linked by the command file alone,
  // toggles its latch on the simulator.
  auto sim = device_running(path("home/first/app/app.hex"), path("home/first/app/app.cof"));
  EXPECT_TRUE(latch_toggles(*sim, 20)) << "the latch never toggled";
}

// Interrupts at random times, one after another, drawn from a seed: after
// each handler's RETFIE the program is where the uninterrupted run is after
// as many of its own instructions, with the same W and data; at the end
// every interrupt was counted and the sum is 15. `make test` runs 30 cases
// of seed 1; ZV_MORVA_IRQ_ROUND="COUNT SEED" runs COUNT cases of SEED
// (scripts/morva-irq-round.sh).
TEST_F(WritingAssemblyTest, MorvaProgramTakesInterruptsAtRandomTimes) {
  using namespace morva_example;
  unsigned count = 30, seed = 1;
  if (const char* round = std::getenv("ZV_MORVA_IRQ_ROUND")) {
    ASSERT_GE(std::sscanf(round, "%u %u", &count, &seed), 1) << round;
  }
  ASSERT_NO_FATAL_FAILURE(run_blocks({"cores"}, path("zv"), readme_block("setup"), kWritingAssembly));
  const std::map<uint32_t, uint8_t> image = asmtest::HexBytes(zvtest::read_file(path("home/first/cores/morva.hex")));
  std::mt19937 rng(seed);
  uint64_t interrupts = 0;
  for (unsigned k = 0; k < count; ++k) {
    SCOPED_TRACE("case " + std::to_string(k) + " of seed " + std::to_string(seed));
    // The widest gap of this case, in instructions of the program: at
    // least one between a RETFIE and the next interrupt, or the program
    // would never go on.
    const unsigned widest = std::uniform_int_distribution<unsigned>(1, 24)(rng);
    auto gap = [&] { return std::uniform_int_distribution<unsigned>(1, widest)(rng); };
    Sim sim(image), reference(image);
    uint64_t own = 0, reference_own = 0, raised = 0;  // the program's own instructions, not the handler's
    bool in_handler = false;
    unsigned next = gap();
    for (int step = 0; step < 20000 && !(own > 100 && !in_handler && sim.pc() == kDone); ++step) {
      if (!in_handler && next == 0 && (sim.data(Sim::INTCON) & Sim::INTF) == 0) {
        sim.raise_interrupt();
        ++raised;
        next = gap();
      }
      const uint64_t taken = sim.interrupts_taken(), returned = sim.interrupt_returns();
      const Sim::Result r = sim.run(1);
      ASSERT_EQ(r.stop, Sim::Stop::Budget) << r.fault;
      if (sim.interrupts_taken() != taken) {
        in_handler = true;  // this step ran the handler's first instruction
      } else if (!in_handler) {
        ++own;
        if (next > 0) --next;
      }
      if (sim.interrupt_returns() != returned) {
        in_handler = false;
        reference.run(own - reference_own);
        reference_own = own;
        ASSERT_NO_FATAL_FAILURE(expect_same_program_state(sim, reference));
        if (HasFailure()) return;
      }
    }
    ASSERT_EQ(sim.pc(), kDone);
    EXPECT_EQ(sim.interrupts_taken(), raised);
    EXPECT_EQ(sim.interrupt_returns(), raised);
    EXPECT_EQ(sim.data(kTicks), raised & 0xFF);
    EXPECT_EQ(sim.data(kTotal), 15);
    interrupts += raised;
  }
  std::printf("morva-irq: %u cases of seed %u, %llu interrupts checked\n", count, seed,
              static_cast<unsigned long long>(interrupts));
}

// Every command file that examples/ ships takes an interrupt entry at each
// interrupt vector of its core, as long as the room up to the next vector or
// longer (Morva: 8 words at 4, the entry of examples/cores/morva.asm; Pelka:
// 8 words at each of its four vectors; Zunda: 16 bytes at 0x8 and at 0x18),
// beside a reset entry, code and data that the linker places. Kesta has no
// interrupt.
TEST_F(WritingAssemblyTest, ShippedCommandFilesTakeAnInterruptEntryAtEachVector) {
  namespace fs = std::filesystem;
  struct Case {
    const char* file;  // in examples/
    const char* device;
    std::vector<uint32_t> vectors;
    unsigned words;  // of the entry at each vector
  };
  const Case cases[] = {
      {"cores/mrvd01.lkr", "MRVD01", {0x4}, 8},
      {"cores/plkd01.lkr", "PLKD01", {0x8, 0x10, 0x18, 0x20}, 8},
      {"blink.lkr", "ZNDE23X", {0x8, 0x18}, 8},
      {"blinkx.lkr", "ZNDE23X", {0x8, 0x18}, 8},
      {"blinkc.lkr", "ZNDE23X", {0x8, 0x18}, 8},
      {"zndk06x.lkr", "ZNDK06X", {0x8, 0x18}, 8},
      {"traditional/tradc.lkr", "ZNDE23X", {0x8, 0x18}, 8},
      {"traditional/zndg01.lkr", "ZNDG01", {0x8, 0x18}, 8},
  };
  std::set<std::string> shipped, covered = {"cores/kstd04.lkr"};
  for (const auto& entry : fs::recursive_directory_iterator(ZV_SOURCE_DIR "/examples"))
    if (entry.path().extension() == ".lkr")
      shipped.insert(fs::relative(entry.path(), ZV_SOURCE_DIR "/examples").generic_string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    covered.insert(c.file);
    std::string source = std::string("        LIST P=") + c.device +
                         "\n        UDATA\nx       RES 1\nRESET_VECTOR CODE 0x0\n        GOTO start\n";
    for (const uint32_t vector : c.vectors) {
      source += "INT_" + std::to_string(vector) + " CODE " + std::to_string(vector) + "\n";
      for (unsigned i = 0; i < c.words; ++i) source += "        NOP\n";
    }
    source += "MAIN    CODE\nstart:  NOP\n        GOTO start\n        END\n";
    zvtest::write_file(path("entry.asm"), source);
    ASSERT_EQ(run_with_tools("harnexgui entry.asm /o /q /rDEC\n", dir()).status, 0) << zvtest::read_file(path("entry.ERR"));
    fs::copy_file(ZV_SOURCE_DIR "/examples/" + std::string(c.file), path("entry.lkr"),
                  fs::copy_options::overwrite_existing);
    const zvtest::RunResult r = run_with_tools("zorbind entry.lkr entry.O /o entry.cof /m entry.map\n", dir());
    EXPECT_EQ(r.status, 0) << r.out;
  }
  EXPECT_EQ(covered, shipped) << "a shipped command file that this test does not know";
}

// "Another page on Pelka in absolute mode": a CALL or GOTO to another page
// is error 126 in absolute mode, after a PAGESEL too, either way between
// the pages, and no HEX file is written; one in its own page assembles. The
// document's program reaches the other page with LCALL and a write of PCL:
// its words, written out by hand from the encodings.
TEST_F(WritingAssemblyTest, PelkaReachesAnotherPageInAbsoluteMode) {
  const std::string document = zvtest::read_file(ZV_SOURCE_DIR "/" + std::string(kWritingAssembly));
  EXPECT_NE(document.find("`Error[126] Argument out of range (far)`"), std::string::npos);
  const std::string page1 = "        ORG 0x2000\nfar:    RETURN\n";
  struct Case {
    std::string lines;
    bool refused;
  };
  const Case cases[] = {
      {"        ORG 0\n        CALL far\n" + page1, true},
      {"        ORG 0\n        GOTO far\n" + page1, true},
      {"        ORG 0\n        PAGESEL far\n        CALL far\n" + page1, true},
      {"        ORG 0\n        PAGESEL far\n        GOTO far\n" + page1, true},
      {"        ORG 0\nfar:    RETURN\n        ORG 0x2000\n        PAGESEL far\n        CALL far\n", true},
      {"        ORG 0x2000\n        CALL far\n        GOTO far\nfar:    RETURN\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::filesystem::remove(path("page.HEX"));
    zvtest::write_file(path("page.asm"), "        LIST P=PLKD01\n" + c.lines + "        END\n");
    const zvtest::RunResult r = run_with_tools("harnexgui page.asm /q\n", dir());
    const std::string errors = zvtest::read_file(path("page.ERR"));
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << errors;
    EXPECT_EQ(errors.find("Error[126]") != std::string::npos, c.refused) << errors;
    if (c.refused) {
      EXPECT_NE(errors.find(": Argument out of range (far)"), std::string::npos) << errors;
    }
    EXPECT_EQ(zvtest::exists(path("page.HEX")), !c.refused);
  }

  zvtest::write_file(path("pelkapages.asm"), readme_block("pelkapages.asm", kWritingAssembly));
  ASSERT_EQ(run_with_tools("harnexgui pelkapages.asm /q\n", dir()).status, 0) << zvtest::read_file(path("pelkapages.ERR"));
  const std::map<uint32_t, uint8_t> bytes = asmtest::HexBytes(zvtest::read_file(path("pelkapages.HEX")));
  const std::vector<std::pair<uint32_t, std::vector<uint16_t>>> expected = {
      {0x0000,
       {0xB020, 0x0103,  // PAGESEL far: MOVLW 0x20; MOVWF PCLATH (register 3)
        0xB700,          // LCALL 0x00
        0xB000, 0x0103,  // PAGESEL next: MOVLW 0x00; MOVWF PCLATH
        0xC006,          // GOTO next, 0x006
        0xB020, 0x0103,  // next: PAGESEL there
        0xB001,          // MOVLW 0x01
        0x0102}},        // MOVWF PCL
      {0x2000, {0x0002, 0xC001}},  // far: RETURN; there: GOTO 0x2001 (its 13 bits: 0x0001)
  };
  for (const auto& [start, words] : expected)
    for (std::size_t i = 0; i < words.size(); ++i) {
      const uint32_t at = 2 * (start + static_cast<uint32_t>(i));
      ASSERT_TRUE(bytes.count(at) && bytes.count(at + 1)) << "no word at 0x" << std::hex << start + i;
      EXPECT_EQ(bytes.at(at) | bytes.at(at + 1) << 8, words[i]) << "word at 0x" << std::hex << start + i;
    }
}

// "The extended instruction set (Zunda)": the recipe that links the
// README's example assembled with /y under blink.lkr names its two access
// variables below 0x60 in the linker's warnings, and under blinkx.lkr (the
// shipped file) none, places them at 0x60 and up, and the program toggles
// its latch on the device running the extended set. The program of indexed
// operands leaves the values the document names; the assembler's messages
// of the document's table come from the lines it gives.
TEST_F(WritingAssemblyTest, ExtendedSetAsTheDocumentSays) {
  std::string document = zvtest::read_file(ZV_SOURCE_DIR "/" + std::string(kWritingAssembly));
  for (char& c : document)
    if (c == '\n') c = ' ';
  EXPECT_EQ(readme_block("blinkx.lkr", kWritingAssembly), zvtest::read_file(ZV_SOURCE_DIR "/examples/blinkx.lkr"));
  ASSERT_NO_FATAL_FAILURE(run_blocks({"extended-warning"}, path("zv"), readme_block("setup"), kWritingAssembly));
  const std::string work = path("home/first/ext-asm/");
  const std::string wrong = zvtest::read_file(work + "wrong.txt"), right = zvtest::read_file(work + "right.txt");
  for (const char* variable : {"'latch' at 0x0000", "'count' at 0x0001"}) {
    const std::string warning = std::string("Warning - Symbol ") + variable +
                                " is access RAM below 0x60, which extended mode addresses as an offset from FSR2.";
    EXPECT_NE(wrong.find(warning), std::string::npos) << wrong;
  }
  EXPECT_NE(document.find("`Warning - Symbol 'latch' at 0x0000 is access RAM below 0x60, which extended mode "
                          "addresses as an offset from FSR2.`"),
            std::string::npos);
  EXPECT_NE(zvtest::read_file(ZV_SOURCE_DIR "/" + std::string(kCommandFiles))
                .find("| `Warning - Symbol 'latch' at 0x0000 is access RAM below 0x60, which extended mode addresses as "
                      "an offset from FSR2.` | a warning, shown with `/v` only"),
            std::string::npos);
  EXPECT_NE(wrong.find("Warnings  : 2"), std::string::npos) << wrong;
  EXPECT_NE(right.find("Warnings  : 0"), std::string::npos) << right;
  const std::string map = zvtest::read_file(work + "blink.map");
  EXPECT_NE(map.find("latch   0x000060"), std::string::npos) << map;
  EXPECT_NE(map.find("count   0x000061"), std::string::npos) << map;
  {
    zvtest::ZundaSim sim(kDevice, true);
    ASSERT_TRUE(sim.load_executable(work + "blink.cof")) << sim.error();
    const long latch = sim.symbol("latch");
    ASSERT_EQ(latch, 0x60);
    bool seen[2] = {false, false};
    zvtest::ZundaSim::Result run = sim.run(2000);
    for (int i = 0; i < 20 && run.stop == zvtest::ZundaSim::Stop::Budget; ++i) {
      seen[sim.data(static_cast<std::uint32_t>(latch)) & 1] = true;
      run = sim.resume(997);
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "the latch never toggled";
  }

  // The program of indexed operands, built as the document says.
  zvtest::write_file(work + "frame.asm", readme_block("frame.asm", kWritingAssembly));
  const zvtest::RunResult built = run_with_tools(
      "harnexgui frame.asm /o /y /q\nzorbind blinkx.lkr frame.O /o frame.cof\nplimbo /q frame.cof\n", work);
  ASSERT_EQ(built.status, 0) << built.out << zvtest::read_file(work + "frame.ERR");
  EXPECT_TRUE(image_runs_extended(work + "frame.hex", kDevice)) << "CONFIG XINST = ON not in the image";
  auto sim = device_running(work + "frame.hex", work + "frame.cof");
  const zvtest::ZundaSim::Result run = sim->run(1000);
  ASSERT_EQ(run.stop, zvtest::ZundaSim::Stop::SelfBranch) << zvtest::to_string(run.stop) << ": " << run.fault;
  const long frame = sim->symbol("frame"), total = sim->symbol("total");
  ASSERT_GE(frame, 0);
  ASSERT_GE(total, 0x60);
  EXPECT_EQ(sim->data(static_cast<std::uint32_t>(frame)), 5);
  EXPECT_EQ(sim->data(static_cast<std::uint32_t>(frame + 1)), 12);
  EXPECT_EQ(sim->data(static_cast<std::uint32_t>(frame + 2)), 12);
  EXPECT_EQ(sim->data(static_cast<std::uint32_t>(total)), 13);
  EXPECT_NE(document.find("leaves 5, 12 and 12 in the frame and 13 in `total`"), std::string::npos);

  struct Case {
    const char* line;
    bool object;
    const char* message;
  };
  const Case cases[] = {
      {"MOVWF [0], 0", false, "Error[169] Access bit cannot be specified with indexed mode"},
      {"MOVWF [0", false, "Error[167] Right bracket missing from offset operand"},
      {"MOVWF 0]", false, "Error[166] Left bracket"},
      {"MOVWF [0x60]", false, "Error[126] Argument out of range (0060 not between 0000 and 005F)"},
      {"MOVSF 1, 0x20", false, "Error[168] Square brackets required around offset operand"},
      {"MOVWF 0x10, 0", false, "Error[171] Address specified is not in access ram range of [0x60, 0xFF]"},
      {"MOVWF [x]", true, "Error[170] Expression within brackets must be constant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(document.find(c.message), std::string::npos) << "not in the document";
    const std::string source = std::string("        LIST P=ZNDE23X\n") +
                               (c.object ? "        UDATA_ACS\nx       RES 1\n        CODE\n" : "        ORG 0\n") +
                               "        " + c.line + "\n        END\n";
    zvtest::write_file(path("xmsg.asm"), source);
    const zvtest::RunResult r = run_with_tools(std::string("harnexgui xmsg.asm /y /q") + (c.object ? " /o" : "") + "\n", dir());
    EXPECT_EQ(r.status, 1);
    const std::string errors = zvtest::read_file(path("xmsg.ERR"));
    EXPECT_NE(as_in_document(errors).find(c.message), std::string::npos) << errors;
  }
  // The forms the document writes assemble with /y, each to its indexed
  // word: the register field is the offset and the access bit 0.
  struct Form {
    const char* line;
    uint16_t word;
  };
  const Form forms[] = {{"MOVWF [0]", 0x6E00}, {"MOVF [1], W", 0x5001}, {"ADDWF [1], F", 0x2601},
                        {"BSF [2], 3", 0x8602}, {"CLRF [3]", 0x6A03},   {"INCF [0], F", 0x2A00}};
  std::string lines = "        LIST PE=ZNDE23X\n        ORG 0\n";
  for (const Form& f : forms) {
    EXPECT_NE(document.find(std::string("`") + f.line + "`"), std::string::npos) << f.line;
    lines += std::string("        ") + f.line + "\n";
  }
  zvtest::write_file(path("xforms.asm"), lines + "        END\n");
  ASSERT_EQ(run_with_tools("harnexgui xforms.asm /q\n", dir()).status, 0) << zvtest::read_file(path("xforms.ERR"));
  const std::vector<uint16_t> words = asmtest::Words(asmtest::HexBytes(zvtest::read_file(path("xforms.HEX"))));
  ASSERT_GE(words.size(), std::size(forms));
  for (std::size_t i = 0; i < std::size(forms); ++i) EXPECT_EQ(words[i], forms[i].word) << forms[i].line;
}

// The linker's messages that the command-file document names, from the
// command files that draw them, with the Kesta program's object.
TEST_F(WritingAssemblyTest, LinkerMessagesAreTheOnesTheDocumentNames) {
  const std::string document = zvtest::read_file(ZV_SOURCE_DIR "/" + std::string(kCommandFiles));
  zvtest::write_file(path("kesta.asm"), zvtest::read_file(ZV_SOURCE_DIR "/examples/cores/kesta.asm"));
  ASSERT_EQ(run_with_tools("harnexgui kesta.asm /o /q\n", dir()).status, 0);
  const std::string pages = "CODEPAGE NAME=page0 START=0x0 END=0x1FF\nCODEPAGE NAME=page1 START=0x200 END=0x3FE\n";
  const std::string reset = "CODEPAGE NAME=reset START=0x3FF END=0x3FF PROTECTED\n";
  const std::string banks = "DATABANK NAME=gpr0 START=0x08 END=0x1F\nDATABANK NAME=gpr1 START=0x30 END=0x3F\n";
  struct Case {
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {pages + reset, "section 'BANK0' can not fit the section. Section 'BANK0' length=0x00000002"},
      {pages + banks,
       "section 'RESET_VECTOR' can not fit the absolute section. Section 'RESET_VECTOR' start=0x000003ff, "
       "length=0x00000002"},
      {"\ncodepage NAME=x START=0 END=1\n", "Unrecognized input in './app.lkr:2': codepage"},
      {"\n\nCODEPAGE NAME = x START=0 END=1\n", "Invalid attributes for CODEPAGE in './app.lkr:3'"},
      {"CODEPAGE NAME=page0 START=0x0 END=0x1FF\nCODEPAGE NAME=page1 START=0x100 END=0x3FE\n",
       "memory 'page1' overlaps memory 'page0'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_NE(document.find(c.message), std::string::npos) << "not in the document";
    zvtest::write_file(path("app.lkr"), c.file);
    const zvtest::RunResult r = run_with_tools("zorbind app.lkr kesta.O /o app.cof\n", dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error - " + std::string(c.message)), std::string::npos) << r.out;
  }
  // The document's PROTECTED: with bank 0 protected and no SECTION line,
  // the data goes to bank 1; an absolute section into a protected page.
  zvtest::write_file(path("app.lkr"), pages + reset +
                                          "DATABANK NAME=gpr0 START=0x08 END=0x1F PROTECTED\n"
                                          "DATABANK NAME=gpr1 START=0x30 END=0x3F\n");
  const zvtest::RunResult r = run_with_tools("zorbind app.lkr kesta.O /o app.cof /m app.map\n", dir());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string map = zvtest::read_file(path("app.map"));
  EXPECT_NE(map.find("BANK0      udata   0x000030"), std::string::npos) << map;
  EXPECT_NE(map.find("RESET_VECTOR       code   0x0003ff"), std::string::npos) << map;
}

// A section's placement from a map file's "Section Info": its address (in
// the memory's locations) and its size in bytes, or -1 for both when the
// map has no such section.
std::pair<long, long> map_section(const std::string& map, const std::string& name) {
  std::istringstream lines(map);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string section, type, address, location, size;
    if (fields >> section >> type >> address >> location >> size && section == name && address.rfind("0x", 0) == 0)
      return {std::stol(address, nullptr, 16), std::stol(size, nullptr, 16)};
  }
  return {-1, -1};
}

// The table at _cinit as the document lays it out for each core, built
// from the map's placement of the sections: the count, then per section
// of initialised data, in the order of the names, its values' program
// address, its data address and its length; and the values. Compared with
// the linked image's words (Morva: a RETLW word a byte; Pelka: a field a
// word, two bytes of values a word) or bytes (Zunda: fields of 32 bits).
// Kesta, which has no initialised data, gets a table of two RETLW 0 words
// and refuses IDATA with the error the document names.
TEST_F(WritingAssemblyTest, InitialisedDataTableAsTheDocumentSays) {
  namespace fs = std::filesystem;
  fs::create_directories(path("home/first/cinit"));
  const std::string source = readme_block("cinit.asm", kWritingAssembly);
  zvtest::write_file(path("home/first/cinit/cinit.asm"), source);
  ASSERT_NO_FATAL_FAILURE(run_blocks({"cinit"}, path("zv"), readme_block("setup"), kWritingAssembly));

  struct Core {
    const char* name;
    const char* build;  // after the document's recipe, in ~/first/cinit
    unsigned field_bytes;
  };
  const Core cores[] = {
      {"morva", "", 2},
      {"pelka",
       "cp cinit.asm pelka.asm && cp $EX/cores/plkd01.lkr . && harnexgui pelka.asm /o /q /pPLKD01\n"
       "zorbind plkd01.lkr pelka.O /o pelka.cof /m pelka.map && plimbo /q pelka.cof\n",
       2},
      {"zunda",
       "cp cinit.asm zunda.asm && cp $EX/blink.lkr . && harnexgui zunda.asm /o /q /pZNDE23X\n"
       "zorbind blink.lkr zunda.O /o zunda.cof /m zunda.map && plimbo /q zunda.cof\n",
       4},
  };
  const std::vector<std::uint8_t> values = {0x11, 0x22, 0x33};  // .idata; SECOND holds 0x44
  for (const Core& core : cores) {
    SCOPED_TRACE(core.name);
    const std::string base = std::string(core.name) == "morva" ? "cinit" : core.name;
    if (*core.build != '\0') {
      const zvtest::RunResult r = run_with_tools("EX=" ZV_SOURCE_DIR "/examples\n" + std::string(core.build),
                                                 path("home/first/cinit"));
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    const std::string map = zvtest::read_file(path("home/first/cinit/") + base + ".map");
    const std::map<uint32_t, uint8_t> image = asmtest::HexBytes(zvtest::read_file(path("home/first/cinit/") + base + ".hex"));
    // The table's bytes as the document lays them out.
    std::vector<std::uint8_t> table;
    auto put = [&](std::uint32_t value, unsigned bytes) {
      for (unsigned i = 0; i < bytes; ++i) table.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(2, 2);
    for (const char* section : {".idata", "SECOND"}) {
      const auto [image_at, image_size] = map_section(map, std::string(section) + "_i");
      const auto [data_at, size] = map_section(map, section);
      ASSERT_GE(image_at, 0) << section;
      ASSERT_GE(data_at, 0) << section;
      put(static_cast<std::uint32_t>(image_at), core.field_bytes);
      put(static_cast<std::uint32_t>(data_at), core.field_bytes);
      put(static_cast<std::uint32_t>(size), core.field_bytes);
    }
    const long cinit = map_section(map, ".cinit").first;
    ASSERT_GE(cinit, 0);
    // Program memory as the core stores bytes: Zunda byte-addressed, the
    // others a word (two image bytes, low first) a location.
    auto word = [&](std::uint32_t location) {
      const auto low = image.find(2 * location), high = image.find(2 * location + 1);
      return low == image.end() || high == image.end() ? -1 : low->second | high->second << 8;
    };
    auto expect_bytes = [&](std::uint32_t at, const std::vector<std::uint8_t>& bytes, const char* what) {
      SCOPED_TRACE(what);
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (std::string(core.name) == "zunda") {
          const auto b = image.find(at + static_cast<std::uint32_t>(i));
          ASSERT_NE(b, image.end()) << "byte " << i;
          EXPECT_EQ(b->second, bytes[i]) << "byte " << i;
        } else if (std::string(core.name) == "morva") {
          EXPECT_EQ(word(at + static_cast<std::uint32_t>(i)), 0x3400 | bytes[i]) << "byte " << i;  // RETLW
        } else if (i % 2 == 0) {
          const int high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
          EXPECT_EQ(word(at + static_cast<std::uint32_t>(i / 2)), bytes[i] | high << 8) << "bytes " << i;
        }
      }
    };
    expect_bytes(static_cast<std::uint32_t>(cinit), table, "the table");
    expect_bytes(static_cast<std::uint32_t>(map_section(map, ".idata_i").first), values, "the values of .idata");
    expect_bytes(static_cast<std::uint32_t>(map_section(map, "SECOND_i").first), {0x44}, "the values of SECOND");
  }

  // Kesta: no IDATA, and a table of the count 0.
  zvtest::write_file(path("kidata.asm"), "        LIST    P=KSTD04\n        IDATA\nx       DB      1\n        END\n");
  EXPECT_EQ(run_with_tools("harnexgui kidata.asm /o /q\n", dir()).status, 1);
  EXPECT_NE(zvtest::read_file(path("kidata.ERR")).find("Error[123]"), std::string::npos);
  EXPECT_NE(zvtest::read_file(path("kidata.ERR")).find("Illegal directive (IDATA)"), std::string::npos);
  zvtest::write_file(path("kesta.asm"), zvtest::read_file(ZV_SOURCE_DIR "/examples/cores/kesta.asm"));
  const zvtest::RunResult kesta = run_with_tools(
      "harnexgui kesta.asm /o /q && zorbind " ZV_SOURCE_DIR "/examples/cores/kstd04.lkr kesta.O /o kesta.cof /m kesta.map "
      "&& plimbo /q kesta.cof\n",
      dir());
  ASSERT_EQ(kesta.status, 0) << kesta.out;
  const auto [at, size] = map_section(zvtest::read_file(path("kesta.map")), ".cinit");
  ASSERT_GE(at, 0);
  EXPECT_EQ(size, 4);
  const std::map<uint32_t, uint8_t> image = asmtest::HexBytes(zvtest::read_file(path("kesta.hex")));
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t byte = 2 * (static_cast<std::uint32_t>(at) + i);
    ASSERT_TRUE(image.count(byte) && image.count(byte + 1));
    EXPECT_EQ(image.at(byte) | image.at(byte + 1) << 8, 0x800) << "word " << i;  // RETLW 0
  }
}

}  // namespace
