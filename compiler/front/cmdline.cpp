// The compiler programs' option table and option loop.

#include "compiler/front/cmdline.h"

#include <popt.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LanguageToolShared/mgproc.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/translate/default_rom_range.h"
#include "diagnostics/cerror.h"

// These globals receive what the command line says. popt stores many of them directly through the
// pointers in option_rows, and the loop in cmd_parse_args sets others from option codes. The
// initial values stand when an option is not given, except for processor, which cmd_init
// overwrites for the program being run. The order of calls is cmd_init, which builds the popt
// table and context, then cmd_parse_args, then cmd_free; the results stay readable after the last.
int processor = 257;
// Stays 1 until -p names something other than the generic processor; an unknown name clears it
// too.
int generic_processor_flag = 1;
// Set by any -p, even one that is refused or names the generic processor, so it tells that the
// option was given and not that a device was found.
int processor_specified_on_cmdline = 0;
// 0 for the small model and 3 for the large one. The option loop changes it together with the
// default ROM range, and the two must stay in step.
int memory_model = 0;

// -k stores 0 here, which makes plain char unsigned.
int plain_char_signed_flag = 1;
// The sense is inverted: 1 means no promotion, so -Oi+ stores 0 and -Oi- stores 1.
int suppress_integer_promotion_flag = 1;
int merge_duplicate_strings_flag = 1;
// -O- clears only this switch. The separate do_ switches below keep their own values.
int global_optimize_flag = 1;
int do_procedural_abstraction = 1;
// Written directly by popt from -pa, so its range is checked only after the option loop has ended.
int procedural_abstraction_count = 4;
int do_banking_optimizations = 1;
int do_unreachable_code_removal = 1;
int do_code_straightening = 1;
int do_tail_merging = 1;
int do_branch_optimizations = 1;
int do_wreg_tracking = 1;
int do_dead_code_removal = 1;
int do_copy_propagation = 1;
int do_redundant_store_elimination = 1;
// Two options set this switch: -ls, and -bs, which the help screen does not list.
int stack_multi_bank_flag = 0;
int dump_assembly_level_basic_blocks = 0;
int dump_procedural_abstraction = 0;
int debug_trans_flag = 0;
int debug_code_gen_flag = 0;
int emit_assembly_flag = 0;

int verbose = 0;
int dump_version_only = 0;
int preprocess_only = 0;
int dump_preprocessor_cmd_line = 0;
int show_pragma_config_help = 0;

// Moved to NEAR_RANGE by -Oa or -Oa+ and back by -Oa-, in the traditional program only.
int option_default_ram_range = FAR_RANGE;
// Changed only through s_storage_class_option and the -Ol- case of the loop, and never in the
// extended program.
int default_local_storage_class = AUTO;

std::string _source_file_name;
std::string _object_file_name;
std::string _error_file_name;
// Directories and macro definitions are kept in the order given, duplicates included.
std::vector<std::string> includes;
std::vector<std::string> command_line_defines;
// Collects one piece of text for each accepted -nw, written in option form and ended by a blank,
// so pieces can be added without a separator.
std::string suppress_message_option;

namespace {

// The device the traditional program compiles for while none is named: a
// device without the extended instruction set.
constexpr int kTraditionalDefaultDevice = 189;
constexpr int kGenericDevice = 257;

// Codes that options return to the loop.
enum option_code {
  // Every code must be above 0, because the loop in cmd_parse_args ends at the first value that is
  // not. They must also differ from one another, as the loop switches on them.
  OPT_HELP = 104,
  OPT_DEFINE = 68,
  OPT_INCLUDE = 73,
  OPT_ERROR_FILE = 101,
  OPT_OBJECT_FILE = 111,
  OPT_PROCESSOR = 112,
  OPT_SMALL_MODEL = 256,
  OPT_LARGE_MODEL = 257,
  OPT_OVERLAY_LOCALS = 258,
  OPT_STATIC_LOCALS = 259,
  // Kept apart from OPT_STATIC_LOCALS because -Ol, -Ol+ and -Ol- all return it, and the loop has
  // to look at the typed text to tell them apart.
  OPT_STATIC_LOCALS_OL = 260,
  OPT_ACCESS_RAM = 261,
  OPT_SUPPRESS = 270,
  OPT_MESSAGE_LIST = 271,
  OPT_MESSAGE_ALL = 272,
  OPT_MESSAGE_HELP = 273,
  OPT_BASIC_BLOCKS = 274,
  OPT_AUTO_LOCALS = 275,
  OPT_BANKING_0 = 276,
  OPT_BANKING_1 = 277,
  OPT_BANKING_2 = 278,
  OPT_EXTENDED = 279,
  OPT_NO_EXTENDED = 280,
};

// Where an option is listed on the help screen.
enum listing { SHOWN, HIDDEN, HIDDEN_IN_EXTENDED };

// One option in a form independent of the program being built; s_build_options_table turns each
// row into a poptOption.
struct option_row {
  const char* long_name;  // written with one dash unless double_dash
  char short_name;
  bool double_dash;
  int kind;               // POPT_ARG_NONE, POPT_ARG_STRING, POPT_ARG_INT, POPT_ARG_VAL
  // When this is set, popt stores the result itself and the option does not come back to the loop.
  // When it is null, the loop needs a case for the code in `value`.
  int* global;            // the switch the option sets, or null for a code
  // For a row with a switch that is not POPT_ARG_VAL this field is not used, and such rows hold 0.
  int value;              // the value stored (POPT_ARG_VAL) or the code returned
  const char* help;
  const char* arg_help;
  listing list;
};

constexpr int NONE = POPT_ARG_NONE;
constexpr int STRING = POPT_ARG_STRING;
constexpr int INT = POPT_ARG_INT;
constexpr int VAL = POPT_ARG_VAL;

// The 81 options in help-screen order.
const option_row option_rows[] = {
    {"help", '?', true, NONE, nullptr, OPT_HELP, "this help screen", nullptr, SHOWN},
    {nullptr, 'I', false, STRING, nullptr, OPT_INCLUDE, "Add 'path' to include path", "<path>", SHOWN},
    {"extended", 0, true, NONE, nullptr, OPT_EXTENDED, "generate extended mode code", nullptr, SHOWN},
    {"no-extended", 0, true, NONE, nullptr, OPT_NO_EXTENDED, "generate non-extended mode code", nullptr, HIDDEN_IN_EXTENDED},
    {"fo", 0, false, STRING, nullptr, OPT_OBJECT_FILE, "Object file name", "<name>", SHOWN},
    {"fe", 0, false, STRING, nullptr, OPT_ERROR_FILE, "Error file name", "<name>", SHOWN},
    {nullptr, 'k', false, VAL, &plain_char_signed_flag, 0, "Set plain char type to unsigned char", nullptr, SHOWN},
    {"ls", 0, false, NONE, &stack_multi_bank_flag, 0, "Large stack (can span multiple banks)", nullptr, SHOWN},
    {"ms", 0, false, NONE, nullptr, OPT_SMALL_MODEL, "Set compiler memory model to small model (default)", nullptr, SHOWN},
    {"ml", 0, false, NONE, nullptr, OPT_LARGE_MODEL, "Set compiler memory model to large model", nullptr, SHOWN},
    {"O+", 'O', false, VAL, &global_optimize_flag, 1, "Enable all optimizations (default)", nullptr, SHOWN},
    {"O-", 0, false, VAL, &global_optimize_flag, 0, "Disable all optimizations", nullptr, SHOWN},
    {"Oi+", 0, false, VAL, &suppress_integer_promotion_flag, 0, "Enable integer promotion", nullptr, SHOWN},
    {"Oi-", 0, false, VAL, &suppress_integer_promotion_flag, 1, "Disable integer promotion (default)", nullptr, SHOWN},
    {"Om+", 0, false, VAL, &merge_duplicate_strings_flag, 1, "Enable duplicate string merging (default)", nullptr, SHOWN},
    {"Om-", 0, false, VAL, &merge_duplicate_strings_flag, 0, "Disable duplicate string merging", nullptr, SHOWN},
    {"On+", 0, false, VAL, &do_banking_optimizations, 1, "Enable banking optimizer (default)", nullptr, SHOWN},
    {"On-", 0, false, VAL, &do_banking_optimizations, 0, "Disable banking optimizer", nullptr, SHOWN},
    {"Ou+", 0, false, VAL, &do_unreachable_code_removal, 1, "Enable unreachable code removal (default)", nullptr, SHOWN},
    {"Ou-", 0, false, VAL, &do_unreachable_code_removal, 0, "Disable unreachable code removal", nullptr, SHOWN},
    {"Os+", 0, false, VAL, &do_code_straightening, 1, "Enable code straightening (default)", nullptr, SHOWN},
    {"Os-", 0, false, VAL, &do_code_straightening, 0, "Disable code straightening", nullptr, SHOWN},
    {"Ot+", 0, false, VAL, &do_tail_merging, 1, "Enable tail merging (default)", nullptr, SHOWN},
    {"Ot-", 0, false, VAL, &do_tail_merging, 0, "Disable tail merging", nullptr, SHOWN},
    {"Ob+", 0, false, VAL, &do_branch_optimizations, 1, "Enable branch optimizations (default)", nullptr, SHOWN},
    {"Ob-", 0, false, VAL, &do_branch_optimizations, 0, "Disable branch optimizations", nullptr, SHOWN},
    {"sca", 0, false, NONE, nullptr, OPT_AUTO_LOCALS, "Enable default auto locals (default)", nullptr, HIDDEN_IN_EXTENDED},
    {"scs", 0, false, NONE, nullptr, OPT_STATIC_LOCALS, "Enable default static locals", nullptr, HIDDEN_IN_EXTENDED},
    {"sco", 0, false, NONE, nullptr, OPT_OVERLAY_LOCALS, "Enable default overlay locals (statically allocate activation records)", nullptr, HIDDEN_IN_EXTENDED},
    {"Od+", 0, false, VAL, &do_dead_code_removal, 1, "Enable dead code removal (default)", nullptr, SHOWN},
    {"Od-", 0, false, VAL, &do_dead_code_removal, 0, "Disable dead code removal", nullptr, SHOWN},
    {"Opa+", 0, false, VAL, &do_procedural_abstraction, 1, "Enable procedural abstraction (default)", nullptr, SHOWN},
    {"Opa-", 0, false, VAL, &do_procedural_abstraction, 0, "Disable procedural abstraction", nullptr, SHOWN},
    {"pa", 0, false, INT, &procedural_abstraction_count, 0, "Set procedural abstraction repeat count (default = 4)", "<repeat count>", SHOWN},
    {"Op+", 0, false, VAL, &do_copy_propagation, 1, "Enable copy propagation (default)", nullptr, SHOWN},
    {"Op-", 0, false, VAL, &do_copy_propagation, 0, "Disable copy propagation", nullptr, SHOWN},
    {"Or+", 0, false, VAL, &do_redundant_store_elimination, 1, "Enable redundant store elimination (default)", nullptr, SHOWN},
    {"Or-", 0, false, VAL, &do_redundant_store_elimination, 0, "Disable redundant store elimination", nullptr, SHOWN},
    {"Oa+", 0, false, NONE, nullptr, OPT_ACCESS_RAM, "Enable default data in access memory", nullptr, HIDDEN_IN_EXTENDED},
    {"Oa-", 0, false, NONE, nullptr, OPT_ACCESS_RAM, "Disable default data in access memory (default)", nullptr, HIDDEN_IN_EXTENDED},
    {"Ow+", 0, false, VAL, &do_wreg_tracking, 1, "Enable WREG tracking (default)", nullptr, SHOWN},
    {"Ow-", 0, false, VAL, &do_wreg_tracking, 0, "Disable WREG tracking", nullptr, SHOWN},
    {nullptr, 'p', false, STRING, nullptr, OPT_PROCESSOR, "Set processor (default is generic)", "<processor>", SHOWN},
    {nullptr, 'D', false, STRING, nullptr, OPT_DEFINE, "  Define a macro", "<macro>[=text]", SHOWN},
    {nullptr, 'w', false, INT, &error_level, 0, "Set warning level (default = 2)", "{ 1 | 2 | 3 }", SHOWN},
    {"nw", 0, false, INT, nullptr, OPT_SUPPRESS, "Suppress message <n>", "<n>", SHOWN},
    {"verbose", 0, false, NONE, &verbose, 0, "Operate verbosely (show banner and other information)", nullptr, SHOWN},
    {"help-message-list", 0, true, NONE, nullptr, OPT_MESSAGE_LIST, "Display a list of all diagnostic messages", nullptr, SHOWN},
    {"help-message-all", 0, true, NONE, nullptr, OPT_MESSAGE_ALL, "Display help for all diagnostic messages", nullptr, SHOWN},
    {"help-message", 0, true, INT, nullptr, OPT_MESSAGE_HELP, "Display help on diagnostic number <n>", "<n>", SHOWN},
    {"help-config", 0, true, NONE, &show_pragma_config_help, 0, "Display the configuration settings available for the device selected on the command line", nullptr, SHOWN},
    {nullptr, 'v', false, NONE, &dump_version_only, 0, "Display version and exit", nullptr, SHOWN},
    {nullptr, 'l', false, NONE, &debug_trans_flag, 0, "Debug translator", nullptr, HIDDEN},
    {"bs", 0, false, NONE, &stack_multi_bank_flag, 0, "Large stack (can span multiple banks)", nullptr, HIDDEN},
    {"lfsr", 0, false, NONE, &lfsr_valid, 0, "Enable LFSR code generation", nullptr, HIDDEN},
    {nullptr, 'x', false, NONE, &debug_code_gen_flag, 0, "Dump code generator trees", nullptr, HIDDEN},
    {nullptr, 's', false, NONE, &emit_assembly_flag, 0, "Generate assembly source", nullptr, HIDDEN},
    {"Oi", 0, false, VAL, &suppress_integer_promotion_flag, 0, "Enable integer promotion", nullptr, HIDDEN},
    {"Om", 0, false, VAL, &merge_duplicate_strings_flag, 1, "Enable duplicate string merging (default)", nullptr, HIDDEN},
    {"On", 0, false, VAL, &do_banking_optimizations, 1, "Enable banking optimizer (default)", nullptr, HIDDEN},
    {"On0", 0, false, NONE, nullptr, OPT_BANKING_0, "Set banking optimizer level", nullptr, HIDDEN},
    {"On1", 0, false, NONE, nullptr, OPT_BANKING_1, "Set banking optimizer level", nullptr, HIDDEN},
    {"On2", 0, false, NONE, nullptr, OPT_BANKING_2, "Set banking optimizer level (default)", nullptr, HIDDEN},
    {"Ou", 0, false, VAL, &do_unreachable_code_removal, 1, "Enable unreachable code removal (default)", nullptr, HIDDEN},
    {"Os", 0, false, VAL, &do_code_straightening, 1, "Enable code straightening (default)", nullptr, HIDDEN},
    {"Ot", 0, false, VAL, &do_tail_merging, 1, "Enable tail merging (default)", nullptr, HIDDEN},
    {"Ob", 0, false, VAL, &do_branch_optimizations, 1, "Enable branch optimizations (default)", nullptr, HIDDEN},
    {"Ol", 0, false, NONE, nullptr, OPT_STATIC_LOCALS_OL, "Enable default static locals", nullptr, HIDDEN},
    {"Ol+", 0, false, NONE, nullptr, OPT_STATIC_LOCALS_OL, "Enable default static locals", nullptr, HIDDEN},
    {"Ol-", 0, false, NONE, nullptr, OPT_STATIC_LOCALS_OL, "Disable default static locals (default)", nullptr, HIDDEN},
    {"Od", 0, false, VAL, &do_dead_code_removal, 1, "Enable dead code removal", nullptr, HIDDEN},
    {"Opa", 0, false, VAL, &do_procedural_abstraction, 1, "Enable procedural abstraction", nullptr, HIDDEN},
    {"topa", 0, false, NONE, &dump_procedural_abstraction, 0, "Dump procedural abstraction information", nullptr, HIDDEN},
    {"Op", 0, false, VAL, &do_copy_propagation, 1, "Enable copy propagation", nullptr, HIDDEN},
    {"Or", 0, false, VAL, &do_redundant_store_elimination, 1, "Enable redundant store elimination", nullptr, HIDDEN},
    {"Oa", 0, false, NONE, nullptr, OPT_ACCESS_RAM, "Enable default data in access memory", nullptr, HIDDEN},
    {"Ow", 0, false, VAL, &do_wreg_tracking, 1, "Enable WREG tracking (default)", nullptr, HIDDEN},
    {nullptr, 'E', false, NONE, &preprocess_only, 0, "Stop after preprocessing", nullptr, HIDDEN},
    {"tob", 0, false, NONE, nullptr, OPT_BASIC_BLOCKS, "Dump basic blocks", nullptr, HIDDEN},
    {"tp", 0, false, NONE, &dump_preprocessor_cmd_line, 0, "Dump the pre-processor command line", nullptr, HIDDEN},
    {nullptr, 'h', false, NONE, nullptr, OPT_HELP, "this help screen", nullptr, HIDDEN},
};
// Stops the build when a row is added or lost by accident; the number has to be changed along with
// the table.
static_assert(sizeof(option_rows) / sizeof(option_rows[0]) == 81, "the option table has 81 entries");

// The popt table built from option_rows for this program, with its
// terminator, and the context over the command line.
std::vector<poptOption> options_table;
poptContext s_option_context = nullptr;

void s_build_options_table() {
  // Starts from an empty table, so a second cmd_init does not list every option twice.
  options_table.clear();
  for (const option_row& row : option_rows) {
    unsigned flags = static_cast<unsigned>(row.kind);
    // The flag lets popt accept a long name after a single dash, as in -fo or -Opa-. Rows with
    // double_dash, such as --help, do without it.
    if (row.long_name != nullptr && !row.double_dash) flags |= POPT_ARGFLAG_ONEDASH;
    // Hiding affects only the help screen. The extended program still parses the storage-class
    // options and answers them with a warning rather than an unknown-option error.
    const bool hidden = row.list == HIDDEN || (row.list == HIDDEN_IN_EXTENDED && extended_compiler_build);
    if (hidden) flags |= POPT_ARGFLAG_DOC_HIDDEN;
    // An option without a switch returns its code; popt leaves the argument
    // (if any) for the loop to read.
    const int val = (row.global == nullptr || row.kind == VAL) ? row.value : 0;
    // For example -p has no switch and returns OPT_PROCESSOR, -O- stores its value 0 through the
    // pointer, and -verbose gets val 0, so popt sets the switch and goes on to the next option
    // itself.
    options_table.push_back(poptOption{row.long_name, row.short_name, flags, row.global, val, row.help,
                                       row.arg_help});
  }
  // popt finds the end of the table by this empty entry; without it the search would run past the
  // vector.
  options_table.push_back(poptOption{nullptr, 0, 0, nullptr, 0, nullptr, nullptr});
}

// The option text as the user typed it. For an option whose argument came
// as the next word, popt's last word is the argument, so the option's own
// spelling is used instead.
std::string s_typed_option(const char* spelling, const char* argument) {
  const char* last = poptBadOption(s_option_context, POPT_BADOPTION_NOALIAS);
  if (last == nullptr) return spelling;
  // For "-nw 2001" the last word is "2001", equal to the argument, so the result is "-nw". For
  // "-nw=2001" the word is the whole text and is returned as typed.
  if (argument != nullptr && std::strcmp(last, argument) == 0) return spelling;
  return last;
}

// Reads a number in the base its prefix gives ("0x" hexadecimal, leading
// "0" octal, else decimal). Gives 0 or the popt error code that describes
// the failure.
int s_read_number(const char* text, long* number) {
  if (text == nullptr || *text == '\0') return POPT_ERROR_BADNUMBER;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like an overflow.
  errno = 0;
  char* end = nullptr;
  // Base 0 makes the prefix decide: "0x10" is 16, "010" is 8 and "10" is 10.
  const long n = std::strtol(text, &end, 0);
  // The whole text must be a number: "12x" stops at the x and is refused, and so is text without
  // digits.
  if (end == text || *end != '\0') return POPT_ERROR_BADNUMBER;
  // long can be wider than int, and the callers narrow the result to int, so the int range is
  // checked as well. On every failure *number is left untouched.
  if (errno == ERANGE || n > INT_MAX || n < INT_MIN) return POPT_ERROR_OVERFLOW;
  *number = n;
  return 0;
}

void s_print_option_message(const std::string& option, const char* text) {
  std::printf("%s:  %s\n", option.c_str(), text);
}

std::string s_strip(const char* text) {
  std::string s = text != nullptr ? text : "";
  // The cast matters: isspace is undefined for negative values, which a plain char above 127 can
  // have.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t b = 0;
  while (b < s.size() && blank(s[b])) ++b;
  size_t e = s.size();
  while (e > b && blank(s[e - 1])) --e;
  // For text made only of blanks both ends meet at its size and the result is empty. Null text
  // gives an empty string too.
  return s.substr(b, e - b);
}

bool s_equal_ignoring_case(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  // Equal lengths are required first, which rules out matching a mere prefix and keeps both
  // indexes in range below.
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// -p: selects the device; false when the option is refused.
bool s_select_processor(const char* argument) {
  const std::string name = s_strip(argument);
  // Recorded before the name is checked, so it also holds for a name refused below.
  processor_specified_on_cmdline = 1;
  device_id id = static_cast<device_id>(processor);
  if (convertDvsProcName(name.c_str(), &id)) {
    // The device is stored before the extended-mode check, so after a refusal the globals already
    // name it; the caller must go by the return value.
    processor = static_cast<int>(id);
    generic_processor_flag = 0;
    if (extended_compiler_build && !supports_extended_mode(id)) {
      std::fputs("Fatal [104] a non-extended mode device cannot be specifed to the extended mode compiler\n", stdout);
      return false;
    }
    return true;
  }
  // This name is accepted without a device of its own: processor and generic_processor_flag keep
  // the values they have.
  if (s_equal_ignoring_case(name, "Zunda")) return true;
  generic_processor_flag = 0;
  std::printf("Unknown processor '%s'\n", name.c_str());
  return false;
}

// -nw: suppresses a message number.
void s_suppress(const char* argument) {
  long n = 0;
  // The spelling is only for messages, so that they show the option the way the user wrote it.
  const std::string option = s_typed_option("-nw", argument);
  const int rc = s_read_number(argument, &n);
  if (rc != 0) {
    // A bad number or a number that cannot be suppressed is only reported; nothing is returned, so
    // the option loop does not fail the run for it.
    s_print_option_message(option, poptStrerror(rc));
  } else if (n <= 1199) {
    // The lowest number that can be suppressed is 1200.
    s_print_option_message(option, "error messages cannot be suppressed\n");
  } else {
    // Two options, for 2001 and 2002, leave "--suppress-message=2001 --suppress-message=2002 ".
    // The call below applies the number in this process at once.
    suppress_message_option += "--suppress-message=" + std::to_string(n) + " ";
    suppress_message(static_cast<int>(n));
  }
}

// The traditional program's default storage class of locals: one option
// moves it as the table of the storage-class options says.
void s_storage_class_option(int wanted) {
  const char* static_auto = "Warning: conflicting local storage classes of 'static' and 'auto' specified; will use 'static'\n";
  const char* overlay_auto = "Warning: conflicting local storage classes of 'overlay' and 'auto' specified; will use 'overlay'\n";
  const char* static_overlay = "Warning: conflicting local storage classes of 'static' and 'overlay' specified; will use 'overlay'\n";
  // A reference, so the assignments below change the global default itself.
  int& current = default_local_storage_class;
  // The classes have a fixed rank: overlay wins over static and static over auto, whatever the
  // order of the options. The order decides only whether a warning is printed.
  switch (wanted) {
    // Auto never replaces another class. -scs followed by -sca warns and stays static.
    case AUTO:
      if (current == SCLASS_STATIC) std::fputs(static_auto, stdout);
      else if (current == SCLASS_OVERLAY) std::fputs(overlay_auto, stdout);
      break;
    case SCLASS_STATIC:
      // Leaving auto is silent, because auto is also the default and cannot be told from an
      // explicit -sca. So -sca followed by -scs gives static without a warning.
      if (current == AUTO) current = SCLASS_STATIC;
      else if (current == SCLASS_OVERLAY) std::fputs(static_overlay, stdout);
      break;
    case SCLASS_OVERLAY:
      if (current == SCLASS_STATIC) std::fputs(static_overlay, stdout);
      // Overlay is taken in every case; only a change from static is worth a warning.
      current = SCLASS_OVERLAY;
      break;
    default:
      break;
  }
}

bool s_typed_with_minus(const char* spelling) {
  // Options that share one code differ only in their last character, so the typed text is
  // examined. If popt cannot supply it, the fallback spelling given by the caller counts, and the
  // loop passes one without a minus.
  const std::string typed = s_typed_option(spelling, nullptr);
  return !typed.empty() && typed.back() == '-';
}

std::string s_take_argument() {
  char* arg = poptGetOptArg(s_option_context);
  std::string text = arg != nullptr ? arg : "";
  // popt hands over an allocated string that the caller must free, so it is copied first. A
  // missing argument becomes an empty string.
  std::free(arg);
  return text;
}

}  // namespace

// Must run before the other cmd_ functions. Returns 1 when the context was made and 0 when it was
// not.
int cmd_init(int argc, const char** argv) {
  if (!extended_compiler_build) processor = kTraditionalDefaultDevice;
  else processor = kGenericDevice;
  // The table has to be complete before the context is made: popt keeps the pointer to the
  // vector's data, so the vector must not grow or be cleared while the context lives.
  s_build_options_table();
  s_option_context = poptGetContext(nullptr, argc, argv, options_table.data(), 0);
  if (s_option_context == nullptr) return 0;
  // Replaces the usage text that popt would print after the program name on the help screen.
  poptSetOtherOptionHelp(s_option_context, "[options] file [options]");
  return 1;
}

void cmd_show_help() {
  // Without a context there is no option table to print.
  if (s_option_context == nullptr) return;
  std::fputs("Copyright (c) 2026 Quarnel, Inc.  All rights reserved.\n", stdout);
  poptPrintHelp(s_option_context, stdout, 0);
  std::fflush(stdout);
}

int cmd_parse_args() {
  if (s_option_context == nullptr) return 0;
  // 1 means go on, 0 that something was refused, and -1 that a help text was asked for and shown.
  // The loop does not stop at a refusal, and a later option may overwrite the value: a refused -p
  // followed by --help ends as -1.
  int result = 1;
  int rc = 0;
  // Only options with a code arrive here; those with a switch are finished inside popt. The loop
  // ends at -1, the normal end of the line, or at a lower value, which is an error.
  while ((rc = poptGetNextOpt(s_option_context)) > 0) {
    switch (rc) {
      case OPT_HELP:
        cmd_show_help();
        result = -1;
        break;
      case OPT_DEFINE:
        command_line_defines.push_back(s_take_argument());
        break;
      case OPT_INCLUDE:
        includes.push_back(s_take_argument());
        break;
      case OPT_ERROR_FILE:
        // A repeated option replaces the earlier name, unlike -I and -D, which add up.
        _error_file_name = s_take_argument();
        break;
      case OPT_OBJECT_FILE:
        _object_file_name = s_take_argument();
        break;
      case OPT_PROCESSOR: {
        const std::string arg = s_take_argument();
        // A refused device marks the run as failed, but the remaining options are still read and
        // their messages shown.
        if (!s_select_processor(arg.c_str())) result = 0;
        break;
      }
      case OPT_SMALL_MODEL:
        // The ROM range and memory_model change together, so with both -ms and -ml on the line the
        // last one decides both.
        set_default_rom_range(NEAR_RANGE);
        memory_model = 0;
        break;
      case OPT_LARGE_MODEL:
        set_default_rom_range(FAR_RANGE);
        memory_model = 3;
        break;
      case OPT_OVERLAY_LOCALS:
        if (extended_compiler_build)
          std::fputs("Warning [2025] default overlay locals is unsupported in extended mode, -sco ignored\n", stdout);
        else
          s_storage_class_option(SCLASS_OVERLAY);
        break;
      case OPT_STATIC_LOCALS:
        if (extended_compiler_build)
          std::fputs("Warning [2026] default static locals is unsupported in extended mode, -scs ignored\n", stdout);
        else
          s_storage_class_option(SCLASS_STATIC);
        break;
      case OPT_STATIC_LOCALS_OL:
        // -Ol- only takes a static default back to auto; an overlay default stays as it is. -Ol
        // and -Ol+ go through the same ranking as -scs.
        if (extended_compiler_build)
          std::fputs("Warning [2028] default static locals is unsupported in extended mode, -Ol ignored\n", stdout);
        else if (s_typed_with_minus("-Ol"))
          default_local_storage_class =
              default_local_storage_class == SCLASS_STATIC ? AUTO : default_local_storage_class;
        else
          s_storage_class_option(SCLASS_STATIC);
        break;
      case OPT_ACCESS_RAM:
        // Three spellings share this code: -Oa- selects the far range, -Oa and -Oa+ the near one.
        // Since this is a plain assignment, the last of them on the line wins.
        if (extended_compiler_build)
          std::fputs("Warning [2029] default access RAM is unsupported in extended mode, -Oa ignored\n", stdout);
        else
          option_default_ram_range = s_typed_with_minus("-Oa") ? FAR_RANGE : NEAR_RANGE;
        break;
      case OPT_AUTO_LOCALS:
        if (extended_compiler_build)
          std::fputs("Warning [2027] default auto locals is redundant in extended mode, -sca ignored\n", stdout);
        else
          s_storage_class_option(AUTO);
        break;
      case OPT_SUPPRESS: {
        const std::string arg = s_take_argument();
        // s_suppress returns nothing, so a bad number prints a message but leaves `result` alone.
        s_suppress(arg.c_str());
        break;
      }
      case OPT_MESSAGE_LIST:
        show_message_list();
        result = -1;
        break;
      case OPT_MESSAGE_ALL:
        // 0 stands for every message here, while --help-message passes the number the user gave.
        show_message_help(0);
        result = -1;
        break;
      case OPT_MESSAGE_HELP: {
        const std::string arg = s_take_argument();
        long n = 0;
        const int bad = s_read_number(arg.c_str(), &n);
        // Only a readable number shows help and ends with -1; otherwise popt's text for the error
        // code is printed and the run is refused.
        if (bad == 0) {
          show_message_help(static_cast<int>(n));
          result = -1;
        } else {
          s_print_option_message(s_typed_option("--help-message", arg.c_str()), poptStrerror(bad));
          result = 0;
        }
        break;
      }
      case OPT_BASIC_BLOCKS:
        dump_assembly_level_basic_blocks = 1;
        break;
      case OPT_BANKING_0:
        s_print_option_message(s_typed_option("-On0", nullptr), "Option has been deprecated.  Please use -On-.");
        // The deprecated spellings still take effect after their message: -On0 works like -On-,
        // and -On1 and -On2 like -On+.
        do_banking_optimizations = 0;
        break;
      case OPT_BANKING_1:
      case OPT_BANKING_2:
        // Both levels share this case, so the code picks the spelling used when popt cannot give
        // the typed text.
        s_print_option_message(s_typed_option(rc == OPT_BANKING_1 ? "-On1" : "-On2", nullptr),
                               "Option has been deprecated.  Please use -On+.");
        do_banking_optimizations = 1;
        break;
      case OPT_EXTENDED:
        // In the extended program the option is accepted and changes nothing, since the mode is
        // fixed when the program is built. --no-extended mirrors this for the traditional one.
        if (!extended_compiler_build) {
          std::fputs("Fatal [103] --extended cannot be specified to the non-extended mode compiler\n", stdout);
          result = 0;
        }
        break;
      case OPT_NO_EXTENDED:
        if (extended_compiler_build) {
          std::fputs("Fatal [102] --no-extended cannot be specified to the extended mode compiler\n", stdout);
          result = 0;
        }
        break;
      default:
        break;
    }
  }

  // popt returns -1 at the normal end of the line, so only lower values are errors. The loop
  // stopped at the faulty word and read no options after it. Only the first matching branch of
  // this chain is reported.
  if (rc < -1) {
    s_print_option_message(poptBadOption(s_option_context, POPT_BADOPTION_NOALIAS), poptStrerror(rc));
    result = 0;
  } else if (error_level < 1 || error_level > 3) {
    // popt stored the level directly, so the range can be checked only here. This also means the
    // last -w on the line is the one judged.
    std::fputs("Warning level must be 1, 2, or 3\n", stdout);
    result = 0;
  } else if (procedural_abstraction_count < 0) {
    // Reached for negative counts only. A count of 0 goes to the next branch, which prints a note
    // and leaves `result` as it is.
    std::fputs("Procedural abstraction repeat count must be greater than 0\n", stdout);
    result = 0;
  } else if (procedural_abstraction_count == 0) {
    std::fputs("-pa=0 specified; disabling procedural abstraction\n", stdout);
  }

  // The first word that is not an option is the source; popt sets such words aside while it reads
  // the options, so options may also follow the file name.
  const char* source = poptGetArg(s_option_context);
  // The name is copied, so it outlives the context freed by cmd_free. A missing source becomes an
  // empty name and does not change `result`; noticing it is left to the caller.
  _source_file_name = source != nullptr ? source : "";
  // A run compiles one source; a further name is most likely a file the
  // user meant to have compiled too, so it is named rather than dropped.
  while (const char* extra = poptGetArg(s_option_context))
    std::printf("Warning: source file '%s' ignored: a run compiles one source file\n", extra);
  // Pushes the messages out now, so that they come before anything later written to the same place
  // by other means.
  std::fflush(stdout);
  return result;
}

void cmd_free() {
  // The context goes first, since it still points into options_table, which is cleared last.
  if (s_option_context != nullptr) poptFreeContext(s_option_context);
  // The null pointer makes a second call harmless and lets cmd_parse_args and cmd_show_help see
  // that there is no context.
  s_option_context = nullptr;
  options_table.clear();
}
