// One glyph of a face-name font: its outline bitmap from GetGlyphOutline (by glyph index for
// characters above U+FFFF and for variation sequences), or TextOut into the DIB for fonts
// without outlines, handed to the rasteriser.
#include <cstring>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Turns one character, with an optional variation selector, into a glyph slot: the code becomes
// UTF-16, GDI draws or outlines it on the cache surface's context, and RasterizeGlyph takes the
// pixels with their size, origin and advance. The font must already be selected into that surface,
// since both the context and the ascent come from it. The outline path asks GDI twice, first for
// the size and then for the bits, and keeps its buffer in the font's platform data for later
// glyphs. Failures found here return -1 before RasterizeGlyph is called.
const MAT2 identityMatrix = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Returns the number of units written and adds no terminator, so out needs room for two. U+20BB7
// less 0x10000 is 0x10BB7: its upper bits 0x42 give 0xD842, its low ten bits 0x3B7 give 0xDFB7.
int ToUtf16(std::uint32_t code, WCHAR* out) {
  if (code >= 0x10000) {
    out[0] = static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
    out[1] = static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
    return 2;
  }
  out[0] = static_cast<WCHAR>(code);
  return 1;
}

// UnicodeRanges must not be null; GetGlyphBitmap tests it first. A range's end is exclusive: wcLow
// 0x20 with 95 glyphs covers 0x20 to 0x7E.
bool InUnicodeRanges(const FontHandleRecord* font, std::uint32_t code) {
  const auto* set = static_cast<const GLYPHSET*>(font->PlatformData->UnicodeRanges);
  for (DWORD i = 0; i < set->cRanges; ++i) {
    if (code >= set->ranges[i].wcLow && code < static_cast<std::uint32_t>(set->ranges[i].wcLow) + set->ranges[i].cGlyphs) {
      return true;
    }
  }
  return false;
}

}  // namespace

int GetGlyphBitmap(FontHandleRecord* font, GlyphSlot* slot, std::uint32_t code, std::uint32_t variant) {
  FontPlatformData* platform = font->PlatformData;
  HDC dc = CacheSurfaceContext();
  const int blank = code == 0x20 ? 1 : (code == FullWidthSpaceCode() ? 2 : 0);
  // A missing character is refused only when the font has substitutes; otherwise GDI draws
  // whatever it has for it. Spaces skip the test.
  if (blank == 0 && font->SubstituteCount > 0 && platform->UnicodeRanges != nullptr && !InUnicodeRanges(font, code)) {
    return -1;
  }
  // Room for two surrogate pairs, character and selector, plus a zero.
  WCHAR text[5] = {};
  int units = ToUtf16(code, text);
  if (variant != 0) units += ToUtf16(variant, text + units);
  if (platform->UseTextOut) {
    SIZE extent{};
    WinApi_GetTextExtentPoint32(dc, text, units, &extent);
    if (WinApiTable.TextOutWFunc == nullptr || !WinApiTable.TextOutWFunc(dc, 0, 0, text, units)) return -1;
    return RasterizeGlyph(font, slot, code, variant, blank != 0, GLYPH_DIB8, static_cast<const std::uint8_t*>(platform->DibPixels),
                          extent.cx, extent.cy, platform->DibPitch, 0, 0, extent.cx, 1);
  }
  UINT format = GGO_BITMAP;
  int kind = GLYPH_BITS1;
  switch (font->FontType) {
    case ZD_FONTTYPE_ANTIALIASING_4X4:
    case ZD_FONTTYPE_ANTIALIASING_EDGE_4X4: kind = GLYPH_BITS1_4X; break;
    case ZD_FONTTYPE_ANTIALIASING_8X8:
    case ZD_FONTTYPE_ANTIALIASING_EDGE_8X8: kind = GLYPH_BITS1_8X; break;
    case ZD_FONTTYPE_ANTIALIASING_16X16:
    case ZD_FONTTYPE_ANTIALIASING_EDGE_16X16: kind = GLYPH_BITS1_16X; break;
    case ZD_FONTTYPE_ANTIALIASING:
    case ZD_FONTTYPE_ANTIALIASING_EDGE:
      // GGO_GRAY8_BITMAP yields levels 0 to 64, GGO_GRAY4_BITMAP 0 to 16, so kind must change
      // together with format.
      if (font->UsesTexture && font->CacheBits == 32) {
        format = GGO_GRAY8_BITMAP;
        kind = GLYPH_LEVELS65;
      } else {
        format = GGO_GRAY4_BITMAP;
        kind = GLYPH_LEVELS17;
      }
      break;
    default: break;
  }
  UINT request = code;
  // One request value cannot carry a surrogate pair or a character with its selector, so these go
  // by glyph index.
  if (code > 0xFFFF || variant != 0) {
    WORD glyph = 0;
    if (variant != 0) {
      if (WinApiTable.ScriptItemizeFunc == nullptr || WinApiTable.ScriptShapeFunc == nullptr) {
        WriteLogText(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
        return -1;
      }
      // ScriptItemize is told 2 items but also writes a closing one, hence 3.
      SCRIPT_ITEM items[3] = {};
      int itemCount = 0;
      WinApiTable.ScriptItemizeFunc(text, units, 2, nullptr, nullptr, items, &itemCount);
      WORD glyphs[22] = {}, clusters[5] = {};
      SCRIPT_VISATTR attributes[22] = {};
      SCRIPT_CACHE cache = nullptr;
      int glyphCount = 0;
      if (WinApiTable.ScriptShapeFunc(dc, &cache, text, units, 22, &items[0].a, glyphs, clusters, attributes,
                                      &glyphCount) != 0 ||
          glyphCount < 1) {
        WriteLogText(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
        return -1;
      }
      glyph = glyphs[0];
    } else {
      WCHAR glyphs[2] = {};
      GCP_RESULTSW results{};
      results.lStructSize = sizeof results;
      results.lpGlyphs = glyphs;
      results.nGlyphs = 2;
      if (WinApi_GetCharacterPlacement(dc, text, units, 0, &results, 0) == 0) {
        WriteLogText(u"Win32API GetCharacterPlacement が失敗しました\n");
        return -1;
      }
      glyph = glyphs[0];
    }
    request = glyph;
    format |= GGO_GLYPH_INDEX;
  }
  GLYPHMETRICS gm{};
  const DWORD size = WinApi_GetGlyphOutline(dc, request, format, &gm, 0, nullptr, &identityMatrix);
  // GDI_ERROR is tested before zero, because a size of 0 is a valid answer: a glyph with no
  // pixels, which still has an advance in gm.
  if (size == GDI_ERROR) {
    WriteLogText(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  if (blank != 0 || size == 0) {
    return RasterizeGlyph(font, slot, code, variant, 1, kind, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 1);
  }
  // The glyph index flag may have been added to format, so it is masked off before comparing.
  const bool bits = (format & ~GGO_GLYPH_INDEX) == GGO_BITMAP;
  const DWORD rowBytes = bits ? (gm.gmBlackBoxX + 7) / 8 : gm.gmBlackBoxX;
  const DWORD pitch = (rowBytes + 3) & ~3u;
  if (pitch == 0) return -1;
  const DWORD rows = size / pitch;
  // The bitmap gets a zeroed margin of rows + 1 lines before it and one after. A one-bit glyph 20
  // wide and 24 high has pitch 4 and size 96, so need is 200 and the bitmap fills bytes 100 to
  // 195.
  const DWORD need = size + (rows + 2) * pitch;
  if (platform->OutlineBufferSize < static_cast<int>(need)) {
    auto* buffer = static_cast<std::uint8_t*>(ZD_MALLOC(need));
    if (buffer == nullptr) {
      WriteLogText(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
      return -1;
    }
    // The old buffer goes only once the new one exists, so a failed allocation leaves pointer and
    // size matching.
    TaggedFree(platform->OutlineBuffer);
    platform->OutlineBuffer = buffer;
    platform->OutlineBufferSize = static_cast<int>(need);
  }
  std::memset(platform->OutlineBuffer, 0, need);
  std::uint8_t* bitmap = platform->OutlineBuffer + (rows + 1) * pitch;
  if (WinApi_GetGlyphOutline(dc, request, format, &gm, size, bitmap, &identityMatrix) == GDI_ERROR) {
    WriteLogText(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // gmptGlyphOrigin.y is measured up from the baseline, so the ascent turns it into a distance
  // from the cell's top: ascent 20 and origin 18 give 2.
  return RasterizeGlyph(font, slot, code, variant, 0, kind, bitmap, static_cast<int>(gm.gmBlackBoxX),
                        static_cast<int>(rows), static_cast<int>(pitch), gm.gmptGlyphOrigin.x,
                        CacheSurfaceTextMetric().tmAscent - gm.gmptGlyphOrigin.y, gm.gmCellIncX, 1);
}

}  // namespace ZeDod
