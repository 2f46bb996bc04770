// The screenshot notice's font calls on the library's font module: a 12-pixel default-face
// font, real widths of its two texts, both texts drawn, the font deleted afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontGraphics.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "engine/core/fkeys/library/LibraryFunctionKeyServices.h"

namespace engine {
namespace {

// At namespace scope because the lambda that hands it to the font module captures nothing.
std::vector<std::uint32_t> pixels;

TEST(LibraryFunctionKeyFonts, TheNoticeTextsAreMeasuredAndDrawnWithTheirOwnFont) {
  LibraryFunctionKeyServices keys;
  EXPECT_EQ(keys.CreateFontByName("", 12, -1, 0, -1, -1, false), -1);  // no font module yet
  ZeDod::UseUtf8CharCode();
  ZeDod::ResetFontGraphics();
  // One 32-bit word per pixel, all zero, so a nonzero colour later means that text was drawn
  // there.
  pixels.assign(320 * 64, 0);
  ZeDod::GetFontGraphics().GetDrawTargetPixels = [](ZeDod::FontPixelTarget* t) {
    *t = {reinterpret_cast<std::uint8_t*>(pixels.data()), 320 * 4, 320, 64, 4};
    return 0;
  };
  ASSERT_EQ(ZeDod::StartFontModule(), 0);
  const int font = keys.CreateFontByName("", 12, -1, 0, -1, -1, false);
  ASSERT_GE(font, 0);
  EXPECT_EQ(ZeDod::GetFontSizeOfHandle(font), 12);
  const int headline = keys.GetStringWidthWithFont("スクリーンショットを保存しました", font);
  const int name = keys.GetStringWidthWithFont("ScreenShot_2026_1212_23_00_00.png", font);
  // A loose lower bound: ten full 12-pixel cells for a headline of 16 characters. The file name's
  // bound is likewise 20 half-width cells for 33 characters, so exact glyph widths do not matter.
  EXPECT_GT(headline, 12 * 10);
  EXPECT_GT(name, 6 * 20);
  keys.DrawStringWithFont(0, 0, "スクリーンショット", 0xFFFFFF, font, 0);
  keys.DrawStringWithFont(0, 32, "ScreenShot.png", 0xFFFFFF, font, 0);
  int top = 0, bottom = 0;
  for (int y = 0; y < 64; ++y) {
    // Rows 0 to 31 belong to the first text and 32 to 63 to the second, matching the heights they
    // were drawn at; the mask ignores the top byte.
    for (int x = 0; x < 320; ++x) (y < 32 ? top : bottom) += (pixels[y * 320 + x] & 0xFFFFFF) != 0;
  }
  EXPECT_GT(top, 50);
  EXPECT_GT(bottom, 30);
  // Deleted while the module still runs, so that the invalid handle is the result of this call and
  // not of the module's end.
  keys.DeleteFontHandle(font);
  EXPECT_EQ(ZeDod::IsFontHandleValid(font), 0);
  ZeDod::EndFontModule();
  ZeDod::ResetFontGraphics();
}

}  // namespace
}  // namespace engine
