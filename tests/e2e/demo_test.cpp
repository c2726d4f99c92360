// The shipped demo, run as `make demo` runs it: its C image must carry the
// configuration it needs and run on the device as shipped. The README's
// recipes, followed as written on the shipped examples, and again with an
// installed tool chain outside the source tree; the examples of
// docs/writing-c.md that claim a value, run as the document says.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "LanguageToolShared/config_info.h"
#include "LanguageToolShared/mgproc.h"
#include "testsupport.h"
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
  // ~/first/trad, where docs/writing-c.md builds its examples. The first
  // test of the suite to ask runs them and keeps a copy of the two
  // directories for the others, which the recipes would give the same.
  void build_libraries() {
    namespace fs = std::filesystem;
    if (s_libraries.empty()) {
      ASSERT_NO_FATAL_FAILURE(run_blocks({"setup", "calc-extended", "calc-traditional"}, path("zv")));
      std::string kept = (fs::temp_directory_path() / "zv-readme-XXXXXX").string();
      ASSERT_NE(mkdtemp(kept.data()), nullptr);
      for (const char* sub : {"ext", "trad"})
        fs::copy(path("home/first/") + sub, kept + "/" + sub, fs::copy_options::recursive);
      s_libraries = kept;
      return;
    }
    for (const char* sub : {"ext", "trad"})
      fs::copy(s_libraries + "/" + sub, path("home/first/") + sub, fs::copy_options::recursive);
  }

  static void TearDownTestSuite() {
    std::error_code ec;
    if (!s_libraries.empty()) std::filesystem::remove_all(s_libraries, ec);
    s_libraries.clear();
  }

  static inline std::string s_libraries;  // the kept ext and trad, or empty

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

}  // namespace
