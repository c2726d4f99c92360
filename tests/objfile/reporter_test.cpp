// The reporter, the debug switches, the banners and the quiet switch.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "coff_builder.h"
#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "objfile/Version.h"
#include "platform/atomic_file.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "testsupport.h"

using objtest::CaptureStdout;

namespace {

// The reporter's flags are process-wide; each test leaves them off.
struct Flags {
  // Sets both switches, so a test states the full mode it needs and does not depend on what ran
  // before.
  Flags(bool quiet, bool verbose) {
    Error::quiet(quiet);
    Error::verbose(verbose);
  }
  // Runs on every way out of the scope, including a failed fatal assertion, so a quiet reporter
  // cannot leak into the next test.
  ~Flags() {
    Error::quiet(false);
    Error::verbose(false);
  }
};

TEST(ErrorReport, PrintsAndCountsByKindAndMode) {
  // Errors show unless quiet is set, warnings need verbose, and quiet wins when both are on. The
  // origin passed to report() does not appear in any of the texts.
  struct Case {
    Error::Type type;
    bool quiet, verbose;
    const char* out;
  } cases[] = {
      {Error::error, false, false, "Error - it went wrong 'x.o'\n"},
      {Error::error, false, true, "Error - it went wrong 'x.o'\n"},
      {Error::error, true, true, ""},
      {Error::warning, false, false, ""},
      {Error::warning, false, true, "Warning - it went wrong 'x.o'\n"},
      {Error::warning, true, true, ""},
  };
  for (const Case& c : cases) {
    Flags flags(c.quiet, c.verbose);
    int errors = Error::errors();
    int warnings = Error::warnings();
    CaptureStdout capture;
    Error::report(c.type, "Origin::never()", "it went wrong 'x.o'", false);
    EXPECT_EQ(capture.text(), c.out);
    // A message that is not shown still counts, and only towards its own kind.
    EXPECT_EQ(Error::errors(), errors + (c.type == Error::error ? 1 : 0));
    EXPECT_EQ(Error::warnings(), warnings + (c.type == Error::warning ? 1 : 0));
    EXPECT_EQ(Error::isQuiet(), c.quiet);
  }
}

// std::ends puts a NUL into the stream, and the report stops there. Afterwards the stream is
// empty, so the caller can build the next message in it.
TEST(ErrorReport, StreamMessageEndsAtItsNul) {
  std::ostringstream message;
  message << "Section '" << ".code" << "' is full." << std::ends << "left over";
  CaptureStdout capture;
  Error::report(Error::error, "main()", message, false);
  EXPECT_EQ(capture.text(), "Error - Section '.code' is full.\n");
  EXPECT_EQ(message.str(), "");
}

// Messages carry file names, which may contain percent signs. Used as a format, %s would read an
// argument that does not exist and %n would write through one.
TEST(ErrorReport, MessageTextIsNeverAFormat) {
  CaptureStdout capture;
  Error::report(Error::error, "main()", "Coff file '%s%n%d' is odd.", false);
  EXPECT_EQ(capture.text(), "Error - Coff file '%s%n%d' is odd.\n");
}

// Runs `body` in a child whose standard output goes to `file`.
#define EXPECT_EXIT_STDOUT(body, status, file)                             \
  EXPECT_EXIT(                                                             \
      {                                                                    \
        if (std::freopen((file).c_str(), "w", stdout) == nullptr) std::_Exit(99); \
        body;                                                              \
      },                                                                   \
      ::testing::ExitedWithCode(status), "")

class ErrorTerminate : public zvtest::TempDirTest {};

TEST_F(ErrorTerminate, TotalsByMode) {
  const std::string out = path("out.txt");
  // The children below change only their own counters, so these totals, taken once, hold for each
  // of them.
  const std::string errors = std::to_string(Error::errors());
  const std::string warnings = std::to_string(Error::warnings());

  EXPECT_EXIT_STDOUT(Error::terminate(3), 3, out);
  EXPECT_EQ(zvtest::read_file(out), "Errors    : " + errors + "\n\n");

  // A counted error makes a success a failure.
  EXPECT_EXIT_STDOUT({ Error::verbose(true); Error::terminate(0); }, Error::errors() > 0 ? 1 : 0, out);
  // The warnings line appears only in verbose mode. The status expected above depends on the
  // errors counted so far in this process, so the test holds whether it runs alone or after
  // others.
  EXPECT_EQ(zvtest::read_file(out), "Errors    : " + errors + "\nWarnings  : " + warnings + "\n\n");

  // A status other than 0 is passed on as given, and quiet drops the totals as well.
  EXPECT_EXIT_STDOUT({ Error::quiet(true); Error::terminate(2); }, 2, out);
  EXPECT_EQ(zvtest::read_file(out), "");
}

TEST_F(ErrorTerminate, FatalReportEndsWithStatusOne) {
  const std::string out = path("out.txt");
  // The fatal error counts itself before the totals are printed, hence one more than this process
  // has.
  const std::string next = std::to_string(Error::errors() + 1);

  EXPECT_EXIT_STDOUT(Error::report(Error::error, "x()", "cannot go on", true), 1, out);
  EXPECT_EQ(zvtest::read_file(out), "Error - cannot go on\nErrors    : " + next + "\n\n");

  EXPECT_EXIT_STDOUT({ Error::quiet(true); Error::report(Error::error, "x()", "cannot go on", true); }, 1, out);
  EXPECT_EQ(zvtest::read_file(out), "");

  // A fatal warning ends the run too; it is shown only in verbose mode.
  EXPECT_EXIT_STDOUT(Error::report(Error::warning, "x()", "odd", true), 1, out);
  // No + 1 here, because a warning does not add to the errors. Its own total is not printed
  // without verbose.
  EXPECT_EQ(zvtest::read_file(out), "Errors    : " + std::to_string(Error::errors()) + "\n\n");
}

// The output a run is writing when its memory runs out.
std::string g_output;

// Has the signature of a main function, which leaves no room for a parameter with the path;
// g_output carries it.
int runOutOfMemoryWhileWriting(int, char**) {
  platform::AtomicFile out;
  // Status 2 tells a failed open apart from the status 1 that running out of memory gives.
  if (!out.open(g_output)) return 2;
  std::fputs("half of a new file", out.stream());
  // The exception unwinds the stack, so `out` is destroyed with its file half written; the older
  // file must remain.
  throw std::bad_alloc();
}

// The same where an allocation outside operator new failed: the run ends
// where it stands, through exit().
int runOutOfMemoryInACall(int, char**) {
  platform::AtomicFile out;
  if (!out.open(g_output)) return 2;
  std::fputs("half of a new file", out.stream());
  // exit() does not destroy local objects, so the destructor of `out` does not run. The
  // half-written file has to be removed in some other way, which is what sets this run apart from
  // the one above.
  platform::memory_ran_out();
}

int runThatSucceeds(int, char**) { return 0; }

TEST_F(ErrorTerminate, MemoryRunningOutEndsTheRunWithItsMessageAndKeepsTheOlderOutput) {
  const std::string out = path("out.txt");
  g_output = path("made.bin");
  zvtest::write_file(g_output, "older");
  const std::string next = std::to_string(Error::errors() + 1);
  for (auto run : {runOutOfMemoryWhileWriting, runOutOfMemoryInACall}) {
    EXPECT_EXIT_STDOUT(Error::runProgram(run, 0, nullptr), 1, out);
    EXPECT_EQ(zvtest::read_file(out), "Error - Out of memory.\nErrors    : " + next + "\n\n");
    EXPECT_EQ(zvtest::read_file(g_output), "older");
    // The exact listing shows that no temporary file is left beside the old output.
    EXPECT_EQ(platform::list_directory(dir()), (std::vector<std::string>{"made.bin", "out.txt"}));
  }

  EXPECT_EXIT_STDOUT({ Error::quiet(true); Error::runProgram(runOutOfMemoryWhileWriting, 0, nullptr); }, 1, out);
  EXPECT_EQ(zvtest::read_file(out), "");
  // A run that returns ends with its status and nothing more.
  EXPECT_EXIT_STDOUT(Error::runProgram(runThatSucceeds, 0, nullptr), 0, out);
  EXPECT_EQ(zvtest::read_file(out), "");
}

TEST(DebugSwitch, TableSemantics) {
  // Asked twice, because asking must not turn an unknown switch on.
  EXPECT_FALSE(Debug("Test::neverRegistered"));
  EXPECT_FALSE(Debug("Test::neverRegistered"));

  // The temporary object is gone at once; the value stays in the shared table under its name.
  Debug("Test::dump", 1);
  EXPECT_TRUE(Debug("Test::dump"));
  Debug keep("Test::dump");  // registering an existing switch keeps its value
  EXPECT_TRUE(keep);
  Debug("Test::dump", 5);
  EXPECT_TRUE(Debug("Test::dump"));
  Debug("Test::dump", 0);
  EXPECT_FALSE(Debug("Test::dump"));
  EXPECT_FALSE(Debug("test::dump", 0) || Debug("Test::Dump"));  // names are case-sensitive

  // cleanup() empties the table: a switch that was on reads as off afterwards.
  Debug("Test::dump", 1);
  Debug::cleanup();
  EXPECT_FALSE(Debug("Test::dump"));
}

TEST(Banner, TextsOfTheTools) {
  EXPECT_STREQ(Version::linker(), "Zorbind 4.00, Linker");
  EXPECT_STREQ(Version::librarian(), "Zorarc 4.00, Librarian");
  EXPECT_STREQ(Version::coff2cod(), "Tessary 4.00, COFF to COD File Converter");
  EXPECT_STREQ(Version::coff2cod_short(), "Tessary 4.00");
  EXPECT_STREQ(Version::coff2hex(), "Plimbo 4.00, COFF to HEX File Converter");
  // The stamp is the version as a number, 4.00 giving 40000.
  EXPECT_EQ(Version::linker_stamp(), 40000u);
  std::string notice = Version::notice();
  EXPECT_NE(notice.find("Quarnel"), std::string::npos);
  // The notice must be a single line, because printBanner() adds the line ends itself.
  EXPECT_EQ(notice.find('\n'), std::string::npos);
}

TEST(Banner, QuietSwitchSilencesIt) {
  // The switch is a whole argument: '-' or '/' followed by one q in either case. "-quiet", "--q"
  // and a bare "q" do not count, and a program that is itself called "-q" counts only if the scan
  // starts at 0.
  struct Case {
    std::vector<const char*> argv;
    bool quiet;
    int first = 1;  // where the scan starts; 0 takes in the program name
  } cases[] = {
      {{"zorarc", "-q", "/c", "x.lib"}, true}, {{"zorarc", "/q"}, true},   {{"plimbo", "a.out", "-Q"}, true},
      {{"tessary", "/Q"}, true},               {{"-q"}, false},           {{"zorbind", "-quiet"}, false},
      {{"zorbind", "q"}, false},               {{"zorbind", "--q"}, false}, {{"zorbind"}, false},
      {{"-q"}, true, 0},                       {{"/Q", "x.lib"}, true, 0}, {{"zorarc", "/c"}, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quietSwitchGiven(static_cast<int>(c.argv.size()), c.argv.data(), c.first), c.quiet) << c.argv.back();
  }

  const std::string notice = Version::notice();
  {
    CaptureStdout capture;
    // With true a blank line follows the notice, with false just its line end.
    printBanner(Version::librarian(), true);
    printBanner(Version::linker(), false);
    EXPECT_EQ(capture.text(), "Zorarc 4.00, Librarian\n" + notice + "\n\nZorbind 4.00, Linker\n" + notice + "\n");
  }
  // The process-wide quiet flag is enough to suppress the banner; printBanner() is not told about
  // it by its caller.
  Flags quiet(true, false);
  CaptureStdout capture;
  printBanner(Version::coff2hex(), false);
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
