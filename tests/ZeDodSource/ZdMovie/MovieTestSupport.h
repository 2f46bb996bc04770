// The movie layer started over the sound layer on the manual sink (44.1 kHz, 16-bit stereo),
// its clock one the tests move, and the fixture movies (the decoder's and tools/eventdata's).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "platform/kernel32/Kernel32Debug.h"
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMovie/PlatformMovie.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"
#include "ZeDodSource/ZdSound/ZdSound.h"

namespace zd_movie_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// tiny.ogv: 64 x 48, 10 fps, 30 frames, a 3 s sound as long as the video.
inline Bytes DecoderFixture(const std::string& name) {
  return ReadBytes(std::string(ZD_SOURCE_ROOT) + "/tests/ZeDodSource/ZoDerAVodEve/fixtures/" + name);
}
// title_loop.ogv, alpha.ogv, long.ogv (a 3 s video with a 4 s sound).
inline Bytes MovieFixture(const std::string& name) {
  return ReadBytes(std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/" + name);
}

inline std::uint64_t& TestClock() {
  static std::uint64_t now = 0;
  return now;
}

class MovieLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeDod::UseUtf8CharCode();
    ZeDod::SetLogOutputEnabled(1);
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    SetManualAudioSinkFormat(MakeStereoFormat(44100, 16, false));
    SetAudioSinkSetting("manual", nullptr);
    ASSERT_EQ(ZeDod::InitializeSoundSystem(), 0);
    TestClock() = 1000000;
    ZeDod::SetMovieClock([] { return TestClock(); });
    ASSERT_EQ(ZeDod::InitializeMovieHandles(), 0);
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
  // A movie over the bytes (kept alive by the fixture).
  ZeDod::HandleValue Open(const Bytes& bytes) {
    images_.push_back(bytes);
    const Bytes& kept = images_.back();
    return ZeDod::OpenMovieHandle(-1, nullptr, nullptr, kept.data(), static_cast<int>(kept.size()), nullptr, nullptr,
                                  0);
  }
  // The clock at `ms` after `start`, then one update.
  static void UpdateAt(ZeDod::HandleValue movie, std::uint64_t start, double ms) {
    TestClock() = start + static_cast<std::uint64_t>(ms * 1000);
    ZeDod::UpdateMovieFrame(movie);
  }
  static int Frame(ZeDod::HandleValue movie) {
    return static_cast<int>(ZeDod::GetMovieCurrentTimeMs(movie) / 100);
  }
  // Plays n frames of the mixer into the manual sink, refilling the stream sounds as the
  // stream thread would.
  static void Pump(std::uint32_t frames) {
    for (std::uint32_t done = 0; done < frames; done += 441) {
      ZeDod::UpdateStreamSounds();
      CurrentManualAudioSink()->Pump(441);
    }
  }
  std::string log_;
  std::vector<Bytes> images_;
};

}  // namespace zd_movie_test
