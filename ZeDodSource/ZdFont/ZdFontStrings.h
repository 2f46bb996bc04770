// String measuring and drawing with font handles (-2: the default font). Texts are in the
// font's char code (GetFontCharCode) unless the name says Wide (UTF-16); colours are
// 0x00RRGGBB; the edge colour is used by edge fonts only.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

namespace ZeDod {

int GetStringWidthDefaultFont(const void* text, int length);
int GetStringWidthWithFont(const void* text, int length, int handle);
int GetWideStringWidth(const WCHAR* text, int count, int handle);
// Width and height of a text (the height counts every line).
int GetWideStringSize(const WCHAR* text, int count, int handle, int* width, int* height);
int DrawStringDefaultFont(int x, int y, const void* text, unsigned colour, unsigned edgeColour);
int DrawStringWithFont(int x, int y, const void* text, unsigned colour, int handle, unsigned edgeColour);
int DrawWideStringWithFont(int x, int y, const WCHAR* text, int count, unsigned colour, int handle,
                           unsigned edgeColour);
// Scaled from float positions; turned about a centre in unscaled string-local pixels (angle in
// radians; the vertical flag has no effect).
int DrawExtendedStringWithFont(float x, float y, double scaleX, double scaleY, const void* text, unsigned colour,
                               int handle, unsigned edgeColour);
int DrawRotatedStringWithFont(int x, int y, double centreX, double centreY, double scaleX, double scaleY,
                              double angle, int vertical, const void* text, unsigned colour, int handle,
                              unsigned edgeColour);
// Formats into 2048 bytes of the default font's char code (cut beyond) and draws with edge 0.
int DrawFormatStringDefaultFont(int x, int y, unsigned colour, const void* format, ...);
int GetDefaultFontHandle();
int GetDefaultFontSettings(WCHAR* faceName, int* size, int* thickness, int* unused, int* fontType, int* charSet,
                           int* edgeSize, int* italic);
int GetFontUsesTextureCache(int handle);
int IsFontHandleValid(int handle);
int GetFontSizeOfHandle(int handle);
int GetDefaultFontCharSpacing();

// The built-in empty font data image and the fallback font made from it.
const std::uint8_t* BuiltInFontImage(int* size);
int CreateFallbackFontHandle();
int RecreateAllFonts();

}  // namespace ZeDod
