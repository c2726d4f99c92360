// The selector grammar on low-level trees as the translator builds them:
// what the labeller derives for them, and the code that their reduction to
// a statement produces.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/front/cmdline.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "diagnostics/cerror.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

// Variables of the module: in access RAM (x, c, x16), banked (y, ptr), in
// stack slots (s3 at frame offset 3, s2 at 2), a function and labels.
symbol_t* x() { static symbol_t* s = variable("x", true); return s; }
// The symbols are function-local statics: a symbol is made at the first call and the same pointer
// comes back afterwards. Two mentions of c in one tree, or in two trees, thus name the same
// variable.
symbol_t* c() { static symbol_t* s = variable("c", true); return s; }
symbol_t* x16() { static symbol_t* s = variable("x16", true); return s; }
symbol_t* y() { static symbol_t* s = variable("y", false); return s; }
symbol_t* ptr() { static symbol_t* s = variable("ptr", false); return s; }
symbol_t* s3() { static symbol_t* s = stack_variable("s3", 3); return s; }
symbol_t* s2() { static symbol_t* s = stack_variable("s2", 2); return s; }
symbol_t* fn() { static symbol_t* s = label("f"); return s; }

// The node kind gives the width and the last argument the C type; the two have to agree.
pcodell_t* c8(uint32_t v) { return constant(I_CNST8, v, CT_UNSIGNED_CHAR); }
pcodell_t* c16(uint32_t v) { return constant(I_CNST16, v, CT_UNSIGNED_INT); }
pcodell_t* byte_at(symbol_t* v) { return node(I_IND8RAM8, id(I_IDRAM8, v)); }
pcodell_t* banked_byte(symbol_t* v) { return node(I_IND8RAM16, id(I_IDRAM16, v)); }
pcodell_t* test_of(symbol_t* v) { return node(I_TST8, banked_byte(v)); }
// Fills in the jump target and returns the same node, so that a branch, a jump or a return can be
// written as one expression in the tables.
pcodell_t* with_label(pcodell_t* p, symbol_t* l) {
  p->data.jmp.label = l;
  return p;
}

// One row of a table. The tree is kept as a function and not as a node, because each test builds
// its own tree and frees it at the end.
struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  Lines code;
};

class Reduce : public ::testing::TestWithParam<Case> {};

TEST_P(Reduce, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  // The listing is made and compared while the tree still exists; the tree is freed last.
  EXPECT_EQ(text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

// In the expected text the last operand of a file instruction is the access bit: 0 needs no bank
// selection, 1 goes with a preceding MOVLB. Constants are split low byte first, so 0x1234 gives 52
// (0x34) and then 18 (0x12). Bytes 0x00 and 0xFF become CLRF and SETF and need no W. In the
// widening case the high byte is cleared first, and SETF is skipped when bit 7 of the low byte is
// clear.
const Case kStores[] = {
    {"a zero byte into access RAM is one CLRF",
     [] { return node(I_MOV8, byte_at(x()), c8(0)); }, {"clrf x, 0"}},
    {"all ones into banked RAM selects the bank first",
     [] { return node(I_MOV8, banked_byte(y()), c8(0xff)); }, {"movlb high( y )", "setf y, 1"}},
    {"zero into a stack slot uses the indexed form",
     [] { return node(I_MOV8, node(I_IND8RAM16, id(I_IDSTK, s3())), c8(0)); }, {"clrf 3, 0"}},
    {"another byte goes through W",
     [] { return node(I_MOV8, byte_at(x()), c8(0x12)); }, {"movlw 18", "movwf x, 0"}},
    {"a byte copied between variables is one MOVFF",
     [] { return node(I_MOV8, banked_byte(y()), byte_at(x())); }, {"movff x -> y"}},
    {"a 16-bit constant with a zero high byte loads W once",
     [] { return node(I_MOV16, node(I_IND16RAM8, id(I_IDRAM8, x16())), c16(0x12)); },
     {"movlw 18", "movwf x16, 0", "clrf x16 + 1, 0"}},
    {"a 16-bit constant into stack slots byte by byte",
     [] { return node(I_MOV16, node(I_IND16RAM16, id(I_IDSTK, s2())), c16(0x1234)); },
     {"movlw 52", "movwf 2, 0", "movlw 18", "movwf 3, 0"}},
    {"a 16-bit constant of 0x00FF into stack slots",
     [] { return node(I_MOV16, node(I_IND16RAM16, id(I_IDSTK, s2())), c16(0x00ff)); },
     {"setf 2, 0", "clrf 3, 0"}},
    {"a signed byte widened straight into the destination",
     [] { return node(I_MOV16, node(I_IND16RAM8, id(I_IDRAM8, x16())), node(I_C8TO16S, byte_at(c()))); },
     {"movf c, 0, 0", "movwf x16, 0", "clrf x16 + 1, 0", "BTFBC x16+0,7 2", "setf x16 + 1, 0"}},
    {"a byte read through a pointer variable",
     [] { return node(I_MOV8, byte_at(x()), node(I_IND8RAM16, node(I_IND16RAM16, id(I_IDRAM16, ptr())))); },
     {"movff ptr -> FSR0L", "movff ptr + 1 -> FSR0L + 1", "movf INDF0, 0, 0", "movwf x, 0"}},
    {"a pointer read through FSR0 into FSR0 keeps its low byte in W until its high byte is read",
     [] {
       // Two indirections: ptr holds the address of a second pointer, and that one points at the
       // byte. FSR0 is both the register being read through and the one being loaded, so writing
       // FSR0L early would spoil the address of the high byte. Hence the low byte waits in W.
       pcodell_t* pointer = node(I_IND16RAM16, node(I_IND16RAM16, id(I_IDRAM16, ptr())));
       return node(I_MOV8, byte_at(x()), node(I_IND8RAM16, pointer));
     },
     {"movff ptr -> FSR0L", "movff ptr + 1 -> FSR0L + 1", "movf POSTINC0, 0, 0", "movff INDF0 -> FSR0L + 1",
      "movwf FSR0L, 0", "movf INDF0, 0, 0", "movwf x, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Stores, Reduce, ::testing::ValuesIn(kStores));

symbol_t* y16() { static symbol_t* s = variable("y16", false); return s; }
symbol_t* s5() { static symbol_t* s = stack_variable("s5", 5); return s; }

// Expected numbers come from the offsets and sizes in the trees. The slot s5 gives ADDLW 5. The
// returned constant 0x12ff0078 is written from its low byte up: 0x78 is 120, then CLRF for 0x00,
// SETF for 0xff, and 18 for 0x12.
const Case kAddresses[] = {
    {"an address plus a constant is a relocatable constant stored in place",
     [] {
       // The sum is folded into the symbol reference: low and high byte of x + 3 are loaded as
       // literals, and no addition is executed. The operator must be set in the node, as node
       // itself is told just the kind and the kids.
       pcodell_t* sum = node(I_cop16, id(I_IDRAM8, x()), c16(3));
       sum->data.expr.cop = B_ADD;
       return node(I_MOV16, node(I_IND16RAM16, id(I_IDRAM16, y16())), sum);
     },
     {"movlb high( y16 )", "movlw x + 3", "movwf y16, 1", "movlw high( x + 3 )", "movwf y16 + 1, 1"}},
    {"the address of a stack slot is the frame pointer plus its offset",
     [] { return node(I_MOV16, node(I_IND16RAM8, id(I_IDRAM8, x16())), id(I_IDSTK, s5())); },
     {"movf FSR2L, 0, 0", "addlw 5", "movwf x16, 0", "movff FSR2L + 1 -> x16 + 1"}},
    {"a member of a stack structure is a stack slot",
     [] {
       // Offsets add up at compile time: the structure lies at frame offset 2 and the member 3
       // bytes into it, so the byte is read from slot 5 with one MOVSF.
       pcodell_t* member = node(I_MEMBERRAM16, node(I_INDXRAM16, id(I_IDSTK, s2())));
       member->left->data.expr.size = 6;
       member->data.expr.member.offset = 3;
       return node(I_MOV8, byte_at(x()), node(I_IND8RAM16, member));
     },
     {"movsf 5 -> x"}},
    {"a discarded aggregate result reserves its bytes beyond the arguments and pops them",
     [] {
       // The argument list is a chain that ends in I_NOP, here with one 4-byte argument in front
       // of it.
       pcodell_t* call = node(I_CALLX, id(I_IDROM24, fn()),
                              node(I_ARG32, node(I_NOP), constant(I_CNST32, 0, CT_UNSIGNED_LONG)));
       // The result needs 10 bytes and the arguments cover 4 of them, so 10 - 4 = 6 bytes are
       // reserved before the pushes. After the call the whole block of 10 is dropped.
       call->data.call.arg_size = 4;
       call->size = 10;
       return call;
     },
     {"addfsr 1, 6", "clrf POSTINC1, 0", "clrf POSTINC1, 0", "clrf POSTINC1, 0", "clrf POSTINC1, 0",
      "call f, 0 -> f", "subfsr 1, 10"}},
    {"a 16-bit call result is moved out of PROD into its destination",
     [] {
       return node(I_MOV16, node(I_IND16RAM16, id(I_IDRAM16, y16())),
                   node(I_CALL16, id(I_IDROM24, fn()), node(I_NOP)));
     },
     {"call f, 0 -> f", "movff PRODL -> y16", "movff PRODL + 1 -> y16 + 1"}},
    {"a 4-byte constant returned through __RETVAL0",
     [] { return with_label(node(I_RET32, constant(I_CNST32, 0x12ff0078, CT_UNSIGNED_LONG)), label("exit")); },
     {"movlb high( __RETVAL0 )", "movlw 120", "movwf __RETVAL0, 1", "clrf __RETVAL0 + 1, 1",
      "setf __RETVAL0 + 2, 1", "movlw 18", "movwf __RETVAL0 + 3, 1", "BRA ->exit"}},
};
INSTANTIATE_TEST_SUITE_P(Addresses, Reduce, ::testing::ValuesIn(kAddresses));

// The label of an I_IF is where control goes when the condition holds. In a && b a zero first
// operand leaves for the local label behind the test, and a nonzero second one jumps to X. Under a
// logical not either zero operand already decides the result, so both branches become BZ to X. For
// the 16-bit constants, 0xff00 needs no W, as its bytes are CLRF and SETF.
const Case kControl[] = {
    {"a test of a banked byte branches on Z",
     [] { return with_label(node(I_IF, test_of(y())), label("target")); },
     {"movlb high( y )", "movf y, 0, 1", "BNZ ->target"}},
    {"a logical and jumps to its false label from the first operand",
     [] { return with_label(node(I_IF, node(I_LAND, test_of(y()), test_of(ptr()))), label("X")); },
     {"movlb high( y )", "movf y, 0, 1", "BZ ->L1", "label L2", "movlb high( ptr )", "movf ptr, 0, 1",
      "BNZ ->X", "label L1"}},
    {"a logical not exchanges the labels and the sense",
     [] { return with_label(node(I_IF, node(I_LNOT, node(I_LAND, test_of(y()), test_of(ptr())))), label("X")); },
     {"movlb high( y )", "movf y, 0, 1", "BZ ->X", "label L1", "movlb high( ptr )", "movf ptr, 0, 1",
      "BZ ->X", "label L2"}},
    {"a jump", [] { return with_label(node(I_JMP), label("loop")); }, {"BRA ->loop"}},
    {"a void conditional branches around its first statement",
     [] {
       // Both labels are made once and shared: the label nodes define them, while the I_COND and
       // I_CONDSEP nodes refer to them. Separate symbols of the same name would leave the branches
       // without their targets.
       symbol_t* else_label = label("else");
       symbol_t* end_label = label("end");
       pcodell_t* else_node = node(I_LABEL);
       else_node->data.label.sym = else_label;
       pcodell_t* end_node = node(I_LABEL);
       end_node->data.label.sym = end_label;
       // The left kid is the statement for a true condition, the right one the else label followed
       // by the other statement. The branch to the end label falls between the two.
       pcodell_t* sep = node(I_CONDSEP, node(I_MOV8, byte_at(x()), c8(0)),
                             node(I_RIGHT, else_node, node(I_MOV8, byte_at(x()), c8(0xff))));
       sep->data.cond.else_label = else_label;
       sep->data.cond.end_label = end_label;
       // A zero test leaves for the else label, and the end label closes the whole construct as
       // the right kid of I_LEFT.
       pcodell_t* cond = node(I_COND, test_of(y()), node(I_LEFT, sep, end_node));
       cond->data.cond.else_label = else_label;
       cond->data.cond.end_label = end_label;
       return cond;
     },
     {"movlb high( y )", "movf y, 0, 1", "BZ ->else", "clrf x, 0", "BRA ->end", "label else", "setf x, 0",
      "label end"}},
    {"a 16-bit constant returned byte by byte into PROD",
     [] { return with_label(node(I_RET16, c16(0xff00)), label("exit")); },
     {"clrf PRODL, 0", "setf PRODL + 1, 0", "BRA ->exit"}},
    {"a 16-bit constant with a zero high byte is cheaper through W",
     [] { return with_label(node(I_RET16, c16(0x0012)), label("exit")); },
     {"movlw 18", "movwf PRODL, 0", "clrf PRODL + 1, 0", "BRA ->exit"}},
    {"a call with a zero byte argument pushes it and pops the block",
     [] {
       // One pushed byte gives arg_size 1, and the same number returns as the operand of the
       // SUBFSR behind the call.
       pcodell_t* call = node(I_CALL, id(I_IDROM24, fn()), node(I_ARG8, node(I_NOP), c8(0)));
       call->data.call.arg_size = 1;
       return call;
     },
     {"clrf POSTINC1, 0", "call f, 0 -> f", "subfsr 1, 1"}},
};
INSTANTIATE_TEST_SUITE_P(Control, Reduce, ::testing::ValuesIn(kControl));

// A bit field of the structure variable `st` (1 byte): width w at bit b.
symbol_t* st_near() { static symbol_t* s = variable("sn", true); return s; }
symbol_t* st_far() { static symbol_t* s = variable("sf", false); return s; }
// Builds the containing byte, the bit-field node over it and an indirection on top. The near and
// the far form must use matching node kinds at all three levels. The bit number is that of the
// field's lowest bit.
pcodell_t* field(bool near, int bit, int width, bool is_signed) {
  pcodell_t* member = near ? node(I_BITFRAM8, byte_at(st_near())) : node(I_BITFRAM16, banked_byte(st_far()));
  member->data.expr.member.bit_offset = bit;
  member->data.expr.member.bit_size = width;
  member->data.expr.member.is_signed = is_signed ? 1 : 0;
  return node(near ? I_IND8RAM8 : I_IND8RAM16, member);
}

// Three bits from bit 2 up give the mask 0x1C, which is 28, and its complement 0xE3, which is 227.
// The constant 0xff shifted and masked is 28 again. BZ 2 passes over one instruction: when the
// tested bit is clear, W is already 0 and MOVLW 1 is left out. In the copy from bit 6 to bit 1 the
// destination is cleared before the source is tested, which works because the two bits differ.
const Case kBitfields[] = {
    {"a literal into a banked field is written bit by bit",
     [] { return node(I_MOV8, field(false, 2, 3, true), c8(0xff)); },
     {"movlb high( sf )", "bsf sf, 2, 1", "bsf sf, 3, 1", "bsf sf, 4, 1"}},
    {"a constant into an access-RAM field is merged into its byte",
     [] { return node(I_MOV8, field(true, 2, 3, true), c8(0xff)); },
     {"movlw 227", "andwf sn, 0, 0", "iorlw 28", "movwf sn, 0"}},
    {"a one-bit field at bit 0 reads as 0 or 1 without a branch",
     [] { return node(I_MOV8, byte_at(x()), field(true, 0, 1, false)); },
     {"movf sn, 0, 0", "andlw 1", "movwf x, 0"}},
    {"a one-bit field elsewhere reads as 0 or 1 through a branch",
     [] { return node(I_MOV8, byte_at(x()), field(true, 3, 1, false)); },
     {"movf sn, 0, 0", "andlw 8", "BZ 2", "movlw 1", "movwf x, 0"}},
    {"a one-bit field assigned to itself emits nothing",
     [] { return node(I_MOV8, field(true, 5, 1, false), field(true, 5, 1, false)); }, {}},
    {"a one-bit field copied to another bit is cleared, tested and set",
     [] { return node(I_MOV8, field(true, 1, 1, false), field(true, 6, 1, false)); },
     {"bcf sn, 1, 0", "movf sn, 0, 0", "andlw 64", "BZ 2", "bsf sn, 1, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Bitfields, Reduce, ::testing::ValuesIn(kBitfields));

TEST(Switch, EachCaseIsTheDifferenceToThePreviousOne) {
  switch_record sw{};
  // The nodes are linked from the back, so the list that the switch sees starts with 2 and goes on
  // with 1 and 0.
  case_node c0{0, label("c0"), nullptr};
  case_node c1{1, label("c1"), &c0};
  case_node c2{2, label("c2"), &c1};
  sw.cases = &c2;
  sw.exit_label = label("out");
  pcodell_t* tree = node(I_SWITCH8, byte_at(c()));
  tree->data.sw.cases = &sw;
  // W is not reloaded between the cases. After XORLW 2 it holds value ^ 2, so the next constant is
  // 2 ^ 1 = 3 and the one after it 1 ^ 0 = 1. Each result is zero exactly when the value equals
  // that case. The exit label takes what is left.
  EXPECT_EQ(text(reduce(tree)), (Lines{"movf c, 0, 0", "xorlw 2", "BZ ->c2", "xorlw 3", "BZ ->c1", "xorlw 1",
                                       "BZ ->c0", "BRA ->out"}));
  // The record and the case nodes are local variables of the test, so the tree is detached from
  // them before it is freed.
  tree->data.sw.cases = nullptr;
  pcodellFreeTree(tree);
}

// --- labelling ----------------------------------------------------------------

TEST(Label, AConstantIsAGeneralConstantAndFromThereAValueInEveryPlace) {
  pcodell_t* k = c8(7);
  // Labelling records the cheapest rule and its cost per nonterminal in the node and emits no
  // code; rule and cost read that record back.
  genzu::_label(k);
  EXPECT_EQ(rule(k, genzu::icnst_NT), 102);
  EXPECT_EQ(cost(k, genzu::gcnst_NT), 0);
  EXPECT_EQ(cost(k, genzu::wreg_NT), 1);
  EXPECT_EQ(cost(k, genzu::rv16ram16_NT), 4);
  EXPECT_EQ(cost(k, genzu::rv32ram16_NT), 9);
  EXPECT_EQ(cost(k, genzu::stmt_NT), 0);
  EXPECT_EQ(rule(k, genzu::stmt_NT), 99);
  pcodellFreeTree(k);
}

TEST(Label, AValueInWGoesEverywhereByItsCheapestChain) {
  // A call returning a byte yields W at the call's cost, 2.
  pcodell_t* call = node(I_CALL8, id(I_IDROM24, fn()), node(I_NOP));
  genzu::_label(call);
  // The other places add their own step to these 2: one more for an access-RAM byte, two more for
  // a banked one.
  EXPECT_EQ(cost(call, genzu::wreg_NT), 2);
  EXPECT_EQ(cost(call, genzu::rv8ram16_NT), 4);
  EXPECT_EQ(cost(call, genzu::tmp8_NT), 104);
  // Rule 144 replaces the 4 that the chain through rv8ram16 stored.
  EXPECT_EQ(cost(call, genzu::rv8ram8_NT), 3);
  EXPECT_EQ(rule(call, genzu::rv8ram8_NT), 144);
  EXPECT_EQ(rule(call, genzu::stmt_NT), 63);
  pcodellFreeTree(call);
}

TEST(Label, ConditionsThatFailCostThePenalty) {
  struct Row {
    pcodell_t* tree;
    int nt;
    int cost;
  };
  // A rule whose condition fails is still entered, but at 10000, so it loses against any ordinary
  // derivation. The value 0x00ff has a zero high byte and passes, 0x0100 does not; frame offset 3
  // passes and -1 does not.
  Row rows[] = {
      {c16(0x00ff), genzu::wregZE_NT, 1},
      {c16(0x0100), genzu::wregZE_NT, 10000},
      {id(I_IDSTK, s3()), genzu::pstk_i_NT, 0},
      {id(I_IDSTK, stack_variable("neg", -1)), genzu::pstk_i_NT, 10000},
  };
  for (Row& r : rows) {
    genzu::_label(r.tree);
    EXPECT_EQ(cost(r.tree, r.nt), r.cost);
    pcodellFreeTree(r.tree);
  }
}

TEST(Label, ASwitchOnAValueThroughFsr0IsCheapOnlyForOneCase) {
  case_node second{2, label("two"), nullptr};
  case_node first{1, label("one"), &second};
  switch_record sw{};
  sw.exit_label = label("out");
  // Starting at second gives a list of one case, starting at first a list of two. The tree is the
  // same otherwise, so the rule chosen depends on the length of the list alone.
  for (case_node* cases : {&second, &first}) {
    sw.cases = cases;
    pcodell_t* tree = node(I_SWITCH16, node(I_IND16RAM16, node(I_IND16RAM16, id(I_IDRAM16, ptr()))));
    tree->data.sw.cases = &sw;
    genzu::_label(tree);
    EXPECT_EQ(rule(tree, genzu::stmt_NT), cases == &second ? 4074 : 4073);
    tree->data.sw.cases = nullptr;
    pcodellFreeTree(tree);
  }
}

TEST(Label, NonterminalsThatNoRuleDerivesStayUnderivable) {
  pcodell_t* ret = node(I_RET);
  pcodell_t* k = c8(1);
  genzu::_label(ret);
  genzu::_label(k);
  // Rule number 0 stands for no derivation: nothing turns a bare I_RET node into a statement.
  EXPECT_EQ(rule(ret, genzu::stmt_NT), 0);
  for (int nt : {genzu::dontcare8_NT, genzu::retprodl_NT, genzu::bitfrom16_NT, genzu::s32ram8_NT})
    EXPECT_EQ(cost(k, nt), BRG_NOT_DERIVABLE) << genzu::_ntname[nt];
  pcodellFreeTree(ret);
  pcodellFreeTree(k);
}

// A death test matches its pattern against the standard error of the child process, and the
// messages checked here go to standard output. The redirection happens within the child, so the
// test program itself keeps its output.
void to_stderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

TEST(Label, OperatorsWithoutLabellerEndTheRunWithTheirName) {
  // The operator without a labeller sits below a valid I_MOV8, so the labeller has to descend to
  // the right kid to meet it. The exits happen in child processes, which is why the tree can still
  // be freed here afterwards.
  pcodell_t* tree = node(I_MOV8, byte_at(x()), node(I_GOTO));
  EXPECT_EXIT((to_stderr(), genzu::_label(tree)), ::testing::ExitedWithCode(1), "^Bad terminal I_GOTO\n$");
  EXPECT_EXIT((to_stderr(), genzu::_rule(nullptr, 135)), ::testing::ExitedWithCode(1),
              "^Bad goal nonterminal 135\n\n$");
  pcodellFreeTree(tree);
}

// --- reduction ----------------------------------------------------------------

TEST(Reduction, ATreeWithoutDerivationIsDumpedAndReported) {
  pcodell_t* ret = node(I_RET, nullptr, nullptr, 7);
  ::testing::internal::CaptureStdout();
  // The failure arrives as an exception, so the captured output has to be fetched after it was
  // caught. The dump of the tree and the message are both expected there.
  EXPECT_THROW(reduce(ret), RunAbandoned);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("I_RET"), std::string::npos) << out;
  EXPECT_NE(out.find("unable to reduce tree:"), std::string::npos) << out;
  pcodellFreeTree(ret);
  // This test raised an error on purpose; the error state is reset before other tests run.
  error_reset();
}

TEST(Reduction, TheTraceShowsLineRuleAndText) {
  pcodell_t* jmp = with_label(node(I_JMP, nullptr, nullptr, 12), label("l"));
  // The flag is global and has to go back to 0, or later reductions would print their traces too.
  debug_code_gen_flag = 1;
  ::testing::internal::CaptureStdout();
  reduce(jmp);
  std::string out = ::testing::internal::GetCapturedStdout();
  debug_code_gen_flag = 0;
  EXPECT_EQ(out, "  12: < 1475>    stmt: I_JMP\n");
  pcodellFreeTree(jmp);
}

TEST(Reduction, EveryNodeCarriesTheInnermostRuleThatMadeIt) {
  pcodell_t* tree = node(I_MOV16, node(I_IND16RAM8, id(I_IDRAM8, x16())), node(I_C8TO16S, byte_at(c())));
  ocode* code = reduce(tree);
  ASSERT_NE(code, nullptr);
  // This is the tree of the widening case in the table of stores, so the list begins with MOVF,
  // MOVWF and the CLRF of the high byte. Just that CLRF belongs to the widening rule 447; the two
  // moves keep the numbers of the rules nested within it.
  EXPECT_EQ(code->rule, 121);        // MOVF c,W: the load into W
  EXPECT_EQ(code->next->rule, 144);  // MOVWF x16: W into the destination
  EXPECT_EQ(code->next->next->rule, 447);
  pcodellFreeTree(tree);
}

}  // namespace
