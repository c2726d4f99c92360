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
// Bytes the current statement has reserved so far.
uint32_t tmp_statement_bytes();
// Bytes one pool may hold and still be placed: a pool is one section that
// the linker puts in one memory region, which is at most one data bank; an
// access-RAM pool (the non-extended program's) at most the access bank's
// lower half, where the RAM of the access bank lies, less the math
// library's registers that share it.
uint32_t tmp_room();
// Gives the temporaries of the statement whose code is `list` places by
// when each is in use rather than one place each: a temporary takes bytes
// that no temporary in use at the same time holds (a chain of binary
// operators then keeps a few values' worth, not one value a level).
// Temporaries count as in use from the first instruction that names them to
// the last, and through every loop of the statement that names them. A
// statement that reaches a temporary other than by naming its bytes (its
// address taken, for a pointer) keeps its places. The statement's bytes
// (tmp_statement_bytes) become the new need.
void tmp_share_places(ocode* list);
// End of a statement: the pool's size keeps its high-water mark and its
// offset returns to 0.
void tmp_clear();
// End of a refused statement: its offset returns to 0 and the pool's size
// is left as it was.
void tmp_drop_statement();
// Replaces each pair of temporaries markers around a call by the pushes
// and pops of the pool bytes live across it; returns the list's first node.
ocode* tmp_save_and_restore(ocode* list);
