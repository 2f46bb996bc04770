// Graph loading: a file, an image file held in memory or a decoded base image becomes a graph,
// refills an existing graph of the same size, or is cut into a grid of graphs. The options in
// force at the call are frozen into GraphLoadSettings; the source is described by a
// GraphLoadRequest, which runs at once or on the asynchronous loader queue.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"

namespace ZeDod {

// The movie opener's options.
struct MovieOpenParams {
  std::int32_t Values[3];
};

struct GraphLoadSettings {
  ImageLoadSettings Image;
  MovieOpenParams Movie;
  GraphSetupSettings Setup;
  std::int32_t NoTransparentColour;
  std::int32_t ColourKeyToAlpha;
  std::int32_t TopLeftIsColourKey;
  std::int32_t NoReloadSource;
};

struct GraphLoadRequest {
  GraphLoadSettings Settings;
  std::int32_t Reload;
  HandleValue Graph;
  HandleValue WholeImageGraph;
  const char16_t* Path;
  const void* MemoryImage;
  std::int32_t MemoryImageSize;
  const void* AlphaMemoryImage;
  std::int32_t AlphaMemoryImageSize;
  const void* BitmapInfo;
  const void* BitmapBits;
  const void* AlphaBitmapInfo;
  const void* AlphaBitmapBits;
  BaseImage* Image;
  BaseImage* AlphaImage;
  std::int32_t DivCount, DivAcross, DivDown;
  std::int32_t DivFloat;
  std::int32_t DivWidth;
  float DivWidthF;
  std::int32_t DivHeight;
  float DivHeightF;
  std::int32_t DivStepX;
  float DivStepXF;
  std::int32_t DivStepY;
  float DivStepYF;
  HandleValue* DivHandles;
  std::int32_t AlphaOption;
  std::int32_t Mirror;
  std::int32_t MovieOption;
};

// The images a request loads from: decoded here (and freed by ReleaseRequestImages) or the
// caller's base images.
struct GraphLoadImages {
  BaseImage DecodedImage;
  BaseImage DecodedAlpha;
  BaseImage* Image;
  BaseImage* AlphaImage;
  int Decoded;
  int AlphaDecoded;
  int Mirrored;
  int LoaderResult;
};

// What loading asks of the rest of the library. Every slot starts at the answer noted, that of
// a library without that part, so loading never tests a slot.
struct GraphLoadHost {
  // Waits while the application is inactive (no wait).
  int (*WaitWhileInactive)() = [] { return 0; };
  // 1 while the graphics module runs (1).
  int (*IsGraphicsModuleRunning)() = [] { return 1; };
  // Opens a file or a memory image as a movie shown in the graph, with the request's movie and
  // setup settings (no movies: -1).
  int (*OpenMovieGraph)(struct GraphLoadRequest* request, HandleValue graph, const char16_t* path, const void* data,
                        int size, int alphaOption, int movieOption, int onLoaderThread) =
      [](struct GraphLoadRequest*, HandleValue, const char16_t*, const void*, int, int, int, int) { return -1; };
  // Closes the movie a graph's image showed, as the image goes (nothing).
  void (*CloseMovieGraph)(int movie) = [](int) {};
  // Re-creates every font after a device loss (nothing).
  int (*RecreateAllFonts)() = [] { return 0; };
};
GraphLoadHost& GetGraphLoadHost();

// Settings.
int InitGraphLoadSettings(GraphLoadSettings* settings);
void FreeGraphLoadSettings(GraphLoadSettings* settings);

// Entry points: the new graph's handle, 0 for reloads and divided loads, or -1.
HandleValue LoadGraphFileWithOption(const char* path, int alphaOption);
HandleValue LoadGraphFileDefault(const char* path);
HandleValue LoadGraphFileWide(const char16_t* path, int alphaOption);
HandleValue LoadGraphFileWideDefault(const char16_t* path);
HandleValue LoadGraphFileAlpha(const char* path);
int LoadDivGraphFileChar(const char* path, HandleValue graph);
HandleValue LoadGraphFromMemoryImage(const void* data, int size);
int ReloadGraphFromMemoryImage(const void* data, int size, HandleValue graph);
int LoadDivGraphFromMemoryImage(const void* data, int size, HandleValue* handles);
HandleValue MakeGraphFromBaseImage(const BaseImage* image);

// Request builders.
HandleValue LoadGraphFile(const GraphLoadSettings& settings, int reload, HandleValue graph, const char16_t* path,
                          int alphaOption, int async, int onLoaderThread);
HandleValue LoadGraphFromMemory(const GraphLoadSettings& settings, int reload, HandleValue graph, const void* data,
                                int size, int async);
HandleValue LoadGraphFromBaseImage(const GraphLoadSettings& settings, HandleValue graph, BaseImage* image,
                                   BaseImage* alphaImage, int async, int onLoaderThread);
int LoadDivGraphFile(const GraphLoadSettings& settings, const char16_t* path, const void* data, int size, int count,
                     int across, int down, int floatFlag, int width, float widthF, int height, float heightF,
                     HandleValue* handles, int alphaOption, int mirror, const void* alphaData, int alphaSize,
                     int async);

// The loaders.
HandleValue LoadGraphFromRequest(GraphLoadRequest* request, int async, int onLoaderThread);
int LoadGraphRequestCore(GraphLoadRequest* request, int onLoaderThread);
int LoadDivGraphFromRequest(GraphLoadRequest* request, int async, int onLoaderThread);
int LoadDivGraphRequestCore(GraphLoadRequest* request, int onLoaderThread);
int SetupGraphFromImages(const GraphLoadSettings& settings, int reload, HandleValue graph, BaseImage* image,
                         BaseImage* alphaImage, int alphaOption, int onLoaderThread);
int SetupGraphForImage(const GraphSetupSettings& settings, HandleValue graph, BaseImage* image, BaseImage* alphaImage,
                       int onLoaderThread);
int CreateDivGraphFromGraphImage(const GraphLoadSettings& settings, int reload, HandleValue wholeImageGraph,
                                 BaseImage* image, BaseImage* alphaImage, const GraphLoadRequest& division,
                                 int onLoaderThread);

// The images of a request: negative loader results are returned and nothing decoded here is
// left allocated. ReleaseRequestImages frees what was decoded and mirrors caller's images back.
int LoadRequestImages(const GraphLoadRequest* request, GraphLoadImages* result);
void ReleaseRequestImages(const GraphLoadRequest* request, GraphLoadImages* result);

}  // namespace ZeDod
