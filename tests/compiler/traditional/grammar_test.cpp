// The non-extended grammar on low-level trees as the translator builds
// them: the tables it is made of and the numbers its rules carry there and
// in the compiler program's selector trace, what the labeller derives for
// stack-frame values, the exact code of its stack, pointer, initialiser and
// math-register rules, and that code run on the code generator's model
// core.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cg_sim.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/cmdline.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "compiler/traditional/math_library.h"
#include "compiler/traditional/trad_actions.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "testsupport.h"
#include "trad_support.h"

namespace grammar_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

// Frame variables: locals at offsets 0 and 5, a parameter at -3; a
// destination in access RAM and one in banked RAM; a pointer variable.
symbol_t* s0() { static symbol_t* s = stack_variable("s0", 0); return s; }
// Each of these accessors makes its symbol on the first call and returns that same symbol
// afterwards, so a tree and the destination handed to the reducer can name one object. The tests
// free their trees but not these symbols, which later cases use again.
symbol_t* s5() { static symbol_t* s = stack_variable("s5", 5); return s; }
symbol_t* p3() { static symbol_t* s = stack_variable("p3", -3); return s; }
symbol_t* p4() { static symbol_t* s = stack_variable("p4", -4); return s; }
symbol_t* d() { static symbol_t* s = variable("d", true); return s; }
symbol_t* b() { static symbol_t* s = variable("b", false); return s; }
symbol_t* y() { static symbol_t* s = variable("y", false); return s; }
symbol_t* x() { static symbol_t* s = variable("x", true); return s; }

// The indirection opcode alone fixes how many bytes are read; the address below it is the same
// frame node for every width.
pcodell_t* at(int indirection, symbol_t* v) { return node(indirection, frame(v)); }
// The opcode is I_cop16 whatever the operation is; only the cop field tells an addition from, say,
// B_AND. A test that needs another operation must therefore pass cop, as the opcode will not show
// the difference.
pcodell_t* plus(pcodell_t* a, pcodell_t* b, int cop = B_ADD) {
  pcodell_t* p = node(I_cop16, a, b);
  p->data.expr.cop = cop;
  return p;
}
// Gives a node its byte count and hands the node back, so the call can be nested inside a tree
// expression. I_INDXRAM16 needs this because its opcode, unlike I_IND16RAM16, does not say how
// wide the value is.
pcodell_t* sized(pcodell_t* p, int32_t size) {
  p->data.expr.size = size;
  return p;
}

// Comparing the address of the label function proves that the engine has been given this grammar's
// tables. The sampled names then run from the first number to the last, so a nonterminal inserted
// or dropped between two samples shifts a later one and is noticed.
TEST(TraditionalTables, AreInstalledWithTheGrammarsOwnNumbering) {
  const brg_tables& t = selector_tables();
  EXPECT_EQ(t.label, &g::_label);
  EXPECT_EQ(t.stmt, 1);
  EXPECT_EQ(g::brg_nonterminal_count, 156);
  struct Name {
    int number;
    const char* name;
  };
  const Name names[] = {{1, "stmt"},      {2, "pstk"},        {14, "s24ram8"},   {36, "v8stk0"},
                        {57, "pstk0"},    {73, "wreg_Z"},     {78, "aarg8"},     {97, "stmt_Z"},
                        {111, "v24stk0"}, {126, "retaarg24"}, {145, "bitfstk"},  {155, "nbitmaskstk0"},
                        {156, "pinit"}};
  for (const Name& n : names) EXPECT_STREQ(g::_ntname[n.number], n.name) << n.number;
  // The name table has a null entry just past the last nonterminal, 156.
  EXPECT_EQ(g::_ntname[157], nullptr);
  for (int nt = 1; nt <= 156; ++nt) EXPECT_EQ(std::string(g::_ntname[nt]).find("stk_i"), std::string::npos);
}

// Rules by the number this grammar gives them: its own rules and base rules
// that join under its numbers, two of them (998 and 1013) of one text.
struct NumberedRule {
  int number;
  const char* text;
};
const NumberedRule kNumberedRules[] = {
    {2081, "rv16ram8: pstk"},
    {143, "tmp8: rv8ram8"},
    {184, "rv16ram8: wregC"},
    {126, "rv8ram8: rv8ram16"},
    {998, "rv16ram16: I_cop16(v16ram16,wregC)"},
    {1013, "rv16ram16: I_cop16(v16ram16,wregC)"},
    {1193, "rv16ram16: I_PSTINC16RAM(rv16fsr0)"},
    {1559, "rv32ram8: I_CNSTF"},
    {1675, "bncarry: I_LT8S(v8ram8,wreg)"},
    {1731, "bncarry: I_LT16S(v16ram16,v16ram16)"},
    {2248, "stmt: I_cop8A(I_IND8RAM8(bitfoneram8),I_CNST8)"},
    {2394, "rv8fsr0: I_MUL8AU(rv8fsr0,v8ram8)"},
    {2548, "icnst: I_MOD8AS(I_IND8RAM8(pram8),I_CNST8)"},
    {2549, "icnst: I_MOD8AS(I_IND8RAM16(pram16),I_CNST8)"},
    {2550, "icnst: I_MOD8AS(I_IND8RAM16(pstk0),I_CNST8)"},
    {2553, "icnst: I_MOD8AS(rv8tblptr,I_CNST8)"},
    {2587, "tablat: I_MOD8AU(rv8tblptr,I_CNST8)"},
    {2636, "v16ram16: I_MUL16AS(I_IND16RAM16(pram16),I_CNST16)"},
    {2724, "rv24ram16: I_cop24A(rv24fsr0,v24ram8)"},
    {2725, "stmt: I_cop24A(rv24fsr0,v24ram8)"},
    {2894, "v32ram16: I_cop32A(I_IND32RAM16(pram16),I_C16TO32U(v16ram16))"},
    {3014, "v32ram8: I_DIV32AU(I_IND32RAM8(pram8),I_CNST32)"},
    {3066, "v8ram16: I_MUL8AU(I_IND8RAM16(pram16),I_CNST8)"},
    {3067, "rv8fsr0: I_MUL8AU(rv8fsr0,I_CNST8)"},
    {3787, "bitfrom24: bitfrom16"},
};

TEST(TraditionalTables, RulesCarryTheGrammarsOwnNumbersWithinItsRange) {
  // The text is fetched through the debug lookup, while the checks below read the tables directly,
  // so both ways to a rule are covered.
  for (const NumberedRule& r : kNumberedRules) EXPECT_STREQ(dbg_brg_rule_string(r.number), r.text) << r.number;
  // Of the two base rules of one text, 998 is the addition's and 1013 the
  // other operations': they have their own actions.
  EXPECT_NE(g::_action_2_tbl[998], g::_action_2_tbl[1013]);
  // Every rule is numbered from 1 to 4041; the base rules that this grammar
  // gives no number of its own hold numbers of their own up to 4000,
  // 4001 to 4013 are the frame addresses of initializers, the base's later
  // rules (the steps of volatile objects) follow from 4014, 4024 to 4027
  // are the pre-steps of volatile byte slots, the base's wide volatile
  // pre-steps follow from 4028, and 4040 and 4041 are the base's remainders
  // by 1 of a volatile byte read into W.
  EXPECT_EQ(g::brg_rule_max, 4041);
  // Rule numbers start at 1 and slot 0 stays empty, which is why the loops that turn the text into
  // a string without a null check begin at 1.
  EXPECT_EQ(g::_string[0], nullptr);
  // Counts two base rules by their text, since the grammar gives them no number of its own. The
  // total must be 2 over the whole table.
  int free_numbered = 0;
  for (int r = 1; r <= g::brg_rule_max; ++r)
    if (g::_string[r] != nullptr && (std::string(g::_string[r]) == "stmt: stmt_Z" ||
                                     std::string(g::_string[r]) == "pram8: I_IDRAM8"))
      ++free_numbered;
  EXPECT_EQ(free_numbered, 2);
}

// Every number from 1 to 4000 holds a rule, and every nonterminal that a
// pattern names is derived by some rule, but for the three that the grammar
// declares and derives on purpose by none.
TEST(TraditionalTables, HoldEveryRuleNumberAndNoLostNonterminal) {
  // Two passes are needed: a pattern may name a nonterminal whose own rule has a higher number, so
  // the set of derived names must be complete before any pattern is judged.
  std::set<std::string> derived;
  for (int r = 1; r <= g::brg_rule_max; ++r) {
    // This must stop the test instead of only recording a failure, because the next statement
    // builds a string from the pointer and a null would be undefined behaviour.
    ASSERT_NE(g::_string[r], nullptr) << "rule " << r << " is empty";
    const std::string text = g::_string[r];
    // The text before the first colon is what the rule derives: "tmp8: rv8ram8" adds "tmp8".
    derived.insert(text.substr(0, text.find(':')));
  }
  std::set<std::string> nonterminals;
  for (int nt = 1; nt <= g::brg_nonterminal_count; ++nt) nonterminals.insert(g::_ntname[nt]);
  // Matches every identifier in a pattern, opcodes such as I_CNST8 included. The lookup in the
  // nonterminal set below filters the opcodes out, so only names of nonterminals can count as
  // lost.
  static const std::regex name(R"([A-Za-z_][A-Za-z0-9_]*)");
  std::set<std::string> lost;
  for (int r = 1; r <= g::brg_rule_max; ++r) {
    const std::string text = g::_string[r];
    const std::string pattern = text.substr(text.find(':') + 1);
    for (std::sregex_iterator it(pattern.begin(), pattern.end(), name), end; it != end; ++it)
      if (nonterminals.count(it->str()) && !derived.count(it->str())) lost.insert(it->str());
  }
  // The comparison is for equality, so it fails both when a further nonterminal loses its rules
  // and when one of these three gains a rule.
  EXPECT_EQ(lost, (std::set<std::string>{"bitfrom16", "dontcare8", "retprodl"}));
}

// The selector trace of the compiler program names each rule it reduces by
// this grammar's number.
class TraditionalTrace : public zvtest::TempDirTest {};

// Runs the whole compiler on a small program instead of building a tree by hand, so the numbers
// are checked where a user sees them. The two comparisons of int variables are there to bring out
// one 16-bit signed rule each, 1731 for a < b and 1753 for a > b.
TEST_F(TraditionalTrace, ShowsTheGrammarsOwnRuleNumbers) {
  zvtest::write_file(path("p.c"),
                     "int a, b;\n"
                     "char r;\n"
                     "void main(void) { if (a < b) r = 1; if (a > b) r = 2; }\n");
  zvtest::RunResult run = run_tool("zorvan-traditional", {"-x", "p.c"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // A trace line is an index with a colon, the rule number in angle brackets, then the rule text.
  // Group 1 takes the number and group 2 the text, up to the end of the line.
  static const std::regex line(R"(^ *\d+: < *(\d+)> *(.*)$)");
  std::set<std::pair<int, std::string>> reduced;
  std::istringstream out(run.out);
  for (std::string text; std::getline(out, text);) {
    std::smatch m;
    // The output holds other lines too; what does not have the shape of a trace line is passed
    // over.
    if (!std::regex_match(text, m, line)) continue;
    const int number = std::stoi(m[1].str());
    // The limit is 4000 and not brg_rule_max, which is 4041: this program must not reduce by any
    // of the rules numbered above 4000.
    EXPECT_TRUE(number >= 1 && number <= 4000) << text;
    reduced.emplace(number, m[2].str());
  }
  EXPECT_TRUE(reduced.count({1731, "bncarry: I_LT16S(v16ram16,v16ram16)"})) << run.out;
  EXPECT_TRUE(reduced.count({1753, "bncarry: I_GT16S(v16ram16,v16ram16)"})) << run.out;
}

// Searches the whole table for texts that must be absent. Where a rule was taken over under a new
// number, its text may appear, but at that number alone; finding it anywhere else would mean that
// the base's copy is still there as well.
TEST(TraditionalTables, LeaveOutWhatTheVariantReplaces) {
  // Left out: the base's stack-slot rules, its banked temporaries, its
  // carry store and the base numbers of the rules taken.
  for (int r = 0; r <= g::brg_rule_max; ++r) {
    const char* text = g::_string[r];
    if (text == nullptr) continue;
    const std::string s = text;
    EXPECT_EQ(s.find("stk_i"), std::string::npos) << r;
    EXPECT_EQ(s.find("marg"), std::string::npos) << r;
    EXPECT_NE(s, "tmp8: rv8ram16") << r;
    // No rule that calls the extended program's software-stack library.
    EXPECT_NE(s, "v32ram8: I_PREINCFRAM(I_IND32RAM8(pram8))") << r;
    EXPECT_NE(s, "stmt: I_PSTDECFROM(rv32tblptr)") << r;
    EXPECT_NE(s, "v8ram16: tmp8") << r;
    if (s == "rv16ram8: wregC") {
      EXPECT_EQ(r, 184);
    }
    if (s == "rv8ram8: rv8ram16") {
      EXPECT_EQ(r, 126);
    }
  }
}

// Labelling without reducing is enough here, as cost and rule read what the labeller left on the
// tree. Offset 0 has a nonterminal of its own because INDF2 reaches that slot with no offset in W,
// which saves an instruction; any other offset has to fall back to plain pstk.
TEST(TraditionalLabelling, AFrameAddressIsPstk0OnlyAtOffsetZero) {
  pcodell_t* zero = frame(s0());
  pcodell_t* five = frame(s5());
  selector_tables().label(zero);
  selector_tables().label(five);
  EXPECT_EQ(cost(zero, g::pstk0_NT), 0);
  EXPECT_EQ(cost(zero, g::pstk_NT), 0);
  // The first derivation of equal cost stays: pstk through pstk0.
  EXPECT_EQ(rule(zero, g::pstk_NT), 2077);
  EXPECT_EQ(rule(five, g::pstk_NT), 2064);
  // A cost of 10000 or more is taken to mean that the labeller found no derivation.
  EXPECT_GE(cost(five, g::pstk0_NT), 10000);
  EXPECT_EQ(cost(five, g::pstk_NT), 0);
  pcodellFreeTree(zero);
  pcodellFreeTree(five);
}

// The costs agree with the instruction counts: "movf INDF2, 0, 0" is one instruction at offset 0,
// while offset 5 needs "movlw 5" before "movf PLUSW2, 0, 0". If the two rules were mixed up, the
// offset would be lost or loaded for nothing.
TEST(TraditionalLabelling, AByteAtOffsetZeroLoadsThroughIndf2) {
  pcodell_t* zero = at(I_IND8RAM16, s0());
  pcodell_t* five = at(I_IND8RAM16, s5());
  selector_tables().label(zero);
  selector_tables().label(five);
  EXPECT_EQ(rule(zero, g::wreg_Z_NT), 134);
  EXPECT_EQ(cost(zero, g::wreg_Z_NT), 1);
  EXPECT_EQ(rule(five, g::wreg_Z_NT), 135);
  EXPECT_EQ(cost(five, g::wreg_Z_NT), 2);
  EXPECT_EQ(rule(zero, g::rv8ram16_NT), 197);
  EXPECT_EQ(rule(five, g::rv8ram16_NT), 198);
  pcodellFreeTree(zero);
  pcodellFreeTree(five);
}

// Both trees have the same shape and opcode, so the rule has to look at cop. Frame offset 5 plus 2
// is again a frame address, at offset 7, but an AND with 2 is not an offset from FSR2 and has to
// be computed as a value.
TEST(TraditionalLabelling, AnOperationOtherThanAdditionMakesNoFrameAddress) {
  pcodell_t* sum = plus(frame(s5()), c16(2));
  pcodell_t* other = plus(frame(s5()), c16(2), B_AND);
  selector_tables().label(sum);
  selector_tables().label(other);
  EXPECT_EQ(cost(sum, g::pstk_NT), 0);
  EXPECT_GE(cost(other, g::pstk_NT), 10000);
  pcodellFreeTree(sum);
  pcodellFreeTree(other);
}

// One reduction and the exact code expected from it. The tree and the destination are functions,
// so they are built when the test runs and not while the static tables are being initialised, and
// each test gets a tree of its own to free.
struct Case {
  const char* what;
  std::function<pcodell_t*()> tree;
  int goal;
  // Left empty where the parent gives no place, as for a value wanted in W or in the math
  // registers; the test then passes a null destination.
  std::function<symbol_t*()> dest;
  Lines code;
  // Comes last and defaults to 0 so that rows of a fixed width can leave it out; only the
  // aggregate case sets it.
  int32_t size = 0;
};

class Reduce : public ::testing::TestWithParam<Case> {};

TEST_P(Reduce, Code) {
  const Case& c = GetParam();
  pcodell_t* tree = c.tree();
  EXPECT_EQ(text(reduce_to(tree, c.goal, c.dest ? c.dest() : nullptr, 0, c.size)), c.code);
  pcodellFreeTree(tree);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so everything else
// becomes an underscore. Two descriptions in one suite must still differ after that, or their
// names collide. The cast is needed because isalnum is undefined for negative char values.
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* s = info.param.what; *s; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
  return name;
}

// PLUSW2 adds W to FSR2 as a signed number, so negative offsets appear as their low byte: -3 gives
// 253 and -4 gives 252. W is loaded again for each byte, since every PLUSW2 access needs its own
// offset. POSTINC2 followed by POSTDEC2 moves the frame pointer up by one and back.
const Case kStackValues[] = {
    {"byte at offset 0 into a place", [] { return at(I_IND8RAM16, s0()); }, g::rv8ram16_NT, d,
     {"movff INDF2 -> d"}},
    {"byte at offset 5 into a place", [] { return at(I_IND8RAM16, s5()); }, g::rv8ram16_NT, d,
     {"movlw 5", "movff PLUSW2 -> d"}},
    {"byte at offset 0 into W", [] { return at(I_IND8RAM16, s0()); }, g::wreg_NT, nullptr, {"movf INDF2, 0, 0"}},
    {"parameter byte at offset -3 into W", [] { return at(I_IND8RAM16, p3()); }, g::wreg_NT, nullptr,
     {"movlw 253", "movf PLUSW2, 0, 0"}},
    {"word at offset 0 walks FSR2 up and back", [] { return at(I_IND16RAM16, s0()); }, g::rv16ram16_NT, d,
     {"movff POSTINC2 -> d", "movff POSTDEC2 -> d + 1"}},
    {"word at offset 5", [] { return at(I_IND16RAM16, s5()); }, g::rv16ram16_NT, d,
     {"movlw 5", "movff PLUSW2 -> d", "movlw 6", "movff PLUSW2 -> d + 1"}},
    {"24 bits at offset 0 take INDF2 for byte 0", [] { return at(I_IND24RAM16, s0()); }, g::rv24ram16_NT, d,
     {"movff INDF2 -> d", "movlw 1", "movff PLUSW2 -> d + 1", "movlw 2", "movff PLUSW2 -> d + 2"}},
    {"32 bits below the frame pointer", [] { return at(I_IND32RAM16, p4()); }, g::rv32ram16_NT, d,
     {"movlw 252", "movff PLUSW2 -> d", "movlw 253", "movff PLUSW2 -> d + 1", "movlw 254",
      "movff PLUSW2 -> d + 2", "movlw 255", "movff PLUSW2 -> d + 3"}},
    {"aggregate of the size the parent gives", [] { return sized(at(I_INDXRAM16, s5()), 3); }, g::rvXram16_NT, d,
     {"movlw 5", "movff PLUSW2 -> d", "movlw 6", "movff PLUSW2 -> d + 1", "movlw 7", "movff PLUSW2 -> d + 2"},
     3},
};
INSTANTIATE_TEST_SUITE_P(StackValues, Reduce, ::testing::ValuesIn(kStackValues), name_of);

// A negative offset is added in two's complement over both bytes. For -3 with FSR2 at 0x0810, 0x10
// + 253 gives 0x0D and a carry, and 0x08 + 255 + 1 gives 0x08, so 0x080D. A positive offset copies
// the high byte unchanged, which holds only while the sum stays within the same 256 bytes. A
// constant added in the tree is folded into the offset: 5 + 2 becomes one addlw 7.
const Case kAddresses[] = {
    {"address of a local", [] { return frame(s5()); }, g::rv16ram8_NT, d,
     {"movf FSR2L, 0, 0", "addlw 5", "movwf d, 0", "movff FSR2L + 1 -> d + 1"}},
    {"address of a parameter borrows from FSR2H", [] { return frame(p3()); }, g::rv16ram8_NT, d,
     {"movf FSR2L, 0, 0", "addlw 253", "movwf d, 0", "movlw 255", "addwfc FSR2L + 1, 0, 0", "movwf d + 1, 0"}},
    {"address into banked RAM selects the bank", [] { return frame(s5()); }, g::rv16ram16_NT, b,
     {"movlb high( b )", "movf FSR2L, 0, 0", "addlw 5", "movwf b, 1", "movff FSR2L + 1 -> b + 1"}},
    {"address of offset 0 is the frame pointer", [] { return frame(s0()); }, g::rv16ram8_NT, d,
     {"movff FSR2L -> d", "movff FSR2L + 1 -> d + 1"}},
    {"address plus a constant", [] { return plus(c16(2), frame(s5())); }, g::rv16ram8_NT, d,
     {"movf FSR2L, 0, 0", "addlw 7", "movwf d, 0", "movff FSR2L + 1 -> d + 1"}},
};
INSTANTIATE_TEST_SUITE_P(Addresses, Reduce, ::testing::ValuesIn(kAddresses), name_of);

// The low byte goes to the register named without an offset: 0x1234 puts 52 into AARGB1 and 18
// into AARGB1 + 1. For the float at offset 0, three POSTINC2 and one POSTDEC2 leave FSR2 two too
// high; the two closing movf instructions step it down and write each byte back onto itself.
// Asking for the low half of a 32-bit value still loads all four bytes.
const Case kMathRegisters[] = {
    {"banked byte into A", [] { return node(I_IND8RAM16, id(I_IDRAM16, y())); }, g::aarg8_NT, nullptr,
     {"movff y -> AARGB0"}},
    {"16-bit slot into A", [] { return at(I_IND16RAM16, s5()); }, g::aarg16_NT, nullptr,
     {"movlw 5", "movff PLUSW2 -> AARGB1", "movlw 6", "movff PLUSW2 -> AARGB1 + 1"}},
    {"16 bits through a pointer in a slot", [] { return node(I_IND16RAM16, at(I_IND16RAM16, s5())); },
     g::aarg16_NT, nullptr,
     {"movlw 5", "movff PLUSW2 -> FSR0L", "movlw 6", "movff PLUSW2 -> FSR0L + 1", "movff POSTINC0 -> AARGB1",
      "movff POSTDEC0 -> AARGB1 + 1"}},
    {"16 bits through a pointer at offset 0", [] { return node(I_IND16RAM16, at(I_IND16RAM16, s0())); },
     g::aarg16_NT, nullptr,
     {"movff POSTINC2 -> FSR0L", "movff POSTDEC2 -> FSR0L + 1", "movff POSTINC0 -> AARGB1",
      "movff POSTDEC0 -> AARGB1 + 1"}},
    {"constant 0x00FF", [] { return c16(0x00ff); }, g::aarg16_NT, nullptr, {"setf AARGB1, 0", "clrf AARGB1 + 1, 0"}},
    {"constant 0xFF00", [] { return c16(0xff00); }, g::aarg16_NT, nullptr, {"clrf AARGB1, 0", "setf AARGB1 + 1, 0"}},
    {"constant 0x1234", [] { return c16(0x1234); }, g::aarg16_NT, nullptr,
     {"movlw 52", "movwf AARGB1, 0", "movlw 18", "movwf AARGB1 + 1, 0"}},
    {"float at offset 0 leaves FSR2 as it was", [] { return at(I_IND32RAM16, s0()); }, g::aargF_NT, nullptr,
     {"movff POSTINC2 -> AARGB2", "movff POSTINC2 -> AARGB2 + 1", "movff POSTINC2 -> AARGB2 + 2",
      "movff POSTDEC2 -> AARGB2 + 3", "movf POSTDEC2, 1, 0", "movf POSTDEC2, 1, 0"}},
    {"float at offset 5", [] { return at(I_IND32RAM16, s5()); }, g::aargF_NT, nullptr,
     {"movlw 5", "movff PLUSW2 -> AARGB2", "movlw 6", "movff PLUSW2 -> AARGB2 + 1", "movlw 7",
      "movff PLUSW2 -> AARGB2 + 2", "movlw 8", "movff PLUSW2 -> AARGB2 + 3"}},
    {"32 bits from program memory", [] { return node(I_IND32ROM16, node(I_IND16RAM8, id(I_IDRAM8, x()))); },
     g::aarg32_NT, nullptr,
     {"movff x -> TBLPTRL", "movff x + 1 -> TBLPTRL + 1", "tblrdpostinc", "movff TABLAT -> AARGB3",
      "tblrdpostinc", "movff TABLAT -> AARGB3 + 1", "tblrdpostinc", "movff TABLAT -> AARGB3 + 2", "tblrd",
      "movff TABLAT -> AARGB3 + 3"}},
    {"the low half of a 32-bit value in A", [] { return node(I_IND32RAM16, id(I_IDRAM16, y())); },
     g::s16ram8_NT, nullptr,
     {"movff y -> AARGB3", "movff y + 1 -> AARGB3 + 1", "movff y + 2 -> AARGB3 + 2", "movff y + 3 -> AARGB3 + 3"}},
};
INSTANTIATE_TEST_SUITE_P(MathRegisters, Reduce, ::testing::ValuesIn(kMathRegisters), name_of);

// An initialiser list of byte values, or one address byte of a symbol.
idata* bytes(std::initializer_list<uint32_t> values) {
  idata* head = nullptr;
  // Points at the place where the next item must be hooked in, first the head and then each item's
  // next field. The list so keeps the order of the values with no special case for the first one,
  // and no values give a null list.
  idata** link = &head;
  for (uint32_t v : values) {
    *link = new idata{};
    (*link)->type = VALUE_INITIALIZER;
    (*link)->data.value = v;
    link = &(*link)->next;
  }
  return head;
}
// The byte number selects the part of the address: 0 yields "movlw g" and 1 yields "movlw high( g
// )". Passing a list as next puts the address byte in front of it.
idata* address_byte(symbol_t* sym, int byte, idata* next = nullptr) {
  auto* item = new idata{};
  item->type = ADDRESS_INITIALIZER;
  item->data.sym = sym;
  item->byte = byte;
  item->next = next;
  return item;
}
// The object is the address to be filled, a frame or a static one; the items hang on the node
// itself and are not children that the labeller would see.
pcodell_t* initx(pcodell_t* object, idata* items) {
  pcodell_t* p = node(I_INITX, object);
  p->data.init.data = items;
  return p;
}
symbol_t* gv() { static symbol_t* s = variable("g", true); return s; }

// Bytes 0 and 0xFF take clrf and setf, which leave W free to hold the slot offset. Any other byte
// needs W for its value and PLUSW2 needs W for the offset, so the value is first parked in INDF1.
// With several bytes it is cheaper to compute the address once into FSR0 and walk it with
// POSTINC0.
const Case kInitialisers[] = {
    {"one zero byte in a slot", [] { return initx(frame(s5()), bytes({0})); }, g::stmt_NT, nullptr,
     {"movlw 5", "clrf PLUSW2, 0"}},
    {"one all-ones byte at offset 0", [] { return initx(frame(s0()), bytes({0xff})); }, g::stmt_NT, nullptr,
     {"setf INDF2, 0"}},
    {"one byte at offset 0", [] { return initx(frame(s0()), bytes({0x12})); }, g::stmt_NT, nullptr,
     {"movlw 18", "movwf INDF2, 0"}},
    {"one byte in a slot waits in INDF1", [] { return initx(frame(s5()), bytes({0x12})); }, g::stmt_NT, nullptr,
     {"movlw 18", "movwf INDF1, 0", "movlw 5", "movff INDF1 -> PLUSW2"}},
    {"several bytes through FSR0", [] { return initx(frame(s5()), bytes({0, 0xff, 0x12})); }, g::stmt_NT,
     nullptr,
     {"movf FSR2L, 0, 0", "addlw 5", "movwf FSR0L, 0", "movff FSR2L + 1 -> FSR0L + 1", "clrf POSTINC0, 0",
      "setf POSTINC0, 0", "movlw 18", "movwf POSTINC0, 0"}},
    {"an address byte in a slot", [] { return initx(frame(s0()), address_byte(gv(), 1)); }, g::stmt_NT, nullptr,
     {"movlw high( g )", "movwf INDF2, 0"}},
    {"a static object in access RAM", [] { return initx(id(I_IDRAM8, x()), bytes({0, 0xff, 0x12})); },
     g::stmt_NT, nullptr, {"clrf x, 0", "setf x + 1, 0", "movlw 18", "movwf x + 2, 0"}},
    {"a banked object selects its bank once",
     [] { return initx(id(I_IDRAM16, y()), address_byte(gv(), 0, bytes({0x34}))); }, g::stmt_NT, nullptr,
     {"movlb high( y )", "movlw g", "movwf y, 1", "movlw 52", "movwf y + 1, 1"}},
};
INSTANTIATE_TEST_SUITE_P(Initialisers, Reduce, ::testing::ValuesIn(kInitialisers), name_of);

// Rules 184 and 185 run on a frame as the reducer leaves it: W and the
// carry hold the value, the parent has given the destination.
TEST(TraditionalReduce, WWithTheCarryAddsTheCarryIntoTheHighByte) {
  // The actions are called directly by number, so the test has to supply what the reducer would
  // have prepared. After the text is compared, the same code is run with the carry clear and set.
  struct Row {
    int rule;
    symbol_t* (*dest)();
    Lines code;
  };
  const Row rows[] = {
      {184, d, {"movwf d, 0", "clrf d + 1, 0", "movlw 0", "addwfc d + 1, 1, 0"}},
      {185, b, {"movlb high( b )", "movwf b, 1", "clrf b + 1, 1", "movlw 0", "addwfc b + 1, 1, 1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rule);
    pcodell_t* p = node(I_C8TO16U, node(I_IND8RAM8, id(I_IDRAM8, x())));
    // Frame 0 is the parent, which holds the destination and receives the code; frame 1 is the
    // rule's own and the top of the stack. Both are cleared first so that nothing from an earlier
    // reduction, such as an old instruction list, stays in them.
    s_attrib_stack[0] = attrib_frame{};
    s_attrib_stack[0].loc_sym = r.dest();
    s_attrib_stack[1] = attrib_frame{};
    s_attrib_stack_tos = s_attrib_stack + 1;
    g::_action_2_tbl[r.rule](p);
    const ocode* code = s_attrib_stack[0].ilist;
    EXPECT_EQ(text(code), r.code);
    // The carry must survive until addwfc, and movwf, clrf, movlb and movlw do not change it. With
    // W at 0x34 the high byte is cleared and then receives the carry alone, giving 0x0034 or
    // 0x0134.
    for (bool carry : {false, true}) {
      cgtest::Machine m;
      m.w = 0x34;
      m.set_carry(carry);
      m.run(code);
      EXPECT_EQ(m.get(r.dest(), 0, 2), carry ? 0x134u : 0x34u);
    }
    pcodellFreeTree(p);
  }
}

// The tree is a value and the goal is an addressable byte, so the value is first stored into a
// temporary by rule 143 and that temporary then serves as the v8ram8. Its name is not known
// beforehand and is read from the result symbol after the reduction.
TEST(TraditionalReduce, AValueComputedIntoAnAccessResultBecomesATemporary) {
  pcodell_t* tree = at(I_IND8RAM16, s5());
  const Lines code = text(reduce_to(tree, g::v8ram8_NT));
  EXPECT_EQ(rule(tree, g::v8ram8_NT), 139);
  EXPECT_EQ(rule(tree, g::tmp8_NT), 143);
  EXPECT_EQ(cost(tree, g::v8ram8_NT), 103);
  ASSERT_NE(tradtest::result_symbol(), nullptr);
  const std::string temporary = tradtest::result_symbol()->name;
  EXPECT_EQ(code, (Lines{"movlw 5", "movff PLUSW2 -> " + temporary}));
  pcodellFreeTree(tree);
}

// --- the emitted code run on the model core -------------------------------------

constexpr uint16_t kFrame = 0x0810;

// Makes a new symbol on each call, unlike the accessors above, because the offset changes from
// case to case.
symbol_t* local_at(long k) { return stack_variable("v", k); }

// Both tables are indexed by the width in bytes, 1 to 4; entry 0 only fills the place so that the
// index needs no adjustment.
const int kIndirection[] = {0, I_IND8RAM16, I_IND16RAM16, I_IND24RAM16, I_IND32RAM16};
const int kResult[] = {0, g::rv8ram16_NT, g::rv16ram16_NT, g::rv24ram16_NT, g::rv32ram16_NT};

TEST(TraditionalRun, SlotValuesOfEveryWidthReachTheirPlaceAndFsr2StaysPut) {
  // Offset -4 lets even the widest value end just below the frame pointer, 0 takes the forms
  // through INDF2 and POSTINC2, and 5 takes the general form with PLUSW2.
  for (long k : {-4L, 0L, 5L}) {
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("offset " + std::to_string(k) + ", " + std::to_string(n) + " bytes");
      pcodell_t* tree = at(kIndirection[n], local_at(k));
      const ocode* code = reduce_to(tree, kResult[n], d());
      cgtest::Machine m;
      m.set_fsr(2, kFrame);
      // Keeps the low n bytes: 0x3E71 for n = 2 and 0x5C3E71 for n = 3. Width 4 is a case of its
      // own because shifting a 32-bit value by 32 is undefined.
      const uint32_t value = 0x8A5C3E71u & (n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1);
      for (int i = 0; i < n; ++i) m.ram(kFrame + k + i) = static_cast<uint8_t>(value >> (8 * i));
      m.run(code);
      EXPECT_EQ(m.get(d(), 0, n), value);
      EXPECT_EQ(m.fsr(2), kFrame);
      pcodellFreeTree(tree);
    }
  }
}

// The rows cover both results of the low-byte addition. 0x0810 - 3 is 0x080D and stays in its 256
// bytes, 0x0800 - 3 is 0x07FD and borrows, 0x08FE + 5 is 0x0903 and carries, and 0x0900 - 1 is
// 0x08FF. The carrying row sets the multi-bank flag, as the short form that copies FSR2's high
// byte would give 0x0803.
TEST(TraditionalRun, FrameAddressesOfLocalsAndParameters) {
  struct Row {
    long k;
    uint16_t fsr2;
    int multi_bank;
  };
  const Row rows[] = {{5, 0x0810, 0}, {-3, 0x0810, 0}, {-3, 0x0800, 0}, {5, 0x08FE, 1}, {-1, 0x0900, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.k) + " from " + std::to_string(r.fsr2));
    // The flag is global and has to be set before the reduction, since it is the generated code
    // that depends on it and not the model core.
    stack_multi_bank_flag = r.multi_bank;
    pcodell_t* tree = frame(local_at(r.k));
    const ocode* code = reduce_to(tree, g::rv16ram8_NT, d());
    cgtest::Machine m;
    m.set_fsr(2, r.fsr2);
    m.run(code);
    EXPECT_EQ(m.get(d(), 0, 2), static_cast<uint32_t>(r.fsr2 + r.k) & 0xFFFFu);
    pcodellFreeTree(tree);
  }
  // Put back to 0 because the tests share this global and the expected code of the address cases
  // has the short form.
  stack_multi_bank_flag = 0;
}

TEST(TraditionalRun, MathArgumentsFromTheFrame) {
  for (long k : {0L, 5L}) {
    SCOPED_TRACE(k);
    // A float in the frame.
    pcodell_t* value = at(I_IND32RAM16, local_at(k));
    const ocode* load = reduce_to(value, g::aargF_NT);
    // Each half of the test has a machine of its own, so registers left by the float load cannot
    // make the pointer load appear to work.
    cgtest::Machine m;
    m.set_fsr(2, kFrame);
    for (int i = 0; i < 4; ++i) m.ram(kFrame + k + i) = static_cast<uint8_t>(0x3F800000u >> (8 * i));
    m.run(load);
    EXPECT_EQ(m.get(AARGB2sym, 0, 4), 0x3F800000u);
    EXPECT_EQ(m.fsr(2), kFrame);
    pcodellFreeTree(value);

    // A 16-bit value behind a pointer held in the frame.
    pcodell_t* through = node(I_IND16RAM16, at(I_IND16RAM16, local_at(k)));
    const ocode* code = reduce_to(through, g::aarg16_NT);
    cgtest::Machine n;
    n.set_fsr(2, kFrame);
    // The slot holds the pointer 0x0640, low byte first, and that address holds 0xABCD in the same
    // order. Two levels of indirection must thus arrive in AARGB1 as 0xABCD, and not as the
    // pointer itself.
    n.ram(kFrame + k) = 0x40;
    n.ram(kFrame + k + 1) = 0x06;
    n.ram(0x0640) = 0xCD;
    n.ram(0x0641) = 0xAB;
    n.run(code);
    EXPECT_EQ(n.get(AARGB1sym, 0, 2), 0xABCDu);
    // POSTINC0 and then POSTDEC0 bring FSR0 back to the first byte of the object.
    EXPECT_EQ(n.fsr(0), 0x0640);
    EXPECT_EQ(n.fsr(2), kFrame);
    pcodellFreeTree(through);
  }
}

// The lists mix the three kinds of byte, cleared, set and loaded through W, and come both alone
// and in sequence, because a single byte and several bytes are stored in different ways.
TEST(TraditionalRun, AutoAggregateInitialisersStoreEveryByte) {
  const std::vector<uint32_t> lists[] = {{0x00}, {0xFF}, {0x5A}, {0x00, 0xFF}, {0x12, 0x00, 0xFF, 0x34}};
  for (long k : {0L, 3L}) {
    for (const auto& list : lists) {
      SCOPED_TRACE(std::to_string(k) + ": " + std::to_string(list.size()) + " bytes");
      idata* items = nullptr;
      // Items are put in front of the list, so the values are taken from the last to the first to
      // end up in their written order.
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto* item = new idata{};
        item->type = VALUE_INITIALIZER;
        item->data.value = *it;
        item->next = items;
        items = item;
      }
      cgtest::Machine m;
      m.set_fsr(2, kFrame);
      // FSR1 needs a valid address well away from the block, 0x0830 here, because a single byte at
      // a nonzero offset passes through INDF1 and overwrites the byte there.
      m.set_fsr(1, kFrame + 0x20);
      // Fills the block and its surroundings with a value that no list contains. The longest list
      // has 4 bytes, so the range from -1 to 5 includes the byte before the block and the one
      // after it, and a store that goes too far either way shows up below.
      for (int i = -1; i <= 5; ++i) m.ram(kFrame + k + i) = 0xEE;
      // The initialiser routine is called directly with the frame offset, so no tree or labelling
      // takes part in this test.
      m.run(ozuInitializeStackBlock(static_cast<int32_t>(k), items, 1, "t.c"));
      EXPECT_EQ(m.ram(kFrame + k - 1), 0xEE);
      for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(m.ram(kFrame + k + i), list[i]) << i;
      EXPECT_EQ(m.ram(kFrame + k + list.size()), 0xEE);
      // Frame and stack pointer must both come back unchanged, whichever way the bytes were
      // stored, since the code that follows in a function addresses its locals through FSR2.
      EXPECT_EQ(m.fsr(2), kFrame);
      EXPECT_EQ(m.fsr(1), kFrame + 0x20);
    }
  }
}

}  // namespace
}  // namespace grammar_test
