// Actions of the stores (genzu-assign). Kid 0 is the destination's leaf,
// kid 1 the source's; L and R below are their locations. The value of the
// assignment is passed up where the rule's left-hand side says.

#include <algorithm>
#include <bit>

#include "compiler/front/float.h"

#include "compiler/selector/actions.h"
#include "compiler/selector/selector.h"

namespace genzu {

namespace {

// Given to rule_assert with each failed literal check below, beside the text of the condition that
// did not hold.
const char* const kGrammar = "genzu-assign.brg";

// How a pointer register moves after the access to byte i of an n-byte
// transfer: one byte stays put; two bytes go up and back, so the pointer
// ends where it started; longer values go up byte by byte, and the
// transfers between a stack slot and a pointer leave the last byte in place.
// Values of width X always go up.
enum class Step { At, Inc, Dec };

// For n = 4 the steps are Inc, Inc, Inc, At when last_stays is set, leaving the pointer at byte 3;
// without it there are four Incs and the pointer ends one past the value. The width X test comes
// first, so a width X transfer of one or two bytes also leaves the pointer past its last byte.
Step pointer_step(int i, int n, bool width_x, bool last_stays) {
  if (width_x) return Step::Inc;
  if (n == 1) return Step::At;
  if (n == 2) return i == 0 ? Step::Inc : Step::Dec;
  return last_stays && i == n - 1 ? Step::At : Step::Inc;
}

// The choice of register is the pointer movement: an access to POSTINC0 or POSTDEC0 moves FSR0 by
// one, INDF0 leaves it. The operand must therefore be accessed exactly once per byte, since a
// second access would move FSR0 again.
symbol_t* fsr0_register(Step s) {
  switch (s) {
    case Step::Inc: return POSTINC0sym;
    case Step::Dec: return POSTDEC0sym;
    default: return INDF0sym;
  }
}

// The byte read lands in TABLAT, so a caller has to move it out before it asks for the next read.
inst* table_read(Step s) {
  switch (s) {
    case Step::Inc: return izu_TBLRDPOSTINC();
    case Step::Dec: return izu_TBLRDPOSTDEC();
    default: return izu_TBLRD();
  }
}

// The byte to write must already be in TABLAT; the step moves TBLPTR after the write.
inst* table_write(Step s) {
  switch (s) {
    case Step::Inc: return izu_TBLWTPOSTINC();
    case Step::Dec: return izu_TBLWTPOSTDEC();
    default: return izu_TBLWT();
  }
}

// The byte count of a store: n, or for width X the source frame's count.
int byte_count(int n) { return n == XSIZE ? std::max<int32_t>(kid(1).size, 0) : n; }

// The kids' lists in the order a rule joins them.
ocode* dest_then_source() { return objAppend(kid(0).ilist, kid(1).ilist); }
// Used where the destination's code loads FSR0 or TBLPTR: it runs last, so the source's code
// cannot disturb the pointer. The opposite order serves sources that leave their value in W or
// behind a pointer.
ocode* source_then_dest() { return objAppend(kid(1).ilist, kid(0).ilist); }

// Passes up the location of `from` (its offset alone for a stack slot) and,
// for width X, the byte count.
void pass_up(result_kind result, bool on_stack, int n_arg, int n) {
  // Leaves the rule's own frame untouched, its size included, even for width X.
  if (result == R_NONE) return;
  const attrib_frame& from = result == R_SOURCE ? kid(1) : kid(0);
  if (!on_stack) own().loc_sym = from.loc_sym;
  own().loc_offset = from.loc_offset;
  if (n_arg == XSIZE) own().size = n;
}

// The whole constant is copied, so the symbol and offset of an address travel with its type and
// value.
void pass_up_constant() { own().GCNST = kid(1).GCNST; }

// The value is not sign-extended: 0xff goes up as 255 and 0xffff as 65535, not as -1.
void pass_up_literal(unsigned value) { own().ICNST = static_cast<int32_t>(value); }

// The bytes of a general constant that are known at compile time: an
// integer's, or a float's representation; an address has none.
uint32_t known_value(const attrib_frame& k) {
  // The value field holds the bit pattern of a host float. It is reinterpreted, not converted as a
  // number, before get_float_representation yields the bits to store.
  if (k.GCNST.type == FLOAT_CONST)
    return get_float_representation(std::bit_cast<float>(static_cast<uint32_t>(k.GCNST.value)));
  return static_cast<uint32_t>(k.GCNST.value);
}

// Any byte other than 0 selects SETF, which writes 0xff, so callers may pass 0 or 0xff and nothing
// else. Neither instruction needs W.
inst* clear_or_set(symbol_t* sym, int32_t off, unsigned byte) {
  return byte == 0 ? izu_CLRF(sym, off) : izu_SETF(sym, off);
}

// Here k is an index already passed through slot(), not a raw loc_offset.
inst* clear_or_set_slot(int32_t k, unsigned byte) { return byte == 0 ? izu_CLRF_idx(k) : izu_SETF_idx(k); }

// The stores that follow emit code from the value argument, not from the tree, so the node's
// literal has to agree with it. The message distinguishes just 0 from 0xff.
void check_literal8(pcodell_t* p, unsigned value) {
  if (K8(p) != value)
    rule_assert(value == 0 ? "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 0"
                           : "RIGHT_CHILD(p)->data.expr.cnst.value.value.int8 == 0xff",
                kGrammar);
}

void check_literal16(pcodell_t* p, unsigned value) {
  if (K16(p) != value) rule_assert("RIGHT_CHILD(p)->data.expr.cnst.value.value.int16", kGrammar);
}

// The callers load the low byte into W and clear the high byte of the destination, which is right
// just for literals up to 0xff: 0x0042 passes, 0x0142 fails.
void check_high_zero(pcodell_t* p) {
  if ((K16(p) & 0xff00u) != 0)
    rule_assert("(RIGHT_CHILD(p)->data.expr.cnst.value.value.int16 & (unsigned short)0xff00) == 0", kGrammar);
}

// The member node of a member store or load through a pointer variable.
const pcodell_t* member_node_of_store(const pcodell_t* p) { return p->left->left; }

}  // namespace

// --- group-1 hand-downs -------------------------------------------------------

void store_destination(pcodell_t* p) {
  // Hands the destination's place to the source, so that the source's own code can build its value
  // there and store_in_place need not emit a move.
  kid(1).loc_sym = kid(0).loc_sym;
  kid(1).loc_offset = kid(0).loc_offset;
  // With no separate move, the source's code does the writing to the object, so the source node
  // has to carry the volatile mark.
  if (volatile_target(p)) mark_volatile_destination(p->right);
}

// The form for a stack slot, which is described by its offset alone; loc_sym is left as it was.
void store_destination_offset(pcodell_t* p) {
  kid(1).loc_offset = kid(0).loc_offset;
  if (volatile_target(p)) mark_volatile_destination(p->right);
}

// Adds the byte count from the indirection node on the left, for sources that cannot tell it from
// their opcode.
void store_sized_destination(pcodell_t* p) {
  store_destination(p);
  kid(1).size = p->left->data.expr.size;
}

// Gives the source storage of its own instead of the destination's place, sized by the indirection
// node on the left.
void temporary_of_indirection_size(pcodell_t* p) {
  int32_t n = p->left->data.expr.size;
  sAllocTempStorage(&kid(1), n);
  kid(1).size = n;
}

// As above, but the size comes from kid 0's frame, which must therefore be filled in before this
// runs.
void temporary_of_first_kid_size(pcodell_t*) {
  int32_t n = kid(0).size;
  sAllocTempStorage(&kid(1), n);
  kid(1).size = n;
}

// --- stores into RAM ------------------------------------------------------------

void store_in_place(pcodell_t* p) {
  // Only the kids' code is joined, with no move after it; the result is the destination's
  // location, where the source's value has been built.
  own().ilist = dest_then_source();
  own().loc_sym = kid(0).loc_sym;
  own().loc_offset = kid(0).loc_offset;
  if (p->opcode == I_MOVX) own().size = p->left->data.expr.size;
}

void store_in_place_on_stack(pcodell_t*) {
  own().ilist = dest_then_source();
  own().loc_offset = kid(0).loc_offset;
}

// The value passed up is the source's location, so an enclosing assignment copies from the source
// and does not read the destination back.
void store_ram_to_ram(pcodell_t* p, int n_arg) {
  int n = byte_count(n_arg);
  Code c(p);
  Loc l = loc_of(kid(0));
  Loc r = loc_of(kid(1));
  c.add(dest_then_source());
  // One call moves all n bytes. Since byte_count raises a negative width X size to 0, the cast
  // cannot turn it into a huge count.
  c.add(ozuMovFFX(static_cast<uint32_t>(n), r.sym, r.off, l.sym, l.off, c.line(), c.file()));
  own().ilist = c.list();
  pass_up(R_SOURCE, false, n_arg, n);
}

// Moves byte by byte, passing each source offset through slot(), while the destination is
// addressed directly through its symbol.
void store_stack_to_ram(pcodell_t* p, int n_arg) {
  int n = byte_count(n_arg);
  Code c(p);
  Loc l = loc_of(kid(0));
  int32_t r = kid(1).loc_offset;
  c.add(dest_then_source());
  for (int i = 0; i < n; ++i) c.add(ozuMovSF(slot(r + i), l.sym, l.off + i, c.line(), c.file()));
  own().ilist = c.list();
  pass_up(R_SOURCE, true, n_arg, n);
}

void store_w_to_ram(pcodell_t* p, int banked) {
  Code c(p);
  Loc l = loc_of(kid(0));
  // The source's code comes last because it leaves the value in W, which the destination's code
  // might overwrite.
  c.add(dest_then_source());
  // The bank is selected after both kids' code, as either may have changed it, and directly before
  // the store that depends on it.
  if (banked) c.add(ozuBanksel(l.sym, l.off, c.line(), c.file()));
  c.add(ozuMovWF(l.sym, l.off, 0, c.line(), c.file()));
  own().ilist = c.list();
}

// For n = 2 the bytes are read through POSTINC0 and then POSTDEC0, so FSR0 ends on the low byte;
// for n = 4 it ends on byte 3.
void store_fsr0_to_ram(pcodell_t* p, int n) {
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(dest_then_source());
  for (int i = 0; i < n; ++i)
    c.add(ozuMovFFX(1, fsr0_register(pointer_step(i, n, false, true)), 0, l.sym, l.off + i, c.line(), c.file()));
  own().ilist = c.list();
}

void store_tblptr_to_ram(pcodell_t* p, int n) {
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(dest_then_source());
  for (int i = 0; i < n; ++i) {
    // The next table read overwrites TABLAT, so each read is followed at once by the move to RAM.
    c << table_read(pointer_step(i, n, false, true));
    c.add(ozuMovFFX(1, TABLATsym, 0, l.sym, l.off + i, c.line(), c.file()));
  }
  own().ilist = c.list();
}

// The constant's low byte is still in W after the store and serves as the value of the assignment,
// so no constant is passed up.
void store_constant_w_to_ram(pcodell_t* p, int banked) {
  Code c(p);
  Loc l = loc_of(kid(0));
  const auto& k = kid(1).GCNST;
  c.add(source_then_dest());
  c.add(ozuLoadLiteralW(k.type, k.value, k.sym, k.offset, c.line(), c.file()));
  if (banked) c.add(ozuBanksel(l.sym, l.off, c.line(), c.file()));
  c << izu_MOVWF(l.sym, l.off);
  own().ilist = c.list();
}

// Passes the constant up instead of a location, so an enclosing assignment can store it again
// without reading RAM.
void store_constant_to_ram(pcodell_t* p, int n, int banked) {
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(source_then_dest());
  // One selection before the loop serves all n bytes.
  if (banked) c.add(ozuBanksel(l.sym, l.off, c.line(), c.file()));
  for (int i = 0; i < n; ++i) c.add(store_constant_byte(l.sym, l.off + i, banked, kid(1), i, c.line(), c.file()));
  own().ilist = c.list();
  pass_up_constant();
}

// Joins the destination's code alone: the checked literal is written by one CLRF or SETF, with
// nothing loaded into W.
void store8_literal_to_ram(pcodell_t* p, int banked, unsigned value) {
  check_literal8(p, value);
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(l.sym, l.off, c.line(), c.file()));
  c << clear_or_set(l.sym, l.off, value);
  own().ilist = c.list();
  pass_up_literal(value);
}

void store_w_through_pointer(pcodell_t* p) {
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(dest_then_source());
  // The source byte is waiting in W here, so the pointer has to reach FSR0L and FSR0H by a move
  // between registers that leaves W alone.
  c.add(ozuMovFFX(2, l.sym, l.off, FSR0Lsym, 0, c.line(), c.file()));
  c.add(ozuMovWF(INDF0sym, 0, 0, c.line(), c.file()));
  own().ilist = c.list();
}

void store_w_zero_extended_to_ram(pcodell_t* p, int banked) {
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(dest_then_source());
  if (banked) c.add(ozuBanksel(l.sym, l.off, c.line(), c.file()));
  c.add(ozuMovWF(l.sym, l.off, 0, c.line(), c.file()));
  // Zero extension of the byte in W: the high byte is cleared under the bank selected for the low
  // one, and W keeps the value.
  c << izu_CLRF(l.sym, l.off + 1);
  own().ilist = c.list();
}

// For 0x0042 the code is MOVLW 0x42, MOVWF to the low byte, CLRF of the high byte; W ends as 0x42,
// the low byte of the result.
void store16_literal_w_to_ram(pcodell_t* p, int banked) {
  check_high_zero(p);
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(l.sym, l.off, c.line(), c.file()));
  c << izu_MOVLW(static_cast<int32_t>(K16(p) & 0xffu));
  c << izu_MOVWF(l.sym, l.off);
  c << izu_CLRF(l.sym, l.off + 1);
  own().ilist = c.list();
}

// Each byte of value has to be 0 or 0xff, as each becomes a CLRF or a SETF: 0xff00 would clear the
// low byte and set the high one.
void store16_literal_to_ram(pcodell_t* p, int banked, unsigned value) {
  check_literal16(p, value);
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(kid(0).ilist);
  if (banked) c.add(ozuBanksel(l.sym, l.off, c.line(), c.file()));
  c << clear_or_set(l.sym, l.off, value & 0xffu);
  c << clear_or_set(l.sym, l.off + 1, (value >> 8) & 0xffu);
  own().ilist = c.list();
  pass_up_literal(value);
}

void store_w_zero_extended_through_pointer(pcodell_t* p) {
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(dest_then_source());
  c.add(ozuMovFFX(2, l.sym, l.off, FSR0Lsym, 0, c.line(), c.file()));
  c.add(ozuMovWF(POSTINC0sym, 0, 0, c.line(), c.file()));
  // Clearing through POSTDEC0 writes the high byte and steps FSR0 back to the low one.
  c << izu_CLRF(POSTDEC0sym, 0);
  own().ilist = c.list();
}

// --- stores into stack slots ----------------------------------------------------

void store_stack_to_stack(pcodell_t* p, int n_arg) {
  int n = byte_count(n_arg);
  Code c(p);
  int32_t l = kid(0).loc_offset;
  int32_t r = kid(1).loc_offset;
  // The kids' code is kept even when the copy below is dropped, so side effects in either operand
  // still happen.
  c.add(dest_then_source());
  // A volatile object assigned to itself is still read and written.
  if (slot(l) != slot(r) || is_volatile_access(p->left) || is_volatile_access(p->right))
    for (int i = 0; i < n; ++i) c.add(ozuMovSS(slot(r + i), slot(l + i), c.line(), c.file()));
  own().ilist = c.list();
  pass_up(R_SOURCE, true, n_arg, n);
}

void store_w_to_stack(pcodell_t* p) {
  Code c(p);
  c.add(dest_then_source());
  c << izu_MOVWF_idx(slot(kid(0).loc_offset));
  own().ilist = c.list();
  own().loc_offset = kid(0).loc_offset;
}

// Each byte goes through W, so W holds the last byte afterwards and the value must be found
// through the location passed up. For width X, FSR0 ends n bytes on.
void store_fsr0_to_stack(pcodell_t* p, int n_arg, result_kind result) {
  int n = byte_count(n_arg);
  Code c(p);
  int32_t l = kid(0).loc_offset;
  c.add(dest_then_source());
  for (int i = 0; i < n; ++i) {
    c << izu_opWF(MOVF, fsr0_register(pointer_step(i, n, n_arg == XSIZE, true)), 0, 0);
    c << izu_MOVWF_idx(slot(l + i));
  }
  own().ilist = c.list();
  pass_up(result, true, n_arg, n);
}

// A byte takes three moves, from program memory to TABLAT, to W, to the slot; TABLAT and W are
// both overwritten for each one.
void store_tblptr_to_stack(pcodell_t* p, int n_arg, result_kind result) {
  int n = byte_count(n_arg);
  Code c(p);
  int32_t l = kid(0).loc_offset;
  c.add(dest_then_source());
  for (int i = 0; i < n; ++i) {
    c << table_read(pointer_step(i, n, n_arg == XSIZE, true));
    c << izu_opWF(MOVF, TABLATsym, 0, 0);
    c << izu_MOVWF_idx(slot(l + i));
  }
  own().ilist = c.list();
  pass_up(result, true, n_arg, n);
}

void store_constant_bytes_to_stack(pcodell_t* p, int n) {
  Code c(p);
  int32_t l = kid(0).loc_offset;
  const attrib_frame& k = kid(1);
  c.add(source_then_dest());
  // An address is not known until link time, so its bytes are loaded by literals that name the
  // symbol; other constants are split into bytes here.
  if (k.GCNST.type == RELOC_CONST) {
    for (int i = 0; i < n; ++i) {
      const auto& g = k.GCNST;
      if (i == 0) c.add(ozuLoadLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
      else if (i == 1) c.add(ozuLoadLiteralHighW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
      else if (i == 2) c.add(ozuLoadLiteralUpperW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
      else {
        // An address has three bytes, low, high and upper; from the fourth on the slots are
        // cleared.
        c << izu_CLRF_idx(slot(l + i));
        continue;
      }
      c << izu_MOVWF_idx(slot(l + i));
    }
  } else {
    uint32_t value = known_value(k);
    // The value has 32 bits, so n may not exceed 4. For 0x00ff1234 the code loads 0x34 and 0x12
    // through W, then uses SETF for byte 2 and CLRF for byte 3.
    for (int i = 0; i < n; ++i) {
      unsigned byte = (value >> (8 * i)) & 0xffu;
      if (byte == 0 || byte == 0xff) {
        c << clear_or_set_slot(slot(l + i), byte);
      } else {
        c << izu_MOVLW(static_cast<int32_t>(byte));
        c << izu_MOVWF_idx(slot(l + i));
      }
    }
  }
  own().ilist = c.list();
  pass_up_constant();
}

void store8_literal_to_stack(pcodell_t* p, unsigned value) {
  check_literal8(p, value);
  Code c(p);
  c.add(kid(0).ilist);
  c << clear_or_set_slot(slot(kid(0).loc_offset), value);
  own().ilist = c.list();
  pass_up_literal(value);
}

void store_ram_to_stack(pcodell_t* p, int n_arg, int banked, result_kind result) {
  int n = byte_count(n_arg);
  Code c(p);
  int32_t l = kid(0).loc_offset;
  Loc r = loc_of(kid(1));
  c.add(dest_then_source());
  // Selects the source's bank once for the loop; the indexed writes to the slots do not depend on
  // the selected bank.
  if (banked) c.add(ozuBanksel(r.sym, r.off, c.line(), c.file()));
  for (int i = 0; i < n; ++i) {
    c << izu_opWF(MOVF, r.sym, r.off + i, 0);
    c << izu_MOVWF_idx(slot(l + i));
  }
  own().ilist = c.list();
  // The kind of location passed up follows the choice of result: the destination is a slot with an
  // offset alone, the source a variable that needs its symbol too.
  pass_up(result, result == R_DEST, n_arg, n);
}

// For 0x12ff the low slot gets a SETF and the high slot 0x12 through W. The result is the slot's
// offset, not the constant.
void store16_literal_to_stack(pcodell_t* p) {
  Code c(p);
  int32_t l = kid(0).loc_offset;
  unsigned value = K16(p);
  c.add(kid(0).ilist);
  for (int i = 0; i < 2; ++i) {
    unsigned byte = (value >> (8 * i)) & 0xffu;
    if (byte == 0 || byte == 0xff) {
      c << clear_or_set_slot(slot(l + i), byte);
    } else {
      c << izu_MOVLW(static_cast<int32_t>(byte));
      c << izu_MOVWF_idx(slot(l + i));
    }
  }
  own().ilist = c.list();
  own().loc_offset = l;
}

// W holds one byte at a time, so the low byte is stored before the high byte is loaded.
void store16_constant_to_stack(pcodell_t* p) {
  Code c(p);
  int32_t l = kid(0).loc_offset;
  const auto& k = kid(1).GCNST;
  c.add(source_then_dest());
  c.add(ozuLoadLiteralW(k.type, k.value, k.sym, k.offset, c.line(), c.file()));
  c << izu_MOVWF_idx(slot(l));
  c.add(ozuLoadLiteralHighW(k.type, k.value, k.sym, k.offset, c.line(), c.file()));
  c << izu_MOVWF_idx(slot(l + 1));
  own().ilist = c.list();
  pass_up_constant();
}

// Widens without sign: with bytes = 2, slots l and l + 1 are copied and l + 2 and l + 3 cleared.
void store_widened_to_stack(pcodell_t* p, int bytes) {
  Code c(p);
  int32_t l = kid(0).loc_offset;
  Loc r = loc_of(kid(1));
  c.add(dest_then_source());
  c.add(ozuBanksel(r.sym, r.off, c.line(), c.file()));
  for (int i = 0; i < bytes; ++i) {
    c << izu_opWF(MOVF, r.sym, r.off + i, 0);
    c << izu_MOVWF_idx(slot(l + i));
  }
  for (int i = bytes; i < 4; ++i) c << izu_CLRF_idx(slot(l + i));
  own().ilist = c.list();
}

// The same widening for one byte of program memory; the plain table read leaves TBLPTR on that
// byte.
void store_widened_program_byte_to_stack(pcodell_t* p) {
  Code c(p);
  int32_t l = kid(0).loc_offset;
  c.add(dest_then_source());
  c << izu_TBLRD();
  c << izu_opWF(MOVF, TABLATsym, 0, 0);
  c << izu_MOVWF_idx(slot(l));
  for (int i = 1; i < 4; ++i) c << izu_CLRF_idx(slot(l + i));
  own().ilist = c.list();
}

// --- stores through FSR0 --------------------------------------------------------

void store_ram_to_fsr0(pcodell_t* p, int n_arg, result_kind result) {
  int n = byte_count(n_arg);
  Code c(p);
  Loc r = loc_of(kid(1));
  // The destination's code runs last so that FSR0 still holds its address when the first byte is
  // written.
  c.add(source_then_dest());
  for (int i = 0; i < n; ++i)
    c.add(ozuMovFFX(1, r.sym, r.off + i, fsr0_register(pointer_step(i, n, n_arg == XSIZE, false)), 0, c.line(),
                    c.file()));
  own().ilist = c.list();
  pass_up(result, false, n_arg, n);
}

// For n = 4 the last byte is written through INDF0, so FSR0 ends on byte 3; a RAM source leaves it
// one past the value.
void store_stack_to_fsr0(pcodell_t* p, int n_arg, result_kind result) {
  int n = byte_count(n_arg);
  Code c(p);
  int32_t r = kid(1).loc_offset;
  c.add(source_then_dest());
  for (int i = 0; i < n; ++i)
    c.add(ozuMovSF(slot(r + i), fsr0_register(pointer_step(i, n, n_arg == XSIZE, true)), 0, c.line(), c.file()));
  own().ilist = c.list();
  pass_up(result, true, n_arg, n);
}

void store_w_to_fsr0(pcodell_t* p, int n) {
  // W is parked on the software stack while the destination's code loads
  // FSR0; FSR1 ends where it started.
  Code c(p);
  c.add(kid(1).ilist);
  c.add(ozuMovWF(POSTINC1sym, 0, 0, c.line(), c.file()));
  c.add(kid(0).ilist);
  // Writing at stack address s left FSR1 at s + 1. This read touches s + 1 merely to step FSR1
  // back to s, and the next one fetches the parked byte into W.
  c << izu_opWF(MOVF, POSTDEC1sym, 0, 1);
  c << izu_opWF(MOVF, INDF1sym, 0, 0);
  if (n == 1) {
    c.add(ozuMovWF(INDF0sym, 0, 0, c.line(), c.file()));
  } else {
    c.add(ozuMovWF(POSTINC0sym, 0, 0, c.line(), c.file()));
    c << izu_CLRF(POSTDEC0sym, 0);
  }
  own().ilist = c.list();
}

// No parking is needed here: the constant is loaded after the destination's code has set FSR0, and
// it stays in W as the value.
void store_constant_w_to_fsr0(pcodell_t* p) {
  Code c(p);
  const auto& k = kid(1).GCNST;
  c.add(source_then_dest());
  c.add(ozuLoadLiteralW(k.type, k.value, k.sym, k.offset, c.line(), c.file()));
  c.add(ozuMovWF(INDF0sym, 0, 0, c.line(), c.file()));
  own().ilist = c.list();
}

void store_constant_to_fsr0(pcodell_t* p, int n) {
  Code c(p);
  c.add(source_then_dest());
  for (int i = 0; i < n; ++i)
    c.add(store_constant_byte(fsr0_register(pointer_step(i, n, false, false)), 0, 0, kid(1), i, c.line(), c.file()));
  own().ilist = c.list();
  pass_up_constant();
}

// FSR0 still points at the byte afterwards, and W is not used.
void store8_literal_to_fsr0(pcodell_t* p, unsigned value) {
  check_literal8(p, value);
  Code c(p);
  c.add(kid(0).ilist);
  c << clear_or_set(INDF0sym, 0, value);
  own().ilist = c.list();
  pass_up_literal(value);
}

// W keeps the literal's low byte after the store, because the high byte is written by CLRF.
void store16_literal_w_to_fsr0(pcodell_t* p) {
  check_high_zero(p);
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_MOVLW(static_cast<int32_t>(K16(p) & 0xffu));
  c << izu_MOVWF(POSTINC0sym, 0);
  c << izu_CLRF(POSTDEC0sym, 0);
  own().ilist = c.list();
}

// The low byte goes through POSTINC0 and the high byte through POSTDEC0, so FSR0 ends where it
// started.
void store16_literal_to_fsr0(pcodell_t* p, unsigned value) {
  check_literal16(p, value);
  Code c(p);
  c.add(kid(0).ilist);
  c << clear_or_set(POSTINC0sym, 0, value & 0xffu);
  c << clear_or_set(POSTDEC0sym, 0, (value >> 8) & 0xffu);
  own().ilist = c.list();
  pass_up_literal(value);
}

// --- stores into program memory ---------------------------------------------------

void store_ram_to_tblptr(pcodell_t* p, int n_arg, result_kind result) {
  int n = byte_count(n_arg);
  Code c(p);
  Loc r = loc_of(kid(1));
  c.add(source_then_dest());
  for (int i = 0; i < n; ++i) {
    // Each byte has to be in TABLAT before its table write, and the write carries the pointer's
    // step.
    c.add(ozuMovFFX(1, r.sym, r.off + i, TABLATsym, 0, c.line(), c.file()));
    c << table_write(pointer_step(i, n, n_arg == XSIZE, false));
  }
  own().ilist = c.list();
  pass_up(result, false, n_arg, n);
}

void store_stack_to_tblptr(pcodell_t* p, int n_arg, result_kind result) {
  int n = byte_count(n_arg);
  Code c(p);
  int32_t r = kid(1).loc_offset;
  c.add(source_then_dest());
  for (int i = 0; i < n; ++i) {
    c.add(ozuMovSF(slot(r + i), TABLATsym, 0, c.line(), c.file()));
    c << table_write(pointer_step(i, n, n_arg == XSIZE, true));
  }
  own().ilist = c.list();
  pass_up(result, true, n_arg, n);
}

// The value is already in TABLAT when this code starts, which leaves W free to carry the address
// into TBLPTR one byte at a time.
void store_tablat_to_rom(pcodell_t* p, int address_bytes) {
  Code c(p);
  Loc l = loc_of(kid(0));
  c.add(dest_then_source());
  c << izu_LADDRL(l.sym, l.off);
  c << izu_MOVWF(TBLPTRLsym, 0);
  c << izu_LADDRH(l.sym, l.off);
  c << izu_MOVWF(TBLPTRLsym, 1);
  // With a two-byte address the upper byte of TBLPTR is left as it is, so it must already suit the
  // destination.
  if (address_bytes == 3) {
    c << izu_LADDRU(l.sym, l.off);
    c << izu_MOVWF(TBLPTRLsym, 2);
  }
  c << izu_TBLWT();
  own().ilist = c.list();
}

// The constant passes through W into TABLAT and remains in W as the value of the assignment.
void store_constant_w_to_tblptr(pcodell_t* p) {
  Code c(p);
  const auto& k = kid(1).GCNST;
  c.add(source_then_dest());
  c.add(ozuLoadLiteralW(k.type, k.value, k.sym, k.offset, c.line(), c.file()));
  c << izu_MOVWF(TABLATsym, 0);
  c << izu_TBLWT();
  own().ilist = c.list();
}

// As with FSR0, two bytes bring TBLPTR back to the first, while four leave it one past the last.
void store_constant_to_tblptr(pcodell_t* p, int n) {
  Code c(p);
  c.add(source_then_dest());
  for (int i = 0; i < n; ++i) {
    c.add(store_constant_byte(TABLATsym, 0, 0, kid(1), i, c.line(), c.file()));
    c << table_write(pointer_step(i, n, false, false));
  }
  own().ilist = c.list();
  pass_up_constant();
}

void store8_literal_to_tblptr(pcodell_t* p, unsigned value) {
  check_literal8(p, value);
  Code c(p);
  c.add(kid(0).ilist);
  c << clear_or_set(TABLATsym, 0, value);
  c << izu_TBLWT();
  own().ilist = c.list();
  pass_up_literal(value);
}

void store16_literal_w_to_tblptr(pcodell_t* p) {
  check_high_zero(p);
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_MOVLW(static_cast<int32_t>(K16(p) & 0xffu));
  c << izu_MOVWF(TABLATsym, 0);
  c << izu_TBLWTPOSTINC();
  // Clearing TABLAT for the high byte has to wait until the low byte is written; W is untouched
  // and still holds the low byte.
  c << izu_CLRF(TABLATsym, 0);
  c << izu_TBLWTPOSTDEC();
  own().ilist = c.list();
}

void store16_literal_to_tblptr(pcodell_t* p, unsigned value) {
  check_literal16(p, value);
  Code c(p);
  c.add(kid(0).ilist);
  c << clear_or_set(TABLATsym, 0, value & 0xffu);
  c << izu_TBLWTPOSTINC();
  c << clear_or_set(TABLATsym, 0, (value >> 8) & 0xffu);
  c << izu_TBLWTPOSTDEC();
  own().ilist = c.list();
  pass_up_literal(value);
}

// --- members of a structure reached through a pointer variable ---------------------

// FSR0 := the pointer held at kid 0's place (a variable, or two stack slots).
static void pointer_into_fsr0_from(Code& c, int on_stack) {
  // The pointer is moved as two single bytes, low into FSR0L and high into the register after it;
  // a variable can be moved in one call.
  if (on_stack) {
    int32_t k = kid(0).loc_offset;
    c.add(ozuMovSF(slot(k), FSR0Lsym, 0, c.line(), c.file()));
    c.add(ozuMovSF(slot(k + 1), FSR0Lsym, 1, c.line(), c.file()));
  } else {
    Loc l = loc_of(kid(0));
    c.add(ozuMovFFX(2, l.sym, l.off, FSR0Lsym, 0, c.line(), c.file()));
  }
}

// PLUSW0 takes W as a signed offset, so the last byte must lie within 127. With width 2, m = 126
// is returned unchanged; m = 127 is added to FSR0 and 0 returned, which tells the caller to use
// FSR0 directly.
int32_t fsr0_onto_far_member(Code& c, int32_t m, int width) {
  if (m + width - 1 <= 127) return m;
  c << izu_MOVLW(m & 0xff) << izu_opWF(ADDWF, FSR0Lsym, 0, 1);
  // MOVLW does not change the carry, so ADDWFC still sees the carry of the low addition. For m =
  // 300 the two literals are 0x2c and 0x01.
  c << izu_MOVLW((m >> 8) & 0xff) << izu_opWF(ADDWFC, FSR0Lsym, 1, 1);
  return 0;
}

void store16_zero_to_member_through_pointer(pcodell_t* p, int pointer_on_stack) {
  check_literal16(p, 0);
  Code c(p);
  int32_t m = member_node_of_store(p)->data.expr.member.offset;
  c.add(kid(0).ilist);
  pointer_into_fsr0_from(c, pointer_on_stack);
  m = fsr0_onto_far_member(c, m, 2);
  if (m != 0) {
    c << izu_MOVLW(m);
    c << izu_CLRF(PLUSW0sym, 0);
    // PLUSW0 does not move FSR0, so the second byte needs its own offset in W.
    c << izu_MOVLW(m + 1);
    c << izu_CLRF(PLUSW0sym, 0);
  } else {
    c << izu_CLRF(POSTINC0sym, 0);
    c << izu_CLRF(POSTDEC0sym, 0);
  }
  own().ilist = c.list();
}

// W is taken up by the member offset, so the value's bytes move straight from their RAM location
// and not through W.
void store16_to_member_through_pointer(pcodell_t* p) {
  Code c(p);
  int32_t m = member_node_of_store(p)->data.expr.member.offset;
  Loc r = loc_of(kid(1));
  c.add(dest_then_source());
  pointer_into_fsr0_from(c, 0);
  m = fsr0_onto_far_member(c, m, 2);
  if (m != 0) {
    c << izu_MOVLW(m);
    c.add(ozuMovFFX(1, r.sym, r.off, PLUSW0sym, 0, c.line(), c.file()));
    c << izu_MOVLW(m + 1);
    c.add(ozuMovFFX(1, r.sym, r.off + 1, PLUSW0sym, 0, c.line(), c.file()));
  } else {
    c.add(ozuMovFFX(1, r.sym, r.off, POSTINC0sym, 0, c.line(), c.file()));
    c.add(ozuMovFFX(1, r.sym, r.off + 1, POSTDEC0sym, 0, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void store8_to_member_through_pointer(pcodell_t* p) {
  Code c(p);
  int32_t m = member_node_of_store(p)->data.expr.member.offset;
  Loc r = loc_of(kid(1));
  c.add(dest_then_source());
  pointer_into_fsr0_from(c, 0);
  m = fsr0_onto_far_member(c, m, 1);
  // An offset of 0, whether the member's own or left by the addition, needs no index, and INDF0
  // reaches the byte without loading W.
  if (m != 0) {
    c << izu_MOVLW(m);
    c.add(ozuMovFFX(1, r.sym, r.off, PLUSW0sym, 0, c.line(), c.file()));
  } else {
    c.add(ozuMovFFX(1, r.sym, r.off, INDF0sym, 0, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void load8_member_through_pointer(pcodell_t* p) {
  Code c(p);
  // The node is the indirection itself, so the member is its left child, one level higher than in
  // the stores.
  int32_t m = p->left->data.expr.member.offset;
  c.add(kid(0).ilist);
  pointer_into_fsr0_from(c, 0);
  m = fsr0_onto_far_member(c, m, 1);
  if (m != 0) {
    c << izu_MOVLW(m);
    // W supplies the offset for this read and is then replaced by the byte read, which is the
    // result.
    c << izu_opWF(MOVF, PLUSW0sym, 0, 0);
  } else {
    c << izu_opWF(MOVF, INDF0sym, 0, 0);
  }
  own().ilist = c.list();
}

}  // namespace genzu
