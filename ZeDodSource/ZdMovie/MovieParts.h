// Movies as the library's start, end and window reach them. A fresh table answers as a
// library without movies; ConnectMovieParts fills it with the movie layer.
#pragma once

namespace ZeDod {

struct MovieParts {
  int (*InitializeMovieHandles)() = [] { return 0; };
  int (*TerminateMovieHandles)() = [] { return 0; };
  int (*PauseAllMovies)() = [] { return 0; };
  int (*ResumeAllMovies)() = [] { return 0; };
};

// Fills the table, and joins the movie layer to the graphics front end: the graph loader's
// movie open, the graphs' movie parts and the shader texture slots' movie update.
void ConnectMovieParts(MovieParts& parts);

}  // namespace ZeDod
