// The non-extended grammar's float increments and decrements where the
// parent's place is the math library's A registers, and those of a float in
// program memory run on the code generator's model core (which takes a
// library call as a routine that changes nothing, so a run shows where each
// byte goes and what the pointers do).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg_sim.h"
#include "compiler/codegen/genzu.h"
#include "compiler/traditional/math_library.h"
#include "generated/trad_grammar.h"
#include "sel_support.h"
#include "trad_support.h"

namespace float_rules_test {
namespace {

using namespace tradtest;
namespace g = genzu::trad;

symbol_t* y() { static symbol_t* s = variable("fy", false); return s; }
symbol_t* x() { static symbol_t* s = variable("fx", true); return s; }
symbol_t* d() { static symbol_t* s = variable("fd", true); return s; }

// A float in program memory at the address that the access variable fx
// holds.
pcodell_t* in_program_memory() { return node(I_IND32ROM16, node(I_IND16RAM8, id(I_IDRAM8, x()))); }

TEST(TraditionalFloatSteps, AnOldValueWantedInTheARegistersWaitsInB) {
  pcodell_t* tree = node(I_PSTINCFRAM, node(I_IND32RAM16, id(I_IDRAM16, y())));
  EXPECT_EQ(text(reduce_to(tree, g::rv32ram16_NT, AARGB2sym)),
            (Lines{"movff fy -> AARGB2", "movff fy + 1 -> AARGB2 + 1", "movff fy + 2 -> AARGB2 + 2",
                   "movff fy + 3 -> AARGB2 + 3", "clrf BARGB2, 0", "clrf BARGB2 + 1, 0", "movlw 128",
                   "movwf BARGB2 + 2, 0", "movlw 63", "movwf BARGB2 + 3, 0", "call FPA32, 0 -> FPA32",
                   "movff fy -> BARGB2", "movff fy + 1 -> BARGB2 + 1", "movff fy + 2 -> BARGB2 + 2",
                   "movff fy + 3 -> BARGB2 + 3", "movff AARGB2 -> fy", "movff AARGB2 + 1 -> fy + 1",
                   "movff AARGB2 + 2 -> fy + 2", "movff AARGB2 + 3 -> fy + 3", "movff BARGB2 -> AARGB2",
                   "movff BARGB2 + 1 -> AARGB2 + 1", "movff BARGB2 + 2 -> AARGB2 + 2",
                   "movff BARGB2 + 3 -> AARGB2 + 3"}));
  pcodellFreeTree(tree);
}

TEST(TraditionalFloatSteps, ProgramMemoryFloatsAreReadAndWrittenBackInPlace) {
  constexpr uint32_t kAddress = 0x0120;
  constexpr uint32_t kValue = 0xC0490FDBu;
  struct Row {
    int op;
    int goal;
    symbol_t* (*dest)();
    const char* routine;
  };
  const Row rows[] = {
      {I_PREINCFROM, g::aargF_NT, nullptr, "FPA32"},
      {I_PREDECFROM, g::aargF_NT, nullptr, "FPS32"},
      {I_PSTINCFROM, g::rv32ram16_NT, d, "FPA32"},
      {I_PSTDECFROM, g::rv32ram16_NT, d, "FPS32"},
      {I_PSTDECFROM, g::rv32ram16_NT, [] { return AARGB2sym; }, "FPS32"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.op) + " " + r.routine);
    pcodell_t* tree = node(r.op, in_program_memory());
    const ocode* code = reduce_to(tree, r.goal, r.dest ? r.dest() : nullptr);
    cgtest::Machine m;
    m.rom.assign(0x200, 0);
    m.rom_set(kAddress, 4, kValue);
    m.set(x(), 0, 2, kAddress);
    m.set_fsr(1, 0x0E40);
    m.run(code);
    ASSERT_EQ(m.calls.size(), 1u);
    EXPECT_EQ(std::string(m.calls[0]->name), r.routine);
    // The float went through A and came back to where it was; TBLPTR ends
    // on its first byte, and the software stack is as it was.
    EXPECT_EQ(m.get(AARGB2sym, 0, 4), kValue);
    EXPECT_EQ(m.rom_get(kAddress, 4), kValue);
    EXPECT_EQ(m.tblptr(), kAddress);
    EXPECT_EQ(m.fsr(1), 0x0E40);
    if (r.dest != nullptr) {
      EXPECT_EQ(m.get(r.dest(), 0, 4), kValue);
    }
    pcodellFreeTree(tree);
  }
}

}  // namespace
}  // namespace float_rules_test
