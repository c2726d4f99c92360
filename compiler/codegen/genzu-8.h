#pragma once
// Emission templates of one byte: operations of W with a literal or a
// register, literal loads and stores, compound assignments, bit-field bits
// and shifts. Operator codes are the commutative operators B_ADD, B_AND,
// B_OR and B_XOR; any other code is an internal compiler error. A register
// operand may be WREGsym (the value is in W), INDF0sym (the byte at FSR0;
// the offset is not used), INDF2sym (the frame byte at FSR2 + offset),
// TBLPTRLsym (the program-memory byte at TBLPTR) or a variable.

#include <cstdint>

#include "compiler/codegen/olayer.h"

// W op literal: ADDLW, ANDLW, IORLW or XORLW.
ocode* ozucopLW(int cop, int32_t literal, long line, const char* file);
// op f,d: ADDWF, ANDWF, IORWF or XORWF; the Next forms take ADDWFC for
// B_ADD (a later byte of a multi-byte addition). The bank flag is not read.
ocode* ozucopWF(int cop, symbol_t* sym, int32_t off, int d, int banked, long line, const char* file);
ocode* ozucopWFNext(int cop, symbol_t* sym, int32_t off, int d, int banked, long line, const char* file);
ocode* ozucopWF_idx(int cop, int32_t k, int d, long line, const char* file);
ocode* ozucopWFNext_idx(int cop, int32_t k, int d, long line, const char* file);
// SUBWF f,d; the fourth argument, where given, is not read.
ocode* ozuSubWF(symbol_t* sym, int32_t off, int d, int unused, long line, const char* file);
ocode* ozuSubWF(symbol_t* sym, int32_t off, int d, long line, const char* file);

// One byte of a general constant into W: byte 0, 1, 2 or 3 (byte 3 of an
// integer only). Kinds other than integer and address constant are internal
// errors.
ocode* ozuLoadLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file);
ocode* ozuLoadLiteralHighW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file);
ocode* ozuLoadLiteralUpperW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file);
ocode* ozuLoadLiteralVeryUpperW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line,
                                const char* file);
// W combined with byte 0 of a general constant (the whole integer value is
// kept in the record; an address constant gives its low byte).
ocode* ozuSubLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file);
ocode* ozuAddLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file);
ocode* ozuAndLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file);
ocode* ozuORLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file);
ocode* ozuXORLiteralW(int kind, int32_t value, symbol_t* sym, int32_t sym_off, long line, const char* file);

// Stores byte `index` of a general constant into dst + off: CLRF, SETF, or
// MOVLW and MOVWF (no MOVWF into WREGsym). No bank selection.
ocode* ozuStoreLiteralF(symbol_t* dst, int32_t off, int banked, int kind, int32_t value, symbol_t* sym,
                        int32_t sym_off, int index, long line, const char* file);

// f op= literal on one byte with the shortest form; the Next form keeps the
// carry chain of a multi-byte addition. No bank selection.
ocode* ozucopLiteralF(int cop, symbol_t* sym, int32_t off, int32_t literal, int banked, long line, const char* file);
ocode* ozucopLiteralFNext(int cop, symbol_t* sym, int32_t off, int32_t literal, int banked, long line,
                          const char* file);

// A one-bit bit field combined with bit 0 of a literal.
ocode* ozucopBitfieldOneLiteral(int cop, symbol_t* sym, int32_t off, int banked, int bit, int32_t literal,
                                long line, const char* file);
ocode* ozucopBitfieldOneLiteral_idx(int cop, int32_t k, int bit, int32_t literal, long line, const char* file);

// W = complement of the frame byte at FSR2 + k.
ocode* ozuComplementStack8(int32_t k, long line, const char* file);

// dst op= src, and dst op= constant, for one byte; *words (when given)
// receives the program words emitted.
ocode* ozucop8A(int cop, symbol_t* dst, int32_t dst_off, int dst_banked, symbol_t* src, int32_t src_off,
                int src_banked, int* words, long line, const char* file);
ocode* ozucop8A_Iconst(int cop, symbol_t* dst, int32_t dst_off, int dst_banked, int32_t constant, int* words,
                       long line, const char* file);

// Logical shifts of one byte in place by a constant 1 to 7 (anything else:
// nothing), and the instructions they take.
ocode* ozuSHL8InPlaceByConst(symbol_t* sym, int32_t off, int banked, uint32_t count, long line, const char* file);
ocode* ozuSHR8InPlaceByConst(symbol_t* sym, int32_t off, int banked, uint32_t count, long line, const char* file);
ocode* ozuSHL8InPlaceByConst_idx(int32_t k, uint32_t count, long line, const char* file);
ocode* ozuSHR8InPlaceByConst_idx(int32_t k, uint32_t count, long line, const char* file);
int ozuSHL8InPlaceByConstCost(uint32_t count);
int ozuSHR8InPlaceByConstCost(uint32_t count);
int ozuSHL8InPlaceByConstCost_idx(uint32_t count);
int ozuSHR8InPlaceByConstCost_idx(uint32_t count);

// The byte shifted in place by the count in W (W is used up); the left
// shift tests the Z flag that the instruction before it left.
ocode* ozuSHL8InPlaceByW(symbol_t* sym, int32_t off, int banked, long line, const char* file);
ocode* ozuSHR8InPlaceByW(symbol_t* sym, int32_t off, int banked, long line, const char* file);
// W shifted by the count held in the register (counted down to 0).
ocode* ozuSHL8WInPlaceByF(symbol_t* sym, int32_t off, int banked, long line, const char* file);
ocode* ozuSHR8WInPlaceByF(symbol_t* sym, int32_t off, int banked, long line, const char* file);
// W shifted left by a constant, the result in PRODL; W shifted right
// logically by 1 to 7, the result in W.
ocode* ozuSHL8WbyConst(uint32_t count, long line, const char* file);
ocode* ozuSHR8WbyConst(uint32_t count, long line, const char* file);
