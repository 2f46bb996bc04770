// GDI bitmaps: memory device contexts, DIB sections, object selection and queries, and
// SetDIBitsToDevice into a DIB section selected into a memory context. Window device contexts
// (GetDC) take SetDIBitsToDevice, StretchDIBits (nearest pixel), FillRect and Rectangle with
// solid and stock brushes; their pixels are shown in the window at once. Only what the
// library calls; other objects and devices fail as Windows does (0 or null).
#pragma once

#include "platform/base/WinTypes.h"

using HGDIOBJ = void*;

inline constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5;
inline constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
// Stretch modes (SetStretchBltMode): HALFTONE smooths a stretched picture, the others take the
// nearest pixel.
inline constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3;

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The header followed by its colour table or masks (the table may be longer than one entry).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
BOOL DeleteObject(HGDIOBJ object);
// Other object families (fonts) plug in here: SelectObject, GetObjectW and DeleteObject hand
// them the objects that are not bitmaps, and DeleteDC tells them that a context went away.
struct GdiObjectFamily {
  bool (*Owns)(HGDIOBJ object);
  HGDIOBJ (*Select)(HDC dc, HGDIOBJ object);
  int (*GetObject)(HGDIOBJ object, int size, LPVOID out);
  BOOL (*Delete)(HGDIOBJ object);
  void (*ContextDeleted)(HDC dc);
};
void ZdRegisterGdiObjectFamily(const GdiObjectFamily* family);
// True for a memory context of ours that has not been deleted.
bool ZdIsLiveGdiContext(HDC dc);

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Like SetDIBitsToDevice with the source rectangle scaled onto the destination one (nearest
// pixel, or smoothed after SetStretchBltMode HALFTONE on a window context); only SRCCOPY.
// Returns the lines copied, 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// The stretch mode of a window context: the previous mode (BLACKONWHITE at first), 0 for any
// other context or an unknown mode.
int SetStretchBltMode(HDC dc, int mode);
// Stock brushes 0-5 (white, light grey, grey, dark grey, black, hollow); others are null.
HGDIOBJ GetStockObject(int index);
HBRUSH GetStockBrush(int index);
HBRUSH CreateSolidBrush(COLORREF colour);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Lets go of the window pixels GDI keeps for a window (before another layer draws it).
void ZdReleaseWindowPixels(HWND window);
// A layer that has taken a window over fills rectangles in it itself: FillRect on that
// window calls the hook (colour 0x00BBGGRR) instead of painting GDI's pixels. A null hook
// gives the window back to GDI.
using ZdWindowFillHook = bool (*)(HWND window, const RECT& rect, COLORREF colour);
void ZdSetWindowFillHook(HWND window, ZdWindowFillHook hook);
