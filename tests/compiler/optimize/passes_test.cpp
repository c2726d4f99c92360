// The optimizer over output-code lists built as the code generator builds
// them: branch resolution and its reach limits, call shortening, label
// clean-up, and the per-function passes each on a small case where it must
// and must not change the code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/codegen/olayer.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/section.h"
#include "compiler/front/symtbl.h"
#include "compiler/optimize/optzu.h"
#include "cg_sim.h"
#include "opt_support.h"

using opttest::List;

namespace {

class Optimizer : public ::testing::Test {
 protected:
  void SetUp() override {
    opttest::module();
    opttest::all_switches(1);
  }
  void TearDown() override { opttest::all_switches(1); }
  // Only the optimizer's global switch and the one pass.
  static void only(int& pass) {
    opttest::all_switches(0);
    global_optimize_flag = 1;
    pass = 1;
  }
};

// A function whose body is `body` followed by RETURN 0.
ocode* one_function(symbol_t* f, List& body) {
  List l;
  l.bfunct(f);
  l.add(body.head());
  l.i(izu_RETURN(0));
  l.efunct(f);
  return l.head();
}

// The code of function `name` (returning `return_size` bytes) with `body`
// after optimizing.
std::string optimized(const char* name, int return_size, const std::vector<inst*>& instructions) {
  symbol_t* f = opttest::function(name, return_size);
  List body;
  for (inst* i : instructions) body.i(i);
  return opttest::code(opttest::optimize(one_function(f, body)));
}

TEST_F(Optimizer, UnconditionalBranchReach) {
  opttest::all_switches(0);
  struct Case {
    int words_between;
    std::string head;
  } cases[] = {{1018, "bra 1018"}, {1019, "goto __tmplbl"}};
  for (const Case& c : cases) {
    symbol_t* f = opttest::function("reach");
    symbol_t* l = opttest::label();
    List body;
    body.add(objBranchSymbol(l, 1, "t.c"));
    for (int k = 0; k < c.words_between; ++k) body.i(izu_NOP());
    body.label(l);
    const std::string out = opttest::code(opttest::optimize(one_function(f, body)));
    EXPECT_EQ(out.rfind(c.head, 0), 0u) << c.words_between << ": " << out.substr(0, 40);
    EXPECT_EQ(out.size() - out.rfind("nop; return 0"), std::string("nop; return 0").size());
  }
}

TEST_F(Optimizer, ConditionalBranchReach) {
  opttest::all_switches(0);
  struct Case {
    int words_between;
    std::string head;
  } cases[] = {
      {118, "bz 118; nop"},            // 119 words away: the short form
      {119, "bnz 1; bra 119; nop"},    // just beyond: inverted over a BRA
      {1018, "bnz 1; bra 1018; nop"},  // still within the BRA's reach
      {1019, "bnz 2; goto __tmplbl"},  // beyond it: inverted over a GOTO
  };
  for (const Case& c : cases) {
    symbol_t* f = opttest::function("cond");
    symbol_t* l = opttest::label();
    List body;
    body.add(objBZSymbol(l, 1, "t.c"));
    for (int k = 0; k < c.words_between; ++k) body.i(izu_NOP());
    body.label(l);
    const std::string out = opttest::code(opttest::optimize(one_function(f, body)));
    EXPECT_EQ(out.rfind(c.head, 0), 0u) << c.words_between << ": " << out.substr(0, 60);
  }
}

TEST_F(Optimizer, BitTestsBecomeSkips) {
  opttest::all_switches(0);
  symbol_t* x = opttest::variable("bits", true);
  struct Case {
    bool when_set;
    int words_over;
    std::string expect;
  } cases[] = {
      // Over exactly one instruction: the skip of the same sense.
      {true, 1, "btfss bits, 3, 0; nop; return 0"},
      {false, 1, "btfsc bits, 3, 0; nop; return 0"},
      // Over more: the opposite skip passes over a BRA.
      {true, 2, "btfsc bits, 3, 0; bra 2; nop; nop; return 0"},
      {false, 2, "btfss bits, 3, 0; bra 2; nop; nop; return 0"},
  };
  for (const Case& c : cases) {
    symbol_t* f = opttest::function("skip");
    List body;
    body.add(c.when_set ? objBTFBSLiteral(x, 0, 0, 3, c.words_over + 1, 1, "t.c")
                        : objBTFBCLiteral(x, 0, 0, 3, c.words_over + 1, 1, "t.c"));
    for (int k = 0; k < c.words_over; ++k) body.i(izu_NOP());
    EXPECT_EQ(opttest::code(opttest::optimize(one_function(f, body))), c.expect)
        << c.when_set << " over " << c.words_over;
  }
}

// Every conditional branch, resolved to each of its forms (short, inverted
// over a BRA, inverted over a GOTO), runs on the core model: the
// instruction the branch passes over runs exactly when the condition fails.
TEST_F(Optimizer, ResolvedConditionalBranchesRunAsTheyRead) {
  opttest::all_switches(0);
  symbol_t* bits = opttest::variable("tested", true);
  symbol_t* out = opttest::variable("passed_over", true);
  struct Kind {
    int type;
    uint8_t status_when_taken, status_when_not;  // Z 4, C 1, N 16, OV 8
  } kinds[] = {
      {OC_BZ, 4, 0},  {OC_BNZ, 0, 4},  {OC_BC, 1, 0},   {OC_BNC, 0, 1},    {OC_BN, 16, 0},
      {OC_BNN, 0, 16}, {OC_BOV, 8, 0}, {OC_BNOV, 0, 8}, {OC_BTFBS, 0, 0}, {OC_BTFBC, 0, 0},
  };
  const int gaps[] = {1, 2, 150, 1100};  // words between the branch and its target
  for (const Kind& k : kinds) {
    for (int gap : gaps) {
      for (bool taken : {false, true}) {
        symbol_t* f = opttest::function("cond_run");
        symbol_t* l = opttest::label();
        List body;
        body.i(izu_CLRF(out, 0));
        body.i(izu_MOVLW(taken ? k.status_when_taken : k.status_when_not));
        body.i(izu_MOVWF(STATUSsym, 0));
        switch (k.type) {
          case OC_BTFBS: body.add(objBTFBSSymbol(bits, 0, 0, 5, l, 1, "t.c")); break;
          case OC_BTFBC: body.add(objBTFBCSymbol(bits, 0, 0, 5, l, 1, "t.c")); break;
          default: {
            ocode* b = objBZSymbol(l, 1, "t.c");
            b->type = k.type;
            body.add(b);
          }
        }
        body.i(izu_SETF(out, 0));
        for (int n = 1; n < gap; ++n) body.i(izu_NOP());
        body.label(l);
        const ocode* code = opttest::optimize(one_function(f, body));
        cgtest::Machine m;
        const bool bit_set = (k.type == OC_BTFBS) == taken;
        m.set(bits, 0, 1, bit_set ? 0x20 : 0xDF);  // only bit 5 differs
        m.set(out, 0, 1, 0x55);
        m.run(code);
        EXPECT_EQ(m.get(out, 0, 1), taken ? 0u : 0xFFu)
            << "kind " << k.type << " over " << gap << (taken ? " taken: " : " not taken: ")
            << opttest::code(code).substr(0, 60);
      }
    }
  }
}

TEST_F(Optimizer, CallsInTheSameSectionBecomeRelative) {
  opttest::all_switches(0);
  symbol_t* callee = opttest::function("callee");
  symbol_t* other = opttest::function("other_scn", 0, ".code_other");
  symbol_t* external = opttest::variable("ext_f");
  symbol_t* caller = opttest::function("caller");
  List l;
  l.bfunct(callee).i(izu_RETURN(0)).efunct(callee);
  l.bfunct(caller);
  l.i(izu_CALL(callee, 0, 0)).i(izu_CALL2(callee, 0));
  l.i(izu_CALL(other, 0, 0)).i(izu_CALL2(other, 0));
  l.i(izu_CALL(external, 0, 0)).i(izu_CALL2(external, 0));
  inst* in_asm = izu_CALL(callee, 0, 0);
  in_asm->is_inline_asm = 1;
  l.i(in_asm).i(izu_CALL2(callee, 0));
  l.i(izu_RETURN(0)).efunct(caller);
  const std::string out = opttest::code(opttest::optimize(l.head()));
  EXPECT_NE(out.find("return 0; rcall callee; call other_scn, 0; word2 other_scn"), std::string::npos) << out;
  EXPECT_NE(out.find("call ext_f, 0"), std::string::npos) << out;
  // The call written in an assembly block stays a call.
  EXPECT_NE(out.find("call callee, 0"), std::string::npos) << out;
}

// A branch too far while the calls it passes over take two words reaches
// once they become one-word relative calls, in a later round of the
// resolution; a branch past even that reach stays long.
TEST_F(Optimizer, BranchesReachOnceTheCallsBetweenShrink) {
  opttest::all_switches(0);
  struct Case {
    int calls;
    std::string branch;
    bool all_relative;  // every call reaches the callee
  } cases[] = {{600, "bra 600; rcall callee", true}, {1100, "goto __tmplbl", false}};
  for (const Case& c : cases) {
    symbol_t* callee = opttest::function("callee");
    symbol_t* caller = opttest::function("caller");
    symbol_t* over = opttest::label();
    List l;
    l.bfunct(callee).i(izu_RETURN(0)).efunct(callee);
    l.bfunct(caller);
    l.add(objBranchSymbol(over, 1, "t.c"));
    for (int k = 0; k < c.calls; ++k) l.i(izu_CALL(callee, 0, 0)).i(izu_CALL2(callee, 0));
    l.label(over);
    l.i(izu_RETURN(0)).efunct(caller);
    const std::string out = opttest::code(opttest::optimize(l.head()));
    EXPECT_NE(out.find("return 0; " + c.branch), std::string::npos) << c.calls << ": " << out.substr(0, 80);
    EXPECT_EQ(out.find("word2 callee") == std::string::npos, c.all_relative) << c.calls;
  }
}

TEST_F(Optimizer, LiteralBranchesAndLabels) {
  opttest::all_switches(0);
  symbol_t* f = opttest::function("lits");
  List body;
  body.add(objBZLiteral(2, 1, "t.c"));  // skips exactly the next instruction
  body.i(izu_NOP());
  body.i(izu_BRA(-1));  // a branch instruction to itself from code generation
  inst* loop = izu_BRA(-1);
  loop->is_inline_asm = 1;
  body.i(loop);
  body.label(opttest::label());  // nothing refers to it
  EXPECT_EQ(opttest::joined(opttest::optimize(one_function(f, body))),
            "bfunct lits; bz 1; nop; bra -1; bra -1; return 0; efunct lits");
}

TEST_F(Optimizer, LongBranchesKeepANamedUsedLabel) {
  opttest::all_switches(0);
  symbol_t* f = opttest::function("far");
  List body;
  body.add(objBranchLiteral(1100, 1, "t.c"));
  for (int k = 0; k < 1100; ++k) body.i(izu_NOP());
  const ocode* out = opttest::optimize(one_function(f, body));
  const ocode* go = out->next;
  ASSERT_EQ(go->type, OC_INST);
  ASSERT_EQ(go->data.inst.ins->opcode, GOTO);
  const symbol_t* target = go->data.inst.ins->operand[0].data.symbol.sym;
  const ocode* label = sym_label_ocode(target);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->label_used_in_relocation, 1);
  EXPECT_EQ(label->data.label.sym, target);
  EXPECT_EQ(go->next->data.inst.ins->opcode, WORD2);
  EXPECT_EQ(go->next->data.inst.ins->operand[0].data.symbol.sym, target);
}

TEST_F(Optimizer, PeepholesOnTheMovesAndTheReturn) {
  symbol_t* near_v = opttest::variable("nv", true);
  symbol_t* far_v = opttest::variable("fv", false);
  struct Case {
    const char* what;
    int return_size;
    std::vector<inst*> body;
    std::string expect;
  };
  Case cases[] = {
      {"MOVFF near to WREG", 1, {izu_MOVFF(near_v, 0), izu_MOVFF2(near_v, 0, WREGsym, 0)}, "movf nv, 0, 0; return 0"},
      {"MOVLW then RETURN 0", 1, {izu_MOVLW(5)}, "retlw 5"},
  };
  for (Case& c : cases) EXPECT_EQ(optimized("peep", c.return_size, c.body), c.expect) << c.what;
  // A far source is left for the bank tracking, which knows no bank here.
  symbol_t* f = opttest::function("peep_far", 1);
  List body;
  body.i(izu_MOVFF(far_v, 0)).i(izu_MOVFF2(far_v, 0, WREGsym, 0));
  EXPECT_EQ(opttest::code(opttest::optimize(one_function(f, body))), "movff fv; word2 WREG; return 0");
}

TEST_F(Optimizer, FastReturnIsNotMerged) {
  symbol_t* f = opttest::function("fast", 1);
  List l;
  l.bfunct(f).i(izu_MOVLW(5)).i(izu_RETURN(1)).efunct(f);
  EXPECT_EQ(opttest::code(opttest::optimize(l.head())), "movlw 5; return 1");
}

TEST_F(Optimizer, RedundantStoresGo) {
  only(do_redundant_store_elimination);
  symbol_t* x = opttest::variable("rx", true);
  symbol_t* y = opttest::variable("ry", true);
  struct Case {
    const char* what;
    std::vector<inst*> body;
    std::string expect;
  };
  Case cases[] = {
      {"constant in W", {izu_MOVLW(5), izu_MOVWF(x, 0), izu_MOVLW(5), izu_MOVWF(y, 0)},
       "movlw 5; movwf rx, 0; movwf ry, 0; return 0"},
      {"store of W twice", {izu_MOVLW(7), izu_MOVWF(x, 0), izu_MOVWF(x, 0)}, "movlw 7; movwf rx, 0; return 0"},
      {"write through INDF0 forgets", {izu_MOVLW(5), izu_MOVWF(INDF0sym, 0), izu_MOVLW(5), izu_MOVWF(y, 0)},
       "movlw 5; movwf INDF0, 0; movlw 5; movwf ry, 0; return 0"},
      {"a call forgets", {izu_MOVLW(5), izu_MOVWF(x, 0), izu_CALLW(), izu_MOVLW(5), izu_MOVWF(y, 0)},
       "movlw 5; movwf rx, 0; callw; movlw 5; movwf ry, 0; return 0"},
  };
  for (Case& c : cases) EXPECT_EQ(optimized("rstore", 0, c.body), c.expect) << c.what;
}

TEST_F(Optimizer, CopyPropagationReadsTheSource) {
  only(do_copy_propagation);
  symbol_t* a = opttest::variable("ca", true);
  symbol_t* b = opttest::variable("cb", true);
  symbol_t* banked = opttest::variable("cbank", false);
  symbol_t* x = opttest::variable("cx", false);
  symbol_t* y = opttest::variable("cy", false);
  symbol_t* z = opttest::variable("cz", false);
  struct Case {
    const char* what;
    std::vector<inst*> body;
    std::string expect;
  };
  Case cases[] = {
      {"near source", {izu_opWF(MOVF, a, 0, 0), izu_MOVWF(b, 0), izu_opWF(MOVF, b, 0, 0)},
       "movf ca, 0, 0; movwf cb, 0; movf ca, 0, 0; return 0"},
      {"banked source", {izu_opWF(MOVF, banked, 0, 0), izu_MOVWF(b, 0), izu_opWF(MOVF, b, 0, 0)},
       "movf cbank, 0, 1; movwf cb, 0; movf cb, 0, 0; return 0"},
      {"MOVFF chain whatever the banks",
       {izu_MOVFF(x, 0), izu_MOVFF2(x, 0, y, 0), izu_MOVFF(y, 0), izu_MOVFF2(y, 0, z, 0)},
       "movff cx; word2 cy; movff cx; word2 cz; return 0"},
      {"a call drops every fact", {izu_opWF(MOVF, a, 0, 0), izu_MOVWF(b, 0), izu_CALLW(), izu_opWF(MOVF, b, 0, 0)},
       "movf ca, 0, 0; movwf cb, 0; callw; movf cb, 0, 0; return 0"},
      {"STATUS read leaves no fact about W",
       {izu_opWF(MOVF, STATUSsym, 0, 0), izu_MOVWF(b, 0), izu_opWF(MOVF, b, 0, 0)},
       "movf STATUS, 0, 0; movwf cb, 0; movf cb, 0, 0; return 0"},
  };
  for (Case& c : cases) EXPECT_EQ(optimized("copy", 1, c.body), c.expect) << c.what;
}

TEST_F(Optimizer, DeadCodeGoesAndWhatMattersStays) {
  symbol_t* global = opttest::variable("dglob", true);
  symbol_t* vol = opttest::variable("dvol", true, true);
  symbol_t* tmp = sym_temp_symbol(1);
  tmp->data.var.type->location = RAM_LOC;
  tmp->data.var.type->range = NEAR_RANGE;
  struct Case {
    const char* what;
    int return_size;
    std::vector<inst*> body;
    std::string expect;
  };
  Case cases[] = {
      {"store to a temporary nobody reads", 0, {izu_MOVLW(3), izu_MOVWF(tmp, 0)}, "return 0"},
      {"store to a global", 0, {izu_MOVLW(3), izu_MOVWF(global, 0)}, "movlw 3; movwf dglob, 0; return 0"},
      {"W of a void function", 0, {izu_MOVLW(9), izu_IORLW(1)}, "return 0"},
      {"W of a char function", 1, {izu_MOVLW(9), izu_IORLW(1)}, "movlw 9; iorlw 1; return 0"},
      {"both stores to a volatile", 0, {izu_CLRF(vol, 0), izu_SETF(vol, 0)}, "clrf dvol, 0; setf dvol, 0; return 0"},
      {"flags nobody tests", 0, {izu_opWF(MOVF, global, 0, 1)}, "return 0"},
  };
  for (Case& c : cases) EXPECT_EQ(optimized("dead", c.return_size, c.body), c.expect) << c.what;
}

TEST_F(Optimizer, BankSelectionsThatChangeNothingGo) {
  only(do_banking_optimizations);
  symbol_t* x = opttest::variable("bx", false);
  symbol_t* y = opttest::variable("by", false);
  struct Case {
    const char* what;
    std::vector<inst*> body;
    std::string expect;
  };
  Case cases[] = {
      {"same variable twice", {izu_BANKSEL(x, 0), izu_CLRF(x, 0), izu_BANKSEL(x, 0), izu_SETF(x, 0)},
       "movlb high( bx ); clrf bx, 1; setf bx, 1; return 0"},
      {"another variable", {izu_BANKSEL(x, 0), izu_CLRF(x, 0), izu_BANKSEL(y, 0), izu_SETF(y, 0)},
       "movlb high( bx ); clrf bx, 1; movlb high( by ); setf by, 1; return 0"},
      {"a call between", {izu_BANKSEL(x, 0), izu_CLRF(x, 0), izu_CALLW(), izu_BANKSEL(x, 0), izu_SETF(x, 0)},
       "movlb high( bx ); clrf bx, 1; callw; movlb high( bx ); setf bx, 1; return 0"},
      {"MOVFF to W shortened in the selected bank",
       {izu_BANKSEL(x, 0), izu_MOVFF(x, 0), izu_MOVFF2(x, 0, WREGsym, 0)},
       "movlb high( bx ); movf bx, 0, 1; return 0"},
  };
  for (Case& c : cases) EXPECT_EQ(optimized("banks", 0, c.body), c.expect) << c.what;
}

// The bank tracking over paths that meet: code in which two banked
// variables take turns, with branches and a loop between the selections,
// computes the same on the banked core model before and after the whole
// optimizer (every pass on).
TEST_F(Optimizer, BankTrackingKeepsWhatThePathsNeed) {
  symbol_t* a = opttest::variable("tba", false);
  symbol_t* b = opttest::variable("tbb", false);
  symbol_t* n = opttest::variable("tbn", true);
  struct Case {
    const char* what;
    std::function<void(List&)> body;
  };
  const Case cases[] = {
      {"a path that selected another bank meets one that did not",
       [&](List& l) {
         symbol_t* join = opttest::label();
         l.i(izu_BANKSEL(a, 0)).i(izu_opWF(MOVF, a, 0, 1));
         l.add(objBZSymbol(join, 1, "t.c"));
         l.i(izu_BANKSEL(b, 0)).i(izu_opWF(INCF, b, 0, 1));
         l.label(join);
         l.i(izu_BANKSEL(a, 0)).i(izu_opWF(INCF, a, 0, 1));
         l.i(izu_BANKSEL(a, 0)).i(izu_opWF(INCF, a, 0, 1));
         l.i(izu_BANKSEL(b, 0)).i(izu_opWF(INCF, b, 0, 1));
       }},
      {"a loop whose body ends in the other bank",
       [&](List& l) {
         symbol_t* top = opttest::label();
         l.i(izu_MOVLW(3)).i(izu_MOVWF(n, 0));
         l.label(top);
         l.i(izu_BANKSEL(a, 0)).i(izu_opWF(INCF, a, 0, 1));
         l.i(izu_BANKSEL(b, 0)).i(izu_opWF(DECF, b, 0, 1));
         l.i(izu_opWF(DECF, n, 0, 1));
         l.add(objBNZSymbol(top, 1, "t.c"));
         l.i(izu_BANKSEL(a, 0)).i(izu_opWF(MOVF, a, 0, 0)).i(izu_BANKSEL(b, 0)).i(izu_opWF(ADDWF, b, 0, 1));
       }},
      {"a bit test that skips a selection",
       [&](List& l) {
         symbol_t* over = opttest::label();
         l.i(izu_BANKSEL(b, 0)).i(izu_opWF(INCF, b, 0, 1));
         l.add(objBTFBCSymbol(n, 0, 0, 0, over, 1, "t.c"));
         l.i(izu_BANKSEL(a, 0)).i(izu_opWF(INCF, a, 0, 1));
         l.label(over);
         l.i(izu_BANKSEL(b, 0)).i(izu_opWF(INCF, b, 0, 1));
       }},
  };
  for (const Case& c : cases) {
    for (uint32_t start : {0u, 5u}) {
      uint32_t results[2][2];
      for (int optimize : {0, 1}) {
        opttest::all_switches(optimize);
        symbol_t* f = opttest::function("banks_run");
        List body;
        c.body(body);
        const ocode* code = opttest::optimize(one_function(f, body));
        cgtest::Machine m;
        m.set(a, 0, 1, start);
        m.set(b, 0, 1, 0x40);
        m.set(n, 0, 1, start);
        m.run(code);
        results[optimize][0] = m.get(a, 0, 1);
        results[optimize][1] = m.get(b, 0, 1);
        if (optimize) {
          EXPECT_EQ(results[1][0], results[0][0]) << c.what << ", start " << start << ": " << opttest::code(code);
          EXPECT_EQ(results[1][1], results[0][1]) << c.what << ", start " << start << ": " << opttest::code(code);
        }
      }
    }
  }
  opttest::all_switches(1);
}

TEST_F(Optimizer, VariablesPlacedInOneSectionShareTheBank) {
  only(do_banking_optimizations);
  symbol_t* x = opttest::variable("vlx", false);
  symbol_t* y = opttest::variable("vly", false);
  symbol_t* z = opttest::variable("vlz", false);
  for (symbol_t* v : {x, y, z}) sym_declare_symbol(v, 1, 1, "t.c");
  opt_varlocate_section("vlx", "shared_scn");
  opt_varlocate_section("vly", "shared_scn");
  opt_varlocate_bank("vlz", 3);
  symbol_t* f = opttest::function("placed");
  List body;
  body.i(izu_BANKSEL(x, 0)).i(izu_CLRF(x, 0)).i(izu_BANKSEL(y, 0)).i(izu_SETF(y, 0));
  body.i(izu_BANKSEL(z, 0)).i(izu_CLRF(z, 0)).i(izu_MOVLB(3)).i(izu_SETF(z, 0));
  EXPECT_EQ(opttest::code(opttest::optimize(one_function(f, body))),
            "movlb high( vlx ); clrf vlx, 1; setf vly, 1; movlb high( vlz ); clrf vlz, 1; setf vlz, 1; return 0");
  EXPECT_TRUE(y->loc_flags & LOC_SECTION_VALID);
  EXPECT_STREQ(y->loc_section, "shared_scn");
  EXPECT_TRUE(z->loc_flags & LOC_BANK_VALID);
  EXPECT_EQ(z->loc_bank, 3);
}

TEST_F(Optimizer, KnownWValues) {
  only(do_wreg_tracking);
  symbol_t* x = opttest::variable("wx", true);
  struct Case {
    const char* what;
    std::vector<inst*> body;
    std::string expect;
  };
  Case cases[] = {
      {"the same value after an add", {izu_MOVLW(3), izu_ADDLW(1), izu_MOVLW(4), izu_MOVWF(x, 0)},
       "movlw 3; addlw 1; movwf wx, 0; return 0"},
      {"a value beyond a byte", {izu_MOVLW(250), izu_ADDLW(10), izu_MOVLW(4), izu_MOVWF(x, 0)},
       "movlw 250; addlw 10; movlw 4; movwf wx, 0; return 0"},
      {"PLUSW2 at W zero is INDF2", {izu_MOVLW(0), izu_MOVWF(PLUSW2sym, 0)}, "movlw 0; movwf INDF2, 0; return 0"},
  };
  for (Case& c : cases) EXPECT_EQ(optimized("wvals", 1, c.body), c.expect) << c.what;
}

// A test of `x`, a branch on zero to the next instruction, and a CLRF of `x`.
List branch_to_next(symbol_t* x) {
  symbol_t* l = opttest::label();
  List body;
  body.i(izu_opWF(MOVF, x, 0, 1));
  body.add(objBZSymbol(l, 1, "t.c"));
  body.label(l);
  body.i(izu_CLRF(x, 0));
  return body;
}

// The first real instruction at or after each ocode, found through the
// index, is the one a walk down the list finds, while instructions leave the
// list one by one (labels in runs before them, branches among them), on a
// list numbered by ocode_enumerate and on one whose numbers are stale.
TEST_F(Optimizer, RealInstructionIndexFollowsRemovals) {
  for (const bool numbered : {true, false}) {
    symbol_t* f = opttest::function(numbered ? "index_numbered" : "index_stale");
    List body;
    std::vector<ocode*> instructions;
    for (int k = 0; k < 40; ++k) {
      if (k % 3 == 0)
        body.label(opttest::label());
      else if (k % 7 == 0)
        body.add(objBranchSymbol(opttest::label(), 1, "t.c"));
      else
        body.i(izu_NOP());
    }
    ocode* first = one_function(f, body);
    if (numbered) ocode_enumerate(first);
    for (ocode* oc = first; oc != nullptr; oc = oc->next)
      if (oc->type != OC_LABEL && oc->type != OC_BFUNCT && oc->type != OC_EFUNCT) instructions.push_back(oc);
    real_instruction_index real_at(first);
    for (size_t step = 0; step <= instructions.size(); ++step) {
      for (ocode* oc = first; oc != nullptr; oc = oc->next) ASSERT_EQ(real_at(oc), s_get_real_instruction(oc)) << step;
      if (step == instructions.size()) break;
      // Every other one from the front, then the rest from the back.
      const size_t half = (instructions.size() + 1) / 2;
      ocode* gone = step < half ? instructions[2 * step] : instructions[2 * (instructions.size() - 1 - step) + 1];
      real_at.removed(gone);
      remove_instruction(gone);
    }
  }
}

TEST_F(Optimizer, BranchToTheNextInstructionGoes) {
  symbol_t* x = opttest::variable("nx", true);
  symbol_t* f = opttest::function("next_branch");
  List body = branch_to_next(x);
  EXPECT_EQ(opttest::code(opttest::optimize(one_function(f, body))), "clrf nx, 0; return 0");
}

// Three functions as the code generator makes them, the first with
// in-line assembly (which the optimiser leaves alone). `tag` keeps the
// symbols of separate builds apart.
std::vector<ocode*> three_functions(const std::string& tag) {
  symbol_t* x = opttest::variable("ex", true);
  std::vector<ocode*> lists;
  for (int k = 0; k < 3; ++k) {
    symbol_t* f = opttest::function(strdup(("early" + std::to_string(k) + tag).c_str()));
    f->data.var.has_inline_asm = k == 0 ? 1 : 0;
    List body = branch_to_next(x);
    lists.push_back(one_function(f, body));
  }
  return lists;
}

// The optimised code of a module in one text, with the tag of its build
// and the numbers of its labels taken out.
std::string module_text(const ocode* list, const std::string& tag) {
  std::string text = opttest::joined(list);
  for (size_t p = text.find(tag); p != std::string::npos; p = text.find(tag, p)) text.erase(p, tag.size());
  const std::string label = "label __tmplbl_";
  for (size_t p = text.find(label); p != std::string::npos; p = text.find(label, p)) {
    p += label.size();
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) text.erase(p, 1);
  }
  return text;
}

TEST_F(Optimizer, FunctionsOptimisedAsTheyAreMadeEndAsTheModulesPassesLeaveThem) {
  std::vector<ocode*> lists = three_functions("_whole");
  for (size_t k = 1; k < lists.size(); ++k) {
    ocode* end = lists[k - 1];
    while (end->next != nullptr) end = end->next;
    end->next = lists[k];
    lists[k]->prev = end;
  }
  const std::string whole = module_text(opttest::optimize(lists[0]), "_whole");

  // As the code generator hands them over: each function appended to the
  // section, then given to the optimiser.
  section_t* scn = sym_get_default_code_section();
  scn->code = nullptr;
  std::vector<std::string> at_once;
  for (ocode* list : three_functions("_early")) {
    ocode* end = scn->code;
    while (end != nullptr && end->next != nullptr) end = end->next;
    if (end == nullptr) {
      scn->code = list;
    } else {
      end->next = list;
      list->prev = end;
    }
    while (list->next != nullptr) list = list->next;
    optimize_function_early(&scn->code, list);
    at_once.push_back(opttest::code(scn->code));
  }
  // The function with in-line assembly is left as made; the others are
  // optimised at once (their branch to the next instruction goes).
  const std::string as_made = "movf ex, 1, 0; clrf ex, 0; return 0";
  EXPECT_EQ(at_once[0], as_made);
  EXPECT_EQ(at_once[1], as_made + "; clrf ex, 0; return 0");
  EXPECT_EQ(at_once[2], as_made + "; clrf ex, 0; return 0; clrf ex, 0; return 0");
  optimize_assembly();
  EXPECT_EQ(module_text(scn->code, "_early"), whole);
}

TEST_F(Optimizer, TailsOfTwoPathsAreMerged) {
  symbol_t* a = opttest::variable("ta", true);
  symbol_t* b = opttest::variable("tb", true);
  symbol_t* c = opttest::variable("tc", true);
  symbol_t* f = opttest::function("tails");
  symbol_t* other = opttest::label();
  List l;
  l.bfunct(f);
  l.i(izu_opWF(MOVF, a, 0, 1));
  l.add(objBZSymbol(other, 1, "t.c"));
  l.i(izu_CLRF(a, 0)).i(izu_SETF(b, 0)).i(izu_SETF(c, 0)).i(izu_CLRF(b, 0)).i(izu_RETURN(0));
  l.label(other);
  l.i(izu_SETF(a, 0)).i(izu_SETF(b, 0)).i(izu_SETF(c, 0)).i(izu_CLRF(b, 0)).i(izu_RETURN(0));
  l.efunct(f);
  const std::string out = opttest::code(opttest::optimize(l.head()));
  // The common three instructions and the return are left once.
  EXPECT_EQ(out.find("setf tc"), out.rfind("setf tc")) << out;
  EXPECT_EQ(out.find("return 0"), out.rfind("return 0")) << out;
}

TEST_F(Optimizer, RepeatedSequencesBecomeAProcedure) {
  symbol_t* v[4];
  const char* names[4] = {"pa0", "pa1", "pa2", "pa3"};
  for (int k = 0; k < 4; ++k) v[k] = opttest::variable(names[k], true);
  symbol_t* g = opttest::variable("pag", true);
  List l;
  for (int n = 0; n < 4; ++n) {
    const std::string name = "pafn" + std::to_string(n);
    symbol_t* f = opttest::function(strdup(name.c_str()));
    l.bfunct(f);
    // A different first instruction keeps the functions apart for tail merging.
    l.i(izu_MOVLW(n + 1)).i(izu_MOVWF(g, 0));
    for (int k = 0; k < 4; ++k) l.i(izu_SETF(v[k], 0));
    l.i(izu_CALLW());
    l.i(izu_RETURN(0)).efunct(f);
  }
  const ocode* out = opttest::optimize(l.head());
  const std::string all = opttest::joined(out);
  EXPECT_NE(all.find("bfunct __pa_"), std::string::npos) << all;
  // The four SETF remain once, in the new procedure.
  int setf = 0;
  for (size_t p = all.find("setf pa0"); p != std::string::npos; p = all.find("setf pa0", p + 1)) ++setf;
  EXPECT_EQ(setf, 1) << all;
}

// A run of one instruction (or of a short cycle of instructions) inside a
// block matches itself at every distance, each match stopping short of the
// other's start: the pairs make items of many lengths whose occurrences
// overlap, and the order in which the pairs are taken decides which items
// are made and what they hold.
TEST_F(Optimizer, RunsOfOneInstructionInABlock) {
  struct Case {
    int run;        // instructions of each run
    int functions;  // each one block: MOVLW, the run, RETURN
    const char* expect;
    int cycle = 1;  // the run stores to runv, runw, runx, ... in turn
  };
  const Case cases[] = {
      {9, 1,
         "bfunct run9_0; movlw 1; setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; "
         "setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; return 0; "
         "efunct run9_0"},
      {20, 1,
         "bfunct run20_0; movlw 1; call P0; word2 P0; call P0; word2 P0; call P0; word2 P0; "
         "goto P0; word2 P0; efunct run20_0; bfunct P0; setf runv, 0; setf runv, 0; setf runv, 0; "
         "setf runv, 0; setf runv, 0; return 0; efunct P0"},
      {44, 1,
         "bfunct run44_0; movlw 1; call P0; word2 P0; call P0; word2 P0; call P0; word2 P0; "
         "goto P0; word2 P0; efunct run44_0; bfunct P0; setf runv, 0; setf runv, 0; setf runv, 0; "
         "setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; "
         "setf runv, 0; setf runv, 0; return 0; efunct P0"},
      {44, 2,
         "bfunct run44_0; movlw 1; call P0; word2 P0; goto P0; word2 P0; efunct run44_0; "
         "bfunct run44_1; movlw 2; call P0; word2 P0; goto P0; word2 P0; efunct run44_1; bfunct P0; "
         "rcall P1; rcall P1; setf runv, 0; goto P1; word2 P1; efunct P0; bfunct P1; setf runv, 0; "
         "setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; "
         "return 0; efunct P1"},
      {30, 3,
         "bfunct run30_0; movlw 1; bra 8; efunct run30_0; bfunct run30_1; movlw 2; bra 6; "
         "efunct run30_1; bfunct run30_2; movlw 3; bra 4; efunct run30_2; bfunct P0; rcall P1; "
         "rcall P1; goto P1; word2 P1; efunct P0; bfunct P2; rcall P0; goto P0; word2 P0; "
         "efunct P2; bfunct P1; setf runv, 0; setf runv, 0; setf runv, 0; setf runv, 0; "
         "setf runv, 0; return 0; efunct P1"},
      // Cycles of three stores: the matches at every multiple of three.
      {30, 1,
         "bfunct run30_0; movlw 1; call P0; word2 P0; call P0; word2 P0; setf runv, 0; setf runw, 0; "
         "setf runx, 0; goto P0; word2 P0; efunct run30_0; bfunct P0; setf runv, 0; setf runw, 0; "
         "setf runx, 0; setf runv, 0; setf runw, 0; setf runx, 0; setf runv, 0; setf runw, 0; "
         "setf runx, 0; return 0; efunct P0",
       3},
      {45, 2,
         "bfunct run45_0; movlw 1; call P0; word2 P0; call P0; word2 P0; goto P1; word2 P1; "
         "efunct run45_0; bfunct run45_1; movlw 2; call P0; word2 P0; call P1; word2 P1; goto P0; "
         "word2 P0; efunct run45_1; bfunct P0; rcall P2; rcall P2; rcall P1; goto P2; word2 P2; "
         "efunct P0; bfunct P2; rcall P1; goto P1; word2 P1; efunct P2; bfunct P1; setf runv, 0; "
         "setf runw, 0; setf runx, 0; return 0; efunct P1",
       3},
      // A long block: 100 cycles, matched inside one block only.
      {300, 1,
         "bfunct run300_0; movlw 1; setf runv, 0; call P0; word2 P0; call P0; word2 P0; call P1; "
         "word2 P1; setf runw, 0; setf runx, 0; return 0; efunct run300_0; bfunct P1; rcall P2; "
         "rcall P2; goto P2; word2 P2; efunct P1; bfunct P2; setf runw, 0; setf runx, 0; "
         "setf runv, 0; setf runw, 0; setf runx, 0; setf runv, 0; setf runw, 0; setf runx, 0; "
         "setf runv, 0; return 0; efunct P2; bfunct P0; rcall P1; rcall P1; rcall P1; rcall P1; "
         "goto P1; word2 P1; efunct P0",
       3},
  };
  symbol_t* vars[3] = {opttest::variable("runv", true, true), opttest::variable("runw", true, true),
                       opttest::variable("runx", true, true)};
  for (const Case& c : cases) {
    only(do_procedural_abstraction);
    procedural_abstraction_count = 4;
    List l;
    for (int n = 0; n < c.functions; ++n) {
      const std::string name = "run" + std::to_string(c.run) + "_" + std::to_string(n);
      symbol_t* f = opttest::function(strdup(name.c_str()));
      l.bfunct(f);
      l.i(izu_MOVLW(n + 1));
      for (int k = 0; k < c.run; ++k) l.i(izu_SETF(vars[k % c.cycle], 0));
      l.i(izu_RETURN(0)).efunct(f);
    }
    // The new procedures as P0, P1, ... in the order they appear: their
    // numbers go on from the procedures of earlier tests.
    std::string out = opttest::joined(opttest::optimize(l.head()));
    std::vector<std::string> names;
    for (size_t at = out.find("__pa_"); at != std::string::npos; at = out.find("__pa_", at)) {
      size_t end = at + 5;
      while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end])) != 0) ++end;
      const std::string name = out.substr(at, end - at);
      size_t k = std::find(names.begin(), names.end(), name) - names.begin();
      if (k == names.size()) names.push_back(name);
      out.replace(at, end - at, "P" + std::to_string(k));
    }
    EXPECT_EQ(out, c.expect) << c.run << " x " << c.functions << " cycle " << c.cycle;
  }
}

TEST_F(Optimizer, SwitchesOffLeaveTheCode) {
  opttest::all_switches(1);
  global_optimize_flag = 0;
  symbol_t* x = opttest::variable("ox", true);
  symbol_t* f = opttest::function("off");
  List body;
  body.i(izu_MOVLW(1)).i(izu_MOVLW(1)).i(izu_MOVWF(x, 0)).i(izu_MOVWF(x, 0));
  EXPECT_EQ(opttest::code(opttest::optimize(one_function(f, body))),
            "movlw 1; movlw 1; movwf ox, 0; movwf ox, 0; return 0");
}

}  // namespace
