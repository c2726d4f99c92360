// The 16-bit add, logic and subtraction rules, the low byte of an add or
// logic result and the multiplications and divisions by special
// constants: every rule's code runs on the core model for every operation
// its condition admits, on edge and random operand values, with the
// result both in a place of its own and, where the result can share an
// operand's place, in that operand's place; the value must be what C's
// arithmetic gives.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "generated/genzu_grammar.h"
#include "wide_run.h"

namespace {

using widetest::Trial;

// What a rule's condition admits: the operations, and the value of its
// constant leaf.
struct Admits {
  std::vector<int> cops{0, 1, 2, 3};
  uint32_t constant = 0;
};

const std::set<int> kAddOnly = {834, 836, 838, 840, 841, 842, 843, 844, 845, 846, 847, 848, 849, 850, 851, 852,
                                853, 854, 855, 856, 857, 858, 875, 876, 877, 881, 882, 883, 896, 897, 928, 940,
                                951, 964, 966, 968, 971, 977};
const std::set<int> kNotAdd = {835, 837, 839, 859, 860, 861, 862, 863, 864, 865, 866, 867, 868, 869, 870,
                               871, 872, 873, 874, 878, 879, 880, 884, 885, 886, 929, 941, 965, 967, 972, 978};
const std::set<int> kPlusOne = {828, 829, 890, 894, 900, 904, 909, 910, 922, 934, 946, 959, 983, 989, 995,
                                1003, 1004, 1005, 1006, 1007, 1008, 1009, 1012, 1013};

const std::set<int> kMinusOne = {1049, 1050, 1069, 1087, 1103, 1116, 1123, 1126, 1129, 1145, 1165};

Admits admits(int rule) {
  Admits a;
  if (kAddOnly.count(rule)) a.cops = {0};
  if (kNotAdd.count(rule)) a.cops = {1, 2, 3};
  if (rule == 953 || rule == 969) a.cops = {2};
  if (rule == 954 || rule == 970) a.cops = {1, 3};
  if (kPlusOne.count(rule)) {
    a.cops = {0};
    a.constant = 1;
  }
  if (rule == 907 || rule == 908) {
    a.cops = {1};
    a.constant = 0xFFFF;
  }
  if (rule >= 1193 && rule <= 1200) a.constant = 256;
  if (rule >= 1014 && rule <= 1169) a.cops = {0};  // a subtraction has no operation code
  if (kMinusOne.count(rule)) a.constant = 1;
  if (rule >= 1170 && rule <= 1197) a.cops = {0};
  if (rule == 1171 || rule == 1172 || rule == 1174 || rule == 1175) a.constant = 0xFFFF;
  if ((rule >= 1176 && rule <= 1177) || (rule >= 1181 && rule <= 1184) || rule == 1188 || rule == 1189 ||
      rule == 1191 || rule == 1192 || rule == 1196 || rule == 1197)
    a.constant = 2;
  if (rule == 1178 || rule == 1179) a.constant = 4;
  if (rule == 1185 || rule == 1190) a.constant = 0xC7;
  if ((rule >= 1201 && rule <= 1260) || (rule >= 1289 && rule <= 1342) || rule >= 1385) a.cops = {0};
  if (rule == 1354 || rule == 1355) {
    a.cops = {1};
    a.constant = 0x12340AFF;
  }
  if (rule == 1419) a.constant = 0xFFFFFFFF;
  if (rule >= 1420 && rule <= 1422) a.constant = 256;
  return a;
}

// Values that exercise the carry and borrow between the bytes.
const uint32_t kEdges[] = {0x0000, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xFFFF, 0x01FF, 0x0080, 0xFFFFFFFF, 0x00FFFFFF};

bool is_step(int rule) {
  return (rule >= 1201 && rule <= 1260) || (rule >= 1315 && rule <= 1342) || (rule >= 1423 && rule <= 1454);
}

// The steps an increment or decrement is tried with: 1, a pointer's 2,
// steps whose low byte is 0 or 1 with a high byte, and one beyond 16 bits.
std::vector<int32_t> steps_of(int rule) {
  if (!is_step(rule)) return {1};
  return {1, 2, 256, 257, 0x10000, 0x10003};
}

// Runs every admitted operation on edge and random values, in a place of
// its own and in each operand's place; reports the first failure.
void check_rule(int rule) {
  if (genzu::_string[rule] == nullptr) return;
  std::mt19937 random(static_cast<unsigned>(rule));
  const size_t n = widetest::leaves_of(rule).size();
  const Admits a = admits(rule);
  // An increment whose value goes back into its own object (x = x++) has
  // no meaning in C; only the other rules are run in an operand's place.
  std::vector<int> places = is_step(rule) ? std::vector<int>{} : widetest::in_place_candidates(rule);
  places.push_back(-1);
  for (int cop : a.cops) {
    for (int t = 0; t < 16; ++t) {
      Trial trial;
      trial.cop = cop;
      trial.constant = a.constant;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t edge = kEdges[(static_cast<size_t>(t) + 3 * i) % std::size(kEdges)];
        trial.values.push_back(t < 8 ? edge : static_cast<uint32_t>(random()));
      }
      for (int32_t step : steps_of(rule)) {
        trial.step = step;
        for (int place : places) {
          trial.in_place_leaf = place;
          widetest::Outcome o = widetest::run_rule(rule, trial);
          ASSERT_TRUE(o.ok) << o.message;
        }
      }
    }
  }
}

class WideRule : public ::testing::TestWithParam<int> {};

TEST_P(WideRule, ComputesWhatTheTreeMeans) { check_rule(GetParam()); }

std::vector<int> rules(int first, int last) {
  std::vector<int> out;
  for (int r = first; r <= last; ++r) out.push_back(r);
  return out;
}

INSTANTIATE_TEST_SUITE_P(AddLogic16, WideRule, ::testing::ValuesIn(rules(757, 1013)));
INSTANTIATE_TEST_SUITE_P(Sub16, WideRule, ::testing::ValuesIn(rules(1014, 1169)));
INSTANTIATE_TEST_SUITE_P(MulDiv16, WideRule, ::testing::ValuesIn(rules(1170, 1197)));
INSTANTIATE_TEST_SUITE_P(Step16, WideRule, ::testing::ValuesIn(rules(1201, 1260)));
INSTANTIATE_TEST_SUITE_P(Wide24, WideRule, ::testing::ValuesIn(rules(1261, 1342)));
INSTANTIATE_TEST_SUITE_P(Wide32, WideRule, ::testing::ValuesIn(rules(1343, 1454)));
INSTANTIATE_TEST_SUITE_P(LowByteOfDivision, WideRule, ::testing::ValuesIn(rules(1198, 1200)));

// The in-place multiplication by a constant, signed and unsigned, into
// banked and access RAM, over every form its template chooses: 0, powers of
// two, negated powers of two, a zero low byte, low byte 1 with high byte 1
// or another, a larger low byte with high byte 0, 1 or more.
TEST(MulDiv16, InPlaceByEveryKindOfConstant) {
  const uint32_t constants[] = {0x0000, 0x0001, 0x0002, 0x0100, 0x8000, 0xFFFF, 0xFFFE, 0xFFF8, 0x0300,
                                0x0101, 0x0201, 0x0005, 0x0105, 0x00FF, 0x1234, 0xABCD};
  const uint32_t values[] = {0x0000, 0x0001, 0x00FF, 0x8001, 0x1234, 0xFFFF};
  for (int rule : {1173, 1180, 1186, 1187}) {
    ASSERT_NE(genzu::_string[rule], nullptr) << "rule " << rule;
    std::vector<int> places = widetest::in_place_candidates(rule);
    places.push_back(-1);
    for (uint32_t c : constants) {
      for (uint32_t x : values) {
        Trial trial;
        trial.values = {x, c};
        for (int place : places) {
          trial.in_place_leaf = place;
          widetest::Outcome o = widetest::run_rule(rule, trial);
          ASSERT_TRUE(o.ok) << o.message;
        }
      }
    }
  }
}

// An action that finds its rule's condition broken (a rule chosen against
// the labeller's cost) stops the compiler with an internal error instead
// of emitting wrong code.
TEST(WideRuleCondition, BrokenAtReductionStopsTheCompiler) {
  const struct {
    int rule, cop;
    uint32_t constant;
  } broken[] = {
      {834, B_OR, 0},        // the sum of two bytes under another operation
      {929, B_ADD, 0},       // the logic form of a carry operand under an addition
      {890, B_ADD, 2},       // a slot plus 1 with another constant
      {1069, B_ADD, 2},      // a slot minus 1 with another constant
      {1185, B_ADD, 0x100},  // a byte times a constant that is no byte
  };
  for (const auto& b : broken) {
    Trial trial;
    trial.cop = b.cop;
    trial.constant = b.constant;
    trial.values.assign(widetest::leaves_of(b.rule).size(), 0x12);
    EXPECT_DEATH(widetest::run_rule(b.rule, trial), "Internal compiler error") << "rule " << b.rule;
  }
}

// A value that is to become the pointer through which an operand of the
// same rule is still read: the pointer register must change only after
// the last read, so the value that lands in it is the right one.
struct PointerCase {
  int rule;
  bool table;  // the result goes to TBLPTRL, else to FSR0L
};

class PointerResult : public ::testing::TestWithParam<PointerCase> {};

TEST_P(PointerResult, LandsInThePointerAfterTheLastRead) {
  const PointerCase pc = GetParam();
  const int rule = pc.rule;
  std::mt19937 random(static_cast<unsigned>(rule));
  const size_t n = widetest::leaves_of(rule).size();
  const Admits a = admits(rule);
  for (int cop : a.cops) {
    for (int t = 0; t < 8; ++t) {
      Trial trial;
      trial.cop = cop;
      trial.constant = a.constant;
      trial.step = t % 2 ? 1 : 0x102;
      trial.register_dest = pc.table ? TBLPTRLsym : FSR0Lsym;
      for (size_t i = 0; i < n; ++i) trial.values.push_back(static_cast<uint32_t>(random()));
      widetest::Outcome o = widetest::run_rule(rule, trial);
      ASSERT_TRUE(o.ok) << o.message;
    }
  }
}

// Every rule of these families whose result can be handed a pointer
// register (a 16-bit result FSR0L or TBLPTRL, a 24-bit one TBLPTRL, as the
// dereferences and the chain from a banked result to an access one hand
// them down) and that reads an operand through that same register.
std::vector<PointerCase> pointer_cases() {
  std::vector<PointerCase> out;
  for (int rule = 757; rule <= 1454; ++rule) {
    if (genzu::_string[rule] == nullptr) continue;
    const std::string text = genzu::_string[rule];
    const std::string lhs = text.substr(0, text.find(':'));
    const bool wide16 = lhs == "rv16ram8" || lhs == "rv16ram16";
    if (!wide16 && lhs != "rv24ram8" && lhs != "rv24ram16") continue;
    bool fsr0 = false, table = false;
    for (const std::string& leaf : widetest::leaves_of(rule)) {
      fsr0 |= leaf.find("fsr0") != std::string::npos;
      table |= leaf.find("tblptr") != std::string::npos;
    }
    if (fsr0 && wide16) out.push_back({rule, false});
    if (table) out.push_back({rule, true});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Rules, PointerResult, ::testing::ValuesIn(pointer_cases()),
                         [](const ::testing::TestParamInfo<PointerCase>& info) {
                           return std::to_string(info.param.rule) + (info.param.table ? "_TBLPTRL" : "_FSR0L");
                         });

}  // namespace
