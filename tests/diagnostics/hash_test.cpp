/*
 * Exercises a chained hash table of fixed-size records, the 16-bit string hash used with it, and a
 * pool that recycles tables. A table is created from a record size, a key size and a bucket count;
 * hash_add returns a pointer to the new record, and the caller fills in whatever lies beyond the
 * key. Lookups and deletions take a probe record with only its key set. The tests that count hook
 * calls share the global hook_calls, so they reset it just before the step they measure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/hash.h"

namespace {

// The key comes first because the table copies and compares the leading key-size bytes of a
// record; here that is 4 bytes, which leaves value out.
struct Entry {
  std::int32_t key;
  std::int32_t value;
};

TEST(HashPjw, KnownValues) {
  // Each step is h * 4 + c: 'a' gives 97, 'b' gives 97 * 4 + 98 = 486, 'c' gives 486 * 4 + 99 =
  // 2043.
  EXPECT_EQ(hash_string_pjw("abc"), 2043);
  EXPECT_EQ(hash_string_pjw(""), 0);
  // High bytes count as negative: 0xFF is -1, so h = 0 * 4 - 1 mod 65536.
  const unsigned char high[] = {0xFF};
  EXPECT_EQ(hashpjw(high, 1), 0xFFFF);
  const unsigned char two[] = {0x80, 0x01};
  // The first byte is -128, so the sum is -511, which masks to 65025.
  EXPECT_EQ(hashpjw(two, 2), ((-128 * 4 + 1) & 0xFFFF));
  // Long keys wrap modulo 65536 rather than growing.
  std::string longer(40, 'z');
  unsigned h = 0;
  // Masking at each step gives the same result as masking once at the end, because 65536 divides
  // the range of unsigned. Since 4^8 is 65536, characters before the last eight are shifted out
  // entirely, and 40 times 'z' ends at 43650.
  for (char c : longer) h = (h * 4 + static_cast<unsigned>(c)) & 0xFFFF;
  EXPECT_EQ(hash_string_pjw(longer.c_str()), static_cast<int>(h));
}

// Duplicate keys are allowed and behave like a stack: a lookup sees the latest one, and deleting
// it uncovers the one before.
TEST(Hash, SameKeyTwiceKeepsBothAndFindsNewestFirst) {
  hash_t* t = hash_create(sizeof(Entry), sizeof(std::int32_t), 32);
  ASSERT_NE(t, nullptr);
  Entry e{7, 0};
  auto* first = static_cast<Entry*>(hash_add(t, &e));
  first->value = 1;
  auto* second = static_cast<Entry*>(hash_add(t, &e));
  second->value = 2;
  EXPECT_EQ(t->count, 2);
  EXPECT_EQ(static_cast<Entry*>(hash_find(t, &e))->value, 2);
  // One call removes one record, the newest, so value 1 becomes visible again. The result is 0 for
  // a removal and -1 when no key matches.
  EXPECT_EQ(hash_delete(t, &e, nullptr), 0);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(static_cast<Entry*>(hash_find(t, &e))->value, 1);
  EXPECT_EQ(hash_delete(t, &e, nullptr), 0);
  EXPECT_EQ(hash_find(t, &e), nullptr);
  EXPECT_EQ(hash_delete(t, &e, nullptr), -1);
  hash_free(t, nullptr);
}

int hook_calls = 0;
void counting_hook(void*) { ++hook_calls; }

TEST(Hash, DeleteOfAbsentKeyCallsNoHook) {
  hash_t* t = hash_create(sizeof(Entry), sizeof(std::int32_t), 4);
  Entry e{1, 0};
  hash_add(t, &e);
  Entry absent{2, 0};
  hook_calls = 0;
  EXPECT_EQ(hash_delete(t, &absent, counting_hook), -1);
  EXPECT_EQ(hook_calls, 0);
  EXPECT_EQ(hash_delete(t, &e, counting_hook), 0);
  EXPECT_EQ(hook_calls, 1);
  // The table is already empty here, so freeing it has no record to pass to the hook and the count
  // stays at 1.
  hash_free(t, counting_hook);
  EXPECT_EQ(hook_calls, 1);
}

// With key size 0 neither 55 nor 66 reaches the record, which comes back zero-filled. Callers with
// such tables must write the whole record themselves.
TEST(Hash, KeySizeZeroCopiesNothing) {
  hash_t* t = hash_create(sizeof(Entry), 0, 8);
  Entry e{55, 66};
  auto* stored = static_cast<Entry*>(hash_add(t, &e));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->key, 0);
  EXPECT_EQ(stored->value, 0);
  hash_free(t, nullptr);
}

TEST(Hash, OnlyKeyBytesAreCopied) {
  hash_t* t = hash_create(sizeof(Entry), sizeof(std::int32_t), 8);
  Entry e{55, 66};
  auto* stored = static_cast<Entry*>(hash_add(t, &e));
  EXPECT_EQ(stored->key, 55);
  // The 66 in the probe lies past the 4 key bytes, so value keeps its zero fill.
  EXPECT_EQ(stored->value, 0);
  hash_free(t, nullptr);
}

// Many keys in few buckets: deleting from the head, middle and tail of chains
// must keep every other entry reachable.
TEST(Hash, UnlinkingAnywhereInAChainKeepsTheRest) {
  hash_t* t = hash_create(sizeof(Entry), sizeof(std::int32_t), 3);
  for (int i = 0; i < 60; ++i) {
    Entry e{i, i * 10};
    static_cast<Entry*>(hash_add(t, &e))->value = i * 10;
  }
  // Even keys go by lookup with a probe, odd keys later by record pointer, so both ways of
  // unlinking work on the same chains.
  for (int i = 0; i < 60; i += 2) {
    Entry probe{i, 0};
    ASSERT_EQ(hash_delete(t, &probe, nullptr), 0) << i;
  }
  EXPECT_EQ(t->count, 30);
  for (int i = 0; i < 60; ++i) {
    Entry probe{i, 0};
    auto* found = static_cast<Entry*>(hash_find(t, &probe));
    if (i % 2) {
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ(found->value, i * 10);
      // Takes the record itself rather than a probe, so found must not be used after this call.
      hash_deletedirect(t, found);
    } else {
      EXPECT_EQ(found, nullptr) << i;
    }
  }
  EXPECT_EQ(t->count, 0);
  hash_free(t, nullptr);
}

TEST(Hash, DeleteAllLeavesAUsableEmptyTable) {
  hash_t* t = hash_create(sizeof(Entry), sizeof(std::int32_t), 5);
  for (int i = 0; i < 10; ++i) {
    Entry e{i, 0};
    hash_add(t, &e);
  }
  hook_calls = 0;
  // The hook runs once for each of the ten records, while the table itself stays valid for more
  // adds and lookups.
  hash_deleteall(t, counting_hook);
  EXPECT_EQ(hook_calls, 10);
  EXPECT_EQ(t->count, 0);
  Entry old{3, 0};
  EXPECT_EQ(hash_find(t, &old), nullptr);
  Entry fresh{100, 0};
  EXPECT_NE(hash_add(t, &fresh), nullptr);
  EXPECT_NE(hash_find(t, &fresh), nullptr);
  hash_free(t, nullptr);
}

// The way name-keyed scopes use the table: a pointer to the name in the
// record, key size 0, their own hooks.
struct Named {
  const char* name;
  int value;
};
// Hashes the text behind the pointer, not the pointer, so equal names in different buffers land in
// the same bucket. The key size argument is ignored because it is 0 for these tables.
std::uint16_t name_hash(const void* r, int) { return static_cast<std::uint16_t>(hash_string_pjw(static_cast<const Named*>(r)->name)); }
// Returns 0 for equal text, which is what counts as a match. Both names must be non-null, as
// strcmp reads them.
int name_compare(const void* a, const void* b, int) {
  return std::strcmp(static_cast<const Named*>(a)->name, static_cast<const Named*>(b)->name);
}

TEST(Hash, NameKeyedTableWithOwnHooks) {
  hash_t* t = hash_create(sizeof(Named), 0, 128);
  hash_set_hash(t, name_hash);
  hash_set_compare(t, name_compare);
  std::vector<std::string> names = {"alpha", "beta", "gamma", "alpha"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    Named probe{names[i].c_str(), 0};
    auto* r = static_cast<Named*>(hash_add(t, &probe));
    // The probe's name chose the bucket, but key size 0 copied nothing, so the record must get the
    // same text before a later lookup compares it. The table holds only the pointer; names must
    // outlive it unchanged.
    r->name = names[i].c_str();
    r->value = static_cast<int>(i);
  }
  std::string key = "alpha";  // a different buffer with the same text
  Named probe{key.c_str(), 0};
  // "alpha" was added at index 0 and again at index 3, and the newest wins.
  EXPECT_EQ(static_cast<Named*>(hash_find(t, &probe))->value, 3);
  Named missing{"delta", 0};
  EXPECT_EQ(hash_find(t, &missing), nullptr);
  hash_free(t, nullptr);
}

TEST(Hash, PoolGivesBackEmptiedTablesOfTheSameSizes) {
  hash_pool pool;
  hash_t* t = hash_pool_take(&pool, sizeof(Named), 0, 16);
  ASSERT_NE(t, nullptr);
  hash_set_hash(t, name_hash);
  hash_set_compare(t, name_compare);
  Named probe{"alpha", 0};
  static_cast<Named*>(hash_add(t, &probe))->name = "alpha";
  hook_calls = 0;
  hash_pool_give(&pool, t, counting_hook);
  EXPECT_EQ(hook_calls, 1);
  // Other sizes get a table of their own; the same sizes get the spare one,
  // empty and with the default hooks again.
  hash_t* other = hash_pool_take(&pool, sizeof(Named), 0, 32);
  EXPECT_NE(other, t);
  hash_t* again = hash_pool_take(&pool, sizeof(Named), 0, 16);
  EXPECT_EQ(again, t);
  EXPECT_EQ(again->count, 0);
  EXPECT_NE(again->hash, name_hash);
  EXPECT_NE(again->compare, name_compare);
  Entry e{7, 70};
  hash_t* keyed = hash_pool_take(&pool, sizeof(Entry), sizeof(std::int32_t), 16);
  hash_add(keyed, &e);
  EXPECT_EQ(static_cast<Entry*>(hash_find(keyed, &e))->key, 7);
  hash_pool_give(&pool, again, nullptr);
  hash_pool_give(&pool, other, nullptr);
  hash_pool_give(&pool, keyed, nullptr);
  // Giving back a null table is accepted and adds no spare, hence three spares below and not four.
  hash_pool_give(&pool, nullptr, nullptr);
  EXPECT_EQ(pool.spare.size(), 3u);
  for (hash_t* spare : pool.spare) hash_free(spare, nullptr);
}

// A scope of many names (labels of a long function, locals of a big block)
// must keep short chains: the table grows while it is filled the way the
// name-keyed scopes fill it (record written after hash_add returns), equal
// names stay newest first, unlinking still works, and the pool gets the
// table back at the size it was created with.
TEST(Hash, GrowsWithItsEntriesAndKeepsEveryOneReachable) {
  hash_pool pool;
  hash_t* t = hash_pool_take(&pool, sizeof(Named), 0, 128);
  hash_set_hash(t, name_hash);
  hash_set_compare(t, name_compare);
  // More names than the 65536 values a 16-bit hash can have, so some names must share a hash and
  // only the compare hook tells them apart.
  const int kNames = 100000;
  std::vector<std::string> names;
  // All strings are added before any c_str() is taken, since growth of the vector may move short
  // strings and leave stored pointers dangling.
  for (int i = 0; i < kNames; ++i) names.push_back("__lbl_" + std::to_string(i));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kNames; ++i) {
      Named probe{names[i].c_str(), 0};
      auto* r = static_cast<Named*>(hash_add(t, &probe));
      ASSERT_NE(r, nullptr);
      *r = Named{names[i].c_str(), round * kNames + i};
    }
  }
  EXPECT_EQ(t->count, 2 * kNames);
  // 200000 records end up in 65536 buckets, one per possible 16-bit hash value; more buckets could
  // not split the chains further.
  EXPECT_EQ(t->bucket_count, 0x10000u);
  for (int i = 0; i < kNames; i += 7) {
    Named probe{names[i].c_str(), 0};
    auto* found = static_cast<Named*>(hash_find(t, &probe));
    ASSERT_NE(found, nullptr) << i;
    // The second round stored kNames + i, so for i = 7 the lookup gives 100007 first and, once
    // that is deleted, 7.
    EXPECT_EQ(found->value, kNames + i);
    hash_deletedirect(t, found);
    found = static_cast<Named*>(hash_find(t, &probe));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->value, i);
  }
  hook_calls = 0;
  // Read before the table is given back, which empties it: 200000 less the 14286 deleted above is
  // 185714.
  const int left = t->count;
  hash_pool_give(&pool, t, counting_hook);
  EXPECT_EQ(hook_calls, left);
  hash_t* again = hash_pool_take(&pool, sizeof(Named), 0, 128);
  EXPECT_EQ(again, t);
  EXPECT_EQ(again->bucket_count, 128u);
  EXPECT_EQ(again->count, 0);
  // The hooks must be set again because a table from the pool comes with the default ones.
  hash_set_hash(again, name_hash);
  hash_set_compare(again, name_compare);
  Named probe{names[3].c_str(), 0};
  EXPECT_EQ(hash_find(again, &probe), nullptr);
  *static_cast<Named*>(hash_add(again, &probe)) = probe;
  EXPECT_NE(hash_find(again, &probe), nullptr);
  hash_free(again, nullptr);
}

// Creation returns null for zero buckets, for a key larger than its record (8 bytes in 4) and for
// a negative record size.
TEST(Hash, RejectsImpossibleSizes) {
  EXPECT_EQ(hash_create(4, 4, 0), nullptr);
  EXPECT_EQ(hash_create(4, 8, 16), nullptr);
  EXPECT_EQ(hash_create(-1, 0, 16), nullptr);
}

}  // namespace
