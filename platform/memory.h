#pragma once
// Large blocks of memory taken from the system directly, for allocators of
// many small records that live as long as a compilation; and the end of a
// program whose memory runs out.

#include <cstddef>

namespace platform {

// The size and alignment of the blocks (bytes): the size of a huge page on
// the hosts that have them, so that one block can be one page.
constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// A zero-filled block of kLargeBlockBytes aligned to its size, or null when
// the system has no memory to give. Where the system supports it, the block
// is advised to be backed by huge pages: touching a block's memory for the
// first time then costs one page fault instead of five hundred.
void* map_large_block();

// Gives a block of map_large_block back to the system.
void unmap_large_block(void* block);

// Zero-filled memory of `bytes` for a table that lives as long as the
// program, or null when the system has no address space to give. Only the
// pages touched take memory: a table sized for the worst input costs its
// address space alone.
void* reserve_zeroed(std::size_t bytes);

// Ends the program wherever an allocation of operator new fails: `report`
// says that memory ran out, and the program then ends with status 1 through
// exit(), so the clean-up registry (temp_cleanup.h) removes its temporary
// files and puts every replaced older output back. No exception is thrown:
// where memory is that short, even the std::bad_alloc object may not be
// made, and a throw would end the program in std::terminate. `report` must
// not allocate; it may end the program itself.
void end_program_when_memory_runs_out(void (*report)());

// Calls the handler above (when one is set) for an allocation that failed
// outside operator new (ENOMEM from a C library call), else throws
// std::bad_alloc.
[[noreturn]] void memory_ran_out();

}  // namespace platform
