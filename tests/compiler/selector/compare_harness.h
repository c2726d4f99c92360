#pragma once
// Tests of the compare and test rules by what their code computes: for a
// rule of the grammar, a tree is built from the rule's own pattern text with
// one operand of each leaf kind holding a chosen value, the compare is
// reduced under that rule inside `if (compare) goto target`, and the code is
// run on the model of the core. The branch must be taken exactly when the
// compare holds for the values in C arithmetic.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cgtest {
class Machine;
}
struct ocode;
struct pcodell_t;
struct symbol_t;

namespace comparetest {

// c ? a : b as the translator builds it, of conditional operator op, with
// the two labels given.
pcodell_t* conditional(int op, pcodell_t* c, pcodell_t* a, pcodell_t* b, symbol_t* else_label,
                       symbol_t* end_label);

// Makes `rule` the labelled node's choice for nonterminal nt, whatever its
// cost, as a reduction that needs nt would find it.
void force_rule(pcodell_t* p, int nt, int rule);

// The code as seltest::text gives it, with the sign branches named (BN,
// BNN) as the other branches are.
std::vector<std::string> code_text(const ocode* list);

// Where a run of a compare's code left: 1 at its branch target, 0 through
// its fall-through end, -1 anywhere else; as the selector left the code and
// after the optimizer's branch resolution.
struct Exits {
  int raw = -1;
  int resolved = -1;
};

// Runs `code`, which branches to the label symbol `target` or falls through,
// on the model `runs` times as it is, then as many times resolved with the
// target `pad` words past the fall-through end (pad < 0: outside the list,
// in no short branch's reach); `prepare` sets up a fresh machine for run i
// and `check` looks at it after. Takes the list and frees it.
std::vector<Exits> run_resolved(ocode* code, symbol_t* target, int pad, int runs,
                                const std::function<void(int, cgtest::Machine&)>& prepare,
                                const std::function<void(int, cgtest::Machine&)>& check);

// The outcome of running one rule over its sample values.
struct RuleRun {
  bool skipped = false;      // a leaf kind that no tree of the grammar derives yet
  std::string skip_reason;   // the kind
  int cases = 0;             // value combinations run
  std::vector<std::string> failures;  // one line per wrong outcome
};

// Runs rule `rule` (a compare or test rule) over its sample values.
RuleRun run_rule(int rule);

// Runs every rule numbered first to last and reports each wrong outcome as
// a test failure; a rule is passed over only while one of its leaf kinds
// may be underivable, and the rules passed over must be exactly `skipped`
// (in ascending order).
void expect_rules_compute(int first, int last, const std::vector<int>& skipped = {});

// The leaf kinds of the patterns that no tree can be derived as while the
// rule families that make them are missing (values on the software stack,
// W with the carry as byte 1, the 32-bit special registers).
bool may_be_underivable(const std::string& kind);

}  // namespace comparetest
