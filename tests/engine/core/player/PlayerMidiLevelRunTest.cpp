// MIDI music as loud as the other music a game plays: the built player plays a MIDI file as its
// music at volume 100 and its sound is copied into a WAVE file. A melody of single piano notes
// at velocity 100 peaks between -14 and -6 dBFS (where WAVE and Ogg music stand); the densest
// plain score (all 16 channels in chords at velocity 127) stays loud and never reaches full
// scale. Each SoundFont the system has is tried.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tests/engine/core/player/SoundRecording.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

// The game plays the melody as its music by file name at volume 100, lets it sound out, then
// the dense score the same way, lets it sound and ends.
constexpr double kDenseAfterSeconds = 3.5;  // the melody lasts 2 s
constexpr double kMelodyPartSeconds = 3.2;  // from the melody's first sound: the melody alone

std::vector<CommonEvent> MidiLevelEvents() {
  std::vector<EventCommand> main;
  Append(main, Cmd(cmd::kSound, 0, {0x02000000, 0, 0, 0, 100, 100, 0}, {"BGM/melody.mid"}));
  Append(main, Wait(static_cast<std::int32_t>(kDenseAfterSeconds * 60)));
  Append(main, Cmd(cmd::kSound, 0, {0x02000000, 0, 0, 0, 100, 100, 0}, {"BGM/dense.mid"}));
  Append(main, Wait(150));  // the 2-second score, and a little of its release
  Append(main, Line("done", "done.txt"));
  Append(main, Cmd(cmd::kEndGame));
  return {Event("main", 0x21, 2000001, 0, main)};
}

// The highest level of both channels from `from` to `to` (sample indices), in dBFS.
double PeakDb(const zd_sound_test::Recording& r, std::size_t from, std::size_t to) {
  double peak = 0;
  for (std::size_t i = from; i < std::min(to, r.mono.size()); ++i) {
    peak = std::max(peak, std::fabs(r.mono[i]));
    if (i < r.right.size()) peak = std::max(peak, std::fabs(r.right[i]));
  }
  return 20 * std::log10(std::max(peak, 1e-9));
}

TEST(MidiLevelRun, AMelodyPeaksWithTheOtherMusicAndADenseScoreDoesNotClip) {
  std::vector<std::string> fonts;
  for (const char* font : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
    if (access(font, R_OK) == 0) fonts.push_back(font);
  if (fonts.empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  for (const std::string& font : fonts) {
    SCOPED_TRACE(font);
    const fs::path root = fs::temp_directory_path() / ("midi_level_" + std::to_string(::getpid()));
    const fs::path game = root / "game";
    fs::remove_all(root);
    ASSERT_TRUE(WriteProbeGame(game, MidiLevelEvents()));
    const std::string data = (game / "Data").string() + "/";
    // Eight single piano notes of 250 ms at velocity 100; all 16 channels in four-note chords at
    // velocity 127, four chords of 500 ms.
    ASSERT_TRUE(WriteBytesToFile(data + "BGM/melody.mid",
                                 zdtools::MakeMelodySmf({60, 62, 64, 65, 67, 69, 71, 72}, 250, 100)));
    ASSERT_TRUE(WriteBytesToFile(data + "BGM/dense.mid", zdtools::MakeDenseChordSmf(4, 500)));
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
      exitCode = player.Wait(180);
    }
    EXPECT_EQ(exitCode, 0) << ReadFileText(game / "player_stderr.txt");
    EXPECT_EQ(ReadFileText(game / "done.txt").substr(0, 4), "done");
    zd_sound_test::Recording r;
    ASSERT_TRUE(zd_sound_test::ReadRecording(ReadFileText(wav), r));
    ASSERT_GT(r.rate, 0);
    // The melody from its first sound; the dense score well after the melody has ended.
    std::size_t first = 0;
    while (first < r.mono.size() && std::fabs(r.mono[first]) < 1e-4) ++first;
    const std::size_t split = first + static_cast<std::size_t>(kMelodyPartSeconds * r.rate);
    ASSERT_GT(r.mono.size(), split + static_cast<std::size_t>(r.rate)) << "the dense score was recorded";
    const double melody = PeakDb(r, first, split);
    const double dense = PeakDb(r, split, r.mono.size());
    std::printf("%s: melody peak %.1f dBFS, dense score peak %.1f dBFS\n", font.c_str(), melody, dense);
    // Where WAVE and Ogg music peak.
    EXPECT_GE(melody, -14.0);
    EXPECT_LE(melody, -6.0);
    // Full scale is 0 dB; a 16-bit copy pins a clipped sample at 32767 or -32768 (-0.0003 dB).
    // Loud (above -6 dB) but below -0.3 dB: held back, not cut off.
    EXPECT_GE(dense, -6.0);
    EXPECT_LE(dense, -0.3);
    fs::remove_all(root);
  }
}

}  // namespace
