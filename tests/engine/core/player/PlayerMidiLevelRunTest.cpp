// MIDI music as loud as the other music a game plays: the built player plays a MIDI file as its
// music at volume 100 and its sound is copied into a WAVE file. A melody of single piano notes
// at velocity 100 peaks between -14 and -6 dBFS (where WAVE and Ogg music stand); the densest
// plain score (all 16 channels in chords at velocity 127) stays loud and never reaches full
// scale. Each SoundFont the system has is tried.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tests/engine/core/player/SoundRecording.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

struct MidiLevelCase {
  const char* name;
  std::vector<std::uint8_t> song;
  std::int32_t frames;  // the song's length and a second of its release, at 60 frames a second
  double lowestPeakDb;
  double highestPeakDb;
};

// The game plays the song as its music by file name at volume 100, lets it sound and ends.
std::vector<CommonEvent> MidiLevelEvents(std::int32_t frames) {
  std::vector<EventCommand> main;
  Append(main, Cmd(cmd::kSound, 0, {0x02000000, 0, 0, 0, 100, 100, 0}, {"BGM/song.mid"}));
  Append(main, Wait(frames));
  Append(main, Line("done", "done.txt"));
  Append(main, Cmd(cmd::kEndGame));
  return {Event("main", 0x21, 2000001, 0, main)};
}

double PeakDb(const zd_sound_test::Recording& r) {
  double peak = 0;
  for (double s : r.mono) peak = std::max(peak, std::fabs(s));
  for (double s : r.right) peak = std::max(peak, std::fabs(s));
  return 20 * std::log10(std::max(peak, 1e-9));
}

TEST(MidiLevelRun, AMelodyPeaksWithTheOtherMusicAndADenseScoreDoesNotClip) {
  const MidiLevelCase cases[] = {
      {"melody of single piano notes at velocity 100",
       zdtools::MakeMelodySmf({60, 62, 64, 65, 67, 69, 71, 72}, 250, 100), 180, -14.0, -6.0},
      // Full scale is 0 dB; a 16-bit copy pins a clipped sample at 32767 or -32768 (-0.0003 dB).
      // Loud (above -6 dB) but below -0.3 dB: held back, not cut off.
      {"16 channels of chords at velocity 127", zdtools::MakeDenseChordSmf(4, 500), 180, -6.0, -0.3},
  };
  std::vector<std::string> fonts;
  for (const char* font : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
    if (access(font, R_OK) == 0) fonts.push_back(font);
  if (fonts.empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  for (const std::string& font : fonts) {
    for (const MidiLevelCase& c : cases) {
      SCOPED_TRACE(font + ": " + c.name);
      const fs::path root = fs::temp_directory_path() / ("midi_level_" + std::to_string(::getpid()));
      const fs::path game = root / "game";
      fs::remove_all(root);
      ASSERT_TRUE(WriteProbeGame(game, MidiLevelEvents(c.frames)));
      const std::string data = (game / "Data").string() + "/";
      ASSERT_TRUE(WriteBytesToFile(data + "BGM/song.mid", c.song));
      // Game.dat byte 3 switches the MIDI player on.
      gamedata::GameDatContents dat = gamedata::DefaultGameDat();
      dat.bytes[3] = 1;
      ASSERT_TRUE(gamedata::WriteFileBytes(data + "BasicData/Game.dat", gamedata::WriteGameDat(dat)));
      const fs::path wav = root / "recorded.wav";
      int exitCode = -1;
      {
        RunningPlayer player(ZD_PLAYER_PROGRAM, game, {},
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null",
                              "ZD_AUDIO_WAV=" + wav.string(), "ZD_MIDI_SOUNDFONT=" + font});
        ASSERT_GT(player.Pid(), 0);
        exitCode = player.Wait(120);
      }
      EXPECT_EQ(exitCode, 0) << ReadFileText(game / "player_stderr.txt");
      EXPECT_EQ(ReadFileText(game / "done.txt").substr(0, 4), "done");
      zd_sound_test::Recording r;
      ASSERT_TRUE(zd_sound_test::ReadRecording(ReadFileText(wav), r));
      ASSERT_GT(r.mono.size(), static_cast<std::size_t>(r.rate)) << "at least a second was recorded";
      const double peak = PeakDb(r);
      std::printf("%s, %s: peak %.1f dBFS\n", font.c_str(), c.name, peak);
      EXPECT_GE(peak, c.lowestPeakDb);
      EXPECT_LE(peak, c.highestPeakDb);
      fs::remove_all(root);
    }
  }
}

}  // namespace
