// The 24- and 32-bit shift and complement rules on the real grammar:
// shifts, shift assignments and complements of values in every place the
// rules read, by counts in W, in RAM, in a stack slot and constant, run on
// the core model and compared with C's arithmetic on unsigned values.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/front/const.h"
#include "shift_support.h"

namespace shiftlong_test {
namespace {

using namespace seltest;
using namespace shifttest;
using Lines = std::vector<std::string>;

// The values index the name table in place_name, so a new place has to go into both at the same
// position.
enum Place { P_ACCESS, P_BANKED, P_FSR0, P_TBLPTR };
const char* place_name(Place p) {
  static const char* const names[] = {"access RAM", "banked RAM", "behind FSR0", "behind TBLPTR"};
  return names[p];
}

// Each of these accessors creates its symbol on the first call and returns the same one
// afterwards, so the tree, the loader and the final read all refer to one object.
symbol_t* la() { static symbol_t* s = variable("la", true); return s; }
symbol_t* lb() { static symbol_t* s = variable("lb", false); return s; }
symbol_t* lp() { static symbol_t* s = variable("lp", false); return s; }
symbol_t* lt() { static symbol_t* s = variable("lt", true); return s; }
symbol_t* lr() { static symbol_t* s = variable("lr", false); return s; }
symbol_t* lx() { static symbol_t* s = variable("lx", true); return s; }
symbol_t* ly() { static symbol_t* s = variable("ly", false); return s; }
// The address fits in 16 bits, which the two-byte pointer variable lr needs.
constexpr uint32_t kRomLong = 0x4567;

// The size n is in bytes. Four bytes are a case of their own because shifting a 32-bit value by 32
// is undefined; three bytes give (1 << 24) - 1 = 0xffffff.
uint32_t mask(int n) { return n == 4 ? 0xffffffffu : (1u << (8 * n)) - 1; }

int ind_ram8(int n) { return n == 3 ? I_IND24RAM8 : I_IND32RAM8; }
int ind_ram16(int n) { return n == 3 ? I_IND24RAM16 : I_IND32RAM16; }
int ind_rom16(int n) { return n == 3 ? I_IND24ROM16 : I_IND32ROM16; }

// A named variable is read through one indirection. The pointer places need two: the inner
// I_IND16RAM16 fetches the two-byte pointer from banked RAM and the outer one reads n bytes at
// that address. load_long must therefore have stored the pointer before the code runs.
pcodell_t* long_value(Place p, int n) {
  switch (p) {
    case P_ACCESS: return node(ind_ram8(n), id(I_IDRAM8, la()));
    case P_BANKED: return node(ind_ram16(n), id(I_IDRAM16, lb()));
    case P_FSR0: return node(ind_ram16(n), node(I_IND16RAM16, id(I_IDRAM16, lp())));
    case P_TBLPTR: return node(ind_rom16(n), node(I_IND16RAM16, id(I_IDRAM16, lr())));
  }
  return nullptr;
}

// Has to agree with long_value place by place: for the two pointer places it sets both the pointer
// variable and the object that it points to.
void load_long(cgtest::Machine& m, Place p, int n, uint32_t v) {
  switch (p) {
    case P_ACCESS: m.set(la(), 0, n, v); break;
    case P_BANKED: m.set(lb(), 0, n, v); break;
    case P_FSR0:
      m.set(lp(), 0, 2, m.address_of(lt()));
      m.set(lt(), 0, n, v);
      break;
    case P_TBLPTR:
      m.set(lr(), 0, 2, kRomLong);
      m.rom_set(kRomLong, n, v);
      break;
  }
}

// Reads the object by its own symbol or ROM address and not through the pointer variable, so the
// answer does not depend on what the code did to the pointer.
uint32_t read_long(cgtest::Machine& m, Place p, int n) {
  switch (p) {
    case P_ACCESS: return m.get(la(), 0, n);
    case P_BANKED: return m.get(lb(), 0, n);
    case P_FSR0: return m.get(lt(), 0, n);
    case P_TBLPTR: return m.rom_get(kRomLong, n);
  }
  return 0;
}

// The caller passes v already masked to n bytes, since a right shift would otherwise bring bits
// from above byte n into the result. The test for 32 avoids an undefined shift. For example,
// 0xa5c33c << 8 at 24 bits is 0xa5c33c00, masked to 0xc33c00.
uint32_t shifted(bool left, int n, uint32_t v, unsigned k) {
  if (k >= 32) return 0;
  return (left ? v << k : v >> k) & mask(n);
}

std::string join(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

// The count: -1 a constant, or a byte in W, RAM, banked RAM or a stack slot.
pcodell_t* count_operand(int ck, unsigned k) {
  // A constant count is part of the tree. For the other kinds the caller must have stored k with
  // load under the same role 1.
  return ck < 0 ? constant(I_CNST8, k, CT_UNSIGNED_CHAR) : operand(Kind(ck), 1);
}

// The masks cut these to the operand's size: at 24 bits 0x80000001 becomes 0x000001, the same as
// the first value, and only at 32 bits does it have both end bits set.
const uint32_t kLongValues[] = {0x00000001u, 0x80000001u, 0x5aa5c33cu, 0xffffffffu};

// d = v << k and d = v >> k into access and banked results.
TEST(ShiftLong, IntoAResultFromEveryPlace) {
  // Collects the rules over all combinations, because no single trial can reach every one that is
  // checked at the end.
  std::set<int> rules;
  for (int n : {3, 4}) {
    for (bool left : {true, false}) {
      for (Place p : {P_ACCESS, P_BANKED, P_FSR0, P_TBLPTR}) {
        for (bool banked_result : {false, true}) {
          for (int ck : {int(K_W), int(K_RAM), int(K_BANKED), int(K_STACK)}) {
            for (unsigned k : {0u, 1u, 7u, 8u, 9u, 16u, 23u}) {
              for (uint32_t v : kLongValues) {
                // Each trial takes its own machine, so a result left by an earlier trial cannot
                // satisfy the comparison.
                cgtest::Machine m = machine();
                load_long(m, p, n, v & mask(n));
                load(m, Kind(ck), 1, static_cast<uint8_t>(k));
                pcodell_t* dst = banked_result ? node(ind_ram16(n), id(I_IDRAM16, ly()))
                                               : node(ind_ram8(n), id(I_IDRAM8, lx()));
                pcodell_t* shift = node(n == 3 ? (left ? I_SHL24 : I_SHR24) : (left ? I_SHL32 : I_SHR32),
                                        long_value(p, n), count_operand(ck, k));
                Lines code = run(node(n == 3 ? I_MOV24 : I_MOV32, dst, shift), m, &rules);
                const uint32_t got = m.get(banked_result ? ly() : lx(), 0, n);
                ASSERT_EQ(got, shifted(left, n, v & mask(n), k))
                    << n * 8 << "-bit " << (left ? "<< " : ">> ") << k << " of " << place_name(p) << " count in "
                    << kind_name(Kind(ck)) << (banked_result ? " into banked RAM" : "") << "\n"
                    << join(code);
              }
            }
          }
        }
      }
    }
  }
  // Correct values alone would not show that a rule was used, since another rule could have
  // covered the same tree; each number here must have stamped code at least once.
  for (int r = 3538; r <= 3569; ++r) EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
}

// object <<= k and object >>= k in every place.
TEST(ShiftLong, AssignmentsInEveryPlace) {
  std::set<int> rules;
  for (int n : {3, 4}) {
    for (bool left : {true, false}) {
      for (Place p : {P_ACCESS, P_BANKED, P_FSR0, P_TBLPTR}) {
        for (int ck : {-1, int(K_W), int(K_RAM), int(K_BANKED), int(K_STACK)}) {
          for (unsigned k : {0u, 1u, 2u, 7u, 8u, 9u, 16u, 23u}) {
            if (ck < 0 && k == 0) continue;  // the translator drops x <<= 0
            for (uint32_t v : kLongValues) {
              cgtest::Machine m = machine();
              load_long(m, p, n, v & mask(n));
              if (ck >= 0) load(m, Kind(ck), 1, static_cast<uint8_t>(k));
              // The assignment operators take the object itself as their left operand, so there is
              // no I_MOV node and the result is read back from the operand's place.
              const int op = n == 3 ? (left ? I_SHL24A : I_SHR24A) : (left ? I_SHL32A : I_SHR32A);
              Lines code = run(node(op, long_value(p, n), count_operand(ck, k)), m, &rules);
              ASSERT_EQ(read_long(m, p, n), shifted(left, n, v & mask(n), k))
                  << n * 8 << "-bit " << (left ? "<<= " : ">>= ") << k << " of " << place_name(p) << " count "
                  << (ck < 0 ? "constant" : kind_name(Kind(ck))) << "\n"
                  << join(code);
              // Reaching the higher bytes may move the pointer, so its final position is checked
              // as well as the value.
              if (p == P_FSR0) {
                EXPECT_EQ(m.fsr(0), m.address_of(lt())) << "FSR0 is back at byte 0\n" << join(code);
              }
              // Only the low 16 bits are compared, because that is all the pointer variable
              // supplies.
              if (p == P_TBLPTR) {
                EXPECT_EQ(m.tblptr() & 0xffff, kRomLong) << "TBLPTR is back at byte 0\n" << join(code);
              }
            }
          }
        }
      }
    }
  }
  // The missing numbers are gathered into one string, so a single failure lists them all. The list
  // has gaps and cannot be replaced by a range.
  std::string missing;
  for (int r : {3570, 3571, 3572, 3573, 3574, 3575, 3576, 3577, 3578, 3579, 3580, 3581, 3582, 3583, 3584, 3585,
                3586, 3587, 3588, 3589, 3590, 3591, 3592, 3593, 3632, 3633, 3634, 3635, 3636, 3637, 3638, 3639,
                3640, 3641, 3642, 3643, 3645, 3646, 3647, 3648, 3649, 3650, 3651, 3652, 3653, 3654, 3655, 3656})
    if (!rules.count(r)) missing += " " + std::to_string(r);
  EXPECT_EQ(missing, "");
}

// ~v into access and banked results.
TEST(ShiftLong, Complements) {
  std::set<int> rules;
  for (int n : {3, 4}) {
    for (Place p : {P_ACCESS, P_BANKED, P_FSR0, P_TBLPTR}) {
      for (bool banked_result : {false, true}) {
        for (uint32_t v : kLongValues) {
          cgtest::Machine m = machine();
          load_long(m, p, n, v & mask(n));
          pcodell_t* dst =
              banked_result ? node(ind_ram16(n), id(I_IDRAM16, ly())) : node(ind_ram8(n), id(I_IDRAM8, lx()));
          Lines code = run(node(n == 3 ? I_MOV24 : I_MOV32, dst, node(n == 3 ? I_COM24 : I_COM32, long_value(p, n))),
                           m, &rules);
          // The mask removes the bits above byte n that ~ sets: for 0x5aa5c33c at 24 bits the
          // expected value is 0x5a3cc3.
          ASSERT_EQ(m.get(banked_result ? ly() : lx(), 0, n), ~v & mask(n))
              << n * 8 << "-bit ~ of " << place_name(p) << "\n"
              << join(code);
        }
      }
    }
  }
  for (int r : {3594, 3595, 3657, 3658}) EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
}

// The tree is a function and not a finished tree because kCode is initialised before the tests
// run; each test then builds a tree of its own, which it can free.
struct Case {
  const char* what;
  pcodell_t* (*tree)();
  Lines code;
};

class ShiftLongCode : public ::testing::TestWithParam<Case> {};

TEST_P(ShiftLongCode, Emits) {
  pcodell_t* tree = GetParam().tree();
  // A mismatch is reported with EXPECT, so the test goes on and still frees the tree.
  EXPECT_EQ(code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

// The lists fix the exact code and its order. A shift by 16 takes result bytes 0 and 1 from source
// bytes 2 and 3 and clears the rest. The shift by 8 in place must go upwards from byte 0: each
// move overwrites a byte that has already been copied, while the opposite order would spread byte
// 3 downwards.
const Case kCode[] = {
    {"a 32-bit banked value shifted right by 16 into the access bank is two byte moves and two clears",
     [] {
       return node(I_MOV32, node(I_IND32RAM8, id(I_IDRAM8, lx())),
                   node(I_SHR32, long_value(P_BANKED, 4), constant(I_CNST8, 16, CT_UNSIGNED_CHAR)));
     },
     {"movff lb + 2 -> lx", "movff lb + 3 -> lx + 1", "movlb high( lx )", "clrf lx + 2, 0", "clrf lx + 3, 0"}},
    {"a 32-bit access variable shifted right by 8 in place moves its bytes down",
     [] { return node(I_SHR32A, long_value(P_ACCESS, 4), constant(I_CNST8, 8, CT_UNSIGNED_CHAR)); },
     {"movff la + 1 -> la", "movff la + 2 -> la + 1", "movff la + 3 -> la + 2", "clrf la + 3, 0"}},
};
INSTANTIATE_TEST_SUITE_P(ShiftLong, ShiftLongCode, ::testing::ValuesIn(kCode));

}  // namespace
}  // namespace shiftlong_test
