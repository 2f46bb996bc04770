// Fonts created on the loader threads: the handle comes back at once and counts as loading
// while the creation is queued; the queries wait for it; a font that cannot be made is gone
// when its creation ends.
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "tests/ZeDodSource/ZdFont/FontTestSupport.h"

namespace ZeDod {
namespace {

class FontAsyncTest : public FontModuleTest {
 protected:
  void SetUp() override {
    FontModuleTest::SetUp();
    ASSERT_EQ(PrepareASyncLoader(), 0);  // no loader threads yet: creations stay queued
    ASSERT_EQ(StartFontModule(), 0);
  }
  void TearDown() override {
    SetASyncLoadEnabled(0);
    HaltASyncLoadThreads();
    DisposeASyncLoader();
    FontModuleTest::TearDown();
  }
};

TEST_F(FontAsyncTest, QueuedFontsAreWaitedForByEveryQuery) {
  const std::vector<std::uint8_t> image = MakeFontImage(1, {{'A', 8, 2, 1, 0, 4, 10, {0xFF, 0x81}}}, 0, 20, 22, 20);
  const std::vector<std::uint8_t> bad = {'F', 'N', 'T', 'X', 0, 0};
  SetASyncLoadEnabled(1);
  const int fromImage = CreateFontHandleFromImage(nullptr, image.data(), static_cast<int>(image.size()), 0, -1, 1);
  const int byName = CreateFontWithCurrentSettings(u"MS Gothic", 24, 6, 0, -1, 0);
  const int refused = CreateFontHandleFromImage(nullptr, bad.data(), static_cast<int>(bad.size()), 0, -1, 1);
  SetASyncLoadEnabled(0);
  ASSERT_GE(fromImage, 0);
  ASSERT_GE(byName, 0);
  ASSERT_GE(refused, 0);  // refused only when its creation runs
  EXPECT_EQ(IsHandleLoading(fromImage), 1);
  EXPECT_EQ(IsHandleLoading(byName), 1);
  EXPECT_EQ(CountQueuedASyncLoads(), 3);
  // With loader threads running, each query waits for its font (or runs it at once).
  LaunchASyncLoadThreads(2);
  EXPECT_EQ(GetFontSizeOfHandle(fromImage), 20);
  EXPECT_EQ(IsHandleLoading(fromImage), 0);
  EXPECT_EQ(GetFontSizeOfHandle(byName), 24);
  EXPECT_EQ(GetWideStringWidth(u"AAA", -1, fromImage), 30);
  EXPECT_EQ(IsFontHandleValid(refused) == 0 || GetFontSizeOfHandle(refused) == -1, true);
  for (int i = 0; i < 1000 && IsFontHandleValid(refused) != 0; ++i) WaitHandleLoad(refused);
  EXPECT_EQ(IsFontHandleValid(refused), 0);
  EXPECT_EQ(DeleteFontHandle(fromImage), 0);
  EXPECT_EQ(DeleteFontHandle(byName), 0);
}

}  // namespace
}  // namespace ZeDod
