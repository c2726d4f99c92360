#pragma once
// A private temporary directory for the intermediate files of one run (the
// compiler's preprocessed text): made with mkdtemp under $TMPDIR (or /tmp),
// readable by the caller alone, and removed with everything in it when the
// object goes, when the program exits, or when a signal stops it.

#include <string>

namespace platform {

class PrivateDir {
 public:
  PrivateDir() = default;
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  // Makes the directory; false (errno set) when it cannot be made.
  bool create();

  // Where create() makes the directory: $TMPDIR when it is set and not
  // empty, else /tmp; and whether it came from TMPDIR. For the message of
  // a directory that cannot be made.
  static std::string parent();
  static bool parent_from_environment();

  // The full name of `file` inside the directory, registered so that a
  // signal or an early exit removes it as well.
  std::string file(const std::string& name);

  // Removes the directory and the files in it.
  void remove();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace platform
