// Writes a game that shows one movie as a picture (tools/eventdata/MovieGame.h).
// Usage: make_movie_game GAMEFOLDER MOVIE
#include <cstdio>

#include "tools/eventdata/MovieGame.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_movie_game GAMEFOLDER MOVIE\n");
    return 2;
  }
  if (!WriteMovieGame(argv[1], argv[2])) {
    std::fprintf(stderr, "make_movie_game: cannot write the game into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
