#pragma once
// Output files that appear whole or not at all: the bytes go to a private
// temporary file beside the target, which replaces the target on commit().
// A file that is never committed (an error, an exception) is removed, and an
// older target stays as it was.

#include <cstdio>
#include <string>

namespace platform {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file for `target`; false (errno set) when the
  // directory cannot take it.
  bool open(const std::string& target);

  // The stream to write to; null before a successful open().
  std::FILE* stream() const { return file_; }

  // Flushes, closes and renames the temporary file over the target. False
  // when any write failed or the rename did; the target is then untouched.
  bool commit();

  // Throws the temporary file away.
  void discard();

  const std::string& target() const { return target_; }

 private:
  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temp_;
};

// Writes `size` bytes to `target` through an AtomicFile.
bool write_file_atomically(const std::string& target, const void* data, size_t size);

}  // namespace platform
