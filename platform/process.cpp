#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Narrows any start failure to the five codes callers know how to describe.
int classify_start_error(int err) {
  switch (err) {
    case ENOENT:
    case E2BIG:
    case ENOEXEC:
    case ENOMEM:
    case EINVAL:
      return err;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ENOENT;
    case EACCES:
    case EISDIR:
      return ENOEXEC;
    case EAGAIN:
      return ENOMEM;
    default:
      return EINVAL;
  }
}

}  // namespace

int spawn_wait(const std::string& program, const std::vector<std::string>& argv) {
  if (program.empty()) {
    errno = ENOENT;
    return -1;
  }
  // posix_spawn reports an exec failure through its result on glibc, but a
  // missing file is cheaper and clearer to tell apart beforehand.
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) {
    errno = classify_start_error(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = ENOEXEC;
    return -1;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(program.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    errno = classify_start_error(rc);
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      errno = EINVAL;
      return -1;
    }
  }
  if (WIFEXITED(status)) {
    // glibc's posix_spawn exits the child with 127 when the exec itself failed.
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

std::string spawn_error_text(int error_code) {
  switch (error_code) {
    case E2BIG:
      return "Argument list exceeds 1024 bytes\n";
    case ENOENT:
      return "File or path is not found\n";
    case ENOEXEC:
      return "Specified file is not executable or has invalid executable-file format\n";
    case ENOMEM:
      return "Not enough memory is available to execute new process\n";
    case EINVAL:
      return "'mode' argument is invalid\n";
    default:
      return "Unknown error [errno = " + std::to_string(error_code) + "]\n";
  }
}

void report_spawn_failure(const std::string& program, int error_code) {
  std::fputs("Error executing ", stdout);
  std::fputs(program.c_str(), stdout);
  std::fputs(".  ", stdout);
  std::fputs(spawn_error_text(error_code).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
