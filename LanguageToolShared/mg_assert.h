#pragma once
// The device database's way out when a caller breaks a precondition (an
// identifier outside the table, a word that is no instruction, a type the
// core does not have). No lookup returns a value for such an argument: the
// program ends through its assertion handler. The compiler programs install
// their internal-compiler-error handler; every other program gets the
// run-time library's style of assertion report on standard error, followed
// by abort().

using mg_assert_handler = void (*)(const char* expression, const char* file, unsigned line);

// Installs the handler that mg_internal_error calls; null restores the
// default report. A handler that returns is followed by abort().
void mg_set_assert_handler(mg_assert_handler handler);

[[noreturn]] void mg_internal_error(const char* expression, const char* file, unsigned line);

// Checked in every build type, unlike assert().
#define MG_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : mg_internal_error(#condition, __FILE__, __LINE__))
