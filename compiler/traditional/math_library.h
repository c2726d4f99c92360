#pragma once
// The access-RAM math library of the non-extended program: the registers
// through which its routines take their operands and leave their results,
// and the routines themselves. The compiler only declares them, once per
// module; the library defines them (its registers in section "MATH_DATA").
//
// Register layout the rules rely on, ascending addresses:
//   AARGB7 AARGB6 AARGB5 AARGB4 AARGB3 AARGB2 AARGB1 AARGB0 AEXP
//   BARGB3 BARGB2 BARGB1 BARGB0 BEXP
// with REMB0..REMB3 being AARGB4..AARGB7. A value of n bytes lives at the
// register numbered n - 1 and the bytes above it, least significant first
// (AARGB1 + 1 is AARGB0); a float lives at AARGB2 (its top byte in AEXP).

#include <cstdint>

struct symbol_t;

// Registers: external unsigned char variables in access RAM.
extern symbol_t* AEXPsym;
extern symbol_t* BEXPsym;
extern symbol_t* AARGB0sym;
extern symbol_t* AARGB1sym;
extern symbol_t* AARGB2sym;
extern symbol_t* AARGB3sym;
extern symbol_t* AARGB4sym;
extern symbol_t* AARGB5sym;
extern symbol_t* AARGB6sym;
extern symbol_t* AARGB7sym;
extern symbol_t* BARGB0sym;
extern symbol_t* BARGB1sym;
extern symbol_t* BARGB2sym;
extern symbol_t* BARGB3sym;
extern symbol_t* REMB0sym;
extern symbol_t* REMB1sym;
extern symbol_t* REMB2sym;
extern symbol_t* REMB3sym;
extern symbol_t* TEMPsym;
extern symbol_t* TEMPB0sym;
extern symbol_t* TEMPB1sym;
extern symbol_t* TEMPB2sym;
extern symbol_t* TEMPB3sym;
// The float flags, as a byte (signed as plain char is) and as eight
// one-bit fields IOV FOV FUN FDZ NAN DOM RND SAT (bits 0 to 7).
extern symbol_t* FPFLAGSsym;
extern symbol_t* FPFLAGSbitssym;

// Routines: external functions in program memory returning void. pow2x16
// is kept in the code generator's pow2x16sym.
extern symbol_t* FXD0808Usym;
extern symbol_t* FXD0808Ssym;
extern symbol_t* FXD1616Usym;
extern symbol_t* FXD1616Ssym;
extern symbol_t* FXD2424Usym;
extern symbol_t* FXD2424Ssym;
extern symbol_t* FXD3232Usym;
extern symbol_t* FXD3232Ssym;
extern symbol_t* FXM0808Usym;
extern symbol_t* FXM0808Ssym;
extern symbol_t* FXM1616Usym;
extern symbol_t* FXM1616Ssym;
extern symbol_t* FXM2424Usym;
extern symbol_t* FXM2424Ssym;
extern symbol_t* FXM3232Usym;
extern symbol_t* FXM3232Ssym;
extern symbol_t* FXM3232sym;
extern symbol_t* FPA32sym;
extern symbol_t* FPS32sym;
extern symbol_t* FPM32sym;
extern symbol_t* FPD32sym;
extern symbol_t* INT3232sym;
extern symbol_t* INT3224sym;
extern symbol_t* INT3216sym;
extern symbol_t* INT3208sym;
extern symbol_t* FLO3232Ssym;
extern symbol_t* FLO2432Ssym;
extern symbol_t* FLO1632Ssym;
extern symbol_t* FLO0832Ssym;
extern symbol_t* FLO3232Usym;
extern symbol_t* FLO2432Usym;
extern symbol_t* FLO1632Usym;
extern symbol_t* FLO0832Usym;
extern symbol_t* TALT32sym;  // TALTB32
extern symbol_t* TALE32sym;  // TALEB32
extern symbol_t* TAGT32sym;  // TAGTB32
extern symbol_t* TAGE32sym;  // TAGEB32
extern symbol_t* TAEQ32sym;  // TAEQB32

// Declares every register and routine above at file scope, in the order
// of the lists, and keeps each in its global. Once per module, after the
// special-function registers.
void trad_declare_math_library();

// The structure type of FPFLAGSbits: volatile, in access RAM, under a
// compiler-made tag, with the eight one-bit members.
struct type_t;
type_t* s_define_fpflagsbits_type();

// Whether a symbol is one of the registers (AEXP to FPFLAGSbits), and
// whether it is one of the routines.
bool s_is_math_register(const symbol_t* sym);
bool s_is_math_function(const symbol_t* sym);

// The one name of a byte of the A or B group (the register that a base
// register plus an offset inside the group names: AARGB1 + 1 is AARGB0,
// REMB1 + 1 is AARGB4, BARGB2 + 3 is BEXP); other references stay.
void trad_normalize_math_register(symbol_t** sym, int32_t* offset);
