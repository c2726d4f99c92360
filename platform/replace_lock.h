#pragma once
// A file that runs update by reading it, changing it in memory and renaming
// a new file onto its name (a library): two such runs at once would each
// start from the same file, and the second rename would lose the first
// run's change. Each run that changes the file holds it from the read to
// the rename. The lock is an advisory one on the file itself; since the
// rename puts another file under the name, a run that waited for the lock
// looks again and locks the file the name now holds. Runs that only read
// take no lock: the rename shows them the older file or the newer one,
// each whole.

#include <string>

namespace platform {

class ReplaceLock {
 public:
  ReplaceLock() = default;
  ReplaceLock(const ReplaceLock&) = delete;
  ReplaceLock& operator=(const ReplaceLock&) = delete;
  ~ReplaceLock();

  // Waits until this run holds the file `name` now names. True when it
  // does, and also when there is no such file (nothing to lose; the run
  // that makes it renames it into place whole); false with the system's
  // reason in error() when the file cannot be opened or locked.
  bool lock(const std::string& name);
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace platform
