#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/MovieGraph.h"
#include "ZeDodSource/ZdMovie/MovieParts.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace ZeDod {

namespace {

// The YUV-to-RGB filter of the graph filters in the frame's range: the whole frame, or the
// colour of the left half with the alpha from the right half.
int FilterPlanesToGraph(HandleValue yGraph, HandleValue uvGraph, HandleValue graph, int alphaMovie, int width,
                        int height, int studioRange) {
  if (alphaMovie) {
    const RECT left{0, 0, width / 2, height};
    return ApplyYuvFilterWithRange(yGraph, graph, 16, &left, uvGraph, studioRange);
  }
  return ApplyYuvFilterWithRange(yGraph, graph, 14, nullptr, uvGraph, studioRange);
}

}  // namespace

void ConnectMovieParts(MovieParts& parts) {
  parts.InitializeMovieHandles = InitializeMovieHandles;
  parts.TerminateMovieHandles = TerminateMovieHandles;
  parts.PauseAllMovies = PauseAllMovies;
  parts.ResumeAllMovies = ResumeAllMovies;

  GraphMovieParts& graphs = GetGraphMovieParts();
  graphs.OpenMovieHandle = OpenMovieHandle;
  graphs.GetMovieRecord = GetMovieRecord;
  graphs.SetMovieFrameCallback = SetMovieFrameCallback;
  graphs.UpdateMovieFrame = UpdateMovieFrame;
  graphs.DeleteMovieHandle = DeleteMovieHandle;
  graphs.InvalidateMovieSurface = InvalidateMovieSurface;
  graphs.PlayMovieHandle = PlayMovieHandle;
  graphs.PauseMovieHandle = PauseMovieHandle;
  graphs.SeekMovieMs = SeekMovieMs;
  graphs.SetMoviePlaySpeed = SetMoviePlaySpeed;
  graphs.SetMovieVolume = SetMovieVolume;
  graphs.IsMoviePlaying = IsMoviePlaying;
  graphs.GetMovieTotalFrames = GetMovieTotalFrames;
  graphs.GetMovieCurrentTimeMs = GetMovieCurrentTimeMs;
  graphs.GetMovieFrameTimeUs = GetMovieFrameTimeUs;
  graphs.ConvertTheoraFrame = ConvertTheoraFrame;
  graphs.GetTheoraYGraph = GetTheoraYGraph;
  graphs.GetTheoraUVGraph = GetTheoraUVGraph;
  graphs.GetTheoraYuvSurface = GetTheoraYuvSurface;
  graphs.FilterPlanesToGraph = FilterPlanesToGraph;

  GetGraphLoadHost().OpenMovieGraph = SetupLoadedGraph;
  GetGraphicsModuleHost().UpdateMovieFrame = [](int graph) { UpdateGraphMovieFrame(graph); };
}

}  // namespace ZeDod
