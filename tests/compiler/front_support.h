#pragma once
// Helpers of the front-end tests: running the front_dump program on a
// source in a test's private directory, and reading its tree dump.

#include <string>
#include <vector>

#include "testsupport.h"

namespace fronttest {

struct Dump {
  int status = -1;     // the error count, or a failure of the program
  std::string out;     // standard output: diagnostics, tree, listings
  std::string err;     // standard error
};

// Writes `source` as t.c in `dir` and runs front_dump with `flags` on it.
Dump run_dump(const std::string& dir, const std::string& source,
              const std::vector<std::string>& flags = {});

// The tree part of a dump in a compact form: each node as its operator name
// without "H_", its operands in parentheses ("ADD(IDENT,CNST)").
std::string compact_tree(const std::string& dump);

// The lines of `text` that contain `needle`.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle);

// The number of times `needle` occurs in `text`.
int count_of(const std::string& text, const std::string& needle);

// True when the run ended through no sanitizer report and no signal.
bool ended_cleanly(const Dump& dump);

}  // namespace fronttest
