/*
 * Keeps the settings as the raw text lines and scans them again for each lookup; there is no
 * parsed table that could drift from the text. The constructor fills the line list and picks the
 * line ending, get() and set() both go from findSection() to findKey(), and save() writes the list
 * out. Edits stay in memory until save() is called, and a load that failed bars save() for the
 * object's whole life. The free functions at the end find the per-user directory and wrap a load
 * with one read or one write.
 */
#include "platform/settings_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/atomic_file.h"
#include "platform/path.h"

namespace platform {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  // With nothing but blanks, b is npos and substr() would throw out_of_range.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only ASCII letters are folded, whatever the locale; other bytes, such as those of accented
    // UTF-8 letters, must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The section name of a heading line, or false when the line is no heading.
bool heading_name(const std::string& line, std::string& name) {
  std::string t = trim(line);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  // Text after the bracket is dropped: "[ Main ] x" has close at 7, so six characters from index 1
  // give "Main". Without a closing bracket the rest of the line is the name.
  name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

bool is_comment(const std::string& line) {
  std::string t = trim(line);
  return !t.empty() && (t[0] == ';' || t[0] == '#');
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {
  // A missing file leaves unreadable_ false, so save() may create it.
  if (!file_exists(path_)) return;
  std::ifstream in(path_, std::ios::binary);
  std::string text;
  if (is_regular_file(path_) && in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!is_regular_file(path_) || !in || in.bad()) {
    // Saving over a file whose lines we never saw would lose them.
    unreadable_ = true;
    return;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // One line ending in CR LF is enough for save() to end every line that way.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      eol_ = "\r\n";
    }
    lines_.push_back(line);
    // Needed for a last line without a line feed: npos + 1 wraps to 0 and the loop would start
    // over.
    if (end == std::string::npos) break;
    pos = end + 1;
  }
}

int SettingsFile::findSection(const std::string& section) const {
  std::string name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (heading_name(lines_[i], name) && same_name(name, trim(section))) return static_cast<int>(i);
  return -1;
}

int SettingsFile::sectionEnd(int heading) const {
  std::string name;
  size_t i = static_cast<size_t>(heading) + 1;
  while (i < lines_.size() && !heading_name(lines_[i], name)) ++i;
  return static_cast<int>(i);
}

// The search starts below the heading, so keys above the first heading are never found.
int SettingsFile::findKey(int heading, const std::string& key) const {
  int end = sectionEnd(heading);
  for (int i = heading + 1; i < end; ++i) {
    const std::string& line = lines_[static_cast<size_t>(i)];
    if (is_comment(line)) continue;
    // The first '=' parts name and value: "a=b=c" is key "a" with value "b=c".
    size_t eq = line.find('=');
    if (eq != std::string::npos && same_name(trim(line.substr(0, eq)), trim(key))) return i;
  }
  return -1;
}

std::string SettingsFile::get(const std::string& section, const std::string& key, const std::string& fallback) const {
  int heading = findSection(section);
  if (heading < 0) return fallback;
  int at = findKey(heading, key);
  if (at < 0) return fallback;
  const std::string& line = lines_[static_cast<size_t>(at)];
  return trim(line.substr(line.find('=') + 1));
}

bool SettingsFile::set(const std::string& section, const std::string& key, const std::string& value) {
  std::string s = trim(section), k = trim(key);
  // All checks come before the first change to lines_. The emptiness test also has to precede the
  // k[0] tests. A key starting with '[', ';' or '#' would read back as a heading or comment.
  if (s.empty() || k.empty() || has_line_break(section) || has_line_break(key) || has_line_break(value) ||
      s.find(']') != std::string::npos || k.find('=') != std::string::npos || k[0] == '[' || k[0] == ';' ||
      k[0] == '#')
    return false;
  std::string line = k + "=" + value;
  int heading = findSection(s);
  if (heading < 0) {
    lines_.push_back("[" + s + "]");
    lines_.push_back(line);
    return true;
  }
  int at = findKey(heading, k);
  if (at >= 0) {
    // The whole line is replaced, so the key takes the caller's spelling and blanks around '=' go.
    lines_[static_cast<size_t>(at)] = line;
    return true;
  }
  // A new key goes after the section's last line that is not blank, so the
  // blank lines that part sections stay where they were.
  int end = sectionEnd(heading);
  while (end > heading + 1 && trim(lines_[static_cast<size_t>(end - 1)]).empty()) --end;
  // With the heading at 0, a key at 1, a blank at 2 and the next heading at 3, end drops from 3 to
  // 2 and the blank moves to 3.
  lines_.insert(lines_.begin() + end, line);
  return true;
}

bool SettingsFile::save() const {
  if (unreadable_) return false;
  std::string dir = split_path(path_).dir;
  if (!dir.empty() && !make_directories(dir, 0700)) return false;
  AtomicFile out;
  if (!out.open(path_)) return false;
  // Every line gets an ending, even a last one that had none when read; a short write returns
  // before commit().
  for (const std::string& line : lines_) {
    if (std::fwrite(line.data(), 1, line.size(), out.stream()) != line.size() ||
        std::fwrite(eol_.data(), 1, eol_.size(), out.stream()) != eol_.size())
      return false;
  }
  return out.commit();
}

std::string user_settings_dir(const std::string& application) {
  auto absolute = [](const char* v) { return v != nullptr && v[0] == '/'; };
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (absolute(config)) return join_path(config, application);
  const char* home = std::getenv("HOME");
  if (!absolute(home)) {
    const struct passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  // The user database's directory must pass the same test, as it may be null or relative.
  if (!absolute(home)) return "";
  return join_path(join_path(home, ".config"), application);
}

std::string read_setting(const std::string& path, const std::string& section, const std::string& key,
                         const std::string& fallback) {
  return SettingsFile(path).get(section, key, fallback);
}

bool write_setting(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
  SettingsFile file(path);
  // A refused set() short-circuits, so the file is not rewritten.
  return file.set(section, key, value) && file.save();
}

}  // namespace platform
