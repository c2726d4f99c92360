// Local redundant store elimination: within one basic block, a store of a
// value that its destination is already known to hold is deleted.

#include <vector>

#include "compiler/optimize/optzu-local.h"

namespace {

// The three ways a byte's contents can be known: a fixed value, one byte of a link-time address,
// or equality with another byte. Each kind has its own lookup, and a fact of one kind never
// answers for another.
enum asp_kind { ASP_CONSTANT = 0, ASP_ADDRESS = 1, ASP_COPY = 2 };

// One thing known about the byte dst + dst_offset at the current point of the block. A byte is
// identified by symbol and offset together. Several facts may hold for one byte at once, for
// example a constant and a copy. The fields of the other kinds stay zero, so kind must be tested
// before they are read.
struct store_fact {
  symbol_t* dst;
  int32_t dst_offset;
  int kind;
  uint8_t constant;  // ASP_CONSTANT
  symbol_t* sym;     // ASP_ADDRESS: the byte of the address of sym + offset that reloc selects
  int32_t offset;
  uint16_t reloc;
  symbol_t* src;  // ASP_COPY
  int32_t src_offset;
};
using asp_t = std::vector<store_fact>;  // index 0 is the newest

// Must run whenever a byte gets a new value. It drops what was known of the byte itself and also
// each copy fact that has it as the source, because the copy keeps the old value while the source
// moves on.
void s_remove_from_asp(asp_t& asp, const symbol_t* sym, int32_t offset) {
  std::erase_if(asp, [&](const store_fact& f) {
    return (f.dst == sym && f.dst_offset == offset) ||
           (f.kind == ASP_COPY && f.src == sym && f.src_offset == offset);
  });
}

// A null symbol is accepted and forgets nothing, so register symbols can be passed without a test
// at each call.
void s_remove_reg(asp_t& asp, symbol_t* sym, int32_t offset = 0) {
  if (sym != nullptr) s_remove_from_asp(asp, sym, offset);
}

// The caller has to forget the old facts of dst first, as nothing here replaces them. Only the low
// 8 bits are kept. A volatile destination gets no fact, so a later store to it is never found
// redundant.
void s_add_constant_to_asp(asp_t& asp, symbol_t* dst, int32_t dst_offset, uint32_t byte) {
  if (opt_is_volatile_byte(dst, dst_offset)) return;
  store_fact f{};
  f.dst = dst;
  f.dst_offset = dst_offset;
  f.kind = ASP_CONSTANT;
  f.constant = static_cast<uint8_t>(byte);
  asp.insert(asp.begin(), f);
}

// The value is not known until link time, so the fact keeps symbol, offset and relocation type,
// and two addresses count as equal only when all three match.
void s_add_address_to_asp(asp_t& asp, symbol_t* dst, int32_t dst_offset, symbol_t* sym, int32_t offset,
                          uint16_t reloc) {
  if (opt_is_volatile_byte(dst, dst_offset)) return;
  store_fact f{};
  f.dst = dst;
  f.dst_offset = dst_offset;
  f.kind = ASP_ADDRESS;
  f.sym = sym;
  f.offset = offset;
  f.reloc = reloc;
  asp.insert(asp.begin(), f);
}

// Records that dst now equals src. Callers forget the old facts of dst beforehand. Copying a byte
// onto itself teaches nothing and adds no fact.
void s_add_copy_to_asp(asp_t& asp, symbol_t* dst, int32_t dst_offset, symbol_t* src, int32_t src_offset) {
  if (dst == src && dst_offset == src_offset) return;
  // A volatile byte may hold another value at its next read, so it is never
  // known to equal anything: a second copy from it is a second read.
  if (opt_is_volatile_byte(dst, dst_offset) || opt_is_volatile_object_byte(src, src_offset) ||
      opt_is_indirect_register(dst) || opt_is_indirect_register(src))
    return;
  // What is known of src now holds for dst too, and outlives a later change of src. With X an
  // ordinary byte: MOVLW 5, MOVWF X gives X the constant 5; MOVLW 7 drops the copy fact between X
  // and W but not that constant; MOVF X,W hands 5 back to W, so a following MOVLW 5 is redundant.
  // The facts are gathered aside because inserting into asp would invalidate the loop over it.
  asp_t inherited;
  for (const store_fact& e : asp) {
    if (e.dst != src || e.dst_offset != src_offset) continue;
    // If src is itself a copy of dst, inheriting that fact would record dst as a copy of itself.
    if (e.kind == ASP_COPY && e.src == dst && e.src_offset == dst_offset) continue;
    store_fact f = e;
    f.dst = dst;
    f.dst_offset = dst_offset;
    inherited.push_back(f);
  }
  store_fact f{};
  f.dst = dst;
  f.dst_offset = dst_offset;
  f.kind = ASP_COPY;
  f.src = src;
  f.src_offset = src_offset;
  asp.insert(asp.begin(), f);
  asp.insert(asp.begin(), inherited.rbegin(), inherited.rend());
}

// Looks only for a copy in this direction. A false answer means not known to be equal, which
// merely keeps the store.
bool s_is_copy_store_redundant(const asp_t& asp, const symbol_t* dst, int32_t dst_offset, const symbol_t* src,
                               int32_t src_offset) {
  for (const store_fact& f : asp)
    if (f.kind == ASP_COPY && f.dst == dst && f.dst_offset == dst_offset && f.src == src && f.src_offset == src_offset)
      return true;
  return false;
}

bool s_is_address_store_redundant(const asp_t& asp, const symbol_t* dst, int32_t dst_offset, const symbol_t* sym,
                                  int32_t offset, uint16_t reloc) {
  for (const store_fact& f : asp)
    if (f.kind == ASP_ADDRESS && f.dst == dst && f.dst_offset == dst_offset && f.sym == sym && f.offset == offset &&
        f.reloc == reloc)
      return true;
  return false;
}

// The literal is compared at full width against a stored byte: 255 matches a recorded 255, but -1
// does not, and the store then stays.
bool s_is_constant_store_redundant(const asp_t& asp, const symbol_t* dst, int32_t dst_offset, int32_t literal) {
  for (const store_fact& f : asp)
    if (f.kind == ASP_CONSTANT && f.dst == dst && f.dst_offset == dst_offset && literal == f.constant) return true;
  return false;
}

// Forgets every fact of `asp` that mentions a byte.
auto s_forget(asp_t& asp) {
  // The returned function holds asp by reference, so it must not outlive the list.
  return [&asp](symbol_t* sym, int32_t offset) { s_remove_reg(asp, sym, offset); };
}

// Needed even for plain reads, since an access through some indirect registers also moves the
// pointer, and facts about that pointer's bytes then no longer hold.
void s_handle_asp_read_indirection(asp_t& asp, const symbol_t* sym) { opt_forget_stepped_fsr(sym, s_forget(asp)); }

void s_handle_asp_write_indirection(asp_t& asp, const symbol_t* sym) {
  opt_forget_written_indirection(asp, sym, s_forget(asp));
}

// Deletes a store; `oc` is its first word, `w2` its second (or oc).
// Returns the ocode before the next one to visit, or null when the deleted
// store began the block.
void s_delete_store(basic_block* block, ocode* oc, ocode* w2) {
  if (w2 != oc) {
    // The second word goes first. If it ended the block, the end moves back to the first word, so
    // the block never points at a removed ocode when that word is removed in turn.
    if (block->eblock == w2) block->eblock = oc;
    remove_instruction(w2);
  }
  remove_instruction_from_block(block, oc);
}

// Walks the block once from top to bottom with an empty fact list at its start, so nothing is
// assumed from preceding blocks. Each store is first tested against the facts; if it is not
// redundant, the facts it spoils are dropped and then the new ones added. Returns 1 if a store was
// deleted, else 0.
int s_local_redundant_store_elimination(basic_block* block) {
  asp_t asp;
  int changed = 0;
  for (ocode* oc = block->bblock; oc != nullptr;) {
    ocode* next = oc == block->eblock ? nullptr : oc->next;
    if (oc->type != OC_INST) {
      oc = next;
      continue;
    }
    inst* ins = oc->data.inst.ins;
    inst_operand& f = ins->operand[0];
    const bool sym = f.type == SYMBOL_OP;
    symbol_t* fs = sym ? f.data.symbol.sym : nullptr;
    const int32_t fo = sym ? f.data.symbol.offset : 0;
    bool deleted = false;
    // Last word of the instruction; it stays equal to oc for one-word instructions, and the walk
    // resumes after it.
    ocode* w2 = oc;
    switch (ins->opcode) {
      case ADDULNK: case SUBULNK: case RETURN: case RETFIE: case RETLW: case RESET: case SLEEP: case NOP:
      case CLRWDT: case BC: case BN: case BNC: case BNN: case BNOV: case BNZ: case BOV: case BRA: case BZ:
      case BTFSC: case BTFSS: case CPFSEQ: case CPFSGT: case CPFSLT: case TSTFSZ: case TBLWT: case WORD2:
        break;
      case GOTO:
      case MOVSS:
        w2 = opt_skip_word2(oc, block);
        break;
      case BCF: case BSF: case BTG: case NEGF:
        // The result of a read-modify-write is not worked out, so the byte simply becomes unknown.
        if (sym) {
          s_handle_asp_read_indirection(asp, fs);
          s_handle_asp_write_indirection(asp, fs);
          s_remove_from_asp(asp, fs, fo);
        }
        if (ins->opcode == NEGF) s_remove_reg(asp, STATUSsym);
        break;
      case CLRF: case SETF:
        if (sym) {
          s_handle_asp_read_indirection(asp, fs);
          s_handle_asp_write_indirection(asp, fs);
          s_remove_from_asp(asp, fs, fo);
          s_add_constant_to_asp(asp, fs, fo, ins->opcode == CLRF ? 0 : 255);
        }
        // Comes after the constant is recorded, so that a CLRF of STATUS itself leaves no fact
        // about it.
        s_remove_reg(asp, STATUSsym);
        break;
      case LFSR: {
        w2 = opt_skip_word2(oc, block);
        OPT_REQUIRE(f.type == LITERAL_OP && f.data.literal >= 0 && f.data.literal <= 2, "fsr <= 2");
        const int n = f.data.literal;
        const inst_operand& a = ins->operand[1];
        // Both pointer bytes must already hold this address; the second is looked up with offset +
        // 1, the same form in which it is recorded below.
        if (a.type == SYMBOL_OP &&
            s_is_address_store_redundant(asp, opt_fsr_low(n), 0, a.data.symbol.sym, a.data.symbol.offset,
                                         a.reloc_type) &&
            s_is_address_store_redundant(asp, opt_fsr_low(n), 1, a.data.symbol.sym, a.data.symbol.offset + 1,
                                         a.reloc_type)) {
          deleted = !ocode_is_kept(oc);
          break;
        }
        s_remove_reg(asp, opt_fsr_low(n), 0);
        s_remove_reg(asp, opt_fsr_low(n), 1);
        s_remove_reg(asp, opt_fsr_high(n), 0);
        // A literal address adds no facts; the pointer is then just unknown.
        if (a.type == SYMBOL_OP) {
          s_add_address_to_asp(asp, opt_fsr_low(n), 0, a.data.symbol.sym, a.data.symbol.offset, a.reloc_type);
          s_add_address_to_asp(asp, opt_fsr_low(n), 1, a.data.symbol.sym, a.data.symbol.offset + 1, a.reloc_type);
        }
        break;
      }
      case MOVF: {
        const int d = opt_destination(ins);
        // W is forgotten before the copy is added, otherwise the new fact would be erased with the
        // old ones.
        if (d == 0) s_remove_reg(asp, WREGsym);
        if (sym) {
          s_handle_asp_read_indirection(asp, fs);
          if (d == 0) s_add_copy_to_asp(asp, WREGsym, 0, fs, fo);
        }
        // Forgetting STATUS last also removes the copy fact that MOVF STATUS,W has just added, as
        // the move itself changes the flags.
        s_remove_reg(asp, STATUSsym);
        break;
      }
      case MOVFF: {
        w2 = opt_skip_word2(oc, block);
        OPT_REQUIRE(w2 != oc, "MOVFF second word");
        const inst_operand& dst = w2->data.inst.ins->operand[0];
        if (sym && dst.type == SYMBOL_OP &&
            s_is_copy_store_redundant(asp, dst.data.symbol.sym, dst.data.symbol.offset, fs, fo) &&
            !opt_is_volatile_byte(dst.data.symbol.sym, dst.data.symbol.offset) &&
            !opt_is_volatile_object_byte(fs, fo)) {
          // Leaving here without touching the facts is right even if a kept store stays: it writes
          // the value already there. No pointer step is missed, since copy facts are never
          // recorded for indirect registers.
          deleted = !ocode_is_kept(oc) && !ocode_is_kept(w2);
          break;
        }
        if (dst.type == SYMBOL_OP) s_remove_from_asp(asp, dst.data.symbol.sym, dst.data.symbol.offset);
        if (sym) s_handle_asp_read_indirection(asp, fs);
        if (dst.type == SYMBOL_OP) {
          s_handle_asp_write_indirection(asp, dst.data.symbol.sym);
          if (sym) s_add_copy_to_asp(asp, dst.data.symbol.sym, dst.data.symbol.offset, fs, fo);
        }
        break;
      }
      case MOVLB:
      case MOVLW: {
        symbol_t* reg = ins->opcode == MOVLB ? BSRsym : WREGsym;
        if (f.type == LITERAL_OP) {
          if (s_is_constant_store_redundant(asp, reg, 0, f.data.literal)) {
            deleted = !ocode_is_kept(oc);
            break;
          }
          s_remove_reg(asp, reg);
          s_add_constant_to_asp(asp, reg, 0, static_cast<uint32_t>(f.data.literal));
        } else {
          OPT_REQUIRE(f.type == SYMBOL_OP, "operand kind");
          if (s_is_address_store_redundant(asp, reg, 0, fs, fo, f.reloc_type)) {
            deleted = !ocode_is_kept(oc);
            break;
          }
          s_remove_reg(asp, reg);
          s_add_address_to_asp(asp, reg, 0, fs, fo, f.reloc_type);
        }
        break;
      }
      case MOVSF: {
        w2 = opt_skip_word2(oc, block);
        OPT_REQUIRE(w2 != oc, "MOVSF second word");
        const inst_operand& dst = w2->data.inst.ins->operand[0];
        // The source is not tracked, so the destination only loses its facts.
        if (dst.type == SYMBOL_OP) {
          s_remove_from_asp(asp, dst.data.symbol.sym, dst.data.symbol.offset);
          s_handle_asp_write_indirection(asp, dst.data.symbol.sym);
        }
        break;
      }
      case MOVWF:
        if (sym) {
          // Two MOVWF X with neither W nor X changed between them: the first records X as a copy
          // of W, the second finds that fact and goes.
          if (s_is_copy_store_redundant(asp, fs, fo, WREGsym, 0) && !opt_is_volatile_byte(fs, fo)) {
            deleted = !ocode_is_kept(oc);
            break;
          }
          s_handle_asp_write_indirection(asp, fs);
          s_remove_from_asp(asp, fs, fo);
          s_add_copy_to_asp(asp, fs, fo, WREGsym, 0);
        }
        break;
      case CALL: case CALLW: case RCALL:
        // The callee may change W, BSR and memory, so no fact survives a call.
        asp.clear();
        if (ins->opcode == CALL) w2 = opt_skip_word2(oc, block);
        break;
      case ADDWF: case ADDWFC: case ANDWF: case COMF: case DCFSNZ: case DECF: case DECFSZ: case INCF: case INCFSZ:
      case INFSNZ: case IORWF: case RLCF: case RLNCF: case RRCF: case RRNCF: case SUBFWB: case SUBWF: case SUBWFB:
      case SWAPF: case XORWF: {
        const int d = opt_destination(ins);
        if (sym) {
          s_handle_asp_read_indirection(asp, fs);
          if (d == 1) {
            s_handle_asp_write_indirection(asp, fs);
            s_remove_from_asp(asp, fs, fo);
          }
        }
        if (d == 0) s_remove_reg(asp, WREGsym);
        // Forgotten for the whole group, although some of these, such as SWAPF and DECFSZ, leave
        // the flags alone; forgetting too much only costs a deletion.
        s_remove_reg(asp, STATUSsym);
        break;
      }
      default:
        // An opcode that neither the cases nor the helper know stops at the assertion instead of
        // passing with stale facts.
        if (!opt_forget_implicit(ins->opcode, f, s_forget(asp))) _assert("0", __FILE__, __LINE__);
    }
    // Taken before the deletion, while oc, w2 and the end of the block are still valid.
    ocode* after = w2 == block->eblock ? nullptr : w2->next;
    if (deleted) {
      // A block that consisted of nothing but this store may go with it.
      const bool last = after == nullptr;
      s_delete_store(block, oc, w2);
      changed = 1;
      if (last) break;
    }
    oc = after;
  }
  return changed;
}

}  // namespace

int opt_redundant_store_elimination(basic_block* blocks) {
  int changed = 0;
  for (basic_block* b = blocks; b != nullptr;) {
    // Read ahead, because the pass may remove the block b along with its only store.
    basic_block* next = b->next;
    changed |= s_local_redundant_store_elimination(b);
    b = next;
  }
  return changed;
}
