// The DirectShow half of the platform players (MovieDirectShow.cpp): a filter graph with the
// movie renderer, running on its own clock, for a movie the source reader cannot open. The
// player's graph interfaces are kept untyped in PlatformMoviePlayer; these give them their types.
#pragma once

#include "ZeDodSource/Windows/ZdMovieWin/DShowGraph.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/ZdUseCStrmBaseFilter.h"

namespace ZeDod {

inline D_IGraphBuilder* Graph(PlatformMoviePlayer& p) { return static_cast<D_IGraphBuilder*>(p.GraphBuilder); }
inline D_IMediaControl* Control(PlatformMoviePlayer& p) { return static_cast<D_IMediaControl*>(p.MediaControl); }
inline D_IMediaSeeking* Seeking(PlatformMoviePlayer& p) { return static_cast<D_IMediaSeeking*>(p.MediaSeeking); }
inline D_IBasicAudio* Audio(PlatformMoviePlayer& p) { return static_cast<D_IBasicAudio*>(p.BasicAudio); }
inline D_CMovieRender* Renderer(PlatformMoviePlayer& p) { return static_cast<D_CMovieRender*>(p.Renderer); }

// Opens the movie in a new graph: 0, or -1 with the graph let go and the failure's log line
// written.
int OpenDirectShow(MovieRecord* movie, PlatformMoviePlayer& p, int* outWidth, int* outHeight);
// Lets go of the graph's interfaces and deletes the renderer.
void ReleaseGraph(PlatformMoviePlayer& p);
// The renderer's new frame into the graph; its position at the stop ends or loops the movie.
void UpdateDirectShowFrame(MovieRecord* movie, PlatformMoviePlayer& p);

}  // namespace ZeDod
