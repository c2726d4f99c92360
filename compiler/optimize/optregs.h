#pragma once
// What the optimizer and the object writer use of the code generator and
// the translator: the compiler's register symbols (created by the code
// generator once per module; the passes compare operands with them by
// identity), the temporaries' pool and the size of a type.

#include "compiler/codegen/genzu.h"
#include "compiler/codegen/genzutmp.h"
#include "compiler/translate/trnzu.h"
