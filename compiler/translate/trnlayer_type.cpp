// Type resolution: a declaration's list of specifier, qualifier and
// declarator words becomes a chain of type descriptors; struct, union and
// enumeration definitions are made on the way, and prototype parameters are
// declared.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/front/cmdline.h"
#include "compiler/front/size.h"
#include "compiler/translate/default_rom_range.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"
#include "compiler/translate/trn_variant.h"

namespace {

// The first declared member's type of every union definition (the member
// list itself is kept sorted by name).
std::unordered_map<const tag_definition*, const su_member*> s_union_first_member;

// AFTER_TAG and BASE_WORDS mean that the value type ending the chain already exists. START means
// that one is still owed, which also holds after a pointer or an array. AFTER_FUNCTION is START
// with the function's own memory words possibly still to come.
enum resolve_state { START = 0, BASE_WORDS = 1, AFTER_TAG = 2, AFTER_FUNCTION = 3 };

// Working state of one s_resolve call. The chain runs from the outermost declarator inwards, so an
// array of pointers to int is ARRAY, POINTER, BASIC. Memory words and qualifiers are held as
// pending until the node they belong to is reached.
struct resolver {
  long line;
  const char* file;
  type_t* head = nullptr;
  type_t* last = nullptr;
  int state = START;
  int location = NO_LOC;
  int range = NO_RANGE;
  bool is_const = false;
  bool is_volatile = false;
  // A basic descriptor marks signed but has no mark for unsigned. This flag is what lets the
  // defaulting at the end of s_resolve tell `unsigned int` from plain `int`.
  bool signedness_given = false;
  // Separates `unsigned x`, which quietly becomes an int type, from a declaration with no type
  // word, which gets 2068 before it becomes int.
  bool type_word_seen = false;

  void append(type_t* t) {
    if (head == nullptr) head = t;
    else last->next = t;
    last = t;
  }

  // Overwrites placement and qualifiers instead of merging them, so a copied type loses those of
  // its source. Without a location word the type lands in RAM. Without a range word the variant's
  // hook decides if there is one; otherwise RAM is far and ROM takes the configured default.
  void apply_pending(type_t* t) const {
    t->location = location != NO_LOC ? location : RAM_LOC;
    if (range != NO_RANGE) t->range = range;
    else if (trn_variant.default_range != nullptr) t->range = trn_variant.default_range(t->location);
    else t->range = t->location == RAM_LOC ? FAR_RANGE : get_default_rom_range();
    t->is_const = is_const;
    t->is_volatile = is_volatile;
  }

  // Has to follow apply_pending once a pointer is built, or the pointer's own const or rom would
  // also fall on the type it points to.
  void clear_pending() {
    location = NO_LOC;
    range = NO_RANGE;
    is_const = false;
    is_volatile = false;
  }

  // Gives the memory words read since the function node to the function itself, which lives in
  // ROM, hence 1163 for a RAM word. It must run while `last` is still the function node, before
  // the return type is appended. The state is left for the caller to change, and const and
  // volatile stay pending.
  void close_function() {
    if (state != AFTER_FUNCTION || last == nullptr) return;
    last->range = range != NO_RANGE ? range : get_default_rom_range();
    if (location == RAM_LOC) post_error(1163);
    location = NO_LOC;
    range = NO_RANGE;
  }
};

// Once a value type is in the chain, no further declarator may follow: base words accept more base
// words and qualifiers, a tag accepts qualifiers alone. An array or function needs START, so a
// function returning either one is refused, and the caller reports 1166.
bool s_transition_ok(int state, int code) {
  if (code >= TN_CHAR && code <= TN_LONG) return state == START || state == BASE_WORDS || state == AFTER_FUNCTION;
  if (code >= TN_CONST && code <= TN_OVERLAY) return true;
  if (code == TN_POINTER || code == TN_STRUCT || code == TN_UNION || code == TN_ENUM) {
    return state == START || state == AFTER_FUNCTION;
  }
  if (code == TN_ARRAY || code == TN_FUNCTION) return state == START;
  trn_broken("type node code");
}

type_t* s_new_basic() {
  type_t* t = type_create();
  t->type = BASIC_TYPE;
  return t;
}

// Folds one word into the descriptor that earlier words began. A base of 0 means none was given
// yet, so a second base word such as the `char` in `int char` gets 1161, while short, long and the
// signedness words combine in any order with the base.
void s_add_typename(type_t* t, int code) {
  auto set_base = [t](int base) {
    if (t->data.basic.base != 0) post_error(1161);
    t->data.basic.base = base;
  };
  switch (code) {
    case TN_CHAR: set_base(BT_CHAR); break;
    case TN_INT: set_base(BT_INT); break;
    case TN_FLOAT:
    case TN_DOUBLE: set_base(BT_FLOAT); break;
    case TN_VOID: set_base(BT_VOID); break;
    case TN_UNSIGNED:
      if (t->data.basic.is_signed) post_error(1162);
      break;
    case TN_SIGNED: t->data.basic.is_signed = 1; break;
    case TN_SHORT: t->data.basic.is_short = 1; break;
    case TN_LONG: t->data.basic.is_long = 1; break;
    default: break;
  }
}

// A constant expression's value as a signed count, or `fallback` after 1219.
struct folded_value {
  bool integer;
  bool is_signed;
  std::int32_t signed_value;
  std::uint32_t unsigned_value;
};

// Keeps both the signed and the unsigned reading, so that a caller can test for negative values by
// the constant's own type. `integer` stays false for a float or a non-constant expression, and the
// other fields then hold nothing useful. The values are read out before the tree is freed, because
// `c` refers into it.
folded_value s_fold_integer(const pcodehl* expression) {
  folded_value result{false, false, 0, 0};
  pcodell_t* value = s_constant_expression(expression);
  if (value != nullptr && is_pcodell_constant(value) && value->data.expr.cnst.value.type != CT_FLOAT &&
      (value->type == nullptr || trn_is_integer(value->type))) {
    const typed_constant& c = value->data.expr.cnst.value;
    result.integer = true;
    result.is_signed = c.type == CT_CHAR || c.type == CT_INT || c.type == CT_SHORT_LONG || c.type == CT_LONG;
    result.signed_value = get_signed_constant_value(c.type, c.value);
    result.unsigned_value = get_unsigned_constant_value(c.type, c.value);
  }
  pcodellFreeTree(value);
  return result;
}

// A bad size still yields a dimension of 1, so the declaration can go on with a sized array. A
// signed -1 and an unsigned 0 both get 1516; an expression that does not fold to an integer gets
// 1219.
int s_array_dimension(const pcodehl* expression) {
  folded_value v = s_fold_integer(expression);
  if (!v.integer) {
    post_error(1219);
    return 1;
  }
  if (v.is_signed ? v.signed_value <= 0 : v.unsigned_value == 0) {
    post_error(1516);
    return 1;
  }
  // No object of the target exceeds 24-bit addresses; larger counts are held there.
  std::uint32_t count = v.is_signed ? static_cast<std::uint32_t>(v.signed_value) : v.unsigned_value;
  return static_cast<int>(std::min<std::uint32_t>(count, 0xFFFFFFu));
}

tag_definition* sDefineStruct(const typehl* members, long line, const char* file, bool in_union);
tag_definition* sDefineEnum(const enumhl* enumerators);
type_t* s_resolve(const typehl* type_list, long line, const char* file);

// Builds the function node and declares its parameters in a scope of their own. It recurses
// through s_resolve, since a parameter may itself be a pointer to a function with parameters. An
// empty parameter list returns before any scope is opened, so begin and end stay paired.
type_t* s_function_type(const typenodehl* node, long line, const char* file) {
  type_t* f = type_create();
  f->type = FUNCTION_TYPE;
  f->location = ROM_LOC;
  f->data.function.is_prototype = (node->data2.flags & TN_FUNCTION_PROTOTYPE) != 0;
  const paramhl* param = node->data1.params;
  if (param == nullptr) return f;
  // Saved and restored rather than cleared at the end: a nested prototype would otherwise switch
  // the flag off while the outer parameters are still being declared.
  bool outer_prototype = trn_ctx.in_prototype;
  trn_ctx.in_prototype = true;
  sym_begin_prototype();
  int counter = 1;
  type_param** link = &f->data.function.params;
  for (; param != nullptr; param = param->next) {
    if (param->is_ellipsis) {
      f->data.function.is_ellipsis = 1;
      break;
    }
    type_param* record = trn_new<type_param>();
    *link = record;
    link = &record->next;
    std::string name;
    if (param->ident != nullptr && param->ident->data.ident.name != nullptr) {
      name = param->ident->data.ident.name;
    } else {
      // The counter also advances over named parameters, so the number is the position: in `(int
      // a, char)` the second one becomes __parameter_2. Distinct names keep unnamed parameters
      // from clashing in the prototype scope.
      name = "__parameter_" + std::to_string(counter);
    }
    ++counter;
    long pline = param->ident != nullptr ? param->ident->line : line;
    const char* pfile = param->ident != nullptr ? param->ident->file : file;
    type_t* type = s_resolve(param->type, pline, pfile);
    int sclass = trnResolveSclass(param->type);
    symbol_t* sym = trn_declare_sym(name.c_str(), type, sclass, 1, 1, pline, pfile);
    if (sym != nullptr) {
      // Type and storage class are taken back from the symbol, so the record agrees with what was
      // declared. The resolved type and AUTO stand in when no symbol came back.
      record->type = sym->data.var.type;
      record->sclass = sym->data.var.sclass;
    } else {
      record->type = type;
      record->sclass = AUTO;
    }
  }
  sym_end_prototype();
  trn_ctx.in_prototype = outer_prototype;
  return f;
}

type_t* s_tag_type(tag_record* tag) {
  type_t* t = type_create();
  t->type = SUE_TYPE;
  // The descriptor refers to the tag, not to its definition, so a pointer to a struct made before
  // the member list is read sees the definition once it is stored in the tag.
  t->data.sue.tag = tag;
  return t;
}

type_t* s_struct_or_union(resolver& r, const typenodehl* node) {
  int kind = node->code == TN_STRUCT ? STRUCT_TAG : UNION_TAG;
  const char* name = node->data1.tag != nullptr ? node->data1.tag : "";
  tag_record* tag;
  if (node->data3.members != nullptr) {
    if (node->data2.base != nullptr) post_error(100, "inheritence not implemented yet");
    tag = sym_lookup_tag(name, 1);
    if (tag != nullptr) {
      if (tag->kind != kind) post_error(1176, name);
    } else {
      // The tag is declared before its members are resolved, so that a member such as `struct S
      // *next` finds it. Its type is filled in after the last member, which leaves a new tag
      // incomplete meanwhile: a member of type `struct S` inside S gets 1165.
      tag = sym_declare_tag(name, kind);
    }
    tag_definition* definition = sDefineStruct(node->data3.members, r.line, r.file, kind == UNION_TAG);
    tag->type = definition;
  } else {
    tag = sym_lookup_tag(name, 0);
    if (tag != nullptr) {
      if (tag->kind != kind) post_error(1176, name);
    } else {
      tag = sym_declare_tag(name, kind);
    }
  }
  type_t* t = s_tag_type(tag);
  r.apply_pending(t);
  return t;
}

// An enum leaves no tag node in the chain: the result is a copy of the integer type chosen for its
// constants, or of int after an error. Copies are needed because apply_pending writes placement
// and qualifiers into the result. A definition whose tag is already found does not process its
// enumerators again.
type_t* s_enum(resolver& r, const typenodehl* node) {
  const char* name = node->data1.tag;
  if (name == nullptr) trn_broken("enum tag name");
  tag_record* tag;
  if (node->data2.enums != nullptr) {
    tag = sym_lookup_tag(name, 1);
    if (tag == nullptr) {
      tag = sym_declare_tag(name, ENUM_TAG);
      tag->type = sDefineEnum(node->data2.enums);
    }
  } else {
    tag = sym_lookup_tag(name, 0);
    if (tag == nullptr) {
      post_error(1168, name);
      type_t* t = type_copy(int_type);
      r.apply_pending(t);
      return t;
    }
  }
  type_t* t;
  if (tag->kind != ENUM_TAG) {
    post_error(1176, name);
    t = type_copy(int_type);
  } else if (tag->type == nullptr || tag->type->enum_type == nullptr) {
    // The tag exists but has no type yet, as when an enumerator's expression names the enum being
    // defined; int stands in.
    t = type_copy(int_type);
  } else {
    t = type_copy(tag->type->enum_type);
  }
  r.apply_pending(t);
  return t;
}

// Makes a chain end in a value type, so that a resolution given up half-way
// still yields a usable type.
type_t* s_complete(resolver& r) {
  if (r.head == nullptr) return type_copy(int_type);
  if (r.last->type == POINTER_TYPE || r.last->type == ARRAY_TYPE || r.last->type == FUNCTION_TYPE) {
    type_t* t = type_copy(int_type);
    t->location = RAM_LOC;
    t->range = FAR_RANGE;
    r.append(t);
  }
  return r.head;
}

// Settles what depends on the following node, so it needs the finished chain. Arrays get no
// placement while the chain is built; here they take that of their innermost element: for `rom int
// a[2][3]` both array nodes become ROM with the int's range.
void s_final_pass(type_t* head) {
  // The element type of the run of array types being passed: found once a
  // run, so that arrays of arrays n deep take time linear in n.
  const type_t* run_element = nullptr;
  for (type_t* t = head; t != nullptr && t->next != nullptr; t = t->next) {
    if (t->type == ARRAY_TYPE) {
      // An array of void gets 1177 and an int element. The replacement keeps the void's location
      // and range, so an outer array that already copied them still agrees with it.
      if (trn_is_void(t->next)) {
        run_element = nullptr;
        post_error(1177);
        type_t* rest = t->next->next;
        type_t* element = type_copy(int_type);
        element->location = t->next->location;
        element->range = t->next->range;
        element->next = rest;
        t->next = element;
      }
      if (run_element == nullptr) {
        run_element = t->next;
        while (run_element->type == ARRAY_TYPE && run_element->next != nullptr) run_element = run_element->next;
      }
      const type_t* element = run_element;
      t->location = element->location;
      t->range = element->range;
      t->is_volatile = element->is_volatile;
      t->is_const = 1;
    } else {
      run_element = nullptr;
      // Overrides the near or default range that the pointed-to type received from apply_pending;
      // for RAM, what a pointer addresses is far.
      if (t->type == POINTER_TYPE && t->next->location == RAM_LOC) t->next->range = FAR_RANGE;
    }
  }
}

// Walks the word list once, appending nodes and collecting pending words, then completes the value
// type at the end. Member types and parameter types come back here through sDefineSUMember and
// s_function_type. A word that is not allowed in the current state ends the walk with 1166 and
// whatever s_complete can make of the chain.
type_t* s_resolve(const typehl* type_list, long line, const char* file) {
  if (debug_trans_flag) hl_print_type(type_list);
  resolver r;
  r.line = line;
  r.file = file;
  for (const typenodehl* node = type_list != nullptr ? type_list->head : nullptr; node != nullptr;
       node = node->next) {
    int code = node->code;
    if (!s_transition_ok(r.state, code)) {
      post_error(1166);
      return s_complete(r);
    }
    switch (code) {
      case TN_CONST: r.is_const = true; break;
      case TN_VOLATILE: r.is_volatile = true; break;
      case TN_ROM: r.location = ROM_LOC; break;
      case TN_RAM: r.location = RAM_LOC; break;
      case TN_NEAR: r.range = NEAR_RANGE; break;
      case TN_FAR: r.range = FAR_RANGE; break;
      // Storage classes do not shape the type. For parameters, s_function_type reads them from the
      // same list through trnResolveSclass.
      case TN_EXTERN: case TN_STATIC: case TN_REGISTER: case TN_TYPEDEF: case TN_AUTO: case TN_OVERLAY:
        break;
      case TN_CHAR: case TN_INT: case TN_FLOAT: case TN_DOUBLE: case TN_VOID:
      case TN_UNSIGNED: case TN_SIGNED: case TN_SHORT: case TN_LONG:
        if (code == TN_SIGNED && r.signedness_given) post_error(1162);
        if (code == TN_SIGNED || code == TN_UNSIGNED) r.signedness_given = true;
        r.type_word_seen = true;
        // For a list of function, far, char, the far is consumed here as the function's range, and
        // the char later gets the default one.
        if (r.state == AFTER_FUNCTION) r.close_function();
        if (r.state != BASE_WORDS) {
          r.append(s_new_basic());
          r.state = BASE_WORDS;
        }
        s_add_typename(r.last, code);
        break;
      case TN_POINTER: {
        r.type_word_seen = false;
        if (r.state == AFTER_FUNCTION) r.close_function();
        type_t* p = type_create();
        p->type = POINTER_TYPE;
        // Words collected so far stand before the pointer in the list and belong to it. Those that
        // follow are collected afresh for the type it points to.
        r.apply_pending(p);
        r.append(p);
        r.clear_pending();
        r.state = START;
        break;
      }
      case TN_ARRAY: {
        r.type_word_seen = false;
        type_t* a = type_create();
        a->type = ARRAY_TYPE;
        // The state stays START, so another dimension, a pointer or a base word may follow.
        // Pending words are kept for the element type. Without a size expression the count is left
        // as type_create set it.
        r.append(a);
        if (node->data1.size != nullptr) a->data.array.count = s_array_dimension(node->data1.size);
        break;
      }
      case TN_FUNCTION:
        r.append(s_function_type(node, line, file));
        r.state = AFTER_FUNCTION;
        break;
      case TN_STRUCT:
      case TN_UNION:
      case TN_ENUM:
        r.type_word_seen = true;
        if (r.state == AFTER_FUNCTION) {
          r.close_function();
          r.clear_pending();
        }
        r.state = AFTER_TAG;
        r.append(code == TN_ENUM ? s_enum(r, node) : s_struct_or_union(r, node));
        break;
      default:
        trn_broken("type node code");
    }
  }
  if (r.state == AFTER_FUNCTION) r.close_function();
  // close_function does not change the state, so AFTER_FUNCTION here means that no return type was
  // given. Both cases append an empty basic type, which the next step turns into int with 2068.
  if (r.state == START || r.state == AFTER_FUNCTION) r.append(s_new_basic());
  type_t* last = r.last;
  if (last->type == BASIC_TYPE) {
    if (last->data.basic.base == 0) {
      if (!r.type_word_seen) post_error(2068);
      last->data.basic.base = BT_INT;
    }
    // Plain int becomes signed, and plain char follows the command-line flag. An explicit
    // `unsigned` is left alone through signedness_given.
    if (!last->data.basic.is_signed && !r.signedness_given) {
      if (last->data.basic.base == BT_INT) last->data.basic.is_signed = 1;
      if (last->data.basic.base == BT_CHAR && plain_char_signed_flag) last->data.basic.is_signed = 1;
    }
  }
  // The value type is placed last, so words on either side of it count: `const int` and `int
  // const` give the same type. A tag type was already placed when it was made, and this repeats
  // that with any words that followed it.
  r.apply_pending(last);
  s_final_pass(r.head);
  return r.head;
}

// Lays out one member. `offset` is the byte being filled and `bit_position` the number of bits
// used in it, from 0 to 8; a union passes 0 for both. Each error substitutes a usable type or
// width, so the caller gets a member every time.
su_member* sDefineSUMember(bool in_union, const typenodehl* node, long offset, int bit_position,
                           long line, const char* file) {
  const char* given_name = node->data1.member_name;
  const pcodehl* width_expression = node->data3.width;
  type_t* type = s_resolve(node->data2.member_type, line, file);
  if (trn_check_illegal_tag_reference(type)) type = type_copy(char_type);
  su_member* m = trn_new<su_member>();
  if (given_name != nullptr) {
    m->name = hl_strdup(given_name);
  } else if (!in_union && width_expression == nullptr) {
    post_error(1169);
    type = type_copy(char_type);
    char buffer[64];
    sym_get_fake_tag_name(buffer, sizeof buffer);
    m->name = hl_strdup(buffer);
  }
  if (trn_is_function(type)) {
    post_error(1156, m->name != nullptr ? m->name : "");
    type = type_reference(type);
    type->is_const = 0;
  }
  // A void member has no size; like a void object it becomes an int, so
  // the layout and any initializer of the aggregate stay sound. (With a
  // width, the bit-field check below refuses it.)
  if (width_expression == nullptr && trn_is_void(type)) {
    post_error(1178);
    type = type_copy(int_type);
  }
  if (width_expression != nullptr) {
    if (!trn_is_integer(type)) {
      post_error(1170);
      type = type_copy(char_type);
    }
    folded_value v = s_fold_integer(width_expression);
    int width;
    // A width that is no integer constant or is negative is taken as 8, and one above 8 is cut to
    // 8, since a field never spans bytes here.
    if (!v.integer || (v.is_signed && v.signed_value < 0)) {
      post_error(1170);
      width = 8;
    } else {
      std::uint32_t w = v.is_signed ? static_cast<std::uint32_t>(v.signed_value) : v.unsigned_value;
      if (w > 8) {
        post_error(1171);
        w = 8;
      }
      width = static_cast<int>(w);
    }
    // Only an unnamed bit-field may have no width: it ends the byte and takes
    // no storage. A named one would be a member without bits, refused as an
    // invalid width rather than laid out as nothing and read as something.
    if (given_name != nullptr && width == 0) {
      post_error(1170);
      width = 1;
    }
    if (given_name != nullptr && width == 8) {
      // A plain byte of the declared signedness: an int or long declared
      // type would make it a wider member, whose value and stores were 16
      // or 32 bits (unsigned int b : 8 counted down from 0 read 0xFFFF).
      if (bit_position != 0) ++offset;
      type->data.basic.base = BT_CHAR;
      type->data.basic.is_long = 0;
      type->data.basic.is_short = 0;
    } else {
      int bit_offset = bit_position;
      // With 3 bits used, a field of 5 still fits and fills the byte, while one of 6 would need 9
      // bits and starts at bit 0 of the next byte.
      if (bit_position + width > 8) {
        ++offset;
        bit_offset = 0;
      }
      type->data.basic.is_bitfield = 1;
      type->data.basic.bit_offset = bit_offset;
      type->data.basic.bit_width = width;
      type->data.basic.base = BT_CHAR;
      type->data.basic.is_long = 0;
      m->is_bitfield = 1;
      m->bit_offset = bit_offset;
      m->bit_width = width;
    }
  } else if (bit_position != 0) {
    // An ordinary member starts on a whole byte, so one that is partly used is left behind.
    ++offset;
  }
  m->type = type;
  m->offset = offset;
  return m;
}

// Nameless members sort before named ones and compare equal to each other, which gives
// std::stable_sort the consistent ordering it requires and keeps them in declared order.
bool s_member_before(const su_member* a, const su_member* b) {
  if (a->name != nullptr && b->name != nullptr) return std::strcmp(a->name, b->name) < 0;
  return a->name == nullptr && b->name != nullptr;
}

// Adds the names that a member makes its aggregate answer to: its own, or
// those of an unnamed struct or union member, as type_lookup_su_member finds
// them.
void sCollectMemberNames(const su_member* m, std::unordered_set<std::string_view>& names, int depth) {
  // The set holds views, not copies, so the member's name string has to outlive it. The depth
  // limit below bounds the recursion into nested nameless aggregates.
  if (m->name != nullptr) {
    names.insert(m->name);
    return;
  }
  const type_t* t = m->type;
  if (depth >= 256 || t == nullptr || t->type != SUE_TYPE || t->data.sue.tag == nullptr ||
      t->data.sue.tag->kind == ENUM_TAG || t->data.sue.tag->type == nullptr) {
    return;
  }
  for (const su_member* inner = t->data.sue.tag->type->members; inner != nullptr; inner = inner->next)
    sCollectMemberNames(inner, names, depth + 1);
}

// Builds the member list and the size. For a struct, offset and bit position carry over from
// member to member with no alignment padding: fields of 3 and 6 bits followed by a char lie at
// bytes 0, 1 and 2, giving size 3. For a union every member lies at 0 and the largest one gives
// the size.
tag_definition* sDefineStruct(const typehl* members, long line, const char* file, bool in_union) {
  tag_definition* definition = trn_new<tag_definition>();
  definition->type = in_union ? UNION_TAG : STRUCT_TAG;
  long offset = 0;
  int bit_position = 0;
  long largest = 0;
  const su_member* first = nullptr;
  su_member** link = &definition->members;
  // The names defined so far, so that each member is checked in constant
  // time however many there are.
  std::unordered_set<std::string_view> names;
  for (const typenodehl* node = members != nullptr ? members->head : nullptr; node != nullptr;
       node = node->next) {
    if (node->code != TN_MEMBER) trn_broken("node->code == D_MEMBER");
    const char* name = node->data1.member_name;
    // A repeated name is dropped before layout, so it takes no storage and does not enter the
    // list.
    if (name != nullptr && names.count(name) != 0) {
      post_error(1513, name);
      continue;
    }
    su_member* m = in_union ? sDefineSUMember(true, node, 0, 0, line, file)
                            : sDefineSUMember(false, node, offset, bit_position, line, file);
    *link = m;
    link = &m->next;
    sCollectMemberNames(m, names, 0);
    long size = ll_sizeof_type(m->type);
    if (in_union) {
      if (first == nullptr) first = m;
      largest = std::max(largest, size);
    } else if (m->is_bitfield) {
      // The offset is taken back from the member, since sDefineSUMember may have moved it to the
      // next byte.
      offset = m->offset;
      bit_position = m->bit_offset + m->bit_width;
    } else {
      offset = m->offset + size;
      bit_position = 0;
    }
  }
  if (in_union) {
    definition->size = largest;
    std::vector<su_member*> sorted;
    for (su_member* m = definition->members; m != nullptr; m = m->next) sorted.push_back(m);
    std::stable_sort(sorted.begin(), sorted.end(), s_member_before);
    definition->members = nullptr;
    link = &definition->members;
    for (su_member* m : sorted) {
      // The old links still follow declaration order; clearing each one makes the last sorted
      // member end the list.
      m->next = nullptr;
      *link = m;
      link = &m->next;
    }
    // Sorting loses the declared order, so the first member is recorded here for
    // trn_union_first_member.
    s_union_first_member[definition] = first;
  } else {
    // A last byte that is only partly filled by bit-fields still counts as a whole one.
    definition->size = offset + (bit_position != 0 ? 1 : 0);
  }
  return definition;
}

// The value of a constant of any type, widened so that signed and unsigned
// values compare by their mathematical values.
long long s_wide_value(const typed_constant& c) {
  switch (c.type) {
    case CT_UNSIGNED_CHAR: case CT_UNSIGNED_INT: case CT_UNSIGNED_SHORT_LONG: case CT_UNSIGNED_LONG:
      return static_cast<long long>(get_unsigned_constant_value(c.type, c.value));
    default:
      return get_signed_constant_value(c.type, c.value);
  }
}

// Picks the narrowest type that holds the value, signed before unsigned at each width: 127 gives
// CT_CHAR, 200 CT_UNSIGNED_CHAR, 256 CT_INT and 40000 CT_UNSIGNED_INT.
int s_code_for_maximum(long long m) {
  if (m < 128) return CT_CHAR;
  if (m < 256) return CT_UNSIGNED_CHAR;
  if (m < 0x8000) return CT_INT;
  if (m <= 0xFFFF) return CT_UNSIGNED_INT;
  if (m < 0x800000) return CT_SHORT_LONG;
  if (m <= 0xFFFFFF) return CT_UNSIGNED_SHORT_LONG;
  if (m <= 0x7FFFFFFF) return CT_LONG;
  return CT_UNSIGNED_LONG;
}

int s_code_for_minimum(long long m) {
  if (m >= -128) return CT_CHAR;
  if (m >= -0x8000) return CT_INT;
  if (m >= -0x800000) return CT_SHORT_LONG;
  return CT_LONG;
}

// Works in two passes: the first gives each enumerator its value, the second converts them all to
// one common type, which cannot be known until the smallest and largest values are. `running`
// holds the value the next enumerator gets when it has no expression.
tag_definition* sDefineEnum(const enumhl* enumerators) {
  typed_constant running;
  running.type = CT_CHAR;
  running.value.int32 = 0;
  std::vector<symbol_t*> constants;
  for (const enumhl* e = enumerators; e != nullptr; e = e->next) {
    symbol_t* sym = sym_lookup_sym(e->name, 1);
    if (sym != nullptr) {
      sym->data.var.is_enum_constant = 1;
      constants.push_back(sym);
      long long existing = s_wide_value(sym->data.var.enum_value);
      long long given = s_wide_value(running);
      if (e->value != nullptr) {
        pcodell_t* v = s_constant_expression(e->value);
        if (is_pcodell_constant(v)) given = s_wide_value(v->data.expr.cnst.value);
        pcodellFreeTree(v);
      }
      // An enumerator that already exists keeps its old value; a differing new one gets 1172.
      // Counting goes on from the old value.
      if (existing != given) post_error(1172, e->name);
      running = sym->data.var.enum_value;
    } else {
      sym = sym_create_symbol(e->name, nullptr, LINKAGE_INTERNAL, SCLASS_STATIC);
      sym->data.var.is_enum_constant = 1;
      sym_declare_symbol(sym, 0, e->value != nullptr ? e->value->line : yylineno,
                         e->value != nullptr ? e->value->file : nullptr);
      constants.push_back(sym);
      typed_constant value = running;
      if (e->value != nullptr) {
        pcodell_t* v = s_constant_expression(e->value);
        if (is_pcodell_constant(v) && v->data.expr.cnst.value.type != CT_FLOAT) {
          value = v->data.expr.cnst.value;
        } else {
          // The enumerator keeps the running value: after A = 2, a B with an unusable expression
          // becomes 3.
          post_error(1219);
        }
        pcodellFreeTree(v);
      }
      sym->data.var.enum_value = value;
      running = value;
    }
    const_inc(&running);
  }
  long long maximum = 0;
  long long minimum = 0;
  bool negative = false;
  for (const symbol_t* sym : constants) {
    long long v = s_wide_value(sym->data.var.enum_value);
    if (v >= 0) maximum = std::max(maximum, v);
    else {
      negative = true;
      minimum = std::min(minimum, v);
    }
  }
  int code = s_code_for_maximum(maximum);
  if (negative) {
    if (code == CT_UNSIGNED_LONG) {
      post_error(2069);
    } else {
      // Relies on the codes rising with width and on the next wider signed code directly following
      // each unsigned one. With -1 and 200, CT_UNSIGNED_CHAR wins the maximum and then steps up to
      // CT_INT, which holds both. Unsigned long has no such successor, hence 2069 above.
      code = std::max(code, s_code_for_minimum(minimum));
      if (code == CT_UNSIGNED_CHAR || code == CT_UNSIGNED_INT || code == CT_UNSIGNED_SHORT_LONG) ++code;
    }
  }
  for (symbol_t* sym : constants) {
    do_convert_constant_type(&sym->data.var.enum_value, code);
    sym->data.var.type = ll_get_constant_type(code);
  }
  tag_definition* definition = trn_new<tag_definition>();
  definition->type = ENUM_TAG;
  // All constants share one type by now, so the first one speaks for the enum; a list without
  // constants falls back to int.
  definition->enum_type = constants.empty() ? type_copy(int_type) : type_copy(constants.front()->data.var.type);
  definition->enum_type->location = RAM_LOC;
  definition->enum_type->range = FAR_RANGE;
  definition->size = ll_sizeof_type(definition->enum_type);
  return definition;
}

}  // namespace

// Returns null for a struct, for an unknown definition and for a union without members, so callers
// have to test the result.
const su_member* trn_union_first_member(const tag_definition* definition) {
  auto it = s_union_first_member.find(definition);
  return it != s_union_first_member.end() ? it->second : nullptr;
}

// Entry point for other parts of the translator. Members and prototype parameters recurse through
// s_resolve instead, so the guard set up here covers the whole nested resolution.
type_t* trnResolveType(const typehl* type_list, long line, const char* file) {
  // A definition's parameters are declared a second time between its start
  // and its body; their types' faults (a void member, a bad array size, a
  // conflict of specifiers) were reported when the declarator was read.
  RepeatedCheck repeated(trn_ctx.in_function && !trn_ctx.in_function_body);
  return s_resolve(type_list, line, file);
}

// Reports 1165 and returns 1 when a struct or union without a definition is used where its size is
// needed: as the type itself or as an array's element anywhere in the chain. `struct S *p` passes,
// `struct S a[2]` does not. A function's result is not checked here.
int trn_check_illegal_tag_reference(const type_t* type) {
  auto incomplete = [](const type_t* t) {
    return trn_is_struct_or_union(t) && t->data.sue.tag->type == nullptr;
  };
  const type_t* culprit = nullptr;
  if (incomplete(type)) culprit = type;
  for (const type_t* t = type; culprit == nullptr && t != nullptr; t = t->next) {
    if (t->type == ARRAY_TYPE && incomplete(t->next)) culprit = t->next;
  }
  if (culprit == nullptr) return 0;
  post_error(1165, culprit->data.sue.tag->name != nullptr ? culprit->data.sue.tag->name : "");
  return 1;
}

// The size of an undefined struct is not asked for; after 1165 it counts as 1. The result is an
// unsigned int constant that keeps the low 16 bits, so a size of 0x10004 gives 4.
pcodell_t* trn_sizeof_type(const typehl* type_list, long line, const char* file) {
  type_t* type = trnResolveType(type_list, line, file);
  std::uint32_t size = trn_check_illegal_tag_reference(type) ? 1u : static_cast<std::uint32_t>(ll_sizeof_type(type));
  typed_constant c;
  c.type = CT_UNSIGNED_INT;
  c.value.int32 = size & 0xFFFFu;
  return trnConstant(c, line, file);
}
