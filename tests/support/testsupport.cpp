#include "testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace zvtest {

namespace fs = std::filesystem;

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

pid_t start_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env, const std::string& in, const std::string& out,
                    const std::string& err, int keepFd) {
  std::vector<std::string> argv_store{program};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = environment_with(env);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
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
  ::execvpe(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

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
  pid_t pid = start_program(program, args, cwd, extra_env, input != nullptr ? in_name : "", out_name, err_name, -1);
  if (pid > 0) {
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
