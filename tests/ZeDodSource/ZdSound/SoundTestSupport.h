// A started sound layer on the manual sink (44.1 kHz, 16-bit stereo unless a test asks for
// another format), with the debugger copy of the log captured.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "platform/kernel32/Kernel32Debug.h"
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {

// Stereo 16-bit frames whose left and right samples name the frame, so any misplaced
// frame shows.
inline std::vector<std::int16_t> CountingFrames(int frames) {
  std::vector<std::int16_t> s;
  for (int i = 0; i < frames; ++i) {
    s.push_back(static_cast<std::int16_t>(i));
    s.push_back(static_cast<std::int16_t>(-i));
  }
  return s;
}

// Frames [from, to) of interleaved stereo samples.
inline std::vector<std::int16_t> FrameRange(const std::vector<std::int16_t>& all, int from, int to) {
  return std::vector<std::int16_t>(all.begin() + 2 * from, all.begin() + 2 * to);
}

class SoundLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtf8CharCode();
    SetLogOutputEnabled(1);
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    SetManualAudioSinkFormat(MakeStereoFormat(44100, 16, false));
    SetAudioSinkSetting("manual", nullptr);
  }
  void TearDown() override {
    TerminateSoundSystem();
    SoundOutputSettings = {};
    // The end leaves the own-mixing flag as the last output set it; the next test's start
    // (DirectSound ones included) begins from a machine that never opened one.
    OwnMixingActive = 0;
    SetAudioSinkSetting(nullptr, nullptr);
    SetSdlAudioRefused(false);
    ZdSetDebugOutputCapture(nullptr);
  }
  void Start() { ASSERT_EQ(InitializeSoundSystem(), 0); }
  ManualAudioSink& Sink() { return *CurrentManualAudioSink(); }
  // Pumps n frames and returns the 16-bit samples written (left, right, ...).
  std::vector<std::int16_t> Pump(std::uint32_t frames) {
    Sink().Captured().clear();
    EXPECT_EQ(Sink().Pump(frames), frames);
    std::vector<std::int16_t> out(Sink().Captured().size() / 2);
    std::memcpy(out.data(), Sink().Captured().data(), out.size() * 2);
    return out;
  }
  // A handle with `count` buffers over 16-bit PCM of the given format.
  HandleValue MakeSound(const std::vector<std::int16_t>& samples, int channels, int rate, int count = 1) {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, static_cast<WORD>(channels), static_cast<DWORD>(rate),
                   static_cast<DWORD>(rate * channels * 2), static_cast<WORD>(channels * 2), 16, 0};
    return MakeRawSound(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2, f, count);
  }
  HandleValue MakeRawSound(const std::uint8_t* bytes, std::size_t size, const WAVEFORMATEX& f, int count = 1) {
    HandleValue h = CreateSoundHandle(0, 0, 0);
    EXPECT_GE(h, 0);
    EXPECT_EQ(CreateSoundHandleBuffers(&f, static_cast<std::uint32_t>(size), 0, count, h, -1, 0), 0);
    SoundRecord* r = GetSoundRecord(h, 0);
    r->Format = f;  // as a loader leaves it
    r->PcmDataSize = static_cast<std::int32_t>(size);
    void* a;
    void* b;
    std::uint32_t an, bn;
    EXPECT_EQ(LockPlatformSoundBuffer(&r->Buffers[0], 0, static_cast<std::uint32_t>(size), &a, &an, &b, &bn), 0);
    std::memcpy(a, bytes, an);
    return h;
  }
  std::string log_;
};

}  // namespace ZeDod
