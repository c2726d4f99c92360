#pragma once
// Path and file services. Both '/' and '\\' separate directories on input;
// '/' is written. A name that starts with '/' is absolute.

#include <functional>
#include <string>
#include <vector>

namespace platform {

bool is_separator(char c);

// The directory that holds the running program, with no trailing separator.
std::string executable_dir();

// The current working directory.
std::string current_dir();

// The absolute, normalised form of `name` ("." and ".." folded, separators
// made '/'). Works for names that do not exist yet and resolves no links.
std::string full_path(const std::string& name);

// A name split into directory (with its trailing separator, or empty),
// base name and extension (with its dot, or empty).
struct PathParts {
  std::string dir;
  std::string base;
  std::string ext;
};
PathParts split_path(const std::string& name);

// Joins the parts again: a separator is added after a non-empty `dir` that
// lacks one, and a dot before a non-empty `ext` that lacks one.
std::string make_path(const std::string& dir, const std::string& base, const std::string& ext);

// Joins a directory and a relative name with one '/'.
std::string join_path(const std::string& dir, const std::string& name);

// The last component of `name` (after the last separator).
std::string base_name(const std::string& name);

bool file_exists(const std::string& name);

// On this host an absolute path starts with '/', as a switch does. A word
// that starts with '/' is taken as a file name only when it has a further
// '/' after its first character and `exists` finds it; a switch letter such
// as "/m" thus stays a switch whatever files the root directory holds.
// `exists` is asked only about such words (tests give their own root).
bool names_existing_file(const std::string& word,
                         const std::function<bool(const std::string&)>& exists = file_exists);

// Whether a command-line word is a switch of the programs whose switches
// start with '-' or '/': '-' or '/' and at least one more character, unless
// names_existing_file() takes the word as a file name.
bool is_switch_word(const std::string& word,
                    const std::function<bool(const std::string&)>& exists = file_exists);
bool is_directory(const std::string& name);

// Creates `dir` and every missing directory above it, each new one with
// `mode` (less the umask). True when `dir` is a directory afterwards.
bool make_directories(const std::string& dir, unsigned mode);

// True for an existing regular file (not a directory, device or pipe).
bool is_regular_file(const std::string& name);
bool is_readable(const std::string& name);

// The names in a directory, "." and ".." left out, sorted; empty when the
// directory cannot be read.
std::vector<std::string> list_directory(const std::string& dir);

// `name` when it is a regular file; else the regular file of its directory
// whose name differs from its last part only in the case of ASCII letters
// (the first such name in byte order); else empty. Finds here what a file
// system that ignores letter case finds.
std::string find_regular_file_any_case(const std::string& name);

}  // namespace platform
