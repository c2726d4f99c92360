#pragma once
// Internal invariants of the linker. A broken one is a fault of the linker
// itself, never of its input: the link steps check what the input can get
// wrong before they call anything guarded here. Always on, whatever the
// build type, so a broken invariant can never turn into a wrong output file.

#include <cstdio>
#include <cstdlib>

#define LINKER_ASSERT(cond)                                                              \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fflush(stdout);                                                               \
      std::fprintf(stderr, "zorbind: internal error: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
