// The data-flow analysis: bit-set operations at their edges, and the
// definitions, uses, reaching definitions and chains of small functions
// built as blocks of output code.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/codegen/olayer.h"
#include "compiler/optimize/optzu-dfa.h"
#include "compiler/optimize/optzu.h"
#include "opt_support.h"

using opttest::List;

namespace {

std::vector<uint32_t> words(const bitset* s) { return s->bits; }

TEST(BitSets, EdgesOfTheOperations) {
  bitset* e = alloc_bitset();
  s_complement_bitset(e, 40);
  EXPECT_EQ(words(e), (std::vector<uint32_t>{0xffffffffu, 0xffu}));
  bitset* e32 = alloc_bitset();
  s_complement_bitset(e32, 32);
  EXPECT_EQ(words(e32), (std::vector<uint32_t>{0xffffffffu, 0u}));

  bitset* a = alloc_bitset();
  s_set_bit(a, 1);
  s_set_bit(a, 70);
  const std::vector<uint32_t> before = words(a);
  bitset* empty = alloc_bitset();
  s_union_bitsets(a, empty);
  s_union_bitsets(a, nullptr);
  s_intersect_not_bitsets(a, empty);
  s_intersect_not_bitsets(a, nullptr);
  EXPECT_EQ(words(a), before);

  bitset* one = alloc_bitset();
  s_set_bit(one, 1);
  bitset* three = s_copy_bitset(a);
  s_intersect_bitsets(three, one);
  EXPECT_EQ(words(three), (std::vector<uint32_t>{2u, 0u, 0u}));
  s_intersect_bitsets(three, empty);
  EXPECT_TRUE(three->bits.empty());

  bitset* copy = s_copy_bitset(nullptr);
  EXPECT_TRUE(copy->bits.empty());
  s_intersect_not_bitsets(a, one);
  EXPECT_FALSE(s_test_bit(a, 1));
  EXPECT_TRUE(s_test_bit(a, 70));
  for (bitset* s : {e, e32, a, empty, one, three, copy}) free_bitset(s);
}

class DataFlow : public ::testing::Test {
 protected:
  void SetUp() override { opttest::module(); }
};

// The blocks of a one-function list, numbered from 1.
basic_block* blocks_of(ocode* list) {
  static int counter = 1;
  ocode_enumerate(list);
  return s_calculate_basic_blocks(list, &counter);
}

// The definition numbers of the uses of `oc` in chain order, as
// (defining opcode) values.
std::vector<int> chained_opcodes(const ocode* oc) {
  std::vector<int> out;
  for (const reference* u = oc->uses; u != nullptr; u = u->next_use)
    for (const chain_node* c = u->chain; c != nullptr; c = c->next) out.push_back(ocode_opcode(c->def->oc));
  return out;
}

TEST_F(DataFlow, DefinitionsOfOneInstruction) {
  symbol_t* x = opttest::variable("dfx", false);
  symbol_t* f = opttest::function("dfone");
  struct Case {
    const char* what;
    inst* ins;
    int defs;  // references in the definitions map
    int uses;
  };
  Case cases[] = {
      {"MOVF x,W banked: W Z N / BSR x", izu_opWF(MOVF, x, 0, 0), 3, 2},
      {"MOVF POSTINC0,W: FSR0 W Z N / FSR0 ptr", izu_opWF(MOVF, POSTINC0sym, 0, 0), 5, 3},
      {"MOVWF POSTINC1: FSR1 ptr / FSR1 W", izu_MOVWF(POSTINC1sym, 0), 3, 3},
      {"BSF STATUS,0: C / all flags", izu_BSF(STATUSsym, 0, 0), 1, 5},
      {"ADDWF [3],F: ptr and all flags / W FSR2 ptr", izu_opWF_idx(ADDWF, 3, 1), 6, 4},
      {"MULWF WREG: PROD / W once", izu_MULWF(WREGsym, 0), 2, 1},
      {"MOVF PLUSW2,W: W Z N / FSR1 FSR2 FSR1 FSR2 ptr W", izu_opWF(MOVF, PLUSW2sym, 0, 0), 3, 10},
  };
  for (Case& c : cases) {
    List l;
    l.bfunct(f).i(c.ins).i(izu_RETURN(0)).efunct(f);
    basic_block* blocks = blocks_of(l.head());
    bitset_map* defs = opt_bitmap_defs(blocks);
    bitset_map* uses = opt_bitmap_uses(blocks);
    // RETURN defines and uses nothing.
    EXPECT_EQ(static_cast<int>(defs->count), c.defs) << c.what;
    EXPECT_EQ(static_cast<int>(uses->count), c.uses) << c.what;
    free_bitset_map(defs);
    free_bitset_map(uses);
    s_free_blocks(blocks);
  }
}

TEST_F(DataFlow, ReachingDefinitionsAndChains) {
  symbol_t* x = opttest::variable("rdx", true);
  symbol_t* f = opttest::function("rdfn");
  // x = 1; x = 2; W = x; flags from a MOVF; BNZ on them.
  List l;
  l.bfunct(f);
  l.i(izu_CLRF(x, 0));
  l.i(izu_SETF(x, 0));
  l.i(izu_opWF(MOVF, x, 0, 0));
  ocode* read = nullptr;
  for (ocode* oc = l.head(); oc != nullptr; oc = oc->next) read = oc;
  symbol_t* done = opttest::label();
  l.add(objBNZSymbol(done, 1, "t.c"));
  ocode* branch = read->next;
  l.i(izu_CALLW());
  ocode* call = branch->next;
  l.label(done);
  l.i(izu_RETURN(0)).efunct(f);
  basic_block* blocks = blocks_of(l.head());
  bitset_map* defs = opt_bitmap_defs(blocks);
  opt_reaching_defs(blocks, defs);
  bitset_map* uses = opt_bitmap_uses(blocks);
  opt_build_chains(defs, uses);

  // Only the second store of x reaches the read.
  EXPECT_EQ(chained_opcodes(read), (std::vector<int>{SETF}));
  // The branch on Z sees the Z of the MOVF alone (CLRF's Z is killed).
  EXPECT_EQ(chained_opcodes(branch), (std::vector<int>{MOVF}));
  // A call use chains to every definition that reaches it.
  ASSERT_EQ(ocode_opcode(call), CALLW);
  const std::vector<int> at_call = chained_opcodes(call);
  EXPECT_NE(std::find(at_call.begin(), at_call.end(), SETF), at_call.end());
  EXPECT_EQ(std::find(at_call.begin(), at_call.end(), CLRF), at_call.end());

  opt_free_dataflow(blocks);
  free_bitset_map(defs);
  free_bitset_map(uses);
  s_free_blocks(blocks);
}

}  // namespace
