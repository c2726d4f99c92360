#pragma once
// The compiler shell: reads the few options that choose between the extended
// and the non-extended compiler program, checks the named device for the
// extended instruction set, runs the chosen program with the shell's own
// argument vector, and turns the outcome into an exit status. Every argument,
// the shell's options included, reaches the compiler program unchanged; the
// compiler program parses them again.

#include <string>

// Exit statuses of the shell.
enum ZorvanStatus {
  ZORVAN_SUCCESS = 0,           // the compiler program ran and ended with status 0
  ZORVAN_BAD_OPTIONS = 1,       // a shell option was refused; nothing was started
  ZORVAN_NO_EXTENDED_MODE = 2,  // "--extended" for a device without the extended instruction set
  ZORVAN_COMPILER_FAILED = 3,   // the compiler program could not start or ended with a nonzero status
};

// The whole run; returns the exit status.
int zorvan_main(int argc, char** argv);

// Makes the option context over the whole argument vector; 1 when it exists.
int cmd_init(int argc, const char** argv);

// The option loop: reports every refused shell option on standard output and
// answers false when there was one (or when there is no context).
bool cmd_parse_args();

// Frees the option context.
void cmd_free();

// Removes leading and trailing white space in place; returns `text`.
std::string& strstrip(std::string& text);

// The path of a compiler program: the program lies beside the shell's own
// executable, whatever argument 0 says and whatever the current directory holds.
std::string get_compiler_command_line(const std::string& program_name);
