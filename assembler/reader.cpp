#include "assembler/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "assembler/defines.h"
#include "assembler/expr.h"
#include "assembler/image.h"
#include "assembler/macros.h"
#include "assembler/objwriter.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/tables.h"
#include "assembler/util.h"
#include "platform/atomic_file.h"
#include "platform/input_version.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace harnex {

namespace {

// One open source file: the main file (frame 0) or an include file.
struct InputFrame {
  SourceFileEntry* entry = nullptr;
  std::FILE* file = nullptr;
  uint32_t lines = 0;
  // A file this pass has read before: its lines are read again, as a loop
  // body's are, and count and list as replayed lines.
  bool repeated = false;
  // The file is read in big blocks, one call for many lines; its lines are
  // cut from block[blockPos .. blockEnd - 1].
  std::vector<char> block;
  size_t blockPos = 0;
  size_t blockEnd = 0;
};

constexpr size_t kReadBlockBytes = size_t{64} << 10;

struct IfLevel {
  bool condition;
  bool elseAllowed;
};

struct WhileRecord {
  std::string condition;
  std::vector<std::string> body;
  std::string endwLine;
  uint32_t endwNumber = 0;
  int32_t iterations = 0;
  uint32_t whileLine = 0;
  int current = -1;  // index of the next body line to deliver; -1 at the start of a round
  uint8_t fileNumber = 0;
  bool endwDelivered = false;
};

std::vector<InputFrame> frames;
std::vector<uint8_t> blockStack;
std::vector<IfLevel> ifLevels;
std::vector<WhileRecord> whiles;
int ifTopCounter = 0;
int whileTopCounter = 0;
uint16_t nextFileNumber = 0;
bool whileCapture = false;
int substituteDepth = 0;
// The work of one pass that loops, macros and files read again multiply,
// against a budget that grows with the source's own size (reader.h).
long replayedLines = 0;
long replayedRecords = 0;
long replayedPlacements = 0;             // words and bytes placed
long sourceBytes = 0;                    // of the distinct files this pass opened
// The files this pass opened, by device and inode: a file named in many
// spellings is still one file.
std::set<std::pair<dev_t, ino_t>> filesOpened;
int repeatedFramesOpen = 0;
bool replayLimitReported = false;
bool overflowReportedForLine = false;  // error 148, for the line being read

// Adds the size of a file the pass opens for the first time to the source's
// size, and tells whether the pass has opened it before.
bool NoteFileOpened(std::FILE* f) {
  struct stat info;
  if (fstat(fileno(f), &info) != 0) return true;
  if (!filesOpened.insert({info.st_dev, info.st_ino}).second) return true;
  if (info.st_size > 0) sourceBytes += static_cast<long>(info.st_size);
  return false;
}


int ErrnoToRunTimeError(int e) {
  switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES: case EISDIR: case EPERM: return 5;
    case EMFILE: case ENFILE: return 4;
    default: return 100;
  }
}

// Why a source file could not be opened: the run-time error number and the
// system's reason.
struct OpenFailure {
  int code = 0;
  int error = 0;
  bool notRegular = false;  // a device or a pipe, which is never read
};

std::string ReasonText(const OpenFailure& why) {
  return why.notRegular ? "not a regular file" : std::strerror(why.error != 0 ? why.error : EIO);
}

std::string OpenFailureText(const std::string& description, const std::string& name, const OpenFailure& why) {
  return "Couldn't open " + description + " \"" + name + "\": " + ReasonText(why) + ".";
}

// Whether an open failed for a reason of the file itself (absent, a
// directory, not readable), which the source can be mended for, rather
// than for want of what the system lends every run (descriptors, memory).
bool FileOwnFailure(const OpenFailure& why) {
  switch (why.error) {
    case ENOENT: case ENOTDIR: case EACCES: case EPERM: case EISDIR: case ELOOP: case ENAMETOOLONG:
      return true;
    default:
      return why.notRegular;
  }
}

std::FILE* OpenForReading(const std::string& name, OpenFailure& why) {
  std::string host = HostName(name);
  // Only a regular file is read: a directory cannot be, and a device or a
  // pipe could block the open or feed the run without end.
  if (platform::file_exists(host) && !platform::is_regular_file(host)) {
    why.code = 5;
    why.error = platform::is_directory(host) ? EISDIR : 0;
    why.notRegular = why.error == 0;
    return nullptr;
  }
  std::FILE* f = std::fopen(host.c_str(), "rb");
  if (f == nullptr) {
    why.error = errno;
    why.code = ErrnoToRunTimeError(why.error);
    return nullptr;
  }
  // No output of the run may replace a file it reads.
  platform::note_input_file(host);
  // Both passes, and every inclusion of a file, read one version of it.
  if (!platform::same_input_version(host, fileno(f))) {
    std::fclose(f);
    throw IoFailure{100, platform::input_changed_text("Source file", name)};
  }
  return f;
}

// Whether the file open in `frame` is still the version the run first read:
// a file written while it was read, or renamed over and opened again, would
// give the passes different lines.
bool FrameUnchanged(const InputFrame& frame) {
  return frame.file == nullptr || platform::same_input_version(HostName(frame.entry->name), fileno(frame.file));
}

[[noreturn]] void SourceChanged(const std::string& name) {
  throw IoFailure{100, platform::input_changed_text("Source file", name)};
}

// Reads the next block of the file; false at its end. A failed read ends
// the run.
bool FillReadBlock(InputFrame& f) {
  if (f.block.size() != kReadBlockBytes) f.block.resize(kReadBlockBytes);
  const size_t n = std::fread(f.block.data(), 1, kReadBlockBytes, f.file);
  if (n == 0 && std::ferror(f.file))
    throw IoFailure{100, platform::with_reason("Couldn't read source file \"" + f.entry->name + "\".", errno)};
  f.blockPos = 0;
  f.blockEnd = n;
  return n > 0;
}

// Reads one line; false at the end of the file. A CR before the line end is
// dropped. Only the first characters of a line are kept: enough to tell a
// line longer than the source-line capacity, which is refused (the caller
// reports it), from one that fits; `longer` says so. The rest of such a
// line is passed over, so that a line of any length costs no memory.
bool ReadFileLine(InputFrame& f, std::string& line, bool& longer) {
  longer = false;
  line.clear();
  if (f.blockPos == f.blockEnd && !FillReadBlock(f)) return false;
  // One character past the capacity, and one more for a CR that may end it.
  constexpr size_t kKept = kLineMax + 2;
  for (;;) {
    const char* from = f.block.data() + f.blockPos;
    const size_t available = f.blockEnd - f.blockPos;
    const char* end = static_cast<const char*>(std::memchr(from, '\n', available));
    const size_t length = end == nullptr ? available : static_cast<size_t>(end - from);
    const size_t room = kKept - line.size();
    if (length > room) longer = true;
    line.append(from, std::min(length, room));
    f.blockPos += length;
    if (end != nullptr) {
      ++f.blockPos;
      break;
    }
    if (!FillReadBlock(f)) break;  // the last line has no line end
  }
  if (!longer && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLineMax) longer = true;
  return true;
}

// Tabs become blanks up to the next tab stop. The whole text is expanded:
// the caller measures the result against the line capacity.
std::string ExpandTabs(const std::string& line) {
  std::string out;
  int32_t tab = opt.ListTabSize > 0 ? opt.ListTabSize : 8;
  for (char c : line) {
    if (c == '\t') {
      size_t p = out.size();  // 0-based position of the tab
      out.append(static_cast<size_t>(tab - static_cast<int32_t>(p % static_cast<size_t>(tab))), ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void SetLinePosition(uint32_t line, uint8_t file) {
  st.LineNumber = line;
  st.LineFileNumber = file;
  if (SourceFileEntry* e = SourceFileByNumber(file)) st.LineFileSymbol = e->fileSymbol;
  uint32_t addr = st.CoreType == kCore18 ? st.LocationCounter : st.LocationCounter / 2;
  st.LineAddress = static_cast<uint16_t>(addr);
  st.LineRefKind = 0x90;
}

// Closes the innermost loop whose ENDW line was delivered but not taken:
// an IF block, a CBLOCK or a macro definition opened in the body swallowed
// it, and delivering it again would never end.
void CloseSwallowedLoop() {
  ReportError(143, "ENDW");
  UnwindBlockStack(kBlockWhile);
  if (!whiles.empty()) whiles.pop_back();
  --whileTopCounter;
  PopBlock();
}

// The next line of the innermost loop; false when the loop had to be
// closed here and the reader goes on with the enclosing source.
bool ReadWhileLine(std::string& line) {
  WhileRecord& w = whiles.back();
  if (w.endwDelivered) {
    CloseSwallowedLoop();
    return false;
  }
  for (;;) {
    if (w.current < 0) {
      // The condition is the WHILE line's: its reports name that line.
      st.LineNumber = w.whileLine;
      st.LineFileNumber = w.fileNumber;
      w.current = 0;
      // Each test of the condition replays the WHILE line: a loop whose
      // body is empty costs work too.
      CountReplayedLine();
      bool go = !ReplayLimitReached() && EvalExpression(w.condition, false) != 0;
      if (go && ++w.iterations > kMaxWhileIterations) {
        ReportError(140);
        go = false;
      }
      if (!go) {
        line = w.endwLine;
        SetLinePosition(w.endwNumber, w.fileNumber);
        w.current = static_cast<int>(w.body.size());
        w.endwDelivered = true;
        return true;
      }
    }
    if (w.current < static_cast<int>(w.body.size())) {
      line = w.body[static_cast<size_t>(w.current)];
      ++w.current;
      CountReplayedLine();
      SetLinePosition(w.whileLine + static_cast<uint32_t>(w.current), w.fileNumber);
      if (w.current >= static_cast<int>(w.body.size())) w.current = -1;
      return true;
    }
    w.current = -1;  // empty body: the next round tests the condition again
  }
}

uint8_t TopReadableBlock() {
  for (size_t i = blockStack.size(); i-- > 0;)
    if (blockStack[i] != kBlockIf) return blockStack[i];
  return kBlockInclude;
}

void RemoveTopIncludeEntry() {
  for (size_t i = blockStack.size(); i-- > 1;) {
    if (blockStack[i] == kBlockInclude) {
      blockStack.erase(blockStack.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void CloseTopInclude() {
  InputFrame& f = frames.back();
  f.entry->totalLines = f.lines;
  f.entry->linesRead = f.lines;
  const bool unchanged = FrameUnchanged(f);
  const std::string name = f.entry->name;
  if (f.file != nullptr) std::fclose(f.file);
  if (f.repeated) --repeatedFramesOpen;
  frames.pop_back();
  if (!unchanged) SourceChanged(name);
}

size_t CommentStart(const std::string& s);

void ReadRawLine(std::string& line) {
  for (;;) {
    uint8_t kind = TopReadableBlock();
    if (kind == kBlockWhile && !whiles.empty()) {
      if (ReadWhileLine(line)) return;
      continue;
    }
    if (kind == kBlockMacro) {
      static MacroLine m;  // its text kept between lines: no allocation per line
      if (NextMacroBodyLine(m)) {
        line = m.text;
        // Object files refer to the file being read; the listing and the
        // COD lines to the file that held the definition.
        uint8_t file = opt.ObjectMode ? static_cast<uint8_t>(frames.back().entry->number) : m.fileNumber;
        SetLinePosition(m.lineNumber, file);
        st.LineFileSymbol = m.fileSymbol;
        return;
      }
      if (TopBlock() != kBlockMacro) {
        // An IF or WHILE opened in the body is still open.
        ReportError(143, "ENDM");
        UnwindBlockStack(kBlockMacro);
      }
      EndMacroExpansion();
      continue;
    }
    InputFrame& f = frames.back();
    bool longer = false;
    bool got = f.file != nullptr && ReadFileLine(f, line, longer);
    if (!got) {
      if (frames.size() > 1) {
        if (st.InPassOne && opt.ObjectMode) AddEofSymbol();
        CloseTopInclude();
        RemoveTopIncludeEntry();
        continue;
      }
      f.entry->totalLines = f.lines;
      line.clear();
      st.MainSourceEnded = true;
      return;
    }
    ++f.lines;
    f.entry->linesRead = f.lines;
    // A file opened inside a loop body or an expansion is read again with
    // every round, and a file read before is read again: their lines count
    // against the same bounds as the body's.
    if (ReplayingLines()) CountReplayedLine();
    if (!st.InPassOne && ListFileNotConsole()) {
      static std::string shown;  // reused: the progress is shown every line
      const std::string& name = f.entry->name;
      const size_t cut = name.find_last_of("/\\");
      shown.assign(name, cut == std::string::npos ? 0 : cut + 1);
      int percent = f.entry->totalLines == 0 ? 0 : static_cast<int>(uint64_t{f.lines} * 100 / f.entry->totalLines);
      Ui().ShowProgress(shown, percent);
    }
    if (std::memchr(line.data(), '\t', line.size()) != nullptr) line = ExpandTabs(line);
    SetLinePosition(f.lines, static_cast<uint8_t>(f.entry->number));
    // The code of a line, the text before its comment (tabs expanded), is
    // at most kLineMax characters: cut, it would change in silence. Such a
    // line is refused with an error on its own line, so the run fails and
    // keeps no code file; its first kLineMax characters go on as the line
    // (for the listing, and so that a cut ENDM, ENDW or ENDIF still closes
    // its block). A macro or loop body stores that cut text, which is not
    // reported again when it is replayed. A comment that runs past the
    // capacity changes no code: it is cut from the listing alone.
    if (longer || line.size() > kLineMax) {
      const bool codeFits = CommentStart(line) <= kLineMax;
      line.resize(kLineMax);
      if (!codeFits) ReportError(kErrorLineTooLong);
    }
    return;
  }
}

size_t CommentStart(const std::string& s) {
  // Most lines have no quote before their first ';': then that is it.
  const size_t semicolon = s.find(';');
  const size_t before = semicolon == std::string::npos ? s.size() : semicolon;
  if (std::memchr(s.data(), '"', before) == nullptr && std::memchr(s.data(), '\'', before) == nullptr) return before;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"' || s[i] == '\'') {
      i = SkipQuoted(s, i);
    } else if (s[i] == ';') {
      return i;
    }
  }
  return s.size();
}

// The first blank-delimited word of s; `after` is the index past it.
std::string_view FirstWord(const std::string& s, size_t* after = nullptr) {
  size_t p = 0;
  while (p < s.size() && s[p] == ' ') ++p;
  size_t start = p;
  while (p < s.size() && s[p] != ' ') ++p;
  if (after != nullptr) *after = p;
  return std::string_view(s).substr(start, p - start);
}

// Whether the substitution of `text` would give it back unchanged and do
// nothing else: no word before `stop` is a bound macro parameter, a
// #define name (in full mode) or an indexed name ("#v("), and the text
// fits the line. The walk splits the text as SubstituteDefines does.
bool SubstitutionChangesNothing(const std::string& text, size_t stop, bool fullMode) {
  if (text.size() > kLineMax) return false;
  // With no name to replace, only an indexed name could change the text,
  // and it needs a '#'.
  if (!AnyWordMayExpand(fullMode) && text.find('#') == std::string::npos) return true;
  const std::string_view all(text);
  size_t i = 0;
  while (i < text.size() && i < stop) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      size_t close = SkipQuoted(text, i);
      i = close >= text.size() ? text.size() : close + 1;
      continue;
    }
    if (!IsSymbolChar(c)) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && IsSymbolChar(text[i])) ++i;
    const std::string_view word = all.substr(start, i - start);
    if (word.size() > 2 && word[word.size() - 2] == '#' && UpperChar(word.back()) == 'V' && i < text.size() &&
        text[i] == '(')
      return false;
    if (WordMayExpand(word, fullMode)) return false;
  }
  return true;
}

// The word-by-word substitution of one text. `stop` is the 0-based index
// before which the text is walked; full mode substitutes #define texts as
// well as macro parameters. `changes` tells that the caller has found that
// the substitution changes the text, which is then not walked again for it.
std::string SubstituteDefines(const std::string& text, size_t stop, bool fullMode, bool evaluate, bool listing,
                              bool& overflow, bool changes = false) {
  ++substituteDepth;
  struct DepthGuard {
    ~DepthGuard() { --substituteDepth; }
  } guard;
  if (substituteDepth > 7) {
    ReportError(106);
    return "";
  }
  if (!changes && SubstitutionChangesNothing(text, stop, fullMode)) return text;
  bool topLevel = substituteDepth == 1;
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // Pieces go straight from the text into `out`: every line of the run
  // passes through here.
  auto append = [&](std::string_view piece) {
    if (out.size() + piece.size() > kLineMax) {
      overflow = true;
      out += piece.substr(0, kLineMax - out.size());
      return false;
    }
    out += piece;
    return true;
  };
  const std::string_view all(text);
  while (i < text.size() && i < stop) {
    char c = text[i];
    if (c == ' ') {
      if (!append(" ")) break;
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      size_t close = SkipQuoted(text, i);
      size_t end = close >= text.size() ? text.size() : close + 1;
      if (!append(all.substr(i, end - i))) break;
      i = end;
      continue;
    }
    if (!IsSymbolChar(c)) {
      size_t start = i;
      while (i < text.size() && text[i] != ' ' && text[i] != '"' && text[i] != '\'' && !IsSymbolChar(text[i])) ++i;
      if (!append(all.substr(start, i - start))) break;
      continue;
    }
    size_t start = i;
    while (i < text.size() && IsSymbolChar(text[i])) ++i;
    const std::string_view view = all.substr(start, i - start);
    bool indexSuffix = view.size() > 2 && view[view.size() - 2] == '#' && UpperChar(view.back()) == 'V' &&
                       i < text.size() && text[i] == '(';
    // Most words are no parameter, no #define and no "#v": they stay as
    // written, with nothing copied.
    if (!indexSuffix && !WordMayExpand(view, fullMode)) {
      if (!append(view)) break;
      continue;
    }
    std::string word(view);
    size_t wordLen = i - start;
    // A word ending in "#v" (either case) before "(" takes the value inside.
    if (word.size() > 2 && word[word.size() - 2] == '#' && UpperChar(word.back()) == 'V' && i < text.size() &&
        text[i] == '(') {
      size_t close = SkipParentheses(text, i);
      std::string arg;
      if (close >= text.size()) {
        ReportError(109);
        i = text.size();
      } else {
        arg = text.substr(i + 1, close - i - 1);
        i = close + 1;
      }
      bool innerOverflow = false;
      arg = SubstituteDefines(arg, std::string::npos, true, evaluate, false, innerOverflow);
      std::string prefix = word.substr(0, word.size() - 2);
      if (evaluate) word = prefix + std::to_string(EvalExpression(arg, false));
      else word = prefix + "#v(" + arg + ")";
      wordLen = i - start;
    }
    std::string replacement = ExpandWord(word, text, i, fullMode);
    bool changed = replacement != word;
    if (changed) {
      bool innerOverflow = false;
      replacement = SubstituteDefines(replacement, std::string::npos, fullMode, evaluate, false, innerOverflow);
      if (innerOverflow) overflow = true;
    }
    if (!append(replacement)) break;
    if (listing && topLevel && changed && i < text.size() && text[i] == ' ' && replacement.size() < wordLen) {
      if (!append(std::string(wordLen - replacement.size(), ' '))) break;
    }
  }
  if (i < text.size() && i >= stop && !overflow) {
    std::string rest = text.substr(i);
    if (out.size() + rest.size() > kLineMax) {
      overflow = true;
      rest.resize(kLineMax - out.size());
    }
    out += rest;
  }
  return out;
}

std::string Substitute(const std::string& text, size_t stop, bool fullMode, bool evaluate, bool listing,
                       bool changes = false) {
  bool overflow = false;
  std::string cut;
  std::string out =
      SubstituteDefines(CutToAtMost(text, kLineMax, cut), stop, fullMode, evaluate, listing, overflow, changes);
  // The code and the listed text of one line are substituted apart: a line
  // that grows past the capacity is reported once.
  if (overflow && substituteDepth == 0 && !overflowReportedForLine) {
    overflowReportedForLine = true;
    ReportError(148);
  }
  return out;
}

// Substitute for a text that is replaced by its substitution: a text in
// which nothing changes (most lines) is left as it is, not copied. False
// when it was left so.
bool SubstituteInPlace(std::string& text, size_t stop, bool fullMode, bool evaluate, bool listing) {
  if (substituteDepth >= 7) {
    text = Substitute(text, stop, fullMode, evaluate, listing);
    return true;
  }
  if (SubstitutionChangesNothing(text, stop, fullMode)) return false;
  // The text fits the line (or the walk would have said it changes): it is
  // not cut, and not walked again.
  text = Substitute(text, stop, fullMode, evaluate, listing, text.size() <= kLineMax);
  return true;
}

}  // namespace

std::string SubstituteLine(const std::string& text, size_t limit, bool evaluate) {
  if (limit > kLineMax) return Substitute(text, std::string::npos, true, evaluate, false);
  size_t stop = limit == 0 ? 0 : limit - 1;
  return Substitute(text, stop, false, evaluate, true);
}

bool ReadSourceLine(std::string& full, std::string& code) {
  st.RelocatableOperand = false;
  overflowReportedForLine = false;
  // The line is read straight into `full`, whose buffer serves line after
  // line: no allocation and no copy but the code's.
  ReadRawLine(full);
  size_t comment = CommentStart(full);
  // A line whose code is blank (a comment line, an empty line) has nothing
  // to upper-case or substitute, whatever block it is read in.
  if (full.size() <= kLineMax && full.find_first_not_of(" \t") >= comment) {
    code.clear();
    return true;
  }
  if (!opt.SymbolsCaseSensitive) UpperCaseOutsideQuotesInPlace(full, comment);
  code.assign(full, 0, comment);
  if (!whileCapture) {
    size_t after = 0;
    const std::string_view first = FirstWord(code, &after);
    auto firstIs = [&first](std::initializer_list<std::string_view> words) {
      for (std::string_view w : words)
        if (EqualsIgnoringCase(first, w)) return true;
      return false;
    };
    if (firstIs({"IFDEF", "#IFDEF", "IFNDEF", "#IFNDEF"})) {
      // The tested name stays as written unless it is a parameter of the
      // innermost expansion.
      std::string name = TrimBlanks(code.substr(after));
      if (IsInnermostMacroParameter(name)) code = Substitute(code, std::string::npos, true, true, false);
    } else if (st.CapturingMacro) {
      // Body lines are stored as written.
    } else if (firstIs({"DEFINE", "#DEFINE", "UNDEFINE", "#UNDEFINE"})) {
      SubstituteInPlace(code, std::string::npos, false, false, false);
    } else {
      SubstituteInPlace(code, std::string::npos, true, true, false);
      if (!st.InPassOne) {
        std::string& listed = full;
        // listed already carries the comment unchanged after the code part.
        size_t newComment = SubstituteInPlace(listed, comment, false, true, true) ? CommentStart(listed) : comment;
        if (newComment < listed.size() && newComment > comment) {
          while (newComment > comment && newComment >= 2 && listed[newComment - 1] == ' ' &&
                 listed[newComment - 2] == ' ') {
            listed.erase(newComment - 1, 1);
            --newComment;
          }
        }
      }
    }
  }
  size_t last = code.find_last_not_of(" \t");
  code.erase(last == std::string::npos ? 0 : last + 1);
  return true;
}

// ---------------------------------------------------------------------------
// Classification and dispatch.

namespace {

struct Classified {
  std::string label, opcode, operand;
  LineKind kind = kLineEmpty;
  int row = 0;

  void Clear() {
    label.clear();
    opcode.clear();
    operand.clear();
    kind = kLineEmpty;
    row = 0;
  }
};

std::string_view AssignmentOperatorAt(const std::string& s, size_t p) {
  if (p >= s.size()) return {};
  switch (s[p]) {  // every token of every line is tried here: most begin with none of these
    case '<': case '>': case '+': case '-': case '*': case '/': case '%': case '&': case '|': case '^': case '=':
      break;
    default:
      return {};
  }
  static constexpr std::string_view kThree[] = {"<<=", ">>="};
  static constexpr std::string_view kTwo[] = {"+=", "++", "-=", "--", "*=", "/=", "%=", "&=", "|=", "^="};
  const std::string_view rest = std::string_view(s).substr(std::min(p, s.size()));
  for (std::string_view op : kThree)
    if (rest.starts_with(op)) return op;
  for (std::string_view op : kTwo)
    if (rest.starts_with(op)) return op;
  if (!rest.empty() && rest[0] == '=') return "=";
  return {};
}

enum class TokenType { End, Symbol, Assignment, Illegal };

TokenType ReadToken(const std::string& s, size_t& pos, std::string& token, size_t& start) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  start = pos;
  if (pos >= s.size()) return TokenType::End;
  std::string_view op = AssignmentOperatorAt(s, pos);
  if (!op.empty()) {
    token.assign(op);
    pos += op.size();
    return TokenType::Assignment;
  }
  if (!IsSymbolStart(s[pos])) {
    token = std::string(1, s[pos]);
    return TokenType::Illegal;
  }
  while (pos < s.size() && IsSymbolChar(s[pos])) ++pos;
  token.assign(s, start, pos - start);
  return TokenType::Symbol;
}

// Tries the token as an opcode; the operand is read from `pos`. Returns 1
// for an opcode, 0 for no opcode, -1 for a refused line.
int ClassifyOpcode(const std::string& code, const std::string& token, size_t start, size_t pos, Classified& c) {
  bool column1 = start == 0 && st.FixedFormat;
  const std::string_view rest = TrimBlanks(std::string_view(code).substr(std::min(pos, code.size())));
  int operandRule;
  int row;
  if ((row = FindOpcode(token)) != 0) {
    c.kind = kLineInstruction;
    if (column1) ReportWarning(203);
    operandRule = OpcodeRow(row).operandRule;
  } else if ((row = FindSpecialMnemonic(token)) != 0) {
    c.kind = kLineSpecial;
    if (column1) ReportWarning(204);
    operandRule = SpecialRow(row).operandRequired ? 0 : 1;
  } else if ((row = FindDirective(token)) != 0) {
    c.kind = kLineDirective;
    if (column1 && token[0] != '#') ReportWarning(205);
    operandRule = DirectiveRow(row).operandRule;
  } else if (IsMacroName(token)) {
    c.kind = kLineMacroCall;
    if (column1) ReportWarning(206);
    c.opcode.assign(token, 0, kNameMax);
    c.operand.assign(rest.substr(0, kLineMax));
    return 1;
  } else {
    return 0;
  }
  c.row = row;
  c.opcode.assign(token, 0, kNameMax);
  if (operandRule == 1) {
    if (!rest.empty()) ReportWarning(211);
    return 1;
  }
  c.operand.assign(rest.substr(0, kLineMax));
  if (operandRule == 0 && c.operand.empty()) {
    ReportError(128);
    return -1;
  }
  return 1;
}

bool ClassifyLine(const std::string& code, Classified& c) {
  size_t pos = 0, start = 0;
  std::string token;
  TokenType t = ReadToken(code, pos, token, start);
  if (t == TokenType::End) return true;
  if (t == TokenType::Illegal) {
    ReportError(108, token);
    return false;
  }
  if (t == TokenType::Assignment) {
    ReportError(111);
    return false;
  }
  int r = ClassifyOpcode(code, token, start, pos, c);
  if (r != 0) return r > 0;
  // The first token is the label.
  if (st.FixedFormat && start != 0) ReportWarning(207);
  if (token.size() > kNameMax) {
    ReportWarning(208);
    token.resize(kNameMax);
  }
  c.label = token;
  if (pos < code.size() && code[pos] == ':') ++pos;
  std::string second;
  t = ReadToken(code, pos, second, start);
  if (t == TokenType::End) return true;
  if (t == TokenType::Illegal) {
    if (IsAssembling()) {
      ReportError(108, second);
      return false;
    }
    return true;
  }
  if (t == TokenType::Assignment) {
    c.kind = kLineAssignment;
    c.opcode = second;
    if (second != "++" && second != "--") {
      c.operand = CutTo(TrimBlanks(code.substr(pos)), kLineMax);
      if (c.operand.empty()) {
        ReportError(128);
        return false;
      }
    }
    return true;
  }
  r = ClassifyOpcode(code, second, start, pos, c);
  if (r == 0) {
    ReportError(122, second);
    return false;
  }
  return r > 0;
}

bool IsConditionalOpcode(const std::string& opcode) {
  std::string up = UpperCaseText(opcode);
  if (!up.empty() && (up[0] == '#' || up[0] == '.')) up = up.substr(1);
  return up == "IF" || up == "IFDEF" || up == "IFNDEF" || up == "ELSE" || up == "ENDIF" || up == "FI" ||
         up == "END";
}

void AssignSymbol(const std::string& label, const std::string& op, const std::string& operand) {
  uint8_t kind = SymbolKindOf(label);
  if (kind == kSymUnknown) kind = kSymVariable;
  int32_t v = 0;
  if (op != "++" && op != "--") v = EvalExpression(operand, false);
  int32_t c = 0;
  if (op != "=") {
    std::string name = label;
    c = SymbolValue(name);
  }
  int32_t result = 0;
  if (op == "=") result = v;
  else if (op == "+=") result = Add32(c, v);
  else if (op == "-=") result = Sub32(c, v);
  else if (op == "*=") result = Mul32(c, v);
  else if (op == "/=" || op == "%=") {
    if (v == 0) {
      ReportError(114);
      result = 0;
    } else {
      result = op == "/=" ? Div32(c, v) : Mod32(c, v);
    }
  } else if (op == "<<=") result = ShiftLeft32(c, v);
  else if (op == ">>=") result = ShiftRight32(c, v);
  else if (op == "&=") result = c & v;
  else if (op == "|=") result = c | v;
  else if (op == "^=") result = c ^ v;
  else if (op == "++") result = Add32(c, 1);
  else if (op == "--") result = Sub32(c, 1);
  DefineSymbol(label, kind, result);
  st.ObjectCodeText = "  " + Hex8Text(static_cast<uint32_t>(result));
}

}  // namespace

void ProcessLine(const std::string& full, const std::string& code) {
  // A line that puts nothing in the code columns shows them empty, also
  // when it is refused.
  st.ObjectCodeText.clear();
  if (st.CapturingMacro) {
    CaptureMacroBody(full);
    // The ENDM line that ends the capture is then processed as any line.
    if (st.CapturingMacro) {
      ListSourceLine(full);
      return;
    }
  }
  if (st.InsideCblock) {
    CblockLine(code);
    ListSourceLine(full);
    return;
  }
  // Kept between lines (no line is processed inside another): its strings'
  // buffers serve line after line.
  static Classified c;
  c.Clear();
  bool accepted = ClassifyLine(code, c);
  if (accepted) {
    st.MacroCallLine = false;
    st.ExitmSeen = false;
    bool run = IsAssembling() || (ifTopCounter > 0 && IsConditionalOpcode(c.opcode) &&
                                  (c.kind == kLineDirective));
    if (run) {
      const bool directive = c.kind == kLineDirective;
      bool isConfig =
          directive && (EqualsIgnoringCase(c.opcode, "__CONFIG") || EqualsIgnoringCase(c.opcode, "__FUSES"));
      bool isIdlocs = directive && EqualsIgnoringCase(c.opcode, "__IDLOCS");
      bool emits = c.kind == kLineInstruction || c.kind == kLineSpecial ||
                   (c.kind == kLineDirective && DirectiveEmits(c.row));
      if (emits && !isConfig && st.ConfigSeen) st.CodeAfterConfig = true;
      if (emits && !isIdlocs && st.IdlocsSeen) st.CodeAfterIdlocs = true;
      if (isConfig) {
        if (opt.ObjectMode && st.CodeAfterConfig) {
          ReportError(163);
          st.CodeAfterConfig = false;
        } else {
          st.ConfigSeen = true;
        }
      }
      if (isIdlocs) {
        if (opt.ObjectMode && st.CodeAfterIdlocs) {
          ReportError(164);
          st.CodeAfterIdlocs = false;
        } else {
          st.IdlocsSeen = true;
        }
      }
      switch (c.kind) {
        case kLineDirective:
          ExecuteDirective(c.label, c.row, c.operand);
          break;
        case kLineInstruction:
        case kLineSpecial:
          FormatLocation();
          if (!c.label.empty()) DefineLabel(c.label);
          if (c.kind == kLineInstruction) AssembleInstruction(c.row, c.operand);
          else AssembleSpecialMnemonic(c.row, c.operand);
          break;
        case kLineAssignment:
          AssignSymbol(c.label, c.opcode, c.operand);
          break;
        case kLineMacroCall:
          if (!c.label.empty()) DefineLabel(c.label);
          CallMacro(c.opcode, c.operand);
          break;
        case kLineEmpty:
          if (!c.label.empty()) {
            FormatLocation();
            DefineLabel(c.label);
          }
          break;
      }
      ReportLineRanges();
    }
  }
  ListSourceLine(full);
}

// ---------------------------------------------------------------------------
// Emitters and operand defaults.

uint16_t TruncateToCoreWidth(int32_t v) {
  int32_t lo = -32767, hi = 65535;
  uint32_t mask = 0xFFFF;
  bool wide = true;
  switch (st.CoreType) {
    case kCore12: lo = -2047; hi = 4095; mask = 0xFFF; wide = false; break;
    case kCore14: lo = -8191; hi = 16383; mask = 0x3FFF; wide = false; break;
    case kCoreEeprom8: lo = -127; hi = 255; mask = 0xFF; wide = false; break;
    default: break;
  }
  if (v < lo || v > hi)
    ReportMessage(303, wide ? Hex8Text(static_cast<uint32_t>(v)) : Hex4Text(static_cast<uint32_t>(v)));
  return static_cast<uint16_t>(static_cast<uint32_t>(v) & mask);
}

namespace {

// The listing shows as '?' the digits of a word that a relocation fills.
std::string MarkRelocatableDigits(std::string digits) {
  bool reloc = st.RelocatableOperand;
  bool dataReloc = st.DataRelocationPending && st.DataByteRelocatable;
  if (!reloc && !dataReloc) return digits;
  const uint8_t core = st.CoreType;
  auto mark = [&](std::initializer_list<int> which) {
    for (int d : which) digits[static_cast<size_t>(d - 1)] = '?';
  };
  switch (st.OperandRelocType) {
    case kRelCall:
    case kRelGoto:
      if (core == kCore12 || core == kCore18) mark({3, 4});
      else if (core >= kCore14 && core <= kCore16) mark({2, 3, 4});
      break;
    case kRelHigh:
    case kRelLow:
    case kRelF:
    case kRelUpper:
      if (!st.DataRelocationPending) {
        mark({3, 4});
      } else {
        if (reloc) core == kCore18 ? mark({1, 2}) : mark({3, 4});
        if (st.DataByteRelocatable) core == kCore18 ? mark({3, 4}) : mark({1, 2});
      }
      break;
    case kRelP: mark({2}); break;
    case kRelBanksel: core == kCore18 ? mark({4}) : mark({1, 2, 3, 4}); break;
    case kRelAll: case kRelIbanksel: case kRelPageselWreg: case kRelPageselBits: mark({1, 2, 3, 4}); break;
    case kRelTris: case kRelMovlb: case kRelTris4Bit: mark({4}); break;
    case kRelMovlr: mark({3}); break;
    case kRelCall2: case kRelFF1: case kRelFF2: case kRelBra: mark({2, 3, 4}); break;
    case kRelLfsr1: case kRelLfsr2: case kRelCondBra: case kRelAccess: mark({3, 4}); break;
    default: break;
  }
  return digits;
}

}  // namespace

void EmitWord(int32_t v) {
  if (opt.ObjectMode && (st.CurrentSectionFlags & kScnCode) == 0) {
    ReportError(152);
    return;
  }
  uint16_t word = TruncateToCoreWidth(v);
  if (st.CoreType == kCoreEeprom8) {
    st.ObjectCodeText += (opt.ObjectMode && st.RelocatableOperand ? std::string("??") : Hex2Text(word)) + " ";
  } else {
    std::string digits = Hex4Text(word);
    if (opt.ObjectMode) digits = MarkRelocatableDigits(std::move(digits));
    st.ObjectCodeText.append(digits).append(" ");
  }
  StoreCodeWord(word);
  if (ReplayingLines()) ++replayedPlacements;
}

void EmitByte(uint8_t b) {
  if (ReplayingLines()) ++replayedPlacements;
  if (LocationPastAddressSpace()) RefuseUnitsPastAddressSpace(1);
  else if (!st.InPassOne) AddSectionByte(b);
  st.ObjectCodeText += (st.RelocatableOperand ? std::string("??") : Hex2Text(b)) + " ";
  st.LocationCounter += 2;
}

void EmitConfigByte(uint8_t b) {
  if (!opt.ObjectMode) st.ObjectCodeText += Hex2Text(b) + " ";
  StoreImageByte(b);
}

int32_t DestinationOperand(const std::string& text) {
  if (text.empty()) {
    if (st.CoreType != kCore18) ReportMessage(305);
    return 1;
  }
  if (text == "F" || text == "f") return 1;
  if (text == "W" || text == "w") return 0;
  int32_t d = EvalExpression(text, false);
  CheckRangeWarning(d, 0, 1);
  return d;
}

bool IsAccessBankAddress(int32_t r) {
  if (opt.ExtendedModeSetting == 1 && r <= 0x5F) return r >= st.AccessLimit;
  return r <= st.AccessSplit || r >= st.AccessLimit;
}

int32_t AccessOperand(const std::string& text, int32_t r, bool relocatable) {
  if (text.empty()) return IsAccessBankAddress(r) ? 0 : 1;
  int32_t a = EvalExpression(text, false);
  CheckRangeWarning(a, 0, 1);
  if (opt.ExtendedModeSetting == 1 && !relocatable && a == 0 && (r & 0xFF) <= 0x5F) ReportError(171);
  return a;
}

int32_t FastOperand(const std::string& text) {
  if (text.empty()) return 0;
  int32_t s = EvalExpression(text, false);
  CheckRangeWarning(s, 0, 1);
  return s;
}

// ---------------------------------------------------------------------------
// Blocks, conditionals, loops and include files.

void PushBlock(uint8_t kind) { blockStack.push_back(kind); }

void PopBlock() {
  if (blockStack.size() > 1) blockStack.pop_back();
}

uint8_t TopBlock() { return blockStack.empty() ? static_cast<uint8_t>(kBlockInclude) : blockStack.back(); }

bool BlockStackEmpty() { return blockStack.size() <= 1; }

int IncludeTop() { return static_cast<int>(frames.size()) - 1; }

int& IfTopRef() { return ifTopCounter; }
int& WhileTopRef() { return whileTopCounter; }
uint16_t& NextFileNumberRef() { return nextFileNumber; }

bool IfState(int level) { return ifLevels[static_cast<size_t>(level)].condition; }

void OpenIfLevel(bool condition) {
  ifLevels.push_back(IfLevel{condition, true});
  ++ifTopCounter;
  PushBlock(kBlockIf);
}

bool ElseLevel() {
  if (ifLevels.empty() || !ifLevels.back().elseAllowed) return false;
  ifLevels.back().elseAllowed = false;
  ifLevels.back().condition = !ifLevels.back().condition;
  return true;
}

bool IsAssembling() {
  if (st.EndSeen) return true;
  for (const IfLevel& l : ifLevels)
    if (!l.condition) return false;
  return true;
}

void UnwindBlockStack(uint8_t kind) {
  while (blockStack.size() > 1 && blockStack.back() != kind) {
    uint8_t top = blockStack.back();
    blockStack.pop_back();
    switch (top) {
      case kBlockWhile:
        if (!whiles.empty()) whiles.pop_back();
        --whileTopCounter;
        break;
      case kBlockIf:
        if (!ifLevels.empty()) ifLevels.pop_back();
        --ifTopCounter;
        break;
      case kBlockMacro:
        DropMacroLevel();
        break;
      case kBlockInclude:
        // The include file's lines are abandoned with its entry.
        if (frames.size() > 1) CloseTopInclude();
        break;
    }
  }
}

void CloseIfLevel() {
  if (!ifLevels.empty()) ifLevels.pop_back();
  --ifTopCounter;
}

bool OpenIncludeFile(const std::string& found, const std::string&) {
  ++nextFileNumber;
  SourceFileEntry* entry;
  if (st.InPassOne) {
    entry = AddSourceFile(nextFileNumber, found);
  } else {
    entry = FindSourceFile(found);
    if (entry == nullptr) {
      --nextFileNumber;
      ReportError(105, "Include File \"" + found + "\"");
      return false;
    }
  }
  OpenFailure why;
  std::FILE* f = OpenForReading(entry->name, why);
  if (f == nullptr) {
    --nextFileNumber;
    // Out of descriptors or memory, every later line would fail for the
    // want of this file's symbols: the run ends here instead, saying why.
    if (!FileOwnFailure(why)) throw IoFailure{why.code, OpenFailureText("include file", entry->name, why)};
    ReportError(105, "Include File \"" + entry->name + "\": " + ReasonText(why));
    return false;
  }
  InputFrame frame;
  frame.entry = entry;
  frame.file = f;
  frame.repeated = NoteFileOpened(f);
  if (frame.repeated && !ReplayingLines()) CountReplayedInclusion();
  // Reading a file again multiplies its lines as a loop does: past the
  // budget of replayed work no more is read.
  if (frame.repeated && ReplayLimitReached()) {
    std::fclose(f);
    --nextFileNumber;
    return false;
  }
  if (frame.repeated) ++repeatedFramesOpen;
  frames.push_back(std::move(frame));
  PushBlock(kBlockInclude);
  if (st.InPassOne && opt.ObjectMode) AddFileSymbol(entry->name);
  return true;
}

void StartWhile(const std::string& condition) {
  WhileRecord w;
  w.condition = CutTo(condition, kLineMax);
  w.whileLine = st.LineNumber;
  w.fileNumber = st.LineFileNumber;
  uint32_t whileLine = st.LineNumber;
  uint8_t whileFile = st.LineFileNumber;
  int nesting = 1;
  bool tooLong = false;
  bool ended = false;
  whileCapture = true;
  for (;;) {
    std::string full, code;
    ReadSourceLine(full, code);
    if (st.MainSourceEnded || st.AbortRequested) {
      ended = true;
      break;
    }
    const std::string_view first = FirstWord(code);
    if (EqualsIgnoringCase(first, "WHILE") || EqualsIgnoringCase(first, ".WHILE")) ++nesting;
    if (EqualsIgnoringCase(first, "ENDW") || EqualsIgnoringCase(first, ".ENDW")) --nesting;
    if (nesting == 0) {
      w.endwLine = full;
      w.endwNumber = st.LineNumber;
      break;
    }
    if (!tooLong && w.body.size() >= static_cast<size_t>(kMaxWhileLines)) {
      tooLong = true;
      ReportError(139);
      w.condition = "0";
    }
    if (!tooLong) w.body.push_back(full);
    else {
      w.endwLine = full;
      w.endwNumber = st.LineNumber;
    }
  }
  whileCapture = false;
  st.LineNumber = whileLine;
  st.LineFileNumber = whileFile;
  if (st.AbortRequested) return;
  if (ended && !tooLong) {
    ReportError(129, "ENDW");
    return;
  }
  whiles.push_back(std::move(w));
  ++whileTopCounter;
  PushBlock(kBlockWhile);
}

void EndWhile() {
  WhileRecord& w = whiles.back();
  if (w.iterations == 0) {
    // A loop that never ran shows its body once.
    uint32_t saved = st.LineNumber;
    std::string savedCode = st.ObjectCodeText;
    for (size_t i = 0; i < w.body.size(); ++i) {
      st.LineNumber = w.whileLine + static_cast<uint32_t>(i + 1);
      st.ObjectCodeText.clear();
      ListSourceLine(w.body[i]);
    }
    st.LineNumber = saved;
    st.ObjectCodeText = savedCode;
  }
  if (TopBlock() != kBlockWhile) {
    ReportError(143, "ENDW");
    UnwindBlockStack(kBlockWhile);
  }
  if (!whiles.empty()) whiles.pop_back();
  --whileTopCounter;
  PopBlock();
}

void ResetReaderPass() {
  while (frames.size() > 1) CloseTopInclude();
  // The versions of the files read are the run's: the second pass must
  // find those the first one read.
  if (st.InPassOne) platform::forget_input_versions();
  blockStack.assign(1, kBlockInclude);
  ifLevels.clear();
  whiles.clear();
  ifTopCounter = 0;
  whileTopCounter = 0;
  nextFileNumber = 0;
  whileCapture = false;
  substituteDepth = 0;
  replayedLines = 0;
  replayedRecords = 0;
  replayedPlacements = 0;
  sourceBytes = 0;
  filesOpened.clear();
  repeatedFramesOpen = 0;
  replayLimitReported = false;
}

void CountReplayedLine() { ++replayedLines; }

void CountReplayedRecord() { ++replayedRecords; }

void CountReplayedInclusion() { replayedLines += kReplayedLinesPerInclusion; }

bool ReplayingLines() { return !whiles.empty() || InsideMacroExpansion() || repeatedFramesOpen > 0; }

long ReplayedLineBudget() { return kMaxReplayedLines + sourceBytes; }

long ReplayedRecordBudget() { return kMaxReplayedRecords + sourceBytes / kSourceBytesPerRecord; }

bool ReplayLimitReached() {
  const long lines = ReplayedLineBudget();
  const long records = ReplayedRecordBudget();
  if (replayedLines < lines && replayedRecords < records && replayedPlacements < kMaxReplayedPlacements) return false;
  if (!replayLimitReported) {
    ReportError(179, replayedLines >= lines       ? std::to_string(lines) + " lines"
                     : replayedRecords >= records ? std::to_string(records) + " symbols and references made"
                                                  : std::to_string(kMaxReplayedPlacements) + " words and bytes placed");
  }
  replayLimitReported = true;
  return true;
}

void RewindMainSource() {
  SourceFileEntry* main = SourceFileByNumber(0);
  if (main == nullptr) throw IoFailure{102};
  const bool unchanged = frames.empty() || FrameUnchanged(frames[0]);
  if (!frames.empty() && frames[0].file != nullptr) std::fclose(frames[0].file);
  frames.clear();
  if (!unchanged) SourceChanged(main->name);
  OpenFailure why;
  std::FILE* f = OpenForReading(main->name, why);
  if (f == nullptr) throw IoFailure{why.code, OpenFailureText("source file", main->name, why)};
  InputFrame frame;
  frame.entry = main;
  frame.file = f;
  NoteFileOpened(f);
  frames.push_back(std::move(frame));
}

void CheckSourcesUnchanged() {
  for (const InputFrame& f : frames)
    if (!FrameUnchanged(f)) SourceChanged(f.entry->name);
}

void CloseAllSources() {
  for (InputFrame& f : frames)
    if (f.file != nullptr) std::fclose(f.file);
  frames.clear();
}

}  // namespace harnex
