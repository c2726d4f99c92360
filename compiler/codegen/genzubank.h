#pragma once
// Objects that may have bytes in more than one data bank.
//
// The linker puts a data section anywhere in its memory region, and a
// region crosses a bank boundary only where the command file joins banks.
// An object larger than a bank can only live in such a region; its address
// is unknown here, so the bank of obj+k may differ from the bank of obj+j
// for any two offsets. Every other object is taken to lie in one bank: the
// command files declare one region per bank, and the README asks that a
// region joining banks hold only the large object's own section.

#include <cstdint>

struct ocode;
struct symbol_t;

// Bytes of a data bank of the Zundar core.
inline constexpr int32_t kDataBankBytes = 0x100;

// Whether the variable `sym` is reached through BSR and its bytes may lie
// in more than one bank: an object larger than a bank, or an array whose
// size this module does not know. Compiler temporaries never are (their
// pools are refused past one bank).
bool ozu_object_spans_banks(const symbol_t* sym);

// Puts a bank selection of obj+k in front of each instruction of the list
// that reaches byte obj+k of such an object through BSR, unless the bank
// selected just before on every path through the list (following it from
// the last label, call or change of BSR) is the one of that very byte. The
// code generator selects the bank of an operand's first byte and reaches
// the further bytes of a wide operand under it; this gives each byte its
// own. `list` may start with a new node afterwards.
void ozuSelectBankOfEachByte(ocode** list);
