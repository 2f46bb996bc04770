// The tileset view: loading the tileset images, the priorities from the tile flags, the three
// draw passes over the visible cells and the autotile queries.
#include "engine/map/TilesetView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/EngineWorld.h"
#include "engine/core/ProgramExit.h"
#include "engine/map/MapRules.h"
#include "engine/data/DataServices.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/ScreenState.h"

namespace engine {

namespace {

// Turns the map's three tile layers into chip draws, spread over three passes so that characters
// can be drawn between them. Loading fills the image slots and autotile frame counts and may
// enlarge the map's flag table, from which the priorities are then derived. Within a frame pass 0
// must come first, because it takes the shake off the origin and resets the progress grid; the
// later passes resume each cell after the last layer noted there. The autotile query reads the map
// together with the tick left by the last draw.
TilesetView* currentView = nullptr;

// Layout of the flag and priority tables: autotile i sits at i + 1, so the 31 autotiles fill 1 to
// 31, and base chip v sits at v + 32.
constexpr std::int32_t kBaseIndexOffset = 32;
constexpr std::int32_t kHighestTileValue = 3300000;

// The remainder toward zero, 0 for a zero divisor.
std::int32_t Rem(std::int32_t a, std::int32_t b) { return b == 0 ? 0 : a % b; }

// The tile size is a divisor throughout, so a missing or negative one falls back to 32.
std::int32_t TileSizeNow() { return Rules().tileSize > 0 ? Rules().tileSize : 32; }
std::int32_t ScaleNow() { return StartUpState().ScreenScale > 0 ? StartUpState().ScreenScale : 1; }

// Rows (or columns) of cells that cover a screen side of `side` pixels, with the spare ones
// the scroll and the upper parts of characters need.
std::int32_t CellsFor(std::int32_t side, std::int32_t tile) {
  // A side of 480 with tiles of 32 gives 15 + 1 = 16, and 480 - 512 + 32 = 0 adds nothing. A side
  // of 240 with tiles of 16 also starts at 16, but 240 - 256 + 32 = 16 adds one more, giving 17.
  std::int32_t n = side / tile + 1;
  if (side % tile > 0) ++n;
  if (side - n * tile + 32 >= 1) ++n;
  return n;
}

// For code 2034, positions 0 to 3 give 2, 0, 3 and 4. The position must stay in that range, as it
// indexes the table unchecked.
std::int32_t QuarterDigit(std::int32_t code, std::int32_t position) {
  static constexpr std::int32_t kPlaces[4] = {1000, 100, 10, 1};
  return (code / kPlaces[position]) % 10;
}

// The graph-list entry of quarter n (0 top-left .. 3 bottom-right) for code digit d, frame f
// of F frames.
std::int32_t QuarterEntry(std::int32_t n, std::int32_t d, std::int32_t f, std::int32_t frames) {
  // Each digit picks a tile-high band of two quarter rows, and each row holds two quarters per
  // frame. With n 3, d 2, f 1 and 3 frames, row is 5 and the entry is 1 + 30 + 2 + 1 = 34; the
  // leading 1 skips list entry 0.
  const std::int32_t row = 2 * d + (n >= 2 ? 1 : 0);
  return 1 + row * 2 * frames + 2 * f + (n % 2);
}

}  // namespace

TilesetView* CurrentTilesetView() { return currentView; }
// Only a plain pointer is kept, so it must be replaced or set to null before that view is
// destroyed.
void SetCurrentTilesetView(TilesetView* view) { currentView = view; }

void TilesetView::NoteProgress(std::size_t cell, std::int32_t layer) {
  layerProgress[cell] = layer;
  // kNoProgress is the largest size_t, so the first cell noted after a reset becomes the start of
  // the span.
  progressFirst = std::min(progressFirst, cell);
  progressLast = std::max(progressLast, cell);
}

// Progress -1 means that no layer is drawn yet, so a cell starts at layer 0. The map's image names
// and flags must be in place before construction, as both are read here.
TilesetView::TilesetView() : layerProgress(kLayerGridSide * kLayerGridSide, -1) {
  autotileSlots.fill(-1);
  priorities.assign(TheMap().tileFlags.size(), 0);
  RefreshTileFlags();
}

void TilesetView::RefreshTileFlags() {
  // Loading comes first because it can lengthen the flag table that the loop below walks.
  LoadTilesetImages();
  const std::vector<std::int32_t>& flags = TheMap().tileFlags;
  if (priorities.size() < flags.size()) priorities.resize(flags.size(), 0);
  for (std::size_t i = 0; i < flags.size(); ++i) {
    // The priority is the first pass allowed to draw the tile: 0 below the characters, 1 with
    // their rows, 2 above them. Bit 0x10 wins when both bits are set.
    priorities[i] = (flags[i] & 0x10) ? 2 : (flags[i] & 0x100) ? 1 : 0;
  }
}

void TilesetView::LoadTilesetImages() {
  if (ViewValues().imageMapMode != 0) {
    if (ViewValues().imageMapMode == 1) LoadImageMapImages(*this);
    return;
  }
  MapManager& map = TheMap();
  MapViewHost& host = ViewHost();
  const std::int32_t tile = TileSizeNow();
  // The name is recorded even if the load then fails; DrawMapLayers compares it with the map's, so
  // a missing image is not loaded again on every draw.
  loadedBaseName = map.tileImageNames[0];
  for (std::int32_t i = 0; i < kAutotileCount; ++i) {
    // Name 0 is the base tileset, so autotile i has name i + 1.
    loadedAutotileNames[static_cast<std::size_t>(i)] = map.tileImageNames[static_cast<std::size_t>(i + 1)];
  }
  const std::string detail = MapUiText("このままでは強制終了の可能性があります。");
  const std::string hint = MapUiText("「タイルセット設定」で適切なタイル用ファイルを選択してください");
  baseSlot = -1;
  if (!loadedBaseName.empty()) {
    baseSlot = host.LoadGraphic(loadedBaseName, tile, tile, 1);
    if (const CachedGraphic* g = host.Graphic(baseSlot)) {
      // A wrong width is only reported; the image stays in use.
      if (g->width != 8 * tile) {
        Outside().reportError(
            FormatText(MapUiText("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル").c_str(),
                           8 * tile, g->width),
            detail, hint);
      }
      // Gives each chip of the image a flag. A height of 256 with tiles of 32 needs 32 + 8 * 8 =
      // 96 entries; added ones are 0, which means priority 0.
      const std::size_t needed = static_cast<std::size_t>(kBaseIndexOffset + 8 * (g->height / tile));
      if (map.tileFlags.size() < needed) map.tileFlags.resize(needed, 0);
    } else {
      baseSlot = -1;
    }
  }
  for (std::int32_t i = 0; i < kAutotileCount; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // Cleared before the load, so an empty name or a failed load leaves nothing of the previous
    // tileset behind.
    autotilePresent[k] = 0;
    autotileFrames[k] = 0;
    autotileSlots[k] = -1;
    const std::string& name = loadedAutotileNames[k];
    if (name.empty()) continue;
    const std::int32_t slot = host.LoadGraphic(name, tile / 2, tile / 2, 1);
    const CachedGraphic* g = host.Graphic(slot);
    if (!g) continue;
    autotileSlots[k] = slot;
    // Frames lie side by side, one tile wide each: a width of 96 with tiles of 32 holds 3. An
    // undersized image is reported below but still counts as present.
    autotileFrames[k] = g->width / tile;
    autotilePresent[k] = 1;
    if (g->width < tile || g->height < 5 * tile) {
      Outside().reportError(
          FormatText(MapUiText("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)").c_str(),
                         name.c_str(), g->width, g->height, tile, 5 * tile),
          detail, hint);
    }
  }
}

std::int32_t TilesetView::AutotileFrame(std::int32_t i) const {
  const std::int32_t frames = std::max(autotileFrames[static_cast<std::size_t>(i)], 1);
  return animationTick % frames;
}

// An index outside the table counts as priority 0, so such a tile is drawn in the first pass.
std::int32_t TilesetView::PriorityOf(std::int32_t index) const {
  return (index >= 0 && static_cast<std::size_t>(index) < priorities.size())
             ? priorities[static_cast<std::size_t>(index)]
             : 0;
}

// Draws one chip whose position and size are in unscaled screen pixels, applying the screen scale
// and then the zoom about its centre.
void TilesetView::DrawChip(std::int32_t graph, std::int32_t x, std::int32_t y, std::int32_t size) {
  MapViewHost& host = ViewHost();
  const MapManager& map = TheMap();
  const std::int32_t scale = ScaleNow();
  const std::int32_t zoom = map.zoom.currentPercent;
  if (scale == 1 && zoom == 100) {
    host.BlitGraph(x, y, graph, true);
    return;
  }
  const double k = (zoom - 100) / 100.0;
  // With scale 2, zoom 150 and centre 160, x 100 becomes 200 and then 200 + (200 - 320) * 0.5 =
  // 140.
  auto mapX = [&](double v) { return v + (v - static_cast<double>(map.zoom.currentX) * scale) * k; };
  auto mapY = [&](double v) { return v + (v - static_cast<double>(map.zoom.currentY) * scale) * k; };
  const double x1 = mapX(static_cast<double>(x) * scale), y1 = mapY(static_cast<double>(y) * scale);
  // The far edge is mapped as a point of its own, not as start plus size, so it matches the near
  // edge of the next chip and rounding leaves no seam.
  const double x2 = mapX(static_cast<double>(x + size) * scale);
  const double y2 = mapY(static_cast<double>(y + size) * scale);
  if (TheScreenState().mapFilterSetting == 1) {
    // Half a source pixel as drawn, 1.5 at scale 2 and zoom 150, lets the chip reach slightly over
    // the one beneath it.
    const double extend = scale * zoom / 100.0 * 0.5;
    host.BlitGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                             static_cast<float>(y2 + extend), graph, true);
  } else {
    host.BlitGraphStretched(static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                            static_cast<std::int32_t>(x2), static_cast<std::int32_t>(y2), graph, true);
  }
}

// Does not return, so the draw loop can rely on a value of 0 or more after its check. The layer is
// shown counted from 1.
void TilesetView::ReportNegativeTile(std::int32_t value, std::int32_t layer, std::int32_t column,
                                     std::int32_t row) {
  Outside().reportError(
      MapUiText("【エラー】"),
      MapUiText("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
      FormatText(MapUiText("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)").c_str(), value, layer + 1, column, row));
  // Deferred save writes would be lost with the process.
  Services().Map().FlushPendingSaveWrites();
  ExitProgram(1);
}

void TilesetView::DrawMapLayers(std::uint8_t pass, std::int32_t row) {
  MapViewHost& host = ViewHost();
  MapViewValues& values = ViewValues();
  EngineWorld& world = World();
  MapManager& map = TheMap();
  if (world.maskLog.maskScreen != 0) {
    if (values.mapMask == 0 || values.mapMask == -1) host.SetMaskScreenUse(0);
    if (values.mapMask == 1) host.SetMaskScreenUse(1);
  }
  if (values.imageMapMode == 1) {
    DrawImageMapLayers(*this, pass, row);
    return;
  }
  values.upwardExtension = 0;
  // Must run before the base graphic is fetched, since a reload can change baseSlot.
  if (loadedBaseName != map.tileImageNames[0]) RefreshTileFlags();
  if (map.zoom.currentPercent <= 0) return;
  const CachedGraphic* base = host.Graphic(baseSlot);
  // A missing base image counts 0 chips; the test against baseCount - 1 further down then rejects
  // every base tile, so the null pointer is never read.
  const std::int32_t baseCount = base ? static_cast<std::int32_t>(base->graphs.size()) : 0;
  SetCurrentTilesetView(this);

  const std::int32_t tile = TileSizeNow();
  const std::int32_t w = map.map.header.width, h = map.map.header.height;
  // The remainders below divide by the map's size, and the cell loop indexes layers 0 to 2.
  if (w <= 0 || h <= 0 || map.map.layers.size() < 3) return;
  const std::int32_t spanY = h * tile;
  if (pass == 0) {
    std::int32_t y = originY;
    if (y < 0) y += spanY;
    // The shake is taken off in pass 0 alone, and the later passes reuse the result. The origin
    // must therefore be set again before each frame, or the shake would add up.
    originY = Rem(y, spanY) - map.shakeOffsetY;
    originX -= map.shakeOffsetX;
    if (progressFirst <= progressLast)
      std::fill(layerProgress.begin() + static_cast<std::ptrdiff_t>(progressFirst),
                layerProgress.begin() + static_cast<std::ptrdiff_t>(progressLast) + 1, -1);
    progressFirst = kNoProgress;
    progressLast = 0;
  } else {
    originY = Rem(originY, spanY);
  }
  // The tick rises once per 20 counts: counter 59 gives 2, which is the last frame of a
  // three-frame autotile.
  animationTick = map.frameCounter / 20;
  // Blend state carries over between draws, so one left by a panorama or fog would otherwise tint
  // the tiles.
  host.SetBlendModeState(kBlendNone, 255);

  std::int32_t* range = world.MapDrawRange;
  // The range is kept in the world and computed only while its first entry is unset, so a change
  // of screen or tile size needs that entry set back to kDrawRangeUnset.
  if (range[0] == kDrawRangeUnset) {
    const std::int32_t scale = ScaleNow();
    const std::int32_t sw = StartUpState().ScreenWidth / scale, sh = StartUpState().ScreenHeight / scale;
    // Starting at cell -1 covers the gap of a negative origin: at originX -5 cell 0 begins at
    // pixel 5, and cell -1 fills the pixels before it.
    range[0] = -1;
    range[1] = -1;
    range[2] = CellsFor(sw, tile);
    range[3] = CellsFor(sh, tile);
    // Offsets that move cell -1 to a grid index of 0 or more, at column 0 and row 1.
    range[4] = 1;
    range[5] = 2;
  }
  const std::int32_t xStart = range[0], yStart = range[1], xEnd = range[2], yEnd = range[3];
  const std::int32_t xOffset = range[4], yOffset = range[5];

  std::int32_t firstRow = yStart, endRow = yEnd;
  if (pass == 1) {
    std::int32_t oy = originY;
    if (oy + map.shakeOffsetY < 0 && oy < 0) oy += spanY;
    // Turns the map row into a row counted from the top of the screen: row 5 with an origin of 100
    // and tiles of 32 gives 5 - 3 = 2.
    const std::int32_t r = row - oy / tile;
    if (r >= yEnd) return;
    firstRow = r;
    endRow = r + 1;
  }
  const std::int32_t tileColumn = originX / tile, tileRow = originY / tile;
  const std::int32_t shiftX = originX % tile, shiftY = originY % tile;
  const auto& layers = map.map.layers;
  for (std::int32_t r = firstRow; r < endRow; ++r) {
    const std::int32_t mapRow = tileRow + r;
    if (!map.loopsVertically && (mapRow < 0 || mapRow >= h)) continue;
    if (r + yOffset > kLayerGridSide - 1 || r + yOffset < 0) break;
    // Adding h before the last remainder keeps the row in 0..h-1 even above the map: with h 20,
    // row -1 becomes 19.
    const std::int32_t ty = ((tileRow + 100 * h + r) % h + h) % h;
    // The map column of each cell, wrapped into 0..w-1: worked out once per row and stepped
    // along it (two remainders per cell made most of an idle frame's map cost).
    const std::int32_t firstTx = ((tileColumn + 100 * w + xStart) % w + w) % w;
    for (std::int32_t c = xStart, tx = firstTx; c < xEnd; ++c, tx = tx + 1 == w ? 0 : tx + 1) {
      if (!map.loopsHorizontally && (tileColumn + c < 0 || tileColumn + c >= w)) continue;
      if (c + xOffset < 0 || c + xOffset >= kLayerGridSide) continue;
      const std::size_t e = static_cast<std::size_t>((r + yOffset) * kLayerGridSide + c + xOffset);
      const std::int32_t x0 = c * tile - shiftX, y0 = r * tile - shiftY;
      // Layers up to the noted one were drawn by an earlier pass of this frame and are not drawn
      // again.
      for (std::int32_t layer = layerProgress[e] + 1; layer <= 2; ++layer) {
        const auto& column = layers[static_cast<std::size_t>(layer)];
        if (static_cast<std::size_t>(tx) >= column.size() ||
            static_cast<std::size_t>(ty) >= column[static_cast<std::size_t>(tx)].size()) {
          continue;
        }
        const std::int32_t value = column[static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)];
        if (value < 0) ReportNegativeTile(value, layer, tileColumn + c, tileRow + r);
        if (value >= 100000) {
          // Value 302034 gives a 3, so priority index 2, autotile 1 and code 2034; its quarters
          // use digits 2 and 0 on top, 3 and 4 below.
          const std::int32_t a = value / 100000;
          const std::int32_t index = a - 1;
          // Stops the whole cell rather than skipping the layer: drawing a higher layer now would
          // put it under this one, which waits for a later pass.
          if (static_cast<std::size_t>(index) < priorities.size() && PriorityOf(index) > pass) break;
          const std::int32_t auto_ = a - 2;
          if (value > kHighestTileValue || a == 1 || auto_ < 0 || auto_ >= kAutotileCount ||
              !autotilePresent[static_cast<std::size_t>(auto_)]) {
            continue;
          }
          // Noted before the graphic is looked up, so a layer whose image is gone counts as done.
          NoteProgress(e, layer);
          const CachedGraphic* g = host.Graphic(autotileSlots[static_cast<std::size_t>(auto_)]);
          if (!g) continue;
          const std::int32_t frames = std::max(autotileFrames[static_cast<std::size_t>(auto_)], 1);
          const std::int32_t f = AutotileFrame(auto_);
          const std::int32_t code = value % 10000;
          for (std::int32_t n = 0; n < 4; ++n) {
            const std::int32_t entry = QuarterEntry(n, QuarterDigit(code, n), f, frames);
            // A digit beyond the rows of the image leaves its quarter blank.
            if (entry >= static_cast<std::int32_t>(g->graphs.size())) continue;
            DrawChip(g->graphs[static_cast<std::size_t>(entry)], x0 + (n % 2) * (tile / 2),
                     y0 + (n / 2) * (tile / 2), tile / 2);
          }
        } else {
          // Tested before the priority, so a value without a chip is passed over and does not hold
          // back the layers above it.
          if (value >= baseCount - 1) continue;
          if (PriorityOf(value + kBaseIndexOffset) > pass) break;
          NoteProgress(e, layer);
          DrawChip(base->graphs[static_cast<std::size_t>(value + 1)], x0, y0, tile);
        }
      }
    }
  }
}

// Looks up the tile under a half-tile position: (5, 2) is cell (2, 1) and its top-right quarter. A
// position or layer outside the map answers as tile 0.
std::int32_t TilesetView::GetMapTileInfo(std::int32_t kind, std::int32_t value, std::int32_t x,
                                         std::int32_t y, std::int32_t layer, bool quarter) const {
  const auto& layers = TheMap().map.layers;
  std::int32_t t = 0;
  if (layer >= 0 && static_cast<std::size_t>(layer) < layers.size() && x >= 0 && y >= 0) {
    const auto& column = layers[static_cast<std::size_t>(layer)];
    if (static_cast<std::size_t>(x / 2) < column.size() &&
        static_cast<std::size_t>(y / 2) < column[static_cast<std::size_t>(x / 2)].size()) {
      t = column[static_cast<std::size_t>(x / 2)][static_cast<std::size_t>(y / 2)];
    }
  }
  const std::int32_t a = t / 100000;
  const std::int32_t i = a - 2;
  const std::int32_t frames =
      (i >= 0 && i < kAutotileCount) ? autotileFrames[static_cast<std::size_t>(i)] : 0;
  const std::int32_t n = Rem(x, 2) + 2 * Rem(y, 2);
  const std::int32_t code = t % 10000;
  switch (kind) {
    case 0:
      // Digits are reported from 1, so code 2034 becomes 3145 as a whole, and its first quarter
      // alone becomes 3.
      return quarter ? QuarterDigit(code, n < 0 ? 0 : n) + 1 : code + 1111;
    case 1:
      return animationTick % std::max(frames, 1) + 1;
    case 2:
      return frames;
    case 3: {
      // A graph entry exists only for a single quarter, so a whole tile answers -1.
      if (!quarter) return -1;
      const std::int32_t f = animationTick % std::max(frames, 1);
      return QuarterEntry(n < 0 ? 0 : n, QuarterDigit(code, n < 0 ? 0 : n), f, std::max(frames, 1));
    }
    case 4:
      // The length of a full animation cycle in frame counts, as the tick rises once per 20.
      return 20 * frames;
    case 5:
      return value;
    default:
      return kind;
  }
}

}  // namespace engine
