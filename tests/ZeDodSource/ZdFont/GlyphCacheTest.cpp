// Glyph cache sizing, round-robin eviction, the overflow list, image glyphs and decoding.
#include "tests/ZeDodSource/ZdFont/FontTestSupport.h"

namespace ZeDod {
namespace {

class GlyphCacheTest : public FontModuleTest {
 protected:
  // A font-file font whose cell is `cell` pixels square (and whose glyphs are given).
  FontHandleRecord* MakeFont(int cell, const std::vector<TestGlyph>& glyphs = {}, int kind = 0, int edge = 0) {
    // The module is started on first use, which lets a test call UseTextures before anything is
    // created.
    if (!IsFontModuleStarted()) {
      EXPECT_EQ(StartFontModule(), 0);
    }
    // The cell value serves as both height and maximum width, while the nominal size stays 16. The
    // cell alone therefore decides how many glyphs fit.
    image_ = MakeFontImage(1, glyphs, kind, 16, cell, cell);
    FontCreateSettings settings;
    FillFontCreateSettings(&settings);
    const int handle = CreateFontHandleFromImage(&settings, image_.data(), static_cast<int>(image_.size()), edge, -1, 0);
    EXPECT_GE(handle, 0);
    handle_ = handle;
    return GetFontRecord(handle);
  }
  void UseTextures(int width, int height) {
    // The hooks are plain function pointers, so their lambdas cannot capture anything. Statics
    // carry the screen size to them, and a later call changes it for hooks already installed.
    static int w, h;
    w = width;
    h = height;
    FontGraphics& g = GetFontGraphics();
    g.UsesTextureCache = [] { return 1; };
    g.ScreenSize = [](int* sw, int* sh) {
      *sw = w;
      *sh = h;
    };
    g.CreateCacheGraph = [](int, int, int, int, int) { return 77; };
    g.QueryGraphTextureSize = [](int, int* tw, int* th) {
      *tw = 1024;
      *th = 512;
      return 0;
    };
  }
  std::vector<std::uint8_t> image_;
  int handle_ = -1;
};

// A 512 x 512 grid has 262144 pixels, too few for the 480000 of an 800 x 600 screen, so the grid
// grows to 1024 x 512. With 24-pixel cells that gives 42 columns x 21 rows = 882 slots.
TEST_F(GlyphCacheTest, TextureGridsGrowUntilTheyCoverTheScreenOrTheWantedCount) {
  UseTextures(800, 600);
  FontHandleRecord* font = MakeFont(24);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->UsesTexture, 1);
  EXPECT_EQ(font->GridWidth, 1024);
  EXPECT_EQ(font->GridHeight, 512);
  EXPECT_EQ(font->SlotCount, 882);
  EXPECT_EQ(font->CacheGraph, 77);
  // From here on a wanted glyph count decides the growth in place of the screen. Cells of 32
  // pixels fill 512 x 512 with 16 x 16 = 256 slots, and the grid stops there.
  SetFontCacheCharCount();
  FontHandleRecord* wanted = MakeFont(32);
  EXPECT_EQ(wanted->GridWidth, 512);
  EXPECT_EQ(wanted->GridHeight, 512);
  EXPECT_EQ(wanted->SlotCount, 256);
}

TEST_F(GlyphCacheTest, MemoryCachesHoldWhatTheirCellAllows) {
  struct Case {
    int cell;
    int slots;
  } cases[] = {{16, 1280}, {200, 20}};
  for (const Case& c : cases) {
    FontHandleRecord* font = MakeFont(c.cell);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->UsesTexture, 0);
    EXPECT_EQ(font->SlotCount, c.slots) << c.cell;
    // The slot array holds one element more than SlotCount. Its Index of -1 marks the end, so code
    // that walks the slots can stop without the count.
    EXPECT_EQ(font->Slots[c.slots].Index, -1);
  }
}

TEST_F(GlyphCacheTest, AFailedTextureFallsBackToAMemoryCache) {
  UseTextures(800, 600);
  // The hook is replaced after UseTextures, which would otherwise overwrite it. A graph handle of
  // -1 must not fail the font, only move its cache to plain memory.
  GetFontGraphics().CreateCacheGraph = [](int, int, int, int, int) { return -1; };
  FontHandleRecord* font = MakeFont(16);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->UsesTexture, 0);
  EXPECT_NE(font->MemCacheImage, nullptr);
}

// A cell of 200 pixels gives just 20 slots, and 'A' to 'U' are 21 letters. 'U' therefore wraps
// round to slot 0 and pushes out 'A', which leaves slot 1 as the next to be used.
TEST_F(GlyphCacheTest, TheOldestGlyphIsEvictedWhenTheCacheWraps) {
  std::vector<TestGlyph> glyphs;
  for (std::uint32_t c = 'A'; c <= 'U'; ++c) glyphs.push_back({c, 8, 1, 1, 0, 0, 8, {0xFF}});
  FontHandleRecord* font = MakeFont(200, glyphs);
  ASSERT_EQ(font->SlotCount, 20);
  for (std::uint32_t c = 'A'; c <= 'U'; ++c) ASSERT_NE(FindGlyph(0, nullptr, nullptr, nullptr, 1, font, c), nullptr);
  EXPECT_EQ(font->CodeTable['A'].Used, 0);
  EXPECT_EQ(font->NextSlot, 1);
  // Asking for 'A' again does not return it to slot 0. It takes slot 1, the next in turn, and so
  // pushes out 'B'.
  GlyphSlot* again = FindGlyph(0, nullptr, nullptr, nullptr, 1, font, 'A');
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Index, 1);
  EXPECT_EQ(font->CodeTable['B'].Used, 0);
}

TEST_F(GlyphCacheTest, TheOverflowListKeepsTheNewest1024) {
  FontHandleRecord* font = MakeFont(16);
  // The 1025 codes fit easily in the 1280 slots of a 16-pixel cell, so what drops the first glyph
  // is the limit of the overflow list and not a wrap of the cache.
  for (int i = 0; i < 1025; ++i) {
    ASSERT_EQ(RasterizeGlyph(font, &font->Slots[i], 0x20000 + i, 0, 1, GLYPH_BITS1, nullptr, 0, 0, 0, 0, 0, 8, 1), 0);
  }
  EXPECT_EQ(font->OverflowCount, 1024);
  // Dropping the oldest entry also frees its slot, and the list closes up: 0x20001 moves to index
  // 0 and the newest, 0x20400, sits at 1023.
  EXPECT_EQ(font->Slots[0].InUse, 0);
  EXPECT_EQ(font->OverflowList[0]->Code, 0x20001u);
  EXPECT_EQ(font->OverflowList[1023]->Code, 0x20400u);
  EXPECT_EQ(FindGlyph(0, nullptr, nullptr, nullptr, 0, font, 0x20000), nullptr);
}

TEST_F(GlyphCacheTest, ImageGlyphsStopAt256AndReplaceTheirOwnCode) {
  FontHandleRecord* font = MakeFont(16);
  GetFontGraphics().QueryGraphSize = [](int, int* w, int* h) {
    *w = 8;
    *h = 16;
    return 0;
  };
  // The codes 0x4E00 to 0x4EFF use up all 256 places. A new code is then refused, but one that is
  // already present can still be replaced, and the count stays at 256.
  for (int i = 0; i < 256; ++i) {
    const WCHAR text[2] = {static_cast<WCHAR>(0x4E00 + i), 0};
    ASSERT_EQ(AddGlyphImageToFont(handle_, text, 500 + i, 0, 0, 8), 0);
  }
  const WCHAR extra[2] = {0x5000, 0};
  EXPECT_EQ(AddGlyphImageToFont(handle_, extra, 900, 0, 0, 8), -1);
  const WCHAR first[2] = {0x4E00, 0};
  EXPECT_EQ(AddGlyphImageToFont(handle_, first, 901, 1, 2, 10), 0);
  GlyphSlot* slot = FindGlyph(0, nullptr, nullptr, nullptr, 1, font, 0x4E00);
  ASSERT_NE(slot, nullptr);
  // For an image glyph, Index holds the graph handle and not a cache position. The width of 8
  // comes from the QueryGraphSize hook and not from the advance of 10.
  EXPECT_EQ(slot->Index, 901);
  EXPECT_EQ(slot->Width, 8);
  EXPECT_EQ(font->ImageGlyphCount, 256);
}

TEST(GlyphDecoding, SurrogatesJoinOnlyAValidPairAndSelectorsAttach) {
  UseUtf8CharCode();
  // The pair D840 DC00 gives 0x10000 + 0x40 x 0x400 = 0x20000. The literals are split before "A"
  // and "B" because a hex escape would otherwise take in the letter as a further digit.
  struct Case {
    std::u16string text;
    std::vector<std::uint32_t> codes, variants;
  } cases[] = {
      {u"\xD840\xDC00", {0x20000}, {0}},
      {u"\xD840" u"A", {0xD840, 'A'}, {0, 0}},
      {u"\x845B\xDB40\xDD00" u"B", {0x845B, 'B'}, {0xE0100, 0}},
      {u"\xD840", {0xD840}, {0}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> codes, variants;
    for (int at = 0; at < static_cast<int>(c.text.size());) {
      std::uint32_t code = 0, variant = 0;
      // The return value is the number of units used: 1 for a lone unit, 2 for a pair and 3 for a
      // character with its selector. The remaining length is passed so that a high surrogate at
      // the end is not joined with whatever follows.
      at += DecodeWideCharacter(c.text.data() + at, static_cast<int>(c.text.size()) - at, &code, &variant);
      codes.push_back(code);
      variants.push_back(variant);
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(variants, c.variants);
  }
}

TEST_F(GlyphCacheTest, AVariationSequenceIsCachedApartFromItsBaseCharacter) {
  ASSERT_EQ(StartFontModule(), 0);
  const int handle = CreateFontHandle(nullptr, u"MS Gothic", 16, 6, 0, 1, 0, 0, -1, 0);
  FontHandleRecord* font = GetFontRecord(handle);
  ASSERT_NE(font, nullptr);
  // The same base character appears with a selector and then without one, so the four units make
  // two glyphs.
  const WCHAR text[] = {0x845B, 0xDB40, 0xDD00, 0x845B, 0};
  int count = 0;
  std::uint32_t codes[4], variants[4];
  ASSERT_EQ(CacheStringGlyphs(font, text, -1, codes, variants, &count), 0);
  EXPECT_EQ(count, 2);
  // The code table has one entry for each base character, and the plain form holds it. The variant
  // goes to the overflow list although its base is below U+10000; sharing the entry would draw one
  // form in place of the other.
  EXPECT_EQ(font->OverflowCount, 1);
  EXPECT_EQ(font->OverflowList[0]->VariantCode, 0xE0100u);
  EXPECT_EQ(font->CodeTable[0x845B].Used, 1);
  EXPECT_NE(font->CodeTable[0x845B].Slot, font->OverflowList[0]);
}

}  // namespace
}  // namespace ZeDod
