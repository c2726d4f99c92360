// Data-flow analysis of one function: bit sets, the definitions and uses of
// every instruction, reaching definitions and def-use chains.

#include "compiler/optimize/optzu-dfa.h"

#include <algorithm>

#include "compiler/optimize/optzu-local.h"

// ===========================================================================
// Bit sets

bitset* alloc_bitset() { return opt_new<bitset>(); }

bitset* s_copy_bitset(const bitset* s) {
  bitset* c = alloc_bitset();
  if (s != nullptr) c->bits = s->bits;
  return c;
}

void s_set_bit(bitset* s, uint32_t i) {
  if (i / 32 >= s->bits.size()) s->bits.resize(i / 32 + 1, 0);
  s->bits[i / 32] |= 1u << (i % 32);
}

bool s_test_bit(const bitset* s, uint32_t i) {
  return s != nullptr && i / 32 < s->bits.size() && (s->bits[i / 32] >> (i % 32)) & 1u;
}

void s_complement_bitset(bitset* s, uint32_t n) {
  if (s == nullptr) return;
  if (n == 0) s->bits.clear();
  if (s->bits.size() < n / 32 + 1) s->bits.resize(n / 32 + 1, 0);
  for (uint32_t& w : s->bits) w = ~w;
  const uint32_t rest = n % 32;
  s->bits.back() &= rest == 0 ? 0u : (1u << rest) - 1u;
}

void s_union_bitsets(bitset* a, const bitset* b) {
  if (b == nullptr || b->bits.empty()) return;
  if (a->bits.size() < b->bits.size()) a->bits.resize(b->bits.size(), 0);
  for (size_t i = 0; i < b->bits.size(); ++i) a->bits[i] |= b->bits[i];
}

void s_intersect_bitsets(bitset* a, const bitset* b) {
  if (b == nullptr || b->bits.empty()) {
    a->bits.clear();
    return;
  }
  if (a->bits.empty()) return;
  if (a->bits.size() < b->bits.size()) a->bits.resize(b->bits.size(), 0);
  for (size_t i = 0; i < a->bits.size(); ++i) a->bits[i] &= i < b->bits.size() ? b->bits[i] : 0u;
}

void s_intersect_not_bitsets(bitset* a, const bitset* b) {
  if (b == nullptr) return;
  const size_t n = std::min(a->bits.size(), b->bits.size());
  for (size_t i = 0; i < n; ++i) a->bits[i] &= ~b->bits[i];
}

void free_bitset(bitset* s) { delete s; }

// ===========================================================================
// Maps

const bitset* symref_btree_find(const bitset_map* map, const symbol_t* sym, int32_t offset) {
  auto it = map->symref_map.find({sym, offset});
  return it == map->symref_map.end() ? nullptr : &it->second;
}

void free_bitset_map(bitset_map* map) { delete map; }

namespace {

uint32_t s_add_to_map(bitset_map* map, reference* r) {
  if (map->count % 128 == 0) map->ref.reserve(map->count + 128);
  map->ref.push_back(r);
  return map->count++;
}

reference* s_new_reference(bitset_map* map, int type, basic_block* block, ocode* oc, bool use) {
  reference* r = opt_new<reference>();
  r->type = type;
  r->block = block;
  r->oc = oc;
  (void)map;
  if (use) {
    r->next_use = oc->uses;
    oc->uses = r;
  }
  return r;
}

void s_add_cc(bitset_map* map, int flag, basic_block* b, ocode* oc, bool use) {
  reference* r = s_new_reference(map, CC_REF, b, oc, use);
  r->flag = flag;
  const uint32_t n = s_add_to_map(map, r);
  if (flag >= 0 && flag <= 4) s_set_bit(&map->flags[flag], n);
}

void s_add_pointer(bitset_map* map, basic_block* b, ocode* oc, bool use) {
  const uint32_t n = s_add_to_map(map, s_new_reference(map, PTR_REF, b, oc, use));
  s_set_bit(&map->pointers, n);
}

void s_add_call(bitset_map* map, basic_block* b, ocode* oc, bool use) {
  const uint32_t n = s_add_to_map(map, s_new_reference(map, CALL_REF, b, oc, use));
  s_set_bit(&map->calls, n);
}

void s_add_sym(bitset_map* map, symbol_t* sym, int32_t offset, basic_block* b, ocode* oc, bool use) {
  if (sym == nullptr) return;
  reference* r = s_new_reference(map, SYM_REF, b, oc, use);
  r->sym = sym;
  r->offset = offset;
  const uint32_t n = s_add_to_map(map, r);
  s_set_bit(&map->symref_map[{sym, offset}], n);
}

// The five flags in the order Z, C, DC, OV, N.
void s_all_flags(bitset_map* map, basic_block* b, ocode* oc, bool use) {
  for (int f : {FLAG_Z, FLAG_C, FLAG_DC, FLAG_OV, FLAG_N}) s_add_cc(map, f, b, oc, use);
}

void s_fsr(bitset_map* map, int n, basic_block* b, ocode* oc, bool use) {
  s_add_sym(map, opt_fsr_low(n), 0, b, oc, use);
  s_add_sym(map, opt_fsr_low(n), 1, b, oc, use);
}

void s_w(bitset_map* map, basic_block* b, ocode* oc, bool use) { s_add_sym(map, WREGsym, 0, b, oc, use); }

int s_indf_number(const symbol_t* sym) {
  if (sym == INDF0sym) return 0;
  if (sym == INDF1sym) return 1;
  if (sym == INDF2sym) return 2;
  return -1;
}

int s_plusw_number(const symbol_t* sym) {
  if (sym == PLUSW0sym) return 0;
  if (sym == PLUSW1sym) return 1;
  if (sym == PLUSW2sym) return 2;
  return -1;
}

}  // namespace

// ===========================================================================
// Register operands

void s_add_symbol_def(bitset_map* map, symbol_t* sym, int32_t offset, basic_block* b, ocode* oc) {
  if (sym == STATUSsym) {
    OPT_REQUIRE(offset == 0, "offset == 0");
    s_all_flags(map, b, oc, false);
    return;
  }
  const int step = opt_stepping_fsr(sym);
  if (step >= 0) {
    s_fsr(map, step, b, oc, false);
    s_add_pointer(map, b, oc, false);
    return;
  }
  if (s_indf_number(sym) >= 0 || s_plusw_number(sym) >= 0) {
    s_add_pointer(map, b, oc, false);
    return;
  }
  s_add_sym(map, sym, offset, b, oc, false);
}

void s_add_symbol_use(bitset_map* map, symbol_t* sym, int32_t offset, basic_block* b, ocode* oc) {
  if (sym == STATUSsym) {
    OPT_REQUIRE(offset == 0, "offset == 0");
    s_all_flags(map, b, oc, true);
    return;
  }
  int n = opt_stepping_fsr(sym);
  if (n < 0) n = s_indf_number(sym);
  if (n >= 0) {
    if (n == 2) s_fsr(map, 1, b, oc, true);
    s_fsr(map, n, b, oc, true);
    s_add_pointer(map, b, oc, true);
    return;
  }
  n = s_plusw_number(sym);
  if (n == 0) {
    s_fsr(map, 0, b, oc, true);
    s_w(map, b, oc, true);
    s_add_pointer(map, b, oc, true);
    return;
  }
  if (n > 0) {
    s_fsr(map, 1, b, oc, true);
    if (n == 2) s_fsr(map, 2, b, oc, true);
    s_add_symbol_use(map, opt_indf(n), 0, b, oc);
    s_w(map, b, oc, true);
    return;
  }
  s_add_sym(map, sym, offset, b, oc, true);
}

void s_add_indirect_use(bitset_map* map, symbol_t* sym, int32_t, basic_block* b, ocode* oc) {
  int n = opt_stepping_fsr(sym);
  if (n < 0) n = s_indf_number(sym);
  if (n >= 0) {
    if (n == 2) s_fsr(map, 1, b, oc, true);
    s_fsr(map, n, b, oc, true);
    return;
  }
  n = s_plusw_number(sym);
  if (n >= 0) {
    if (n == 2) s_fsr(map, 1, b, oc, true);
    s_fsr(map, n, b, oc, true);
    s_w(map, b, oc, true);
  }
}

void s_add_pointer_references(bitset_map* map, symbol_t* sym, int32_t offset, basic_block* b, ocode* oc) {
  OPT_REQUIRE(offset == 0 || opt_stepping_fsr(sym) < 0, "offset == 0");
  const int n = opt_stepping_fsr(sym);
  if (n >= 0) s_fsr(map, n, b, oc, false);
}

void s_add_movff_src_def(bitset_map* map, symbol_t* sym, int32_t, basic_block* b, ocode* oc) {
  const int n = opt_stepping_fsr(sym);
  if (n >= 0) s_fsr(map, n, b, oc, false);
}

// ===========================================================================
// Definitions and uses per instruction

namespace {

bool s_slot_operand(const inst* ins) {
  const inst_operand& f = ins->operand[0];
  if (f.type == LITERAL_OP) return true;
  OPT_REQUIRE(f.type == SYMBOL_OP, "register operand");
  return false;
}

// The access operand of the instruction (operand 2 of the f,d,a and f,b,a
// forms, operand 1 of the f,a forms) is the literal 1.
bool s_banked(const inst* ins, int index) {
  const inst_operand& a = ins->operand[index];
  return a.type == LITERAL_OP && a.data.literal == 1;
}

int s_fsr_number(const inst* ins) {
  const inst_operand& f = ins->operand[0];
  OPT_REQUIRE(f.type == LITERAL_OP && f.data.literal >= 0 && f.data.literal <= 2, "fsr number");
  return f.data.literal;
}

ocode* s_second_word(ocode* oc) {
  ocode* w = oc->next;
  OPT_REQUIRE(w != nullptr && w->type == OC_INST && w->data.inst.ins->opcode == WORD2, "second word");
  return w;
}

void s_def_f(bitset_map* m, const inst* ins, basic_block* b, ocode* oc) {
  if (ins->operand[0].type == LITERAL_OP)
    s_add_pointer(m, b, oc, false);
  else
    s_add_symbol_def(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
}

void s_step_f(bitset_map* m, const inst* ins, basic_block* b, ocode* oc) {
  if (ins->operand[0].type == SYMBOL_OP)
    s_add_pointer_references(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
}

void s_instruction_definitions(bitset_map* m, basic_block* b, ocode* oc) {
  const inst* ins = oc->data.inst.ins;
  switch (ins->opcode) {
    case ADDWF: case ADDWFC: case DECF: case INCF: case SUBFWB: case SUBWF: case SUBWFB:
    case ANDWF: case COMF: case IORWF: case XORWF: case RLNCF: case RRNCF: case RLCF: case RRCF:
    case DCFSNZ: case DECFSZ: case INCFSZ: case INFSNZ: case SWAPF: {
      const bool slot = s_slot_operand(ins);
      const int d = opt_destination(ins);
      if (ins->opcode == RLCF || ins->opcode == RRCF) s_add_cc(m, FLAG_C, b, oc, false);
      if (d == 1) {
        s_def_f(m, ins, b, oc);
      } else {
        if (!slot) s_step_f(m, ins, b, oc);
        s_w(m, b, oc, false);
      }
      switch (ins->opcode) {
        case ADDWF: case ADDWFC: case DECF: case INCF: case SUBFWB: case SUBWF: case SUBWFB:
          s_all_flags(m, b, oc, false);
          break;
        case DCFSNZ: case DECFSZ: case INCFSZ: case INFSNZ: case SWAPF: break;
        default:
          s_add_cc(m, FLAG_Z, b, oc, false);
          s_add_cc(m, FLAG_N, b, oc, false);
          break;
      }
      break;
    }
    case MOVF: {
      const bool slot = s_slot_operand(ins);
      const int d = opt_destination(ins);
      if (slot) {
        if (d == 1) s_add_pointer(m, b, oc, false);
      } else {
        s_step_f(m, ins, b, oc);
      }
      if (d == 0) s_w(m, b, oc, false);
      s_add_cc(m, FLAG_Z, b, oc, false);
      s_add_cc(m, FLAG_N, b, oc, false);
      break;
    }
    case BCF: case BSF: case BTG:
      if (!s_slot_operand(ins) && ins->operand[0].data.symbol.sym == STATUSsym) {
        const int bit = ins->operand[1].data.literal;
        OPT_REQUIRE(bit >= 0 && bit <= 4, "bit <= 4");
        s_add_cc(m, bit, b, oc, false);
      } else {
        s_def_f(m, ins, b, oc);
      }
      break;
    case CLRF:
      s_def_f(m, ins, b, oc);
      s_add_cc(m, FLAG_Z, b, oc, false);
      break;
    case NEGF:
      s_def_f(m, ins, b, oc);
      s_all_flags(m, b, oc, false);
      break;
    case MOVWF: case SETF: s_def_f(m, ins, b, oc); break;
    case ADDLW: case SUBLW:
      s_w(m, b, oc, false);
      s_all_flags(m, b, oc, false);
      break;
    case ANDLW: case IORLW: case XORLW:
      s_w(m, b, oc, false);
      s_add_cc(m, FLAG_Z, b, oc, false);
      s_add_cc(m, FLAG_N, b, oc, false);
      break;
    case MOVLW: case RETLW: s_w(m, b, oc, false); break;
    case DAW:
      s_w(m, b, oc, false);
      s_add_cc(m, FLAG_C, b, oc, false);
      break;
    case MULLW: case MULWF:
      s_add_sym(m, PRODLsym, 0, b, oc, false);
      s_add_sym(m, PRODLsym, 1, b, oc, false);
      break;
    case MOVLB: s_add_sym(m, BSRsym, 0, b, oc, false); break;
    case MOVFF: {
      const inst_operand& dst = s_second_word(oc)->data.inst.ins->operand[0];
      if (dst.type == SYMBOL_OP) s_add_symbol_def(m, dst.data.symbol.sym, dst.data.symbol.offset, b, oc);
      if (ins->operand[0].type == SYMBOL_OP)
        s_add_movff_src_def(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
      break;
    }
    case MOVSF: {
      const inst_operand& dst = s_second_word(oc)->data.inst.ins->operand[0];
      if (dst.type == SYMBOL_OP) s_add_symbol_def(m, dst.data.symbol.sym, dst.data.symbol.offset, b, oc);
      break;
    }
    case MOVSS: s_add_pointer(m, b, oc, false); break;
    case LFSR: case ADDFSR: case SUBFSR:
      s_fsr(m, s_fsr_number(ins), b, oc, false);
      s_add_pointer(m, b, oc, false);
      break;
    case ADDULNK: case SUBULNK: case PUSHL:
      s_fsr(m, 2, b, oc, false);
      s_add_pointer(m, b, oc, false);
      break;
    case PUSH: case POP:
      for (int i = 0; i < 3; ++i) s_add_sym(m, TOSsym, i, b, oc, false);
      s_add_sym(m, STKPTRsym, 0, b, oc, false);
      break;
    case CALL: case RCALL: case CALLW: s_add_call(m, b, oc, false); break;
    case TBLRD: s_add_sym(m, TABLATsym, 0, b, oc, false); break;
    case TBLRDPOSTDEC: case TBLRDPOSTINC: case TBLRDPREINC:
      for (int i = 0; i < 3; ++i) s_add_sym(m, TBLPTRLsym, i, b, oc, false);
      s_add_sym(m, TABLATsym, 0, b, oc, false);
      break;
    case TBLWTPOSTDEC: case TBLWTPOSTINC: case TBLWTPREINC:
      for (int i = 0; i < 3; ++i) s_add_sym(m, TBLPTRLsym, i, b, oc, false);
      break;
    default: break;
  }
}

void s_use_f(bitset_map* m, const inst* ins, int access, basic_block* b, ocode* oc, bool omit_wreg) {
  const inst_operand& f = ins->operand[0];
  if (s_banked(ins, access)) s_add_sym(m, BSRsym, 0, b, oc, true);
  if (omit_wreg && f.data.symbol.sym == WREGsym) return;
  s_add_symbol_use(m, f.data.symbol.sym, f.data.symbol.offset, b, oc);
}

void s_use_slot(bitset_map* m, basic_block* b, ocode* oc) {
  s_fsr(m, 2, b, oc, true);
  s_add_pointer(m, b, oc, true);
}

void s_instruction_uses(bitset_map* m, basic_block* b, ocode* oc) {
  const inst* ins = oc->data.inst.ins;
  const int op = ins->opcode;
  switch (op) {
    case ADDWF: case ANDWF: case IORWF: case SUBWF: case XORWF:
      s_w(m, b, oc, true);
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 2, b, oc, true);
      break;
    case ADDWFC: case SUBFWB: case SUBWFB:
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 2, b, oc, true);
      s_w(m, b, oc, true);
      s_add_cc(m, FLAG_C, b, oc, true);
      break;
    case MULWF:
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 1, b, oc, true);
      s_w(m, b, oc, true);
      break;
    case COMF: case DCFSNZ: case DECF: case DECFSZ: case INCF: case INCFSZ: case INFSNZ: case SWAPF: case MOVF:
    case RLNCF: case RRNCF: case BCF: case BSF: case BTG: case RLCF: case RRCF:
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 2, b, oc, false);
      if (op == RLCF || op == RRCF) s_add_cc(m, FLAG_C, b, oc, true);
      break;
    case BTFSC: case BTFSS:
      if (s_slot_operand(ins)) {
        s_use_slot(m, b, oc);
      } else if (ins->operand[0].data.symbol.sym == STATUSsym && ins->operand[0].data.symbol.offset == 0) {
        const int bit = ins->operand[1].data.literal;
        OPT_REQUIRE(bit >= 0 && bit <= 4, "bit <= 4");
        s_add_cc(m, bit, b, oc, true);
      } else {
        s_use_f(m, ins, 2, b, oc, false);
      }
      break;
    case CPFSEQ: case CPFSGT: case CPFSLT: case NEGF: case TSTFSZ:
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 1, b, oc, false);
      break;
    case CLRF: case SETF: case MOVWF:
      if (s_slot_operand(ins)) {
        s_use_slot(m, b, oc);
      } else {
        if (s_banked(ins, 1)) s_add_sym(m, BSRsym, 0, b, oc, true);
        s_add_indirect_use(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
      }
      if (op == MOVWF) s_w(m, b, oc, true);
      break;
    case ADDLW: case ANDLW: case IORLW: case MULLW: case SUBLW: case XORLW: s_w(m, b, oc, true); break;
    case DAW:
      s_w(m, b, oc, true);
      s_add_cc(m, FLAG_C, b, oc, true);
      s_add_cc(m, FLAG_DC, b, oc, true);
      break;
    case MOVFF: {
      if (ins->operand[0].type == SYMBOL_OP)
        s_add_symbol_use(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
      const inst_operand& dst = s_second_word(oc)->data.inst.ins->operand[0];
      if (dst.type == SYMBOL_OP) s_add_indirect_use(m, dst.data.symbol.sym, dst.data.symbol.offset, b, oc);
      break;
    }
    case MOVSF: {
      const inst_operand& dst = s_second_word(oc)->data.inst.ins->operand[0];
      if (dst.type == SYMBOL_OP) s_add_indirect_use(m, dst.data.symbol.sym, dst.data.symbol.offset, b, oc);
      s_fsr(m, 1, b, oc, true);
      s_fsr(m, 2, b, oc, true);
      s_add_pointer(m, b, oc, true);
      break;
    }
    case MOVSS:
      s_fsr(m, 1, b, oc, true);
      s_fsr(m, 2, b, oc, true);
      s_add_pointer(m, b, oc, true);
      break;
    case ADDFSR: case SUBFSR: s_fsr(m, s_fsr_number(ins), b, oc, true); break;
    case ADDULNK: case SUBULNK: case PUSHL: s_fsr(m, 2, b, oc, true); break;
    case CALL: case RCALL: s_add_call(m, b, oc, true); break;
    case CALLW:
      s_w(m, b, oc, true);
      s_add_call(m, b, oc, true);
      break;
    case TBLRD: case TBLRDPOSTDEC: case TBLRDPOSTINC: case TBLRDPREINC:
      for (int i = 0; i < 3; ++i) s_add_sym(m, TBLPTRLsym, i, b, oc, true);
      break;
    case TBLWT: case TBLWTPOSTDEC: case TBLWTPOSTINC: case TBLWTPREINC:
      s_add_sym(m, TABLATsym, 0, b, oc, true);
      for (int i = 0; i < 3; ++i) s_add_sym(m, TBLPTRLsym, i, b, oc, true);
      break;
    default: break;
  }
}

void s_branch_uses(bitset_map* m, basic_block* b, ocode* oc) {
  switch (oc->type) {
    case OC_BZ: case OC_BNZ: s_add_cc(m, FLAG_Z, b, oc, true); break;
    case OC_BC: case OC_BNC: s_add_cc(m, FLAG_C, b, oc, true); break;
    case OC_BOV: case OC_BNOV: s_add_cc(m, FLAG_OV, b, oc, true); break;
    case OC_BN: case OC_BNN: s_add_cc(m, FLAG_N, b, oc, true); break;
    case OC_BTFBS: case OC_BTFBC: {
      const auto& d = oc->data.branch.data;
      if (d.src_type == SRC_IDX) {
        s_fsr(m, 2, b, oc, true);
        s_add_pointer(m, b, oc, true);
        break;
      }
      OPT_REQUIRE(d.src_type == SRC_SYM, "branch source kind");
      if (d.reg == STATUSsym && d.reg_offset == 0) {
        OPT_REQUIRE(d.bit >= 0 && d.bit <= 4, "bit <= 4");
        s_add_cc(m, d.bit, b, oc, true);
        break;
      }
      s_add_symbol_use(m, d.reg, d.reg_offset, b, oc);
      if (d.access == 1) s_add_sym(m, BSRsym, 0, b, oc, true);
      break;
    }
    default: break;
  }
}

// The ocodes of a block in order; the walk ends at eblock.
template <class F>
void s_each_ocode(basic_block* b, F f) {
  for (ocode* oc = b->bblock; oc != nullptr;) {
    ocode* next = oc == b->eblock ? nullptr : oc->next;
    f(oc);
    oc = next;
  }
}

}  // namespace

bitset_map* opt_bitmap_defs(basic_block* blocks) {
  bitset_map* m = opt_new<bitset_map>();
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    ocode_enumerate(b->bblock);
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) {
      if (oc->type != OC_INST) continue;
      s_instruction_definitions(m, b, oc);
      const int op = oc->data.inst.ins->opcode;
      if ((op == CALL || op == GOTO || op == LFSR || op == MOVFF || op == MOVSF || op == MOVSS) && oc != b->eblock &&
          oc->next != nullptr && ocode_opcode(oc->next) == WORD2)
        oc = oc->next;
    }
  }
  return m;
}

bitset_map* opt_bitmap_uses(basic_block* blocks) {
  bitset_map* m = opt_new<bitset_map>();
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    s_each_ocode(b, [](ocode* oc) { oc->uses = nullptr; });
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) {
      if (oc->type == OC_INST) {
        s_instruction_uses(m, b, oc);
        const int op = oc->data.inst.ins->opcode;
        if ((op == CALL || op == GOTO || op == LFSR || op == MOVFF || op == MOVSF || op == MOVSS) &&
            oc != b->eblock && oc->next != nullptr && ocode_opcode(oc->next) == WORD2)
          oc = oc->next;
      } else if (is_branch_pseudo_inst(oc)) {
        s_branch_uses(m, b, oc);
      }
    }
  }
  return m;
}

// ===========================================================================
// Reaching definitions

namespace {

void s_replace(bitset*& field, bitset* value) {
  free_bitset(field);
  field = value;
}

}  // namespace

void opt_reaching_defs(basic_block* blocks, bitset_map* defs) {
  for (basic_block* b = blocks; b != nullptr; b = b->next)
    s_each_ocode(b, [](ocode* oc) {
      s_replace(oc->gen, alloc_bitset());
      s_replace(oc->kill, alloc_bitset());
    });

  for (uint32_t i = 0; i < defs->count; ++i) s_set_bit(defs->ref[i]->oc->gen, i);
  for (uint32_t i = 0; i < defs->count; ++i) {
    const reference* r = defs->ref[i];
    switch (r->type) {
      case SYM_REF: s_union_bitsets(r->oc->kill, symref_btree_find(defs, r->sym, r->offset)); break;
      case CC_REF:
        if (r->flag >= 0 && r->flag <= 4) s_union_bitsets(r->oc->kill, &defs->flags[r->flag]);
        break;
      case PTR_REF:
      case CALL_REF: break;
      default: _assert("reference type", __FILE__, __LINE__);
    }
  }

  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    s_replace(b->gen, alloc_bitset());
    s_replace(b->kill, alloc_bitset());
    s_replace(b->reach_in, alloc_bitset());
    s_replace(b->reach_out, alloc_bitset());
    s_each_ocode(b, [b](ocode* oc) {
      s_intersect_not_bitsets(b->gen, oc->kill);
      s_union_bitsets(b->gen, oc->gen);
      s_union_bitsets(b->kill, oc->kill);
    });
  }

  bool changed = true;
  while (changed) {
    changed = false;
    for (basic_block* b = blocks; b != nullptr; b = b->next) {
      bitset* out = s_copy_bitset(b->reach_in);
      s_intersect_not_bitsets(out, b->kill);
      s_union_bitsets(out, b->gen);
      s_replace(b->reach_out, out);
    }
    for (basic_block* b = blocks; b != nullptr; b = b->next) {
      bitset* in = alloc_bitset();
      for (blockset* p = b->pred; p != nullptr; p = p->next) s_union_bitsets(in, p->node->reach_out);
      if (in->bits != b->reach_in->bits) changed = true;
      s_replace(b->reach_in, in);
    }
  }

  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    bitset running = b->reach_in != nullptr ? *b->reach_in : bitset{};
    s_each_ocode(b, [&running](ocode* oc) {
      s_replace(oc->reach, s_copy_bitset(&running));
      s_intersect_not_bitsets(&running, oc->kill);
      s_union_bitsets(&running, oc->gen);
    });
  }

  for (basic_block* b = blocks; b != nullptr; b = b->next)
    s_each_ocode(b, [](ocode* oc) {
      s_replace(oc->gen, nullptr);
      s_replace(oc->kill, nullptr);
    });
}

void opt_build_chains(bitset_map* defs, bitset_map* uses) {
  bitset pointer_candidates;
  auto immutable = [&](const symbol_t* sym, int count) {
    for (int k = 0; k < count; ++k) s_union_bitsets(&pointer_candidates, symref_btree_find(defs, sym, k));
  };
  immutable(tmp_get_sym(), 256);
  immutable(BSRsym, 1);
  immutable(WREGsym, 1);
  immutable(PRODLsym, 2);
  immutable(FSR0Lsym, 2);
  immutable(FSR1Lsym, 2);
  immutable(FSR2Lsym, 2);
  immutable(TBLPTRLsym, 3);
  immutable(PCLATHsym, 1);
  immutable(PCLATUsym, 1);
  immutable(PCLsym, 1);
  s_complement_bitset(&pointer_candidates, defs->count);

  bitset call_candidates;
  for (uint32_t i = 0; i < defs->count; ++i) s_set_bit(&call_candidates, i);

  const bitset empty;
  for (uint32_t u = 0; u < uses->count; ++u) {
    reference* use = uses->ref[u];
    const bitset* candidates = &empty;
    switch (use->type) {
      case SYM_REF: {
        const bitset* s = symref_btree_find(defs, use->sym, use->offset);
        if (s != nullptr) candidates = s;
        break;
      }
      case PTR_REF: candidates = &pointer_candidates; break;
      case CALL_REF: candidates = &call_candidates; break;
      case CC_REF:
        if (use->flag >= 0 && use->flag <= 4) candidates = &defs->flags[use->flag];
        break;
      default: break;
    }
    bitset reaching = *candidates;
    s_intersect_bitsets(&reaching, use->oc->reach);
    for (uint32_t w = 0; w < reaching.bits.size(); ++w) {
      for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!((reaching.bits[w] >> bit) & 1u)) continue;
        const uint32_t i = w * 32 + bit;
        if (i >= defs->count) continue;
        chain_node* c = opt_new<chain_node>();
        c->def = defs->ref[i];
        c->next = use->chain;
        use->chain = c;
      }
    }
  }
}

void opt_free_dataflow(basic_block* blocks) {
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    s_replace(b->gen, nullptr);
    s_replace(b->kill, nullptr);
    s_replace(b->reach_in, nullptr);
    s_replace(b->reach_out, nullptr);
    s_each_ocode(b, [](ocode* oc) {
      s_replace(oc->gen, nullptr);
      s_replace(oc->kill, nullptr);
      s_replace(oc->reach, nullptr);
      oc->uses = nullptr;
    });
  }
}
