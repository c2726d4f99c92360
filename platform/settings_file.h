#pragma once
// Settings files: INI-style text of "[section]" headings and "key=value"
// lines. Section and key names compare without regard to letter case and
// without their surrounding blanks; the first section and the first key of
// a name count. Lines starting with ';' or '#' are comments.
//
// A SettingsFile holds the file's lines in memory: reading gives a default
// for a missing file, section or key; set() changes or adds a key and keeps
// every other line (comments, other sections and keys, their order and the
// file's line ending); save() replaces the whole file or leaves it as it was.

#include <string>
#include <vector>

namespace platform {

class SettingsFile {
 public:
  // Reads `path`; a file that is missing or cannot be read gives an empty
  // set of settings.
  explicit SettingsFile(std::string path);

  // The value of `key` in `section` (blanks around it removed), or
  // `fallback` when the section or the key is not there.
  std::string get(const std::string& section, const std::string& key, const std::string& fallback) const;

  // Sets `key` in `section`, adding the section at the end and the key at
  // the end of its section when they are missing. False, and nothing
  // changed, for a name or value that would break the file's lines: a line
  // break in any of them, an empty name, '=' in the key or ']' in the section.
  bool set(const std::string& section, const std::string& key, const std::string& value);

  // Writes the lines to the file through a temporary file beside it,
  // creating its directory first when that is missing (private to the user,
  // as settings folders are); false when the file could not be written (it
  // is then as it was), and for a file that is there but could not be read.
  bool save() const;

  const std::string& path() const { return path_; }

 private:
  // Index of the heading line of `section`, or -1.
  int findSection(const std::string& section) const;
  // Index of the line of `key` in the section whose heading is at `heading`, or -1.
  int findKey(int heading, const std::string& key) const;
  // Index one past the last line of the section whose heading is at `heading`.
  int sectionEnd(int heading) const;

  std::string path_;
  std::vector<std::string> lines_;  // as in the file, without their line endings
  std::string eol_ = "\n";         // CR LF when the file used it
  bool unreadable_ = false;        // the file is there but could not be read
};

// Where this user's settings of `application` live: "$XDG_CONFIG_HOME/
// application", or "~/.config/application" when XDG_CONFIG_HOME is unset,
// empty or not an absolute path (the home directory from HOME when that is
// absolute, else from the user database). Empty when no home is known.
std::string user_settings_dir(const std::string& application);

// One key read from a settings file, as the single-call form of get().
std::string read_setting(const std::string& path, const std::string& section, const std::string& key,
                         const std::string& fallback);

// One key written to a settings file: the file is read, the key set and the
// file saved whole. False when the value could not be set or saved.
bool write_setting(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace platform
