// Local copy propagation: within one basic block, a read of a location that
// holds a copy of another is redirected to the source of the copy, so that
// the copy itself may later be found dead.

#include <vector>

#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/optregs.h"
#include "compiler/optimize/optzu-internal.h"
#include "compiler/optimize/optzu-local.h"
#include "compiler/optimize/optzu.h"

namespace {

// dst holds the same value as src. The set is newest first.
struct copy_fact {
  // A fact covers one byte, so a copied 16-bit value takes two facts, at offsets 0 and 1. Symbols
  // are compared by pointer.
  symbol_t* dst;
  int32_t dst_offset;
  symbol_t* src;
  int32_t src_offset;
};
using acp_t = std::vector<copy_fact>;  // index 0 is the newest

// Drops the facts with the byte on either side, since a new value in the source breaks the
// equality just as one in the copy does.
void s_remove_from_acp(acp_t& acp, const symbol_t* sym, int32_t offset) {
  std::erase_if(acp, [&](const copy_fact& f) {
    return (f.dst == sym && f.dst_offset == offset) || (f.src == sym && f.src_offset == offset);
  });
}

// Callers first forget the old facts about dst, because this only adds. An indirect register is
// refused on either side: it stands for whatever byte its pointer selects at that moment.
void s_add_to_acp(acp_t& acp, symbol_t* dst, int32_t dst_offset, symbol_t* src, int32_t src_offset) {
  if (dst == src && dst_offset == src_offset) return;
  // A volatile byte (also a volatile member of a structure that is not
  // volatile) may hold another value at its next read: it is never known to
  // equal anything, and a read of it is never replaced.
  if (opt_is_volatile_byte(dst, dst_offset) || opt_is_volatile_byte(src, src_offset) ||
      opt_is_indirect_register(dst) || opt_is_indirect_register(src))
    return;
  // Equality is carried along chains. With W == A known, recording B = W also records B == A, and
  // that fact still holds after W is overwritten. The last test in the loop keeps out a fact that
  // would equate dst with itself.
  acp_t derived;
  for (const copy_fact& e : acp)
    if (e.dst == src && e.dst_offset == src_offset && !(e.src == dst && e.src_offset == dst_offset))
      derived.push_back({dst, dst_offset, e.src, e.src_offset});
  acp.insert(acp.begin(), copy_fact{dst, dst_offset, src, src_offset});
  // The derived facts come first, in the order they were found.
  acp.insert(acp.begin(), derived.rbegin(), derived.rend());
}

// A null register symbol has no facts to forget.
void s_remove_reg(acp_t& acp, symbol_t* sym, int32_t offset = 0) {
  if (sym != nullptr) s_remove_from_acp(acp, sym, offset);
}

// Forgets every fact of `acp` that mentions a byte.
auto s_forget(acp_t& acp) {
  // The callback holds a reference to the set, so it must not outlive it.
  return [&acp](symbol_t* sym, int32_t offset) { s_remove_reg(acp, sym, offset); };
}

// A read through a register such as POSTINC also moves the pointer, so facts about the pointer's
// own bytes become stale.
void s_handle_acp_read_indirection(acp_t& acp, const symbol_t* sym) { opt_forget_stepped_fsr(sym, s_forget(acp)); }

void s_handle_acp_write_indirection(acp_t& acp, const symbol_t* sym) {
  opt_forget_written_indirection(acp, sym, s_forget(acp));
}

// Redirects the read operand o to the first usable source and returns 1 if it did. ao is the
// instruction's access operand, or null for MOVFF, which has none.
int s_copy_value(int type, inst_operand& o, inst_operand* ao, const acp_t& acp) {
  if (acp.empty() || o.type != SYMBOL_OP) return 0;
  for (const copy_fact& f : acp) {
    if (f.dst != o.data.symbol.sym || f.dst_offset != o.data.symbol.offset) continue;
    OPT_REQUIRE(!opt_is_volatile_byte(f.dst, f.dst_offset), "!is_volatile (dst)");
    // MOVFF carries a full address and can take any source. Other instructions would need the
    // right bank selected, so a far source is passed over and an older fact about the same byte
    // may still serve.
    if (type != MOVFF && !opt_is_near(f.src)) continue;
    o.data.symbol.sym = f.src;
    o.data.symbol.offset = f.src_offset;
    if (ao != nullptr && opt_is_near(f.src)) {
      // An access operand of 0 selects the access bank, so the new operand no longer depends on
      // BSR.
      ao->type = LITERAL_OP;
      ao->data.literal = 0;
    }
    return 1;
  }
  return 0;
}

int s_local_copy_propagation(basic_block* block) {
  // The set starts empty in each block, because a block may be entered along several paths with
  // different values.
  acp_t acp;
  int changed = 0;
  for (ocode* oc = block->bblock; oc != nullptr; oc = oc == block->eblock ? nullptr : oc->next) {
    if (oc->type != OC_INST) continue;
    inst* ins = oc->data.inst.ins;
    inst_operand& f = ins->operand[0];
    const bool sym = f.type == SYMBOL_OP;
    symbol_t* fs = sym ? f.data.symbol.sym : nullptr;
    const int32_t fo = sym ? f.data.symbol.offset : 0;
    switch (ins->opcode) {
      case ADDULNK: case SUBULNK: case RETURN: case RETFIE: case RETLW: case RESET: case SLEEP: case NOP:
      case CLRWDT: case BC: case BN: case BNC: case BNN: case BNOV: case BNZ: case BOV: case BRA: case BZ:
      case BTFSC: case BTFSS: case CPFSEQ: case CPFSGT: case CPFSLT: case TSTFSZ: case TBLWT:
        break;
      case GOTO:
      case MOVSS:
        oc = opt_skip_word2(oc, block);
        break;
      // These read and rewrite the same byte, so the operand must keep naming its own location and
      // is never redirected.
      case BCF: case BSF: case BTG:
        if (sym) {
          s_handle_acp_read_indirection(acp, fs);
          s_handle_acp_write_indirection(acp, fs);
          s_remove_from_acp(acp, fs, fo);
        }
        break;
      case MOVF: {
        const int d = opt_destination(ins);
        // W's old facts go before the lookup, so the operand cannot be redirected to W itself
        // here, and before the new fact about W is added.
        if (d == 0) s_remove_reg(acp, WREGsym);
        if (sym) {
          changed |= s_copy_value(MOVF, f, &ins->operand[2], acp);
          // The operand is read again from f, as the lookup may just have replaced it; fs still
          // names the old symbol.
          s_handle_acp_read_indirection(acp, f.data.symbol.sym);
          if (d == 0) s_add_to_acp(acp, WREGsym, 0, f.data.symbol.sym, f.data.symbol.offset);
        }
        // This comes after the new fact, so that W == STATUS does not survive the flags MOVF
        // itself sets.
        s_remove_reg(acp, STATUSsym);
        break;
      }
      case ADDWF: case ADDWFC: case ANDWF: case COMF: case DCFSNZ: case DECF: case DECFSZ: case INCF: case INCFSZ:
      case INFSNZ: case IORWF: case RLCF: case RLNCF: case RRCF: case RRNCF: case SUBFWB: case SUBWF: case SUBWFB:
      case SWAPF: case XORWF: {
        const int d = opt_destination(ins);
        if (sym) {
          s_handle_acp_read_indirection(acp, fs);
          // With d of 1 the result goes back to the operand, which must therefore stay. With d of
          // 0 it is only read and may be replaced.
          if (d == 1) {
            s_handle_acp_write_indirection(acp, fs);
            s_remove_from_acp(acp, fs, fo);
          } else {
            changed |= s_copy_value(ins->opcode, f, &ins->operand[2], acp);
          }
        }
        // W is forgotten only after the lookup, since the instruction reads its operand before it
        // writes W.
        if (d == 0) s_remove_reg(acp, WREGsym);
        s_remove_reg(acp, STATUSsym);
        break;
      }
      case MOVWF:
        if (sym) {
          // Everything the store invalidates is forgotten before the new fact is added, or that
          // fact could be swept away with the rest.
          s_handle_acp_write_indirection(acp, fs);
          s_remove_from_acp(acp, fs, fo);
          s_add_to_acp(acp, fs, fo, WREGsym, 0);
        }
        break;
      case MOVFF: {
        ocode* w2 = opt_skip_word2(oc, block);
        OPT_REQUIRE(w2 != oc, "MOVFF second word");
        inst_operand& dst = w2->data.inst.ins->operand[0];
        // The source is looked up before the destination's facts are dropped, as the read happens
        // before the write.
        changed |= s_copy_value(MOVFF, f, nullptr, acp);
        if (dst.type == SYMBOL_OP) {
          s_remove_from_acp(acp, dst.data.symbol.sym, dst.data.symbol.offset);
        }
        if (f.type == SYMBOL_OP) s_handle_acp_read_indirection(acp, f.data.symbol.sym);
        if (dst.type == SYMBOL_OP) {
          s_handle_acp_write_indirection(acp, dst.data.symbol.sym);
          if (f.type == SYMBOL_OP)
            s_add_to_acp(acp, dst.data.symbol.sym, dst.data.symbol.offset, f.data.symbol.sym, f.data.symbol.offset);
        }
        oc = w2;
        break;
      }
      case MOVSF: {
        ocode* w2 = opt_skip_word2(oc, block);
        OPT_REQUIRE(w2 != oc, "MOVSF second word");
        const inst_operand& dst = w2->data.inst.ins->operand[0];
        // The source is a stack slot rather than a symbol, so the destination's facts are dropped
        // and none is added.
        if (dst.type == SYMBOL_OP) {
          s_remove_from_acp(acp, dst.data.symbol.sym, dst.data.symbol.offset);
          s_handle_acp_write_indirection(acp, dst.data.symbol.sym);
        }
        oc = w2;
        break;
      }
      case MOVLB: s_remove_reg(acp, BSRsym); break;
      case MOVLW: s_remove_reg(acp, WREGsym); break;
      case CLRF: case NEGF: case SETF:
        if (sym) {
          s_handle_acp_read_indirection(acp, fs);
          s_handle_acp_write_indirection(acp, fs);
          s_remove_from_acp(acp, fs, fo);
        }
        s_remove_reg(acp, STATUSsym);
        break;
      case CALL: case CALLW: case RCALL:
        // The callee may change any location, so nothing known before the call holds after it.
        acp.clear();
        if (ins->opcode == CALL) oc = opt_skip_word2(oc, block);
        break;
      case LFSR:
        opt_forget_fsr(f, s_forget(acp));
        oc = opt_skip_word2(oc, block);
        break;
      default:
        // An opcode neither listed above nor recognised by this helper stops the compiler, because
        // passing over it could leave stale facts behind.
        if (!opt_forget_implicit(ins->opcode, f, s_forget(acp))) _assert("0", __FILE__, __LINE__);
    }
  }
  return changed;
}

}  // namespace

// Returns 1 when at least one operand was redirected. The |= does not short-circuit, so later
// blocks are still processed after a change.
int opt_copy_propagation(basic_block* blocks) {
  int changed = 0;
  for (basic_block* b = blocks; b != nullptr; b = b->next) changed |= s_local_copy_propagation(b);
  return changed;
}
