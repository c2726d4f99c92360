// C source to running code: programs compiled by the extended compiler
// program, linked with the start-up fixtures, converted to HEX and run on
// the simulator, at both optimizer settings.

#include <cstdlib>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"

#include "testsupport.h"

namespace zvtest {
namespace {

class CProgramTest : public TempDirTest {};

class CProgramOptimizerTest : public TempDirTest, public ::testing::WithParamInterface<OptimizerSetting> {
 protected:
  std::vector<std::string> options() const { return with_setting({}, GetParam()); }
};

// The shared fragment (globals, calls in a loop, an if with an else) under
// a main; the program counts its own passed checks.
const std::string kProgram = std::string(R"(
unsigned int pass, fail;

void check(unsigned char ok)
{
  if (ok)
    pass++;
  else
    fail++;
}
)") + kCallsAndLoop + "\nvoid main(void)\n{\n  calls_and_loop();\n}\n";

TEST_P(CProgramOptimizerTest, SmallProgramComputesWhatCSays) {
  CProgram prog(dir());
  ASSERT_TRUE(prog.build(kProgram, options()));
  ASSERT_TRUE(prog.run()) << prog.listing();
  EXPECT_EQ(prog.value("total", 2), 35u);
  EXPECT_EQ(prog.value("calls", 1), 11u);
  EXPECT_EQ(prog.value("pass", 2), 4u);
  EXPECT_EQ(prog.value("fail", 2), 0u);
}

// An interrupt function reached from the high-priority vector: main enables
// interrupts and waits; the request the test raised is taken, the function
// runs once and returns with RETFIE, and main goes on.
TEST_P(CProgramOptimizerTest, InterruptFunctionRunsWhenRaised) {
  CProgram prog(dir());
  ASSERT_TRUE(prog.build(R"(
extern volatile near unsigned char INTCON;
#pragma udata access isr_data
near volatile unsigned char ticks;
#pragma udata
unsigned char after;
int work = 1000;

#pragma interrupt high_isr
void high_isr(void)
{
  ticks++;
  work = work * 3;
}

#pragma code high_vector=0x08
void vector(void)
{
  _asm GOTO high_isr _endasm
}
#pragma code

void main(void)
{
  INTCON = 0x80;
  while (ticks == 0)
    ;
  after = work == 3000;
}
)",
                         options()));
  prog.sim().raise_interrupt(true);
  ASSERT_TRUE(prog.run()) << prog.listing();
  EXPECT_EQ(prog.value("ticks", 1), 1u);
  EXPECT_EQ(prog.value("after", 1), 1u);
  EXPECT_EQ(prog.sim().stack_depth(), 0);
}

// A switch of many cases over a long value, with case bodies of three
// shapes (a store and a break, a store, a count and a break, a store that
// falls through into the next case), so that many blocks leave to the same
// place and tail merging has long runs of them to pair. The program picks
// the first, last and some middle cases and a value of no case.
TEST_P(CProgramOptimizerTest, LongSwitchOfManyCasesPicksEachCase) {
  constexpr int kCases = 360;
  auto label = [](int k) { return 1000L * k - 70000L; };  // wide values, negative ones too
  auto body = [](int k) { return 7L * k + 0x10000L * (k % 5); };
  std::string source = "long r;\nunsigned int breaks;\nlong picked0, picked1, picked2, picked3, picked4, picked5;\n"
                       "void pick(long v)\n{\n  r = 0;\n  switch (v) {\n";
  for (int k = 0; k < kCases; ++k) {
    source += "  case " + std::to_string(label(k)) + "L: r += " + std::to_string(body(k)) + "L;";
    if (k % 3 == 0) source += " break;";
    if (k % 3 == 1) source += " breaks++; break;";
    source += "\n";
  }
  source += "  default: r = -1;\n  }\n}\n";
  // The result of C's rules for the same switch.
  auto expected = [&](long v) {
    long r = 0;
    int k = 0;
    while (k < kCases && label(k) != v) ++k;
    if (k == kCases) return -1L;
    for (; k < kCases; ++k) {
      r += body(k);
      if (k % 3 != 2) return r;
    }
    return -1L;  // fell through into the default
  };
  const int picks[] = {0, 1, 2, 178, 359, -1};
  source += "void main(void)\n{\n";
  for (int i = 0; i < 6; ++i)
    source += "  pick(" + std::to_string(picks[i] < 0 ? 5L : label(picks[i])) + "L);\n  picked" +
              std::to_string(i) + " = r;\n";
  source += "}\n";

  CProgram prog(dir());
  ASSERT_TRUE(prog.build(source, options())) << prog.log();
  ASSERT_TRUE(prog.run(5'000'000));
  for (int i = 0; i < 6; ++i) {
    const long want = expected(picks[i] < 0 ? 5L : label(picks[i]));
    EXPECT_EQ(prog.value("picked" + std::to_string(i), 4), static_cast<std::uint32_t>(want)) << "pick " << i;
  }
  EXPECT_EQ(prog.value("breaks", 2), 2u);  // cases 1 and 178; 2 falls into 3, 359 into the default
}

// Extra inputs of the link: an assembly source assembled with the program,
// and a library (built here by the assembler and the librarian) from which
// the linker takes the member that the program calls.
TEST_F(CProgramTest, LinksExtraAssemblySourcesAndLibraries) {
  write_file(path("flag.asm"),
             "        LIST    P=ZNDQ09X\n"
             "        GLOBAL  set_flag, flag\n"
             "FLAG_DATA UDATA\n"
             "flag    RES     1\n"
             "FLAG    CODE\n"
             "set_flag:\n"
             "        BANKSEL flag\n"
             "        SETF    flag, 1\n"
             "        RETURN  0\n"
             "        END\n");
  write_file(path("seven.asm"),
             "        LIST    P=ZNDQ09X\n"
             "        GLOBAL  seven\n"
             "SEVEN   CODE\n"
             "seven:  MOVLW   7\n"
             "        RETURN  0\n"
             "        END\n");
  ASSERT_EQ(run_tool("harnexgui", {"seven.asm", "/o", "/q", "/y"}).status, 0);
  ASSERT_EQ(run_tool("zorarc", {"/q", "/c", "extra.lib", "seven.O"}).status, 0);

  CProgram prog(path("build"));
  prog.add_asm(path("flag.asm"));
  prog.add_object(path("extra.lib"));
  ASSERT_TRUE(prog.build(R"(
extern unsigned char flag;
void set_flag(void);
unsigned char seven(void);
unsigned char got;
void main(void)
{
  set_flag();
  got = seven();
}
)"));
  ASSERT_TRUE(prog.run());
  EXPECT_EQ(prog.value("flag", 1), 0xFFu);
  EXPECT_EQ(prog.value("got", 1), 7u);
}

// The compile cache shared by the tests of one ctest run: the same source,
// options and neighbouring files give the earlier object (no compiler
// runs, and the program still computes its results); another option, source
// or header beside the source compiles afresh.
TEST_F(CProgramTest, CompileCacheSharesOnlyTheSameCompilation) {
  const char* saved = std::getenv("ZV_COMPILE_CACHE");
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("ZV_COMPILE_CACHE", path("cache").c_str(), 1);
  const std::string with_header = R"(
#include "value.h"
unsigned char got;
void main(void) { got = VALUE; }
)";
  struct Build {
    const char* what;
    std::string source;
    std::vector<std::string> options;
    const char* header;  // value.h beside the source
    bool cached;
    unsigned got;
  };
  const Build builds[] = {
      {"first", with_header, {}, "#define VALUE 3\n", false, 3},
      {"the same again", with_header, {}, "#define VALUE 3\n", true, 3},
      {"another option", with_header, {"-O-"}, "#define VALUE 3\n", false, 3},
      {"another header", with_header, {}, "#define VALUE 9\n", false, 9},
      {"another source", with_header + "\n", {}, "#define VALUE 3\n", false, 3},
  };
  int n = 0;
  for (const Build& b : builds) {
    const std::string sub = path("p" + std::to_string(n++));
    CProgram prog(sub);
    write_file(sub + "/value.h", b.header);
    ASSERT_TRUE(prog.build(b.source, b.options)) << b.what;
    EXPECT_EQ(prog.log().find("compiled earlier in this run") != std::string::npos, b.cached) << b.what << "\n"
                                                                                               << prog.log();
    ASSERT_TRUE(prog.run()) << b.what;
    EXPECT_EQ(prog.value("got", 1), b.got) << b.what;
  }
  if (saved != nullptr) {
    ::setenv("ZV_COMPILE_CACHE", before.c_str(), 1);
  } else {
    ::unsetenv("ZV_COMPILE_CACHE");
  }
}

INSTANTIATE_TEST_SUITE_P(Optimizer, CProgramOptimizerTest, ::testing::ValuesIn(zvtest::kOptimizerSettings),
                         [](const ::testing::TestParamInfo<zvtest::OptimizerSetting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zvtest
