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
// replaced (or created, when the link dangles) and the link stays. A chain
// of links that never ends (a loop) is refused with ELOOP.
//
// The target's name is resolved once, at open(), into the directory the
// file lands in (held open) and its name there; the temporary file is made
// in that directory under a name that fits wherever the target's name fits
// (a long name is shortened before the random part), and every later step
// works relative to the directory, so a target whose whole path is as long
// as the system allows is written as any other.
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
#include <memory>
#include <string>
#include <vector>

#include "platform/temp_cleanup.h"

namespace platform {

// A directory that outputs are written in, held open while any of its
// temporary or older files is registered for clean-up.
struct OutputDir;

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
  std::shared_ptr<OutputDir> dir_;  // where the file lands
  std::string place_;  // its name in dir_: the target's, or where its links lead
  std::string temp_;   // the temporary file's name in dir_
  CleanupHandle temp_handle_ = -1;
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
    std::shared_ptr<OutputDir> dir;
    std::string temp;  // names in dir
    std::string place;  // renamed over: the target, or where its links lead
    CleanupHandle temp_handle = -1;
    std::string target;
  };
  void end();

  std::vector<Held> held_;
  OutputBatch* outer_ = nullptr;
  bool active_ = true;
  std::string failed_target_;
  bool failed_refused_ = false;
  int error_ = 0;
};

// The older files of a run's outputs, kept until the run ends: for a run
// that changes its outputs one by one as it goes (the compiler's error file
// is replaced by its preprocessor and then appended to, its object removed
// before parsing and written at the end), so that a signal that stops the
// program part-way puts every output back as it was before the run. While
// kept, an older file has a second name (a hard link) beside it; a name
// that had no file gets whatever the run made there removed.
class OlderOutputs {
 public:
  OlderOutputs() = default;
  ~OlderOutputs() { release(); }
  OlderOutputs(const OlderOutputs&) = delete;
  OlderOutputs& operator=(const OlderOutputs&) = delete;

  // Keeps the file that `name` is now (where its links lead). A name that
  // is not a regular file or missing (a device, a directory, a loop of
  // links), or whose file cannot get a second name, is left to the run.
  void keep(const std::string& name);

  // The run has ended: the second names go, and a stop no longer changes
  // the outputs.
  void release();

 private:
  struct Kept {
    std::shared_ptr<OutputDir> dir;
    std::string backup;  // empty when there was no file
    CleanupHandle handle = -1;
  };
  std::vector<Kept> kept_;
};

// Writes `size` bytes to `target` through an AtomicFile.
bool write_file_atomically(const std::string& target, const void* data, size_t size);

// `message` with the system's reason for `error` appended: "Could not write
// file 'x'." becomes "Could not write file 'x': No space left on device.";
// an `error` of 0 stands for a write that failed without a reason (EIO).
std::string with_reason(const std::string& message, int error);

}  // namespace platform
