/*
 * Checks selector rules by running their code. For a rule number it parses the rule's pattern
 * text, builds trees whose leaves derive the operand kinds, labels them, forces the rule and
 * reduces. The code runs on the core model twice, as selected and after branch resolution, and
 * both outcomes are compared with an answer worked out on plain integers. A Setup carries the
 * memory writes and later checks from tree building to the runs. The order is fixed: label, force,
 * reset the shared attribute stack, reduce, run raw, resolve, run again.
 */
#include "compare_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "cg_sim.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/symtbl.h"
#include "compiler/optimize/optzu.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "compiler/translate/pcodell.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace comparetest {

namespace {

using seltest::constant;
using seltest::id;
using seltest::node;

// --- the rule's pattern text ----------------------------------------------------

struct Pat {
  std::string name;
  std::vector<Pat> kids;
};

// Recursive descent over text such as `I_LT8U(wreg,v8ram8)`: the name runs up to a bracket or
// comma, and each kid is parsed by a further call. s is advanced in place, so the caller goes on
// where the kid ended. A kid leaves the comma or closing bracket unread for the level that opened
// the bracket. Blanks would become part of a name.
Pat parse(const char*& s) {
  Pat p;
  while (*s != '\0' && *s != '(' && *s != ',' && *s != ')') p.name += *s++;
  if (*s == '(') {
    ++s;
    for (;;) {
      p.kids.push_back(parse(s));
      if (*s == ',') {
        ++s;
        continue;
      }
      if (*s == ')') ++s;
      break;
    }
  }
  return p;
}

int opcode_named(const std::string& name) {
  for (int op = 100; op <= 376; ++op) {
    const char* n = pcodell_get_opcode_name(op);
    if (n != nullptr && name == n) return op;
  }
  throw std::runtime_error("no operator " + name);
}

// The compare an operator asks: LT, GT, EQ or TST, its width in bits and
// whether it is signed.
struct Question {
  std::string what;
  int width = 8;
  bool is_signed = false;
};

// For `I_LT32U` what becomes LT, the width 32 and the sign flag false. `I_TST8` ends in a digit,
// so it counts as unsigned.
Question question_of(const std::string& op) {
  Question q;
  std::size_t i = 2;  // after "I_"
  while (i < op.size() && !std::isdigit(static_cast<unsigned char>(op[i]))) q.what += op[i++];
  q.width = std::atoi(op.c_str() + i);
  q.is_signed = op.back() == 'S';
  return q;
}

// Shifting a 32-bit value by 32 is undefined, so the full width gets its own branch.
uint32_t mask(int width) { return width >= 32 ? 0xffffffffu : (1u << width) - 1u; }

// 0xfb at width 8 gives 251 - 256 = -5. The subtraction is done in 64 bits because at width 32 the
// modulus, 2^32, does not fit in 32.
int64_t as_signed(uint32_t v, int width) {
  const uint32_t m = mask(width);
  v &= m;
  const uint32_t sign = 1u << (width - 1);
  return (v & sign) ? static_cast<int64_t>(v) - (static_cast<int64_t>(m) + 1) : static_cast<int64_t>(v);
}

// The expected answer, worked out without the compiler. TST looks at a alone. 64-bit operands let
// one comparison serve signed and unsigned values, as an unsigned 0xffffffff stays positive. A
// name other than LT, EQ or TST is taken as GT.
bool holds(const Question& q, uint32_t a, uint32_t b) {
  if (q.what == "TST") return (a & mask(q.width)) != 0;
  if (q.what == "EQ") return ((a ^ b) & mask(q.width)) == 0;
  int64_t x = q.is_signed ? as_signed(a, q.width) : (a & mask(q.width));
  int64_t y = q.is_signed ? as_signed(b, q.width) : (b & mask(q.width));
  return q.what == "LT" ? x < y : x > y;
}

// --- operands -----------------------------------------------------------------

// A leaf kind split into its prefix, width and place: "v16ram8" is v, 16,
// ram8; "wreg", "gcnst" have no width.
struct Kind {
  std::string prefix;
  int width = 0;
  std::string place;
};

Kind kind_of(const std::string& name) {
  Kind k;
  std::size_t i = 0;
  while (i < name.size() && !std::isdigit(static_cast<unsigned char>(name[i]))) k.prefix += name[i++];
  if (i < name.size()) {
    k.width = std::atoi(name.c_str() + i);
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    k.place = name.substr(i);
  }
  return k;
}

int width_index(int width) { return width / 8 - 1; }
// Relies on the operators of the four widths having consecutive numbers: base + 2 is the 24-bit
// form.
int indirection(int base, int width) { return base + width_index(width); }

int constant_opcode(int width) {
  return width == 8 ? I_CNST8 : width == 16 ? I_CNST16 : width == 24 ? I_CNST24 : I_CNST32;
}
int constant_type(int width) {
  return width == 8 ? CT_UNSIGNED_CHAR
                    : width == 16 ? CT_UNSIGNED_INT : width == 24 ? CT_UNSIGNED_SHORT_LONG : CT_UNSIGNED_LONG;
}

// Symbols of the two sides: variables in access RAM and banked RAM, stack
// slots, and pointer variables for FSR0 and TBLPTR.
struct SideSymbols {
  symbol_t* near_var;
  symbol_t* banked_var;
  symbol_t* slot;
  symbol_t* ram_pointer;
  symbol_t* rom_pointer;
  // Has to equal the offset given to stack_variable, because the value is written to memory by
  // this number while the code addresses the slot through the symbol.
  uint32_t slot_k;
  uint32_t ram_target;
  uint32_t rom_target;
};

// The two sides share no memory, so a compare of two operands of one kind still has two separate
// values: four-byte slots at 2 and 8 cover 2..5 and 8..11, and the pointer targets lie 0x40 and
// 0x100 apart.
const SideSymbols& side_symbols(int side) {
  static const SideSymbols sides[2] = {
      {seltest::variable("na", true), seltest::variable("ba", false), seltest::stack_variable("sa", 2),
       seltest::variable("pa", false), seltest::variable("qa", false), 2, 0x700, 0x1000},
      {seltest::variable("nb", true), seltest::variable("bb", false), seltest::stack_variable("sb", 8),
       seltest::variable("pb", false), seltest::variable("qb", false), 8, 0x740, 0x1100},
  };
  return sides[side];
}

// FSR2 starts from this value and FSR1 from the next. Code may park a byte at the stack pointer,
// so that lies well below the slots at 0x602 and up and the pointer targets at 0x700 and up.
constexpr uint16_t kFramePointer = 0x600;
constexpr uint16_t kStackPointer = 0x500;

// What a case writes into the machine before the run, and what must still
// hold after it: every operand byte in memory keeps its value.
struct Setup {
  std::vector<std::function<void(cgtest::Machine&)>> before;
  // Filled explicitly by the leaves, as push_back adds to before alone. A leaf that registers no
  // check, such as the table-read one, is not looked at afterwards.
  std::vector<std::function<bool(cgtest::Machine&)>> after;
  void push_back(std::function<void(cgtest::Machine&)> f) { before.push_back(std::move(f)); }
};

// A tree that derives the leaf kind and holds `value`.
pcodell_t* leaf(const std::string& name, int compare_width, int side, uint32_t value, Setup& setup) {
  const Kind k = kind_of(name);
  const SideSymbols& s = side_symbols(side);
  const int width = k.width != 0 ? k.width : (name == "wreg" ? 8 : compare_width);
  const int bytes = width / 8;
  // The hooks run after leaf has returned, so value and w are copied into them. s may be a
  // reference because the symbols are static.
  auto near_value = [&](int w) {
    setup.push_back([&s, w, value](cgtest::Machine& m) { m.set(s.near_var, 0, w / 8, value); });
    setup.after.push_back([&s, w, value](cgtest::Machine& m) { return m.get(s.near_var, 0, w / 8) == (value & mask(w)); });
    return node(indirection(I_IND8RAM8, w), id(I_IDRAM8, s.near_var));
  };
  auto banked_value = [&](int w) {
    setup.push_back([&s, w, value](cgtest::Machine& m) { m.set(s.banked_var, 0, w / 8, value); });
    setup.after.push_back([&s, w, value](cgtest::Machine& m) { return m.get(s.banked_var, 0, w / 8) == (value & mask(w)); });
    return node(indirection(I_IND8RAM16, w), id(I_IDRAM16, s.banked_var));
  };
  // No tree node stands for W itself: a byte variable is given, which the selector can load into
  // W.
  if (name == "wreg") return near_value(8);
  if (name == "gcnst" || name == "icnst" || name.rfind("I_CNST", 0) == 0)
    return constant(constant_opcode(width), value & mask(width), constant_type(width));
  if (name == "wregZE") {
    // Indexed from 16 bits: width 16 gives 0, 24 gives 1, 32 gives 2. Width 8 has no entry.
    const int ops[] = {I_C8TO16U, I_C8TO24U, I_C8TO32U};
    return node(ops[width_index(compare_width) - 1], near_value(8));
  }
  if (name == "wregC") {
    // The sum of two zero-extended bytes.
    const uint32_t a = (value & 0x1ffu) / 2;
    // 0x101 splits into 0x80 and 0x81, 0x1fe into 0xff and 0xff. 0x1ff would need 0x100 for b,
    // more than a byte, so the samples end at 0x1fe.
    const uint32_t b = (value & 0x1ffu) - a;
    pcodell_t* x = node(I_C8TO16U, node(I_IND8RAM8, id(I_IDRAM8, s.near_var)));
    pcodell_t* y = node(I_C8TO16U, node(I_IND8RAM16, id(I_IDRAM16, s.banked_var)));
    setup.push_back([&s, a, b](cgtest::Machine& m) {
      m.set(s.near_var, 0, 1, a);
      m.set(s.banked_var, 0, 1, b);
    });
    pcodell_t* sum = node(I_cop16, x, y);
    sum->data.expr.cop = B_ADD;
    return sum;
  }
  if (k.prefix == "marg") return near_value(width);
  if (k.prefix == "v" && k.place == "ram8") return near_value(width);
  if ((k.prefix == "v" || k.prefix == "s") && (k.place == "ram16" || k.place == "ram8")) return banked_value(width);
  if (k.prefix == "v" && k.place == "stk_i") {
    setup.push_back([&s, bytes, value](cgtest::Machine& m) {
      for (int i = 0; i < bytes; ++i) m.ram(kFramePointer + s.slot_k + i) = static_cast<uint8_t>(value >> (8 * i));
    });
    setup.after.push_back([&s, bytes, value](cgtest::Machine& m) {
      for (int i = 0; i < bytes; ++i)
        if (m.ram(kFramePointer + s.slot_k + i) != static_cast<uint8_t>(value >> (8 * i))) return false;
      return true;
    });
    return node(indirection(I_IND8RAM16, width), id(I_IDSTK, s.slot));
  }
  if (k.prefix == "rv" && k.place == "fsr0") {
    setup.push_back([&s, bytes, value](cgtest::Machine& m) {
      m.set(s.ram_pointer, 0, 2, s.ram_target);
      for (int i = 0; i < bytes; ++i) m.ram(s.ram_target + i) = static_cast<uint8_t>(value >> (8 * i));
    });
    setup.after.push_back([&s, bytes, value](cgtest::Machine& m) {
      for (int i = 0; i < bytes; ++i)
        if (m.ram(s.ram_target + i) != static_cast<uint8_t>(value >> (8 * i))) return false;
      return true;
    });
    return node(indirection(I_IND8RAM16, width), node(I_IND16RAM16, id(I_IDRAM16, s.ram_pointer)));
  }
  if (k.prefix == "rv" && k.place == "tblptr") {
    setup.push_back([&s, bytes, value](cgtest::Machine& m) {
      m.set(s.rom_pointer, 0, 2, s.rom_target);
      m.rom_set(s.rom_target, bytes, value);
    });
    return node(indirection(I_IND8ROM16, width), node(I_IND16RAM16, id(I_IDRAM16, s.rom_pointer)));
  }
  throw std::runtime_error("no tree for leaf kind " + name);
}

// Nonterminal leaves of a pattern in left-to-right order.
void collect_leaves(const Pat& p, std::vector<std::string>& out) {
  if (p.kids.empty()) {
    if (p.name.rfind("I_", 0) != 0) out.push_back(p.name);
    return;
  }
  for (const Pat& k : p.kids) collect_leaves(k, out);
}

// The tree of one operand position of the compare and the value it holds
// (the compare-width value after any widening inside the pattern).
pcodell_t* operand(const Pat& p, int width, int side, uint32_t value, Setup& setup) {
  // The inner operand is a byte whatever the compare's width. For I_C8TO16S a value 0xff80 is
  // stored as 0x80, and the widening in the code brings back 0xff80; samples hands out only values
  // that survive this.
  if (p.name == "I_C8TO16U" || p.name == "I_C8TO16S" || p.name == "I_C8TO24S" || p.name == "I_C8TO32S")
    return node(opcode_named(p.name), operand(p.kids[0], 8, side, value & 0xffu, setup));
  if (p.name == "I_cop16") {
    // Only the masking form is meant: the value is x, the mask the constant.
    throw std::runtime_error("masked operand handled by the caller");
  }
  return leaf(p.name, width, side, value, setup);
}

// The values an operand position is tried with.
std::vector<uint32_t> samples(const Pat& p, int width) {
  // The lists take both ends of the range, the sign change and borders between bytes, where a lost
  // borrow or a skipped byte would show: 0x00ff and 0x0100, 0x7fff and 0x8000.
  static const std::vector<uint32_t> v8 = {0x00, 0x01, 0x7f, 0x80, 0xff, 0x5a, 0xa5};
  static const std::vector<uint32_t> v16 = {0x0000, 0x0001, 0x00ff, 0x0100, 0x7fff,
                                            0x8000, 0xffff, 0x1234, 0x12ff};
  static const std::vector<uint32_t> v24 = {0x000000, 0x000001, 0x00ffff, 0x010000, 0x7fffff,
                                            0x800000, 0xffffff, 0x123456, 0x1234ff};
  static const std::vector<uint32_t> v32 = {0x00000000, 0x00000001, 0x0000ffff, 0x00010000, 0x7fffffff,
                                            0x80000000, 0xffffffff, 0x12345678, 0x123456ff};
  std::vector<uint32_t> bytes = v8;
  if (p.name == "I_C8TO16U" || p.name == "wregZE") return bytes;
  if (p.name == "I_C8TO16S" || p.name == "I_C8TO24S" || p.name == "I_C8TO32S") {
    std::vector<uint32_t> out;
    for (uint32_t b : bytes) out.push_back(static_cast<uint32_t>(as_signed(b, 8)) & mask(width));
    return out;
  }
  if (p.name == "wregC") return {0x000, 0x001, 0x0ff, 0x100, 0x101, 0x1fe};
  if (p.name == "wreg") return bytes;
  return width == 8 ? v8 : width == 16 ? v16 : width == 24 ? v24 : v32;
}

// The constant values a bare constant of the rule may take: the rule's
// condition limits them.
std::vector<uint32_t> bare_constants(int rule, const Question& q) {
  if (rule == 1777) return {0x0000, 0x0001, 0x00ff, 0x0100, 0x8000, 0xffff, 0x1234};
  // A value outside the rule's condition could end in an internal error, as the rule is forced
  // whether its condition holds or not.
  if (q.what == "LT" || q.what == "GT") return {0};
  if (q.what == "EQ" && q.width == 8) return {1};
  if (rule == 1893 || rule == 1943) return {0xffff};
  if (q.what == "EQ") return {0x0000, 0x0012, 0x3400, 0x1234, 0xffff};
  return {};
}

// The local index of `rule` among the rules of nonterminal nt.
unsigned local_index(int nt, int rule) {
  // A node's state stores rules by an index that starts at 1 for each nonterminal. An empty state
  // is given one index after another and _rule translates it back; 0 means the nonterminal has no
  // more rules.
  brg_state probe{};
  for (unsigned i = 1; i < 0xffff; ++i) {
    probe.rule[nt] = static_cast<uint16_t>(i);
    const int r = genzu::_rule(&probe, nt);
    if (r == rule) return i;
    if (r == 0) break;
  }
  throw std::runtime_error("rule not among its nonterminal's rules");
}

int nonterminal_named(const std::string& name) {
  for (int nt = 1; nt <= genzu::brg_nonterminal_count; ++nt)
    if (name == genzu::_ntname[nt]) return nt;
  throw std::runtime_error("no nonterminal " + name);
}

bool derivable(pcodell_t* p, const std::string& kind) {
  return p->state != nullptr && p->state->cost[nonterminal_named(kind)] < BRG_NOT_DERIVABLE;
}

}  // namespace

// The shape is op(c, LEFT(CONDSEP(a, RIGHT(else label, b)), end label)), which read from left to
// right is the order of the code: condition, first arm, else label, second arm, end label. Both
// labels are stored in the separator as well as in the top node.
pcodell_t* conditional(int op, pcodell_t* c, pcodell_t* a, pcodell_t* b, symbol_t* else_label,
                       symbol_t* end_label) {
  pcodell_t* else_node = node(I_LABEL);
  else_node->data.label.sym = else_label;
  pcodell_t* end_node = node(I_LABEL);
  end_node->data.label.sym = end_label;
  pcodell_t* sep = node(I_CONDSEP, a, node(I_RIGHT, else_node, b));
  sep->data.cond.else_label = else_label;
  sep->data.cond.end_label = end_label;
  pcodell_t* cond = node(op, c, node(I_LEFT, sep, end_node));
  cond->data.cond.else_label = else_label;
  cond->data.cond.end_label = end_label;
  return cond;
}

// The tree has to be labelled first, since its state is written in place. The costs stay as they
// were, and rule must belong to nt, or local_index throws.
void force_rule(pcodell_t* p, int nt, int rule) {
  p->state->rule[nt] = static_cast<uint16_t>(local_index(nt, rule));
}

std::vector<std::string> code_text(const ocode* list) {
  std::vector<std::string> lines = seltest::text(list);
  std::size_t line = 0;
  for (const ocode* n = list; n != nullptr && line < lines.size(); n = n->next) {
    // The second word of a two-word instruction such as MOVFF shares the line of the first, so the
    // node is passed without moving to the next line. Without this the branch names below would
    // land on wrong lines.
    if (n->type == OC_INST && n->data.inst.ins->opcode == WORD2 && line > 0) continue;
    if ((n->type == OC_BN || n->type == OC_BNN) && lines[line].rfind("B?", 0) == 0)
      lines[line].replace(0, 2, n->type == OC_BN ? "BN" : "BNN");
    ++line;
  }
  return lines;
}

// Gives, per run, 1 for a jump to target, 0 for falling through and -1 for another exit. It
// appends to the list and frees it at the end, so the caller must not use code afterwards.
std::vector<Exits> run_resolved(ocode* code, symbol_t* target, int pad, int runs,
                                const std::function<void(int, cgtest::Machine&)>& prepare,
                                const std::function<void(int, cgtest::Machine&)>& check) {
  // Both exits leave the list through a GOTO to a symbol outside it.
  static symbol_t* const taken_exit = seltest::label("taken_exit");
  static symbol_t* const fell_exit = seltest::label("fell_exit");
  code = objAppend(code, objInst(izu_GOTO(fell_exit, 0), 1, "t.c"));
  code = objAppend(code, objInst(izu_GOTO2(fell_exit, 0), 1, "t.c"));
  // A negative pad leaves the target out of the list: out of every short
  // branch's reach.
  if (pad >= 0) {
    // A conditional branch reaches about 128 words and BRA about 1024, so 150 NOPs put the target
    // out of the first one's reach but within the second's.
    for (int i = 0; i < pad; ++i) code = objAppend(code, objInst(izu_NOP(), 1, "t.c"));
    code = objAppend(code, objLabel(target, 1, "t.c"));
    code = objAppend(code, objInst(izu_GOTO(taken_exit, 0), 1, "t.c"));
    code = objAppend(code, objInst(izu_GOTO2(taken_exit, 0), 1, "t.c"));
  }
  // With no label in the list the jump leaves through target itself, so that is the symbol the
  // machine stops on.
  const symbol_t* at_target = pad >= 0 ? taken_exit : target;
  auto run = [&](int i) {
    cgtest::Machine m;
    prepare(i, m);
    m.run(code);
    check(i, m);
    return m.exit_symbol == at_target ? 1 : m.exit_symbol == fell_exit ? 0 : -1;
  };
  std::vector<Exits> exits(static_cast<size_t>(runs));
  // The raw runs come first, because the two calls below change the list itself.
  for (int i = 0; i < runs; ++i) exits[i].raw = run(i);
  s_convert_literal_branches(code);
  s_resolve_branches(code);
  for (int i = 0; i < runs; ++i) exits[i].resolved = run(i);
  // target is used again for the next list, so its tie to the label node is cut before that node
  // is freed.
  if (pad >= 0) sym_set_label_ocode(target, nullptr);
  objFree(code);
  return exits;
}

// rfind with position 0 is a test for a prefix. A skip for another kind fails the test in
// expect_rules_compute.
bool may_be_underivable(const std::string& kind) {
  return kind.rfind("marg", 0) == 0 || kind == "wregC" || kind == "s32ram8";
}

RuleRun run_rule(int rule) {
  RuleRun result;
  const char* text = genzu::_string[rule];
  if (text == nullptr) throw std::runtime_error("no rule " + std::to_string(rule));
  const char* colon = std::strchr(text, ':');
  const std::string lhs(text, colon);
  const char* s = colon + 2;
  const Pat pattern = parse(s);
  const Question q = question_of(pattern.name);
  const int lhs_nt = nonterminal_named(lhs);
  const int if_rule = lhs == "bcarry" ? 1476 : lhs == "bncarry" ? 1477 : lhs == "bzero" ? 1478 : 1479;
  symbol_t* target = seltest::label("target");

  // The operand positions and, for a masked test, the mask.
  const bool masked = q.what == "TST" && pattern.kids[0].name == "I_cop16";
  std::vector<Pat> positions;
  if (masked) positions = pattern.kids[0].kids;
  else positions = pattern.kids;
  std::vector<std::vector<uint32_t>> values;
  for (const Pat& p : positions) {
    if (p.name.rfind("I_CNST", 0) == 0) {
      if (masked) {
        // The first rule of each pair needs a mask whose high byte is 0,
        // the second one whose low byte is 0.
        values.push_back(rule % 2 == 0 ? std::vector<uint32_t>{0x0000, 0x0001, 0x0080, 0x00f0}
                                       : std::vector<uint32_t>{0x0100, 0x8000, 0x0f00});
      } else {
        values.push_back(bare_constants(rule, q));
      }
    } else {
      values.push_back(samples(p, q.width));
    }
  }

  std::vector<std::size_t> at(values.size(), 0);
  for (bool more = true; more;) {
    Setup setup;
    std::vector<uint32_t> chosen;
    std::vector<pcodell_t*> trees;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      chosen.push_back(values[i][at[i]]);
      trees.push_back(operand(positions[i], q.width, static_cast<int>(i), chosen.back(), setup));
    }
    pcodell_t* compare;
    uint32_t a = chosen[0];
    uint32_t b = chosen.size() > 1 ? chosen[1] : 0;
    if (masked) {
      pcodell_t* op = node(I_cop16, trees[0], trees[1]);
      op->data.expr.cop = B_AND;
      compare = node(opcode_named(pattern.name), op);
      // The zero test sees the masked value: 0x1234 with mask 0x00f0 leaves 0x0030, so the jump is
      // expected; 0x12ff with 0x0100 leaves 0, so it is not.
      a = chosen[0] & chosen[1];
    } else {
      compare = node(opcode_named(pattern.name), trees[0], trees.size() > 1 ? trees[1] : nullptr);
    }
    pcodell_t* root = node(I_IF, compare);
    root->data.jmp.label = target;
    genzu::_label(root);

    std::vector<std::string> leaves;
    collect_leaves(pattern, leaves);
    std::string missing;
    // Leaf nodes in pattern order: walk the pattern against the tree.
    std::function<void(const Pat&, pcodell_t*)> check = [&](const Pat& p, pcodell_t* t) {
      if (p.kids.empty()) {
        if (p.name.rfind("I_", 0) != 0 && !derivable(t, p.name) && missing.empty()) missing = p.name;
        return;
      }
      check(p.kids[0], t->left);
      if (p.kids.size() > 1) check(p.kids[1], t->right);
    };
    check(pattern, compare);
    if (!missing.empty()) {
      result.skipped = true;
      result.skip_reason = missing;
      pcodellFreeTree(root);
      return result;
    }
    // Both levels are forced: the compare to the rule under test, the statement to the branch that
    // asks for its left-hand side. With the second left to the labeller, it could ask for another
    // nonterminal and pass the rule by.
    compare->state->rule[lhs_nt] = static_cast<uint16_t>(local_index(lhs_nt, rule));
    root->state->rule[genzu::stmt_NT] = static_cast<uint16_t>(local_index(genzu::stmt_NT, if_rule));
    s_attrib_stack_tos = s_attrib_stack;
    sReduce(root, genzu::stmt_NT);
    ocode* code = s_attrib_stack[0].ilist;

    const bool expected = holds(q, a, b);
    ++result.cases;
    bool kept = true;
    auto prepare = [&](int, cgtest::Machine& m) {
      m.set_fsr(2, kFramePointer);
      m.set_fsr(1, kStackPointer);
      for (auto& f : setup.before) f(m);
    };
    auto check_after = [&](int, cgtest::Machine& m) {
      bool ok = m.fsr(1) == kStackPointer && m.fsr(2) == kFramePointer;
      for (auto& f : setup.after) ok = f(m) && ok;
      kept = kept && ok;
    };
    // The branch forms the resolution chooses depend on the distance: the
    // cases take turns at a near, a middle and a far target.
    static const int kPads[] = {0, 150, -1};
    const Exits exits = run_resolved(code, target, kPads[result.cases % 3], 1, prepare, check_after)[0];
    code = nullptr;
    // -1 equals neither answer, so a run that goes astray fails whichever result was expected.
    if (exits.raw != expected || exits.resolved != expected || !kept) {
      std::string line = "rule " + std::to_string(rule) + " " + text + ":";
      for (uint32_t v : chosen) line += " " + std::to_string(v);
      line += exits.raw == 1 ? " branched" : exits.raw == 0 ? " fell through" : " went astray";
      if (exits.resolved != exits.raw)
        line += exits.resolved == 1 ? ", branched once resolved"
                                    : exits.resolved == 0 ? ", fell through once resolved" : ", went astray once resolved";
      if (!kept) line += ", and an operand, FSR1 or FSR2 changed";
      result.failures.push_back(line);
    }
    pcodellFreeTree(root);

    more = false;
    // Counts like an odometer with the first position turning fastest: two positions of 9 values
    // give 81 cases. When all positions have wrapped to 0, more stays false and the loop ends.
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (++at[i] < values[i].size()) {
        more = true;
        break;
      }
      at[i] = 0;
    }
  }
  return result;
}

void expect_rules_compute(int first, int last, const std::vector<int>& skipped) {
  int ran = 0;
  std::vector<int> passed_over;
  std::string reasons;
  for (int rule = first; rule <= last; ++rule) {
    if (genzu::_string[rule] == nullptr) continue;
    RuleRun run = run_rule(rule);
    if (run.skipped) {
      EXPECT_TRUE(may_be_underivable(run.skip_reason))
          << "rule " << rule << " " << genzu::_string[rule] << ": no tree derives " << run.skip_reason;
      passed_over.push_back(rule);
      reasons +=
          "\n  rule " + std::to_string(rule) + " " + genzu::_string[rule] + ": no tree derives " + run.skip_reason;
      continue;
    }
    ++ran;
    EXPECT_GT(run.cases, 0) << "rule " << rule;
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
  }
  // The rules passed over are named by the test: a rule that starts being
  // passed over, or one that has become derivable, shows here.
  EXPECT_EQ(passed_over, skipped) << "rules passed over in " << first << ".." << last << ":" << reasons;
  // Catches a range with wrong numbers, in which no rule ran and so no case could fail.
  EXPECT_GT(ran, 0);
}

}  // namespace comparetest
