// Building blocks shared by the wider arithmetic actions, and their
// hand-downs of a destination to a kid.

#include "compiler/selector/wide_support.h"

namespace genzu {

namespace wide {

// Emits the byte-level code that the wider rules share, and hands a destination from a rule's
// frame to its kids. load brings one byte of an operand into W, while reach only names the byte's
// register so that another instruction can work on it. Both step pointers on the way, so byte 0
// has to come once, before byte 1.
void require(bool ok, const char* text) {
  if (!ok) rule_assert(text, "genzu-arithmetic");
}

void require_cop(const pcodell_t* p, cop_need need) {
  const int cop = p->data.expr.cop;
  switch (need) {
    case ANY_COP: break;
    case ADD_ONLY: require(cop == B_ADD, "p->data.expr.cop == B_ADD"); break;
    case NOT_ADD: require(cop != B_ADD, "p->data.expr.cop != B_ADD"); break;
    case OR_ONLY: require(cop == B_OR, "p->data.expr.cop == B_OR"); break;
    case AND_XOR:
      require(cop != B_ADD && cop != B_OR, "(p->data.expr.cop != B_ADD) && (p->data.expr.cop != B_OR)");
      break;
  }
}

void require_not_float(const attrib_frame& k, const char* text) { require(k.GCNST.type != FLOAT_CONST, text); }

void load(Code& c, const Operand& o, int i) {
  switch (o.kind) {
    case O_RAM:
    case O_BANKED:
    case O_STACK: c << on(MOVF, place(o.kind, *o.f, i), 0); break;
    case O_FSR0: c << izu_opWF(MOVF, i == 0 ? POSTINC0sym : POSTDEC0sym, 0, 0); break;
    case O_TABLE:
      c << (i == 0 ? izu_TBLRDPOSTINC() : izu_TBLRDPOSTDEC());
      c << izu_opWF(MOVF, TABLATsym, 0, 0);
      break;
    case O_MARG:
      if (i == 0) {
        c << izu_MOVLW(0xFE);
        c << izu_opWF(MOVF, PLUSW1sym, 0, 0);
      } else {
        // With FSR1 at 0x102 the low byte was read at 0x100; SUBFSR moves FSR1 to 0x101, where the
        // high byte is read, and the post-decrement leaves 0x100.
        c << izu_SUBFSR(1, 1);
        c << izu_opWF(MOVF, POSTDEC1sym, 0, 0);
      }
      break;
    case O_CONST: const_to_w(c, *o.f, i); break;
    case O_WZE:
      // This overwrites the value itself, so the low byte must have been used before byte 1 is
      // loaded.
      if (i != 0) c << izu_MOVLW(0);
      break;
    case O_WC: require(false, "a carry operand is not loaded byte by byte"); break;
  }
}

Reg reach(Code& c, const Operand& o, int i) {
  switch (o.kind) {
    case O_FSR0: return reg(i == 0 ? POSTINC0sym : POSTDEC0sym);
    case O_TABLE:
      c << (i == 0 ? izu_TBLRDPOSTINC() : izu_TBLRDPOSTDEC());
      return reg(TABLATsym);
    case O_MARG:
      if (i == 0) {
        // The index occupies W, so the instruction that names PLUSW1 must follow before W changes
        // and cannot take its other operand from W.
        c << izu_MOVLW(0xFE);
        return reg(PLUSW1sym);
      }
      c << izu_SUBFSR(1, 1);
      return reg(POSTDEC1sym);
    default: return place(o.kind, *o.f, i);
  }
}

}  // namespace wide

void pass_location_to_second(pcodell_t*) {
  kid(1).loc_sym = own().loc_sym;
  kid(1).loc_offset = own().loc_offset;
}

// Only the offset is handed down; that is enough for a stack slot, whose symbol word place()
// ignores.
void pass_offset(pcodell_t*) { kid(0).loc_offset = own().loc_offset; }

void pass_offset_to_second(pcodell_t*) { kid(1).loc_offset = own().loc_offset; }

void pass_sized_location_to_second(pcodell_t* p) {
  pass_location_to_second(p);
  kid(1).size = own().size;
}

}  // namespace genzu
