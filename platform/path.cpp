/*
 * Takes path names apart, puts them together and asks the file system about them. The splitting
 * and joining functions work on text alone and accept both slash and backslash, while the
 * directory making and the search that ignores case cut at a slash only. Failures come back as
 * false, an empty result or a fallback such as ".", not as an error text.
 */
#include "platform/path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string executable_dir() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n > 0) {
    // readlink writes no terminator, so the count it returns is the only mark of where the path
    // ends.
    buf.resize(static_cast<size_t>(n));
  } else {
    // Without /proc, the name the kernel was given to execute: a path that the
    // exec itself resolved, relative to the directory we were started in.
    const char* execfn = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (execfn == nullptr || *execfn == '\0') return current_dir();
    buf = full_path(execfn);
  }
  size_t slash = buf.find_last_of('/');
  if (slash == std::string::npos) return current_dir();
  // A program directly under the root, such as "/prog", would otherwise give an empty directory.
  if (slash == 0) return "/";
  return buf.substr(0, slash);
}

std::string current_dir() {
  std::string buf(PATH_MAX, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// Works on the text alone: links are not resolved and the file need not exist. In "/w",
// "a/../b\c/" becomes "/w/b/c/": "a" is pushed and popped again, and the last separator is put
// back at the end. An empty name gives the current directory.
std::string full_path(const std::string& name) {
  std::string joined;
  if (!name.empty() && is_separator(name[0])) {
    joined = name;
  } else {
    joined = current_dir() + "/" + name;
  }
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // At the root there is nothing to pop, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : joined) {
    if (is_separator(c)) {
      flush();
    } else {
      part.push_back(c);
    }
  }
  // The last component has no separator after it to trigger its flush.
  flush();
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  // A trailing separator on the input names a directory; keep it.
  if (!name.empty() && is_separator(name.back()) && out != "/") out += "/";
  return out;
}

// The directory keeps its separator and the extension its dot, so the three parts joined give the
// name back: "src/a.tar.gz" splits into "src/", "a.tar" and ".gz". A name like ".profile" is all
// extension with an empty base.
PathParts split_path(const std::string& name) {
  PathParts parts;
  size_t slash = std::string::npos;
  for (size_t i = name.size(); i > 0; --i) {
    if (is_separator(name[i - 1])) {
      slash = i - 1;
      break;
    }
  }
  std::string file;
  if (slash == std::string::npos) {
    file = name;
  } else {
    parts.dir = name.substr(0, slash + 1);
    file = name.substr(slash + 1);
  }
  // Searched in the last component only, so the dot in "v1.2/readme" starts no extension.
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos) {
    parts.base = file;
  } else {
    parts.base = file.substr(0, dot);
    parts.ext = file.substr(dot);
  }
  return parts;
}

std::string make_path(const std::string& dir, const std::string& base, const std::string& ext) {
  std::string out = dir;
  // An empty directory gets no separator, which would turn a relative name into one under the
  // root.
  if (!out.empty() && !is_separator(out.back())) out += '/';
  out += base;
  if (!ext.empty()) {
    if (ext[0] != '.') out += '.';
    out += ext;
  }
  return out;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (!name.empty() && is_separator(name[0])) return name;
  if (is_separator(dir.back())) return dir + name;
  return dir + "/" + name;
}

std::string base_name(const std::string& name) {
  for (size_t i = name.size(); i > 0; --i) {
    if (is_separator(name[i - 1])) return name.substr(i);
  }
  return name;
}

bool file_exists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

// The second slash is required before the disk is asked, so "/tmp" does not count here even when
// it exists, while "/tmp/a" does if `exists` says so.
bool names_existing_file(const std::string& word, const std::function<bool(const std::string&)>& exists) {
  return word.size() >= 2 && word[0] == '/' && word.find('/', 1) != std::string::npos && exists(word);
}

// A lone "-" or "/" is an ordinary word. A leading dash decides at once, without a look for a file
// of that name.
bool is_switch_word(const std::string& word, const std::function<bool(const std::string&)>& exists) {
  if (word.size() < 2) return false;
  if (word[0] == '-') return true;
  return word[0] == '/' && !names_existing_file(word, exists);
}

bool make_directories(const std::string& dir, unsigned mode) {
  if (dir.empty()) return false;
  if (is_directory(dir)) return true;
  // Each component from the top; one that exists already is no failure.
  for (size_t p = dir.find_first_not_of('/'); p != std::string::npos && p <= dir.size();) {
    size_t end = dir.find('/', p);
    std::string part = dir.substr(0, end);
    // EEXIST also comes back when a plain file has the name; the final is_directory call catches
    // that for the last component.
    if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
    p = end + 1;
  }
  return is_directory(dir);
}

bool is_directory(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_readable(const std::string& name) { return !name.empty() && ::access(name.c_str(), R_OK) == 0; }

std::vector<std::string> list_directory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // readdir gives entries in no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Only the last component is matched without regard to case, and only for ASCII letters; the
// directory must be spelled exactly. Of several matches the first in byte order wins: "Makefile"
// finds "MAKEFILE" before "makefile" when no exact match exists.
std::string find_regular_file_any_case(const std::string& name) {
  if (is_regular_file(name)) return name;
  const size_t slash = name.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string last = name.substr(dir.size());
  if (last.empty()) return std::string();
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const std::string& entry : list_directory(dir)) {
    // The sizes must be compared first, since std::equal takes no end for `last` and would read
    // past it for a longer entry.
    const bool same = entry.size() == last.size() &&
                      std::equal(entry.begin(), entry.end(), last.begin(),
                                 [&](char a, char b) { return fold(a) == fold(b); });
    if (same && is_regular_file(dir + entry)) return dir + entry;
  }
  return std::string();
}

}  // namespace platform
