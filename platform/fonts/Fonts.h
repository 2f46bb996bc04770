// GDI fonts and the Uniscribe shaping calls on FreeType, fontconfig and HarfBuzz. A font
// object remembers the LOGFONT it was asked for (GetObjectW gives it back unchanged, face
// name included) and the installed face it resolved to. Windows face names resolve through
// our alias table (the Japanese faces onto IPA Gothic, the Latin ones onto Liberation and
// DejaVu); an aliased name counts as an installed face. Metrics follow GDI's rules from the
// face's OS/2 and hhea tables; widths are never under-reported.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

using HGDIOBJ = void*;

inline constexpr int LF_FACESIZE = 32, LF_FULLFACESIZE = 64;
inline constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129,
                      GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136;
inline constexpr UINT GGO_METRICS = 0, GGO_BITMAP = 1, GGO_NATIVE = 2, GGO_GRAY2_BITMAP = 4, GGO_GRAY4_BITMAP = 5,
                      GGO_GRAY8_BITMAP = 6, GGO_GLYPH_INDEX = 0x80;
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
inline constexpr DWORD TRUETYPE_FONTTYPE = 4;
inline constexpr DWORD FR_PRIVATE = 0x10;
inline constexpr HRESULT USP_E_SCRIPT_NOT_IN_FONT = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct NEWTEXTMETRICW {
  TEXTMETRICW tm;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};

struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
};

using FONTENUMPROCW = int (*)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

struct FIXED {
  WORD fract;
  SHORT value;
};

struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX;
  SHORT gmCellIncY;
};

struct KERNINGPAIR {
  WORD wFirst;
  WORD wSecond;
  int iKernAmount;
};

struct WCRANGE {
  WCHAR wcLow;
  USHORT cGlyphs;
};

struct GLYPHSET {
  DWORD cbThis;
  DWORD flAccel;
  DWORD cGlyphsSupported;
  DWORD cRanges;
  WCRANGE ranges[1];
};

struct GCP_RESULTSW {
  DWORD lStructSize;
  LPWSTR lpOutString;
  UINT* lpOrder;
  int* lpDx;
  int* lpCaretPos;
  LPSTR lpClass;
  LPWSTR lpGlyphs;
  UINT nGlyphs;
  int nMaxFit;
};

// Uniscribe records, only the fields the callers read or pass on.
struct SCRIPT_ANALYSIS {
  WORD eScript;
  WORD flags;
  WORD s;
};
struct SCRIPT_ITEM {
  int iCharPos;
  SCRIPT_ANALYSIS a;
};
struct SCRIPT_CONTROL {
  DWORD bits;
};
struct SCRIPT_STATE {
  WORD bits;
};
struct SCRIPT_VISATTR {
  WORD bits;
};
using SCRIPT_CACHE = void*;

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName);
HFONT CreateFontIndirectW(const LOGFONTW* logFont);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, LPVOID buffer,
                       const MAT2* matrix);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size);
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results, DWORD flags);
int EnumFontFamiliesExW(HDC dc, LOGFONTW* logFont, FONTENUMPROCW callback, LPARAM param, DWORD flags);
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet);
DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
int AddFontResourceExW(LPCWSTR path, DWORD flags, PVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, PVOID reserved);
HRESULT ScriptItemize(const WCHAR* text, int length, int maxItems, const SCRIPT_CONTROL* control,
                      const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* itemCount);
HRESULT ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* text, int length, int maxGlyphs,
                    SCRIPT_ANALYSIS* analysis, WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes,
                    int* glyphCount);
HRESULT ScriptFreeCache(SCRIPT_CACHE* cache);

namespace zd_fonts {

// The installed family a Windows face name resolves to ("" when it resolves to none), and
// the fontconfig file that says the same to fc-match (tests compare the two).
std::string ResolveFaceFamily(const std::u16string& faceName);
std::string AliasConfigXml();
// The file of the installed face behind a font object ("" for no font object).
std::string FontFilePath(HFONT font);
// Begins fontconfig's load on a thread of its own, for the first font call to take; at most
// once per process. Without it that call loads it itself.
void BeginLoadingFontConfig();

}  // namespace zd_fonts
