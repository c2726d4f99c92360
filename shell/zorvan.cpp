#include "shell/zorvan.h"

#include <popt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "platform/path.h"
#include "platform/process.h"

namespace {

// -1 when neither "--extended" nor "--no-extended" was given, 0 after
// "--extended", 1 after "--no-extended" (the first one given wins a conflict).
int mode = -1;
// Set once a -p option named a device of the device table, which is then `processor`.
bool processor_specified = false;
device_id processor = 0;
// Receives -pa so that popt takes "-pa N" as that option, not as -p with a
// name beginning with 'a'; the compiler program reads the count itself.
int procedural_abstraction_count = 4;
poptContext s_option_context = nullptr;

constexpr int kExtendedOption = 256;
constexpr int kNoExtendedOption = 257;
constexpr int kProcessorOption = 'p';
constexpr int kCompilerValueOption = 258;

const struct poptOption options_table[] = {
    {"extended", '\0', POPT_ARG_NONE, nullptr, kExtendedOption, "generate extended mode code", nullptr},
    {"no-extended", '\0', POPT_ARG_NONE, nullptr, kNoExtendedOption, "generate non-extended mode code", nullptr},
    {"pa", '\0', POPT_ARG_INT | POPT_ARGFLAG_ONEDASH, &procedural_abstraction_count, 0,
     "Set procedural abstraction repeat count (default = 4)", "<repeat count>"},
    {nullptr, 'p', POPT_ARG_STRING, nullptr, kProcessorOption, "Set processor (default is generic)", "<processor>"},
    // The compiler programs' other options that take a value. The shell only
    // steps over them, so that a value (a file or directory name, a macro)
    // that looks like an option is never read as one: "-fe --extended" names
    // an error file and does not choose the extended program, "-fo -p" an
    // object file and not a processor. The compiler program reads them.
    {nullptr, 'I', POPT_ARG_STRING, nullptr, kCompilerValueOption, nullptr, nullptr},
    {nullptr, 'D', POPT_ARG_STRING, nullptr, kCompilerValueOption, nullptr, nullptr},
    {nullptr, 'w', POPT_ARG_STRING, nullptr, kCompilerValueOption, nullptr, nullptr},
    {"fo", '\0', POPT_ARG_STRING | POPT_ARGFLAG_ONEDASH, nullptr, kCompilerValueOption, nullptr, nullptr},
    {"fe", '\0', POPT_ARG_STRING | POPT_ARGFLAG_ONEDASH, nullptr, kCompilerValueOption, nullptr, nullptr},
    {"nw", '\0', POPT_ARG_STRING | POPT_ARGFLAG_ONEDASH, nullptr, kCompilerValueOption, nullptr, nullptr},
    {"help-message", '\0', POPT_ARG_STRING, nullptr, kCompilerValueOption, nullptr, nullptr},
    POPT_TABLEEND,
};

const char kGenericProcessor[] = "Zunda";
const char kExtendedProgram[] = "zorvan-extended";
const char kTraditionalProgram[] = "zorvan-traditional";

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return i == a.size() && b[i] == '\0';
}

void set_mode(int wanted, bool& ok) {
  if (mode == -1) {
    mode = wanted;
  } else if (mode != wanted) {
    std::fputs("Cannot specify both the --extended and --no-extended command-line options\n", stdout);
    ok = false;
  }
}

void take_processor(char* argument, int& count, bool& ok) {
  std::string name = argument != nullptr ? argument : "";
  std::free(argument);
  strstrip(name);
  if (count == 1) {
    std::fputs("The -p option may only be specified once\n", stdout);
    ok = false;
  }
  ++count;
  if (convertDvsProcName(name.c_str(), &processor)) {
    processor_specified = true;
  } else if (!same_ignoring_case(name, kGenericProcessor)) {
    std::printf("Unknown processor '%s'\n", name.c_str());
    ok = false;
  }
}

}  // namespace

std::string& strstrip(std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  size_t end = text.size();
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  text = text.substr(begin, end - begin);
  return text;
}

int cmd_init(int argc, const char** argv) {
  s_option_context = poptGetContext(nullptr, argc, argv, options_table, 0);
  if (s_option_context == nullptr) return 0;
  poptSetOtherOptionHelp(s_option_context, "[options] file [options]");
  return 1;
}

void cmd_free() {
  if (s_option_context != nullptr) s_option_context = poptFreeContext(s_option_context);
}

bool cmd_parse_args() {
  if (s_option_context == nullptr) return false;
  bool ok = true;
  int processor_options = 0;
  int rc;
  while ((rc = poptGetNextOpt(s_option_context)) != -1) {
    // 0 comes from -pa; the negative values are popt's errors for the
    // compiler program's own options, missing arguments and bad numbers,
    // which are the compiler program's business.
    if (rc <= 0) continue;
    switch (rc) {
      case kExtendedOption:
        set_mode(0, ok);
        break;
      case kNoExtendedOption:
        set_mode(1, ok);
        break;
      case kProcessorOption:
        take_processor(poptGetOptArg(s_option_context), processor_options, ok);
        break;
      case kCompilerValueOption:
        std::free(poptGetOptArg(s_option_context));
        break;
      default:
        break;
    }
  }
  return ok;
}

std::string get_compiler_command_line(const std::string& program_name) {
  return platform::join_path(platform::executable_dir(), program_name);
}

int zorvan_main(int argc, char** argv) {
  // popt needs a program name in front even when the caller gave none. The
  // context keeps the vector until cmd_free runs at exit.
  static std::vector<const char*> popt_args;
  if (argc < 1) popt_args.push_back("zorvan");
  for (int i = 0; i < argc; ++i) popt_args.push_back(argv[i]);
  cmd_init(static_cast<int>(popt_args.size()), popt_args.data());
  std::atexit(cmd_free);
  if (!cmd_parse_args()) return ZORVAN_BAD_OPTIONS;

  const char* program = kTraditionalProgram;
  if (mode == 0) {
    if (processor_specified && !supports_extended_mode(processor)) {
      std::printf("Device '%s' does not support extended mode\n", getDvsProcName(processor));
      return ZORVAN_NO_EXTENDED_MODE;
    }
    program = kExtendedProgram;
  }

  const std::string path = get_compiler_command_line(program);
  // The child gets the shell's arguments as they came, argument 0 included;
  // no shell and no quoting stand between them.
  const std::vector<std::string> arguments(argv, argv + (argc > 0 ? argc : 0));
  std::fflush(stdout);
  int status = platform::spawn_wait(path, arguments);
  if (status == -1) {
    platform::report_spawn_failure(path, errno);
    return ZORVAN_COMPILER_FAILED;
  }
  return status == 0 ? ZORVAN_SUCCESS : ZORVAN_COMPILER_FAILED;
}
