#include "platform/temp_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

const int kStopSignals[6] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGPIPE};

namespace {

enum class Kind { none, temp_file, empty_output, temp_dir, replaced_output };

struct Entry {
  Kind kind = Kind::none;
  int dirfd = AT_FDCWD;
  std::string name;
  std::string backup;  // replaced_output: the older file's second name, empty when there was none
};

// The registry and the entries free for reuse. Made once and never freed,
// so that a signal during the program's last destructors still finds it.
struct Registry {
  std::vector<Entry> entries;
  std::vector<CleanupHandle> free;
};
Registry* registry = nullptr;

// Set while the registry is changed. The stop signals are held back then;
// only an abort() in the middle of a change (memory exhausted) can meet it,
// and the handler then leaves the files alone rather than read a registry
// that is being moved.
volatile sig_atomic_t changing = 0;

// The thread taking a step (its kernel thread id, 0 for none) and how deep
// its steps nest (changed by that thread only). A handler that has taken the
// steps to undo the run's files keeps them: the program is ending.
std::atomic<pid_t> step_owner{0};
int step_depth = 0;
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler takes the steps");

pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// A step of another thread is a few system calls long (a file made or
// renamed): waiting for it by short sleeps costs nothing that matters.
void pause_for_step() {
  struct timespec pause {0, 100'000};
  ::nanosleep(&pause, nullptr);
}

void begin_step() {
  const pid_t self = this_thread_id();
  if (step_owner.load() == self) {
    ++step_depth;
    return;
  }
  for (pid_t none = 0; !step_owner.compare_exchange_weak(none, self); none = 0) pause_for_step();
  step_depth = 1;
}

void end_step() {
  if (--step_depth == 0) step_owner.store(0);
}

// Takes the steps for the clean-up once the step under way in another
// thread has ended. False when the calling thread is itself in a step that
// is changing the registry (an abort() there): the files are then left alone.
bool take_steps_for_cleanup() {
  const pid_t self = this_thread_id();
  for (pid_t none = 0; !step_owner.compare_exchange_weak(none, self); none = 0) {
    if (none == self) return changing == 0;
    pause_for_step();
  }
  step_depth = 1;
  return true;
}

std::atomic<int> appended_fd{-1};
std::atomic<long> appended_size{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free,
              "the signal handler reads the appended output");

// Puts back what a stopped run changed. The order matters: older outputs
// first, then the temporary files, then the empty outputs, and the
// directories last, so that they are empty by the time they are removed.
void undo_registered() {
  if (registry == nullptr) return;
  for (const Entry& e : registry->entries) {
    if (e.kind != Kind::replaced_output) continue;
    if (e.backup.empty()) {
      ::unlinkat(e.dirfd, e.name.c_str(), 0);
    } else {
      // A rename between two names of one file (an output the run has not
      // changed yet) does nothing and keeps both: the second name goes then.
      ::renameat(e.dirfd, e.backup.c_str(), e.dirfd, e.name.c_str());
      ::unlinkat(e.dirfd, e.backup.c_str(), 0);
    }
  }
  for (const Entry& e : registry->entries)
    if (e.kind == Kind::temp_file) ::unlinkat(e.dirfd, e.name.c_str(), 0);
  for (const Entry& e : registry->entries) {
    struct stat st {};
    if (e.kind == Kind::empty_output && ::fstatat(e.dirfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_size == 0)
      ::unlinkat(e.dirfd, e.name.c_str(), 0);
  }
  for (const Entry& e : registry->entries)
    if (e.kind == Kind::temp_dir) ::unlinkat(e.dirfd, e.name.c_str(), AT_REMOVEDIR);
}

void on_signal(int sig) {
  int saved = errno;
  // The steps stay taken: nothing may be put in place after the clean-up.
  if (take_steps_for_cleanup()) {
    const int fd = appended_fd.load();
    if (fd >= 0 && sig != SIGABRT) (void)::ftruncate(fd, static_cast<off_t>(appended_size.load()));
    undo_registered();
  }
  // The handler was installed with SA_RESETHAND, so the signal is at its
  // default again; raised here it is held back until the handler returns
  // and then ends the program the way it would have without us.
  ::raise(sig);
  errno = saved;
}

void at_exit() {
  const bool own_step = step_owner.load() == this_thread_id();
  if (!take_steps_for_cleanup()) return;
  undo_registered();
  // The program's last destructors may still take steps of their own.
  if (!own_step) end_step();
}

void install() {
  registry = new Registry;
  // Another stop signal during the handler waits for it: the handler runs
  // once, whole.
  sigset_t during;
  sigemptyset(&during);
  for (int sig : kStopSignals) sigaddset(&during, sig);
  sigaddset(&during, SIGABRT);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGPIPE, SIGABRT}) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    // An ignored signal (nohup) stays ignored; a handler of the program's
    // own stays in charge.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_mask = during;
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
  std::atexit(at_exit);
}

// The handlers go in before the first step of any thread: a step holds the
// signals back in its own thread only, and another thread that took one at
// its default action would end the program with the step's file unknown to
// the registry.
void install_once() {
  static const bool installed = (install(), true);
  (void)installed;
}

CleanupHandle add(Kind kind, int dirfd, const char* name, const char* backup) {
  CleanupSignalsHeld held;
  changing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  CleanupHandle handle;
  if (!registry->free.empty()) {
    handle = registry->free.back();
    registry->free.pop_back();
  } else {
    handle = static_cast<CleanupHandle>(registry->entries.size());
    registry->entries.emplace_back();
  }
  Entry& e = registry->entries[static_cast<size_t>(handle)];
  e.name = name;
  e.backup = backup != nullptr ? backup : "";
  e.dirfd = dirfd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  e.kind = kind;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  changing = 0;
  return handle;
}

void remove_entry(CleanupHandle handle) {
  if (registry == nullptr || handle < 0 || static_cast<size_t>(handle) >= registry->entries.size()) return;
  CleanupSignalsHeld held;
  changing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Entry& e = registry->entries[static_cast<size_t>(handle)];
  if (e.kind != Kind::none) {
    e.kind = Kind::none;
    std::string().swap(e.name);
    std::string().swap(e.backup);
    registry->free.push_back(handle);
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  changing = 0;
}

// Entries named by a path relative to the working directory are few (a
// private directory and its files, an error file): they are found by name.
void remove_named(Kind kind, const char* path) {
  CleanupSignalsHeld held;
  if (registry == nullptr) return;
  for (size_t i = registry->entries.size(); i-- > 0;) {
    const Entry& e = registry->entries[i];
    if (e.kind == kind && e.dirfd == AT_FDCWD && e.name == path) {
      remove_entry(static_cast<CleanupHandle>(i));
      return;
    }
  }
}

}  // namespace

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kStopSignals) sigaddset(&held, sig);
  ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

StopSignalsBlocked::~StopSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

// The signals are held back (blocked_ is made first) before the step is
// taken, and the step ends before they are let through again.
CleanupSignalsHeld::CleanupSignalsHeld() {
  install_once();
  begin_step();
}

CleanupSignalsHeld::~CleanupSignalsHeld() { end_step(); }

CleanupHandle register_temp_file_at(int dirfd, const char* name) { return add(Kind::temp_file, dirfd, name, nullptr); }

CleanupHandle register_replaced_output(int dirfd, const char* place, const char* backup) {
  return add(Kind::replaced_output, dirfd, place, backup);
}

void unregister_cleanup(CleanupHandle handle) { remove_entry(handle); }

bool register_temp_file(const char* path) {
  add(Kind::temp_file, AT_FDCWD, path, nullptr);
  return true;
}
void unregister_temp_file(const char* path) { remove_named(Kind::temp_file, path); }
bool register_empty_output(const char* path) {
  add(Kind::empty_output, AT_FDCWD, path, nullptr);
  return true;
}
void unregister_empty_output(const char* path) { remove_named(Kind::empty_output, path); }
bool register_temp_dir(const char* path) {
  add(Kind::temp_dir, AT_FDCWD, path, nullptr);
  return true;
}
void unregister_temp_dir(const char* path) { remove_named(Kind::temp_dir, path); }

void hold_appended_output(int fd, long size) {
  install_once();
  appended_size.store(size);
  appended_fd.store(fd);
}

void release_appended_output() { appended_fd.store(-1); }

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
