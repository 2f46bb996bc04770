// A small WAVE writer for tests and the sample game: the RIFF image of PCM (or float) data
// with optional chunks before and after "data", and a tone maker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdtools {

struct WaveChunk {
  std::string Id;  // four characters
  std::vector<std::uint8_t> Body;
};

struct WaveSpec {
  std::uint16_t FormatTag = 1;
  std::uint16_t Channels = 2;
  std::uint32_t Rate = 44100;
  std::uint16_t Bits = 16;
  std::uint16_t BlockAlign = 0;       // 0: channels x bits / 8
  std::uint32_t AvgBytes = 0;         // 0: rate x block align
  int FormatBodySize = 16;            // 16 or 18
  std::vector<WaveChunk> Before;      // chunks between "fmt " and "data"
  std::vector<WaveChunk> After;       // chunks after "data"
  std::int64_t DataSizeField = -1;    // -1: the real data size
};

std::vector<std::uint8_t> MakeWave(const WaveSpec& spec, const std::vector<std::uint8_t>& data);
// A "smpl" body with one loop record (start, end), padded to bodySize (at least 60 for a loop).
WaveChunk MakeSampleChunk(std::uint32_t start, std::uint32_t end, std::size_t bodySize = 60);
// 16-bit signed samples as little-endian bytes.
std::vector<std::uint8_t> Pcm16Bytes(const std::vector<std::int16_t>& samples);
// A mono 16-bit sine tone of the given length in milliseconds.
std::vector<std::uint8_t> MakeToneWave(std::uint32_t rate, double hz, int ms, double amplitude);
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zdtools
