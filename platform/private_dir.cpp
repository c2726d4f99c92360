/*
 * Keeps at most one temporary directory per object, an empty path_ meaning that there is none.
 * create() must succeed before file() gives a usable name, and the destructor and a repeated
 * create() both clear up through remove().
 */
#include "platform/private_dir.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/temp_cleanup.h"

namespace platform {

PrivateDir::~PrivateDir() { remove(); }

bool PrivateDir::parent_from_environment() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0';
}

std::string PrivateDir::parent() { return parent_from_environment() ? std::getenv("TMPDIR") : "/tmp"; }

bool PrivateDir::create() {
  remove();
  std::string pattern = parent();
  // parent() never gives an empty string, so back() is valid here; "/tmp" becomes
  // "/tmp/zv.XXXXXX".
  if (pattern.back() != '/') pattern += '/';
  pattern += "zv.XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name; on failure path_
  // stays empty.
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  path_ = pattern;
  register_temp_dir(path_.c_str());
  return true;
}

std::string PrivateDir::file(const std::string& name) {
  std::string full = path_ + "/" + name;
  register_temp_file(full.c_str());
  return full;
}

void PrivateDir::remove() {
  if (path_.empty()) return;
  // Everything in the directory belongs to this run: the registered files
  // and whatever a child left there (a child killed outright keeps its
  // unfinished temporary file).
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(path_ + "/" + name);
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    ::unlink(name.c_str());
    // Unregistered only after the unlink, so a signal in between still finds the name registered.
    unregister_temp_file(name.c_str());
  }
  ::rmdir(path_.c_str());
  unregister_temp_dir(path_.c_str());
  path_.clear();
}

}  // namespace platform
