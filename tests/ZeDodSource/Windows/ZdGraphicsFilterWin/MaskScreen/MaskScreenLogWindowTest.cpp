// The on-screen log, which only a device check lets open, drawn by the present on both devices:
// three lines in two colour pairs land in the top rows from the left edge in their colours,
// and the draw settings the present changes for it are back afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen/MaskScreenRun.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace {

using namespace ZeDod;
using namespace mask_run;

class MaskScreenLogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

TEST_F(MaskScreenLogWindow, ThreeLinesInTwoColourPairsAreDrawnAtThePresentOnBothDevices) {
  for (Api api : {Api::Direct3D11, Api::Direct3D9}) {
    SCOPED_TRACE(Name(api));
    ASSERT_EQ(StartLibrary(api), 0);
    ASSERT_EQ(OpenScreenLog(), 0);
    // Red, green, red; the edge colour plays no part for a plain font.
    ASSERT_EQ(SetScreenLogLine(0, u"MASK LOG ONE", 0xFF0000, 0), 0);
    ASSERT_EQ(SetScreenLogLine(1, u"MASK LOG TWO", 0x00FF00, 0), 0);
    ASSERT_EQ(SetScreenLogLine(2, u"MASK LOG THREE", 0xFF0000, 0), 0);
    EXPECT_EQ(SetScreenLogLine(80, u"X", 0xFF0000, 0), -1);
    ASSERT_EQ(SetScreenLogEnabled(1), 0);
    EXPECT_EQ(IsScreenLogEnabled(), 1);

    ASSERT_EQ(SetDrawTarget(-2), 0);
    DrawBoxShape(0, 0, 640, 480, MakeScreenColor(0, 0, 0), 1);
    // The game's own settings, which the log must not take and must leave as they were.
    ASSERT_EQ(SetDrawClipRect(200, 200, 400, 300), 0);
    ASSERT_EQ(SetBlendModeState(1, 128), 0);
    ASSERT_EQ(SetBrightnessRGB(10, 20, 30), 0);
    const zd_test::WindowPixels shown = PresentAndRead();
    ASSERT_EQ(shown.width, 640);
    zd_test::SaveShownPng(shown);

    int inkRows[3] = {0, 0, 0}, wrongColour = 0, inkBelow = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t p = shown.At(x, y);
        if (p == 0) continue;
        if (y >= 48) {
          ++inkBelow;
          continue;
        }
        const int line = y / 16;
        ++inkRows[line];
        // Line 1 is green, lines 0 and 2 red: any other channel lit is a wrong colour.
        const std::uint32_t other = line == 1 ? (p & 0xFF00FF) : (p & 0x00FFFF);
        if (other != 0) ++wrongColour;
      }
    for (int line = 0; line < 3; ++line) EXPECT_GT(inkRows[line], 40) << line;
    EXPECT_EQ(wrongColour, 0);
    EXPECT_EQ(inkBelow, 0);
    // The ink starts near the left edge: the first line's leftmost ink within its first glyph.
    int leftmost = 640;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 640; ++x)
        if (shown.At(x, y) != 0) leftmost = std::min(leftmost, x);
    EXPECT_LT(leftmost, 16);

    int left = 0, top = 0, right = 0, bottom = 0, mode = 0, param = 0, r = 0, g = 0, b = 0;
    GetDrawArea(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 200);
    EXPECT_EQ(top, 200);
    EXPECT_EQ(right, 400);
    EXPECT_EQ(bottom, 300);
    GetBlendModeState(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 128);
    GetBrightnessRGB(&r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    ASSERT_EQ(SetScreenLogEnabled(0), 0);
    EndLibrary();
    EXPECT_EQ(IsScreenLogOpen(), 0);
  }
}

}  // namespace
