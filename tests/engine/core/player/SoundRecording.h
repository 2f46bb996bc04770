#pragma once
// The sound sink's WAVE copy as the player run tests read it, and the strength of one
// frequency in a stretch of it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zd_sound_test {

struct Recording {
  int rate = 0;
  int channels = 0;
  std::vector<double> mono;   // channel 0, -1..1
  std::vector<double> right;  // channel 1 (empty for a mono recording)
};

// The sink's WAVE copy: a 46-byte header (a format body of 18 bytes), then the data.
inline bool ReadRecording(const std::string& bytes, Recording& out) {
  if (bytes.size() < 46 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(12, 4, "fmt ") != 0) {
    return false;
  }
  auto u16 = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                            (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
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

// The strength of one frequency in a window (Goertzel), as an amplitude.
inline double ToneAmplitude(const std::vector<double>& x, std::size_t from, std::size_t n, double hz, int rate) {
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

}  // namespace zd_sound_test
