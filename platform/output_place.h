#pragma once
// Whether an output could be created under a name, asked when a program
// opens the output rather than when it puts the finished file in place: an
// output is written to a temporary file beside the target and renamed over
// it at the end, and a name that cannot take the file (a directory of that
// name) would otherwise fail only then, after the whole run.

#include <string>

namespace platform {

// True when a file named `target` can be created or replaced. False, with
// errno set, when a directory has the name (EISDIR), a part of its
// directory is missing or not a directory (ENOENT, ENOTDIR), or the
// directory cannot take a new file (EACCES, EROFS). An existing file that
// is not a regular file (a device, a FIFO) is written straight through and
// is accepted as it is.
bool output_can_be_created(const std::string& target);

}  // namespace platform
