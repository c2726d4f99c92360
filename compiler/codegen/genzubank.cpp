#include "compiler/codegen/genzubank.h"

#include "compiler/codegen/genzu.h"
#include "compiler/codegen/inst.h"
#include "compiler/codegen/ocode.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/translate/trnzu.h"

namespace {

// The operand index of the RAM access bit of a file-register instruction
// (f, a or f, d, a or f, b, a), or -1 for an instruction that reaches no
// byte through BSR. MOVFF, MOVSF and MOVSS carry full addresses.
int s_access_operand(int opcode) {
  switch (opcode) {
    case CLRF: case CPFSEQ: case CPFSGT: case CPFSLT: case MOVWF: case MULWF: case NEGF: case SETF: case TSTFSZ:
      return 1;
    case ADDWF: case ADDWFC: case ANDWF: case COMF: case DCFSNZ: case DECF: case DECFSZ: case INCF: case INCFSZ:
    case INFSNZ: case IORWF: case MOVF: case RLCF: case RLNCF: case RRCF: case RRNCF: case SUBFWB: case SUBWF:
    case SUBWFB: case SWAPF: case XORWF: case BCF: case BSF: case BTFSC: case BTFSS: case BTG:
      return 2;
    default:
      return -1;
  }
}

struct byte_ref {
  symbol_t* sym = nullptr;
  int32_t offset = 0;
};

// The byte of an object that may span banks which the node reaches through
// BSR: an instruction's file operand or a bit-test branch's register.
bool s_banked_byte(const ocode* oc, byte_ref* byte) {
  if (oc->type == OC_INST) {
    const inst* ins = oc->data.inst.ins;
    const int access = s_access_operand(ins->opcode);
    if (access < 0) return false;
    const inst_operand& f = ins->operand[0];
    const inst_operand& a = ins->operand[access];
    if (f.type != SYMBOL_OP || a.type != LITERAL_OP || a.data.literal != 1) return false;
    if (!ozu_object_spans_banks(f.data.symbol.sym)) return false;
    byte->sym = f.data.symbol.sym;
    byte->offset = f.data.symbol.offset;
    return true;
  }
  if (oc->type == OC_BTFBS || oc->type == OC_BTFBC) {
    const auto& d = oc->data.branch.data;
    if (d.src_type != SRC_SYM || d.access != 1 || !ozu_object_spans_banks(d.reg)) return false;
    byte->sym = d.reg;
    byte->offset = d.reg_offset;
    return true;
  }
  return false;
}

// Whether the instruction leaves BSR other than a bank selection says:
// a call, or any instruction that names BSR.
bool s_may_change_bsr(const inst* ins) {
  if (ins->opcode == CALL || ins->opcode == RCALL || ins->opcode == CALLW) return true;
  for (const inst_operand& op : ins->operand)
    if (op.type == SYMBOL_OP && op.data.symbol.sym == BSRsym) return true;
  return false;
}

}  // namespace

bool ozu_object_spans_banks(const symbol_t* sym) {
  if (sym == nullptr || sym->type != VARIABLE) return false;
  const type_t* t = sym->data.var.type;
  if (t == nullptr || t->type == FUNCTION_TYPE || t->location != RAM_LOC || t->range == NEAR_RANGE) return false;
  if (sym->data.var.flags & SYM_FLAG_TEMPORARY) return false;
  if (t->type == ARRAY_TYPE && t->data.array.count <= 0) return true;
  return ll_sizeof_type(t) > kDataBankBytes;
}

// The code generator makes no skip instruction (its conditions are branch
// pseudo-instructions), so a bank selection may stand in front of any node.
void ozuSelectBankOfEachByte(ocode** list) {
  bool known = false;  // the last bank selection on the way here was of `selected`
  byte_ref selected;
  for (ocode* oc = *list; oc != nullptr; oc = oc->next) {
    if (oc->type == OC_INST) {
      const inst* ins = oc->data.inst.ins;
      if (ins->is_inline_asm || s_may_change_bsr(ins)) {
        known = false;
        continue;
      }
      if (ins->opcode == MOVLB) {
        const inst_operand& k = ins->operand[0];
        known = k.type == SYMBOL_OP;
        if (known) selected = {k.data.symbol.sym, k.data.symbol.offset};
        continue;
      }
    }
    byte_ref byte;
    if (s_banked_byte(oc, &byte) && !(known && selected.sym == byte.sym && selected.offset == byte.offset)) {
      ocode* banksel = ocodeInst(izu_BANKSEL(byte.sym, byte.offset), oc->line, oc->file);
      banksel->prev = oc->prev;
      banksel->next = oc;
      if (oc->prev != nullptr)
        oc->prev->next = banksel;
      else
        *list = banksel;
      oc->prev = banksel;
      known = true;
      selected = byte;
    }
    // Anything but an instruction or a conditional branch may be reached
    // with another bank selected: a label, the end of a straight run, a
    // marker that later becomes code.
    if (oc->type != OC_INST && oc->type != OC_NOP && !(oc->type >= OC_BZ && oc->type <= OC_BTFBC)) known = false;
    if (oc->type == OC_INST && is_unconditional_branch(oc)) known = false;
  }
}
