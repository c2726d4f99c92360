// The 16-bit shift rules on the real grammar: statements that shift a
// 16-bit value from every place the rules read into every place they
// write, by constants and by counts in W, run on the core model and
// compared with C's arithmetic on 16-bit unsigned values; and the exact
// code of their special forms.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/front/const.h"
#include "shift_support.h"

namespace {

using namespace seltest;
using namespace shifttest;
using Lines = std::vector<std::string>;

// Where a 16-bit value comes from.
enum Src { S_ACCESS, S_BANKED, S_STACK, S_FSR0, S_TBLPTR, S_BYTE, S_CONSTANT };
const char* src_name(Src s) {
  static const char* const names[] = {"access RAM", "banked RAM", "a stack slot", "behind FSR0",
                                      "behind TBLPTR", "a widened byte", "a constant"};
  return names[s];
}
// Where the result goes.
enum Dst { D_ACCESS, D_BANKED, D_STACK };
const char* dst_name(Dst d) {
  static const char* const names[] = {"access RAM", "banked RAM", "a stack slot"};
  return names[d];
}

symbol_t* a16() { static symbol_t* s = variable("a16", true); return s; }
symbol_t* b16() { static symbol_t* s = variable("b16", false); return s; }
symbol_t* s16() { static symbol_t* s = stack_variable("s16", 10); return s; }
symbol_t* p16() { static symbol_t* s = variable("p16", false); return s; }
symbol_t* t16() { static symbol_t* s = variable("t16", true); return s; }
symbol_t* r16() { static symbol_t* s = variable("r16", false); return s; }
symbol_t* byte() { static symbol_t* s = variable("byte", true); return s; }
symbol_t* x16() { static symbol_t* s = variable("x16", true); return s; }
symbol_t* y16() { static symbol_t* s = variable("y16", false); return s; }
symbol_t* d16() { static symbol_t* s = stack_variable("d16", 12); return s; }
constexpr uint32_t kRom16 = 0x3456;

pcodell_t* c16(uint32_t v) { return constant(I_CNST16, v, CT_UNSIGNED_INT); }

pcodell_t* value(Src s, uint16_t v) {
  switch (s) {
    case S_ACCESS: return node(I_IND16RAM8, id(I_IDRAM8, a16()));
    case S_BANKED: return node(I_IND16RAM16, id(I_IDRAM16, b16()));
    case S_STACK: return node(I_IND16RAM16, id(I_IDSTK, s16()));
    case S_FSR0: return node(I_IND16RAM16, node(I_IND16RAM16, id(I_IDRAM16, p16())));
    case S_TBLPTR: return node(I_IND16ROM16, node(I_IND16RAM16, id(I_IDRAM16, r16())));
    case S_BYTE: return node(I_C8TO16U, node(I_IND8RAM8, id(I_IDRAM8, byte())));
    case S_CONSTANT: return c16(v);
  }
  return nullptr;
}

uint16_t load_value(cgtest::Machine& m, Src s, uint16_t v) {
  switch (s) {
    case S_ACCESS: m.set(a16(), 0, 2, v); break;
    case S_BANKED: m.set(b16(), 0, 2, v); break;
    case S_STACK: m.ram(kFrame + 10) = v & 0xff, m.ram(kFrame + 11) = v >> 8; break;
    case S_FSR0:
      m.set(p16(), 0, 2, m.address_of(t16()));
      m.set(t16(), 0, 2, v);
      break;
    case S_TBLPTR:
      m.set(r16(), 0, 2, kRom16);
      m.rom_set(kRom16, 2, v);
      break;
    case S_BYTE: m.set(byte(), 0, 1, v & 0xff); return v & 0xff;
    case S_CONSTANT: break;
  }
  return v;
}

pcodell_t* destination(Dst d) {
  switch (d) {
    case D_ACCESS: return node(I_IND16RAM8, id(I_IDRAM8, x16()));
    case D_BANKED: return node(I_IND16RAM16, id(I_IDRAM16, y16()));
    case D_STACK: return node(I_IND16RAM16, id(I_IDSTK, d16()));
  }
  return nullptr;
}

uint16_t read_destination(cgtest::Machine& m, Dst d) {
  switch (d) {
    case D_ACCESS: return static_cast<uint16_t>(m.get(x16(), 0, 2));
    case D_BANKED: return static_cast<uint16_t>(m.get(y16(), 0, 2));
    case D_STACK: return static_cast<uint16_t>(m.ram(kFrame + 12) | (m.ram(kFrame + 13) << 8));
  }
  return 0;
}

uint16_t expected_left(uint16_t v, unsigned n) { return n >= 16 ? 0 : static_cast<uint16_t>(v << n); }

std::string join(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

const Src kSources[] = {S_ACCESS, S_BANKED, S_STACK, S_FSR0, S_TBLPTR, S_BYTE, S_CONSTANT};
const Dst kDestinations[] = {D_ACCESS, D_BANKED, D_STACK};
const uint16_t kValues16[] = {0x0000, 0x0001, 0x8001, 0x5aa5, 0x00ff, 0xffff, 0x1357};

// d = v << k for the constants 0 to 17 and 200, in every pair of places.
TEST(ShiftLeft16, ByAConstantFromEveryPlaceIntoEveryPlace) {
  std::set<int> rules;
  for (Src s : kSources) {
    for (Dst d : kDestinations) {
      for (unsigned n = 0; n <= 18; ++n) {
        const unsigned count = n == 18 ? 200 : n;
        for (uint16_t v : kValues16) {
          if (s == S_CONSTANT && v == 1) continue;  // 1 << k is a library call: below
          cgtest::Machine m = machine();
          m.set_carry(v & 1);  // the carry on entry must not matter
          const uint16_t loaded = load_value(m, s, v);
          pcodell_t* shift = node(I_SHL16, value(s, v), c8(count));
          Lines code = run(node(I_MOV16, destination(d), shift), m, &rules);
          ASSERT_EQ(read_destination(m, d), expected_left(loaded, count))
              << src_name(s) << " " << loaded << " << " << count << " into " << dst_name(d) << "\n"
              << join(code);
          // The rules into a stack slot leave the pointer at the value.
          if (s == S_FSR0 && d == D_STACK && count > 0) {
            EXPECT_EQ(m.fsr(0), m.address_of(t16())) << "FSR0 is left at the value, count " << count << "\n"
                                                     << join(code);
          }
          if (s == S_TBLPTR && d == D_STACK && count > 0) {
            EXPECT_EQ(m.tblptr() & 0xffff, kRom16) << "TBLPTR is left at the value, count " << count << "\n"
                                                   << join(code);
          }
        }
      }
    }
  }
  for (int r : {2990, 2998, 3000, 3002, 3003, 3006, 3007, 3010, 3011, 3014, 3015, 3016, 3017, 3020, 3021, 3022,
                3023, 3044, 3045, 3057, 3082, 3083, 3085, 3088, 3089, 3097, 3114, 3115, 3116, 3117, 3120,
                3121, 3122, 3129, 3130, 3131, 3132, 3133, 3136, 3137, 3138, 3145, 3162, 3169, 3177, 3178, 3181,
                3185, 3193, 3196, 3199, 3202, 3203, 3211, 3214, 3217, 3229})
    EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
  // A stack variable by 3, 5 or 6 into another slot ties with its copy into
  // the slot and the loop there (rule 3068 and its kin), which stay.
  EXPECT_FALSE(rules.count(3084));
}

// d = v << n with the count in W.
TEST(ShiftLeft16, ByACountInWFromEveryPlaceIntoEveryPlace) {
  std::set<int> rules;
  for (Src s : kSources) {
    for (Dst d : kDestinations) {
      for (Kind ck : {K_RAM, K_BANKED, K_W}) {
        for (unsigned n : {0u, 1u, 3u, 7u, 8u, 9u, 15u}) {
          for (uint16_t v : {uint16_t{0x8001}, uint16_t{0x5aa5}, uint16_t{0xffff}}) {
            cgtest::Machine m = machine();
            const uint16_t loaded = load_value(m, s, v);
            load(m, ck, 1, static_cast<uint8_t>(n));
            pcodell_t* shift = node(I_SHL16, value(s, v), operand(ck, 1));
            Lines code = run(node(I_MOV16, destination(d), shift), m, &rules);
            ASSERT_EQ(read_destination(m, d), expected_left(loaded, n))
                << src_name(s) << " " << loaded << " << " << n << " in " << kind_name(ck) << " into "
                << dst_name(d) << "\n"
                << join(code);
          }
        }
      }
    }
  }
  for (int r : {2983, 2985, 3050, 3052, 3053, 3054, 3194, 3212}) EXPECT_TRUE(rules.count(r)) << "rule " << r;
}

// A variable shifted and stored into itself, and a shift whose operand is
// itself computed into the destination.
TEST(ShiftLeft16, InPlace) {
  std::set<int> rules;
  for (unsigned n = 0; n <= 16; ++n) {
    for (uint16_t v : kValues16) {
      for (Dst d : kDestinations) {
        cgtest::Machine m = machine();
        if (d == D_ACCESS) m.set(x16(), 0, 2, v);
        if (d == D_BANKED) m.set(y16(), 0, 2, v);
        if (d == D_STACK) m.ram(kFrame + 12) = v & 0xff, m.ram(kFrame + 13) = v >> 8;
        pcodell_t* self = d == D_ACCESS   ? node(I_IND16RAM8, id(I_IDRAM8, x16()))
                          : d == D_BANKED ? node(I_IND16RAM16, id(I_IDRAM16, y16()))
                                          : node(I_IND16RAM16, id(I_IDSTK, d16()));
        Lines code = run(node(I_MOV16, destination(d), node(I_SHL16, self, c8(n))), m, &rules);
        ASSERT_EQ(read_destination(m, d), expected_left(v, n))
            << "x = x << " << n << " of " << v << " in " << dst_name(d) << "\n"
            << join(code);
        // A shift of a shift: the inner result is made in the destination.
        if (n > 8) continue;
        cgtest::Machine m2 = machine();
        m2.set(a16(), 0, 2, v);
        pcodell_t* inner = node(I_SHL16, value(S_ACCESS, v), c8(n));
        code = run(node(I_MOV16, destination(d), node(I_SHL16, inner, c8(8 - n))), m2, &rules);
        ASSERT_EQ(read_destination(m2, d), expected_left(expected_left(v, n), 8 - n))
            << "(v << " << n << ") << " << 8 - n << " into " << dst_name(d) << "\n"
            << join(code);
      }
    }
  }
  for (int r : {2991, 2992, 2993, 2994, 2995, 2996, 2997, 3066, 3067, 3068, 3072}) EXPECT_TRUE(rules.count(r)) << r;
}

struct Case {
  const char* what;
  pcodell_t* (*tree)();
  Lines code;
};

class Shift16Code : public ::testing::TestWithParam<Case> {};

TEST_P(Shift16Code, Emits) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(code_text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

const Case kCode[] = {
    {"1 << W is the library's power of two, moved from PROD",
     [] { return node(I_MOV16, destination(D_ACCESS), node(I_SHL16, c16(1), operand(K_RAM, 1))); },
     {"movf a1, 0, 0", "call __pow2x16, 0 -> __pow2x16", "movff PRODL -> x16", "movff PRODL + 1 -> x16 + 1"}},
    {"a banked value by 12 into banked memory selects the source's bank and then the destination's",
     [] { return node(I_MOV16, destination(D_BANKED), node(I_SHL16, value(S_BANKED, 0), c8(12))); },
     {"movlb high( b16 )", "swapf b16, 0, 1", "movlb high( y16 )", "clrf y16, 1", "andlw 240", "movwf y16 + 1, 1"}},
    {"a banked value by 8 into the access bank needs no bank selection",
     [] { return node(I_MOV16, destination(D_ACCESS), node(I_SHL16, value(S_BANKED, 0), c8(8))); },
     {"movff b16 -> x16 + 1", "clrf x16, 0"}},
    {"a stack variable by 4 into another slot uses nibble swaps",
     [] { return node(I_MOV16, destination(D_STACK), node(I_SHL16, value(S_STACK, 0), c8(4))); },
     {"swapf 11, 0, 0", "andlw 240", "movwf 13, 0", "swapf 10, 0, 0", "andlw 15", "iorwf 13, 1, 0", "swapf 10, 0, 0",
      "andlw 240", "movwf 12, 0"}},
    {"a stack variable by 4 into itself loops four times",
     [] { return node(I_MOV16, destination(D_STACK), node(I_SHL16, node(I_IND16RAM16, id(I_IDSTK, d16())), c8(4))); },
     {"movlw 4", "bcf STATUS, 0, 0", "rlcf 12, 1, 0", "rlcf 13, 1, 0", "decf WREG, 0, 0", "BNZ -4"}},
    {"a stack variable by 20 clears the slot without reading the variable",
     [] { return node(I_MOV16, destination(D_STACK), node(I_SHL16, value(S_STACK, 0), c8(20))); },
     {"clrf 12, 0", "clrf 13, 0"}},
    {"a stack variable into a banked destination by W selects the bank once before the copies",
     [] { return node(I_MOV16, destination(D_BANKED), node(I_SHL16, value(S_STACK, 0), operand(K_W, 1))); },
     {"comf w1, 0, 0", "movlb high( y16 )", "movsf 10 -> y16", "movsf 11 -> y16 + 1", "BRA 4", "bcf STATUS, 0, 0",
      "rlcf y16, 1, 1", "rlcf y16 + 1, 1, 1", "decf WREG, 0, 0", "BNN -4"}},
    {"a value behind TBLPTR by 7 reads the high byte first and returns TBLPTR to the low byte",
     [] { return node(I_MOV16, destination(D_STACK), node(I_SHL16, value(S_TBLPTR, 0), c8(7))); },
     {"movff r16 -> TBLPTRL", "movff r16 + 1 -> TBLPTRL + 1", "tblrdpreinc", "rrcf TABLAT, 0, 0", "tblrdpostdec", "tblrd",
      "rrcf TABLAT, 0, 0", "movwf 13, 0", "clrf 12, 0", "BNC 2", "bsf 12, 7, 0"}},
};
INSTANTIATE_TEST_SUITE_P(ShiftLeft16, Shift16Code, ::testing::ValuesIn(kCode));

}  // namespace
