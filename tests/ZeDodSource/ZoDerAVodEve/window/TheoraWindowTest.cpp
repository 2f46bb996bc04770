// Decoded movie frames seen for real: the decoder's XRGB8 images of tiny.ogv and odd.ogv made
// into graphs and drawn on the software path into a real window; what the X server shows must
// equal the studio-range rule worked on libtheora's own planes of the same frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"
#include "tests/support/SoftwareGraphicsWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace {

using namespace ZeDod;
using namespace zd_theora_test;

// The rule in 1/16384 units, 2 x 2 pixels a chroma sample, as 0x00RRGGBB.
std::uint32_t ShownByRule(const PlanePicture& p, int x, int y) {
  const int yTerm = 19070 * (p.y[y * p.yWidth + x] - 16);
  const int u = p.uv[((y / 2) * p.uvWidth + x / 2) * 2], v = p.uv[((y / 2) * p.uvWidth + x / 2) * 2 + 1];
  const auto channel = [](int value) { return static_cast<std::uint32_t>(std::clamp(value >> 14, 0, 255)); };
  return channel(yTerm + 33062 * (u - 128)) | channel(yTerm + 6406 * (128 - u) + 13320 * (128 - v)) << 8 |
         channel(yTerm + 26148 * (v - 128)) << 16;
}

class TheoraWindow : public TheoraFixture {
 protected:
  void SetUp() override {
    TheoraFixture::SetUp();
    window_.Open(u"TheoraWindowTest", 32);
  }
  void TearDown() override {
    window_.Close();
    TheoraFixture::TearDown();
  }
  zd_test::SoftwareGraphicsWindow window_;
};

TEST_F(TheoraWindow, DecodedFramesShowTheRulesColours) {
  if (zd_test::SoftwareGraphicsWindow::Window() == nullptr) GTEST_SKIP();
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  struct Placed {
    const char* file;
    int frame, x, y;
  } placed[] = {{"tiny.ogv", 0, 16, 16}, {"tiny.ogv", 17, 96, 16}, {"tiny.ogv", 29, 176, 16}, {"odd.ogv", 17, 256, 16}};
  std::vector<PlanePicture> expected;
  for (const Placed& p : placed) {
    const Bytes bytes = FixtureBytes(p.file);
    expected.push_back(DecodeWithLibtheora(bytes).frames[p.frame]);
    OpenedMovie movie(bytes);
    ASSERT_NE(movie.decoder, nullptr) << p.file;
    SeekTheoraFrame(movie.decoder, p.frame);
    const HandleValue graph = MakeGraphFromBaseImage(GetTheoraFrameImage(movie.decoder));
    ASSERT_GE(graph, 0);
    ASSERT_EQ(BlitGraph(p.x, p.y, graph, 0), 0);
    // A four-times copy below, for whoever looks at the screenshot.
    ASSERT_EQ(BlitGraphStretched(p.x * 2 - 16, 100, p.x * 2 - 16 + expected.back().yWidth * 2,
                                 100 + expected.back().yHeight * 2, graph, 0),
              0);
  }
  ASSERT_EQ(PresentScreen(), 0);

  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareGraphicsWindow::Window());
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);
  int wrong = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PlanePicture& picture = expected[i];
    for (int y = 0; y < picture.yHeight; ++y) {
      for (int x = 0; x < picture.yWidth; ++x) {
        const std::uint32_t want = ShownByRule(picture, x, y);
        const std::uint32_t got = shown.At(placed[i].x + x, placed[i].y + y);
        if (got != want && ++wrong < 10) {
          ADD_FAILURE() << placed[i].file << " frame " << placed[i].frame << " pixel " << x << "," << y << " shows "
                        << std::hex << got << " not " << want;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
