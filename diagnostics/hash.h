#pragma once
// Chained hash table of fixed-size records, kept by value inside nodes the
// table allocates. A pointer to a stored record stays valid until that record
// is removed: nodes never move. The table doubles its buckets (up to the
// 65,536 values of the hash) once it holds two entries a bucket, so a scope
// of any size keeps short chains; relinking keeps each chain's order, so
// equal keys are still found newest first.
//
// Records are copied as raw bytes, so they must be trivially copyable. Callers
// that key by a name keep a pointer to the name inside the record, create the
// table with key size 0 (nothing is copied by hash_add), install their own
// hooks (hash_string_pjw of the name, a string comparison) and fill the
// returned record themselves.

#include <cstdint>
#include <vector>

// Compares the probe with a stored record over `key_size` bytes; 0 means equal.
using hash_compare_fn = int (*)(const void* probe, const void* stored, int key_size);
// Hashes a record; only the low 16 bits are used.
using hash_fn = std::uint16_t (*)(const void* record, int key_size);
// Called on a record just before its entry is freed.
using hash_free_fn = void (*)(void* record);

struct hash_node;

struct hash_t {
  int count;            // number of entries
  int record_size;      // bytes of the record in each entry
  int key_size;         // bytes at the start of a record read by the default hooks
  unsigned bucket_count;  // grows with the entries
  hash_compare_fn compare;
  hash_fn hash;
  hash_node** buckets;  // bucket_count chain heads, newest entry first
  unsigned created_bucket_count;  // the count asked for at creation
  hash_node** created_buckets;    // the heads allocated with the table
};

// Null when memory is short or a size is out of range (bucket count 0,
// negative sizes, key longer than the record).
hash_t* hash_create(int record_size, int key_size, unsigned bucket_count);
void hash_set_compare(hash_t* table, hash_compare_fn compare);
void hash_set_hash(hash_t* table, hash_fn hash);

// Adds an entry whose first key-size bytes are copied from `record` (the
// rest zero). Never checks for an equal key. Null when memory is short.
void* hash_add(hash_t* table, const void* record);
// Among equal keys the most recently added entry is found first.
void* hash_find(hash_t* table, const void* probe);
// 0 when an entry was removed (hook called on it first), -1 when none matched.
int hash_delete(hash_t* table, const void* probe, hash_free_fn free_hook);
// Unlinks and frees the entry that holds `record` (a pointer given out by
// hash_add or hash_find), without any hook.
void hash_deletedirect(hash_t* table, void* record);
// Removes every entry; the table stays usable.
void hash_deleteall(hash_t* table, hash_free_fn free_hook);
// Removes every entry, then frees the table. A null table does nothing.
void hash_free(hash_t* table, hash_free_fn free_hook);

// Emptied tables kept for reuse: scopes that open and close by the thousand
// (one per block of a function) take a table from a pool instead of
// allocating and clearing a new one each time.
struct hash_pool {
  std::vector<hash_t*> spare;
};
// A spare table of the same sizes (emptied, with the default hooks, as
// hash_create makes it), or else a new one; null when memory is short.
hash_t* hash_pool_take(hash_pool* pool, int record_size, int key_size, unsigned bucket_count);
// Removes every entry (hook called on each record), returns the table to the
// bucket count it was created with and keeps it in the pool. A null table does nothing.
void hash_pool_give(hash_pool* pool, hash_t* table, hash_free_fn free_hook);

// Default hash: h = (h * 4 + b) mod 65536 over the bytes, each taken as a
// signed 8-bit value.
std::uint16_t hashpjw(const void* key, int length);
// The same hash over the characters of a zero-terminated string.
int hash_string_pjw(const char* text);
