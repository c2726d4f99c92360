#pragma once
// The assembly driver: setup from the command line, the two passes and the
// output phase, and the batch run that turns the result into an exit status.

#include <string>
#include <vector>

namespace harnex {

// `args` are the program's arguments after its own name.
void SetupAssembly(const std::vector<std::string>& args);
int AssembleSource(const std::vector<std::string>& args);
// Runs one assembly in batch mode and returns the exit status.
int RunBatch(const std::vector<std::string>& args);
// The text shown for a run-time error number.
std::string RunTimeErrorText(int number);

}  // namespace harnex
