#pragma once
// The shared type singletons and their byte sizes, and the width of a typed
// constant's type.

#include "compiler/front/type.h"

// Set once per module by the translator's initialisation, before any
// declaration is processed; every construct copies from these.
extern type_t* char_type;
extern type_t* unsigned_char_type;
extern type_t* int_type;
extern type_t* short_int_type;
extern type_t* short_long_int_type;
extern type_t* long_int_type;
extern type_t* float_type;
extern type_t* double_type;
extern type_t* long_double_type;
extern type_t* void_type;
extern type_t* default_function_type;
extern type_t* void_function_type;

// Byte sizes of the singletons.
extern int CharSize;
extern int UCharSize;
extern int IntSize;
extern int ShortIntSize;
extern int ShortLongIntSize;
extern int LongIntSize;
extern int FloatSize;
extern int DoubleSize;
extern int LongDoubleSize;

// Width in bits of a constant type (const_type 0 to 8); 8 for any other value.
int nbits_in_type(int constant_type);
