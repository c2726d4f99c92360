/*
 * Runs the front_dump program on a source text and gives the tests helpers for reading what it
 * prints. run_dump() produces the output, compact_tree() folds its tree lines into one nested
 * string, and lines_with() and count_of() search it. They keep no state between calls.
 */
#include "front_support.h"

#include <sstream>

namespace fronttest {

Dump run_dump(const std::string& dir, const std::string& source,
              const std::vector<std::string>& flags) {
  // The file name is fixed, so a second run in the same directory overwrites the first source.
  zvtest::write_file(dir + "/t.c", source);
  std::vector<std::string> args = flags;
  args.push_back("t.c");
  zvtest::RunResult r = zvtest::run(FRONT_DUMP, args, dir);
  return Dump{r.status, r.out, r.err};
}

namespace {

// Tree lines begin with "%10s:%4ld: " (17 characters) and four blanks per
// level; everything else in the output is skipped.
bool s_tree_line(const std::string& line, int& depth, std::string& name) {
  // The length check comes first so that the fixed columns can be read.
  if (line.size() < 18 || line[10] != ':' || line[15] != ':' || line[16] != ' ') return false;
  std::size_t at = 17;
  std::size_t blanks = 0;
  while (at + blanks < line.size() && line[at + blanks] == ' ') ++blanks;
  name = line.substr(at + blanks);
  if (name.rfind("H_", 0) == 0) name = name.substr(2);
  depth = static_cast<int>(blanks / 4);
  return true;
}

}  // namespace

std::string compact_tree(const std::string& dump) {
  std::istringstream in(dump);
  std::string line;
  std::string text;
  std::vector<int> open;  // depths whose node still has its '(' open
  // -1 means no node yet, so the first one gets neither a parenthesis nor a comma.
  int previous = -1;
  while (std::getline(in, line)) {
    int depth;
    std::string name;
    if (!s_tree_line(line, depth, name)) continue;
    // Depths 0, 1, 1, 2, 2 for DECL, IDENT, ADD, IDENT, IDENT give "DECL(IDENT,ADD(IDENT,IDENT))".
    if (depth > previous && previous >= 0) {
      text += '(';
      open.push_back(previous);
    } else if (previous >= 0) {
      // Closes nodes at the new depth or deeper; the parent stays open, so a sibling only adds a
      // comma.
      while (!open.empty() && open.back() >= depth) {
        text += ')';
        open.pop_back();
      }
      text += ',';
    }
    text += name;
    previous = depth;
  }
  while (!open.empty()) {
    text += ')';
    open.pop_back();
  }
  return text;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> found;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(needle) != std::string::npos) found.push_back(line);
  }
  return found;
}

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  // Advancing by one also counts overlapping matches.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A nonzero status can still pass, because it carries the error count.
bool ended_cleanly(const Dump& dump) {
  return dump.status >= 0 && dump.status < 128 &&
         dump.err.find("Sanitizer") == std::string::npos &&
         dump.err.find("runtime error") == std::string::npos;
}

}  // namespace fronttest
