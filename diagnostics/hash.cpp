#include "diagnostics/hash.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

struct hash_node {
  hash_node* next;
  hash_node** link;  // the slot that points at this node: a bucket head or the previous node's next
};

namespace {

// Records start at a maximally aligned offset after the node header, so any
// trivially copyable record can live there.
constexpr std::size_t kRecordOffset =
    (sizeof(hash_node) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

unsigned char* record_of(hash_node* node) {
  return reinterpret_cast<unsigned char*>(node) + kRecordOffset;
}

hash_node* node_of(void* record) {
  return reinterpret_cast<hash_node*>(static_cast<unsigned char*>(record) - kRecordOffset);
}

int default_compare(const void* probe, const void* stored, int key_size) {
  return std::memcmp(probe, stored, static_cast<std::size_t>(key_size));
}

std::uint16_t default_hash(const void* record, int key_size) { return hashpjw(record, key_size); }

unsigned bucket_of_count(const hash_t* table, const void* record, unsigned bucket_count) {
  std::uint16_t h = table->hash(record, table->key_size);
  return h % bucket_count;
}

unsigned bucket_of(const hash_t* table, const void* record) {
  return bucket_of_count(table, record, table->bucket_count);
}

// Entries a bucket past which the table doubles its buckets.
constexpr int kMaxLoad = 2;
// Only the low 16 bits of a hash spread the entries.
constexpr unsigned kMaxBuckets = 0x10000;

// Doubles the buckets. An entry of bucket b moves to b or b + old count, in
// its chain's order. Without memory for the heads the table stays as it is.
void grow(hash_t* table) {
  const unsigned old_count = table->bucket_count;
  const unsigned new_count = old_count * 2;
  hash_node** fresh = static_cast<hash_node**>(std::calloc(new_count, sizeof(hash_node*)));
  if (!fresh) return;
  for (unsigned i = 0; i < old_count; ++i) {
    hash_node** tails[2] = {&fresh[i], &fresh[i + old_count]};
    for (hash_node* node = table->buckets[i]; node;) {
      hash_node* next = node->next;
      hash_node**& tail = tails[bucket_of_count(table, record_of(node), new_count) == i ? 0 : 1];
      *tail = node;
      node->link = tail;
      node->next = nullptr;
      tail = &node->next;
      node = next;
    }
  }
  if (table->buckets != table->created_buckets) std::free(table->buckets);
  table->buckets = fresh;
  table->bucket_count = new_count;
}

}  // namespace

std::uint16_t hashpjw(const void* key, int length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(key);
  unsigned h = 0;
  for (int i = 0; i < length; ++i) {
    // Bytes 0x80..0xFF count as -128..-1; unsigned wrap-around gives the same bits.
    unsigned b = bytes[i] >= 0x80 ? bytes[i] + 0xFF00u : bytes[i];
    h = (h * 4 + b) & 0xFFFFu;
  }
  return static_cast<std::uint16_t>(h);
}

int hash_string_pjw(const char* text) {
  return hashpjw(text, static_cast<int>(std::strlen(text)));
}

hash_t* hash_create(int record_size, int key_size, unsigned bucket_count) {
  if (record_size < 0 || key_size < 0 || key_size > record_size || bucket_count == 0) return nullptr;
  std::size_t header = (sizeof(hash_t) + alignof(hash_node*) - 1) / alignof(hash_node*) * alignof(hash_node*);
  void* block = std::calloc(1, header + bucket_count * sizeof(hash_node*));
  if (!block) return nullptr;
  hash_t* table = static_cast<hash_t*>(block);
  table->count = 0;
  table->record_size = record_size;
  table->key_size = key_size;
  table->bucket_count = bucket_count;
  table->compare = default_compare;
  table->hash = default_hash;
  table->buckets = reinterpret_cast<hash_node**>(static_cast<unsigned char*>(block) + header);
  for (unsigned i = 0; i < bucket_count; ++i) table->buckets[i] = nullptr;
  table->created_bucket_count = bucket_count;
  table->created_buckets = table->buckets;
  return table;
}

void hash_set_compare(hash_t* table, hash_compare_fn compare) { table->compare = compare; }

void hash_set_hash(hash_t* table, hash_fn hash) { table->hash = hash; }

void* hash_add(hash_t* table, const void* record) {
  // Grown before the new node exists: callers with key size 0 fill the new
  // record only after this returns, so it cannot be hashed yet.
  if (table->count >= kMaxLoad * static_cast<long long>(table->bucket_count) &&
      table->bucket_count <= kMaxBuckets / 2)
    grow(table);
  unsigned bucket = bucket_of(table, record);
  hash_node* node = static_cast<hash_node*>(
      std::calloc(1, kRecordOffset + static_cast<std::size_t>(table->record_size)));
  if (!node) return nullptr;
  if (table->key_size > 0) std::memcpy(record_of(node), record, static_cast<std::size_t>(table->key_size));
  hash_node** head = &table->buckets[bucket];
  node->next = *head;
  if (node->next) node->next->link = &node->next;
  node->link = head;
  *head = node;
  ++table->count;
  return record_of(node);
}

void* hash_find(hash_t* table, const void* probe) {
  for (hash_node* node = table->buckets[bucket_of(table, probe)]; node; node = node->next) {
    if (table->compare(probe, record_of(node), table->key_size) == 0) return record_of(node);
  }
  return nullptr;
}

void hash_deletedirect(hash_t* table, void* record) {
  hash_node* node = node_of(record);
  *node->link = node->next;
  if (node->next) node->next->link = node->link;
  --table->count;
  std::free(node);
}

int hash_delete(hash_t* table, const void* probe, hash_free_fn free_hook) {
  void* record = hash_find(table, probe);
  if (!record) return -1;
  if (free_hook) free_hook(record);
  hash_deletedirect(table, record);
  return 0;
}

void hash_deleteall(hash_t* table, hash_free_fn free_hook) {
  if (table->count == 0) return;  // every bucket is empty
  for (unsigned i = 0; i < table->bucket_count; ++i) {
    hash_node* node = table->buckets[i];
    while (node) {
      hash_node* next = node->next;
      if (free_hook) free_hook(record_of(node));
      std::free(node);
      node = next;
    }
    table->buckets[i] = nullptr;
  }
  table->count = 0;
}

// Back to the heads allocated with the table; the table must be empty.
static void shrink_to_created(hash_t* table) {
  if (table->buckets == table->created_buckets) return;
  std::free(table->buckets);
  table->buckets = table->created_buckets;
  table->bucket_count = table->created_bucket_count;
  for (unsigned i = 0; i < table->bucket_count; ++i) table->buckets[i] = nullptr;
}

void hash_free(hash_t* table, hash_free_fn free_hook) {
  if (!table) return;
  hash_deleteall(table, free_hook);
  shrink_to_created(table);
  std::free(table);
}

hash_t* hash_pool_take(hash_pool* pool, int record_size, int key_size, unsigned bucket_count) {
  for (auto it = pool->spare.rbegin(); it != pool->spare.rend(); ++it) {
    hash_t* table = *it;
    if (table->record_size != record_size || table->key_size != key_size ||
        table->created_bucket_count != bucket_count)
      continue;
    pool->spare.erase(std::next(it).base());
    table->compare = default_compare;
    table->hash = default_hash;
    return table;
  }
  return hash_create(record_size, key_size, bucket_count);
}

void hash_pool_give(hash_pool* pool, hash_t* table, hash_free_fn free_hook) {
  if (!table) return;
  hash_deleteall(table, free_hook);
  shrink_to_created(table);
  pool->spare.push_back(table);
}
