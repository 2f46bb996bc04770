// The largest picture the player takes in, from any image file or movie: no side beyond the
// largest texture a device makes (16384) and no more than 64 megapixels (64,000,000 pixels).
// Every decoder asks this with the size its header declares, before it allocates any pixel
// memory: a file of a few bytes may declare a size whose pixels take gigabytes, and a picture
// beyond it could not be shown anyway. A refused size fails as the format's damaged file does.
//
// Beside the limits, the room a load leaves (ZdImageDecodeRoom): the player sets it around the
// loads of a game's pictures and movies to what its memory budget for them has left, and a
// load that needs more is refused the same way. A picture needs its pixels twice while it
// loads (the decoded image and the graph made from it, 4 bytes a pixel each); a movie needs
// what its decoder, its planes and its frames ahead hold (ZdMovieHeldBytes). A refusal for
// room leaves the bytes the load asked for in ZdImageDecodeRefused, so that the player can
// say it was memory.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

inline constexpr std::int64_t kZdLargestImageSide = 16384;
inline constexpr std::int64_t kZdLargestImagePixels = 64000000;

// The bytes the load being run may take (no limit unless a load sets one).
inline std::atomic<std::int64_t>& ZdImageDecodeRoom() {
  static std::atomic<std::int64_t> room{std::numeric_limits<std::int64_t>::max()};
  return room;
}
// The bytes the last load refused for room asked for (0: none was).
inline std::atomic<std::int64_t>& ZdImageDecodeRefused() {
  static std::atomic<std::int64_t> asked{0};
  return asked;
}

// What a movie of width x height holds while it plays: the decoder's reference frames, the
// plane graphs and the devices' copies of them, about three times its 4 bytes a pixel (9
// bytes a pixel), and the decoded frames it keeps ahead, 4:2:0 (1.5 bytes a pixel) each, as
// many as 64 MiB holds, at least 2 and at most 20.
inline std::int64_t ZdMovieHeldBytes(std::int64_t width, std::int64_t height) {
  const std::int64_t pixels = std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0);
  const std::int64_t frame = std::max<std::int64_t>(pixels * 3 / 2, 1);
  const std::int64_t ahead = std::clamp<std::int64_t>((std::int64_t{64} << 20) / frame, 2, 20);
  return pixels * 9 + ahead * frame;
}

// What the platform's movie decoder (libavcodec: H.264, MPEG-4 and the rest) holds beside
// that: its pool of frames, each 4:2:0 with the decoder's borders and per-frame tables (1.75
// bytes a pixel) - the reference frames the stream may keep, the frames it holds back to put
// them in order, two for each decode thread (the frame it decodes and the one it hands on) and
// the frame being handed out.
inline std::int64_t ZdDecoderFramePoolBytes(std::int64_t width, std::int64_t height, int references, int delay,
                                            int threads) {
  const std::int64_t pixels = std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0);
  const std::int64_t frames = std::max(references, 0) + std::max(delay, 0) + 2 * std::max(threads, 1) + 1;
  return frames * (pixels * 7 / 4);
}
// The most a movie opened by the platform's decoder asked for in the load being run (0: none
// did): the picture budget counts such a movie at it.
inline std::atomic<std::int64_t>& ZdPlatformMovieAsked() {
  static std::atomic<std::int64_t> asked{0};
  return asked;
}

namespace zd_image_size_detail {
inline bool WithinLimits(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return false;
  if (width > kZdLargestImageSide || height > kZdLargestImageSide) return false;
  return width * height <= kZdLargestImagePixels;
}
inline bool FitsRoom(std::int64_t bytes) {
  if (bytes <= ZdImageDecodeRoom().load()) return true;
  ZdImageDecodeRefused().store(bytes);
  return false;
}
}  // namespace zd_image_size_detail

// True when a picture of width x height may be decoded. Negative sizes are refused; a side of
// 0 is left to the format's own checks.
inline bool ZdImageSizeAllowed(std::int64_t width, std::int64_t height) {
  return zd_image_size_detail::WithinLimits(width, height) &&
         zd_image_size_detail::FitsRoom(width * height * 8);
}
// The same for a movie's frames.
inline bool ZdMovieSizeAllowed(std::int64_t width, std::int64_t height) {
  return zd_image_size_detail::WithinLimits(width, height) &&
         zd_image_size_detail::FitsRoom(ZdMovieHeldBytes(width, height));
}
// The same for a movie of the platform's decoder: what ZdMovieHeldBytes counts and the
// decoder's frame pool.
inline bool ZdPlatformMovieSizeAllowed(std::int64_t width, std::int64_t height, int references, int delay,
                                       int threads) {
  const std::int64_t bytes = ZdMovieHeldBytes(width, height) +
                             ZdDecoderFramePoolBytes(width, height, references, delay, threads);
  if (bytes > ZdPlatformMovieAsked().load()) ZdPlatformMovieAsked().store(bytes);
  return zd_image_size_detail::WithinLimits(width, height) && zd_image_size_detail::FitsRoom(bytes);
}
