// Writes a game that shows one movie as a picture, its map playing a music file when one is
// given (tools/eventdata/MovieGame.h). Usage: make_movie_game GAMEFOLDER MOVIE [MUSIC
// [SECONDS]], with "-" as the MOVIE for a game without one and as the MUSIC for a map without
// it; SECONDS (8 when not given) is how long the game runs after the show, long enough for a
// looping movie's twenty wraps, say.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/eventdata/MovieGame.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: make_movie_game GAMEFOLDER MOVIE|- [MUSIC|- [SECONDS]]\n");
    return 2;
  }
  const std::string movie = std::string(argv[2]) == "-" ? "" : argv[2];
  const std::string music = argc >= 4 && std::string(argv[3]) != "-" ? argv[3] : "";
  const long seconds = argc == 5 ? std::strtol(argv[4], nullptr, 10) : kMovieGameSeconds;
  if (seconds <= 0 || seconds > 3600) {
    std::fprintf(stderr, "make_movie_game: SECONDS must be 1 to 3600\n");
    return 2;
  }
  if (!WriteMovieGame(argv[1], movie, music, static_cast<std::int32_t>(seconds))) {
    std::fprintf(stderr, "make_movie_game: cannot write the game into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
