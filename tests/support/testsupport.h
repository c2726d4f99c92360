#pragma once
// Shared helpers of the test suite: a private temporary directory per test,
// running the built programs with captured output, and file access.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvtest {

// Result of running a program.
struct RunResult {
  int status = -1;  // exit status, 128 + signal for a signal, -1 when not started
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` (a path) with `args` (argument 0 is added as the program
// path) in directory `cwd`, with standard input from /dev/null or `input`,
// and `extra_env` ("NAME=value") in place of the environment's entries of
// the same names.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd = ".", const std::string* input = nullptr,
              const std::vector<std::string>& extra_env = {});

// Starts `program` (found on PATH when it has no '/') with `args` in `cwd`
// (empty: here), the environment with `env` in place of the entries of the
// same names, standard input from the file `in` and output to the files
// `out` and `err` (each empty: /dev/null), and only the file descriptor
// `keepFd` (unless -1) open besides. It ends when the test program does.
// Its process id, or -1.
pid_t start_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env, const std::string& in, const std::string& out,
                    const std::string& err, int keepFd);

// The environment of this process with `overrides` ("NAME=value") put in
// place of the entries of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

// Path of a built program by its name ("zorarc", "plimbo", ...).
std::string tool(const std::string& name);

// Path of a file under tests/fixtures.
std::string fixture(const std::string& name);

std::string read_file(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
void write_file(const std::string& path, const std::string& text);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool exists(const std::string& path);

// CPU seconds (user and system) of the children of this process that have
// ended and been waited for so far.
double children_cpu_seconds();

// The CPU seconds of the children that `work` runs, the least of `runs`
// calls. Tests of growth compare such figures at two sizes within one run,
// never against a fixed figure (CPU time under the sanitizers grows with the
// machine's load): a single call on a busy machine can be slowed by more
// than the margin between linear and quadratic growth, the least of two
// rarely is.
double least_children_cpu_seconds(const std::function<void()>& work, int runs = 2);

// A fixture that gives each test an empty private directory, removed after.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Path of `name` inside the test's directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  // Runs a built program in the test's directory.
  RunResult run_tool(const std::string& name, const std::vector<std::string>& args,
                     const std::string* input = nullptr) {
    return run(tool(name), args, dir_, input);
  }

 private:
  std::string dir_;
};

}  // namespace zvtest
