/*
 * Stores macro definitions and replays their bodies as source lines. A definition is opened by
 * BeginMacroDefinition and filled by CaptureMacroBody until its ENDM line. A call pushes a level
 * with its own bound arguments, and NextMacroBodyLine then hands out lines of the innermost level
 * until it returns false. That return leaves the level in place, so DropMacroLevel or
 * EndMacroExpansion has to remove it. Each push, pop or clear of the levels is followed by
 * SyncMacroTop, which keeps st.MacroTop equal to the depth.
 */
#include "assembler/macros.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/util.h"

namespace harnex {

namespace {

struct BodyLine {
  std::string text;
  uint32_t lineNumber;
};

struct MacroNode {
  uint8_t fileNumber = 0;
  int32_t fileSymbol = 0;
  uint32_t definitionLine = 0;
  std::vector<std::string> params;
  std::vector<BodyLine> body;
};

// One open expansion. The arguments belong to the expansion, not to the
// macro, so a macro called again inside its own body keeps each call's
// arguments apart.
struct ExpansionLevel {
  // Points into `macros`, whose elements keep their address when the table grows; it dangles once
  // the table is cleared.
  const MacroNode* macro;
  size_t next;
  // Taken from st.MacroCallCount after its increment, so the first call of a pass gets 1 and 0 is
  // left to mean no expansion.
  int32_t number;
  std::vector<std::string> args;  // empty when the count did not match
};

// Looked up for the opcode of every line that is no instruction or directive.
std::unordered_map<std::string, MacroNode, NameHash, NameEqual> macros;
std::vector<ExpansionLevel> levels;
// The entry in `macros` that is receiving body lines, null when none is.
MacroNode* beingDefined = nullptr;


// An empty name ends the list, and whatever follows it is dropped.
std::vector<std::string> ParseParameterList(const std::string& text) {
  std::vector<std::string> params;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string name = CutTo(NextField(text, pos, ","), kNameMax);
    if (name.empty()) break;
    params.push_back(name);
  }
  return params;
}

// Counts commas outside quotes plus one, so "a,b," has 3 arguments, the last one empty. Only an
// empty text has none.
size_t CountArguments(const std::string& text) {
  if (text.empty()) return 0;
  size_t count = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"' || text[i] == '\'') i = SkipQuoted(text, i);
    else if (text[i] == ',') ++count;
  }
  return count;
}

void SyncMacroTop() { st.MacroTop = static_cast<int32_t>(levels.size()); }

// On a wrong count the arguments stay empty but the level stays pushed: the body is still
// replayed, with none of this level's parameters bound.
void BindMacroArguments(ExpansionLevel& level, const std::string& argumentText) {
  level.args.clear();
  size_t count = CountArguments(argumentText);
  size_t params = level.macro->params.size();
  if (count > params) {
    ReportError(127);
    return;
  }
  if (count < params) {
    ReportError(128);
    return;
  }
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string arg = NextFieldSkippingQuotes(argumentText, pos, ",");
    // The text belongs to the caller, so it gets the caller's expansion number. This relies on
    // CallMacro having pushed the new level already.
    LocalizeMacroLine(arg, CallerExpansionNumber());
    level.args.push_back(arg);
  }
}

}  // namespace

void BeginMacroDefinition(const std::string& rawName, const std::string& paramText) {
  // Definition, lookup and call all cut the name to the same length, so overlong names still
  // match.
  std::string name = CutTo(rawName, kNameMax);
  if (macros.count(name) != 0) {
    ReportError(136, name);
    return;
  }
  MacroNode node;
  node.fileNumber = st.LineFileNumber;
  node.fileSymbol = st.LineFileSymbol;
  node.definitionLine = st.LineNumber;
  node.params = ParseParameterList(paramText);
  beingDefined = &macros.emplace(name, std::move(node)).first->second;
  st.CapturingMacro = true;
  DefineSymbol(name, kSymMacro, 1);
}

// The first ENDM ends the capture, as nested definitions are not counted. It must stand alone or
// be followed by a space: "ENDMX" is stored as body text.
void CaptureMacroBody(const std::string& line) {
  size_t pos = 0;
  std::string first = CutTo(NextField(line, pos, ";"), kNameMax);
  std::string upper = UpperCaseText(first);
  if (upper.compare(0, 4, "ENDM") == 0 && (upper.size() == 4 || upper[4] == ' ')) {
    st.CapturingMacro = false;
    beingDefined = nullptr;
    st.CaptureEndedByEndm = true;
    return;
  }
  if (beingDefined != nullptr) beingDefined->body.push_back(BodyLine{CutTo(line, kLineMax), st.LineNumber});
}

bool IsMacroName(const std::string& name) {
  return macros.find(std::string_view(name).substr(0, kNameMax)) != macros.end();
}

void CallMacro(const std::string& rawName, const std::string& argumentText) {
  std::string name = CutTo(rawName, kNameMax);
  auto it = macros.find(name);
  if (it == macros.end()) return;
  if (static_cast<int>(levels.size()) >= kMaxMacroNesting) {
    ReportError(137);
    return;
  }
  // Nested calls multiply: past the pass's bound of replayed lines nothing
  // more expands.
  if (ReplayLimitReached()) return;
  // A known name followed by MACRO is a second definition, not a call, and is refused before any
  // level is pushed.
  std::string upper = UpperCaseText(argumentText);
  if (upper.compare(0, 5, "MACRO") == 0 && (upper.size() == 5 || upper[5] == ' ')) {
    ReportError(136, name);
    return;
  }
  st.MacroCallLine = true;
  ++st.MacroCallCount;
  levels.push_back(ExpansionLevel{&it->second, 0, st.MacroCallCount, {}});
  SyncMacroTop();
  BindMacroArguments(levels.back(), argumentText);
  PushBlock(kBlockMacro);
  AddXref(name, 2);
}

bool NextMacroBodyLine(MacroLine& line) {
  if (levels.empty()) return false;
  ExpansionLevel& level = levels.back();
  if (level.next >= level.macro->body.size()) return false;
  const BodyLine& body = level.macro->body[level.next++];
  CountReplayedLine();
  line.text = body.text;
  line.lineNumber = body.lineNumber;
  // File and line are those of the definition, not of the call.
  line.fileNumber = level.macro->fileNumber;
  line.fileSymbol = level.macro->fileSymbol;
  return true;
}

bool InsideMacroExpansion() { return !levels.empty(); }

void DropMacroLevel() {
  if (!levels.empty()) levels.pop_back();
  SyncMacroTop();
}

void EndMacroExpansion() {
  DropMacroLevel();
  if (TopBlock() == kBlockMacro) PopBlock();
}

// Searches from the innermost level outwards, so a nested body also sees its callers' parameters,
// and an inner one hides an outer one of the same name. An unmatched word comes back unchanged.
std::string LookupMacroParameter(const std::string& word) {
  for (size_t i = levels.size(); i-- > 0;) {
    const ExpansionLevel& level = levels[i];
    const std::vector<std::string>& params = level.macro->params;
    for (size_t p = 0; p < params.size() && p < level.args.size(); ++p)
      if (params[p] == word) return level.args[p];
  }
  return word;
}

bool AnyBoundMacroParameter() {
  for (const ExpansionLevel& level : levels)
    if (!level.args.empty() && !level.macro->params.empty()) return true;
  return false;
}

// Unlike comparing the result of LookupMacroParameter with the word, this also recognises a
// parameter whose argument is its own name.
bool IsBoundMacroParameter(std::string_view word) {
  for (const ExpansionLevel& level : levels) {
    const std::vector<std::string>& params = level.macro->params;
    for (size_t p = 0; p < params.size() && p < level.args.size(); ++p)
      if (params[p] == word) return true;
  }
  return false;
}

// Looks at the names alone, so it holds even where binding failed, but not while another block is
// open inside the macro.
bool IsInnermostMacroParameter(const std::string& word) {
  if (levels.empty() || TopBlock() != kBlockMacro) return false;
  for (const std::string& p : levels.back().macro->params)
    if (p == word) return true;
  return false;
}

int32_t CurrentExpansionNumber() { return levels.empty() ? 0 : levels.back().number; }

int32_t CallerExpansionNumber() { return levels.size() < 2 ? 0 : levels[levels.size() - 2].number; }

// Definitions survive this; only the expansion and capture state starts afresh.
void ResetMacroPass() {
  levels.clear();
  SyncMacroTop();
  beingDefined = nullptr;
  st.CapturingMacro = false;
  st.CaptureEndedByEndm = false;
  st.MacroCallCount = 0;
}

void FreeMacroTables() {
  // The levels go first because they point into `macros`.
  levels.clear();
  SyncMacroTop();
  beingDefined = nullptr;
  macros.clear();
}

}  // namespace harnex
