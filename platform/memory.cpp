#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace platform {

void* map_large_block() {
  // Map one block more than needed and cut the ends off, so that what is
  // left starts at a multiple of the block size (a huge page must be
  // aligned to its size).
  const std::size_t mapped = 2 * kLargeBlockBytes;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kLargeBlockBytes - 1) & ~(std::uintptr_t{kLargeBlockBytes} - 1);
  const std::size_t head = aligned - start;
  const std::size_t tail = mapped - head - kLargeBlockBytes;
  if (head != 0) munmap(raw, head);
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + kLargeBlockBytes), tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off or unsupported the block is
  // backed by ordinary pages and works the same.
  madvise(block, kLargeBlockBytes, MADV_HUGEPAGE);
#endif
  return block;
}

void* reserve_zeroed(std::size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void unmap_large_block(void* block) {
  if (block != nullptr) munmap(block, kLargeBlockBytes);
}

namespace {

void (*memory_report)() = nullptr;

void end_for_memory() {
  // A report that allocated after all would come back here: it throws then.
  std::set_new_handler(nullptr);
  if (memory_report != nullptr) memory_report();
  std::exit(1);
}

}  // namespace

void end_program_when_memory_runs_out(void (*report)()) {
  memory_report = report;
  std::set_new_handler(end_for_memory);
}

void memory_ran_out() {
  if (std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

}  // namespace platform
