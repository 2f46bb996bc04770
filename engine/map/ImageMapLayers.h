// Image-map layers: in this mode a map cell does not name a tileset chip but a whole image,
// drawn with its top-left corner at the cell (moved by the image's own offsets) and animated
// by frames stacked from top to bottom. The three passes, the draw priorities and the layer
// progress work as for tiles; a chain grid lets each row jump from one non-empty cell to the
// next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class TilesetView;

// The screen state's image lists, one entry per image number. Tile value v names image
// v / 100000 when v >= 100000, else image v + 33; 100000 and 104444 are empty.
struct ImageMapLists {
  std::vector<std::string> names;
  std::vector<std::int32_t> offsetsX, offsetsY;
  std::vector<std::int32_t> frameSizes;  // width x 10000 + height of one frame (set by the load)
  std::vector<std::int32_t> frameCounts, frameDelays;

  // Sets image i (the lists grow as needed); a count or delay below 1 becomes 1.
  void Set(std::int32_t i, const std::string& name, std::int32_t x, std::int32_t y, std::int32_t count,
           std::int32_t delay);
  void Clear();
};

// One image as this frame draws it: its current frame graph (-1 when the image has fewer
// frames than its count), priority, offsets and frame size.
struct ImageMapFrame {
  bool present = false;  // a whole graph was loaded
  std::uint8_t priority = 0;
  std::int32_t graph = -1;
  std::int32_t offsetX = 0, offsetY = 0, width = 0, height = 0;
};

// What a frame's walk over the range depends on besides the frame table: the range, the
// view's first cell and shift, the map's size and looping, the chain it walks, the cells it
// reads and how the pass places frames.
struct ImageMapWalkKey {
  std::int32_t xStart = 0, yStart = 0, xEnd = 0, yEnd = 0, xOffset = 0, yOffset = 0;
  std::int32_t tileColumn = 0, tileRow = 0, shiftX = 0, shiftY = 0, tile = 0;
  std::int32_t mapWidth = 0, mapHeight = 0, columns = 0, rows = 0, chainBuilds = 0, cellBuilds = 0;
  bool loopsVertically = false, plain = false;
  double scale = 0, zoomFactor = 0, centreX = 0, centreY = 0;
  bool operator==(const ImageMapWalkKey&) const = default;
};

// One draw as pass 0 made or placed it: the image, its layer and where it goes. Not set when
// made without a value ({} zeroes it): a list of draws grows by runs written whole at once.
struct ImageMapDraw {
  // A stretched draw's corners; an unscaled one keeps its integer corner's bits in x1 and y1
  // (a kept draw is read and written by the thousand a frame: each byte less counts).
  float x1, y1, x2, y2;
  std::int32_t image;
  std::int16_t layer;
  std::int16_t column;  // the cell's column in the range (kept draws)
};

// A list's allocator that leaves the elements a resize adds as made without a value, so that
// a run about to be written is not zeroed first.
template <typename T>
struct UnsetGrowthAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetGrowthAllocator<U>;
  };
  UnsetGrowthAllocator() = default;
  template <typename U>
  UnsetGrowthAllocator(const UnsetGrowthAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ImageMapDraws = std::vector<ImageMapDraw, UnsetGrowthAllocator<ImageMapDraw>>;

// A pass 0 walk's records as the frame after it reuses them when the view moved by whole
// cells: the draws (row i's are draws[drawSpans[2i]] .. [drawSpans[2i + 1] - 1], -1 for a row
// not walked) and the pending cells with their draws, as in ImageMapViewState.
struct ImageMapWalkRecords {
  ImageMapDraws draws, pendingDraws;
  std::vector<std::int32_t> drawSpans, pending, pendingSpans, pendingDrawFirst;
};

// What the view keeps of the image map: the graphs of every image, the second layer progress
// grid and the chain grid with the first cell and span it was built for.
struct ImageMapViewState {
  std::vector<std::int32_t> wholeGraphs;               // 0 = none
  std::vector<std::vector<std::int32_t>> frameGraphs;  // per image, frame 0 first
  std::vector<std::int32_t> progress;                  // 200 x 200, -1 = no layer drawn
  std::vector<std::int32_t> chain;                     // 200 x 200 column offsets
  std::int32_t chainColumn = -1, chainRow = -1;        // map cell of the range's first cell
  std::int32_t chainColumns = -1, chainRows = -1;      // the span the chain covers
  std::int32_t chainBuilds = 0;                        // how often the chain was asked for
  bool chainPending = false;  // asked for and not built yet (from the cells' values as they are)
  std::vector<std::int32_t> chainPrevious;             // scratch of a build: each row's last cell
  // Per frame: every image's frame (made by pass 0, or when the frame counter moved) and the
  // map column of every column of the range.
  std::vector<ImageMapFrame> frames;
  std::int32_t framesCounter = 0;
  std::vector<std::int32_t> mapColumns;
  std::int32_t mapColumnsFirst = 0, mapColumnsWidth = 0;
  // Per frame: the image drawn by each layer of each cell of the range, row by row (-1 for
  // none), read from the map once by pass 0 so that the three passes walk a compact grid.
  std::vector<std::int32_t> cells;
  // The map values the cells were read from (in reading order) and which images had a graph
  // then: a frame whose values and graphs are the same keeps its cells.
  std::vector<std::int32_t> cellValues, freshValues;
  std::vector<std::uint8_t> cellImagesPresent;
  std::int32_t cellColumns = -1, cellRows = -1;
  // The (unwrapped) map cell the cells' first column and row were read from: a range moved by
  // whole cells keeps the cells it still holds, moved, and reads only those that came in.
  std::int32_t cellsFirstColumn = 0, cellsFirstRow = 0;
  std::vector<std::int32_t> movedCells;  // scratch of such a move
  std::int32_t cellBuilds = 0;  // how often the cells were made
  // Pass 0 as last walked: its inputs and (when it walked as the one before it did) every
  // draw in order, the frame table and the layer progress it left. A frame with the same
  // cells, inputs and frame table (bar the frames' graphs, looked up again) makes the same
  // draws and leaves the same progress, so it replays them.
  // The walk does not depend on the view's shift within its first cell, only where the draws
  // go: a view scrolled by less than a cell replays the kept draws placed anew.
  bool pass0Kept = false, pass0DrawsKept = false;
  ImageMapWalkKey pass0Key;
  std::int32_t keptShiftX = 0, keptShiftY = 0;  // the shift the kept draws were placed for
  bool framesAsKept = false;  // the frame table equals the kept one but for the graphs
  bool pass0Replayed = false;  // the last pass 0 replayed the kept draws
  std::vector<ImageMapFrame> pass0Frames;
  ImageMapDraws pass0Draws;
  std::vector<std::int32_t> pass0Progress;
  // Per row of the range, the cells pass 0 left layers in (offsets from the range's first
  // column, in walking order): pass 1 and 2 visit only those. Row i's are pending[b] ..
  // pending[e - 1] with b = pendingSpans[2i], e = pendingSpans[2i + 1]; b is -1 for a row
  // pass 0 did not walk, which a later pass walks whole.
  std::vector<std::int32_t> pending, pendingSpans;
  // With the kept draws: where each pending cell's layers left go (pending entry k's are
  // pendingDraws[pendingDrawFirst[k]] .. [pendingDrawFirst[k + 1] - 1], by layer).
  ImageMapDraws pendingDraws;
  std::vector<std::int32_t> pendingDrawFirst;
  // Row i's draws in pass0Draws: pass0DrawSpans[2i] .. [2i + 1] - 1 (-1 for a row not walked).
  std::vector<std::int32_t> pass0DrawSpans;
  // The kept records of the frame before, while a frame moved by whole cells reuses them.
  ImageMapWalkRecords previous;
};

// The image number a tile value names, or -1 for the empty values.
std::int32_t ImageNumberOfTile(std::int32_t value);

// The running game's image lists and the chain rebuild request of the tileset commands.
ImageMapLists& TheImageMapLists();
bool& ImageMapChainRebuildFlag();

// Loads every image of the lists into the view (the mode-1 part of LoadTilesetImages).
void LoadImageMapImages(TilesetView& view);
// One pass in image-map mode: pass 0 below the characters, pass 1 the single map-space row,
// pass 2 the rest.
void DrawImageMapLayers(TilesetView& view, std::uint8_t pass, std::int32_t row);

}  // namespace engine
