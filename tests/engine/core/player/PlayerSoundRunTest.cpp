// The built player runs the sample game with its sound copied into a WAVE file: the map's
// music (played by file name), the sound effect of the sample's events and the MP3 music they
// play then must be in it.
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

namespace {

namespace fs = std::filesystem;

struct Recording {
  int rate = 0;
  int channels = 0;
  std::vector<double> mono;  // channel 0, -1..1
  std::vector<double> right;  // channel 1 (empty for a mono recording)
};

// The sink's WAVE copy: a 46-byte header (a format body of 18 bytes), then the data.
bool ReadRecording(const std::string& bytes, Recording& out) {
  if (bytes.size() < 46 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(12, 4, "fmt ") != 0) {
    return false;
  }
  auto u16 = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                            (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  const int tag = u16(20);
  out.channels = u16(22);
  out.rate = static_cast<int>(u32(24));
  const int bits = u16(34);
  if (out.channels < 1 || out.rate < 1 || (bits != 32 && bits != 16)) return false;
  const std::size_t frame = static_cast<std::size_t>(out.channels * bits / 8);
  for (std::size_t at = 46; at + frame <= bytes.size(); at += frame) {
    if (bits == 32 && tag != 1) {
      float f;
      std::memcpy(&f, bytes.data() + at, 4);
      out.mono.push_back(f);
      if (out.channels > 1) {
        std::memcpy(&f, bytes.data() + at + 4, 4);
        out.right.push_back(f);
      }
    } else {
      std::int16_t s;
      std::memcpy(&s, bytes.data() + at, 2);
      out.mono.push_back(s / 32768.0);
      if (out.channels > 1) {
        std::memcpy(&s, bytes.data() + at + 2, 2);
        out.right.push_back(s / 32768.0);
      }
    }
  }
  return true;
}

double RmsDb(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += x[i] * x[i];
  const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
  return 20 * std::log10(std::max(rms, 1e-12));
}

// The strength of one frequency in a window (Goertzel), as an amplitude.
double ToneAmplitude(const std::vector<double>& x, std::size_t from, std::size_t n, double hz,
                     int rate) {
  const double w = 2 * M_PI * hz / rate;
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    const double s0 = x[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

TEST(PlayerSoundRun, TheSampleGameSoundsItsMapMusicAndItsEffect) {
  engine::testing::ScratchGameFolder folder;
  std::error_code error;
  fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
  const fs::path wav = folder.Path() / "recorded.wav";
  const std::string command =
      std::string("ZD_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZD_AUDIO_SINK=null ") +
      "ZD_AUDIO_WAV='" + wav.string() + "' timeout --preserve-status 10 '" + ZD_PLAYER_PROGRAM +
      "' '" + folder.Path().string() + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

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
