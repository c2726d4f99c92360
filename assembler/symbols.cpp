#include "assembler/symbols.h"

#include <algorithm>
#include <map>
#include <vector>

#include "assembler/defines.h"
#include "assembler/image.h"
#include "assembler/macros.h"
#include "assembler/objwriter.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/util.h"
#include "platform/atomic_file.h"

namespace harnex {

namespace {

struct XrefRef {
  uint8_t file;
  char mark;
  uint32_t line;
};

struct SymbolNode {
  uint8_t kind = 0;
  int32_t value = 0;
  // Object files: the section current at the first definition and the
  // index of the symbol's entry (labels and externals; -1 for none).
  int32_t sectionNumber = -1;
  int32_t objectIndex = -1;
  std::vector<XrefRef> refs;
};

// Ordered by the bytes of the name; a name that is a prefix of another
// sorts first, as std::string comparison does.
std::map<std::string, SymbolNode> tree;
bool symbolTableOn = true;
std::string xrefFileName;

SymbolNode* Lookup(const std::string& name) {
  auto it = tree.find(CutTo(name, kNameMax));
  return it == tree.end() ? nullptr : &it->second;
}

char XrefLetter(uint8_t kind) {
  switch (kind) {
    case kSymLabel: return 'A';
    case kSymConstant: return 'C';
    case kSymDefineWithParams: case kSymMacro: case kSymDefine: return 'M';
    case kSymLocal: return 'L';
    case kSymUnknown: return 'U';
    case kSymVariable: return 'V';
    case kSymExternal: return 'E';
    case kSymGlobal: return 'G';
    case kSymSection: return 'S';
    default: return 'X';
  }
}

}  // namespace

bool FindSymbol(std::string& name) {
  if (st.MacroTop > 0) {
    std::string decorated = CutTo("_" + std::to_string(CurrentExpansionNumber()) + name, 254);
    if (Lookup(decorated) != nullptr) {
      name = CutTo(decorated, kNameMax);
      return true;
    }
  }
  std::string decorated = CutTo("_0" + name, 254);
  if (Lookup(decorated) != nullptr) {
    name = CutTo(decorated, kNameMax);
    return true;
  }
  return Lookup(name) != nullptr;
}

void DefineSymbol(const std::string& rawName, uint8_t kind, int32_t value) {
  bool strict = kind != kSymDefineWithParams && kind != kSymDefine;
  if (!IsValidSymbolName(rawName, strict)) {
    ReportError(121, rawName);
    return;
  }
  std::string name = CutTo(rawName, kNameMax);
  bool exists = FindSymbol(name);
  bool entryMade = false;
  int32_t objectIndex = -1, sectionNumber = -1;
  if (opt.ObjectMode && st.InPassOne && (kind == kSymLabel || kind == kSymExternal) &&
      !(st.SectionNameMode && exists)) {
    objectIndex = AddSymbolEntry(name, kind, value);
    sectionNumber = CurrentSectionNumber();
    entryMade = true;
  }
  if (opt.ObjectMode && !st.InPassOne && kind == kSymLabel && !HasCurrentSection()) ReportError(150);
  if (exists) {
    SymbolNode& node = *Lookup(name);
    uint8_t k = node.kind;
    // GLOBAL carries no value of its own: a constant is refused as a
    // non-label whatever its value.
    bool globalRequest = kind == kSymGlobal && k != kSymExternal;
    if (!globalRequest &&
        ((k == kSymExternal && kind != kSymExternal) || (k == kSymConstant && value != node.value))) {
      ReportError(115, "\"" + name + "\" or redefining symbol that cannot be redefined");
    } else if (kind == kSymGlobal) {
      if (k == kSymExternal) ReportError(115, "\"" + name + "\" or redefining symbol that cannot be redefined");
      else if (k != kSymLabel) ReportError(156, name);
      else if (opt.ObjectMode) MarkSymbolGlobal(node.objectIndex);
    } else if (k == kSymLabel) {
      if (!(kind == kSymLocal && value == 0) && value != node.value) ReportError(116, name);
    } else {
      if (k == kSymLocal && kind == kSymLabel && entryMade) {
        node.objectIndex = objectIndex;
        node.sectionNumber = sectionNumber;
      }
      node.kind = kind;
      node.value = value;
    }
  } else if (kind == kSymGlobal) {
    ReportError(113, name);
  } else {
    SymbolNode node;
    node.kind = kind;
    node.value = value;
    if (entryMade) {
      node.objectIndex = objectIndex;
      node.sectionNumber = sectionNumber;
    }
    tree.emplace(name, node);
  }
  AddXref(name, 1);
}

void DefineLabel(const std::string& name) {
  uint32_t address = st.ListAddressMode == 1 ? st.LocationCounter / 2 : st.LocationCounter;
  DefineSymbol(name, kSymLabel, static_cast<int32_t>(address));
}

int32_t SymbolValue(std::string& name) {
  name = CutTo(name, kNameMax);
  bool found = FindSymbol(name);
  AddXref(name, 2);
  if (!found) {
    ReportError(113, name);
    return 0;
  }
  return Lookup(name)->value;
}

void SymbolObjectInfo(std::string& name, int32_t& sectionNumber, int32_t& objectIndex) {
  name = CutTo(name, kNameMax);
  sectionNumber = objectIndex = -1;
  if (!FindSymbol(name)) return;
  const SymbolNode* node = Lookup(name);
  sectionNumber = node->sectionNumber;
  objectIndex = node->objectIndex;
}

uint8_t SymbolKindOf(const std::string& rawName) {
  std::string name = CutTo(rawName, kNameMax);
  if (!FindSymbol(name)) return kSymUnknown;
  return Lookup(name)->kind;
}

bool IsSymbolDefined(const std::string& name) {
  AddXref(name, 2);
  return Lookup(name) != nullptr;
}

bool IsUnusableInOperand(uint8_t kind) {
  return !(kind == kSymLabel || kind == kSymConstant || (kind >= kSymLocal && kind <= kSymSection));
}

void DeleteSymbol(const std::string& name) { tree.erase(CutTo(name, kNameMax)); }

void DeletePassSymbols() {
  for (auto it = tree.begin(); it != tree.end();) {
    uint8_t k = it->second.kind;
    if (k != kSymLabel && k != kSymConstant && k != kSymExternal) it = tree.erase(it);
    else ++it;
  }
}

// Removes every name that begins with "_" and the decimal digits of some
// expansion number 0..MacroCallCount: the decorated LOCAL names, and with them
// any user name of that form. A name "_" d... matches such a number exactly
// when its first digit d is at most MacroCallCount (a longer number has a
// larger value), and the names beginning "_" d lie together in the tree, so
// one range per digit goes, however many expansions the run made.
void DeleteMacroLocals() {
  const int32_t lastDigit = std::min<int32_t>(st.MacroCallCount, 9);
  for (int32_t d = 0; d <= lastDigit; ++d) {
    const char digit = static_cast<char>('0' + d);
    tree.erase(tree.lower_bound(std::string{'_', digit}),
               tree.lower_bound(std::string{'_', static_cast<char>(digit + 1)}));
  }
  st.MacroCallCount = -1;
}

void LocalizeMacroLine(std::string& text, int32_t caller) {
  const std::string prefix = "_" + std::to_string(caller);
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      i = SkipQuoted(text, i) + 1;
      continue;
    }
    if (!IsSymbolStart(c)) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && IsSymbolChar(text[i])) ++i;
    std::string word = text.substr(start, i - start);
    std::string decorated = CutTo(prefix + word, kNameMax);
    if (Lookup(decorated) != nullptr) {
      AddXref(decorated, 2);
      if (text.size() - word.size() + decorated.size() > kLineMax) {
        ReportError(148);
        return;
      }
      text.replace(start, word.size(), decorated);
      i = start + decorated.size();
    } else if (Lookup(word) != nullptr) {
      AddXref(word, 2);
    }
  }
}

void AddXref(const std::string& name, int markKind) {
  if (st.InPassOne || xrefFileName.empty()) return;
  SymbolNode* node = Lookup(name);
  if (node == nullptr) return;
  for (const XrefRef& r : node->refs)
    if (r.line == st.LineNumber && r.file == st.LineFileNumber) return;
  node->refs.push_back(XrefRef{st.LineFileNumber, markKind == 1 ? '*' : '.', st.LineNumber});
}

void SetXrefFileName(const std::string& name) { xrefFileName = name; }

void SetSymbolTableOn(bool on) { symbolTableOn = on; }

void ListSymbolTable() {
  if (!symbolTableOn) return;
  st.LineRefKind = 2;
  SetListHeadings("SYMBOL TABLE", "  LABEL" + std::string(27, ' ') + "  VALUE ");
  ListPageHeader(0);
  for (const auto& [name, node] : tree) {
    std::string value = (node.kind >= kSymDefineWithParams && node.kind <= kSymDefine) ? GetDefineText(name)
                                                                                        : Hex8Text(static_cast<uint32_t>(node.value));
    ListLine(PadRight(name, 34) + value);
  }
}

namespace {

// The cross-reference file's writer state.
struct XrefWriter {
  std::FILE* out = nullptr;
  int page = 0;
  int lines = 0;
  int width = 80;
  int column = 0;

  void Write(const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

  void PageHeader(int need) {
    if (need > 0 && (st.LinesPerPage == 0 || st.LinesPerPage - lines >= need)) return;
    ++page;
    if (page > 1) Write("\f");
    Write(PageHeaderLine1(page) + "\n\n" + std::string(26, ' ') + "Harnex Cross Reference File\n\n" + "LABEL" +
          std::string(27, ' ') + " TYPE FILE NAME                  SOURCE FILE REFERENCES\n" + "-----" +
          std::string(27, ' ') + " ---- ---------                  ----------------------\n\n");
    lines = 7;
  }

  void NewLine() {
    Write("\n");
    ++lines;
    PageHeader(1);
  }

  static std::string ShortFileName(int number) {
    std::string name = GetSourceFileName(number);
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    return UpperCaseText(name);
  }

  static std::string PadAtLeastOne(const std::string& s, size_t width) {
    return s.size() >= width ? s + " " : PadRight(s, width);
  }

  void Symbol(const std::string& name, const SymbolNode& node, int highestFile) {
    Write(PadAtLeastOne(name, 33) + " " + XrefLetter(node.kind) + "   ");
    column = 39;
    for (int f = 0; f <= highestFile; ++f) {
      bool first = true;
      for (const XrefRef& r : node.refs) {
        if (r.file != f) continue;
        if (first) {
          if (column > 39) {
            NewLine();
            Write(std::string(38, ' '));
          }
          Write(PadAtLeastOne(ShortFileName(f), 33));
          column = 71;
          first = false;
        }
        if (column > width - 6) {
          NewLine();
          Write(std::string(71, ' '));
          column = 71;
        }
        Write(PadLeft(std::to_string(r.line) + r.mark, 6));
        column += 6;
      }
    }
    NewLine();
  }

  void Legend() {
    PageHeader(14);
    static const char* const kLines[] = {"", "", "LABEL TYPES", "-----------", "A  Address ", "C  Constant",
                                         "E  External", "M  Macro   ", "S  Segment ", "U  Unknown ",
                                         "V  Variable", "X  Other   "};
    for (const char* l : kLines) {
      Write(l);
      NewLine();
    }
  }
};

}  // namespace

void WriteXrefFile() {
  if (xrefFileName.empty()) return;
  platform::AtomicFile file;
  if (!file.open(xrefFileName)) {
    ReportError(105, "cross reference file \"" + xrefFileName + "\"");
    ReportOpenFailure(xrefFileName, "cross reference file");
    return;
  }
  XrefWriter w;
  w.out = file.stream();
  w.width = std::max<int32_t>(st.ColumnsPerLine, 80);
  int highestFile = 0;
  for (const auto& e : SourceFiles()) highestFile = std::max<int>(highestFile, e->number);
  w.PageHeader(0);
  for (const auto& [name, node] : tree) w.Symbol(name, node, highestFile);
  w.Legend();
  if (!file.commit()) ReportCommitFailure(file, "cross reference file");
}

void WriteCodSymbolTable() {
  BeginSymbolTable();
  uint8_t block[512] = {};
  int count = 0;
  for (const auto& [name, node] : tree) {
    uint8_t k = node.kind;
    if (k == 62 || k == 63 || k == 64 || k == 136) continue;
    uint8_t* rec = block + 16 * count;
    std::string n = CutTo(name, 12);
    rec[0] = static_cast<uint8_t>(n.size());
    for (size_t i = 0; i < n.size(); ++i) rec[1 + i] = static_cast<uint8_t>(n[i]);
    rec[13] = k;
    rec[14] = static_cast<uint8_t>(node.value & 0xFF);
    rec[15] = static_cast<uint8_t>((static_cast<uint32_t>(node.value) >> 8) & 0xFF);
    if (++count == 32) {
      AppendSymbolBlock(block);
      std::fill(block, block + 512, 0);
      count = 0;
    }
  }
  if (count > 0) AppendSymbolBlock(block);
}

void WriteCodLongSymbolTable() {
  BeginLongSymbolTable();
  uint8_t block[512] = {};
  size_t fill = 0;
  for (const auto& [name, node] : tree) {
    uint8_t k = node.kind;
    if (k == 62 || k == 63 || k == 64 || k == 65 || k == 125) continue;
    size_t len = name.size();
    if (fill + len + 7 > 512) {
      AppendLongSymbolBlock(block);
      std::fill(block, block + 512, 0);
      fill = 0;
    }
    uint8_t* rec = block + fill;
    rec[0] = static_cast<uint8_t>(len);
    for (size_t i = 0; i < len; ++i) rec[1 + i] = static_cast<uint8_t>(name[i]);
    rec[1 + len] = k;
    rec[2 + len] = 0;
    uint32_t v = static_cast<uint32_t>(node.value);
    rec[3 + len] = static_cast<uint8_t>(v >> 24);
    rec[4 + len] = static_cast<uint8_t>(v >> 16);
    rec[5 + len] = static_cast<uint8_t>(v >> 8);
    rec[6 + len] = static_cast<uint8_t>(v);
    fill += len + 7;
  }
  if (fill > 0) AppendLongSymbolBlock(block);
}

void FreeSymbolTree() { tree.clear(); }

void InitSymbols() {
  tree.clear();
  symbolTableOn = true;
  xrefFileName.clear();
}

}  // namespace harnex
