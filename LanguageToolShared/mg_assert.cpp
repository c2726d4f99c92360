/*
 * Reports failed checks through one replaceable, process-wide handler.
 */
#include "LanguageToolShared/mg_assert.h"

#include <cstdio>
#include <cstdlib>

namespace {
mg_assert_handler installed_handler = nullptr;
}

void mg_set_assert_handler(mg_assert_handler handler) { installed_handler = handler; }

void mg_internal_error(const char* expression, const char* file, unsigned line) {
  if (installed_handler != nullptr) installed_handler(expression, file, line);
  // abort() need not flush streams, so buffered output is pushed out before the report.
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%u: Assertion `%s' failed.\n", file, line, expression);
  std::abort();
}
