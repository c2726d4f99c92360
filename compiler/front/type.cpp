// Type descriptors: creation, copying, pointers, member lookup and
// compatibility.

#include "compiler/front/type.h"

#include <cstring>
#include <utility>
#include <vector>

#include "compiler/front/front_services.h"
#include "compiler/front/pcodehl.h"

namespace {

// Definitions nest only as deep as the source's own struct declarations, but
// a definition reached again through its own members must not loop.
constexpr int kMaxMemberDepth = 256;

// The walk that looks for a volatile part stops at this depth: a member's
// type is complete, so a sound chain ends well before it.
constexpr int kMaxVolatileDepth = 64;

// Looks at the type itself, then into array elements and struct or union members. Pointers are not
// followed: a plain pointer to a volatile int gives false, while an array of structs with one
// volatile member gives true.
bool s_holds_volatile(const type_t* t, int depth) {
  if (t == nullptr || depth > kMaxVolatileDepth) return false;
  if (t->is_volatile) return true;
  if (t->type == ARRAY_TYPE) return s_holds_volatile(t->next, depth + 1);
  // A tag without a definition has no members to look at and counts as holding nothing volatile.
  if (t->type != SUE_TYPE || t->data.sue.tag == nullptr || t->data.sue.tag->type == nullptr) return false;
  for (const su_member* m = t->data.sue.tag->type->members; m != nullptr; m = m->next)
    if (s_holds_volatile(m->type, depth + 1)) return true;
  return false;
}

// Searches a definition's own members first and its parent's after them, so a member hides one of
// the same name in the parent. An unnamed struct or union member is searched in place, as if its
// members belonged to the enclosing definition.
su_member* s_lookup_member(const tag_definition* definition, const char* name, int depth) {
  while (definition != nullptr && depth < kMaxMemberDepth) {
    for (su_member* member = definition->members; member != nullptr; member = member->next) {
      if (member->name != nullptr) {
        if (std::strcmp(member->name, name) == 0) return member;
        // A named member that does not match is passed over whole; its inner names are reached
        // only through it.
        continue;
      }
      const type_t* t = member->type;
      if (t != nullptr && t->type == SUE_TYPE && t->data.sue.tag != nullptr &&
          t->data.sue.tag->kind != ENUM_TAG) {
        su_member* found = s_lookup_member(t->data.sue.tag->type, name, depth + 1);
        if (found != nullptr) return found;
      }
    }
    // The parent chain is followed by the loop, not by recursion, but each step still adds to
    // depth, so a chain that leads back to itself ends at the limit.
    const type_t* parent = definition->data.su.parent;
    if (parent == nullptr || parent->type != SUE_TYPE || parent->data.sue.tag == nullptr ||
        parent->data.sue.tag->kind == ENUM_TAG) {
      return nullptr;
    }
    definition = parent->data.sue.tag->type;
    ++depth;
  }
  return nullptr;
}

// Pairs of definitions being compared further up; meeting one again means
// the two aggregates refer to themselves in the same places, which counts as
// compatible (otherwise self-referring structs would compare forever).
using definition_pair = std::pair<const tag_definition*, const tag_definition*>;

int s_compatible(const type_t* a, const type_t* b, int check_qualifiers,
                 std::vector<definition_pair>& in_progress);

// Compares two definitions by structure; tag names play no part, so equal layouts under different
// tags can match.
int s_compatible_definitions(const tag_definition* da, const tag_definition* db,
                             std::vector<definition_pair>& in_progress) {
  if (da->type != db->type) return 0;
  for (const definition_pair& pair : in_progress) {
    // The answer is provisional: a real difference elsewhere in the pair is still found by the
    // comparison further up. For two list nodes that each point to their own kind, the second
    // meeting returns 1 here.
    if (pair.first == da && pair.second == db) return 1;
  }
  // Nesting beyond the limit is answered as incompatible.
  if (in_progress.size() >= static_cast<std::size_t>(kMaxMemberDepth)) return 0;
  in_progress.emplace_back(da, db);
  int r = 1;
  // Enumerations are compared by their underlying types, without qualifiers. If either has none,
  // they match only when both have none.
  if (da->type == ENUM_TAG) {
    r = (da->enum_type != nullptr && db->enum_type != nullptr)
            ? s_compatible(da->enum_type, db->enum_type, 0, in_progress)
            : da->enum_type == db->enum_type;
  } else {
    const type_t* pa = da->data.su.parent;
    const type_t* pb = db->data.su.parent;
    if ((pa == nullptr) != (pb == nullptr)) r = 0;
    else if (pa != nullptr && !s_compatible(pa, pb, 0, in_progress)) r = 0;
    if (r != 0 && da->members != nullptr && db->members != nullptr) {
      for (const su_member *ma = da->members, *mb = db->members; ma != nullptr && mb != nullptr;
           ma = ma->next, mb = mb->next) {
        // A missing name and an empty one are treated alike, so unnamed members pair up with each
        // other.
        if (std::strcmp(ma->name != nullptr ? ma->name : "", mb->name != nullptr ? mb->name : "") !=
            0) {
          r = 0;
        } else if (!s_compatible(ma->type, mb->type, 1, in_progress)) {
          r = 0;
        } else if ((ma->is_bitfield != 0) != (mb->is_bitfield != 0)) {
          r = 0;
        } else if (ma->is_bitfield &&
                   (ma->bit_offset != mb->bit_offset || ma->bit_width != mb->bit_width)) {
          r = 0;
        }
        if (r == 0) break;
      }
    }
  }
  // Each path after the push comes through here, so the list again holds just the enclosing pairs
  // when the next member is compared.
  in_progress.pop_back();
  return r;
}

int s_compatible(const type_t* a, const type_t* b, int check_qualifiers,
                 std::vector<definition_pair>& in_progress) {
  // Also settles two null types as compatible; a null against a real type fails on the next line.
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  int r = 1;
  if (a->type != b->type) {
    r = 0;
  } else {
    switch (a->type) {
      case BASIC_TYPE:
        r = a->data.basic.base == b->data.basic.base &&
            a->data.basic.is_long == b->data.basic.is_long &&
            a->data.basic.is_short == b->data.basic.is_short &&
            a->data.basic.is_signed == b->data.basic.is_signed;
        break;
      case SUE_TYPE: {
        const tag_record* ta = a->data.sue.tag;
        const tag_record* tb = b->data.sue.tag;
        if (ta == nullptr || tb == nullptr || ta->type == nullptr || tb->type == nullptr) {
          // Without both definitions there is nothing to compare, so only the very same tag record
          // matches.
          r = ta == tb;
        } else {
          r = s_compatible_definitions(ta->type, tb->type, in_progress);
        }
        break;
      }
      case POINTER_TYPE:
      case ARRAY_TYPE:
        // Qualifiers count below the top level whatever the caller asked for. With
        // check_qualifiers at 0, int and const int match, but pointers to them do not.
        r = s_compatible(a->next, b->next, 1, in_progress);
        break;
      case FUNCTION_TYPE:
        r = s_compatible(a->next, b->next, 1, in_progress);
        // Parameters are compared only when both sides are prototypes; otherwise the return type
        // alone decides.
        if (a->data.function.is_prototype && b->data.function.is_prototype) {
          const type_param* pa = a->data.function.params;
          const type_param* pb = b->data.function.params;
          if ((pa == nullptr) != (pb == nullptr)) {
            r = 0;
          } else {
            for (; pa != nullptr && pb != nullptr; pa = pa->next, pb = pb->next) {
              if (!s_compatible(pa->type, pb->type, 1, in_progress) || pa->sclass != pb->sclass) {
                r = 0;
              }
            }
            // The loop stops at the end of the shorter list, so a parameter left on either side
            // means the counts differ.
            if (pa != nullptr || pb != nullptr) r = 0;
          }
          if (a->data.function.is_ellipsis != b->data.function.is_ellipsis) r = 0;
        }
        break;
      default:
        fe_internal_error("type kind");
    }
  }
  if (check_qualifiers &&
      (a->location != b->location || a->range != b->range || a->is_const != b->is_const ||
       a->is_volatile != b->is_volatile)) {
    r = 0;
  }
  return r;
}

}  // namespace

type_t* type_create() { return hl_new<type_t>(); }

// Copies each node of the chain, so the result can be requalified or freed on its own. Tags and
// parameter lists are shared with the original, since only their pointers are copied. Null gives
// null.
type_t* type_copy(const type_t* t) {
  type_t* head = nullptr;
  type_t** link = &head;
  for (; t != nullptr; t = t->next) {
    type_t* copy = type_create();
    *copy = *t;
    // Cuts the link taken over from the original, so the copy never runs on into the source chain.
    copy->next = nullptr;
    *link = copy;
    link = &copy->next;
  }
  return head;
}

// Releases the nodes of the chain only, not the tags or parameters they refer to. A null argument
// is an internal error.
void type_free(type_t* t) {
  if (t == nullptr) fe_internal_error("type_free of null");
  while (t != nullptr) {
    // The link has to be read before its node is released.
    type_t* next = t->next;
    hl_release(t);
    t = next;
  }
}

// Makes a const pointer, itself in far RAM, directly on top of t. The type is not copied, so
// type_free on the result releases t as well.
type_t* type_reference(type_t* t) {
  type_t* pointer = type_create();
  pointer->type = POINTER_TYPE;
  pointer->is_const = 1;
  pointer->is_volatile = 0;
  pointer->location = RAM_LOC;
  pointer->range = FAR_RANGE;
  pointer->next = t;
  return pointer;
}

type_t* type_function_return_type(const type_t* ftype) {
  if (ftype == nullptr || ftype->type != FUNCTION_TYPE || ftype->next == nullptr) {
    fe_internal_error("not a function type");
  }
  // Hands out a copy, so the caller may change or free it without touching the function's type.
  return type_copy(ftype->next);
}

int is_type_scalar(const type_t* t) {
  if (t == nullptr) return 0;
  if (t->type == POINTER_TYPE) return 1;
  // The range test relies on the order of the base type enumeration: the scalar ones run from
  // BT_CHAR to BT_DOUBLE without a gap.
  return t->type == BASIC_TYPE && t->data.basic.base >= BT_CHAR && t->data.basic.base <= BT_DOUBLE;
}

bool type_holds_volatile(const type_t* t) { return s_holds_volatile(t, 0); }

su_member* type_lookup_su_member(const tag_definition* definition, const char* name) {
  return s_lookup_member(definition, name, 0);
}

// check_qualifiers governs the outermost level only. Every call starts with an empty list of
// pairs, so nothing assumed in one comparison carries over to the next.
int are_types_compatible(const type_t* a, const type_t* b, int check_qualifiers) {
  std::vector<definition_pair> in_progress;
  return s_compatible(a, b, check_qualifiers, in_progress);
}
