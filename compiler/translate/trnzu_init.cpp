// Static initialisers: the initialiser description of a declaration, walked
// against the declared type, becomes the bytes and address bytes of a
// static object, or the statements that initialise an automatic one.

#include <cstring>

#include "compiler/front/float.h"
#include "compiler/front/size.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"

namespace {

// Indexed by width minus one, so entry 2 is 7 and keeps the low three bits of a bit-field value.
const std::uint32_t mask[] = {1, 3, 7, 15, 31, 63, 127, 255};

// Ends in the assertion handler and is meant for states the compiler itself should rule out.
// Mistakes in the user's source go through post_error instead.
[[noreturn]] void s_broken(const char* expression) { _assert(expression, "trnzu", 0); }

// A list of initial data with its last element, for appending in order.
struct data_list {
  idata* head = nullptr;
  idata* tail = nullptr;

  // The element may be the head of a whole chain, so the tail runs on to its last node. A tail
  // left in the middle would make the next append cut off the rest.
  void append(idata* element) {
    if (element == nullptr) return;
    if (head == nullptr) head = element;
    else tail->next = element;
    tail = element;
    while (tail->next != nullptr) tail = tail->next;
  }
  // Links the nodes of the other list without copying them. Afterwards both lists share them, so
  // one of the two must own and free them.
  void append(const data_list& more) { append(more.head); }
  // Keeps the low eight bits, so a caller can pass a wider value shifted down and get the byte it
  // wants.
  void value(std::uint32_t byte) {
    idata* e = trn_new<idata>();
    e->type = VALUE_INITIALIZER;
    e->data.value = byte & 0xFFu;
    append(e);
  }
  void zeros(long count) {
    for (long i = 0; i < count; ++i) value(0);
  }
  // Describes one byte of an address, not the whole address. A two-byte address takes two elements
  // with the same symbol and offset, and byte 0 and 1.
  void address(symbol_t* sym, std::int32_t offset, int byte) {
    idata* e = trn_new<idata>();
    e->type = ADDRESS_INITIALIZER;
    e->data.sym = sym;
    e->offset = offset;
    e->byte = byte;
    append(e);
  }
  // Used for automatic objects: the tree is an initialising statement, which
  // ll_process_initializers later moves out of the list.
  void expression(pcodell_t* tree) {
    idata* e = trn_new<idata>();
    e->type = EXPRESSION_INITIALIZER;
    e->data.tree = tree;
    append(e);
  }
};

bool s_is(const init_desc* d, int kind) { return d != nullptr && d->kind == kind; }

// Skips records up to and including the close brace that ends the current
// level (nested brace pairs are skipped whole).
void s_skip_to_close(init_desc*& cursor) {
  // Depth counts the braces opened since the start. For the records of 1 } , 2 } after an open
  // brace, the first close brings depth from 1 to 0, and the second finds 0 and returns with the
  // cursor just past it.
  int depth = 0;
  while (cursor != nullptr) {
    int kind = cursor->kind;
    cursor = cursor->next;
    if (kind == INIT_OPEN_BRACE) ++depth;
    else if (kind == INIT_CLOSE_BRACE && depth-- == 0) return;
  }
}

// After a braced level: anything before its close brace is extraneous.
void s_close_level(init_desc*& cursor) {
  if (s_is(cursor, INIT_CLOSE_BRACE)) {
    cursor = cursor->next;
    return;
  }
  // The description ended before a close brace. There is nothing to skip, so no diagnostic is
  // given.
  if (cursor == nullptr) return;
  post_error(1218);
  s_skip_to_close(cursor);
}

// A string literal arrives as an identifier node whose symbol carries text. The array code uses
// this test to tell it from an ordinary value.
bool s_is_string_value(const init_desc* d) {
  if (!s_is(d, INIT_VALUE) || d->expr == nullptr) return false;
  const pcodell_t* e = d->expr;
  return isPcodellIdentifier(e) && e->data.expr.var.sym != nullptr && e->data.expr.var.sym->data.str.text != nullptr;
}

pcodell_t* s_copy(const pcodell_t* lvalue) { return lvalue != nullptr ? pcodell_copy(lvalue) : nullptr; }

// Builds a block initialisation of the object at the address. The node takes over the byte list,
// and its size is the number of elements, since each element stands for one byte.
pcodell_t* s_initx(pcodell_t* address, const data_list& bytes, long line, const char* file) {
  pcodell_t* p = pcodell_create(I_INITX, address, nullptr, line, file);
  p->data.init.data = bytes.head;
  long count = 0;
  for (const idata* e = bytes.head; e != nullptr; e = e->next) ++count;
  p->size = static_cast<std::int32_t>(count);
  return p;
}

// Tests without posting any diagnostic. It peels off constants that are added or subtracted until
// it meets an identifier or a member node. A sum of two non-constants fails, as does a constant
// minus an address.
bool s_is_address_expression(const pcodell_t* t) {
  while (t != nullptr) {
    if (isPcodellIdentifier(t)) return true;
    if (t->opcode >= I_MEMBERRAM8 && t->opcode <= I_MEMBERROM24) return true;
    if ((t->opcode == I_cop16 || t->opcode == I_cop24) && t->data.expr.cop == B_ADD) {
      if (is_pcodell_constant(t->right)) t = t->left;
      else if (is_pcodell_constant(t->left)) t = t->right;
      else return false;
      continue;
    }
    if ((t->opcode == I_SUB16 || t->opcode == I_SUB24) && is_pcodell_constant(t->right)) {
      t = t->left;
      continue;
    }
    return false;
  }
  return false;
}

std::int32_t s_signed(const pcodell_t* c) {
  return get_signed_constant_value(c->data.expr.cnst.value.type, c->data.expr.cnst.value.value);
}

// Splits an address expression into a symbol and a byte offset; false
// (after a diagnostic) when it has none.
bool s_resolve_constant_address(symbol_t** sym, std::int32_t* offset, const pcodell_t* t) {
  // The sum is unsigned so that negative steps wrap in a defined way. For symbol + 4 - 6 it
  // becomes 0xFFFFFFFE, which is stored as the offset -2.
  std::uint32_t sum = 0;
  // Stays true for the root node alone. The caller has already checked the root with
  // s_is_address_expression, so a bad root is an internal error, while a bad node further down is
  // an error in the user's initialiser.
  bool top = true;
  while (t != nullptr) {
    if (isPcodellIdentifier(t)) {
      *sym = t->data.expr.var.sym;
      *offset = static_cast<std::int32_t>(sum);
      return true;
    }
    if ((t->opcode == I_cop16 || t->opcode == I_cop24) && t->data.expr.cop == B_ADD) {
      const pcodell_t* c = is_pcodell_constant(t->right) ? t->right : t->left;
      sum += static_cast<std::uint32_t>(s_signed(c));
      t = c == t->right ? t->left : t->right;
    } else if ((t->opcode == I_SUB16 || t->opcode == I_SUB24) && is_pcodell_constant(t->right)) {
      sum -= static_cast<std::uint32_t>(s_signed(t->right));
      t = t->left;
    } else if (t->opcode >= I_MEMBERRAM8 && t->opcode <= I_MEMBERROM24) {
      // A member node adds its own offset, then the walk goes on with the address under the
      // indirection. A member at offset 3 of a structure at symbol + 4 ends as symbol and 7.
      const pcodell_t* s = t->left;
      if (!isPcodellIndirection(s)) {
        post_error(1219);
        return false;
      }
      sum += static_cast<std::uint32_t>(t->data.expr.member.offset);
      t = s->left;
    } else {
      if (top) s_broken("constant address expression");
      // A structure reached through an address that is not constant.
      post_error(1214);
      return false;
    }
    top = false;
  }
  post_error(1214);
  return false;
}

// Contract of the whole family: the cursor moves past the records used, lvalue is consumed
// whatever the outcome, and the result is a chain in storage order. When ok stays false the
// enclosing level gives up. A null chain with ok true is possible and does not stop the walk.
idata* s_initializer(type_t* type, init_desc*& cursor, bool is_auto, pcodell_t* lvalue, bool& ok);

// Any number of braces may enclose the value, and the same number of levels is closed at the end.
// A static object gets its bytes, an automatic one an assignment tree.
idata* s_initialize_scalar(type_t* type, init_desc*& cursor, bool is_auto, pcodell_t* lvalue, bool& ok) {
  data_list out;
  int braces = 0;
  while (s_is(cursor, INIT_OPEN_BRACE)) {
    ++braces;
    cursor = cursor->next;
  }
  // Without a value ok stays false, which makes every enclosing aggregate drop the data it has
  // gathered.
  if (!s_is(cursor, INIT_VALUE)) {
    if (braces > 0) post_error(1214);
    pcodellFreeTree(lvalue);
    for (; braces > 0; --braces) s_close_level(cursor);
    return nullptr;
  }
  pcodell_t* v = cursor->expr;
  // The expression now belongs to this function. Clearing the record keeps s_free_description from
  // freeing it a second time.
  cursor->expr = nullptr;
  long line = cursor->line;
  const char* file = cursor->file;
  cursor = cursor->next;
  // Both questions are first asked with the warning flag at 0. The conversion is asked again with
  // the flag set just when assignment is refused but a cast is possible, so an ordinary assignment
  // brings no 2054. A value without a type fails both tests.
  bool cast_ok = v->type != nullptr && ll_can_cast(v->type, type, 0);
  bool assign_ok = v->type != nullptr && trn_can_assign(type, v, 0);
  if (!assign_ok && cast_ok) ll_can_cast(v->type, type, 1);
  if (!assign_ok && !cast_ok) {
    post_error(1131);
    pcodellFreeTree(v);
    pcodellFreeTree(lvalue);
  } else {
    v = ll_cast(v, type, line, file);
    // The cast may return a node that has no C type yet, so it gets the type of the object it
    // initialises.
    if (v->type == nullptr) v->type = type_copy(type);
    if (is_auto) {
      if (lvalue != nullptr) out.expression(trnAssign(lvalue, v, 0, line, file));
      else pcodellFreeTree(v);
    } else {
      pcodellFreeTree(lvalue);
      int size = ll_sizeof_type(type);
      if (is_pcodell_constant(v)) {
        const typed_constant& c = v->data.expr.cnst.value;
        // A float is stored as its bit representation, everything else as its unsigned value.
        std::uint32_t value = c.type == CT_FLOAT ? get_float_representation(c.value.fl())
                                                 : get_unsigned_constant_value(c.type, c.value);
        // Bytes go out lowest first: 0x1234 in a two-byte object gives 0x34, then 0x12. The value
        // has 32 bits, so bytes from the fifth on are set to 0 rather than shifted out of range.
        for (int i = 0; i < size; ++i) out.value(i < 4 ? value >> (8 * i) : 0u);
      } else {
        // Casts are passed over to find the address they wrap. Its own type then tells how many
        // address bytes exist, which may differ from the size of the object.
        const pcodell_t* a = v;
        while (a != nullptr && is_opcode_cast(a->opcode)) a = a->left;
        symbol_t* sym = nullptr;
        std::int32_t offset = 0;
        if (a != nullptr && s_is_address_expression(a)) {
          if (s_resolve_constant_address(&sym, &offset, a)) {
            int address_size = a->type != nullptr ? ll_sizeof_type(a->type) : size;
            // An address never spills beyond the object it initialises.
            if (address_size > size) address_size = size;
            for (int i = 0; i < address_size; ++i) out.address(sym, offset, i);
            // A two-byte address in a three-byte pointer gives two address bytes and one zero
            // byte.
            out.zeros(size - address_size);
          }
        } else {
          post_error(1214);
        }
      }
      pcodellFreeTree(v);
    }
  }
  for (; braces > 0; --braces) s_close_level(cursor);
  // Set even after a diagnostic, so that the enclosing structure or array goes on with its next
  // element and later mistakes are reported too.
  ok = true;
  return out.head;
}

// Whether a bit-field member opens a byte of its own: one that starts at
// bit 0 and has bits. A zero-width member only ends the byte before it and
// takes no storage, whether it follows a plain member, a bit-field or stands
// first.
bool s_bitfield_opens_byte(const su_member* m) { return m->bit_offset == 0 && m->bit_width > 0; }

// Bit-fields that share a byte count once, through the one at bit 0. Fields of 3 and 5 bits in one
// byte, followed by a two-byte member, give 1 + 0 + 2 = 3. Starting in the middle of a byte adds
// nothing for that byte.
long s_zero_bytes_of_members(const su_member* m) {
  long bytes = 0;
  for (; m != nullptr; m = m->next) {
    if (m->is_bitfield) bytes += s_bitfield_opens_byte(m) ? 1 : 0;
    else bytes += ll_sizeof_type(m->type);
  }
  return bytes;
}

// Works on a copy, so the caller keeps lvalue for the members that follow. An unnamed member
// cannot be looked up and gives null.
pcodell_t* s_member_lvalue(const pcodell_t* lvalue, const su_member* m) {
  if (lvalue == nullptr || m->name == nullptr) return nullptr;
  return trnMemberAccess(s_copy(lvalue), m->name, 1, lvalue->line, lvalue->file);
}

idata* s_initialize_struct(type_t* type, init_desc*& cursor, bool is_auto, pcodell_t* lvalue, bool& ok) {
  if (!trn_is_tag(type, STRUCT_TAG) || type->data.sue.tag->type == nullptr) s_broken("complete structure");
  const tag_definition* def = type->data.sue.tag->type;
  data_list out;
  bool braced = s_is(cursor, INIT_OPEN_BRACE);
  // Without a brace of its own, a nested structure takes as many values as it needs from the
  // enclosing list and leaves the rest there.
  if (braced) {
    cursor = cursor->next;
  } else if (is_auto && s_is(cursor, INIT_VALUE) && cursor->expr != nullptr &&
             trn_is_struct_or_union(cursor->expr->type)) {
    pcodell_t* v = cursor->expr;
    cursor->expr = nullptr;
    long line = cursor->line;
    const char* file = cursor->file;
    cursor = cursor->next;
    // The assignment takes lvalue over, which is why this path returns without freeing it.
    out.expression(trnAssign(lvalue, v, 0, line, file));
    ok = true;
    return out.head;
  }
  const su_member* m = def->members;
  // When the loop ends, m is the first member without an initialiser, or null if all were reached.
  // The zero filling below starts from it.
  for (; m != nullptr && cursor != nullptr && !s_is(cursor, INIT_CLOSE_BRACE); m = m->next) {
    // An unnamed member takes no initialiser; its bits are zero.
    if (m->is_bitfield && m->name == nullptr) {
      // The byte must be present in static data even though no value is read for it, or the
      // following members would land one byte too low.
      if (!is_auto && s_bitfield_opens_byte(m)) out.value(0);
      continue;
    }
    bool member_ok = false;
    idata* data = s_initializer(m->type, cursor, is_auto, is_auto ? s_member_lvalue(lvalue, m) : nullptr, member_ok);
    if (!member_ok) {
      pcodellFreeTree(lvalue);
      idata_free_list(out.head);
      return nullptr;
    }
    if (!is_auto && m->is_bitfield) {
      if (data == nullptr) continue;
      // An address byte is not known until later, so it cannot be masked and shifted into a
      // bit-field.
      if (data->type != VALUE_INITIALIZER) {
        post_error(1219);
        idata_free_list(data);
        continue;
      }
      // A named member of no width holds no bits: its value goes nowhere.
      if (m->bit_width == 0) {
        idata_free_list(data);
        continue;
      }
      // A value of 13 for a field of 3 bits at bit 3 becomes 13 & 7 = 5, then 5 << 3 = 40. A width
      // outside 1 to 8 uses the full byte mask.
      std::uint32_t bits = (data->data.value & mask[(m->bit_width >= 1 && m->bit_width <= 8) ? m->bit_width - 1 : 7])
                           << m->bit_offset;
      idata_free_list(data);
      // A field at bit 0 opens a new byte, and later fields are merged into the last one: 2
      // already there with 40 gives 42. This relies on the members coming in storage order.
      if (m->bit_offset == 0 || out.tail == nullptr || out.tail->type != VALUE_INITIALIZER) {
        out.value(bits);
      } else {
        out.tail->data.value = (out.tail->data.value | bits) & 0xFFu;
      }
      continue;
    }
    out.append(data);
  }
  if (braced) s_close_level(cursor);
  if (m != nullptr) {
    if (!is_auto) {
      // Static data must cover the whole object, so each missing member is written out as zero
      // bytes.
      out.zeros(s_zero_bytes_of_members(m));
    } else if (lvalue != nullptr) {
      // Bit-fields come first and one at a time, because they may share a byte with a field that
      // was just given a value. A block of zero bytes would wipe that value out.
      for (; m != nullptr && m->is_bitfield; m = m->next) {
        if (m->name == nullptr) continue;
        init_desc zero{};
        zero.kind = INIT_VALUE;
        zero.expr = ll_new_unsigned_const(0, lvalue->line, lvalue->file);
        zero.line = lvalue->line;
        zero.file = lvalue->file;
        // The made-up record has its own cursor, so the real description does not move. Its
        // constant is taken over by the scalar code, and the record itself lives on the stack and
        // is never freed.
        init_desc* zc = &zero;
        bool zok = false;
        out.append(s_initializer(m->type, zc, true, s_member_lvalue(lvalue, m), zok));
      }
      if (m != nullptr) {
        data_list zeros;
        // From the first plain member on no byte is shared with earlier fields, so one block of
        // zeros runs to the end of the structure. It assumes that the members lie one after
        // another in list order.
        zeros.zeros(s_zero_bytes_of_members(m));
        pcodell_t* first = s_member_lvalue(lvalue, m);
        if (first != nullptr) {
          pcodell_t* address = trnReference(first, lvalue->line, lvalue->file);
          out.expression(s_initx(address, zeros, lvalue->line, lvalue->file));
        }
      }
    }
  }
  pcodellFreeTree(lvalue);
  ok = true;
  return out.head;
}

// Values go to the first member alone. An automatic union may instead be assigned as a whole from
// another union expression.
idata* s_initialize_union(type_t* type, init_desc*& cursor, bool is_auto, pcodell_t* lvalue, bool& ok) {
  if (!trn_is_tag(type, UNION_TAG) || type->data.sue.tag->type == nullptr) s_broken("complete union");
  const tag_definition* def = type->data.sue.tag->type;
  data_list out;
  if (is_auto && s_is(cursor, INIT_VALUE) && cursor->expr != nullptr && trn_is_tag(cursor->expr->type, UNION_TAG)) {
    pcodell_t* v = cursor->expr;
    cursor->expr = nullptr;
    long line = cursor->line;
    const char* file = cursor->file;
    cursor = cursor->next;
    out.expression(trnAssign(lvalue, v, 0, line, file));
    ok = true;
    return out.head;
  }
  const su_member* first = trn_union_first_member(def);
  bool braced = s_is(cursor, INIT_OPEN_BRACE);
  if (braced) cursor = cursor->next;
  if (first != nullptr && cursor != nullptr && !s_is(cursor, INIT_CLOSE_BRACE)) {
    pcodell_t* member_lvalue = nullptr;
    if (is_auto) {
      // The first member lies at offset 0: its access is the union read as that member.
      if (first->name != nullptr) {
        member_lvalue = s_member_lvalue(lvalue, first);
      } else {
        // An unnamed member cannot be reached by name, so the copied access to the union is given
        // the type of the member.
        member_lvalue = s_copy(lvalue);
        member_lvalue->type = type_copy(first->type);
      }
    }
    bool member_ok = false;
    idata* data = s_initializer(first->type, cursor, is_auto, member_lvalue, member_ok);
    if (!member_ok) {
      pcodellFreeTree(lvalue);
      return nullptr;
    }
    out.append(data);
  }
  if (braced) s_close_level(cursor);
  if (!is_auto) {
    long have = 0;
    // Static chains hold one element for each byte, so the count is the number of bytes already
    // filled. A union of 4 bytes whose first member takes 1 gets 3 zeros.
    for (const idata* e = out.head; e != nullptr; e = e->next) ++have;
    out.zeros(def->size - have);
  }
  pcodellFreeTree(lvalue);
  ok = true;
  return out.head;
}

// A string for one-byte elements is handled first, then the general walk over the elements. A
// count of 0 means the size was left open, and the count found is written into the type itself.
idata* s_initialize_array(type_t* type, init_desc*& cursor, bool is_auto, pcodell_t* lvalue, bool& ok) {
  type_t* element = type->next;
  if (element == nullptr) s_broken("array element type");
  long element_size = ll_sizeof_type(element);
  data_list out;
  // A character array from a string literal, alone or as the only element
  // of a brace pair.
  init_desc* string_record = nullptr;
  int string_braces = 0;
  if (element_size == 1) {
    if (s_is_string_value(cursor)) {
      string_record = cursor;
    } else if (s_is(cursor, INIT_OPEN_BRACE) && s_is_string_value(cursor->next) &&
               s_is(cursor->next->next, INIT_CLOSE_BRACE)) {
      string_record = cursor->next;
      string_braces = 1;
    }
  }
  if (string_record != nullptr) {
    symbol_t* literal = string_record->expr->data.expr.var.sym;
    long line = string_record->line;
    const char* file = string_record->file;
    cursor = string_record->next;
    if (string_braces) cursor = cursor->next;
    // The text is copied into the array, so this use of the literal no longer counts as a
    // reference to it.
    if (literal->data.var.referenced > 0) --literal->data.var.referenced;
    long length = literal->data.str.length;
    // The ending zero is counted: "abc" makes an array of 4.
    if (type->data.array.count == 0) type->data.array.count = static_cast<int>(length + 1);
    long count = type->data.array.count;
    // An array of 3 given "abc" is reported here and still gets its three characters, without the
    // ending zero. A longer array is filled up with zeros.
    if (length + 1 > count) post_error(2073);
    data_list bytes;
    for (long i = 0; i < count; ++i) {
      bytes.value(i < length ? static_cast<unsigned char>(literal->data.str.text[i]) : 0u);
    }
    if (is_auto && lvalue != nullptr) {
      pcodell_t* address = trnReference(lvalue, line, file);
      out.expression(s_initx(address, bytes, line, file));
      // The address node has taken lvalue over, so it must not reach the free below.
      lvalue = nullptr;
    } else if (!is_auto) {
      out.append(bytes);
    }
    pcodellFreeTree(lvalue);
    ok = true;
    return out.head;
  }
  bool braced = s_is(cursor, INIT_OPEN_BRACE);
  if (braced) cursor = cursor->next;
  long declared = type->data.array.count;
  long index = 0;
  // Stopping at the declared count lets rows without braces share one list: for two rows of two
  // with 1, 2, 3, 4, the first row takes 1 and 2, the second 3 and 4.
  while (cursor != nullptr && !s_is(cursor, INIT_CLOSE_BRACE) && (declared == 0 || index < declared)) {
    pcodell_t* element_lvalue = nullptr;
    if (is_auto && lvalue != nullptr) {
      element_lvalue = trnIndex(s_copy(lvalue), ll_new_unsigned_const(static_cast<std::uint32_t>(index),
                                                                       lvalue->line, lvalue->file),
                                lvalue->line, lvalue->file);
    }
    bool element_ok = false;
    idata* data = s_initializer(element, cursor, is_auto, element_lvalue, element_ok);
    if (!element_ok) {
      pcodellFreeTree(lvalue);
      idata_free_list(out.head);
      return nullptr;
    }
    out.append(data);
    ++index;
  }
  if (braced) s_close_level(cursor);
  // The number of elements read becomes the size: 1, 2, 3 makes an array of 3.
  if (declared == 0) type->data.array.count = static_cast<int>(index);
  else if (index < declared && element_size > 0) {
    // With 5 elements declared, 2 given and 2 bytes each, 3 are missing and 6 zero bytes follow.
    // For an automatic array they are one block starting at element 2.
    long missing = declared - index;
    if (!is_auto) {
      out.zeros(missing * element_size);
    } else if (lvalue != nullptr) {
      data_list zeros;
      zeros.zeros(missing * element_size);
      pcodell_t* first = trnIndex(s_copy(lvalue), ll_new_unsigned_const(static_cast<std::uint32_t>(index),
                                                                       lvalue->line, lvalue->file),
                                  lvalue->line, lvalue->file);
      pcodell_t* address = trnReference(first, lvalue->line, lvalue->file);
      out.expression(s_initx(address, zeros, lvalue->line, lvalue->file));
    }
  }
  pcodellFreeTree(lvalue);
  ok = true;
  return out.head;
}

// Picks the routine by the declared type, and the aggregate routines call back here for each
// member or element. Any type that is not a structure, union, enumeration, array or scalar is an
// internal error.
idata* s_initializer(type_t* type, init_desc*& cursor, bool is_auto, pcodell_t* lvalue, bool& ok) {
  ok = false;
  if (trn_is_tag(type, STRUCT_TAG)) return s_initialize_struct(type, cursor, is_auto, lvalue, ok);
  if (trn_is_tag(type, UNION_TAG)) return s_initialize_union(type, cursor, is_auto, lvalue, ok);
  if (trn_is_enum(type)) {
    const type_t* base = trn_enum_base(type);
    if (base == nullptr) s_broken("enumeration definition");
    type_t* copy = type_copy(base);
    // An enumeration is initialised as its base type, so size and conversions follow that type.
    return s_initialize_scalar(copy, cursor, is_auto, lvalue, ok);
  }
  if (trn_is_array(type)) return s_initialize_array(type, cursor, is_auto, lvalue, ok);
  if (trn_is_scalar(type)) return s_initialize_scalar(type, cursor, is_auto, lvalue, ok);
  s_broken("initialised type");
}

// Trees already used were cleared from their records, so what is freed here is the expressions
// nobody took. The records are released with free and so must come from the C allocator.
void s_free_description(init_desc* d) {
  while (d != nullptr) {
    init_desc* next = d->next;
    pcodellFreeTree(d->expr);
    std::free(d);
    d = next;
  }
}

}  // namespace

// The no-operation gives the statements something to be inserted after, and is the whole result
// when there is nothing to do at run time. The description is consumed on every path.
pcodell_stmt* ll_process_initializers(symbol_t* sym, init_desc* d) {
  pcodell_stmt* list = stmtCreate(ll_nop_statement(sym->line, sym->file));
  if (d == nullptr) return list;
  // This is the symbol's own type, not a copy, so an open array size settled during the walk shows
  // up in the declaration.
  type_t* type = sym->data.var.type;
  bool is_auto = sym->data.var.sclass == AUTO || sym->data.var.sclass == SCLASS_OVERLAY;
  pcodell_t* lvalue = is_auto ? trnIdent(sym->name, 1, 0, sym->line, sym->file) : nullptr;
  // At the top level an array or structure needs a brace, with two exceptions: a string for an
  // array and a structure value for an automatic structure. Inner levels are not held to this,
  // since they may go without braces.
  if ((trn_is_struct_or_union(type) && trn_is_tag(type, STRUCT_TAG)) || trn_is_array(type)) {
    bool accepted = s_is(d, INIT_OPEN_BRACE) || (trn_is_array(type) && s_is_string_value(d)) ||
                    (is_auto && trn_is_tag(type, STRUCT_TAG) && s_is(d, INIT_VALUE) && d->expr != nullptr &&
                     trn_is_tag(d->expr->type, STRUCT_TAG));
    if (!accepted) {
      post_error(1213);
      pcodellFreeTree(lvalue);
      s_free_description(d);
      return list;
    }
  }
  // A second pointer walks the records, because d must keep the head for freeing.
  init_desc* cursor = d;
  bool ok = false;
  idata* data = s_initializer(type, cursor, is_auto, lvalue, ok);
  // Records left after the object is filled are extraneous, such as a second value for a plain
  // scalar.
  if (cursor != nullptr) post_error(1218);
  if (is_auto) {
    pcodell_stmt* tail = list;
    for (idata* e = data; e != nullptr; e = e->next) {
      if (e->type != EXPRESSION_INITIALIZER) s_broken("idata->type == EXPRESSION_INITIALIZER");
      pcodell_stmt* element = stmtCreate(e->data.tree);
      // The tree now belongs to the statement. Clearing it keeps idata_free_list from freeing a
      // tree still in use.
      e->data.tree = nullptr;
      stmtInsertAfter(tail, element);
      // Moving the tail along keeps the statements in the order of the initialisers.
      tail = element;
    }
    idata_free_list(data);
  } else {
    // The symbol takes over the chain, so it is not freed here.
    sym->data.var.init = data;
  }
  s_free_description(d);
  return list;
}
