// The record behind a "Font" handle and the records of its glyph cache. The metrics block
// keeps the byte layout of a font data image's header bytes 280-343, so that a font file
// fills it with one copy.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "platform/base/WinTypes.h"

namespace ZeDod {

// Lays out the state one font handle keeps: its metrics, font-file pointers, substitutes and glyph
// cache. A character code leads through CodeTable, or through OverflowList when it exceeds 0xFFFF
// or carries a variant, to a GlyphSlot, whose Column and Row give the cell in CacheImage or
// MemCacheImage. A slot and its table entry point at each other, so both ends must change
// together.
inline constexpr int FontMaxHandles = 256;
// One more than the 2024 cells the cache may use: ResetGlyphCache writes an Index of -1 into the
// slot after the last one.
inline constexpr int GlyphSlotMax = 2025;
inline constexpr int GlyphCodeTableSize = 65536;
inline constexpr int GlyphOverflowMax = 1024;
inline constexpr int FontImageGlyphMax = 256;
inline constexpr int FontSubstituteMax = 16;

// Bit 0 asks for an edge and bit 1 for antialiasing; the higher bits pick the oversampling, so 35
// is 32 + 2 + 1, an antialiased edge at 8x8.
enum FontTypeValue : std::uint32_t {
  ZD_FONTTYPE_NORMAL = 0,
  ZD_FONTTYPE_EDGE = 1,
  ZD_FONTTYPE_ANTIALIASING = 2,
  ZD_FONTTYPE_ANTIALIASING_EDGE = 3,
  ZD_FONTTYPE_ANTIALIASING_4X4 = 18,
  ZD_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19,
  ZD_FONTTYPE_ANTIALIASING_8X8 = 34,
  ZD_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35,
  ZD_FONTTYPE_ANTIALIASING_16X16 = 50,
  ZD_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51,
};

struct KerningPair {
  // Pairs must be sorted by First, because the run of a character is found by binary search.
  std::uint32_t First;
  std::uint32_t Second;
  std::int32_t Amount;
  std::uint32_t Reserved;
};
static_assert(sizeof(KerningPair) == 16);

struct GlyphCodeEntry;

struct GlyphSlot {
  std::uint32_t Code;
  std::uint32_t VariantCode;
  std::uint8_t InUse;
  std::uint8_t IsImage;
  std::int16_t DrawX;
  std::int16_t DrawY;
  std::int16_t Advance;
  std::uint16_t Width;
  std::uint16_t Height;
  // Cell number of a cached glyph, but the graph handle of a registered image glyph.
  std::int32_t Index;
  std::int32_t Column;
  std::int32_t Row;
  KerningPair* Kerning;
  std::int32_t KerningCount;
  GlyphCodeEntry* TableEntry;
};

struct GlyphCodeEntry {
  // 1 with a null Slot is a passing mark that CacheStringGlyphs sets to skip duplicates.
  int Used;
  GlyphSlot* Slot;
};

#pragma pack(push, 1)
struct FontMetricsBlock {
  std::uint16_t Thickness;
  std::uint16_t Size;
  std::uint16_t Height;
  std::uint16_t HeightAdjust;
  std::uint8_t Italic;
  std::uint8_t Reserved0;
  // CreateFontToHandle replaces it with the side of the square cache cell, edge included, and the
  // rasteriser reads it as such.
  std::uint16_t MaxWidth;
  std::uint16_t CharSet;
  std::uint16_t CodePage;
  std::int16_t Ascent;
  std::uint16_t Reserved1;
  std::uint32_t KerningPairCount;
  std::uint8_t Reserved2[40];
};
#pragma pack(pop)
static_assert(sizeof(FontMetricsBlock) == 64);

struct FontSubstitute {
  int Font;
  int OffsetX;
  int OffsetY;
};

// The platform back end's part of a font made from a face name.
struct FontPlatformData {
  int UseTextOut;
  HBITMAP DibSection;
  void* DibPixels;
  int DibPitch;
  HFONT Font;
  void* UnicodeRanges;  // GLYPHSET
  std::uint8_t* OutlineBuffer;
  int OutlineBufferSize;
};

struct FontCreateSettings {
  int WantedCacheChars;
};

struct FontHandleRecord {
  HandleHeader Header;
  FontPlatformData* PlatformData;
  int* LostFlag;
  int IsFontFile;
  std::uint8_t* FontFileBlock;
  int FontFileSize;
  std::uint8_t* FontFileHeader;
  std::uint8_t* FontFileGlyphs;
  std::uint8_t* FontFilePixels;
  int FontFilePixelKind;
  std::uint8_t** FontFileCodeTable;
  std::uint8_t** FontFileHighCodes;
  std::uint8_t* FontFileUnpackBuffer;
  GlyphSlot Slots[GlyphSlotMax];
  GlyphCodeEntry CodeTable[GlyphCodeTableSize];
  int OverflowCount;
  GlyphSlot* OverflowList[GlyphOverflowMax];
  // Cell for the next rendered glyph; it wraps to 0 after SlotCount - 1, so the oldest glyph is
  // overwritten first.
  int NextSlot;
  int SlotCount;
  std::uint8_t* MemCacheImage;
  int MemCachePitch;
  int MemCacheBits;
  KerningPair* KerningPairs;
  int ImageGlyphCount;
  GlyphSlot ImageGlyphs[FontImageGlyphMax];
  int SubstituteCount;
  FontSubstitute Substitutes[FontSubstituteMax];
  char FaceNameText[256];
  WCHAR FaceName[256];
  FontMetricsBlock Metrics;
  int CharCodeOverride;
  int CharSpacing;
  int LineSpacingSet;
  int LineSpacing;
  std::uint32_t FontType;
  std::uint32_t EdgeSize;
  BaseImage EdgeImage;
  int GridWidth;
  int GridHeight;
  int CellsPerColumn;
  std::uint8_t* WorkBuffer;
  int WorkBufferSize;
  int CacheGraph;
  int CacheEdgeGraph;
  int CacheLost;
  // For edge types twice GridWidth wide: bodies in the left half, edges in the right.
  BaseImage CacheImage;
  int CacheBits;
  int TextureWidth;
  int TextureHeight;
  float InvTextureWidth;
  float InvTextureHeight;
  int DirtySet;
  int DirtyRect[4];
  int UsesTexture;
  FontPlatformData Platform;
};

// The oversampling factor of a font type (1, 4, 8 or 16).
inline int FontTypeOversampling(std::uint32_t type) {
  switch (type) {
    case ZD_FONTTYPE_ANTIALIASING_4X4:
    case ZD_FONTTYPE_ANTIALIASING_EDGE_4X4: return 4;
    case ZD_FONTTYPE_ANTIALIASING_8X8:
    case ZD_FONTTYPE_ANTIALIASING_EDGE_8X8: return 8;
    case ZD_FONTTYPE_ANTIALIASING_16X16:
    case ZD_FONTTYPE_ANTIALIASING_EDGE_16X16: return 16;
    default: return 1;
  }
}

// The GDI char set and the code page of a char-set index 0-7 (0xFFFF for none).
int CharSetIndexToGdiCharSet(int index);
int CharSetIndexToCodePage(int index);

}  // namespace ZeDod
