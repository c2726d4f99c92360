#pragma once
// Temporary files that must not outlive the program: a file registered here
// is removed when the program is stopped by a signal it can catch (SIGINT,
// SIGTERM, SIGHUP) or ends through exit() while the file is still
// registered. The signal handler only calls unlink(), so it is safe at any
// point of the program; afterwards the signal takes its default course.
//
// A signal that was ignored when the first file was registered stays
// ignored, and one that already had a handler keeps it.

namespace platform {

// Registers `path` (copied). False when the registry is full; the file is
// then simply not cleaned up.
bool register_temp_file(const char* path);

// Takes `path` out of the registry (the file was renamed or removed).
void unregister_temp_file(const char* path);

}  // namespace platform
