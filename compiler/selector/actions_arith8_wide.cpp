// Actions of the 16-, 24- and 32-bit compound assignments
// (genzu-arith-assign16, -24 and -32). Leaf 0 is the object (the pointer
// below the indirection, or the value whose code loads FSR0 or TBLPTR),
// leaf 1 the value combined into it. Bytes are changed least significant
// first; nothing between two byte operations of an addition or subtraction
// changes the carry.

#include "compiler/selector/actions_arith8.h"
#include "compiler/selector/actions_shift.h"

namespace genzu {

namespace {

const char* const kGrammar16 = "genzu-arith-assign16";

void banksel(Code& c, symbol_t* sym, int32_t off) { c.add(ozuBanksel(sym, off, c.line(), c.file())); }

// The symbol a template takes for an operand: the variable, INDF0 for the
// object at FSR0, the program-memory pseudo-register for TBLPTR.
Loc template_operand(const attrib_frame& f, a8::place place) {
  switch (place) {
    case a8::FSR0: return {INDF0sym, 0};
    case a8::TBLPTR: return {&TBLPTRDEREFsym, 0};
    default: return loc_of(f);
  }
}

bool through_pointer_register(a8::place place) { return place == a8::FSR0 || place == a8::TBLPTR; }

// The kids' code: the pointer's and then the source's for an object named
// through a pointer; the source's and then the code that loads FSR0 or
// TBLPTR for an object reached through one.
void join(Code& c, a8::place dest) {
  if (through_pointer_register(dest)) {
    c.add(kid(1).ilist);
    c.add(kid(0).ilist);
  } else {
    c.add(kid(0).ilist);
    c.add(kid(1).ilist);
  }
}

// The object handed on: the variable the pointer names, or the slot.
void hand_on_object(a8::place dest) {
  const attrib_frame& f = kid(0);
  if (dest == a8::RAM8 || dest == a8::RAM16) own().loc_sym = f.loc_sym;
  if (dest == a8::RAM8 || dest == a8::RAM16 || dest == a8::STACK) own().loc_offset = f.loc_offset;
}

// The byte operation i of an update whose other operand is in W: op or
// opC (ADDWFC after byte 0 of an addition), SUBWF or SUBWFB, with
// destination d, on a register or on a stack slot (sym null).
ocode* byte_op(pcodell_t* p, a8::compound_op op, int i, symbol_t* sym, int32_t off, int d) {
  const long line = p->line;
  const char* file = p->file;
  if (op == a8::SUBTRACT) {
    const int opcode = i == 0 ? SUBWF : SUBWFB;
    return objInst(sym ? izu_opWF(opcode, sym, off, d) : izu_opWF_idx(opcode, slot(off), d), line, file);
  }
  const int cop = p->data.expr.cop;
  if (sym == nullptr)
    return i == 0 ? ozucopWF_idx(cop, slot(off), d, line, file) : ozucopWFNext_idx(cop, slot(off), d, line, file);
  return i == 0 ? ozucopWF(cop, sym, off, d, 0, line, file) : ozucopWFNext(cop, sym, off, d, 0, line, file);
}

// The byte operation on a stack slot.
ocode* slot_op(pcodell_t* p, a8::compound_op op, int i, int32_t k) { return byte_op(p, op, i, nullptr, k, 1); }

void check_cop(pcodell_t* p, bool addition) {
  if (addition && p->data.expr.cop != B_ADD) rule_assert("p->data.expr.cop == B_ADD", kGrammar16);
  if (!addition && p->data.expr.cop == B_ADD) rule_assert("p->data.expr.cop != B_ADD", kGrammar16);
}

// A volatile object in data memory combined with a constant: every byte is
// read and written, even those the constant leaves as they are, least
// significant first (MOVLW of the constant's byte, then the byte operation).
//
// Behind FSR0 the bytes are walked upward with POSTINC0; 16 bits come back
// down with POSTDEC0, so FSR0 ends where it started; wider objects leave
// FSR0 on their top byte, which only a statement (`walks_up`) allows.
bool volatile_literal(pcodell_t* p, Code& c, a8::compound_op op, int n, a8::place dest, a8::place source,
                      bool walks_up = false) {
  if (source == a8::LITERAL && dest == a8::FSR0 && (n == 2 || walks_up) && volatile_target(p)) {
    const uint32_t k = static_cast<uint32_t>(kid(1).ICNST);
    for (int i = 0; i < n; ++i) {
      symbol_t* const at = i + 1 < n ? POSTINC0sym : n == 2 ? POSTDEC0sym : INDF0sym;
      c << izu_MOVLW(static_cast<int32_t>((k >> (8 * i)) & 0xffu));
      c.add(byte_op(p, op, i, at, 0, 1));
    }
    return true;
  }
  if (source != a8::LITERAL || (dest != a8::RAM8 && dest != a8::RAM16)) return false;
  const attrib_frame& f = kid(0);
  if (!is_volatile_object(p, f, dest)) return false;
  const uint32_t k = static_cast<uint32_t>(kid(1).ICNST);
  if (dest == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
  for (int i = 0; i < n; ++i) {
    c << izu_MOVLW(static_cast<int32_t>((k >> (8 * i)) & 0xffu));
    c.add(byte_op(p, op, i, f.loc_sym, f.loc_offset + i, 1));
  }
  return true;
}

}  // namespace

// --- 16 bits ---------------------------------------------------------------------

void compound16_template(pcodell_t* p, a8::compound_op op, a8::place dest, a8::place source) {
  const attrib_frame& s = kid(1);
  const Loc d = template_operand(kid(0), dest);
  const int db = dest == a8::RAM16 ? 1 : 0;
  Code c(p);
  join(c, dest);
  if (volatile_literal(p, c, op, 2, dest, source)) {
  } else if (source == a8::LITERAL) {
    c.add(op == a8::SUBTRACT ? ozuSUB16A_Iconst(d.sym, d.off, db, s.ICNST, c.line(), c.file())
                             : ozucop16A_Iconst(p->data.expr.cop, d.sym, d.off, db, s.ICNST, c.line(), c.file()));
  } else {
    const Loc src = template_operand(s, source);
    const int sb = source == a8::RAM16 ? 1 : 0;
    c.add(op == a8::SUBTRACT
              ? ozuSUB16A(d.sym, d.off, db, src.sym, src.off, sb, c.line(), c.file())
              : ozucop16A(p->data.expr.cop, d.sym, d.off, db, src.sym, src.off, sb, c.line(), c.file()));
  }
  own().ilist = c.list();
  hand_on_object(dest);
}

void compound16_from_stack(pcodell_t* p, a8::compound_op op, a8::place dest) {
  const attrib_frame& f = kid(0);
  const int32_t j = kid(1).loc_offset;
  Code c(p);
  join(c, dest);
  if (dest == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
  for (int i = 0; i < 2; ++i) {
    c << izu_opWF_idx(MOVF, slot(j + i), 0);
    switch (dest) {
      case a8::FSR0: c.add(byte_op(p, op, i, i == 0 ? POSTINC0sym : POSTDEC0sym, 0, 1)); break;
      case a8::TBLPTR:
        c << izu_TBLRD();
        c.add(byte_op(p, op, i, TABLATsym, 0, 1));
        c << (i == 0 ? izu_TBLWTPOSTINC() : izu_TBLWTPOSTDEC());
        break;
      default: c.add(byte_op(p, op, i, f.loc_sym, f.loc_offset + i, 1)); break;
    }
  }
  own().ilist = c.list();
  hand_on_object(dest);
}

void compound16_into_stack(pcodell_t* p, a8::compound_op op, a8::place source, int source_banked) {
  const attrib_frame& s = kid(1);
  const int32_t k = kid(0).loc_offset;
  Code c(p);
  join(c, a8::STACK);
  if (source_banked) banksel(c, s.loc_sym, s.loc_offset);
  for (int i = 0; i < 2; ++i) {
    switch (source) {
      case a8::STACK: c << izu_opWF_idx(MOVF, slot(s.loc_offset + i), 0); break;
      case a8::FSR0:
        // The addition reads the high byte in place, the subtraction steps
        // back to the value's start.
        c << izu_opWF(MOVF, i == 0 ? POSTINC0sym : op == a8::SUBTRACT ? POSTDEC0sym : INDF0sym, 0, 0);
        break;
      case a8::TBLPTR:
        c << (i == 0 ? izu_TBLRDPOSTINC() : op == a8::SUBTRACT ? izu_TBLRDPOSTDEC() : izu_TBLRD());
        c << izu_opWF(MOVF, TABLATsym, 0, 0);
        break;
      default: c << izu_opWF(MOVF, s.loc_sym, s.loc_offset + i, 0); break;
    }
    c.add(slot_op(p, op, i, k + i));
  }
  own().ilist = c.list();
  hand_on_object(a8::STACK);
}

void compound16_stack_constant(pcodell_t* p, a8::compound_op op) {
  const auto& g = kid(1).GCNST;
  if (op == a8::COP && g.type == FLOAT_CONST) rule_assert("R_GCNST.type != FLOAT_CONST", kGrammar16);
  const int32_t k = kid(0).loc_offset;
  Code c(p);
  join(c, a8::STACK);
  c.add(ozuLoadLiteralW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
  c.add(slot_op(p, op, 0, k));
  c.add(ozuLoadLiteralHighW(g.type, g.value, g.sym, g.offset, c.line(), c.file()));
  c.add(slot_op(p, op, 1, k + 1));
  own().ilist = c.list();
  hand_on_object(a8::STACK);
}

void compound16_stack_zero_extended(pcodell_t* p, a8::compound_op op) {
  const int32_t k = kid(0).loc_offset;
  Code c(p);
  join(c, a8::STACK);
  c.add(slot_op(p, op, 0, k));
  c << izu_MOVLW(0);
  c.add(slot_op(p, op, 1, k + 1));
  own().ilist = c.list();
  hand_on_object(a8::STACK);
}

void compound16_stack_carry(pcodell_t* p, a8::compound_op op, int addition) {
  if (op == a8::COP) check_cop(p, addition != 0);
  const int32_t k = kid(0).loc_offset;
  Code c(p);
  join(c, a8::STACK);
  if (op == a8::SUBTRACT) {
    // The carry is kept in PRODH before the subtraction changes it.
    c << izu_CLRF(PRODLsym, 1);
    c << izu_opWF(RLCF, PRODLsym, 1, 1);
    c.add(slot_op(p, op, 0, k));
    c << izu_opWF(MOVF, PRODLsym, 1, 0);
    c.add(slot_op(p, op, 1, k + 1));
  } else if (addition) {
    // The carry goes into the high byte first; the low byte's own carry
    // follows with ADDWFC.
    c.add(objBNCLiteral(2, c.line(), c.file()));
    c << izu_opWF_idx(INCF, slot(k + 1), 1);
    c.add(slot_op(p, op, 0, k));
    c << izu_MOVLW(0);
    c.add(slot_op(p, op, 1, k + 1));
  } else {
    // And, or and xor leave the carry alone: it becomes the high byte in W.
    c.add(slot_op(p, op, 0, k));
    c << izu_CLRF(WREGsym, 0);
    c << izu_opWF(RLCF, WREGsym, 0, 0);
    c.add(slot_op(p, op, 1, k + 1));
  }
  own().ilist = c.list();
  hand_on_object(a8::STACK);
}

void compound16_stack_sign_extended(pcodell_t* p, a8::compound_op op, int addition) {
  const int32_t k = kid(0).loc_offset;
  Code c(p);
  join(c, a8::STACK);
  if (op == a8::SUBTRACT || addition || volatile_target(p)) {
    if (op == a8::COP) check_cop(p, addition != 0);
    // The sign byte of W in PRODH (so that a volatile object's high byte is
    // read and written whatever W's sign).
    c << izu_CLRF(PRODLsym, 1);
    c.add(objBTFBCLiteral(WREGsym, 0, 0, 7, 2, c.line(), c.file()));
    c << izu_SETF(PRODLsym, 1);
    c.add(slot_op(p, op, 0, k));
    c << izu_opWF(MOVF, PRODLsym, 1, 0);
    c.add(slot_op(p, op, 1, k + 1));
  } else {
    // The high byte changes only as the sign byte 0xff of a negative W
    // demands.
    c.add(slot_op(p, op, 0, k));
    switch (p->data.expr.cop) {
      case B_AND:
        c.add(objBTFBSLiteral(WREGsym, 0, 0, 7, 2, c.line(), c.file()));
        c << izu_CLRF_idx(slot(k + 1));
        break;
      case B_OR:
        c.add(objBTFBCLiteral(WREGsym, 0, 0, 7, 2, c.line(), c.file()));
        c << izu_SETF_idx(slot(k + 1));
        break;
      case B_XOR:
        c.add(objBTFBCLiteral(WREGsym, 0, 0, 7, 2, c.line(), c.file()));
        c << izu_opWF_idx(COMF, slot(k + 1), 1);
        break;
      default: rule_assert("0", kGrammar16);
    }
  }
  own().ilist = c.list();
  hand_on_object(a8::STACK);
}

void compound16_stack_argument(pcodell_t* p, a8::compound_op op, int addition) {
  if (op == a8::COP) check_cop(p, addition != 0);
  const int32_t k = kid(0).loc_offset;
  Code c(p);
  join(c, a8::STACK);
  // FSR1 points just past the value (low byte at FSR1-2); it is popped.
  if (addition) {
    c << izu_MOVLW(0xfe);
    c << izu_opWF(MOVF, PLUSW1sym, 0, 0);
    c.add(slot_op(p, op, 0, k));
    c << izu_SUBFSR(1, 1);
    c << izu_opWF(MOVF, POSTDEC1sym, 0, 0);
    c.add(slot_op(p, op, 1, k + 1));
  } else {
    c << izu_SUBFSR(1, 1);
    c << izu_opWF(MOVF, POSTDEC1sym, 0, 0);
    c.add(slot_op(p, op, 0, k + 1));
    c << izu_opWF(MOVF, INDF1sym, 0, 0);
    c.add(slot_op(p, op, 0, k));
  }
  own().ilist = c.list();
  hand_on_object(a8::STACK);
}

void compound16_mul_by_shift(pcodell_t* p, int shifts) {
  const Loc d = loc_of(kid(0));
  Code c(p);
  c.add(kid(0).ilist);
  auto shift = [&](Loc x) {
    banksel(c, x.sym, x.off);
    for (int i = 0; i < shifts; ++i) {
      c << izu_BCF(STATUSsym, 0, 0);
      c << izu_opWF(RLCF, x.sym, x.off, 1);
      c << izu_opWF(RLCF, x.sym, x.off + 1, 1);
    }
  };
  // Each pass reads and writes both bytes: a volatile object's are
  // shifted in a copy, read once and written once.
  if (shifts > 1 && volatile_target(p))
    volatile_work_on_copy(c, 2, d, false, shift);
  else
    shift(d);
  own().ilist = c.list();
  hand_on_object(a8::RAM16);
}

void compound16_div_by_256(pcodell_t* p) {
  const Loc d = loc_of(kid(0));
  Code c(p);
  c.add(kid(0).ilist);
  read_overwritten_volatile_byte(c, p, d, true);
  c.add(ozuMovFFX(1, d.sym, d.off + 1, d.sym, d.off, c.line(), c.file()));
  banksel(c, d.sym, d.off + 1);
  c << izu_CLRF(d.sym, d.off + 1);
  own().ilist = c.list();
  hand_on_object(a8::RAM16);
}

// --- 24 and 32 bits ----------------------------------------------------------------

void compound_long_template(pcodell_t* p, a8::compound_op op, int n, a8::place dest, a8::place source,
                            a8::long_result result) {
  const attrib_frame& s = kid(1);
  const Loc d = template_operand(kid(0), dest);
  const int db = dest == a8::RAM16 ? 1 : 0;
  const bool copies = result == a8::COPY_ACCESS || result == a8::COPY_BANKED;
  symbol_t* r = copies ? own().loc_sym : nullptr;
  const int32_t r_off = copies ? own().loc_offset : 0;
  Code c(p);
  join(c, dest);
  if ((result == a8::OBJECT || result == a8::STATEMENT) &&
      volatile_literal(p, c, op, n, dest, source, result == a8::STATEMENT)) {
  } else if (source == a8::LITERAL) {
    c.add(op == a8::SUBTRACT
              ? ozuSUBLongA_Iconst(n, r, r_off, d.sym, d.off, db, s.ICNST, c.line(), c.file())
              : ozucopLongA_Iconst(p->data.expr.cop, n, r, r_off, result == a8::COPY_BANKED ? 1 : 0, d.sym, d.off,
                                   db, s.ICNST, c.line(), c.file()));
  } else {
    const Loc src = template_operand(s, source);
    const int sb = source == a8::RAM16 ? 1 : 0;
    c.add(op == a8::SUBTRACT
              ? ozuSUBLongA(n, r, r_off, d.sym, d.off, db, src.sym, src.off, sb, c.line(), c.file())
              : ozucopLongA(p->data.expr.cop, n, r, r_off, d.sym, d.off, db, src.sym, src.off, sb, c.line(),
                            c.file()));
  }
  own().ilist = c.list();
  if (result == a8::OBJECT) hand_on_object(dest);
}

void compound_long_from_stack(pcodell_t* p, a8::compound_op op, int n, a8::place dest, a8::long_result result) {
  const attrib_frame& f = kid(0);
  const int32_t k = kid(1).loc_offset;
  const Loc r = loc_of(own());
  const bool copies = result == a8::COPY_ACCESS || result == a8::COPY_BANKED;
  Code c(p);
  join(c, dest);
  if (dest == a8::RAM16) banksel(c, f.loc_sym, f.loc_offset);
  // The 24-bit copies compute each byte in W and store it twice, after one
  // bank selection of the copy; the 32-bit ones copy it with MOVFF.
  const bool through_w = copies && n == 3;
  if (through_w) banksel(c, r.sym, r.off);
  // A copy that is to become TBLPTR itself waits in PRODL, PRODH and INDF1
  // until the last table access.
  const bool staged = copies && dest == a8::TBLPTR && r.sym == TBLPTRLsym && n == 3;
  const Loc stage[3] = {{PRODLsym, 0}, {PRODLsym, 1}, {INDF1sym, 0}};
  auto copy_at = [&](int i) { return staged ? stage[i] : Loc{r.sym, r.off + i}; };
  for (int i = 0; i < n; ++i) {
    c << izu_opWF_idx(MOVF, slot(k + i), 0);
    switch (dest) {
      case a8::FSR0:
        if (through_w) {
          c.add(byte_op(p, op, i, INDF0sym, 0, 0));
          c << izu_MOVWF(POSTINC0sym, 0);
          c << izu_MOVWF(r.sym, r.off + i);
        } else if (copies) {
          c.add(byte_op(p, op, i, INDF0sym, 0, 1));
          c.add(ozuMovFFX(1, POSTINC0sym, 0, r.sym, r.off + i, c.line(), c.file()));
        } else {
          c.add(byte_op(p, op, i, POSTINC0sym, 0, 1));
        }
        break;
      case a8::TBLPTR:
        c << izu_TBLRD();
        if (through_w) {
          c.add(byte_op(p, op, i, TABLATsym, 0, 0));
          // The addition's first byte goes back to the table latch before
          // the copy; every other byte the other way round.
          if (op == a8::COP && i == 0) {
            c << izu_MOVWF(TABLATsym, 0);
            c << izu_MOVWF(copy_at(i).sym, copy_at(i).off);
          } else {
            c << izu_MOVWF(copy_at(i).sym, copy_at(i).off);
            c << izu_MOVWF(TABLATsym, 0);
          }
          c << izu_TBLWTPOSTINC();
        } else if (copies) {
          c.add(byte_op(p, op, i, TABLATsym, 0, 1));
          c.add(ozuMovFFX(1, TABLATsym, 0, copy_at(i).sym, copy_at(i).off, c.line(), c.file()));
          c << izu_TBLWTPOSTINC();
        } else {
          c.add(byte_op(p, op, i, TABLATsym, 0, 1));
          c << izu_TBLWTPOSTINC();
        }
        break;
      default: c.add(byte_op(p, op, i, f.loc_sym, f.loc_offset + i, 1)); break;
    }
  }
  if (staged)
    for (int i = 0; i < n; ++i) c.add(ozuMovFFX(1, stage[i].sym, stage[i].off, r.sym, r.off + i, c.line(), c.file()));
  own().ilist = c.list();
  if (result == a8::OBJECT) hand_on_object(dest);
}

void compound32_zero_extended(pcodell_t* p, int source_bytes) {
  const Loc d = loc_of(kid(0));
  const Loc s = loc_of(kid(1));
  Code c(p);
  join(c, a8::RAM16);
  for (int i = 0; i < source_bytes; ++i) {
    banksel(c, s.sym, s.off + i);
    c << izu_opWF(MOVF, s.sym, s.off + i, 0);
    banksel(c, d.sym, d.off);
    c.add(byte_op(p, a8::COP, i, d.sym, d.off + i, 1));
  }
  // The upper bytes are combined with 0 in W.
  c << izu_MOVLW(0);
  for (int i = source_bytes; i < 4; ++i) c.add(byte_op(p, a8::COP, i, d.sym, d.off + i, 1));
  own().ilist = c.list();
  hand_on_object(a8::RAM16);
}

void compound32_negate(pcodell_t* p) {
  const Loc d = loc_of(kid(0));
  Code c(p);
  c.add(kid(0).ilist);
  // -x is the complement plus one: NEGF sets the carry exactly when the low
  // byte is 0, and the carry runs up through the complemented bytes.
  banksel(c, d.sym, d.off);
  c << izu_NEGF(d.sym, d.off);
  for (int i = 1; i < 4; ++i) c << izu_opWF(COMF, d.sym, d.off + i, 1);
  c << izu_MOVLW(0);
  for (int i = 1; i < 4; ++i) c << izu_opWF(ADDWFC, d.sym, d.off + i, 1);
  own().ilist = c.list();
  hand_on_object(a8::RAM16);
}

void compound32_mul_by_256(pcodell_t* p) {
  const Loc d = loc_of(kid(0));
  Code c(p);
  c.add(kid(0).ilist);
  read_overwritten_volatile_byte(c, p, {d.sym, d.off + 3}, true);
  // From the top byte down, so that no byte is overwritten before it moves.
  for (int i = 2; i >= 0; --i) c.add(ozuMovFFX(1, d.sym, d.off + i, d.sym, d.off + i + 1, c.line(), c.file()));
  banksel(c, d.sym, d.off);
  c << izu_CLRF(d.sym, d.off);
  own().ilist = c.list();
  hand_on_object(a8::RAM16);
}

void compound32_div_by_256(pcodell_t* p, int banked) {
  const Loc d = loc_of(kid(0));
  Code c(p);
  c.add(kid(0).ilist);
  read_overwritten_volatile_byte(c, p, d, banked != 0);
  for (int i = 0; i < 3; ++i) c.add(ozuMovFFX(1, d.sym, d.off + i + 1, d.sym, d.off + i, c.line(), c.file()));
  if (banked) banksel(c, d.sym, d.off + 3);
  c << izu_CLRF(d.sym, d.off + 3);
  own().ilist = c.list();
  hand_on_object(banked ? a8::RAM16 : a8::RAM8);
}

}  // namespace genzu
