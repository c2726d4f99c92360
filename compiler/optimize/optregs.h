#pragma once
// What the optimizer and the object writer use of the code generator and
// the translator: the compiler's register symbols, created by the code
// generator once per module (the passes compare operands with them by
// identity), the temporaries' pool and the size of a type.

struct symbol_t;
struct type_t;

extern symbol_t* STATUSsym;
extern symbol_t* WREGsym;
extern symbol_t* BSRsym;
extern symbol_t* PRODsym;
extern symbol_t* PRODLsym;
extern symbol_t* PRODHsym;
extern symbol_t* TBLPTRLsym;
extern symbol_t* TBLPTRHsym;
extern symbol_t* TBLPTRUsym;
extern symbol_t* TABLATsym;
extern symbol_t* PCLsym;
extern symbol_t* PCLATHsym;
extern symbol_t* PCLATUsym;
extern symbol_t* TOSsym;
extern symbol_t* STKPTRsym;
extern symbol_t* FSR0sym;
extern symbol_t* FSR0Lsym;
extern symbol_t* FSR0Hsym;
extern symbol_t* FSR1sym;
extern symbol_t* FSR1Lsym;
extern symbol_t* FSR1Hsym;
extern symbol_t* FSR2sym;
extern symbol_t* FSR2Lsym;
extern symbol_t* FSR2Hsym;
extern symbol_t* INDF0sym;
extern symbol_t* INDF1sym;
extern symbol_t* INDF2sym;
extern symbol_t* POSTINC0sym;
extern symbol_t* POSTINC1sym;
extern symbol_t* POSTINC2sym;
extern symbol_t* POSTDEC0sym;
extern symbol_t* POSTDEC1sym;
extern symbol_t* POSTDEC2sym;
extern symbol_t* PREINC0sym;
extern symbol_t* PREINC1sym;
extern symbol_t* PREINC2sym;
extern symbol_t* PLUSW0sym;
extern symbol_t* PLUSW1sym;
extern symbol_t* PLUSW2sym;

// The symbol of the compiler temporaries' current pool.
symbol_t* tmp_get_sym();

// The size of a type in bytes (the translator's).
int ll_sizeof_type(const type_t* type);
