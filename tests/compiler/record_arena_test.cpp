// The record arena: records are zero-filled, aligned and distinct across
// many blocks; memory from elsewhere is passed on to std::free; a build with
// AddressSanitizer still sees accesses after a release and past a record.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "compiler/front/record_arena.h"

#if defined(ZV_SANITIZED_TREE)
#include <sanitizer/asan_interface.h>
#endif

namespace {

TEST(RecordArena, RecordsAreZeroAlignedAndDistinctAcrossBlocks) {
  record_arena arena;
  std::vector<unsigned char*> records;
  std::set<std::uintptr_t> starts;
  // 152-byte records, enough for several blocks of 2 MiB.
  constexpr std::size_t kBytes = 152;
  for (int i = 0; i < 40000; ++i) {
    auto* record = static_cast<unsigned char*>(arena.allocate(kBytes));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(std::max_align_t), 0u) << i;
    for (std::size_t b = 0; b < kBytes; ++b) ASSERT_EQ(record[b], 0) << i << " byte " << b;
    for (std::size_t b = 0; b < kBytes; ++b) record[b] = static_cast<unsigned char>(i);
    EXPECT_TRUE(arena.owns(record));
    EXPECT_TRUE(arena.owns(record + kBytes - 1));
    starts.insert(reinterpret_cast<std::uintptr_t>(record));
    records.push_back(record);
  }
  EXPECT_EQ(starts.size(), records.size());
  // No record was written over by a later one.
  for (std::size_t i = 0; i < records.size(); ++i)
    for (std::size_t b = 0; b < kBytes; ++b) ASSERT_EQ(records[i][b], static_cast<unsigned char>(i)) << i;
  for (unsigned char* record : records) arena.release(record);
}

TEST(RecordArena, ForeignAndLargeMemoryGoesToFree) {
  record_arena arena;
  void* kept = arena.allocate(16);  // so that the arena has a block
  void* foreign = std::malloc(32);
  EXPECT_FALSE(arena.owns(foreign));
  arena.release(foreign);  // a leak or a bad free would be reported by the sanitizers
  arena.release(nullptr);
  void* large = arena.allocate(std::size_t{1} << 20);
  ASSERT_NE(large, nullptr);
  EXPECT_FALSE(arena.owns(large));
  EXPECT_EQ(static_cast<unsigned char*>(large)[12345], 0);
  arena.release(large);
  arena.release(kept);
}

#if !defined(ZV_SANITIZED_TREE)
TEST(RecordArena, OnceAllIsReleasedOnlyTheNewestBlockStays) {
  record_arena arena;
  std::vector<void*> records;
  for (int i = 0; i < 40000; ++i) records.push_back(arena.allocate(152));
  for (void* record : records) arena.release(record);
  EXPECT_FALSE(arena.owns(records.front()));
  EXPECT_TRUE(arena.owns(records.back()));
  // The next record continues the newest block.
  void* next = arena.allocate(152);
  EXPECT_EQ(static_cast<unsigned char*>(next), static_cast<unsigned char*>(records.back()) + 160);
  arena.release(next);
}

// Records released in the order they were made (a function's trees once its
// code is made) give their blocks back while later records still live.
TEST(RecordArena, ABlockGoesBackOnceAllItsRecordsAreReleased) {
  record_arena arena;
  std::vector<void*> records;
  for (int i = 0; i < 40000; ++i) records.push_back(arena.allocate(152));
  const auto block_of = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) >> 21; };
  std::size_t released = 0;
  while (block_of(records[released]) == block_of(records.front())) arena.release(records[released++]);
  ASSERT_LT(released, records.size());
  EXPECT_FALSE(arena.owns(records.front()));
  EXPECT_TRUE(arena.owns(records[released]));
  EXPECT_TRUE(arena.owns(records.back()));
  // A block with a record still live stays, however many others went.
  for (std::size_t i = released + 1; i < records.size(); ++i) arena.release(records[i]);
  EXPECT_TRUE(arena.owns(records[released]));
  arena.release(records[released]);
  EXPECT_FALSE(arena.owns(records[released]));
}
#else
TEST(RecordArena, ReleasedRecordsAndTheirEndsArePoisoned) {
  record_arena arena;
  auto* first = static_cast<unsigned char*>(arena.allocate(40));
  auto* second = static_cast<unsigned char*>(arena.allocate(40));
  EXPECT_EQ(__asan_address_is_poisoned(first + 39), 0);
  EXPECT_NE(__asan_address_is_poisoned(first + 40), 0);  // past the record's end
  arena.release(first);
  EXPECT_NE(__asan_address_is_poisoned(first), 0);
  EXPECT_NE(__asan_address_is_poisoned(first + 39), 0);
  EXPECT_EQ(__asan_address_is_poisoned(second), 0);
  arena.release(second);
}
#endif

}  // namespace
