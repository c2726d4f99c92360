// Actions of the non-extended grammar's stack-frame, "main" and "pointers"
// rules and of its loads into the math library's argument registers
// (grammar/trad-main.brg), and the template that initialises an auto
// aggregate in the frame.

#include <cstdint>

#include "compiler/codegen/genemit.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/traditional/trad_actions.h"
#include "compiler/translate/pcodell.h"

namespace {

// Emits the PIC18 instructions that initialise objects, read stack slots, form frame addresses and
// fill the math library's argument registers. A rule action appends the code of its kid first,
// then its own instructions, and leaves the list in own().ilist for the parent rule. A stack slot
// is described by loc_offset alone, a signed distance from FSR2, so its bytes are reached as INDF2
// at distance 0 and through PLUSW2 with the distance in W elsewhere. FSR2 is the frame pointer: a
// sequence that steps it must bring it back before it ends. The register loads also set
// own().loc_sym and loc_offset, which tells the parent where the operand now lies.
const char* const kGrammar = "trad-main.brg";

// The load of one initial byte into W: a literal, or a byte of an address.
inst* s_item_load(const idata* item) {
  // The mask keeps a negative or wider value to one byte: -2 is loaded as 0xFE.
  if (item->type == VALUE_INITIALIZER) return izu_MOVLW(static_cast<int32_t>(item->data.value & 0xFFu));
  switch (item->byte) {
    case 0: return izu_LADDRL(item->data.sym, item->offset);
    case 1: return izu_LADDRH(item->data.sym, item->offset);
    case 2: return izu_LADDRU(item->data.sym, item->offset);
    default: _assert("item->byte <= 2", kGrammar, __LINE__);
  }
}

// Tests the low byte only, so 0x100 counts as 0x00. An address item never matches, because its
// bytes are not known here.
bool s_is_value(const idata* item, uint32_t byte) {
  return item->type == VALUE_INITIALIZER && (item->data.value & 0xFFu) == byte;
}

}  // namespace

ocode* ozuInitializeStackBlock(int32_t offset, const idata* items, long line, const char* file) {
  codegen::Emit e(line, file);
  int count = 0;
  for (const idata* item = items; item != nullptr; item = item->next) ++count;
  // From two items on, FSR0 is pointed at the block and steps one byte per item, which leaves W
  // free for the data. A single item is stored relative to FSR2 without touching FSR0.
  if (count >= 2) {
    e.add(ozuLoadStackSymAddress(offset, FSR0Lsym, 0, 0, line, file));
    for (const idata* item = items; item != nullptr; item = item->next) {
      if (s_is_value(item, 0x00))
        e(izu_CLRF(POSTINC0sym, 0));
      else if (s_is_value(item, 0xFF))
        e(izu_SETF(POSTINC0sym, 0));
      else if (item->type == VALUE_INITIALIZER || item->type == ADDRESS_INITIALIZER)
        e(s_item_load(item))(izu_MOVWF(POSTINC0sym, 0));
      else
        e(izu_opWF(MOVF, POSTINC0sym, 0, 1));  // set later by its expression: step over it
    }
    return e.list();
  }
  const idata* item = items;
  // An empty list, or a lone item of another kind, yields no code at all.
  if (item == nullptr || (item->type != VALUE_INITIALIZER && item->type != ADDRESS_INITIALIZER)) return nullptr;
  const bool zero = s_is_value(item, 0x00);
  const bool ones = s_is_value(item, 0xFF);
  // At distance 0 INDF2 needs no offset, so W can carry the byte itself.
  if (offset == 0) {
    if (zero) return e(izu_CLRF(INDF2sym, 0)).list();
    if (ones) return e(izu_SETF(INDF2sym, 0)).list();
    return e(s_item_load(item))(izu_MOVWF(INDF2sym, 0)).list();
  }
  // CLRF and SETF take no data from W, so it can hold the offset. PLUSW2 adds W as a signed byte,
  // which limits the offset to -128 to 127.
  if (zero || ones) return e(izu_MOVLW(offset))(zero ? izu_CLRF(PLUSW2sym, 0) : izu_SETF(PLUSW2sym, 0)).list();
  // W must carry the offset, so the byte waits in the free byte at FSR1.
  e(s_item_load(item))(izu_MOVWF(INDF1sym, 0))(izu_MOVLW(offset));
  codegen::movff(e, INDF1sym, 0, PLUSW2sym, 0);
  return e.list();
}

namespace genzu::trad {

namespace {

// MOVFF of the frame byte at offset k into dst + off.
void s_move_from_slot(Code& c, int32_t k, symbol_t* dst, int32_t off) {
  // W survives the move at offset 0; at other offsets it is left holding k.
  if (k == 0) {
    c.add(ozuMovFFX(1, INDF2sym, 0, dst, off, c.line(), c.file()));
    return;
  }
  c << izu_MOVLW(k);
  c.add(ozuMovFFX(1, PLUSW2sym, 0, dst, off, c.line(), c.file()));
}

}  // namespace

// --- statements ----------------------------------------------------------------

void initialize_stack_object(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(ozuInitializeStackBlock(kid(0).loc_offset, p->data.init.data, c.line(), c.file()));
  own().ilist = c.list();
}

void initialize_object(pcodell_t* p, int banked) {
  Code c(p);
  Loc d = loc_of(kid(0));
  c.add(kid(0).ilist);
  // The bank is selected once, ahead of the loop, not per item.
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  // n is the item's index and also its byte distance from the start of the object, since an item
  // stands for one byte.
  int32_t n = 0;
  for (const idata* item = p->data.init.data; item != nullptr; item = item->next, ++n) {
    if (item->type == VALUE_INITIALIZER) {
      c.add(ozuStoreLiteralF(d.sym, d.off + n, banked, GCNST_INTEGER, static_cast<int32_t>(item->data.value & 0xFFu),
                             nullptr, 0, 0, c.line(), c.file()));
    } else if (item->type == ADDRESS_INITIALIZER) {
      c.add(ozuStoreLiteralF(d.sym, d.off + n, banked, RELOC_CONST, 0, item->data.sym, item->offset, item->byte,
                             c.line(), c.file()));
    } else {
      // Unlike the stack version, which steps over an item set later, this one accepts literals
      // and addresses only.
      rule_assert("item->type == VALUE_INITIALIZER || item->type == ADDRESS_INITIALIZER", kGrammar);
    }
  }
  own().ilist = c.list();
}

// --- stack slots ----------------------------------------------------------------

void load_w_from_slot0(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_opWF(MOVF, INDF2sym, 0, 0);
  own().ilist = c.list();
}

void load_w_from_slot(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_MOVLW(kid(0).loc_offset);
  // W supplies the offset for the read and is then overwritten by the byte read.
  c << izu_opWF(MOVF, PLUSW2sym, 0, 0);
  own().ilist = c.list();
}

void slot0_byte_to_destination(pcodell_t* p) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  c.add(ozuMovFFX(1, INDF2sym, 0, d.sym, d.off, c.line(), c.file()));
  own().ilist = c.list();
}

void slot_byte_to_destination(pcodell_t* p) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  c << izu_MOVLW(kid(0).loc_offset);
  c.add(ozuMovFFX(1, PLUSW2sym, 0, d.sym, d.off, c.line(), c.file()));
  own().ilist = c.list();
}

void slot0_pair_to_destination(pcodell_t* p) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  // The order matters: POSTINC2 reads byte 0 and steps up, POSTDEC2 reads byte 1 and steps back,
  // so FSR2 is the frame pointer again.
  c.add(ozuMovFFX(1, POSTINC2sym, 0, d.sym, d.off, c.line(), c.file()));
  c.add(ozuMovFFX(1, POSTDEC2sym, 0, d.sym, d.off + 1, c.line(), c.file()));
  own().ilist = c.list();
}

void slot_to_destination(pcodell_t* p, int n) {
  Code c(p);
  Loc d = loc_of(own());
  const int32_t k = kid(0).loc_offset;
  // XSIZE takes the count from the rule's own size; a size of 0 moves nothing.
  const int32_t bytes = n == XSIZE ? own().size : n;
  c.add(kid(0).ilist);
  // For k = -1 and 3 bytes the offsets are -1, 0 and 1, and the middle one goes through INDF2.
  for (int32_t i = 0; i < bytes; ++i) s_move_from_slot(c, k + i, d.sym, d.off + i);
  own().ilist = c.list();
}

// Stores a 9-bit sum as two bytes: the kid must leave the low byte in W and the ninth bit in the
// carry. For 0xF0 + 0x20, W is 0x10 with the carry set, and 0x0110 is stored.
void store_w_with_carry(pcodell_t* p, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_MOVWF(d.sym, d.off);
  // CLRF, MOVLW and MOVWF leave the carry alone, so it still holds the kid's carry at the ADDWFC,
  // which computes 0 + 0 + carry.
  c << izu_CLRF(d.sym, d.off + 1);
  c << izu_MOVLW(0);
  c << izu_opWF(ADDWFC, d.sym, d.off + 1, 1);
  own().ilist = c.list();
}

// --- stack addresses --------------------------------------------------------------

void frame_address(pcodell_t* p) {
  // No code is needed yet: the address stays symbolic, as a null loc_sym and the variable's frame
  // offset, until a later rule needs it in memory.
  own().ilist = nullptr;
  own().loc_sym = nullptr;
  own().loc_offset = static_cast<int32_t>(p->data.expr.var.sym->data.var.offset);
}

// Folds the constant into the offset at compile time. address_kid is 0 or 1 and the constant is
// the other kid.
void frame_address_plus_constant(pcodell_t* p, int address_kid) {
  if (!is_addition(p)) rule_assert("p->data.expr.cop == B_ADD", kGrammar);
  const attrib_frame& address = kid(address_kid);
  const attrib_frame& constant = kid(1 - address_kid);
  own().ilist = objAppend(constant.ilist, address.ilist);
  own().loc_sym = nullptr;
  // The sum is unsigned so that it wraps instead of overflowing: -4 plus 6 is 0xFFFFFFFC + 6,
  // which gives 2.
  own().loc_offset =
      static_cast<int32_t>(static_cast<uint32_t>(address.loc_offset) + static_cast<uint32_t>(constant.ICNST));
}

// Copies FSR2 as it is and ignores the kid's offset, so it fits only an address at offset 0.
void frame_pointer_to_destination(pcodell_t* p) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  c.add(ozuMovFFX(2, FSR2Lsym, 0, d.sym, d.off, c.line(), c.file()));
  own().ilist = c.list();
}

void frame_address_to_destination(pcodell_t* p, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  // As unsigned, a negative offset splits into two's complement bytes: -3 gives low 0xFD and high
  // 0xFF.
  const uint32_t k = static_cast<uint32_t>(kid(0).loc_offset);
  const int32_t high = static_cast<int32_t>((k >> 8) & 0xFFu);
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_opWF(MOVF, FSR2Lsym, 0, 0);
  c << izu_ADDLW(static_cast<int32_t>(k & 0xFFu));
  c << izu_MOVWF(d.sym, d.off);
  // With FSR2 = 0x0105 and offset -3, the low sum 0x05 + 0xFD gives 0x02 and a carry, and the high
  // sum 0x01 + 0xFF + 1 gives 0x01, so 0x0102 is stored. No instruction between ADDLW and ADDWFC
  // may change the carry.
  if (high != 0 || stack_multi_bank_flag) {
    // A negative offset (a parameter) borrows from FSR2H through the carry.
    c << izu_MOVLW(high);
    c << izu_opWF(ADDWFC, FSR2Lsym, 1, 0);
    c << izu_MOVWF(d.sym, d.off + 1);
  } else {
    // A high offset byte of 0 on a single-bank stack takes FSR2H unchanged, without the carry.
    c.add(ozuMovFFX(1, FSR2Lsym, 1, d.sym, d.off + 1, c.line(), c.file()));
  }
  own().ilist = c.list();
}

// --- math-library argument registers ----------------------------------------------

void register_from_slot(pcodell_t* p, symbol_t* reg, int n) {
  Code c(p);
  const int32_t k = kid(0).loc_offset;
  c.add(kid(0).ilist);
  // MOVLW is repeated for every byte, at offset 0 too, and W is lost.
  for (int i = 0; i < n; ++i) {
    c << izu_MOVLW(k + i);
    c.add(ozuMovFFX(1, PLUSW2sym, 0, reg, i, c.line(), c.file()));
  }
  own().ilist = c.list();
  own().loc_sym = reg;
  own().loc_offset = 0;
}

void aarg32_from_program_memory(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  for (int i = 0; i < 4; ++i) {
    // TABLAT holds one byte, so it is emptied before the next read. The last read does not step,
    // which leaves TBLPTR on byte 3.
    c << (i < 3 ? izu_TBLRDPOSTINC() : izu_TBLRD());
    c.add(ozuMovFFX(1, TABLATsym, 0, AARGB3sym, i, c.line(), c.file()));
  }
  own().ilist = c.list();
  own().loc_sym = AARGB3sym;
  own().loc_offset = 0;
}

void aarg16_through_slot_pointer(pcodell_t* p) {
  Code c(p);
  const int32_t k = kid(0).loc_offset;
  c.add(kid(0).ilist);
  // First the pointer itself is fetched from the slot into FSR0, then the two bytes it points to
  // are read.
  for (int i = 0; i < 2; ++i) {
    c << izu_MOVLW(k + i);
    c.add(ozuMovFFX(1, PLUSW2sym, 0, FSR0Lsym, i, c.line(), c.file()));
  }
  c.add(ozuMovFFX(1, POSTINC0sym, 0, AARGB1sym, 0, c.line(), c.file()));
  // POSTDEC0 returns FSR0 to the object's byte 0.
  c.add(ozuMovFFX(1, POSTDEC0sym, 0, AARGB1sym, 1, c.line(), c.file()));
  own().ilist = c.list();
  own().loc_sym = AARGB1sym;
  own().loc_offset = 0;
}

void aarg16_through_slot0_pointer(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  // FSR2 walks over the pointer and back, so W is not needed for an offset.
  c.add(ozuMovFFX(1, POSTINC2sym, 0, FSR0Lsym, 0, c.line(), c.file()));
  c.add(ozuMovFFX(1, POSTDEC2sym, 0, FSR0Lsym, 1, c.line(), c.file()));
  c.add(ozuMovFFX(1, POSTINC0sym, 0, AARGB1sym, 0, c.line(), c.file()));
  c.add(ozuMovFFX(1, POSTDEC0sym, 0, AARGB1sym, 1, c.line(), c.file()));
  own().ilist = c.list();
  own().loc_sym = AARGB1sym;
  own().loc_offset = 0;
}

void aarg16_constant(pcodell_t* p) {
  Code c(p);
  // The whole value is passed for both bytes and the index i selects one: 0x1234 stores 0x34, then
  // 0x12.
  const int32_t value = static_cast<int32_t>(p->data.expr.cnst.value.value.int16());
  for (int i = 0; i < 2; ++i)
    c.add(ozuStoreLiteralF(AARGB1sym, i, 0, GCNST_INTEGER, value, nullptr, 0, i, c.line(), c.file()));
  own().ilist = c.list();
  own().loc_sym = AARGB1sym;
  own().loc_offset = 0;
}

void aargF_from_slot0(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  slot0_bytes_to(c, 4, AARGB2sym, 0);
  own().ilist = c.list();
  own().loc_sym = AARGB2sym;
  own().loc_offset = 0;
}

}  // namespace genzu::trad
