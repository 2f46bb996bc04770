// Glyph cache set-up, lookup, batched filling and the registered image glyphs.
#include "ZeDodSource/ZdFont/GlyphCache.h"

#include <algorithm>
#include <cstring>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Sizes a font's glyph cache, finds glyphs in it and renders missing ones into it.
// CreateFontToHandle fixes the cell side and the grid and must run before the rest. FindGlyph and
// CacheStringGlyphs look characters up and pass what is missing to AddGlyphsToCache, which renders
// into the next cells in ring order. Rendering to a texture font changes CacheImage and grows
// DirtyRect; FlushGlyphCache then copies that area to the graph once per batch. The batch arrays
// are shared by all fonts, so two calls of CacheStringGlyphs must not overlap.
constexpr int SlotLimit = 2024;
constexpr int BatchStatic = 1024;

std::uint32_t batchCodes[BatchStatic];
std::uint32_t batchVariants[BatchStatic];
std::uint32_t decodedCodes[BatchStatic];
std::uint32_t decodedVariants[BatchStatic];

bool IsEdgeType(const FontHandleRecord* font) { return (font->FontType & 1) != 0; }
bool IsAntialiased(const FontHandleRecord* font) { return (font->FontType & 2) != 0; }

// At 16 bits, antialiased glyphs get 4 bits of alpha; the others need just on or off, so one alpha
// bit is enough.
void SetupCacheImageFormat(PixelFormat* format, int bits, bool alpha) {
  if (bits == 32) {
    SetupArgb8Format(format);
  } else if (alpha) {
    SetupPixelFormat(format, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  } else {
    SetupPixelFormat(format, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  }
}

std::uint16_t ReadWideUnit(const WCHAR* p, bool bigEndian) {
  const std::uint16_t unit = *p;
  return bigEndian ? static_cast<std::uint16_t>(unit >> 8 | unit << 8) : unit;
}

}  // namespace

int DecodeWideCharacter(const WCHAR* units, int count, std::uint32_t* code, std::uint32_t* variant) {
  // Code page 1200 is little-endian UTF-16; with any other value each unit is byte-swapped, so
  // 0x4230 is read as 0x3042.
  const bool bigEndian = GetWideCharCode() != 1200;
  auto decodeOne = [&](int at, std::uint32_t* out) {
    const std::uint16_t unit = ReadWideUnit(units + at, bigEndian);
    // A high surrogate joins only a following low surrogate; alone it is one unknown
    // character and the next unit is read on its own.
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < count) {
      // 0xD83D 0xDE00 gives (0x3D << 10 | 0x200) + 0x10000 = 0x1F600 and takes two units.
      const std::uint16_t next = ReadWideUnit(units + at + 1, bigEndian);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        *out = ((static_cast<std::uint32_t>(unit & 0x3FF) << 10 | (next & 0x3FF)) + 0x10000) & 0xFFFFFF;
        return 2;
      }
    }
    *out = unit;
    return 1;
  };
  // With at least one unit left the result is 1 or more, which is what lets the loop in
  // CacheStringGlyphs end.
  if (count <= 0) {
    *code = 0;
    *variant = 0;
    return 0;
  }
  int used = decodeOne(0, code);
  *variant = 0;
  if (used < count) {
    std::uint32_t next = 0;
    const int nextUnits = decodeOne(used, &next);
    // A variation selector is itself a surrogate pair, so a one-unit character followed by one
    // takes three units. Any other character is left for the next call.
    if (next >= 0xE0100 && next <= 0xE01EF) {
      *variant = next;
      used += nextUnits;
    }
  }
  return used;
}

// Forgets the cached glyphs and numbers the cells down the columns: with 16 cells per column, slot
// 35 gets column 2, row 3. SlotCount and CellsPerColumn must be set first. Registered image glyphs
// and the pixels stay as they are.
void ResetGlyphCache(FontHandleRecord* font) {
  std::memset(font->CodeTable, 0, sizeof font->CodeTable);
  std::memset(font->Slots, 0, sizeof font->Slots);
  std::memset(font->OverflowList, 0, sizeof font->OverflowList);
  font->OverflowCount = 0;
  for (int i = 0; i < font->SlotCount; ++i) {
    font->Slots[i].Index = i;
    font->Slots[i].Column = i / font->CellsPerColumn;
    font->Slots[i].Row = i % font->CellsPerColumn;
  }
  font->Slots[font->SlotCount].Index = -1;
  font->NextSlot = 0;
}

// Does its work only while CacheLost is 1 and otherwise returns 0 at once. An edge font gets one
// graph of double width, with CacheEdgeGraph cut from its right half. The cached glyphs are
// forgotten at the end, so that they are rendered again for the new graph.
int CreateGlyphCacheGraph(FontHandleRecord* font, int async) {
  if (font->CacheLost != 1) return 0;
  font->CacheLost = 0;
  FontGraphics& graphics = GetFontGraphics();
  const bool antialiased = IsAntialiased(font);
  const int width = IsEdgeType(font) ? 2 * font->GridWidth : font->GridWidth;
  font->CacheGraph = graphics.CreateCacheGraph(width, font->GridHeight, antialiased ? font->CacheBits : 16,
                                               antialiased ? 1 : 0, async);
  font->CacheEdgeGraph = IsEdgeType(font) && font->CacheGraph >= 0
                             ? graphics.CutGraph(font->GridWidth, 0, font->GridWidth, font->GridHeight, font->CacheGraph)
                             : -1;
  if (font->CacheGraph < 0) return -1;
  graphics.SetGraphLostFlagPointer(font->CacheGraph, &font->CacheLost);
  int w = 0, h = 0;
  graphics.QueryGraphTextureSize(font->CacheGraph, &w, &h);
  font->TextureWidth = w;
  font->TextureHeight = h;
  font->InvTextureWidth = w > 0 ? 1.0f / static_cast<float>(w) : 0.0f;
  font->InvTextureHeight = h > 0 ? 1.0f / static_cast<float>(h) : 0.0f;
  ResetGlyphCache(font);
  return 0;
}

// Rounds the metrics up to a square cell, builds a texture grid or, failing that, a memory image,
// then makes the work buffer and the platform surface. The enlarged sizes are written back to
// Metrics, so a second call on the same record would add the edge again. A return of -1 frees
// nothing here: what was allocated stays in the record.
int CreateFontToHandle(const FontCreateSettings* settings, FontHandleRecord* font, int async) {
  FontMetricsBlock& m = font->Metrics;
  const bool edge = IsEdgeType(font);
  // MaxWidth 21, Height 24 and EdgeSize 2 give 25, rounded up to 32, and 28; the larger, 32,
  // becomes the cell side.
  int cell = m.MaxWidth + (edge ? 2 * static_cast<int>(font->EdgeSize) : 0);
  cell = (cell + 7) / 8 * 8;
  int height = m.Height + (edge ? 2 * static_cast<int>(font->EdgeSize) : 0);
  height = (height + 1) / 2 * 2;
  if (cell < height) cell = height;
  m.MaxWidth = static_cast<std::uint16_t>(cell);
  m.Height = static_cast<std::uint16_t>(height);
  FontGraphics& graphics = GetFontGraphics();
  const int wanted = settings != nullptr ? settings->WantedCacheChars : 0;
  font->UsesTexture = graphics.UsesTextureCache() ? 1 : 0;
  font->CacheBits = font->UsesTexture && IsAntialiased(font) ? 32 : 16;
  font->DirtySet = 0;
  std::memset(font->DirtyRect, 0, sizeof font->DirtyRect);
  if (font->UsesTexture) {
    int screenWidth = 0, screenHeight = 0;
    graphics.ScreenSize(&screenWidth, &screenHeight);
    // Without a wanted count the grid grows to 85 percent of the screen's pixels: 640 x 480 gives
    // a target of 261120, reached at 512 x 512.
    const long long target = static_cast<long long>(screenWidth) * screenHeight * 85 / 100;
    const int maxSize = std::min(graphics.MaxTextureSize(), 8192);
    // An edge font's graph is twice as wide as the grid, so the grid may take only half the
    // largest texture width.
    const int widthLimit = edge ? std::min(graphics.MaxTextureSize() / 2, 8192) : maxSize;
    const int heightLimit = maxSize;
    int w = 8, h = 8;
    int count = (h / cell) * (w / cell);
    // Width and height double in turn, width first. With cell side 32 and 100 wanted cells the
    // grid stops at 512 x 256, which holds 8 * 16 = 128 cells. It also stops once both limits are
    // reached, even with fewer cells than wanted.
    while (count < SlotLimit) {
      if (wanted > 0 ? count >= wanted : (static_cast<long long>(w) * h >= target && count >= 10)) break;
      if (w >= widthLimit) {
        if (h >= heightLimit) break;
        h *= 2;
      } else if (h < heightLimit && w > h) {
        h *= 2;
      } else {
        w *= 2;
      }
      count = (h / cell) * (w / cell);
    }
    count = std::min(count, SlotLimit);
    font->GridWidth = w;
    font->GridHeight = h;
    font->CellsPerColumn = h / cell;
    font->SlotCount = count;
    PixelFormat format{};
    SetupCacheImageFormat(&format, font->CacheBits, IsAntialiased(font));
    if (CreateBaseImageOfFormat(edge ? w * 2 : w, h, &format, &font->CacheImage) < 0) {
      WriteLogText(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
      return -1;
    }
    PaintBaseImage(&font->CacheImage, 255, 255, 255, 0);
    // CreateGlyphCacheGraph does nothing unless the cache is marked lost.
    font->CacheLost = 1;
    if (CreateGlyphCacheGraph(font, async) < 0) {
      WriteLogText(u"テクスチャ文字キャッシュの作成に失敗しました\n");
      // Makes the next block build the memory image instead, which is why it tests UsesTexture
      // again.
      font->UsesTexture = 0;
      font->CacheBits = 16;
    }
  }
  if (!font->UsesTexture) {
    font->MemCacheBits = font->FontType == ZD_FONTTYPE_NORMAL ? 1 : 8;
    // Room for about 327680 pixels, but at least 20 cells: side 32 gives 320 cells, side 160 gives
    // 12 and so 20.
    int count = wanted > 0 ? wanted : std::max(327680 / (cell * cell), 20);
    count = std::min(count, SlotLimit);
    font->GridWidth = cell;
    font->GridHeight = count * cell;
    font->SlotCount = font->CellsPerColumn = count;
    font->MemCachePitch = (cell * font->MemCacheBits + 7) / 8;
    font->MemCacheImage =
        static_cast<std::uint8_t*>(ZD_CALLOC(static_cast<std::size_t>(font->MemCachePitch) * font->GridHeight));
    if (font->MemCacheImage == nullptr) {
      WriteLogText(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
      return -1;
    }
  }
  // Holds a converted glyph at one byte per pixel; the rasteriser clips glyphs to the cell, so
  // this size is enough.
  font->WorkBufferSize = (cell + 4) * (cell + 4);
  font->WorkBuffer = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(font->WorkBufferSize)));
  if (font->WorkBuffer == nullptr) {
    WriteLogText(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  if (CreateGlyphCacheDib(font) < 0) return -1;
  ResetGlyphCache(font);
  return 0;
}

// Grows the pending rectangle (left, top, right, bottom) to enclose rect: {0, 0, 32, 32} and {0,
// 64, 32, 96} become {0, 0, 32, 96}. The cells in between are sent again too, with the pixels
// CacheImage holds for them.
void AddGlyphCacheDirtyRect(FontHandleRecord* font, const int* rect) {
  if (!font->DirtySet) {
    std::memcpy(font->DirtyRect, rect, sizeof font->DirtyRect);
    font->DirtySet = 1;
    return;
  }
  font->DirtyRect[0] = std::min(font->DirtyRect[0], rect[0]);
  font->DirtyRect[1] = std::min(font->DirtyRect[1], rect[1]);
  font->DirtyRect[2] = std::max(font->DirtyRect[2], rect[2]);
  font->DirtyRect[3] = std::max(font->DirtyRect[3], rect[3]);
}

void FlushGlyphCache(FontHandleRecord* font) {
  if (!font->DirtySet) return;
  font->DirtySet = 0;
  FontGraphics& graphics = GetFontGraphics();
  graphics.TransferImageToGraphRect(&font->CacheImage, font->DirtyRect, font->DirtyRect[0], font->DirtyRect[1],
                                    font->CacheGraph);
  // The rectangle covers the body half only, so the same area half an image further right is sent
  // for the edges.
  if (IsEdgeType(font)) {
    const int half = font->CacheImage.Width / 2;
    const int shifted[4] = {font->DirtyRect[0] + half, font->DirtyRect[1], font->DirtyRect[2] + half,
                            font->DirtyRect[3]};
    graphics.TransferImageToGraphRect(&font->CacheImage, shifted, shifted[0], shifted[1], font->CacheGraph);
  }
}

namespace {

// Codes up to 0xFFFF index the table directly; higher ones are compared one by one with the code
// at the start of each entry. A character with a variation selector is not found, which sends
// FindGlyph on to the substitute fonts.
const std::uint8_t* FontFileGlyph(FontHandleRecord* font, std::uint32_t code, std::uint32_t variant) {
  if (variant != 0) return nullptr;
  if (code <= 0xFFFF) return font->FontFileCodeTable[code];
  const std::uint32_t highCount =
      font->FontFileBlock != nullptr ? (font->FontFileHeader[20] | font->FontFileHeader[21] << 8 |
                                        font->FontFileHeader[22] << 16 |
                                        static_cast<std::uint32_t>(font->FontFileHeader[23]) << 24)
                                     : 0;
  for (std::uint32_t i = 0; i < highCount; ++i) {
    const std::uint8_t* entry = font->FontFileHighCodes[i];
    if (entry != nullptr &&
        (entry[0] | entry[1] << 8 | entry[2] << 16 | static_cast<std::uint32_t>(entry[3]) << 24) == code) {
      return entry;
    }
  }
  return nullptr;
}

std::int16_t S16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

// Renders one glyph of a font file into a slot; 0 or -1 (no such glyph, bad data).
int RenderFontFileGlyph(FontHandleRecord* font, GlyphSlot* slot, std::uint32_t code, std::uint32_t variant) {
  const std::uint8_t* entry = FontFileGlyph(font, code, variant);
  if (entry == nullptr) return -1;
  // Entry layout, little-endian: code at 0, packed flag at 4, x offset, y offset and advance at 6,
  // 8 and 10, then width, height, data offset and pitch.
  const int width = U16(entry + 12), height = U16(entry + 14);
  const std::uint32_t offset = U32(entry + 16), pitch = U32(entry + 20);
  const std::uint8_t* pixelsEnd = font->FontFileBlock + font->FontFileSize;
  const std::uint8_t* data = font->FontFilePixels + offset;
  // Taken in 64 bits, since a 32-bit product could wrap to a small number and pass the size tests
  // below.
  const std::uint64_t bytes = static_cast<std::uint64_t>(pitch) * height;
  const std::uint32_t unpackSize = U32(font->FontFileHeader + 12);
  if (entry[4] == 1) {
    // Packed glyph data: bounded by the image and by the unpack buffer.
    if (offset > static_cast<std::uint64_t>(pixelsEnd - font->FontFilePixels) || bytes > unpackSize) return -1;
    const std::size_t available = static_cast<std::size_t>(pixelsEnd - data);
    // Fewer bytes than the rows need means bad data; without this test leftovers in the unpack
    // buffer would be drawn.
    if (DecodeLz(data, available, font->FontFileUnpackBuffer, unpackSize) < static_cast<std::int64_t>(bytes)) {
      return -1;
    }
    data = font->FontFileUnpackBuffer;
  } else if (offset > static_cast<std::uint64_t>(pixelsEnd - font->FontFilePixels) ||
             bytes > static_cast<std::uint64_t>(pixelsEnd - data)) {
    return -1;
  }
  const int kind = font->FontFilePixelKind == 4 ? GLYPH_NIBBLES
                   : font->FontFilePixelKind == 8 ? GLYPH_LEVELS256
                                                  : GLYPH_BITS1;
  // A glyph without area passes null data, which the rasteriser registers as a blank that still
  // has its advance.
  return RasterizeGlyph(font, slot, code, variant, 0, kind, width > 0 && height > 0 ? data : nullptr, width, height,
                        static_cast<int>(pitch), S16(entry + 6), S16(entry + 8), S16(entry + 10), 1);
}

}  // namespace

// Renders each code into the cell at NextSlot and returns the slot of the last code, or null if
// that one failed, whatever happened before it. The slot is good only until the ring comes round
// and reuses it. Face-name fonts need the platform surface selected before the first glyph and
// released after the last.
GlyphSlot* AddGlyphsToCache(int count, const std::uint32_t* codes, const std::uint32_t* variants,
                            FontHandleRecord* font) {
  if (font->UsesTexture && !GetFontGraphics().DeviceExists()) return nullptr;
  if (!font->IsFontFile && SelectFontToCacheSurface(font) < 0) return nullptr;
  GlyphSlot* result = nullptr;
  for (int i = 0; i < count; ++i) {
    GlyphSlot* slot = &font->Slots[font->NextSlot];
    const std::uint32_t variant = variants != nullptr ? variants[i] : 0;
    const int rendered = font->IsFontFile ? RenderFontFileGlyph(font, slot, codes[i], variant)
                                          : GetGlyphBitmap(font, slot, codes[i], variant);
    // NextSlot stays where it is, so the next glyph takes the same cell.
    if (rendered < 0) {
      result = nullptr;
      continue;
    }
    font->NextSlot = font->NextSlot + 1 >= font->SlotCount ? 0 : font->NextSlot + 1;
    result = slot;
  }
  FlushGlyphCache(font);
  if (!font->IsFontFile && ReleaseCacheSurface(font) < 0) result = nullptr;
  return result;
}

// Decodes the string, gathers the characters not cached yet, without duplicates, and renders them
// in one batch. A glyph that can't be rendered is no error; -1 means that the large buffer could
// not be allocated. The output arrays need room for up to one entry per unit of the string.
int CacheStringGlyphs(FontHandleRecord* font, const WCHAR* string, int length, std::uint32_t* codesOut,
                      std::uint32_t* variantsOut, int* countOut) {
  if (length < 0) {
    length = 0;
    while (string[length] != 0) ++length;
  }
  std::uint32_t* batch = batchCodes;
  std::uint32_t* batchVariant = batchVariants;
  std::uint32_t* codes = decodedCodes;
  std::uint32_t* variants = decodedVariants;
  std::uint8_t* allocation = nullptr;
  if (length > BatchStatic) {
    allocation = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(length) * 24));
    if (allocation == nullptr) return -1;
    auto* words = reinterpret_cast<std::uint32_t*>(allocation);
    batch = words;
    batchVariant = words + length;
    codes = words + 2 * length;
    variants = words + 3 * length;
  }
  int decoded = 0;
  for (int at = 0; at < length;) {
    std::uint32_t code = 0, variant = 0;
    at += DecodeWideCharacter(string + at, length - at, &code, &variant);
    codes[decoded] = code;
    variants[decoded] = variant;
    ++decoded;
  }
  int collected = 0;
  // More new characters than cells would overwrite glyphs of this same batch; the rest are left
  // for FindGlyph.
  for (int i = 0; i < decoded && collected < font->SlotCount; ++i) {
    const std::uint32_t code = codes[i], variant = variants[i];
    bool isImage = false;
    for (int g = 0; g < font->ImageGlyphCount && !isImage; ++g) {
      isImage = font->ImageGlyphs[g].Code == code && font->ImageGlyphs[g].VariantCode == variant;
    }
    if (isImage) continue;
    // These characters have no CodeTable entry to mark, so duplicates are sought in the batch and
    // in OverflowList.
    if (code > 0xFFFF || variant != 0) {
      bool known = false;
      for (int b = 0; b < collected && !known; ++b) known = batch[b] == code && batchVariant[b] == variant;
      for (int o = 0; o < font->OverflowCount && !known; ++o) {
        known = font->OverflowList[o]->Code == code && font->OverflowList[o]->VariantCode == variant;
      }
      if (known) continue;
    } else {
      if (font->CodeTable[code].Used) continue;
      // Marks the code before it has a slot, so that the second A of ABA is skipped.
      font->CodeTable[code].Used = 1;
    }
    batch[collected] = code;
    batchVariant[collected] = variant;
    ++collected;
  }
  // Takes the marks back before rendering. RegisterSlot sets Used again for glyphs that succeed; a
  // failed one must not stay marked, or later strings would skip it.
  for (int b = 0; b < collected; ++b) {
    if (batch[b] <= 0xFFFF && batchVariant[b] == 0 && font->CodeTable[batch[b]].Slot == nullptr) {
      font->CodeTable[batch[b]].Used = 0;
    }
  }
  if (collected > 0) AddGlyphsToCache(collected, batch, batchVariant, font);
  if (codesOut != nullptr) std::memcpy(codesOut, codes, static_cast<std::size_t>(decoded) * 4);
  if (variantsOut != nullptr) std::memcpy(variantsOut, variants, static_cast<std::size_t>(decoded) * 4);
  if (countOut != nullptr) *countOut = decoded;
  TaggedFree(allocation);
  return 0;
}

// Tries registered images, then the cache, then rendering, then the substitute fonts in list
// order. A substitute is searched by the same steps, so fontOut names the font that really has the
// glyph, and offsets add up: 2 for a substitute and 1 for its own substitute give 3. On failure
// fontOut still names the starting font.
GlyphSlot* FindGlyph(std::uint32_t variant, FontHandleRecord** fontOut, int* offsetXOut, int* offsetYOut,
                     int searchImages, FontHandleRecord* font, std::uint32_t code) {
  if (fontOut != nullptr) *fontOut = font;
  if (offsetXOut != nullptr) *offsetXOut = 0;
  if (offsetYOut != nullptr) *offsetYOut = 0;
  if (searchImages) {
    for (int g = 0; g < font->ImageGlyphCount; ++g) {
      if (font->ImageGlyphs[g].Code == code && font->ImageGlyphs[g].VariantCode == variant) {
        return &font->ImageGlyphs[g];
      }
    }
  }
  if (code > 0xFFFF || variant != 0) {
    for (int o = 0; o < font->OverflowCount; ++o) {
      if (font->OverflowList[o]->Code == code && font->OverflowList[o]->VariantCode == variant) {
        return font->OverflowList[o];
      }
    }
  } else if (font->CodeTable[code].Used == 1 && font->CodeTable[code].Slot != nullptr) {
    return font->CodeTable[code].Slot;
  }
  if (GlyphSlot* slot = AddGlyphsToCache(1, &code, &variant, font)) return slot;
  for (int s = 0; s < font->SubstituteCount;) {
    FontHandleRecord* substitute = GetFontRecord(font->Substitutes[s].Font);
    // A substitute whose handle no longer resolves is dropped; the list has shifted, so the search
    // starts over.
    if (substitute == nullptr) {
      RemoveSubstituteFont(static_cast<int>(font->Header.Handle), font->Substitutes[s].Font);
      s = 0;
      continue;
    }
    FontHandleRecord* inner = nullptr;
    int innerX = 0, innerY = 0;
    if (GlyphSlot* slot = FindGlyph(variant, &inner, &innerX, &innerY, searchImages, substitute, code)) {
      if (fontOut != nullptr) *fontOut = inner;
      if (offsetXOut != nullptr) *offsetXOut = font->Substitutes[s].OffsetX + innerX;
      if (offsetYOut != nullptr) *offsetYOut = font->Substitutes[s].OffsetY + innerY;
      return slot;
    }
    ++s;
  }
  return nullptr;
}

// Registers graph as the glyph for the first character of the string, or replaces the entry
// already there for that code. The slot keeps the graph handle in Index and lives outside the
// cache ring, so rendering never overwrites it. The result is -1 when all 256 places are taken.
int AddGlyphImageToFont(int handle, const WCHAR* stringWide, int graph, int drawX, int drawY, int advance) {
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr || stringWide == nullptr) return -1;
  int bytes = 0;
  const std::uint32_t code = GetCharCodePoint(stringWide, GetWideCharCode(), &bytes);
  GlyphSlot* slot = nullptr;
  for (int g = 0; g < font->ImageGlyphCount && slot == nullptr; ++g) {
    if (font->ImageGlyphs[g].Code == code) slot = &font->ImageGlyphs[g];
  }
  if (slot == nullptr) {
    if (font->ImageGlyphCount >= FontImageGlyphMax) return -1;
    slot = &font->ImageGlyphs[font->ImageGlyphCount++];
  }
  slot->DrawX = static_cast<std::int16_t>(drawX);
  slot->DrawY = static_cast<std::int16_t>(drawY);
  slot->Advance = static_cast<std::int16_t>(advance);
  slot->Code = code;
  slot->InUse = 1;
  slot->IsImage = 1;
  int w = 0, h = 0;
  GetFontGraphics().QueryGraphSize(graph, &w, &h);
  slot->Width = static_cast<std::uint16_t>(w);
  slot->Height = static_cast<std::uint16_t>(h);
  slot->Index = graph;
  slot->TableEntry = nullptr;
  return 0;
}

// Converts the string to the wide form first, then registers the graph with no offset and an
// advance of 8.
int AddGlyphImageToFontChar(int handle, const void* string, int graph) {
  const int charCode = GetFontCharCode(handle == -2 ? GetDefaultFontHandleValue() : handle);
  if (charCode < 0 || string == nullptr) return -1;
  const int length = CharCodeStrLength(charCode, string);
  WCHAR stack[512];
  WCHAR* wide = stack;
  const int bytes = length * 2 + 32;
  if (length >= 505) {
    wide = static_cast<WCHAR*>(ZD_MALLOC(static_cast<std::size_t>(bytes)));
    if (wide == nullptr) return -1;
  }
  ConvertStringCharCode(string, -1, charCode, wide, wide == stack ? sizeof stack : static_cast<std::uint32_t>(bytes),
                        GetWideCharCode());
  const int result = AddGlyphImageToFont(handle, wide, graph, 0, 0, 8);
  if (wide != stack) TaggedFree(wide);
  return result;
}

// Removes the first entry for that handle and closes the gap without reordering, as FindGlyph
// searches in list order. With three entries, removing the second moves one.
int RemoveSubstituteFont(int handle, int substituteHandle) {
  HandleHeader* header = LookupHandleRecord(handle);
  if (header == nullptr) return -1;
  // The cast relies on Header being the first member of FontHandleRecord.
  auto* font = reinterpret_cast<FontHandleRecord*>(header);
  for (int s = 0; s < font->SubstituteCount; ++s) {
    if (font->Substitutes[s].Font == substituteHandle) {
      std::memmove(&font->Substitutes[s], &font->Substitutes[s + 1],
                   static_cast<std::size_t>(font->SubstituteCount - s - 1) * sizeof(FontSubstitute));
      --font->SubstituteCount;
      return 0;
    }
  }
  return -1;
}

}  // namespace ZeDod
