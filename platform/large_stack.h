#pragma once
// Running a piece of work on a thread of its own whose stack is larger than
// the system's default for the program's first thread.

#include <cstddef>
#include <functional>

namespace platform {

// Runs `work` on a new thread with a stack of `bytes` and waits for it. An
// exception that leaves `work` is thrown again here. The stack is address
// space reserved for the thread; only the pages the work touches take
// memory. Gives false, without running `work`, when the system cannot make
// such a thread (too little address space, a limit on threads); errno then
// tells why.
bool run_on_large_stack(std::size_t bytes, const std::function<void()>& work);

}  // namespace platform
