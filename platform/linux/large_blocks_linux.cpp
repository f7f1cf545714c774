#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "platform/large_blocks.h"

namespace platform {
namespace {

// The size of a transparent huge page on x86-64; elsewhere the advice below
// merely covers other ranges.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

// A large block is its own mapping that starts on a large page. Only the
// whole large pages within it are advised, so its tail stays in ordinary
// pages and the block is never rounded up in memory. Without transparent huge
// pages the advice is refused, and the block simply has ordinary pages.
void* allocate_large_block(std::size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes);
  if (bytes > SIZE_MAX - kLargePage) throw std::bad_alloc();
  void* mapped = ::mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto address = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t start = (address + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = address + bytes + kLargePage;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t block_end = (start + bytes + page - 1) & ~(page - 1);
  if (start > address) ::munmap(mapped, start - address);
  if (end > block_end) ::munmap(reinterpret_cast<void*>(block_end), end - block_end);
  ::madvise(reinterpret_cast<void*>(start), bytes & ~(kLargePage - 1), MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void free_large_block(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kLargePage) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, bytes);
}

}  // namespace platform
