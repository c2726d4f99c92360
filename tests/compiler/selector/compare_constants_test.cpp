// Compares of a variable with a constant as the translator builds them and
// labelled as the compiler labels them (no rule forced): for every width,
// both signednesses, the four orders (<, >, and <=, >= as their negations),
// the constant on either side, the variable in access RAM, banked RAM or a
// stack slot, and constants from every class that the rules tell apart
// (0..127, 128..255, 256 and above, negative, the extremes). The code, run
// on the core model as the selector leaves it and after branch resolution,
// must branch exactly when C's comparison says so, for values at and around
// the constant and at the ends of the range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cg_sim.h"
#include "compare_harness.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/const.h"
#include "compiler/translate/pcodell.h"
#include "sel_support.h"

namespace compare_constants_test {
namespace {

using seltest::constant;
using seltest::id;
using seltest::node;

constexpr uint16_t kFramePointer = 0x600;
constexpr uint16_t kStackPointer = 0x500;
constexpr long kSlot = 4;

uint32_t mask(int width) { return width == 32 ? 0xffffffffu : (1u << width) - 1u; }

int64_t value_of(uint32_t v, int width, bool is_signed) {
  v &= mask(width);
  if (is_signed && (v >> (width - 1)) != 0) return static_cast<int64_t>(v) - (int64_t{1} << width);
  return v;
}

enum class Place { kNear, kBanked, kStack };

struct Operands {
  symbol_t* near_var;
  symbol_t* banked_var;
  symbol_t* slot;
};

const Operands& operands() {
  static const Operands o{seltest::variable("cv_near", true), seltest::variable("cv_banked", false),
                          seltest::stack_variable("cv_slot", kSlot)};
  return o;
}

int width_index(int width) { return width / 8 - 1; }

pcodell_t* variable_tree(Place place, int width) {
  const Operands& o = operands();
  switch (place) {
    case Place::kNear: return node(I_IND8RAM8 + width_index(width), id(I_IDRAM8, o.near_var));
    case Place::kBanked: return node(I_IND8RAM16 + width_index(width), id(I_IDRAM16, o.banked_var));
    case Place::kStack: return node(I_IND8RAM16 + width_index(width), id(I_IDSTK, o.slot));
  }
  return nullptr;
}

void store(cgtest::Machine& m, Place place, int width, uint32_t value) {
  const Operands& o = operands();
  switch (place) {
    case Place::kNear: m.set(o.near_var, 0, width / 8, value); break;
    case Place::kBanked: m.set(o.banked_var, 0, width / 8, value); break;
    case Place::kStack:
      for (int i = 0; i < width / 8; ++i) m.ram(kFramePointer + kSlot + i) = static_cast<uint8_t>(value >> (8 * i));
      break;
  }
}

pcodell_t* constant_tree(int width, bool is_signed, uint32_t k) {
  static const int kSigned[] = {CT_CHAR, CT_INT, CT_SHORT_LONG, CT_LONG};
  static const int kUnsigned[] = {CT_UNSIGNED_CHAR, CT_UNSIGNED_INT, CT_UNSIGNED_SHORT_LONG, CT_UNSIGNED_LONG};
  const int type = (is_signed ? kSigned : kUnsigned)[width_index(width)];
  return constant(I_CNST8 + width_index(width), k & mask(width), type, is_signed);
}

// The constants every width is tried with, reduced to the width.
std::vector<uint32_t> constants(int width) {
  const int64_t raw[] = {0,      1,       0x7f,    0x80,    0xfa, 0xff, 0x100, 0x12c, 0x7fff, 0x8000, 0xffff,
                         0x10000, 0x7fffff, 0x800000, -1,   -2,   -128,  -129,  -250,   -300};
  std::vector<uint32_t> out;
  for (int64_t v : raw) out.push_back(static_cast<uint32_t>(v) & mask(width));
  out.push_back(mask(width) >> 1);        // the largest signed value
  out.push_back((mask(width) >> 1) + 1);  // the smallest
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The variable's values: around the constant and at the ends of both ranges.
std::vector<uint32_t> values_around(int width, uint32_t k) {
  const uint32_t m = mask(width);
  std::vector<uint32_t> out = {(k - 1) & m, k & m, (k + 1) & m, 0, 1, m, m >> 1, (m >> 1) + 1};
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Runs every case of one width and reports each wrong outcome.
void expect_compares_with_constants(int width) {
  symbol_t* target = seltest::label("cmp_target");
  const Place places[] = {Place::kNear, Place::kBanked, Place::kStack};
  static const int kPads[] = {0, 150, -1};
  int reductions = 0;
  for (bool is_signed : {false, true}) {
    for (int order : {I_LT8S, I_GT8S}) {
      const int op = order + width_index(width) + (is_signed ? 0 : 4);
      for (bool negated : {false, true}) {
        for (bool constant_left : {false, true}) {
          for (Place place : places) {
            for (uint32_t k : constants(width)) {
              pcodell_t* var = variable_tree(place, width);
              pcodell_t* cst = constant_tree(width, is_signed, k);
              pcodell_t* cmp = constant_left ? node(op, cst, var) : node(op, var, cst);
              // `if (x OP K)` jumps over its body through the negation of the
              // compare; `if (!(x OP K))` through a double negation.
              pcodell_t* cond = node(I_TST8, node(I_LNOT, node(I_TST8, cmp)));
              if (negated) cond = node(I_TST8, node(I_LNOT, cond));
              pcodell_t* root = node(I_IF, cond);
              root->data.jmp.label = target;
              ocode* code = seltest::reduce(root);
              const std::vector<uint32_t> xs = values_around(width, k);
              std::vector<bool> expected;
              for (uint32_t x : xs) {
                const int64_t a = value_of(constant_left ? k : x, width, is_signed);
                const int64_t b = value_of(constant_left ? x : k, width, is_signed);
                const bool holds = order == I_LT8S ? a < b : a > b;
                // The jump is taken when the statement's condition is false.
                expected.push_back(negated ? holds : !holds);
              }
              bool kept = true;
              const std::vector<comparetest::Exits> exits = comparetest::run_resolved(
                  code, target, kPads[reductions++ % 3], static_cast<int>(xs.size()),
                  [&](int i, cgtest::Machine& m) {
                    m.set_fsr(2, kFramePointer);
                    m.set_fsr(1, kStackPointer);
                    store(m, place, width, xs[i]);
                  },
                  [&](int, cgtest::Machine& m) {
                    kept = kept && m.fsr(1) == kStackPointer && m.fsr(2) == kFramePointer;
                  });
              for (size_t i = 0; i < xs.size(); ++i) {
                const int want = expected[i] ? 1 : 0;
                if (exits[i].raw == want && exits[i].resolved == want) continue;
                ADD_FAILURE() << pcodell_get_opcode_name(op) << (negated ? " negated" : "")
                              << (constant_left ? " K,x" : " x,K") << " place " << static_cast<int>(place)
                              << " K=" << k << " x=" << xs[i] << ": expected " << want << ", ran " << exits[i].raw
                              << ", resolved " << exits[i].resolved;
              }
              EXPECT_TRUE(kept) << pcodell_get_opcode_name(op) << " K=" << k << ": FSR1 or FSR2 changed";
              pcodellFreeTree(root);
            }
          }
        }
      }
    }
  }
}

TEST(CompareWithConstants, EightBits) { expect_compares_with_constants(8); }
TEST(CompareWithConstants, SixteenBits) { expect_compares_with_constants(16); }
TEST(CompareWithConstants, TwentyFourBits) { expect_compares_with_constants(24); }
TEST(CompareWithConstants, ThirtyTwoBits) { expect_compares_with_constants(32); }

}  // namespace
}  // namespace compare_constants_test
