// Builders of low-level trees: operator choice, constant folding and
// conversions.

#include "compiler/translate/trnzu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compiler/front/asm.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/float.h"
#include "compiler/front/runstate.h"
#include "compiler/front/section.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "diagnostics/cerror.h"

namespace {

[[noreturn]] void s_broken(const char* expression) { _assert(expression, "trnzu", 0); }

// The memory comes back zeroed, so the pointers in a fresh record start out null.
// ll_initialize_string_literal relies on this for the end of its list.
template <class T>
T* s_new() {
  void* record = std::calloc(1, sizeof(T));
  if (record == nullptr) post_error(101);
  return static_cast<T*>(record);
}

// A null type answers false instead of failing, so the predicates built on this can be asked about
// nodes that have no C type yet.
bool s_is_basic(const type_t* t, int base) {
  return t != nullptr && t->type == BASIC_TYPE && t->data.basic.base == base;
}
// Looks at the base alone: the short and long flags do not matter, so 16, 24 and 32-bit integers
// all pass as BT_INT.
bool s_is_integer(const type_t* t) { return s_is_basic(t, BT_CHAR) || s_is_basic(t, BT_INT); }
bool s_is_float(const type_t* t) { return s_is_basic(t, BT_FLOAT) || s_is_basic(t, BT_DOUBLE); }
bool s_is_arithmetic(const type_t* t) { return s_is_integer(t) || s_is_float(t); }
bool s_is_pointer(const type_t* t) { return t != nullptr && t->type == POINTER_TYPE; }
bool s_is_signed(const type_t* t) {
  return t != nullptr && t->type == BASIC_TYPE && t->data.basic.is_signed;
}

// Width of a constant type in bytes.
int s_const_type_size(int ct) {
  switch (ct) {
    case CT_CHAR: case CT_UNSIGNED_CHAR: return 1;
    case CT_INT: case CT_UNSIGNED_INT: return 2;
    case CT_SHORT_LONG: case CT_UNSIGNED_SHORT_LONG: return 3;
    // The default covers both 32-bit integer types and CT_FLOAT, which are all four bytes wide.
    default: return 4;
  }
}

// Size of the value a node yields: its C type's, or, for a constant not
// typed yet, its constant type's.
int s_value_size(const pcodell_t* p) {
  if (p->type != nullptr) return ll_sizeof_type(p->type);
  if (is_pcodell_constant(p)) return s_const_type_size(p->data.expr.cnst.value.type);
  // An untyped node that is not a constant has size 0. ll_return_statement reads that as "no
  // value", while s_width_index stops on it.
  return 0;
}
bool s_value_is_float(const pcodell_t* p) {
  // The C type wins over the constant's own tag whenever there is one. Folding and operator choice
  // both depend on this order.
  if (p->type != nullptr) return s_is_float(p->type);
  return is_pcodell_constant(p) && p->data.expr.cnst.value.type == CT_FLOAT;
}
bool s_value_is_signed(const pcodell_t* p) {
  if (p->type != nullptr) return s_is_signed(p->type);
  // Without a C type the tag of a constant is the sole source of signedness, and other untyped
  // nodes count as unsigned.
  if (!is_pcodell_constant(p)) return false;
  int ct = p->data.expr.cnst.value.type;
  return ct == CT_CHAR || ct == CT_INT || ct == CT_SHORT_LONG || ct == CT_LONG;
}
bool s_value_is_arithmetic(const pcodell_t* p) {
  // An untyped constant counts as arithmetic whatever its tag. A constant typed as a pointer does
  // not, which keeps it out of the comparison folding.
  return p->type != nullptr ? s_is_arithmetic(p->type) : is_pcodell_constant(p);
}
bool s_value_is_integer(const pcodell_t* p) {
  return s_value_is_arithmetic(p) && !s_value_is_float(p);
}

// Bit mask covering the low `bytes` bytes of a 32-bit word. Any count other than 1, 2 or 3 gives
// the full word.
std::uint32_t s_mask(int bytes) {
  switch (bytes) {
    case 1: return 0xFFu;
    case 2: return 0xFFFFu;
    case 3: return 0xFFFFFFu;
    default: return 0xFFFFFFFFu;
  }
}

// Index 0..3 of the 8, 16, 24 and 32-bit variant of a family.
int s_width_index(int size, const char* expression) {
  // Sizes such as 0 for void or 6 for a structure have no variant in a width family, so they stop
  // here instead of indexing into a neighbouring opcode.
  if (size < 1 || size > 4) s_broken(expression);
  return size - 1;
}

// Signed and unsigned constants of one width share an opcode. The difference survives only in the
// constant's type tag, which must therefore be kept in step with the opcode.
int s_const_opcode(int ct) {
  switch (ct) {
    case CT_CHAR: case CT_UNSIGNED_CHAR: return I_CNST8;
    case CT_INT: case CT_UNSIGNED_INT: return I_CNST16;
    case CT_SHORT_LONG: case CT_UNSIGNED_SHORT_LONG: return I_CNST24;
    case CT_LONG: case CT_UNSIGNED_LONG: return I_CNST32;
    case CT_FLOAT: return I_CNSTF;
    default: s_broken("constant type");
  }
}

// The constant type of an integer of `size` bytes.
int s_integer_const_type(int size, bool is_signed) {
  switch (size) {
    case 1: return is_signed ? CT_CHAR : CT_UNSIGNED_CHAR;
    case 2: return is_signed ? CT_INT : CT_UNSIGNED_INT;
    case 3: return is_signed ? CT_SHORT_LONG : CT_UNSIGNED_SHORT_LONG;
    case 4: return is_signed ? CT_LONG : CT_UNSIGNED_LONG;
    default: s_broken("integer size");
  }
}

pcodell_t* s_binary(int opcode, pcodell_t* a, pcodell_t* b, long line, const char* file) {
  return pcodell_create(opcode, a, b, line, file);
}

// The I_cop opcodes encode just the operand width. Which operation is meant (B_ADD, B_AND, B_OR or
// B_XOR) is carried in the node's cop field, so both have to be set.
pcodell_t* s_cop(int opcode, int cop, pcodell_t* a, pcodell_t* b, long line, const char* file) {
  pcodell_t* p = s_binary(opcode, a, b, line, file);
  p->data.expr.cop = cop;
  return p;
}

// Replaces the low `bytes` bytes of `word` by those of `result`.
std::uint32_t s_replace_low(std::uint32_t word, std::uint32_t result, int bytes) {
  // For example, word 0x1234 and result 0x2FF with one byte give 0x12FF: the upper bytes of `word`
  // survive and the overflow of `result` is dropped.
  std::uint32_t m = s_mask(bytes);
  return (word & ~m) | (result & m);
}

// Reads the low `bytes` bytes as a signed number. For 0xFE and one byte the mask is 0xFF and the
// sign bit 0x80, so the upper bits are filled and the result is -2.
std::int32_t s_sign_extend(std::uint32_t v, int bytes) {
  std::uint32_t m = s_mask(bytes);
  std::uint32_t sign = (m >> 1) + 1;
  v &= m;
  // With four bytes there is nothing above the mask to fill, so the word is already the signed
  // value.
  if (bytes < 4 && (v & sign) != 0) v |= ~m;
  return static_cast<std::int32_t>(v);
}

// Signed division and remainder without host overflow: the one quotient that
// does not fit (the smallest value by -1) wraps to the smallest value, and
// its remainder is 0.
std::int32_t s_signed_div(std::int32_t a, std::int32_t b) {
  // Negating in unsigned arithmetic wraps where the host's signed division would overflow. The
  // caller must have ruled out b == 0, which would reach the host's division.
  if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
  return a / b;
}
std::int32_t s_signed_mod(std::int32_t a, std::int32_t b) {
  if (b == -1) return 0;
  return a % b;
}

// Builds the result with the constant type and source position of `a`, then frees both operands.
// `a` is normally the same node as `old_a`, so it has to be read before the frees. The new node
// gets no C type here.
pcodell_t* s_folded(const pcodell_t* a, std::uint32_t value, pcodell_t* old_a, pcodell_t* old_b) {
  constant_slot slot;
  slot.int32 = value;
  pcodell_t* result = ll_constant(a->data.expr.cnst.value.type, slot, a->line, a->file);
  pcodellFreeTree(old_a);
  pcodellFreeTree(old_b);
  return result;
}

// The binary operations s_fold can evaluate at compile time. Comparisons go through s_fold_compare
// and the complement is done in place by ll_bitwise_not.
enum class fold_op { add, sub, mul, band, bor, bxor, shl, shr, div, mod };

// Folds two constants, or returns null when the operation is left undone.
pcodell_t* s_fold(fold_op op, pcodell_t* a, pcodell_t* b) {
  // Both nodes must be constants. Their values are copied out first because s_folded frees the
  // nodes. On every path that returns a node, `b` is consumed, and `a` is either freed or returned
  // itself.
  const typed_constant ca = a->data.expr.cnst.value;
  const typed_constant cb = b->data.expr.cnst.value;
  const std::uint32_t v = ca.value.int32;
  const std::uint32_t r = cb.value.int32;
  // The left operand alone sets the width and decides between float and integer folding. Operands
  // are expected to have been brought to a common type beforehand, since nothing here converts an
  // integer `b`.
  const int w = s_value_size(a);
  const bool is_float = s_value_is_float(a);
  // An operand tagged as an integer is converted by value. Its bits are not reinterpreted as a
  // float.
  auto fl = [](const typed_constant& c) {
    return c.type == CT_FLOAT ? c.value.fl()
                              : static_cast<float>(get_signed_constant_value(c.type, c.value));
  };
  // The float is stored as its bit pattern in the slot, and s_folded copies that pattern as an
  // ordinary 32-bit word.
  auto float_result = [&](float f) {
    constant_slot s;
    s.set_fl(f);
    return s_folded(a, s.int32, a, b);
  };
  switch (op) {
    case fold_op::add:
    case fold_op::sub:
    case fold_op::mul: {
      if (is_float) {
        float x = fl(ca), y = fl(cb);
        return float_result(op == fold_op::add ? x + y : op == fold_op::sub ? x - y : x * y);
      }
      // Unsigned arithmetic wraps without undefined behaviour, and the low bits of sum, difference
      // and product are the same for signed and unsigned operands, so no sign test is needed.
      std::uint32_t res = op == fold_op::add ? v + r : op == fold_op::sub ? v - r : v * r;
      // One and two-byte results are cut to their width: 200 + 100 as bytes is 0x12C, of which
      // 0x2C (44) is kept. The upper bytes of the slot stay those of the left operand, whereas a
      // three-byte result has its top byte cleared.
      if (w == 1 || w == 2) res = s_replace_low(v, res, w);
      else if (w == 3) res &= 0xFFFFFFu;
      return s_folded(a, res, a, b);
    }
    case fold_op::band:
    case fold_op::bor:
    case fold_op::bxor: {
      std::uint32_t res = op == fold_op::band ? (v & r) : op == fold_op::bor ? (v | r) : (v ^ r);
      if (w == 1 || w == 2) res = s_replace_low(v, res, w);
      return s_folded(a, res, a, b);
    }
    case fold_op::shl:
    case fold_op::shr: {
      if (is_float) s_broken("!is_type_float (pcodellType (op1))");
      // The count must already be one byte wide, so callers have to cast it before two constants
      // reach a shift.
      if (s_value_size(b) != 1) s_broken("ll_sizeof_type (pcodellType (op2)) == 1");
      // Reducing the count keeps the host shift defined, as shifting a 32-bit word by 32 or more
      // is not. A count of 40 shifts by 8.
      unsigned count = (r & 0xFFu) % 32u;
      std::uint32_t m = s_mask(w);
      // Masking before the right shift stops stray bits above the operand's width from moving down
      // into the result. Masking after the left shift drops what was pushed out of it.
      std::uint32_t res = op == fold_op::shl ? ((v << count) & m) : ((v & m) >> count);
      return s_folded(a, res, a, b);
    }
    case fold_op::div: {
      // Float division leaves before the zero tests below, which examine integer words.
      if (is_float) return float_result(fl(ca) / fl(cb));
      // An integer division by zero gives back the dividend node unchanged and drops the divisor,
      // so the host division is not reached.
      if (r == 0) {
        pcodellFreeTree(b);
        return a;
      }
      std::uint32_t res;
      // One signed operand is enough to make the whole division signed, unlike the run-time
      // operator, which s_mul_family picks by the left operand alone.
      if (s_value_is_signed(a) || s_value_is_signed(b)) {
        int bytes = w >= 1 && w <= 4 ? w : 4;
        std::int32_t y = s_sign_extend(r, bytes);
        // A second zero test is needed because a nonzero word may be zero once cut to its width:
        // 0x100 as a one-byte divisor is 0.
        if (y == 0) {
          pcodellFreeTree(b);
          return a;
        }
        // Example in one byte: 0xF9 / 2 is -7 / 2, which truncates to -3 and is stored as 0xFD.
        // For 0x80 / 0xFF, that is -128 / -1, the quotient 128 is stored as 0x80, so it wraps to
        // -128.
        std::uint32_t q = static_cast<std::uint32_t>(s_signed_div(s_sign_extend(v, bytes), y));
        res = bytes <= 2 ? s_replace_low(v, q, bytes) : bytes == 3 ? (q & 0xFFFFFFu) : q;
      } else if (w == 1 || w == 2) {
        // Both operands are cut to their width before dividing, because bytes above it in the slot
        // are not part of the value and would change the quotient.
        std::uint32_t m = s_mask(w);
        if ((r & m) == 0) {
          pcodellFreeTree(b);
          return a;
        }
        res = s_replace_low(v, (v & m) / (r & m), w);
      } else {
        res = v / r;
      }
      return s_folded(a, res, a, b);
    }
    case fold_op::mod: {
      if (r == 0) {
        pcodellFreeTree(b);
        return a;
      }
      std::uint32_t res;
      // The remainder follows the constant tag of the left operand, not the C types that the
      // division consults. A float tag has no remainder and ends in the default.
      switch (ca.type) {
        case CT_CHAR: case CT_INT: case CT_SHORT_LONG: case CT_LONG: {
          int bytes = s_const_type_size(ca.type);
          std::int32_t y = s_sign_extend(r, bytes);
          if (y == 0) {
            pcodellFreeTree(b);
            return a;
          }
          // The remainder takes the sign of the dividend, as in C: 0xF9 % 2 in one byte is -7 % 2,
          // giving -1, stored as 0xFF.
          std::int32_t m = s_signed_mod(s_sign_extend(v, bytes), y);
          res = static_cast<std::uint32_t>(m);
          // The same storage rule as for the signed quotient: one and two bytes are merged into
          // the old word, three bytes are cut to 24 bits, four are taken whole.
          res = bytes == 3 ? (res & 0xFFFFFFu) : bytes == 4 ? res : s_replace_low(v, res, bytes);
          break;
        }
        case CT_UNSIGNED_CHAR: case CT_UNSIGNED_INT: {
          int bytes = s_const_type_size(ca.type);
          std::uint32_t mk = s_mask(bytes);
          // The divisor is tested again after masking, since the word as a whole may be nonzero
          // while its low bytes are zero.
          if ((r & mk) == 0) {
            pcodellFreeTree(b);
            return a;
          }
          res = s_replace_low(v, (v & mk) % (r & mk), bytes);
          break;
        }
        case CT_UNSIGNED_SHORT_LONG: res = (v % r) & 0xFFFFFFu; break;
        case CT_UNSIGNED_LONG: res = v % r; break;
        default: s_broken("constant type of remainder");
      }
      return s_folded(a, res, a, b);
    }
  }
  return nullptr;
}

bool s_both_constant(const pcodell_t* a, const pcodell_t* b) {
  return is_pcodell_constant(a) && is_pcodell_constant(b);
}

// The operator of a width family: base + index * stride.
int s_family(int base, int size, int stride, const char* expression) {
  // The stride is the distance between neighbouring widths. Families with signed, unsigned and
  // other forms per width use 7, so the 24-bit member of I_SUB8 is I_SUB8 + 14, while plain
  // families use 1.
  return base + s_width_index(size, expression) * stride;
}

// Shared by the four increment and decrement builders. `ram_base` is the 8-bit RAM opcode of the
// wanted block. A 24-bit operand in ROM gives index 2 plus 20, so ram_base + 22.
pcodell_t* s_inc_dec(int ram_base, pcodell_t* x, int step, long line, const char* file) {
  // Within each block of five (8, 16, 24, 32, F) the RAM form comes first;
  // the ROM block lies 20 codes above.
  int index;
  if (x->type != nullptr && (s_is_integer(x->type) || s_is_pointer(x->type))) {
    index = s_width_index(ll_sizeof_type(x->type), "increment size");
  } else {
    // Anything that is neither integer nor pointer, an untyped operand included, takes the fifth
    // form, F.
    index = 4;
  }
  // An operand without a type is taken to lie in RAM.
  bool ram = x->type == nullptr || x->type->location != ROM_LOC;
  pcodell_t* p = pcodell_create(ram_base + index + (ram ? 0 : 20), x, nullptr, line, file);
  p->data.expr.step = step;
  return p;
}

// Puts a conversion node above `node` and gives it the target type. The child keeps its own type,
// which tells what is being converted from.
pcodell_t* s_wrap(int opcode, pcodell_t* node, const type_t* to, long line, const char* file) {
  pcodell_t* p = pcodell_create(opcode, node, nullptr, line, file);
  p->type = type_copy(to);
  return p;
}

// Changes how the value is seen without adding an operation, so it fits only where the
// representation stays the same.
void s_retype(pcodell_t* node, const type_t* to) { node->type = type_copy(to); }

// Converts a constant in place. Value, opcode and C type have to change together: later code picks
// widths from the C type but evaluates by the constant's tag.
void s_fold_to(pcodell_t* node, int const_type, const type_t* to) {
  do_convert_constant_type(&node->data.expr.cnst.value, const_type);
  node->opcode = s_const_opcode(const_type);
  s_retype(node, to);
}

// Covers widening only; equal or shrinking sizes stop. `is_signed` describes the source, as it
// decides between sign and zero extension. The unsigned opcode directly follows the signed one.
int s_widen_opcode(int from, int to, bool is_signed) {
  int base;
  if (from == 1 && to == 2) base = I_C8TO16S;
  else if (from == 1 && to == 3) base = I_C8TO24S;
  else if (from == 1 && to == 4) base = I_C8TO32S;
  else if (from == 2 && to == 3) base = I_C16TO24S;
  else if (from == 2 && to == 4) base = I_C16TO32S;
  else if (from == 3 && to == 4) base = I_C24TO32S;
  else s_broken("widening sizes");
  return is_signed ? base : base + 1;
}

// Narrowing just drops upper bytes, so there is no signed and unsigned pair as there is for
// widening.
int s_narrow_opcode(int from, int to) {
  if (from == 2 && to == 1) return I_C16TO8;
  if (from == 3 && to == 1) return I_C24TO8;
  if (from == 4 && to == 1) return I_C32TO8;
  if (from == 3 && to == 2) return I_C24TO16;
  if (from == 4 && to == 2) return I_C32TO16;
  if (from == 4 && to == 3) return I_C32TO24;
  s_broken("narrowing sizes");
}

// The sizes must differ. Equal sizes would fall to s_narrow_opcode, which has no such pair and
// stops, so ll_cast handles them earlier.
int s_resize_opcode(int os, int ts, bool is_signed) {
  return os < ts ? s_widen_opcode(os, ts, is_signed) : s_narrow_opcode(os, ts);
}

bool s_points_to_plain_char(const type_t* t) {
  // Signedness of the char and the memory it lies in are not looked at, so signed and unsigned
  // char pointers both qualify.
  return s_is_pointer(t) && t->next != nullptr && t->next->type == BASIC_TYPE &&
         t->next->data.basic.base == BT_CHAR;
}

enum class cast_class { integer, floating, pointer, other };
// Void, structures, arrays, functions and a null type all end up as `other`, for which ll_can_cast
// refuses any conversion.
cast_class s_cast_class(const type_t* t) {
  if (s_is_integer(t)) return cast_class::integer;
  if (s_is_float(t)) return cast_class::floating;
  if (s_is_pointer(t)) return cast_class::pointer;
  return cast_class::other;
}

}  // namespace

// Size in bytes as the target lays types out. Void and tags that are not completed yet give 0, so
// callers must be ready for that; a null type or an unknown kind stops.
int ll_sizeof_type(const type_t* t) {
  if (t == nullptr) s_broken("type != NULL");
  switch (t->type) {
    case BASIC_TYPE:
      switch (t->data.basic.base) {
        case BT_VOID: return 0;
        case BT_CHAR: return 1;
        case BT_INT:
          // The 24-bit integer is marked by having both the long and the short flag. Long alone
          // means four bytes, and neither, or short alone, means two.
          if (t->data.basic.is_long) return t->data.basic.is_short ? 3 : 4;
          return 2;
        case BT_FLOAT:
        case BT_DOUBLE: return 4;
        default: s_broken("basic type base");
      }
    case POINTER_TYPE: {
      const type_t* target = t->next;
      if (target == nullptr) s_broken("pointer target");
      // The size of a pointer depends on where its target lives: two bytes for near ROM and for
      // RAM, three for other ROM. Changing a target's location or range therefore changes the
      // pointer's size.
      if (target->location == ROM_LOC) return target->range == NEAR_RANGE ? 2 : 3;
      return 2;
    }
    case FUNCTION_TYPE:
      // This is the width of the function's address, not of its code.
      return t->range == NEAR_RANGE ? 2 : 3;
    case SUE_TYPE: {
      const tag_record* tag = t->data.sue.tag;
      if (tag == nullptr || tag->type == nullptr) return 0;
      return static_cast<int>(tag->type->size);
    }
    case ARRAY_TYPE: {
      // Objects are addressed with at most 24 bits; a larger product cannot
      // be placed anywhere and is held at that bound. Arrays of arrays are
      // walked in a loop, however deep the source nests them; the product
      // of their counts is held just past the bound, which keeps it exact
      // below the bound and within a long.
      constexpr long kPastBound = 0x1000000;
      long factor = 1;
      const type_t* element = t;
      for (; element->type == ARRAY_TYPE; element = element->next) {
        if (element->next == nullptr) s_broken("array element");
        // An array with no positive count is measured as if it had one element.
        long count = element->data.array.count > 0 ? element->data.array.count : 1;
        // For a two-byte int in [10][20] the factor becomes 10, then 200, and the total 400.
        // Clamping both the count and the product at each level keeps the factor from growing with
        // the nesting depth.
        factor = std::min(factor * std::min(count, kPastBound), kPastBound);
      }
      long total = ll_sizeof_type(element) * factor;
      return total > 0xFFFFFF ? 0xFFFFFF : static_cast<int>(total);
    }
    default:
      s_broken("type kind");
  }
}

int ll_get_frame_pointer_size() { return stack_multi_bank_flag ? 2 : 1; }

pcodell_t* ll_nop_statement(long line, const char* file) {
  return pcodell_create(I_NOP, nullptr, nullptr, line, file);
}

pcodell_t* ll_label(symbol_t* label, long line, const char* file) {
  pcodell_t* p = pcodell_create(I_LABEL, nullptr, nullptr, line, file);
  p->data.label.sym = label;
  return p;
}

pcodell_t* ll_jump_statement(symbol_t* label, long line, const char* file) {
  pcodell_t* p = pcodell_create(I_JMP, nullptr, nullptr, line, file);
  p->data.jmp.label = label;
  return p;
}

pcodell_t* ll_if_statement(pcodell_t* cond, symbol_t* label, long line, const char* file) {
  pcodell_t* p = pcodell_create(I_IF, cond, nullptr, line, file);
  p->data.jmp.label = label;
  return p;
}

// The opcode follows the size of the returned value: none gives I_RET, 1 to 4 bytes the matching
// I_RET8 variant (3 bytes is I_RET8 + 2), and anything larger I_RETX.
pcodell_t* ll_return_statement(pcodell_t* expr, int param_frame_size, symbol_t* label, long line,
                               const char* file) {
  int size = 0;
  if (expr != nullptr) size = s_value_size(expr);
  int opcode = size == 0 ? I_RET : size <= 4 ? I_RET8 + size - 1 : I_RETX;
  // An empty return gets a no-op child, so the node has a left child in either case. The size was
  // taken before this and stays 0.
  if (expr == nullptr) expr = ll_nop_statement(line, file);
  pcodell_t* p = pcodell_create(opcode, expr, nullptr, line, file);
  p->data.jmp.label = label;
  p->data.jmp.size = size;
  p->data.jmp.param_frame_size = param_frame_size;
  p->size = size;
  return p;
}

// Function begin and end marks carry the same data and differ only in opcode.
static pcodell_t* s_function_mark(int opcode, symbol_t* function, int param_frame_size,
                                  int stack_frame_size, long line, const char* file) {
  pcodell_t* p = pcodell_create(opcode, nullptr, nullptr, line, file);
  p->data.func.sym = function;
  p->data.func.param_frame_size = param_frame_size;
  p->data.func.stack_frame_size = stack_frame_size;
  const type_t* ft = function != nullptr ? function->data.var.type : nullptr;
  // The return size is filled in only when the symbol really has a function type with a return
  // type; otherwise the field keeps the value the node was created with.
  if (ft != nullptr && ft->type == FUNCTION_TYPE && ft->next != nullptr) {
    p->data.func.return_size = ll_sizeof_type(ft->next);
  }
  return p;
}

pcodell_t* ll_function_begin(symbol_t* function, int param_frame_size, int stack_frame_size,
                             long line, const char* file) {
  return s_function_mark(I_BFUNCT, function, param_frame_size, stack_frame_size, line, file);
}

pcodell_t* ll_function_end(symbol_t* function, int param_frame_size, int stack_frame_size,
                           long line, const char* file) {
  return s_function_mark(I_EFUNCT, function, param_frame_size, stack_frame_size, line, file);
}

pcodell_t* ll_assembly(hinst* record) {
  pcodell_t* p = pcodell_create(I_ASM, nullptr, nullptr, record != nullptr ? record->line : 0,
                                record != nullptr ? record->file : nullptr);
  p->data.asm_.stmt = record;
  return p;
}

// The opcode is chosen by the width of the switched value, which must be 1 to 4 bytes. The case
// record is referred to, not copied.
pcodell_t* ll_switch_statement(pcodell_t* value, switch_record* cases, long line, const char* file) {
  int size = s_value_size(value);
  pcodell_t* p = pcodell_create(s_family(I_SWITCH8, size, 1, "switch size"), value, nullptr, line, file);
  p->data.sw.cases = cases;
  return p;
}

pcodell_t* ll_pragma(const pragma_record& record, long line, const char* file) {
  if (record.kind == PRAGMA_SECTION || record.kind == PRAGMA_TMPDATA) {
    symbol_t* entry;
    if (record.kind == PRAGMA_SECTION) {
      entry = sym_enter_section(record.scn_type, record.name, record.share, record.overlay,
                                record.access, record.has_address, static_cast<long>(record.address));
    } else {
      entry = sym_enter_section(SCN_TMPDATA, record.name, 0, 0, 0, 0, 0);
    }
    pcodell_t* p = pcodell_create(I_SECTION, nullptr, nullptr, line, file);
    // If no section entry comes back, the node is still made, with a null section.
    p->data.section = entry != nullptr ? entry->data.section : nullptr;
    return p;
  }
  pcodell_t* p = pcodell_create(I_PRAGMA, nullptr, nullptr, line, file);
  // The node takes a heap copy because the caller's record is only a reference and may be gone by
  // the time the tree is used.
  p->data.pragma = new pragma_record(record);
  return p;
}

// Sets the constant's tag but no C type. Until a caller adds one, size and signedness are read
// from the tag by the s_value helpers.
pcodell_t* ll_constant(int const_type, constant_slot value, long line, const char* file) {
  pcodell_t* p = pcodell_create(s_const_opcode(const_type), nullptr, nullptr, line, file);
  p->data.expr.cnst.value.type = const_type;
  p->data.expr.cnst.value.value = value;
  return p;
}

// Picks the narrowest unsigned type, with each limit one below the type's maximum: 254 is a char,
// but 255 already becomes a 16-bit unsigned int and 65535 a 24-bit one.
pcodell_t* ll_new_unsigned_const(std::uint32_t v, long line, const char* file) {
  int ct;
  if (v <= 254u) ct = CT_UNSIGNED_CHAR, v &= 0xFFu;
  else if (v <= 65534u) ct = CT_UNSIGNED_INT, v &= 0xFFFFu;
  else if (v <= 16777214u) ct = CT_UNSIGNED_SHORT_LONG;
  else ct = CT_UNSIGNED_LONG;
  constant_slot slot;
  slot.int32 = v;
  pcodell_t* p = ll_constant(ct, slot, line, file);
  p->type = ll_get_constant_type(ct);
  return p;
}

// Picks the narrowest signed type, leaving out both extremes of each: -128 and 127 become 16-bit
// ints. One and two-byte values are stored cut to width, so -1 is 0xFF, while wider ones keep the
// whole sign-extended word: -40000 is stored as 0xFFFF63C0.
pcodell_t* ll_new_signed_const(std::int32_t v, long line, const char* file) {
  int ct;
  std::uint32_t word = static_cast<std::uint32_t>(v);
  if (v >= -127 && v <= 126) ct = CT_CHAR, word &= 0xFFu;
  else if (v >= -32767 && v <= 32766) ct = CT_INT, word &= 0xFFFFu;
  else if (v >= -8388607 && v <= 8388606) ct = CT_SHORT_LONG;
  else ct = CT_LONG;
  constant_slot slot;
  slot.int32 = word;
  pcodell_t* p = ll_constant(ct, slot, line, file);
  p->type = ll_get_constant_type(ct);
  return p;
}

// `bits` is the already encoded float pattern and is stored as it is, with no numeric conversion.
pcodell_t* ll_new_float_const(std::uint32_t bits, long line, const char* file) {
  constant_slot slot;
  slot.int32 = bits;
  pcodell_t* p = ll_constant(CT_FLOAT, slot, line, file);
  p->type = ll_get_constant_type(CT_FLOAT);
  return p;
}

typed_constant ll_get_constant_value(const pcodell_t* node) { return node->data.expr.cnst.value; }

// Makes a new type on each call, so the caller may modify it. Unsigned cases do not write the
// signed flag and count on type_create having cleared it.
type_t* ll_get_constant_type(int ct) {
  type_t* t = type_create();
  t->type = BASIC_TYPE;
  switch (ct) {
    case CT_CHAR: t->data.basic.base = BT_CHAR; t->data.basic.is_signed = 1; break;
    case CT_UNSIGNED_CHAR: t->data.basic.base = BT_CHAR; break;
    case CT_INT: t->data.basic.base = BT_INT; t->data.basic.is_signed = 1; break;
    case CT_UNSIGNED_INT: t->data.basic.base = BT_INT; break;
    case CT_SHORT_LONG: case CT_UNSIGNED_SHORT_LONG:
      t->data.basic.base = BT_INT;
      t->data.basic.is_short = 1;
      t->data.basic.is_long = 1;
      t->data.basic.is_signed = ct == CT_SHORT_LONG;
      break;
    case CT_LONG: case CT_UNSIGNED_LONG:
      t->data.basic.base = BT_INT;
      t->data.basic.is_long = 1;
      t->data.basic.is_signed = ct == CT_LONG;
      break;
    case CT_FLOAT: t->data.basic.base = BT_FLOAT; break;
    default: s_broken("constant type");
  }
  return t;
}

// Automatic storage is tested first, since a stack variable is reached through the frame whatever
// its type says about location. A symbol without a type falls to the wide RAM form. The node's own
// C type is left for the caller to set.
pcodell_t* ll_ident(symbol_t* sym, long line, const char* file) {
  int opcode;
  const type_t* t = sym->data.var.type;
  if (sym->data.var.sclass == AUTO) {
    opcode = I_IDSTK;
  } else if (t != nullptr && t->location == ROM_LOC) {
    opcode = t->range == NEAR_RANGE ? I_IDROM16 : I_IDROM24;
  } else {
    opcode = t != nullptr && t->range == NEAR_RANGE ? I_IDRAM8 : I_IDRAM16;
  }
  pcodell_t* p = pcodell_create(opcode, nullptr, nullptr, line, file);
  p->data.expr.var.sym = sym;
  return p;
}

// Decides by opcode alone, so the symbol of a data object in ROM is returned as well. RAM and
// stack identifiers, such as function pointers held in variables, give null.
symbol_t* ll_get_function_sym(const pcodell_t* node) {
  if (node != nullptr && (node->opcode == I_IDROM16 || node->opcode == I_IDROM24)) {
    return node->data.expr.var.sym;
  }
  return nullptr;
}

// The opcodes form four blocks of five, one block per address space: near RAM, far RAM, near ROM,
// far ROM. A three-byte read through a far ROM address is 3 * 5 + 2 = 17 codes above the first.
pcodell_t* ll_indir(pcodell_t* address, int size, int location, int range) {
  int space;
  if (location == ROM_LOC) space = range == NEAR_RANGE ? 2 : 3;
  else space = range == NEAR_RANGE ? 0 : 1;
  // Sizes outside 1 to 4, such as those of structures, use the fifth variant and depend on the
  // size stored in the node.
  int width = size >= 1 && size <= 4 ? size - 1 : 4;
  pcodell_t* p = pcodell_create(I_IND8RAM8 + space * 5 + width, address, nullptr, address->line,
                                address->file);
  p->data.expr.size = size;
  p->size = size;
  set_pcodell_lvalue(p);
  return p;
}

// Yields the address of an operand. An indirection is undone by handing back the address below it;
// any other node is returned untouched. Location and range are only checked, not applied.
pcodell_t* ll_reference(pcodell_t* node, int location, int range) {
  if (location != RAM_LOC && location != ROM_LOC) s_broken("location == RAM_LOC || location == ROM_LOC");
  if (range != NEAR_RANGE && range != FAR_RANGE) s_broken("range == NEAR_RANGE || range == FAR_RANGE");
  if (isPcodellIndirection(node)) {
    pcodell_t* address = node->left;
    // The address must be detached first, or freeing the indirection would free it too.
    node->left = nullptr;
    pcodellFreeTree(node);
    return address;
  }
  return node;
}

pcodell_t* ll_member_access(pcodell_t* s, const su_member* member, long line, const char* file) {
  if (s->left == nullptr) s_broken("p->left");
  const type_t* st = s->type;
  bool rom = st != nullptr && st->location == ROM_LOC;
  bool near_range = st != nullptr && st->range == NEAR_RANGE;
  int opcode;
  // Bit-fields are tested first, so they do not take the constant-address shortcut: a plain
  // address could not carry the bit position and width.
  if (member->is_bitfield) {
    opcode = rom ? (near_range ? I_BITFROM16 : I_BITFROM24) : (near_range ? I_BITFRAM8 : I_BITFRAM16);
  } else if (isPcodellIndirection(s) && is_pcodell_constant(s->left)) {
    pcodell_t* address = s->left;
    int size = s_value_size(address);
    std::uint32_t v = address->data.expr.cnst.value.value.int32;
    std::uint32_t offset = static_cast<std::uint32_t>(member->offset);
    // The sum wraps at the address width: 0x01FE plus offset 4 gives 0x0202, while 0xFFFF plus 2
    // gives 0x0001 in two bytes.
    if (size == 2) v = s_replace_low(v, v + offset, 2);
    else if (size == 3) v = (v + offset) & 0xFFFFFFu;
    else s_broken("constant structure address size");
    // The address is copied because it belongs to `s`, which is freed below.
    pcodell_t* result = pcodell_copy(address);
    result->data.expr.cnst.value.value.int32 = v;
    result->line = line;
    result->file = file;
    type_t* pointee = type_copy(member->type);
    if (st != nullptr) {
      // The member lies where its structure lies, so it takes the structure's location and range.
      // These in turn fix the size of the pointer made from it.
      pointee->location = st->location;
      pointee->range = st->range;
    }
    result->type = type_reference(pointee);
    pcodellFreeTree(s);
    return result;
  } else {
    opcode = rom ? (near_range ? I_MEMBERROM16 : I_MEMBERROM24)
                 : (near_range ? I_MEMBERRAM8 : I_MEMBERRAM16);
  }
  pcodell_t* p = pcodell_create(opcode, s, nullptr, line, file);
  p->data.expr.member.offset = static_cast<std::int32_t>(member->offset);
  p->data.expr.member.bit_offset = member->is_bitfield ? member->bit_offset : 0;
  p->data.expr.member.bit_size = member->is_bitfield ? member->bit_width : 0;
  p->data.expr.member.is_signed = s_is_signed(member->type) ? 1 : 0;
  return p;
}

// The caller gives the size, which is not checked against either operand. Sizes other than 1 to 4
// use I_MOVX with the size stored in the node.
pcodell_t* ll_assign(pcodell_t* dst, pcodell_t* src, int size, long line, const char* file) {
  int opcode = size >= 1 && size <= 4 ? I_MOV8 + size - 1 : I_MOVX;
  pcodell_t* p = pcodell_create(opcode, dst, src, line, file);
  p->data.expr.size = size;
  p->size = size;
  return p;
}

pcodell_t* ll_call(pcodell_t* function, pcodell_t* args, long line, const char* file) {
  int size = 0;
  const type_t* ft = function->type;
  // Calls through a pointer and direct calls are treated alike by looking at the function type
  // behind the pointer. When no function type is found the size stays 0 and the call counts as
  // returning nothing.
  if (ft != nullptr && ft->type == POINTER_TYPE) ft = ft->next;
  if (ft != nullptr && ft->type == FUNCTION_TYPE && ft->next != nullptr) size = ll_sizeof_type(ft->next);
  int opcode = size == 0 ? I_CALL : size <= 4 ? I_CALL8 + size - 1 : I_CALLX;
  pcodell_t* p = pcodell_create(opcode, function, args, line, file);
  std::int32_t arg_size = 0;
  // Arguments are chained through their left links, with the values on the right, and the chain
  // ends at null or at a no-op node. Placeholders add nothing: arguments of 1 and 2 bytes plus a
  // placeholder total 3.
  for (const pcodell_t* a = args; a != nullptr && a->opcode != I_NOP; a = a->left) {
    if (a->opcode != I_ARGNOP) arg_size += a->size;
  }
  p->data.call.arg_size = arg_size;
  p->size = size;
  return p;
}

// The value goes to the right child and the left one stays null, to be used for linking the
// argument list that ll_call walks. Only a placeholder may have size 0.
pcodell_t* ll_arg(pcodell_t* value, int is_placeholder, long line, const char* file) {
  int size = s_value_size(value);
  int opcode;
  if (is_placeholder) opcode = I_ARGNOP;
  else if (size == 0) s_broken("argument size");
  else opcode = size <= 4 ? I_ARG8 + size - 1 : I_ARGX;
  pcodell_t* p = pcodell_create(opcode, nullptr, value, line, file);
  p->size = size;
  return p;
}

pcodell_t* ll_logical_not(pcodell_t* x, long line, const char* file) {
  return pcodell_create(I_LNOT, x, nullptr, line, file);
}

pcodell_t* ll_logical_or(pcodell_t* a, pcodell_t* b, symbol_t* label, long line, const char* file) {
  pcodell_t* p = pcodell_create(I_LOR, a, b, line, file);
  p->data.logic.label = label;
  return p;
}

pcodell_t* ll_logical_and(pcodell_t* a, pcodell_t* b, symbol_t* label, long line, const char* file) {
  pcodell_t* p = pcodell_create(I_LAND, a, b, line, file);
  p->data.logic.label = label;
  return p;
}

pcodell_t* ll_test(pcodell_t* x, long line, const char* file) {
  int opcode;
  if (x->type != nullptr && (s_is_integer(x->type) || s_is_pointer(x->type))) {
    opcode = s_family(I_TST8, ll_sizeof_type(x->type), 1, "test size");
  } else if (x->type == nullptr && is_pcodell_constant(x) && !s_value_is_float(x)) {
    opcode = s_family(I_TST8, s_value_size(x), 1, "test size");
  } else {
    opcode = I_TSTF;
  }
  return pcodell_create(opcode, x, nullptr, line, file);
}

pcodell_t* ll_conditional(pcodell_t* cond, pcodell_t* a, pcodell_t* b, symbol_t* else_label,
                          symbol_t* end_label, long line, const char* file) {
  int opcode;
  // The type of the second operand alone decides the variant, so both branches should have been
  // brought to one type before. Void or untyped branches produce no value and take the plain form.
  if (a->type == nullptr || s_is_basic(a->type, BT_VOID)) {
    opcode = I_COND;
  } else {
    int size = ll_sizeof_type(a->type);
    opcode = size >= 1 && size <= 4 ? I_COND8 + size - 1 : I_CONDX;
  }
  // The tree is laid out so that a left-to-right walk meets the condition, `a`, the else label,
  // `b` and the end label in this order. Both the root and the separator hold the two labels,
  // which must be the same symbols as in the label nodes.
  pcodell_t* right = pcodell_create(I_RIGHT, ll_label(else_label, line, file), b, line, file);
  pcodell_t* sep = pcodell_create(I_CONDSEP, a, right, line, file);
  sep->data.cond.else_label = else_label;
  sep->data.cond.end_label = end_label;
  pcodell_t* left = pcodell_create(I_LEFT, sep, ll_label(end_label, line, file), line, file);
  pcodell_t* p = pcodell_create(opcode, cond, left, line, file);
  p->data.cond.else_label = else_label;
  p->data.cond.end_label = end_label;
  return p;
}

pcodell_t* ll_right(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  return pcodell_create(I_RIGHT, a, b, line, file);
}

pcodell_t* ll_left(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  return pcodell_create(I_LEFT, a, b, line, file);
}

pcodell_t* ll_add(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  // Two constants are folded whatever their types, pointers included, and the given line and file
  // are then dropped in favour of those of `a`.
  if (s_both_constant(a, b)) return s_fold(fold_op::add, a, b);
  int size = s_value_size(a);
  if (s_value_is_arithmetic(a) && s_value_is_arithmetic(b)) {
    if (s_value_is_float(a)) return s_binary(I_ADDF, a, b, line, file);
    return s_cop(s_family(I_cop8, size, 1, "add size"), B_ADD, a, b, line, file);
  }
  // Addresses are two or three bytes wide, so a four-byte operand in pointer arithmetic means that
  // an operand was not converted.
  if (size == 4) s_broken("pointer addition size");
  return s_cop(s_family(I_cop8, size, 1, "add size"), B_ADD, a, b, line, file);
}

pcodell_t* ll_sub(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::sub, a, b);
  int size = s_value_size(a);
  if (s_value_is_arithmetic(a) && s_value_is_arithmetic(b) && s_value_is_float(a)) {
    return s_binary(I_SUBF, a, b, line, file);
  }
  if (!(s_value_is_arithmetic(a) && s_value_is_arithmetic(b)) && size == 4) {
    s_broken("pointer subtraction size");
  }
  // Subtraction has opcodes of its own, seven codes apart per width, instead of sharing the I_cop
  // family with addition.
  return s_binary(s_family(I_SUB8, size, 7, "sub size"), a, b, line, file);
}

// Multiplication, division and remainder: S or U by the left operand.
static pcodell_t* s_mul_family(int base, int float_op, pcodell_t* a, pcodell_t* b, long line,
                               const char* file) {
  bool integer = s_value_is_arithmetic(a) && s_value_is_arithmetic(b) && !s_value_is_float(a);
  if (!integer && float_op != 0) return s_binary(float_op, a, b, line, file);
  // Each width has its signed opcode first and the unsigned one right after it, so an unsigned
  // 16-bit multiplication is I_MUL8S + 7 + 1.
  int opcode = s_family(base, s_value_size(a), 7, "mul size") + (s_value_is_signed(a) ? 0 : 1);
  return s_binary(opcode, a, b, line, file);
}

pcodell_t* ll_mul(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::mul, a, b);
  return s_mul_family(I_MUL8S, I_MULF, a, b, line, file);
}

pcodell_t* ll_div(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::div, a, b);
  return s_mul_family(I_DIV8S, I_DIVF, a, b, line, file);
}

pcodell_t* ll_mod(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::mod, a, b);
  // There is no float remainder. Passing 0 makes s_mul_family skip its float branch.
  return s_mul_family(I_MOD8S, 0, a, b, line, file);
}

pcodell_t* ll_bitwise_and(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::band, a, b);
  return s_cop(s_family(I_cop8, s_value_size(a), 1, "and size"), B_AND, a, b, line, file);
}

pcodell_t* ll_bitwise_or(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::bor, a, b);
  return s_cop(s_family(I_cop8, s_value_size(a), 1, "or size"), B_OR, a, b, line, file);
}

pcodell_t* ll_bitwise_xor(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::bxor, a, b);
  return s_cop(s_family(I_cop8, s_value_size(a), 1, "xor size"), B_XOR, a, b, line, file);
}

pcodell_t* ll_shift_left(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::shl, a, b);
  // The opcode depends on the width of the shifted value only. The one-byte count demanded when
  // folding is not checked for run-time shifts.
  return s_binary(s_family(I_SHL8, s_value_size(a), 1, "shift size"), a, b, line, file);
}

pcodell_t* ll_shift_right(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_both_constant(a, b)) return s_fold(fold_op::shr, a, b);
  return s_binary(s_family(I_SHR8, s_value_size(a), 1, "shift size"), a, b, line, file);
}

pcodell_t* ll_bitwise_not(pcodell_t* x, long line, const char* file) {
  int size = s_value_size(x);
  // A constant is complemented in place and returned as the same node, so its C type is kept. In
  // one byte 0x0F becomes 0xF0.
  if (is_pcodell_constant(x)) {
    std::uint32_t& v = x->data.expr.cnst.value.value.int32;
    if (size == 1 || size == 2) v = s_replace_low(v, ~v, size);
    else if (size == 3) v = ~v & 0xFFFFFFu;
    else v = ~v;
    return x;
  }
  return pcodell_create(s_family(I_COM8, size, 1, "complement size"), x, nullptr, line, file);
}

// Folds a comparison of two constants into an unsigned char 1 or 0.
static pcodell_t* s_fold_compare(int kind, pcodell_t* a, pcodell_t* b) {
  // `kind` is 0 for equality, negative for less-than and positive for greater-than. The left
  // operand's type decides how both values are read: the bytes 0xFF and 0x01 compare as -1 < 1
  // when signed, but as 255 > 1 when unsigned.
  const typed_constant ca = a->data.expr.cnst.value;
  const typed_constant cb = b->data.expr.cnst.value;
  bool result;
  if (s_value_is_float(a)) {
    auto fl = [](const typed_constant& c) {
      return c.type == CT_FLOAT ? c.value.fl()
                                : static_cast<float>(get_signed_constant_value(c.type, c.value));
    };
    float x = fl(ca), y = fl(cb);
    result = kind == 0 ? x == y : kind < 0 ? x < y : x > y;
  } else if (s_value_is_signed(a)) {
    std::int32_t x = get_signed_constant_value(ca.type, ca.value);
    std::int32_t y = get_signed_constant_value(cb.type, cb.value);
    result = kind == 0 ? x == y : kind < 0 ? x < y : x > y;
  } else {
    std::uint32_t x = get_unsigned_constant_value(ca.type, ca.value);
    std::uint32_t y = get_unsigned_constant_value(cb.type, cb.value);
    result = kind == 0 ? x == y : kind < 0 ? x < y : x > y;
  }
  constant_slot slot;
  slot.int32 = result ? 1u : 0u;
  // The result is built before the operands are freed, because it takes its line and file from
  // `a`.
  pcodell_t* p = ll_constant(CT_UNSIGNED_CHAR, slot, a->line, a->file);
  pcodellFreeTree(a);
  pcodellFreeTree(b);
  return p;
}

static pcodell_t* s_order_compare(int kind, int signed_base, int float_op, pcodell_t* a,
                                  pcodell_t* b, long line, const char* file) {
  bool arithmetic = s_value_is_arithmetic(a) && s_value_is_arithmetic(b);
  if (arithmetic && s_both_constant(a, b)) return s_fold_compare(kind, a, b);
  if (arithmetic && !s_value_is_integer(a)) return s_binary(float_op, a, b, line, file);
  // The unsigned opcodes lie four above the signed ones, after the four widths: an unsigned 16-bit
  // less-than is I_LT8S + 1 + 4. Pointers are not signed, so addresses compare as unsigned.
  int opcode = s_family(signed_base, s_value_size(a), 1, "compare size") + (s_value_is_signed(a) ? 0 : 4);
  return s_binary(opcode, a, b, line, file);
}

pcodell_t* ll_less_than(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  return s_order_compare(-1, I_LT8S, I_LTF, a, b, line, file);
}

pcodell_t* ll_greater_than(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  return s_order_compare(1, I_GT8S, I_GTF, a, b, line, file);
}

pcodell_t* ll_equal(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (s_value_is_arithmetic(a) && s_value_is_arithmetic(b) && s_both_constant(a, b)) {
    return s_fold_compare(0, a, b);
  }
  if (s_value_is_float(a)) return s_binary(I_EQF, a, b, line, file);
  // Equality compares bits, so unlike the ordering operators it needs no signed and unsigned
  // forms.
  return s_binary(s_family(I_EQ8, s_value_size(a), 1, "equal size"), a, b, line, file);
}

// Compound assignments: the destination's type decides.
static bool s_dst_float(const pcodell_t* dst) {
  // A destination that is untyped or not scalar is also sent to the float form; the remaining
  // scalars go to the width families.
  return dst->type == nullptr || s_is_float(dst->type) || !is_type_scalar(dst->type);
}

// As in the other compound assignments, nothing is folded and `src` is neither converted nor
// checked here.
pcodell_t* ll_add_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  if (s_dst_float(dst)) return s_binary(I_ADDFA, dst, src, line, file);
  return s_cop(s_family(I_cop8A, s_value_size(dst), 1, "add assign size"), B_ADD, dst, src, line, file);
}

pcodell_t* ll_sub_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  if (s_dst_float(dst)) return s_binary(I_SUBFA, dst, src, line, file);
  return s_binary(s_family(I_SUB8A, s_value_size(dst), 7, "sub assign size"), dst, src, line, file);
}

static pcodell_t* s_mul_assign_family(int base, int float_op, pcodell_t* dst, pcodell_t* src,
                                      long line, const char* file) {
  if (float_op != 0 && s_dst_float(dst)) return s_binary(float_op, dst, src, line, file);
  // Width and signedness come from the destination, where the result is stored, and not from the
  // source.
  int opcode = s_family(base, s_value_size(dst), 7, "assign size") + (s_value_is_signed(dst) ? 0 : 1);
  return s_binary(opcode, dst, src, line, file);
}

pcodell_t* ll_mul_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  return s_mul_assign_family(I_MUL8AS, I_MULFA, dst, src, line, file);
}

pcodell_t* ll_div_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  return s_mul_assign_family(I_DIV8AS, I_DIVFA, dst, src, line, file);
}

pcodell_t* ll_mod_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  // The 0 turns off the float branch, as there is no float remainder to select.
  return s_mul_assign_family(I_MOD8AS, 0, dst, src, line, file);
}

pcodell_t* ll_shift_left_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  return s_binary(s_family(I_SHL8A, s_value_size(dst), 1, "shift assign size"), dst, src, line, file);
}

pcodell_t* ll_shift_right_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  return s_binary(s_family(I_SHR8A, s_value_size(dst), 1, "shift assign size"), dst, src, line, file);
}

pcodell_t* ll_and_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  // Bitwise assignments have no float form, so the destination must be 1 to 4 bytes wide or
  // s_family stops.
  return s_cop(s_family(I_cop8A, s_value_size(dst), 1, "and assign size"), B_AND, dst, src, line, file);
}

pcodell_t* ll_or_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  return s_cop(s_family(I_cop8A, s_value_size(dst), 1, "or assign size"), B_OR, dst, src, line, file);
}

pcodell_t* ll_xor_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file) {
  return s_cop(s_family(I_cop8A, s_value_size(dst), 1, "xor assign size"), B_XOR, dst, src, line, file);
}

pcodell_t* ll_pre_increment(pcodell_t* x, int step, long line, const char* file) {
  return s_inc_dec(I_PREINC8RAM, x, step, line, file);
}

pcodell_t* ll_post_increment(pcodell_t* x, int step, long line, const char* file) {
  return s_inc_dec(I_PSTINC8RAM, x, step, line, file);
}

// `step` is passed on as given and not negated: the opcode block carries the direction.
pcodell_t* ll_pre_decrement(pcodell_t* x, int step, long line, const char* file) {
  return s_inc_dec(I_PREDEC8RAM, x, step, line, file);
}

pcodell_t* ll_post_decrement(pcodell_t* x, int step, long line, const char* file) {
  return s_inc_dec(I_PSTDEC8RAM, x, step, line, file);
}

// Only tells whether a conversion is allowed, returning 1 or 0, and builds nothing; ll_cast does
// the conversion. Error 2054 is posted when the conversion is allowed but doubtful and the caller
// asked for warnings.
int ll_can_cast(const type_t* from, const type_t* to, int warn) {
  cast_class f = s_cast_class(from);
  cast_class t = s_cast_class(to);
  bool suspicious = false;
  int ok = 0;
  switch (f) {
    case cast_class::integer:
      ok = t != cast_class::other;
      suspicious = t == cast_class::pointer;
      break;
    case cast_class::floating:
      ok = t == cast_class::integer || t == cast_class::floating;
      break;
    case cast_class::pointer:
      ok = t == cast_class::integer || t == cast_class::pointer;
      // Any pointer-to-pointer conversion is doubtful unless both sides point to char. The target
      // types are not compared, so callers should not ask for warnings about identical pointer
      // types.
      suspicious = t == cast_class::integer ||
                   (t == cast_class::pointer &&
                    !(s_points_to_plain_char(from) && s_points_to_plain_char(to)));
      break;
    case cast_class::other:
      break;
  }
  if (ok && suspicious && warn) post_error(2054);
  return ok;
}

// Picks a conversion by the class of source and target. Constants are mostly converted in place,
// values of equal size usually just get the new type, and the rest are wrapped in a conversion
// node. The returned node replaces `node` in the tree.
pcodell_t* ll_cast(pcodell_t* node, const type_t* to, long line, const char* file) {
  cast_class f = node->type != nullptr ? s_cast_class(node->type)
                 : s_value_is_float(node) ? cast_class::floating
                                          : cast_class::integer;
  cast_class t = s_cast_class(to);
  int os = s_value_size(node);
  int ts = ll_sizeof_type(to);
  bool constant = is_pcodell_constant(node);
  if (f == cast_class::integer && t == cast_class::integer) {
    // Constants are handled before the equal-size shortcut, because their tag must take the
    // signedness of the target even when the width stays the same.
    if (constant) {
      s_fold_to(node, s_integer_const_type(ts, s_is_signed(to)), to);
      return node;
    }
    if (os == ts) {
      s_retype(node, to);
      return node;
    }
    // The source's signedness decides the extension, as C requires: a signed char of -1 becomes
    // 0xFFFF even when the target is an unsigned int.
    return s_wrap(s_resize_opcode(os, ts, s_value_is_signed(node)), node, to, line, file);
  }
  if (f == cast_class::integer && t == cast_class::pointer) {
    if (ts != 2 && ts != 3) s_broken("tsize == 2 || tsize == 3");
    if (os == ts) {
      s_retype(node, to);
      return node;
    }
    if (constant) {
      s_fold_to(node, ts == 2 ? CT_UNSIGNED_INT : CT_UNSIGNED_SHORT_LONG, to);
      return node;
    }
    // Integers become addresses by zero extension, whatever their signedness.
    return s_wrap(s_resize_opcode(os, ts, false), node, to, line, file);
  }
  if (f == cast_class::pointer && t == cast_class::pointer) {
    if (os == ts) {
      s_retype(node, to);
      return node;
    }
    if (constant && (ts == 2 || ts == 3)) {
      s_fold_to(node, ts == 2 ? CT_UNSIGNED_INT : CT_UNSIGNED_SHORT_LONG, to);
      return node;
    }
    // Pointers are two or three bytes, and equal sizes were handled above, so a target of two
    // bytes means the source has three, and the other way round.
    if (ts == 2) return s_wrap(I_C24TO16, node, to, line, file);
    if (ts == 3) return s_wrap(I_C16TO24U, node, to, line, file);
    post_error(100, "invalid pointer size detected");
    return node;
  }
  if (f == cast_class::pointer && t == cast_class::integer) {
    if (os != 2 && os != 3) s_broken("osize == 2 || osize == 3");
    if (os == ts) {
      s_retype(node, to);
      return node;
    }
    if (constant) {
      // Addresses are unsigned, so the folded constant gets an unsigned tag even when the target
      // type is signed.
      s_fold_to(node, s_integer_const_type(ts, false), to);
      return node;
    }
    return s_wrap(s_resize_opcode(os, ts, false), node, to, line, file);
  }
  if (f == cast_class::pointer && t == cast_class::floating) {
    post_error(1514);
    return node;
  }
  if (f == cast_class::floating && t == cast_class::pointer) {
    // No conversion exists either way between addresses and floating point.
    post_error(1514);
    return node;
  }
  // float and double have the same four-byte format here, so there is nothing to convert, and the
  // node keeps its old C type.
  if (f == cast_class::floating && t == cast_class::floating) return node;
  if (f == cast_class::floating && t == cast_class::integer) {
    if (constant) {
      // The folded constant takes the target's signedness, as the run-time
      // conversion's result does: (int)-3.0 is -3 when widened later.
      s_fold_to(node, s_integer_const_type(ts, s_is_signed(to)), to);
      return node;
    }
    return s_wrap(s_family(I_CFTO8, ts, 1, "float conversion size"), node, to, line, file);
  }
  if (f == cast_class::integer && t == cast_class::floating) {
    if (constant) {
      s_fold_to(node, CT_FLOAT, to);
      return node;
    }
    int index = s_width_index(os, "float conversion size");
    // Here the unsigned form comes first in each pair, the reverse of the widening opcodes. A
    // signed 16-bit source gives I_C8UTOF + 2 + 1.
    int opcode = I_C8UTOF + 2 * index + (s_value_is_signed(node) ? 1 : 0);
    return s_wrap(opcode, node, to, line, file);
  }
  // Reached when either side is void, a structure or another non-scalar type, so callers have to
  // deal with such casts before coming here.
  s_broken("cast of these types");
}

// Turns the text of a literal into a list of one-byte initializers. A literal without text keeps
// whatever initializer it had.
void ll_initialize_string_literal(symbol_t* literal) {
  if (literal->data.str.text == nullptr) return;
  idata* head = nullptr;
  idata** link = &head;
  // The bound is inclusive to add the terminating zero: "ab" with length 2 gives three elements,
  // 'a', 'b' and 0. Going by length also keeps zero bytes inside the text.
  for (long i = 0; i <= literal->data.str.length; ++i) {
    idata* element = s_new<idata>();
    element->type = VALUE_INITIALIZER;
    element->data.value =
        i < literal->data.str.length ? static_cast<unsigned char>(literal->data.str.text[i]) : 0u;
    *link = element;
    // `link` points at the place where the next element is to be hooked in, which keeps the order
    // of the text and needs no special case for the first element.
    link = &element->next;
  }
  literal->data.var.init = head;
}
