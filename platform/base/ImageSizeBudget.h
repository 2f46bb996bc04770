// The largest picture the player takes in, from any image file or movie: no side beyond the
// largest texture a device makes (16384) and no more than 64 megapixels (64,000,000 pixels).
// Every decoder asks this with the size its header declares, before it allocates any pixel
// memory: a file of a few bytes may declare a size whose pixels take gigabytes, and a picture
// beyond it could not be shown anyway. A refused size fails as the format's damaged file does.
//
// Beside the limits, the room a load leaves (ZdImageDecodeRoom): the player sets it around the
// loads of a game's pictures and movies to what its memory budget for them has left, and a
// picture whose pixels, at 4 bytes each, would not fit is refused the same way.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

inline constexpr std::int64_t kZdLargestImageSide = 16384;
inline constexpr std::int64_t kZdLargestImagePixels = 64000000;

// The bytes the picture being decoded may take (no limit unless a load sets one).
inline std::atomic<std::int64_t>& ZdImageDecodeRoom() {
  static std::atomic<std::int64_t> room{std::numeric_limits<std::int64_t>::max()};
  return room;
}

// True when a picture of width x height may be decoded. Negative sizes are refused; a side of
// 0 is left to the format's own checks.
inline bool ZdImageSizeAllowed(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return false;
  if (width > kZdLargestImageSide || height > kZdLargestImageSide) return false;
  return width * height <= kZdLargestImagePixels && width * height * 4 <= ZdImageDecodeRoom().load();
}
