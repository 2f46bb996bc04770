#include "ZeDodSource/ZdMovie/MovieGraph.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdMovie/MoviePlanes.h"
#include "ZeDodSource/ZdMovie/PlatformMovie.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace ZeDod {

namespace {

// The user's Direct3D 9 format code of A8R8G8B8 (graph settings' Direct3D9Format).
constexpr int kDirect3D9FormatA8R8G8B8 = 2;

// The plane conversion needs the device's shaders at the level the decoder's planes ask for.
bool ShadersUsable() { return Graphics_Backend_GetShaderModelVersion() > 199; }

// The movie named by a graph's shared image: -1 for a bad graph (its load waited for), 0 and
// no movie for a still graph.
int GraphMovie(HandleValue graph, HandleValue* movie) {
  *movie = -1;
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr || record->Shared == nullptr) return -1;
  *movie = record->Shared->MovieHandle;
  return 0;
}

// The left (colour) or right (alpha) half of an alpha movie's frame, as a view of its pixels.
BaseImage HalfView(const BaseImage& frame, bool right) {
  BaseImage view = frame;
  view.Width = frame.Width / 2;
  if (right) view.Data = frame.Data + static_cast<std::ptrdiff_t>(view.Width) * frame.Format.PixelBytes;
  return view;
}

// Whether a frame of this format goes into the software graph's own pixels as it is (rows
// copied, or converted straight into them): a whole-frame movie whose pixels have the graph's
// layout.
bool SurfaceTakesFrameRows(const MovieRecord& movie, const PixelFormat& frameFormat, const MEMIMG& surface) {
  if (surface.Base == nullptr || surface.Pixels == nullptr) return false;
  const bool alphaMovie = movie.Params.Values[0] != 0;
  const int colourBits = surface.Base->Format != nullptr ? surface.Base->Format->ColorBits : 0;
  return movie.FrameImageKind != 2 && !alphaMovie && frameFormat.ColorBits == colourBits &&
         frameFormat.PixelBytes * 8 == GetScreenColourBits();
}

// After new rows: as the converting copy leaves the graph, a frame has no transparent colour
// (black pixels are drawn), and what was derived from the old pixels is stale.
void MarkSurfaceRowsNew(MEMIMG& surface) {
  if (!surface.Base->AlphaFlag) surface.Base->ColorKeyInUse = 0;
  surface.Base->SecondPlaneValid = 0;
  surface.Base->RunTableValid = 0;
}

// A Theora frame converted straight into the software graph's pixels, where they take its
// XRGB8 rows: the decoder then makes no frame image of its own (a 7984 x 7984 frame is 243 MB
// beside the graph's 243 MB). 1 converted, 0 nothing new, -1 when the graph cannot take it.
int ConvertTheoraFrameIntoSurface(const MovieRecord& movie, GraphSharedImage* shared) {
  MEMIMG& surface = shared->Image;
  BaseImage rows{};
  SetupXrgb8Format(&rows.Format);
  if (!SurfaceTakesFrameRows(movie, rows.Format, surface)) return -1;
  rows.Width = surface.Width;
  rows.Height = surface.Height;
  rows.Pitch = surface.Base->Pitch;
  rows.Data = surface.Pixels;
  const int converted = ConvertTheoraFrameInto(movie.Decoder, &rows, movie.FrameDelivered ? 0 : 1, 1);
  if (converted > 0) MarkSurfaceRowsNew(surface);
  return converted;
}

void CopyFrameToSurface(const MovieRecord& movie, const BaseImage& frame, GraphSharedImage* shared) {
  MEMIMG& surface = shared->Image;
  if (surface.Base == nullptr || frame.Data == nullptr) return;
  const bool alphaMovie = movie.Params.Values[0] != 0;
  if (SurfaceTakesFrameRows(movie, frame.Format, surface)) {
    const int width = frame.Width < surface.Width ? frame.Width : surface.Width;
    const int height = frame.Height < surface.Height ? frame.Height : surface.Height;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * frame.Format.PixelBytes;
    for (int y = 0; y < height; ++y) {
      std::memcpy(surface.Pixels + static_cast<std::ptrdiff_t>(y) * surface.Base->Pitch,
                  frame.Data + static_cast<std::ptrdiff_t>(y) * frame.Pitch, rowBytes);
    }
    MarkSurfaceRowsNew(surface);
    return;
  }
  if (!alphaMovie) {
    BltBaseImageToMemImg(&frame, nullptr, &surface, 0, 0, surface.Width, surface.Height, 0, 0, 0);
    return;
  }
  const BaseImage colour = HalfView(frame, false), alpha = HalfView(frame, true);
  BltBaseImageToMemImg(&colour, &alpha, &surface, 0, 0, surface.Width, surface.Height, 0, 0, 0);
}

// The YUV-to-RGB graph filter from the Y plane graph into the graph, the UV plane graph as its
// parameter: the whole frame (type 14), or for an alpha movie the colour of the left half of
// width x height with the alpha from the right half (type 16); yuvForm is the frame's range
// and colour matrix (YuvFormFlags).
int FilterPlanesToGraph(HandleValue yGraph, HandleValue uvGraph, HandleValue graph, int alphaMovie, int width,
                        int height, int yuvForm) {
  if (alphaMovie) {
    const RECT left{0, 0, width / 2, height};
    return ApplyYuvFilterWithForm(yGraph, graph, 16, &left, uvGraph, yuvForm);
  }
  return ApplyYuvFilterWithForm(yGraph, graph, 14, nullptr, uvGraph, yuvForm);
}

// The graph's texture locked whole, when its rows take a movie frame of the movie's size as
// XRGB8; false (nothing left locked) otherwise.
bool LockWholeFrameRows(const MovieRecord& movie, GraphSharedImage* shared, BaseImage* rows) {
  if (Graphics_Backend_GraphTexture_LockWhole(shared, rows) < 0) return false;
  if (rows->Data == nullptr) return false;
  PixelFormat xrgb{};
  SetupXrgb8Format(&xrgb);
  const bool fits = rows->Width == movie.Width && rows->Height == movie.Height && rows->Format.PixelBytes == 4 &&
                    rows->Format.RedMask == xrgb.RedMask && rows->Format.GreenMask == xrgb.GreenMask &&
                    rows->Format.BlueMask == xrgb.BlueMask;
  if (!fits) Graphics_Backend_GraphTexture_UnlockWhole(shared);
  return fits;
}

// A Theora frame converted from the ring's planes straight into the texture, which is locked
// only when there is a frame to write (the lock discards what it held). False where the graph
// or the back end cannot take it so.
bool ConvertTheoraFrameIntoTexture(MovieRecord* movie, const GraphRecord& record) {
  struct Target {
    const MovieRecord* movie;
    GraphSharedImage* shared;
  } target{movie, record.Shared};
  const TheoraRowsTarget rows{[](void* user, BaseImage* locked) {
                                const auto* t = static_cast<Target*>(user);
                                return LockWholeFrameRows(*t->movie, t->shared, locked);
                              },
                              [](void* user) { Graphics_Backend_GraphTexture_UnlockWhole(static_cast<Target*>(user)->shared); },
                              &target};
  const int converted = ConvertTheoraFrameIntoRows(movie->Decoder, rows, movie->FrameDelivered ? 0 : 1, 1);
  if (converted < 0) {
    movie->FrameIntoTexture = -1;
    return false;
  }
  movie->FrameIntoTexture = 1;
  if (converted > 0) movie->FrameDelivered = 1;
  return true;
}

// The movie's frame converted straight into the graph's texture, locked whole where the back
// end offers that (Direct3D 9): each pixel of the frame is written once, where the device takes
// it from, as Direct3D 11 takes the RGB image's own rows; no RGB image is made meanwhile (the
// Theora decoder's planes, the platform player's). False where the graph or the back end cannot
// take it so (the frame then goes in as a picture, from the RGB image, which is brought up to
// date first if it was not made).
bool ConvertFrameIntoTexture(MovieRecord* movie, const GraphRecord& record) {
  if (movie->FrameIntoTexture < 0 || movie->Params.Values[0] != 0) return false;
  if (movie->Theora) return ConvertTheoraFrameIntoTexture(movie, record);
  PlatformMovieParts& parts = GetPlatformMovieParts();
  BaseImage rows{};
  if (parts.ConvertFrameInto(movie, nullptr) < 0 || !LockWholeFrameRows(*movie, record.Shared, &rows)) {
    const bool wasTaking = movie->FrameIntoTexture > 0;
    movie->FrameIntoTexture = -1;
    if (wasTaking) parts.ConvertFrameInto(movie, &movie->PlatformFrame);
    return false;
  }
  const int converted = parts.ConvertFrameInto(movie, &rows);
  Graphics_Backend_GraphTexture_UnlockWhole(record.Shared);
  if (converted < 0) {
    const bool wasTaking = movie->FrameIntoTexture > 0;
    movie->FrameIntoTexture = -1;
    if (wasTaking) parts.ConvertFrameInto(movie, &movie->PlatformFrame);
    return false;
  }
  movie->FrameIntoTexture = 1;
  return true;
}

}  // namespace

int SetupLoadedGraph(GraphLoadRequest* request, HandleValue graph, const char16_t* path, const void* image, int size,
                     int /*alphaOption*/, int /*movieOption*/, int onLoaderThread) {
  const char16_t* shown = path != nullptr ? path : u"";
  int width = 0, height = 0;
  const MovieOpenParams params = request != nullptr ? request->Settings.Movie : MovieOpenParams{};
  const HandleValue movie = OpenMovieHandle(graph, &params, path, image, size, &width, &height, 0);
  MovieRecord* record = movie >= 0 ? GetMovieRecord(movie) : nullptr;
  if (record == nullptr) {
    WriteLogFormat(u"Image File Load Error : %s \n", shown);
    return -1;
  }
  GraphSetupSettings settings{};
  if (request != nullptr) settings = request->Settings.Setup;
  else InitGraphSetupSettings(&settings);
  settings.ColourBits = GetScreenColourBits();
  // Movie frames bring no alpha here (Theora and Media Foundation frames are XRGB8).
  settings.BlankGraphAlpha = 0;
  settings.ChannelCount = 0;
  settings.ChannelBits = 0;
  settings.FloatChannels = 0;
  settings.AlphaTest = 0;
  settings.CubeMap = 0;
  settings.MipLevels = 0;
  const bool alphaMovie = record->Params.Values[0] != 0;
  // The plane filter draws into the graph: a draw target without alpha, depth or samples.
  // (a platform movie converts planes when its first frame came as plane graphs).
  const bool converted = record->Theora ? MovieFrameConvertsOnDevice(ShadersUsable(), width, height)
                                        : record->YGraph >= 0;
  const int graphWidth = alphaMovie ? width / 2 : width;
  if (!alphaMovie && converted) {
    settings.DrawTargetFormat = 1;
    settings.DrawTargetAlpha = 0;
    settings.DrawTargetFloat = 0;
    settings.DrawTargetChannelCount = 0;
    settings.DepthBuffer = 0;
    settings.MultiSampleCount = 0;
    settings.MultiSampleQuality = 0;
  } else {
    // Every frame is written whole and nothing reads the old pixels: on Direct3D 9 the picture
    // goes in through a system-memory copy rather than band locks that fetch each band from the
    // device first (as planes do).
    const long long bytes = static_cast<long long>(graphWidth) * height * 4;
    if (bytes <= kMovieFrameCopyBytes) settings.ManagedTexture = 0;
    // Direct3D 9 holds X8R8G8B8 in a three-channel GL texture, into which a software GL reorders
    // every texel of a write (a 4K frame's write cost more than its conversion); A8R8G8B8 is
    // held in the frame's own B, G, R, A order and takes the rows as they are. The frame's
    // alpha is opaque and the graph still has none.
    settings.Direct3D9Format = kDirect3D9FormatA8R8G8B8;
  }
  GraphRecord* target = GetGraphRecord(graph, onLoaderThread);
  if (graphWidth <= 0 || height <= 0 || target == nullptr || target->Shared != nullptr ||
      SetupGraphFromBaseImageCore(settings, target, graphWidth, height, alphaMovie ? 1 : 0, 0, 0, 0, -1,
                                  onLoaderThread) < 0) {
    WriteLogFormat(u"Graph Handle Setup Error : %s", shown);
    DeleteMovieHandle(movie);
    return -1;
  }
  target->Shared->MovieHandle = movie;
  SetMovieFrameCallback(movie, graph);
  return 0;
}

void UpdateMovieGraphFrame(MovieRecord* movie, int graph) {
  if (movie == nullptr) return;
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr || record->Shared == nullptr) return;
  const bool alphaMovie = movie->Params.Values[0] != 0;
  // A platform player clears the delivered flag when it has a new frame: the frame already in
  // the graph is not converted again at every update (a large movie would hold the frame loop
  // with a conversion per draw, also long after its last frame).
  if (!movie->Theora && movie->FrameDelivered) return;
  if (!record->Shared->Request.DeviceTexture) {
    if (movie->Theora) {
      const int converted = ConvertTheoraFrameIntoSurface(*movie, record->Shared);
      if (converted > 0) movie->FrameDelivered = 1;
      if (converted >= 0) return;
    }
    if (movie->Theora && ConvertTheoraFrame(movie->Decoder, 1, 0, 0, 0, 1) == 0 && movie->FrameDelivered) return;
    if (movie->FrameImage == nullptr || movie->FrameImage->Data == nullptr) return;
    CopyFrameToSurface(*movie, *movie->FrameImage, record->Shared);
    movie->FrameDelivered = 1;
    return;
  }
  if (movie->Theora) {
    const bool surface = GetTheoraYuvSurface(movie->Decoder) != nullptr;
    const bool planes = !surface && MovieFrameConvertsOnDevice(ShadersUsable(), movie->Width, movie->Height) &&
                        movie->Params.Values[2] == 0;
    const bool rgb = !surface && !planes;
    // A frame the device takes as a picture goes from the ring's planes straight into a texture
    // that takes whole writes, as a platform movie's does: the decoder makes no RGB image.
    if (rgb && ConvertFrameIntoTexture(movie, *record)) return;
    if (ConvertTheoraFrame(movie->Decoder, rgb ? 1 : 0, planes ? 1 : 0, surface ? 1 : 0, 0, 1) == 0 &&
        movie->FrameDelivered) {
      return;
    }
    if (surface && !alphaMovie) {
      // Only the Direct3D 9 back end hands out a YUV surface, and nothing makes one valid here.
      movie->FrameDelivered = 1;
      return;
    }
    if (planes) {
      const int y = GetTheoraYGraph(movie->Decoder), uv = GetTheoraUVGraph(movie->Decoder);
      if (y < 0 || uv < 0) return;
      FilterPlanesToGraph(y, uv, graph, alphaMovie ? 1 : 0, movie->Width, movie->Height, YuvFormStudioRange);
      movie->FrameDelivered = 1;
      return;
    }
  } else if (movie->YGraph >= 0 && movie->UVGraph >= 0) {
    FilterPlanesToGraph(movie->YGraph, movie->UVGraph, graph, 0, movie->Width, movie->Height,
                        (movie->FullRangeFrame ? 0 : YuvFormStudioRange) | (movie->Bt709Frame ? YuvFormBt709 : 0));
    movie->FrameDelivered = 1;
    return;
  }
  if (!movie->Theora && ConvertFrameIntoTexture(movie, *record)) {
    movie->FrameDelivered = 1;
    return;
  }
  const BaseImage* frame = movie->FrameImage;
  if (frame == nullptr || frame->Data == nullptr) return;
  const RECT whole{0, 0, record->Width, record->Height};
  if (alphaMovie) {
    const BaseImage colour = HalfView(*frame, false), alpha = HalfView(*frame, true);
    TransferBaseImageToGraph(&whole, 0, 0, graph, &colour, &alpha, 0, 0, 0, 0);
  } else {
    TransferBaseImageToGraph(&whole, 0, 0, graph, frame, nullptr, 0, 0, 0, 0);
  }
  movie->FrameDelivered = 1;
}

int UpdateGraphMovieFrame(HandleValue graph) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? UpdateMovieFrame(movie) : 0;
}

int PlayGraphMovie(HandleValue graph, int playType) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? PlayMovieHandle(movie, playType, 0) : 0;
}

int PauseGraphMovie(HandleValue graph) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? PauseMovieHandle(movie, 0) : 0;
}

int SeekGraphMovie(HandleValue graph, int ms) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? SeekMovieMs(movie, ms) : 0;
}

int SetGraphMoviePlaySpeed(HandleValue graph, double speed) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? SetMoviePlaySpeed(movie, speed) : 0;
}

int GetGraphMovieState(HandleValue graph) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? IsMoviePlaying(movie) : 0;
}

int SetGraphMovieVolume(HandleValue graph, int volume) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  if (movie >= 0) SetMovieVolume(movie, volume);
  return 0;
}

int GetGraphMovieFrameCount(HandleValue graph) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? GetMovieTotalFrames(movie) : 0;
}

std::int64_t GetGraphMovieTime(HandleValue graph) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? GetMovieCurrentTimeMs(movie) : 0;
}

std::int64_t GetGraphMovieFrameTime(HandleValue graph) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  return movie >= 0 ? GetMovieFrameTimeUs(movie) : 0;
}

int TakeGraphMovieCutShort(HandleValue graph) {
  HandleValue movie = -1;
  if (GraphMovie(graph, &movie) < 0) return -1;
  MovieRecord* record = movie >= 0 ? GetMovieRecord(movie) : nullptr;
  if (record == nullptr || record->DataCutShort != 1) return 0;
  record->DataCutShort = 2;
  return 1;
}

}  // namespace ZeDod
