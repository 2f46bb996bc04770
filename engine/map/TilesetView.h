// The tile layers of the current map as draws: the base tileset cut into square chips, the 31
// autotiles cut into quarter chips and composed by their four-digit codes, a draw priority per
// tile index and a grid remembering how many layers of each screen cell this frame has drawn,
// so the map scene can draw below the characters (pass 0), with each character row (pass 1)
// and above them (pass 2) without drawing a tile twice or out of layer order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/map/ImageMapLayers.h"

namespace engine {

inline constexpr std::int32_t kAutotileCount = 31;
inline constexpr std::int32_t kLayerGridSide = 200;
// The x start of the draw range that makes pass 0 compute the range anew.
inline constexpr std::int32_t kDrawRangeUnset = -99999;

class TilesetView {
 public:
  TilesetView();

  void RefreshTileFlags();
  void LoadTilesetImages();
  // pass 0, 1 or 2; row: the map-space row of pass 1 (-1 otherwise).
  void DrawMapLayers(std::uint8_t pass, std::int32_t row);
  // The variable query's answers about the autotile at half-tile (x, y) of a layer.
  std::int32_t GetMapTileInfo(std::int32_t kind, std::int32_t value, std::int32_t x, std::int32_t y,
                              std::int32_t layer, bool quarter) const;

  // The map pixel at the screen's top-left corner (the scroll / 4), set before each frame.
  void SetOrigin(std::int32_t x, std::int32_t y) {
    originX = x;
    originY = y;
  }
  std::int32_t OriginX() const { return originX; }
  std::int32_t OriginY() const { return originY; }

  std::string loadedBaseName;
  std::array<std::string, kAutotileCount> loadedAutotileNames;
  std::int32_t baseSlot = -1;
  std::array<std::int32_t, kAutotileCount> autotileSlots{};
  std::array<std::int32_t, kAutotileCount> autotileFrames{};
  std::vector<std::uint8_t> priorities;
  std::array<std::uint8_t, kAutotileCount> autotilePresent{};
  std::int32_t animationTick = 0;
  std::vector<std::int32_t> layerProgress;  // kLayerGridSide squared
  // The span of layerProgress written since its last reset (first > last when none): the
  // reset at each frame's first pass puts back only what the frame drew over, not the whole
  // grid of 40000 cells.
  static constexpr std::size_t kNoProgress = static_cast<std::size_t>(-1);
  std::size_t progressFirst = kNoProgress, progressLast = 0;
  ImageMapViewState imageMap;               // image-map mode only

 private:
  // The frame of autotile i for the current tick; an autotile narrower than one tile has no
  // frames and counts as one, so no remainder by zero is taken.
  std::int32_t AutotileFrame(std::int32_t i) const;
  std::int32_t PriorityOf(std::int32_t index) const;
  void DrawChip(std::int32_t graph, std::int32_t x, std::int32_t y, std::int32_t size);
  // Records how far cell's layers are drawn this frame.
  void NoteProgress(std::size_t cell, std::int32_t layer);
  [[noreturn]] void ReportNegativeTile(std::int32_t value, std::int32_t layer, std::int32_t column,
                                       std::int32_t row);

  std::int32_t originX = 0, originY = 0;
};

// The view the game scene draws with (null outside a game scene); the variable query reads it.
TilesetView* CurrentTilesetView();
void SetCurrentTilesetView(TilesetView* view);

}  // namespace engine
