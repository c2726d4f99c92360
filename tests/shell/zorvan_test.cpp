// End-to-end tests of the compiler shell: the built zorvan is copied into a
// private directory beside a stand-in compiler program installed under both
// compiler names, and each run records which program started, from where and
// with which arguments.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Takes its argument by value, so the caller's text stays as it is. The cast to unsigned char is
// needed because std::tolower is undefined for negative values other than EOF.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Devices of the table in the three situations the shell tells apart.
const std::string kExtendedDevice = getDvsProcName(DEFAULT_DEVICE);
// The tests expect --extended to be refused for this device and the next one, so an index that
// came to name a device with extended mode would break those rows.
const std::string kStandardZundaDevice = getDvsProcName(186);
const std::string kMorvaDevice = getDvsProcName(1);

const char kConflict[] = "Cannot specify both the --extended and --no-extended command-line options\n";

class Zorvan : public zvtest::TempDirTest {
 protected:
  struct Outcome {
    zvtest::RunResult result;
    std::string program;  // the compiler program that ran (its path); empty when none did
    Args arguments;       // its argument vector, argument 0 included
  };

  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(bin());
    fs::create_directories(path("work"));
    fs::copy_file(zvtest::tool("zorvan"), bin() + "/zorvan");
    install_compiler(bin() + "/zorvan-extended");
    install_compiler(bin() + "/zorvan-traditional");
  }

  std::string bin() const { return path("bin"); }
  std::string bin_program(const char* name) const { return fs::canonical(bin()).string() + "/" + name; }

  // A copy, not a symbolic link: through a link both names would report the same executable path,
  // and the tests could not tell which one was started.
  void install_compiler(const std::string& where) { fs::copy_file(ZV_STAND_IN_COMPILER, where); }

  Outcome record(zvtest::RunResult result) {
    Outcome outcome;
    outcome.result = std::move(result);
    if (zvtest::exists(path("record"))) {
      std::string bytes = zvtest::read_file(path("record"));
      std::vector<std::string> fields;
      size_t start = 0;
      // Each NUL ends a field, so an empty argument survives as an empty string: "P\0a\0\0b\0"
      // gives P, a, an empty field and b. Bytes after the last NUL would be dropped.
      for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(bytes.substr(start, end - start));
      fs::remove(path("record"));
      if (!fields.empty()) {
        outcome.program = fields[0];
        outcome.arguments.assign(fields.begin() + 1, fields.end());
      }
    }
    return outcome;
  }

  std::vector<std::string> environment(int compiler_status) const {
    return {"ZV_STAND_IN_RECORD=" + path("record"), "ZV_STAND_IN_STATUS=" + std::to_string(compiler_status)};
  }

  Outcome shell(const Args& args, int compiler_status = 0) {
    return record(zvtest::run(bin() + "/zorvan", args, path("work"), nullptr, environment(compiler_status)));
  }
};

TEST_F(Zorvan, ChoosesTheCompilerProgramAndChecksTheDevice) {
  struct Case {
    const char* what;
    Args args;
    const char* program;  // null: nothing may start
    int status;
    std::string out;
  };
  // The message is expected in the device table's spelling, even in the row that passes the name
  // in lower case.
  const std::string device_message = "Device '" + kStandardZundaDevice + "' does not support extended mode\n";
  // Status 1 goes with bad options and status 2 with a device that lacks extended mode. Checking
  // continues after an error: "every bad option is reported" expects four lines, with the conflict
  // last, while a third -p adds no second copy of its message. An unknown name is quoted without
  // the blanks around it.
  const Case cases[] = {
      {"no options", {}, "zorvan-traditional", 0, ""},
      {"extended", {"--extended", "a.c"}, "zorvan-extended", 0, ""},
      {"non-extended", {"--no-extended", "a.c"}, "zorvan-traditional", 0, ""},
      {"extended twice", {"--extended", "--extended"}, "zorvan-extended", 0, ""},
      {"both", {"--extended", "--no-extended"}, nullptr, 1, kConflict},
      {"both the other way", {"--no-extended", "a.c", "--extended"}, nullptr, 1, kConflict},
      {"extended device", {"--extended", "-p", lower(kExtendedDevice)}, "zorvan-extended", 0, ""},
      {"device without extended mode", {"-p", lower(kStandardZundaDevice), "--extended"}, nullptr, 2, device_message},
      {"attached processor name", {"--extended", "-p" + kStandardZundaDevice}, nullptr, 2, device_message},
      {"morva device", {"--extended", "-p", kMorvaDevice},
       nullptr, 2, "Device '" + kMorvaDevice + "' does not support extended mode\n"},
      {"same device, non-extended", {"--no-extended", "-p", kStandardZundaDevice}, "zorvan-traditional", 0, ""},
      {"same device, neither", {"-p", kStandardZundaDevice}, "zorvan-traditional", 0, ""},
      {"generic processor", {"--extended", "-p", "zUnDa"}, "zorvan-extended", 0, ""},
      {"generic processor, non-extended", {"-p", "ZUNDA"}, "zorvan-traditional", 0, ""},
      {"blanks around the name", {"--extended", "-p", " \t" + kExtendedDevice + "  "}, "zorvan-extended", 0, ""},
      {"unknown processor", {"--extended", "-p", " NOSUCH1 "}, nullptr, 1, "Unknown processor 'NOSUCH1'\n"},
      {"a family prefix is no name", {"-p", "x" + kExtendedDevice}, nullptr, 1,
       "Unknown processor 'x" + kExtendedDevice + "'\n"},
      {"second -p", {"-p", kExtendedDevice, "-p", kExtendedDevice}, nullptr, 1,
       "The -p option may only be specified once\n"},
      {"third -p", {"-p", kExtendedDevice, "-p", "Zunda", "-p", kExtendedDevice}, nullptr, 1,
       "The -p option may only be specified once\n"},
      {"every bad option is reported", {"-p", "bad1", "--extended", "-p", "bad2", "--no-extended"}, nullptr, 1,
       std::string("Unknown processor 'bad1'\nThe -p option may only be specified once\nUnknown processor 'bad2'\n") +
           kConflict},
      {"-pa with its count", {"-pa", "3", "--extended", "-p", kExtendedDevice}, "zorvan-extended", 0, ""},
      {"-pa=n", {"-pa=7", "a.c"}, "zorvan-traditional", 0, ""},
      {"-pa with a bad number", {"-pa", "x", "--extended"}, "zorvan-extended", 0, ""},
      {"-p without a name", {"--extended", "a.c", "-p"}, "zorvan-extended", 0, ""},
      {"the compiler's own options", {"--help", "-O", "-Ou-", "a.c", "--unknown=1", "-w3", "-?"},
       "zorvan-traditional", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = shell(c.args);
    EXPECT_EQ(outcome.result.status, c.status);
    EXPECT_EQ(outcome.result.out, c.out);
    // Messages are expected on standard output, so even the refused runs must leave standard error
    // empty.
    EXPECT_EQ(outcome.result.err, "");
    // This must be decided before bin_program() is called, since appending a null pointer to a
    // string is undefined.
    if (c.program == nullptr) {
      EXPECT_EQ(outcome.program, "") << "nothing may start";
    } else {
      EXPECT_EQ(outcome.program, bin_program(c.program));
      // Argument 0 is the shell's own path as it was started, not the compiler's, so bin() is used
      // here without resolving links.
      Args expected = {bin() + "/zorvan"};
      expected.insert(expected.end(), c.args.begin(), c.args.end());
      EXPECT_EQ(outcome.arguments, expected);
    }
  }
}

TEST_F(Zorvan, ArgumentsArriveUnchanged) {
  // Each of these could change if the arguments were joined into one command line and split again,
  // or passed through a command interpreter; the empty one would vanish.
  const Args args = {"--extended", "my file.c", "say \"hi\"", "", "-DX=a b", "'single'", "$HOME", "a;b|c", "\\dir\\"};
  Outcome outcome = shell(args);
  EXPECT_EQ(outcome.result.status, 0);
  EXPECT_EQ(outcome.program, bin_program("zorvan-extended"));
  Args expected = {bin() + "/zorvan"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(outcome.arguments, expected);
}

TEST_F(Zorvan, TheCompilersStatusDecides) {
  // Any nonzero compiler status becomes 3, so a compiler that ends with 1 is not mistaken for the
  // shell's own status 1 for bad options.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 3}, {7, 3}, {255, 3}};
  for (const auto& [compiler_status, shell_status] : cases) {
    Outcome outcome = shell({"a.c"}, compiler_status);
    EXPECT_EQ(outcome.result.status, shell_status) << compiler_status;
    EXPECT_EQ(outcome.result.out, "");
    EXPECT_EQ(outcome.program, bin_program("zorvan-traditional"));
  }
}

TEST_F(Zorvan, ACompilerThatCannotStartGivesStatusThree) {
  fs::remove(bin() + "/zorvan-traditional");
  Outcome outcome = shell({"a.c"});
  EXPECT_EQ(outcome.result.status, 3);
  EXPECT_EQ(outcome.result.out,
            "Error executing " + bin_program("zorvan-traditional") + ".  File or path is not found\n");
  EXPECT_EQ(outcome.program, "");

  // The file still exists but has no execute bit, which makes starting it fail even for root, with
  // a different message from that for a missing file.
  ASSERT_EQ(::chmod((bin() + "/zorvan-extended").c_str(), 0644), 0);
  outcome = shell({"--extended"});
  EXPECT_EQ(outcome.result.status, 3);
  EXPECT_EQ(outcome.result.out, "Error executing " + bin_program("zorvan-extended") +
                                    ".  Specified file is not executable or has invalid executable-file format\n");
}

// The compiler program is the one beside the shell: never one planted in the
// current directory, also when the shell was found through PATH and its
// argument 0 names no directory.
TEST_F(Zorvan, TheCompilerIsFoundBesideTheShellOnly) {
  install_compiler(path("work/zorvan-extended"));
  install_compiler(path("work/zorvan-traditional"));
  // The directory is passed as $1, so it needs no quoting inside the script, and "sh" only fills
  // $0. exec replaces sh with the shell under test, which gets the bare name "zorvan" as argument
  // 0.
  zvtest::RunResult result =
      zvtest::run("/bin/sh", {"-c", "PATH=\"$1\"; export PATH; exec zorvan --extended a.c", "sh", bin()}, path("work"),
                  nullptr, environment(0));
  Outcome outcome = record(result);
  EXPECT_EQ(outcome.result.status, 0) << outcome.result.out << outcome.result.err;
  EXPECT_EQ(outcome.program, bin_program("zorvan-extended"));
  EXPECT_EQ(outcome.arguments, (Args{"zorvan", "--extended", "a.c"}));

  // The only zorvan-traditional left is now the one in the current directory, so a search there
  // would start it and leave a record instead of giving status 3.
  fs::remove(bin() + "/zorvan-traditional");
  outcome = shell({"a.c"});
  EXPECT_EQ(outcome.result.status, 3);
  EXPECT_EQ(outcome.program, "") << "the planted program ran";
}

}  // namespace
