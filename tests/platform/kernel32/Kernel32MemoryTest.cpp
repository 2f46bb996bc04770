#include <gtest/gtest.h>

#include <cstring>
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
  ASSERT_EQ(VirtualQuery(block + 10, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, block);
  EXPECT_GE(info.RegionSize, 5000u);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_FALSE(VirtualFree(block + 16, 0, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  EXPECT_EQ(ZdVirtualCommittedBytes(), before);
  EXPECT_EQ(VirtualQuery(block, &info, sizeof info), 0u);
}

TEST(Kernel32VirtualMemory, LimitRefusesCommitsBeyondIt) {
  ZdSetVirtualAllocLimit(ZdVirtualCommittedBytes() + 65536);
  void* small = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, 1 << 20, MEM_COMMIT, PAGE_READWRITE), nullptr);
  ZdSetVirtualAllocLimit(0);
  VirtualFree(small, 0, MEM_RELEASE);
  EXPECT_EQ(VirtualAlloc(nullptr, SIZE_MAX - 10, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

TEST(Kernel32GlobalMemory, SizeShowsSlackAndFreedBlocksAreRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
  ASSERT_NE(block, nullptr);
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
  lstrcpynW(buffer, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buffer), u"abc");
}

}  // namespace
