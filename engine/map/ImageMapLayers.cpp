// The image-map layers: loading the image lists, the draw range, the chain of non-empty cells
// and the three passes.
#include "engine/map/ImageMapLayers.h"

#include <algorithm>
#include <limits>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/EngineWorld.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/MapWorld.h"
#include "engine/map/TilesetView.h"

namespace engine {

namespace {

constexpr std::int32_t kEmptyImageTile = 100000;
constexpr std::int32_t kEmptyImageTileToo = 104444;
constexpr std::int32_t kMostRangeCells = 150;
// The range grid holds per cell the image of layers 0 to 2 and the last layer with one.
constexpr std::size_t kCellStride = 4;

ImageMapLists lists;
bool chainRebuild = false;

std::int32_t Wrap(std::int32_t v, std::int32_t n) { return ((v % n) + n) % n; }

std::int32_t TileSizeHere() { return Rules().tileSize > 0 ? Rules().tileSize : 32; }
std::int32_t ScaleHere() { return StartUpState().ScreenScale > 0 ? StartUpState().ScreenScale : 1; }

template <typename T>
T At(const std::vector<T>& list, std::int32_t i, T none) {
  return i >= 0 && static_cast<std::size_t>(i) < list.size() ? list[static_cast<std::size_t>(i)] : none;
}

// The cells drawn on one axis: start, end and offset of the range for a screen side of
// `side` game pixels (`fullSide` the window's), zoom z around centre `centre`.
struct AxisRange {
  std::int32_t start, end, offset;
};

AxisRange RangeOnAxis(std::int32_t z, std::int32_t centre, std::int32_t tile, std::int32_t side,
                      std::int32_t fullSide, std::int32_t above, std::int32_t leastOffset) {
  const std::int32_t zc = std::min(z, 100);
  const std::int32_t a = 100 / zc, b = 300 / zc;
  AxisRange r{};
  r.start = ((z - 100) * centre / tile) / z - a - above;
  r.end = ((side - centre) * 100 / z + centre) / tile + b;
  if (fullSide - tile * z * r.end / 100 + 32 >= 1) r.end += 1 + a;
  if (r.end - r.start >= kMostRangeCells) {
    const std::int32_t mid = (r.start + r.end) / 2;
    r.start = mid - kMostRangeCells / 2;
    r.end = mid + kMostRangeCells / 2;
  }
  r.offset = std::max(-r.start, leastOffset);
  r.end = std::min(r.end, r.start + kMostRangeCells - 1);
  return r;
}

// A cell holds something to draw on some layer (the values 100000 .. 199999 are empty).
bool CellHasImage(const MapManager& map, std::int32_t column, std::int32_t row) {
  for (std::size_t layer = 0; layer < 3 && layer < map.map.layers.size(); ++layer) {
    const auto& columns = map.map.layers[layer];
    if (static_cast<std::size_t>(column) >= columns.size()) continue;
    const auto& cells = columns[static_cast<std::size_t>(column)];
    if (static_cast<std::size_t>(row) >= cells.size()) continue;
    const std::int32_t v = cells[static_cast<std::size_t>(row)];
    if (v < 100000 || v > 199999) return true;
  }
  return false;
}

// The chain lists, per row of the range, the column offsets of its non-empty cells: entry j
// of a row holds the offset of the next non-empty cell after offset j (entry 0 also the first
// one), the last the row's end. It runs over wrapped map columns and rows, so a range that
// crosses the map's edge lists the cells on both sides of it.
void BuildChain(ImageMapViewState& state, const MapManager& map, std::int32_t mx0, std::int32_t my0,
                std::int32_t columns, std::int32_t rows) {
  const std::int32_t w = map.map.header.width, h = map.map.header.height;
  std::fill(state.chain.begin(), state.chain.end(), 0);
  for (std::int32_t i = 0; i < rows && i < kLayerGridSide; ++i) {
    std::int32_t* chainRow = state.chain.data() + static_cast<std::size_t>(i) * kLayerGridSide;
    const std::int32_t mapRow = (my0 + i) % h;
    std::int32_t previous = 0;
    for (std::int32_t j = 0; j < columns && j < kLayerGridSide; ++j) {
      if (!CellHasImage(map, (mx0 + j) % w, mapRow)) continue;
      chainRow[previous] = j;
      previous = j;
    }
    chainRow[previous] = columns;
  }
  ++state.chainBuilds;
}

// Every image's frame for the frame counter (a count or delay below 1, set past the command,
// which raises them, counts as 1).
void MakeFrameTable(ImageMapViewState& state, const TilesetView& view, std::int32_t counter) {
  const std::size_t n = state.wholeGraphs.size();
  state.frames.assign(n, ImageMapFrame());
  state.framesCounter = counter;
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t i = static_cast<std::int32_t>(k);
    ImageMapFrame& f = state.frames[k];
    f.present = state.wholeGraphs[k] != 0;
    if (!f.present) continue;
    f.priority = At(view.priorities, i + 1, std::uint8_t{0});
    const std::int32_t delay = std::max(At(lists.frameDelays, i, 1), 1);
    const std::int32_t count = std::max(At(lists.frameCounts, i, 1), 1);
    const std::int32_t frame = (counter / delay) % count;
    f.graph = At(state.frameGraphs[k], frame, -1);
    f.offsetX = At(lists.offsetsX, i, 0);
    f.offsetY = At(lists.offsetsY, i, 0);
    const std::int32_t size = At(lists.frameSizes, i, 0);
    f.width = size / 10000;
    f.height = size % 10000;
  }
}

// How this pass places frames: the screen scale and zoom mapping, taken once per pass.
struct Placement {
  MapViewHost* host;
  bool plain;  // scale 1 and zoom 100: integer blits at the cell
  double scale, k, centreX, centreY;
};

Placement PlacementNow(const MapManager& map) {
  const std::int32_t scale = ScaleHere();
  const std::int32_t zoom = map.zoom.currentPercent;
  return {&ViewHost(), scale == 1 && zoom == 100, static_cast<double>(scale), (zoom - 100) / 100.0,
          static_cast<double>(map.zoom.currentX) * scale, static_cast<double>(map.zoom.currentY) * scale};
}

// Where an image's frame goes with the cell's top-left corner at (x, y) game pixels: unscaled
// at the cell plus the image's offsets, else the scaled rectangle (offsets not scaled) with
// each corner moved away from the zoom centre.
ImageMapDraw PlaceImageFrame(const Placement& p, const ImageMapFrame& f, std::int32_t image, std::int32_t x,
                             std::int32_t y) {
  ImageMapDraw d;
  d.image = image;
  if (p.plain) {
    d.x = x + f.offsetX;
    d.y = y + f.offsetY;
    return d;
  }
  auto mapX = [&](double v) { return static_cast<float>(v + (v - p.centreX) * p.k); };
  auto mapY = [&](double v) { return static_cast<float>(v + (v - p.centreY) * p.k); };
  const double left = x * p.scale + f.offsetX, top = y * p.scale + f.offsetY;
  const double right = (x + f.width) * p.scale + f.offsetX, bottom = (y + f.height) * p.scale + f.offsetY;
  d.x1 = mapX(left);
  d.y1 = mapY(top);
  d.x2 = mapX(right);
  d.y2 = mapY(bottom);
  return d;
}

void EmitImageFrame(const Placement& p, const ImageMapDraw& d, std::int32_t graph) {
  if (p.plain) {
    p.host->BlitGraph(d.x, d.y, graph, true);
  } else {
    p.host->BlitGraphStretchedF(d.x1, d.y1, d.x2, d.y2, graph, true);
  }
}

bool SameFramesButGraphs(const std::vector<ImageMapFrame>& a, const std::vector<ImageMapFrame>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const ImageMapFrame &x = a[i], &y = b[i];
    if (x.present != y.present || x.priority != y.priority || x.offsetX != y.offsetX || x.offsetY != y.offsetY ||
        x.width != y.width || x.height != y.height) {
      return false;
    }
  }
  return true;
}

// The image of every layer of every cell of the range (columns from the map columns already
// listed, rows from map row firstRow on, both wrapped), -1 where a layer draws nothing: an
// empty value, an image beyond the lists or one without a graph. The map's values are read
// first (column by column, as the map keeps them); when they, the range's shape and the
// images with a graph are those the cells were made from, the cells stand.
void ReadRangeCells(ImageMapViewState& state, const MapManager& map, std::int32_t firstRow, std::int32_t columns,
                    std::int32_t rows) {
  // A value the map does not have reads as one that names no image.
  constexpr std::int32_t kMissing = std::numeric_limits<std::int32_t>::min();
  const std::int32_t h = map.map.header.height;
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 0));
  const std::size_t height = static_cast<std::size_t>(std::max(rows, 0));
  std::vector<std::int32_t>& values = state.freshValues;
  values.assign(width * 3 * height, kMissing);
  for (std::size_t j = 0; j < width; ++j) {
    const std::size_t tx = static_cast<std::size_t>(state.mapColumns[j]);
    for (std::size_t layer = 0; layer < 3; ++layer) {
      const auto& columnsOfLayer = map.map.layers[layer];
      if (tx >= columnsOfLayer.size()) continue;
      const TileColumn& column = columnsOfLayer[tx];
      std::int32_t* out = values.data() + (j * 3 + layer) * height;
      // Runs of rows up to the map's last row, then on from row 0.
      std::size_t ty = static_cast<std::size_t>(Wrap(firstRow, h));
      for (std::size_t i = 0; i < height;) {
        const std::size_t run = std::min(height - i, static_cast<std::size_t>(h) - ty);
        if (ty < column.size()) {
          const std::size_t have = std::min(run, column.size() - ty);
          std::copy_n(column.data() + ty, have, out + i);
        }
        i += run;
        ty = 0;
      }
    }
  }
  const std::size_t imageCount = state.frames.size();
  bool samePresence = state.cellImagesPresent.size() == imageCount;
  for (std::size_t k = 0; k < imageCount && samePresence; ++k) {
    samePresence = (state.cellImagesPresent[k] != 0) == state.frames[k].present;
  }
  if (samePresence && columns == state.cellColumns && rows == state.cellRows && values == state.cellValues &&
      state.cells.size() == width * height * kCellStride) {
    return;
  }
  state.cellValues.swap(values);
  ++state.cellBuilds;
  state.cellColumns = columns;
  state.cellRows = rows;
  state.cellImagesPresent.resize(imageCount);
  for (std::size_t k = 0; k < imageCount; ++k) state.cellImagesPresent[k] = state.frames[k].present ? 1 : 0;
  state.cells.assign(width * height * kCellStride, -1);
  for (std::size_t j = 0; j < width; ++j) {
    for (std::size_t layer = 0; layer < 3; ++layer) {
      const std::int32_t* in = state.cellValues.data() + (j * 3 + layer) * height;
      for (std::size_t i = 0; i < height; ++i) {
        const std::int32_t image = ImageNumberOfTile(in[i]);
        if (image < 0 || static_cast<std::size_t>(image) >= imageCount || !state.frames[static_cast<std::size_t>(image)].present) {
          continue;
        }
        std::int32_t* cell = &state.cells[(i * width + j) * kCellStride];
        cell[layer] = image;
        cell[3] = static_cast<std::int32_t>(layer);  // layers are read in order: the last one wins
      }
    }
  }
}

}  // namespace

void ImageMapLists::Set(std::int32_t i, const std::string& name, std::int32_t x, std::int32_t y,
                        std::int32_t count, std::int32_t delay) {
  if (i < 0) return;
  const std::size_t n = static_cast<std::size_t>(i) + 1;
  if (names.size() < n) {
    names.resize(n);
    offsetsX.resize(n, 0);
    offsetsY.resize(n, 0);
    frameSizes.resize(n, 0);
    frameCounts.resize(n, 1);
    frameDelays.resize(n, 1);
  }
  const std::size_t k = static_cast<std::size_t>(i);
  names[k] = name;
  offsetsX[k] = x;
  offsetsY[k] = y;
  frameCounts[k] = std::max(count, 1);
  frameDelays[k] = std::max(delay, 1);
}

void ImageMapLists::Clear() { *this = ImageMapLists(); }

std::int32_t ImageNumberOfTile(std::int32_t value) {
  if (value == kEmptyImageTile || value == kEmptyImageTileToo) return -1;
  return value >= 100000 ? value / 100000 : value + 33;
}

ImageMapLists& TheImageMapLists() { return lists; }
bool& ImageMapChainRebuildFlag() { return chainRebuild; }

void LoadImageMapImages(TilesetView& view) {
  ImageMapViewState& state = view.imageMap;
  MapViewHost& host = ViewHost();
  const std::size_t n = lists.names.size();
  state.wholeGraphs.assign(n, 0);
  state.frameGraphs.assign(n, {});
  lists.frameSizes.assign(n, 0);
  // The lists or the tileset changed: the chain is built anew at the next pass 0.
  chainRebuild = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = lists.names[i];
    if (name.empty()) continue;
    const std::int32_t count = std::max(At(lists.frameCounts, static_cast<std::int32_t>(i), 1), 1);
    const std::int32_t slot = host.LoadGraphic(name, 1, count, 0);
    const CachedGraphic* g = slot < 0 ? nullptr : host.Graphic(slot);
    if (!g || g->graphs.empty()) continue;
    state.wholeGraphs[i] = g->graphs[0];
    state.frameGraphs[i].assign(g->graphs.begin() + 1, g->graphs.end());
    std::int32_t w = g->width, h = g->height / count;
    if (!state.frameGraphs[i].empty()) host.QueryGraphSize(state.frameGraphs[i][0], w, h);
    lists.frameSizes[i] = w * 10000 + h;
  }
}

void DrawImageMapLayers(TilesetView& view, std::uint8_t pass, std::int32_t row) {
  MapViewHost& host = ViewHost();
  MapManager& map = TheMap();
  ImageMapViewState& state = view.imageMap;
  const std::int32_t tile = TileSizeHere();
  const std::int32_t w = map.map.header.width, h = map.map.header.height;
  const std::int32_t zoom = map.zoom.currentPercent;
  // A zoom of 0 or less shows nothing (the range would divide by it).
  if (w <= 0 || h <= 0 || map.map.layers.size() < 3 || zoom <= 0) return;
  if (state.progress.empty()) state.progress.assign(kLayerGridSide * kLayerGridSide, -1);
  if (state.chain.empty()) state.chain.assign(kLayerGridSide * kLayerGridSide, 0);

  if (pass == 0) view.SetOrigin(view.OriginX() - map.shakeOffsetX, view.OriginY() - map.shakeOffsetY);
  view.animationTick = map.frameCounter / 20;
  host.SetBlendModeState(kBlendNone, 255);

  std::int32_t* range = World().MapDrawRange;
  if (range[0] == kDrawRangeUnset) {
    const StartUpGlobals& g = StartUpState();
    const std::int32_t scale = ScaleHere();
    const AxisRange x = RangeOnAxis(zoom, map.zoom.currentX, tile, g.ScreenWidth / scale, g.ScreenWidth, 0, 1);
    const AxisRange y = RangeOnAxis(zoom, map.zoom.currentY, tile, g.ScreenHeight / scale, g.ScreenHeight, 10, 2);
    range[0] = x.start;
    range[1] = y.start;
    range[2] = x.end;
    range[3] = y.end;
    range[4] = x.offset;
    range[5] = y.offset;
  }
  const std::int32_t xStart = range[0], yStart = range[1], xEnd = range[2], yEnd = range[3];
  const std::int32_t xOffset = range[4], yOffset = range[5];
  const std::int32_t originX = view.OriginX(), originY = view.OriginY();
  const std::int32_t tileColumn = originX / tile, tileRow = originY / tile;
  const std::int32_t shiftX = originX % tile, shiftY = originY % tile;
  const std::int32_t columns = std::min(xEnd - xStart + 1, kLayerGridSide - 1);
  const std::int32_t rows = std::min(yEnd - yStart + 1, kLayerGridSide);

  if (pass == 0) {
    const std::int32_t mx0 = Wrap(tileColumn + xStart, w), my0 = Wrap(tileRow + yStart, h);
    if (mx0 != state.chainColumn || my0 != state.chainRow || columns != state.chainColumns ||
        rows != state.chainRows || chainRebuild) {
      chainRebuild = false;
      state.chainColumn = mx0;
      state.chainRow = my0;
      state.chainColumns = columns;
      state.chainRows = rows;
      BuildChain(state, map, mx0, my0, columns, rows);
    }
  }

  if (pass == 0 || state.framesCounter != map.frameCounter || state.frames.size() != state.wholeGraphs.size()) {
    MakeFrameTable(state, view, map.frameCounter);
  }
  const std::int32_t firstColumn = tileColumn + xStart;
  if (state.mapColumnsFirst != firstColumn || state.mapColumnsWidth != w ||
      state.mapColumns.size() != static_cast<std::size_t>(columns)) {
    state.mapColumns.resize(static_cast<std::size_t>(std::max(columns, 0)));
    for (std::int32_t j = 0; j < columns; ++j) state.mapColumns[static_cast<std::size_t>(j)] = Wrap(firstColumn + j, w);
    state.mapColumnsFirst = firstColumn;
    state.mapColumnsWidth = w;
  }

  const std::size_t cellCount =
      static_cast<std::size_t>(std::max(columns, 0)) * static_cast<std::size_t>(std::max(rows, 0)) * kCellStride;
  if (pass == 0 || state.cells.size() != cellCount) ReadRangeCells(state, map, tileRow + yStart, columns, rows);

  std::int32_t firstRow = yStart, endRow = yEnd;
  if (pass == 1) {
    const std::int32_t r = row - tileRow;
    if (r < yStart || r > yEnd) return;
    firstRow = r;
    endRow = r + 1;
  }
  const Placement placement = PlacementNow(map);
  ImageMapWalkKey key;
  key.xStart = xStart;
  key.yStart = yStart;
  key.xEnd = xEnd;
  key.yEnd = yEnd;
  key.xOffset = xOffset;
  key.yOffset = yOffset;
  key.tileColumn = tileColumn;
  key.tileRow = tileRow;
  key.shiftX = shiftX;
  key.shiftY = shiftY;
  key.tile = tile;
  key.mapWidth = w;
  key.mapHeight = h;
  key.columns = columns;
  key.rows = rows;
  key.chainBuilds = state.chainBuilds;
  key.cellBuilds = state.cellBuilds;
  key.loopsVertically = map.loopsVertically;
  key.plain = placement.plain;
  key.scale = placement.scale;
  key.zoomFactor = placement.k;
  key.centreX = placement.centreX;
  key.centreY = placement.centreY;

  if (pass == 0) {
    // The same cells, walk and frame table as the last pass 0: the same draws with this
    // frame's graphs, and the same progress.
    if (state.pass0DrawsKept && key == state.pass0Key && SameFramesButGraphs(state.frames, state.pass0Frames)) {
      std::copy(state.pass0Progress.begin(), state.pass0Progress.end(), state.progress.begin());
      for (const ImageMapDraw& d : state.pass0Draws) {
        const std::int32_t graph = state.frames[static_cast<std::size_t>(d.image)].graph;
        if (graph != -1) EmitImageFrame(placement, d, graph);
      }
      return;
    }
    std::fill(state.progress.begin(), state.progress.end(), -1);
    state.pass0Draws.clear();
    state.pass0DrawsKept = false;
    state.pending.clear();
    state.pendingDraws.clear();
    state.pendingDrawFirst.clear();
    state.pendingSpans.assign(static_cast<std::size_t>(std::max(rows, 0)) * 2, -1);
  }
  const bool record = pass == 0;
  // The draws are kept for the next frame only when this one walks as the last did (a view
  // that moves every frame would never replay them).
  const bool keepDraws = record && state.pass0Kept && key == state.pass0Key;
  const bool usePending = pass != 0 && state.pass0Kept && key == state.pass0Key;
  // Pending cells whose draws pass 0 placed already, for the same frame table.
  const bool placed = usePending && state.pass0DrawsKept && SameFramesButGraphs(state.frames, state.pass0Frames);

  // Draws the layers of cell c (of row r) this pass may draw; in pass 0 also notes the draws
  // and whether the cell has layers left.
  auto visit = [&](std::int32_t c, const std::int32_t* cellRow, std::int32_t* progressRow, std::int32_t y0) {
    const std::int32_t at = c - xStart;
    const std::int32_t gridColumn = c + xOffset;
    if (gridColumn < 0 || gridColumn >= kLayerGridSide || at >= columns) return;
    const std::int32_t* cell = cellRow + static_cast<std::size_t>(at) * kCellStride;
    std::int32_t& progress = progressRow[gridColumn];
    // A cell whose last layer with an image is drawn has nothing left for later passes.
    if (progress >= cell[3]) return;
    for (std::int32_t layer = progress + 1; layer <= 2; ++layer) {
      const std::int32_t i = cell[layer];
      if (i < 0) continue;
      const ImageMapFrame& f = state.frames[static_cast<std::size_t>(i)];
      if (f.priority > pass) break;
      progress = layer;
      const ImageMapDraw d = PlaceImageFrame(placement, f, i, c * tile - shiftX, y0);
      if (keepDraws) state.pass0Draws.push_back(d);
      if (f.graph != -1) EmitImageFrame(placement, d, f.graph);
    }
    if (!record || progress >= cell[3]) return;
    state.pending.push_back(at);
    if (!keepDraws) return;
    state.pendingDrawFirst.push_back(static_cast<std::int32_t>(state.pendingDraws.size()));
    for (std::int32_t layer = progress + 1; layer <= 2; ++layer) {
      const std::int32_t i = cell[layer];
      if (i < 0) continue;
      ImageMapDraw d = PlaceImageFrame(placement, state.frames[static_cast<std::size_t>(i)], i, c * tile - shiftX, y0);
      d.layer = layer;
      state.pendingDraws.push_back(d);
    }
  };
  // Pass 1 or 2 on pending cell k (at c) with the draws pass 0 placed.
  auto visitPlaced = [&](std::int32_t k, std::int32_t c, const std::int32_t* cellRow, std::int32_t* progressRow) {
    const std::int32_t* cell = cellRow + static_cast<std::size_t>(c - xStart) * kCellStride;
    std::int32_t& progress = progressRow[c + xOffset];
    if (progress >= cell[3]) return;
    const ImageMapDraw* d = state.pendingDraws.data() + state.pendingDrawFirst[static_cast<std::size_t>(k)];
    const ImageMapDraw* end = state.pendingDraws.data() + state.pendingDrawFirst[static_cast<std::size_t>(k) + 1];
    for (; d != end; ++d) {
      if (d->layer <= progress) continue;
      const ImageMapFrame& f = state.frames[static_cast<std::size_t>(d->image)];
      if (f.priority > pass) break;
      progress = d->layer;
      if (f.graph != -1) EmitImageFrame(placement, *d, f.graph);
    }
  };

  for (std::int32_t r = firstRow; r < endRow; ++r) {
    if (pass != 1 && !map.loopsVertically && (tileRow + r < 0 || tileRow + r >= h)) continue;
    const std::int32_t chainIndex = r - yStart;
    if (chainIndex < 0 || chainIndex >= rows || r + yOffset < 0 || r + yOffset >= kLayerGridSide) continue;
    const std::int32_t* chainRow = state.chain.data() + static_cast<std::size_t>(chainIndex) * kLayerGridSide;
    const std::int32_t* cellRow =
        state.cells.data() + static_cast<std::size_t>(chainIndex) * static_cast<std::size_t>(columns) * kCellStride;
    std::int32_t* progressRow = state.progress.data() + static_cast<std::size_t>(r + yOffset) * kLayerGridSide;
    const std::int32_t y0 = r * tile - shiftY;
    std::int32_t* span = state.pendingSpans.data() + static_cast<std::size_t>(chainIndex) * 2;
    if (usePending && span[0] >= 0) {
      for (std::int32_t k = span[0]; k < span[1]; ++k) {
        const std::int32_t c = xStart + state.pending[static_cast<std::size_t>(k)];
        if (placed) {
          visitPlaced(k, c, cellRow, progressRow);
        } else {
          visit(c, cellRow, progressRow, y0);
        }
      }
      continue;
    }
    if (record) span[0] = static_cast<std::int32_t>(state.pending.size());
    std::int32_t c = xStart;
    while (c < xEnd) {
      const std::int32_t at = c - xStart;
      visit(c, cellRow, progressRow, y0);
      const std::int32_t next = at < kLayerGridSide ? chainRow[at] : 0;
      c = next > at ? xStart + next : c + 1;
    }
    if (record) span[1] = static_cast<std::int32_t>(state.pending.size());
  }
  if (record) {
    state.pass0Kept = true;
    state.pass0Key = key;
  }
  if (keepDraws) {
    state.pendingDrawFirst.push_back(static_cast<std::int32_t>(state.pendingDraws.size()));
    state.pass0DrawsKept = true;
    state.pass0Frames = state.frames;
    state.pass0Progress = state.progress;
  }
}

}  // namespace engine
