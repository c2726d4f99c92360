// The non-extended grammar's 8-bit compound divisions by a constant that
// need no library call: a signed x /= 1 (nothing) and x /= -1 (a negation),
// an unsigned x /= 2^n (a shift right in place), with x in a variable,
// behind FSR0 or in program memory; the signed remainders by 1 and -1 of a
// variable, the multiplies by a negated power of two, and the unsigned
// remainder of a byte behind FSR0 by a variable or a slot through the math
// library (the dividend into AARGB0 first); on translator-shaped trees, the
// rule each derives under its number and its code.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace division8_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

symbol_t* a() {
  static symbol_t* s = variable("qa", true);
  return s;
}  // access bank
symbol_t* u() {
  static symbol_t* s = variable("qu", false);
  return s;
}  // banked
symbol_t* ptr() {
  static symbol_t* s = variable("qp", false);
  return s;
}

enum class At { Ram8, Ram16, Fsr0, Rom };

pcodell_t* object(At at) {
  switch (at) {
    case At::Ram8: return node(I_IND8RAM8, id(I_IDRAM8, a()));
    case At::Ram16: return node(I_IND8RAM16, id(I_IDRAM16, u()));
    case At::Fsr0: return node(I_IND8RAM16, node(I_IND16RAM16, id(I_IDRAM16, ptr())));
    case At::Rom: return node(I_IND8ROM16, node(I_IND16RAM16, id(I_IDRAM16, ptr())));
  }
  return nullptr;
}

const Lines kFsr0 = {"movff qp -> FSR0L", "movff qp + 1 -> FSR0L + 1"};
const Lines kTblptr = {"movff qp -> TBLPTRL", "movff qp + 1 -> TBLPTRL + 1"};

// An operation of a byte and a constant, reduced to a goal: its code and
// the number of the rule that makes it.
struct ByteCase {
  const char* what;
  int opcode;
  At at;
  uint32_t c;
  int goal;
  int rule;
  Lines code;
};

template <size_t N>
void expect_byte_rules(const ByteCase (&cases)[N]) {
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bool is_signed = c.opcode == I_DIV8AS || c.opcode == I_MOD8AS;
    pcodell_t* tree =
        node(c.opcode, object(c.at), constant(I_CNST8, c.c, is_signed ? CT_CHAR : CT_UNSIGNED_CHAR, is_signed));
    EXPECT_EQ(text(reduce_to(tree, c.goal)), c.code);
    EXPECT_EQ(rule(tree, c.goal), c.rule);
    pcodellFreeTree(tree);
  }
}

TEST(TradDivision8Rules, ConstantDivisorsUnderTheirNumbers) {
  const ByteCase cases[] = {
      {"access byte / 1", I_DIV8AS, At::Ram8, 1, g::v8ram8_NT, 2456, {}},
      {"banked byte / 1", I_DIV8AS, At::Ram16, 1, g::v8ram16_NT, 2457, {}},
      {"byte behind FSR0 / 1", I_DIV8AS, At::Fsr0, 1, g::rv8fsr0_NT, 2460, kFsr0},
      {"byte in program memory / 1", I_DIV8AS, At::Rom, 1, g::rv8tblptr_NT, 2461, kTblptr},
      {"access byte / -1", I_DIV8AS, At::Ram8, 0xFF, g::v8ram8_NT, 2462, {"negf qa, 0"}},
      {"banked byte / -1", I_DIV8AS, At::Ram16, 0xFF, g::v8ram16_NT, 2463, {"movlb high( qu )", "negf qu, 1"}},
      {"byte behind FSR0 / -1", I_DIV8AS, At::Fsr0, 0xFF, g::rv8fsr0_NT, 2466, cat(kFsr0, {"negf INDF0, 0"})},
      {"byte in program memory / -1", I_DIV8AS, At::Rom, 0xFF, g::tablat_NT, 2467,
       cat(kTblptr, {"tblrd", "negf TABLAT, 0", "tblwt"})},
      {"access byte / 2", I_DIV8AU, At::Ram8, 2, g::v8ram8_NT, 2490, {"bcf qa, 0, 0", "rrncf qa, 1, 0"}},
      {"banked byte / 16", I_DIV8AU, At::Ram16, 16, g::v8ram16_NT, 2491,
       {"movlb high( qu )", "swapf qu, 0, 1", "andlw 15", "movwf qu, 1"}},
      {"byte behind FSR0 / 128", I_DIV8AU, At::Fsr0, 128, g::rv8fsr0_NT, 2494,
       cat(kFsr0, {"rlcf INDF0, 1, 0", "clrf INDF0, 0", "rlcf INDF0, 1, 0"})},
      {"byte in program memory / 2", I_DIV8AU, At::Rom, 2, g::tablat_NT, 2495,
       cat(kTblptr, {"tblrd", "bcf TABLAT, 0, 0", "rrncf TABLAT, 1, 0", "tblwt"})},
  };
  expect_byte_rules(cases);
}

symbol_t* slot0() {
  static symbol_t* s = stack_variable("qs", 0);
  return s;
}
symbol_t* slot5() {
  static symbol_t* s = stack_variable("qk", 5);
  return s;
}

TEST(TradDivision8Rules, RemaindersAndNegatedMultipliesUnderTheirNumbers) {
  const ByteCase cases[] = {
      {"access byte % 1: the byte cleared, the value 0", I_MOD8AS, At::Ram8, 1, g::icnst_NT, 2548,
       {"clrf qa, 0"}},
      {"access byte % -1", I_MOD8AS, At::Ram8, 0xFF, g::icnst_NT, 2548, {"clrf qa, 0"}},
      {"banked byte % -1", I_MOD8AS, At::Ram16, 0xFF, g::icnst_NT, 2549, {"movlb high( qu )", "clrf qu, 1"}},
      {"banked byte * -2", I_MUL8AU, At::Ram16, 0xFE, g::v8ram16_NT, 3066,
       {"movlb high( qu )", "negf qu, 1", "bcf qu, 7, 1", "rlncf qu, 1, 1"}},
      {"byte behind FSR0 * -2", I_MUL8AU, At::Fsr0, 0xFE, g::rv8fsr0_NT, 3067,
       cat(kFsr0, {"negf INDF0, 0", "bcf INDF0, 7, 0", "rlncf INDF0, 1, 0"})},
  };
  expect_byte_rules(cases);
}

TEST(TradDivision8Rules, ARemainderBehindFsr0LoadsTheDividendFirst) {
  const struct {
    const char* what;
    pcodell_t* (*divisor)();
    int rule;
    Lines code;
  } cases[] = {
      {"by a banked variable", [] { return node(I_IND8RAM16, id(I_IDRAM16, u())); }, 2558,
       cat(kFsr0, {"movff INDF0 -> AARGB0", "movff qu -> BARGB0", "call FXD0808U, 0 -> FXD0808U",
                   "movff REMB0 -> INDF0"})},
      {"by the slot at offset 0", [] { return node(I_IND8RAM16, frame(slot0())); }, 2559,
       cat(kFsr0, {"movff INDF0 -> AARGB0", "movff INDF2 -> BARGB0", "call FXD0808U, 0 -> FXD0808U",
                   "movff REMB0 -> INDF0"})},
      {"by the slot at offset 5", [] { return node(I_IND8RAM16, frame(slot5())); }, 2560,
       cat(kFsr0, {"movff INDF0 -> AARGB0", "movlw 5", "movff PLUSW2 -> BARGB0", "call FXD0808U, 0 -> FXD0808U",
                   "movff REMB0 -> INDF0"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pcodell_t* tree = node(I_MOD8AU, object(At::Fsr0), c.divisor());
    EXPECT_EQ(text(reduce_to(tree, g::rv8fsr0_NT)), c.code);
    EXPECT_EQ(rule(tree, g::rv8fsr0_NT), c.rule);
    pcodellFreeTree(tree);
  }
}

}  // namespace
}  // namespace division8_rules_test
