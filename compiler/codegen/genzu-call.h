#pragma once
// Calls and the software stack: the removal of argument bytes after a call,
// the growth of the stack, and direct and indirect calls.

#include <cstdint>

#include "compiler/codegen/olayer.h"

// SUBFSR 1 (ADDFSR 1) in pieces of at most 63 adding up to n; nothing for
// n <= 0.
ocode* s_call_pop_argframe(int32_t n, long line, const char* file);
ocode* ozuStackAlloc(int32_t n, long line, const char* file);
// CALL sym + off, then the pop of arg_size bytes.
ocode* ozu_call_direct(symbol_t* sym, int32_t off, int32_t arg_size, long line, const char* file);
// The call through the function pointer at ptr + off (3 bytes when `far`).
ocode* ozu_call_indirect(symbol_t* ptr, int32_t off, int banksel, int32_t arg_size, int far, long line,
                         const char* file);
