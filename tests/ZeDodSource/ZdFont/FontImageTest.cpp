// Fonts made from font data images, and the built-in empty image.
#include "tests/ZeDodSource/ZdFont/FontTestSupport.h"

namespace ZeDod {
namespace {

// One 8 x 2 glyph of 1-bit rows whose first row is `mark`.
TestGlyph Glyph(std::uint32_t code, std::uint8_t mark, int advance = 9) {
  // The values follow TestGlyph's field order: code, width 8, height 2, pitch 1, drawX 0, drawY 3,
  // the advance, then two rows of one byte each.
  return {code, 8, 2, 1, 0, 3, advance, {mark, 0x00}};
}

// Both image versions go through the same checks, so the loader has to bring them to one layout in
// memory.
TEST_F(FontModuleTest, FontImagesOfBothVersionsFindTheirGlyphs) {
  ASSERT_EQ(StartFontModule(), 0);
  for (int version : {0, 1}) {
    SCOPED_TRACE(version);
    // The two entries for 'A' differ in advance, 9 against 11, so the advance shows which one a
    // lookup returned.
    const std::vector<std::uint8_t> image =
        MakeFontImage(version, {Glyph('A', 0x80), Glyph('A', 0x01, 11), Glyph(0x20B9F, 0xFF, 13)});
    const int handle = CreateFontHandleFromImage(nullptr, image.data(), static_cast<int>(image.size()), 0, -1, 0);
    ASSERT_GE(handle, 0);
    FontHandleRecord* font = GetFontRecord(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->IsFontFile, 1);
    // MakeFontImage starts the glyph list of a version 0 image 44 bytes earlier, at 368. The
    // loaded font must still have it at 412, as for version 1.
    EXPECT_EQ(font->FontFileGlyphs, font->FontFileHeader + 412);
    EXPECT_EQ(font->Metrics.KerningPairCount, 0u);
    EXPECT_EQ(font->Metrics.Size, 16);
    EXPECT_EQ(std::u16string(font->FaceName), u"Test Face");
    // The later of two entries with one code wins; a code above U+FFFF is found in the list.
    GlyphSlot* a = FindGlyph(0, nullptr, nullptr, nullptr, 1, font, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Advance, 11);
    GlyphSlot* high = FindGlyph(0, nullptr, nullptr, nullptr, 1, font, 0x20B9F);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->Advance, 13);
    // A code above U+FFFF has no entry in the direct code table, so the slot's back pointer stays
    // null.
    EXPECT_EQ(high->TableEntry, nullptr);
    EXPECT_EQ(FindGlyph(0, nullptr, nullptr, nullptr, 1, font, 'B'), nullptr);
    DeleteFontHandle(handle);
  }
}

TEST_F(FontModuleTest, BadFontImagesAreRefused) {
  ASSERT_EQ(StartFontModule(), 0);
  std::vector<std::uint8_t> image = MakeFontImage(1, {Glyph('A', 0x80)});
  std::vector<std::uint8_t> wrongMagic = image;
  wrongMagic[0] = 'X';
  std::vector<std::uint8_t> version2 = image;
  version2[4] = 2;
  // Forty bytes are the 33 bytes in front of the packed data plus only 7 bytes of it, so the data
  // ends long before its stated size.
  std::vector<std::uint8_t> cut(image.begin(), image.begin() + 40);
  std::vector<std::uint8_t> manyGlyphs = image;
  // Offset 16 holds the glyph count. At 32 bytes an entry, 5000 glyphs would need 160000 bytes,
  // while the body has room for one.
  Put32(manyGlyphs, 16, 5000);  // more entries than the body holds
  for (const auto* bad : {&wrongMagic, &version2, &cut, &manyGlyphs}) {
    EXPECT_EQ(CreateFontHandleFromImage(nullptr, bad->data(), static_cast<int>(bad->size()), 0, -1, 0), -1);
  }
}

TEST_F(FontModuleTest, TheBuiltInImageMakesAnEmptySixteenPixelFont) {
  ASSERT_EQ(StartFontModule(), 0);
  int size = 0;
  const std::uint8_t* image = BuiltInFontImage(&size);
  const int handle = CreateFontHandleFromImage(nullptr, image, size, 0, -1, 0);
  ASSERT_GE(handle, 0);
  FontHandleRecord* font = GetFontRecord(handle);
  EXPECT_EQ(font->Metrics.Size, 16);
  EXPECT_EQ(font->Metrics.Height, 18);
  EXPECT_EQ(font->Metrics.MaxWidth, 40);
  EXPECT_EQ(font->Metrics.Ascent, 15);
  EXPECT_EQ(font->Metrics.CodePage, 0xFFFF);
  EXPECT_EQ(std::u16string(font->FaceName), u"ＭＳ ゴシック");
  // The built-in font has valid metrics but no glyphs, so callers must expect a null slot even for
  // plain letters.
  EXPECT_EQ(FindGlyph(0, nullptr, nullptr, nullptr, 1, font, 'A'), nullptr);
}

// The brush is 2 x 5 + 1 = 11 pixels on a side, which leaves a true centre pixel at (5, 5). That
// centre is inked, while the corner at index 0 lies outside the round shape and stays 0.
TEST_F(FontModuleTest, AnEdgeOfFiveBuildsAnElevenPixelBrushOnlyForEdgeTypes) {
  ASSERT_EQ(StartFontModule(), 0);
  const int edge = CreateFontHandle(nullptr, u"MS Gothic", 16, 6, 1, 1, 5, 0, -1, 0);
  ASSERT_GE(edge, 0);
  FontHandleRecord* font = GetFontRecord(edge);
  EXPECT_EQ(font->EdgeSize, 5u);
  EXPECT_EQ(font->EdgeImage.Width, 11);
  EXPECT_EQ(font->EdgeImage.Height, 11);
  EXPECT_NE(font->EdgeImage.Data[5 * font->EdgeImage.Pitch + 5], 0);
  EXPECT_EQ(font->EdgeImage.Data[0], 0);
  // This call differs from the first only in the font type, 0 in place of 1, and the requested
  // edge of 5 is then dropped to 0.
  const int plain = CreateFontHandle(nullptr, u"MS Gothic", 16, 6, 0, 1, 5, 0, -1, 0);
  EXPECT_EQ(GetFontRecord(plain)->EdgeSize, 0u);
}

TEST_F(FontModuleTest, AnEightBitScreenLosesTheAntialiasing) {
  // The hook is filled before the module starts and the font is made. With 8 colour bits reported,
  // the requested type 2 is stored as type 0.
  GetFontGraphics().ScreenColourBits = [] { return 8; };
  ASSERT_EQ(StartFontModule(), 0);
  const int handle = CreateFontHandle(nullptr, u"MS Gothic", 16, 6, 2, 1, 0, 0, -1, 0);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(GetFontRecord(handle)->FontType, 0u);
}

}  // namespace
}  // namespace ZeDod
