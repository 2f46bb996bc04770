// Writes the bundled sample game's data into a game folder: Data/BasicData/ with Game.dat
// and the three databases, Data/SE/beep.wav, the map's music Data/BGM/Theme.ogg and the MIDI
// entry's Data/BGM/Sample.mid, the MP3 entry's Data/BGM/Theme.mp3. Usage: make_sample_game GAMEFOLDER
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/sound/OggWriter.h"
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
  // The first map's music, played by file name: a 3 s tone whose last two seconds loop.
  zdtools::OggVorbisSpec theme;
  theme.Comments = zdtools::OggLoopComments(44100, 88200);
  const std::vector<std::uint8_t> music =
      zdtools::MakeOggVorbis(theme, zdtools::ToneSamples(44100, 2, 440, 3 * 44100, 0.3));
  // The MIDI entry: one note on one track.
  const std::vector<std::uint8_t> midi = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 13,
      0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  if (music.empty() || !gamedata::WriteFileBytes(std::string(argv[1]) + "/Data/BGM/Theme.ogg", music) ||
      !gamedata::WriteFileBytes(std::string(argv[1]) + "/Data/BGM/Sample.mid", midi)) {
    std::fprintf(stderr, "make_sample_game: cannot write the music below %s\n", argv[1]);
    return 1;
  }
  // The MP3 entry: the decoder tests' half second of 440 Hz (left) and 660 Hz (right).
  std::ifstream mp3(ZD_SAMPLE_MP3, std::ios::binary);
  const std::vector<std::uint8_t> theme3((std::istreambuf_iterator<char>(mp3)), {});
  if (theme3.empty() || !gamedata::WriteFileBytes(std::string(argv[1]) + "/Data/BGM/Theme.mp3", theme3)) {
    std::fprintf(stderr, "make_sample_game: cannot write the MP3 music below %s\n", argv[1]);
    return 1;
  }
  return 0;
}
