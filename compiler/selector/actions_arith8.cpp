// Actions of the 8-bit operators (genzu-arithmetic8): add, and, or, xor,
// subtraction, multiplication, division and remainder by constants, and the
// increments and decrements of a byte reached through a pointer. Every
// instruction carries the operator node's source line and file.

#include "compiler/selector/actions_arith8.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/selector/selector.h"

namespace genzu {

namespace {

const char* const kGrammar = "genzu-arithmetic8";

// The register operand of a byte kind: its location, INDF0, or TABLAT
// (read with TBLRD first). Stack slots take the indexed forms instead.
Loc operand_of(const attrib_frame& f, a8::place place) {
  switch (place) {
    case a8::FSR0: return {INDF0sym, 0};
    case a8::TBLPTR: return {TABLATsym, 0};
    default: return loc_of(f);
  }
}

// What has to come before an instruction on the operand: the bank of a
// banked variable, the table read of a program-memory byte.
void reach(Code& c, const attrib_frame& f, a8::place place) {
  if (place == a8::RAM16) c.add(ozuBanksel(f.loc_sym, f.loc_offset, c.line(), c.file()));
  if (place == a8::TBLPTR) c << izu_TBLRD();
}

// opcode operand,d (d: 0 W, 1 the operand).
inst* on_operand(int opcode, const attrib_frame& f, a8::place place, int d) {
  if (place == a8::STACK) return izu_opWF_idx(opcode, slot(f.loc_offset), d);
  const Loc o = operand_of(f, place);
  return izu_opWF(opcode, o.sym, o.off, d);
}

void rotate_w(Code& c, int opcode, int times) {
  for (int i = 0; i < times; ++i) c << izu_opWF(opcode, WREGsym, 0, 1);
}

// Operations of a chain below which the chain is computed before a
// computed right operand: statements of up to seven operands keep the
// right-operand-first order, and at most this many right operands wait
// while the start of a longer chain is computed.
constexpr int kChainFirst = 6;

bool s_w_operation(const pcodell_t* p) {
  switch (p->opcode) {
    case I_cop8:
    case I_SUB8:
    case I_MUL8S:
    case I_MUL8U:
    case I_SHL8:
    case I_SHR8: return true;
    default: return false;
  }
}

// An operation of two operands: of any width, a compare, && or ||, or the
// comma (I_RIGHT: the left operand's value is dropped).
bool s_binary_operation(const pcodell_t* p) {
  const int op = p->opcode;
  return (op >= I_cop8 && op <= I_ADDF) || (op >= I_SUB8 && op <= I_DIVF) || (op >= I_SHR8 && op <= I_SHR32) ||
         (op >= I_SHL8 && op <= I_SHL32) || (op >= I_EQ8 && op <= I_LTF) || op == I_LOR || op == I_LAND ||
         op == I_RIGHT;
}

// An operation of one operand, which a chain passes through: a conversion,
// a test against 0 and ! (of !=), or ~.
bool s_unary_operation(const pcodell_t* p) {
  const int op = p->opcode;
  return (op >= I_C8TO16S && op <= I_C32TO24) || (op >= I_TST8 && op <= I_TSTF) || op == I_LNOT ||
         (op >= I_COM8 && op <= I_COM32);
}

}  // namespace

bool long_chain_below(const pcodell_t* p) {
  int found = 0;
  for (const pcodell_t* left = p->left; left != nullptr && found < kChainFirst; left = left->left) {
    if (s_unary_operation(left)) continue;
    if (!s_binary_operation(left)) return false;
    ++found;
  }
  return found == kChainFirst;
}

bool long_w_chain(const pcodell_t* p) { return s_w_operation(p) && long_chain_below(p); }

void w_operands(Code& c, const pcodell_t* p, int w_kid, ocode* w_code, ocode* other_code) {
  if (w_kid != 0 || other_code == nullptr || !long_w_chain(p)) {
    c.add(other_code);
    c.add(w_code);
    return;
  }
  c.add(w_code);
  keep_across(c, WREGsym, 1, other_code);
}

void keep_across(Code& c, symbol_t* held, int n, ocode* code) { keep_across(c, held, 0, n, code); }

void keep_across(Code& c, symbol_t* held, int32_t offset, int n, ocode* code) {
  attrib_frame waiting{};
  sAllocTempStorage(&waiting, n);
  const auto bytes = static_cast<uint32_t>(n);
  c.add(ozuMovFFX(bytes, held, offset, waiting.loc_sym, waiting.loc_offset, c.line(), c.file()));
  c.add(code);
  c.add(ozuMovFFX(bytes, waiting.loc_sym, waiting.loc_offset, held, offset, c.line(), c.file()));
}

namespace {

// Where the left operand of the running rule stays once its code has run,
// by the nonterminal of the rule's first leaf: W (wreg, wregZE), registers
// its n bytes are read from (s8ram8 to s32ram8: the product, the math
// library's registers, TABLAT), behind FSR0 (rv..fsr0: the pointer is
// kept), a place in memory (a variable, a temporary, a stack slot), or
// somewhere else (behind TBLPTR, on the software stack, the carry) that is
// not kept.
enum class Held { Elsewhere, Memory, W, Registers, Fsr0 };

Held s_left_held(int& bytes) {
  const auto* p = static_cast<const pcodell_t*>(s_action_node);
  const auto* leaf = static_cast<const pcodell_t*>(s_action_leaf_nodes[0]);
  if (p == nullptr || leaf == nullptr || s_action_rule <= 0 || s_action_rule > selector_tables().rule_max)
    return Held::Elsewhere;
  // The first leaf must be the left operand (or what a conversion of it
  // takes), not a right operand of a pattern whose left one is fixed.
  const pcodell_t* q = p->left;
  while (q != nullptr && q != leaf && s_unary_operation(q)) q = q->left;
  if (q != leaf) return Held::Elsewhere;
  const char* text = selector_tables().strings[s_action_rule];
  if (text == nullptr) return Held::Elsewhere;
  std::string_view rule(text);
  const std::size_t colon = rule.find(':');
  if (colon == std::string_view::npos) return Held::Elsewhere;
  rule.remove_prefix(colon + 1);
  // The first name of the pattern that is no operator is the first leaf.
  std::string_view name;
  while (!rule.empty()) {
    const std::size_t end = rule.find_first_of("(), ");
    const std::string_view token = rule.substr(0, end);
    if (!token.empty() && token.substr(0, 2) != "I_") {
      name = token;
      break;
    }
    if (end == std::string_view::npos) break;
    rule.remove_prefix(end + 1);
  }
  if (name == "wreg" || name == "wregZE") {
    bytes = 1;
    return Held::W;
  }
  auto ends_with = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  if (name.size() > 5 && name[0] == 's' && ends_with("ram8")) {
    const int bits = std::atoi(std::string(name.substr(1)).c_str());
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Held::Elsewhere;
    bytes = bits / 8;
    return Held::Registers;
  }
  if (name.substr(0, 2) == "rv" && ends_with("fsr0")) return Held::Fsr0;
  if ((name[0] == 'v' || name.substr(0, 2) == "rv" || name.substr(0, 3) == "tmp") &&
      (ends_with("ram8") || ends_with("ram16") || ends_with("stk_i")))
    return Held::Memory;
  return Held::Elsewhere;
}

}  // namespace

void join_right_first(Code& c) {
  const auto* p = static_cast<const pcodell_t*>(s_action_node);
  int bytes = 0;
  const Held held = p != nullptr && long_chain_below(p) ? s_left_held(bytes) : Held::Elsewhere;
  switch (held) {
    case Held::Elsewhere:
      c.add(kid(1).ilist);
      c.add(kid(0).ilist);
      return;
    case Held::Memory:
      c.add(kid(0).ilist);
      c.add(kid(1).ilist);
      return;
    case Held::W:
      c.add(kid(0).ilist);
      keep_across(c, WREGsym, 1, kid(1).ilist);
      return;
    case Held::Registers:
      c.add(kid(0).ilist);
      keep_across(c, kid(0).loc_sym, kid(0).loc_offset, bytes, kid(1).ilist);
      return;
    case Held::Fsr0:
      c.add(kid(0).ilist);
      keep_across(c, FSR0Lsym, 0, 2, kid(1).ilist);
      return;
  }
}

void w_operands(Code& c, const pcodell_t* p, int w_kid) {
  w_operands(c, p, w_kid, kid(w_kid).ilist, kid(1 - w_kid).ilist);
}

// --- add, and, or, xor ---------------------------------------------------------

void cop8_with_w(pcodell_t* p, a8::place operand, int w_kid) {
  const attrib_frame& o = kid(1 - w_kid);
  const int cop = p->data.expr.cop;
  Code c(p);
  w_operands(c, p, w_kid);
  switch (operand) {
    case a8::LITERAL: c.add(ozucopLW(cop, o.ICNST & 0xff, c.line(), c.file())); break;
    case a8::STACK: c.add(ozucopWF_idx(cop, slot(o.loc_offset), 0, c.line(), c.file())); break;
    default:
      reach(c, o, operand);
      c.add(ozucopWF(cop, o.loc_sym, o.loc_offset, 0, operand == a8::RAM16 ? 1 : 0, c.line(), c.file()));
      break;
  }
  own().ilist = c.list();
}

void byte_constant_result(pcodell_t*, int32_t value) {
  own().ilist = kid(0).ilist;
  own().ICNST = value;
}

void byte_identity(pcodell_t*, a8::place operand) {
  const attrib_frame& k = kid(0);
  own().ilist = k.ilist;
  switch (operand) {
    case a8::RAM8:
    case a8::RAM16:
    case a8::IN_W:
      own().loc_sym = k.loc_sym;
      own().loc_offset = k.loc_offset;
      break;
    case a8::STACK: own().loc_offset = k.loc_offset; break;
    default: break;
  }
}

void byte_single(pcodell_t* p, int opcode, a8::place operand) {
  const attrib_frame& k = kid(0);
  Code c(p);
  c.add(k.ilist);
  reach(c, k, operand);
  c << on_operand(opcode, k, operand, 0);
  own().ilist = c.list();
}

// --- subtraction -----------------------------------------------------------------

void sub8_w_from_operand(pcodell_t* p, a8::place operand) {
  const attrib_frame& o = kid(0);
  Code c(p);
  c.add(o.ilist);
  c.add(kid(1).ilist);
  reach(c, o, operand);
  c << on_operand(SUBWF, o, operand, 0);
  own().ilist = c.list();
}

void sub8_operand_from_w(pcodell_t* p, a8::place operand) {
  const attrib_frame& o = kid(1);
  Code c(p);
  w_operands(c, p, 0);
  reach(c, o, operand);
  // With the carry set SUBFWB takes no borrow: W - operand.
  c << izu_BSF(STATUSsym, 0, 0);
  c << on_operand(SUBFWB, o, operand, 0);
  own().ilist = c.list();
}

void sub8_constant_from_w(pcodell_t* p) {
  Code c(p);
  c.add(kid(1).ilist);
  c.add(kid(0).ilist);
  c << izu_ADDLW(static_cast<int32_t>((0x100u - (static_cast<uint32_t>(kid(1).ICNST) & 0xffu)) & 0xffu));
  own().ilist = c.list();
}

void sub8_from_all_ones(pcodell_t* p, a8::place operand, int checked) {
  if (checked && a8::left8(p) != 0xff) rule_assert("LEFT_CHILD(p)->data.expr.cnst.value.value.int8 == 0xff", kGrammar);
  // 0xff - x is -(x + 1).
  byte_single(p, INCF, operand);
  Code c(p);
  c.add(own().ilist);
  c << izu_NEGF(WREGsym, 0);
  own().ilist = c.list();
}

// --- increments and decrements ----------------------------------------------------

bool volatile_target(const pcodell_t* p) {
  if (p == nullptr) return false;
  if (p->type != nullptr && p->type->is_volatile) return true;
  if (p->left == nullptr) return false;
  if (is_volatile_access(p->left)) return true;
  const pcodell_t* a = p->left->left;
  if (a == nullptr || (a->opcode != I_IDRAM8 && a->opcode != I_IDRAM16)) return false;
  const symbol_t* sym = a->data.expr.var.sym;
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr && sym->data.var.type->is_volatile;
}

void step8(pcodell_t* p, a8::place object, int opcode, a8::step_result result) {
  const attrib_frame& k = kid(0);
  Code c(p);
  c.add(k.ilist);
  reach(c, k, object);
  if ((result == a8::OLD_VALUE_IN_W || result == a8::NEW_VALUE_IN_W) && object != a8::TBLPTR &&
      volatile_target(p)) {
    // A volatile byte is read once into W and written once: W is stepped
    // and stored, and the old value stepped back into W where it is the
    // value. ADDLW leaves the flags of W, which nothing tests here.
    const int32_t step = opcode == INCF ? 1 : 0xff;
    c << on_operand(MOVF, k, object, 0) << izu_ADDLW(step);
    if (object == a8::STACK)
      c << izu_MOVWF_idx(slot(k.loc_offset));
    else {
      const Loc o = operand_of(k, object);
      c << izu_MOVWF(o.sym, o.off);
    }
    if (result == a8::OLD_VALUE_IN_W) c << izu_ADDLW(0x100 - step);
    own().ilist = c.list();
    return;
  }
  if (result == a8::NEW_VALUE_IN_W) {
    // Not volatile: the new value is stepped in place, then read into W.
    c << on_operand(opcode, k, object, 1);
    if (object == a8::TBLPTR) c << izu_TBLWT();
    c << on_operand(MOVF, k, object, 0);
    own().ilist = c.list();
    return;
  }
  if (result == a8::OLD_VALUE_IN_W) c << on_operand(MOVF, k, object, 0);
  c << on_operand(opcode, k, object, 1);
  if (object == a8::TBLPTR) c << izu_TBLWT();
  own().ilist = c.list();
  if (result != a8::NEW_VALUE) return;
  if (object == a8::RAM8 || object == a8::RAM16) own().loc_sym = k.loc_sym;
  if (object == a8::RAM8 || object == a8::RAM16 || object == a8::STACK) own().loc_offset = k.loc_offset;
}

// --- multiplication ------------------------------------------------------------------

void mul8_hardware(pcodell_t* p, a8::place operand, int w_kid) {
  const attrib_frame& o = kid(1 - w_kid);
  Code c(p);
  w_operands(c, p, w_kid);
  switch (operand) {
    case a8::LITERAL: c << izu_MULLW(o.ICNST & 0xff); break;
    case a8::STACK: c << izu_MULWF_idx(slot(o.loc_offset)); break;
    default:
      reach(c, o, operand);
      c << izu_MULWF(o.loc_sym, o.loc_offset);
      break;
  }
  own().ilist = c.list();
}

void mul8_negated_into(pcodell_t* p, int banked) {
  const attrib_frame& s = kid(0);
  const Loc d = loc_of(own());
  Code c(p);
  c.add(s.ilist);
  c.add(ozuMovFFX(1, s.loc_sym, s.loc_offset, d.sym, d.off, c.line(), c.file()));
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_NEGF(d.sym, d.off);
  own().ilist = c.list();
}

void mul8_w_by_power(pcodell_t* p, int n, int negate) {
  Code c(p);
  c.add(kid(0).ilist);
  // The bits that the rotation would carry round are cleared first.
  c << izu_ANDLW(static_cast<int32_t>(0xffu >> n));
  switch (n) {
    case 4: rotate_w(c, SWAPF, 1); break;
    case 5:
      rotate_w(c, SWAPF, 1);
      rotate_w(c, RLNCF, 1);
      break;
    case 6: rotate_w(c, RRNCF, 2); break;
    case 7: rotate_w(c, RRNCF, 1); break;
    default: rotate_w(c, RLNCF, n); break;
  }
  if (negate) c << izu_NEGF(WREGsym, 0);
  own().ilist = c.list();
}

void mul8_w_by_small(pcodell_t* p, unsigned value, int constant_on_left) {
  const unsigned c8 = constant_on_left ? a8::left8(p) : K8(p);
  if (c8 != value) {
    static const char* const kRight[] = {"RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 0",
                                         "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 2",
                                         "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 4"};
    static const char* const kLeft[] = {"LEFT_CHILD(p)->data.expr.cnst.value.value.int8 == 0",
                                        "LEFT_CHILD(p)->data.expr.cnst.value.value.int8 == 2",
                                        "LEFT_CHILD(p)->data.expr.cnst.value.value.int8 == 4"};
    const int which = value == 0 ? 0 : value == 2 ? 1 : 2;
    rule_assert(constant_on_left ? kLeft[which] : kRight[which], kGrammar);
  }
  Code c(p);
  c.add(kid(0).ilist);
  if (value == 0) {
    c << izu_CLRF(WREGsym, 0);
  } else {
    for (unsigned v = value; v > 1; v >>= 1) c << izu_opWF(ADDWF, WREGsym, 0, 0);
  }
  own().ilist = c.list();
}

// --- division and remainder -------------------------------------------------------------

void w_negated(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_NEGF(WREGsym, 0);
  own().ilist = c.list();
}

void div8u_w_by_power(pcodell_t* p, int n) {
  Code c(p);
  c.add(kid(0).ilist);
  // The bits that the rotation would carry round are cleared first.
  c << izu_ANDLW(static_cast<int32_t>((0xffu << n) & 0xffu));
  switch (n) {
    case 4: rotate_w(c, SWAPF, 1); break;
    case 5:
      rotate_w(c, SWAPF, 1);
      rotate_w(c, RRNCF, 1);
      break;
    case 6: rotate_w(c, RLNCF, 2); break;
    case 7: rotate_w(c, RLNCF, 1); break;
    default: rotate_w(c, RRNCF, n); break;
  }
  own().ilist = c.list();
}

void byte_zero_result(pcodell_t*) {
  own().ilist = kid(0).ilist;
  own().ICNST = 0;
}

void w_zero_after_read(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_ANDLW(0);
  own().ilist = c.list();
}

void mod8u_w_by_power(pcodell_t* p) {
  const int n = a8::one_set_bit(K8(p));
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_ANDLW(n > 0 ? static_cast<int32_t>(0xffu >> (8 - n)) : 0);
  own().ilist = c.list();
}

}  // namespace genzu
