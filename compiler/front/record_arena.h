#pragma once
// An allocator of the compiler's many small records (syntax-tree nodes,
// types, symbols, translated nodes): records are cut one after the other
// from large blocks taken from the system, so a module of many thousand
// lines costs a few hundred allocations and page faults instead of millions
// of allocator calls. A released record's memory is not reused; once every
// record of a block has been released, the block goes back to the system
// (the newest only once a newer one is needed).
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
  std::uintptr_t s_newest() const;  // start of the block records are cut from
  void s_drop_block(std::uintptr_t block);

  std::vector<std::uintptr_t> blocks_;  // start addresses, in ascending order
  unsigned char* next_ = nullptr;       // first free byte of the newest block
  unsigned char* end_ = nullptr;        // end of the newest block
};
