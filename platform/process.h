#pragma once
// Starting a child program and waiting for it.

#include <string>
#include <vector>

namespace platform {

// Starts `program` (a path; no PATH search and no shell) with the argument
// vector `argv` (argv[0] included, passed as given, no quoting added) and
// waits for it. Gives the child's exit status (0..255; 128 + signal number
// when a signal ended it), or -1 with errno set to one of ENOENT, E2BIG,
// ENOEXEC, ENOMEM or EINVAL when the program could not be started.
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXCPU that reach this program
// while the child runs are sent on to the child (unless this program
// ignores them). When the child ends through such a signal, this program
// then takes the same signal after the wait, with its own handlers in force
// again (so its clean-up runs and it ends as the child did); otherwise the
// status is returned. A child ended by any other signal (or by one of these
// that was not sent on) is reported with report_child_signal.
int spawn_wait(const std::string& program, const std::vector<std::string>& argv);

// Writes "Error: program 'PROGRAM' stopped by signal SIGNAME (description)"
// and a line end to standard output: a child the program started ended
// through a signal without a word of its own.
void report_child_signal(const std::string& program, int sig);

// Writes "Error executing PROGRAM.  " and the text for a failed start's
// error code to standard output, as the compiler shell and the compiler
// programs report a child that could not be started.
void report_spawn_failure(const std::string& program, int error_code);

// The text for a failed start's error code (line end included).
std::string spawn_error_text(int error_code);

}  // namespace platform
