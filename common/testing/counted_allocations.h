// Counts the program's heap allocations through replacements of the global
// operator new. Replacements may not be inline, so this header is included
// by exactly one source file of each program that counts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace common::testing {

// Allocations made through operator new since the program started.
inline std::atomic<std::size_t> counted_allocations{0};

}  // namespace common::testing

// Kept out of line so the compiler does not pair the inlined malloc and free
// of these replacements with the new and delete expressions that call them.
[[gnu::noinline]] void* operator new(std::size_t size) {
  common::testing::counted_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
