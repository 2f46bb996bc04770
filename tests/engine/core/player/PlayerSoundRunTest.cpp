// The built player runs the sample game with its sound copied into a WAVE file until five
// seconds after its events start their sounds: the map's music (played by file name), the
// sound effect of the sample's events and the MP3 music they play then must be in it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/core/TestSupport.h"
#include "tests/engine/core/player/SoundRecording.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tools/eventdata/SampleEventData.h"

namespace {

namespace fs = std::filesystem;

using zd_sound_test::ReadRecording;
using zd_sound_test::Recording;
using zd_sound_test::ToneAmplitude;

double RmsDb(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += x[i] * x[i];
  const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
  return 20 * std::log10(std::max(rms, 1e-12));
}

TEST(PlayerSoundRun, TheSampleGameSoundsItsMapMusicAndItsEffect) {
  engine::testing::ScratchGameFolder folder;
  std::error_code error;
  fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
  const fs::path wav = folder.Path() / "recorded.wav";
  // The run ends once the recording holds five seconds more than when the sample's sound check
  // wrote its file, in the frame that then plays the beep and the MP3 music: however slow the
  // machine, the recording holds all of them.
  constexpr std::uintmax_t kFiveSeconds = 5 * 48000 * 8;  // 48 kHz, stereo, 32-bit float
  std::uintmax_t checkedAt = 0;
  const auto recorded = [&] {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(wav, error);
    return error ? std::uintmax_t{0} : size;
  };
  const auto heardEnough = [&] {
    if (checkedAt == 0 && fs::exists(folder.Path() / kSoundCheckFile)) checkedAt = std::max<std::uintmax_t>(recorded(), 1);
    return checkedAt != 0 && recorded() >= checkedAt + kFiveSeconds;
  };
  EXPECT_EQ(zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, folder.Path(), heardEnough, 180, "",
                                         "ZD_HEADLESS=1 ZD_AUDIO_SINK=null ZD_AUDIO_WAV='" + wav.string() + "'"),
            0)
      << zd_test::PlayerOutput(folder.Path());
  EXPECT_TRUE(checkedAt != 0) << "the sound check ran";

  Recording r;
  ASSERT_TRUE(ReadRecording(folder.ReadFile("recorded.wav"), r));
  const std::size_t half = static_cast<std::size_t>(r.rate) / 2;
  ASSERT_GT(r.mono.size(), 4 * half) << "at least two seconds were recorded";
  // The music: a 440 Hz tone that loops (3 s long, so only its loop keeps it going through
  // ten seconds), loud enough from half a second on.
  EXPECT_GT(RmsDb(r.mono, half, r.mono.size()), -40.0);
  // The effect: 0.2 s of 880 Hz somewhere in the recording.
  const std::size_t window = static_cast<std::size_t>(r.rate) / 20;
  double music = 0, effect = 0;
  std::size_t musicWindows = 0;
  for (std::size_t at = 0; at + window <= r.mono.size(); at += window / 2) {
    const double tone = ToneAmplitude(r.mono, at, window, 440, r.rate);
    music = std::max(music, tone);
    musicWindows += tone > 0.05 ? 1 : 0;
    effect = std::max(effect, ToneAmplitude(r.mono, at, window, 880, r.rate));
  }
  EXPECT_GT(music, 0.05);
  EXPECT_GT(effect, 0.05);
  // Half-overlapping windows of 50 ms: more than 3.25 s of music, longer than the file.
  EXPECT_GT(musicWindows, 130u);
  // The events then play the MP3 entry (440 Hz left, 660 Hz right, half a second that
  // loops): its right channel sounds through most of the run.
  ASSERT_EQ(r.right.size(), r.mono.size());
  std::size_t mp3Windows = 0;
  for (std::size_t at = 0; at + window <= r.right.size(); at += window / 2) {
    mp3Windows += ToneAmplitude(r.right, at, window, 660, r.rate) > 0.05 ? 1 : 0;
  }
  EXPECT_GT(mp3Windows, 130u);
}

}  // namespace
