/*
 * Supplies the assembler's wrapping 32-bit arithmetic, number formatting and parsing, text
 * scanning, name and keyword checks, range checks and path splitting. Most routines work on their
 * arguments alone, but SelectRadix stores the radix that RadixText later reads, so the numbers in
 * range errors follow the current radix. The field scanners share one loop that leans on
 * SkipQuoted and SkipParentheses, and the range checks share InRangeOrMask and differ in how they
 * report. Bad digits, escapes and out-of-range values are reported, and the caller still gets a
 * value to go on with.
 */
#include "assembler/util.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/tables.h"
#include "platform/path.h"

namespace harnex {

int32_t Div32(int32_t a, int32_t b) {
  // Dividing the most negative value by -1 overflows in C++ and can trap, so this divisor goes
  // through unsigned negation instead.
  if (b == -1) return Neg32(a);
  return a / b;
}

int32_t Mod32(int32_t a, int32_t b) {
  if (b == -1) return 0;
  return a % b;
}

int32_t ShiftLeft32(int32_t v, int32_t n) {
  // Shifting the unsigned copy brings zeros in from the left, so a negative v is not sign-extended
  // on a right shift.
  uint32_t u = static_cast<uint32_t>(v);
  if (n >= 0) return Wrap(u << (static_cast<uint32_t>(n) & 31u));
  // The count is negated as unsigned because negating the most negative n as a signed value would
  // overflow. With n = -4 this shifts right by 4; a count of 32 masks to 0 and leaves v unchanged.
  return Wrap(u >> ((0u - static_cast<uint32_t>(n)) & 31u));
}

int32_t ShiftRight32(int32_t v, int32_t n) {
  uint32_t u = static_cast<uint32_t>(v);
  if (n >= 0) return Wrap(u >> (static_cast<uint32_t>(n) & 31u));
  return Wrap(u << ((0u - static_cast<uint32_t>(n)) & 31u));
}

namespace {
const char kHexDigits[] = "0123456789ABCDEF";

std::string HexDigits(uint32_t v, int count) {
  std::string s;
  AppendHexDigits(s, v, count);
  return s;
}
}  // namespace

void AppendHexDigits(std::string& out, uint32_t v, int count) {
  // Digits are filled from the last place backwards, so higher digits are dropped: 0x1A3 with
  // count 2 gives "A3". A count above 8 would write past this buffer.
  char digits[8];
  for (int i = count - 1; i >= 0; --i) {
    digits[i] = kHexDigits[v & 0xF];
    v >>= 4;
  }
  out.append(digits, static_cast<size_t>(count));
}

std::string Hex2Text(uint32_t v) { return HexDigits(v & 0xFF, 2); }
std::string Hex4Text(uint32_t v) { return HexDigits(v & 0xFFFF, 4); }
std::string Hex8Text(uint32_t v) { return HexDigits(v, 8); }
std::string DecimalText(int64_t v) { return std::to_string(v); }

std::string OctalText(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  // The width depends on the value: 8 gives "00010", 65536 gives "0000200000". Negative values
  // take the five-digit form, so -1 gives "77777".
  int digits = (v < 0 || v <= 65535) ? 5 : 10;
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = 0; i < digits; ++i) {
    uint32_t shift = static_cast<uint32_t>(3 * i);
    uint32_t d = shift < 32 ? (u >> shift) & 7u : 0u;
    s[static_cast<size_t>(digits - 1 - i)] = static_cast<char>('0' + d);
  }
  return s;
}

std::string RadixText(int32_t v) {
  switch (st.CurrentRadix) {
    // The hexadecimal form shows just the low 16 bits, while the decimal form shows the whole
    // signed value.
    case 1: return Hex4Text(static_cast<uint32_t>(v));
    case 2: return OctalText(v);
    default: return DecimalText(v);
  }
}

// The guard matters because a negative n cast to size_t would ask for an enormous string.
std::string RepeatChar(char c, int n) { return n <= 0 ? std::string() : std::string(static_cast<size_t>(n), c); }

std::string PadLeft(const std::string& s, size_t width, char fill) {
  return s.size() >= width ? s : std::string(width - s.size(), fill) + s;
}

std::string PadRight(const std::string& s, size_t width, char fill) {
  return s.size() >= width ? s : s + std::string(width - s.size(), fill);
}

namespace {
int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Larger than every base in use, so the d >= base test in DigitsValue rejects the character.
  return 99;
}

int32_t DigitsValue(std::string_view digits, int base, const char* name) {
  uint32_t value = 0;
  for (char c : digits) {
    int d = DigitOf(c);
    if (d >= base) {
      ReportError(107, std::string(1, c) + " in " + name);
      // A bad digit is reported and skipped, not counted as zero: binary "1021" reports the 2 and
      // yields 101, which is 5.
      continue;
    }
    // Unsigned arithmetic makes a number that is too long wrap modulo 2^32 without a report.
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  return Wrap(value);
}
}  // namespace

int32_t BinaryValue(std::string_view digits) { return DigitsValue(digits, 2, "binary"); }
int32_t DecimalValue(std::string_view digits) { return DigitsValue(digits, 10, "decimal"); }
int32_t HexValue(std::string_view digits) { return DigitsValue(digits, 16, "hexidecimal"); }
int32_t OctalValue(std::string_view digits) { return DigitsValue(digits, 8, "octal"); }

int32_t EscapeCharValue(char letter) {
  switch (UpperChar(letter)) {
    // These characters stand for themselves; the cast keeps the result non-negative.
    case '"': case '\'': case '?': case '\\': return static_cast<unsigned char>(letter);
    case '0': return 0;
    case 'A': return 7;
    case 'B': return 8;
    case 'F': return 12;
    case 'N': return 10;
    case 'R': return 13;
    case 'T': return 9;
    case 'V': return 11;
    default:
      ReportError(107, std::string(1, letter));
      return 0;
  }
}


std::string UpperCaseText(std::string s) {
  for (char& c : s) c = UpperChar(c);
  return s;
}

std::string UpperCaseOutsideQuotes(const std::string& s, size_t end) {
  std::string out = s;
  UpperCaseOutsideQuotesInPlace(out, end);
  return out;
}

void UpperCaseOutsideQuotesInPlace(std::string& s, size_t end) {
  end = std::min(end, s.size());
  // Most texts hold no quote: every letter of them is upper-cased, in a
  // loop without branches that the compiler turns into vector code.
  if (std::memchr(s.data(), '"', end) == nullptr && std::memchr(s.data(), '\'', end) == nullptr) {
    char* text = s.data();
    for (size_t i = 0; i < end; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Subtracting 'a' as an unsigned byte makes anything below 'a' wrap to a large number, so
      // one comparison tests both ends of the range. 'q' gives 16 and loses 32 to become 'Q'; 'A'
      // gives 224 and stays.
      text[i] = static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 'a' - 'A' : 0));
    }
    return;
  }
  // Holds the open quote character, or 0 outside quotes. Just the same character closes it, so an
  // apostrophe inside double quotes is plain text, and an unclosed quote shields the rest of the
  // range.
  char quote = 0;
  for (size_t i = 0; i < end && i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      s[i] = UpperChar(c);
    }
  }
}

std::string TrimBlanks(const std::string& s) { return std::string(TrimBlanks(std::string_view(s))); }

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string TrimTrailingBlanks(const std::string& s) {
  size_t e = s.find_last_not_of(" \t");
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string CutTo(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

size_t SkipQuoted(std::string_view s, size_t open) {
  char q = s[open];
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] != q) continue;
    // A backslash escapes the quote unless another backslash inside the quotation precedes it. In
    // 'a\'b' the quote at index 3 is passed over and 5 is returned; in '\\' the quote at 3 closes.
    // The open + 3 bound keeps the look-back within the quoted text.
    bool escaped = s[i - 1] == '\\' && !(i >= open + 3 && s[i - 2] == '\\');
    if (i - 1 == open) escaped = false;
    if (!escaped) return i;
  }
  return s.size();
}

size_t SkipParentheses(const std::string& s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      // Jumping to the closing quote keeps parentheses inside quoted text out of the depth count.
      i = SkipQuoted(s, i);
      if (i >= s.size()) return s.size();
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    }
  }
  return s.size();
}

namespace {
// Delimiters are tested before parentheses and quotes, so a delimiter hides in a group just when
// the matching flag is set. With quotes set and a comma delimiter, "a,b",c gives "a,b" and then c.
// An unclosed group takes the rest of the text into the field.
std::string NextFieldImpl(const std::string& s, size_t& pos, const std::string& delims, bool parens, bool quotes) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  size_t start = pos;
  while (pos < s.size() && delims.find(s[pos]) == std::string::npos) {
    if (parens && s[pos] == '(') {
      size_t close = SkipParentheses(s, pos);
      pos = close >= s.size() ? s.size() : close + 1;
      continue;
    }
    if (quotes && (s[pos] == '"' || s[pos] == '\'')) {
      size_t close = SkipQuoted(s, pos);
      pos = close >= s.size() ? s.size() : close + 1;
      continue;
    }
    ++pos;
  }
  // The cut shortens the returned field but not the scan, so pos still moves past the whole text.
  std::string field = CutTo(TrimBlanks(s.substr(start, pos - start)), kLineMax);
  if (pos < s.size()) ++pos;  // past the delimiter
  return field;
}
}  // namespace

std::string NextField(const std::string& s, size_t& pos, const std::string& delims) {
  return NextFieldImpl(s, pos, delims, false, false);
}
std::string NextFieldSkippingParentheses(const std::string& s, size_t& pos, const std::string& delims) {
  return NextFieldImpl(s, pos, delims, true, false);
}
std::string NextFieldSkippingQuotes(const std::string& s, size_t& pos, const std::string& delims) {
  return NextFieldImpl(s, pos, delims, false, true);
}

void SplitFirstField(const std::string& operand, std::string& first, std::string& rest) {
  size_t pos = 0;
  first = NextField(operand, pos, ",");
  // For "a, b,c" the first part is "a" and the rest "b,c"; later commas are left for the caller to
  // split.
  rest = pos < operand.size() ? TrimBlanks(operand.substr(pos)) : std::string();
}

bool IsValidSymbolName(const std::string& name, bool strict) {
  if (name.empty()) return false;
  // Reserved words are compared with the name cut to kNameMax, whereas the character checks below
  // run over its full length.
  const std::string_view cut = std::string_view(name).substr(0, kNameMax);
  // Views, not C strings: every defined name is checked against them, and
  // most differ in length at once.
  static constexpr std::string_view kReserved[] = {"UPPER", "HIGH", "SCNSZ_LOW", "SCNSZ_HIGH", "SCNSZ_UPPER",
                                                   "SCNEND_LOW", "SCNEND_HIGH", "SCNEND_UPPER", "SCNSTART_LOW",
                                                   "SCNSTART_HIGH", "SCNSTART_UPPER", "PAGE", "BANK"};
  for (std::string_view r : kReserved)
    if (EqualsIgnoringCase(cut, r)) return false;
  if (strict && EqualsIgnoringCase(cut, "LOW")) return false;
  if (!IsSymbolStart(name[0])) return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (!IsSymbolChar(name[i])) return false;
  if (strict) {
    // Instruction names depend on the selected core, so they are refused only once there is one;
    // directive names are refused in either case.
    if (st.CoreType != kCoreNone && (FindOpcode(name) != 0 || FindSpecialMnemonic(name) != 0)) return false;
    if (FindDirective(name) != 0) return false;
  }
  return true;
}

bool IsAssignmentOperator(const std::string& op) {
  static const std::string kOps = " = += ++ -= -- *= /= %= &= |= ^= <<= >>= ";
  // The surrounding blanks force a match on a whole operator: "<" alone is refused although "<<="
  // contains it.
  return !op.empty() && kOps.find(" " + op + " ") != std::string::npos;
}

// An unknown name leaves the current radix as it was. The codes stored here are the ones RadixText
// switches on.
bool SelectRadix(const std::string& name) {
  std::string up = UpperCaseText(name);
  if (up == "D" || up == "DEC" || up == "DECIMAL") st.CurrentRadix = 0;
  else if (up == "H" || up == "HEX" || up == "HEXADECIMAL") st.CurrentRadix = 1;
  else if (up == "O" || up == "OCT" || up == "OCTAL") st.CurrentRadix = 2;
  else return false;
  return true;
}

bool SelectHexFormat(const std::string& name) {
  static const struct {
    const char* name;
    uint8_t type;
  } kFormats[] = {{"INTEL", kHexInhx8m}, {"INHX16", kHexInhx16}, {"INHX8M", kHexInhx8m}, {"INHX32", kHexInhx32},
                  {"INHX8S", kHexInhx8sLow}, {"ASCII", kHexAscii}, {"S1", kHexS1}};
  for (const auto& f : kFormats) {
    // The comparison is case-sensitive, so the name must arrive in upper case; an unknown one
    // leaves the output type unchanged.
    if (name == f.name) {
      opt.HexOutputType = f.type;
      return true;
    }
  }
  return false;
}

bool ParseOnOff(const std::string& text) {
  if (text == "ON") return true;
  if (text == "OFF") return false;
  // Any other text, lower-case "on" included, is reported and then counts as on.
  ReportError(129, "\"ON\" or \"OFF\", got \"" + text + "\"");
  return true;
}

// Grows a run of one bits until it reaches n: 100 gives 127, 256 gives 511, and zero or a negative
// n gives 1. The 64-bit comparison keeps a negative n from being read as a huge unsigned number.
int32_t BitMaskFor(int32_t n) {
  uint32_t m = 1;
  while (static_cast<int64_t>(m) < n) m = m * 2 + 1;
  return Wrap(m);
}

bool InRangeOrMask(int32_t& value, int32_t lo, int32_t hi) {
  if (value >= lo && value <= hi) return true;
  // With hi = 255, 300 becomes 44 and -1 becomes 255. The mask is not a clamp: with hi = 100 it is
  // 127, so 120 stays 120, and lo plays no part.
  value = Wrap(static_cast<uint32_t>(value) & static_cast<uint32_t>(BitMaskFor(hi)));
  return false;
}

void CheckRangeError(int32_t& value, int32_t lo, int32_t hi) {
  // Saved first because the check overwrites value, and the error must show the number as it was
  // given.
  int32_t before = value;
  if (!InRangeOrMask(value, lo, hi))
    ReportError(126, RadixText(before) + " not between " + RadixText(lo) + " and " + RadixText(hi));
}

void CheckRangeWarning(int32_t& value, int32_t lo, int32_t hi) {
  if (!InRangeOrMask(value, lo, hi)) ReportWarning(202);
}

void CheckRangeMessage(int32_t& value, int32_t lo, int32_t hi) {
  if (!InRangeOrMask(value, lo, hi)) ReportMessage(302);
}

void SplitPath(const std::string& path, std::string& dir, std::string& base, std::string& ext) {
  // The directory keeps its separator, while the base ends at the first dot and the extension
  // starts at the last. "src/a.b.c" gives "src/", "a" and ".c", so joining the pieces does not
  // always restore the name.
  size_t cut = path.find_last_of("/\\:");
  dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
  size_t firstDot = file.find('.');
  size_t lastDot = file.rfind('.');
  base = firstDot == std::string::npos ? file : file.substr(0, firstDot);
  ext = lastDot == std::string::npos ? std::string() : file.substr(lastDot);
}

std::string HostName(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool HasNoExtension(const std::string& name) {
  std::string dir, base, ext;
  SplitPath(name, dir, base, ext);
  // Dots in directory names do not count, so "dir.x/file" has no extension, while "prog." counts
  // as having one.
  return ext.empty() && (name.empty() || name.back() != '.');
}

std::string CurrentDirectoryPath() {
  std::string d = platform::current_dir();
  // The trailing slash lets a file name be appended directly.
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

}  // namespace harnex
