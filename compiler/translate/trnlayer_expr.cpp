// Expressions: the conversions of the language, the operators, addresses,
// members and casts; assignments, increments and decrements; calls and
// arguments.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/front/cmdline.h"
#include "compiler/front/size.h"
#include "compiler/translate/basic_types.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"
#include "compiler/translate/trn_variant.h"

namespace {

int s_size(const pcodell_t* p) { return ll_sizeof_type(trn_type_of(p)); }

// The value of an assignment of a volatile object used as an operand
// (defined with the compound assignments).
pcodell_t* s_value_of_volatile_compound(pcodell_t* e, long line, const char* file);

// A conditional stored into a volatile object, through a compiler-made
// local (defined with the compound assignments).
pcodell_t* s_volatile_store_of_conditional(pcodell_t* target, pcodell_t* value, long line, const char* file);

bool s_integer(const pcodell_t* p) { return p != nullptr && trn_is_integer(p->type); }
bool s_arith(const pcodell_t* p) { return p != nullptr && trn_is_arithmetic(p->type); }
bool s_pointer(const pcodell_t* p) { return p != nullptr && trn_is_pointer(p->type); }
bool s_scalar(const pcodell_t* p) { return p != nullptr && trn_is_scalar(p->type); }
bool s_volatile(const pcodell_t* p) { return p->type != nullptr && p->type->is_volatile; }

// Whether an object (an lvalue, or its plain read) is volatile: its own
// type says so (an rvalue keeps the type it had as an lvalue), or it lies
// behind a pointer to volatile, or it is a member of a volatile structure
// (the member's own type does not carry the structure's qualifier), or it
// is a variable declared volatile. An operation that cannot change an
// ordinary object (+= 0, *= 1) still reads and writes a volatile one, and
// a fold may drop the value of its read (x * 0) but not the read.
bool s_volatile_object(const pcodell_t* p) {
  if (p == nullptr) return false;
  if (s_volatile(p) || (p->rvalue_type != nullptr && p->rvalue_type->is_volatile)) return true;
  if (!isPcodellIndirection(p) || p->left == nullptr) return false;
  const pcodell_t* a = p->left;
  if (a->type != nullptr && a->type->type == POINTER_TYPE && a->type->next != nullptr && a->type->next->is_volatile)
    return true;
  if ((a->opcode == I_MEMBERRAM8 || a->opcode == I_MEMBERRAM16) && a->left != nullptr) return s_volatile_object(a->left);
  if (!isPcodellIdentifier(a)) return false;
  const symbol_t* sym = a->data.expr.var.sym;
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr && sym->data.var.type->is_volatile;
}

// Converts to `to`; the node always ends with a type.
pcodell_t* s_cast(pcodell_t* e, const type_t* to, long line, const char* file) {
  pcodell_t* result = ll_cast(e, to, line, file);
  if (result->type == nullptr) result->type = type_copy(to);
  return result;
}

pcodell_t* s_cast_here(pcodell_t* e, const type_t* to) { return s_cast(e, to, e->line, e->file); }

void s_clear_rvalue_mark(pcodell_t* p) {
  p->is_rvalue = 0;
  p->rvalue_type = nullptr;
}

// A result of the truth type; constants are converted to it so that their
// width follows the type.
pcodell_t* s_truth(pcodell_t* p) {
  if (is_pcodell_constant(p)) return s_cast_here(p, trn_truth_type());
  return trn_typed(p, trn_truth_type());
}

pcodell_t* s_char_constant(int value, long line, const char* file) {
  typed_constant c;
  c.type = CT_CHAR;
  c.value.int32 = static_cast<std::uint32_t>(value);
  return trnConstant(c, line, file);
}

pcodell_t* s_unsigned_constant(std::uint32_t value, long line, const char* file) {
  return ll_new_unsigned_const(value, line, file);
}

// The pointed-to type of a pointer expression.
const type_t* s_pointee(const pcodell_t* p) { return p->type->next; }

bool s_pointees_compatible(const pcodell_t* a, const pcodell_t* b, int qualifiers) {
  return are_types_compatible(s_pointee(a), s_pointee(b), qualifiers) != 0;
}

bool s_same_space(const type_t* a, const type_t* b) {
  return a->location == b->location && a->range == b->range;
}

// Two pointers one of which points to void, with equal qualifiers (the const
// bit only when `with_const`), location and range on the pointed-to types.
bool s_void_pointer_pair(const pcodell_t* a, const pcodell_t* b, bool with_const) {
  const type_t* pa = s_pointee(a);
  const type_t* pb = s_pointee(b);
  if (!trn_is_void(pa) && !trn_is_void(pb)) return false;
  return (!with_const || pa->is_const == pb->is_const) && pa->is_volatile == pb->is_volatile &&
         s_same_space(pa, pb);
}

// The integer scaled to the pointer's steps: converted to the pointer
// difference type and multiplied by the pointed-to size.
pcodell_t* s_scaled_index(pcodell_t* index, const type_t* pointer, bool scale, bool with_trn_cast,
                          long line, const char* file) {
  type_t* diff = sGetPtrdiff_t(ll_sizeof_type(pointer));
  if (ll_sizeof_type(index->type) > ll_sizeof_type(diff)) {
    // An index wider than the offset keeps only its low bytes, but a
    // volatile object is read whole, as C reads it (a[vl]): its value is
    // copied once into a compiler-made local, which then narrows.
    pcodell_t* copy = nullptr;
    pcodell_t* value = trnValueReadOnce(index, &copy, line, file);
    if (copy != nullptr) index = trnCommaExpression(copy, value, line, file);
  }
  if (ll_sizeof_type(index->type) != ll_sizeof_type(diff) || with_trn_cast) {
    index = with_trn_cast ? trnCast(index, diff, line, file) : s_cast_here(index, diff);
  }
  int step = ll_sizeof_type(pointer->next);
  if (scale && step > 1) {
    // The offset counts in the pointer's width: a step whose constant is
    // wider than the difference type (rows of 32 KB and more, or larger
    // than the address space) is taken modulo that width in that type, so
    // that the product keeps the pointer's width.
    const std::uint32_t bytes = static_cast<std::uint32_t>(step);
    const int diff_bytes = ll_sizeof_type(diff);
    pcodell_t* factor = s_unsigned_constant(bytes, line, file);
    if (diff_bytes > 0 && diff_bytes < 4 && ll_sizeof_type(factor->type) > diff_bytes)
      factor = s_cast_here(s_unsigned_constant(bytes & ((std::uint32_t{1} << (8 * diff_bytes)) - 1), line, file), diff);
    index = trnMul(index, factor, line, file);
  }
  return index;
}

pcodell_t* s_convert_array_to_rvalue(pcodell_t* e) {
  type_t* array = type_copy(e->type);
  int location = array->location == ROM_LOC ? ROM_LOC : RAM_LOC;
  int range = array->range == NEAR_RANGE ? NEAR_RANGE : FAR_RANGE;
  pcodell_t* result = ll_reference(e, location, range);
  type_t* element = type_copy(array->next);
  type_t* pointer = type_reference(element);
  pointer->location = element->location;
  pointer->range = element->range;
  result->type = pointer;
  return result;
}

pcodell_t* s_convert_function_to_rvalue(pcodell_t* e) {
  type_t* function = type_copy(e->type);
  pcodell_t* result = ll_reference(e, function->location == RAM_LOC ? RAM_LOC : ROM_LOC,
                                   function->range == NEAR_RANGE ? NEAR_RANGE : FAR_RANGE);
  result->type = type_reference(function);
  return result;
}

const char* s_tag_name(const type_t* t) {
  const tag_record* tag = t->data.sue.tag;
  return tag != nullptr && tag->name != nullptr ? tag->name : "";
}

bool s_is_printf_family(const pcodell_t* callee) {
  static const char* const names[] = {"printf", "fprintf", "sprintf", "vprintf", "vfprintf", "vsprintf"};
  const symbol_t* sym = ll_get_function_sym(callee);
  if (sym == nullptr || sym->name == nullptr) return false;
  for (const char* name : names) {
    if (std::strcmp(sym->name, name) == 0) return true;
  }
  return false;
}

}  // namespace

symbol_t* trn_new_label(const char* prefix) { return sym_create_label(sGetInternalLabelName(prefix)); }

type_t* sGetPtrdiff_t(int size) {
  type_t* t;
  if (size == CharSize) t = type_copy(char_type);
  else if (size == IntSize) t = type_copy(int_type);
  else if (size == ShortIntSize) t = type_copy(short_int_type);
  else if (size == ShortLongIntSize) t = type_copy(short_long_int_type);
  else t = type_copy(long_int_type);
  t->data.basic.is_signed = 1;
  return t;
}

type_t* trn_truth_type() { return suppress_integer_promotion_flag ? char_type : int_type; }

pcodell_t* s_do_integer_promotion(pcodell_t* e) {
  if (e->type != nullptr && trn_is_basic(e->type, BT_CHAR)) return s_cast_here(e, int_type);
  return e;
}

pcodell_t* trn_integer_promotion(pcodell_t* e) {
  if (suppress_integer_promotion_flag) return e;
  return s_do_integer_promotion(e);
}

pcodell_t* trnLvalueToRvalue(pcodell_t* e, long, const char*) {
  if (is_pcodell_constant(e)) return e;
  type_t* before = e->type != nullptr ? type_copy(e->type) : nullptr;
  if (trn_is_function(e->type)) e = s_convert_function_to_rvalue(e);
  else if (trn_is_array(e->type)) e = s_convert_array_to_rvalue(e);
  else if (s_integer(e)) e = trn_integer_promotion(e);
  e->is_rvalue = 1;
  e->rvalue_type = before;
  return e;
}

void trnUsualArithmeticConversions(pcodell_t** pa, pcodell_t** pb) {
  pcodell_t* a = *pa;
  pcodell_t* b = *pb;
  const type_t* ta = a->type;
  const type_t* tb = b->type;
  auto both_to = [&](const type_t* t) {
    *pa = s_cast_here(a, t);
    *pb = s_cast_here(b, t);
  };
  if ((trn_is_basic(ta, BT_DOUBLE) && ta->data.basic.is_long) ||
      (trn_is_basic(tb, BT_DOUBLE) && tb->data.basic.is_long)) {
    both_to(long_double_type);
    return;
  }
  if (trn_is_basic(ta, BT_DOUBLE) || trn_is_basic(tb, BT_DOUBLE)) {
    both_to(double_type);
    return;
  }
  if (trn_is_basic(ta, BT_FLOAT) || trn_is_basic(tb, BT_FLOAT)) {
    both_to(float_type);
    return;
  }
  a = trn_integer_promotion(a);
  b = trn_integer_promotion(b);
  *pa = a;
  *pb = b;
  ta = a->type;
  tb = b->type;
  if (are_types_compatible(ta, tb, 0)) return;
  bool sa = trn_is_signed(ta), sb = trn_is_signed(tb);
  int za = ll_sizeof_type(ta), zb = ll_sizeof_type(tb);
  if (sa == sb) {
    if (za < zb) *pa = s_cast(a, tb, b->line, b->file);
    else if (zb < za) *pb = s_cast(b, ta, a->line, a->file);
    else *pa = s_cast(a, tb, b->line, b->file);
    return;
  }
  pcodell_t*& s = sa ? *pa : *pb;
  pcodell_t*& u = sa ? *pb : *pa;
  int zs = sa ? za : zb, zu = sa ? zb : za;
  if (zu >= zs) {
    s = s_cast(s, u->type, u->line, u->file);
  } else {
    u = s_cast(u, s->type, s->line, s->file);
  }
}

pcodell_t* trnConstant(typed_constant constant, long line, const char* file) {
  pcodell_t* p = ll_constant(constant.type, constant.value, line, file);
  p->type = ll_get_constant_type(constant.type);
  return p;
}

pcodell_t* trnIdent(const char* name, int is_object, int is_callee, long line, const char* file) {
  symbol_t* sym = is_object ? sym_lookup_sym(name, 0) : sym_lookup_label(name);
  if (sym != nullptr && sym->type != VARIABLE) {
    yywarning("-internal- non-variable identifier");
    pcodell_t* p = ll_ident(sym, line, file);
    return trn_typed(p, int_type);
  }
  if (sym != nullptr && sym->data.var.is_enum_constant) {
    pcodell_t* p = trnConstant(sym->data.var.enum_value, line, file);
    if (sym->data.var.type != nullptr) p->type = type_copy(sym->data.var.type);
    return p;
  }
  if (sym != nullptr && sym->data.var.type != nullptr) {
    ++sym->data.var.referenced;
    type_t* type = type_copy(sym->data.var.type);
    if (const type_t* base = trn_enum_base(type)) {
      type_t* replaced = type_copy(base);
      replaced->location = type->location;
      replaced->range = type->range;
      replaced->is_const = type->is_const;
      replaced->is_volatile = type->is_volatile;
      type = replaced;
    }
    for (type_t* t = type; t != nullptr; t = t->next) {
      if (!trn_is_array(t)) continue;
      type_t* element = t;
      while (trn_is_array(element) && element->next != nullptr) element = element->next;
      if (element->location == RAM_LOC && !trn_variant.address_keeps_range) {
        t->range = FAR_RANGE;
        element->range = FAR_RANGE;
      }
    }
    pcodell_t* ident = ll_ident(sym, line, file);
    ident->type = type_reference(type_copy(type));
    pcodell_t* p = ll_indir(ident, ll_sizeof_type(type), type->location, type->range);
    p->type = type;
    return p;
  }
  if (sym == nullptr && is_callee) {
    symbol_t* f = sym_create_symbol(name, type_copy(default_function_type), LINKAGE_EXTERNAL, SCLASS_EXTERN);
    sym_declare_symbol(f, 1, line, file);
    pcodell_t* p = ll_ident(f, line, file);
    return trn_typed(p, default_function_type);
  }
  if (sym == nullptr) post_error(1105, name);
  const type_t* vt = VoidSym->data.var.type;
  pcodell_t* ident = ll_ident(VoidSym, line, file);
  ident->type = type_reference(type_copy(vt));
  pcodell_t* p = ll_indir(ident, ll_sizeof_type(vt), vt->location, vt->range);
  return trn_typed(p, vt);
}

pcodell_t* trnSizeofExpression(pcodell_t* e, long line, const char* file) {
  const type_t* t = e->is_rvalue && e->rvalue_type != nullptr ? e->rvalue_type : e->type;
  std::uint32_t size = t != nullptr ? static_cast<std::uint32_t>(ll_sizeof_type(t)) : 0u;
  pcodellFreeTree(e);
  typed_constant c;
  c.type = CT_UNSIGNED_INT;
  c.value.int32 = size & 0xFFFFu;
  return trnConstant(c, line, file);
}

pcodell_t* trnCommaExpression(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (b->is_rvalue && trn_is_array(b->rvalue_type)) s_clear_rvalue_mark(b);
  if (is_pcodell_constant(a)) {
    pcodellFreeTree(a);
    return b;
  }
  if (b->opcode == I_CALLX) {
    // A structure returned by a call is a value in the call's own result
    // area, which the code generator knows only as the call itself (an
    // argument, the source of a copy). The left operand therefore goes
    // with the called function's address, which is computed before the
    // arguments: (a, f(x)) is f evaluated after a, with the same order.
    pcodell_t* function = b->left;
    b->left = trnRight(a, function, line, file);
    return b;
  }
  if (b->opcode == I_CONDX && b->left != nullptr && b->left->opcode >= I_TST8 && b->left->opcode <= I_TSTF) {
    // A structure chosen by a conditional is likewise only known as the
    // conditional itself, whose value goes straight into the place that
    // takes it. The left operand therefore goes into the test, before the
    // condition: (a, c ? s : t) is built as (a, c) ? s : t, which is
    // evaluated in the same order.
    pcodell_t* test = b->left;
    test->left = trnRight(a, test->left, line, file);
    return b;
  }
  return trnRight(a, b, line, file);
}

pcodell_t* trnRight(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  pcodell_t* p = ll_right(a, b, line, file);
  p->type = b->type != nullptr ? type_copy(b->type) : nullptr;
  return p;
}

pcodell_t* trnAdd(pcodell_t* a, pcodell_t* b, int scale, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  if (s_arith(a) && s_arith(b)) {
    trnUsualArithmeticConversions(&a, &b);
    if (trn_is_zero(b)) {
      pcodellFreeTree(b);
      s_clear_rvalue_mark(a);
      return a;
    }
    if (trn_is_zero(a)) {
      pcodellFreeTree(a);
      s_clear_rvalue_mark(b);
      return b;
    }
    type_t* t = type_copy(a->type);
    pcodell_t* p = ll_add(a, b, line, file);
    p->type = t;
    return p;
  }
  if (s_pointer(a) || s_pointer(b)) {
    pcodell_t*& ptr = s_pointer(a) ? a : b;
    pcodell_t*& other = s_pointer(a) ? b : a;
    if (!s_integer(other)) {
      post_error(1141);
      return a;
    }
    type_t* t = type_copy(ptr->type);
    if (trn_is_zero(other)) {
      pcodellFreeTree(other);
      pcodell_t* result = ptr;
      s_clear_rvalue_mark(result);
      return result;
    }
    other = s_scaled_index(other, ptr->type, scale != 0, false, line, file);
    pcodell_t* p = ll_add(a, b, line, file);
    p->type = t;
    return p;
  }
  post_error(1142);
  return a;
}

pcodell_t* trnSub(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  if (s_arith(a) && s_arith(b)) {
    trnUsualArithmeticConversions(&a, &b);
    if (trn_is_zero(b)) {
      pcodellFreeTree(b);
      return a;
    }
    if (trn_is_zero(a)) {
      pcodellFreeTree(a);
      return trnMul(b, ll_new_signed_const(-1, line, file), line, file);
    }
    type_t* t = type_copy(a->type);
    pcodell_t* p = ll_sub(a, b, line, file);
    p->type = t;
    return p;
  }
  if (s_pointer(a) && s_pointer(b)) {
    if (!s_pointees_compatible(a, b, 0) || !s_same_space(s_pointee(a), s_pointee(b))) {
      post_error(1143);
      post_error(1144);
      return a;
    }
    int step = ll_sizeof_type(s_pointee(a));
    type_t* diff = sGetPtrdiff_t(s_size(a));
    pcodell_t* p = ll_sub(a, b, line, file);
    p->type = diff;
    if (step > 1) p = trnDiv(p, s_unsigned_constant(static_cast<std::uint32_t>(step), line, file), line, file);
    return p;
  }
  if (s_pointer(a)) {
    if (!s_integer(b)) {
      post_error(1144);
      return a;
    }
    if (trn_is_zero(b)) {
      pcodellFreeTree(b);
      return a;
    }
    type_t* t = type_copy(a->type);
    b = s_scaled_index(b, a->type, true, true, line, file);
    pcodell_t* p = ll_sub(a, b, line, file);
    p->type = t;
    return p;
  }
  post_error(1145);
  return a;
}

pcodell_t* trnMul(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  if (!s_arith(a) || !s_arith(b)) {
    post_error(1134);
    return a;
  }
  trnUsualArithmeticConversions(&a, &b);
  if (trn_is_one(b)) {
    pcodellFreeTree(b);
    return a;
  }
  if (trn_is_one(a)) {
    pcodellFreeTree(a);
    return b;
  }
  if (trn_is_zero(a) && isPcodellIdentifier(b->left) && !s_volatile_object(b)) {
    pcodellFreeTree(b);
    return a;
  }
  if (trn_is_zero(b) && isPcodellIdentifier(a->left) && !s_volatile_object(a)) {
    pcodellFreeTree(a);
    return b;
  }
  type_t* t = type_copy(a->type);
  pcodell_t* p = ll_mul(a, b, line, file);
  p->type = t;
  return p;
}

pcodell_t* trnDiv(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  if (!s_arith(a) || !s_arith(b)) {
    post_error(1158);
    return a;
  }
  trnUsualArithmeticConversions(&a, &b);
  if (trn_is_one(b)) {
    pcodellFreeTree(b);
    return a;
  }
  type_t* t = type_copy(a->type);
  pcodell_t* p = ll_div(a, b, line, file);
  p->type = t;
  return p;
}

pcodell_t* trnMod(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  if (!s_integer(a) || !s_integer(b)) {
    post_error(1135);
    return a;
  }
  trnUsualArithmeticConversions(&a, &b);
  type_t* t = type_copy(a->type);
  pcodell_t* p = ll_mod(a, b, line, file);
  p->type = t;
  return p;
}

static pcodell_t* s_shift(bool left, pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (!s_integer(a) || !s_integer(b)) {
    post_error(1136);
    return a;
  }
  a = trn_integer_promotion(a);
  b = trn_integer_promotion(b);
  b = s_cast_here(b, unsigned_char_type);
  if (trn_is_zero(b) && !s_volatile_object(a)) {
    post_error(2060);
    pcodellFreeTree(b);
    s_clear_rvalue_mark(a);
    return a;
  }
  type_t* t = type_copy(a->type);
  pcodell_t* p = left ? ll_shift_left(a, b, line, file) : ll_shift_right(a, b, line, file);
  p->type = t;
  return p;
}

pcodell_t* trnShiftLeft(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return s_shift(true, a, b, line, file);
}

pcodell_t* trnShiftRight(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return s_shift(false, a, b, line, file);
}

static pcodell_t* s_bitwise(int message, int cop, pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (!s_integer(a) || !s_integer(b)) {
    post_error(message);
    return a;
  }
  trnUsualArithmeticConversions(&a, &b);
  if (cop == B_AND) {
    int size = s_size(a);
    if (size < 1 || size > 4) trn_broken("bitwise and size");
    std::uint32_t all = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1u;
    auto all_ones = [&](const pcodell_t* p) {
      return is_pcodell_constant(p) &&
             (get_unsigned_constant_value(p->data.expr.cnst.value.type, p->data.expr.cnst.value.value) & all) == all &&
             ll_sizeof_type(p->type) == size;
    };
    if (all_ones(b)) {
      pcodellFreeTree(b);
      return a;
    }
    if (all_ones(a)) {
      pcodellFreeTree(a);
      return b;
    }
  }
  type_t* t = type_copy(a->type);
  pcodell_t* p = cop == B_AND ? ll_bitwise_and(a, b, line, file)
                 : cop == B_OR ? ll_bitwise_or(a, b, line, file)
                               : ll_bitwise_xor(a, b, line, file);
  p->type = t;
  return p;
}

pcodell_t* trnBitwiseAnd(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return s_bitwise(1137, B_AND, a, b, line, file);
}

pcodell_t* trnBitwiseOr(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return s_bitwise(1138, B_OR, a, b, line, file);
}

pcodell_t* trnBitwiseXor(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return s_bitwise(1139, B_XOR, a, b, line, file);
}

pcodell_t* trnBitwiseNot(pcodell_t* e, long line, const char* file) {
  e = s_value_of_volatile_compound(e, line, file);
  if (!s_integer(e)) {
    post_error(1140);
    return e;
  }
  e = trn_integer_promotion(e);
  type_t* t = type_copy(e->type);
  pcodell_t* p = ll_bitwise_not(e, line, file);
  p->type = t;
  return p;
}

pcodell_t* trnUnaryPlus(pcodell_t* e, long, const char*) {
  if (!s_arith(e)) {
    post_error(1149);
    return e;
  }
  e = trn_integer_promotion(e);
  s_clear_rvalue_mark(e);
  return e;
}

pcodell_t* trnUnaryMinus(pcodell_t* e, long line, const char* file) {
  e = s_value_of_volatile_compound(e, line, file);
  if (!s_arith(e)) {
    post_error(1150);
    return e;
  }
  if (is_pcodell_constant(e) && trn_is_float(e->type)) {
    std::uint32_t bits = e->data.expr.cnst.value.value.int32 ^ 0x80000000u;
    if (e->data.expr.cnst.value.type != CT_FLOAT) {
      constant_slot slot;
      slot.set_fl(-static_cast<float>(get_signed_constant_value(e->data.expr.cnst.value.type,
                                                                e->data.expr.cnst.value.value)));
      bits = slot.int32;
    }
    pcodellFreeTree(e);
    return ll_new_float_const(bits, line, file);
  }
  if (is_pcodell_constant(e)) {
    e = trn_integer_promotion(e);
    const typed_constant c = e->data.expr.cnst.value;
    type_t* promoted = type_copy(e->type);
    std::uint32_t negated;
    if (trn_is_signed(promoted)) {
      negated = 0u - static_cast<std::uint32_t>(get_signed_constant_value(c.type, c.value));
    } else {
      int size = ll_sizeof_type(promoted);
      std::uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1u;
      negated = (0u - get_unsigned_constant_value(c.type, c.value)) & mask;
    }
    pcodellFreeTree(e);
    pcodell_t* result = ll_new_signed_const(static_cast<std::int32_t>(negated), line, file);
    return s_cast(result, promoted, line, file);
  }
  if (s_integer(e) && !trn_is_signed(e->type)) post_error(2059);
  e = trn_integer_promotion(e);
  return trnMul(e, ll_new_signed_const(-1, line, file), line, file);
}

pcodell_t* trnTest(pcodell_t* e, long line, const char* file) {
  e = s_value_of_volatile_compound(e, line, file);
  if (!s_scalar(e)) {
    post_error(1128);
    return e;
  }
  if (is_pcodell_constant(e)) {
    int truth = trn_is_zero(e) ? 0 : 1;
    pcodellFreeTree(e);
    return s_cast(s_char_constant(truth, line, file), trn_truth_type(), line, file);
  }
  return trn_typed(ll_test(e, line, file), trn_truth_type());
}

pcodell_t* trnLogicalNot(pcodell_t* e, long line, const char* file) {
  e = s_value_of_volatile_compound(e, line, file);
  if (!s_scalar(e)) {
    post_error(1122);
    return e;
  }
  if (is_pcodell_constant(e)) {
    int truth = trn_is_zero(e) ? 1 : 0;
    pcodellFreeTree(e);
    return s_cast(s_char_constant(truth, line, file), trn_truth_type(), line, file);
  }
  return trn_typed(ll_logical_not(trnTest(e, line, file), line, file), trn_truth_type());
}

static pcodell_t* s_logical(bool is_or, pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (!s_scalar(a) || !s_scalar(b)) {
    post_error(is_or ? 1123 : 1124);
    return a;
  }
  // The value that decides the whole expression: nonzero for ||, zero for &&.
  auto decides = [is_or](const pcodell_t* p) { return is_or ? !trn_is_zero(p) : trn_is_zero(p); };
  if (is_pcodell_constant(a)) {
    if (decides(a)) {
      pcodellFreeTree(a);
      pcodellFreeTree(b);
      return s_cast(s_char_constant(is_or ? 1 : 0, line, file), trn_truth_type(), line, file);
    }
    pcodellFreeTree(a);
    return trnTest(b, line, file);
  }
  if (is_pcodell_constant(b)) {
    if (decides(b)) {
      pcodellFreeTree(b);
      pcodell_t* value = s_cast(s_char_constant(is_or ? 1 : 0, line, file), trn_truth_type(), line, file);
      return trn_typed(ll_right(a, value, line, file), trn_truth_type());
    }
    pcodellFreeTree(b);
    return trnTest(a, line, file);
  }
  symbol_t* label = trn_new_label(is_or ? "||" : "&&");
  pcodell_t* ta = trnTest(a, line, file);
  pcodell_t* tb = trnTest(b, line, file);
  pcodell_t* p = is_or ? ll_logical_or(ta, tb, label, line, file) : ll_logical_and(ta, tb, label, line, file);
  return trn_typed(p, trn_truth_type());
}

pcodell_t* trn_logical_or(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  return s_logical(true, a, b, line, file);
}

pcodell_t* trnLogicalAnd(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  return s_logical(false, a, b, line, file);
}

static void s_check_mixed_signedness(const pcodell_t* a, const pcodell_t* b) {
  if (s_integer(a) && s_integer(b) && trn_is_signed(a->type) != trn_is_signed(b->type)) post_error(3002);
}

// Two pointers of different widths (a 2-byte near one and a 3-byte far
// one) are compared as the addresses they hold: the narrower one is widened
// to the other's pointer type, which extends it with zeros, so that the
// comparison sees both whole and unsigned.
static void s_widen_pointer_pair(pcodell_t** pa, pcodell_t** pb) {
  const int sa = s_size(*pa);
  const int sb = s_size(*pb);
  if (sa < sb) *pa = s_cast_here(*pa, (*pb)->type);
  else if (sb < sa) *pb = s_cast_here(*pb, (*pa)->type);
}

// A comparison refused for its operands still has a comparison's type, so
// that the one mistake draws one error: the statement around it (an
// assignment, a condition) goes on with a truth value and reports nothing
// more about it.
static pcodell_t* s_refused_comparison(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  post_error(1128);
  pcodellFreeTree(a);
  pcodellFreeTree(b);
  return s_cast(s_char_constant(0, line, file), trn_truth_type(), line, file);
}

static pcodell_t* s_order(bool less, pcodell_t* a, pcodell_t* b, long line, const char* file) {
  bool arithmetic = s_arith(a) && s_arith(b);
  if (!arithmetic && !(s_pointer(a) && s_pointer(b) && s_pointees_compatible(a, b, 0)))
    return s_refused_comparison(a, b, line, file);
  s_check_mixed_signedness(a, b);
  if (arithmetic) trnUsualArithmeticConversions(&a, &b);
  else s_widen_pointer_pair(&a, &b);
  return s_truth(less ? ll_less_than(a, b, line, file) : ll_greater_than(a, b, line, file));
}

pcodell_t* trnLessThan(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return s_order(true, a, b, line, file);
}

pcodell_t* trnGreaterThan(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return s_order(false, a, b, line, file);
}

pcodell_t* trnLessThanEqual(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return trnLogicalNot(trnGreaterThan(a, b, line, file), line, file);
}

pcodell_t* trnGreaterThanEqual(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return trnLogicalNot(trnLessThan(a, b, line, file), line, file);
}

pcodell_t* trnEqual(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  bool arithmetic = s_arith(a) && s_arith(b);
  bool pointers = s_pointer(a) && s_pointer(b) &&
                  (s_pointees_compatible(a, b, 0) || s_void_pointer_pair(a, b, true));
  bool pointer_and_zero = (s_pointer(a) && trn_is_zero(b)) || (s_pointer(b) && trn_is_zero(a));
  if (!arithmetic && !pointers && !pointer_and_zero) return s_refused_comparison(a, b, line, file);
  if (!arithmetic) {
    if (pointers) s_widen_pointer_pair(&a, &b);
    if (s_pointer(a)) b = s_cast_here(b, sGetPtrdiff_t(s_size(a)));
    else a = s_cast_here(a, sGetPtrdiff_t(s_size(b)));
  } else {
    if (trn_is_float(a->type) || trn_is_float(b->type)) post_error(3000);
    s_check_mixed_signedness(a, b);
    trnUsualArithmeticConversions(&a, &b);
  }
  if (trn_is_zero(b)) {
    pcodellFreeTree(b);
    return trnLogicalNot(trnTest(a, line, file), line, file);
  }
  if (trn_is_zero(a)) {
    pcodellFreeTree(a);
    return trnLogicalNot(trnTest(b, line, file), line, file);
  }
  auto one_bit_field = [](const pcodell_t* p) {
    return p->type != nullptr && p->type->type == BASIC_TYPE && p->type->data.basic.is_bitfield &&
           p->type->data.basic.bit_width == 1;
  };
  if (trn_is_one(b) && one_bit_field(a)) {
    pcodellFreeTree(b);
    return a;
  }
  if (trn_is_one(a) && one_bit_field(b)) {
    pcodellFreeTree(a);
    return b;
  }
  return s_truth(ll_equal(a, b, line, file));
}

pcodell_t* trnNotEqual(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  return trnLogicalNot(trnEqual(a, b, line, file), line, file);
}

pcodell_t* trnConditional(pcodell_t* c, pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (!s_scalar(c)) {
    post_error(1121);
    return a;
  }
  // An arm's value is the conditional's: an assignment of a volatile
  // object there hands its value on from a copy (the conversions below
  // would hide it from the consumer).
  a = s_value_of_volatile_compound(a, line, file);
  b = s_value_of_volatile_compound(b, line, file);
  type_t* result = nullptr;
  if (s_arith(a) && s_arith(b)) {
    trnUsualArithmeticConversions(&a, &b);
    result = type_copy(a->type);
  } else if ((a->type != nullptr && b->type != nullptr && trn_is_struct_or_union(a->type) &&
              trn_is_struct_or_union(b->type) && are_types_compatible(a->type, b->type, 0)) ||
             (trn_is_void(a->type) && trn_is_void(b->type))) {
    result = trn_unqualified_copy(a->type);
  } else {
    bool both = s_pointer(a) && s_pointer(b);
    bool compatible = both && s_pointees_compatible(a, b, 0) && s_same_space(s_pointee(a), s_pointee(b));
    bool with_zero = (s_pointer(a) && trn_is_zero(b)) || (s_pointer(b) && trn_is_zero(a));
    bool with_void = both && (trn_is_void(s_pointee(a)) || trn_is_void(s_pointee(b)));
    if (!compatible && !with_zero && !with_void) {
      post_error(1127);
      return a;
    }
    const pcodell_t* model = both ? a : s_pointer(a) ? a : b;
    result = type_copy(model->type);
    result->is_const = a->type->is_const | b->type->is_const;
    result->is_volatile = a->type->is_volatile | b->type->is_volatile;
    a = s_cast_here(a, result);
    b = s_cast_here(b, result);
  }
  if (is_pcodell_constant(c)) {
    bool take_a = !trn_is_zero(c);
    pcodellFreeTree(c);
    if (take_a) {
      pcodellFreeTree(b);
      return a;
    }
    pcodellFreeTree(a);
    return b;
  }
  symbol_t* end_label = trn_new_label("?:");
  symbol_t* else_label = trn_new_label("?:");
  pcodell_t* p = ll_conditional(trnTest(c, line, file), a, b, else_label, end_label, line, file);
  p->type = result;
  return p;
}

pcodell_t* trnReference(pcodell_t* e, long, const char*) {
  if (e->type != nullptr && trn_is_integer(e->type) && e->type->data.basic.is_bitfield) {
    post_error(1200);
    return e;
  }
  type_t* target = type_copy(trn_type_of(e));
  if (target->location != ROM_LOC) target->location = RAM_LOC;
  if (target->range != NEAR_RANGE) target->range = FAR_RANGE;
  pcodell_t* address = ll_reference(e, target->location, target->range);
  bool ram = target->location == RAM_LOC && !trn_variant.address_keeps_range;
  if (ram) target->range = FAR_RANGE;
  type_t* pointer = type_reference(target);
  pointer->location = target->location;
  pointer->range = ram ? FAR_RANGE : target->range;
  pointer->is_const = target->is_const;
  pointer->is_volatile = target->is_volatile;
  address->type = pointer;
  return address;
}

pcodell_t* trnIndir(pcodell_t* p, long line, const char* file) {
  // *(vp += k): the pointer written, not read again from the object.
  p = s_value_of_volatile_compound(p, line, file);
  if (!s_pointer(p)) {
    post_error(1130);
    return p;
  }
  if (trn_is_void(s_pointee(p))) {
    post_error(1201);
    return p;
  }
  type_t* target = type_copy(s_pointee(p));
  pcodell_t* result = ll_indir(p, ll_sizeof_type(target), target->location, target->range);
  result->type = target;
  return result;
}

pcodell_t* trnIndex(pcodell_t* a, pcodell_t* b, long line, const char* file) {
  if (trn_is_array(a->type)) a = s_convert_array_to_rvalue(a);
  if (trn_is_array(b->type)) b = s_convert_array_to_rvalue(b);
  if ((s_pointer(a) && s_integer(b)) || (s_integer(a) && s_pointer(b))) {
    return trnIndir(trnAdd(a, b, 1, line, file), line, file);
  }
  post_error(1129);
  return a;
}

namespace {

// Whether e is a structure returned by a call, or a member of one, which
// the code generator knows only as the call's result area.
bool s_is_call_result(const pcodell_t* e) {
  while (e != nullptr) {
    if (e->opcode == I_CALLX) return true;
    const bool member = e->opcode == I_MEMBERRAM8 || e->opcode == I_MEMBERRAM16 || e->opcode == I_MEMBERROM16 ||
                        e->opcode == I_MEMBERROM24;
    if (!member && !isPcodellIndirection(e)) return false;
    e = e->left;
  }
  return false;
}

// A local of the current function that the compiler makes for itself,
// PREFIX and a number: a name no program can write. It lives in data
// memory, in any bank, and is declared without an initializer (whose
// statements are then a lone no-operation).
symbol_t* s_compiler_local(const char* prefix, unsigned& counter, type_t* type, long line, const char* file) {
  const std::string name = prefix + std::to_string(counter++);
  type->location = RAM_LOC;
  type->range = FAR_RANGE;
  symbol_t* sym = trn_declare_sym(name.c_str(), type, SCLASS_NONE, 0, 0, line, file);
  stmtFreeList(trnProcessInitializers(sym, nullptr));
  return sym;
}

// A bit-field of a call's structure result: the code generator reads
// bit-fields only from objects, so the structure is copied into a
// compiler-made local (a name no program can write) and the field read
// from there; (s = f(), s.m) keeps the call's place in the order.
pcodell_t* s_bitfield_of_call_result(pcodell_t* e, const char* name, long line, const char* file) {
  static unsigned copies = 0;
  symbol_t* sym = s_compiler_local("__rv:", copies, trn_unqualified_copy(e->type), line, file);
  pcodell_t* set = trnAssign(trnIdent(sym->name, 1, 0, line, file), e, 0, line, file);
  pcodell_t* read =
      trnLvalueToRvalue(trnMemberAccess(trnIdent(sym->name, 1, 0, line, file), name, 1, line, file), line, file);
  return trnCommaExpression(set, read, line, file);
}

}  // namespace

pcodell_t* trnMemberAccess(pcodell_t* e, const char* name, int is_dot, long line, const char* file) {
  const type_t* t = e->type;
  bool through_pointer = trn_is_pointer(t);
  const type_t* aggregate = through_pointer ? t->next : t;
  if (!trn_is_struct_or_union(aggregate)) {
    post_error(1151);
    return e;
  }
  if (!trn_is_complete_aggregate(aggregate)) {
    post_error(1207, s_tag_name(aggregate));
    return e;
  }
  const su_member* member = type_lookup_su_member(aggregate->data.sue.tag->type, name);
  if (member == nullptr) {
    const char* tag = s_tag_name(aggregate);
    if (std::strncmp(tag, "__tag_", 6) == 0) post_error(1206, name);
    else post_error(1205, name, tag);
    return e;
  }
  if (through_pointer) {
    if (is_dot) post_error(2062);
    e = trnIndir(e, line, file);
  } else if (!is_dot) {
    post_error(2063);
  }
  if (!through_pointer && member->is_bitfield && s_is_call_result(e)) return s_bitfield_of_call_result(e, name, line, file);
  // A structure of up to four bytes chosen by a conditional is a value of
  // that size (I_COND8 to I_COND32); its bit-fields are read per arm too.
  const bool small_condition = e->opcode >= I_COND8 && e->opcode <= I_COND8 + 3 && member->is_bitfield;
  if (!through_pointer && (e->opcode == I_CONDX || small_condition)) {
    // A structure chosen by a conditional has no place of its own that a
    // member could be found in. (c ? s : t).m is built as c ? s.m : t.m
    // instead, on the conditional's own test and labels, so that the
    // condition is still evaluated first and then only the chosen arm. Each
    // arm is taken as a value, as any operand of ?: is: a bit-field yields
    // its value, and the result is not an lvalue.
    pcodell_t* sep = e->right->left;
    pcodell_t* a = trnLvalueToRvalue(trnMemberAccess(sep->left, name, 1, line, file), line, file);
    pcodell_t* b = trnLvalueToRvalue(trnMemberAccess(sep->right->right, name, 1, line, file), line, file);
    type_t* result;
    if (s_arith(a) && s_arith(b)) {
      trnUsualArithmeticConversions(&a, &b);
      result = type_copy(a->type);
    } else {
      result = trn_unqualified_copy(a->type);
    }
    sep->left = a;
    sep->right->right = b;
    const int size = ll_sizeof_type(result);
    e->opcode = size >= 1 && size <= 4 ? I_COND8 + size - 1 : I_CONDX;
    e->type = result;
    return e;
  }
  // A member of a const or volatile structure is itself const or volatile
  // (so are the elements of a member array): its address points to a
  // qualified object, and an operation that cannot change an ordinary
  // object (+= 0, *= 1) still reads and writes a volatile one.
  type_t* mtype = type_copy(member->type);
  for (type_t* m = mtype; m != nullptr; m = m->next) {
    m->location = e->type->location;
    m->range = e->type->range;
    m->is_const |= e->type->is_const;
    m->is_volatile |= e->type->is_volatile;
    if (m->type != ARRAY_TYPE) break;
  }
  pcodell_t* access = ll_member_access(e, member, line, file);
  pcodell_t* p = ll_indir(access, ll_sizeof_type(mtype), mtype->location, mtype->range);
  p->type = mtype;
  return p;
}

pcodell_t* trnUsedValue(pcodell_t* e, long line, const char* file) {
  return s_value_of_volatile_compound(e, line, file);
}

pcodell_t* trnCast(pcodell_t* e, const type_t* to, long line, const char* file) {
  if (const type_t* base = trn_enum_base(to)) to = base;
  if (!trn_is_void(to)) {
    e = s_value_of_volatile_compound(e, line, file);
    if (!s_scalar(e) || !trn_is_scalar(to)) {
      post_error(1152);
      return e;
    }
    e = ll_cast(e, to, line, file);
  }
  e->type = type_copy(to);
  return e;
}

int trnConfirmLval(pcodell_t* e) {
  if (isPcodellIndirection(e) && (e->data.expr.flags & PCODELL_LVALUE) != 0) return 1;
  post_error(1101);
  return 0;
}

int trn_can_assign(const type_t* to, const pcodell_t* value, int check) {
  const type_t* from = value->type;
  if (check && to->is_const) post_error(1102);
  if (trn_is_arithmetic(to) && trn_is_arithmetic(from)) return 1;
  if (trn_is_struct_or_union(to) && trn_is_struct_or_union(from) && are_types_compatible(to, from, 0)) return 1;
  bool pointers = trn_is_pointer(to) && trn_is_pointer(from);
  if (check) {
    if (!trn_is_pointer(to)) return 0;
    if (pointers && are_types_compatible(to->next, from->next, 1)) return 1;
  }
  if (pointers && are_types_compatible(to->next, from->next, 0)) {
    if (check && !from->next->is_const && !from->next->is_volatile) post_error(2066);
    return 1;
  }
  if (pointers && (trn_is_void(to->next) || trn_is_void(from->next))) {
    const type_t* a = to->next;
    const type_t* b = from->next;
    return (!check || a->is_const == b->is_const) && a->is_volatile == b->is_volatile && s_same_space(a, b);
  }
  if (trn_is_pointer(to) && trn_is_zero(value)) return 1;
  return 0;
}

pcodell_t* trnAssign(pcodell_t* target, pcodell_t* value, int check, long line, const char* file) {
  value = s_value_of_volatile_compound(value, line, file);
  const type_t* t = trn_type_of(target);
  if (trn_is_array(t)) post_error(1153);
  if (!trn_can_assign(t, value, check)) {
    post_error(1131);
    return value;
  }
  if (!trn_is_struct_or_union(t) && trn_is_scalar(t) && s_scalar(value)) value = s_cast_here(value, t);
  if (pcodell_t* through_local = s_volatile_store_of_conditional(target, value, line, file)) return through_local;
  type_t* copy = type_copy(t);
  pcodell_t* p = ll_assign(target, value, ll_sizeof_type(t), line, file);
  p->type = copy;
  return p;
}

namespace {

void s_const_target(const pcodell_t* target) {
  if (target->type != nullptr && target->type->is_const) post_error(1102);
}

pcodell_t* s_compound_node(pcodell_t* (*build)(pcodell_t*, pcodell_t*, long, const char*),
                           pcodell_t* target, pcodell_t* value, long line, const char* file) {
  type_t* t = type_copy(target->type);
  pcodell_t* p = build(target, value, line, file);
  p->type = t;
  return p;
}

using binary_handler = pcodell_t* (*)(pcodell_t*, pcodell_t*, long, const char*);

// Whether the target's address computation changes something (an
// assignment, increment, decrement or call inside it), so that it must be
// evaluated once.
bool s_has_side_effects(const pcodell_t* node) {
  return pcodellAnyNode(node, [](const pcodell_t* p) {
    const int op = p->opcode;
    return (op >= I_PREINC8RAM && op <= I_PSTDECFROM) || (op >= I_cop8A && op <= I_ADDFA) ||
           (op >= I_SUB8A && op <= I_MOVX) || (op >= I_SHR8A && op <= I_SHR32A) ||
           (op >= I_SHL8A && op <= I_SHL32A) || (op >= I_CALL && op <= I_CALLX) || op == I_INITX || op == I_ASM;
  });
}

// Whether evaluating `node` reads a volatile object: an access of one
// anywhere in it, other than the structure whose member is named (vs.m
// reads the member, not the structure).
bool s_reads_volatile(const pcodell_t* node) {
  std::vector<const pcodell_t*> work{node};
  while (!work.empty()) {
    const pcodell_t* p = work.back();
    work.pop_back();
    if (p == nullptr) continue;
    const bool member = (p->opcode >= I_MEMBERRAM8 && p->opcode <= I_MEMBERROM24) || isPcodellBitfield(p);
    if (member && isPcodellIndirection(p->left)) {
      work.push_back(p->left->left);
    } else {
      if (isPcodellIndirection(p) && s_volatile_object(p)) return true;
      work.push_back(p->left);
    }
    work.push_back(p->right);
  }
  return false;
}

// Whether computing the address of the object `target` (an lvalue) reads
// a volatile object: a volatile index (a[vi]) or pointer (*vp), which a
// second computation of the address would read again.
bool s_address_reads_volatile(const pcodell_t* target) {
  if (!isPcodellIndirection(target)) return false;
  const pcodell_t* a = target->left;
  if (a != nullptr && ((a->opcode >= I_MEMBERRAM8 && a->opcode <= I_MEMBERROM24) || isPcodellBitfield(a)))
    a = isPcodellIndirection(a->left) ? a->left->left : a->left;
  return s_reads_volatile(a);
}

// Whether the target's address must be computed once and kept: computing
// it changes something, or reads a volatile object.
bool s_address_once(const pcodell_t* target) { return s_has_side_effects(target) || s_address_reads_volatile(target); }

// The values an integer operand may have: a constant its own value, else
// its type's range.
struct int_range {
  std::int64_t lo, hi;
};

int_range s_type_range(bool is_signed, int bytes) {
  const std::int64_t top = std::int64_t{1} << (8 * bytes);
  return is_signed ? int_range{-top / 2, top / 2 - 1} : int_range{0, top - 1};
}

bool s_range_within(int_range r, bool is_signed, int bytes) {
  const int_range t = s_type_range(is_signed, bytes);
  return r.lo >= t.lo && r.hi <= t.hi;
}

// Whether dividing in place (at the target's width, unsigned when a signed
// target meets an unsigned value at least as wide, as s_div_mod_assign
// does) gives what the operator gives with its own conversions: promotion,
// then both operands in their common type. It does when both compute in
// the same type, or when both operands keep their values in both types
// (the quotient and remainder are then the same numbers, and the target
// keeps their low bits either way). Not so for a negative target
// sign-extended into a wider unsigned type (c /= 4UL), a char target whose
// unsigned char divisor promotes to int (c /= (unsigned char)4 with -Oi+),
// or a divisor the target's type cannot hold, nor for a signed bit-field
// divided unsigned.
bool s_div_mod_in_place_exact(const pcodell_t* target, const pcodell_t* value) {
  const type_t* t = target->type;
  const type_t* vt = value->type;
  const bool ts = trn_is_signed(t), vs = trn_is_signed(vt);
  const int tw = ll_sizeof_type(t), vw = ll_sizeof_type(vt);
  const bool in_place_signed = ts && !(!vs && vw >= tw);
  // A signed bit-field divided unsigned in place is divided as its own
  // bits, not as its 8-bit value (-9 in 5 bits as 23, not 247).
  if (t->data.basic.is_bitfield && ts && !in_place_signed) return false;
  // The common type of the promoted operands.
  const bool promote = !suppress_integer_promotion_flag;
  bool ps = ts, qs = vs;
  int pw = tw, qw = vw;
  if (promote && trn_is_basic(t, BT_CHAR)) ps = true, pw = 2;
  if (promote && trn_is_basic(vt, BT_CHAR)) qs = true, qw = 2;
  bool cs;
  int cw;
  if (ps == qs) {
    cs = ps;
    cw = std::max(pw, qw);
  } else {
    const int zs = ps ? pw : qw, zu = ps ? qw : pw;
    cs = zu < zs;
    cw = cs ? zs : zu;
  }
  if (cs == in_place_signed && cw == tw) return true;
  int_range v = s_type_range(vs, vw);
  if (is_pcodell_constant(value)) {
    const typed_constant c = value->data.expr.cnst.value;
    const std::int64_t n = vs ? std::int64_t{get_signed_constant_value(c.type, c.value)}
                              : std::int64_t{get_unsigned_constant_value(c.type, c.value)};
    v = {n, n};
  }
  const int_range tr = s_type_range(ts, tw);
  return s_range_within(tr, in_place_signed, tw) && s_range_within(tr, cs, cw) &&
         s_range_within(v, in_place_signed, tw) && s_range_within(v, cs, cw);
}

// A compound assignment converts its value to the target's type and
// operates at the target's width. That is C's result for an integer value
// under +, -, * and the bitwise operators, but not for a float value on an
// integer target (i += 1.5f), nor under / and % where the operator's own
// conversions give other operands (s_div_mod_in_place_exact). Those are
// computed as target = (T)(target op value) instead, when the target's
// address can be computed twice.
bool s_operator_conversions_differ(const pcodell_t* target, const pcodell_t* value, bool div_mod) {
  const type_t* t = target->type;
  if (!trn_is_integer(t)) return false;
  if (trn_is_float(value->type)) return true;
  if (!div_mod || !s_integer(value)) return false;
  return !s_div_mod_in_place_exact(target, value);
}

bool s_needs_operator_conversions(const pcodell_t* target, const pcodell_t* value, bool div_mod) {
  return !s_address_once(target) && s_operator_conversions_differ(target, value, div_mod);
}

// Whether a target whose address has side effects or reads a volatile
// object (s_address_once), on which the operation in place would not give
// the operator's result, goes through a pointer computed once
// (s_compound_through_pointer); a bit-field through a pointer to its
// structure.
bool s_needs_pointer_to_target(const pcodell_t* target, const pcodell_t* value, bool div_mod) {
  return trnInFunctionBody() && s_address_once(target) && s_operator_conversions_differ(target, value, div_mod);
}

// A copy of an expression whose conditional and logical operators place
// labels of their own. The copy is compiled beside the original, and one
// label placed twice joined the branches of both: the code after the
// second was lost (a[c ? i : j] /= d ended the function there).
pcodell_t* s_copy_with_own_labels(const pcodell_t* node) {
  pcodell_t* copy = pcodell_copy(node);
  std::vector<std::pair<symbol_t*, symbol_t*>> renamed;
  auto own = [&renamed](symbol_t*& label, const char* prefix) {
    if (label == nullptr) return;
    for (const auto& r : renamed) {
      if (r.first == label) {
        label = r.second;
        return;
      }
    }
    symbol_t* fresh = trn_new_label(prefix);
    renamed.emplace_back(label, fresh);
    label = fresh;
  };
  std::vector<pcodell_t*> work{copy};
  while (!work.empty()) {
    pcodell_t* p = work.back();
    work.pop_back();
    if (p == nullptr) continue;
    const int op = p->opcode;
    if ((op >= I_COND && op <= I_CONDX) || op == I_CONDSEP) {
      own(p->data.cond.else_label, "?:");
      own(p->data.cond.end_label, "?:");
    } else if (op == I_LOR || op == I_LAND) {
      own(p->data.logic.label, op == I_LOR ? "||" : "&&");
    } else if (op == I_LABEL) {
      own(p->data.label.sym, "?:");
    }
    work.push_back(p->left);
    work.push_back(p->right);
  }
  return copy;
}

pcodell_t* s_compound_by_parts(binary_handler op, pcodell_t* target, pcodell_t* value, long line, const char* file) {
  pcodell_t* read = trnLvalueToRvalue(s_copy_with_own_labels(target), line, file);
  return trnAssign(target, op(read, value, line, file), 0, line, file);
}

// Whether an lvalue is a bit-field: IND(BITF(structure)).
bool s_is_field_lvalue(const pcodell_t* target) {
  return target->type != nullptr && trn_is_integer(target->type) && target->type->data.basic.is_bitfield &&
         isPcodellIndirection(target) && isPcodellBitfield(target->left) && target->left->left != nullptr;
}

// A target whose address is computed once (s_pointer_to_target): the
// pointer, and for a bit-field, which has no address, the field's own nodes
// with its structure cut off; the pointer then holds the structure's
// address and the field is named through it.
struct s_target_pointer {
  const symbol_t* pointer = nullptr;
  const pcodell_t* field = nullptr;
};

// A target whose address computation has side effects (a[f()] /= d) is
// evaluated once into a pointer, a local of the function's default class
// whose name no program can use: gives the pointer, and in *set the
// assignment p = &target (p = &structure for a bit-field). The names are
// numbered by one count for the module, so that no two such pointers of a
// block share one.
s_target_pointer s_pointer_to_target(pcodell_t* target, pcodell_t** set, long line, const char* file) {
  static unsigned pointers = 0;
  s_target_pointer place;
  if (s_is_field_lvalue(target)) {
    pcodell_t* structure = target->left->left;
    target->left->left = nullptr;
    place.field = target;
    target = structure;
  }
  pcodell_t* address = trnReference(target, line, file);
  type_t* type = type_copy(address->type);
  type->is_const = 0;
  type->is_volatile = 0;
  symbol_t* pointer = s_compiler_local("__lv:", pointers, type, line, file);
  *set = trnAssign(trnIdent(pointer->name, 1, 0, line, file), address, 0, line, file);
  place.pointer = pointer;
  return place;
}

// The object behind a pointer of s_pointer_to_target: *p, or the field of
// the structure *p.
pcodell_t* s_through_pointer(const s_target_pointer& place, long line, const char* file) {
  pcodell_t* object = trnIndir(trnLvalueToRvalue(trnIdent(place.pointer->name, 1, 0, line, file), line, file), line, file);
  if (place.field == nullptr) return object;
  // The field again, at the place the structure is now reached by, as
  // trnMemberAccess names it.
  const pcodell_t* bits = place.field->left;
  type_t* mtype = type_copy(place.field->type);
  mtype->location = object->type->location;
  mtype->range = object->type->range;
  mtype->is_volatile |= object->type->is_volatile;
  su_member member{};
  member.type = mtype;
  member.offset = bits->data.expr.member.offset;
  member.is_bitfield = 1;
  member.bit_offset = bits->data.expr.member.bit_offset;
  member.bit_width = bits->data.expr.member.bit_size;
  pcodell_t* field = ll_indir(ll_member_access(object, &member, line, file), ll_sizeof_type(mtype), mtype->location,
                              mtype->range);
  field->type = mtype;
  return field;
}

// The operation on such a target is *p = (T)(*p op value) with the
// operator's own conversions: (p = &target, *p = *p op value).
pcodell_t* s_compound_through_pointer(binary_handler op, pcodell_t* target, pcodell_t* value, long line,
                                      const char* file) {
  pcodell_t* set = nullptr;
  const s_target_pointer pointer = s_pointer_to_target(target, &set, line, file);
  auto through = [&]() { return s_through_pointer(pointer, line, file); };
  pcodell_t* read = trnLvalueToRvalue(through(), line, file);
  return trnCommaExpression(set, trnAssign(through(), op(read, value, line, file), 0, line, file), line, file);
}

// The operator's own result where the operation in place would not give it
// (s_operator_conversions_differ): by parts, or through a pointer computed
// once where the target's address has side effects; null where the
// operation in place gives it.
pcodell_t* s_compound_with_conversions(binary_handler op, pcodell_t* target, pcodell_t* value, bool div_mod, long line,
                                       const char* file) {
  if (s_needs_operator_conversions(target, value, div_mod)) return s_compound_by_parts(op, target, value, line, file);
  if (s_needs_pointer_to_target(target, value, div_mod))
    return s_compound_through_pointer(op, target, value, line, file);
  return nullptr;
}

// The operator of an integer compound assignment node (x op= y), null for
// any other node.
binary_handler s_compound_operator(const pcodell_t* p) {
  const int op = p->opcode;
  if (op >= I_cop8A && op <= I_cop32A) {
    switch (p->data.expr.cop) {
      case B_ADD: return [](pcodell_t* a, pcodell_t* b, long l, const char* f) { return trnAdd(a, b, 1, l, f); };
      case B_AND: return trnBitwiseAnd;
      case B_OR: return trnBitwiseOr;
      case B_XOR: return trnBitwiseXor;
      default: return nullptr;
    }
  }
  if (op >= I_SUB8A && op <= I_MOD32AU) {
    switch ((op - I_SUB8A) % 7) {
      case 0: return trnSub;
      case 1: case 2: return trnMul;
      case 3: case 4: return trnDiv;
      default: return trnMod;
    }
  }
  if (op >= I_SHR8A && op <= I_SHR32A) return trnShiftRight;
  if (op >= I_SHL8A && op <= I_SHL32A) return trnShiftLeft;
  switch (op) {
    case I_ADDFA: return [](pcodell_t* a, pcodell_t* b, long l, const char* f) { return trnAdd(a, b, 1, l, f); };
    case I_SUBFA: return trnSub;
    case I_MULFA: return trnMul;
    case I_DIVFA: return trnDiv;
    default: return nullptr;
  }
}

// A float ++ or -- node: whether it is one, and which.
bool s_float_step(const pcodell_t* p, bool* increment, bool* pre) {
  switch (p->opcode) {
    case I_PREINCFRAM: *increment = true, *pre = true; return true;
    case I_PSTINCFRAM: *increment = true, *pre = false; return true;
    case I_PREDECFRAM: *increment = false, *pre = true; return true;
    case I_PSTDECFRAM: *increment = false, *pre = false; return true;
    default: return false;
  }
}

// The types whose assignments s_value_of_volatile_compound hands on from a
// local: numbers, pointers and structures, not bit-fields (whose stores
// keep their own sequences).
bool s_value_through_local(const type_t* t) {
  if (t == nullptr) return false;
  if (trn_is_integer(t)) return !t->data.basic.is_bitfield;
  return trn_is_float(t) || trn_is_pointer(t) || trn_is_struct_or_union(t);
}

// The target of an assignment whose value is handed on from a local, which
// names it more than once: through a pointer computed once where its
// address has side effects or reads a volatile object (setup is then
// p = &target), else the target itself, copied for each use but the last.
struct s_named_target {
  pcodell_t* target;
  pcodell_t* setup = nullptr;
  s_target_pointer pointer;

  s_named_target(pcodell_t* t, long line, const char* file) : target(t) {
    if (s_address_once(target)) {
      pointer = s_pointer_to_target(target, &setup, line, file);
      target = nullptr;
    }
  }

  pcodell_t* place(bool last, long line, const char* file) const {
    if (pointer.pointer != nullptr) return s_through_pointer(pointer, line, file);
    return last ? target : s_copy_with_own_labels(target);
  }
};

// The value of ++ or -- of a volatile float, used by an enclosing
// expression. In place, the library's result is stored into the object and
// read back for the value (or, after, the object is read twice before the
// write). So the object is copied once into a compiler-made local, the new
// value computed from the local and written, and the value handed on from
// the local: (t = x, x = t + 1, t) after, (t = x, t = t + 1, x = t, t)
// before. A target whose address has side effects or reads a volatile
// object is reached through a pointer computed once.
pcodell_t* s_value_of_volatile_float_step(pcodell_t* e, bool increment, bool pre, long line, const char* file) {
  pcodell_t* target = e->left;
  if (target == nullptr || target->type == nullptr || !trn_is_float(target->type) ||
      !(s_volatile_object(target) || s_address_reads_volatile(target)))
    return e;
  e->left = nullptr;
  pcodellFreeTree(e);
  static unsigned steps = 0;
  symbol_t* result = s_compiler_local("__cs:", steps, trn_unqualified_copy(target->type), line, file);
  s_named_target named(target, line, file);
  pcodell_t* setup = named.setup;
  auto place = [&](bool last) { return named.place(last, line, file); };
  auto local = [&]() { return trnIdent(result->name, 1, 0, line, file); };
  auto stepped = [&]() {
    pcodell_t* old = trnLvalueToRvalue(local(), line, file);
    pcodell_t* one = s_char_constant(1, line, file);
    return increment ? trnAdd(old, one, 1, line, file) : trnSub(old, one, line, file);
  };
  pcodell_t* copy = trnAssign(local(), trnLvalueToRvalue(place(false), line, file), 0, line, file);
  pcodell_t* steps_done = nullptr;
  if (pre) {
    pcodell_t* compute = trnCommaExpression(copy, trnAssign(local(), stepped(), 0, line, file), line, file);
    steps_done = trnCommaExpression(compute, trnAssign(place(true), trnLvalueToRvalue(local(), line, file), 0, line, file),
                                    line, file);
  } else {
    steps_done = trnCommaExpression(copy, trnAssign(place(true), stepped(), 0, line, file), line, file);
  }
  if (setup != nullptr) steps_done = trnCommaExpression(setup, steps_done, line, file);
  return trnCommaExpression(steps_done, trnLvalueToRvalue(local(), line, file), line, file);
}

// The value of += or -= of a volatile pointer, used by an enclosing
// expression. In place, the selector hands the pointer itself on, and its
// consumer reads it once more after the write. So the pointer is copied
// once into a compiler-made local, stepped there by the operation's own
// (already scaled) offset and written back, and the value handed on from
// the local: (t = p, t += k, p = t, t). A pointer whose address has side
// effects or reads a volatile object is reached through a pointer computed
// once.
pcodell_t* s_value_of_volatile_pointer_step(pcodell_t* e, bool subtract, long line, const char* file) {
  pcodell_t* target = e->left;
  pcodell_t* offset = e->right;
  e->left = nullptr;
  e->right = nullptr;
  pcodellFreeTree(e);
  static unsigned steps = 0;
  symbol_t* result = s_compiler_local("__cp:", steps, trn_unqualified_copy(target->type), line, file);
  s_named_target named(target, line, file);
  auto local = [&]() { return trnIdent(result->name, 1, 0, line, file); };
  pcodell_t* copy = trnAssign(local(), trnLvalueToRvalue(named.place(false, line, file), line, file), 0, line, file);
  pcodell_t* step = s_compound_node(subtract ? ll_sub_assign : ll_add_assign, local(), offset, line, file);
  pcodell_t* store = trnAssign(named.place(true, line, file), trnLvalueToRvalue(local(), line, file), 0, line, file);
  pcodell_t* steps_done = trnCommaExpression(trnCommaExpression(copy, step, line, file), store, line, file);
  if (named.setup != nullptr) steps_done = trnCommaExpression(named.setup, steps_done, line, file);
  return trnCommaExpression(steps_done, trnLvalueToRvalue(local(), line, file), line, file);
}

// The value of a compound assignment of a volatile integer object, used by
// an enclosing expression. In place, the selector hands the object itself
// on as the value, and its consumer reads the object once more after the
// write. So the new value is computed into a compiler-made local, written
// to the object and handed on from the local: (t = x op y, x = t, t), the
// object read once and written once. The operation keeps the in-place
// node's operands and type (a signed target divided by a wide unsigned
// value divides unsigned). A target whose address has side effects or
// reads a volatile object is reached through a pointer computed once; so
// is an ordinary object at a volatile index or pointer (the value handed
// on would compute its address again). Bit-fields keep their own
// sequences.
pcodell_t* s_value_of_volatile_compound(pcodell_t* e, long line, const char* file) {
  if (e == nullptr || !trnInFunctionBody()) return e;
  if (e->opcode == I_RIGHT && e->right != nullptr) {
    // A comma's value is its right operand's (also a conditional stored
    // through a local, s_volatile_store_of_conditional: (t = value, x = t)).
    // Only a right operand rewritten here gives the comma its type: one
    // already rewritten may stand under a cast that retyped the comma
    // ((int)(u[k] |= m), the local an unsigned int), and that cast's type
    // is the value's.
    pcodell_t* right = s_value_of_volatile_compound(e->right, line, file);
    if (right != e->right && right->type != nullptr) e->type = type_copy(right->type);
    e->right = right;
    return e;
  }
  bool increment = false, pre = false;
  if (s_float_step(e, &increment, &pre)) return s_value_of_volatile_float_step(e, increment, pre, line, file);
  const binary_handler op = s_compound_operator(e);
  pcodell_t* target = e->left;
  pcodell_t* value = e->right;
  const bool plain = e->opcode >= I_MOV8 && e->opcode <= I_MOVX;
  if (plain && target != nullptr && value != nullptr && s_volatile_object(target) &&
      s_value_through_local(target->type)) {
    // An assignment made by parts (x = x op y, where the operator's own
    // conversions differ from the operation in place), or written as one:
    // (t = y, x = t, t). The target is named once, so an address with side
    // effects (a[f()] = y) is computed once here too; handed on in place,
    // its value was read back from the object.
    static unsigned stored = 0;
    symbol_t* result = s_compiler_local("__cv:", stored, trn_unqualified_copy(target->type), line, file);
    e->left = nullptr;
    e->right = nullptr;
    pcodellFreeTree(e);
    auto local = [&]() { return trnIdent(result->name, 1, 0, line, file); };
    pcodell_t* compute = trnAssign(local(), value, 0, line, file);
    pcodell_t* store = trnAssign(target, trnLvalueToRvalue(local(), line, file), 0, line, file);
    return trnCommaExpression(trnCommaExpression(compute, store, line, file), trnLvalueToRvalue(local(), line, file),
                              line, file);
  }
  if (op != nullptr && target != nullptr && value != nullptr && target->type != nullptr &&
      trn_is_pointer(target->type) && (s_volatile_object(target) || s_address_reads_volatile(target)))
    return s_value_of_volatile_pointer_step(e, op == trnSub, line, file);
  if (op == nullptr || target == nullptr || value == nullptr || target->type == nullptr || e->type == nullptr ||
      !(s_volatile_object(target) || s_address_reads_volatile(target)) || !trn_is_arithmetic(target->type) ||
      !trn_is_arithmetic(e->type))
    return e;
  const bool div_mod = op == trnDiv || op == trnMod;
  // A bit-field keeps its own sequences, but for a division or remainder
  // of an unsigned field by a positive constant: the library's result is
  // stored into the field and read back from its byte, and its value
  // always fits the field, so the local hands on the value stored.
  if (trn_is_integer(target->type) && target->type->data.basic.is_bitfield &&
      !(div_mod && !trn_is_signed(target->type) && is_pcodell_constant(value) && trn_is_integer(value->type) &&
        get_signed_constant_value(value->data.expr.cnst.value.type, value->data.expr.cnst.value.value) > 0))
    return e;
  // In place, a right shift brings zeros in at the top of the object's
  // own width: the copy shifts the object's bits as an unsigned value.
  const bool shift_right = op == trnShiftRight;
  type_t* in_place = div_mod || shift_right ? type_copy(e->type) : nullptr;
  if (shift_right) in_place->data.basic.is_signed = 0;
  type_t* value_type = trn_unqualified_copy(in_place != nullptr ? in_place : target->type);
  type_t* result_type = trn_unqualified_copy(target->type);
  // The local and the value are plain numbers of the field's type.
  for (type_t* t : {in_place, value_type, result_type})
    if (t != nullptr && trn_is_integer(t)) t->data.basic.is_bitfield = 0;
  e->left = nullptr;
  e->right = nullptr;
  pcodellFreeTree(e);
  s_named_target named(target, line, file);
  pcodell_t* setup = named.setup;
  auto place = [&](bool last) { return named.place(last, line, file); };
  pcodell_t* read = trnLvalueToRvalue(place(false), line, file);
  if (in_place != nullptr) read = s_cast_here(read, in_place);
  static unsigned values = 0;
  symbol_t* result = s_compiler_local("__cw:", values, value_type, line, file);
  auto local = [&]() { return trnIdent(result->name, 1, 0, line, file); };
  // The object is first copied whole: an operation that decides the
  // result by itself (x % 1) would fold its read away.
  pcodell_t* copy = trnAssign(local(), read, 0, line, file);
  pcodell_t* compute =
      trnCommaExpression(copy, trnAssign(local(), op(trnLvalueToRvalue(local(), line, file), value, line, file), 0, line, file), line, file);
  pcodell_t* store = trnAssign(place(true), trnLvalueToRvalue(local(), line, file), 0, line, file);
  pcodell_t* steps = trnCommaExpression(compute, store, line, file);
  if (setup != nullptr) steps = trnCommaExpression(setup, steps, line, file);
  // The value has the object's type, also where the operation had another.
  pcodell_t* result_value = trnLvalueToRvalue(local(), line, file);
  if (in_place != nullptr) result_value = s_cast_here(result_value, result_type);
  return trnCommaExpression(steps, result_value, line, file);
}

// A conditional stored into a volatile object (v = c ? a : b): the arms
// convert their values, and compute their shifts, products and 0/1
// results, in the place that receives them, which would read and write
// the volatile object along the way. So the value is computed into a
// compiler-made local and then copied into the object: (t = value, v = t),
// each byte of the object written once with its final value. Returns null
// where the store stays as it is.
pcodell_t* s_volatile_store_of_conditional(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  if (!trnInFunctionBody() || target == nullptr || value == nullptr || target->type == nullptr ||
      !s_volatile_object(target) || !trn_is_scalar(target->type) ||
      (trn_is_integer(target->type) && target->type->data.basic.is_bitfield))
    return nullptr;
  const bool conditional = pcodellAnyNode(value, [](const pcodell_t* p) {
    return p->opcode >= I_COND && p->opcode <= I_CONDX;
  });
  if (!conditional) return nullptr;
  static unsigned stored = 0;
  symbol_t* local = s_compiler_local("__cc:", stored, trn_unqualified_copy(target->type), line, file);
  pcodell_t* compute = trnAssign(trnIdent(local->name, 1, 0, line, file), value, 0, line, file);
  pcodell_t* store =
      trnAssign(target, trnLvalueToRvalue(trnIdent(local->name, 1, 0, line, file), line, file), 0, line, file);
  return trnCommaExpression(compute, store, line, file);
}

// Division and remainder in place: a signed target divided by an unsigned
// value at least as wide divides unsigned.
pcodell_t* s_div_mod_assign(pcodell_t* (*build)(pcodell_t*, pcodell_t*, long, const char*),
                            pcodell_t* target, pcodell_t* value, long line, const char* file) {
  type_t* t = target->type;
  bool unsigned_division = trn_is_signed(t) && s_integer(value) && !trn_is_signed(value->type) &&
                           ll_sizeof_type(value->type) >= ll_sizeof_type(t);
  if (unsigned_division) t->data.basic.is_signed = 0;
  value = s_cast_here(value, t);
  pcodell_t* p = build(target, value, line, file);
  if (unsigned_division) t->data.basic.is_signed = 1;
  p->type = type_copy(t);
  return p;
}

}  // namespace

pcodell_t* trnAddAssign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  s_const_target(target);
  if (s_arith(target) && s_arith(value))
    if (pcodell_t* e = s_compound_with_conversions(
            [](pcodell_t* a, pcodell_t* b, long l, const char* f) { return trnAdd(a, b, 1, l, f); }, target, value,
            false, line, file))
      return e;
  if (s_arith(target) && s_arith(value)) {
    value = s_cast_here(value, target->type);
  } else if (s_pointer(target) && s_integer(value)) {
    if (!(trn_is_zero(value) && !s_volatile_object(target))) {
      value = s_scaled_index(value, target->type, true, false, line, file);
    }
  } else {
    post_error(1131);
    return target;
  }
  if (trn_is_zero(value) && !s_volatile_object(target)) {
    pcodellFreeTree(value);
    return target;
  }
  return s_compound_node(ll_add_assign, target, value, line, file);
}

pcodell_t* trnSubAssign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  s_const_target(target);
  if (s_arith(target) && s_arith(value))
    if (pcodell_t* e = s_compound_with_conversions(trnSub, target, value, false, line, file)) return e;
  if (s_arith(target) && s_arith(value)) {
    value = s_cast_here(value, target->type);
  } else if (s_pointer(target)) {
    if (!s_integer(value)) {
      post_error(1132);
      return target;
    }
    if (!(trn_is_zero(value) && !s_volatile_object(target))) value = s_scaled_index(value, target->type, true, true, line, file);
  } else {
    post_error(1133);
    return target;
  }
  if (trn_is_zero(value) && !s_volatile_object(target)) {
    pcodellFreeTree(value);
    return target;
  }
  return s_compound_node(ll_sub_assign, target, value, line, file);
}

pcodell_t* trnMulAssign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  s_const_target(target);
  if (!s_arith(target) || !s_arith(value)) {
    post_error(1134);
    return target;
  }
  if (pcodell_t* e = s_compound_with_conversions(trnMul, target, value, false, line, file)) return e;
  value = s_cast_here(value, target->type);
  if (trn_is_one(value) && !s_volatile_object(target)) {
    pcodellFreeTree(value);
    s_clear_rvalue_mark(target);
    return target;
  }
  if (trn_is_zero(value) && isPcodellIdentifier(target->left) && !s_volatile_object(target))
    return trnAssign(target, value, 0, line, file);
  return s_compound_node(ll_mul_assign, target, value, line, file);
}

pcodell_t* trnDivAssign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  s_const_target(target);
  if (!s_arith(target) || !s_arith(value)) {
    post_error(1158);
    return target;
  }
  if (trn_is_one(value) && !s_volatile_object(target)) {
    pcodellFreeTree(value);
    return target;
  }
  if (pcodell_t* e = s_compound_with_conversions(trnDiv, target, value, true, line, file)) return e;
  return s_div_mod_assign(ll_div_assign, target, value, line, file);
}

pcodell_t* trnModAssign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  s_const_target(target);
  if (!s_integer(target) || !s_integer(value)) {
    post_error(1135);
    return target;
  }
  if (pcodell_t* e = s_compound_with_conversions(trnMod, target, value, true, line, file)) return e;
  return s_div_mod_assign(ll_mod_assign, target, value, line, file);
}

static pcodell_t* s_shift_assign(bool left, pcodell_t* target, pcodell_t* value, long line, const char* file) {
  s_const_target(target);
  if (!s_integer(target) || !s_integer(value)) {
    post_error(1136);
    return target;
  }
  value = s_cast_here(value, unsigned_char_type);
  if (trn_is_zero(value) && !s_volatile_object(target)) {
    post_error(2060);
    pcodellFreeTree(value);
    s_clear_rvalue_mark(target);
    return target;
  }
  return s_compound_node(left ? ll_shift_left_assign : ll_shift_right_assign, target, value, line, file);
}

pcodell_t* trnShiftLeft_assign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  return s_shift_assign(true, target, value, line, file);
}

pcodell_t* trnShiftRight_assign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  return s_shift_assign(false, target, value, line, file);
}

static pcodell_t* s_bitwise_assign(int message, int cop, pcodell_t* target, pcodell_t* value, long line,
                                   const char* file) {
  s_const_target(target);
  if (!s_integer(target) || !s_integer(value)) {
    post_error(message);
    return target;
  }
  value = s_cast_here(value, target->type);
  if (cop == B_XOR && trn_is_zero(value) && !s_volatile_object(target)) {
    pcodellFreeTree(value);
    return target;
  }
  return s_compound_node(cop == B_AND ? ll_and_assign : cop == B_OR ? ll_or_assign : ll_xor_assign, target,
                         value, line, file);
}

pcodell_t* trnAndAssign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  return s_bitwise_assign(1137, B_AND, target, value, line, file);
}

pcodell_t* trnOrAssign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  return s_bitwise_assign(1138, B_OR, target, value, line, file);
}

pcodell_t* trnXorAssign(pcodell_t* target, pcodell_t* value, long line, const char* file) {
  return s_bitwise_assign(1139, B_XOR, target, value, line, file);
}

static pcodell_t* s_step(bool increment, bool pre, pcodell_t* target, long line, const char* file) {
  if (!s_scalar(target)) {
    post_error(increment ? 1147 : 1148);
    return target;
  }
  s_const_target(target);
  int step = 1;
  if (s_pointer(target)) {
    const type_t* pointee = s_pointee(target);
    if (trn_is_struct_or_union(pointee) && !trn_is_complete_aggregate(pointee)) {
      post_error(1207, s_tag_name(pointee));
      return target;
    }
    step = ll_sizeof_type(pointee);
  }
  type_t* t = type_copy(target->type);
  pcodell_t* p = increment ? (pre ? ll_pre_increment(target, step, line, file) : ll_post_increment(target, step, line, file))
                           : (pre ? ll_pre_decrement(target, step, line, file) : ll_post_decrement(target, step, line, file));
  p->type = t;
  return p;
}

pcodell_t* trnPreIncrement(pcodell_t* target, long line, const char* file) {
  return s_step(true, true, target, line, file);
}

pcodell_t* trnPreDecrement(pcodell_t* target, long line, const char* file) {
  return s_step(false, true, target, line, file);
}

pcodell_t* trnPostIncrement(pcodell_t* target, long line, const char* file) {
  return s_step(true, false, target, line, file);
}

pcodell_t* trnPostDecrement(pcodell_t* target, long line, const char* file) {
  return s_step(false, false, target, line, file);
}

pcodell_t* trnArg(pcodell_t* argument, type_param* parameter, pcodell_t* callee, int number,
                  int extra_allowed, long line, const char* file) {
  if (callee == nullptr) {
    pcodellFreeTree(argument);
    return ll_nop_statement(line, file);
  }
  argument = s_value_of_volatile_compound(argument, line, file);
  if (const type_t* base = trn_enum_base(argument->type)) argument->type = type_copy(base);
  if (parameter != nullptr) {
    const type_t* p = parameter->type;
    const type_t* a = argument->type;
    bool accepted = false;
    if (trn_is_arithmetic(p) && trn_is_arithmetic(a)) {
      accepted = true;
    } else if (trn_is_struct_or_union(p) && trn_is_struct_or_union(a) && are_types_compatible(p, a, 0)) {
      accepted = true;
    } else if (trn_is_pointer(p) && trn_is_pointer(a) && are_types_compatible(p->next, a->next, 1)) {
      accepted = true;
    } else if (trn_is_pointer(p) && trn_is_pointer(a) && are_types_compatible(p->next, a->next, 0)) {
      if (!(p->next->is_const && !a->next->is_const)) post_error(2066);
      accepted = true;
    } else if (trn_is_pointer(p) && trn_is_pointer(a) && (trn_is_void(p->next) || trn_is_void(a->next)) &&
               p->next->is_const == a->next->is_const && p->next->is_volatile == a->next->is_volatile &&
               s_same_space(p->next, a->next)) {
      accepted = true;
    } else if (trn_is_pointer(p) && trn_is_zero(argument)) {
      accepted = true;
    } else if (trn_is_scalar(p) && trn_is_scalar(a) && !trn_is_float(p) && !trn_is_float(a)) {
      post_error(2054);
      accepted = true;
    }
    if (!accepted) {
      post_error(1146, number);
      pcodellFreeTree(argument);
      return trnNop(line, file);
    }
    if (trn_is_scalar(p)) argument = trnCast(argument, p, line, file);
    if (argument->type == nullptr || ll_sizeof_type(argument->type) == 0) {
      // An object of incomplete type has no bytes to pass.
      post_error(1146, number);
      pcodellFreeTree(argument);
      return trnNop(line, file);
    }
    if (trn_variant.argument != nullptr) {
      if (pcodell_t* stored = trn_variant.argument(argument, parameter, callee, line, file)) return stored;
    }
    return ll_arg(argument, 0, line, file);
  }
  if (!extra_allowed) {
    post_error(1204);
    pcodellFreeTree(argument);
    return trnNop(line, file);
  }
  argument = s_is_printf_family(callee) ? s_do_integer_promotion(argument) : trn_integer_promotion(argument);
  if (argument->type == nullptr || ll_sizeof_type(argument->type) == 0) {
    // A value of no size (a void expression) cannot be passed.
    post_error(1146, number);
    pcodellFreeTree(argument);
    return trnNop(line, file);
  }
  return ll_arg(argument, 0, line, file);
}

pcodell_t* trn_call(pcodell_t* callee, pcodell_t* arguments, long line, const char* file) {
  const type_t* t = callee->type;
  if (!trn_is_pointer(t) || !trn_is_function(t->next)) {
    post_error(1202);
    pcodellFreeTree(arguments);
    return callee;
  }
  if (!t->next->data.function.is_prototype) post_error(2058);
  type_t* returns = type_function_return_type(t->next);
  if (trn_variant.call != nullptr) {
    // The callee a call names: the address of a function symbol.
    symbol_t* named = nullptr;
    if ((callee->opcode == I_IDROM16 || callee->opcode == I_IDROM24) && callee->data.expr.var.sym != nullptr &&
        callee->data.expr.var.sym->type == VARIABLE && trn_is_function(callee->data.expr.var.sym->data.var.type))
      named = callee->data.expr.var.sym;
    trn_variant.call(trn_ctx.current_function, named);
  }
  if (trn_variant.arguments != nullptr) arguments = trn_variant.arguments(arguments, line, file);
  pcodell_t* p = ll_call(callee, arguments, line, file);
  p->type = returns;
  return p;
}

pcodell_t* trnValueReadOnce(pcodell_t* value, pcodell_t** set, long line, const char* file) {
  *set = nullptr;
  if (value == nullptr || value->type == nullptr || !trnInFunctionBody() || !s_reads_volatile(value)) return value;
  static unsigned copies = 0;
  symbol_t* local = s_compiler_local("__sv:", copies, trn_unqualified_copy(value->type), line, file);
  *set = trnAssign(trnIdent(local->name, 1, 0, line, file), value, 0, line, file);
  return trnLvalueToRvalue(trnIdent(local->name, 1, 0, line, file), line, file);
}
