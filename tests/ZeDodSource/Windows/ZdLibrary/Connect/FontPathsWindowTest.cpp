// Blended, scaled and turned text on the software path, seen in the real window: the default
// font's string drawn plainly gives its glyph pixels; the same string drawn with alpha 128,
// stretched and turned must show exactly what the naive blit model makes of those pixels
// (a font screen of the transparent colour with the glyphs on it, blitted at the point,
// stretched as a whole screen, or turned as the string's view).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/ZdFont/FontRecord.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "platform/fonts/Fonts.h"
#include "platform/gdi/Gdi.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitReference.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

using namespace ZeDod;

namespace {

class FontPathsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    zd_test::JoinLibraryWindowed("/tmp/zd-font-paths-window-test-" + std::to_string(::getpid()));
  }
  void TearDown() override { ResetLibraryParts(); }
};

// A 32-bit image of the given size filled with one raw value, its colour key `key`.
struct Image32 {
  Image32(int width, int height, std::uint32_t fill, std::uint32_t key) {
    CreateMemImg(&image, width, height, MemImgColorXrgb8);
    FillMemImgRect(&image, nullptr, fill);
    image.Base->ColorKeyInUse = 1;
    image.Base->ColorKey = key;
  }
  ~Image32() { ReleaseMemImg(&image); }
  std::uint32_t& At(int x, int y) {
    return reinterpret_cast<std::uint32_t*>(image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch)[x];
  }
  MEMIMG image{};
};

// The blit model of a w x h string on the font screen `screen` (screen-sized), as the
// memory-image paths draw it: at `point` with alpha 128 (clipped to the string), and the whole
// screen stretched from `stretched` by the scales (clipped to the string's scaled box plus 3),
// each under the renderer state the paths set. Leaves the draw bright white and no blend.
void ModelPointAndStretched(Image32& expected, Image32& screen, int w, int h, std::array<int, 2> point,
                            std::array<int, 2> stretched, double scaleX, double scaleY) {
  SetMemImgDrawBright(0xFFFFFF);
  SetMemImgBlendMode(1, 128);
  const int pointClip[4] = {point[0], point[1], point[0] + w, point[1] + h};
  SetMemImgDrawArea(pointClip);
  const softblit_ref::Images images{&expected.image, &screen.image, nullptr};
  const softblit_ref::Inputs inputs = softblit_ref::InputsFor(&screen.image, nullptr, true, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) softblit_ref::DrawFrom(inputs, images, x, y, point[0] + x, point[1] + y);
  SetMemImgBlendMode(0, 0);
  const int x = stretched[0], y = stretched[1];
  const int stretchClip[4] = {x, y, x + static_cast<int>(w * scaleX) + 3, y + static_cast<int>(h * scaleY) + 3};
  SetMemImgDrawArea(stretchClip);
  const int stretchRect[4] = {x, y, x + static_cast<int>(640 * scaleX) + 3, y + static_cast<int>(480 * scaleY) + 3};
  softblit_ref::Stretched(images, stretchRect, true);
}

// The library's heap goes with its shut-down, so the images are made and dropped inside.
void CheckBlendedScaledAndTurnedText();

TEST_F(FontPathsWindow, BlendedScaledAndTurnedTextShowsTheBlitModelOfThePlainGlyphs) {
  ASSERT_EQ(LibraryStartUp(), 0);
  CheckBlendedScaledAndTurnedText();
  // The stored screen settings outlive the library: back to the default 16 bits.
  EXPECT_EQ(SetScreenSizeAndDepth(640, 480, 16, 0), 0);
  EXPECT_EQ(LibraryShutDown(), 0);
}

void CheckBlendedScaledAndTurnedText() {
  ASSERT_EQ(SetScreenSizeAndDepth(640, 480, 32, 0), 0);
  ASSERT_EQ(IsSoftwareRendering(), 1);
  const int font = GetDefaultFontHandle();
  ASSERT_GE(font, 0);
  const char16_t* wide = u"あいうABC";
  char text[64] = {};
  ASSERT_GT(ConvertStringCharCode(wide, -1, GetWideCharCode(), text, sizeof text, GetFontCharCode(font)), 0);
  int w = 0, h = 0;
  ASSERT_EQ(GetWideStringSize(reinterpret_cast<const WCHAR*>(wide), -1, font, &w, &h), 0);
  ASSERT_GT(w, 40);
  ASSERT_GT(h, 10);

  // The plain string's pixels, as the window shows them.
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawWideStringWithFont(0, 0, reinterpret_cast<const WCHAR*>(wide), -1, 0xFFFFFF, font, 0), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels plain = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  ASSERT_EQ(plain.width, 640);
  int inked = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) inked += plain.At(x, y) == 0xFFFFFFu;
  }
  ASSERT_GT(inked, 50);

  // The font screen as the model sees it: the transparent colour (1, the first value that is
  // neither the text colour nor edge colour 0) with the glyphs in white, full alpha byte.
  constexpr std::uint32_t key = 1;
  Image32 screen(640, 480, key, key);
  Image32 view(w, h, key, key);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (plain.At(x, y) != 0xFFFFFFu) continue;
      screen.At(x, y) = 0xFFFFFFFFu;
      view.At(x, y) = 0xFFFFFFFFu;
    }
  }

  // The three drawings in one frame, on black.
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(SetBlendModeState(1, 128), 0);
  ASSERT_EQ(DrawStringWithFont(20, 40, text, 0xFFFFFF, font, 0), 0);
  ASSERT_EQ(SetBlendModeState(0, 0), 0);
  ASSERT_EQ(DrawExtendedStringWithFont(20.0f, 100.0f, 2.0, 1.5, text, 0xFFFFFF, font, 0), 0);
  const double angle = 0.5;
  ASSERT_EQ(DrawRotatedStringWithFont(400, 300, w / 2.0, h / 2.0, 1.0, 1.0, angle, 0, text, 0xFFFFFF, font, 0), 0);
  // The turned string's view of the font screen is gone again: only the screen uses its pixels.
  EXPECT_EQ(GetSoftwareScreens().GlyphWork[0].Base->UseCount, 1);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  zd_test::SaveShownPng(shown);

  // The model, under the same renderer state the paths set for each blit.
  Image32 expected(640, 480, 0, 0);
  int savedArea[4];
  std::copy(MemImgDrawArea, MemImgDrawArea + 4, savedArea);
  const std::uint32_t savedBright = MemImgDrawBright;
  ModelPointAndStretched(expected, screen, w, h, {20, 40}, {20, 100}, 2.0, 1.5);
  SetMemImgDrawArea(savedArea);
  softblit_ref::Images turned{&expected.image, &view.image, nullptr};
  // The turned string's whole-pixel centre point (w / 2, h / 2 rounded down), the one the blit
  // turns about, is placed where it lies from the asked centre (w / 2.0, h / 2.0) turned about
  // (400, 300): half a pixel aside on an odd side, cut to the whole pixel toward zero.
  const double dx = w / 2 - w / 2.0, dy = h / 2 - h / 2.0;
  const int turnedX = static_cast<int>(400 + std::cos(angle) * dx - std::sin(angle) * dy);
  const int turnedY = static_cast<int>(300 + std::sin(angle) * dx + std::cos(angle) * dy);
  softblit_ref::Rotated(turned, turnedX, turnedY, static_cast<float>(angle), 1.0f, 1.0f);
  SetMemImgDrawArea(savedArea);
  SetMemImgDrawBright(savedBright);

  int differing = 0, lit = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t want = expected.At(x, y) & 0xFFFFFF;
      lit += want != 0;
      if (shown.At(x, y) != want && ++differing <= 5) {
        ADD_FAILURE() << "(" << x << ", " << y << ") shows " << std::hex << shown.At(x, y) << ", model " << want;
      }
    }
  }
  EXPECT_EQ(differing, 0);
  // Each drawing put ink where the model put it: half-white, stretched and turned glyphs.
  EXPECT_GT(lit, 3 * inked);
  EXPECT_EQ(expected.At(20, 40) & 0xFFFFFF, shown.At(20, 40));
}

// An image glyph (a 16 x 16 red graph registered for "★") in "A★B": drawn with alpha 128 and
// with scale 2 it goes through the font screen with the glyphs, so the window shows the blit
// model of the whole plain string, image included; nothing lands at the screen's top-left.
void CheckImageGlyphThroughTheFontScreen() {
  ASSERT_EQ(SetScreenSizeAndDepth(640, 480, 32, 0), 0);
  const int font = GetDefaultFontHandle();
  ASSERT_GE(font, 0);
  const std::vector<std::uint8_t> red = zd_test::EncodeRgbPng(16, 16, [] {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {255, 0, 0});
    return rgb;
  }());
  const int graph = LoadGraphFromMemoryImage(red.data(), static_cast<int>(red.size()));
  ASSERT_GE(graph, 0);
  char star[16] = {}, text[64] = {};
  ASSERT_GT(ConvertStringCharCode(u"★", -1, GetWideCharCode(), star, sizeof star, GetFontCharCode(font)), 0);
  ASSERT_GT(ConvertStringCharCode(u"A★B", -1, GetWideCharCode(), text, sizeof text, GetFontCharCode(font)), 0);
  ASSERT_EQ(AddGlyphImageToFontChar(font, star, graph), 0);
  int w = 0, h = 0;
  ASSERT_EQ(GetWideStringSize(reinterpret_cast<const WCHAR*>(u"A★B"), -1, font, &w, &h), 0);

  // The plain string: straight into the draw target, the image by the point blit.
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawStringWithFont(0, 0, text, 0xFFFFFF, font, 0), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels plain = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  ASSERT_EQ(plain.width, 640);
  int redShown = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) redShown += plain.At(x, y) == 0xFF0000u;
  ASSERT_GT(redShown, 16 * 8);

  // The font screen as the model sees it: the transparent colour with the plain string on it.
  constexpr std::uint32_t key = 1;
  Image32 screen(640, 480, key, key);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (plain.At(x, y) != 0) screen.At(x, y) = 0xFF000000u | plain.At(x, y);

  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(SetBlendModeState(1, 128), 0);
  ASSERT_EQ(DrawStringWithFont(100, 100, text, 0xFFFFFF, font, 0), 0);
  ASSERT_EQ(SetBlendModeState(0, 0), 0);
  ASSERT_EQ(DrawExtendedStringWithFont(100.0f, 200.0f, 2.0, 2.0, text, 0xFFFFFF, font, 0), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  zd_test::SaveShownPng(shown);

  Image32 expected(640, 480, 0, 0);
  int savedArea[4];
  std::copy(MemImgDrawArea, MemImgDrawArea + 4, savedArea);
  const std::uint32_t savedBright = MemImgDrawBright;
  ModelPointAndStretched(expected, screen, w, h, {100, 100}, {100, 200}, 2.0, 2.0);
  SetMemImgDrawArea(savedArea);
  SetMemImgDrawBright(savedBright);

  int differing = 0, halfRed = 0, doubledRed = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t want = expected.At(x, y) & 0xFFFFFF;
      if (shown.At(x, y) != want && ++differing <= 5)
        ADD_FAILURE() << "(" << x << ", " << y << ") shows " << std::hex << shown.At(x, y) << ", model " << want;
      const std::uint32_t p = shown.At(x, y);
      halfRed += y < 200 && (p & 0xFFFF) == 0 && (p >> 16) >= 126 && (p >> 16) <= 129;
      doubledRed += y >= 200 && shown.At(x, y) == 0xFF0000u;
    }
  EXPECT_EQ(differing, 0);
  // The square at half alpha between A and B, and twice its size (the stretch to twice the
  // screen plus 3 pixels repeats a few more columns and rows).
  EXPECT_EQ(halfRed, redShown);
  EXPECT_GE(doubledRed, 4 * redShown);
  EXPECT_LE(doubledRed, 4 * redShown * 11 / 10);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(shown.At(x, y), 0u) << x << ", " << y;
  DeleteGraph(graph);
}

TEST_F(FontPathsWindow, ImageGlyphsTakeTheStringsBlendAndScale) {
  ASSERT_EQ(LibraryStartUp(), 0);
  CheckImageGlyphThroughTheFontScreen();
  EXPECT_EQ(SetScreenSizeAndDepth(640, 480, 16, 0), 0);
  EXPECT_EQ(LibraryShutDown(), 0);
}

// The face file behind a font's stand-in object, sized as the stand-in sized it: GDI's rule
// for a requested cell height (the em scaled so that the OS/2 Windows ascent and descent
// fill it), with the ascent that rule gives.
struct StandInFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int ascent = 0;
  ~StandInFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// `oversampling`: the factor by which the stand-in's object is larger than the font (the
// antialiased types draw their glyphs that much larger and count them down).
void OpenStandInFace(FontHandleRecord* font, StandInFace* out, int oversampling = 1) {
  ASSERT_NE(font->PlatformData, nullptr);
  const std::string file = zd_fonts::FontFilePath(font->PlatformData->Font);
  ASSERT_FALSE(file.empty());
  LOGFONTW requested{};
  ASSERT_GT(GetObjectW(font->PlatformData->Font, sizeof requested, &requested), 0);
  ASSERT_EQ(FT_Init_FreeType(&out->library), 0);
  ASSERT_EQ(FT_New_Face(out->library, file.c_str(), 0, &out->face), 0);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(out->face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const double cell = os2->usWinAscent + os2->usWinDescent;
  const double units = out->face->units_per_EM;
  const double ppem =
      (requested.lfHeight > 0 ? requested.lfHeight * units / cell : -requested.lfHeight) / oversampling;
  out->ascent = static_cast<int>(std::lround(os2->usWinAscent * ppem / units));
  ASSERT_EQ(FT_Set_Char_Size(out->face, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72), 0);
}

// The plain string seen in the window equals FreeType's own one-bit glyphs of the face and
// size the font stand-in chose, each at its advance (rounded to whole pixels) and hung from
// the ascent, the line raised by half the height adjustment.
void CheckPlainTextAgainstFreeType() {
  ASSERT_EQ(SetScreenSizeAndDepth(640, 480, 32, 0), 0);
  const int handle = GetDefaultFontHandle();
  FontHandleRecord* font = GetFontRecord(handle);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->FontType, 0u);
  ASSERT_NE(font->PlatformData, nullptr);

  StandInFace stand;
  ASSERT_NO_FATAL_FAILURE(OpenStandInFace(font, &stand));
  FT_Face face = stand.face;
  const int ascent = stand.ascent;

  const int x0 = 30, y0 = 50;
  std::vector<std::uint8_t> want(640 * 480, 0);
  const int top = y0 - font->Metrics.HeightAdjust / 2;
  int pen = x0;
  for (char16_t c : std::u16string(u"あいうABC")) {
    ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned y = 0; y < b.rows; ++y) {
      for (unsigned x = 0; x < b.width; ++x) {
        if (((b.buffer[y * b.pitch + x / 8] >> (7 - x % 8)) & 1) == 0) continue;
        const int px = pen + face->glyph->bitmap_left + static_cast<int>(x);
        const int py = top + ascent - face->glyph->bitmap_top + static_cast<int>(y);
        if (px >= 0 && px < 640 && py >= 0 && py < 480) want[py * 640 + px] = 1;
      }
    }
    pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
  }

  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawWideStringWithFont(x0, y0, reinterpret_cast<const WCHAR*>(u"あいうABC"), -1, 0xFFFFFF, handle, 0), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  int differing = 0, inked = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool on = shown.At(x, y) == 0xFFFFFFu;
      inked += on;
      if (on != (want[y * 640 + x] != 0) && ++differing <= 5) {
        ADD_FAILURE() << "(" << x << ", " << y << ") shown " << on << ", FreeType " << int(want[y * 640 + x]);
      }
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inked, 100);
}

// An antialiased font (type 34) inks, glyph by glyph, the box FreeType's grey rendering inks
// at the same place, within a pixel on each side.
void CheckAntialiasedBoxesAgainstFreeType() {
  ASSERT_EQ(SetScreenSizeAndDepth(640, 480, 32, 0), 0);
  const int handle = CreateFontWithCurrentSettings(nullptr, 16, -1, 34, -1, 0);
  ASSERT_GE(handle, 0);
  FontHandleRecord* font = GetFontRecord(handle);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->FontType, 34u);
  StandInFace stand;
  ASSERT_NO_FATAL_FAILURE(OpenStandInFace(font, &stand, 8));
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  const int x0 = 100, y0 = 100, top = y0 - font->Metrics.HeightAdjust / 2;
  for (char16_t c : std::u16string(u"あいうABC")) {
    SCOPED_TRACE(static_cast<int>(c));
    ASSERT_EQ(FT_Load_Char(stand.face, c, FT_LOAD_RENDER), 0);
    const FT_Bitmap& b = stand.face->glyph->bitmap;
    int want[4] = {640, 480, -1, -1};
    for (unsigned y = 0; y < b.rows; ++y) {
      for (unsigned x = 0; x < b.width; ++x) {
        if (b.buffer[y * b.pitch + x] == 0) continue;
        const int px = x0 + stand.face->glyph->bitmap_left + static_cast<int>(x);
        const int py = top + stand.ascent - stand.face->glyph->bitmap_top + static_cast<int>(y);
        want[0] = std::min(want[0], px), want[1] = std::min(want[1], py);
        want[2] = std::max(want[2], px), want[3] = std::max(want[3], py);
      }
    }
    ASSERT_EQ(ClearDrawTarget(), 0);
    const char16_t one[2] = {c, 0};
    ASSERT_EQ(DrawWideStringWithFont(x0, y0, reinterpret_cast<const WCHAR*>(one), -1, 0xFFFFFF, handle, 0), 0);
    ASSERT_EQ(PresentScreen(), 0);
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
    int got[4] = {640, 480, -1, -1};
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (shown.At(x, y) == 0) continue;
        got[0] = std::min(got[0], x), got[1] = std::min(got[1], y);
        got[2] = std::max(got[2], x), got[3] = std::max(got[3], y);
      }
    }
    ASSERT_GE(got[2], 0) << "nothing inked";
    for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(got[i] - want[i]), 1) << "edge " << i;
  }
  DeleteFontHandle(handle);
}

TEST_F(FontPathsWindow, AntialiasedGlyphsInkFreeTypesGreyBoxes) {
  ASSERT_EQ(LibraryStartUp(), 0);
  CheckAntialiasedBoxesAgainstFreeType();
  EXPECT_EQ(SetScreenSizeAndDepth(640, 480, 16, 0), 0);
  EXPECT_EQ(LibraryShutDown(), 0);
}

// On the default 16-bit screen the font screens are 5:6:5 (the antialiased one with its alpha
// byte beside the colour): blended and antialiased text ink only their own boxes.
TEST_F(FontPathsWindow, SixteenBitScreensBlendTextThroughTheirFontScreens) {
  ASSERT_EQ(LibraryStartUp(), 0);
  const int antialiased = CreateFontWithCurrentSettings(nullptr, 16, -1, 34, -1, 0);
  ASSERT_GE(antialiased, 0);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(SetBlendModeState(1, 128), 0);
  const WCHAR* text = reinterpret_cast<const WCHAR*>(u"あいうABC");
  ASSERT_EQ(DrawWideStringWithFont(20, 20, text, -1, 0xFFFFFF, -2, 0), 0);
  ASSERT_EQ(SetBlendModeState(0, 0), 0);
  ASSERT_EQ(DrawWideStringWithFont(20, 60, text, -1, 0xFFFFFF, antialiased, 0), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  int half = 0, full = 0, partial = 0, outside = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = shown.At(x, y);
      if (p == 0) continue;
      if (x >= 20 && x < 160 && y >= 20 && y < 40) {
        half += p != 0xFFFFFFu;  // never full white at alpha 128
        full += p == 0xFFFFFFu;
      } else if (x >= 20 && x < 160 && y >= 60 && y < 80) {
        partial += p != 0xFFFFFFu;
      } else {
        ++outside;
      }
    }
  }
  EXPECT_GT(half, 50);
  EXPECT_EQ(full, 0);
  EXPECT_GT(partial, 10);  // antialiased edges
  EXPECT_EQ(outside, 0);
  DeleteFontHandle(antialiased);
  EXPECT_EQ(LibraryShutDown(), 0);
}

TEST_F(FontPathsWindow, PlainTextEqualsFreeTypesOwnGlyphs) {
  ASSERT_EQ(LibraryStartUp(), 0);
  CheckPlainTextAgainstFreeType();
  EXPECT_EQ(SetScreenSizeAndDepth(640, 480, 16, 0), 0);
  EXPECT_EQ(LibraryShutDown(), 0);
}

}  // namespace

