#include "platform/replace_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

ReplaceLock::~ReplaceLock() {
  if (fd_ >= 0) close(fd_);
}

bool ReplaceLock::lock(const std::string& name) {
  for (;;) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return true;
      error_ = errno;
      return false;
    }
    int locked;
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      error_ = errno;
      close(fd);
      return false;
    }
    // The run that held the lock may have renamed another file onto the
    // name while this one waited: the lock then holds a file no run reads.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return true;
    }
    close(fd);
  }
}

}  // namespace platform
