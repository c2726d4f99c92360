// C source to running code: programs compiled by the extended compiler
// program, linked with the start-up fixtures, converted to HEX and run on
// the simulator, at both optimizer settings.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"

#include "testsupport.h"

namespace zvtest::c_program_test {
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

// Timer 0 interrupts strike a loop that reads far (a table above 64K,
// TBLPTRU 1) and near, at every point of it (each interrupt sets the timer
// for a different wait), so some strike between the load of TBLPTRU and the
// read. The interrupt function reads near itself, calls a function that
// reads near and reads far: its near reads must not take the interrupted
// TBLPTRU, and the interrupted near reads must not take the one its far
// read left. The interrupt function counts the strikes it found TBLPTRU
// loaded at, so that the program shows it met the case.
TEST_P(CProgramOptimizerTest, InterruptsAmidFarReadsKeepNearReadsRight) {
  const std::string source = R"(
extern volatile near unsigned char INTCON, T0CON, TMR0L;
rom char msg[] = "Zorvan";
#pragma romdata fartab = 0x12340
far rom unsigned char ftab[] = {0x5A, 0xC3, 0x81, 0x7E};
#pragma romdata
volatile unsigned int ticks, mid_far;
volatile unsigned char isr_bad, main_bad, far_seen;
unsigned char id;

unsigned char near_at(unsigned char k)
{
  return msg[k];
}

#pragma interrupt isr
void isr(void)
{
  if (*(volatile near unsigned char *)0xFF8 != 0)
    mid_far++;
  INTCON &= 0xFB;
  ticks++;
  if (msg[0] != 'Z')
    isr_bad++;
  if (near_at(5) != 'n')
    isr_bad++;
  far_seen = ftab[2];
  TMR0L = (unsigned char)ticks & 0x7F;
}

#pragma code high_vector=0x08
void vector(void)
{
  _asm GOTO isr _endasm
}
#pragma code

void main(void)
{
  unsigned int n;
  T0CON = 0xC8;
  INTCON = 0xA0;
  for (n = 0; n < 1500; n++) {
    id = ftab[1];
    if (msg[1] != 'o')
      main_bad++;
    if (id != 0xC3)
      main_bad++;
  }
  INTCON = 0;
}
)";
  for (CProgram::Target target : CProgram::kBothTargets) {
    SCOPED_TRACE(CProgram::name(target));
    CProgram prog(path(target == CProgram::Target::Extended ? "ext" : "trad"), target);
    ASSERT_TRUE(prog.build(source, options()));
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_GT(prog.value("ticks", 2), 100u);
    EXPECT_GT(prog.value("mid_far", 2), 0u);
    EXPECT_EQ(prog.value("isr_bad", 1), 0u);
    EXPECT_EQ(prog.value("main_bad", 1), 0u);
    EXPECT_EQ(prog.value("far_seen", 1), 0x81u);
  }
}

// An interrupt function that saves a section of 256 bytes (a bank) saves
// and restores every byte of it: the section named in its save clause, and
// the temporaries (.tmpdata, here made 256 bytes by an assembly module) of
// the functions it calls. The interrupt clobbers the whole section; main
// finds its own pattern back. The 256 saved bytes and the context need a
// stack of more than a bank: the large-stack option and a command file
// with a stack of three banks.
TEST_P(CProgramOptimizerTest, InterruptSavesSectionsOf256BytesWhole) {
  std::string lkr = read_file(fixture("zunda/program.lkr"));
  std::string trad_lkr = read_file(fixture("zunda/trad-program.lkr"));
  for (std::string* text : {&lkr, &trad_lkr}) {
    std::string out;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      if (line.find("NAME=gpr12") != std::string::npos || line.find("NAME=gpr13") != std::string::npos) continue;
      if (line.find("NAME=stackram") != std::string::npos) line.replace(line.find("0xE00"), 5, "0xC00");
      if (line.rfind("STACK", 0) == 0) line.replace(line.find("0x100"), 5, "0x300");
      out += line + "\n";
    }
    *text = out;
  }
  write_file(path("big-stack.lkr"), lkr);
  write_file(path("big-stack-trad.lkr"), trad_lkr);
  write_file(path("tmp256.asm"),
             "        LIST    P=ZNDQ09X\n"
             "        GLOBAL  tmpbytes\n"
             ".tmpdata UDATA_OVR\n"
             "tmpbytes RES    0x100\n"
             "        END\n");
  // The interrupt clobbers every byte of the buffer (BUF in the text),
  // which main fills and checks again once the interrupt has struck.
  const auto program = [](const std::string& head, const std::string& isr, const std::string& buffer) {
    std::string text = "extern volatile near unsigned char INTCON;\n" + head +
                       "volatile unsigned char ticks;\nunsigned int bad;\n" + isr + R"(
#pragma code high_vector=0x08
void vector(void)
{
  _asm GOTO isr _endasm
}
#pragma code

void main(void)
{
  unsigned char i = 0;
  do {
    BUF[i] = i;
  } while (++i != 0);
  INTCON = 0x80;
  while (ticks == 0)
    ;
  do {
    if (BUF[i] != i)
      bad++;
  } while (++i != 0);
}
)";
    for (std::size_t at; (at = text.find("BUF")) != std::string::npos;) text.replace(at, 3, buffer);
    return text;
  };
  const std::string section_program = program("#pragma udata bigsec\nunsigned char big[256];\n#pragma udata\n", R"(
#pragma interrupt isr save=section("bigsec")
void isr(void)
{
  unsigned char i = 0;
  do {
    BUF[i] = 0xEE;
  } while (++i != 0);
  ticks++;
}
)", "big");
  const std::string tmpdata_program = program("extern unsigned char tmpbytes[256];\n", R"(
void clobber(void)
{
  unsigned char i = 0;
  do {
    BUF[i] = 0xEE;
  } while (++i != 0);
}

#pragma interrupt isr
void isr(void)
{
  clobber();
  ticks++;
}
)", "tmpbytes");
  struct Case {
    const char* what;
    CProgram::Target target;
    const std::string* source;
  } cases[] = {
      {"section, extended", CProgram::Target::Extended, &section_program},
      {"section, non-extended", CProgram::Target::NonExtended, &section_program},
      {".tmpdata, extended", CProgram::Target::Extended, &tmpdata_program},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool extended = c.target == CProgram::Target::Extended;
    CProgram prog(path("p" + std::to_string(n++)), c.target);
    prog.set_command_file(path(extended ? "big-stack.lkr" : "big-stack-trad.lkr"));
    if (c.source == &tmpdata_program) prog.add_asm(path("tmp256.asm"));
    std::vector<std::string> opts = options();
    opts.push_back("-ls");
    ASSERT_TRUE(prog.build(*c.source, opts));
    prog.sim().raise_interrupt(true);
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value("ticks", 1), 1u);
    EXPECT_EQ(prog.value("bad", 2), 0u) << prog.listing();
    EXPECT_EQ(prog.sim().stack_depth(), 0);
  }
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
}  // namespace zvtest::c_program_test
