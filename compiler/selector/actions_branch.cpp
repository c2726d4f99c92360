// Actions of the jumps, conditions and logic (genzu-branch) and of the
// switch statements (genzu-switch).

#include "compiler/front/runstate.h"
#include "compiler/selector/actions.h"

namespace genzu {

namespace {

symbol_t* new_label(const pcodell_t* p) { return sym_temp_label(p->line, p->file); }

// Bit 0 of the sense word is the only one with a meaning.
void set_sense(attrib_frame& f, unsigned bit) { f.LOGIC.branch_on_false = (f.LOGIC.branch_on_false & ~1u) | (bit & 1u); }

}  // namespace

void jump(pcodell_t* p) { own().ilist = objBranchSymbol(p->data.jmp.label, p->line, p->file); }

void branch_if(pcodell_t* p, symbol_branch branch) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(branch(p->data.jmp.label, c.line(), c.file()));
  own().ilist = c.list();
}

// --- the LOGIC hand-downs (groups 0 and 1) -----------------------------------

void logical_not(pcodell_t*) {
  if (own().LOGIC.true_lbl == nullptr) _assert("LOGIC.true_lbl", "genzu-branch", 37);
  if (own().LOGIC.false_lbl == nullptr) _assert("LOGIC.false_lbl", "genzu-branch", 38);
  kid(0).LOGIC.true_lbl = own().LOGIC.false_lbl;
  kid(0).LOGIC.false_lbl = own().LOGIC.true_lbl;
  set_sense(kid(0), (own().LOGIC.branch_on_false & 1u) ^ 1u);
}

void fresh_condition_labels(pcodell_t* p) {
  kid(0).LOGIC.true_lbl = new_label(p);
  kid(0).LOGIC.false_lbl = new_label(p);
  set_sense(kid(0), 0);
}

void if_condition_labels(pcodell_t* p) {
  kid(0).LOGIC.true_lbl = p->data.jmp.label;
  kid(0).LOGIC.false_lbl = new_label(p);
  set_sense(kid(0), 0);
}

void pass_condition(pcodell_t*) { kid(0).LOGIC = own().LOGIC; }

void and_first_operand(pcodell_t* p) {
  kid(0).LOGIC.false_lbl = own().LOGIC.false_lbl;
  kid(0).LOGIC.true_lbl = new_label(p);
  set_sense(kid(0), 1);
}

void and_second_operand(pcodell_t* p) {
  own().ilist = objAppend(kid(0).ilist, objLabel(kid(0).LOGIC.true_lbl, p->line, p->file));
  kid(1).LOGIC = own().LOGIC;
}

void or_first_operand(pcodell_t* p) {
  kid(0).LOGIC.true_lbl = own().LOGIC.true_lbl;
  kid(0).LOGIC.false_lbl = new_label(p);
  set_sense(kid(0), 0);
}

void or_second_operand(pcodell_t* p) {
  own().ilist = objAppend(kid(0).ilist, objLabel(kid(0).LOGIC.false_lbl, p->line, p->file));
  kid(1).LOGIC = own().LOGIC;
}

void append_second_operand(pcodell_t*) { own().ilist = objAppend(own().ilist, kid(1).ilist); }

void place_false_label(pcodell_t* p) {
  own().ilist = objAppend(kid(0).ilist, objLabel(kid(0).LOGIC.false_lbl, p->line, p->file));
}

// --- conditions as values -------------------------------------------------------

namespace {

// The value 0 or 1 in W stored as the n-byte value at d: W into the low
// byte, zeros above it; each byte written once.
void w_to_value(Code& c, Loc d, int n, int banked) {
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c << izu_MOVWF(d.sym, d.off);
  for (int i = 1; i < n; ++i) c << izu_CLRF(d.sym, d.off + i);
}

}  // namespace

void logic_to_w(pcodell_t* p) {
  Code c(p);
  c.add(kid(0).ilist);
  c.add(objLabel(kid(0).LOGIC.false_lbl, c.line(), c.file()));
  c << izu_MOVLW(0);
  c.add(objBranchLiteral(2, c.line(), c.file()));
  c.add(objLabel(kid(0).LOGIC.true_lbl, c.line(), c.file()));
  c << izu_MOVLW(1);
  own().ilist = c.list();
}

void logic_to_value(pcodell_t* p, int n, int banked) {
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  c.add(objLabel(kid(0).LOGIC.false_lbl, c.line(), c.file()));
  c << izu_MOVLW(0);
  c.add(objBranchLiteral(2, c.line(), c.file()));
  c.add(objLabel(kid(0).LOGIC.true_lbl, c.line(), c.file()));
  c << izu_MOVLW(1);
  w_to_value(c, d, n, banked);
  own().ilist = c.list();
}

void carry_to_value(pcodell_t* p, int n, int banked, int inverted) {
  // BANKSEL and CLRF leave the carry alone; RLCF turns it into bit 0.
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (volatile_destination(p)) {
    // Each byte of a volatile object is written once: the carry is taken
    // into W (MOVLW leaves it) and stored.
    if (inverted) c << izu_BTG(STATUSsym, 0, 0);
    c << izu_MOVLW(0) << izu_opWF(ADDWFC, WREGsym, 0, 0);
    w_to_value(c, d, n, banked);
    own().ilist = c.list();
    return;
  }
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  for (int i = 0; i < n; ++i) c << izu_CLRF(d.sym, d.off + i);
  if (inverted) c << izu_BTG(STATUSsym, 0, 0);
  c << izu_opWF(RLCF, d.sym, d.off, 1);
  own().ilist = c.list();
}

void zero_to_value(pcodell_t* p, int n, int banked, literal_branch skip_when_false) {
  // The branch on Z comes before any CLRF, which would change Z.
  Code c(p);
  Loc d = loc_of(own());
  c.add(kid(0).ilist);
  if (volatile_destination(p)) {
    // 0 or 1 into W (MOVLW and BANKSEL leave Z), then each byte of the
    // volatile object written once.
    c << izu_MOVLW(0);
    c.add(skip_when_false(2, c.line(), c.file()));
    c << izu_MOVLW(1);
    w_to_value(c, d, n, banked);
    own().ilist = c.list();
    return;
  }
  if (banked) c.add(ozuBanksel(d.sym, d.off, c.line(), c.file()));
  c.add(skip_when_false(4, c.line(), c.file()));
  c << izu_CLRF(d.sym, d.off);
  c << izu_BSF(d.sym, d.off, 0);
  c.add(objBranchLiteral(2, c.line(), c.file()));
  c << izu_CLRF(d.sym, d.off);
  for (int i = 1; i < n; ++i) c << izu_CLRF(d.sym, d.off + i);
  own().ilist = c.list();
}

void toggle_flag(pcodell_t* p, int bit) {
  Code c(p);
  c.add(kid(0).ilist);
  c << izu_BTG(STATUSsym, 0, bit);
  own().ilist = c.list();
}

void flag_to_logic(pcodell_t* p, symbol_branch when_true, symbol_branch when_false) {
  Code c(p);
  c.add(kid(0).ilist);
  if (own().LOGIC.branch_on_false & 1u)
    c.add(when_false(own().LOGIC.false_lbl, c.line(), c.file()));
  else
    c.add(when_true(own().LOGIC.true_lbl, c.line(), c.file()));
  own().ilist = c.list();
}

// --- OR of bytes in W -------------------------------------------------------------

void lor_first_byte(pcodell_t* p) {
  Code c(p);
  Loc a = loc_of(kid(0));
  c.add(kid(0).ilist);
  c.add(ozuBanksel(a.sym, a.off, c.line(), c.file()));
  c << izu_opWF(MOVF, a.sym, a.off, 0);
  own().ilist = c.list();
}

void lor_next_byte(pcodell_t* p) {
  Code c(p);
  symbol_t* var = p->right->left->left->data.expr.var.sym;
  c.add(kid(0).ilist);
  c.add(ozuBanksel(var, 0, c.line(), c.file()));
  c << izu_opWF(IORWF, var, 0, 0);
  own().ilist = c.list();
}

// --- switch statements --------------------------------------------------------------

void switch8(pcodell_t* p, int test_first_case) {
  Code c(p);
  const switch_record* sw = p->data.sw.cases;
  c.add(kid(0).ilist);
  if (sw != nullptr) {
    // W holds the value XOR the previous case, so each XORLW moves on to the
    // next case with the difference of the two.
    int32_t prev = 0;
    bool first = true;
    for (const case_node* k = sw->cases; k != nullptr; k = k->next) {
      int32_t diff = k->value ^ prev;
      if (diff != 0 || (test_first_case && first)) c << izu_XORLW(diff);
      c.add(objBZSymbol(k->label, c.line(), c.file()));
      prev = k->value;
      first = false;
    }
    c.add(objBranchSymbol(sw->default_label ? sw->default_label : sw->exit_label, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void switch_wide(pcodell_t* p, int n, switch_place place) {
  Code c(p);
  symbol_t* sym = kid(0).loc_sym;
  int32_t off = kid(0).loc_offset;
  int banked = 0;
  switch (place) {
    case SWITCH_RAM: break;
    case SWITCH_BANKED: banked = 1; break;
    case SWITCH_FSR0: sym = INDF0sym; off = 0; break;
    case SWITCH_TBLPTR: sym = &TBLPTRDEREFsym; off = 0; break;
  }
  c.add(kid(0).ilist);
  const switch_record* sw = p->data.sw.cases;
  if (n == 2) c.add(ozuSwitch16(sym, off, banked, sw, c.line(), c.file()));
  else if (n == 3) c.add(ozuSwitch24(sym, off, banked, sw, c.line(), c.file()));
  else c.add(ozuSwitch32(sym, off, banked, sw, c.line(), c.file()));
  own().ilist = c.list();
}

}  // namespace genzu
