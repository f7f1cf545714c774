#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Sizes on both sides of a large page, and one of several large pages with
// a ragged tail: each block is aligned, can be written to its last byte,
// and is given back.
TEST(LargeBlocksTest, BlocksOfEverySizeHoldWhatIsWrittenToThem) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, kLargePage - 1, kLargePage,
                                  kLargePage + 1, 3 * kLargePage + 123}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(allocate_large_block(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::memset(block, 0xA5, bytes);
    EXPECT_EQ(block[0], 0xA5);
    EXPECT_EQ(block[bytes - 1], 0xA5);
    free_large_block(block, bytes);
  }
}

// A container that grows from heap blocks into large ones keeps its values.
TEST(LargeBlocksTest, AContainerGrowsAcrossTheLargePageSize) {
  std::vector<std::uint64_t, LargeBlockAllocator<std::uint64_t>> values;
  for (std::uint64_t i = 0; i < 1'000'000; ++i) values.push_back(i * 7);
  for (std::uint64_t i = 0; i < values.size(); i += 99'991) EXPECT_EQ(values[i], i * 7);
  EXPECT_EQ(values.back(), 999'999u * 7);
}

}  // namespace
}  // namespace platform
