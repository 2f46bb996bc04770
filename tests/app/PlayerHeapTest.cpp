// The start's backing of the library heap ahead of use: the free memory the large heap carves
// next becomes resident without a byte of it changing, and a stopped population leaves it be.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "app/PlayerHeap.h"

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

// How many of the pages of [from, from + size) the system holds in memory.
std::size_t ResidentPages(std::uintptr_t from, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(from), size, resident.data()) != 0) return SIZE_MAX;
  std::size_t count = 0;
  for (const unsigned char r : resident) count += r & 1u;
  return count;
}

TEST(PlayerHeap, TheLibraryHeapsNextFreeMemoryIsBackedAheadUnlessStopped) {
  ZeDod::InitializeMemory();
  // A block past the heap's growth step gets a page block of its own with the growth step
  // behind it: a free block nothing has written yet but its tag.
  constexpr std::size_t kBig = std::size_t{40} << 20;
  auto* big = static_cast<std::uint8_t*>(ZeDod::TaggedMalloc(kBig, __FILE__, __LINE__));
  ASSERT_NE(big, nullptr);
  ZeDod::FreeMemoryRange ranges[8]{};
  const int count = ZeDod::LargeHeapNextFreeRanges(std::size_t{1} << 40, ranges, 8);
  // That block among the ranges (larger free blocks kept from earlier cases come first), and
  // the bytes that reach a whole large page inside it, past the one its tag lies in.
  std::size_t before = 0;
  int tail = -1;
  for (int i = 0; i < count && tail < 0; ++i) {
    const auto at = reinterpret_cast<std::uintptr_t>(ranges[i].address);
    if (at >= reinterpret_cast<std::uintptr_t>(big + kBig) && at < reinterpret_cast<std::uintptr_t>(big + kBig) + 4096)
      tail = i;
    else
      before += ranges[i].size;
  }
  ASSERT_GE(tail, 0);
  const auto start = reinterpret_cast<std::uintptr_t>(ranges[tail].address);
  const std::uintptr_t window = ((start + kLargePage - 1) & ~(kLargePage - 1)) + kLargePage;
  ASSERT_LE(window + kLargePage, start + ranges[tail].size);
  const std::size_t bytes = before + (window + kLargePage - start);
  const std::size_t pages = kLargePage / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_EQ(ResidentPages(window, kLargePage), 0u);

  std::atomic<bool> stop{true};
  PopulateLibraryHeapAhead(bytes, stop);
  EXPECT_EQ(ResidentPages(window, kLargePage), 0u);

  stop = false;
  PopulateLibraryHeapAhead(bytes, stop);
  EXPECT_EQ(ResidentPages(window, kLargePage), pages);
  const auto* bytesThere = reinterpret_cast<const std::uint8_t*>(window);
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < kLargePage; ++i) nonZero += bytesThere[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  ZeDod::TaggedFree(big);
  EXPECT_EQ(ZeDod::MemoryErrorCheck(), 0);
}

}  // namespace
