// Floating-point constants in RAM.

#include "compiler/codegen/genzu-float.h"

#include <bit>

#include "compiler/codegen/genemit.h"
#include "compiler/front/float.h"
#include "compiler/selector/brg.h"

// Converts the pattern once to the target's float representation and emits one literal byte store
// for each of its four bytes, byte 0 going to the lowest address.
ocode* ozuMovLiteralFloat(symbol_t* dst, int32_t off, int banksel, uint32_t pattern, long line, const char* file) {
  const uint32_t representation = get_float_representation(std::bit_cast<float>(pattern));
  codegen::Emit e(line, file);
  for (int i = 0; i < 4; ++i)
    e.add(ozuStoreLiteralF(dst, off + i, banksel, GCNST_INTEGER, static_cast<int32_t>(representation), nullptr, 0, i,
                           line, file));
  return e.list();
}
