// Which bytes and tests of the output code are accesses to volatile
// objects, for the passes that must keep every such access.

#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/optzu-local.h"
#include "compiler/translate/trnzu.h"

namespace {

// Structures nest no deeper than this in any program the front end takes;
// the bound only guards the walk.
constexpr int kMaxTypeDepth = 256;

bool s_is_aggregate(const type_t* t) {
  return t->type == SUE_TYPE && t->data.sue.tag != nullptr && t->data.sue.tag->kind != ENUM_TAG &&
         t->data.sue.tag->type != nullptr;
}

// Byte `offset` (from the object's first byte) of an object of type `t` is
// part of something declared volatile: the object, a member of any depth
// that covers the byte, or the element of an array of such members.
bool s_is_volatile_part(const type_t* t, long offset, int depth) {
  while (t != nullptr && depth < kMaxTypeDepth) {
    if (t->is_volatile) return true;
    if (t->type == ARRAY_TYPE) {
      if (t->next == nullptr) return false;
      const long element = ll_sizeof_type(t->next);
      if (element > 0) offset = ((offset % element) + element) % element;
      t = t->next;
      ++depth;
      continue;
    }
    if (!s_is_aggregate(t)) return false;
    // A union's members overlap: any volatile one that covers the byte
    // makes it volatile. The members an aggregate takes from the one it
    // extends count as its own.
    for (const tag_definition* d = t->data.sue.tag->type; d != nullptr && depth < kMaxTypeDepth; ++depth) {
      for (const su_member* m = d->members; m != nullptr; m = m->next) {
        if (m->type == nullptr) continue;
        const long size = ll_sizeof_type(m->type);
        const bool covers = offset >= m->offset && offset < m->offset + size;
        if (covers && s_is_volatile_part(m->type, offset - m->offset, depth + 1)) return true;
      }
      const type_t* parent = d->data.su.parent;
      d = parent != nullptr && s_is_aggregate(parent) ? parent->data.sue.tag->type : nullptr;
    }
    return false;
  }
  return false;
}

}  // namespace

bool opt_is_volatile_byte(const symbol_t* sym, long offset) {
  if (sym == nullptr || sym->type != VARIABLE || sym->data.var.type == nullptr) return false;
  return s_is_volatile_part(sym->data.var.type, offset, 0);
}

bool opt_is_volatile_test(const ocode* oc) {
  if (oc == nullptr || (oc->type != OC_BTFBS && oc->type != OC_BTFBC)) return false;
  if (oc->flags & OCODE_VOLATILE_TEST) return true;
  const auto& b = oc->data.branch.data;
  return b.src_type == SRC_SYM && opt_is_volatile_object_byte(b.reg, b.reg_offset);
}
