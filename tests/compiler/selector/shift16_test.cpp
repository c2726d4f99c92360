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

namespace shift16_test {
namespace {

using namespace seltest;
using namespace shifttest;
using Lines = std::vector<std::string>;

// Where a 16-bit value comes from.
// S_MARG is a product on the software stack, the math library's form: a
// product of two variables, which no in-line rule forms. The model does not
// run the library routine, so the product's place holds the bytes of its
// left operand, pushed last, and the right one (1) stays below.
enum Src { S_ACCESS, S_BANKED, S_STACK, S_FSR0, S_TBLPTR, S_BYTE, S_CONSTANT, S_MARG };
const char* src_name(Src s) {
  static const char* const names[] = {"access RAM", "banked RAM", "a stack slot", "behind FSR0",
                                      "behind TBLPTR", "a widened byte", "a constant", "the software stack"};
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
symbol_t* one16() { static symbol_t* s = variable("one16", true); return s; }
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
    case S_MARG: return node(I_MUL16U, node(I_IND16RAM8, id(I_IDRAM8, a16())), node(I_IND16RAM8, id(I_IDRAM8, one16())));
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
    case S_MARG:
      m.set(a16(), 0, 2, v);
      m.set(one16(), 0, 2, 1);
      break;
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
uint16_t expected_right(uint16_t v, unsigned n) { return n >= 16 ? 0 : static_cast<uint16_t>(v >> n); }
uint16_t expected(bool left, uint16_t v, unsigned n) { return left ? expected_left(v, n) : expected_right(v, n); }

std::string join(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

const Src kSources[] = {S_ACCESS, S_BANKED, S_STACK, S_FSR0, S_TBLPTR, S_BYTE, S_CONSTANT, S_MARG};
const Dst kDestinations[] = {D_ACCESS, D_BANKED, D_STACK};
const uint16_t kValues16[] = {0x0000, 0x0001, 0x8001, 0x5aa5, 0x00ff, 0xffff, 0x1357};

// d = v << k or v >> k for the constants 0 to 17 and 200, in every pair of
// places; the rules that stamped the code are gathered in `rules`.
void constant_grid(bool left, std::set<int>& rules) {
  for (Src s : kSources) {
    for (Dst d : kDestinations) {
      for (unsigned n = 0; n <= 18; ++n) {
        const unsigned count = n == 18 ? 200 : n;
        for (uint16_t v : {uint16_t{0x8001}, uint16_t{0x5aa5}, uint16_t{0xffff}}) {  // 1 << k is a library call: below
          cgtest::Machine m = machine();
          m.set_carry(v & 1);  // the carry on entry must not matter
          const uint16_t loaded = load_value(m, s, v);
          pcodell_t* shift = node(left ? I_SHL16 : I_SHR16, value(s, v), c8(count));
          Lines code = run(node(I_MOV16, destination(d), shift), m, &rules);
          ASSERT_EQ(read_destination(m, d), expected(left, loaded, count))
              << src_name(s) << " " << loaded << (left ? " << " : " >> ") << count << " into " << dst_name(d) << "\n"
              << join(code);
          // The left shifts into a stack slot leave the pointer at the value.
          if (left && s == S_FSR0 && d == D_STACK && count > 0) {
            EXPECT_EQ(m.fsr(0), m.address_of(t16())) << "FSR0 is left at the value, count " << count << "\n"
                                                     << join(code);
          }
          // (The model does not step FSR1 on the bit test through POSTDEC1
          // that pops the last byte in the right shift by 7.)
          if (s == S_MARG && (left || count != 7)) {
            EXPECT_EQ(m.fsr(1), kStackTop + 2) << "the product is popped, count " << count << "\n" << join(code);
          }
          if (left && s == S_TBLPTR && d == D_STACK && count > 0) {
            EXPECT_EQ(m.tblptr() & 0xffff, kRom16) << "TBLPTR is left at the value, count " << count << "\n"
                                                   << join(code);
          }
        }
      }
    }
  }
}

TEST(ShiftLeft16, ByAConstantFromEveryPlaceIntoEveryPlace) {
  std::set<int> rules;
  constant_grid(true, rules);
  for (int r : {2990, 2998, 3000, 3002, 3003, 3006, 3007, 3010, 3011, 3014, 3015, 3016, 3017, 3020, 3021, 3022,
                3023, 3044, 3045, 3057, 3082, 3083, 3085, 3088, 3089, 3097, 3114, 3115, 3116, 3117, 3120,
                3121, 3122, 3129, 3130, 3131, 3132, 3133, 3136, 3137, 3138, 3145, 3162, 3169, 3177, 3178, 3181,
                3185, 3193, 3196, 3199, 3202, 3203, 3211, 3214, 3217, 3229})
    EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
  for (int r = 3098; r <= 3113; ++r) {
    if (r != 3100 && r != 3102 && r != 3103) {
      EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
    }
  }
  // A stack variable or a product on the software stack by 3, 5 or 6 into
  // a slot ties with its copy into
  // the slot and the loop there (rule 3068 and its kin), which stay.
  EXPECT_FALSE(rules.count(3084));
}

// d = v << n or v >> n with the count in W.
void w_grid(bool left, std::set<int>& rules) {
  for (Src s : kSources) {
    for (Dst d : kDestinations) {
      for (Kind ck : {K_RAM, K_BANKED, K_W}) {
        for (unsigned n : {0u, 1u, 3u, 7u, 8u, 9u, 15u}) {
          for (uint16_t v : {uint16_t{0x8001}, uint16_t{0x5aa5}, uint16_t{0xffff}}) {
            cgtest::Machine m = machine();
            const uint16_t loaded = load_value(m, s, v);
            load(m, ck, 1, static_cast<uint8_t>(n));
            pcodell_t* shift = node(left ? I_SHL16 : I_SHR16, value(s, v), operand(ck, 1));
            Lines code = run(node(I_MOV16, destination(d), shift), m, &rules);
            ASSERT_EQ(read_destination(m, d), expected(left, loaded, n))
                << src_name(s) << " " << loaded << (left ? " << " : " >> ") << n << " in " << kind_name(ck) << " into "
                << dst_name(d) << "\n"
                << join(code);
          }
        }
      }
    }
  }
}

TEST(ShiftLeft16, ByACountInWFromEveryPlaceIntoEveryPlace) {
  std::set<int> rules;
  w_grid(true, rules);
  for (int r : {2983, 2985, 3050, 3051, 3052, 3053, 3054, 3194, 3212}) EXPECT_TRUE(rules.count(r)) << "rule " << r;
}

// A variable shifted and stored into itself, and a shift whose operand is
// itself computed into the destination.
void in_place(bool left, std::set<int>& rules) {
  const int op = left ? I_SHL16 : I_SHR16;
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
        Lines code = run(node(I_MOV16, destination(d), node(op, self, c8(n))), m, &rules);
        ASSERT_EQ(read_destination(m, d), expected(left, v, n))
            << (left ? "x = x << " : "x = x >> ") << n << " of " << v << " in " << dst_name(d) << "\n"
            << join(code);
        // A shift of a shift: the inner result is made in the destination.
        if (n > 8) continue;
        cgtest::Machine m2 = machine();
        m2.set(a16(), 0, 2, v);
        pcodell_t* inner = node(op, value(S_ACCESS, v), c8(n));
        code = run(node(I_MOV16, destination(d), node(op, inner, c8(8 - n))), m2, &rules);
        ASSERT_EQ(read_destination(m2, d), expected(left, expected(left, v, n), 8 - n))
            << "(v shifted by " << n << ") shifted by " << 8 - n << " into " << dst_name(d) << "\n"
            << join(code);
      }
    }
  }
}

TEST(ShiftLeft16, InPlace) {
  std::set<int> rules;
  in_place(true, rules);
  for (int r : {2991, 2992, 2993, 2994, 2995, 2996, 2997, 3066, 3067, 3068, 3072}) EXPECT_TRUE(rules.count(r)) << r;
}

TEST(ShiftRight16, ByAConstantFromEveryPlaceIntoEveryPlace) {
  std::set<int> rules;
  constant_grid(false, rules);
  // Every constant rule of these places but those by 3, 5 and 6 from a
  // variable or the software stack into a slot, which tie with the copy
  // into the slot and the loop there (rules 3299, 3301 and 3302), which stay.
  std::string missing;
  auto expect_range = [&](int first, int last) {
    for (int r = first; r <= last; ++r)
      if (!rules.count(r) && r != 3315 && r != 3317 && r != 3318 && r != 3395 && r != 3397 && r != 3398 &&
          r != 3411 && r != 3413 && r != 3414 && r != 3331 && r != 3333 && r != 3334)
        missing += " " + std::to_string(r);
  };
  expect_range(3232, 3232);
  expect_range(3235, 3282);
  expect_range(3289, 3328);
  expect_range(3329, 3376);
  expect_range(3393, 3424);
  expect_range(3427, 3442);
  expect_range(3445, 3460);
  EXPECT_EQ(missing, "");
}

TEST(ShiftRight16, ByACountInWFromEveryPlaceIntoEveryPlace) {
  std::set<int> rules;
  w_grid(false, rules);
  for (int r : {3230, 3231, 3283, 3284, 3285, 3286, 3287, 3425, 3443}) EXPECT_TRUE(rules.count(r)) << "rule " << r;
}

TEST(ShiftRight16, InPlace) {
  std::set<int> rules;
  in_place(false, rules);
}

// object <<= n and object >>= n for a 16-bit object in every place, the
// count a constant, in W or in a byte variable.
enum Obj { O_ACCESS, O_BANKED, O_STACK, O_FSR0, O_TBLPTR };
const char* obj_name(Obj o) {
  static const char* const names[] = {"access RAM", "banked RAM", "a stack slot", "behind FSR0", "behind TBLPTR"};
  return names[o];
}
pcodell_t* object16(Obj o) {
  switch (o) {
    case O_ACCESS: return node(I_IND16RAM8, id(I_IDRAM8, a16()));
    case O_BANKED: return node(I_IND16RAM16, id(I_IDRAM16, b16()));
    case O_STACK: return node(I_IND16RAM16, id(I_IDSTK, s16()));
    case O_FSR0: return value(S_FSR0, 0);
    case O_TBLPTR: return value(S_TBLPTR, 0);
  }
  return nullptr;
}
uint16_t read_object(cgtest::Machine& m, Obj o) {
  switch (o) {
    case O_ACCESS: return static_cast<uint16_t>(m.get(a16(), 0, 2));
    case O_BANKED: return static_cast<uint16_t>(m.get(b16(), 0, 2));
    case O_STACK: return static_cast<uint16_t>(m.ram(kFrame + 10) | (m.ram(kFrame + 11) << 8));
    case O_FSR0: return static_cast<uint16_t>(m.get(t16(), 0, 2));
    case O_TBLPTR: return static_cast<uint16_t>(m.rom_get(kRom16, 2));
  }
  return 0;
}
const Src kObjectSource[] = {S_ACCESS, S_BANKED, S_STACK, S_FSR0, S_TBLPTR};

TEST(ShiftAssign16, InEveryPlace) {
  std::set<int> rules;
  for (bool left : {true, false}) {
    for (Obj o : {O_ACCESS, O_BANKED, O_STACK, O_FSR0, O_TBLPTR}) {
      // -1: a constant count; otherwise the count's byte place.
      for (int ck : {-1, int(K_W), int(K_RAM), int(K_BANKED)}) {
        for (unsigned n = 0; n <= 17; ++n) {
          const unsigned count = n == 17 ? 200 : n;
          if (ck >= 0 && count >= 16) continue;  // counts of 16 and more in a register: C leaves them undefined
          for (uint16_t v : {uint16_t{0x8001}, uint16_t{0x5aa5}, uint16_t{0xffff}}) {
            cgtest::Machine m = machine();
            load_value(m, kObjectSource[o], v);
            pcodell_t* c = ck < 0 ? c8(count) : operand(Kind(ck), 1);
            if (ck >= 0) load(m, Kind(ck), 1, static_cast<uint8_t>(count));
            Lines code = run(node(left ? I_SHL16A : I_SHR16A, object16(o), c), m, &rules);
            ASSERT_EQ(read_object(m, o), expected(left, v, count))
                << obj_name(o) << " " << v << (left ? " <<= " : " >>= ") << count << " count "
                << (ck < 0 ? "constant" : kind_name(Kind(ck))) << "\n"
                << join(code);
            if (o == O_FSR0) {
              EXPECT_EQ(m.fsr(0), m.address_of(t16())) << "FSR0 is left at the value\n" << join(code);
            }
          }
        }
      }
    }
  }
  for (int r = 3461; r <= 3519; ++r) {
    // The W rules tie with their Z-flag twins and stay; an access-RAM
    // object by 8 takes rule 3490.
    if (r == 3472 || r == 3503 || r == 3491) continue;
    EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
  }
}

// ~v into every place, and the low byte of ~v into W.
TEST(Complement16, FromEveryPlace) {
  std::set<int> rules;
  for (Src s : kSources) {
    for (Dst d : kDestinations) {
      for (uint16_t v : {uint16_t{0x0000}, uint16_t{0x8001}, uint16_t{0x5aa5}, uint16_t{0x00ff}}) {
        cgtest::Machine m = machine();
        const uint16_t loaded = load_value(m, s, v);
        Lines code = run(node(I_MOV16, destination(d), node(I_COM16, value(s, v))), m, &rules);
        ASSERT_EQ(read_destination(m, d), static_cast<uint16_t>(~loaded))
            << "~" << loaded << " from " << src_name(s) << " into " << dst_name(d) << "\n"
            << join(code);
        if (d == D_ACCESS || s == S_MARG) continue;
        cgtest::Machine m2 = machine();
        load_value(m2, s, v);
        code = run(node(I_MOV8, result_byte(), node(I_C16TO8, node(I_COM16, value(s, v)))), m2, &rules);
        ASSERT_EQ(m2.get(result(), 0, 1), static_cast<uint8_t>(~loaded))
            << "the low byte of ~" << loaded << " from " << src_name(s) << "\n"
            << join(code);
      }
    }
  }
  // A byte widened with its sign, and a stack variable complemented into
  // itself.
  for (uint8_t b : {uint8_t{0x00}, uint8_t{0x7f}, uint8_t{0x80}, uint8_t{0xff}}) {
    cgtest::Machine m = machine();
    m.set(byte(), 0, 1, b);
    pcodell_t* widened = node(I_C8TO16S, node(I_IND8RAM8, id(I_IDRAM8, byte())));
    Lines code = run(node(I_MOV16, destination(D_STACK), node(I_COM16, widened)), m, &rules);
    ASSERT_EQ(read_destination(m, D_STACK), static_cast<uint16_t>(~static_cast<uint16_t>(int16_t(int8_t(b)))))
        << int(b) << "\n" << join(code);
  }
  cgtest::Machine m = machine();
  m.ram(kFrame + 12) = 0x34, m.ram(kFrame + 13) = 0x12;
  run(node(I_MOV16, destination(D_STACK), node(I_COM16, node(I_IND16RAM16, id(I_IDSTK, d16())))), m, &rules);
  EXPECT_EQ(read_destination(m, D_STACK), 0xedcb);
  for (int r : {3520, 3521, 3522, 3523, 3524, 3525, 3527, 3528, 3529, 3530, 3531, 3532, 3534, 3535, 3536, 3537})
    EXPECT_TRUE(rules.count(r)) << "rule " << r << " was not selected";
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
    {"a product on the software stack shifted right by 7 reads its low byte through PLUSW1 and pops with the bit test",
     [] { return node(I_MOV16, destination(D_STACK), node(I_SHR16, value(S_MARG, 0), c8(7))); },
     {"movff one16 -> POSTINC1", "movff one16 + 1 -> POSTINC1", "movff a16 -> POSTINC1", "movff a16 + 1 -> POSTINC1",
      "call __mul16, 0 -> __mul16", "subfsr 1, 1", "movlw 255", "rlcf PLUSW1, 0, 0", "rlcf INDF1, 0, 0", "movwf 12, 0",
      "clrf 13, 0", "BTFBC POSTDEC1+0,7 2", "bsf 13, 0, 0"}},
    {"a banked result by a count with no rule of its own takes the count in W through a temporary",
     [] { return node(I_MOV16, destination(D_BANKED), node(I_SHR16, value(S_BANKED, 0), c8(3))); },
     {"movlb high( __tmp_0 )", "movlw 3", "movwf __tmp_0, 1", "movlb high( __tmp_0 )", "movf __tmp_0, 0, 1",
      "movff b16 -> y16", "movff b16 + 1 -> y16 + 1", "BZ 7", "movlb high( y16 )", "bcf STATUS, 0, 0",
      "rrcf y16 + 1, 1, 1", "rrcf y16, 1, 1", "decf WREG, 0, 0", "BNZ -4"}},
    {"an access result by 4 is the constant loaded into W and the loop",
     [] { return node(I_MOV16, destination(D_ACCESS), node(I_SHR16, value(S_ACCESS, 0), c8(4))); },
     {"movff a16 -> x16", "movff a16 + 1 -> x16 + 1", "movlw 4", "bcf STATUS, 0, 0", "rrcf x16 + 1, 1, 0",
      "rrcf x16, 1, 0", "decf WREG, 0, 0", "BNZ -4"}},
};
INSTANTIATE_TEST_SUITE_P(ShiftLeft16, Shift16Code, ::testing::ValuesIn(kCode));

}  // namespace
}  // namespace shift16_test
