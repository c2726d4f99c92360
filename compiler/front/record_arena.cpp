#include "compiler/front/record_arena.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZV_ARENA_FENCES 1
#else
#define ZV_ARENA_FENCES 0
#endif

namespace {

constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr std::size_t kBlockBytes = platform::kLargeBlockBytes;

// Larger records than this go to std::calloc: a block holds many records.
constexpr std::size_t kLargestRecord = kBlockBytes / 16;

// Each block starts with the count of its records not yet released (without
// fences), so that a block goes back to the system as soon as its last
// record is released: records released in about the order they were made
// (a function's trees once its code is generated) then free memory while
// the compilation goes on.
constexpr std::size_t kBlockHeaderBytes = kAlignment;
static_assert(sizeof(std::size_t) <= kBlockHeaderBytes, "the count fits the block header");

std::size_t& s_block_live(std::uintptr_t block) { return *reinterpret_cast<std::size_t*>(block); }

// With fences, every record is preceded by a header that holds its size
// (for poisoning it on release) and that stays poisoned itself.
constexpr std::size_t kHeaderBytes = ZV_ARENA_FENCES ? kAlignment : 0;

std::size_t s_round_up(std::size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

void s_poison(const void* start, std::size_t bytes) {
#if ZV_ARENA_FENCES
  ASAN_POISON_MEMORY_REGION(start, bytes);
#else
  (void)start;
  (void)bytes;
#endif
}

void s_unpoison(const void* start, std::size_t bytes) {
#if ZV_ARENA_FENCES
  ASAN_UNPOISON_MEMORY_REGION(start, bytes);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace

void* record_arena::s_take(std::size_t bytes) {
  const std::size_t needed = kHeaderBytes + s_round_up(bytes == 0 ? 1 : bytes);
  if (next_ == nullptr || static_cast<std::size_t>(end_ - next_) < needed) {
    void* block = platform::map_large_block();
    if (block == nullptr) return nullptr;
    // The block before, once all its records are gone, has no use left.
    if (end_ != nullptr && !ZV_ARENA_FENCES && s_block_live(s_newest()) == 0) s_drop_block(s_newest());
    s_poison(block, kBlockBytes);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    blocks_.insert(std::upper_bound(blocks_.begin(), blocks_.end(), start), start);
    next_ = static_cast<unsigned char*>(block) + kBlockHeaderBytes;
    end_ = static_cast<unsigned char*>(block) + kBlockBytes;
  }
  unsigned char* record = next_ + kHeaderBytes;
  next_ += needed;
#if !ZV_ARENA_FENCES
  ++s_block_live(s_newest());
#endif
#if ZV_ARENA_FENCES
  const std::size_t kept = bytes == 0 ? 1 : bytes;
  s_unpoison(record - kHeaderBytes, kHeaderBytes);
  std::memcpy(record - kHeaderBytes, &kept, sizeof kept);
  s_poison(record - kHeaderBytes, kHeaderBytes);
#endif
  s_unpoison(record, bytes == 0 ? 1 : bytes);
  return record;  // fresh from the system, so already zero
}

void* record_arena::allocate(std::size_t bytes) {
  if (bytes > kLargestRecord) return std::calloc(1, bytes);
  return s_take(bytes);
}

bool record_arena::owns(const void* pointer) const {
  const auto address = reinterpret_cast<std::uintptr_t>(pointer);
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), address);
  return after != blocks_.begin() && address - *(after - 1) < kBlockBytes;
}

void record_arena::release(void* record) {
  if (!owns(record)) {
    std::free(record);
    return;
  }
#if ZV_ARENA_FENCES
  // The record stays poisoned and its blocks stay mapped, so that a later
  // access is reported as one to released memory.
  const unsigned char* header = static_cast<unsigned char*>(record) - kHeaderBytes;
  std::size_t bytes = 0;
  if (__asan_address_is_poisoned(record)) {
    std::fputs("record_arena: a record released twice\n", stderr);
    std::abort();
  }
  s_unpoison(header, kHeaderBytes);
  std::memcpy(&bytes, header, sizeof bytes);
  s_poison(header, kHeaderBytes);
  s_poison(record, bytes);
#else
  // The newest block stays even when empty, its unused rest still zero: a
  // run that takes and releases one record at a time then maps no block for
  // each record.
  const std::uintptr_t block = reinterpret_cast<std::uintptr_t>(record) & ~(std::uintptr_t{kBlockBytes} - 1);
  if (--s_block_live(block) == 0 && block != s_newest()) s_drop_block(block);
#endif
}

std::uintptr_t record_arena::s_newest() const { return reinterpret_cast<std::uintptr_t>(end_) - kBlockBytes; }

void record_arena::s_drop_block(std::uintptr_t block) {
  blocks_.erase(std::lower_bound(blocks_.begin(), blocks_.end(), block));
  platform::unmap_large_block(reinterpret_cast<void*>(block));
}
