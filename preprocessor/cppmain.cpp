#include <popt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "diagnostics/cerror.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/run_files.h"
#include "preprocessor/cpp.h"
#include "preprocessor/zorpre.h"

namespace {

int verbose = 0;

void show_diagnostic_counts() {
  if (error_level >= 1) std::printf("Errors:    %d\n", get_error_count());
  if (error_level >= 2) std::printf("Warnings:  %d\n", get_warning_count());
  if (error_level >= 3) std::printf("Messages:  %d\n", get_message_count());
  std::fflush(stdout);
}

enum option_key { OPT_INCLUDE = 1, OPT_OUTPUT, OPT_ERROR, OPT_DEFINE, OPT_SUPPRESS };

// "--suppress-message": a number in C notation; numbers up to 1199 are errors
// and cannot be suppressed.
void suppress_option(poptContext con, const char* arg) {
  const char* bad = poptBadOption(con, 0);
  errno = 0;
  char* end = nullptr;
  long n = arg ? std::strtol(arg, &end, 0) : 0;
  if (!arg || !*arg || *end) {
    std::fprintf(stderr, "%s:  %s\n", bad, poptStrerror(POPT_ERROR_BADNUMBER));
    return;
  }
  if (errno == ERANGE || n < INT_MIN || n > INT_MAX) {
    std::fprintf(stderr, "%s:  %s\n", bad, poptStrerror(POPT_ERROR_OVERFLOW));
    return;
  }
  if (n <= 1199) {
    std::fprintf(stderr, "%s:  %s\n", bad, "error messages cannot be suppressed\n");
    return;
  }
  suppress_message(static_cast<int>(n));
}

// An output named after a file the run reads: nothing is written over it.
void refuse_output(const std::string& name) {
  std::fprintf(stderr, "zorpre: output file '%s' is an input of this run\n", name.c_str());
}

// The part of the source name before its last "/", or else its last "\\".
std::string directory_of(const std::string& name) {
  std::size_t at = name.rfind('/');
  if (at == std::string::npos) at = name.rfind('\\');
  return at == std::string::npos ? std::string(".") : name.substr(0, at);
}

void define_predefined_macros() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[64] = "";
  char clock[64] = "";
  std::strftime(date, sizeof date, "%b %d %Y", &local);
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  std::string yydate = std::string("\"") + date + "\"";
  std::string yytime = std::string("\"") + clock + "\"";
  const std::string one = "1";
  macro_new_simple("__LINE__", nullptr, 1);
  macro_new_simple("__FILE__", nullptr, 2);
  macro_new_simple("__DATE__", &yydate, 0);
  macro_new_simple("__TIME__", &yytime, 0);
  macro_new_simple("__STDC__", &one, 0);
}

int run(int argc, const char** argv) {
  char* include_arg = nullptr;
  char* output_arg = nullptr;
  char* error_arg = nullptr;
  char* define_arg = nullptr;
  char* suppress_arg = nullptr;
  const struct poptOption table[] = {
      {"include", 'i', POPT_ARG_STRING, &include_arg, OPT_INCLUDE, "add to system include path", "path"},
      {"output", 'o', POPT_ARG_STRING, &output_arg, OPT_OUTPUT, "set output file name", "name"},
      {"error", 'e', POPT_ARG_STRING, &error_arg, OPT_ERROR, "output error messages to file 'name'", "name"},
      {"define", 'd', POPT_ARG_STRING, &define_arg, OPT_DEFINE,
       "define a macro. if no replacement text is given, the macro is defined with replacement text \"1\".",
       "name[=text]"},
      {"diagnostic-level", 'w', POPT_ARG_INT, &error_level, 0, "Set diagnostic level (default = 2)", "{ 1 | 2 | 3 }"},
      {"suppress-message", '\0', POPT_ARG_STRING, &suppress_arg, OPT_SUPPRESS, "Suppress message <n>", "<n>"},
      {"verbose", 'v', POPT_ARG_NONE, &verbose, 0, "Show diagnostic counts", nullptr},
      POPT_AUTOHELP POPT_TABLEEND};

  poptContext con = poptGetContext("zorpre", argc, argv, table, 0);
  poptSetOtherOptionHelp(con, "[OPTIONS]* [file]");
  std::string output_name;
  std::string error_name;
  bool have_output = false;
  bool have_error = false;
  int rc;
  while ((rc = poptGetNextOpt(con)) > 0) {
    switch (rc) {
      case OPT_INCLUDE:
        cpp_add_sysinclude_dir_list(include_arg ? include_arg : "");
        break;
      case OPT_OUTPUT:
        output_name = output_arg ? output_arg : "";
        have_output = true;
        break;
      case OPT_ERROR:
        error_name = error_arg ? error_arg : "";
        have_error = true;
        break;
      case OPT_DEFINE:
        s_command_line_macro(define_arg ? define_arg : "");
        break;
      case OPT_SUPPRESS:
        suppress_option(con, suppress_arg);
        break;
      default:
        break;
    }
    // popt hands over a fresh copy of each string argument.
    for (char** arg : {&include_arg, &output_arg, &error_arg, &define_arg, &suppress_arg}) {
      std::free(*arg);
      *arg = nullptr;
    }
  }
  if (rc < -1) {
    std::fprintf(stderr, "%s: %s\n", poptBadOption(con, POPT_BADOPTION_NOALIAS), poptStrerror(rc));
    poptFreeContext(con);
    return 1;
  }
  std::vector<std::string> sources;
  while (const char* arg = poptGetArg(con)) sources.emplace_back(arg);
  poptFreeContext(con);

  if (!have_error || error_name.empty()) {
    std::fprintf(stderr, "zorpre: an error file must be named with -e\n");
    return 1;
  }
  // The sources and the outputs are known now: an output that is a source is
  // refused before anything is written. (A second source is not read, but
  // it was named as one; an include file named as an output is refused when
  // the outputs are put in place.)
  for (const std::string& source : sources) platform::note_input_file(cpp_source_path(source));
  // Without a source the run reads standard input, which may be a file.
  if (sources.empty()) platform::note_standard_input();
  for (const std::string* name : {&error_name, &output_name}) {
    if (name == &output_name && !have_output) continue;
    if (platform::is_input_file(*name)) {
      refuse_output(*name);
      return 1;
    }
  }
  // Two outputs in one file (one name twice, a link to the other, a path
  // through "..") would leave only one of them.
  if (have_output && platform::same_output_file(output_name, error_name)) {
    std::fprintf(stderr, "Error: output files '%s' and '%s' are the same file\n", output_name.c_str(),
                 error_name.c_str());
    return 1;
  }
  if (error_init_new(error_name) != 0) {
    std::printf("unable to open file %s: %s", error_name.c_str(), std::strerror(errno));
    std::fflush(stdout);
    return 1;
  }
  if (verbose) std::atexit(show_diagnostic_counts);

  std::FILE* input = stdin;
  if (sources.empty()) {
    yyfilename.clear();
    source_file_dir = ".";  // quoted includes of standard input look in the current directory
  } else {
    yyfilename = sources[0];
    input = cpp_open_source(sources[0]);
    if (!input) {
      post_error_with_reason(1500, errno, sources[0].c_str());
      error_uninit();
      return 1;
    }
    source_file_dir = directory_of(sources[0]);
  }
  yylineno = 1;

  // The preprocessed file appears whole or not at all.
  platform::AtomicFile output;
  if (have_output) {
    if (!output.open(output_name)) {
      post_error_with_reason(1500, output.error(), output_name.c_str());
      if (input != stdin) std::fclose(input);
      error_uninit();
      return 1;
    }
    cpp_out = output.stream();
  } else {
    cpp_out = stdout;
  }

  bool finished = false;
  try {
    define_predefined_macros();
    cpp_scanner_start(input);
    cpp_lineno();
    cpp_scan_to_end();
    if (input != stdin) cpp_check_source_unchanged(input, sources[0]);
    if (sources.size() > 1) post_error(1033);
    finished = true;
  } catch (const RunAbandoned&) {
    // The diagnostic has been written; the run ends with the error count.
  } catch (const cpp_early_end&) {
    // Ends at once with status 1: the error file is left as it is (every
    // line already flushed) and the partial output is not kept.
    cpp_scanner_finish();
    if (input != stdin) std::fclose(input);
    std::fflush(stdout);
    if (!error_close_kept()) {
      if (error_file_write_error() != 0) {
        std::fprintf(stderr, "zorpre: unable to write file '%s': %s\n", error_name.c_str(),
                     std::strerror(error_file_write_error()));
      } else {
        refuse_output(error_name);
      }
    }
    return 1;
  }
  cpp_scanner_finish();
  if (input != stdin) std::fclose(input);

  // An include file may have turned out to be one of the outputs: then no
  // output is put in place, and the file stays as it was.
  for (const std::string* name : {&error_name, &output_name}) {
    if ((name == &error_name || have_output) && platform::is_input_file(*name)) {
      output.discard();
      refuse_output(*name);
      error_uninit();
      return 1;
    }
  }
  // A preprocessed text that could not be written whole (a full disk, a
  // closed pipe) is no output: the run fails with the system's reason, and
  // an older file of that name stays.
  int write_error = 0;
  if (finished && have_output && !output.finish()) write_error = output.error();
  if (!have_output) {
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && finished) write_error = errno != 0 ? errno : EIO;
  }
  if (write_error != 0 && have_output)
    std::fprintf(stderr, "zorpre: unable to write file '%s': %s\n", output_name.c_str(), std::strerror(write_error));
  if (write_error != 0 && !have_output)
    std::fprintf(stderr, "zorpre: unable to write to standard output: %s\n", std::strerror(write_error));
  int status = get_error_count() != 0 || write_error != 0 ? 1 : 0;
  // The preprocessed text is put in place only once the error file has
  // been: a run whose error file cannot be written keeps the older text.
  const bool error_file_written = error_uninit();
  if (error_file_written && finished && have_output && write_error == 0 && !output.commit()) {
    std::fprintf(stderr, "zorpre: unable to write file '%s': %s\n", output_name.c_str(), std::strerror(output.error()));
    status = 1;
  }
  if (!error_file_written) {
    output.discard();
    if (error_file_write_error() != 0) {
      std::fprintf(stderr, "zorpre: unable to write file '%s': %s\n", error_name.c_str(),
                   std::strerror(error_file_write_error()));
    } else {
      std::printf("unable to open file %s", error_name.c_str());
      std::fflush(stdout);
    }
    status = 1;
  }
  return status;
}

}  // namespace

int zorpre_main(int argc, const char** argv) {
  try {
    return run(argc, argv);
  } catch (const RunAbandoned&) {
    // Abandoned outside the scan (the error limit reached by option
    // definitions or by the end-of-run reports).
    error_uninit();
    return 1;
  } catch (const std::bad_alloc&) {
    std::printf("Internal error: out of memory\n");
    std::fflush(stdout);
    return 1;
  }
}
