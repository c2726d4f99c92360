#include "platform/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/path.h"

namespace platform {

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

std::vector<FileId> inputs;
std::vector<std::string> outputs;  // full paths of the names claimed

bool identify(const std::string& name, FileId& id, struct stat& st) {
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  return true;
}

bool is_input(const FileId& id) { return std::find(inputs.begin(), inputs.end(), id) != inputs.end(); }

}  // namespace

void note_input_file(const std::string& name) {
  FileId id{};
  struct stat st {};
  if (identify(name, id, st) && !is_input(id)) inputs.push_back(id);
}

void release_input_file(const std::string& name) {
  FileId id{};
  struct stat st {};
  if (identify(name, id, st)) inputs.erase(std::remove(inputs.begin(), inputs.end(), id), inputs.end());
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
  if (std::find(outputs.begin(), outputs.end(), full) == outputs.end()) outputs.push_back(full);
  // A directory is left to fail as an output the usual way.
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return OutputTarget::special;
  return OutputTarget::file;
}

bool remove_output_file(const std::string& name) {
  if (std::find(outputs.begin(), outputs.end(), full_path(name)) == outputs.end()) return false;
  FileId id{};
  struct stat st {};
  if (!identify(name, id, st) || !S_ISREG(st.st_mode) || is_input(id)) return false;
  return ::unlink(name.c_str()) == 0;
}

void forget_run_files() {
  inputs.clear();
  outputs.clear();
}

}  // namespace platform
