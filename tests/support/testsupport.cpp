#include "testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/run_files.h"

extern char** environ;

namespace zvtest {

namespace fs = std::filesystem;

namespace {

// The cases of a suite share one process (one ctest test per suite), but
// each case stands for a run of its own: the files an earlier case noted as
// the inputs and outputs of its run are forgotten before the next starts.
// (A later case's file may even have the device and inode of an earlier
// case's removed one.)
class FreshRunFiles : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { platform::forget_run_files(); }
};

const bool fresh_run_files_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRunFiles);
  return true;
}();

}  // namespace

double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double least_children_cpu_seconds(const std::function<void()>& work, int runs) {
  double least = 0;
  for (int i = 0; i < runs; ++i) {
    const double before = children_cpu_seconds();
    work();
    const double took = children_cpu_seconds() - before;
    if (i == 0 || took < least) least = took;
  }
  return least;
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& o : overrides)
      if (o.substr(0, o.find('=')) == key) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

namespace {

// The argument and environment vectors of a program to start.
struct Launch {
  std::vector<std::string> argv_store, env_store;
  std::vector<char*> argv, envp;
  Launch(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env)
      : argv_store{program}, env_store(environment_with(env)) {
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

}  // namespace

pid_t start_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env, const std::string& in, const std::string& out,
                    const std::string& err, int keepFd) {
  Launch launch(program, args, env);
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The program ends with the test, however the test ends.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  int i = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
  int o = out.empty() ? ::open("/dev/null", O_WRONLY) : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int e = err.empty() ? ::open("/dev/null", O_WRONLY) : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (i < 0 || o < 0 || e < 0) ::_exit(126);
  ::dup2(i, 0);
  ::dup2(o, 1);
  ::dup2(e, 2);
  // Only the standard files and the one asked for reach the program.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) ::close(fd);
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::execvpe(program.c_str(), launch.argv.data(), launch.envp.data());
  ::_exit(127);
}

namespace {

// Starts a program that the caller waits for. posix_spawn, unlike fork, does
// not copy the test process's page tables, which under the sanitizers are
// large: the suite starts programs tens of thousands of times. Returns -1 when
// the program cannot be started (the status then reads as 127).
pid_t spawn_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env, const std::string& in, const std::string& out,
                    const std::string& err) {
  Launch launch(program, args, env);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Only the standard files reach the program.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  if (::posix_spawnp(&pid, program.c_str(), &actions, nullptr, launch.argv.data(), launch.envp.data()) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string* input, const std::vector<std::string>& extra_env) {
  RunResult result;
  char out_name[] = "/tmp/zvtest-outXXXXXX";
  char err_name[] = "/tmp/zvtest-errXXXXXX";
  char in_name[] = "/tmp/zvtest-inXXXXXX";
  int out_fd = ::mkstemp(out_name);
  int err_fd = ::mkstemp(err_name);
  if (input != nullptr) {
    int in_fd = ::mkstemp(in_name);
    if (in_fd >= 0) {
      (void)!::write(in_fd, input->data(), input->size());
      ::close(in_fd);
    }
  }
  pid_t pid = spawn_program(program, args, cwd, extra_env, input != nullptr ? in_name : "", out_name, err_name);
  if (pid < 0) {
    result.status = 127;
  } else {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  }
  ::close(out_fd);
  ::close(err_fd);
  result.out = read_file(out_name);
  result.err = read_file(err_name);
  ::unlink(out_name);
  ::unlink(err_name);
  if (input != nullptr) ::unlink(in_name);
  return result;
}

std::string tool(const std::string& name) { return std::string(ZV_BIN_DIR) + "/" + name; }

std::string fixture(const std::string& name) { return std::string(ZV_FIXTURES_DIR) + "/" + name; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) { return fs::exists(path); }

void TempDirTest::SetUp() {
  char name[] = "/tmp/zvtest-dirXXXXXX";
  char* made = ::mkdtemp(name);
  ASSERT_NE(made, nullptr);
  dir_ = made;
}

void TempDirTest::TearDown() {
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

}  // namespace zvtest
