// Movie graphs: a movie loaded through the graph loaders becomes a graph whose pixels follow
// the movie. The graph's shared image names the Movie handle; the movie calls
// UpdateMovieGraphFrame whenever it is drawn, and the frame is copied (software screens) or
// converted from the decoder's Y and UV plane graphs (devices) into the graph. It sits in the
// movie layer, above the graphics front end, and calls both directly; the graphics module
// reaches it only through its hooks (GraphLoadHost::OpenMovieGraph and CloseMovieGraph,
// GraphicsModuleHost::UpdateMovieFrame and InvalidateMovieSurface), which ConnectMovieParts
// fills.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace ZeDod {

struct MovieRecord;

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
// 1 once after the graph's movie has found its data ending before its declared length (a file
// cut short, whose length now reads the real one), else 0; -1 for a bad graph.
int TakeGraphMovieCutShort(HandleValue graph);

}  // namespace ZeDod
