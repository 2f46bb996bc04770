// GIF and WebP files for the platform decoders' tests and benchmark, made in memory with the
// formats' own libraries (giflib's encoder, libwebp's encoders and animation muxer).
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace zd_tools {

using Bytes = std::vector<std::uint8_t>;

struct GifColour {
  std::uint8_t r, g, b;
};

struct GifFrameSpec {
  std::vector<std::uint8_t> indices;  // width x height, top row first
  std::vector<GifColour> localMap;    // empty: the global map applies
  int transparentIndex = -1;          // -1: no graphics-control block
};

// A GIF of width x height with the global colour map (a power-of-two size up to 256) and the
// frames; interlaced writes every frame's rows in the four-pass order.
Bytes MakeGif(int width, int height, const std::vector<GifColour>& globalMap, const std::vector<GifFrameSpec>& frames,
              bool interlaced);

// giflib's decoder opened over a file in memory (the reader must outlive it); null on failure.
struct GifMemoryReader {
  const Bytes* file;
  std::size_t at = 0;
};
GifFileType* OpenGifFromMemory(GifMemoryReader* reader, int* error);

// WebP files from B, G, R (and A) rows packed without padding.
Bytes MakeLossyWebp(const std::vector<std::uint8_t>& bgr, int width, int height, float quality);
Bytes MakeLosslessWebp(const std::vector<std::uint8_t>& bgra, int width, int height);
// An animation of the frames (each width x height BGRA), 100 ms apart, stored lossless.
Bytes MakeAnimatedWebp(const std::vector<std::vector<std::uint8_t>>& bgraFrames, int width, int height);

}  // namespace zd_tools
