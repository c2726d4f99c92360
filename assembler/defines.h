#pragma once
// #define texts: named replacement texts with optional parameters,
// substituted word by word into source lines.

#include <string>

namespace harnex {

void DefineTextMacro(const std::string& name, const std::string& params, const std::string& text);
void UndefineText(const std::string& name);
bool FindDefine(const std::string& name);
std::string GetDefineText(const std::string& name);
// The replacement of one word: a macro argument first, then (in full mode)
// a #define text, whose parameter list is read from `line` at `pos`.
// Returns the word itself when nothing applies.
std::string ExpandWord(const std::string& word, const std::string& line, size_t& pos, bool fullMode);
void FreeDefineTable();

}  // namespace harnex
