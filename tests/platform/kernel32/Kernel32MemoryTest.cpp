#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/kernel32/Kernel32.h"

namespace {

TEST(Kernel32VirtualMemory, CommitQueryAndRelease) {
  const SIZE_T before = ZdVirtualCommittedBytes();
  auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, 5000, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[4999], 0);
  block[4999] = 7;
  MEMORY_BASIC_INFORMATION info{};
  // Any address inside the region finds it, and the answer names the region's base.
  ASSERT_EQ(VirtualQuery(block + 10, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, block);
  EXPECT_GE(info.RegionSize, 5000u);
  EXPECT_EQ(info.State, MEM_COMMIT);
  // Only the base address releases a region. The refused call must leave the block intact, because
  // the next line still has to free it.
  EXPECT_FALSE(VirtualFree(block + 16, 0, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  EXPECT_EQ(ZdVirtualCommittedBytes(), before);
  EXPECT_EQ(VirtualQuery(block, &info, sizeof info), 0u);
}

// The process's mapped size in bytes (first field of statm, in pages), read without allocating
// so that the reading maps nothing of its own.
std::size_t MappedBytes() {
  char text[128] = {};
  const int file = ::open("/proc/self/statm", O_RDONLY);
  if (file < 0) return 0;
  const ssize_t got = ::read(file, text, sizeof text - 1);
  ::close(file);
  if (got <= 0) return 0;
  return std::strtoull(text, nullptr, 10) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Whether the system's smaps line "THPeligible" for the mapping holding `address` says 1.
bool HugePageEligible(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long from = 0, to = 0;
    // A mapping's header line starts with its two hexadecimal addresses joined by a hyphen. The
    // detail lines below it do not parse that way, so `inside` keeps its value until the next
    // header. The end address is exclusive.
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find('-') < 16) {
      inside = at >= from && at < to;
    } else if (inside && line.rfind("THPeligible:", 0) == 0) {
      return line.find('1') != std::string::npos;
    }
  }
  // Also reached when the file cannot be read or the mapping has no THPeligible line.
  return false;
}

bool SystemOffersHugePages() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(enabled, text);
  // The kernel puts the active mode in brackets, as in "always [madvise] never". A missing file
  // leaves the text empty and counts as no huge pages.
  return !text.empty() && text.find("[never]") == std::string::npos;
}

// Regions of 8 MB or more sit on a 2 MB boundary and may take huge pages; every region maps
// exactly its pages (nothing of the placement's slack is left mapped) and is zeroed.
TEST(Kernel32VirtualMemory, LargeRegionsSitOnHugePageBoundaries) {
  constexpr SIZE_T kMb = 1 << 20;
  const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  const bool hugePages = SystemOffersHugePages();
  // The region table's first node is made outside the counts.
  VirtualFree(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), 0, MEM_RELEASE);
  // The sizes lie on both sides of the 8 MB threshold. With 4096-byte pages, 8 MB less one byte
  // rounds up to 8 MB and so counts as large, and the last size is no multiple of 2 MB.
  for (const SIZE_T size : {SIZE_T{5000}, 2 * kMb, 4 * kMb + 5000, 8 * kMb - 1, 8 * kMb, 32 * kMb + 2 * kMb + 4096}) {
    SCOPED_TRACE(size);
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, or 8192
    // bytes.
    const SIZE_T rounded = (size + page - 1) / page * page;
    const std::size_t before = MappedBytes();
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    // Read before any check runs, because the checks may map memory of their own and spoil the
    // exact difference.
    const std::size_t during = MappedBytes();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(during - before, rounded);
    const bool large = rounded >= 8 * kMb;
    if (large) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2 * kMb), 0u);
      if (hugePages) {
        EXPECT_TRUE(HugePageEligible(block));
      }
    }
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[size - 1], 0);
    block[size - 1] = 9;
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(block + size - 1, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.AllocationBase, block);
    // What the checks above mapped for themselves stays; the region goes whole.
    const std::size_t checks = MappedBytes() - during;
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_EQ(MappedBytes(), before + checks);
  }
}

TEST(Kernel32VirtualMemory, LimitRefusesCommitsBeyondIt) {
  // The limit covers the total committed, so it is set from the current count. That leaves 65536
  // bytes: 4096 fit and 1 MB does not.
  ZdSetVirtualAllocLimit(ZdVirtualCommittedBytes() + 65536);
  void* small = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, 1 << 20, MEM_COMMIT, PAGE_READWRITE), nullptr);
  ZdSetVirtualAllocLimit(0);
  VirtualFree(small, 0, MEM_RELEASE);
  // Even without a limit this must fail: rounding such a size up to whole pages would wrap past
  // zero to a tiny one.
  EXPECT_EQ(VirtualAlloc(nullptr, SIZE_MAX - 10, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

TEST(Kernel32GlobalMemory, SizeShowsSlackAndFreedBlocksAreRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
  ASSERT_NE(block, nullptr);
  // The size reported is the rounded one, 16 for the 10 bytes asked for.
  EXPECT_EQ(GlobalSize(block), 16u);
  auto* data = static_cast<char*>(GlobalLock(block));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[9], 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLock(block), nullptr);
}

TEST(Kernel32MulDivTable, RoundsAndRefuses) {
  // Halves round away from zero: 30 / 4 is 7.5 and gives 8, and -7.5 gives -8. A zero denominator
  // and a result too large for 32 bits both give -1.
  struct Case {
    int number, numerator, denominator, expected;
  } cases[] = {{10, 3, 4, 8}, {-10, 3, 4, -8}, {5, 1, 2, 3}, {7, 0, 3, 0}, {1, 1, 0, -1}, {0x7FFFFFFF, 4, 1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected) << c.number << "*" << c.numerator;
  }
}

TEST(Kernel32SystemInfo, ReportsProcessorsAndPages) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_GE(info.dwPageSize, 4096u);
}

TEST(Kernel32ProcessEnd, HookSeesTheExitCode) {
  struct Exited {
    UINT code;
  };
  // The exception carries control out of ExitProcess, so the test process lives on to look at the
  // code.
  ZdSetExitProcessHook([](UINT code) { throw Exited{code}; });
  try {
    ExitProcess(static_cast<UINT>(-1));
    FAIL() << "ExitProcess returned";
  } catch (const Exited& exited) {
    EXPECT_EQ(exited.code, 0xFFFFFFFFu);
  }
  ZdSetExitProcessHook({});
}

TEST(Kernel32DebugOutput, CaptureReceivesBothForms) {
  std::string seen;
  ZdSetDebugOutputCapture([&](std::string_view text) { seen += text; });
  OutputDebugStringA("abc ");
  OutputDebugStringW(u"ログ\n");
  OutputDebugStringW(nullptr);
  // The capture refers to the local `seen`, so it is removed before that string goes out of scope.
  ZdSetDebugOutputCapture({});
  OutputDebugStringA("not seen");
  EXPECT_EQ(seen, "abc ログ\n");
}

TEST(Kernel32Strings, OrdinalCompareAndBoundedCopy) {
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_LT(lstrcmpW(u"abc", u"abd"), 0);
  EXPECT_GT(lstrcmpA("b", "a"), 0);
  EXPECT_EQ(lstrcmpW(u"", nullptr), 0);
  WCHAR buffer[4];
  // The count of 4 includes the terminator, which leaves room for three characters.
  lstrcpynW(buffer, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buffer), u"abc");
}

}  // namespace
