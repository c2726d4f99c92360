/*
 * Runs the code of one grammar rule on the core model and compares the outcome with what the
 * rule's pattern means. The rule's text is parsed into a pattern; run_rule turns it into a tree
 * and attribute frames, places the trial's values, calls the rule's actions, runs the emitted list
 * and evaluates the pattern in C arithmetic. Leaf numbers tie the steps together, indexing the
 * trial's values, the kid frames and the leaf states, so every walk over the pattern must visit
 * leaves from left to right. The frames lie on the global s_attrib_stack, so runs cannot overlap.
 */
#include "wide_run.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "cg_sim.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/const.h"
#include "compiler/selector/engine.h"
#include "compiler/translate/pcodell.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace widetest {

namespace {

// --- the pattern of a rule ----------------------------------------------------

struct PNode {
  // After parsing, exactly one of opcode and leaf is 0 or more, which tells operators from
  // nonterminals.
  std::string name;
  int opcode = -1;  // -1 for a nonterminal leaf
  std::vector<PNode> kids;
  int leaf = -1;  // leaf number for a nonterminal
};

int opcode_of(const std::string& name) {
  // Inverts the code-to-name function once, for codes below 1000. A name that is not found gives
  // -1, and parse then takes it for a nonterminal.
  static std::map<std::string, int> codes = [] {
    std::map<std::string, int> m;
    for (int code = 0; code < 1000; ++code)
      if (const char* n = pcodell_get_opcode_name(code)) m[n] = code;
    return m;
  }();
  auto it = codes.find(name);
  return it == codes.end() ? -1 : it->second;
}

// Recursive descent over text without spaces; pos and leaves are shared by all levels. In OP(a,b)
// with two nonterminals, a becomes leaf 0, b leaf 1, and pos ends after the closing parenthesis.
// What follows a kid is either a comma or is taken to be that parenthesis, so the text must be
// well formed.
PNode parse(const std::string& text, size_t& pos, int& leaves) {
  PNode n;
  while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
    n.name += text[pos++];
  n.opcode = opcode_of(n.name);
  if (n.opcode < 0) {
    n.leaf = leaves++;
    return n;
  }
  if (pos < text.size() && text[pos] == '(') {
    ++pos;
    for (;;) {
      n.kids.push_back(parse(text, pos, leaves));
      if (text[pos] == ',') {
        ++pos;
        continue;
      }
      ++pos;  // ')'
      break;
    }
  }
  return n;
}

struct Pattern {
  std::string lhs;
  PNode root;
  int leaves = 0;
};

// The rule must have a text, since a std::string cannot be made from a null pointer. The
// right-hand side starts two characters after the colon, past one space.
Pattern parse_pattern(int rule) {
  std::string text = genzu::_string[rule];
  Pattern p;
  const size_t colon = text.find(':');
  p.lhs = text.substr(0, colon);
  size_t pos = colon + 2;
  p.root = parse(text, pos, p.leaves);
  return p;
}

// Parses each rule once. A std::map does not move its elements when it grows, so the returned
// reference, and the node pointers that collect takes from it, stay valid.
const Pattern& pattern_of(int rule) {
  static std::map<int, Pattern> patterns;
  auto it = patterns.find(rule);
  if (it == patterns.end()) it = patterns.emplace(rule, parse_pattern(rule)).first;
  return it->second;
}

// The width in bits that a name (nonterminal or operator) carries: the
// first number in it.
int width_in(const std::string& name) {
  // std::stoi stops at the first character that is no digit, so I_IND24RAM8 gives 24 and not the 8
  // at its end.
  for (size_t i = 0; i < name.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(name[i]))) return std::stoi(name.substr(i));
  return 0;
}

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Width of a value-producing operator node.
int value_width(const PNode& n) {
  // A conversion yields the width after its TO, whereas the first number in the name would be the
  // operand's. I_CNST and I_COND names share the I_C prefix and are kept out.
  const std::string& s = n.name;
  if (starts(s, "I_C") && s.find("TO") != std::string::npos && !starts(s, "I_CNST") && !starts(s, "I_COND"))
    return width_in(s.substr(s.find("TO")));
  return width_in(s);
}

uint32_t mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The leaf's width, looked up from its name or from its parent operator.
int leaf_width(const PNode& leaf, const PNode* parent) {
  // Constants and addresses have no width of their own that counts here: a pram8 leaf under
  // I_IND24RAM8 stands for a 24-bit object, although its name says 8.
  const std::string& s = leaf.name;
  if (s == "wreg") return 8;
  if (s == "wregZE" || s == "wregC") return 16;
  if (s == "gcnst" || s == "icnst" || starts(s, "pram") || s == "pstk_i" || starts(s, "prom"))
    return parent ? value_width(*parent) : 16;
  return width_in(s);
}

// Visits the leaves in the order in which parse numbered them, so out[i] is leaf i. The parent is
// null when the whole pattern is a single leaf.
void collect(const PNode& n, const PNode* parent, std::vector<std::pair<const PNode*, const PNode*>>& out) {
  if (n.leaf >= 0) {
    out.emplace_back(&n, parent);
    return;
  }
  for (const PNode& k : n.kids) collect(k, &n, out);
}

bool is_step(const std::string& op) {
  return starts(op, "I_PREINC") || starts(op, "I_PREDEC") || starts(op, "I_PSTINC") || starts(op, "I_PSTDEC");
}

// --- the model ------------------------------------------------------------------

constexpr uint32_t kFrame = 0x300;      // FSR2
constexpr uint32_t kSoftStack = 0x500;  // FSR1 before an argument is pushed
constexpr uint32_t kRom = 0x1230;

// The model of one run with its allocation of slots and names. Slots start at 4 and advance by 4,
// so operands of up to four bytes do not overlap, and four of them (4, 8, 12, 16) fit below the
// result's slot at 20.
struct Setup {
  cgtest::Machine m;
  int32_t next_slot = 4;
  int names = 0;
  symbol_t* fresh(bool near) {
    std::string name = std::string(near ? "n" : "b") + std::to_string(names++);
    return seltest::variable(name.c_str(), near);
  }
  // The low byte goes first: 0x1234 in slot 4 puts 0x34 at 0x304 and 0x12 at 0x305.
  void put_slot(int32_t k, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) m.ram(kFrame + static_cast<uint32_t>(k) + i) = static_cast<uint8_t>(v >> (8 * i));
  }
  uint32_t get_slot(int32_t k, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(m.ram(kFrame + static_cast<uint32_t>(k) + i)) << (8 * i);
    return v;
  }
};

// Where an object lives, to read it back.
struct Object {
  enum { None, Var, Slot, Fsr0Var, Rom } where = None;
  symbol_t* sym = nullptr;
  int32_t off = 0;
  int bytes = 0;
};

uint32_t read_object(Setup& s, const Object& o) {
  switch (o.where) {
    case Object::Var:
    // Read by its symbol, so the answer does not depend on where the code leaves FSR0.
    case Object::Fsr0Var: return s.m.get(o.sym, o.off, o.bytes);
    case Object::Slot: return s.get_slot(o.off, o.bytes);
    case Object::Rom: return s.m.rom_get(kRom, o.bytes);
    default: return 0;
  }
}

// A leaf's operand set up in the model and in its kid frame; `computed`
// leaves are values that their kid computes into the place handed down.
struct LeafState {
  std::string nt;
  int width = 16;
  uint32_t value = 0;
  bool computed = false;
  Object object;
};

std::string code_text(const ocode* list) {
  std::ostringstream out;
  for (const std::string& line : seltest::text(list)) out << "    " << line << "\n";
  return out.str();
}

}  // namespace

std::vector<std::string> leaves_of(int rule) {
  const Pattern& p = pattern_of(rule);
  std::vector<std::pair<const PNode*, const PNode*>> leaves;
  collect(p.root, nullptr, leaves);
  std::vector<std::string> names;
  for (auto& [leaf, parent] : leaves) names.push_back(leaf->name);
  return names;
}

// Returns the numbers of the leaves whose place the result may share: variables or slots of the
// result's width and in the same kind of memory.
std::vector<int> in_place_candidates(int rule) {
  const Pattern& p = pattern_of(rule);
  std::vector<std::pair<const PNode*, const PNode*>> leaves;
  collect(p.root, nullptr, leaves);
  std::vector<int> out;
  const int w = width_in(p.lhs);
  for (size_t i = 0; i < leaves.size(); ++i) {
    const std::string& nt = leaves[i].first->name;
    if (width_in(nt) != w) continue;
    if ((starts(p.lhs, "rv") && p.lhs.find("ram8") != std::string::npos && starts(nt, "v") &&
         nt.find("ram8") != std::string::npos) ||
        (starts(p.lhs, "rv") && p.lhs.find("ram16") != std::string::npos && starts(nt, "v") &&
         nt.find("ram16") != std::string::npos) ||
        (p.lhs == "rv16stk_i" && nt == "v16stk_i"))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

// The bounds are masks of low bits, because run_rule ANDs the trial's value with them. wregZE is a
// zero-extended byte, hence 0xFF; wregC adds the carry as bit 8, hence 0x1FF.
uint32_t value_bound(int rule, int leaf) {
  const Pattern& p = pattern_of(rule);
  std::vector<std::pair<const PNode*, const PNode*>> leaves;
  collect(p.root, nullptr, leaves);
  const PNode& n = *leaves[static_cast<size_t>(leaf)].first;
  if (n.name == "wregZE") return 0xFF;
  if (n.name == "wregC") return 0x1FF;
  return mask(leaf_width(n, leaves[static_cast<size_t>(leaf)].second));
}

// The order of the steps matters. Operands and the result's place come first, then action groups 0
// and 1, which hand places down to computed kids; only then can those kids' values be stored.
// Group 2 emits the code, which is run and checked. A mismatch clears ok and adds the rule, the
// inputs and the code to the message.
Outcome run_rule(int rule, const Trial& trial) {
  Outcome out;
  const Pattern& pat = pattern_of(rule);
  std::vector<std::pair<const PNode*, const PNode*>> leaves;
  collect(pat.root, nullptr, leaves);

  Setup s;
  s.m.set_fsr(2, static_cast<uint16_t>(kFrame));
  s.m.set_fsr(1, static_cast<uint16_t>(kSoftStack));

  // Nodes for the operators; nonterminal leaves stand as I_NOP nodes.
  std::function<pcodell_t*(const PNode&)> build = [&](const PNode& n) -> pcodell_t* {
    if (n.leaf >= 0) return seltest::node(I_NOP);
    pcodell_t* left = n.kids.size() > 0 ? build(n.kids[0]) : nullptr;
    pcodell_t* right = n.kids.size() > 1 ? build(n.kids[1]) : nullptr;
    if (n.name == "I_CNST16" || n.name == "I_CNST32" || n.name == "I_CNST8" || n.name == "I_CNST24")
      return seltest::constant(n.opcode, trial.constant, CT_UNSIGNED_LONG);
    pcodell_t* node = seltest::node(n.opcode, left, right);
    // The same trial.cop is what eval uses for I_cop nodes, so the emitted code and the expected
    // value are about one operation.
    node->data.expr.cop = trial.cop;
    node->data.expr.step = trial.step;
    return node;
  };
  pcodell_t* tree = build(pat.root);

  // Frames: the rule's own at the bottom, the kids' above it.
  // Only the frames a rule can reach are cleared: the stack is sized for
  // the longest function, and clearing all of it made each trial cost
  // milliseconds.
  std::fill_n(static_cast<attrib_frame*>(s_attrib_stack), leaves.size() + 8, attrib_frame{});
  // Points at the first kid's frame, so leaf i is s_attrib_stack_tos[i] and the rule's own frame
  // lies just below.
  s_attrib_stack_tos = s_attrib_stack + 1;
  attrib_frame& own = s_attrib_stack[0];

  // The result's place.
  const std::string& lhs = pat.lhs;
  // wregC, wregZE and prod count as 16 bits, and a name without digits, such as wreg, as 8.
  const int result_width = lhs == "wregC" || lhs == "wregZE" || lhs == "prod" ? 16 : width_in(lhs) ? width_in(lhs) : 8;
  Object result;
  // Only results of the rv kinds are given a place in advance. For the v and tmp kinds the place
  // is read from the rule's frame after the actions have run.
  if (starts(lhs, "rv") && lhs.find("ram") != std::string::npos) {
    const bool near = lhs.find("ram8") != std::string::npos;
    own.loc_sym = s.fresh(near);
    own.loc_offset = 0;
    result = {Object::Var, own.loc_sym, 0, result_width / 8};
    if (lhs.find("X") != std::string::npos) own.size = 6;
  } else if (lhs == "rv16stk_i") {
    own.loc_sym = s.fresh(true);  // never read for a slot
    own.loc_offset = 20;
    result = {Object::Slot, nullptr, 20, 2};
  }

  std::vector<LeafState> state(leaves.size());
  // Fills loc_sym for leaves reached through a slot or a pointer. No operand is stored in it, so
  // code that wrongly addressed it would miss the operand.
  symbol_t* junk = s.fresh(true);
  for (size_t i = 0; i < leaves.size(); ++i) {
    const PNode& leaf = *leaves[i].first;
    LeafState& ls = state[i];
    attrib_frame& f = s_attrib_stack_tos[i];
    ls.nt = leaf.name;
    ls.width = leaf_width(leaf, leaves[i].second);
    // A leaf for which the trial has no value gets 0.
    const uint32_t v = (i < trial.values.size() ? trial.values[i] : 0) & value_bound(rule, static_cast<int>(i));
    ls.value = v;
    const int bytes = ls.width / 8;
    const std::string& nt = leaf.name;
    f.ilist = nullptr;
    // This test must come before the others, since names such as rv16stk_i would also match the
    // later ones and be placed too early.
    if (starts(nt, "rv") && (nt.find("ram") != std::string::npos || nt == "rv16stk_i")) {
      ls.computed = true;  // placed once the actions have handed the place down
      continue;
    }
    if (nt == "wreg" || nt == "wregZE") {
      s.m.w = static_cast<uint8_t>(v);
    } else if (nt == "wregC") {
      // The nine bits are split: 0x1A5 puts 0xA5 in W and sets the carry.
      s.m.w = static_cast<uint8_t>(v);
      s.m.set_carry((v >> 8) & 1u);
    } else if (nt == "gcnst") {
      f.GCNST = {GCNST_INTEGER, static_cast<int32_t>(v), nullptr, 0};
    } else if (nt == "icnst") {
      f.ICNST = static_cast<int32_t>(v);
    } else if (starts(nt, "marg")) {
      // Models an argument already pushed, low byte first, with FSR1 just past it: 0x502 after two
      // bytes. The code has to bring FSR1 back to 0x500.
      for (int b = 0; b < bytes; ++b) s.m.ram(kSoftStack + b) = static_cast<uint8_t>(v >> (8 * b));
      s.m.set_fsr(1, static_cast<uint16_t>(kSoftStack + bytes));
    } else if (nt.find("stk_i") != std::string::npos) {
      const int32_t k = s.next_slot;
      s.next_slot += 4;
      f.loc_sym = junk;
      f.loc_offset = k;
      s.put_slot(k, bytes, v);
      ls.object = {Object::Slot, nullptr, k, bytes};
    } else if (nt.find("fsr0") != std::string::npos) {
      symbol_t* var = s.fresh(false);
      s.m.set(var, 0, bytes, v);
      s.m.set_fsr(0, static_cast<uint16_t>(s.m.address_of(var)));
      f.loc_sym = junk;
      ls.object = {Object::Fsr0Var, var, 0, bytes};
    } else if (nt.find("tblptr") != std::string::npos) {
      s.m.rom_set(kRom, bytes, v);
      s.m.set_tblptr(kRom);
      f.loc_sym = junk;
      ls.object = {Object::Rom, nullptr, 0, bytes};
    } else {
      // A variable (v..ram8 and s..ram8 in the access bank, the others
      // anywhere), or an address of one (pram8, pram16).
      const bool near = nt.find("ram8") != std::string::npos;
      symbol_t* var = s.fresh(near);
      s.m.set(var, 0, bytes, v);
      f.loc_sym = var;
      f.loc_offset = 0;
      ls.object = {Object::Var, var, 0, bytes};
    }
  }

  // Replaces the place chosen above, and does so before groups 0 and 1 run, so that they hand down
  // the register.
  if (trial.register_dest != nullptr) {
    own.loc_sym = trial.register_dest;
    own.loc_offset = 0;
    result = {Object::Var, trial.register_dest, 0, result_width / 8};
  }

  // The result placed on a leaf's own place.
  if (trial.in_place_leaf >= 0) {
    // Only the place changes; the result keeps its own size. For a variable the kind stays as set
    // above, so the leaf has to come from in_place_candidates.
    const LeafState& ls = state[static_cast<size_t>(trial.in_place_leaf)];
    if (ls.object.where == Object::Slot) {
      own.loc_offset = ls.object.off;
      result = {Object::Slot, nullptr, ls.object.off, result.bytes};
    } else {
      own.loc_sym = ls.object.sym;
      own.loc_offset = 0;
      result.sym = ls.object.sym;
    }
  }

  // Group 0 and group 1 hand the place down to the computed kids.
  if (genzu::_action_0_tbl[rule]) genzu::_action_0_tbl[rule](tree);
  if (genzu::_action_1_tbl[rule]) genzu::_action_1_tbl[rule](tree);
  for (size_t i = 0; i < leaves.size(); ++i) {
    LeafState& ls = state[i];
    if (!ls.computed) continue;
    // The frame now names the place that the actions chose, possibly with an offset; before they
    // ran it was still cleared.
    const attrib_frame& f = s_attrib_stack_tos[i];
    const int bytes = ls.width / 8;
    if (ls.nt == "rv16stk_i") {
      s.put_slot(f.loc_offset, bytes, ls.value);
      ls.object = {Object::Slot, nullptr, f.loc_offset, bytes};
    } else {
      s.m.set(f.loc_sym, f.loc_offset, bytes, ls.value);
      ls.object = {Object::Var, f.loc_sym, f.loc_offset, bytes};
    }
  }
  const uint32_t fsr1_before = kSoftStack;
  genzu::_action_2_tbl[rule](tree);
  // The kids' lists were set to null, so this list holds the code of this rule alone.
  ocode* code = own.ilist;
  s.m.run(code);

  // What the tree means.
  int next_leaf = 0;
  struct Change {
    const Object* object;
    uint32_t value;
  };
  // The objects that steps modify, with their expected new values. The pointers go into state,
  // which must not be resized from here on.
  std::vector<Change> changes;
  std::function<uint32_t(const PNode&)> eval = [&](const PNode& n) -> uint32_t {
    if (n.leaf >= 0) return state[static_cast<size_t>(next_leaf++)].value;
    const std::string& op = n.name;
    const int w = value_width(n);
    if (starts(op, "I_CNST")) return trial.constant & mask(w);
    // An address leaf's value is already the content of its object, so the indirection passes it
    // through.
    if (starts(op, "I_IND")) return eval(n.kids[0]);
    if (is_step(op)) {
      // Taken before eval moves next_leaf on, to remember which leaf is the object being stepped.
      const size_t object_leaf = static_cast<size_t>(next_leaf);
      const uint32_t old = eval(n.kids[0]) & mask(w);
      // 32-bit steps are always by 1, whatever the trial says; narrower ones use the masked step,
      // so 0x10003 at 16 bits counts as 3. Post-incrementing 0xFFFF by 1 yields 0xFFFF and leaves
      // 0 in the object.
      const uint32_t step = w == 32 ? 1u : static_cast<uint32_t>(trial.step) & mask(w);
      const bool inc = op.find("INC") != std::string::npos;
      const uint32_t now = (inc ? old + step : old - step) & mask(w);
      changes.push_back({&state[object_leaf].object, now});
      return starts(op, "I_PRE") ? now : old;
    }
    // The two operands are evaluated in separate statements because the leaf counter has to
    // advance from left to right, an order that a single expression would not guarantee.
    const uint32_t a = eval(n.kids[0]);
    if (n.kids.size() == 1) return a & mask(w);  // conversions to a narrower or zero-extended width
    const uint32_t b = eval(n.kids[1]);
    // Sign-extends from w bits by moving the sign to bit 31 and back: 0xFFF8 at 16 bits becomes
    // -8.
    const auto sa = [&](uint32_t x) { return static_cast<int32_t>(x << (32 - w)) >> (32 - w); };
    if (starts(op, "I_cop")) {
      switch (trial.cop) {
        case B_ADD: return (a + b) & mask(w);
        case B_AND: return a & b;
        case B_OR: return (a | b) & mask(w);
        default: return (a ^ b) & mask(w);
      }
    }
    if (starts(op, "I_SUB")) return (a - b) & mask(w);
    if (starts(op, "I_MUL")) return (a * b) & mask(w);
    if (starts(op, "I_DIV") && op.back() == 'S')
      return b == 0 ? 0 : static_cast<uint32_t>(sa(a) / sa(b)) & mask(w);
    if (starts(op, "I_DIV")) return b == 0 ? 0 : (a / b) & mask(w);
    // An operator without a case here fails the trial and does not pass unnoticed.
    out.ok = false;
    out.message += "operator " + op + " not modelled\n";
    return 0;
  };
  // Cut to the result's width, so a byte result of 0x12FF + 1 is expected to be 0x00.
  const uint32_t expected = eval(pat.root) & mask(result_width);

  std::ostringstream why;
  uint32_t got = 0;
  bool check_value = true;
  if (lhs == "wreg" || lhs == "wreg_Z") {
    got = s.m.w;
  } else if (lhs == "wregZE") {
    got = s.m.w;
  } else if (lhs == "wregC") {
    got = s.m.w | (s.m.carry() ? 0x100u : 0u);
  } else if (lhs == "prod") {
    got = s.m.get(PRODLsym, 0, 2);
  } else if (result.where != Object::None) {
    got = read_object(s, result);
  } else if (starts(lhs, "v") || starts(lhs, "tmp")) {
    const int bytes = result_width / 8;
    if (lhs.find("stk_i") != std::string::npos)
      got = s.get_slot(own.loc_offset, bytes);
    else
      got = s.m.get(own.loc_sym, own.loc_offset, bytes);
  } else {
    check_value = false;  // a statement: only its effects count
  }
  if (check_value && got != expected)
    why << lhs << " is 0x" << std::hex << got << ", expected 0x" << expected << std::dec << "\n";
  // Checked in addition to the value, so a step must both yield the right result and update its
  // object.
  for (const Change& c : changes) {
    const uint32_t now = read_object(s, *c.object);
    if (now != c.value) why << "the object is 0x" << std::hex << now << ", expected 0x" << c.value << std::dec << "\n";
  }
  // FSR1 is checked only for rules with a marg leaf, the ones that start with an argument on the
  // software stack.
  bool pops = false;
  for (const std::string& nt : leaves_of(rule)) pops |= starts(nt, "marg");
  if (pops && s.m.fsr(1) != fsr1_before) why << "FSR1 is 0x" << std::hex << s.m.fsr(1) << ", not back at 0x500\n";

  if (!why.str().empty()) {
    out.ok = false;
    std::ostringstream msg;
    msg << "rule " << rule << " (" << genzu::_string[rule] << ")"
        << (trial.register_dest ? std::string(" into ") + trial.register_dest->name : std::string()) << ", cop "
        << trial.cop << ", constant 0x" << std::hex
        << trial.constant << ", step " << std::dec << trial.step << ", in place " << trial.in_place_leaf
        << ", values";
    for (uint32_t v : trial.values) msg << " 0x" << std::hex << v;
    msg << "\n" << why.str() << code_text(code);
    out.message += msg.str();
  }
  // Released only now, because the message above still prints the list.
  objFree(code);
  pcodellFreeTree(tree);
  return out;
}

}  // namespace widetest
