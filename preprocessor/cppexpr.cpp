// The evaluator of #if and #elif expressions, and the values of the
// constants the scanner reads.
//
// Values are signed or unsigned 32-bit integers or extended-precision
// floating point; integer arithmetic is done on the 32 bits in unsigned
// form, so wrap-around is defined.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/cerror.h"
#include "preprocessor/cpp.h"

// Evaluates an expression by recursive descent, one function per precedence level, each calling
// the next tighter level for its operands. s_evaluate switches the scanner to the expression
// state, parses from s_expr down to s_primary, and hands back the value with the first token that
// is not part of it. The scanner passes values in through val, which s_integer, s_float and
// s_character_constant fill. The parameter ev tells a level whether its value is used; unused
// operands are still parsed, so that the tokens are consumed, but their divisions are skipped.
cpp_value val;

namespace {

// The one token of lookahead. Except for s_expr, a parsing function is entered with its first
// token here and leaves the first token it did not take.
int curtok = 0;
int s_depth = 0;

// The line of the directive whose expression is being evaluated. By the time
// an operator's operands are read, the scanner may have taken the line end
// and counted the next line; a message about the expression names the
// directive's own line.
int s_line = 0;

// Valid only once s_evaluate has set s_line. The scanner's line number is swapped just for the
// message, so counting continues undisturbed.
template <class... Args>
void report(int number, Args... args) {
  const int now = yylineno;
  yylineno = s_line;
  post_error(number, args...);
  yylineno = now;
}

// Nesting of parentheses, unary operators and conditional operators that
// one expression may use, each counting one level; deeper input is refused
// instead of exhausting the stack.
constexpr int kMaxDepth = 256;

struct too_deep {};

class nesting {
 public:
  nesting() {
    // Level 256 is accepted and level 257 throws. A constructor that throws gets no destructor
    // call, so the count must be taken back here.
    if (++s_depth > kMaxDepth) {
      --s_depth;
      throw too_deep{};
    }
  }
  ~nesting() { --s_depth; }
  nesting(const nesting&) = delete;
  nesting& operator=(const nesting&) = delete;
};

void s_advance() { curtok = cpp_lex(); }

cpp_value sint(std::int64_t v) {
  cpp_value r;
  r.type = SINT;
  r.i = (std::uint32_t)v;
  return r;
}

std::int32_t as_signed(const cpp_value& v) { return (std::int32_t)v.i; }

// The type decides how the 32 bits are read: 0xFFFFFFFF becomes -1.0 as SINT but 4294967295.0 as
// UINT.
long double as_float(const cpp_value& v) {
  if (v.type == FLOAT) return v.f;
  if (v.type == UINT) return (long double)v.i;
  return (long double)as_signed(v);
}

// Brings both operands to one type, FLOAT before UINT before SINT. Going from SINT to UINT changes
// only the type and keeps the bits, so -1 becomes 4294967295.
void s_arithmetic_conversions(cpp_value& left, cpp_value& right) {
  if (left.type == FLOAT || right.type == FLOAT) {
    if (left.type != FLOAT) {
      // The value must be converted before the type changes, because as_float chooses its reading
      // by the type.
      left.f = as_float(left);
      left.type = FLOAT;
    }
    if (right.type != FLOAT) {
      right.f = as_float(right);
      right.type = FLOAT;
    }
    return;
  }
  if (left.type == UINT || right.type == UINT) {
    left.type = UINT;
    right.type = UINT;
  }
}

cpp_value s_compound(bool ev);
cpp_value s_conditional(bool ev);

// Reads the first token itself and parses a comma expression.
cpp_value s_expr(bool ev) {
  s_advance();
  return s_compound(ev);
}

cpp_value s_primary(bool ev) {
  cpp_value v;
  switch (curtok) {
    case CONSTANT:
      // Copied before advancing, since reading the next token may overwrite val.
      v = val;
      s_advance();
      return v;
    case WORD:
      // A name left over after macro expansion counts as a signed 0.
      s_advance();
      return sint(0);
    case '(': {
      nesting guard;
      v = s_expr(ev);
      if (curtok != ')') {
        // The unexpected token stays in curtok, so the callers can still see a line end or carry
        // on from it.
        report(1002, ")");
      } else {
        s_advance();
      }
      return v;
    }
    default:
      report(1002, "constant");
      // The bad token is dropped, but never the line end: the caller of s_evaluate must find it
      // there, or it would go on to discard the following line.
      if (curtok != '\n' && curtok != 0) s_advance();
      return sint(0);
  }
}

cpp_value s_unary(bool ev) {
  int op = curtok;
  if (op != '+' && op != '-' && op != '~' && op != '!') return s_primary(ev);
  // Each operator in a chain such as "- - 1" recurses once, so each takes a level of the limit.
  // Plain operands return above without taking one.
  nesting guard;
  s_advance();
  cpp_value v = s_unary(ev);
  switch (op) {
    case '+':
      return v;
    case '-':
      if (v.type == FLOAT) {
        v.f = -v.f;
      } else {
        // Negation modulo 2^32 keeps the type: 1 gives 0xFFFFFFFF, which is -1 as SINT and
        // 4294967295 as UINT.
        v.i = 0u - v.i;
      }
      return v;
    case '~':
      if (v.type == FLOAT) {
        report(1140);
        return sint(0);
      }
      v.i = ~v.i;
      return v;
    default:
      return sint(s_is_constant_zero(v) ? 1 : 0);
  }
}

cpp_value s_multiplicative(bool ev) {
  cpp_value left = s_unary(ev);
  while (curtok == '*' || curtok == '/' || curtok == '%') {
    int op = curtok;
    s_advance();
    cpp_value right = s_unary(ev);
    // This is what lets "0 && 1 / 0" pass without a division message: the right operand has been
    // read, and left stays as it was.
    if (!ev) continue;  // not performed where the value is not used
    s_arithmetic_conversions(left, right);
    if (op == '*') {
      if (left.type == FLOAT) {
        left.f *= right.f;
      } else {
        // The low 32 bits of the product are the same for signed and unsigned operands: -2 * 3 is
        // 0xFFFFFFFE * 3 = 0x2FFFFFFFA, cut to 0xFFFFFFFA, or -6.
        left.i = (std::uint32_t)((std::uint64_t)left.i * right.i);
      }
      continue;
    }
    // Tested ahead of the operator and type, so "%" and floating operands are covered too. After
    // the message left keeps its converted value and parsing goes on.
    if (s_is_constant_zero(right)) {
      report(1104);
      continue;
    }
    if (op == '/') {
      if (left.type == FLOAT) {
        left.f /= right.f;
      } else if (left.type == UINT) {
        left.i /= right.i;
      } else {
        // Dividing in 64 bits keeps -2147483648 / -1 defined: the quotient 2147483648 does not fit
        // 32 signed bits and is cut to 0x80000000. The remainder below is widened for the same
        // reason.
        left.i = (std::uint32_t)((std::int64_t)as_signed(left) / (std::int64_t)as_signed(right));
      }
    } else if (left.type == FLOAT) {
      report(1135);
      left = sint(0);
    } else if (left.type == UINT) {
      left.i %= right.i;
    } else {
      left.i = (std::uint32_t)((std::int64_t)as_signed(left) % (std::int64_t)as_signed(right));
    }
  }
  return left;
}

cpp_value s_additive(bool ev) {
  cpp_value left = s_multiplicative(ev);
  while (curtok == '+' || curtok == '-') {
    int op = curtok;
    s_advance();
    cpp_value right = s_multiplicative(ev);
    s_arithmetic_conversions(left, right);
    if (left.type == FLOAT) {
      left.f = op == '+' ? left.f + right.f : left.f - right.f;
    } else {
      // Unsigned arithmetic serves both integer types: 2147483647 + 1 gives 0x80000000, which
      // reads as -2147483648 when the type is SINT.
      left.i = op == '+' ? left.i + right.i : left.i - right.i;
    }
  }
  return left;
}

cpp_value s_shift(bool ev) {
  cpp_value left = s_additive(ev);
  while (curtok == TK_LSHIFT || curtok == TK_RSHIFT) {
    int op = curtok;
    s_advance();
    cpp_value right = s_additive(ev);
    // The result has the left operand's type: an unsigned count does not
    // make "-1 >> 1u" unsigned.
    if (left.type == FLOAT || right.type == FLOAT) {
      report(1136);
      continue;
    }
    // Only the low five bits count, which keeps the C++ shift defined: a count of 32 shifts by 0,
    // and -1 shifts by 31.
    unsigned count = right.i & 31u;
    if (op == TK_LSHIFT) {
      left.i <<= count;
    } else if (left.type == UINT) {
      left.i >>= count;
    } else {
      // Shifting the signed reading copies the sign bit in: -8 >> 1 is -4, where the UINT branch
      // would give 2147483644.
      left.i = (std::uint32_t)(as_signed(left) >> count);
    }
  }
  return left;
}

cpp_value s_relational(bool ev) {
  cpp_value left = s_shift(ev);
  while (curtok == '<' || curtok == '>' || curtok == TK_LE || curtok == TK_GE) {
    int op = curtok;
    s_advance();
    cpp_value right = s_shift(ev);
    // With mixed signedness the comparison is unsigned: "-1 < 0u" compares 4294967295 with 0 and
    // yields 0.
    s_arithmetic_conversions(left, right);
    int cmp;
    if (left.type == FLOAT) {
      cmp = left.f < right.f ? -1 : (left.f > right.f ? 1 : 0);
    } else if (left.type == UINT) {
      cmp = left.i < right.i ? -1 : (left.i > right.i ? 1 : 0);
    } else {
      cmp = as_signed(left) < as_signed(right) ? -1 : (as_signed(left) > as_signed(right) ? 1 : 0);
    }
    bool result = op == '<' ? cmp < 0 : op == '>' ? cmp > 0 : op == TK_LE ? cmp <= 0 : cmp >= 0;
    // The result is a signed 0 or 1 that becomes the next left operand, so "3 > 2 > 1" compares 1
    // > 1 and yields 0.
    left = sint(result);
  }
  return left;
}

cpp_value s_equality(bool ev) {
  cpp_value left = s_relational(ev);
  while (curtok == TK_EQ || curtok == TK_NE) {
    int op = curtok;
    s_advance();
    cpp_value right = s_relational(ev);
    s_arithmetic_conversions(left, right);
    bool equal = left.type == FLOAT ? left.f == right.f : left.i == right.i;
    left = sint(op == TK_EQ ? equal : !equal);
  }
  return left;
}

// The three bitwise levels share one shape.
template <cpp_value (*Next)(bool), int Op, int Message>
cpp_value s_bitwise(bool ev) {
  cpp_value left = Next(ev);
  while (curtok == Op) {
    s_advance();
    cpp_value right = Next(ev);
    s_arithmetic_conversions(left, right);
    if (left.type == FLOAT) {
      report(Message);
      continue;
    }
    if (Op == '&') left.i &= right.i;
    if (Op == '^') left.i ^= right.i;
    if (Op == '|') left.i |= right.i;
  }
  return left;
}

// The chain of Next arguments sets the precedence: "&" binds tighter than "^", and "^" tighter
// than "|". In "1 | 2 ^ 3 & 1" the steps are 3 & 1 = 1, 2 ^ 1 = 3, 1 | 3 = 3.
cpp_value s_band(bool ev) { return s_bitwise<s_equality, '&', 1137>(ev); }
cpp_value s_bxor(bool ev) { return s_bitwise<s_band, '^', 1139>(ev); }
cpp_value s_bor(bool ev) { return s_bitwise<s_bxor, '|', 1138>(ev); }

cpp_value s_land(bool ev) {
  cpp_value left = s_bor(ev);
  while (curtok == TK_LAND) {
    s_advance();
    bool left_zero = s_is_constant_zero(left);
    // ev can stay false for the rest of the chain, because a zero on the left keeps the result
    // zero. It is this call's own copy, so in "0 && x || y" s_lor still evaluates y.
    if (left_zero) ev = false;
    cpp_value right = s_bor(ev);
    left = sint(left_zero ? 0 : !s_is_constant_zero(right));
  }
  return left;
}

cpp_value s_lor(bool ev) {
  cpp_value left = s_land(ev);
  while (curtok == TK_LOR) {
    s_advance();
    bool left_true = !s_is_constant_zero(left);
    if (left_true) ev = false;
    cpp_value right = s_land(ev);
    left = sint(left_true ? 1 : !s_is_constant_zero(right));
  }
  return left;
}

cpp_value s_conditional(bool ev) {
  cpp_value c = s_lor(ev);
  while (curtok == '?') {
    nesting guard;
    s_advance();
    // At most one branch is evaluated, and neither when the whole conditional is unused; both are
    // parsed either way.
    bool take = ev && !s_is_constant_zero(c);
    cpp_value middle = s_compound(take);
    if (curtok != ':') {
      report(1002, ":");
      continue;
    }
    s_advance();
    // Recursing here makes the operator group to the right: "a ? b : c ? d : e" reads the second
    // conditional as the third operand. The guard is still alive, so every link of such a chain
    // costs a level.
    cpp_value right = s_conditional(ev && !take);
    c = take ? middle : right;
  }
  return c;
}

cpp_value s_compound(bool ev) {
  cpp_value v = s_conditional(ev);
  while (curtok == ',') {
    s_advance();
    v = s_conditional(ev);
  }
  return v;
}

}  // namespace

bool s_is_constant_zero(const cpp_value& v) { return v.type == FLOAT ? v.f == 0.0L : v.i == 0; }

cpp_value s_evaluate(int* next) {
  int saved = cpp_state();
  cpp_begin(SC_EXPR);
  s_depth = 0;
  // Must be taken before the first token is read, while the scanner is still on the directive's
  // line.
  s_line = yylineno;
  cpp_value v;
  try {
    v = s_expr(true);
    *next = curtok;
  } catch (const too_deep&) {
    const std::string text =
        "#if expression nested too deeply (more than " + std::to_string(kMaxDepth) + " levels)";
    report(1000, text.c_str());
    // A refused expression counts as false. The distinct code in *next tells the caller to skip
    // the rest of the line without a second message.
    v = sint(0);
    *next = kExpressionTooDeep;
  }
  cpp_begin(saved);
  return v;
}

// The operand is looked up by its spelling, so this relies on the scanner returning macro names
// unexpanded in this state. Both "defined X" and "defined(X)" are taken; if only the ")" is
// missing, the lookup's answer still stands.
cpp_value s_defined() {
  int saved = cpp_state();
  cpp_begin(SC_DEFINED_ARG);
  cpp_value v = sint(0);
  int t = cpp_lex();
  if (t == WORD) {
    v = sint(macro_find(cpp_token_text()) != nullptr);
  } else if (t == '(') {
    int name = cpp_lex();
    if (name == WORD) {
      v = sint(macro_find(cpp_token_text()) != nullptr);
      int close = cpp_lex();
      if (close != ')') {
        report(1031, ')');
        // The line end goes back so that the evaluator meets it as the end of the expression
        // instead of reading on into the next line.
        if (close == '\n') cpp_unput('\n');
      }
    } else {
      report(1030, "'defined'");
      if (name == '\n') cpp_unput('\n');
    }
  } else {
    report(1031, '(');
    if (t == '\n') cpp_unput('\n');
  }
  cpp_begin(saved);
  return v;
}

// ---------------------------------------------------------------------------
// Constants

namespace {
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base in use, so any other character ends the number.
  return 99;
}

// The value of the digits, stopping at the first that is not of the base;
// at most 4294967295.
std::uint64_t convert(const std::string& digits, int base) {
  std::uint64_t v = 0;
  for (char c : digits) {
    int d = digit_value(c);
    if (d >= base) break;
    v = v * (unsigned)base + (unsigned)d;
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull + 1;  // keeps growing from a saturated value harmless
  }
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v;
}
}  // namespace

// Suffix letters are stripped first, and only "u" affects the type. Without it, a hexadecimal,
// binary or octal constant from 0x80000000 up becomes UINT, while a decimal one stays SINT and is
// capped: 0xFFFFFFFF is 4294967295, but 4294967295 becomes 2147483647.
void s_integer(const std::string& text) {
  std::string digits = text;
  bool is_unsigned = false;
  while (!digits.empty() && std::strchr("uUlL", digits.back())) {
    if (digits.back() == 'u' || digits.back() == 'U') is_unsigned = true;
    digits.pop_back();
  }
  cpp_value v;
  // A lone "0" fails the size test and is read as decimal.
  if (digits.size() > 1 && digits[0] == '0') {
    std::uint64_t n;
    if (digits[1] == 'x' || digits[1] == 'X') {
      n = convert(digits.substr(2), 16);
    } else if (digits[1] == 'b' || digits[1] == 'B') {
      n = convert(digits.substr(2), 2);
    } else {
      n = convert(digits.substr(1), 8);
    }
    v.i = (std::uint32_t)n;
    v.type = (is_unsigned || n >= 0x80000000ull) ? UINT : SINT;
  } else {
    std::uint64_t n = convert(digits, 10);
    if (is_unsigned) {
      v.type = UINT;
      v.i = (std::uint32_t)n;
    } else {
      v.type = SINT;
      v.i = (std::uint32_t)(n > 0x7FFFFFFFull ? 0x7FFFFFFFull : n);
    }
  }
  val = v;
}

void s_float(const std::string& text) {
  val.type = FLOAT;
  val.i = 0;
  // strtod stops at a suffix such as "f", so it need not be removed. The value has the precision
  // of a double, widened afterwards.
  val.f = (long double)std::strtod(text.c_str(), nullptr);
}

void s_character_constant(const std::string& text) {
  std::string inner = text;
  if (!inner.empty() && inner[0] == 'L') inner.erase(0, 1);
  inner = inner.size() >= 2 ? inner.substr(1, inner.size() - 2) : std::string();
  cpp_value v;
  if (inner.empty() || inner[0] != '\\') {
    v.type = SINT;
    // The first character alone gives the value, sign-extended from 8 bits: byte 0xE9 becomes
    // 0xFFFFFFE9, or -23.
    v.i = inner.empty() ? 0 : (std::uint32_t)(std::int32_t)(signed char)inner[0];
    val = v;
    return;
  }
  // Escapes are unsigned, unlike plain characters, so they make a mixed operation unsigned.
  v.type = UINT;
  char c = inner.size() > 1 ? inner[1] : 0;
  if (c >= '0' && c <= '9') {
    v.i = (std::uint32_t)convert(inner.substr(1), 8);
  } else if (c == 'x') {
    std::uint32_t n = 0;
    for (std::size_t k = 2; k < inner.size() && digit_value(inner[k]) < 16; ++k) {
      // Wraps at 32 bits, so only the last eight hexadecimal digits count; '\x41' gives 4 * 16 + 1
      // = 65.
      n = n * 16u + (unsigned)digit_value(inner[k]);
    }
    v.i = n;
  } else {
    static const char escapes[] = "\"'?\\abfnrtv";
    // Runs in step with escapes: 'n' is at index 7 in both, giving 10. A new escape needs an entry
    // at the same position in each.
    static const unsigned values[] = {34, 39, 63, 92, 7, 8, 12, 10, 13, 9, 11};
    // strchr would match a zero character at the string's terminator, and the index would then lie
    // one past the end of values.
    const char* at = c ? std::strchr(escapes, c) : nullptr;
    if (at) {
      v.i = values[at - escapes];
    } else {
      v.i = 0;
      post_error(1103, inner.c_str());
    }
  }
  val = v;
}
