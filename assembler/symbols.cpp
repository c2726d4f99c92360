#include "assembler/symbols.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

#include "assembler/defines.h"
#include "assembler/image.h"
#include "assembler/macros.h"
#include "assembler/objwriter.h"
#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/util.h"
#include "platform/atomic_file.h"

namespace harnex {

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
  // The (file, line) keys of `refs` once they are many: a symbol referred to
  // from a great many lines finds a repeated line in one step.
  std::unique_ptr<std::unordered_set<uint64_t>> refLines;
  // Made by a replayed line: such entries may be numberless, and their part
  // of the listing and the cross-reference file is bounded.
  bool madeByReplay = false;
};

namespace {

// The table of names: entries in the order made, found through an open
// hash index of their names. Every operand, label and LOCAL name is looked
// up several times (also under its decorated spellings, most of which are
// absent), so a lookup costs one hash and, as a rule, one probe.
class SymbolTable {
 public:
  struct Entry {
    std::string name;
    SymbolNode node;
    bool live = true;
  };

  SymbolNode* Find(std::string_view name) {
    // An operand names the same symbol again and again (a sum of one
    // symbol's multiples, a loop's counter): the last entry found is tried
    // first.
    if (last_ != nullptr && last_->name == name) return &last_->node;
    size_t slot = SlotOf(name, Hash(name));
    if (slot == kNone) return nullptr;
    last_ = &entries_[slots_[slot].entry - 1];
    return &last_->node;
  }

  // Adds `name` unless it is present.
  void Insert(const std::string& name, SymbolNode&& node) {
    const uint32_t hash = Hash(name);
    if (SlotOf(name, hash) != kNone) return;
    if ((used_ + 1) * 2 > slots_.size()) Reindex();
    entries_.push_back(Entry{name, std::move(node), true});
    if (name.size() > 1 && name[0] == '_' && (name[1] == '-' || (name[1] >= '0' && name[1] <= '9')))
      decoratedNames_ = true;
    Place(hash, static_cast<uint32_t>(entries_.size()));
    ++used_;
    ++live_;
  }

  void Erase(std::string_view name) {
    size_t slot = SlotOf(name, Hash(name));
    if (slot == kNone) return;
    entries_[slots_[slot].entry - 1].live = false;
    last_ = nullptr;
    slots_[slot].entry = kTombstone;
    --live_;
  }

  // Removes every entry for which `remove(entry)` holds.
  template <typename Pred>
  void EraseIf(Pred remove) {
    bool any = false;
    for (Entry& e : entries_) {
      if (e.live && remove(e)) {
        e.live = false;
        --live_;
        any = true;
      }
    }
    if (any) Reindex();
  }

  void Clear() {
    last_ = nullptr;
    entries_.clear();
    slots_.clear();
    used_ = live_ = 0;
    decoratedNames_ = false;
  }

  // Whether a name of the form of a decorated spelling ('_', then a digit
  // or '-') may be present, one having been added since the table was last
  // cleared: without any, looking up the decorated spellings of a name can
  // be spared.
  bool MayHoldDecoratedNames() const { return decoratedNames_; }

  // The entries ordered by the bytes of the name (a name that is a prefix of
  // another first), as the listing, the cross-reference file and the COD
  // tables show them.
  std::vector<const Entry*> Sorted() const {
    std::vector<const Entry*> sorted;
    sorted.reserve(live_);
    for (const Entry& e : entries_)
      if (e.live) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->name < b->name; });
    return sorted;
  }

 private:
  struct Slot {
    uint32_t hash;
    uint32_t entry;  // 1-based index into entries_; 0 empty, kTombstone erased
  };
  static constexpr uint32_t kTombstone = 0xFFFFFFFF;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  static uint32_t Hash(std::string_view s) {
    uint32_t h = 2166136261u;  // FNV-1a, then a final mix for the low bits
    for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
  }

  size_t SlotOf(std::string_view name, uint32_t hash) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.entry == 0) return kNone;
      if (s.entry != kTombstone && s.hash == hash && entries_[s.entry - 1].name == name) return i;
    }
  }

  void Place(uint32_t hash, uint32_t entry) {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = Slot{hash, entry};
  }

  // Drops the erased entries and builds the index again, at most half full
  // after the next insertion.
  void Reindex() {
    last_ = nullptr;  // the entries move
    std::deque<Entry> kept;
    for (Entry& e : entries_)
      if (e.live) kept.push_back(std::move(e));
    entries_.swap(kept);
    size_t size = 1024;
    while (size < 4 * (entries_.size() + 1)) size *= 2;
    slots_.assign(size, Slot{0, 0});
    for (size_t i = 0; i < entries_.size(); ++i) Place(Hash(entries_[i].name), static_cast<uint32_t>(i + 1));
    used_ = live_ = entries_.size();
  }

  std::deque<Entry> entries_;  // a deque: an entry stays where it is as others are added
  std::vector<Slot> slots_;    // a power of two long
  size_t used_ = 0;            // slots not empty, erased ones included
  size_t live_ = 0;
  bool decoratedNames_ = false;  // a name beginning "_<digit>" or "_-" was added
  Entry* last_ = nullptr;         // the entry Find found last, while it stays live and in place
};

SymbolTable tree;
bool symbolTableOn = true;
std::string xrefFileName;

SymbolNode* Lookup(std::string_view name) { return tree.Find(name.substr(0, kNameMax)); }

// "_" and the decimal digits of `number` in front of `name`: the name a
// LOCAL name takes in the expansion of that number.
void DecoratedName(std::string& out, int32_t number, std::string_view name) {
  char digits[16];
  size_t n = 0;
  uint32_t u = static_cast<uint32_t>(number);
  bool negative = number < 0;
  if (negative) u = 0u - u;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  out.assign(1, '_');
  if (negative) out.push_back('-');
  while (n > 0) out.push_back(digits[--n]);
  out.append(name);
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

namespace {

// FindSymbol's search: the node found (null for none); `decorated` tells
// whether `name` was changed to a LOCAL spelling.
SymbolNode* FindNode(std::string& name, bool* decorated = nullptr) {
  // The decorated spellings are built in one buffer kept between calls:
  // every operand and label of the run comes through here.
  static std::string spelling;
  SymbolNode* node = nullptr;
  if (!tree.MayHoldDecoratedNames()) {
    if (decorated != nullptr) *decorated = false;
    return Lookup(name);
  }
  if (st.MacroTop > 0) {
    DecoratedName(spelling, CurrentExpansionNumber(), name);
    node = Lookup(spelling);
  }
  if (node == nullptr) {
    DecoratedName(spelling, 0, name);
    node = Lookup(spelling);
  }
  if (node != nullptr) {
    name.assign(spelling, 0, kNameMax);
    if (decorated != nullptr) *decorated = true;
    return node;
  }
  if (decorated != nullptr) *decorated = false;
  return Lookup(name);
}

}  // namespace

bool FindSymbol(std::string& name) { return FindNode(name) != nullptr; }

OperandSymbolFacts OperandSymbol(std::string& name) {
  OperandSymbolFacts facts;
  // SymbolValue.
  name.resize(std::min(name.size(), kNameMax));
  bool decorated = false;
  SymbolNode* node = FindNode(name, &decorated);
  AddXref(name, 2);
  if (node == nullptr) ReportError(113, name);
  else facts.value = node->value;
  // SymbolKindOf and SymbolObjectInfo search for the name SymbolValue left;
  // an undecorated name is found as SymbolValue found it (the table has not
  // changed since), and the second of the two searches repeats the first.
  if (decorated) node = FindNode(name);
  if (node != nullptr) {
    facts.kind = node->kind;
    facts.sectionNumber = node->sectionNumber;
    facts.objectIndex = node->objectIndex;
  }
  return facts;
}

SymbolNode* PeekOperandSymbol(std::string_view name, OperandSymbolFacts& facts) {
  if (tree.MayHoldDecoratedNames()) {
    // A LOCAL spelling found sends the name through OperandSymbol, which
    // searches again under the spelling found.
    static std::string spelling;
    if (st.MacroTop > 0) {
      DecoratedName(spelling, CurrentExpansionNumber(), name);
      if (Lookup(spelling) != nullptr) return nullptr;
    }
    DecoratedName(spelling, 0, name);
    if (Lookup(spelling) != nullptr) return nullptr;
  }
  SymbolNode* node = Lookup(name);
  if (node == nullptr) return nullptr;
  facts.value = node->value;
  facts.kind = node->kind;
  facts.sectionNumber = node->sectionNumber;
  facts.objectIndex = node->objectIndex;
  return node;
}

void DefineSymbol(const std::string& rawName, uint8_t kind, int32_t value) {
  bool strict = kind != kSymDefineWithParams && kind != kSymDefine;
  if (!IsValidSymbolName(rawName, strict)) {
    ReportError(121, rawName);
    return;
  }
  std::string name = CutTo(rawName, kNameMax);
  SymbolNode* const found = FindNode(name);
  const bool exists = found != nullptr;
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
    SymbolNode& node = *found;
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
    node.madeByReplay = ReplayingLines();
    if (entryMade) {
      node.objectIndex = objectIndex;
      node.sectionNumber = sectionNumber;
    }
    tree.Insert(name, std::move(node));
  }
  // Every definition a replayed line makes counts, new or not, so that both
  // passes count alike.
  if (ReplayingLines()) CountReplayedRecord();
  AddXref(name, 1);
}

void DefineLabel(const std::string& name) {
  // A label past the last address has no value a 32-bit field can hold.
  if (LocationPastAddressSpace()) ReportError(117, name);
  DefineSymbol(name, kSymLabel, static_cast<int32_t>(static_cast<uint32_t>(LocationUnits())));
}

int32_t SymbolValue(std::string& name) {
  name.resize(std::min(name.size(), kNameMax));
  const SymbolNode* node = FindNode(name);
  AddXref(name, 2);
  if (node == nullptr) {
    ReportError(113, name);
    return 0;
  }
  return node->value;
}

uint8_t SymbolKindOf(const std::string& rawName) {
  std::string name = CutTo(rawName, kNameMax);
  const SymbolNode* node = FindNode(name);
  return node == nullptr ? static_cast<uint8_t>(kSymUnknown) : node->kind;
}

bool IsSymbolDefined(const std::string& name) {
  AddXref(name, 2);
  return Lookup(name) != nullptr;
}

void DeleteSymbol(const std::string& name) { tree.Erase(std::string_view(name).substr(0, kNameMax)); }

void DeletePassSymbols() {
  tree.EraseIf([](const SymbolTable::Entry& e) {
    uint8_t k = e.node.kind;
    return k != kSymLabel && k != kSymConstant && k != kSymExternal;
  });
}

// Removes every name that begins with "_" and the decimal digits of some
// expansion number 0..MacroCallCount: the decorated LOCAL names, and with them
// any user name of that form. A name "_" d... matches such a number exactly
// when its first digit d is at most MacroCallCount (a longer number has a
// larger value), so one walk over the table finds them all, however many
// expansions the run made.
void DeleteMacroLocals() {
  const int32_t lastDigit = std::min<int32_t>(st.MacroCallCount, 9);
  if (lastDigit >= 0) {
    const char last = static_cast<char>('0' + lastDigit);
    tree.EraseIf([last](const SymbolTable::Entry& e) {
      const std::string& n = e.name;
      return n.size() >= 2 && n[0] == '_' && n[1] >= '0' && n[1] <= last;
    });
  }
  st.MacroCallCount = -1;
}

void LocalizeMacroLine(std::string& text, int32_t caller) {
  std::string decorated;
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
    DecoratedName(decorated, caller, word);
    decorated.resize(std::min(decorated.size(), kNameMax));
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

bool RecordingXrefs() { return !st.InPassOne && !xrefFileName.empty(); }

namespace {

// AddXref's record for the entry of the name.
void AddXrefTo(SymbolNode* node, int markKind) {
  // One reference a line: a line already recorded is most often the last.
  std::vector<XrefRef>& refs = node->refs;
  if (!refs.empty() && refs.back().line == st.LineNumber && refs.back().file == st.LineFileNumber) return;
  const uint64_t key = (uint64_t{st.LineFileNumber} << 32) | st.LineNumber;
  constexpr size_t kRefsWalked = 16;  // past this many, a set of keys finds a repeat
  if (node->refLines != nullptr) {
    if (!node->refLines->insert(key).second) return;
  } else {
    for (const XrefRef& r : refs)
      if (r.line == st.LineNumber && r.file == st.LineFileNumber) return;
    if (refs.size() >= kRefsWalked) {
      node->refLines = std::make_unique<std::unordered_set<uint64_t>>();
      for (const XrefRef& r : refs) node->refLines->insert((uint64_t{r.file} << 32) | r.line);
      node->refLines->insert(key);
    }
  }
  refs.push_back(XrefRef{st.LineFileNumber, markKind == 1 ? '*' : '.', st.LineNumber});
  if (ReplayingLines()) CountReplayedRecord();
}

}  // namespace

void AddXref(const std::string& name, int markKind) {
  if (!RecordingXrefs()) return;
  if (SymbolNode* node = Lookup(name)) AddXrefTo(node, markKind);
}

void MarkOperandUses(SymbolNode* const* nodes, size_t count) {
  if (!RecordingXrefs()) return;
  for (size_t i = 0; i < count; ++i) AddXrefTo(nodes[i], 2);
}

void SetXrefFileName(const std::string& name) { xrefFileName = name; }

void SetSymbolTableOn(bool on) { symbolTableOn = on; }

namespace {

// The entries of symbols made by replayed lines that the listing's symbol
// table, and again the cross-reference file, show: loops and macros may
// make millions of them, so past this many bytes of such entries the rest
// is left out and one line says how many were.
constexpr size_t kMaxReplayedSymbolBytes = size_t{10} << 20;

class ReplayedSymbolBound {
 public:
  // Whether an entry of `bytes` bytes for `node` is shown.
  bool Shows(const SymbolNode& node, size_t bytes) {
    if (!node.madeByReplay) return true;
    if (bytes_ + bytes <= kMaxReplayedSymbolBytes) {
      bytes_ += bytes;
      return true;
    }
    ++left_;
    return false;
  }
  // The closing line; empty when no entry was left out.
  std::string Note() const {
    if (left_ == 0) return std::string();
    return "(" + std::to_string(left_) + " more symbols made by replayed WHILE, macro and include lines are not shown: " +
           "their entries passed " + std::to_string(kMaxReplayedSymbolBytes >> 20) + " MB.)";
  }

 private:
  size_t bytes_ = 0;
  long left_ = 0;
};

}  // namespace

void ListSymbolTable() {
  if (!symbolTableOn) return;
  st.LineRefKind = 2;
  SetListHeadings("SYMBOL TABLE", "  LABEL" + std::string(27, ' ') + "  VALUE ");
  ListPageHeader(0);
  ReplayedSymbolBound bound;
  for (const SymbolTable::Entry* entry : tree.Sorted()) {
    const std::string& name = entry->name;
    const SymbolNode& node = entry->node;
    if (!bound.Shows(node, std::max<size_t>(name.size(), 34) + 10)) continue;
    std::string value = (node.kind >= kSymDefineWithParams && node.kind <= kSymDefine) ? GetDefineText(name)
                                                                                        : Hex8Text(static_cast<uint32_t>(node.value));
    ListLine(PadRight(name, 34) + value);
  }
  const std::string note = bound.Note();
  if (!note.empty()) ListLine(note);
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
    return name;
  }

  static std::string PadAtLeastOne(const std::string& s, size_t width) {
    return s.size() >= width ? s + " " : PadRight(s, width);
  }

  void Symbol(const std::string& name, const SymbolNode& node, int highestFile) {
    Write(PadAtLeastOne(name, 33) + " " + XrefLetter(node.kind) + "   ");
    column = 39;
    // The references file by file, each file's in the order recorded.
    std::vector<XrefRef> refs = node.refs;
    std::stable_sort(refs.begin(), refs.end(), [](const XrefRef& a, const XrefRef& b) { return a.file < b.file; });
    int f = -1;
    for (const XrefRef& r : refs) {
      if (r.file > highestFile) break;
      if (r.file != f) {
        f = r.file;
        if (column > 39) {
          NewLine();
          Write(std::string(38, ' '));
        }
        Write(PadAtLeastOne(ShortFileName(f), 33));
        column = 71;
      }
      if (column > width - 6) {
        NewLine();
        Write(std::string(71, ' '));
        column = 71;
      }
      // Six columns a reference, right-aligned; a line past 99999 is
      // never cut and keeps a blank before it.
      const std::string text = std::to_string(r.line) + r.mark;
      const std::string reference = text.size() < 6 ? PadLeft(text, 6) : " " + text;
      Write(reference);
      column += static_cast<int>(reference.size());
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
  if (!OpenOutputFile(file, xrefFileName)) {
    const int why = errno;
    ReportError(105, "cross reference file \"" + xrefFileName + "\"");
    ReportOpenFailure(xrefFileName, "cross reference file", why);
    return;
  }
  XrefWriter w;
  w.out = file.stream();
  w.width = std::max<int32_t>(st.ColumnsPerLine, 80);
  int highestFile = 0;
  for (const auto& e : SourceFiles()) highestFile = std::max<int>(highestFile, e->number);
  w.PageHeader(0);
  ReplayedSymbolBound bound;
  for (const SymbolTable::Entry* entry : tree.Sorted()) {
    const SymbolNode& node = entry->node;
    // About the bytes of the entry: its name and type, a file name and six
    // characters a reference.
    if (bound.Shows(node, std::max<size_t>(entry->name.size(), 34) + 40 + 6 * node.refs.size()))
      w.Symbol(entry->name, node, highestFile);
  }
  const std::string note = bound.Note();
  if (!note.empty()) {
    w.Write(note);
    w.NewLine();
  }
  w.Legend();
  if (!file.commit()) ReportCommitFailure(file, "cross reference file");
}

void WriteCodSymbolTable() {
  BeginSymbolTable();
  uint8_t block[512] = {};
  int count = 0;
  for (const SymbolTable::Entry* entry : tree.Sorted()) {
    const std::string& name = entry->name;
    const SymbolNode& node = entry->node;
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
  for (const SymbolTable::Entry* entry : tree.Sorted()) {
    const std::string& name = entry->name;
    const SymbolNode& node = entry->node;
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

void FreeSymbolTree() { tree.Clear(); }

void InitSymbols() {
  tree.Clear();
  symbolTableOn = true;
  xrefFileName.clear();
}

}  // namespace harnex
