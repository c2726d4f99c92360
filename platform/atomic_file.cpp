#include "platform/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/run_files.h"
#include "platform/temp_cleanup.h"

namespace platform {

namespace {

mode_t default_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Holds back the signals that remove temporary files while a temporary file
// is made and registered, so none is left between the two steps.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~CleanupSignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& target) {
  discard();
  target_ = target;
  refused_ = false;
  switch (claim_output_file(target)) {
    case OutputTarget::input:
      refused_ = true;
      errno = EPERM;
      return false;
    case OutputTarget::special:
      file_ = std::fopen(target.c_str(), "wb");
      through_ = file_ != nullptr;
      return through_;
    case OutputTarget::file:
      break;
  }
  std::string pattern = target + ".tmpXXXXXX";
  int fd;
  {
    CleanupSignalsHeld held;
    fd = ::mkstemp(pattern.data());
    if (fd >= 0) register_temp_file(pattern.c_str());
  }
  if (fd < 0) return false;
  // mkstemp makes the file private; the finished output gets the usual mode.
  ::fchmod(fd, default_file_mode());
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    unregister_temp_file(pattern.c_str());
    errno = err;
    return false;
  }
  temp_ = pattern;
  return true;
}

bool AtomicFile::commit() {
  if (file_ == nullptr) return false;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  if (through_) {
    through_ = false;
    return ok;
  }
  // An input read since open() (an include file) may be the target.
  if (ok && is_input_file(target_)) {
    refused_ = true;
    discard();
    errno = EPERM;
    return false;
  }
  if (ok && std::rename(temp_.c_str(), target_.c_str()) == 0) {
    unregister_temp_file(temp_.c_str());
    temp_.clear();
    return true;
  }
  int err = errno;
  discard();
  errno = err;
  return false;
}

void AtomicFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  through_ = false;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    unregister_temp_file(temp_.c_str());
    temp_.clear();
  }
}

bool write_file_atomically(const std::string& target, const void* data, size_t size) {
  AtomicFile out;
  if (!out.open(target)) return false;
  if (size != 0 && std::fwrite(data, 1, size, out.stream()) != size) return false;
  return out.commit();
}

}  // namespace platform
