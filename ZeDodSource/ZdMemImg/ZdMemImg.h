// The library's software surface: a CPU pixel buffer in one of four colour types, shared by
// any number of views, with an optional 256-entry palette and a colour key. It is the pixel
// store of every graph when no graphics device draws, of the software screens, of the mask
// screen and of the glyph caches. This module also holds the software renderer's global draw
// state and the lookup tables its blends read.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

// The marker of a set-up record; any other value means "not set up".
inline constexpr std::uint32_t MemImgSetupMarker = 0x12345678;

// Colour types.
inline constexpr int MemImgColor565 = 0;      // 16-bit 5:6:5 (with alpha: 4 bytes, alpha in byte 2)
inline constexpr int MemImgColorXrgb8 = 1;    // 32-bit, bytes blue, green, red, fourth byte
inline constexpr int MemImgColorSingle8 = 2;  // one 8-bit channel
inline constexpr int MemImgColorSingle16 = 3; // one 16-bit channel

// The record that every view of one pixel buffer shares. Allocated zero-filled.
struct MemImgBase {
  std::int32_t UseCount;
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t Pitch;       // bytes per row, a multiple of 16
  std::int32_t PitchShift;  // log2 of the pitch when the pitch is the row's power of two, else -1
  const PixelFormat* Format;
  std::int32_t ColorKeyInUse;
  std::uint32_t ColorKey;  // in the image's own pixel format; a palette index for palette images
  std::int32_t ColorType;
  std::int32_t PaletteFlag;
  std::int32_t PaletteColorCount;
  std::int32_t AlphaFlag;
  std::int32_t SecondPlaneValid;
  std::int32_t RunTableValid;
  std::int32_t ExternalBuffer;
  void* Palette;      // 2048 bytes: the palette in the image's colour format, then its copy
  void* PaletteCopy;  // Palette + 1024
  std::uint8_t* Pixels;
  std::uint8_t* SecondPlane;
  std::uint8_t* RunTable;  // transparent-run codes, freed with the base when present
};

// One view of a pixel buffer; callers embed it by value. A zero-filled record is not set up.
struct MEMIMG {
  std::uint32_t Marker;
  std::int32_t Width;
  std::int32_t Height;
  std::uint8_t* Pixels;  // pixel (0, 0) of this view
  std::uint8_t* Plane;   // the same pixel in the second plane, or null
  MemImgBase* Base;
};

// ------------------------------------------------------------------ records

int SetupMemImg(MEMIMG* image, int width, int height, std::uint32_t colorKey, int colorType, int paletteFlag,
                int alphaFlag);
// Clears the whole record first; a colour type of -1 takes the default colour type.
int CreateMemImg(MEMIMG* image, int width, int height, int colorType);
// Makes `view` a view of the (x, y, width, height) part of `source`; a part that is not
// wholly inside the source changes nothing.
void DeriveMemImg(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height);
// Drops this record's use of its base, freeing the buffers at the last use. Harmless on a
// record that is not set up.
void ReleaseMemImg(MEMIMG* image);
int CheckValidMemImg(const MEMIMG* image);
const PixelFormat* GetMemImgPixelFormat(int colorType, int alphaFlag, int paletteFlag);
// Bytes per pixel of the image's format (0 when it has none).
int GetMemImgPixelBytes(const MEMIMG* image);

// ------------------------------------------------------------------ pixel transfers

// Copies and converts one rectangle (null: the whole source) to (destinationX, destinationY).
int CopyMemImgRect(MEMIMG* destination, const MEMIMG* source, const RECT* sourceRect, int destinationX,
                   int destinationY);
// Stores one raw pixel value into every pixel of the rectangle (null: the whole image).
void FillMemImgRect(MEMIMG* image, const RECT* rect, std::uint32_t value);
// Converts the (x, y, width, height) part of a CPU image into the surface at (dx, dy) and
// refreshes the palette and the colour-key flag. Negative when the conversion fails.
int BltBaseImageToMemImg(const BaseImage* source, const BaseImage* alphaImage, MEMIMG* image, int x, int y, int width,
                         int height, int destinationX, int destinationY, int transparentFlag);

// ------------------------------------------------------------------ draw state and tables

// The software renderer's state, read by the rasterisers at the start of every draw.
extern int MemImgDefaultColorType;
extern int MemImgDrawArea[4];  // left, top, right, bottom; right and bottom exclusive
extern int MemImgBlendMode;
extern int MemImgBlendParam;  // stored as given; the rasterisers clamp it to 0..255
extern std::uint32_t MemImgDrawBright;
extern std::uint8_t MemImgBorderTable[256];

// [a][s][d] = (a s + (63 - a) d) / 63
extern std::uint8_t MemImgLerp6Table[64][64][64];
// [i][j] = i j / 255
extern int MemImgMulTable[256][256];
// [i][256 + d] = i d / 255 truncated toward zero, d in -255..255
extern int MemImgSignedMulTable[256][512];

int InitializeMemImgTables();
int SetMemImgDefaultColorType(int colorType);
int SetMemImgDrawArea(const int* area);
int SetMemImgBlendMode(int blendMode, int blendParam);
int SetMemImgDrawBright(std::uint32_t color);
void SetMemImgBlendGraphBorder(int borderParam, int borderRange);

}  // namespace ZeDod
