// Output-code lists: joining, label insertion, numbering, symbol back links,
// the listing line, the predicates, and in-line assembly turned into nodes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LanguageToolShared/mgproc.h"
#include "cg_support.h"
#include "compiler/codegen/olayer.h"
#include "compiler/front/asm.h"
#include "compiler/front/runstate.h"
#include "diagnostics/cerror.h"

namespace {

ocode* inst_node(inst* ins) { return objInst(ins, 7, "f.c"); }

// Returns what printOcode wrote, and hands its own return value out through result when the caller
// wants it. The flush moves buffered text into the capture before it is read.
std::string captured(const ocode* node, int newline, int* result = nullptr) {
  testing::internal::CaptureStdout();
  int r = printOcode(node, newline);
  std::fflush(stdout);
  if (result != nullptr) *result = r;
  return testing::internal::GetCapturedStdout();
}

TEST(OcodeLists, AppendJoinsInPlace) {
  EXPECT_EQ(objAppend(nullptr, nullptr), nullptr);
  ocode* a = inst_node(izu_NOP());
  // A null on either side leaves the other list as the result, so a list can be built up from
  // nullptr.
  EXPECT_EQ(objAppend(a, nullptr), a);
  ocode* b = inst_node(izu_CALLW());
  EXPECT_EQ(objAppend(nullptr, b), b);
  ocode* c = objAppend(inst_node(izu_MOVLW(1)), inst_node(izu_MOVLW(2)));
  EXPECT_EQ(objAppend(a, b), a);
  EXPECT_EQ(objAppend(a, c), a);
  EXPECT_EQ(cgtest::joined(a), "nop; callw; movlw 1; movlw 2");
  // The second list was joined behind the tail b, not behind the head a, and its back link was set
  // as well.
  EXPECT_EQ(c->prev, b);
  // The return value is the number of nodes, while indexes start at 0: the fourth node, c->next,
  // has index 3.
  EXPECT_EQ(ocode_enumerate(a), 4);
  EXPECT_EQ(c->next->index, 3);
  // b and c are now part of a's list, so this one call releases them too. Freeing them separately
  // would be a double free.
  objFree(a);
}

TEST(OcodeListsDeathTest, AppendRefusesAListThatIsAlreadyThere) {
  ocode* a = objAppend(inst_node(izu_NOP()), inst_node(izu_NOP()));
  // Joining a list to itself would close it into a ring, and a later walk would not end. The
  // second case passes an inner node, so comparing the two heads would not be enough to catch it.
  EXPECT_DEATH(objAppend(a, a), "Internal compiler error");
  EXPECT_DEATH(objAppend(a, a->next), "Internal compiler error");
}

TEST(OcodeLists, InsertedLabelGoesBeforeTheNode) {
  ocode* first = inst_node(izu_NOP());
  ocode* list = objAppend(first, inst_node(izu_CALLW()));
  // The new label becomes the head. A caller must go on with the returned node, because the old
  // handle now names the second node and a walk from it would miss the label.
  ocode* label = objInsertLabel(list);
  // The caller's handle still names the old first node.
  EXPECT_EQ(list, first);
  EXPECT_EQ(label->next, first);
  EXPECT_EQ(first->prev, label);
  EXPECT_EQ(label->prev, nullptr);
  EXPECT_EQ(label->line, 7);
  EXPECT_EQ(cgtest::joined(label), "label; nop; callw");
  ocode* middle = objInsertLabel(first->next);
  EXPECT_EQ(cgtest::joined(label), "label; nop; label; callw");
  EXPECT_EQ(ocode_enumerate(label), 4);
  // The order is now label 0, nop 1, label 2, callw 3.
  EXPECT_EQ(middle->index, 2);
  objFree(label);
}

TEST(OcodeListsDeathTest, BrokenLinksAreInternalErrors) {
  ocode* list = objAppend(inst_node(izu_NOP()), inst_node(izu_NOP()));
  list->next->prev = nullptr;
  list->next->prev = list->next;  // points at itself
  // The damage is in the second node, so starting from the intact head only finds it if the walk
  // compares each back link with the node it came from. Insertion needs the same link to hook the
  // label in before the node.
  EXPECT_DEATH(ocode_enumerate(list), "Internal compiler error");
  EXPECT_DEATH(objInsertLabel(list->next), "Internal compiler error");
}

TEST(OcodeLists, SymbolsPointBackToTheirNodesWhileTheyLive) {
  symbol_t* lbl = cgtest::variable("L1");
  symbol_t* fn = cgtest::variable("fn");
  ocode* label = objLabel(lbl, 1, "f.c");
  ocode* begin = objBeginFunct(fn, 1, "f.c");
  ocode* end = objEndFunct(fn, 2, "f.c");
  EXPECT_EQ(sym_label_ocode(lbl), label);
  // The end marker was made with the same symbol after the begin marker, but the symbol still
  // points to the beginning.
  EXPECT_EQ(sym_function_ocode(fn), begin);
  EXPECT_EQ(begin->flags, 1);
  EXPECT_EQ(end->flags, 1);
  EXPECT_EQ(label->flags, 0);
  ocodeFree(label);
  ocodeFree(begin);
  // Freeing a node clears the link in its symbol, so the symbol does not keep a dangling pointer.
  // The symbols outlive their nodes.
  EXPECT_EQ(sym_label_ocode(lbl), nullptr);
  EXPECT_EQ(sym_function_ocode(fn), nullptr);
  ocodeFree(end);
}

// The optimiser's block record begins with its number.
}  // namespace
// Defined outside the unnamed namespace so that it is the same type that objBranchBlock takes a
// pointer to. Inside the namespace it would be a different type and the call would not compile.
struct basic_block {
  int32_t number;
};
namespace {

TEST(OcodeListing, EachKindHasItsLine) {
  symbol_t* x = cgtest::variable("x");
  symbol_t* lbl = cgtest::variable("L9");
  symbol_t* fn = cgtest::variable("main");
  basic_block block{12};
  // Built ahead of the table because the branch rows use it as their target. A branch to a label
  // prints the name of the label's symbol, or NULL when the label has none.
  ocode* named_label = objLabel(lbl, 3, "f.c");
  struct Row {
    ocode* node;
    const char* text;
    // What printOcode returns: 1 for instructions and branches, 0 for the nop, label and function
    // marker rows.
    int result;
  } rows[] = {
      {objNop(), "(   0): OC_NOP", 0},
      {objLabel(nullptr, 3, "f.c"), "(   3): OC_LABEL", 0},
      {named_label, "(   3): OC_LABEL: L9", 0},
      {objBeginFunct(fn, 4, "f.c"), "(   4): OC_BFUNCT: main", 0},
      {objEndFunct(fn, 40, "f.c"), "(  40): OC_EFUNCT: main", 0},
      {objInst(izu_MOVWF(x, 1), 5, "f.c"), "(   5): movwf x + 1, 1           ", 1},
      {objBranchLiteral(-3, 6, "f.c"), "(   6): OC_BRANCH -3", 1},
      {objBZSymbol(lbl, 6, "f.c"), "(   6): OC_BZ L9", 1},
      {objBLabel(OC_BNOV, named_label, 6, "f.c"), "(   6): OC_BNOV L9", 1},
      {objBLabel(OC_BC, objLabel(nullptr, 1, "f.c"), 6, "f.c"), "(   6): OC_BC NULL", 1},
      {objBranchBlock(&block, 6, "f.c"), "(   6): OC_BRANCH block #12", 1},
      {objBNLiteral(2, 6, "f.c"), "(   6): OC_BN 2\n", 1},
      {objBNSymbol(lbl, 6, "f.c"), "(   6): OC_BN L9\n", 1},
      {objBLabel(OC_BNN, named_label, 6, "f.c"), "(   6): OC_BNN xxxx\n", 1},
      {objBTFBSLiteral(x, 1, 1, 3, 2, 8, "f.c"), "(   8): OC_BTFBS x+1, 3, 1 --> 2", 1},
      {objBTFBCSymbol_idx(5, 0, lbl, 8, "f.c"), "(   8): OC_BTFBC [5], 0 --> L9", 1},
  };
  for (const Row& row : rows) {
    // Starts at -1, which no row expects, so a value that was never stored cannot pass.
    int result = -1;
    // The newline argument is 0 here, yet the OC_BN and OC_BNN rows end in a line break, which
    // those kinds print themselves.
    EXPECT_EQ(captured(row.node, 0, &result), row.text);
    EXPECT_EQ(result, row.result) << row.text;
  }
  EXPECT_EQ(captured(rows[0].node, 1), "(   0): OC_NOP\n");
}

TEST(OcodeListingDeathTest, MarkersAndBadRegisterKindsCannotBePrinted) {
  EXPECT_DEATH(printOcode(objPushTemps(1, "f.c"), 1), "Internal compiler error");
  EXPECT_DEATH(printOcode(ocodeFunction(nullptr, 1, "f.c"), 1), "Internal compiler error");
  ocode* bad = objBTFBSLiteral_idx(1, 1, 2, 1, "f.c");
  // Overwritten by hand, since the constructor sets a valid kind. The kind chooses between the
  // "x+1" and "[5]" forms of the operand, and an unknown one has to stop the listing.
  bad->data.branch.data.src_type = 7;
  EXPECT_DEATH(printOcode(bad, 1), "Internal compiler error");
}

TEST(OcodePredicates, KindsAndInstructions) {
  symbol_t* x = cgtest::variable("x");
  struct Row {
    ocode* node;
    // In these rows branch is 1 exactly when skip, uncond or cond is 1; calls and returns are not
    // branches. A BTFSC instruction is a skip, while an OC_BTFBC node, which carries its own
    // target, is a conditional branch. ADDULNK counts as a return because it also returns from the
    // function.
    int skip, ret, call, rcall, callw, uncond, cond, branch;
  } rows[] = {
      {inst_node(izu_BTFSC(x, 0, 1)), 1, 0, 0, 0, 0, 0, 0, 1},
      {inst_node(izu_opWF(DECFSZ, x, 0, 1)), 1, 0, 0, 0, 0, 0, 0, 1},
      {inst_node(izu_RETURN(0)), 0, 1, 0, 0, 0, 0, 0, 0},
      {inst_node(izu_ADDULNK(2)), 0, 1, 0, 0, 0, 0, 0, 0},
      {inst_node(izu_CALL(x, 0, 0)), 0, 0, 1, 0, 0, 0, 0, 0},
      {inst_node(izu_RCALLliteral(3)), 0, 0, 0, 1, 0, 0, 0, 0},
      {inst_node(izu_CALLW()), 0, 0, 0, 0, 1, 0, 0, 0},
      {inst_node(izu_BRA(3)), 0, 0, 0, 0, 0, 1, 0, 1},
      {inst_node(izu_GOTO(x, 0)), 0, 0, 0, 0, 0, 1, 0, 1},
      {inst_node(izu_BNOV(3)), 0, 0, 0, 0, 0, 0, 1, 1},
      {inst_node(izu_MOVWF(x, 0)), 0, 0, 0, 0, 0, 0, 0, 0},
      {objBranchLiteral(2, 1, "f.c"), 0, 0, 0, 0, 0, 1, 0, 1},
      {objBZLiteral(2, 1, "f.c"), 0, 0, 0, 0, 0, 0, 1, 1},
      {objBTFBCLiteral_idx(0, 0, 2, 1, "f.c"), 0, 0, 0, 0, 0, 0, 1, 1},
      {objLabel(nullptr, 1, "f.c"), 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(cgtest::text(r.node)[0]);
    EXPECT_EQ(is_skip_conditional(r.node), r.skip);
    EXPECT_EQ(is_return(r.node), r.ret);
    EXPECT_EQ(is_call(r.node), r.call);
    EXPECT_EQ(is_rcall(r.node), r.rcall);
    EXPECT_EQ(is_callw(r.node), r.callw);
    EXPECT_EQ(is_unconditional_branch(r.node), r.uncond);
    EXPECT_EQ(is_conditional_branch(r.node), r.cond);
    EXPECT_EQ(is_branch(r.node), r.branch);
  }
  // A caller can pass the next pointer of the last node without testing it first.
  EXPECT_EQ(is_unconditional_branch(nullptr), 0);
}

// In-line assembly records, built the way the front end builds them.
hoperand* op(symbol_t* sym, int32_t value, hoperand* next = nullptr) {
  return new hoperand{nullptr, sym, value, next};
}
hinst* asm_inst(const char* mnemonic, hoperand* operands, hinst* next = nullptr) {
  return new hinst{INST_HINST, strdup(mnemonic), nullptr, operands, 21, strdup("a.c"), next};
}

class InlineAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessor(DEFAULT_DEVICE);
    // The error count runs on through the whole process, so each test measures from its own
    // starting value.
    errors_before_ = get_error_count();
  }
  int new_errors() const { return get_error_count() - errors_before_; }
  // Translates the records with standard output captured.
  ocode* translate(const hinst* records) {
    testing::internal::CaptureStdout();
    ocode* list = objInlineAssembly(records);
    output_ = testing::internal::GetCapturedStdout();
    return list;
  }
  // Holds the messages of the latest translation only; another call replaces them.
  std::string output_;

 private:
  int errors_before_ = 0;
};

TEST_F(InlineAssembly, TwoWordInstructionsGetTheirSecondWord) {
  symbol_t* x = cgtest::variable("x");
  symbol_t* y = cgtest::variable("y");
  // Three records give six nodes. The second is written in capitals to show that case does not
  // matter.
  ocode* list = translate(asm_inst("movff", op(x, 0, op(y, 1)),
                                   asm_inst("GOTO", op(nullptr, 0x200),
                                            asm_inst("lfsr", op(nullptr, 2, op(nullptr, 0x123))))));
  EXPECT_EQ(new_errors(), 0);
  ASSERT_EQ(cgtest::count(list), 6);
  const ocode* n = list;
  EXPECT_EQ(n->data.inst.ins->opcode, MOVFF);
  EXPECT_EQ(n->data.inst.ins->operand[0].reloc_type, RELOCT_FF1);
  // The destination has moved to the word2 node, so the first word must not carry a relocation for
  // it.
  EXPECT_EQ(n->data.inst.ins->operand[1].reloc_type, RELOCT_NONE);
  n = n->next;
  EXPECT_EQ(n->data.inst.ins->opcode, WORD2);
  EXPECT_EQ(n->data.inst.ins->operand[0].data.symbol.sym, y);
  EXPECT_EQ(n->data.inst.ins->operand[0].data.symbol.offset, 1);
  EXPECT_EQ(n->data.inst.ins->operand[0].reloc_type, RELOCT_FF2);
  n = n->next;
  EXPECT_EQ(n->data.inst.ins->opcode, GOTO);
  // The source gives a byte address and the record holds words: 0x200 becomes 0x100. The second
  // word takes the part above the low byte, 0x100 >> 8 = 1.
  EXPECT_EQ(n->data.inst.ins->operand[0].data.literal, 0x100);
  EXPECT_EQ(n->next->data.inst.ins->operand[0].data.literal, 1);
  n = n->next->next;
  // 0x123 is split into its upper part, 1, and its low byte, 0x23 = 35, which goes into the second
  // word.
  EXPECT_STREQ(inst_print(n->data.inst.ins), "lfsr 2, 1");
  EXPECT_STREQ(inst_print(n->next->data.inst.ins), "word2 35");
  // The second words have no record of their own, but must still carry the in-line mark and the
  // line of the record they came from.
  for (const ocode* m = list; m != nullptr; m = m->next) {
    EXPECT_EQ(m->data.inst.ins->is_inline_asm, 1);
    EXPECT_EQ(m->line, 21);
  }
  objFree(list);
}

TEST_F(InlineAssembly, FsrThreeSelectsTheStackReturnForms) {
  // Register 3 changes the opcode and drops the register operand. 7 does the same as 3, which fits
  // using the low two bits (7 & 3 = 3). Register 2 stays an ordinary addfsr.
  ocode* list = translate(asm_inst("addfsr", op(nullptr, 3, op(nullptr, 5)),
                                   asm_inst("subfsr", op(nullptr, 7, op(nullptr, 9)),
                                            asm_inst("addfsr", op(nullptr, 2, op(nullptr, 1))))));
  EXPECT_EQ(cgtest::joined(list), "addulnk 5; subulnk 9; addfsr 2, 1");
  objFree(list);
}

TEST_F(InlineAssembly, LabelsAndFileOperands) {
  symbol_t* x = cgtest::variable("x");
  symbol_t* lbl = cgtest::variable("here");
  hinst* label = new hinst{LABEL_HINST, strdup("here"), lbl, nullptr, 20, strdup("a.c"), nullptr};
  label->next = asm_inst("incf", op(x, 2, op(nullptr, 1, op(nullptr, 1))));
  ocode* list = translate(label);
  EXPECT_EQ(cgtest::joined(list), "label here; incf x + 2, 1, 1");
  // The symbol must lead to the new node, since branches to "here" find their target by it.
  EXPECT_EQ(sym_label_ocode(lbl), list);
  objFree(list);
}

TEST_F(InlineAssembly, BadRecordsAreReportedAndSkipped) {
  symbol_t* x = cgtest::variable("x");
  struct Row {
    hinst* record;
    int message;
    // The text left after the error. A wrong operand count (1251) or an unknown mnemonic (1252)
    // yields no node. A symbol where a number belongs (1250) keeps the instruction with 0 in that
    // place, so "bcf x, x + 1, 0" becomes "bcf x, 0, 0".
    const char* remains;
  } rows[] = {
      {asm_inst("movlw", nullptr), 1251, ""},
      {asm_inst("nop", op(nullptr, 1)), 1251, ""},
      {asm_inst("addwf", op(x, 0, op(nullptr, 1, op(nullptr, 0, op(nullptr, 0))))), 1251, ""},
      {asm_inst("frobnicate", nullptr), 1252, ""},
      {asm_inst("bcf", op(x, 0, op(x, 1, op(nullptr, 0)))), 1250, "bcf x, 0, 0"},
      {asm_inst("lfsr", op(x, 0, op(x, 0))), 1250, "lfsr 0, x; word2 x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record->text);
    // Taken anew for each row, because new_errors() counts from the start of the test and would
    // add up over the rows.
    const int before = get_error_count();
    ocode* list = translate(row.record);
    EXPECT_EQ(get_error_count() - before, 1);
    EXPECT_NE(output_.find("[" + std::to_string(row.message) + "]"), std::string::npos) << output_;
    EXPECT_EQ(cgtest::joined(list), row.remains);
    objFree(list);
  }
}

}  // namespace
