#pragma once
// #define texts: named replacement texts with optional parameters,
// substituted word by word into source lines.

#include <string>

namespace harnex {

void DefineTextMacro(const std::string& name, const std::string& params, const std::string& text);
void UndefineText(const std::string& name);
bool FindDefine(const std::string& name);
std::string GetDefineText(const std::string& name);
// The replacement of one word; reads a parameter list from `line` at `pos`
// for texts with parameters. Returns the word itself when nothing applies.
std::string ExpandWord(const std::string& word, const std::string& line, size_t& pos, bool fullMode);
void FreeDefineTable();
// The macro table is not built yet: no name is a macro.
inline bool IsMacroName(const std::string&) { return false; }

}  // namespace harnex
