// The glyph cache of a font: a texture grid of square cells or a one-cell-wide memory image,
// its code table and overflow list, registered image glyphs, and the rasteriser that writes
// one glyph into a cell.
#pragma once

#include "ZeDodSource/ZdFont/FontRecord.h"

namespace ZeDod {

int CreateFontToHandle(const FontCreateSettings* settings, FontHandleRecord* font, int async);
void ResetGlyphCache(FontHandleRecord* font);
int CreateGlyphCacheGraph(FontHandleRecord* font, int async);
int CacheStringGlyphs(FontHandleRecord* font, const WCHAR* string, int length, std::uint32_t* codesOut,
                      std::uint32_t* variantsOut, int* countOut);
GlyphSlot* AddGlyphsToCache(int count, const std::uint32_t* codes, const std::uint32_t* variants,
                            FontHandleRecord* font);
GlyphSlot* FindGlyph(std::uint32_t variant, FontHandleRecord** fontOut, int* offsetXOut, int* offsetYOut,
                     int searchImages, FontHandleRecord* font, std::uint32_t code);
void AddGlyphCacheDirtyRect(FontHandleRecord* font, const int* rect);
void FlushGlyphCache(FontHandleRecord* font);
int AddGlyphImageToFont(int handle, const WCHAR* stringWide, int graph, int drawX, int drawY, int advance);
int AddGlyphImageToFontChar(int handle, const void* string, int graph);
int RemoveSubstituteFont(int handle, int substituteHandle);

// Decodes one character of a wide string at `units` (count units left): its code, its
// variation selector (0 for none) and the units taken.
int DecodeWideCharacter(const WCHAR* units, int count, std::uint32_t* code, std::uint32_t* variant);

// Rasteriser input kinds.
enum GlyphSourceKind : int {
  GLYPH_BITS1 = 0,
  GLYPH_BITS1_4X = 1,
  GLYPH_BITS1_8X = 2,
  GLYPH_BITS1_16X = 3,
  GLYPH_NIBBLES = 4,
  GLYPH_DIB8 = 5,
  GLYPH_LEVELS17 = 6,
  GLYPH_LEVELS65 = 7,
  GLYPH_LEVELS256 = 8,
};

int RasterizeGlyph(FontHandleRecord* font, GlyphSlot* slot, std::uint32_t code, std::uint32_t variant, int blank,
                   int kind, const std::uint8_t* data, int width, int height, int pitch, int xOffset, int yOffset,
                   int advance, int recordChange);

// The platform back end's glyph renderer for fonts made from a face name.
int GetGlyphBitmap(FontHandleRecord* font, GlyphSlot* slot, std::uint32_t code, std::uint32_t variant);

}  // namespace ZeDod
