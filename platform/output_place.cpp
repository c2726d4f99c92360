#include "platform/output_place.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string directory_of(const std::string& target) {
  size_t cut = target.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return target.substr(0, cut);
}

}  // namespace

bool output_can_be_created(const std::string& target) {
  if (target.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) return true;
  } else if (errno != ENOENT) {
    return false;  // ENOTDIR, ELOOP, EACCES: no file can be made there
  }
  // The file is made (and later renamed) in its directory.
  const std::string dir = directory_of(target);
  struct stat dst {};
  if (::stat(dir.c_str(), &dst) != 0) return false;
  if (!S_ISDIR(dst.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
