#pragma once
// Files that must not outlive the program: a file registered here is removed
// (or, for an output being put in place, put back as it was) when the
// program is stopped by a signal it can catch (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGXCPU from a limit on CPU time, SIGPIPE from writing to a
// closed pipe such as `| head`, and SIGABRT from abort()) or ends through
// exit() while the file is still registered. Afterwards the signal takes its
// default course.
//
// The registry grows without bound (a library of thousands of members holds
// a temporary file per member until all are whole). It is only changed in a
// step (CleanupSignalsHeld): the stop signals are held back in the thread
// that takes the step, and one thread at a time takes steps. The handler,
// which only reads the registry and calls unlinkat(), renameat(), fstatat()
// and ftruncate(), waits, in whichever thread the signal reaches, for a step
// another thread is taking to end and then lets no other begin, so it never
// meets the registry or an output half changed.
//
// The handlers go in at the program's first step (before its first
// temporary file is made). A signal that was ignored then stays ignored, and
// one that already had a handler keeps it.

#include <signal.h>

namespace platform {

// The signals that stop a program with clean-up, SIGABRT aside.
extern const int kStopSignals[6];

// Holds back the stop signals in the calling thread for as long as it lives,
// and nothing more. A thread that waits for work another thread does (the
// compile on a large stack) holds them back, so that a signal sent to the
// program is taken by the thread doing the work, between its steps.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  // The calling thread's mask from before: what a thread started under this
  // object, which inherits the held mask, sets back.
  const sigset_t& before() const { return saved_; }

 private:
  sigset_t saved_;
};

// A step (a temporary file made and registered, an output renamed into
// place and its older file registered for putting back) taken while this
// lives is whole or not begun when a signal is handled, whichever thread
// takes the signal: the stop signals are held back in this thread, and
// steps of other threads wait for this one. Steps of one thread may nest.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  StopSignalsBlocked blocked_;
};

// An entry of the registry, -1 for none.
using CleanupHandle = long;

// A temporary file `name` in the directory open as `dirfd` (AT_FDCWD for a
// name relative to the working directory): removed when the program is
// stopped. The descriptor must stay open while the entry exists.
CleanupHandle register_temp_file_at(int dirfd, const char* name);

// An output `place` in the directory `dirfd` that a run has just put in
// place: when the program is stopped the older file, kept under the second
// name `backup` in the same directory, is renamed back over it, or, with
// `backup` null (there was no older file), the new file is removed.
CleanupHandle register_replaced_output(int dirfd, const char* place, const char* backup);

// Takes an entry out of the registry (its file was renamed or removed).
void unregister_cleanup(CleanupHandle handle);

// Registers `path` (copied), relative to the working directory. Always true:
// the registry is never full.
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
