// What the MIDI tests share: the SoundFont CI installs, reference songs made by python3-mido,
// an open player that renders into a float accumulator, and a tone measure.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZeDodSource/ZdSound/ZdSound.h"
#include "platform/midi/GGS4.h"
#include "platform/midi/MidiSynthPlayer.h"

namespace zd_midi_test {

inline constexpr const char* kTestSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
inline constexpr int kRate = 44100;

// Runs a program with Debian's python3 (and its python3-mido) and gives what it printed.
inline std::string RunPython(const std::string& program) {
  const std::string path = "midi_reference.py";
  std::ofstream(path) << program;
  std::string out;
  if (FILE* pipe = popen(("/usr/bin/python3 " + path + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  std::remove(path.c_str());
  return out;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Energy of one frequency in the left channel of interleaved stereo (Goertzel).
inline double ToneEnergy(const std::vector<float>& stereo, double hz) {
  const double w = 2 * M_PI * hz / kRate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < stereo.size(); i += 2) {
    const double s = stereo[i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

inline double Rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// An open player on the test SoundFont, at full gain (value -10 is the law's 0 dB).
class OpenPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    zd_midi::SetSoundFontForTest(kTestSoundFont);
    ASSERT_EQ(zd_midi::OpenDevice(GGS4_DEVICE_DEFAULT, kRate), GGS4_OK)
        << "the test SoundFont is " << kTestSoundFont;
    zd_midi::SetMasterVolume(-10, 0);
    zd_midi::SetMasterTempo(1.0f);
    zd_midi::SetMasterPitch(0);
  }
  void TearDown() override {
    zd_midi::Stop();
    zd_midi::ClearList();
    zd_midi::CloseDevice();
    zd_midi::SetSoundFontForTest(nullptr);
    ZeDod::SetSoundVolumeCurve(0);
  }
  void Add(int list, const std::vector<std::uint8_t>& smf) {
    ASSERT_EQ(
        zd_midi::AddListFromMemory(smf.data(), static_cast<int>(smf.size()), GGS4_LOAD_COPY, list),
        GGS4_OK);
  }
  // `frames` frames rendered in blocks of `block`, as the mixer would ask for them.
  std::vector<float> Render(int frames, int block = 441) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    for (int done = 0; done < frames; done += block) {
      const int n = std::min(block, frames - done);
      zd_midi::RenderInto(out.data() + 2 * done, n, 1, kRate);
    }
    return out;
  }
  // A song played from its top on a device opened afresh (what two runs of the player do),
  // asked for in passes of `block` frames.
  std::vector<float> RenderFresh(const std::vector<std::uint8_t>& smf, int value, int keyShift,
                                 int frames, int block = 441) {
    zd_midi::CloseDevice();
    EXPECT_EQ(zd_midi::OpenDevice(GGS4_DEVICE_DEFAULT, kRate), GGS4_OK);
    Add(9, smf);
    // The curve the sound library's switch holds, as the module's entry asks it.
    zd_midi::SetMasterVolume(value, ZeDod::GetSoundVolumeCurve());
    EXPECT_EQ(zd_midi::Play(0, 9, 0, 0, keyShift), GGS4_OK);
    return Render(frames, block);
  }
  GGS4PlayerStatus Status() {
    GGS4PlayerStatus s{};
    zd_midi::GetPlayerStatus(&s, sizeof s);
    return s;
  }
};

}  // namespace zd_midi_test
