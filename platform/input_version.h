#pragma once
// One version of every file a run reads. A program that opens a file more
// than once in a run (the assembler's two passes, a header included twice)
// or reads it over a while must not mix two versions of it: an editor that
// saves by renaming a new file onto the name, or a write into the file,
// while the run reads it would give outputs made from both. The first open
// of a name in a run records the version it found (device, inode, size and
// time of the last change); every later open of that name, and the end of
// each read, must find the same one.

#include <string>

namespace platform {

// Checks the file open as `fd`, read under `name`, against the version this
// run recorded for that name, recording it at the first call for the name.
// False when the name now holds another version, or the file changed since
// it was recorded; true also when the file cannot be examined (nothing can
// be compared).
bool same_input_version(const std::string& name, int fd);

// The text that tells that `name` changed while the run read it.
std::string input_changed_text(const std::string& description, const std::string& name);

// Forgets every version recorded: for a program that makes several runs.
void forget_input_versions();

}  // namespace platform
