// The corpus of C programs (tests/fixtures/corpus): each program is compiled
// by `zorvan --extended`, linked with the start-up fixtures and the math
// library, converted to HEX and run on the simulator, with the optimizer on
// and off; and by `zorvan --no-extended` with each storage class option
// (-sca, -scs, -sco) at both optimizer settings, linked with the access-RAM
// math library and run without the extended instruction set. A program
// counts its own passed checks (zt.h): the test expects the count that the
// program's "zt-checks:" line states, no failed check and the end marker that
// main sets last; an object of the non-extended program holds no extended
// instruction.

#include <cstddef>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest::corpus_test {
namespace {

struct CorpusProgram {
  const char* name;        // NAME.c under tests/fixtures/corpus
  bool raise_interrupts;   // a high and a low request wait from reset
  bool extended_only;      // floating point: its non-extended run is a test of its own
  bool calls_through_pointers;  // the linker refuses them beside overlay locals (-sco)
};

// name, interrupts, extended only, calls through pointers
const CorpusProgram kPrograms[] = {
    {"arith8", false, false, false}, {"arith8_const", false, false, false}, {"arith16", false, false, false},
    {"arith16_const", false, false, false}, {"arith24", false, false, false}, {"arith24_const", false, false, false},
    {"arith32", false, false, false}, {"arith32_const", false, false, false}, {"compare", false, false, false},
    {"compare24", false, false, false}, {"compare32", false, false, false}, {"mixed", false, false, false},
    {"pointers", false, false, false}, {"aggregates", false, false, false}, {"switch", false, false, false},
    {"loops", false, false, false}, {"recursion", false, false, false}, {"funcptr", false, false, true},
    {"data", false, false, false}, {"strings", false, false, false}, {"pragmas", false, false, false},
    {"inline_asm", false, false, false}, {"interrupt", true, false, false}, {"frames", false, false, false},
    {"banks", false, false, false}, {"float", false, true, false},
};

void PrintTo(const CorpusProgram& program, std::ostream* out) { *out << program.name; }

// Which compiler program builds the corpus, with which storage class option.
struct Build {
  const char* name;  // for test names
  CProgram::Target target;
  const char* storage_class;  // the option; empty for the default
};

const Build kBuilds[] = {
    {"Ext", CProgram::Target::Extended, ""},
    {"TradSca", CProgram::Target::NonExtended, "-sca"},
    {"TradScs", CProgram::Target::NonExtended, "-scs"},
    {"TradSco", CProgram::Target::NonExtended, "-sco"},
};

void PrintTo(const Build& build, std::ostream* out) { *out << build.name; }

using Param = std::tuple<CorpusProgram, Build, OptimizerSetting>;

// Every program under every build at both optimizer settings, but for the
// programs that only the extended build runs here.
std::vector<Param> corpus_params() {
  std::vector<Param> params;
  for (const CorpusProgram& program : kPrograms)
    for (const Build& build : kBuilds) {
      if (build.target == CProgram::Target::NonExtended && program.extended_only) continue;
      for (const OptimizerSetting& setting : kOptimizerSettings) params.emplace_back(program, build, setting);
    }
  return params;
}

std::string corpus_dir() { return fixture("corpus"); }

class Corpus : public TempDirTest, public ::testing::WithParamInterface<Param> {};

TEST_P(Corpus, ProgramComputesItsExpectedResults) {
  const CorpusProgram& program = std::get<0>(GetParam());
  const Build& build = std::get<1>(GetParam());
  const OptimizerSetting& setting = std::get<2>(GetParam());
  const bool extended = build.target == CProgram::Target::Extended;
  const std::string source = read_file(corpus_dir() + "/" + program.name + ".c");
  const long checks = zt_stated_checks(source);
  ASSERT_GT(checks, 0) << program.name << ".c states no zt-checks count";

  CProgram prog(dir(), build.target);
  // The extended build links the math library's archive; the harness links
  // the non-extended build with the access-RAM library of its own.
  if (extended) prog.add_object(ZV_MATHLIB_LIB);
  std::vector<std::string> options = {"-I" + corpus_dir()};
  if (*build.storage_class != '\0') options.push_back(build.storage_class);
  if (program.calls_through_pointers && std::string(build.storage_class) == "-sco") {
    // Overlay locals are shared between functions that are never active at
    // once, which the linker cannot tell through a pointer: it refuses.
    EXPECT_FALSE(prog.build(source, with_setting(options, setting)));
    EXPECT_NE(prog.log().find("higher order function calls not supported yet in the presence of the overlay "
                              "storage class"),
              std::string::npos)
        << prog.log();
    return;
  }
  ASSERT_TRUE(prog.build(source, with_setting(options, setting)));
  if (!extended) {
    EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
  }
  if (program.raise_interrupts) {
    prog.sim().raise_interrupt(true);
    prog.sim().raise_interrupt(false);
  }
  ASSERT_TRUE(prog.run(20'000'000));

  expect_zt_results(prog, checks, program.name);

  if (std::string(program.name) == "pragmas") {
    // FOSC = ECIO over the byte's default 0x02; WDT = OFF with WDTPS = 128
    // over 0x1F; no other configuration byte was named.
    EXPECT_EQ(prog.sim().beyond_program(0x300001), 0x06);
    EXPECT_EQ(prog.sim().beyond_program(0x300003), 0x0E);
    EXPECT_EQ(prog.sim().beyond_program(0x300002), -1);
  }
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
         std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Programs, Corpus, ::testing::ValuesIn(corpus_params()), param_name);

}  // namespace
}  // namespace zvtest::corpus_test
