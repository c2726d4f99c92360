#pragma once
// #define texts: named replacement texts with optional parameters,
// substituted word by word into source lines.

#include <string>
#include <string_view>

namespace harnex {

void DefineTextMacro(const std::string& name, const std::string& params, const std::string& text);
void UndefineText(const std::string& name);
bool FindDefine(std::string_view name);
std::string GetDefineText(const std::string& name);
// Whether ExpandWord can do anything for `word` other than give it back:
// it is a bound macro parameter or (in full mode) a #define name.
bool WordMayExpand(std::string_view word, bool fullMode);
// Whether any word can: false when no expansion has bound arguments and
// (in full mode) no #define text exists.
bool AnyWordMayExpand(bool fullMode);
// The replacement of one word: a macro argument first, then (in full mode)
// a #define text, whose parameter list is read from `line` at `pos`.
// Returns the word itself when nothing applies.
std::string ExpandWord(const std::string& word, const std::string& line, size_t& pos, bool fullMode);
void FreeDefineTable();

}  // namespace harnex
