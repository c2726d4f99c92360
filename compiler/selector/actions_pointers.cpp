// Actions of the addresses and indirections (genzu-pointers) and of the
// structure members (genzu-struct).

#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/type.h"
#include "compiler/selector/actions.h"

namespace genzu {

namespace {

const char* const kGrammar = "genzu-pointers.brg";

// The indexed-literal forms reach 96 bytes of the frame; a stack address is
// kept as its signed remainder.
constexpr int32_t kFrameReach = 96;

bool is_x_indirection(const pcodell_t* p) {
  return p->opcode == I_INDXRAM8 || p->opcode == I_INDXRAM16 || p->opcode == I_INDXROM16 ||
         p->opcode == I_INDXROM24;
}

void check_addition(const pcodell_t* p) {
  if (!is_addition(p)) rule_assert("p->data.expr.cop == B_ADD", kGrammar);
}

}  // namespace

// --- addresses ----------------------------------------------------------------

void symbol_address(pcodell_t* p) {
  own().ilist = nullptr;
  own().loc_sym = p->data.expr.var.sym;
  own().loc_offset = 0;
}

void address_constant(pcodell_t*) {
  own().ilist = kid(0).ilist;
  own().GCNST.type = RELOC_CONST;
  own().GCNST.value = 0;
  own().GCNST.sym = kid(0).loc_sym;
  own().GCNST.offset = kid(0).loc_offset;
}

void address_plus_constant(pcodell_t* p, int address_kid) {
  check_addition(p);
  const attrib_frame& address = kid(address_kid);
  const attrib_frame& constant = kid(1 - address_kid);
  own().ilist = objAppend(constant.ilist, address.ilist);
  own().loc_sym = address.loc_sym;
  own().loc_offset = static_cast<int32_t>(static_cast<uint32_t>(address.loc_offset) +
                                          static_cast<uint32_t>(constant.ICNST));
}

void stack_address(pcodell_t* p) {
  if (!stack_offset_ok(p)) rule_assert("p->data.expr.var.sym->data.var.offset >= 0", kGrammar);
  own().ilist = nullptr;
  own().loc_sym = nullptr;
  own().loc_offset = static_cast<int32_t>(p->data.expr.var.sym->data.var.offset % kFrameReach);
}

void stack_address_plus_constant(pcodell_t* p, int address_kid) {
  check_addition(p);
  const attrib_frame& address = kid(address_kid);
  const attrib_frame& constant = kid(1 - address_kid);
  own().ilist = objAppend(constant.ilist, address.ilist);
  int64_t sum = static_cast<int64_t>(address.loc_offset) + constant.ICNST;
  own().loc_offset = static_cast<int32_t>(sum % kFrameReach);
}

void address_to_ram(pcodell_t* p, int n, int banked) {
  Code c(p);
  Loc a = loc_of(kid(0));
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_LADDRL(a.sym, a.off);
  c << izu_MOVWF(d.sym, d.off);
  c << izu_LADDRH(a.sym, a.off);
  c << izu_MOVWF(d.sym, d.off + 1);
  if (n == 3) {
    c << izu_LADDRU(a.sym, a.off);
    c << izu_MOVWF(d.sym, d.off + 2);
  }
  own().ilist = c.list();
}

void stack_address_to_ram(pcodell_t* p, int banked) {
  Code c(p);
  int32_t k = kid(0).loc_offset;
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (k == 0) {
    c.add(ozuMovFFX(1, FSR2Lsym, 0, d.sym, d.off, c.line(), c.file()));
    c.add(ozuMovFFX(1, FSR2Lsym, 1, d.sym, d.off + 1, c.line(), c.file()));
  } else {
    if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
    c << izu_opWF(MOVF, FSR2Lsym, 0, 0);
    c << izu_ADDLW(k & 0xff);
    c << izu_MOVWF(d.sym, d.off);
    int32_t high = (k >> 8) & 0xff;
    if (high != 0 || stack_multi_bank_flag) {
      // The frame may cross a bank: the carry reaches FSR2H.
      c << izu_MOVLW(high);
      c << izu_opWF(ADDWFC, FSR2Lsym, 1, 0);
      c << izu_MOVWF(d.sym, d.off + 1);
    } else {
      c.add(ozuMovFFX(1, FSR2Lsym, 1, d.sym, d.off + 1, c.line(), c.file()));
    }
  }
  own().ilist = c.list();
}

void fsr0_value_to_ram(pcodell_t* p, int n, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (n == 2 && d.sym == FSR0Lsym) {
    // A pointer read through FSR0 into FSR0 itself: the low byte waits in W
    // so that FSR0 still addresses the value while its high byte is read.
    if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
    c << izu_opWF(MOVF, POSTINC0sym, 0, 0);
    c.add(ozuMovFFX(1, INDF0sym, 0, d.sym, d.off + 1, c.line(), c.file()));
    c << izu_MOVWF(d.sym, d.off);
  } else {
    for (int i = 0; i < n; ++i)
      c.add(ozuMovFFX(1, i == n - 1 ? INDF0sym : POSTINC0sym, 0, d.sym, d.off + i, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void tblptr_value_to_ram(pcodell_t* p, int n, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if ((n == 2 || n == 3) && d.sym == TBLPTRLsym) {
    // A program-memory pointer read into TBLPTR itself: the bytes wait in W
    // (and the free byte above the stack top) until the last read is done.
    if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
    c << izu_TBLRDPOSTINC();
    c << izu_opWF(MOVF, TABLATsym, 0, 0);
    if (n == 3) {
      c << izu_TBLRDPOSTINC();
      c.add(ozuMovFFX(1, TABLATsym, 0, INDF1sym, 0, c.line(), c.file()));
    }
    c << izu_TBLRD();
    c.add(ozuMovFFX(1, TABLATsym, 0, d.sym, d.off + n - 1, c.line(), c.file()));
    if (n == 3) c.add(ozuMovFFX(1, INDF1sym, 0, d.sym, d.off + 1, c.line(), c.file()));
    c << izu_MOVWF(d.sym, d.off);
  } else {
    for (int i = 0; i < n; ++i) {
      c << (i == n - 1 ? izu_TBLRD() : izu_TBLRDPOSTINC());
      c.add(ozuMovFFX(1, TABLATsym, 0, d.sym, d.off + i, c.line(), c.file()));
    }
  }
  own().ilist = c.list();
}

// --- indirections -------------------------------------------------------------------

void pointer_into_fsr0(pcodell_t*) {
  kid(0).loc_sym = FSR0Lsym;
  kid(0).loc_offset = 0;
}

void pointer_into_tblptr(pcodell_t*) {
  kid(0).loc_sym = TBLPTRLsym;
  kid(0).loc_offset = 0;
}

// A pointer whose computation ends in data memory elsewhere (a temporary
// or the variable itself), copied into FSR0 whole.
void pointer_copied_into_fsr0(pcodell_t* p) {
  Code c(p);
  const Loc k = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(ozuMovFFX(2, k.sym, k.off, FSR0Lsym, 0, c.line(), c.file()));
  own().ilist = c.list();
  if (is_x_indirection(p)) own().size = p->data.expr.size;
}

void pointer_indirection(pcodell_t* p) {
  own().ilist = kid(0).ilist;
  if (is_x_indirection(p)) own().size = p->data.expr.size;
}

void known_indirection(pcodell_t* p) {
  own() = kid(0);
  if (is_x_indirection(p)) own().size = p->data.expr.size;
}

// --- structure members ----------------------------------------------------------------

void member_address(pcodell_t* p) {
  own() = kid(0);
  own().loc_offset += p->data.expr.member.offset;
}

void member_pointer_through_fsr0(pcodell_t* p) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  // Only the address is taken: a step of one byte by MOVF POSTINC0, F
  // would read and write the byte it passes, which a volatile structure
  // must not see.
  const pcodell_t* structure = p->left;
  const bool passes_volatile = structure != nullptr && (is_volatile_access(structure) ||
                                                        type_holds_volatile(structure->type) ||
                                                        type_holds_volatile(structure->rvalue_type));
  c.add(ozuBumpRamPointer(p->data.expr.member.offset, c.line(), c.file(), passes_volatile));
  if (d.sym != FSR0Lsym) {
    c.add(ozuMovFFX(1, FSR0Lsym, 0, d.sym, d.off, c.line(), c.file()));
    c.add(ozuMovFFX(1, FSR0Lsym, 1, d.sym, d.off + 1, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void member_pointer_through_tblptr(pcodell_t* p, int address_bytes) {
  Code c(p);
  Loc d = loc_of(own());
  int32_t offset = p->data.expr.member.offset;
  c.add(kid(0).ilist);
  c.add(address_bytes == 2 ? ozuBumpNearRomPointer(offset, c.line(), c.file())
                           : ozuBumpFarRomPointer(offset, c.line(), c.file()));
  if (d.sym != TBLPTRLsym)
    for (int i = 0; i < address_bytes; ++i)
      c.add(ozuMovFFX(1, TBLPTRLsym, i, d.sym, d.off + i, c.line(), c.file()));
  own().ilist = c.list();
}

void member_value(pcodell_t* p) {
  own() = kid(0);
  own().loc_offset += p->left->data.expr.member.offset;
  if (is_x_indirection(p)) own().size = p->data.expr.size;
}

void member_value_through_fsr0(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  // A step of one byte by MOVF POSTINC0, F reads and writes the first byte
  // of the structure: not when that byte may be volatile.
  const pcodell_t* structure = p->left->left;
  const bool passes_volatile =
      structure != nullptr && (type_holds_volatile(structure->type) || type_holds_volatile(structure->rvalue_type));
  c.add(ozuBumpRamPointer(p->left->data.expr.member.offset, c.line(), c.file(),
                          is_volatile_access(p) || passes_volatile));
  own().ilist = c.list();
  if (is_x_indirection(p)) own().size = p->data.expr.size;
}

void member_value_through_tblptr(pcodell_t* p, int address_bytes) {
  Code c(p);
  int32_t offset = p->left->data.expr.member.offset;
  c.add(kid(0).ilist);
  c.add(address_bytes == 2 ? ozuBumpNearRomPointer(offset, c.line(), c.file())
                           : ozuBumpFarRomPointer(offset, c.line(), c.file()));
  own().ilist = c.list();
  if (is_x_indirection(p)) own().size = p->data.expr.size;
}

}  // namespace genzu
