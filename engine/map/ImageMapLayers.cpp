// The image-map layers: loading the image lists, the draw range, the chain of non-empty cells
// and the three passes.
#include "engine/map/ImageMapLayers.h"

#include <algorithm>
#include <bit>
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

// A value the map does not have reads as one that names no image.
constexpr std::int32_t kMissingValue = std::numeric_limits<std::int32_t>::min();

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

// A map value that holds something to draw (the values 100000 .. 199999 are empty, and so is a
// value the map does not have).
bool ValueHasImage(std::int32_t v) { return v != kMissingValue && (v < 100000 || v > 199999); }

// The chain lists, per row of the range, the column offsets of its non-empty cells: entry j
// of a row holds the offset of the next non-empty cell after offset j (entry 0 also the first
// one), the last the row's end. It runs over wrapped map columns and rows, so a range that
// crosses the map's edge lists the cells on both sides of it. Built from the range's map values
// as ReadRangeCells keeps them (column by column, layers 0 to 2, then rows), which are those of
// the chain's first cell and span.
void BuildChain(ImageMapViewState& state, std::int32_t columns, std::int32_t rows) {
  const std::int32_t chainRows = std::min(rows, kLayerGridSide);
  // Only the rows the chain lists are walked.
  std::fill_n(state.chain.begin(), static_cast<std::size_t>(std::max(chainRows, 0)) * kLayerGridSide, 0);
  const std::int32_t chainColumns = std::min(columns, kLayerGridSide);
  const std::size_t height = static_cast<std::size_t>(std::max(rows, 0));
  std::vector<std::int32_t>& previous = state.chainPrevious;
  previous.assign(static_cast<std::size_t>(std::max(chainRows, 0)), 0);
  // Column by column, as the values lie; each row remembers its last non-empty cell.
  for (std::int32_t j = 0; j < chainColumns; ++j) {
    const std::int32_t* layer0 = state.cellValues.data() + static_cast<std::size_t>(j) * 3 * height;
    const std::int32_t* layer1 = layer0 + height;
    const std::int32_t* layer2 = layer1 + height;
    for (std::int32_t i = 0; i < chainRows; ++i) {
      if (!ValueHasImage(layer0[i]) && !ValueHasImage(layer1[i]) && !ValueHasImage(layer2[i])) continue;
      std::int32_t& last = previous[static_cast<std::size_t>(i)];
      state.chain[static_cast<std::size_t>(i) * kLayerGridSide + static_cast<std::size_t>(last)] = j;
      last = j;
    }
  }
  for (std::int32_t i = 0; i < chainRows; ++i) {
    state.chain[static_cast<std::size_t>(i) * kLayerGridSide + static_cast<std::size_t>(previous[static_cast<std::size_t>(i)])] =
        columns;
  }
}

// The chain as last asked for, built when a walk first needs it: a view scrolled by whole
// cells walks only the cells that came in and never reads it, so its chain is left unbuilt.
// A chain asked for is built from the values of that moment: it waits only while they stand.
void EnsureChain(ImageMapViewState& state) {
  if (!state.chainPending) return;
  state.chainPending = false;
  BuildChain(state, state.chainColumns, state.chainRows);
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

// One axis of a scaled frame: its low and high edges (at `at` and `at` + size game pixels, the
// offset not scaled) moved away from the zoom centre.
struct PlacedSpan {
  float low, high;
};
[[gnu::always_inline]] inline PlacedSpan PlaceSpan(const Placement& p, double centre, std::int32_t at,
                                                   std::int32_t offset, std::int32_t size) {
  const double low = at * p.scale + offset, high = (at + size) * p.scale + offset;
  return {static_cast<float>(low + (low - centre) * p.k), static_cast<float>(high + (high - centre) * p.k)};
}

// Where an image's frame goes with the cell's top-left corner at (x, y) game pixels: unscaled
// at the cell plus the image's offsets, else the scaled rectangle (offsets not scaled) with
// each corner moved away from the zoom centre. A scaled draw places only the axes asked for
// and keeps the edges of the others. Written into d where it lies (a draw built aside and
// copied into a list costs a stalled reload of the parts just written).
[[gnu::always_inline]] inline void PlaceAxesIn(ImageMapDraw& d, const Placement& p, const ImageMapFrame& f,
                                               std::int32_t x, std::int32_t y, bool placeX, bool placeY) {
  if (p.plain) {
    d.x1 = std::bit_cast<float>(x + f.offsetX);
    d.y1 = std::bit_cast<float>(y + f.offsetY);
    return;
  }
  if (placeX) {
    const PlacedSpan across = PlaceSpan(p, p.centreX, x, f.offsetX, f.width);
    d.x1 = across.low;
    d.x2 = across.high;
  }
  if (placeY) {
    const PlacedSpan down = PlaceSpan(p, p.centreY, y, f.offsetY, f.height);
    d.y1 = down.low;
    d.y2 = down.high;
  }
}
[[gnu::always_inline]] inline ImageMapDraw PlaceImageFrame(const Placement& p, const ImageMapFrame& f,
                                                           std::int32_t image, std::int32_t x, std::int32_t y) {
  ImageMapDraw d{};
  d.image = image;
  PlaceAxesIn(d, p, f, x, y, true, true);
  return d;
}

// A kept draw of a cell now at (x, y) for the view's shift now: placed as PlaceImageFrame
// places it, an axis the shift left alone keeping its edges.
[[gnu::always_inline]] inline ImageMapDraw MovedDraw(const Placement& p, const ImageMapFrame& f,
                                                     const ImageMapDraw& kept, std::int32_t x, std::int32_t y,
                                                     bool movedX, bool movedY) {
  ImageMapDraw d = kept;
  PlaceAxesIn(d, p, f, x, y, movedX, movedY);
  return d;
}

void EmitImageFrame(const Placement& p, const ImageMapDraw& d, std::int32_t graph) {
  if (p.plain) {
    p.host->BlitGraph(std::bit_cast<std::int32_t>(d.x1), std::bit_cast<std::int32_t>(d.y1), graph, true);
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

// Calls run(at, values, count) for each run of the range's map values in reading order (map
// column by column, layers 0 to 2, rows from firstRow on, wrapped): `count` values that go at
// `at` in that order, read from `values`, or null where the map has none.
template <typename Run>
void ForEachRangeRun(const ImageMapViewState& state, const MapManager& map, std::int32_t firstRow, std::size_t width,
                     std::size_t height, Run&& run) {
  const std::int32_t h = map.map.header.height;
  for (std::size_t j = 0; j < width; ++j) {
    const std::size_t tx = static_cast<std::size_t>(state.mapColumns[j]);
    for (std::size_t layer = 0; layer < 3; ++layer) {
      const std::size_t first = (j * 3 + layer) * height;
      const auto& columnsOfLayer = map.map.layers[layer];
      if (tx >= columnsOfLayer.size()) {
        run(first, nullptr, height);
        continue;
      }
      const TileColumn& column = columnsOfLayer[tx];
      // Runs of rows up to the map's last row, then on from row 0.
      std::size_t ty = static_cast<std::size_t>(Wrap(firstRow, h));
      for (std::size_t i = 0; i < height;) {
        const std::size_t length = std::min(height - i, static_cast<std::size_t>(h) - ty);
        const std::size_t have = ty < column.size() ? std::min(length, column.size() - ty) : 0;
        if (have > 0) run(first + i, column.data() + ty, have);
        if (have < length) run(first + i + have, nullptr, length - have);
        i += length;
        ty = 0;
      }
    }
  }
}

// Sets the cells of rows i0 .. i1 - 1 of columns j0 .. j1 - 1 (of a range `width` cells wide
// and `height` high) from the map values they were read from: the image each layer draws, -1
// where it draws nothing (an empty value, an image beyond the lists or one without a graph).
void FillCells(ImageMapViewState& state, std::size_t width, std::size_t height, std::size_t j0, std::size_t j1,
               std::size_t i0, std::size_t i1) {
  const std::size_t imageCount = state.frames.size();
  for (std::size_t i = i0; i < i1; ++i) {
    std::fill_n(state.cells.data() + (i * width + j0) * kCellStride, (j1 - j0) * kCellStride, -1);
  }
  for (std::size_t j = j0; j < j1; ++j) {
    for (std::size_t layer = 0; layer < 3; ++layer) {
      const std::int32_t* in = state.cellValues.data() + (j * 3 + layer) * height;
      for (std::size_t i = i0; i < i1; ++i) {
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

// The part of a range moved by (dx, dy) cells that the range held before: its columns
// j0 .. j1 - 1 and rows i0 .. i1 - 1 were those at (j + dx, i + dy); empty when it moved as far
// as its width or height.
struct RangeOverlap {
  std::size_t j0 = 0, j1 = 0, i0 = 0, i1 = 0;
  bool Empty() const { return j0 >= j1 || i0 >= i1; }
};
RangeOverlap OverlapOfMove(std::size_t width, std::size_t height, std::int64_t dx, std::int64_t dy) {
  RangeOverlap o;
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
  if (dx <= -w || dx >= w || dy <= -h || dy >= h) return o;
  o.j0 = static_cast<std::size_t>(std::max<std::int64_t>(0, -dx));
  o.j1 = static_cast<std::size_t>(std::min(w, w - dx));
  o.i0 = static_cast<std::size_t>(std::max<std::int64_t>(0, -dy));
  o.i1 = static_cast<std::size_t>(std::min(h, h - dy));
  return o;
}

// Whether the values just read (`fresh`) of the cells a moved range still holds are those the
// kept cells were made from.
bool MovedValuesMatch(const std::vector<std::int32_t>& fresh, const std::vector<std::int32_t>& kept,
                      std::size_t height, const RangeOverlap& o, std::int64_t dx, std::int64_t dy) {
  for (std::size_t j = o.j0; j < o.j1; ++j) {
    const std::size_t from = static_cast<std::size_t>(static_cast<std::int64_t>(j) + dx);
    for (std::size_t layer = 0; layer < 3; ++layer) {
      const std::int32_t* a = fresh.data() + (j * 3 + layer) * height + o.i0;
      const std::int32_t* b = kept.data() + (from * 3 + layer) * height + static_cast<std::size_t>(
                                                                               static_cast<std::int64_t>(o.i0) + dy);
      if (!std::equal(a, a + (o.i1 - o.i0), b)) return false;
    }
  }
  return true;
}

// The cells of a range moved by (dx, dy) cells whose kept part matched: that part moved from
// the kept cells, the columns and rows that came in made from their values.
void MoveCells(ImageMapViewState& state, std::size_t width, std::size_t height, const RangeOverlap& o,
               std::int64_t dx, std::int64_t dy) {
  std::vector<std::int32_t>& moved = state.movedCells;
  moved.resize(width * height * kCellStride);
  for (std::size_t i = o.i0; i < o.i1; ++i) {
    const std::size_t fromRow = static_cast<std::size_t>(static_cast<std::int64_t>(i) + dy);
    const std::size_t fromColumn = static_cast<std::size_t>(static_cast<std::int64_t>(o.j0) + dx);
    std::copy_n(state.cells.data() + (fromRow * width + fromColumn) * kCellStride, (o.j1 - o.j0) * kCellStride,
                moved.data() + (i * width + o.j0) * kCellStride);
  }
  state.cells.swap(moved);
  FillCells(state, width, height, 0, o.j0, 0, height);
  FillCells(state, width, height, o.j1, width, 0, height);
  FillCells(state, width, height, o.j0, o.j1, 0, o.i0);
  FillCells(state, width, height, o.j0, o.j1, o.i1, height);
}

// The image of every layer of every cell of the range (columns from the map columns already
// listed, from map column firstColumn on, rows from map row firstRow on, both wrapped), -1
// where a layer draws nothing. When the map's values (read column by column, as the map keeps
// them), the range's shape and the images with a graph are those the cells were made from, the
// cells stand; when the range moved by whole cells and the values of the cells it still holds
// are those they were made from, those cells move and only the ones that came in are made.
void ReadRangeCells(ImageMapViewState& state, const MapManager& map, std::int32_t firstColumn, std::int32_t firstRow,
                    std::int32_t columns, std::int32_t rows, bool chainAskedAnew) {
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 0));
  const std::size_t height = static_cast<std::size_t>(std::max(rows, 0));
  const std::size_t imageCount = state.frames.size();
  bool samePresence = state.cellImagesPresent.size() == imageCount;
  for (std::size_t k = 0; k < imageCount && samePresence; ++k) {
    samePresence = (state.cellImagesPresent[k] != 0) == state.frames[k].present;
  }
  const bool sameShape = samePresence && columns == state.cellColumns && rows == state.cellRows &&
                         state.cells.size() == width * height * kCellStride &&
                         state.cellValues.size() == width * 3 * height;
  const std::int64_t dx = static_cast<std::int64_t>(firstColumn) - state.cellsFirstColumn;
  const std::int64_t dy = static_cast<std::int64_t>(firstRow) - state.cellsFirstRow;
  if (sameShape && dx == 0 && dy == 0) {
    // The map's values compared where they lie with those the cells were made from.
    bool same = true;
    ForEachRangeRun(state, map, firstRow, width, height, [&](std::size_t at, const std::int32_t* from, std::size_t n) {
      if (!same) return;
      const std::int32_t* kept = state.cellValues.data() + at;
      same = from != nullptr ? std::equal(from, from + n, kept)
                             : std::all_of(kept, kept + n, [](std::int32_t v) { return v == kMissingValue; });
    });
    if (same) return;
  }
  // The runs cover every value once: each is copied or, where the map has none, filled.
  std::vector<std::int32_t>& values = state.freshValues;
  values.resize(width * 3 * height);
  ForEachRangeRun(state, map, firstRow, width, height, [&](std::size_t at, const std::int32_t* from, std::size_t n) {
    if (from != nullptr) {
      std::copy_n(from, n, values.data() + at);
    } else {
      std::fill_n(values.data() + at, n, kMissingValue);
    }
  });
  const RangeOverlap overlap = OverlapOfMove(width, height, dx, dy);
  const bool moved = sameShape && !overlap.Empty() && MovedValuesMatch(values, state.cellValues, height, overlap, dx, dy);
  // A chain still to be built is built from the values it was asked for before they change,
  // unless this pass asks for a new one.
  if (!chainAskedAnew) EnsureChain(state);
  state.cellValues.swap(values);
  state.cellsFirstColumn = firstColumn;
  state.cellsFirstRow = firstRow;
  if (moved) {
    MoveCells(state, width, height, overlap, dx, dy);
    return;
  }
  ++state.cellBuilds;
  state.cellColumns = columns;
  state.cellRows = rows;
  state.cellImagesPresent.resize(imageCount);
  for (std::size_t k = 0; k < imageCount; ++k) state.cellImagesPresent[k] = state.frames[k].present ? 1 : 0;
  state.cells.resize(width * height * kCellStride);
  FillCells(state, width, height, 0, width, 0, height);
}

// The range (in cells around the view's first cell) and the view's place in it, as one pass
// sees them.
struct PassShape {
  std::int32_t tile = 0, mapWidth = 0, mapHeight = 0;
  std::int32_t xStart = 0, yStart = 0, xEnd = 0, yEnd = 0, xOffset = 0, yOffset = 0;
  std::int32_t tileColumn = 0, tileRow = 0, shiftX = 0, shiftY = 0;
  std::int32_t columns = 0, rows = 0;  // the cells of the range the grids hold
};

// This frame's draw range: made by the first pass that finds it unset, then kept.
PassShape ShapeOfPass(const TilesetView& view, const MapManager& map, std::int32_t tile) {
  std::int32_t* range = World().MapDrawRange;
  const std::int32_t zoom = map.zoom.currentPercent;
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
  PassShape s;
  s.tile = tile;
  s.mapWidth = map.map.header.width;
  s.mapHeight = map.map.header.height;
  s.xStart = range[0];
  s.yStart = range[1];
  s.xEnd = range[2];
  s.yEnd = range[3];
  s.xOffset = range[4];
  s.yOffset = range[5];
  const std::int32_t originX = view.OriginX(), originY = view.OriginY();
  s.tileColumn = originX / tile;
  s.tileRow = originY / tile;
  s.shiftX = originX % tile;
  s.shiftY = originY % tile;
  s.columns = std::min(s.xEnd - s.xStart + 1, kLayerGridSide - 1);
  s.rows = std::min(s.yEnd - s.yStart + 1, kLayerGridSide);
  return s;
}

// The frame table, the range's map columns and its cells whenever they are out of date (pass 0
// reads the cells anew), then pass 0's chain for the range's first cell and span, built from
// the cells' map values.
void RefreshRangeState(ImageMapViewState& state, const TilesetView& view, const MapManager& map, std::uint8_t pass,
                       const PassShape& s) {
  const std::int32_t w = s.mapWidth, h = s.mapHeight;
  if (pass == 0 || state.framesCounter != map.frameCounter || state.frames.size() != state.wholeGraphs.size()) {
    MakeFrameTable(state, view, map.frameCounter);
    state.framesAsKept = state.pass0DrawsKept && SameFramesButGraphs(state.frames, state.pass0Frames);
  }
  const std::int32_t firstColumn = s.tileColumn + s.xStart;
  if (state.mapColumnsFirst != firstColumn || state.mapColumnsWidth != w ||
      state.mapColumns.size() != static_cast<std::size_t>(s.columns)) {
    state.mapColumns.resize(static_cast<std::size_t>(std::max(s.columns, 0)));
    for (std::int32_t j = 0; j < s.columns; ++j) state.mapColumns[static_cast<std::size_t>(j)] = Wrap(firstColumn + j, w);
    state.mapColumnsFirst = firstColumn;
    state.mapColumnsWidth = w;
  }
  const std::size_t cellCount = static_cast<std::size_t>(std::max(s.columns, 0)) *
                                static_cast<std::size_t>(std::max(s.rows, 0)) * kCellStride;
  // Pass 0 asks for the chain of the range's first cell and span anew when they changed.
  const std::int32_t mx0 = pass == 0 ? Wrap(firstColumn, w) : 0, my0 = pass == 0 ? Wrap(s.tileRow + s.yStart, h) : 0;
  const bool rebuildChain = pass == 0 && (mx0 != state.chainColumn || my0 != state.chainRow ||
                                          s.columns != state.chainColumns || s.rows != state.chainRows || chainRebuild);
  if (pass == 0 || state.cells.size() != cellCount) {
    ReadRangeCells(state, map, firstColumn, s.tileRow + s.yStart, s.columns, s.rows, rebuildChain);
  }
  if (rebuildChain) {
    chainRebuild = false;
    state.chainColumn = mx0;
    state.chainRow = my0;
    state.chainColumns = s.columns;
    state.chainRows = s.rows;
    state.chainPending = true;
    ++state.chainBuilds;
  }
}

ImageMapWalkKey WalkKeyOf(const ImageMapViewState& state, const MapManager& map, const PassShape& s,
                          const Placement& p) {
  ImageMapWalkKey key;
  key.xStart = s.xStart;
  key.yStart = s.yStart;
  key.xEnd = s.xEnd;
  key.yEnd = s.yEnd;
  key.xOffset = s.xOffset;
  key.yOffset = s.yOffset;
  key.tileColumn = s.tileColumn;
  key.tileRow = s.tileRow;
  key.shiftX = s.shiftX;
  key.shiftY = s.shiftY;
  key.tile = s.tile;
  key.mapWidth = s.mapWidth;
  key.mapHeight = s.mapHeight;
  key.columns = s.columns;
  key.rows = s.rows;
  key.chainBuilds = state.chainBuilds;
  key.cellBuilds = state.cellBuilds;
  key.loopsVertically = map.loopsVertically;
  key.plain = p.plain;
  key.scale = p.scale;
  key.zoomFactor = p.k;
  key.centreX = p.centreX;
  key.centreY = p.centreY;
  return key;
}

// Whether two walks visit the same cells and layers in the same order: all but the view's
// shift within its first cell, which moves the draws only.
bool SameWalkButShift(const ImageMapWalkKey& a, const ImageMapWalkKey& b) {
  ImageMapWalkKey shifted = a;
  shifted.shiftX = b.shiftX;
  shifted.shiftY = b.shiftY;
  return shifted == b;
}

// Whether a walk visits the cells of another moved by whole cells (the same cells, moved with
// the range, when the range's cells moved rather than being made anew), bar the shift.
bool SameWalkMovedByCells(const ImageMapWalkKey& a, const ImageMapWalkKey& b) {
  ImageMapWalkKey moved = a;
  moved.tileColumn = b.tileColumn;
  moved.tileRow = b.tileRow;
  moved.shiftX = b.shiftX;
  moved.shiftY = b.shiftY;
  moved.chainBuilds = b.chainBuilds;  // the chain only skips empty cells
  return moved == b;
}

// Pass 0 with the same cells, walk and frame table as the last one: the same draws with this
// frame's graphs (placed anew when the view moved within its first cell), and the same
// progress. False when something differs.
bool ReplayKeptPass0(ImageMapViewState& state, const ImageMapWalkKey& key, const Placement& p) {
  if (!state.pass0DrawsKept || !state.framesAsKept || !SameWalkButShift(key, state.pass0Key)) {
    return false;
  }
  std::copy(state.pass0Progress.begin(), state.pass0Progress.end(), state.progress.begin());
  const bool movedX = key.shiftX != state.keptShiftX, movedY = key.shiftY != state.keptShiftY;
  const ImageMapFrame* frames = state.frames.data();
  if (!movedX && !movedY) {
    for (const ImageMapDraw& d : state.pass0Draws) {
      const std::int32_t graph = frames[d.image].graph;
      if (graph != -1) EmitImageFrame(p, d, graph);
    }
  } else {
    // Row by row, as they were walked: each draw's cell is at its row and column. The lists are
    // read through pointers taken once (indexing them would reload their starts after each of
    // the host's calls).
    const std::size_t rows = state.pass0DrawSpans.size() / 2;
    const std::int32_t* spans = state.pass0DrawSpans.data();
    const ImageMapDraw* draws = state.pass0Draws.data();
    for (std::size_t i = 0; i < rows; ++i) {
      const std::int32_t first = spans[2 * i], end = spans[2 * i + 1];
      const std::int32_t y = (key.yStart + static_cast<std::int32_t>(i)) * key.tile - key.shiftY;
      for (std::int32_t k = std::max(first, 0); k < end; ++k) {
        const ImageMapDraw& d = draws[k];
        const ImageMapFrame& f = frames[d.image];
        const std::int32_t x = (key.xStart + d.column) * key.tile - key.shiftX;
        if (f.graph != -1) EmitImageFrame(p, MovedDraw(p, f, d, x, y, movedX, movedY), f.graph);
      }
    }
  }
  state.pass0Key = key;
  state.pass0Replayed = true;
  return true;
}

// Pass 0 walking anew: no layer drawn, nothing kept or pending.
void StartPass0Records(ImageMapViewState& state, std::int32_t rows) {
  std::fill(state.progress.begin(), state.progress.end(), -1);
  state.pass0Draws.clear();
  state.pass0DrawsKept = false;
  state.pass0Replayed = false;
  state.pending.clear();
  state.pendingDraws.clear();
  state.pendingDrawFirst.clear();
  state.pendingSpans.assign(static_cast<std::size_t>(std::max(rows, 0)) * 2, -1);
  state.pass0DrawSpans.assign(static_cast<std::size_t>(std::max(rows, 0)) * 2, -1);
}

// Keeps the records of the last pass 0 aside for a frame that reuses them.
void SetPass0RecordsAside(ImageMapViewState& state) {
  ImageMapWalkRecords& kept = state.previous;
  kept.draws.swap(state.pass0Draws);
  kept.drawSpans.swap(state.pass0DrawSpans);
  kept.pending.swap(state.pending);
  kept.pendingSpans.swap(state.pendingSpans);
  kept.pendingDraws.swap(state.pendingDraws);
  kept.pendingDrawFirst.swap(state.pendingDrawFirst);
}

// A pass 0 whose view moved by whole cells since the one whose records it reuses (set aside,
// with the progress that walk left): new cell (row r, column c) is old cell (r + dy, c + dx).
struct MovedWalk {
  const ImageMapWalkRecords& kept;
  const std::vector<std::int32_t>& keptProgress;
  std::int32_t dx, dy;
};

// One pass's walk over the rows of the range: each cell's layers this pass may draw, in
// order, as far as the first one held back by its priority. Pass 0 notes the cells with
// layers left (and, when its draws are kept, every draw and where the layers left go);
// passes 1 and 2 visit those cells only, with pass 0's placed draws when it kept them.
class LayerWalk {
 public:
  LayerWalk(ImageMapViewState& state, const PassShape& shape, const Placement& placement, std::uint8_t pass,
            bool keepDraws)
      : state_(state),
        s_(shape),
        p_(placement),
        pass_(pass),
        record_(pass == 0),
        keepDraws_(keepDraws),
        movedX_(shape.shiftX != state.keptShiftX),
        movedY_(shape.shiftY != state.keptShiftY) {}

  void Rows(std::int32_t firstRow, std::int32_t endRow, bool usePending, bool placed, bool loopsVertically,
            const MovedWalk* moved) {
    // The columns (from the range's first) whose cells a walk visits.
    const std::int32_t walkEnd = s_.xEnd - s_.xStart;
    const std::int32_t visitedFirst = std::max(0, -(s_.xStart + s_.xOffset));
    const std::int32_t visitedEnd = std::min({walkEnd, s_.columns, kLayerGridSide - s_.xStart - s_.xOffset});
    for (std::int32_t r = firstRow; r < endRow; ++r) {
      if (pass_ != 1 && !loopsVertically && (s_.tileRow + r < 0 || s_.tileRow + r >= s_.mapHeight)) continue;
      const std::int32_t chainIndex = r - s_.yStart;
      if (chainIndex < 0 || chainIndex >= s_.rows || r + s_.yOffset < 0 || r + s_.yOffset >= kLayerGridSide) continue;
      const std::int32_t* chainRow = state_.chain.data() + static_cast<std::size_t>(chainIndex) * kLayerGridSide;
      const std::int32_t* cellRow = state_.cells.data() + static_cast<std::size_t>(chainIndex) *
                                                              static_cast<std::size_t>(s_.columns) * kCellStride;
      std::int32_t* progressRow = state_.progress.data() + static_cast<std::size_t>(r + s_.yOffset) * kLayerGridSide;
      const std::int32_t y0 = r * s_.tile - s_.shiftY;
      std::int32_t* span = state_.pendingSpans.data() + static_cast<std::size_t>(chainIndex) * 2;
      if (usePending && span[0] >= 0) {
        for (std::int32_t k = span[0]; k < span[1]; ++k) {
          const std::int32_t c = s_.xStart + state_.pending[static_cast<std::size_t>(k)];
          if (placed) {
            VisitPlaced(k, c, progressRow, y0);
          } else {
            Visit(c, cellRow, progressRow, y0);
          }
        }
        continue;
      }
      if (record_) {
        span[0] = static_cast<std::int32_t>(state_.pending.size());
        state_.pass0DrawSpans[static_cast<std::size_t>(chainIndex) * 2] = static_cast<std::int32_t>(state_.pass0Draws.size());
      }
      // The cells both this walk and the moved one visit: columns `from` .. `to` - 1 here.
      const std::int32_t keptRow = moved != nullptr ? chainIndex + moved->dy : -1;
      const std::int32_t from = moved != nullptr ? std::max(visitedFirst, visitedFirst - moved->dx) : 0;
      const std::int32_t to = moved != nullptr ? std::min(visitedEnd, visitedEnd - moved->dx) : 0;
      if (keptRow >= 0 && keptRow < s_.rows && from < to &&
          moved->kept.drawSpans[static_cast<std::size_t>(keptRow) * 2] >= 0) {
        // The cells that came in on the left, the kept ones, then those that came in on the right.
        if (moved->dx < 0) WalkCameCells(0, from, chainRow, cellRow, progressRow, y0);
        Reuse(*moved, keptRow, from, to, progressRow, y0);
        if (moved->dx > 0) WalkCameCells(to, walkEnd, chainRow, cellRow, progressRow, y0);
      } else {
        WalkCells(0, walkEnd, chainRow, cellRow, progressRow, y0);
      }
      if (record_) {
        span[1] = static_cast<std::int32_t>(state_.pending.size());
        state_.pass0DrawSpans[static_cast<std::size_t>(chainIndex) * 2 + 1] = static_cast<std::int32_t>(state_.pass0Draws.size());
      }
    }
  }

 private:
  // The cells of one row from column `first` to before `end` (from the range's first), as far
  // as each next non-empty one.
  void WalkCells(std::int32_t first, std::int32_t end, const std::int32_t* chainRow, const std::int32_t* cellRow,
                 std::int32_t* progressRow, std::int32_t y0) {
    EnsureChain(state_);
    std::int32_t at = first;
    while (at < end) {
      Visit(s_.xStart + at, cellRow, progressRow, y0);
      const std::int32_t next = at < kLayerGridSide ? chainRow[at] : 0;
      at = next > at ? next : at + 1;
    }
  }

  // The cells that came in with a whole-cell move, from column `first` to before `end`. A chain
  // asked for by this pass and not built yet would list the cells' own values: every cell it
  // skips is empty, and visiting an empty cell draws and leaves nothing, so the few cells that
  // came in are visited one by one rather than building the chain for them.
  void WalkCameCells(std::int32_t first, std::int32_t end, const std::int32_t* chainRow, const std::int32_t* cellRow,
                     std::int32_t* progressRow, std::int32_t y0) {
    if (!state_.chainPending) {
      WalkCells(first, end, chainRow, cellRow, progressRow, y0);
      return;
    }
    for (std::int32_t at = first; at < end; ++at) Visit(s_.xStart + at, cellRow, progressRow, y0);
  }

  // Pass 0's draws, pending cells and progress of the cells `from` .. `to` - 1 of this row, which
  // the kept walk made for its row keptRow: each cell draws and leaves what it did there, placed
  // where it is now.
  void Reuse(const MovedWalk& moved, std::int32_t keptRow, std::int32_t from, std::int32_t to,
             std::int32_t* progressRow, std::int32_t y0) {
    const ImageMapWalkRecords& kept = moved.kept;
    const std::size_t row = static_cast<std::size_t>(keptRow) * 2;
    const std::int32_t keptFrom = from + moved.dx, keptTo = to + moved.dx;
    // A row's records lie in walking order, column by column: those of the kept columns are
    // one run of each list, copied whole and moved to their cells here.
    const ImageMapDraw* draws = kept.draws.data();
    std::int32_t k0 = kept.drawSpans[row], k1 = kept.drawSpans[row + 1];
    while (k0 < k1 && draws[k0].column < keptFrom) ++k0;
    while (k1 > k0 && draws[k1 - 1].column >= keptTo) --k1;
    // The draws copied and placed first, then made: a loop free of the host's calls places
    // faster.
    const std::size_t first = state_.pass0Draws.size();
    state_.pass0Draws.resize(first + static_cast<std::size_t>(k1 - k0));
    PlaceMoved(draws + k0, draws + k1, state_.pass0Draws.data() + first, moved, y0);
    // Through pointers taken once: the host's calls could change the list as far as the compiler
    // knows, so indexing it would reload its start and size for each draw.
    const ImageMapFrame* frames = state_.frames.data();
    const ImageMapDraw* const placedEnd = state_.pass0Draws.data() + state_.pass0Draws.size();
    for (const ImageMapDraw* d = state_.pass0Draws.data() + first; d != placedEnd; ++d) {
      const std::int32_t graph = frames[d->image].graph;
      if (graph != -1) EmitImageFrame(p_, *d, graph);
    }
    const std::int32_t* pending = kept.pending.data();
    std::int32_t e0 = kept.pendingSpans[row], e1 = kept.pendingSpans[row + 1];
    while (e0 < e1 && pending[e0] < keptFrom) ++e0;
    while (e1 > e0 && pending[e1 - 1] >= keptTo) --e1;
    for (std::int32_t k = e0; k < e1; ++k) state_.pending.push_back(pending[k] - moved.dx);
    // Each pending cell's draws follow on from the last one's: its first moves with the run.
    const std::int32_t* drawFirst = kept.pendingDrawFirst.data();
    const std::int32_t rebase = static_cast<std::int32_t>(state_.pendingDraws.size()) - drawFirst[e0];
    for (std::int32_t k = e0; k < e1; ++k) state_.pendingDrawFirst.push_back(drawFirst[k] + rebase);
    const std::size_t firstPending = state_.pendingDraws.size();
    state_.pendingDraws.resize(firstPending + static_cast<std::size_t>(drawFirst[e1] - drawFirst[e0]));
    PlaceMoved(kept.pendingDraws.data() + drawFirst[e0], kept.pendingDraws.data() + drawFirst[e1],
               state_.pendingDraws.data() + firstPending, moved, y0);
    CopyKeptProgress(moved, keptRow, from, to, progressRow);
  }

  // The progress the kept walk left in the cells `from` .. `to` - 1 of its row keptRow, moved to
  // this row's.
  void CopyKeptProgress(const MovedWalk& moved, std::int32_t keptRow, std::int32_t from, std::int32_t to,
                        std::int32_t* progressRow) const {
    const std::int32_t* keptProgress = moved.keptProgress.data() +
                                       static_cast<std::size_t>(keptRow + s_.yStart + s_.yOffset) * kLayerGridSide;
    const std::int32_t gridFrom = from + s_.xStart + s_.xOffset;
    std::copy(keptProgress + gridFrom + moved.dx, keptProgress + gridFrom + moved.dx + (to - from),
              progressRow + gridFrom);
  }

  // Kept draws of cells the view moved away from (`from` .. `end`), copied to `to` as they
  // were, moved to their columns and placed as Visit places them in the row at y0: an axis
  // along which neither the view's cell nor its shift moved keeps its edges. Each is copied
  // whole and then changed where it lies (a draw built aside and then stored costs a stalled
  // reload of the parts just written).
  void PlaceMoved(const ImageMapDraw* from, const ImageMapDraw* end, ImageMapDraw* to, const MovedWalk& moved,
                  std::int32_t y0) const {
    const ImageMapFrame* frames = state_.frames.data();
    const bool placeX = moved.dx != 0 || movedX_, placeY = moved.dy != 0 || movedY_;
    const std::int32_t dx = moved.dx;
    for (; from != end; ++from, ++to) {
      *to = *from;
      const std::int32_t column = from->column - dx;
      to->column = static_cast<std::int16_t>(column);
      PlaceAxesIn(*to, p_, frames[from->image], (s_.xStart + column) * s_.tile - s_.shiftX, y0, placeX, placeY);
    }
  }

  // The layers of cell c (its row's cells, progress and top) this pass may draw.
  void Visit(std::int32_t c, const std::int32_t* cellRow, std::int32_t* progressRow, std::int32_t y0) {
    const std::int32_t at = c - s_.xStart;
    const std::int32_t gridColumn = c + s_.xOffset;
    if (gridColumn < 0 || gridColumn >= kLayerGridSide || at >= s_.columns) return;
    const std::int32_t* cell = cellRow + static_cast<std::size_t>(at) * kCellStride;
    std::int32_t& progress = progressRow[gridColumn];
    // A cell whose last layer with an image is drawn has nothing left for later passes.
    if (progress >= cell[3]) return;
    const std::int32_t x0 = c * s_.tile - s_.shiftX;
    for (std::int32_t layer = progress + 1; layer <= 2; ++layer) {
      const std::int32_t i = cell[layer];
      if (i < 0) continue;
      const ImageMapFrame& f = state_.frames[static_cast<std::size_t>(i)];
      if (f.priority > pass_) break;
      progress = layer;
      ImageMapDraw d = PlaceImageFrame(p_, f, i, x0, y0);
      if (keepDraws_) {
        d.column = static_cast<std::int16_t>(at);
        state_.pass0Draws.push_back(d);
      }
      if (f.graph != -1) EmitImageFrame(p_, d, f.graph);
    }
    if (!record_ || progress >= cell[3]) return;
    state_.pending.push_back(at);
    if (!keepDraws_) return;
    state_.pendingDrawFirst.push_back(static_cast<std::int32_t>(state_.pendingDraws.size()));
    for (std::int32_t layer = progress + 1; layer <= 2; ++layer) {
      const std::int32_t i = cell[layer];
      if (i < 0) continue;
      ImageMapDraw d = PlaceImageFrame(p_, state_.frames[static_cast<std::size_t>(i)], i, x0, y0);
      d.layer = static_cast<std::int16_t>(layer);
      d.column = static_cast<std::int16_t>(at);
      state_.pendingDraws.push_back(d);
    }
  }

  // Pending cell k (at c) with the draws pass 0 placed for it.
  void VisitPlaced(std::int32_t k, std::int32_t c, std::int32_t* progressRow, std::int32_t y0) {
    std::int32_t& progress = progressRow[c + s_.xOffset];
    const ImageMapDraw* d = state_.pendingDraws.data() + state_.pendingDrawFirst[static_cast<std::size_t>(k)];
    const ImageMapDraw* end = state_.pendingDraws.data() + state_.pendingDrawFirst[static_cast<std::size_t>(k) + 1];
    // The cell's last layer with an image is its last pending draw's: once that is drawn, the
    // cell has nothing left (found here without reading the range's cells).
    if (d == end || progress >= end[-1].layer) return;
    for (; d != end; ++d) {
      if (d->layer <= progress) continue;
      const ImageMapFrame& f = state_.frames[static_cast<std::size_t>(d->image)];
      if (f.priority > pass_) break;
      progress = d->layer;
      if (f.graph == -1) continue;
      if (movedX_ || movedY_) {
        EmitImageFrame(p_, MovedDraw(p_, f, *d, c * s_.tile - s_.shiftX, y0, movedX_, movedY_), f.graph);
      } else {
        EmitImageFrame(p_, *d, f.graph);
      }
    }
  }

  ImageMapViewState& state_;
  const PassShape& s_;
  const Placement& p_;
  const std::uint8_t pass_;
  const bool record_, keepDraws_;
  // The view moved within its first cell since the kept draws were placed.
  const bool movedX_, movedY_;
};

// After pass 0: what the next frame's passes compare with, and the draws, frame table and
// progress a repeated frame replays.
void KeepPass0(ImageMapViewState& state, const ImageMapWalkKey& key, bool keepDraws) {
  state.pass0Kept = true;
  state.pass0Key = key;
  if (!keepDraws) return;
  state.pendingDrawFirst.push_back(static_cast<std::int32_t>(state.pendingDraws.size()));
  state.pass0DrawsKept = true;
  state.keptShiftX = key.shiftX;
  state.keptShiftY = key.shiftY;
  state.pass0Frames = state.frames;
  state.framesAsKept = true;
  state.pass0Progress = state.progress;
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
    host.KeepGraphicHandles(slot);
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
  // A zoom of 0 or less shows nothing (the range would divide by it).
  if (map.map.header.width <= 0 || map.map.header.height <= 0 || map.map.layers.size() < 3 ||
      map.zoom.currentPercent <= 0) {
    return;
  }
  if (state.progress.empty()) state.progress.assign(kLayerGridSide * kLayerGridSide, -1);
  if (state.chain.empty()) state.chain.assign(kLayerGridSide * kLayerGridSide, 0);

  if (pass == 0) view.SetOrigin(view.OriginX() - map.shakeOffsetX, view.OriginY() - map.shakeOffsetY);
  view.animationTick = map.frameCounter / 20;
  host.SetBlendModeState(kBlendNone, 255);

  const PassShape shape = ShapeOfPass(view, map, TileSizeHere());
  RefreshRangeState(state, view, map, pass, shape);

  std::int32_t firstRow = shape.yStart, endRow = shape.yEnd;
  if (pass == 1) {
    const std::int32_t r = row - shape.tileRow;
    if (r < shape.yStart || r > shape.yEnd) return;
    firstRow = r;
    endRow = r + 1;
  }
  const Placement placement = PlacementNow(map);
  const ImageMapWalkKey key = WalkKeyOf(state, map, shape, placement);
  // Whether the frame before replayed the draws kept from the one before it.
  const bool replayedLast = state.pass0Replayed;
  // A view moved by whole cells since the last pass 0 walks as it did over the cells it still
  // shows: with that walk's draws kept and the same frame table, it reuses them.
  const bool movedByCells = pass == 0 && state.pass0Kept && SameWalkMovedByCells(key, state.pass0Key);
  const bool reuseMoved = movedByCells && state.pass0DrawsKept && state.framesAsKept;
  const ImageMapWalkKey keptKey = state.pass0Key;
  if (pass == 0) {
    if (ReplayKeptPass0(state, key, placement)) return;
    if (reuseMoved) SetPass0RecordsAside(state);
    StartPass0Records(state, shape.rows);
  }
  const bool sameWalk = state.pass0Kept && SameWalkButShift(key, state.pass0Key);
  // The draws are kept for the next frame when this one walks as the last did, when the last
  // replayed its kept draws, or when the view moved by whole cells: a view that stays within a
  // cell for a frame or more (a scroll slower than a cell a frame) replays them until it
  // crosses into the next cell, and a scrolling one reuses them for the cells it still shows.
  const bool keepDraws = pass == 0 && (sameWalk || replayedLast || movedByCells);
  const bool usePending = pass != 0 && sameWalk;
  // Pending cells whose draws pass 0 placed already, for the same frame table.
  const bool placed = usePending && state.pass0DrawsKept && state.framesAsKept;
  const MovedWalk moved{state.previous, state.pass0Progress, key.tileColumn - keptKey.tileColumn,
                        key.tileRow - keptKey.tileRow};
  LayerWalk(state, shape, placement, pass, keepDraws)
      .Rows(firstRow, endRow, usePending, placed, map.loopsVertically, reuseMoved ? &moved : nullptr);
  if (pass == 0) KeepPass0(state, key, keepDraws);
}

}  // namespace engine
