#pragma once
// A pool of zero-filled records of one size for the output-code nodes and
// instruction records, which a module makes by the hundred thousand and the
// optimiser frees and makes again. The records are cut from large blocks
// without the general allocator's header and rounding, and a freed record is
// reused by the next one made. The blocks live as long as the run.
//
// In a build with AddressSanitizer every record comes from the general
// allocator instead, so that an access after a record is freed or past its
// end is still reported.

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/memory.h"

template <std::size_t Size, std::size_t Align>
class record_pool {
  static_assert(Size >= sizeof(void*) && Size % Align == 0, "a freed record holds the link to the next");

 public:
  // A zero-filled record, or null when the system has no memory left.
  void* allocate() {
#if defined(__SANITIZE_ADDRESS__)
    return ::operator new(Size, std::align_val_t{Align}, std::nothrow);
#else
    void* record = free_;
    if (record != nullptr) {
      free_ = *static_cast<void**>(record);
    } else {
      if (next_ == end_) {
        void* block = platform::map_large_block();  // zero-filled
        if (block == nullptr) return nullptr;
        next_ = static_cast<unsigned char*>(block);
        end_ = next_ + platform::kLargeBlockBytes / Size * Size;
      }
      record = next_;
      next_ += Size;
      return record;  // never used: the block's memory is still zero
    }
    return std::memset(record, 0, Size);
#endif
  }

  // Gives a record of allocate() back to the pool (null is ignored).
  void release(void* record) {
    if (record == nullptr) return;
#if defined(__SANITIZE_ADDRESS__)
    ::operator delete(record, std::align_val_t{Align});
#else
    *static_cast<void**>(record) = free_;
    free_ = record;
#endif
  }

 private:
  void* free_ = nullptr;
  unsigned char* next_ = nullptr;
  unsigned char* end_ = nullptr;
};
