// Movie graphs: a movie loaded through the graph loaders becomes a graph whose pixels follow
// the movie. The graph's shared image names the Movie handle; the movie calls
// UpdateMovieGraphFrame whenever it is drawn, and the frame is copied (software screens) or
// converted from the decoder's Y and UV plane graphs (devices) into the graph. The movie layer
// (ZeDodSource/ZdMovie) and the decoder sit above the graphics front end, so what this file
// asks of them is GraphMovieParts, which the movie layer's connect step fills; its defaults
// answer as a library without movies.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace ZeDod {

struct MovieRecord;
struct TheoraDecoder;
struct TheoraYuvSurface;

struct GraphMovieParts {
  HandleValue (*OpenMovieHandle)(int graph, const MovieOpenParams* params, const char16_t* path, const void* image,
                                 int imageSize, int* outWidth, int* outHeight, int async) =
      [](int, const MovieOpenParams*, const char16_t*, const void*, int, int*, int*, int) { return -1; };
  MovieRecord* (*GetMovieRecord)(HandleValue movie) = [](HandleValue) -> MovieRecord* { return nullptr; };
  int (*SetMovieFrameCallback)(HandleValue movie, int userValue) = [](HandleValue, int) { return -1; };
  int (*UpdateMovieFrame)(HandleValue movie) = [](HandleValue) { return -1; };
  int (*DeleteMovieHandle)(HandleValue movie) = [](HandleValue) { return -1; };
  int (*InvalidateMovieSurface)(HandleValue movie) = [](HandleValue) { return -1; };
  int (*PlayMovieHandle)(HandleValue movie, int playType, int resumeOnly) = [](HandleValue, int, int) { return -1; };
  int (*PauseMovieHandle)(HandleValue movie, int keepPlaying) = [](HandleValue, int) { return -1; };
  int (*SeekMovieMs)(HandleValue movie, int ms) = [](HandleValue, int) { return -1; };
  int (*SetMoviePlaySpeed)(HandleValue movie, double speed) = [](HandleValue, double) { return -1; };
  int (*SetMovieVolume)(HandleValue movie, int volume) = [](HandleValue, int) { return -1; };
  int (*IsMoviePlaying)(HandleValue movie) = [](HandleValue) { return -1; };
  int (*GetMovieTotalFrames)(HandleValue movie) = [](HandleValue) { return -1; };
  std::int64_t (*GetMovieCurrentTimeMs)(HandleValue movie) = [](HandleValue) -> std::int64_t { return -1; };
  std::int64_t (*GetMovieFrameTimeUs)(HandleValue movie) = [](HandleValue) -> std::int64_t { return -1; };
  // The decoder's frame outputs.
  int (*ConvertTheoraFrame)(TheoraDecoder* decoder, int rgb, int planes, int surface, int async) =
      [](TheoraDecoder*, int, int, int, int) { return 0; };
  int (*GetTheoraYGraph)(TheoraDecoder* decoder) = [](TheoraDecoder*) { return -1; };
  int (*GetTheoraUVGraph)(TheoraDecoder* decoder) = [](TheoraDecoder*) { return -1; };
  TheoraYuvSurface* (*GetTheoraYuvSurface)(TheoraDecoder* decoder) = [](TheoraDecoder*) -> TheoraYuvSurface* {
    return nullptr;
  };
  // The YUV-to-RGB graph filter from the Y plane graph into the graph, the UV plane graph as
  // its parameter: the whole frame (type 14), or for an alpha movie the left half of width x
  // height with the alpha from the right half (type 16); studioRange 1 for studio-range video.
  int (*FilterPlanesToGraph)(HandleValue yGraph, HandleValue uvGraph, HandleValue graph, int alphaMovie, int width,
                             int height, int studioRange) = [](HandleValue, HandleValue, HandleValue, int, int, int,
                                                               int) { return -1; };
};
GraphMovieParts& GetGraphMovieParts();
void ResetGraphMovieParts();

// The graph loader's movie open (GraphLoadHost::OpenMovieGraph): opens the Movie handle, sets
// the graph up for its frames and installs the frame callback. 0 or -1.
int SetupLoadedGraph(GraphLoadRequest* request, HandleValue graph, const char16_t* path, const void* image, int size,
                     int alphaOption, int movieOption, int onLoaderThread);
// The frame callback: the movie's current frame into the graph.
void UpdateMovieGraphFrame(MovieRecord* movie, int graph);
// The graph's movie brought to its clock's frame (draw entries, shader texture slots).
int UpdateGraphMovieFrame(HandleValue graph);

// Graph movie controls: -1 for a bad graph, 0 without a movie, else the movie's answer.
// playType 3 plays it with the loop bit: it wraps on its own, picture and sound together.
int PlayGraphMovie(HandleValue graph, int playType = 1);
int PauseGraphMovie(HandleValue graph);
int SeekGraphMovie(HandleValue graph, int ms);
int SetGraphMoviePlaySpeed(HandleValue graph, double speed);
int GetGraphMovieState(HandleValue graph);
int SetGraphMovieVolume(HandleValue graph, int volume);
int GetGraphMovieFrameCount(HandleValue graph);
std::int64_t GetGraphMovieTime(HandleValue graph);
std::int64_t GetGraphMovieFrameTime(HandleValue graph);

}  // namespace ZeDod
