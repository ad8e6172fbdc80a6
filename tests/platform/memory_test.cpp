// The large-page advice is only a hint: a block keeps what it holds, whatever its size or
// alignment, and stays usable and releasable as before.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvex::platform {
namespace {

std::vector<uint8_t> Pattern(std::size_t bytes) {
  std::vector<uint8_t> block(bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    block[i] = static_cast<uint8_t>(i * 31 + 7);
  return block;
}

TEST(AdviseLargePagesTest, ALargeBlockKeepsItsContents) {
  std::vector<uint8_t> block = Pattern(std::size_t{33} << 20);
  const std::vector<uint8_t> expected = block;
  // Deliberately not page-aligned: only the whole pages inside the block are advised.
  AdviseLargePages(block.data() + 3, block.size() - 5);
  EXPECT_EQ(block, expected);
  block[block.size() / 2] ^= 0xFF;  // still writable
  EXPECT_NE(block, expected);
}

TEST(AdviseLargePagesTest, SmallAndNullBlocksAreLeftAlone) {
  std::vector<uint8_t> block = Pattern(4096);
  const std::vector<uint8_t> expected = block;
  AdviseLargePages(block.data(), block.size());
  AdviseLargePages(block.data(), 0);
  AdviseLargePages(nullptr, std::size_t{64} << 20);
  EXPECT_EQ(block, expected);
}

}  // namespace
}  // namespace korvex::platform
