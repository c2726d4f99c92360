#include "platform/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// The stream's file and where its first failed write leaves its errno.
struct StreamCookie {
  int fd;
  int* first_error;
};

void note_failure(StreamCookie* c, int error) {
  if (*c->first_error == 0) *c->first_error = error;
}

ssize_t stream_write(void* cookie, const char* data, size_t size) {
  auto* c = static_cast<StreamCookie*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(c->fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      const int error = n < 0 ? errno : EIO;
      note_failure(c, error);
      errno = error;
      break;
    }
  }
  // A count short of `size` marks the stream as failed.
  return static_cast<ssize_t>(done);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<StreamCookie*>(cookie);
  const off64_t at = ::lseek64(c->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int stream_close(void* cookie) {
  auto* c = static_cast<StreamCookie*>(cookie);
  const int result = ::close(c->fd);
  if (result != 0) note_failure(c, errno != 0 ? errno : EIO);
  delete c;
  return result;
}

// The innermost batch that takes commits, null when none does.
OutputBatch* current_batch = nullptr;

void remove_temp(const std::string& temp) {
  ::unlink(temp.c_str());
  unregister_temp_file(temp.c_str());
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int error) {
  error_ = error != 0 ? error : EIO;
  errno = error_;
  return false;
}

bool AtomicFile::open_stream(int fd) {
  write_error_ = 0;
  auto* cookie = new StreamCookie{fd, &write_error_};
  const cookie_io_functions_t functions = {nullptr, stream_write, stream_seek, stream_close};
  file_ = ::fopencookie(cookie, "w", functions);
  if (file_ == nullptr) {
    delete cookie;
    return false;
  }
  return true;
}

bool AtomicFile::open(const std::string& target) {
  error_ = 0;
  if (open_target(target)) return true;
  return fail(errno);
}

bool AtomicFile::open_target(const std::string& target) {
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
    case OutputTarget::special: {
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0) return false;
      if (!open_stream(fd)) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
      }
      through_ = true;
      return true;
    }
    case OutputTarget::file:
      break;
  }
  // A file the user protected against writing is not replaced behind its
  // back; one that may be replaced keeps its permission bits.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A directory can never be renamed over: the target cannot be opened, and
  // no run writes an output that it could not put in place.
  if (exists && S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const bool replacing = exists && S_ISREG(old.st_mode);
  if (replacing && is_write_protected(target)) {
    errno = EACCES;
    return false;
  }
  // A target that is a symbolic link is written where the link leads (its
  // target replaced, created when the link dangles); the link stays.
  struct stat link {};
  place_ = ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) ? resolved_output_path(target) : target;
  std::string pattern = place_ + ".tmpXXXXXX";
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
  if (!open_stream(fd)) {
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

bool AtomicFile::finish() {
  if (finished_) return true;
  if (file_ == nullptr) return fail(error_ != 0 ? error_ : EBADF);
  // The reason given for a failure is that of the first write that failed,
  // wherever it was: the last buffered bytes may meet a full disk only here.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  if (!ok && write_error_ == 0) write_error_ = EIO;
  if (through_) {
    through_ = false;
    if (!ok) return fail(write_error_);
    finished_ = true;
    return true;
  }
  if (!ok) {
    discard();
    return fail(write_error_);
  }
  // An input read since open() (an include file) may be the target.
  if (is_input_file(target_)) {
    refused_ = true;
    discard();
    return fail(EPERM);
  }
  finished_ = true;
  return true;
}

bool AtomicFile::commit() {
  if (!finish()) return false;
  finished_ = false;
  if (temp_.empty()) return true;  // a device or FIFO, written through
  if (current_batch != nullptr) {
    current_batch->held_.push_back(OutputBatch::Held{temp_, target_, place_});
    temp_.clear();
    return true;
  }
  if (is_input_file(target_)) {
    refused_ = true;
    discard();
    return fail(EPERM);
  }
  if (std::rename(temp_.c_str(), place_.c_str()) == 0) {
    unregister_temp_file(temp_.c_str());
    temp_.clear();
    return true;
  }
  const int err = errno;
  discard();
  return fail(err);
}

void AtomicFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  through_ = false;
  finished_ = false;
  if (!temp_.empty()) {
    remove_temp(temp_);
    temp_.clear();
  }
}

OutputBatch::OutputBatch() : outer_(current_batch) { current_batch = this; }

OutputBatch::~OutputBatch() { discard(); }

void OutputBatch::end() {
  if (!active_) return;
  active_ = false;
  for (OutputBatch** at = &current_batch; *at != nullptr; at = &(*at)->outer_) {
    if (*at == this) {
      *at = outer_;
      break;
    }
  }
}

bool OutputBatch::commit() {
  if (!active_) return failed_target_.empty() && held_.empty();
  end();
  std::vector<Held> held = std::move(held_);
  held_.clear();
  // A batch within a run's batch puts its files in place with the run's.
  if (outer_ != nullptr && outer_->active_) {
    outer_->held_.insert(outer_->held_.end(), held.begin(), held.end());
    return true;
  }
  // Each older file is kept under a second name (a hard link) until every
  // rename has been made, so that a rename that fails (a target that may
  // not be replaced) puts the files renamed before it back as they were:
  // the run's outputs change all together or not at all.
  struct Placed {
    std::string backup;  // the older file's second name; empty when there was none
    bool existed = false;
  };
  std::vector<Placed> placed;
  auto drop_backups = [&placed] {
    for (const Placed& p : placed)
      if (!p.backup.empty()) remove_temp(p.backup);
  };
  for (size_t i = 0; i < held.size(); ++i) {
    const bool refused = is_input_file(held[i].target);
    Placed p;
    struct stat old {};
    // The file replaced is where the target leads when it is a symbolic link.
    p.existed = ::lstat(held[i].place.c_str(), &old) == 0;
    if (!refused && p.existed) {
      std::string backup = held[i].temp + ".old";
      CleanupSignalsHeld signals_held;
      if (::link(held[i].place.c_str(), backup.c_str()) == 0) {
        register_temp_file(backup.c_str());
        p.backup = std::move(backup);
      }
    }
    if (!refused && std::rename(held[i].temp.c_str(), held[i].place.c_str()) == 0) {
      unregister_temp_file(held[i].temp.c_str());
      placed.push_back(std::move(p));
      continue;
    }
    error_ = refused ? EPERM : (errno != 0 ? errno : EIO);
    if (!p.backup.empty()) remove_temp(p.backup);
    failed_target_ = held[i].target;
    failed_refused_ = refused;
    for (size_t j = i; j < held.size(); ++j) remove_temp(held[j].temp);
    for (size_t j = placed.size(); j-- > 0;) {
      const Placed& back = placed[j];
      if (!back.backup.empty()) {
        if (std::rename(back.backup.c_str(), held[j].place.c_str()) == 0) unregister_temp_file(back.backup.c_str());
      } else if (!back.existed) {
        ::unlink(held[j].place.c_str());
      }
    }
    drop_backups();
    errno = error_;
    return false;
  }
  drop_backups();
  return true;
}

void OutputBatch::discard() {
  end();
  for (const Held& h : held_) remove_temp(h.temp);
  held_.clear();
}

bool write_file_atomically(const std::string& target, const void* data, size_t size) {
  AtomicFile out;
  if (!out.open(target)) return false;
  if (size != 0 && std::fwrite(data, 1, size, out.stream()) != size) return false;
  return out.commit();
}

std::string with_reason(const std::string& message, int error) {
  std::string text = message;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + ": " + std::strerror(error != 0 ? error : EIO) + ".";
}

}  // namespace platform
