#pragma once
// Compiler temporaries: per-statement scratch bytes taken from a static
// pool (the module's main pool, an interrupt function's pool, or the pool of
// functions under the tmpdata pragma), and the saving of the bytes live
// across a call.

#include <cstdint>

#include "compiler/codegen/olayer.h"

void tmp_enter_main();
void tmp_exit_main();
void tmp_enter_int();
void tmp_exit_int(const char* section_name);
void tmp_enter_pragmatmp();
void tmp_exit_pragmatmp(const char* section_name);
// The current pool's symbol; whether the current pool is not the main one.
symbol_t* tmp_get_sym();
// While hidden, tmp_get_sym() gives null, as it does once every pool is
// closed (the optimiser of a function made before the module ends sees the
// pools as the module's optimiser does).
void tmp_hide_pools(bool hide);
int tmp_non_default();
// Reserves n bytes of the current pool for the statement; returns their
// offset.
uint32_t tmp_alloc(uint32_t n);
// End of a statement: the pool's size keeps its high-water mark and its
// offset returns to 0.
void tmp_clear();
// Replaces each pair of temporaries markers around a call by the pushes
// and pops of the pool bytes live across it; returns the list's first node.
ocode* tmp_save_and_restore(ocode* list);
