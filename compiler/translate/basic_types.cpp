// Basic type singletons and their sizes.

#include "compiler/translate/basic_types.h"

#include "compiler/front/symtbl.h"
#include "compiler/front/front_services.h"
#include "compiler/translate/default_rom_range.h"
#include "compiler/translate/trn_variant.h"

symbol_t* VoidSym = nullptr;

namespace {

type_t* s_basic(int base, bool is_signed, bool is_short, bool is_long) {
  type_t* t = type_create();
  t->type = BASIC_TYPE;
  t->data.basic.base = base;
  t->data.basic.is_signed = is_signed;
  t->data.basic.is_short = is_short;
  t->data.basic.is_long = is_long;
  return t;
}

// Byte size of a basic descriptor: every floating type is the one 4-byte
// format; int with short and long together is the 24-bit short long.
int s_basic_size(const type_t* t) {
  switch (t->data.basic.base) {
    case BT_CHAR:
      return 1;
    case BT_INT:
      if (t->data.basic.is_long) return t->data.basic.is_short ? 3 : 4;
      return 2;
    case BT_FLOAT:
    case BT_DOUBLE:
      return 4;
    default:
      return 0;
  }
}

type_t* s_function(type_t* returns, bool prototype) {
  type_t* f = type_create();
  f->type = FUNCTION_TYPE;
  f->location = ROM_LOC;
  f->range = get_default_rom_range();
  f->data.function.is_prototype = prototype;
  type_t* r = type_copy(returns);
  r->location = RAM_LOC;
  // The range a declared return type gets, so that `void main(void)` and a
  // definition after an implicit declaration match these types also when an
  // option makes data near by default.
  r->range = trn_variant.default_range != nullptr ? trn_variant.default_range(RAM_LOC) : FAR_RANGE;
  f->next = r;
  return f;
}

}  // namespace

void trnInitialize() {
  long_double_type = s_basic(BT_FLOAT, false, false, false);
  LongDoubleSize = s_basic_size(long_double_type);
  double_type = s_basic(BT_FLOAT, false, false, false);
  DoubleSize = s_basic_size(double_type);
  float_type = s_basic(BT_FLOAT, false, false, false);
  FloatSize = s_basic_size(float_type);
  long_int_type = s_basic(BT_INT, true, false, true);
  LongIntSize = s_basic_size(long_int_type);
  short_long_int_type = s_basic(BT_INT, true, true, true);
  ShortLongIntSize = s_basic_size(short_long_int_type);
  short_int_type = s_basic(BT_INT, true, true, false);
  ShortIntSize = s_basic_size(short_int_type);
  int_type = s_basic(BT_INT, true, false, false);
  IntSize = s_basic_size(int_type);
  char_type = s_basic(BT_CHAR, plain_char_signed_flag != 0, false, false);
  CharSize = s_basic_size(char_type);
  unsigned_char_type = s_basic(BT_CHAR, false, false, false);
  UCharSize = s_basic_size(unsigned_char_type);
  void_type = s_basic(BT_VOID, false, false, false);
  // Undefined identifiers read this symbol, an object in data memory; its
  // type is char_type itself, which is located there with it.
  VoidSym = sym_create_symbol("__VoidSym", char_type, LINKAGE_EXTERNAL, SCLASS_EXTERN);
  char_type->location = RAM_LOC;
  char_type->range = FAR_RANGE;
  default_function_type = s_function(int_type, false);
  void_function_type = s_function(void_type, true);
}
