#include "testsupport.h"

#include "xdisplay.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>


namespace zvtest {

namespace fs = std::filesystem;

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string* input, const std::vector<std::string>& extra_env) {
  RunResult result;
  char out_name[] = "/tmp/zvtest-outXXXXXX";
  char err_name[] = "/tmp/zvtest-errXXXXXX";
  char in_name[] = "/tmp/zvtest-inXXXXXX";
  int out_fd = ::mkstemp(out_name);
  int err_fd = ::mkstemp(err_name);
  int in_fd = -1;
  if (input != nullptr) {
    in_fd = ::mkstemp(in_name);
    if (in_fd >= 0) {
      (void)!::write(in_fd, input->data(), input->size());
      ::lseek(in_fd, 0, SEEK_SET);
    }
  } else {
    in_fd = ::open("/dev/null", O_RDONLY);
  }

  std::vector<std::string> argv_store;
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store = environment_with(extra_env);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child changes directory itself: posix_spawn has no portable chdir
  // action in this glibc, so go through a tiny fork/exec.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  }
  ::close(out_fd);
  ::close(err_fd);
  if (in_fd >= 0) ::close(in_fd);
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
