#pragma once
// What the construct handlers share inside the translator: the translation
// context of the function being defined and the type tests every handler
// asks. Not for use outside compiler/translate.

#include <cstdlib>
#include <vector>

#include "compiler/front/pcodehl.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/translate/pcodell.h"
#include "diagnostics/cerror.h"

struct trn_context {
  symbol_t* current_function = nullptr;
  bool in_function = false;       // from trn_begin_function until trnFunction
  bool in_function_body = false;  // from trn_begin_function_body until trnFunction
  bool in_prototype = false;      // while a declarator's parameter list is resolved
  // The definition's parameters in declaration order (laid out last first).
  std::vector<symbol_t*> param_list;
  int cur_param_number = 0;
  unsigned param_frame_size = 0;  // bytes
  unsigned stack_frame_size = 0;  // bytes of the automatic locals
  symbol_t* return_label = nullptr;
  type_t* return_type = nullptr;
  // Labels jumped to before they were placed, in order of first reference.
  std::vector<symbol_t*> label_forward_refs;
  // One entry per declaration of a function with internal linkage.
  std::vector<symbol_t*> static_functions;
};

extern trn_context trn_ctx;

// The largest frame the indexed addressing of the frame pointer reaches.
inline constexpr unsigned kMaxStackFrame = 96;

// Internal errors of the construct handlers.
[[noreturn]] inline void trn_broken(const char* expression) { _assert(expression, "trnlayer", 0); }

template <class T>
T* trn_new() {
  void* record = std::calloc(1, sizeof(T));
  if (record == nullptr) post_error(101);
  return static_cast<T*>(record);
}

inline bool trn_is_basic(const type_t* t, int base) {
  return t != nullptr && t->type == BASIC_TYPE && t->data.basic.base == base;
}
inline bool trn_is_integer(const type_t* t) { return trn_is_basic(t, BT_CHAR) || trn_is_basic(t, BT_INT); }
inline bool trn_is_float(const type_t* t) { return trn_is_basic(t, BT_FLOAT) || trn_is_basic(t, BT_DOUBLE); }
inline bool trn_is_arithmetic(const type_t* t) { return trn_is_integer(t) || trn_is_float(t); }
inline bool trn_is_void(const type_t* t) { return trn_is_basic(t, BT_VOID); }
inline bool trn_is_pointer(const type_t* t) { return t != nullptr && t->type == POINTER_TYPE; }
inline bool trn_is_array(const type_t* t) { return t != nullptr && t->type == ARRAY_TYPE; }
inline bool trn_is_function(const type_t* t) { return t != nullptr && t->type == FUNCTION_TYPE; }
inline bool trn_is_signed(const type_t* t) {
  return t != nullptr && t->type == BASIC_TYPE && t->data.basic.is_signed;
}
inline bool trn_is_tag(const type_t* t, int kind) {
  return t != nullptr && t->type == SUE_TYPE && t->data.sue.tag != nullptr && t->data.sue.tag->kind == kind;
}
inline bool trn_is_struct_or_union(const type_t* t) {
  return trn_is_tag(t, STRUCT_TAG) || trn_is_tag(t, UNION_TAG);
}
inline bool trn_is_enum(const type_t* t) { return trn_is_tag(t, ENUM_TAG); }
inline bool trn_is_scalar(const type_t* t) { return is_type_scalar(t) != 0; }
// A struct or union whose tag has a definition with members.
inline bool trn_is_complete_aggregate(const type_t* t) {
  return trn_is_struct_or_union(t) && t->data.sue.tag->type != nullptr &&
         t->data.sue.tag->type->members != nullptr;
}
// The underlying integer type of an enumeration type, or null.
inline const type_t* trn_enum_base(const type_t* t) {
  if (!trn_is_enum(t) || t->data.sue.tag->type == nullptr) return nullptr;
  return t->data.sue.tag->type->enum_type;
}

// The node's type, or an internal error for a node without one.
inline type_t* trn_type_of(const pcodell_t* p) {
  if (p == nullptr || p->type == nullptr) trn_broken("pcodellType (p) != NULL");
  return p->type;
}

// Sets the node's type to a copy of `t`; returns the node.
pcodell_t* trn_typed(pcodell_t* p, const type_t* t);

// A copy of `t` with the qualifier bits cleared.
type_t* trn_unqualified_copy(const type_t* t);

// Whether an expression is the integer or float constant zero / one.
bool trn_is_zero(const pcodell_t* p);
bool trn_is_one(const pcodell_t* p);

// The first declared member of a union definition, or null.
const su_member* trn_union_first_member(const tag_definition* definition);

// Whether the syntax tree below `root` nests deeper than `limit` levels
// (kMaxExpressionDepth, pcodell.h).
bool trn_hl_depth_exceeds(const pcodehl* root, int limit);

// A value that reads a volatile object, kept in a compiler-made local so
// that code testing it again and again reads the object once: gives the
// local's value and in *set the assignment local = value (null, and
// `value` itself, where the value reads no volatile object).
pcodell_t* trnValueReadOnce(pcodell_t* value, pcodell_t** set, long line, const char* file);

// A new compiler label named from `prefix`.
symbol_t* trn_new_label(const char* prefix);

// The signed type of a pointer difference for pointers of `size` bytes.
type_t* sGetPtrdiff_t(int size);

// The module's state between handler files.
void trn_push_static_function(symbol_t* function);
void trn_push_parameter(symbol_t* parameter);
void trn_layout_local(symbol_t* local);
