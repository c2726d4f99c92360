#pragma once
// Internal helper of the emission templates: a list under construction that
// stamps every node with one source position.

#include "compiler/codegen/genzu.h"

namespace codegen {

class Emit {
 public:
  Emit(long line, const char* file) : line_(line), file_(file) {}

  // Appends an instruction record.
  Emit& operator()(inst* ins) { return add(objInst(ins, line_, file_)); }
  // Appends a list (possibly empty). The list keeps its last node, so a long
  // sequence is built in linear time.
  Emit& add(ocode* list) {
    if (list == nullptr) return *this;
    if (list_ == nullptr) {
      list_ = list;
    } else {
      tail_->next = list;
      list->prev = tail_;
    }
    tail_ = list;
    while (tail_->next != nullptr) tail_ = tail_->next;
    return *this;
  }
  ocode* list() const { return list_; }
  long line() const { return line_; }
  const char* file() const { return file_; }

 private:
  ocode* list_ = nullptr;
  ocode* tail_ = nullptr;
  long line_;
  const char* file_;
};

// The instruction of a commutative operator: ADDWF (ADDWFC for a later
// byte), ANDWF, IORWF, XORWF; any other operator is an internal error.
int cop_opcode(int cop, bool next);
// ADDLW, ANDLW, IORLW, XORLW.
int cop_literal_opcode(int cop);

// Byte i of a 32-bit value; the shift count 8i is taken modulo 32.
inline int32_t byte_of(uint32_t value, int i) {
  return static_cast<int32_t>((value >> ((8u * static_cast<unsigned>(i)) & 31u)) & 0xFFu);
}

// Where a multi-byte operand lives.
enum class Place {
  Fsr0,   // INDF0sym: data memory at the address FSR0 holds
  Rom,    // &TBLPTRDEREFsym: program memory at the address TBLPTR holds
  Frame,  // a null symbol: frame slots [offset + i]
  Var,    // any other symbol: a variable at symbol + offset
};

inline Place place_of(const symbol_t* sym) {
  if (sym == nullptr) return Place::Frame;
  if (sym == INDF0sym) return Place::Fsr0;
  if (sym == &TBLPTRDEREFsym) return Place::Rom;
  return Place::Var;
}

// Literal branches count instructions from the branch itself.
inline void bz(Emit& e, int32_t n) { e.add(objBZLiteral(n, e.line(), e.file())); }
inline void bnz(Emit& e, int32_t n) { e.add(objBNZLiteral(n, e.line(), e.file())); }
inline void banksel(Emit& e, symbol_t* sym, int32_t off) { e.add(ozuBanksel(sym, off, e.line(), e.file())); }
inline void movff(Emit& e, symbol_t* src, int32_t src_off, symbol_t* dst, int32_t dst_off) {
  e.add(ozuMovFFX(1, src, src_off, dst, dst_off, e.line(), e.file()));
}

}  // namespace codegen
