#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/large_blocks.h"

namespace platform {
namespace {

struct Mapping {
  std::uintptr_t end = 0;
  bool advised = false;  // VmFlags holds "hg": MADV_HUGEPAGE
};

// The mapping of /proc/self/smaps that starts at `start`, if any.
std::optional<Mapping> mapping_at(std::uintptr_t start) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::optional<Mapping> found;
  while (std::getline(smaps, line)) {
    unsigned long low = 0;
    unsigned long high = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2) {
      if (found) return found;
      if (low == start) found = Mapping{high, false};
    } else if (found && line.starts_with("VmFlags:")) {
      std::istringstream flags(line.substr(8));
      for (std::string flag; flags >> flag;) found->advised |= flag == "hg";
    }
  }
  return found;
}

// A block of three large pages and a ragged tail starts on a large page, and
// exactly its whole large pages are advised for huge pages.
TEST(LargeBlocksLinuxTest, ABlockStartsOnALargePageAndOnlyItsWholeLargePagesAreAdvised) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  }
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const std::size_t bytes = 3 * kLargePage + 123;
  void* block = allocate_large_block(bytes);
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  EXPECT_EQ(start % kLargePage, 0u);
  const std::optional<Mapping> advised = mapping_at(start);
  ASSERT_TRUE(advised.has_value());
  EXPECT_TRUE(advised->advised);
  EXPECT_EQ(advised->end, start + 3 * kLargePage);
  const std::optional<Mapping> tail = mapping_at(start + 3 * kLargePage);
  if (tail) {
    EXPECT_FALSE(tail->advised);
  }
  free_large_block(block, bytes);
  EXPECT_FALSE(mapping_at(start).has_value()) << "the block was unmapped";
}

}  // namespace
}  // namespace platform
