#include "platform/temp_cleanup.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// More than any program keeps open at once (the assembler has four outputs
// under way, the HEX converter two).
constexpr int kSlots = 32;

// Each slot holds a path of its own (from strdup) or null. The handler only
// reads the slots; the program fills a slot with a complete string and
// empties it before freeing the string, so the handler never sees a string
// that is being written or has been freed.
using Registry = std::atomic<char*>[kSlots];
static_assert(std::atomic<char*>::is_always_lock_free, "the signal handler reads the slots");

Registry temp_files;
Registry empty_outputs;
Registry temp_dirs;

std::atomic<int> appended_fd{-1};
std::atomic<long> appended_size{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free,
              "the signal handler reads the appended output");

// The clean-up order matters: files first, so that the directories they
// were in are empty by the time they are removed.
void remove_registered() {
  for (std::atomic<char*>& slot : temp_files) {
    if (const char* path = slot.load()) ::unlink(path);
  }
  for (std::atomic<char*>& slot : empty_outputs) {
    const char* path = slot.load();
    struct stat st {};
    if (path != nullptr && ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path);
  }
  for (std::atomic<char*>& slot : temp_dirs) {
    if (const char* path = slot.load()) ::rmdir(path);
  }
}

void on_signal(int sig) {
  int saved = errno;
  const int fd = appended_fd.load();
  if (fd >= 0 && sig != SIGABRT) (void)::ftruncate(fd, static_cast<off_t>(appended_size.load()));
  remove_registered();
  // The handler was installed with SA_RESETHAND, so the signal is at its
  // default again; raised here it is held back until the handler returns
  // and then ends the program the way it would have without us.
  ::raise(sig);
  errno = saved;
}

void at_exit() { remove_registered(); }

void install_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT}) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    // An ignored signal (nohup) stays ignored; a handler of the program's
    // own stays in charge.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
  std::atexit(at_exit);
}

bool add(Registry& registry, const char* path) {
  install_once();
  char* copy = ::strdup(path);
  if (copy == nullptr) return false;
  for (std::atomic<char*>& slot : registry) {
    char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, copy)) return true;
  }
  std::free(copy);
  return false;
}

void take_out(Registry& registry, const char* path) {
  for (std::atomic<char*>& slot : registry) {
    char* held = slot.load();
    if (held != nullptr && std::strcmp(held, path) == 0 && slot.compare_exchange_strong(held, nullptr)) {
      std::free(held);
      return;
    }
  }
}

}  // namespace

bool register_temp_file(const char* path) { return add(temp_files, path); }
void unregister_temp_file(const char* path) { take_out(temp_files, path); }
bool register_empty_output(const char* path) { return add(empty_outputs, path); }
void unregister_empty_output(const char* path) { take_out(empty_outputs, path); }
bool register_temp_dir(const char* path) { return add(temp_dirs, path); }

void hold_appended_output(int fd, long size) {
  install_once();
  appended_size.store(size);
  appended_fd.store(fd);
}

void release_appended_output() { appended_fd.store(-1); }
void unregister_temp_dir(const char* path) { take_out(temp_dirs, path); }

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
