// The game's fonts and icons: the faces of the four game font slots with a fallback face by
// the game's language, one cache of font handles per (slot, outline width, anti-alias mode,
// pixel size) so text never creates fonts per frame, and the icon images text shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// In spite of its name this caches font handles.
struct CharacterGraphicCache {
  // [slot 0..4][outline 0..9][anti-alias 0..1] -> handle by pixel size (0 = not created).
  std::array<std::array<std::array<std::vector<int>, 2>, 10>, 5> handles;
  std::int32_t normalFontType = 34;
  std::int32_t edgeFontType = 35;
  std::int32_t createdCount = 0;
  std::array<std::int32_t, 4> slotCharSets{7, 7, 7, 7};
  std::int32_t defaultAntiAlias = 0;
  std::string fallbackFontName;
  std::vector<std::string> fontNames = std::vector<std::string>(4);
  std::vector<int> iconGraphs;
  std::vector<std::int32_t> iconWidths = std::vector<std::int32_t>(10000);
  std::vector<std::int32_t> iconHeights = std::vector<std::int32_t>(10000);
  std::int32_t fontScalePercent = 100;
  std::int32_t textCharCode = 65001;
  std::int32_t utf8Text = 1;
};

CharacterGraphicCache& GetCharacterGraphicCache();

void SetupGameFonts();
void SetGameFontName(int slot, const std::string& name);
// Makes sure the cache holds the font and returns its handle.
int GetCachedFont(int slot, int size, int thickness, int edge, int mode);
void ClearCharacterGraphicCache();
void LoadIconImages();

}  // namespace engine
