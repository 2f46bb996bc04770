// Places a game gives on the map (a variable, a database cell, a command's operand: any int32)
// turned into the map's own units. A tile coordinate doubled into half tiles, or a distance in
// tiles scaled into quarter pixels, can leave the int32 range (2^30 tiles is 2^31 half tiles),
// so every such step is computed here in 64 bits and brought back to an int32 the map can hold:
// a placement clamped into the map (a looping axis wrapped), any other place held near it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace engine {

// A coordinate given in tiles or in half tiles, as half tiles.
constexpr std::int64_t HalfTilesOf(std::int64_t value, bool inHalfTiles) { return inHalfTiles ? value : 2 * value; }

// The remainder of a division by a positive span, never negative.
constexpr std::int64_t MapRemainder(std::int64_t value, std::int64_t span) {
  const std::int64_t r = value % span;
  return r < 0 ? r + span : r;
}

// The place on one axis of a map `extent` tiles long, in the caller's unit (`per` 1 for tiles,
// 2 for half tiles), by the rules of placing a character: a place before the first column or
// row wraps round a looping axis and is clamped to it on a plain one; a place past the last is
// clamped to it, looping or not. `outside`: the place had to be clamped, which is reported.
// `wrapped` is the place before the clamp (an axis without extent keeps the place as given).
struct AxisPlace {
  std::int64_t wrapped = 0;
  std::int32_t clamped = 0;
  bool outside = false;
};
constexpr AxisPlace PlaceOnMapAxis(std::int64_t value, std::int32_t per, std::int32_t extent, bool loops) {
  if (extent < 1) return {value, 0, false};
  const std::int64_t span = std::int64_t{extent} * per;
  if (value < 0 && loops) value = MapRemainder(value, span);
  const bool outside = value < 0 || value / per >= extent;
  return {value, static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, span - per)), outside};
}

// The half-tile cell a character placed at (x, y) stands on, in the caller's unit (0 tiles, 1 half
// tiles) on a map of w x h tiles (a map of no extent gives cell 0). `outside`: the place was
// clamped into the map, which is reported.
struct MapPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool outside = false;
};
constexpr MapPlace PlaceOnMap(std::int64_t x, std::int64_t y, std::int32_t unit, std::int32_t w, std::int32_t h,
                              bool loopsHorizontally, bool loopsVertically) {
  const std::int32_t per = unit + 1;
  const AxisPlace px = PlaceOnMapAxis(x, per, w, loopsHorizontally);
  const AxisPlace py = PlaceOnMapAxis(y, per, h, loopsVertically);
  const bool outside = w >= 1 && h >= 1 && (px.outside || py.outside);
  const std::int64_t spanX = std::max(1, 2 * w), spanY = std::max(1, 2 * h);
  return {static_cast<std::int32_t>(MapRemainder(outside ? px.clamped : px.wrapped, spanX) * (2 - unit)),
          static_cast<std::int32_t>(MapRemainder(outside ? py.clamped : py.wrapped, spanY) * (2 - unit)), outside};
}

// The farthest half tile (of a place, or of an offset from one) the map's arithmetic is given:
// fine positions (half tiles x tile x 2 quarter pixels, tiles of up to 48 pixels) and sums of
// a few of them stay within int32, and a looping map's update brings a character back from
// there in few steps. Maps are far smaller.
inline constexpr std::int64_t kFarthestHalfTiles = std::int64_t{1} << 20;

// A place or offset in half tiles on an axis of `extent` tiles, as the map can hold it: one
// within kFarthestHalfTiles as it is; a farther one on the same side of the map, within the
// bound, on the same cell of a map that loops (the same remainder of 2 x extent).
constexpr std::int32_t HeldHalfTiles(std::int64_t halfTiles, std::int32_t extent) {
  if (halfTiles >= -kFarthestHalfTiles && halfTiles <= kFarthestHalfTiles) return static_cast<std::int32_t>(halfTiles);
  const std::int64_t span = 2 * std::int64_t{std::max(extent, 1)};
  if (span * 2 > kFarthestHalfTiles) {
    return static_cast<std::int32_t>(halfTiles < 0 ? -kFarthestHalfTiles : kFarthestHalfTiles);
  }
  const std::int64_t base = (kFarthestHalfTiles / span - 1) * span;
  if (halfTiles > 0) return static_cast<std::int32_t>(base + MapRemainder(halfTiles, span));
  return static_cast<std::int32_t>(-base - MapRemainder(-halfTiles, span));
}

// A distance or position in quarter pixels (or pixels) computed in 64 bits, as the nearest int32.
constexpr std::int32_t SaturatedInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace engine
