#include "platform/atomic_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/run_files.h"
#include "platform/temp_cleanup.h"

namespace platform {

namespace {

// Directories held open, by device and inode, so that the thousands of
// outputs of one directory (a library's members) share one descriptor.
// Never freed: outputs held by objects of static duration outlive it else.
using OpenDirs = std::map<std::pair<dev_t, ino_t>, std::weak_ptr<OutputDir>>;
OpenDirs& open_dirs() {
  static OpenDirs* dirs = new OpenDirs;
  return *dirs;
}

}  // namespace

struct OutputDir {
  int fd = -1;
  std::pair<dev_t, ino_t> id;
  OutputDir() = default;
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;
  ~OutputDir() {
    const auto found = open_dirs().find(id);
    if (found != open_dirs().end() && found->second.expired()) open_dirs().erase(found);
    if (fd >= 0) ::close(fd);
  }
};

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

// Opens the directory `name` (relative to `at`, or to the working directory
// when `at` is null); null with errno set when it cannot be opened.
std::shared_ptr<OutputDir> open_output_dir(const OutputDir* at, const std::string& name);

void remove_temp(const OutputDir& dir, const std::string& temp, CleanupHandle handle) {
  ::unlinkat(dir.fd, temp.c_str(), 0);
  unregister_cleanup(handle);
}

// The longest file name the directory takes, in bytes.
size_t name_max(const OutputDir& dir) {
  const long limit = ::fpathconf(dir.fd, _PC_NAME_MAX);
  return limit > 0 && limit < NAME_MAX ? static_cast<size_t>(limit) : NAME_MAX;
}

// The part of `name` that a temporary or older file's name starts with:
// the whole name when `suffix_length` more bytes still fit the directory,
// else its head, cut where no character of several bytes is split.
std::string name_stem(const OutputDir& dir, const std::string& name, size_t suffix_length) {
  const size_t limit = name_max(dir);
  if (name.size() + suffix_length <= limit) return name;
  size_t keep = limit > suffix_length ? limit - suffix_length : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep);
}

// Six random letters and digits, as mkstemp puts in place of its XXXXXX.
std::string random_part() {
  static std::mt19937_64 generator = [] {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
      seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^ reinterpret_cast<std::uintptr_t>(&seed);
    return std::mt19937_64(seed);
  }();
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string part(6, 'X');
  for (char& c : part) c = kLetters[generator() % (sizeof kLetters - 1)];
  return part;
}

// Makes a new name in `dir` that starts as `name` does and ends in `infix`
// and six random characters, by calling `make` (a create or a link that
// fails with EEXIST when the name is taken) until one is free. The name
// made, empty with errno set when none could be.
template <typename Make>
std::string make_unique_name(const OutputDir& dir, const std::string& name, const char* infix, Make make) {
  const std::string stem = name_stem(dir, name, std::strlen(infix) + 6);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = stem + infix + random_part();
    if (make(candidate)) return candidate;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

// Where an output named `target` lands: the directory, opened, and the
// file's name in it, once every symbolic link on the way was followed.
struct Resolved {
  std::shared_ptr<OutputDir> dir;
  std::string name;
  bool exists = false;
  struct stat st {};
};

// Resolves `target` into `out`; 0, or the errno of the step that failed:
// ELOOP for a chain of links that does not end, EISDIR for a name that can
// only be a directory.
int resolve_output(const std::string& target, Resolved& out) {
  std::string spelling = target;
  std::shared_ptr<OutputDir> from;  // what a relative `spelling` is read from; null: the working directory
  // As many links as the system follows in one name.
  for (int hops = 0; hops <= 40; ++hops) {
    const size_t slash = spelling.find_last_of('/');
    const std::string last = slash == std::string::npos ? spelling : spelling.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return EISDIR;
    std::string dir_name = slash == std::string::npos ? "." : spelling.substr(0, slash + 1);
    std::shared_ptr<OutputDir> dir = open_output_dir(from.get(), dir_name);
    if (!dir) return errno;
    struct stat st {};
    if (::fstatat(dir->fd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno;
      out = Resolved{dir, last, false, {}};
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      out = Resolved{dir, last, true, st};
      return 0;
    }
    // A link, possibly dangling: the file is its target's, which may not
    // exist yet and may be a link again; a relative target is read from the
    // link's directory.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlinkat(dir->fd, last.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (n == 0 || static_cast<size_t>(n) >= link.size()) return EINVAL;
    link.resize(static_cast<size_t>(n));
    spelling = link;
    from = dir;
  }
  return ELOOP;
}

std::shared_ptr<OutputDir> open_output_dir(const OutputDir* at, const std::string& name) {
  const int base = name.empty() || name[0] == '/' || at == nullptr ? AT_FDCWD : at->fd;
  const int fd = ::openat(base, name.empty() ? "." : name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (auto found = open_dirs().find(id); found != open_dirs().end()) {
    if (std::shared_ptr<OutputDir> held = found->second.lock()) {
      ::close(fd);
      return held;
    }
  }
  auto dir = std::make_shared<OutputDir>();
  dir->fd = fd;
  dir->id = id;
  open_dirs()[id] = dir;
  return dir;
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
  // The name is resolved once: the directory the file lands in and its name
  // there, links followed. A loop of links is refused, as opening it would be.
  Resolved where;
  if (const int err = resolve_output(target, where); err != 0) {
    errno = err;
    return false;
  }
  // A directory can never be renamed over: the target cannot be opened, and
  // no run writes an output that it could not put in place.
  if (where.exists && S_ISDIR(where.st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A file the user protected against writing is not replaced behind its
  // back; one that may be replaced keeps its permission bits.
  const bool replacing = where.exists && S_ISREG(where.st.st_mode);
  if (replacing && is_write_protected(target)) {
    errno = EACCES;
    return false;
  }
  int fd = -1;
  std::string temp;
  CleanupHandle handle = -1;
  {
    CleanupSignalsHeld held;
    temp = make_unique_name(*where.dir, where.name, ".tmp", [&](const std::string& name) {
      fd = ::openat(where.dir->fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      return fd >= 0;
    });
    if (fd >= 0) handle = register_temp_file_at(where.dir->fd, temp.c_str());
  }
  if (fd < 0) return false;
  // The temporary file is private; the finished output gets the usual mode,
  // or the mode and owners of the file it replaces (or of the file of that
  // name that this run removed earlier).
  unsigned claimed_mode = 0;
  if (replacing) {
    keep_owners_and_mode(fd, where.st);
  } else if (claimed_output_mode(target, claimed_mode)) {
    ::fchmod(fd, static_cast<mode_t>(claimed_mode));
  } else {
    ::fchmod(fd, default_file_mode());
  }
  if (!open_stream(fd)) {
    int err = errno;
    ::close(fd);
    remove_temp(*where.dir, temp, handle);
    errno = err;
    return false;
  }
  dir_ = std::move(where.dir);
  place_ = std::move(where.name);
  temp_ = std::move(temp);
  temp_handle_ = handle;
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
    current_batch->held_.push_back(OutputBatch::Held{std::move(dir_), temp_, place_, temp_handle_, target_});
    temp_.clear();
    temp_handle_ = -1;
    return true;
  }
  if (is_input_file(target_)) {
    refused_ = true;
    discard();
    return fail(EPERM);
  }
  if (::renameat(dir_->fd, temp_.c_str(), dir_->fd, place_.c_str()) == 0) {
    unregister_cleanup(temp_handle_);
    temp_handle_ = -1;
    temp_.clear();
    dir_.reset();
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
    remove_temp(*dir_, temp_, temp_handle_);
    temp_.clear();
    temp_handle_ = -1;
  }
  dir_.reset();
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
    outer_->held_.insert(outer_->held_.end(), std::make_move_iterator(held.begin()),
                         std::make_move_iterator(held.end()));
    return true;
  }
  // Each older file is kept under a second name (a hard link) until every
  // rename has been made, and registered to be put back: a rename that
  // fails (a target that may not be replaced), or a signal that stops the
  // program before the last one, puts the files renamed before it back as
  // they were, so the run's outputs change all together or not at all.
  // Each step (second name, rename, registration) is made with the stop
  // signals held back, so a signal finds it whole or not begun.
  struct Placed {
    std::string backup;  // the older file's second name; empty when there was none
    CleanupHandle handle = -1;
  };
  std::vector<Placed> placed;
  placed.reserve(held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    Held& h = held[i];
    const bool refused = is_input_file(h.target);
    bool done = false;
    if (!refused) {
      CleanupSignalsHeld signals_held;
      Placed p;
      struct stat old {};
      // The file replaced is where the target leads when it is a symbolic link.
      const bool existed = ::fstatat(h.dir->fd, h.place.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
      bool kept = !existed;
      // A directory that took the name since open() is never moved aside.
      if (existed && S_ISDIR(old.st_mode)) errno = EISDIR;
      bool moved = false;  // the older file was renamed rather than linked
      if (existed && !S_ISDIR(old.st_mode)) {
        p.backup = make_unique_name(*h.dir, h.place, ".old", [&](const std::string& name) {
          return ::linkat(h.dir->fd, h.place.c_str(), h.dir->fd, name.c_str(), 0) == 0;
        });
        // A file system without hard links: the older file moves to its
        // second name, which the signals held back keep from being seen.
        if (p.backup.empty() && errno != EEXIST && S_ISREG(old.st_mode)) {
          p.backup = make_unique_name(*h.dir, h.place, ".old", [&](const std::string& name) {
            return ::renameat2(h.dir->fd, h.place.c_str(), h.dir->fd, name.c_str(), RENAME_NOREPLACE) == 0;
          });
          moved = !p.backup.empty();
        }
        kept = !p.backup.empty();
      }
      if (kept && ::renameat(h.dir->fd, h.temp.c_str(), h.dir->fd, h.place.c_str()) == 0) {
        unregister_cleanup(h.temp_handle);
        h.temp_handle = -1;
        p.handle = register_replaced_output(h.dir->fd, h.place.c_str(), p.backup.empty() ? nullptr : p.backup.c_str());
        placed.push_back(std::move(p));
        done = true;
      } else {
        // The older file could not be kept (a file system without hard
        // links) or not replaced: the run fails before it changes it.
        const int err = errno != 0 ? errno : EIO;
        if (moved) {
          ::renameat(h.dir->fd, p.backup.c_str(), h.dir->fd, h.place.c_str());
        } else if (!p.backup.empty()) {
          ::unlinkat(h.dir->fd, p.backup.c_str(), 0);
        }
        errno = err;
      }
    }
    if (done) continue;
    error_ = refused ? EPERM : (errno != 0 ? errno : EIO);
    failed_target_ = h.target;
    failed_refused_ = refused;
    CleanupSignalsHeld signals_held;
    for (size_t j = i; j < held.size(); ++j) remove_temp(*held[j].dir, held[j].temp, held[j].temp_handle);
    for (size_t j = placed.size(); j-- > 0;) {
      const Placed& back = placed[j];
      const OutputDir& dir = *held[j].dir;
      if (!back.backup.empty()) {
        ::renameat(dir.fd, back.backup.c_str(), dir.fd, held[j].place.c_str());
        ::unlinkat(dir.fd, back.backup.c_str(), 0);  // left by a rename between two names of one file
      } else {
        ::unlinkat(dir.fd, held[j].place.c_str(), 0);
      }
      unregister_cleanup(back.handle);
    }
    errno = error_;
    return false;
  }
  // Every file is in place: the older ones go, all in one step as far as a
  // signal can tell.
  CleanupSignalsHeld signals_held;
  for (size_t j = 0; j < placed.size(); ++j) {
    unregister_cleanup(placed[j].handle);
    if (!placed[j].backup.empty()) ::unlinkat(held[j].dir->fd, placed[j].backup.c_str(), 0);
  }
  return true;
}

void OutputBatch::discard() {
  end();
  for (const Held& h : held_) remove_temp(*h.dir, h.temp, h.temp_handle);
  held_.clear();
}

void OlderOutputs::keep(const std::string& name) {
  Resolved where;
  if (resolve_output(name, where) != 0) return;
  if (where.exists && !S_ISREG(where.st.st_mode)) return;
  CleanupSignalsHeld held;
  Kept k{where.dir, {}, -1};
  if (where.exists) {
    k.backup = make_unique_name(*where.dir, where.name, ".old", [&](const std::string& second) {
      return ::linkat(where.dir->fd, where.name.c_str(), where.dir->fd, second.c_str(), 0) == 0;
    });
    if (k.backup.empty()) return;
  }
  k.handle = register_replaced_output(where.dir->fd, where.name.c_str(), where.exists ? k.backup.c_str() : nullptr);
  kept_.push_back(std::move(k));
}

void OlderOutputs::release() {
  if (kept_.empty()) return;
  CleanupSignalsHeld held;
  for (const Kept& k : kept_) {
    unregister_cleanup(k.handle);
    if (!k.backup.empty()) ::unlinkat(k.dir->fd, k.backup.c_str(), 0);
  }
  kept_.clear();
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
