#pragma once
// The reporter of numbered diagnostics, shared by the compiler programs and
// the preprocessor. Each shown diagnostic goes to standard output and to the
// error file, flushed at once; the counters drive exit codes and summaries.
//
// Messages come from message_table (errdefs.h); the class follows from the
// number: below 1000 fatal, below 2000 error, below 3000 warning, otherwise
// message. A fatal diagnostic, or any diagnostic once `maxerror` errors have
// been counted, abandons the run by throwing RunAbandoned, which the
// program's main catches to clean up and exit.

#include <exception>
#include <string>

// The current source position, owned by the program that links this module
// (kept by its scanner) and only read here. Every program and test that links
// the reporter defines both.
extern std::string yyfilename;
extern int yylineno;

// The warning level: a diagnostic of class c is shown when error_level >= c.
// Starts at 2.
extern int error_level;

// Counted errors (fatal and error classes together) that abandon the run.
inline constexpr int maxerror = 25;

enum message_class : unsigned {
  MESSAGE_CLASS_FATAL = 0,
  MESSAGE_CLASS_ERROR = 1,
  MESSAGE_CLASS_WARNING = 2,
  MESSAGE_CLASS_MESSAGE = 3,
};

// The class of a message number, and its word ("Fatal", "Error", "Warning",
// "Message").
message_class message_class_of(int number);
const char* message_class_word(message_class cls);

// Thrown by the reporter to abandon the run (fatal diagnostic or error limit).
// The diagnostic has been written completely before the throw.
class RunAbandoned : public std::exception {
 public:
  const char* what() const noexcept override { return "run abandoned"; }
};

// Opens the error file for appending; 0 when opened, 1 when not (errno then
// tells why; reporting goes on on standard output alone). A name that is an
// input of the run (platform/run_files.h) is not opened (EPERM).
int error_init(const std::string& filename);
// Starts a new error file: the diagnostics go to a temporary file beside
// `filename`, which replaces any older file of that name when the file is
// kept; an older file is removed when it is not. So a name that turns out to
// be an input of the run (an include file) is never lost. 0 when started, 1
// when not (errno tells why).
int error_init_new(const std::string& filename);
// Closes the error file, frees the suppression set and removes the file
// unless an error was counted, or a warning at level 2 or more, or a message
// at level 3. False when the file could not be kept or removed because it is
// an input of the run, or a new file could not be put in place.
bool error_uninit();
// Closes the error file and keeps it as it is, for a run that ends early.
// False as for error_uninit().
bool error_close_kept();
// The errno of the first write to the error file that failed (a full
// disk), 0 when every write succeeded. After such a failure the closing
// functions return false and keep no partial file: a new error file is not
// put in place, and what this run appended to an error file is taken back
// (a file the run created is removed).
int error_file_write_error();

int get_error_count();
int get_warning_count();
int get_message_count();

// Adds a number to the suppressed set: it is then neither counted nor shown.
// The callers refuse numbers up to 1199 before calling.
void suppress_message(int number);

// While an active RepeatedCheck lives, numbered diagnostics other than fatal
// ones are neither counted nor shown: for source that a program checks a
// second time, whose faults the first check has reported.
class RepeatedCheck {
 public:
  explicit RepeatedCheck(bool active);
  ~RepeatedCheck();
  RepeatedCheck(const RepeatedCheck&) = delete;
  RepeatedCheck& operator=(const RepeatedCheck&) = delete;

 private:
  bool active_;
};

// Reports a numbered diagnostic; the variadic arguments are those the
// message text's conversions ask for (%s const char*, %d int, %ld long, %c
// int). Throws RunAbandoned on a fatal diagnostic or at the error limit.
void post_error(int number, ...);
// post_error with the system's reason for `error` after the text
// ("unable to open file 'x.o': Is a directory"): for a file that could not
// be opened.
void post_error_with_reason(int number, int error, ...);

// Free-text reports of the parsers, at the current file and line. A format
// that is exactly "syntax error" becomes post_error(1100). None of them tests
// suppression or the error limit.
void yyerror(const char* format, ...) __attribute__((format(printf, 1, 2)));
void yywarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void yymessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%d: %s\n" for every row numbered 500 or more, in table order.
void show_message_list();
// number != 0: "%d: %s\n%s\n" for that row (nothing when unknown);
// number == 0: "%d: %s\n%s\n\n" for every row numbered 500 or more.
void show_message_help(int number);

// Reports a broken internal condition on standard output and ends the
// process with a failure status.
[[noreturn]] void internal_error_stop(const char* condition);

// Returns the reporter to its start state (counters 0, level 2, no
// suppression, no error file). A program runs once per process; tests that
// run several reports in one process call this between them.
void error_reset();
