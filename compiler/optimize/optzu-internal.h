#pragma once
// Helpers that the optimizer's modules share: the internal-error check and
// allocation that reports running out of memory as the compiler does.

#include <new>

#include "compiler/front/runstate.h"
#include "diagnostics/cerror.h"

// A broken invariant of the optimizer ends the compilation through the
// compiler's internal-error handler; the condition text names the check.
#define OPT_REQUIRE(cond, text)                              \
  do {                                                       \
    if (!(cond)) _assert(text, __FILE__, __LINE__);          \
  } while (0)

// A value-initialised object; running out of memory is the fatal message 101.
template <class T>
T* opt_new() {
  T* p = new (std::nothrow) T();
  if (p == nullptr) post_error(101);
  return p;
}
