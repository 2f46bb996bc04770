// The game scene: what the screen shows of the map (the sprites of the player, followers and
// map events through the map subsystem, the tileset view, panorama and fog), the depth-ordered
// draw list, the frame-pacing fields and the scene table. Built once by the start-up, reset at
// the start of every frame loop, after a replaced game state and after a map change.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace engine {

class GameScene;
using SceneFunction = void (*)(GameScene&);

// The panorama or the fog: two graph handles and ten values of the map subsystem.
struct SceneLayer {
  int graphs[2] = {-1, -1};
  std::int32_t values[10] = {};
};

// Orders the characters and the upper map layers by screen row, so that characters lower on
// the screen cover those above them. Items: an event index (0 and up), -10 the player, -11 to
// -15 the followers, -1000 - r the upper layers of map row r, -1 the end.
class DrawOrderList {
 public:
  // The row unit comes from the tile-size byte of the basic data; a byte other than 16, 32,
  // 40 or 48 takes the unit of the tile size the game runs with.
  void SetTileSize(int tileSizeByte, int tileSize);
  int RowUnit() const { return unit_; }
  int RowsPerTile() const { return tileBytes_ / unit_; }

  void BuildDrawOrder();
  int NextDrawItem(int y0);

  // For inspection: the bucket lists (0 below, 1 normal, 2 above).
  const std::vector<std::vector<std::int32_t>>& List(int index) const { return lists_[index]; }
  int RowOffset() const { return rowOffset_; }

 private:
  std::array<std::vector<std::vector<std::int32_t>>, 3> lists_;
  int row_ = 0;
  int position_ = 0;
  int list_ = 0;
  int rowsToDraw_ = 0;
  int iterationLimit_ = 0;
  int unit_ = 4;
  int tileBytes_ = 32;
  int rowOffset_ = 0;
};

class GameScene {
 public:
  GameScene();
  ~GameScene();
  GameScene(const GameScene&) = delete;
  GameScene& operator=(const GameScene&) = delete;

  void Reset();

  // View origin in pixels (the map scroll divided by 4).
  int viewX = 0;
  int viewY = 0;
  SceneLayer panorama;
  SceneLayer fog;
  DrawOrderList drawOrder;

  // Frame pacing.
  bool drawThisFrame = false;
  float drawAccumulator = 1.0f;
  std::int32_t frameStartMs = 0;
  std::int32_t frameTimeMs = 16;
  std::int32_t baseFrameTimeMs = 16;
  std::int32_t threeFrameTimeMs = 49;
  std::int32_t frameDurations[3] = {16, 16, 16};
  std::int64_t frameStartUs = 0;
  bool previousFrameDrawn = false;
  bool catchUpLatch = false;

  std::array<SceneFunction, 2> sceneTable{};
};

}  // namespace engine
