// Soft images: screen-sized XRGB copies of the draw screen and graphs made from them.
#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_test;

class SoftImages : public SoftwareFilterTest {
 protected:
  void SetUp() override {
    // The graphics module and its software screens must be up before soft images start; TearDown
    // goes the other way round.
    SoftwareFilterTest::SetUp();
    ASSERT_EQ(InitializeSoftImageHandle(), 0);
  }
  void TearDown() override {
    TerminateSoftImageHandle();
    SoftwareFilterTest::TearDown();
  }
  // Paints the software screen with a pattern of its position.
  static void PaintScreen(std::uint32_t salt) {
    // Pitch counts bytes, so the row address is worked out on the byte pointer before the cast to
    // 32-bit words.
    MEMIMG& screen = GetSoftwareScreens().Screen;
    for (int y = 0; y < screen.Height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(screen.Pixels + y * screen.Base->Pitch);
      // The salt makes two paintings differ at the same place. With salt 0x123456, pixel (301, 77)
      // is 3108 ^ 0x123456 = 0x123872.
      for (int x = 0; x < screen.Width; ++x) row[x] = (static_cast<std::uint32_t>(x * 7 + y * 13) ^ salt) & 0xFFFFFF;
    }
  }
};

TEST_F(SoftImages, AScreenSizedXrgbImageTakesTheDrawScreen) {
  // SetUp has already started the module, and a second start is refused.
  EXPECT_EQ(InitializeSoftImageHandle(), -1);
  const HandleValue soft = MakeScreenSizeSoftImage();
  ASSERT_GE(soft, 0);
  BaseImage* image = GetSoftImageBaseImage(soft);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width, 640);
  EXPECT_EQ(image->Height, 480);
  EXPECT_EQ(image->Format.PixelBytes, 4);
  EXPECT_EQ(image->Format.AlphaMask, 0u);
  PaintScreen(0x123456);
  ASSERT_EQ(CaptureScreenToSoftImage(soft), 0);
  // The first, last and one inner row and column are sampled, so a wrong pitch or a capture cut
  // short at an edge shows up.
  for (int y : {0, 77, 479}) {
    for (int x : {0, 301, 639}) {
      const std::uint32_t word = *reinterpret_cast<std::uint32_t*>(image->Data + y * image->Pitch + x * 4);
      EXPECT_EQ(word & 0xFFFFFF, (static_cast<std::uint32_t>(x * 7 + y * 13) ^ 0x123456) & 0xFFFFFF);
    }
  }
  // A graph made from it keeps the pixels after the screen changed.
  const HandleValue graph = MakeGraphFromSoftImage(soft);
  ASSERT_GE(graph, 0);
  // Repainting with another salt would show through if the graph still shared pixels with the
  // screen.
  PaintScreen(0);
  const Pixels fromGraph = ReadGraph(graph);
  EXPECT_EQ(fromGraph.At(301, 77) & 0xFFFFFF, (301u * 7 + 77 * 13) ^ 0x123456u);
  // A graph handle is not accepted where a soft image handle is expected.
  EXPECT_EQ(MakeGraphFromSoftImage(graph), -1);
  EXPECT_EQ(ReleaseSoftImage(soft), 0);
  // Once released, the handle is dead: lookup gives null, and capturing into it or releasing it
  // again fails.
  EXPECT_EQ(GetSoftImageBaseImage(soft), nullptr);
  EXPECT_EQ(CaptureScreenToSoftImage(soft), -1);
  EXPECT_EQ(ReleaseSoftImage(soft), -1);
}

TEST_F(SoftImages, TheSizeTestUsesTheScreenSizeOfNow) {
  const HandleValue soft = MakeScreenSizeSoftImage();
  ASSERT_GE(soft, 0);
  PaintScreen(0x55);
  ASSERT_EQ(CaptureScreenToSoftImage(soft), 0);
  BaseImage* image = GetSoftImageBaseImage(soft);
  // The offset of 40 bytes is x 10, so this is pixel (10, 10), painted as 200 ^ 0x55 = 0x9D.
  const std::uint32_t kept = *reinterpret_cast<std::uint32_t*>(image->Data + 10 * image->Pitch + 40);
  // A larger screen than the soft image: refused, nothing changed.
  SetScreenSizeValues(800, 600);
  // The new salt would turn the sampled pixel into 0x62 if the refused capture had copied
  // anything.
  PaintScreen(0xAA);
  EXPECT_EQ(CaptureScreenToSoftImage(soft), -1);
  EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(image->Data + 10 * image->Pitch + 40), kept);
  // A smaller screen fits and is taken from the top-left corner.
  SetScreenSizeValues(320, 240);
  EXPECT_EQ(CaptureScreenToSoftImage(soft), 0);
  EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(image->Data + 10 * image->Pitch + 40) & 0xFFFFFF,
            (10u * 7 + 10 * 13) ^ 0xAAu);
  const HandleValue small = MakeScreenSizeSoftImage();
  // A new soft image takes the screen size at the time it is made and keeps it, so this one is too
  // small once the screen is 640 x 480 again.
  EXPECT_EQ(GetSoftImageBaseImage(small)->Width, 320);
  SetScreenSizeValues(640, 480);
  EXPECT_EQ(CaptureScreenToSoftImage(small), -1);
}

TEST_F(SoftImages, DeletingAllAndAScreenModeChangeLeaveNone) {
  const HandleValue a = MakeScreenSizeSoftImage();
  const HandleValue b = MakeScreenSizeSoftImage();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // One call ends every soft image, and the old handles then look up as null.
  DeleteAllSoftImages();
  EXPECT_EQ(GetSoftImageBaseImage(a), nullptr);
  EXPECT_EQ(GetSoftImageBaseImage(b), nullptr);
  // The graphics module's host deletes them when the screen mode changes.
  int calls = 0;
  static int* counter = nullptr;
  // The callback captures nothing and reaches the local count through this static pointer. It is
  // assigned separately because a static initializer runs only once, while calls has a new address
  // whenever the test is repeated.
  counter = &calls;
  GetGraphicsModuleHost().DeleteAllSoftImages = [] {
    ++*counter;
    return DeleteAllSoftImages();
  };
  // The host reports no window, so the mode change can run in a test that has none.
  GetGraphicsModuleHost().IsWindowCreated = [] { return 0; };
  const HandleValue c = MakeScreenSizeSoftImage();
  ChangeScreenMode(800, 600, 32, 1, 0, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(GetSoftImageBaseImage(c), nullptr);
  // The first shutdown succeeds and a second is refused; until the next start no soft image can be
  // made.
  EXPECT_EQ(TerminateSoftImageHandle(), 0);
  EXPECT_EQ(TerminateSoftImageHandle(), -1);
  EXPECT_EQ(MakeScreenSizeSoftImage(), -1);
  // Started again so that TearDown finds the module running, as after the other tests.
  ASSERT_EQ(InitializeSoftImageHandle(), 0);
}

}  // namespace
