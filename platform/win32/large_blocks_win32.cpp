#include <new>

#include "platform/large_blocks.h"

namespace platform {

// Windows gives large pages only to a holder of the lock-pages privilege, and
// they can never be paged out; the agent asks for neither, so its blocks have
// ordinary pages from the heap.
void* allocate_large_block(std::size_t bytes) { return ::operator new(bytes); }

void free_large_block(void* block, std::size_t) noexcept { ::operator delete(block); }

}  // namespace platform
