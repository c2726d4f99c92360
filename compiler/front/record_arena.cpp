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
    s_poison(block, kBlockBytes);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    blocks_.insert(std::upper_bound(blocks_.begin(), blocks_.end(), start), start);
    next_ = static_cast<unsigned char*>(block);
    end_ = next_ + kBlockBytes;
  }
  unsigned char* record = next_ + kHeaderBytes;
  next_ += needed;
#if ZV_ARENA_FENCES
  const std::size_t kept = bytes == 0 ? 1 : bytes;
  s_unpoison(record - kHeaderBytes, kHeaderBytes);
  std::memcpy(record - kHeaderBytes, &kept, sizeof kept);
  s_poison(record - kHeaderBytes, kHeaderBytes);
#endif
  s_unpoison(record, bytes == 0 ? 1 : bytes);
  ++live_;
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
  --live_;
#else
  if (--live_ == 0) s_drop_blocks();
#endif
}

// The newest block stays, its unused rest still zero: a run that takes and
// releases one record at a time then maps no block for each record.
void record_arena::s_drop_blocks() {
  const auto newest = reinterpret_cast<std::uintptr_t>(end_) - kBlockBytes;
  for (std::uintptr_t start : blocks_)
    if (start != newest) platform::unmap_large_block(reinterpret_cast<void*>(start));
  blocks_.assign(1, newest);
}
