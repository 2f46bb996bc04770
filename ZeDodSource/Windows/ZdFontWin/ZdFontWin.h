// The platform back end of the font module for fonts made from a face name: the GDI font,
// its metrics and kerning pairs, the drawing surface of a glyph batch, and font enumeration.
// Font-file fonts only pass through the empty calls.
#pragma once

#include "ZeDodSource/ZdFont/FontRecord.h"
#include "platform/fonts/Fonts.h"

namespace ZeDod {

// The default face, used when no face is given and as the last fallback.
inline constexpr const char16_t* DefaultFontFaceName = u"ＭＳ ゴシック";

int CreateGdiFont(const FontCreateSettings* settings, FontHandleRecord* font, int automaticCharSet);
int CreateGlyphCacheDib(FontHandleRecord* font);
void DeleteGdiFont(FontHandleRecord* font);
void ReleaseFontPlatformData(FontHandleRecord* font);
int SelectFontToCacheSurface(FontHandleRecord* font);
int ReleaseCacheSurface(FontHandleRecord* font);
// The TEXTMETRIC read when the cache surface was selected (valid between the two calls).
const TEXTMETRICW& CacheSurfaceTextMetric();
HDC CacheSurfaceContext();

// Font enumeration. Full names are 128-byte records (64 UTF-16 units).
int FindFontFullNames(WCHAR (*buffer)[64], int maxCount, const WCHAR* faceWide, int charSetIndex);
int EnumFontFamiliesCore(WCHAR (*buffer)[64], int maxCount, int charSetIndex, const WCHAR* faceWide,
                         int existenceOnly);
// 1 when a face of that name (library text char code) exists in that char set, else 0.
int CheckFontNameExists(const char* name, int charSetIndex);

// Set while the main window is being destroyed: GDI font creation then fails at once.
void SetFontWindowClosingQuery(int (*query)());

// The WinApiTable wrappers of the font calls.
HFONT WinApi_CreateFont(int height, int weight, int italic, int charSet, const WCHAR* faceName);
BOOL WinApi_GetTextMetrics(HDC dc, TEXTMETRICW* metrics);
DWORD WinApi_GetGlyphOutline(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                             const MAT2* matrix);
BOOL WinApi_GetTextExtentPoint32(HDC dc, const WCHAR* text, int length, SIZE* size);
DWORD WinApi_GetCharacterPlacement(HDC dc, const WCHAR* text, int count, int maxExtent, GCP_RESULTSW* results,
                                   DWORD flags);
int WinApi_EnumFontFamiliesEx(HDC dc, LOGFONTW* logFont, FONTENUMPROCW callback, LPARAM param, DWORD flags);

}  // namespace ZeDod
