#pragma once
// The assembly driver: setup from the command line, the two passes and the
// output phase, and the batch run that turns the result into an exit status.

#include <string>
#include <vector>

namespace harnex {

// `args` are the program's arguments after its own name; `sourceName`, when
// not empty, names the source apart from them (the options window's field).
void SetupAssembly(const std::vector<std::string>& args, const std::string& sourceName = "");
// Whether an output of the run is one of its inputs (the source or an
// include file) or another of its outputs; the first such output is
// reported and the run refused.
bool OutputIsAnInput();
// Whether the error file lands where another output of the run does: a run
// refused for that writes neither.
bool ErrorFileSharesAnOutput();
int AssembleSource(const std::vector<std::string>& args, const std::string& sourceName = "");
// AssembleSource with the failures that escape it caught and shown in an
// error box; such a run gives -1 and replaces no older output.
int RunAssembly(const std::vector<std::string>& args, const std::string& sourceName);
// The status text of a run's result, and the program's exit status after it.
std::string ResultText(int result);
int ExitStatus(int result);
// Runs one assembly in batch mode and returns the exit status.
int RunBatch(const std::vector<std::string>& args);
// The text shown for a run-time error number.
std::string RunTimeErrorText(int number);

}  // namespace harnex
