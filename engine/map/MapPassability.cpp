// The map manager's questions about the tiles of the current map. They read the layers
// directly: they run several times per moving character per frame.
#include <algorithm>

#include "engine/map/MapManager.h"
#include "engine/map/MapRules.h"

namespace engine {

namespace {

// The low four bits block movement by direction. With kQuarterMode set, the same bits stand for
// quarters of the tile instead: up is top left, right is top right, left is bottom left, down is
// bottom right.
constexpr std::int32_t kBlockDown = 0x1;
constexpr std::int32_t kBlockLeft = 0x2;
constexpr std::int32_t kBlockRight = 0x4;
constexpr std::int32_t kBlockUp = 0x8;
constexpr std::int32_t kBlockAll = 0xF;
constexpr std::int32_t kLookThroughView = 0x10;
constexpr std::int32_t kQuarterMode = 0x20;
constexpr std::int32_t kBush = 0x40;
constexpr std::int32_t kCounter = 0x80;
constexpr std::int32_t kLookThrough = 0x200;

// The second modulo brings negative values into 0..n-1: Wrap(-1, 40) gives 39. A size of 0 or less
// returns v as it is, which avoids a division by zero.
std::int32_t Wrap(std::int32_t v, std::int32_t n) {
  if (n <= 0) return v;
  return ((v % n) + n) % n;
}

// Directions 2, 4, 6 and 8 give bits 1, 2, 4 and 8, matching the kBlock constants; other
// directions give 0, so no direction test can match.
std::int32_t DirectionBit(std::int32_t d) {
  return (d == 2 || d == 4 || d == 6 || d == 8) ? 1 << (d / 2 - 1) : 0;
}

}  // namespace

// Values from 100000 up fall into groups of 100000: 100000 gives index 0, 250000 gives 1. Smaller
// values are shifted past the first 32 indices, so 5 gives 37.
std::int32_t MapManager::TileIndex(std::int32_t value) {
  return value < 100000 ? value + 32 : value / 100000 - 1;
}

std::int32_t MapManager::FlagAt(std::int32_t index) const {
  return (index >= 0 && static_cast<std::size_t>(index) < tileFlags.size())
             ? tileFlags[static_cast<std::size_t>(index)]
             : 0;
}

std::uint8_t MapManager::TagAt(std::int32_t index) const {
  return (index >= 0 && static_cast<std::size_t>(index) < tileTags.size())
             ? tileTags[static_cast<std::size_t>(index)]
             : 0;
}

// The -1 of a missing cell also counts as "not 0" and ends the search, so callers must test for
// it. Because layer is left at the hit, a caller can lower it by one and call again to look
// beneath that tile.
std::int32_t MapManager::TopmostIndexFrom(std::int32_t x, std::int32_t y, std::int32_t& layer) const {
  for (; layer >= 0; --layer) {
    const std::int32_t index = GetMapTileId(x, y, layer);
    if (index != 0) return index;
  }
  // Every layer is empty: the flag word of index 0 on the bottom layer.
  layer = 0;
  return 0;
}

// Coordinates are half tiles and wrap whether or not the map loops, so range checks belong to the
// caller. Wrapping comes before halving because -1 / 2 is 0 in C++: at width 20, x = -1 becomes 39
// and then column 19.
std::int32_t MapManager::GetMapTileId(std::int32_t x, std::int32_t y, std::int32_t layer) const {
  if (layer < 0 || static_cast<std::size_t>(layer) >= map.layers.size()) return -1;
  const auto& columns = map.layers[static_cast<std::size_t>(layer)];
  const std::int32_t w = map.header.width, h = map.header.height;
  const std::int32_t cx = Wrap(x, 2 * w) / 2, cy = Wrap(y, 2 * h) / 2;
  if (cx < 0 || cy < 0 || static_cast<std::size_t>(cx) >= columns.size()) return -1;
  const auto& column = columns[static_cast<std::size_t>(cx)];
  if (static_cast<std::size_t>(cy) >= column.size()) return -1;
  return TileIndex(column[static_cast<std::size_t>(cy)]);
}

// The far limit leaves room for a second half cell: at width 20, x may be 0 to 38, since x + 1 is
// occupied too. Extended height also admits y = -1, whose tested row y + 1 is still row 0.
bool MapManager::IsInsideMap(std::int32_t x, std::int32_t y, bool extendedHeight) const {
  const std::int32_t w = map.header.width, h = map.header.height;
  if (!loopsHorizontally && (x < 0 || x >= 2 * w - 1)) return false;
  if (!loopsVertically && (y < (extendedHeight ? -1 : 0) || y >= 2 * h - 1)) return false;
  return true;
}

// Tests the half cells x and x + 1 in row y + 1, each from layer 2 downwards. One blocking tile on
// either side is enough to refuse.
bool MapManager::CanPassTile(std::int32_t x, std::int32_t y, std::int32_t d, std::int32_t step,
                             bool extendedHeight) const {
  if (!IsInsideMap(x, y, extendedHeight)) return false;
  const std::int32_t yb = y + 1;
  const std::int32_t bit = DirectionBit(d);
  const std::int32_t flagCount = static_cast<std::int32_t>(tileFlags.size());
  for (std::int32_t i = 0; i < 2; ++i) {
    const std::int32_t m = x + i;
    std::int32_t layer = 2;
    while (true) {
      const std::int32_t index = TopmostIndexFrom(m, yb, layer);
      if (index == -1 || index >= flagCount) return false;
      const std::int32_t f = tileFlags[static_cast<std::size_t>(index)];
      if (f & kQuarterMode) {
        // A whole-tile step covers every quarter, so a single blocked one refuses it.
        if (step == 2 && (f & kBlockAll)) return false;
        const bool left = m % 2 == 0;
        const bool top = yb % 2 == 0;
        if (top && left && (f & kBlockUp)) return false;
        if (top && !left && (f & kBlockRight)) return false;
        if (!top && left && (f & kBlockLeft)) return false;
        if (!top && !left && (f & kBlockDown)) return false;
      } else {
        // With x odd the two half cells lie in different tiles: x = 5 covers the right half of
        // column 2 and the left half of column 3. The edge between them is then judged by column
        // 2's right bit or column 3's left bit.
        const bool xOdd = x % 2 != 0;
        if (d == 6 && i == 0 && (f & kBlockRight) && xOdd) return false;
        if (d == 4 && i == 1 && (f & kBlockLeft) && xOdd) return false;
        if (step == 1 && (f & bit)) {
          if (d == 6 && i == 0 && !xOdd) return false;
          if (d == 4 && i == 0 && !xOdd) return false;
          if (d == 2 && y % 2 == 0 && (f & kBlockDown)) return false;
          if (d == 8 && y % 2 != 0 && (f & kBlockUp)) return false;
        }
        if (step == 2 && (f & bit)) return false;
        if ((f & kBlockAll) == kBlockAll) return false;
      }
      // A look-through tile that did not block hands the decision to the layer beneath; the bottom
      // layer ends the walk.
      if (!(f & kLookThrough) || layer == 0) break;
      --layer;
    }
  }
  return true;
}

// Judges a single half cell without a direction, so its far limit is one higher than in
// IsInsideMap: up to 39 at width 20.
bool MapManager::GetTilePassability(std::int32_t x, std::int32_t y) const {
  const std::int32_t w = map.header.width, h = map.header.height;
  if (!loopsHorizontally && (x < 0 || x > 2 * w - 1)) return false;
  if (!loopsVertically && (y < 0 || y > 2 * h - 1)) return false;
  const std::int32_t flagCount = static_cast<std::int32_t>(tileFlags.size());
  std::int32_t layer = 2;
  while (true) {
    const std::int32_t index = TopmostIndexFrom(x, y, layer);
    if (index == -1 || index >= flagCount) return false;
    const std::int32_t f = tileFlags[static_cast<std::size_t>(index)];
    // This comes before the look-through test, so a fully blocked tile closes the cell even if it
    // is look-through. Partly blocked quarters of a look-through tile are not examined here,
    // unlike in CanPassTile.
    if ((f & kBlockAll) == kBlockAll) return false;
    if (f & kLookThrough) {
      if (layer == 0) return true;
      --layer;
      continue;
    }
    if (f & kQuarterMode) {
      const bool xEven = x % 2 == 0, yEven = y % 2 == 0;
      if (xEven && !yEven && (f & kBlockLeft)) return false;
      if (xEven && yEven && (f & kBlockUp)) return false;
      if (!xEven && yEven && (f & kBlockRight)) return false;
      if (!xEven && !yEven && (f & kBlockDown)) return false;
      return true;
    }
    if (f & kLookThroughView) {
      if (layer == 0) return true;
      --layer;
      continue;
    }
    return true;
  }
}

// The highest layer with a tag under either half cell decides, and the larger tag wins there: 3
// and 5 give 5, whatever lies below.
std::uint8_t MapManager::GetTileTagAt(std::int32_t x, std::int32_t y) const {
  if (currentMapId == -1) return 0;
  for (std::int32_t layer = 2; layer >= 0; --layer) {
    const std::uint8_t a = TagAt(GetMapTileId(x, y + 1, layer));
    const std::uint8_t b = TagAt(GetMapTileId(x + 1, y + 1, layer));
    if (a != 0 || b != 0) return std::max(a, b);
  }
  return 0;
}

// Both half cells must carry the bush flag on the same layer; one on layer 2 and the other on
// layer 1 do not count.
bool MapManager::IsBushTileAt(std::int32_t x, std::int32_t y) const {
  if (currentMapId == -1 || tileFlags.empty()) return false;
  const std::int32_t last = static_cast<std::int32_t>(tileFlags.size()) - 1;
  auto flagOf = [&](std::int32_t cx, std::int32_t layer) {
    std::int32_t index = GetMapTileId(cx, y + 1, layer);
    // A missing or too large index takes the last flag word; the check for empty flags above keeps
    // that position valid.
    if (index == -1 || index > last) index = last;
    return tileFlags[static_cast<std::size_t>(index)];
  };
  for (std::int32_t layer = 2; layer >= 0; --layer) {
    if ((flagOf(x, layer) & kBush) && (flagOf(x + 1, layer) & kBush)) return true;
  }
  return false;
}

bool MapManager::IsCounterTileAt(std::int32_t x, std::int32_t y) const {
  if (currentMapId == -1) return false;
  // Whole-tile movement asks only the given cell. Otherwise a block of three by two half cells
  // around the position is searched, and one counter tile in it suffices.
  if (Rules().moveUnit != 0) {
    for (std::int32_t layer = 2; layer >= 0; --layer) {
      const std::int32_t index = GetMapTileId(x, y, layer);
      if (index != -1 && (FlagAt(index) & kCounter)) return true;
    }
    return false;
  }
  for (std::int32_t layer = 2; layer >= 0; --layer) {
    for (std::int32_t cx = x - 1; cx <= x + 1; ++cx) {
      for (std::int32_t cy = y; cy <= y + 1; ++cy) {
        if (FlagAt(GetMapTileId(cx, cy, layer)) & kCounter) return true;
      }
    }
  }
  return false;
}

}  // namespace engine
