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

// Gives the new file `fd` the owner, group and permission bits of the file
// it is to replace. Changing owners succeeds only where the caller may (the
// superuser, or a group the caller is in); a group that cannot be kept gets
// no more than the others had, so nobody gains access by the replacement.
void keep_owners_and_mode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 0777;
  struct stat now {};
  if (::fstat(fd, &now) == 0) {
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      if (::fstat(fd, &now) == 0 && now.st_gid != old.st_gid)
        mode = static_cast<mode_t>((mode & ~S_IRWXG) | (((mode & S_IRWXO) << 3) & mode & S_IRWXG));
    }
  }
  ::fchmod(fd, mode);
}

// Holds back the signals that remove temporary files while a temporary file
// is made and registered, so none is left between the two steps.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&held, sig);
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
    case OutputTarget::other_output:
      errno = EEXIST;
      return false;
    case OutputTarget::special:
      file_ = std::fopen(target.c_str(), "wb");
      through_ = file_ != nullptr;
      return through_;
    case OutputTarget::file:
      break;
  }
  // A file the user protected against writing is not replaced behind its
  // back; one that may be replaced keeps its permission bits.
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing && is_write_protected(target)) {
    errno = EACCES;
    return false;
  }
  std::string pattern = target + ".tmpXXXXXX";
  int fd;
  {
    CleanupSignalsHeld held;
    fd = ::mkstemp(pattern.data());
    if (fd >= 0) register_temp_file(pattern.c_str());
  }
  if (fd < 0) return false;
  // mkstemp makes the file private; the finished output gets the usual mode,
  // or the mode and owners of the file it replaces (or of the file of that
  // name that this run removed earlier).
  unsigned claimed_mode = 0;
  if (replacing) {
    keep_owners_and_mode(fd, old);
  } else if (claimed_output_mode(target, claimed_mode)) {
    ::fchmod(fd, static_cast<mode_t>(claimed_mode));
  } else {
    ::fchmod(fd, default_file_mode());
  }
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
  // errno tells a failed write's reason (a full disk) to the caller; a
  // failure that left no reason reads as an I/O error.
  errno = 0;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  int write_error = ok ? 0 : (errno != 0 ? errno : EIO);
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    write_error = errno != 0 ? errno : EIO;
  }
  file_ = nullptr;
  if (through_) {
    through_ = false;
    errno = write_error;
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
  int err = ok ? errno : write_error;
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
