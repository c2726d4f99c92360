#include "assembler/expr.h"

#include <memory>
#include <string_view>
#include <vector>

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
uint16_t OpKey(const std::string& op) {
  if (op.size() == 1) return Key(op[0]);
  if (op.size() == 2) return Key(op[0], op[1]);
  return 0;
}

struct ExprNode {
  NodeKind kind = kOperand;
  int32_t value = 0;
  std::string name;
  uint8_t symbolKind = kSymConstant;
  int32_t sectionNumber = -1;
  int32_t symbolIndex = -1;
  std::unique_ptr<ExprNode> left, right;
  std::string op;
  uint16_t key = 0;  // OpKey(op): operators of one or two characters
  int precedence = 0;

  // Every operand and operator of a line is a node, and a loop reads its
  // lines again and again: freed nodes are kept for the next ones instead
  // of going back to the heap.
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;
};

std::vector<void*>& FreeNodes() {
  static std::vector<void*> nodes;
  return nodes;
}

void* ExprNode::operator new(size_t size) {
  std::vector<void*>& free = FreeNodes();
  if (size != sizeof(ExprNode) || free.empty()) return ::operator new(size);
  void* p = free.back();
  free.pop_back();
  return p;
}

void ExprNode::operator delete(void* p) noexcept {
  std::vector<void*>& free = FreeNodes();
  // A few thousand at most: a line holds at most 200 characters.
  if (free.size() < 4096) {
    try {
      free.push_back(p);
      return;
    } catch (...) {
    }
  }
  ::operator delete(p);
}
using NodePtr = std::unique_ptr<ExprNode>;

// Views, so that each symbol of an operand is compared without measuring
// the words again.
constexpr std::string_view kOperatorWords[] = {"UPPER", "HIGH", "LOW", "SCNSZ_LOW", "SCNSZ_HIGH", "SCNSZ_UPPER",
                                               "SCNEND_LOW", "SCNEND_HIGH", "SCNEND_UPPER", "SCNSTART_LOW",
                                               "SCNSTART_HIGH", "SCNSTART_UPPER", "PAGE", "BANK"};

bool IsOperatorWord(std::string_view word) {
  for (std::string_view w : kOperatorWords)
    if (EqualsIgnoringCase(word, w)) return true;
  return false;
}

bool IsSectionOperator(const std::string& op) { return op.compare(0, 3, "SCN") == 0; }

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
  std::string op;
  NodePtr node;
};

NodePtr Constant(int32_t v) {
  auto n = std::make_unique<ExprNode>();
  n->kind = kOperand;
  n->value = v;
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

NodePtr SymbolOperand(std::string name) {
  auto n = std::make_unique<ExprNode>();
  n->kind = kOperand;
  OperandSymbolFacts facts = OperandSymbol(name);
  n->value = facts.value;
  n->name = std::move(facts.name);
  n->symbolKind = facts.kind;
  n->sectionNumber = facts.sectionNumber;
  n->symbolIndex = facts.objectIndex;
  if (n->symbolKind != kSymUnknown && IsUnusableInOperand(n->symbolKind)) ReportWarning(225, name);
  return n;
}

// The location counter as an operand. In an object file the address is
// known only to the linker, so it becomes a label of the current section.
NodePtr LocationOperand() {
  int32_t value = static_cast<int32_t>(st.ListAddressMode == 1 ? st.LocationCounter / 2 : st.LocationCounter);
  if (!opt.ObjectMode) return Constant(value);
  if (!HasCurrentSection()) {
    ReportError(150);
    return Constant(value);
  }
  std::string name = "_" + CurrentSectionName() + "_" + Hex4Text(static_cast<uint32_t>(value));
  DefineSymbol(name, kSymLabel, value);
  return SymbolOperand(name);
}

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
    std::string word(text.substr(pos, p - pos));
    pos = p;
    if (IsOperatorWord(word)) {
      tok.kind = TokKind::Unary;
      tok.op = UpperCaseText(word);
      return true;
    }
    if (st.SectionNameMode) word.insert(0, 1, '.');
    if (word.size() > kNameMax) word.resize(kNameMax);
    std::string name = std::move(word);
    tok.kind = TokKind::Operand;
    tok.node = SymbolOperand(name);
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

  NodePtr Parse() {
    if (st.SectionNameMode) {
      std::string t(TrimBlanks(text_));
      if (!IsValidSymbolName(t, true)) {
        ReportError(162, std::string(text_));
        success_ = false;
        return nullptr;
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
        if (tok.op == "(") {
          Parenthesised();
        } else if (tok.op == ")") {
          ReportError(110);
          success_ = false;
        } else {
          InsertBinary(tok.op);
        }
      } else if (tok.kind == TokKind::Unary) {
        st.SectionNameMode = IsSectionOperator(tok.op);
        if (st.SectionNameMode && !opt.ObjectMode) ReportError(147, tok.op);
        InsertUnary(tok.op);
        st.SectionNameMode = false;
      } else {
        InsertOperand(std::move(tok.node));
      }
    }
    if (success_ && root_ && root_->kind == kBinary && !root_->right) {
      ReportError(128);
      success_ = false;
    }
    return std::move(root_);
  }

 private:
  bool ExpectsOperator() const { return root_ && (root_->kind == kOperand || root_->right); }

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
        tok.op.assign({c, d});
        pos_ += 2;
        return tok;
      }
    }
    if (std::string_view("*/&|^()%<>").find(c) != std::string_view::npos) {
      tok.kind = TokKind::Binary;
      tok.op = std::string(1, c);
      if (c != '(') ++pos_;  // the group is cut from its opening parenthesis
      return tok;
    }
    if (c == '!' || c == '~') {
      tok.kind = TokKind::Unary;
      tok.op = std::string(1, c);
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
      tok.op = std::string(1, c);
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
  NodePtr ParsePart(std::string_view part, bool& ok) {
    Parser sub(part, ok, parens_, whole_);
    return sub.Parse();
  }

  NodePtr SubParse(std::string_view text) {
    bool ok = true;
    NodePtr n = ParsePart(text, ok);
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
    NodePtr n = ParsePart(inside, shared);
    if (!shared) success_ = false;
    if (!n) {
      ReportError(124);
      success_ = false;
      return;
    }
    if (n->kind != kOperand) n->precedence = 9;
    InsertOperand(std::move(n));
  }

  void InsertOperand(NodePtr node) {
    if (!success_) return;
    if (!root_) {
      root_ = std::move(node);
    } else if (root_->kind == kBinary && !root_->right) {
      root_->right = std::move(node);
    } else {
      ReportError(112);
      success_ = false;
    }
  }

  void InsertBinary(const std::string& op) {
    if (!root_ || (root_->kind == kBinary && !root_->right)) {
      ReportError(128);
      success_ = false;
      return;
    }
    auto n = std::make_unique<ExprNode>();
    n->kind = kBinary;
    n->op = op;
    n->key = OpKey(op);
    n->precedence = OperatorPrecedence(op);
    if (root_->kind == kOperand || root_->precedence >= n->precedence) {
      n->left = std::move(root_);
      root_ = std::move(n);
      return;
    }
    n->left = std::move(root_->right);
    std::string_view primary = FetchPrimary();
    NodePtr right = primary.empty() || !success_ ? nullptr : SubParse(primary);
    if (!right) {
      if (success_) ReportError(128);
      success_ = false;
      return;
    }
    n->right = std::move(right);
    root_->right = std::move(n);
  }

  void InsertUnary(const std::string& op) {
    if (root_ && (root_->kind == kOperand || root_->kind == kUnary)) {
      ReportError(128);
      success_ = false;
      return;
    }
    if (root_ && root_->kind == kBinary && root_->right) {
      ReportError(112);
      success_ = false;
      return;
    }
    auto n = std::make_unique<ExprNode>();
    n->kind = kUnary;
    n->op = op;
    n->key = OpKey(op);
    n->precedence = 8;
    std::string_view primary = FetchPrimary();
    NodePtr operand = primary.empty() || !success_ ? nullptr : SubParse(primary);
    if (!operand) {
      if (success_) ReportError(128);
      success_ = false;
      return;
    }
    n->right = std::move(operand);
    if (!root_) root_ = std::move(n);
    else root_->right = std::move(n);
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool& success_;
  ParenMatches& parens_;
  std::string_view whole_;  // the operand text text_ is part of
  size_t offset_;           // of text_ in whole_
  NodePtr root_;
};

int32_t EvalTree(const ExprNode* n) {
  if (n == nullptr) return 0;
  if (n->kind == kOperand) return n->value;
  if (n->kind == kUnary) {
    int32_t v = EvalTree(n->right.get());
    uint32_t u = static_cast<uint32_t>(v);
    switch (n->key) {
      case Key('+'): return v;
      case Key('-'): return Neg32(v);
      case Key('~'): return Wrap(~u);
      case Key('!'): return v == 0 ? 1 : 0;
      default: break;
    }
    const std::string& op = n->op;
    if (op == "UPPER") return Wrap((u >> 16) & 0xFF);
    if (op == "HIGH" || op == "PAGE" || op == "BANK") {
      if (u > 0xFFFF) ReportMessage(311);
      return Wrap((u >> 8) & 0xFF);
    }
    if (op == "LOW") return Wrap(u & 0xFF);
    return 0;  // section operators have no value in an absolute assembly
  }
  switch (n->key) {
    case Key('/'):
    case Key('%'): {
      int32_t r = EvalTree(n->right.get());
      int32_t l = EvalTree(n->left.get());
      if (r == 0) {
        ReportError(114);
        return 0;
      }
      return n->key == Key('/') ? Div32(l, r) : Mod32(l, r);
    }
    case Key('&', '&'):
      if (EvalTree(n->left.get()) == 0) return 0;
      return EvalTree(n->right.get()) != 0 ? 1 : 0;
    case Key('|', '|'):
      if (EvalTree(n->left.get()) != 0) return 1;
      return EvalTree(n->right.get()) != 0 ? 1 : 0;
    default:
      break;
  }
  int32_t l = EvalTree(n->left.get());
  int32_t r = EvalTree(n->right.get());
  switch (n->key) {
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

bool IsRelocatable(const ExprNode* n) {
  if (n == nullptr || n->kind != kOperand || n->name.empty()) return false;
  uint8_t k = n->symbolKind;
  return k == kSymLabel || k == kSymExternal || k == kSymGlobal || k == kSymSection;
}

bool IsConstant(const ExprNode* n) { return n == nullptr || (n->kind == kOperand && !IsRelocatable(n)); }

void MakeConstant(ExprNode* n, int32_t value) {
  n->kind = kOperand;
  n->value = value;
  n->name.clear();
  n->symbolKind = kSymConstant;
  n->left.reset();
  n->right.reset();
}

// The difference of two labels of one section is a constant.
void FoldLabelDifferences(ExprNode* n) {
  if (n == nullptr || n->kind == kOperand) return;
  FoldLabelDifferences(n->left.get());
  FoldLabelDifferences(n->right.get());
  if (n->kind != kBinary || n->op != "-") return;
  const ExprNode* l = n->left.get();
  const ExprNode* r = n->right.get();
  auto isLabel = [](const ExprNode* x) {
    return x != nullptr && x->kind == kOperand && !x->name.empty() &&
           (x->symbolKind == kSymLabel || x->symbolKind == kSymGlobal);
  };
  if (isLabel(l) && isLabel(r) && l->sectionNumber == r->sectionNumber) MakeConstant(n, Sub32(l->value, r->value));
}

void FoldConstants(ExprNode* n) {
  if (n == nullptr) return;
  if (n->kind == kOperand) {
    if (!IsRelocatable(n)) MakeConstant(n, n->value);
    return;
  }
  FoldConstants(n->left.get());
  FoldConstants(n->right.get());
  if (IsConstant(n->left.get()) && IsConstant(n->right.get())) MakeConstant(n, EvalTree(n));
}

// Records the relocation a still relocatable tree stands for; false when
// the tree is not of a form the linker can resolve.
bool RecordRelocation(const ExprNode* root) {
  const ExprNode* n = root;
  if (n->kind == kUnary) {
    static const struct {
      const char* op;
      uint16_t type;
    } kTypes[] = {{"LOW", kRelLow},           {"HIGH", kRelHigh},           {"UPPER", kRelUpper},
                  {"SCNSZ_LOW", kRelScnSzLow}, {"SCNSZ_HIGH", kRelScnSzHigh}, {"SCNSZ_UPPER", kRelScnSzUpper},
                  {"SCNEND_LOW", kRelScnEndLow}, {"SCNEND_HIGH", kRelScnEndHigh},
                  {"SCNEND_UPPER", kRelScnEndUpper}, {"SCNSTART_LOW", kRelLow}, {"SCNSTART_HIGH", kRelHigh},
                  {"SCNSTART_UPPER", kRelUpper}};
    for (const auto& t : kTypes) {
      if (n->op == t.op) {
        st.OperandRelocType = t.type;
        n = n->right.get();
        break;
      }
    }
    if (n == nullptr) return false;
  }
  int32_t symbol = -1;
  int32_t addend = 0;
  if (IsRelocatable(n)) {
    symbol = n->symbolIndex;
  } else if (n->kind == kUnary && n->op == "+" && IsRelocatable(n->right.get())) {
    symbol = n->right->symbolIndex;
  } else if (n->kind == kBinary && n->op == "+" && n->left && n->right && n->left->kind == kOperand &&
             n->right->kind == kOperand) {
    if (IsRelocatable(n->left.get()) && !IsRelocatable(n->right.get())) {
      symbol = n->left->symbolIndex;
      addend = n->right->value;
    } else if (IsRelocatable(n->right.get()) && !IsRelocatable(n->left.get())) {
      symbol = n->right->symbolIndex;
      addend = n->left->value;
    }
  } else if (n->kind == kBinary && n->op == "-" && n->left && n->right && IsRelocatable(n->left.get()) &&
             n->right->kind == kOperand && !IsRelocatable(n->right.get())) {
    symbol = n->left->symbolIndex;
    addend = Neg32(n->right->value);
  }
  if (symbol < 0) return false;
  return AddRelocation(symbol, static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(addend) & 0xFFFF)));
}

}  // namespace

int32_t EvalExpression(const std::string& text, bool relocationAllowed) {
  st.RelocatableOperand = false;
  // The commonest operand, a hexadecimal number alone ("0x1F"), is its
  // value in every mode, as the parser would find it.
  if (!st.SectionNameMode && IsPlainHexNumber(text)) return HexValue(text.substr(2));
  std::string t = CutTo(text, kLineMax);
  bool success = true;
  ParenMatches parens(t);
  Parser parser(t, success, parens, t);
  NodePtr tree = parser.Parse();
  st.SectionNameMode = false;
  if (!success) return 0;
  if (!opt.ObjectMode) return EvalTree(tree.get());
  FoldLabelDifferences(tree.get());
  FoldConstants(tree.get());
  if (IsConstant(tree.get())) return tree ? tree->value : 0;
  if (relocationAllowed) {
    st.RelocatableOperand = RecordRelocation(tree.get());
    if (!st.RelocatableOperand) ReportError(151);
  } else {
    ReportError(151);
  }
  return 0;
}

}  // namespace harnex
