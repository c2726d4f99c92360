#pragma once
// C source to a running program, for tests: in a directory of the test's
// own, the source is compiled by `zorvan --extended`, further assembly
// sources are assembled by `harnexgui`, and everything is linked by
// `zorbind` with the examples' start-up and register definitions (examples/,
// assembled at build time) under the fixtures' command file program.lkr,
// converted by `plimbo`, and the HEX image is loaded into the simulator
// (with the executable's symbols), ready to run.
//
//   CProgram prog(dir());
//   ASSERT_TRUE(prog.build("int pass; void main(void) { pass = 1; }", {"-O-"}));
//   ASSERT_TRUE(prog.run());
//   EXPECT_EQ(prog.value("pass", 2), 1u);
//
// Every step's command line and output are collected in log(); a failed
// step's assertion result carries them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zunda_sim.h"

namespace zvtest {

// A program fragment that the tests of both compiler programs run:
// globals (initialised and not), a function with parameters and locals
// called in a loop, an if with an else. calls_and_loop() ends with total
// 35 and calls 11 after four calls of check(unsigned char ok), which the
// including source defines before it.
inline constexpr const char* kCallsAndLoop = R"(
int total = 5;
unsigned char calls;

int add(int a, int b)
{
  int t;
  t = a + b;
  calls++;
  return t;
}

void calls_and_loop(void)
{
  unsigned char i;
  int low = 0;
  for (i = 0; i < 10; i++) {
    if (i >= 6)
      total = add(total, i);
    else
      low = add(low, i);
  }
  check(total == 35);
  check(low == 15);
  check(add(-7, 3) == -4);
  check(calls == 11);
}
)";

// The start of a self-checking C program: check(n, ok) counts passed checks
// in `pass` and failed ones in `fail`, and keeps the first failed check's
// number in `first_fail`.
inline constexpr const char* kSelfCheckPreamble = R"(
unsigned int pass, fail, first_fail;
void check(unsigned int n, unsigned char ok)
{
  if (ok) {
    pass++;
  } else {
    if (fail == 0) first_fail = n;
    fail++;
  }
}
)";

class CProgram {
 public:
  // The device the fixtures are written for.
  static constexpr const char* kDevice = "ZNDQ09X";

  // Which compiler program builds the source: the extended one, or the
  // non-extended one (`zorvan --no-extended`, linked with the access-RAM math
  // library's registers and routines and run without the extended
  // instruction set).
  enum class Target { Extended, NonExtended };
  // Both compiler programs, for a test that checks each, and each one's
  // name in a trace.
  static constexpr Target kBothTargets[] = {Target::Extended, Target::NonExtended};
  static constexpr const char* name(Target target) {
    return target == Target::Extended ? "extended" : "non-extended";
  }

  // `dir` belongs to the test (a TempDirTest's dir() or a directory below
  // it, made when missing); every file of the build is written there.
  explicit CProgram(std::string dir, Target target = Target::Extended);

  // Further inputs of the link, before build(): an assembly source (a path;
  // copied into the directory and assembled), or an object or library file
  // (a path; copied and linked as it is).
  void add_asm(const std::string& path);
  void add_object(const std::string& path);
  // The linker command file (a path; copied into the directory) in place of
  // the fixtures' one, for a program that needs other memory (a bigger
  // stack); before build().
  void set_command_file(const std::string& path) { command_file_ = path; }

  // Compiles `source` (written as prog.c) with `zorvan --extended -p
  // ZNDQ09X`, the options and the file name, then assembles, links, converts
  // and loads. Fails with the output of the step that went wrong.
  ::testing::AssertionResult build(const std::string& source, const std::vector<std::string>& options = {});

  // Runs from reset and succeeds when the program stopped at SLEEP (main
  // returned to the start-up); otherwise describes how it stopped.
  ::testing::AssertionResult run(std::uint64_t budget = 10'000'000);
  const ZundaSim::Result& result() const { return result_; }

  // The address of a global symbol, and the little-endian unsigned value of
  // `bytes` bytes there; a missing symbol is a test failure (value 0).
  long address(const std::string& name) const;
  std::uint32_t value(const std::string& name, int bytes) const;

  ZundaSim& sim() { return *sim_; }
  const std::string& log() const { return log_; }
  // The listing of the executable with disassembly (tessary), for
  // diagnosing a wrong result.
  std::string listing();
  const std::string& dir() const { return dir_; }

 private:
  // Runs a built program in the directory; false after adding its output
  // to the log.
  bool step(const std::string& program, const std::vector<std::string>& args);
  // Compiles prog.c, the text `source`, with `zorvan` and `args`, or takes
  // the object of the same compilation earlier in this ctest run.
  bool compile_source(const std::string& source, const std::vector<std::string>& args);
  std::string take(const std::string& path);  // copies a file into the directory, gives its name

  std::string dir_;
  Target target_;
  std::vector<std::string> fixtures_;  // the fixtures' objects, names in dir_
  std::vector<std::string> sources_;  // assembly sources to assemble, names in dir_
  std::vector<std::string> inputs_;   // objects and libraries to link, names in dir_
  std::string command_file_;          // set_command_file's path; empty for the fixtures' one
  std::unique_ptr<ZundaSim> sim_;
  ZundaSim::Result result_;
  std::string log_;
};

// The extended instructions (ADDFSR, SUBFSR, ADDULNK, SUBULNK, MOVSF, MOVSS,
// PUSHL, CALLW) found in the code sections of an object file, one text per
// program word: the word and where it stands; a file that cannot be read
// gives one text saying so. Objects of the non-extended program must give
// none.
std::vector<std::string> extended_instructions_in(const std::string& object);

// What zorvan-traditional prints for `source`, written to t.c in `dir` and
// compiled there for the test device with -sca and `options`; a failed
// compilation is a test failure.
std::string traditional_output(const std::string& dir, const std::string& source,
                               const std::vector<std::string>& options);

// The code of one function in what a compiler program prints with -s, one
// text per instruction, a MOVFF with its destination ("movff a -> b").
std::vector<std::string> listing_function_code(const std::string& listing, const std::string& function);
// Whether `part` stands in `code` as one run of instructions.
bool contains_run(const std::vector<std::string>& code, const std::vector<std::string>& part);
// The numbers of the rules that a compiler program's selector trace (-x)
// shows reduced, wherever its lines stand in `text`.
std::set<int> traced_rules(const std::string& text);

// Every case of a table whose rule is known (`rule` not 0) is among the
// rules `reduced` (a selector trace's); a miss names the case's `body`.
template <class Cases>
void expect_cases_reach_rules(const std::set<int>& reduced, const Cases& cases) {
  for (const auto& c : cases) {
    if (c.rule == 0) continue;
    EXPECT_EQ(reduced.count(c.rule), 1u) << "rule " << c.rule << " for: " << c.body;
  }
}

// The self-check protocol of the corpus programs (tests/fixtures/corpus/zt.h):
// the count of checks a source's "zt-checks: N" line states (-1 without
// one), and the expectations on a program that has run: `checks` passed
// checks, none failed, main finished and the return stack empty. `what`
// names the program in the failure messages.
long zt_stated_checks(const std::string& source);

// The start of a test program on that protocol: check(ok) numbers its calls
// and records the first that failed (-I the corpus fixtures for zt.h).
inline constexpr const char* kZtCheck = R"(
#define ZT_MAIN
#include "zt.h"

unsigned int checks;
void check(unsigned char ok)
{
  checks++;
  CHECK(checks, ok);
}
)";

// The calls that a test program's main makes, one statement each, and the
// count of checks they make together.
struct CheckCalls {
  std::string text;
  unsigned count = 0;
  void add(const std::string& call, unsigned checks) {
    text += "  " + call + ";\n";
    count += checks;
  }
};
void expect_zt_results(CProgram& prog, long checks, const std::string& what);

}  // namespace zvtest
