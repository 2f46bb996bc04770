// One glyph bitmap into its glyph cache cell: oversampled outlines counted down to levels,
// levels scaled, edges stamped with a brush, and the result written as texture pixels or as
// memory-image bytes. A glyph larger than its cell is clipped to the cell.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"

namespace ZeDod {

namespace {

// Draws one glyph into the cache cell of its slot. RasterizeGlyph unmaps the slot's old glyph,
// scales position and size down from the oversampled source, clips and clears the cell, and brings
// the source onto one level scale that Source::At reads. It then writes plain or edged pixels,
// marks a texture cell dirty if asked, and maps the slot to its new code last. Textures keep the
// coverage in alpha; memory images keep bits or bytes. The brush and layer buffers are shared by
// all calls, so calls must not overlap.
enum Scale { SCALE_INK_BITS, SCALE_INK_BYTES, SCALE_17, SCALE_65, SCALE_256 };

// The source after level conversion: rows of bits (ink) or of bytes.
struct Source {
  const std::uint8_t* data;
  int pitch;
  Scale scale;
  // The level of a fully covered pixel on each scale.
  int full() const { return scale == SCALE_17 ? 16 : scale == SCALE_65 ? 64 : scale == SCALE_256 ? 255 : 1; }
  int bits() const { return scale == SCALE_17 ? 4 : scale == SCALE_65 ? 6 : 8; }
  int At(int x, int y) const {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * pitch;
    // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
    if (scale == SCALE_INK_BITS) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    if (scale == SCALE_INK_BYTES) return row[x] != 0 ? 1 : 0;
    return row[x];
  }
};

const char* const brush2[] = {".###.", "#####", "#####", "#####", ".###."};
const char* const brush3[] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
const char* const brush4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                              "#########", "#########", ".#######.", "..#####.."};

// The brush of an edge size as a (2S+1)-square mask.
void BuildBrush(const FontHandleRecord* font, std::vector<std::uint8_t>& brush) {
  // Edge size 1 stamps a full 3 x 3 square on textures but a plus shape on memory images. Sizes
  // without a built-in mask read EdgeImage, one byte per pixel; with no image the brush is empty
  // and no edge appears.
  const int s = static_cast<int>(font->EdgeSize), side = 2 * s + 1;
  brush.assign(static_cast<std::size_t>(side) * side, 0);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::uint8_t on = 0;
      if (s == 1) {
        on = font->UsesTexture ? 1 : (x == 1 || y == 1);
      } else if (s == 2) {
        on = brush2[y][x] == '#';
      } else if (s == 3) {
        on = brush3[y][x] == '#';
      } else if (s == 4) {
        on = brush4[y][x] == '#';
      } else if (font->EdgeImage.Data != nullptr) {
        on = font->EdgeImage.Data[static_cast<std::ptrdiff_t>(y) * font->EdgeImage.Pitch + x] != 0;
      }
      brush[static_cast<std::size_t>(y) * side + x] = on;
    }
  }
}

struct TextureWriter {
  BaseImage* image;
  std::uint32_t rgb, full;
  int alphaTop;  // AlphaShift + AlphaWidth
  // Puts the coverage into alpha and sets all colour bits. With alpha in bits 24-31, level 32 of
  // 64 becomes (32 << 26) - 1 = 0x7FFFFFFF, alpha 0x7F. Level 0 must leave early, because 0 - 1
  // would set every bit and make the pixel opaque.
  std::uint32_t Level(int level, const Source& s) const {
    if (s.scale == SCALE_INK_BITS || s.scale == SCALE_INK_BYTES) return level != 0 ? full : rgb;
    if (s.scale == SCALE_256) return rgb | (static_cast<std::uint32_t>(level) << (alphaTop - 8));
    if (level <= 0) return rgb;
    if (level >= s.full()) return full;
    return rgb | ((static_cast<std::uint32_t>(level) << (alphaTop - s.bits())) - 1);
  }
  // Has no bounds test of its own; Fill and the clipping in RasterizeGlyph keep x and y inside the
  // image.
  void Put(int x, int y, std::uint32_t value) const {
    std::uint8_t* p = image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch + x * image->Format.PixelBytes;
    if (image->Format.PixelBytes == 4) {
      std::memcpy(p, &value, 4);
    } else {
      const auto v = static_cast<std::uint16_t>(value);
      std::memcpy(p, &v, 2);
    }
  }
  void Fill(int x0, int y0, int side, std::uint32_t value) const {
    for (int y = y0; y < y0 + side && y < image->Height; ++y) {
      for (int x = x0; x < x0 + side && x < image->Width; ++x) Put(x, y, value);
    }
  }
};

// Must run before the slot gets a new glyph: otherwise the old code would still lead to this cell
// and show the new character. A slot without a TableEntry is sought in OverflowList.
void ReleaseSlot(FontHandleRecord* font, GlyphSlot* slot) {
  if (!slot->InUse) return;
  if (slot->TableEntry != nullptr) {
    slot->TableEntry->Used = 0;
    slot->TableEntry->Slot = nullptr;
    slot->TableEntry = nullptr;
  } else {
    for (int i = 0; i < font->OverflowCount; ++i) {
      if (font->OverflowList[i] == slot) {
        std::memmove(&font->OverflowList[i], &font->OverflowList[i + 1],
                     static_cast<std::size_t>(font->OverflowCount - i - 1) * sizeof(GlyphSlot*));
        --font->OverflowCount;
        break;
      }
    }
  }
  slot->InUse = 0;
}

void RegisterSlot(FontHandleRecord* font, GlyphSlot* slot) {
  if (slot->Code <= 0xFFFF && slot->VariantCode == 0) {
    font->CodeTable[slot->Code] = {1, slot};
    slot->TableEntry = &font->CodeTable[slot->Code];
  } else {
    slot->TableEntry = nullptr;
    if (font->OverflowCount >= GlyphOverflowMax) {
      // The oldest listed glyph goes (the slot being registered is not it).
      int oldest = font->OverflowList[0] == slot && font->OverflowCount > 1 ? 1 : 0;
      // The evicted slot keeps its cell until the ring reaches it; InUse 0 makes ReleaseSlot skip
      // it then.
      font->OverflowList[oldest]->InUse = 0;
      std::memmove(&font->OverflowList[oldest], &font->OverflowList[oldest + 1],
                   static_cast<std::size_t>(font->OverflowCount - oldest - 1) * sizeof(GlyphSlot*));
      --font->OverflowCount;
    }
    font->OverflowList[font->OverflowCount++] = slot;
  }
  slot->InUse = 1;
  slot->IsImage = 0;
}

// Points the slot at its character's run inside the font's KerningPairs, which the slot doesn't
// own. With First values 65, 65 and 86, a slot of code 65 gets a count of 2. Code must be set
// before the call.
void FindKerningRun(FontHandleRecord* font, GlyphSlot* slot) {
  slot->Kerning = nullptr;
  slot->KerningCount = 0;
  const std::uint32_t count = font->Metrics.KerningPairCount;
  if (font->KerningPairs == nullptr || count == 0) return;
  KerningPair* begin = font->KerningPairs;
  KerningPair* end = begin + count;
  KerningPair* first = std::lower_bound(begin, end, slot->Code,
                                        [](const KerningPair& p, std::uint32_t code) { return p.First < code; });
  if (first == end || first->First != slot->Code) return;
  KerningPair* last = first;
  while (last != end && last->First == slot->Code) ++last;
  slot->Kerning = first;
  slot->KerningCount = static_cast<std::int32_t>(last - first);
}

// Rounds towards minus infinity, so -3 over 4 gives -1 where plain division gives 0; b must be
// positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Width, height, offsets and advance come in oversampled pixels. A result of -1 means that the
// source kind doesn't suit the font type; the slot is then unmapped and its cell cleared.
int RasterizeGlyph(FontHandleRecord* font, GlyphSlot* slot, std::uint32_t code, std::uint32_t variant, int blank,
                   int kind, const std::uint8_t* data, int width, int height, int pitch, int xOffset, int yOffset,
                   int advance, int recordChange) {
  ReleaseSlot(font, slot);
  slot->Code = code;
  slot->VariantCode = variant;
  FindKerningRun(font, slot);
  const int f = kind == GLYPH_BITS1_4X ? 4 : kind == GLYPH_BITS1_8X ? 8 : kind == GLYPH_BITS1_16X ? 16 : 1;
  const bool edge = (font->FontType & 1) != 0;
  const int s = edge ? static_cast<int>(font->EdgeSize) : 0;
  // Rounds up only from three quarters of a pixel: at 4x an advance of 42 gives 10 and 43 gives
  // 11.
  slot->Advance = static_cast<std::int16_t>((advance + f / 4) / f);
  // A blank glyph is still registered, so that it counts as cached and keeps its advance; an edge
  // font widens that advance as for a drawn glyph.
  if (blank || data == nullptr || width <= 0 || height <= 0) {
    slot->DrawX = slot->DrawY = 0;
    slot->Width = slot->Height = 0;
    if (edge) slot->Advance = static_cast<std::int16_t>(slot->Advance + 2 * s);
    RegisterSlot(font, slot);
    return 0;
  }
  slot->DrawX = static_cast<std::int16_t>(FloorDiv(xOffset + f / 4, f));
  const int drawY = FloorDiv(yOffset, f);
  // The remainder becomes empty rows on top, which keeps the vertical position exact. At 4x a
  // yOffset of 6 gives drawY 1 and r 2; with height 10 the glyph then covers (10 + 2 + 3) / 4 = 3
  // rows.
  const int r = yOffset - f * drawY;
  slot->DrawY = static_cast<std::int16_t>(drawY);
  int w = (width + f - 1) / f;
  int h = (height + r + f - 1) / f;
  const int cell = font->Metrics.MaxWidth;
  // On textures the first row and column of the cell stay clear, so glyphs in neighbouring cells
  // never touch. Cell side 32 with edge size 2 leaves 32 - 1 - 4 = 27 pixels for the body.
  const int margin = font->UsesTexture ? 1 : 0;
  // Clipped to the cell, edge included: nothing reaches a neighbouring cell or past the image.
  const int room = std::max(0, cell - margin - 2 * s);
  w = std::min(w, room);
  h = std::min(h, room);
  slot->Width = static_cast<std::uint16_t>(w);
  slot->Height = static_cast<std::uint16_t>(h);
  const int x0 = slot->Column * cell, y0 = slot->Row * cell;

  // Clear the cell.
  TextureWriter tex{};
  if (font->UsesTexture) {
    const PixelFormat& pf = font->CacheImage.Format;
    tex = {&font->CacheImage, pf.RedMask | pf.GreenMask | pf.BlueMask,
           pf.RedMask | pf.GreenMask | pf.BlueMask | pf.AlphaMask, pf.AlphaShift + pf.AlphaWidth};
    if (edge) {
      // The cell exists twice: the edge half lies GridWidth to the right of the body half.
      tex.Fill(x0, y0, cell, 0);
      tex.Fill(x0 + font->GridWidth, y0, cell, 0);
    } else {
      tex.Fill(x0, y0, cell, tex.rgb);
    }
  } else {
    // The image is one cell wide, so clearing whole rows can't hit another glyph.
    std::memset(font->MemCacheImage + static_cast<std::ptrdiff_t>(y0) * font->MemCachePitch, 0,
                static_cast<std::size_t>(cell) * font->MemCachePitch);
  }

  // Bring the source onto a level scale.
  const FontLevelTables& levels = GetFontLevelTables();
  const bool deep = font->UsesTexture && font->CacheBits == 32;
  std::uint8_t* work = font->WorkBuffer;
  std::memset(work, 0, static_cast<std::size_t>(font->WorkBufferSize));
  Source src{data, pitch, SCALE_INK_BITS};
  // The memory paths below take levels only as 0-16, so finer scales are reduced here. Nibbles are
  // converted for both kinds of cache.
  if (kind == GLYPH_NIBBLES || (!font->UsesTexture && (kind == GLYPH_LEVELS65 || kind == GLYPH_LEVELS256))) {
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * pitch;
      for (int x = 0; x < w; ++x) {
        int v;
        if (kind == GLYPH_NIBBLES) {
          const int nibble = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
          v = font->UsesTexture ? levels.Level16To64[nibble] : levels.Level16To17[nibble];
        } else if (kind == GLYPH_LEVELS65) {
          v = row[x] / 4;
        } else {
          v = levels.Level256To16[row[x]];
        }
        work[y * w + x] = static_cast<std::uint8_t>(v);
      }
    }
    src = {work, w, kind == GLYPH_NIBBLES && font->UsesTexture ? SCALE_65 : SCALE_17};
  } else if (f > 1) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        int count = 0;
        for (int k = 0; k < f; ++k) {
          // Rows above the bitmap, which occur when r is above 0, and rows past its end count as
          // empty.
          const int sy = j * f - r + k;
          if (sy < 0 || sy >= height) continue;
          const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(sy) * pitch;
          if (f == 4) {
            // At 4x one byte holds two target pixels: pixel 3 is the low nibble of byte 1.
            count += levels.BitCount[(row[(i * 4) >> 3] >> ((i & 1) ? 0 : 4)) & 15];
          } else {
            for (int b = 0; b < f / 8; ++b) count += levels.BitCount[row[i * (f / 8) + b]];
          }
        }
        int v;
        // The count of set subpixels reaches 16, 64 or 256. Deep textures use 0-64, or 0-255 at
        // 16x, where 256 is capped to fit a byte; the others use 0-16. At 8x, 40 set subpixels
        // give 40 or 10.
        if (f == 4) v = deep ? 4 * count : count;
        else if (f == 8) v = deep ? count : count / 4;
        else v = deep ? std::min(count, 255) : count / 16;
        work[j * w + i] = static_cast<std::uint8_t>(v);
      }
    }
    src = {work, w, f == 16 && deep ? SCALE_256 : (deep ? SCALE_65 : SCALE_17)};
  } else if (kind == GLYPH_DIB8) {
    src.scale = SCALE_INK_BYTES;
  } else if (kind == GLYPH_LEVELS17) {
    src.scale = SCALE_17;
  } else if (kind == GLYPH_LEVELS65) {
    src.scale = SCALE_65;
  } else if (kind == GLYPH_LEVELS256) {
    src.scale = SCALE_256;
  } else if (kind != GLYPH_BITS1) {
    return -1;
  }
  const bool ink = src.scale == SCALE_INK_BITS || src.scale == SCALE_INK_BYTES;

  if (!edge) {
    if (font->UsesTexture) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) tex.Put(x0 + 1 + x, y0 + 1 + y, tex.Level(src.At(x, y), src));
      }
    } else if (font->MemCacheBits == 1) {
      if (!ink) return -1;
      for (int y = 0; y < h; ++y) {
        std::uint8_t* out = font->MemCacheImage + static_cast<std::ptrdiff_t>(y0 + y) * font->MemCachePitch;
        for (int x = 0; x < w; ++x) {
          if (src.At(x, y)) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
      }
    } else {
      if (src.scale != SCALE_17) return -1;
      for (int y = 0; y < h; ++y) {
        std::uint8_t* out = font->MemCacheImage + static_cast<std::ptrdiff_t>(y0 + y) * font->MemCachePitch;
        for (int x = 0; x < w; ++x) {
          const int l = src.At(x, y);
          // Levels 1-16 are stored as 0-15, so level 1 becomes 0, the same as empty.
          out[x] = static_cast<std::uint8_t>(l > 0 ? l - 1 : 0);
        }
      }
    }
  } else {
    static std::vector<std::uint8_t> brush;
    BuildBrush(font, brush);
    const int side = 2 * s + 1;
    const int areaW = w + 2 * s, areaH = h + 2 * s;
    if (!font->UsesTexture) {
      // Type EDGE stores 1 for body and 2 for edge. The antialiased types store the edge level in
      // the high nibble and the body level in the low one, each less one, so a fully covered pixel
      // ends as 0xFF.
      const bool typeOne = font->FontType == ZD_FONTTYPE_EDGE;
      if (typeOne ? !ink : src.scale != SCALE_17) return -1;
      auto cellByte = [&](int x, int y) -> std::uint8_t& {
        return font->MemCacheImage[static_cast<std::ptrdiff_t>(y0 + y) * font->MemCachePitch + x];
      };
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int l = src.At(x, y);
          if (l == 0) continue;
          for (int by = 0; by < side; ++by) {
            for (int bx = 0; bx < side; ++bx) {
              if (!brush[static_cast<std::size_t>(by) * side + bx]) continue;
              std::uint8_t& b = cellByte(x + bx, y + by);
              if (typeOne) {
                // A body pixel is not overwritten by a neighbour's brush.
                if (b != 1) b = 2;
              } else if ((b >> 4) < l - 1) {
                // Only a stronger edge replaces the stored one, and the body nibble is kept.
                b = static_cast<std::uint8_t>((b & 0x0F) | (l - 1) << 4);
              }
            }
          }
          std::uint8_t& body = cellByte(x + s, y + s);
          body = typeOne ? 1 : static_cast<std::uint8_t>(body | (l - 1));
        }
      }
    } else {
      static std::vector<int> bodyLayer, edgeLayer;
      // Stamps overlap, so both layers are gathered in full before any pixel is packed.
      bodyLayer.assign(static_cast<std::size_t>(areaW) * areaH, 0);
      edgeLayer.assign(static_cast<std::size_t>(areaW) * areaH, 0);
      const int full = src.full();
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int l = src.At(x, y);
          if (l == 0) continue;
          bodyLayer[static_cast<std::size_t>(y + s) * areaW + x + s] = l;
          for (int by = 0; by < side; ++by) {
            for (int bx = 0; bx < side; ++bx) {
              if (!brush[static_cast<std::size_t>(by) * side + bx]) continue;
              int& e = edgeLayer[static_cast<std::size_t>(y + by) * areaW + x + bx];
              // Each further stamp covers its share of what is still open: with full 16, two
              // stamps of level 8 give 8, then 8 + 8 * 8 / 16 = 12. The value can't pass full.
              if (ink) e = 1;
              else if (src.scale == SCALE_256) e = e + (255 - e) * l / 256;
              else e = e + (full - e) * l / full;
            }
          }
        }
      }
      for (int y = 0; y < areaH; ++y) {
        for (int x = 0; x < areaW; ++x) {
          const int b = bodyLayer[static_cast<std::size_t>(y) * areaW + x];
          const int e = edgeLayer[static_cast<std::size_t>(y) * areaW + x];
          std::uint32_t bodyValue, edgeValue;
          // For ink and for the 17- and 65-level scales a fully covered body pixel clears the edge
          // beneath it, while a partly covered one keeps both. The 256-level scale keeps both
          // throughout.
          if (ink) {
            bodyValue = b ? tex.full : tex.rgb;
            edgeValue = b ? tex.rgb : (e ? tex.full : tex.rgb);
          } else if (src.scale == SCALE_256) {
            bodyValue = tex.rgb | (static_cast<std::uint32_t>(b) << (tex.alphaTop - 8));
            edgeValue = tex.rgb | (static_cast<std::uint32_t>(e) << (tex.alphaTop - 8));
          } else if (b >= full) {
            bodyValue = tex.full;
            edgeValue = tex.rgb;
          } else {
            bodyValue = tex.Level(b, src);
            edgeValue = tex.Level(e, src);
          }
          tex.Put(x0 + 1 + x, y0 + 1 + y, bodyValue);
          tex.Put(x0 + font->GridWidth + 1 + x, y0 + 1 + y, edgeValue);
        }
      }
    }
  }
  if (font->UsesTexture && recordChange) {
    // Names the cell in the body half only; FlushGlyphCache adds the edge half.
    const int rect[4] = {x0, y0, x0 + cell, y0 + cell};
    AddGlyphCacheDirtyRect(font, rect);
  }
  if (edge) {
    // The slot ends up with the size including the edge, while the loops above use the body size:
    // width 20 with edge size 2 becomes 24.
    slot->Advance = static_cast<std::int16_t>(slot->Advance + 2 * s);
    slot->Width = static_cast<std::uint16_t>(slot->Width + 2 * s);
    slot->Height = static_cast<std::uint16_t>(slot->Height + 2 * s);
  }
  // Comes last, so that a code never leads to a half-written cell.
  RegisterSlot(font, slot);
  return 0;
}

}  // namespace ZeDod
