// Compiler temporaries: pool sizes and sections, and the saving of live
// pool bytes around calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg_sim.h"
#include "cg_support.h"
#include "compiler/codegen/genzu.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"

namespace temps_test {
namespace {

constexpr const char* F = "f.c";

// The master list's entries from `from` on, as "kind:name".
std::vector<std::string> s_master_from(size_t from) {
  std::vector<std::string> entries;
  size_t i = 0;
  for (void* e = list_first(master_symbol_list); e != nullptr; e = list_next(e), ++i) {
    // The index still advances for skipped entries, because the increment is in the loop header.
    if (i < from) continue;
    // A list entry holds a pointer to a symbol, not the symbol itself, so it is dereferenced once
    // here.
    const symbol_t* s = *static_cast<symbol_t**>(e);
    entries.push_back(std::to_string(s->type) + ":" + (s->name ? s->name : ""));
  }
  return entries;
}

size_t s_master_size() { return s_master_from(0).size(); }

TEST(TemporaryPools, TheSizeIsTheLargestStatementsNeed) {
  // The master list is shared by the whole program and may already hold entries from other tests,
  // so only those added after this point are examined.
  const size_t before = s_master_size();
  tmp_enter_main();
  symbol_t* pool = tmp_get_sym();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(tmp_non_default(), 0);
  // Offsets within a statement are handed out in sequence: 2 bytes at 0, then 1 byte at 2, for a
  // need of 3. tmp_clear starts again at 0, and the next statement needs 5, so the pool ends with
  // max(3, 5) = 5 bytes.
  EXPECT_EQ(tmp_alloc(2), 0u);
  EXPECT_EQ(tmp_alloc(1), 2u);
  tmp_clear();
  EXPECT_EQ(tmp_alloc(5), 0u);
  tmp_clear();
  tmp_clear();
  // An interrupt function's pool in between leaves the main pool alone.
  tmp_enter_int();
  EXPECT_EQ(tmp_non_default(), 1);
  EXPECT_NE(tmp_get_sym(), pool);
  // These 9 bytes belong to the interrupt pool and must not raise the main pool's size, which is
  // checked as 5 below.
  EXPECT_EQ(tmp_alloc(9), 0u);
  tmp_clear();
  tmp_exit_int("isr_tmp");
  EXPECT_EQ(tmp_get_sym(), pool);
  tmp_exit_main();
  EXPECT_EQ(pool->data.var.type->data.array.count, 5);
  const std::vector<std::string> added = s_master_from(before);
  // Pools are declared when they are closed, so the interrupt pool's entries come before those of
  // the main pool, whose ".tmpdata" entry precedes its variable.
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(added[0], "7:isr_tmp");
  EXPECT_EQ(added[2], "7:.tmpdata");
  EXPECT_EQ(added[3], "1:" + std::string(pool->name));
}

// Opening, clearing and closing pools without allocating from them must leave the master list at
// its old length.
TEST(TemporaryPools, UnusedPoolsDeclareNothing) {
  const size_t before = s_master_size();
  tmp_enter_main();
  tmp_enter_pragmatmp();
  EXPECT_EQ(tmp_non_default(), 1);
  tmp_clear();
  tmp_exit_pragmatmp("my_tmp");
  tmp_enter_int();
  tmp_exit_int("isr_tmp");
  tmp_exit_main();
  EXPECT_EQ(s_master_size(), before);
}

// Neither kind of pool is opened here, so both calls have to stop with an internal error.
TEST(TemporaryPoolsDeathTest, ClosingWithoutNameOrPool) {
  EXPECT_DEATH(tmp_exit_int(nullptr), "Internal compiler error");
  EXPECT_DEATH(tmp_exit_pragmatmp("never_opened"), "Internal compiler error");
}

// Opens a main pool for each test and closes it afterwards. The tests name pool bytes directly by
// offset instead of allocating them.
class SaveAndRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_enter_main();
    pool_ = tmp_get_sym();
  }
  void TearDown() override {
    tmp_clear();
    tmp_exit_main();
  }
  ocode* ins(inst* i) { return objInst(i, 5, F); }
  // A call takes two instruction words, built as two nodes, and so counts as 2 in ocode_enumerate.
  ocode* call() {
    symbol_t* fn = cgtest::variable("fn");
    return objAppend(ins(izu_CALL(fn, 0, 0)), ins(izu_CALL2(fn, 0)));
  }
  // push and pop only mark places in the list. tmp_save_and_restore replaces them with real
  // instructions for the bytes live there, or removes them.
  ocode* push() { return objPushTemps(6, F); }
  ocode* pop() { return objPopTemps(6, F); }
  symbol_t* pool_ = nullptr;
};

TEST_F(SaveAndRestore, BytesReadAfterTheCallAreSavedAroundIt) {
  symbol_t* x = cgtest::variable("x", true);
  ocode* list = objAppend(ins(izu_MOVWF(pool_, 0)), ins(izu_MOVWF(pool_, 2)));
  list = objAppend(list, push());
  list = objAppend(list, call());
  list = objAppend(list, pop());
  list = objAppend(list, ins(izu_opWF(MOVF, pool_, 0, 0)));
  list = objAppend(list, ins(izu_opWF(ADDWF, pool_, 2, 0)));
  list = objAppend(list, ins(izu_MOVWF(x, 0)));
  list = tmp_save_and_restore(list);
  const std::string p = pool_->name;
  // Bytes are pushed in ascending order and popped in descending order, as the stack at FSR1
  // requires. FSR1 points at the next free byte, so a restore first steps it back with POSTDEC1
  // and then copies from INDF1.
  EXPECT_EQ(cgtest::joined(list), "movwf " + p + ", 1; movwf " + p + " + 2, 1; movff " + p + "; word2 POSTINC1; movff " +
                                      p + " + 2; word2 POSTINC1; call fn, 0; word2 fn; movf POSTDEC1, 1, 0; "
                                      "movff INDF1; word2 " +
                                      p + " + 2; movf POSTDEC1, 1, 0; movff INDF1; word2 " + p +
                                      "; movf " + p + ", 0, 1; addwf " + p + " + 2, 0, 1; movwf x, 0");
  // The count is 2 stores, 4 words of saving, 2 of call, 6 of restoring and 3 final instructions:
  // 17.
  EXPECT_EQ(ocode_enumerate(list), 17);
  // The pushes and pops balance: the model's stack pointer ends where it was.
  cgtest::Machine m;
  m.set_fsr(1, 0x500);
  m.select_bank_of(pool_);  // the pool's bank, selected before this code
  m.w = 0x33;
  m.run(list);
  EXPECT_EQ(m.fsr(1), 0x500);
  // Bytes 0 and 2 both received 0x33 from w, so their sum after the restore is 0x66.
  EXPECT_EQ(m.get(x, 0, 1), 0x66u);
  objFree(list);
}

TEST_F(SaveAndRestore, WholeByteWritesEndLivenessAndUpdatesDoNot) {
  // After the call: byte 1 is written whole by MOVWF before it is read;
  // byte 3 is incremented (read first). Nothing is live at the start.
  ocode* list = objAppend(push(), call());
  list = objAppend(list, pop());
  list = objAppend(list, ins(izu_MOVWF(pool_, 1)));
  list = objAppend(list, ins(izu_opWF(MOVF, pool_, 1, 0)));
  list = objAppend(list, ins(izu_opWF(INCF, pool_, 3, 1)));
  ocode* first = list;
  list = tmp_save_and_restore(list);
  const std::string p = pool_->name;
  // The first node was a marker: the list now begins with the pushes.
  EXPECT_NE(list, first);
  // Only byte 3 is saved: its increment needs the old value, while the old value of byte 1 is
  // overwritten before any read.
  EXPECT_EQ(cgtest::joined(list), "movff " + p + " + 3; word2 POSTINC1; call fn, 0; word2 fn; movf POSTDEC1, 1, 0; "
                                  "movff INDF1; word2 " + p + " + 3; movwf " + p + " + 1, 1; movf " + p +
                                  " + 1, 0, 1; incf " + p + " + 3, 1, 1");
  objFree(list);
}

TEST_F(SaveAndRestore, MarkersWithNothingLiveAreUnlinked) {
  ocode* list = objAppend(push(), call());
  list = objAppend(list, pop());
  // The pass may unlink the head of the list, so its return value must replace the old pointer; a
  // list of nothing but markers comes back null.
  list = tmp_save_and_restore(list);
  EXPECT_EQ(cgtest::joined(list), "call fn, 0; word2 fn");
  EXPECT_EQ(ocode_enumerate(list), 2);
  objFree(list);
  EXPECT_EQ(tmp_save_and_restore(nullptr), nullptr);
  ocode* only_markers = tmp_save_and_restore(objAppend(push(), pop()));
  EXPECT_EQ(only_markers, nullptr);
}

TEST_F(SaveAndRestore, NestedCallsUseTheirOwnSets) {
  // f(pool[0] ... g() ... pool[1]): the inner call keeps byte 1 and byte 0,
  // the outer call only byte 0.
  ocode* list = push();
  list = objAppend(list, push());
  list = objAppend(list, call());
  list = objAppend(list, pop());
  list = objAppend(list, ins(izu_opWF(MOVF, pool_, 1, 0)));
  list = objAppend(list, call());
  list = objAppend(list, pop());
  list = objAppend(list, ins(izu_opWF(MOVF, pool_, 0, 0)));
  list = tmp_save_and_restore(list);
  const std::string p = pool_->name;
  // A pop belongs to the nearest open push, so the first one closes the inner set. Byte 0 is
  // pushed twice, once for each call, and the three pushes are matched by three pops.
  EXPECT_EQ(cgtest::joined(list),
            "movff " + p + "; word2 POSTINC1; movff " + p + "; word2 POSTINC1; movff " + p +
                " + 1; word2 POSTINC1; call fn, 0; word2 fn; movf POSTDEC1, 1, 0; movff INDF1; word2 " + p +
                " + 1; movf POSTDEC1, 1, 0; movff INDF1; word2 " + p + "; movf " + p +
                " + 1, 0, 1; call fn, 0; word2 fn; movf POSTDEC1, 1, 0; movff INDF1; word2 " + p + "; movf " + p +
                ", 0, 1");
  objFree(list);
}

TEST_F(SaveAndRestore, DeeperNestingThanAFixedStackIsKept) {
  ocode* list = nullptr;
  for (int i = 0; i < 40; ++i) list = objAppend(list, push());
  // The pop at step i is followed by reads of bytes i to 39, so the innermost call saves 40 bytes
  // and the outermost one: 820 bytes in all. FSR1 must still return to its start.
  for (int i = 0; i < 40; ++i) {
    list = objAppend(list, call());
    list = objAppend(list, pop());
    list = objAppend(list, ins(izu_opWF(MOVF, pool_, i, 0)));
  }
  list = tmp_save_and_restore(list);
  cgtest::Machine m;
  m.set_fsr(1, 0x600);
  m.run(list);
  EXPECT_EQ(m.fsr(1), 0x600);
  objFree(list);
}

TEST_F(SaveAndRestore, BytesBeyondTheTrackedRangeAbandonTheCompilation) {
  ocode* list = objAppend(push(), call());
  list = objAppend(list, pop());
  list = objAppend(list, ins(izu_opWF(MOVF, pool_, 4128, 0)));
  const int errors = get_error_count();
  // The message goes to standard output, so capturing has to begin before the call that throws.
  testing::internal::CaptureStdout();
  EXPECT_THROW(tmp_save_and_restore(list), RunAbandoned);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[1511]"), std::string::npos);
  EXPECT_EQ(get_error_count(), errors + 1);
}

// Every push marker needs a pop to close it; an unbalanced list is a compiler fault, not a user
// error.
TEST_F(SaveAndRestore, APushWithoutItsPopIsAnInternalError) {
  EXPECT_DEATH(tmp_save_and_restore(objAppend(push(), call())), "Internal compiler error");
}

}  // namespace
}  // namespace temps_test
