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
// A target that is a symbolic link is followed: the file it leads to is
// replaced (or created, when the link dangles) and the link stays.
//
// A regular target that is write-protected for the caller (its permission
// bits, run_files.h) is refused with EACCES; one that is replaced passes its
// permission bits (and, where the caller may set them, its owners) on to the
// new file.
//
// The stream keeps the errno of its first failed write (a full disk, a file
// too large), so the reason reaches the message even when the failure
// surfaced in a later call or only when the buffer was flushed.
//
// A run with several outputs puts none of them in place before all are
// written: either each file is finish()ed first and committed after the
// last one was finished, or an OutputBatch holds back every commit() made
// while it exists and puts the files in place together at its own commit().

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file for `target` (or opens a special target);
  // false (errno set) when the directory cannot take it, the target is a
  // directory (EISDIR) or write-protected (EACCES), or the target is an
  // input of the run (refused() then tells).
  bool open(const std::string& target);

  // The stream to write to; null before a successful open().
  std::FILE* stream() const { return file_; }

  // Flushes and closes the stream: the file is then whole, but not yet in
  // place. False when any write failed (errno is then that of the first
  // failed write) or the target has become an input of the run; the
  // temporary file is then thrown away and the target is untouched.
  bool finish();

  // Finishes the file (when that was not done) and renames the temporary
  // file over the target; while an OutputBatch exists, the batch takes the
  // finished file and renames it at its own commit(). False as finish(), or
  // when the rename failed (errno set); the target is then untouched.
  bool commit();

  // The errno of the stream's first failed write, 0 while none failed.
  int write_error() const { return write_error_; }

  // Why the last open(), finish() or commit() failed: the errno of the
  // first failed write, else that of the step that failed; 0 when none did.
  int error() const { return error_; }

  // Throws the temporary file away.
  void discard();

  // Whether the last open() or commit() failed because the target is an
  // input of the run.
  bool refused() const { return refused_; }

  const std::string& target() const { return target_; }

 private:
  bool open_target(const std::string& target);

  // Opens the stream over `fd`, which it then owns; false (errno set,
  // `fd` still the caller's) when it cannot.
  bool open_stream(int fd);

  // Records `error` as the reason of a failed step and returns false.
  bool fail(int error);

  std::FILE* file_ = nullptr;
  int write_error_ = 0;
  int error_ = 0;
  bool finished_ = false;  // whole, closed, and waiting for its rename
  std::string target_;
  std::string place_;  // the target, or where it leads when it is a symbolic link
  std::string temp_;
  bool through_ = false;  // writing the target itself (a device or FIFO)
  bool refused_ = false;
};

// The outputs of one run, put in place together. While a batch exists,
// AtomicFile::commit() finishes the file and hands it over to the batch
// instead of renaming it; commit() then renames every file it holds, in the
// order they were handed over, and a batch that is discarded or destroyed
// without a commit throws them all away, so an older target stays as it
// was. Batches nest: a commit goes to the innermost one.
class OutputBatch {
 public:
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  // Renames every file held over its target and ends the batch. False when
  // a target has become an input of the run (failed_refused()) or a rename
  // failed (error() tells why); the files not yet renamed are then thrown
  // away, and failed_target() names the first that was not put in place.
  bool commit();

  // Throws every file held away and ends the batch.
  void discard();

  // Whether the batch still takes commits.
  bool active() const { return active_; }

  const std::string& failed_target() const { return failed_target_; }
  bool failed_refused() const { return failed_refused_; }
  int error() const { return error_; }

 private:
  friend class AtomicFile;
  struct Held {
    std::string temp;
    std::string target;
    std::string place;  // renamed over: the target, or where its link leads
  };
  void end();

  std::vector<Held> held_;
  OutputBatch* outer_ = nullptr;
  bool active_ = true;
  std::string failed_target_;
  bool failed_refused_ = false;
  int error_ = 0;
};

// Writes `size` bytes to `target` through an AtomicFile.
bool write_file_atomically(const std::string& target, const void* data, size_t size);

// `message` with the system's reason for `error` appended: "Could not write
// file 'x'." becomes "Could not write file 'x': No space left on device.";
// an `error` of 0 stands for a write that failed without a reason (EIO).
std::string with_reason(const std::string& message, int error);

}  // namespace platform
