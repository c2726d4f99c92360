/*
 * Keeps one process-wide table of file identities keyed by name as spelled, so two spellings of
 * one file get separate entries.
 */
#include "platform/input_version.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>

namespace platform {

namespace {

struct FileVersion {
  dev_t device;
  ino_t inode;
  off_t size;
  int64_t changed_ns;  // the last change of the contents (mtime)

  bool operator==(const FileVersion&) const = default;
};

std::map<std::string, FileVersion> versions;

}  // namespace

bool same_input_version(const std::string& name, int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return true;
  const FileVersion now{info.st_dev, info.st_ino, info.st_size,
                        int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
  // emplace leaves an existing entry alone, so every later call compares with the first version
  // recorded, not with the latest one seen.
  const auto [at, added] = versions.emplace(name, now);
  return added || at->second == now;
}

std::string input_changed_text(const std::string& description, const std::string& name) {
  return description + " \"" + name + "\" changed while this run was reading it.";
}

void forget_input_versions() { versions.clear(); }

}  // namespace platform
