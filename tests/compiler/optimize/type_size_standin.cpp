// Stand-in for the translator's type sizes, linked into the optimizer's
// tests only while the translator's library is not part of the build. The
// tests use char, int, pointer and array types alone.

#include "compiler/front/type.h"

int ll_sizeof_type(const type_t* t) {
  if (t == nullptr) return 0;
  switch (t->type) {
    case BASIC_TYPE:
      switch (t->data.basic.base) {
        case BT_VOID: return 0;
        case BT_CHAR: return 1;
        case BT_INT: return t->data.basic.is_long ? (t->data.basic.is_short ? 3 : 4) : 2;
        default: return 4;
      }
    case ARRAY_TYPE: return ll_sizeof_type(t->next) * (t->data.array.count > 0 ? t->data.array.count : 1);
    case SUE_TYPE:
      return t->data.sue.tag != nullptr && t->data.sue.tag->type != nullptr ? static_cast<int>(t->data.sue.tag->type->size)
                                                                            : 0;
    default: return 2;
  }
}
