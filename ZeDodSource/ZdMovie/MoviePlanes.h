// A decoded movie frame handed to the device as two plane graphs, the YUV filter's input: one
// of 8-bit Y and one of U and V interleaved (8 bits each). Both decoders deliver their frames
// so, the Theora decoder (whose module sits below this one, hence these bodies are inline) and
// the platform players. The graphs are made at the first frame and their handle variables go
// back to -1 when a graph is deleted, so the next frame makes it again.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

// One frame's planes: rows `pitch` bytes apart, top row first.
struct MoviePlanes {
  std::uint8_t* Y;
  int YWidth, YHeight, YPitch;
  std::uint8_t* UV;  // U and V interleaved
  int UVWidth, UVHeight, UVPitch;
};

// What making and filling the graphs calls: the graphics front end's functions below, or a
// test's.
struct MoviePlaneGraphCalls {
  // A graph of width x height with `channels` 8-bit channels, or -1.
  int (*CreatePlaneGraph)(int width, int height, int channels);
  int (*TransferPlane)(int graph, const BaseImage* plane);
  int (*SetHandleDeletedFlagPointer)(int handle, int* pointer);
};

// The largest plane that Direct3D 9 writes through a system-memory copy of its own.
inline constexpr long long kMoviePlaneCopyBytes = 16ll << 20;

// Frames the device converts from their planes: up to 720p (1280 x 720), and the very large
// ones. The conversion pass reads and writes every pixel of the frame at the frame's own size,
// however small it is drawn, and where the GL rasterises on the CPU it costs several times the
// conversion through tables (ConvertLumaChromaToBaseImage): a 1080p movie took a core more than
// its frames converted so, and a 4K one doubled the game's frame time. A frame above 720p up to
// 4K (4096 x 2304) is therefore converted so and goes to the device as a picture, as the
// software renderer takes every frame. Above that the picture and its copies (the frame, the
// device's copy, the texture, 4 bytes a pixel each) would take gigabytes near the 64-megapixel
// budget, where the planes take 1.5 bytes a pixel.
inline constexpr long long kMovieDevicePlanePixels = 1280ll * 720;
inline constexpr long long kMovieFramePicturePixels = 4096ll * 2304;

// Whether a frame of width x height goes to the device as planes that its shaders convert.
inline bool MovieFrameConvertsOnDevice(bool shadersUsable, int width, int height) {
  const long long pixels = static_cast<long long>(width) * height;
  return shadersUsable && (pixels <= kMovieDevicePlanePixels || pixels > kMovieFramePicturePixels);
}

// The largest frame picture that Direct3D 9 writes through a system-memory copy: a 4K frame of
// 4 bytes a pixel (33 MB). Larger ones (up to the 64-megapixel budget) stay managed, as large
// planes do, so that the copy does not double a frame of hundreds of megabytes.
inline constexpr long long kMovieFrameCopyBytes = 48ll << 20;

inline int CreateMoviePlaneGraph(int width, int height, int channels) {
  GraphSetupSettings settings{};
  InitGraphSetupSettingsFixed(&settings, 32, 0, 0);
  settings.ChannelCount = channels;
  settings.ChannelBits = 8;
  // A plane is written whole at every new frame, never read: on Direct3D 9 it lives in the
  // default pool and goes in through a system-memory copy. A managed texture is locked band by
  // band, and each lock fetches the band's old pixels from the device first (a wait for the
  // device each time, three times a 1080p frame). The copy stays in the device's pool, so a
  // plane near the picture budget (64 MB at 7984 x 7984) is still written band by band.
  const long long bytes = static_cast<long long>(width) * height * channels;
  settings.ManagedTexture = bytes > kMoviePlaneCopyBytes ? 1 : 0;
  // Direct3D 9 holds the luma in a byte a texel where it can (the YUV filter reads it as the
  // texel's blue, which a luminance texel gives as well), and the chroma in two (U in the
  // luminance, V in the alpha, which the YUV filter is told of).
  if (channels == 1) settings.Direct3D9Format = kDirect3D9FormatLuma8;
  if (channels == 2) settings.Direct3D9Format = kDirect3D9FormatLumaAlpha8;
  return CreateGraphCore(settings, width, height, 0, 0, 0, 0);
}

// The whole plane image into the graph at (0, 0).
inline int TransferMoviePlane(int graph, const BaseImage* plane) {
  const RECT whole{0, 0, plane->Width, plane->Height};
  return TransferBaseImageToGraph(&whole, 0, 0, graph, plane, nullptr, 0, 0, 0, 0);
}

inline int MoviePlaneDeletedFlag(int handle, int* pointer) { return SetHandleDeletedFlagPointer(handle, pointer); }

inline MoviePlaneGraphCalls FrontEndMoviePlaneGraphCalls() {
  return MoviePlaneGraphCalls{CreateMoviePlaneGraph, TransferMoviePlane, MoviePlaneDeletedFlag};
}

// A plane buffer seen as an image of one or two 8-bit channels.
inline BaseImage MoviePlaneImage(std::uint8_t* data, int width, int height, int pitch, int channels) {
  BaseImage image{};
  SetupPixelFormat(&image.Format, channels * 8, 0, 0, 0, 0, channels, 8, 0);
  image.Width = width;
  image.Height = height;
  image.Pitch = pitch;
  image.Data = data;
  return image;
}

// The graph of `*handle`, made when it is -1 (and tied to the variable); false when it cannot be.
inline bool EnsureMoviePlaneGraph(int* handle, int width, int height, int channels, const MoviePlaneGraphCalls& calls) {
  if (*handle != -1) return true;
  *handle = calls.CreatePlaneGraph(width, height, channels);
  if (*handle == -1) return false;
  calls.SetHandleDeletedFlagPointer(*handle, handle);
  return true;
}

// The frame's planes into the Y and UV graphs, each made first where it is missing; false (and
// nothing sent) when a graph cannot be made.
inline bool SendMoviePlanes(const MoviePlanes& planes, int* yGraph, int* uvGraph, const MoviePlaneGraphCalls& calls) {
  if (!EnsureMoviePlaneGraph(yGraph, planes.YWidth, planes.YHeight, 1, calls) ||
      !EnsureMoviePlaneGraph(uvGraph, planes.UVWidth, planes.UVHeight, 2, calls))
    return false;
  const BaseImage luma = MoviePlaneImage(planes.Y, planes.YWidth, planes.YHeight, planes.YPitch, 1);
  const BaseImage chroma = MoviePlaneImage(planes.UV, planes.UVWidth, planes.UVHeight, planes.UVPitch, 2);
  calls.TransferPlane(*yGraph, &luma);
  calls.TransferPlane(*uvGraph, &chroma);
  return true;
}

}  // namespace ZeDod
