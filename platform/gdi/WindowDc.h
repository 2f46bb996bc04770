// Painting into windows: each window that GDI paints is painted into its SDL window surface
// and shown with SDL_UpdateWindowSurface.
// Gdi.cpp hands the calls on window device contexts here.
#pragma once

#include "platform/gdi/DibDecode.h"
#include "platform/gdi/Gdi.h"

namespace zd_gdi {

// Brush objects (stock and CreateSolidBrush).
bool IsBrush(HGDIOBJ object);
HGDIOBJ SelectBrush(HDC dc, HGDIOBJ brush);
BOOL DeleteBrush(HGDIOBJ brush);

// The stretch mode of a window's device context (SetStretchBltMode): HALFTONE smooths the
// stretched copies below, every other mode takes the nearest pixel. The previous mode, 0 when
// dc is no window context.
int SetWindowStretchMode(HDC dc, int mode);

// 1:1 or stretched (nearest, or smoothed in HALFTONE mode) copies of 24-bit rows (blue, green, red) of a decoded DIB
// (sourceWidth x sourceHeight, top row first) into the window of dc. The source rectangle is
// in top-first rows. false when dc is no window context or the window cannot be shown.
bool PaintWindowRgb(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, const std::uint8_t* rgb, std::int64_t sourceWidth, std::int64_t sourceHeight);
// The same from a direct-colour DIB read in place: one pass into the window's pixels.
bool PaintWindowDib(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, const DibDirectPixels& dib);

}  // namespace zd_gdi
