// The compiler programs' driver: options, device check, file names, the
// preprocessor run, the error file and the stages of one compilation.
//
// zorvan-extended and zorvan-traditional are both built from this file; the
// compile definition ZV_TRADITIONAL_COMPILER selects the traditional
// (non-extended) program. Everything else that differs between the two is
// decided at run time from extended_compiler_build.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "LanguageToolShared/mg_assert.h"
#include "LanguageToolShared/mgproc.h"
#include "compiler/front/cparse.h"
#include "compiler/front/front_services.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/pragma_config.h"
#include "compiler/front/runstate.h"
#include "compiler/front/scan.h"
#include "compiler/codegen/genzu.h"
#include "compiler/optimize/emitter.h"
#include "compiler/optimize/optzu.h"
#include "compiler/selector/selector.h"
#include "compiler/translate/pcodell.h"
#include "compiler/translate/ptrans.h"
#include "diagnostics/cerror.h"
#include "diagnostics/line_marker.h"
#include "diagnostics/list.h"
#include "platform/path.h"
#include "platform/atomic_file.h"
#include "platform/large_stack.h"
#include "platform/private_dir.h"
#include "platform/process.h"
#include "platform/run_files.h"
#include "platform/standard_streams.h"
#include "platform/temp_cleanup.h"

#ifndef ZV_TRADITIONAL_COMPILER
#define ZV_TRADITIONAL_COMPILER 0
#endif

namespace {

constexpr bool kExtendedProgram = !ZV_TRADITIONAL_COMPILER;

// The one argument in which the two programs' preprocessor command lines differ.
constexpr const char* kVariantDefine = kExtendedProgram ? "-d__EXTENDEDzu__" : "-d__TRADITIONALzu__";

constexpr int kLargestStatus = 254;
// A device of another core reaches the compiler only past the shell's and
// the options' checks; its run ends with the status -1 gives.
constexpr int kUnsupportedProcessorStatus = 255;

// Devices whose code generation must not use LFSR.
constexpr int kFirstEarlyDevice = 186;
constexpr int kLastEarlyDevice = 189;

std::string basefilename;  // the source name without directory and extension
std::string pfile;         // the preprocessed file
std::string efile;         // the error file

// The preprocessed text is an intermediate of the run, not an output: it
// lives in a directory of the run's own, so no file of the user's can be
// taken for it and nothing of it stays behind. Only -E writes it where the
// user sees it, in the current directory.
platform::PrivateDir intermediate_dir;

// Whether the object was opened but could not be written whole (a full
// disk): the writer has printed why, and the run fails without a numbered
// error.
bool object_not_written = false;

void signon() { std::fputs("Steloq Vantic v3.00 (c) 2026 Quarnel, Inc.\n", stdout); }

void signoff() {
  if (error_level > 0) std::printf("Errors:    %d\n", get_error_count());
  if (error_level > 1) std::printf("Warnings:  %d\n", get_warning_count());
  if (error_level > 2) std::printf("Messages:  %d\n", get_message_count());
  std::fflush(stdout);
}

// Device check and file names. Gives false with the exit status in
// `status` when the compilation cannot go on.
bool _initialize_compiler(const std::string& source, const std::string& error_file,
                          const std::string& object_file, int device, int* status) {
  if (source.empty()) _assert("source != NULL", __FILE__, __LINE__);
  SetProcessor(device);
  if (getInstSet(static_cast<device_id>(device)) != _Zunda) {
    std::printf("Error: unsupported processor %s\n", getDvsProcName(static_cast<device_id>(device)));
    *status = kUnsupportedProcessorStatus;
    return false;
  }
  pragma_config_initialize();

  const std::string cwd = platform::current_dir();
  const platform::PathParts parts = platform::split_path(source);
  efile = !error_file.empty() ? error_file : platform::make_path(cwd, parts.base, ".err");
  ofile = !object_file.empty() ? object_file : platform::make_path(cwd, parts.base, ".o");

  yyfilename = source;
  if (parts.ext.empty()) {
    sfile = platform::make_path(parts.dir, parts.base, ".c");
    yyfilename += ".c";
  } else {
    sfile = source;
  }
  basefilename = parts.base;
  sfile = platform::full_path(sfile);
  pfile = basefilename + ".i";

  if (!platform::file_exists(source) && (!parts.ext.empty() || !platform::file_exists(source + ".c"))) {
    std::fprintf(stderr, "Error: unable to locate '%s'\n", source.c_str());
    *status = 1;
    return false;
  }

  // The outputs of the run: the error file, and the object file or (with
  // -E) the preprocessed file. The run replaces or removes each of them; a
  // source that is one of them (prog.i compiled in its own directory, say)
  // would be lost, and two outputs under one name would overwrite each
  // other, so such a run is refused before anything is written.
  platform::note_input_file(sfile);
  std::vector<const std::string*> outputs = {&efile, preprocess_only ? &pfile : &ofile};
  for (const std::string* output : outputs) {
    if (platform::claim_output_file(*output) == platform::OutputTarget::input) {
      std::fprintf(stderr, "Error: output file '%s' is the source file\n", output->c_str());
      *status = 1;
      return false;
    }
  }
  if (platform::same_output_file(*outputs[0], *outputs[1])) {
    std::fprintf(stderr, "Error: output files '%s' and '%s' are the same file\n", outputs[1]->c_str(),
                 outputs[0]->c_str());
    *status = 1;
    return false;
  }
  if (!preprocess_only) {
    if (!intermediate_dir.create()) {
      const int why = errno;
      std::fprintf(stderr, "Error: unable to create a temporary directory in '%s'%s: %s\n",
                   platform::PrivateDir::parent().c_str(),
                   platform::PrivateDir::parent_from_environment() ? " (named by TMPDIR)" : "", std::strerror(why));
      *status = 1;
      return false;
    }
    pfile = intermediate_dir.file(pfile);
  }

  dependent_file_list = list_create(static_cast<int>(sizeof(char*)));
  if (dependent_file_list == nullptr) _assert("dependent_file_list != NULL", __FILE__, __LINE__);
  return true;
}

// Notes every file the preprocessed text names in a line marker (the source
// and each included file) as an input of the run, and tells whether the
// object file is one of them. The preprocessor has kept its own outputs
// clear of these files; the object file it does not know.
bool s_object_file_is_included(const std::string& preprocessed) {
  std::FILE* file = std::fopen(preprocessed.c_str(), "r");
  if (file == nullptr) return false;
  static const char kMarker[] = "#line ";
  std::string line;
  for (int c = std::getc(file);; c = std::getc(file)) {
    if (c != '\n' && c != EOF) {
      line += static_cast<char>(c);
      continue;
    }
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    if (line.compare(0, sizeof kMarker - 1, kMarker) == 0 && open != std::string::npos && close > open) {
      std::string name = line_marker_unquote(line.substr(open + 1, close - open - 1));
      std::replace(name.begin(), name.end(), '\\', '/');
      platform::note_input_file(name);
    }
    line.clear();
    if (c == EOF) break;
  }
  std::fclose(file);
  return platform::claim_output_file(ofile) == platform::OutputTarget::input;
}

// False when the error file could not be written whole (a full disk): the
// reporter has then kept no partial file, and the run must not end as a
// success.
bool _uninitialize_compiler() {
  yyuninitparse();
  const bool error_file_written = error_uninit() || error_file_write_error() == 0;
  list_free(dependent_file_list, s_free_object);
  dependent_file_list = nullptr;
  return error_file_written;
}

// The preprocessor's argument vector. Every name but the source's is the
// value of an option (popt takes the word after an option as its value
// whatever it begins with). `display` holds the same words as the
// command line is shown by -tp, with the file and directory names in double
// quotes; the vector that is really passed carries no quotes, so a quote or
// a blank in a name can never split or join arguments.
struct preprocessor_command {
  std::string program;
  std::vector<std::string> argv;
  std::vector<std::string> display;

  void add(const std::string& word, bool quoted = false) {
    argv.push_back(word);
    display.push_back(quoted ? "\"" + word + "\"" : word);
  }
};

preprocessor_command s_build_preprocessor_command(const char* default_include_path) {
  preprocessor_command cmd;
  cmd.program = platform::join_path(platform::executable_dir(), "zorpre");
  cmd.add(cmd.program, true);
  for (const std::string& dir : includes) {
    cmd.add("--include");
    cmd.add(dir, true);
  }
  for (const std::string& define : command_line_defines) {
    cmd.add("--define");
    cmd.add(define);
  }
  cmd.add("-o");
  cmd.add(pfile, true);
  cmd.add("-e");
  cmd.add(efile, true);
  cmd.add("--diagnostic-level=" + std::to_string(error_level));
  cmd.add("-d__Zunda");
  cmd.add(std::string("-d__") + getDvsProcName(static_cast<device_id>(GetProcessor())));
  if (memory_model == 0)
    cmd.add("-d__SMALL__");
  else if (memory_model == 3)
    cmd.add("-d__LARGE__");
  else
    _assert("memory_model is small or large", __FILE__, __LINE__);
  cmd.add(kVariantDefine);
  if (default_include_path != nullptr) {
    cmd.add("-i");
    cmd.add(default_include_path, true);
  }
  if (verbose) cmd.add("--verbose");
  size_t start = 0;
  while (start < suppress_message_option.size()) {
    size_t end = suppress_message_option.find(' ', start);
    if (end == std::string::npos) end = suppress_message_option.size();
    if (end > start) cmd.add(suppress_message_option.substr(start, end - start));
    start = end + 1;
  }
  // The source comes last, after "--": a name that begins with '-' is then
  // a file and never one of the preprocessor's options.
  cmd.add("--");
  cmd.add(yyfilename, true);
  return cmd;
}

void s_show_preprocessor_command(const preprocessor_command& cmd) {
  std::fputs("\n\tPreprocessor command line\n\n", stdout);
  std::printf("\tExecutable:   %s\n\n", cmd.program.c_str());
  std::fputs("\tParameters:\n", stdout);
  for (const std::string& word : cmd.display) std::printf("\t\t%s\n", word.c_str());
  std::fputs("\n\n", stdout);
  std::fflush(stdout);
}

// The stages of one compilation, each only while no error has been counted:
// parsing, translation, code generation, optimisation, configuration data
// and the object file.
void s_run_stages() {
  if (get_error_count() != 0) return;
  yyparse();
  if (get_error_count() != 0) return;
  pcodell_stmt* list = trnTranslateAST(hl_get_ast());
  if (get_error_count() != 0) return;
  hl_free_ast(hl_get_ast());
  if (get_error_count() != 0) return;
  genTranslate(list);
  if (get_error_count() != 0) return;
  stmtFreeList(list);
  show_assert_lineno = 0;
  if (get_error_count() != 0) return;
  optimize_assembly();
  if (get_error_count() != 0) return;
  pragma_config_generate_info();
  if (get_error_count() != 0) return;
  object_not_written = !emit_write_object_file(ofile.c_str());
  if (get_error_count() != 0 || object_not_written) return;
  genFree();
}

// Device lookups with an identifier outside the table are broken
// invariants of the compiler like any other.
void s_device_database_assert(const char* expression, const char* file, unsigned line) {
  _assert(expression, file, line);
}

int s_compile(int argc, const char** argv) {
  extended_compiler_build = kExtendedProgram;
  mg_set_assert_handler(s_device_database_assert);

  cmd_init(argc, argv);
  std::atexit(cmd_free);

  if (argc <= 1) {
    cmd_show_help();
    return 0;
  }

  switch (cmd_parse_args()) {
    case 0: return 1;
    case -1: return 0;
    default: break;
  }

  if (show_pragma_config_help) {
    if (!processor_specified_on_cmdline) {
      std::fputs("Must specify a processor with -p to use --help-config\n", stderr);
      return 1;
    }
    if (generic_processor_flag) {
      std::fputs("Must specify a non-generic processor with -p to use --help-config\n", stderr);
      return 1;
    }
    pragma_config_help();
    return 0;
  }

  if (verbose || dump_version_only) signon();
  if (dump_version_only) return 0;

  if (stack_multi_bank_flag && getInstSet(static_cast<device_id>(processor)) != _Zunda) {
    std::fputs("multi-bank stack supported only on Zunda core", stdout);
    std::fflush(stdout);
    return 1;
  }

  lfsr_valid = (processor >= kFirstEarlyDevice && processor <= kLastEarlyDevice) ? 0 : 1;

  if (_source_file_name.empty()) {
    std::fputs("no file specified.\n", stdout);
    if (verbose) signoff();
    return 1;
  }

  int status = 0;
  if (!_initialize_compiler(_source_file_name, _error_file_name, _object_file_name, processor, &status))
    return status;
  // The preprocessor replaces the error file and the object goes before
  // parsing: a run stopped part-way puts both back as they were.
  platform::OlderOutputs older_outputs;
  older_outputs.keep(efile);
  older_outputs.keep(preprocess_only ? pfile : ofile);

  const char* default_include_path = std::getenv("ZVN_INCLUDE");
  const preprocessor_command cmd = s_build_preprocessor_command(default_include_path);
  if (dump_preprocessor_cmd_line) s_show_preprocessor_command(cmd);

  // What this program has written so far comes before the preprocessor's
  // own output.
  std::fflush(stdout);
  const int pp_status = platform::spawn_wait(cmd.program, cmd.argv);
  if (pp_status < 0) {
    platform::report_spawn_failure(cmd.program, errno);
    return 1;
  }
  if (pp_status != 0) return 1;
  if (preprocess_only) return 0;

  if (s_object_file_is_included(pfile)) {
    std::fprintf(stderr, "Error: output file '%s' is an included file\n", ofile.c_str());
    return 1;
  }

  if (error_init(efile) != 0) {
    std::printf("unable to open file %s: %s", efile.c_str(), std::strerror(errno));
    std::fflush(stdout);
    return 1;
  }
  // A run that ends early (an internal error, a signal) leaves no error file
  // that only shows it was opened.
  platform::register_empty_output(efile.c_str());

  yyin = std::fopen(pfile.c_str(), "r");
  if (yyin == nullptr) {
    const int why = errno;
    try {
      post_error_with_reason(1500, why, sfile.c_str());
    } catch (const RunAbandoned&) {
    }
    return 1;
  }

  // The parser's first records need memory too: a run that has none left
  // for them ends as the stages' out-of-memory does.
  bool parser_ready = true;
  try {
    yyinitparse();
  } catch (const RunAbandoned&) {
    parser_ready = false;
  }
  trn_set_code_generator_start(genInit);
  // Each function is optimised as soon as its code is made: the module's
  // code is then held optimised, a fraction of its size as generated.
  generate_code_set_function_done(optimize_function_early);
  generate_code_set_section_hooks(optimize_section_planned, optimize_section_complete);
  platform::remove_output_file(ofile);
  bool stages_run = true;
  try {
    // The stages walk the trees of expressions recursively; a chain of
    // binary operators makes a tree as deep as it is long, which the
    // stack of the program's first thread would not hold.
    if (parser_ready) stages_run = platform::run_on_large_stack(kCompileStackBytes, s_run_stages);
  } catch (const RunAbandoned&) {
    // The reporter has written the diagnostic; the clean-up below is the
    // same as at a normal end.
  } catch (const std::bad_alloc&) {
    // A container of the stages could not grow: the run ends as it does
    // when any other allocation fails.
    try {
      fe_out_of_memory();
    } catch (const RunAbandoned&) {
    }
  }
  if (!stages_run) {
    // No room for the compile's stack (a limit on the address space or on
    // threads) is memory exhausted like any other.
    const int cause = errno;
    if (cause == ENOMEM || cause == EAGAIN) {
      try {
        fe_out_of_memory();
      } catch (const RunAbandoned&) {
      }
    } else {
      std::fprintf(stderr, "Error: unable to start the compilation: %s\n", std::strerror(cause));
    }
    object_not_written = true;
  }
  // An error counted as the object was made or after it leaves no object.
  if (get_error_count() != 0 || !stages_run) platform::remove_output_file(ofile);

  const int write_error = error_file_write_error();
  const bool error_file_written = _uninitialize_compiler();
  platform::unregister_empty_output(efile.c_str());
  std::fclose(yyin);
  yyin = nullptr;
  intermediate_dir.remove();
  if (verbose) signoff();
  if (!error_file_written) {
    // The run has failed: its object does not stay as if it had not.
    platform::remove_output_file(ofile);
    const int cause = error_file_write_error() != 0 ? error_file_write_error() : write_error;
    std::fprintf(stderr, "Error: unable to write file '%s': %s\n", efile.c_str(), std::strerror(cause));
    return std::clamp(get_error_count(), 1, kLargestStatus);
  }
  // The status is the error count, held below 255 so that no count can
  // wrap to a status that reads as success.
  if (object_not_written) return std::clamp(get_error_count(), 1, kLargestStatus);
  return std::min(get_error_count(), kLargestStatus);
}

}  // namespace

int main(int argc, char** argv) {
  platform::hold_closed_standard_streams();
  platform::ignore_file_size_signal();
  int status = 1;
  try {
    status = s_compile(argc, const_cast<const char**>(argv));
  } catch (const RunAbandoned&) {
    // A fatal diagnostic (memory exhausted) before the run's own clean-up
    // was set up: it has been reported, the run has failed.
    status = std::clamp(get_error_count(), 1, kLargestStatus);
  }
  std::fflush(stdout);
  return status;
}
