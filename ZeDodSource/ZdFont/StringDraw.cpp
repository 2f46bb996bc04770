// The string drawing core and its memory-image glyph writer.
#include "ZeDodSource/ZdFont/StringDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

namespace {

// Strings of up to 1024 units use the two static arrays below, so short strings need no heap. Each
// DrawStringCore call overwrites them, so a second call must not start while one is still reading
// its codes.
constexpr int StaticUnits = 1024;
std::uint32_t staticCodes[StaticUnits * 2];
std::uint32_t staticVariants[StaticUnits * 2];
int drawInProgress = 0;

// Sets a plain flag, not a counter. The destructor clears it, so each return after the object
// exists leaves the flag at 0.
struct InProgress {
  InProgress() { drawInProgress = 1; }
  ~InProgress() { drawInProgress = 0; }
};

unsigned Channel(unsigned colour, int shift) { return (colour >> shift) & 0xFF; }

// Tints a colour by the draw brightness, channel by channel and rounding down: 200 at brightness
// 128 gives 200 * 128 / 255 = 100. Full brightness returns the colour unchanged.
unsigned ScaleByBright(unsigned colour, unsigned bright) {
  if (bright == 0xFFFFFF) return colour;
  unsigned out = 0;
  for (int shift = 0; shift <= 16; shift += 8) out |= (Channel(colour, shift) * Channel(bright, shift) / 255) << shift;
  return out;
}

// Keeps the top 5, 6 and 5 bits of the channels: 0xFF8040 becomes 31, 32 and 8, packed as 0xFC08.
std::uint16_t To565(unsigned rgb) {
  return static_cast<std::uint16_t>((Channel(rgb, 16) >> 3) << 11 | (Channel(rgb, 8) >> 2) << 5 | Channel(rgb, 0) >> 3);
}

// Overwrites the pixel without blending or bounds checks, so the caller must have clipped x and y.
// The 2-byte and 1-byte formats have no room for alpha and drop it. The wider values go through
// memcpy because the row address need not be aligned.
void PutPixel(FontPixelTarget* t, int x, int y, unsigned rgb, int alpha) {
  std::uint8_t* p = t->Pixels + static_cast<std::ptrdiff_t>(y) * t->Pitch + static_cast<std::ptrdiff_t>(x) * t->BytesPerPixel;
  if (t->BytesPerPixel == 4 && t->Colour565) {
    const std::uint32_t value = To565(rgb) | static_cast<std::uint32_t>(alpha) << 16;
    std::memcpy(p, &value, 4);
  } else if (t->BytesPerPixel == 4) {
    const std::uint32_t value = (rgb & 0xFFFFFF) | static_cast<std::uint32_t>(alpha) << 24;
    std::memcpy(p, &value, 4);
  } else if (t->BytesPerPixel == 2) {
    const std::uint16_t value = To565(rgb);
    std::memcpy(p, &value, 2);
  } else {
    *p = static_cast<std::uint8_t>(rgb);
  }
}

// One cached glyph into the target, clipped to the clip rectangle: only glyph pixels change.
void WriteMemoryGlyph(const StringDrawRequest& r, const GlyphSlot* slot, int dx, int dy, unsigned text,
                      unsigned edge) {
  const FontHandleRecord* font = r.Font;
  FontPixelTarget* t = r.Target;
  // Clip holds left, top, right, bottom with the last two exclusive. The target's own bounds are
  // applied as well, so a clip rectangle larger than the image cannot lead to a write outside it.
  const int left = std::max({dx, r.Clip[0], 0}), top = std::max({dy, r.Clip[1], 0});
  const int right = std::min({dx + static_cast<int>(slot->Width), r.Clip[2], t->Width});
  const int bottom = std::min({dy + static_cast<int>(slot->Height), r.Clip[3], t->Height});
  if (left >= right || top >= bottom) return;
  const std::uint32_t type = font->FontType;
  const bool antialiased = (type & 2) != 0;
  if (antialiased && t->BytesPerPixel == 1) return;
  // Cells in the memory cache are stacked in one column, each MaxWidth rows tall, so only the
  // slot's Row matters here, unlike the texture cache.
  const int cellTop = slot->Row * font->Metrics.MaxWidth;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = font->MemCacheImage + static_cast<std::ptrdiff_t>(cellTop + y - dy) * font->MemCachePitch;
    for (int x = left; x < right; ++x) {
      const int sx = x - dx;
      if (font->MemCacheBits == 1) {
        // One bit per pixel, leftmost pixel in the highest bit: sx = 10 reads byte 1, bit 5.
        if ((row[sx >> 3] >> (7 - (sx & 7))) & 1) PutPixel(t, x, y, text, 255);
        continue;
      }
      const int v = row[sx];
      if (v == 0) continue;
      // The plain edge type stores a class, not a coverage: 1 is the body and other non-zero
      // values are the edge, both opaque.
      if (type == ZD_FONTTYPE_EDGE) {
        PutPixel(t, x, y, v == 1 ? text : edge, 255);
      } else if ((type & 1) == 0) {
        PutPixel(t, x, y, text, v * 16);
      } else {
        // Antialiased edge cells pack two coverages in a byte: the body in the low four bits, the
        // edge in the high four.
        const int b = v & 15, e = v >> 4;
        if (b == 15) {
          PutPixel(t, x, y, text, 255);
        } else if (b == 0) {
          PutPixel(t, x, y, edge, e * 16);
        } else {
          // Puts the body over the edge: the edge shows only through the part the body leaves
          // free. With b = 8 and e = 15, alpha is 128 + 15 * 7 = 233 and mix is 32768 / 233 = 140,
          // the body's share in 256ths. Here b is 1 to 14, so a is at least 16 and the division
          // cannot be by zero.
          const int a = 16 * b + e * (15 - b);
          const int mix = 4096 * b / a;
          unsigned out = 0;
          for (int shift = 0; shift <= 16; shift += 8) {
            const int te = static_cast<int>(Channel(text, shift)), ee = static_cast<int>(Channel(edge, shift));
            out |= static_cast<unsigned>(ee + (te - ee) * mix / 256) << shift;
          }
          PutPixel(t, x, y, out, a);
        }
      }
    }
  }
}

// Returns the unscaled adjustment between two neighbouring codes, or 0 without a matching pair. A
// cached glyph brings its own slice of pairs, an image glyph has none, and a code without a glyph
// has its slice searched for in the font's table.
int KerningAmount(const FontHandleRecord* font, const GlyphSlot* slot, std::uint32_t code, std::uint32_t next) {
  if (font->KerningPairs == nullptr || font->Metrics.KerningPairCount == 0) return 0;
  const KerningPair* pairs = slot != nullptr && !slot->IsImage ? slot->Kerning : nullptr;
  int count = slot != nullptr && !slot->IsImage ? slot->KerningCount : 0;
  if (slot == nullptr) {
    const std::uint32_t total = font->Metrics.KerningPairCount;
    // Finds the first pair for this code and then counts its neighbours, so pairs with the same
    // First must be adjacent in the table.
    std::uint32_t i = 0;
    while (i < total && font->KerningPairs[i].First != code) ++i;
    pairs = font->KerningPairs + i;
    count = 0;
    while (i + count < total && font->KerningPairs[i + count].First == code) ++count;
  }
  for (int i = 0; i < count; ++i) {
    if (pairs[i].Second == next) return pairs[i].Amount;
  }
  return 0;
}

// Where the glyph of one texture-cache cell goes when the string is scaled or turned.
struct GlyphPlacement {
  // Pen and LineOffset already include the scale, while the offsets, Raise and the centre are in
  // unscaled string pixels. The two blit functions below depend on that difference.
  double BaseX, BaseY, Pen, LineOffset, ScaleX, ScaleY;
  float CentreX, CentreY, Sine, Cosine;
  int OffsetX, OffsetY;
  int Raise = 0;  // turned: the height adjust's move up, in the string's own pixels
};

// A scaled glyph: its cell (and an image glyph's graph) stretched with a one-pixel margin.
void BlitScaledGlyph(const GlyphPlacement& p, const FontHandleRecord* owner, const GlyphSlot* slot, int graph) {
  FontGraphics& graphics = GetFontGraphics();
  const int margin = slot->IsImage ? 0 : 1;
  // Only the glyph's own offset is scaled here, as Pen already is. With BaseX 100, Pen 20, DrawX
  // 2, margin 1 and ScaleX 2, x1 is 122, and a width of 10 puts x2 at 146.
  const double x1 = p.BaseX + p.Pen + (slot->DrawX + p.OffsetX - margin) * p.ScaleX;
  const double y1 = p.BaseY + p.LineOffset + (slot->DrawY + p.OffsetY - margin) * p.ScaleY;
  const double x2 = x1 + (slot->Width + 2 * margin) * p.ScaleX, y2 = y1 + (slot->Height + 2 * margin) * p.ScaleY;
  if (slot->IsImage) {
    graphics.BlitGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                 static_cast<float>(y2), slot->Index);
    return;
  }
  // A glyph sits one pixel inside its cell. The source rectangle takes in that border, matching
  // the margin added to the destination, so the glyph keeps its size and filtering has a pixel to
  // fade into.
  const int left = slot->Column * owner->Metrics.MaxWidth + 1, top = slot->Row * owner->Metrics.MaxWidth + 1;
  graphics.BlitGraphRectStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                   static_cast<float>(y2), left - 1, top - 1, slot->Width + 2, slot->Height + 2, graph);
}

// A turned glyph: its four corners about the centre, as a quad of the cache texture (uShift
// 0.5 takes the edge half) or an image glyph's graph on four corners.
void BlitRotatedGlyph(const GlyphPlacement& p, const FontHandleRecord* owner, const GlyphSlot* slot, float uShift) {
  const int margin = slot->IsImage ? 0 : 1;
  // Pen and LineOffset are divided by the scale to get back to string pixels, because corner()
  // applies the scale itself after subtracting the centre.
  const double x1 = p.Pen / p.ScaleX + slot->DrawX + p.OffsetX - margin, x2 = x1 + slot->Width + 2 * margin;
  const double y1 = p.LineOffset / p.ScaleY - p.Raise + slot->DrawY + p.OffsetY - margin;
  const double y2 = y1 + slot->Height + 2 * margin;
  // Moves the centre to the origin, scales, turns, then adds the base, so the string's centre
  // point lands exactly on BaseX, BaseY. At a quarter turn a point 10 to the right of the centre
  // ends up 10 further along y.
  auto corner = [&](double x, double y, float* out) {
    const double cx = (x - p.CentreX) * p.ScaleX, cy = (y - p.CentreY) * p.ScaleY;
    out[0] = static_cast<float>(cx * p.Cosine - cy * p.Sine + p.BaseX);
    out[1] = static_cast<float>(cx * p.Sine + cy * p.Cosine + p.BaseY);
  };
  FontGraphics& graphics = GetFontGraphics();
  if (slot->IsImage) {
    float corners[8];
    // Image corners run round the outline: top-left, top-right, bottom-right, bottom-left. The
    // quad further down uses another order, with the two bottom corners swapped.
    corner(x1, y1, corners);
    corner(x2, y1, corners + 2);
    corner(x2, y2, corners + 4);
    corner(x1, y2, corners + 6);
    graphics.BlitGraphCorners(corners, slot->Index);
    return;
  }
  const int left = slot->Column * owner->Metrics.MaxWidth + 1, top = slot->Row * owner->Metrics.MaxWidth + 1;
  const float u1 = (left - 1) * owner->InvTextureWidth + uShift;
  const float u2 = (left + slot->Width + 1) * owner->InvTextureWidth + uShift;
  const float v1 = (top - 1) * owner->InvTextureHeight, v2 = (top + slot->Height + 1) * owner->InvTextureHeight;
  // Four vertices of x, y, u, v each, in the order top-left, top-right, bottom-left, bottom-right.
  float quad[16];
  corner(x1, y1, quad);
  quad[2] = u1, quad[3] = v1;
  corner(x2, y1, quad + 4);
  quad[6] = u2, quad[7] = v1;
  corner(x1, y2, quad + 8);
  quad[10] = u1, quad[11] = v2;
  corner(x2, y2, quad + 12);
  quad[14] = u2, quad[15] = v2;
  graphics.BlitGraphQuad(quad, owner->CacheGraph);
}

}  // namespace

// Gives the same colour bits as PutPixel writes for each format, but leaves the alpha bits at 0.
std::uint32_t PackFontColour(const FontPixelTarget& target, unsigned rgb) {
  if (target.BytesPerPixel == 2 || target.Colour565) return To565(rgb);
  if (target.BytesPerPixel == 1) return rgb & 0xFF;
  return rgb & 0xFFFFFF;
}

int IsStringDrawInProgress() { return drawInProgress; }

int DrawStringCore(const StringDrawRequest& r) {
  FontHandleRecord* font = r.Font;
  FontGraphics& graphics = GetFontGraphics();
  // Cleared before the first return, so a failed or empty request reports a size of 0 by 0.
  if (r.SizeOut != nullptr) r.SizeOut[0] = r.SizeOut[1] = 0;
  if (font->UsesTexture && !graphics.DeviceExists()) return -1;
  InProgress progress;
  // A pixel target forces the memory path even for a texture font. That path has no scaling or
  // turning, hence the refusal below.
  const bool memory = !font->UsesTexture || r.Target != nullptr;
  if (memory && (r.Scaled || r.Rotated)) return -1;
  const double scaleX = r.Scaled ? r.ScaleX : 1.0, scaleY = r.Scaled ? r.ScaleY : 1.0;
  int length = r.Length;
  if (r.Text == nullptr) return 0;
  if (length < 0) {
    length = 0;
    while (r.Text[length] != 0) ++length;
  }
  if (length == 0) return 0;
  std::uint32_t* codes = staticCodes;
  std::uint32_t* variants = staticVariants;
  std::uint32_t* allocation = nullptr;
  if (length > StaticUnits) {
    // One block of 8 bytes per unit: the first half holds the codes, the second half the variants.
    allocation = static_cast<std::uint32_t*>(ZD_MALLOC(static_cast<std::size_t>(length) * 8));
    if (allocation == nullptr) return -1;
    codes = allocation;
    variants = allocation + length;
  }
  // The turned path always starts from the integer position.
  const bool integer = r.IntegerPosition || memory || r.Rotated;
  double baseX = integer ? r.X : r.XF;
  double baseY = integer ? r.Y : r.YF;
  const FontMetricsBlock& m = font->Metrics;
  // The base point moves up by half the height adjust. A turned string makes the move in its
  // own pixels, so it turns with the glyphs (as the memory-image path's font screen does):
  // moved straight up on the screen, a string turned at 5200 % landed some 50 pixels aside.
  if (m.HeightAdjust != 0 && !r.Rotated) baseY -= (m.HeightAdjust / 2) * scaleY;
  // Drops the fraction that a scaled height adjust can leave, so the integer form starts on a
  // whole row.
  if (integer) baseY = static_cast<int>(baseY);
  GlyphPlacement place{baseX, baseY, 0, 0, scaleX, scaleY, r.CentreX, r.CentreY, 0, 1, 0, 0};
  if (r.Rotated) {
    place.Raise = m.HeightAdjust / 2;
    place.Sine = static_cast<float>(std::sin(r.Angle));
    place.Cosine = static_cast<float>(std::cos(r.Angle));
    // Moves the quad by half a pixel to line texels up with pixels on a device that has the
    // half-pixel offset.
    if (!memory && !graphics.HasNoHalfPixelOffset()) place.BaseX -= 0.5, place.BaseY -= 0.5;
  }
  const bool plain = !r.Scaled && !r.Rotated && r.IntegerPosition;
  // The caller's brightness is folded into both colours, since setting the text colour through
  // SetDrawBright replaces it. The saved value is put back at the end.
  const unsigned bright = graphics.GetDrawBright();
  const unsigned text = ScaleByBright(r.Colour & 0xFFFFFF, bright);
  const unsigned edge = ScaleByBright(r.EdgeColour & 0xFFFFFF, bright);
  const double lineHeight = (font->LineSpacingSet ? font->LineSpacing : m.Height - m.HeightAdjust) * scaleY;
  int count = 0;
  // The loop below runs over the count returned here, not over the string's length in units.
  CacheStringGlyphs(font, r.Text, length, codes, variants, &count);
  const bool edgeFont = (font->FontType & 1) != 0;
  const bool drawing = r.Draw == 1;
  // A font without an edge needs one colour for the whole string. Edge fonts switch between two
  // colours at each glyph instead.
  if (drawing && !memory && !edgeFont) graphics.SetDrawBright(text);
  double pen = 0, lineOffset = 0, widest = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t code = codes[i];
    if (code == 10) {
      pen = 0;
      lineOffset += lineHeight;
      continue;
    }
    FontHandleRecord* owner = font;
    int offsetX = 0, offsetY = 0;
    // The glyph may belong to another font, returned in owner. Cell position and cache graphs must
    // then come from owner, while character spacing and kerning still come from the requested
    // font.
    GlyphSlot* slot = FindGlyph(variants[i], &owner, &offsetX, &offsetY, 1, font, code);
    // Only the ideographic space itself is blank, not every code ending in 0x3000.
    const bool blank = code == 32 || code == 0x3000 || code == FullWidthSpaceCode();
    if (drawing && slot != nullptr && !blank && (slot->Width != 0 || slot->Height != 0)) {
      // Unscaled copies land on whole pixels, so the pen is truncated here; the scaled and turned
      // forms take the exact pen through place.
      const int dx = static_cast<int>(baseX + pen) + slot->DrawX + offsetX;
      const int dy = static_cast<int>(baseY + lineOffset) + slot->DrawY + offsetY;
      place.Pen = pen;
      place.LineOffset = lineOffset;
      place.OffsetX = offsetX;
      place.OffsetY = offsetY;
      if (!memory && !plain) {
        // The edge goes down first so that the body covers its inner part. Image glyphs have no
        // edge pass.
        if (edgeFont && !slot->IsImage) {
          graphics.SetDrawBright(edge);
          if (r.Rotated) {
            BlitRotatedGlyph(place, owner, slot, 0.5f);
          } else {
            BlitScaledGlyph(place, owner, slot, owner->CacheEdgeGraph);
          }
        }
        graphics.SetDrawBright(text);
        if (r.Rotated) {
          BlitRotatedGlyph(place, owner, slot, 0.0f);
        } else {
          BlitScaledGlyph(place, owner, slot, owner->CacheGraph);
        }
      } else if (slot->IsImage) {
        if (r.FontScreen >= 0) {
          // Into the font screen with the glyphs, so the image takes the string's blend,
          // scale and turn when the screen is blitted.
          graphics.BlitGraphIntoFontScreen(r.FontScreen, slot->Index, dx, dy, r.Clip, text);
        } else if (memory) {
          // Image glyphs are graphs: they reach a memory image only through the front end.
          graphics.SetDrawBright(text);
          graphics.BlitGraph(dx, dy, slot->Index);
          graphics.SetDrawBright(bright);
        } else {
          graphics.BlitGraph(dx, dy, slot->Index);
        }
      } else if (memory) {
        // Without a target nothing is written, but the pen still moves on and the size is still
        // measured.
        if (r.Target != nullptr) WriteMemoryGlyph(r, slot, dx, dy, text, edge);
      } else {
        const int left = slot->Column * owner->Metrics.MaxWidth + 1, top = slot->Row * owner->Metrics.MaxWidth + 1;
        if (edgeFont) {
          graphics.SetDrawBright(edge);
          graphics.BlitGraphRect(dx, dy, left, top, slot->Width, slot->Height, owner->CacheEdgeGraph);
          graphics.SetDrawBright(text);
        }
        graphics.BlitGraphRect(dx, dy, left, top, slot->Width, slot->Height, owner->CacheGraph);
      }
    }
    // A code without a glyph still advances by the character spacing. With advance 10, spacing 2,
    // kerning -1 and scale 2, the pen moves 24 - 2 = 22.
    pen += ((slot != nullptr ? slot->Advance : 0) + font->CharSpacing) * scaleX;
    if (i + 1 < count) pen += KerningAmount(font, slot, code, codes[i + 1]) * scaleX;
    // Taken after each glyph, as a line feed resets the pen and negative kerning can pull it back.
    // Trailing character spacing is part of the width.
    widest = std::max(widest, pen);
  }
  if (drawing && !memory) graphics.SetDrawBright(bright);
  TaggedFree(allocation);
  if (r.SizeOut != nullptr) {
    r.SizeOut[0] = static_cast<int>(widest);
    // One line of text height plus the feeds before it, so a trailing line feed counts as a line.
    // Two lines at Height 20, adjust 2 and line spacing 30 measure 18 + 30 = 48.
    r.SizeOut[1] = static_cast<int>((m.Height - m.HeightAdjust) * scaleY + lineOffset);
  }
  return static_cast<int>(widest);
}

}  // namespace ZeDod
