// The drawing paths by cache kind and the draw entry points' preamble: when a memory-image
// font goes through a font screen and how that screen is blitted back (at a point, stretched,
// turned), the texture cache's scaled and turned quads, and the wrappers of the preamble.
#include <cmath>

#include "ZeDodSource/ZdFont/StringDraw.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "tests/ZeDodSource/ZdFont/FontTestSupport.h"

namespace ZeDod {
namespace {

// What the fake front end saw: font-screen use, blits of the font screen, texture blits and
// the preamble's wrappers.
struct PathRecorder {
  int fontScreenTaken = 0;
  unsigned transparent = 0;
  unsigned transparentSet = 0xFFFFFFFFu;
  std::vector<FontScreenBlit> screenBlits;
  std::vector<std::vector<float>> textureBlits;  // x1, y1, x2, y2, sx, sy, w, h, graph
  std::vector<std::vector<float>> quads;         // 16 floats
  std::vector<std::string> wrappers;
  int blendMode = 0, blendParam = 255;
  int halfPixelFree = 1;
  int area[4] = {0, 0, 200, 100};
  int cacheGraphsMade = 0;
  std::vector<std::uint32_t> screen = std::vector<std::uint32_t>(64 * 32, 0x55);
  std::vector<std::uint32_t> target = std::vector<std::uint32_t>(64 * 32, 0);
};
PathRecorder* rec = nullptr;

std::vector<int> Rect4(const int* r) { return {r[0], r[1], r[2], r[3]}; }

class StringPathsTest : public FontModuleTest {
 protected:
  void SetUp() override {
    FontModuleTest::SetUp();
    recorder_ = PathRecorder{};
    rec = &recorder_;
    FontGraphics& g = GetFontGraphics();
    g.GetBlendMode = [](int* parameter) {
      *parameter = rec->blendParam;
      return rec->blendMode;
    };
    g.GetDrawArea = [](int* r) { std::memcpy(r, rec->area, sizeof rec->area); };
    g.ScreenSize = [](int* w, int* h) {
      *w = 64;
      *h = 32;
    };
    g.GetDrawTargetPixels = [](FontPixelTarget* t) {
      *t = {reinterpret_cast<std::uint8_t*>(rec->target.data()), 64 * 4, 64, 32, 4};
      return 0;
    };
    g.GetFontScreen = [](int, FontPixelTarget* t, unsigned* transparent) {
      ++rec->fontScreenTaken;
      *t = {reinterpret_cast<std::uint8_t*>(rec->screen.data()), 64 * 4, 64, 32, 4};
      *transparent = rec->transparent;
      return 0;
    };
    g.SetFontScreenTransparent = [](int, unsigned value) { rec->transparentSet = value; };
    g.BlitFontScreen = [](const FontScreenBlit& b) {
      rec->screenBlits.push_back(b);
      return 0;
    };
    g.HasNoHalfPixelOffset = [] { return rec->halfPixelFree; };
    g.BlitGraphRectStretchedF = [](float x1, float y1, float x2, float y2, int sx, int sy, int w, int h, int graph) {
      rec->textureBlits.push_back({x1, y1, x2, y2, float(sx), float(sy), float(w), float(h), float(graph)});
      return 0;
    };
    g.BlitGraphQuad = [](const float* v, int) {
      rec->quads.emplace_back(v, v + 16);
      return 0;
    };
    g.MaskScreenInUse = [] { return 0; };
    g.BeginMaskedDraw = [](const int* r) {
      rec->wrappers.push_back("mask " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " +
                              std::to_string(r[2]) + " " + std::to_string(r[3]));
    };
    g.EndMaskedDraw = [](const int*) { rec->wrappers.push_back("end mask"); };
    g.BeginSubtractEmulation = [](const int*) { rec->wrappers.push_back("subtract"); };
    g.EndSubtractEmulation = [](const int*) { rec->wrappers.push_back("end subtract"); };
  }
  void TearDown() override {
    rec = nullptr;
    FontModuleTest::TearDown();
  }
  // A memory-image font of 8 x 2 blocks (rows 0xFF, 0x81, 4 below the line top), advance 10.
  int MakeFont(bool texture = false) {
    if (texture) {
      GetFontGraphics().UsesTextureCache = [] { return 1; };
      GetFontGraphics().CreateCacheGraph = [](int, int, int, int, int) {
        ++rec->cacheGraphsMade;
        return 9;
      };
      GetFontGraphics().QueryGraphTextureSize = [](int, int* w, int* h) {
        *w = 256;
        *h = 128;
        return 0;
      };
      GetFontGraphics().TransferImageToGraphRect = [](const BaseImage*, const int*, int, int, int) { return 0; };
    }
    EXPECT_EQ(StartFontModule(), 0);
    const std::vector<TestGlyph> glyphs = {{'A', 8, 2, 1, 0, 4, 10, {0xFF, 0x81}},
                                           {'B', 8, 2, 1, 0, 4, 10, {0xFF, 0x81}},
                                           {'C', 8, 2, 1, 0, 4, 9, {0xFF, 0x81}}};
    image_ = MakeFontImage(1, glyphs, 0, 16, 16, 16);
    const int handle = CreateFontHandleFromImage(nullptr, image_.data(), static_cast<int>(image_.size()), 0, -1, 0);
    EXPECT_GE(handle, 0);
    return handle;
  }
  std::uint32_t ScreenAt(int x, int y) const { return recorder_.screen[y * 64 + x] & 0xFFFFFF; }
  std::uint32_t TargetAt(int x, int y) const { return recorder_.target[y * 64 + x] & 0xFFFFFF; }
  PathRecorder recorder_;
  std::vector<std::uint8_t> image_;
};

// Blend mode 0 (and alpha at 255) draw straight into the target; alpha 128 renders the
// string into the font screen over its transparent colour and blits it once at the point.
TEST_F(StringPathsTest, OnlyABlendedMemoryImageStringGoesThroughTheFontScreen) {
  const int font = MakeFont();
  recorder_.transparent = 0x77;
  struct Case {
    int mode, param;
    bool throughScreen;
  } cases[] = {{0, 0, false}, {1, 255, false}, {1, 128, true}, {2, 255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 1000 + c.param);
    recorder_.fontScreenTaken = 0;
    recorder_.screenBlits.clear();
    std::fill(recorder_.target.begin(), recorder_.target.end(), 0u);
    recorder_.blendMode = c.mode;
    recorder_.blendParam = c.param;
    ASSERT_EQ(DrawWideStringWithFont(5, 6, u"AB", -1, 0x123456, font, 0), 0);
    EXPECT_EQ(recorder_.fontScreenTaken, c.throughScreen ? 1 : 0);
    EXPECT_EQ(TargetAt(5, 10), c.throughScreen ? 0u : 0x123456u);
    if (!c.throughScreen) continue;
    ASSERT_EQ(recorder_.screenBlits.size(), 1u);
    const FontScreenBlit& b = recorder_.screenBlits[0];
    EXPECT_EQ(b.How, FontScreenBlit::AtPoint);
    EXPECT_EQ(b.X, 5);
    EXPECT_EQ(b.Y, 6);
    // The string is 20 x 16: the clip is that box at the point.
    EXPECT_EQ(Rect4(b.Clip), (std::vector<int>{5, 6, 25, 22}));
    EXPECT_EQ(ScreenAt(0, 4), 0x123456u);   // glyph ink at the screen's origin
    EXPECT_EQ(ScreenAt(1, 5), 0x77u);       // a glyph hole keeps the transparent fill
    EXPECT_EQ(ScreenAt(19, 15), 0x77u);     // filled to the string's size
    EXPECT_EQ(ScreenAt(20, 15), 0x55u);     // and no further
  }
}

// Text colour 0 and edge colour 1 with a transparent colour of 0: it moves on to 2.
TEST_F(StringPathsTest, TheTransparentColourAvoidsTheTextAndEdgeColours) {
  const int font = MakeFont();
  recorder_.blendMode = 1;
  recorder_.blendParam = 128;
  recorder_.transparent = 0;
  ASSERT_EQ(DrawWideStringWithFont(0, 0, u"A", -1, 0, font, 1), 0);
  EXPECT_EQ(recorder_.transparentSet, 2u);
  EXPECT_EQ(ScreenAt(1, 5), 2u);
  recorder_.transparent = 7;
  ASSERT_EQ(DrawWideStringWithFont(0, 0, u"A", -1, 0, font, 1), 0);
  EXPECT_EQ(recorder_.transparentSet, 7u);
}

// The scaled and turned memory-image forms: the rectangle and clip of the stretched blit,
// and where the turned view's centre lands (hand-computed from the string's 20 x 16 size).
TEST_F(StringPathsTest, ScaledAndTurnedMemoryImageStringsBlitTheRenderedView) {
  const int font = MakeFont();
  ASSERT_EQ(DrawExtendedStringWithFont(10.7f, 20.2f, 2.0, 1.5, "AB", 0xFFFFFF, font, 0), 0);
  ASSERT_EQ(recorder_.screenBlits.size(), 1u);
  FontScreenBlit b = recorder_.screenBlits[0];
  EXPECT_EQ(b.How, FontScreenBlit::Stretched);
  EXPECT_EQ(Rect4(b.Clip), (std::vector<int>{10, 20, 10 + 40 + 3, 20 + 24 + 3}));
  EXPECT_EQ(Rect4(b.Rect), (std::vector<int>{10, 20, 10 + 128 + 3, 20 + 48 + 3}));
  EXPECT_EQ(b.View[2], 0);  // the whole screen, limited by the clip

  struct Case {
    double cx, cy, sx, sy, angle;
    FontScreenBlit::Kind how;
    int x, y;  // point, stretched x1/y1 or turned centre
  } cases[] = {
      {4, 3, 1, 1, 0, FontScreenBlit::AtPoint, 50 - 4, 40 - 3},
      {4, 3, 2, 3, 0, FontScreenBlit::Stretched, 50 - 8, 40 - 9},
      // quarter turn: dx = (10 - 4) x 2 = 12, dy = (8 - 3) x 1 = 5; (50 - 5, 40 + 12)
      {4, 3, 2, 1, M_PI / 2, FontScreenBlit::Rotated, 45, 52},
  };
  for (const Case& c : cases) {
    recorder_.screenBlits.clear();
    ASSERT_EQ(DrawRotatedStringWithFont(50, 40, c.cx, c.cy, c.sx, c.sy, c.angle, 1, "AB", 0xFFFFFF, font, 0), 0);
    ASSERT_EQ(recorder_.screenBlits.size(), 1u);
    b = recorder_.screenBlits[0];
    EXPECT_EQ(b.How, c.how);
    EXPECT_EQ(Rect4(b.View), (std::vector<int>{0, 0, 20, 16}));
    EXPECT_EQ(Rect4(b.Clip), Rect4(recorder_.area));
    if (c.how == FontScreenBlit::AtPoint) {
      EXPECT_EQ((std::vector<int>{b.X, b.Y}), (std::vector<int>{c.x, c.y}));
    }
    if (c.how == FontScreenBlit::Stretched) {
      EXPECT_EQ(Rect4(b.Rect), (std::vector<int>{c.x, c.y, c.x + 40, c.y + 48}));
    }
    if (c.how == FontScreenBlit::Rotated) {
      EXPECT_EQ((std::vector<int>{b.CentreX, b.CentreY}), (std::vector<int>{c.x, c.y}));
      EXPECT_FLOAT_EQ(b.ScaleX, 2.0f);
    }
  }
  // A string of odd width (9 x 16) turned at 5250 %: the blit turns the view about its
  // whole-pixel centre point (4, 8), which is what lands on the turned centre: dx = (4 - 0.25)
  // x 52.5 = 196.875, dy = (8 - 0.1) x 52.5 = 414.75; a quarter turn puts it on
  // (50 - 414.75, 40 + 196.875).
  recorder_.screenBlits.clear();
  ASSERT_EQ(DrawRotatedStringWithFont(50, 40, 0.25, 0.1, 52.5, 52.5, M_PI / 2, 1, "C", 0xFFFFFF, font, 0), 0);
  ASSERT_EQ(recorder_.screenBlits.size(), 1u);
  b = recorder_.screenBlits[0];
  EXPECT_EQ(Rect4(b.View), (std::vector<int>{0, 0, 9, 16}));
  EXPECT_EQ((std::vector<int>{b.CentreX, b.CentreY}), (std::vector<int>{-364, 236}));
}

// A lost texture cache is made again before the string; the scaled form stretches each cell
// with a one-pixel margin, and a turn of 0 about (0, 0) puts the quad on the same corners,
// half a pixel up and left on a device without the half-pixel convention.
TEST_F(StringPathsTest, TextureCacheStringsAreScaledAndTurnedCellByCell) {
  const int handle = MakeFont(true);
  FontHandleRecord* font = GetFontRecord(handle);
  ASSERT_EQ(font->UsesTexture, 1);
  const int made = recorder_.cacheGraphsMade;
  font->CacheLost = 1;
  ASSERT_EQ(DrawExtendedStringWithFont(10.5f, 20.0f, 2.0, 3.0, "A", 0xFFFFFF, handle, 0), 0);
  EXPECT_EQ(recorder_.cacheGraphsMade, made + 1);
  ASSERT_EQ(recorder_.textureBlits.size(), 1u);
  const std::vector<float>& s = recorder_.textureBlits[0];
  const GlyphSlot& slot = font->Slots[0];
  const float left = float(slot.Column * font->Metrics.MaxWidth), top = float(slot.Row * font->Metrics.MaxWidth);
  // x1 = 10.5 + (0 - 1) x 2, y1 = 20 + (4 - 1) x 3; (8 + 2) x 2 wide, (2 + 2) x 3 high.
  EXPECT_EQ(s, (std::vector<float>{8.5f, 29.0f, 28.5f, 41.0f, left, top, 10, 4, 9}));
  for (int halfPixelFree : {1, 0}) {
    recorder_.quads.clear();
    recorder_.halfPixelFree = halfPixelFree;
    ASSERT_EQ(DrawRotatedStringWithFont(10, 20, 0, 0, 2.0, 3.0, 0.0, 0, "A", 0xFFFFFF, handle, 0), 0);
    ASSERT_EQ(recorder_.quads.size(), 1u);
    const std::vector<float>& q = recorder_.quads[0];
    const float shift = halfPixelFree ? 0.0f : -0.5f;
    const float xs[4] = {8, 28, 8, 28}, ys[4] = {29, 29, 41, 41};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(q[i * 4], xs[i] + shift) << i;
      EXPECT_FLOAT_EQ(q[i * 4 + 1], ys[i] + shift) << i;
    }
    EXPECT_FLOAT_EQ(q[2], left * font->InvTextureWidth);
    EXPECT_FLOAT_EQ(q[6], (left + 10) * font->InvTextureWidth);
  }
  // A height adjust of 4 moves the glyphs 2 of the string's pixels up in its own frame, which
  // a quarter turn makes a move right: the top-left corner (-1, 4 - 1 - 2) scaled to (-2, 3)
  // turns to (-3, -2) from (10, 20).
  font->Metrics.HeightAdjust = 4;
  recorder_.quads.clear();
  recorder_.halfPixelFree = 1;
  ASSERT_EQ(DrawRotatedStringWithFont(10, 20, 0, 0, 2.0, 3.0, M_PI / 2, 0, "A", 0xFFFFFF, handle, 0), 0);
  ASSERT_EQ(recorder_.quads.size(), 1u);
  EXPECT_NEAR(recorder_.quads[0][0], 7.0f, 1e-4);
  EXPECT_NEAR(recorder_.quads[0][1], 18.0f, 1e-4);
}

// The preamble: an empty draw area or text draws nothing, a bad handle logs and fails, and
// the mask wrapper gets the plain string's rectangle (nothing at all when it starts at the
// area's right edge).
TEST_F(StringPathsTest, ThePreambleChecksAndWrapsTheDrawing) {
  const int font = MakeFont();
  EXPECT_EQ(DrawWideStringWithFont(0, 0, u"", -1, 0xFFFFFF, font, 0), 0);
  EXPECT_EQ(DrawWideStringWithFont(0, 0, u"A", -1, 0xFFFFFF, 424242, 0), -1);
  recorder_.area[2] = recorder_.area[0];
  EXPECT_EQ(DrawWideStringWithFont(0, 0, u"A", -1, 0xFFFFFF, 424242, 0), 0);  // empty area first
  recorder_.area[2] = 200;
  GetFontGraphics().MaskScreenInUse = [] { return 1; };
  ASSERT_EQ(DrawWideStringWithFont(3, 7, u"A", -1, 0x123456, font, 0), 0);
  EXPECT_EQ(recorder_.wrappers, (std::vector<std::string>{"mask 3 7 200 26", "end mask"}));
  EXPECT_EQ(TargetAt(3, 11), 0x123456u);
  recorder_.wrappers.clear();
  ASSERT_EQ(DrawWideStringWithFont(200, 7, u"A", -1, 0x123456, font, 0), 0);
  EXPECT_TRUE(recorder_.wrappers.empty());
}

// Formatted text is drawn with the default font; output past the 2048-byte buffer is cut
// (the sanitizer sees any write beyond it).
TEST_F(StringPathsTest, FormattedTextIsDrawnWithTheDefaultFontAndCut) {
  ASSERT_EQ(StartFontModule(), 0);
  ASSERT_EQ(DrawFormatStringDefaultFont(0, 0, 0xFFFFFF, "%s%d", "A", 7), 0);
  EXPECT_NE(std::count(recorder_.target.begin(), recorder_.target.end(), 0xFFFFFFu) +
                std::count(recorder_.target.begin(), recorder_.target.end(), 0xFFFFFFFFu),
            0);
  const std::string longText(5000, 'x');
  EXPECT_EQ(DrawFormatStringDefaultFont(0, 0, 0xFFFFFF, "%s", longText.c_str()), 0);
}

}  // namespace
}  // namespace ZeDod
