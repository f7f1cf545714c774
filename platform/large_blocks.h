// Memory for the large, long-lived blocks of a structure that is read at
// random, such as the website filter's set of blocked domains. Where the
// system offers it without locking memory, a block is backed by large pages,
// so that reads across it seldom miss the processor's cache of address
// translations; the block never holds more memory than was asked for. Blocks
// smaller than a large page come from the ordinary heap. Each system's
// backend implements the two calls.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// A block of at least `bytes` bytes, aligned for any type. Throws
// std::bad_alloc when the system has no memory for it.
void* allocate_large_block(std::size_t bytes);
// Gives back a block from allocate_large_block(bytes), with the same size.
void free_large_block(void* block, std::size_t bytes) noexcept;

// The calls above as a standard allocator, for containers of such blocks.
template <typename T>
struct LargeBlockAllocator {
  using value_type = T;

  LargeBlockAllocator() = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_large_block(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    free_large_block(block, count * sizeof(T));
  }

  template <typename U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform
