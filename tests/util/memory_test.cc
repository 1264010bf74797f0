/*
 * Checks that the allocator remembers block sizes, keeps contents when resizing, and reports
 * failures without losing the old block. Injected failures make the out-of-memory path repeatable.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/util.h"

namespace {

TEST(RamAlloc, SizesContentsAndZeroing) {
  auto* block = static_cast<unsigned char*>(ramAllocZ(10));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ramSize(block), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0);
  std::memset(block, 7, 10);
  void* moved = block;
  // Resizing may move the block and updates the pointer passed in; the old address must not be
  // used afterwards.
  ASSERT_EQ(ramResizeZ(&moved, 4000), 0);
  block = static_cast<unsigned char*>(moved);
  EXPECT_EQ(ramSize(block), 4000u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 7) << i;     // kept
  for (int i = 10; i < 4000; ++i) ASSERT_EQ(block[i], 0) << i;  // added bytes are zero
  ASSERT_EQ(ramResize(&moved, 3), 0);
  EXPECT_EQ(ramSize(moved), 3u);
  EXPECT_EQ(static_cast<unsigned char*>(moved)[2], 7);
  ramFree(moved);

  void* fresh = nullptr;
  ASSERT_EQ(ramResize(&fresh, 16), 0);  // null grows into a new block
  EXPECT_EQ(ramSize(fresh), 16u);
  ramFree(fresh);
  ramFree(nullptr);
  EXPECT_EQ(ramSize(nullptr), 0u);

  char* copy = ramAllocStr("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  // Four characters and the terminator.
  EXPECT_EQ(ramSize(copy), 5u);
  ramFree(copy);
  EXPECT_EQ(ramAllocStr(nullptr), nullptr);
  EXPECT_EQ(ramAlloc(SIZE_MAX), nullptr);
}

TEST(RamAlloc, InjectedFailureLeavesTheBlockAsItWas) {
  // Counts allocations from here: the first succeeds and the second fails.
  ramFailAfter(2);
  void* first = ramAlloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(ramAlloc(8), nullptr);  // the second allocation fails
  void* third = ramAlloc(8);
  EXPECT_NE(third, nullptr);  // and only that one
  // Eight bytes take in the terminator, so the block can be compared as a string later.
  std::memcpy(first, "1234567", 8);
  // Growing a block counts as an allocation, so this resize fails. The caller still owns the old
  // block and must free it.
  ramFailAfter(1);
  void* block = first;
  EXPECT_EQ(ramResize(&block, 100), 1);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kOutOfMemoryNumber);
  EXPECT_EQ(block, first);
  EXPECT_STREQ(static_cast<char*>(block), "1234567");
  EXPECT_EQ(ramSize(block), 8u);
  mdsGetPerThreadData(0)->clearAll();
  ramFree(first);
  ramFree(third);
}

}  // namespace
