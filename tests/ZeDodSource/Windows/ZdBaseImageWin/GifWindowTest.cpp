// A GIF graph on the software path in a real window: loaded through the graph loader (the
// platform loader decodes it), blitted with its transparency and presented, it shows its
// colour map's colours, and the background where its transparent index is.
#include <gtest/gtest.h>

#include <vector>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "tests/support/SoftwareScreenWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tools/wicimages/WicTestImages.h"

namespace {

using namespace ZeDod;

// Builds a GIF in memory, draws it on the back screen and compares what the window holds after the
// present with the palette it was built from. The fixture opens the window first and starts the
// image library only when nobody else has. startedHere_ records that, so TearDown ends only what
// SetUp began, even when SetUp returned early.
class GifWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    zd_test::OpenSoftwareScreenWindow(u"GifWindowTest", 640, 480, 32);
    // A skip or fatal failure inside the helper only returns from the helper, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    if (!IsBaseImageStarted()) {
      ASSERT_EQ(InitializeBaseImage(), 0);
      startedHere_ = true;
    }
  }
  void TearDown() override {
    if (startedHere_) TerminateBaseImage();
    zd_test::CloseSoftwareScreenWindow(u"GifWindowTest");
  }

 private:
  bool startedHere_ = false;
};

TEST_F(GifWindow, AGifGraphShowsItsColoursAndItsTransparentIndex) {
  const int w = 96, h = 64;
  std::vector<zd_tools::GifColour> palette;
  for (int i = 0; i < 8; ++i) {
    palette.push_back({static_cast<std::uint8_t>(40 + i * 30), static_cast<std::uint8_t>(220 - i * 25),
                       static_cast<std::uint8_t>(i * 31)});
  }
  zd_tools::GifFrameSpec frame;
  for (int y = 0; y < h; ++y) {
    // Cells of 12 x 16 pixels step diagonally through the palette: x = 95, y = 63 gives (7 + 3) %
    // 8 = 2, a transparent cell.
    for (int x = 0; x < w; ++x) frame.indices.push_back(static_cast<std::uint8_t>((x / 12 + y / 16) % 8));
  }
  frame.transparentIndex = 2;
  const zd_tools::Bytes gif = zd_tools::MakeGif(w, h, palette, {frame}, false);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  const HandleValue graph = LoadGraphFromMemoryImage(gif.data(), static_cast<int>(gif.size()));
  ASSERT_GE(graph, 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(BlitGraph(100, 50, graph, 1), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  ASSERT_EQ(shown.width, 640);
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int index = frame.indices[static_cast<std::size_t>(y) * w + x];
      const zd_tools::GifColour& c = palette[index];
      // No palette entry is black, so 0 can only be the cleared background; index 0, for example,
      // must show as 0x28DC00.
      const std::uint32_t expected = index == 2 ? 0u : (static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b);
      wrong += shown.At(100 + x, 50 + y) != expected ? 1 : 0;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(shown.At(99, 50), 0u);
  zd_test::SaveShownPng(shown);
  DeleteGraph(graph);
}

}  // namespace
