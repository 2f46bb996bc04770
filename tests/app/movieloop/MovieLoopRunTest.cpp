// The built player shows a looping movie (H.264 + AAC in MP4; "_loop." in its name makes it
// loop) as a picture, in real time, its sound copied into a WAVE file on the way to the sound
// output. The suite's rows play on the null output, which takes its samples at the system
// clock's pace as a sound card does at its own: SDL's dummy driver sleeps a period after each
// one it takes, so on a busy machine it falls behind by every late wake-up, and a loop's sound
// that falls a quarter second behind its picture is moved to it as a stalled one (a short gap
// that is the player's answer to a stalled device, not a wrap's). The software path, Direct3D 11 and Direct3D 9
// run at once, each its own process on its own game folder, and each game ends itself. At every
// wrap the sound goes on without a gap: from the first loud sample (the louder channel at least
// 1e-3) to the last, no run of more than 48 samples is under 1e-3, and that loud span holds at
// least 8 whole loops, so the 3 s sound has really wrapped 8 times - in the eighth loop it is
// still the movie's two tones. A movie whose sound ends a second before its picture (a 2 s
// track beside 3 s of video, on the software path) plays its sound once in each loop: from each
// wrap of the picture the sound starts again (not before it, and within the loop's second of
// silence however late the update that sees the wrap comes), and each loop holds a silence of at
// least 0.9 s - never the 2 s sound looping by itself, which comes round 1 s early and leaves
// none.
//
// The suite runs the 3 s movie (a game of 26 s). ZD_MOVIE_LOOP_RUN=full adds a 10 s movie over
// 8 wraps (a game of 83 s) on the three back ends through SDL's dummy driver, run beside the
// others, for a run by hand on a quiet machine: the sound then runs on a clock of its own, a
// little off the picture's, which meets it at the wraps.
// The players are waited for with a generous cap, never for a fixed time; the figures of each
// run are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tests/engine/core/player/SoundRecording.h"
#include "tests/support/EncodedMovie.h"
#include "tools/eventdata/MovieGame.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFps = 30;
constexpr int kSoundRate = 48000;
constexpr double kLeftHz = 440.0, kRightHz = 550.0, kAmplitude = 0.3;
// A sample is near-silent when both channels are under this; a wrap may leave no longer run.
constexpr double kQuiet = 1e-3;
constexpr std::size_t kLongestQuiet = 48;
constexpr int kWraps = 8;

struct BackEnd {
  const char* name;
  const char* ini;  // Game.ini's lines after WindowModeFlag
};
const BackEnd kSoftware = {"software", "SoftModeFlag=1\r\n"};
const BackEnd kDirect3D11 = {"Direct3D 11", "SoftModeFlag=0\r\n"};
const BackEnd kDirect3D9 = {"Direct3D 9", "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\n"};

struct Case {
  const char* name;
  int movieSeconds;
  int soundSeconds;  // the AAC track's length
  int gameSeconds;   // how long the game shows the movie before it ends itself
  std::vector<BackEnd> backEnds;
  bool full;  // only with ZD_MOVIE_LOOP_RUN=full
  // The sound output: the null output paced by the system clock, the movie's clock, so that the
  // recording's samples stand for the times the picture wraps at, or SDL's dummy driver (which
  // runs a few per cent off it, and on a loaded machine falls further behind).
  const char* sink = "null";
};

// What the recording holds, in sample frames of the recording.
struct Heard {
  int rate = 0;
  std::size_t loudFrom = 0, loudTo = 0;  // first loud sample, one past the last
  std::size_t longestQuiet = 0, quietAt = 0;
  double left = 0, right = 0;  // the tones' strength in the middle of the eighth loop
  // A sound shorter than its picture: where the sound starts again after each wrap of the
  // picture (the loud span's start and whole loops on), and the longest silence of each loop.
  std::vector<std::size_t> wraps, restarts, silences;
};

double Loudness(const zd_sound_test::Recording& r, std::size_t i) {
  return std::max(std::abs(r.mono[i]), r.right.empty() ? 0.0 : std::abs(r.right[i]));
}

bool Listen(const fs::path& wav, std::size_t loopSeconds, std::size_t soundSeconds, Heard& heard) {
  zd_sound_test::Recording r;
  if (!zd_sound_test::ReadRecording(probe_game::ReadFileText(wav), r) || r.mono.empty()) return false;
  heard.rate = r.rate;
  const std::size_t n = r.mono.size();
  std::size_t from = 0;
  while (from < n && Loudness(r, from) < kQuiet) ++from;
  std::size_t to = n;
  while (to > from && Loudness(r, to - 1) < kQuiet) --to;
  heard.loudFrom = from;
  heard.loudTo = to;
  for (std::size_t i = from, run = 0; i < to; ++i) {
    run = Loudness(r, i) < kQuiet ? run + 1 : 0;
    if (run > heard.longestQuiet) heard.longestQuiet = run, heard.quietAt = i + 1 - run;
  }
  const std::size_t loop = loopSeconds * static_cast<std::size_t>(r.rate);
  const std::size_t window = static_cast<std::size_t>(r.rate) / 10;
  const std::size_t middle = from + (kWraps - 1) * loop + loop / 2;
  if (!r.right.empty() && middle + window <= to) {
    heard.left = zd_sound_test::ToneAmplitude(r.mono, middle, window, kLeftHz, r.rate);
    heard.right = zd_sound_test::ToneAmplitude(r.right, middle, window, kRightHz, r.rate);
  }
  if (soundSeconds < loopSeconds) {
    // The picture wraps a whole loop after the sound first started; the sound starts again
    // with the first loud sample from half a second before the wrap on.
    for (std::size_t wrap = from + loop; wrap + loop / 10 <= n; wrap += loop) {
      std::size_t at = wrap - loop / 6;
      while (at < n && Loudness(r, at) < kQuiet) ++at;
      heard.wraps.push_back(wrap);
      heard.restarts.push_back(at);
      std::size_t longest = 0;
      for (std::size_t i = wrap - loop, run = 0; i < std::min(n, wrap + loop / 60); ++i) {
        run = Loudness(r, i) < kQuiet ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      heard.silences.push_back(longest);
    }
  }
  return true;
}

std::string Describe(const Heard& h, int loopSeconds) {
  const double rate = h.rate > 0 ? h.rate : 1;
  const double loop = loopSeconds * rate;
  const double span = static_cast<double>(h.loudTo - h.loudFrom);
  const double quietAt = static_cast<double>(h.quietAt - h.loudFrom);
  char text[320];
  std::snprintf(text, sizeof(text),
                "loud from %.3f s for %.3f s (%.2f loops of %d s at %d Hz); longest near-silent run %zu "
                "samples, %.3f s into the loud span (%.1f ms into its loop); tones in the eighth loop "
                "%.3f left, %.3f right",
                h.loudFrom / rate, span / rate, span / loop, loopSeconds, h.rate, h.longestQuiet,
                quietAt / rate, 1000.0 * std::fmod(quietAt, loop) / rate, h.left, h.right);
  std::string out = text;
  for (std::size_t k = 0; k < h.wraps.size(); ++k) {
    std::snprintf(text, sizeof(text),
                  "; wrap %zu: the sound starts again %+.1f ms after it, the loop before is "
                  "silent for %.3f s",
                  k + 1, 1000.0 * (static_cast<double>(h.restarts[k]) - h.wraps[k]) / rate,
                  h.silences[k] / rate);
    out += text;
  }
  return out;
}

bool FullRun() {
  const char* run = std::getenv("ZD_MOVIE_LOOP_RUN");
  return run != nullptr && std::string(run) == "full";
}

std::string Slug(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

struct PlayerRun {
  const Case* c;
  const BackEnd* backEnd;
  fs::path folder;
  std::unique_ptr<probe_game::RunningPlayer> player;
};

// Waits for the run's player to end by itself and checks what it recorded.
void Check(PlayerRun& run) {
  const std::string what = std::string(run.c->name) + ", " + run.backEnd->name;
  SCOPED_TRACE(what);
  // A safety cap far beyond the game's own length on a loaded machine.
  const int code = run.player->Wait(4 * run.c->gameSeconds + 120);
  ASSERT_EQ(code, 0) << "the player did not end by itself (-1: still running)\n"
                     << probe_game::ReadFileText(run.folder / "player_stderr.txt").substr(0, 4000);
  Heard heard;
  ASSERT_TRUE(Listen(run.folder / "sound.wav", static_cast<std::size_t>(run.c->movieSeconds),
                     static_cast<std::size_t>(run.c->soundSeconds), heard))
      << "no recording";
  const std::string figures = Describe(heard, run.c->movieSeconds);
  std::printf("[ loop     ] %s: %s\n", what.c_str(), figures.c_str());
  ASSERT_GT(heard.loudTo, heard.loudFrom) << "the recording is silent";
  const std::size_t loop = static_cast<std::size_t>(run.c->movieSeconds) * static_cast<std::size_t>(heard.rate);
  if (run.c->soundSeconds == run.c->movieSeconds) {
    EXPECT_LE(heard.longestQuiet, kLongestQuiet) << figures;
    EXPECT_GT(heard.loudTo - heard.loudFrom, kWraps * loop) << figures;
    EXPECT_NEAR(heard.left, kAmplitude, 0.03) << figures;
    EXPECT_NEAR(heard.right, kAmplitude, 0.03) << figures;
  } else {
    // The short sound plays once a loop: it starts again at each wrap of the picture, and each
    // loop before a wrap is silent for about as long as the sound is short of the picture.
    const auto ms = [&](std::size_t samples) {
      return 1000.0 * static_cast<double>(samples) / heard.rate;
    };
    ASSERT_GE(heard.wraps.size(), 2u) << figures;
    const double silenceMs = 1000.0 * (run.c->movieSeconds - run.c->soundSeconds);
    for (std::size_t k = 0; k < heard.wraps.size(); ++k) {
      SCOPED_TRACE("wrap " + std::to_string(k + 1));
      EXPECT_GE(heard.restarts[k] + static_cast<std::size_t>(heard.rate) / 100, heard.wraps[k])
          << figures;
      // A late update on a loaded machine only delays the restart and lengthens the silence;
      // the sound looping by itself comes round a whole second early and leaves none.
      EXPECT_LT(ms(heard.restarts[k] - std::min(heard.restarts[k], heard.wraps[k])), silenceMs)
          << figures;
      EXPECT_GE(ms(heard.silences[k]), 0.9 * silenceMs) << figures;
    }
  }
}

// The scratch folder goes when the test ends, however it ends.
struct Scratch {
  fs::path root;
  ~Scratch() {
    std::error_code error;
    fs::remove_all(root, error);
  }
};

TEST(PlayerMovieLoopRun, TheSoundWrapsWithThePictureWithoutAGap) {
  const std::vector<BackEnd> all = {kSoftware, kDirect3D11, kDirect3D9};
  const std::vector<Case> cases = {
      {"3 s", 3, 3, 26, all, false},
      // The sound ends a second early: it plays once a loop, and starts again at each wrap.
      {"3 s, its sound 1 s short", 3, 2, 11, {kSoftware}, false},
      {"10 s", 10, 10, 83, all, true, "sdl"},
  };
  const Scratch scratch{fs::temp_directory_path() / ("movieloop_" + std::to_string(::getpid()))};
  const fs::path& root = scratch.root;
  fs::remove_all(root);
  std::vector<PlayerRun> runs;
  for (const Case& c : cases) {
    if (c.full && !FullRun()) continue;
    const fs::path movie = root / Slug(c.name) / ("tone" + std::to_string(c.movieSeconds) + "_loop.mp4");
    fs::create_directories(movie.parent_path());
    zd_test::EncodedMovieSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.fps = kFps;
    spec.frames = kFps * c.movieSeconds;
    spec.rate = kSoundRate;
    spec.audioFrames = std::int64_t{kSoundRate} * c.soundSeconds;
    spec.wave = [](std::int64_t n, int channel) {
      return kAmplitude * std::sin(2 * M_PI * (channel == 0 ? kLeftHz : kRightHz) * static_cast<double>(n) / kSoundRate);
    };
    ASSERT_TRUE(zd_test::WriteEncodedMovie(movie.string(), spec)) << c.name;
    for (const BackEnd& backEnd : c.backEnds) {
      PlayerRun run{&c, &backEnd, root / (Slug(c.name) + "_" + Slug(backEnd.name)), nullptr};
      ASSERT_TRUE(WriteMovieGame(run.folder.string(), movie.string(), "", c.gameSeconds)) << c.name;
      std::ofstream(run.folder / "Game.ini", std::ios::binary)
          << "[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\n" << backEnd.ini;
      runs.push_back(std::move(run));
    }
  }
  // All at once: each plays in real time, so the test takes about as long as its longest game.
  for (PlayerRun& run : runs) {
    run.player = std::make_unique<probe_game::RunningPlayer>(
        ZD_PLAYER_PROGRAM, run.folder, std::vector<std::string>{},
        std::vector<std::string>{"SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1",
                                 std::string("ZD_AUDIO_SINK=") + run.c->sink,
                                 "ZD_AUDIO_WAV=" + (run.folder / "sound.wav").string(), "LANG=C.UTF-8",
                                 "LC_ALL=C.UTF-8"});
  }
  for (PlayerRun& run : runs) Check(run);
}

}  // namespace
