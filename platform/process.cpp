#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <iterator>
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

// The child a forwarded signal goes to while spawn_wait waits for it, and
// the signals forwarded (a bit per signal number). The child stays unreaped
// (waitid with WNOWAIT) until forwarding has stopped, so its process id
// cannot have been given to another process when the handler uses it.
volatile sig_atomic_t forward_to = 0;
volatile sig_atomic_t forwarded = 0;  // written only with the signals held back

constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU};

void forward_signal(int sig) {
  const int saved = errno;
  forwarded = forwarded | (1 << sig);
  if (forward_to > 0) ::kill(static_cast<pid_t>(forward_to), sig);
  errno = saved;
}

// While a child runs, the stop signals of this program go to the child as
// well; this program then waits for the child to end and stops the way the
// signal would have stopped it (its own clean-up handlers included). A
// signal that this program ignores is left alone: the child inherits the
// ignoring.
class SignalForwarding {
 public:
  SignalForwarding() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kForwardedSignals) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &before_mask_);
    forwarded = 0;
    forward_to = 0;
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i) {
      struct sigaction current {};
      installed_[i] = false;
      if (::sigaction(kForwardedSignals[i], nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
      struct sigaction sa {};
      sa.sa_handler = forward_signal;
      sa.sa_mask = held;
      installed_[i] = ::sigaction(kForwardedSignals[i], &sa, &before_[i]) == 0;
    }
  }
  SignalForwarding(const SignalForwarding&) = delete;
  SignalForwarding& operator=(const SignalForwarding&) = delete;

  // The mask the child starts with: this program's mask from before.
  const sigset_t& child_mask() const { return before_mask_; }

  // Lets signals through to the handler, which sends them on to `child`
  // (0 when no child was started).
  void start(pid_t child) {
    forward_to = child;
    ::sigprocmask(SIG_SETMASK, &before_mask_, nullptr);
  }

  // Holds the signals back again and stops forwarding. Call before the
  // child is reaped.
  void stop() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kForwardedSignals) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    forward_to = 0;
  }

  // Whether `sig` was sent on to the child.
  static bool was_forwarded(int sig) { return sig > 0 && sig < 31 && (forwarded & (1 << sig)) != 0; }

  // Restores the handlers and the mask. `raise_signal` (when not 0) is
  // raised first, so it reaches this program's own disposition once the
  // mask is restored; a signal that came while the signals were held back
  // is delivered there too.
  void finish(int raise_signal) {
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i)
      if (installed_[i]) ::sigaction(kForwardedSignals[i], &before_[i], nullptr);
    if (raise_signal != 0) ::raise(raise_signal);
    ::sigprocmask(SIG_SETMASK, &before_mask_, nullptr);
  }

 private:
  sigset_t before_mask_;
  struct sigaction before_[std::size(kForwardedSignals)] {};
  bool installed_[std::size(kForwardedSignals)] {};
};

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

  SignalForwarding forwarding;
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setsigmask(&attr, &forwarding.child_mask());
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, args.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    forwarding.finish(0);
    errno = classify_start_error(rc);
    return -1;
  }
  forwarding.start(pid);
  siginfo_t info {};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  forwarding.stop();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      forwarding.finish(0);
      errno = EINVAL;
      return -1;
    }
  }
  // A child stopped by a signal sent on to it stops this program as well.
  const int stop_signal =
      WIFSIGNALED(status) && SignalForwarding::was_forwarded(WTERMSIG(status)) ? WTERMSIG(status) : 0;
  forwarding.finish(stop_signal);
  if (WIFEXITED(status)) {
    // glibc's posix_spawn exits the child with 127 when the exec itself failed.
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    // A child that died by a signal of its own (a fault, a kill from
    // outside, the system ending it in its start under a memory limit)
    // wrote nothing about it: this program says so.
    report_child_signal(program, WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return 1;
}

void report_child_signal(const std::string& program, int sig) {
  const char* abbreviation = ::sigabbrev_np(sig);
  const char* description = ::sigdescr_np(sig);
  std::string text = "Error: program '" + program + "' stopped by signal ";
  text += abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(sig);
  if (description != nullptr) text += std::string(" (") + description + ")";
  text += "\n";
  std::fflush(stdout);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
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
