// The data-flow facts (the definitions and uses of an instruction) and dead
// code removal over small functions built as blocks of output code.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "compiler/codegen/genzu.h"
#include "compiler/codegen/olayer.h"
#include "compiler/front/symtbl.h"
#include "compiler/optimize/optzu-dfa.h"
#include "compiler/optimize/optzu-local.h"
#include "compiler/optimize/optzu.h"
#include "opt_support.h"

using opttest::List;

namespace {

// Exercises three parts of the optimizer's data flow on small op lists: how many references one
// instruction defines and uses, how a block is mapped back to its position, and which instructions
// survive dead code removal. For the first and last, a list is wrapped in function markers with a
// closing RETURN and cut into basic blocks, from which the definition and use maps are built. The
// removal pass then reads those maps. Maps and blocks are made afresh for each list and freed by
// hand, the maps before the blocks.
class DataFlow : public ::testing::Test {
 protected:
  void SetUp() override { opttest::module(); }
};

// The blocks of a one-function list, numbered from 1.
basic_block* blocks_of(ocode* list) {
  // The counter outlives the call and is passed by address, so a later list starts from whatever
  // value the earlier one left in it.
  static int counter = 1;
  ocode_enumerate(list);
  return s_calculate_basic_blocks(list, &counter);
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
  // An FSR or PROD counts as two references, one for each byte; W, a single flag or the memory
  // behind a pointer counts as one. The POSTINC0 read thus defines 2 + 1 + 1 + 1 = 5, and the
  // PLUSW2 read uses 2 + 2 + 2 + 2 + 1 + 1 = 10, because a register reached twice is counted twice
  // there.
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
    reference_map* defs = opt_bitmap_defs(blocks);
    reference_map* uses = opt_bitmap_uses(blocks);
    // RETURN defines and uses nothing.
    EXPECT_EQ(static_cast<int>(defs->count), c.defs) << c.what;
    EXPECT_EQ(static_cast<int>(uses->count), c.uses) << c.what;
    free_reference_map(defs);
    free_reference_map(uses);
    s_free_blocks(blocks);
  }
}

// Each block is found at its position by its number, whether the numbers
// lie close together, far apart or (in a list made by hand) repeat.
TEST_F(DataFlow, BlockPositionsByNumber) {
  const std::vector<std::vector<int32_t>> numberings = {
      {7, 3, 5, 4, 6}, {1, 100000, -5, 40}, {2, 9, 2, 9}, {0}};
  for (const std::vector<int32_t>& ids : numberings) {
    // Sized once and not grown afterwards, so the pointers taken into it below stay valid.
    std::vector<basic_block> records(ids.size());
    std::vector<basic_block*> blocks;
    for (size_t i = 0; i < ids.size(); ++i) {
      records[i].id = ids[i];
      blocks.push_back(&records[i]);
    }
    // In 2, 9, 2, 9 the third block must give position 2 although the first has the same number,
    // so a lookup by number alone would not pass.
    const block_numbers numbers(blocks);
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(numbers.at(blocks[i]), i) << "id " << ids[i];
  }
}

// The opcodes that dead code removal keeps of a void function.
std::vector<int> kept(symbol_t* f, const std::function<void(List&)>& body) {
  List l;
  l.bfunct(f);
  body(l);
  l.i(izu_RETURN(0)).efunct(f);
  basic_block* blocks = blocks_of(l.head());
  reference_map* defs = opt_bitmap_defs(blocks);
  reference_map* uses = opt_bitmap_uses(blocks);
  // Removal edits the ops of these blocks and reads both maps, so the maps can be freed only after
  // it.
  opt_dead_code_removal(nullptr, blocks, defs, uses);
  free_reference_map(defs);
  free_reference_map(uses);
  std::vector<int> out;
  // The walk ends at eblock without following its next pointer, which could lead into the
  // following block and report its ops twice. Labels and function markers are not OC_INST and are
  // left out.
  for (basic_block* b = blocks; b != nullptr; b = b->next)
    for (ocode* oc = b->bblock; oc != nullptr; oc = oc == b->eblock ? nullptr : oc->next)
      if (oc->type == OC_INST) out.push_back(ocode_opcode(oc));
  s_free_blocks(blocks);
  return out;
}

TEST_F(DataFlow, DeadCodeRemovalKeepsWhatReachesAKeptUse) {
  symbol_t* g = opttest::variable("dfg", true);  // seen from outside
  symbol_t* t = sym_temp_symbol(1);                // scratch, seen by nobody
  t->data.var.type->location = RAM_LOC;
  t->data.var.type->range = NEAR_RANGE;
  symbol_t* f = opttest::function("dfkeep");
  struct Case {
    const char* what;
    std::function<void(List&)> body;
    // Ends with the RETURN that kept() appends after the body.
    std::vector<int> expect;
  };
  // In the first case SETF overwrites t before MOVF reads it, so CLRF has no reader and goes. In
  // the second the call keeps MOVLW through W and SETF through t, but not the MOVWF that SETF
  // replaced. With INDF0 the pointer may address g, so SETF stays although CLRF follows; the last
  // CLRF of g stays because g is visible after the return.
  const Case cases[] = {
      {"a store replaced before the read goes",
       [&](List& l) { l.i(izu_CLRF(t, 0)).i(izu_SETF(t, 0)).i(izu_opWF(MOVF, t, 0, 0)).i(izu_MOVWF(g, 0)); },
       {SETF, MOVF, MOVWF, RETURN}},
      {"a call reads every definition that reaches it, not one replaced before it",
       [&](List& l) { l.i(izu_MOVLW(1)).i(izu_MOVWF(t, 0)).i(izu_SETF(t, 0)).i(izu_CALLW()); },
       {MOVLW, SETF, CALLW, RETURN}},
      {"a pointer read does not read BSR",
       [&](List& l) { l.i(izu_MOVLB(1)).i(izu_opWF(MOVF, INDF0sym, 0, 0)).i(izu_MOVWF(g, 0)); },
       {MOVF, MOVWF, RETURN}},
      {"a pointer read reads a variable's store that a later one replaces",
       [&](List& l) { l.i(izu_SETF(g, 0)).i(izu_opWF(MOVF, INDF0sym, 0, 0)).i(izu_CLRF(g, 0)).i(izu_MOVWF(t, 0)).i(izu_CALLW()); },
       {SETF, MOVF, CLRF, MOVWF, CALLW, RETURN}},
      {"without the pointer read it goes",
       [&](List& l) { l.i(izu_SETF(g, 0)).i(izu_CLRF(g, 0)); },
       {CLRF, RETURN}},
      {"a store read on the way round a loop stays",
       [&](List& l) {
         // Two stores reach the MOVF at the top: CLRF on the first pass and INCF over the back
         // edge on later ones, so neither may go. The branch is not an OC_INST op and does not
         // show in the expected list.
         symbol_t* top = opttest::label();
         l.i(izu_CLRF(t, 0)).label(top).i(izu_opWF(MOVF, t, 0, 0)).i(izu_MOVWF(g, 0)).i(izu_opWF(INCF, t, 1, 0));
         l.add(objBNZSymbol(top, 1, "t.c"));
       },
       {CLRF, MOVF, MOVWF, INCF, RETURN}},
  };
  for (const Case& c : cases) EXPECT_EQ(kept(f, c.body), c.expect) << c.what;
}

}  // namespace
