#pragma once
// The compiler programs' command line: one popt option table, the switches
// it sets (read as globals by every later stage, fixed before the first
// stage runs) and the loop that handles the options that return a code.

#include <string>
#include <vector>

// The device (a device identifier) and how it was chosen.
extern int processor;                     // 257 (extended) or 189 (traditional) until -p names one
extern int generic_processor_flag;        // 1 while no device of the table is named
extern int processor_specified_on_cmdline;

// memory_model: 0 small, 3 large.
extern int memory_model;

// Translator and optimiser switches.
extern int plain_char_signed_flag;
extern int suppress_integer_promotion_flag;
extern int merge_duplicate_strings_flag;
extern int global_optimize_flag;
extern int do_procedural_abstraction;
extern int procedural_abstraction_count;
extern int do_banking_optimizations;
extern int do_unreachable_code_removal;
extern int do_code_straightening;
extern int do_tail_merging;
extern int do_branch_optimizations;
extern int do_wreg_tracking;
extern int do_dead_code_removal;
extern int do_copy_propagation;
extern int do_redundant_store_elimination;
extern int stack_multi_bank_flag;
extern int dump_assembly_level_basic_blocks;
extern int dump_procedural_abstraction;
extern int debug_trans_flag;
extern int debug_code_gen_flag;
extern int emit_assembly_flag;

// Driver switches.
extern int verbose;
extern int dump_version_only;
extern int preprocess_only;
extern int dump_preprocessor_cmd_line;
extern int show_pragma_config_help;

// The range that data-memory objects declared without a range qualifier get
// in the traditional program, as its access-RAM options chose it (the
// program-memory range of the memory-model options is kept by
// set_default_rom_range). The translator takes it over when it starts.
extern int option_default_ram_range;  // FAR_RANGE at start

// The storage class (a symbol_sclass: SCLASS_STATIC, SCLASS_OVERLAY or AUTO)
// of locals and parameters declared without a specifier in the traditional
// program, as its storage-class options chose it (the extended program
// always uses auto).
extern int default_local_storage_class;  // AUTO at start

// File names and preprocessor arguments.
extern std::string _source_file_name;  // empty when none was named
extern std::string _object_file_name;  // -fo, empty when not given
extern std::string _error_file_name;   // -fe, empty when not given
extern std::vector<std::string> includes;              // -I directories, in order
extern std::vector<std::string> command_line_defines;  // -D texts as typed, in order
// One "--suppress-message=N " word (with its trailing blank) per accepted -nw.
extern std::string suppress_message_option;

// Creates the option context over the argument vector; 1 when it exists.
// The program's variant (extended_compiler_build) must be set before.
int cmd_init(int argc, const char** argv);
// The notice line and popt's help screen on standard output.
void cmd_show_help();
// Handles all options: 1 go on, 0 stop with status 1, -1 stop with status 0.
int cmd_parse_args();
// Frees the context and the option tables.
void cmd_free();
