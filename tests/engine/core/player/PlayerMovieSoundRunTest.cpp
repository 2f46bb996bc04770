// The built player runs a game that shows a looping movie as a picture, with its sound copied
// into a WAVE file: the movie's Vorbis track is in it sample for sample as vorbisfile decodes
// it, and its next copy starts when the video wraps, 3 s later.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/core/TestSupport.h"
#include "tests/engine/core/player/SoundRecording.h"
#include "tools/eventdata/MovieGame.h"

namespace {

namespace fs = std::filesystem;

// vorbisfile's decode of the movie's sound: left and right, -1..1.
bool DecodeMovieSound(const std::string& path, std::vector<double>& left, std::vector<double>& right, int& rate) {
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return false;
  rate = static_cast<int>(ov_info(&file, -1)->rate);
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const long n = ov_read_float(&file, &pcm, 4096, &section);
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      left.push_back(pcm[0][i]);
      right.push_back(pcm[1][i]);
    }
  }
  ov_clear(&file);
  return !left.empty();
}

// The largest difference between the recording from `at` and the reference, over n frames.
double LargestDifference(const zd_sound_test::Recording& r, std::size_t at, const std::vector<double>& left,
                         const std::vector<double>& right, std::size_t n) {
  double worst = 0;
  for (std::size_t i = 0; i < n; ++i) {
    worst = std::max(worst, std::abs(r.mono[at + i] - left[i]));
    worst = std::max(worst, std::abs(r.right[at + i] - right[i]));
  }
  return worst;
}

// The offset within [from, to] where the reference's first n frames fit best, and the fit.
std::pair<std::size_t, double> BestOffset(const zd_sound_test::Recording& r, std::size_t from, std::size_t to,
                                          const std::vector<double>& left, const std::vector<double>& right,
                                          std::size_t n) {
  std::pair<std::size_t, double> best{from, 1e9};
  for (std::size_t at = from; at <= to && at + n <= r.mono.size(); ++at) {
    const double d = LargestDifference(r, at, left, right, n);
    if (d < best.second) best = {at, d};
  }
  return best;
}

TEST(PlayerMovieSoundRun, TheMovieSoundsAsDecodedAndStartsAgainAtEachWrap) {
  const std::string movie = std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/title_loop.ogv";
  std::vector<double> left, right;
  int rate = 0;
  ASSERT_TRUE(DecodeMovieSound(movie, left, right, rate));
  ASSERT_EQ(rate, 48000);
  ASSERT_EQ(left.size(), 144000u);  // 3 s, as long as the video

  engine::testing::ScratchGameFolder folder;
  ASSERT_TRUE(WriteMovieGame(folder.Path().string(), movie));
  const fs::path wav = folder.Path() / "recorded.wav";
  const std::string command =
      std::string("ZD_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZD_AUDIO_SINK=null ") +
      "ZD_AUDIO_WAV='" + wav.string() + "' timeout --preserve-status 60 '" + ZD_PLAYER_PROGRAM + "' '" +
      folder.Path().string() + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(folder.Path() / kMovieGameShownFile));

  zd_sound_test::Recording r;
  ASSERT_TRUE(zd_sound_test::ReadRecording(folder.ReadFile("recorded.wav"), r));
  ASSERT_EQ(r.rate, 48000);  // no resampling between the movie and the recording
  ASSERT_EQ(r.right.size(), r.mono.size());
  // The first sound of the recording is the movie's: line its start up roughly, then exactly.
  const auto loud = [](const std::vector<double>& x) {
    return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](double v) { return std::abs(v) > 0.02; }) -
                                    x.begin());
  };
  const std::size_t heard = loud(r.mono), starts = loud(left);
  ASSERT_LT(heard, r.mono.size());
  ASSERT_GE(heard, starts);
  const std::size_t rough = heard - starts;
  const std::size_t n = 144000;
  ASSERT_GE(r.mono.size(), rough + 2 * n + 4800) << "the recording holds two copies";
  const auto first = BestOffset(r, rough > 100 ? rough - 100 : 0, rough + 100, left, right, 4800);
  // Within two steps of 16 bits over the whole copy.
  EXPECT_LE(LargestDifference(r, first.first, left, right, n), 2.0 / 32768) << "at " << first.first;
  // The next copy starts when the video wraps: 3.00 +- 0.05 s later.
  const auto second = BestOffset(r, first.first + n - 2400, first.first + n + 2400, left, right, 4800);
  EXPECT_LE(second.second, 2.0 / 32768) << "at " << second.first;
  EXPECT_NEAR(static_cast<double>(second.first) - static_cast<double>(first.first), 144000.0, 2400.0);
}

}  // namespace
