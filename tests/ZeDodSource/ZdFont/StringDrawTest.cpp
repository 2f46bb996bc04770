// Measuring and drawing strings: line feeds, spaces, the ideographic space, drawing into a
// memory image, and the bitmap fallback when no font can be made.
#include "tests/ZeDodSource/ZdFont/FontTestSupport.h"
#include "ZeDodSource/ZdFont/StringDraw.h"

namespace ZeDod {
namespace {

struct BlitCall {
  int x, y, graph;
};

class StringDrawTest : public FontModuleTest {
 protected:
  int MakeFont(const std::vector<TestGlyph>& glyphs, int height = 16) {
    if (!IsFontModuleStarted()) {
      EXPECT_EQ(StartFontModule(), 0);
    }
    image_ = MakeFontImage(1, glyphs, 0, 16, height, 16);
    const int handle = CreateFontHandleFromImage(nullptr, image_.data(), static_cast<int>(image_.size()), 0, -1, 0);
    EXPECT_GE(handle, 0);
    return handle;
  }
  std::vector<std::uint8_t> image_;
};

TestGlyph Block(std::uint32_t code, int advance) { return {code, 8, 2, 1, 0, 4, advance, {0xFF, 0x81}}; }

TEST_F(StringDrawTest, TwoLinesMeasureTheWiderLineAndTwoLineHeights) {
  const int font = MakeFont({Block('A', 9), Block('B', 7), Block('C', 12), {' ', 0, 0, 1, 0, 0, 5, {}}});
  int width = 0, height = 0;
  ASSERT_EQ(GetWideStringSize(u"AB\nC", -1, font, &width, &height), 0);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 2 * 16);
  EXPECT_EQ(GetWideStringWidth(u"   ", -1, font), 15);
  SetFontCharSpacing(2, font);
  EXPECT_EQ(GetWideStringWidth(u"   ", -1, font), 21);
  EXPECT_EQ(GetWideStringWidth(u"AB", 1, font), 11);
  // Unknown characters advance by the spacing only.
  EXPECT_EQ(GetWideStringWidth(u"ZZ", -1, font), 4);
  EXPECT_EQ(GetStringWidthWithFont("ABC", 2, font), 9 + 7 + 4);
  EXPECT_EQ(GetStringWidthWithFont("ABC", -1, font), 9 + 7 + 12 + 6);
  EXPECT_EQ(GetWideStringWidth(u"A", -1, 424242), -1);
}

// Drawing into a memory image writes the glyph's bits in the text colour and nothing for the
// ideographic space; a code ending in 0x3000 above U+FFFF is an ordinary character.
TEST_F(StringDrawTest, MemoryImagesGetTheGlyphBitsAndOnlyTheIdeographicSpaceIsSkipped) {
  const int font = MakeFont({Block(0x3000, 10), Block(0x13000, 10), Block('A', 10)});
  static std::vector<std::uint32_t> pixels;
  pixels.assign(64 * 32, 0);
  GetFontGraphics().GetDrawTargetPixels = [](FontPixelTarget* t) {
    *t = {reinterpret_cast<std::uint8_t*>(pixels.data()), 64 * 4, 64, 32, 4};
    return 0;
  };
  const WCHAR text[] = {0x3000, 0xD80C, 0xDC00, 'A', 0};
  ASSERT_EQ(DrawWideStringWithFont(2, 3, text, -1, 0x123456, font, 0), 0);
  auto at = [&](int x, int y) { return pixels[y * 64 + x] & 0xFFFFFF; };
  // Glyph rows: 0xFF then 0x81, drawn 4 below the line top.
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(at(2 + x, 7), 0u) << x;  // the ideographic space
    EXPECT_EQ(at(12 + x, 7), 0x123456u) << x;
    EXPECT_EQ(at(22 + x, 7), 0x123456u) << x;
    EXPECT_EQ(at(12 + x, 8), (x == 0 || x == 7) ? 0x123456u : 0u) << x;
  }
  EXPECT_EQ(at(12, 6), 0u);
}

TEST_F(StringDrawTest, WithoutAnyFontTheDefaultFontDrawsTheFallbackSheet) {
  WinApiTable.CreateFontWFunc = nullptr;
  static std::vector<BlitCall> calls;
  calls.clear();
  static std::vector<std::uint8_t> sheet;
  FontGraphics& g = GetFontGraphics();
  g.LoadFallbackSheet = [](const void* image, int size, int* handles) {
    sheet.assign(static_cast<const std::uint8_t*>(image), static_cast<const std::uint8_t*>(image) + size);
    for (int i = 0; i < 128; ++i) handles[i] = 1000 + i;
    return 0;
  };
  g.QueryGraphSize = [](int, int* w, int* h) {
    *w = 8;
    *h = 16;
    return 0;
  };
  g.BlitGraph = [](int x, int y, int graph) {
    calls.push_back({x, y, graph});
    return 0;
  };
  ASSERT_EQ(StartFontModule(), 0);
  EXPECT_EQ(GetStringWidthDefaultFont("AB~", -1), 24);
  EXPECT_EQ(FontModule.FallbackInUse, 1);
  ASSERT_EQ(DrawStringDefaultFont(10, 20, "Az", 0xFFFFFF, 0), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].graph, 1000 + 'A');
  EXPECT_EQ(calls[1].graph, 1000 + 'z');
  EXPECT_EQ(calls[1].x - calls[0].x, 8);
  // The sheet is a 128 x 128 24-bit image with ink in the cell of 'A' and none in that of ' '.
  ASSERT_GE(sheet.size(), 54u + 128 * 128 * 3);
  EXPECT_EQ(sheet[0], 'B');
  auto inked = [&](int code) {
    int count = 0;
    for (int y = 0; y < 16; ++y) {
      const int row = 127 - ((code / 16) * 16 + y);
      for (int x = 0; x < 8; ++x) count += sheet[54 + row * 384 + ((code % 16) * 8 + x) * 3] != 0;
    }
    return count;
  };
  EXPECT_GT(inked('A'), 10);
  EXPECT_EQ(inked(' '), 0);
  // While the fallback is in use a new size changes nothing; a reset tries again.
  const int fallback = GetDefaultFontHandle();
  SetDefaultFontSize(30);
  EXPECT_EQ(GetDefaultFontHandle(), fallback);
}

TEST_F(StringDrawTest, FontsAreMadeAgainUnderTheirHandleWithTheirSettings) {
  ASSERT_EQ(StartFontModule(), 0);
  const int handle = CreateFontHandle(nullptr, u"MS Gothic", 20, 6, 0, 1, 0, 0, -1, 0);
  ASSERT_GE(handle, 0);
  SetFontCharSpacing(3, handle);
  SetFontLineSpacing(30, handle);
  SetFontCharCode(932, handle);
  int lost = 0;
  SetFontLostFlag(handle, &lost);
  ASSERT_EQ(RecreateAllFonts(), 0);
  EXPECT_EQ(lost, 1);
  FontHandleRecord* font = GetFontRecord(handle);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Metrics.Size, 20);
  EXPECT_EQ(font->CharSpacing, 3);
  EXPECT_EQ(font->LineSpacing, 30);
  EXPECT_EQ(font->CharCodeOverride, 932);
  EXPECT_NE(GetFontRecord(-2), nullptr);
}

}  // namespace
}  // namespace ZeDod
