#pragma once
// Temporary files that must not outlive the program: a file registered here
// is removed when the program is stopped by a signal it can catch (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE from writing to a closed pipe such as `| head`,
// and SIGABRT from abort()) or ends through exit() while the
// file is still registered. The signal handler only calls unlink(), stat()
// and rmdir(), so it is safe at any point of the program; afterwards the
// signal takes its default course.
//
// A signal that was ignored when the first name was registered stays
// ignored, and one that already had a handler keeps it.

namespace platform {

// Registers `path` (copied). False when the registry is full; the file is
// then simply not cleaned up.
bool register_temp_file(const char* path);

// Takes `path` out of the registry (the file was renamed or removed).
void unregister_temp_file(const char* path);

// An output that a run fills as it goes (an error file opened for
// appending): when the program ends early it is removed if it is then an
// empty regular file, since an empty file only says that the run never got
// to write into it.
bool register_empty_output(const char* path);
void unregister_empty_output(const char* path);

// An output that the run appends to in place (the compiler's error file
// after the preprocessor's diagnostics): when a signal stops the program the
// open file `fd` is cut back to `size` bytes, so no half of the run's part
// is left; a file that is then empty goes as an empty output does. One such
// file at a time; an abort() leaves it as it is, for the user to see.
void hold_appended_output(int fd, long size);
void release_appended_output();

// A private temporary directory: removed (when empty) after the registered
// files, so a directory that held only temporary files goes with them.
bool register_temp_dir(const char* path);
void unregister_temp_dir(const char* path);

// Makes a write past the file-size limit (a shell's `ulimit -f`) fail with
// EFBIG instead of ending the program by SIGXFSZ: the program then reports
// the file and the reason, removes its temporary file and keeps the older
// output, as for a full disk. Called first thing in every program's main;
// the programs the compiler shell starts call it in their own.
void ignore_file_size_signal();

}  // namespace platform
