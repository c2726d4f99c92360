#pragma once
// Small routines every unit of the assembler uses: number and text
// formatting, digit strings with the assembler's error texts, name and
// operator classification, field scanning, range checks, keywords.
// Positions in the Part's sense are 1-based; these routines use 0-based
// std::string indexes.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace harnex {

// Hash and equality of the assembler's name tables (symbols, #define
// texts, macros): a table keyed by std::string is searched with a view of
// the name, so a lookup copies nothing.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Target arithmetic: 32-bit two's complement that wraps, never traps.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t Add32(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t Mul32(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t Neg32(int32_t a) { return Wrap(0u - static_cast<uint32_t>(a)); }
// Quotient truncated toward zero; the most negative value over -1 wraps to
// itself. The caller has ruled out b == 0.
int32_t Div32(int32_t a, int32_t b);
// Remainder with the sign of a; 0 for the most negative value over -1.
int32_t Mod32(int32_t a, int32_t b);
// Shifts by n: left for n >= 0, logically right by -n otherwise (count
// modulo 32). ShiftRight32 is the mirror.
int32_t ShiftLeft32(int32_t v, int32_t n);
int32_t ShiftRight32(int32_t v, int32_t n);

// Appends the low `count` (at most 8) hexadecimal digits of v.
void AppendHexDigits(std::string& out, uint32_t v, int count);
std::string Hex2Text(uint32_t v);
std::string Hex4Text(uint32_t v);
std::string Hex8Text(uint32_t v);
std::string DecimalText(int64_t v);
std::string OctalText(int32_t v);
std::string RadixText(int32_t v);
std::string RepeatChar(char c, int n);
std::string PadLeft(const std::string& s, size_t width, char fill = ' ');
std::string PadRight(const std::string& s, size_t width, char fill = ' ');

int32_t BinaryValue(std::string_view digits);
int32_t DecimalValue(std::string_view digits);
int32_t HexValue(std::string_view digits);
int32_t OctalValue(std::string_view digits);
int32_t EscapeCharValue(char letter);

std::string UpperCaseText(std::string s);
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Whether `text` upper-cased is `upper`.
inline bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (UpperChar(text[i]) != upper[i]) return false;
  return true;
}
// A hash index of a table of distinct upper-case names (instructions,
// directives): the row of a name written in any case, found with one hash
// of the text and, as a rule, one comparison.
class UpperNameIndex {
 public:
  // Indexes `count` rows; `nameOf(i)` is the name of row i (0-based).
  template <typename NameOf>
  void Build(int count, NameOf nameOf) {
    size_t size = 64;
    while (size < 4 * static_cast<size_t>(count)) size *= 2;
    slots_.assign(size, Slot{});
    for (int i = 0; i < count; ++i) {
      const char* name = nameOf(i);
      size_t length = std::strlen(name);
      if (length > longest_) longest_ = length;
      size_t at = Hash(name, length) & (size - 1);
      while (slots_[at].name != nullptr) at = (at + 1) & (size - 1);
      slots_[at] = Slot{name, length, i + 1};
    }
  }

  // The 1-based row of `text` upper-cased; 0 when absent.
  int Find(std::string_view text) const {
    if (slots_.empty()) return 0;
    char key[64];
    size_t n = 0;
    for (char c : text) {
      if (c == '\0') break;  // a name ends at a NUL byte, as in a C string comparison
      if (n == longest_ || n == sizeof key) return 0;
      key[n++] = UpperChar(c);
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = Hash(key, n) & mask; slots_[at].name != nullptr; at = (at + 1) & mask) {
      const Slot& s = slots_[at];
      if (s.length == n && std::string_view(s.name, n) == std::string_view(key, n)) return s.row;
    }
    return 0;
  }

 private:
  struct Slot {
    const char* name = nullptr;
    size_t length = 0;
    int row = 0;
  };
  static size_t Hash(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(s[i])) * 16777619u;
    return h ^ (h >> 16);
  }
  std::vector<Slot> slots_;
  size_t longest_ = 0;
};

// The 1-based row of a table of distinct upper-case names (`nameOf(row)`)
// whose name is `text` upper-cased; 0 when absent. The index of the table
// is made at its first lookup (and again when another table of the same
// kind is searched).
template <typename Row, typename NameOf>
int FindUpperName(const Row* rows, int count, std::string_view text, NameOf nameOf) {
  static const Row* indexed = nullptr;
  static int indexedCount = 0;
  static UpperNameIndex index;
  if (indexed != rows || indexedCount != count) {
    index = UpperNameIndex();
    index.Build(count, [&](int i) { return nameOf(rows[i]); });
    indexed = rows;
    indexedCount = count;
  }
  return index.Find(text);
}
// Upper-cases s[0 .. end-1], leaving quoted strings untouched.
std::string UpperCaseOutsideQuotes(const std::string& s, size_t end);
void UpperCaseOutsideQuotesInPlace(std::string& s, size_t end);
std::string TrimBlanks(const std::string& s);
std::string_view TrimBlanks(std::string_view s);
std::string TrimTrailingBlanks(const std::string& s);
std::string CutTo(const std::string& s, size_t n);
// CutTo without a copy for a text that fits (most do): `s` itself, or its
// first n characters held in `scratch`.
inline const std::string& CutToAtMost(const std::string& s, size_t n, std::string& scratch) {
  if (s.size() <= n) return s;
  scratch.assign(s, 0, n);
  return scratch;
}
// Index of the closing quote for the quote at `open`; s.size() when unclosed.
size_t SkipQuoted(std::string_view s, size_t open);
// Index of the matching ')' for the '(' at `open`; >= s.size() when unmatched.
size_t SkipParentheses(const std::string& s, size_t open);
// The next field up to one of `delims` (blanks skipped first, trimmed, cut
// to 200); `pos` moves past the delimiter.
std::string NextField(const std::string& s, size_t& pos, const std::string& delims);
std::string NextFieldSkippingParentheses(const std::string& s, size_t& pos, const std::string& delims);
std::string NextFieldSkippingQuotes(const std::string& s, size_t& pos, const std::string& delims);
// Cuts an operand at its first comma (quotes and parentheses do not hide
// it); both parts trimmed.
void SplitFirstField(const std::string& operand, std::string& first, std::string& rest);

// Character classes of names, looked up in a table: every character of
// every line is classified.
struct SymbolCharClasses {
  bool start[256] = {};
  bool inside[256] = {};
  constexpr SymbolCharClasses() {
    for (int u = 0; u < 256; ++u) {
      start[u] = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '?' || u == '@' ||
                 u == '#' || u == '.' || (u >= 128 && u <= 254);
      inside[u] = start[u] || (u >= '0' && u <= '9');
    }
  }
};
inline constexpr SymbolCharClasses kSymbolCharClasses{};
inline bool IsSymbolStart(char c) { return kSymbolCharClasses.start[static_cast<unsigned char>(c)]; }
inline bool IsSymbolChar(char c) { return kSymbolCharClasses.inside[static_cast<unsigned char>(c)]; }
bool IsValidSymbolName(const std::string& name, bool strict);
bool IsAssignmentOperator(const std::string& op);
constexpr int OperatorPrecedence(std::string_view op) {
  // Every operator of an expression line is looked up here: a switch, not a
  // search of texts.
  if (op.size() == 1) {
    switch (op[0]) {
      case '*': case '/': case '%': return 7;
      case '+': case '-': return 6;
      case '>': case '<': return 4;
      case '&': return 3;
      case '^': case '|': return 2;
      default: return -1;
    }
  }
  if (op.size() != 2) return -1;
  const char a = op[0], b = op[1];
  if ((a == '<' && b == '<') || (a == '>' && b == '>')) return 5;
  if (b == '=' && (a == '>' || a == '<' || a == '=' || a == '!')) return 4;
  if (a == '&' && b == '&') return 1;
  if (a == '|' && b == '|') return 0;
  return -1;
}
bool IsAssembling();

bool SelectRadix(const std::string& name);
bool SelectHexFormat(const std::string& name);
bool ParseOnOff(const std::string& text);

// Range checks: when value is outside [lo, hi] it is reduced to
// value AND BitMaskFor(hi) and the check reports at its severity.
int32_t BitMaskFor(int32_t n);
bool InRangeOrMask(int32_t& value, int32_t lo, int32_t hi);
void CheckRangeError(int32_t& value, int32_t lo, int32_t hi);
void CheckRangeWarning(int32_t& value, int32_t lo, int32_t hi);
void CheckRangeMessage(int32_t& value, int32_t lo, int32_t hi);

// Path pieces with both separators and the drive colon honoured.
void SplitPath(const std::string& path, std::string& dir, std::string& base, std::string& ext);
// The spelling a file is opened by: both separators accepted on input.
std::string HostName(const std::string& name);
bool HasNoExtension(const std::string& name);
std::string CurrentDirectoryPath();

// Pops BlockStack entries until one of `kind` is on top (or it is empty).
void UnwindBlockStack(uint8_t kind);

}  // namespace harnex
