/*
 * Converts numbers, splits and quotes text, and formats or reverses the bytes of 32-bit values.
 * The functions keep no state between calls. Bad input raises no error here: numbers stop at the
 * first unusable character or clamp, and extractToken() reports failure through its result.
 */
#include "objfile/UtMisc.h"

namespace {

// Takes an int so that the end-of-file value of peek() fits and counts as no space, which ends the
// skipping loop.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than either base in use, so such a character ends the number.
  return 99;
}

// The C library's unsigned conversion, in 32 bits: white space, an optional
// sign, an optional "0x" in base 16, digits up to the first non-digit; a value
// past 32 bits gives the largest value, a minus sign negates modulo 2^32.
uint32_t convert_unsigned(const std::string& s, size_t pos, int base) {
  while (pos < s.size() && is_space(static_cast<unsigned char>(s[pos]))) ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  // The prefix is skipped only when a hex digit follows; otherwise the '0' is read as the number
  // and the 'x' ends it.
  if (base == 16 && pos + 2 < s.size() && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X') &&
      digit_value(s[pos + 2]) < 16) {
    pos += 2;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; pos < s.size(); ++pos) {
    int d = digit_value(s[pos]);
    if (d >= base) break;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      // Clamping at each step keeps the next multiplication within 64 bits however many digits
      // follow.
      value = 0xFFFFFFFFull;
    }
  }
  // Tested before the sign, so "-4294967296" also gives 0xFFFFFFFF, while "-1" reaches that value
  // by negation.
  if (overflow) return 0xFFFFFFFFu;
  uint32_t v = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

}  // namespace

uint32_t str2ul(const std::string& text) {
  // The first character is not looked at: "0x1F" gives 31 from its "1F".
  if (text.size() >= 3 && (text[1] == 'x' || text[1] == 'X')) return convert_unsigned(text, 2, 16);
  return convert_unsigned(text, 0, 10);
}

std::string quote(const std::string& text) { return "\"" + text + "\""; }

std::string unquote(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

std::vector<std::string> split(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::string current;
  for (char c : text) {
    if (c == delimiter) {
      pieces.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // "a,,b," gives "a", "" and "b"; an empty text gives no pieces.
  if (!current.empty()) pieces.push_back(current);
  return pieces;
}

bool extractToken(std::istream& in, std::string& token) {
  token.clear();
  while (in && is_space(in.peek())) in.get();
  bool quoted = false;
  bool stored = false;
  char c;
  while (in.get(c)) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        token.push_back(c);
        stored = true;
      }
    } else if (c == '"') {
      // Quotes may open and close inside a token: a"b c"d is read as ab cd.
      quoted = true;
    } else if (is_space(static_cast<unsigned char>(c))) {
      break;
    } else {
      token.push_back(c);
      stored = true;
    }
  }
  return stored && !quoted;
}

uint32_t swapBytes(uint32_t value) {
  return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

std::string hexPrint(uint32_t value, int width) {
  if (width < 1 || width > 4) return "<NaN>";
  static const char digits[] = "0123456789abcdef";
  std::string out = "0x";
  // Highest digit first: width 2 turns 0x1AB into "0x01ab".
  for (int i = 2 * width - 1; i >= 0; --i) out.push_back(digits[(value >> (4 * i)) & 0xFu]);
  return out;
}
