#include "assembler/expr.h"

#include <iterator>
#include <string_view>
#include <vector>

#include "assembler/image.h"
#include "assembler/objwriter.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/util.h"

namespace harnex {

namespace {

enum NodeKind : uint8_t { kOperand = 0, kBinary = 1, kUnary = 2 };

// An operator of one or two characters as a number, so that evaluation
// chooses it by a switch; 0 for the operator words.
constexpr uint16_t Key(char a, char b = '\0') {
  return static_cast<uint16_t>(static_cast<unsigned char>(a) | static_cast<unsigned char>(b) << 8);
}

// A node of an operand's tree. The nodes of one operand are kept in one
// array reused from operand to operand (a loop reads its lines again and
// again, each with up to a hundred operands): a node refers to its children
// by their index in it, and reading an operand allocates nothing.
using NodeRef = int32_t;
constexpr NodeRef kNoNode = -1;

struct ExprNode {
  NodeKind kind = kOperand;
  uint8_t symbolKind = kSymConstant;
  bool named = false;  // a symbol's operand, until folded into a constant
  uint8_t word = 0;    // an operator word: its index in kOperatorWords, plus 1
  uint16_t key = 0;    // the operator of one or two characters
  int32_t precedence = 0;
  int32_t value = 0;
  int32_t sectionNumber = -1;
  int32_t symbolIndex = -1;
  NodeRef left = kNoNode, right = kNoNode;
};

std::vector<ExprNode> nodes;

ExprNode& At(NodeRef n) { return nodes[static_cast<size_t>(n)]; }

NodeRef NewNode() {
  nodes.emplace_back();
  return static_cast<NodeRef>(nodes.size() - 1);
}

// Views, so that each symbol of an operand is compared without measuring
// the words again.
constexpr std::string_view kOperatorWords[] = {"UPPER", "HIGH", "LOW", "SCNSZ_LOW", "SCNSZ_HIGH", "SCNSZ_UPPER",
                                               "SCNEND_LOW", "SCNEND_HIGH", "SCNEND_UPPER", "SCNSTART_LOW",
                                               "SCNSTART_HIGH", "SCNSTART_UPPER", "PAGE", "BANK"};
enum Word : uint8_t {
  kNoWord = 0,  // the indexes in kOperatorWords, plus 1
  kWordUpper, kWordHigh, kWordLow, kWordScnSzLow, kWordScnSzHigh, kWordScnSzUpper, kWordScnEndLow,
  kWordScnEndHigh, kWordScnEndUpper, kWordScnStartLow, kWordScnStartHigh, kWordScnStartUpper, kWordPage,
  kWordBank
};

// The operator word `word` is, or kNoWord.
uint8_t OperatorWord(std::string_view word) {
  if (word.size() < 3 || word.size() > 14) return kNoWord;
  const char first = UpperChar(word[0]);
  if (first != 'U' && first != 'H' && first != 'L' && first != 'S' && first != 'P' && first != 'B') return kNoWord;
  for (size_t i = 0; i < std::size(kOperatorWords); ++i)
    if (EqualsIgnoringCase(word, kOperatorWords[i])) return static_cast<uint8_t>(i + 1);
  return kNoWord;
}

bool IsSectionOperator(uint8_t word) { return word >= kWordScnSzLow && word <= kWordScnStartUpper; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A digit, 'x' or 'X', and one or more hexadecimal digits, nothing else.
bool IsPlainHexNumber(const std::string& text) {
  if (text.size() < 3 || text.size() > kLineMax || !IsDigit(text[0]) || (text[1] != 'x' && text[1] != 'X'))
    return false;
  for (size_t i = 2; i < text.size(); ++i)
    if (!IsHexDigit(text[i])) return false;
  return true;
}

enum class TokKind { None, Operand, Binary, Unary, Fail };

struct Token {
  TokKind kind = TokKind::None;
  char op[2] = {'\0', '\0'};  // an operator of one or two characters
  uint8_t length = 0;
  uint8_t word = kNoWord;  // or an operator word
  NodeRef node = kNoNode;  // an operand

  void SetOperator(char a, char b = '\0') {
    op[0] = a;
    op[1] = b;
    length = b == '\0' ? 1 : 2;
  }
  uint16_t OpKey() const { return word != kNoWord ? 0 : Key(op[0], op[1]); }
  std::string_view OpText() const { return word != kNoWord ? kOperatorWords[word - 1] : std::string_view(op, length); }
};

NodeRef Constant(int32_t v) {
  NodeRef n = NewNode();
  At(n).value = v;
  return n;
}

// The quoted text at `pos` (which holds the quote); `pos` moves past the
// closing quote.
std::string ReadQuoted(std::string_view text, size_t& pos) {
  size_t close = SkipQuoted(text, pos);
  std::string inner;
  if (close >= text.size()) {
    ReportWarning(209);
    inner = text.substr(pos + 1);
    pos = text.size();
  } else {
    inner = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
  }
  return inner;
}

int32_t CharacterValue(const std::string& t) {
  if (t.size() == 1 && t[0] != '\\') return static_cast<unsigned char>(t[0]);
  if (!t.empty() && t[0] == '\\') {
    if (t.size() == 2) return EscapeCharValue(t[1]);
    if (t.size() > 2 && t[1] >= '0' && t[1] <= '7') return OctalValue(t.substr(1, 3));
    if (t.size() > 2 && (t[1] == 'x' || t[1] == 'X')) return HexValue(t.substr(2, 2));
    ReportError(108, "\\");
    return 0;
  }
  ReportError(124, "expected single character");
  return t.empty() ? 0 : static_cast<unsigned char>(t[0]);
}

// What an operand takes from the symbol `name`, which the search may change
// to the spelling found.
OperandSymbolFacts SymbolFacts(std::string& name) {
  OperandSymbolFacts facts = OperandSymbol(name);
  if (facts.kind != kSymUnknown && IsUnusableInOperand(facts.kind)) ReportWarning(225, name);
  return facts;
}

NodeRef NodeOfSymbol(const OperandSymbolFacts& facts) {
  NodeRef n = NewNode();
  ExprNode& node = At(n);
  node.value = facts.value;
  node.named = true;
  node.symbolKind = facts.kind;
  node.sectionNumber = facts.sectionNumber;
  node.symbolIndex = facts.objectIndex;
  return n;
}

NodeRef SymbolOperand(std::string& name) { return NodeOfSymbol(SymbolFacts(name)); }

// The location counter as an operand. In an object file the address is
// known only to the linker, so it becomes a label of the current section.
NodeRef LocationOperand() {
  if (LocationPastAddressSpace()) ReportError(117, "$");
  int32_t value = static_cast<int32_t>(static_cast<uint32_t>(LocationUnits()));
  if (!opt.ObjectMode) return Constant(value);
  if (!HasCurrentSection()) {
    ReportError(150);
    return Constant(value);
  }
  std::string name = "_" + CurrentSectionName() + "_" + Hex4Text(static_cast<uint32_t>(value));
  DefineSymbol(name, kSymLabel, value);
  return SymbolOperand(name);
}

// What an operand takes from a name that is no operator word.
OperandSymbolFacts NameFacts(std::string_view word) {
  // One buffer for the names of every operand: most are searched and
  // dropped.
  static std::string name;
  name.clear();
  if (st.SectionNameMode) name.push_back('.');
  name.append(word);
  if (name.size() > kNameMax) name.resize(kNameMax);
  return SymbolFacts(name);
}

NodeRef NameOperand(std::string_view word) { return NodeOfSymbol(NameFacts(word)); }

// Reads an operand or an operator word at `pos`; false when none starts there.
bool ReadOperand(std::string_view text, size_t& pos, Token& tok) {
  char c = text[pos];
  auto next = [&](size_t k) { return pos + k < text.size() ? text[pos + k] : '\0'; };
  if (IsDigit(c) && (next(1) == 'x' || next(1) == 'X') && pos + 2 < text.size()) {
    size_t p = pos + 2;
    while (p < text.size() && IsSymbolChar(text[p])) ++p;
    tok.kind = TokKind::Operand;
    tok.node = Constant(HexValue(std::string(text.substr(pos + 2, p - pos - 2))));
    pos = p;
    return true;
  }
  if (IsDigit(c)) {
    size_t p = pos;
    while (p < text.size() && IsHexDigit(text[p])) ++p;
    std::string run(text.substr(pos, p - pos));
    char suffix = p < text.size() ? UpperChar(text[p]) : '\0';
    char last = UpperChar(run.back());
    int32_t v;
    if (suffix == 'H') {
      v = HexValue(run);
      ++p;
    } else if (suffix == 'O' || suffix == 'Q') {
      v = OctalValue(run);
      ++p;
    } else if (last == 'B' && st.CurrentRadix != 1) {
      v = BinaryValue(run.substr(0, run.size() - 1));
    } else if (last == 'D' && st.CurrentRadix != 1) {
      v = DecimalValue(run.substr(0, run.size() - 1));
    } else if (st.CurrentRadix == 0) {
      v = DecimalValue(run);
    } else if (st.CurrentRadix == 2) {
      v = OctalValue(run);
    } else {
      v = HexValue(run);
    }
    tok.kind = TokKind::Operand;
    tok.node = Constant(v);
    pos = p;
    return true;
  }
  if (c == '\'' || c == '"' || ((c == 'A' || c == 'a') && next(1) == '\'')) {
    if (c != '\'' && c != '"') ++pos;
    tok.kind = TokKind::Operand;
    tok.node = Constant(CharacterValue(ReadQuoted(text, pos)));
    return true;
  }
  char up = UpperChar(c);
  if ((up == 'B' || up == 'D' || up == 'H' || up == 'O' || up == 'Q') && next(1) == '\'') {
    ++pos;
    std::string digits = ReadQuoted(text, pos);
    int32_t v = up == 'B' ? BinaryValue(digits) : up == 'D' ? DecimalValue(digits) : up == 'H' ? HexValue(digits)
                                                                                             : OctalValue(digits);
    tok.kind = TokKind::Operand;
    tok.node = Constant(v);
    return true;
  }
  if (c == '.' && !st.SectionNameMode) {
    size_t p = pos + 1;
    while (p < text.size() && IsDigit(text[p])) ++p;
    if (p == pos + 1) ReportError(107);
    tok.kind = TokKind::Operand;
    tok.node = Constant(DecimalValue(std::string(text.substr(pos + 1, p - pos - 1))));
    pos = p;
    return true;
  }
  if (c == '\\') {
    size_t p = pos + 1;
    while (p < text.size() && IsDigit(text[p])) ++p;
    if (p == pos + 1) ReportError(107);
    tok.kind = TokKind::Operand;
    tok.node = Constant(OctalValue(std::string(text.substr(pos + 1, p - pos - 1))));
    pos = p;
    return true;
  }
  if (IsSymbolStart(c)) {
    size_t p = pos;
    while (p < text.size() && IsSymbolChar(text[p])) ++p;
    std::string_view word = text.substr(pos, p - pos);
    pos = p;
    if (uint8_t w = OperatorWord(word); w != kNoWord) {
      tok.kind = TokKind::Unary;
      tok.word = w;
      return true;
    }
    tok.kind = TokKind::Operand;
    tok.node = NameOperand(word);
    return true;
  }
  return false;
}

// The matching ')' of each '(' of one operand text, found once: a group is
// cut from its opening parenthesis at every level of nesting, and scanning
// for its end afresh at each level would cost the square of the length.
// One scan from a '(' passes every '(' inside the group in the state a scan
// of their own would start in, so it records their matches too.
class ParenMatches {
 public:
  explicit ParenMatches(std::string_view text) : text_(text) {}

  // As SkipParentheses on the text cut at `end`: the index of the ')' that
  // closes the '(' at `open`, or `end` when none does before it.
  size_t Find(size_t open, size_t end) {
    // Most operands have no parenthesis: the table is made for the first.
    if (match_.empty()) match_.assign(text_.size(), kUnknown);
    if (match_[open] == kUnknown) Scan(open);
    const int32_t close = match_[open];
    return close < 0 || static_cast<size_t>(close) >= end ? end : static_cast<size_t>(close);
  }

 private:
  static constexpr int32_t kUnknown = -2;
  static constexpr int32_t kUnmatched = -1;

  void Scan(size_t open) {
    std::vector<size_t> opens;
    for (size_t i = open; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        i = SkipQuoted(text_, i);
        if (i >= text_.size()) break;
      } else if (c == '(') {
        opens.push_back(i);
      } else if (c == ')') {
        match_[opens.back()] = static_cast<int32_t>(i);
        opens.pop_back();
        if (opens.empty()) return;
      }
    }
    for (size_t o : opens) match_[o] = kUnmatched;
  }

  std::string_view text_;
  std::vector<int32_t> match_;
};

// Reads one operand text into a tree. A parenthesised group, and the operand
// of a unary operator or of a binary one of higher precedence than the one
// before it, is read by a parser of its own over that part of the text:
// the parts are views of the one text and share its parenthesis matches,
// so that reading a text costs time in proportion to its length.
class Parser {
 public:
  Parser(std::string_view text, bool& success, ParenMatches& parens, std::string_view whole)
      : text_(text),
        success_(success),
        parens_(parens),
        whole_(whole),
        offset_(static_cast<size_t>(text.data() - whole.data())) {}

  // The root of the tree read, or kNoNode for none.
  NodeRef Parse() {
    if (st.SectionNameMode) {
      std::string t(TrimBlanks(text_));
      if (!IsValidSymbolName(t, true)) {
        ReportError(162, std::string(text_));
        success_ = false;
        return kNoNode;
      }
      DefineSymbol("." + t, kSymExternal, 0);
    }
    while (success_) {
      Token tok = NextToken();
      if (tok.kind == TokKind::None) break;
      if (tok.kind == TokKind::Fail) {
        success_ = false;
        break;
      }
      if (tok.kind == TokKind::Binary) {
        if (tok.OpKey() == Key('(')) {
          Parenthesised();
        } else if (tok.OpKey() == Key(')')) {
          ReportError(110);
          success_ = false;
        } else {
          InsertBinary(tok);
        }
      } else if (tok.kind == TokKind::Unary) {
        st.SectionNameMode = IsSectionOperator(tok.word);
        if (st.SectionNameMode && !opt.ObjectMode) ReportError(147, std::string(tok.OpText()));
        InsertUnary(tok);
        st.SectionNameMode = false;
      } else {
        InsertOperand(tok.node);
      }
    }
    if (success_ && root_ != kNoNode && At(root_).kind == kBinary && At(root_).right == kNoNode) {
      ReportError(128);
      success_ = false;
    }
    return root_;
  }

 private:
  bool ExpectsOperator() const {
    return root_ != kNoNode && (At(root_).kind == kOperand || At(root_).right != kNoNode);
  }

  Token NextToken() {
    Token tok;
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    if (pos_ >= text_.size()) return tok;
    if (ReadOperand(text_, pos_, tok)) return tok;
    char c = text_[pos_];
    if (pos_ + 1 < text_.size()) {
      // The operators of two characters: << >> && || == <= >= !=
      const char d = text_[pos_ + 1];
      if ((d == c && (c == '<' || c == '>' || c == '&' || c == '|')) ||
          (d == '=' && (c == '=' || c == '<' || c == '>' || c == '!'))) {
        tok.kind = TokKind::Binary;
        tok.SetOperator(c, d);
        pos_ += 2;
        return tok;
      }
    }
    if (c == '*' || c == '/' || c == '&' || c == '|' || c == '^' || c == '(' || c == ')' || c == '%' || c == '<' ||
        c == '>') {
      tok.kind = TokKind::Binary;
      tok.SetOperator(c);
      if (c != '(') ++pos_;  // the group is cut from its opening parenthesis
      return tok;
    }
    if (c == '!' || c == '~') {
      tok.kind = TokKind::Unary;
      tok.SetOperator(c);
      ++pos_;
      return tok;
    }
    if (c == '$') {
      ++pos_;
      tok.kind = TokKind::Operand;
      tok.node = LocationOperand();
      return tok;
    }
    if (c == '+' || c == '-') {
      bool last = pos_ + 1 >= text_.size();
      bool blankAfter = !last && text_[pos_ + 1] == ' ';
      tok.kind = (last || blankAfter || ExpectsOperator()) ? TokKind::Binary : TokKind::Unary;
      tok.SetOperator(c);
      ++pos_;
      return tok;
    }
    ReportError(108, std::string(1, c));
    tok.kind = TokKind::Fail;
    return tok;
  }

  // The next primary from the current position: a parenthesised group, or
  // a leading minus and one operand's characters.
  std::string_view FetchPrimary() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size()) return text_.substr(start);
    if (text_[pos_] == '(') {
      size_t close = parens_.Find(offset_ + pos_, offset_ + text_.size()) - offset_;
      if (close >= text_.size()) {
        ReportError(109);
        success_ = false;
        pos_ = text_.size();
      } else {
        pos_ = close + 1;
      }
      return text_.substr(start, pos_ - start);
    }
    if (text_[pos_] != '\'') ++pos_;
    while (pos_ < text_.size() && IsSymbolChar(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\'') {
      size_t close = text_.find('\'', pos_ + 1);
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    }
    return text_.substr(start, pos_ - start);
  }

  // The tree of a part of this parser's text.
  NodeRef ParsePart(std::string_view part, bool& ok) {
    Parser sub(part, ok, parens_, whole_);
    return sub.Parse();
  }

  NodeRef SubParse(std::string_view text) {
    bool ok = true;
    NodeRef n = ParsePart(text, ok);
    if (!ok) success_ = false;
    return n;
  }

  void Parenthesised() {
    // An unmatched parenthesis has reported error 109 and given a group that
    // runs to the end of the text: its last character is cut as a ')' would
    // be.
    std::string_view group = FetchPrimary();
    std::string_view inside = group.size() >= 2 ? group.substr(1, group.size() - 2) : std::string_view();
    bool shared = true;
    NodeRef n = ParsePart(inside, shared);
    if (!shared) success_ = false;
    if (n == kNoNode) {
      ReportError(124);
      success_ = false;
      return;
    }
    if (At(n).kind != kOperand) At(n).precedence = 9;
    InsertOperand(n);
  }

  void InsertOperand(NodeRef node) {
    if (!success_) return;
    if (root_ == kNoNode) {
      root_ = node;
    } else if (At(root_).kind == kBinary && At(root_).right == kNoNode) {
      At(root_).right = node;
    } else {
      ReportError(112);
      success_ = false;
    }
  }

  void InsertBinary(const Token& tok) {
    if (root_ == kNoNode || (At(root_).kind == kBinary && At(root_).right == kNoNode)) {
      ReportError(128);
      success_ = false;
      return;
    }
    const NodeRef n = NewNode();
    At(n).kind = kBinary;
    At(n).key = tok.OpKey();
    At(n).precedence = OperatorPrecedence(tok.OpText());
    if (At(root_).kind == kOperand || At(root_).precedence >= At(n).precedence) {
      At(n).left = root_;
      root_ = n;
      return;
    }
    At(n).left = At(root_).right;
    At(root_).right = kNoNode;
    std::string_view primary = FetchPrimary();
    NodeRef right = primary.empty() || !success_ ? kNoNode : SubParse(primary);
    if (right == kNoNode) {
      if (success_) ReportError(128);
      success_ = false;
      return;
    }
    At(n).right = right;
    At(root_).right = n;
  }

  void InsertUnary(const Token& tok) {
    if (root_ != kNoNode && (At(root_).kind == kOperand || At(root_).kind == kUnary)) {
      ReportError(128);
      success_ = false;
      return;
    }
    if (root_ != kNoNode && At(root_).kind == kBinary && At(root_).right != kNoNode) {
      ReportError(112);
      success_ = false;
      return;
    }
    const NodeRef n = NewNode();
    At(n).kind = kUnary;
    At(n).key = tok.OpKey();
    At(n).word = tok.word;
    At(n).precedence = 8;
    std::string_view primary = FetchPrimary();
    NodeRef operand = primary.empty() || !success_ ? kNoNode : SubParse(primary);
    if (operand == kNoNode) {
      if (success_) ReportError(128);
      success_ = false;
      return;
    }
    At(n).right = operand;
    if (root_ == kNoNode) root_ = n;
    else At(root_).right = n;
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool& success_;
  ParenMatches& parens_;
  std::string_view whole_;  // the operand text text_ is part of
  size_t offset_;           // of text_ in whole_
  NodeRef root_ = kNoNode;
};

// Whether c and d make a binary operator of two characters.
[[gnu::always_inline]] inline bool IsPairOperator(char c, char d) {
  return (d == c && (c == '<' || c == '>' || c == '&' || c == '|')) ||
         (d == '=' && (c == '=' || c == '<' || c == '>' || c == '!'));
}

// The length of the binary operator at `pos`, which follows an operand: 2
// for << >> && || == <= >= !=, 1 for one of * / % + - & | ^ < >, and 0 when
// none starts there.
size_t BinaryOperatorAt(std::string_view t, size_t pos) {
  const char c = t[pos];
  if (pos + 1 < t.size() && IsPairOperator(c, t[pos + 1])) return 2;
  switch (c) {
    case '*': case '/': case '%': case '+': case '-': case '&': case '|': case '^': case '<': case '>': return 1;
    default: return 0;
  }
}

// The end of the operand at `pos` when it is a plain one, a name or decimal
// digits followed by no other character of a name; `pos` for any other.
// Such an operand is the same characters whether ReadOperand reads it or
// it is fetched as the primary of an operator.
size_t PlainOperandEnd(std::string_view t, size_t pos) {
  const char c = t[pos];
  size_t e = pos + 1;
  if (IsDigit(c)) {
    while (e < t.size() && IsDigit(t[e])) ++e;
    return e < t.size() && IsSymbolChar(t[e]) ? pos : e;  // 0x1F, 0FFh, 101b, ...
  }
  if (!IsSymbolStart(c) || c == '.') return pos;
  while (e < t.size() && IsSymbolChar(t[e])) ++e;
  return OperatorWord(t.substr(pos, e - pos)) == kNoWord ? e : pos;
}

// The parts of a text IsFlat accepts: the places of its operands and the
// operators between them.
struct FlatText {
  static constexpr size_t kMax = kLineMax / 2 + 1;  // an operand and an operator take two characters
  uint16_t start[kMax], end[kMax];  // of each operand
  uint16_t key[kMax];               // key[i]: the operator before operand i
  int8_t precedence[kMax];
  size_t count = 0;  // of operands
};

// Whether `t` is plain operands between binary operators, blanks allowed
// around them, and nothing else: no group, no unary operator, no quote, no
// location counter, no word of a section; `f` receives its parts. Such an
// operand is read without the parser's parts (ReadFlat), in the tree the
// parser would make.
bool IsFlat(std::string_view t, FlatText& f) {
  size_t pos = 0;
  f.count = 0;
  for (;;) {
    while (pos < t.size() && t[pos] == ' ') ++pos;
    if (pos >= t.size()) return false;
    const size_t end = PlainOperandEnd(t, pos);
    if (end == pos) return false;
    f.start[f.count] = static_cast<uint16_t>(pos);
    f.end[f.count] = static_cast<uint16_t>(end);
    ++f.count;
    pos = end;
    while (pos < t.size() && t[pos] == ' ') ++pos;
    if (pos >= t.size()) return true;
    const size_t length = BinaryOperatorAt(t, pos);
    if (length == 0) return false;
    const int precedence = OperatorPrecedence(t.substr(pos, length));
    f.key[f.count] = Key(t[pos], length == 2 ? t[pos + 1] : '\0');
    f.precedence[f.count] = static_cast<int8_t>(precedence);
    pos += length;
  }
}

// Operand `i` of a text IsFlat accepts.
NodeRef FlatOperand(std::string_view t, const FlatText& f, size_t i) {
  size_t pos = f.start[i];
  if (IsDigit(t[pos])) {
    Token tok;
    ReadOperand(t, pos, tok);
    return tok.node;
  }
  return NameOperand(t.substr(pos, f.end[i] - pos));
}

// The tree of a text IsFlat accepts, as Parser makes it: an operator of no
// higher precedence than the root's takes the tree as its left operand;
// one of higher precedence takes the root's right operand and the next
// operand, in the root's place. The operands are read, and report, in the
// order of the text.
NodeRef ReadFlat(std::string_view t, const FlatText& f) {
  NodeRef root = FlatOperand(t, f, 0);
  for (size_t i = 1; i < f.count; ++i) {
    const NodeRef n = NewNode();
    At(n).kind = kBinary;
    At(n).key = f.key[i];
    At(n).precedence = f.precedence[i];
    if (At(root).kind == kOperand || At(root).precedence >= At(n).precedence) {
      At(n).left = root;
      root = n;
      const NodeRef right = FlatOperand(t, f, i);
      At(root).right = right;
    } else {
      At(n).left = At(root).right;
      const NodeRef right = FlatOperand(t, f, i);
      At(n).right = right;
      At(root).right = n;
    }
  }
  return root;
}

// The value of the binary operator `key` on its operands' values.
[[gnu::always_inline]] inline int32_t Apply(uint16_t key, int32_t l, int32_t r) {
  // The commonest operator, tested before the others' jump.
  if (key == Key('+')) return Add32(l, r);
  switch (key) {
    case Key('/'):
    case Key('%'):
      if (r == 0) {
        ReportError(114);
        return 0;
      }
      return key == Key('/') ? Div32(l, r) : Mod32(l, r);
    case Key('&', '&'): return l != 0 && r != 0 ? 1 : 0;
    case Key('|', '|'): return l != 0 || r != 0 ? 1 : 0;
    case Key('*'): return Mul32(l, r);
    case Key('+'): return Add32(l, r);
    case Key('-'): return Sub32(l, r);
    case Key('<', '<'): return ShiftLeft32(l, r);
    case Key('>', '>'): return ShiftRight32(l, r);
    case Key('&'): return l & r;
    case Key('^'): return l ^ r;
    case Key('|'): return l | r;
    case Key('<'): return l < r;
    case Key('>'): return l > r;
    case Key('<', '='): return l <= r;
    case Key('>', '='): return l >= r;
    case Key('=', '='): return l == r;
    case Key('!', '='): return l != r;
    default: return 0;
  }
}

int32_t EvalTree(NodeRef ref) {
  if (ref == kNoNode) return 0;
  // Evaluation adds no node: the reference stays valid.
  const ExprNode& n = At(ref);
  if (n.kind == kOperand) return n.value;
  if (n.kind == kUnary) {
    int32_t v = EvalTree(n.right);
    uint32_t u = static_cast<uint32_t>(v);
    switch (n.key) {
      case Key('+'): return v;
      case Key('-'): return Neg32(v);
      case Key('~'): return Wrap(~u);
      case Key('!'): return v == 0 ? 1 : 0;
      default: break;
    }
    switch (n.word) {
      case kWordUpper: return Wrap((u >> 16) & 0xFF);
      case kWordHigh:
      case kWordPage:
      case kWordBank:
        if (u > 0xFFFF) ReportMessage(311);
        return Wrap((u >> 8) & 0xFF);
      case kWordLow: return Wrap(u & 0xFF);
      default: return 0;  // section operators have no value in an absolute assembly
    }
  }
  switch (n.key) {
    case Key('/'):
    case Key('%'): {
      int32_t r = EvalTree(n.right);
      int32_t l = EvalTree(n.left);
      return Apply(n.key, l, r);
    }
    case Key('&', '&'):
      if (EvalTree(n.left) == 0) return 0;
      return EvalTree(n.right) != 0 ? 1 : 0;
    case Key('|', '|'):
      if (EvalTree(n.left) != 0) return 1;
      return EvalTree(n.right) != 0 ? 1 : 0;
    default:
      break;
  }
  int32_t l = EvalTree(n.left);
  int32_t r = EvalTree(n.right);
  return Apply(n.key, l, r);
}

bool IsRelocatable(NodeRef ref) {
  if (ref == kNoNode) return false;
  const ExprNode& n = At(ref);
  if (n.kind != kOperand || !n.named) return false;
  uint8_t k = n.symbolKind;
  return k == kSymLabel || k == kSymExternal || k == kSymGlobal || k == kSymSection;
}

bool IsConstant(NodeRef n) { return n == kNoNode || (At(n).kind == kOperand && !IsRelocatable(n)); }

void MakeConstant(NodeRef ref, int32_t value) {
  ExprNode& n = At(ref);
  n.kind = kOperand;
  n.value = value;
  n.named = false;
  n.symbolKind = kSymConstant;
  n.left = kNoNode;
  n.right = kNoNode;
}

// The difference of two labels of one section is a constant.
void FoldLabelDifferences(NodeRef ref) {
  if (ref == kNoNode || At(ref).kind == kOperand) return;
  FoldLabelDifferences(At(ref).left);
  FoldLabelDifferences(At(ref).right);
  const ExprNode& n = At(ref);
  if (n.kind != kBinary || n.key != Key('-')) return;
  auto isLabel = [](NodeRef x) {
    return x != kNoNode && At(x).kind == kOperand && At(x).named &&
           (At(x).symbolKind == kSymLabel || At(x).symbolKind == kSymGlobal);
  };
  if (isLabel(n.left) && isLabel(n.right) && At(n.left).sectionNumber == At(n.right).sectionNumber)
    MakeConstant(ref, Sub32(At(n.left).value, At(n.right).value));
}

void FoldConstants(NodeRef ref) {
  if (ref == kNoNode) return;
  if (At(ref).kind == kOperand) {
    if (!IsRelocatable(ref)) MakeConstant(ref, At(ref).value);
    return;
  }
  FoldConstants(At(ref).left);
  FoldConstants(At(ref).right);
  if (IsConstant(At(ref).left) && IsConstant(At(ref).right)) MakeConstant(ref, EvalTree(ref));
}

// The relocation type an operator word stands for in a relocatable
// operand; 0 for none.
uint16_t WordRelocationType(uint8_t word) {
  switch (word) {
    case kWordLow: case kWordScnStartLow: return kRelLow;
    case kWordHigh: case kWordScnStartHigh: return kRelHigh;
    case kWordUpper: case kWordScnStartUpper: return kRelUpper;
    case kWordScnSzLow: return kRelScnSzLow;
    case kWordScnSzHigh: return kRelScnSzHigh;
    case kWordScnSzUpper: return kRelScnSzUpper;
    case kWordScnEndLow: return kRelScnEndLow;
    case kWordScnEndHigh: return kRelScnEndHigh;
    case kWordScnEndUpper: return kRelScnEndUpper;
    default: return 0;
  }
}

// Records the relocation a still relocatable tree stands for; false when
// the tree is not of a form the linker can resolve.
bool RecordRelocation(NodeRef root) {
  NodeRef n = root;
  if (At(n).kind == kUnary) {
    if (uint16_t type = WordRelocationType(At(n).word); type != 0) {
      st.OperandRelocType = type;
      n = At(n).right;
    }
    if (n == kNoNode) return false;
  }
  const ExprNode& node = At(n);
  int32_t symbol = -1;
  int32_t addend = 0;
  if (IsRelocatable(n)) {
    symbol = node.symbolIndex;
  } else if (node.kind == kUnary && node.key == Key('+') && IsRelocatable(node.right)) {
    symbol = At(node.right).symbolIndex;
  } else if (node.kind == kBinary && node.key == Key('+') && node.left != kNoNode && node.right != kNoNode &&
             At(node.left).kind == kOperand && At(node.right).kind == kOperand) {
    if (IsRelocatable(node.left) && !IsRelocatable(node.right)) {
      symbol = At(node.left).symbolIndex;
      addend = At(node.right).value;
    } else if (IsRelocatable(node.right) && !IsRelocatable(node.left)) {
      symbol = At(node.right).symbolIndex;
      addend = At(node.left).value;
    }
  } else if (node.kind == kBinary && node.key == Key('-') && node.left != kNoNode && node.right != kNoNode &&
             IsRelocatable(node.left) && At(node.right).kind == kOperand && !IsRelocatable(node.right)) {
    symbol = At(node.left).symbolIndex;
    addend = Neg32(At(node.right).value);
  }
  if (symbol < 0) return false;
  return AddRelocation(symbol, static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(addend) & 0xFFFF)));
}

// The precedence of each binary operator of one character, -1 for none, in
// one look-up.
struct OneCharPrecedence {
  int8_t of[256];
  constexpr OneCharPrecedence() : of() {
    for (int u = 0; u < 256; ++u) {
      const char c = static_cast<char>(u);
      of[u] = static_cast<int8_t>(OperatorPrecedence(std::string_view(&c, 1)));
    }
  }
};
static constexpr OneCharPrecedence kOneChar{};

// What the one-pass reader asks of a character, in one look-up.
struct ReaderClasses {
  static constexpr uint8_t kPlainEnd = 1;  // ends a plain operand: no character of a name, no quote
  static constexpr uint8_t kPairLead = 2;  // may begin an operator of two characters
  uint8_t of[256];
  constexpr ReaderClasses() : of() {
    for (int u = 0; u < 256; ++u)
      if (!kSymbolCharClasses.inside[u] && u != '\'') of[u] |= kPlainEnd;
    for (char c : std::string_view("<>&|=!")) of[static_cast<unsigned char>(c)] |= kPairLead;
  }
  bool Has(char c, uint8_t bits) const { return (of[static_cast<unsigned char>(c)] & bits) != 0; }
};
static constexpr ReaderClasses kReaderClasses{};

// The value of an operand text read in one pass over its characters, with
// no tree, where the operand is only a value (an absolute assembly, or no
// relocatable symbol in it): the parser's tree is evaluated as it would be
// built. The parser keeps at its root the operator last placed there; an
// operator of higher precedence than the root's takes the root's right
// operand and the next primary (a group, or a leading minus and one
// operand) as its own operands, in the root's right place; any other takes
// the whole tree as its left operand. So the root's operator and the values
// of its two operands are all that reading the rest needs.
//
// The reader gives up at the first thing that would report a message (an
// undefined name, a division by zero, a malformed text, ...), define a
// symbol (the location counter in an object file) or keep a relocation, and
// at the rarer notations (quotes, radix suffixes and prefixes, section
// operators): the parser then reads the text afresh, and as the reader has
// changed nothing, the run is as if the parser had read it alone. Its
// cross-reference marks are made once it has succeeded.
class QuickReader {
 public:
  // `text` is followed by a NUL, which stops every scan of a run of
  // characters without a test of the end.
  explicit QuickReader(std::string_view text)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        recording_(RecordingXrefs()),
        decimal_(st.CurrentRadix == 0) {}

  bool Value(int32_t& value) {
    if (Sequence(begin_, value, false) == nullptr) return false;
    if (recording_) MarkOperandUses(used_, usedCount_);
    return true;
  }

 private:
  // Each reader below reads from `p` and gives the place past what it read,
  // or null where it gives up. The commonest steps (blanks, an operator,
  // digits, a name met before in the text) are kept inline in Sequence's
  // loop.

  // Operands and operators up to the end of the text, or, in a group, up to
  // its ')', which is passed.
  const char* Sequence(const char* p, int32_t& out, bool group) {
    // The root: one operand (left), or the operator `key` of `precedence`
    // on left and right.
    int32_t left, right;
    uint16_t key;
    int precedence;
    bool ended;
    if ((p = Operand(p, left)) == nullptr || (p = Follows(p, group, ended)) == nullptr) return nullptr;
    if (ended) {
      out = left;
      return p;
    }
    if ((p = Operator(p, key, precedence)) == nullptr || (p = Operand(p, right)) == nullptr) return nullptr;
    for (;;) {
      if ((p = Follows(p, group, ended)) == nullptr) return nullptr;
      if (ended) return Combine(key, left, right, out) ? p : nullptr;
      uint16_t next;
      int nextPrecedence;
      if ((p = Operator(p, next, nextPrecedence)) == nullptr) return nullptr;
      if (precedence < nextPrecedence) {
        int32_t operand;
        if ((p = Primary(p, operand)) == nullptr || !Combine(next, right, operand, right)) return nullptr;
        continue;
      }
      if (!Combine(key, left, right, left)) return nullptr;
      key = next;
      precedence = nextPrecedence;
      if ((p = Operand(p, right)) == nullptr) return nullptr;
    }
  }

  // What follows an operand: blanks, then an operator (p is left at it), or
  // the end of the sequence (`ended`): the end of the text outside a group,
  // the group's ')' inside one (p is left past it).
  [[gnu::always_inline]] const char* Follows(const char* p, bool group, bool& ended) const {
    while (*p == ' ') ++p;
    ended = p == end_ || *p == ')';
    if (p == end_) return group ? nullptr : p;  // a group's ')' is missing
    if (*p != ')') return p;
    return group ? p + 1 : nullptr;  // a stray ')'
  }

  // The binary operator at p, which is passed: its key and precedence.
  [[gnu::always_inline]] const char* Operator(const char* p, uint16_t& key, int& precedence) const {
    const char c = *p;
    if (kReaderClasses.Has(c, ReaderClasses::kPairLead) && IsPairOperator(c, p[1])) {
      key = Key(c, p[1]);
      precedence = OperatorPrecedence(std::string_view(p, 2));
      return p + 2;
    }
    precedence = kOneChar.of[static_cast<unsigned char>(c)];
    if (precedence < 0) return nullptr;
    key = Key(c);
    return p + 1;
  }

  // Blanks, then an operand, a group, or a unary operator and its primary.
  [[gnu::always_inline]] const char* Operand(const char* p, int32_t& value) {
    while (*p == ' ') ++p;
    if (p == end_) return nullptr;
    uint8_t word = kNoWord;
    if (const char* q = Plain(p, value, word)) return word == kNoWord ? q : WordOperand(q, word, value);
    return OtherOperand(p, value);
  }

  // An operator word's operand, the next primary, and the word's value.
  [[gnu::noinline]] const char* WordOperand(const char* p, uint8_t word, int32_t& value) {
    int32_t operand;
    p = Primary(p, operand);
    return p != nullptr && ApplyWord(word, operand, value) ? p : nullptr;
  }

  // A group, or a unary operator and its primary.
  [[gnu::noinline]] const char* OtherOperand(const char* p, int32_t& value) {
    const char c = *p;
    if (c == '(') return Sequence(p + 1, value, true);
    if (c != '-' && c != '+' && c != '~' && c != '!') return nullptr;
    // A sign before a blank or the end is a binary operator with no left
    // operand; "!=" is one too.
    if (p + 1 == end_ || p[1] == ' ' || (c == '!' && p[1] == '=')) return nullptr;
    int32_t operand;
    p = Primary(p + 1, operand);
    if (p == nullptr) return nullptr;
    const uint32_t u = static_cast<uint32_t>(operand);
    value = c == '-' ? Neg32(operand) : c == '+' ? operand : c == '~' ? Wrap(~u) : (u == 0 ? 1 : 0);
    return p;
  }

  // The next primary, as the parser fetches and reads it: blanks, then a
  // minus or none, then a group or one plain operand.
  const char* Primary(const char* p, int32_t& value) {
    while (*p == ' ') ++p;
    const bool minus = *p == '-';
    if (minus) ++p;
    if (p == end_) return nullptr;
    if (*p == '(') {
      p = Sequence(p + 1, value, true);
    } else {
      uint8_t word = kNoWord;
      p = Plain(p, value, word);
      if (word != kNoWord) return nullptr;
    }
    if (p == nullptr) return nullptr;
    if (minus) value = Neg32(value);
    return p;
  }

  // Whether a plain operand ending at p ends there for the parser too:
  // neither a character of a name nor a quote follows.
  static bool PlainEnd(const char* p) { return kReaderClasses.Has(*p, ReaderClasses::kPlainEnd); }

  // A name, digits or a hexadecimal number "0x..." at p, ended by no
  // character of a name nor a quote; or an operator word (`word`). Null
  // where none starts, or where the parser would report.
  [[gnu::always_inline]] const char* Plain(const char* p, int32_t& value, uint8_t& word) {
    const char c = *p;
    if (IsDigit(c)) {
      // Decimal digits alone, the commonest number.
      if (decimal_) {
        uint32_t v = static_cast<uint32_t>(c - '0');
        const char* q = p + 1;
        while (IsDigit(*q)) v = v * 10 + static_cast<uint32_t>(*q++ - '0');
        if (PlainEnd(q)) {
          value = Wrap(v);
          return q;
        }
      }
      return Number(p, value);
    }
    if (!IsSymbolStart(c) || c == '.') return nullptr;
    const char* q = p + 1;
    while (IsSymbolChar(*q)) ++q;
    if (!PlainEnd(q)) return nullptr;
    const std::string_view run(p, static_cast<size_t>(q - p));
    // A name met before in the text: the table does not change while a text
    // is read, and a text most often names a few symbols many times.
    const std::string_view name = run.substr(0, kNameMax);
    for (size_t i = 0; i < foundCount_; ++i) {
      const Found& f = found_[i];
      if (f.size == name.size() && SameCharacters(f.name, name.data(), name.size())) {
        value = f.value;
        return Use(f.node) ? q : nullptr;
      }
    }
    word = OperatorWord(run);
    if (word != kNoWord) return IsSectionOperator(word) ? nullptr : q;
    return NewSymbol(name, value) ? q : nullptr;
  }

  static bool SameCharacters(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // Digits with hexadecimal letters under RADIX HEX, any digits under
  // another radix, or a hexadecimal number "0x...": the whole run of name
  // characters at p.
  [[gnu::noinline]] const char* Number(const char* p, int32_t& value) const {
    const char* q = p;
    while (IsSymbolChar(*q)) ++q;
    if (!PlainEnd(q)) return nullptr;
    const std::string_view run(p, static_cast<size_t>(q - p));
    const bool prefixed = run.size() > 2 && (run[1] == 'x' || run[1] == 'X');
    // Ended by no character of a name, digits take no suffix: they are a
    // number in the current radix.
    const uint32_t base = prefixed ? 16 : st.CurrentRadix == 0 ? 10 : st.CurrentRadix == 2 ? 8 : 16;
    return Digits(prefixed ? run.substr(2) : run, base, value) ? q : nullptr;
  }

  // The value of the symbol `name`, not met before in the text.
  [[gnu::noinline]] bool NewSymbol(std::string_view name, int32_t& value) {
    OperandSymbolFacts facts;
    SymbolNode* node = PeekOperandSymbol(name, facts);
    if (node == nullptr || IsUnusableInOperand(facts.kind)) return false;
    // In an object file a relocatable symbol keeps the tree.
    if (opt.ObjectMode && (facts.kind == kSymLabel || facts.kind == kSymExternal || facts.kind == kSymGlobal ||
                           facts.kind == kSymSection))
      return false;
    if (foundCount_ < std::size(found_)) found_[foundCount_++] = Found{name.data(), name.size(), node, facts.value};
    value = facts.value;
    return Use(node);
  }

  bool Use(SymbolNode* node) {
    if (!recording_) return true;
    if (usedCount_ == std::size(used_)) return false;
    used_[usedCount_++] = node;
    return true;
  }

  // The value of `digits` in `base`; false for a digit the base has not.
  static bool Digits(std::string_view digits, uint32_t base, int32_t& value) {
    uint32_t v = 0;
    for (char c : digits) {
      const uint32_t d = IsDigit(c) ? static_cast<uint32_t>(c - '0')
                         : IsHexDigit(c) ? static_cast<uint32_t>(UpperChar(c) - 'A' + 10)
                                         : base;
      if (d >= base) return false;
      v = v * base + d;
    }
    value = Wrap(v);
    return true;
  }

  // The binary operator `key` on two values; false where it would report.
  [[gnu::always_inline]] static bool Combine(uint16_t key, int32_t l, int32_t r, int32_t& value) {
    if ((key == Key('/') || key == Key('%')) && r == 0) return false;
    value = Apply(key, l, r);
    return true;
  }

  // An operator word of no section on its operand's value; false where it
  // would report.
  static bool ApplyWord(uint8_t word, int32_t operand, int32_t& value) {
    const uint32_t u = static_cast<uint32_t>(operand);
    switch (word) {
      case kWordUpper: value = Wrap((u >> 16) & 0xFF); return true;
      case kWordLow: value = Wrap(u & 0xFF); return true;
      default:  // HIGH, PAGE, BANK
        if (u > 0xFFFF) return false;
        value = Wrap((u >> 8) & 0xFF);
        return true;
    }
  }

  struct Found {
    const char* name;
    size_t size;
    SymbolNode* node;
    int32_t value;
  };

  const char* const begin_;
  const char* const end_;
  const bool recording_;  // cross references
  const bool decimal_;    // the current radix
  // The symbols read, in the order of the text, while cross references are
  // recorded: at most one an operand and an operator, two characters.
  SymbolNode* used_[kLineMax / 2 + 1];
  size_t usedCount_ = 0;
  Found found_[8];
  size_t foundCount_ = 0;
};

// Gives the nodes an operand added back when its evaluation ends, so that
// the array holds the nodes of one operand at a time.
class NodeMark {
 public:
  NodeMark() : mark_(nodes.size()) {}
  ~NodeMark() { nodes.resize(mark_); }
  NodeMark(const NodeMark&) = delete;
  NodeMark& operator=(const NodeMark&) = delete;

 private:
  size_t mark_;
};

}  // namespace

int32_t EvalExpression(const std::string& text, bool relocationAllowed) {
  st.RelocatableOperand = false;
  // The commonest operand, a hexadecimal number alone ("0x1F"), is its
  // value in every mode, as the parser would find it.
  if (!st.SectionNameMode && IsPlainHexNumber(text)) return HexValue(text.substr(2));
  const std::string_view t = std::string_view(text).substr(0, kLineMax);
  if (!st.SectionNameMode) {
    // The reader's text ends in a NUL: the string's own, or that of a copy
    // of the part read.
    char cut[kLineMax + 1];
    std::string_view read = t;
    if (t.size() < text.size()) {
      t.copy(cut, t.size());
      cut[t.size()] = '\0';
      read = std::string_view(cut, t.size());
    }
    int32_t value;
    QuickReader reader(read);
    if (reader.Value(value)) return value;
  }
  NodeMark mark;
  bool success = true;
  NodeRef tree;
  FlatText flat;
  if (!st.SectionNameMode && IsFlat(t, flat)) {
    tree = ReadFlat(t, flat);
  } else {
    ParenMatches parens(t);
    Parser parser(t, success, parens, t);
    tree = parser.Parse();
  }
  st.SectionNameMode = false;
  if (!success) return 0;
  if (!opt.ObjectMode) return EvalTree(tree);
  FoldLabelDifferences(tree);
  FoldConstants(tree);
  if (IsConstant(tree)) return tree == kNoNode ? 0 : At(tree).value;
  if (relocationAllowed) {
    st.RelocatableOperand = RecordRelocation(tree);
    if (!st.RelocatableOperand) ReportError(151);
  } else {
    ReportError(151);
  }
  return 0;
}

}  // namespace harnex
