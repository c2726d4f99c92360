// The byte shift and complement rules on the real grammar: the code of
// statements with byte shifts, shift assignments and complements in every
// operand place, run on the core model and compared with C's arithmetic on
// the promoted byte, and the exact code of the rules' special forms.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/front/const.h"
#include "shift_support.h"

namespace shift8_test {
namespace {

using namespace seltest;
using namespace shifttest;
using Lines = std::vector<std::string>;

const Kind kKinds[] = {K_W, K_RAM, K_BANKED, K_STACK, K_FSR0, K_TBLPTR};
const uint8_t kValues[] = {0x00, 0x01, 0x5a, 0x81, 0xff};
const unsigned kCounts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 200};

// A C shift of the byte promoted to int and cut back to a byte; counts of
// 16 and more, undefined in C, give 0 as every loop of the rules does.
uint8_t expected_shift(bool left, uint8_t v, unsigned n) {
  if (n >= 8) return 0;
  return static_cast<uint8_t>(left ? v << n : v >> n);
}

std::string join(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

// x = value << count and x = value >> count, the count in a register or
// in W; every pair of places.
TEST(Shift8, ByARegisterCountInEveryPlace) {
  std::set<int> rules;
  for (bool left : {true, false}) {
    for (Kind vk : kKinds) {
      for (Kind ck : kKinds) {
        for (uint8_t v : {uint8_t{0x01}, uint8_t{0x5a}, uint8_t{0xff}}) {
          for (unsigned n : {0u, 1u, 3u, 7u, 8u, 9u, 200u}) {
            cgtest::Machine m = machine();
            load(m, vk, 0, v);
            load(m, ck, 1, static_cast<uint8_t>(n));
            pcodell_t* shift = node(left ? I_SHL8 : I_SHR8, operand(vk, 0), operand(ck, 1));
            Lines code = run(node(I_MOV8, result_byte(), shift), m, &rules);
            ASSERT_EQ(m.get(result(), 0, 1), expected_shift(left, v, n))
                << (left ? "left" : "right") << " shift of " << int(v) << " in " << kind_name(vk) << " by " << n
                << " in " << kind_name(ck) << "\n"
                << join(code);
            if (ck != K_W && ck != K_FSR0 && ck != K_TBLPTR) {
              // A count in memory keeps its value.
              EXPECT_EQ(read(m, ck, 1), n & 0xff) << kind_name(ck);
            }
          }
        }
      }
    }
  }
  // The register-count rules that these places reach (2910 ties with the
  // earlier 2903 on a count loaded from FSR0).
  for (int r : {2875, 2876, 2877, 2878, 2879, 2882, 2883, 2884, 2885, 2903, 2904, 2905, 2909, 2911, 2912})
    EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
}

// x = value << k and x = value >> k for the constants 0 to 9 and 200.
TEST(Shift8, ByAConstantInEveryPlace) {
  std::set<int> rules;
  for (bool left : {true, false}) {
    for (Kind vk : kKinds) {
      for (unsigned n : kCounts) {
        for (uint8_t v : kValues) {
          cgtest::Machine m = machine();
          load(m, vk, 0, v);
          pcodell_t* shift = node(left ? I_SHL8 : I_SHR8, operand(vk, 0), c8(n));
          Lines code = run(node(I_MOV8, result_byte(), shift), m, &rules);
          ASSERT_EQ(m.get(result(), 0, 1), expected_shift(left, v, n))
              << (left ? "left" : "right") << " shift of " << int(v) << " in " << kind_name(vk) << " by " << n << "\n"
              << join(code);
        }
      }
    }
  }
  // The left shifts by 1 of a byte elsewhere than W (2888 to 2893) tie with
  // loading W and rule 2887, and the earlier rule stays; so do those by 4
  // of W (2894) with rule 2886.
  for (int r : {2886, 2887, 2896, 2897, 2898, 2899, 2900, 2913, 2914, 2916,
                2917, 2918, 2919, 2920, 2922, 2923, 2924, 2925, 2927, 2928, 2929, 2930, 2931, 2932, 2933, 2935,
                2936, 2937, 2938})
    EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
  // Rules that an earlier rule always beats.
  EXPECT_FALSE(rules.count(2926));
  EXPECT_FALSE(rules.count(2934));
}

struct Case {
  const char* what;
  pcodell_t* (*tree)();
  Lines code;
};

class Shift8Code : public ::testing::TestWithParam<Case> {};

TEST_P(Shift8Code, Emits) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

pcodell_t* into_x(pcodell_t* value) { return node(I_MOV8, result_byte(), value); }

const Case kCode[] = {
    {"W shifted left by 1 is W added to itself",
     [] { return into_x(node(I_SHL8, operand(K_W, 0), c8(1))); },
     {"comf w0, 0, 0", "addwf WREG, 0, 0", "movwf x, 0"}},
    {"W shifted left by 4 ties with the nibble swap, and the earlier multiplier rule stays",
     [] { return into_x(node(I_SHL8, operand(K_W, 0), c8(4))); },
     {"comf w0, 0, 0", "mullw 16", "movf PRODL, 0, 0", "movwf x, 0"}},
    {"a byte behind FSR0 shifted left by 4 is a nibble swap and a mask",
     [] { return into_x(node(I_SHL8, operand(K_FSR0, 0), c8(4))); },
     {"movff p0 -> FSR0L", "movff p0 + 1 -> FSR0L + 1", "swapf INDF0, 0, 0", "andlw 240", "movwf x, 0"}},
    {"W shifted left by 3 goes through the multiplier into PRODL",
     [] { return into_x(node(I_SHL8, operand(K_W, 0), c8(3))); },
     {"comf w0, 0, 0", "mullw 8", "movf PRODL, 0, 0", "movwf x, 0"}},
    {"W shifted left by 8 or more clears PRODL",
     [] { return into_x(node(I_SHL8, operand(K_W, 0), c8(9))); },
     {"comf w0, 0, 0", "clrf PRODL, 0", "movf PRODL, 0, 0", "movwf x, 0"}},
    {"a banked byte shifted right by 5",
     [] { return into_x(node(I_SHR8, operand(K_BANKED, 0), c8(5))); },
     {"movlb high( b0 )", "movf b0, 0, 1", "andlw 224", "swapf WREG, 0, 0", "rrncf WREG, 0, 0", "movwf x, 0"}},
    {"a stack byte shifted right by 3 rotates W after reading the slot",
     [] { return into_x(node(I_SHR8, operand(K_STACK, 0), c8(3))); },
     {"rrncf 2, 0, 0", "rrncf WREG, 1, 0", "rrncf WREG, 1, 0", "andlw 31", "movwf x, 0"}},
    {"a byte behind TBLPTR shifted right by 1 is read first",
     [] { return into_x(node(I_SHR8, operand(K_TBLPTR, 0), c8(1))); },
     {"movff r0 -> TBLPTRL", "movff r0 + 1 -> TBLPTRL + 1", "tblrd", "rrncf TABLAT, 0, 0", "andlw 127",
      "movwf x, 0"}},
    {"W by W parks the count in a temporary first",
     [] { return into_x(node(I_SHL8, operand(K_W, 0), operand(K_W, 1))); },
     {"comf w1, 0, 0", "movlb high( __tmp_0 )", "movwf __tmp_0, 1", "comf w0, 0, 0", "movlb high( __tmp_0 )",
      "movf __tmp_0, 1, 1", "BZ 5", "rlncf WREG, 1, 0", "andlw 254", "decf __tmp_0, 1, 1", "BNZ -3",
      "movwf x, 0"}},
    {"a banked byte shifted right by W counts in the scratch byte above the stack",
     [] { return into_x(node(I_SHR8, operand(K_BANKED, 0), operand(K_W, 1))); },
     {"comf w1, 0, 0", "movff b0 -> INDF1", "andlw 255", "BZ 5", "rrncf INDF1, 1, 0", "bcf INDF1, 7, 0",
      "decf WREG, 1, 0", "BNZ -3", "movf INDF1, 0, 0", "movwf x, 0"}},
    {"a stack byte shifted left by W counts in PRODL",
     [] { return into_x(node(I_SHL8, operand(K_STACK, 0), operand(K_W, 1))); },
     {"comf w1, 0, 0", "movwf PRODL, 0", "movf 2, 0, 0", "movf PRODL, 1, 0", "BZ 5", "bcf STATUS, 0, 0",
      "rlcf WREG, 1, 0", "decf PRODL, 1, 0", "BNZ -3", "movwf x, 0"}},
    {"the complement of a constant is made in the destination and complemented there",
     [] { return into_x(node(I_COM8, c8(5))); }, {"movlw 5", "movwf x, 0", "comf x, 1, 0"}},
    {"the complement of a banked byte into W",
     [] { return into_x(node(I_COM8, operand(K_BANKED, 0))); }, {"movlb high( b0 )", "comf b0, 0, 1", "movwf x, 0"}},
};
INSTANTIATE_TEST_SUITE_P(Shift8, Shift8Code, ::testing::ValuesIn(kCode));

// x = ~value in every place.
TEST(Complement8, InEveryPlace) {
  for (Kind vk : kKinds) {
    for (uint8_t v : kValues) {
      cgtest::Machine m = machine();
      load(m, vk, 0, v);
      Lines code = run(into_x(node(I_COM8, operand(vk, 0))), m);
      ASSERT_EQ(m.get(result(), 0, 1), static_cast<uint8_t>(~v)) << kind_name(vk) << "\n" << join(code);
      if (vk != K_W) {
        EXPECT_EQ(read(m, vk, 0), v) << "the operand keeps its value";
      }
    }
  }
}

// object <<= count and object >>= count, for every object place and every
// count place that a rule takes.
TEST(ShiftAssign8, InEveryPlace) {
  const Kind targets[] = {K_RAM, K_BANKED, K_STACK, K_FSR0, K_TBLPTR};
  std::set<int> rules;
  for (bool left : {true, false}) {
    for (Kind tk : targets) {
      // -1 stands for a constant count.
      for (int ck : {-1, int(K_W), int(K_RAM), int(K_BANKED), int(K_STACK)}) {
        if (tk == K_STACK && ck != -1) continue;  // a stack object takes constant counts only
        if ((tk == K_RAM || tk == K_BANKED) && ck != -1 && ck != K_W) continue;  // counts reach them in W
        for (unsigned n : kCounts) {
          for (uint8_t v : kValues) {
            cgtest::Machine m = machine();
            load(m, tk, 0, v);
            pcodell_t* count = ck < 0 ? c8(n) : operand(Kind(ck), 1);
            if (ck >= 0) load(m, Kind(ck), 1, static_cast<uint8_t>(n));
            Lines code = run(node(left ? I_SHL8A : I_SHR8A, object(tk, 0), count), m, &rules);
            ASSERT_EQ(read(m, tk, 0), expected_shift(left, v, n))
                << (left ? "<<= " : ">>= ") << n << " of " << int(v) << " in " << kind_name(tk) << " count "
                << (ck < 0 ? "constant" : kind_name(Kind(ck))) << "\n"
                << join(code);
          }
        }
      }
    }
  }
  for (int r = 2939; r <= 2972; ++r) {
    if ((r >= 2948 && r <= 2951) || (r >= 2965 && r <= 2968)) continue;  // bit fields: below
    EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
  }
}

// The left-shift loop of an object in RAM tests the count itself: a count
// loaded by MOVLW or MOVFF leaves Z as the code before it had it.
TEST(ShiftAssign8, AByteShiftedByWTestsTheCountItself) {
  EXPECT_EQ(code_text(reduce(node(I_SHL8A, object(K_RAM, 0), operand(K_W, 1)))),
            (Lines{"comf w1, 0, 0", "xorlw 0", "BZ 5", "rlncf a0, 1, 0", "bcf a0, 0, 0", "decf WREG, 1, 0",
                   "BNZ -3"}));
}

// A bit field through FSR0 or TBLPTR shifted by a count in RAM: the field's
// new value is the old one, sign-extended to a byte when signed, shifted
// logically within the byte (counts of 8 and more give 0) and cut to the
// field's width; the other bits of its byte keep their values, and the
// assignment's value is the new field, sign-extended when signed.
pcodell_t* field(Kind place, int bit, int width, bool is_signed) {
  pcodell_t* structure = object(place, 0);
  pcodell_t* member = node(place == K_FSR0 ? I_BITFRAM16 : I_BITFROM16, structure);
  member->data.expr.member.bit_offset = bit;
  member->data.expr.member.bit_size = width;
  member->data.expr.member.is_signed = is_signed ? 1 : 0;
  return node(place == K_FSR0 ? I_IND8RAM16 : I_IND8ROM16, member);
}

TEST(ShiftAssign8, BitFieldsThroughFsr0AndTblptr) {
  struct Field {
    int bit, width;
    bool is_signed;
  };
  const Field fields[] = {{0, 3, false}, {2, 3, true}, {4, 4, false}, {1, 1, true}, {0, 8, true}, {5, 3, true}};
  std::set<int> rules;
  for (bool left : {true, false}) {
    for (Kind place : {K_FSR0, K_TBLPTR}) {
      for (Kind ck : {K_RAM, K_BANKED}) {
        for (const Field& f : fields) {
          for (unsigned n : {0u, 1u, 2u, 5u, 6u, 9u}) {
            for (uint8_t byte : {uint8_t{0x00}, uint8_t{0xff}, uint8_t{0xa5}, uint8_t{0x5a}}) {
              cgtest::Machine m = machine();
              load(m, place, 0, byte);
              load(m, ck, 1, static_cast<uint8_t>(n));
              const unsigned mask = (1u << f.width) - 1;
              unsigned old = (byte >> f.bit) & mask;
              if (f.is_signed && (old >> (f.width - 1)) != 0) old |= ~mask & 0xffu;
              const unsigned shifted = expected_shift(left, static_cast<uint8_t>(old), n);
              const unsigned now = shifted & mask;
              unsigned value = now;
              if (f.is_signed && (now >> (f.width - 1)) != 0) value |= ~mask & 0xffu;
              const uint8_t after = static_cast<uint8_t>((byte & ~(mask << f.bit)) | (now << f.bit));
              pcodell_t* assign = node(left ? I_SHL8A : I_SHR8A, field(place, f.bit, f.width, f.is_signed),
                                       operand(ck, 1));
              Lines code = run(into_x(assign), m, &rules);
              const std::string what = std::string(left ? "<<= " : ">>= ") + std::to_string(n) + " of field " +
                                       std::to_string(f.bit) + ":" + std::to_string(f.width) +
                                       (f.is_signed ? " signed" : "") + " in " + std::to_string(byte) + " " +
                                       kind_name(place) + "\n" + join(code);
              ASSERT_EQ(read(m, place, 0), after) << what;
              ASSERT_EQ(m.get(result(), 0, 1), value) << what;
              EXPECT_EQ(read(m, ck, 1), n) << "the count keeps its value";
            }
          }
        }
      }
    }
  }
  for (int r : {2948, 2949, 2950, 2951, 2965, 2966, 2967, 2968})
    EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
}

TEST(ShiftAssign8, SignedFieldShiftedRightTakesItsSignDownOnlyWithinTheByte) {
  // A 3-bit field holding -4: >> 5 gives -1, >> 6 gives 3.
  for (auto [n, want] : {std::pair{5u, 0x07u}, std::pair{6u, 0x03u}}) {
    cgtest::Machine m = machine();
    load(m, K_FSR0, 0, 0x04);
    load(m, K_RAM, 1, static_cast<uint8_t>(n));
    run(into_x(node(I_SHR8A, field(K_FSR0, 0, 3, true), operand(K_RAM, 1))), m);
    EXPECT_EQ(read(m, K_FSR0, 0), want);
  }
}

// A one-bit field of a banked structure shifted by a constant.
symbol_t* flags() {
  static symbol_t* s = variable("flags", false);
  return s;
}
pcodell_t* one_bit(int bit, bool is_signed) {
  pcodell_t* member = node(I_BITFRAM16, node(I_IND8RAM16, id(I_IDRAM16, flags())));
  member->data.expr.member.bit_offset = bit;
  member->data.expr.member.bit_size = 1;
  member->data.expr.member.is_signed = is_signed ? 1 : 0;
  return node(I_IND8RAM16, member);
}

const Case kOneBit[] = {
    {"a one-bit field shifted left is cleared",
     [] { return node(I_SHL8A, one_bit(3, false), c8(2)); }, {"movlb high( flags )", "bcf flags, 3, 1"}},
    {"a signed one-bit field shifted left is cleared",
     [] { return node(I_SHL8A, one_bit(3, true), c8(1)); }, {"movlb high( flags )", "bcf flags, 3, 1"}},
    {"an unsigned one-bit field shifted right is cleared",
     [] { return node(I_SHR8A, one_bit(6, false), c8(7)); }, {"movlb high( flags )", "bcf flags, 6, 1"}},
    {"a signed one-bit field shifted right keeps its value", [] { return node(I_SHR8A, one_bit(6, true), c8(7)); },
     {}},
    {"a shift by 0 leaves the field as it is", [] { return node(I_SHL8A, one_bit(2, false), c8(0)); }, {}},
};
INSTANTIATE_TEST_SUITE_P(OneBitFields, Shift8Code, ::testing::ValuesIn(kOneBit));

}  // namespace
}  // namespace shift8_test
