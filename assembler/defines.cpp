/*
 * Keeps the #define texts in one table and replaces words of a source line with them.
 * DefineTextMacro and UndefineText change this table and the symbol table together. ExpandWord
 * does the replacing: it tries a bound macro argument first, then the table, takes the arguments
 * from the line, expands them through SubstituteLine and puts them into the stored text. Names are
 * cut to kNameMax when stored, so a longer word has to be cut the same way before it is looked up.
 */
#include "assembler/defines.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "assembler/macros.h"
#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/util.h"

namespace harnex {

namespace {

struct DefineNode {
  std::vector<std::string> params;
  std::string text;
};


// Looked up for every word of every substituted line.
std::unordered_map<std::string, DefineNode, NameHash, NameEqual> defines;

std::vector<std::string> ParseParameterList(const std::string& text) {
  std::vector<std::string> params;
  size_t pos = 0;
  while (pos < text.size()) {
    // An empty name ends the list, so names after a gap such as "a,,b" are dropped.
    std::string name = CutTo(NextField(text, pos, ","), kNameMax);
    if (name.empty()) break;
    params.push_back(name);
  }
  return params;
}

size_t CountArguments(const std::string& text) {
  if (text.empty()) return 0;
  size_t count = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    // A comma inside quotes does not separate arguments: 1,',' counts as two.
    if (text[i] == '"' || text[i] == '\'') i = SkipQuoted(text, i);
    else if (text[i] == ',') ++count;
  }
  return count;
}

// Lets a parameter end where an index suffix begins, so that reg is still replaced in "reg#v(2)".
bool StartsIndexSuffix(const std::string& text, size_t pos) {
  return pos + 3 <= text.size() && text[pos] == '#' && (text[pos + 1] == 'v' || text[pos + 1] == 'V') &&
         text[pos + 2] == '(';
}

std::string SubstituteDefineArguments(std::string text, const std::string& argText,
                                      const std::vector<std::string>& params) {
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < argText.size()) args.push_back(NextField(argText, pos, ","));
  for (size_t p = 0; p < params.size() && p < args.size(); ++p) {
    const std::string& param = params[p];
    size_t from = 0;
    while (!param.empty()) {
      size_t at = text.find(param, from);
      if (at == std::string::npos) break;
      size_t end = at + param.size();
      bool startOk = at == 0 || !IsSymbolChar(text[at - 1]);
      bool endOk = end >= text.size() || !IsSymbolChar(text[end]) || StartsIndexSuffix(text, end);
      if (startOk && endOk) {
        text.replace(at, param.size(), args[p]);
        // Searching resumes behind the inserted argument. With parameter x and argument x+1,
        // starting again at the same place would find x for ever.
        from = at + args[p].size();
      } else {
        from = end;
      }
    }
  }
  return CutTo(text, kLineMax);
}

}  // namespace

void DefineTextMacro(const std::string& rawName, const std::string& paramText, const std::string& text) {
  std::string name = CutTo(rawName, kNameMax);
  if (FindDefine(name)) {
    ReportError(115, "\"" + name + "\" or redefining symbol that cannot be redefined");
    return;
  }
  DefineNode node;
  node.text = CutTo(text, kLineMax);
  if (!paramText.empty()) node.params = ParseParameterList(paramText);
  // The symbol is entered together with the text, and its kind records whether the name takes
  // parameters.
  DefineSymbol(name, node.params.empty() ? kSymDefine : kSymDefineWithParams, 1);
  defines.emplace(name, std::move(node));
}

void UndefineText(const std::string& rawName) {
  std::string name = CutTo(rawName, kNameMax);
  // The reference is recorded before the lookup, so an unknown name gets one too.
  AddXref(name, 2);
  auto it = defines.find(name);
  if (it == defines.end()) {
    ReportWarning(201, name);
    return;
  }
  defines.erase(it);
  DeleteSymbol(name);
}

bool FindDefine(std::string_view name) { return !defines.empty() && defines.find(name) != defines.end(); }

bool AnyWordMayExpand(bool fullMode) { return AnyBoundMacroParameter() || (fullMode && !defines.empty()); }

bool WordMayExpand(std::string_view word, bool fullMode) {
  return IsBoundMacroParameter(word) || (fullMode && FindDefine(word.substr(0, kNameMax)));
}

std::string GetDefineText(const std::string& name) {
  // An unknown name and a define without text both give an empty string; FindDefine tells them
  // apart.
  auto it = defines.find(name);
  return it == defines.end() ? std::string() : it->second.text;
}

std::string ExpandWord(const std::string& word, const std::string& line, size_t& pos, bool fullMode) {
  std::string argument = LookupMacroParameter(word);
  // An argument spelled like its own parameter counts as no replacement, and the word goes on to
  // the #define lookup.
  if (argument != word) return argument;
  if (!fullMode) return word;
  auto it = defines.find(CutTo(word, kNameMax));
  if (it == defines.end()) return word;
  AddXref(it->first, 2);
  const DefineNode& node = it->second;
  if (node.params.empty()) return node.text;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  std::string argText;
  if (pos < line.size() && line[pos] == '(') {
    // On return pos stands behind the arguments. In "ADD(1,2)+3" it is left at the plus sign;
    // without parentheses, or without the closing one, the rest of the line is taken.
    size_t close = SkipParentheses(line, pos);
    if (close >= line.size()) {
      ReportError(109);
      argText = line.substr(pos + 1);
      pos = line.size();
    } else {
      argText = line.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    }
  } else {
    argText = line.substr(pos);
    pos = line.size();
  }
  argText = SubstituteLine(argText, kLineMax + 1, true);
  size_t nargs = CountArguments(argText);
  // A wrong argument count returns the text with its parameters unreplaced, but the arguments have
  // already been consumed from the line.
  if (node.params.size() < nargs) {
    ReportError(127);
    return node.text;
  }
  if (node.params.size() > nargs) {
    ReportError(128);
    return node.text;
  }
  return SubstituteDefineArguments(node.text, argText, node.params);
}

void FreeDefineTable() { defines.clear(); }

}  // namespace harnex
