// Actions of the calls, arguments and returns (genzu-call).

#include <algorithm>
#include <bit>

#include "compiler/front/float.h"
#include "compiler/selector/actions.h"
#include "compiler/selector/selector.h"

namespace genzu {

namespace {

// The call of kid 0's function operand, popping n bytes after it.
ocode* the_call(const Code& c, call_kind kind, int32_t n) {
  Loc f = loc_of(kid(0));
  switch (kind) {
    case CALL_DIRECT: return ozu_call_direct(f.sym, f.off, n, c.line(), c.file());
    case CALL_NEAR: return ozu_call_indirect(f.sym, f.off, 0, n, 0, c.line(), c.file());
    case CALL_FAR: return ozu_call_indirect(f.sym, f.off, 0, n, 1, c.line(), c.file());
    case CALL_NEAR_BANKED: return ozu_call_indirect(f.sym, f.off, 1, n, 0, c.line(), c.file());
    case CALL_FAR_BANKED: return ozu_call_indirect(f.sym, f.off, 1, n, 1, c.line(), c.file());
  }
  return nullptr;
}

// Where an aggregate result goes after the call: `size` bytes at sym + off
// (none when size is 0).
struct ResultCopy {
  symbol_t* sym = nullptr;
  int32_t off = 0;
  int32_t size = 0;
};

// Function operand, saved temporaries (the marker that the call prologue
// left in the own frame), reservation of the bytes an aggregate result needs
// beyond the arguments, argument pushes, call, copy of an aggregate result,
// pop of `block` bytes, restored temporaries.
//
// The aggregate result lies in the call block, FSR0 at its byte 0, and is
// copied out while the stack pointer is still above it: once the block is
// popped, an interrupt's context save would push over it. The bytes it is
// copied into are written after the call returns, so the saving of
// temporaries takes them as dead across the call (the live set is taken
// where the call returns, not at the pop marker).
void call_sequence(Code& c, const pcodell_t* call_node, call_kind kind, int32_t block, const ResultCopy& result = {}) {
  int32_t args = call_node->data.call.arg_size;
  ocode* marker = own().ilist;
  c.add(kid(0).ilist);
  c.add(marker);
  if (block > args) c.add(ozuStackAlloc(block - args, c.line(), c.file()));
  c.add(kid(1).ilist);
  if (result.size > 0) {
    c.add(the_call(c, kind, 0));
    for (int32_t i = 0; i < result.size; ++i)
      c.add(ozuMovFFX(1, POSTINC0sym, 0, result.sym, result.off + i, c.line(), c.file()));
    c.add(s_call_pop_argframe(block, c.line(), c.file()));
  } else {
    c.add(the_call(c, kind, block));
  }
  if (!tmp_non_default()) c.add(objPopTemps(c.line(), c.file()));
}

// A push of the register byte sym + off (MOVFF to POSTINC1).
void push_byte(Code& c, symbol_t* sym, int32_t off) {
  c.add(ozuMovFFX(1, sym, off, POSTINC1sym, 0, c.line(), c.file()));
}

// The bytes of a constant known at compile time: an integer's value, or a
// float's representation.
uint32_t known_value(const attrib_frame& k) {
  if (k.GCNST.type == FLOAT_CONST)
    return get_float_representation(std::bit_cast<float>(static_cast<uint32_t>(k.GCNST.value)));
  return static_cast<uint32_t>(k.GCNST.value);
}

void store_known_byte(Code& c, symbol_t* sym, int32_t off, unsigned byte) {
  if (byte == 0) {
    c << izu_CLRF(sym, off);
  } else if (byte == 0xff) {
    c << izu_SETF(sym, off);
  } else {
    c << izu_MOVLW(static_cast<int32_t>(byte));
    c << izu_MOVWF(sym, off);
  }
}

void branch_to_exit(Code& c, const pcodell_t* p) { c.add(objBranchSymbol(p->data.jmp.label, c.line(), c.file())); }

}  // namespace

// --- calls -----------------------------------------------------------------------

void call_prologue(pcodell_t* p) { own().ilist = tmp_non_default() ? nullptr : objPushTemps(p->line, p->file); }

void call(pcodell_t* p, call_kind kind) {
  Code c(p);
  call_sequence(c, p, kind, p->data.call.arg_size);
  own().ilist = c.list();
}

void call_aggregate(pcodell_t* p, call_kind kind) {
  Code c(p);
  int32_t size = std::max<int32_t>(own().size, 0);
  call_sequence(c, p, kind, std::max(p->data.call.arg_size, size), {own().loc_sym, own().loc_offset, size});
  own().ilist = c.list();
}

void call_aggregate_discarded(pcodell_t* p, call_kind kind) {
  Code c(p);
  call_sequence(c, p, kind, std::max(p->data.call.arg_size, p->size));
  own().ilist = c.list();
}

void call_member(pcodell_t* p, call_kind kind) {
  const pcodell_t* call_node = p->left;
  int32_t size = std::max<int32_t>(call_node->size, 0);
  Code c(p);
  sAllocTempStorage(&own(), size);
  call_sequence(c, call_node, kind, std::max(call_node->data.call.arg_size, size),
                {own().loc_sym, own().loc_offset, size});
  own().ilist = c.list();
  own().loc_offset += p->data.expr.member.offset;
}

void call_result_place(pcodell_t*, symbol_t* reg) {
  own() = kid(0);
  own().loc_sym = reg;
  own().loc_offset = 0;
}

void call_result_member(pcodell_t* p) {
  own() = kid(0);
  own().loc_offset += p->data.expr.member.offset;
}

void product_to_ram(pcodell_t* p) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  c.add(ozuMovFFX(1, PRODLsym, 0, d.sym, d.off, c.line(), c.file()));
  c.add(ozuMovFFX(1, PRODLsym, 1, d.sym, d.off + 1, c.line(), c.file()));
  own().ilist = c.list();
}

void return_value_to_ram(pcodell_t* p, int n) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  for (int i = 0; i < n; ++i) c.add(ozuMovFFX(1, RETVALsym, i, d.sym, d.off + i, c.line(), c.file()));
  own().ilist = c.list();
}

// --- loads of 3- and 4-byte return values into __RETVAL0 ---------------------------

void return_value_from_stack(pcodell_t* p, int n) {
  Code c(p);
  int32_t k = kid(0).loc_offset;
  c.add(kid(0).ilist);
  for (int i = 0; i < n; ++i) c.add(ozuMovSF(slot(k + i), RETVALsym, i, c.line(), c.file()));
  own().ilist = c.list();
}

void return_value_from_ram(pcodell_t* p, int n) {
  Code c(p);
  Loc v = loc_of(kid(0));
  c.add(kid(0).ilist);
  for (int i = 0; i < n; ++i) c.add(ozuMovFFX(1, v.sym, v.off + i, RETVALsym, i, c.line(), c.file()));
  own().ilist = c.list();
}

void return_value_through_fsr0(pcodell_t* p, int n) {
  Code c(p);
  c.add(kid(0).ilist);
  for (int i = 0; i < n; ++i) c.add(ozuMovFFX(1, POSTINC0sym, 0, RETVALsym, i, c.line(), c.file()));
  own().ilist = c.list();
}

void return_value_through_tblptr(pcodell_t* p, int n) {
  Code c(p);
  c.add(kid(0).ilist);
  for (int i = 0; i < n; ++i) {
    c << izu_TBLRDPOSTINC();
    c.add(ozuMovFFX(1, TABLATsym, 0, RETVALsym, i, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void return_value_constant(pcodell_t* p, int n) {
  const attrib_frame& k = kid(0);
  int kind = k.GCNST.type;
  if (kind != GCNST_INTEGER && kind != FLOAT_CONST && kind != RELOC_CONST)
    rule_assert("L_GCNST.type == RELOC_CONST", "genzu-call.brg");
  Code c(p);
  c.add(k.ilist);
  c.add(ozuBanksel(RETVALsym, 0, c.line(), c.file()));
  if (kind == RELOC_CONST) {
    c << izu_LADDRL(k.GCNST.sym, k.GCNST.offset);
    c << izu_MOVWF(RETVALsym, 0);
    c << izu_LADDRH(k.GCNST.sym, k.GCNST.offset);
    c << izu_MOVWF(RETVALsym, 1);
    c << izu_LADDRU(k.GCNST.sym, k.GCNST.offset);
    c << izu_MOVWF(RETVALsym, 2);
    if (n == 4) c << izu_CLRF(RETVALsym, 3);
  } else {
    uint32_t value = known_value(k);
    for (int i = 0; i < n; ++i) store_known_byte(c, RETVALsym, i, (value >> (8 * i)) & 0xffu);
  }
  own().ilist = c.list();
}

// --- argument lists -------------------------------------------------------------------

void no_arguments(pcodell_t*) { own() = attrib_frame{}; }

void argument_temporary(pcodell_t* p) {
  sAllocTempStorage(&kid(1), p->size);
  kid(1).size = p->size;
}

void push_literal(pcodell_t* p, unsigned value) {
  Code c(p);
  c.add(kid(0).ilist);
  c << (value == 0 ? izu_CLRF(POSTINC1sym, 0) : izu_SETF(POSTINC1sym, 0));
  own().ilist = c.list();
}

void push_constant(pcodell_t* p, int n) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int i = 0; i < n; ++i) c.add(store_constant_byte(POSTINC1sym, 0, 0, kid(1), i, c.line(), c.file()));
  own().ilist = c.list();
}

void push_stack(pcodell_t* p, int n) {
  Code c(p);
  int32_t k = kid(1).loc_offset;
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int i = 0; i < n; ++i) c.add(ozuMovSF(slot(k + i), POSTINC1sym, 0, c.line(), c.file()));
  own().ilist = c.list();
}

void push_w(pcodell_t* p, int zero_extended) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  c.add(ozuMovWF(POSTINC1sym, 0, 0, c.line(), c.file()));
  if (zero_extended) c << izu_CLRF(POSTINC1sym, 0);
  own().ilist = c.list();
}

void push_through_fsr0(pcodell_t* p, int n) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int i = 0; i < n; ++i) push_byte(c, i == n - 1 ? INDF0sym : POSTINC0sym, 0);
  own().ilist = c.list();
}

void push_ram(pcodell_t* p, int n) {
  Code c(p);
  Loc v = loc_of(kid(1));
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int i = 0; i < n; ++i) push_byte(c, v.sym, v.off + i);
  own().ilist = c.list();
}

void push_through_tblptr(pcodell_t* p, int n) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int i = 0; i < n; ++i) {
    c << (i == n - 1 ? izu_TBLRD() : izu_TBLRDPOSTINC());
    push_byte(c, TABLATsym, 0);
  }
  own().ilist = c.list();
}

void push_stack_address(pcodell_t* p) {
  Code c(p);
  int32_t k = kid(1).loc_offset;
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  if (k == 0) {
    push_byte(c, FSR2Lsym, 0);
    push_byte(c, FSR2Lsym, 1);
  } else {
    c << izu_opWF(MOVF, FSR2Lsym, 0, 0);
    c << izu_ADDLW(k & 0xff);
    c.add(ozuMovWF(POSTINC1sym, 0, 0, c.line(), c.file()));
    c << izu_MOVLW((k >> 8) & 0xff);
    c << izu_opWF(ADDWFC, FSR2Lsym, 1, 0);
    c.add(ozuMovWF(POSTINC1sym, 0, 0, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void push_stack_zero_extended(pcodell_t* p) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  c.add(ozuMovSF(slot(kid(1).loc_offset), POSTINC1sym, 0, c.line(), c.file()));
  c << izu_CLRF(POSTINC1sym, 0);
  own().ilist = c.list();
}

void push_aggregate_through_fsr0(pcodell_t* p) {
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int32_t i = 0; i < p->size; ++i) push_byte(c, POSTINC0sym, 0);
  own().ilist = c.list();
}

void push_aggregate_from_ram(pcodell_t* p) {
  Code c(p);
  Loc v = loc_of(kid(1));
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  for (int32_t i = 0; i < kid(1).size; ++i) push_byte(c, v.sym, v.off + i);
  own().ilist = c.list();
}

void push_aggregate_through_tblptr(pcodell_t* p) {
  // A counted loop in W: TBLRD*+, the MOVFF (two words), DECF; the BNZ goes
  // back over those four instruction words.
  Code c(p);
  c.add(objAppend(kid(0).ilist, kid(1).ilist));
  c << izu_MOVLW(kid(1).size & 0xff);
  c << izu_TBLRDPOSTINC();
  push_byte(c, TABLATsym, 0);
  c << izu_opWF(DECF, WREGsym, 0, 0);
  c.add(objBNZLiteral(-4, c.line(), c.file()));
  own().ilist = c.list();
}

// --- returns -------------------------------------------------------------------------

void return_value(pcodell_t* p, return_kind kind) {
  Code c(p);
  c.add(kid(0).ilist);
  if (kind == RETURN_FROM_PRODL) c << izu_opWF(MOVF, PRODLsym, 0, 0);
  if (kind == RETURN_LITERAL) c << izu_MOVLW(kid(0).ICNST);
  branch_to_exit(c, p);
  own().ilist = c.list();
}

void return_constant(pcodell_t* p, int n) {
  Code c(p);
  uint32_t value = p->left->data.expr.cnst.value.value.int32;
  symbol_t* dest = n == 2 ? PRODLsym : RETVALsym;
  if (n != 2) c.add(ozuBanksel(RETVALsym, 0, c.line(), c.file()));
  for (int i = 0; i < n; ++i) store_known_byte(c, dest, i, (value >> (8 * i)) & 0xffu);
  branch_to_exit(c, p);
  own().ilist = c.list();
}

void return_temporary(pcodell_t* p) {
  sAllocTempStorage(&kid(0), p->data.jmp.size);
  kid(0).size = p->data.jmp.size;
}

void return_aggregate(pcodell_t* p) {
  if (kid(0).size != p->data.jmp.size) rule_assert("L_SIZE == p->data.jmp.size", "genzu-call.brg");
  Code c(p);
  Loc v = loc_of(kid(0));
  int32_t size = p->data.jmp.size;
  int32_t params = p->data.jmp.param_frame_size;
  c.add(kid(0).ilist);
  c.add(ozuMovFFX(2, FSR2Lsym, 0, FSR0Lsym, 0, c.line(), c.file()));
  // FSR0 := the byte where the aggregate's last byte goes.
  int32_t d = std::min(size, params) - 1;
  for (int32_t left = d; left > 0; left -= 63) c << izu_ADDFSR(0, std::min<int32_t>(left, 63));
  if (d < 0) c << izu_SUBFSR(0, 1);
  for (int32_t i = size - 1; i >= 1; --i) c.add(ozuMovFFX(1, v.sym, v.off + i, POSTDEC0sym, 0, c.line(), c.file()));
  if (size > 0) c.add(ozuMovFFX(1, v.sym, v.off, INDF0sym, 0, c.line(), c.file()));
  branch_to_exit(c, p);
  own().ilist = c.list();
}

}  // namespace genzu
