// The object layer: one-node lists for the rule actions and templates, list
// joining, label insertion, and the translation of in-line assembly.

#include "compiler/codegen/olayer.h"

#include "compiler/front/asm.h"
#include "compiler/front/front_services.h"
#include "compiler/front/runstate.h"
#include "diagnostics/cerror.h"

namespace {

// Instructions made for the module so far; see kMaxGeneratedInstructions.
long s_generated_instructions = 0;

// Counts one instruction about to be made (an instruction or a branch
// pseudo-instruction; labels, function brackets and markers are not
// instructions). Past the bound the run ends here: generating further would
// only spend time and memory on a module that is refused.
void s_count_instruction() {
  // The increment comes before the test, so instruction 1048576 still passes and instruction
  // 1048577 takes the path below.
  if (++s_generated_instructions <= kMaxGeneratedInstructions) return;
  post_error(1311, kMaxGeneratedInstructions);
  // The exception leaves through the obj constructor that asked for the instruction, so no caller
  // receives a null node and none has to test for one.
  throw RunAbandoned();
}

// Makes one counted instruction node with `make`.
template <class Make, class... Args>
ocode* s_counted(Make make, Args... args) {
  // Counting comes before making, so when the bound is passed `make` is not called and no node is
  // left without an owner.
  s_count_instruction();
  return make(args...);
}

}  // namespace

// The counter is static to the program, not to a module. Without this call the next module would
// start at the total of the previous one and reach the bound too early.
void objResetInstructionCount() { s_generated_instructions = 0; }

// Function brackets, labels, nops and temps markers call their ocode constructor directly; going
// through s_counted would charge them against the instruction bound.
ocode* objBeginFunct(symbol_t* sym, long line, const char* file) { return ocodeBFunct(sym, line, file); }
ocode* objEndFunct(symbol_t* sym, long line, const char* file) { return ocodeEFunct(sym, line, file); }
ocode* objInst(inst* ins, long line, const char* file) { return s_counted(ocodeInst, ins, line, file); }
ocode* objLabel(symbol_t* sym, long line, const char* file) { return ocodeLabel(sym, line, file); }
ocode* objNop() { return ocodeNop(); }
ocode* objPushTemps(long line, const char* file) { return ocodePushTemps(line, file); }
ocode* objPopTemps(long line, const char* file) { return ocodePopTemps(line, file); }

ocode* objBranchLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBranchLiteral, n, line, file); }
ocode* objBranchSymbol(symbol_t* sym, long line, const char* file) {
  return s_counted(ocodeBranchSymbol, sym, line, file);
}
ocode* objBranchBlock(basic_block* block, long line, const char* file) {
  return s_counted(ocodeBranchBlock, block, line, file);
}
// Counted like the other branches in spite of its name: `label` is an existing node handed in, and
// the node made here is a branch pseudo-instruction. objLabel is the uncounted one.
ocode* objBLabel(int kind, ocode* label, long line, const char* file) {
  return s_counted(ocodeBLabel, kind, label, line, file);
}
ocode* objBZLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBZLiteral, n, line, file); }
ocode* objBNZLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBNZLiteral, n, line, file); }
ocode* objBCLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBCLiteral, n, line, file); }
ocode* objBNCLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBNCLiteral, n, line, file); }
ocode* objBVLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBVLiteral, n, line, file); }
ocode* objBNVLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBNVLiteral, n, line, file); }
ocode* objBNLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBNLiteral, n, line, file); }
ocode* objBNNLiteral(int32_t n, long line, const char* file) { return s_counted(ocodeBNNLiteral, n, line, file); }
ocode* objBZSymbol(symbol_t* sym, long line, const char* file) { return s_counted(ocodeBZSymbol, sym, line, file); }
ocode* objBNZSymbol(symbol_t* sym, long line, const char* file) { return s_counted(ocodeBNZSymbol, sym, line, file); }
ocode* objBCSymbol(symbol_t* sym, long line, const char* file) { return s_counted(ocodeBCSymbol, sym, line, file); }
ocode* objBNCSymbol(symbol_t* sym, long line, const char* file) { return s_counted(ocodeBNCSymbol, sym, line, file); }
ocode* objBNSymbol(symbol_t* sym, long line, const char* file) { return s_counted(ocodeBNSymbol, sym, line, file); }
ocode* objBTFBSLiteral(symbol_t* reg, int32_t offset, int access, int bit, int32_t n, long line, const char* file) {
  return s_counted(ocodeBTFBSLiteral, reg, offset, access, bit, n, line, file);
}
ocode* objBTFBCLiteral(symbol_t* reg, int32_t offset, int access, int bit, int32_t n, long line, const char* file) {
  return s_counted(ocodeBTFBCLiteral, reg, offset, access, bit, n, line, file);
}
ocode* objBTFBSSymbol(symbol_t* reg, int32_t offset, int access, int bit, symbol_t* sym, long line,
                      const char* file) {
  return s_counted(ocodeBTFBSSymbol, reg, offset, access, bit, sym, line, file);
}
ocode* objBTFBCSymbol(symbol_t* reg, int32_t offset, int access, int bit, symbol_t* sym, long line,
                      const char* file) {
  return s_counted(ocodeBTFBCSymbol, reg, offset, access, bit, sym, line, file);
}
ocode* objBTFBSLiteral_idx(int32_t k, int bit, int32_t n, long line, const char* file) {
  return s_counted(ocodeBTFBSLiteral_idx, k, bit, n, line, file);
}
ocode* objBTFBCLiteral_idx(int32_t k, int bit, int32_t n, long line, const char* file) {
  return s_counted(ocodeBTFBCLiteral_idx, k, bit, n, line, file);
}
ocode* objBTFBSSymbol_idx(int32_t k, int bit, symbol_t* sym, long line, const char* file) {
  return s_counted(ocodeBTFBSSymbol_idx, k, bit, sym, line, file);
}
ocode* objBTFBCSymbol_idx(int32_t k, int bit, symbol_t* sym, long line, const char* file) {
  return s_counted(ocodeBTFBCSymbol_idx, k, bit, sym, line, file);
}

void objFree(ocode* list) {
  while (list != nullptr) {
    // The link is read before the node is freed, since it cannot be read afterwards.
    ocode* next = list->next;
    ocodeFree(list);
    list = next;
  }
}

ocode* objAppend(ocode* a, ocode* b) {
  // With an empty first list the result is b, so a caller that builds a list from null must keep
  // the returned pointer.
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  // Joining a list to itself would link its last node back to its first, and every later walk
  // along `next` would run for ever.
  if (a == b) _assert("olist != oc", "olayer", __LINE__);
  ocode* last = ocode_list_end(a);
  // Catches b standing as the last node of a, which the link below would make its own successor.
  if (last == b) _assert("olist->next != oc", "olayer", __LINE__);
  // The end of b is looked up while b is still a list of its own and before its entry is forgotten
  // below. After the join it is the end of the whole list, so it is noted for a.
  ocode* end = ocode_list_ends_enabled() ? ocode_list_end(b) : nullptr;
  last->next = b;
  b->prev = last;
  // b is no longer the start of a list, so what is kept under it goes, and the joined list is
  // known by its first node a.
  ocode_forget_list_end(b);
  ocode_note_list_end(a, end);
  return a;
}

ocode* objInsertLabel(ocode* node) {
  // Both neighbours must point back at node before anything is relinked. Otherwise the label would
  // be spliced into a broken chain and the damage would show up far from its cause.
  if (node->prev != nullptr && node->prev->next != node) _assert("next->prev->next == next", "olayer", __LINE__);
  if (node->next != nullptr && node->next->prev != node) _assert("next->next->prev == next", "olayer", __LINE__);
  ocode* label = ocodeLabel(nullptr, node->line, node->file);
  // The label copies node's old predecessor first; node->prev is overwritten only at the end, once
  // nothing needs the old value.
  label->prev = node->prev;
  label->next = node;
  if (node->prev != nullptr) node->prev->next = label;
  node->prev = label;
  return label;
}

namespace {

const char* const kOperandWords[3] = {"one", "two", "three"};

// The operands of one instruction record; false when the record is to be
// skipped (its diagnostic has been posted).
bool s_fill_operands(const hinst* record, inst* ins, int set) {
  const int code = ins->opcode;
  const hoperand* written = record->operands;
  // Walks the three operand slots and the written chain together. A slot the instruction takes
  // needs a written operand, and a slot it does not take must have none, so both too few and too
  // many operands end in message 1251.
  for (int i = 1; i <= 3; ++i) {
    const bool takes = hasOperand(code, set, i - 1) != 0;
    if (written != nullptr && !takes) {
      post_error(1251, record->text);
      return false;
    }
    if (written == nullptr) {
      if (takes) {
        post_error(1251, record->text);
        return false;
      }
      // Neither written nor taken: the slot stays as inst_create left it, and the remaining slots
      // are still checked.
      continue;
    }
    inst_operand& op = ins->operand[i - 1];
    // The test is on sym, not on name, so the symbol of a named operand must have been filled in
    // before this call; without it the operand is treated as a plain number.
    if (written->sym != nullptr) {
      const int reloc = getOperandReloct(code, set, i - 1);
      // A second word that carries operand two relocates the symbol there.
      const bool carried_by_word2 = i == 2 && hasWord2(code, set) && getWord2Arg(code, set) == 2 &&
                                    getWord2Reloct(code, set) != -1;
      if (reloc == -1 && !carried_by_word2) {
        // A symbol where no word can relocate it does not drop the record. The operand becomes
        // literal 0 and the loop goes on, so the later operands are checked as well.
        post_error(1250, record->text, kOperandWords[i - 1]);
        op.type = LITERAL_OP;
        op.data.literal = 0;
      } else {
        op.type = SYMBOL_OP;
        op.data.symbol.sym = written->sym;
        op.data.symbol.offset = written->value;
        // When only the second word relocates the symbol, reloc is -1 and is stored here as 65535.
        // s_second_word gives its own copy of the operand the relocation of the second word.
        op.reloc_type = static_cast<uint16_t>(reloc);
      }
    } else {
      op.type = LITERAL_OP;
      op.data.literal = written->value;
    }
    written = written->next;
  }
  // Something is still left after three slots: a fourth operand was written.
  if (written != nullptr) {
    post_error(1251, record->text);
    return false;
  }
  return true;
}

// The second word of a two-word instruction made from in-line assembly.
inst* s_second_word(inst* first, int set) {
  const int code = first->opcode;
  const int arg = getWord2Arg(code, set);
  // The table numbers operands from 1, while the operand array starts at 0, hence the arg - 1
  // below.
  if (arg < 1 || arg > 3) _assert("word2 operand 1..3", "olayer", __LINE__);
  inst* second = inst_create();
  second->is_inline_asm = 1;
  second->opcode = WORD2;
  // This is a copy, so the edits to `carried` change the second word only. Where the first word
  // must change too, first->operand is written separately.
  second->operand[0] = first->operand[arg - 1];
  inst_operand& carried = second->operand[0];
  if (carried.type == SYMBOL_OP) {
    // Both words name the same symbol and offset but differ in relocation, each taking its own
    // part of the address.
    carried.reloc_type = static_cast<uint16_t>(getWord2Reloct(code, set));
  } else if (carried.type == LITERAL_OP) {
    // The shifts below work on the unsigned value, so no sign bits are drawn in from the top.
    const uint32_t value = static_cast<uint32_t>(carried.data.literal);
    // For example GOTO 0x1234: the first word gets 0x1234 >> 1 = 0x91A, of which it keeps 0x1A,
    // and the second gets 0x1234 >> 9 = 0x9. Instructions not named here carry the literal into
    // the second word unchanged.
    if (code == GOTO || code == CALL) {
      // A byte address becomes a word address: the first word keeps its low
      // 8 bits, the second word the bits above.
      first->operand[arg - 1].data.literal = static_cast<int32_t>(value >> 1);
      carried.data.literal = static_cast<int32_t>(value >> 9);
    } else if (code == LFSR) {
      // A 12-bit address is split with the high part first: 0x234 leaves 0x34 in the second word
      // and 0x2 in operand two of the first. Bits above the twelfth are dropped.
      carried.data.literal = static_cast<int32_t>(value & 0xFFu);
      first->operand[1].data.literal = static_cast<int32_t>((value >> 8) & 0xFu);
    }
  }
  return second;
}

}  // namespace

ocode* objInlineAssembly(const hinst* records) {
  ocode* result = nullptr;
  // Appending at the kept tail keeps a block of n lines linear in n.
  ocode* tail = nullptr;
  // Adds one node or list at the end of the result. The first piece becomes the result itself;
  // later ones are joined at `tail`, which is never null by then, so the value returned by
  // objAppend is not needed.
  auto append = [&result, &tail](ocode* code) {
    if (code == nullptr) return;
    if (result == nullptr) result = code;
    else objAppend(tail, code);
    // A piece may be longer than one node, so the tail is moved on to the true last node before
    // the next append.
    tail = code;
    while (tail->next != nullptr) tail = tail->next;
  };
  for (const hinst* record = records; record != nullptr; record = record->next) {
    // The current line is moved to this record before anything below can post a message about it.
    yylineno = static_cast<int>(record->line);
    if (record->type == LABEL_HINST) {
      append(objLabel(record->label, record->line, record->file));
      continue;
    }
    if (record->type != INST_HINST) _assert("ilist->type == LABEL_HINST", "olayer", __LINE__);
    const int set = getInstSet(GetProcessor());
    int code = 0;
    // The mnemonic is looked up in the instruction set of the selected processor, so the same text
    // can be valid for one device and refused with 1252 for another. The lookup fills in `code`.
    if (record->text == nullptr || mnemonic2type(record->text, &code, set, 1) == 0) {
      post_error(1252, record->text != nullptr ? record->text : "", getDvsProcName(GetProcessor()));
      continue;
    }
    inst* ins = inst_create();
    ins->is_inline_asm = 1;
    ins->opcode = code;
    if (!s_fill_operands(record, ins, set)) {
      // The refused instruction has not been given to a node yet, so it must be freed here.
      inst_free(ins);
      continue;
    }
    // Made only after the operands are filled, because it copies one of them and may rewrite the
    // operand in `ins` as well.
    inst* second = hasWord2(code, set) ? s_second_word(ins, set) : nullptr;
    if (code == ADDFSR || code == SUBFSR) {
      // FSR number 3 names the extended stack-return forms.
      if (ins->operand[0].type != LITERAL_OP) _assert("ins->operand[0].type == LITERAL_OP", "olayer", __LINE__);
      // Only the low two bits of the number count. ADDFSR 3, 5 becomes ADDULNK 5: the opcode
      // changes, the constant moves to operand one and operand two is cleared.
      if ((static_cast<uint32_t>(ins->operand[0].data.literal) & 3u) == 3u) {
        ins->opcode = code == ADDFSR ? ADDULNK : SUBULNK;
        ins->operand[0] = ins->operand[1];
        ins->operand[1] = inst_operand{};
      }
    }
    // The second word has to follow its first word directly. Each is a counted instruction, so one
    // in-line GOTO uses two of the module's bound.
    append(objInst(ins, record->line, record->file));
    if (second != nullptr) append(objInst(second, record->line, record->file));
  }
  // Null when the chain was empty or every record was skipped.
  return result;
}
