// brg_gen: turns the selector's tree-grammar description files into the
// labeller, the chain-rule closures, the rule decoding, the leaf extraction
// and the rule tables (one header and one C++ source).
//
//   brg_gen <output directory> <base name> <description file>...
//
// A description file is read line by line; '#' outside braces starts a
// comment. Directives:
//
//   %namespace NAME            namespace of everything generated
//   %header "file"             #include written into the generated header
//                              (the node access functions and operator codes)
//   %include "file"            #include written into the generated source only
//                              (the action helpers)
//   %maxrule N                 highest rule number; tables have slots 0..N
//   %nonterm N name            nonterminal number N (numbers 1..count, dense)
//   %term NAME KIDS            an operator the labeller dispatches on and how
//                              many of its kids (0, 1 or 2) are labelled first
//   %underivable NAME...       nonterminals that no rule derives on purpose
//                              (a rule naming one never matches); any other
//                              nonterminal that a pattern names and no rule
//                              derives is an error, and so is a rule deriving
//                              one of these
//
// A variant grammar (the non-extended compiler program's) is made from the
// files of a base grammar and files of its own, each of which says
// %variant. The variant's %namespace, %maxrule and %nonterm declarations
// (and %underivable) replace the base files' ones; the base files' %term, %header and
// %include lines still count. Base rules join the variant under numbers of
// the variant, except those it leaves out:
//
//   %variant                   this file belongs to the variant grammar
//   %without NAME...           base nonterminals the variant lacks; base
//                              rules naming one of them do not join
//   %drop "lhs: pattern"       the base rules with this text do not join
//   %take N "lhs: pattern"     the one base rule with this text joins as
//                              rule N of the variant
//   %take N "lhs: pattern" from M
//                              the same for base rule M, where several base
//                              rules read the text
//   %take N "lhs: pattern" [from M] cost C
//                              the same, the rule costing C (an integer) in
//                              the variant in place of the base's own cost;
//                              its condition and actions stay the base's
//   %keep "lhs: pattern"       a variant rule may repeat this base text
//   %base-numbering free       every other base rule that joins takes the
//                              lowest number from 1 up that neither a
//                              variant rule nor a %take uses, the base rules
//                              in ascending base number
//
// The free numbers are found once every variant file is read, so a rule
// added to the variant only moves the base rules numbered freely; a number
// given twice (two variant rules, a variant rule and a %take, two %takes)
// is an error, and so is a base rule left without a free number within
// %maxrule. A variant rule that repeats the text of a base rule which joins
// is refused unless the text is kept, so that two codes for one pattern
// never compete by accident.
//
// Rule lines, one per rule:
//
//   N lhs: pattern COST [if {CONDITION} else PENALTY] [g0=ACTION] [g1=ACTION] g2=ACTION
//
// The pattern is written without blanks, as the rule text quotes it; an
// operator's operands are nonterminals or operator patterns. COST is an
// integer or a C++ expression in braces over the node `p`; when CONDITION
// does not hold, PENALTY takes the place of the rule's own cost. A chain
// rule (a pattern that is one nonterminal) has an integer cost; its
// condition, if any, is tested on the node whose value it derives. An ACTION is
// a function name (called with the node), a call written out, or C++
// statements in braces. Group 2 is required; groups 0 and 1 are optional.
//
// The generated code expects, in the namespace, from the %header files: the
// node type `brg_node`, the functions brg_node_op(p), brg_left(p),
// brg_right(p) and brg_state_slot(p) (a reference to the node's state
// pointer), brg_new_state() and brg_free_state(state) (the allocation of a
// node's state; freeing null does nothing), every operator name as an
// integer constant, and fatal(routine, format, value) for the faults of the
// generated tables.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/selector/brg.h"

namespace {

struct Position {
  std::string file;
  int line = 0;
};

[[noreturn]] void fail(const Position& at, const std::string& why) {
  if (at.line > 0)
    std::cerr << at.file << ":" << at.line << ": error: " << why << "\n";
  else
    std::cerr << at.file << ": error: " << why << "\n";
  std::exit(1);
}

// A pattern node: a nonterminal leaf, or an operator with its operands.
struct Pattern {
  std::string name;
  bool is_leaf = false;  // a nonterminal
  int nonterminal = 0;   // for leaves
  std::vector<Pattern> kids;
};

struct Rule {
  Position at;
  int number = 0;
  int lhs = 0;
  std::string text;  // "lhs: pattern"
  Pattern pattern;
  bool constant_cost = true;
  long cost = 0;
  std::string cost_expr;
  std::string condition;  // empty: none
  long penalty = 0;
  std::string action[3];
  // Leaves in left-to-right order: the nonterminal and the path of kids
  // from the pattern's root ('L' left, 'R' right).
  std::vector<std::pair<int, std::string>> leaves;
  int local_index = 0;
  bool is_chain() const { return pattern.is_leaf; }
};

struct Operator {
  Position at;
  int kids = 0;
  int order = 0;
};

// What a file is to the grammar being made: the only kind of file of a
// plain grammar, or a base or variant file of a variant grammar.
enum class Role { plain, base, variant };

// A rule line, parsed once every declaration is known.
struct PendingRule {
  Position at;
  std::vector<std::string> words;
  Role role = Role::plain;
};

// A %drop or %keep of a variant, by rule text.
struct TextDirective {
  Position at;
  int matches = 0;
};

// A %take: the base rule with the text (base rule `base_number` of those
// that read it, or the only one when 0) joins as rule `number`.
struct TakeDirective {
  Position at;
  int number = 0;
  int base_number = 0;
  int matches = 0;
  long cost = -1;  // the variant's own cost, or -1: the base's
};

struct Grammar {
  std::string name_space;
  std::vector<std::string> header_includes;
  std::vector<std::string> source_includes;
  int max_rule = 0;
  Position max_rule_at;
  std::map<int, std::string> nonterminals;  // number -> name
  std::map<std::string, int> nonterminal_numbers;
  std::map<std::string, Position> underivable;  // %underivable names
  std::map<std::string, Operator> operators;
  std::map<int, Rule> rules;
  std::vector<PendingRule> pending;
  // Variant grammars only.
  bool variant = false;
  bool free_base_numbers = false;  // %base-numbering free
  std::set<std::string> base_nonterminals;
  std::map<std::string, Position> without;
  std::map<std::string, TextDirective> drops;
  std::map<std::string, std::vector<TakeDirective>> takes;  // by text
  std::map<int, Position> take_numbers;                       // number -> its %take
  std::map<std::string, TextDirective> keeps;
  std::map<std::string, Position> base_texts;  // text of a base rule that joined -> its line
  std::set<int> variant_rules;             // numbers of the variant's own rules
};

bool is_identifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// A namespace name, possibly nested ("outer::inner").
bool is_namespace_name(const std::string& s) {
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = s.find("::", start);
    if (!is_identifier(s.substr(start, sep == std::string::npos ? std::string::npos : sep - start))) return false;
    if (sep == std::string::npos) return true;
    start = sep + 2;
  }
}

// The identifiers of a rule's left-hand side and pattern words.
std::vector<std::string> names_in(const std::string& text) {
  std::vector<std::string> names;
  std::string name;
  for (char c : text + ' ') {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      name += c;
    } else if (!name.empty()) {
      names.push_back(name);
      name.clear();
    }
  }
  return names;
}

bool parse_integer(const std::string& s, long& value) {
  if (s.empty() || s.size() > 9) return false;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    i = 1;
    if (s.size() == 1) return false;
  }
  long v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Splits a line into words at blanks outside (), {} and "". A '#' that
// starts a word outside brackets ends the line.
std::vector<std::string> split_words(const std::string& line, const Position& at) {
  std::vector<std::string> words;
  std::string word;
  int round = 0;
  int curly = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      word += c;
      if (c == '"') quoted = false;
      continue;
    }
    if (round == 0 && curly == 0) {
      if (c == ' ' || c == '\t' || c == '\r') {
        if (!word.empty()) words.push_back(word), word.clear();
        continue;
      }
      if (c == '#' && word.empty()) break;
    }
    word += c;
    if (c == '"') quoted = true;
    else if (c == '(') ++round;
    else if (c == ')') {
      if (--round < 0) fail(at, "unbalanced ')'");
    } else if (c == '{') ++curly;
    else if (c == '}') {
      if (--curly < 0) fail(at, "unbalanced '}'");
    }
  }
  if (quoted) fail(at, "unterminated string");
  if (round != 0 || curly != 0) fail(at, "unbalanced brackets");
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string unquote(const std::string& word, const Position& at) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"')
    fail(at, "expected a quoted file name, found '" + word + "'");
  return word.substr(1, word.size() - 2);
}

class PatternParser {
 public:
  PatternParser(const Grammar& grammar, const std::string& text, const Position& at)
      : grammar_(grammar), text_(text), at_(at) {}

  Pattern parse() {
    Pattern result = parse_node();
    if (pos_ != text_.size()) fail(at_, "unexpected '" + text_.substr(pos_) + "' in pattern");
    return result;
  }

 private:
  Pattern parse_node() {
    std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    Pattern node;
    node.name = text_.substr(start, pos_ - start);
    if (node.name.empty()) fail(at_, "pattern expected in '" + text_ + "'");
    auto nt = grammar_.nonterminal_numbers.find(node.name);
    auto op = grammar_.operators.find(node.name);
    if (nt != grammar_.nonterminal_numbers.end()) {
      node.is_leaf = true;
      node.nonterminal = nt->second;
      if (pos_ < text_.size() && text_[pos_] == '(')
        fail(at_, "nonterminal '" + node.name + "' cannot have operands");
      return node;
    }
    if (op == grammar_.operators.end())
      fail(at_, "'" + node.name + "' is neither a nonterminal nor an operator");
    if (pos_ < text_.size() && text_[pos_] == '(') {
      ++pos_;
      for (;;) {
        node.kids.push_back(parse_node());
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == ')') {
          ++pos_;
          break;
        }
        fail(at_, "',' or ')' expected in pattern '" + text_ + "'");
      }
    }
    if (static_cast<int>(node.kids.size()) != op->second.kids)
      fail(at_, "operator '" + node.name + "' takes " + std::to_string(op->second.kids) +
                    " operand(s) in a pattern, not " + std::to_string(node.kids.size()));
    return node;
  }

  const Grammar& grammar_;
  const std::string& text_;
  Position at_;
  std::size_t pos_ = 0;
};

void collect_leaves(const Pattern& node, const std::string& path, Rule& rule) {
  if (node.is_leaf) {
    rule.leaves.emplace_back(node.nonterminal, path);
    return;
  }
  for (std::size_t i = 0; i < node.kids.size(); ++i)
    collect_leaves(node.kids[i], path + (i == 0 ? 'L' : 'R'), rule);
}

std::string pattern_text(const Pattern& node) {
  std::string text = node.name;
  if (!node.kids.empty()) {
    text += '(';
    for (std::size_t i = 0; i < node.kids.size(); ++i) {
      if (i) text += ',';
      text += pattern_text(node.kids[i]);
    }
    text += ')';
  }
  return text;
}

// An action word after "gN=": a name, a call, or statements in braces.
std::string action_code(const std::string& text, const Position& at) {
  if (text.empty()) fail(at, "empty action");
  if (text.front() == '{') {
    if (text.back() != '}') fail(at, "action '" + text + "' is not closed");
    return text;
  }
  if (is_identifier(text)) return "{ " + text + "(p); }";
  std::size_t paren = text.find('(');
  if (paren == std::string::npos || text.back() != ')' || !is_identifier(text.substr(0, paren)))
    fail(at, "action '" + text + "' is not a name, a call or a braced block");
  return "{ " + text + "; }";
}

// Parses a rule line; the rule keeps the number the line gives it.
Rule parse_rule(const Grammar& grammar, const std::vector<std::string>& words, const Position& at) {
  Rule rule;
  rule.at = at;
  long number = 0;
  if (!parse_integer(words[0], number) || number < 1)
    fail(at, "rule number expected, found '" + words[0] + "'");
  rule.number = static_cast<int>(number);

  std::size_t i = 1;
  if (i >= words.size()) fail(at, "left-hand side expected");
  std::string lhs = words[i++];
  if (lhs.size() > 1 && lhs.back() == ':') {
    lhs.pop_back();
  } else if (i < words.size() && words[i] == ":") {
    ++i;
  } else {
    fail(at, "':' expected after the left-hand side '" + lhs + "'");
  }
  auto nt = grammar.nonterminal_numbers.find(lhs);
  if (nt == grammar.nonterminal_numbers.end()) fail(at, "unknown nonterminal '" + lhs + "'");
  rule.lhs = nt->second;

  if (i >= words.size()) fail(at, "pattern expected");
  rule.pattern = PatternParser(grammar, words[i++], at).parse();
  rule.text = lhs + ": " + pattern_text(rule.pattern);
  collect_leaves(rule.pattern, "", rule);
  if (rule.leaves.size() > 3) fail(at, "a pattern has at most three nonterminal leaves");

  if (i >= words.size()) fail(at, "cost expected");
  const std::string& cost = words[i++];
  if (cost.front() == '{') {
    if (cost.back() != '}') fail(at, "cost expression is not closed");
    rule.constant_cost = false;
    rule.cost_expr = cost.substr(1, cost.size() - 2);
  } else if (!parse_integer(cost, rule.cost) || rule.cost < 0) {
    fail(at, "cost must be a non-negative integer or a braced expression, found '" + cost + "'");
  }

  if (i < words.size() && words[i] == "if") {
    if (i + 3 >= words.size()) fail(at, "'if {condition} else penalty' is incomplete");
    const std::string& condition = words[i + 1];
    if (condition.size() < 2 || condition.front() != '{' || condition.back() != '}')
      fail(at, "the condition must be a braced expression");
    if (words[i + 2] != "else") fail(at, "'else' expected after the condition");
    if (!parse_integer(words[i + 3], rule.penalty) || rule.penalty < 0)
      fail(at, "the penalty must be a non-negative integer");
    rule.condition = condition.substr(1, condition.size() - 2);
    i += 4;
  }

  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 4 || word[0] != 'g' || word[2] != '=' || word[1] < '0' || word[1] > '2')
      fail(at, "'g0=', 'g1=' or 'g2=' action expected, found '" + word + "'");
    int group = word[1] - '0';
    if (!rule.action[group].empty()) fail(at, "group " + std::to_string(group) + " action given twice");
    rule.action[group] = action_code(word.substr(3), at);
  }
  if (rule.action[2].empty()) fail(at, "rule " + words[0] + " has no group-2 action");
  if (!rule.action[1].empty() && rule.leaves.empty())
    fail(at, "a group-1 action needs at least one leaf");
  if (rule.is_chain() && !rule.constant_cost) fail(at, "a chain rule has a constant cost");
  if (rule.is_chain() && rule.pattern.nonterminal == rule.lhs)
    fail(at, "a chain rule cannot derive a nonterminal from itself");
  return rule;
}

void add_rule(Grammar& grammar, Rule rule) {
  if (rule.number > 65535) fail(rule.at, "rule number " + std::to_string(rule.number) + " is above 65535");
  if (grammar.rules.count(rule.number))
    fail(rule.at, "rule " + std::to_string(rule.number) + " is defined twice (first at line " +
                      std::to_string(grammar.rules[rule.number].at.line) + " of " +
                      grammar.rules[rule.number].at.file + ")");
  grammar.rules[rule.number] = std::move(rule);
}

// A rule line of a plain grammar or of a variant's own file: numbered as
// written, within %maxrule.
void add_own_rule(Grammar& grammar, const PendingRule& line) {
  if (grammar.max_rule == 0) fail(line.at, "no %maxrule given");
  Rule rule = parse_rule(grammar, line.words, line.at);
  if (rule.number > grammar.max_rule)
    fail(line.at, "rule " + line.words[0] + " is above %maxrule " + std::to_string(grammar.max_rule));
  if (line.role == Role::variant) grammar.variant_rules.insert(rule.number);
  add_rule(grammar, std::move(rule));
}

// A base rule line of a variant grammar: left out, taken under a number of
// the variant, or kept back in `unnumbered` (with its base number) for a
// free number.
void add_base_rule(Grammar& grammar, const PendingRule& line, std::vector<Rule>& unnumbered) {
  // The left-hand side and the pattern: "lhs: pattern" or "lhs : pattern".
  std::size_t pattern = line.words.size() > 2 && line.words[2] == ":" ? 3 : 2;
  for (std::size_t i : {std::size_t{1}, pattern})
    if (i < line.words.size())
      for (const std::string& name : names_in(line.words[i]))
        if (grammar.without.count(name)) return;
  Rule rule = parse_rule(grammar, line.words, line.at);
  auto drop = grammar.drops.find(rule.text);
  if (drop != grammar.drops.end()) {
    ++drop->second.matches;
    return;
  }
  grammar.base_texts.emplace(rule.text, rule.at);
  auto takes = grammar.takes.find(rule.text);
  if (takes != grammar.takes.end()) {
    for (TakeDirective& take : takes->second) {
      if (take.base_number != 0 && take.base_number != rule.number) continue;
      if (++take.matches > 1)
        fail(take.at, "more than one base rule reads '" + rule.text + "'; name the one to take with " +
                          "%take N \"" + rule.text + "\" from M");
      rule.number = take.number;
      if (take.cost >= 0) {
        rule.constant_cost = true;
        rule.cost = take.cost;
        rule.cost_expr.clear();
      }
      add_rule(grammar, std::move(rule));
      return;
    }
  }
  if (!grammar.free_base_numbers)
    fail(line.at, "base rule " + std::to_string(rule.number) + " '" + rule.text +
                      "' joins the variant, which gives no %base-numbering");
  unnumbered.push_back(std::move(rule));
}

// The base rules that joined without a %take, in ascending base number, take
// the lowest numbers from 1 up that no rule of the variant has and no %take
// claims.
void number_freely(Grammar& grammar, std::vector<Rule>& unnumbered) {
  if (unnumbered.empty()) return;
  if (grammar.max_rule == 0) fail(unnumbered.front().at, "no %maxrule given");
  std::sort(unnumbered.begin(), unnumbered.end(), [](const Rule& a, const Rule& b) { return a.number < b.number; });
  int next = 1;
  auto used = [&](int number) { return grammar.rules.count(number) || grammar.take_numbers.count(number); };
  for (std::size_t i = 0; i < unnumbered.size(); ++i) {
    while (next <= grammar.max_rule && used(next)) ++next;
    if (next > grammar.max_rule)
      fail(unnumbered[i].at, "no free rule number up to %maxrule " + std::to_string(grammar.max_rule) +
                                 " is left for base rule " + std::to_string(unnumbered[i].number) + " '" +
                                 unnumbered[i].text + "' (" + std::to_string(unnumbered.size() - i) +
                                 " base rule(s) without a number)");
    unnumbered[i].number = next++;
    add_rule(grammar, std::move(unnumbered[i]));
  }
}

void add_pending_rules(Grammar& grammar) {
  // The variant's own rules first: the numbers they hold are not free.
  for (const PendingRule& line : grammar.pending)
    if (line.role != Role::base) add_own_rule(grammar, line);
  if (!grammar.variant) return;
  for (const auto& [number, at] : grammar.take_numbers) {
    auto own = grammar.rules.find(number);
    if (own != grammar.rules.end())
      fail(at, "%take " + std::to_string(number) + ": rule " + std::to_string(number) + " is the variant's rule at " +
                   own->second.at.file + ":" + std::to_string(own->second.at.line));
  }
  std::vector<Rule> unnumbered;
  for (const PendingRule& line : grammar.pending)
    if (line.role == Role::base) add_base_rule(grammar, line, unnumbered);
  number_freely(grammar, unnumbered);
  for (const auto& [text, directive] : grammar.drops)
    if (directive.matches == 0) fail(directive.at, "no base rule reads '" + text + "'");
  for (const auto& [text, list] : grammar.takes)
    for (const TakeDirective& take : list)
      if (take.matches == 0)
        fail(take.at, take.base_number == 0 ? "no base rule reads '" + text + "'"
                                            : "base rule " + std::to_string(take.base_number) + " does not read '" +
                                                  text + "' or does not join");
  for (const auto& [text, directive] : grammar.keeps)
    if (!grammar.base_texts.count(text)) fail(directive.at, "no base rule that joins reads '" + text + "'");
  for (int number : grammar.variant_rules) {
    const Rule& rule = grammar.rules.at(number);
    auto base = grammar.base_texts.find(rule.text);
    if (base == grammar.base_texts.end() || grammar.keeps.count(rule.text)) continue;
    fail(rule.at, "rule " + std::to_string(number) + " repeats the text of the base rule '" + rule.text + "' (" +
                      base->second.file + ":" + std::to_string(base->second.line) + "); %drop, %take or %keep it");
  }
}

std::vector<std::pair<Position, std::vector<std::string>>> read_lines(const std::string& path) {
  std::ifstream in(path);
  Position at{path, 0};
  if (!in) fail(at, "cannot open the file");
  std::vector<std::pair<Position, std::vector<std::string>>> lines;
  std::string line;
  while (std::getline(in, line)) {
    ++at.line;
    std::vector<std::string> words = split_words(line, at);
    if (!words.empty()) lines.emplace_back(at, std::move(words));
  }
  if (in.bad()) fail(at, "read error");
  return lines;
}

bool declares_variant(const std::vector<std::pair<Position, std::vector<std::string>>>& lines) {
  for (const auto& [at, words] : lines)
    if (words[0] == "%variant") return true;
  return false;
}

// The variant directives: %variant, %without, %drop, %take, %keep and
// %base-numbering.
bool variant_directive(Grammar& grammar, const std::vector<std::string>& words, const Position& at, Role role) {
  const std::string& head = words[0];
  if (head != "%variant" && head != "%without" && head != "%drop" && head != "%take" && head != "%keep" &&
      head != "%base-numbering")
    return false;
  if (role != Role::variant) fail(at, head + " belongs in a file that says %variant");
  auto text_of = [&](const std::string& word) {
    std::string text = unquote(word, at);
    if (text.find(": ") == std::string::npos) fail(at, "'" + text + "' is not a rule text (lhs: pattern)");
    return text;
  };
  auto number_of = [&](const std::string& word) {
    long number = 0;
    if (!parse_integer(word, number) || number < 1 || number > 65535)
      fail(at, "rule number expected, found '" + word + "'");
    return static_cast<int>(number);
  };
  // A text is named by one directive, except that %takes may name it once
  // for each base rule that reads it.
  auto unnamed = [&](const std::string& text, bool take_by_number) {
    auto takes = grammar.takes.find(text);
    bool taken = takes != grammar.takes.end();
    if (taken && take_by_number)
      taken = std::any_of(takes->second.begin(), takes->second.end(),
                          [](const TakeDirective& other) { return other.base_number == 0; });
    if (grammar.drops.count(text) || grammar.keeps.count(text) || taken)
      fail(at, "'" + text + "' is named by a second %drop, %take or %keep");
  };
  if (head == "%variant") {
    if (words.size() != 1) fail(at, "%variant takes no argument");
  } else if (head == "%without") {
    if (words.size() < 2) fail(at, "%without names at least one nonterminal");
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (!is_identifier(words[i])) fail(at, "bad nonterminal name '" + words[i] + "'");
      grammar.without.emplace(words[i], at);
    }
  } else if (head == "%drop" || head == "%keep") {
    if (words.size() != 2) fail(at, head + " takes 1 argument(s)");
    std::string text = text_of(words[1]);
    unnamed(text, false);
    (head == "%drop" ? grammar.drops : grammar.keeps)[text] = TextDirective{at, 0};
  } else if (head == "%take") {
    // %take N "text" [from M] [cost C]
    std::size_t end = words.size();
    long cost = -1;
    if (end >= 5 && words[end - 2] == "cost") {
      if (!parse_integer(words[end - 1], cost) || cost < 0)
        fail(at, "%take: cost must be a non-negative integer, found '" + words[end - 1] + "'");
      end -= 2;
    }
    if (end != 3 && !(end == 5 && words[3] == "from"))
      fail(at, "%take takes a rule number and a rule text, then optionally 'from' and a base rule number, "
               "then optionally 'cost' and a cost");
    TakeDirective take{at, number_of(words[1]), end == 5 ? number_of(words[4]) : 0, 0, cost};
    std::string text = text_of(words[2]);
    unnamed(text, take.base_number != 0);
    for (const TakeDirective& other : grammar.takes[text])
      if (other.base_number == take.base_number)
        fail(at, "base rule " + std::to_string(take.base_number) + " is taken twice");
    auto first = grammar.take_numbers.find(take.number);
    if (first != grammar.take_numbers.end())
      fail(at, "rule " + std::to_string(take.number) + " is taken twice (first at " + first->second.file + ":" +
                   std::to_string(first->second.line) + ")");
    grammar.take_numbers.emplace(take.number, at);
    grammar.takes[text].push_back(take);
  } else {
    if (words.size() != 2 || words[1] != "free") fail(at, "%base-numbering takes the one argument 'free'");
    grammar.free_base_numbers = true;
  }
  return true;
}

void read_file(Grammar& grammar, const std::string& path, Role role) {
  for (const auto& [at, words] : read_lines(path)) {
    const std::string& head = words[0];
    if (head[0] != '%') {
      grammar.pending.push_back(PendingRule{at, words, role});
      continue;
    }
    auto need = [&](std::size_t count) {
      if (words.size() != count) fail(at, head + " takes " + std::to_string(count - 1) + " argument(s)");
    };
    if (variant_directive(grammar, words, at, role)) continue;
    // A base file's own name space, rule range and nonterminal numbering
    // give way to the variant's; its nonterminal names are kept to check
    // the variant's %without against.
    if (role == Role::base && (head == "%namespace" || head == "%maxrule" || head == "%underivable")) continue;
    if (role == Role::base && head == "%nonterm") {
      need(3);
      grammar.base_nonterminals.insert(words[2]);
      continue;
    }
    if (head == "%namespace") {
      need(2);
      if (!is_namespace_name(words[1])) fail(at, "bad namespace name '" + words[1] + "'");
      if (!grammar.name_space.empty() && grammar.name_space != words[1])
        fail(at, "a second %namespace '" + words[1] + "'");
      grammar.name_space = words[1];
    } else if (head == "%header" || head == "%include") {
      need(2);
      auto& list = head == "%header" ? grammar.header_includes : grammar.source_includes;
      std::string file = unquote(words[1], at);
      if (std::find(list.begin(), list.end(), file) == list.end()) list.push_back(file);
    } else if (head == "%maxrule") {
      need(2);
      long value = 0;
      if (!parse_integer(words[1], value) || value < 1 || value > 65535)
        fail(at, "%maxrule needs a number from 1 to 65535");
      if (grammar.max_rule != 0 && grammar.max_rule != value) fail(at, "a second, different %maxrule");
      grammar.max_rule = static_cast<int>(value);
      grammar.max_rule_at = at;
    } else if (head == "%nonterm") {
      need(3);
      long number = 0;
      if (!parse_integer(words[1], number) || number < 1 || number > BRG_NONTERMINAL_MAX)
        fail(at, "nonterminal number from 1 to " + std::to_string(BRG_NONTERMINAL_MAX) + " expected");
      if (!is_identifier(words[2])) fail(at, "bad nonterminal name '" + words[2] + "'");
      if (grammar.nonterminals.count(static_cast<int>(number)))
        fail(at, "nonterminal number " + words[1] + " is given twice");
      if (grammar.nonterminal_numbers.count(words[2]) || grammar.operators.count(words[2]))
        fail(at, "name '" + words[2] + "' is declared twice");
      grammar.nonterminals[static_cast<int>(number)] = words[2];
      grammar.nonterminal_numbers[words[2]] = static_cast<int>(number);
    } else if (head == "%underivable") {
      if (words.size() < 2) fail(at, "%underivable names at least one nonterminal");
      for (std::size_t i = 1; i < words.size(); ++i) grammar.underivable.emplace(words[i], at);
    } else if (head == "%term") {
      need(3);
      long kids = 0;
      if (!is_identifier(words[1])) fail(at, "bad operator name '" + words[1] + "'");
      if (!parse_integer(words[2], kids) || kids < 0 || kids > 2)
        fail(at, "an operator has 0, 1 or 2 kids");
      if (grammar.nonterminal_numbers.count(words[1]) || grammar.operators.count(words[1]))
        fail(at, "name '" + words[1] + "' is declared twice");
      Operator op;
      op.at = at;
      op.kids = static_cast<int>(kids);
      op.order = static_cast<int>(grammar.operators.size());
      grammar.operators[words[1]] = op;
    } else {
      fail(at, "unknown directive '" + head + "'");
    }
  }
}

// Every declaration of every file first (a variant's before its base's, so
// that its numbering stands), then every rule.
void read_grammar(Grammar& grammar, const std::vector<std::string>& paths) {
  std::vector<bool> is_variant;
  for (const std::string& path : paths) is_variant.push_back(declares_variant(read_lines(path)));
  grammar.variant = std::find(is_variant.begin(), is_variant.end(), true) != is_variant.end();
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (is_variant[i]) read_file(grammar, paths[i], Role::variant);
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (!is_variant[i]) read_file(grammar, paths[i], grammar.variant ? Role::base : Role::plain);
  if (grammar.variant) {
    for (const auto& [name, at] : grammar.without) {
      if (!grammar.base_nonterminals.count(name)) fail(at, "'" + name + "' is no nonterminal of the base grammar");
      if (grammar.nonterminal_numbers.count(name)) fail(at, "'" + name + "' is declared by the variant itself");
    }
    for (const auto& [number, at] : grammar.take_numbers)
      if (grammar.max_rule != 0 && number > grammar.max_rule)
        fail(at, "rule " + std::to_string(number) + " is above %maxrule " + std::to_string(grammar.max_rule));
  }
  // Rules are reported in the order of the files as given.
  std::stable_sort(grammar.pending.begin(), grammar.pending.end(), [&](const PendingRule& a, const PendingRule& b) {
    auto index = [&](const std::string& file) {
      return std::find(paths.begin(), paths.end(), file) - paths.begin();
    };
    return index(a.at.file) < index(b.at.file);
  });
  add_pending_rules(grammar);
}

void check(Grammar& grammar, const std::string& first_file) {
  Position whole{first_file, 0};
  if (grammar.name_space.empty()) fail(whole, "no %namespace given");
  if (grammar.max_rule == 0) fail(whole, "no %maxrule given");
  if (grammar.nonterminals.empty()) fail(whole, "no nonterminal declared");
  int expected = 1;
  for (const auto& [number, name] : grammar.nonterminals) {
    if (number != expected)
      fail(whole, "nonterminal numbers must run from 1 without gaps; " + std::to_string(expected) +
                      " is missing");
    ++expected;
  }
  if (grammar.rules.empty()) fail(whole, "no rule given");
  // Local indices: the position of a rule among the rules of its left-hand
  // side, in ascending rule number.
  std::map<int, int> count;
  for (auto& [number, rule] : grammar.rules) rule.local_index = ++count[rule.lhs];
  for (const auto& [lhs, n] : count)
    if (n > 65535) fail(whole, "too many rules for nonterminal '" + grammar.nonterminals[lhs] + "'");
  // A rule whose pattern names a nonterminal that no rule derives can never
  // be chosen: unless the grammar says so (%underivable), that is a rule
  // lost by mistake.
  for (const auto& [name, at] : grammar.underivable) {
    auto nt = grammar.nonterminal_numbers.find(name);
    if (nt == grammar.nonterminal_numbers.end()) fail(at, "%underivable: '" + name + "' is no nonterminal");
    if (count.count(nt->second)) fail(at, "%underivable: nonterminal '" + name + "' is derived by a rule");
  }
  for (const auto& [number, rule] : grammar.rules)
    for (const auto& leaf : rule.leaves)
      if (count.find(leaf.first) == count.end() && !grammar.underivable.count(grammar.nonterminals[leaf.first]))
        fail(rule.at, "rule " + std::to_string(number) + " uses nonterminal '" + grammar.nonterminals[leaf.first] +
                          "', which no rule derives");
}

// --- output ---------------------------------------------------------------

std::string node_at(const std::string& path) {
  std::string expr = "p";
  for (char c : path) expr = std::string(c == 'L' ? "brg_left(" : "brg_right(") + expr + ")";
  return expr;
}

// The structural test of a pattern: every node on the way to an operator or
// a leaf exists and every inner operator is the one the pattern names.
void structure_tests(const Pattern& node, const std::string& path, std::vector<std::string>& tests) {
  if (!path.empty()) {
    tests.push_back(node_at(path));
    if (node.is_leaf)
      tests.push_back("brg_state_slot(" + node_at(path) + ")");
    else
      tests.push_back("brg_node_op(" + node_at(path) + ") == " + node.name);
  } else if (node.is_leaf) {
    return;
  }
  for (std::size_t i = 0; i < node.kids.size(); ++i)
    structure_tests(node.kids[i], path + (i == 0 ? 'L' : 'R'), tests);
}

std::string c_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct Output {
  std::string header;
  std::string source;
};

Output generate(const Grammar& g, const std::string& base) {
  const int nt_count = static_cast<int>(g.nonterminals.size());
  std::set<int> has_closure;
  std::map<int, std::vector<const Rule*>> chains_from;  // right-hand side -> chain rules, descending
  std::map<std::string, std::vector<const Rule*>> by_operator;
  for (const auto& [number, rule] : g.rules) {
    if (rule.is_chain()) {
      has_closure.insert(rule.pattern.nonterminal);
      chains_from[rule.pattern.nonterminal].push_back(&rule);
    } else {
      by_operator[rule.pattern.name].push_back(&rule);
    }
  }
  for (auto& [rhs, list] : chains_from)
    std::sort(list.begin(), list.end(), [](const Rule* a, const Rule* b) { return a->number > b->number; });

  std::ostringstream h;
  h << "// Generated by brg_gen from the selector's grammar description files; do not edit.\n"
    << "#pragma once\n\n#include \"compiler/selector/brg.h\"\n";
  for (const auto& inc : g.header_includes) h << "#include \"" << inc << "\"\n";
  h << "\nnamespace " << g.name_space << " {\n\n";
  h << "// Nonterminal numbers.\n";
  for (const auto& [number, name] : g.nonterminals)
    h << "constexpr brg_nonterminal " << name << "_NT = " << number << ";\n";
  h << "\nconstexpr int brg_nonterminal_count = " << nt_count << ";\n";
  h << "constexpr int brg_rule_max = " << g.max_rule << ";\n\n";
  h << "using brg_action = void (*)(brg_node*);\n\n";
  h << "// Indexed by nonterminal number, 0 .. count + 1 (both ends null).\n"
    << "extern const char* const _ntname[];\n";
  h << "// Indexed by rule number, 0 .. brg_rule_max; null for a number without rule.\n"
    << "extern const char* const _string[];\n"
    << "extern const short* const _nts[];\n"
    << "extern const brg_action _action_0_tbl[];\n"
    << "extern const brg_action _action_1_tbl[];\n"
    << "extern const brg_action _action_2_tbl[];\n"
    << "extern const int _param[];\n\n";
  h << "// Labels the tree under p, leaving a brg_state in every node.\n"
    << "void _label(brg_node* p);\n"
    << "// The rule chosen for nonterminal goal in a state; 0 when none.\n"
    << "brg_rule _rule(const brg_state* state, brg_nonterminal goal);\n"
    << "// Stores the nodes of the rule's leaves, in leaf order, in kids[0..2].\n"
    << "void _kids(brg_node* p, brg_rule rule, brg_node* kids[]);\n\n";
  h << "}  // namespace " << g.name_space << "\n";

  std::ostringstream s;
  s << "// Generated by brg_gen from the selector's grammar description files; do not edit.\n"
    << "#include \"" << base << ".h\"\n";
  for (const auto& inc : g.source_includes) s << "#include \"" << inc << "\"\n";
  s << "\nnamespace " << g.name_space << " {\n\n";

  // Names.
  s << "const char* const _ntname[] = {\n  nullptr,\n";
  for (const auto& [number, name] : g.nonterminals) s << "  \"" << name << "\",\n";
  s << "  nullptr,\n};\n\n";

  // Decode tables.
  std::map<int, std::vector<int>> decode;
  for (const auto& [number, rule] : g.rules) decode[rule.lhs].push_back(number);
  for (const auto& [number, name] : g.nonterminals) {
    s << "const unsigned short _decode_" << name << "[] = {0";
    for (int r : decode[number]) s << ", " << r;
    s << "};\n";
  }
  s << "\nstatic const unsigned short* const s_decode[] = {\n  nullptr,\n";
  for (const auto& [number, name] : g.nonterminals) s << "  _decode_" << name << ",\n";
  s << "};\n";
  s << "static const unsigned short s_decode_count[] = {\n  0,\n";
  for (const auto& [number, name] : g.nonterminals) s << "  " << decode[number].size() << ",\n";
  s << "};\n\n";

  // Leaf lists, shared when equal.
  std::map<std::vector<int>, int> lists;
  for (const auto& [number, rule] : g.rules) {
    std::vector<int> nts;
    for (const auto& leaf : rule.leaves) nts.push_back(leaf.first);
    lists.emplace(nts, 0);
  }
  int list_number = 0;
  for (auto& [nts, id] : lists) {
    id = list_number++;
    s << "static const short s_nts_" << id << "[] = {";
    for (int nt : nts) s << nt << ", ";
    s << "0};\n";
  }

  auto rule_table = [&](const std::string& type, const std::string& name, auto entry) {
    s << "const " << type << " " << name << "[] = {\n";
    for (int r = 0; r <= g.max_rule; ++r) {
      auto it = g.rules.find(r);
      s << "  " << (it == g.rules.end() ? std::string(type == "int" ? "0" : "nullptr") : entry(it->second))
        << ",\n";
    }
    s << "};\n\n";
  };
  s << "\n";
  rule_table("char* const", "_string", [](const Rule& r) { return c_string(r.text); });
  rule_table("short* const", "_nts", [&](const Rule& r) {
    std::vector<int> nts;
    for (const auto& leaf : r.leaves) nts.push_back(leaf.first);
    return "s_nts_" + std::to_string(lists.at(nts));
  });

  // Actions.
  for (const auto& [number, rule] : g.rules)
    for (int group = 0; group < 3; ++group)
      if (!rule.action[group].empty())
        s << "static void _action_" << group << "_rule_" << number << "(brg_node* p) { (void)p; "
          << rule.action[group] << " }\n";
  s << "\n";
  for (int group = 0; group < 3; ++group)
    rule_table("brg_action", "_action_" + std::to_string(group) + "_tbl", [group](const Rule& r) {
      return r.action[group].empty() ? std::string("nullptr")
                                     : "_action_" + std::to_string(group) + "_rule_" + std::to_string(r.number);
    });
  rule_table("int", "_param", [](const Rule&) { return std::string("0"); });

  // Closures, declared first: they call one another.
  for (int nt : has_closure)
    s << "void _closure_" << g.nonterminals.at(nt) << "(brg_node* p, std::int64_t c);\n";
  s << "\n";

  auto record = [&](const Rule& rule, const std::string& cost, const std::string& indent) {
    const std::string& lhs = g.nonterminals.at(rule.lhs);
    s << indent << "if (" << cost << " < s->cost[" << lhs << "_NT]) {\n"
      << indent << "  s->cost[" << lhs << "_NT] = static_cast<brg_cost>(" << cost << ");\n"
      << indent << "  s->rule[" << lhs << "_NT] = " << rule.local_index << ";\n";
    if (has_closure.count(rule.lhs)) s << indent << "  _closure_" << lhs << "(p, " << cost << ");\n";
    s << indent << "}\n";
  };

  for (int nt : has_closure) {
    s << "void _closure_" << g.nonterminals.at(nt) << "(brg_node* p, std::int64_t c) {\n"
      << "  brg_state* s = brg_state_slot(p);\n";
    for (const Rule* rule : chains_from[nt]) {
      s << "  // " << rule->number << " " << rule->text << "\n";
      std::string own = std::to_string(rule->cost);
      if (!rule->condition.empty())
        own = "((" + rule->condition + ") ? " + own + " : " + std::to_string(rule->penalty) + ")";
      record(*rule, "brg_cost_sum(c, " + own + ")", "  ");
    }
    s << "}\n\n";
  }

  // Operator labellers.
  std::vector<std::pair<int, std::string>> ops_in_order;
  for (const auto& [name, op] : g.operators) ops_in_order.emplace_back(op.order, name);
  std::sort(ops_in_order.begin(), ops_in_order.end());
  for (const auto& [order, name] : ops_in_order) {
    auto it = by_operator.find(name);
    s << "static void _label_" << name << "(brg_node* p) {\n";
    if (it == by_operator.end()) {
      s << "  (void)p;\n}\n\n";
      continue;
    }
    s << "  brg_state* s = brg_state_slot(p);\n";
    for (const Rule* rule : it->second) {
      s << "  // " << rule->number << " " << rule->text << "\n";
      std::vector<std::string> tests;
      structure_tests(rule->pattern, "", tests);
      std::string indent = "  ";
      if (!tests.empty()) {
        s << "  if (";
        for (std::size_t i = 0; i < tests.size(); ++i) s << (i ? " &&\n      " : "") << tests[i];
        s << ") {\n";
        indent = "    ";
      } else {
        s << "  {\n";
        indent = "    ";
      }
      std::string own = rule->constant_cost ? std::to_string(rule->cost) : "(" + rule->cost_expr + ")";
      if (!rule->condition.empty())
        own = "((" + rule->condition + ") ? " + own + " : " + std::to_string(rule->penalty) + ")";
      s << indent << "const std::int64_t c = brg_cost_sum(static_cast<std::int64_t>(" << own << ")";
      for (const auto& leaf : rule->leaves)
        s << ",\n" << indent << "    brg_state_slot(" << node_at(leaf.second) << ")->cost["
          << g.nonterminals.at(leaf.first) << "_NT]";
      s << ");\n";
      record(*rule, "c", indent);
      s << "  }\n";
    }
    s << "}\n\n";
  }

  // _label.
  s << "void _label(brg_node* p) {\n"
    << "  if (!p) {\n    fatal(\"_label\", \"Null tree\\n\", 0);\n    return;\n  }\n"
    << "  brg_free_state(brg_state_slot(p));\n"
    << "  brg_state* s = brg_new_state();\n"
    << "  for (int i = 0; i <= BRG_NONTERMINAL_MAX; ++i) {\n"
    << "    s->cost[i] = BRG_NOT_DERIVABLE;\n    s->rule[i] = 0;\n  }\n"
    << "  brg_state_slot(p) = s;\n"
    << "  switch (brg_node_op(p)) {\n";
  for (const auto& [order, name] : ops_in_order) {
    const Operator& op = g.operators.at(name);
    s << "    case " << name << ":\n";
    if (op.kids >= 1) s << "      _label(brg_left(p));\n";
    if (op.kids >= 2) s << "      _label(brg_right(p));\n";
    s << "      _label_" << name << "(p);\n      break;\n";
  }
  s << "    default:\n      fatal(\"_label\", \"Bad terminal %d\\n\", brg_node_op(p));\n      break;\n  }\n}\n\n";

  // _rule.
  s << "brg_rule _rule(const brg_state* state, brg_nonterminal goal) {\n"
    << "  if (goal < 1 || goal > brg_nonterminal_count) {\n"
    << "    fatal(\"_rule\", \"Bad goal nonterminal %d\\n\", goal);\n    return 0;\n  }\n"
    << "  if (!state) return 0;\n"
    << "  const unsigned index = state->rule[goal];\n"
    << "  if (index > s_decode_count[goal]) return 0;\n"
    << "  return s_decode[goal][index];\n}\n\n";

  // _kids: one case per distinct leaf-path list.
  std::map<std::vector<std::string>, std::vector<int>> by_paths;
  for (const auto& [number, rule] : g.rules) {
    std::vector<std::string> paths;
    for (const auto& leaf : rule.leaves) paths.push_back(leaf.second);
    by_paths[paths].push_back(number);
  }
  s << "void _kids(brg_node* p, brg_rule rule, brg_node* kids[]) {\n"
    << "  if (!p) {\n    fatal(\"_kids\", \"Null tree\\n\", 0);\n    return;\n  }\n"
    << "  if (!kids) {\n    fatal(\"_kids\", \"Null kids\\n\", 0);\n    return;\n  }\n"
    << "  switch (rule) {\n";
  for (const auto& [paths, numbers] : by_paths) {
    for (int r : numbers) s << "    case " << r << ":\n";
    for (std::size_t i = 0; i < paths.size(); ++i) s << "      kids[" << i << "] = " << node_at(paths[i]) << ";\n";
    s << "      break;\n";
  }
  s << "    default:\n      fatal(\"_kids\", \"Bad rule number %d\\n\", rule);\n      break;\n  }\n}\n\n";

  s << "}  // namespace " << g.name_space << "\n";
  return {h.str(), s.str()};
}

void write_file(const std::string& path, const std::string& text) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) fail(Position{path, 0}, "cannot write the file");
    out << text;
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      fail(Position{path, 0}, "cannot write the file");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    fail(Position{path, 0}, "cannot replace the file");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: brg_gen <output directory> <base name> <description file>...\n";
    return 1;
  }
  Grammar grammar;
  read_grammar(grammar, std::vector<std::string>(argv + 3, argv + argc));
  check(grammar, argv[3]);
  std::string base = argv[2];
  Output output = generate(grammar, base);
  std::string dir = argv[1];
  write_file(dir + "/" + base + ".h", output.header);
  write_file(dir + "/" + base + ".cpp", output.source);
  return 0;
}
