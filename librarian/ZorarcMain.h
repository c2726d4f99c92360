#pragma once
// The librarian's run: quiet pre-scan, banner, command line and the one
// command. Ends the process.

[[noreturn]] void zorarcMain(int argc, char** argv);
