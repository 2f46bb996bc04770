// Writes the bundled sample game's data into a game folder: Data/BasicData/ with Game.dat
// and the three databases, and Data/SE/beep.wav. Usage: make_sample_game GAMEFOLDER
#include <cstdio>
#include <string>

#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/sound/WaveWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_game GAMEFOLDER\n");
    return 2;
  }
  if (!gamedata::WriteSampleGame(argv[1])) {
    std::fprintf(stderr, "make_sample_game: cannot write below %s\n", argv[1]);
    return 1;
  }
  // A 0.2 s tone whose length the sample's events measure.
  if (!gamedata::WriteFileBytes(std::string(argv[1]) + "/Data/SE/beep.wav", zdtools::MakeToneWave(44100, 880, 200, 0.3))) {
    std::fprintf(stderr, "make_sample_game: cannot write the sound below %s\n", argv[1]);
    return 1;
  }
  return 0;
}
