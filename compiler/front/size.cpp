// The type singletons, their sizes, and constant widths.

#include "compiler/front/size.h"

// Defines the shared type pointers and type sizes, which start as null and zero and must be filled
// before use, and maps the type code of a constant to its width in bits.
type_t* char_type = nullptr;
type_t* unsigned_char_type = nullptr;
type_t* int_type = nullptr;
type_t* short_int_type = nullptr;
type_t* short_long_int_type = nullptr;
type_t* long_int_type = nullptr;
type_t* float_type = nullptr;
type_t* double_type = nullptr;
type_t* long_double_type = nullptr;
type_t* void_type = nullptr;
type_t* default_function_type = nullptr;
type_t* void_function_type = nullptr;

int CharSize = 0;
int UCharSize = 0;
int IntSize = 0;
int ShortIntSize = 0;
int ShortLongIntSize = 0;
int LongIntSize = 0;
int FloatSize = 0;
int DoubleSize = 0;
int LongDoubleSize = 0;

// Neighbouring codes share a width: 4 and 5 give 24, 6 to 8 give 32. A code outside 0 to 8 counts
// as 8 bits and raises no error.
int nbits_in_type(int constant_type) {
  switch (constant_type) {
    case 0:
    case 1:
      return 8;
    case 2:
    case 3:
      return 16;
    case 4:
    case 5:
      return 24;
    case 6:
    case 7:
    case 8:
      return 32;
    default:
      return 8;
  }
}
