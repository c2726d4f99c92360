// The 16-bit unsigned remainder by a power of two in place, x %= 2^s, in
// the non-extended grammar: a variable's high byte and then its low byte
// after one bank selection, through FSR0 and in program memory one pass up
// and one back; the exact code on translator-shaped trees and what it
// leaves on the code generator's model core (the value, FSR0 and TBLPTR
// where they started).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cg_sim.h"
#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace {

using namespace tradtest;
namespace g = genzu::trad;

symbol_t* a() {
  static symbol_t* s = variable("ma", true);
  return s;
}  // access bank
symbol_t* u() {
  static symbol_t* s = variable("mu", false);
  return s;
}  // banked
symbol_t* ptr() {
  static symbol_t* s = variable("mp", false);
  return s;
}

enum class At { Ram8, Ram16, Fsr0, Rom };

constexpr uint32_t kRomAddress = 0x1230;

pcodell_t* object(At at) {
  switch (at) {
    case At::Ram8: return node(I_IND16RAM8, id(I_IDRAM8, a()));
    case At::Ram16: return node(I_IND16RAM16, id(I_IDRAM16, u()));
    case At::Fsr0: return node(I_IND16RAM16, node(I_IND16RAM16, id(I_IDRAM16, ptr())));
    case At::Rom: return node(I_IND16ROM16, node(I_IND16RAM16, id(I_IDRAM16, ptr())));
  }
  return nullptr;
}
int goal(At at) {
  switch (at) {
    case At::Ram8: return g::v16ram8_NT;
    case At::Ram16: return g::v16ram16_NT;
    case At::Fsr0: return g::rv16fsr0_NT;
    case At::Rom: return g::rv16tblptr_NT;
  }
  return 0;
}
pcodell_t* remainder(At at, uint32_t k) {
  return node(I_MOD16AU, object(at), constant(I_CNST16, k, CT_UNSIGNED_INT));
}

const Lines kFsr0 = {"movff mp -> FSR0L", "movff mp + 1 -> FSR0L + 1"};
const Lines kTblptr = {"movff mp -> TBLPTRL", "movff mp + 1 -> TBLPTRL + 1"};

Lines cat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TradRemainder16Rules, PowersOfTwoMaskInPlace) {
  const struct {
    const char* what;
    At at;
    uint32_t k;
    int rule;
    Lines code;
  } cases[] = {
      {"an access int % 16: one bank selection, the high byte cleared, the low byte masked", At::Ram8, 16, 2700,
       {"movlb high( ma )", "clrf ma + 1, 0", "movlw 15", "andwf ma, 1, 0"}},
      {"an access int % 256: only the high byte cleared", At::Ram8, 256, 2700,
       {"movlb high( ma )", "clrf ma + 1, 0"}},
      {"an access int % 0x8000: one bit of the high byte cleared", At::Ram8, 0x8000, 2700,
       {"movlb high( ma )", "bcf ma + 1, 7, 0"}},
      {"a banked int % 0x1000: the high byte masked", At::Ram16, 0x1000, 2703,
       {"movlb high( mu )", "movlw 15", "andwf mu + 1, 1, 1"}},
      {"a banked int % 2", At::Ram16, 2, 2703,
       {"movlb high( mu )", "clrf mu + 1, 1", "movlw 1", "andwf mu, 1, 1"}},
      {"an int behind FSR0 % 16: up through POSTINC0 and back through POSTDEC0", At::Fsr0, 16, 2706,
       cat(kFsr0, {"movlw 15", "andwf POSTINC0, 1, 0", "clrf POSTDEC0, 0"})},
      {"an int behind FSR0 % 0x1000: the low byte only stepped over", At::Fsr0, 0x1000, 2706,
       cat(kFsr0, {"movf POSTINC0, 1, 0", "movlw 15", "andwf POSTDEC0, 1, 0"})},
      {"an int in program memory % 16: written up and back", At::Rom, 16, 2709,
       cat(kTblptr, {"tblrd", "movlw 15", "andwf TABLAT, 1, 0", "tblwtpostinc", "clrf TABLAT, 0", "tblwtpostdec"})},
      {"an int in program memory % 0x4000: the low byte only stepped over", At::Rom, 0x4000, 2709,
       cat(kTblptr, {"tblrdpostinc", "tblrd", "movlw 63", "andwf TABLAT, 1, 0", "tblwtpostdec"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pcodell_t* tree = remainder(c.at, c.k);
    EXPECT_EQ(text(reduce_to(tree, goal(c.at))), c.code);
    EXPECT_EQ(rule(tree, goal(c.at)), c.rule);
    pcodellFreeTree(tree);
  }
}

TEST(TradRemainder16Rules, TheMaskedValueOnTheCore) {
  for (At at : {At::Ram8, At::Ram16, At::Fsr0, At::Rom}) {
    for (uint32_t s = 1; s < 16; ++s) {
      for (uint32_t value : {0xFFFFu, 0x8001u, 0x1234u}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(at)) + " % 2^" + std::to_string(s) + " of " +
                     std::to_string(value));
        pcodell_t* tree = remainder(at, 1u << s);
        const ocode* code = reduce_to(tree, goal(at));
        cgtest::Machine m;
        const uint32_t target = m.address_of(u());
        switch (at) {
          case At::Ram8: m.set(a(), 0, 2, value); break;
          case At::Ram16: m.set(u(), 0, 2, value); break;
          case At::Fsr0:
            m.set(u(), 0, 2, value);
            m.set(ptr(), 0, 2, target);
            break;
          case At::Rom:
            m.rom_set(kRomAddress, 2, value);
            m.set(ptr(), 0, 2, kRomAddress);
            break;
        }
        EXPECT_TRUE(m.run(code));
        const uint32_t want = value & ((1u << s) - 1);
        switch (at) {
          case At::Ram8: EXPECT_EQ(m.get(a(), 0, 2), want); break;
          case At::Ram16: EXPECT_EQ(m.get(u(), 0, 2), want); break;
          case At::Fsr0:
            EXPECT_EQ(m.get(u(), 0, 2), want);
            EXPECT_EQ(m.fsr(0), target);
            break;
          case At::Rom:
            EXPECT_EQ(m.rom_get(kRomAddress, 2), want);
            EXPECT_EQ(m.tblptr(), kRomAddress);
            break;
        }
        pcodellFreeTree(tree);
      }
    }
  }
}

}  // namespace
