#pragma once
// An allocator of the compiler's many small records (syntax-tree nodes,
// types, symbols, translated nodes): records are cut one after the other
// from large blocks taken from the system, so a module of many thousand
// lines costs a few hundred allocations and page faults instead of millions
// of allocator calls. A released record's memory is not reused; once every
// record of an arena has been released, its blocks but the newest go back to
// the system.
//
// In a build with AddressSanitizer each record is fenced by a poisoned
// header and a released record stays poisoned for the rest of the run, so
// an access past a record's end or after its release is still reported.

#include <cstddef>
#include <cstdint>
#include <vector>

class record_arena {
 public:
  // A zero-filled record of `bytes`, aligned for any type; null when the
  // system has no memory left. Requests too large for a block are passed to
  // std::calloc.
  void* allocate(std::size_t bytes);

  // Releases a record of this arena; a pointer that is not one (null, or
  // memory from std::malloc) is passed to std::free.
  void release(void* record);

  // Whether `pointer` lies in one of the arena's blocks.
  bool owns(const void* pointer) const;

 private:
  void* s_take(std::size_t bytes);
  void s_drop_blocks();

  std::vector<std::uintptr_t> blocks_;  // start addresses, in ascending order
  unsigned char* next_ = nullptr;       // first free byte of the newest block
  unsigned char* end_ = nullptr;        // end of the newest block
  std::size_t live_ = 0;                // records allocated and not yet released
};
