// The font module's own state and the helpers its files share.
#pragma once

#include "ZeDodSource/ZdFont/FontGraphics.h"
#include "ZeDodSource/ZdFont/ZdFont.h"

namespace ZeDod {

struct DefaultFontSettings {
  WCHAR Face[256];
  int Size, Thickness, Type, CharSet, CharSetChanged, EdgeSize, Italic, CharSpacing;
  int LineSpacingValid, LineSpacing;
  int FaceSetEarly, SizeSetEarly, ThicknessSetEarly, TypeSetEarly, CharSetSetEarly, EdgeSizeSetEarly, ItalicSetEarly,
      CharSpacingSetEarly, LineSpacingSetEarly;
};

struct FontModuleState {
  int Started;
  DefaultFontSettings Defaults;
  int DefaultFont = -1;
  int WantedCacheChars;
  std::uint8_t* FallbackImage;
  int FallbackImageSize;
  int FallbackGraphs[128];
  int FallbackGraphsLoaded;
  int FallbackInUse;
  std::uint32_t FullWidthSpace = 0x3000;
  FontLevelTables Levels;
};
extern FontModuleState FontModule;

// The library's async-load flag, passed on to font creation and deletion.
int FontAsyncFlag();
// Copies a face name as at most 255 units plus a terminator (null gives an empty name).
void CopyFontFaceName(WCHAR* destination, const WCHAR* source);
// Releases the fallback sheet's memory and graphs (module end).
void ReleaseFallbackFont();

}  // namespace ZeDod
