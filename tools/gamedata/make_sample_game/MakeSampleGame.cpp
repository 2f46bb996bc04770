// Writes the bundled sample game's data into a game folder: Data/BasicData/ with Game.dat
// and the three databases. Usage: make_sample_game GAMEFOLDER
#include <cstdio>

#include "tools/gamedata/SampleGame.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_game GAMEFOLDER\n");
    return 2;
  }
  if (!gamedata::WriteSampleGame(argv[1])) {
    std::fprintf(stderr, "make_sample_game: cannot write below %s\n", argv[1]);
    return 1;
  }
  return 0;
}
