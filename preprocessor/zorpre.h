#pragma once
// The preprocessor run: command line, error file, input and output, the
// predefined macros and the scan. Gives the exit status.

int zorpre_main(int argc, const char** argv);
