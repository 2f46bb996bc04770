// Movies as the library's start, end and window reach them. The movie layer is not in this
// build: the table has no movies to start, end, pause or resume. The layer takes this header
// into its own folder with its ConnectMovieParts.
#pragma once

namespace ZeDod {

struct MovieParts {
  int (*InitializeMovieHandles)() = [] { return 0; };
  int (*TerminateMovieHandles)() = [] { return 0; };
  int (*PauseAllMovies)() = [] { return 0; };
  int (*ResumeAllMovies)() = [] { return 0; };
};

}  // namespace ZeDod
