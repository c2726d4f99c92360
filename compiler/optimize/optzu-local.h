#pragma once
// Operand and register helpers of the optimizer's local passes (copy
// propagation, redundant store elimination, the data-flow builders).

#include "compiler/codegen/ocode.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/optregs.h"
#include "compiler/optimize/optzu-internal.h"
#include "compiler/optimize/optzu.h"

inline bool opt_is_volatile(const symbol_t* sym) {
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr &&
         sym->data.var.type->is_volatile;
}

inline bool opt_is_near(const symbol_t* sym) {
  return sym != nullptr && sym->type == VARIABLE && sym->data.var.type != nullptr &&
         sym->data.var.type->range == NEAR_RANGE;
}

// n for POSTINCn, POSTDECn and PREINCn (the registers whose access steps
// FSRn), else -1.
inline int opt_stepping_fsr(const symbol_t* sym) {
  if (sym == nullptr) return -1;
  if (sym == POSTINC0sym || sym == POSTDEC0sym || sym == PREINC0sym) return 0;
  if (sym == POSTINC1sym || sym == POSTDEC1sym || sym == PREINC1sym) return 1;
  if (sym == POSTINC2sym || sym == POSTDEC2sym || sym == PREINC2sym) return 2;
  return -1;
}

// The fifteen registers that reach memory through an FSR.
inline bool opt_is_indirect_register(const symbol_t* sym) {
  return sym != nullptr &&
         (opt_stepping_fsr(sym) >= 0 || sym == INDF0sym || sym == INDF1sym || sym == INDF2sym || sym == PLUSW0sym ||
          sym == PLUSW1sym || sym == PLUSW2sym);
}

inline symbol_t* opt_fsr_low(int n) { return n == 0 ? FSR0Lsym : n == 1 ? FSR1Lsym : FSR2Lsym; }
inline symbol_t* opt_fsr_high(int n) { return n == 0 ? FSR0Hsym : n == 1 ? FSR1Hsym : FSR2Hsym; }
inline symbol_t* opt_indf(int n) { return n == 0 ? INDF0sym : n == 1 ? INDF1sym : INDF2sym; }

// The second word that follows `oc` inside the block, or `oc` itself when
// there is none.
inline ocode* opt_skip_word2(ocode* oc, const basic_block* block) {
  if (oc == block->eblock) return oc;
  ocode* w = oc->next;
  if (w != nullptr && w->type == OC_INST && w->data.inst.ins->opcode == WORD2) return w;
  return oc;
}

// The destination operand (0 W, 1 the register) of a byte-oriented form;
// it must be a literal.
inline int opt_destination(const inst* ins) {
  OPT_REQUIRE(ins->operand[1].type == LITERAL_OP, "d is a literal");
  return ins->operand[1].data.literal != 0 ? 1 : 0;
}
