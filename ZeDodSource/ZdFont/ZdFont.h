// The font module: "Font" handles (type 8, at most 256), the default font (handle -2) and its
// settings, font creation from face names and font data images, glyph caches, and string
// measuring and drawing. Functions answer 0 / -1, creators a handle or -1.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdFont/FontRecord.h"

namespace ZeDod {

// ---------------------------------------------------------------- module
int StartFontModule();
int EndFontModule();
int IsFontModuleStarted();
int ReinitializeFontSystem(int ending);
int ResetAllFonts();

// ---------------------------------------------------------------- handles
// The record of a handle (-2: the default font, made on demand), waiting for its creation;
// null for a bad handle.
FontHandleRecord* GetFontRecord(int handle);
int SetFontCharSpacing(int spacing, int handle);
int SetFontLineSpacing(int spacing, int handle);
int SetFontCharCode(int charCode, int handle);
int SetFontLostFlag(int handle, int* flag);
int GetFontCharCode(int handle);
int DeleteFontHandle(int handle);
// The current default font handle (-1 or 0 when there is none).
int GetDefaultFontHandleValue();

// ---------------------------------------------------------------- default font settings
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontType(int type);
int SetDefaultFontNameWide(const WCHAR* name, int charSet);
int SetDefaultFontName(const char* name, int charSet);
int SetDefaultFontCharSpacing(int spacing);
int ChangeDefaultFontSettings(const WCHAR* nameWide, int size, int thickness, int type, int charSet, int edgeSize,
                              int italic);
int SetFontCacheCharCount();
void FillFontCreateSettings(FontCreateSettings* settings);
int SetupDefaultFont();

// ---------------------------------------------------------------- creation
int CreateFontByName(const char* name, int size, int thickness, int fontType, int charSet, int edgeSize);
int CreateFontWithCurrentSettings(const WCHAR* nameWide, int size, int thickness, int fontType, int charSet,
                                  int edgeSize);
int CreateFontHandle(const FontCreateSettings* settings, const WCHAR* nameWide, int size, int thickness,
                     int fontType, int charSet, int edgeSize, int italic, int requestedHandle, int async);
int CreateFontHandleFromImage(const FontCreateSettings* settings, const void* image, int imageSize, int edgeSize,
                              int requestedHandle, int async);

// ---------------------------------------------------------------- utilities
int ClipRect(int* rect, const int* bound);
int DoubleToInt(double value);

// The rasteriser's level tables, built at module start.
struct FontLevelTables {
  std::uint8_t BitCount[256];
  std::uint8_t Level256To16[256];
  std::uint8_t Level256To64[256];
  std::uint8_t Level16To17[16];
  std::uint8_t Level16To64[16];
};
const FontLevelTables& GetFontLevelTables();
// The full-width space in the library's wide char code.
std::uint32_t FullWidthSpaceCode();

}  // namespace ZeDod
