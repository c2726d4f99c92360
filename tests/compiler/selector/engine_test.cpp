// The selector's engine on a small grammar of its own (toy.brg): what the
// generated labeller derives and chooses, the rule lookup and leaf
// extraction, the generated tables' fault reports, and the reduction walk
// with its three action groups and its attribute frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/selector/engine.h"
#include "platform/large_stack.h"
#include "toy_actions.h"
#include "toy_grammar.h"

namespace {

using toy::brg_node;

// Nodes of one test; their states are released with them.
class Forest {
 public:
  ~Forest() {
    for (brg_node& n : nodes_) toy::brg_free_state(n.state);
  }
  brg_node* make(int op, brg_node* left = nullptr, brg_node* right = nullptr, int value = 0) {
    nodes_.push_back(brg_node{op, left, right, value, nullptr});
    return &nodes_.back();
  }
  brg_node* cnst(int value) { return make(toy::CNST, nullptr, nullptr, value); }

 private:
  std::deque<brg_node> nodes_;
};

struct NoRule {
  brg_nonterminal goal;
};

// The reduction walk over the toy grammar: actions are logged, faults
// become exceptions so that a test can see them.
struct ToyGrammar {
  using node = brg_node;
  static inline int statements = 0;
  static inline int roots = 0;
  static inline std::vector<brg_rule> finished;

  static brg_state* state(node* p) { return p->state; }
  static brg_rule rule(const brg_state* s, brg_nonterminal goal) { return toy::_rule(s, goal); }
  static const short* nts(brg_rule r) { return toy::_nts[r]; }
  static void kids(node* p, brg_rule r, node* k[]) { toy::_kids(p, r, k); }
  static void action(int group, brg_rule r, node* p) {
    const toy::brg_action* table =
        group == 0 ? toy::_action_0_tbl : group == 1 ? toy::_action_1_tbl : toy::_action_2_tbl;
    if (table[r]) {
      toy::log_action(group, r);
      table[r](p);
    }
  }
  static void no_rule(node*, brg_nonterminal goal) { throw NoRule{goal}; }
  static void trace(node*, brg_rule, int) {}
  static void check(bool ok, const char* text) {
    if (!ok) throw std::runtime_error(text);
  }
  static inline node* too_deep_at = nullptr;
  static void too_deep(node* p) { too_deep_at = p; }
  static void finish(attrib_frame&, brg_rule r, brg_nonterminal, bool statement_root) {
    finished.push_back(r);
    if (statement_root) ++roots;
  }
  static void end_statement() { ++statements; }
};

using Reducer = brg_reducer<ToyGrammar>;

class ToyReduce : public ::testing::Test {
 protected:
  void SetUp() override {
    s_attrib_stack_tos = s_attrib_stack;
    Reducer::depth = 1;
    toy::action_log.clear();
    ToyGrammar::statements = 0;
    ToyGrammar::roots = 0;
    ToyGrammar::finished.clear();
  }
  void TearDown() override { s_attrib_stack_tos = s_attrib_stack; }
};

int cost(brg_node* n, brg_nonterminal nt) { return n->state->cost[nt]; }
brg_rule chosen(brg_node* n, brg_nonterminal nt) { return toy::_rule(n->state, nt); }

// --- labelling -----------------------------------------------------------

TEST(ToyLabel, ChainsFromOneNonterminalKeepTheFirstArrivalAndTakeOnlyStrictlyCheaper) {
  Forest f;
  brg_node* c = f.cnst(5);
  toy::_label(c);
  struct Expect {
    brg_nonterminal nt;
    int cost;
    brg_rule rule;
  };
  // reg is derived at 1; from there marg (47) at 2, rvmem16 (46) at 3 and
  // through it rvmem8 at 3 and tmp at 103; then rvmem8 by 45 at 2 replaces
  // the 3 of rule 41, and stmt by 44 at 1 replaces the 3 it got through marg.
  const Expect table[] = {
      {toy::con_NT, 0, 1},     {toy::reg_NT, 1, 2},    {toy::marg_NT, 2, 47},
      {toy::rvmem16_NT, 3, 46}, {toy::rvmem8_NT, 2, 45}, {toy::tmp_NT, 103, 42},
      {toy::stmt_NT, 1, 44},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(toy::_ntname[e.nt]);
    EXPECT_EQ(cost(c, e.nt), e.cost);
    EXPECT_EQ(chosen(c, e.nt), e.rule);
  }
  for (brg_nonterminal nt : {toy::never_NT, toy::addr_NT, toy::mem_NT, toy::zero_NT, toy::pair_NT}) {
    EXPECT_EQ(cost(c, nt), BRG_NOT_DERIVABLE) << toy::_ntname[nt];
    EXPECT_EQ(chosen(c, nt), 0) << toy::_ntname[nt];
  }
}

TEST(ToyLabel, EqualCostsKeepTheLowerRuleAndFailedConditionsCostThePenalty) {
  Forest f;
  brg_node* neg5 = f.make(toy::NEG, f.cnst(5));
  brg_node* neg0 = f.make(toy::NEG, f.cnst(0));
  toy::_label(neg5);
  toy::_label(neg0);
  // Rules 10, 11 and 12 all cost 3 over a constant: the first tried stays.
  EXPECT_EQ(cost(neg5, toy::reg_NT), 3);
  EXPECT_EQ(chosen(neg5, toy::reg_NT), 10);
  // Rule 13's condition: 1 when it holds, the penalty (not added) when not.
  EXPECT_EQ(cost(neg0, toy::zero_NT), 1);
  EXPECT_EQ(cost(neg5, toy::zero_NT), 10000);
  EXPECT_EQ(chosen(neg5, toy::zero_NT), 13);
}

TEST(ToyLabel, CostExpressionsReadTheNode) {
  Forest f;
  brg_node* ind = f.make(toy::IND, f.make(toy::ADD, f.cnst(1), f.cnst(2)), nullptr, 7);
  toy::_label(ind);
  // reg of the ADD is 1 + 1 + 1; rule 15 adds the node's value 7.
  EXPECT_EQ(cost(ind, toy::mem_NT), 10);
  EXPECT_EQ(chosen(ind, toy::mem_NT), 15);
  EXPECT_EQ(cost(ind, toy::reg_NT), 12);
}

TEST(ToyLabel, ALabellerRuleThatOnlyEqualsAClosureResultDoesNotReplaceIt) {
  Forest f;
  brg_node* pair = f.make(toy::PAIR, f.cnst(1), f.cnst(2));
  toy::_label(pair);
  EXPECT_EQ(cost(pair, toy::flag_a_NT), 2);
  EXPECT_EQ(chosen(pair, toy::flag_a_NT), 21);
  // The closure of flag_a reached flag_b at 3 by chain rule 30 before rule
  // 22 was tried at the same cost; the cycle back to flag_a ends at once.
  EXPECT_EQ(cost(pair, toy::flag_b_NT), 3);
  EXPECT_EQ(chosen(pair, toy::flag_b_NT), 30);
}

TEST(ToyLabel, AnOperatorWithoutRulesAndARuleOverAnUnderivableLeafDeriveNothing) {
  Forest f;
  brg_node* nop = f.make(toy::NOP);
  brg_node* ind = f.make(toy::IND, f.make(toy::ADDR));
  toy::_label(nop);
  toy::_label(ind);
  for (brg_nonterminal nt = 1; nt <= toy::brg_nonterminal_count; ++nt) {
    EXPECT_EQ(cost(nop, nt), BRG_NOT_DERIVABLE);
    EXPECT_EQ(chosen(nop, nt), 0);
  }
  EXPECT_EQ(chosen(ind, toy::mem_NT), 5);
  EXPECT_EQ(cost(ind, toy::stmt_NT), 2);  // through reg, not through rule 50
  EXPECT_EQ(chosen(ind, toy::stmt_NT), 44);
}

TEST(ToyLabel, RelabellingReplacesTheState) {
  Forest f;
  brg_node* c = f.cnst(1);
  toy::_label(c);
  c->state->cost[toy::reg_NT] = 0;
  toy::_label(c);
  EXPECT_EQ(cost(c, toy::reg_NT), 1);
}

// --- lookups ---------------------------------------------------------------

TEST(ToyLookup, RuleOfANullStateIsNone) {
  for (brg_nonterminal goal = 1; goal <= toy::brg_nonterminal_count; ++goal)
    EXPECT_EQ(toy::_rule(nullptr, goal), 0);
}

TEST(ToyLookup, KidsFollowTheLeavesAtEveryDepth) {
  Forest f;
  brg_node* a = f.cnst(1);
  brg_node* b = f.cnst(2);
  brg_node* c = f.make(toy::ADDR, nullptr, nullptr, 3);
  brg_node* pair = f.make(toy::PAIR, f.make(toy::ADD, a, b), f.make(toy::IND, c));
  brg_node* kids[3] = {nullptr, nullptr, nullptr};
  toy::_kids(pair, 25, kids);
  EXPECT_EQ(kids[0], a);
  EXPECT_EQ(kids[1], b);
  EXPECT_EQ(kids[2], c);

  brg_node* chain[3] = {nullptr, nullptr, nullptr};
  toy::_kids(a, 44, chain);  // a chain rule's leaf is the node itself
  EXPECT_EQ(chain[0], a);
  EXPECT_EQ(chain[1], nullptr);

  brg_node* none[3] = {nullptr, nullptr, nullptr};
  toy::_kids(pair, 26, none);
  EXPECT_EQ(none[0], nullptr);
}

TEST(ToyLookup, TablesHoldTheRuleTextsAndLeafLists) {
  EXPECT_STREQ(toy::_string[25], "pair: PAIR(ADD(reg,con),IND(addr))");
  EXPECT_EQ(toy::_string[3], nullptr);
  const short* leaves = toy::_nts[25];
  EXPECT_EQ(leaves[0], toy::reg_NT);
  EXPECT_EQ(leaves[1], toy::con_NT);
  EXPECT_EQ(leaves[2], toy::addr_NT);
  EXPECT_EQ(leaves[3], 0);
  EXPECT_EQ(toy::_nts[26][0], 0);
  EXPECT_STREQ(toy::_ntname[1], "stmt");
  EXPECT_EQ(toy::_ntname[0], nullptr);
  EXPECT_EQ(toy::_ntname[toy::brg_nonterminal_count + 1], nullptr);
  EXPECT_NE(toy::_action_0_tbl[10], nullptr);
  EXPECT_EQ(toy::_action_0_tbl[11], nullptr);
  EXPECT_NE(toy::_action_1_tbl[16], nullptr);
  for (int r = 0; r <= toy::brg_rule_max; ++r) {
    EXPECT_EQ(toy::_param[r], 0);
    EXPECT_EQ(toy::_action_2_tbl[r] != nullptr, toy::_string[r] != nullptr) << r;
  }
}

// The generated tables' faults print on standard output and end the process
// with status 1; the death tests send standard output to the error stream
// that they match.
void to_stderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

TEST(ToyFaults, TablesReportTheirFaultsAndEnd) {
  Forest f;
  brg_node* unknown = f.make(toy::UNKNOWN);
  brg_node* add = f.make(toy::ADD, f.cnst(1), unknown);
  brg_node* kids[3];
  EXPECT_EXIT((to_stderr(), toy::_label(nullptr)), ::testing::ExitedWithCode(1), "^Null tree\n$");
  EXPECT_EXIT((to_stderr(), toy::_label(add)), ::testing::ExitedWithCode(1), "^Bad terminal 9\n$");
  EXPECT_EXIT((to_stderr(), toy::_rule(nullptr, 0)), ::testing::ExitedWithCode(1), "^Bad goal nonterminal 0\n$");
  EXPECT_EXIT((to_stderr(), toy::_rule(nullptr, 15)), ::testing::ExitedWithCode(1), "^Bad goal nonterminal 15\n$");
  EXPECT_EXIT((to_stderr(), toy::_kids(nullptr, 1, kids)), ::testing::ExitedWithCode(1), "^Null tree\n$");
  EXPECT_EXIT((to_stderr(), toy::_kids(add, 7, nullptr)), ::testing::ExitedWithCode(1), "^Null kids\n$");
  for (int bad : {0, 3, 61}) {
    EXPECT_EXIT((to_stderr(), toy::_kids(add, bad, kids)), ::testing::ExitedWithCode(1),
                "^Bad rule number " + std::to_string(bad) + "\n$");
  }
}

// --- reduction ---------------------------------------------------------------

TEST_F(ToyReduce, ActionsRunInGroupOrderAndInheritedWordsReachTheKids) {
  Forest f;
  // memory[3] = 4 + -(6)
  brg_node* tree = f.make(toy::MOV, f.make(toy::ADDR, nullptr, nullptr, 3),
                          f.make(toy::ADD, f.cnst(4), f.make(toy::NEG, f.cnst(6))));
  toy::_label(tree);
  ASSERT_EQ(chosen(tree, toy::stmt_NT), 16);
  toy::memory[3] = 0;
  toy::seen_spare = 0;
  s_attrib_stack[3].spare = 0;
  Reducer::reduce(tree, toy::stmt_NT);

  EXPECT_EQ(toy::memory[3], -2);
  const std::vector<std::string> expected = {"g2 4", "g1 16", "g2 1", "g2 2", "g0 10",
                                             "g2 1", "g2 2",  "g2 10", "g2 7", "g2 16"};
  EXPECT_EQ(toy::action_log, expected);
  // Group 1 of the store gave the value its destination before it was
  // reduced; group 0 of the negation wrote into its kid's frame, which the
  // kid's own action found there: frames are not cleared when taken.
  EXPECT_EQ(toy::seen_destination, 3);
  EXPECT_EQ(toy::seen_spare, 77);
  EXPECT_EQ(ToyGrammar::roots, 1);
  EXPECT_EQ(ToyGrammar::statements, 1);
  EXPECT_EQ(ToyGrammar::finished.back(), 16);
  EXPECT_EQ(s_attrib_stack_tos, s_attrib_stack);
  EXPECT_EQ(Reducer::depth, 1);
}

TEST_F(ToyReduce, KidFramesStayReadableAboveTheOwnFrame) {
  Forest f;
  brg_node* tree = f.make(toy::ADD, f.cnst(20), f.cnst(22));
  toy::_label(tree);
  Reducer::reduce(tree, toy::reg_NT);
  // Not a statement: the bottom frame is given back without statement work.
  EXPECT_EQ(ToyGrammar::roots, 0);
  EXPECT_EQ(ToyGrammar::statements, 0);
  EXPECT_EQ(s_attrib_stack[0].ICNST, 42);
  EXPECT_EQ(s_attrib_stack[1].ICNST, 20);
  EXPECT_EQ(s_attrib_stack[2].ICNST, 22);
}

TEST_F(ToyReduce, ANodeWithoutDerivationIsReportedWithItsGoal) {
  Forest f;
  brg_node* nop = f.make(toy::NOP);
  toy::_label(nop);
  try {
    Reducer::reduce(nop, toy::stmt_NT);
    FAIL() << "no report";
  } catch (const NoRule& e) {
    EXPECT_EQ(e.goal, toy::stmt_NT);
  }
  EXPECT_EQ(s_attrib_stack_tos, s_attrib_stack);
}

// The negation chains of NestingIsBoundedByTheAttributeStack. The walk
// starts with all but the last kFramesLeft frames of the attribute stack
// taken, as an outer statement's would be: the bound is the same check at
// any depth, and a chain as long as the whole stack (half a million nodes)
// cost seconds and gigabytes to label under the sanitizers for nothing more.
void s_reduce_nested_negations() {
  constexpr int kFramesLeft = 4096;
  attrib_frame* base = s_attrib_stack + (sATTRIBSTACKSIZE - kFramesLeft);
  for (int n : {kFramesLeft - 3, kFramesLeft - 2}) {
    SCOPED_TRACE(n);
    s_attrib_stack_tos = base;
    Reducer::depth = 1;
    ToyGrammar::too_deep_at = nullptr;
    Forest f;
    brg_node* tree = f.cnst(1);
    for (int i = 0; i < n; ++i) tree = f.make(toy::NEG, tree);
    toy::_label(tree);
    if (n == kFramesLeft - 3) {
      Reducer::reduce(tree, toy::reg_NT);
      EXPECT_EQ(base[0].ICNST, -1);
      EXPECT_EQ(ToyGrammar::too_deep_at, nullptr);
    } else {
      EXPECT_THROW(Reducer::reduce(tree, toy::reg_NT), brg_too_deep);
      EXPECT_NE(ToyGrammar::too_deep_at, nullptr);
    }
  }
  s_attrib_stack_tos = s_attrib_stack;
}

TEST_F(ToyReduce, NestingIsBoundedByTheAttributeStack) {
  // A chain of n negations over a constant takes n + 2 frames; one frame
  // too many is reported at the node that would take it and ends the walk.
  // The walks run on a stack of the compile's size.
  ASSERT_TRUE(platform::run_on_large_stack(kCompileStackBytes, [] { s_reduce_nested_negations(); }));
}

}  // namespace
