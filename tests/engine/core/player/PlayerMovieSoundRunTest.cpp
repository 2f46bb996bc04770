// The player runs a game that shows a looping movie as a picture, with its sound copied into a
// WAVE file (that run is in this process, on the frame loop's test clock): a Theora movie's
// Vorbis track is in it sample for sample as vorbisfile decodes it, an MP4 movie's AAC track
// (through the media framework) as its plain decode, and at each wrap of the 3 s video, four
// times over, picture and sound start again without a gap: every frame of every loop is shown,
// the video wraps at the first player frame at or after its length, and the next copy of the
// sound follows the last sample of the video's length. Map music in AAC, FLAC or WMA sounds as
// its plain decode and loops seamlessly, and map music in an MP3 whose rate changes halfway
// plays both its parts.
#include <gtest/gtest.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"
#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "platform/audio/AudioSink.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/engine/core/player/SoundRecording.h"
#include "tests/support/PlainAudioDecode.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/eventdata/MovieGame.h"
#include "tests/support/PlayerInProcess.h"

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

// The movie clock of the run in this process: the frame loop's test clock as the frame's input
// poll read it, so that every update within one player frame sees that frame's time.
std::atomic<std::int64_t> gMovieSoundFrameUs{0};
std::uint64_t MovieSoundFrameClock() { return static_cast<std::uint64_t>(gMovieSoundFrameUs.load()); }

// The one movie the game plays, or null.
const ZeDod::MovieRecord* MovieSoundFirstMovie() {
  const ZeDod::HandleTypeInfo& info = ZeDod::HandleTypeTable[ZeDod::HANDLETYPE_MOVIE];
  for (int i = info.LowestIndex; info.UsedFlag && info.Slots != nullptr && i <= info.HighestIndex; ++i)
    if (info.Slots[i] != nullptr) return reinterpret_cast<const ZeDod::MovieRecord*>(info.Slots[i]);
  return nullptr;
}

// The whole player in this process on a clock that moves only by the waits its frame loop asks
// for (16.67 ms a frame to the game, however long the machine takes), the movie on that clock,
// and the sound pumped through the manual sink at each frame's input poll up to the frame's
// time: sample s of the recording is the sound at s / 48000 s of the frame clock, and what a
// frame's update starts sounds from the sample of that frame's poll.
class MovieSoundPlayer : public zd_test::ScriptedPlayer {
 public:
  // What a frame's input poll saw: its clock, the recording's length after the pump up to it
  // (where a sound the frame's update starts begins), and the movie as the update of the frame
  // before left it.
  struct Mark {
    std::int64_t clockUs = 0;
    std::uint64_t sample = 0;
    bool movie = false;
    int movieFrame = -1;
    std::int64_t movieOrigin = 0;  // the frame-clock time of the movie's start
  };
  std::vector<Mark> marks;
  bool sinkSeen = false;

  MovieSoundPlayer() { SetClock(&clock_); }

 protected:
  void OnFrame() override {
    Mark mark;
    mark.clockUs = clock_.nowUs;
    gMovieSoundFrameUs = mark.clockUs;
    if (ManualAudioSink* sink = CurrentManualAudioSink()) {
      if (!sinkSeen) sinkSeen = true, firstUs_ = mark.clockUs, firstSample_ = sink->PlayedFrames();
      const std::uint64_t due = firstSample_ + static_cast<std::uint64_t>((mark.clockUs - firstUs_) * 48 / 1000);
      // In small steps, the stream sounds refilled before each as the stream thread would.
      while (sink->PlayedFrames() < due) {
        ZeDod::UpdateStreamSounds();
        if (sink->Pump(static_cast<std::uint32_t>(std::min<std::uint64_t>(due - sink->PlayedFrames(), 240))) == 0) break;
      }
      mark.sample = sink->PlayedFrames();
    }
    if (const ZeDod::MovieRecord* movie = MovieSoundFirstMovie(); movie != nullptr) {
      // A Theora movie's frame is its decoder's; a platform movie's the frame its reader holds.
      const auto* platform = static_cast<const ZeDod::PlatformMoviePlayer*>(movie->Platform.Player);
      mark.movie = movie->Theora != 0 || platform != nullptr;
      mark.movieFrame = movie->Theora ? ZeDod::GetTheoraCurrentFrame(movie->Decoder)
                                      : platform != nullptr ? platform->TargetFrame : -1;
      mark.movieOrigin = movie->LastClock - movie->PlayTime;
    }
    marks.push_back(mark);
  }

 private:
  zd_test::SteadyMessageClock clock_{*this};
  std::int64_t firstUs_ = 0;
  std::uint64_t firstSample_ = 0;
};

// Runs the player in this process on the game folder its start-up finds (the scratch folder is
// the working folder), its sound recorded into `wav` through the manual sink on the frame clock.
void RunMovieSoundPlayer(MovieSoundPlayer& player, const fs::path& wav) {
  engine::testing::CoreStateScope state;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SetManualAudioSinkFormat(MakeStereoFormat(48000, 32, true));
  SetAudioSinkSetting("manual", wav.string().c_str());
  ZeDod::SetMovieClock(MovieSoundFrameClock);
  zd_test::RunPlayerInProcess(player);
  ZeDod::SetMovieClock(nullptr);
  SetAudioSinkSetting(nullptr, nullptr);
  SetManualAudioSinkFormat(MakeStereoFormat(44100, 16, false));
}

// The plain decode of a file's sound as left and right, -1..1 (stereo files only).
bool PlainStereo(const std::string& path, std::vector<double>& left, std::vector<double>& right, int& rate) {
  zd_test::PlainAudio plain;
  if (!zd_test::DecodePlainAudio(path, plain) || plain.channels != 2) return false;
  rate = plain.rate;
  for (std::size_t i = 0; i + 1 < plain.samples.size(); i += 2) {
    left.push_back(plain.samples[i] / 32768.0);
    right.push_back(plain.samples[i + 1] / 32768.0);
  }
  return true;
}

std::size_t FirstLoud(const std::vector<double>& x) {
  return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](double v) { return std::abs(v) > 0.02; }) -
                                  x.begin());
}

// The offset within [from, to] where the reference's n frames from `skip` on fit best (so that a
// track that opens in silence is placed by its first sound), and the fit.
std::pair<std::size_t, double> CopyStart(const zd_sound_test::Recording& r, std::size_t from, std::size_t to,
                                         const std::vector<double>& left, const std::vector<double>& right,
                                         std::size_t skip, std::size_t n) {
  std::pair<std::size_t, double> best{from, 1e9};
  for (std::size_t at = from; at <= to && at + skip + n <= r.mono.size(); ++at) {
    double worst = 0;
    for (std::size_t i = skip; i < skip + n && worst < best.second; ++i) {
      worst = std::max(worst, std::abs(r.mono[at + i] - left[i]));
      worst = std::max(worst, std::abs(r.right[at + i] - right[i]));
    }
    if (worst < best.second) best = {at, worst};
  }
  return best;
}

// A 3 s looping movie shown as a picture, over four wraps: the frame that shows it starts its
// clock and its sound; each wrap comes at the first player frame at or after a whole number of
// lengths on the movie's clock (no time is lost at a wrap), each loop shows every frame of the
// video (at most one missed), and each copy of the sound is the decoded track's first 3 s
// (144000 samples), within two steps of 16 bits, starting 144000 samples after the one before
// (within 10 ms): sample positions are counted through the manual sink on the frame loop's
// clock, so the checks hold on a machine of any speed or load.
TEST(PlayerMovieSoundRun, ALoopingMovieWrapsPictureAndSoundTogetherWithoutAGap) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  const struct {
    const char* name;
    bool vorbis;  // vorbisfile's decode, else the plain decode of the AAC track
  } cases[] = {{"title_loop.ogv", true}, {"title_loop.mp4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/" + c.name;
    std::vector<double> left, right;
    int rate = 0;
    ASSERT_TRUE(c.vorbis ? DecodeMovieSound(movie, left, right, rate) : PlainStereo(movie, left, right, rate));
    ASSERT_EQ(rate, 48000);
    const std::size_t n = 144000;  // the video's 3 s at 48 kHz
    constexpr int kFrames = 30;    // 10 fps
    constexpr int kWraps = 4;
    // The Vorbis track is as long as the video; the AAC track runs on past it by a part frame.
    if (c.vorbis) ASSERT_EQ(left.size(), n);
    else ASSERT_GT(left.size(), n);
    constexpr std::int64_t kMovieUs = 3000000;
    constexpr std::int64_t kFrameUs = 16667;  // a player frame, 1/60 s
    constexpr std::uint64_t kWithin = 480;    // 10 ms at 48 kHz

    engine::testing::ScratchGameFolder folder;
    // Four wraps and a second more after the show.
    ASSERT_TRUE(WriteMovieGame(folder.Path().string(), movie, "", 13));
    const fs::path wav = folder.Path() / "recorded.wav";
    MovieSoundPlayer player;
    RunMovieSoundPlayer(player, wav);
    EXPECT_TRUE(fs::exists(folder.Path() / kMovieGameShownFile));
    ASSERT_TRUE(player.sinkSeen) << "the sound ran on the manual sink";

    // The frame whose update showed the movie (the poll after it is the first to find it).
    const auto& marks = player.marks;
    std::size_t shown = 0;
    while (shown + 1 < marks.size() && !marks[shown + 1].movie) ++shown;
    ASSERT_LT(shown + 1, marks.size()) << "the movie was never shown";
    const std::int64_t origin = marks[shown + 1].movieOrigin;
    EXPECT_EQ(origin, marks[shown].clockUs) << "the movie's clock starts at the frame that shows it";
    // The frames whose updates found the video wrapped (the poll after each finds its frame
    // gone back): each is the first player frame at or after a whole number of lengths.
    std::vector<std::size_t> wraps{shown};
    for (std::size_t i = shown + 1; i + 1 < marks.size() && wraps.size() <= kWraps; ++i)
      if (marks[i + 1].movieFrame < marks[i].movieFrame) wraps.push_back(i);
    ASSERT_EQ(wraps.size(), kWraps + 1u) << "the video wrapped four times";
    for (int k = 1; k <= kWraps; ++k) {
      SCOPED_TRACE(k);
      const std::size_t w = wraps[k];
      EXPECT_LT(marks[w - 1].clockUs, origin + k * kMovieUs);
      EXPECT_GE(marks[w].clockUs, origin + k * kMovieUs);
      EXPECT_LT(marks[w].clockUs, origin + k * kMovieUs + kFrameUs);
      // Every frame of the loop before this wrap was shown (at most one missed).
      std::vector<bool> seen(kFrames, false);
      for (std::size_t i = wraps[k - 1] + 1; i <= w; ++i)
        if (marks[i].movieFrame >= 0 && marks[i].movieFrame < kFrames) seen[static_cast<std::size_t>(marks[i].movieFrame)] = true;
      EXPECT_GE(std::count(seen.begin(), seen.end(), true), kFrames - 1);
      EXPECT_EQ(marks[w + 1].movieFrame, 0) << "the next loop starts at its first frame";
    }

    zd_sound_test::Recording r;
    ASSERT_TRUE(zd_sound_test::ReadRecording(folder.ReadFile("recorded.wav"), r));
    ASSERT_EQ(r.rate, 48000);  // no resampling between the movie and the recording
    ASSERT_EQ(r.right.size(), r.mono.size());
    EXPECT_EQ(r.mono.size(), marks.back().sample) << "the recording is what the frames pumped";
    // The first copy starts at the sample of the frame that showed the movie; each next copy
    // 144000 samples after the one before, at the wrap's sample and not at the frame that
    // sees it. Each copy is the track's first 3 s (the last as far as the recording holds it).
    const std::size_t skip = FirstLoud(left);
    ASSERT_LT(skip, 4800u) << "the track sounds within its first tenth of a second";
    const std::uint64_t showSample = marks[shown].sample;
    ASSERT_GE(r.mono.size(), showSample + kWraps * n + 4800) << "the recording holds the fifth copy's start";
    std::size_t expected = showSample;
    for (int k = 0; k <= kWraps; ++k) {
      SCOPED_TRACE(k);
      const auto copy = CopyStart(r, expected > 2400 ? expected - 2400 : 0, expected + 2400, left, right, skip, 4800);
      EXPECT_LE(copy.second, 2.0 / 32768) << "at " << copy.first;
      if (k == 0) EXPECT_EQ(copy.first, showSample);
      else EXPECT_LE(copy.first > expected ? copy.first - expected : expected - copy.first, kWithin)
          << copy.first << " after the copy before at " << expected - n;
      const std::size_t whole = std::min<std::size_t>(n, r.mono.size() - copy.first);
      EXPECT_LE(LargestDifference(r, copy.first, left, right, whole), 2.0 / 32768) << "at " << copy.first;
      expected = copy.first + n;
    }
  }
}

// A game without a movie whose map plays the music file; the recording and the log.
struct MusicRun {
  zd_sound_test::Recording r;
  std::string log;
  bool recorded = false;
};

// Runs the built player on one such game per music file, all at once (a run spends most of its
// seconds waiting on its frames): the runs in the files' order.
std::vector<MusicRun> RunMusicGames(const std::vector<std::string>& musics) {
  std::vector<std::unique_ptr<engine::testing::ScratchGameFolder>> folders;
  std::vector<pid_t> players;
  for (const std::string& music : musics) {
    folders.push_back(std::make_unique<engine::testing::ScratchGameFolder>());
    const fs::path& folder = folders.back()->Path();
    EXPECT_TRUE(WriteMovieGame(folder.string(), "", music)) << music;
    const std::string command =
        std::string("ZD_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZD_AUDIO_SINK=null ZD_AUDIO_WAV='") +
        (folder / "recorded.wav").string() + "' exec timeout --preserve-status 120 '" + ZD_PLAYER_PROGRAM + "' '" +
        folder.string() + "' Test_Of_Main > /dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
    players.push_back(pid);
  }
  std::vector<MusicRun> runs(musics.size());
  for (std::size_t i = 0; i < musics.size(); ++i) {
    int status = -1;
    if (players[i] > 0) waitpid(players[i], &status, 0);
    EXPECT_TRUE(players[i] > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << musics[i] << ": " << status;
    runs[i].log = folders[i]->ReadFile("Log.txt");
    runs[i].recorded = zd_sound_test::ReadRecording(folders[i]->ReadFile("recorded.wav"), runs[i].r) &&
                       runs[i].r.right.size() == runs[i].r.mono.size();
  }
  // The last made first: each folder gives back the working folder that was current before it.
  while (!folders.empty()) folders.pop_back();
  return runs;
}

const std::string kSoundData = std::string(ZD_SOURCE_ROOT) + "/tests/ZeDodSource/Windows/ZdSoundConvertWin/media_foundation/data/";

// The recording holds the decode (left, right) from one second in (the fade-in is done by then)
// for two whole copies, at one gain (the music's volume) and one offset, wrapping at its end,
// every sample within `tolerance`: the music sounds as decoded and loops without a gap or a
// repeat.
void ExpectTheRecordingIsTheDecodeLooped(const zd_sound_test::Recording& r, const std::vector<double>& left,
                                         const std::vector<double>& right, double tolerance) {
  const std::size_t n = left.size();
  const std::size_t heard = FirstLoud(r.mono);
  ASSERT_LT(heard, r.mono.size()) << "the music is heard";
  const std::size_t from = heard + 48000;
  ASSERT_GE(r.mono.size(), from + 2 * n) << "two copies after the fade-in";
  // The offset into the decode and the gain that fit a tenth of a second best (least squares;
  // the FLAC tone repeats every 1200 samples, and any of those offsets is as good): every
  // offset on 64 samples of the tenth, the best few on all of it.
  const auto fit = [&](std::size_t o, std::size_t step) {
    double xy = 0, yy = 0;
    for (std::size_t i = 0; i < 4800; i += step) {
      const std::size_t k = (o + i) % n;
      xy += r.mono[from + i] * left[k] + r.right[from + i] * right[k];
      yy += left[k] * left[k] + right[k] * right[k];
    }
    // A tone half a period on fits as well upside down: only a positive gain is the music's.
    if (yy <= 0 || xy <= 0) return std::pair<double, double>{0, 1e300};
    const double g = xy / yy;
    double rest = 0;
    for (std::size_t i = 0; i < 4800; i += step) {
      const std::size_t k = (o + i) % n;
      rest += std::pow(r.mono[from + i] - g * left[k], 2) + std::pow(r.right[from + i] - g * right[k], 2);
    }
    return std::pair<double, double>{g, rest};
  };
  std::vector<std::pair<double, std::size_t>> coarse;
  for (std::size_t o = 0; o < n; ++o) coarse.emplace_back(fit(o, 75).second, o);
  std::partial_sort(coarse.begin(), coarse.begin() + 16, coarse.end());
  std::size_t offset = 0;
  double gain = 0, best = 1e300;
  for (std::size_t c = 0; c < 16; ++c) {
    const auto [g, rest] = fit(coarse[c].second, 1);
    if (rest < best) best = rest, offset = coarse[c].second, gain = g;
  }
  EXPECT_GT(gain, 0.5);
  EXPECT_LE(gain, 1.0);
  double worst = 0;
  std::size_t worstAt = 0;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    const std::size_t k = (offset + i) % n;
    const double d = std::max(std::abs(r.mono[from + i] - gain * left[k]), std::abs(r.right[from + i] - gain * right[k]));
    if (d > worst) worst = d, worstAt = i;
  }
  EXPECT_LE(worst, tolerance) << "at " << worstAt << " of the decode's " << n << " from " << offset << ", gain " << gain;
}

// Map music through the media framework sounds as its plain decode, within two steps of 16 bits.
TEST(PlayerMovieSoundRun, MapMusicInAacFlacAndWmaSoundsAsPlainlyDecoded) {
  const std::vector<std::string> files = {"a.m4a", "a.flac", "a.wma"};
  std::vector<std::string> musics;
  for (const std::string& file : files) musics.push_back(kSoundData + file);
  const std::vector<MusicRun> runs = RunMusicGames(musics);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& file = files[f];
    SCOPED_TRACE(file);
    std::vector<double> left, right;
    int rate = 0;
    ASSERT_TRUE(PlainStereo(kSoundData + file, left, right, rate));
    ASSERT_EQ(rate, 48000);
    ASSERT_GE(left.size(), 90000u);  // the WMA decode is 1.96 s
    // The plain decode keeps the AAC encoder's padding after the 2 s the container declares
    // (the last frame filled up to 1024 samples): the music loops at the declared length.
    if (file == "a.m4a") {
      ASSERT_GT(left.size(), 96000u);
      left.resize(96000);
      right.resize(96000);
    }
    ASSERT_TRUE(runs[f].recorded);
    ASSERT_EQ(runs[f].r.rate, 48000);
    ExpectTheRecordingIsTheDecodeLooped(runs[f].r, left, right, 2.0 / 32768);
  }
}

// libmpg123's own decode of an MP3 file (its file reader, 16-bit samples) as left and right.
bool Mpg123Stereo(const std::string& path, std::vector<double>& left, std::vector<double>& right, long& rate) {
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  int channels = 0, encoding = 0;
  if (h == nullptr || mpg123_open(h, path.c_str()) != MPG123_OK ||
      mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || channels != 2) {
    if (h != nullptr) mpg123_delete(h);
    return false;
  }
  mpg123_format_none(h);
  mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
  std::vector<std::int16_t> pcm(4096);
  for (;;) {
    std::size_t got = 0;
    const int r = mpg123_read(h, reinterpret_cast<unsigned char*>(pcm.data()), pcm.size() * 2, &got);
    for (std::size_t i = 0; i + 1 < got / 2; i += 2) {
      left.push_back(pcm[i] / 32768.0);
      right.push_back(pcm[i + 1] / 32768.0);
    }
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(h);
  return !left.empty();
}

// A free-format MP3 (no bit rate in its frame headers, which the compression manager's walk
// refuses) is heard as map music: the recording is libmpg123's decode within one step of 16
// bits (after the music's volume), looped without a gap.
TEST(PlayerMovieSoundRun, MapMusicInAFreeFormatMp3SoundsAsMpg123DecodesIt) {
  const MusicRun run = RunMusicGames({kSoundData + "free.mp3"}).front();
  ASSERT_TRUE(run.recorded);
  EXPECT_EQ(run.log.find("音声データのオープンに失敗しました"), std::string::npos) << run.log;
  std::vector<double> left, right;
  long rate = 0;
  ASSERT_TRUE(Mpg123Stereo(kSoundData + "free.mp3", left, right, rate));
  ASSERT_EQ(rate, 48000);
  ASSERT_GE(left.size(), 90000u);
  ASSERT_EQ(run.r.rate, 48000);
  ExpectTheRecordingIsTheDecodeLooped(run.r, left, right, 1.0 / 32768);
}

TEST(PlayerMovieSoundRun, MapMusicInAnMp3OfTwoRatesPlaysBothParts) {
  const MusicRun run = RunMusicGames({kSoundData + "mixed.mp3"}).front();
  ASSERT_TRUE(run.recorded);
  // The filter graph's try fails for want of a graph, and the media framework plays it.
  EXPECT_NE(run.log.find("MP3変換用 NullRender の作成に失敗しました"), std::string::npos) << run.log;
  const zd_sound_test::Recording& r = run.r;
  ASSERT_GT(r.mono.size(), static_cast<std::size_t>(r.rate) * 3);
  // Some tenth of a second where 660 Hz sounds alone, and one where 440 Hz does.
  const std::size_t n = static_cast<std::size_t>(r.rate) / 10;
  bool high = false, low = false;
  for (std::size_t from = 0; from + n <= r.mono.size(); from += n / 2) {
    const double a660 = zd_sound_test::ToneAmplitude(r.mono, from, n, 660, r.rate);
    const double a440 = zd_sound_test::ToneAmplitude(r.mono, from, n, 440, r.rate);
    high = high || (a660 > 0.02 && a440 < a660 / 20);
    low = low || (a440 > 0.02 && a660 < a440 / 20);
  }
  EXPECT_TRUE(high) << "the 48 kHz part";
  EXPECT_TRUE(low) << "the 44.1 kHz part";
}

}  // namespace
