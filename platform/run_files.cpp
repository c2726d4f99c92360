#include "platform/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <compare>
#include <map>
#include <set>
#include <vector>

#include "platform/path.h"

namespace platform {

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileId&) const = default;
};

// Sets, not lists: a run may read or write tens of thousands of files (a
// library's members extracted, objects linked), each checked against all.
std::set<FileId> inputs;
std::set<std::string> outputs;  // full paths of the names claimed
std::map<std::string, unsigned> output_modes;  // permission bits of claimed outputs that existed
// Where each claimed output lands once links are followed, and the full
// path it was claimed under.
std::map<std::string, std::string> resolved_outputs;

bool identify(const std::string& name, FileId& id, struct stat& st) {
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  return true;
}

bool is_input(const FileId& id) { return inputs.count(id) != 0; }

}  // namespace

void note_input_file(const std::string& name) {
  FileId id{};
  struct stat st {};
  if (identify(name, id, st)) inputs.insert(id);
}

void note_standard_input() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const FileId id{st.st_dev, st.st_ino};
  inputs.insert(id);
}

void release_input_file(const std::string& name) {
  FileId id{};
  struct stat st {};
  if (identify(name, id, st)) inputs.erase(id);
}

bool is_input_file(const std::string& name) {
  FileId id{};
  struct stat st {};
  return identify(name, id, st) && is_input(id);
}

OutputTarget claim_output_file(const std::string& name) {
  FileId id{};
  struct stat st {};
  const bool exists = identify(name, id, st);
  if (exists && is_input(id)) return OutputTarget::input;
  const std::string full = full_path(name);
  if (!exists || S_ISREG(st.st_mode)) {
    const auto [place, added] = resolved_outputs.emplace(resolved_output_path(name), full);
    if (!added && place->second != full) return OutputTarget::other_output;
  }
  outputs.insert(full);
  if (exists && S_ISREG(st.st_mode)) output_modes.emplace(full, st.st_mode & 0777);
  // A directory is left to fail as an output the usual way.
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return OutputTarget::special;
  return OutputTarget::file;
}

bool remove_output_file(const std::string& name) {
  if (outputs.count(full_path(name)) == 0) return false;
  FileId id{};
  struct stat st {};
  if (!identify(name, id, st) || !S_ISREG(st.st_mode) || is_input(id)) return false;
  if (is_write_protected(name)) return false;
  // A name that is a symbolic link stays: the file goes where it leads, as
  // a new file would be written there.
  struct stat link {};
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    return ::unlink(resolved_output_path(name).c_str()) == 0;
  return ::unlink(name.c_str()) == 0;
}

bool is_write_protected(const std::string& name) {
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
  mode_t write_bit = S_IWOTH;
  if (st.st_uid == ::geteuid()) {
    write_bit = S_IWUSR;
  } else if (st.st_gid == ::getegid()) {
    write_bit = S_IWGRP;
  } else {
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, groups.data()) == count &&
        std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
      write_bit = S_IWGRP;
  }
  return (st.st_mode & write_bit) == 0;
}

std::string resolved_output_path(const std::string& name) {
  std::string current = name;
  std::replace(current.begin(), current.end(), '\\', '/');
  // Bounded as the system bounds a chain of links; a longer chain (a loop)
  // is compared by its spelling.
  for (int hops = 0; hops < 40; ++hops) {
    const size_t slash = current.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : current.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? current : current.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
      dir = current;
    }
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) return full_path(current);
    std::string resolved = real;
    std::free(real);
    if (dir == current) return resolved;
    if (resolved != "/") resolved += '/';
    resolved += last;
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return resolved;
    // A link, possibly dangling: the file is its target's, which may not
    // exist yet and may be a link again.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(resolved.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return resolved;
    target.resize(static_cast<size_t>(n));
    current = target[0] == '/' ? target : resolved.substr(0, resolved.find_last_of('/') + 1) + target;
  }
  return full_path(name);
}

bool same_output_file(const std::string& a, const std::string& b) {
  FileId ida{}, idb{};
  struct stat sta {}, stb {};
  const bool a_exists = identify(a, ida, sta);
  const bool b_exists = identify(b, idb, stb);
  if ((a_exists && !S_ISREG(sta.st_mode)) || (b_exists && !S_ISREG(stb.st_mode))) return false;
  return full_path(a) == full_path(b) || (a_exists && b_exists && ida == idb) ||
         resolved_output_path(a) == resolved_output_path(b);
}

bool claimed_output_mode(const std::string& name, unsigned& mode) {
  const auto found = output_modes.find(full_path(name));
  if (found == output_modes.end()) return false;
  mode = found->second;
  return true;
}

void forget_run_files() {
  inputs.clear();
  outputs.clear();
  output_modes.clear();
  resolved_outputs.clear();
}

}  // namespace platform
