#pragma once
// Output files that appear whole or not at all: the bytes go to a private
// temporary file beside the target, which replaces the target on commit().
// A file that is never committed (an error, an exception, a signal) is
// removed, and an older target stays as it was.
//
// Every target passes the run's file rule (run_files.h): a target that is
// an input of the run is refused, at open() and again at commit(), so an
// input read in between (an include file) is kept as well. A target that is
// not a regular file (a character device, a FIFO) is written straight
// through: it is never renamed over or removed.
//
// A regular target that is write-protected for the caller (its permission
// bits, run_files.h) is refused with EACCES; one that is replaced passes its
// permission bits (and, where the caller may set them, its owners) on to the
// new file.
//
// The stream keeps the errno of its first failed write (a full disk, a file
// too large), so the reason reaches the message even when the failure
// surfaced in a later call or only when the buffer was flushed.

#include <cstdio>
#include <string>

namespace platform {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file for `target` (or opens a special target);
  // false (errno set) when the directory cannot take it, the target is
  // write-protected (EACCES) or the target is an input of the run
  // (refused() then tells).
  bool open(const std::string& target);

  // The stream to write to; null before a successful open().
  std::FILE* stream() const { return file_; }

  // Flushes, closes and renames the temporary file over the target. False
  // when any write failed (errno is then that of the first failed write),
  // the target has become an input of the run or the rename failed; the
  // target is then untouched.
  bool commit();

  // The errno of the stream's first failed write, 0 while none failed.
  int write_error() const { return write_error_; }

  // Throws the temporary file away.
  void discard();

  // Whether the last open() or commit() failed because the target is an
  // input of the run.
  bool refused() const { return refused_; }

  const std::string& target() const { return target_; }

 private:
  // Opens the stream over `fd`, which it then owns; false (errno set,
  // `fd` still the caller's) when it cannot.
  bool open_stream(int fd);

  std::FILE* file_ = nullptr;
  int write_error_ = 0;
  std::string target_;
  std::string temp_;
  bool through_ = false;  // writing the target itself (a device or FIFO)
  bool refused_ = false;
};

// Writes `size` bytes to `target` through an AtomicFile.
bool write_file_atomically(const std::string& target, const void* data, size_t size);

}  // namespace platform
