#pragma once
// Macros: the MACRO ... ENDM body capture, the macro table, and the
// expansion of a macro call with its arguments, LOCAL numbering and EXITM.

#include <cstdint>
#include <string>
#include <string_view>

namespace harnex {

// Expansions open at once; a call beyond it is refused.
constexpr int kMaxMacroNesting = 16;

// MACRO: starts capturing the body of `name` (error 136 when it exists).
void BeginMacroDefinition(const std::string& name, const std::string& paramText);
// Every line read while a body is captured; the ENDM line ends the capture.
void CaptureMacroBody(const std::string& line);
bool IsMacroName(const std::string& name);

// A line whose opcode is a macro name.
void CallMacro(const std::string& name, const std::string& argumentText);

// One replayed body line with the position it had in its file.
struct MacroLine {
  std::string text;
  uint32_t lineNumber = 0;
  uint8_t fileNumber = 0;    // the file that held the definition
  int32_t fileSymbol = 0;    // that file's object-file symbol index
};
// The next body line of the innermost expansion; false at its end.
bool NextMacroBodyLine(MacroLine& line);
// Whether an expansion is open: a line of an include file read now is
// replayed with the expansion and draws on the bound of replayed lines.
bool InsideMacroExpansion();
// Closes the innermost expansion and its block-stack entry.
void EndMacroExpansion();
// Closes the innermost expansion whose block-stack entry an unwind has
// already taken off.
void DropMacroLevel();

// The argument bound to `word` when it names a parameter of an open
// expansion (innermost first); otherwise `word` itself.
std::string LookupMacroParameter(const std::string& word);
// `word` names a parameter with a bound argument in some open expansion:
// exactly when LookupMacroParameter can give something other than `word`.
bool IsBoundMacroParameter(std::string_view word);
// Whether some open expansion has its arguments bound (no word is a bound
// parameter otherwise).
bool AnyBoundMacroParameter();
// `word` is a parameter of the innermost expansion.
bool IsInnermostMacroParameter(const std::string& word);

// Numbers of the innermost expansion and of the one that called it (0
// outside any macro): the decoration of LOCAL names.
int32_t CurrentExpansionNumber();
int32_t CallerExpansionNumber();

// Per-pass reset: every expansion closed, no definition open, calls
// counted from 1 again.
void ResetMacroPass();
void FreeMacroTables();

}  // namespace harnex
