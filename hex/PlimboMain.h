#pragma once
// The HEX converter's run: command line, reading the executable, gathering
// its program-memory bytes and writing the HEX files. Answers the exit status
// of a command-line error; every later end goes through the reporter.

int plimboMain(int argc, char** argv);
