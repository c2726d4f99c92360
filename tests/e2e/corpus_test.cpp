// The corpus of C programs (tests/fixtures/corpus): each program is compiled
// by `zorvan --extended`, linked with the start-up fixtures and the math
// library, converted to HEX and run on the simulator, with the optimizer on
// and off. A program counts its own passed checks (zt.h): the test expects
// the count that the program's "zt-checks:" line states, no failed check and
// the end marker that main sets last.

#include <regex>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest {
namespace {

struct CorpusProgram {
  const char* name;        // NAME.c under tests/fixtures/corpus
  bool raise_interrupts;   // a high and a low request wait from reset
};

const CorpusProgram kPrograms[] = {
    {"arith8", false},     {"arith8_const", false},  {"arith16", false},    {"arith16_const", false},
    {"arith24", false},    {"arith24_const", false}, {"arith32", false},    {"arith32_const", false},
    {"compare", false},    {"compare24", false},     {"compare32", false},  {"mixed", false},
    {"pointers", false},   {"aggregates", false},    {"switch", false},     {"loops", false},
    {"recursion", false},  {"funcptr", false},       {"data", false},       {"strings", false},
    {"pragmas", false},    {"inline_asm", false},    {"interrupt", true},   {"frames", false},
    {"banks", false},
    {"float", false},
};

void PrintTo(const CorpusProgram& program, std::ostream* out) { *out << program.name; }

using Param = std::tuple<CorpusProgram, OptimizerSetting>;

std::string corpus_dir() { return fixture("corpus"); }

// The number a program's "zt-checks: N" line states, or -1.
long stated_checks(const std::string& source) {
  std::smatch m;
  static const std::regex line(R"(zt-checks:\s*(\d+))");
  return std::regex_search(source, m, line) ? std::stol(m[1]) : -1;
}

// The byte at `address` of an Intel HEX image, or -1 when no record holds it.
int hex_byte(const std::string& hex, std::uint32_t address) {
  std::uint32_t upper = 0;
  std::size_t at = 0;
  while ((at = hex.find(':', at)) != std::string::npos) {
    auto byte = [&](std::size_t i) { return std::stoi(hex.substr(at + 1 + 2 * i, 2), nullptr, 16); };
    const int count = byte(0);
    const std::uint32_t offset = static_cast<std::uint32_t>(byte(1) << 8 | byte(2));
    const int type = byte(3);
    if (type == 4) upper = static_cast<std::uint32_t>(byte(4) << 8 | byte(5)) << 16;
    if (type == 0 && address >= upper + offset && address < upper + offset + count)
      return byte(4 + static_cast<int>(address - upper - offset));
    ++at;
  }
  return -1;
}

class Corpus : public TempDirTest, public ::testing::WithParamInterface<Param> {};

TEST_P(Corpus, ProgramComputesItsExpectedResults) {
  const CorpusProgram& program = std::get<0>(GetParam());
  const OptimizerSetting& setting = std::get<1>(GetParam());
  const std::string source = read_file(corpus_dir() + "/" + program.name + ".c");
  const long checks = stated_checks(source);
  ASSERT_GT(checks, 0) << program.name << ".c states no zt-checks count";

  CProgram prog(dir());
  prog.add_object(ZV_MATHLIB_LIB);
  ASSERT_TRUE(prog.build(source, with_setting({"-I" + corpus_dir()}, setting)));
  if (program.raise_interrupts) {
    prog.sim().raise_interrupt(true);
    prog.sim().raise_interrupt(false);
  }
  ASSERT_TRUE(prog.run(20'000'000));

  const std::uint32_t failed = prog.value("zt_fail", 2);
  EXPECT_EQ(failed, 0u) << program.name << ": check " << failed << " failed first";
  EXPECT_EQ(prog.value("zt_pass", 2), static_cast<std::uint32_t>(checks)) << program.name;
  EXPECT_EQ(prog.value("zt_done", 1), 0x5Au) << program.name << ": main did not finish";
  EXPECT_EQ(prog.sim().stack_depth(), 0);

  if (std::string(program.name) == "pragmas") {
    // FOSC = ECIO over the byte's default 0x02; WDT = OFF with WDTPS = 128
    // over 0x1F; no other configuration byte was named.
    const std::string hex = read_file(prog.dir() + "/prog.hex");
    EXPECT_EQ(hex_byte(hex, 0x300001), 0x06);
    EXPECT_EQ(hex_byte(hex, 0x300003), 0x0E);
    EXPECT_EQ(hex_byte(hex, 0x300002), -1);
  }
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Programs, Corpus,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kOptimizerSettings)),
                         param_name);

}  // namespace
}  // namespace zvtest
