/*
 * Works out the order in which characters and map rows are painted, so that a sprite further down
 * covers one further up. BuildDrawOrder sorts characters by their base line into fine rows of
 * three lists (below, normal, above), and NextDrawItem then hands them out one per call, slipping
 * map row markers into the normal list. The tile size must be set before building, and each
 * drawing needs a fresh build, which also rewinds the reading position. The scene object owns this
 * order and resets its layers and sprites when graphics are replaced.
 */
#include "engine/core/GameScene.h"

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"

namespace engine {
namespace {

struct Geometry {
  int unit, tileBytes, tile, screenTiles, screenGameHeight;
};

Geometry SceneGeometry(int unit, int tileBytes) {
  const StartUpGlobals& g = StartUpState();
  Geometry geo{unit, tileBytes, g.TileSize > 0 ? g.TileSize : 32, 0, 0};
  geo.screenGameHeight = g.ScreenHeight / std::max(1, g.ScreenScale);
  geo.screenTiles = geo.screenGameHeight / geo.tile;
  return geo;
}

// The result keeps the sign of a, so an event above the map yields a negative row.
int Mod(int a, int b) { return b != 0 ? a % b : 0; }

// Bounds on values that come from map data: rows beyond these cannot be on the screen, and
// the row arithmetic stays far from overflowing.
constexpr int kMostMapRows = 20000;
constexpr int kMostRowsAbove = 4096;

}  // namespace

void DrawOrderList::SetTileSize(int tileSizeByte, int tileSize) {
  if (tileSizeByte != 16 && tileSizeByte != 32 && tileSizeByte != 40 && tileSizeByte != 48) {
    tileSizeByte = (tileSize == 16 || tileSize == 32 || tileSize == 40 || tileSize == 48) ? tileSize : 32;
  }
  tileBytes_ = tileSizeByte;
  // The height of one fine row: sizes 16, 32 and 40 give 2, 4 and 5 (8 rows per tile), 48 gives 4
  // (12 rows per tile).
  unit_ = tileSizeByte == 48 ? 4 : tileSizeByte / 8;
}

void DrawOrderList::BuildDrawOrder() {
  EngineWorld& w = World();
  const Geometry geo = SceneGeometry(unit_, tileBytes_);
  const int rowsPerTile = tileBytes_ / unit_;
  const int mapHeight = std::clamp(w.mapHeight, 0, kMostMapRows);
  w.mapDrawTopRow = std::max(w.mapDrawTopRow, -kMostRowsAbove);

  row_ = position_ = list_ = 0;
  rowOffset_ = 0;
  rowsToDraw_ = geo.screenTiles + 2;
  int totalRows = rowsPerTile * (mapHeight + 1);
  if (w.zoomActive) {
    w.mapDrawTopRow = std::min(w.mapDrawTopRow, -1);
    // Buckets kept for rows above the map: a top row of -3 with tile 32 and unit 4 needs 24.
    rowOffset_ = std::max(0, -(w.mapDrawTopRow * geo.tile / unit_));
    const int zoom = std::max(1, w.zoomPercent);
    // Zooming out shows more: at 50 percent, a height of 480 and tile 32, this is 4 + 30 = 34
    // tiles instead of 17.
    rowsToDraw_ = std::max(rowsToDraw_, 200 / zoom + (geo.screenGameHeight * 100 / zoom) / geo.tile);
  }
  if (Services().Screen().FrameValues().tileMode == 1) {
    w.mapDrawTopRow = std::min(w.mapDrawTopRow, -1);
    rowOffset_ = -(w.mapDrawTopRow * geo.tile / unit_);
    const int zoom = std::max(1, w.zoomPercent);
    rowsToDraw_ = (geo.screenGameHeight * 100 / zoom) / geo.tile + 200 / zoom;
  }
  if (mapHeight <= geo.screenTiles) totalRows += (geo.tile / unit_) * 2;
  totalRows = std::max(1, totalRows);

  for (auto& list : lists_) {
    // Resizing keeps existing buckets, so last frame's items must be cleared first.
    for (auto& r : list) r.clear();
    list.resize(static_cast<std::size_t>(totalRows + 1 + rowOffset_));
  }
  iterationLimit_ = rowsToDraw_ + 1;

  const bool zoomException = w.zoomActive && w.zoomPercent != 100 && !w.loopVertical;
  auto visible = [&](int r, int drawHeight) {
    return r <= (drawHeight / tileBytes_ + rowsToDraw_) * rowsPerTile;
  };
  auto put = [&](int list, int r, std::int32_t item) {
    const int bucket = rowOffset_ + r;
    if (bucket < 0 || bucket >= static_cast<int>(lists_[list].size())) return;
    lists_[list][bucket].push_back(item);
  };

  const int playerList = w.player.above ? 2 : w.player.below ? 0 : 1;
  const int eventCount = static_cast<int>(w.events.size());
  // Order within a bucket is paint order, so in the same row and list followers and the player
  // cover these events.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < eventCount; ++i) {
      const CharacterDrawInfo& e = w.events[i];
      if (e.above || e.below != (pass == 0)) continue;
      const int r = Mod(e.screenBaseY / unit_, totalRows);
      if (rowOffset_ + r >= 0 && (zoomException || visible(r, e.drawHeight))) put(e.below ? 0 : 1, r, i);
    }
  }
  // Counting down paints follower 0 over the others, and the player, added next without a
  // visibility test, over them all.
  for (int f = 4; f >= 0; --f) {
    const CharacterDrawInfo& c = w.followers[f];
    const int r = Mod(std::max(0, c.screenBaseY / unit_), totalRows);
    if (rowOffset_ + r >= 0 && (zoomException || visible(r, c.drawHeight))) put(playerList, r, -11 - f);
  }
  put(playerList, Mod(std::max(0, w.player.screenBaseY / unit_), totalRows), -10);
  for (int i = 0; i < eventCount; ++i) {
    const CharacterDrawInfo& e = w.events[i];
    if (!e.above) continue;
    const int r = Mod(e.screenBaseY / unit_, totalRows);
    if (rowOffset_ + r >= 0 && visible(r, e.drawHeight)) put(2, r, i);
  }
}

int DrawOrderList::NextDrawItem(int y0) {
  const EngineWorld& w = World();
  // Keeps the row arithmetic below far from overflow.
  y0 = std::clamp(y0, -(1 << 28), 1 << 28);
  const Geometry geo = SceneGeometry(unit_, tileBytes_);
  const int rowsPerTile = tileBytes_ / unit_;
  int limitRows = (geo.screenTiles + 30) * geo.tile / unit_;
  if (w.zoomActive) {
    const int zoom = std::max(1, w.zoomPercent);
    limitRows = std::max(geo.screenTiles + 30, 3000 / zoom + (geo.screenGameHeight * 100 / zoom) / geo.tile) *
                geo.tile / unit_;
  }
  for (;;) {
    const int n = std::min(static_cast<int>(lists_[list_].size()), limitRows);
    if (row_ >= n) {
      // The position stays at the end, so further calls return -1 again.
      if (list_ == 2) return -1;
      ++list_;
      row_ = position_ = 0;
      continue;
    }
    const auto& items = lists_[list_][row_];
    if (position_ < static_cast<int>(items.size())) return items[position_++];
    const int oldRow = row_;
    ++row_;
    position_ = 0;
    // A map row follows the fine row where a scrolled tile ends. With y0 = 12, unit 4 and 8 rows
    // per tile, these are rows 5, 13, 21; without an offset, row 13 gives t = 1 - 1 = 0, item
    // -1000.
    if (list_ == 1 && row_ <= n &&
        oldRow % rowsPerTile == (rowsPerTile - (y0 / unit_) % rowsPerTile) % rowsPerTile) {
      int t = (oldRow - rowOffset_) / rowsPerTile;
      if (y0 < 0 || y0 >= unit_) {
        t += oldRow > rowOffset_ ? y0 / geo.tile - 1 : (y0 - unit_) / geo.tile;
      } else {
        t += -1 + (y0 - unit_) / geo.tile;
      }
      if (w.loopVertical && w.mapHeight > 0 && t < 0) {
        const int height = std::min(w.mapHeight, kMostMapRows);
        // The second modulo lifts a negative remainder: -1 on 30 rows becomes 29.
        t = (t % height + height) % height;
      }
      if (t < 0) t = -2;
      return -1000 - t;
    }
  }
}

GameScene::GameScene() {
  // Reads the world's basic data, which must be loaded before a scene is made; Reset does not
  // renew the tile size.
  drawOrder.SetTileSize(World().basic.Byte(0), StartUpState().TileSize);
  fog = SceneLayer();
  Reset();
}

// The services must outlive the scene.
GameScene::~GameScene() { Services().Map().ReleaseSceneViews(); }

void GameScene::Reset() {
  Services().Map().ResetCharacterSprites();
  Services().Map().ResetTilesetView();
  panorama = SceneLayer();
  fog = SceneLayer();
}

}  // namespace engine
