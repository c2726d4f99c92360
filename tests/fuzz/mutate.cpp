/*
 * Makes input for testing a C compiler: mutants of given sources, and programs nested or chained
 * to chosen depths. mutate() runs a few steps, each on the text the step before it left. A step
 * either splits the text with tokenize(), edits the tokens and puts them back with join(), or cuts
 * and moves raw lines. Blanks and comments travel with the token before them, so splitting and
 * joining alone changes no byte. Mutator's choices all go through pick() and its one generator, so
 * adding, dropping or reordering a draw changes what a seed produces. deep_source() stands apart
 * and draws on a generator its caller passes in.
 */
#include "mutate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <utility>

namespace zvfuzz {

namespace {

// The cast matters here and in ident_char(): plain char may be signed, and the ctype functions are
// undefined for negative values other than EOF, which a byte above 127 in a source would give.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Punctuators, longest first so that the first match is the longest.
const char* const kPunctuators[] = {"<<=", ">>=", "...", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
                                    "&&",  "||",  "*=",  "/=", "%=", "+=", "-=", "&=", "^=", "|=", "##"};

// Each entry goes in as the text of a single token, even one of several words such as "short
// long"; the next mutation step splits the joined text afresh and sees two tokens there.
const char* const kKeywords[] = {
    "auto",   "break",   "case",   "char",     "const",    "continue", "default", "do",      "double",
    "else",   "enum",    "extern", "float",    "for",      "goto",     "if",      "int",     "long",
    "register", "return", "short", "signed",   "sizeof",   "static",   "struct",  "switch",  "typedef",
    "union",  "unsigned", "void",  "volatile", "while",    "rom",      "ram",     "near",    "far",
    "overlay", "_asm",   "_endasm", "short long", "unsigned short long", "main", "0", "(", ")", "{", "}",
    "[",      "]",       ";",      ",",        "*",        "&",        "-",       "+",       "=",
    "?",      ":",       "->",     ".",        "...",      "<<",       ">>",      "/",       "%",
    "~",      "!",       "^",      "|",        "&&",       "||",       "==",      "<",       ">=",
    "++",     "--",      "+=",     "<<=",      "#",        "\"s\"",    "'c'",     "L\"w\"",  "''",
};

// Values at and next to the limits of 8, 16, 24 and 32 bits, constants too large for 64 bits or
// for a single-precision float, and malformed ones such as "08", "1e" and "1..2". Signed entries
// like "-1" count as one token only until the text is split again.
const char* const kNumbers[] = {
    "0",          "1",           "-1",         "2",           "7",        "8",          "15",
    "16",         "31",          "32",         "127",         "128",      "-128",       "255",
    "256",        "32767",       "-32768",     "32768",       "65535",    "65536",      "0x7FFFFF",
    "0xFFFFFF",   "8388608",     "0x7FFFFFFF", "0x80000000",  "0xFFFFFFFF", "4294967296", "1U",
    "1L",         "1UL",         "255U",       "65535U",      "0x8000",   "99999999999999999999",
    "1.0",        "0.5",         "1e38",       "3.5e38",      "1e-45",    "-0.0",       "1.5f",
    "0x",         "08",          "1e",         "0x1p3",       "'\\0'",    "'\\377'",    "'ab'",
    "077",        "0b101",       ".5",         "1..2",        "0xFFU",    "100000",     "-2147483648",
};

// Lines that exercise declarations and statements the corpus rarely has.
const char* const kSnippets[] = {
    "struct S { int a; char b[3]; } s;",
    "union U { long l; char c[4]; } u = { 1 };",
    "typedef struct T T; struct T { T *next; int v; };",
    "int (*fp)(int);",
    "void (*g(void))(void);",
    "#pragma udata",
    "#pragma idata",
    "#pragma code",
    "#pragma romdata",
    "#pragma interrupt main",
    "#pragma interruptlow low_isr save=PROD",
    "#pragma config WDT = OFF",
    "#pragma varlocate 1 x",
    "_asm nop _endasm",
    "static overlay int o;",
    "const rom char t[] = \"abc\";",
    "rom const char *rp = t;",
    "enum E { A = 1, B = A << 3, C };",
    "goto L; L: ;",
    "char z[0];",
    "int v(...);",
    "register int r;",
    "auto int a;",
    "extern int x[];",
    "int x[] = { 1, 2, 3, };",
    "struct { unsigned b : 3; unsigned c : 5; } bf;",
    "short long sl = 0x123456;",
    "float f = 1.5; double d = f * 2;",
    "far rom int fr;",
    "near ram char nr;",
    "#define M(x) ((x) + 1)",
    "#if 0",
    "#endif",
    "#include \"zt.h\"",
    "{ int q = 0; q++; }",
    "switch (0) { case 1: break; default: ; }",
    "do { } while (0);",
    "for (;;) break;",
    "return;",
    "return 0;",
    "}",
    "{",
    "sizeof(int);",
    "(void)0;",
    "main();",
};

}  // namespace

// Splits without losing a byte: whatever the loop passes over goes either into a token's text or
// into the space of the last token, and each pass moves i forward. Unclosed comments and literals
// are accepted too, so text that earlier mutations broke can be split again.
std::vector<Token> tokenize(const std::string& source) {
  // The first entry holds only what stands before the first token.
  std::vector<Token> tokens{Token{"", ""}};
  std::size_t i = 0;
  const std::size_t n = source.size();
  bool line_start = true;
  auto add_space = [&](std::size_t from, std::size_t to) { tokens.back().space.append(source, from, to - from); };
  while (i < n) {
    const std::size_t begin = i;
    const char c = source[i];
    // Blanks and comments belong to the token before them.
    if (std::isspace(static_cast<unsigned char>(c))) {
      while (i < n && std::isspace(static_cast<unsigned char>(source[i]))) {
        // Only a newline among blanks sets this again, and only a token clears it. A block comment
        // leaves it alone, so a # that follows a comment at the start of a line still opens a
        // directive.
        if (source[i] == '\n') line_start = true;
        ++i;
      }
      add_space(begin, i);
      continue;
    }
    if (c == '/' && i + 1 < n && source[i + 1] == '*') {
      const std::size_t end = source.find("*/", i + 2);
      // An unclosed comment runs to the end of the source.
      i = end == std::string::npos ? n : end + 2;
      add_space(begin, i);
      continue;
    }
    if (c == '/' && i + 1 < n && source[i + 1] == '/') {
      while (i < n && source[i] != '\n') ++i;
      add_space(begin, i);
      continue;
    }
    if (c == '#' && line_start) {
      // A directive to its line end, continuation lines included.
      while (i < n && source[i] != '\n') {
        // Steps over the backslash so that the increment below passes the newline as well;
        // otherwise the loop would end there and the continuation line would be split into tokens
        // of its own.
        if (source[i] == '\\' && i + 1 < n && source[i + 1] == '\n') ++i;
        ++i;
      }
    } else if (ident_start(c) && !(c == 'L' && i + 1 < n && (source[i + 1] == '"' || source[i + 1] == '\''))) {
      while (i < n && ident_char(source[i])) ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(source[i + 1])))) {
      // Takes in more than valid numbers, as the preprocessor does: 1..2 is one token, and so is
      // 0xe+1, since a sign after e or p belongs to it. Looking at source[i - 1] stays in bounds
      // because the first character is a digit or a dot and never gets as far as the sign test.
      while (i < n && (ident_char(source[i]) || source[i] == '.' ||
                       ((source[i] == '+' || source[i] == '-') &&
                        (source[i - 1] == 'e' || source[i - 1] == 'E' || source[i - 1] == 'p' ||
                         source[i - 1] == 'P'))))
        ++i;
    } else if (c == '"' || c == '\'' || c == 'L') {
      // A wide literal's prefix stays with the literal.
      if (c == 'L') ++i;
      const char quote = source[i++];
      // An unclosed literal stops before the newline, which then counts as a blank and lets a
      // directive follow on the next line. An escaped character is skipped whole, so \" does not
      // end a string.
      while (i < n && source[i] != quote && source[i] != '\n') {
        if (source[i] == '\\' && i + 1 < n) ++i;
        ++i;
      }
      if (i < n && source[i] == quote) ++i;
    } else {
      // A character that starts no listed punctuator becomes a token of its own, stray bytes
      // included, which keeps the loop moving on any input.
      std::size_t length = 1;
      for (const char* p : kPunctuators) {
        const std::size_t l = std::strlen(p);
        if (source.compare(i, l, p) == 0) {
          length = l;
          break;
        }
      }
      i += length;
    }
    tokens.push_back(Token{source.substr(begin, i - begin), ""});
    line_start = false;
  }
  return tokens;
}

std::string join(const std::vector<Token>& tokens) {
  std::string text;
  for (const Token& t : tokens) text += t.text + t.space;
  return text;
}

// Gives an index from 0 to n - 1. For n of 0 it returns 0 without drawing, as n - 1 would wrap
// round to the largest size; the caller must then not index with it. The standard leaves the
// distribution's algorithm open, so a seed repeats its choices only with the same standard
// library.
std::size_t Mutator::pick(std::size_t n) {
  if (n == 0) return 0;
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
}

// The reference points into the caller's donor list or to the static empty string, so it outlives
// the call. With no donors nothing is drawn.
const std::string& Mutator::donor() {
  static const std::string none;
  if (donors_ == nullptr || donors_->empty()) return none;
  return (*donors_)[pick(donors_->size())];
}

std::string Mutator::dictionary_token() { return kKeywords[pick(std::size(kKeywords))]; }
std::string Mutator::interesting_number() { return kNumbers[pick(std::size(kNumbers))]; }

// The count is 1 half the time, 2 a quarter of the time and so on, cut off at max_mutations: with
// 4, the odds of 1, 2, 3 and 4 are 1/2, 1/4, 1/8 and 1/8. One mutation is made even when
// max_mutations is 0. Names are appended to applied in the order the steps ran; it may be null.
std::string Mutator::mutate(const std::string& source, int max_mutations, std::vector<std::string>* applied) {
  // Mostly one mutation, seldom the most: a program that still gets through
  // the front end reaches the code generator and the optimizer.
  int count = 1;
  while (count < max_mutations && pick(2) == 0) ++count;
  std::string text = source;
  for (int i = 0; i < count; ++i) {
    std::string name;
    text = mutate_once(text, &name);
    if (applied != nullptr) applied->push_back(name);
  }
  return text;
}

std::string Mutator::mutate_once(const std::string& source, std::string* name) {
  // Token mutations keep most of the program's shape; line mutations cut
  // across statements and declarations.
  // Half the time a gentle one (a number, an operator or a type traded),
  // which mostly leaves a valid program.
  if (pick(2) == 0) return token_mutation(tokenize(source), name, true);
  // Two thirds of the other half go to the full set of token mutations, so overall the odds are
  // 1/2 gentle, 1/3 any token mutation and 1/6 a line mutation.
  if (pick(3) != 0) return token_mutation(tokenize(source), name, false);
  return line_mutation(source, name);
}

// Edits its own copy of the tokens and returns the joined text. The name is set even when the
// chosen mutation finds nothing to work on and the text comes back unchanged, so a name in the log
// does not prove a difference. name must not be null.
std::string Mutator::token_mutation(std::vector<Token> tokens, std::string* name, bool gentle) {
  if (tokens.empty()) tokens.push_back(Token{"", ""});
  const std::size_t i = pick(tokens.size());
  static const int kGentle[] = {7, 11, 12};
  // The case numbers are weights: operator or type has two of the 14 (11 and 12), rename has two
  // (10 and 13, through default), the others one each. A gentle call picks a number one time in
  // three and an operator or type two times in three.
  switch (gentle ? kGentle[pick(std::size(kGentle))] : static_cast<int>(pick(14))) {
    case 11:
    case 12: {
      // An operator or a type traded for another of its kind: the program
      // most often stays valid and means something else.
      static const std::vector<std::string> kOperators = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^", "<",
                                                          ">", "<=", ">=", "==", "!=", "&&", "||", "+=", "-=",
                                                          "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
      static const std::vector<std::string> kTypes = {"char", "int", "long", "short", "unsigned", "signed",
                                                      "float", "double", "short long", "unsigned char",
                                                      "unsigned long", "signed char", "const", "volatile"};
      const std::vector<std::string>& kind = pick(2) == 0 ? kOperators : kTypes;
      *name = &kind == &kOperators ? "token-operator" : "token-type";
      std::vector<std::size_t> at;
      for (std::size_t k = 0; k < tokens.size(); ++k)
        if (std::find(kind.begin(), kind.end(), tokens[k].text) != kind.end()) at.push_back(k);
      // The old and new text come from the same list, but may be equal. Entries of two words such
      // as "unsigned char" can be put in but never found, since tokenize() splits them.
      if (!at.empty()) tokens[at[pick(at.size())]].text = kind[pick(kind.size())];
      break;
    }
    case 0:
      *name = "token-delete";
      // Keeps the neighbours apart: without the blank, deleting + from a+b would give the single
      // identifier ab. The deleted token's own blanks and comments go with it, a newline among
      // them too.
      if (i > 0 && tokens[i - 1].space.empty()) tokens[i - 1].space = " ";
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    case 1:
      *name = "token-duplicate";
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), Token{tokens[i].text, " "});
      break;
    case 2:
      *name = "token-from-source";
      tokens[i].text = tokens[pick(tokens.size())].text;
      break;
    case 3: {
      *name = "token-from-donor";
      const std::vector<Token> other = tokenize(donor());
      // An empty donor still splits into one entry with empty text, so without donors this blanks
      // the token and keeps the space after it.
      if (!other.empty()) tokens[i].text = other[pick(other.size())].text;
      break;
    }
    case 4:
      *name = "token-dictionary";
      tokens[i].text = dictionary_token();
      break;
    case 5:
      *name = "token-insert";
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), Token{dictionary_token(), " "});
      break;
    case 6:
      *name = "token-swap";
      if (i + 1 < tokens.size()) std::swap(tokens[i].text, tokens[i + 1].text);
      break;
    case 7: {
      // A number, preferably one that stands in the source already.
      *name = "token-number";
      std::vector<std::size_t> numbers;
      for (std::size_t k = 0; k < tokens.size(); ++k)
        if (!tokens[k].text.empty() && std::isdigit(static_cast<unsigned char>(tokens[k].text[0])))
          numbers.push_back(k);
      // Only tokens that begin with a digit count, so .5 is not found. When there are none, the
      // token at i gives way to a number, whatever it was.
      const std::size_t at = numbers.empty() ? i : numbers[pick(numbers.size())];
      tokens[at].text = interesting_number();
      break;
    }
    case 8: {
      // A bracketed range, whole or only its inside.
      *name = "token-drop-range";
      std::vector<std::size_t> opens;
      for (std::size_t k = 0; k < tokens.size(); ++k)
        if (tokens[k].text == "(" || tokens[k].text == "{" || tokens[k].text == "[") opens.push_back(k);
      if (opens.empty()) break;
      const std::size_t open = opens[pick(opens.size())];
      int depth = 0;
      std::size_t close = open;
      // Counts the three kinds of bracket together, so after earlier mutations a ( may be closed
      // by a ]. If the depth never returns to 0, close stays at open and nothing is dropped.
      for (std::size_t k = open; k < tokens.size(); ++k) {
        const std::string& t = tokens[k].text;
        if (t == "(" || t == "{" || t == "[") ++depth;
        if (t == ")" || t == "}" || t == "]") --depth;
        if (depth == 0) {
          close = k;
          break;
        }
      }
      if (close == open) break;
      const bool inside = pick(2) == 0;
      // In f(a, b); dropping the inside leaves "f( );" and dropping the whole leaves "f ;". The
      // blank added below stops the tokens on either side of the gap from fusing.
      const std::size_t from = inside ? open + 1 : open;
      const std::size_t to = inside ? close : close + 1;
      if (from > 0 && tokens[from - 1].space.empty()) tokens[from - 1].space = " ";
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.begin() + static_cast<std::ptrdiff_t>(to));
      break;
    }
    case 9: {
      // A run of tokens copied elsewhere.
      *name = "token-copy-run";
      // From 1 to 12 tokens and never past the end: with 20 tokens and i at 17, the length is 1 to
      // 3. The run is copied out first because a vector cannot insert a range of its own elements.
      const std::size_t length = 1 + pick(std::min<std::size_t>(12, tokens.size() - i));
      std::vector<Token> run(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                             tokens.begin() + static_cast<std::ptrdiff_t>(i + length));
      if (!run.empty() && run.back().space.empty()) run.back().space = " ";
      const std::size_t at = pick(tokens.size() + 1);
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
      break;
    }
    default: {
      // One identifier renamed to another throughout: declarations and
      // uses drift apart.
      *name = "token-rename";
      std::vector<std::size_t> idents;
      for (std::size_t k = 0; k < tokens.size(); ++k)
        if (!tokens[k].text.empty() && ident_start(tokens[k].text[0])) idents.push_back(k);
      if (idents.size() < 2) break;
      // Both are copies on purpose: a reference into tokens would change under the loop below as
      // soon as it rewrote that token.
      const std::string from = tokens[idents[pick(idents.size())]].text;
      const std::string to = tokens[idents[pick(idents.size())]].text;
      for (Token& t : tokens)
        if (t.text == from) t.text = to;
      break;
    }
  }
  return join(tokens);
}

// Each piece keeps its newline, so joining the pieces gives the source back; a last line without
// one stays without. Comments, literals and continued directives may be cut apart here, unlike in
// the token mutations.
std::string Mutator::line_mutation(const std::string& source, std::string* name) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < source.size()) {
    std::size_t end = source.find('\n', begin);
    if (end == std::string::npos) end = source.size() - 1;
    lines.push_back(source.substr(begin, end + 1 - begin));
    begin = end + 1;
  }
  if (lines.empty()) lines.push_back("\n");
  const std::size_t i = pick(lines.size());
  auto donor_line = [&]() -> std::string {
    const std::string& d = donor();
    if (d.empty()) return "\n";
    // Draws a character and takes the line around it, so long lines come up more often. If the
    // character is itself a newline, the line after it is taken: in "ab\\ncd", positions 2 to 4
    // all give cd.
    std::size_t at = d.rfind('\n', pick(d.size()));
    at = at == std::string::npos ? 0 : at + 1;
    const std::size_t end = d.find('\n', at);
    // The extra newline keeps a donor's unfinished last line from running into the next line;
    // after a complete line it leaves a blank one.
    return d.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at) + "\n";
  };
  switch (pick(7)) {
    case 0:
      *name = "line-delete";
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    case 1:
      *name = "line-duplicate";
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), lines[i]);
      break;
    case 2:
      *name = "line-swap";
      std::swap(lines[i], lines[pick(lines.size())]);
      break;
    case 3:
      *name = "line-from-donor";
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), donor_line());
      break;
    case 4:
      *name = "line-replace-from-donor";
      lines[i] = donor_line();
      break;
    case 5: {
      // A block of lines moved.
      *name = "line-move-block";
      const std::size_t length = 1 + pick(std::min<std::size_t>(20, lines.size() - i));
      std::vector<std::string> block(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                     lines.begin() + static_cast<std::ptrdiff_t>(i + length));
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i),
                  lines.begin() + static_cast<std::ptrdiff_t>(i + length));
      // Drawn after the block is gone, so that the position fits the shortened list; its size is a
      // valid choice and means the end. The block may land where it was.
      const std::size_t at = pick(lines.size() + 1);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
      break;
    }
    default:
      *name = "line-snippet";
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), std::string(kSnippets[pick(std::size(kSnippets))]) + "\n");
      break;
  }
  std::string text;
  for (const std::string& l : lines) text += l;
  return text;
}

namespace {

std::string repeat(const std::string& text, std::size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

// n + 1 copies of `operand` joined by `op`.
std::string chain(const std::string& operand, const std::string& op, std::size_t n) {
  std::string out = operand;
  // Reserved ahead because n can exceed 100000; the sum is one op more than the result needs.
  out.reserve((operand.size() + op.size()) * (n + 1));
  for (std::size_t i = 0; i < n; ++i) out += op + operand;
  return out;
}

}  // namespace

// Writes a whole program whose main holds one deeply nested or long construct, and sets name to
// its shape, type and depth, such as "calls int 1024". The globals x, y and a and the function f,
// all of the chosen type, serve whichever shape is drawn. name must not be null.
std::string deep_source(std::mt19937_64& rng, std::string* name) {
  // Takes the remainder directly, so n must not be 0 here, unlike in Mutator::pick().
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // Depths near the ones that once failed (150 to 340), near the limit of
  // expression nesting (1024) and far past it.
  static const std::size_t kDepths[] = {20,  100, 147, 150, 170, 200,  250,  295,  300,  306,   338,   339,
                                        400, 500, 700, 900, 1000, 1023, 1024, 1025, 1100, 2000, 5000, 100000};
  static const char* const kTypes[] = {"char", "unsigned char", "int", "unsigned int", "short long",
                                       "unsigned short long", "long", "unsigned long", "float"};
  static const char* const kBinary[] = {"+",  "-",  "*",  "/",  "%",  "<<", ">>", "&",  "|", "^",
                                        "&&", "||", "==", "!=", "<",  ">",  "<=", ">=", ","};
  std::size_t n = kDepths[pick(std::size(kDepths))];
  // Half the larger depths are shifted by -10 to +10, so 1024 becomes 1014 to 1034. The bound of
  // 50 leaves the depth of 20 as it is.
  if (n > 50 && pick(2) == 0) n = n - 10 + pick(21);
  const std::string type = kTypes[pick(std::size(kTypes))];
  const std::string decl = type + " x, y = 3; " + type + " a[4]; " + type + " f(" + type + " v) { return v; }\n";
  std::string expr, shape;
  switch (pick(14)) {
    case 0:
      shape = "conditional";
      // Nests in the middle operand: n of 2 gives x ? x ? 1 : 2 : 2.
      expr = repeat("x ? ", n) + "1" + repeat(" : 2", n);
      break;
    case 1:
      shape = "parentheses";
      expr = repeat("(", n) + "x" + repeat(")", n);
      break;
    case 2:
      shape = "casts";
      expr = repeat(pick(2) ? "(" + type + ")" : std::string("(char)(long)"), n) + "x";
      break;
    case 3:
      shape = "subscripts";
      // For n of 2 this is a[(int)a[(int)y & 3] & 3] & 3. The cast makes each subscript an integer
      // even when the type is float, and the mask keeps it within the four elements of a.
      expr = repeat("a[(int)", n) + "y & 3" + repeat("] & 3", n);
      break;
    case 4:
      shape = "calls";
      expr = repeat("f(", n) + "x" + repeat(")", n);
      break;
    case 5:
      shape = "unary";
      // The blank after the minus matters: without it two of them would be read as the operator
      // --.
      expr = repeat(pick(2) ? "- " : "!", n) + "x";
      break;
    case 6:
      shape = "assignments";
      expr = repeat("x = ", n) + "y";
      break;
    case 7:
      shape = "right-nested";
      {
        const std::string op = kBinary[pick(std::size(kBinary))];
        // Depth grows in the right operand, as in x + (x + (y)) for n of 2, where the plain chains
        // of the default case lean left for the same operators.
        expr = repeat("x " + op + " (", n) + "y" + repeat(")", n);
        shape += op;
      }
      break;
    case 8:
      // Statements nested within one another, around one assignment.
      shape = pick(2) ? "nested if" : "nested blocks";
      *name = shape + " " + type + " " + std::to_string(n);
      // These shapes are statements and cannot stand to the right of x =, so they return here and
      // set name themselves above.
      if (shape == "nested if") return decl + "void main(void)\n{\n  " + repeat("if (x) ", n) + "x = y;\n}\n";
      return decl + "void main(void)\n{\n  " + repeat("{ ", n) + "x = y;" + repeat(" }", n) + "\n}\n";
    case 9:
      // Every factor's value is held in a temporary until the product is
      // made: the statement needs room for n of them.
      shape = "temporaries";
      expr = chain("(x ^ y)", " * ", n);
      break;
    default: {
      // Four of the 14 draws end here. One time in four each operand is itself a bracketed
      // operation; with n of 2 and + that gives (x + y) + (x + y) + (x + y), otherwise x + x + x.
      const std::string op = kBinary[pick(std::size(kBinary))];
      shape = "chain" + op;
      expr = chain(pick(4) == 0 ? "(x " + op + " y)" : std::string("x"), " " + op + " ", n);
      break;
    }
  }
  *name = shape + " " + type + " " + std::to_string(n);
  return decl + "void main(void)\n{\n  x = " + expr + ";\n}\n";
}

}  // namespace zvfuzz
