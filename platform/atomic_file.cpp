#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

mode_t default_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& target) {
  discard();
  target_ = target;
  std::string pattern = target + ".tmpXXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; the finished output gets the usual mode.
  ::fchmod(fd, default_file_mode());
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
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
  if (ok && std::rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  int err = errno;
  ::unlink(temp_.c_str());
  temp_.clear();
  errno = err;
  return false;
}

void AtomicFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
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
