// A looping MP4 movie (title_loop.mp4: 3 s of 10 fps picture, an AAC track whose last frame
// runs 384 samples past the 3 s its edit list declares) played through the Media Foundation
// player with its sound on the manual sink at 48 kHz, the movie clock moved a player frame at a
// time and the sink pumped to the same time: over twenty wraps each copy of the sound starts
// 144000 samples after the one before, exactly where the picture wraps, with no near-silence
// at a wrap, also when the sink is held up just before each wrap. When the sink's clock runs 1 %
// slow against the movie's (as a sound device's crystal may against the system clock), the
// sound and its picture still wrap together. An H.264 movie written here with a tone as its
// sound (AAC, and MP3 in MP4), its sink 1 % slow or fast: the sound is never cut at a wrap (the
// recording is its track looped, sample for sample), and the picture wraps with it. A sound
// shorter than its picture plays once a loop and starts again at each wrap; one longer keeps
// its own loop; the reader answers an MP4 audio track's own length for that.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdMovie/MovieTestSupport.h"
#include "tests/support/EncodedMovie.h"
#include "tests/support/PlainAudioDecode.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace {

constexpr std::size_t kLoopSamples = 144000;  // the video's 3 s at 48 kHz
constexpr int kLoopWraps = 20;

class MovieSoundLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeDod::UseUtf8CharCode();
    ZeDod::SetLogOutputEnabled(1);
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    SetManualAudioSinkFormat(MakeStereoFormat(48000, 16, false));
    SetAudioSinkSetting("manual", nullptr);
    ASSERT_EQ(ZeDod::InitializeSoundSystem(), 0);
    zd_movie_test::TestClock() = 1000000;
    ZeDod::SetMovieClock([] { return zd_movie_test::TestClock(); });
    ASSERT_EQ(ZeDod::InitializeMovieHandles(), 0);
    ZdRegisterMfModules();
    ZeDod::LoadWinApiTable();
    ZeDod::ConnectPlatformMovies();
  }
  void TearDown() override {
    ZeDod::TerminateMovieHandles();
    ZeDod::SetMovieClock(nullptr);
    ZeDod::ResetPlatformMovieParts();
    ZeDod::TerminateSoundSystem();
    ZeDod::SoundOutputSettings = {};
    ZeDod::OwnMixingActive = 0;
    SetAudioSinkSetting(nullptr, nullptr);
    ZdSetDebugOutputCapture(nullptr);
  }
  // Opens the movie through the platform player: its player, or null (reported) when the movie
  // or its sound track did not open.
  const ZeDod::PlatformMoviePlayer* OpenWithSound(const std::string& path, ZeDod::HandleValue* h) {
    const std::u16string wide(path.begin(), path.end());
    *h = ZeDod::OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
    EXPECT_GE(*h, 0) << log_;
    const ZeDod::PlatformMoviePlayer* player =
        *h >= 0 ? ZeDod::GetPlatformMoviePlayer(ZeDod::GetMovieRecord(*h)) : nullptr;
    const bool heard = player != nullptr && player->Sound >= 0;
    EXPECT_TRUE(heard) << "the movie's sound track is loaded";
    return heard ? player : nullptr;
  }
  std::string log_;
};

// Pumps the sink until it has played `due` frames, the stream sounds refilled before each
// step of at most 5 ms as the stream thread would.
void PumpSinkTo(ManualAudioSink& sink, std::uint64_t due) {
  while (sink.PlayedFrames() < due) {
    ZeDod::UpdateStreamSounds();
    sink.Pump(static_cast<std::uint32_t>(std::min<std::uint64_t>(due - sink.PlayedFrames(), 240)));
  }
}

// The sink's 16-bit recording as -1..1, left and right interleaved.
std::vector<double> SinkRecording(ManualAudioSink& sink) {
  std::vector<double> rec(sink.Captured().size() / 2);
  for (std::size_t i = 0; i < rec.size(); ++i)
    rec[i] = static_cast<std::int16_t>(sink.Captured()[2 * i] | sink.Captured()[2 * i + 1] << 8) / 32768.0;
  return rec;
}

// Where in [from, to] the recording (left, right interleaved, -1..1) holds the reference's n
// frames from `skip` on best, and the largest difference there.
std::pair<std::size_t, double> BestCopyStart(const std::vector<double>& rec, std::size_t from, std::size_t to,
                                             const std::vector<double>& ref, std::size_t skip, std::size_t n) {
  std::pair<std::size_t, double> best{from, 1e9};
  for (std::size_t at = from; at <= to && 2 * (at + skip + n) <= rec.size(); ++at) {
    double worst = 0;
    for (std::size_t i = 2 * skip; i < 2 * (skip + n) && worst < best.second; ++i)
      worst = std::max(worst, std::abs(rec[2 * at + i] - ref[i]));
    if (worst < best.second) best = {at, worst};
  }
  return best;
}

// The re-sync rule fed readings one update (16.7 ms) apart: the picture meets its sound only on
// a drift seen reading after reading, on one side, for half a second; never on one late reading
// or a short run of them.
TEST(MovieSoundDriftRule, ActsOnlyOnADriftSeenInReadingAfterReading) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> apartMs;  // the sound's position minus the picture's, per update
    bool drifted;
  };
  const auto run = [](std::size_t n, std::int64_t ms) { return std::vector<std::int64_t>(n, ms); };
  const auto join = [](std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"in step", run(60, 5), false},
      {"one late reading at the end", join(run(59, 3), run(1, -86)), false},
      {"one late reading, then in step", join(join(run(30, 0), run(1, 70)), run(29, 0)), false},
      {"a stall of 120 ms", join(run(50, 0), run(7, -61)), false},
      {"within the slack", run(60, -39), false},
      {"off half a second, behind", join(run(10, 0), run(32, -60)), true},
      {"off half a second, ahead", run(32, 45), true},
      {"off by turns ahead and behind", [] {
         std::vector<std::int64_t> v;
         for (int i = 0; i < 60; ++i) v.push_back(i % 2 == 0 ? 60 : -60);
         return v;
       }(), false},
      {"off, one reading in step, off again", join(join(run(20, 60), run(1, 0)), run(20, 60)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZeDod::MovieSoundDrift drift{};
    std::int64_t now = 1000000;
    for (std::int64_t ms : c.apartMs) {
      now += 16667;
      drift.Reading(ms * 1000, now);
    }
    EXPECT_EQ(drift.Drifted(now), c.drifted);
    drift.Reset();
    EXPECT_FALSE(drift.Drifted(now));
  }
}

struct ClockCase {
  const char* name;
  std::uint32_t samplesPerStep;  // sink samples per 20 ms of the movie clock (960 in step)
  std::size_t within;            // how far the 20th copy may start from the picture's wrap
  int stallSteps;                // updates before each wrap during which the sink is held up
};

TEST_F(MovieSoundLoop, StaysOnItsPictureOverTwentyWraps) {
  const std::string path = std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/title_loop.mp4";
  zd_test::PlainAudio plain;
  ASSERT_TRUE(zd_test::DecodePlainAudio(path, plain));
  ASSERT_EQ(plain.rate, 48000);
  ASSERT_EQ(plain.channels, 2);
  ASSERT_GT(plain.samples.size(), 2 * kLoopSamples) << "the track's last frame runs past the video";
  std::vector<double> ref(plain.samples.begin(), plain.samples.begin() + 2 * kLoopSamples);
  for (double& v : ref) v /= 32768.0;

  // In step: each copy exactly where the picture wraps (10 ms at most after twenty). A sink 1 %
  // slow falls 30 ms behind each loop, 600 ms after twenty: the picture waits for its sound at
  // the wraps, and the 20th wraps within the slack the player allows (40 ms) and one loop's
  // fall of its copy.
  // A sink held up for the last 120 ms before each wrap (its stream late on a loaded machine)
  // and caught up after it is still in step: the wrap's reading of a sound 120 ms behind is
  // one of a short run, and the copy must not be moved.
  const ClockCase cases[] = {{"in step", 960, 480, 0}, {"sink 1 % slow", 950, 3600, 0}, {"stalls", 960, 480, 6}};
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZeDod::HandleValue h = -1;
    const ZeDod::PlatformMoviePlayer* player = OpenWithSound(path, &h);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->TotalFrames, 30);

    ManualAudioSink& sink = *CurrentManualAudioSink();
    sink.Captured().clear();
    const std::uint64_t start = zd_movie_test::TestClock();
    const std::uint64_t played = sink.PlayedFrames();
    ASSERT_EQ(ZeDod::PlayMovieHandle(h, 3, 0), 0);
    // 20 ms steps of the movie clock; the picture wraps every 150 steps.
    std::vector<std::size_t> wraps;  // the recording's length at each step that saw a wrap
    int lastFrame = 0;
    const int steps = 150 * kLoopWraps + 100;  // two seconds past the last wrap
    for (int step = 1; step <= steps; ++step) {
      const int nextWrap = (step + 149) / 150 * 150;
      const int held = nextWrap - step < c.stallSteps ? nextWrap - c.stallSteps : step;
      const std::uint64_t due = played + static_cast<std::uint64_t>(held) * c.samplesPerStep;
      PumpSinkTo(sink, due);
      zd_movie_test::TestClock() = start + static_cast<std::uint64_t>(step) * 20000;
      ZeDod::UpdateMovieFrame(h);
      const int frame = ZeDod::GetPlatformMoviePlayer(ZeDod::GetMovieRecord(h))->TargetFrame;
      if (frame < lastFrame) wraps.push_back(static_cast<std::size_t>(sink.PlayedFrames() - played));
      lastFrame = frame;
    }
    ASSERT_EQ(wraps.size(), static_cast<std::size_t>(kLoopWraps));
    const std::vector<double> rec = SinkRecording(sink);

    // In step the picture wraps at a whole number of 3 s on the movie clock: at this many sink
    // samples. A slow sink's picture waits for its sound (ADriftingSoundIsNeverCutAtAWrap...).
    const auto pictureWrap = [&](int k) { return static_cast<std::size_t>(k) * 150 * c.samplesPerStep; };
    for (int k = 1; k <= kLoopWraps; ++k) {
      if (c.samplesPerStep != 960) continue;
      EXPECT_EQ(wraps[static_cast<std::size_t>(k - 1)], pictureWrap(k) - static_cast<std::size_t>(c.stallSteps) * 960)
          << "the picture's wrap " << k;
      // In step: the copy starts exactly at the wrap, as the track's first 3 s, with no
      // stretch of near-silence (left and right below 1 %) longer than a millisecond there.
      const std::size_t at = static_cast<std::size_t>(k) * kLoopSamples;
      double worst = 0;
      for (std::size_t i = 0; i < 4800; ++i) worst = std::max(worst, std::abs(rec[2 * (at + i)] - ref[2 * i]));
      EXPECT_LE(worst, 2.0 / 32768) << "copy " << k << " starts at " << at;
      std::size_t run = 0, longest = 0;
      for (std::size_t i = at - 2400; i < at + 2400; ++i) {
        run = std::abs(rec[2 * i]) < 0.01 && std::abs(rec[2 * i + 1]) < 0.01 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      EXPECT_LE(longest, 48u) << "near-silence at wrap " << k;
    }
    // The copy under way at the 20th wrap, found by the track's second second (so a copy put
    // back partway through is found too), against the picture's wrap: on the clock in step,
    // where the update saw it with a slow sink.
    const std::size_t wrap20 = c.samplesPerStep == 960 ? pictureWrap(kLoopWraps) : wraps[kLoopWraps - 1];
    const auto copy = BestCopyStart(rec, wrap20 - 36000, wrap20 + 36000, ref, 48000, 4800);
    EXPECT_LE(copy.second, 2.0 / 32768);
    const std::size_t apart = copy.first > wrap20 ? copy.first - wrap20 : wrap20 - copy.first;
    EXPECT_LE(apart, c.within) << "the sound's copy starts at " << copy.first << ", the picture wraps at " << wrap20;
    EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
  }
}

}  // namespace

namespace {

// A 3 s H.264 movie at 30 fps whose sound is a 440 Hz tone of whole periods (the loop joins
// without a step), written by FFmpeg's libraries.
struct ToneMovieCase {
  const char* name;
  const char* file;              // its extension names the container
  const char* encoder;           // the sound's encoder
  std::uint32_t samplesPerStep;  // sink samples per 20 ms of the movie clock (960 in step)
};

constexpr int kToneFps = 30;
constexpr int kToneFrames = 90;
constexpr int kToneWraps = 8;

// How many 48 kHz samples libavformat stamps the file's sound before its picture's first frame
// (an MPEG stream's encoder and decoder delay), 0 when none or unknown.
std::size_t SoundLead(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  std::int64_t lead = 0;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video >= 0 && audio >= 0) {
      const AVStream* v = format->streams[video];
      const AVStream* a = format->streams[audio];
      if (v->start_time != AV_NOPTS_VALUE && a->start_time != AV_NOPTS_VALUE)
        lead = av_rescale_q(v->start_time, v->time_base, AVRational{1, 48000}) -
               av_rescale_q(a->start_time, a->time_base, AVRational{1, 48000});
    }
  }
  avformat_close_input(&format);
  return lead > 0 ? static_cast<std::size_t>(lead) : 0;
}

// Writes the tone movie with `audioFrames` of sound by the encoder, and decodes its sound
// plainly (48 kHz stereo); false when either fails.
bool WriteToneMovie(const std::string& path, const char* encoder, std::int64_t audioFrames,
                    zd_test::PlainAudio& plain) {
  zd_test::EncodedMovieSpec spec;
  spec.fps = kToneFps;
  spec.frames = kToneFrames;
  spec.audioEncoder = encoder;
  spec.audioFrames = audioFrames;
  spec.wave = [](std::int64_t frame, int channel) {
    return 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(frame) / 48000.0 + channel);
  };
  return zd_test::WriteEncodedMovie(path, spec) && zd_test::DecodePlainAudio(path, plain) &&
         plain.rate == 48000 && plain.channels == 2;
}

// A looping play of the movie: the movie clock moved 20 ms a step, the sink pumped
// samplesPerStep a step before each update.
// A folder of this process's own for the movies a test writes, gone when the test ends
// however it ends.
struct ScratchFolder {
  std::filesystem::path path;
  explicit ScratchFolder(const std::string& name)
      : path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

struct LoopPlay {
  std::vector<std::size_t> wraps;          // the recording's length at each update that saw a wrap
  std::vector<std::vector<int>> loops{1};  // the frames each loop's updates showed
};

LoopPlay PlayLooping(ZeDod::HandleValue h, int steps, std::uint32_t samplesPerStep) {
  LoopPlay play;
  ManualAudioSink& sink = *CurrentManualAudioSink();
  sink.Captured().clear();
  const std::uint64_t start = zd_movie_test::TestClock();
  const std::uint64_t played = sink.PlayedFrames();
  EXPECT_EQ(ZeDod::PlayMovieHandle(h, 3, 0), 0);
  for (int step = 1; step <= steps; ++step) {
    PumpSinkTo(sink, played + static_cast<std::uint64_t>(step) * samplesPerStep);
    zd_movie_test::TestClock() = start + static_cast<std::uint64_t>(step) * 20000;
    ZeDod::UpdateMovieFrame(h);
    const int frame = ZeDod::GetPlatformMoviePlayer(ZeDod::GetMovieRecord(h))->TargetFrame;
    if (!play.loops.back().empty() && frame < play.loops.back().back()) {
      play.wraps.push_back(static_cast<std::size_t>(sink.PlayedFrames() - played));
      play.loops.emplace_back();
    }
    play.loops.back().push_back(frame);
  }
  return play;
}

}  // namespace

// The sound device's clock off the movie's by 1 % either way: the sound that loops by itself is
// never stopped or moved at a wrap (the recording is the decoded track looped, every sample of
// it, with no near-silence anywhere), and the picture wraps with it: each wrap within the
// player's slack (40 ms), a loop's drift and one update (20 ms) of a copy's start, from the
// loop's last frame to its first ones, no frame of a loop shown after a later one. The track
// is the sound from the picture's first frame to its declared end: an MPEG program stream's
// sound, stamped 481 samples (MP2's delay) before its picture, loses those, and loops at its
// data's end, that much before the picture's.
TEST_F(MovieSoundLoop, ADriftingSoundIsNeverCutAtAWrapAndThePictureWrapsWithIt) {
  const ToneMovieCase cases[] = {{"AAC, sink 1 % slow", "aac_loop.mp4", "aac", 950},
                                 {"AAC, sink 1 % fast", "aac_loop.mp4", "aac", 970},
                                 {"MP3 in MP4, sink 1 % slow", "mp3_loop.mp4", "libmp3lame", 950},
                                 {"MP2 in MPEG, sink 1 % fast", "mp2_loop.mpg", "mp2", 970}};
  const ScratchFolder scratch("zd_tone_movie");
  const std::filesystem::path& folder = scratch.path;
  for (const ToneMovieCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / c.file).string();
    zd_test::PlainAudio plain;
    ASSERT_TRUE(WriteToneMovie(path, c.encoder, kLoopSamples, plain));
    const std::size_t lead = SoundLead(path);
    ASSERT_EQ(lead, std::string(c.encoder) == "mp2" ? 481u : 0u);
    // The track's one copy: from the picture's start to the declared 3 s or the data's end.
    const std::size_t period = std::min(plain.samples.size() / 2 - lead, kLoopSamples);
    ASSERT_GE(period, kLoopSamples - 1152);
    std::vector<double> ref(plain.samples.begin() + static_cast<std::ptrdiff_t>(2 * lead),
                            plain.samples.begin() + static_cast<std::ptrdiff_t>(2 * (lead + period)));
    for (double& v : ref) v /= 32768.0;

    ZeDod::HandleValue h = -1;
    const ZeDod::PlatformMoviePlayer* player = OpenWithSound(path, &h);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->TotalFrames, kToneFrames);

    const auto [wraps, loops] = PlayLooping(h, 150 * (kToneWraps + 1) + 100, c.samplesPerStep);
    EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
    ASSERT_GE(wraps.size(), static_cast<std::size_t>(kToneWraps));
    const std::vector<double> rec = SinkRecording(*CurrentManualAudioSink());
    ASSERT_GE(rec.size(), 2 * (kToneWraps + 1) * period);

    // The sound: copy after copy of the track from the first sample on, every sample.
    double worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < rec.size(); ++i) {
      const double d = std::abs(rec[i] - ref[i % (2 * period)]);
      if (d > worst) worst = d, worstAt = i / 2;
    }
    EXPECT_LE(worst, 2.0 / 32768) << "at sample " << worstAt << ", " << worstAt % period << " into its copy";
    std::size_t run = 0, longest = 0, longestEnd = 0;
    for (std::size_t i = 0; i + 1 < rec.size(); i += 2) {
      run = std::abs(rec[i]) < 1e-3 && std::abs(rec[i + 1]) < 1e-3 ? run + 1 : 0;
      if (run > longest) longest = run, longestEnd = i / 2;
    }
    EXPECT_LE(longest, 48u) << "near-silence ending at sample " << longestEnd;

    // The picture: each wrap near a copy's start, from the last frame into the first ones.
    const std::size_t drift = 1500 + (kLoopSamples - period);  // a loop's, in samples
    const std::size_t within = 40 * 48 + drift + 20 * 48;
    for (std::size_t k = 1; k <= wraps.size(); ++k) {
      SCOPED_TRACE(k);
      const std::size_t w = wraps[k - 1];
      const std::size_t before = w / period * period, after = before + period;
      EXPECT_LE(std::min(w - before, after - w), within) << "the picture wraps at " << w << ", copy " << k;
      EXPECT_EQ(loops[k - 1].back(), kToneFrames - 1) << "the loop before ends on its last frame";
      EXPECT_LE(loops[k].front(), 3) << "the next loop starts at its first frames";
    }
    for (std::size_t k = 0; k < loops.size(); ++k) {
      SCOPED_TRACE("loop " + std::to_string(k));
      EXPECT_TRUE(std::is_sorted(loops[k].begin(), loops[k].end()));
      // Every frame of a whole loop is shown (at most one of a loop met late is left out).
      if (k == 0 || k + 1 >= loops.size()) continue;
      std::vector<int> shown(loops[k]);
      shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
      EXPECT_GE(shown.size(), static_cast<std::size_t>(kToneFrames - 1 - loops[k].front()));
    }
  }
}

namespace {

// The longest run of near-silence (left and right under 1e-3) in samples [from, to) of a
// recording, and where it starts.
std::pair<std::size_t, std::size_t> LongestQuiet(const std::vector<double>& rec, std::size_t from,
                                                 std::size_t to) {
  std::size_t run = 0, longest = 0, at = from;
  for (std::size_t i = from; i < to && 2 * i + 1 < rec.size(); ++i) {
    run = std::abs(rec[2 * i]) < 1e-3 && std::abs(rec[2 * i + 1]) < 1e-3 ? run + 1 : 0;
    if (run > longest) longest = run, at = i + 1 - run;
  }
  return {longest, at};
}

}  // namespace

// A 3 s looping H.264 movie (30 fps) whose AAC sound is shorter, as long or longer, the sink in
// step with the movie clock. A 2 s sound plays once in each loop: its 2 s, then a second of
// silence, then the sound from its start where the picture wraps (within a frame). One as long
// loops seamlessly; a 4 s sound keeps its own loop and is never restarted: the recording is its
// track looped, with no silence anywhere.
TEST_F(MovieSoundLoop, AShortSoundStartsAgainAtEachWrapAndALongOneKeepsItsOwnLoop) {
  struct Case {
    const char* name;
    std::size_t soundSamples;  // the track's length at 48 kHz
  };
  const Case cases[] = {{"2 s sound", 96000}, {"3 s sound", 144000}, {"4 s sound", 192000}};
  constexpr int kWraps = 4;
  constexpr std::size_t kFrameSamples = 48000 / kToneFps;
  const ScratchFolder scratch("zd_short_sound");
  const std::filesystem::path& folder = scratch.path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        (folder / ("tone" + std::to_string(c.soundSamples) + "_loop.mp4")).string();
    zd_test::PlainAudio plain;
    ASSERT_TRUE(WriteToneMovie(path, "aac", static_cast<std::int64_t>(c.soundSamples), plain));
    ASSERT_GE(plain.samples.size() / 2, c.soundSamples);
    std::vector<double> ref(
        plain.samples.begin(),
        plain.samples.begin() + static_cast<std::ptrdiff_t>(2 * c.soundSamples));
    for (double& v : ref) v /= 32768.0;

    ZeDod::HandleValue h = -1;
    const ZeDod::PlatformMoviePlayer* player = OpenWithSound(path, &h);
    ASSERT_NE(player, nullptr);
    const int loopFrames = player->TotalFrames;
    // In step: the picture wraps every loopFrames * 50 / 30 steps of 20 ms.
    const std::vector<std::size_t> wraps =
        PlayLooping(h, loopFrames * 50 / kToneFps * (kWraps + 1), 960).wraps;
    EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
    ASSERT_GE(wraps.size(), static_cast<std::size_t>(kWraps));
    const std::vector<double> rec = SinkRecording(*CurrentManualAudioSink());

    if (c.soundSamples < kLoopSamples) {
      ASSERT_EQ(loopFrames, kToneFrames) << "the picture's length is the video's";
      // Each loop: the whole sound from where the picture wrapped (the first from the start),
      // then silence up to the next wrap.
      std::size_t copy = 0;
      for (int k = 0; k <= kWraps; ++k) {
        SCOPED_TRACE("loop " + std::to_string(k));
        if (k > 0) {
          const std::size_t wrap = wraps[static_cast<std::size_t>(k - 1)];
          const auto found =
              BestCopyStart(rec, wrap - 2 * kFrameSamples, wrap + 2 * kFrameSamples, ref, 0, 4800);
          EXPECT_LE(found.second, 2.0 / 32768)
              << "no copy of the sound's start near the wrap at " << wrap;
          const std::size_t apart = found.first > wrap ? found.first - wrap : wrap - found.first;
          EXPECT_LE(apart, kFrameSamples)
              << "the sound starts again at " << found.first << ", the picture wraps at " << wrap;
          copy = found.first;
        }
        double worst = 0;
        for (std::size_t i = 0; i < 2 * c.soundSamples && 2 * copy + i < rec.size(); ++i)
          worst = std::max(worst, std::abs(rec[2 * copy + i] - ref[i]));
        EXPECT_LE(worst, 2.0 / 32768) << "the sound's copy from " << copy;
        if (k == kWraps) break;
        // The silence after it fills the loop up to the next copy: a second, give or take the
        // codec's tail and a frame.
        const std::size_t end = copy + c.soundSamples;
        const auto quiet =
            LongestQuiet(rec, end, wraps[static_cast<std::size_t>(k)] + kFrameSamples);
        EXPECT_NEAR(static_cast<double>(quiet.first),
                    static_cast<double>(kLoopSamples - c.soundSamples),
                    static_cast<double>(kFrameSamples))
            << "silence of " << quiet.first << " samples from " << quiet.second;
        EXPECT_LE(quiet.second, end + kFrameSamples) << "the silence starts where the sound ends";
      }
    } else {
      // Copy after copy of the track from the first sample on, every sample: never restarted.
      double worst = 0;
      std::size_t worstAt = 0;
      for (std::size_t i = 0; i < rec.size(); ++i) {
        const double d = std::abs(rec[i] - ref[i % (2 * c.soundSamples)]);
        if (d > worst) worst = d, worstAt = i / 2;
      }
      EXPECT_LE(worst, 2.0 / 32768)
          << "at sample " << worstAt << ", " << worstAt % c.soundSamples << " into its copy";
      EXPECT_LE(LongestQuiet(rec, 0, rec.size() / 2).first, 48u);
      // The picture wraps with its sound.
      for (std::size_t k = 1; k <= wraps.size(); ++k) {
        const std::size_t w = wraps[k - 1], copyAt = w / c.soundSamples * c.soundSamples;
        EXPECT_LE(std::min(w - copyAt, copyAt + c.soundSamples - w), kFrameSamples)
            << "the picture wraps at " << w;
      }
    }
  }
}

// The reader answers an audio track's own length where its container declares one (an MP4's
// edit list): 2 s for the 2 s track beside 3 s of video, whose presentation stays 3 s; an MPEG
// program stream declares none, and a video stream has no such answer.
TEST(MovieSoundTrackLength, TheReaderAnswersTheAudioTracksDeclaredLength) {
  struct Case {
    const char* file;
    const char* encoder;
    std::int64_t soundSamples;
    HRESULT audioAnswer;
    ULONGLONG audioLength;  // 100 ns
  };
  const Case cases[] = {{"short_loop.mp4", "aac", 96000, S_OK, 20000000},
                        {"even_loop.mp4", "aac", 144000, S_OK, 30000000},
                        {"long_loop.mp4", "aac", 192000, S_OK, 40000000},
                        {"short_loop.mpg", "mp2", 96000, MF_E_ATTRIBUTENOTFOUND, 0}};
  const ScratchFolder scratch("zd_track_length");
  const std::filesystem::path& folder = scratch.path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (folder / c.file).string();
    zd_test::PlainAudio plain;
    ASSERT_TRUE(WriteToneMovie(path, c.encoder, c.soundSamples, plain));
    const std::u16string wide(path.begin(), path.end());
    IMFSourceReader* reader = nullptr;
    ASSERT_EQ(MFCreateSourceReaderFromURL(wide.c_str(), nullptr, &reader), S_OK);
    PROPVARIANT value{};
    EXPECT_EQ(reader->GetPresentationAttribute(MF_SOURCE_READER_FIRST_AUDIO_STREAM, MF_PD_DURATION, &value),
              c.audioAnswer);
    if (c.audioAnswer == S_OK) {
      EXPECT_EQ(value.uhVal, c.audioLength);
    }
    EXPECT_EQ(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &value), S_OK);
    EXPECT_GE(value.uhVal, std::max<ULONGLONG>(30000000, c.audioLength) - 10000);
    EXPECT_EQ(reader->GetPresentationAttribute(MF_SOURCE_READER_FIRST_VIDEO_STREAM, MF_PD_DURATION, &value),
              MF_E_INVALIDSTREAMNUMBER);
    reader->Release();
  }
}
