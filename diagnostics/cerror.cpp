#include "diagnostics/cerror.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/errdefs.h"
#include "diagnostics/hash.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/run_files.h"
#include "platform/temp_cleanup.h"

int error_level = 2;

namespace {

int error_count = 0;
int warning_count = 0;
int message_count = 0;
int repeated_checks = 0;  // active RepeatedCheck scopes
hash_t* suppressed_messages_table = nullptr;
std::string efilename;
std::FILE* ferrptr = nullptr;
// The error file of error_init_new(), written beside its name until it is kept.
std::unique_ptr<platform::AtomicFile> new_file;
// The error file of error_init(), appended to in place: its size when it
// was opened and whether this run created it, so that a failed write can
// take back what the run added.
long appended_from = 0;
bool appended_created = false;
// The errno of the first write to the error file that failed, 0 while none
// has; the file is then not kept as it stands.
int write_errno = 0;

// A failed write to the error file (a full disk) is remembered; the
// diagnostics still reach standard output.
void note_error_file_state(std::FILE* stream, int result) {
  if (stream == nullptr || stream != ferrptr || write_errno != 0) return;
  if (result < 0 || std::ferror(stream)) write_errno = errno != 0 ? errno : EIO;
}

constexpr unsigned kSuppressBuckets = 32;

// The current file name as diagnostics show it. Before any file is open (or
// while reading standard input) the name is empty and stays empty.
std::string absolute_name() {
  if (yyfilename.empty()) return std::string();
  return platform::full_path(yyfilename);
}

bool shown_at_level(message_class cls) {
  return static_cast<unsigned>(error_level) >= static_cast<unsigned>(cls);
}

void vprint_error(std::FILE* stream, const char* format, std::va_list args) {
  if (!stream) return;
  errno = 0;
  const int written = std::vfprintf(stream, format, args);
  note_error_file_state(stream, written < 0 ? -1 : std::fflush(stream));
}

// Writes a fixed text; the text is never used as a format.
void print_error(std::FILE* stream, const std::string& text) {
  if (!stream) return;
  errno = 0;
  const int written = std::fputs(text.c_str(), stream);
  note_error_file_state(stream, written < 0 ? -1 : std::fflush(stream));
}

void _err_output(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void _err_output(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint_error(stream, format, args);
  va_end(args);
}

bool is_message_suppressed(int number) {
  std::int32_t key = number;
  return suppressed_messages_table && hash_find(suppressed_messages_table, &key);
}

// Returns true when the run must be abandoned after this diagnostic.
// `reason`, when not null, follows the message's text after ": ".
bool vpost_error(int number, std::va_list args, const char* reason = nullptr) {
  std::string where = absolute_name();
  if (is_message_suppressed(number)) return false;

  const message_def* row = find_message_def(number);
  message_class cls = message_class_of(number);
  if (repeated_checks > 0 && cls != MESSAGE_CLASS_FATAL) return false;
  if (number >= 0 && number < 2000) {
    ++error_count;
  } else if (number >= 2000 && number < 3000) {
    ++warning_count;
  } else if (number >= 3000 && number < 4000) {
    ++message_count;
  }

  if (shown_at_level(cls)) {
    const char* word = message_class_word(cls);
    _err_output(stdout, "%s:%ld:%s [%ld] ", where.c_str(), static_cast<long>(yylineno), word,
                static_cast<long>(number));
    print_error(ferrptr, word);
    _err_output(ferrptr, "[%d] %s %d : ", number, where.c_str(), yylineno);
    if (row) {
      std::va_list copy;
      va_copy(copy, args);
      vprint_error(stdout, row->text, copy);
      va_end(copy);
      va_copy(copy, args);
      vprint_error(ferrptr, row->text, copy);
      va_end(copy);
    } else {
      // No caller passes a number outside the table; say so rather than guess
      // at the arguments.
      _err_output(stdout, "unknown message number %d", number);
      _err_output(ferrptr, "unknown message number %d", number);
    }
    if (reason != nullptr) {
      _err_output(stdout, ": %s", reason);
      _err_output(ferrptr, ": %s", reason);
    }
    print_error(stdout, "\n");
    print_error(ferrptr, "\n");
  }

  if (cls == MESSAGE_CLASS_FATAL) return true;
  return error_count >= maxerror;
}

void free_text_report(const char* word, const std::string& console_name, const char* format,
                      std::va_list args) {
  std::string where = absolute_name();
  if (ferrptr) std::fflush(ferrptr);
  _err_output(stdout, "%s:%d:%s: ", console_name.c_str(), yylineno, word);
  std::va_list copy;
  va_copy(copy, args);
  vprint_error(stdout, format, copy);
  va_end(copy);
  print_error(stdout, "\n");
  _err_output(ferrptr, "%s[yy] %s %d : ", word, where.c_str(), yylineno);
  va_copy(copy, args);
  vprint_error(ferrptr, format, copy);
  va_end(copy);
  print_error(ferrptr, "\n");
}

}  // namespace

message_class message_class_of(int number) {
  unsigned n = static_cast<unsigned>(number);
  if (n < 1000) return MESSAGE_CLASS_FATAL;
  if (n < 2000) return MESSAGE_CLASS_ERROR;
  if (n < 3000) return MESSAGE_CLASS_WARNING;
  return MESSAGE_CLASS_MESSAGE;
}

const char* message_class_word(message_class cls) {
  switch (cls) {
    case MESSAGE_CLASS_FATAL: return "Fatal";
    case MESSAGE_CLASS_ERROR: return "Error";
    case MESSAGE_CLASS_WARNING: return "Warning";
    default: return "Message";
  }
}

int error_init(const std::string& filename) {
  efilename = filename;
  new_file.reset();
  if (ferrptr) std::fclose(ferrptr);
  ferrptr = nullptr;
  if (platform::claim_output_file(filename) == platform::OutputTarget::input) {
    errno = EPERM;
    return 1;
  }
  // Appending goes into the file itself, so a write-protected one is refused
  // here as a replacement would be.
  if (platform::is_write_protected(filename)) {
    errno = EACCES;
    return 1;
  }
  const bool created = !platform::file_exists(filename);
  ferrptr = std::fopen(filename.c_str(), "a");
  if (ferrptr == nullptr) return 1;
  write_errno = 0;
  appended_created = created;
  struct stat st {};
  appended_from = ::fstat(fileno(ferrptr), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1;
  // A run stopped by a signal takes back its part as well.
  if (appended_from >= 0) platform::hold_appended_output(fileno(ferrptr), appended_from);
  // An error file of an earlier run that the preprocessor removed comes
  // back with its permission bits.
  unsigned mode = 0;
  if (created && platform::claimed_output_mode(filename, mode)) ::fchmod(fileno(ferrptr), static_cast<mode_t>(mode));
  return 0;
}

int error_init_new(const std::string& filename) {
  efilename = filename;
  if (ferrptr) std::fclose(ferrptr);
  ferrptr = nullptr;
  write_errno = 0;
  appended_from = -1;
  new_file = std::make_unique<platform::AtomicFile>();
  if (!new_file->open(filename)) {
    const int why = new_file->error();
    new_file.reset();
    errno = why;
    return 1;
  }
  ferrptr = new_file->stream();
  return 0;
}

namespace {

// Closes the error file; a kept new file replaces the older one, an unkept
// file (and any older one) is removed.
bool close_error_file(bool keep) {
  bool ok = true;
  if (new_file) {
    ferrptr = nullptr;
    if (keep && write_errno == 0) {
      ok = new_file->commit();
      if (!ok && !new_file->refused()) write_errno = errno != 0 ? errno : EIO;
    } else {
      new_file->discard();
    }
    new_file.reset();
  } else if (ferrptr) {
    platform::release_appended_output();
    // The file stays open past fclose() so that it can still be cut back:
    // cut before, a close could write held bytes after the cut.
    const int fd = appended_from >= 0 ? ::dup(fileno(ferrptr)) : -1;
    errno = 0;
    if (std::fflush(ferrptr) != 0 && write_errno == 0) write_errno = errno != 0 ? errno : EIO;
    if (std::fclose(ferrptr) != 0 && write_errno == 0) write_errno = errno != 0 ? errno : EIO;
    ferrptr = nullptr;
    // What this run appended is taken back when any of it failed; a file
    // the run created then goes altogether.
    if (fd >= 0) {
      if (write_errno != 0 && ::ftruncate(fd, appended_from) == 0 && appended_created) keep = false;
      ::close(fd);
    }
  }
  // A new file that could not be written whole was not put in place, and
  // an older file of that name stays as it was.
  const bool left_as_it_was = write_errno != 0 && appended_from < 0;
  if (!efilename.empty() && !keep && !left_as_it_was) {
    platform::remove_output_file(efilename);
    ok = !platform::is_input_file(efilename);
  }
  if (write_errno != 0) ok = false;
  efilename.clear();
  return ok;
}

}  // namespace

bool error_uninit() {
  hash_free(suppressed_messages_table, nullptr);
  suppressed_messages_table = nullptr;
  bool keep = error_count != 0 || (warning_count != 0 && error_level >= 2) ||
              (message_count != 0 && error_level >= 3);
  return close_error_file(keep);
}

bool error_close_kept() { return close_error_file(true); }

int error_file_write_error() { return write_errno; }

int get_error_count() { return error_count; }
int get_warning_count() { return warning_count; }
int get_message_count() { return message_count; }

void suppress_message(int number) {
  if (!suppressed_messages_table) {
    suppressed_messages_table = hash_create(sizeof(std::int32_t), sizeof(std::int32_t), kSuppressBuckets);
    if (!suppressed_messages_table) internal_error_stop("suppressed_messages_table != NULL");
  }
  std::int32_t key = number;
  if (hash_find(suppressed_messages_table, &key)) return;
  if (!hash_add(suppressed_messages_table, &key)) internal_error_stop("suppressed_messages_table != NULL");
}

RepeatedCheck::RepeatedCheck(bool active) : active_(active) {
  if (active_) ++repeated_checks;
}

RepeatedCheck::~RepeatedCheck() {
  if (active_) --repeated_checks;
}

void post_error(int number, ...) {
  std::va_list args;
  va_start(args, number);
  bool abandon = vpost_error(number, args);
  va_end(args);
  if (abandon) throw RunAbandoned();
}

void post_error_with_reason(int number, int error, ...) {
  std::va_list args;
  va_start(args, error);
  bool abandon = vpost_error(number, args, std::strerror(error != 0 ? error : EIO));
  va_end(args);
  if (abandon) throw RunAbandoned();
}

void yyerror(const char* format, ...) {
  if (std::strcmp(format, "syntax error") == 0) {
    post_error(1100);
    return;
  }
  ++error_count;
  if (!shown_at_level(MESSAGE_CLASS_ERROR)) return;
  std::va_list args;
  va_start(args, format);
  free_text_report("Error", absolute_name(), format, args);
  va_end(args);
}

void yywarning(const char* format, ...) {
  if (!shown_at_level(MESSAGE_CLASS_WARNING)) return;
  ++warning_count;
  std::va_list args;
  va_start(args, format);
  free_text_report("Warning", absolute_name(), format, args);
  va_end(args);
}

void yymessage(const char* format, ...) {
  if (!shown_at_level(MESSAGE_CLASS_MESSAGE)) return;
  ++message_count;
  std::va_list args;
  va_start(args, format);
  free_text_report("Message", yyfilename, format, args);
  va_end(args);
}

void show_message_list() {
  for (const message_def& row : message_table) {
    if (row.number >= 500) std::printf("%d: %s\n", static_cast<int>(row.number), row.text);
  }
  std::fflush(stdout);
}

namespace {
// The help line of a row that has no help text of its own.
const char* help_of(const message_def& row) { return row.help ? row.help : "No further help is available."; }
}  // namespace

void show_message_help(int number) {
  if (number != 0) {
    const message_def* row = find_message_def(number);
    if (row) std::printf("%d: %s\n%s\n", static_cast<int>(row->number), row->text, help_of(*row));
  } else {
    for (const message_def& row : message_table) {
      if (row.number >= 500) std::printf("%d: %s\n%s\n\n", static_cast<int>(row.number), row.text, help_of(row));
    }
  }
  std::fflush(stdout);
}

void internal_error_stop(const char* condition) {
  std::fflush(ferrptr);
  std::printf("Internal error: %s\n", condition);
  std::fflush(stdout);
  // What the error file holds so far stays for the user to see.
  if (new_file) close_error_file(true);
  std::exit(EXIT_FAILURE);
}

void error_reset() {
  write_errno = 0;
  appended_from = 0;
  appended_created = false;
  platform::release_appended_output();
  if (new_file) {
    ferrptr = nullptr;
    new_file.reset();
  }
  if (ferrptr) std::fclose(ferrptr);
  ferrptr = nullptr;
  hash_free(suppressed_messages_table, nullptr);
  suppressed_messages_table = nullptr;
  efilename.clear();
  error_count = warning_count = message_count = 0;
  error_level = 2;
}
