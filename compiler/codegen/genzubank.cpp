#include "compiler/codegen/genzubank.h"

#include <unordered_set>
#include <vector>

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

void s_set_literal_displacement(ocode* oc, int32_t n) {
  if (oc->type == OC_INST)
    oc->data.inst.ins->operand[0].data.literal = n - 1;
  else
    oc->data.branch.data.literal = n;
}

// The node a literal branch reaches into `target`: null for the end of the
// list (a statement's last template may skip to the code that follows it).
// False when the count runs off the list.
bool s_literal_target(ocode* branch, int32_t n, ocode** target) {
  ocode* oc = branch;
  if (n >= 0) {
    for (; n > 0; oc = oc->next) {
      if (oc == nullptr) return false;
      if (ocode_counts_in_literal_branch(oc)) --n;
    }
    // Labels and markers in front of the target belong to it.
    while (oc != nullptr && !ocode_counts_in_literal_branch(oc)) oc = oc->next;
    *target = oc;
    return true;
  }
  while (n < 0) {
    oc = oc->prev;
    if (oc == nullptr) return false;
    if (ocode_counts_in_literal_branch(oc)) ++n;
  }
  *target = oc;
  return true;
}

// A literal branch of the list and the node it reaches (null: the end of
// the list).
struct literal_branch {
  ocode* branch;
  ocode* target;
  bool forward;
};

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
// The loops and skips of the selector's templates branch by a count of
// instructions: a selection put between such a branch and its target
// lengthens the count, and the node it reaches is entered from elsewhere,
// with whatever bank that path selected.
void ozuSelectBankOfEachByte(ocode** list) {
  std::vector<literal_branch> branches;
  std::unordered_set<const ocode*> targets;
  for (ocode* oc = *list; oc != nullptr; oc = oc->next) {
    int32_t n = 0;
    if (!ocode_literal_branch_distance(oc, &n)) continue;
    ocode* target = nullptr;
    if (!s_literal_target(oc, n, &target)) continue;
    branches.push_back({oc, target, n >= 0});
    if (target != nullptr) targets.insert(target);
  }
  bool known = false;  // the last bank selection on the way here was of `selected`
  byte_ref selected;
  for (ocode* oc = *list; oc != nullptr; oc = oc->next) {
    if (targets.count(oc) != 0) known = false;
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
      // A branch to the access now reaches its bank selection first.
      if (targets.count(oc) != 0)
        for (literal_branch& b : branches)
          if (b.target == oc) b.target = banksel;
    }
    // Anything but an instruction or a conditional branch may be reached
    // with another bank selected: a label, the end of a straight run, a
    // marker that later becomes code.
    if (oc->type != OC_INST && oc->type != OC_NOP && !(oc->type >= OC_BZ && oc->type <= OC_BTFBC)) known = false;
    if (oc->type == OC_INST && is_unconditional_branch(oc)) known = false;
  }
  for (const literal_branch& b : branches) {
    int32_t n = 0;
    if (b.forward) {
      for (const ocode* oc = b.branch; oc != b.target; oc = oc->next)
        if (ocode_counts_in_literal_branch(oc)) ++n;
    } else {
      for (const ocode* oc = b.target; oc != b.branch; oc = oc->next)
        if (ocode_counts_in_literal_branch(oc)) --n;
    }
    s_set_literal_displacement(b.branch, n);
  }
}
