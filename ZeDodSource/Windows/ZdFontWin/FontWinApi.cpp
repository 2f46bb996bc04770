// The font wrappers of the WinApiTable: each calls the table's slot, and answers as the
// failed Windows call would when the slot is empty.
#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

// Forwards GDI font calls through function pointers in WinApiTable, calling EnsureWinApiTable
// before any slot is read. Callers get one failure value whether the slot is empty or GDI itself
// failed, so they need only one test.
HFONT WinApi_CreateFont(int height, int weight, int italic, int charSet, const WCHAR* faceName) {
  EnsureWinApiTable();
  if (WinApiTable.CreateFontWFunc == nullptr) return nullptr;
  return WinApiTable.CreateFontWFunc(height, 0, 0, 0, weight, static_cast<DWORD>(italic), 0, 0,
                                     static_cast<DWORD>(charSet), 0, 0, 0, 0, faceName);
}

BOOL WinApi_GetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
  EnsureWinApiTable();
  return WinApiTable.GetTextMetricsWFunc != nullptr ? WinApiTable.GetTextMetricsWFunc(dc, metrics) : FALSE;
}

DWORD WinApi_GetGlyphOutline(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                             const MAT2* matrix) {
  EnsureWinApiTable();
  // Zero would not do here: GetGlyphBitmap reads a size of 0 as an empty glyph and would store a
  // blank instead of failing.
  if (WinApiTable.GetGlyphOutlineWFunc == nullptr) return GDI_ERROR;
  return WinApiTable.GetGlyphOutlineWFunc(dc, code, format, metrics, size, buffer, matrix);
}

BOOL WinApi_GetTextExtentPoint32(HDC dc, const WCHAR* text, int length, SIZE* size) {
  EnsureWinApiTable();
  // size is left untouched here, so the caller should initialise it, as GetGlyphBitmap does with a
  // zero extent.
  if (WinApiTable.GetTextExtentPoint32WFunc == nullptr) return FALSE;
  return WinApiTable.GetTextExtentPoint32WFunc(dc, text, length, size);
}

DWORD WinApi_GetCharacterPlacement(HDC dc, const WCHAR* text, int count, int maxExtent, GCP_RESULTSW* results,
                                   DWORD flags) {
  EnsureWinApiTable();
  // GetGlyphBitmap takes 0 as failure and gives up on the glyph.
  if (WinApiTable.GetCharacterPlacementWFunc == nullptr) return 0;
  return WinApiTable.GetCharacterPlacementWFunc(dc, text, count, maxExtent, results, flags);
}

int WinApi_EnumFontFamiliesEx(HDC dc, LOGFONTW* logFont, FONTENUMPROCW callback, LPARAM param, DWORD flags) {
  EnsureWinApiTable();
  // The callback does not run in this case; otherwise the result is the callback's last return
  // value.
  if (WinApiTable.EnumFontFamiliesExWFunc == nullptr) return 0;
  return WinApiTable.EnumFontFamiliesExWFunc(dc, logFont, callback, param, flags);
}

}  // namespace ZeDod
