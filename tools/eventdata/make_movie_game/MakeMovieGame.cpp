// Writes a game that shows one movie as a picture, its map playing a music file when one is
// given (tools/eventdata/MovieGame.h). Usage: make_movie_game GAMEFOLDER MOVIE [MUSIC], with
// "-" as the MOVIE for a game without one.
#include <cstdio>
#include <string>

#include "tools/eventdata/MovieGame.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_movie_game GAMEFOLDER MOVIE|- [MUSIC]\n");
    return 2;
  }
  const std::string movie = std::string(argv[2]) == "-" ? "" : argv[2];
  if (!WriteMovieGame(argv[1], movie, argc == 4 ? argv[3] : "")) {
    std::fprintf(stderr, "make_movie_game: cannot write the game into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
