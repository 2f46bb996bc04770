// GDI font creation with the leading compensation, the font's metrics and kerning table, the
// DIB of fonts without outlines and the cache surface of a glyph batch.
#include <cstring>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Optional; while it returns nonzero, CreateGdiFont refuses to start and returns -1.
int (*windowClosingQuery)() = nullptr;

struct CacheSurface {
  HDC dc = nullptr;
  HGDIOBJ oldFont = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  TEXTMETRICW metrics{};
};
// One surface serves the whole module, so only one font can be selected at a time. Each
// SelectFontToCacheSurface needs its ReleaseCacheSurface before the next, because selecting starts
// from an empty record and forgets the old handles.
CacheSurface cacheSurface;

// Each FIXED is written fraction first, so {0, 1} is 1.0 and the matrix leaves glyphs unscaled.
const MAT2 identityMatrix = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

bool SameFaceName(const WCHAR* a, const WCHAR* b) {
  for (int i = 0; i < 64; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// Whether the face exists in the font's char set; collects up to 16 full names, and all of
// them when there are more.
bool FaceExistsInCharSet(const FontHandleRecord* font) {
  const WCHAR* face = font->FaceName[0] == u'@' ? font->FaceName + 1 : font->FaceName;
  WCHAR names[16][64];
  int count = FindFontFullNames(names, 16, face, font->Metrics.CharSet);
  WCHAR (*all)[64] = names;
  WCHAR (*allocated)[64] = nullptr;
  // Sixteen names mean the buffer is full and more may exist. The pass without a buffer counts
  // them, repeats included, so the allocation is large enough for the collecting pass that
  // follows.
  if (count >= 16) {
    const int total = EnumFontFamiliesCore(nullptr, 0, font->Metrics.CharSet, face, 0);
    allocated = static_cast<WCHAR (*)[64]>(ZD_MALLOC(static_cast<std::size_t>(total) * 128));
    if (allocated != nullptr) {
      count = FindFontFullNames(allocated, total, face, font->Metrics.CharSet);
      all = allocated;
    } else {
      // Without memory for the full list, the first 16 names have to decide.
      count = 16;
    }
  }
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = SameFaceName(all[i], font->FaceName);
  if (allocated != nullptr) TaggedFree(allocated);
  return found;
}

// Undoes what font creation attached to the record, but frees neither the record nor its platform
// data block.
void ReleaseCreationParts(FontHandleRecord* font) {
  if (font->KerningPairs != nullptr) {
    TaggedFree(font->KerningPairs);
    font->KerningPairs = nullptr;
  }
  ReleaseFontPlatformData(font);
}

}  // namespace

void SetFontWindowClosingQuery(int (*query)()) { windowClosingQuery = query; }

// Clears the handle after deleting it, so a repeated call does nothing. The font must not be
// selected into a device context at this point, as GDI does not delete a selected object.
void DeleteGdiFont(FontHandleRecord* font) {
  FontPlatformData* platform = font->PlatformData;
  if (platform == nullptr || platform->Font == nullptr) return;
  if (WinApiTable.DeleteObjectFunc != nullptr) WinApiTable.DeleteObjectFunc(platform->Font);
  platform->Font = nullptr;
}

// Every pointer is cleared once released, so this can run again on a partly built or already
// emptied block. The block itself stays allocated.
void ReleaseFontPlatformData(FontHandleRecord* font) {
  FontPlatformData* platform = font->PlatformData;
  if (platform == nullptr) return;
  if (platform->OutlineBuffer != nullptr) {
    TaggedFree(platform->OutlineBuffer);
    platform->OutlineBuffer = nullptr;
    platform->OutlineBufferSize = 0;
  }
  DeleteGdiFont(font);
  if (platform->DibSection != nullptr) {
    if (WinApiTable.DeleteObjectFunc != nullptr) WinApiTable.DeleteObjectFunc(platform->DibSection);
    platform->DibSection = nullptr;
    // The pixels belong to the DIB section and go with it, so the pointer is only cleared.
    platform->DibPixels = nullptr;
  }
  if (platform->UnicodeRanges != nullptr) {
    TaggedFree(platform->UnicodeRanges);
    platform->UnicodeRanges = nullptr;
  }
}

// Creates the GDI font and fills the metrics, Unicode ranges and kerning pairs. Font files need
// none of this and return 0 at once. A failure after the first checks releases everything attached
// so far and returns -1.
int CreateGdiFont(const FontCreateSettings*, FontHandleRecord* font, int automaticCharSet) {
  if (font->IsFontFile) return 0;
  if (windowClosingQuery != nullptr && windowClosingQuery() != 0) return -1;
  EnsureWinApiTable();
  FontPlatformData* platform = font->PlatformData;
  FontMetricsBlock& m = font->Metrics;
  const int factor = FontTypeOversampling(font->FontType);
  // GDI works at the oversampled size: size 16 with factor 4 asks for 64. The metrics stored below
  // are divided by the factor again.
  const int base = m.Size * factor;
  int extra = 0;
  int firstHeight = 0;
  HDC dc = nullptr;
  HGDIOBJ oldFont = nullptr;
  TEXTMETRICW tm{};
  bool secondPass = false;
  // Puts the old font back before deleting the context, so that the new font is free to be deleted
  // or used elsewhere.
  auto closeDc = [&] {
    if (dc == nullptr) return;
    if (oldFont != nullptr) WinApiTable.SelectObjectFunc(dc, oldFont);
    WinApiTable.DeleteDCFunc(dc);
    dc = nullptr;
    oldFont = nullptr;
  };
  auto fail = [&] {
    closeDc();
    ReleaseCreationParts(font);
    return -1;
  };
  // The first pass measures the font. If it has leading, a second pass creates it larger to make
  // up for that, and never asks for a third.
  for (int pass = 0; pass < 2; ++pass) {
    DeleteGdiFont(font);
    // GDI weights run in hundreds, so a thickness of 4 becomes 400.
    const int weight = m.Thickness * 100;
    if (font->FaceName[0] != 0) {
      if (automaticCharSet && !FaceExistsInCharSet(font)) m.CharSet = 0;
      platform->Font = WinApi_CreateFont(base + extra, weight, m.Italic, CharSetIndexToGdiCharSet(m.CharSet),
                                         font->FaceName);
      if (platform->Font == nullptr) {
        // If the wanted char set fails, the same face is tried with DEFAULT_CHARSET and then with
        // 128, SHIFTJIS_CHARSET. A named face that fails all three is an error and is not replaced
        // by the default face.
        platform->Font = WinApi_CreateFont(base + extra, weight, m.Italic, 1, font->FaceName);
      }
      if (platform->Font == nullptr) {
        platform->Font = WinApi_CreateFont(base + extra, weight, m.Italic, 128, font->FaceName);
      }
      if (platform->Font == nullptr) {
        WriteLogText(u"指定のフォントの作成に失敗しました\n");
        return fail();
      }
    } else {
      platform->Font = WinApi_CreateFont(base + extra, weight, m.Italic, CharSetIndexToGdiCharSet(m.CharSet),
                                         DefaultFontFaceName);
    }
    if (platform->Font == nullptr) {
      // Reached only when no face name was given, since a named face has succeeded or returned by
      // now. Italic is dropped here, and the last attempt leaves the face to GDI.
      platform->Font = WinApi_CreateFont(base + extra, weight, 0, 1, DefaultFontFaceName);
      if (platform->Font == nullptr) platform->Font = WinApi_CreateFont(base + extra, weight, 0, 1, nullptr);
      font->FaceName[0] = 0;
      if (platform->Font == nullptr) {
        WriteLogText(u"フォントの作成に失敗しました\n");
        return fail();
      }
    }
    LOGFONTW logFont{};
    if (WinApiTable.GetObjectWFunc != nullptr &&
        WinApiTable.GetObjectWFunc(platform->Font, sizeof logFont, &logFont) == static_cast<int>(sizeof logFont)) {
      logFont.lfFaceName[LF_FACESIZE - 1] = 0;
      // Stores the name GDI holds for the created font, so a second pass works from this name.
      CopyFontFaceName(font->FaceName, logFont.lfFaceName);
    }
    dc = WinApiTable.CreateCompatibleDCFunc != nullptr ? WinApiTable.CreateCompatibleDCFunc(nullptr) : nullptr;
    if (dc == nullptr) {
      WriteLogText(u"デバイスコンテキストの取得に失敗しました\n");
      return fail();
    }
    oldFont = WinApiTable.SelectObjectFunc(dc, platform->Font);
    WinApi_GetTextMetrics(dc, &tm);
    if (pass == 0 && tm.tmInternalLeading + tm.tmExternalLeading > 0) {
      firstHeight = tm.tmHeight;
      const float leading = static_cast<float>(tm.tmInternalLeading + tm.tmExternalLeading);
      // Enlarges the request so that the part without leading comes close to the wanted size. With
      // base 64, tmHeight 64 and leading 8, 64 / (1 - 0.125) is 73.1, so extra becomes 9 and the
      // second pass asks for 73.
      extra = static_cast<int>(static_cast<float>(base) / (1.0f - leading / static_cast<float>(tm.tmHeight))) - base;
      // The context must let go of the font before it can be deleted.
      closeDc();
      DeleteGdiFont(font);
      secondPass = true;
      continue;
    }
    break;
  }
  // The growth of the cell caused by the second pass, in final pixels: heights of 64 and then 73
  // with factor 4 give 2. After a single pass it is 0.
  m.HeightAdjust = static_cast<std::uint16_t>(secondPass ? (tm.tmHeight - firstHeight) / factor : 0);
  if (m.Italic) {
    // Slanted glyphs reach past their cell, so the width gets 35 percent and about 5 pixels more.
    // A tmMaxCharWidth of 80 with factor 4 gives (2700 + 540) / 100 = 32, against 24 for upright
    // text.
    m.MaxWidth = static_cast<std::uint16_t>((tm.tmMaxCharWidth * 135 / factor + 540) / 100);
  } else {
    m.MaxWidth = static_cast<std::uint16_t>(tm.tmMaxCharWidth / factor + 4);
  }
  m.Height = static_cast<std::uint16_t>(tm.tmHeight / factor + 1);
  m.Ascent = static_cast<std::int16_t>(tm.tmAscent / factor + (tm.tmAscent % factor >= factor / 2 ? 1 : 0));
  GLYPHMETRICS gm{};
  // A font that cannot give even the space as a glyph outline is drawn with text output instead;
  // CreateGlyphCacheDib then makes its bitmap. The font must still be selected in the context
  // here.
  if (WinApi_GetGlyphOutline(dc, u' ', GGO_BITMAP, &gm, 0, nullptr, &identityMatrix) == GDI_ERROR) {
    platform->UseTextOut = 1;
  }
  if (WinApiTable.GetFontUnicodeRangesFunc != nullptr) {
    // The first call only returns the size in bytes, the second fills the block; 0 leaves the font
    // without range data.
    const DWORD bytes = WinApiTable.GetFontUnicodeRangesFunc(dc, nullptr);
    if (bytes != 0) {
      platform->UnicodeRanges = ZD_MALLOC(bytes);
      if (platform->UnicodeRanges == nullptr) {
        WriteLogText(u"フォントが持つ文字の情報を格納するメモリの確保に失敗しました");
        return fail();
      }
      WinApiTable.GetFontUnicodeRangesFunc(dc, static_cast<GLYPHSET*>(platform->UnicodeRanges));
    }
  }
  m.KerningPairCount = 0;
  if (WinApiTable.GetKerningPairsWFunc != nullptr) {
    // Asks for the number of pairs first; a font without pairs keeps a null table and a count of
    // 0.
    const DWORD count = WinApiTable.GetKerningPairsWFunc(dc, 0, nullptr);
    m.KerningPairCount = count;
    if (count != 0) {
      auto* temporary = static_cast<KERNINGPAIR*>(ZD_MALLOC(static_cast<std::size_t>(count) * sizeof(KERNINGPAIR)));
      if (temporary == nullptr) {
        WriteLogText(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
        return fail();
      }
      font->KerningPairs = static_cast<KerningPair*>(ZD_CALLOC(static_cast<std::size_t>(count) * sizeof(KerningPair)));
      if (font->KerningPairs == nullptr) {
        TaggedFree(temporary);
        WriteLogText(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
        return fail();
      }
      const DWORD read = WinApiTable.GetKerningPairsWFunc(dc, count, temporary);
      // The table is filled only up to what the second call delivered, so the count is taken from
      // there.
      m.KerningPairCount = read;
      // Insertion in GDI's order before the first entry whose key is not below the new one.
      for (DWORD i = 0; i < read; ++i) {
        // The first character takes the high half, so pairs sort by first and then by second: 0x41
        // with 0x56 gives 0x00410056.
        const std::uint32_t key = static_cast<std::uint32_t>(temporary[i].wFirst) << 16 | temporary[i].wSecond;
        DWORD at = 0;
        while (at < i && (font->KerningPairs[at].First << 16 | font->KerningPairs[at].Second) < key) ++at;
        // Shifts the entries from the insertion point up by one. There is room, since only i of
        // the allocated entries are in use.
        std::memmove(&font->KerningPairs[at + 1], &font->KerningPairs[at], (i - at) * sizeof(KerningPair));
        // Scales the amount back to final pixels with a small rounding: with factor 4, 11 becomes
        // 12 / 4 = 3 and 10 becomes 11 / 4 = 2.
        font->KerningPairs[at] = {temporary[i].wFirst, temporary[i].wSecond,
                                  (temporary[i].iKernAmount + factor / 4) / factor, 0};
      }
      TaggedFree(temporary);
    }
  }
  closeDc();
  return 0;
}

// Must follow CreateGdiFont, which sets UseTextOut and MaxWidth. Fonts with outlines and font
// files need no bitmap and return 0 unchanged. On failure the GDI font and kerning table are
// released as well.
int CreateGlyphCacheDib(FontHandleRecord* font) {
  FontPlatformData* platform = font->PlatformData;
  if (font->IsFontFile || platform == nullptr || !platform->UseTextOut) return 0;
  // A DIB font cannot antialias: each antialiased type becomes its plain form.
  font->FontType &= 1u;
  const int side = font->Metrics.MaxWidth;
  auto* info = static_cast<BITMAPINFO*>(ZD_CALLOC(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
  auto fail = [&](const char16_t* message) {
    if (message != nullptr) WriteLogText(message);
    TaggedFree(info);
    ReleaseCreationParts(font);
    return -1;
  };
  if (info == nullptr) return fail(u"メモリの確保に失敗しました in CFont");
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = side;
  // A negative height makes the rows run from top to bottom, so DibPixels points at the top row.
  info->bmiHeader.biHeight = -side;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biSizeImage = static_cast<DWORD>(side * side);
  // Blue and red rise with the index while green stays 0. Entry 255 is thus the closest to the
  // white text colour, and entry 0 is the black background.
  for (int i = 0; i < 256; ++i) info->bmiColors[i] = {static_cast<BYTE>(i), 0, static_cast<BYTE>(i), 0};
  HDC dc = WinApiTable.CreateCompatibleDCFunc != nullptr ? WinApiTable.CreateCompatibleDCFunc(nullptr) : nullptr;
  if (dc == nullptr) return fail(u"デバイスコンテキストの取得に失敗しました\n");
  HGDIOBJ oldFont = WinApiTable.SelectObjectFunc(dc, platform->Font);
  platform->DibSection = WinApiTable.CreateDIBSectionFunc(dc, info, DIB_RGB_COLORS, &platform->DibPixels, nullptr, 0);
  if (oldFont != nullptr) WinApiTable.SelectObjectFunc(dc, oldFont);
  WinApiTable.DeleteDCFunc(dc);
  if (platform->DibSection == nullptr) return fail(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
  BITMAP bitmap{};
  WinApiTable.GetObjectWFunc(platform->DibSection, sizeof bitmap, &bitmap);
  // The row length is taken from GDI because rows are padded to 4 bytes: a side of 21 gives a
  // pitch of 24.
  platform->DibPitch = bitmap.bmWidthBytes;
  TaggedFree(info);
  return 0;
}

// Opens the context for a batch of glyphs with the font selected and its metrics read. On failure
// the surface is empty again and nothing needs releasing.
int SelectFontToCacheSurface(FontHandleRecord* font) {
  FontPlatformData* platform = font->PlatformData;
  EnsureWinApiTable();
  cacheSurface = CacheSurface{};
  cacheSurface.dc = WinApiTable.CreateCompatibleDCFunc != nullptr ? WinApiTable.CreateCompatibleDCFunc(nullptr) : nullptr;
  if (cacheSurface.dc != nullptr) cacheSurface.oldFont = WinApiTable.SelectObjectFunc(cacheSurface.dc, platform->Font);
  if (cacheSurface.dc == nullptr || cacheSurface.oldFont == nullptr) {
    if (cacheSurface.dc != nullptr) WinApiTable.DeleteDCFunc(cacheSurface.dc);
    cacheSurface = CacheSurface{};
    WriteLogText(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  WinApi_GetTextMetrics(cacheSurface.dc, &cacheSurface.metrics);
  // Only fonts drawn with text output need a bitmap to draw on; for the others the selected font
  // is enough.
  if (platform->UseTextOut) {
    cacheSurface.oldBitmap = WinApiTable.SelectObjectFunc(cacheSurface.dc, platform->DibSection);
    WinApiTable.SetTextColorFunc(cacheSurface.dc, 0xFFFFFF);
    WinApiTable.SetBkColorFunc(cacheSurface.dc, 0);
    // In OPAQUE mode the text output also paints its background in black, covering pixels left
    // there by an earlier glyph.
    WinApiTable.SetBkModeFunc(cacheSurface.dc, OPAQUE);
  }
  return 0;
}

// Puts the old font and bitmap back before deleting the context, so the font and DIB section can
// be deleted later. Without a selected surface it does nothing.
int ReleaseCacheSurface(FontHandleRecord* font) {
  if (cacheSurface.dc == nullptr) return 0;
  WinApiTable.SelectObjectFunc(cacheSurface.dc, cacheSurface.oldFont);
  if (font->PlatformData != nullptr && font->PlatformData->UseTextOut && cacheSurface.oldBitmap != nullptr) {
    WinApiTable.SelectObjectFunc(cacheSurface.dc, cacheSurface.oldBitmap);
  }
  WinApiTable.DeleteDCFunc(cacheSurface.dc);
  cacheSurface = CacheSurface{};
  return 0;
}

// Refers to the shared surface itself, so the values change with the next select and are cleared
// by the release.
const TEXTMETRICW& CacheSurfaceTextMetric() { return cacheSurface.metrics; }

// Null while no font is selected to the surface. The context stays owned by the surface and must
// not be deleted by the caller.
HDC CacheSurfaceContext() { return cacheSurface.dc; }

}  // namespace ZeDod
