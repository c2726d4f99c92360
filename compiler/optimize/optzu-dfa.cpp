// Data-flow facts of one function: the definitions and uses of every
// instruction.

#include "compiler/optimize/optzu-dfa.h"

#include <algorithm>

#include "compiler/optimize/optzu-local.h"

// ===========================================================================
// Maps

int64_t symref_key_find(const reference_map* map, const symbol_t* sym, int32_t offset) {
  // The lookup uses find, so asking about an unknown byte adds no key. The 64-bit result keeps -1
  // distinct from every uint32_t key.
  auto it = map->symref_key.find({sym, offset});
  return it == map->symref_key.end() ? int64_t{-1} : int64_t{it->second};
}

namespace {

std::size_t s_reference_block_size(std::size_t index) {
  // Index 0 gives 64, index 1 gives 128, and index 6 onwards stays at 4096. reference_map::at()
  // computes positions from these same sizes, so a change here must be matched there.
  return reference_map::kFirstBlockRefs << std::min<std::size_t>(index, reference_map::kGrowingBlocks);
}

}  // namespace

reference* reference_map::new_reference() {
  // The empty test has to come first, because blocks.size() - 1 would wrap around with no blocks.
  if (blocks.empty() || used_in_last_block == s_reference_block_size(blocks.size() - 1)) {
    // The size is worked out before the block is appended, so blocks.size() is still the index of
    // the new block. The trailing () zeroes the fields, which leaves flag at 0 in references that
    // are not a CC_REF.
    blocks.emplace_back(new (std::nothrow) reference[s_reference_block_size(blocks.size())]());
    if (blocks.back() == nullptr) post_error(101);
    used_in_last_block = 0;
  }
  // Growth of the vector moves the owning pointers and not the arrays, so the returned address
  // stays valid until the map is freed.
  return &blocks.back()[used_in_last_block++];
}

// Deleting the map releases its blocks of references. The ocodes that the references point to are
// not owned by it and stay.
void free_reference_map(reference_map* map) { delete map; }

namespace {

// Completes a reference made by s_new_reference. The two calls must stay paired, one to one: count
// is the limit for at(), and it has to equal the number of slots handed out.
void s_add_to_map(reference_map* map, reference* r, uint32_t key) {
  r->key = key;
  ++map->count;
}

reference* s_new_reference(reference_map* map, reference_type type, ocode* oc) {
  reference* r = map->new_reference();
  r->type = static_cast<uint8_t>(type);
  r->oc = oc;
  return r;
}

void s_add_cc(reference_map* map, int flag, basic_block*, ocode* oc) {
  reference* r = s_new_reference(map, CC_REF, oc);
  r->flag = static_cast<uint8_t>(flag);
  // The flag number is itself the key. Flags 0 to 4 lie below KEY_POINTER, so they cannot collide
  // with the other kinds of key.
  s_add_to_map(map, r, static_cast<uint32_t>(flag));
}

void s_add_pointer(reference_map* map, basic_block*, ocode* oc) {
  // Memory reached through a pointer has a single key, whatever the address, so accesses through
  // different FSRs are not told apart.
  s_add_to_map(map, s_new_reference(map, PTR_REF, oc), KEY_POINTER);
}

void s_add_call(reference_map* map, basic_block*, ocode* oc) {
  s_add_to_map(map, s_new_reference(map, CALL_REF, oc), KEY_CALL);
}

void s_add_sym(reference_map* map, symbol_t* sym, int32_t offset, basic_block*, ocode* oc) {
  // A null symbol adds nothing, neither a reference nor a key.
  if (sym == nullptr) return;
  reference* r = s_new_reference(map, SYM_REF, oc);
  // The proposed key uses the map size before insertion: the first byte gets 7, the next new one
  // 8. If the byte is already known, try_emplace leaves its old key in place and the proposal is
  // dropped.
  const auto [it, made] = map->symref_key.try_emplace({sym, offset}, KEY_FIRST_SYMREF + map->symref_key.size());
  // This grows in step with symref_key, so entry key - KEY_FIRST_SYMREF is the byte of that key.
  // Appending for a repeated byte would shift the later entries.
  if (made) map->symref_of_key.emplace_back(sym, offset);
  s_add_to_map(map, r, it->second);
}

// The five flags in the order Z, C, DC, OV, N.
void s_all_flags(reference_map* map, basic_block* b, ocode* oc) {
  for (int f : {FLAG_Z, FLAG_C, FLAG_DC, FLAG_OV, FLAG_N}) s_add_cc(map, f, b, oc);
}

// An FSR is a pair of bytes, recorded as two references at offsets 0 and 1 from its low symbol.
void s_fsr(reference_map* map, int n, basic_block* b, ocode* oc) {
  s_add_sym(map, opt_fsr_low(n), 0, b, oc);
  s_add_sym(map, opt_fsr_low(n), 1, b, oc);
}

void s_w(reference_map* map, basic_block* b, ocode* oc) { s_add_sym(map, WREGsym, 0, b, oc); }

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

void s_add_symbol_def(reference_map* map, symbol_t* sym, int32_t offset, basic_block* b, ocode* oc) {
  // A write to STATUS is recorded as its five flags and not as a register byte, so it meets the
  // conditional branches on the same keys.
  if (sym == STATUSsym) {
    OPT_REQUIRE(offset == 0, "offset == 0");
    s_all_flags(map, b, oc);
    return;
  }
  const int step = opt_stepping_fsr(sym);
  // Writing through a stepping operand changes two things: the FSR itself and the memory it points
  // to.
  if (step >= 0) {
    s_fsr(map, step, b, oc);
    s_add_pointer(map, b, oc);
    return;
  }
  // INDF and PLUSW operands leave the FSR as it was, so the write defines memory and no register.
  if (s_indf_number(sym) >= 0 || s_plusw_number(sym) >= 0) {
    s_add_pointer(map, b, oc);
    return;
  }
  s_add_sym(map, sym, offset, b, oc);
}

// Records what reading the operand depends on. For an indirect operand that is the address
// registers as well as the memory, so definitions of the FSR reach the access.
void s_add_symbol_use(reference_map* map, symbol_t* sym, int32_t offset, basic_block* b, ocode* oc) {
  if (sym == STATUSsym) {
    OPT_REQUIRE(offset == 0, "offset == 0");
    s_all_flags(map, b, oc);
    return;
  }
  int n = opt_stepping_fsr(sym);
  if (n < 0) n = s_indf_number(sym);
  if (n >= 0) {
    // An access through FSR2 also counts as a read of FSR1, here and in the PLUSW2 case below.
    if (n == 2) s_fsr(map, 1, b, oc);
    s_fsr(map, n, b, oc);
    s_add_pointer(map, b, oc);
    return;
  }
  n = s_plusw_number(sym);
  if (n == 0) {
    s_fsr(map, 0, b, oc);
    s_w(map, b, oc);
    s_add_pointer(map, b, oc);
    return;
  }
  // PLUSW1 and PLUSW2 get their memory read by passing the symbol from opt_indf back into this
  // function. One instruction may therefore refer to the same FSR byte more than once, and readers
  // of the map have to accept such repeats.
  if (n > 0) {
    s_fsr(map, 1, b, oc);
    if (n == 2) s_fsr(map, 2, b, oc);
    s_add_symbol_use(map, opt_indf(n), 0, b, oc);
    s_w(map, b, oc);
    return;
  }
  s_add_sym(map, sym, offset, b, oc);
}

// For an operand that is written without being read. The address still depends on the FSR, and for
// PLUSW on W, but there is no pointer reference because the old memory contents do not matter. A
// plain register adds nothing.
void s_add_indirect_use(reference_map* map, symbol_t* sym, int32_t, basic_block* b, ocode* oc) {
  int n = opt_stepping_fsr(sym);
  if (n < 0) n = s_indf_number(sym);
  if (n >= 0) {
    if (n == 2) s_fsr(map, 1, b, oc);
    s_fsr(map, n, b, oc);
    return;
  }
  n = s_plusw_number(sym);
  if (n >= 0) {
    if (n == 2) s_fsr(map, 1, b, oc);
    s_fsr(map, n, b, oc);
    s_w(map, b, oc);
  }
}

// Covers the side effect of an operand that is read while the result goes elsewhere: a stepping
// operand changes its FSR even though the memory is not written.
void s_add_pointer_references(reference_map* map, symbol_t* sym, int32_t offset, basic_block* b, ocode* oc) {
  OPT_REQUIRE(offset == 0 || opt_stepping_fsr(sym) < 0, "offset == 0");
  const int n = opt_stepping_fsr(sym);
  if (n >= 0) s_fsr(map, n, b, oc);
}

void s_add_movff_src_def(reference_map* map, symbol_t* sym, int32_t, basic_block* b, ocode* oc) {
  const int n = opt_stepping_fsr(sym);
  if (n >= 0) s_fsr(map, n, b, oc);
}

// ===========================================================================
// Definitions and uses per instruction

namespace {

// A literal first operand denotes a slot addressed through FSR2, see s_use_slot. Callers rely on
// the check here before they read data.symbol, since any other operand kind fails it.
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

// The destination of a two-word move sits in the WORD2 ocode that follows. This only looks ahead;
// the walks in opt_bitmap_defs and opt_bitmap_uses do the skipping.
ocode* s_second_word(ocode* oc) {
  ocode* w = oc->next;
  OPT_REQUIRE(w != nullptr && w->type == OC_INST && w->data.inst.ins->opcode == WORD2, "second word");
  return w;
}

// A slot write defines memory alone, as FSR2 keeps its value.
void s_def_f(reference_map* m, const inst* ins, basic_block* b, ocode* oc) {
  if (ins->operand[0].type == LITERAL_OP)
    s_add_pointer(m, b, oc);
  else
    s_add_symbol_def(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
}

void s_step_f(reference_map* m, const inst* ins, basic_block* b, ocode* oc) {
  if (ins->operand[0].type == SYMBOL_OP)
    s_add_pointer_references(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
}

void s_instruction_definitions(reference_map* m, basic_block* b, ocode* oc) {
  const inst* ins = oc->data.inst.ins;
  switch (ins->opcode) {
    case ADDWF: case ADDWFC: case DECF: case INCF: case SUBFWB: case SUBWF: case SUBWFB:
    case ANDWF: case COMF: case IORWF: case XORWF: case RLNCF: case RRNCF: case RLCF: case RRCF:
    case DCFSNZ: case DECFSZ: case INCFSZ: case INFSNZ: case SWAPF: {
      const bool slot = s_slot_operand(ins);
      const int d = opt_destination(ins);
      // The rotates through carry write C here; the inner switch below adds their Z and N.
      if (ins->opcode == RLCF || ins->opcode == RRCF) s_add_cc(m, FLAG_C, b, oc);
      if (d == 1) {
        s_def_f(m, ins, b, oc);
      } else {
        // With the result in W the register is not written, yet a stepping operand still moves its
        // FSR. ADDWF on a stepping operand of FSR0 with d = 0 thus makes 8 definitions: two FSR
        // bytes, W and five flags.
        if (!slot) s_step_f(m, ins, b, oc);
        s_w(m, b, oc);
      }
      switch (ins->opcode) {
        case ADDWF: case ADDWFC: case DECF: case INCF: case SUBFWB: case SUBWF: case SUBWFB:
          s_all_flags(m, b, oc);
          break;
        case DCFSNZ: case DECFSZ: case INCFSZ: case INFSNZ: case SWAPF: break;
        // What remains here are the logic operations, COMF and the four rotates, which set Z and
        // N.
        default:
          s_add_cc(m, FLAG_Z, b, oc);
          s_add_cc(m, FLAG_N, b, oc);
          break;
      }
      break;
    }
    // A symbol operand with d = 1 gets no definition of its register, since the move writes back
    // the value it has just read; only the FSR step is recorded. A slot with d = 1 does count as a
    // memory write.
    case MOVF: {
      const bool slot = s_slot_operand(ins);
      const int d = opt_destination(ins);
      if (slot) {
        if (d == 1) s_add_pointer(m, b, oc);
      } else {
        s_step_f(m, ins, b, oc);
      }
      if (d == 0) s_w(m, b, oc);
      s_add_cc(m, FLAG_Z, b, oc);
      s_add_cc(m, FLAG_N, b, oc);
      break;
    }
    case BCF: case BSF: case BTG:
      // A bit operation on STATUS defines the one flag it names. The bit number serves directly as
      // the status_flag, so bit 2 is FLAG_Z, and bits above 4 are rejected because they have no
      // key.
      if (!s_slot_operand(ins) && ins->operand[0].data.symbol.sym == STATUSsym) {
        const int bit = ins->operand[1].data.literal;
        OPT_REQUIRE(bit >= 0 && bit <= 4, "bit <= 4");
        s_add_cc(m, bit, b, oc);
      } else {
        s_def_f(m, ins, b, oc);
      }
      break;
    case CLRF:
      s_def_f(m, ins, b, oc);
      s_add_cc(m, FLAG_Z, b, oc);
      break;
    case NEGF:
      s_def_f(m, ins, b, oc);
      s_all_flags(m, b, oc);
      break;
    case MOVWF: case SETF: s_def_f(m, ins, b, oc); break;
    case ADDLW: case SUBLW:
      s_w(m, b, oc);
      s_all_flags(m, b, oc);
      break;
    case ANDLW: case IORLW: case XORLW:
      s_w(m, b, oc);
      s_add_cc(m, FLAG_Z, b, oc);
      s_add_cc(m, FLAG_N, b, oc);
      break;
    case MOVLW: case RETLW: s_w(m, b, oc); break;
    case DAW:
      s_w(m, b, oc);
      s_add_cc(m, FLAG_C, b, oc);
      break;
    // The 16-bit product goes to PRODL and the byte after it. W and the flags are not changed.
    case MULLW: case MULWF:
      s_add_sym(m, PRODLsym, 0, b, oc);
      s_add_sym(m, PRODLsym, 1, b, oc);
      break;
    case MOVLB: s_add_sym(m, BSRsym, 0, b, oc); break;
    case MOVFF: {
      const inst_operand& dst = s_second_word(oc)->data.inst.ins->operand[0];
      if (dst.type == SYMBOL_OP) s_add_symbol_def(m, dst.data.symbol.sym, dst.data.symbol.offset, b, oc);
      // The source is only read, but if it steps, its FSR changes, and that is a definition too.
      if (ins->operand[0].type == SYMBOL_OP)
        s_add_movff_src_def(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
      break;
    }
    case MOVSF: {
      const inst_operand& dst = s_second_word(oc)->data.inst.ins->operand[0];
      if (dst.type == SYMBOL_OP) s_add_symbol_def(m, dst.data.symbol.sym, dst.data.symbol.offset, b, oc);
      break;
    }
    case MOVSS: s_add_pointer(m, b, oc); break;
    // These also carry the pointer key, so a later access to memory through a pointer sees the
    // change of FSR as a definition that reaches it.
    case LFSR: case ADDFSR: case SUBFSR:
      s_fsr(m, s_fsr_number(ins), b, oc);
      s_add_pointer(m, b, oc);
      break;
    case ADDULNK: case SUBULNK: case PUSHL:
      s_fsr(m, 2, b, oc);
      s_add_pointer(m, b, oc);
      break;
    case PUSH: case POP:
      for (int i = 0; i < 3; ++i) s_add_sym(m, TOSsym, i, b, oc);
      s_add_sym(m, STKPTRsym, 0, b, oc);
      break;
    // The effects of the callee are summed up in one CALL_REF; no registers are listed here.
    case CALL: case RCALL: case CALLW: s_add_call(m, b, oc); break;
    case TBLRD: s_add_sym(m, TABLATsym, 0, b, oc); break;
    case TBLRDPOSTDEC: case TBLRDPOSTINC: case TBLRDPREINC:
      for (int i = 0; i < 3; ++i) s_add_sym(m, TBLPTRLsym, i, b, oc);
      s_add_sym(m, TABLATsym, 0, b, oc);
      break;
    // The plain TBLWT leaves the table pointer alone and falls to the default, with no definition
    // recorded.
    case TBLWTPOSTDEC: case TBLWTPOSTINC: case TBLWTPREINC:
      for (int i = 0; i < 3; ++i) s_add_sym(m, TBLPTRLsym, i, b, oc);
      break;
    default: break;
  }
}

// The operand must be a symbol, so callers test for a slot first. With omit_wreg the caller
// records W itself, and an operand that is WREG is left out here: ADDWF on WREG gives one
// reference to W and not two. The BSR read of a banked access is recorded either way.
void s_use_f(reference_map* m, const inst* ins, int access, basic_block* b, ocode* oc, bool omit_wreg) {
  const inst_operand& f = ins->operand[0];
  if (s_banked(ins, access)) s_add_sym(m, BSRsym, 0, b, oc);
  if (omit_wreg && f.data.symbol.sym == WREGsym) return;
  s_add_symbol_use(m, f.data.symbol.sym, f.data.symbol.offset, b, oc);
}

void s_use_slot(reference_map* m, basic_block* b, ocode* oc) {
  s_fsr(m, 2, b, oc);
  s_add_pointer(m, b, oc);
}

void s_instruction_uses(reference_map* m, basic_block* b, ocode* oc) {
  const inst* ins = oc->data.inst.ins;
  const int op = ins->opcode;
  switch (op) {
    case ADDWF: case ANDWF: case IORWF: case SUBWF: case XORWF:
      s_w(m, b, oc);
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 2, b, oc, true);
      break;
    // These take the carry as an input, so an earlier definition of C reaches them.
    case ADDWFC: case SUBFWB: case SUBWFB:
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 2, b, oc, true);
      s_w(m, b, oc);
      s_add_cc(m, FLAG_C, b, oc);
      break;
    case MULWF:
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 1, b, oc, true);
      s_w(m, b, oc);
      break;
    case COMF: case DCFSNZ: case DECF: case DECFSZ: case INCF: case INCFSZ: case INFSNZ: case SWAPF: case MOVF:
    // BCF, BSF and BTG read the byte they change. Without this use, an earlier write to the other
    // seven bits would seem to be overwritten.
    case RLNCF: case RRNCF: case BCF: case BSF: case BTG: case RLCF: case RRCF:
      if (s_slot_operand(ins))
        s_use_slot(m, b, oc);
      else
        s_use_f(m, ins, 2, b, oc, false);
      if (op == RLCF || op == RRCF) s_add_cc(m, FLAG_C, b, oc);
      break;
    case BTFSC: case BTFSS:
      if (s_slot_operand(ins)) {
        s_use_slot(m, b, oc);
      } else if (ins->operand[0].data.symbol.sym == STATUSsym && ins->operand[0].data.symbol.offset == 0) {
        const int bit = ins->operand[1].data.literal;
        OPT_REQUIRE(bit >= 0 && bit <= 4, "bit <= 4");
        s_add_cc(m, bit, b, oc);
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
    // These overwrite the register without reading it, so a symbol contributes only BSR and its
    // address registers. A slot goes through s_use_slot and so also counts as a memory read.
    case CLRF: case SETF: case MOVWF:
      if (s_slot_operand(ins)) {
        s_use_slot(m, b, oc);
      } else {
        if (s_banked(ins, 1)) s_add_sym(m, BSRsym, 0, b, oc);
        s_add_indirect_use(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
      }
      if (op == MOVWF) s_w(m, b, oc);
      break;
    case ADDLW: case ANDLW: case IORLW: case MULLW: case SUBLW: case XORLW: s_w(m, b, oc); break;
    // The decimal adjustment depends on both carries left by the addition before it, besides W.
    case DAW:
      s_w(m, b, oc);
      s_add_cc(m, FLAG_C, b, oc);
      s_add_cc(m, FLAG_DC, b, oc);
      break;
    case MOVFF: {
      if (ins->operand[0].type == SYMBOL_OP)
        s_add_symbol_use(m, ins->operand[0].data.symbol.sym, ins->operand[0].data.symbol.offset, b, oc);
      const inst_operand& dst = s_second_word(oc)->data.inst.ins->operand[0];
      // The destination is written and not read, so only the registers that form its address are
      // uses.
      if (dst.type == SYMBOL_OP) s_add_indirect_use(m, dst.data.symbol.sym, dst.data.symbol.offset, b, oc);
      break;
    }
    case MOVSF: {
      const inst_operand& dst = s_second_word(oc)->data.inst.ins->operand[0];
      if (dst.type == SYMBOL_OP) s_add_indirect_use(m, dst.data.symbol.sym, dst.data.symbol.offset, b, oc);
      s_fsr(m, 1, b, oc);
      s_fsr(m, 2, b, oc);
      s_add_pointer(m, b, oc);
      break;
    }
    case MOVSS:
      s_fsr(m, 1, b, oc);
      s_fsr(m, 2, b, oc);
      s_add_pointer(m, b, oc);
      break;
    // The old FSR value takes part in the sum. LFSR loads a constant and is therefore absent from
    // the uses.
    case ADDFSR: case SUBFSR: s_fsr(m, s_fsr_number(ins), b, oc); break;
    case ADDULNK: case SUBULNK: case PUSHL: s_fsr(m, 2, b, oc); break;
    case CALL: case RCALL: s_add_call(m, b, oc); break;
    // W holds the low byte of the call target, so it is read in addition to the effects of the
    // call.
    case CALLW:
      s_w(m, b, oc);
      s_add_call(m, b, oc);
      break;
    case TBLRD: case TBLRDPOSTDEC: case TBLRDPOSTINC: case TBLRDPREINC:
      for (int i = 0; i < 3; ++i) s_add_sym(m, TBLPTRLsym, i, b, oc);
      break;
    // A table write takes its data from TABLAT, where a table read only needs the three pointer
    // bytes.
    case TBLWT: case TBLWTPOSTDEC: case TBLWTPOSTINC: case TBLWTPREINC:
      s_add_sym(m, TABLATsym, 0, b, oc);
      for (int i = 0; i < 3; ++i) s_add_sym(m, TBLPTRLsym, i, b, oc);
      break;
    default: break;
  }
}

// Branches change no register or flag, so they appear in the use map alone. Other ocode types
// reaching the default add nothing.
void s_branch_uses(reference_map* m, basic_block* b, ocode* oc) {
  switch (oc->type) {
    case OC_BZ: case OC_BNZ: s_add_cc(m, FLAG_Z, b, oc); break;
    case OC_BC: case OC_BNC: s_add_cc(m, FLAG_C, b, oc); break;
    case OC_BOV: case OC_BNOV: s_add_cc(m, FLAG_OV, b, oc); break;
    case OC_BN: case OC_BNN: s_add_cc(m, FLAG_N, b, oc); break;
    case OC_BTFBS: case OC_BTFBC: {
      const auto& d = oc->data.branch.data;
      // The tested bit lies in a slot, so the branch reads FSR2 and memory.
      if (d.src_type == SRC_IDX) {
        s_fsr(m, 2, b, oc);
        s_add_pointer(m, b, oc);
        break;
      }
      OPT_REQUIRE(d.src_type == SRC_SYM, "branch source kind");
      // The same rule as for BTFSC: a test of a STATUS bit reads that flag alone, and the bit must
      // be one of the five.
      if (d.reg == STATUSsym && d.reg_offset == 0) {
        OPT_REQUIRE(d.bit >= 0 && d.bit <= 4, "bit <= 4");
        s_add_cc(m, d.bit, b, oc);
        break;
      }
      s_add_symbol_use(m, d.reg, d.reg_offset, b, oc);
      if (d.access == 1) s_add_sym(m, BSRsym, 0, b, oc);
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

// Builds the definition map block by block in list order. The caller owns the result and releases
// it with free_reference_map.
reference_map* opt_bitmap_defs(basic_block* blocks) {
  reference_map* m = opt_new<reference_map>();
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
    ocode_enumerate(b->bblock);
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next) {
      if (oc->type != OC_INST) continue;
      s_instruction_definitions(m, b, oc);
      const int op = oc->data.inst.ins->opcode;
      // The second word belongs to the instruction just handled, so the walk steps over it. The
      // test against eblock keeps that step from crossing into the next block; if the second word
      // is itself eblock, the loop ends after it.
      if ((op == CALL || op == GOTO || op == LFSR || op == MOVFF || op == MOVSF || op == MOVSS) && oc != b->eblock &&
          oc->next != nullptr && ocode_opcode(oc->next) == WORD2)
        oc = oc->next;
    }
  }
  return m;
}

// This map numbers its register bytes on its own, so one byte may have key 7 here and key 9 in the
// definition map. Match them by symbol and offset through symref_key_find; only the keys below
// KEY_FIRST_SYMREF mean the same in both.
reference_map* opt_bitmap_uses(basic_block* blocks) {
  reference_map* m = opt_new<reference_map>();
  for (basic_block* b = blocks; b != nullptr; b = b->next) {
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
