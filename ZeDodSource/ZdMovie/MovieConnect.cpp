/*
 * Points the caller's parts table and two host tables of the graphics module at the movie
 * functions. Opening, closing, updating and invalidating a movie from the graphics side then run
 * through these hooks.
 */
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdMovie/MovieGraph.h"
#include "ZeDodSource/ZdMovie/MovieParts.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"

namespace ZeDod {

void ConnectMovieParts(MovieParts& parts) {
  parts.InitializeMovieHandles = InitializeMovieHandles;
  parts.TerminateMovieHandles = TerminateMovieHandles;
  parts.PauseAllMovies = PauseAllMovies;
  parts.ResumeAllMovies = ResumeAllMovies;

  // The graphics module's hooks into the movie graphs.
  GetGraphLoadHost().OpenMovieGraph = SetupLoadedGraph;
  GetGraphLoadHost().CloseMovieGraph = [](int movie) { DeleteMovieHandle(movie); };
  // The result is dropped here, so a -1 for a bad graph does not reach the graphics module.
  GetGraphicsModuleHost().UpdateMovieFrame = [](int graph) { UpdateGraphMovieFrame(graph); };
  GetGraphicsModuleHost().InvalidateMovieSurface = [](int movie) { InvalidateMovieSurface(movie); };
}

}  // namespace ZeDod
