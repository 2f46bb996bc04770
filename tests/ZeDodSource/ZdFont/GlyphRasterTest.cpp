// The rasteriser's level scales, edge brushes and cell clipping, read back from the cache.
#include "tests/ZeDodSource/ZdFont/FontTestSupport.h"

namespace ZeDod {
namespace {

// The fonts here carry no glyphs of their own. Each test hands its own bitmap to RasterizeGlyph
// and reads the cache memory directly, so the exact stored values can be checked.
class GlyphRasterTest : public FontModuleTest {
 protected:
  FontHandleRecord* MakeFont(bool texture, int kind, int edge, int cell = 16) {
    if (texture) {
      // The hooks must be filled before the font is made, because the font chooses between a
      // texture and a memory cache at its creation.
      GetFontGraphics().UsesTextureCache = [] { return 1; };
      GetFontGraphics().CreateCacheGraph = [](int, int, int, int, int) { return 9; };
    }
    if (!IsFontModuleStarted()) {
      EXPECT_EQ(StartFontModule(), 0);
    }
    image_ = MakeFontImage(1, {}, kind, 16, cell, cell);
    const int handle = CreateFontHandleFromImage(nullptr, image_.data(), static_cast<int>(image_.size()), edge, -1, 0);
    EXPECT_GE(handle, 0);
    return GetFontRecord(handle);
  }
  static std::uint32_t TexturePixel(FontHandleRecord* font, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, font->CacheImage.Data + y * font->CacheImage.Pitch + x * 4, 4);
    return v;
  }
  static std::uint8_t MemoryByte(FontHandleRecord* font, const GlyphSlot* slot, int x, int y) {
    return font->MemCacheImage[(slot->Row * font->Metrics.MaxWidth + y) * font->MemCachePitch + x];
  }
  std::vector<std::uint8_t> image_;
};

// A 4 x 4 block with 8 of its 16 samples inked: level 32 of 64 on a 32-bit texture, written
// as alpha 4 x 32 - 1 = 127; level 8 of 16 in a memory image, stored as 7.
TEST_F(GlyphRasterTest, OversampledBlocksBecomeLevels) {
  const std::uint8_t block[4] = {0xF0, 0xF0, 0x00, 0x00};
  FontHandleRecord* texture = MakeFont(true, 1, 0);
  ASSERT_EQ(texture->UsesTexture, 1);
  ASSERT_EQ(texture->CacheBits, 32);
  GlyphSlot* slot = &texture->Slots[3];
  ASSERT_EQ(RasterizeGlyph(texture, slot, 'A', 0, 0, GLYPH_BITS1_4X, block, 4, 4, 1, 0, 0, 16, 1), 0);
  EXPECT_EQ(slot->Width, 1);
  EXPECT_EQ(slot->Height, 1);
  // The advance is given in samples like the bitmap, so 16 at 4x becomes 4 pixels, just as the 4 x
  // 4 block becomes one pixel.
  EXPECT_EQ(slot->Advance, 4);
  // On a texture the glyph sits one pixel inside its cell, which is why the reads add 1. The pixel
  // beside it stays white with zero alpha. In the memory image below, the glyph starts at the
  // cell's own corner.
  const int x0 = slot->Column * texture->Metrics.MaxWidth, y0 = slot->Row * texture->Metrics.MaxWidth;
  EXPECT_EQ(TexturePixel(texture, x0 + 1, y0 + 1) >> 24, 127u);
  EXPECT_EQ(TexturePixel(texture, x0 + 2, y0 + 1), 0x00FFFFFFu);
  EXPECT_EQ(texture->DirtySet, 1);
  // Clearing the hooks makes the next font use a memory cache, so the same block can be checked on
  // the other path.
  ResetFontGraphics();
  FontHandleRecord* memory = MakeFont(false, 1, 0);
  ASSERT_EQ(memory->UsesTexture, 0);
  GlyphSlot* mslot = &memory->Slots[2];
  ASSERT_EQ(RasterizeGlyph(memory, mslot, 'A', 0, 0, GLYPH_BITS1_4X, block, 4, 4, 1, 0, 0, 16, 1), 0);
  EXPECT_EQ(MemoryByte(memory, mslot, 0, 0), 7);
}

TEST_F(GlyphRasterTest, YOffsetsSplitIntoARowAndARemainder) {
  // yOffset 5 at 4x: DrawY 1, remainder 1, so the first output row sees source rows -1..2.
  const std::uint8_t rows[4] = {0xF0, 0xF0, 0xF0, 0xF0};
  FontHandleRecord* memory = MakeFont(false, 1, 0);
  GlyphSlot* slot = &memory->Slots[0];
  ASSERT_EQ(RasterizeGlyph(memory, slot, 'B', 0, 0, GLYPH_BITS1_4X, rows, 4, 4, 1, 0, 5, 16, 1), 0);
  EXPECT_EQ(slot->DrawY, 1);
  EXPECT_EQ(slot->Height, 2);
  // Row -1 lies above the bitmap and counts as blank, so the first output row has 3 x 4 = 12 inked
  // samples and the second has the one remaining row of 4. Each level is stored less one, as 11
  // and 3.
  EXPECT_EQ(MemoryByte(memory, slot, 0, 0), 12 - 1);
  EXPECT_EQ(MemoryByte(memory, slot, 0, 1), 4 - 1);
}

// Edge size 1: one ink pixel gets a full 3 x 3 edge square on a texture and a plus in a
// memory image (1 body, 2 edge).
TEST_F(GlyphRasterTest, EdgeOneIsASquareOnTexturesAndAPlusInMemory) {
  const std::uint8_t dot[1] = {0x80};
  FontHandleRecord* memory = MakeFont(false, 0, 1);
  ASSERT_EQ(memory->FontType, static_cast<std::uint32_t>(ZD_FONTTYPE_EDGE));
  GlyphSlot* slot = &memory->Slots[0];
  ASSERT_EQ(RasterizeGlyph(memory, slot, 'C', 0, 0, GLYPH_BITS1, dot, 1, 1, 1, 0, 0, 8, 1), 0);
  // An edge of 1 adds a pixel on both sides, so the width grows from 1 to 3 and the advance from 8
  // to 10.
  EXPECT_EQ(slot->Width, 3);
  EXPECT_EQ(slot->Advance, 10);
  const int plus[3][3] = {{0, 2, 0}, {2, 1, 2}, {0, 2, 0}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(MemoryByte(memory, slot, x, y), plus[y][x]) << x << "," << y;
  }
  ResetFontGraphics();
  FontHandleRecord* texture = MakeFont(true, 0, 1);
  ASSERT_EQ(texture->UsesTexture, 1);
  GlyphSlot* tslot = &texture->Slots[0];
  ASSERT_EQ(RasterizeGlyph(texture, tslot, 'C', 0, 0, GLYPH_BITS1, dot, 1, 1, 1, 0, 0, 8, 1), 0);
  const std::uint32_t full = 0xFFFF, clear = 0x7FFF;  // A1R5G5B5: alpha bit on / off over white
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      std::uint16_t edge = 0, body = 0;
      // The texture keeps the edge image in a second half to the right of the body, GridWidth
      // pixels further along. Each pixel takes 2 bytes, and both halves have the same one-pixel
      // inset.
      std::memcpy(&edge, texture->CacheImage.Data + (1 + y) * texture->CacheImage.Pitch + (texture->GridWidth + 1 + x) * 2, 2);
      std::memcpy(&body, texture->CacheImage.Data + (1 + y) * texture->CacheImage.Pitch + (1 + x) * 2, 2);
      // The two halves complement each other at the centre: the body covers that pixel, so the
      // edge leaves it clear.
      const bool centre = x == 1 && y == 1;
      EXPECT_EQ(edge, centre ? clear : full) << x << "," << y;
      EXPECT_EQ(body, centre ? full : clear) << x << "," << y;
    }
  }
}

TEST_F(GlyphRasterTest, ABlankGlyphOnlyAdvancesAndAnEdgeWidensIt) {
  FontHandleRecord* font = MakeFont(false, 0, 2);
  GlyphSlot* slot = &font->Slots[0];
  ASSERT_EQ(RasterizeGlyph(font, slot, ' ', 0, 1, GLYPH_BITS1, nullptr, 0, 0, 0, 0, 0, 8, 1), 0);
  // The edge of 2 widens both sides, so 8 + 2 x 2 = 12. No bitmap is passed, and the width stays
  // 0.
  EXPECT_EQ(slot->Advance, 12);
  EXPECT_EQ(slot->Width, 0);
  // Even a blank glyph is entered in the code table, so a later lookup finds it cached and need
  // not make it again.
  EXPECT_EQ(font->CodeTable[' '].Slot, slot);
}

// A bitmap larger than its cell is clipped to the cell: the next cell stays empty.
TEST_F(GlyphRasterTest, AGlyphLargerThanItsCellIsClipped) {
  // Eight bytes a row for 40 rows make a 64 x 40 bitmap of solid ink, far more than the 16-pixel
  // cell can hold.
  std::vector<std::uint8_t> big(8 * 40, 0xFF);
  FontHandleRecord* font = MakeFont(false, 0, 0);
  GlyphSlot* slot = &font->Slots[0];
  ASSERT_EQ(RasterizeGlyph(font, slot, 'D', 0, 0, GLYPH_BITS1, big.data(), 64, 40, 8, 0, 0, 64, 1), 0);
  EXPECT_EQ(slot->Width, font->Metrics.MaxWidth);
  EXPECT_EQ(slot->Height, font->Metrics.MaxWidth);
  // One cell takes MaxWidth lines of the image, so the bytes straight after it belong to the next
  // slot. Any ink there would show up as stray marks in another glyph.
  const int cellBytes = font->Metrics.MaxWidth * font->MemCachePitch;
  for (int i = 0; i < cellBytes; ++i) ASSERT_EQ(font->MemCacheImage[cellBytes + i], 0) << i;
}

// When a slot is reused, the old code's table entry has to be cleared. Otherwise a lookup of 'E'
// would still reach this slot and draw the pixels of 'F'.
TEST_F(GlyphRasterTest, ReRasterisingASlotDropsItsOldCode) {
  const std::uint8_t dot[1] = {0x80};
  FontHandleRecord* font = MakeFont(false, 0, 0);
  GlyphSlot* slot = &font->Slots[0];
  RasterizeGlyph(font, slot, 'E', 0, 0, GLYPH_BITS1, dot, 1, 1, 1, 0, 0, 8, 1);
  EXPECT_EQ(font->CodeTable['E'].Used, 1);
  RasterizeGlyph(font, slot, 'F', 0, 0, GLYPH_BITS1, dot, 1, 1, 1, 0, 0, 8, 1);
  EXPECT_EQ(font->CodeTable['E'].Used, 0);
  EXPECT_EQ(font->CodeTable['F'].Slot, slot);
}

}  // namespace
}  // namespace ZeDod
