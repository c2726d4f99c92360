// The unsigned remainder by a power of two in place, x %= 2^s, in the
// non-extended grammar. 16 bits: a variable's high byte and then its low
// byte after one bank selection, through FSR0 and in program memory one
// pass up and one back. 24 and 32 bits through FSR0 and in program memory:
// one pass up, each byte masked (and copied when the value is used), the
// pointer left past the value. The exact code on translator-shaped trees
// and what it leaves on the code generator's model core.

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

namespace remainder16_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

// Each accessor keeps its symbol in a static local, so the tree, the destination and the model
// core's set and get mean the same symbol_t however often it is called.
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

// Picks the tree in object(), the goal in goal() and the setup and check on the core, so a new
// enumerator needs a case in all of them; an unhandled one gives a null tree and goal 0.
enum class At { Ram8, Ram16, Fsr0, Rom };

// Goes both to rom_set and into the pointer variable, so the code walks to the very bytes the test
// has written.
constexpr uint32_t kRomAddress = 0x1230;

// Ram16 and Fsr0 share the outer opcode; the address below it, a plain identifier or a 16-bit load
// of ptr(), separates a direct access from one through FSR0. Rom differs from Fsr0 only in the
// outer opcode.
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
// The tree carries the divisor and not the mask: for k = 16 it holds 16, and the 15 in the
// expected code is the rule's own work.
pcodell_t* remainder(At at, uint32_t k) {
  return node(I_MOD16AU, object(at), constant(I_CNST16, k, CT_UNSIGNED_INT));
}

const Lines kFsr0 = {"movff mp -> FSR0L", "movff mp + 1 -> FSR0L + 1"};
const Lines kTblptr = {"movff mp -> TBLPTRL", "movff mp + 1 -> TBLPTRL + 1"};

// The mask k - 1 is taken byte by byte: 0xFF needs no code, or just a step of the pointer, 0x00 is
// a clrf, and other bytes here take movlw and andwf. For k = 0x1000 the mask 0x0FFF spares the low
// byte and ANDs the high one with 15. With k = 0x8000 the mask 0x7FFF drops a single bit, so one
// bcf does it without loading W.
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
    // The number is checked besides the text, because another rule could emit the same lines.
    EXPECT_EQ(rule(tree, goal(c.at)), c.rule);
    pcodellFreeTree(tree);
  }
}

TEST(TradRemainder16Rules, TheMaskedValueOnTheCore) {
  for (At at : {At::Ram8, At::Ram16, At::Fsr0, At::Rom}) {
    // s stops at 15 because 2^16 does not fit the 16-bit constant. Up to 8 the high byte is
    // cleared whole; from 8 on the low byte is kept whole.
    for (uint32_t s = 1; s < 16; ++s) {
      // 0xFFFF shows every bit the mask keeps or drops, 0x8001 has only the outermost bits, and
      // 0x1234 has two different bytes, so a swap would show.
      for (uint32_t value : {0xFFFFu, 0x8001u, 0x1234u}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(at)) + " % 2^" + std::to_string(s) + " of " +
                     std::to_string(value));
        pcodell_t* tree = remainder(at, 1u << s);
        const ocode* code = reduce_to(tree, goal(at));
        cgtest::Machine m;
        // For Fsr0 the variable u() only lends its storage: the value goes into its two bytes and
        // its address into ptr().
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
        // For 0x1234 and s = 4 this is 0x1234 & 0x000F = 4, for s = 12 it is 0x0234.
        const uint32_t want = value & ((1u << s) - 1);
        switch (at) {
          case At::Ram8: EXPECT_EQ(m.get(a(), 0, 2), want); break;
          case At::Ram16: EXPECT_EQ(m.get(u(), 0, 2), want); break;
          case At::Fsr0:
            EXPECT_EQ(m.get(u(), 0, 2), want);
            // The step up and the step back have to cancel. The bytes in memory can be right with
            // the pointer left elsewhere, so it is checked on its own.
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

// --- 24 and 32 bits behind FSR0 and in program memory -----------------------

symbol_t* copy_place() {
  static symbol_t* s = variable("mc", true);
  return s;
}  // access bank

pcodell_t* long_remainder(int n, bool rom, uint32_t k) {
  // n is 3 or 4; another value would be treated as 4 bytes, here and in long_goal().
  const int ind = rom ? (n == 3 ? I_IND24ROM16 : I_IND32ROM16) : (n == 3 ? I_IND24RAM16 : I_IND32RAM16);
  pcodell_t* object = node(ind, node(I_IND16RAM16, id(I_IDRAM16, ptr())));
  pcodell_t* divisor = n == 3 ? constant(I_CNST24, k, CT_UNSIGNED_SHORT_LONG) : constant(I_CNST32, k, CT_UNSIGNED_LONG);
  return node(n == 3 ? I_MOD24AU : I_MOD32AU, object, divisor);
}
// The value unused (a statement) or copied into an access-RAM place.
int long_goal(int n, bool copied) {
  // A statement has no destination, so callers pass copy_place() to reduce_to exactly when copied
  // is set.
  if (!copied) return g::stmt_NT;
  return n == 3 ? g::rv24ram8_NT : g::rv32ram8_NT;
}

// For % 0x1000 on three bytes the mask is FF 0F 00, low byte first: byte 0 is kept, byte 1 ANDed
// with 15, byte 2 cleared. Byte 1 is masked on INDF0 so that the pointer waits until movff has
// copied the result through POSTINC0. A cleared byte is not copied: the place gets its own clrf.
TEST(TradRemainderLongRules, PowersOfTwoWalkThePointerUpOnce) {
  const struct {
    const char* what;
    int n;
    bool rom;
    bool copied;
    uint32_t k;
    Lines code;
  } cases[] = {
      {"a short long behind FSR0 % 0x100: byte 0 stepped over, the others cleared", 3, false, false, 0x100,
       cat(kFsr0, {"movf POSTINC0, 1, 0", "clrf POSTINC0, 0", "clrf POSTINC0, 0"})},
      {"a short long behind FSR0 % 0x1000, its value used: masked on INDF0 and copied through POSTINC0", 3, false,
       true, 0x1000,
       cat(kFsr0, {"movff POSTINC0 -> mc", "movlw 15", "andwf INDF0, 1, 0", "movff POSTINC0 -> mc + 1",
                   "clrf POSTINC0, 0", "clrf mc + 2, 0"})},
      {"a long behind FSR0 % 0x20000", 4, false, false, 0x20000,
       cat(kFsr0, {"movf POSTINC0, 1, 0", "movf POSTINC0, 1, 0", "movlw 1", "andwf POSTINC0, 1, 0",
                   "clrf POSTINC0, 0"})},
      {"a short long in program memory % 0x100: ends on TBLWT*+", 3, true, false, 0x100,
       cat(kTblptr, {"tblrdpostinc", "clrf TABLAT, 0", "tblwtpostinc", "clrf TABLAT, 0", "tblwtpostinc"})},
      {"a short long in program memory % 0x1000, its value used", 3, true, true, 0x1000,
       cat(kTblptr, {"tblrdpostinc", "movff TABLAT -> mc", "tblrd", "movlw 15", "andwf TABLAT, 1, 0",
                     "tblwtpostinc", "movff TABLAT -> mc + 1", "clrf TABLAT, 0", "tblwtpostinc", "clrf mc + 2, 0"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pcodell_t* tree = long_remainder(c.n, c.rom, c.k);
    EXPECT_EQ(text(reduce_to(tree, long_goal(c.n, c.copied), c.copied ? copy_place() : nullptr)), c.code);
    pcodellFreeTree(tree);
  }
}

TEST(TradRemainderLongRules, EveryPowerOfTwoOnTheCore) {
  for (int n : {3, 4}) {
    const uint32_t all = n == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
    for (bool rom : {false, true}) {
      for (bool copied : {false, true}) {
        // s ends at 23 or 31, so the divisor fits its constant and the shift of 1u stays within 32
        // bits.
        for (int s = 1; s < 8 * n; ++s) {
          // Cut to 24 bits, 0x80000001 becomes 1 and 0x12345678 becomes 0x345678, so the stored
          // value never exceeds n bytes.
          for (uint32_t value : {all, 0x80000001u & all, 0x12345678u & all}) {
            SCOPED_TRACE(std::to_string(8 * n) + " bits " + (rom ? "in program memory" : "behind FSR0") +
                         (copied ? ", copied" : "") + " % 2^" + std::to_string(s) + " of " + std::to_string(value));
            pcodell_t* tree = long_remainder(n, rom, 1u << s);
            const ocode* code = reduce_to(tree, long_goal(n, copied), copied ? copy_place() : nullptr);
            cgtest::Machine m;
            const uint32_t target = m.address_of(u());
            // A known pattern in the copy's place shows a byte the copying code forgot, and a
            // stray write by the statement form.
            m.set(copy_place(), 0, n, 0x5A5A5A5Au & all);
            if (rom) {
              m.rom_set(kRomAddress, n, value);
              m.set(ptr(), 0, 2, kRomAddress);
            } else {
              m.set(u(), 0, n, value);
              m.set(ptr(), 0, 2, target);
            }
            EXPECT_TRUE(m.run(code));
            const uint32_t want = value & ((1u << s) - 1);
            if (rom) {
              EXPECT_EQ(m.rom_get(kRomAddress, n), want);
              // Unlike the 16-bit rules these do not walk back: the pointer ends n bytes on,
              // 0x1233 for three bytes.
              EXPECT_EQ(m.tblptr(), kRomAddress + static_cast<uint32_t>(n));
            } else {
              EXPECT_EQ(m.get(u(), 0, n), want);
              EXPECT_EQ(m.fsr(0), target + static_cast<uint32_t>(n));
            }
            // The copy has to be the remainder and not the old value; without a copy the pattern
            // has to survive.
            EXPECT_EQ(m.get(copy_place(), 0, n), copied ? want : (0x5A5A5A5Au & all));
            pcodellFreeTree(tree);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace remainder16_rules_test
