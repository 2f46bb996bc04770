// The bundled sample game: a minimal valid game's basic data and three databases.
#pragma once

#include <cstdint>
#include <string>

#include "tools/gamedata/GameDataWriter.h"

namespace gamedata {

// The characters' shadow chip, shadow number 0 of the System DB's shadow list: 6 x 4 cells of
// kSampleShadowCellWidth x kSampleShadowCellHeight, each a dark ellipse filling its cell
// (opaque, transparent around it). It is wider than a 32-pixel character so that it shows
// beside the feet.
inline constexpr const char* kSampleShadowFile = "SystemFile/Shadow.png";
inline constexpr std::int32_t kSampleShadowCellWidth = 40;
inline constexpr std::int32_t kSampleShadowCellHeight = 12;
inline constexpr std::uint32_t kSampleShadowColour = 0x283028;

// Whether pixel (x, y) of one shadow cell belongs to the ellipse.
inline bool SampleShadowCovers(std::int32_t x, std::int32_t y) {
  const double dx = (2.0 * x + 1.0 - kSampleShadowCellWidth) / kSampleShadowCellWidth;
  const double dy = (2.0 * y + 1.0 - kSampleShadowCellHeight) / kSampleShadowCellHeight;
  return dx * dx + dy * dy <= 1.0;
}

// The sample's System DB: its one map (type 0: file, music, loop, panorama), the sound lists,
// the start position (type 7: map 0, tile 5, 5), shadows, window images and text colours.
// Tests change it and write it again (WriteDatabaseDat, WriteDatabaseProject).
DatabaseContents SampleSystemDatabase();

// Writes GAMEFOLDER/Data/BasicData/ with Game.dat and the three databases; false on failure.
bool WriteSampleGame(const std::string& gameFolder);

}  // namespace gamedata
