// Actions of the statement rules, sequencing, constants, changes of place,
// constants into places and width conversions (genzu-main), and the frame
// moves that every topic shares.

#include <algorithm>
#include <bit>
#include <vector>

#include "compiler/front/const.h"
#include "compiler/front/float.h"
#include "compiler/front/runstate.h"
#include "compiler/selector/actions.h"
#include "compiler/selector/selector.h"

namespace genzu {

void rule_assert(const char* expression, const char* grammar_file) { _assert(expression, grammar_file, 0); }

// --- shared frame moves -----------------------------------------------------

void copy_kid(pcodell_t*) { own() = kid(0); }

void kid_list(pcodell_t*) { own().ilist = kid(0).ilist; }

void empty_list(pcodell_t*) { own().ilist = nullptr; }

void join_kids(pcodell_t*) { own().ilist = objAppend(kid(0).ilist, kid(1).ilist); }

void pass_location(pcodell_t*) {
  kid(0).loc_sym = own().loc_sym;
  kid(0).loc_offset = own().loc_offset;
}

namespace {
// The value nodes marked for the running statement (few: one per
// assignment into a volatile object).
std::vector<const pcodell_t*>& volatile_destinations() {
  static std::vector<const pcodell_t*> nodes;
  return nodes;
}
}  // namespace

void mark_volatile_destination(const pcodell_t* p) {
  // A widening hands its place on to the value it widens (a sign
  // extension of a sign extension, `(unsigned int)c` into a long): each of
  // them writes into the volatile object, so each must know it.
  for (; p != nullptr; p = p->left) {
    if (!volatile_destination(p)) volatile_destinations().push_back(p);
    if (p->opcode < I_C8TO16S || p->opcode > I_C24TO32U) break;
  }
}

bool volatile_destination(const pcodell_t* p) {
  const auto& nodes = volatile_destinations();
  return std::find(nodes.begin(), nodes.end(), p) != nodes.end();
}

void clear_volatile_destinations() { volatile_destinations().clear(); }

void pass_location_unless_volatile(pcodell_t* p, int n) {
  if (volatile_destination(p))
    sAllocTempStorage(&kid(0), n);
  else
    pass_location(p);
}

void pass_sized_location(pcodell_t* p) {
  pass_location(p);
  kid(0).size = own().size;
}

void new_temporary(pcodell_t*, int n) { sAllocTempStorage(&kid(0), n); }

// --- statements -------------------------------------------------------------

void begin_function(pcodell_t* p) { own().ilist = objBeginFunct(p->data.func.sym, p->line, p->file); }

void end_function(pcodell_t* p) { own().ilist = objEndFunct(p->data.func.sym, p->line, p->file); }

void inline_assembly(pcodell_t* p) { own().ilist = objInlineAssembly(p->data.asm_.stmt); }

void pragma_statement(pcodell_t*) { obj_pragma(); }

void initialize_stack_block(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(ozu_initialize_stack_block_idx(kid(0).loc_offset, p->data.init.data, p->line, p->file));
  own().ilist = c.list();
}

void void_conditional(pcodell_t* p, symbol_branch branch_to_else) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(branch_to_else(p->data.cond.else_label, p->line, p->file));
  c.add(kid(1).ilist);
  c.add(kid(2).ilist);
  own().ilist = c.list();
}

void conditional_separator(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(objBranchSymbol(p->data.cond.end_label, p->line, p->file));
  c.add(kid(1).ilist);
  c.add(kid(2).ilist);
  own().ilist = c.list();
}

void place_label(pcodell_t* p) { own().ilist = objLabel(p->data.label.sym, p->line, p->file); }

namespace {

bool is_volatile_type(const type_t* t) { return t != nullptr && t->is_volatile; }

// The bytes that a plain read of width 8, 16, 24 or 32 bits reads; 0 for
// any other node.
int read_width(const pcodell_t* p) {
  switch (p->opcode) {
    case I_IND8RAM8: case I_IND8RAM16: return 1;
    case I_IND16RAM8: case I_IND16RAM16: return 2;
    case I_IND24RAM8: case I_IND24RAM16: return 3;
    case I_IND32RAM8: case I_IND32RAM16: return 4;
    default: return 0;
  }
}

bool is_pointer_to_volatile(const type_t* t) {
  return t != nullptr && t->type == POINTER_TYPE && t->next != nullptr && t->next->is_volatile;
}

bool is_indirection(const pcodell_t* p) { return p->opcode >= I_IND8RAM8 && p->opcode <= I_INDXRAM16; }

bool is_member(const pcodell_t* p) { return p->opcode == I_MEMBERRAM8 || p->opcode == I_MEMBERRAM16; }

// The statement is a read of an object in data memory and nothing else.
bool is_plain_read(const pcodell_t* p) { return is_indirection(p) || is_member(p); }

// A named variable in data memory (not on the stack) whose type is volatile.
bool is_volatile_variable(const pcodell_t* p) {
  if (p->opcode != I_IDRAM8 && p->opcode != I_IDRAM16) return false;
  const symbol_t* sym = p->data.expr.var.sym;
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr && sym->data.var.type->is_volatile;
}

const pcodell_t* without_narrowing(const pcodell_t* p) {
  while (p->opcode >= I_C16TO8 && p->opcode <= I_C32TO24 && p->left != nullptr) p = p->left;
  return p;
}

// The operand of a byte operation with a constant that leaves it as it is
// (v & 0xff, v | 0, v ^ 0, either way round), which the operation hands on
// in place; null for any other node.
const pcodell_t* identity_operand(const pcodell_t* p) {
  if (p->opcode != I_cop8 || p->left == nullptr || p->right == nullptr) return nullptr;
  const int cop = p->data.expr.cop;
  if (cop != B_AND && cop != B_OR && cop != B_XOR) return nullptr;
  const unsigned keeps = cop == B_AND ? 0xffu : 0u;
  auto keeping = [&](const pcodell_t* k) {
    return k->opcode == I_CNST8 && (k->data.expr.cnst.value.value.int8() & 0xffu) == keeps;
  };
  if (keeping(p->right)) return p->left;
  if (keeping(p->left)) return p->right;
  return nullptr;
}

// The object whose value a statement drops: a comma's value is its right
// operand's (the left ones are statements of their own), a narrowing
// conversion names the low bytes of its operand in place, and so does an
// operation that leaves its operand as it is.
const pcodell_t* dropped_object(const pcodell_t* p) {
  for (p = without_narrowing(p);;) {
    if (p->opcode == I_RIGHT && p->right != nullptr) {
      p = without_narrowing(p->right);
    } else if (const pcodell_t* operand = identity_operand(p)) {
      p = without_narrowing(operand);
    } else {
      return p;
    }
  }
}

}  // namespace

bool is_volatile_access(const pcodell_t* p) {
  p = without_narrowing(p);
  if (!is_indirection(p) || p->left == nullptr) return false;
  // The value's own type loses its qualifiers where it becomes an rvalue;
  // the address keeps them, and a member those of its structure.
  if (is_volatile_type(p->type) || is_volatile_type(p->rvalue_type) || is_pointer_to_volatile(p->left->type))
    return true;
  const pcodell_t* a = p->left;
  if (is_member(a) && a->left != nullptr) return is_volatile_type(a->left->type) || is_volatile_access(a->left);
  return false;
}

bool is_plain_object_access(const pcodell_t* p) {
  p = without_narrowing(p);
  if (!is_indirection(p) || p->left == nullptr || is_volatile_access(p)) return false;
  const pcodell_t* a = p->left;
  if (a->opcode == I_IDSTK) return true;
  if (a->opcode == I_IDRAM8 || a->opcode == I_IDRAM16) {
    const symbol_t* sym = a->data.expr.var.sym;
    return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr &&
           !is_volatile_variable(a);
  }
  // The target of a pointer read from a plain object: its type says what
  // is behind it, and no member of a structure stands between.
  return is_indirection(a) && a->type != nullptr && a->type->type == POINTER_TYPE && a->type->next != nullptr &&
         !is_pointer_to_volatile(a->type) && is_plain_object_access(a);
}

bool is_hidden_volatile_access(const pcodell_t* p) {
  p = without_narrowing(p);
  if (!is_volatile_access(p)) return false;
  // Down to the object whose member this is: a volatile variable named by
  // the instructions is seen by the optimizer, but for the special-function
  // registers the code generator steps and reads for its own work (PCL,
  // TABLAT, POSTINC0, ...), whose accesses it takes for scratch.
  const pcodell_t* a = p->left;
  while (is_member(a) && a->left != nullptr && is_indirection(a->left) && a->left->left != nullptr)
    a = a->left->left;
  return !is_volatile_variable(a) || gen_is_volatile_register(a->data.expr.var.sym);
}

void pointed_value_statement(pcodell_t* p, int n, int indirect) {
  own() = kid(0);
  const pcodell_t* object = dropped_object(p);
  if (!is_volatile_access(object)) return;
  const attrib_frame& v = kid(0);
  // A scalar that serves as a structure keeps its own width.
  const int width = read_width(object);
  int bytes = width != 0 ? width : n == XSIZE ? static_cast<int>(v.size) : n;
  if (n != XSIZE && n > bytes) bytes = n;
  Code c(p);
  c.add(v.ilist);
  for (int i = 0; i < bytes; ++i) {
    if (indirect == 0) {
      // FSR0 holds the address of the first byte; it is scratch once the
      // statement ends.
      c << izu_opWF(MOVF, i + 1 < bytes ? POSTINC0sym : INDF0sym, 0, 0);
    } else if (indirect == 1) {
      c << izu_opWF_idx(MOVF, slot(v.loc_offset + i), 0);
    } else {
      const int32_t at = v.loc_offset + i;
      if (at == 0) {
        c << izu_opWF(MOVF, INDF2sym, 0, 0);
      } else {
        c << izu_MOVLW(at);
        c << izu_opWF(MOVF, PLUSW2sym, 0, 0);
      }
    }
  }
  own().ilist = c.list();
}

void value_statement(pcodell_t* p, int n, int banked) {
  own() = kid(0);
  const attrib_frame& v = kid(0);
  symbol_t* sym = v.loc_sym;
  // A narrowing conversion still reads the whole object.
  const pcodell_t* object = dropped_object(p);
  if (!is_plain_read(object) || sym == nullptr || sym->type != VARIABLE) return;
  // A cast of the value (to void, to its own type) leaves the node without
  // its qualifiers; the access itself still knows it is volatile.
  if (!is_volatile_type(sym->data.var.type) && !is_volatile_type(object->type) && !is_volatile_access(object)) return;
  // On the device such a read may take a byte from a buffer or clear a
  // flag: every byte of the object is read once, into W, lowest first.
  int bytes = n == XSIZE ? static_cast<int>(v.size) : n;
  if (object != p && read_width(object) > bytes) bytes = read_width(object);
  Code c(p);
  c.add(v.ilist);
  if (banked && !(sym->data.var.type != nullptr && sym->data.var.type->range == NEAR_RANGE))
    c.add(ozuBanksel(sym, v.loc_offset, c.line(), c.file()));
  for (int i = 0; i < bytes; ++i) c << izu_opWF(MOVF, sym, v.loc_offset + i, 0);
  own().ilist = c.list();
}

void sequence(pcodell_t*, unsigned words) {
  const attrib_frame& value = kid(1);
  own().ilist = objAppend(kid(0).ilist, value.ilist);
  if (words & W_LOC) own().loc_sym = value.loc_sym;
  if (words & (W_LOC | W_OFFSET)) own().loc_offset = value.loc_offset;
  if (words & W_SIZE) own().size = value.size;
  if (words & W_ICNST) own().ICNST = value.ICNST;
  if (words & W_GCNST) {
    own().GCNST = value.GCNST;
  }
}

// --- constants --------------------------------------------------------------

void integer_constant(pcodell_t* p) {
  const typed_constant& k = p->data.expr.cnst.value;
  const type_t* t = p->type;
  bool is_signed = t != nullptr && t->type == 0 && t->data.basic.is_signed;
  own().ICNST = is_signed ? get_signed_constant_value(k.type, k.value)
                          : static_cast<int32_t>(get_unsigned_constant_value(k.type, k.value));
  own().ilist = nullptr;
}

void integer_constant_word(pcodell_t* p) {
  own().ICNST = static_cast<int32_t>(p->data.expr.cnst.value.value.int32);
  own().ilist = nullptr;
}

void float_constant(pcodell_t* p) {
  own().GCNST.type = FLOAT_CONST;
  own().GCNST.value = static_cast<int32_t>(p->data.expr.cnst.value.value.int32);
  own().GCNST.sym = nullptr;
  own().GCNST.offset = 0;
  own().ilist = nullptr;
}

void general_from_integer(pcodell_t*) {
  own().ilist = kid(0).ilist;
  own().GCNST.type = GCNST_INTEGER;
  own().GCNST.value = kid(0).ICNST;
  own().GCNST.sym = nullptr;
  own().GCNST.offset = 0;
}

void store_float(pcodell_t* p, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  uint32_t pattern = get_float_representation(p->data.expr.cnst.value.value.fl());
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  for (int i = 0; i < 4; ++i)
    c.add(ozuStoreLiteralF(d.sym, d.off + i, banked, GCNST_INTEGER, static_cast<int32_t>(pattern), nullptr, 0, i,
                           c.line(), c.file()));
  own().ilist = c.list();
}

void load_zero_extended_constant(pcodell_t* p) {
  unsigned value = p->data.expr.cnst.value.value.int16();
  if ((value & 0xff00u) != 0) rule_assert("(p->data.expr.cnst.value.value.int16 & 0xff00) == 0", "genzu-main.brg");
  Code c(p);
  c << izu_MOVLW(static_cast<int32_t>(value));
  own().ilist = c.list();
}

// --- loads into W -------------------------------------------------------------

void load_w_from_ram(pcodell_t* p, int banked) {
  Code c(p);
  Loc s = loc_of(kid(0));
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(s.sym, s.off, c.line(), c.file()));
  c << izu_opWF(MOVF, s.sym, s.off, 0);
  own().ilist = c.list();
}

void load_w_from_stack(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_opWF_idx(MOVF, slot(kid(0).loc_offset), 0);
  own().ilist = c.list();
}

void load_w_through_fsr0(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_opWF(MOVF, INDF0sym, 0, 0);
  own().ilist = c.list();
}

void load_w_through_tblptr(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_TBLRD();
  c << izu_opWF(MOVF, TABLATsym, 0, 0);
  own().ilist = c.list();
}

void load_w_literal(pcodell_t* p) {
  Code c(p);
  const auto& k = kid(0).GCNST;
  c.add(kid(0).ilist);
  c.add(ozuLoadLiteralW(k.type, k.value, k.sym, k.offset, c.line(), c.file()));
  own().ilist = c.list();
}

// --- special registers --------------------------------------------------------

void move_into_register(pcodell_t* p, symbol_t* reg, int n) {
  Code c(p);
  Loc s = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(ozuMovFFX(static_cast<uint32_t>(n), s.sym, s.off, reg, 0, c.line(), c.file()));
  own().ilist = c.list();
  own().loc_sym = reg;
  own().loc_offset = 0;
}

void prod_from_stack(pcodell_t* p) {
  Code c(p);
  int32_t k = kid(0).loc_offset;
  c.add(kid(0).ilist);
  for (int i = 0; i < 2; ++i) c.add(ozuMovSF(slot(k + i), PRODLsym, i, c.line(), c.file()));
  own().ilist = c.list();
}

void prod_from_zero_extended_w(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_MOVWF(PRODLsym, 0);
  c << izu_CLRF(PRODLsym, 1);
  own().ilist = c.list();
}

void name_register(pcodell_t*, symbol_t* reg) {
  own().ilist = kid(0).ilist;
  own().loc_sym = reg;
  own().loc_offset = 0;
}

// --- W into a place given from above ------------------------------------------

void store_w(pcodell_t* p, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_MOVWF(d.sym, d.off);
  own().ilist = c.list();
}

void store_w_carry(pcodell_t* p, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_MOVWF(d.sym, d.off);
  if (volatile_destination(p)) {
    // The high byte of a volatile object is written once, with the carry
    // taken into W (MOVLW leaves the carry).
    c << izu_MOVLW(0) << izu_opWF(ADDWFC, WREGsym, 0, 0) << izu_MOVWF(d.sym, d.off + 1);
  } else {
    c << izu_CLRF(d.sym, d.off + 1);
    c << izu_opWF(RLCF, d.sym, d.off + 1, 1);
  }
  own().ilist = c.list();
}

void store_w_carry_to_stack(pcodell_t* p) {
  Code c(p);
  int32_t k = own().loc_offset;
  c.add(kid(0).ilist);
  c << izu_MOVWF_idx(slot(k));
  if (volatile_destination(p)) {
    c << izu_MOVLW(0) << izu_opWF(ADDWFC, WREGsym, 0, 0) << izu_MOVWF_idx(slot(k + 1));
  } else {
    c << izu_CLRF_idx(slot(k + 1));
    c << izu_opWF_idx(RLCF, slot(k + 1), 1);
  }
  own().ilist = c.list();
}

void store_w_zero_extended(pcodell_t* p, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_MOVWF(d.sym, d.off);
  c << izu_CLRF(d.sym, d.off + 1);
  own().ilist = c.list();
}

void store_w_zero_extended_to_stack(pcodell_t* p) {
  Code c(p);
  int32_t k = own().loc_offset;
  c.add(kid(0).ilist);
  c << izu_MOVWF_idx(slot(k));
  c << izu_CLRF_idx(slot(k + 1));
  own().ilist = c.list();
}

// --- copies into a place given from above -------------------------------------

void copy_ram_to_destination(pcodell_t* p, int n) {
  Code c(p);
  Loc s = loc_of(kid(0));
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  for (int i = 0; i < n; ++i) c.add(ozuMovFFX(1, s.sym, s.off + i, d.sym, d.off + i, c.line(), c.file()));
  own().ilist = c.list();
}

void copy_ram_to_stack(pcodell_t* p, int n, int banked) {
  Code c(p);
  Loc s = loc_of(kid(0));
  int32_t k = own().loc_offset;
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(s.sym, s.off, c.line(), c.file()));
  for (int i = 0; i < n; ++i) {
    c << izu_opWF(MOVF, s.sym, s.off + i, 0);
    c << izu_MOVWF_idx(slot(k + i));
  }
  own().ilist = c.list();
}

void copy_stack_to_destination(pcodell_t* p, int n) {
  Code c(p);
  int32_t k = kid(0).loc_offset;
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  for (int i = 0; i < n; ++i) c.add(ozuMovSF(slot(k + i), d.sym, d.off + i, c.line(), c.file()));
  own().ilist = c.list();
}

void copy_stack_to_stack(pcodell_t* p, int n) {
  Code c(p);
  int32_t from = kid(0).loc_offset;
  int32_t to = own().loc_offset;
  c.add(kid(0).ilist);
  for (int i = 0; i < n; ++i) c.add(ozuMovSS(slot(from + i), slot(to + i), c.line(), c.file()));
  own().ilist = c.list();
}

// --- constants into places ------------------------------------------------------

ocode* store_constant_byte(symbol_t* sym, int32_t off, int banked, const attrib_frame& k, int i, long line,
                           const char* file) {
  if (k.GCNST.type == RELOC_CONST && i > 2) return objInst(izu_CLRF(sym, off), line, file);
  return ozuStoreLiteralF(sym, off, banked, k.GCNST.type, k.GCNST.value, k.GCNST.sym, k.GCNST.offset, i, line,
                          file);
}

void store_constant(pcodell_t* p, int n, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  for (int i = 0; i < n; ++i) c.add(store_constant_byte(d.sym, d.off + i, banked, kid(0), i, c.line(), c.file()));
  own().ilist = c.list();
}

void store_constant_to_stack(pcodell_t* p) {
  const auto& k = kid(0).GCNST;
  if (k.type == FLOAT_CONST) rule_assert("L_GCNST.type != FLOAT_CONST", "genzu-main.brg");
  Code c(p);
  int32_t slot0 = own().loc_offset;
  c.add(kid(0).ilist);
  for (int i = 0; i < 2; ++i) {
    uint32_t byte = (static_cast<uint32_t>(k.value) >> (8 * i)) & 0xffu;
    if (k.type == GCNST_INTEGER && byte == 0xff) {
      c << izu_SETF_idx(slot(slot0 + i));
    } else if (k.type == GCNST_INTEGER && byte == 0) {
      c << izu_CLRF_idx(slot(slot0 + i));
    } else {
      c.add(i == 0 ? ozuLoadLiteralW(k.type, k.value, k.sym, k.offset, c.line(), c.file())
                   : ozuLoadLiteralHighW(k.type, k.value, k.sym, k.offset, c.line(), c.file()));
      c << izu_MOVWF_idx(slot(slot0 + i));
    }
  }
  own().ilist = c.list();
}

// --- width conversions ------------------------------------------------------------

void zero_extend(pcodell_t* p, int first, int count, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  for (int i = first; i < first + count; ++i) c << izu_CLRF(d.sym, d.off + i);
  own().ilist = c.list();
}

namespace {
// W := 0x00 or 0xFF by bit 7 of W, for the high bytes of a sign extension
// into a volatile object, each of which is then written once.
void sign_byte_into_w(Code& c) {
  c << izu_ANDLW(0x80);
  c.add(objBZLiteral(2, c.line(), c.file()));
  c << izu_MOVLW(0xff);
}
}  // namespace

void sign_extend_w(pcodell_t* p, int n, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_MOVWF(d.sym, d.off);
  if (volatile_destination(p)) {
    sign_byte_into_w(c);
    for (int i = 1; i < n; ++i) c << izu_MOVWF(d.sym, d.off + i);
    own().ilist = c.list();
    return;
  }
  for (int i = 1; i < n; ++i) c << izu_CLRF(d.sym, d.off + i);
  c << izu_ANDLW(0x80);
  c.add(objBZLiteral(n, c.line(), c.file()));
  for (int i = 1; i < n; ++i) c << izu_SETF(d.sym, d.off + i);
  own().ilist = c.list();
}

void sign_extend_w_to_stack(pcodell_t* p) {
  Code c(p);
  int32_t k = own().loc_offset;
  c.add(kid(0).ilist);
  c << izu_MOVWF_idx(slot(k));
  if (volatile_destination(p)) {
    sign_byte_into_w(c);
    c << izu_MOVWF_idx(slot(k + 1));
    own().ilist = c.list();
    return;
  }
  c << izu_CLRF_idx(slot(k + 1));
  c.add(objBTFBCLiteral(WREGsym, 0, 0, 7, 2, c.line(), c.file()));
  c << izu_SETF_idx(slot(k + 1));
  own().ilist = c.list();
}

void sign_extend(pcodell_t* p, int low, int n, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (volatile_destination(p)) {
    // The kid's value is in a temporary (pass_location_unless_volatile):
    // the sign is taken from there, and each byte of the volatile object
    // is written once, none read.
    Loc t = loc_of(kid(0));
    for (int i = 0; i < low; ++i) c.add(ozuMovFFX(1, t.sym, t.off + i, d.sym, d.off + i, c.line(), c.file()));
    c.add(ozuMovFFX(1, t.sym, t.off + low - 1, WREGsym, 0, c.line(), c.file()));
    sign_byte_into_w(c);
    if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
    for (int i = low; i < n; ++i) c << izu_MOVWF(d.sym, d.off + i);
    own().ilist = c.list();
    return;
  }
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  for (int i = low; i < n; ++i) c << izu_CLRF(d.sym, d.off + i);
  c.add(objBTFBCLiteral(d.sym, d.off + low - 1, banked, 7, n - low + 1, c.line(), c.file()));
  for (int i = low; i < n; ++i) c << izu_SETF(d.sym, d.off + i);
  own().ilist = c.list();
}

}  // namespace genzu
